// Change tracking of the PCI unit's combinational pass. The modules fall
// into groups; every signal has the set of groups whose files name it
// (pci_readers.inc). Each changed word, however it changed (a rule's
// assignment, a clocked write at the end of a pass, a clock pin, an input
// from the chip, a RAM word, an outside write of any state), sets the bits
// of its readers; a group runs only while its bit is set, and clears it as
// it starts. A group that ran without a change to anything it reads would
// compute the values it holds already, so the settled values, the number
// of passes and the messages are those of the full evaluation.
#pragma once

#include <cstdint>

#include "chip/pci/pci_model.h"

enum Pci_track_group : uint32_t {
    PCI_TRACK_ASB = 1u << 0,
    PCI_TRACK_TBOXIF = 1u << 1,
    PCI_TRACK_DMA = 1u << 2,
    PCI_TRACK_RESET = 1u << 3,
    PCI_TRACK_CSR_HOLD = 1u << 4,
    PCI_TRACK_CFG = 1u << 5,
    PCI_TRACK_REGS = 1u << 6,
    PCI_TRACK_INTC = 1u << 7,
    PCI_TRACK_INPUT = 1u << 8,
    PCI_TRACK_OUTPUT = 1u << 9,
    PCI_TRACK_ENGINE = 1u << 10,
    PCI_TRACK_IBQ = 1u << 11,
    PCI_TRACK_OBQ = 1u << 12,
    PCI_TRACK_PFDQ = 1u << 13,
    PCI_TRACK_AFOQ = 1u << 14,
    PCI_TRACK_AFIQ = 1u << 15,
    // The DMA group's parts, inside its own idle skip.
    PCI_TRACK_DMA_LATCHES = 1u << 16,
    PCI_TRACK_DMA_TBOXIF = 1u << 17,
    PCI_TRACK_DMA_CHAN = 1u << 18,
    PCI_TRACK_DMA_MOVER = 1u << 19,
    PCI_TRACK_DMA_ALIGN = 1u << 20,
    PCI_TRACK_DMA_SDRIF = 1u << 21,
    PCI_TRACK_DMA_PARTS = PCI_TRACK_DMA_TBOXIF | PCI_TRACK_DMA_CHAN | PCI_TRACK_DMA_MOVER |
                          PCI_TRACK_DMA_ALIGN | PCI_TRACK_DMA_SDRIF,
    PCI_TRACK_ALL = ~0u,
};

constexpr int PCI_SIG_WORDS = sizeof(Pci_sigs) / sizeof(uint32_t);
constexpr int PCI_INPUT_WORDS = sizeof(Pci_inputs) / sizeof(uint32_t);
static_assert(PCI_INPUT_WORDS <= sizeof(Pci_core::track_in) / sizeof(uint32_t), "room for the inputs");

// The groups that read each input word (each signal word's: pci_model.h).
extern const uint32_t* const pci_input_readers;

// A write of a RAM word, which no signal's readers cover: a new value
// touches the groups that read the RAM.
inline void pci_ram_write(Pci_ctx& c, uint32_t& word, uint32_t v, uint32_t groups)
{
    if (word != v) {
        word = v;
        c.core.touch(groups);
        ++c.core.track_rams;
    }
}

// A word the tick sets outside the rules (clock pins, last clock levels).
inline void pci_track_set(Pci_core& core, uint32_t& state, uint32_t v)
{
    if (state != v) {
        state = v;
        core.touch(pci_sig_readers[&state - reinterpret_cast<uint32_t*>(&core.s)]);
    }
}

// The start of a combinational run: everything moved by outside writes or
// by the inputs since the last one. Off (tests, the switch): every group
// runs and stays marked.
void pci_track_begin(Pci_core& core, const Pci_inputs& in, bool on);

// The start of a clocked pass: the kind of edge it is, and the record of
// that kind (null: the groups all run).
Pci_core::Edge_track* pci_track_edge(Pci_core& core, const Pci_inputs& in, bool on);

// Runs one group's clocked half unless its last run at this kind of edge
// changed nothing and nothing it names changed since.
template <class F>
inline void pci_track_clock(Pci_ctx& c, Pci_core::Edge_track* e, uint32_t group, F run)
{
    if (!e) {
        run();
        return;
    }
    Pci_core& core = c.core;
    if (!(e->dirty & group) && (e->quiet & group))
        return;
    e->dirty &= ~group;
    const int first = c.pending_count;
    const uint32_t said = core.said, rams = core.track_rams;
    run();
    bool changed = core.said != said || core.track_rams != rams;
    for (int i = first; i < c.pending_count && !changed; ++i)
        changed = *c.pending[i].at != c.pending[i].value;
    if (changed)
        e->quiet &= ~group;
    else
        e->quiet |= group;
}

// Runs one group's combinational half if something it reads changed.
template <class F>
inline void pci_track_run(Pci_ctx& c, bool on, uint32_t group, F run)
{
    Pci_core& core = c.core;
    if (!on) {
        run();
        return;
    }
    if (!(core.track_dirty & group))
        return;
    core.track_dirty &= ~group;
    const uint32_t said = core.said;
    run();
    // A message: the full evaluation would say it again in the next pass.
    if (core.said != said)
        core.track_dirty |= group;
}
