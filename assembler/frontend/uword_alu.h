// The instructions that compute in the microengine's ALU and shifter and
// the register loads: alu and alu_shf, dbl_shf, ld_field, immed,
// find_bset, load_bset_result and nop. Each checks its operands and
// qualifiers and, before it is written, renames its opcode to the
// definition-file macro of its operand form.
#pragma once

#include "assembler/frontend/uword.h"

// "alu" and "alu_shf": one class, two encodings. The form (kind 0 alu or
// kind 1 alu_shf) follows from the operands, not from the opcode written.
class Uword_alu_shf : public Uword {
public:
    Uword_alu_shf(Token_list tokens, int kind);
    void emit(FILE* f, bool line_records) override;
    Uword_token* dest_operand() override { return operand(1); }
    Uword_token* a_operand() override { return operand(2); }
    Uword_token* b_operand() override { return operand(4); }
    Uword_token* alu_op_operand() override { return operand(3); }
    bool verify_operands(Register* a, Register* b) override;
    bool sets_condition_codes() override { return true; }
    int adjacency_flags(bool successor_query) override;
    bool register_move(Register** dest, Register** source) override;
};

class Uword_dbl_shf : public Uword {
public:
    explicit Uword_dbl_shf(Token_list tokens) : Uword(std::move(tokens), UK_DBL_SHF) {}
    void emit(FILE* f, bool line_records) override;
    Uword_token* dest_operand() override { return operand(1); }
    Uword_token* a_operand() override { return operand(2); }
    Uword_token* b_operand() override { return operand(3); }
    bool verify_operands(Register* a, Register* b) override;
    bool check_sequence() override;
    bool sets_condition_codes() override { return true; }
    int adjacency_flags(bool successor_query) override;
};

class Uword_ld_field : public Uword {
public:
    explicit Uword_ld_field(Token_list tokens) : Uword(std::move(tokens), UK_LD_FIELD) {}
    void emit(FILE* f, bool line_records) override;
    Uword_token* dest_operand() override { return operand(1); }
    // The destination is also read: its other bytes are kept.
    Uword_token* a_operand() override { return operand(1); }
    Uword_token* b_operand() override { return operand(3); }
    bool verify_operands(Register* a, Register* b) override;
    bool sets_condition_codes() override { return has_qualifier("load_cc"); }
    int adjacency_flags(bool successor_query) override;
    bool is_ld_field_w_clr() override { return source_opcode == "ld_field_w_clr"; }
    bool is_partial_load() override { return true; }
};

class Uword_immed : public Uword {
public:
    explicit Uword_immed(Token_list tokens) : Uword(std::move(tokens), UK_IMMED) {}
    void emit(FILE* f, bool line_records) override;
    Uword_token* dest_operand() override { return operand(1); }
    Uword_token* a_operand() override { return operand(2); }
    // Byte and word loads keep the destination's other bits: they read it.
    Uword_token* b_operand() override { return is_partial_load() ? operand(1) : nullptr; }
    bool verify_operands(Register* a, Register* b) override;
    bool is_partial_load() override { return source_opcode != "immed"; }
};

class Uword_find_bset : public Uword {
public:
    explicit Uword_find_bset(Token_list tokens) : Uword(std::move(tokens), UK_FIND_BSET) {}
    void emit(FILE* f, bool line_records) override;
    Uword_token* a_operand() override { return operand(1); }
    Uword_token* b_operand() override { return mask_form() ? operand(2) : nullptr; }
    bool verify_operands(Register* a, Register* b) override;
    bool check_sequence() override { return true; }
    bool uses_local_unit() override { return true; }
    // With an immediate mask the word's immediate takes the A field: the
    // GPR searched must be read from bank B. Null when there is none.
    Register* b_bank_register();

private:
    bool mask_form() const { return source_opcode.find("mask") != std::string::npos; }
};

class Uword_load_bset_result : public Uword {
public:
    explicit Uword_load_bset_result(Token_list tokens) : Uword(std::move(tokens), UK_LOAD_BSET_RESULT) {}
    void emit(FILE* f, bool line_records) override;
    Uword_token* dest_operand() override { return operand(1); }
    bool verify_operands(Register* a, Register* b) override;
    bool check_sequence() override { return true; }
    bool sets_condition_codes() override { return true; }
    int protected_distance() override { return 3; }
};

class Uword_nop : public Uword {
public:
    explicit Uword_nop(Token_list tokens) : Uword(std::move(tokens), UK_NOP) {}
    bool verify_operands(Register* a, Register* b) override;
};

// The opcode followed by "_li" or "_ri" for an immediate operand and "_"
// when the register operands sit on swapped banks.
std::string operand_form_suffix(Uword* u);
