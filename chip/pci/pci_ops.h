// Bit-field, vector, array and message helpers of the PCI unit's
// evaluation. None checks its arguments: the evaluation keeps to the
// ranges each states.
#pragma once

#include <cstdint>

#include "kernel/state/lw_array.h"

// The word with bits hi..lo replaced by the low bits of v (hi may be 31).
inline uint32_t pci_bits_insert(uint32_t word, int hi, int lo, uint32_t v)
{
    if (lo > hi)
        return word;
    const uint32_t h = hi == 31 ? 0xffffffffu : (1u << (hi + 1)) - 1;
    const uint32_t l = (1u << lo) - 1;
    return (word & (~h | l)) | ((v << lo) & h);
}
// 1 when the low n bits of v are all 1 (n 1..32).
inline uint32_t pci_bits_all_ones(int n, uint32_t v)
{
    const uint32_t m = n >= 32 ? 0xffffffffu : (1u << n) - 1;
    return (v & m) == m ? 1 : 0;
}
// XOR of the low n bits (bit 0 alone for n <= 1).
inline uint32_t pci_bits_parity(int n, uint32_t v)
{
    if (n <= 1)
        return v & 1;
    if (n < 32)
        v &= (1u << n) - 1;
    return static_cast<uint32_t>(__builtin_parity(v));
}
inline uint32_t pci_bits_replicate(int count, int shift, uint32_t v)
{
    uint32_t r = v;
    for (int i = 1; i < count; ++i)
        r = (shift >= 32 ? 0 : r << shift) | v;
    return r;
}
inline uint32_t pci_bits_concat(uint32_t high, int shift, uint32_t low)
{
    return (shift >= 32 ? 0 : high << shift) | low;
}

// Wide vectors: little-endian words, bit 0 in bit 0 of word 0; fields of
// at most 32 bits that may cross one word boundary.
// Bits hi..lo right-aligned, not masked above the field.
inline uint32_t pci_vec_extract(const uint32_t* vec, int hi, int lo)
{
    const int ls = lo % 32;
    uint32_t r = vec[lo / 32] >> ls;
    if (ls != 0 && 32 - ls < hi - lo + 1)
        r |= vec[lo / 32 + 1] << (32 - ls);
    return r;
}

inline uint32_t* pci_vec_insert(uint32_t* vec, int hi, int lo, uint32_t value)
{
    const int lw = lo / 32, mw = hi / 32, ls = lo % 32, ms = hi % 32;
    const uint32_t u = ms == 31 ? 0 : ~((2u << ms) - 1);
    const uint32_t l = (1u << ls) - 1;
    const uint32_t p = value << ls;
    if (lw == mw) {
        vec[lw] = (vec[lw] & (l | u)) | p;
        return vec;
    }
    vec[lw] = (vec[lw] & l) | p;
    uint32_t carry = ls ? value >> (32 - ls) : 0;
    for (int w = lw + 1; w < mw; ++w) {
        vec[w] = carry;
        carry = 0;
    }
    vec[mw] = (vec[mw] & u) | carry;
    return vec;
}

inline uint32_t* pci_vec_assign(int width, uint32_t* vec, uint32_t value)
{
    vec[0] = value;
    for (int w = 1; w < (width + 31) / 32; ++w)
        vec[w] = 0;
    return vec;
}

inline uint32_t* pci_vec_copy(int width, uint32_t* dst, const uint32_t* src)
{
    for (int w = 0; w < (width + 31) / 32; ++w)
        dst[w] = src[w];
    return dst;
}

inline uint32_t pci_vec_equal(int width, const uint32_t* a, const uint32_t* b)
{
    for (int w = 0; w < (width + 31) / 32; ++w)
        if (a[w] != b[w])
            return 0;
    return 1;
}

inline uint32_t pci_vec_parity(int width, const uint32_t* vec)
{
    uint32_t p = 0;
    for (int w = 0; w < (width + 31) / 32; ++w)
        p ^= pci_bits_parity(32, vec[w]);
    return p;
}

// ORs a field of width bits at bit lo into a vector built upward (the
// word that takes the spill is set, not ORed).
inline uint32_t* pci_vec_or_field(int width, uint32_t value, int lo, uint32_t* vec)
{
    const int s = lo % 32;
    if (s == 0) {
        vec[lo / 32] = value;
        return vec;
    }
    vec[lo / 32] |= value << s;
    if (width > 32 - s)
        vec[lo / 32 + 1] = value >> (32 - s);
    return vec;
}

inline uint32_t* pci_array_word(Lw_array& a, int index)
{
    return a.words() + index;
}
inline uint32_t* pci_array_row(Lw_array& a, uint32_t stride, int index)
{
    return a.words() + static_cast<uint32_t>(index) * stride;
}

// Prints "%<sev>-<prefix>|<number>; <text>" on standard output unless
// mask suppresses the severity (bit 0 E, 1 W, 2 I, 3 D). The text is
// printed as it stands: a conversion with no value stays literal. An E
// message counts as a simulator error. Returns 1 when it printed.
int pci_display(const char* prefix, char severity, int number, uint32_t mask, const char* text);
