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
    return n;
}

int wbox_empty(const Core_model& m)
{
    return wbox_free_entries(m) == 8 && !(m.c.wb_merge_tag[0] & 1);
}

int wbox_line_hit(const Core_model& m, uint32_t pa)
{
    const Core_signals& c = m.c;
    for (const auto& e : m.dside.wb)
        if ((e.flags & 1) && (e.address >> 5) == (pa >> 5))
            return 1;
    return (c.wb_merge_tag[0] & 1) && (c.wb_merge_tag[1] >> 5) == (pa >> 5);
}

void wbox_status(Core_model& m)
{
    Core_signals& c = m.c;
    const Core_dside& d = m.dside;
    for (uint32_t k = 0; k < 8; ++k)
        c.cc_valid[k] = c.synch_a[k] = c.mc_valid[k] = d.wb[k].flags & 1;
    const uint32_t in = c.wb_ptr_in & 7;
    c.wb_ptr_in_minus1 = (in - 1) & 7;
    c.wb_ptr_in_plus2 = (in + 2) & 7;
    c.wb_ar_full = c.cc_valid[in];
    c.wb_full = c.wb_ar_full && (c.wb_merge_tag[0] & 1);
    c.wb_ar_empty = wbox_free_entries(m) == 8;
    c.wb_empty = c.wb_ar_empty && !(c.wb_merge_tag[0] & 1);
    c.wb_three_entries_empty = wbox_free_entries(m) >= 3;
    c.wb_va_merge_valid = (c.wb_merge_tag[0] & 1) && !c.c_reset;
}

int wbox_push(Core_model& m)
{
    Core_signals& c = m.c;
    Core_dside& d = m.dside;
    if (!(merge_flags(c) & 1))
        return 1;
    const uint32_t in = c.wb_ptr_in & 7;
    // A full buffer holds the push back: a valid entry is never overwritten.
    if (d.wb[in].flags & 1) {
        ++c.wb_mon_wb_full;
        wbox_status(m);
        return 0;
    }
    count_push(m, d.merge_code);
    Core_dside::Wb_entry& e = d.wb[in];
    for (int w = 0; w < 4; ++w) {
        e.code[w] = d.merge_code[w];
        e.data[w] = d.merge_data[w];
    }
    e.flags = merge_flags(c) & 6;
    e.address = c.wb_merge_tag[1];
    set_valid(m, in);
    merge_flags(c) &= ~1u;
    c.wb_ptr_in = (in + 1) & 7;
    c.new_wb_ptr_in = c.wb_ptr_in;
    wbox_status(m);
    return 1;
}

int wbox_store(Core_model& m, uint32_t va, uint32_t pa, uint32_t size, uint32_t data,
               int bufferable, int merge)
{
    Core_signals& c = m.c;
    Core_dside& d = m.dside;
    const uint32_t w = (pa >> 2) & 3;
    const uint32_t code = size == 1 ? 3 : size == 2 ? 2 : 1;
    c.m_word_addr = w;
    c.m_ls_byte = size == 1;
    c.m_ls_hword = size == 2;
    c.wb_va_st_merge_hit = (merge_flags(c) & 1) && c.wb_va_merge == (va & ~0xFu);
    if (merge && c.wb_va_st_merge_hit && bufferable) {
        d.merge_data[w] = data;
        d.merge_code[w] |= code;
        c.m_tr_merge = 1;
        ++c.wb_mon_merge;
        return 1;
    }
    c.m_tr_merge = 0;
    // A new block: the open one goes to the buffer first.
    if (!wbox_push(m))
        return 0;
    for (int k = 0; k < 4; ++k) {
        d.merge_code[k] = 0;
        d.merge_data[k] = 0xFFFFFFFFu;
    }
    d.merge_data[w] = data;
    d.merge_code[w] = code;
    c.wb_va_merge = va & ~0xFu;
    // Word stores go out at their word's address.
    c.wb_merge_tag[1] = size == 4 ? pa & ~3u : pa;
    merge_flags(c) = bufferable ? 1 : 5;
    c.m_tr_allocate = 1;
    ++c.wb_mon_allocate;
    ++(bufferable ? c.wb_mon_buf : c.wb_mon_unbuf);
    wbox_status(m);
    return 1;
}

int wbox_castout(Core_model& m, uint32_t pa_line, const uint32_t* words, uint32_t halves)
{
    Core_signals& c = m.c;
    Core_dside& d = m.dside;
    const int need = halves == 3 ? 2 : 1;
    // The open block goes first, so the castout keeps the buffer's order.
    if (!wbox_push(m) || wbox_free_entries(m) < need)
        return 0;
    const uint32_t in = c.wb_ptr_in & 7;
    if ((d.wb[in].flags & 1) || (need == 2 && (d.wb[(in + 1) & 7].flags & 1)))
        return 0;
    uint32_t k = in;
    for (uint32_t half = 0; half < 2; ++half) {
        if (!((halves >> half) & 1))
            continue;
        Core_dside::Wb_entry& e = d.wb[k];
        for (int w = 0; w < 4; ++w) {
            e.code[w] = 1;
            e.data[w] = words[half * 4 + w];
        }
        e.address = pa_line + 16 * half;
        // The first half of a whole line continues into the second.
        e.flags = need == 2 && half == 0 ? 2 : 0;
        count_push(m, e.code);
        k = (k + 1) & 7;
    }
    // A whole line's two entries become valid together.
    for (uint32_t j = in; j != k; j = (j + 1) & 7)
        set_valid(m, j);
    c.wb_ptr_in = k;
    c.new_wb_ptr_in = k;
    c.wb_mon_co_sb0 += halves & 1;
    c.wb_mon_co_sb1 += halves >> 1;
    c.wb_mon_co_block += halves == 3;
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
    c.wb_ptr_in = 0;
    c.wb_tag_ptr_out = 0;
    c.wb_dst_req = c.wb_dst_req_lat = 0;
    c.wb_stable_data = 0;
    c.wb_dst_addr = 0;
    c.wb_bm0 = c.wb_bm1 = c.wb_bm2 = c.wb_bm3 = 0;
    c.wb_seq = c.wb_dst_no_buf = 0;
    wbox_status(m);
}

void wbox_rise(Core_model& m)
{
    Core_signals& c = m.c;
    c.wb_mon_wb_full += c.wb_full;
    c.m_tr_allocate = c.m_tr_merge = 0;
    wbox_status(m);
}

// ---- bus side ----

void wbox_bus_latch(Core_model& m)
{
    Core_signals& c = m.c;
    c.rclkB_nW_inc_tag_ptr_out =
        !c.rclkA && (c.c_reset || (c.w_lat_nWAIT && c.b_inc_tag_ptr_out));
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
    if (c.rclkA_data_write_enable) {
        c.wb_data_out = d.wb_data_out_d;
        c.wb_data_out_old = d.wb_data_out_d;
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
            sim_print_ok("reading write buffer - wb_data_high = %x, wb_data_low = %x\n",
                         c.wb_data_high, c.wb_data_low);
    }
    if (c.rclkB_nW_inc_tag_ptr_out) {
        const uint32_t out = c.wb_tag_ptr_out & 7;
        if (!c.c_reset) {
            if (c.k_trace & 2)
                sim_print_ok("clearing valid bit in wb tag %d at cycle %d\n",
                             static_cast<int>(out), static_cast<int>(c.cycle));
            d.wb[out].flags &= ~1u;
            c.cc_valid[out] = c.synch_a[out] = c.mc_valid[out] = 0;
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
