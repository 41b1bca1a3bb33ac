// The PCI unit "pci" of a chip: its enable setting, the block of the
// model's states, its clock inputs, its clients on the board's PCI buses,
// the sampled pins, the interrupt lines toward the interrupt controller
// and its evaluation counters.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "chip/base/board.h"
#include "chip/pci/pci_core.h"
#include "chip/pci/pci_rest.h"
#include "kernel/state/bus.h"
#include "kernel/state/delay.h"

struct Core_signals;
class Data;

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

// The other units' reset lines the unit drives, in this order: the six
// microengines', the FBI's, the SRAM controller's, the SDRAM controller's.
constexpr int PCI_RESET_LINES = 9;

// What the unit reads and drives of its neighbours, bound once when the
// chip is built, grouped by the unit that drives each. The unit reads its
// inputs before its evaluation in each PCI tick [in] and drives its
// outputs after it [out].
struct Pci_wires {
    // Driven by the core: its bus [in; the clock pins too].
    const Core_signals* core_bus = nullptr;
    // The chip's data bus between the core and the slaves and its drive
    // flag [in, out].
    uint32_t* b_d = nullptr;
    uint32_t* b_d_drive = nullptr;
    // The chip's own: the microengines' core-clock phase [each tick], the
    // PCI pins IDSEL [in; the pin words] and CFN [in, out], the reset
    // output [out].
    const uint32_t* fbox_odd_cycle = nullptr;
    uint32_t* pci_idsel = nullptr;
    const uint32_t* pci_cfn = nullptr;
    uint32_t* reset_out = nullptr;
    // Driven by the clock generator: the board reset [in]; the core reset,
    // which the unit drives in its place [out] (named reads of the
    // generator's face).
    const uint32_t* board_reset_l = nullptr;
    uint32_t* c_reset = nullptr;
    // Driven by the microengines and the FBI's arbiter: the command bus,
    // its type word and the FBI's strobe for it [in].
    const Data* cmd_bus = nullptr;
    const uint32_t* cmd_type = nullptr;
    const Delay* cmd_type_valid = nullptr;
    // Driven by the SDRAM controller: its lines toward the unit [in].
    const Delay* sdr_push_data = nullptr;
    const Delay* sdr_data_push = nullptr;
    const Delay* sdr_req_taken = nullptr;
    const Delay* sdr_par_err = nullptr;
    const Delay* sdr_push_ctx = nullptr;
    const Delay* sdr_pull_ctx = nullptr;
    // Driven by the unit: the other units' reset lines [out].
    Delay* reset_lines[PCI_RESET_LINES] = {};
    // Driven by the unit: the core bus interface's SDRAM request lines
    // (the SDRAM controller reads them), its signal-done lines (the
    // microengines read them) and its wait output [out].
    Delay* sdr_req = nullptr;
    Delay* sdr_pull_data = nullptr;
    Delay* rd_wr = nullptr;
    Delay* cmd_addr = nullptr;
    Delay* sdr_req_ctx = nullptr;
    Delay* sdr_byte_mask = nullptr;
    Delay* sdone_fbox = nullptr;
    Delay* sdone_ctx = nullptr;
    uint32_t* b_wait = nullptr;
};

// A reset line the unit holds at its level through the line's kernel
// default (pci_reset_lines_held): the held level and the default the line
// had before. Without the unit a line whose default is still the held one
// gets its own back.
struct Pci_held_reset_line {
    bool held = false;
    uint32_t level = 0;
    uint32_t value = 0;
    Delay::Default_kind kind = Delay::DEFAULT_NONE;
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
    Pci_wires wires;
    // By reset line (see PCI_RESET_LINES); any held at all.
    Pci_held_reset_line held_resets[PCI_RESET_LINES];
    bool holds_reset_lines = false;
};

// What the neighbours read of the unit without a line, by name: its model
// switch.
inline const uint32_t* pci_enable_word(const Pci_unit& u)
{
    return &u.art_enable;
}

// Registers the unit ("pci") and its block under the chip prefix.
void create_pci_unit(Pci_unit& unit, const char* chip_prefix);
// Binds the wires once every neighbour exists.
void connect_pci_unit(Pci_unit& unit, const Pci_wires& wires);
// Clears the enable setting and reloads the block's constants: the chip
// then runs without the unit's model until a user sets the enable.
void reset_pci_unit(Pci_unit& unit);
