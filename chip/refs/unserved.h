// References that reach a unit whose model is not built yet. Rather than
// leave the issuing thread waiting without a word, the stand-in reports the
// first such reference (once per unit until the chip is reset) and drops
// it. A dropped reference never completes; its meta tag is retired at once
// when no signal is expected of it, so the table does not fill up.
#pragma once

#include <cstdint>

class Chip;

struct Unserved_ref {
    uint32_t type = 0;     // packet type (SDRAM, SRAM, ...)
    uint32_t cmd = 0;      // the unit's command code
    uint32_t fbox = 0;     // target microengine
    uint32_t ctx = 0;      // target context
    uint32_t address = 0;
    int32_t tag = -1;      // meta-tag index
};

// unit names the unit with its verb ("The SRAM controller is"); told is the
// unit's once-only flag.
void drop_unserved_reference(Chip& chip, const char* unit, bool& told, const Unserved_ref& r);
