/*
 * Yields the size of each new frame under a fixed, random or counting rule. The limits are set
 * first, since range bounds are checked against them; Reset then seeds the random numbers or puts
 * the counter at its start.
 */
#include "gui/streams/frame_size.h"

#include "gui/streams/packet.h"

void CFrameSizeGenerator::SetMinSize(uint32_t a)
{
    smallest = a;
    // A bound of 1 counts as unset, even if it was chosen.
    if (random_min == 1)
        random_min = a;
    if (increment_from == 1)
        increment_from = a;
    if (fixed_size < a)
        fixed_size = a;
}

void CFrameSizeGenerator::SetMaxSize(uint32_t a)
{
    largest = a;
    if (random_max == 1)
        random_max = a;
    if (increment_to == 1)
        increment_to = a;
    if (fixed_size > a)
        fixed_size = a;
}

void CFrameSizeGenerator::SetRandomRange(uint32_t lo, uint32_t hi)
{
    if (lo >= smallest)
        random_min = lo;
    if (hi <= largest)
        random_max = hi;
}

void CFrameSizeGenerator::SetIncrementRange(uint32_t lo, uint32_t hi)
{
    if (lo >= smallest)
        increment_from = lo;
    if (hi <= largest)
        increment_to = hi;
}

void CFrameSizeGenerator::Reset()
{
    if (mode == kRandom)
        ProgramRandom().SeedFromClock();
    if (mode == kIncrement)
        current = increment_from;
}

uint32_t CFrameSizeGenerator::GetNextSize()
{
    switch (mode) {
    case kFixed: return fixed_size;
    case kRandom: {
        // A reversed range (the page refuses it) gives its minimum.
        uint32_t span = random_max >= random_min ? random_max - random_min + 1 : 1;
        // The full 32-bit range wraps span to 0, which must not become a divisor.
        return random_min + static_cast<uint32_t>(ProgramRandom().Next()) % (span ? span : 1);
    }
    case kIncrement: {
        uint32_t size = current;
        // 64 to 66 gives 64, 65, 66, 64; the zero test catches the wrap past 0xFFFFFFFF.
        if (++current > increment_to || current == 0)
            current = increment_from;
        return size;
    }
    default: return 0;
    }
}
