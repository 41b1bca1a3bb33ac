// The Thread History window on the offscreen platform: zoom limits, the
// history cursor's steps, the legend made once, which panes show, and
// queue breakpoint messages raised through the prompt on the GUI thread.
#include "gui/shell/core/host.h"
#include "gui/shell/core/settings_store.h"
#include "gui/views/windows/history_bar.h"

#include <QCheckBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollBar>
#include <QSpinBox>

#include <gtest/gtest.h>

#include "qt_environment.h"

namespace {


struct Window : ::testing::Test {
    CThreadHistoryMgr threads;
    CQueueHistoryMgr queues;
    CChipThreadHistory chip_threads;
    CChipQueueHistory chip_queues;
    std::unique_ptr<CThreadHistoryBar> bar;

    void SetUp() override
    {
        threads.SetChips({&chip_threads});
        queues.SetChips({{"", &chip_queues}});
        bar = std::make_unique<CThreadHistoryBar>(&threads, &queues);
        bar->resize(700, 400);
        bar->SetProject({{"c0", &chip_threads, &chip_queues, nullptr}});
        bar->OnDebugStart();
        for (int c = 10; c < 40; ++c)
            threads.OnCycle(c);
        for (int c = 10; c < 40; ++c)
            chip_threads.Engine(0).RecordCycle(c, 0, c, kStateExecuting);
    }
};

TEST_F(Window, ZoomStopsAtItsLimits)
{
    CSettingsStore store("/nonexistent/settings.ini");
    store.SetString("ThreadHistory", "CycleWidth", "25");
    bar->LoadSettings(store);
    EXPECT_FALSE(bar->ZoomInEnabled());
    bar->ZoomIn();
    EXPECT_EQ(bar->CycleWidth(), 25);
    EXPECT_EQ(bar->Graph()->Axis().cycle_width, 25);
    bar->ZoomOut();
    EXPECT_EQ(bar->CycleWidth(), 24);
    EXPECT_TRUE(bar->ZoomInEnabled());
    store.SetString("ThreadHistory", "CycleWidth", "1");
    bar->LoadSettings(store);
    EXPECT_FALSE(bar->ZoomOutEnabled());
    bar->ZoomOut();
    EXPECT_EQ(bar->CycleWidth(), 1);
    bar->SaveSettings(store);
    EXPECT_EQ(store.GetString("ThreadHistory", "CycleWidth"), "1");
}

TEST_F(Window, CursorStepsWithinTheHeldCycles)
{
    bar->OnCycleUpdate();
    EXPECT_EQ(bar->CursorText(), "39");
    EXPECT_TRUE(bar->BackEnabled());
    EXPECT_FALSE(bar->ForwardEnabled());
    bar->StepForward();
    EXPECT_EQ(bar->CursorText(), "39");
    bar->StepBack();
    EXPECT_EQ(bar->CursorText(), "38");
    EXPECT_TRUE(bar->ForwardEnabled());
    bar->SetSimulatorRunning(true);
    EXPECT_FALSE(bar->BackEnabled());
    EXPECT_FALSE(bar->ForwardEnabled());
    bar->StepBack();
    EXPECT_EQ(bar->CursorText(), "38");
}

TEST_F(Window, TheLegendIsMadeOnceAndShownAgain)
{
    bar->ShowLegend();
    CHistoryLegendWnd* first = bar->Legend();
    ASSERT_NE(first, nullptr);
    first->close();
    bar->ShowLegend();
    EXPECT_EQ(bar->Legend(), first);
    EXPECT_TRUE(first->isVisible());
    EXPECT_EQ(first->windowTitle(), "Thread History Legend");
}

TEST_F(Window, TheLegendHiddenAtSessionEndReturnsUnlessItWasClosed)
{
    bar->show();
    bar->ShowLegend();
    bar->HideLegend();
    EXPECT_FALSE(bar->Legend()->isVisible());
    EXPECT_TRUE(bar->LegendMarkedShown());
    bar->OnDebugStart();
    EXPECT_TRUE(bar->Legend()->isVisible());
    // The legend's own Close: the next session leaves it closed.
    bar->Legend()->close();
    EXPECT_FALSE(bar->LegendMarkedShown());
    bar->OnDebugStart();
    EXPECT_FALSE(bar->Legend()->isVisible());
}

TEST_F(Window, ANewThreadNameWidensTheNamesPaneAndCursorMovesAreTold)
{
    std::string long_name = "Thread0";
    bar->SetProject({{"c0", &chip_threads, &chip_queues, [&](int e, int c) {
                          return e == 2 && c == 1 ? long_name : "T" + std::to_string(4 * e + c);
                      }}});
    bar->OnDebugStart();
    const int before = bar->ThreadNamesWidth();
    long_name = std::string(60, 'W');
    bar->RelayoutLabels();
    EXPECT_GT(bar->ThreadNamesWidth(), before);
    EXPECT_GE(bar->ThreadNamesWidth(), bar->fontMetrics().horizontalAdvance(QString(60, 'W')));

    std::vector<int> told;
    bar->on_cursor_cycle = [&](int cycle) { told.push_back(cycle); };
    bar->OnCycleUpdate();
    ASSERT_FALSE(told.empty());
    EXPECT_EQ(told.back(), 39);
    bar->StepBack();
    EXPECT_EQ(told.back(), 38);
}

TEST_F(Window, PanesFollowTheSwitchesAndCollecting)
{
    bar->show();
    queues.OnCycle(10);
    bar->OnCycleUpdate();
    EXPECT_FALSE(bar->grab().isNull());  // paints every pane, each under its chip's lock
    EXPECT_TRUE(bar->ThreadPanesVisible());
    EXPECT_TRUE(bar->Graph()->isVisible());
    bar->SetShowThreads(false);
    bar->SetShowQueues(false);
    EXPECT_FALSE(bar->Graph()->isVisible());
    EXPECT_FALSE(bar->QueueGraph()->isVisible());
    EXPECT_TRUE(bar->DisabledNotes().empty());
    bar->SetShowThreads(true);
    threads.collecting_enabled = false;
    bar->OnCycleUpdate();
    EXPECT_FALSE(bar->Graph()->isVisible());
    EXPECT_EQ(bar->DisabledNotes(), std::vector<std::string>{"Thread History collecting is disabled."});
}

TEST_F(Window, QueueBreakpointMessagesGoThroughThePrompt)
{
    RecordingPrompt prompt;
    CQueueHistory* q = nullptr;
    ASSERT_TRUE(chip_queues.FindByName("Hash", q));
    q->SetBreakpoint({true, 0, false, true});  // an empty queue reaches 0 at once
    queues.OnCycle(50);
    Host().prompt = &prompt;
    bar->OnCycleUpdate();
    bar->OnCycleUpdate();
    Host().prompt = nullptr;
    EXPECT_EQ(prompt.asked, std::vector<std::string>{"The number of entries in the 'Hash' queue rose to 0."});
}

}  // namespace


namespace {

// A queue attached to a stand-in simulator that gives it 16 entries of room.
struct Roomy : IHistoryStates {
    int GetHandle(const std::string&) override { return 0; }
    bool GetValue(int, uint32_t&) override { return false; }
    bool GetFifoFullness(int, int& count, int& capacity) override
    {
        count = 0;
        capacity = 16;
        return true;
    }
};

TEST(QueueBreakpointDialog, OpensWithTheQueuesValuesAndRemoves)
{
    CChipQueueHistory chip;
    Roomy states;
    chip.AttachSimStates("", &states);
    CQueueHistory* q = nullptr;
    ASSERT_TRUE(chip.FindByName("SRAM Read", q));
    {
        CQueueBreakpointDlg dlg(*q);
        EXPECT_EQ(dlg.windowTitle(), "Queue Breakpoint");
        EXPECT_EQ(dlg.Threshold()->value(), 10);  // 16 less a margin of 6
        EXPECT_EQ(dlg.Threshold()->maximum(), 16);
        EXPECT_TRUE(dlg.EnabledBox()->isChecked());
        EXPECT_TRUE(dlg.RisesBox()->isChecked());
        EXPECT_FALSE(dlg.FallsBox()->isChecked());
        dlg.Threshold()->setValue(30);  // beyond the queue: held at its size
        dlg.FallsBox()->setChecked(true);
        const CQueueBreakpointSettings r = dlg.Result();
        EXPECT_EQ(r.threshold, 16);
        EXPECT_TRUE(r.break_if_falls_below);
        EXPECT_FALSE(dlg.Removed());
        dlg.RemoveButton()->click();
        EXPECT_TRUE(dlg.Removed());
        EXPECT_EQ(dlg.result(), QDialog::Accepted);
    }
    q->SetBreakpoint({false, 3, true, false});
    CQueueBreakpointDlg dlg(*q);
    EXPECT_EQ(dlg.Threshold()->value(), 3);
    EXPECT_FALSE(dlg.EnabledBox()->isChecked());
    EXPECT_FALSE(dlg.RisesBox()->isChecked());
}

}  // namespace

namespace {

TEST_F(Window, CustomizedColoursReachTheGraphAndTheOpenLegend)
{
    bar->ShowLegend();
    CHistoryColorsDlg dlg(bar->StateColors(), threads.colors);
    EXPECT_EQ(dlg.windowTitle(), "Customize Thread History");
    dlg.SetColor(5, 0x00FF00);  // SRAM unit
    dlg.SetColor(0, 0x0000FF);  // executing
    CExecStateColors states;
    CReferenceColors refs;
    dlg.GetColors(states, refs);
    EXPECT_EQ(states.executing, 0x0000FFu);
    EXPECT_EQ(refs.colors[1], 0x00FF00u);
    bar->ApplyColors(states, refs);
    EXPECT_EQ(threads.colors.colors[1], 0x00FF00u);
    ASSERT_EQ(std::string(bar->Legend()->Rows()[6].text), "SRAM unit");
    EXPECT_EQ(bar->Legend()->Rows()[6].pen.color(), QColor(0, 255, 0));
    EXPECT_EQ(bar->Legend()->Rows()[0].pen.color(), QColor(255, 0, 0));
}

}  // namespace

namespace {

std::vector<std::string> Texts(const std::vector<CThreadHistoryBar::MenuItem>& items)
{
    std::vector<std::string> t;
    for (const auto& i : items)
        t.push_back(i.text);
    return t;
}

TEST_F(Window, GraphMenuFollowsTheHitAndItsCommandsChangeTheRows)
{
    bar->resize(700, 400);
    bar->show();
    bar->OnCycleUpdate();
    // Nothing under the pointer: no thread items, no Go To Instruction.
    EXPECT_EQ(Texts(bar->GraphMenu()),
              (std::vector<std::string>{"Dis&play References for", "H&ide References for", "Displ&ay Code Labels for",
                                        "Hide Code La&bels for", "", "&Enable Reference Display",
                                        "Enable Code &Label Display", "", "&Display Thread"}));
    EXPECT_EQ(bar->GraphMenu().back().children.front().text, "(empty)");

    // A right click on thread 0's executing run.
    chip_threads.LayoutRows(0, 4, 10, 12, 5, 10, 5);
    int line = 0, labels = 0, lanes = 0;
    chip_threads.Engine(0).Thread(0).GetRowLayout(line, labels, lanes);
    const history_geometry::Axis& a = bar->Graph()->Axis();
    const int x = a.X(20) - a.position;
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(x + a.position, line), QPointF(), Qt::RightButton,
                      Qt::RightButton, Qt::NoModifier);
    bar->Graph()->on_context_menu = nullptr;
    QApplication::sendEvent(bar->Graph(), &press);
    ASSERT_TRUE(bar->Graph()->LastHit().has_value());
    auto menu = bar->GraphMenu();
    EXPECT_EQ(menu[0].text, "&Go To Instruction");
    EXPECT_EQ(menu[2].text, "Display &References for Thread0");
    EXPECT_EQ(menu[2].command, 32880);
    bar->RunGraphCommand(32880);
    EXPECT_TRUE(chip_threads.threads[0][0].references_displayed);
    bar->RunGraphCommand(32875);
    EXPECT_FALSE(chip_threads.threads[0][0].displayed);
    menu = bar->GraphMenu();
    ASSERT_EQ(menu.back().children.size(), 1u);
    EXPECT_EQ(menu.back().children[0].command, 32974);
    bar->RunGraphCommand(32974);
    EXPECT_TRUE(chip_threads.threads[0][0].displayed);
    bar->RunGraphCommand(33032 + 4);  // code labels of engine 4
    for (int c = 0; c < 4; ++c)
        EXPECT_TRUE(chip_threads.threads[4][c].labels_displayed);
    bar->RunGraphCommand(33010);
    EXPECT_FALSE(threads.reference_display);
}

}  // namespace

namespace {

TEST_F(Window, ScrollBarsFollowTheGraphsRangesAndMoveThePanesTogether)
{
    bar->resize(700, 400);
    bar->show();
    bar->OnCycleUpdate();
    QScrollBar* h = bar->HorizontalBar();
    EXPECT_EQ(h->maximum(), bar->Graph()->HorizontalRange().largest);
    EXPECT_GT(h->maximum(), 0);  // 1000 cycles of 5 pixels do not fit
    h->setValue(300);
    EXPECT_EQ(bar->Graph()->HorizontalRange().position, 300);
    EXPECT_EQ(bar->Graph()->Axis().position, 300);
    bar->ZoomIn();
    EXPECT_EQ(h->maximum(), bar->Graph()->HorizontalRange().largest);
    EXPECT_EQ(h->value(), bar->Graph()->HorizontalRange().position);
}

}  // namespace

namespace {

TEST_F(Window, QueueMenuHidesAndShowsQueues)
{
    Roomy states;
    chip_queues.AttachSimStates("", &states);
    CQueueHistory* order = bar->QueueGraph()->QueueAt(4 + 1);  // the first row: SDRAM Order
    ASSERT_NE(order, nullptr);
    EXPECT_EQ(order->display_name, "SDRAM Order");
    auto menu = bar->QueueMenu(order);
    EXPECT_EQ(Texts(menu), (std::vector<std::string>{"&Hide SDRAM Order", "&Display Queue", "", "&Show Queue Status"}));
    EXPECT_EQ(menu[1].children.front().text, "(empty)");
    bar->RunQueueCommand(order, 32876);
    EXPECT_FALSE(order->displayed);
    menu = bar->QueueMenu(nullptr);
    ASSERT_EQ(menu[0].children.size(), 1u);
    EXPECT_EQ(menu[0].children[0].command, 32945);
    bar->RunQueueCommand(nullptr, 32945);
    EXPECT_TRUE(order->displayed);
    int shown = 0;
    bar->show_queue_status = [&] { ++shown; };
    bar->RunQueueCommand(nullptr, 32714);
    EXPECT_EQ(shown, 1);
}

}  // namespace

VIEWS_QT_TEST_MAIN()
