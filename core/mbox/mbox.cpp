// The data memory box: takes the issue box's plan of accesses, translates
// each address through the data translation buffer (walking the tables on
// a miss), checks it, and serves it from the SB read buffer, the data
// cache or the bus, with stores through the cache or the write buffer. It
// holds the data side's coprocessor-15 registers.
//
// One access is worked on at a time; an access that hits completes in the
// core cycle it is taken in.
#include <cstddef>
#include <utility>

#include "core/core_boxes.h"
#include "core/core_model.h"
#include "core/dside.h"
#include "core/mbox/mbox_control.h"
#include "core/mbox/mbox_cp15.h"
#include "core/mbox/mbox_dcache.h"
#include "core/mbox/mbox_dtb.h"
#include "core/mbox/mbox_fill.h"
#include "core/mbox/mbox_path.h"
#include "kernel/messages.h"

const char* mbox_version()
{
    return "mbox 1.0";
}

namespace {

// A load or store taken at an address of the monitor's trace table.
void trace_address(Core_model& m)
{
    if (!m.address_trace_count || !*m.address_trace_count)
        return;
    const Core_signals& c = m.c;
    for (int i = 0; i < *m.address_trace_count; ++i) {
        if (m.address_traces[i] != (c.e_ls_addr & ~3u))
            continue;
        if (c.e_ls_read)
            sim_print_ok("MBOX read of addr 0x%08x in cycle %d\n", c.e_ls_addr, static_cast<int>(c.cycle));
        if (c.e_ls_write)
            sim_print_ok("MBOX write of addr 0x%08x with data 0x%08x in cycle %d\n", c.e_ls_addr,
                         c.e_ls_st_data, static_cast<int>(c.cycle));
    }
}

// The done handshakes and load data valid, from their equations while the
// core clock is low, held through the high half, as busy is (busy_terms).
// The access engine delivers an access's result to the issue side no later
// than the low half whose done is 1 (the issue box reads the registers at
// the next rising edge).
void handshakes(Core_signals& c, const Core_dside&)
{
    if (c.phiA)
        return;
    const Mbox_handshakes h = mbox_control_handshakes(c);
    c.m_op_done_dc = h.op_done_dc;
    c.m_op_done_dcb = h.op_done_dcb;
    c.m_op_done = h.op_done;
    c.m_dvalid = h.dvalid;
}

// Ends the plan of an access that faulted: the abort and the FSR and FAR
// follow from the fault's terms (mbox_fault.cpp), and the issue box takes
// the entry at its next rising edge (r14 of abort mode gets the
// instruction's address plus 8); nothing else of the instruction is
// written.
void take_abort(Core_model& m)
{
    Core_signals& c = m.c;
    Core_dside& d = m.dside;
    d.busy = 0;
    d.state = Core_dside::IDLE;
    // The abort kills the instruction in the execute stage, and with it
    // any plan it had built.
    d.staged_count = 0;
    handshakes(c, d);
}

// The load result from a word the load takes: a cache or SB word goes
// on the load bus in the low half, a bus word is on it already.
uint32_t align_load(Core_model& m, uint32_t word)
{
    Core_signals& c = m.c;
    c.m_ld_cast_cwfill_bus_temp = word;
    return mbox_path_load(m, word, !c.phiA_rising_phase && !c.phiA_falling_phase);
}

// The access's result goes to the issue side: done for it, whatever work
// of its own the box still has (a fill's rest, a castout, a drain). A
// load's word and a coprocessor-15 register read go on the load bus,
// where write-back takes them.
void deliver(Core_model& m, uint32_t value)
{
    Core_signals& c = m.c;
    Core_dside& d = m.dside;
    if (d.delivered)
        return;
    d.delivered = 1;
    if (d.plan_pos < d.plan_count) {
        const uint8_t kind = d.plan[d.plan_pos].kind;
        if (kind == Dside_access::LOAD || kind == Dside_access::CP15_READ)
            c.m_load_data = value;
    }
    if (++d.plan_pos >= d.plan_count)
        d.busy = 0;
}

// The access ends: delivered (if it was not before) and the engine idle.
void complete(Core_model& m, uint32_t value)
{
    m.dside.state = Core_dside::IDLE;
    deliver(m, value);
}

// A load that hit: done at once, but a sign-extending one takes a slip
// cycle for the extension and completes at the next rising edge.
void hit(Core_model& m, uint32_t value, const Dside_access& a)
{
    if (!a.sext) {
        complete(m, value);
        return;
    }
    m.dside.slip_value = value;
    m.dside.state = Core_dside::SLIP;
}

// The request's bus read: a line (line != 0) or one word. Its address,
// size, lanes and lock follow from the request in each phase.
void bus_read(Core_model& m, int line)
{
    Core_dside& d = m.dside;
    d.path.line_read = line != 0;
    d.addr_taken = 0;
    d.beat = 0;
    d.miss_abort = 0;
}

// The walk's level: its descriptor address, the bus read and the entry it
// writes follow the state latches phase by phase (mbox_dtb.cpp).
void start_walk(Core_model& m, int level)
{
    Core_signals& c = m.c;
    Core_dside& d = m.dside;
    d.state = Core_dside::WALK;
    d.walk_level = level;
    // The cache is looked up once the address is translated: the last
    // access's hit is not this one's. But a store's own look-up at this
    // edge stands: its word goes in at the falling edge, and the fix-up
    // puts it back in the next cycle.
    if (!c.m_store)
        c.dcache_hit = c.dcache_hit_early = 0;
    bus_read(m, 0);
}

// ---- the data cache ----

uint32_t victim_line(const Core_model& m, uint32_t bank)
{
    const Core_signals& c = m.c;
    return c.d_real_b_bit ? m.c.dcache_fill_ptr[bank] & 31 : 32 + (!m.c.dcache_mini_lru[bank] & 1);
}

// ---- one access ----

// The checks of the translation that the rising edge looked up; 1 when
// the access may go on (d_pa_temp, attributes set), 0 when it waits for a
// walk or aborted.
int translate_and_check(Core_model& m)
{
    Core_signals& c = m.c;
    mbox_path_attributes(c);
    mbox_path_checks(m);
    // A misaligned or vector access aborts without a walk.
    if (!c.d_mmu_hit && !c.d_align_flt && !c.d_vector_flt) {
        start_walk(m, 1);
        return 0;
    }
    if (!c.d_mmu_ok) {
        take_abort(m);
        return 0;
    }
    return 1;
}

void do_load(Core_model& m, const Dside_access& a)
{
    Core_signals& c = m.c;
    Core_dside& d = m.dside;
    // The SB read buffer first, as its look-up at the edge the load was
    // taken left it (sbox.cpp): a hit on an entry still being filled
    // stalls until its words are in.
    if (c.sb_stall) {
        d.state = Core_dside::SB_STALL;
        return;
    }
    if (c.sb_abort) {
        take_abort(m);
        return;
    }
    if (c.sb_hit) {
        hit(m, align_load(m, c.sb_data_to_core), a);
        return;
    }
    uint32_t line = 0;
    const uint32_t bank = (c.d_hold >> 5) & 7;
    if (dcache_lookup(m, c.d_hold, &line)) {
        hit(m, align_load(m, d.dcache_data[bank][line][(c.d_hold >> 2) & 7]), a);
        return;
    }
    // A read of a line the write buffer holds, or a locked read while the
    // buffer is not empty, goes to its miss as any other: the buffer's
    // priority over the fill (wb_dst_pri) writes the buffered words on the
    // bus before the arbiter grants the fill's read.
    if (c.d_cacheable) {
        // A dirty victim goes out through the castout terms
        // (mbox_castout.cpp) while the fill is requested, or once the write
        // buffer has room; its dirty bits stay for them. The victim keeps
        // its valid bit until its castout's last step or, clean, until the
        // fill's last word writes the tag (take_word).
        const uint32_t victim = victim_line(m, bank);
        d.full_wait = 0;
        d.fill_bank = bank;
        d.fill_line = victim;
        d.state = Core_dside::MISS;
        bus_read(m, 1);
        return;
    }
    d.state = Core_dside::MISS;
    bus_read(m, 0);
}

void do_store(Core_model& m)
{
    Core_signals& c = m.c;
    Core_dside& d = m.dside;
    // The cache latches looked a store they took at this edge up
    // (mbox_store.cpp), which writes a hit's word at the falling edge; a
    // store retaken from its wait for the buffer missed before.
    uint32_t line = 0;
    if (c.m_store ? c.dcache_hit_early != 0 : dcache_lookup(m, c.d_hold, &line) != 0) {
        complete(m, 0);
        return;
    }
    // The box's write-buffer terms take the store at the next rising edge,
    // into the open block (a later store of a store multiple to its block)
    // or a new one once the buffer is not full. A waiting store the terms
    // took at this very edge (the buffer had room by the low half before
    // it) is done here, and its wait state ends with it, so that the terms
    // of the cycle after do not take it a second time.
    const uint32_t mergable = c.CONFIG || (c.dlsm && !c.dlsm_first);
    const uint32_t merge = mergable && c.d_cacheable && c.d_bufferable && c.wb_va_merge_valid &&
                           c.wb_va_merge == (c.d_hold & ~0xFu);
    const uint32_t taken = d.wb_store_waiting && d.wb_took_store;
    if (taken)
        c.dfull_state = c.dfull_state_latch = 0;
    if (!taken && !merge && c.wb_full) {
        d.full_wait = d.wb_store_waiting = 1;
        d.state = Core_dside::WAIT_WB;
        return;
    }
    d.full_wait = d.wb_store_waiting = 0;
    if (c.d_bufferable) {
        complete(m, 0);
        return;
    }
    // An unbuffered store waits until the bus has written it.
    d.saw_store_done = 0;
    d.miss_abort = 0;
    d.state = Core_dside::STORE_WAIT;
}

void do_cp15_write(Core_model& m, const Dside_access& a)
{
    Core_signals& c = m.c;
    Core_dside& d = m.dside;
    const uint32_t op = a.cop_opc;
    // The registers take the written word at the edges of their own
    // clocks (mbox_cp15.cpp); here the operations of registers 7 to 9.
    switch (a.crn) {
    case 7:
        // The invalidations go by their own edges (mbox_castout.cpp).
        if (op == 0x1A || op == 0x1E) {
            // The copy back runs from its latches (mbox_castout.cpp): a
            // dirty line's four steps, a clean line's bubble.
            d.state = Core_dside::CASTOUT;
            return;
        } else if (op == 0x4A) {
            // As the box's status shows the buffer.
            if (!c.wb_empty || wbox_castout_busy(m)) {
                d.state = Core_dside::DRAIN;
                return;
            }
        }
        break;
    case 8:
        // The entry flush came with the look-up of this edge, the whole
        // flush with its request latch.
        break;
    case 9:
        // The read buffer's command latches took the operation as the box
        // took it (sbox.cpp), and its entries follow from them; a load-entry
        // command is translated and checked as a load is. A command on an
        // entry still being filled, an invalidate-all while any fill is
        // outstanding, a load-entry overlapping an entry still being filled
        // wait for the fill.
        if (((op >> 4) & 7) == 2 && !translate_and_check(m))
            return;
        if (c.sb_stall) {
            d.state = Core_dside::SB_STALL;
            return;
        }
        break;
    default: break;
    }
    complete(m, 0);
}

// ---- the state machine ----

// The state latches, in the order of the state trace; the idle state comes
// second.
struct State_latch {
    uint32_t Core_signals::*set;
    uint32_t Core_signals::*latch;
    uint32_t Core_signals::*out;
    const char* trace;
};
constexpr State_latch state_latches[10] = {
    {&Core_signals::set_dmiss_state, &Core_signals::dmiss_state_latch, &Core_signals::dmiss_state,
     "setting dmiss_state\n"},
    {&Core_signals::set_didle_state, &Core_signals::didle_state_latch, &Core_signals::didle_state,
     "setting didle_state\n"},
    {&Core_signals::set_dfull_state, &Core_signals::dfull_state_latch, &Core_signals::dfull_state,
     "setting dfull_state\n"},
    {&Core_signals::set_d_wb_stall, &Core_signals::d_wb_stall_latch, &Core_signals::d_wb_stall,
     "setting d_wb_stall\n"},
    {&Core_signals::set_dlookup_state, &Core_signals::dlookup_state_latch, &Core_signals::dlookup_state,
     "setting dlookup_state\n"},
    {&Core_signals::set_dlevel1_fetch, &Core_signals::dlevel1_fetch_latch, &Core_signals::dlevel1_fetch,
     "setting dlevel1_fetch\n"},
    {&Core_signals::set_dlevel2_fetch, &Core_signals::dlevel2_fetch_latch, &Core_signals::dlevel2_fetch,
     "setting dlevel2_fetch\n"},
    {&Core_signals::set_sign_ext_slip, &Core_signals::sign_ext_slip_latch, &Core_signals::sign_ext_slip,
     "setting sign_ext_slip\n"},
    {&Core_signals::set_castout_hit_bubble, &Core_signals::castout_hit_bubble_latch,
     &Core_signals::castout_hit_bubble, "setting castout_hit_bubble\n"},
    {&Core_signals::set_sb_stall_state, &Core_signals::sb_stall_state_latch, &Core_signals::sb_stall_state,
     "setting sb_stall\n"},
};

// Each state about to be entered, at the start of an evaluation.
void state_trace(Core_model& m)
{
    const Core_signals& c = m.c;
    if (!(c.x_trace & 1))
        return;
    for (const State_latch& s : state_latches)
        if (c.*s.set)
            sim_print_ok("%s", s.trace);
}

// Each state latch in turn, its members constants: every evaluation runs
// these, and a walk through the table would load each member's offset.
template <typename F, std::size_t... I>
inline void each_state_latch(F&& f, std::index_sequence<I...>)
{
    (f.template operator()<I>(), ...);
}
template <typename F>
inline void each_state_latch(F&& f)
{
    each_state_latch(f, std::make_index_sequence<10>());
}

// The state signals from their latches: reset holds the box idle.
void state_signals(Core_signals& c)
{
    const uint32_t run = !c.c_reset_mbox;
    each_state_latch([&]<std::size_t I>() {
        c.*state_latches[I].out = (c.*state_latches[I].latch != 0) & run;
    });
    c.didle_state = c.didle_state_latch || !run;
}

// The rising edge: every state latch takes its set_ value of the low
// evaluation.
void take_states(Core_model& m)
{
    Core_signals& c = m.c;
    each_state_latch([&]<std::size_t I>() { c.*state_latches[I].latch = m.dside.state_in[I]; });
    state_signals(c);
}

// The busy handshakes from their equations, formed while the core clock
// is low and held through the high half; the idle state's next value
// reads them.
void busy_terms(Core_signals& c)
{
    if (c.phiA)
        return;
    const Mbox_handshakes h = mbox_control_handshakes(c);
    c.m_busy_dc = h.busy_dc;
    c.m_busy_dcb = h.busy_dcb;
    c.m_busy = h.busy;
}

// The set_ equations, at the end of every evaluation, from the state
// signals and the look-up results alone. The access engine, which works
// an access out at the edge it is taken, keeps to them: what it decides
// there is what the look-up results show the equations. (While the bus
// waits the core clock stands, so a fill's data-valid standing through
// the waits never ends the miss state early.)
void state_equations(Core_model& m)
{
    Core_signals& c = m.c;
    Core_dside& d = m.dside;
    busy_terms(c);
    const Mbox_next_states n = mbox_control_next_states(c);
    c.set_didle_state = n.didle;
    c.set_dmiss_state = n.dmiss;
    c.set_dfull_state = n.dfull;
    c.set_d_wb_stall = n.d_wb_stall;
    c.set_dlookup_state = n.dlookup;
    c.set_dlevel1_fetch = n.dlevel1;
    c.set_dlevel2_fetch = n.dlevel2;
    c.set_sign_ext_slip = n.sign_ext_slip;
    c.set_castout_hit_bubble = n.castout_hit_bubble;
    c.set_sb_stall_state = n.sb_stall;
    if (!c.phiA)
        each_state_latch([&]<std::size_t I>() { d.state_in[I] = c.*state_latches[I].set; });
}

// ---- request intake ----

// The request latches' inputs, from what the issue box presents; nothing
// is requested in reset or while a data abort is raised.
void request_inputs(Core_model& m)
{
    Core_signals& c = m.c;
    Core_dside& d = m.dside;
    ibox_present_request(m);
    const Core_dside::Request& r = d.presented;
    Core_dside::Request_in& in = d.request_in;
    const uint32_t ok = !c.c_reset && !c.m_data_abort;
    c.raw_ls_req = r.ls && ok;
    c.raw_cfg_req = (r.mcr || r.mrc) && ok;
    const uint32_t ls = c.raw_ls_req, cfg = c.raw_cfg_req;
    in.ls_req = ls;
    in.read = ls && c.e_ls_read;
    in.write = ls && c.e_ls_write;
    in.lsm = ls && c.e_ls_lsm;
    in.lsm_first = ls && ((c.e_ls_lsm_first && c.e_ls_lsm) || (c.dlsm && c.dlsm_first && c.dcache_hit));
    in.lock = ls && c.i_ls_req_swp;
    in.cfg_req = cfg;
    in.rd_cfg = r.mrc && ok;
    in.wr_cfg = r.mcr && ok;
    in.dc_flush_all = cfg && c.i_dc_flush_all;
    in.dc_flush_ent = cfg && c.i_dc_flush_ent;
    in.dc_copyback_ent = cfg && c.i_dc_copyback_ent;
    in.dc_copyback_ent_flush = cfg && c.i_dc_copyback_ent_flush;
    in.castout_hit = cfg && (c.i_dc_copyback_ent || c.i_dc_copyback_ent_flush);
    in.dc_drain_wb = cfg && c.i_dc_drain_wb;
    in.dtb_flush_ent = cfg && c.i_dtb_flush_ent;
    in.dtb_flush_all = cfg && c.i_dtb_flush_all;
    in.sb_load = cfg && c.i_sb_load;
    in.crn = r.crn;
    in.cop_opc = r.cop_opc;
    c.m_mux_cfg_crn = r.crn;
    c.d_copyback = c.i_dc_copyback_ent || c.i_dc_copyback_ent_flush;
}

// The request latches as the other equations read them: cleared by
// reset, the whole translation buffer invalidated through it.
void request_signals(Core_signals& c)
{
    const uint32_t run = !c.c_reset;
    c.d_ls_req = c.d_ls_req_r && run;
    c.dread = c.dread_r && run;
    c.dwrite = c.dwrite_r && run;
    c.dlsm = c.dlsm_r && run;
    c.dlsm_first = c.dlsm_first_r && run;
    c.dlock = c.dlock_r && run;
    c.d_cfg_req = c.d_cfg_req_r && run;
    c.d_rd_cfg = c.d_rd_cfg_r && run;
    c.d_wr_cfg = c.d_wr_cfg_r && run;
    c.d_dc_flush_all = c.d_dc_flush_all_r && run;
    c.d_dc_flush_ent = c.d_dc_flush_ent_r && run;
    c.d_dc_copyback_ent = c.d_dc_copyback_ent_r && run;
    c.d_dc_copyback_ent_flush = c.d_dc_copyback_ent_flush_r && run;
    c.castout_hit_instruction = c.d_dc_castout_hit_r && run;
    c.d_dc_drain_wb = c.d_dc_drain_wb_r && run;
    c.d_dtb_flush_all = c.d_dtb_flush_all_r || c.c_reset_mbox;
    c.d_tag = c.d_hold & 0xFFFFFF00u;
    c.d_tagv = c.d_tag | 1;
    c.dbank = (c.d_hold >> 5) & 7;
    c.dword = (c.d_hold >> 2) & 3;
}

// The rising edge's intake: the request latches with the idle state, the
// attributes and store data with a load or store, the address with any
// request.
void take_request(Core_model& m)
{
    Core_signals& c = m.c;
    Core_dside& d = m.dside;
    const Core_dside::Request_in& in = d.request_in;
    if (c.phiA_didle_state) {
        c.d_ls_req_r = in.ls_req;
        c.dread_r = in.read;
        c.dwrite_r = in.write;
        c.dlsm_r = in.lsm;
        c.dlsm_first_r = in.lsm_first;
        c.dlock_r = in.lock;
        c.d_cfg_req_r = in.cfg_req;
        c.d_rd_cfg_r = in.rd_cfg;
        c.d_wr_cfg_r = in.wr_cfg;
        c.d_dc_flush_all_r = in.dc_flush_all;
        c.d_dc_flush_ent_r = in.dc_flush_ent;
        c.d_dc_copyback_ent_r = in.dc_copyback_ent;
        c.d_dc_copyback_ent_flush_r = in.dc_copyback_ent_flush;
        c.d_dc_castout_hit_r = in.castout_hit;
        c.d_dc_drain_wb_r = in.dc_drain_wb;
        c.d_dtb_flush_ent = in.dtb_flush_ent;
        c.d_dtb_flush_all_r = in.dtb_flush_all;
        c.d_sb_load = in.sb_load;
        c.cfg_crn = in.crn;
        d.cop_opc = in.cop_opc;
    }
    if (c.phiA_ls_req_and_idle) {
        if (c.e_ls_byte && c.e_ls_hword)
            core_model_bugchk(m, "MBOX - e_ls_byte and e_ls_hword both set");
        c.d_ls_byte = c.e_ls_byte;
        c.d_ls_hword = c.e_ls_hword;
        c.d_ls_sign_ext = c.e_ls_sign_ext;
        c.dsuper = !c.e_ls_access_mode;
        c.d_ls_26_bit = c.e_ls_26_bit;
        trace_address(m);
    }
    if (c.phiA_lat_addr) {
        c.d_hold = c.e_new_ls_addr;
        c.m_ls_addr_munged = c.e_ls_addr_munged;
    }
    if (c.phiA_ls_req_and_wr_and_idle)
        c.d_ls_st_data = mbox_path_replicate(c.e_ls_st_data, c.e_ls_byte, c.e_ls_hword);
    request_signals(c);
}

// The older staged plan becomes the one under way.
void hand_over(Core_model& m)
{
    Core_dside& d = m.dside;
    const Core_dside::Staged& s = d.staged[0];
    for (int i = 0; i < s.count; ++i)
        d.plan[i] = s.plan[i];
    d.plan_count = s.count;
    d.plan_pos = 0;
    d.lsm = s.lsm;
    d.insn_address = s.insn_address;
    if (--d.staged_count)
        d.staged[0] = d.staged[1];
    d.busy = 1;
}

// The access as the request, attribute and address latches hold it.
Dside_access latched_access(const Core_signals& c, const Core_dside& d)
{
    Dside_access a;
    a.kind = c.dread      ? Dside_access::LOAD
             : c.dwrite   ? Dside_access::STORE
             : c.d_rd_cfg ? Dside_access::CP15_READ
                          : Dside_access::CP15_WRITE;
    a.va = c.d_hold;
    a.data = c.d_cfg_req ? c.d_hold : c.d_ls_st_data;
    // With both size bits the data paths take a byte.
    a.size = c.d_ls_byte ? 1 : c.d_ls_hword ? 2 : 4;
    a.sext = static_cast<uint8_t>(c.d_ls_sign_ext);
    a.lock = static_cast<uint8_t>(c.dlock);
    a.user = !c.dsuper;
    a.crn = static_cast<uint8_t>(c.cfg_crn);
    a.cop_opc = static_cast<uint8_t>(d.cop_opc);
    return a;
}

void take_access(Core_model& m)
{
    Core_signals& c = m.c;
    Core_dside& d = m.dside;
    const Dside_access a = latched_access(c, d);
    if (c.d_cfg_req) {
        if (c.d_rd_cfg) {
            complete(m, mbox_cp15_read(m));
            return;
        }
        // A register write is done as the box takes it, its operation (a
        // castout, a drain) going on as the box's own work; the read
        // buffer's operations wait for it.
        if (a.crn != 9)
            deliver(m, 0);
        do_cp15_write(m, a);
        return;
    }
    if (!translate_and_check(m))
        return;
    if (c.dread)
        do_load(m, a);
    else
        do_store(m);
}

// A fill or uncached word from the bus.
void take_word(Core_model& m, uint32_t data, uint32_t abort)
{
    Core_signals& c = m.c;
    Core_dside& d = m.dside;
    // A descriptor is taken as the box sees it (mbox_walk_advance).
    if (d.state == Core_dside::WALK)
        return;
    if (!d.path.line_read) {
        if (abort) {
            take_abort(m);
            return;
        }
        d.state = Core_dside::IDLE;
        complete(m, align_load(m, data));
        return;
    }
    // A line fill, words 0 to 7 in order, as the box's counter counts
    // them.
    const uint32_t w = c.dcache_cntr & 7;
    c.dcache_word_addr = w;
    // The load takes the word it waits for from the bus, and aborts with
    // it.
    if (w == ((c.d_hold >> 2) & 7)) {
        d.waited_word = data;
        if (abort)
            d.miss_abort = 2;
        else
            deliver(m, align_load(m, data));
    }
    if (c.d_fill) {
        d.dcache_data[d.fill_bank][d.fill_line][w] = data;
        // Each word carries its strip of the line's physical address (strip
        // w: bits 31 - 3w to 29 - 3w), written beside it.
        const uint32_t shift = 21 - 3 * w;
        uint32_t& pa = d.dcache_pa[d.fill_bank][d.fill_line];
        pa = (pa & ~(7u << shift)) | (((c.d_pa >> 8) >> shift) & 7) << shift;
    }
    ++d.beat;
    if (w != 7)
        return;
    // The last word's falling edge writes the line's tag, or with a word
    // missing (a bus abort) clears its valid bit: the words written were
    // the new line's, whatever the victim was.
    uint32_t& tag = d.dcache_tags[d.fill_bank][d.fill_line];
    c.m_wr_valid = c.d_fill;
    if (!c.d_fill)
        tag &= ~1u;
    if (d.miss_abort & 2) {
        take_abort(m);
        return;
    }
    d.state = Core_dside::IDLE;
    if (!c.d_fill)
        return;
    // The bank's pointer or mini choice moves at the rising edge after
    // (mbox_store.cpp).
    tag = c.dcache_fill_tag | 1;
    d.store.fill_end_in = 1;
}

}  // namespace

uint32_t mbox_cp15_read(Core_model& m)
{
    mbox_cp15_read_decode(m.c);
    return m.c.cfg_load_data;
}

void mbox_reset(Core_model& m)
{
    Core_signals& c = m.c;
    Core_dside& d = m.dside;
    mbox_cp15_control_bits(c);
    dtb_flush_all(m);
    dcache_reset(m);
    c.dtlb_fill_entry = 0;
    d.busy = 0;
    d.state = Core_dside::IDLE;
    d.plan_count = d.plan_pos = 0;
    d.staged_count = 0;
    d.lookup = d.full_wait = 0;
    d.store = Mbox_store_latches{};
    c.m_dld_req = 0;
    c.m_data_abort = 0;
    c.m_op_done = c.m_op_done_dc = c.m_op_done_dcb = c.m_dvalid = 0;
    c.wb_dst_pri = 0;
}

Core_dside::Staged& mbox_plan_slot(Core_model& m)
{
    Core_dside& d = m.dside;
    Core_dside::Staged& s = d.staged[d.staged_count < 2 ? d.staged_count : 1];
    s.count = 0;
    return s;
}

int dside_outstanding(const Core_model& m)
{
    return m.dside.busy || m.dside.staged_count;
}

void mbox_start_plan(Core_model& m, uint32_t insn_address, int lsm)
{
    Core_dside& d = m.dside;
    if (d.staged_count == 2) {
        core_model_bugchk(m, "MBOX - a new plan while two wait for the box");
        return;
    }
    Core_dside::Staged& s = d.staged[d.staged_count];
    s.insn_address = insn_address;
    s.lsm = lsm;
    // The execute stage presents it from the next low half; the box takes
    // it when its request latches capture it. (An empty register list has
    // nothing for the box.)
    if (s.count)
        ++d.staged_count;
}

void mbox_latch(Core_model& m)
{
    Core_signals& c = m.c;
    const Core_dside::Request& r = m.dside.presented;
    const uint32_t a = c.phiA, idle = c.set_didle_state;
    c.phiA_didle_state = a && (c.c_reset || idle);
    c.phiA_dmiss_state = a && c.set_dmiss_state;
    c.phiA_ls_req_and_idle = a && idle && r.ls;
    c.phiA_ls_req_and_wr_and_idle = c.phiA_ls_req_and_idle && c.e_ls_write;
    c.phiA_lat_addr = a && idle && (r.ls || r.mcr || r.mrc) && !c.m_data_abort;
    c.phiA_run_dtb =
        a && !c.c_reset &&
        (c.set_dlookup_state || (idle && (r.ls || (r.mcr && (c.i_dtb_flush_ent || c.i_sb_load)))));
    mbox_dcache_latch(m);
    mbox_cp15_latch(m);
    wbox_latch(m);
    sbox_latch(m);
}

void mbox_rise(Core_model& m)
{
    Core_signals& c = m.c;
    Core_dside& d = m.dside;
    state_trace(m);
    take_states(m);
    take_request(m);
    mbox_cp15_rise(m);
    mbox_dcache_rise(m);
    if (c.c_reset) {
        mbox_reset(m);
        wbox_reset(m);
        sbox_reset(m);
        cp15_ibox_reset(m);
        return;
    }
    mbox_cp15_control_bits(c);
    mbox_store_rise(m);
    if (c.phiA_run_dtb)
        mbox_dtb_lookup(m);
    wbox_rise(m);
    c.edge_store_done = 0;
    sbox_rise(m);
    // The request latches capture the first access of a staged plan: the
    // plan is the box's from here.
    if (c.phiA_didle_state && (c.d_ls_req || c.d_cfg_req) && !d.busy && d.staged_count)
        hand_over(m);
    // A plan under way, or the box's own work after its access was done
    // (a castout, a drain).
    if (!d.busy && d.state == Core_dside::IDLE)
        return;
    switch (d.state) {
    case Core_dside::IDLE:
        // A new access as the request latches capture it; the look-up
        // after a walk in the look-up state.
        if (!(c.phiA_didle_state && (c.d_ls_req || c.d_cfg_req)) && !c.dlookup_state)
            break;
        if (!c.dlookup_state && d.plan_pos >= d.plan_count) {
            core_model_bugchk(m, "MBOX - a request taken before the last access was done");
            break;
        }
        d.lookup = 0;
        d.delivered = 0;
        take_access(m);
        break;
    case Core_dside::WAIT_WB:
    case Core_dside::SB_STALL:
        // Retaken once the buffer has room or the read buffer's fill is in.
        d.lookup = 0;
        d.state = Core_dside::IDLE;
        take_access(m);
        break;
    case Core_dside::SLIP: complete(m, d.slip_value); break;
    case Core_dside::DRAIN:
        if (c.wb_empty && !wbox_castout_busy(m))
            complete(m, 0);
        break;
    default: break;
    }
}

namespace {

// A walk's or miss's read whose address the bus has taken.
uint32_t read_outstanding(const Core_signals& c, const Core_dside& d)
{
    return (c.dmiss_state || c.dlevel1_fetch || c.dlevel2_fetch) && d.addr_taken;
}

// Bus ownership and the bus-side latches, in their phases: inputs in the
// low (ownership) or high (bus-side) evaluation, taken at the next rising
// or falling edge. Ownership follows the state latches: asked for in the
// first cycle of any state but idle, a sign-extension slip, a buffered
// store waiting for room or a coprocessor operation waiting on the write
// buffer, and given up in the cycle a fill's counter reads 6 (before its
// last word) or the cycle after an uncached read's grant, so the clock
// can switch back in time.
void bus_ownership(Core_model& m)
{
    Core_signals& c = m.c;
    Core_dside& d = m.dside;
    const int rise = c.phiA_rising_phase, fall = c.phiA_falling_phase;
    uint32_t* const state_pipe[3] = {&c.dmiss_state_pipe, &c.dlevel1_fetch_pipe, &c.dlevel2_fetch_pipe};
    uint32_t* const edge[3] = {&c.edge_dmiss, &c.edge_dlevel1, &c.edge_dlevel2};
    uint32_t* const edge_pipe[3] = {&c.edge_dmiss_pipe, &c.edge_dlevel1_pipe, &c.edge_dlevel2_pipe};
    if (rise) {
        for (int i = 0; i < 3; ++i) {
            *state_pipe[i] = d.state_pipe_in[i];
            *edge[i] = d.edge_in[i];
            *edge_pipe[i] = d.edge_pipe_in[i];
        }
        c.m_dld_req = d.dld_req_in;
        mbox_fill_rise(m);
        c.m_bus_access = d.bus_access_in;
        c.m_bus_access_kill2 = d.bus_access_kill2_in;
        c.m_bus_access_pipe = d.bus_access_pipe_in;
        c.m_bus_access_latch = d.bus_access_latch_in;
        c.m_biu_arb_granted = d.arb_granted_in;
        c.c_reset_A = d.reset_A_in;
    } else if (fall) {
        c.m_b_store_done = d.b_store_done_in;
        // The read's word the bus latched since the last falling edge.
        if (mbox_fill_fall(m) && read_outstanding(c, d)) {
            take_word(m, d.word_data, d.word_abort);
            handshakes(c, d);
        }
        c.addr_dld_rd_pipe = d.addr_dld_rd_pipe_in;
        c.edge_addr_dld_rd = d.edge_addr_dld_rd_in;
        // An unbuffered store is done (or aborted) as the box sees the
        // bus's completion, half a cycle after the bus interface: the
        // store-done handshake and the write-buffer stall's end are
        // formed from it in the low half that starts here, so the box is
        // idle at the next rising edge.
        if (d.state == Core_dside::STORE_WAIT && c.m_b_store_done) {
            if (!d.saw_store_done)
                c.edge_store_done = 1;
            d.saw_store_done = 1;
            if (c.m_b_dabort)
                take_abort(m);
            else
                complete(m, 0);
        }
    }
    c.c_reset_mbox = c.c_reset || c.c_reset_A;
    const uint32_t latch = c.m_bus_access_latch;
    c.m_addr_dld_rd = latch && c.b_addr_dld_rd;
    c.m_dc_b_dvalid = latch && c.b_dvalid.q;
    if (c.phiA && !rise) {
        d.b_store_done_in = latch && c.b_no_buf_store_done.q;
        d.b_dabort_in = latch && c.b_dabort;
        d.addr_dld_rd_pipe_in = c.m_addr_dld_rd;
        d.edge_addr_dld_rd_in = c.m_addr_dld_rd && !c.addr_dld_rd_pipe;
    } else if (!c.phiA && !fall) {
        // A cycle in no state at all, before the first rising edge, is idle
        // to the bus.
        const uint32_t no_state = !(c.didle_state || c.dmiss_state || c.dfull_state || c.d_wb_stall ||
                                    c.dlookup_state || c.dlevel1_fetch || c.dlevel2_fetch ||
                                    c.sign_ext_slip || c.castout_hit_bubble || c.sb_stall_state);
        c.m_bus_access_set = mbox_control_bus_access_set(c) && !no_state;
        c.m_bus_access_kill1 = mbox_control_bus_access_kill1(c);
        d.bus_access_in = c.m_bus_access_set && !c.m_bus_access_kill1 && !c.m_bus_access_kill2;
        d.bus_access_kill2_in = c.m_bus_access_kill1;
        d.bus_access_pipe_in = c.m_bus_access;
        d.bus_access_latch_in = c.m_bus_access;
        d.arb_granted_in = c.c_reset || c.edge_addr_dld_rd;
        d.reset_A_in = c.c_reset;
        mbox_fill_low(m);
        // The states the machine enters at the next rising edge.
        const uint32_t set[3] = {c.set_dmiss_state, c.set_dlevel1_fetch, c.set_dlevel2_fetch};
        for (int i = 0; i < 3; ++i) {
            d.state_pipe_in[i] = set[i];
            d.edge_in[i] = set[i] && !*state_pipe[i];
            d.edge_pipe_in[i] = *edge[i];
        }
    }
    // The read request rises in the second cycle of a miss or walk level,
    // and holds until the bus has taken its address.
    c.m_dld_req_temp =
        !c.c_reset && !c.edge_addr_dld_rd &&
        (c.m_dld_req_temp || ((c.edge_dmiss_pipe || c.edge_dlevel1_pipe || c.edge_dlevel2_pipe) && !c.phiB));
    if (!c.phiA && !fall)
        d.dld_req_in = c.m_dld_req_temp;
    c.y_switch_to_bus_clock_h = c.j_bus_access || d.bus_access_in;
}

// The bus's side of the engine: the request drops once the bus has taken
// its address, each word is taken once as the bus interface latches it, an
// unbuffered store's completion is noted.
void take_bus_side(Core_model& m)
{
    Core_signals& c = m.c;
    Core_dside& d = m.dside;
    if (c.m_bus_access_latch && c.b_addr_dld_rd)
        d.addr_taken = 1;
    if (c.phiA_falling_phase)
        sbox_fall(m);
    // The write buffer's status, push requests and priority in every
    // evaluation of the core side.
    wbox_settle(m);
    if (c.rclkA)
        d.beat_taken = 0;
    const uint32_t word = c.b_dvalid.q && read_outstanding(c, d);
    // A bus cycle that began waiting carries no word: the latch holds the
    // last beat's, which must not be taken twice.
    if (!word || !c.rclkB_data_read_enable || c.b_lat_WAIT.q || d.beat_taken)
        return;
    d.beat_taken = 1;
    mbox_fill_word_latched(m);
}

}  // namespace

// Every core-clock evaluation after the bus interface's.
void mbox_settle(Core_model& m)
{
    Core_signals& c = m.c;
    mbox_path_edges(m);
    if (!c.phiA_rising_phase)
        state_trace(m);
    take_bus_side(m);
    bus_ownership(m);
    state_signals(c);
    mbox_store_eval(m);
    mbox_castout_eval(m);
    // A drain is done as the box sees the write buffer empty, in the half
    // that forms the write-buffer stall's end from it.
    if (!c.phiA && m.dside.state == Core_dside::DRAIN && c.wb_empty)
        complete(m, 0);
    // A copy back is done in the low half its stall ends in (its last
    // step), or that of its clean line's bubble or a miss's cycle in no
    // state, so the box takes the next request at the next rising edge;
    // it waits while the write buffer is full.
    if (c.phiA_falling_phase && m.dside.state == Core_dside::CASTOUT &&
        ((c.d_wb_stall && c.m_last) || c.castout_hit_bubble ||
         !(c.didle_state || c.dfull_state || c.d_wb_stall)))
        complete(m, 0);
    if (!c.phiA)
        request_inputs(m);
    mbox_cp15_eval(m);
    // The store-done handshake is formed in the low half, as the issue
    // side's handshakes are.
    if (!c.phiA)
        c.m_st_done = mbox_control_store_done(c);
    c.cfg_m_st_done = 0;
    sbox_eval(m);
    state_equations(m);
    mbox_dtb_eval(m);
    mbox_path_eval(m);
    // A descriptor taken in this evaluation moves the walk on.
    if (m.dside.walk_step != WALK_NONE) {
        mbox_walk_advance(m, m.dside.walk_step);
        state_equations(m);
    }
    handshakes(c, m.dside);
    mbox_dcache_eval(m);
    if (!c.phiA)
        sbox_low(m);
}

// What the walk's descriptor decided: the second level, a look-up of the
// written entry at the next rising edge, or the abort.
void mbox_walk_advance(Core_model& m, Mbox_walk_step step)
{
    Core_dside& d = m.dside;
    switch (step) {
    case WALK_LEVEL2: start_walk(m, 2); break;
    case WALK_WRITTEN:
        d.state = Core_dside::IDLE;
        d.lookup = 1;
        break;
    case WALK_FAULT:
    case WALK_ABORT: take_abort(m); break;
    default: break;
    }
}
