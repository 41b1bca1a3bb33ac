// The data cache's operation latches and address latches phase by phase.
// The arrays are clocked only in cycles that use them: the address of the
// access offered goes into the cache's own latches at the rising edge
// when cache_instruction_temp said so in the low half before, and the
// byte lanes of a store's write come from there.
#include "core/mbox/mbox_dcache.h"

#include "core/core_model.h"
#include "core/dside.h"
#include "core/mbox/mbox_castout.h"

uint32_t mbox_dcache_addr_in(const Core_signals& c)
{
    return c.m_busy || c.m_data_abort ? c.d_hold : c.e_new_ls_addr;
}

uint32_t mbox_dcache_instruction_temp(const Core_signals& c, uint32_t ls_req, uint32_t mcr)
{
    // A store whose checks failed writes its old word back next cycle.
    const uint32_t fixup = !c.d_mmu_ok && c.m_store;
    const uint32_t cache_op =
        mcr && (c.i_dc_flush_all || c.i_dc_flush_ent || c.i_dc_copyback_ent || c.i_dc_copyback_ent_flush);
    // A table walk starting uses the bus, not the arrays.
    return !c.c_reset && (fixup || !(c.set_dlevel1_fetch || c.set_dlevel2_fetch)) &&
           (c.m_busy || ls_req || fixup || cache_op);
}

namespace {

// The inputs of the latches of the next rising edge, from the low half's
// terms and the request offered.
void inputs(Core_model& m)
{
    Core_signals& c = m.c;
    Mbox_dcache_latches& l = m.dside.dcache;
    const Core_dside::Request& r = m.dside.presented;
    c.cache_instruction_temp = mbox_dcache_instruction_temp(c, r.ls, r.mcr);
    // The operations of the next cycle: a load or store taken from idle,
    // or looked up again after a walk.
    const uint32_t taken = c.set_didle_state && r.ls && !c.m_data_abort;
    l.load_in = (taken && c.e_ls_read) || (c.set_dlookup_state && c.dread);
    l.store_temp_in = (taken && c.e_ls_write) || (c.set_dlookup_state && c.dwrite);
    l.wr_old_sel_in = c.m_store_temp && !c.latch_d_mmu_ok;
    l.store_in = l.store_temp_in || l.wr_old_sel_in;
    l.fill_in = c.set_dmiss_state && c.d_cacheable;
    l.cache_instruction_in = c.cache_instruction_temp;
    const uint32_t a = mbox_dcache_addr_in(c);
    l.bank_in = (a >> 5) & 7;
    l.subblock_in = (a >> 4) & 1;
    l.cntr_word_in = (a >> 2) & 7;
    c.dc_tag = a & 0xFFFFFF00u;
    c.dc_tagv = c.dc_tag | c.cache_instruction_temp;
    l.tag_in = c.dc_tag;
    l.tagv_in = c.cache_instruction_temp;
    mbox_castout_hit_input(m);
}

}  // namespace

void mbox_dcache_latch(Core_model& m)
{
    Core_signals& c = m.c;
    // A request the issue side offers at the rising edge itself is taken
    // there as if offered in the low half before.
    if (c.phiA)
        inputs(m);
    c.phiA_cache_instr = c.phiA && c.cache_instruction_temp;
    c.phiB_cache_instr = !c.phiA && c.cache_instruction;
}

void mbox_dcache_rise(Core_model& m)
{
    Core_signals& c = m.c;
    const Mbox_dcache_latches& l = m.dside.dcache;
    c.cache_instruction = l.cache_instruction_in;
    c.m_load = l.load_in;
    c.m_store_temp = l.store_temp_in;
    c.m_store = l.store_in;
    c.d_wr_old_sel = l.wr_old_sel_in;
    c.m_fill = l.fill_in;
    mbox_castout_rise(m);
    if (c.phiA_cache_instr) {
        c.dc_bank = l.bank_in;
        c.dc_subblock_access = l.subblock_in;
        c.dc_cntr_word = l.cntr_word_in;
        c.m_lat_dcache_tag = l.tag_in;
        c.m_lat_dcache_tagv = l.tagv_in;
    }
}

void mbox_dcache_eval(Core_model& m)
{
    Core_signals& c = m.c;
    Mbox_dcache_latches& l = m.dside.dcache;
    const Core_dside::Request& r = m.dside.presented;
    // The tag is driven only while the clock is high.
    c.dcache_tag = c.phiA ? c.m_lat_dcache_tag : 0;
    c.dcache_tagv = c.phiA ? c.m_lat_dcache_tag | c.m_lat_dcache_tagv : 0;
    if (c.phiA && !c.phiA_rising_phase)
        l.fill_tag_in = c.dcache_tag;
    else if (c.phiA_falling_phase && c.phiB_cache_instr)
        c.dcache_fill_tag = l.fill_tag_in;
    c.m_flush_dcache = c.d_dc_flush_all;
    c.m_flush_dentry = c.d_dc_flush_ent;
    c.d_fill = c.m_fill && c.d_vld_data;
    c.dummy_cache_instruction =
        c.cache_instruction && !(c.m_flush_dcache || c.m_flush_dentry || c.m_castout_hit || c.m_fill ||
                                 c.m_store || c.m_load || c.m_castout_rr);
    if (c.phiA) {
        c.cache_instruction_temp = mbox_dcache_instruction_temp(c, r.ls, r.mcr);
    } else {
        mbox_castout_terms(m);
        inputs(m);
    }
}
