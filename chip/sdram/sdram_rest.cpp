// The idle controller's skip. Idle, the controller still moves: its data
// packet keeps counting (address, T-FIFO address and transfer register on,
// burst count down), the pin and CAS-latency pipes carry copies of it, the
// timers of a bank left open count down, and the two bank machines take
// turns every other cycle. Nothing reads a packet's counts while it holds
// no valid data, nor a count far from the values compared (a burst count
// of 1, a timer at 0 or 1), so a settled controller replays its round of
// four cycles: each cycle writes the words that cycle of the round wrote,
// counts on where the round did, and samples the statistics.
//
// Settling compares: after each full cycle the record and its named data
// are imaged; four cycles in a row equal to the image four cycles before
// (the counts two steps on, every other word the same), with the same
// inputs and no error, make a round.
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <iterator>

#include "chip/base/sim_params.h"
#include "chip/sdram/sdram_ctl.h"
#include "chip/sdram/sdram_rest.h"
#include "kernel/log_file.h"
#include "kernel/sim/schedule.h"

namespace {

using Rest = Sdram_ctl::Rest;
constexpr int PERIOD = Rest::PERIOD;

unsigned char* record_begin(Sdram_ctl& u)
{
    return reinterpret_cast<unsigned char*>(&u.reset);
}

// An image's bytes (the packets and timers are found by byte offset).
const unsigned char* bytes(const std::vector<uint32_t>& img)
{
    return reinterpret_cast<const unsigned char*>(img.data());
}
unsigned char* bytes(std::vector<uint32_t>& img)
{
    return reinterpret_cast<unsigned char*>(img.data());
}

template <class F>
void for_each_data(Sdram_ctl& u, F f)
{
#define REST_D(n, w) f(*u.n);
#define REST_AD(n, w) f(*u.amba.n);
#define REST_BD(n, w) f(*u.arb.n);
    SDRAM_UNIT_STATES(SDRAM_NONE, REST_D, SDRAM_NONE, SDRAM_NONE, SDRAM_NONE)
    SDRAM_ASB_STATES(SDRAM_NONE, SDRAM_NONE, REST_AD)
    SDRAM_ARB_STATES(SDRAM_NONE, REST_BD)
#undef REST_D
#undef REST_AD
#undef REST_BD
}

template <class F>
void for_each_packet(Sdram_ctl& u, F f)
{
#define REST_P(n) f(u.n);
    SDRAM_UNIT_STATES(SDRAM_NONE, SDRAM_NONE, REST_P, SDRAM_NONE, SDRAM_NONE)
#undef REST_P
    f(u.seg.pkt);
    f(u.sm0.pkt);
    f(u.sm1.pkt);
}

// n idle steps of a packet's counts, as the data packet takes them.
void count_on(Sdram_burst_pkt& p, uint32_t n = 1)
{
    p.fifo_qwd_addr = (p.fifo_qwd_addr + n) & 0xFF;
    p.qwd_addr = p.qwd_addr + n;
    p.xfer_addr = (p.xfer_addr + 2 * n) & 0x1F;
    p.burst_len = p.burst_len - n;
}

bool is_eager(const Rest& r, const uint32_t* word)
{
    return std::find(r.eager.begin(), r.eager.end(), word) != r.eager.end();
}

bool same_counts(const Sdram_burst_pkt& a, const Sdram_burst_pkt& b)
{
    return a.fifo_qwd_addr == b.fifo_qwd_addr && a.qwd_addr == b.qwd_addr && a.xfer_addr == b.xfer_addr &&
           a.burst_len == b.burst_len;
}

// The counting fields' byte offsets within a packet.
constexpr size_t count_fields[] = {offsetof(Sdram_burst_pkt, fifo_qwd_addr),
                                   offsetof(Sdram_burst_pkt, qwd_addr), offsetof(Sdram_burst_pkt, xfer_addr),
                                   offsetof(Sdram_burst_pkt, burst_len)};

bool queues_empty(const Sdram_ctl& u)
{
    return u.even_bank_queue->empty() && u.odd_bank_queue->empty() && u.order_queue->empty() &&
           u.priority_queue->empty() && u.pci_reference->empty() && u.pci.fifo->empty() &&
           u.pci.pci_command_fifo->empty();
}

bool outputs_on(const Sdram_ctl& u)
{
    return (u.art.debug && sched && !sched->silent) || (open_log_count() > 0 && (log_mask() & 4));
}

uint32_t error_count()
{
    return sched ? sched->error_count : 0;
}

// A line's output, read every cycle of a rest: without the division for
// a line with stages.
uint32_t line_output(const Delay* d)
{
    return !d ? 0 : d->valid() ? d->staged_output() : d->output();
}

void read_pci_request(const Sdram_ctl& u, uint32_t out[6])
{
    const Sdram_wires& w = u.wires;
    const Delay* lines[6] = {w.pci_cmd_addr,  w.pci_rd_wr_l, w.pci_byte_mask,
                             w.pci_pull_data, w.pci_req_ctx, w.pci_req};
    for (int i = 0; i < 6; ++i)
        out[i] = line_output(lines[i]);
}

Rest::Inputs read_inputs(const Sdram_ctl& u)
{
    Rest::Inputs in;
    sdram_rest_detail::read_cmd_view(u, in.cmd_type, in.cmd_type_valid, in.cmd_bus);
    in.reset = u.reset->output();
    in.pull = u.wires.sdram_pull_data->output();
    in.fbi_pull = u.wires.fbi_sdram_pull_data->output();
    in.stepping = static_cast<uint32_t>(sim_params.major_stepping);
    const Core_signals& core = *u.wires.core_bus;
    in.d_sel = core.D_SEL;
    in.b_a = core.B_A;
    in.b_write = core.B_WRITE;
    in.b_bs = core.B_BS;
    in.b_size = core.B_SIZE;
    in.b_d = *u.wires.b_d;
    read_pci_request(u, in.pci_req);
    return in;
}

// The input lines whose values the wake count vouches for while they are
// quiet (the FBI's pull data is read every cycle: it alternates; the
// command bus's valid line is read with the bus, as much of it as counts).
template <class F>
void for_each_marked_line(const Sdram_ctl& u, F f)
{
    const Sdram_wires& w = u.wires;
    const Delay* const lines[] = {u.reset,         w.sdram_pull_data, w.pci_cmd_addr, w.pci_rd_wr_l,
                                  w.pci_byte_mask, w.pci_pull_data,   w.pci_req_ctx,  w.pci_req};
    for (const Delay* d : lines)
        f(d);
}

// Those lines' inputs of a phase.
bool marked_lines_as(const Sdram_ctl& u, const Rest::Inputs& in)
{
    if (line_output(u.reset) != in.reset || line_output(u.wires.sdram_pull_data) != in.pull)
        return false;
    uint32_t pci_req[6];
    read_pci_request(u, pci_req);
    for (int i = 0; i < 6; ++i)
        if (pci_req[i] != in.pci_req[i])
            return false;
    return true;
}

// Whether the marked lines are quiet lines of the chip's core list and
// read as every phase of the round read them, given that they read as
// read does (just compared): every phase's inputs must hold those values.
bool marked_lines_stand(const Sdram_ctl& u, const Rest::Inputs& read)
{
    bool quiet = true;
    const Delay_list* core = u.wires.core_lines;
    for_each_marked_line(u,
                         [&](const Delay* d) { quiet = quiet && (!d || (d->quiet() && d->list() == core)); });
    if (!quiet)
        return false;
    for (const Rest::Inputs& in : u.rest.in)
        if (in.reset != read.reset || in.pull != read.pull ||
            !std::equal(std::begin(in.pci_req), std::end(in.pci_req), std::begin(read.pci_req)))
            return false;
    return true;
}

// read_inputs(u) == in, read as far as needed.
bool inputs_as(Sdram_ctl& u, const Rest::Inputs& in)
{
    if (!sdram_rest_detail::cmd_view_as(u, in) || line_output(u.wires.fbi_sdram_pull_data) != in.fbi_pull ||
        static_cast<uint32_t>(sim_params.major_stepping) != in.stepping)
        return false;
    const Core_signals& core = *u.wires.core_bus;
    if (core.D_SEL != in.d_sel || core.B_A != in.b_a || core.B_WRITE != in.b_write || core.B_BS != in.b_bs ||
        core.B_SIZE != in.b_size || *u.wires.b_d != in.b_d)
        return false;
    Rest& r = u.rest;
    const uint64_t wakes = u.wires.core_lines->wake_count();
    if (!(sdram_line_marks && r.lines_stand && r.line_wakes == wakes)) {
        if (!marked_lines_as(u, in))
            return false;
        if (r.lines_stand || r.lines_retry == 0) {
            r.lines_stand = sdram_line_marks && marked_lines_stand(u, in);
            r.lines_retry = r.lines_stand ? 0 : Rest::LINES_RETRY;
        } else {
            --r.lines_retry;
        }
        r.line_wakes = wakes;
    }
    return true;
}

// The record (up to the rest's own bookkeeping) and its named data, but
// the two packet registers the command bus is copied into each cycle
// (every skipped cycle copies them: sdram_rest_follow_bus).
Rest_record record(Sdram_ctl& u)
{
    Rest_record r;
    r.add(record_begin(u), &u.rest);
    for_each_data(u, [&](Data& d) {
        if (&d != u.cmd_bus.get() && &d != u.queue_packet.get())
            r.add_words(d.raw_words(), static_cast<size_t>(d.word_count()));
    });
    return r;
}

void take_image(Sdram_ctl& u, std::vector<uint32_t>& img)
{
    record(u).image(img);
}

Sdram_burst_pkt packet_in(const std::vector<uint32_t>& img, size_t off)
{
    Sdram_burst_pkt p;
    std::memcpy(&p, bytes(img) + off, sizeof p);
    return p;
}

size_t offset_of(Sdram_ctl& u, const Sdram_burst_pkt& p)
{
    return static_cast<size_t>(reinterpret_cast<const unsigned char*>(&p) - record_begin(u));
}

template <class F>
void for_each_timer(Sdram_ctl& u, F f)
{
#define REST_T(n) f(u.n);
    SDRAM_UNIT_STATES(SDRAM_NONE, SDRAM_NONE, SDRAM_NONE, REST_T, SDRAM_NONE)
#undef REST_T
}

size_t offset_of(Sdram_ctl& u, const Sdram_timer& t)
{
    return static_cast<size_t>(reinterpret_cast<const unsigned char*>(&t.cnt) - record_begin(u));
}

uint32_t timer_in(const std::vector<uint32_t>& img, size_t off)
{
    return img[off / sizeof(uint32_t)];
}

// Counts stay this far from the values the controller looks at (a burst
// count of 1; a timer at 0, 1 or done) while cycles are skipped.
constexpr uint32_t MARGIN = 4;

// Whether cur repeats prev, a round before: the counting packets (nothing
// valid in them) and timers, listed, two steps on, every other word the
// same.
bool repeats(Sdram_ctl& u, const std::vector<uint32_t>& prev, const std::vector<uint32_t>& cur,
             std::vector<uint32_t>& was, std::vector<Sdram_burst_pkt*>& counting,
             std::vector<Sdram_timer*>& timers)
{
    counting.clear();
    timers.clear();
    if (prev.size() != cur.size())
        return false;
    was = prev;
    bool ok = true;
    for_each_packet(u, [&](Sdram_burst_pkt& live) {
        const size_t off = offset_of(u, live);
        Sdram_burst_pkt before = packet_in(was, off);
        const Sdram_burst_pkt now = packet_in(cur, off);
        if (!ok || same_counts(before, now))
            return;
        count_on(before);
        count_on(before);
        if (!same_counts(before, now) || now.valid_data) {
            ok = false;
            return;
        }
        std::memcpy(bytes(was) + off, &before, sizeof before);
        counting.push_back(&live);
    });
    for_each_timer(u, [&](Sdram_timer& live) {
        const size_t off = offset_of(u, live);
        const uint32_t before = timer_in(was, off), now = timer_in(cur, off);
        if (!ok || before == now)
            return;
        if (before < 2 || now != before - 2) {
            ok = false;
            return;
        }
        was[off / sizeof(uint32_t)] = now;
        timers.push_back(&live);
    });
    return ok && was == cur;
}

// The counting steps before a count comes within the margin.
uint32_t steps_before_margin(const Rest& r)
{
    uint32_t left = 0xFFFFFFFFu;
    for (const Sdram_burst_pkt* p : r.counting) {
        const uint32_t to_one = p->burst_len - 1;  // steps until it reads 1
        left = std::min(left, to_one > MARGIN ? to_one - MARGIN : 0);
    }
    for (const Sdram_timer* t : r.timers)
        left = std::min(left, t->cnt > MARGIN ? t->cnt - MARGIN : 0);
    return left;
}

// From the four images of a round: what each phase writes and where it
// counts. False when the counts do not step together, once in two of the
// phases.
bool learn_round(Sdram_ctl& u, int last)
{
    Rest& r = u.rest;
    const Rest_record record_words = record(u);
    std::vector<bool> counted(r.image[0].size(), false);
    for (const Sdram_burst_pkt* p : r.counting)
        for (size_t f : count_fields)
            counted[(offset_of(u, *p) + f) / sizeof(uint32_t)] = true;
    for (const Sdram_timer* t : r.timers)
        counted[offset_of(u, *t) / sizeof(uint32_t)] = true;
    // A count that another unit reads every cycle cannot wait to be stepped.
    for (size_t w = 0; w < counted.size(); ++w)
        if (counted[w] && is_eager(r, record_words.word(w)))
            return false;
    int steps = 0;
    for (int k = 0; k < PERIOD; ++k) {
        const int phase = (last + 1 + k) % PERIOD;         // oldest first
        const int before = (phase + PERIOD - 1) % PERIOD;  // a round on for the oldest
        const std::vector<uint32_t>& a = r.image[before];
        const std::vector<uint32_t>& b = r.image[phase];
        r.writes_of[phase].clear();
        r.lazy_writes_of[phase].clear();
        rest_differences(a.data(), b.data(), counted.size(), counted.size(), [&](size_t w) {
            if (counted[w])
                return;
            uint32_t* live = record_words.word(w);
            (is_eager(r, live) ? r.writes_of : r.lazy_writes_of)[phase].push_back({live, b[w]});
        });
        if (k == 0)
            continue;  // worked out from the other three below
        int stepped = -1;
        auto agree = [&](int s) {
            if (s == 2 || (stepped >= 0 && s != stepped))
                return false;
            stepped = s;
            return true;
        };
        for (const Sdram_burst_pkt* p : r.counting) {
            Sdram_burst_pkt from = packet_in(a, offset_of(u, *p));
            const Sdram_burst_pkt to = packet_in(b, offset_of(u, *p));
            int s = 0;
            if (!same_counts(from, to)) {
                count_on(from);
                s = same_counts(from, to) ? 1 : 2;
            }
            if (!agree(s))
                return false;
        }
        for (const Sdram_timer* t : r.timers) {
            const uint32_t from = timer_in(a, offset_of(u, *t)), to = timer_in(b, offset_of(u, *t));
            if (!agree(from == to ? 0 : to + 1 == from ? 1 : 2))
                return false;
        }
        r.counts_in[phase] = stepped == 1;
        steps += stepped == 1;
    }
    const int oldest = (last + 1) % PERIOD;
    r.counts_in[oldest] = steps == 1;
    const bool counts = !r.counting.empty() || !r.timers.empty();
    if (!counts)
        return true;
    r.steps_left = steps_before_margin(r);
    return (steps == 1 || steps == 2) && r.steps_left > 0;
}

// Whether the short path may stand in for the full look: the rest it
// checks is the one the full look last found standing.
bool short_path_holds(const Sdram_ctl& u)
{
    const Rest& r = u.rest;
    return sdram_short_rest && sdram_line_marks && r.lines_stand && !u.art.debug && u.wires.cmd_bus &&
           u.wires.cmd_bus->word_count() == 4;
}

// The full look at a settled rest: false (woken) when this cycle must run.
[[gnu::noinline]] bool rest_stands(Sdram_ctl& u, int phase)
{
    Rest& r = u.rest;
    if (!sdram_idle_skip || r.writes != state_write_generation || !queues_empty(u) || outputs_on(u) ||
        !sdram_banks_agree(u) || !inputs_as(u, r.in[phase]) || (r.counts_in[phase] && r.steps_left == 0)) {
        sdram_wake(u);
        return false;
    }
    r.short_ok = short_path_holds(u);
    return true;
}

}  // namespace

void sdram_rest_reset_checker(Sdram_ctl& u)
{
    if (u.chip)
        sdram_pin_device_reset(*u.chip);
}

void sdram_rest_detail::arm_uncalled(Sdram_ctl& u, int phase)
{
    Rest& r = u.rest;
    // What the round writes beyond the chip's own flip of the cycle's
    // parity, a checker reset or a statistics sample would have to be
    // done in each cycle: such a round stays on the short path.
    bool ok = sdram_uncalled_rest && sdram_stat_runs;
    bool known = true;  // each odd phase's samples taken in this rest
    for (int p = 0; p < PERIOD && ok; ++p) {
        r.odd_phase[p] = (u.odd_cycle ^ static_cast<uint32_t>((p ^ phase) & 1)) != 0;
        ok = !r.resets_checker[p] && !(r.odd_phase[p] && r.runs[p].known && !r.runs[p].repeats);
        known = known && (!r.odd_phase[p] || r.runs[p].known);
        for (const Rest_write& w : r.writes_of[p])
            ok = ok && w.at == &u.odd_cycle && w.to == static_cast<uint32_t>(r.odd_phase[p]);
    }
    if (!ok) {
        r.arm_never = true;
        return;
    }
    // The FBI's pull data holds still or alternates while its list's
    // counts stand; a line that propagates every step vouches for nothing
    // (until it rests). The counts step once or twice a round: the rest
    // stays uncalled for at most a round for each step left per round.
    const Delay* pull = u.wires.fbi_sdram_pull_data;
    uint32_t counting = 0;
    for (bool c : r.counts_in)
        counting += c;
    constexpr uint32_t MOST = 1u << 30;
    const uint32_t cycles =
        counting ? std::min<uint32_t>(r.steps_left / counting, MOST / PERIOD) * PERIOD : MOST;
    if (!known || pull->list() != u.wires.core_lines ||
        !(pull->quiet() || pull->resting() || pull->alternating()) || !cycles ||
        r.lazy_cycles > 0xFFFFFFFFu - cycles) {
        r.arm_run = 0;  // another round
        return;
    }
    r.uncalled_from = r.lazy_cycles;
    r.uncalled_end = r.lazy_cycles + cycles;
    if (++r.stretch == 0)
        r.stretch = 1;
}

void sdram_end_uncalled(Sdram_ctl& u)
{
    sdram_take_uncalled(u);
    u.rest.uncalled_end = 0;
    u.rest.arm_run = 0;
}

bool sdram_skip_long(Sdram_ctl& u, int phase)
{
    Rest& r = u.rest;
    if (!(r.short_ok && r.writes == state_write_generation && sdram_idle_skip &&
          sdram_rest_detail::short_stand(u, phase) && !(r.counts_in[phase] && r.steps_left == 0)) &&
        !rest_stands(u, phase))
        return false;
    // The read-return line carries the last words read every cycle, as the
    // PCI side's state update drives it (before the cycle's writes).
    const uint32_t read_return = u._W_sdram_rd_data_out_delay1;
    sdram_rest_follow_bus(u);
    rest_replay(r.writes_of[phase]);
    if (r.resets_checker[phase])
        sdram_rest_reset_checker(u);
    const uint32_t steps = r.counts_in[phase];
    r.steps_left -= steps;
    if (sdram_lazy_rest) {
        r.lazy_steps += steps;
        ++r.lazy_cycles;
        r.lazy_phase = phase;
    } else {
        rest_replay(r.lazy_writes_of[phase]);
        if (steps) {
            for (Sdram_burst_pkt* p : r.counting)
                count_on(*p);
            for (Sdram_timer* t : r.timers)
                --t->cnt;
        }
    }
    if (read_return)
        u.pci_push_data_r->drive(read_return);
    r.skipping = true;
    return true;
}

void sdram_take_uncalled(Sdram_ctl& u)
{
    Rest& r = u.rest;
    // Only an armed rest has uncalled cycles: the others counted in
    // lazy_cycles were skipped by the controller's own call.
    const uint32_t n = r.lazy_cycles - r.uncalled_from;
    if (!r.uncalled_end || !n)
        return;
    r.uncalled_from = r.lazy_cycles;
    // The n cycles are those of ticks t0 + 1 to t0 + n: each phase's count
    // of them steps the counts where the round counts and counts the runs
    // of the odd ones.
    const uint32_t t0 = r.tick;
    uint32_t steps = 0;
    for (int p = 0; p < PERIOD; ++p) {
        const uint32_t first = (static_cast<uint32_t>(p) - t0 - 1) % PERIOD + 1;  // 1 to PERIOD
        const uint32_t in_phase = (n + PERIOD - first) / PERIOD;
        if (r.counts_in[p])
            steps += in_phase;
        if (r.odd_phase[p] && in_phase) {
            r.runs[p].cycles += static_cast<int32_t>(in_phase);
            r.run_cycles += in_phase;
            r.runs_pending = true;
        }
    }
    r.tick = t0 + n;
    const int last = static_cast<int>(r.tick % PERIOD);
    if (r.odd_phase[last])
        r.last_run_phase = last;
    else if (n > 1)
        r.last_run_phase = (last + PERIOD - 1) % PERIOD;
    r.steps_left -= steps;
    r.lazy_steps += steps;
    r.lazy_phase = last;
    r.skipping = true;
}

void sdram_fold_rest(Sdram_ctl& u)
{
    Rest& r = u.rest;
    const uint32_t n = r.lazy_cycles;
    if (!n)
        return;
    sdram_take_uncalled(u);
    r.lazy_cycles = 0;
    r.uncalled_from = 0;
    r.uncalled_end = r.uncalled_end > n ? r.uncalled_end - n : 0;
    // A word takes what the last skipped cycle that wrote it wrote: the
    // phases of the last round skipped, oldest first.
    const uint32_t k = n < PERIOD ? n : PERIOD;
    for (uint32_t i = k; i-- > 0;) {
        const int phase = (r.lazy_phase + PERIOD - static_cast<int>(i)) % PERIOD;
        rest_replay(r.lazy_writes_of[phase]);
    }
    const uint32_t steps = r.lazy_steps;
    r.lazy_steps = 0;
    if (!steps)
        return;
    for (Sdram_burst_pkt* p : r.counting)
        count_on(*p, steps);
    for (Sdram_timer* t : r.timers)
        t->cnt -= steps;
}

void sdram_state_sync(void* owner, const State* s, int access)
{
    Sdram_ctl& u = *static_cast<Sdram_ctl*>(owner);
    sdram_fold_rest(u);
    if (access != State_hook::BOUND || !s)
        return;
    // Read by pointer every cycle from now on: written at once while
    // resting, from the next round learnt.
    const uint32_t* word = nullptr;
    if (s->type() == REGISTER || s->type() == SIGNAL || s->type() == MODEL_ARTIFACT)
        word = s->word_ptr();
    else if (s->type() == WIDE_SIGNAL && s->object_ptr())
        word = static_cast<const Data*>(s->object_ptr())->raw_words();
    if (word && !is_eager(u.rest, word)) {
        u.rest.eager.push_back(word);
        sdram_wake(u);
    }
}

void sdram_keep_lazily(Sdram_ctl& u)
{
    Rest& r = u.rest;
    r.hook.sync = sdram_state_sync;
    r.hook.owner = &u;
    for (const auto& s : u.states)
        s->set_hook(&r.hook);
    for_each_data(u, [&](Data& d) {
        if (d.state())
            d.state()->set_hook(&r.hook);
    });
    if (u.amba._W_ram_data && u.amba._W_ram_data->state())
        u.amba._W_ram_data->state()->set_hook(&r.hook);
    // What the chip's cycle, the pin checker and the other units read of
    // the record every cycle; the controller's own skip reads the rest.
    auto data_words = [&](const Data& d) {
        for (int i = 0; i < d.word_count(); ++i)
            r.eager.push_back(d.raw_words() + i);
    };
    r.eager = {&u.odd_cycle,
               &u._W_sdram_rd_data_out_delay1,
               &u.address,
               &u.ras_l,
               &u.cas_l,
               &u.we_l,
               &u.dqm,
               &u.p_pins.burst_tag_index,
               &u.p_pins.valid_data,
               &u.p_pins.rd,
               &u.p_pins.wr,
               &u.amba.B_WAIT,
               &u.art.enable,
               &u.art.debug,
               &u.art.disable_sdram_pin_check,
               &u.csr._R_sdram_ctl,
               &u.seg.bank_mask,
               &u.seg.virt_bank_mask,
               &u.T_rp_param,
               &u.T_rcd_param,
               &u.T_cl_param,
               &u.T_rrd_param,
               &u.T_rmin_param,
               &u.T_rmax_param,
               &u.T_dqm_param,
               &u.max_burst_size,
               &u.row_width,
               &u.col_width};
    data_words(*u.sdram_data_bus);
    data_words(*u.sdram_data_bus_copy);
}

void sdram_settle(Sdram_ctl& u)
{
    Rest& r = u.rest;
    const uint32_t resets = r.checker_resets - r.checker_resets_seen;  // this cycle's
    r.checker_resets_seen = r.checker_resets;
    if (r.pause) {
        --r.pause;
        return;
    }
    bool quiet = sdram_idle_skip && !u.load_queue && !u.load_queue_req && queues_empty(u) && !outputs_on(u) &&
                 sdram_banks_agree(u);
    // The read-return line keeps the last word read: a skipped cycle drives
    // it again, so it need not fall quiet.
    for (std::size_t i = 0; quiet && i < u.idle_defaults.lines.size(); ++i) {
        const Delay* d = u.idle_defaults.lines[i];
        quiet = d->quiet() || d == u.pci_push_data_r;
    }
    if (!quiet) {
        if (r.matched || r.have[0] || r.have[1] || r.have[2] || r.have[3])
            sdram_wake(u);
        return;
    }
    const int phase = static_cast<int>(r.tick % PERIOD);
    const Rest::Inputs in = read_inputs(u);
    bool again = false;
    if (r.have[phase] && !(in == r.in[phase])) {
        // Inputs that move (another unit's references on the command bus)
        // move the record too: no image until they stand still.
        sdram_wake(u);
        r.have[phase] = false;
    } else {
        take_image(u, r.scratch);
        again = r.have[phase] && r.errors[phase] == error_count() && r.resets_in[phase] == resets &&
                repeats(u, r.image[phase], r.scratch, r.was, r.counting_now, r.timers_now) &&
                (r.matched == 0 || (r.counting_now == r.counting && r.timers_now == r.timers));
        std::swap(r.counting, r.counting_now);
        std::swap(r.timers, r.timers_now);
        std::swap(r.image[phase], r.scratch);
        r.have[phase] = true;
        r.errors[phase] = error_count();
        r.resets_in[phase] = resets;
    }
    r.matched = again ? r.matched + 1 : 0;
    r.in[phase] = in;
    r.bus_seen[phase] = 0;
    if (r.matched >= PERIOD) {
        if (learn_round(u, phase)) {
            for (int k = 0; k < PERIOD; ++k)
                r.resets_checker[k] = r.resets_in[k] != 0;
            r.settled = true;
            r.writes = state_write_generation;
            r.arm_run = 0;
            r.arm_never = !u.wires.cmd_bus_writes;
            r.tries = 0;
            r.backoff = Rest::FIRST_PAUSE;
            return;
        }
        r.matched = 0;
    }
    // A controller that does not settle within two rounds of imaging (a
    // count near a compared value, inputs that keep moving) tries again
    // later, waiting longer each time.
    if (++r.tries > 2 * PERIOD) {
        sdram_wake(u);
        r.tries = 0;
        r.pause = r.backoff;
        r.backoff = std::min(2 * r.backoff, Rest::LAST_PAUSE);
    }
}
