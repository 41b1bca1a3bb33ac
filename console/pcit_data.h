// The console's side of the PCI bus transactor: its message callback, the
// master set-up behind pcit_init(), the chip's PCI configuration writes and
// the load_pcit_data command that queues a generated transaction stream
// (the slaves' test data are the chip's: chip/pci_slave_data.h).
// The transactor lives with the chip; the console reaches it through
// script_device_hooks.
#pragma once

#include <cstdint>

#include "kernel/parse/token_parser.h"

// The transactor's operations the console needs are all installed.
bool pcit_transactor_present();

// Prints a transactor message after "PCIT:  file=%s;  line=%d:\n\t": an
// error for levels 0 and 4, a warning for 1 and 5, plain text for 2 while
// sim.pcit_master_debug or sim.pcit_slave_debug is set. Returns 1.
int print_pcit_message(int level, const char* file, int line, const char* text);

// Initialises bus 0 for 1 or 2 masters with slave windows from 0x08000000;
// 0 when called again with another count, else 1.
int pcit_init_masters(int masters);

// Queues master 1's configuration writes of the chip's base addresses.
int pcit_config_chip(uint32_t config_base, uint32_t dram_base, uint32_t io_base, uint32_t i2o_base);

// load_pcit_data file_name: queues the master blocks of a binary PCI
// transaction stream. Returns 1.
int load_pcit_data_cmd(Ast_node* tree);
