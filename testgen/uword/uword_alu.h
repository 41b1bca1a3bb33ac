// The uword kinds that compute in the ALU and shifter without touching
// memory: alu, alu_shf, dbl_shf, the bit search with its two result loads,
// immed (and the constant loader other kinds use), ld_field and nop.
// Each generator returns the last uword it made, or none after destroying
// what it built; operands given as none are drawn.
#pragma once

#include <memory>

#include "testgen/uword/cg_uword.h"

class Cg_uword_alu : public Cg_uword {
public:
    Cg_uword_alu(Cg_fbox* f, Cg_uword* p, int k = K_ALU);
    static Cg_uword* gen_uword(Cg_fbox* f, Cg_uword* previous, std::unique_ptr<Op> dest = nullptr,
                               std::unique_ptr<Op> a = nullptr, std::unique_ptr<Op> b = nullptr,
                               int alu_op = NO_ALU_OP);
    int apply() override;
    void print_source() override;
    bool sets_condition_codes() override { return true; }
};

class Cg_uword_alu_shf : public Cg_uword_alu {
public:
    Cg_uword_alu_shf(Cg_fbox* f, Cg_uword* p);
    static Cg_uword* gen_uword(Cg_fbox* f, Cg_uword* previous, std::unique_ptr<Op> dest = nullptr,
                               std::unique_ptr<Op> a = nullptr, std::unique_ptr<Op> b = nullptr,
                               int alu_op = NO_ALU_OP, std::unique_ptr<Shift_op> shift = nullptr);
    void print_source() override;
};

class Cg_uword_dbl_shf : public Cg_uword {
public:
    Cg_uword_dbl_shf(Cg_fbox* f, Cg_uword* p);
    static Cg_uword* gen_uword(Cg_fbox* f, Cg_uword* previous, std::unique_ptr<Op> dest = nullptr,
                               std::unique_ptr<Op> a = nullptr, std::unique_ptr<Op> b = nullptr,
                               std::unique_ptr<Shift_op> shift = nullptr);
    int apply() override;
    void print_source() override;
    bool sets_condition_codes() override { return true; }
};

class Cg_uword_find_bset : public Cg_uword {
public:
    Cg_uword_find_bset(Cg_fbox* f, Cg_uword* p);
    static Cg_uword* gen_uword(Cg_fbox* f, Cg_uword* previous, std::unique_ptr<Op> mask = nullptr,
                               std::unique_ptr<Op> b = nullptr, std::unique_ptr<Shift_op> shift = nullptr);
    int apply() override;
    void print_source() override;
    bool is_valid() override;

private:
    // The stream's bit-search state before this uword, restored when it goes.
    uint32_t saved_result1_ = 0, saved_result2_ = 0;
    int saved_count_ = 0;
    bool applied_ = false;

public:
    ~Cg_uword_find_bset() override;
};

class Cg_uword_load_bset_result : public Cg_uword {
public:
    Cg_uword_load_bset_result(Cg_fbox* f, Cg_uword* p, bool first);
    static Cg_uword* gen_uword(Cg_fbox* f, Cg_uword* previous, std::unique_ptr<Op> dest, int n);
    int apply() override;
    void print_source() override;
    bool sets_condition_codes() override { return true; }
    bool which;  // result register 1
};

class Cg_uword_immed : public Cg_uword {
public:
    Cg_uword_immed(Cg_fbox* f, Cg_uword* p);
    ~Cg_uword_immed() override;
    static Cg_uword* gen_uword(Cg_fbox* f, Cg_uword* previous, int form = 7,
                               std::unique_ptr<Op> dest = nullptr, const uint32_t* value = nullptr,
                               std::unique_ptr<Shift_op> shift = nullptr);
    int apply() override;
    void print_source() override;
    int form = 7;
    uint32_t immed_value = 0;

private:
    bool form_sampled_ = false;
};

// Loads a constant into reg (none: only the ALU output carries it) with one
// or two immed uwords after the stream's last uword.
Cg_uword* gen_load_constant(Cg_fbox* f, uint32_t value, const char* comment, Reg* reg);

class Cg_uword_ld_field : public Cg_uword {
public:
    Cg_uword_ld_field(Cg_fbox* f, Cg_uword* p);
    static Cg_uword* gen_uword(Cg_fbox* f, Cg_uword* previous, std::unique_ptr<Op> dest = nullptr,
                               std::unique_ptr<Op> b = nullptr, std::unique_ptr<Shift_op> shift = nullptr);
    int apply() override;
    void print_source() override;
    bool sets_condition_codes() override { return sets_cc; }
    int byte_mask = 1;
    bool w_clr = false;
};

class Cg_uword_nop : public Cg_uword {
public:
    Cg_uword_nop(Cg_fbox* f, Cg_uword* p);
    static Cg_uword* gen_uword(Cg_fbox* f, Cg_uword* previous);
    int apply() override;
    void print_source() override;
};
