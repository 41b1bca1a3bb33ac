// The Run Control window's rules: address and label texts, the combo
// boxes' histories, the step-thread list and filter of a project, which
// controls a debugger allows, and what each command hands the debugger.
#include "gui/debug/chip.h"
#include "gui/debug/console/model/run_control.h"
#include "gui/debug/session/sim_debugger.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using Items = std::vector<std::string>;

// A debugger that records what the window asks of it.
class RecordingDebugger : public CDebugger {
public:
    // One switch for the six optional checks below. CanRun does not depend on it, which is how the
    // tests tell Go from the other controls.
    bool allows = true;
    // Takes the names of silent, go and stop; the commands with arguments are recorded in the
    // fields below instead.
    std::vector<std::string> calls;
    Items labels, addresses;
    // Stays -1 until GotoCycle arrives, so a refused entry can be told from one that was handed
    // over.
    int64_t cycle = -1;
    int steps = 0;
    CThreadFilter filter;

    bool StartSession() override { return true; }
    void StopSession(bool) override {}
    void LoadMicrocode() override {}
    void Reset() override {}
    bool CanRun() const override { return true; }
    bool IsRunning() const override { return false; }
    void SetSilent(bool) override { calls.push_back("silent"); }
    void Go() override { calls.push_back("go"); }
    void Step() override {}
    void StepCycles(int n) override { steps = n; }
    void Stop() override { calls.push_back("stop"); }
    void SetStepThread(CThread*) override {}
    void GotoCycle(int64_t c) override { cycle = c; }
    void GotoLabels(const Items& l, const Items& a) override
    {
        // Both lists are overwritten by each call, so a list left out of the second call shows up
        // as empty and not as the previous one.
        labels = l;
        addresses = a;
    }
    void RunToCursor(int, CThread&) override {}
    bool ExecuteCommand(const std::string&, int, bool) override { return true; }
    bool ExecuteScript(const std::string&) override { return true; }
    bool SetBreakpoint(CLocationBreakpoint&, bool&) override { return true; }
    bool ClearBreakpoint(CLocationBreakpoint&) override { return true; }
    bool SaveState(const std::string&) override { return true; }
    bool RestoreState(const std::string&) override { return true; }
    void OnProjectOpened(CProject*) override {}
    void OnProjectClosed() override {}
    void ApplyThreadFilterMasks(const CThreadFilter& f) override { filter = f; }
    // A board's debugger answers no to all but go.
    bool CanSetSilent() const override { return allows; }
    bool CanStepCycles() const override { return allows; }
    bool CanSetStepThread() const override { return allows; }
    bool CanGotoCycle() const override { return allows; }
    bool CanGotoLabels() const override { return allows; }
    bool CanApplyThreadFilterMasks() const override { return allows; }
};

// The two functions are independent: SplitItems cuts at commas and trims blanks and tabs even when
// the text is no address list. A missing item is kept, so "1,,2" gives three items and "3," two. A
// semicolon does not separate.
TEST(RunControlTexts, AddressesAreDigitsBlanksAndCommas)
{
    struct Case {
        const char* text;
        bool address;
        Items items;
    } cases[] = {
        {"1, 2", true, {"1", "2"}},
        {"1,,2", true, {"1", "", "2"}},
        {" 17 ", true, {"17"}},
        {"3,", true, {"3", ""}},
        {"0x10", false, {"0x10"}},
        {"1;2", false, {"1;2"}},
        {"start#, loop#\t", false, {"start#", "loop#"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(run_control::IsAddressList(c.text), c.address) << c.text;
        EXPECT_EQ(run_control::SplitItems(c.text), c.items) << c.text;
    }
    // IsNumber is stricter than IsAddressList: digits alone, without a sign, blanks or commas.
    EXPECT_TRUE(run_control::IsNumber("120"));
    EXPECT_FALSE(run_control::IsNumber("12a"));
    EXPECT_FALSE(run_control::IsNumber(""));
    EXPECT_FALSE(run_control::IsNumber("-5"));
}

// Fill sorts the items as text, and Enter puts the typed text on top and copies the combo's whole
// list into the history it is given.
TEST(RunControlHistory, ATypedTextGoesToTheTopWithoutADuplicate)
{
    CComboHistory combo;
    Items history;
    combo.Fill({"50", "7", "300"});
    // Sorted as text and not by value: "300" comes before "50" because 3 is below 5, and "7" is
    // last.
    EXPECT_EQ(combo.Items(), (Items{"300", "50", "7"}));
    // Filling selects nothing; entering a text selects it at index 0.
    EXPECT_EQ(combo.Selected(), -1);
    // 5 keeps 50; 300 moves to the top.
    combo.Enter("5", history);
    EXPECT_EQ(history, (Items{"5", "300", "50", "7"}));
    combo.Enter("300", history);
    EXPECT_EQ(history, (Items{"300", "5", "50", "7"}));
    EXPECT_EQ(combo.Selected(), 0);
    // Labels compare without regard to case.
    CComboHistory labels;
    labels.Fill({"Loop#", "done#", "Begin#"});
    EXPECT_EQ(labels.Items(), (Items{"Begin#", "done#", "Loop#"}));
    labels.Enter("loop#", history);
    // The spelling just typed replaces the stored "Loop#". The numbers left in the history from
    // the other combo are gone, because Enter replaces the list and does not add to it.
    EXPECT_EQ(history, (Items{"loop#", "Begin#", "done#"}));
}

class RunControlProject : public ::testing::Test {
protected:
    CChip a{nullptr}, b{nullptr};
    // The window works on this object directly: the tests read here what a command recorded,
    // without asking for it back.
    CRunControlLists lists;
    CRunControl rc;
    RecordingDebugger debugger;

    void SetUp() override
    {
        a.GetConfigInfo().SetName("a");
        b.GetConfigInfo().SetName("");
        // Stored out of order, so that the cycle combo's sorting can be seen.
        lists.goto_cycles = {"200", "100"};
        lists.goto_labels = {"loop#"};
        lists.goto_addresses = {"3, 4"};
        rc.SetProject({&a, &b}, lists);
        rc.SetDebugger(&debugger);
    }
};

TEST_F(RunControlProject, TheStepThreadsAndTheFilterCoverEveryThread)
{
    const auto& items = rc.StepThreads();
    // One entry for all threads and then 24 per chip, so the second chip's threads begin at index
    // 1 + 24 = 25.
    ASSERT_EQ(items.size(), 1u + 2 * 24);
    EXPECT_EQ(items[0].text, "All threads");
    // A null thread is what stands for "All threads"; code that uses the entry has to expect it.
    EXPECT_EQ(items[0].thread, nullptr);
    EXPECT_EQ(items[1].text, "Thread0 (0) [a]");
    EXPECT_EQ(items[1].thread, &a.GetThread(0, 0));
    EXPECT_EQ(items[6].text, "Thread5 (1) [a]");
    EXPECT_EQ(items[25].text, "Thread0 (0)");
    EXPECT_EQ(items[25].thread, &b.GetThread(0, 0));
    const CThreadFilter& f = rc.CurrentFilter();
    ASSERT_EQ(f.chips.size(), 2u);
    EXPECT_EQ(f.chips[0].chip_name, "a");
    // The first filter lets everything through: 0x3F has six engine bits and 0xF four context
    // bits, and 6 x 4 gives the 24 threads listed per chip.
    EXPECT_EQ(f.chips[0].microengine_mask, 0x3F);
    EXPECT_EQ(f.chips[0].context_mask, 0xF);
    for (int m : f.chips[1].engine_context_masks)
        EXPECT_EQ(m, 0xF);
    EXPECT_EQ(rc.Cycles().Items(), (Items{"100", "200"}));
}

// The steps build on each other: each expected history contains what the earlier commands
// recorded, so their order matters.
TEST_F(RunControlProject, CommandsHandTheDebuggerWhatWasTyped)
{
    CRunControl::Result r = rc.GotoLabels("loop#, done#", "1, 2");
    EXPECT_TRUE(r.ran);
    EXPECT_EQ(debugger.labels, (Items{"loop#", "done#"}));
    EXPECT_EQ(debugger.addresses, (Items{"1", "2"}));
    // The history keeps the text as it was typed, "1, 2" as one entry, while the debugger receives
    // the split items.
    EXPECT_EQ(lists.goto_addresses, (Items{"1, 2", "3, 4"}));
    EXPECT_TRUE(lists.modified);
    // Labels alone, and addresses alone.
    rc.GotoLabels("", "7");
    EXPECT_EQ(debugger.labels, Items{});
    EXPECT_EQ(debugger.addresses, Items{"7"});
    rc.GotoLabels("a#", "");
    EXPECT_EQ(debugger.labels, Items{"a#"});
    EXPECT_EQ(debugger.addresses, Items{});
    // A hexadecimal address is refused after the labels were recorded.
    debugger.labels.clear();
    r = rc.GotoLabels("back#", "0x10");
    EXPECT_FALSE(r.ran);
    EXPECT_EQ(r.message, "Address must be a numeric value.");
    EXPECT_EQ(r.focus, CRunControl::kAddressCombo);
    EXPECT_EQ(debugger.labels, Items{});
    // The labels are recorded before the address is checked, so "back#" is on top although the
    // command did not run. The refused address is not recorded, and "7" remains first.
    EXPECT_EQ(lists.goto_labels.front(), "back#");
    EXPECT_EQ(lists.goto_addresses.front(), "7");
    r = rc.GotoLabels("", "");
    EXPECT_EQ(r.message, "Please specify the label(s) and/or address(es) that you want to go to. ");
    EXPECT_EQ(r.focus, CRunControl::kLabelCombo);

    r = rc.GotoCycle("");
    EXPECT_EQ(r.message, "Please enter the cycle count that you want to go to.");
    r = rc.GotoCycle("12a");
    EXPECT_EQ(r.message, "Value must be a number.");
    EXPECT_EQ(r.focus, CRunControl::kCycleCombo);
    // Still the starting value, so neither refused text reached the debugger.
    EXPECT_EQ(debugger.cycle, -1);
    // 5000000000 does not fit in 32 bits; it arrives whole only if the text is converted to a
    // 64-bit count.
    EXPECT_TRUE(rc.GotoCycle("5000000000").ran);
    EXPECT_EQ(debugger.cycle, 5000000000LL);
    // The new count stands above the sorted ones, and the refused "12a" has left no entry.
    EXPECT_EQ(lists.goto_cycles, (Items{"5000000000", "100", "200"}));

    r = rc.GoFor("");
    EXPECT_EQ(r.message, "Please enter number of cycles to Go For.");
    EXPECT_EQ(r.focus, CRunControl::kGoForEdit);
    EXPECT_TRUE(rc.GoFor("25").ran);
    // Go For reaches the debugger through StepCycles, as a plain int.
    EXPECT_EQ(debugger.steps, 25);

    // A filter for one chip of the two, with one engine bit set. It replaces the current filter as
    // a whole and is not merged with it, so one chip is left in both places.
    CThreadFilter only;
    CChipArtMasks masks;
    masks.chip_name = "a";
    masks.microengine_mask = 1;
    only.chips.push_back(masks);
    rc.ApplyFilter(only);
    ASSERT_EQ(debugger.filter.chips.size(), 1u);
    EXPECT_EQ(debugger.filter.chips[0].microengine_mask, 1);
    ASSERT_EQ(rc.CurrentFilter().chips.size(), 1u);

    // Closing the project empties the histories and the saved filters.
    lists.thread_filters.push_back(only);
    rc.ClearProject();
    EXPECT_TRUE(lists.goto_cycles.empty() && lists.goto_labels.empty() && lists.goto_addresses.empty());
    EXPECT_TRUE(lists.thread_filters.empty());
    EXPECT_TRUE(rc.Cycles().Items().empty());
}

TEST_F(RunControlProject, ControlsFollowTheSessionAndTheDebuggersChecks)
{
    run_control::CControlStates s = run_control::ControlStates(false, &debugger);
    // All of these must be off for the joined condition to be false. The debugger would allow each
    // of them, so it is the missing session that turns them off.
    EXPECT_FALSE(s.silent || s.go || s.step_group || s.step_thread || s.cycle_group || s.label_group ||
                 s.thread_filter);
    EXPECT_TRUE(s.stop);
    s = run_control::ControlStates(true, &debugger);
    EXPECT_TRUE(s.silent && s.go && s.step_group && s.step_thread && s.cycle_group && s.label_group &&
                s.thread_filter);
    // On a board only Go follows its test.
    debugger.allows = false;
    s = run_control::ControlStates(true, &debugger);
    // CanRun is still true, so Go stays on while the six refused checks turn off their own
    // controls. Stop is on in all three cases.
    EXPECT_TRUE(s.go);
    EXPECT_FALSE(s.silent || s.step_group || s.step_thread || s.cycle_group || s.label_group ||
                 s.thread_filter);
    EXPECT_TRUE(s.stop);
}

}  // namespace
