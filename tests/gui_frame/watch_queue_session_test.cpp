// The Queue Status and Memory Watch windows on a real debug session: the
// SDRAM example built as a project runs on the local simulator; the queue
// trees show, cycle by cycle, the references its one thread put into the
// SDRAM controller's queues, decoded by the simulator, and the memory
// watch shows and writes the words the program left.
// The window tests' environment sets the leak check's options already.
#define KIT_OWN_LSAN_OPTIONS
#include "../gui_session/session_fixture.h"

#include "gui/debug/windows/debug_mgr_host.h"
#include "gui/debug/windows/memory_watch.h"
#include "gui/views/windows/queue_status_bar.h"

#include <QCoreApplication>

#include <set>

namespace {

using namespace queue_status;

class WatchQueueSession : public SessionFixture {
protected:
    void Run()
    {
        OpenExampleProject(KIT_SOURCE_DIR "/examples/sdram/sdram.uc", "sdram", {""}, "watchqueue");
        ASSERT_TRUE(debug->StartDebugging());
        ASSERT_TRUE(debug->GetActiveSimDebugger()->Manager().WaitUntilIdle(60000));
        ASSERT_TRUE(debug->ExecuteCommand("go 1000", 60000, false));
        ASSERT_TRUE(debug->GetActiveSimDebugger()->Manager().WaitUntilIdle(60000));
    }
};

TEST_F(WatchQueueSession, TheSdramTreeShowsTheReferencesTheThreadIssued)
{
    Run();
    CChip& chip = *p->Chips()[0];
    CQueueStatusCtrlBar bar;
    bar.resize(900, 500);
    bar.show();
    std::vector<std::string> reports;
    bar.report = [&](const std::string& m) { reports.push_back(m); };
    bar.SetProject({{"", &chip, &chip.QueueHistory(),
                     [&chip](int e, int c) { return chip.GetThread(e, c).GetDisplayName(); }}});
    bar.OnDebugStart();
    CQueueStatusTree& sdram = *bar.Tree(0);
    for (int i = 0; i < sdram.topLevelItemCount(); ++i)
        sdram.topLevelItem(i)->setExpanded(true);
    int first = 0, last = 0;
    chip.QueueHistory().GetCycleRange(first, last);
    ASSERT_LT(first, last);
    // Every reference the thread made, once each: command, address,
    // longwords, chained, signal; and who issued it.
    std::set<std::string> references;
    std::set<std::string> threads;
    for (int cycle = first; cycle <= last; ++cycle) {
        bar.SetCycle(cycle);
        for (int q = 0; q < sdram.topLevelItemCount(); ++q) {
            QTreeWidgetItem* row = sdram.topLevelItem(q);
            for (int e = 0; e < row->childCount() && row->text(kEntries).toInt() > 0; ++e) {
                QTreeWidgetItem* entry = row->child(e);
                references.insert(
                    entry->text(kCommand).toStdString() + " " + entry->text(kAddress).toStdString() + " " +
                    entry->text(kLwords).toStdString() + " " + entry->text(kChained).toStdString() + " " +
                    entry->text(kSigDone).toStdString());
                threads.insert(entry->text(kThread).toStdString());
                EXPECT_LE(entry->text(kCycle).toInt(), cycle);
            }
        }
    }
    EXPECT_TRUE(reports.empty());
    EXPECT_EQ(threads, std::set<std::string>{chip.GetThread(0, 0).GetDisplayName()});
    // The program's references by the quadword they address (its first
    // write and its partial write give the same line).
    EXPECT_EQ(references,
              (std::set<std::string>{"write 0x100 2 No Yes", "write 0x108 4 No Yes", "read 0x108 4 No Yes",
                                     "write 0x110 2 Yes No", "read 0x110 2 No Yes"}))
        << [&] {
               std::string all;
               for (const std::string& r : references)
                   all += r + "\n";
               return all;
           }();
    debug->StopDebugging(0);
}

TEST_F(WatchQueueSession, TheMemoryWatchShowsAndWritesTheProgramsWords)
{
    Run();
    CChip& chip = *p->Chips()[0];
    debug->hexadecimal_data = true;
    CDebugMgrWindowsHost host(*debug);
    CDebugWorkspace& w = debug->Options().Workspace();
    CMemoryWatchList list(w.sdram_watches, w.sram_watches, w.scratchpad_watches);
    CMemoryWatchCtrlBar bar(host, list);
    bar.resize(900, 400);
    bar.show();
    bar.SetProject({&chip});
    bar.OnDebugStart();
    CMemoryWatchTree& tree = *bar.Tree(dlgrules::kSdram);
    tree.EndLabelEdit(tree.EntryItem(), 0, "sdram[0x108:0x109]");
    ASSERT_EQ(tree.topLevelItemCount(), 2);
    ASSERT_EQ(w.sdram_watches.size(), 1u);
    QTreeWidgetItem* top = tree.topLevelItem(0);
    ASSERT_EQ(top->childCount(), 0) << "columns " << tree.ValueColumns();
    // The burst's two quadwords, as the program's comment gives them.
    const QString first = top->text(1), second = top->text(2);
    EXPECT_TRUE(first.contains("00004444") && first.contains("00003333")) << first.toStdString();
    EXPECT_TRUE(second.contains("00006666") && second.contains("00005555")) << second.toStdString();
    // A word written through its cell reads back, red, at the refresh.
    CMemoryWatchTree& sram = *bar.Tree(dlgrules::kSram);
    sram.EndLabelEdit(sram.EntryItem(), 0, "sram[0x10]");
    QTreeWidgetItem* word = sram.topLevelItem(0);
    sram.EndLabelEdit(word, 1, "0x1234abcd");
    bar.RefreshWatches();
    EXPECT_EQ(word->text(1).trimmed(), "0x1234abcd");
    EXPECT_TRUE(sram.IsCellChanged(word, 1));
    bar.ClearTrees();
    debug->StopDebugging(0);
}

}  // namespace
