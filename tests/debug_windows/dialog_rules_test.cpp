// The debugging dialogs' rules: the memory watch's expression and its
// refusals, the CSR page's category chain, the context check boxes, the
// labels of Go To Labels, and a watch item's break state.
#include "gui/debug/windows/model/dialog_rules.h"

#include <gtest/gtest.h>

using namespace dlgrules;

namespace {

TEST(MemoryWatch, TheExpressionFromTheDialogsTexts)
{
    // An empty error text means the expression is accepted. Bit ranges run from high to low, so
    // 0:7 is refused, while address ranges may rise.
    struct Case {
        int kind;
        const char* address;
        const char* bits;
        const char* expression;
        const char* error;
    } cases[] = {
        {kSram, "0:+3", "7:0", "sram[0:+3]<7:0>", ""},
        {kSdram, "[0:3]", "", "sdram[0:3]", ""},
        {kScratchpad, "16", "<3:0>", "scratchpad[16]<3:0>", ""},
        {kSram, "0:x", "", "sram[0:x]", kInvalidAddressRange},
        {kSram, "0:3", "0:7", "sram[0:3]<0:7>", kInvalidBitRange},
        {kSdram, "0", "7:0", "sdram[0]<7:0>", ""},
    };
    for (const Case& c : cases) {
        // Brackets are added only where the text lacks them: \"0:3\" and \"[0:3]\" both give
        // [0:3], and an empty bits text adds no <> part. Faulty texts are still assembled, because
        // the check works on the finished expression.
        std::string e = MemoryWatchExpression(c.kind, c.address, c.bits);
        EXPECT_EQ(e, c.expression);
        EXPECT_EQ(MemoryWatchError(e), c.error) << e;
    }
}

TEST(CsrCategories, AnEmptyCategoryPassesTheChoiceAlongTheChain)
{
    std::array<bool, kCategories> all;
    all.fill(true);
    EXPECT_EQ(ChooseCategory(all, kTfifo), kTfifo);
    // The rows spell out the chain. With 1, 6 and 2 empty, a remembered 1 passes to 6, then 2,
    // then rests on 3; with 4 and 5 empty, 4 passes to 7.
    struct Case {
        std::vector<int> empty;
        int remembered;
        int shown;
    } cases[] = {
        {{1}, 1, 6},
        {{1, 6, 2}, 1, 3},
        {{4, 5}, 4, 7},
        {{8}, 8, 0},
        // From 0 the chain starts again at 1, once.
        {{0}, 0, 1},
        {{0, 1, 6}, 0, 2},
        // Hardware mode: no pins, the choice moves to category 0.
        {{8}, 8, 0},
        {{0, 1, 2, 3, 4, 5, 6, 7, 8}, 3, 0},
    };
    // The last row has every category disabled. The search must still end, and it gives 0 even
    // though 0 is disabled too.
    for (const Case& c : cases) {
        std::array<bool, kCategories> enabled = all;
        for (int e : c.empty)
            enabled[static_cast<size_t>(e)] = false;
        EXPECT_EQ(ChooseCategory(enabled, c.remembered), c.shown) << c.remembered;
    }
}

TEST(ContextBoxes, TheLastCheckedStaysAndASingleChoiceIsExclusive)
{
    // Box 0 is being unchecked while it is the only one set, so the change is undone. In the next
    // call box 1 remains, and box 0 may go.
    EXPECT_EQ(KeepOneChecked({true, false, false, false}, 0, false),
              (std::array<bool, 4>{true, false, false, false}));
    EXPECT_EQ(KeepOneChecked({true, true, false, false}, 0, false),
              (std::array<bool, 4>{false, true, false, false}));
    EXPECT_EQ(SingleChoice({true, false, false, false}, 2, true),
              (std::array<bool, 4>{false, false, true, false}));
    // Unlike KeepOneChecked, the single choice may be taken away, which leaves no box set.
    EXPECT_EQ(SingleChoice({false, false, true, false}, 2, false),
              (std::array<bool, 4>{false, false, false, false}));
    // Box n gives bit n: boxes 1 and 3 make 2 + 8 = 0xA.
    EXPECT_EQ(ContextMask({false, true, false, true}), 0xA);
    EXPECT_EQ(ContextMask({}), 0);
}

TEST(GoToLabels, LabelsOnceWithoutRegardToCaseAndFoundByTheirBeginning)
{
    // Of two labels differing only in case the first spelling is kept, so \"Loop#\" stays. It
    // sorts before \"loop_end#\" because '#' comes before '_'.
    std::vector<std::string> labels = SortedUnique({"loop_end#", "Loop#", "start#", "loop#", "done#"});
    EXPECT_EQ(labels, (std::vector<std::string>{"done#", "Loop#", "loop_end#", "start#"}));
    // Both index 1 and index 2 begin with \"lo\", and the first one wins.
    EXPECT_EQ(FindPrefix(labels, "lo"), 1);
    EXPECT_EQ(FindPrefix(labels, "LOOP_"), 2);
    EXPECT_EQ(FindPrefix(labels, "x"), -1);
    std::vector<std::string> chosen{"start#"};
    // The second \"loop#\" must be compared with the one added a moment before, not just with the
    // labels present at the start.
    AddMissing(chosen, {"loop#", "START#", "loop#"});
    EXPECT_EQ(chosen, (std::vector<std::string>{"start#", "loop#"}));
}

TEST(WatchBreaks, AWatchsStateFollowsItsChildren)
{
    // A watch without children counts as fully breaking, not as having no break.
    EXPECT_EQ(ParentBreakState({}), kAllBreak);
    EXPECT_EQ(ParentBreakState({false, false}), kNoBreak);
    EXPECT_EQ(ParentBreakState({true, false, true, true}), kSomeBreak);
    EXPECT_EQ(ParentBreakState({true, true, true, true}), kAllBreak);
    EXPECT_EQ(BreakImage(kNoBreak), 0);
    // The image numbers don't follow the amount of breaking: partial is 2 and full is 1.
    EXPECT_EQ(BreakImage(kSomeBreak), 2);
    EXPECT_EQ(BreakImage(kAllBreak), 1);
}

}  // namespace
