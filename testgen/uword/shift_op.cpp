/*
 * Turns a shift control into a shifted word and into assembler text, with indirect amounts reduced
 * to 0..31 before they are used.
 */
#include "testgen/uword/shift_op.h"

#include <cstdio>

#include "kernel/messages.h"

// For an indirect left shift a source value of 5 gives 27, 40 gives 24, and 0 gives 0 because of
// the outer remainder. Direct amounts and rotates come back unreduced.
uint32_t Shift_op::effective_amount() const
{
    // The indirect left shift takes its amount as 32 minus the source value.
    if (type == 1)
        return (32 - amount % 32) % 32;
    if (type == 3)
        return amount % 32;
    return amount;
}

uint32_t Shift_op::apply(uint32_t x) const
{
    uint32_t e = effective_amount();
    if (e == 0)
        return x;
    switch (type) {
    case 0:
    case 1: return x << (e % 32);
    case 2:
    case 3: return x >> (e % 32);
    case 4: {
        uint32_t n = amount % 32;
        // An amount of 32 passes the zero test above but gives n = 0, where x >> 32 would be
        // undefined. With n = 4, 0x80000001 becomes 0x10 | 0x8 = 0x18.
        return n ? (x << n) | (x >> (32 - n)) : x;
    }
    case 5: {
        uint32_t n = amount % 32;
        return n ? (x >> n) | (x << (32 - n)) : x;
    }
    default: return x;
    }
}

const char* Shift_op::print(bool with_value) const
{
    static char buf[32];
    switch (type) {
    case 0: std::snprintf(buf, sizeof buf, "<<%d", static_cast<int>(amount)); break;
    case 2: std::snprintf(buf, sizeof buf, ">>%d", static_cast<int>(amount)); break;
    case 4: std::snprintf(buf, sizeof buf, "<<rot%d", static_cast<int>(amount)); break;
    case 5: std::snprintf(buf, sizeof buf, ">>rot%d", static_cast<int>(amount)); break;
    case 1:
    case 3: {
        char v[20] = "";
        if (with_value)
            std::snprintf(v, sizeof v, " (=%u)", effective_amount());
        std::snprintf(buf, sizeof buf, "%sindirect%s", type == 1 ? "<<" : ">>", v);
        break;
    }
    default: sim_error("Unexpected shift cntl in Shift_op::print() \n"); break;
    }
    return buf;
}
