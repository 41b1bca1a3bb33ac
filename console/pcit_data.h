// The console's side of the PCI bus transactor: its message callback, the
// master set-up behind pcit_init(), the chip's PCI configuration writes and
// the load_pcit_data command that queues a generated transaction stream.
// The transactor lives with the chip; the console reaches it through
// script_device_hooks.
#pragma once

#include <cstdint>

#include "kernel/token_parser.h"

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
int pcit_config_chip(uint32_t config_base, uint32_t dram_base, uint32_t io_base,
                     uint32_t i2o_base);

class Array;

// The PCI slaves' test data. A slave word index addresses one word: bit 10
// picks slave 1 or 2, bit 11 the I/O space (else memory), bits 10:0 times 4
// the byte offset above 0x08000000 on bus 0.
// Writes value into the slave memory at the index (byte enables 15: the
// whole word). Returns 1; 0 when the transactor is absent.
int pcit_write_uword(uint32_t index, uint32_t value, uint32_t byte_enables);
// Compares the AMBA meta entry at position of expected (its header word
// given) with the slaves' memories; adds the words compared to count and
// returns the position after the entry.
int meta_compare_pci_slave(uint32_t& count, int position, uint32_t header, Array& expected);

// load_pcit_data file_name: queues the master blocks of a binary PCI
// transaction stream. Returns 1.
int load_pcit_data_cmd(Ast_node* tree);
