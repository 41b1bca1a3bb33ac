// The data cache's clock term and address latches phase by phase:
// cache_instruction_temp over each of its terms, and the bank, word, half,
// lanes and tag of the access offered taken at the rising edge only when
// the term said so in the low half before. Terms and the request offered
// are set by hand.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

#include "core/core_model.h"
#include "core/dside.h"
#include "core/mbox/mbox_dcache.h"

namespace {

TEST(MboxDcache, InstructionTempFollowsEachTerm)
{
    const struct {
        const char* what;
        uint32_t reset, mmu_ok, store, walk1, walk2, busy, ls, mcr, flush_all, flush_ent, copyback,
            copyback_flush, expect;
    } cases[] = {
        {"nothing offered", 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
        {"a load or store offered", 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1},
        {"busy", 0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 1},
        {"reset", 1, 1, 0, 0, 0, 1, 1, 0, 0, 0, 0, 0, 0},
        {"a first-level walk starts", 0, 1, 0, 1, 0, 1, 1, 0, 0, 0, 0, 0, 0},
        {"a second-level walk starts", 0, 1, 0, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0},
        {"a failed store's fixup", 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1},
        {"a failed store's fixup as a walk starts", 0, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 1},
        {"a store that passed", 0, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
        {"invalidate all", 0, 1, 0, 0, 0, 0, 0, 1, 1, 0, 0, 0, 1},
        {"invalidate entry", 0, 1, 0, 0, 0, 0, 0, 1, 0, 1, 0, 0, 1},
        {"copy back", 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 1, 0, 1},
        {"copy back and invalidate", 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 1, 1},
        {"another register write", 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0},
        {"an operation not offered", 0, 1, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 0},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        auto model = std::make_unique<Core_model>();
        Core_signals& c = model->c;
        c.c_reset = k.reset;
        c.d_mmu_ok = k.mmu_ok;
        c.m_store = k.store;
        c.set_dlevel1_fetch = k.walk1;
        c.set_dlevel2_fetch = k.walk2;
        c.m_busy = k.busy;
        c.i_dc_flush_all = k.flush_all;
        c.i_dc_flush_ent = k.flush_ent;
        c.i_dc_copyback_ent = k.copyback;
        c.i_dc_copyback_ent_flush = k.copyback_flush;
        EXPECT_EQ(mbox_dcache_instruction_temp(c, k.ls, k.mcr), k.expect);
    }
}

struct Cache {
    std::unique_ptr<Core_model> model = std::make_unique<Core_model>();
    Core_model& m = *model;
    Core_signals& c = m.c;

    // A load offered at address in the low half, then the rising edge.
    void offer(uint32_t address, uint32_t ls)
    {
        m.dside.presented.ls = ls;
        c.e_ls_read = ls;
        c.e_new_ls_addr = address;
    }
    void low()
    {
        c.phiA = 0;
        c.phiA_falling_phase = 1;
        mbox_dcache_latch(m);
        mbox_dcache_eval(m);
        c.phiA_falling_phase = 0;
        mbox_dcache_eval(m);
    }
    void rise()
    {
        c.phiA = 1;
        c.phiA_rising_phase = 1;
        mbox_dcache_latch(m);
        mbox_dcache_rise(m);
        mbox_dcache_eval(m);
        c.phiA_rising_phase = 0;
        mbox_dcache_eval(m);
    }
};

TEST(MboxDcache, AddressLatchesTakeTheOfferedAccessOnlyOnTheirClock)
{
    Cache k;
    Core_signals& c = k.c;
    c.set_didle_state = 1;
    k.offer(0x123456F4, 1);
    k.low();
    EXPECT_EQ(c.cache_instruction_temp, 1u);
    EXPECT_EQ(c.dc_tagv, 0x12345601u);
    k.rise();
    EXPECT_EQ(c.phiA_cache_instr, 1u);
    EXPECT_EQ(c.cache_instruction, 1u);
    EXPECT_EQ(c.m_load, 1u) << "a load taken from idle";
    EXPECT_EQ(c.dc_bank, 7u);
    EXPECT_EQ(c.dc_subblock_access, 1u);
    EXPECT_EQ(c.dc_cntr_word, 5u);
    EXPECT_EQ(c.dcache_tag, 0x12345600u);
    EXPECT_EQ(c.dcache_tagv, 0x12345601u);
    // The tag is driven in the high half only.
    k.low();
    EXPECT_EQ(c.dcache_tag, 0u);
    EXPECT_EQ(c.dcache_fill_tag, 0x12345600u) << "taken at the falling edge";

    // Nothing offered: no clock, the latches hold.
    k.offer(0xABCDEF00, 0);
    k.low();
    EXPECT_EQ(c.cache_instruction_temp, 0u);
    k.rise();
    EXPECT_EQ(c.phiA_cache_instr, 0u);
    EXPECT_EQ(c.cache_instruction, 0u);
    EXPECT_EQ(c.m_load, 0u);
    EXPECT_EQ(c.dc_bank, 7u);
    EXPECT_EQ(c.dc_cntr_word, 5u);
    EXPECT_EQ(c.dcache_tag, 0x12345600u);

    // Busy: the address the box holds, not the one offered next.
    c.m_busy = 1;
    c.d_hold = 0x00002024;
    k.offer(0xABCDEF00, 1);
    k.low();
    k.rise();
    EXPECT_EQ(c.dc_bank, 1u);
    EXPECT_EQ(c.dc_cntr_word, 1u);
    EXPECT_EQ(c.dc_subblock_access, 0u);
    EXPECT_EQ(c.dcache_tag, 0x2000u);

    // A walk starting: no clock.
    c.m_busy = 0;
    c.set_dlevel1_fetch = 1;
    k.offer(0x00003040, 1);
    k.low();
    k.rise();
    EXPECT_EQ(c.phiA_cache_instr, 0u);
    EXPECT_EQ(c.dcache_tag, 0x2000u);
}

TEST(MboxDcache, ARequestOfferedAtTheRisingEdgeIsTakenThere)
{
    Cache k;
    Core_signals& c = k.c;
    c.set_didle_state = 1;
    k.offer(0, 0);
    k.low();
    // The issue side offers at the edge itself, after the low half.
    k.offer(0x5000A8, 1);
    k.rise();
    EXPECT_EQ(c.phiA_cache_instr, 1u);
    EXPECT_EQ(c.dc_bank, 5u);
    EXPECT_EQ(c.dc_cntr_word, 2u);
    EXPECT_EQ(c.dcache_tag, 0x500000u);
}

}  // namespace
