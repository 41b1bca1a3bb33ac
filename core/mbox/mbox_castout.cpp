// A castout reads the line at the rising edges of its four steps, two
// words and six physical-address bits a step, as the counter names them;
// the write buffer takes each step at the next rising edge from the buses
// the low half drives. A read miss's dirty victim goes out this way while
// its fill is requested; a copy back looks its line up again at each
// step, since the cache's address latches hold the written address.
#include "core/mbox/mbox_castout.h"

#include <cstring>

#include "core/core_model.h"
#include "core/dside.h"

namespace {

// Strip k of a line: physical address bits (31 - 3k) to (29 - 3k).
uint32_t strip(const Core_dside& d, uint32_t bank, uint32_t line, uint32_t k)
{
    return (d.dcache_pa[bank][line] >> (21 - 3 * k)) & 7;
}

// The step's two words and their strips onto the castout buses'
// temporaries. The line as the castout starts reading it is kept for the
// coherent view of memory, which finds it in neither the cache nor the
// buffer's entries until its last push.
void read_pair(Core_model& m, uint32_t bank, uint32_t line)
{
    Core_signals& c = m.c;
    Core_dside& d = m.dside;
    const uint32_t w = c.dcache_word_addr & 7;
    const uint32_t even = w & 6, odd = w | 1;
    const uint32_t* words = d.dcache_data[bank][line];
    c.m_ld_cast_cwfill_bus_temp = words[even];
    c.st_cast_fill_bus_temp = words[odd];
    c.m_pa_bus_temp = strip(d, bank, line, even) << 3 | strip(d, bank, line, odd);
    if (even == 0) {
        d.co_pa = d.dcache_pa[bank][line] << 8 | bank << 5;
        std::memcpy(d.co_words, words, sizeof d.co_words);
    }
}

// A copy back's look-up at the rising edge: the written address's line in
// its bank, its dirty halves and the step's words.
void copy_back_lookup(Core_model& m)
{
    Core_signals& c = m.c;
    Core_dside& d = m.dside;
    c.dcache_hit_early = 0;
    c.st_cast_fill_bus_temp = 0;
    c.m_pa_bus_temp = 0;
    if (c.cache_instruction) {
        const uint32_t bank = c.dc_bank & 7;
        const uint32_t k = dcache_scan(m, bank, c.m_lat_dcache_tag | c.m_lat_dcache_tagv,
                                       "Multiple Dcache hits on castout_hit");
        if (k != dcache_no_line) {
            c.dcache_hit_early = 1;
            c.old_dirty_bits = d.dcache_tags[bank][k] & 6;
            c.dcache_entry_hit = k;
            read_pair(m, bank, k);
            dcache_mini_hit(m, bank, k);
        }
    }
    // The control reads the look-up's result as the load's.
    c.dcache_hit = c.dcache_hit_early;
}

// The invalidations, each bit at its own edge: the rising edge the
// operation is taken at looks its address up, the falling edge clears the
// valid bits (every line's, or the line hit), the rising edge after the
// dirty bits.
void invalidations(Core_model& m, int rise, int fall)
{
    Core_signals& c = m.c;
    Core_dside& d = m.dside;
    const uint32_t bank = c.dc_bank & 7;
    if (rise) {
        if (c.flush_dcache_piped) {
            for (auto& b : d.dcache_tags)
                for (uint32_t& t : b)
                    t &= ~6u;
            c.m_wr_dirty0 = c.m_wr_dirty1 = 0;
        }
        if (c.flush_dentry_piped && c.dcache_hit_piped && c.dcache_entry_hit_piped < 34) {
            d.dcache_tags[c.dc_bank_piped & 7][c.dcache_entry_hit_piped] &= ~6u;
            c.m_wr_dirty0 = c.m_wr_dirty1 = 0;
        }
        const uint32_t all = c.d_dc_flush_all, entry = c.d_dc_flush_ent;
        if (all || entry) {
            // The entry flush takes the first match without a word.
            const uint32_t k = c.cache_instruction
                                   ? dcache_scan(m, bank, c.m_lat_dcache_tag | c.m_lat_dcache_tagv,
                                                 all ? "Multiple Dcache hits on flush dcache" : nullptr)
                                   : dcache_no_line;
            c.dcache_hit_early = k != dcache_no_line;
            if (c.dcache_hit_early) {
                c.dcache_entry_hit = k;
                c.old_dirty_bits = d.dcache_tags[bank][k] & 6;
                c.m_ld_cast_cwfill_bus_temp = d.dcache_data[bank][k][c.dcache_word_addr & 7];
            }
            c.dcache_hit = c.dcache_hit_early;
        }
    }
    if (fall && c.d_dc_flush_all) {
        for (auto& b : d.dcache_tags)
            for (uint32_t& t : b)
                t &= ~1u;
        c.m_wr_valid = 0;
    }
    if (fall && c.d_dc_flush_ent && c.dcache_hit_early && c.cache_instruction && c.dcache_entry_hit < 34) {
        d.dcache_tags[bank][c.dcache_entry_hit] &= ~1u;
        c.m_wr_valid = 0;
    }
}

// Both dirty bits set, as the control reads them when it cannot know.
void dirty_both(Core_signals& c, uint32_t pair)
{
    c.dirty0 = c.dirty1 = 1;
    c.dirty_hold0[pair] = c.dirty_hold1[pair] = 1;
}

// The dirty bits the control reads, in their order of precedence.
void control_dirty_bits(Core_model& m)
{
    Core_signals& c = m.c;
    const int rise = c.phiA_rising_phase, fall = c.phiA_falling_phase;
    const uint32_t pair = (c.dc_bank & 7) >> 1;
    const uint32_t by_address = c.m_flush_dentry || c.m_castout_hit || c.m_store;
    if (fall && (c.m_load || c.m_fill)) {
        const uint32_t tag = m.dside.dcache_tags[c.dc_bank & 7][c.dfill_entry];
        c.dirty1 = c.dirty_hold1[pair] = (tag >> 1) & 1;
        c.dirty0 = c.dirty_hold0[pair] = (tag >> 2) & 1;
    }
    if (fall && (c.m_flush_dcache || c.dummy_cache_instruction))
        dirty_both(c, pair);
    if (fall && by_address && !c.dcache_hit_early)
        dirty_both(c, pair);
    if (!c.phiA && by_address && c.dcache_hit_early) {
        c.dirty0 = c.dirty_hold0[pair] = (c.old_dirty_bits >> 2) & 1;
        c.dirty1 = c.dirty_hold1[pair] = (c.old_dirty_bits >> 1) & 1;
    }
    if (rise && c.cache_instruction) {
        c.dirty0 = c.dirty_hold0[pair];
        c.dirty1 = c.dirty_hold1[pair];
    }
    if (fall && c.cache_instruction &&
        !(c.m_flush_dcache || c.m_flush_dentry || c.m_load || c.m_castout_hit || c.m_store || c.m_fill))
        dirty_both(c, pair);
    if (c.c_reset || !c.cache_instruction)
        c.dirty0 = c.dirty1 = 1;
    c.two_dirty = c.dirty0 && c.dirty1;
    c.m_dirty = c.dirty0 || c.dirty1;
    c.one_dirty = c.dirty0 != c.dirty1;
}

// More than one of the operations that use the arrays in one cycle.
void check_controls(Core_model& m)
{
    const Core_signals& c = m.c;
    // Counted straight from the words; the list for the message is formed
    // only when the report is printed.
    const uint32_t n = (c.m_load != 0) + (c.d_fill != 0) + (c.m_castout_rr != 0) + (c.m_castout_hit != 0) +
                       (c.d_dc_flush_all != 0) + (c.d_dc_flush_ent != 0) + (c.m_store != 0);
    if (n < 2)
        return;
    const uint32_t on[7] = {c.m_load,         c.d_fill,         c.m_castout_rr, c.m_castout_hit,
                            c.d_dc_flush_all, c.d_dc_flush_ent, c.m_store};
    static const char* const names[7] = {" m_load",        " d_fill",         " D(m_castout_rr)",
                                         " m_castout_hit", " m_flush_dcache", " m_flush_dentry",
                                         " m_store"};
    char text[200] = "DCACHE - More than one control signal is asserted:";
    for (int i = 0; i < 7; ++i)
        if (on[i])
            std::strcat(text, names[i]);
    core_model_bugchk(m, text);
}

}  // namespace

uint32_t mbox_castout_counts(const Core_signals& c)
{
    return c.m_castout_rr || (c.castout_hit_instruction && c.d_wb_stall);
}

void mbox_castout_terms(Core_model& m)
{
    Core_signals& c = m.c;
    Mbox_castout_latches& l = m.dside.castout;
    const uint32_t wb3 = c.wb_three_entries_empty;
    const uint32_t idle_or_lookup = c.didle_state || c.dlookup_state;
    c.castout_rr_go = wb3 && c.dread && c.m_dirty &&
                      (c.dfull_state || (idle_or_lookup && c.d_mmu_ok && c.d_cacheable && !c.dcache_hit));
    // The write buffer takes only the dirty halves, as the castout or the
    // copy back's stall starts.
    c.castout_go = c.castout_rr_go || (c.castout_hit_instruction && wb3 && !c.d_wb_stall && c.set_d_wb_stall);
    c.m_tr_castout_sb0 = c.castout_go && c.dirty0;
    c.m_tr_castout_sb1 = c.castout_go && c.dirty1;
    // Four steps, to the counter's third. Reset holds it off as it holds
    // the state machine idle.
    c.m_castout_rr_chango = (c.dcache_cntr & 3) != 3 && (c.m_castout_rr || c.castout_rr_go) && !c.c_reset;
    l.rr_in = c.m_castout_rr_chango;
}

void mbox_castout_hit_input(Core_model& m)
{
    Core_signals& c = m.c;
    const uint32_t idle = c.set_didle_state;
    m.dside.castout.hit_in =
        (!idle && c.castout_hit_instruction) || (idle && c.d_copyback && c.raw_cfg_req && !c.m_data_abort);
}

void mbox_castout_rise(Core_model& m)
{
    Core_signals& c = m.c;
    const Mbox_castout_latches& l = m.dside.castout;
    c.m_castout_rr = l.rr_in;
    c.m_castout_hit = l.hit_in;
}

void mbox_castout_eval(Core_model& m)
{
    Core_signals& c = m.c;
    Core_dside& d = m.dside;
    Mbox_castout_latches& l = d.castout;
    const int rise = c.phiA_rising_phase, fall = c.phiA_falling_phase;
    if (fall) {
        c.castout_rr_piped = l.rr_piped_in;
        c.castout_hit_piped = l.hit_piped_in;
        c.m_castout_tag_inv_piped = l.tag_inv_piped_in;
        c.dcache_entry_hit_piped = l.entry_hit_piped_in;
        c.dc_bank_piped = l.bank_piped_in;
        c.m_last_piped = l.last_piped_in;
        c.m_fill_pipe = l.fill_pipe_in;
        c.d_fill_pipe = l.d_fill_pipe_in;
        c.flush_dcache_piped = l.flush_dcache_piped_in;
        c.flush_dentry_piped = l.flush_dentry_piped_in;
        c.dcache_hit_piped = l.hit_piped_in_early;
    }
    const uint32_t cntr = c.dcache_cntr & 7;
    const uint32_t counts = mbox_castout_counts(c);
    c.m_last = cntr == 7 || ((cntr & 3) == 3 && counts);
    c.m_castout_rr_pipe = c.m_castout_rr;
    c.m_castout_tag_inv = c.d_dc_copyback_ent_flush;
    const uint32_t bank = c.dc_bank & 7;
    // A castout step's pair before a fill's word: the victim is read out
    // in the cycles its fill is requested in.
    const uint32_t step = c.m_castout_rr || (c.m_castout_hit && c.d_wb_stall);
    const uint32_t wanted = (c.d_hold >> 2) & 7;
    const uint32_t fill_word = c.CONFIG ? ((wanted & 4) ^ (cntr & 4)) | ((cntr + wanted) & 3) : cntr;
    c.dcache_word_addr = step ? (cntr & 3) * 2 : c.m_fill ? fill_word : c.dc_cntr_word & 7;
    c.dfill_entry = c.d_real_b_bit ? c.dcache_fill_ptr[bank] & 31 : 32 + (!c.dcache_mini_lru[bank] & 1);
    // A fill's word is written only while the fill latch stands.
    c.d_fill = c.d_fill && c.m_fill;
    check_controls(m);
    if (c.m_last && !c.m_fill && c.m_fill_pipe)
        core_model_bugchk(m, "MBOX - Cycle after last fill and m_last is not deasserted");
    if (rise) {
        if (c.m_castout_rr) {
            read_pair(m, bank, c.dfill_entry);
            c.dcache_hit_early = 1;
        }
        if (c.m_castout_hit)
            copy_back_lookup(m);
        // The rising edge after the last step: the line is clean.
        if (c.castout_rr_piped && c.m_last_piped) {
            d.dcache_tags[bank][c.dfill_entry] &= ~6u;
            c.m_wr_dirty0 = c.m_wr_dirty1 = 0;
            c.dcache_hit_early = 0;
        }
        if (c.castout_hit_piped && c.m_last_piped && c.dcache_entry_hit_piped < 34) {
            d.dcache_tags[c.dc_bank_piped & 7][c.dcache_entry_hit_piped] &= ~6u;
            c.m_wr_dirty0 = c.m_wr_dirty1 = 0;
        }
    }
    // The falling edge of the last step (a clean copy back's bubble): the
    // victim's valid bit goes; a copy back keeps its line valid unless it
    // invalidates too.
    if (fall && c.m_last && c.m_castout_rr) {
        d.dcache_tags[bank][c.dfill_entry] &= ~1u;
        c.m_wr_valid = 0;
    }
    // A clean line has no last step, only its bubble: copy back and
    // invalidate must still drop it, or a later load hits a stale line.
    if (fall && (c.m_last || c.castout_hit_bubble) && c.m_castout_hit && c.dcache_entry_hit < 34) {
        uint32_t& tag = d.dcache_tags[bank][c.dcache_entry_hit];
        c.m_wr_valid = !c.m_castout_tag_inv;
        tag = (tag & ~1u) | c.m_wr_valid;
    }
    invalidations(m, rise, fall);
    control_dirty_bits(m);
    if (c.phiA && !rise) {
        l.flush_dcache_piped_in = c.d_dc_flush_all;
        l.flush_dentry_piped_in = c.d_dc_flush_ent;
        l.hit_piped_in_early = c.dcache_hit_early;
        l.rr_piped_in = c.m_castout_rr;
        l.hit_piped_in = c.m_castout_hit;
        l.tag_inv_piped_in = c.m_castout_tag_inv;
        l.entry_hit_piped_in = c.dcache_entry_hit;
        l.bank_piped_in = c.dc_bank;
        l.last_piped_in = c.m_last;
        l.fill_pipe_in = c.m_fill;
        l.d_fill_pipe_in = c.d_fill;
    }
}
