// The links between a debug session and the run-state windows: the
// session's worker posts "history advanced" from its own thread and the
// Thread History window takes the cycles on the GUI thread; a refresh's
// statuses reach the Thread Status window for the chip it shows only.
#include "gui/debug/chip.h"
#include "gui/views/windows/history_bar.h"
#include "gui/views/windows/history_windows.h"
#include "gui/views/windows/session_links.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <thread>

#include "qt_environment.h"

namespace {

TEST(SessionLinks, HistoryAdvancedFromTheWorkerReachesTheWindowOnTheGuiThread)
{
    CThreadHistoryMgr threads;
    CQueueHistoryMgr queues;
    CChipThreadHistory chip_threads;
    CChipQueueHistory chip_queues;
    threads.SetChips({&chip_threads});
    queues.SetChips({{"", &chip_queues}});
    auto bar = std::make_unique<CThreadHistoryBar>(&threads, &queues);
    bar->resize(700, 400);
    bar->SetProject({{"c0", &chip_threads, &chip_queues, nullptr}});
    bar->OnDebugStart();
    for (int c = 10; c < 40; ++c) {
        threads.OnCycle(c);
        chip_threads.Engine(0).RecordCycle(c, 0, c, kStateExecuting);
    }
    const QString before = bar->CursorText();
    ASSERT_NE(before, "39");
    CHistoryBarLink link(bar.get());
    std::thread worker([&] {
        CPostedMessage other;
        other.number = kMsgThreadStatusUpdate;  // not the window's
        link.Post(other);
        CPostedMessage m;
        m.number = kMsgHistoryAdvanced;
        link.Post(m);
    });
    worker.join();
    EXPECT_EQ(bar->CursorText(), before);  // nothing ran on the worker
    QElapsedTimer timer;
    timer.start();
    while (bar->CursorText() != "39" && timer.elapsed() < 30000)
        QCoreApplication::processEvents();
    EXPECT_EQ(bar->CursorText(), "39");
    // A message for a window that went does nothing.
    bar.reset();
    CPostedMessage m;
    m.number = kMsgHistoryAdvanced;
    link.Post(m);
    QCoreApplication::processEvents();
}

TEST(SessionLinks, StatusesReachTheWindowForItsChipOnly)
{
    CChip shown(nullptr), other(nullptr);
    CThreadStatusWnd window;
    std::vector<std::string> titles(6, "MicroEngine");
    std::vector<std::array<std::string, 4>> names(6, {"a", "b", "c", "d"});
    window.SetChip(titles, names);
    window.Tree()->expandAll();
    CThreadStatusLink link(&window);
    link.ShowChip(&shown);
    IThreadStatusView& view = link;
    view.UpdateEngineStatus(other, 1, false, 0, {5, 6, 7, 8}, std::nullopt);
    EXPECT_EQ(window.Tree()->topLevelItem(1)->child(0)->text(CThreadStatusWnd::kPc), "");
    view.UpdateEngineStatus(shown, 1, true, 2, {5, -1, 7, 8}, std::array<bool, 3>{false, true, false});
    QTreeWidgetItem* e1 = window.Tree()->topLevelItem(1);
    EXPECT_EQ(e1->child(0)->text(CThreadStatusWnd::kPc), "5");
    EXPECT_EQ(e1->child(1)->text(CThreadStatusWnd::kPc), "");                         // no stage holds it
    EXPECT_EQ(e1->child(2)->data(CThreadStatusWnd::kName, Qt::UserRole).toInt(), 4);  // from the arbiter
    view.UpdateThreadSignals(shown, 1, {0x81, 0, 0, 0}, {0, 0, 0, 0});
    EXPECT_EQ(e1->child(0)->text(CThreadStatusWnd::kWakeup), "VOLUNTARY, PCI");
}

}  // namespace

VIEWS_QT_TEST_MAIN()
