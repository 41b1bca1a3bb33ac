// The PCI unit "pci" of a chip: its enable setting, the block of the
// model's states, its clock inputs, its clients on the board's PCI buses,
// the sampled pins, the interrupt lines toward the interrupt controller
// and its evaluation counters.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "chip/board.h"
#include "chip/pci/pci_core.h"
#include "chip/pci/pci_rest.h"
#include "kernel/state/bus.h"

class Chip;

// The unit's board bus clients, in registration order.
enum Pci_client : int {
    PC_AD,
    PC_CBE,
    PC_PAR,
    PC_FRAME,
    PC_TRDY,
    PC_IRDY,
    PC_STOP,
    PC_DEVSEL,
    PC_PERR,
    PC_SERR,
    PC_REQ0,
    PC_REQ1,
    PC_GNT0,
    PC_GNT1,
    PC_IRQ,
    PC_RST,
    PC_COUNT
};

struct Pci_unit {
    std::string prefix;       // chip prefix + "pci."
    uint32_t art_enable = 0;  // pci.art.enable: run the unit's model
    std::unique_ptr<Pci_core> core;
    std::unique_ptr<Pci_rest> rest;  // what the unit at rest repeats
    // Clock levels.
    uint32_t B__PCI_CLK_LEFT = 0, B__PCI_CLK_RIGHT = 0, K__CORE_CLK_H = 0, K__RCLK_H = 0;
    uint32_t CBE = 0;
    Bus_client clients[PC_COUNT];
    // The board's PCI bus as sampled at the last PCI tick.
    uint32_t PCI__AD_intoPci = 0, PCI__CBE_intoPci = 0, PCI__PAR_intoPci = 0, PCI__FRAME_intoPci = 0;
    uint32_t PCI__TRDY_intoPci = 0, PCI__IRDY_intoPci = 0, PCI__STOP_intoPci = 0;
    uint32_t PCI__DEVSEL_intoPci = 0, PCI__PERR_intoPci = 0, PCI__SERR_intoPci = 0;
    uint32_t PCI__GNT_intoPci = 0, PCI__REQ_intoPci = 0, PCI__IRQ_intoPci = 0, PCI__RST_intoPci = 0;
    std::vector<Idle_line> lines;
    Delay* PIRQ = nullptr;
    Delay* PFIQ = nullptr;
    uint32_t num_logic_evals = 0;
    uint32_t num_calls = 0;
    std::vector<std::unique_ptr<State>> states;
};

// Registers the unit ("pci") and its block under the chip prefix.
void create_pci_unit(Pci_unit& unit, const char* chip_prefix);
// Clears the enable setting and reloads the block's constants: the chip
// then runs without the unit's model until a user sets the enable.
void reset_pci_unit(Chip& chip);
