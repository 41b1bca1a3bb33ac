#include "testgen/rand.h"

#include "kernel/messages.h"
#include "testgen/distribution.h"

// Our own generator rather than the C library's: glibc's rand gives 31 bits
// and would change every draw. This is the portable C library's LCG.
void Rand::srand(uint32_t s)
{
    next_ = s;
}

int Rand::draw15()
{
    next_ = next_ * 1103515245u + 12345u;
    return static_cast<int>((next_ >> 16) & 0x7FFF);
}

uint32_t Rand::rand_range(uint32_t a, uint32_t b)
{
    uint32_t hi = a > b ? a : b;
    uint32_t lo = a > b ? b : a;
    uint32_t r = static_cast<uint32_t>(draw15());
    uint32_t span = hi - lo + 1;
    if (span > 32767u || hi == 0) {
        uint32_t r2 = static_cast<uint32_t>(draw15());
        uint32_t r3 = static_cast<uint32_t>(draw15());
        r ^= ((r2 << 10) ^ r3) << 10;
        if (hi == 0)
            return r;
    }
    // lo 0 and hi 0xFFFFFFFF: the span wraps to 0 and every word is in range.
    return span == 0 ? r : lo + r % span;
}

int Rand::rand(const Distribution* d)
{
    if (!d) {
        sim_error("Rand::rand() passed a NULL distribution.\n");
        return -1;
    }
    if (d->total_weight() == 0) {
        sim_error("Rand::rand() called with total weight = 0\n");
        return -1;
    }
    uint32_t t = rand_range(static_cast<uint32_t>(d->total_weight()), 1);
    int64_t sum = 0;
    for (int i = 0; i < d->size(); ++i) {
        int w = d->weight(i);
        if (w == 0)
            continue;
        sum += w;
        if (sum >= static_cast<int64_t>(t))
            return i;
    }
    sim_error("Should not get here in Rand::rand( Distribution * )\n");
    return -1;
}

Rand& cg_rand()
{
    static Rand r;
    return r;
}
