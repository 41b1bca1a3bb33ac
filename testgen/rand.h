// The generator's one random source. Every choice of a run is drawn from it
// in a fixed order, so a seed reproduces a test byte for byte.
#pragma once

#include <cstdint>

class Distribution;

class Rand {
public:
    uint32_t seed = 1;
    bool seed_from_clock = false;

    // Reseeds the 15-bit generator (each draw 0..32767).
    void srand(uint32_t s);
    int draw15();

    // A uniform integer between the smaller and the larger bound, inclusive;
    // rand_range(0, 0) is a 32-bit random word.
    uint32_t rand_range(uint32_t a, uint32_t b);
    // An index drawn by weight; -1 (reported) when none can be drawn.
    int rand(const Distribution* d);

private:
    uint32_t next_ = 1;
};

// The process-wide instance.
Rand& cg_rand();
