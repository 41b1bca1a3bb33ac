/*
 * Checks the stored side of the history views: label lists, the options page, a thread's signal
 * masks and the toolbar settings. Label names may be held before they have addresses, and Resolve
 * later matches them through a finder. Options are validated separately from being applied to the
 * queue and thread managers. Settings and colours make a round trip through a settings store, then
 * are loaded from malformed text.
 */
#include "gui/views/history_options.h"
#include "gui/views/queue_history.h"
#include "gui/views/thread_history.h"
#include "history_fixture.h"

#include <gtest/gtest.h>

namespace {

// The list is captured by value, so the finder outlives its argument. Names must match exactly,
// hash included, and a miss leaves label untouched.
LabelFinder Finder(std::vector<CCodeLabel> known)
{
    return [known](const std::string& name, CCodeLabel& label) {
        for (const CCodeLabel& l : known)
            if (l.name == name) {
                label = l;
                return true;
            }
        return false;
    };
}

TEST(HistoryLabels, ResolvedLabelsStaySortedAndSingle)
{
    CHistoryLabels labels;
    // Inserted out of address order and with b# twice; three sorted entries must remain, in names
    // as well.
    for (CCodeLabel l : {CCodeLabel{"c#", 40}, {"a#", 10}, {"b#", 25}, {"b#", 25}})
        labels.InsertByAddress(l);
    std::vector<int> addresses;
    for (const CCodeLabel& l : labels.Resolved())
        addresses.push_back(l.address);
    EXPECT_EQ(addresses, (std::vector<int>{10, 25, 40}));
    EXPECT_EQ(labels.names.size(), 3u);
    CCodeLabel found;
    EXPECT_TRUE(labels.FindAtAddress(25, found));
    EXPECT_EQ(found.name, "b#");
    // The lookup is exact: 26 does not fall back to the label at 25.
    EXPECT_FALSE(labels.FindAtAddress(26, found));
}

TEST(HistoryLabels, NamesWaitForDebugInformation)
{
    CHistoryLabels labels;
    labels.AddLabel("loop#");
    labels.AddLabel("gone#");
    labels.AddLabel("start#");
    EXPECT_TRUE(labels.Resolved().empty());
    // Counts characters, hash included, and does so before any name has an address: "start#" has
    // 6.
    EXPECT_EQ(labels.LongestName(), 6u);
    labels.Resolve(Finder({{"start#", 0}, {"loop#", 12}}));
    // gone# is dropped, and loop# stays ahead of start# although its address 12 is the higher one,
    // so names need not follow address order.
    EXPECT_EQ(labels.names, (std::vector<std::string>{"loop#", "start#"}));
    EXPECT_EQ(labels.Resolved().size(), labels.names.size());
    // With debug information a name that does not resolve is dropped.
    labels.AddLabel("nowhere#", Finder({}));
    EXPECT_EQ(labels.Resolved().size(), 2u);
    labels.Clear();
    EXPECT_TRUE(labels.names.empty());
    EXPECT_EQ(labels.LongestName(), 0u);
}

TEST(HistoryOptionsPage, ValuesAreCheckedBeforeTheyApply)
{
    struct Case {
        unsigned cycles;
        bool start;
        std::string text;
        bool accepted;
    };
    // Both ends of 1 to 10000 are accepted and their outer neighbours refused. An empty start text
    // matters just when start_at_cycle is set.
    for (Case c : {Case{0, false, "", false},
                   {10001, false, "", false},
                   {1, false, "", true},
                   {10000, false, "", true},
                   {1000, true, "", false},
                   {1000, true, "250", true}}) {
        CHistoryOptions o;
        o.cycles = c.cycles;
        o.start_at_cycle = c.start;
        o.start_text = c.text;
        // Validate returns the message to show, and an empty string means the values are
        // acceptable.
        EXPECT_EQ(o.Validate().empty(), c.accepted) << c.cycles << " " << c.text;
    }
    CHistoryOptions o;
    o.start_at_cycle = true;
    EXPECT_EQ(o.Validate(), "You must specify the cycle at which to start collecting history.");
}

TEST(HistoryOptionsPage, OkAppliesOnlyTheGlobalSwitchWhileCollectingIsOff)
{
    bool collecting = true;
    CQueueHistoryMgr queues;
    CThreadHistoryMgr threads;
    int cycles = 0;
    auto set_cycles = [&](int n) { cycles = n; };

    CHistoryOptions on;
    on.thread = false;
    on.cycles = 2000;
    on.start_at_cycle = true;
    on.start_text = "300";
    on.stop = true;
    on.Apply(collecting, queues, threads, set_cycles);
    EXPECT_TRUE(collecting);
    EXPECT_TRUE(queues.enabled);
    EXPECT_FALSE(threads.enabled);
    EXPECT_EQ(cycles, 2000);
    EXPECT_TRUE(queues.start_at_cycle);
    EXPECT_EQ(queues.start_cycle, 300);
    EXPECT_TRUE(queues.stop_when_done);
    EXPECT_FALSE(threads.start_at_cycle);  // thread history off: its start is left alone

    // Each value differs from the one in force (queue on, 2000 cycles), so finding the old ones
    // afterwards shows that Apply went no further than the global switch.
    CHistoryOptions off;
    off.collecting = false;
    off.queue = false;
    off.cycles = 5;
    off.Apply(collecting, queues, threads, set_cycles);
    EXPECT_FALSE(collecting);
    EXPECT_TRUE(queues.enabled);
    EXPECT_EQ(cycles, 2000);
    EXPECT_EQ(queues.start_cycle, 300);
}

TEST(ThreadSignals, HandlesTakenOncePerSessionAndSignalsShifted)
{
    struct Counting : FakeStates {
        std::vector<int> deleted;
        void DeleteHandle(int h) override { deleted.push_back(h); }
    } first, second;
    // Set requests handles too, which is why the baseline is taken after both calls.
    first.Set("c0.f2.ctl.thread_trigger_mask_3", 0x81);
    first.Set("c0.f2.ctl.enabled_signals_3", 0x6);
    CThreadSignals signals("c0.f2", 3);
    const int before = first.handle_requests;
    ASSERT_TRUE(signals.Read(&first));
    ASSERT_TRUE(signals.Read(&first));
    // Two states cost two requests on the first Read; the second Read reuses the handles.
    EXPECT_EQ(first.handle_requests, before + 2);
    EXPECT_EQ(signals.trigger_mask, 0x81u);
    // The enabled mask is shifted right by one (0x6 gives 3, 0x10 gives 8), while the trigger mask
    // is taken as it stands.
    EXPECT_EQ(signals.enabled_signals, 3u);
    // Another session: the old handles go back, new ones are taken.
    second.Set("c0.f2.ctl.enabled_signals_3", 0x10);
    ASSERT_TRUE(signals.Read(&second));
    EXPECT_EQ(first.deleted.size(), 2u);
    EXPECT_EQ(signals.enabled_signals, 8u);
    EXPECT_EQ(signals.trigger_mask, 0u);
}

}  // namespace

#include "gui/shell/core/settings_store.h"

namespace {

TEST(ThreadHistoryBarSettings, RoundTripAndMalformedValues)
{
    CSettingsStore store("/nonexistent/never-written.ini");
    CThreadHistoryBarSettings s;
    s.cycle_width = 12;
    s.show_queues = false;
    s.Save(store);
    CReferenceColors colors;
    colors.colors = {0x0000FF, 0x00FF00, 0xFF0000, 0x123456, 0xABCDEF};
    SaveReferenceColors(store, "ThreadHistory", colors);
    CThreadHistoryBarSettings back;
    back.Load(store);
    EXPECT_EQ(back.cycle_width, 12);
    EXPECT_TRUE(back.show_threads);
    EXPECT_FALSE(back.show_queues);
    CReferenceColors read;
    LoadReferenceColors(store, "ThreadHistory", read);
    EXPECT_EQ(read, colors);

    struct Case {
        const char* width;
        int expected;
    };
    // Numbers are clamped to 1 through 25, so 40 gives 25 and -3 gives 1. Text that is not wholly
    // a number gives 5, which is why "7x" does not become 7.
    for (Case c : {Case{"40", 25}, {"0", 1}, {"-3", 1}, {"abc", 5}, {"", 5}, {"7x", 5}}) {
        store.SetString("ThreadHistory", "CycleWidth", c.width);
        CThreadHistoryBarSettings t;
        t.Load(store);
        EXPECT_EQ(t.cycle_width, c.expected) << c.width;
    }
    for (const char* bad : {"00ff", "zz00000000000000000000000000000000000000", ""}) {
        store.SetString("ThreadHistory", "ReferenceHistoryColors", bad);
        CReferenceColors r;
        // A colour changed beforehand shows that a malformed value restores the defaults instead
        // of leaving the object as it was.
        r.colors[0] = 7;
        LoadReferenceColors(store, "ThreadHistory", r);
        EXPECT_EQ(r, CReferenceColors{}) << bad;
    }
}

}  // namespace
