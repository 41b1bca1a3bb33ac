// Evaluation of the PCI unit.
#pragma once

#include <cstdint>

class Chip;

// Number field of the PCI unit's messages ("%%%c-%s|%d; %s"); the top
// object's reset sets it to 1 and save files carry it.
extern int32_t pci_message_number;

// One evaluation of the chip's PCI unit: clock type 0 with the core clock,
// 2 with the PCI clock. The unit's generated model is not built yet: the
// call is counted and nothing else changes.
void pci_sim(Chip& chip, int clk_type);

// The PCI bus transactor's step around the chips' PCI ticks (phase 1
// before them, 2 after them), driven through the transactor's hook.
void pcit_clock_hook(Chip& chip, int phase);
