// The Uword family's base: one object per source line (an instruction or a
// directive) with the line's tokens, the questions that checks, analyses
// and the intermediate-file writer ask of it, the checks that several
// instruction kinds share, the label table and the whole-program checks.
#pragma once

#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "assembler/frontend/frontend.h"

class Region;
class Uword;

// ---- Kind codes ------------------------------------------------------------

enum Uword_kind : int {
    UK_ALU = 0,
    UK_ALU_SHF = 1,
    UK_DBL_SHF = 2,
    UK_LD_FIELD = 3,
    UK_IMMED = 4,
    UK_BRANCH = 5,
    UK_BBS = 6,
    UK_BBYTE = 7,
    UK_CTX_ARB = 8,
    UK_NOP = 9,
    UK_LOAD_ADDR = 10,
    UK_JUMP = 11,
    UK_RTN = 12,
    UK_PCI_DMA = 13,
    UK_SDRAM = 14,
    UK_SRAM = 15,
    UK_SCRATCH = 16,
    UK_R_FIFO_RD = 17,
    UK_T_FIFO_WR = 18,
    UK_CSR = 19,
    UK_HASH = 20,
    UK_FAST_WR = 21,
    UK_LOCAL_CSR_RD = 22,
    UK_LOCAL_CSR_WR = 23,
    UK_FIND_BSET = 24,
    UK_LOAD_BSET_RESULT = 25,
    UK_DIRECTIVE = 27,
    UK_ENDLOCAL = 28,
};

// Operand kinds accepted by check_operand.
enum : int {
    OPND_CONST = 0x1,
    OPND_CTX_REG = 0x2,
    OPND_REG = 0x4,
    OPND_NONE = 0x8,
    OPND_ALU_OP = 0x10,
    OPND_LABEL = 0x20,
    OPND_STRING = 0x40,
};

#include "assembler/frontend/registers.h"

// ---- Labels ----------------------------------------------------------------

struct Uword_label {
    Uword* defining = nullptr;
    Uword_label* alias = nullptr;
    std::vector<Uword*> references;
    std::string name;
    int export_mask = 0;  // bit per context of .export_func; -1 for .func_table
    int export_in = 0;
    int export_out = 0;
    std::string export_text;
    Source_pos export_pos;  // the .export_func or .func_table line that named it first
};

extern std::map<std::string, std::unique_ptr<Uword_label>> label_table;
extern bool labels_resolved;

Uword_label* find_label(const std::string& name);
// Finds the label or creates it without a defining instruction.
Uword_label* get_label(const std::string& name);
// 0 when the label was defined before (reported).
bool define_label(const std::string& name, Uword* instruction, Uword_label* first);
void add_label_reference(Uword_label* label, Uword* instruction);
// The previous export mask when non-zero (nothing changed), else 0 after
// recording the export.
int define_export_func(const std::string& name, const std::string& contexts, int in_len, int out_len,
                       const std::string& text);
// The previous mask; a mask of 0 becomes -1.
int mark_func_table(const std::string& name);
void free_labels();

// ---- Address loads and branch points of the path walk ------------------------

// A load_addr seen: register `reg` holds the address of label `label`.
struct Address_load {
    std::string reg;
    std::string label;
};

// A branch whose decisions a path walk explores one after the other.
struct Branch_point {
    Uword* branch = nullptr;
    int target_number = 1;  // next target to explore
    std::vector<Address_load> address_loads;
};

class Path;

// Loads met outside any path (when load_addr operands are verified).
extern std::vector<Address_load> file_address_loads;

// Adds the pair to the innermost open branch point of the path, to the
// path's own list when none is open, or to the file-wide list without a
// path; a pair already in that list is not added again.
void record_address_load(Path* path, const std::string& reg, const std::string& label);

// ---- Uword -----------------------------------------------------------------

// Memory units as memory_unit and waits_for_signal name them.
enum : int {
    UNIT_NONE = 0,
    UNIT_SRAM = 1,
    UNIT_SDRAM = 2,
    UNIT_FBI = 3,
};

// Values of adjacency_flags.
enum : int {
    ADJ_NEXT_DEPENDS = 1,  // the next instruction depends on this one
    ADJ_DEPENDS_ON_PREVIOUS = 2,
};

// Branch statuses that the path walk keeps on each branch.
enum : int {
    BRANCH_UNTRIED = 1,
    BRANCH_FALL_THROUGH_TRIED = 2,
    BRANCH_TAKEN = 3,
};

class Uword {
public:
    // Takes the line's tokens (labels first). A directive hands its leading
    // labels on to the next instruction; an instruction takes the pending
    // ones.
    Uword(Token_list tokens, int kind);
    virtual ~Uword();
    Uword(const Uword&) = delete;
    Uword& operator=(const Uword&) = delete;
    // A file makes one object a line and frees them all at its end: they
    // come from the file's pool.
    static void* operator new(size_t size) { return file_pool_take(size); }
    static void operator delete(void* p, size_t size) noexcept { file_pool_give(p, size); }

    // ---- the questions every object answers, in their fixed order
    virtual void emit(FILE* f, bool line_records);
    virtual Uword_token* dest_operand() { return nullptr; }
    virtual Uword_token* a_operand() { return nullptr; }
    virtual Uword_token* b_operand() { return nullptr; }
    virtual Uword_token* alu_op_operand() { return nullptr; }
    virtual bool count_register_uses(Register* a, Register* b);
    virtual bool verify_operands(Register* a, Register* b);
    virtual bool check_sequence();
    virtual const char* branch_target_name() { return nullptr; }
    virtual void set_branch_label(Uword_label*) {}
    virtual int branch_latency() { return 0; }
    virtual int abort_shadow() { return 0; }
    virtual int cc_branch_decision_stage() { return 0; }
    virtual int defer_count();
    virtual bool is_cc_branch() { return false; }
    virtual bool guesses_branch() { return false; }
    virtual bool is_io_reference() { return false; }
    virtual bool has_sig_done() { return false; }
    virtual bool sets_condition_codes() { return false; }
    virtual int adjacency_flags(bool successor_query);
    // 1 for a branch; *conditional (when given) tells whether it may fall
    // through.
    virtual bool is_branch(bool* conditional = nullptr)
    {
        (void)conditional;
        return false;
    }
    virtual int branch_status();
    virtual int branch_status(int status);
    virtual Uword_label* branch_label();
    virtual Uword* branch_target(int) { return nullptr; }
    virtual int branch_target_segment();
    virtual bool swaps_context() { return false; }
    virtual bool is_kill() { return false; }
    virtual bool uses_as_write_data(Register*) { return false; }
    virtual Register* dest_register();
    virtual Register* write_xfer_register() { return nullptr; }
    virtual Register* read_xfer_register() { return nullptr; }
    virtual int xfer_register_count() { return 1; }
    virtual int memory_unit() { return UNIT_NONE; }
    virtual bool waits_for_signal(int) { return false; }
    virtual int min_spacing() { return 0; }
    virtual bool is_directive() { return false; }
    virtual bool uses_local_unit() { return false; }
    virtual int protected_distance() { return 0; }
    virtual int is_local_csr_access() { return 0; }
    virtual bool signal_read_hazard() { return false; }
    virtual Region* local_region() { return nullptr; }
    virtual bool is_ld_field_w_clr() { return false; }
    virtual bool is_partial_load() { return false; }
    virtual bool bind(const Source_pos& pos);
    virtual bool swap_address_operands(Uword_token* a, Uword_token* b);
    // load_addr: *reg receives the loaded register, *target the labelled
    // instruction.
    virtual bool address_load(Register** reg, Uword** target)
    {
        (void)reg;
        (void)target;
        return false;
    }
    // A plain copy: *dest receives the destination, *source the copied
    // register.
    virtual bool register_move(Register** dest, Register** source)
    {
        (void)dest;
        (void)source;
        return false;
    }

    // ---- checks shared by the instruction kinds
    // Each non-null name is looked up among the qualifiers and marked
    // consumed; the qualifier found, or none. A name given twice, or two
    // different names present, is reported and sets qualifier_error.
    Uword_token* verify_token(const char* name1, const char* name2 = nullptr, const char* name3 = nullptr,
                              const char* name4 = nullptr, const char* name5 = nullptr);
    // Qualifier tokens: every non-label token after the opcode.
    Uword_token* find_qualifier(const char* name);
    void report_unexpected_tokens();
    bool check_operand(int number, int mask, int32_t* value = nullptr);
    bool check_defer(Uword_token* defer, int maximum);
    Uword* defer_shadow_owner();
    Uword* abort_shadow_owner(Uword* start = nullptr);
    bool check_defer_shadow();
    bool check_xfer_direction(Register* reg, int use);
    bool check_ab_ports(Uword_token* a_token, Register* a, Register* b);
    // A shift operand: amount and whether the amount comes from the
    // previous instruction. 0 after a reported error.
    bool parse_shift(Uword_token* shift, int* amount, bool* indirect);
    bool check_shift_syntax(Uword_token* shift);
    bool check_indirect_shift(Uword_token* shift);
    bool check_indirect_ref();
    // Every number of the line fits in 32 bits; else reported.
    bool check_number_widths();
    void operand_form(bool* bank_flag, bool* has_immediate, bool* immediate_left);
    bool uses_carry();
    bool crosses_segment();
    bool is_stop_point();
    Source_pos position() const;
    // which: 0 destination, 1 A operand, 2 B operand.
    void replace_register(Register* old_reg, Register* new_reg, int which);

    // ---- operand helpers of the instruction kinds
    const char* opcode_name() const { return opcode ? opcode->name.c_str() : ""; }
    int operand_count() const { return opcode ? static_cast<int>(opcode->subs.size()) : 0; }
    Uword_token* operand(int n) const { return opcode ? opcode->sub(n) : nullptr; }
    // The resolved text of operand n, "" when absent. The checks compare it
    // many times a word: it is the token's own text, not a copy, and lasts
    // until the token is renamed.
    const std::string& operand_text(int n) const;
    bool operand_is_number(int n, int32_t* value = nullptr) const;
    // Appends an operand of the given name after the last one; its trailing
    // text copies the last operand's.
    void append_operand(const std::string& name);
    // Renames the "defer" qualifier: the bits it lands in differ by class.
    void rename_qualifier(const char* from, const char* to);
    bool has_qualifier(const char* name) { return find_qualifier(name) != nullptr; }

    Token_list tokens;
    Uword_token* opcode = nullptr;
    int kind = 0;
    bool is_branch_target = false;
    Register* dest_reg_cache = nullptr;
    bool dest_reg_cached = false;
    Region* scope = nullptr;
    int segment = 0;
    bool visit_mark = false;
    // Identifier of the last walker path that visited the instruction.
    int path_visit = 0;
    Uword* next = nullptr;
    Uword* prev = nullptr;
    // Qualifiers consumed by verify_token.
    std::vector<const Uword_token*, File_allocator<const Uword_token*>> consumed;
    // verify_token reported a duplicate or exclusive qualifier.
    bool qualifier_error = false;
    // The opcode as written; the writer renames the token once (rewritten).
    std::string source_opcode;
    bool rewritten = false;
};

// True when s is one of the names (compared as views: the lengths decide
// most of them without a byte compare).
inline bool one_of(const std::string& s, std::initializer_list<std::string_view> names)
{
    const std::string_view v(s);
    for (std::string_view n : names)
        if (v == n)
            return true;
    return false;
}

// The writer's renames happen once, however often an object is written.
inline bool first_write(Uword* u)
{
    if (u->rewritten)
        return false;
    u->rewritten = true;
    return true;
}
