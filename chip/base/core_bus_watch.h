// The words of the core's bus that the memory controllers and the
// peripheral unit latch (the selects, the address, the transfer's kind
// and the data bus), as the chip's cycle last found them, with a count
// that moves whenever one of them changed. Each of those units compares
// them every cycle of a rest; with the count, a unit that matched them
// once compares one word instead of six until the bus moves.
#pragma once

#include <cstdint>

#include "core/core_signals.h"

struct Core_bus_watch {
    uint32_t d_sel = 0, b_a = 0, b_write = 0, b_bs = 0, b_size = 0, b_d = 0;
    // Never 0: a unit's "never matched" mark.
    uint64_t changes = 1;
};

// Takes the bus's words and moves the count (out of line: the common case
// is the compare alone).
[[gnu::noinline, gnu::cold]] inline void core_bus_watch_take(Core_bus_watch& w, const Core_signals& c,
                                                              uint32_t b_d)
{
    w.d_sel = c.D_SEL;
    w.b_a = c.B_A;
    w.b_write = c.B_WRITE;
    w.b_bs = c.B_BS;
    w.b_size = c.B_SIZE;
    w.b_d = b_d;
    ++w.changes;
}

// Brings the watch up to the bus as it stands: the count moves when a word
// differs from the one kept, and every time when told to (the shortcut
// off: no unit then finds the count it matched).
inline void core_bus_watch_update(Core_bus_watch& w, const Core_signals& c, uint32_t b_d, bool on)
{
    if (((c.D_SEL ^ w.d_sel) | (c.B_A ^ w.b_a) | (c.B_WRITE ^ w.b_write) | (c.B_BS ^ w.b_bs) |
         (c.B_SIZE ^ w.b_size) | (b_d ^ w.b_d)) != 0 ||
        !on)
        core_bus_watch_take(w, c, b_d);
}

// A cycle whose bus is not looked at (no unit that reads the count rests):
// the count moves, so that no unit takes the words for unchanged across it.
inline void core_bus_watch_pass(Core_bus_watch& w)
{
    ++w.changes;
}
