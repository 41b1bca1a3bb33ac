/*
 * Computes CRCs bit by bit, highest bit first, with the running remainder in Crc_model::reg. A
 * model must be initialised before bytes are fed in, and the result can be read at any point since
 * reading leaves reg alone. The presets run that sequence on a local model, so the accumulator is
 * all that passes between calls. The table CRC-10 keeps its own static table and takes in bytes at
 * another point, so its values do not mix with those of crc10_model.
 */
#include "chip/sdram/crc_engine.h"

#include "kernel/messages.h"

// Bits are read from value and written to out, so no bit is overwritten before it is used.
// Reflecting 0x13 over 4 bits turns 0011 into 1100 and keeps the upper digit, giving 0x1C.
uint32_t reflect(uint32_t value, int n)
{
    uint32_t out = value;
    for (int i = 0; i < n; ++i) {
        const uint32_t bit = (value >> i) & 1u;
        const int to = n - 1 - i;
        out = (out & ~(1u << to)) | (bit << to);
    }
    return out;
}

// For width 10 the steps are 512, 511, 1022 and finally 1023, which is 0x3FF.
uint32_t crc_width_mask(const Crc_model& m)
{
    // Built so that a width of 32 does not shift by 32.
    return ((1u << (m.width - 1)) - 1) << 1 | 1;
}

void crc_model_init(Crc_model& m)
{
    m.reg = m.init;
}

uint32_t crc_model_next(Crc_model& m, uint8_t byte)
{
    const uint32_t mask = crc_width_mask(m);
    uint32_t b = m.reflect_in ? reflect(byte, 8) : byte;
    // The byte lines up with the top of the register, which requires a width from 8 to 32.
    m.reg ^= b << (m.width - 8);
    const uint32_t top = 1u << (m.width - 1);
    for (int i = 0; i < 8; ++i) {
        // The bit about to leave decides whether the polynomial is folded in; the polynomial is
        // held without its leading term. Masking then drops the bit that left.
        m.reg = (m.reg & top) ? (m.reg << 1) ^ m.polynomial : m.reg << 1;
        m.reg &= mask;
    }
    return mask;
}

void crc_model_block(Crc_model& m, const uint8_t* bytes, size_t n)
{
    for (size_t i = 0; i < n; ++i)
        crc_model_next(m, bytes[i]);
}

// Reflection comes before the final XOR, so xor_out applies to the reflected value.
uint32_t crc_model_result(const Crc_model& m)
{
    return m.reflect_out ? reflect(m.reg, m.width) ^ m.xor_out : m.reg ^ m.xor_out;
}

// Only the low 8 bits of index count, so 256 gives entry 0. Bits above the width can stay until
// the final mask, since they only move up and never reach the top-bit test.
uint32_t crc_model_table_entry(const Crc_model& m, int index)
{
    const uint32_t top = 1u << (m.width - 1);
    const uint32_t mask = crc_width_mask(m);
    uint32_t r = static_cast<uint32_t>(index) & 0xFF;
    if (m.reflect_in)
        r = reflect(r, 8);
    r <<= m.width - 8;
    for (int i = 0; i < 8; ++i)
        r = (r & top) ? (r << 1) ^ m.polynomial : r << 1;
    if (m.reflect_in)
        r = reflect(r, m.width);
    return r & mask;
}

namespace {

// With no reflection or final XOR the result is the bare register, so passing it back as acc
// continues the same CRC over the next block.
uint32_t preset(int width, uint32_t poly, const uint8_t* bytes, size_t n, uint32_t acc)
{
    Crc_model m;
    m.width = width;
    m.polynomial = poly;
    m.init = acc;
    crc_model_init(m);
    crc_model_block(m, bytes, n);
    return crc_model_result(m);
}

uint16_t crc10_tab[256];

}  // namespace

uint32_t crc32_model(const uint8_t* bytes, size_t n, uint32_t accumulator)
{
    return preset(32, 0x04C11DB7u, bytes, n, accumulator);
}

uint32_t crc16_model(const uint8_t* bytes, size_t n, uint32_t accumulator)
{
    return preset(16, 0x8005u, bytes, n, accumulator);
}

uint32_t crc10_model(const uint8_t* bytes, size_t n, uint32_t accumulator)
{
    return preset(10, 0x233u, bytes, n, accumulator);
}

uint32_t crc10_table(uint32_t accumulator, const uint8_t* bytes, size_t n)
{
    // Entry 1 doubles as the mark that the table is built: it is 0 at start and 0x233 afterwards.
    if (crc10_tab[1] == 0) {
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t r = i << 2;
            for (int k = 0; k < 8; ++k) {
                r <<= 1;
                if (r & 0x400)
                    r ^= 0x633;
            }
            crc10_tab[i] = static_cast<uint16_t>(r);
        }
    }
    uint32_t a = accumulator;
    for (size_t i = 0; i < n; ++i) {
        // The upper 8 of the 10 accumulator bits pick the entry, the low 2 move up to bits 8 and
        // 9, and the new byte enters beneath. From 0, the single byte 1 gives 1 here, while
        // crc10_model gives 0x233.
        a = (crc10_tab[(a >> 2) & 0xFF] ^ ((a & 3) << 8) ^ bytes[i]) & 0xFFFF;
        sim_print("crc_accum is %x\n", a);
    }
    sim_print("Returned crc10_accum: %x\n", a);
    return a & 0xFFFF;
}

uint32_t crc_by_type(const uint8_t* bytes, size_t n, uint32_t accumulator, uint32_t kind)
{
    switch (kind) {
    case 0: return crc32_model(bytes, n, accumulator);
    case 1: return crc16_model(bytes, n, accumulator);
    case 2: return crc10_table(accumulator, bytes, n) & 0xFFFF;
    default: return accumulator;
    }
}

void reverse_bits_in_bytes(uint8_t* bytes, size_t n)
{
    for (size_t i = 0; i < n; ++i)
        bytes[i] = static_cast<uint8_t>(reflect(bytes[i], 8));
}

void byte_swap_words(uint32_t* words, size_t n)
{
    for (size_t i = 0; i < n; ++i)
        words[i] = __builtin_bswap32(words[i]);
}

uint32_t ones_complement_sum(const uint8_t* bytes, size_t n, uint32_t start)
{
    uint32_t s = start;
    // Testing i + 1 rather than n - 1 keeps an empty input from wrapping round.
    for (size_t i = 0; i + 1 < n; i += 2)
        s += static_cast<uint32_t>(bytes[i]) | static_cast<uint32_t>(bytes[i + 1]) << 8;
    if (n & 1)
        s += bytes[n - 1];
    // One fold can carry again: 0x1FFFF becomes 0x10000, then 1.
    while (s > 0xFFFF)
        s = (s & 0xFFFF) + (s >> 16);
    // The complement covers all 32 bits: bytes 1, 2, 3 from 0 sum to 0x0204 and return 0xFFFFFDFB.
    return ~s;
}
