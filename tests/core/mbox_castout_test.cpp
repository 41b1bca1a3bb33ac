// The data cache's castout and copy-back steps evaluated edge by edge with
// the signals set by hand: the words and address strips each step puts on
// the castout buses' temporaries, the last step's valid and dirty updates,
// and the consistency reports over the operations that use the arrays.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

#include "core/core_model.h"
#include "core/dside.h"
#include "core/mbox/mbox_castout.h"

namespace {

enum Phase { RISE, HIGH, FALL, LOW };

struct Cache {
    std::unique_ptr<Core_model> model = std::make_unique<Core_model>();
    Core_model& m = *model;
    Core_signals& c = m.c;
    Core_dside& d = m.dside;

    Cache()
    {
        // Past the first cycles, where consistency reports are not made.
        m.cycles_out_of_reset = 100;
        c.cache_instruction = 1;
    }
    std::string eval(Phase p)
    {
        c.phiA = p == RISE || p == HIGH;
        c.phiB = !c.phiA;
        c.phiA_rising_phase = p == RISE;
        c.phiA_falling_phase = p == FALL;
        testing::internal::CaptureStdout();
        mbox_castout_eval(m);
        c.phiA_rising_phase = c.phiA_falling_phase = 0;
        return testing::internal::GetCapturedStdout();
    }
    // Line `line` of bank 5 at physical 0xA5C3E700 (strips 5 1 3 4 1 7 4 7),
    // words 0x100 + w.
    void line(uint32_t line, uint32_t tag)
    {
        d.dcache_tags[5][line] = tag;
        d.dcache_pa[5][line] = 0xA5C3E7;
        for (uint32_t w = 0; w < 8; ++w)
            d.dcache_data[5][line][w] = 0x100 + w;
    }
};

// A read miss's victim (the bank's fill pointer names line 9): step c
// reads words 2c and 2c+1 and physical address bits (31 - 6c) to
// (26 - 6c), whatever word the load wants; the last step is the third.
TEST(MboxCastout, VictimStepsReadTwoWordsAndSixAddressBits)
{
    const uint32_t pa_bits[4] = {0x29, 0x1C, 0x0F, 0x27};  // 0xA5C3E7 six bits at a time
    for (uint32_t step = 0; step < 4; ++step) {
        SCOPED_TRACE("step " + std::to_string(step));
        Cache k;
        Core_signals& c = k.c;
        k.line(9, 0xA5C3E700u | 7);
        c.dcache_fill_ptr[5] = 9;
        c.d_real_b_bit = 1;
        c.dc_bank = 5;
        c.dc_cntr_word = 3;
        c.d_hold = 0x1234A5ACu;  // wants word 3
        c.m_castout_rr = c.m_fill = 1;
        c.dcache_cntr = step;
        EXPECT_EQ(k.eval(RISE), "");
        EXPECT_EQ(c.dfill_entry, 9u);
        EXPECT_EQ(c.dcache_word_addr, 2 * step);
        EXPECT_EQ(c.m_ld_cast_cwfill_bus_temp, 0x100 + 2 * step);
        EXPECT_EQ(c.st_cast_fill_bus_temp, 0x101 + 2 * step);
        EXPECT_EQ(c.m_pa_bus_temp, pa_bits[step]);
        EXPECT_EQ(c.m_last, step == 3 ? 1u : 0u);
    }
}

// The last step's falling edge clears the victim's valid bit, the rising
// edge after its dirty bits; a copy back's last step keeps the line
// valid unless it invalidates too.
TEST(MboxCastout, LastStepClearsValidThenDirty)
{
    const struct {
        const char* what;
        uint32_t rr, hit, invalidate;
        uint32_t after_fall, after_rise;
    } cases[] = {
        {"victim", 1, 0, 0, 6, 0},
        {"copy back", 0, 1, 0, 7, 1},
        {"copy back and invalidate", 0, 1, 1, 6, 0},
    };
    for (const auto& t : cases) {
        SCOPED_TRACE(t.what);
        Cache k;
        Core_signals& c = k.c;
        k.line(33, 0xA5C3E700u | 7);
        c.dcache_mini_lru[5] = 0;  // the victim is line 33
        c.dc_bank = 5;
        c.dcache_entry_hit = 33;
        c.m_castout_rr = t.rr;
        c.m_castout_hit = t.hit;
        c.castout_hit_instruction = c.d_wb_stall = t.hit;
        c.d_dc_copyback_ent_flush = t.invalidate;
        c.dcache_cntr = 3;
        k.eval(HIGH);
        EXPECT_EQ(c.m_last, 1u);
        k.eval(FALL);
        EXPECT_EQ(k.d.dcache_tags[5][33] & 7, t.after_fall);
        EXPECT_EQ(c.m_wr_valid, t.after_fall & 1);
        // The rising edge after: the counter is back at 0, the latches low.
        c.m_castout_rr = c.m_castout_hit = c.d_wb_stall = 0;
        c.dcache_cntr = 0;
        k.eval(RISE);
        EXPECT_EQ(k.d.dcache_tags[5][33] & 7, t.after_rise);
        k.eval(HIGH);
        k.eval(FALL);
        k.eval(RISE);
        EXPECT_EQ(k.d.dcache_tags[5][33] & 7, t.after_rise) << "once";
    }
}

// A copy back looks the written address up at each rising edge: its
// line's dirty halves for the control, and a second match is reported.
TEST(MboxCastout, CopyBackLookUp)
{
    Cache k;
    Core_signals& c = k.c;
    k.line(4, 0xA5C3E700u | 3);  // the second half dirty
    c.dc_bank = 5;
    c.m_lat_dcache_tag = 0xA5C3E700u;
    c.m_lat_dcache_tagv = 1;
    c.m_castout_hit = c.castout_hit_instruction = 1;
    c.dc_cntr_word = 5;
    EXPECT_EQ(k.eval(RISE), "");
    EXPECT_EQ(c.dcache_hit_early, 1u);
    EXPECT_EQ(c.dcache_entry_hit, 4u);
    EXPECT_EQ(c.m_ld_cast_cwfill_bus_temp, 0x104u);
    EXPECT_EQ(c.st_cast_fill_bus_temp, 0x105u);
    k.eval(HIGH);
    k.eval(FALL);
    k.eval(LOW);
    EXPECT_EQ(c.dirty0, 0u);
    EXPECT_EQ(c.dirty1, 1u);
    EXPECT_EQ(c.m_dirty, 1u);
    // The same line twice in the bank.
    k.line(20, 0xA5C3E700u | 1);
    const std::string out = k.eval(RISE);
    EXPECT_NE(out.find("Multiple Dcache hits on castout_hit"), std::string::npos) << out;
    EXPECT_EQ(c.dcache_entry_hit, 4u) << "the first match";
}

// More than one operation on the arrays in a cycle names those set, in
// the report's order; a cycle after a fill's last word with m_last still
// set is reported.
TEST(MboxCastout, ConsistencyReports)
{
    const char* const controls = "DCACHE - More than one control signal is asserted:";
    const struct {
        const char* what;
        uint32_t load, fill, rr, hit, flush_all, flush_ent, store;
        std::string want;
    } cases[] = {
        {"a load alone", 1, 0, 0, 0, 0, 0, 0, ""},
        {"load and store", 1, 0, 0, 0, 0, 0, 1, std::string(controls) + " m_load m_store"},
        {"fill word during a castout", 0, 1, 1, 0, 0, 0, 0,
         std::string(controls) + " d_fill D(m_castout_rr)"},
        {"all seven", 1, 1, 1, 1, 1, 1, 1,
         std::string(controls) + " m_load d_fill D(m_castout_rr) m_castout_hit m_flush_dcache"
                                 " m_flush_dentry m_store"},
    };
    for (const auto& t : cases) {
        SCOPED_TRACE(t.what);
        Cache k;
        Core_signals& c = k.c;
        c.m_load = t.load;
        c.m_fill = c.d_fill = t.fill;
        c.m_castout_rr = t.rr;
        c.m_castout_hit = t.hit;
        c.d_dc_flush_all = t.flush_all;
        c.d_dc_flush_ent = t.flush_ent;
        c.m_store = t.store;
        const std::string out = k.eval(HIGH);
        if (t.want.empty()) {
            EXPECT_EQ(out, "");
        } else {
            EXPECT_NE(out.find("BUGCHK - " + t.want + "\n"), std::string::npos) << out;
        }
    }
    Cache k;
    Core_signals& c = k.c;
    c.dcache_cntr = 7;
    c.m_fill_pipe = 1;
    const std::string out = k.eval(HIGH);
    EXPECT_NE(out.find("MBOX - Cycle after last fill and m_last is not deasserted"), std::string::npos)
        << out;
    c.m_fill = 1;
    EXPECT_EQ(k.eval(HIGH), "") << "still filling";
}

}  // namespace
