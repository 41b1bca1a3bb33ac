/*
 * Console commands that fill, query and print the route tables kept by rtm, load the receive
 * microcode that uses them, and read or write single words of the chip. Dotted addresses pass
 * through parse_address and then go to rtm, whose lookup answers with the SDRAM address of a route
 * entry for show_route or rt_lookup to read. rt_init starts the link and then sets up the tables,
 * while rt_load_ucfile gives the microcode the table addresses. The state kept here is the loaded
 * object and the flag that decides whether rt_init records symbol bindings.
 */
#include "variants/route_cmds.h"

#include <arpa/inet.h>

#include <cstdio>

#include "chip/fast_access.h"
#include "chip/uof_reader.h"
#include "chip/ustore_load.h"
#include "kernel/dira/dira.h"
#include "variants/amba_io.h"
#include "variants/chip_words.h"
#include "variants/console_fns.h"
#include "variants/harness.h"
#include "variants/harness_threads.h"
#include "variants/loader_tests.h"
#include "variants/route_table.h"

namespace route_cmds {
namespace {

// The images that get the table addresses, both in bind_table_symbols and in rt_load_ucfile.
const char* const receive_images[] = {"receive0", "receive1", "receive2", "receive3"};

// chipsim_ext and chipsim_lite keep the symbols the tables need in the
// harness's list of bindings; chipsim_route does not.
bool record_bindings = false;

void bind_table_symbols()
{
    harness::Harness_system& sys = harness::harness_system();
    for (const char* image : receive_images) {
        if (sys.bind_symbol(image, "hi64k_base", static_cast<int32_t>(rtm::HI64K_BASE)) != 0) {
            harness::print("Error; binding symbol 'hi64k_base'\n");
            // After a failed first binding the image's second symbol is not tried; the other
            // images still get theirs.
            continue;
        }
        // Half of the address that show_route gives to sdram_word. rt_load_ucfile binds the same
        // halved value, so the two must change together.
        if (sys.bind_symbol(image, "route_table_base", static_cast<int32_t>(rtm::ROUTE_BASE / 2)) != 0)
            harness::print("Error; binding symbol 'route_table_base'\n");
    }
}

// The loaded receive microcode stays in memory, as the loader keeps it.
Uof_object*& loaded_object()
{
    static Uof_object* object = nullptr;
    return object;
}

// A dotted address as the address parser reads it (network byte order).
// A text that is no address is refused with the function's name.
bool parse_address(const char* function, const char* text, uint32_t* out)
{
    in_addr a{};
    if (!text || inet_aton(text, &a) == 0) {
        DIRA_printf("%s: \"%s\" is not an IPv4 address\n", function, text ? text : "");
        return false;
    }
    *out = a.s_addr;
    return true;
}

uint32_t sdram_word(uint32_t address)
{
    return variants::chip_word(XACT_SDRAM, address);
}

using variants::sram_word;

// Addresses are printed as their host-order values (10.1.2.3 as a010203).
void show_route(uint32_t address)
{
    // An entry is six consecutive words: port, the first four bytes of the MAC address, its last
    // two, destination, netmask and gateway. The three addresses are stored in network order and
    // converted here for printing.
    DIRA_printf("Route Entry: port %d    dest mac %.4x%.2x    dest ip %x    netmask %x    gateway ip %x\n",
                static_cast<int>(sdram_word(address)), sdram_word(address + 1), sdram_word(address + 2),
                rtm::host_order(sdram_word(address + 3)), rtm::host_order(sdram_word(address + 4)),
                rtm::host_order(sdram_word(address + 5)));
}

// Shared by rt_add and route_add; function is the command name that a refusal prints. All the
// texts are parsed before rtm::insert is called, so a bad address returns 0 with the tables
// untouched. The addresses stay in network order in the Route, unlike those for rtm::lookup and
// rtm::remove, which are converted to host order first.
int insert(const char* function, const char* ipda, const char* netmask, const char* next_hop, int port,
           int da_hi32, int da_lo16)
{
    rtm::Route r;
    if (!parse_address(function, ipda, &r.dest) || !parse_address(function, netmask, &r.netmask))
        return 0;
    // No next hop given: the route has no gateway.
    if (next_hop && *next_hop && !parse_address(function, next_hop, &r.next_hop))
        return 0;
    r.port = static_cast<uint32_t>(port);
    r.da_hi32 = static_cast<uint32_t>(da_hi32);
    r.da_lo16 = static_cast<uint32_t>(da_lo16);
    return rtm::insert(r);
}

// The word functions go over the chip's bus, whose link they open on
// first use; the tables themselves are written through state access and
// need no link.
int bus_read(const char* chip, uint32_t byte_address)
{
    // Starts at zero so that the result is defined even if the read stores nothing; the status of
    // open_read is not passed on.
    uint32_t v = 0;
    amba_io::open_read(chip, byte_address, &v);
    return static_cast<int>(v);
}

int bus_write(const char* chip, uint32_t byte_address, int value)
{
    return amba_io::open_write(chip, byte_address, static_cast<uint32_t>(value));
}

}  // namespace

int rt_help()
{
    static const char* const lines[] = {
        "\n",
        "*** RTM command-line functions:\n\n",
        "rt_init();                                 // initialize RTM table structures\n",
        "rt_load_ucfile(char *uof_file);            // load uc file and insert shared variables\n",
        "rt_ent_info(char *ipda);                   // show route entry\n",
        "rt_ent_show(int route_table_index);        // show route entry\n",
        "rt_hi256_show();                           // show hi256 entries\n",
        "rt_hi64k_show();                           // show hi64k entries\n",
        "rt_trie_show(int trie_block_iindex);       // show trie block\n",
        "route_add(char *ipda, char *netmask, char *next_hop, int fwd_port, int da_hi32, int da_lo16);\t// "
        "insert route entry\n",
        "route_lookup(char *ipda);                  // lookup forwarding port\n",
        "route_delete(char *ipda, char *netmask);   // delete route entry\n",
    };
    variants::print_lines(lines);
    return 1;
}

int rt_init()
{
    static const char spinner[] = {'|', '/', '-', '|', '\\'};
    int turn = 0;
    // The callback prints one spinner character a call, cycling through the five.
    harness::start_link([&] { harness::print("\t\tInit AmbaIO:\t%c\n", spinner[turn++ % 5]); });
    if (!rtm::init())
        return 0;
    // Bindings are recorded only once the tables are set up. A binding that fails is printed but
    // does not change the result of 1.
    if (record_bindings)
        bind_table_symbols();
    return 1;
}

int rt_init_ex(const char* chip_name)
{
    // Must come before rt_init, which starts the link. The name is not put back afterwards, so it
    // also holds for later SRAM and SDRAM word commands.
    set_target_chip_name(chip_name);
    return rt_init();
}

// Returns 1 when the microcode is in the control stores, 0 otherwise. The new object replaces the
// kept one only at the very end, so after a failed load loaded_object() still refers to the
// earlier object.
int rt_load_ucfile(const char* uof_file)
{
    loader_tests::one_time_initialization();
    Uof_object* object = nullptr;
    if (uof_read_object_file(&object, uof_file) != 0 || !object) {
        DIRA_printf("Error; loading microcode object file %s\n", uof_file);
        return 0;
    }
    // The addresses are bound before uof_write_ustores, because the images must hold them when
    // they are written out. A failed binding is only a warning and the load goes on.
    for (const char* image : receive_images) {
        if (uof_bind_import_var(object, image, "hi64k_base", rtm::HI64K_BASE) != 0)
            DIRA_printf("Warning: could not bind symbol 'hi64k_base' to image  %s\n", image);
        if (uof_bind_import_var(object, image, "route_table_base", rtm::ROUTE_BASE / 2) != 0)
            DIRA_printf("Warning: could not bind symbol 'route_table_base' to image  %s\n", image);
    }
    if (uof_write_ustores(object) != 0) {
        DIRA_printf("Error; failed to write image to uStore\n");
        uof_free_object(object);
        return 0;
    }
    // The earlier object is freed only now that the new one has been written.
    if (loaded_object())
        uof_free_object(loaded_object());
    loaded_object() = object;
    return 1;
}

// Adds a route with both MAC words zero.
int rt_add(const char* ipda, const char* netmask, int fwd_port)
{
    return insert("rt_add", ipda, netmask, "", fwd_port, 0, 0);
}

int route_add(const char* ipda, const char* netmask, const char* next_hop, int fwd_port, int da_hi32,
              int da_lo16)
{
    return insert("route_add", ipda, netmask, next_hop, fwd_port, da_hi32, da_lo16);
}

int rt_lookup(const char* ipda)
{
    uint32_t dest = 0;
    if (!parse_address("rt_lookup", ipda, &dest))
        return -1;
    return static_cast<int>(sdram_word(rtm::lookup(rtm::host_order(dest))));
}

int rt_delete(const char* ipda, const char* netmask)
{
    uint32_t dest = 0, mask = 0;
    // The netmask is parsed only if the address was good, so a call prints at most one refusal.
    // Beyond that, the result is that of rtm::remove.
    if (!parse_address("rt_delete", ipda, &dest) || !parse_address("rt_delete", netmask, &mask))
        return -1;
    return rtm::remove(rtm::host_order(dest), rtm::host_order(mask));
}

// block is a word offset from TRIE_BASE, not a block number: 32 shows the third block, words 32 to
// 47. The sixteen entries are read from SRAM, while the population and the pref arrays come from
// the record that block_shadow returns.
int rt_trie_show(int block)
{
    const uint32_t b = static_cast<uint32_t>(block);
    const rtm::Block_shadow* s = rtm::block_shadow(b);
    // Tested before any SRAM read, so a bad offset never becomes an address.
    if (!s) {
        DIRA_printf("rt_trie_show: %x is not the offset of a trie block (a multiple of 16 below %x)\n", b,
                    rtm::TRIE_BLOCKS * 16);
        return 0;
    }
    uint32_t e[16];
    for (uint32_t k = 0; k < 16; ++k)
        e[k] = sram_word(rtm::TRIE_BASE + b + k);
    DIRA_printf("Trie Block %x, population %d\n", b, s->population);
    DIRA_printf("0-7:\t%x\t%x\t%x\t%x\t%x\t%x\t%x\t%x\n", e[0], e[1], e[2], e[3], e[4], e[5], e[6], e[7]);
    DIRA_printf("8-15:\t%x\t%x\t%x\t%x\t%x\t%x\t%x\t%x\n", e[8], e[9], e[10], e[11], e[12], e[13], e[14],
                e[15]);
    const uint32_t* p3 = s->pref3;
    DIRA_printf("pref3:\t%x\t%x\t%x\t%x\t%x\t%x\t%x\t%x\n", p3[0], p3[1], p3[2], p3[3], p3[4], p3[5], p3[6],
                p3[7]);
    DIRA_printf("pref2:\t%x\t%x\t%x\t%x\n", s->pref2[0], s->pref2[1], s->pref2[2], s->pref2[3]);
    DIRA_printf("pref1:\t%x\t%x\n", s->pref1[0], s->pref1[1]);
    return 1;
}

int rt_ent_info(const char* ipda)
{
    uint32_t dest = 0;
    if (!parse_address("rt_ent_info", ipda, &dest))
        return 0;
    // Shows the entry a lookup of this address ends at, which is the one whose port rt_lookup
    // returns.
    show_route(rtm::lookup(rtm::host_order(dest)));
    return 1;
}

int rt_ent_show(int route_table_index)
{
    // The index counts words, so entry n is shown with n * ROUTE_WORDS. A negative index becomes a
    // very large unsigned value and is refused by the same test.
    const uint32_t offset = static_cast<uint32_t>(route_table_index);
    if (offset >= rtm::ROUTES * rtm::ROUTE_WORDS) {
        DIRA_printf("rt_ent_show: %d is outside the route table (0 to %d)\n", route_table_index,
                    rtm::ROUTES * rtm::ROUTE_WORDS - 1);
        return 0;
    }
    show_route(rtm::ROUTE_BASE + offset);
    return 1;
}

int rt_hi256_show()
{
    // Entries of zero are skipped, so an empty table prints nothing. The mask is not in the SRAM
    // word but comes from rtm::hi256_owner.
    for (int k = 0; k < 256; ++k)
        if (uint32_t e = sram_word(rtm::HI256_BASE + static_cast<uint32_t>(k)))
            DIRA_printf("Hi256 sram address %x entry = %x, mask = %x\n", rtm::HI256_BASE + k, e,
                        rtm::hi256_owner(k));
    return 1;
}

int rt_hi64k_show()
{
    // Reads all 65536 words, one at a time, and can print as many lines.
    for (uint32_t k = 0; k < 0x10000; ++k)
        if (uint32_t e = sram_word(rtm::HI64K_BASE + k))
            DIRA_printf("Hi64k sram address %x entry = %x\n", rtm::HI64K_BASE + k, e);
    return 1;
}

int SRAM_Write(int word, int value)
{
    // Turns a word number into a byte address on the bus: word 3 is 0x1000000C here and 0xC000000C
    // in the SDRAM functions. The arithmetic is unsigned, so it wraps instead of overflowing.
    return bus_write(get_target_chip_name(), 0x10000000u + 4u * static_cast<uint32_t>(word), value);
}

int SRAM_Read(int word)
{
    return bus_read(get_target_chip_name(), 0x10000000u + 4u * static_cast<uint32_t>(word));
}

int SDRAM_Write(int word, int value)
{
    return bus_write(get_target_chip_name(), 0xC0000000u + 4u * static_cast<uint32_t>(word), value);
}

int SDRAM_Read(int word)
{
    return bus_read(get_target_chip_name(), 0xC0000000u + 4u * static_cast<uint32_t>(word));
}

// These two address the chip created without a name.
int IO_Write(int address, int value)
{
    bus_write("", static_cast<uint32_t>(address), value);
    // Returns the value given, whatever the bus answered, whereas SRAM_Write and SDRAM_Write
    // return the result of the bus write.
    return value;
}

int IO_Read(int address)
{
    // The address is a byte address used as given, with no base added and no scaling by four.
    return bus_read("", static_cast<uint32_t>(address));
}

bool rtm_model_initialize()
{
    using variants::register_function;
    const char* init_failed = "DIRA_register_console_function() rt_init failed\n";
    // Set at registration but read when rt_init runs, so the value left by the last initializer
    // counts.
    record_bindings = true;
    // The lookup and delete functions are each registered under two names, and their refusals
    // print the rt_ name under either. The chain ends at the first refused registration.
    return register_function("rt_help", rt_help) && register_function("rt_init", rt_init, init_failed) &&
           register_function("rt_init_ex", rt_init_ex, init_failed) &&
           register_function("rt_load_ucfile", rt_load_ucfile) && register_function("rt_add", rt_add) &&
           register_function("route_add", route_add) && register_function("rt_lookup", rt_lookup) &&
           register_function("route_lookup", rt_lookup) && register_function("rt_delete", rt_delete) &&
           register_function("route_delete", rt_delete) && register_function("rt_trie_show", rt_trie_show) &&
           register_function("rt_ent_info", rt_ent_info) && register_function("rt_ent_show", rt_ent_show) &&
           register_function("rt_hi256_show", rt_hi256_show) &&
           register_function("rt_hi64k_show", rt_hi64k_show);
}

bool route_model_initialize()
{
    using variants::register_function;
    const bool ok = rtm_model_initialize() && register_function("SRAM_Write", SRAM_Write) &&
                    register_function("SRAM_Read", SRAM_Read) &&
                    register_function("SDRAM_Write", SDRAM_Write) &&
                    register_function("SDRAM_Read", SDRAM_Read) && register_function("IO_Write", IO_Write) &&
                    register_function("IO_Read", IO_Read);
    // Has to follow rtm_model_initialize, which sets the flag; it is cleared even when a
    // registration was refused.
    record_bindings = false;
    return ok;
}

}  // namespace route_cmds
