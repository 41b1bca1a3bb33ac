// The peripheral FIFOs and the palette RAMs, on a core's signals.
#include "core/monitor/peripheral_fifos.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/core_model.h"
#include "kernel/sim/schedule.h"
#include "kernel/state/lw_array.h"
#include "kernel/state/state.h"

namespace {

// capture has no argument that could name a test object, so the text collects here, and SetUp
// empties it for each test.
std::string printed;
void capture(const char* text)
{
    printed += text;
}

class Fifos : public ::testing::Test {
protected:
    void SetUp() override
    {
        core = std::make_unique<Core_model>();
        peripheral_fifos_init(fifos, *core);
        schedule = std::make_unique<Schedule>();
        schedule->callbacks.output_message = capture;
        printed.clear();
        // The clear is active low: a FIFO whose nclr is 0 is held empty, so every one is released
        // before a test starts.
        for (Fifo_desc& f : fifos.fifos)
            *f.nclr = 1;
    }
    // An unknown name is reported as a failure, and the first FIFO is returned only so that the
    // reference is valid.
    Fifo_desc& fifo(const std::string& name)
    {
        for (Fifo_desc& f : fifos.fifos)
            if (name == f.name)
                return f;
        ADD_FAILURE() << name;
        return fifos.fifos[0];
    }
    // One evaluation with the input and clocks given.
    void step(Fifo_desc& f, uint32_t din, uint32_t wr, uint32_t rd)
    {
        *f.din = din;
        *f.wrclk = wr;
        *f.rdclk = rd;
        // Reads and writes happen on rising clock edges, seen against the level of the evaluation
        // before. A clock left at 1 does nothing more until a step has taken it to 0.
        fifo_step(*core, f);
    }
    // A whole write: the data stands one evaluation before the edge.
    void push(Fifo_desc& f, uint32_t din)
    {
        // This step also brings wrclk low again, without which a second push in a row would have
        // no rising edge.
        step(f, din, 0, 0);
        step(f, din, 1, 0);
    }
    // The descriptors point at this core's signals. It is declared before fifos so that it is
    // destroyed after it.
    std::unique_ptr<Core_model> core;
    Peripheral_fifos fifos;
    std::unique_ptr<Schedule> schedule;
};

TEST_F(Fifos, TheEighteenInTheirShapes)
{
    struct Shape {
        const char* name;
        int depth, width;
        bool per_bit_in, per_entry_valid, error;
    };
    // The rows are matched to the FIFOs by index, so they must stand in the order of fifos.fifos
    // and be as many as peripheral_fifo_count.
    const Shape shapes[] = {
        {"uart1_tx", 8, 8, false, false, false}, {"uart1_rx", 12, 11, false, false, true},
        {"uart2_tx", 8, 8, false, false, false}, {"uart2_rx", 12, 11, false, false, true},
        {"uart3_tx", 8, 8, false, false, false}, {"uart3_rx", 12, 11, false, false, true},
        {"hssp_tx", 16, 8, false, true, false},  {"hssp_rx", 20, 11, true, true, true},
        {"tx_aud", 8, 16, false, true, false},   {"tx_tel", 8, 16, false, true, false},
        {"rx_aud", 12, 16, false, true, false},  {"rx_tel", 12, 16, false, true, false},
        {"sdlc_tx", 8, 8, false, true, false},   {"sdlc_rx", 12, 11, true, true, true},
        {"ssp_rx", 12, 16, false, true, false},  {"ssp_tx", 8, 16, false, true, false},
        {"udc_out", 20, 8, false, false, false}, {"udc_in", 16, 8, false, false, false},
    };
    for (int i = 0; i < peripheral_fifo_count; ++i) {
        const Fifo_desc& f = fifos.fifos[i];
        const Shape& s = shapes[i];
        EXPECT_STREQ(f.name, s.name);
        EXPECT_EQ(f.depth, s.depth) << s.name;
        EXPECT_EQ(f.width, s.width) << s.name;
        // A FIFO with one input word per bit has no din and is driven through din_bit.
        EXPECT_EQ(f.din == nullptr, s.per_bit_in) << s.name;
        // Exactly one of vout_bit and vout is set: valid flags come out either as one word per
        // entry or packed into one word.
        EXPECT_EQ(f.vout_bit != nullptr, s.per_entry_valid) << s.name;
        EXPECT_EQ(f.vout == nullptr, s.per_entry_valid) << s.name;
        EXPECT_EQ(f.error != nullptr, s.error) << s.name;
    }
}

TEST_F(Fifos, WritesSinkToTheHeadAndANinthIsLost)
{
    Fifo_desc& f = fifo("uart1_tx");
    push(f, 0x41);
    // The first write drops through to entry 0, where dout shows it, and sets bit 0 of vout.
    EXPECT_EQ(f.valid[0], 1u);
    EXPECT_EQ(*f.vout, 0x01u);
    EXPECT_EQ(*f.dout, 0x41u);
    // Seven more writes, 0x42 to 0x48, fill the FIFO, so entry 7 holds 0x48. The push of 0x99
    // after them must leave it so.
    for (uint32_t i = 1; i < 8; ++i)
        push(f, 0x41 + i);
    EXPECT_EQ(*f.vout, 0xFFu);
    push(f, 0x99);
    EXPECT_EQ(*f.vout, 0xFFu);
    EXPECT_EQ(f.data[7], 0x48u);
    // Reading gives them back in order.
    for (uint32_t i = 0; i < 8; ++i) {
        // The head is checked before the read edge, since that edge drops it and moves the next
        // entry up.
        EXPECT_EQ(*f.dout, 0x41 + i);
        step(f, 0x41, 0, 1);
        step(f, 0x41, 0, 0);
    }
    EXPECT_EQ(*f.vout, 0u);
}

TEST_F(Fifos, ReadAndWriteInOneEvaluationOnAFullFifo)
{
    Fifo_desc& f = fifo("uart1_tx");
    for (uint32_t i = 0; i < 8; ++i)
        push(f, i);
    step(f, 0x77, 0, 0);
    step(f, 0x77, 1, 1);  // the pop first, so the push finds room
    EXPECT_EQ(*f.vout, 0xFFu);
    // The FIFO held 0 to 7. The pop drops 0 and moves the rest down one, which frees entry 7 for
    // 0x77, so the FIFO ends as full as it began.
    EXPECT_EQ(*f.dout, 1u);
    EXPECT_EQ(f.data[7], 0x77u);
}

TEST_F(Fifos, ClearEmptiesAtOnceAndIgnoresEdges)
{
    Fifo_desc& f = fifo("udc_in");
    push(f, 5);
    push(f, 6);
    *f.nclr = 0;
    // Both clocks stay low here: the level of nclr empties the FIFO without an edge.
    step(f, 7, 0, 0);
    EXPECT_EQ(*f.vout, 0u);
    // A rising wrclk during the clear stores nothing, and the step after nclr returns to 1 shows
    // that the write is not made up later.
    step(f, 7, 1, 0);
    EXPECT_EQ(*f.vout, 0u);
    *f.nclr = 1;
    step(f, 7, 0, 0);
    EXPECT_EQ(*f.vout, 0u);
    // Empty entries show the last input; data is masked to the width.
    step(f, 0x1FF, 0, 0);
    step(f, 0x1FF, 0, 0);
    // The width is 8, so 0x1FF comes out as 0xFF.
    EXPECT_EQ(*f.dout, 0xFFu);
}

TEST_F(Fifos, ReceiveErrorFlagFromTheFirstEightEntries)
{
    Fifo_desc& f = fifo("uart1_rx");
    push(f, 0x041);
    EXPECT_EQ(*f.error, 0u);
    // 0x142 has bit 8 set and 0x041 has none of the three, so only the second entry raises the
    // flag.
    push(f, 0x142);  // a bit among 10-8
    EXPECT_EQ(*f.error, 1u);
    // Gone once it leaves the head area by reading.
    step(f, 0, 0, 1);
    step(f, 0, 0, 0);
    EXPECT_EQ(*f.error, 1u);
    step(f, 0, 0, 1);
    step(f, 0, 0, 0);
    EXPECT_EQ(*f.error, 0u);
    // An entry beyond the eighth does not count.
    for (int i = 0; i < 8; ++i)
        push(f, 0x001);
    // Eight entries of 0x001 fill 0 to 7, so 0x400, with bit 10 set, lands in entry 8 and leaves
    // the flag at 0.
    push(f, 0x400);
    EXPECT_EQ(f.valid[8], 1u);
    EXPECT_EQ(*f.error, 0u);
}

TEST_F(Fifos, PerBitInputsAndOutputs)
{
    Fifo_desc& f = fifo("sdlc_rx");
    // 0x5A bit by bit
    for (int b = 0; b < 11; ++b)
        f.din_bit[b] = (0x5A >> b) & 1;
    *f.wrclk = 0;
    // The clock is driven by hand because step() writes through f.din, which is null for this
    // FIFO.
    fifo_step(*core, f);
    *f.wrclk = 1;
    fifo_step(*core, f);
    EXPECT_EQ(*f.dout, 0x5Au);
    EXPECT_EQ(f.vout_bit[0], 1u);
    EXPECT_EQ(f.vout_bit[1], 0u);
}

TEST_F(Fifos, DebugLinesAndTheLoopMessages)
{
    core->c.fifo_debug = 0x2;
    Fifo_desc& f = fifo("uart2_tx");
    step(f, 0x33, 0, 0);
    // The input is printed in hex without a prefix: 33 is the 0x33 just presented.
    EXPECT_EQ(printed, "wrclk=0,prev_din=0,current din=33\n");
    printed.clear();
    // Switched off so that the evaluations inside the loop add no lines between the two messages.
    core->c.fifo_debug = 0;
    core->a_trace = 0x10;
    peripheral_fifos_cycle(fifos);
    EXPECT_EQ(printed, "starting fifo loop\nend fifo loop\n");
}

TEST_F(Fifos, PaletteAddressLatchedLowWrittenFallingReadRising)
{
    Core_signals& c = core->c;
    // The palette's address and data lines are one word per bit, so a value has to be spread out:
    // 93 is 1011101, seven bits.
    auto set_addr = [&](uint32_t* bits, uint32_t a) {
        for (int i = 0; i < 7; ++i)
            bits[i] = (a >> i) & 1;
    };
    auto set_din = [&](uint32_t v) {
        for (int i = 0; i < 24; ++i)
            c.vpal_din[i] = (v >> i) & 1;
    };
    // Clock low: address 93 and the write are latched.
    c.vp_b_clk_u = 0;
    set_addr(c.up_vpal_addr, 93);
    c.vpal_write = 1;
    set_din(0xABCDEF);
    video_palette_step(*core);
    EXPECT_EQ(c.up_vpal_addr_blat, 93u);
    EXPECT_EQ(c.vpal_rdin, 0xABCDEFu);
    // Clock high: the address may change without effect.
    c.vp_b_clk_u = 1;
    // The address latch is open only while the clock is low, so 5 must not get through here.
    set_addr(c.up_vpal_addr, 5);
    video_palette_step(*core);
    EXPECT_EQ(c.up_vpal_addr_blat, 93u);
    // Falling edge: written at the latched address.
    c.vp_b_clk_u = 0;
    video_palette_step(*core);
    // Address 5 is still on the lines as the clock falls. The write must use the latched 93 before
    // the latch opens again, or the data would land in entry 5.
    EXPECT_EQ(c.up_vpal_ram[93], 0xABCDEFu);
    EXPECT_EQ(c.up_vpal_ram[5], 0u);
    // Rising edge with a read: the entry at the address latched while low.
    set_addr(c.up_vpal_addr, 93);
    // Another low evaluation lets 93 into the latch. vpal_write is still set, but without a
    // falling edge nothing is written.
    video_palette_step(*core);
    c.vpal_write = 0;
    c.up_vpal_read = 1;
    c.vp_b_clk_u = 1;
    c.fifo_debug = 0x8;
    printed.clear();
    video_palette_step(*core);
    uint32_t out = 0;
    for (int i = 0; i < 24; ++i)
        out |= c.up_vpal_dout[i] << i;
    EXPECT_EQ(out, 0xABCDEFu);
    // Both numbers are in hex: 5d is 93.
    EXPECT_EQ(printed, "Reading UP Palette RAM, addr = 5d, data = abcdef\n");
}

TEST_F(Fifos, PaletteReadDuringWriteIsReportedAndStillReads)
{
    Core_signals& c = core->c;
    // The entry is set directly, and the address lines are left as they start, so entry 0 is the
    // one read.
    c.lp_vpal_ram[0] = 0x123456;
    c.vp_b_clk_l = 0;
    video_palette_step(*core);
    c.vp_b_clk_l = 1;
    c.lp_vpal_read = 1;
    // Read and write are both on when the clock rises, which is what the message reports; the word
    // read must still come out.
    c.vpal_write = 1;
    video_palette_step(*core);
    EXPECT_EQ(printed, "Error: Simultaneous Read and Write of Lower Video Palette SRAM\n");
    uint32_t out = 0;
    for (int i = 0; i < 24; ++i)
        out |= c.lp_vpal_dout[i] << i;
    EXPECT_EQ(out, 0x123456u);
}

}  // namespace
