// The instruction fetch box: the fetch state machine (idle, first- and
// second-level descriptor reads, line fill or uncached word), the
// instruction cache and the bus request of the instruction master.
//
// Every evaluation runs the one network below in its fixed order; a
// signal read before it is recomputed gives the previous evaluation's
// value. The rise evaluation moves the phiA latches, the fall evaluation
// the phiB latches; the high and low evaluations compute their inputs.
#include "core/core_boxes.h"
#include "core/core_model.h"
#include "kernel/messages.h"
#include "kernel/state/state.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <utility>

const char* ybox_version()
{
    return "ybox 2.0: fetch state machine, instruction cache";
}

namespace {

enum Phase { RISE, HIGH, FALL, LOW };

inline uint32_t b(bool x)
{
    return x ? 1u : 0u;
}

// Step 2 and 3: exactly one next state outside reset; the state trace.
void state_report(Core_model& m)
{
    Core_signals& c = m.c;
    const uint32_t n = c.set_imiss_state + c.set_ilevel2_fetch + c.set_ilevel1_fetch + c.set_iidle_state;
    if (!c.c_reset && n != 1) {
        char text[128] = "ICACHE - Trying to set more than one state:";
        if (c.set_iidle_state)
            std::strcat(text, " iidle_state");
        if (c.set_ilevel1_fetch)
            std::strcat(text, " ilevel1_fetch");
        if (c.set_imiss_state)
            std::strcat(text, " D(imiss_state)");
        if (c.set_ilevel2_fetch)
            std::strcat(text, " ilevel2_fetch");
        core_model_bugchk(m, text);
    }
    if (c.x_trace & 0x200000) {
        if (c.set_iidle_state)
            sim_print_ok("ICACHE - setting iidle_state\n");
        if (c.set_ilevel1_fetch)
            sim_print_ok("ICACHE - setting ilevel1_fetch\n");
        if (c.set_ilevel2_fetch)
            sim_print_ok("ICACHE - setting ilevel2_fetch\n");
        if (c.set_imiss_state)
            sim_print_ok("ICACHE - setting imiss_state\n");
    }
}

// The translation-buffer part of the network ahead of the cache: look-up,
// breakpoint, entry decode, cacheability and the access checks.
void translate(Core_model& m, Phase p)
{
    Core_signals& c = m.c;
    c.isuper = b((c.e_cpsr_mode & 15) != 0);
    // A coprocessor-15 write: the copies move before the look-up reads them.
    if (p == RISE)
        ybox_cp15_rise(m);
    ybox_cp15_phase_a(m);
    // Looked up at every rising edge at which no memory read is under way.
    if (p == RISE && c.phiA_not_j_doing_fill) {
        uint32_t pa = 0;
        itb_lookup(m, c.i_pc_hold, &pa);
    }
    c.j_watch_point = b((c.j_isac & 1) && ((c.j_isac ^ c.i_ic_pc.q) & ~3u) == 0);
    if (c.phiA && !c.j_doing_fill && c.i_mmu_hit) {
        itb_check(m, c.i_pc_hold);
    } else if (!c.i_mmu_hit) {
        c.i_cbit = c.i_bbit = c.i_client = 0;
        c.i_domain = 0;
    }
    if (c.phiA_iidle)
        c.i_cacheable.q = b(c.icache_en && (!c.itrans || c.i_cbit));
    const uint32_t checked = c.iidle_state && c.i_mmu_hit && c.itrans && c.pc_valid;
    c.i_domain_flt = b(!c.i_manager && !c.i_client && checked);
    c.i_permission_flt = b(c.i_ap_flt && c.i_client && checked);
    if (p == HIGH)
        c.i_pa.d = c.i_pa_temp;
    else if (p == FALL)
        c.i_pa.q = c.i_pa.d;
}

// The descriptors of the walk: decoded once, in the fall evaluation of the
// cycle their word arrives in; the entry being refilled is invalid from
// then until a good descriptor writes it.
void walk(Core_model& m, Phase p)
{
    Core_signals& c = m.c;
    const uint32_t good = c.j_ivalid_B && !c.j_iabort_B;
    if (p == FALL && (c.phiB_ilevel1_fetch || c.phiB_ilevel2_fetch)) {
        m.icache.itb[3 * (c.itlb_fill_entry & 31)] &= ~1u;
        if (good && c.phiB_ilevel1_fetch) {
            if (c.x_trace & 2)
                sim_print_ok("cache j_ivalid = 1\ncache ilevel1_des = %8x\n", c.i_ib_temp);
            itb_level1(m, c.i_pc_hold, c.i_ib_temp);
            if (c.x_trace & 2)
                sim_print_ok("writing ITLB for section address 0x%x in cycle %d\n", c.isect_index,
                             static_cast<int>(c.cycle));
        } else if (good && c.phiB_ilevel2_fetch) {
            if (c.x_trace & 2)
                sim_print_ok("cache j_ivalid = 1\ncache ilevel2_des = %8x\n", c.i_ib);
            itb_level2(m, c.i_pc_hold, c.i_ib);
            if (c.x_trace & 2)
                sim_print_ok("writing ITLB for page address 0x%x in cycle %d\n", c.ipage_index,
                             static_cast<int>(c.cycle));
        }
    }
    c.ilevel1_trans_flt = b(c.ilevel1_fetch_B && good && !c.ipage && !c.isection);
    c.ilevel2_trans_flt = b(c.ilevel2_fetch_B && good && !c.ispage && !c.ilpage);
    c.i_trans_flt = b(
        ((c.ilevel2_fetch && c.ilevel2_trans_flt) || (c.ilevel1_fetch && c.ilevel1_trans_flt)) && c.pc_valid);
    if (p == LOW) {
        Ybox_inputs& in = m.icache.in;
        in.ilevel1_des_addr = (c.itable_base & 0xFFFFC000u) | (c.i_pc_hold >> 18);
        in.ilevel2_des_addr = c.ipage_base | ((c.i_pc_hold >> 10) & 0x3FC);
    }
}

// The lines of a bank whose tag is tagv, one bit each (four tags a
// compare where the host has the instructions for it).
uint32_t tag_hits(const uint32_t* tag, uint32_t tagv)
{
    uint32_t hits = 0;
#if defined(__SSE2__)
    const __m128i want = _mm_set1_epi32(static_cast<int>(tagv));
    for (int k = 0; k < 32; k += 4) {
        const __m128i t = _mm_loadu_si128(reinterpret_cast<const __m128i*>(tag + k));
        const __m128i eq = _mm_cmpeq_epi32(t, want);
        hits |= static_cast<uint32_t>(_mm_movemask_ps(_mm_castsi128_ps(eq))) << k;
    }
#else
    for (uint32_t k = 0; k < 32; ++k)
        hits |= b(tag[k] == tagv) << k;
#endif
    return hits;
}

void network(Core_model& m, Phase p)
{
    Core_signals& c = m.c;
    Core_icache& ic = m.icache;
    Ybox_inputs& in = ic.in;
    const uint32_t phiA = c.phiA, phiB = !c.phiA;

    // 1 to 3.
    c.j_ild_addr_piped = c.j_ild_addr;
    c.j_ild_size_piped = c.j_ild_size;
    if (c.x_trace & 2)
        sim_print_ok("cache i_ic_pc = %8x i_pc_v = %d\n", c.i_ic_pc.q, static_cast<int>(c.i_pc_v.q));
    if (!c.c_reset || (c.x_trace & 0x200000))
        state_report(m);

    // 4. The state latches and their companions; the low evaluation sets
    // their inputs from the previous evaluation's next state.
    if (p == LOW) {
        in.ireset = c.c_reset;
        in.iidle_state = b(c.c_reset || c.set_iidle_state);
        in.ilevel1_fetch = b(!c.c_reset && c.set_ilevel1_fetch);
        in.ilevel2_fetch = b(!c.c_reset && c.set_ilevel2_fetch);
        in.imiss_state = b(!c.c_reset && c.set_imiss_state);
        in.edge_ilevel1 = b(c.set_ilevel1_fetch && !c.ilevel1_fetch);
        in.edge_ilevel2 = b(c.set_ilevel2_fetch && !c.ilevel2_fetch);
        in.edge_imiss = b(c.set_imiss_state && !c.imiss_state);
        in.j_ild_req = c.set_j_ild_req;
        in.j_ild_req_in = b(!c.c_reset && c.set_j_ild_req);
        in.j_bus_access = b(c.j_doing_fill && !c.j_fill_done);
        in.j_bus_access_pipe = c.j_bus_access;
        in.icache_instruction = b(c.i_cache_fill || !c.j_doing_fill);
    } else if (p == RISE) {
        c.ireset = in.ireset;
        c.iidle_state = in.iidle_state;
        c.ilevel1_fetch = in.ilevel1_fetch;
        c.ilevel2_fetch = in.ilevel2_fetch;
        c.imiss_state = in.imiss_state;
        c.edge_ilevel1 = in.edge_ilevel1;
        c.edge_ilevel2 = in.edge_ilevel2;
        c.edge_imiss = in.edge_imiss;
        c.j_ild_req = in.j_ild_req;
        c.j_ild_req_in = in.j_ild_req_in;
        c.j_bus_access = in.j_bus_access;
        c.j_bus_access_pipe = in.j_bus_access_pipe;
        c.icache_instruction = in.icache_instruction;
    } else if (p == HIGH) {
        in.ilevel1_fetch_B = c.ilevel1_fetch;
        in.ilevel2_fetch_B = c.ilevel2_fetch;
    } else {
        c.ilevel1_fetch_B = in.ilevel1_fetch_B;
        c.ilevel2_fetch_B = in.ilevel2_fetch_B;
    }
    c.i_cache_fill = b(c.j_bus_access && !c.ilevel1_fetch && !c.ilevel2_fetch);

    // 5. The beat counter.
    if (c.clr_ibeat_cntr && c.inc_ibeat_cntr)
        core_model_bugchk(m, "YBOX - clr and inc ibeat cntr");
    else if (c.clr_ibeat_cntr)
        c.new_ibeat_cntr = 0;
    else if (c.inc_ibeat_cntr)
        c.new_ibeat_cntr = (c.ibeat_cntr + 1) & 7;
    else
        c.new_ibeat_cntr = c.ibeat_cntr;
    if (p == LOW)
        in.ibeat_cntr = c.new_ibeat_cntr;
    else if (p == RISE)
        c.ibeat_cntr = in.ibeat_cntr;

    // 6 and 7. The bus strobes, owned one cycle late.
    c.j_addr_ild_rd = b(c.b_addr_ild_rd && c.j_bus_access_pipe);
    c.j_iabort = b(c.b_iabort && c.j_bus_access_pipe);
    c.j_ivalid = b(c.b_ivalid.q && c.j_bus_access_pipe);
    if (c.j_ivalid && c.iidle_state)
        core_model_bugchk(m, "YBOX - j_ivalid & iidle_state");
    if (p == LOW) {
        c.i_addr_ild_rd_pipe.d = c.i_addr_ild_rd.q;
    } else if (p == RISE) {
        c.i_addr_ild_rd_pipe.q = c.i_addr_ild_rd_pipe.d;
    } else if (p == HIGH) {
        c.i_addr_ild_rd.d = c.j_addr_ild_rd;
        in.j_ivalid_B = c.j_ivalid;
        in.j_iabort_B = c.j_iabort;
    } else if (phiB) {
        c.i_addr_ild_rd.q = c.i_addr_ild_rd.d;
        c.j_ivalid_B = in.j_ivalid_B;
        c.j_iabort_B = in.j_iabort_B;
    }
    c.edge_addr_ild_rd = b(c.i_addr_ild_rd.q && !c.i_addr_ild_rd_pipe.q);

    // 8. The address split.
    c.i_pc_hold = c.i_ic_pc.q;
    c.ibank = (c.i_ic_pc.q >> 5) & 15;
    c.i_pc_tag = c.i_ic_pc.q & 0xFFFFFE00u;
    c.i_tagv = c.i_pc_tag | 1;
    if (p == HIGH)
        in.ibank_piped = c.ibank;
    else if (p == FALL)
        c.ibank_piped = in.ibank_piped;
    if (p == LOW)
        c.i_old_v.d = b(c.i_ib_v && !c.i_pc_changed_under_fill);
    else if (p == RISE)
        c.i_old_v.q = c.i_old_v.d;

    // 9 and 10.
    if (c.c_reset) {
        for (uint32_t& t : ic.tag)
            t &= ~1u;
        if (p == RISE)
            itb_reset(m);
    }
    if (c.j_iabort && !c.j_ivalid)
        core_model_bugchk(m, "j_iabort asserted and j_ivalid not asserted.");

    // 11 and 12.
    c.pc_valid = b(c.i_pc_v.q && (c.i_ic_new_pc.q || !c.i_old_v.q));
    translate(m, p);

    // 13. Aborts and requests.
    c.iext_abort = b((c.iext_abort || (c.j_iabort && c.j_ivalid)) && !c.iidle_state);
    c.i_vld_data = b(c.j_ivalid && !c.iext_abort);
    c.i_load = b(c.iidle_state && c.pc_valid);
    c.i_fill = b(c.imiss_state && c.i_cacheable.q);
    c.i_cword = b(c.imiss_state && !c.i_cacheable.q);
    c.j_fill = b(c.i_fill && c.i_vld_data);
    c.i_cw_tbfill = b(c.ilevel1_fetch || c.ilevel2_fetch || c.i_cword);
    c.i_last = b(c.ibeat_cntr == 7);
    c.clr_ibeat_cntr = b(c.c_reset || c.i_load);
    c.inc_ibeat_cntr = b(c.i_fill && c.j_ivalid_B && !c.i_load && !c.c_reset);
    if (p == HIGH) {
        in.j_fill_piped = c.j_fill;
        c.i_last_piped.d = c.i_last;
    } else if (p == FALL) {
        c.j_fill_piped = in.j_fill_piped;
        c.i_last_piped.q = c.i_last_piped.d;
    }

    // 14. The fill pointers: parked at 32 in reset, line 0 after it.
    if (p == RISE && c.phiA_reset)
        for (uint32_t& f : c.icache_fill_ptr)
            f = 32;
    if (p == RISE && c.phiA_reset_done)
        for (uint32_t& f : c.icache_fill_ptr)
            f = 0;

    // 15. The hit of the phase-A look-up shows in phase B.
    if (phiA || !c.icache_instruction || c.c_reset)
        c.icache_hit = 0;
    if (c.icache_instruction && phiB)
        c.icache_hit = c.icache_hit_early;

    // 16 to 18. The fill word's place.
    c.icache_cw_addr = c.CONFIG ? (c.i_pc_hold >> 2) & 7 : 0;
    c.ifill_addr = ((c.ibeat_cntr ^ c.icache_cw_addr) & 4) | ((c.icache_cw_addr + c.ibeat_cntr) & 3);
    if (c.i_fill) {
        c.icache_word_addr = c.ifill_addr;
        c.i_fill_bus = c.b_data_in.q;
        if (m.a_trace & 0x10)
            sim_print_ok("i_fill at word %d\n", static_cast<int>(c.ifill_addr));
    } else {
        c.i_fill_bus = 0;
        c.icache_word_addr = (c.i_pc_hold >> 2) & 7;
    }
    c.ifill_entry = c.icache_fill_ptr[c.ibank] & 31;

    // 19. The look-up. Nothing it reads changes between the rising edge
    // and the fall (the address moves at the edge, the arrays are written
    // in phase B), so the high evaluations would find the same.
    // The bank's 32 tags are compared in one pass into a mask of hitting
    // lines; every hit after the first is reported, and the last hitting
    // line wins.
    if (p == RISE && c.phiA_icache_instruction) {
        c.icache_hit_early = 0;
        const uint32_t* tag = &ic.tag[c.ibank * 32];
        const uint32_t tagv = c.i_tagv;
        const uint32_t hits = tag_hits(tag, tagv);
        if (hits) {
            if (hits & (hits - 1))
                for (int n = __builtin_popcount(hits); n > 1; --n)
                    core_model_bugchk(m, "Multiple Icache hits");
            const uint32_t k = 31 - static_cast<uint32_t>(__builtin_clz(hits));
            c.icache_hit_early = 1;
            c.icache_entry_hit = k;
            c.i_ib_temp = ic.data[c.ibank * 256 + k * 8 + c.icache_word_addr];
        }
    }

    // 20. Each fill word is written as it arrives; the eighth makes the
    // line valid.
    if (c.phiB_wr_ic_tag)
        ic.tag[c.ibank * 32 + c.ifill_entry] = c.i_pc_tag | 1;
    if (c.phiB_wr_ic_data)
        ic.data[c.ibank * 256 + c.ifill_entry * 8 + c.icache_word_addr] = c.i_fill_bus;

    // 21. A descriptor or an uncached word goes straight to the bus.
    if (!c.c_reset && c.i_cw_tbfill && c.i_vld_data) {
        c.i_ib_temp = c.i_ib = c.b_data_in.q;
        if (c.icache_hit)
            core_model_bugchk(m, "Cache and fill driver are driving the instruction bus at the same "
                                 "time");
    }

    // 22 and 23.
    if (p == RISE && c.phiA_j_fill_piped_and_i_last_piped)
        c.icache_fill_ptr[c.ibank_piped] = (c.icache_fill_ptr[c.ibank_piped] + 1) & 31;
    if (c.phiB_i_flush_icache_W)
        for (uint32_t& t : ic.tag)
            t &= ~1u;

    // 24 to 26.
    c.i_ib = c.i_ib_temp;
    c.j_ild_size = b(c.i_cacheable_piped.q && !c.ilevel1_fetch && !c.ilevel2_fetch);
    c.i_cntr_done = b(c.ibeat_cntr == 7 * c.j_ild_size);
    if (p == HIGH)
        in.j_ild_size_temp = c.j_ild_size;
    else if (p == FALL)
        c.j_ild_size_temp = in.j_ild_size_temp;
    if (p == LOW)
        c.i_cacheable_piped.d = c.i_cacheable.q;
    else if (p == RISE)
        c.i_cacheable_piped.q = c.i_cacheable_piped.d;
    if (p == RISE && c.phiA_ilevel1_fetch)
        c.ilevel1_des_addr = in.ilevel1_des_addr;
    if (p == RISE && c.phiA_ilevel2_fetch)
        c.ilevel2_des_addr = in.ilevel2_des_addr;
    walk(m, p);
    c.ild_config_word = !c.CONFIG && c.i_cacheable.q ? 0 : c.i_pa.q & 0x1C;
    if (c.ilevel1_fetch)
        c.j_ild_addr = c.ilevel1_des_addr;
    else if (c.ilevel2_fetch)
        c.j_ild_addr = c.ilevel2_des_addr;
    else if (c.imiss_state)
        c.j_ild_addr = c.ild_config_word | (c.i_pa.q & 0xFFFFFFE0u);

    // 27 and 28. A bus error is remembered until a new address comes.
    const uint32_t idle = c.iidle_state;
    if (idle && c.i_ic_new_pc.q && !c.i_pc_changed_under_fill && !phiA && c.j_iabort_B && c.j_ivalid_B)
        core_model_bugchk(m, "Setting and clearing i_abort_rs at the same time");
    c.i_abort_rs.q =
        b(!((idle && c.i_ic_new_pc.q) || (!idle && c.i_pc_changed_under_fill)) &&
          (c.i_abort_rs.q || (!idle && c.j_iabort_B && c.j_ivalid_B && !c.i_pc_changed_under_fill)));
    c.j_imm_err = b(c.i_trans_flt || (idle && c.i_abort_rs.q) || c.i_permission_flt || c.i_domain_flt ||
                    c.j_watch_point);

    // 29. The request rises in the first cycle of a read and falls once
    // the bus interface has taken its address.
    const uint32_t first = c.edge_ilevel2 || c.edge_ilevel1 || c.edge_imiss;
    if (!phiA && c.edge_addr_ild_rd && first)
        core_model_bugchk(m, "Setting and clearing j_ild_req at the same time");
    c.set_j_ild_req = c.edge_addr_ild_rd ? 0 : first ? 1 : c.j_ild_req_in;

    // 30. The outputs to the issue box.
    const uint32_t abort_rs = c.i_abort_rs.q;
    const uint32_t same_pc = b(!c.i_ic_new_pc.q && c.i_pc_v.q && c.i_old_v.q);
    const uint32_t xlate_ok = b(c.i_mmu_hit || !c.itrans);
    const uint32_t word_in = b(c.imiss_state && !c.i_cacheable.q && c.j_ivalid_B && !c.j_iabort_B);
    const uint32_t faults = c.j_watch_point || c.i_domain_flt || c.i_permission_flt;
    const uint32_t served = idle && !abort_rs;
    c.i_ib_v = b(((!faults && xlate_ok && c.icache_hit && c.pc_valid) || same_pc) && served) | word_in;
    c.i_if_done = b(((xlate_ok && c.icache_hit && c.pc_valid) || same_pc) && served) | word_in;
    c.i_if_done_ic = b(((xlate_ok && c.pc_valid) || same_pc) && served) | word_in;
    c.i_if_done_icb = b(served && c.i_old_v.q && c.i_pc_v.q && !c.i_ic_new_pc.q) | word_in;

    // 31. The next state.
    const uint32_t miss = b(served && !c.icache_hit && !faults && xlate_ok && c.pc_valid);
    const uint32_t to_level2 = b(c.ilevel1_fetch && c.j_ivalid_B && !c.j_iabort_B && c.ipage);
    c.set_imiss_state = b(miss || (c.imiss_state && !(c.i_cntr_done && c.j_ivalid_B)));
    c.set_ilevel2_fetch = b(to_level2 || (c.ilevel2_fetch && !c.j_ivalid_B));
    c.set_ilevel1_fetch =
        b((served && c.itrans && c.pc_valid && !c.i_mmu_hit) || (c.ilevel1_fetch && !c.j_ivalid_B));
    c.set_iidle_state = b(!(c.set_imiss_state || c.set_ilevel2_fetch || c.set_ilevel1_fetch));

    // 32 and 33.
    if (phiB && (p == FALL || p == LOW))
        c.j_lat_doing_fill = !c.set_iidle_state;
    c.j_doing_fill = c.j_lat_doing_fill;
    c.j_fill_done = b((!c.j_ild_size && c.edge_addr_ild_rd) || c.ibeat_cntr == 6);
    if (c.i_fill && c.icache_hit)
        core_model_bugchk(m, "ICACHE - icache_hit=1 while i_fill asserted");
}

// The first words a settling pass compares, as word offsets: the other
// boxes' signals, the chip's inputs and the latches (every word another
// box or the chip can change between two passes is among them).
#define SETTLE_WORD(n) static_cast<uint32_t>(offsetof(Core_signals, n) / sizeof(uint32_t))
constexpr uint32_t settle_outside_offsets[] = {
    SETTLE_WORD(b_addr_ild_rd), SETTLE_WORD(b_iabort),
    SETTLE_WORD(b_ivalid.q),    SETTLE_WORD(b_data_in.q),
    SETTLE_WORD(i_ic_pc.q),     SETTLE_WORD(i_pc_v.q),
    SETTLE_WORD(i_ic_new_pc.q), SETTLE_WORD(i_pc_changed_under_fill),
    SETTLE_WORD(e_cpsr_mode),   SETTLE_WORD(j_isac),
    SETTLE_WORD(itable_ctl),    SETTLE_WORD(itable_base),
    SETTLE_WORD(ipage_base),    SETTLE_WORD(CONFIG),
    SETTLE_WORD(c_reset),       SETTLE_WORD(i_addr_ild_rd.q),
    SETTLE_WORD(phiA)};
#undef SETTLE_WORD
constexpr int settle_outside = sizeof settle_outside_offsets / sizeof settle_outside_offsets[0];

// Everything a settling pass reads that it does not compute before reading
// it: the other boxes' signals, the latches and gated clocks (which only
// edges change), and the values it reads from the pass before.
__attribute__((optimize("no-tree-slp-vectorize"))) void settle_words(Core_model& m, uint32_t* w)
{
    Core_signals& c = m.c;
    const Ybox_inputs& in = m.icache.in;
    signal_words_keep<settle_outside_offsets>(c, w, std::make_index_sequence<settle_outside>());
    uint32_t* const own = w + settle_outside;
    own[0] = in.j_ivalid_B ^ c.j_ivalid_B << 1 ^ c.j_iabort_B << 2 ^ c.iidle_state << 3 ^ c.imiss_state << 4 ^
             c.ilevel1_fetch << 5 ^ c.ilevel2_fetch << 6;
    own[1] = c.ibeat_cntr;
    own[2] = c.i_old_v.q;
    own[3] = c.i_cacheable.q;
    own[4] = c.i_cacheable_piped.q;
    own[5] = c.set_imiss_state | c.set_ilevel2_fetch << 1 | c.set_ilevel1_fetch << 2 |
             c.set_iidle_state << 3 | c.clr_ibeat_cntr << 4 | c.inc_ibeat_cntr << 5 | c.j_doing_fill << 6 |
             c.j_fill_done << 7 | c.i_cache_fill << 8 | c.iext_abort << 9 | c.i_abort_rs.q << 10 |
             c.i_ib_v << 11 | c.j_bus_access << 12 | c.j_lat_doing_fill << 13 | c.icache_instruction << 14 |
             c.j_ild_req_in << 15;
    own[6] = c.j_ild_addr;
    own[7] = c.j_ild_size;
    own[8] = c.i_ib_temp;
    own[9] = c.i_pa.q;
    own[10] = c.icache_hit_early;
    own[11] = c.i_mmu_hit;
    own[12] = c.i_cbit;
    own[13] = c.i_client;
    own[14] = c.i_manager;
    own[15] = c.i_ap_flt;
    own[16] = c.ipage | c.isection << 1 | c.ispage << 2 | c.ilpage << 3 | c.ilevel1_fetch_B << 4 |
              c.ilevel2_fetch_B << 5;
    own[17] = c.ilevel1_des_addr;
    own[18] = c.ilevel2_des_addr;
    own[19] = c.phiB_wr_ic_data | c.phiB_wr_ic_tag << 1;
    own[20] = c.icache_word_addr | c.ifill_entry << 3 | c.ibank << 8;
    static_assert(settle_outside + 21 == Core_icache::settle_words);
}

// The values settle_valid holds: no pass to compare with, the last pass
// evaluated, the last pass left out.
enum Settle_record : uint32_t { SETTLE_NONE = 0, SETTLE_EVALUATED = 1, SETTLE_LEFT_OUT = 2 };

// A settling pass that starts from what the pass before started from
// would compute the same again: the words it reads from the pass before
// are its own, so they are as that pass left them. After a pass left out,
// the box's own words are as that pass found them, for nothing but this
// box's evaluations writes them between its edges (and a deposit moves the
// epoch): only the words others drive are compared then. Out of reset
// only, as the core's replay of its steps in reset writes any word
// without running the box.
// True when the pass was left out after one left out before it: nothing
// was deposited and the reset input stood since the pass before.
bool settle(Core_model& m, Phase p)
{
    Core_icache& ic = m.icache;
    Core_signals& c = m.c;
    const uint64_t epoch = state_write_generation;
    const bool watched = c.x_trace || m.a_trace;
    if (ic.settle_valid == SETTLE_LEFT_OUT && epoch == ic.settle_epoch && !watched && !c.c_reset &&
        signal_words_same<settle_outside_offsets>(c, ic.settle_start,
                                                  std::make_index_sequence<settle_outside>()))
        return true;
    uint32_t now[Core_icache::settle_words];
    settle_words(m, now);
    const int n = Core_icache::settle_words;
    if (ic.settle_valid && epoch == ic.settle_epoch && !watched &&
        std::equal(now, now + n, ic.settle_start)) {
        ic.settle_valid = SETTLE_LEFT_OUT;
        return false;
    }
    const uint32_t reports = m.bugchk_count;
    network(m, p);
    std::copy(now, now + n, ic.settle_start);
    ic.settle_epoch = epoch;
    // A pass that reported keeps reporting in every pass.
    ic.settle_valid = m.bugchk_count == reports ? SETTLE_EVALUATED : SETTLE_NONE;
    return false;
}

}  // namespace

void ybox_latch(Core_model& m)
{
    Core_signals& c = m.c;
    const uint32_t a = c.phiA, nb = !c.phiA;
    c.phiB_ilevel1_fetch = b(nb && c.ilevel1_fetch);
    c.phiB_ilevel2_fetch = b(nb && c.ilevel2_fetch);
    c.phiB_i_flush_icache_W = b(nb && c.i_flush_icache_W.q);
    c.phiB_wr_ic_tag = b(nb && !c.i_flush_icache_W.q && c.i_last && c.j_fill);
    c.phiB_wr_ic_data = b(nb && c.j_fill);
    c.phiA_icache_instruction = b(a && (c.i_cache_fill || !c.j_doing_fill));
    c.phiA_reset = b(a && c.c_reset);
    c.phiA_reset_done = b(a && !c.c_reset && c.ireset);
    c.phiA_j_fill_piped_and_i_last_piped = b(a && c.j_fill_piped && c.i_last_piped.q);
    c.phiA_not_j_doing_fill = b(a && !c.j_doing_fill);
    c.phiA_iidle = b(a && c.set_iidle_state);
    c.phiA_ilevel1_fetch = b(a && c.set_ilevel1_fetch);
    c.phiA_ilevel2_fetch = b(a && c.set_ilevel2_fetch);
    ybox_cp15_latch(m);
}

void ybox_rise(Core_model& m)
{
    m.icache.settle_valid = 0;
    network(m, RISE);
}

void ybox_high(Core_model& m)
{
    settle(m, HIGH);
}

void ybox_fall(Core_model& m)
{
    m.icache.settle_valid = 0;
    network(m, FALL);
}

void ybox_low(Core_model& m)
{
    // The command latches' inputs are the issue box's; they are not among
    // the words a settling pass compares. They read only latches and the
    // issue box's coprocessor strobes, which change at rising edges, the
    // reset input and deposits: after a pass of this low half that was
    // left out after another, which saw none of these change, the inputs
    // formed in the pass before stand.
    if (!settle(m, LOW))
        ybox_cp15_inputs(m);
}
