// The data memory box's control terms. Each is one expression over the
// state signals, the request latches and the look-up results, so that a
// state, a handshake or the bus ownership never depends on how an access
// was worked out, only on what the box's signals show.
#include "core/mbox/mbox_control.h"

#include "core/core_model.h"

namespace {

// The fill counter's last word, and a finished read: its last fill word or
// the one word of an uncached read.
uint32_t read_ends(const Core_signals& c)
{
    return c.m_b_dvalid && (!c.d_cacheable || c.dcache_cntr == 7);
}

// A merging store of a cacheable block goes into the merge latch even when
// the buffer is full.
uint32_t store_enters_buffer(const Core_signals& c)
{
    return c.d_bufferable && (!c.wb_full || (c.d_cacheable && c.va_st_merge_hit));
}

}  // namespace

uint32_t mbox_control_store_done(const Core_signals& c)
{
    const uint32_t idle_or_lookup = c.didle_state || c.dlookup_state;
    return c.d_wr_cfg || (c.m_b_store_done && c.d_wb_stall) ||
           (c.dwrite && ((idle_or_lookup && c.d_mmu_ok && (c.dcache_hit || store_enters_buffer(c))) ||
                         (c.dfull_state && c.d_bufferable && !c.wb_full)));
}

Mbox_next_states mbox_control_next_states(const Core_signals& c)
{
    Mbox_next_states n;
    const uint32_t idle_or_lookup = c.didle_state || c.dlookup_state;
    const uint32_t cache_or_sb_hit = c.dcache_hit || c.sb_hit;
    const uint32_t wb3 = c.wb_three_entries_empty;
    const uint32_t walk_word = c.m_b_dvalid && !c.m_b_dabort;
    // An abort ends the access: the box is idle at the next edge, where the
    // request latches, blocked by the abort, take no request. A fill runs
    // on to its last word.
    n.didle = !c.m_busy || (c.m_data_abort && !c.dmiss_state);
    // A translation miss starts the walk; each level waits for its word.
    n.dlevel1 =
        (c.didle_state && (c.d_ls_req || c.d_sb_load) && !c.d_mmu_hit && !c.d_align_flt && !c.d_vector_flt) ||
        (c.dlevel1_fetch && !c.m_b_dvalid);
    n.dlevel2 = (c.dlevel1_fetch && walk_word && c.dpage) || (c.dlevel2_fetch && !c.m_b_dvalid);
    n.dlookup = walk_word && ((c.dlevel1_fetch && c.dsection) || (c.dlevel2_fetch && (c.dlpage || c.dspage)));
    // A dirty victim needs three free write-buffer entries for its castout.
    n.dmiss = (c.dread &&
               ((idle_or_lookup && c.d_mmu_ok && !cache_or_sb_hit && (!c.d_cacheable || !c.m_dirty || wb3)) ||
                (c.dfull_state && c.m_dirty && wb3))) ||
              (c.dmiss_state && !read_ends(c));
    n.dfull = (c.d_ls_req && c.d_mmu_ok && idle_or_lookup &&
               ((c.dwrite && c.wb_full && !c.dcache_hit &&
                 (!c.d_bufferable || !(c.d_cacheable && c.va_st_merge_hit))) ||
                (c.dread && c.d_cacheable && c.m_dirty && !wb3 && !cache_or_sb_hit))) ||
              (c.dfull_state && ((c.dwrite && c.wb_full) || ((c.dread || c.d_cfg_req) && !wb3))) ||
              (c.didle_state && c.castout_hit_instruction && c.dcache_hit && c.m_dirty && !wb3);
    n.d_wb_stall =
        (c.d_wb_stall && ((c.d_dc_drain_wb && !c.wb_empty) || (c.m_castout_hit && c.dcache_cntr != 3) ||
                          (c.d_ls_req && !c.m_b_store_done))) ||
        (c.dwrite && !c.d_bufferable && !c.wb_full &&
         (c.dfull_state || (idle_or_lookup && c.d_ls_req && c.d_mmu_ok && !c.dcache_hit))) ||
        (c.castout_hit_instruction && c.m_dirty && wb3 &&
         ((c.didle_state && c.dcache_hit) || c.dfull_state)) ||
        (c.didle_state && c.d_dc_drain_wb && !c.wb_empty);
    n.sb_stall = c.sb_stall && (c.sb_stall_state || (idle_or_lookup && c.d_mmu_ok));
    n.sign_ext_slip = c.didle_state && c.dread && c.d_ls_sign_ext && c.d_mmu_ok && cache_or_sb_hit;
    n.castout_hit_bubble = c.didle_state && c.castout_hit_instruction && !c.m_dirty;
    return n;
}

Mbox_handshakes mbox_control_handshakes(const Core_signals& c)
{
    Mbox_handshakes h;
    const uint32_t idle_or_lookup = c.didle_state || c.dlookup_state;
    const uint32_t hit = c.dcache_hit || c.sb_hit;
    const uint32_t drain = c.d_dc_drain_wb && !c.wb_empty;
    const uint32_t store_waits = c.dwrite && (c.wb_full || !c.d_bufferable);
    const uint32_t streamed = c.dread && c.dmiss_state && c.dstream && c.m_b_dvalid && !c.m_b_dabort;
    const uint32_t store_done = c.m_b_store_done && c.d_wb_stall;
    const uint32_t buffered = c.dwrite && c.d_bufferable && !c.wb_full && c.dfull_state;
    h.busy_dc = c.dlevel1_fetch || c.dlevel2_fetch || (c.dmiss_state && !(c.dread && read_ends(c))) ||
                (c.d_wb_stall && ((c.d_ls_req && !c.m_b_store_done) ||
                                  (c.castout_hit_instruction && c.dcache_cntr != 3) || drain)) ||
                (c.didle_state && (c.castout_hit_instruction || drain || (c.dread && c.d_ls_sign_ext))) ||
                (c.dfull_state && (c.castout_hit_instruction || c.dread || store_waits)) ||
                (idle_or_lookup && (c.d_ls_req || c.d_sb_load) && !c.d_mmu_hit) ||
                (c.sb_stall && (c.sb_stall_state || idle_or_lookup));
    h.busy_dcb = h.busy_dc || (idle_or_lookup && (c.dread || store_waits));
    h.busy = h.busy_dc || (h.busy_dcb && !c.dcache_hit && !c.sb_hit);
    h.dvalid = c.d_rd_cfg || c.sign_ext_slip ||
               (c.dread && ((((c.sb_hit && !c.sb_stall) || c.dcache_hit) &&
                             ((c.didle_state && !c.d_ls_sign_ext) || c.dlookup_state) && c.d_mmu_ok) ||
                            (c.dmiss_state && c.dstream && c.m_b_dvalid && !c.m_b_dabort) ||
                            (c.sb_stall_state && !c.sb_stall)));
    const uint32_t enters_buffer = store_enters_buffer(c);
    h.st_done = mbox_control_store_done(c);
    h.op_done_dcb = c.d_rd_cfg || c.sign_ext_slip || store_done ||
                    (!c.sb_stall && !c.d_sb_load && c.d_wr_cfg) || buffered || streamed ||
                    (c.d_mmu_hit && ((idle_or_lookup && c.dwrite && enters_buffer) ||
                                     ((c.sb_stall_state || idle_or_lookup) && !c.sb_stall && c.d_sb_load)));
    h.op_done_dc =
        c.d_rd_cfg || c.sign_ext_slip || store_done || streamed ||
        (!c.sb_stall &&
         ((c.dread &&
           (c.sb_stall_state || (c.d_mmu_hit && (c.dlookup_state || (c.didle_state && !c.d_ls_sign_ext))))) ||
          c.d_wr_cfg)) ||
        (idle_or_lookup && c.d_mmu_hit && c.dwrite) || buffered;
    h.op_done = (h.op_done_dcb && !hit) || (h.op_done_dc && hit);
    return h;
}

uint32_t mbox_control_bus_access_set(const Core_signals& c)
{
    return !(c.sign_ext_slip || (c.d_bufferable && c.dwrite && c.dfull_state) ||
             (c.d_cfg_req && c.d_wb_stall) || c.didle_state);
}

uint32_t mbox_control_bus_access_kill1(const Core_signals& c)
{
    return c.dread && c.dmiss_state && (c.dcache_cntr == 6 || (c.m_biu_arb_granted && !c.d_cacheable));
}
