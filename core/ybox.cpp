// The instruction fetch box: the instruction cache, line fills and single
// uncached words through the bus interface's instruction master.
#include "core/core_boxes.h"
#include "core/core_model.h"
#include "kernel/messages.h"

#include <cstring>

const char* ybox_version()
{
    return "ybox 1.0";
}

int icache_lookup(Core_model& m, uint32_t address, uint32_t* word)
{
    Core_icache& ic = m.icache;
    Core_signals& c = m.c;
    const uint32_t bank = (address >> 5) & 15;
    const uint32_t tagv = (address & 0xFFFFFE00u) | 1;
    const uint32_t w = (address >> 2) & 7;
    int hit = 0;
    for (uint32_t k = 0; k < 32; ++k) {
        if (ic.tag[bank * 32 + k] != tagv)
            continue;
        if (hit)
            core_model_bugchk(m, "Multiple Icache hits");
        // The last hitting line wins.
        hit = 1;
        c.icache_entry_hit = k;
        *word = ic.data[bank * 256 + k * 8 + w];
    }
    c.icache_hit_early = static_cast<uint32_t>(hit);
    return hit;
}

void icache_flush(Core_model& m)
{
    for (uint32_t& t : m.icache.tag)
        t &= ~1u;
    // A fill under way must not make its line valid.
    m.icache.flushed_in_fill = m.c.j_doing_fill != 0;
}

void icache_write_word(Core_model& m, uint32_t address, uint32_t beat, uint32_t value)
{
    Core_icache& ic = m.icache;
    Core_signals& c = m.c;
    const uint32_t bank = (address >> 5) & 15;
    c.ibank = bank;
    c.ifill_entry = ic.fill_ptr[bank] & 31;
    // With CONFIG low the words of a line arrive in order 0 to 7.
    c.icache_cw_addr = c.CONFIG ? (address >> 2) & 7 : 0;
    c.ifill_addr = ((beat ^ c.icache_cw_addr) & 4) | ((c.icache_cw_addr + beat) & 3);
    c.icache_word_addr = c.ifill_addr;
    c.i_fill_bus = value;
    if (m.a_trace & 0x10)
        sim_print_ok("i_fill at word %d\n", static_cast<int>(c.ifill_addr));
    ic.data[bank * 256 + c.ifill_entry * 8 + c.ifill_addr] = value;
    c.i_last = beat == 7;
    if (c.i_last) {
        if (!ic.flushed_in_fill)
            ic.tag[bank * 32 + c.ifill_entry] = (address & 0xFFFFFE00u) | 1;
        ic.fill_ptr[bank] = (ic.fill_ptr[bank] + 1) & 31;
    }
}

namespace {

// A single-word bus read for the walk or an uncached fetch.
void request(Core_signals& c, uint32_t address, uint32_t line)
{
    c.j_ild_size = line;
    c.j_ild_addr = address;
    c.ibeat_cntr = 0;
    c.j_ild_req = 1;
    c.j_doing_fill = 1;
    c.iidle_state = 0;
}

// A word (or, with abort, a prefetch abort in its place) for the fetch
// address; dropped when the issue box has moved the address on meanwhile.
void deliver(Core_signals& c, uint32_t word, uint32_t abort)
{
    if (c.i_pc_changed_under_fill)
        return;
    c.j_imm_err = abort;
    c.i_ib = abort ? 0 : word;
    c.i_ib_v = 1;
}

void deliver_abort(Core_signals& c)
{
    deliver(c, 0, 1);
}

// The next-state check and trace of the fetch state machine, at every
// evaluation: exactly one state outside reset.
void state_report(Core_model& m)
{
    Core_signals& c = m.c;
    c.set_iidle_state = c.iidle_state;
    c.set_ilevel1_fetch = c.ilevel1_fetch;
    c.set_ilevel2_fetch = c.ilevel2_fetch;
    c.set_imiss_state = c.imiss_state;
    const uint32_t n =
        c.set_imiss_state + c.set_ilevel2_fetch + c.set_ilevel1_fetch + c.set_iidle_state;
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

void to_idle(Core_signals& c)
{
    c.j_doing_fill = 0;
    c.ilevel1_fetch = c.ilevel2_fetch = c.imiss_state = 0;
    c.iidle_state = 1;
}

}  // namespace

void ybox_rise(Core_model& m)
{
    Core_signals& c = m.c;
    Core_icache& ic = m.icache;
    if (c.c_reset) {
        c.j_ild_req = 0;
        c.i_ib_v = 0;
        to_idle(c);
        c.ireset = 1;
        for (uint32_t& t : ic.tag)
            t &= ~1u;
        for (uint32_t& p : ic.fill_ptr)
            p = 32;
        itb_reset(m);
        return;
    }
    if (c.ireset) {
        // The first rising edge after reset.
        c.ireset = 0;
        for (uint32_t& p : ic.fill_ptr)
            p = 0;
    }
    // A word delivered and not yet taken stays valid while the same
    // address is presented (same_pc): no new look-up.
    c.i_old_v.q = c.i_ib_v && !c.i_pc_changed_under_fill;
    state_report(m);
    c.pc_valid = c.i_pc_v.q && !c.i_ib_v;
    if (c.j_doing_fill || c.i_ib_v || !c.i_pc_v.q)
        return;
    const uint32_t address = c.i_ic_pc.q;
    c.j_watch_point = (c.j_isac & 1) && ((c.j_isac ^ address) & ~3u) == 0;
    if (c.j_watch_point) {
        // A fetch of the breakpoint's word is a prefetch abort.
        deliver_abort(c);
        return;
    }
    c.i_pc_hold = address;
    uint32_t pa = address;
    c.i_cbit = 0;
    if (c.itrans) {
        if (!itb_lookup(m, address, &pa)) {
            // Walk: the first-level descriptor.
            c.ilevel1_trans_flt = c.ilevel2_trans_flt = 0;
            c.ilevel1_des_addr = (c.itable_base & 0xFFFFC000u) | ((address >> 18) & ~3u);
            request(c, c.ilevel1_des_addr, 0);
            c.ilevel1_fetch = 1;
            return;
        }
        if (itb_check(m, address)) {
            deliver_abort(c);
            return;
        }
    }
    c.i_pa.q = pa;
    c.i_cacheable.q = c.icache_en && (!c.itrans || c.i_cbit);
    uint32_t word = 0;
    c.icache_hit = c.i_cacheable.q && icache_lookup(m, address, &word);
    if (c.icache_hit) {
        c.i_ib = word;
        c.i_ib_v = 1;
        return;
    }
    // A miss: a whole line when cacheable, else the one word.
    request(c, c.i_cacheable.q ? pa & ~0x1Fu : pa, c.i_cacheable.q);
    c.imiss_state = 1;
    c.i_fill = c.j_ild_size;
    c.i_cword = !c.j_ild_size;
    ic.flushed_in_fill = 0;
}

// Every evaluation after the bus interface's: the request drops once the
// bus has taken its address; each word is taken as the bus interface
// latches it.
void ybox_settle(Core_model& m)
{
    Core_signals& c = m.c;
    state_report(m);
    if (c.j_ild_req && c.b_addr_ild_rd)
        c.j_ild_req = 0;
    c.j_ivalid = c.b_ivalid.q && c.j_doing_fill && !c.j_ild_req;
    // One word per bus cycle: taken once in its low phase.
    if (c.rclkA)
        m.icache.beat_taken = 0;
    if (!c.j_ivalid || !c.rclkB_data_read_enable || m.icache.beat_taken)
        return;
    m.icache.beat_taken = 1;
    const uint32_t data = c.b_data_in.q;
    const uint32_t abort = c.b_iabort;
    if (c.ilevel1_fetch || c.ilevel2_fetch) {
        const uint32_t va = c.i_pc_hold;
        int r = -1;
        if (!abort)
            r = c.ilevel1_fetch ? itb_level1(m, va, data) : itb_level2(m, va, data);
        to_idle(c);
        if (r < 0) {
            c.i_trans_flt = !abort;
            deliver_abort(c);
        } else if (r > 0) {
            // A coarse page table: the second-level descriptor.
            c.ilevel2_des_addr = c.ipage_base | ((va >> 10) & 0x3FC);
            request(c, c.ilevel2_des_addr, 0);
            c.ilevel2_fetch = 1;
        }
        // Otherwise the entry is written and the next rising edge looks
        // the address up again.
        return;
    }
    if (c.i_fill) {
        if (!abort && !c.iext_abort)
            icache_write_word(m, c.i_pc_hold, c.ibeat_cntr, data);
        else
            c.iext_abort = 1;
        if (c.ibeat_cntr == 7) {
            to_idle(c);
            c.i_fill = 0;
            uint32_t word = 0;
            c.icache_hit = !c.iext_abort && icache_lookup(m, c.i_pc_hold, &word);
            deliver(c, c.icache_hit ? word : 0, c.iext_abort);
            c.iext_abort = 0;
        }
        c.ibeat_cntr = (c.ibeat_cntr + 1) & 7;
        return;
    }
    to_idle(c);
    c.i_cword = 0;
    // A bus error on the fetch stands in for the word.
    deliver(c, data, abort);
}
