// The resting controller's round. At rest only the write data path, the
// ASB slave's clock-phase registers and the samples move, and they move
// alike every other cycle. A rested cycle is a function of the record as
// it starts (after the intake latch), the first half's inputs and the
// second half's; it reports nothing and drives nothing (the slave drives
// the core's bus and the ATU line only while it is busy, which ends the
// rest). So the record is imaged before, between and after the halves of
// a rested cycle, one image set per kind of cycle (even, odd), from the
// start of the rest on. A cycle that starts from the record the cycle two
// before started from (the rest is a round of two) begins the replay;
// each replayed half, its inputs as imaged, writes the words its imaged
// half changed, and the second half takes the samples the rest path
// takes, so every word reads as the full evaluation leaves it. A rest
// that is no round of two (a count running down) is looked at again a
// while later.
//
// Between rested cycles only the cycle driver writes into the record (it
// flips the phase): the pin checkers write the data bus only for a read
// on the pins and the ready pin only while it is in use, neither at rest.
// A state written, a queue entry (either ends the rest) or an input that
// differs stops the replay, and the images are taken afresh.
//
// Most replayed halves take the short path of sram_rest.h: the inputs that
// are lines are not read while they stay quiet at the imaged values, which
// their list's wake count tells at once.
#include <cstring>
#include <utility>

#include "chip/sram/sram_ctl.h"
#include "chip/sram/sram_rest.h"
#include "kernel/sim/schedule.h"

namespace {

using Rest = Sram_ctl::Rest;

// Rested cycles left unimaged after a round that did not repeat.
constexpr int BACKOFF = 64;

// The record's three stretches of words: the unit's words and named data
// (inline), the ASB side, the model variables.
Rest_record record(Sram_ctl& u)
{
    Rest_record r;
    r.add(&u.reset, &u.lines);
    r.add(&u.amba, &u.amba + 1);
    r.add(&u.art, &u.art.prefix);
    return r;
}

void take_image(Sram_ctl& u, std::vector<uint32_t>& img)
{
    record(u).image(img);
}

// What the rest path's first half reads from outside the record.
void read_first(const Sram_ctl& u, uint32_t* in)
{
    const Sram_wires& l = u.wires;
    const Core_signals& core = *l.core_bus;
    in[0] = line_output(l.sbus_pull_data);
    in[1] = core.D_SEL;
    in[2] = core.B_A;
    in[3] = core.B_WRITE;
    in[4] = core.B_BS;
    in[5] = core.B_SIZE;
    in[6] = *l.b_d;
    in[7] = line_output(l.atu_send_cbus_data);
    in[8] = line_output(l.atu_send_sbus_push_data);
    in[9] = line_next(l.atu_send_sbus_push_data);
}
static_assert(Rest::IN_FIRST == 10, "one word per input read");

// And the second half's.
void read_second(const Sram_ctl& u, uint32_t* in)
{
    const Sram_wires& l = u.wires;
    in[0] = line_output(l.atu_latch_sbus_pull_data);
    in[1] = line_output(l.atu_latch_sbus_push_data);
    in[2] = line_output(l.sbus_push_data);
}
static_assert(Rest::IN_SECOND == 3, "one word per input read");

// The words that differ between two images, as writes; false when they
// are more than a replayed half writes.
bool list_changes(Sram_ctl& u, const std::vector<uint32_t>& from, const std::vector<uint32_t>& to,
                  Rest::Write* writes, int& count)
{
    const Rest_record r = record(u);
    return from.size() == r.words() && to.size() == r.words() &&
           r.changes(from.data(), to.data(), writes, Rest::MAX_WRITES, count);
}

// A line input stands still: absent (read as 0), or quiet on the list at
// the value both kinds of cycle imaged.
bool line_settled(const Delay* d, const Delay_list* list, uint32_t even, uint32_t odd)
{
    if (!d)
        return even == 0 && odd == 0;
    return d->quiet() && d->list() == list && d->default_value() == even && even == odd;
}

// A word of the slave that nothing outside the controller's cycle reads
// every cycle (the bus master and the clock read its wait).
bool lazy_word(const Sram_ctl& u, const uint32_t* at)
{
    const auto* lo = reinterpret_cast<const unsigned char*>(&u.amba);
    const auto* w = reinterpret_cast<const unsigned char*>(at);
    return w >= lo && w < lo + sizeof u.amba && at != &u.amba.B_WAIT;
}

// Moves a half's lazy words to lazy (none while they are all written at once).
void split_lazy(const Sram_ctl& u, Rest::Write* writes, int& count, Rest::Write* lazy, int& lazy_count)
{
    lazy_count = 0;
    if (!sram_lazy_rest || u.rest.no_lazy)
        return;
    int kept = 0;
    for (int i = 0; i < count; ++i)
        (lazy_word(u, writes[i].at) ? lazy[lazy_count++] : writes[kept++]) = writes[i];
    count = kept;
}

bool start_replay(Sram_ctl& u)
{
    Rest& r = u.rest;
    for (int p = 0; p < 2; ++p)
        if (!list_changes(u, r.pre[p], r.mid[p], r.first[p], r.first_count[p]) ||
            !list_changes(u, r.mid[p], r.end[p], r.second[p], r.second_count[p]))
            return false;
    for (int p = 0; p < 2; ++p) {
        split_lazy(u, r.first[p], r.first_count[p], r.lazy[2 * p], r.lazy_count[2 * p]);
        split_lazy(u, r.second[p], r.second_count[p], r.lazy[2 * p + 1], r.lazy_count[2 * p + 1]);
    }
    // The list the line inputs live on (a line elsewhere never counts as
    // settled).
    r.line_list = u.wires.core_lines;
    r.line_wakes = r.unsettled_wakes = ~uint64_t{0};
    r.writes_nothing = true;
    for (int p = 0; p < 2; ++p)
        r.writes_nothing &= r.first_count[p] == 0 && r.second_count[p] == 0;
    r.on = true;
    return true;
}

}  // namespace

bool sram_rest_first_half(Sram_ctl& u)
{
    Rest& r = u.rest;
    r.imaging = r.second_due = false;
    if (!sram_rest_round) {
        sram_rest_leave(u);
        return false;
    }
    const int p = u.odd_cycle & 1;
    if (!r.on) {
        if (r.backoff > 0) {
            --r.backoff;
            return false;
        }
        take_image(u, r.scratch);
        if (r.scratch != r.pre[p]) {
            if (!r.pre[p].empty()) {
                // Imaged two cycles ago, and the rest is no round of two (a
                // count runs down): look again a while later.
                sram_rest_leave(u);
                r.backoff = BACKOFF;
                return false;
            }
            std::swap(r.pre[p], r.scratch);
            read_first(u, r.in_first[p]);
            r.bus_seen[p] = 0;
            r.imaging = true;
            return false;
        }
        // This cycle starts where the one two before started.
        if (!start_replay(u)) {
            sram_rest_leave(u);
            r.backoff = BACKOFF;
            return false;
        }
    }
    uint32_t in[Rest::IN_FIRST];
    read_first(u, in);
    if (std::memcmp(in, r.in_first[p], sizeof in) != 0) {
        sram_rest_leave(u);
        return false;
    }
    sram_rest_detail::write(r.first[p], r.first_count[p]);
    sram_rest_detail::note_lazy(r, 2 * p);
    r.second_due = true;
    return true;
}

bool sram_rest_lines_settle(Sram_ctl& u)
{
    Rest& r = u.rest;
    const Sram_wires& l = u.wires;
    const Delay_list* list = r.line_list;
    auto first = [&](const Delay* d, int i) {
        return line_settled(d, list, r.in_first[0][i], r.in_first[1][i]);
    };
    auto second = [&](const Delay* d, int i) {
        return line_settled(d, list, r.in_second[0][i], r.in_second[1][i]);
    };
    // One entry per line slot of read_first and read_second.
    const bool settled = first(l.sbus_pull_data, 0) && first(l.atu_send_cbus_data, 7) &&
                         first(l.atu_send_sbus_push_data, 8) && first(l.atu_send_sbus_push_data, 9) &&
                         second(l.atu_latch_sbus_pull_data, 0) && second(l.atu_latch_sbus_push_data, 1) &&
                         second(l.sbus_push_data, 2);
    (settled ? r.line_wakes : r.unsettled_wakes) = list->wake_count();
    return settled;
}

bool sram_replay_first_half_woken(Sram_ctl& u)
{
    if (!sram_rest_detail::lines_settled(u))
        return false;
    sram_replay_first_writes(u, u.odd_cycle & 1);
    return true;
}

void sram_rest_first_end(Sram_ctl& u)
{
    if (u.rest.imaging)
        take_image(u, u.rest.mid[u.odd_cycle & 1]);
}

bool sram_rest_second_half(Sram_ctl& u)
{
    Rest& r = u.rest;
    if (!r.second_due)
        return false;
    r.second_due = false;
    const int p = u.odd_cycle & 1;
    uint32_t in[Rest::IN_SECOND];
    read_second(u, in);
    if (std::memcmp(in, r.in_second[p], sizeof in) != 0) {
        sram_rest_leave(u);
        return false;
    }
    sram_rest_detail::write(r.second[p], r.second_count[p]);
    sram_rest_detail::note_lazy(r, 2 * p + 1);
    sram_count_replayed_samples(u);
    return true;
}

void sram_flush_sample_runs(Sram_ctl& u)
{
    Rest& r = u.rest;
    const int32_t even = static_cast<int32_t>(r.even_runs), odd = static_cast<int32_t>(r.odd_runs);
    r.even_runs = r.odd_runs = 0;
    u.state_machine_dist->add_samples(0, even);
    if (r.run_bandwidth >= 0)
        u.bandwidth->add_samples(r.run_bandwidth, odd);
    for (Statistic* s : {u.read_queue_fullness.get(), u.order_queue_fullness.get(),
                         u.priority_queue_fullness.get(), u.rd_lk_queue_fullness.get()})
        s->add_samples(0, odd);
}

void sram_rest_count_skips_work(Sram_ctl& u)
{
    Rest& r = u.rest;
    const uint64_t n = r.skip_halves;
    r.skip_halves = 0;
    // The halves passed by go round from a first half on (half k of a
    // cycle of kind p is 2 * p + k); the latest is of kind skip_kind.
    const int last = 2 * r.skip_kind + ((n & 1) ? 0 : 1);
    const int from = static_cast<int>((static_cast<uint64_t>(last) - (n - 1)) & 3);
    const uint64_t seconds = n / 2;
    r.lazy_halves += n;
    r.lazy_last = last;
    r.short_replays += n - seconds;
    r.replays += seconds;
    r.imaging = false;
    r.second_due = (n & 1) != 0;
    // The second halves alternate between the kinds, the first of them of
    // the kind of the first half passed by.
    const uint64_t odd = from ? (seconds + 1) / 2 : seconds / 2;
    if (r.odd_runs + odd < (1u << 30)) {
        r.even_runs += static_cast<uint32_t>(seconds - odd);
        r.odd_runs += static_cast<uint32_t>(odd);
        return;
    }
    // A run that reaches the bound of its count is handed over where the
    // replayed halves would have handed it over. The bandwidth value
    // stands: the skipped cycles wrote nothing it reads.
    for (uint64_t i = 0; i < seconds; ++i) {
        if (((from >> 1) ^ i) & 1) {
            if (++r.odd_runs >= (1u << 30))
                sram_flush_sample_runs(u);
        } else {
            ++r.even_runs;
        }
    }
}

void sram_fold_rest_work(Sram_ctl& u)
{
    sram_rest_count_skips(u);
    Rest& r = u.rest;
    // The halves come in the order of their numbers, round and round: the
    // last four hold the latest write of every lazy word.
    const int n = r.lazy_halves < 4 ? static_cast<int>(r.lazy_halves) : 4;
    r.lazy_halves = 0;
    for (int i = n - 1; i >= 0; --i) {
        const int k = (r.lazy_last - i) & 3;
        sram_rest_detail::write(r.lazy[k], r.lazy_count[k]);
    }
}

namespace {

void sram_state_sync(void* owner, const State*, int access)
{
    Sram_ctl& u = *static_cast<Sram_ctl*>(owner);
    sram_fold_rest(u);
    // Read by pointer every cycle from now on: the next round learnt writes
    // every word at once.
    if (access == State_hook::BOUND && !u.rest.no_lazy) {
        u.rest.no_lazy = true;
        sram_rest_leave(u);
    }
}

}  // namespace

void sram_keep_lazily(Sram_ctl& u)
{
    Rest& r = u.rest;
    r.hook.sync = sram_state_sync;
    r.hook.owner = &u;
    const auto* lo = reinterpret_cast<const unsigned char*>(&u.amba);
    for (const auto& s : u.states) {
        const auto* at = static_cast<const unsigned char*>(s->object_ptr());
        if (at >= lo && at < lo + sizeof u.amba)
            s->set_hook(&r.hook);
    }
}

void sram_flush_runs_hook(void* unit)
{
    Sram_ctl& u = *static_cast<Sram_ctl*>(unit);
    sram_rest_count_skips(u);
    if (u.rest.even_runs | u.rest.odd_runs)
        sram_flush_sample_runs(u);
}

void sram_rest_second_begin(Sram_ctl& u)
{
    if (u.rest.imaging)
        read_second(u, u.rest.in_second[u.odd_cycle & 1]);
}

void sram_rest_second_end(Sram_ctl& u)
{
    Rest& r = u.rest;
    if (!r.imaging)
        return;
    r.imaging = false;
    take_image(u, r.end[u.odd_cycle & 1]);
}
