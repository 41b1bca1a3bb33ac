// Single words of the target chip's SRAM and SDRAM through the fast state
// access, for the table managers: a word never written reads as 0, and a
// word outside the memory as 0 too (its write does nothing).
#pragma once

#include <cstdint>

#include "chip/fast_access.h"

namespace variants {

inline uint32_t chip_word(int type, uint32_t address)
{
    uint32_t w = 0;
    xactio_fast_read_word(type, address, &w);
    return w;
}

inline void set_chip_word(int type, uint32_t address, uint32_t value)
{
    xactio_fast_write_word(type, value, address);
}

inline uint32_t sram_word(uint32_t address)
{
    return chip_word(XACT_SRAM, address);
}

inline void set_sram_word(uint32_t address, uint32_t value)
{
    set_chip_word(XACT_SRAM, address, value);
}

}  // namespace variants
