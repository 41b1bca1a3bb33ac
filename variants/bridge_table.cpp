/*
 * Fills and searches an Ethernet bridge's address tables in the simulated chip's SRAM and SDRAM,
 * and registers the functions with the console. br_fwd_add and br_filt_add both go through add(),
 * which hashes the address, walks the first-level table and its nodes, and either writes a new
 * record or hands a matching leaf to update(). The lookups share find(), which takes the same path
 * and returns the leaf. One Manager holds the hash table and the counters for nodes and records,
 * so br_init has to run before anything is added. The per-port functions work on words of their
 * own.
 */
#include "variants/bridge_table.h"

#include <cstdio>

#include <atomic>

#include "chip/fast_access.h"
#include "chip/uof_reader.h"
#include "kernel/dira/dira.h"
#include "variants/amba_io.h"
#include "variants/chip_words.h"
#include "variants/console_fns.h"
#include "variants/harness.h"
#include "variants/harness_threads.h"
#include "variants/msg_driver.h"
#include "variants/svlib.h"

namespace brm {
namespace {

// Flags of a table entry. Bit 31 marks a pointer to a node; without it a filled entry is a leaf
// holding a record address, with bit 29 set once a filter has been added for the address.
constexpr uint32_t POINTER = 0x80000000u;
constexpr uint32_t FILTER_LEAF = 0x20000000u;
constexpr uint32_t EMPTY_MARK = 0x04000000u;
constexpr uint32_t REFUSED = 0x40000000u;
constexpr uint32_t FWD_VALID = 0x20;
constexpr uint32_t FILTER_SA = 0x40, FILTER_DA = 0x80;

// The counters describe what has been handed out in the chip's memories, so br_init resets them
// together with the tables. One without the other would hand out words that are in use.
struct Manager {
    uint64_t table[256] = {};
    bool built = false;
    uint32_t l2_next = 0;
    uint32_t l2_free = 0;
    uint32_t next_record = RECORD_FIRST;
    // The hash service of br_sv_init.
    std::atomic<int> service_ready{0};
    Uof_object* object = nullptr;
    svlib::HashSv* service = nullptr;
};

Manager& br()
{
    static Manager m;
    return m;
}

using variants::set_sram_word;
using variants::sram_word;

// Records are addressed in quadwords.
uint32_t record_word(uint32_t record, int k)
{
    return variants::chip_word(XACT_SDRAM, 2 * record + static_cast<uint32_t>(k));
}

void set_record_word(uint32_t record, int k, uint32_t value)
{
    variants::set_chip_word(XACT_SDRAM, 2 * record + static_cast<uint32_t>(k), value);
}

bool is_empty(uint32_t entry)
{
    return entry == 0 || (entry & EMPTY_MARK);
}

uint32_t record_of(uint32_t leaf)
{
    return leaf & ~FILTER_LEAF;
}

// The mask drops the flag bits, as bit 31 lands on bit 26 after the shift. Node offsets stay below
// 8192 and so fill at most bits 5 to 17 of a pointer, clear of EMPTY_MARK.
uint32_t node_of(uint32_t pointer)
{
    return (pointer >> 5) & 0xFFFFFF;
}

// Each table entry is the carry-less product of its index and the polynomial, with one shifted
// copy for every set bit: index 5 gives poly ^ (poly << 2). The highest bit reached is 36 + 7 =
// 43, so the products stay inside 48 bits without any reduction.
void build_table()
{
    Manager& m = br();
    const uint64_t poly = (uint64_t{16} << 32) | 0x02000401u;
    for (int i = 0; i < 256; ++i) {
        uint64_t t = 0;
        for (int k = 0; k < 8; ++k)
            if (i & (1 << k))
                t ^= poly << k;
        m.table[i] = t;
    }
    m.built = true;
}

// What is being added: a forwarding entry with its port, or a filter flag.
struct Addition {
    bool filter;
    uint32_t flags;  // port for a forwarding entry, the flag bit for a filter
    int value;       // a filter's new value
};

// A new record for the entry; the leaf that points at it.
uint32_t new_record(const Addition& a, uint32_t key)
{
    Manager& m = br();
    const uint32_t record = m.next_record;
    m.next_record += 4;
    // A filter added with value 0 still gets a record, so a later lookup answers 0 and not -1.
    set_record_word(record, 0, a.filter ? (a.value ? a.flags : 0) : (a.flags | FWD_VALID));
    set_record_word(record, 4, key);
    return a.filter ? record | FILTER_LEAF : record;
}

// The entry of an address already in the table: 3, or -4 when it holds
// what is being added already.
int update(uint32_t slot, uint32_t leaf, const Addition& a)
{
    const uint32_t record = record_of(leaf);
    uint32_t w = record_word(record, 0);
    if (!a.filter) {
        // A plain leaf was made by a forwarding entry, and a filter leaf may have gained one
        // since. Either way the port stays as it was: a second br_fwd_add with another port also
        // gets -4.
        if (!(leaf & FILTER_LEAF) || (w & FWD_VALID))
            return -4;
        // The record held filter flags only, so its port bits are still 0 and the OR stores the
        // port exactly.
        set_record_word(record, 0, w | a.flags | FWD_VALID);
        return 3;
    }
    // The leaf is marked before the comparison, so adding value 0 to a forwarding-only address
    // returns -4 and yet changes its filter lookups from -2 to 0.
    if (!(leaf & FILTER_LEAF))
        set_sram_word(slot, leaf | FILTER_LEAF);
    if (((w & a.flags) != 0) == (a.value != 0))
        return -4;
    // A value of 0 takes the flag away again.
    w = a.value ? (w | a.flags) : (w & ~a.flags);
    set_record_word(record, 0, w);
    return 3;
}

// Hands out 16 consecutive words as an offset from L2_BASE. With 8192 - 16 = 8176 words free after
// br_init, 511 nodes fit; the next call returns 0xFFFFFFFF, which no offset can be.
uint32_t alloc_node()
{
    Manager& m = br();
    if (m.l2_free < 16) {
        std::fprintf(stderr, "BRM: Fatal Error: L2 table size overflow, allocate more memory\n");
        std::fprintf(stderr, "BRM: New Entry can not be added\n");
        return 0xFFFFFFFFu;
    }
    const uint32_t node = m.l2_next;
    m.l2_next += 16;
    m.l2_free -= 16;
    return node;
}

uint32_t pointer_to(uint32_t node)
{
    return POINTER | (node << 5) | 0x1C;
}

// Returns 3 when something was stored, -4 from update() when there was nothing to do, and -2 on
// failure. The key loses one nibble for each node passed, and a record keeps just the nibbles not
// used on the way to its leaf.
int add(uint32_t hi32, uint32_t lo16, const Addition& a)
{
    // This has to come before hash(), which builds its table on demand and sets built itself.
    if (!br().built) {
        DIRA_printf("BRM: the bridge tables are not set up; give br_init() first\n");
        return -2;
    }
    const uint64_t h = hash(hi32, lo16);
    // For example, the bytes 00 01 02 03 04 05 hash to 0x000102030405: the slot is L1_BASE +
    // 0x0405 and the key 0x00010203.
    uint32_t slot = L1_BASE + static_cast<uint32_t>(h & 0xFFFF);
    uint32_t key = static_cast<uint32_t>(h >> 16);
    for (;;) {
        const uint32_t entry = sram_word(slot);
        if (is_empty(entry)) {
            if (entry != 0)
                return -2;  // marked empty by the microcode: not ours to fill
            set_sram_word(slot, new_record(a, key));
            return 3;
        }
        if (entry & POINTER) {
            slot = L2_BASE + node_of(entry) + (key & 15);
            key >>= 4;
            continue;
        }
        const uint32_t old_record = record_of(entry);
        uint32_t old_key = record_word(old_record, 4);
        if (old_key == key)
            return update(slot, entry, a);
        // Two addresses at one slot: a node below it, and more while their
        // next nibbles agree.
        for (;;) {
            // The keys differ, so they part after at most eight nodes. With 0x12 and 0x32 the
            // first node has both at word 2; the second separates them at words 1 and 3, leaving 0
            // as the key of each record.
            const uint32_t node = alloc_node();
            if (node == 0xFFFFFFFFu)
                return -2;
            set_sram_word(slot, pointer_to(node));
            const uint32_t old_at = L2_BASE + node + (old_key & 15);
            const uint32_t new_at = L2_BASE + node + (key & 15);
            old_key >>= 4;
            key >>= 4;
            if (old_at != new_at) {
                // find() compares the stored key with what is left after its walk, so the nibbles
                // used up here have to come off the old record's key too.
                set_record_word(old_record, 4, old_key);
                set_sram_word(old_at, entry);
                set_sram_word(new_at, new_record(a, key));
                return 3;
            }
            slot = old_at;
        }
    }
}

// The leaf of an address, 0 when it is not in the table. The stored key is
// compared, so an address never added is not taken for one that shares
// its path.
uint32_t find(uint32_t hi32, uint32_t lo16)
{
    if (!br().built)
        return 0;
    const uint64_t h = hash(hi32, lo16);
    uint32_t key = static_cast<uint32_t>(h >> 16);
    uint32_t entry = sram_word(L1_BASE + static_cast<uint32_t>(h & 0xFFFF));
    while (!is_empty(entry) && (entry & POINTER)) {
        entry = sram_word(L2_BASE + node_of(entry) + (key & 15));
        key >>= 4;
    }
    // Returning 0 cannot be mistaken for a leaf, since record addresses start at RECORD_FIRST.
    if (is_empty(entry) || record_word(record_of(entry), 4) != key)
        return 0;
    return entry;
}

int filter_lookup(uint32_t hi32, uint32_t lo16, uint32_t flag)
{
    const uint32_t leaf = find(hi32, lo16);
    if (!leaf)
        return -1;
    if (!(leaf & FILTER_LEAF))
        return -2;
    return (record_word(record_of(leaf), 0) & flag) ? 1 : 0;
}

bool port_ok(const char* function, int port)
{
    if (port >= 0 && port < PORTS)
        return true;
    DIRA_printf("%s: port %d does not exist (ports are 0 to %d)\n", function, port, PORTS - 1);
    return false;
}

// Each port has 16 words: word 0 holds the filter mode in bits 5..4 and the EtherType from bit 8,
// words 1 and 2 the MAC address. Word 1 of port 2 is at 0x14500 + 0x20 + 1 = 0x14521.
uint32_t port_word(int port, int k)
{
    return PORT_BASE + 16u * static_cast<uint32_t>(port) + static_cast<uint32_t>(k);
}

}  // namespace

uint64_t hash(uint32_t hi32, uint32_t lo16)
{
    if (!br().built)
        build_table();
    const uint8_t bytes[6] = {static_cast<uint8_t>(hi32 >> 24), static_cast<uint8_t>(hi32 >> 16),
                              static_cast<uint8_t>(hi32 >> 8),  static_cast<uint8_t>(hi32),
                              static_cast<uint8_t>(lo16 >> 8),  static_cast<uint8_t>(lo16)};
    uint64_t s = 0;
    for (uint8_t b : bytes)
        s = (s << 8) ^ br().table[(s >> 40) & 0xFF] ^ b;
    return s & 0xFFFFFFFFFFFFull;
}

int br_init()
{
    Manager& m = br();
    xactio_clear_sram();
    if (!xactio_fast_zero_block(XACT_SRAM, 0x10000, L1_BASE)) {
        std::fprintf(stderr, "fatal error, unable to initialize L1 Hash Table table in SRAM\n");
        return -2;
    }
    m.l2_next = 0;
    m.l2_free = L2_WORDS - 16;
    m.next_record = RECORD_FIRST;
    if (!xactio_fast_zero_block(XACT_SRAM, L2_WORDS, L2_BASE) ||
        !xactio_fast_zero_block(XACT_SRAM, PORTS * 16, PORT_BASE) ||
        !xactio_fast_zero_block(XACT_SDRAM, 0x40000, RECORD_FIRST)) {
        std::fprintf(stderr, "fatal error, unable to initialize L2 Hash Table table in SRAM\n");
        return -2;
    }
    // Two records kept for ports 0 and 1.
    set_record_word(RECORD_FIRST, 0, record_word(RECORD_FIRST, 0) & ~0x1Fu);
    set_record_word(RECORD_FIRST + 4, 0, (record_word(RECORD_FIRST + 4, 0) & ~0x1Fu) | 1);
    m.next_record = RECORD_FIRST + 8;
    build_table();
    return 3;
}

int br_sv_init(const char* uof_file)
{
    Manager& m = br();
    m.service_ready.store(0);
    harness::start_link([] { harness::print(","); });
    Uof_object* object = nullptr;
    if (uof_read_object_file(&object, uof_file ? uof_file : "") != UOF_OK || !object) {
        harness::print("Error; loading microcode object file %s\n", uof_file ? uof_file : "");
        return -2;
    }
    // The old object is let go only after the new one has loaded, so an unreadable file leaves the
    // earlier object in place.
    if (m.object)
        uof_free_object(m.object);
    m.object = object;
    // m refers to the static object in br(), so the thread may go on using it after this function
    // has returned.
    harness::harness_thread_start(harness::PRIORITY_NORMAL, [&m] {
        msg_driver::FDriver_Init();
        // The flag goes up as soon as the driver is initialised, so the waiting caller does not
        // learn from it how HashSv_Init below turns out; that is only printed.
        m.service_ready.store(1);
        Uof_object* o = m.object ? m.object : harness::harness_system().loaded_object;
        if (!o) {
            harness::print("ERROR: HashSv_Init() failed.. UOF not loaded\n");
            return;
        }
        svlib::HashSv* h = svlib::HashSv_Init(o, 52);
        if (!h) {
            harness::print("ERROR: HashSv_Init() failed\n");
            return;
        }
        h->thread = 18;
        h->mode = svlib::SYNCHRONOUS;
        svlib::HashSv_Free(m.service);
        m.service = h;
    });
    harness::clock_until(
        m.service_ready, [] { harness::print("."); }, "The bridge's hash service set-up",
        50 * amba_io::MAX_CYCLES);
    return 1;
}

int br_fwd_add(int mac_hi32, int mac_lo16, int port)
{
    // The port shares word 0 with the flags: a port of 32 would be the FWD_VALID bit itself.
    if (port < 0 || port > 31) {
        DIRA_printf("br_fwd_add: port %d does not fit the record's five bits (0 to 31)\n", port);
        return -2;
    }
    return add(static_cast<uint32_t>(mac_hi32), static_cast<uint32_t>(mac_lo16),
               {false, static_cast<uint32_t>(port), 1});
}

int br_fwd_lookup(int mac_hi32, int mac_lo16, int)
{
    const uint32_t leaf = find(static_cast<uint32_t>(mac_hi32), static_cast<uint32_t>(mac_lo16));
    if (!leaf)
        return -1;
    const uint32_t w = record_word(record_of(leaf), 0);
    // An address with filter flags only has no port to forward to.
    return (w & FWD_VALID) ? static_cast<int>(w & 0x1F) : -1;
}

// Any which other than 1 picks FILTER_DA, and any value other than 1 clears the flag.
int br_filt_add(int mac_hi32, int mac_lo16, int which, int value)
{
    return add(static_cast<uint32_t>(mac_hi32), static_cast<uint32_t>(mac_lo16),
               {true, which == 1 ? FILTER_SA : FILTER_DA, value == 1 ? 1 : 0});
}

int br_filt_sa_lookup(int mac_hi32, int mac_lo16)
{
    return filter_lookup(static_cast<uint32_t>(mac_hi32), static_cast<uint32_t>(mac_lo16), FILTER_SA);
}

int br_filt_da_lookup(int mac_hi32, int mac_lo16)
{
    return filter_lookup(static_cast<uint32_t>(mac_hi32), static_cast<uint32_t>(mac_lo16), FILTER_DA);
}

int br_port_ethertype_add(int ethertype, int port)
{
    if (!port_ok("br_port_ethertype_add", port))
        return -1;
    const uint32_t a = port_word(port, 0);
    set_sram_word(a, sram_word(a) | ((static_cast<uint32_t>(ethertype) & 0xFFFFFF) << 8));
    return 1;
}

int br_port_ethertype_lookup(int port)
{
    if (!port_ok("br_port_ethertype_lookup", port))
        return -1;
    return static_cast<int>((sram_word(port_word(port, 0)) >> 8) & 0xFFFF);
}

int br_port_filt_add(int mode, int port)
{
    if (!port_ok("br_port_filt_add", port))
        return -1;
    if (mode < 0 || mode > 3) {
        DIRA_printf("br_port_filt_add: filter mode %d is not 0 to 3\n", mode);
        return -1;
    }
    const uint32_t a = port_word(port, 0);
    const uint32_t w = sram_word(a);
    // Mode 0 clears both bits, while the others are ORed in: after mode 1, mode 2 reads back as 3
    // unless mode 0 came between.
    set_sram_word(a, mode == 0 ? (w & ~0x30u) : (w | (static_cast<uint32_t>(mode) << 4)));
    return 1;
}

int br_port_filt_lookup(int port)
{
    if (!port_ok("br_port_filt_lookup", port))
        return -1;
    return static_cast<int>((sram_word(port_word(port, 0)) >> 4) & 3);
}

// Every port gets the same address, so br_port_MAC_lookup can compare with port 0 alone.
int br_port_MAC_add(int mac_hi32, int mac_lo16)
{
    for (int p = 0; p < PORTS; ++p) {
        set_sram_word(port_word(p, 1), static_cast<uint32_t>(mac_hi32));
        set_sram_word(port_word(p, 2), (sram_word(port_word(p, 2)) & 0xFFFF0000u) |
                                           (static_cast<uint32_t>(mac_lo16) & 0xFFFF));
    }
    return 1;
}

int br_port_MAC_lookup(int mac_hi32, int mac_lo16)
{
    const bool same = sram_word(port_word(0, 1)) == static_cast<uint32_t>(mac_hi32) &&
                      (sram_word(port_word(0, 2)) & 0xFFFF) == (static_cast<uint32_t>(mac_lo16) & 0xFFFF);
    return same ? 1 : -1;
}

// The chain ends at the first refusal, and the functions after it stay unregistered.
bool br_model_initialize()
{
    using variants::register_function;
    return register_function("br_init", br_init) && register_function("br_sv_init", br_sv_init) &&
           register_function("br_fwd_add", br_fwd_add) && register_function("br_fwd_lookup", br_fwd_lookup) &&
           register_function("br_filt_add", br_filt_add) &&
           register_function("br_filt_sa_lookup", br_filt_sa_lookup) &&
           register_function("br_filt_da_lookup", br_filt_da_lookup) &&
           register_function("br_port_ethertype_add", br_port_ethertype_add) &&
           register_function("br_port_ethertype_lookup", br_port_ethertype_lookup) &&
           register_function("br_port_filt_add", br_port_filt_add) &&
           register_function("br_port_filt_lookup", br_port_filt_lookup) &&
           register_function("br_port_MAC_add", br_port_MAC_add) &&
           register_function("br_port_MAC_lookup", br_port_MAC_lookup);
}

}  // namespace brm
