/*
 * Gives an operand's value in a thread and its source text, both chosen by its type.
 */
#include "testgen/uword/op.h"

#include <cstdio>

#include "kernel/messages.h"
#include "testgen/model/registers.h"

uint32_t Op::value(int context) const
{
    switch (type) {
    case REG_OP:
    case ALU_BYPASS_OP:
    case WR_BYPASS_OP: return reg ? reg->value_of(context) : 0;
    case IMMED_OP: return immed;
    default: sim_error("Invalid operand for returning data in Op::value()\n"); return 0;
    }
}

const char* Op::print() const
{
    // Immediates and register names share this one buffer, so the next call overwrites the text;
    // copy it before printing a second operand. Longer names are cut at 31 characters.
    static char buf[32];
    switch (type) {
    case IMMED_OP: std::snprintf(buf, sizeof buf, "0x%X", immed); return buf;
    case NO_DEST_OP: return "--";
    case REG_OP:
    case ALU_BYPASS_OP:
    case WR_BYPASS_OP:
    case DEST_OP_IS_SRC_OP: std::snprintf(buf, sizeof buf, "%s", reg ? reg->name.c_str() : ""); return buf;
    default: sim_error("Invalid operand for returning data in Op::value()\n"); return "";
    }
}
