/*
 * Predicts the result and flags of one ALU operation. The operation number picks a case that sets
 * the result and, separately, the carry; sign and zero are then taken from the result.
 */
#include "testgen/model/alu_predict.h"

#include "kernel/messages.h"

uint32_t alu_shift_compute(uint32_t a, int op, uint32_t b, const Shift_op* shift, uint32_t prev_neg,
                           uint32_t prev_carry, Alu_flags* flags)
{
    // Shifting comes first, so the masks and complements below act on the shifted B.
    const uint32_t bs = shift ? shift->apply(b) : b;
    uint32_t r = 0, c = 0;
    switch (op) {
    case 0:
        r = a + bs;
        c = alu_carry(a, bs);
        break;
    // Subtraction adds the complement: no borrow sets the carry, and a zero
    // subtrahend always does.
    case 1:
        r = a - bs;
        // 5 - 3 adds 0xFFFFFFFD and carries; 3 - 5 adds 0xFFFFFFFB and does not.
        c = bs == 0 ? 1 : alu_carry(a, 0u - bs);
        break;
    case 2:
        r = bs - a;
        c = a == 0 ? 1 : alu_carry(0u - a, bs);
        break;
    case 3:
        r = a + (bs & 0xF);
        c = alu_carry(a, bs & 0xF);
        break;
    case 4:
        r = a + (bs & 0xFF);
        c = alu_carry(a, bs & 0xFF);
        break;
    case 5:
        r = a + (bs & 0xFFFF);
        c = alu_carry(a, bs & 0xFFFF);
        break;
    case 6:
        // Logical operations still take their carry from the sum of the operands.
        r = a & bs;
        c = alu_carry(a, bs);
        break;
    case 7:
        r = a | bs;
        c = alu_carry(a, bs);
        break;
    case 8:
        r = a ^ bs;
        c = alu_carry(a, bs);
        break;
    case 9:
        // The carry is that of A + B even when A is not added.
        r = prev_neg ? a + bs : bs;
        c = alu_carry(a, bs);
        break;
    case 10:
        r = bs;
        c = alu_carry(a, bs);
        break;
    case 11:
        r = ~bs;
        c = alu_carry(a, ~bs);
        break;
    case 12:
        r = ~a & bs;
        c = alu_carry(~a, bs);
        break;
    case 13:
        r = a & ~bs;
        c = alu_carry(a, ~bs);
        break;
    // alu_carry takes no carry-in, hence the 64-bit sum: 0xFFFFFFFF + 0 + 1 gives 0 with carry 1.
    case 14: {
        uint64_t sum = static_cast<uint64_t>(a) + bs + (prev_carry & 1);
        r = static_cast<uint32_t>(sum);
        c = static_cast<uint32_t>(sum >> 32);
        break;
    }
    default:
        sim_error("Invalid ALU operation detected in alu_shift_function().\n");
        r = a;
        c = a;
        break;
    }
    if (flags) {
        flags->neg = r >> 31;
        flags->zero = r == 0;
        flags->carry = c;
    }
    return r;
}
