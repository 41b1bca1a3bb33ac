// The frame size rule of a batch of new frames: one fixed size, sizes drawn
// at random from a range, or sizes counting up through a range and starting
// again.
#pragma once

#include <cstdint>

class CFrameSizeGenerator {
public:
    enum Mode { kFixed = 0, kRandom = 1, kIncrement = 2 };

    // The limits of the frame kind; bounds still at their default 1 follow.
    void SetMinSize(uint32_t a);
    void SetMaxSize(uint32_t a);
    // Each bound is taken only when it lies within the limits.
    void SetRandomRange(uint32_t lo, uint32_t hi);
    void SetIncrementRange(uint32_t lo, uint32_t hi);
    void Reset();
    uint32_t GetNextSize();

    int mode = kFixed;
    uint32_t fixed_size = 1;
    uint32_t random_min = 1, random_max = 1;
    uint32_t increment_from = 1, increment_to = 1;
    uint32_t smallest = 1, largest = 1000000;
    uint32_t current = 1;
};
