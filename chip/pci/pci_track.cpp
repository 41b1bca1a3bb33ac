#include "chip/pci/pci_track.h"

#include <array>
#include <cstddef>
#include <cstring>

#include "kernel/state/state.h"

namespace {

constexpr std::array<uint16_t, PCI_SIG_WORDS> sig_readers = [] {
    std::array<uint16_t, PCI_SIG_WORDS> a{};
#define PCI_READ(n, groups) a[offsetof(Pci_sigs, n) / sizeof(uint32_t)] = groups;
#define PCI_READ_IN(n, groups)
#include "chip/pci/pci_readers.inc"
#undef PCI_READ
#undef PCI_READ_IN
    return a;
}();

constexpr std::array<uint16_t, PCI_INPUT_WORDS> input_readers = [] {
    std::array<uint16_t, PCI_INPUT_WORDS> a{};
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

const uint16_t* const pci_sig_readers = sig_readers.data();
const uint16_t* const pci_input_readers = input_readers.data();

void pci_track_begin(Pci_core& core, const Pci_inputs& in, bool on)
{
    if (!on) {
        core.track_dirty = PCI_TRACK_ALL;
        return;
    }
    if (core.track_writes != state_write_generation) {
        core.track_writes = state_write_generation;
        core.track_dirty = PCI_TRACK_ALL;
    }
    const uint32_t* w = reinterpret_cast<const uint32_t*>(&in);
    uint32_t* seen = core.track_in;
    if (std::memcmp(w, seen, sizeof in) == 0)
        return;
    for (int i = 0; i < PCI_INPUT_WORDS; ++i) {
        if (w[i] != seen[i]) {
            seen[i] = w[i];
            core.track_dirty |= pci_input_readers[i];
        }
    }
}
