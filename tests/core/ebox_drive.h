// Drives the execute box alone, as the core-clock dispatchers would around
// one rising edge, for the tests of its phases.
#pragma once

#include <cstdint>

#include "core/core_boxes.h"
#include "core/core_model.h"

namespace core_test {

// The ALU passes value (the M operand unshifted) as its result.
inline void alu_passes(Core_signals& c, uint32_t value)
{
    c.e_rm = value;
    c.e_shift_out_gets_rm = 1;
    c.e_alu_ctl = 16;
}

// The low half (twice: the status paths read the ALU's result of the pass
// before), the core clock's rise and the rising edge's evaluation. The
// stage clocks (phiA_E) are the issue box's; a test sets them.
inline void low_then_rise(Core_model& m)
{
    Core_signals& c = m.c;
    c.phiA = 0;
    c.phiB = 1;
    ebox_low(m);
    ebox_low(m);
    c.phiA = 1;
    c.phiB = 0;
    ebox_latch(m);
    ebox_rise(m);
}

}  // namespace core_test
