// The PCI unit "pci" of a chip, as far as the chip's cycle and the units
// around it meet it: its enable setting, its interrupt lines toward the
// interrupt controller and its evaluation counters. The generated states
// of the unit's model come with that model.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "chip/board.h"

class Chip;

struct Pci_unit {
    std::string prefix;       // chip prefix + "pci."
    uint32_t art_enable = 0;  // pci.art.enable: run the unit's model
    std::vector<Idle_line> lines;
    Delay* PIRQ = nullptr;
    Delay* PFIQ = nullptr;
    uint32_t num_logic_evals = 0;
    uint32_t num_calls = 0;
    std::vector<std::unique_ptr<State>> states;
};

// Registers the unit ("pci") under the chip prefix.
void create_pci_unit(Pci_unit& unit, const char* chip_prefix);
// Clears the enable setting: the chip then runs without the unit's model.
void reset_pci_unit(Chip& chip);
