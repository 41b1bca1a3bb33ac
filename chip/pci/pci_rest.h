// The whole unit at rest. An idle unit goes round the same states: the
// core clock's two phases (the bus clock runs at half the core clock) give
// two images of the block, and PCI ticks change neither. Once a tick of
// each kind has been seen to lead from one image to the next with the same
// inputs, saying nothing and writing no queue RAM, the ticks that follow
// with those inputs are left out: the few words in which the images
// differ are written, the clock pins set as the tick would leave them,
// and the outputs driven.
#pragma once

#include <cstdint>

#include "chip/pci/pci_core.h"
#include "kernel/sim/shortcuts.h"

// The outside inputs of one tick, as words (see Pci_inputs).
constexpr int PCI_REST_INPUT_WORDS = 46;
// Small arrays and wide vectors, which must hold their values at rest.
constexpr int PCI_REST_EXTRA_WORDS = 48;
// Words of the block that may differ between the two images.
constexpr int PCI_REST_DIFF_MAX = 64;

struct Pci_rest {
    // The block after a core tick of each bus clock phase (the clock pins
    // and their last values aside), and whether it is known.
    Pci_sigs image[2];
    bool have[2] = {false, false};
    uint32_t extra[PCI_REST_EXTRA_WORDS] = {};
    uint32_t in[PCI_REST_INPUT_WORDS] = {};
    // The block equals the image of its bus clock phase: as of the end of
    // the last tick, with no write from outside (writes) since.
    bool at_image = false;
    uint64_t writes = 0;
    // The queue RAM writes and the writes from outside when the images
    // were last looked at.
    uint32_t ram_writes = 0;
    uint64_t all_writes = 0;
    // Where the images differ (count -1: not worked out yet, -2: too many).
    int diff_count = -1;
    uint16_t diff[PCI_REST_DIFF_MAX] = {};
    // Kinds of tick seen to go from image to image: the clock pins at
    // entry, the kind and the phase after, and how many settle passes it
    // counted.
    struct Seen {
        uint32_t key;
        uint32_t calls;
    };
    Seen seen[8] = {};
    int seen_count = 0;
    // After repeated ticks that left the images, looking is put off for
    // a while (busy traffic would pay a copy of the block on every tick).
    int misses = 0;
    int wait = 0;
    int backoff = 1;
};

// For tests (the rest's switch is pci_unit_rest): a mode in which each
// tick the rest would leave out is run all the same, every module in every
// pass, and compared with what the rest would have given.
extern bool pci_rest_check;
extern uint64_t pci_rest_skips, pci_rest_violations;

// Forgets what was seen (a reset of the unit or its block).
void pci_rest_forget(Pci_rest& rest);
