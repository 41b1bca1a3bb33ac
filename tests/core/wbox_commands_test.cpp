// The write buffer's core side taking the data side's commands by their
// clocks: what the box's terms say in the low half is done at the next
// rising edge (push the open block, merge a store into it, open it), the
// opened block's tag and flags at the falling edge after. The terms and
// the captured buses are set by hand.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

#include "core/core_model.h"
#include "core/dside.h"

namespace {

struct Wbox {
    std::unique_ptr<Core_model> model = std::make_unique<Core_model>();
    Core_model& m = *model;
    Core_signals& c = m.c;

    Wbox()
    {
        m.cycles_out_of_reset = 100;
        wbox_reset(m);
    }
    // A store on the buses of the low half, as the data side leaves them.
    void store(uint32_t pa, uint32_t data, uint32_t size, uint32_t bufferable)
    {
        c.wb_new_d_hold = c.wb_new_d_pa = c.d_pa = pa;
        c.wb_new_st_cast_fill_bus = data;
        c.wb_new_d_bufferable = bufferable;
        c.m_word_addr = (pa >> 2) & 3;
        c.m_ls_byte = size == 1;
        c.m_ls_hword = size == 2;
    }
    void commands(uint32_t allocate, uint32_t merge, uint32_t push)
    {
        c.m_tr_allocate = allocate;
        c.m_tr_merge = merge;
        c.m_alloc_cast = allocate;
        c.m_alloc_cast_merge = allocate || merge;
        c.m_push_data = c.m_push_tag = push;
    }
    // The end of the low half and the rising edge.
    void rise()
    {
        wbox_capture(m);
        c.phiA = 1;
        wbox_latch(m);
        wbox_rise(m);
        commands(0, 0, 0);
    }
    void fall()
    {
        c.phiA = 0;
        wbox_latch(m);
        wbox_fall(m);
        wbox_status(m);
    }
};

TEST(WboxCommands, AStoreOpensTheLatchAtTheRisingEdgeAndItsTagFollowsAtTheFall)
{
    const struct {
        const char* what;
        uint32_t pa, size, bufferable;
        uint32_t word, code, flags;
    } cases[] = {
        {"a buffered word", 0x3004, 4, 1, 1, 1, 1},
        {"an unbuffered byte", 0x3009, 1, 0, 2, 3, 5},
        {"a buffered halfword", 0x300E, 2, 1, 3, 2, 1},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        Wbox w;
        Core_signals& c = w.c;
        w.store(k.pa, 0xA5A5A5A5u, k.size, k.bufferable);
        w.commands(1, 0, 0);
        EXPECT_EQ(c.wb_merge_tag[0] & 1, 0u);
        w.rise();
        EXPECT_EQ(c.wb_merge_tag[0] & 1, 1u) << "valid at the rising edge";
        EXPECT_EQ(c.wb_va_merge, k.pa & ~0xFu);
        for (uint32_t i = 0; i < 4; ++i)
            EXPECT_EQ(w.m.dside.merge_code[i], i == k.word ? k.code : 0u) << i;
        EXPECT_EQ(w.m.dside.merge_data[k.word], 0xA5A5A5A5u);
        EXPECT_NE(c.wb_merge_tag[1], k.pa) << "the tag comes at the falling edge";
        w.fall();
        EXPECT_EQ(c.wb_merge_tag[0], k.flags);
        EXPECT_EQ(c.wb_merge_tag[1], k.pa);
        // Pushed by the next cycle's terms: the entry valid with its tag.
        w.commands(0, 0, 1);
        w.rise();
        const Core_dside::Wb_entry& e = w.m.dside.wb[0];
        EXPECT_EQ(e.flags, (k.flags & 6) | 1);
        EXPECT_EQ(e.address, k.pa);
        EXPECT_EQ(e.code[k.word], k.code);
        EXPECT_EQ(c.wb_ptr_in, 1u);
        EXPECT_EQ(c.wb_merge_tag[0] & 1, 0u);
        EXPECT_EQ(c.wb_mon_allocate, 1u);
        EXPECT_EQ(k.bufferable ? c.wb_mon_buf : c.wb_mon_unbuf, 1u);
        EXPECT_EQ(w.m.bugchk_count, 0u);
    }
}

TEST(WboxCommands, AMergeAddsToTheOpenBlockAndAPushAndAllocateGoInOrder)
{
    Wbox w;
    Core_signals& c = w.c;
    w.store(0x3000, 0x11111111u, 4, 1);
    w.commands(1, 0, 0);
    w.rise();
    w.fall();
    // A later store of a store multiple to the same block merges.
    w.store(0x3008, 0x22222222u, 4, 1);
    w.commands(0, 1, 0);
    w.rise();
    w.fall();
    EXPECT_EQ(w.m.dside.merge_code[0], 1u) << "not cleared by a merge";
    EXPECT_EQ(w.m.dside.merge_code[2], 1u);
    EXPECT_EQ(c.wb_merge_tag[1], 0x3000u) << "a merge leaves the tag";
    EXPECT_EQ(c.wb_mon_merge, 1u);
    // A store to another block: at one edge the open block is pushed, then
    // the new one opened with its codes cleared.
    w.store(0x3014, 0x33333333u, 4, 1);
    w.commands(1, 0, 1);
    w.rise();
    w.fall();
    const Core_dside::Wb_entry& e = w.m.dside.wb[0];
    EXPECT_EQ(e.flags & 1, 1u);
    EXPECT_EQ(e.address, 0x3000u);
    EXPECT_EQ(e.code[0] + e.code[1] + e.code[2] + e.code[3], 2u);
    EXPECT_EQ(e.data[2], 0x22222222u);
    EXPECT_EQ(w.m.dside.merge_code[0], 0u);
    EXPECT_EQ(w.m.dside.merge_code[1], 1u);
    EXPECT_EQ(c.wb_merge_tag[1], 0x3014u);
    EXPECT_EQ(c.wb_ptr_in, 1u);
}

TEST(WboxCommands, NothingHappensWithoutTheClocks)
{
    Wbox w;
    Core_signals& c = w.c;
    w.store(0x3000, 0x11111111u, 4, 1);
    w.commands(1, 1, 1);
    // Terms of a high half: the clocks formed for a falling edge are off.
    wbox_capture(w.m);
    c.phiA = 0;
    wbox_latch(w.m);
    wbox_rise(w.m);
    EXPECT_EQ(c.wb_merge_tag[0] & 1, 0u);
    EXPECT_EQ(c.wb_ptr_in, 0u);
    for (const auto& e : w.m.dside.wb)
        EXPECT_EQ(e.flags & 1, 0u);
}

TEST(WboxCommands, APushWaitsWhileItsEntryIsValid)
{
    Wbox w;
    Core_signals& c = w.c;
    w.store(0x3000, 0x11111111u, 4, 1);
    w.commands(1, 0, 0);
    w.rise();
    w.fall();
    // The entry at the fill pointer is still draining.
    w.m.dside.wb[0].flags = 1;
    w.m.dside.wb[0].address = 0x7000;
    w.commands(0, 0, 1);
    w.rise();
    EXPECT_EQ(w.m.dside.wb[0].address, 0x7000u) << "not overwritten";
    EXPECT_EQ(c.wb_merge_tag[0] & 1, 1u) << "the block stays in the latch";
    EXPECT_EQ(c.wb_ptr_in, 0u);
    EXPECT_EQ(w.m.bugchk_count, 0u);
    w.m.dside.wb[0].flags = 0;
    w.commands(0, 0, 1);
    w.rise();
    EXPECT_EQ(w.m.dside.wb[0].address, 0x3000u);
    EXPECT_EQ(c.wb_ptr_in, 1u);
}

// The core side reads the valid bits through cc_valid, which takes synch_a
// at its rising edge; an entry the bus side retired at its falling edge
// still counts in synch_a until the next rising bus edge. So the buffer
// reads as empty only at the first rising core edge after that bus edge,
// whether the core edge comes in the bus clock's low half (the core clock
// at twice the bus clock) or with the bus edge itself (on the bus clock).
TEST(WboxCommands, ARetiredEntryReadsAsFreeAtTheCoreEdgeAfterTheBusEdge)
{
    enum Step { CORE_RISE, BUS_FALL, BUS_RISE };
    const struct {
        const char* what;
        Step step;
        uint32_t synch, empty;
    } steps[] = {
        {"the store's entry is pushed", CORE_RISE, 1, 0},
        {"the bus side retires it", BUS_FALL, 1, 0},
        {"a core edge in the bus clock's low half", CORE_RISE, 1, 0},
        {"the next bus edge", BUS_RISE, 0, 0},
        {"the core edge after it", CORE_RISE, 0, 1},
    };
    Wbox w;
    Core_signals& c = w.c;
    w.store(0x3000, 0x11111111u, 4, 1);
    w.commands(1, 0, 0);
    w.rise();
    w.fall();
    w.commands(0, 0, 1);
    c.b_inc_tag_ptr_out = 1;
    c.w_lat_nWAIT = c.b_lat_nWAIT.q = 1;
    for (const auto& k : steps) {
        SCOPED_TRACE(k.what);
        switch (k.step) {
        case CORE_RISE: w.rise(); break;
        case BUS_FALL:
            c.rclkA = 0;
            c.rclkA_nW = 0;
            wbox_bus_latch(w.m);
            wbox_bus_fall(w.m);
            break;
        case BUS_RISE:
            c.rclkA = 1;
            c.nWAIT = 1;
            c.rclkA_nW = 1;
            wbox_bus_rise(w.m);
            c.b_inc_tag_ptr_out = 0;
            break;
        }
        wbox_status(w.m);
        EXPECT_EQ(c.synch_a[0], k.synch);
        EXPECT_EQ(c.wb_empty, k.empty);
        EXPECT_EQ(c.wb_ar_empty, k.empty);
    }
    EXPECT_EQ(w.m.dside.wb[0].flags & 1, 0u);
}

}  // namespace

// The bus side's write-data latch and its old copy take the word at their
// own clocks (the write enable, the bus's data clock); a write-enabled
// edge whose word is not the one the data clock took reports it.
TEST(WboxCommands, TheWrittenWordIsCheckedAgainstItsOldCopy)
{
    Wbox w;
    Core_signals& c = w.c;
    c.cycle = 7;
    const struct {
        const char* what;
        uint32_t word, data_clock, write_enable;
        uint32_t out, old;
        bool reported;
    } steps[] = {
        {"both clocks", 0x11111111u, 1, 1, 0x11111111u, 0x11111111u, false},
        {"the data clock alone", 0x22222222u, 1, 0, 0x11111111u, 0x22222222u, false},
        {"the write enable with the word the data clock took", 0x22222222u, 0, 1, 0x22222222u, 0x22222222u,
         false},
        {"the write enable with a word changed since", 0x33333333u, 0, 1, 0x33333333u, 0x22222222u, true},
        {"neither", 0x44444444u, 0, 0, 0x33333333u, 0x22222222u, false},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.what);
        w.m.dside.wb_data_out_d = s.word;
        c.rclkA = 1;
        c.rclkA_nW_b_dr_data_clk = s.data_clock;
        c.rclkA_data_write_enable = s.write_enable;
        testing::internal::CaptureStdout();
        wbox_bus_rise(w.m);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(c.wb_data_out, s.out);
        EXPECT_EQ(c.wb_data_out_old, s.old);
        EXPECT_EQ(out, s.reported ? "BUGCHK - old data does not match new data at cycle 7\n" : "");
    }
}
