// The shift control of a shifting uword and the arithmetic it applies.
#pragma once

#include <cstdint>

class Cg_uword;

struct Shift_op {
    uint32_t amount = 0;  // for an indirect shift the value the amount is taken from
    int type = 0;         // index into shift_type_names

    bool is_indirect() const { return type == 1 || type == 3; }
    uint32_t effective_amount() const;
    uint32_t apply(uint32_t x) const;
    bool sampled = false;
    void record_sample(Cg_uword* u);
    void remove_sample(Cg_uword* u);
    // The assembler text ("<<3", ">>indirect (=5)", ...); the buffer is
    // reused by the next call.
    const char* print(bool with_value = false) const;
};
