/*
 * Gives scripts access to the chip's registers and memories by turning names, word numbers or byte
 * offsets into bus addresses. Every access ends in bus_read or bus_write, which go through amba_io
 * to the current target chip. CSR names are looked up in per-unit tables that also say which
 * directions are allowed, while the memory functions add their operand to a fixed window whose
 * address selects the operation. Results differ by function: csr_set, sdram_write and sram_write
 * return 1 once the write was issued, whereas the other plain writes hand back what open_write
 * returned.
 */
#include "variants/memory_cmds.h"

#include <cstring>
#include <iterator>

#include "chip/fast_access.h"
#include "kernel/dira/dira.h"
#include "variants/amba_io.h"
#include "variants/console_fns.h"

namespace memory_cmds {
namespace {

// One register of a unit: offset is in bytes from the unit's base, and set and get say in which
// directions a script may use it.
struct Csr {
    const char* name;
    uint32_t offset;
    bool set, get;
};

// Many of these go one way only: RCV_REQ can be set but not read, and RCV_CNTL read but not set.
// The flags alone enforce this, so a wrong one opens or closes a register to scripts.
const Csr fbi_csrs[] = {
    {"THREAD_DONE_REG0", 0x08, true, false},
    {"THREAD_DONE_REG1", 0x0C, false, true},
    {"RCV_CNTL", 0x18, false, true},
    {"RCV_REQ", 0x1C, true, false},
    {"SOP_SEQ1", 0x20, false, true},
    {"SOP_SEQ2", 0x24, false, true},
    {"ENQUEUE_SEQ1", 0x28, false, true},
    {"ENQUEUE_SEQ2", 0x2C, false, true},
    {"REC_FASTPORT_CTL", 0x30, false, true},
    {"RCV_RDY_CNT", 0xC0, false, true},
    {"RCV_RDY_LO", 0xC4, false, true},
    {"RCV_RDY_HI", 0xC8, false, true},
    {"XMIT_PTR", 0xE0, false, true},
    {"XMIT_RDY_LO", 0xE4, false, true},
    {"XMIT_RDY_HI", 0xE8, false, true},
    {"RCV_RDY_CTL", 0xF8, true, true},
    {"XMIT_RDY_CTL", 0xFC, true, true},
    {"HASH_MULTIPLIER_64_LO", 0x140, true, true},
    {"HASH_MULTIPLIER_64_HI", 0x144, true, true},
    {"HASH_MULTIPLIER_48_LO", 0x148, true, true},
    {"HASH_MULTIPLIER_48_HI", 0x14C, true, true},
    {"RDYBUS_TEMPLATE_CTL", 0x180, true, false},
    {"RDYBUS_TEMPLATE_PROG_1", 0x184, true, false},
    {"RDYBUS_TEMPLATE_PROG_2", 0x188, true, false},
    {"RDYBUS_TEMPLATE_PROG_3", 0x18C, true, false},
    {"RDYBUS_SYNCH_COUNT_DEFAULT", 0x190, true, false},
    {"FLOWCTL_MASK", 0x194, true, true},
    {"SEND_CMD", 0x198, true, false},
    {"RFIFO_ADDR", 0x19C, true, false},
    {"FP_READY_WAIT", 0x1A4, true, false},
    {"GET_CMD", 0x1B0, false, true},
    {"INTER_THD_SIG", 0x1C0, true, false},
    {"SELF_DESTRUCT", 0x1D4, false, true},
    {"IREG", 0x1E0, true, true},
};

const Csr sram_csrs[] = {
    {"SRAM_CSR", 0x00, true, true},         {"SRAM_AUTO_BASE", 0x04, true, true},
    {"SRAM_AUTO_PTR", 0x08, true, true},    {"SRAM_AUTO_END", 0x0C, true, true},
    {"SRAM_TEST_MOD", 0x10, true, true},    {"SRAM_SLOW_CONFIG", 0x20, true, true},
    {"SRAM_BOOT_CONFIG", 0x24, true, true}, {"SRAM_SLOWPORT_CONFIG", 0x28, true, true},
};

const Csr sdram_csrs[] = {
    {"SDRAM_CSR", 0x00, true, true},
    {"SDRAM_MEM_CTL0", 0x04, true, true},
    {"SDRAM_MEM_CTL1", 0x08, true, true},
    {"SDRAM_MEM_INIT", 0x0C, true, true},
};

// The offsets are added straight to UENG_CSR_BASE; no microengine number enters the address.
// ALU_OUTPUT is the one register here that can only be read.
const Csr ueng_csrs[] = {
    {"USTORE_ADDRESS", 0x00, true, true},
    {"USTORE_DATA", 0x04, true, true},
    {"ALU_OUTPUT", 0x08, false, true},
    {"ACTIVE_CTX_STS", 0x10, true, true},
    {"FBOX_CSR_WRITE_SELF_ENABLE", 0x14, true, true},
    {"ENABLE_SRAM_JOURNALING", 0x18, true, true},
    {"CTX_ARB_CNTL", 0x24, true, true},
    {"CTX_ENABLES", 0x28, true, true},
    {"CC_ENABLE", 0x2C, true, true},
    {"CTX_0_STS", 0x34, true, true},
    {"CTX_1_STS", 0x38, true, true},
    {"CTX_2_STS", 0x3C, true, true},
    {"CTX_3_STS", 0x40, true, true},
    {"CTX_0_SIG_EVENTS", 0x44, true, true},
    {"CTX_1_SIG_EVENTS", 0x48, true, true},
    {"CTX_2_SIG_EVENTS", 0x4C, true, true},
    {"CTX_3_SIG_EVENTS", 0x50, true, true},
    {"CTX_0_WAKEUP_EVENTS", 0x54, true, true},
    {"CTX_1_WAKEUP_EVENTS", 0x58, true, true},
    {"CTX_2_WAKEUP_EVENTS", 0x5C, true, true},
    {"CTX_3_WAKEUP_EVENTS", 0x60, true, true},
};

// Ties a unit's name to its base address and register table; count must be the length of csrs, as
// the lookup has no end marker to stop at.
struct Unit {
    const char* name;
    uint32_t base;
    const Csr* csrs;
    size_t count;
};

// std::size takes each count from the array itself, so a register added to a table is found
// without a change here.
const Unit units[] = {
    {"FBI", FBI_CSR_BASE, fbi_csrs, std::size(fbi_csrs)},
    {"SRAM", SRAM_CSR_BASE, sram_csrs, std::size(sram_csrs)},
    {"SDRAM", SDRAM_CSR_BASE, sdram_csrs, std::size(sdram_csrs)},
    {"UENG", UENG_CSR_BASE, ueng_csrs, std::size(ueng_csrs)},
};

// The CSR's bus address, or false after the message of the failure.
bool csr_address(const char* unit, const char* csr, bool set, uint32_t* address)
{
    // Unit and register names must match exactly, case included; a null name is treated as empty.
    // Once the unit matches, the search ends within it, found or not.
    for (const Unit& u : units) {
        if (std::strcmp(u.name, unit ? unit : "") != 0)
            continue;
        for (size_t k = 0; k < u.count; ++k) {
            const Csr& c = u.csrs[k];
            // A register that exists but lacks the wanted direction is passed over like an unknown
            // one: csr_get("FBI", "RCV_REQ") prints the "Get" message and returns -1. For RCV_CNTL
            // the address is FBI_CSR_BASE + 0x18.
            if ((set ? c.set : c.get) && std::strcmp(c.name, csr ? csr : "") == 0) {
                *address = u.base + c.offset;
                return true;
            }
        }
        DIRA_printf("Unknown %s CSR specified, %s command.\n", u.name, set ? "Set" : "Get");
        return false;
    }
    DIRA_printf("Unknown Unit\n");
    return false;
}

uint32_t word_address(uint32_t window, int w)
{
    // Turns a word number into a byte address: word 3 of the window at 0xC0000000 is 0xC000000C.
    // The arithmetic is unsigned, so a large w wraps instead of overflowing an int.
    return window + 4u * static_cast<uint32_t>(w);
}

int bus_read(uint32_t address)
{
    // Starts at 0 so that the result is defined even when open_read stores nothing; its status is
    // not passed on.
    uint32_t v = 0;
    amba_io::open_read(get_target_chip_name(), address, &v);
    return static_cast<int>(v);
}

int bus_write(uint32_t address, int value)
{
    return amba_io::open_write(get_target_chip_name(), address, static_cast<uint32_t>(value));
}

uint32_t list_window(uint32_t base, int q)
{
    // The low 16 bits of q are moved up by 23, so neighbouring values of q lie 0x800000 bytes
    // apart: with base 0x20000000, q = 1 gives 0x20800000 and q = 2 gives 0x21000000.
    return base + ((static_cast<uint32_t>(q) & 0xFFFF) << 23);
}

}  // namespace

int csr_get(const char* unit, const char* csr)
{
    uint32_t a = 0;
    // -1 stands for a name that was not found, but a register holding 0xFFFFFFFF reads as -1 too;
    // only the printed message tells them apart.
    return csr_address(unit, csr, false, &a) ? bus_read(a) : -1;
}

int csr_set(const char* unit, const char* csr, int value)
{
    uint32_t a = 0;
    if (!csr_address(unit, csr, true, &a))
        return -1;
    // The bus status is dropped: 1 means that the names were accepted and the write was issued.
    bus_write(a, value);
    return 1;
}

int sdram_read(int w)
{
    return bus_read(word_address(0xC0000000, w));
}

int sdram_write(int w, int value)
{
    bus_write(word_address(0xC0000000, w), value);
    return 1;
}

int sram_read(int w)
{
    return bus_read(word_address(0x10000000, w));
}

int sram_write(int w, int value)
{
    bus_write(word_address(0x10000000, w), value);
    return 1;
}

int sram_push(int q, int a)
{
    // The operand travels in the address and the data word is just 0: q = 1 and a = 0x40 write to
    // 0x20800040. Here a is added as a byte offset, not scaled to words.
    return bus_write(list_window(0x20000000, q) + static_cast<uint32_t>(a), 0);
}

// The second argument is accepted and ignored. The address depends on q alone, so q = 1 reads
// 0x24800000.
int sram_pop(int q, int)
{
    return bus_read(list_window(0x24000000, q));
}

// These two take a byte offset into their window, the others a word.
int sram_set_bits(int a, int mask)
{
    // Setting and clearing differ only in the window, 0x18800000 against 0x18000000; the data word
    // carries the mask in both.
    return bus_write(0x18800000u + static_cast<uint32_t>(a), mask);
}

int sram_clear_bits(int a, int mask)
{
    return bus_write(0x18000000u + static_cast<uint32_t>(a), mask);
}

// The word's old bits come back through the SRAM unit's register at 0x10.
int sram_test_and_set_bits(int w, int mask)
{
    // The write must come first, since it performs the operation whose result the read then
    // fetches. The operand is a word number: w = 2 writes to 0x19800008.
    bus_write(word_address(0x19800000, w), mask);
    return bus_read(SRAM_CSR_BASE + 0x10);
}

int sram_test_and_clear_bits(int w, int mask)
{
    bus_write(word_address(0x19000000, w), mask);
    // The same register serves test-and-set, so its value has to be fetched before another such
    // operation is started.
    return bus_read(SRAM_CSR_BASE + 0x10);
}

int sram_write_unlock(int w, int value)
{
    // Writes the value through a window of its own, 0x14000000, with w scaled as in sram_write;
    // the result is that of open_write, not a fixed 1.
    return bus_write(word_address(0x14000000, w), value);
}

// Reads through the window at 0x12000000, where sram_read uses 0x10000000; the second argument is
// ignored.
int sram_read_lock(int w, int)
{
    return bus_read(word_address(0x12000000, w));
}

bool memory_cmds_initialize()
{
    using variants::register_function;
    // Registration stops at the first refusal and returns false, leaving the functions before it
    // registered. Three calls bring their own failure text; the others leave it to
    // register_function.
    return register_function("csr_get", csr_get) && register_function("csr_set", csr_set) &&
           register_function("sdram_read", sdram_read) && register_function("sdram_write", sdram_write) &&
           register_function("sram_read", sram_read) && register_function("sram_write", sram_write) &&
           register_function("sram_push", sram_push) && register_function("sram_pop", sram_pop) &&
           register_function("sram_set_bits", sram_set_bits) &&
           register_function("sram_clear_bits", sram_clear_bits) &&
           register_function("sram_test_and_set_bits", sram_test_and_set_bits,
                             "DIRA_register_console_function() sram_test_and_set_bits failed.\n") &&
           register_function("sram_test_and_clear_bits", sram_test_and_clear_bits) &&
           register_function("sram_write_unlock", sram_write_unlock,
                             "DIRA_register_console_function() sram_write_unlock failed.\n") &&
           register_function("sram_read_lock", sram_read_lock,
                             "DIRA_register_console_function() sram_read_lock failed.\n");
}

}  // namespace memory_cmds
