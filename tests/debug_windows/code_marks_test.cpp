// The code window's margin marks as the pipeline's stages place them: the
// current PC line and the title, the arrows of each line and their fills,
// the breakpoint symbols each thread sees, and the hover names.
#include "gui/debug/elements/debug_data.h"
#include "gui/debug/windows/model/code_marks.h"

#include <gtest/gtest.h>

using namespace codewnd;

namespace {

// Addresses 0..9 on lines 0, 2, 4, ... (a listing with a comment line
// after each word).
CAddressLineMap Map()
{
    CAddressLineMap map;
    for (uint32_t a = 0; a < 10; ++a)
        map.Insert(a, true, static_cast<int>(2 * a));
    return map;
}

std::array<CStagePC, kStages> Records(std::initializer_list<std::pair<int, CStagePC>> occupied)
{
    std::array<CStagePC, kStages> r;
    for (auto& s : r)
        s = {-1, 3};
    for (const auto& [stage, pc] : occupied)
        r[static_cast<size_t>(stage)] = pc;
    return r;
}

constexpr std::array<bool, kStages> kAllMarked{true, true, true, true, true};
constexpr std::array<bool, kStages> kDefaultMarked{false, false, false, true, false};

TEST(PcMarks, EveryStageMarkedShowsEachInItsStateAndFramesTheCurrentOne)
{
    // Stages 1, 3 and 4 hold the thread's instructions at 5, 3 and 2.
    const CAddressLineMap map = Map();
    PcPlacement p = PlacePcs(Records({{1, {5, 2}}, {3, {3, 0}}, {4, {2, 1}}}), -1, 3, map);
    EXPECT_EQ(p.current_line, 6);
    EXPECT_EQ(PcTitle("Thread0 (0) [c]", p), "Thread0 (0) [c] - PC: 3 (Active)");
    struct Case {
        int line;
        std::vector<Arrow> arrows;
    } cases[] = {
        {6, {{4, -1, false}, {3, 0, true}, {1, -1, false}}},
        {10, {{4, -1, false}, {3, -1, false}, {1, 2, false}}},
        {4, {{4, 1, false}, {3, -1, false}, {1, -1, false}}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ArrowsOfLine(c.line, p, kAllMarked, 3), c.arrows) << c.line;
    // The arrows start at left+5, left+13 and left+17.
    EXPECT_EQ(ArrowX(1), 5);
    EXPECT_EQ(ArrowX(3), 13);
    EXPECT_EQ(ArrowX(4), 17);
}

TEST(PcMarks, WithTheDefaultOptionsAnEmptyCurrentStageFallsBackToTheNextLaterStage)
{
    const CAddressLineMap map = Map();
    PcPlacement p = PlacePcs(Records({{1, {7, 0}}, {4, {4, 0}}}), -1, 3, map);
    // Scrolling goes to stage 1 (3, 2, 1, 0, 4), and the title shows it.
    EXPECT_EQ(p.current_line, 14);
    EXPECT_EQ(PcTitle("T", p), "T - PC: 7 (Active)");
    // The stage-4 line shows stage 4 in its colour (not framed: it is not
    // the current-PC stage) and stage 1 neutral; stage 1's line, though it
    // carries the PC marker, shows nothing.
    EXPECT_EQ(ArrowsOfLine(8, p, kDefaultMarked, 3), (std::vector<Arrow>{{4, 0, false}, {1, -1, false}}));
    EXPECT_TRUE(ArrowsOfLine(14, p, kDefaultMarked, 3).empty());
    // Without a later stage the nearest earlier one is taken.
    PcPlacement earlier = PlacePcs(Records({{1, {7, 2}}}), -1, 3, map);
    EXPECT_EQ(ArrowsOfLine(14, earlier, kDefaultMarked, 3), (std::vector<Arrow>{{1, 2, false}}));
    // A marked stage elsewhere takes the colour away from every other line.
    PcPlacement marked = PlacePcs(Records({{1, {7, 0}}, {3, {4, 0}}}), -1, 3, map);
    EXPECT_TRUE(ArrowsOfLine(14, marked, kDefaultMarked, 3).empty());
    EXPECT_EQ(ArrowsOfLine(8, marked, kDefaultMarked, 3), (std::vector<Arrow>{{3, 0, true}, {1, -1, false}}));
}

TEST(PcMarks, ASwappedOutThreadShowsFiveNeutralArrowsOnItsResumeLine)
{
    const CAddressLineMap map = Map();
    PcPlacement p = PlacePcs(Records({}), 9, 3, map);
    EXPECT_EQ(p.swapped_line, 18);
    EXPECT_EQ(p.current_line, 18);
    EXPECT_EQ(PcTitle("T", p), "T - PC: 9 (Swapped out)");
    std::vector<Arrow> five;
    for (int i = 4; i >= 0; --i)
        five.push_back({i, -1, false});
    EXPECT_EQ(ArrowsOfLine(18, p, kDefaultMarked, 3), five);
}

TEST(PcMarks, LineZeroIsALineAndUnmappedAddressesTakeTheLastMappedLine)
{
    const CAddressLineMap map = Map();
    PcPlacement first = PlacePcs(Records({{3, {0, 0}}}), -1, 3, map);
    EXPECT_EQ(first.current_line, 0);
    EXPECT_EQ(ArrowsOfLine(0, first, kDefaultMarked, 3), (std::vector<Arrow>{{3, 0, true}}));
    PcPlacement swapped = PlacePcs(Records({}), 0, 3, map);
    EXPECT_EQ(swapped.current_line, 0);
    // Address 500 has no entry: the line of address 9.
    EXPECT_EQ(PlacePcs(Records({{3, {500, 0}}}), -1, 3, map).current_line, 18);
}

TEST(PcMarks, AThreadInThePipelineWithNoStageOccupiedKeepsItsTitleAndHasNoLine)
{
    const CAddressLineMap map = Map();
    PcPlacement p = PlacePcs(Records({}), -1, 3, map);
    EXPECT_EQ(p.current_line, kNoLine);
    EXPECT_EQ(PcTitle("T", p), "T");
    for (int line = 0; line < 20; ++line)
        EXPECT_TRUE(ArrowsOfLine(line, p, kAllMarked, 3).empty());
}

TEST(BreakpointMarks, EachThreadSeesItsOwnAndTheOtherContexts)
{
    struct Case {
        bool all;
        int mask;
        int context;
        bool enabled;
        Fill outer, inner;
    } cases[] = {
        // All contexts: the full symbol.
        {true, 0, 1, true, Fill::Red, Fill::None},
        {true, 0, 1, false, Fill::White, Fill::None},
        // Contexts 0 and 2: a neutral centre for them, a neutral ring for
        // contexts 1 and 3.
        {false, 0x5, 0, true, Fill::Red, Fill::Neutral},
        {false, 0x5, 2, true, Fill::Red, Fill::Neutral},
        {false, 0x5, 1, true, Fill::Neutral, Fill::Red},
        {false, 0x5, 3, true, Fill::Neutral, Fill::Red},
        {false, 0x5, 0, false, Fill::White, Fill::Neutral},
        {false, 0x5, 3, false, Fill::Neutral, Fill::White},
    };
    for (const Case& c : cases) {
        BreakMarks m = BreakpointMarks(c.all, c.mask, c.context);
        BreakSymbol s = BreakpointSymbol(m.this_context, m.other_contexts, c.enabled);
        EXPECT_EQ(s.outer, c.outer) << c.mask << " " << c.context;
        EXPECT_EQ(s.inner, c.inner) << c.mask << " " << c.context;
    }
    BreakSymbol none = BreakpointSymbol(false, false, true);
    EXPECT_EQ(none.outer, Fill::None);
}

TEST(TipNames, TheWordUnderThePointerLowerCased)
{
    struct Case {
        const char* line;
        int column;
        const char* name;  // nullptr: no tip
    } cases[] = {
        {"  alu[Count, --, b, $Xfer]", 7, "count"},
        {"  alu[Count, --, b, $Xfer]", 21, "$xfer"},
        {"  br!=0[loop#]", 3, "br!"},  // '!' belongs to a word, '=' does not
        {"  br[loop#]", 6, nullptr},   // a label
        {"  br[loop#]", 4, nullptr},   // the bracket
        {"ab b", 3, "b"},              // the word under the pointer, not an earlier one
        {"a@b_c", 0, "a@b_c"},
        {"x  ", 1, nullptr},  // a blank
        {"x", 5, nullptr},    // past the end
        {"", 0, nullptr},
    };
    for (const Case& c : cases) {
        std::string name;
        bool found = TipNameAt(c.line, c.column, name);
        EXPECT_EQ(found, c.name != nullptr) << c.line << " @" << c.column;
        if (c.name && found) {
            EXPECT_EQ(name, c.name);
        }
    }
}

}  // namespace

#include "gui/debug/windows/model/tip_rules.h"

namespace {

TEST(TipPlace, BesideThePointerAndInsideTheScreen)
{
    using tiprules::Rect;
    // A 40 x 12 text at (100, 100) on a 1024 x 768 screen.
    EXPECT_EQ(tiprules::TipRect(100, 100, 40, 12, 1024, 768), (Rect{106, 103, 154, 119}));
    // At the right edge it opens to the pointer's left, at the bottom it
    // ends at the screen's height.
    EXPECT_EQ(tiprules::TipRect(1000, 100, 40, 12, 1024, 768), (Rect{958, 103, 1006, 119}));
    EXPECT_EQ(tiprules::TipRect(100, 760, 40, 12, 1024, 768), (Rect{106, 752, 154, 768}));
    // Two pixels left or up, one right or down.
    struct Case {
        int dx, dy;
        bool stays;
    } moves[] = {{0, 0, true},   {-2, 0, true}, {0, -2, true}, {1, 1, true},
                 {-3, 0, false}, {2, 0, false}, {0, 2, false}, {0, -3, false}};
    for (const Case& m : moves)
        EXPECT_EQ(tiprules::InStayRect(50, 50, 50 + m.dx, 50 + m.dy), m.stays) << m.dx << m.dy;
}

}  // namespace
