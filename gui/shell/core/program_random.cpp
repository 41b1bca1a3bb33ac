/*
 * Gives callers one shared generator, which can be seeded from the clock.
 */
#include "gui/shell/core/program_random.h"

#include <ctime>

CProgramRandom& ProgramRandom()
{
    static CProgramRandom random;
    return random;
}

void CProgramRandom::SeedFromClock()
{
    Seed(static_cast<uint32_t>(std::time(nullptr)));
}
