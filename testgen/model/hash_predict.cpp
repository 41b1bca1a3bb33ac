/*
 * Computes in software the results expected from two data paths. The hash takes the carry-less
 * product of key and multiplier and reduces it by long division by a fixed polynomial, and the
 * rotation goes through a 64-bit Data value. The functions share no state.
 */
#include "testgen/model/hash_predict.h"

#include "kernel/state/data.h"

namespace {

using u128 = unsigned __int128;

// Partial products are joined by XOR, so nothing carries: 3 times 3 gives 3 ^ 6 = 5. Two 64-bit
// factors reach bit 126 at most, which fits p.
u128 clmul(uint64_t a, uint64_t b)
{
    u128 p = 0;
    for (int i = 0; i < 64; ++i)
        if ((b >> i) & 1)
            p ^= static_cast<u128>(a) << i;
    return p;
}

// Polynomial long division of p by g (degree deg): quotient and remainder.
void poly_divmod(u128 p, u128 g, int deg, u128* q, u128* r)
{
    u128 quot = 0;
    for (int i = 127; i >= deg; --i)
        if ((p >> i) & 1) {
            // The top bit of g lands on bit i and clears it, so only bits below deg survive the
            // loop.
            p ^= g << (i - deg);
            quot |= static_cast<u128>(1) << (i - deg);
        }
    *q = quot;
    *r = p;
}

}  // namespace

int hash_unit_multiply(uint32_t* out0, uint32_t* out1, uint32_t key0, uint32_t key1, uint32_t mult_hi,
                       uint32_t mult_lo, int width64)
{
    uint64_t key = static_cast<uint64_t>(key0) << 32 | key1;
    uint64_t mult = static_cast<uint64_t>(mult_hi) << 32 | mult_lo;
    uint64_t result;
    if (width64) {
        // G64 = x^64 + x^54 + x^35 + x^17 + 1
        const u128 g = (static_cast<u128>(1) << 64) | (1ull << 54) | (1ull << 35) | (1ull << 17) | 1;
        u128 q, r;
        poly_divmod(clmul(key, mult), g, 64, &q, &r);
        result = static_cast<uint64_t>(r);
    } else {
        // G48 = x^48 + x^36 + x^25 + x^10 + 1. The datapath's 64-bit register
        // keeps the low quotient bits above the 48-bit remainder.
        const u128 g = (1ull << 48) | (1ull << 36) | (1ull << 25) | (1ull << 10) | 1;
        const uint64_t m48 = (1ull << 48) - 1;
        u128 q, r;
        poly_divmod(clmul(key & m48, mult & m48), g, 48, &q, &r);
        // The quotient can be 47 bits long; only its low 16 fit above the remainder.
        result = (static_cast<uint64_t>(r) & m48) | (static_cast<uint64_t>(q) & 0xFFFF) << 48;
    }
    *out0 = static_cast<uint32_t>(result >> 32);
    *out1 = static_cast<uint32_t>(result);
    return 1;
}

void sdram_rotate_bytes(int count, const uint32_t in[2], uint32_t out[2])
{
    Data v(64);
    v.insert_field(static_cast<int>(in[0]), 31, 0);
    v.insert_field(static_cast<int>(in[1]), 63, 32);
    // C++ remainders keep the sign: -3 becomes -3 + 8 = 5.
    int n = ((count % 8) + 8) % 8;
    Data r = n ? v.rotate_bytes(n) : v;
    out[0] = static_cast<uint32_t>(r.extract_field_int(31, 0));
    out[1] = static_cast<uint32_t>(r.extract_field_int(63, 32));
}
