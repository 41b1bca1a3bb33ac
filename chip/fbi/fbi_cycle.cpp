// The FBI's two halves per core cycle, in the order the hardware takes its
// steps, and the skip of the cycles in which the unit is idle.
#include "chip/fbi/fbi.h"
#include "chip/fbi/fbi_internal.h"
#include "chip/refs/ref_packet.h"
#include "kernel/messages.h"
#include "kernel/sim/schedule.h"

using namespace fbi_detail;

namespace {

// The lines into the ZE Rav side, in the order of settled_fbus_drives.
inline Delay* fbus_line(const Fbi_unit& u, int i)
{
    const Line_out* const outs[5] = {&u.fbus_sync_csr_write, &u.fbus_sync_xmit_valid, &u.fbus_rec_ctl_valid,
                                     &u.fbus_rec_req_valid, &u.fbus_getq_ready};
    return outs[i]->line();
}

// Right after both settled halves drove the step: from the next step on
// the defaults drive the lines. Lines whose state carries another owner's
// hook are left to the drives (nothing would hand them back).
[[gnu::noinline]] void hold_fbus_lines(Fbi_unit& u)
{
    for (int i = 0; i < 5; ++i)
        if (const Delay* d = fbus_line(u, i); !d || !d->state() || d->state()->hook() != &u.fbus_lines_hook)
            return;
    for (int i = 0; i < 5; ++i)
        fbus_line(u, i)->set_default(u.settled_fbus_drives[i], Delay::DEFAULT_HELD);
    u.fbus_lines_held = true;
}

}  // namespace

void fbi_hand_back_fbus_lines(Fbi_unit& u)
{
    if (!u.fbus_lines_held)
        return;
    u.fbus_lines_held = false;
    for (int i = 0; i < 5; ++i) {
        Delay* d = fbus_line(u, i);
        d->set_default(0, Delay::DEFAULT_NONE);
        // The step's drive, where its settled half made it already and no
        // full half drove the line since.
        const uint64_t drove = i == 4 ? u.getq_drive_step : u.fbus_drive_step;
        if (d->list() && drove == d->list()->steps() && !d->driven_this_step())
            d->drive(u.settled_fbus_drives[i]);
    }
}

namespace {

// A settled half's steps of the words it alone moves. The first half
// takes the scratchpad port's next address; in an even cycle it latches the
// counter's incremented low word and its carry into the high word. The
// second half sets the port's next address (the push side's on odd cycles,
// the pull side's on even ones) and increments the word the next first
// half takes (the low one by two in even cycles, the high one by one in
// odd ones).
inline void counter_first_half(Fbi_unit& u, uint32_t odd)
{
    u.scratch_addr = u.next_scratch_addr;
    if (!odd) {
        u.cycle_count_lsw = u.cycle_count_incr_result;
        u.latched_carry_out = u.cycle_count_carry_out;
        if (u.latched_carry_out)
            ++u.cycle_count_msw;
    }
}

inline void counter_second_half(Fbi_unit& u, uint32_t odd)
{
    u.next_scratch_addr = (odd ? u.push_addr : u.pull_addr) & 0x3FF;
    if (!odd) {
        u.cycle_count_incr_result = u.cycle_count_lsw + 2;
        u.cycle_count_carry_out = carry_out_32(u.cycle_count_lsw, 2, 1);
    } else {
        u.cycle_count_incr_result = u.cycle_count_msw + 1;
        u.cycle_count_carry_out = carry_out_32(u.cycle_count_msw, 1, 1);
    }
}

// Where the settled halves' steps of the counter begin: the first of them
// is a second half or a first one, and sees that odd_cycle.
inline void start_rest_steps(Fbi_unit& u, bool second, uint32_t odd)
{
    u.rest_next_second = second;
    u.rest_next_odd = odd;
    u.rest_eager = !fbi_lazy_rest || u.rest_bound;
}

// Whether the settled halves leave the counter to fbi_bring_rest_in.
inline void note_counter_half(Fbi_unit& u)
{
    ++u.rest_halves;
    if (u.rest_eager) [[unlikely]]
        fbi_bring_rest_in(u);
}

}  // namespace

[[gnu::noinline]] void fbi_bring_rest_in(Fbi_unit& u)
{
    uint64_t n = u.rest_halves;
    if (!n)
        return;
    u.rest_halves = 0;
    bool second = u.rest_next_second;
    uint32_t odd = u.rest_next_odd;
    // A second half sees the parity its first half saw flipped; the next
    // first half sees the second's.
    auto step = [&] {
        if (second) {
            counter_second_half(u, odd);
        } else {
            counter_first_half(u, odd);
            odd ^= 1;
        }
        second = !second;
        --n;
    };
    // Up to the point after an even cycle's second half: from there, four
    // halves add two to the high and low words taken as one 64-bit count,
    // and leave the incrementer as that second half sets it from the new
    // low word. The last four to seven halves are taken one by one, so that
    // the latched carry, the odd cycle's increment and the port's addresses
    // are theirs.
    do
        step();
    while (n && (second || odd));
    if (n >= 8) {
        const uint64_t rounds = (n - 4) / 4;
        const uint64_t c = (uint64_t{u.cycle_count_msw} << 32 | u.cycle_count_lsw) + 2 * rounds;
        u.cycle_count_lsw = static_cast<uint32_t>(c);
        u.cycle_count_msw = static_cast<uint32_t>(c >> 32);
        counter_second_half(u, 0);
        n -= 4 * rounds;
    }
    while (n)
        step();
    u.rest_next_second = second;
    u.rest_next_odd = odd;
}

void fbi_hook_rest_word(Fbi_unit& u, State& s)
{
    u.rest_hook.sync = [](void* owner, const State*, int access) {
        Fbi_unit& v = *static_cast<Fbi_unit*>(owner);
        fbi_bring_rest_in(v);
        if (access == State_hook::BOUND)
            v.rest_bound = v.rest_eager = true;
    };
    u.rest_hook.owner = &u;
    // The push and pull addresses, which the port's address follows, are
    // hooked so that the words are brought in before either changes.
    const uint32_t* const words[] = {&u.cycle_count_lsw,
                                     &u.cycle_count_msw,
                                     &u.latched_carry_out,
                                     &u.cycle_count_incr_result,
                                     &u.cycle_count_carry_out,
                                     &u.scratch_addr,
                                     &u.next_scratch_addr,
                                     &u.push_addr,
                                     &u.pull_addr};
    for (const uint32_t* w : words)
        if (s.word_ptr() == w && !s.hook())
            s.set_hook(&u.rest_hook);
}

namespace {

// The ZE Rav side's receive-control word (42 bits), as the full cycle reads it.
inline uint64_t pinside_word(const Fbi_unit& u)
{
    return u.fbus_pinside_rec_ctl ? data_quad(*u.fbus_pinside_rec_ctl) & 0x3FFFFFFFFFFull : 0;
}

// What the one R-FIFO read port gives past the R-FIFO.
const uint32_t past_rfifo[2] = {0xBADDBADDu, 0xBADDBADDu};

// The quadword the one R-FIFO read port gives at an address (the ZE Rav
// side and test data write the R-FIFO while the unit idles, so the words
// are read where they stand).
inline const uint32_t* rfifo_at(const Fbi_unit& u, uint32_t a)
{
    return a >= 160 ? past_rfifo : u.rfifo->word_ptr(static_cast<int>(a));
}

// The SDRAM's read (even cycles) gives the quadword latched for it, so
// the latch keeps its value.
inline bool rfifo_reads_latched(const Fbi_unit& u, const uint32_t* w)
{
    return w[0] == u.sdram_outgoing_data_lsw && w[1] == u.sdram_outgoing_data_msw;
}

// The last full cycle left the unit at its idle fixpoint and nothing that
// it reads has changed since: a cycle would change only the counters and
// the values that alternate between even and odd cycles, which the idle
// step keeps up.
inline bool still_settled(const Fbi_unit& u)
{
    // The SDRAM controller's end-of-transfer line is a plain word, not a
    // line (a rest needs it so): read it. The ZE Rav side's words move only
    // in the steps it counts.
    return u.settled && u.settled_writes == state_write_generation &&
           u.wires.core_lines->wake_count() == u.settled_wakes && !(*u.sdram_xferdone.word() & 1) &&
           u.fbus.fbi_view == u.settled_fbus_view && rfifo_reads_latched(u, u.rest_rfifo_even);
}

// The same in the second half of a cycle whose first half was settled: of
// what still_settled reads, only the lines and the SDRAM controller's word
// move between the halves (the unit's own words, the writes from outside,
// the ZE Rav side's steps and the R-FIFO's writers all come between
// cycles). After a full first half the second is a full one too (only the
// SDRAM controller's word can have moved back in between, seldom), so
// that the settled halves' steps of the counter always begin with a first
// half. A full second half after a settled first one takes the counter as
// that first half left it.
inline bool still_settled_second_half(Fbi_unit& u)
{
    if (!u.settled_first_half)
        return false;
    u.settled_first_half = false;
    if (u.wires.core_lines->wake_count() == u.settled_wakes && !(*u.sdram_xferdone.word() & 1))
        return true;
    fbi_bring_rest_in(u);
    return false;
}

// What a full cycle drives into the ZE Rav side at the fixpoint.
void fbus_drives(const Fbi_unit& u, uint32_t* out)
{
    uint32_t v = u.xmit_valid_bits;
    if (u.art.release_version != 1 && field(u.xmit_ready_control, 11, 11))
        v &= u.sdram_xmit_valid_bits;
    out[0] = u.fbus_csr_write;
    out[1] = (v >> (u.fbus_xmit_valid_outptr.value() & 15)) & 1;
    out[2] = u.rec_ctl->entry_valid(3) || u.rec_ctl->entry_valid(2) ? 1 : 0;
    out[3] = u.new_rec_req_valid;
    out[4] = u.getq_ready;
}

inline bool quiet_or_absent(const Delay* d)
{
    return !d || d->quiet();
}

// Every line the unit reads sits quiet at its default.
bool inputs_quiet(const Fbi_unit& u)
{
    for (const Delay* d : u.fbox_cmd_req)
        if (!quiet_or_absent(d))
            return false;
    const Fbi_wires& l = u.wires;
    for (const Delay* d : {u.sram_accept,
                           u.sdram_accept,
                           u.accept_new_refs.get(),
                           u.cmd_type_valid.get(),
                           u.cmd_drive_enable.get(),
                           u.art.arbitor_grant_type.get(),
                           l.atu_cbus_to_fbi,
                           l.sbus_pull_data,
                           l.sdram_push_id,
                           l.sdram_push_addr,
                           l.sdram_push_data,
                           l.sdram_pull_addr,
                           u.fboxclk_clear_tfifo_valid.get(),
                           u.fboxclk_update_xmit_outptr.get(),
                           u.fboxclk_clear_rec_req_valid.get(),
                           u.fboxclk_rec_ctl_we.get(),
                           u.fboxclk_csr_write_done.get(),
                           u.fboxclk_rx_rdy_avail.get(),
                           u.fboxclk_tx_rdy_avail.get(),
                           u.fboxclk_inc_collection_count.get(),
                           u.fboxclk_sample_collection_count.get(),
                           u.fboxclk_inc_rx_ready_count.get(),
                           u.fboxclk_valid_rdybits.get(),
                           u.fboxclk_flowctl_mask_valid.get(),
                           u.fboxclk_mode_master.get(),
                           u.fboxclk_cint.get(),
                           u.fboxclk_sendq_full.get(),
                           u.fboxclk_getq_valid.get(),
                           u.fboxclk_getq_popped.get(),
                           u.fboxclk_push_getq.get(),
                           u.fboxclk_fast_rdy_bits.get()})
        if (!quiet_or_absent(d))
            return false;
    if (u.sdram_xferdone.value() & 1)
        return false;
    return *u.wires.pci_enable || quiet_or_absent(u.fbi_reset.get());
}

// Whether the words of the tables' idle column all hold their idle value
// (in the tables' order, stopping at the first that does not: a busy unit
// asks every cycle).
#define FBI_IDLE_HOLDS(n, k, w, ...) __VA_OPT__(&&r.n == static_cast<uint32_t>(__VA_ARGS__))
#define FBI_IDLE_NONE(...)
inline bool words_idle(const Fbi_unit& r)
{
    return true FBI_WORDS(FBI_IDLE_HOLDS, FBI_IDLE_NONE);
}
inline bool hash_idle(const Fbi_hash& r)
{
    return true FBI_HASH_STATES(FBI_IDLE_NONE, FBI_IDLE_HOLDS);
}
#undef FBI_IDLE_HOLDS
#undef FBI_IDLE_NONE

// No request, grant, command, machine step, hash, transfer or receive work:
// the words of the idle column at their idle values, no command on the
// bus, and what is no single word's value below.
bool nothing_moves(const Fbi_unit& u)
{
    if (!words_idle(u) || !hash_idle(u.hash) || *u.wires.cmd_type)
        return false;
    uint32_t any = 0;
    for (int i = 0; i < FBI_FBOXES; ++i)
        any |= u.fbox_req_ping_valid[i] | u.fbox_req_pong_valid[i] | u.clr_ping_vb[i] | u.clr_pong_vb[i];
    // The pulled word's way in has emptied.
    any |= (u.sbus_pull_data_p1 ^ u.wires.sbus_pull_data->default_value()) |
           (u.sbus_pull_data_p2 ^ u.sbus_pull_data_p1) | (u.xfer_reg_pull_data ^ u.sbus_pull_data_p2);
    // An interrupt routed to the core is driven every cycle.
    any |= ((u.ireg & 0x07FFFFFFu) && (u.ireg >> 30)) | (((u.ireg >> 27) & 1) && ((u.ireg >> 28) & 3));
    for (int i = 0; i < 4 && !any; ++i)
        any |= u.rec_ctl->entry_valid(i);
    for (int i = 0; i < 2 && !any; ++i)
        any |= u.rec_req->entry_valid(i);
    if (any || !u.push_fifo->empty() || !u.pull_fifo->empty() || !u.hash_fifo->empty() || !u.getq->empty())
        return false;
    // An even cycle's read (the SDRAM's) is latched at the next clock edge,
    // which the idle step leaves out: it must be the latched quadword. The
    // odd read (the push machine's) is taken again in each idle odd cycle.
    const uint32_t* w = u.rfifo_read_data.raw_words();
    return u.odd_cycle || (w[0] == u.sdram_outgoing_data_lsw && w[1] == u.sdram_outgoing_data_msw);
}

// After a full cycle: two idle cycles in a row (one of each kind) reach
// the fixpoint.
void settle(Fbi_unit& u)
{
    if (fbi_idle_skip && nothing_moves(u) && inputs_quiet(u)) {
        if (++u.idle_cycles_in_a_row >= 2) {
            u.rest_rfifo_even = rfifo_at(u, u.sdram_to_rfifo_addr);
            u.rest_rfifo_odd = rfifo_at(u, u.push_addr);
            u.rest_scratch = u.scratch_pad->word_ptr(0);
            if (u.rest_scratch) {
                u.rest_scratch_at[0] = u.rest_scratch + (u.push_addr & 0x3FF);
                u.rest_scratch_at[1] = u.rest_scratch + (u.pull_addr & 0x3FF);
            }
            u.rest_scratch_checked = u.latch_scratch_read_data || u.latch_scratch_modify_data;
            // The ZE Rav side's words as this cycle read them.
            u.settled = u.rest_rfifo_even && u.rest_rfifo_odd && u.rest_scratch && !u.sdram_xferdone.line() &&
                        rfifo_reads_latched(u, u.rest_rfifo_even) &&
                        u.fbus_xmit_valid_outptr.value() == u.fbus.xmit_valid_outptr &&
                        pinside_word(u) == (data_quad(u.fbus.pinside_rec_ctl) & 0x3FFFFFFFFFFull);
            u.settled_writes = state_write_generation;
            u.settled_wakes = u.wires.core_lines->wake_count();
            u.settled_fbus_view = u.fbus.fbi_view;
            fbus_drives(u, u.settled_fbus_drives);
            // The next half is a first one, and sees this one's parity.
            start_rest_steps(u, false, u.odd_cycle);
        }
    } else {
        u.idle_cycles_in_a_row = 0;
        u.settled = false;
    }
}

// Apart, as the second half's drives are (drive_settled_fbus_lines).
[[gnu::noinline]] void drive_settled_getq(Fbi_unit& u)
{
    u.fbus_getq_ready.drive(u.settled_fbus_drives[4]);
}

// What still changes while the unit is idle: the cycle counter, the
// scratchpad port's address (push side on odd cycles, pull side on even
// ones); the get queue's room goes to the ZE Rav side at the clock edge.
void idle_state_update(Fbi_unit& u)
{
    // Its lines are unchecked: a second drive of the value in one of
    // their steps changes nothing. A rest starts after full cycles that
    // drove the settled values, so a step begun before it holds them too.
    const uint64_t step = u.wires.fbus_lines->steps();
    if (u.getq_drive_step != step) {
        u.getq_drive_step = step;
        if (!u.fbus_lines_held)
            drive_settled_getq(u);
    }
    note_counter_half(u);
}

// A latched read or modify at rest: the checked read, apart.
[[gnu::noinline]] void checked_scratch_read(Fbi_unit& u)
{
    int status = 0;
    const uint32_t a = (u.odd_cycle ? u.pull_addr : u.push_addr) & 0x3FF;
    u.scratch_read_data = u.scratch_pad->read_lw(static_cast<int>(a), &status);
}

// The scratchpad port at the fixpoint: no write is latched, the address
// alternates and the word read follows it (this cycle's first half took
// the address the last second half, of the other parity, set); the write
// data and the incremented word come from registers that stand, so they
// already hold what the full step would compute.
inline void idle_scratch_access(Fbi_unit& u)
{
    if (u.rest_scratch_checked) [[unlikely]]
        checked_scratch_read(u);
    else
        u.scratch_read_data = *u.rest_scratch_at[u.odd_cycle & 1];
}

// A settled step's drives of the lines into the ZE Rav side, where they
// are not held: apart, so that the settled half keeps no registers for
// the drives.
[[gnu::noinline]] void drive_settled_fbus_lines(Fbi_unit& u, uint64_t step)
{
    u.fbus_sync_csr_write.drive(u.settled_fbus_drives[0]);
    u.fbus_sync_xmit_valid.drive(u.settled_fbus_drives[1]);
    u.fbus_rec_ctl_valid.drive(u.settled_fbus_drives[2]);
    u.fbus_rec_req_valid.drive(u.settled_fbus_drives[3]);
    if (fbi_rest_line_defaults && u.getq_drive_step == step)
        hold_fbus_lines(u);
}

[[gnu::noinline]] void drive_pull_data(Delay& d, uint32_t value)
{
    d.drive(value);
}

// The pull data the SDRAM side reads, unless the line's default has it.
inline void offer_pull_data(Delay& d, uint32_t value)
{
    if (value != d.default_value())
        drive_pull_data(d, value);
}

void idle_cycle(Fbi_unit& u)
{
    // The read port: the push machine's address on odd cycles (after a
    // scratchpad read it need not hold what the SDRAM side reads), the
    // latched quadword on even ones.
    uint32_t* w = u.rfifo_read_data.raw_words();
    if (u.odd_cycle) {
        w[0] = u.rest_rfifo_odd[0];
        w[1] = u.rest_rfifo_odd[1];
        offer_pull_data(*u.wires.fbi_sdram_pull_data, u.sdram_outgoing_data_msw);
    } else {
        w[0] = u.sdram_outgoing_data_lsw;
        w[1] = u.sdram_outgoing_data_msw;
        offer_pull_data(*u.wires.fbi_sdram_pull_data, u.sdram_outgoing_data_lsw);
    }
    idle_scratch_access(u);
    // The read value moves only with the cycle count (no read is latched
    // at rest).
    if (u.push_addr == 4) {
        fbi_bring_rest_in(u);
        fbi_csr_read_value(u);
    }
    // The ZE Rav side reads these every cycle of its own; its lines are
    // unchecked, so a second drive of a value in one of their steps
    // changes nothing.
    const uint64_t step = u.wires.fbus_lines->steps();
    if (u.fbus_drive_step != step) {
        u.fbus_drive_step = step;
        if (!u.fbus_lines_held)
            drive_settled_fbus_lines(u, step);
    }
    note_counter_half(u);
}

void print_fbi_debug(Fbi_unit& u)
{
    if (!(u.art.debug & 5) || sched->silent)
        return;
    fbi_bring_rest_in(u);
    if (u.art.debug & 1)
        fbi_debug_dump(u);
    if (u.art.debug & 4)
        print_fbi_ready_bit_writes(u);
}

}  // namespace

namespace {

void full_state_update(Fbi_unit& u);
void full_cycle(Fbi_unit& u);

}  // namespace

// The settled halves are a few loads and stores: the full halves are calls
// of their own, so that a settled one saves and restores no registers for
// them.
void fbi_state_update(Fbi_unit& u)
{
    if (still_settled(u)) {
        u.settled_first_half = true;
        idle_state_update(u);
        return;
    }
    u.settled_first_half = false;
    full_state_update(u);
}

void fbi_cycle(Fbi_unit& u)
{
    if (!u.art.enable)
        return;
    if (still_settled_second_half(u)) {
        idle_cycle(u);
        count_settled_queue_sample(u);
        // A settled unit shows the same display as a full cycle would.
        if (u.art.debug & 5)
            print_fbi_debug(u);
        return;
    }
    full_cycle(u);
}

namespace {

[[gnu::noinline]] void full_state_update(Fbi_unit& u)
{
    // The counter as the settled halves left it.
    if (u.rest_halves) [[unlikely]]
        fbi_bring_rest_in(u);
    // 1. Without the PCI unit's model the reset comes from the reset wiring.
    if (!*u.wires.pci_enable)
        u.reset = u.fbi_reset->output();
    // 2. The arbiter's registers and the request latches.
    fbi_latch_protocol_update(u);
    // 3., 4. The queue loads and the command on the bus.
    fbi_queue_loads(u);
    // 5. The queue pops.
    fbi_queue_pops(u);
    // 6. CSR registers, receive requests and receive-control words.
    fbi_csr_updates(u);
    fbi_receive_request_updates(u);
    fbi_receive_control_updates(u);
    // 7. Multipliers, inter-thread signal, ZE Rav CSRs, the crossing, the
    //    ready bits and the get queue.
    fbi_csr_late_updates(u);
    fbi_sync_updates(u);
    fbi_getq_updates(u);
    // 8. The core's command.
    if (u.load_amba_command) {
        if (u.amba_command_valid)
            sim_error("Overloading a valid AMBA command in FBI.\n");
        u.amba_command = u.translated_atu_command;
        u.amba_pull_command = u.incoming_amba_pull_command;
        u.amba_command_valid = 1;
    }
    // 9.-11. The push machine, its data and the scratchpad.
    fbi_push_updates(u);
    // 12., 13. The SDRAM's side of the FIFOs.
    fbi_sdram_fifo_updates(u);
    // 14., 15. The microengine's T-FIFO writes and the pull machine.
    fbi_pull_updates(u);
    // 16.
    if (u.art.fake_hash)
        fbi_fake_hash_update(u);
    else
        fbi_hash_update(u);
    // 17. The microengines answer a pull two cycles sooner than the pull
    //     machine's states count on: the word waits two cycles on its way.
    //     The core's word of an ATU write is on its line in the odd cycle
    //     only; it is held here as a pulled word is, for the even cycle that
    //     takes it into the scratchpad or a CSR.
    if (u.odd_cycle)
        u.xfer_reg_pull_data = u.atu_write ? u.atu_command : u.sbus_pull_data_p2;
    u.sbus_pull_data_p2 = u.sbus_pull_data_p1;
    u.sbus_pull_data_p1 = line_out(*u.wires.sbus_pull_data);
    // 18.
    if (u.set_getq_gap_ff && !u.push_starting_rfifo_csr)
        u.getq_gap_ff = 1;
    if (u.push_starting_rfifo_csr)
        u.getq_gap_ff = 0;
    u.getq_data = u.getq_valid ? u.getq_output.raw_words()[0] : 0;
}

[[gnu::noinline]] void full_cycle(Fbi_unit& u)
{
    // A full cycle drives the lines itself (a full first half's drive
    // stands: the hand-back leaves a line driven in the step alone).
    fbi_hand_back_fbus_lines(u);
    // 1.
    fbi_cmd_bus_arbiter(u);
    fbi_cmd_intake(u);
    // 2.
    fbi_sdram_fifo_ports(u);
    // 3.
    fbi_csr_fast_write(u);
    // 4., 5. The pull machine composes both machines' completion signals.
    fbi_push_machine(u);
    fbi_pull_machine(u);
    // 6.
    if (u.art.fake_hash)
        fbi_fake_hash_cycle(u);
    else
        fbi_hash_cycle(u);
    // 7.
    fbi_scratch_access(u);
    // 8.
    fbi_read_and_receive_logic(u);
    // 9.
    fbi_write_csr(u);
    // 10.
    fbi_sync_fbus_signals(u);
    // 11.
    check_fbi_cmd_type(u);
    // 12.
    sample_fbi_queue_statistics(u);
    // 13.
    print_fbi_debug(u);
    settle(u);
}

}  // namespace
