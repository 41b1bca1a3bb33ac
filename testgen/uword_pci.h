// References of the bus master to the PCI slaves on the board's bus, and
// the request records the bus master's queue is loaded with.
#pragma once

#include <cstdint>
#include <vector>

#include "testgen/uword_ref.h"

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
};

// The pci kind's characteristic record, and its narrowing once the
// characteristic file has been read.
void setup_pci_chars(Cg_fbox& f);
void finish_pci_chars(Cg_fbox& f);

// The bus master's wait before a request, in cycles: drawn between the
// kind's two delay settings; the first request of a file waits at least 1.
uint32_t amba_issue_delay(Cg_uword* u);
// One request record line of the bus-master stream's meta file.
int write_amba_request(Cg_uword* u, uint32_t first, uint32_t second,
                       const std::vector<uint32_t>& data);
