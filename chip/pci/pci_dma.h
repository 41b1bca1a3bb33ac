// The DMA controller and SDRAM interface group of the PCI unit's
// evaluation, and its idle shortcut.
#pragma once

#include <cstdint>

#include "kernel/sim/shortcuts.h"

// What the group's idle shortcut remembers between evaluator runs.
struct Pci_dma_skip {
    static constexpr int MAX_INPUTS = 40;
    uint32_t inputs[MAX_INPUTS] = {};  // the states read from outside, at the last full run
    uint32_t request[2] = {};          // the captured command-bus request then
    uint64_t writes = ~0ull;           // state_write_generation then
    bool clock_quiet = false;          // the last rising edge moved nothing and said nothing
    bool comb_quiet = false;           // the last combinational run changed nothing, said nothing
};

// For tests: a run the shortcut would leave out is made all the same, and
// one that changes a state or prints is counted as a violation.
extern bool pci_dma_skip_check;
extern uint64_t pci_dma_skips, pci_dma_skip_violations;

struct Pci_ctx;
void pci_dma_clock(Pci_ctx& c);
void pci_dma_comb(Pci_ctx& c);
void pci_sdrif_latches(Pci_ctx& c);
void pci_tboxif_rise(Pci_ctx& c);
void pci_tboxif_logic(Pci_ctx& c);
