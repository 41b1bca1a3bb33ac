#include "chip/pci/pci_eval.h"

#include "chip/chip.h"

int32_t pci_message_number = 1;

void pci_sim(Chip& chip, int)
{
    ++chip.pci.num_calls;
}

void pcit_clock_hook(Chip&, int phase)
{
    if (chip_env_hooks.pcit_clock)
        chip_env_hooks.pcit_clock(phase);
}
