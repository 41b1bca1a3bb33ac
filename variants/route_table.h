// The route-table manager: an IPv4 longest-prefix table kept in the target
// chip's memories in the layout the receive microcode walks. Two direct
// tables (hi64k by destination bits 31..16, hi256 by bits 31..24) and a
// pool of 16-entry trie blocks in SRAM, the routes themselves in SDRAM.
// The host keeps shadows of who owns each entry, so that routes are added
// and deleted without reading the structure back.
#pragma once

#include <cstdint>

namespace rtm {

// Word addresses in the target chip's SRAM and SDRAM.
constexpr uint32_t HI64K_BASE = 0x20000;
constexpr uint32_t HI256_BASE = 0x30000;
constexpr uint32_t TRIE_BASE = 0x30100;
constexpr uint32_t ROUTE_BASE = 0x10200;
constexpr int TRIE_BLOCKS = 1024;
constexpr int ROUTES = 512;
constexpr int ROUTE_WORDS = 8;

// A route as the console functions hand it over: addresses as the address
// parser returns them (network byte order), the rest as given.
struct Route {
    uint32_t port = 0;
    uint32_t da_hi32 = 0;
    uint32_t da_lo16 = 0;
    uint32_t dest = 0;
    uint32_t netmask = 0;
    uint32_t next_hop = 0;
};

// Network byte order as parsed <-> host order values.
uint32_t host_order(uint32_t network);

// Builds empty tables; 1, or 0 when a table cannot be written (it says
// which).
int init();
// 1 stored; 0 when destination and netmask share no bit or the netmask is
// not contiguous (nothing stored); -2 no free trie block; -3 no free route
// entry. Adding a prefix again rewrites its route.
int insert(const Route& route);
// The SDRAM word address of the route that matches longest; the route
// table's base (entry 0, port 0xFFFFFFFF) when none does.
uint32_t lookup(uint32_t dest_host);
// 1 deleted, -1 when the prefix is not in the table.
int remove(uint32_t dest_host, uint32_t mask_host);

// Shadows for the dumps.
uint8_t hi256_owner(int index);
struct Block_shadow {
    int population = 0;
    uint8_t owner[16] = {};
    uint32_t pref3[8] = {};
    uint32_t pref2[4] = {};
    uint32_t pref1[2] = {};
};
const Block_shadow* block_shadow(uint32_t offset);

// Trie blocks and route entries not in use.
int free_blocks();
int free_routes();

}  // namespace rtm
