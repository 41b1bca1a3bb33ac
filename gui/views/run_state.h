// Run-state view settings that a project keeps between sessions: thread
// filters of go-to runs, the thread and queue history switches, each chip's
// history display flags and queue breakpoints, and the Thread Status
// window's polling: the records the options file reads and writes. The
// thread history itself lives in thread_history.h.
#pragma once

#include "gui/views/history_options.h"
#include "gui/views/queue_history.h"
#include "gui/views/thread_history.h"

#include <array>
#include <memory>
#include <string>
#include <vector>

class CChip;

struct CChipArtMasks {
    std::string chip_name;
    int microengine_mask = 0x3F;
    int context_mask = 0xF;
    std::array<int, 6> engine_context_masks{0xF, 0xF, 0xF, 0xF, 0xF, 0xF};
};

class CThreadFilter {
public:
    explicit CThreadFilter(std::string name = std::string()) : name(std::move(name)) {}
    std::string name;
    std::vector<CChipArtMasks> chips;

    // Takes the other's name and appends copies of its chip entries.
    void CopyFrom(const CThreadFilter& other)
    {
        if (&other == this)
            return;
        name = other.name;
        chips.insert(chips.end(), other.chips.begin(), other.chips.end());
    }
    void Clear()
    {
        name.clear();
        chips.clear();
    }
};

// The Thread Status window's hardware polling.
struct CThreadStatusPolling {
    bool enabled = true;
    int interval = 1000;
};
