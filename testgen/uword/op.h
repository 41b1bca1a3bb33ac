// One operand of a generated uword: a register, an immediate or nothing.
#pragma once

#include <cstdint>

#include "testgen/keywords.h"

class Cg_uword;
class Reg;

class Op {
public:
    int type = REG_OP;  // op_type_names
    Reg* reg = nullptr;
    uint32_t immed = 0xDEADBEEF;
    bool sampled = false;
    bool combined_read = false;  // the read side of a combined source/destination
    class Op_gen* sampled_in = nullptr;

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
    // Counts (or takes back) the operand's choices in the generator of
    // the uword's record it came from.
    void record_sample(Cg_uword* u);
    void remove_sample(Cg_uword* u);
    // The assembler text; the buffer is reused by the next call.
    const char* print() const;
};
