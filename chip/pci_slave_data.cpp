/*
 * Writes and checks words in the memory and I/O space of PCI slave devices through the script
 * device hooks. Both directions turn a word index into device, space and address by the same
 * mapping, so a value written at an index is compared at that index.
 */
#include "chip/pci_slave_data.h"

#include <string>

#include "console/script/script_builtins.h"
#include "kernel/messages.h"
#include "kernel/sim/schedule.h"
#include "kernel/state/array.h"

namespace {

struct Slave_word {
    int device;
    int space;  // transactor code: 6 memory, 2 I/O
    uint32_t address;
};

// Bit 10 picks the device and bit 11 the space; bit 10 also counts in the address. Index 0xC01
// gives device 2, I/O space and 0x08000000 + 4 * 0x401 = 0x08001004. Higher bits are dropped, so
// indexes 0x1000 apart name the same word.
Slave_word slave_word(uint32_t index)
{
    return {(index >> 10 & 1) ? 2 : 1, (index >> 11 & 1) ? 2 : 6, 0x08000000u + 4 * (index & 0x7FFu)};
}

bool read_expected(Array& a, int position, uint32_t* w)
{
    int status = 0;
    if (position < 0 || position >= a.size() || !a.valid_bit(position, 0, 0))
        return false;
    *w = a.read_lw(position, &status);
    return status == 1;
}

}  // namespace

int pcit_write_uword(uint32_t index, uint32_t value, uint32_t byte_enables)
{
    if (!script_device_hooks.pcit_m_slave_write) {
        sim_error("The PCI bus transactor is not available in this build yet.\n");
        return 0;
    }
    const Slave_word s = slave_word(index);
    // PCI byte enables are active low, hence the inversion: 0xF, all bytes, is passed as 0, and
    // 0x3 as 0xC.
    script_device_hooks.pcit_m_slave_write(0, s.device, s.space, 0, s.address, value,
                                           static_cast<int>(~byte_enables & 0xFu));
    return 1;
}

// Returns the position after the record; if an extra header word cannot be read, it returns that
// word's position and leaves count alone.
int meta_compare_pci_slave(uint32_t& count, int position, uint32_t header, Array& expected)
{
    // Header 0x00040003 means three data words from index 0x400. With bit 31 set, two more words
    // come before the data: the uword count and a full index that replaces the header's.
    const int n = static_cast<int>(header & 0xF);
    uint32_t index = header >> 8 & 0x7FFFFF;
    int j = position + 1;
    if (header & 0x80000000u) {
        uint32_t w = 0;
        if (!read_expected(expected, position + 1, &w))
            return position + 1;
        if (sched)
            sched->amba_uword_count = w;
        if (!read_expected(expected, position + 2, &index))
            return position + 2;
        j = position + 3;
    } else if (sched) {
        sched->amba_uword_count = static_cast<uint32_t>(-1);
    }
    const std::string thread =
        sim_format("\"amba uword\" %d", sched ? static_cast<int>(sched->amba_uword_count) : -1);
    for (int k = 0; k < n; ++k, ++j, ++index) {
        uint32_t x = 0;
        if (!read_expected(expected, j, &x)) {
            sim_error("Invalid read of %s[ %X ] during meta data compare operation associated with "
                      "%s.\n",
                      expected.display_name(), static_cast<unsigned>(j), "amba stream");
            // The loop still advances j and index, so later words stay paired with their
            // addresses.
            continue;
        }
        if (!script_device_hooks.pcit_m_slave_read)
            continue;
        const Slave_word s = slave_word(index);
        uint32_t observed = 0;
        script_device_hooks.pcit_m_slave_read(0, s.device, s.space, 0, s.address, &observed);
        if (observed != x)
            sim_miscompare(nullptr, "for %s;  %s[ 0x%X ]:  expected value = %08X;  observed value = %08X\n",
                           thread.c_str(), "PCI Slave Data", static_cast<unsigned>(j), x, observed);
    }
    count += static_cast<uint32_t>(n);
    return j;
}
