// Change tracking of the PCI unit's evaluation. The evaluation is a list
// of blocks, each one function (pci_blocks.inc), run in a fixed order:
// the combinational blocks in every settling pass, the clocked blocks at
// every edge. Every word a block may read has the set of blocks that read
// it (pci_readers.inc, made from the sources by scripts/pci_readers.py).
// Each changed word, however it changed (a rule's assignment, a clocked
// write at the end of a pass, a clock pin, an input from the chip, a RAM
// word, an outside write of any state), marks its readers; a block runs
// only while it is marked, and clears its mark as it starts. A block that
// ran without a change to anything it reads would compute the values it
// holds already, so the settled values, the number of passes and the
// messages are those of the full evaluation.
#pragma once

#include <cstdint>

#include "chip/pci/pci_model.h"

// The clock levels that make up a kind of edge, and the bus clock's phase
// as the core clock sees it: a clocked block's record is kept per kind,
// and within one kind these levels are the same at every edge, so their
// changes mark no clocked block.
#define PCI_EDGE_KEY(X)                                                                                      \
    X(_last_K__CORE_CLK_H_OUT)                                                                               \
    X(K__CORE_CLK_H_OUT)                                                                                     \
    X(_last_C__ICORE_CLK_H_OUT)                                                                              \
    X(C__ICORE_CLK_H_OUT)                                                                                    \
    X(_last_K__BUSCLK_H_OUT)                                                                                 \
    X(K__BUSCLK_H_OUT)                                                                                       \
    X(_last_B__PCI_CLK_H_OUT)                                                                                \
    X(B__PCI_CLK_H_OUT)                                                                                      \
    X(_last_B__PCI_CLK_FAST)                                                                                 \
    X(B__PCI_CLK_FAST)                                                                                       \
    X(p_qcsl__c_q__icore_clk_IN)                                                                             \
    X(pci_asb__p_asb_ctrl__deskewed_busclk)                                                                  \
    X(pci_asb__p_asb_ctrl__ODD_CYCLES)

// The blocks in order, as bit numbers.
enum Pci_comb_block : int {
#define PCI_COMB(b, f) PCI_COMB_##b,
#define PCI_CLOCK(b, f, e)
#include "chip/pci/pci_blocks.inc"
#undef PCI_COMB
#undef PCI_CLOCK
    PCI_COMB_BLOCKS
};
enum Pci_clock_block : int {
#define PCI_COMB(b, f)
#define PCI_CLOCK(b, f, e) PCI_CLOCK_##b,
#include "chip/pci/pci_blocks.inc"
#undef PCI_COMB
#undef PCI_CLOCK
    PCI_CLOCK_BLOCKS
};
static_assert(PCI_COMB_BLOCKS <= 64 && PCI_CLOCK_BLOCKS <= 64, "one word of marks per kind of block");

constexpr int PCI_SIG_WORDS = sizeof(Pci_sigs) / sizeof(uint32_t);
constexpr int PCI_INPUT_WORDS = sizeof(Pci_inputs) / sizeof(uint32_t);
static_assert(PCI_INPUT_WORDS <= sizeof(Pci_core::track_in) / sizeof(uint32_t), "room for the inputs");

// The blocks that read each input word (each signal word's: pci_model.h).
extern const Pci_touch* const pci_input_touch;

// A word the tick sets outside the rules (clock pins, last clock levels).
inline void pci_track_set(Pci_core& core, uint32_t& state, uint32_t v)
{
    if (state != v) {
        state = v;
        core.touch(pci_sig_touch[&state - reinterpret_cast<uint32_t*>(&core.s)]);
    }
}

// A RAM word (or any word outside the signal block) that a clocked block
// wrote or is about to write: its readers run again, and a clocked block
// later in the same pass that reads it is no longer quiet.
void pci_ram_touched(Pci_core& core, const uint32_t* word);
inline void pci_ram_write(Pci_ctx& c, uint32_t& word, uint32_t v)
{
    if (word != v) {
        word = v;
        pci_ram_touched(c.core, &word);
        ++c.core.track_rams;
    }
}

// The inputs of a tick, looked at once for what moved since the last
// pass (after that the passes of the tick take them as seen), and one
// input word the tick moved itself.
void pci_track_inputs(Pci_core& core, const Pci_inputs& in);
void pci_track_input(Pci_core& core, const Pci_inputs& in, const uint32_t& word);

// The start of a combinational run: everything moved by outside writes or
// by the inputs since the last one. Off (tests, the switch): every block
// runs and stays marked.
void pci_track_begin(Pci_core& core, const Pci_inputs& in, bool on);

// The start of a clocked pass: the kind of edge it is, and the record of
// that kind (null: the blocks all run).
Pci_core::Edge_track* pci_track_edge(Pci_core& core, const Pci_inputs& in, bool on);

// The combinational pass and the clocked pass, running only the marked
// blocks (and, at an edge, those whose last run at its kind changed
// something).
void pci_track_comb(Pci_ctx& c);
void pci_track_clock(Pci_ctx& c, Pci_core::Edge_track& e);
// Every block in order, none left out.
void pci_track_comb_all(Pci_ctx& c);
void pci_track_clock_all(Pci_ctx& c);

// For tests: every block runs in every tracked pass, and one the pass
// would leave out that changes something or says something is counted as
// a violation.
extern bool pci_track_check __attribute__((visibility("hidden")));
extern uint64_t pci_track_checked, pci_track_violations;

// The full evaluation keeps skips of its own (pci_skip.h, the protocol
// engine's, the DMA group's), which the tracked passes leave unrun: the
// first full evaluation after tracked ones starts them afresh.
void pci_track_forget_skips(Pci_core& core);
