// References of the bus master to the PCI slaves on the board's bus, and
// the request records the bus master's queue is loaded with.
#pragma once

#include <cstdint>
#include <vector>

#include "testgen/uword/uword_ref.h"

class Cg_fbox;

class Cg_uword_pci : public Cg_uword_io_ref {
public:
    Cg_uword_pci(Cg_fbox* f, Cg_uword* p);
    ~Cg_uword_pci() override;
    static Cg_uword* gen_uword(Cg_fbox* f, Cg_uword* previous);
    void print_source() override;
    int print_amba_request() override;
    int trdy_delay = 6;      // 0..5; 6 undrawn
    int spec_behavior = 10;  // pci_behavior_names; 10 undrawn

    // What the slave's behaviours do to this reference: the words a target
    // abort ends (bit i: word i), and whether the words after the first are
    // lost with it (a memory write burst).
    uint32_t aborted_words = 0;
    bool abort_drops_rest = false;

    // Sets the reference's behaviours up on the slave's words and runs its
    // transactions through them (at its address, alu_out).
    void meet_slave();

    // The slave word a reference address names: slave bit and word offset,
    // the same for memory and I/O space.
    static uint32_t slave_key(uint32_t word) { return word & 0x7FF; }
    // The behaviours a request record sets up on its first word, in order:
    // a TRDY# delay in front, the behaviour itself (8, the barrier, for
    // none), and after a disconnect without data a second pair for the
    // retry.
    static std::vector<int> slave_behaviors(int spec_behavior, int trdy_delay);

private:
    void undo_slave();
    // What apply added to the fbox's behaviour lists.
    uint32_t set_up_at_ = 0;
    size_t set_up_ = 0;
    std::vector<uint32_t> used_;  // the words reached, one entry per arrival
};

// The pci kind's characteristic record, and its narrowing once the
// characteristic file has been read.
void setup_pci_chars(Cg_fbox& f);
void finish_pci_chars(Cg_fbox& f);

// The bus master's wait before a request, in cycles: drawn between the
// kind's two delay settings; the first request of a file waits at least 1.
uint32_t amba_issue_delay(Cg_uword* u);
// One request record line of the bus-master stream's meta file.
int write_amba_request(Cg_uword* u, uint32_t first, uint32_t second, const std::vector<uint32_t>& data);
