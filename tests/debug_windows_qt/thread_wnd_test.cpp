// The thread code window's margin at its pixels: the PC arrows of one
// stage, of several stages on one line and on several lines, of a stage
// off-screen and of a swapped-out thread, with the title; the breakpoint
// symbols each context's window shows, enabled, disabled and for chosen
// contexts; the history and queue markers (line 0 included); the address
// column; and the context menu's items, their greying and their commands.
#include "windows_support.h"

#include <QMenu>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>

namespace {

const QColor kBackground(240, 240, 240), kNeutral(200, 200, 200), kBlack(0, 0, 0), kRed(255, 0, 0),
    kWhite(255, 255, 255);
const CExecStateColors kColours{
    .aborted = 0x0000FFFF, .executing = 0x00008000, .stalled = 0x000000FF, .idle = 0x00FF0000};
const QColor kAborted(255, 255, 0), kExecuting(0, 128, 0), kStalled(255, 0, 0);

class ThreadWindow : public ListingFixture {
protected:
    CThread& thread = chip.GetThread(0, 0);

    void SetUp() override
    {
        ListingFixture::SetUp();
        host.options.state_colors = kColours;
    }
    void SetPcs(CThread& t, std::initializer_list<std::pair<int, CStagePC>> occupied, int pc = -1)
    {
        std::array<CStagePC, CSimPCMgr::kStages> r;
        for (auto& s : r)
            s = {-1, 3};
        for (const auto& [stage, p] : occupied)
            r[static_cast<size_t>(stage)] = p;
        host.pcs[&t] = {r, pc};
    }
    static QImage Margin(CThreadWndView* view)
    {
        QCoreApplication::processEvents();
        return view->Margin()->grab().toImage();
    }
    // The pixel of arrow i's inside that no other arrow covers.
    static QPoint ArrowInside(int stage, int top) { return {1 + 4 * stage + 3, top + 7}; }
    static int Top(CThreadWndView* view, int line)
    {
        int top = view->LineTop(line);
        EXPECT_GE(top, 0) << "line " << line << " is not shown";
        return top;
    }
};

TEST_F(ThreadWindow, EveryStageMarkedShowsTheStagesInTheirStatesAndFramesTheCurrentOne)
{
    host.options.marked_stages = {true, true, true, true, true};
    CThreadWndView* view = OpenWindow(thread);
    ASSERT_NE(view, nullptr);
    ASSERT_GE(view->LineHeight(), 14);
    // Stage 1 at address 5 (line 10) stalled, stage 3 at 3 (line 6)
    // executing, stage 4 at 2 (line 4) aborted.
    SetPcs(thread, {{1, {5, 2}}, {3, {3, 0}}, {4, {2, 1}}});
    CThreadWndDoc& doc = *view->Document();
    ASSERT_TRUE(doc.RefreshContextPCs());
    doc.ScrollToPcLine();
    EXPECT_EQ(doc.GetTitle(), "Thread0 (0) [c] - PC: 3 (Active)");
    EXPECT_EQ(doc.GetCurrentPcLine(), 6);
    QImage m = Margin(view);
    int t = Top(view, 6);
    EXPECT_EQ(m.pixelColor(ArrowInside(3, t)), kExecuting);
    EXPECT_EQ(m.pixelColor(ArrowInside(4, t)), kNeutral);
    EXPECT_EQ(m.pixelColor(ArrowInside(1, t)), kNeutral);
    EXPECT_EQ(m.pixelColor(ArrowInside(0, t)), kBackground);
    EXPECT_EQ(m.pixelColor(ArrowInside(2, t)), kBackground);
    // Stage 3's outline, and the frame across the margin.
    EXPECT_EQ(m.pixelColor(QPoint(13, t + 1)), kBlack);
    EXPECT_EQ(m.pixelColor(QPoint(19, t + 7)), kBlack);
    EXPECT_EQ(m.pixelColor(QPoint(13, t + 13)), kBlack);
    EXPECT_EQ(m.pixelColor(QPoint(24, t + 1)), kBlack);
    EXPECT_EQ(m.pixelColor(QPoint(24, t + 13)), kBlack);
    EXPECT_EQ(m.pixelColor(QPoint(24, t + 7)), kBackground);
    t = Top(view, 10);
    EXPECT_EQ(m.pixelColor(ArrowInside(1, t)), kStalled);
    EXPECT_EQ(m.pixelColor(ArrowInside(3, t)), kNeutral);
    EXPECT_EQ(m.pixelColor(QPoint(24, t + 1)), kBackground);
    t = Top(view, 4);
    EXPECT_EQ(m.pixelColor(ArrowInside(4, t)), kAborted);
    // Lines without a PC show nothing.
    t = Top(view, 8);
    for (int stage = 0; stage < 5; ++stage)
        EXPECT_EQ(m.pixelColor(ArrowInside(stage, t)), kBackground);
}

TEST_F(ThreadWindow, SeveralStagesOnOneLine)
{
    host.options.marked_stages = {true, true, true, true, true};
    CThreadWndView* view = OpenWindow(thread);
    SetPcs(thread, {{0, {4, 0}}, {2, {4, 0}}, {3, {4, 2}}, {4, {1, 0}}});
    ASSERT_TRUE(view->Document()->RefreshContextPCs());
    QImage m = Margin(view);
    const int t = Top(view, 8);
    EXPECT_EQ(m.pixelColor(ArrowInside(0, t)), kExecuting);
    EXPECT_EQ(m.pixelColor(ArrowInside(2, t)), kExecuting);
    EXPECT_EQ(m.pixelColor(ArrowInside(3, t)), kStalled);
    EXPECT_EQ(m.pixelColor(ArrowInside(4, t)), kNeutral);  // on line 2
    EXPECT_EQ(m.pixelColor(ArrowInside(1, t)), kBackground);
    EXPECT_EQ(m.pixelColor(QPoint(24, t + 1)), kBlack);
}

TEST_F(ThreadWindow, WithTheDefaultOptionsTheNextStageStandsInForAnEmptyCurrentOne)
{
    CThreadWndView* view = OpenWindow(thread);
    // Stage 3 empty, stage 1 at 7 (line 14), stage 4 at 4 (line 8).
    SetPcs(thread, {{1, {7, 0}}, {4, {4, 0}}});
    CThreadWndDoc& doc = *view->Document();
    ASSERT_TRUE(doc.RefreshContextPCs());
    doc.ScrollToPcLine();
    EXPECT_EQ(doc.GetCurrentPcLine(), 14);
    EXPECT_EQ(doc.GetTitle(), "Thread0 (0) [c] - PC: 7 (Active)");
    QImage m = Margin(view);
    int t = Top(view, 8);
    EXPECT_EQ(m.pixelColor(ArrowInside(4, t)), kExecuting);
    EXPECT_EQ(m.pixelColor(ArrowInside(1, t)), kNeutral);
    EXPECT_EQ(m.pixelColor(QPoint(24, t + 1)), kBackground);
    // The stage-1 line carries the PC marker but shows no arrow.
    t = Top(view, 14);
    EXPECT_TRUE(doc.Edit().HasMarker(14, codewnd::kPcMarker));
    for (int stage = 0; stage < 5; ++stage)
        EXPECT_EQ(m.pixelColor(ArrowInside(stage, t)), kBackground);
}

TEST_F(ThreadWindow, AStageOffTheScreenIsScrolledToAndTheOthersWaitForIt)
{
    CThreadWndView* view = OpenWindow(thread);
    // Stage 1 at 1 (line 2), stage 3 at 19 (line 38, below the window).
    SetPcs(thread, {{1, {1, 0}}, {3, {19, 2}}});
    CThreadWndDoc& doc = *view->Document();
    ASSERT_TRUE(doc.RefreshContextPCs());
    QCoreApplication::processEvents();
    EXPECT_EQ(view->LineTop(38), -1);
    QImage before = Margin(view);
    int t = Top(view, 2);
    EXPECT_EQ(before.pixelColor(ArrowInside(1, t)), kBackground);  // the marked stage is elsewhere
    doc.ScrollToPcLine();
    QImage after = Margin(view);
    t = Top(view, 38);
    EXPECT_EQ(after.pixelColor(ArrowInside(3, t)), kStalled);
    EXPECT_EQ(after.pixelColor(ArrowInside(1, t)), kNeutral);
    EXPECT_EQ(after.pixelColor(QPoint(24, t + 13)), kBlack);
    // The caret did not move.
    EXPECT_EQ(view->textCursor().blockNumber(), 0);
}

TEST_F(ThreadWindow, ASwappedOutThreadShowsFiveNeutralArrowsAndLine0IsALine)
{
    CThreadWndView* view = OpenWindow(thread);
    SetPcs(thread, {}, 9);
    CThreadWndDoc& doc = *view->Document();
    ASSERT_TRUE(doc.RefreshContextPCs());
    doc.ScrollToPcLine();
    EXPECT_EQ(doc.GetTitle(), "Thread0 (0) [c] - PC: 9 (Swapped out)");
    QImage m = Margin(view);
    const int t = Top(view, 18);
    for (int stage = 0; stage < 5; ++stage)
        EXPECT_EQ(m.pixelColor(ArrowInside(stage, t)), kNeutral) << stage;

    // A PC on line 0 is scrolled to like any other.
    SetPcs(thread, {}, 0);
    ASSERT_TRUE(doc.RefreshContextPCs());
    EXPECT_EQ(doc.GetCurrentPcLine(), 0);
    EXPECT_FALSE(doc.Edit().HasMarker(18, codewnd::kPcMarker));
    view->verticalScrollBar()->setValue(view->verticalScrollBar()->maximum());
    QCoreApplication::processEvents();
    EXPECT_EQ(view->LineTop(0), -1);
    view->OnCommand(threadcmd::kScrollToCurrentPc);
    EXPECT_GE(view->LineTop(0), 0);
    EXPECT_EQ(Margin(view).pixelColor(ArrowInside(0, view->LineTop(0))), kNeutral);

    // Leaving the session takes the markers and the PC out of the title.
    windows->EngineLeftSession(chip.GetEngine(0));
    EXPECT_EQ(doc.GetTitle(), "Thread0 (0) [c]");
    EXPECT_FALSE(doc.Edit().HasMarker(0, codewnd::kPcMarker));
    // No PCs from the debugger: the window stays as it is.
    host.pcs.clear();
    EXPECT_FALSE(doc.RefreshContextPCs());
}

TEST_F(ThreadWindow, BreakpointSymbolsForEachContextEnabledAndDisabled)
{
    // Line 12 for contexts 0 and 2, line 16 for every context, line 20
    // disabled.
    auto add = [&](int line, bool all, int mask, bool enabled) {
        host.breakpoints.push_back(std::make_unique<CLocationBreakpoint>(&chip.GetEngine(0), line));
        CLocationBreakpoint& b = *host.breakpoints.back();
        b.all_contexts = all, b.context_mask = mask, b.enabled = enabled;
        return &b;
    };
    CLocationBreakpoint* chosen = add(12, false, 0x5, true);
    add(16, true, 0, true);
    add(20, true, 0, false);
    std::array<CThreadWndView*, 4> views{};
    for (int c = 0; c < 4; ++c)
        views[static_cast<size_t>(c)] = OpenWindow(chip.GetThread(0, c));
    auto probe = [&](int context, int line, QColor outer, QColor inner) {
        CThreadWndView* v = views[static_cast<size_t>(context)];
        QImage m = Margin(v);
        const int t = Top(v, line);
        EXPECT_EQ(m.pixelColor(QPoint(1, t + 8)), kRed) << context << " " << line;   // the outline
        EXPECT_EQ(m.pixelColor(QPoint(3, t + 8)), outer) << context << " " << line;  // the ring
        EXPECT_EQ(m.pixelColor(QPoint(8, t + 8)), inner) << context << " " << line;  // the centre
        EXPECT_EQ(m.pixelColor(QPoint(17, t + 8)), kBackground);
    };
    for (int c : {0, 2})
        probe(c, 12, kRed, kNeutral);
    for (int c : {1, 3})
        probe(c, 12, kNeutral, kRed);
    for (int c = 0; c < 4; ++c) {
        probe(c, 16, kRed, kRed);
        probe(c, 20, kWhite, kWhite);
    }
    // Disabled: the red parts turn white in all four windows.
    host.ToggleEnableBreakpoint(chip.GetEngine(0), 12);
    EXPECT_FALSE(chosen->enabled);
    for (int c : {0, 2})
        probe(c, 12, kWhite, kNeutral);
    for (int c : {1, 3})
        probe(c, 12, kNeutral, kWhite);
    // Removed, the symbols go.
    host.RemoveBreakpoint(*chosen);
    for (int c = 0; c < 4; ++c) {
        QImage m = Margin(views[static_cast<size_t>(c)]);
        EXPECT_EQ(m.pixelColor(QPoint(3, Top(views[static_cast<size_t>(c)], 12) + 8)), kBackground);
    }
}

TEST_F(ThreadWindow, ABreakpointIsSetAndClearedFromTheMargin)
{
    CThreadWndView* view = OpenWindow(thread);
    const int t = Top(view, 24);
    QTest::mouseClick(view->Margin(), Qt::LeftButton, Qt::NoModifier, QPoint(6, t + 5));
    EXPECT_EQ(host.calls, std::vector<std::string>{"toggle 24"});
    ASSERT_NE(host.FindBreakpoint(chip.GetEngine(0), 24), nullptr);
    EXPECT_EQ(Margin(view).pixelColor(QPoint(3, t + 8)), kRed);
    QTest::mouseClick(view->Margin(), Qt::LeftButton, Qt::NoModifier, QPoint(6, t + 5));
    EXPECT_EQ(host.FindBreakpoint(chip.GetEngine(0), 24), nullptr);
    EXPECT_EQ(Margin(view).pixelColor(QPoint(3, t + 8)), kBackground);
    // Not while the debugger allows none.
    host.can_set_breakpoint = false;
    QTest::mouseClick(view->Margin(), Qt::LeftButton, Qt::NoModifier, QPoint(6, t + 5));
    EXPECT_EQ(host.calls.size(), 2u);
}

TEST_F(ThreadWindow, HistoryAndQueueMarkersLine0Included)
{
    CThreadWndView* view = OpenWindow(thread);
    CThreadWndDoc& doc = *view->Document();
    EXPECT_EQ(doc.GetHistoryLine(), codewnd::kNoLine);
    doc.ShowHistoryInstruction(6);
    doc.ShowQueueInstruction(0);
    EXPECT_EQ(doc.GetHistoryLine(), 12);
    EXPECT_EQ(doc.GetQueueLine(), 0);
    QImage m = Margin(view);
    EXPECT_EQ(m.pixelColor(QPoint(12, Top(view, 12) + 9)), QColor(0, 255, 0));
    EXPECT_EQ(m.pixelColor(QPoint(20, Top(view, 12) + 9)), kBlack);
    EXPECT_EQ(m.pixelColor(QPoint(14, Top(view, 0) + 9)), QColor(255, 0, 255));
    // A move takes the marker along; the queue marker on line 0 is removed.
    doc.ShowHistoryInstruction(7);
    EXPECT_FALSE(doc.Edit().HasMarker(12, codewnd::kHistoryMarker));
    EXPECT_TRUE(doc.Edit().HasMarker(14, codewnd::kHistoryMarker));
    doc.ClearQueueInstruction();
    EXPECT_FALSE(doc.Edit().HasMarker(0, codewnd::kQueueMarker));
    EXPECT_EQ(Margin(view).pixelColor(QPoint(14, Top(view, 0) + 9)), kBackground);
    // An address past the map takes the last mapped line.
    doc.ShowHistoryInstruction(500);
    EXPECT_EQ(doc.GetHistoryLine(), 38);
}

TEST_F(ThreadWindow, TheAddressColumnIsAsWideAsTheHighestAddressAndShowsOnCodeLinesOnly)
{
    CThreadWndView* view = OpenWindow(thread);
    const int before = view->MarginWidth();
    EXPECT_EQ(before, CThreadWndView::kMarginWidth);
    view->OnCommand(threadcmd::kMicrowordAddresses);
    EXPECT_TRUE(host.addresses);
    const int digits = view->fontMetrics().horizontalAdvance("19");
    EXPECT_EQ(view->AddressColumnWidth(), digits + 4);
    EXPECT_EQ(view->MarginWidth(), before + digits + 4);
    QImage m = Margin(view);
    auto dark_pixels = [&](int line) {
        int n = 0;
        const int t = Top(view, line);
        for (int x = before; x < view->MarginWidth(); ++x)
            for (int y = t; y < t + view->LineHeight(); ++y)
                n += m.pixelColor(QPoint(x, y)).lightness() < 100;
        return n;
    };
    EXPECT_GT(dark_pixels(0), 0);
    EXPECT_GT(dark_pixels(2), 0);
    EXPECT_EQ(dark_pixels(1), 0);
    EXPECT_EQ(dark_pixels(3), 0);
    view->OnCommand(threadcmd::kMicrowordAddresses);
    EXPECT_EQ(view->MarginWidth(), before);
}

TEST_F(ThreadWindow, TheContextMenuOffersWhatTheDebuggerAllows)
{
    CThreadWndView* view = OpenWindow(thread);
    // The code window's items, down to the separator above the editor's
    // own (Copy, Select All).
    auto texts = [](QMenu* menu) {
        std::vector<std::string> out;
        for (QAction* a : menu->actions()) {
            if (a->text().startsWith("&Copy"))
                break;
            out.push_back(a->isSeparator() ? "-"
                                           : a->text().toStdString() + (a->isEnabled() ? "" : " (grey)"));
        }
        return out;
    };
    // On a comment line: no breakpoint, no element.
    QTextCursor c(view->document()->findBlockByNumber(5));
    QPoint comment = view->cursorRect(c).center();
    std::unique_ptr<QMenu> menu(view->MakeContextMenu(comment));
    EXPECT_EQ(texts(menu.get()),
              (std::vector<std::string>{"&Insert/Remove Breakpoint", "&Enable/Disable Breakpoint (grey)",
                                        "Breakpoint Properties... (grey)", "-", "&Go To Source", "-",
                                        "Run To Cursor", "Step This Thread", "-",
                                        "Scroll to Current PC &Marker", "Scroll to &History PC Marker (grey)",
                                        "-", "&Hexadecimal Data", "&Display Microword Addresses", "-"}));
    EXPECT_TRUE(menu->actions()[12]->isChecked());
    EXPECT_FALSE(menu->actions()[13]->isChecked());

    // On "count" of line 2, with a breakpoint there: the watch item, and a
    // debugger that cannot step one thread or run to the cursor.
    host.ToggleBreakpoint(chip.GetEngine(0), 2);
    host.can_set_step_thread = false;
    host.can_run_to_cursor = false;
    QTextCursor word(view->document()->findBlockByNumber(2));
    word.movePosition(QTextCursor::Right, QTextCursor::MoveAnchor, 10);
    menu.reset(view->MakeContextMenu(view->cursorRect(word).center() + QPoint(1, 0)));
    EXPECT_EQ(texts(menu.get()),
              (std::vector<std::string>{"&Insert/Remove Breakpoint", "&Enable/Disable Breakpoint",
                                        "Breakpoint Properties...", "-", "&Set Data Watch for: count", "-",
                                        "&Go To Source", "-", "Scroll to Current PC &Marker",
                                        "Scroll to &History PC Marker (grey)", "-", "&Hexadecimal Data",
                                        "&Display Microword Addresses", "-"}));
    menu->actions()[4]->trigger();
    EXPECT_EQ(host.calls.back(), "watch count Thread0");
    menu->actions()[1]->trigger();
    EXPECT_EQ(host.calls.back(), "enable 2");
}

TEST_F(ThreadWindow, StepRunToCursorAndTheListingIsNeverSaved)
{
    CThreadWndView* view = OpenWindow(thread);
    // The caret on comment line 5: the next code line's address, 3.
    view->setTextCursor(QTextCursor(view->document()->findBlockByNumber(5)));
    view->OnCommand(threadcmd::kRunToCursor);
    view->OnCommand(threadcmd::kStepThisThread);
    EXPECT_EQ(host.calls, (std::vector<std::string>{"run to 3 Thread0", "step Thread0"}));
    CCmdUI save;
    save.id = editcmd::kSave;
    EXPECT_TRUE(view->Document()->OnUpdate(save));
    EXPECT_FALSE(save.enabled);
    EXPECT_TRUE(view->isReadOnly());
    EXPECT_FALSE(view->Document()->IsModified());

    // Without the engine's address map the run cannot be placed.
    CThreadWndView* other = OpenWindow(chip.GetThread(0, 1));
    ElementServices().engine_debug_data = nullptr;
    other->OnCommand(threadcmd::kRunToCursor);
    EXPECT_EQ(prompt.asked, std::vector<std::string>{"Could not complete operation due to internal error."});
    EXPECT_EQ(host.calls.size(), 2u);
}

TEST_F(ThreadWindow, OneWindowPerThreadAndNoneWithoutDebugInformation)
{
    CThreadWndView* view = OpenWindow(thread);
    CThreadWndDoc* doc = nullptr;
    bool already = false;
    ASSERT_TRUE(windows->OpenCodeWindow(thread, doc, already));
    EXPECT_TRUE(already);
    EXPECT_EQ(doc, view->Document());
    EXPECT_EQ(frame.activated, std::vector<CThreadWndDoc*>{doc});
    EXPECT_FALSE(windows->OpenCodeWindow(chip.GetThread(3, 0), doc, already));
    EXPECT_EQ(prompt.asked, std::vector<std::string>{"No debug information exists for the thread."});
    // A closed window lets go of its thread.
    frame.docs.clear();
    frame.windows.clear();
    EXPECT_EQ(windows->FindWindow(thread), nullptr);
}

}  // namespace

VIEWS_QT_TEST_MAIN()
