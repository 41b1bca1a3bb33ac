/*
 * Builds, wires and resets a chip's PCI unit. Creation allocates the core and rest blocks,
 * registers the unit's words as named states under the chip prefix, and sets up the bus clients
 * and the two interrupt lines. Connecting copies in the pointers to the neighbours, and reset
 * works on the enable word and the two blocks, leaving the wires bound. The states are given
 * addresses of words inside the unit, so the unit has to stay in place once created.
 */
#include "chip/pci/pci_unit.h"

namespace {

// Indexed by Pci_client, so the order must follow that enum: entry 10, PC_REQ0, is "PCI__REQ0". A
// name too few would still compile and leave a null last entry, which the string concatenation in
// create_pci_unit cannot take.
const char* const client_buses[PC_COUNT] = {
    "PCI__AD",   "PCI__CBE",  "PCI__PAR",  "PCI__FRAME", "PCI__TRDY", "PCI__IRDY", "PCI__STOP", "PCI__DEVSEL",
    "PCI__PERR", "PCI__SERR", "PCI__REQ0", "PCI__REQ1",  "PCI__GNT0", "PCI__GNT1", "PCI__IRQ",  "PCI__RST"};

}  // namespace

void create_pci_unit(Pci_unit& u, const char* chip_prefix)
{
    // A null prefix counts as an empty one. With "c0." the unit is "c0.pci" and its states begin
    // with "c0.pci."; the core block gets the name without the last dot.
    const std::string unit = std::string(chip_prefix ? chip_prefix : "") + "pci";
    u.prefix = unit + ".";
    // The unit owns the State objects through u.states, while the words they refer to are its own
    // members.
    auto add = [&u](const std::string& name, STATE_TYPE kind, int width, uint32_t* word) {
        u.states.emplace_back(new State(name.c_str(), kind, width, word));
    };
    add(u.prefix + "art.enable", MODEL_ARTIFACT, 1, &u.art_enable);
    u.core = std::make_unique<Pci_core>();
    u.rest = std::make_unique<Pci_rest>();
    pci_core_register(*u.core, unit);
    add(u.prefix + "B__PCI_CLK_LEFT", SIGNAL, 1, &u.B__PCI_CLK_LEFT);
    add(u.prefix + "B__PCI_CLK_RIGHT", SIGNAL, 1, &u.B__PCI_CLK_RIGHT);
    add(u.prefix + "K__CORE_CLK_H", SIGNAL, 1, &u.K__CORE_CLK_H);
    add(u.prefix + "K__RCLK_H", SIGNAL, 1, &u.K__RCLK_H);
    add(u.prefix + "CBE", SIGNAL, 4, &u.CBE);
    for (int i = 0; i < PC_COUNT; ++i) {
        const std::string name = u.prefix + client_buses[i] + "_client_chip";
        u.clients[i].init(name.c_str(), client_buses[i], 0);
    }
    add(u.prefix + "PCI__AD_intoPci", SIGNAL, 32, &u.PCI__AD_intoPci);
    add(u.prefix + "PCI__CBE_intoPci", SIGNAL, 4, &u.PCI__CBE_intoPci);
    add(u.prefix + "PCI__PAR_intoPci", SIGNAL, 1, &u.PCI__PAR_intoPci);
    add(u.prefix + "PCI__FRAME_intoPci", SIGNAL, 1, &u.PCI__FRAME_intoPci);
    add(u.prefix + "PCI__TRDY_intoPci", SIGNAL, 1, &u.PCI__TRDY_intoPci);
    add(u.prefix + "PCI__IRDY_intoPci", SIGNAL, 1, &u.PCI__IRDY_intoPci);
    add(u.prefix + "PCI__STOP_intoPci", SIGNAL, 1, &u.PCI__STOP_intoPci);
    add(u.prefix + "PCI__DEVSEL_intoPci", SIGNAL, 1, &u.PCI__DEVSEL_intoPci);
    add(u.prefix + "PCI__PERR_intoPci", SIGNAL, 1, &u.PCI__PERR_intoPci);
    add(u.prefix + "PCI__SERR_intoPci", SIGNAL, 1, &u.PCI__SERR_intoPci);
    add(u.prefix + "PCI__GNT_intoPci", SIGNAL, 2, &u.PCI__GNT_intoPci);
    add(u.prefix + "PCI__REQ_intoPci", SIGNAL, 2, &u.PCI__REQ_intoPci);
    add(u.prefix + "PCI__IRQ_intoPci", SIGNAL, 1, &u.PCI__IRQ_intoPci);
    add(u.prefix + "PCI__RST_intoPci", SIGNAL, 1, &u.PCI__RST_intoPci);
    // Interrupt requests toward the interrupt controller; driven only
    // while one is raised.
    u.PIRQ = add_idle_line(u.lines, u.prefix + "PIRQ", 1, 0, Delay::DEFAULT_FIRST);
    u.PFIQ = add_idle_line(u.lines, u.prefix + "PFIQ", 1, 0, Delay::DEFAULT_FIRST);
    add(u.prefix + "num_logic_evals", SIGNAL, 32, &u.num_logic_evals);
    add(u.prefix + "num_calls", SIGNAL, 32, &u.num_calls);
}

void connect_pci_unit(Pci_unit& u, const Pci_wires& wires)
{
    u.wires = wires;
}

void reset_pci_unit(Pci_unit& u)
{
    u.art_enable = 0;
    // A unit that was never created has no blocks, and its reset only clears the enable.
    if (u.core)
        pci_core_reset(*u.core);
    if (u.rest)
        pci_rest_forget(*u.rest);
}
