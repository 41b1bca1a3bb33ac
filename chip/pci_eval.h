// Evaluation of the PCI unit.
#pragma once

#include <cstdint>

// Number field of the PCI unit's messages ("%%%c-%s|%d; %s"); the top
// object's reset sets it to 1 and save files carry it.
extern int32_t pci_message_number;
