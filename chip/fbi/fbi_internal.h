// Helpers shared by the FBI's source files (not part of the unit's
// interface).
#pragma once

#include <cstdint>

#include "chip/fbi/fbi.h"
#include "chip/refs/ref_packet.h"
#include "kernel/state/data.h"
#include "kernel/state/delay.h"

namespace fbi_detail {

// A line's output this cycle, without the division of Delay::output.
inline uint32_t line_out(const Delay& d)
{
    if (d.quiet())
        return d.default_value();
    return d.staged_output();
}

// Drives a line only with a value other than its kernel default: the
// default stands for the idle drive, and a line left alone stays quiet.
inline void drive_unless_default(Delay& d, uint32_t value)
{
    if (value != d.default_value())
        d.drive(value);
}

inline uint32_t field(const Data& d, int msb, int lsb)
{
    return ref_get(d, Ref_field{msb, lsb});
}

// A bit array of the hash unit (one word per bit, element k is bit k).
inline uint64_t bits_value(const uint32_t* bits, int count)
{
    uint64_t v = 0;
    for (int k = 0; k < count; ++k)
        v |= uint64_t{bits[k] & 1} << k;
    return v;
}

inline void set_bits(uint32_t* bits, int count, uint64_t v)
{
    for (int k = 0; k < count; ++k)
        bits[k] = static_cast<uint32_t>(v >> k) & 1;
}

}  // namespace fbi_detail

// Puts the cycle counter's hook on the state, if it is one of the
// counter's words (see Fbi_unit::rest_halves).
void fbi_hook_rest_word(Fbi_unit& u, State& s);
