// The development environment's one random source, values 0 to 32767: the
// streams' random fill, frame sizes and address rules and the MAC address
// sources all draw from it, and a rule that restarts reseeds it with the
// time in whole seconds, so restarts within one second repeat a sequence.
#pragma once

#include <cstdint>

class CProgramRandom {
public:
    void Seed(uint32_t seed) { state_ = seed; }
    void SeedFromClock();
    int Next()
    {
        state_ = state_ * 214013u + 2531011u;
        return static_cast<int>((state_ >> 16) & 0x7FFF);
    }

private:
    uint32_t state_ = 1;
};

CProgramRandom& ProgramRandom();
