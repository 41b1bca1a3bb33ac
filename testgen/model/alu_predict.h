// The generator's model of the microengine ALU with the shifter in front of
// its B operand.
#pragma once

#include <cstdint>

#include "testgen/uword/shift_op.h"

struct Alu_flags {
    uint32_t neg = 0, zero = 0, carry = 0;
};

// carry(x, y): the carry out of the unsigned 32-bit sum x + y.
inline uint32_t alu_carry(uint32_t x, uint32_t y)
{
    return (((x >> 1) + (y >> 1) + (x & y & 1)) >> 31) & 1;
}

// The ALU output for A, the operation (alu_op_names) and B shifted by shift
// (none: unshifted). prev_neg and prev_carry are the flags the previous
// uword sees (+IFSIGN, +CARRY). The flags the operation would set go to
// *flags; an unknown operation reports and returns a.
uint32_t alu_shift_compute(uint32_t a, int op, uint32_t b, const Shift_op* shift, uint32_t prev_neg,
                           uint32_t prev_carry, Alu_flags* flags);
