// The resting controller's replayed halves on their short path: taken at
// the top of each half while the round repeats, the line inputs settled
// (see Sram_ctl::Rest) and nothing written from outside. Each returns
// false, having changed nothing, when the half must go the long way
// (sram_rest.cpp then compares the inputs one by one).
#pragma once

#include "chip/base/core_bus_watch.h"
#include "chip/refs/ref_packet.h"
#include "chip/sram/sram_ctl.h"
#include "core/core_signals.h"
#include "kernel/log_file.h"

// The rest's line inputs, looked at again after their list woke a line:
// true when they are still settled (sram_rest.cpp).
bool sram_rest_lines_settle(Sram_ctl& unit);

namespace sram_rest_detail {

inline bool lines_settled(Sram_ctl& u)
{
    const Sram_ctl::Rest& r = u.rest;
    const uint64_t wakes = r.line_list->wake_count();
    return wakes == r.line_wakes || (wakes != r.unsettled_wakes && sram_rest_lines_settle(u));
}

inline void write(const Sram_ctl::Rest::Write* w, int n)
{
    rest_replay(w, static_cast<std::size_t>(n));
}

// A replayed half k leaves its lazy words to sram_fold_rest.
inline void note_lazy(Sram_ctl::Rest& r, int k)
{
    ++r.lazy_halves;
    r.lazy_last = k;
}

}  // namespace sram_rest_detail

// The samples of a replayed cycle: counted, taken when read or left.
inline void sram_count_replayed_samples(Sram_ctl& u)
{
    Sram_ctl::Rest& r = u.rest;
    if (!sram_sample_runs) {
        if (!u.odd_cycle)
            u.state_machine_dist->add_sample(0);
        sram_sample_statistics(u);
    } else if (!u.odd_cycle) {
        ++r.even_runs;
    } else if (r.odd_runs++ == 0) {
        r.run_bandwidth = sram_bandwidth_sample(u);
    } else if (r.odd_runs >= (1u << 30)) {
        sram_flush_sample_runs(u);  // the counts stay within a sample count
    }
    ++r.replays;
    // The cycles that follow may go uncalled; the bandwidth value their
    // odd cycles' run takes is this cycle's (nothing moves it while armed).
    if (!r.writes_nothing) {
        r.armed = Sram_ctl::Rest::NOT_ARMED;
        return;
    }
    if (!r.odd_runs)
        r.run_bandwidth = sram_bandwidth_sample(u);
    r.armed = u.idle_writes;
}

// The writes of a replayed first half of kind p, its bookkeeping first
// (the rest's own words, which no replayed write touches): nothing is
// read after the writes.
inline void sram_replay_first_writes(Sram_ctl& u, int p)
{
    Sram_ctl::Rest& r = u.rest;
    sram_rest_detail::note_lazy(r, 2 * p);
    r.imaging = false;
    r.second_due = true;
    ++r.short_replays;
    sram_rest_detail::write(r.first[p], r.first_count[p]);
}

// The short first half once the lines' list woke a line (sram_rest.cpp).
bool sram_replay_first_half_woken(Sram_ctl& unit);

// The controller is held in reset, or a reference for it is on the
// command bus: a rest's first half, called or not, cannot stand.
inline bool sram_held_or_addressed(const Sram_ctl& u)
{
    if (u.reset && line_output(u.reset))
        return true;
    const Sram_wires& w = u.wires;
    return ref_type_for_sram(*w.cmd_type) && line_output(w.cmd_type_valid);
}

// The first half of a replayed cycle: no reset, no reference arriving, the
// core's bus as imaged.
inline bool sram_replay_first_half(Sram_ctl& u)
{
    Sram_ctl::Rest& r = u.rest;
    if (!r.on || u.idle_writes != state_write_generation || u.idle_halves < Sram_ctl::REST_HALVES ||
        !sram_idle_skip || !sram_rest_round)
        return false;
    if (sram_held_or_addressed(u))
        return false;
    const Sram_wires& w = u.wires;
    const int p = u.odd_cycle & 1;
    const uint32_t* in = r.in_first[p];
    // The core's bus words, once found as imaged, stand while the chip's
    // count of their changes does.
    const uint64_t bus = w.bus_watch->changes;
    if (bus != r.bus_seen[p]) {
        const Core_signals& c = *w.core_bus;
        if ((c.D_SEL ^ in[1]) | (c.B_A ^ in[2]) | (c.B_WRITE ^ in[3]) | (c.B_BS ^ in[4]) |
            (c.B_SIZE ^ in[5]) | (*w.b_d ^ in[6]))
            return false;
        r.bus_seen[p] = bus;
    }
    // A list that woke a line since the lines were seen settled: they are
    // looked at again apart, so that the common path keeps nothing across
    // a call and saves fewer registers.
    if (r.line_list->wake_count() != r.line_wakes)
        return sram_replay_first_half_woken(u);
    sram_replay_first_writes(u, p);
    return true;
}

// The second half of a cycle whose first half was replayed on either path
// (second_due): what else ends a rest (a console command, a deposit, a
// switch) comes between cycles, so only the lines are looked at again.
inline bool sram_replay_second_half(Sram_ctl& u)
{
    Sram_ctl::Rest& r = u.rest;
    if (!r.second_due || !sram_rest_detail::lines_settled(u))
        return false;
    r.second_due = false;
    const int p = u.odd_cycle & 1;
    sram_rest_detail::write(r.second[p], r.second_count[p]);
    sram_rest_detail::note_lazy(r, 2 * p + 1);
    sram_count_replayed_samples(u);
    return true;
}

// The chip's cycle passes by a resting controller whose round writes
// nothing (Sram_ctl::Rest::armed): a first half goes uncalled on what the
// short first half above stands on (no state written, the rest not ended
// from the console, no reset, no reference arriving, the core's bus as
// seen, the lines' list quiet); true when it went uncalled.
inline bool sram_pass_first_half(Sram_ctl& u)
{
    Sram_ctl::Rest& r = u.rest;
    if (r.armed != state_write_generation || u.idle_halves < Sram_ctl::REST_HALVES || !sram_rest_uncalled ||
        !sram_idle_skip || !sram_rest_round || !sram_sample_runs)
        return false;
    if (sram_held_or_addressed(u))
        return false;
    const Sram_wires& w = u.wires;
    const int p = u.odd_cycle & 1;
    if (w.bus_watch->changes != r.bus_seen[p] || r.line_list->wake_count() != r.line_wakes)
        return false;
    r.skip_kind = p;
    ++r.skip_halves;
    return true;
}

// And the second half of a cycle whose first half went uncalled, while the
// lines' list stays quiet and nothing is to be shown of the cycle. Else
// the halves passed by are counted before the controller is called (an
// even count is none: a first half called made them up).
inline bool sram_pass_second_half(Sram_ctl& u)
{
    Sram_ctl::Rest& r = u.rest;
    if (!(r.skip_halves & 1))
        return false;
    if (r.line_list->wake_count() == r.line_wakes && !u.art.debug && !(log_mask() & LOG_SRAM_PINS)) {
        ++r.skip_halves;
        return true;
    }
    sram_rest_count_skips_work(u);
    return false;
}
