// The debugging windows in the program on the example project (two
// engines), debugged on the local simulator: a breakpoint set in a code
// window's margin stops the run at its line; the code window is stepped
// line by line with a watch beside it, whose register and SRAM values show
// after each stop and turn red when they change; a break on change of a
// watched register stops the run; an engine whose microcode the session
// cleared takes its windows' PCs along; debugging twice comes back to the
// same layouts, the frame's maximised state kept; and the View menu
// toggles the docking windows while it may.
#include "frame_fixture.h"

#include "gui/board/devsim/windows/status_windows.h"
#include "gui/debug/chip.h"
#include "gui/debug/console/windows/command_line_bar.h"
#include "gui/debug/console/windows/run_control_bar.h"
#include "gui/debug/elements/debug_data.h"
#include "gui/debug/session/debug_mgr.h"
#include "gui/debug/windows/data_watch.h"
#include "gui/debug/windows/thread_wnd.h"
#include "gui/shell/editor/windows/edit.h"
#include "gui/shell/editor/windows/view.h"
#include "gui/shell/frame/child_frame.h"
#include "gui/shell/frame/console_windows.h"
#include "gui/shell/frame/debug_windows.h"
#include "gui/shell/frame/workspace_wnd.h"

#include <QDockWidget>
#include <QElapsedTimer>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QTextBlock>

namespace {

class DebugWindows : public FrameFixture {
protected:
    CChip* chip = nullptr;

    void StartDebugging()
    {
        Start({dir + "twoengines.fdp"});
        Pump();
        ASSERT_NE(app->Projects().GetCurrentProject(), nullptr);
        chip = app->Projects().GetCurrentProject()->Chips()[0].get();
        prompt.answers = {Answer::Yes};  // build first
        ASSERT_TRUE(app->DebugMgr().StartDebugging()) << testing::PrintToString(errors.reports);
        Settle();
    }
    CDebugMgr& Debug() { return app->DebugMgr(); }
    CSimDebugger& Sim() { return *Debug().GetActiveSimDebugger(); }
    CDebugWindows& Windows() { return *app->GetDebugWindows(); }
    CDataWatchTree& Watches() { return *Windows().DataWatchBar()->Tree(); }

    // The session's command ends and the frame has taken what it posted.
    void Settle()
    {
        ASSERT_TRUE(Sim().Manager().WaitUntilIdle(60000));
        for (int i = 0; i < 20; ++i)
            QCoreApplication::processEvents();
    }
    template <typename F>
    static bool WaitFor(F done)
    {
        QElapsedTimer t;
        t.start();
        while (!done() && t.elapsed() < 30000)
            QCoreApplication::processEvents();
        return done();
    }
    CThreadWndView* OpenCodeWindow(CThread& thread)
    {
        EXPECT_TRUE(Windows().CodeWindows().ShowThreadWindow(thread));
        CThreadWndDoc* doc = Windows().CodeWindows().FindWindow(thread);
        Pump();
        return doc ? doc->GetActiveView() : nullptr;
    }
    static int LineWith(CThreadWndView* view, const QString& text)
    {
        for (QTextBlock b = view->document()->begin(); b.isValid(); b = b.next())
            if (b.text().contains(text))
                return b.blockNumber();
        return -1;
    }
    // Set Data Watch from the code window's context menu, on a word of a
    // line.
    static void WatchFromMenu(CThreadWndView* view, int line, const QString& word)
    {
        QTextBlock b = view->document()->findBlockByNumber(line);
        QTextCursor c(b);
        c.movePosition(QTextCursor::Right, QTextCursor::MoveAnchor, static_cast<int>(b.text().indexOf(word)));
        // Just right of the word's first character's left edge: on it.
        std::unique_ptr<QMenu> menu(view->MakeContextMenu(view->cursorRect(c).center() + QPoint(2, 0)));
        for (QAction* a : menu->actions())
            if (a->text() == "&Set Data Watch for: " + word)
                return a->trigger();
        ADD_FAILURE() << "no Set Data Watch for " << word.toStdString() << " on line " << line << ": "
                      << b.text().toStdString();
    }
    QTreeWidgetItem* WatchItem(const QString& name)
    {
        for (int i = 0; i < Watches().topLevelItemCount(); ++i)
            if (Watches().topLevelItem(i)->text(0) == name)
                return Watches().topLevelItem(i);
        return nullptr;
    }
    static bool Red(QTreeWidgetItem* item) { return item->foreground(1).color() == QColor(255, 0, 0); }
};

TEST_F(DebugWindows, ABreakpointSetInTheMarginStopsTheRunAtItsLine)
{
    StartDebugging();
    CThread& thread = chip->GetThread(0, 0);
    CThreadWndView* view = OpenCodeWindow(thread);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(
        Frame().GetMdiArea()->activeSubWindow()->windowTitle().toStdString().rfind("Thread0 (0) [chip0]", 0),
        0u);
    const int line = LineWith(view, "ctx_arb[kill]");
    ASSERT_GE(line, 0);
    view->ScrollLineIntoView(line, false, true);
    Pump();
    const int top = view->LineTop(line);
    ASSERT_GE(top, 0);
    QTest::mouseClick(view->Margin(), Qt::LeftButton, Qt::NoModifier, QPoint(6, top + 5));
    CLocationBreakpoint* bp = nullptr;
    ASSERT_TRUE(Debug().Breakpoints().Find(thread.GetEngine(), line, bp));
    EXPECT_TRUE(bp->enabled);
    Pump();
    EXPECT_EQ(view->Margin()->grab().toImage().pixelColor(QPoint(3, view->LineTop(line) + 8)),
              QColor(255, 0, 0));

    CMicrostoreDebugData* data = nullptr;
    ASSERT_TRUE(thread.GetDebugData(data));
    const CSourceLabel* done = nullptr;
    ASSERT_TRUE(data->FindLabel("done#", done));
    prompt.asked.clear();
    ASSERT_TRUE(Frame().OnCmdMsg(cmd::kGo));
    Settle();
    ASSERT_TRUE(WaitFor([&] { return Debug().LastStopThread() != nullptr; }));
    EXPECT_EQ(Debug().LastStopAddress(), static_cast<int64_t>(done->address));
    ASSERT_FALSE(prompt.asked.empty());
    EXPECT_EQ(prompt.asked.back().rfind("Breakpoint hit at line " + std::to_string(line + 1), 0), 0u)
        << prompt.asked.back();
    // The window shows the stop: the caret on the line, the PC in the title.
    EXPECT_EQ(view->textCursor().blockNumber(), line);
    EXPECT_NE(view->Document()->GetTitle().find(" - PC: "), std::string::npos)
        << view->Document()->GetTitle();
    // Go To Source opens the line the listing line came from.
    ASSERT_TRUE(view->OnCommand(threadcmd::kGoToSource));
    Pump();
    CFdskView* source = Frame().GetActiveSourceView();
    ASSERT_NE(source, nullptr);
    EXPECT_EQ(source->textCursor().block().text(), "    ctx_arb[kill]");
    EXPECT_EQ(Frame().GetActiveChild()->Document().GetPath(), dir + "engine0.uc");
    Frame().OnCmdMsg(cmd::kStopDebugging);
}

TEST_F(DebugWindows, TheCodeWindowStepsLineByLineWithItsWatchesBeside)
{
    StartDebugging();
    CThread& thread = chip->GetThread(0, 0);
    CThreadWndView* view = OpenCodeWindow(thread);
    ASSERT_NE(view, nullptr);
    // View > Data Watch shows it (a saved layout may have shown it already).
    if (Windows().DataWatchBar()->isVisible())
        Frame().OnCmdMsg(cmd::kViewDataWatch);
    Frame().OnCmdMsg(cmd::kViewDataWatch);
    EXPECT_TRUE(Windows().DataWatchBar()->isVisible());
    // A register from the code window, an SRAM range typed in.
    WatchFromMenu(view, LineWith(view, "alu[sum, sum, +, k]"), "sum");
    Watches().EndLabelEdit(Watches().EntryItem(), 0, "sram[0:+3]<7:0>");
    QTreeWidgetItem* sum = WatchItem("sum");
    QTreeWidgetItem* sram = WatchItem("sram[0:+3]<7:0>");
    ASSERT_NE(sum, nullptr);
    ASSERT_NE(sram, nullptr);
    ASSERT_EQ(sram->childCount(), 4);
    EXPECT_EQ(sram->child(0)->text(1).toStdString().rfind("0x", 0), 0u)
        << sram->child(0)->text(1).toStdString();
    ASSERT_EQ(Debug().Options().Workspace().data_watches.size(), 2u);

    // Step by step the PC markers move down the loop and the sum turns
    // red when it changes.
    std::vector<int> lines;
    bool turned_red = false;
    QString before = sum->text(1);
    for (int step = 0; step < 60 && !turned_red; ++step) {
        Frame().OnCmdMsg(cmd::kStep);
        Settle();
        lines.push_back(view->Document()->GetCurrentPcLine());
        if (sum->text(1) != before) {
            EXPECT_TRUE(Red(sum)) << step;
            turned_red = true;
        } else {
            EXPECT_FALSE(Red(sum)) << step;
        }
    }
    EXPECT_TRUE(turned_red) << sum->text(1).toStdString();
    EXPECT_GT(std::set<int>(lines.begin(), lines.end()).size(), 2u);
    EXPECT_TRUE(view->Document()->Edit().HasMarker(view->Document()->GetCurrentPcLine(), codewnd::kPcMarker));
    uint32_t words[2] = {};
    ASSERT_TRUE(Sim().Manager().ReadStateByName("chip0.f0.reg.sum_0", words));
    EXPECT_EQ(sum->text(1).trimmed(), QString("0x%1").arg(words[0], 8, 16, QChar('0')));
    // The pointer on "sum" in the listing: its value in a tip.
    QTextBlock b = view->document()->findBlockByNumber(LineWith(view, "alu[sum, sum, +, k]"));
    QTextCursor on_sum(b);
    on_sum.movePosition(QTextCursor::Right, QTextCursor::MoveAnchor,
                        static_cast<int>(b.text().indexOf("sum")));
    const QPoint at = view->viewport()->mapToGlobal(view->cursorRect(on_sum).center() + QPoint(2, 0));
    std::string tip;
    ASSERT_TRUE(view->GetTipText(at.x(), at.y(), tip));
    EXPECT_NE(QString::fromStdString(tip).indexOf(QString("%1").arg(words[0], 8, 16, QChar('0'))), -1) << tip;

    // An SRAM word the console writes shows red at the next stop.
    ASSERT_TRUE(Debug().ExecuteCommand("dep chip0.sram[2] = 0x5a", 60000, false));
    Settle();
    ASSERT_TRUE(WaitFor([&] { return Red(sram->child(2)); })) << sram->child(2)->text(1).toStdString();
    EXPECT_EQ(sram->child(2)->text(1).trimmed(), "0x5a");
    EXPECT_FALSE(Red(sram->child(1)));
    // One step later nothing changed there: the red goes.
    Frame().OnCmdMsg(cmd::kStep);
    Settle();
    EXPECT_FALSE(Red(sram->child(2)));
    Frame().OnCmdMsg(cmd::kStopDebugging);
    EXPECT_EQ(Watches().topLevelItemCount(), 1);  // only the entry item
    EXPECT_EQ(Debug().Options().Workspace().data_watches.size(), 2u);
}

TEST_F(DebugWindows, ABreakOnChangeOfAWatchedRegisterStopsTheRun)
{
    StartDebugging();
    CThreadWndView* view = OpenCodeWindow(chip->GetThread(0, 0));
    ASSERT_NE(view, nullptr);
    WatchFromMenu(view, LineWith(view, "alu[sum, sum, +, k]"), "k");
    QTreeWidgetItem* k = WatchItem("k");
    ASSERT_NE(k, nullptr);
    Watches().setCurrentItem(k);
    CCmdUI ui;
    ui.id = kCmdSetBreakOnChange;
    Windows().DataWatchBar()->show();
    ASSERT_TRUE(Debug().OnUpdate(ui));
    ASSERT_TRUE(ui.enabled);
    Debug().OnCommand(kCmdSetBreakOnChange);
    EXPECT_EQ(Watches().Image(k), 1);
    prompt.asked.clear();
    Frame().OnCmdMsg(cmd::kGo);
    Settle();
    ASSERT_TRUE(WaitFor([&] { return !prompt.asked.empty(); }));
    EXPECT_EQ(prompt.asked[0].rfind("MicroEngine instruction execution halted.\n\n'k' has changed value:", 0),
              0u)
        << prompt.asked[0];
    // Stopped long before the end: no breakpoint, and k still counting.
    EXPECT_EQ(Debug().LastStopThread(), nullptr);
    uint32_t words[2] = {};
    ASSERT_TRUE(Sim().Manager().ReadStateByName("chip0.f0.reg.k_0", words));
    EXPECT_EQ(words[0], 10u);
    Frame().OnCmdMsg(cmd::kStopDebugging);
}

// Message 1134 (the session cleared an engine's microcode): the open code
// windows of that engine's threads lose their PC markers and the PC in
// their titles; the other engine's window keeps its own.
TEST_F(DebugWindows, AClearedEnginesCodeWindowsLoseTheirPcs)
{
    StartDebugging();
    CThreadWndView* cleared = OpenCodeWindow(chip->GetThread(0, 0));
    CThreadWndView* other = OpenCodeWindow(chip->GetThread(1, 0));
    ASSERT_NE(cleared, nullptr);
    ASSERT_NE(other, nullptr);
    Frame().OnCmdMsg(cmd::kStep);
    Settle();
    auto shows_pc = [](CThreadWndView* view) {
        CThreadWndDoc* doc = view->Document();
        return doc->GetCurrentPcLine() != codewnd::kNoLine &&
               doc->Edit().HasMarker(doc->GetCurrentPcLine(), codewnd::kPcMarker) &&
               doc->GetTitle().find(" - PC: ") != std::string::npos;
    };
    ASSERT_TRUE(shows_pc(cleared)) << cleared->Document()->GetTitle();
    ASSERT_TRUE(shows_pc(other)) << other->Document()->GetTitle();
    const std::string other_title = other->Document()->GetTitle();

    CPostedMessage m;
    m.number = kMsgBreakpointEvent;
    m.object = &chip->GetEngine(0);
    Frame().Post(m);
    Pump();
    CThreadWndDoc* doc = cleared->Document();
    EXPECT_EQ(doc->GetCurrentPcLine(), codewnd::kNoLine);
    EXPECT_EQ(doc->GetTitle(), doc->GetBaseTitle());
    for (int line = 0; line < doc->Edit().blockCount(); ++line)
        EXPECT_FALSE(doc->Edit().HasMarker(line, codewnd::kPcMarker)) << line;
    EXPECT_TRUE(shows_pc(other));
    EXPECT_EQ(other->Document()->GetTitle(), other_title);
    Frame().OnCmdMsg(cmd::kStopDebugging);
}

TEST_F(DebugWindows, DebuggingTwiceReturnsTheSameLayouts)
{
    StartDebugging();
    Frame().showMaximized();
    Pump();
    const QByteArray build_first = Frame().saveState();
    // Arranged for debugging: the Data Watch window and a code window.
    Windows().DataWatchBar()->show();
    ASSERT_NE(OpenCodeWindow(chip->GetThread(1, 2)), nullptr);
    Frame().OnCmdMsg(cmd::kStopDebugging);
    Pump();
    EXPECT_FALSE(Windows().DataWatchBar()->isVisible());
    EXPECT_TRUE(Windows().GetThreadWindowDocs().empty());
    EXPECT_TRUE(std::filesystem::exists(dir + "twoengines.fdt"));
    const QByteArray build_again = Frame().saveState();

    for (int round = 0; round < 2; ++round) {
        prompt.answers = {Answer::Yes};
        ASSERT_TRUE(Debug().StartDebugging());
        Settle();
        EXPECT_TRUE(Frame().isMaximized()) << round;
        EXPECT_TRUE(Windows().DataWatchBar()->isVisible()) << round;
        std::vector<CThreadWndDoc*> docs = Windows().GetThreadWindowDocs();
        ASSERT_EQ(docs.size(), 1u) << round;
        EXPECT_EQ(&docs[0]->Thread(), &chip->GetThread(1, 2));
        Frame().OnCmdMsg(cmd::kStopDebugging);
        Pump();
        EXPECT_FALSE(Windows().DataWatchBar()->isVisible()) << round;
        EXPECT_EQ(Frame().saveState(), build_again) << round;
        EXPECT_TRUE(Frame().isMaximized()) << round;
    }
    EXPECT_EQ(build_first.size(), build_again.size());
}

// The View menu's toggles of the docking windows: the Output and Project
// Workspace windows' always, the others' only while a simulation session
// runs (the ZE Rav Device Status window's with the device simulation on).
// At the first start only the first two windows show; each toggle shows
// its window with a check mark and hides it again.
TEST_F(DebugWindows, TheViewCommandsToggleTheirWindows)
{
    Start({dir + "twoengines.fdp"});
    Pump();
    CProject* project = app->Projects().GetCurrentProject();
    ASSERT_NE(project, nullptr);
    struct Toggle {
        int id;
        QDockWidget* window;
        bool always;
    } toggles[] = {
        {cmd::kViewOutput, Frame().GetOutputBar(), true},
        {cmd::kViewWorkspace, Frame().GetWorkspace(), true},
        {cmd::kViewCommandLine, Windows().Console().CommandLineBar(), false},
        {cmd::kViewRunControl, Windows().Console().RunControlBar(), false},
        {cmd::kViewDataWatch, Windows().DataWatchBar(), false},
        {cmd::kViewDeviceStatus, Frame().GetDeviceStatusBar(), false},
    };
    Frame().UpdateCommands();
    for (const Toggle& t : toggles) {
        EXPECT_EQ(Action(t.id)->isEnabled(), t.always) << t.id;
        EXPECT_EQ(t.window->isVisible(), t.always) << t.id;
        if (t.always)
            continue;
        Action(t.id)->trigger();  // disabled: nothing shows
        EXPECT_FALSE(t.window->isVisible()) << t.id;
    }

    project->QzBusMgr().device_sim_enabled = true;
    prompt.answers = {Answer::Yes};  // build first
    ASSERT_TRUE(Debug().StartDebugging()) << testing::PrintToString(errors.reports);
    Settle();
    Frame().UpdateCommands();
    for (const Toggle& t : toggles) {
        ASSERT_TRUE(Action(t.id)->isEnabled()) << t.id;
        const bool before = t.window->isVisible();
        for (bool shown : {!before, before}) {
            Action(t.id)->trigger();
            Frame().UpdateCommands();
            EXPECT_EQ(t.window->isVisible(), shown) << t.id;
            EXPECT_EQ(Action(t.id)->isChecked(), shown) << t.id;
        }
    }
    Frame().OnCmdMsg(cmd::kStopDebugging);
    Frame().UpdateCommands();
    for (const Toggle& t : toggles)
        EXPECT_EQ(Action(t.id)->isEnabled(), t.always) << t.id;
}

}  // namespace
