// The bus interface: the beats each master puts on the ASB (bursts, wrap
// within the line, sizes), the write buffer's start word and count, read
// and write data, waits and bus errors, the device selects, the pins'
// byte-order fix and the reset synchroniser.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "core/core_boxes.h"
#include "core/core_model.h"
#include "core_rig.h"

namespace {

using core_test::Core_rig;

std::string hex(uint32_t v)
{
    char b[12];
    std::snprintf(b, sizeof b, "%x", v);
    return b;
}

// Addresses of the beats, "nseq-address seq-address ...".
std::string addresses(const Core_rig& rig)
{
    std::string s;
    for (const auto& b : rig.beats)
        s += (s.empty() ? "" : " ") + hex(b.address) + (b.tran == 2 ? "n" : "");
    return s;
}

// Runs one request until the bus has been idle a while; the requester
// drops its request once it is granted, as the boxes do.
void run_request(Core_rig& rig, uint32_t& request, const Core_latch& grant)
{
    request = 1;
    for (int i = 0; i < 60; ++i) {
        rig.cycle();
        if (grant.q)
            request = 0;
    }
}

TEST(Biu, BeatsOfEachMaster)
{
    const struct {
        const char* what;
        std::function<void(Core_signals&)> set;
        int master;  // 0 instruction, 1 data, 2 SB
        const char* beats;
        uint32_t size, bs;  // of the non-sequential beat
    } cases[] = {
        {"data word", [](Core_signals& c) { c.m_dld_addr = 0x2008; }, 1, "2008n", 2, 0},
        {"data halfword",
         [](Core_signals& c) {
             c.m_dld_addr = 0x2006;
             c.m_dld_hword = 1;
         },
         1, "2006n", 1, 0},
        {"data byte",
         [](Core_signals& c) {
             c.m_dld_addr = 0x2007;
             c.m_dld_byte = 1;
         },
         1, "2007n", 0, 0},
        {"data line fill",
         [](Core_signals& c) {
             c.m_dld_addr = 0x2014;
             c.m_dld_size = 1;
         },
         1, "2000n 2004 2008 200c 2010 2014 2018 201c", 2, 7},
        {"instruction word", [](Core_signals& c) { c.j_ild_addr = 0x3017; }, 0, "3014n", 2, 0},
        {"instruction line fill",
         [](Core_signals& c) {
             c.j_ild_addr = 0x3018;
             c.j_ild_size = 1;
         },
         0, "3000n 3004 3008 300c 3010 3014 3018 301c", 2, 7},
        // The SB's burst starts where it asks and wraps within the line.
        {"SB four words from word 6",
         [](Core_signals& c) {
             c.sb_pa = 0x10018;
             c.sbq_dl_out = 1;
         },
         2, "10018n 1001c 10000 10004", 2, 3},
        {"SB eight words",
         [](Core_signals& c) {
             c.sb_pa = 0x10018;
             c.sbq_dl_out = 2;
         },
         2, "10018n 1001c 10000 10004 10008 1000c 10010 10014", 2, 7},
        {"SB eight words (3)",
         [](Core_signals& c) {
             c.sb_pa = 0x10000;
             c.sbq_dl_out = 3;
         },
         2, "10000n 10004 10008 1000c 10010 10014 10018 1001c", 2, 7},
        {"SB one word", [](Core_signals& c) { c.sb_pa = 0x10010; }, 2, "10010n", 2, 0},
    };
    for (const auto& t : cases) {
        SCOPED_TRACE(t.what);
        Core_rig rig;
        rig.slave_on = true;
        rig.run_out_of_reset();
        Core_signals& c = rig.c;
        t.set(c);
        if (t.master == 0)
            run_request(rig, c.j_ild_req, c.b_ild_gnt);
        else if (t.master == 1)
            run_request(rig, c.m_dld_req, c.b_dld_gnt);
        else
            run_request(rig, c.sb_biu_request, c.b_sb_gnt);
        EXPECT_EQ(addresses(rig), t.beats);
        ASSERT_FALSE(rig.beats.empty());
        EXPECT_EQ(rig.beats[0].size, t.size);
        EXPECT_EQ(rig.beats[0].bs, t.bs);  // further beats
        EXPECT_EQ(rig.beats[0].write, 0u);
        EXPECT_EQ(rig.beats[0].dsel, 1u);
        // Every machine is back in idle and the bus does address-only.
        EXPECT_EQ(c.b_i_issm_idle.q + c.b_d_dssm_idle.q + c.b_s_sbsm_idle.q + c.b_w_wbsm_idle.q, 4u);
        EXPECT_EQ(c.B_TRAN, 0u);
        EXPECT_EQ(c.D_SEL, 0u);
    }
}

TEST(Biu, ReadDataReachesTheRequester)
{
    // A data word read: the slave's word is in b_data_in and b_dvalid is
    // raised for it; an instruction fill's last word likewise.
    Core_rig rig;
    rig.slave_on = true;
    rig.memory[0x2008] = 0x600DF00D;
    rig.run_out_of_reset();
    rig.c.m_dld_addr = 0x2008;
    rig.c.m_dld_req = 1;
    bool valid_with_data = false;
    for (int i = 0; i < 20; ++i) {
        rig.cycle();
        if (rig.c.b_addr_dld_rd)
            rig.c.m_dld_req = 0;
        valid_with_data |= rig.c.b_dvalid.q && rig.c.b_data_in.q == 0x600DF00D;
    }
    EXPECT_TRUE(valid_with_data);
    EXPECT_EQ(rig.c.b_data_in.q, 0x600DF00Du);
    EXPECT_EQ(rig.c.sdar_data_h.q, 0x600DF00Du);
    EXPECT_EQ(rig.c.b_dabort, 0u);
}

TEST(Biu, WaitsStretchTheBurst)
{
    // Two wait cycles per beat: the same beats, each held on the bus, and
    // the core told to wait while a master is busy.
    Core_rig rig;
    rig.slave_on = true;
    rig.waits_per_beat = 2;
    rig.run_out_of_reset();
    rig.c.sb_pa = 0x10018;
    rig.c.sbq_dl_out = 1;
    rig.c.sb_biu_request = 1;
    int waited = 0, waited_busy = 0, bus_cycles = 0;
    for (int i = 0; i < 80; ++i) {
        rig.cycle();
        if (rig.c.b_sb_gnt.q)
            rig.c.sb_biu_request = 0;
        if (rig.rclk && rig.c.B_WAIT) {
            ++waited;
            if (!rig.c.b_s_sbsm_idle.q) {
                ++waited_busy;
                EXPECT_EQ(rig.c.nWAIT, 0u);
            }
        }
        if (rig.rclk && rig.c.B_TRAN >= 2)
            ++bus_cycles;
    }
    EXPECT_EQ(addresses(rig), "10018n 1001c 10000 10004");
    EXPECT_EQ(waited, 8);
    // Every wait stands at a rising edge while the machine is busy, the
    // last beat's too: the machine goes idle only after it.
    EXPECT_EQ(waited_busy, 8);
    // Each address stays on the bus through its own beat's waits.
    EXPECT_EQ(bus_cycles, 12);
}

TEST(Biu, BusErrorAbortsTheDataRead)
{
    Core_rig rig;
    rig.slave_on = true;
    rig.error = true;
    rig.run_out_of_reset();
    rig.c.m_dld_addr = 0x2008;
    rig.c.m_dld_req = 1;
    uint32_t dabort = 0, iabort = 0;
    for (int i = 0; i < 20; ++i) {
        rig.cycle();
        if (rig.c.b_addr_dld_rd)
            rig.c.m_dld_req = 0;
        dabort |= rig.c.b_dabort;
        iabort |= rig.c.b_iabort;
    }
    EXPECT_EQ(dabort, 1u);
    EXPECT_EQ(iabort, 0u);
}

TEST(Biu, WriteBufferStartWordSizeAndCount)
{
    const struct {
        uint32_t bm[4], seq, addr;
        uint32_t a_low, size, bs;
    } cases[] = {
        {{1, 1, 1, 1}, 0, 0x4000, 0x0, 2, 3}, {{0, 1, 1, 0}, 0, 0x4000, 0x4, 2, 1},  // words 1 and 2
        {{0, 1, 1, 0}, 1, 0x4000, 0x4, 2, 5},  // the next entry continues
        {{0, 0, 2, 0}, 0, 0x4002, 0xA, 1, 0},  // a halfword in word 2
        {{0, 0, 0, 3}, 0, 0x4003, 0xF, 0, 0},  // a byte in word 3
        {{3, 0, 0, 0}, 0, 0x4001, 0x1, 0, 0},  // a byte in word 0
        {{0, 0, 1, 1}, 0, 0x4000, 0x8, 2, 1},
    };
    for (const auto& t : cases) {
        Core_rig rig;
        Core_signals& c = rig.c;
        c.wb_bm0 = t.bm[0];
        c.wb_bm1 = t.bm[1];
        c.wb_bm2 = t.bm[2];
        c.wb_bm3 = t.bm[3];
        c.wb_seq = t.seq;
        c.wb_dst_addr = 0x12340000 | t.addr;
        c.core_rst_l = 1;
        biu_low(rig.m);
        const std::string name = hex(t.bm[0]) + hex(t.bm[1]) + hex(t.bm[2]) + hex(t.bm[3]);
        EXPECT_EQ(c.b_asb_wb_nseq_latch_B_A.d, 0x12344000u | t.a_low) << name;
        EXPECT_EQ(c.b_asb_wb_nseq_latch_B_SIZE.d, t.size) << name;
        EXPECT_EQ(c.b_asb_wb_nseq_latch_B_BS.d, t.bs) << name;
        EXPECT_EQ(c.b_asb_wb_nseq_latch_B_WRITE.d, 1u) << name;
        EXPECT_EQ(c.b_wb_wm1, t.bm[1] != 0) << name;
    }
}

TEST(Biu, WriteBufferDrainWritesItsData)
{
    // An entry with words 1 and 2: two write beats, the data the write
    // buffer offers on the bus, the entry pointer moved on after the last.
    Core_rig rig;
    rig.slave_on = true;
    rig.run_out_of_reset();
    Core_signals& c = rig.c;
    c.wb_dst_addr = 0x4000;
    c.wb_bm1 = 1;
    c.wb_bm2 = 1;
    c.wb_dst_req = 1;
    int tag_moves = 0;
    for (int i = 0; i < 30; ++i) {
        // The write buffer's read port: the word the bus interface points at.
        c.wb_data_out = 0xDA7A0000 | (c.B_A & 0x1F);
        rig.cycle();
        if (c.b_w_wbsm_nseq.q)
            c.wb_dst_req = 0;
        tag_moves += rig.rclk && c.b_inc_tag_ptr_out;
    }
    EXPECT_EQ(addresses(rig), "4004n 4008");
    ASSERT_EQ(rig.beats.size(), 2u);
    EXPECT_EQ(rig.beats[0].write, 1u);
    EXPECT_EQ(rig.memory[0x4004], 0xDA7A0004u);
    EXPECT_EQ(rig.memory[0x4008], 0xDA7A0008u);
    EXPECT_EQ(tag_moves, 1);
}

TEST(Biu, DeviceSelects)
{
    const struct {
        uint32_t address, dsel;
    } cases[] = {
        {0x00000000, 1u << 0}, {0x3FFFFFFF, 1u << 0}, {0x40000000, 1u << 1}, {0x7FFFFFFF, 1u << 1},
        {0x80000000, 1u << 2}, {0x8FFFFFFF, 1u << 2}, {0x90000000, 1u << 3}, {0xA0000000, 1u << 4},
        {0xAFFFFFFC, 1u << 4}, {0xB0000000, 1u << 5}, {0xBFFFFFFF, 1u << 5}, {0xC0000000, 1u << 6},
        {0xFFFFFFFF, 1u << 6},
    };
    for (const auto& t : cases) {
        for (uint32_t tran : {0u, 1u, 2u, 3u}) {
            Core_rig rig;
            rig.c.core_rst_l = 1;
            rig.c.B_A = t.address;
            rig.c.B_TRAN = tran;
            biu_low(rig.m);
            // Address-only transfers select nothing.
            EXPECT_EQ(rig.c.D_SEL, tran ? t.dsel : 0u) << hex(t.address) << " " << tran;
            EXPECT_EQ(rig.c.b__asb_dsel_outofAbm_h, rig.c.D_SEL);
        }
    }
}

TEST(Biu, BigEndianFixOnThePins)
{
    const struct {
        uint32_t big, size, address, pins;
    } cases[] = {
        {1, 0, 0x1001, 0x1002}, {1, 1, 0x1002, 0x1000}, {1, 2, 0x1004, 0x1004},
        {0, 0, 0x1001, 0x1001}, {0, 1, 0x1002, 0x1002},
    };
    for (const auto& t : cases) {
        Core_rig rig;
        rig.c.core_rst_l = 1;
        rig.c.big_endian = t.big;
        rig.c.B_SIZE = t.size;
        rig.c.B_A = t.address;
        biu_high(rig.m);
        EXPECT_EQ(rig.c.b__asb_address_h_outofAbm, t.pins) << t.big << " " << t.size;
        EXPECT_EQ(rig.c.B_A, t.address);  // the core's own bus keeps its address
    }
}

TEST(Biu, ResetSynchroniser)
{
    Core_rig rig;
    rig.cycles(4);
    EXPECT_EQ(rig.c.c_reset, 1u);

    // Release in either bus clock phase: the deskewed pin is taken at a
    // rising bus-clock edge, and c_reset falls at the second falling edge
    // after it: two bus clocks.
    for (int phase = 0; phase < 2; ++phase) {
        Core_rig r;
        r.cycles(4 + phase);
        ASSERT_EQ(r.c.c_reset, 1u);
        r.reset_pin = 0;
        bool taken = false;
        int falling_edges = 0;
        uint32_t was = r.rclk;
        for (int i = 0; i < 12 && r.c.c_reset; ++i) {
            const uint32_t sampled = r.c.core_rst_l_deskewed;
            r.cycle();
            falling_edges += taken && was == 1 && r.rclk == 0;
            taken |= sampled && was == 0 && r.rclk == 1;
            was = r.rclk;
        }
        EXPECT_EQ(r.c.c_reset, 0u) << phase;
        EXPECT_EQ(falling_edges, 2) << phase;
    }
    rig.reset_pin = 0;
    rig.cycles(8);
    ASSERT_EQ(rig.c.c_reset, 0u);

    // The pin low again forces reset at once, in a level evaluation.
    rig.cycles(3);
    rig.c.core_rst_l = 0;
    if (rig.c.rclkA)
        core_model_bclk_high(rig.m);
    else
        core_model_bclk_low(rig.m);
    EXPECT_EQ(rig.c.c_reset, 1u);
}

TEST(Biu, ResetKeepsTheMachinesIdle)
{
    // Requests while in reset put nothing on the bus, and the SB's
    // transfer values read 0.
    Core_rig rig;
    rig.slave_on = true;
    rig.c.m_dld_req = rig.c.j_ild_req = rig.c.sb_biu_request = rig.c.wb_dst_req = 1;
    rig.c.sb_pa = 0x1234;
    rig.c.sbq_dl_out = 2;
    rig.cycles(20);
    EXPECT_TRUE(rig.beats.empty());
    EXPECT_EQ(rig.c.B_TRAN, 0u);
    EXPECT_EQ(rig.c.b_asb_sb_nseq_latch_B_A.d, 0u);
    EXPECT_EQ(rig.c.b_asb_sb_nseq_latch_B_BS.d, 0u);
    EXPECT_EQ(rig.c.nWAIT, 1u);
}

}  // namespace
