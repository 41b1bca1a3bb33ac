// The Thread History window on the offscreen platform: zoom limits, the
// history cursor's steps, the legend made once, which panes show, and
// queue breakpoint messages raised through the prompt on the GUI thread.
#include "gui/shell/core/host.h"
#include "gui/shell/core/settings_store.h"
#include "gui/views/queue_geometry.h"
#include "gui/views/windows/customize_history.h"
#include "gui/views/windows/history_bar.h"

#include <QCheckBox>
#include <QImage>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollBar>
#include <QSpinBox>
#include <QTest>

#include <gtest/gtest.h>

#include "bar_fixture.h"
#include "qt_environment.h"

namespace {

// Gives the window 30 cycles to show, 10 to 39, with thread 0 of engine 0 executing in each one.
// The address equals the cycle number, so a test can tell from an address which cycle it came
// from.
struct Window : BarFixture {
    void SetUp() override
    {
        MakeBar();
        for (int c = 10; c < 40; ++c)
            threads.OnCycle(c);
        for (int c = 10; c < 40; ++c)
            chip_threads.Engine(0).RecordCycle(c, 0, c, kStateExecuting);
    }
};

// The width runs from 1 to 25 pixels a cycle and moves by one per step. At a limit the matching
// button is disabled, and the zoom call itself also leaves the width alone.
TEST_F(Window, ZoomStopsAtItsLimits)
{
    CSettingsStore store("/nonexistent/settings.ini");
    store.SetString("ThreadHistory", "CycleWidth", "25");
    bar->LoadSettings(store);
    EXPECT_FALSE(bar->ZoomInEnabled());
    bar->ZoomIn();
    EXPECT_EQ(bar->CycleWidth(), 25);
    // The graph's axis must take the same width as the window, since the other tests turn cycles
    // into pixels through it.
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
    // A cycle update puts the cursor on the newest cycle, 39, which leaves no step forward.
    bar->OnCycleUpdate();
    EXPECT_EQ(bar->CursorText(), "39");
    EXPECT_TRUE(bar->BackEnabled());
    EXPECT_FALSE(bar->ForwardEnabled());
    bar->StepForward();
    EXPECT_EQ(bar->CursorText(), "39");
    bar->StepBack();
    EXPECT_EQ(bar->CursorText(), "38");
    EXPECT_TRUE(bar->ForwardEnabled());
    // Running blocks the steps in two places: the buttons go disabled, and a direct StepBack
    // leaves the cursor at 38.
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
    // Closing must only hide the legend. If it destroyed the widget, the pointer compared below
    // would no longer be the window's legend.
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
    // Hiding at session end and closing by hand both make the legend invisible, but only closing
    // clears the mark. OnDebugStart goes by that mark, not by visibility, to decide whether to
    // show it again.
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
    // The name source captures long_name by reference, so a later change to the string is a rename
    // that the window learns of only by asking again. Engine 2's thread 1 has the changing name;
    // the others get a number, such as T8 for engine 2's thread 0.
    bar->SetProject({{"c0", &chip_threads, &chip_queues, [&](int e, int c) {
                          return e == 2 && c == 1 ? long_name : "T" + std::to_string(4 * e + c);
                      }}});
    bar->OnDebugStart();
    const int before = bar->ThreadNamesWidth();
    long_name = std::string(60, 'W');
    // Asks for the names again and measures them; the pane must then hold 60 W's in the window's
    // own font.
    bar->RelayoutLabels();
    EXPECT_GT(bar->ThreadNamesWidth(), before);
    EXPECT_GE(bar->ThreadNamesWidth(), bar->fontMetrics().horizontalAdvance(QString(60, 'W')));

    std::vector<int> told;
    bar->on_cursor_cycle = [&](int cycle) { told.push_back(cycle); };
    // Only the last report is compared, so an update may tell of the cursor more than once on its
    // way to 39.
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
    // Panes switched off by choice leave no note behind. A note is for a pane that is wanted but
    // cannot be filled, which is the case set up next.
    bar->SetShowThreads(false);
    bar->SetShowQueues(false);
    EXPECT_FALSE(bar->Graph()->isVisible());
    EXPECT_FALSE(bar->QueueGraph()->isVisible());
    EXPECT_TRUE(bar->DisabledNotes().empty());
    bar->SetShowThreads(true);
    // The flag is set on the manager, and the update that follows hides the graph and brings the
    // note. The queue pane is still switched off, so the list holds just the thread note.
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
    // The fields are enabled, threshold, break on falling and break on rising, the order the
    // dialog test below reads back.
    q->SetBreakpoint({true, 0, false, true});  // an empty queue reaches 0 at once
    queues.OnCycle(50);
    // The prompt is installed after the breakpoint was hit, so the message has to wait in the
    // queue history until an update collects it. Host() is shared by all tests and prompt is a
    // local, so the pointer is cleared again before it goes out of scope.
    Host().prompt = &prompt;
    bar->OnCycleUpdate();
    // The second update finds nothing left to ask, so the one hit gives one message and not two.
    bar->OnCycleUpdate();
    Host().prompt = nullptr;
    EXPECT_EQ(prompt.asked, std::vector<std::string>{"The number of entries in the 'Hash' queue rose to 0."});
}

}  // namespace

namespace {

// A queue attached to a stand-in simulator that gives it 16 entries of room.
struct Roomy : IHistoryStates {
    // Every name gets the same handle and no state has a value; the fullness call alone succeeds,
    // always with 0 of 16 entries.
    int GetHandle(const std::string&) override { return 0; }
    bool GetValue(int, uint32_t&) override { return false; }
    bool GetFifoFullness(int, int& count, int& capacity) override
    {
        count = 0;
        capacity = 16;
        return true;
    }
};

// The chip's queues with 16 entries of room each, cycles 10 to 39
// recorded, and the window shown on them.
void ShowQueues(Window& w, Roomy& states)
{
    // The simulator states are attached before any cycle is recorded, so that all 30 cycles are
    // recorded with them in place. The closing update puts the shared cursor on cycle 39, where
    // the queue tests begin.
    w.chip_queues.AttachSimStates("", &states);
    for (int c = 10; c < 40; ++c)
        w.chip_queues.RecordCycle(c);
    w.bar->resize(700, 500);
    w.bar->show();
    w.bar->OnCycleUpdate();
}

// A queue without a breakpoint opens with suggested values: enabled, breaking on a rise, at its
// capacity less 6. One that has a breakpoint opens with that breakpoint's own values, even when it
// is disabled. The inner block ends the first dialog before the second is made for the same queue.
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
        // The spin box's maximum is the capacity, so Qt cuts 30 down to 16 and the result can't
        // hold a threshold the queue is unable to reach.
        dlg.Threshold()->setValue(30);  // beyond the queue: held at its size
        dlg.FallsBox()->setChecked(true);
        const CQueueBreakpointSettings r = dlg.Result();
        EXPECT_EQ(r.threshold, 16);
        EXPECT_TRUE(r.break_if_falls_below);
        EXPECT_FALSE(dlg.Removed());
        // Remove also closes the dialog as accepted. A caller must therefore look at Removed() and
        // not take Accepted alone to mean that Result() is to be stored.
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
    CExecStateColors chosen;
    // The two kinds of colour leave the sheet by different ways: the reference colours go into the
    // thread manager, the execution state colours out through this callback.
    bar->state_colors_chosen = [&](const CExecStateColors& c) { chosen = c; };
    auto sheet = bar->MakeCustomizeSheet();
    EXPECT_EQ(sheet->windowTitle(), "Customize Thread History");
    ASSERT_EQ(sheet->GetPageCount(), 2);
    EXPECT_EQ(sheet->GetPage(0)->Caption(), "Colors");
    EXPECT_EQ(sheet->GetPage(1)->Caption(), "Code Labels");
    CHistoryColorsPage& dlg = *sheet->Colors();
    // The page numbers its colours in one run, while they are stored in two structures: entry 5 is
    // refs.colors[1] and entry 0 is states.executing. The legend counts its rows differently
    // again, with the SRAM unit in row 6.
    dlg.SetColor(5, 0x00FF00);  // SRAM unit
    dlg.SetColor(0, 0x0000FF);  // executing
    CExecStateColors states;
    CReferenceColors refs;
    // Reads the choice out of the page before OK, when it has not yet been applied to the manager.
    dlg.GetColors(states, refs);
    EXPECT_EQ(states.executing, 0x0000FFu);
    EXPECT_EQ(refs.colors[1], 0x00FF00u);
    sheet->show();
    sheet->accept();
    EXPECT_EQ(threads.colors.colors[1], 0x00FF00u);
    EXPECT_EQ(chosen.executing, 0x0000FFu);
    ASSERT_EQ(std::string(bar->Legend()->Rows()[6].text), "SRAM unit");
    EXPECT_EQ(bar->Legend()->Rows()[6].pen.color(), QColor(0, 255, 0));
    // The low byte of a stored colour is red, so 0x0000FF becomes QColor(255, 0, 0) and not blue.
    EXPECT_EQ(bar->Legend()->Rows()[0].pen.color(), QColor(255, 0, 0));
}

}  // namespace

namespace {

// Takes the top level alone; submenus are checked through children. The empty strings in the
// expected lists are the separators between groups.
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
              (std::vector<std::string>{"Dis&play References for", "H&ide References for",
                                        "Displ&ay Code Labels for", "Hide Code La&bels for", "",
                                        "&Enable Reference Display", "Enable Code &Label Display", "",
                                        "&Display Thread"}));
    // No thread is hidden yet, so the submenu for showing one holds a placeholder instead of being
    // left out.
    EXPECT_EQ(bar->GraphMenu().back().children.front().text, "(empty)");

    // A right click on thread 0's executing run.
    chip_threads.LayoutRows(0, 4, 10, 12, 5, 10, 5);
    // The row's y is taken from the layout, so LayoutRows has to run before GetRowLayout is asked.
    // Cycle 20 lies within the recorded 10 to 39, which puts the press on an executing run.
    int line = 0, labels = 0, lanes = 0;
    chip_threads.Engine(0).Thread(0).GetRowLayout(line, labels, lanes);
    const history_geometry::Axis& a = bar->Graph()->Axis();
    const int x = a.X(20) - a.position;
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(x + a.position, line), QPointF(), Qt::RightButton,
                      Qt::RightButton, Qt::NoModifier);
    // With the callback emptied the press does no more than record LastHit. GraphMenu and
    // RunGraphCommand then read the thread from there, as neither is passed one.
    bar->Graph()->on_context_menu = nullptr;
    QApplication::sendEvent(bar->Graph(), &press);
    ASSERT_TRUE(bar->Graph()->LastHit().has_value());
    auto menu = bar->GraphMenu();
    EXPECT_EQ(menu[0].text, "&Go To Instruction");
    EXPECT_EQ(menu[2].text, "Display &References for Thread0");
    EXPECT_EQ(menu[2].command, 32880);
    bar->RunGraphCommand(32880);
    EXPECT_TRUE(chip_threads.threads[0][0].references_displayed);
    // Hides the thread that was hit. It then turns up as the only child of the last menu item,
    // whose command 32974 brings it back.
    bar->RunGraphCommand(32875);
    EXPECT_FALSE(chip_threads.threads[0][0].displayed);
    menu = bar->GraphMenu();
    ASSERT_EQ(menu.back().children.size(), 1u);
    EXPECT_EQ(menu.back().children[0].command, 32974);
    bar->RunGraphCommand(32974);
    EXPECT_TRUE(chip_threads.threads[0][0].displayed);
    // The engine number is added to a base command, so 33036 means engine 4, and the labels of all
    // four of its threads are switched on.
    bar->RunGraphCommand(33032 + 4);  // code labels of engine 4
    for (int c = 0; c < 4; ++c)
        EXPECT_TRUE(chip_threads.threads[4][c].labels_displayed);
    // Switches the manager's flag for the whole display, which is separate from the flag set on
    // thread 0 above.
    bar->RunGraphCommand(33010);
    EXPECT_FALSE(threads.reference_display);
}

}  // namespace

namespace {

TEST_F(Window, GoToInstructionAndOpenThreadWindowNameTheThreadUnderThePointer)
{
    bar->resize(700, 400);
    bar->show();
    bar->OnCycleUpdate();
    // Each callback appends its arguments, so the tests see how often it was called as well as
    // with what.
    std::vector<std::vector<int>> shown, opened;
    bar->show_execution_point = [&](const std::string& chip, int e, int c, int address) {
        EXPECT_EQ(chip, "c0");
        shown.push_back({e, c, address});
    };
    bar->open_thread_window = [&](const std::string& chip, int e, int c) {
        EXPECT_EQ(chip, "c0");
        opened.push_back({e, c});
    };
    chip_threads.LayoutRows(0, 4, 10, 12, 5, 10, 5);
    int line = 0, labels = 0, lanes = 0;
    chip_threads.Engine(0).Thread(0).GetRowLayout(line, labels, lanes);

    // Thread 0 executes address c in cycle c: a right click on cycle 20.
    const history_geometry::Axis& a = bar->Graph()->Axis();
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(a.X(20), line), QPointF(), Qt::RightButton,
                      Qt::RightButton, Qt::NoModifier);
    bar->Graph()->on_context_menu = nullptr;
    QApplication::sendEvent(bar->Graph(), &press);
    ASSERT_TRUE(bar->Graph()->LastHit().has_value());
    // The menu item is greyed while the simulator runs, and the command does nothing even if it is
    // run directly, so no call reaches the callback.
    bar->SetSimulatorRunning(true);
    EXPECT_FALSE(bar->GraphMenu()[0].enabled);
    bar->RunGraphCommand(32867);
    EXPECT_TRUE(shown.empty());
    bar->SetSimulatorRunning(false);
    bar->RunGraphCommand(32867);
    // Address 20 was recorded in cycle 20, the cycle under the pointer. The command also moves the
    // cursor there.
    EXPECT_EQ(shown, (std::vector<std::vector<int>>{{0, 0, 20}}));
    EXPECT_EQ(bar->CursorText(), "20");

    // The names pane: a right click on the thread's name, then between
    // the names.
    CThreadHistory* menu_thread = nullptr;
    int menus = 0;
    // The pane passes the thread under the pointer, or null between names. NamesMenu and
    // RunNamesCommand take that thread as an argument and so don't depend on the graph's last hit.
    bar->ThreadNames()->on_thread_menu = [&](CThreadHistory* t, const QPoint&) {
        menu_thread = t;
        ++menus;
    };
    auto right_click = [&](int y) {
        QMouseEvent e(QEvent::MouseButtonPress, QPointF(5, y), QPointF(), Qt::RightButton, Qt::RightButton,
                      Qt::NoModifier);
        QApplication::sendEvent(bar->ThreadNames(), &e);
    };
    // The graph's vertical scroll position is taken off the row's line to get its y in the names
    // pane.
    right_click(line - bar->Graph()->VerticalRange().position);
    ASSERT_EQ(menus, 1);
    ASSERT_EQ(menu_thread, chip_threads.ThreadAt(0, 0));
    auto menu = bar->NamesMenu(menu_thread);
    ASSERT_GE(menu.size(), 3u);
    EXPECT_EQ(menu[0].text, "&Open Thread Window");
    EXPECT_EQ(menu[0].command, 32944);
    EXPECT_EQ(menu[1].text, "");
    EXPECT_EQ(menu[2].text, "Display &References for Thread0");
    bar->RunNamesCommand(menu_thread, 32944);
    EXPECT_EQ(opened, (std::vector<std::vector<int>>{{0, 0}}));
    bar->RunNamesCommand(menu_thread, 32875);  // the thread items work here too
    EXPECT_FALSE(chip_threads.threads[0][0].displayed);

    // A y above the pane meets no name. The callback must still run, with null, because the menu
    // has items that need no thread.
    right_click(-40);
    EXPECT_EQ(menus, 2);
    EXPECT_EQ(menu_thread, nullptr);
    EXPECT_NE(bar->NamesMenu(nullptr).front().text, "&Open Thread Window");
    // With no thread there is no window to open: the command returns without calling back and the
    // count stays at 1.
    bar->RunNamesCommand(nullptr, 32944);
    EXPECT_EQ(opened.size(), 1u);
}

TEST_F(Window, StepsBringAnUnseenCursorIntoViewAndTheCodeWindowsFollowTheCursor)
{
    // 1000 cycles so that the view scrolls; thread 1 of engine 0 runs
    // address c in cycle c.
    for (int c = 40; c < 1000; ++c) {
        threads.OnCycle(c);
        chip_threads.Engine(0).RecordCycle(c, 1, c, kStateExecuting);
    }
    bar->resize(700, 400);
    bar->show();
    bar->OnCycleUpdate();
    std::vector<std::vector<int>> marked;
    bar->show_history_instruction = [&](const std::string& chip, int e, int c, int address) {
        EXPECT_EQ(chip, "c0");
        marked.push_back({e, c, address});
    };
    CThreadHistoryWnd& graph = *bar->Graph();
    ASSERT_EQ(graph.Cursor(), 999);
    const int seen = graph.HorizontalRange().position;
    // The view must be scrolled already, or the check that a step leaves its position alone would
    // prove nothing.
    ASSERT_GT(seen, 0);

    // Within sight the view stays; the engine's sampled thread is marked.
    bar->StepBack();
    EXPECT_EQ(graph.Cursor(), 998);
    EXPECT_EQ(graph.HorizontalRange().position, seen);
    // Thread 1 is the one recorded for engine 0 in cycle 998, so the mark names it and not thread
    // 0, which last ran in cycle 39.
    EXPECT_EQ(marked, (std::vector<std::vector<int>>{{0, 1, 998}}));

    // Scrolled to the start, a step forward to where the cursor is out of
    // sight centres the view on it, and the queue graph follows.
    bar->HorizontalBar()->setValue(0);
    // Puts the cursor on the last cycle still in sight, so that a single step forward takes it out
    // of view and forces the scroll.
    graph.SetCursor(history_geometry::LastVisibleCycle(graph.Axis(), graph.width()));
    bar->StepForward();
    const int c = graph.Cursor();
    EXPECT_EQ(
        graph.HorizontalRange().position,
        history_geometry::CentredPosition(graph.Axis(), c, graph.width(), graph.HorizontalRange().largest));
    EXPECT_GT(graph.HorizontalRange().position, 0);
    EXPECT_EQ(bar->QueueGraph()->HorizontalPosition(), graph.HorizontalRange().position);
    EXPECT_EQ(marked.back(), (std::vector<int>{0, 1, c}));

    // A drag of the cursor line marks the words when it is let go.
    marked.clear();
    const int x = graph.Axis().X(c);
    QTest::mousePress(&graph, Qt::LeftButton, {}, QPoint(x, 20));
    // At 5 pixels a cycle this drags the line three cycles to the left. Marking waits for the
    // release, so a drag gives one call and not one for each cycle passed.
    QTest::mouseMove(&graph, QPoint(x - 5 * 3, 20));
    EXPECT_TRUE(marked.empty());
    QTest::mouseRelease(&graph, Qt::LeftButton, {}, QPoint(x - 5 * 3, 20));
    ASSERT_EQ(marked.size(), 1u);
    EXPECT_EQ(marked[0][2], graph.Cursor());
    EXPECT_LT(graph.Cursor(), c);
}

// A refresh after a stop is not a cycle update: the view goes back to the
// oldest cycle held, and the cursor, at 0 until the graph is painted, then
// stands on the newest cycle, the bar showing it.
TEST_F(Window, ARefreshReloadsTheGraphAtTheOldestCycleAndTheCursorComesToTheNewestWhenPainted)
{
    // Recording runs to cycle 1499 while the history holds 1000 cycles, so the oldest one left is
    // 500, the axis's first cycle after the refresh.
    for (int c = 40; c < 1500; ++c) {
        threads.OnCycle(c);
        chip_threads.Engine(0).RecordCycle(c, 1, c, kStateExecuting);
    }
    bar->resize(700, 400);
    bar->show();
    bar->OnCycleUpdate();
    CThreadHistoryWnd& graph = *bar->Graph();
    ASSERT_GT(graph.HorizontalRange().position, 0);
    // Moves both the view and the cursor off the places the refresh should give them, so that
    // neither can be right by chance.
    bar->HorizontalBar()->setValue(200);
    graph.SetCursor(700);

    bar->RefreshHistory();
    EXPECT_EQ(graph.HorizontalRange().position, 0);
    EXPECT_EQ(graph.Axis().position, 0);
    EXPECT_EQ(graph.Axis().first_cycle, 500);
    EXPECT_EQ(bar->HorizontalBar()->value(), 0);
    EXPECT_EQ(bar->QueueGraph()->HorizontalPosition(), 0);
    EXPECT_GT(graph.HorizontalRange().largest, 0);
    EXPECT_EQ(graph.Cursor(), 0);

    // Grabbing paints the widget, and it is this paint that moves the cursor from 0 to the newest
    // cycle and tells the bar.
    graph.grab();
    EXPECT_EQ(graph.Cursor(), 1499);
    EXPECT_EQ(bar->CursorText(), "1499");
    EXPECT_EQ(graph.HorizontalRange().position, 0);  // the paint does not scroll
    // A cycle update follows the newest cycle again.
    bar->OnCycleUpdate();
    EXPECT_GT(graph.HorizontalRange().position, 0);
}

TEST_F(Window, ScrollBarsFollowTheGraphsRangesAndMoveThePanesTogether)
{
    bar->resize(700, 400);
    bar->show();
    bar->OnCycleUpdate();
    QScrollBar* h = bar->HorizontalBar();
    EXPECT_EQ(h->maximum(), bar->Graph()->HorizontalRange().largest);
    // The fixture recorded 30 cycles, which need only 150 pixels, so the range covers the whole
    // history length and not just the cycles filled so far.
    EXPECT_GT(h->maximum(), 0);  // 1000 cycles of 5 pixels do not fit
    h->setValue(300);
    EXPECT_EQ(bar->Graph()->HorizontalRange().position, 300);
    EXPECT_EQ(bar->Graph()->Axis().position, 300);
    // A wider cycle changes both the range and the position in pixels, and the bar has to take
    // over the two together.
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
    // The window has not been shown or painted at this point, so QueueAt has to find the row from
    // the queues themselves.
    CQueueHistory* order = bar->QueueGraph()->QueueAt(4 + 1);  // the first row: SDRAM Order
    ASSERT_NE(order, nullptr);
    EXPECT_EQ(order->display_name, "SDRAM Order");
    auto menu = bar->QueueMenu(order);
    EXPECT_EQ(Texts(menu),
              (std::vector<std::string>{"&Hide SDRAM Order", "&Display Queue", "", "&Show Queue Status"}));
    EXPECT_EQ(menu[1].children.front().text, "(empty)");
    bar->RunQueueCommand(order, 32876);
    EXPECT_FALSE(order->displayed);
    // Without a queue under the pointer there is no Hide item, so the submenu of hidden queues
    // moves from index 1 to index 0.
    menu = bar->QueueMenu(nullptr);
    ASSERT_EQ(menu[0].children.size(), 1u);
    EXPECT_EQ(menu[0].children[0].command, 32945);
    bar->RunQueueCommand(nullptr, 32945);
    EXPECT_TRUE(order->displayed);
    int shown = 0;
    bar->show_queue_status = [&] { ++shown; };
    // The status command concerns no single queue and so has to work with null.
    bar->RunQueueCommand(nullptr, 32714);
    EXPECT_EQ(shown, 1);
}

TEST_F(Window, TheQueueGraphSharesTheCursorAndItsNamesAreBandedBesideSdramAndFbiRows)
{
    Roomy states;
    ShowQueues(*this, states);
    CQueueHistoryWnd& queue_graph = *bar->QueueGraph();
    ASSERT_EQ(queue_graph.CursorLine(), 39);
    int settled = 0;
    bar->show_history_instruction = [&](const std::string&, int, int, int) { ++settled; };

    // The cursor's dotted line crosses the queue graph.
    auto line_at = [&](int x) {
        // The line is dotted, so one pixel may fall in a gap; any black pixel in the top 12 rows
        // of the column counts.
        const QImage image = queue_graph.grab().toImage();
        for (int y = 0; y < 12; ++y)
            if (image.pixelColor(x, y) == QColor(Qt::black))
                return true;
        return false;
    };
    const int x39 = bar->Graph()->Axis().X(39) - 0;
    EXPECT_TRUE(line_at(x39));

    // A drag here moves the shared cursor; letting go marks the words.
    QTest::mousePress(&queue_graph, Qt::LeftButton, {}, QPoint(x39, 30));
    QTest::mouseMove(&queue_graph, QPoint(x39 - 15, 30));
    // The drag of 15 pixels is three cycles, 39 to 36. Cursor and text follow during the move, but
    // the instruction is marked only on release.
    EXPECT_EQ(bar->CursorText(), "36");
    EXPECT_EQ(bar->Graph()->Cursor(), 36);
    EXPECT_EQ(settled, 0);
    QTest::mouseRelease(&queue_graph, Qt::LeftButton, {}, QPoint(x39 - 15, 30));
    EXPECT_EQ(settled, 1);
    // A double click puts it on the cycle under the pointer.
    QTest::mouseDClick(&queue_graph, Qt::LeftButton, {}, QPoint(bar->Graph()->Axis().X(20), 30));
    EXPECT_EQ(bar->Graph()->Cursor(), 20);
    EXPECT_EQ(queue_graph.CursorLine(), 20);
    // Not while the simulator runs.
    bar->SetSimulatorRunning(true);
    // The double click points at cycle 30, yet the cursor stays on 20 while the simulator runs.
    QTest::mouseDClick(&queue_graph, Qt::LeftButton, {}, QPoint(bar->Graph()->Axis().X(30), 30));
    EXPECT_EQ(bar->Graph()->Cursor(), 20);
    bar->SetSimulatorRunning(false);

    // The names: SDRAM and FBI rows on a band, SRAM rows without.
    const QImage names = bar->QueueNames()->grab().toImage();
    const QColor plain = bar->QueueNames()->palette().window().color();
    int sdram = 0, sram = 0, fbi = 0;
    for (const queue_geometry::Row& row :
         queue_geometry::Rows(chip_queues, queue_graph.margin, queue_graph.gap, queue_graph.scale, 0)) {
        // Rows below the bottom of the image have no pixel to read, so the loop ends there.
        if (row.top + 1 >= names.height())
            break;
        // Samples just inside the row's top, two pixels from the right edge. An SRAM row must show
        // the plain window colour there and every other row something else.
        const QColor at = names.pixelColor(names.width() - 2, row.top + 1);
        const auto in = [&](const std::vector<CQueueHistory*>& group) {
            return std::find(group.begin(), group.end(), row.queue) != group.end();
        };
        if (in(chip_queues.sram)) {
            EXPECT_EQ(at, plain) << row.queue->display_name;
            ++sram;
        } else {
            EXPECT_NE(at, plain) << row.queue->display_name;
            ++(in(chip_queues.sdram) ? sdram : fbi);
        }
    }
    // The counts guard against an empty check: rows of both groups must have come before the loop
    // ended.
    EXPECT_GT(sdram, 0);
    EXPECT_GT(sram, 0);
}

// The queue rows scroll on their own bar: its range is the rows' total
// height beyond the pane, the rows, their hits and the names move with it,
// and hiding a queue shortens it.
TEST_F(Window, TheQueueRowsScrollOnTheirOwnBarAndTheNamesFollow)
{
    Roomy states;
    ShowQueues(*this, states);
    CQueueHistoryWnd& queue_graph = *bar->QueueGraph();
    QScrollBar* v = bar->QueueVerticalBar();
    const int total =
        queue_geometry::TotalHeight(chip_queues, queue_graph.margin, queue_graph.gap, queue_graph.scale);
    ASSERT_GT(total, queue_graph.height());
    EXPECT_TRUE(v->isVisible());
    EXPECT_EQ(v->maximum(), queue_graph.VerticalRange().largest);
    // The range goes one pixel past the exact difference: rows of 300 pixels in a pane of 100
    // would give 201.
    EXPECT_EQ(v->maximum(), total - queue_graph.height() + 1);
    EXPECT_EQ(v->pageStep(), queue_graph.height());
    EXPECT_EQ(v->singleStep(), 5);

    v->setValue(30);
    EXPECT_EQ(queue_graph.VerticalRange().position, 30);
    // The scroll position is passed in, so each top is already in pane coordinates and rows
    // scrolled off above have negative ones.
    const std::vector<queue_geometry::Row> rows =
        queue_geometry::Rows(chip_queues, queue_graph.margin, queue_graph.gap, queue_graph.scale, 30);
    const queue_geometry::Row* seen = nullptr;
    // Takes the first row that begins inside the pane, so the point one pixel below its top is
    // sure to belong to it and not to a row cut off above.
    for (const queue_geometry::Row& row : rows)
        if (row.top > 0 && !seen)
            seen = &row;
    ASSERT_NE(seen, nullptr);
    EXPECT_EQ(queue_graph.QueueAt(seen->top + 1), seen->queue);
    // The names pane draws the same row's band where the graph has it.
    const QImage names = bar->QueueNames()->grab().toImage();
    const QColor plain = bar->QueueNames()->palette().window().color();
    const bool sram =
        std::find(chip_queues.sram.begin(), chip_queues.sram.end(), seen->queue) != chip_queues.sram.end();
    if (sram)
        EXPECT_EQ(names.pixelColor(names.width() - 2, seen->top + 1), plain) << seen->queue->display_name;
    else
        EXPECT_NE(names.pixelColor(names.width() - 2, seen->top + 1), plain) << seen->queue->display_name;

    // Hiding a queue shortens the range.
    const int largest = queue_graph.VerticalRange().largest;
    // Hides the first row by its queue, so it doesn't matter whether the row is in view. The total
    // height falls, and the bar's maximum has to follow at once.
    bar->RunQueueCommand(rows.front().queue, 32876);
    EXPECT_LT(queue_graph.VerticalRange().largest, largest);
    EXPECT_EQ(v->maximum(), queue_graph.VerticalRange().largest);
}

}  // namespace

VIEWS_QT_TEST_MAIN()
