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
    uint32_t& msk_piped;
    uint32_t& pa;
    uint32_t& req;
    uint32_t& done;
    uint32_t& abort;
    uint32_t& new_req;
    uint32_t& new_done;
    uint32_t& new_abort;
    uint32_t& inv;
    uint32_t& ld_tag;
    uint32_t& hit;
};

// An entry's words. The loops over the four entries are unrolled, so that
// each entry's words are reached directly rather than through the switch.
Entry entry(Core_signals& c, uint32_t k)
{
    switch (k & 3) {
    case 0:
        return {c.sb_tag0,      c.sb_cmp_msk0,  c.sb_cmp_msk0_piped, c.sb_pa0,       c.sb_req0,
                c.sb_done0,     c.sb_abort0,    c.sb_new_req0,       c.sb_new_done0, c.sb_new_abort0,
                c.sb_inv_ent_0, c.phiA_ld_tag0, c.sb_hit_0};
    case 1:
        return {c.sb_tag1,      c.sb_cmp_msk1,  c.sb_cmp_msk1_piped, c.sb_pa1,       c.sb_req1,
                c.sb_done1,     c.sb_abort1,    c.sb_new_req1,       c.sb_new_done1, c.sb_new_abort1,
                c.sb_inv_ent_1, c.phiA_ld_tag1, c.sb_hit_1};
    case 2:
        return {c.sb_tag2,      c.sb_cmp_msk2,  c.sb_cmp_msk2_piped, c.sb_pa2,       c.sb_req2,
                c.sb_done2,     c.sb_abort2,    c.sb_new_req2,       c.sb_new_done2, c.sb_new_abort2,
                c.sb_inv_ent_2, c.phiA_ld_tag2, c.sb_hit_2};
    default:
        return {c.sb_tag3,      c.sb_cmp_msk3,  c.sb_cmp_msk3_piped, c.sb_pa3,       c.sb_req3,
                c.sb_done3,     c.sb_abort3,    c.sb_new_req3,       c.sb_new_done3, c.sb_new_abort3,
                c.sb_inv_ent_3, c.phiA_ld_tag3, c.sb_hit_3};
    }
}

uint32_t length_mask(uint32_t dl)
{
    return dl == 0 ? 0 : dl == 1 ? 0xC : 0x1C;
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

// The entries the look-up of this edge hit: their number, and the last.
uint32_t hits(Core_signals& c, uint32_t* last)
{
    uint32_t n = 0;
#pragma GCC unroll 4
    for (uint32_t k = 0; k < 4; ++k)
        if (entry(c, k).hit) {
            ++n;
            *last = k;
        }
    return n;
}

// The look-up, at the edge a load or a load-entry command is taken: a
// load compares its word, a load-entry command the bits above its own
// length (any entry holding a word of the new one then gives its words
// up), never against the entry it loads.
void lookup(Core_model& m)
{
    Core_signals& c = m.c;
    c.sb_cmp_ctl = c.sb_ld_acc ? 0xFFFFFFFFu : ~(c.sb_addr_mask & 0x1C);
#pragma GCC unroll 4
    for (uint32_t k = 0; k < 4; ++k) {
        Entry e = entry(c, k);
        e.hit = (e.req || e.done) && ((e.tag ^ (c.sb_addr & e.msk)) & c.sb_cmp_ctl) == 0 &&
                !(c.sb_ld_ent && c.sb_bn == k);
    }
    uint32_t k = 0;
    if (c.sb_ld_acc && hits(c, &k) > 1)
        core_model_bugchk(m, "SB - more than one entry hit by a load; the load bypasses the SB");
}

// The results the data side reads. Two entries can cover one address only
// after a deposit (a load-entry command takes the words of any entry it
// overlaps): neither entry's words can then be trusted to be the newest,
// so the load is no hit and goes to the cache or the bus.
// The fill's end and the holds of the done and request latches.
void fill_and_request_holds(Core_signals& c)
{
    c.sb_last = c.sb_last_pipeB2 && !c.sb_last_pipeA1;
    c.sb_hold_fill_done = !c.sb_last;
    c.sb_hold_set_req = !(c.sb_ld_ent && c.d_mmu_ok && c.set_didle_state);
    c.sb_hold_set_req_nommu = !(c.sb_ld_ent && c.set_didle_state);
}

void results(Core_model& m)
{
    Core_signals& c = m.c;
    // Read straight from the fields: this runs in every evaluation.
    const uint32_t h0 = c.sb_hit_0, h1 = c.sb_hit_1, h2 = c.sb_hit_2, h3 = c.sb_hit_3;
    c.sb_doing_something =
        c.sb_ld_ent || c.sb_inv_ent_0 || c.sb_inv_ent_1 || c.sb_inv_ent_2 || c.sb_inv_ent_3;
    if (!(h0 | h1 | h2 | h3) && !c.sb_doing_something) {
        // No entry hit and no command (an invalidate-all latches every
        // entry's invalidate): nothing hits, waits or stalls.
        c.sb_hit = c.sb_abort = c.sb_raw_acc_stall = c.sb_stall = 0;
        fill_and_request_holds(c);
        return;
    }
    const uint32_t one = h0 + h1 + h2 + h3 == 1;
    const uint32_t k = h3 ? 3 : h2 ? 2 : h1 ? 1 : 0;
    const uint32_t done[4] = {c.sb_done0, c.sb_done1, c.sb_done2, c.sb_done3};
    const uint32_t abort[4] = {c.sb_abort0, c.sb_abort1, c.sb_abort2, c.sb_abort3};
    const uint32_t req[4] = {c.sb_req0, c.sb_req1, c.sb_req2, c.sb_req3};
    c.sb_hit = c.sb_ld_acc && (c.sb_stall_state || c.dlookup_state || c.didle_state) && one;
    c.sb_abort = c.sb_ld_acc && one && abort[k];
    const uint32_t raw = (h0 && !done[0]) || (h1 && !done[1]) || (h2 && !done[2]) || (h3 && !done[3]);
    c.sb_raw_acc_stall = raw;
    c.sb_stall = (req[c.sb_bn & 3] && c.sb_doing_something) ||
                 (c.sb_inv_all && (req[0] | req[1] | req[2] | req[3])) ||
                 (raw && (c.sb_ld_ent || c.sb_ld_acc));
    if (c.sb_hit && !(raw && c.sb_ld_acc) && done[k])
        c.sb_data_to_core = m.dside.sb_data[k][(c.d_hold >> 2) & 7];
    fill_and_request_holds(c);
}

}  // namespace

void sbox_reset(Core_model& m)
{
    Core_signals& c = m.c;
    Core_dside& d = m.dside;
#pragma GCC unroll 4
    for (uint32_t k = 0; k < 4; ++k) {
        Entry e = entry(c, k);
        e.req = e.done = e.abort = 0;
        e.new_req = e.new_done = e.new_abort = 0;
        e.inv = 0;
    }
    c.sb_queue_ptr_in = c.sb_queue_ptr_out = 0;
    c.sb_new_queue_ptr_in = c.sb_new_queue_ptr_out = 0;
    c.sb_biu_request = 0;
    c.sb_ld_ent = c.sb_inv_all = c.sb_ld_acc = c.sb_doing_something = 0;
    c.sb_raw_mcr = 0;
    c.sb_req_all = 0;
    c.sb_rclkA_last = c.sb_last = 0;
    c.sb_last_pipeB1 = c.sb_last_pipeB2 = c.sb_last_pipeA1 = 0;
    c.sb_abort_in = c.sb_new_abort_in = 0;
    c.sb_abort_flg = c.sb_abort_flg_piped = 0;
    c.sb_fill_word = c.sb_fill_word_piped = 0;
    c.sb_hit = c.sb_abort = c.sb_stall = c.sb_raw_acc_stall = 0;
    c.sb_hold_fill_done = c.sb_hold_set_req = c.sb_hold_set_req_nommu = 1;
    for (Core_latch& g : c.sb_sb_gnt)
        g.q = g.d = 0;
    d.sb_request_in = d.sb_fill_word_in = d.sb_fill_word_piped_in = 0;
    d.sb_abort_in_in = d.sb_rclkA_last_in = 0;
    d.sb_in = Core_dside::Sb_core_in{};
    queue_head(m);
}

void sbox_latch(Core_model& m)
{
    Core_signals& c = m.c;
    const uint32_t a = c.phiA, reset = c.c_reset, run = !reset, idle = c.set_didle_state;
    c.phiA_sb_didle = a && (idle || reset);
    c.phiA_set_req = a && (reset || (c.d_mmu_ok && c.sb_ld_ent && idle));
    const uint32_t tag = a && run && !c.m_data_abort && c.i_qual_buf_ld_do_mcr && c.i_sb_load;
#pragma GCC unroll 4
    for (uint32_t k = 0; k < 4; ++k)
        entry(c, k).ld_tag = tag && c.i_sb_bn == k;
    c.phiA_sb_lookup =
        a && run && idle &&
        ((c.i_sb_load && c.i_qual_buf_ld_do_mcr) || (!c.i_ls_req_swp && c.e_ls_read && c.raw_ls_req));
    c.phiA_sb_fill_done = a && (reset || !c.sb_hold_fill_done);
}

// The rising core-clock edge: the command latches as the data side enters
// its idle state, the tag of an entry a load-entry command names, the
// piped copies and each entry's request, done and abort; then a fill
// queued once its address is translated, the queue head moved on at the
// end of a fill, and the look-up.
void sbox_rise(Core_model& m)
{
    Core_signals& c = m.c;
    const Core_dside::Sb_core_in& in = m.dside.sb_in;
    if (c.phiA_sb_didle) {
        c.sb_ld_ent = in.ld_ent;
        c.sb_bn = in.bn;
        c.sb_dl = in.dl;
        c.sb_addr = in.addr;
        c.sb_addr_mask = in.addr_mask;
        c.sb_inv_ent_0 = in.inv_ent[0];
        c.sb_inv_ent_1 = in.inv_ent[1];
        c.sb_inv_ent_2 = in.inv_ent[2];
        c.sb_inv_ent_3 = in.inv_ent[3];
        c.sb_inv_all = in.inv_all;
        c.sb_ld_acc = in.ld_acc;
    }
#pragma GCC unroll 4
    for (uint32_t k = 0; k < 4; ++k) {
        Entry e = entry(c, k);
        if (e.ld_tag) {
            e.msk = ~c.sb_addr_mask;
            e.tag = c.sb_addr & ~c.sb_addr_mask;
        }
        e.msk_piped = in.cmp_msk[k];
        e.req = e.new_req;
        e.done = e.new_done;
        e.abort = e.new_abort;
    }
    c.d_pa_piped = in.d_pa;
    c.sb_bn_piped = in.bn_piped;
    c.sb_dl_piped = in.dl_piped;
    c.sb_last_pipeA1 = in.last_pipeA1;
    if (c.phiA_set_req) {
        const uint32_t old = c.sb_queue_ptr_in & 3;
        c.sb_queue_ptr_in_old = old;
        c.sb_queue_ptr_in = c.sb_new_queue_ptr_in;
        c.sb_queue_dl[old] = c.sb_dl_piped;
        c.sb_queue_bn[old] = c.sb_bn_piped;
        // Aligned to its length, and to a word: the bus reads words.
        Entry e = entry(c, c.sb_bn_piped);
        e.pa = c.d_pa_piped & e.msk_piped & ~3u;
    }
    if (c.phiA_sb_fill_done)
        c.sb_queue_ptr_out = c.sb_new_queue_ptr_out;
    queue_head(m);
    if (c.phiA_sb_lookup)
        lookup(m);
    results(m);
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
}

void sbox_eval(Core_model& m)
{
    Core_signals& c = m.c;
    results(m);
    if (!(m.a_trace & (1u << 25)))
        return;
    const int cycle = static_cast<int>(c.cycle);
    if (c.sb_ld_ent)
        sim_print_ok("SB load ent at cycle %d bn=%d dl=%d\n", cycle, static_cast<int>(c.sb_bn),
                     static_cast<int>(c.sb_dl));
    if (c.c_reset)
        return;
#pragma GCC unroll 4
    for (uint32_t k = 0; k < 4; ++k)
        if (entry(c, k).inv)
            sim_print_ok("SB inv ent %d at cycle %d\n", static_cast<int>(k), cycle);
    if (c.sb_inv_all)
        sim_print_ok("SB inv all at cycle %d\n", cycle);
}

namespace {

// Each entry's next request, done and abort (an entry loaded again loses
// its words and error; a load-entry command whose address hit another
// entry takes that one's words).
void next_entries(Core_model& m, uint32_t run, uint32_t ldn, uint32_t ld)
{
    Core_signals& c = m.c;
    auto next = [&](uint32_t k, uint32_t req, uint32_t done, uint32_t abort, uint32_t inv, uint32_t hit,
                    uint32_t& new_req, uint32_t& new_done, uint32_t& new_abort) {
        const uint32_t last = c.sb_last && c.sb_fill_bn == k;
        const uint32_t mine = c.sb_bn == k;
        new_req = run && ((req && !last) || (ld && mine));
        new_done = run && (done || last) && !((ldn && mine) || (c.set_didle_state && inv) || (ldn && hit));
        new_abort = run && ((abort && !(ldn && mine)) || (last && c.sb_abort_flg_piped));
    };
    next(0, c.sb_req0, c.sb_done0, c.sb_abort0, c.sb_inv_ent_0, c.sb_hit_0, c.sb_new_req0, c.sb_new_done0,
         c.sb_new_abort0);
    next(1, c.sb_req1, c.sb_done1, c.sb_abort1, c.sb_inv_ent_1, c.sb_hit_1, c.sb_new_req1, c.sb_new_done1,
         c.sb_new_abort1);
    next(2, c.sb_req2, c.sb_done2, c.sb_abort2, c.sb_inv_ent_2, c.sb_hit_2, c.sb_new_req2, c.sb_new_done2,
         c.sb_new_abort2);
    next(3, c.sb_req3, c.sb_done3, c.sb_abort3, c.sb_inv_ent_3, c.sb_hit_3, c.sb_new_req3, c.sb_new_done3,
         c.sb_new_abort3);
}

}  // namespace

// The low half: the command latches' inputs from the issue box's strobes
// and the execute stage's address, each entry's next request, done and
// abort, the piped copies.
void sbox_low(Core_model& m)
{
    Core_signals& c = m.c;
    Core_dside::Sb_core_in& in = m.dside.sb_in;
    const uint32_t run = !c.c_reset;
    c.sb_raw_mcr = run && !c.m_data_abort && c.i_qual_buf_ld_do_mcr;
    const uint32_t mcr = c.sb_raw_mcr;
    in.ld_ent = run && c.i_sb_load && mcr;
    in.bn = c.i_sb_bn & 3;
    in.dl = c.i_sb_dl & 3;
    in.addr = c.e_new_ls_addr & ~3u;
    in.addr_mask = length_mask(in.dl);
#pragma GCC unroll 4
    for (uint32_t k = 0; k < 4; ++k)
        in.inv_ent[k] = run && mcr && (c.i_sb_inv_all || (c.i_sb_inv_ent && in.bn == k));
    in.inv_all = run && mcr && c.i_sb_inv_all;
    in.ld_acc = run && c.e_ls_read && c.raw_ls_req && !c.i_ls_req_swp;
    const uint32_t ldn = c.sb_ld_ent && c.set_didle_state;
    const uint32_t ld = ldn && c.d_mmu_ok;
    // With no command latched and no request standing (a fill ends only
    // on an entry whose request stands), each entry keeps its done and
    // abort: the terms of next_entries reduce to that.
    if (!c.sb_ld_ent && !(c.sb_req0 | c.sb_req1 | c.sb_req2 | c.sb_req3) &&
        !(c.sb_inv_ent_0 | c.sb_inv_ent_1 | c.sb_inv_ent_2 | c.sb_inv_ent_3)) {
        c.sb_new_req0 = c.sb_new_req1 = c.sb_new_req2 = c.sb_new_req3 = 0;
        c.sb_new_done0 = run && c.sb_done0;
        c.sb_new_done1 = run && c.sb_done1;
        c.sb_new_done2 = run && c.sb_done2;
        c.sb_new_done3 = run && c.sb_done3;
        c.sb_new_abort0 = run && c.sb_abort0;
        c.sb_new_abort1 = run && c.sb_abort1;
        c.sb_new_abort2 = run && c.sb_abort2;
        c.sb_new_abort3 = run && c.sb_abort3;
    } else {
        next_entries(m, run, ldn, ld);
    }
    in.cmp_msk[0] = c.sb_cmp_msk0;
    in.cmp_msk[1] = c.sb_cmp_msk1;
    in.cmp_msk[2] = c.sb_cmp_msk2;
    in.cmp_msk[3] = c.sb_cmp_msk3;
    in.d_pa = c.d_pa;
    in.bn_piped = c.sb_bn;
    in.dl_piped = c.sb_dl;
    in.last_pipeA1 = c.sb_last_pipeB2;
    c.sb_new_queue_ptr_in = run ? (c.sb_queue_ptr_in + 1) & 3 : 0;
    c.sb_new_queue_ptr_out = run ? (c.sb_queue_ptr_out + 1) & 3 : 0;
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
    d.sb_request_in =
        c.sb_req_all && !(c.b_sb_gnt.q || c.sb_sb_gnt[0].q || c.sb_sb_gnt[1].q || c.sb_sb_gnt[2].q);
    d.sb_fill_word_piped_in = c.sb_fill_word;
    d.sb_abort_in_in = c.sb_new_abort_in;
    d.sb_rclkA_last_in = !c.b_s_sbsm_idle.q && c.b_s_set_sbsm_idle;
}
