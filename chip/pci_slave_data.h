// The PCI slaves' test data: the words a test's meta file loads into the
// memories of the PCI bus transactor's slaves, and the compare of an AMBA
// meta entry with them at the end of a test. The microengines' meta
// compares and the chip's test loader share it; both reach the slaves
// through the transactor's hooks (script_device_hooks).
//
// A slave word index addresses one word: bit 10 picks slave 1 or 2, bit 11
// the I/O space (else memory), bits 10:0 times 4 the byte offset above
// 0x08000000 on bus 0.
#pragma once

#include <cstdint>

class Array;

// Writes value into the slave memory at the index (byte enables 15: the
// whole word). Returns 1; 0 when the transactor is absent.
int pcit_write_uword(uint32_t index, uint32_t value, uint32_t byte_enables);
// Compares the AMBA meta entry at position of expected (its header word
// given) with the slaves' memories; adds the words compared to count and
// returns the position after the entry.
int meta_compare_pci_slave(uint32_t& count, int position, uint32_t header, Array& expected);
