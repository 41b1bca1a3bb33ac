// The cycle driver: what each of the three clock events does for the board
// and for every chip, and the chip's core cycle, which calls the units in
// one fixed order: every unit's first half (latching what was driven last
// cycle) before any unit's second half (computing and driving).
#pragma once

class Chip;

// The domains' work after the kernel's clock event has set the cycle word
// and rescheduled itself (installed as the kernel's domain hooks).
void core_domain_step();
void fbus_domain_step();
void pci_domain_step();

// One cycle of a chip in each domain. Return 1.
int chip_core_cycle(Chip& chip);
int chip_fbus_cycle(Chip& chip);
int chip_pci_cycle(Chip& chip);

// Called with the name of every unit step the core cycle takes, while set
// (tests record the order through it).
extern void (*chip_cycle_trace)(const char* step);
