// A Thread History window over one chip's empty thread and queue
// histories, set up as a debug start leaves it.
#pragma once

#include "gui/views/windows/history_bar.h"

#include <gtest/gtest.h>

#include <memory>

struct BarFixture : ::testing::Test {
    CThreadHistoryMgr threads;
    CQueueHistoryMgr queues;
    CChipThreadHistory chip_threads;
    CChipQueueHistory chip_queues;
    std::unique_ptr<CThreadHistoryBar> bar;

    // The chip "c0", with the engines' microcode labels from source_labels.
    void MakeBar(std::function<bool(int engine, std::vector<CCodeLabel>& labels)> source_labels = nullptr)
    {
        threads.SetChips({&chip_threads});
        queues.SetChips({{"", &chip_queues}});
        bar = std::make_unique<CThreadHistoryBar>(&threads, &queues);
        bar->resize(700, 400);
        bar->SetProject({{"c0", &chip_threads, &chip_queues, nullptr, std::move(source_labels)}});
        bar->OnDebugStart();
    }
};
