/*
 * Stores IPv4 prefixes so that a lookup can follow the destination from a direct table through
 * 16-entry blocks, four bits per level, to a route record. An SRAM entry holds a route offset in
 * its upper half and the offset of the next block in its lower half, with 0 meaning none in both.
 * insert chooses a path by prefix length, fills the last block and then links the new ones; remove
 * undoes this from the bottom up. Both rely on the shared Manager, whose shadows tell which prefix
 * owns an entry, and init must run before them.
 */
#include "variants/route_table.h"

#include <arpa/inet.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "chip/fast_access.h"
#include "variants/chip_words.h"

namespace rtm {
namespace {

// Free numbers 1..n-1 as a singly linked list; number 0 is reserved.
struct Free_list {
    // next[k] is the number after k on the list, and 0 ends it.
    std::vector<int> next;
    int head = 0;
    int count = 0;
    // Links 1 to 2 and so on up to n-1, whose link stays 0 as the end mark. With n = 512 there are
    // 511 numbers to take.
    void reset(int n)
    {
        next.assign(static_cast<size_t>(n), 0);
        for (int k = 1; k < n - 1; ++k)
            next[static_cast<size_t>(k)] = k + 1;
        head = n > 1 ? 1 : 0;
        count = n - 1;
    }
    // Pops the head, so the number given back last is reused first. An empty list yields 0, which
    // callers can take as failure because 0 is never on the list.
    int take()
    {
        int k = head;
        if (k) {
            head = next[static_cast<size_t>(k)];
            --count;
        }
        return k;
    }
    // Callers must give back only numbers they took, and once each; a second give of the same
    // number would close the list into a loop and hand it to two owners.
    void give(int k)
    {
        next[static_cast<size_t>(k)] = head;
        head = k;
        ++count;
    }
};

struct Manager {
    // The mask byte of the longest prefix of 1..8 bits covering each entry, 0 for none: a /3 gives
    // 0xE0, a /8 gives 0xFF. A longer prefix has the larger byte, so plain comparison ranks them.
    uint8_t hi256_owner[256] = {};
    // Routes of the prefixes of 1..7 bits: pref[len][value].
    std::vector<uint32_t> hi256_pref[8];
    Block_shadow blocks[TRIE_BLOCKS];
    Free_list block_free;
    Free_list route_free;
};

// One table per process, built on first use. Its free lists are empty until init fills them.
Manager& rt()
{
    static Manager m;
    return m;
}

using variants::set_sram_word;
using variants::sram_word;

// The result is a word offset from ROUTE_BASE, a multiple of 8. The highest, 511 * 8 = 4088, fits
// the 16 bits.
uint32_t route_half(uint32_t entry)
{
    return entry >> 16;
}

uint32_t next_half(uint32_t entry)
{
    return entry & 0xFFFF;
}

// An entry's route half replaced, its next-block half kept.
void set_route_half(uint32_t address, uint32_t route)
{
    set_sram_word(address, (route << 16) | next_half(sram_word(address)));
}

// next must fit 16 bits, as it is or-ed in unmasked and would otherwise spill into the route half.
void set_next_half(uint32_t address, uint32_t next)
{
    set_sram_word(address, (sram_word(address) & 0xFFFF0000u) | next);
}

Block_shadow& shadow(uint32_t block_offset)
{
    return rt().blocks[block_offset / 16];
}

// The order of the words is the record's layout in SDRAM. Destination, netmask and next hop go in
// as they came, in network byte order.
void write_route(uint32_t route, const Route& r)
{
    const uint32_t words[ROUTE_WORDS] = {r.port, r.da_hi32, r.da_lo16, r.dest, r.netmask, r.next_hop, 0, 0};
    for (int k = 0; k < ROUTE_WORDS; ++k)
        xactio_fast_write_word(XACT_SDRAM, words[k], ROUTE_BASE + route + static_cast<uint32_t>(k));
}

// Call this only when no entry refers to the route any more, because its number can be handed out
// again at once.
void free_route(uint32_t route)
{
    rt().route_free.give(static_cast<int>(route / 8));
    xactio_fast_zero_block(XACT_SDRAM, ROUTE_WORDS, ROUTE_BASE + route);
}

// Turns a free number into a word offset, so number 3 becomes 24. The reserved 0 stays 0, which
// serves both as the failure result and as the mark for no route.
uint32_t alloc_route()
{
    int n = rt().route_free.take();
    if (!n)
        std::printf("Error: RTM_AllocRoute, no route entries available\n");
    return static_cast<uint32_t>(n) * 8;
}

// Prefix length of a contiguous mask, -1 for any other.
int prefix_length(uint32_t mask)
{
    int len = 0;
    while (len < 32 && (mask & (0x80000000u >> len)))
        ++len;
    // Shifting a 32-bit value by 32 is undefined, so length 0 has its own case. 0xFF00FF00 counts
    // 8 leading ones but differs from 0xFF000000, which gives -1.
    uint32_t want = len ? ~0u << (32 - len) : 0;
    return mask == want ? len : -1;
}

// A prefix's place: t all-zero low nibbles of the mask (0..8).
struct Shape {
    int t;
    uint32_t root;  // address of the root entry (t <= 5)
    int first;      // nibble shift of the root's block
    int d;          // nibble shift of the final block
    uint32_t m;     // mask nibble at d: 8, 12, 14 or 15
};

Shape shape_of(uint32_t dest, uint32_t mask)
{
    Shape s{};
    s.t = 0;
    while (s.t < 8 && ((mask >> (4 * s.t)) & 15) == 0)
        ++s.t;
    s.d = 4 * s.t;
    if (s.t <= 3) {
        s.root = HI64K_BASE + (dest >> 16);
        s.first = 12;
    } else {
        s.root = HI256_BASE + (dest >> 24);
        s.first = 20;
    }
    s.m = s.t < 8 ? (mask >> s.d) & 15 : 0;
    return s;
}

uint32_t nibble(uint32_t dest, int shift)
{
    return (dest >> shift) & 15;
}

// The shorter prefixes of a block, longest first: (table, index shift,
// owner nibble).
struct Short_prefix {
    uint32_t* table;
    int shift;
    uint8_t mask;
};

// The order matters to both users: insert_in_block picks a table by position, and
// remove_from_block searches on from the one after the deleted prefix's own.
void shorter_prefixes(Block_shadow& b, Short_prefix out[3])
{
    out[0] = {b.pref3, 1, 14};
    out[1] = {b.pref2, 2, 12};
    out[2] = {b.pref1, 3, 8};
}

// ---- the final block --------------------------------------------------------

int insert_in_block(uint32_t block, uint32_t n, uint32_t m, const Route& r)
{
    Block_shadow& b = shadow(block);
    const uint32_t base = TRIE_BASE + block;
    // A prefix of fewer than four bits here is kept in its prefix table;
    // route offset 0 (the reserved entry) means none.
    uint32_t* slot = nullptr;
    // A shorter prefix covers several entries: n = 10 with m = 12 uses pref2[2] and the entries 8
    // to 11.
    uint32_t first = n, count = 1;
    if (m != 15) {
        Short_prefix p[3];
        shorter_prefixes(b, p);
        const Short_prefix& sp = p[m == 14 ? 0 : m == 12 ? 1 : 2];
        slot = &sp.table[n >> sp.shift];
        first = n & m;
        count = 1u << sp.shift;
    }
    // Finds the route this prefix already has, so that a repeated insert only rewrites the record.
    // A four-bit prefix needs no table, since owner 15 means that the entry's route half is its
    // own.
    uint32_t route = slot ? *slot : b.owner[n] == 15 ? route_half(sram_word(base + n)) : 0;
    if (!route) {
        // Allocation precedes any change to the block, so a failure leaves the block as it was.
        route = alloc_route();
        if (!route)
            return -3;
        if (slot)
            *slot = route;
        // population counts the prefixes that end in this block plus the child blocks linked from
        // it.
        ++b.population;
        // Entries of a longer prefix keep their route. The nibbles 8, 12, 14 and 15 grow with
        // length, so comparing them is enough.
        for (uint32_t e = first; e < first + count; ++e)
            if (b.owner[e] < m) {
                set_route_half(base + e, route);
                b.owner[e] = static_cast<uint8_t>(m);
            }
    }
    write_route(route, r);
    return 1;
}

// Gives the entries of a deleted prefix to the longest shorter prefix of
// the block that covers them, or empties them. Its route is returned.
uint32_t remove_from_block(uint32_t block, uint32_t n, uint32_t m)
{
    Block_shadow& b = shadow(block);
    const uint32_t base = TRIE_BASE + block;
    Short_prefix p[3];
    shorter_prefixes(b, p);
    uint32_t route = 0, first = n, count = 1;
    int own = -1;  // index of the prefix's own table in p
    if (m == 15) {
        // With another owner the route half belongs to a shorter prefix, whose route must not be
        // freed here.
        if (b.owner[n] != 15)
            return 0;
        route = route_half(sram_word(base + n));
    } else {
        own = m == 14 ? 0 : m == 12 ? 1 : 2;
        route = p[own].table[n >> p[own].shift];
        if (!route)
            return 0;
        first = n & m;
        count = 1u << p[own].shift;
        p[own].table[n >> p[own].shift] = 0;
    }
    for (uint32_t e = first; e < first + count; ++e) {
        if (b.owner[e] > m)
            continue;
        uint32_t r = 0;
        uint8_t mask = 0;
        // own is -1 for a four-bit prefix, so all three tables are tried. After deleting m = 12 at
        // n = 8, entries 8 to 11 can only fall to pref1[1].
        for (int k = own + 1; k < 3; ++k)
            if (uint32_t cover = p[k].table[e >> p[k].shift]) {
                r = cover;
                mask = p[k].mask;
                break;
            }
        set_route_half(base + e, r);
        b.owner[e] = mask;
    }
    return route;
}

// ---- hi256 expansion of prefixes of 1..8 bits --------------------------------

int insert_hi256(uint32_t p, int len, const Route& r)
{
    Manager& m = rt();
    // The cast drops the upper byte: 0xFF00 >> 3 is 0x1FE0, which leaves 0xE0.
    const uint8_t mask = static_cast<uint8_t>(0xFF00u >> len);
    uint32_t route = len == 8 ? (m.hi256_owner[p] == 255 ? route_half(sram_word(HI256_BASE + p)) : 0)
                              : m.hi256_pref[len][p >> (8 - len)];
    if (!route) {
        route = alloc_route();
        if (!route)
            return -3;
        if (len < 8)
            m.hi256_pref[len][p >> (8 - len)] = route;
        const uint32_t first = p & mask, count = 1u << (8 - len);
        for (uint32_t e = first; e < first + count; ++e)
            if (m.hi256_owner[e] <= mask) {
                set_route_half(HI256_BASE + e, route);
                m.hi256_owner[e] = mask;
            }
    }
    write_route(route, r);
    return 1;
}

// Only route halves change here, so blocks of longer prefixes that hang from the same entries stay
// linked.
int remove_hi256(uint32_t p, int len)
{
    Manager& m = rt();
    const uint8_t mask = static_cast<uint8_t>(0xFF00u >> len);
    if (sram_word(HI256_BASE + p) == 0)
        return -1;
    uint32_t route = 0;
    if (len == 8) {
        if (m.hi256_owner[p] != 255)
            return -1;
        route = route_half(sram_word(HI256_BASE + p));
    } else {
        route = m.hi256_pref[len][p >> (8 - len)];
        if (!route)
            return -1;
        m.hi256_pref[len][p >> (8 - len)] = 0;
    }
    const uint32_t first = p & mask, count = 1u << (8 - len);
    for (uint32_t e = first; e < first + count; ++e) {
        if (m.hi256_owner[e] > mask)
            continue;
        uint32_t r = 0;
        uint8_t owner = 0;
        // Goes from the next shorter length down, so the first hit is the longest cover left: with
        // a /7 and a /3 present, an entry freed by a /8 goes to the /7.
        for (int l = len - 1; l >= 1; --l)
            if (uint32_t cover = m.hi256_pref[l][e >> (8 - l)]) {
                r = cover;
                owner = static_cast<uint8_t>(0xFF00u >> l);
                break;
            }
        set_route_half(HI256_BASE + e, r);
        m.hi256_owner[e] = owner;
    }
    free_route(route);
    return 1;
}

}  // namespace

uint32_t host_order(uint32_t network)
{
    return ntohl(network);
}

// Chip tables and host shadows are emptied together, since an old shadow would claim entries that
// now read 0. The free lists are refilled last, once the tables are cleared.
int init()
{
    Manager& m = rt();
    if (!xactio_fast_zero_block(XACT_SRAM, 0x10000, HI64K_BASE)) {
        std::fprintf(stderr, "fatal error, unable to initialize hi64k table in SRAM\n");
        return 0;
    }
    if (!xactio_fast_zero_block(XACT_SRAM, 256, HI256_BASE)) {
        std::fprintf(stderr, "RTM_Init(): fatal error, unable to initialize hi256 table in SRAM\n: %s\n",
                     std::strerror(errno));
        return 0;
    }
    std::memset(m.hi256_owner, 0, sizeof m.hi256_owner);
    for (int len = 1; len < 8; ++len)
        m.hi256_pref[len].assign(1u << len, 0);
    if (!xactio_fast_zero_block(XACT_SRAM, TRIE_BLOCKS * 16, TRIE_BASE)) {
        std::fprintf(stderr, "RTM_Init(): fatal error, unable to initialize trie table in SRAM\n");
        return 0;
    }
    for (Block_shadow& b : m.blocks)
        b = Block_shadow{};
    if (!xactio_fast_zero_block(XACT_SDRAM, ROUTES * ROUTE_WORDS, ROUTE_BASE)) {
        std::fprintf(stderr, "RTM_Init(): fatal error, unable to initialize route table in SDRAM\n");
        return 0;
    }
    // Entry 0 answers a lookup that matches nothing: its port reads -1.
    xactio_fast_write_word(XACT_SDRAM, 0xFFFFFFFFu, ROUTE_BASE);
    m.block_free.reset(TRIE_BLOCKS);
    m.route_free.reset(ROUTES);
    return 1;
}

int insert(const Route& r)
{
    const uint32_t dest = host_order(r.dest), mask = host_order(r.netmask);
    if ((dest & mask) == 0) {
        std::fprintf(stderr, "NULL destination & netmask, entry ignored\n");
        return 0;
    }
    const int len = prefix_length(mask);
    if (len < 0) {
        std::fprintf(stderr, "Netmask %x is not contiguous, entry ignored\n", mask);
        return 0;
    }
    if (len <= 8)
        return insert_hi256(dest >> 24, len, r);

    Manager& m = rt();
    const Shape s = shape_of(dest, mask);
    // The path: the root's block, then one block per intermediate level.
    // Blocks taken here are linked only once the route is stored, and go
    // back to the free list when it cannot be.
    std::vector<uint32_t> path;
    std::vector<uint32_t> taken;
    auto take_block = [&]() -> uint32_t {
        int n = m.block_free.take();
        if (!n) {
            std::printf("Error: RTM_AllocTrie, no trie blocks available\n");
            return 0;
        }
        taken.push_back(static_cast<uint32_t>(n) * 16);
        return static_cast<uint32_t>(n) * 16;
    };
    // The taken blocks are still unwritten at this point, so they can return to the pool as they
    // are.
    auto give_back = [&]() {
        for (uint32_t b : taken)
            m.block_free.give(static_cast<int>(b / 16));
    };
    uint32_t block = next_half(sram_word(s.root));
    if (!block && !(block = take_block()))
        return -2;
    path.push_back(block);
    // For a /24 the shifts run from 12 to 8 and one child is followed; for a /20 both are 12 and
    // the root's block is already the final one.
    for (int shift = s.first; shift > s.d; shift -= 4) {
        uint32_t child = next_half(sram_word(TRIE_BASE + block + nibble(dest, shift)));
        if (!child && !(child = take_block())) {
            give_back();
            return -2;
        }
        // A block taken in this insert has no children yet.
        path.push_back(child);
        block = child;
    }
    int stored = insert_in_block(block, nibble(dest, s.d), s.m, r);
    if (stored != 1) {
        give_back();
        return stored;
    }
    // Link the new blocks into their parents.
    for (size_t k = 0; k < path.size(); ++k) {
        bool is_new = false;
        for (uint32_t t : taken)
            is_new |= t == path[k];
        if (!is_new)
            continue;
        if (k == 0) {
            set_next_half(s.root, path[0]);
        } else {
            // The nibble that selects path[k] in its parent: path[1] hangs at s.first, path[2]
            // four bits lower.
            int shift = s.first - 4 * static_cast<int>(k - 1);
            set_next_half(TRIE_BASE + path[k - 1] + nibble(dest, shift), path[k]);
            ++shadow(path[k - 1]).population;
        }
    }
    return 1;
}

// A route found deeper replaces the one from the level above, so the last hit is the longest.
// hi64k goes first because its blocks hold only prefixes of 17 bits or more. The second walk
// covers 9..16 bits, and 1..8 bits through the hi256 entry itself.
uint32_t lookup(uint32_t dest)
{
    const uint32_t a = sram_word(HI64K_BASE + (dest >> 16));
    const uint32_t b = sram_word(HI256_BASE + (dest >> 24));
    auto walk = [dest](uint32_t entry, int shift, int last) {
        uint32_t route = route_half(entry);
        for (uint32_t block = next_half(entry); block && shift >= last; shift -= 4) {
            uint32_t e = sram_word(TRIE_BASE + block + nibble(dest, shift));
            if (route_half(e))
                route = route_half(e);
            block = next_half(e);
        }
        return route;
    };
    uint32_t route = walk(a, 12, 0);
    if (!route)
        route = walk(b, 20, 16);
    return ROUTE_BASE + route;
}

// Follows the path insert would take and notes the entry linking each block, so that emptied
// blocks can be unlinked. Bits of dest outside the mask have no effect.
int remove(uint32_t dest, uint32_t mask)
{
    const int len = prefix_length(mask);
    if (len <= 0)
        return -1;
    if (len <= 8)
        return remove_hi256(dest >> 24, len);
    const Shape s = shape_of(dest, mask);
    std::vector<uint32_t> path;
    std::vector<uint32_t> parent_entry;  // the entry that links each block
    uint32_t entry_address = s.root;
    uint32_t block = next_half(sram_word(s.root));
    for (int shift = s.first;; shift -= 4) {
        if (!block)
            return -1;
        path.push_back(block);
        parent_entry.push_back(entry_address);
        if (shift == s.d)
            break;
        entry_address = TRIE_BASE + block + nibble(dest, shift);
        block = next_half(sram_word(entry_address));
    }
    const uint32_t route = remove_from_block(block, nibble(dest, s.d), s.m);
    if (!route)
        return -1;
    --shadow(block).population;
    // Blocks left empty go back, unlinked from their parents.
    for (size_t k = path.size(); k-- > 0;) {
        Block_shadow& b = shadow(path[k]);
        if (b.population > 0)
            break;
        // With no prefix and no child left, the block's SRAM entries are already 0. Only the
        // shadow needs clearing, and the next insert can take the block without wiping it.
        b = Block_shadow{};
        rt().block_free.give(static_cast<int>(path[k] / 16));
        set_next_half(parent_entry[k], 0);
        // Losing a child may empty the parent in turn: deleting a lone /32 frees its four blocks
        // one after another.
        if (k > 0)
            --shadow(path[k - 1]).population;
    }
    free_route(route);
    return 1;
}

uint8_t hi256_owner(int index)
{
    return index >= 0 && index < 256 ? rt().hi256_owner[index] : 0;
}

// The pointer refers to the live shadow, so its contents change with later inserts and deletes.
const Block_shadow* block_shadow(uint32_t offset)
{
    if (offset % 16 || offset / 16 >= TRIE_BLOCKS)
        return nullptr;
    return &rt().blocks[offset / 16];
}

// Gives 1023 right after init, as the reserved number 0 is not counted.
int free_blocks()
{
    return rt().block_free.count;
}

int free_routes()
{
    return rt().route_free.count;
}

}  // namespace rtm
