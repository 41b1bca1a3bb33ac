// The FBI unit's rules one by one on a chip whose microengines are off:
// the CSR table and its read and write decode, fast writes, the
// completion signal of both machines, the queue mends, the autopush, the
// crossing of the ZE Rav lines (driven here as the ZE Rav side would, with
// a small stand-in for its states), the receive-control queue, the get
// queue, the interrupt lines, and the SDRAM side of the FIFOs (driven as
// the SDRAM controller would).
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "chip/base/delay_drive.h"
#include "chip/fbi/fbi.h"
#include "chip/refs/meta_tag.h"
#include "chip/refs/ref_packet.h"
#include "kernel/state/array.h"
#include "kernel/state/fifo.h"
#include "tests/chip/chip_model_fixture.h"

namespace {

using chip_test::Chip_model_test;
using chip_test::output;

testing::Environment* const env = testing::AddGlobalTestEnvironment(new chip_test::Simulator_environment);

class Fbi_unit_test : public Chip_model_test {
protected:
    void SetUp() override
    {
        Chip_model_test::SetUp();
        // The tests set the unit's fields directly, which the skip of idle
        // cycles does not see.
        fbi_idle_skip = false;
        init_one_chip("s");
        chip = find_chip("s");
        ASSERT_NE(chip, nullptr);
        for (int n = 0; n < 6; ++n)
            chip->fboxes[n].art.enable = 0;
        // Direct calls below drive lines between cycles, as another unit
        // of the cycle would.
        cycles(2);
        output().clear();
    }
    void TearDown() override
    {
        fbi_idle_skip = true;
        fake.clear();
        Chip_model_test::TearDown();
    }

    Fbi_unit& u() { return chip->fbi; }

    // What the line gives next cycle: the value driven in this one, else
    // its default.
    static uint32_t driven(Delay& d)
    {
        d.sync();
        return (d.marks >> d.write_pos) & 1 ? d.stages[d.write_pos] : d.default_value();
    }

    // A command packet in the queue layout.
    static Data command(uint32_t code, uint32_t addr, uint32_t fbox, uint32_t ctx, bool scratch, bool sig,
                        uint32_t count = 0)
    {
        Data d(REF_PACKET_BITS);
        ref_set(d, ref::Q_CMD, code);
        ref_set(d, ref::Q_ADDR, addr);
        ref_set(d, ref::Q_FBOX, fbox);
        ref_set(d, ref::Q_CTX, ctx);
        ref_set(d, ref::Q_SCRATCH, scratch ? 1 : 0);
        ref_set(d, ref::Q_SIG_DONE, sig ? 1 : 0);
        ref_set(d, ref::Q_COUNT, count);
        ref_set(d, ref::TAG_INDEX, 0xFFFFFFFFu);
        return d;
    }

    // A pull write of value to a CSR, as the pull machine raises it, and
    // the clock edge that applies it.
    void pull_write(uint32_t csr, uint32_t value)
    {
        u().load_queue = 0;
        fbi_csr_fast_write(chip->fbi);
        u().csr_write_enable = 1;
        u().pull_addr = csr;
        u().atu_write = 0;
        u().xfer_reg_pull_data = value;
        fbi_write_csr(chip->fbi);
        apply();
    }

    // The clock edge of the CSR registers, then the signals of a cycle
    // without writes.
    void apply()
    {
        fbi_csr_updates(chip->fbi);
        fbi_receive_request_updates(chip->fbi);
        fbi_csr_late_updates(chip->fbi);
        u().csr_write_enable = 0;
        u().load_queue = 0;
        fbi_write_csr(chip->fbi);
        fbi_csr_fast_write(chip->fbi);
        chip->delay_lists[CLK_CORE].propagate();
    }

    // A fast write taken off the command bus, and the edge that applies it.
    void fast_write(uint32_t csr, uint32_t value, uint32_t fbox, uint32_t ctx)
    {
        u().load_queue = 1;
        u().scratch_command = 0;
        u().cmd_bus = command(2, csr, fbox, ctx, false, false);
        u().csr_fast_write_data = value;
        u().csr_write_enable = 0;
        fbi_write_csr(chip->fbi);
        fbi_csr_fast_write(chip->fbi);
        apply();
    }

    // The ZE Rav side's states that the core side reads, stood in for by
    // states of the same names.
    // A word of the ZE Rav side that the FBI reads; the ZE Rav machines
    // leave it alone while they idle.
    uint32_t* fake_word(const char* name)
    {
        State* s = dynamic_cast<State*>(find_name((std::string("s.fbi.fbus.") + name).c_str()));
        EXPECT_NE(s, nullptr) << name;
        if (s && s->type() == WIDE_SIGNAL)
            return static_cast<Data*>(s->object_ptr())->raw_words();
        return s ? s->word_ptr() : nullptr;
    }

    Chip* chip = nullptr;
    std::vector<std::unique_ptr<uint32_t>> fake_words;
    std::vector<std::unique_ptr<State>> fake;
};

// ---------------------------------------------------------------------------
// The CSR table.

TEST_F(Fbi_unit_test, TheCsrTableNamesNumbersAndAccess)
{
    struct Row {
        uint32_t number;
        const char* name;
    };
    static const Row rows[] = {
        {2, "THREAD_DONE_REG0"},
        {3, "THREAD_DONE_REG1"},
        {4, "CYCLE_CNT"},
        {6, "RCV_CNTL"},
        {7, "RCV_REQ"},
        {8, "SOP_SEQ1"},
        {9, "SOP_SEQ2"},
        {10, "ENQUEUE_SEQ1"},
        {11, "ENQUEUE_SEQ2"},
        {12, "REC_FASTPORT_CTL"},
        {48, "RCV_RDY_CNT"},
        {49, "RCV_RDY_LO"},
        {50, "RCV_RDY_HI"},
        {56, "XMIT_PTR"},
        {57, "XMIT_RDY_LO"},
        {58, "XMIT_RDY_HI"},
        {62, "RCV_RDY_CTL"},
        {63, "XMIT_RDY_CTL"},
        {64, "HASH_48"},
        {65, "HASH_64"},
        {80, "HASH_MULTIPLIER_64_LO"},
        {81, "HASH_MULTIPLIER_64_HI"},
        {82, "HASH_MULTIPLIER_48_LO"},
        {83, "HASH_MULTIPLIER_48_HI"},
        {96, "RDYBUS_TEMPLATE_CTL"},
        {97, "RDYBUS_TEMPLATE_CTL1"},
        {98, "RDYBUS_TEMPLATE_CTL2"},
        {99, "RDYBUS_TEMPLATE_CTL3"},
        {100, "RDYBUS_SYNCH_COUNT_DEFAULT"},
        {101, "FLOWCTL_MASK"},
        {102, "SEND_CMD"},
        {105, nullptr},
        {108, "GET_CMD"},
        {112, "INTER_THD_SIG"},
        {113, "THREAD_DONE"},
        {114, "THREAD_DONE_INCR1"},
        {115, "THREAD_DONE_INCR2"},
        {116, "XMIT_VALIDATE"},
        {117, "SELF_DESTRUCT"},
        {118, nullptr},
        {119, nullptr},
        {120, "IREG"},
    };
    ASSERT_EQ(std::size(rows), static_cast<size_t>(FBI_CSR_COUNT));
    for (int i = 0; i < FBI_CSR_COUNT; ++i) {
        EXPECT_EQ(fbi_csr_table[i].number, rows[i].number);
        const Fbi_csr_info* c = fbi_csr_info(rows[i].number);
        ASSERT_NE(c, nullptr);
        if (rows[i].name) {
            EXPECT_STREQ(c->name, rows[i].name);
            EXPECT_STREQ(csr_name(rows[i].number), rows[i].name);
        } else {
            EXPECT_EQ(c->name, nullptr);
        }
    }
    EXPECT_EQ(fbi_csr_info(5), nullptr);
    // An unnamed number is reported and leaves the last name.
    EXPECT_STREQ(csr_name(117), "SELF_DESTRUCT");
    output().clear();
    EXPECT_STREQ(csr_name(105), "SELF_DESTRUCT");
    EXPECT_TRUE(said("Unexpected CSR address in csr_name routine.\n ")) << output();
}

// What a read returns, with the widths and fields of each register.
TEST_F(Fbi_unit_test, CsrReadValues)
{
    Fbi_unit& f = u();
    f.thread_done1 = 0x11223344;
    f.thread_done2 = 0xABCD;
    f.cycle_count_lsw = 0x100;
    f.sop_seq1 = 3;
    f.sop_seq2 = 4;
    f.enqueue_seq1 = 5;
    f.enqueue_seq2 = 6;
    f.fast_port1_body_thread = 1;
    f.fast_port1_header_thread = 2;
    f.fast_port2_body_thread = 3;
    f.fast_port2_header_thread = 4;
    f.rec_ready_count = 0x12;
    f.frozen_collection_count = 0x34;
    f.rec_ready_bits_lo = 0x49;
    f.rec_ready_bits_hi = 0x50;
    f.xmit_ptr = 9;
    f.xmit_ready_bits_lo = 0x57;
    f.xmit_ready_bits_hi = 0x58;
    ref_set(f.rec_ready_control, Ref_field{14, 0}, 0x7ABC);
    ref_set(f.xmit_ready_control, Ref_field{15, 0}, 0x0FED);
    f.xmit_valid_bits = 0x8001;
    f.hash_multiplier_64_lo = 80;
    f.hash_multiplier_64_hi = 81;
    f.hash_multiplier_48_lo = 82;
    f.hash_multiplier_48_hi = 83;
    f.getq_data = 0x108;
    f.self_destruct = 0x20;
    f.ireg = 0x90000001;
    struct Case {
        uint32_t csr, value;
    };
    static const Case cases[] = {
        {2, 0x11223344}, {3, 0xABCD}, {4, 0x100},   {8, 3},
        {9, 4},          {10, 5},     {11, 6},      {12, 1 | 2 << 5 | 3 << 10 | 4 << 15},
        {48, 0x3412},    {49, 0x49},  {50, 0x50},   {56, 9},
        {57, 0x57},      {58, 0x58},  {62, 0x7ABC}, {63, 0x0FED | 0x8001u << 16},
        {64, 0},         {65, 0},     {80, 80},     {81, 81},
        {82, 82},        {83, 83},    {96, 0},      {102, 0},
        {108, 0x108},    {113, 0},    {117, 0x20},  {120, 0x90000001},
        {5, 0},          {200, 0},
    };
    for (const Case& c : cases) {
        f.push_addr = c.csr;
        f.csr_read_data = 0;
        fbi_csr_read_value(chip->fbi);
        EXPECT_EQ(f.csr_read_data, c.value) << c.csr;
    }
    // REC_FASTPORT_CTL keeps bits 31:20 of the last value.
    f.push_addr = 12;
    f.csr_read_data = 0xFFF00000u;
    fbi_csr_read_value(chip->fbi);
    EXPECT_EQ(f.csr_read_data, 0xFFF00000u | 1 | 2 << 5 | 3 << 10 | 4 << 15);
    // A latched read of SELF_DESTRUCT clears it; of a write-only CSR is
    // reported.
    f.push_addr = 117;
    f.latch_csr_read_data = 1;
    fbi_csr_read_value(chip->fbi);
    fbi_csr_updates(chip->fbi);
    EXPECT_EQ(f.self_destruct, 0u);
    for (uint32_t csr : {7u, 112u}) {
        f.push_addr = csr;
        fbi_csr_read_value(chip->fbi);
    }
    EXPECT_TRUE(said("Read attempted to a write only CSR: RCV_REQ\n"));
    EXPECT_TRUE(said("Read attempted to a write only CSR: INTER_THD_SIG\n"));
    f.latch_csr_read_data = 0;
}

// The write decode of pull writes: the register each one changes with
// its mask, the read-only and the unknown numbers.
TEST_F(Fbi_unit_test, CsrPullWrites)
{
    Fbi_unit& f = u();
    f.thread_done1 = 0xFFFF00FF;
    pull_write(2, 0x000000FF);  // clears microengine 0's eight bits only
    EXPECT_EQ(f.thread_done1, 0xFFFF0000u);
    f.thread_done2 = 0xFFFF;
    pull_write(3, 0xF0F0F0F0);
    EXPECT_EQ(f.thread_done2, 0x0F0Fu);
    pull_write(62, 0xFFFFFFFF);
    EXPECT_EQ(ref_get(f.rec_ready_control, Ref_field{14, 0}), 0x7FFFu);
    pull_write(63, 0xFFFFFFFF);
    EXPECT_EQ(ref_get(f.xmit_ready_control, Ref_field{15, 0}), 0xFFFu);
    pull_write(80, 1);
    pull_write(81, 2);
    pull_write(82, 3);
    pull_write(83, 4);
    EXPECT_EQ(f.hash_multiplier_64_lo + f.hash_multiplier_64_hi * 10 + f.hash_multiplier_48_lo * 100 +
                  f.hash_multiplier_48_hi * 1000,
              4321u);
    pull_write(112, 0x2D);
    EXPECT_EQ(f.inter_thread_sig_valid, 1u);
    EXPECT_EQ(f.inter_thread_sig_data, 0x0Du);
    EXPECT_EQ(output().find("%E-ERROR"), std::string::npos) << output();
    // Read-only and unknown numbers change nothing.
    const uint32_t before = f.cycle_count_lsw;
    pull_write(4, 0x1234);
    EXPECT_EQ(f.cycle_count_lsw, before);
    EXPECT_TRUE(said("Write attempted to read only CSR: 4\n")) << output();
    pull_write(56, 7);
    EXPECT_EQ(f.xmit_ptr, 0u);
    EXPECT_TRUE(said("Unexpected CSR NUM encoding in fbi_write_csr.\n")) << output();
}

// IREG: a fast write sets a thread bit and bits 26:24; a pull write clears
// the bits written as 1 and loads bits 31:28.
TEST_F(Fbi_unit_test, IregFastAndPullWrites)
{
    Fbi_unit& f = u();
    f.ireg = 0;
    fast_write(120, 0x381, 1, 2);
    EXPECT_EQ(f.ireg, 1u << 6 | 7u << 24);
    pull_write(120, 1u << 6 | 5u << 28);
    EXPECT_EQ(f.ireg, 7u << 24 | 5u << 28);
}

// Fast writes: the thread-done bit positions, the sequence numbers with
// their signal to every context, the transmit valid and self-destruct
// bits, and the bad numbers.
TEST_F(Fbi_unit_test, FastWrites)
{
    Fbi_unit& f = u();
    fast_write(113, 1, 5, 3);
    EXPECT_EQ(f.thread_done2, 1u << 14);
    fast_write(113, 1, 2, 1);
    EXPECT_EQ(f.thread_done1, 1u << 18);
    f.enqueue_seq1 = 15;
    fast_write(114, 1, 0, 0);
    EXPECT_EQ(f.enqueue_seq1, 0u);
    EXPECT_EQ(f.thread_done1, 1u << 18 | 1u);
    EXPECT_EQ(f.seq_num1_change->output(), 1u);  // every context is signalled
    fast_write(119, 0, 0, 0);
    EXPECT_EQ(f.enqueue_seq2, 1u);
    EXPECT_EQ(f.seq_num2_change->output(), 1u);
    EXPECT_EQ(f.seq_num1_change->output(), 0u);
    fast_write(116, 3, 0, 0);
    EXPECT_EQ(f.xmit_valid_bits, 1u << 3);
    fast_write(117, 5, 0, 0);
    EXPECT_EQ(f.self_destruct, 1u << 5);
    EXPECT_EQ(output().find("%E-ERROR"), std::string::npos) << output();
    fast_write(100, 1, 0, 0);
    EXPECT_TRUE(said("Unexpected CSR encoding in fbi_csr_fast_write.\n"));
    fast_write(113, 1, 6, 0);
    EXPECT_TRUE(said("Unexpected Fbox number in fbi_csr_fast_write.\n"));
}

// A fast inter-thread signal goes out at once; a pending pull-written one
// waits a cycle.
TEST_F(Fbi_unit_test, InterThreadSignalPrecedence)
{
    Fbi_unit& f = u();
    f.inter_thread_sig_valid = 1;
    f.inter_thread_sig_data = 1 << 2 | 1;  // f1, context 1
    f.load_queue = 1;
    f.cmd_bus = command(2, 112, 0, 0, false, false);
    f.csr_fast_write_data = 3 << 2 | 2;  // f3, context 2
    fbi_csr_fast_write(chip->fbi);
    EXPECT_EQ(driven(*f.ithread_sdone_fbox), 3u);
    EXPECT_EQ(driven(*f.ithread_sdone_ctx), 2u);
    EXPECT_EQ(f.clear_inter_thread_sig_valid, 0u);
    chip->delay_lists[CLK_CORE].propagate();
    f.load_queue = 0;
    fbi_csr_fast_write(chip->fbi);
    EXPECT_EQ(driven(*f.ithread_sdone_fbox), 1u);
    EXPECT_EQ(driven(*f.ithread_sdone_ctx), 1u);
    fbi_csr_late_updates(chip->fbi);
    EXPECT_EQ(f.inter_thread_sig_valid, 0u);
}

// Two pull writes of SEND_CMD make one ZE Rav value, the first in its
// high half; the write stays pending until the ZE Rav side acknowledges.
TEST_F(Fbi_unit_test, SendCmdPairing)
{
    Fbi_unit& f = u();
    f.send_cmd_1st_valid = 0;
    pull_write(102, 0x1234);
    EXPECT_EQ(f.send_cmd_1st_valid, 1u);
    EXPECT_EQ(f.fbus_csr_write, 0u);
    pull_write(102, 0xFFFFABCD);
    EXPECT_EQ(f.fbus_csr_data.raw_words()[0], 0x1234ABCDu);
    EXPECT_EQ(f.fbus_csr_addr, 6u);
    EXPECT_EQ(f.fbus_csr_write, 1u);
    EXPECT_EQ(f.send_cmd_1st_valid, 0u);
    // The acknowledgement ends the write; a third write starts a new pair.
    f.fbus_csr_write_done = 1;
    fbi_csr_late_updates(chip->fbi);
    f.fbus_csr_write_done = 0;
    EXPECT_EQ(f.fbus_csr_write, 0u);
    f.fbus_csr_write_done = 0;
    pull_write(102, 0x5555);
    EXPECT_EQ(f.send_cmd_1st_valid, 1u);
    EXPECT_EQ(f.fbus_csr_write, 0u);
    // Another ZE Rav CSR goes in one write.
    pull_write(101, 0xCAFE);
    EXPECT_EQ(f.fbus_csr_data.raw_words()[0], 0xCAFEu);
    EXPECT_EQ(f.fbus_csr_addr, 5u);
}

// ---------------------------------------------------------------------------
// The completion signal of both machines.

class Fbi_signals : public Fbi_unit_test {
protected:
    // Both machines in their last scratchpad state with a signal to give.
    void both_finish(bool push, bool pull)
    {
        Fbi_unit& f = u();
        if (push) {
            f.next_push_state = 14;
            f.push_ref_count = 0;
            f.current_push_command = command(0, 0x40, 1, 2, true, true);
        }
        if (pull) {
            f.next_pull_state = 14;
            f.pull_ref_count = 0;
            f.pull_read_count = 0;
            f.current_pull_command = command(1, 0x41, 3, 1, true, true);
        }
    }
    // The microengine and context signalled this cycle (7: none).
    std::pair<uint32_t, uint32_t> signalled()
    {
        return {driven(*u().fbi_sdone_fbox), driven(*u().fbi_sdone_ctx)};
    }
};

TEST_F(Fbi_signals, PushFirstThenPullOneCycleLater)
{
    both_finish(true, true);
    cycles(1);
    EXPECT_EQ(signalled(), std::make_pair(1u, 2u));
    cycles(1);
    EXPECT_EQ(signalled(), std::make_pair(3u, 1u));
    cycles(1);
    EXPECT_EQ(signalled(), std::make_pair(7u, 0u));
    EXPECT_EQ(output().find("%E-ERROR"), std::string::npos) << output();
}

// The pull signal waiting for its cycle is not lost when the push machine
// signals again in that cycle: it goes out in the next free one.
TEST_F(Fbi_signals, ADelayedSignalSurvivesASecondPushSignal)
{
    both_finish(true, true);
    cycles(1);
    EXPECT_EQ(signalled(), std::make_pair(1u, 2u));
    both_finish(true, false);
    cycles(1);
    EXPECT_EQ(signalled(), std::make_pair(1u, 2u));
    EXPECT_TRUE(said("New signal when done when delayed_signal_when_done_asserted.\n"));
    cycles(1);
    EXPECT_EQ(signalled(), std::make_pair(3u, 1u));
    cycles(1);
    EXPECT_EQ(signalled(), std::make_pair(7u, 0u));
}

// ---------------------------------------------------------------------------
// Commands the machines cannot serve.

// A scratchpad command with an unexpected code leaves the pull queue with
// one report; the increment behind it is served.
TEST_F(Fbi_unit_test, AnUnexpectedScratchCodeIsRemovedFromThePullQueue)
{
    Fbi_unit& f = u();
    chip->fbi.scratch_pad->write_lw(0x30, 41);
    ASSERT_GE(f.pull_fifo->push(command(3, 0x30, 0, 0, true, false)), 0);
    ASSERT_GE(f.pull_fifo->push(command(5, 0x30, 0, 0, true, false)), 0);
    cycles(40);
    EXPECT_TRUE(f.pull_fifo->empty());
    int status = 0;
    EXPECT_EQ(f.scratch_pad->read_lw(0x30, &status), 42u);
    size_t n = 0;
    for (size_t p = output().find("Unexpected command encoding found in FBI pull_fifo.\n");
         p != std::string::npos;
         p = output().find("Unexpected command encoding found in FBI pull_fifo.\n", p + 1))
        ++n;
    EXPECT_EQ(n, 1u) << output();
}

// A command the push machine cannot serve stays at the head, reported
// once.
TEST_F(Fbi_unit_test, AnUnexpectedPushCommandIsReportedOnce)
{
    Fbi_unit& f = u();
    ASSERT_GE(f.push_fifo->push(command(3, 0x30, 0, 0, false, false)), 0);
    cycles(40);
    EXPECT_EQ(f.push_fifo->count(), 1);
    EXPECT_EQ(errors(), 1) << output();
    EXPECT_TRUE(said("Unexpected command at input of push state machine.\n"));
}

// ---------------------------------------------------------------------------
// Autopush of the receive ready count to the thread of RCV_RDY_CTL.

TEST_F(Fbi_unit_test, AutopushOfCountZeroEndsAtOnce)
{
    Fbi_unit& f = u();
    // Enabled, no words, signal f0 context 0.
    ref_set(f.rec_ready_control, Ref_field{14, 0}, 1u << 9 | 1u << 5);
    f.fboxclk_rx_rdy_avail->drive(1);
    cycles(40);
    EXPECT_EQ(f.push_state, 0u);
    EXPECT_EQ(f.autopush_in_progress, 0u);
    EXPECT_EQ(f.rec_autopush_good_to_go, 0u);
}

TEST_F(Fbi_unit_test, AutopushOfTwoWordsSignalsTheThread)
{
    Fbi_unit& f = u();
    chip->fboxes[1].art.enable = 1;
    f.rec_ready_count = f.next_rx_ready_count = 0x21;
    f.rec_ready_bits_lo = 0xABCD1234;
    // Enabled, two words, signal f1 context 2 (transfer registers 16-17).
    ref_set(f.rec_ready_control, Ref_field{14, 0}, 1u << 9 | 2u << 6 | 1u << 5 | 1u << 2 | 2);
    f.fboxclk_rx_rdy_avail->drive(1);
    bool signal_seen = false;
    for (int i = 0; i < 40; ++i) {
        cycles(1);
        if (driven(*f.fbi_sdone_fbox) == 1 && driven(*f.fbi_sdone_ctx) == 2 && driven(*f.fbi_sdone_type) == 1)
            signal_seen = true;
    }
    EXPECT_TRUE(signal_seen);
    int status = 0;
    // The count with the ZE Rav side's master mode in bit 31.
    EXPECT_EQ(chip->fboxes[1].dp.sram_read_xfer->read_lw(16, &status, 1), 0x80000021u);
    EXPECT_EQ(chip->fboxes[1].dp.sram_read_xfer->read_lw(17, &status, 1), 0xABCD1234u);
    EXPECT_EQ(f.push_state, 0u);
    EXPECT_EQ(f.autopush_in_progress, 0u);
    // A disabled autopush is dropped.
    ref_set(f.rec_ready_control, Ref_field{14, 0}, 2u << 6 | 1u << 5);
    f.fboxclk_rx_rdy_avail->drive(0);
    cycles(2);
    f.fboxclk_rx_rdy_avail->drive(1);
    cycles(20);
    EXPECT_EQ(f.rec_autopush_good_to_go, 0u);
    EXPECT_EQ(f.autopush_in_progress, 0u);
}

// ---------------------------------------------------------------------------
// The ZE Rav crossing: once per rising edge of a held level.

TEST_F(Fbi_unit_test, ReadyCountsCountRisingEdges)
{
    Fbi_unit& f = u();
    f.rec_ready_count = f.next_rx_ready_count = 254;
    for (int i = 0; i < 3; ++i) {
        f.fboxclk_inc_rx_ready_count->drive(1);
        cycles(5);
        f.fboxclk_inc_rx_ready_count->drive(0);
        cycles(2);
    }
    EXPECT_EQ(f.rec_ready_count, 1u);  // 254, 255, 0, 1
    f.rdy_collection_count = f.next_rdy_collection_count = 7;
    f.fboxclk_inc_collection_count->drive(1);
    cycles(3);
    f.fboxclk_sample_collection_count->drive(1);
    cycles(3);
    EXPECT_EQ(f.rdy_collection_count, 8u);
    EXPECT_EQ(f.frozen_collection_count, 8u);
}

TEST_F(Fbi_unit_test, ReadyBitsByteLanes)
{
    Fbi_unit& f = u();
    uint32_t* addr = fake_word("rdybit_addr");
    uint32_t* data = fake_word("rdybit_data");
    fbi_bind_fbus_links(chip->fbi);
    *addr = 0x111;  // transmit, byte 0 of each register
    *data = 0xA5;
    f.fboxclk_valid_rdybits->drive(1);
    cycles(3);
    EXPECT_EQ(f.xmit_ready_bits_lo, 0xA5u);
    EXPECT_EQ(f.xmit_ready_bits_hi, 0xA5u);
    EXPECT_EQ(f.rec_ready_bits_lo, 0u);
    f.fboxclk_valid_rdybits->drive(0);
    cycles(2);
    *addr = 0x0C;  // receive, bytes 2 and 3 of the low register
    *data = 0x3C;
    f.fboxclk_valid_rdybits->drive(1);
    cycles(3);
    EXPECT_EQ(f.rec_ready_bits_lo, 0x3C3C0000u);
    EXPECT_EQ(f.rec_ready_bits_hi, 0u);
    fake.clear();
    fbi_bind_fbus_links(chip->fbi);
}

// Bit 2 of the FBI's debug level shows each ready-bit write in the cycle
// it happens, and nothing else of the FBI display; without it, nothing.
TEST_F(Fbi_unit_test, ReadyBitWritesShownUnderDebugBitTwo)
{
    Fbi_unit& f = u();
    uint32_t* addr = fake_word("rdybit_addr");
    uint32_t* data = fake_word("rdybit_data");
    fbi_bind_fbus_links(chip->fbi);
    struct Case {
        uint32_t debug, addr, data;
        const char* text;
    };
    const Case cases[] = {
        {4, 0x111, 0xA5, "Write xmit ready bits to addr_enable:11  data:a5\n"},
        {4, 0x0C, 0x3C, "Write receive ready bits to addr_enable:c  data:3c\n"},
        {0, 0x111, 0xA5, ""},
    };
    for (const Case& c : cases) {
        f.art.debug = c.debug;
        *addr = c.addr;
        *data = c.data;
        output().clear();
        f.fboxclk_valid_rdybits->drive(1);
        cycles(3);
        f.fboxclk_valid_rdybits->drive(0);
        cycles(2);
        // Once per write, however long the level is held.
        EXPECT_EQ(output(), c.text) << c.debug;
    }
    f.art.debug = 0;
    fake.clear();
    fbi_bind_fbus_links(chip->fbi);
}

// The get queue: eight longwords, the ninth reported and counted; the
// ready flag drops at five entries.
TEST_F(Fbi_unit_test, GetQueueOverflowIsReportedAndCounted)
{
    Fbi_unit& f = u();
    uint32_t* lw = fake_word("get_collect_lw");
    fbi_bind_fbus_links(chip->fbi);
    for (uint32_t i = 1; i <= 9; ++i) {
        *lw = 0x100 + i;
        f.fboxclk_push_getq->drive(1);
        cycles(2);
        f.fboxclk_push_getq->drive(0);
        cycles(2);
        if (i == 4) {
            EXPECT_EQ(f.getq_ready, 1u);
        }
        if (i == 5) {
            EXPECT_EQ(f.getq_ready, 0u);
        }
    }
    EXPECT_EQ(f.getq->count(), 8);
    EXPECT_EQ(f.getq_lost, 1u);
    EXPECT_TRUE(said("FBI GETQ overflow.`n")) << output();
    // The head is the first longword.
    int status = 0;
    EXPECT_EQ(f.getq->read(0, &status).raw_words()[0], 0x101u);
    fake.clear();
    fbi_bind_fbus_links(chip->fbi);
}

// ---------------------------------------------------------------------------
// The receive-control queue.

TEST_F(Fbi_unit_test, AReceiveControlWordReachesTheHeadAndSignalsItsThread)
{
    Fbi_unit& f = u();
    // The ZE Rav side's word, its valid flag left clear; no meta tag.
    Data* word = &f.fbus.pinside_rec_ctl;
    f.fbus.pinside_rec_ctl_mtag = 0xFFFFFFFFu;
    // Thread f2 context 1 (bits 36:32 = 9), port bits 29:24 = 5, no fast
    // port; bit 37 asks for a second notification of RCV_RDY_CTL's thread.
    const uint64_t w = uint64_t{9} << 32 | uint64_t{5} << 24 | 0x123 | uint64_t{1} << 37;
    word->raw_words()[0] = static_cast<uint32_t>(w);
    word->raw_words()[1] = static_cast<uint32_t>(w >> 32);
    ref_set(f.rec_ready_control, Ref_field{14, 0}, 4u << 2 | 3);  // f4 context 3
    f.fboxclk_rec_ctl_we->drive(1);
    cycles(2);  // the level crosses, then the edge loads entry 3
    EXPECT_TRUE(f.rec_ctl->valid_bit(3, 0, 0));
    int edges = 0;
    bool first_signal = false;
    while (!f.rec_ctl->valid_bit(0, 0, 0) && edges < 10) {
        cycles(1);
        ++edges;
    }
    EXPECT_EQ(edges, 3);
    first_signal = driven(*f.signal_rec_ctl_fbox) == 2 && driven(*f.signal_rec_ctl_ctx) == 1;
    EXPECT_TRUE(first_signal);
    const uint32_t* e = f.rec_ctl->word_ptr(0);
    EXPECT_EQ(e[0] & 0xFFFFF, 0x123u);
    EXPECT_EQ((e[0] >> 24) & 63, 5u);
    EXPECT_EQ(e[1] & 31, 9u);
    // Two RCV_CNTL reads: the second thread is signalled after the first,
    // and the word leaves after the second read.
    // (the read as the push machine latches it; the next edge applies it)
    auto read_rcv_cntl = [&] {
        f.push_addr = 6;
        f.latch_csr_read_data = 1;
        fbi_csr_read_value(chip->fbi);
        f.latch_csr_read_data = 0;
    };
    cycles(1);
    EXPECT_EQ(driven(*f.signal_rec_ctl_fbox), 4u);
    EXPECT_EQ(driven(*f.signal_rec_ctl_ctx), 3u);
    read_rcv_cntl();
    EXPECT_EQ(f.csr_read_data & 0xFFFFF, 0x123u);
    cycles(2);
    EXPECT_TRUE(f.rec_ctl->valid_bit(0, 0, 0));
    read_rcv_cntl();
    cycles(2);
    EXPECT_FALSE(f.rec_ctl->valid_bit(0, 0, 0));
    EXPECT_EQ(output().find("%E-ERROR"), std::string::npos) << output();
}

// A receive request written through RCV_REQ waits in entry 0 until the
// ZE Rav side takes it; with both entries full, a CSR write to RCV_REQ
// waits in the pull queue from release 2 on.
TEST_F(Fbi_unit_test, ReceiveRequests)
{
    Fbi_unit& f = u();
    // The request's meta tag (kept although the microengines are off).
    sched->v_model_disable = 1;
    ref_set(f.rec_ready_control, Ref_field{14, 0}, 5u << 2 | 2);
    pull_write(7, 0x9C1);
    EXPECT_TRUE(f.rec_req->valid_bit(1, 0, 0));
    const int32_t index = static_cast<int32_t>(f.rec_req_mtag->word_ptr(1)[0]);
    const Meta_tag* t = Meta_tag::get_meta_tag(index, chip);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->sig_type, META_TAG_SIG__REC_REQ);
    EXPECT_EQ(t->sig_fbox, 1);
    EXPECT_EQ(t->sig_ctx, 3);
    EXPECT_EQ(t->rdy_sig_pending, 1);
    EXPECT_EQ(t->rdy_sig_fbox, 5);
    EXPECT_EQ(t->rdy_sig_ctx, 2);
    sched->v_model_disable = 0;
    cycles(2);
    EXPECT_TRUE(f.rec_req->valid_bit(0, 0, 0));
    EXPECT_FALSE(f.rec_req->valid_bit(1, 0, 0));
    EXPECT_EQ(driven(*f.rec_req_avail), 1u);
    // The ZE Rav side takes it.
    f.fboxclk_clear_rec_req_valid->drive(1);
    cycles(3);
    EXPECT_FALSE(f.rec_req->valid_bit(0, 0, 0));
    f.fboxclk_clear_rec_req_valid->drive(0);
    cycles(2);
    // Both entries full: a RCV_REQ write waits; with release 1 it goes.
    f.rec_req->write_lw(0, 1);
    f.rec_req->write_lw(1, 2);
    ASSERT_GE(f.pull_fifo->push(command(4, 7, 0, 0, false, false)), 0);
    cycles(10);
    EXPECT_EQ(f.pull_fifo->count(), 1);
    f.art.release_version = 1;
    cycles(4);
    EXPECT_EQ(f.pull_fifo->count(), 0);
}

// The carry of the cycle counter's additions, and the no-borrow form.
TEST(Fbi_carry, CarryOut32)
{
    struct Case {
        uint32_t a, b;
        int add;
        uint32_t carry;
    };
    static const Case cases[] = {
        {0xFFFFFFFFu, 1, 1, 1}, {0x7FFFFFFFu, 1, 1, 0},
        {0xFFFFFFFEu, 2, 1, 1}, {0x80000000u, 0x80000000u, 1, 1},
        {0xFFFFFFFDu, 2, 1, 0}, {5, 3, 0, 1},
        {3, 5, 0, 0},           {7, 0, 0, 1},
        {0, 0, 0, 1},           {4, 4, 0, 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(carry_out_32(c.a, c.b, c.add), c.carry) << c.a << " " << c.b << " " << c.add;
}

// ---------------------------------------------------------------------------
// Interrupt lines to the core.

TEST_F(Fbi_unit_test, IregRoutesInterruptsToTheCore)
{
    Fbi_unit& f = u();
    struct Case {
        uint32_t ireg;
        uint32_t fint_fiq, fint_nfiq, cint_fiq, cint_nfiq;
    };
    static const Case cases[] = {
        {1u << 31 | 1, 1, 0, 0, 0},        {1u << 30 | 1, 0, 1, 0, 0}, {1u << 29 | 1u << 27, 0, 0, 1, 0},
        {1u << 28 | 1u << 27, 0, 0, 0, 1}, {1u << 31, 0, 0, 0, 0},     {1u << 31 | 1u << 26, 1, 0, 0, 0},
    };
    for (const Case& c : cases) {
        f.ireg = c.ireg;
        fbi_read_and_receive_logic(chip->fbi);
        EXPECT_EQ(driven(*f.fint_to_core_fiq), c.fint_fiq) << std::hex << c.ireg;
        EXPECT_EQ(driven(*f.fint_to_core_nfiq), c.fint_nfiq) << std::hex << c.ireg;
        EXPECT_EQ(driven(*f.cint_to_core_fiq), c.cint_fiq) << std::hex << c.ireg;
        EXPECT_EQ(driven(*f.cint_to_core_nfiq), c.cint_nfiq) << std::hex << c.ireg;
        chip->delay_lists[CLK_CORE].propagate();
    }
}

TEST_F(Fbi_unit_test, AThreadInterruptReachesTheCoresLines)
{
    Fbi_unit& f = u();
    // Bit 27 follows the ZE Rav interrupt input, which is low here.
    f.ireg = 1u << 31 | 1u << 5;
    cycles(4);
    EXPECT_EQ(value("s.z._W_tfiq"), 1u);
    EXPECT_EQ(value("s.z._W_tirq"), 0u);
    f.ireg = 0;
    cycles(4);
    EXPECT_EQ(value("s.z._W_tfiq"), 0u);
}

// ---------------------------------------------------------------------------
// The SDRAM side of the FIFOs, driven as the SDRAM controller drives it.

TEST_F(Fbi_unit_test, SdramPushesIntoTheTfifoAndPullsTheRfifo)
{
    Fbi_unit& f = u();
    Chip_lines& l = chip->lines;
    // A push names the FIFO one cycle before its address and data: the
    // low longword, then the high one; as the SDRAM controller pushes
    // them, the FBI sees the low one on an odd cycle.
    while (!f.odd_cycle)
        cycles(1);
    l.sdram_push_id->drive(6);
    cycles(1);
    for (uint32_t data : {0x1111u, 0x2222u}) {
        if (data == 0x1111u)
            l.sdram_push_id->drive(6);
        l.sdram_push_addr->drive(0x12);
        l.sdram_push_data->drive(data);
        cycles(1);
    }
    cycles(4);
    const uint32_t* e = f.tfifo->word_ptr(0x12);
    EXPECT_EQ(e[0], 0x1111u);
    EXPECT_EQ(e[1], 0x2222u);
    // The R-FIFO entry at the pull address goes out low word on even
    // cycles, as it is read, and high word on odd ones: the SDRAM
    // controller takes the low word in the odd cycle after.
    uint32_t* r = f.rfifo->word_ptr(9);
    r[0] = 0xAAAA0001u;
    r[1] = 0xBBBB0002u;
    int seen = 0;
    for (int i = 0; i < 8; ++i) {
        l.sdram_pull_addr->drive(9);
        cycles(1);
        if (i < 4)
            continue;
        EXPECT_EQ(driven(*l.fbi_sdram_pull_data), f.odd_cycle ? 0xBBBB0002u : 0xAAAA0001u);
        ++seen;
    }
    EXPECT_EQ(seen, 4);
    // A push machine address beyond the FIFO reads as a marker.
    f.push_addr = 200;
    cycles(1);
    if (!f.odd_cycle)
        cycles(1);
    EXPECT_EQ(f.rfifo_read_data.raw_words()[0], 0xBADDBADDu);
    EXPECT_EQ(f.rfifo_read_data.raw_words()[1], 0xBADDBADDu);
    EXPECT_EQ(errors(), 0) << output();
}

// The transmit FIFO element the transmitter points at is offered to it
// only when valid; from release 2 with bit 11 of XMIT_RDY_CTL, only when
// the SDRAM has filled it too.
TEST_F(Fbi_unit_test, TransmitValidBitsOfferedToTheZeRav)
{
    Fbi_unit& f = u();
    uint32_t* outptr = fake_word("xmit_valid_outptr");
    // The ZE Rav side's line: the valid bit of the element it points at.
    Delay* line = f.fbus.fbusclk_sync_xmit_valid.get();
    *outptr = 3;
    fast_write(116, 3, 0, 0);  // validate element 3
    fbi_sync_fbus_signals(chip->fbi);
    EXPECT_EQ(delay_next_stage(*line), 1u);
    ref_set(f.xmit_ready_control, Ref_field{11, 11}, 1);
    fbi_sync_fbus_signals(chip->fbi);
    EXPECT_EQ(delay_next_stage(*line), 0u);
    f.sdram_xmit_valid_bits = 1u << 3;
    fbi_sync_fbus_signals(chip->fbi);
    EXPECT_EQ(delay_next_stage(*line), 1u);
    f.art.release_version = 1;
    f.sdram_xmit_valid_bits = 0;
    fbi_sync_fbus_signals(chip->fbi);
    EXPECT_EQ(delay_next_stage(*line), 1u);
    fake.clear();
    fbi_bind_fbus_links(chip->fbi);
}

}  // namespace
