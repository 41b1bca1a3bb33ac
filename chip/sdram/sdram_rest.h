// The resting controller's short path, taken at the top of the first half
// while its round stands (see Sdram_ctl::Rest::short_ok); sdram_rest.cpp
// has the full look, the settling and what a skipped cycle does when the
// short path cannot vouch for it.
#pragma once

#include "chip/base/core_bus_watch.h"
#include "chip/base/sim_params.h"
#include "chip/refs/ref_packet.h"
#include "chip/sdram/sdram_ctl.h"
#include "core/core_signals.h"
#include "kernel/log_file.h"
#include "kernel/sim/schedule.h"
#include "kernel/state/memory.h"

// The full look at a settled rest and the skipped cycle's work: false when
// the cycle must run (sdram_rest.cpp).
bool sdram_skip_long(Sdram_ctl& unit, int phase);
// The uncalled rest ends: the uncalled cycles are taken up and the rest is
// armed again only after another round of the short path.
void sdram_end_uncalled(Sdram_ctl& unit);
// A skipped cycle of a phase whose full cycle resets the SDRAM pin checker
// resets it too, at the same step of the cycle.
void sdram_rest_reset_checker(Sdram_ctl& unit);
// The memory's bank masks are those the rest's segmenter took.
inline bool sdram_banks_agree(const Sdram_ctl& u)
{
    const Memory* m = u.wires.mem->get();
    return !m || (m->phys_bank_mask() == u.seg.bank_mask && m->virt_bank_mask() == u.seg.virt_bank_mask);
}
// The rest's memory bank masks and the pin log, which a console command
// may change. Looked at every cycle of a rest: inline.
inline bool sdram_rest_outside_stands(const Sdram_ctl& u)
{
    return !(open_log_count() > 0 && (log_mask() & LOG_SDRAM_PINS)) && sdram_banks_agree(u);
}

namespace sdram_rest_detail {

// What of the command bus a controller at rest depends on. Below the
// major stepping 5 the controller reads of it only whether an SDRAM
// reference is offered (its type and valid line); the packet's words are
// only copied into its two packet registers, which a skipped cycle copies
// too (sdram_rest_follow_bus). Otherwise the type, the valid line and the
// words themselves. The rest's inputs hold the view the rest settled on.
[[gnu::always_inline]] inline bool cmd_bus_offered_only()
{
    return sdram_rest_foreign_refs && sim_params.major_stepping < 5;
}
[[gnu::always_inline]] inline uint32_t cmd_valid_output(const Sdram_ctl& u)
{
    const Delay* d = u.wires.cmd_type_valid;
    if (!d)
        return 0;
    return d->quiet() ? d->default_value() : d->staged_output();
}
[[gnu::always_inline]] inline void read_cmd_view(const Sdram_ctl& u, uint32_t& type, uint32_t& valid,
                                                 uint32_t words[4])
{
    const Data& cmd = *u.wires.cmd_bus;
    if (cmd_bus_offered_only()) {
        type = *u.wires.cmd_type == REF_SDRAM && cmd_valid_output(u) == 1 ? 1 : 0;
        valid = 0;
        words[0] = words[1] = words[2] = words[3] = 0;
        return;
    }
    type = *u.wires.cmd_type;
    valid = cmd_valid_output(u);
    const int n = cmd.word_count() < 4 ? cmd.word_count() : 4;
    for (int i = 0; i < 4; ++i)
        words[i] = i < n ? cmd.raw_words()[i] : 0;
}
[[gnu::always_inline]] inline bool cmd_view_as(const Sdram_ctl& u, const Sdram_ctl::Rest::Inputs& in)
{
    uint32_t type, valid, words[4];
    read_cmd_view(u, type, valid, words);
    return ((type ^ in.cmd_type) | (valid ^ in.cmd_type_valid) | (words[0] ^ in.cmd_bus[0]) |
            (words[1] ^ in.cmd_bus[1]) | (words[2] ^ in.cmd_bus[2]) | (words[3] ^ in.cmd_bus[3])) == 0;
}

// The plain inputs compared at once, the marked lines by their list's wake
// count, the core's bus words by the chip's count of their changes once
// they were found as this phase read them. The chip version is a
// parameter state: a write of it moves the state write count. The command
// type counts only while its valid line, a marked line, reads 1.
[[gnu::always_inline]] inline bool short_stand(Sdram_ctl& u, int phase)
{
    Sdram_ctl::Rest& r = u.rest;
    const Sdram_ctl::Rest::Inputs& in = r.in[phase];
    if ((u.wires.fbi_sdram_pull_data->staged_output() ^ in.fbi_pull) || !cmd_view_as(u, in))
        return false;
    const uint64_t bus = u.wires.bus_watch->changes;
    if (bus != r.bus_seen[phase]) {
        const Core_signals& c = *u.wires.core_bus;
        if ((c.D_SEL ^ in.d_sel) | (c.B_A ^ in.b_a) | (c.B_WRITE ^ in.b_write) | (c.B_BS ^ in.b_bs) |
            (c.B_SIZE ^ in.b_size) | (*u.wires.b_d ^ in.b_d))
            return false;
        r.bus_seen[phase] = bus;
    }
    return r.line_wakes == u.wires.core_lines->wake_count() && sdram_rest_outside_stands(u);
}

// The sum of the counts the uncalled rest stands on (see Rest::arm_key):
// each only grows, so the sum stands only while every one does.
[[gnu::always_inline]] inline uint64_t rest_key(const Sdram_ctl& u)
{
    const Sdram_wires& w = u.wires;
    return w.bus_watch->changes + *w.cmd_bus_writes + w.core_lines->rest_wake_count();
}

// Arms the uncalled rest, or marks the settled rest as one that cannot go
// uncalled (sdram_rest.cpp).
void arm_uncalled(Sdram_ctl& u, int phase);

// After a skipped cycle on the short path: a round of them in a row with
// one key arms the uncalled rest.
[[gnu::always_inline]] inline void watch_key(Sdram_ctl& u, int phase)
{
    Sdram_ctl::Rest& r = u.rest;
    const uint64_t key = rest_key(u);
    if (key != r.arm_key) {
        r.arm_key = key;
        r.arm_run = 0;
    }
    if (++r.arm_run >= Sdram_ctl::Rest::PERIOD)
        arm_uncalled(u, phase);
}

}  // namespace sdram_rest_detail

// The chip's cycle, before the first half: whether the controller rests
// uncalled in this cycle (then counted), its key and the state write count
// as they were when it was armed and what a console command may change as
// the short path reads it. When it does not, the chip calls the first
// half, the uncalled cycles taken up.
[[gnu::always_inline]] inline bool sdram_rests_uncalled(Sdram_ctl& u)
{
    Sdram_ctl::Rest& r = u.rest;
    if (!r.uncalled_end)
        return false;
    if (r.lazy_cycles < r.uncalled_end && r.writes == state_write_generation &&
        sdram_rest_detail::rest_key(u) == r.arm_key && sdram_rest_outside_stands(u)) {
        ++r.lazy_cycles;
        return true;
    }
    sdram_end_uncalled(u);
    return false;
}

// A skipped cycle's copies of the command bus into the controller's two
// packet registers, as the first half makes them (no rest learns them:
// they move with every reference on the bus).
[[gnu::always_inline]] inline void sdram_rest_follow_bus(Sdram_ctl& u)
{
    *u.queue_packet = *u.cmd_bus;
    *u.cmd_bus = *u.wires.cmd_bus;
}

// At the start of the first half: whether this cycle is skipped (the
// counts are then brought forward).
[[gnu::always_inline]] inline bool sdram_skip_cycle(Sdram_ctl& u)
{
    Sdram_ctl::Rest& r = u.rest;
    r.skipping = false;
    const int phase = static_cast<int>(++r.tick % Sdram_ctl::Rest::PERIOD);
    if (!r.settled)
        return false;
    // The common rest: nothing read back on the PCI side's line, the
    // writes and counts left to be applied when read.
    if (!(r.short_ok && r.writes == state_write_generation && sdram_idle_skip && sdram_lazy_rest &&
          !u._W_sdram_rd_data_out_delay1 && sdram_rest_detail::short_stand(u, phase) &&
          !(r.counts_in[phase] && r.steps_left == 0)))
        return sdram_skip_long(u, phase);
    sdram_rest_follow_bus(u);
    rest_replay(r.writes_of[phase]);
    if (r.resets_checker[phase])
        sdram_rest_reset_checker(u);
    const uint32_t steps = r.counts_in[phase];
    r.steps_left -= steps;
    r.lazy_steps += steps;
    ++r.lazy_cycles;
    r.lazy_phase = phase;
    r.skipping = true;
    if (!r.arm_never)
        sdram_rest_detail::watch_key(u, phase);
    return true;
}

// The second half as the chip's cycle runs it: a skipped cycle costs it
// no call, the full half is a call of its own (sdram_cycle.cpp).
void sdram_cycle_full(Sdram_ctl& u);

inline void sdram_cycle_inline(Sdram_ctl& u)
{
    if (!u.rest.skipping) {
        sdram_cycle_full(u);
        return;
    }
    // Even cycles take no samples.
    if (u.odd_cycle && !sdram_count_rest_run(u))
        sdram_rest_statistics(u);
}
