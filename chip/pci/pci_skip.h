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
#include "kernel/state.h"

enum Pci_memo_slot { PCI_MEMO_IBQ, PCI_MEMO_OBQ, PCI_MEMO_PFDQ, PCI_MEMO_AFOQ, PCI_MEMO_AFIQ };

// A module's clocked half: any of its pending writes from `first` on that
// changes its state marks the module dirty.
inline void pci_memo_mark(Pci_ctx& c, Pci_memo_slot slot, int first)
{
    Pci_core::Comb_memo& m = c.core.memo[slot];
    for (int i = first; i < c.pending_count && !m.dirty; ++i)
        if (*c.pending[i].at != c.pending[i].value)
            m.dirty = true;
}

// The combinational half's guard: true when the run may be skipped.
// Otherwise the caller runs the body between pci_memo_begin and
// pci_memo_end.
template <int N>
inline bool pci_memo_skip(Pci_ctx& c, Pci_memo_slot slot, const uint32_t (&in)[N])
{
    static_assert(N <= 20, "memo inputs");
    const Pci_core::Comb_memo& m = c.core.memo[slot];
    if (!c.core.comb_skip || m.dirty || !m.settled || m.writes != state_write_generation)
        return false;
    for (int i = 0; i < N; ++i)
        if (m.in[i] != in[i])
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
inline void pci_memo_end(Pci_ctx& c, Pci_memo_slot slot, const uint32_t (&in)[N], Pci_memo_run r)
{
    Pci_core::Comb_memo& m = c.core.memo[slot];
    m.settled = !c.changed && !c.core.comb_spoke;
    m.dirty = false;
    m.writes = state_write_generation;
    for (int i = 0; i < N; ++i)
        m.in[i] = in[i];
    c.changed |= r.changed_before;
    c.core.comb_spoke |= r.spoke_before;
}
