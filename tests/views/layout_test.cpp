/*
 * Checks where the history graph puts things and what a point on it means. LayoutRows gives each
 * displayed thread a line, label room above it and lane room below it, and assigns lanes to
 * references. The geometry functions then work from those stored rows, so a test lays out the chip
 * before it hit-tests. Horizontally, an Axis of cycle width, first cycle and scroll position
 * converts between cycles and pixels. Changes to the chip make the stored layout stale, and the
 * next layout call recomputes it.
 */
#include "gui/views/history_geometry.h"
#include "gui/views/thread_history.h"
#include "history_fixture.h"

#include <gtest/gtest.h>

namespace {

// The graph's own values: label gap 4, row pitch 10, label height 12,
// label spacing 5, lane height 10, top offset 5.
bool Layout(CChipThreadHistory& chip)
{
    // True means the rows were computed, false that the stored layout still held.
    return chip.LayoutRows(0, 4, 10, 12, 5, 10, 5);
}

// Hides the 6 x 4 threads first, so the rows depend on the listed pairs alone and not on what a
// new chip displays.
void OnlyDisplay(CChipThreadHistory& chip, std::vector<std::pair<int, int>> shown)
{
    for (int e = 0; e < 6; ++e)
        for (int c = 0; c < 4; ++c)
            chip.SetThreadDisplayed(e, c, false);
    for (auto [e, c] : shown)
        chip.SetThreadDisplayed(e, c, true);
}

// The y of the thread's line, the height of the label room above it and the height of the
// reference lanes below it.
struct Row {
    int line, labels, lanes;
    bool operator==(const Row&) const = default;
};
Row RowOf(const CChipThreadHistory& chip, int e, int c)
{
    Row r{};
    chip.Engine(e).Thread(c).GetRowLayout(r.line, r.labels, r.lanes);
    return r;
}

TEST(RowLayout, ReferencesShareLanesGreedily)
{
    CChipThreadHistory chip;
    OnlyDisplay(chip, {{0, 0}});
    chip.SetReferencesDisplayed(0, 0, true);
    // Issued at 10 (done 15), 20 (open) and 30 (done 40) take lanes 1, 1, 2;
    // one issued at 40, the cycle lane 2's reference ends, takes a new lane;
    // one issued at 41 reuses lane 2.
    chip.AddReference(Rec{.issue = 10}.Make());
    // Same issue cycle as the record before: it brings the done cycle to that reference and adds
    // no new one. Seven records therefore leave five references.
    chip.AddReference(Rec{.issue = 10, .type = 3, .done = 15}.Make());
    chip.AddReference(Rec{.issue = 20}.Make());
    chip.AddReference(Rec{.issue = 30}.Make());
    chip.AddReference(Rec{.issue = 30, .type = 3, .done = 40}.Make());
    chip.AddReference(Rec{.issue = 40}.Make());
    chip.AddReference(Rec{.issue = 41}.Make());
    ASSERT_TRUE(Layout(chip));
    std::vector<int> lanes;
    // A lane is free again once its last reference ended strictly before the new issue cycle: 41
    // fits after 40, but 40 does not. An open reference keeps its lane.
    for (const CReference* r : chip.ThreadAt(0, 0)->References().References())
        lanes.push_back(r->lane);
    EXPECT_EQ(lanes, (std::vector<int>{1, 1, 2, 3, 2}));
    // The line sits at the top offset 5, and three lanes of 10 take 30.
    EXPECT_EQ(RowOf(chip, 0, 0), (Row{5, 0, 30}));
}

TEST(RowLayout, RowsFollowPitchLabelsAndLanes)
{
    CThreadHistoryMgr manager;
    CChipThreadHistory chip;
    manager.SetChips({&chip});
    OnlyDisplay(chip, {{0, 0}, {0, 2}, {0, 3}, {2, 1}});
    chip.SetLabelsDisplayed(0, 2, true);
    chip.SetReferencesDisplayed(0, 2, true);
    // Neither reference is ever done, so they cannot share a lane and the thread needs two, 20
    // pixels in all.
    chip.AddReference(Rec{.engine = 0, .context = 2, .issue = 1}.Make());
    chip.AddReference(Rec{.engine = 0, .context = 2, .issue = 2}.Make());
    ASSERT_TRUE(Layout(chip));
    // 0.0 at the top offset; 0.2 a label gap and label room lower; 0.3 one
    // pitch below 0.2's two lanes; engine 2 half a pitch further.
    EXPECT_EQ(RowOf(chip, 0, 0), (Row{5, 0, 0}));
    // Label room is label height 12 plus spacing 5. With labels shown, the gap of 4 and this room
    // replace the usual pitch of 10 between the two lines.
    EXPECT_EQ(RowOf(chip, 0, 2), (Row{5 + 4 + 17, 17, 0 + 20}));
    EXPECT_EQ(RowOf(chip, 0, 3), (Row{26 + 20 + 10, 0, 0}));
    EXPECT_EQ(RowOf(chip, 2, 1), (Row{56 + 5 + 10, 0, 0}));
    int top = 0, bottom = 0;
    chip.Engine(0).GetRowRange(top, bottom);
    EXPECT_EQ(top, 0);
    // Half a pitch below the last line: 56 + 5. Engine 2 likewise spans its line at 71 by 5 on
    // either side, 66 to 76, and that last bottom is also the vertical maximum.
    EXPECT_EQ(bottom, 61);
    chip.Engine(2).GetRowRange(top, bottom);
    EXPECT_EQ(top, 66);
    EXPECT_EQ(bottom, 76);
    EXPECT_FALSE(chip.Engine(1).has_displayed_rows);
    EXPECT_EQ(history_geometry::VerticalMaximum(chip), 76);

    // The manager's switches override the threads' own.
    EXPECT_FALSE(Layout(chip));
    // Both switches make the layout stale, so the next call recomputes. Thread 0.2 still has its
    // own flags on, yet it gets neither label nor lane room and lies one plain pitch below 0.0, at
    // 5 + 10.
    manager.SetCodeLabelDisplay(false);
    manager.SetReferenceDisplay(false);
    ASSERT_TRUE(Layout(chip));
    EXPECT_EQ(RowOf(chip, 0, 2), (Row{15, 0, 0}));
}

TEST(RowLayout, NoDisplayedThreadLeavesNoRows)
{
    CChipThreadHistory chip;
    OnlyDisplay(chip, {});
    // Marker values that a layout would overwrite; finding them again shows that hidden threads'
    // rows are not written.
    chip.Engine(3).Thread(1).SetRowLayout(-9, -9, -9);
    ASSERT_TRUE(Layout(chip));
    for (int e = 0; e < 6; ++e)
        EXPECT_FALSE(chip.Engine(e).has_displayed_rows);
    EXPECT_EQ(RowOf(chip, 3, 1), (Row{-9, -9, -9}));
    EXPECT_EQ(history_geometry::VerticalMaximum(chip), 0);
}

TEST(RowLayout, RecomputesOnlyAfterAChange)
{
    CChipThreadHistory chip;
    EXPECT_TRUE(Layout(chip));
    EXPECT_FALSE(Layout(chip));
    // Each change must make the layout stale by itself, even where it cannot move a row: thread
    // 1.1 is hidden by the third step, yet its label and reference flags still count in the next
    // two.
    for (auto change : std::vector<std::function<void()>>{[&] { chip.RecordCycle(1); }, [&] { chip.Clear(); },
                                                          [&] { chip.SetThreadDisplayed(1, 1, false); },
                                                          [&] { chip.SetLabelsDisplayed(1, 1, true); },
                                                          [&] { chip.SetReferencesDisplayed(1, 1, true); },
                                                          [&] { chip.Engine(2).ShowReferences(true); }}) {
        change();
        EXPECT_TRUE(Layout(chip));
        EXPECT_FALSE(Layout(chip));
    }
}

using namespace history_geometry;

TEST(HistoryGeometry, CellsAndVisibleCycles)
{
    // Width 1: a cycle is one pixel.
    Axis one{1, 100, 0};
    // Width 1 halves to 0, so a cycle's centre is its only pixel. At width 5 the half is 2 and
    // cycle c is centred at 2 + 5c.
    EXPECT_EQ(one.Half(), 0);
    EXPECT_EQ(one.Rest(), 1);
    EXPECT_EQ(one.X(100), 0);
    EXPECT_EQ(one.X(103), 3);
    struct Case {
        Axis a;
        int width, first, last;
    };
    // A cycle is visible when its centre lies in the pane. At width 5 and position 3, cycle 0
    // falls at -1 and is out, while cycle 120 falls at 599 and is in. At position 2, cycle 0 falls
    // at 0 and is in, and 120 falls at 600 and is out.
    for (Case c : {Case{{5, 0, 0}, 600, 0, 119},
                   {{5, 0, 3}, 600, 1, 120},
                   {{5, 0, 2}, 600, 0, 119},
                   {{5, 1000, 4411}, 600, 1882, 2001},
                   {{1, 7, 10}, 50, 17, 66}}) {
        EXPECT_EQ(FirstVisibleCycle(c.a), c.first) << c.a.position;
        EXPECT_EQ(LastVisibleCycle(c.a, c.width), c.last) << c.a.position;
        // Points outside the pane are clamped to the first or last visible cycle, so a drag past
        // an edge still yields a cycle.
        EXPECT_EQ(CycleAtX(c.a, -4, c.width), c.first);
        EXPECT_EQ(CycleAtX(c.a, c.width + 9, c.width), c.last);
    }
    Axis a{5, 0, 3};
    EXPECT_EQ(CycleAtX(a, 2, 600), 1);  // (2 + 3) / 5
    EXPECT_EQ(CycleAtX(a, 301, 600), 60);
}

TEST(HistoryGeometry, ScrollRanges)
{
    // 1000 cycles at width 5 in a 600-pixel pane.
    ScrollRange r = Rescroll(HorizontalMaximum(5, 1000), 600, {});
    EXPECT_EQ(r.largest, 4411);
    EXPECT_EQ(r.position, 0);
    // The position keeps its share when the width doubles.
    ScrollRange half{2205, 4411};
    ScrollRange w = Rescroll(HorizontalMaximum(10, 1000), 600, half);
    // 5000 more than at width 5, for 1000 cycles that are each 5 pixels wider.
    EXPECT_EQ(w.largest, 9411);
    // The old position is scaled by the new range over the old one: 2205 * 9411 / 4411, rounded
    // down to 4704.
    EXPECT_EQ(w.position, 2205LL * 9411 / 4411);
    // Content that fits has nothing to scroll.
    EXPECT_EQ(Rescroll(500, 600, half).largest, 0);
    EXPECT_EQ(Rescroll(500, 600, half).position, 0);
}

// Twenty cycles on two threads: 0.1 executes through cycle 9 and is stalled from 10, and 1.0 stays
// idle. Addresses are 100 or 200 plus the cycle, so an expected address also tells which thread
// and cycle were hit.
struct Graph {
    CThreadHistoryMgr manager;
    CChipThreadHistory chip;
    Graph()
    {
        manager.SetChips({&chip});
        OnlyDisplay(chip, {{0, 1}, {1, 0}});
        chip.SetReferencesDisplayed(1, 0, true);
        for (int c = 0; c < 20; ++c) {
            chip.RecordCycle(c);
            chip.Engine(0).RecordCycle(c, 1, 100 + c, c < 10 ? kStateExecuting : kStateStalled);
            chip.Engine(1).RecordCycle(c, 0, 200 + c, kStateIdle);
        }
        chip.AddReference(Rec{.unit = kRecordSram,
                              .kind = 1,
                              .engine = 1,
                              .context = 0,
                              .count = 2,
                              .last_address = 257,
                              .issue = 4}
                              .Make());
        // Completes the reference issued at 4, so it spans cycles 4 to 9 in lane 1.
        chip.AddReference(Rec{.engine = 1, .context = 0, .issue = 4, .type = 3, .done = 9}.Make());
        // Comes last, because the records and display changes above make an earlier layout stale.
        // The lines end up at y 5 for thread 0.1 and 20 for 1.0.
        chip.LayoutRows(0, 4, 10, 12, 5, 10, 5);
    }
};

TEST(HistoryGeometry, RightClickHitsWithinFivePixelsOfALine)
{
    Graph g;
    int line01 = 0, line10 = 0, labels = 0, lanes = 0;
    g.chip.Engine(0).Thread(1).GetRowLayout(line01, labels, lanes);
    g.chip.Engine(1).Thread(0).GetRowLayout(line10, labels, lanes);
    Axis a{5, 0, 0};
    struct Case {
        int x, y;
        CThreadHistory* thread;
        int cycle, state, address;
    };
    CThreadHistory* t01 = g.chip.ThreadAt(0, 1);
    CThreadHistory* t10 = g.chip.ThreadAt(1, 0);
    // x 12 at width 5 is cycle 2. Five pixels off the line still hits and six misses; x 125 would
    // be cycle 25, past the last recorded one, and misses even on the line.
    for (Case c : {Case{12, line01 - 5, t01, 2, kStateExecuting, 102},
                   {60, line01 + 5, t01, 12, kStateStalled, 112},
                   {12, line01 - 6, nullptr, 0, 0, 0},
                   {12, line10 + 3, t10, 2, kStateIdle, 202},
                   {5 * 25, line01, nullptr, 0, 0, 0}}) {
        Hit h;
        const bool hit = HitTest(g.chip, a, 0, c.x, c.y, h);
        EXPECT_EQ(hit, c.thread != nullptr) << c.x << "," << c.y;
        // After a miss there is nothing in the hit to compare.
        if (!hit)
            continue;
        EXPECT_EQ(h.thread, c.thread);
        EXPECT_EQ(h.cycle, c.cycle);
        EXPECT_EQ(h.state, c.state);
        EXPECT_EQ(h.address, c.address);
    }
    // Scrolled down by the first row: the same point hits nothing above.
    Hit h;
    EXPECT_FALSE(HitTest(g.chip, a, 100, 12, line01, h));
}

TEST(HistoryGeometry, ANameCentredOnItsLineIsHitInTheNamesPane)
{
    Graph g;
    int line01 = 0, line10 = 0, labels = 0, lanes = 0;
    g.chip.Engine(0).Thread(1).GetRowLayout(line01, labels, lanes);
    g.chip.Engine(1).Thread(0).GetRowLayout(line10, labels, lanes);
    CThreadHistory* t01 = g.chip.ThreadAt(0, 1);
    CThreadHistory* t10 = g.chip.ThreadAt(1, 0);
    struct Case {
        // position is the vertical scroll and is added to y: line10 - 3 scrolled by 3 lands on the
        // line again, while a scroll of 100 leaves both names behind.
        int y, position;
        CThreadHistory* thread;
    };
    // Names 12 high: from line - 6 to line + 5.
    for (Case c : {Case{line01 - 6, 0, t01},
                   {line01 + 5, 0, t01},
                   {line01 - 7, 0, nullptr},
                   {line01 + 6, 0, nullptr},
                   {line10, 0, t10},
                   {line10 - 3, 3, t10},
                   {line01, 100, nullptr}})
        EXPECT_EQ(NameAt(g.chip, c.position, c.y, 12), c.thread) << c.y << " at " << c.position;
}

TEST(HistoryGeometry, TheCursorsInstructionsAreEachSampledEnginesWord)
{
    Graph g;
    using I = Instruction;
    // Each entry is engine, thread and address. The stalled and the idle thread both count, and
    // the engines without samples add nothing.
    EXPECT_EQ(InstructionsAt(g.chip, 12), (std::vector<I>{{0, 1, 112}, {1, 0, 212}}));
    EXPECT_TRUE(InstructionsAt(g.chip, 20).empty());  // past the last cycle
    EXPECT_TRUE(InstructionsAt(g.chip, -1).empty());
    // A single-cycle history shows no instruction.
    CChipThreadHistory one;
    one.RecordCycle(7);
    one.Engine(0).RecordCycle(7, 0, 5, kStateExecuting);
    EXPECT_TRUE(InstructionsAt(one, 7).empty());
}

// Labels centred on their cycles: the half label (the engine's longest
// name at the width of an "o") lets a label whose cycle lies just outside
// the painted columns still be drawn where its text reaches in, and ends
// the walk once a cycle's reach lies past the right edge.
TEST(HistoryGeometry, TheLabelPassPlacesNamesReachingIntoThePaintedColumns)
{
    CChipThreadHistory chip;
    CMicroEngineHistory& e = chip.Engine(0);
    for (int c = 0; c < 100; ++c) {
        chip.RecordCycle(c);
        // The address equals the cycle, so a label at address 10 is met at cycle 10, x 52.
        e.RecordCycle(c, 0, c, kStateExecuting);
    }
    // No labels means no reach, so nothing outside the painted columns needs looking at.
    EXPECT_EQ(HalfLabel(e.Labels(), 6), 0);
    e.Labels().InsertByAddress({"loop#", 10});
    e.Labels().InsertByAddress({"x#", 50});
    e.Labels().InsertByAddress({"longer_label#", 90});
    const int half = HalfLabel(e.Labels(), 6);
    // "longer_label#" has 13 characters of 6 pixels; half of 78, rounded up, is 39.
    EXPECT_EQ(half, (13 * 6 + 1) / 2);
    // Six pixels a character, the same as the "o" width above. "loop#" is 30 wide, so centred on x
    // 52 it starts at 37.
    const auto width = [](const std::string& name) { return static_cast<int>(name.size()) * 6; };
    const Axis a{5, 0, 0};  // cycle c at x = 2 + 5c
    const CThreadHistorySegment run{0, 99, kStateExecuting};
    using P = PlacedLabel;
    struct Case {
        int left, right;
        std::vector<P> placed;
    };
    // The half label is a coarse bound, and the name's own width then decides. With columns from
    // 260, the label at 252 is within reach (252 + 39), but "x#" is 12 wide and is left out. At
    // the right edge, 452 - 39 = 413 lies inside 420 and outside 400.
    const Case cases[] = {
        {0, 600, {{52, 37, "loop#"}, {252, 246, "x#"}, {452, 413, "longer_label#"}}},
        {60, 100, {{52, 37, "loop#"}}},  // cycle 10 left of the columns, its name reaching in
        {250, 300, {{252, 246, "x#"}}},  // the walk ends before cycle 90
        {260, 300, {}},                  // "x#" ends at 257
        {0, 420, {{52, 37, "loop#"}, {252, 246, "x#"}, {452, 413, "longer_label#"}}},
        {0, 400, {{52, 37, "loop#"}, {252, 246, "x#"}}},  // 452 - half lies past 400
    };
    for (const Case& c : cases)
        EXPECT_EQ(LabelPass(e, run, a, half, c.left, c.right, width), c.placed) << c.left << ".." << c.right;
    // A run of its own cycles only.
    EXPECT_EQ(LabelPass(e, {40, 60, kStateExecuting}, a, half, 0, 600, width),
              (std::vector<P>{{252, 246, "x#"}}));
}

TEST(HistoryGeometry, CentringACycleKeepsWithinTheScrollRange)
{
    struct Case {
        int cycle_width, first, cycle, client, largest, position;
    };
    // The wanted position is the cycle's centre less half the pane, clamped to 0 through largest.
    // Cycle 100 gives 502 - 300 = 202, cycle 10 would give -248 and becomes 0, and cycle 999 would
    // give 4697 and becomes 4411. A range of 0 forces 0.
    for (Case c : {Case{5, 0, 100, 600, 4411, 500 + 2 - 300},
                   {5, 0, 10, 600, 4411, 0},
                   {5, 0, 999, 600, 4411, 4411},
                   {1, 50, 350, 200, 900, 300 - 100},
                   {5, 0, 100, 600, 0, 0}}) {
        const Axis a{c.cycle_width, c.first, 0};
        EXPECT_EQ(CentredPosition(a, c.cycle, c.client, c.largest), c.position) << c.cycle;
    }
}

TEST(HistoryGeometry, AReferenceDrawsItsEventChainInItsLane)
{
    // Cycle c lies at x = 2 + 5c; the thread's line at y 50, lane 1 at 60,
    // the signalled thread's line at 90; the newest cycle 40 (x 202).
    CChipThreadHistory chip;
    CThreadHistory* other = chip.ThreadAt(1, 2);
    const Axis a{5, 0, 0};
    auto X = [](int c) { return 2 + 5 * c; };
    // An event left at -1 is never set on the reference, so each case shows how far the chain is
    // drawn with just the events it names.
    struct Events {
        int unit = kRefSram;
        int put = -1, removed = -1, done = -1, signalled = -1, consumed = -1, superseded = -1;
        bool receiving_only = false;
        int left = 0;
    };
    // From one pixel below the thread's line down to the lane, at the issue cycle.
    const RefLine stem{X(10), 51, X(10), 60, true};
    // Runs from the issue to the done cycle, or to the newest cycle, x 202, while the done event
    // is not drawn.
    auto lane = [&](int to) { return RefLine{X(10), 60, to, 60, false}; };
    // Runs from done until the signal is consumed or the reference superseded, or to the newest
    // cycle if neither has happened.
    auto wait = [&](int from, int to) { return RefLine{from, 60, to, 60, true}; };
    struct Case {
        const char* what;
        Events e;
        std::vector<RefMark> marks;
        std::vector<RefLine> lines;
    };
    // Events are drawn as a chain, so a missing one hides those after it: done without removal
    // from the queue gives neither a done mark nor a wait, and the lane runs on. Interthread
    // signals are the exception, with their done mark drawn without the queue marks.
    const std::vector<Case> cases = {
        {"issued only", {}, {}, {stem, lane(X(40))}},
        {"queued, never taken out", {.put = 12}, {{1, X(12), 0}}, {stem, lane(X(40))}},
        {"done, waiting ever since",
         {.put = 12, .removed = 14, .done = 18},
         {{1, X(12), 0}, {2, X(14), 0}, {3, X(18), 0}},
         {stem, wait(X(18), X(40)), lane(X(18))}},
        {"done without leaving the queue: nothing after the put",
         {.put = 12, .done = 18},
         {{1, X(12), 0}},
         {stem, lane(X(40))}},
        {"another thread signalled and consumed",
         {.put = 12, .removed = 14, .done = 18, .signalled = 20, .consumed = 25},
         {{1, X(12), 0}, {2, X(14), 0}, {3, X(18), 0}, {4, X(20), 90}},
         {stem, {X(25), 91, X(25), 60, true}, wait(X(18), X(25)), lane(X(18))}},
        {"superseded",
         {.put = 12, .removed = 14, .done = 18, .superseded = 30},
         {{1, X(12), 0}, {2, X(14), 0}, {3, X(18), 0}, {5, X(30), 0}},
         {stem, wait(X(18), X(30)), lane(X(18))}},
        {"consumed left of the view: no wait",
         {.put = 2, .removed = 3, .done = 4, .consumed = 6, .left = 100},
         {},
         {}},
        {"a receiving record signals its own line",
         {.put = 12, .removed = 14, .done = 18, .signalled = 20, .receiving_only = true},
         {{1, X(12), 0}, {2, X(14), 0}, {3, X(18), 0}, {4, X(20), 50}},
         {wait(X(18), X(40)), lane(X(18))}},
        {"an interthread signal has no queue marks",
         {.unit = kRefSignal, .put = 12, .removed = 14, .done = 18},
         {{3, X(18), 0}},
         {stem, wait(X(18), X(40)), lane(X(18))}},
    };
    for (const Case& c : cases) {
        CReference r;
        r.unit = c.e.unit;
        r.issue_cycle = 10;
        r.lane = 1;
        // The thread both issues and is signalled, unless it only receives.
        r.sender_side = !c.e.receiving_only;
        r.receiver_side = true;
        r.other_thread = other;
        if (c.e.put >= 0)
            r.SetPutIntoQueue(c.e.put);
        if (c.e.removed >= 0)
            r.AddRemovedFromQueue(c.e.removed);
        if (c.e.done >= 0)
            r.SetDone(c.e.done);
        if (c.e.signalled >= 0)
            r.SetSignalled(c.e.signalled);
        if (c.e.consumed >= 0)
            r.SetConsumed(c.e.consumed);
        if (c.e.superseded >= 0)
            r.SetSuperseded(c.e.superseded);
        // 50 and 90 are the thread's and the signalled thread's lines, and 40 is the newest cycle,
        // where open stretches end.
        const RefShapes s = ReferenceShapes(r, a, 50, 90, 40, 2, c.e.left, 600);
        EXPECT_EQ(s.marks, c.marks) << c.what;
        EXPECT_EQ(s.lines, c.lines) << c.what;
    }
}

TEST(HistoryGeometry, TipsDescribeRunsAndReferences)
{
    Graph g;
    int line = 0, labels = 0, lanes = 0;
    g.chip.Engine(1).Thread(0).GetRowLayout(line, labels, lanes);
    Axis a{5, 0, 0};
    int line01 = 0;
    g.chip.Engine(0).Thread(1).GetRowLayout(line01, labels, lanes);
    EXPECT_EQ(TipText(g.chip, a, 0, 7, line01, false), "Cycle = 1, PC = 101, Instruction executing");
    // x 57 is cycle 11, in the stalled half of the run, and 4 pixels below the line still counts
    // as on it.
    EXPECT_EQ(TipText(g.chip, a, 0, 57, line01 + 4, false), "Cycle = 11, PC = 111, Thread stalled");
    EXPECT_EQ(TipText(g.chip, a, 0, 30, line, false), "Cycle = 6, PC = 206, MicroEngine Idle");
    // The reference's lane (lane 1, ten pixels below the line) from its
    // issue to its done cycle.
    EXPECT_EQ(TipText(g.chip, a, 0, 30, line + 10, true), "[SRAM] Read; 2 lword(s); addr = 0x00000100");
    // The done cycle 9 is centred at x 47, so x 50 lies past the reference's end although it is in
    // the same lane.
    EXPECT_EQ(TipText(g.chip, a, 0, 50, line + 10, true), "");
    EXPECT_EQ(TipText(g.chip, a, 0, 10, line01 - 30, true), "");
}

}  // namespace
