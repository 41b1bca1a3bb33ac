// Fills the chip's hook table with the PCI bus transactor; called once at
// start-up.
#pragma once

void install_pcit_hooks();
