// The Thread Filter dialog's rules without the window: the enabling rule,
// masks to boxes and back, chips and saved filters.
#include "gui/views/thread_filter.h"

#include <gtest/gtest.h>

namespace {

CChipArtMasks Masks(const std::string& name, int engines, int contexts, std::array<int, 6> per_engine)
{
    CChipArtMasks m;
    m.chip_name = name;
    m.microengine_mask = engines;
    m.context_mask = contexts;
    m.engine_context_masks = per_engine;
    return m;
}

CThreadFilter TwoChips(const std::string& name = "")
{
    CThreadFilter f(name);
    f.chips.push_back(Masks("a", 0x3F, 0, {1, 2, 4, 8, 3, 0xF}));
    f.chips.push_back(Masks("", 0x05, 0x2, {0xF, 0xF, 0xF, 0xF, 0xF, 0xF}));
    return f;
}

TEST(ThreadFilterBoxes, MasksShowAndComeBackThroughTheRule)
{
    const CChipArtMasks m = Masks("a", 0x2F, 0x4, {1, 2, 4, 8, 3, 0xF});
    CThreadFilterBoxes b = ShowMasks(m);
    // Engine 4's box is off: its contexts are cleared and fixed.
    EXPECT_FALSE(b.engines[4]);
    for (int k = 0; k < 4; ++k) {
        EXPECT_FALSE(b.contexts[4][k]);
        EXPECT_FALSE(b.enabled[4][k]);
    }
    // Context 2 chip-wide: checked and fixed in every enabled engine.
    for (int e : {0, 1, 2, 3, 5}) {
        EXPECT_TRUE(b.contexts[e][2]) << e;
        EXPECT_FALSE(b.enabled[e][2]) << e;
        EXPECT_TRUE(b.enabled[e][0]) << e;
    }
    EXPECT_TRUE(b.contexts[0][0]);
    EXPECT_FALSE(b.contexts[0][1]);
    CChipArtMasks back;
    back.chip_name = "a";
    TakeMasks(b, back);
    EXPECT_EQ(back.microengine_mask, 0x2F);
    EXPECT_EQ(back.context_mask, 0x4);
    EXPECT_EQ(back.engine_context_masks, (std::array<int, 6>{5, 6, 4, 0xC, 0, 0xF}));
}

TEST(ThreadFilterEditor, OpensOnTheSavedFilterOfItsNameAndTheFirstChip)
{
    std::vector<CThreadFilter> saved = {TwoChips("x"), TwoChips("mine"), TwoChips("mine")};
    CThreadFilterEditor ed(TwoChips("mine"), saved);
    EXPECT_EQ(ed.SelectedSaved(), 1);  // the first of that name
    EXPECT_TRUE(ed.CanDelete());
    EXPECT_EQ(ed.ChipNames(), (std::vector<std::string>{"a", "<unnamed>"}));
    EXPECT_EQ(ed.SavedNames(), (std::vector<std::string>{"x", "mine", "mine"}));
    EXPECT_EQ(ed.ShownChip(), 0);
    CThreadFilterEditor other(TwoChips("Mine"), saved);
    EXPECT_EQ(other.SelectedSaved(), -1);
    EXPECT_FALSE(other.CanDelete());
}

TEST(ThreadFilterEditor, ClicksFollowTheRuleAndAChipsBoxesAreKeptWhenAnotherIsShown)
{
    std::vector<CThreadFilter> saved = {TwoChips("f")};
    CThreadFilterEditor ed(TwoChips("f"), saved);
    ed.ClickChipContext(2);
    for (int e = 0; e < 6; ++e)
        EXPECT_TRUE(ed.Boxes().contexts[e][2] && !ed.Boxes().enabled[e][2]) << e;
    // Engine 3 off, even with a chip-wide box on.
    ed.ClickEngine(3);
    for (int k = 0; k < 4; ++k)
        EXPECT_FALSE(ed.Boxes().contexts[3][k] || ed.Boxes().enabled[3][k]) << k;
    EXPECT_EQ(ed.SelectedSaved(), 0);
    // A fixed box does not change; a free one does, and the saved filter
    // is no longer the edited one.
    ed.ClickContext(0, 2);
    EXPECT_TRUE(ed.Boxes().contexts[0][2]);
    EXPECT_EQ(ed.SelectedSaved(), 0);
    ed.ClickContext(0, 1);
    EXPECT_TRUE(ed.Boxes().contexts[0][1]);
    EXPECT_EQ(ed.SelectedSaved(), -1);
    EXPECT_FALSE(ed.CanDelete());

    ed.SelectChip(1);
    EXPECT_EQ(ed.ShownChip(), 1);
    EXPECT_FALSE(ed.Boxes().engines[1]);
    const CThreadFilter& f = ed.Edited();
    EXPECT_EQ(f.chips[0].context_mask, 0x4);
    EXPECT_EQ(f.chips[0].microengine_mask, 0x37);
    EXPECT_EQ(f.chips[0].engine_context_masks, (std::array<int, 6>{7, 6, 4, 0, 7, 0xF}));
    // The saved filters keep what they had.
    EXPECT_EQ(saved[0].chips[0].context_mask, 0);
    // OK takes the shown chip's boxes too.
    ed.ClickEngine(1);
    EXPECT_EQ(ed.Accept().chips[1].microengine_mask, 0x07);
}

TEST(ThreadFilterEditor, SaveSelectDeleteAndEnableAll)
{
    std::vector<CThreadFilter> saved;
    CThreadFilterEditor ed(TwoChips(), saved);
    EXPECT_EQ(ed.SelectedSaved(), -1);
    ed.ClickEngine(0);
    ed.Save("one");
    ed.Save("one");  // names are not checked
    ASSERT_EQ(saved.size(), 2u);
    EXPECT_EQ(saved[1].name, "one");
    EXPECT_EQ(saved[1].chips[0].microengine_mask, 0x3E);
    EXPECT_EQ(ed.SelectedSaved(), 1);
    EXPECT_EQ(ed.Edited().name, "");

    ed.EnableAllThreads();
    EXPECT_EQ(ed.SelectedSaved(), -1);
    for (const CChipArtMasks& c : ed.Edited().chips) {
        EXPECT_EQ(c.microengine_mask, 0x3F);
        EXPECT_EQ(c.context_mask, 0xF);
        EXPECT_EQ(c.engine_context_masks, (std::array<int, 6>{0xF, 0xF, 0xF, 0xF, 0xF, 0xF}));
    }
    EXPECT_TRUE(ed.Boxes().engines[0]);

    ed.SelectChip(1);
    ed.SelectSaved(0);
    EXPECT_EQ(ed.Edited().name, "one");
    EXPECT_EQ(ed.ShownChip(), 0);
    EXPECT_FALSE(ed.Boxes().engines[0]);
    EXPECT_TRUE(ed.CanDelete());
    ed.DeleteSelected();
    EXPECT_EQ(saved.size(), 1u);
    EXPECT_FALSE(ed.CanDelete());
    ed.DeleteSelected();  // nothing selected: nothing happens
    EXPECT_EQ(saved.size(), 1u);
}

TEST(ThreadFilterEditor, AFilterWithoutChipsChangesNothing)
{
    std::vector<CThreadFilter> saved;
    CThreadFilterEditor ed(CThreadFilter("empty"), saved);
    EXPECT_TRUE(ed.ChipNames().empty());
    EXPECT_EQ(ed.ShownChip(), -1);
    ed.ClickEngine(0);
    ed.ClickChipContext(1);
    ed.ClickContext(0, 0);
    ed.EnableAllThreads();
    EXPECT_TRUE(ed.Accept().chips.empty());
    EXPECT_EQ(ed.Edited().name, "empty");
}

}  // namespace
