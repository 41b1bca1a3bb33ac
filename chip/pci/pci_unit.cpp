#include "chip/pci/pci_unit.h"

#include "chip/chip.h"

void create_pci_unit(Pci_unit& u, const char* chip_prefix)
{
    u.prefix = std::string(chip_prefix ? chip_prefix : "") + "pci.";
    u.states.emplace_back(
        new State((u.prefix + "art.enable").c_str(), MODEL_ARTIFACT, 1, &u.art_enable));
    // Driven idle at the start of each cycle.
    u.PIRQ = add_idle_line(u.lines, u.prefix + "PIRQ", 1, 0, Delay::DEFAULT_FIRST);
    u.PFIQ = add_idle_line(u.lines, u.prefix + "PFIQ", 1, 0, Delay::DEFAULT_FIRST);
    u.states.emplace_back(
        new State((u.prefix + "num_logic_evals").c_str(), SIGNAL, 32, &u.num_logic_evals));
    u.states.emplace_back(new State((u.prefix + "num_calls").c_str(), SIGNAL, 32, &u.num_calls));
}

void reset_pci_unit(Chip& chip)
{
    chip.pci.art_enable = 0;
}
