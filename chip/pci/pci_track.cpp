#include "chip/pci/pci_track.h"

#include <array>
#include <cstddef>
#include <cstring>
#include <iterator>

#include "kernel/state/state.h"

namespace {

constexpr std::array<uint32_t, PCI_SIG_WORDS> sig_readers = [] {
    std::array<uint32_t, PCI_SIG_WORDS> a{};
#define PCI_READ(n, groups) a[offsetof(Pci_sigs, n) / sizeof(uint32_t)] = groups;
#define PCI_READ_IN(n, groups)
#include "chip/pci/pci_readers.inc"
#undef PCI_READ
#undef PCI_READ_IN
    return a;
}();

constexpr std::array<uint32_t, PCI_INPUT_WORDS> input_readers = [] {
    std::array<uint32_t, PCI_INPUT_WORDS> a{};
#define PCI_READ(n, groups)
#define PCI_READ_IN(n, groups)                                                                               \
    for (size_t i = 0; i < sizeof(Pci_inputs::n) / sizeof(uint32_t); ++i)                                    \
        a[offsetof(Pci_inputs, n) / sizeof(uint32_t) + i] = groups;
#include "chip/pci/pci_readers.inc"
#undef PCI_READ
#undef PCI_READ_IN
    return a;
}();

}  // namespace

const uint32_t* const pci_sig_readers = sig_readers.data();
const uint32_t* const pci_input_readers = input_readers.data();

namespace {

// Outside writes and the inputs since the last pass.
void track_outside(Pci_core& core, const Pci_inputs& in)
{
    if (core.track_writes != state_write_generation) {
        core.track_writes = state_write_generation;
        core.touch(PCI_TRACK_ALL);
    }
    const uint32_t* w = reinterpret_cast<const uint32_t*>(&in);
    uint32_t* seen = core.track_in;
    if (std::memcmp(w, seen, sizeof in) == 0)
        return;
    // Two words at a time: mostly one of them moved (the deskewed clock).
    static_assert(PCI_INPUT_WORDS % 2 == 0, "the inputs in pairs of words");
    for (int i = 0; i < PCI_INPUT_WORDS; i += 2) {
        uint64_t a, b;
        std::memcpy(&a, w + i, sizeof a);
        std::memcpy(&b, seen + i, sizeof b);
        if (a == b)
            continue;
        for (int j = i; j < i + 2; ++j) {
            if (w[j] != seen[j]) {
                seen[j] = w[j];
                core.touch(pci_input_readers[j]);
            }
        }
    }
}

}  // namespace

void pci_track_begin(Pci_core& core, const Pci_inputs& in, bool on)
{
    if (!on) {
        core.touch(PCI_TRACK_ALL);
        return;
    }
    // The passes of one settle after the first see the same inputs and no
    // outside write.
    if (!core.track_settling)
        track_outside(core, in);
}

Pci_core::Edge_track* pci_track_edge(Pci_core& core, const Pci_inputs& in, bool on)
{
    if (!on) {
        core.touch(PCI_TRACK_ALL);
        return nullptr;
    }
    track_outside(core, in);
    const Pci_sigs& S = core.s;
    const uint32_t key =
        S._last_K__CORE_CLK_H_OUT | S.K__CORE_CLK_H_OUT << 1 | S._last_C__ICORE_CLK_H_OUT << 2 |
        S.C__ICORE_CLK_H_OUT << 3 | S._last_K__BUSCLK_H_OUT << 4 | S.K__BUSCLK_H_OUT << 5 |
        S._last_B__PCI_CLK_H_OUT << 6 | S.B__PCI_CLK_H_OUT << 7 | S._last_B__PCI_CLK_FAST << 8 |
        S.B__PCI_CLK_FAST << 9 | S.p_qcsl__c_q__icore_clk_IN << 10;
    if ((S._last_K__CORE_CLK_H_OUT | S.K__CORE_CLK_H_OUT | S._last_C__ICORE_CLK_H_OUT | S.C__ICORE_CLK_H_OUT |
         S._last_K__BUSCLK_H_OUT | S.K__BUSCLK_H_OUT | S._last_B__PCI_CLK_H_OUT | S.B__PCI_CLK_H_OUT |
         S._last_B__PCI_CLK_FAST | S.B__PCI_CLK_FAST | S.p_qcsl__c_q__icore_clk_IN) > 1)
        return nullptr;  // a deposited level: no kind of edge
    const uint32_t acc = core.track_edge_acc;
    core.track_edge_acc = 0;
    Pci_core::Edge_track* found = nullptr;
    for (int i = 0; i < core.track_edge_count; ++i) {
        Pci_core::Edge_track& e = core.track_edges[i];
        e.dirty |= acc;
        if (e.key == key)
            found = &e;
    }
    if (!found && core.track_edge_count < static_cast<int>(std::size(core.track_edges))) {
        found = &core.track_edges[core.track_edge_count++];
        *found = {key, PCI_TRACK_ALL, 0};
    }
    return found;
}
