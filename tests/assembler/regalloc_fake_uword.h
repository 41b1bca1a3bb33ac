// Small programs for the flow, allocation and optimiser tests: lines are
// parsed with the assembler's own line grammar; directives are the real
// directive objects, instructions are stand-ins that answer the questions
// the analyses ask (operands, branches, transfer registers), so each test
// shows exactly the instruction behaviour it relies on.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "assembler/analysis/flow.h"
#include "assembler/driver.h"
#include "assembler/frontend/frontend.h"
#include "assembler/frontend/registers.h"
#include "assembler/frontend/scopes.h"
#include "assembler/frontend/uword.h"
#include "kernel/parse/token_parser.h"

namespace fake {

// An instruction whose behaviour is plain data: make() fills in the fields from the opcode, and
// the overrides below answer from them. Operand numbers count from 1, which leaves 0 free to mean
// that there is none.
class Instruction : public Uword {
public:
    Instruction(Token_list t, int k) : Uword(std::move(t), k) {}

    int dest = 0, a = 0, b = 0, alu_op = 0;  // operand numbers, 0 for none
    int label_operand = 0;
    bool branch = false, conditional = false, kill = false, partial = false, w_clr = false;
    bool sets_cc = false, cc_branch = false, io = false, swaps = false, sig_done = false;
    bool local_unit = false, local_csr = false, read_hazard = false;
    int latency = 0;
    int protect = 0;
    int xfer_operand = 0;  // memory references: the transfer register
    bool xfer_write = false;
    int xfer_count = 1;
    int unit = 0;
    int waits_unit = -1;

    // Accepts whatever operands it is given; its one effect is the extra read counted for the
    // transfer register, which happens for reads from memory as well as for writes.
    bool verify_operands(Register*, Register*) override
    {
        // A reference names its transfer register as a use.
        if (xfer_operand)
            if (Register* r = Register::get_Reg(operand(xfer_operand)))
                ++r->free_read_count;
        return true;
    }
    Uword_token* dest_operand() override { return dest ? operand(dest) : nullptr; }
    Uword_token* a_operand() override { return a ? operand(a) : nullptr; }
    Uword_token* b_operand() override { return b ? operand(b) : nullptr; }
    Uword_token* alu_op_operand() override { return alu_op ? operand(alu_op) : nullptr; }
    const char* branch_target_name() override
    {
        // The text is kept in a member because the caller gets a bare pointer to it. The pointer
        // holds until the next call on the same instruction.
        label_text_ = label_operand ? operand_text(label_operand) : std::string();
        return label_operand ? label_text_.c_str() : nullptr;
    }
    // For example, br=0 right after an alu answers 2, and after a nop or as the first instruction
    // 1. With guess_branch the predecessor no longer matters and the fixed latency from make() is
    // returned.
    int branch_latency() override
    {
        // A condition-code branch waits a cycle longer right after the
        // instruction that sets its codes.
        if (cc_branch && !has_qualifier("guess_branch")) {
            Uword* p = previous_instruction(this);
            return p && p->sets_condition_codes() ? 2 : 1;
        }
        return latency;
    }
    bool is_cc_branch() override { return cc_branch; }
    bool is_io_reference() override { return io; }
    bool has_sig_done() override { return sig_done; }
    bool sets_condition_codes() override { return sets_cc; }
    // The flag is written for branches alone, so a caller that passes one must give it a value
    // first or look at the result. A null pointer is accepted.
    bool is_branch(bool* c) override
    {
        if (branch && c)
            *c = conditional;
        return branch;
    }
    int branch_status() override { return status_; }
    int branch_status(int s) override { return status_ = s; }
    // Targets are numbered from 1. A jump can have several, listed in its targets qualifier; other
    // kinds have just the one in their label operand. Null means that there is no such target or
    // that its label is unknown.
    Uword* branch_target(int n) override
    {
        std::string name;
        if (kind == UK_JUMP) {
            Uword_token* targets = find_qualifier("targets");
            if (!targets || !targets->sub(n))
                return nullptr;
            name = targets->sub(n)->name;
        } else {
            // load_addr has a label operand too, but it only takes the address and does not go
            // there; address_load() reports that label instead.
            if (n != 1 || !label_operand || kind == UK_LOAD_ADDR)
                return nullptr;
            name = operand_text(label_operand);
        }
        Uword_label* l = find_label(name);
        return l ? l->defining : nullptr;
    }
    bool swaps_context() override { return swaps; }
    bool is_kill() override { return kill; }
    bool uses_as_write_data(Register* r) override
    {
        if (!xfer_write)
            return false;
        Register* x = Register::get_Reg(operand(xfer_operand));
        // A reference covers xfer_count registers, reached from the named one through above. With
        // a count of 2 on $x, both $x and the register above it match. The walk ends early if the
        // chain does.
        for (int i = 0; x && i < xfer_count; ++i, x = x->above)
            if (x == r)
                return true;
        return false;
    }
    Register* dest_register() override
    {
        // A read from memory fills the transfer register, so that is the destination; a write to
        // memory takes its data from it and has no destination at all.
        if (xfer_operand)
            return xfer_write ? nullptr : Register::get_Reg(operand(xfer_operand));
        return Uword::dest_register();
    }
    Register* write_xfer_register() override
    {
        // Gives the first register of the group only; xfer_register_count() says how many follow
        // it.
        return xfer_operand && xfer_write ? Register::get_Reg(operand(xfer_operand)) : nullptr;
    }
    int xfer_register_count() override { return xfer_count; }
    int memory_unit() override { return unit; }
    // A waits_unit of -1 means no wait, and the first test keeps it from matching even if a caller
    // asks about unit -1.
    bool waits_for_signal(int u) override { return waits_unit >= 0 && u == waits_unit; }
    bool uses_local_unit() override { return local_unit; }
    int protected_distance() override { return protect; }
    int is_local_csr_access() override { return local_csr; }
    bool signal_read_hazard() override { return read_hazard; }
    bool is_ld_field_w_clr() override { return w_clr; }
    bool is_partial_load() override { return partial; }
    bool address_load(Register** reg, Uword** target) override
    {
        if (kind != UK_LOAD_ADDR)
            return false;
        *reg = Register::get_Reg(operand(1));
        // An unknown label leaves the target null while the result is still true, so callers have
        // to check the target as well.
        Uword_label* l = find_label(operand_text(2));
        *target = l ? l->defining : nullptr;
        return true;
    }
    bool register_move(Register** d, Register** s) override
    {
        // Recognises alu[d, --, b, s] by the operation in operand 3; operand 2 is not looked at.
        // With a constant as source no register is found and the result is false, though both
        // outputs have been written by then.
        if (kind != UK_ALU || operand_text(3) != "b")
            return false;
        *d = Register::get_Reg(operand(1));
        *s = Register::get_Reg(operand(4));
        return *d && *s;
    }

private:
    int status_ = BRANCH_UNTRIED;
    std::string label_text_;
};

inline bool starts(const std::string& s, const char* p)
{
    // Searching backwards from position 0 can match only at the start, which makes this a prefix
    // test.
    return s.rfind(p, 0) == 0;
}

// The stand-in for an opcode, configured as the instruction classes answer.
inline Instruction* make(Token_list tokens, const std::string& op)
{
    auto kind_of = [&]() {
        if (op == "alu")
            return UK_ALU;
        if (starts(op, "immed"))
            return UK_IMMED;
        if (starts(op, "ld_field"))
            return UK_LD_FIELD;
        if (op == "load_addr")
            return UK_LOAD_ADDR;
        // Must come before the test for br, which is a prefix of it: br_bset would otherwise
        // become a plain branch and lose its register operand.
        if (starts(op, "br_b"))
            return UK_BBS;
        if (starts(op, "br"))
            return UK_BRANCH;
        if (op == "jump")
            return UK_JUMP;
        if (op == "rtn")
            return UK_RTN;
        if (op == "sram")
            return UK_SRAM;
        if (op == "sdram")
            return UK_SDRAM;
        if (op == "ctx_arb")
            return UK_CTX_ARB;
        if (op == "local_csr_wr")
            return UK_LOCAL_CSR_WR;
        if (op == "load_bset_result1")
            return UK_LOAD_BSET_RESULT;
        // An opcode not named above becomes a nop with no operands or effects, so a misspelt one
        // in a test program is not reported.
        return UK_NOP;
    };
    auto* u = new Instruction(std::move(tokens), kind_of());
    ++uword_kind_count[u->kind];
    switch (u->kind) {
    case UK_ALU: u->dest = 1, u->a = 2, u->alu_op = 3, u->b = 4, u->sets_cc = true; break;
    case UK_IMMED:
        u->dest = 1, u->a = 2;
        // A partial write keeps the rest of its destination: it reads it.
        if (op != "immed")
            u->partial = true, u->b = 1;
        break;
    case UK_LD_FIELD:
        // Operand 2 is the byte mask. The destination is also the A source, as the bytes that the
        // mask leaves out keep their value. The w_clr form still counts as a partial load and is
        // marked in addition.
        u->dest = 1, u->a = 1, u->b = 3, u->partial = true, u->w_clr = op == "ld_field_w_clr";
        break;
    case UK_LOAD_ADDR: u->dest = 1, u->label_operand = 2; break;
    case UK_BBS:
        u->b = 1, u->label_operand = 3, u->branch = u->conditional = true, u->latency = 3, u->sets_cc = true;
        break;
    case UK_BRANCH:
        // The label comes last whatever precedes it, so a branch with one operand has it in
        // operand 1 and a branch with two in operand 2.
        u->label_operand = u->operand_count();
        u->branch = true;
        u->conditional = op != "br";
        // Conditional branches on a signal or a context do not look at the condition codes, so
        // they keep a fixed latency instead of depending on the instruction before them.
        u->cc_branch =
            op != "br" && op.find("signal") == std::string::npos && op.find("ctx") == std::string::npos;
        u->latency = op == "br_!signal" ? 3 : 1;
        break;
    case UK_JUMP: u->a = 1, u->label_operand = 2, u->branch = true, u->latency = 3; break;
    case UK_RTN: u->a = 1, u->branch = true, u->latency = 3; break;
    case UK_SRAM:
    case UK_SDRAM: {
        // sram[read|write, $xfer, a, b, count]
        u->a = 3, u->b = 4, u->io = true, u->xfer_operand = 2;
        u->xfer_write = u->operand_text(1) == "write";
        int32_t count = 1;
        u->operand_is_number(5, &count);
        // An sdram reference moves two transfer registers for each unit of its count: a count of 2
        // covers 4 registers, while for sram it covers 2.
        u->xfer_count = u->kind == UK_SDRAM ? 2 * count : count;
        u->unit = u->kind == UK_SRAM ? UNIT_SRAM : UNIT_SDRAM;
        u->sig_done = u->has_qualifier("sig_done");
        // Without ctx_swap the reference neither gives up the context nor waits, and its latency
        // stays 0. With it, it waits for the unit it addresses.
        if (u->has_qualifier("ctx_swap"))
            u->swaps = true, u->latency = 1, u->waits_unit = u->unit;
        break;
    }
    case UK_CTX_ARB: {
        std::string event = u->operand_text(1);
        u->swaps = true, u->latency = 1;
        u->kill = event == "kill";
        // Other events, kill among them, give -1, and waits_for_signal() then answers false for
        // whichever unit is asked about.
        u->waits_unit = event == "sram" ? UNIT_SRAM : event == "sdram" ? UNIT_SDRAM : -1;
        break;
    }
    case UK_LOCAL_CSR_WR: u->a = 2, u->local_unit = true, u->local_csr = true; break;
    // The distance of 3 is the one the real class answers, as checked in uword_alu_test.cpp.
    case UK_LOAD_BSET_RESULT: u->dest = 1, u->protect = 3, u->sets_cc = true; break;
    default: break;
    }
    return u;
}

// Appends every line of text to the file's list; false at the first line
// the grammar or a directive refuses.
inline bool load(const std::string& text)
{
    // A second call replaces the text, so positions taken from an earlier load must not be
    // followed after it.
    static std::string kept;  // positions point into the text
    kept = text;
    Running_pos pos{kept.c_str(), 1, intern_file_name("t.uc")};
    const char* cursor = kept.c_str();
    while (*cursor) {
        const char* end = nullptr;
        Ast_node* tree = uword_grammar->parse_name(cursor, "generic_line", &end);
        // A parse that consumes nothing is treated as a failure, since the loop would otherwise
        // stay at the same place. What remains may still be a closing comment; the load succeeds
        // if nothing is left after it.
        if (!tree || !end || end <= cursor) {
            free_ast(tree);
            const char* rest = cursor;
            Ast_node* comment = uword_grammar->parse_name(cursor, "pre_comment", &rest);
            free_ast(comment);
            return !rest || !*rest;
        }
        Uword_token* opcode = nullptr;
        Token_list tokens = build_token_list(tree, &opcode, pos);
        free_ast(tree);
        cursor = end;
        if (!opcode)
            return false;
        // Copied now because the opcode belongs to the token list, which is moved away below.
        Source_pos at = opcode->pos;
        if (opcode->name[0] == '.') {
            // Directives take the assembler's own path and are not counted as instructions here.
            if (!dispatch_uword(std::move(tokens), opcode, at))
                return false;
            continue;
        }
        ++uword_instruction_count;
        Instruction* u = make(std::move(tokens), opcode->name);
        // Appended before bind(), so the instruction already has its place in the list, and its
        // predecessor, when its operands are bound.
        uword_list.append(u);
        if (!u->bind(at))
            return false;
    }
    return true;
}

}  // namespace fake
