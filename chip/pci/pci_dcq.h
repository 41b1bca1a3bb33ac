// The pieces the three dual-clock queues of the PCI unit share: Gray
// counts, two-stage synchroniser cells, the writer's free-entry count and
// the RAM with its pre-data output. Each queue's file wires them to its
// own states.
#pragma once

#include <cstdint>

#include "chip/pci/pci_model.h"

// The PCI clock's falling edge as a clocked pass sees it (the queues'
// RAMs and output registers move on it).
inline bool pci_clk_fall(const Pci_ctx& c)
{
    return c.S._last_B__PCI_CLK_H_OUT && !c.S.B__PCI_CLK_H_OUT;
}

// Reflected binary Gray code and back.
inline uint32_t pci_gray(uint32_t b)
{
    return b ^ (b >> 1);
}
inline uint32_t pci_gray_bin(uint32_t g)
{
    g ^= g >> 1;
    g ^= g >> 2;
    g ^= g >> 4;
    g ^= g >> 8;
    g ^= g >> 16;
    return g;
}
// The Gray code of one step on from g, in a count of `bits` bits.
inline uint32_t pci_gray_inc(uint32_t g, int bits)
{
    const uint32_t m = (1u << bits) - 1;
    return pci_gray((pci_gray_bin(g & m) + 1) & m);
}

// The writer's view of a queue of 2^n entries: its binary count w against
// the synchronised Gray read count gr (n+1 bits each). num is the number
// of free entries, 2^n when empty; a freed entry shows only once the read
// count has crossed the synchroniser.
struct Pci_free_count {
    uint32_t b_ra;  // binary of the read count
    uint32_t full;
    uint32_t num;
};
inline Pci_free_count pci_free_count(uint32_t w, uint32_t gr, int n)
{
    const uint32_t top = 1u << n, mask = 2 * top - 1, amask = top - 1;
    const uint32_t r = pci_gray_bin(gr & mask);
    const bool same_wrap = ((r ^ w) & top) == 0;
    Pci_free_count f;
    f.b_ra = r;
    f.full = (!same_wrap && ((r ^ w) & amask) == 0) ? 1 : 0;
    f.num = same_wrap ? ((r & amask) + top - (w & amask)) & mask : ((r & amask) - (w & amask)) & mask;
    return f;
}

// One synchroniser cell: two registers on the destination clock and their
// inverted copies (which nothing reads but which are states all the same).
struct Pci_sync_cell {
    uint32_t Pci_sigs::*q1;
    uint32_t Pci_sigs::*q2;
    uint32_t Pci_sigs::*q1n;
    uint32_t Pci_sigs::*q2n;
};
#define PCI_SYNC_CELL(prefix, n)                                                                             \
    Pci_sync_cell                                                                                            \
    {                                                                                                        \
        &Pci_sigs::prefix##____IQ1_##n, &Pci_sigs::prefix##____IQ2_##n, &Pci_sigs::prefix##____IQ1N_##n,     \
            &Pci_sigs::prefix##____IQ2N_##n                                                                  \
    }

// At a destination edge: each cell's second register takes its first and
// the first takes its bit of src (bit 0 to the first cell).
inline void pci_sync_clock(Pci_ctx& c, const Pci_sync_cell* cells, int n, uint32_t src)
{
    for (int i = 0; i < n; ++i) {
        const Pci_sync_cell& k = cells[i];
        c.put(c.S.*k.q2, c.E.*k.q1);
        c.put(c.S.*k.q1, (src >> i) & 1);
    }
}
// Combinational: the inverted copies, and the synchronised value built
// from the second registers.
inline uint32_t pci_sync_comb(Pci_ctx& c, const Pci_sync_cell* cells, int n)
{
    uint32_t v = 0;
    for (int i = 0; i < n; ++i) {
        const Pci_sync_cell& k = cells[i];
        const uint32_t q1 = c.S.*k.q1, q2 = c.S.*k.q2;
        c.set(c.S.*k.q1n, ~q1 & 1);
        c.set(c.S.*k.q2n, ~q2 & 1);
        v |= (q2 & 1) << i;
    }
    return v;
}

// What a RAM read port shows while the writer writes the very entry it
// reads.
constexpr uint32_t PCI_DCQ_COLLIDE_X = 0xBA;
constexpr uint32_t PCI_DCQ_COLLIDE_AD = 0x8BADBAD1;
constexpr uint32_t PCI_DCQ_COLLIDE_AD_HI = 0xA;  // bits 35:32 of an address/data entry
constexpr uint32_t PCI_DCQ_COLLIDE_PF_HI = 0x2;  // bits 33:32 of a prefetch data entry

// A wide RAM entry is a row of the array: bits 31:0 in its first word, the
// bits above in the low bits of its second.
inline void pci_dcq_write_row(Lw_array& ram, uint32_t stride, uint32_t index, uint32_t lo, uint32_t hi)
{
    uint32_t* row = pci_array_row(ram, stride, static_cast<int>(index));
    row[0] = lo;
    row[1] = hi;
}

// The pre-data output of a wide RAM into a two-word vector; a change
// marks the combinational pass as unsettled.
inline void pci_dcq_pre_data(Pci_ctx& c, Data& out, Lw_array& ram, uint32_t stride, uint32_t index,
                             bool collide, uint32_t collide_hi)
{
    uint32_t lo = PCI_DCQ_COLLIDE_AD, hi = collide_hi;
    if (!collide) {
        const uint32_t* row = pci_array_row(ram, stride, static_cast<int>(index));
        lo = row[0];
        hi = row[1];
    }
    uint32_t* w = out.raw_words();
    c.set(w[0], lo);
    c.set(w[1], hi);
}
