#include "chip/pci/pci_ops.h"

#include <cstdio>

#include "kernel/schedule.h"

uint32_t pci_vec_extract(const uint32_t* vec, int hi, int lo)
{
    const int ls = lo % 32;
    uint32_t r = vec[lo / 32] >> ls;
    if (ls != 0 && 32 - ls < hi - lo + 1)
        r |= vec[lo / 32 + 1] << (32 - ls);
    return r;
}

uint32_t* pci_vec_insert(uint32_t* vec, int hi, int lo, uint32_t value)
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

uint32_t* pci_vec_assign(int width, uint32_t* vec, uint32_t value)
{
    vec[0] = value;
    for (int w = 1; w < (width + 31) / 32; ++w)
        vec[w] = 0;
    return vec;
}

uint32_t* pci_vec_copy(int width, uint32_t* dst, const uint32_t* src)
{
    for (int w = 0; w < (width + 31) / 32; ++w)
        dst[w] = src[w];
    return dst;
}

uint32_t pci_vec_equal(int width, const uint32_t* a, const uint32_t* b)
{
    for (int w = 0; w < (width + 31) / 32; ++w)
        if (a[w] != b[w])
            return 0;
    return 1;
}

uint32_t pci_vec_parity(int width, const uint32_t* vec)
{
    uint32_t p = 0;
    for (int w = 0; w < (width + 31) / 32; ++w)
        p ^= pci_bits_parity(32, vec[w]);
    return p;
}

uint32_t* pci_vec_or_field(int width, uint32_t value, int lo, uint32_t* vec)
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

int pci_display(const char* prefix, char severity, int number, uint32_t mask, const char* text)
{
    int bit;
    switch (severity) {
    case 'E': bit = 0; break;
    case 'W': bit = 1; break;
    case 'I': bit = 2; break;
    case 'D': bit = 3; break;
    default: return 0;
    }
    if (mask & (1u << bit))
        return 0;
    std::printf("%%%c-%s|%d; %s", severity, prefix ? prefix : "", number, text);
    // A model error must fail the run, not only print; it is counted as
    // the simulator counts its own errors, but never stops the run.
    if (severity == 'E' && sched && sched->error_handle_mode != 0 && sched->error_handle_mode != -1)
        ++sched->error_count;
    return 1;
}
