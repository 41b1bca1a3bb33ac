// One operand of a generated uword: a register, an immediate or nothing.
#pragma once

#include <cstdint>

#include "testgen/keywords.h"

class Reg;

class Op {
public:
    int type = REG_OP;  // op_type_names
    Reg* reg = nullptr;
    uint32_t immed = 0xDEADBEEF;
    bool sampled = false;

    static Op reg_op(Reg* r, int t = REG_OP)
    {
        Op o;
        o.type = t;
        o.reg = r;
        return o;
    }
    static Op immed_op(uint32_t v)
    {
        Op o;
        o.type = IMMED_OP;
        o.immed = v;
        return o;
    }
    bool is_register() const { return type != IMMED_OP && type != NO_DEST_OP; }

    // The operand's data in a context (5: all threads); a register read marks
    // the register accessed.
    uint32_t value(int context) const;
    // The assembler text; the buffer is reused by the next call.
    const char* print() const;
};
