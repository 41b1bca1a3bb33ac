// Helpers shared by the ZE Rav machines.
#pragma once

#include <cstdint>

#include "chip/fbi/fbus.h"
#include "kernel/state/array.h"
#include "kernel/state/bus.h"

namespace fbus_detail {

// The core-side lines the group drives and holds (Fbus_held_line).
inline Delay* const* held_lines(const Fbi_fbus& f)
{
    return f.wires.held;
}

inline uint32_t bit(uint32_t v, int n)
{
    return (v >> n) & 1;
}
inline uint32_t bits(uint32_t v, int hi, int lo)
{
    return (v >> lo) & (hi - lo >= 31 ? 0xFFFFFFFFu : (1u << (hi - lo + 1)) - 1);
}
inline uint64_t qbits(uint64_t v, int hi, int lo)
{
    return (v >> lo) & ((uint64_t{1} << (hi - lo + 1)) - 1);
}
inline bool mode64(const Fbi_fbus& f)
{
    return bit(f.rdybus_template_ctl, 9) != 0;
}
inline uint32_t pin(const Fbi_fbus& f, Chip_zerav_client c)
{
    return f.wires.pins[c] ? f.wires.pins[c]->bus_data() : 0;
}
inline void drive_pin(Fbi_fbus& f, Chip_zerav_client c, uint32_t v)
{
    f.pins_twice |= f.pins_driven & 1u << c;
    f.pins_driven |= 1u << c;
    f.pin_values[c] = v;
    if (f.wires.pins[c])
        f.wires.pins[c]->drive(v);
}
// The chip's clients may hold their buses: every step drives or releases
// each of them.
inline void release_pins_not_driven(Fbi_fbus& f, uint32_t driven)
{
    for (int c = 0; c < ZC_COUNT; ++c)
        if (!(driven >> c & 1) && f.wires.pins[c])
            f.wires.pins[c]->release();
}

}  // namespace fbus_detail
