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
#include <utility>
#include <cstring>

#include "chip/chip.h"
#include "chip/sram/sram_ctl.h"

bool sram_rest_round = true;
bool sram_sample_runs = true;

namespace {

using Rest = Sram_ctl::Rest;

// Rested cycles left unimaged after a round that did not repeat.
constexpr int BACKOFF = 64;

struct Region {
    unsigned char* at;
    size_t words;
};

// The record's three stretches of words: the unit's words and named data
// (inline), the ASB side, the model variables.
void regions(Sram_ctl& u, Region r[3])
{
    auto span = [](void* from, void* to) {
        unsigned char* a = static_cast<unsigned char*>(from);
        return Region{a, static_cast<size_t>(static_cast<unsigned char*>(to) - a) / sizeof(uint32_t)};
    };
    r[0] = span(&u.reset, &u.lines);
    r[1] = span(&u.amba, &u.amba + 1);
    r[2] = span(&u.art, &u.art.prefix);
}

void take_image(Sram_ctl& u, std::vector<uint32_t>& img)
{
    Region r[3];
    regions(u, r);
    img.resize(r[0].words + r[1].words + r[2].words);
    uint32_t* out = img.data();
    for (const Region& g : r) {
        std::memcpy(out, g.at, g.words * sizeof(uint32_t));
        out += g.words;
    }
}

uint32_t* word_at(Sram_ctl& u, size_t i)
{
    Region r[3];
    regions(u, r);
    for (const Region& g : r) {
        if (i < g.words)
            return reinterpret_cast<uint32_t*>(g.at) + i;
        i -= g.words;
    }
    return nullptr;
}

// What the rest path's first half reads from outside the record.
void read_first(const Chip& chip, uint32_t* in)
{
    const Chip_lines& l = chip.lines;
    const Core_signals& core = chip.core.c;
    in[0] = line_output(l.sbus_pull_data.get());
    in[1] = core.D_SEL;
    in[2] = core.B_A;
    in[3] = core.B_WRITE;
    in[4] = core.B_BS;
    in[5] = core.B_SIZE;
    in[6] = chip.art.B_D;
    in[7] = line_output(l.atu_send_cbus_data.get());
    in[8] = line_output(l.atu_send_sbus_push_data.get());
    in[9] = line_next(l.atu_send_sbus_push_data.get());
}
static_assert(Rest::IN_FIRST == 10, "one word per input read");

// And the second half's.
void read_second(const Chip& chip, uint32_t* in)
{
    const Chip_lines& l = chip.lines;
    in[0] = line_output(l.atu_latch_sbus_pull_data.get());
    in[1] = line_output(l.atu_latch_sbus_push_data.get());
    in[2] = line_output(l.sbus_push_data.get());
}
static_assert(Rest::IN_SECOND == 3, "one word per input read");

void list_changes(Sram_ctl& u, const std::vector<uint32_t>& from, const std::vector<uint32_t>& to,
                  std::vector<uint32_t*>& at, std::vector<uint32_t>& value)
{
    at.clear();
    value.clear();
    for (size_t i = 0; i < from.size(); ++i)
        if (from[i] != to[i]) {
            at.push_back(word_at(u, i));
            value.push_back(to[i]);
        }
}

inline void write_changes(const std::vector<uint32_t*>& at, const std::vector<uint32_t>& value)
{
    const size_t n = at.size();
    for (size_t i = 0; i < n; ++i)
        *at[i] = value[i];
}

void start_replay(Sram_ctl& u)
{
    Rest& r = u.rest;
    for (int p = 0; p < 2; ++p) {
        list_changes(u, r.pre[p], r.mid[p], r.first_at[p], r.first_to[p]);
        list_changes(u, r.mid[p], r.end[p], r.second_at[p], r.second_to[p]);
    }
    r.on = true;
}

}  // namespace

bool sram_rest_first_half(Chip& chip)
{
    Sram_ctl& u = chip.sc;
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
            read_first(chip, r.in_first[p]);
            r.imaging = true;
            return false;
        }
        // This cycle starts where the one two before started.
        start_replay(u);
    }
    uint32_t in[Rest::IN_FIRST];
    read_first(chip, in);
    if (std::memcmp(in, r.in_first[p], sizeof in) != 0) {
        sram_rest_leave(u);
        return false;
    }
    write_changes(r.first_at[p], r.first_to[p]);
    r.second_due = true;
    return true;
}

void sram_rest_first_end(Chip& chip)
{
    Sram_ctl& u = chip.sc;
    if (u.rest.imaging)
        take_image(u, u.rest.mid[u.odd_cycle & 1]);
}

bool sram_rest_second_half(Chip& chip)
{
    Sram_ctl& u = chip.sc;
    Rest& r = u.rest;
    if (!r.second_due)
        return false;
    r.second_due = false;
    const int p = u.odd_cycle & 1;
    uint32_t in[Rest::IN_SECOND];
    read_second(chip, in);
    if (std::memcmp(in, r.in_second[p], sizeof in) != 0) {
        sram_rest_leave(u);
        return false;
    }
    write_changes(r.second_at[p], r.second_to[p]);
    // Every replayed cycle of a kind samples the same values: counted here,
    // taken in one go when read or left.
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

void sram_flush_runs_hook(void* unit)
{
    Sram_ctl& u = *static_cast<Sram_ctl*>(unit);
    if (u.rest.even_runs | u.rest.odd_runs)
        sram_flush_sample_runs(u);
}

void sram_rest_second_begin(Chip& chip)
{
    Sram_ctl& u = chip.sc;
    if (u.rest.imaging)
        read_second(chip, u.rest.in_second[u.odd_cycle & 1]);
}

void sram_rest_second_end(Chip& chip)
{
    Sram_ctl& u = chip.sc;
    Rest& r = u.rest;
    if (!r.imaging)
        return;
    r.imaging = false;
    take_image(u, r.end[u.odd_cycle & 1]);
}
