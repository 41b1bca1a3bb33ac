// The write buffer: a merge latch for the open 16-byte block and eight
// entries that the bus side drains in order. The core side fills entries
// and sets their valid bits; the bus side clears each valid bit once its
// burst has been written.
#include "core/core_boxes.h"
#include "core/core_model.h"
#include "core/dside.h"
#include "kernel/messages.h"

const char* wbox_version()
{
    return "wbox 1.0";
}

namespace {

uint32_t& merge_flags(Core_signals& c)
{
    return c.wb_merge_tag[0];
}

void set_valid(Core_model& m, uint32_t k)
{
    m.dside.wb[k & 7].flags |= 1;
    m.c.cc_valid[k & 7] = 1;
    m.c.synch_a[k & 7] = 1;
}

void count_push(Core_model& m, const uint32_t* code)
{
    Core_signals& c = m.c;
    c.num_words_dirty = 0;
    for (int w = 0; w < 4; ++w)
        c.num_words_dirty += code[w] != 0;
    if (!c.num_words_dirty)
        core_model_bugchk(m, "WBOX - pushing merge latch data with zero words dirty");
    else
        ++c.wb_mon_push_dirty[c.num_words_dirty - 1];
}

}  // namespace

int wbox_free_entries(const Core_model& m)
{
    int n = 0;
    for (const auto& e : m.dside.wb)
        n += !(e.flags & 1);
    // A whole line's first half holds its entry until the second is in.
    return n - (m.dside.wb_co_first >= 0);
}

int wbox_castout_busy(const Core_model& m)
{
    const Core_signals& c = m.c;
    return c.m_tr_castout_sb0 || c.m_tr_castout_sb1 || c.wb_castout_state || c.push_castout_complete ||
           c.wb_castout_sb0 || c.wb_castout_sb1;
}

uint32_t wbox_merge_address(const Core_model& m)
{
    const Core_signals& c = m.c;
    // An opening sets the valid bit and writes the words at its rising
    // edge; the tag latch follows at the falling edge after it.
    return c.wb_alloc_cast ? c.wb_merge_tag_temp : c.wb_merge_tag[1];
}

void wbox_status(Core_model& m)
{
    Core_signals& c = m.c;
    const Core_dside& d = m.dside;
    const uint32_t merge_valid = c.wb_merge_tag[0] & 1;
    const uint32_t retiring = c.b_inc_tag_ptr_out && !c.rclkA_nW;
    // The core side sees the valid bits through cc_valid, which takes
    // synch_a at its rising edge; an entry the bus side is retiring still
    // counts for one more edge. Unrolled, the copy is formed in vector
    // lanes straight from the entries; as a loop it went through the stack.
#pragma GCC unroll 8
    for (uint32_t k = 0; k < 8; ++k)
        c.synch_a[k] = c.mc_valid[k] = d.wb[k].flags & 1;
    c.synch_a[c.wb_tag_ptr_out_lat & 7] |= retiring;
    const uint32_t in = c.wb_ptr_in & 7;
    c.wb_ptr_in_minus1 = (in - 1) & 7;
    c.wb_ptr_in_plus2 = (in + 2) & 7;
    c.wb_tag_ptr_out_minus1 = (c.wb_tag_ptr_out - 1) & 7;
    c.wb_ar_full = c.cc_valid[in];
    c.wb_full = c.wb_ar_full && merge_valid;
    c.wb_ar_empty = !c.cc_valid[c.wb_ptr_in_minus1];
    c.wb_empty = c.wb_ar_empty && !merge_valid;
    c.wb_three_entries_empty = !c.cc_valid[c.wb_ptr_in_plus2];
    c.wb_va_st_merge_hit = c.wb_va_merge == (c.d_hold & ~0xFu);
    c.wb_va_ld_merge_hit = (c.wb_va_merge >> 5) == (c.d_hold >> 5);
    c.wb_va_merge_valid = merge_valid && !c.c_reset && !c.wb_castout_state_d1;
    // What the box asks the data side to push.
    const uint32_t cntr = c.wb_castout_cntr & 7;
    c.push_merge_flush = !c.wb_full && c.wb_flush_state && merge_valid;
    c.push_merge_castout = (cntr == 2 && c.wb_castout_sb0) || (c.wb_castout_sb1 && c.push_castout_complete);
    c.push_tag_castout = (cntr == 2 && c.wb_castout_block) || c.push_castout_complete;
    c.push_both_castout = cntr == 0 && c.wb_castout_state && merge_valid;
    c.wb_push_tag_other = c.c_reset || c.push_tag_castout || c.push_both_castout || c.push_merge_flush;
    c.wb_push_data_other = c.push_merge_castout || c.push_merge_flush || c.push_both_castout;
    c.wb_co_data_tick = cntr >= 2 ? c.wb_castout_sb1 : !c.push_castout_complete && c.wb_castout_sb0;
    c.wb_co_tag_tick = c.c_reset || c.wb_castout_state;
    c.clr_castout_state = c.wb_castout_state && cntr == 3;
    c.set_castout_state = !c.wb_castout_state && (c.m_tr_castout_sb0 || c.m_tr_castout_sb1);
    c.set_flush_state = c.m_tr_flush;
    c.clr_flush_state = c.wb_empty && c.wb_flush_state;
}

namespace {

// The load hazard: a valid entry holding the line of the data side's
// physical address; the first in index order.
void load_hazard(Core_model& m)
{
    Core_signals& c = m.c;
    c.wb_hit = 0;
    // Unrolled, each entry's test is a few instructions on constant offsets.
#pragma GCC unroll 8
    for (uint32_t k = 0; k < 8; ++k) {
        const Core_dside::Wb_entry& e = m.dside.wb[k];
        if ((e.flags & 1) && (e.address >> 5) == (c.d_pa_pipe >> 5)) {
            c.wb_hit = 1;
            c.wb_dst_entry = k;
            break;
        }
    }
}

}  // namespace

void wbox_settle(Core_model& m)
{
    Core_signals& c = m.c;
    Core_dside& d = m.dside;
    if (c.phiA_falling_phase)
        wbox_fall(m);
    c.wb_mon_push_merge_flush += c.push_merge_flush;
    c.wb_mon_push_both_co += c.push_both_castout;
    wbox_status(m);
    c.m_read = c.dread;
    c.m_read_lock = c.dread && c.dlock;
    c.va_ld_merge_hit = c.dread && c.wb_va_merge_valid && c.wb_va_ld_merge_hit;
    c.m_va_ld_merge_hit = c.va_ld_merge_hit && c.d_mmu_ok;
    if (!c.phiA)
        c.wb_dst_pri_swp = !c.wb_empty && c.m_read_lock;
    load_hazard(m);
    const uint32_t old_pri = c.wb_dst_pri;
    // The buffer drains ahead of a data-cache fill while a load's line is
    // in it or in the merge latch, and before a locked read.
    c.wb_dst_pri = c.wb_dst_pri_swp || (c.d_mmu_ok && c.wb_hit) || c.m_va_ld_merge_hit;
    // The fill request as it stood before this evaluation: a request and
    // a priority change made at one edge are not out of order.
    const uint32_t dld_req = d.wb_dld_req_seen;
    if (c.wb_dst_pri != old_pri) {
        c.wb_dst_pri_old = old_pri;
        if (c.wb_dst_pri && dld_req)
            core_model_bugchk(m, "WBOX - asserting wb_dst_pri with m_dld_req already set");
        if (!c.wb_dst_pri && c.rclkA_nW && dld_req)
            core_model_bugchk(m, "WBOX - deasserting wb_dst_pri during rclkA_nW and m_dld_req");
        if (!c.wb_dst_pri && d.wb_merge_hit_seen && !c.m_va_ld_merge_hit &&
            !(c.wb_push_tag_other || c.m_push_tag))
            core_model_bugchk(m, "WBOX - deasserting wb_dst_pri because of m_va_ld_merge_hit");
    }
    if (d.wb_mmu_ok_seen && !c.d_mmu_ok && dld_req && c.latch_d_mmu_ok && c.wb_hit_old)
        core_model_bugchk(m, "Deasserting d_mmu_ok before (or at the same time as) wb_hit "
                             "deasserts while m_dld_req is on");
    d.wb_dld_req_seen = c.m_dld_req;
    d.wb_merge_hit_seen = c.m_va_ld_merge_hit && !(c.d_mmu_ok && c.wb_hit) && !c.wb_dst_pri_swp;
    d.wb_mmu_ok_seen = c.d_mmu_ok;
}

namespace {

// The merge latch's words and tag into entry wb_ptr_in (data, then tag).
void push_data(Core_model& m)
{
    Core_dside& d = m.dside;
    Core_dside::Wb_entry& e = d.wb[m.c.wb_ptr_in & 7];
    count_push(m, d.merge_code);
    for (int w = 0; w < 4; ++w) {
        e.code[w] = d.merge_code[w];
        e.data[w] = d.merge_data[w];
    }
}

void push_tag(Core_model& m, uint32_t k, uint32_t flags, uint32_t address)
{
    Core_dside::Wb_entry& e = m.dside.wb[k & 7];
    if (e.flags & 1)
        core_model_bugchk(m, "WBOX - pushing merge latch on top of valid data");
    e.flags = flags & 6;
    e.address = address;
}

// A push must wait rather than overwrite the entry at wb_ptr_in while it
// is valid (or holds a whole line's first half until the second is in).
bool entry_taken(const Core_model& m)
{
    const uint32_t in = m.c.wb_ptr_in & 7;
    return (m.dside.wb[in].flags & 1) || static_cast<int>(in) == m.dside.wb_co_first;
}

void advance_fill_pointer(Core_signals& c)
{
    c.new_wb_ptr_in = c.wb_reset_piped ? 0 : (c.wb_ptr_in + 1) & 7;
    c.wb_ptr_in = c.new_wb_ptr_in;
}

// The open block's tag into entry wb_ptr_in, valid at once.
void push_block(Core_model& m)
{
    Core_signals& c = m.c;
    const uint32_t in = c.wb_ptr_in & 7;
    push_tag(m, in, merge_flags(c), c.wb_merge_tag[1]);
    set_valid(m, in);
    merge_flags(c) &= ~1u;
    advance_fill_pointer(c);
}

// A tag push at a rising edge: a castout's halves (a whole line's first
// half waits for the second, which makes both valid to drain as one
// eight-word burst) or the open block.
void push_tag_step(Core_model& m)
{
    Core_signals& c = m.c;
    Core_dside& d = m.dside;
    const uint32_t in = c.wb_ptr_in & 7;
    const uint32_t complete = c.push_castout_complete;
    if (!c.push_tag_castout) {
        if (merge_flags(c) & 1)
            push_block(m);
        return;
    }
    const uint32_t address = c.wb_merge_tag[1];
    if (complete && c.wb_castout_block && d.wb_co_first >= 0) {
        const uint32_t first = static_cast<uint32_t>(d.wb_co_first);
        push_tag(m, first, 2, address & ~0x1Fu);
        push_tag(m, in, 0, (address & ~0x1Fu) + 16);
        set_valid(m, first);
        set_valid(m, in);
        d.wb_co_first = -1;
    } else if (!complete) {
        push_tag(m, in, 2, address);
        d.wb_co_first = static_cast<int>(in);
    } else {
        push_tag(m, in, 0, address);
        set_valid(m, in);
    }
    merge_flags(c) &= ~1u;
    advance_fill_pointer(c);
    if (complete)
        c.wb_castout_sb0 = c.wb_castout_sb1 = c.wb_castout_block = 0;
}

// Into the merge latch: a castout step's two words, or a store's word,
// whose size code ORs with those of earlier stores to the word unless the
// store opens a fresh block.
void merge_step(Core_model& m, uint32_t castout, uint32_t fresh)
{
    Core_signals& c = m.c;
    Core_dside& d = m.dside;
    if (castout) {
        const uint32_t w = 2 * (c.wb_castout_cntr & 1);
        d.merge_data[w] = c.wb_new_ld_cast_cwfill_bus;
        d.merge_data[w + 1] = c.wb_new_st_cast_fill_bus;
        for (uint32_t& code : d.merge_code)
            code = 1;
        return;
    }
    if (fresh)
        for (uint32_t& code : d.merge_code)
            code = 0;
    const uint32_t w = c.wb_word_addr & 3;
    d.merge_data[w] = c.wb_new_st_cast_fill_bus;
    d.merge_code[w] |= c.wb_ls_byte ? 3 : c.wb_ls_hword ? 2 : 1;
}

// The merge latch opened: valid at once, its tag and flags formed here and
// taken at the falling edge. A castout's address comes six bits a step
// (bits 31:26 first), its bank and half with the last.
void allocate_step(Core_model& m, uint32_t castout, uint32_t lower)
{
    Core_signals& c = m.c;
    c.wb_va_merge = c.wb_new_d_hold & ~0xFu;
    merge_flags(c) |= 1;
    if (castout) {
        const uint32_t cntr = c.wb_castout_cntr & 3;
        c.castout_pa_shift = 26 - 6 * cntr;
        c.castout_pa_mask = (63u << c.castout_pa_shift) | 15;
        uint32_t tag = (c.wb_new_m_pa_bus << c.castout_pa_shift) | (c.wb_merge_tag[1] & ~c.castout_pa_mask);
        if (cntr == 3)
            tag = (tag & ~0xF0u) | (c.w_dbank & 7) << 5 | (c.wb_castout_sb1 && !c.wb_castout_sb0) << 4;
        c.wb_merge_tag_temp = tag;
        c.wb_merge_state_temp = c.wb_castout_block ? 3 : 1;
        c.wb_castout_cntr = (cntr + 1) & 3;
        return;
    }
    c.wb_lower_addr = lower & 3;
    c.wb_merge_state_temp = c.wb_new_d_bufferable ? 1 : 5;
    c.wb_merge_tag_temp = (c.wb_new_d_pa & ~3u) | c.wb_lower_addr;
}

void take_merge_tag(Core_signals& c)
{
    merge_flags(c) = c.wb_merge_state_temp;
    c.wb_merge_tag[1] = c.wb_merge_tag_temp;
}

}  // namespace

void wbox_latch(Core_model& m)
{
    Core_signals& c = m.c;
    const uint32_t a = c.phiA;
    c.phiA_m_alloc_cast_merge = a && c.m_alloc_cast_merge;
    c.phiA_m_alloc_cast = a && c.m_alloc_cast;
    c.phiA_m_push_tag = a && c.m_push_tag;
    c.phiA_wb_push_tag = a && c.wb_push_tag;
    c.phiA_m_push_data = a && c.m_push_data;
    c.phiA_co_sb_bits = a && (c.m_tr_castout_sb0 || c.m_tr_castout_sb1);
    c.phiB_wb_alloc_cast = !a && (c.wb_alloc_cast || c.c_reset);
}

void wbox_capture(Core_model& m)
{
    Core_signals& c = m.c;
    Core_dside::Wb_inputs& in = m.dside.wb_in;
    in.tr_merge = c.m_tr_merge;
    in.alloc_cast = c.m_alloc_cast;
    in.push_tag = c.m_push_tag;
    in.reset = c.c_reset;
    // A castout's line is in the bank of the address the box holds.
    in.dbank = c.dbank;
    c.wb_word_addr = c.m_word_addr;
    c.wb_ls_byte = c.m_ls_byte;
    c.wb_ls_hword = c.m_ls_hword;
}

void wbox_fall(Core_model& m)
{
    if (m.c.phiB_wb_alloc_cast)
        take_merge_tag(m.c);
}

int wbox_push(Core_model& m)
{
    Core_signals& c = m.c;
    if (!(merge_flags(c) & 1))
        return 1;
    // A full buffer holds the push back: a valid entry is never overwritten.
    if (entry_taken(m)) {
        ++c.wb_mon_wb_full;
        wbox_status(m);
        return 0;
    }
    push_data(m);
    push_block(m);
    wbox_status(m);
    return 1;
}

int wbox_store(Core_model& m, uint32_t va, uint32_t pa, uint32_t size, uint32_t data, int bufferable,
               int merge)
{
    Core_signals& c = m.c;
    // The merge latch carries a castout's words until its last push.
    if (wbox_castout_busy(m))
        return 0;
    c.wb_word_addr = (pa >> 2) & 3;
    c.wb_ls_byte = size == 1;
    c.wb_ls_hword = size == 2;
    c.wb_new_st_cast_fill_bus = data;
    c.wb_va_st_merge_hit = (merge_flags(c) & 1) && c.wb_va_merge == (va & ~0xFu);
    if (merge && c.wb_va_st_merge_hit && bufferable) {
        merge_step(m, 0, 0);
        c.m_tr_merge = 1;
        return 1;
    }
    c.m_tr_merge = 0;
    // A new block: the open one goes to the buffer first.
    if (!wbox_push(m))
        return 0;
    merge_step(m, 0, 1);
    c.wb_new_d_hold = va;
    c.wb_new_d_pa = pa;
    c.wb_new_d_bufferable = bufferable != 0;
    allocate_step(m, 0, pa);
    take_merge_tag(c);
    c.m_tr_allocate = 1;
    wbox_status(m);
    return 1;
}

void wbox_reset(Core_model& m)
{
    Core_signals& c = m.c;
    Core_dside& d = m.dside;
    for (int k = 0; k < 8; ++k) {
        d.wb[k].flags = k ? 6 : 4;
        d.wb[k].address = k ? 0xFFFFFFFFu : 0;
        for (int w = 0; w < 4; ++w) {
            d.wb[k].code[w] = 0;
            d.wb[k].data[w] = 0xFFFFFFFFu;
        }
    }
    for (int w = 0; w < 4; ++w) {
        d.merge_code[w] = 15;
        d.merge_data[w] = 0xFFFFFFFFu;
    }
    c.wb_merge_tag[0] = 4;
    c.wb_merge_tag_temp = 0;
    c.wb_merge_state_temp = 4;
    c.wb_data_ptr_out = 0;
    c.wb_ptr_in = 0;
    c.wb_tag_ptr_out = 0;
    c.wb_dst_req = c.wb_dst_req_lat = 0;
    c.wb_stable_data = 0;
    c.wb_dst_addr = 0;
    c.wb_bm0 = c.wb_bm1 = c.wb_bm2 = c.wb_bm3 = 0;
    c.wb_seq = c.wb_dst_no_buf = 0;
    c.wb_castout_state = c.wb_castout_state_d1 = c.wb_castout_cntr = 0;
    c.wb_castout_sb0 = c.wb_castout_sb1 = c.wb_castout_block = 0;
    c.push_castout_complete = 0;
    c.wb_flush_state = 0;
    d.wb_co_first = -1;
    d.wb_took_store = d.wb_store_waiting = 0;
    wbox_status(m);
    // Reset's edges leave the core side's copies empty too.
    for (uint32_t k = 0; k < 8; ++k)
        c.cc_valid[k] = c.synch_a[k];
    wbox_status(m);
}

// The core side's rising edge: the data side's commands by their clocks,
// in order: push the latch's data, push its tag, merge into it, open it;
// then the latches of the low half, the castout and flush states.
void wbox_rise(Core_model& m)
{
    Core_signals& c = m.c;
    Core_dside& d = m.dside;
    // Statistics of the cycle that ends here.
    c.wb_mon_wb_full += c.wb_full;
    c.wb_mon_allocate += c.m_tr_allocate;
    (c.wb_new_d_bufferable ? c.wb_mon_buf : c.wb_mon_unbuf) += c.m_tr_allocate;
    c.wb_mon_merge += c.m_tr_merge;
    c.wb_mon_co_sb0 += c.m_tr_castout_sb0;
    c.wb_mon_co_sb1 += c.m_tr_castout_sb1;
    c.wb_mon_co_block += c.m_tr_castout_sb0 && c.m_tr_castout_sb1;
    c.wb_mon_flush += c.m_tr_flush;
    c.wb_mon_swap += c.m_read_lock;
    c.wb_mon_edge_store_done += c.edge_store_done;
    c.wb_hit_old = c.wb_hit;
    // The store the data side's terms hand over at this edge.
    d.wb_took_store = (c.phiA_m_alloc_cast && c.m_tr_allocate) || (c.phiA_m_alloc_cast_merge && c.m_tr_merge);
    const uint32_t castout_state = c.wb_castout_state;
    for (uint32_t k = 0; k < 8; ++k)
        c.cc_valid[k] = c.synch_a[k];
    // The open block waits while its entry is taken; a castout has its
    // entries kept free before it starts.
    const uint32_t block = (merge_flags(c) & 1) && !entry_taken(m);
    if (c.phiA_m_push_data && (c.push_merge_castout || block))
        push_data(m);
    if (c.phiA_m_push_tag && (c.push_tag_castout || block))
        push_tag_step(m);
    if (!c.c_reset) {
        if (c.phiA_m_alloc_cast_merge)
            merge_step(m, c.wb_co_data_tick, !d.wb_in.tr_merge);
        // A clock left over from reset alone opens nothing.
        if (c.phiA_m_alloc_cast && (castout_state || c.m_tr_allocate))
            allocate_step(m, castout_state, c.d_pa);
    }
    c.m_tr_merge_latch = d.wb_in.tr_merge;
    c.wb_alloc_cast = d.wb_in.alloc_cast;
    c.wb_push_tag = d.wb_in.push_tag;
    c.wb_reset_piped = d.wb_in.reset;
    c.w_dbank = d.wb_in.dbank;
    if (c.set_castout_state) {
        c.wb_castout_state = 1;
        if (m.a_trace & 0x1000)
            sim_print_ok("wbox - setting castout state in cycle %d\n", static_cast<int>(c.cycle));
    } else if (c.clr_castout_state) {
        c.wb_castout_state = 0;
        if (m.a_trace & 0x1000)
            sim_print_ok("wbox - clearing castout state in cycle %d\n", static_cast<int>(c.cycle));
    }
    if (c.phiA_co_sb_bits) {
        c.wb_castout_sb0 |= c.m_tr_castout_sb0;
        c.wb_castout_sb1 |= c.m_tr_castout_sb1;
        c.wb_castout_block = c.m_tr_castout_sb0 && c.m_tr_castout_sb1;
    }
    c.push_castout_complete = c.clr_castout_state;
    c.wb_castout_state_d1 = castout_state;
    // The valid bits the core side sees: an entry the bus side retires in
    // its low phase stays valid here until the next edge.
    if ((c.k_trace & 2) && c.b_inc_tag_ptr_out && c.rclkB_nW && !c.c_reset)
        sim_print_ok("holding sync of clearing valid bit in wb tag %d at cycle%d\n",
                     static_cast<int>((c.wb_tag_ptr_out - 1) & 7), static_cast<int>(c.cycle));
    if (c.set_flush_state) {
        c.wb_flush_state = 1;
        if (m.a_trace & 0x1000)
            sim_print_ok("wbox - setting flush state in cycle %d\n", static_cast<int>(c.cycle));
    } else if (c.clr_flush_state) {
        c.wb_flush_state = 0;
        if (m.a_trace & 0x1000)
            sim_print_ok("wbox - clearing flush state in cycle %d\n", static_cast<int>(c.cycle));
    }
    if (c.x_trace & 8) {
        for (int k = 0; k < 8; ++k)
            sim_print_ok("wbox entry = %d. wb_tag[%d][0] = %d. wb_pa = 0x%x\n", k, k,
                         static_cast<int>(m.dside.wb[k].flags), m.dside.wb[k].address);
        sim_print_ok("wbox merge latch  wb_merge_tag[0] = %d. wb_pa = 0x%x\n",
                     static_cast<int>(c.wb_merge_tag[0]), c.wb_merge_tag[1]);
        sim_print_ok("wbox full_detect = 0x%x\n", c.full_detect);
    }
    wbox_status(m);
}

// ---- bus side ----

void wbox_bus_latch(Core_model& m)
{
    Core_signals& c = m.c;
    c.rclkB_nW_inc_tag_ptr_out = !c.rclkA && (c.c_reset || (c.w_lat_nWAIT && c.b_inc_tag_ptr_out));
}

void wbox_bus_rise(Core_model& m)
{
    Core_signals& c = m.c;
    Core_dside& d = m.dside;
    if (c.rclkA && c.nWAIT) {
        // The entry to drain next, for the falling edge.
        const Core_dside::Wb_entry& e = d.wb[c.wb_tag_ptr_out & 7];
        c.wb_tag_ptr_out_lat = c.wb_tag_ptr_out;
        c.wb_dst_addr_new = e.address;
        c.wb_seq_new = (e.flags >> 1) & 1;
        c.wb_dst_no_buf_new = (e.flags >> 2) & 1;
        c.wb_bm0_new = e.code[0];
        c.wb_bm1_new = e.code[1];
        c.wb_bm2_new = e.code[2];
        c.wb_bm3_new = e.code[3];
        uint32_t any = 0;
        for (const auto& x : d.wb)
            any |= x.flags & 1;
        c.wb_dst_req_lat = any;
    }
    c.w_lat_nWAIT = c.nWAIT;
    // The old copy follows the bus's data clock, the new one the write
    // enable: a word that changed between them would go out wrong.
    if (c.rclkA_nW_b_dr_data_clk)
        c.wb_data_out_old = d.wb_data_out_d;
    if (c.rclkA_data_write_enable) {
        c.wb_data_out = d.wb_data_out_d;
        if (c.wb_data_out != c.wb_data_out_old)
            sim_print_ok("BUGCHK - old data does not match new data at cycle %d\n",
                         static_cast<int>(c.cycle));
    }
    c.wb_dst_req = c.wb_dst_req_lat;
}

void wbox_bus_high(Core_model& m)
{
    Core_signals& c = m.c;
    c.wb_dst_req = c.wb_dst_req_lat;
    if (m.c.x_trace & 0x100) {
        sim_print_ok("wb_tag_ptr_out = %d\n", static_cast<int>(c.wb_tag_ptr_out));
        sim_print_ok("wb_data_ptr_out = %d\n", static_cast<int>(c.wb_data_ptr_out));
        sim_print_ok("b_inc_tag_ptr_out = %d\n", static_cast<int>(c.b_inc_tag_ptr_out));
        sim_print_ok("rd_wb_high_latch = %d\n", static_cast<int>(c.b_rd_wb_high));
        sim_print_ok("b_mux_wb_high = %d\n", static_cast<int>(c.b_mux_wb_high));
        sim_print_ok("wb_dst_addr = 0x%08X\n", c.wb_dst_addr);
        sim_print_ok("wb_dst_req = 0x%X\n", c.wb_dst_req);
        sim_print_ok("wb_data_out = 0x%08X\n", c.wb_data_out);
    }
}

void wbox_bus_fall(Core_model& m)
{
    Core_signals& c = m.c;
    Core_dside& d = m.dside;
    const uint32_t rclkB_nW = !c.rclkA && c.b_lat_nWAIT.q;
    if (rclkB_nW) {
        c.wb_stable_data = c.wb_dst_req;
        c.wb_dst_addr = c.wb_stable_data ? c.wb_dst_addr_new : 0;
        c.wb_seq = c.wb_stable_data ? c.wb_seq_new : 0;
        c.wb_dst_no_buf = c.wb_stable_data ? c.wb_dst_no_buf_new : 0;
        c.wb_bm0 = c.wb_stable_data ? c.wb_bm0_new : 0;
        c.wb_bm1 = c.wb_stable_data ? c.wb_bm1_new : 0;
        c.wb_bm2 = c.wb_stable_data ? c.wb_bm2_new : 0;
        c.wb_bm3 = c.wb_stable_data ? c.wb_bm3_new : 0;
    }
    // Two words of the entry under drain, before it may retire.
    if (c.rclkB_nW_b_rd_data_clk) {
        const Core_dside::Wb_entry& e = d.wb[c.wb_tag_ptr_out & 7];
        const uint32_t hi = c.b_rd_wb_high ? 2 : 0;
        c.wb_data_low = e.data[hi];
        c.wb_data_high = e.data[hi + 1];
        if (m.a_trace & 0x100000)
            sim_print_ok("reading write buffer - wb_data_high = %x, wb_data_low = %x\n", c.wb_data_high,
                         c.wb_data_low);
    }
    if (c.rclkB_nW_inc_tag_ptr_out) {
        const uint32_t out = c.wb_tag_ptr_out & 7;
        if (!c.c_reset) {
            if (c.k_trace & 2)
                sim_print_ok("clearing valid bit in wb tag %d at cycle %d\n", static_cast<int>(out),
                             static_cast<int>(c.cycle));
            d.wb[out].flags &= ~1u;
            c.mc_valid[out] = 0;
        }
        c.wb_tag_ptr_out = c.c_reset ? 0 : (out + 1) & 7;
        c.wb_new_tag_ptr_out = c.wb_tag_ptr_out;
        // The entry retired: the next one is read at the next rising edge.
        c.wb_dst_req_lat = 0;
        c.wb_dst_req = 0;
    }
}

void wbox_bus_low(Core_model& m)
{
    Core_signals& c = m.c;
    c.post_mux_data = c.b_mux_wb_high ? c.wb_data_high : c.wb_data_low;
    m.dside.wb_data_out_d = c.post_mux_data;
}
