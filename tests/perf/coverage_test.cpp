// Execution coverage's rules without windows: colour classes and text
// colours, the settings, the sums over chosen threads, the microstore no
// code occupies, the listing's searches and the graph's scales.
#include <gtest/gtest.h>

#include "gui/debug/chip.h"
#include "gui/debug/elements/debug_data.h"
#include "gui/debug/session/coverage_options.h"
#include "gui/perf/coverage_model.h"
#include "gui/shell/core/settings_store.h"
#include "gui/shell/core/template_registry.h"

#include <filesystem>

namespace {

// Colours hold blue, green and red from the high byte to the low, so 0x00A93F is green 169 with
// red 63. The cases fix three bands of green: below 100 the text stays white even with red and
// blue full, from 100 to 169 it turns black once red or blue reaches 64, and at 170 green alone is
// enough. Neighbouring values such as 63 and 64 sit side by side to hold each edge.
TEST(CoverageColours, TextContrastsWithEachChannelAlone)
{
    struct Case {
        uint32_t colour, text;
    } cases[] = {
        {0x000000, 0xFFFFFF},  // black
        {0xFFFFFF, 0},         // white
        {0x00FFFF, 0},         // yellow
        {0xFF0000, 0xFFFFFF},  // blue: no green
        {0x0000FF, 0xFFFFFF},  // red
        {0x006300, 0xFFFFFF},  // green 99
        {0x006400, 0xFFFFFF},  // green 100, red and blue low: still under 170
        {0x406400, 0},         // green 100, red 64
        {0x00A93F, 0xFFFFFF},  // green 169, red 63, blue 0
        {0x00A940, 0},         // red 64
        {0x40A900, 0},         // blue 64
        {0x00AA00, 0},         // green 170
        // A full red channel next to green 99 leaves green as it is.
        {0x0063FF, 0xFFFFFF},
        {0xFF63FF, 0xFFFFFF},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GetContrastTextColor(c.colour), c.text) << std::hex << c.colour;
}

// Class 0 is a count below the lower threshold, 2 a count above the higher one, and 1 the rest,
// both thresholds included. With crossed thresholds 60 and 50, 55 meets both outer tests and gets
// 0, while 61 gets 2; class 1 can't occur then. The count 0xFFFFFFFF must give 2: compared as a
// signed number it would be -1 and fall into class 0.
TEST(CoverageColours, ThresholdsAreTestedLowerFirstAndInclusiveInTheMiddle)
{
    CExecCoverageOptions o;
    struct Case {
        int lower, higher;
        uint32_t count;
        int cls;
    } cases[] = {
        {10, 50, 0, 0},  {10, 50, 9, 0},           {10, 50, 10, 1},
        {10, 50, 50, 1}, {10, 50, 51, 2},          {0, 50, 0, 1},  // lower threshold 0: no lower class
        {60, 50, 55, 0},                                           // crossed thresholds: the lower test wins
        {60, 50, 61, 2}, {10, 50, 0xFFFFFFFFu, 2},
    };
    for (const Case& c : cases) {
        o.LowerThreshold = c.lower;
        o.HigherThreshold = c.higher;
        EXPECT_EQ(o.ClassOf(c.count), c.cls) << c.lower << " " << c.higher << " " << c.count;
    }
    // Set again so that the colour checks don't depend on which case ends the table. The colours
    // themselves are the ones a new options object has before any load.
    o.LowerThreshold = 10;
    o.HigherThreshold = 50;
    EXPECT_EQ(o.MarkColor(0), 0xFF0000u);
    EXPECT_EQ(o.TextColor(0), 0xFFFFFFu);
    EXPECT_EQ(o.MarkColor(10), 0u);
    EXPECT_EQ(o.MarkColor(51), 0x0000FFu);
}

// Gives each test an empty settings file of its own and makes it the store the options read and
// write. The process id in the name keeps test processes running at the same time apart.
class CoverageSettings : public ::testing::Test {
protected:
    std::string path;
    std::unique_ptr<CSettingsStore> store;
    void SetUp() override
    {
        path = (std::filesystem::temp_directory_path() /
                ("coverage_settings_" + std::to_string(::getpid()) + ".ini"))
                   .string();
        // Tests in one process share the path, and a stale file would supply values where the
        // defaults test needs none.
        std::filesystem::remove(path);
        store = std::make_unique<CSettingsStore>(path);
        AttachBoardSettings(store.get());
    }
    void TearDown() override
    {
        // The attached pointer is a plain one and the fixture owns the store, so it has to be
        // detached before the fixture is destroyed.
        AttachBoardSettings(nullptr);
        std::filesystem::remove(path);
    }
};

TEST_F(CoverageSettings, MissingValuesGiveTheDefaults)
{
    CExecCoverageOptions o;
    o.LoadFromRegistry();
    EXPECT_EQ(o.HigherColor, 0x0000FFu);
    EXPECT_EQ(o.MiddleColor, 0u);
    EXPECT_EQ(o.LowerColor, 0xFF0000u);
    EXPECT_EQ(o.HigherThreshold, 50);
    EXPECT_EQ(o.LowerThreshold, 10);
    EXPECT_FALSE(o.DisplayAddresses);
    EXPECT_EQ(o.LowerTextColor, 0xFFFFFFu);
}

// A second options object stands in for the restart. It sees only what the setters put in the
// store, as no separate save is called. Yellow must come back with black text, not with the white
// that belongs to the default blue.
TEST_F(CoverageSettings, SettersWriteAndALightColourKeepsBlackTextAfterARestart)
{
    CExecCoverageOptions o;
    o.SetLowerColor(0x00FFFF);
    o.SetMiddleColor(0x808080);
    o.SetHigherColor(0x000080);
    o.SetHigherThreshold(70);
    o.SetLowerThreshold(3);
    o.SetDisplayAddresses(true);
    EXPECT_EQ(o.LowerTextColor, 0u);
    CExecCoverageOptions again;
    again.LoadFromRegistry();
    EXPECT_EQ(again.LowerColor, 0x00FFFFu);
    EXPECT_EQ(again.LowerTextColor, 0u);
    EXPECT_EQ(again.MiddleColor, 0x808080u);
    EXPECT_EQ(again.HigherColor, 0x000080u);
    EXPECT_EQ(again.HigherTextColor, 0xFFFFFFu);
    EXPECT_EQ(again.HigherThreshold, 70);
    EXPECT_EQ(again.LowerThreshold, 3);
    EXPECT_TRUE(again.DisplayAddresses);
    // Only a stored 1 turns the address column on.
    CRegKey key;
    ASSERT_TRUE(key.Open("ExecCoverageOptions"));
    ASSERT_TRUE(key.WriteDword("DisplayUcodeAddrs", 2));
    // The object still holds true from the load before, so the load has to set the flag to false
    // and not merely leave it alone.
    again.LoadFromRegistry();
    EXPECT_FALSE(again.DisplayAddresses);
}

// Word 5 ran three times on thread 0 and four times on thread 3. With threads 0 and 1 checked its
// sum is 3, yet the maximum is 3 + 4 = 7, so the graph's scale doesn't depend on the choice of
// threads.
TEST(CoverageSums, CheckedThreadsAreSummedAndTheMaximumCountsAllFour)
{
    CChip chip(nullptr);
    CMicroEngine& e = chip.GetEngine(2);
    for (int i = 0; i < 3; ++i)
        e.GetThread(0).CountExecution(5);
    for (int i = 0; i < 4; ++i)
        e.GetThread(3).CountExecution(5);
    e.GetThread(1).CountExecution(1023);
    e.GetThread(1).CountExecution(1024);  // outside the microstore: not counted
    CCoverageSums sums;
    sums.SetEngine(&e, {true, true, false, false});
    EXPECT_EQ(sums.Size(), 1024);
    EXPECT_EQ(sums.At(5), 3u);
    EXPECT_EQ(sums.At(1023), 1u);
    EXPECT_EQ(sums.Maximum(), 7u);
    sums.Sum({false, false, false, false});
    EXPECT_EQ(sums.At(5), 0u);
    EXPECT_EQ(sums.Maximum(), 7u);  // the vertical extent stays
    // Reset on another engine's chip clears every engine.
    chip.GetEngine(0).GetThread(0).CountExecution(1);
    for (int n = 0; n < CChip::kEngines; ++n)
        chip.GetEngine(n).ClearExecCounts();
    // The sums keep their maximum when only the choice of threads changes, so the engine is set
    // again to take in the cleared counts.
    sums.SetEngine(&e, {true, true, true, true});
    EXPECT_EQ(sums.Maximum(), 0u);
    EXPECT_EQ(chip.GetEngine(0).GetThread(0).GetExecCount(1), 0);
}

CAddressLineMap MapOf(const std::vector<std::pair<uint32_t, int>>& entries)
{
    CAddressLineMap m;
    for (auto [a, l] : entries)
        m.Insert(a, true, l);
    return m;
}

// Spans include both ends. Each one runs from the word after a mapped range to the word before the
// next range, or to the last word of the store: ranges 0..1 and 10..11 in 16 words leave 2..9 and
// 12..15. Words before the first range are not reported, so code at 4 alone in 8 words gives just
// 5..7. The debug flag tells a missing map, with no spans, from an empty one, where the whole
// store is unused.
TEST(CoverageSpans, UnusedMicrostoreLiesAfterEachRange)
{
    struct Case {
        const char* what;
        std::vector<std::pair<uint32_t, int>> map;
        int size;
        bool debug;
        std::vector<CCoverageSpan> spans;
    } cases[] = {
        {"no debug data", {}, 1024, false, {}},
        {"an empty map", {}, 1024, true, {{0, 1023}}},
        {"code at the start", {{0, 1}, {1, 2}, {2, 3}}, 1024, true, {{3, 1023}}},
        {"two ranges", {{0, 1}, {1, 2}, {10, 5}, {11, 6}}, 16, true, {{2, 9}, {12, 15}}},
        {"code to the last word", {{0, 1}, {14, 2}, {15, 3}}, 16, true, {{1, 13}}},
        {"code not from 0", {{4, 1}}, 8, true, {{5, 7}}},
    };
    for (Case& c : cases) {
        CAddressLineMap m = MapOf(c.map);
        EXPECT_EQ(UnusedSpans(&m, c.size, c.debug), c.spans) << c.what;
    }
    EXPECT_TRUE(InUnusedSpan({{2, 9}}, 9));
    EXPECT_FALSE(InUnusedSpan({{2, 9}}, 10));
}

TEST(CoverageNavigation, SearchesWrapOnceAndTestsFollowTheEnds)
{
    CChip chip(nullptr);
    CMicroEngine& e = chip.GetEngine(0);
    // Addresses 0..5 on lines 10..15; executed: 1 and 4. Address 6 is a gap
    // (zero), address 7 is mapped and executed.
    e.GetThread(0).CountExecution(1);
    e.GetThread(2).CountExecution(4);
    e.GetThread(2).CountExecution(7);
    CAddressLineMap m = MapOf({{0, 10}, {1, 11}, {2, 12}, {3, 13}, {4, 14}, {5, 15}, {7, 17}});
    CCoverageSums sums;
    sums.SetEngine(&e, {true, true, true, true});
    CCoverageNavigator nav;
    nav.SetData(&m, &sums);
    EXPECT_EQ(nav.first_zero, 0u);
    // The ends cover the words up to the last mapped address, 7. The gap at 6 counts as a zero,
    // but the unexecuted words from 8 on do not.
    EXPECT_EQ(nav.last_zero, 6u);
    EXPECT_EQ(nav.first_non_zero, 1u);
    EXPECT_EQ(nav.last_non_zero, 7u);
    EXPECT_FALSE(nav.CanPrevZero(0));
    EXPECT_TRUE(nav.CanNextZero(0));
    EXPECT_FALSE(nav.CanNextZero(6));
    EXPECT_FALSE(nav.CanPrevNonZero(1));
    EXPECT_FALSE(nav.CanNextNonZero(7));

    int line = 14;
    uint32_t a = 0;
    ASSERT_TRUE(nav.Search(true, false, line, a));  // next executed after 4: 7
    EXPECT_EQ(a, 7u);
    EXPECT_EQ(line, 17);
    ASSERT_TRUE(nav.Search(true, false, line, a));  // wraps to the top: 1
    EXPECT_EQ(a, 1u);
    ASSERT_TRUE(nav.Search(false, true, line, a));  // previous unexecuted: 0
    EXPECT_EQ(a, 0u);
    // Going back from 0 the search wraps to 7, which was executed, passes 6, which has no line to
    // show, and stops at 5.
    ASSERT_TRUE(nav.Search(false, true, line, a));  // wraps to the end: 5
    EXPECT_EQ(a, 5u);

    // Nothing executed: no executed word to find, after one wrap.
    CChip idle(nullptr);
    sums.SetEngine(&idle.GetEngine(0), {true, true, true, true});
    // The navigator's ends are worked out from the sums, so the data is set again after the engine
    // changes.
    nav.SetData(&m, &sums);
    EXPECT_FALSE(nav.has_non_zero);
    EXPECT_FALSE(nav.CanNextNonZero(0));
    EXPECT_FALSE(nav.CanPrevNonZero(7));
    line = 12;
    EXPECT_FALSE(nav.Search(true, false, line, a));
    // A failed search leaves the caller's line where it was.
    EXPECT_EQ(line, 12);
    // No listing: nothing enabled.
    nav.SetData(nullptr, &sums);
    EXPECT_FALSE(nav.CanNextZero(0));
}

// A bar's height is count times scale with the fraction dropped, 15 x 0.1 giving 1, but a count
// above zero gets at least one pixel. The total height adds 10 pixels to the tallest bar, 100 x 2
// + 10 = 210, and is never less than the view's 150. Bars leave a pixel between them unless they
// are one pixel wide.
TEST(CoverageGraph, BarsAndHeights)
{
    using namespace coverage_graph;
    EXPECT_EQ(BarHeight(0, 2), 0);
    EXPECT_EQ(BarHeight(1, 0.0001), 1);  // c x s < 1 still shows
    EXPECT_EQ(BarHeight(7, 2), 14);
    EXPECT_EQ(BarHeight(15, 0.1), 1);
    EXPECT_EQ(BarHeight(25, 0.1), 2);
    EXPECT_EQ(TotalHeight(100, 2, 150), 210);
    EXPECT_EQ(TotalHeight(10, 2, 150), 150);
    EXPECT_EQ(BarWidth(1), 1);
    EXPECT_EQ(BarWidth(10), 9);
    EXPECT_EQ(BarLeft(3, 4, 20, 8), 24);
    EXPECT_EQ(BarCentre(24, 4), 25);
    EXPECT_EQ(BarCentre(24, 1), 24);
    EXPECT_EQ(kScales[3], 2);
    EXPECT_EQ(kScales[13], 0.0001);
}

// Steps are picked so that labels don't run into each other. At 4 pixels per address a step of 5
// would span 20 pixels, too few for a label 22 wide, so the step is 10. For counts at scale 2, a
// step of 10 puts 12 pixel text 20 pixels apart.
TEST(CoverageGraph, LabelStepsRoundUpToTheirTables)
{
    using namespace coverage_graph;
    struct Case {
        int text;
        double scale;
        int step;
    } counts[] = {{12, 20, 1}, {12, 10, 1},   {12, 8, 2},      {12, 5, 5},     {12, 2, 10},
                  {12, 1, 20}, {12, 0.5, 50}, {12, 0.25, 100}, {12, 0.1, 200}, {12, 0.0001, 160000}};
    for (const Case& c : counts)
        EXPECT_EQ(CountLabelStep(c.text, c.scale), c.step) << c.scale;
    struct ACase {
        int widest, bw, step;
    } addresses[] = {{22, 10, 5}, {22, 4, 10}, {22, 2, 20}, {22, 1, 50}, {100, 1, 200}};
    for (const ACase& c : addresses)
        EXPECT_EQ(AddressLabelStep(c.widest, c.bw), c.step) << c.bw;
    EXPECT_EQ(KeepProportion(50, 100, 300), 150);
    // An old extent of zero gives 0 instead of a division by zero; otherwise the result is
    // position x new / old, 50 x 300 / 100 = 150.
    EXPECT_EQ(KeepProportion(50, 0, 300), 0);
    EXPECT_EQ(KeepProportion(100, 100, 40), 40);
}

TEST(CoverageGraph, CountLabelsStartAtTheBaselineAndStepUp)
{
    using namespace coverage_graph;
    // Scrolled to the bottom (baseline at the plot's bottom), scale 2,
    // text 12 px: a label every 10 executions, 20 px apart.
    std::vector<Label> labels = CountLabels(210, 60, 150, 2, 12);
    // At least two labels are needed before the checks below index the first two.
    ASSERT_GE(labels.size(), 2u);
    EXPECT_EQ(labels[0].value, 0);
    EXPECT_EQ(labels[0].y, 150);
    EXPECT_EQ(labels[1].value, 10);
    EXPECT_EQ(labels[1].y, 130);
    EXPECT_EQ(labels.back().value, 70);  // 150 / 2 = 75, the last multiple of 10
    // Scrolled up by 25 px: the lowest count in view is 13, rounded up to
    // 20, whose y is 7 rounded-up counts (14 px) above 13's.
    labels = CountLabels(210, 35, 150, 2, 12);
    ASSERT_FALSE(labels.empty());
    EXPECT_EQ(labels[0].value, 20);
    // The same as the baseline at 210 - 35 = 175 less 20 x 2 pixels: 135, inside the 150 pixel
    // plot.
    EXPECT_EQ(labels[0].y, 210 - 26 - 35 - 14);
}

}  // namespace
