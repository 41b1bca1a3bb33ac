#include "chip/pci/pci_track.h"

#include <array>
#include <cstddef>
#include <cstring>
#include <emmintrin.h>
#include <iterator>
#include <string_view>

#include "kernel/state/state.h"

namespace {

constexpr std::array<Pci_touch, PCI_SIG_WORDS> sig_touch_table()
{
    std::array<Pci_touch, PCI_SIG_WORDS> a{};
#define PCI_READ(n, comb, clock) a[offsetof(Pci_sigs, n) / sizeof(uint32_t)] = {comb, clock};
#define PCI_READ_IN(n, comb, clock)
#define PCI_READ_WIDE(n, comb, clock)
#include "chip/pci/pci_readers.inc"
#undef PCI_READ
#undef PCI_READ_IN
#undef PCI_READ_WIDE
    return a;
}

constexpr std::array<Pci_touch, PCI_INPUT_WORDS> input_touch = [] {
    std::array<Pci_touch, PCI_INPUT_WORDS> a{};
#define PCI_READ(n, comb, clock)
#define PCI_READ_IN(n, comb, clock)                                                                          \
    for (size_t i = 0; i < sizeof(Pci_inputs::n) / sizeof(uint32_t); ++i)                                    \
        a[offsetof(Pci_inputs, n) / sizeof(uint32_t) + i] = {comb, clock};
#define PCI_READ_WIDE(n, comb, clock)
#include "chip/pci/pci_readers.inc"
#undef PCI_READ
#undef PCI_READ_IN
#undef PCI_READ_WIDE
    return a;
}();

struct Wide_touch {
    std::string_view name;
    Pci_touch touch;
};
constexpr Wide_touch wide_touch[] = {
#define PCI_READ(n, comb, clock)
#define PCI_READ_IN(n, comb, clock)
#define PCI_READ_WIDE(n, comb, clock) {#n, {comb, clock}},
#include "chip/pci/pci_readers.inc"
#undef PCI_READ
#undef PCI_READ_IN
#undef PCI_READ_WIDE
};
// A wide state no block names: nothing to run again.
constexpr Pci_touch touch_of(std::string_view name)
{
    for (const Wide_touch& w : wide_touch)
        if (w.name == name)
            return w.touch;
    return {0, 0};
}

bool within(const uint32_t* at, const uint32_t* words, int count)
{
    return words && at >= words && at < words + count;
}

void (*const comb_blocks[])(Pci_ctx&) = {
#define PCI_COMB(b, f) f,
#define PCI_CLOCK(b, f, e)
#include "chip/pci/pci_blocks.inc"
#undef PCI_COMB
#undef PCI_CLOCK
};
void (*const clock_blocks[])(Pci_ctx&) = {
#define PCI_COMB(b, f)
#define PCI_CLOCK(b, f, e) f,
#include "chip/pci/pci_blocks.inc"
#undef PCI_COMB
#undef PCI_CLOCK
};
// The edge each clocked block acts on.
bool (Pci_ctx::*const clock_edges[])() const = {
#define PCI_COMB(b, f)
#define PCI_CLOCK(b, f, e) &Pci_ctx::e,
#include "chip/pci/pci_blocks.inc"
#undef PCI_COMB
#undef PCI_CLOCK
};
constexpr uint64_t comb_all = PCI_COMB_BLOCKS == 64 ? ~0ull : (1ull << PCI_COMB_BLOCKS) - 1;

}  // namespace

constexpr std::array<Pci_touch, PCI_SIG_WORDS> pci_sig_touch = sig_touch_table();
const Pci_touch* const pci_input_touch = input_touch.data();

void pci_note_wide_change(Pci_core& core, const uint32_t* at)
{
#define PCI_SIG(n, w)
#define PCI_VEC(n, w)                                                                                        \
    if (core.n && within(at, core.n->raw_words(), core.n->word_count())) {                                   \
        core.touch(touch_of(#n));                                                                            \
        return;                                                                                              \
    }
#define PCI_ARR(n, size, w, stride)                                                                          \
    if (within(at, core.n.words(), core.n.count())) {                                                        \
        core.touch(touch_of(#n));                                                                            \
        return;                                                                                              \
    }
#define PCI_TXT(n)
#include "chip/pci/pci_state_table.inc"
#undef PCI_SIG
#undef PCI_VEC
#undef PCI_ARR
#undef PCI_TXT
    core.touch_all();
}

void pci_ram_touched(Pci_core& core, const uint32_t* word)
{
    const uint64_t before = core.track_edge_acc;
    core.track_edge_acc = 0;
    pci_note_wide_change(core, word);
    // A clocked block later in this pass reads the new word.
    if (core.track_edge)
        core.track_edge->dirty |= core.track_edge_acc;
    core.track_edge_acc |= before;
}

namespace {

// Outside writes and the inputs since the last pass.
void track_outside(Pci_core& core, const Pci_inputs& in)
{
    if (core.track_writes != state_write_generation) {
        core.track_writes = state_write_generation;
        core.touch_all();
    }
    if (core.track_inputs_seen)
        return;
    const uint32_t* w = reinterpret_cast<const uint32_t*>(&in);
    uint32_t* seen = core.track_in;
    // Four words at a time: mostly one or two of them moved.
    static_assert(PCI_INPUT_WORDS % 4 == 0, "the inputs in fours of words");
    for (int i = 0; i < PCI_INPUT_WORDS; i += 4) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(w + i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(seen + i));
        const int same = _mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(a, b)));
        if (same == 15)
            continue;
        for (int j = 0; j < 4; ++j) {
            if (!((same >> j) & 1)) {
                seen[i + j] = w[i + j];
                core.touch(pci_input_touch[i + j]);
            }
        }
    }
}

}  // namespace

void pci_track_inputs(Pci_core& core, const Pci_inputs& in)
{
    if (!core.tracks_changes())
        return;
    core.track_inputs_seen = false;
    track_outside(core, in);
    core.track_inputs_seen = true;
}

void pci_track_input(Pci_core& core, const Pci_inputs& in, const uint32_t& word)
{
    const size_t j = static_cast<size_t>(&word - reinterpret_cast<const uint32_t*>(&in));
    if (core.track_inputs_seen && core.track_in[j] != word) {
        core.track_in[j] = word;
        core.touch(pci_input_touch[j]);
    }
}

void pci_track_begin(Pci_core& core, const Pci_inputs& in, bool on)
{
    if (!on) {
        core.touch_all();
        return;
    }
    // The passes of one settle after the first see the same inputs and no
    // outside write.
    if (!core.track_settling)
        track_outside(core, in);
}

Pci_core::Edge_track* pci_track_edge(Pci_core& core, const Pci_inputs& in, bool on)
{
    if (!on) {
        core.touch_all();
        return nullptr;
    }
    track_outside(core, in);
    const Pci_sigs& S = core.s;
    uint32_t key = 0, any = 0;
#define PCI_KEY_BIT(n)                                                                                       \
    key = key << 1 | (S.n & 1);                                                                              \
    any |= S.n;
    PCI_EDGE_KEY(PCI_KEY_BIT)
#undef PCI_KEY_BIT
    if (any > 1)
        return nullptr;  // a deposited level: no kind of edge
    const uint64_t acc = core.track_edge_acc;
    core.track_edge_acc = 0;
    const int count = core.track_edge_count;
    if (acc)
        for (int i = 0; i < count; ++i)
            core.track_edges[i].dirty |= acc;
    // The kinds of edge come round in a fixed order: the record after the
    // last one found is tried first.
    int at = core.track_edge_next < count && core.track_edges[core.track_edge_next].key == key
                 ? core.track_edge_next
                 : -1;
    for (int i = 0; at < 0 && i < count; ++i)
        if (core.track_edges[i].key == key)
            at = i;
    if (at >= 0) {
        core.track_edge_next = at + 1 == count ? 0 : at + 1;
        return &core.track_edges[at];
    }
    Pci_core::Edge_track* found = nullptr;
    if (count < static_cast<int>(std::size(core.track_edges))) {
        found = &core.track_edges[core.track_edge_count++];
        *found = {key, ~0ull, 0, 0};
        // The blocks that act on this kind of edge.
        const Pci_ctx probe{core, core.s, core.s, in};
        for (int b = 0; b < PCI_CLOCK_BLOCKS; ++b)
            if ((probe.*clock_edges[b])())
                found->acts |= 1ull << b;
    }
    return found;
}

bool pci_track_check = false;
uint64_t pci_track_checked = 0, pci_track_violations = 0;

namespace {

// Every block in order, each marked one as the tracked pass runs it; one
// the pass would leave out must change nothing and say nothing.
[[gnu::noinline]] void comb_checked(Pci_ctx& c)
{
    Pci_core& core = c.core;
    uint64_t& dirty = core.track_dirty;
    for (int b = 0; b < PCI_COMB_BLOCKS; ++b) {
        const uint64_t bit = 1ull << b;
        const bool marked = dirty & bit;
        dirty &= ~bit;
        const uint32_t said = core.said;
        const bool changed = c.changed;
        c.changed = false;
        comb_blocks[b](c);
        if (!marked) {
            ++pci_track_checked;
            if (c.changed || core.said != said)
                ++pci_track_violations;
        }
        if (core.said != said)
            dirty |= bit;
        c.changed = c.changed || changed;
    }
}

// The same at an edge: a block left out (quiet and unmarked) must change
// no register and no RAM and say nothing, and one that does not act on
// this kind of edge must not even write.
[[gnu::noinline]] void clock_checked(Pci_ctx& c, Pci_core::Edge_track& e)
{
    Pci_core& core = c.core;
    for (int b = 0; b < PCI_CLOCK_BLOCKS; ++b) {
        const uint64_t bit = 1ull << b;
        const bool acts = e.acts & bit, run = acts && ((e.dirty | ~e.quiet) & bit);
        if (acts)
            e.dirty &= ~bit;
        const uint32_t said = core.said, rams = core.track_rams;
        const int pending = c.pending_count;
        c.put_changed = false;
        clock_blocks[b](c);
        const bool moved = c.put_changed || core.said != said || core.track_rams != rams;
        if (run) {
            if (moved)
                e.quiet &= ~bit;
            else
                e.quiet |= bit;
            continue;
        }
        ++pci_track_checked;
        if (moved || (!acts && c.pending_count != pending))
            ++pci_track_violations;
    }
}

}  // namespace

void pci_track_comb(Pci_ctx& c)
{
    if (pci_track_check) [[unlikely]] {
        comb_checked(c);
        return;
    }
    Pci_core& core = c.core;
    uint64_t& dirty = core.track_dirty;
    // The marked blocks in order; a block marks those after it for this
    // pass and those before it (itself too) for the next.
    for (uint64_t todo = dirty & comb_all; todo;) {
        const uint64_t bit = todo & -todo;
        dirty &= ~bit;
        const uint32_t said = core.said;
        comb_blocks[__builtin_ctzll(bit)](c);
        // A message: the full evaluation would say it again in the next
        // pass.
        if (core.said != said)
            dirty |= bit;
        todo = dirty & comb_all & -(bit << 1);
    }
}

void pci_track_clock(Pci_ctx& c, Pci_core::Edge_track& e)
{
    Pci_core& core = c.core;
    core.track_edge = &e;
    if (pci_track_check) [[unlikely]] {
        clock_checked(c, e);
        core.track_edge = nullptr;
        return;
    }
    // The blocks marked, or whose last run at this kind changed something,
    // in order (a RAM write may mark one further on).
    for (uint64_t todo = (e.dirty | ~e.quiet) & e.acts; todo;) {
        const uint64_t bit = todo & -todo;
        e.dirty &= ~bit;
        const uint32_t said = core.said, rams = core.track_rams;
        c.put_changed = false;
        clock_blocks[__builtin_ctzll(bit)](c);
        if (c.put_changed || core.said != said || core.track_rams != rams)
            e.quiet &= ~bit;
        else
            e.quiet |= bit;
        todo = (e.dirty | ~e.quiet) & e.acts & -(bit << 1);
    }
    core.track_edge = nullptr;
}

void pci_track_comb_all(Pci_ctx& c)
{
    for (auto* f : comb_blocks)
        f(c);
}

void pci_track_clock_all(Pci_ctx& c)
{
    for (auto* f : clock_blocks)
        f(c);
}

void pci_track_forget_skips(Pci_core& core)
{
    for (Pci_core::Comb_memo& m : core.memo) {
        m.dirty = true;
        m.settled = false;
        for (Pci_core::Comb_memo::Edge& e : m.edge)
            e.quiet = false;
    }
    core.engine_settled = false;
    core.engine_edge_quiet = false;
    core.engine_comb_moved = true;
    core.dma_skip.clock_quiet = core.dma_skip.comb_quiet = false;
}
