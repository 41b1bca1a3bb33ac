// The data memory box's data path, access checks, fault status, bus
// requests and write-buffer interface, evaluated in each phase: the edge
// latches first, then the network in the box's order, then the inputs of
// the latches for the next edge.
#include "core/mbox/mbox_path.h"

#include <cstdio>

#include "core/core_boxes.h"
#include "core/core_model.h"
#include "core/dside.h"
#include "core/mbox/mbox_dtb.h"
#include "core/mbox/mbox_fault.h"
#include "kernel/messages.h"

namespace {

uint32_t bit(uint32_t v, uint32_t n)
{
    return (v >> n) & 1;
}

// The store data bus: fill data, store data, or the odd word of a castout
// step, which only the low half carries.
void store_buses(Core_signals& c)
{
    const uint32_t castout = c.m_castout_hit || c.m_castout_rr;
    if (c.m_fill && !c.m_castout_rr && !c.c_reset)
        c.st_cast_fill_bus = c.b_data_in.q;
    if (c.c_reset || (!c.m_fill && !c.m_castout_hit))
        c.st_cast_fill_bus = c.d_ls_st_data;
    if (castout && !c.c_reset)
        c.st_cast_fill_bus = c.phiA ? 0 : c.st_cast_fill_bus_temp;
    c.m_pa_bus = c.c_reset || !castout ? 0 : c.phiA ? 0 : c.m_pa_bus_temp;
}

// The load bus: the word the load waits for (or a descriptor) straight
// from the bus interface, else the cache's or the SB's word in the low
// half.
void load_bus(Core_model& m)
{
    Core_signals& c = m.c;
    const uint32_t castout = c.m_castout_hit || c.m_castout_rr;
    const uint32_t cntr = c.dcache_cntr & 7;
    c.m_cword_chango = c.dmiss_state && !castout &&
                       ((cntr == 0 && (c.CONFIG || !c.d_cacheable)) ||
                        (!c.CONFIG && c.d_cacheable && cntr == ((c.d_hold >> 2) & 7)));
    c.m_cword = c.m_cword_chango && c.m_dc_b_dvalid;
    const uint32_t walk = c.dlevel1_fetch || c.dlevel2_fetch;
    c.d_cw_tbfill = c.m_cword || walk;
    c.d_cw_tbfill_chango = c.m_cword_chango || walk;
    if (c.d_cw_tbfill && c.m_dc_b_dvalid && !c.c_reset) {
        c.m_ld_cast_cwfill_bus = c.m_ld_cast_cwfill_bus_temp = c.b_data_in.q;
        if (c.dcache_hit)
            core_model_bugchk(m, "DCACHE - Cache and fill driver are driving m_ld_cast_cwfill_bus");
        if (c.d_wr_old_sel)
            core_model_bugchk(m, "DCACHE - Holder and fill driver are both driving "
                                 "m_ld_cast_cwfill_bus");
    }
    if (!c.phiA) {
        if (c.sb_hit && (c.didle_state || c.dlookup_state || c.sb_stall_state))
            c.m_ld_cast_cwfill_bus_temp = c.sb_data_to_core;
        c.m_ld_cast_cwfill_bus = c.m_ld_cast_cwfill_bus_temp;
    }
}

// The read request's address and the inputs of its size, lane and lock
// latches.
void read_request(Core_model& m)
{
    Core_signals& c = m.c;
    Core_dside& d = m.dside;
    Mbox_path_latches& p = d.path;
    const uint32_t walk = c.dlevel1_fetch || c.dlevel2_fetch;
    // A line is read from its first word; an uncached read at its byte.
    c.dld_config_word = c.d_cacheable && !c.CONFIG ? 0 : c.d_pa & 0x1F;
    c.m_dld_addr = walk ? c.dtb_addr : (c.d_pa & 0xFFFFFFE0u) | c.dld_config_word;
    if (!c.phiA)
        c.d_cacheable_piped = c.d_cacheable;
    if (c.phiA && !c.phiA_rising_phase) {
        p.dld_size_in = c.d_cacheable_piped && !c.set_dlevel1_fetch && !c.set_dlevel2_fetch;
        const uint32_t lanes = !c.m_biu_cacheable && !walk;
        p.dld_byte_in = c.d_ls_byte && lanes;
        p.dld_hword_in = c.d_ls_hword && lanes;
        p.lock_in = c.dlock && !walk;
    } else if (!c.phiA && !c.phiA_falling_phase) {
        p.biu_cacheable_in = c.d_cacheable_piped;
    }
}

// dstream's input: the fill counter, as it stands for the next edge, names
// the word the load waits for (the first of an uncached read).
void wanted_word(Core_model& m)
{
    Core_signals& c = m.c;
    Core_dside& d = m.dside;
    if (c.phiA || c.phiA_falling_phase)
        return;
    const uint32_t cntr = (c.m_fill ? d.cntr_in : c.dcache_cntr) & 7;
    d.path.dstream_in = c.dread && ((cntr == 0 && (c.CONFIG || !c.d_cacheable)) ||
                                    (!c.CONFIG && c.d_cacheable && cntr == ((c.d_hold >> 2) & 7)));
}

// The sticky bus abort of a request and the data the cache may take.
void bus_abort(Core_signals& c)
{
    const uint32_t phiB = !c.phiA;
    if (c.m_b_dabort && c.m_b_dvalid && phiB)
        c.ext_abort = 1;
    if (phiB && c.didle_state)
        c.ext_abort = 0;
    const uint32_t latch = c.m_bus_access_latch;
    c.d_vld_data = latch && c.b_dvalid.q && !(latch && c.b_dabort) && !c.ext_abort;
}

void traces(Core_model& m)
{
    const Core_signals& c = m.c;
    if (m.a_trace & 0x100000) {
        const uint32_t values[] = {c.va_st_merge_hit, c.va_ld_merge_hit, c.m_tr_merge, c.m_tr_allocate,
                                   c.m_push_no_c_buf, c.m_read,          c.dlsm,       c.dlsm_first,
                                   c.dread,           c.dwrite,          c.d_ls_req,   c.d_ls_sign_ext,
                                   c.raw_ls_req};
        static const char* const lines[] = {
            "va_st_merge_hit = %d\n", "va_ld_merge_hit = %d\n", "m_tr_merge = %d\n", "m_tr_allocate = %d\n",
            "m_push_no_c_buf = %d\n", "m_read = %d\n",          "dlsm = %d\n",       "dlsm_first = %d\n",
            "dread = %d\n",           "dwrite = %d\n",          "d_ls_req = %d\n",   "d_ls_sign_ext = %d\n",
            "raw_ls_req = %d\n"};
        for (size_t i = 0; i < sizeof values / sizeof values[0]; ++i)
            sim_print_ok(lines[i], static_cast<int>(values[i]));
    }
    if (c.x_trace & 1) {
        sim_print_ok("mbox D(m_b_dvalid) = %d\n", static_cast<int>(c.m_b_dvalid));
        sim_print_ok("mbox dcache_cntr = %d\n", static_cast<int>(c.dcache_cntr));
        sim_print_ok("mbox load_data = %8x\n", c.b_data_in.q);
    }
}

}  // namespace

uint32_t mbox_path_replicate(uint32_t data, uint32_t byte, uint32_t hword)
{
    return byte ? (data & 0xFF) * 0x01010101u : hword ? (data & 0xFFFF) * 0x00010001u : data;
}

void mbox_path_attributes(Core_signals& c)
{
    if (c.d_mmu_hit) {
        const uint32_t field = c.dom_reg[c.d_domain & 15] & 3;
        c.d_client = field == 1;
        c.d_manager = field == 3;
    }
    // A swap's locked accesses are never cached or buffered; with
    // translation off nothing is.
    const uint32_t on = c.dtrans && !c.dlock;
    c.d_cacheable = c.d_cbit && c.cache_en && on;
    c.d_bufferable = (c.d_cbit || c.d_bbit) && c.wb_en && on;
    c.d_real_b_bit = c.d_bbit && c.wb_en && on;
}

void mbox_path_checks(Core_model& m)
{
    Core_signals& c = m.c;
    const uint32_t req = c.d_ls_req || c.d_sb_load;
    const uint32_t idle_or_lookup = c.didle_state || c.dlookup_state;
    const uint32_t sel = c.d_spage_hit ? (c.d_hold >> 10) & 3 : (c.d_hold >> 14) & 3;
    const uint32_t aps[4] = {c.d_ap0, c.d_ap1, c.d_ap2, c.d_ap3};
    c.d_ap = aps[sel] & 3;
    const uint32_t write = c.dwrite || c.dlock;
    const uint32_t user = !c.dsuper;
    const uint32_t s = c.system_bit, r = c.rom_bit;
    switch (c.d_ap) {
    case 0: c.permission_flt = (!s && !r) || (s && r) || (s && (write || user)) || (r && write); break;
    case 1: c.permission_flt = user; break;
    case 2: c.permission_flt = user && write; break;
    default: c.permission_flt = 0; break;
    }
    // Manager domains are not checked.
    c.d_permission_flt = c.permission_flt && c.d_client && c.d_mmu_hit && c.dtrans && req && idle_or_lookup;
    c.d_domain_flt = !c.d_manager && !c.d_client && req && idle_or_lookup && c.d_mmu_hit && c.dtrans;
    const uint32_t low = c.d_hold & 3;
    c.d_align_flt = c.addr_flt_en && c.d_ls_req && c.didle_state &&
                    ((low && !c.d_ls_hword && !c.d_ls_byte) || ((low & 1) && c.d_ls_hword));
    c.d_vector_flt = c.didle_state && c.d_ls_26_bit && c.dwrite && c.d_hold < 32;
    const uint32_t data_match = !bit(c.m_dsc, 2) || ((c.d_ls_st_data ^ c.m_dsd) & c.m_dsdm) == 0;
    c.m_debug_fault = c.d_hold == c.m_dsa && (!c.dtrans || c.d_mmu_hit) &&
                      ((c.dread && bit(c.m_dsc, 0)) || (c.dwrite && bit(c.m_dsc, 1) && data_match));
    c.d_mmu_ok = (!c.dtrans || (c.d_mmu_hit && !c.d_permission_flt && !c.d_domain_flt && !c.c_reset)) &&
                 !c.m_debug_fault && !c.d_vector_flt && !c.d_align_flt;
    if (!c.phiA)
        c.latch_d_mmu_ok = c.d_mmu_ok;
}

uint32_t mbox_path_fault_status(Core_signals& c, uint32_t dabort)
{
    const uint32_t v = c.d_vector_flt;
    const uint32_t walk = c.dlevel1_fetch || c.dlevel2_fetch;
    const uint32_t align = c.d_align_flt;
    c.d_mmu_flt =
        (c.d_ls_req || c.d_sb_load) && (c.dlevel1_trans_flt || c.dlevel2_trans_flt || c.m_debug_fault || v ||
                                        align || c.d_permission_flt || c.d_domain_flt || c.sb_abort);
    const uint32_t fill = c.d_cacheable && c.dmiss_state;
    c.flt_status0 = !v && !c.sb_abort && c.d_mmu_flt;
    c.flt_status1 =
        !v && (c.dlevel2_fetch || (!c.d_sec_hit && (c.sb_stall_state || c.dlookup_state || c.d_wb_stall ||
                                                    c.dmiss_state || c.didle_state)));
    c.flt_status2 = !v && ((!align && c.d_permission_flt) || fill || walk);
    c.flt_status3 = !v && ((dabort && (walk || !fill)) ||
                           ((c.d_domain_flt || c.d_permission_flt) && !align) || c.sb_abort);
    c.flt_status = c.flt_status0 | c.flt_status1 << 1 | c.flt_status2 << 2 | c.flt_status3 << 3;
    const uint32_t from_walk = c.dlevel1_trans_flt || c.dlevel2_trans_flt || (dabort && c.dlevel2_fetch);
    c.flt_domain = (from_walk ? c.d_domain_wr : c.d_domain) & 15;
    c.wr_flt_status = c.flt_status | c.flt_domain << 4 | c.m_debug_fault << 9;
    return c.wr_flt_status;
}

uint32_t mbox_path_load(Core_model& m, uint32_t word, int report)
{
    Core_signals& c = m.c;
    c.m_load_data_bit7 = bit(word, 7);
    c.m_load_data_bit15 = bit(word, 15);
    c.m_load_data_bit23 = bit(word, 23);
    c.m_load_data_bit31 = bit(word, 31);
    const uint32_t e = c.endian_byte & 3;
    const uint32_t sign_bits[4] = {c.m_load_data_bit7, c.m_load_data_bit15, c.m_load_data_bit23,
                                   c.m_load_data_bit31};
    // A halfword's sign is in the byte above its first.
    if (c.d_ls_byte)
        c.sign_ext_bit = sign_bits[e];
    else if (c.d_ls_hword)
        c.sign_ext_bit = sign_bits[(e + 1) & 3];
    else
        c.sign_ext_bit = c.m_load_data_bit7;
    const uint32_t narrow = c.d_ls_byte || c.d_ls_hword;
    // A load that hits in a cycle the multiplier reports in takes its own
    // word, not the product (mbox_path_eval passes the product alone).
    c.multiply = c.slow_mux_ctl0 = c.e_mul_mux_sel && !c.d_ls_req;
    c.cfg_read = c.slow_mux_ctl1 = c.d_cfg_req;
    c.sign_ext = c.d_ls_req && c.d_ls_sign_ext && narrow && !c.multiply;
    c.zero_ext = c.d_ls_req && !c.d_ls_sign_ext && narrow && !c.multiply;
    c.slow_mux_ctl2 = c.sign_ext && c.sign_ext_bit;
    c.slow_mux_ctl3 = c.zero_ext || !(c.slow_mux_ctl0 || c.slow_mux_ctl1 || c.slow_mux_ctl2);
    c.slow_mux_ctl = c.slow_mux_ctl0 | c.slow_mux_ctl1 << 1 | c.slow_mux_ctl2 << 2 | c.slow_mux_ctl3 << 3;
    switch (c.slow_mux_ctl) {
    case 1: c.slow_mux_data = c.e_mul_data; break;
    case 2: c.slow_mux_data = c.cfg_load_data; break;
    case 4: c.slow_mux_data = 0xFFFFFFFFu; break;
    case 8: c.slow_mux_data = 0; break;
    default:
        if (report) {
            char text[64];
            snprintf(text, sizeof text, "DCACHE - SLOW_MUX_CTL mux multi control set (0x%x)", c.slow_mux_ctl);
            core_model_bugchk(m, text);
        }
        break;
    }
    c.slow_byte0 = c.slow_mux_data & 0xFF;
    c.slow_byte1 = (c.slow_mux_data >> 8) & 0xFF;
    c.slow_byte2 = (c.slow_mux_data >> 16) & 0xFF;
    c.slow_byte3 = c.slow_mux_data >> 24;
    c.slow_byte0_sel = c.multiply || c.d_cfg_req;
    c.slow_byte1_sel = c.slow_byte0_sel || c.d_ls_byte;
    c.slow_byte23_sel = c.slow_byte1_sel || c.d_ls_hword;
    c.load_byte0 = word & 0xFF;
    c.load_byte1 = (word >> 8) & 0xFF;
    c.load_byte2 = (word >> 16) & 0xFF;
    c.load_byte3 = word >> 24;
    const uint32_t bus[4] = {c.load_byte0, c.load_byte1, c.load_byte2, c.load_byte3};
    c.load_rot0_ctl = c.slow_byte0_sel ? 16 : 1u << e;
    c.load_rot1_ctl = c.slow_byte1_sel ? 16 : 1u << ((e + 1) & 3);
    c.load_rot2_ctl = c.slow_byte23_sel ? 16 : 1u << ((e + 2) & 3);
    c.load_rot3_ctl = c.load_rot2_ctl;
    c.load_data0 = c.slow_byte0_sel ? c.slow_byte0 : bus[e];
    c.load_data1 = c.slow_byte1_sel ? c.slow_byte1 : bus[(e + 1) & 3];
    c.load_data2 = c.slow_byte23_sel ? c.slow_byte2 : bus[(e + 2) & 3];
    c.load_data3 = c.slow_byte23_sel ? c.slow_byte3 : bus[(e + 3) & 3];
    c.m_load_data = c.load_data0 | c.load_data1 << 8 | c.load_data2 << 16 | c.load_data3 << 24;
    return c.m_load_data;
}

void mbox_path_wb_interface(Core_model& m)
{
    Core_signals& c = m.c;
    Mbox_path_latches& p = m.dside.path;
    const uint32_t idle_or_lookup = c.didle_state || c.dlookup_state;
    const uint32_t merge_valid = c.wb_va_merge_valid;
    // Only the second and later stores of a store multiple merge.
    c.m_mergable = c.CONFIG || (c.dlsm && !c.dlsm_first);
    c.va_st_merge_hit = c.m_mergable && c.dwrite && idle_or_lookup && merge_valid &&
                        c.wb_va_merge == (c.d_hold & 0xFFFFFFF0u);
    c.va_ld_merge_hit = c.dread && merge_valid && (c.wb_va_merge >> 5) == (c.d_hold >> 5);
    c.m_va_ld_merge_hit = c.va_ld_merge_hit && c.d_mmu_ok;
    const uint32_t st_merge =
        c.d_cacheable && c.d_bufferable && c.wb_va_st_merge_hit && merge_valid && c.m_mergable;
    c.m_tr_allocate_dcb = c.m_new_tr_allocate_dcb = c.dwrite && c.d_mmu_ok && idle_or_lookup && !st_merge;
    c.m_tr_allocate = !c.wb_full && ((c.m_tr_allocate_dcb && !c.dcache_hit) || (c.dwrite && c.dfull_state));
    c.m_tr_merge = idle_or_lookup && c.d_mmu_ok && st_merge && c.dwrite;
    c.m_alloc_cast_merge = c.wb_co_data_tick || c.m_tr_merge || c.m_tr_allocate;
    c.m_alloc_cast = c.m_tr_allocate || c.wb_co_tag_tick;
    c.m_ok_to_push = !c.wb_full && merge_valid;
    c.m_push_allocate = c.m_tr_allocate_dcb;
    c.m_push_ld_merge_hit = c.wb_va_ld_merge_hit && c.d_mmu_ok && c.dread;
    c.m_push_other = (!c.CONFIG && !c.dlsm) || (c.dlock && c.dread) || (c.dfull_state && c.dwrite);
    const uint32_t own_push =
        c.m_ok_to_push && (c.m_push_other || (!c.dcache_hit && c.m_tr_allocate_dcb) || c.m_push_ld_merge_hit);
    c.m_push_data = c.wb_push_data_other || own_push;
    c.m_push_tag = c.wb_push_tag_other || own_push;
    c.m_read = c.dread;
    c.m_read_lock = c.dread && c.dlock;
    c.m_ls_byte = c.d_ls_byte;
    c.m_ls_hword = c.d_ls_hword;
    c.m_byte_addr = c.endian_byte;
    c.m_word_addr = c.dword;
    if (c.phiA && !c.phiA_rising_phase) {
        // The buffer empties itself before a locked uncached read, an
        // unbuffered store or a drain.
        p.tr_flush_in =
            (idle_or_lookup && c.d_mmu_ok && !c.dcache_hit_early &&
             ((!c.d_cacheable && !c.wb_empty && c.dlock && c.dread) || (!c.d_bufferable && c.dwrite))) ||
            (c.didle_state && c.d_dc_drain_wb && !c.wb_empty);
        const uint32_t set = (!c.dlsm && !c.CONFIG) ||
                             (c.d_bufferable && !c.d_cacheable && c.m_tr_allocate) || (c.dlock && c.dread);
        const uint32_t clear = c.m_push_no_c_buf && ((!c.CONFIG && c.dlsm) || !c.wb_full);
        c.m_push_no_c_buf_temp = (c.m_push_no_c_buf_temp || set) && !clear;
        p.push_no_c_buf_in = c.m_push_no_c_buf_temp;
    }
}

void mbox_path_edges(Core_model& m)
{
    Core_signals& c = m.c;
    const Mbox_path_latches& p = m.dside.path;
    if (c.phiA_rising_phase) {
        c.m_biu_cacheable = p.biu_cacheable_in;
        c.d_pa_pipe = p.pa_pipe_in;
        // The word a miss waits for, set as it enters the miss state.
        if (m.dside.state == Core_dside::MISS)
            c.dstream = p.dstream_in;
    } else if (c.phiA_falling_phase) {
        c.d_pa = p.pa_in;
        c.m_dld_size = p.dld_size_in;
        c.m_dld_byte = p.dld_byte_in;
        c.m_dld_hword = p.dld_hword_in;
        c.m_lock = p.lock_in;
        c.m_tr_flush = p.tr_flush_in;
        c.m_push_no_c_buf = p.push_no_c_buf_in;
        c.ext_abort_piped = p.ext_abort_piped_in;
    }
}

void mbox_path_eval(Core_model& m)
{
    Core_signals& c = m.c;
    Mbox_path_latches& p = m.dside.path;
    // The translated address as a latch of the falling edge, and its copy
    // of the next rising one.
    if (c.phiA && !c.phiA_rising_phase)
        p.pa_in = c.d_pa_temp;
    else if (!c.phiA && !c.phiA_falling_phase)
        p.pa_pipe_in = c.d_pa;
    mbox_path_attributes(c);
    mbox_path_checks(m);
    store_buses(c);
    load_bus(m);
    // While the multiplier reports a result word, it passes the load bus
    // whole, for the write-back of the multiply's entry. (At a rising edge
    // the report is the cycle's before: a load taken there keeps its own
    // word.)
    if (c.e_mul_mux_sel && !c.phiA_rising_phase)
        c.m_load_data = c.e_mul_data;
    // A low half carries what the write buffer takes at the next edge.
    if (!c.phiA) {
        c.wb_new_d_hold = c.d_hold;
        c.wb_new_m_pa_bus = c.m_pa_bus;
        c.wb_new_d_pa = c.d_pa;
        c.wb_new_d_bufferable = c.d_bufferable;
        c.wb_new_st_cast_fill_bus = c.st_cast_fill_bus;
        c.wb_new_ld_cast_cwfill_bus = c.m_ld_cast_cwfill_bus;
    }
    c.d_ls_st_data_rotate = mbox_path_replicate(c.e_ls_st_data, c.e_ls_byte, c.e_ls_hword);
    mbox_path_wb_interface(m);
    if (!c.phiA)
        wbox_capture(m);
    traces(m);
    m.dside.walk_step = mbox_dtb_walk(m);
    read_request(m);
    wanted_word(m);
    bus_abort(c);
    if (c.phiA && !c.phiA_rising_phase)
        m.dside.path.ext_abort_piped_in = c.ext_abort;
    mbox_path_fault_status(c, c.m_b_dabort);
    mbox_fault_eval(m);
}
