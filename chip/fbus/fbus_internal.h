// Helpers shared by the ZE Rav machines.
#pragma once

#include <cstdint>

#include "chip/chip.h"
#include "chip/fbus/fbus.h"

namespace fbus_detail {

// Cuts bit fields out of 32-bit and 64-bit values, moves bit vectors between their word storage
// and one plain value, and reads or drives bus pins whose client may be absent.
inline uint32_t bit(uint32_t v, int n)
{
    return (v >> n) & 1;
}
inline uint32_t bits(uint32_t v, int hi, int lo)
{
    // A full 32-bit field takes a ready-made mask, because shifting 1u by 32 is undefined.
    // bits(0xABCD, 11, 4) gives 0xBC.
    return (v >> lo) & (hi - lo >= 31 ? 0xFFFFFFFFu : (1u << (hi - lo + 1)) - 1);
}
// A bit vector of up to 64 bits as one value, and back.
inline uint64_t quad(const Data& d)
{
    const uint32_t* w = d.raw_words();
    return d.word_count() > 1 ? (uint64_t{w[1]} << 32 | w[0]) : w[0];
}
inline void set_quad(Data& d, uint64_t v)
{
    uint32_t* w = d.raw_words();
    w[0] = static_cast<uint32_t>(v);
    // The upper word is cut to the vector's width: a width of 40 leaves mask 0xFF.
    if (d.word_count() > 1)
        w[1] = static_cast<uint32_t>(v >> 32) &
               (d.width() >= 64 ? 0xFFFFFFFFu : (1u << (d.width() - 32)) - 1);
}
inline uint64_t qbits(uint64_t v, int hi, int lo)
{
    return (v >> lo) & ((uint64_t{1} << (hi - lo + 1)) - 1);
}
inline bool mode64(const Fbi_fbus& f)
{
    return bit(f.rdybus_template_ctl, 9) != 0;
}
inline uint32_t pin(Chip& chip, Chip_zerav_client c)
{
    // A pin without a client reads as 0.
    return chip.zerav_clients[c] ? chip.zerav_clients[c]->bus_data() : 0;
}
inline void drive_pin(Chip& chip, Chip_zerav_client c, uint32_t v)
{
    if (chip.zerav_clients[c])
        chip.zerav_clients[c]->drive(v);
}

}  // namespace fbus_detail
