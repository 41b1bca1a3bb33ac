// FBI registration, reset and queue statistics.
#include <algorithm>
#include <cstdio>
#include <iterator>

#include "chip/base/sim_params.h"
#include "chip/fbi/fbi.h"
#include "chip/fbi/fbi_internal.h"
#include "kernel/messages.h"
#include "kernel/state/bus.h"

namespace {

// Builds, wires and resets the state record of the FBI unit and feeds its queue-fullness
// statistics. create_fbi_unit sets the unit's names first, because each registration step derives
// its state names from u.prefix, then registers group after group from row tables.
// connect_fbi_unit stores the neighbours' lines, and reset_fbi_unit writes through some of them,
// so it must come last. Queue depths reach the statistics either directly, one sample per call, or
// as a pending count of identical samples that flush_settled_samples adds later.
constexpr STATE_TYPE fbi_kind_R = REGISTER;
constexpr STATE_TYPE fbi_kind_S = SIGNAL;
constexpr STATE_TYPE fbi_kind_M = MODEL_ARTIFACT;

// Registration under the unit's prefix plus a group.
class Registrar {
public:
    // The full prefix is composed once, here, so u.prefix must already be set. With a unit prefix
    // of "fbi." and the group "hash.", a row x is registered as "fbi.hash.x".
    Registrar(Fbi_unit& u, const char* group) : u_(u), prefix_(u.prefix + group) {}

    std::string name(const char* n) const { return prefix_ + n; }
    // The State is given the address of the field, so the model's code and the registered state
    // work on the same word. Only words go into u.states; data, bit arrays, lines, arrays and
    // fifos do not.
    void word(const char* n, STATE_TYPE kind, int width, uint32_t* field)
    {
        u_.states.emplace_back(new State(name(n).c_str(), kind, width, field));
    }
    void data(const char* n, int width, Data& field) { field.init(name(n).c_str(), width, 0, nullptr); }
    void bits(const char* n, int count, uint32_t* words)
    {
        u_.bit_arrays.emplace_back(new Lw_array);
        u_.bit_arrays.back()->import(name(n).c_str(), 1, count, words);
    }
    // With DEFAULT_NONE the idle value is ignored and the line gets no default.
    void line(const char* n, int width, int delay, int mode, uint32_t idle, Delay::Default_kind kind,
              std::unique_ptr<Delay>& field)
    {
        field.reset(new Delay(name(n).c_str(), width, delay, Delay::CLK_FBOX, mode));
        if (kind != Delay::DEFAULT_NONE)
            field->set_default(idle, kind);
    }
    void array(const char* n, int entries, int width, std::unique_ptr<Array>& field)
    {
        field.reset(new Array(name(n).c_str(), entries, width, ARRAY));
    }
    void fifo(const char* n, int width, uint32_t depth, std::unique_ptr<Fifo>& field)
    {
        // A depth the fifo cannot take is reported by the fifo itself.
        field.reset(new Fifo(name(n).c_str(), width, static_cast<int>(depth)));
    }

private:
    Fbi_unit& u_;
    std::string prefix_;
};

void register_fbi_hash_states(Fbi_unit& u)
{
    Registrar r(u, "hash.");
    Fbi_hash& g = u.hash;
// A row's name is used twice, as the text of the state name and as the field of the record, so
// renaming a field renames its state. The kind letter R, S or M is pasted onto fbi_kind_, and
// further columns of a word row are dropped here.
#define REG_BITS(n, c) r.bits(#n, c, g.n);
#define REG_WORD(n, k, w, ...) r.word(#n, fbi_kind_##k, w, &g.n);
    FBI_HASH_STATES(REG_BITS, REG_WORD)
#undef REG_BITS
#undef REG_WORD
}

void register_fbi_art_states(Fbi_unit& u)
{
    Registrar r(u, "art.");
    Fbi_art& g = u.art;
#define REG_WORD(n, k, w, ...) r.word(#n, fbi_kind_##k, w, &g.n);
#define REG_LINE(n, w, d, m, i, k) r.line(#n, w, d, m, i, k, g.n);
    FBI_ART_STATES(REG_WORD, REG_LINE)
#undef REG_WORD
#undef REG_LINE
}

// The depths the queues are built with (read when the unit is registered).
uint32_t fbi_queue_depth_hash_fifo()
{
    return sim_params.fbi_hash_queue_size;
}
uint32_t fbi_queue_depth_pull_fifo()
{
    return sim_params.fbi_pull_queue_size;
}
uint32_t fbi_queue_depth_push_fifo()
{
    return sim_params.fbi_push_queue_size;
}

}  // namespace

void flush_settled_samples(void* owner)
{
    Fbi_unit& u = *static_cast<Fbi_unit*>(owner);
    // One settled count stands for all three queues. For example, 500 pending samples with depths
    // 2, 0 and 1 add 500 samples of 2 to the hash queue, 500 of 0 to the pull queue and 500 of 1
    // to the push queue.
    const int32_t n = u.settled_samples;
    if (!n)
        return;
    // Cleared before the samples are added, so a call that came back here through a read hook
    // would find nothing pending and could not count them twice.
    u.settled_samples = 0;
    u.stat.hash_queue_fullness->add_samples(u.settled_depths[0], n);
    u.stat.pull_queue_fullness->add_samples(u.settled_depths[1], n);
    u.stat.push_queue_fullness->add_samples(u.settled_depths[2], n);
}

namespace {

// The read hook set at the end folds the pending samples in when a statistic is read. It keeps the
// address of u, so the unit must not move afterwards.
void register_fbi_statistics(Fbi_unit& u)
{
    Registrar r(u, "stat.");
    char title[256];
// The title format t receives the unit's name and then the depth, and a title over 255 characters
// is cut. The size is depth + 1 because an empty queue counts too: a queue of 8 entries has nine
// possible fill levels, 0 to 8.
#define REG_STAT(n, t, q)                                                                                    \
    {                                                                                                        \
        const int depth = static_cast<int>(fbi_queue_depth_##q());                                           \
        std::snprintf(title, sizeof title, t, u.name.c_str(), depth);                                        \
        u.stat.n.reset(new Statistic(r.name(#n).c_str(), title, "queue entries", depth + 1, 0, 1));          \
    }
    FBI_STATISTICS(REG_STAT)
#undef REG_STAT
    for (Statistic* t : {u.stat.hash_queue_fullness.get(), u.stat.pull_queue_fullness.get(),
                         u.stat.push_queue_fullness.get()})
        t->set_read_hook(flush_settled_samples, &u);
}

// The unit-level objects: arrays and fifos first, then the lines, the
// words, the arrays of signals, the bindings and the grant line.
void register_fbi_unit_states(Fbi_unit& u)
{
    // The empty group puts these names directly under the unit's prefix. The hook loop below must
    // follow the word rows, and since the hash and art groups are registered earlier, it covers
    // their words as well.
    Registrar r(u, "");
#define REG_ARRAY(n, c, w) r.array(#n, c, w, u.n);
    FBI_ARRAYS(REG_ARRAY)
#undef REG_ARRAY
#define REG_FIFO(n, w, d) r.fifo(#n, w, d, u.n);
    FBI_FIFOS(REG_FIFO)
#undef REG_FIFO
#define REG_LINE(n, w, d, m, i, k) r.line(#n, w, d, m, i, k, u.n);
    FBI_DELAYS(REG_LINE)
#define REG_WORD(n, k, w, ...) r.word(#n, fbi_kind_##k, w, &u.n);
#define REG_DATA(n, w) r.data(#n, w, u.n);
    FBI_WORDS(REG_WORD, REG_DATA)
#undef REG_WORD
#undef REG_DATA
    for (const auto& s : u.states)
        fbi_hook_rest_word(u, *s);
#define REG_BITS(n) r.bits(#n, FBI_FBOXES, u.n);
    FBI_SIGNAL_ARRAYS(REG_BITS)
#undef REG_BITS
    u.scratch_pad_mux.init(r.name("scratch_pad").c_str());
    u.rfifo_mux.init(r.name("rfifo").c_str());
    u.tfifo_mux.init(r.name("tfifo").c_str());
    FBI_LAST_DELAYS(REG_LINE)
#undef REG_LINE
}

// The receive FIFO's pattern after a reset, written through the staging
// value rfifo_read_data.
void set_quadword(Data& d, uint32_t hi, uint32_t lo)
{
    uint32_t* w = d.raw_words();
    w[0] = lo;
    w[1] = hi;
}

// Fills entries 0 to 159: sixteen blocks of eight, then 32 single entries. Block 3 starts at entry
// 24 with F0000000 00003000 and entries 25 to 31 take the seven fixed rows; e = 5 writes 00500000
// 00050000 to entry 133. Afterwards rfifo_read_data still holds the value of entry 159.
void fill_rfifo_pattern(Fbi_unit& u)
{
    auto put = [&](int entry, uint32_t hi, uint32_t lo) {
        set_quadword(u.rfifo_read_data, hi, lo);
        u.rfifo->write(entry, u.rfifo_read_data);
    };
    static const uint32_t rows[7][2] = {
        {2000, 0},
        {0, 0},
        {0xABCDABCD, 0xDDEBDDEB},
        {0x55555555, 0xAAAAAAAA},
        {0x66666666, 0xBBBBBBBB},
        {0x77777777, 0xCCCCCCCC},
        {0x88888888, 0xDDDDDDDD},
    };
    for (uint32_t k = 0; k < 16; ++k) {
        const int base = static_cast<int>(8 * k);
        put(base, 0xF0000000u, k * 0x1000u);
        for (int i = 0; i < 7; ++i)
            put(base + 1 + i, rows[i][0], rows[i][1]);
    }
    for (uint32_t e = 0; e < 32; ++e)
        put(128 + static_cast<int>(e), e * 0x100000u, e * 0x10000u);
}

// A bus of the ZE Rav pins at its deasserted level, nobody driving it and
// its dead-cycle count starting again.
void release_pin_bus(Bus* b, uint32_t value)
{
    // A pin without a client or a bus arrives here as null and is skipped.
    if (!b)
        return;
    b->deposit(value);
    b->driver_count = 0;
    b->dead_cycles = 0;
}

}  // namespace

int create_fbi_unit(Fbi_unit& u, Chip* chip, const char* chip_prefix)
{
    u.chip = chip;
    // A null prefix counts as empty and gives the name "fbi"; "a." gives "a.fbi" and the state
    // prefix "a.fbi.".
    u.chip_prefix = chip_prefix ? chip_prefix : "";
    u.name = u.chip_prefix + "fbi";
    u.prefix = u.name + ".";
    register_fbi_hash_states(u);
    register_fbi_art_states(u);
    register_fbi_statistics(u);
    register_fbus_states(u.fbus, u.prefix);
    register_fbi_unit_states(u);
    return 1;
}

// Taking the command lines as a reference to an array lets the compiler reject one that does not
// have exactly FBI_FBOXES entries.
void connect_fbi_unit(Fbi_unit& u, const Fbi_wires& wires, Delay* const (&fbox_cmd_req)[FBI_FBOXES],
                      Delay* sram_accept, Delay* sdram_accept)
{
    u.wires = wires;
    std::copy(std::begin(fbox_cmd_req), std::end(fbox_cmd_req), u.fbox_cmd_req);
    u.sram_accept = sram_accept;
    u.sdram_accept = sdram_accept;
}

void reset_fbi_unit(Fbi_unit& u)
{
    // The counter as the settled halves left it, before its reset; a first
    // half comes next.
    fbi_bring_rest_in(u);
    // 1.
    u.odd_cycle = 1;
    u.rest_next_second = false;
    // Copied from odd_cycle, so it has to follow the assignment above; together with
    // rest_next_second it says that an odd first half comes next.
    u.rest_next_odd = u.odd_cycle;
    delay_reset_fill(u.cmd_type_valid.get(), 0);
    // 2. Machines.
    delay_reset_fill(u.fbi_sdone_fbox.get(), 7);
    delay_reset_fill(u.ithread_sdone_fbox.get(), 7);
    delay_reset_fill(u.signal_rec_ctl_fbox.get(), 7);
    u.art.fake_hash = 0;
    u.hash_input_prefetch_valid = u.hash_input_valid = u.hash_result_p1_valid = 0;
    u.hash_result_valid = u.hash_command_valid = u.amba_command_valid = 0;
    for (int i = 0; i < u.amba_command.word_count(); ++i)
        u.amba_command.raw_words()[i] = 0;
    u.hash_state = u.push_state = u.next_push_state = 0;
    u.cycle_count_lsw = u.cycle_count_msw = 0;
    fill_rfifo_pattern(u);
    // This line and the GPIO word further down are reached through u.wires, so the unit must be
    // connected before its first reset.
    delay_reset_fill(u.wires.atu_cbus_to_fbi, 0);
    u.atu_command = 0;
    u.scratch_pad_write_en_l = 1;
    // 3. Settings.
    u.art.enable = 1;
    delay_reset_fill(u.art.arbitor_grant_type.get(), 0);
    u.art.release_version = 2;
    // 4. The ZE Rav pins deasserted.
    Bus_client* const* pins = u.fbus.wires.pins;
    // The ready control is split over two clients, four bits here and one in ZC_RDYCTL_4, hence
    // 0xF and 1. Of the GPIO word only bit 0 is cleared; the other bits keep their levels.
    release_pin_bus(pins[ZC_PORTCTL_L] ? pins[ZC_PORTCTL_L]->bus() : nullptr, 0xF);
    release_pin_bus(pins[ZC_RDYCTL] ? pins[ZC_RDYCTL]->bus() : nullptr, 0xF);
    release_pin_bus(pins[ZC_RDYCTL_4] ? pins[ZC_RDYCTL_4]->bus() : nullptr, 1);
    *u.wires.gpio &= ~1u;

    reset_fbus_states(u.fbus);
    fbi_bind_fbus_links(u);
    u.settled = false;
    u.idle_cycles_in_a_row = 0;
    u.told_bad_push = false;
    u.getq_lost = 0;
}

void sample_fbi_queue_statistics(Fbi_unit& u)
{
    // The pending samples are older than the ones taken now, so they go in first.
    flush_settled_samples(&u);
    u.stat.hash_queue_fullness->add_sample(u.hash_fifo->count());
    u.stat.pull_queue_fullness->add_sample(u.pull_fifo->count());
    u.stat.push_queue_fullness->add_sample(u.push_fifo->count());
}

const char* fbi_req_name(uint32_t kind)
{
    static const char* const names[7] = {
        "NO_REQ", "chained_sram_req", "chained_sdram_req", "sram_req", "sdram_req", "fbi_req", "pci_req"};
    // Any kind of 7 or more gives null, which a caller has to check before printing the name.
    return kind < 7 ? names[kind] : nullptr;
}
