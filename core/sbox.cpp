// The SB read buffer: four entries of one, four or eight words that
// software loads ahead of use; the bus side fills them in the order they
// were loaded, the core's loads hit them.
#include "core/core_boxes.h"
#include "core/core_model.h"
#include "core/dside.h"
#include "kernel/messages.h"

const char* sbox_version()
{
    return "sbox 1.0";
}

namespace {

struct Entry {
    uint32_t& tag;
    uint32_t& msk;
    uint32_t& pa;
    uint32_t& req;
    uint32_t& done;
    uint32_t& abort;
    uint32_t& hit;
};

Entry entry(Core_signals& c, uint32_t k)
{
    switch (k & 3) {
    case 0: return {c.sb_tag0, c.sb_cmp_msk0, c.sb_pa0, c.sb_req0, c.sb_done0, c.sb_abort0, c.sb_hit_0};
    case 1: return {c.sb_tag1, c.sb_cmp_msk1, c.sb_pa1, c.sb_req1, c.sb_done1, c.sb_abort1, c.sb_hit_1};
    case 2: return {c.sb_tag2, c.sb_cmp_msk2, c.sb_pa2, c.sb_req2, c.sb_done2, c.sb_abort2, c.sb_hit_2};
    default: return {c.sb_tag3, c.sb_cmp_msk3, c.sb_pa3, c.sb_req3, c.sb_done3, c.sb_abort3, c.sb_hit_3};
    }
}

uint32_t length_mask(uint32_t dl)
{
    return dl == 0 ? 0 : dl == 1 ? 0xC : 0x1C;
}

// Entry k covers va, compared above the bits cmp_ctl leaves.
bool covers(Core_signals& c, uint32_t k, uint32_t va, uint32_t cmp_ctl)
{
    Entry e = entry(c, k);
    return (e.req || e.done) && ((e.tag ^ (va & e.msk)) & cmp_ctl) == 0;
}

// The queue head to the bus interface.
void queue_head(Core_model& m)
{
    Core_signals& c = m.c;
    const uint32_t out = c.sb_queue_ptr_out & 3;
    c.sbq_dl_out = c.sb_queue_dl[out];
    c.sb_fill_bn = c.sb_queue_bn[out];
    if (c.sb_fill_bn > 3) {
        core_model_bugchk(m, "SB: Invalid sbq_ent_out value");
        return;
    }
    c.sb_pa = entry(c, c.sb_fill_bn).pa;
}

}  // namespace

int sbox_pending(const Core_model& m, int bn)
{
    Core_signals& c = const_cast<Core_model&>(m).c;
    if (bn >= 0)
        return static_cast<int>(entry(c, static_cast<uint32_t>(bn)).req);
    return static_cast<int>(c.sb_req0 | c.sb_req1 | c.sb_req2 | c.sb_req3);
}

void sbox_invalidate(Core_model& m, int bn)
{
    Core_signals& c = m.c;
    for (uint32_t k = 0; k < 4; ++k) {
        if (bn >= 0 && static_cast<uint32_t>(bn) != k)
            continue;
        entry(c, k).done = 0;
        if (m.a_trace & (1u << 25))
            sim_print_ok("SB inv ent %d at cycle %d\n", static_cast<int>(k),
                         static_cast<int>(c.cycle));
    }
    if (bn < 0 && (m.a_trace & (1u << 25)))
        sim_print_ok("SB inv all at cycle %d\n", static_cast<int>(c.cycle));
}

void sbox_load_entry(Core_model& m, uint32_t bn, uint32_t dl, uint32_t va, uint32_t pa)
{
    Core_signals& c = m.c;
    const uint32_t mask = length_mask(dl);
    c.sb_ld_ent = 1;
    c.sb_bn = bn;
    c.sb_dl = dl;
    c.sb_addr = va & ~3u;
    c.sb_addr_mask = mask;
    if (m.a_trace & (1u << 25))
        sim_print_ok("SB load ent at cycle %d bn=%d dl=%d\n", static_cast<int>(c.cycle),
                     static_cast<int>(bn), static_cast<int>(dl));
    // Another entry that covers any word of the new one loses its words, so
    // two entries never answer one load.
    c.sb_cmp_ctl = ~(mask & 0x1C);
    for (uint32_t k = 0; k < 4; ++k)
        if (k != bn && covers(c, k, c.sb_addr, c.sb_cmp_ctl))
            entry(c, k).done = 0;
    Entry e = entry(c, bn);
    e.msk = ~mask;
    e.tag = c.sb_addr & ~mask;
    e.pa = pa & ~mask & ~3u;
    e.req = 1;
    e.done = 0;
    e.abort = 0;
    const uint32_t in = c.sb_queue_ptr_in & 3;
    c.sb_queue_dl[in] = dl;
    c.sb_queue_bn[in] = bn;
    c.sb_queue_ptr_in_old = in;
    c.sb_queue_ptr_in = (in + 1) & 3;
    c.sb_new_queue_ptr_in = c.sb_queue_ptr_in;
    queue_head(m);
}

int sbox_lookup(Core_model& m, uint32_t va, uint32_t* word)
{
    Core_signals& c = m.c;
    c.sb_ld_acc = 1;
    c.sb_cmp_ctl = 0xFFFFFFFFu;
    int hits = 0;
    uint32_t k_hit = 0;
    // Loads compare their word's address.
    c.sb_addr = va & ~3u;
    for (uint32_t k = 0; k < 4; ++k) {
        const bool h = covers(c, k, c.sb_addr, c.sb_cmp_ctl);
        entry(c, k).hit = h;
        if (h) {
            ++hits;
            k_hit = k;
        }
    }
    c.sb_hit = hits > 0;
    c.sb_abort = 0;
    c.sb_stall = 0;
    if (!hits)
        return 0;
    if (hits > 1) {
        // Neither entry's words can be trusted to be the newest: the load
        // goes to the cache or the bus instead.
        core_model_bugchk(m, "SB - more than one entry hit by a load; the load bypasses the SB");
        c.sb_hit = 0;
        return 0;
    }
    Entry e = entry(c, k_hit);
    c.sb_raw_acc_stall = !e.done;
    if (!e.done) {
        c.sb_stall = 1;
        return 2;
    }
    if (e.abort) {
        c.sb_abort = 1;
        return 3;
    }
    c.sb_data_to_core = m.dside.sb_data[k_hit][(va >> 2) & 7];
    *word = c.sb_data_to_core;
    return 1;
}

void sbox_reset(Core_model& m)
{
    Core_signals& c = m.c;
    Core_dside& d = m.dside;
    for (uint32_t k = 0; k < 4; ++k) {
        Entry e = entry(c, k);
        e.req = e.done = e.abort = 0;
    }
    c.sb_queue_ptr_in = c.sb_queue_ptr_out = 0;
    c.sb_new_queue_ptr_in = c.sb_new_queue_ptr_out = 0;
    c.sb_biu_request = 0;
    c.sb_ld_ent = 0;
    c.sb_req_all = 0;
    c.sb_rclkA_last = c.sb_last = 0;
    c.sb_last_pipeB1 = c.sb_last_pipeB2 = c.sb_last_pipeA1 = 0;
    c.sb_abort_in = c.sb_new_abort_in = 0;
    c.sb_abort_flg = c.sb_abort_flg_piped = 0;
    c.sb_fill_word = c.sb_fill_word_piped = 0;
    for (Core_latch& g : c.sb_sb_gnt)
        g.q = g.d = 0;
    d.sb_request_in = d.sb_fill_word_in = d.sb_fill_word_piped_in = 0;
    d.sb_abort_in_in = d.sb_rclkA_last_in = 0;
    queue_head(m);
}

// The rising core-clock edge. The end of a fill reaches the core side as
// one cycle of sb_last: the entry at the head of the queue gets its words
// (done, request cleared) with the fill's bus error, and the head moves on.
void sbox_rise(Core_model& m)
{
    Core_signals& c = m.c;
    c.sb_last = c.sb_last_pipeB2 && !c.sb_last_pipeA1;
    c.sb_hold_fill_done = !c.sb_last;
    if (c.sb_last) {
        Entry e = entry(c, c.sb_fill_bn);
        e.req = 0;
        e.done = 1;
        e.abort = e.abort || c.sb_abort_flg_piped;
        c.sb_new_queue_ptr_out = (c.sb_queue_ptr_out + 1) & 3;
        c.sb_queue_ptr_out = c.sb_new_queue_ptr_out;
        queue_head(m);
    }
    c.sb_last_pipeA1 = c.sb_last_pipeB2;
    c.sb_last = 0;
    c.sb_hold_fill_done = 1;
    c.sb_ld_ent = 0;
    c.sb_ld_acc = 0;
    c.sb_doing_something = 0;
}

// The falling core-clock edge: two stages that take the bus side's end of
// fill and its error into the core clock, and the request of any entry
// out to the bus side.
void sbox_fall(Core_model& m)
{
    Core_signals& c = m.c;
    c.sb_last_pipeB2 = c.sb_last_pipeB1;
    c.sb_last_pipeB1 = c.sb_rclkA_last;
    c.sb_abort_flg_piped = c.sb_abort_flg;
    c.sb_req_all = c.sb_req0 | c.sb_req1 | c.sb_req2 | c.sb_req3;
    c.sb_last = c.sb_last_pipeB2 && !c.sb_last_pipeA1;
    c.sb_hold_fill_done = !c.sb_last;
}

// ---- bus side ----

namespace {

// The fill's bus error, sticky over the burst and cleared when the next
// burst starts. The error is taken with the beat's word: the bus
// interface's own abort latch comes a bus cycle later, when the machine
// has already gone idle after the last beat.
void fill_error(Core_signals& c)
{
    const uint32_t beat_error = c.rclkB_W_sb_dvalid && c.B_ERROR;
    c.sb_new_abort_in = (c.sb_abort_in || beat_error) && !c.b_s_sbsm_nseq.q;
    c.sb_abort_flg = c.sb_abort_in || c.sb_new_abort_in;
}

}  // namespace

void sbox_bus_rise(Core_model& m)
{
    Core_signals& c = m.c;
    const Core_dside& d = m.dside;
    if (c.rclkA_W) {
        for (Core_latch& g : c.sb_sb_gnt)
            g.q = g.d;
        c.sb_biu_request = d.sb_request_in;
        c.sb_fill_word_piped = d.sb_fill_word_piped_in;
        c.sb_abort_in = d.sb_abort_in_in;
        c.sb_rclkA_last = d.sb_rclkA_last_in;
    }
    c.rclkB_W_sb_dvalid = 0;
    fill_error(c);
}

// The word of the beat on the bus, for the falling edge.
void sbox_bus_high(Core_model& m)
{
    Core_signals& c = m.c;
    m.dside.sb_fill_word_in = (c.B_A >> 2) & 7;
    fill_error(c);
}

void sbox_bus_fall(Core_model& m)
{
    Core_signals& c = m.c;
    if (c.rclkB_W)
        c.sb_fill_word = m.dside.sb_fill_word_in;
    fill_error(c);
}

// The low half: a data beat's word goes into the entry being filled, at
// the word its address named a bus cycle before; then the inputs of the
// rising edge. After a grant the SB does not ask again for three bus
// clocks, which covers the end of the fill crossing to the core side.
void sbox_bus_low(Core_model& m)
{
    Core_signals& c = m.c;
    Core_dside& d = m.dside;
    c.rclkB_W_sb_dvalid = !c.b_lat_WAIT.q && !c.rclkA && c.b_sbvalid.q;
    if (c.rclkB_W_sb_dvalid)
        d.sb_data[c.sb_fill_bn & 3][c.sb_fill_word_piped & 7] = c.sdar_data_h.q;
    fill_error(c);
    c.sb_sb_gnt[0].d = c.b_sb_gnt.q;
    c.sb_sb_gnt[1].d = c.sb_sb_gnt[0].q;
    c.sb_sb_gnt[2].d = c.sb_sb_gnt[1].q;
    d.sb_request_in = c.sb_req_all && !(c.b_sb_gnt.q || c.sb_sb_gnt[0].q ||
                                        c.sb_sb_gnt[1].q || c.sb_sb_gnt[2].q);
    d.sb_fill_word_piped_in = c.sb_fill_word;
    d.sb_abort_in_in = c.sb_new_abort_in;
    d.sb_rclkA_last_in = !c.b_s_sbsm_idle.q && c.b_s_set_sbsm_idle;
}
