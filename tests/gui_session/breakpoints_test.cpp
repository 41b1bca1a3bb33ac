// Location breakpoints against a debugger that may refuse: the list keeps
// each breakpoint in the state the target has, asks the user what to do
// about a breakpoint that instruction sequencing forbids, and reports a
// pass with refusals once.
#include "gui/debug/debug_records.h"
#include "gui/shell/project/project.h"

#include "../gui/gui_test_support.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace {

// Lines with code are the even ones; the target refuses the lines named,
// for sequencing.
class Side : public IBreakpointSide {
public:
    bool debugging = true;
    std::set<int> refused;
    bool refuse_clear = false;
    std::vector<std::string> calls;

    bool IsDebugging() override { return debugging; }
    bool SetOnTarget(CLocationBreakpoint& b, bool& sequencing) override
    {
        calls.push_back("set " + std::to_string(b.line) + " " +
                        std::to_string(b.all_contexts ? 0xF : b.context_mask));
        if (!refused.count(b.line))
            return true;
        sequencing = true;
        return false;
    }
    bool ClearOnTarget(CLocationBreakpoint& b) override
    {
        calls.push_back("clear " + std::to_string(b.line));
        return !refuse_clear;
    }
    bool ResolveLine(CMicroEngine&, int& line) override
    {
        line += line % 2;
        return true;
    }
    bool IsEngineLoaded(const CMicroEngine&) override { return true; }
};

class Breakpoints : public HostFixture {
protected:
    CProject project;
    CMicroEngine* engine = nullptr;
    Side side;
    CLocationBreakpointList list;
    void SetUp() override
    {
        HostFixture::SetUp();
        engine = &project.AddChip(std::make_unique<CChip>(&project))->GetEngine(0);
        list.side = &side;
    }
    CLocationBreakpoint* At(int line)
    {
        CLocationBreakpoint* b = nullptr;
        list.Find(engine, line, b);
        return b;
    }
};

TEST_F(Breakpoints, ANewBreakpointStartsDisabledForEveryContext)
{
    CLocationBreakpoint b(engine, 3);
    EXPECT_FALSE(b.enabled);
    EXPECT_TRUE(b.all_contexts);
    EXPECT_EQ(b.context_mask, 0);
}

TEST_F(Breakpoints, InsertOnALineWithoutCodeSetsTheNextOneAndTheLineFollows)
{
    int line = 5;
    bool set = false;
    ASSERT_TRUE(list.ToggleBreakpoint(engine, line, set));
    EXPECT_TRUE(set);
    EXPECT_EQ(line, 6);
    ASSERT_NE(At(6), nullptr);
    EXPECT_TRUE(At(6)->enabled);
    EXPECT_EQ(side.calls, std::vector<std::string>{"set 6 15"});
    // Insert/Remove on a disabled breakpoint enables it; on an enabled one
    // removes it from the target and the list.
    ASSERT_TRUE(list.ToggleEnable(engine, 6));
    EXPECT_FALSE(At(6)->enabled);
    ASSERT_TRUE(list.ToggleBreakpoint(engine, line, set));
    EXPECT_TRUE(set);
    EXPECT_TRUE(At(6)->enabled);
    ASSERT_TRUE(list.ToggleBreakpoint(engine, line, set));
    EXPECT_FALSE(set);
    EXPECT_EQ(At(6), nullptr);
    EXPECT_EQ(side.calls, (std::vector<std::string>{"set 6 15", "clear 6", "set 6 15", "clear 6"}));
    EXPECT_TRUE(prompt.asked.empty());
}

TEST_F(Breakpoints, SequencingRefusalsAreToldOrOfferTheRemoval)
{
    side.refused = {4};
    int line = 4;
    bool set = false;
    EXPECT_FALSE(list.ToggleBreakpoint(engine, line, set));
    EXPECT_TRUE(list.breakpoints.empty());
    ASSERT_EQ(prompt.asked.size(), 1u);
    EXPECT_EQ(prompt.asked[0],
              "Breakpoint can't be set at line 5 because of instruction sequencing restrictions.");

    // A breakpoint read from the options file, disabled, that the target
    // will not take: No keeps it, Yes deletes it.
    side.debugging = false;
    ASSERT_TRUE(list.ToggleBreakpoint(engine, line, set));
    ASSERT_TRUE(list.ToggleEnable(engine, 4));
    side.debugging = true;
    for (Answer answer : {Answer::No, Answer::Yes}) {
        prompt.answers.push_back(answer);
        EXPECT_FALSE(list.ToggleEnable(engine, 4));
        EXPECT_EQ(prompt.asked.back(),
                  "Breakpoint can't be enabled at line 5 because of instruction sequencing restrictions.\n"
                  "Do you want to remove it?");
        EXPECT_EQ(At(4) != nullptr, answer == Answer::No);
        if (At(4)) {
            EXPECT_FALSE(At(4)->enabled);
        }
    }
}

TEST_F(Breakpoints, EnableAllReportsRefusalsOnce)
{
    side.debugging = false;
    for (int line : {0, 2, 4, 6}) {
        int l = line;
        bool set = false;
        ASSERT_TRUE(list.ToggleBreakpoint(engine, l, set));
    }
    ASSERT_TRUE(list.DisableAll());
    side.debugging = true;
    EXPECT_TRUE(list.EnableAll());
    EXPECT_TRUE(prompt.asked.empty());
    ASSERT_TRUE(list.DisableAll());
    side.refused = {2, 6};
    EXPECT_FALSE(list.EnableAll());
    ASSERT_EQ(prompt.asked.size(), 1u);
    EXPECT_EQ(prompt.asked[0], "One or more breakpoints couldn't be enabled.");
    EXPECT_TRUE(At(0)->enabled && At(4)->enabled);
    EXPECT_FALSE(At(2)->enabled || At(6)->enabled);
    EXPECT_TRUE(list.AnyEnabled() && list.AnyDisabled());
    // A refused disable leaves the breakpoint enabled.
    side.refuse_clear = true;
    EXPECT_FALSE(list.DisableAll());
    EXPECT_EQ(prompt.asked.back(), "One or more breakpoints couldn't be disabled.");
    EXPECT_TRUE(At(0)->enabled);
}

TEST_F(Breakpoints, AContextMaskIsSentAgainOnlyWhenItChanges)
{
    int line = 2;
    bool set = false, sequencing = false;
    ASSERT_TRUE(list.ToggleBreakpoint(engine, line, set));
    CLocationBreakpoint& b = *At(2);
    side.calls.clear();
    ASSERT_TRUE(b.SetContextMask(0x5, sequencing, &side));  // from all contexts: always sent
    ASSERT_TRUE(b.SetContextMask(0x5, sequencing, &side));  // the same mask: nothing
    ASSERT_TRUE(b.SetAllContexts(sequencing, &side));
    ASSERT_TRUE(b.SetAllContexts(sequencing, &side));
    EXPECT_EQ(side.calls, (std::vector<std::string>{"clear 2", "set 2 5", "clear 2", "set 2 15"}));
    // A refused set disables the breakpoint.
    side.refused = {2};
    EXPECT_FALSE(b.SetContextMask(0x3, sequencing, &side));
    EXPECT_FALSE(b.enabled);
}

TEST_F(Breakpoints, ReapplyingDisablesWhatTheTargetRefusesWithOneBox)
{
    side.debugging = false;
    for (int line : {0, 2, 4}) {
        int l = line;
        bool set = false;
        ASSERT_TRUE(list.ToggleBreakpoint(engine, l, set));
    }
    side.refused = {0, 4};
    list.ReapplyAll();
    EXPECT_FALSE(At(0)->enabled || At(4)->enabled);
    EXPECT_TRUE(At(2)->enabled);
    ASSERT_EQ(prompt.asked.size(), 1u);
    EXPECT_EQ(prompt.asked[0],
              "One or more breakpoints are being disabled because of instruction sequencing restrictions.");
    // Removing all clears the enabled ones on the target first.
    side.debugging = true;
    side.calls.clear();
    list.RemoveAll();
    EXPECT_TRUE(list.breakpoints.empty());
    EXPECT_EQ(side.calls, std::vector<std::string>{"clear 2"});
}

}  // namespace
