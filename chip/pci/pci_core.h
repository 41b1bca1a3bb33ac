// The PCI unit's block of generated states ("<chip>.pci.p."): one plain
// 32-bit word per signal, the wide vectors, the word arrays and the
// display prefix, all expanded from pci_state_table.inc in registration
// order.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "chip/pci/pci_dma.h"
#include "kernel/sim/shortcuts.h"
#include "kernel/state/data.h"
#include "kernel/state/lw_array.h"
#include "kernel/state/state.h"

// Every one-word signal, in table order. A word holds whatever its rule
// stored: registered widths are names' widths, never masks.
struct Pci_sigs {
#define PCI_SIG(n, w) uint32_t n = 0;
#define PCI_VEC(n, w)
#define PCI_ARR(n, words, w, stride)
#define PCI_TXT(n)
#include "chip/pci/pci_state_table.inc"
#undef PCI_SIG
#undef PCI_VEC
#undef PCI_ARR
#undef PCI_TXT
};

// The blocks that read a word (pci_track.h): combinational and clocked.
struct Pci_touch {
    uint64_t comb, clock;
};

struct Pci_core {
    std::string name;  // unit name + ".p"
    Pci_sigs s;
#define PCI_SIG(n, w)
#define PCI_VEC(n, w) std::unique_ptr<Data> n;
#define PCI_ARR(n, words, w, stride)                                                                         \
    Lw_array n;                                                                                              \
    uint32_t n##_stride = stride;
#define PCI_TXT(n) char* n = nullptr;
#include "chip/pci/pci_state_table.inc"
#undef PCI_SIG
#undef PCI_VEC
#undef PCI_ARR
#undef PCI_TXT
    std::vector<std::unique_ptr<State>> states;
    Pci_dma_skip dma_skip;
    // Whether the last combinational run called a message: a run that
    // changed nothing and said nothing needs no repeat to confirm it.
    bool comb_spoke = false;
    // The protocol engine's combinational half at a fixed point: what it
    // read from outside then, and the deposit count; while both hold and
    // no PCI edge came, a run would change and say nothing.
    bool engine_settled = false;
    uint64_t engine_writes = 0;
    uint32_t engine_inputs[48] = {};
    // Its last rising PCI edge changed no register and said nothing, and
    // no combinational run has moved a value since: with the same inputs
    // the next edge would do the same.
    bool engine_edge_quiet = false;
    bool engine_comb_moved = false;
    uint64_t engine_edge_writes = 0;
    uint32_t engine_edge_inputs[40] = {};
    // What a module's last combinational run saw, so that a run that could
    // change nothing is skipped (pci_skip.h); one per module that uses it.
    struct Comb_memo {
        bool dirty = true;     // its registers or RAMs changed since
        bool settled = false;  // the run changed nothing and said nothing
        uint64_t writes = 0;   // state_write_generation at the run
        uint32_t in[20] = {};  // the other modules' signals it read
        // The clocked half, per edge (core rising and falling, PCI rising
        // and falling): the same for a module whose own states did not
        // change (version) since a run of that edge that changed nothing.
        uint32_t version = 0;
        bool ram_written = false;
        struct Edge {
            bool quiet = false;
            uint32_t version = 0;
            uint64_t writes = 0;
            uint32_t in[24] = {};
        } edge[4];
    };
    Comb_memo memo[5];
    // Counts of messages said and of queue RAM writes, so that a tick can
    // tell it did neither.
    uint32_t said = 0;
    uint32_t ram_writes = 0;
    bool comb_skip = true;  // off: every module runs every pass (tests)
    // Change tracking (pci_track.h): the blocks that a changed signal,
    // input or RAM word has marked since each last ran. A combinational
    // block whose mark is clear would compute what it holds already, and
    // its run is left out.
    uint64_t track_dirty = ~0ull;
    uint64_t track_writes = 0;   // state_write_generation as last seen
    uint32_t track_in[64] = {};  // the unit's inputs as last seen
    // The clocked blocks the same way, per kind of edge (the clock levels
    // before and after it): the blocks marked since each last ran at that
    // kind, and those whose last run there changed nothing. Marks since
    // the last clocked pass wait in track_edge_acc.
    uint64_t track_edge_acc = ~0ull;
    struct Edge_track {
        uint32_t key = 0;
        uint64_t dirty = ~0ull, quiet = 0;
        uint64_t acts = 0;  // the blocks that act on this kind of edge
    };
    Edge_track track_edges[16];
    int track_edge_count = 0;
    int track_edge_next = 0;           // the record tried first
    Edge_track* track_edge = nullptr;  // the clocked pass's record, while it runs
    uint32_t track_rams = 0;           // RAM words written (any of them)
    bool track_settling = false;       // in a settle's passes after its first
    bool track_inputs_seen = false;    // the tick's inputs are looked at
    bool track_was_on = false;         // the last pass ran tracked
    void touch(const Pci_touch& t)
    {
        track_dirty |= t.comb;
        track_edge_acc |= t.clock;
    }
    void touch_all()
    {
        touch({~0ull, ~0ull});
    }
    bool tracks_changes() const
    {
        return comb_skip && pci_change_tracking;
    }
    // A signal word (or any other word a rule sets) changed: its readers
    // run again. A word outside the block is looked up among the wide
    // states, and touches every block if it is none of them.
    inline void note_change(const uint32_t* at);
    // Modules whose inputs did not move skip their pass: this unit's switch
    // and the shortcut's (pci_comb_skip).
    bool skips_passes() const
    {
        return comb_skip && pci_comb_skip;
    }
};

// One row of the state table as registered.
struct Pci_state_info {
    const char* name;
    STATE_TYPE kind;
    int width;   // bits of a signal or vector, word width of an array
    int words;   // words of an array, else 0
    int stride;  // row stride of a strided array, else 0
};
// The 2,185 rows in registration order.
const std::vector<Pci_state_info>& pci_state_table();

// Names the block (unit name + "p") and registers every state of the
// table under it; every value starts at 0.
void pci_core_register(Pci_core& core, const std::string& unit_name);
// The block's part of a chip reset: the display prefix and the 115
// constants.
void pci_core_reset(Pci_core& core);
void pci_core_init_constants(Pci_core& core);
