// The device's units one at a time: the poll word rotation, cells in the
// input segments' virtual queues, the output ports' choice and the ready
// poller.
#include <gtest/gtest.h>

#include "xsw_harness.h"

namespace {

using xsw_test::force;
using xsw_test::Harness;
using xsw_test::lane;
using xsw_test::messages;

TEST(Device, PollWordRotatesThroughTheSegments)
{
    Harness h(1, {false, false});
    xsw::Device& d = h.dev();
    EXPECT_EQ(d.poll_word(), 0u);
    for (int i = 0; i < 8; ++i)
        force(d.segment[i]->queue_number, i);  // each segment's status names it
    // The word taken in a cycle is read in the next, whose slot counter
    // names its segment: 1 after the first clock, then 2, ..., 7, 0, 1.
    for (int cycle = 1; cycle <= 10; ++cycle) {
        d.evaluate();
        d.clock();
        EXPECT_EQ(d.slot_counter(), static_cast<uint32_t>(cycle & 7));
        // The first cycle is left out because the forced queue numbers pass through each segment's
        // status register before they can reach the poll word.
        if (cycle > 1) {
            EXPECT_EQ(d.poll_word(), d.slot_counter()) << cycle;
        }
    }
}

TEST(Device, FirstClockShowsSegmentOne)
{
    Harness h(1, {false, false});
    xsw::Device& d = h.dev();
    // Forcing the status registers themselves skips the stage that delays the queue number, so the
    // very first clock already shows the word of segment 1.
    for (int i = 0; i < 8; ++i)
        force(d.segment[i]->poll_status, i);
    d.evaluate();
    d.clock();
    EXPECT_EQ(d.slot_counter(), 1u);
    EXPECT_EQ(d.poll_word(), 1u);
}

// A cell into segment s, queue q, for output port p: header, route, body.
void cell(Harness& h, int s, int q, int port, int body, bool end, bool idle_after = true)
{
    xsw::Input_segment& seg = *h.dev().segment[s];
    lane(seg, 0xC0u | q, true, false);
    h.clock_and_evaluate();
    // The route byte carries the port in its top three bits: port 1 gives 0x20, port 3 gives 0x60.
    lane(seg, static_cast<uint32_t>(port << 5), false, false);
    h.clock_and_evaluate();
    for (int b = 0; b < body; ++b) {
        // The end flag goes with the last body byte only. With a body of 0 bytes the loop never
        // runs, so the cell gets no end even if one is asked for.
        lane(seg, 0x20u + b, false, false, end && b == body - 1);
        h.clock_and_evaluate();
    }
    if (idle_after) {
        lane(seg, 0, false, true);
        h.clock_and_evaluate();
        h.clock_and_evaluate();
    }
}

TEST(Segment, IdleCycleEndsTheCell)
{
    Harness h(1, {false, false});
    // Shifted by segment number 2, 0xFF is still 0x3F, so this segment grants nothing. The
    // register is clocked by hand to have the gate closed before the header arrives.
    h.dev().csr.segment_gate.set(0xFF), h.dev().csr.segment_gate.clock();  // nothing leaves
    cell(h, 2, 4, 1, 5, true);
    const xsw::Vq_status& v = h.dev().segment[2]->vq[4];
    EXPECT_EQ(v.cell_count(), 1u);
    ASSERT_EQ(v.descriptors.size(), 1u);
    // Flag 6 of the header (0xC4), end seen, and four cycles after the
    // first body byte.
    EXPECT_EQ(v.descriptors.peek(), 0x80 | 0x10 | 4);
    EXPECT_EQ(v.state(), 2u) << "a cell with its end is waiting to drain";
}

// The state and cell count a queue has at the moment the next cell starts, and whether that cell
// must overflow it.
struct Overflow_case {
    int queue;
    uint32_t state, count;
    bool overflows;
};

class VqOverflow : public ::testing::TestWithParam<Overflow_case> {};

TEST_P(VqOverflow, CellStartAtDepthOrWhileDraining)
{
    const Overflow_case& c = GetParam();
    Harness h(1, {false, false});
    xsw::Input_segment& s = *h.dev().segment[0];
    force(s.vq[c.queue].state, c.state);
    force(s.vq[c.queue].cell_count, c.count);
    force(s.queue_number, c.queue);
    force(s.cell_state, 1);  // the header was seen: a cell starts
    // Building the harness already logs a message about the created switch, which would spoil the
    // comparison with the whole text below.
    messages().clear();
    s.evaluate();
    // Nothing is clocked here, so the outcome is read from the next value. State 3 marks an
    // overflowed queue.
    EXPECT_EQ(s.vq[c.queue].state.next() == 3, c.overflows);
    const std::string m =
        "fbus> ERROR!!! fifo overflow in xsw 0 inseg 0 vq " + std::to_string(c.queue) + "\n";
    EXPECT_EQ(messages() == m, c.overflows) << messages();
}

// The depth depends on the queue: queue 0 still takes a cell at count 7 and overflows at 8, queue
// 5 does so at 3 and 4. In state 2, draining, a single counted cell is enough to overflow.
INSTANTIATE_TEST_SUITE_P(Table, VqOverflow,
                         ::testing::Values(Overflow_case{0, 1, 8, true}, Overflow_case{0, 1, 7, false},
                                           Overflow_case{5, 1, 4, true}, Overflow_case{5, 1, 3, false},
                                           Overflow_case{3, 2, 1, true}, Overflow_case{3, 2, 0, false}));

struct Gate_case {
    uint32_t gate;
    int segment;
    bool granted;
};

class SegmentGate : public ::testing::TestWithParam<Gate_case> {};

TEST_P(SegmentGate, RefusesGrantsWhileGateShiftedBySegmentIsNonzero)
{
    const Gate_case& c = GetParam();
    Harness h(1, {false, false});
    xsw::Device& d = h.dev();
    force(d.csr.segment_gate, c.gate);
    force(d.port[3]->transmit_state, 1);
    // An entry holds the segment above the four queue bits, so segment 7 with queue 6 is 0x76.
    // Port 3, in its offer state, thereby asks exactly the segment under test.
    force(d.port[3]->head_entry, static_cast<uint32_t>(c.segment << 4 | 6));
    d.segment[c.segment]->evaluate();
    EXPECT_EQ(d.segment[c.segment]->grant[3].granted.next(), c.granted ? 1u : 0u);
    if (c.granted) {
        EXPECT_EQ(d.segment[c.segment]->grant[3].queue.next(), 6u);
    }
}

// A set gate bit closes its own segment and those below it: 0x80 shifted by 7 is 1 and by 0 is
// 0x80, both refused, while 0x04 shifted by 3 is 0, so segment 3 may grant.
INSTANTIATE_TEST_SUITE_P(Table, SegmentGate,
                         ::testing::Values(Gate_case{0x00, 0, true}, Gate_case{0x01, 0, false},
                                           Gate_case{0x01, 1, true}, Gate_case{0x01, 7, true},
                                           Gate_case{0x80, 0, false}, Gate_case{0x80, 7, false},
                                           Gate_case{0x04, 2, false}, Gate_case{0x04, 3, true}));

TEST(Segment, CellIsAnnouncedInExactlyOneSlot)
{
    Harness h(1, {false, false});
    force(h.dev().csr.segment_gate, 0xFF);
    xsw::Input_segment& s = *h.dev().segment[5];
    lane(s, 0xC1, true, false);
    h.clock_and_evaluate();
    lane(s, 0x60, false, false);  // port 3
    h.clock_and_evaluate();
    int announced = 0;
    // The body goes on without an end flag or idle cycle, so the cell stays open. Forty cycles
    // cover five rounds of the eight slots, enough for a repeated announcement to be counted.
    for (int i = 0; i < 40; ++i) {
        lane(s, 0x11, false, false);
        h.clock_and_evaluate();
        const uint32_t pw = h.dev().poll_word();
        // Bit 12 marks an announcement, bits 9 to 11 hold the port and the low four bits the
        // queue. The segment is not in the word; it follows from the slot counter.
        if (pw & 0x1000) {
            ++announced;
            EXPECT_EQ(h.dev().slot_counter(), 5u);
            EXPECT_EQ((pw >> 9) & 7, 3u);
            EXPECT_EQ(pw & 15, 1u);
        }
    }
    EXPECT_EQ(announced, 1);
}

TEST(Port, PollModeZeroQueuesAtSlotThree)
{
    Harness h(1, {false, false});
    xsw::Device& d = h.dev();
    xsw::Output_port& p = *d.port[2];
    force(d.slot_counter, 1);
    force(d.poll_word, 0x1000 | 2 << 9 | 5 << 4 | 9);  // port 2, FIFO 5, queue 9
    // Clocks only the registers and the FIFO this test follows. The device's slot counter and poll
    // word stay as forced, which a full device clock would not allow.
    auto settle_port = [&] {
        p.evaluate();
        force(p.pending, p.pending.next());
        force(p.pending_entry, p.pending_entry.next());
        p.descriptor_fifo[5].clock();
    };
    settle_port();
    EXPECT_EQ(p.pending(), 1u);
    EXPECT_TRUE(p.descriptor_fifo[5].empty());
    // With the poll word cleared, the entry queued at slot 3 can only come from what the port kept
    // at slot 1.
    force(d.poll_word, 0);
    force(d.slot_counter, 2);
    settle_port();
    EXPECT_TRUE(p.descriptor_fifo[5].empty());
    force(d.slot_counter, 3);
    settle_port();
    ASSERT_FALSE(p.descriptor_fifo[5].empty());
    EXPECT_EQ(p.descriptor_fifo[5].peek(), 1 << 4 | 9) << "segment 1 (the slot), queue 9";
    EXPECT_EQ(p.pending(), 0u);
}

TEST(Port, ChoicesAlternateBetweenTheGroups)
{
    Harness h(1, {true, true});  // slave ports: no ready mask
    xsw::Output_port& p = *h.dev().port[0];
    // Two FIFOs from the lower group of eight and two from the upper. Each holds its own number.
    for (int k : {1, 2, 9, 10}) {
        p.descriptor_fifo[k].push(static_cast<uint8_t>(k));
        p.descriptor_fifo[k].clock();
    }
    std::vector<uint32_t> chosen;
    for (int i = 0; i < 4; ++i) {
        p.evaluate();
        force(p.selection, p.selection.next());
        chosen.push_back(p.selection() & 15);
        // The offer state records the choice and flips the group.
        force(p.transmit_state, 1);
        // The FIFOs are not clocked in this loop, so all four keep their entries. Only the group
        // toggle and the last FIFO served in each group move the choice on.
        p.evaluate();
        force(p.group_toggle, p.group_toggle.next());
        force(p.last_served_a, p.last_served_a.next());
        force(p.last_served_b, p.last_served_b.next());
        force(p.transmit_state, 0);
    }
    // The upper group comes first after reset, then the groups take turns, each going on to its
    // next filled FIFO: 9, 1, 10, 2.
    EXPECT_EQ(chosen, (std::vector<uint32_t>{9, 1, 10, 2}));
}

TEST(Port, MasterPortWithoutReadyBitsNeverChooses)
{
    Harness h(1, {false, false});
    xsw::Device& d = h.dev();
    force(d.csr.mode, 0x40);
    xsw::Output_port& p = *d.port[1];
    force(p.started, 1);
    // Every FIFO is filled with eight entries and the port is marked as started, so a lack of work
    // cannot be what keeps it from choosing.
    for (int k = 0; k < 16; ++k)
        for (int e = 0; e < 8; ++e) {
            p.descriptor_fifo[k].push(static_cast<uint8_t>(k));
            p.descriptor_fifo[k].clock();
        }
    for (int i = 0; i < 64; ++i) {
        h.clock_and_evaluate();
        ASSERT_EQ(p.transmit_state(), 0u) << i;
        // Bit 4 of the selection says that a FIFO was chosen; the low four bits would name it.
        ASSERT_EQ(p.selection() & 16, 0u) << i;
    }
    EXPECT_EQ(p.port_select_value(), 15u) << "not active";
}

TEST(Port, SlavePortStreamsWithoutStartOrEndFlags)
{
    Harness h(1, {true, true});
    xsw::Output_port& p = *h.dev().port[4];
    force(p.slave_ready, 1);
    for (int i = 0; i < 20; ++i) {
        // Set again before each clock, so that the port sees a ready receiver in every cycle,
        // whatever the evaluation before it left as the next value.
        p.slave_ready.set(1);
        h.clock_and_evaluate();
        EXPECT_FALSE(p.start_flag_value());
        EXPECT_FALSE(p.end_flag_value());
        if (i > 0) {
            EXPECT_EQ(p.byte_enable(), 0u);
        }
    }
}

TEST(Poller, PollMasterStartsTheSharedSequenceOfEveryDevice)
{
    Harness h(2, {false, false, false, false});
    for (int d = 0; d < 2; ++d) {
        force(h.dev(d).csr.mode, 0x40 | 2);                          // enabled, poll mode 2
        force(h.dev(d).csr.poll_control, static_cast<uint32_t>(d));  // block d
    }
    h.clock_and_evaluate();
    EXPECT_EQ(h.dev(0).poller.sequence.next(), 0u) << "no poll master yet";
    // Bit 7 makes device 0 the poll master, and its block number in the low bits stays 0.
    force(h.dev(0).csr.poll_control, 0x80);
    std::vector<uint32_t> seq;
    for (int i = 0; i < 40; ++i) {
        h.clock_and_evaluate();
        seq.push_back(h.dev(1).poller.sequence.next());
        EXPECT_EQ(h.dev(0).poller.sequence.next(), seq.back());
    }
    // Poll mode 2: block 0 at 16..23, block 1 at 24..31, and so on, each
    // after its pause value, then round again from 8.
    std::vector<uint32_t> want;
    // All four blocks are expected although there are only two devices: 16 to 23, pause 9, 24 to
    // 31, pause 10, 32 to 39, pause 11, 40 to 47.
    for (uint32_t block = 0; block < 4; ++block) {
        if (block > 0)
            want.push_back(8 + block);
        for (uint32_t v = 16 + 8 * block; v < 24 + 8 * block; ++v)
            want.push_back(v);
    }
    want.insert(want.end(), {8, 16, 17});
    // The expected list has 38 values, 32 slots with 3 pauses and the 3 values of the next round,
    // so the last 2 of the 40 recorded are dropped.
    seq.resize(want.size());
    EXPECT_EQ(seq, want);
}

TEST(Poller, EveryDeviceCollectsTheBlocksOfAll)
{
    Harness h(2, {false, false, false, false});
    for (int d = 0; d < 2; ++d) {
        force(h.dev(d).csr.mode, 0x40 | 2);
        force(h.dev(d).csr.poll_control, static_cast<uint32_t>(d));
        // Device 0 holds 0x10 and device 1 holds 0x20, so the collected byte tells whose sample it
        // is.
        force(h.dev(d).poller.w[3], 0x10u << d);
    }
    // Sequence 19 is block 0's slot 3, 27 block 1's: each device's
    // byte V[seq - 16] takes what the block's owner sampled.
    for (uint32_t s : {19u, 27u}) {
        // The sequence is common to all devices, so both get it before either is evaluated. 19
        // selects byte 3 and 27 selects byte 11.
        for (int d = 0; d < 2; ++d)
            force(h.dev(d).poller.sequence, s);
        for (int d = 0; d < 2; ++d) {
            h.dev(d).poller.evaluate();
            EXPECT_EQ(h.dev(d).poller.v[s - 16].next(), s == 19 ? 0x10u : 0x20u) << d;
        }
    }
}

TEST(Poller, StaysAtRestWhileDisabled)
{
    Harness h(1, {false, false});
    // All ones on the bus, so that any sample taken by mistake would show up in the bytes checked
    // below.
    h.io[1].poll_ready_bus = 0xFF;
    for (int i = 0; i < 20; ++i) {
        h.cycle();
        EXPECT_EQ(h.io[1].port_strobes, 0xFFu);
    }
    EXPECT_EQ(h.dev().poller.poll_counter(), 0u);
    for (int k = 0; k < 8; ++k)
        EXPECT_EQ(h.dev().poller.w[k](), 0u);
}

TEST(Poller, ModeZeroSampleAtCountFiveReachesFourMatrixBytes)
{
    Harness h(1, {false, false});
    xsw::Ready_poller& r = h.dev().poller;
    force(h.dev().csr.mode, 0x40);
    force(r.poll_counter, 5);
    force(r.sample, 0x5A);
    r.evaluate();
    // Clocking without evaluating keeps the two steps apart: the first moves the sample into w[0]
    // and flags it as new, the second copies it to the matrix.
    for (xsw::Clocked_reg* reg : h.dev().registers)
        reg->clock();
    EXPECT_EQ(r.w[0](), 0x5Au);
    EXPECT_EQ(r.status_new(), 0x01u);
    r.evaluate();
    for (xsw::Clocked_reg* reg : h.dev().registers)
        reg->clock();
    for (int k : {0, 4, 8, 12})
        EXPECT_EQ(r.v[k](), 0x5Au) << k;
    EXPECT_EQ(r.v[1](), 0u);
    // One bit for each matrix byte just written: bits 0, 4, 8 and 12 make 0x1111.
    EXPECT_EQ(r.new_mask(), 0x1111u);
}

// Clocks the device's registers without evaluating again, so a test can read the results of
// exactly one evaluation.
void settle(xsw::Device& d)
{
    for (xsw::Clocked_reg* reg : d.registers)
        reg->clock();
}

TEST(Poller, PlainEntryReadyOnlyWhenFreshUntilItsFifoSends)
{
    Harness h(1, {false, false});
    xsw::Device& d = h.dev();
    xsw::Ready_poller& r = d.poller;
    const int a = 32 * 2 + 5;  // port 2, bit 5: group 8, position 5
    force(r.v[8], 1 << 5);
    force(r.new_mask, 0);
    r.evaluate();
    EXPECT_EQ(r.entry[a].next(), 0u) << "not fresh";
    // The same ready bit as before, now with bit 8 of the new mask set to mark its group as fresh;
    // only this makes the entry ready.
    force(r.v[8], 1 << 5);
    force(r.new_mask, 1 << 8);
    r.evaluate();
    settle(d);
    EXPECT_EQ(r.ready_mask(2), 1u << 5);
    // Port 2 now sends from FIFO 5, the FIFO of this entry, which uses up its readiness. With the
    // new mask cleared, the old ready bit cannot set it again.
    force(d.port[2]->in_flight, 1);
    force(d.port[2]->current_fifo, 5);
    force(r.new_mask, 0);
    r.evaluate();
    force(r.entry[a], r.entry[a].next());
    EXPECT_EQ(r.ready_mask(2), 0u);
}

TEST(Poller, LeadEntryOfASharedPairWalksWithItsPort)
{
    Harness h(1, {false, false});
    xsw::Device& d = h.dev();
    xsw::Ready_poller& r = d.poller;
    xsw::Output_port& p = *d.port[1];
    const int a = 32 * 1 + 8;  // port 1, bit 8: lead entry, pair bit 2
    force(d.csr.port_mode[1], 2);
    force(r.entry[a], 0);
    // Entry 40 is bit 0 of group 5, so byte 5 gets the value 1 and bit 5 of the new mask is set.
    force(r.v[a >> 3], 1);
    force(r.new_mask, 1u << (a >> 3));
    force(p.current_fifo, 8);
    force(p.current_descriptor, 0);
    std::vector<uint32_t> walk;
    bool sending = false;
    for (int i = 0; i < 8; ++i) {
        force(p.in_flight, sending);
        r.evaluate();
        force(r.entry[a], r.entry[a].next());
        walk.push_back(r.entry[a]());
        sending = !sending;
    }
    // Idle and sending passes alternate, starting idle. The ready bit arms the entry to 7, sending
    // takes it to 3, idle to 6, sending to 2, idle to 5, sending to 1, idle to 10, and the last
    // send back to 0.
    EXPECT_EQ(walk, (std::vector<uint32_t>{7, 3, 6, 2, 5, 1, 10, 0}));
    force(r.entry[a], 6);
    force(p.in_flight, 1);
    // The same step from 6 led to 2 in the walk above; with the end bit in the descriptor it leads
    // to 8 instead.
    force(p.current_descriptor, 0x10);  // the cell's end
    r.evaluate();
    EXPECT_EQ(r.entry[a].next(), 8u);
}

}  // namespace
