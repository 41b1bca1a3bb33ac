// The Queue Status window over a queue history the test records: queue
// rows with their counts, entry rows that follow the shown cycle, the
// placeholder of an empty queue, decoding failures shown once, the queue
// breakpoint commands and their icons, Go To Instruction and its mark,
// the arrows, the settings and the trees' stacking.
#include "gui/shell/core/settings_store.h"
#include "gui/views/windows/queue_status_bar.h"
#include "gui/views/windows/run_state_panel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QToolButton>

#include <gtest/gtest.h>

#include <map>

#include "../views/queue_fixture.h"
#include "qt_environment.h"

namespace {

using namespace queue_status;

// Shows a queue history in a real Queue Status window and reads the result back from its tree
// items. Record puts packets into the simulated fifo state and has the history sample them; the
// window displays a sampled cycle when SetCycle names it. The window's callbacks are replaced by
// lambdas that fill reports, shown and cleared, or answer from back and forward, so a test can
// change the answers midway. Commands act on the row last given to SetContextTarget, which
// therefore has to come before the menu or the command.
class QueueStatusWindow : public ::testing::Test {
protected:
    CChipQueueHistory queues;
    QueueFifoStates states;
    // Declared after queues and states, so it is destroyed before the data it displays.
    std::unique_ptr<CQueueStatusCtrlBar> bar;
    std::vector<std::string> reports;
    std::vector<std::string> shown;
    int cleared = 0;
    bool back = true, forward = false;

    void SetUp() override
    {
        queues.AttachSimStates("", &states);
        bar = std::make_unique<CQueueStatusCtrlBar>();
        bar->report = [this](const std::string& m) { reports.push_back(m); };
        bar->back_enabled = [this] { return back; };
        bar->forward_enabled = [this] { return forward; };
        // Keeps the target as "engine:context @pc" with the pc in decimal; returning true tells
        // the window that the instruction was shown.
        bar->show_instruction = [this](CChip*, int e, int c, int pc) {
            shown.push_back(std::to_string(e) + ":" + std::to_string(c) + " @" + std::to_string(pc));
            return true;
        };
        bar->clear_queue_markers = [this](CChip*) { ++cleared; };
        bar->resize(900, 500);
        bar->show();
        // The chip pointer is just a distinct non-null address: it points at the history, not at a
        // CChip, so the callbacks above ignore it and must not dereference it.
        bar->SetProject({{"chip", reinterpret_cast<CChip*>(&queues), &queues,
                          [](int e, int c) { return "T" + std::to_string(e) + "." + std::to_string(c); }}});
        bar->OnDebugStart();
    }
    // The SDRAM order queue holds the given packets in the cycle.
    void Record(int cycle, std::vector<uint32_t> sdram_order)
    {
        // Replaces the whole fifo content, so a packet left out of the new list is gone from the
        // next sampled cycle.
        states.fifos[states.handles["dc.order_queue"]] = std::move(sdram_order);
        queues.RecordCycle(cycle);
    }
    CQueueStatusTree& Sdram() { return *bar->Tree(0); }
    QTreeWidgetItem* Order() { return Sdram().topLevelItem(0); }
};

TEST_F(QueueStatusWindow, EntryRowsFollowTheShownCycle)
{
    // Sizes 0, 3 and 1 let the steps below grow the child rows, shrink them and empty them again.
    Record(1, {});
    Record(2, {1, 0, 3});
    Record(3, {2});
    ASSERT_EQ(Sdram().topLevelItemCount(), 4);
    EXPECT_EQ(Order()->text(kQueue), "SDRAM Order");
    bar->SetCycle(1);
    EXPECT_EQ(bar->CycleText()->text(), "1");
    EXPECT_EQ(Order()->text(kEntries), "0");
    Order()->setExpanded(true);
    ASSERT_EQ(Order()->childCount(), 1);
    EXPECT_EQ(Order()->child(0)->text(kQueue), "--empty--");
    // A right click on the placeholder offers nothing.
    bar->SetContextTarget(Sdram().TargetAt(Order()->child(0)));
    std::unique_ptr<QMenu> menu(bar->MakeContextMenu());
    EXPECT_TRUE(menu->isEmpty());
    bar->SetCycle(2);
    ASSERT_EQ(Order()->childCount(), 3);
    EXPECT_EQ(Order()->text(kEntries), "3");
    // Packet 3, the last of {1, 0, 3}. Its pc 0x43 appears in decimal as 67 while the address
    // stays hexadecimal, and the cycle column holds the entry's own 503, not the shown cycle 2.
    QTreeWidgetItem* e = Order()->child(2);
    EXPECT_EQ(e->text(kQueue), "2");
    EXPECT_EQ(e->text(kCommand), "t_fifo_wr");
    EXPECT_EQ(e->text(kAddress), "0x100");
    EXPECT_EQ(e->text(kThread), "T1.2");
    EXPECT_EQ(e->text(kPc), QString::number(0x43));
    EXPECT_EQ(e->text(kCycle), "503");
    EXPECT_EQ(e->text(kLwords), "---");
    EXPECT_EQ(e->text(kFifoAddress), "---");
    EXPECT_EQ(Order()->child(1)->text(kCommand), "read");
    // Fewer entries: the surplus goes; an empty cycle leaves the placeholder.
    bar->SetCycle(3);
    ASSERT_EQ(Order()->childCount(), 1);
    EXPECT_EQ(Order()->child(0)->text(kCommand), "r_fifo_rd");
    bar->SetCycle(1);
    ASSERT_EQ(Order()->childCount(), 1);
    EXPECT_EQ(Order()->child(0)->text(kQueue), "--empty--");
    EXPECT_EQ(Order()->child(0)->text(kCommand), "");
    // A cycle outside the held range has no entries.
    bar->SetCycle(40);
    EXPECT_EQ(Order()->text(kEntries), "0");
    // Neither an empty cycle nor one outside the range counts as a decoding failure.
    EXPECT_TRUE(reports.empty());
}

TEST_F(QueueStatusWindow, ACollapsedRowIsFilledWhenExpanded)
{
    Record(1, {1, 1});
    bar->SetCycle(1);
    // The count is kept up to date on a collapsed row too; the entry rows wait for the expansion.
    EXPECT_EQ(Order()->text(kEntries), "2");
    ASSERT_EQ(Order()->childCount(), 1);  // the placeholder, so it can open
    Order()->setExpanded(true);
    ASSERT_EQ(Order()->childCount(), 2);
    EXPECT_EQ(Order()->child(1)->text(kCommand), "write");
}

TEST_F(QueueStatusWindow, AnEntryThatCannotBeDecodedIsReportedOnce)
{
    Record(1, {1, 2, 3});
    states.decodes = false;
    // Expanded first, so that SetCycle has three entry rows to decode. All three fail, yet there
    // is one report, and the rows stay with a blank command.
    Order()->setExpanded(true);
    bar->SetCycle(1);
    EXPECT_EQ(reports, std::vector<std::string>{"Transactor error trying to decompose reference packet."});
    ASSERT_EQ(Order()->childCount(), 3);
    EXPECT_EQ(Order()->child(0)->text(kCommand), "");
}

TEST_F(QueueStatusWindow, QueueBreakpointCommandsAndIcons)
{
    CQueueHistory* q = CQueueStatusTree::QueueOf(Order());
    // Captured by reference below, so setting it later changes what the replaced dialog answers.
    bool removed_next = false;
    // Stands for the properties dialog: it always leaves a disabled breakpoint with threshold 4,
    // and returning true accepts the edit.
    bar->edit_breakpoint = [&](CQueueHistory&, CQueueBreakpointSettings& s, bool& removed) {
        s.threshold = 4;
        s.enabled = false;
        removed = removed_next;
        return true;
    };
    // Besides listing the menu, this sets the context target that the breakpoint commands after it
    // rely on.
    auto menu_texts = [this]() {
        bar->SetContextTarget(Sdram().TargetAt(Order()));
        std::unique_ptr<QMenu> menu(bar->MakeContextMenu());
        std::vector<std::string> out;
        for (QAction* a : menu->actions())
            out.push_back(a->isSeparator() ? "-"
                                           : a->text().toStdString() + (a->isEnabled() ? "" : " (grey)"));
        return out;
    };
    EXPECT_EQ(menu_texts(),
              (std::vector<std::string>{"&Insert/Remove Breakpoint", "&Enable/Disable Breakpoint (grey)",
                                        "&Breakpoint Properties (grey)", "-"}));
    bar->InsertRemoveBreakpoint();  // the dialog sets a disabled one
    EXPECT_TRUE(q->has_breakpoint);
    EXPECT_EQ(q->breakpoint.threshold, 4);
    EXPECT_EQ(CQueueStatusTree::ImageOf(Order()), CQueueStatusTree::kDisabledBreakpoint);
    EXPECT_EQ(menu_texts()[1], "&Enable/Disable Breakpoint");
    // The dialog would have set enabled to false again, so the enabled state below shows that this
    // path goes without it and keeps threshold 4.
    bar->InsertRemoveBreakpoint();  // a disabled one is enabled
    EXPECT_TRUE(q->breakpoint.enabled);
    EXPECT_EQ(q->breakpoint.threshold, 4);
    EXPECT_EQ(CQueueStatusTree::ImageOf(Order()), CQueueStatusTree::kBreakpoint);
    bar->SetContextTarget(Sdram().TargetAt(Order()));
    bar->EnableDisableBreakpoint();
    EXPECT_EQ(CQueueStatusTree::ImageOf(Order()), CQueueStatusTree::kDisabledBreakpoint);
    // Enabled again first, because the next command removes an enabled breakpoint but would merely
    // enable a disabled one.
    bar->EnableDisableBreakpoint();
    bar->InsertRemoveBreakpoint();  // an enabled one is removed
    EXPECT_FALSE(q->has_breakpoint);
    EXPECT_EQ(CQueueStatusTree::ImageOf(Order()), CQueueStatusTree::kBlank);
    q->SetBreakpoint({});
    // The dialog now accepts and also reports removal; the removal wins over the settings it
    // edited.
    removed_next = true;
    bar->BreakpointProperties();
    EXPECT_FALSE(q->has_breakpoint);
}

TEST_F(QueueStatusWindow, GoToInstructionMarksTheEntry)
{
    Record(1, {0, 1});
    Order()->setExpanded(true);
    bar->SetCycle(1);
    bar->SetContextTarget(Sdram().TargetAt(Order()->child(1)));
    {
        std::unique_ptr<QMenu> menu(bar->MakeContextMenu());
        ASSERT_EQ(menu->actions().size(), 2);
        EXPECT_EQ(menu->actions()[0]->text(), "&Go To Instruction");
    }
    // Compared as a difference, so calls made while the window was set up do not matter.
    const int before = cleared;
    bar->GoToInstruction();
    // Entry 1 is packet 1, decoded as engine 1, context 2 and pc 0x41, which is 65.
    EXPECT_EQ(shown, std::vector<std::string>{"1:2 @65"});
    EXPECT_EQ(cleared, before + 1);
    EXPECT_EQ(Sdram().MarkedEntry(), Order()->child(1));
    EXPECT_EQ(CQueueStatusTree::ImageOf(Order()->child(1)), CQueueStatusTree::kMarked);
    // Another entry: the mark moves.
    bar->SetContextTarget(Sdram().TargetAt(Order()->child(0)));
    bar->GoToInstruction();
    EXPECT_EQ(CQueueStatusTree::ImageOf(Order()->child(1)), CQueueStatusTree::kBlank);
    EXPECT_EQ(Sdram().MarkedEntry(), Order()->child(0));
    // Grey while the target runs.
    bar->is_running = [] { return true; };
    // Target and menu are made anew after is_running changed, so the greying can take it into
    // account.
    bar->SetContextTarget(Sdram().TargetAt(Order()->child(0)));
    std::unique_ptr<QMenu> menu(bar->MakeContextMenu());
    EXPECT_FALSE(menu->actions()[0]->isEnabled());
}

TEST_F(QueueStatusWindow, ArrowsFollowTheHistoryWindowsButtons)
{
    // The argument true does not enable both arrows: each one also needs its callback to agree,
    // and at first forward is false.
    bar->EnableCycleButtons(true);
    EXPECT_TRUE(bar->LeftArrow()->isEnabled());
    EXPECT_FALSE(bar->RightArrow()->isEnabled());
    back = false;
    forward = true;
    bar->EnableCycleButtons(true);
    EXPECT_FALSE(bar->LeftArrow()->isEnabled());
    EXPECT_TRUE(bar->RightArrow()->isEnabled());
    // The right arrow goes grey although forward is still true. With the tree empty, Order()
    // returns null from here on.
    bar->ClearChip();
    EXPECT_FALSE(bar->RightArrow()->isEnabled());
    EXPECT_EQ(Sdram().topLevelItemCount(), 0);
}

TEST_F(QueueStatusWindow, WithoutCollectingOnlyTheCycleTextFollows)
{
    Record(1, {1});
    Record(2, {1, 1});
    bar->SetCycle(1);
    // Switched off only after cycle 1 is displayed, so the row keeps its count of 1 where cycle 2
    // would give 2.
    bar->collecting = [] { return false; };
    bar->SetCycle(2);
    EXPECT_EQ(bar->CycleText()->text(), "2");
    EXPECT_EQ(Order()->text(kEntries), "1");
}

TEST_F(QueueStatusWindow, ShowQzbiStoredAsZeroHidesItsTree)
{
    CSettingsStore store("/nonexistent/settings");
    store.SetString("QueueStatus", "ShowQzbi", "0");
    bar->LoadSettings(store);
    // Lets pending layout events run before visibility and geometry are read.
    QCoreApplication::processEvents();
    EXPECT_FALSE(bar->Tree(2)->isVisible());
    EXPECT_FALSE(bar->ShowBox(2)->isChecked());
    CRunStatePanel& panel = *bar->Panel();
    // The two visible trees share the height under the button row, less a 5 pixel gap. With h =
    // 405 each is 200 high and the second starts 205 below the row.
    const int h = panel.height() - panel.RowHeight();
    EXPECT_EQ(bar->Tree(0)->height(), (h - 5) / 2);
    EXPECT_EQ(bar->Tree(1)->geometry().top(), panel.RowHeight() + (h - 5) / 2 + 5);
    // The controls in their order, 5 pixels apart.
    EXPECT_EQ(bar->CycleText()->x(), bar->LeftArrow()->geometry().right() + 1 + 5);
    bar->SaveSettings(store);
    EXPECT_EQ(store.GetString("QueueStatus", "ShowQzbi"), "0");
    // The test stored no value for this tree; saving writes the state of every box it checks here,
    // shown ones as "1".
    EXPECT_EQ(store.GetString("QueueStatus", "ShowSdram"), "1");
}

TEST_F(QueueStatusWindow, TheZeRavTreeNamesItsCommands)
{
    CQueueHistory* hash = queues.fbi[2];
    // Record fills the SDRAM order queue alone, so the hash fifo is set and sampled by hand.
    states.fifos[states.handles["fbi.hash_fifo"]] = {20};
    queues.RecordCycle(1);
    QTreeWidgetItem* row = bar->Tree(2)->topLevelItem(2);
    // Ties row 2 of this tree to fbi[2]; the checks below would otherwise read another queue's
    // row.
    ASSERT_EQ(CQueueStatusTree::QueueOf(row), hash);
    row->setExpanded(true);
    bar->SetCycle(1);
    ASSERT_EQ(row->childCount(), 1);
    EXPECT_EQ(row->child(0)->text(kCommand), "hash");
    EXPECT_EQ(bar->Tree(2)->columnCount(), 9);
}

}  // namespace

VIEWS_QT_TEST_MAIN()
