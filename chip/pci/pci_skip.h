// Skipping a module's combinational half when it could change nothing.
// Its rules are a function of its own registers and RAMs, of its own
// signals and of a few signals of other modules. When its last run changed
// nothing and printed nothing, its clocked half changed no register or RAM
// since, nothing outside the model wrote a state, and those few signals are
// as they were, running it again would give the same values once more: the
// pass is skipped, exactly.
#pragma once

#include <cstdint>

#include "chip/pci/pci_model.h"
#include "kernel/state/state.h"

// The other modules' signals a half reads, as a table of the block's
// fields.
using Pci_field = uint32_t Pci_sigs::*;

enum Pci_memo_slot { PCI_MEMO_IBQ, PCI_MEMO_OBQ, PCI_MEMO_PFDQ, PCI_MEMO_AFOQ, PCI_MEMO_AFIQ };

void pci_ram_touched(Pci_core& core, const uint32_t* word);

// A module's clocked half writes its RAMs (one or two): the blocks that
// read them run again.
inline void pci_memo_ram(Pci_ctx& c, Pci_memo_slot slot, const Lw_array& ram, const Lw_array* also = nullptr)
{
    c.core.memo[slot].dirty = true;
    pci_ram_touched(c.core, ram.words());
    if (also)
        pci_ram_touched(c.core, also->words());
    ++c.core.track_rams;
    c.core.memo[slot].ram_written = true;
    ++c.core.ram_writes;
}

// The clocked halves the same way: a module's rules for one edge are a
// function of its own states and RAMs and of a few signals of other
// modules. A run of that edge that changed nothing, wrote no RAM and
// printed nothing, with the module's own states unchanged since (its
// version) and those signals as they were, would do the same again.
// Which of the module's four edges this pass is (-1: none of them, or
// more than one).
inline int pci_memo_edge(const Pci_ctx& c)
{
    const int n =
        c.core_rise() + c.core_fall() + c.pci_rise() + (c.S._last_B__PCI_CLK_H_OUT && !c.S.B__PCI_CLK_H_OUT);
    if (n != 1)
        return -1;
    return c.core_rise() ? 0 : c.core_fall() ? 1 : c.pci_rise() ? 2 : 3;
}

// Runs the module's clocked half `run` unless it may be skipped; marks the
// module dirty (and a new version) when the run changed any of its states.
template <int N, class F>
inline void pci_memo_clock(Pci_ctx& c, Pci_memo_slot slot, const Pci_field (&in)[N], F run)
{
    static_assert(N <= 24, "memo inputs");
    Pci_core::Comb_memo& m = c.core.memo[slot];
    const int k = pci_memo_edge(c);
    if (k >= 0 && c.skips_passes) {
        const Pci_core::Comb_memo::Edge& e = m.edge[k];
        bool same = e.quiet && e.version == m.version && e.writes == state_write_generation;
        for (int i = 0; same && i < N; ++i)
            same = e.in[i] == c.S.*in[i];
        if (same)
            return;
    }
    const int first = c.pending_count;
    const bool spoke_before = c.core.comb_spoke;
    c.core.comb_spoke = false;
    m.ram_written = false;
    run();
    bool changed = m.ram_written || c.core.comb_spoke;
    for (int i = first; i < c.pending_count && !changed; ++i)
        changed = *c.pending[i].at != c.pending[i].value;
    c.core.comb_spoke |= spoke_before;
    if (changed) {
        m.dirty = true;
        ++m.version;
    }
    if (k >= 0) {
        Pci_core::Comb_memo::Edge& e = m.edge[k];
        e.quiet = !changed;
        e.version = m.version;
        e.writes = state_write_generation;
        for (int i = 0; i < N; ++i)
            e.in[i] = c.S.*in[i];
    }
}

// The combinational half's guard: true when the run may be skipped.
// Otherwise the caller runs the body between pci_memo_begin and
// pci_memo_end.
template <int N>
inline bool pci_memo_skip(Pci_ctx& c, Pci_memo_slot slot, const Pci_field (&in)[N])
{
    static_assert(N <= 20, "memo inputs");
    const Pci_core::Comb_memo& m = c.core.memo[slot];
    if (!c.skips_passes || m.dirty || !m.settled || m.writes != state_write_generation)
        return false;
    for (int i = 0; i < N; ++i)
        if (m.in[i] != c.S.*in[i])
            return false;
    return true;
}

struct Pci_memo_run {
    bool changed_before, spoke_before;
};
inline Pci_memo_run pci_memo_begin(Pci_ctx& c)
{
    Pci_memo_run r{c.changed, c.core.comb_spoke};
    c.changed = false;
    c.core.comb_spoke = false;
    return r;
}
template <int N>
inline void pci_memo_end(Pci_ctx& c, Pci_memo_slot slot, const Pci_field (&in)[N], Pci_memo_run r)
{
    Pci_core::Comb_memo& m = c.core.memo[slot];
    m.settled = !c.changed && !c.core.comb_spoke;
    if (c.changed)
        ++m.version;
    m.dirty = false;
    m.writes = state_write_generation;
    for (int i = 0; i < N; ++i)
        m.in[i] = c.S.*in[i];
    c.changed |= r.changed_before;
    c.core.comb_spoke |= r.spoke_before;
}
