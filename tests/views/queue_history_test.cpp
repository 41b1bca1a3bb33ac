#include "gui/shell/core/host.h"
#include "gui/views/history_errors.h"
#include "gui/views/queue_geometry.h"
#include "gui/views/queue_history.h"

#include "queue_fixture.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace {

// A simulator stand-in with queues (the shared FIFO stand-in) and a CAM, a
// set of valid entries; it counts the CAM data reads.
struct QueueStates : FifoStandIn {
    std::map<int, uint32_t> cam;  // valid entries: first packet word
    int cam_capacity = 8;
    std::map<int, int> cam_reads;

    // The meta tag names the instruction address 0x100 + packet and the
    // issue cycle 1000 + packet; packets of 0xBAD have none.
    bool GetMetaTag(const uint32_t* packet, uint32_t* record) override
    {
        if (packet[0] == 0xBAD)
            return false;
        record[4] = 0x100 + packet[0];
        record[12] = 1000 + packet[0];
        return true;
    }
    int GetArrayElement(int, int element, uint32_t*) override { return cam.count(element) ? 1 : -1; }
    bool GetCamData(int, int entry, uint32_t* words) override
    {
        // The count goes up before the lookup, and at() throws for an entry outside the map
        // instead of inventing data for one that is not valid.
        ++cam_reads[entry];
        words[0] = cam.at(entry);
        return true;
    }
    bool GetElementCount(int, int& count) override
    {
        count = cam_capacity;
        return true;
    }
    // Handles exist only for names already asked for through GetHandle; at() throws for others, so
    // call this after the states are attached, as Queues does in its constructor.
    int Handle(const std::string& name) { return handles.at(name); }
};

struct Queues {
    CQueueHistoryMgr manager;
    CChipQueueHistory chip;
    QueueStates states;
    int stops = 0;
    Queues()
    {
        manager.SetChips({{"", &chip}});
        manager.stop_simulation = [this] { ++stops; };
        manager.AttachSimStates(&states);
    }
    // The name must be one the chip knows, case included, because the pointer is dereferenced at
    // once.
    CQueueHistory& Queue(const std::string& name)
    {
        CQueueHistory* q = nullptr;
        chip.FindByName(name, q);
        return *q;
    }
};

TEST(QueueHistory, TheTwelveQueuesAndTheirIds)
{
    CChipQueueHistory chip;
    ASSERT_EQ(chip.queues.size(), 12u);
    EXPECT_EQ(chip.sdram.size() + chip.sram.size() + chip.fbi.size(), 12u);
    std::set<int> ids;
    for (const auto& q : chip.queues) {
        EXPECT_GE(q->GetCommandId(), 32945);
        EXPECT_LE(q->GetCommandId(), 32965);
        ids.insert(q->GetCommandId());
    }
    EXPECT_EQ(ids.size(), 12u);
    CQueueHistory* q = nullptr;
    ASSERT_TRUE(chip.FindByName("Pull Engine", q));
    // The names cross over: the Pull Engine queue reads fbi.push_fifo, and a later test feeds
    // fbi.pull_fifo to fill Push Engine.
    EXPECT_EQ(q->state_name, "fbi.push_fifo");
    EXPECT_FALSE(chip.FindByName("pull engine", q));
    ASSERT_TRUE(chip.FindByCommandId(32953, q));
    EXPECT_EQ(q->GetEntryText(2), "--");
    EXPECT_EQ(chip.queues[0]->GetEntryText(2), "2");
}

TEST(QueueHistory, SamplesHoldEntriesWithTheirSourceAndEmptyCyclesNoBlock)
{
    Queues s;
    const int h = s.states.Handle("sc.read_queue");
    CQueueHistory& q = s.Queue("SRAM Read");
    EXPECT_EQ(q.GetCapacity(), 16);
    EXPECT_EQ(q.GetNearFullLevel(), 10);
    s.states.fifos[h] = {7, 0xBAD};
    s.manager.OnCycle(1);
    s.states.fifos[h] = {};
    s.manager.OnCycle(2);
    EXPECT_EQ(q.GetSample(1), 2);
    EXPECT_EQ(q.GetSample(2), 0);
    EXPECT_EQ(q.GetEntry(2, 0), nullptr);
    const uint32_t* e = q.GetEntry(1, 0);
    ASSERT_NE(e, nullptr);
    // The three words are instruction address, issue cycle and packet: 0x100 + 7, 1000 + 7 and 7.
    EXPECT_EQ(std::vector<uint32_t>(e, e + 3), (std::vector<uint32_t>{0x107, 1007, 7}));
    e = q.GetEntry(1, 1);
    // Without a meta tag the entry still counts and keeps its packet, with address and cycle zero.
    EXPECT_EQ(std::vector<uint32_t>(e, e + 3), (std::vector<uint32_t>{0, 0, 0xBAD}));
    EXPECT_EQ(q.GetEntry(1, 2), nullptr);
    EXPECT_TRUE(HistoryFaults().IsPending(HistoryFault::MetaTag));
    // Taking the faults empties the shared list, so this one does not show up in a later test.
    HistoryFaults().Take();
}

TEST(QueueHistory, The1001stCycleDropsTheOldest)
{
    Queues s;
    const int h = s.states.Handle("dc.order_queue");
    s.states.fifos[h] = {1};
    for (int c = 0; c <= 1000; ++c)
        s.manager.OnCycle(c);
    int first = 0, last = 0;
    s.chip.GetCycleRange(first, last);
    EXPECT_EQ(first, 1);
    EXPECT_EQ(last, 1000);
    CQueueHistory& q = s.Queue("SDRAM Order");
    EXPECT_EQ(q.FirstCycle(), 1);
    EXPECT_EQ(q.CycleToIndex(0), -1);
    EXPECT_EQ(q.CycleToIndex(1001), -1);
    for (int c = 1; c <= 1000; ++c)
        ASSERT_LE(q.CycleToIndex(c), 999);
    EXPECT_EQ(q.GetSample(0), 0);
    EXPECT_EQ(q.GetSample(1000), 1);
}

// A rise fires on going from below 3 to 3 or more, a fall on going from 3 or more to below 3;
// staying on the same side is silent. In {0, 2, 3, 5, 2, 3} the rise fires at index 2, not at the
// 5 that follows, and again at index 5 after the dip to 2.
TEST(QueueHistory, BreakpointsFireOnCrossingTheThreshold)
{
    struct Case {
        bool rise;
        std::vector<int> counts;
        std::vector<int> fired_at;  // sample indexes
    };
    const Case cases[] = {
        {true, {0, 2, 3, 5, 2, 3}, {2, 5}},
        {false, {4, 2, 1, 5, 0}, {1, 4}},
    };
    for (const Case& c : cases) {
        Queues s;
        const int h = s.states.Handle("sc.order_queue");
        CQueueHistory& q = s.Queue("SRAM Order");
        q.SetBreakpoint({true, 3, !c.rise, c.rise});
        std::vector<int> fired;
        for (size_t i = 0; i < c.counts.size(); ++i) {
            s.states.fifos[h].assign(static_cast<size_t>(c.counts[i]), 1);
            const int before = s.stops;
            s.manager.OnCycle(static_cast<int>(i));
            if (s.stops != before)
                fired.push_back(static_cast<int>(i));
        }
        EXPECT_EQ(fired, c.fired_at) << c.rise;
        const std::vector<std::string> messages = s.manager.TakeBreakMessages();
        ASSERT_EQ(messages.size(), c.fired_at.size());
        EXPECT_EQ(messages[0], c.rise ? "The number of entries in the 'SRAM Order' queue rose to 3."
                                      : "The number of entries in the 'SRAM Order' queue fell below 3.");
        EXPECT_TRUE(s.manager.TakeBreakMessages().empty());
    }
}

TEST(QueueHistory, CamEntriesStillValidAreCopiedNotReadAgain)
{
    Queues s;
    CQueueHistory& cam = s.Queue("SRAM Lock CAM");
    s.states.cam = {{2, 20}, {5, 50}};
    s.manager.OnCycle(1);
    s.states.cam = {{0, 9}, {5, 50}, {6, 60}};  // 2 left, 0 and 6 came
    s.manager.OnCycle(2);
    // Entry 5 is valid in both cycles and is read once; cycle 2 reads just the newcomers 0 and 6.
    EXPECT_EQ(s.states.cam_reads, (std::map<int, int>{{0, 1}, {2, 1}, {5, 1}, {6, 1}}));
    ASSERT_EQ(cam.GetSample(2), 3);
    std::vector<uint32_t> packets;
    for (int i = 0; i < 3; ++i)
        packets.push_back(cam.GetEntry(2, i)[2]);
    EXPECT_EQ(packets, (std::vector<uint32_t>{9, 50, 60}));
    EXPECT_EQ(cam.GetEntry(2, 1)[0], 0x100u + 50);
    // The ring wraps and is cleared: the next valid entry is read afresh.
    s.manager.ClearAll();
    s.manager.OnCycle(3);
    EXPECT_EQ(s.states.cam_reads[5], 2);
}

TEST(QueueHistory, BlocksAreReusedOnceTheRingIsFull)
{
    Queues s;
    s.manager.SetHistoryCycles(50);
    const int h = s.states.Handle("fbi.hash_fifo");
    auto run = [&](int from, int to) {
        for (int c = from; c < to; ++c) {
            s.states.fifos[h].assign(static_cast<size_t>(c % 5), 3);
            s.manager.OnCycle(c);
        }
    };
    // 200 cycles fill the 50-cycle ring four times over, so allocation should have settled before
    // it is measured.
    run(0, 200);
    const size_t allocated = s.chip.Pool().Allocated();
    run(200, 2000);
    EXPECT_EQ(s.chip.Pool().Allocated(), allocated);
}

TEST(QueueHistory, SwitchesStartStopAndReadFaults)
{
    Queues s;
    const int h = s.states.Handle("fbi.pull_fifo");
    s.states.fifos[h] = {1, 2};
    s.manager.SetStartStop(true, 500, true);
    for (int c = 0; c < 1600; ++c)
        s.manager.OnCycle(c);
    EXPECT_EQ(s.stops, 1);
    CQueueHistory& q = s.Queue("Push Engine");
    // The ring holds 1000 cycles and the last is 1599, so a first cycle of 600 shows that
    // recording went on after the stop request.
    EXPECT_EQ(q.FirstCycle(), 600);
    s.manager.Enable(false);
    EXPECT_TRUE(q.IsEmpty());
    s.manager.OnCycle(1600);
    EXPECT_TRUE(q.IsEmpty());
    s.manager.Enable(true);
    s.manager.SetStartStop(false, 500, true);
    EXPECT_FALSE(s.manager.stop_when_done);

    // A fullness the simulator cannot give samples as empty and is
    // reported once, on the GUI thread.
    HistoryFaults().Take();
    s.states.fail_fullness = true;
    for (int c = 1601; c < 1700; ++c)
        s.manager.OnCycle(c);
    // The FIFO still holds two packets, so the 0 comes from the failed fullness call.
    EXPECT_EQ(q.GetSample(1650), 0);
    struct Prompt : IPrompt {
        int asked = 0;
        Answer Ask(const std::string&, Buttons, BoxIcon) override { return ++asked, Answer::Ok; }
    } prompt;
    Host().prompt = &prompt;
    HistoryFaults().ShowPending();
    // The prompt is a local, so the host must let go of it before the test ends.
    Host().prompt = nullptr;
    EXPECT_EQ(prompt.asked, 1);
}

using namespace queue_geometry;

TEST(QueueGeometry, RowsFollowGroupsWithGapsOnlyAfterShownSdram)
{
    Queues s;
    for (auto& q : s.chip.queues)
        q->displayed = false;
    s.Queue("SRAM Read").displayed = true;
    s.Queue("Hash").displayed = true;
    // Capacity 16 at scale 2.0: 32 pixels, after a margin of 4.
    std::vector<Row> rows = Rows(s.chip, 4, 4, 2.0f, 0);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].queue, &s.Queue("SRAM Read"));
    EXPECT_EQ(rows[0].top, 4);
    EXPECT_EQ(rows[0].bottom, 36);
    EXPECT_EQ(rows[1].top, 40);
    EXPECT_EQ(TotalHeight(s.chip, 4, 4, 2.0f), 4 + 2 * 36);
    EXPECT_EQ(HitTest(s.chip, 4, 4, 2.0f, 0, 38), nullptr);
    EXPECT_EQ(HitTest(s.chip, 4, 4, 2.0f, 0, 40), &s.Queue("Hash"));
    // Scrolled by 30, y 10 is content row 40, the top of Hash.
    EXPECT_EQ(HitTest(s.chip, 4, 4, 2.0f, 30, 10), &s.Queue("Hash"));

    s.Queue("SDRAM Order").displayed = true;
    rows = Rows(s.chip, 4, 4, 2.0f, 0);
    ASSERT_EQ(rows.size(), 3u);
    // With an SDRAM row shown each group change adds 4 more pixels: 36 + 8 = 44 and 76 + 8 = 84,
    // while before it SRAM Read and Hash were one plain gap apart.
    EXPECT_EQ(rows[1].top, 36 + 4 + 4);
    EXPECT_EQ(rows[2].top, 76 + 4 + 4);
    EXPECT_EQ(TotalHeight(s.chip, 4, 4, 2.0f), 4 + 3 * 36 + 8);
}

TEST(QueueGeometry, BarsAndTips)
{
    const Bar b = BarOf(12, 10, 16, 2.0f);
    // At 2 pixels an entry, the 10 up to the near-full level are black, the 2 above it red and the
    // 4 free places grey, adding up to 32.
    EXPECT_EQ(b.black, 20);
    EXPECT_EQ(b.red, 4);
    EXPECT_EQ(b.grey, 8);
    const Bar low = BarOf(3, 10, 16, 2.0f);
    EXPECT_EQ(low.black + low.red + low.grey, 32);
    EXPECT_EQ(low.red, 0);
    EXPECT_EQ(BarWidth(1), 1);
    EXPECT_EQ(BarWidth(5), 4);

    Queues s;
    for (auto& q : s.chip.queues)
        q->displayed = q->display_name == "SRAM Read";
    s.states.fifos[s.states.Handle("sc.read_queue")] = {1, 2, 3};
    s.manager.OnCycle(7);
    // Row 4..36; three entries fill 30..36.
    EXPECT_EQ(queue_geometry::TipText(s.chip, 4, 4, 2.0f, 0, 7, 33), "Entries: 3,  Queue Size: 16");
    // Pixel 29 is one above the bar and still gives the tip; 20 is too far up.
    EXPECT_EQ(queue_geometry::TipText(s.chip, 4, 4, 2.0f, 0, 7, 29), "Entries: 3,  Queue Size: 16");
    EXPECT_EQ(queue_geometry::TipText(s.chip, 4, 4, 2.0f, 0, 7, 20), "");
}

TEST(QueueGeometry, AxisSteps)
{
    struct Case {
        int label, width, step;
    };
    // A label needs 8 pixels to spare: at width 1, 92 + 8 fits a step of 100, but 93 + 8 does not
    // and moves on to 200.
    for (Case c : {Case{30, 5, 10}, {2, 5, 5}, {30, 1, 50}, {92, 1, 100}, {93, 1, 200}, {500, 1, 600}})
        EXPECT_EQ(AxisStep(c.label, c.width), c.step) << c.label << "/" << c.width;
    EXPECT_EQ(FirstAxisLabel(0, 5, 0, 10), 0);
    EXPECT_EQ(FirstAxisLabel(3, 5, 0, 10), 10);
    EXPECT_EQ(FirstAxisLabel(52, 5, 100, 10), 110);
    EXPECT_EQ(FirstAxisLabel(50, 5, 100, 10), 110);
    EXPECT_EQ(FirstAxisLabel(0, 5, 100, 10), 100);
}

}  // namespace
