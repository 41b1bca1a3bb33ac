// The instructions that change a thread's flow: the bit and byte test
// branches, the other branches (condition codes, context, signals, input
// states, unconditional) with the pipeline stage in which each is decided,
// the computed jump and return, context arbitration, and load_addr.
#pragma once

#include "assembler/frontend/uword.h"

// What the branch classes share: the label they branch to and the status
// that the path walk keeps on them.
class Uword_branch_base : public Uword {
public:
    Uword_branch_base(Token_list tokens, int kind) : Uword(std::move(tokens), kind) {}
    const char* branch_target_name() override;
    void set_branch_label(Uword_label* label) override { label_ = label; }
    Uword_label* branch_label() override { return label_; }
    Uword* branch_target(int n) override;
    int branch_status() override { return status_; }
    int branch_status(int status) override { return status_ = status; }

protected:
    Uword_label* label_ = nullptr;
    int status_ = BRANCH_UNTRIED;
};

// br_bset, br_bclr: reg, bit, label.
class Uword_bbs : public Uword_branch_base {
public:
    explicit Uword_bbs(Token_list tokens) : Uword_branch_base(std::move(tokens), UK_BBS) {}
    void emit(FILE* f, bool line_records) override;
    Uword_token* b_operand() override { return operand(1); }
    bool verify_operands(Register* a, Register* b) override;
    bool check_sequence() override;
    int branch_latency() override { return guesses_branch() ? 1 : 3; }
    int abort_shadow() override { return 3; }
    int cc_branch_decision_stage() override { return 3; }
    bool guesses_branch() override { return has_qualifier("guess_branch"); }
    bool sets_condition_codes() override { return true; }
    bool is_branch(bool* conditional = nullptr) override;
};

// br=byte, br!=byte: reg, byte number, value, label.
class Uword_bbyte : public Uword_branch_base {
public:
    explicit Uword_bbyte(Token_list tokens) : Uword_branch_base(std::move(tokens), UK_BBYTE) {}
    void emit(FILE* f, bool line_records) override;
    Uword_token* a_operand() override { return operand(1); }
    Uword_token* b_operand() override { return operand(3); }
    bool verify_operands(Register* a, Register* b) override;
    bool check_sequence() override;
    // br=byte is always predicted taken (its guess bit is its compare sense).
    int branch_latency() override { return source_opcode == "br=byte" ? 1 : 3; }
    int abort_shadow() override { return 3; }
    int cc_branch_decision_stage() override { return 3; }
    bool guesses_branch() override { return source_opcode == "br=byte"; }
    bool sets_condition_codes() override { return true; }
    bool is_branch(bool* conditional = nullptr) override;
};

// The other "br" opcodes: [condition], label.
class Uword_branch : public Uword_branch_base {
public:
    explicit Uword_branch(Token_list tokens) : Uword_branch_base(std::move(tokens), UK_BRANCH) {}
    void emit(FILE* f, bool line_records) override;
    bool verify_operands(Register* a, Register* b) override;
    bool check_sequence() override;
    int branch_latency() override;
    int abort_shadow() override { return 3; }
    int cc_branch_decision_stage() override;
    bool is_cc_branch() override;
    bool guesses_branch() override { return has_qualifier("guess_branch"); }
    bool is_branch(bool* conditional = nullptr) override;
    bool waits_for_signal(int unit) override;
    bool signal_read_hazard() override;

private:
    // The transfer-register kind a br_!signal waits for: 1 SRAM, 2 SDRAM,
    // 0 for anything else.
    int signal_xfer_kind();
    // The decision stage of a condition-code branch, from its neighbours.
    int decide_stage();
    bool computing_stage_ = false;
    int stage_epoch_ = 0;
    int stage_ = 0;
};

// jump: reg, label; qualifier targets[label, ...] naming where it may go.
class Uword_jump : public Uword {
public:
    explicit Uword_jump(Token_list tokens) : Uword(std::move(tokens), UK_JUMP) {}
    void emit(FILE* f, bool line_records) override;
    Uword_token* a_operand() override { return operand(1); }
    Uword_token* b_operand() override { return operand(2); }
    bool verify_operands(Register* a, Register* b) override;
    bool check_sequence() override { return check_defer_shadow(); }
    const char* branch_target_name() override;
    int branch_latency() override { return 3; }
    bool is_branch(bool* conditional = nullptr) override;
    int branch_status() override { return status_; }
    int branch_status(int status) override { return status_ = status; }
    Uword* branch_target(int n) override;

private:
    int status_ = BRANCH_UNTRIED;
};

// rtn: reg. Its targets are the addresses that load_addr put into reg.
class Uword_rtn : public Uword {
public:
    explicit Uword_rtn(Token_list tokens) : Uword(std::move(tokens), UK_RTN) {}
    Uword_token* a_operand() override { return operand(1); }
    bool verify_operands(Register* a, Register* b) override;
    bool check_sequence() override { return check_defer_shadow(); }
    int branch_latency() override { return 3; }
    bool is_branch(bool* conditional = nullptr) override;
    int branch_status() override { return status_; }
    int branch_status(int status) override { return status_ = status; }

private:
    int status_ = BRANCH_UNTRIED;
};

// ctx_arb: one event name.
class Uword_ctx_arb : public Uword {
public:
    explicit Uword_ctx_arb(Token_list tokens) : Uword(std::move(tokens), UK_CTX_ARB) {}
    void emit(FILE* f, bool line_records) override;
    bool verify_operands(Register* a, Register* b) override;
    bool check_sequence() override { return check_defer_shadow(); }
    int branch_latency() override { return 1; }
    int abort_shadow() override { return 2; }
    bool swaps_context() override { return true; }
    bool is_kill() override { return operand_text(1) == "kill"; }
    bool waits_for_signal(int unit) override;
};

// load_addr: dest, label.
class Uword_load_addr : public Uword {
public:
    explicit Uword_load_addr(Token_list tokens) : Uword(std::move(tokens), UK_LOAD_ADDR) {}
    Uword_token* dest_operand() override { return operand(1); }
    bool verify_operands(Register* a, Register* b) override;
    const char* branch_target_name() override;
    void set_branch_label(Uword_label* label) override { label_ = label; }
    bool address_load(Register** reg, Uword** target) override;

private:
    Uword_label* label_ = nullptr;
};

// The unit a signal or event name stands for: 1 SRAM, 2 SDRAM, 3 FBI, 0
// any other.
int signal_unit(const std::string& name);
