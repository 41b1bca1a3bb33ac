// The Memory Watch and Queue Status windows in the program: docked below
// the documents and hidden until their View commands show them, which
// only a session allows; a session fills their chip boxes, a memory watch
// added through the Add Memory Watch path shows in its tree and stays in
// the project when the session ends.
#include "frame_fixture.h"

#include "gui/debug/chip.h"
#include "gui/debug/session/debug_mgr.h"
#include "gui/debug/watch.h"
#include "gui/debug/windows/data_watch.h"
#include "gui/debug/windows/memory_watch.h"
#include "gui/shell/frame/debug_windows.h"
#include "gui/shell/frame/watch_queue_windows.h"

#include <QComboBox>
#include <QLineEdit>
#include <QTreeWidget>

namespace {

class WatchQueueWindows : public FrameFixture {
protected:
    CDebugMgr& Debug() { return app->DebugMgr(); }
    CWatchQueueWindows& Windows() { return app->GetDebugWindows()->WatchQueue(); }
    bool Focus(QWidget* w)
    {
        Frame().show();
        Frame().activateWindow();
        if (!QTest::qWaitForWindowActive(&Frame(), 10000))
            return false;
        w->setFocus();
        QCoreApplication::processEvents();
        return w->hasFocus();
    }
    bool DeleteEnabled()
    {
        Frame().UpdateCommands();
        return Action(cmd::kDelete)->isEnabled();
    }
};

TEST_F(WatchQueueWindows, DockedHiddenAndShownDuringASession)
{
    Start({dir + "twoengines.fdp"});
    Pump();
    ASSERT_NE(app->Projects().GetCurrentProject(), nullptr);
    CMemoryWatchCtrlBar& memory = *Windows().MemoryWatchBar();
    CQueueStatusCtrlBar& queues = *Windows().QueueStatusBar();
    EXPECT_EQ(Action(cmd::kViewMemoryWatch)->text(), "&Memory Watch");
    for (QDockWidget* bar : {static_cast<QDockWidget*>(&memory), static_cast<QDockWidget*>(&queues)}) {
        EXPECT_EQ(Frame().dockWidgetArea(bar), Qt::BottomDockWidgetArea);
        EXPECT_FALSE(bar->isVisible());
    }
    Frame().UpdateCommands();
    for (int id : {cmd::kViewMemoryWatch, cmd::kViewQueueStatus}) {
        EXPECT_FALSE(Action(id)->isEnabled()) << id;
        Action(id)->trigger();
    }
    EXPECT_FALSE(memory.isVisible() || queues.isVisible());

    prompt.answers = {Answer::Yes};  // build first
    ASSERT_TRUE(Debug().StartDebugging()) << testing::PrintToString(errors.reports);
    ASSERT_TRUE(Debug().GetActiveSimDebugger()->Manager().WaitUntilIdle(60000));
    Pump();
    Frame().UpdateCommands();
    for (int id : {cmd::kViewMemoryWatch, cmd::kViewQueueStatus}) {
        ASSERT_TRUE(Action(id)->isEnabled()) << id;
        Action(id)->trigger();
    }
    Frame().UpdateCommands();
    EXPECT_TRUE(memory.isVisible() && queues.isVisible());
    EXPECT_TRUE(Action(cmd::kViewMemoryWatch)->isChecked());
    CProject& project = *app->Projects().GetCurrentProject();
    EXPECT_EQ(memory.ChipBox()->count(), static_cast<int>(project.Chips().size()));
    EXPECT_EQ(queues.ChipBox()->count(), static_cast<int>(project.Chips().size()));
    EXPECT_EQ(memory.SelectedChip(), project.Chips().front().get());
    EXPECT_EQ(queues.SelectedChip(), project.Chips().front().get());
    EXPECT_EQ(queues.Tree(0)->topLevelItemCount(), 4);  // the SDRAM controller's queues

    // The dialog's watch: for the window's chip, in its tree and the list.
    ASSERT_TRUE(Windows().AddMemoryWatch(dlgrules::kSram, std::make_unique<CDataWatch>("sram[0x10:0x13]")));
    CDataWatchList& sram = Debug().Options().Workspace().sram_watches;
    ASSERT_EQ(sram.size(), 1u);
    EXPECT_EQ(sram[0]->ScopeChip(), project.Chips().front().get());
    EXPECT_EQ(memory.Tree(dlgrules::kSram)->topLevelItemCount(), 2);

    Debug().StopDebugging(0);
    Pump();
    EXPECT_EQ(memory.Tree(dlgrules::kSram)->topLevelItemCount(), 1);
    EXPECT_EQ(sram.size(), 1u);
    prompt.answers.push_back(Answer::No);
}

// After a simulator reset the memory watches take the values read then as
// their baseline: the reset leaves the word uninitialised, and the same
// value put back by the console afterwards shows as a change, measured
// against the reset's value, not against the value before the reset.
TEST_F(WatchQueueWindows, AfterASimulatorResetTheMemoryWatchesCompareWithTheValuesReadThen)
{
    Start({dir + "twoengines.fdp"});
    Pump();
    ASSERT_NE(app->Projects().GetCurrentProject(), nullptr);
    prompt.answers = {Answer::Yes};  // build first
    ASSERT_TRUE(Debug().StartDebugging()) << testing::PrintToString(errors.reports);
    ASSERT_TRUE(Debug().GetActiveSimDebugger()->Manager().WaitUntilIdle(60000));
    Pump();
    CMemoryWatchCtrlBar& memory = *Windows().MemoryWatchBar();
    CMemoryWatchTree& tree = *memory.Tree(dlgrules::kSram);
    tree.EndLabelEdit(tree.EntryItem(), 0, "sram[0x10]");
    ASSERT_EQ(tree.topLevelItemCount(), 2);
    QTreeWidgetItem* word = tree.topLevelItem(0);
    tree.EndLabelEdit(word, 1, "0x1234abcd");
    memory.RefreshWatches();
    ASSERT_TRUE(tree.IsCellChanged(word, 1));  // the write shows once
    memory.RefreshWatches();
    ASSERT_FALSE(tree.IsCellChanged(word, 1));
    ASSERT_NE(word->text(1).toLower().indexOf("1234abcd"), -1) << word->text(1).toStdString();

    // The reset clears SRAM; the frame takes the posted reset message.
    ASSERT_TRUE(Debug().ExecuteCommand("sim_reset", 60000, false));
    ASSERT_TRUE(Debug().GetActiveSimDebugger()->Manager().WaitUntilIdle(60000));
    Pump();
    ASSERT_TRUE(Debug().ExecuteCommand("dep chip0.sram[0x10] = 0x1234abcd", 60000, false));
    ASSERT_TRUE(Debug().GetActiveSimDebugger()->Manager().WaitUntilIdle(60000));
    memory.RefreshWatches();
    EXPECT_NE(word->text(1).toLower().indexOf("1234abcd"), -1) << word->text(1).toStdString();
    EXPECT_TRUE(tree.IsCellChanged(word, 1));

    Debug().StopDebugging(0);
    Pump();
    prompt.answers.push_back(Answer::No);
}

// The Edit menu's Delete goes, after the Command Line, Output and
// workspace windows, to the Data Watch window while its tree has the focus
// and to the Memory Watch window while a tree edits a label; the Memory
// Watch trees' commands reach the focused tree, else the SDRAM tree.
TEST_F(WatchQueueWindows, TheFramesDeleteAndTreeCommandsReachTheWatchWindows)
{
    Start({dir + "twoengines.fdp"});
    Pump();
    ASSERT_NE(app->Projects().GetCurrentProject(), nullptr);
    prompt.answers = {Answer::Yes};  // build first
    ASSERT_TRUE(Debug().StartDebugging()) << testing::PrintToString(errors.reports);
    ASSERT_TRUE(Debug().GetActiveSimDebugger()->Manager().WaitUntilIdle(60000));
    Pump();
    CMemoryWatchCtrlBar& memory = *Windows().MemoryWatchBar();
    CDataWatchCtrlBar& data = *app->GetDebugWindows()->DataWatchBar();
    memory.show();
    data.show();
    CDataWatchTree& watches = *data.Tree();
    watches.EndLabelEdit(watches.EntryItem(), 0, "sram[4]");
    ASSERT_EQ(Debug().Options().Workspace().data_watches.size(), 1u);
    watches.setCurrentItem(watches.topLevelItem(0));
    ASSERT_TRUE(Focus(&watches));
    ASSERT_TRUE(DeleteEnabled());
    Action(cmd::kDelete)->trigger();
    EXPECT_TRUE(Debug().Options().Workspace().data_watches.empty());
    EXPECT_EQ(watches.topLevelItemCount(), 1);
    EXPECT_FALSE(DeleteEnabled());  // only the entry row is left

    CMemoryWatchTree& sram = *memory.Tree(dlgrules::kSram);
    sram.EndLabelEdit(sram.EntryItem(), 0, "sram[0x10]");
    CDataWatchList& sram_watches = Debug().Options().Workspace().sram_watches;
    ASSERT_EQ(sram_watches.size(), 1u);
    sram.setCurrentItem(sram.topLevelItem(0));
    ASSERT_TRUE(Focus(&sram));
    EXPECT_FALSE(DeleteEnabled());  // the tree's own Delete key deletes watches
    sram.SetRightClicked(sram.topLevelItem(0));
    ASSERT_TRUE(Frame().OnCmdMsg(CMemoryWatchTree::kEditAddress));
    auto* edit = sram.viewport()->findChild<QLineEdit*>();
    ASSERT_NE(edit, nullptr);
    ASSERT_TRUE(Focus(edit));
    edit->setText("xsram[0x11]");
    edit->setCursorPosition(0);
    ASSERT_TRUE(DeleteEnabled());
    Action(cmd::kDelete)->trigger();
    EXPECT_EQ(edit->text(), "sram[0x11]");
    EXPECT_EQ(sram_watches.size(), 1u);
    sram.CancelEdit();

    // No memory tree focused: New Watch edits the SDRAM tree's entry row.
    ASSERT_TRUE(Focus(&watches));
    CMemoryWatchTree& sdram = *memory.Tree(dlgrules::kSdram);
    ASSERT_TRUE(Frame().OnCmdMsg(CMemoryWatchTree::kNewWatch));
    EXPECT_TRUE(sdram.IsEditingLabel());
    EXPECT_FALSE(sram.IsEditingLabel());
    sdram.CancelEdit();
    // Delete Watch on the right-clicked SRAM row, routed to its tree.
    ASSERT_TRUE(Focus(&sram));
    ASSERT_TRUE(Frame().OnCmdMsg(CMemoryWatchTree::kDeleteWatch));
    EXPECT_TRUE(sram_watches.empty());

    Debug().StopDebugging(0);
    Pump();
    prompt.answers.push_back(Answer::No);
}

}  // namespace
