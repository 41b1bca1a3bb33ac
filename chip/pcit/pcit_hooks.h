// Fills the chip's and the console's hook tables with the PCI bus
// transactor; called once at start-up.
#pragma once

void install_pcit_hooks();
