// A store's look-up takes its line at the rising edge; the word goes in at
// the falling edge, half a cycle before the checks' verdict is latched, so
// a store that failed them is put back in the next cycle from the word it
// saved (d_wr_old_sel); its half is marked dirty at the rising edge after,
// only if the checks latched in its cycle passed. (The fix-up's own cycle
// passes them, its aborted request gone, and marks the half holding
// memory's words again dirty.) A fill's replacement state moves at the
// rising edge after its last word, so a miss taken there already picks the
// next victim, and a mini line hit there leaves the fill's choice.
#include "core/mbox/mbox_store.h"

#include "core/core_model.h"
#include "core/dside.h"

namespace {

// The phase-B copies of the store and the fill this side reads.
void take_piped(Core_model& m)
{
    Core_signals& c = m.c;
    const Mbox_store_latches& l = m.dside.store;
    c.store_piped = l.store_piped_in;
    c.dc_subblock_access_piped = l.subblock_piped_in;
    c.d_real_b_bit_pipe = l.real_b_pipe_in;
}

// The store's look-up in the bank the cache latches took. The word read
// goes on the load bus unless this is the fix-up, whose holder drives it.
void store_lookup(Core_model& m)
{
    Core_signals& c = m.c;
    Core_dside& d = m.dside;
    c.dcache_hit_early = 0;
    if (c.cache_instruction) {
        const uint32_t bank = c.dc_bank & 7;
        const uint32_t k =
            dcache_scan(m, bank, c.m_lat_dcache_tag | c.m_lat_dcache_tagv, "Multiple Dcache hits on store");
        if (k != dcache_no_line) {
            c.dcache_hit_early = 1;
            c.dcache_entry_hit = k;
            if (!c.d_wr_old_sel)
                c.m_ld_cast_cwfill_bus_temp = d.dcache_data[bank][k][c.dc_cntr_word & 7];
        }
    }
    c.dcache_hit = c.dcache_hit_early;
}

// The falling edge's write: the lanes of the cache latches' byte address
// and the request's size.
void store_write(Core_model& m)
{
    Core_signals& c = m.c;
    Core_dside& d = m.dside;
    const uint32_t bank = c.dc_bank & 7, line = c.dcache_entry_hit;
    if (line >= 34)
        return;
    dcache_mini_hit(m, bank, line);
    uint32_t& w = d.dcache_data[bank][line][c.dc_cntr_word & 7];
    if (c.d_wr_old_sel) {
        c.store_data = c.old_rd_data;
    } else {
        c.store_data = c.st_cast_fill_bus;
        c.old_rd_data = w;
    }
    c.old_dirty_bits = d.dcache_tags[bank][line] & 6;
    // With both size bits the data paths take a byte.
    const uint32_t byte = c.dc_byte & 3;
    uint32_t mask = ~0u;
    if (c.d_ls_byte) {
        mask = 0xFFu << (8 * byte);
    } else if (c.d_ls_hword) {
        if (byte & 1) {
            core_model_bugchk(m, "MBOX: Invalid dc_byte");
            mask = 0;
        } else {
            mask = 0xFFFFu << (8 * byte);
        }
    }
    w = (w & ~mask) | (c.store_data & mask);
    if (c.d_wr_old_sel && w != c.store_data)
        core_model_bugchk(m, "DCACHE - Store fixup did not work");
}

}  // namespace

void mbox_store_rise(Core_model& m)
{
    Core_signals& c = m.c;
    Core_dside& d = m.dside;
    // Words 4-7 are the second half.
    if (c.store_piped && c.dcache_hit_piped && c.latch_d_mmu_ok && c.dcache_entry_hit_piped < 34)
        d.dcache_tags[c.dc_bank_piped & 7][c.dcache_entry_hit_piped] |= c.dc_subblock_access_piped ? 2u : 4u;
    // The line just filled becomes the bank's last main line replaced, or
    // its last used mini line.
    if (d.store.fill_end) {
        const uint32_t bank = d.fill_bank & 7;
        if (d.fill_line < 32)
            c.dcache_fill_ptr[bank] = (c.dcache_fill_ptr[bank] + 1) & 31;
        else
            c.dcache_mini_lru[bank] ^= 1;
    }
    if (c.m_store)
        store_lookup(m);
}

void mbox_store_eval(Core_model& m)
{
    Core_signals& c = m.c;
    Mbox_store_latches& l = m.dside.store;
    if (c.phiA_falling_phase) {
        // The copies the mini-line choice reads are still the last cycle's.
        if (c.m_store && c.dcache_hit_early && c.cache_instruction && !c.c_reset)
            store_write(m);
        take_piped(m);
        l.fill_end = l.fill_end_in;
        l.fill_end_in = 0;
    } else if (c.phiA && !c.phiA_rising_phase) {
        l.store_piped_in = c.m_store;
        l.subblock_piped_in = c.dc_subblock_access;
        l.real_b_pipe_in = c.d_real_b_bit;
    }
}
