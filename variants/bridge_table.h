// The bridge-table manager (chipsim_ext): an Ethernet bridge's tables in
// the target chip's memories, in the layout bridging microcode reads. A
// 48-bit hash of each MAC address indexes a first-level table in SRAM
// (hash bits 15..0); addresses that share an entry go down a trie of
// 16-entry nodes by the remaining key's nibbles. Each address has a
// record in SDRAM with its forwarding port and filter flags. A per-port
// table in SRAM holds the accepted EtherType, the filter mode and the
// bridge's own MAC address.
#pragma once

#include <cstdint>

namespace brm {

constexpr uint32_t L1_BASE = 0x4500;
constexpr uint32_t PORT_BASE = 0x14500;
constexpr uint32_t L2_BASE = 0x16D00;
constexpr uint32_t L2_WORDS = 8192;
constexpr uint32_t RECORD_FIRST = 512;  // record addresses count quadwords
constexpr int PORTS = 16;

// The 48-bit hash of a MAC address (bytes 0..3 in hi32, most significant
// first; bytes 4 and 5 in the low 16 bits of lo16).
uint64_t hash(uint32_t hi32, uint32_t lo16);

bool br_model_initialize();

int br_init();
// The AMBA I/O link, the message driver and the hash service of the object
// file (on a thread of its own, as the bridge's embedded software has it).
int br_sv_init(const char* uof_file);
int br_fwd_add(int mac_hi32, int mac_lo16, int port);
int br_fwd_lookup(int mac_hi32, int mac_lo16, int ignored);
int br_filt_add(int mac_hi32, int mac_lo16, int which, int value);
int br_filt_sa_lookup(int mac_hi32, int mac_lo16);
int br_filt_da_lookup(int mac_hi32, int mac_lo16);
int br_port_ethertype_add(int ethertype, int port);
int br_port_ethertype_lookup(int port);
int br_port_filt_add(int mode, int port);
int br_port_filt_lookup(int port);
int br_port_MAC_add(int mac_hi32, int mac_lo16);
int br_port_MAC_lookup(int mac_hi32, int mac_lo16);

}  // namespace brm
