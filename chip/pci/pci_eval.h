// Evaluation of the PCI unit: the tick frame, the settle loop and the
// boundary with the chip and the board.
#pragma once

#include <cstdint>

struct Pci_unit;
struct Pci_core;
struct Pci_inputs;

// Number field of the PCI unit's messages ("%%%c-%s|%d; %s"); the top
// object's reset sets it to 1 and save files carry it.
extern int32_t pci_message_number;

// Evaluator runs that may still change something before a tick gives up.
constexpr int PCI_SETTLE_LIMIT = 100;

// One tick of the chip's PCI unit: clock type 0 with the core clock, 2
// with the PCI clock; any other type is reported and only drives the
// outputs.
void pci_sim(Pci_unit& unit, int clk_type);
// The same tick run in full (pci_sim may leave out the ticks of a unit at
// rest, see pci_rest.h).
void pci_sim_tick(Pci_unit& unit, int clk_type);
// Sets the model's clock inputs (and the ASB bridge's wait output, which
// follows the core's write signal at once).
void pci_set_clock_pins(Pci_core& core, uint32_t pci_left, uint32_t pci_right, uint32_t core_clk,
                        uint32_t rclk, uint32_t asb_write);
// What the unit reads from its neighbours and its pins, as a tick's
// evaluator runs see it.
void pci_gather_inputs(const Pci_unit& unit, Pci_inputs& in);
// One evaluator run with the edge flag, or runs without it until one
// changes nothing (at most PCI_SETTLE_LIMIT of them change something).
int pci_settle(Pci_core& core, int edge, const Pci_inputs& inputs);
// One evaluator run: 1 when it changed a compared state.
int pci_core_eval(Pci_core& core, int edge, const Pci_inputs& inputs);

// The board's PCI bus into the unit's pin states (PCI ticks only).
void pci_sample_pins(Pci_unit& unit);
// The model's outputs onto the board, into the other units' lines and to
// the core's bus, after every tick.
void pci_drive_outputs(Pci_unit& unit);

// The PCI bus transactor's step around the chips' PCI ticks (phase 1
// before them, 2 after them), driven through the transactor's hook.
void pcit_clock_hook(int phase);

// A test's stand-in for one module's combinational rules, run after the
// others in every combinational pass (null: none).
extern void (*pci_test_comb_hook)(Pci_core& core, bool& changed);
