/*
 * Computes one CRC-16 in two ways: bit by bit for a single byte, and through a table built at
 * compile time for buffers and files. Both keep the running value in 16 bits and start from 0 in
 * the bulk functions.
 */
#include "chip/crc16.h"

#include <array>

namespace {

constexpr std::array<uint16_t, 256> make_table()
{
    std::array<uint16_t, 256> t{};
    for (uint32_t b = 0; b < 256; ++b) {
        // Bits shifted above bit 15 never come back down, so the final cast may drop them. Byte 1
        // reaches 0x8000 after seven shifts and the eighth leaves 0x1021.
        uint32_t v = b << 8;
        for (int i = 0; i < 8; ++i)
            v = (v & 0x8000) ? (v << 1) ^ 0x1021 : v << 1;
        t[b] = static_cast<uint16_t>(v);
    }
    return t;
}

// Bulk checks (whole UOF chunks) go a byte at a time through the table.
constexpr std::array<uint16_t, 256> crc_table = make_table();

inline uint32_t table_step(uint32_t v, uint8_t byte)
{
    // The top byte of the value, mixed with the new byte, picks the entry that replaces eight
    // single-bit steps.
    return ((v << 8) ^ crc_table[((v >> 8) ^ byte) & 0xFF]) & 0xFFFF;
}

}  // namespace

uint32_t crc16_update(uint32_t value, uint8_t byte)
{
    value ^= static_cast<uint32_t>(byte) << 8;
    for (int i = 0; i < 8; ++i)
        value = (value & 0x8000) ? (value << 1) ^ 0x1021 : value << 1;
    return value & 0xFFFF;
}

uint32_t crc16_buffer(const void* bytes, size_t length)
{
    if (!bytes)
        return 0;
    const uint8_t* p = static_cast<const uint8_t*>(bytes);
    uint32_t v = 0;
    for (size_t i = 0; i < length; ++i)
        v = table_step(v, p[i]);
    return v;
}

uint32_t crc16_file(FILE* f)
{
    if (!f)
        return 0;
    uint8_t block[1024];
    uint32_t v = 0;
    size_t got;
    while ((got = std::fread(block, 1, sizeof block, f)) > 0)
        for (size_t i = 0; i < got; ++i)
            v = table_step(v, block[i]);
    return v;
}

uint32_t crc16_file_part(FILE* f, size_t n)
{
    if (!f)
        return 0;
    uint8_t block[1024];
    uint32_t v = 0;
    while (n > 0) {
        // A part of 2500 bytes is read as 1024, 1024 and 452.
        size_t want = n < sizeof block ? n : sizeof block;
        size_t got = std::fread(block, 1, want, f);
        for (size_t i = 0; i < got; ++i)
            v = table_step(v, block[i]);
        n -= want;
        if (got < want)
            break;  // the file ended: nothing more will arrive
    }
    return v;
}
