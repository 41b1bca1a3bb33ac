// What the units offer the console: their commands and the script
// built-ins' reach into the environment devices. The units know nothing of
// the console; the chip's top level registers these at start-up.
#pragma once

// "sr_issue", "sram_config".
void install_sram_commands();
// "sdram_config", "sd_issue", "bank_analysis", "sdram_min_timing".
void install_sdram_commands();
// The script built-ins' hooks into the AMBA bus-master transactor
// (amba_add_req) and the PCI bus transactor (the Pcit_M* built-ins).
void install_script_device_hooks();
