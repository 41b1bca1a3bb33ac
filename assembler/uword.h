// The Uword family's base: one object per source line (an instruction or a
// directive) with the line's tokens, the questions that checks, analyses
// and the intermediate-file writer ask of it, the label table, and the
// register records that operands name.
#pragma once

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "assembler/frontend.h"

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

// ---- Register records ------------------------------------------------------

enum Register_type : int {
    REG_GPR = 0,
    REG_SRAM = 1,
    REG_SDRAM = 2,
};

class LocalRegion;

class Register {
public:
    explicit Register(const std::string& name);

    int write_count = 0;
    int a_bank_count = 0;
    int b_bank_count = 0;
    int free_read_count = 0;
    int address = -1;
    int bank = -1;  // -1 undecided, 0 A, 1 B
    bool group_mark = false;
    struct Pairing {
        Register* partner = nullptr;
        int count = 0;
        std::vector<Uword*> instructions;
    };
    std::vector<Pairing> pairings;
    Register* above = nullptr;  // .xfer_order: gets the next higher address
    Register* below = nullptr;
    int type = REG_GPR;
    bool relative = true;
    int split_count = 0;
    int xfer_order_kind = 0;  // 1 _rd, 2 _wr, 3 plain
    LocalRegion* local_region = nullptr;
    Register* source = this;
    std::string name;

    bool is_gpr() const { return type == REG_GPR; }
    bool is_a_bank() const { return is_gpr() && a_bank_count != 0; }
    bool is_b_bank() const { return is_gpr() && b_bank_count != 0; }

    // The register an operand token names, created when new; null for no
    // register (missing, numeric, "--", "--CRC--", labels).
    static Register* get_Reg(Uword_token* token);

    void add_pairing(Register* partner, Uword* instruction);
    void remove_pairing(Register* partner, Uword* instruction);
};

// Sorted by name in byte order.
extern std::map<std::string, std::unique_ptr<Register>> register_list;
// Per type: placed manually as soon as one register of the type is.
extern bool manual_type[3];

Register* find_register(const std::string& name);
int register_type_of(const std::string& name);
// The register address as the address operator writes it.
int register_address_text_value(const Register* reg);

// .xfer_order: next becomes the register directly above reg.
bool set_sequential(Register* reg, Register* next);
// .areg, .breg, .$reg, .$$reg.
bool manual_allocate(Uword_token* directive, Uword_token* reg_token, Uword_token* address_token,
                     const Source_pos& pos);

// The allocation stages run by the front end, in this order.
bool check_register_usage();
bool group_registers();
void report_banking_conflict();
bool allocate_registers();
void write_allocation_listing();
void print_register_groups();

void free_registers();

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
};

extern std::map<std::string, std::unique_ptr<Uword_label>> label_table;
extern bool labels_resolved;

Uword_label* find_label(const std::string& name);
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

// ---- Uword -----------------------------------------------------------------

class Uword {
public:
    // Takes the line's tokens (labels first). A directive hands its leading
    // labels on to the next instruction; an instruction takes the pending
    // ones.
    Uword(Token_list tokens, int kind);
    virtual ~Uword();
    Uword(const Uword&) = delete;
    Uword& operator=(const Uword&) = delete;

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
    virtual bool guesses_branch() { return false; }
    virtual int adjacency_flags(bool successor_query);
    virtual Uword* branch_target(int) { return nullptr; }
    // 1 for a branch; *conditional (when given) tells whether it may fall
    // through.
    virtual bool is_branch(bool* conditional = nullptr)
    {
        (void)conditional;
        return false;
    }
    virtual bool swaps_context() { return false; }
    virtual Register* dest_register();
    virtual Register* write_xfer_register() { return nullptr; }
    virtual Register* read_xfer_register() { return nullptr; }
    virtual bool is_directive() { return false; }
    virtual Region* local_region() { return nullptr; }
    virtual bool bind(const Source_pos& pos);

    // Qualifier tokens: every non-label token after the opcode.
    Uword_token* find_qualifier(const char* name);
    void report_unexpected_tokens();
    bool check_operand(int number, int mask, int32_t* value = nullptr);
    bool check_ab_ports(Uword_token* a_token, Register* a, Register* b);
    Uword* defer_shadow_owner();
    Uword* abort_shadow_owner(Uword* start = nullptr);
    bool crosses_segment();
    int branch_target_segment();
    bool is_stop_point();
    Source_pos position() const;
    const char* opcode_name() const { return opcode ? opcode->name.c_str() : ""; }

    Token_list tokens;
    Uword_token* opcode = nullptr;
    int kind = 0;
    bool is_branch_target = false;
    Register* dest_reg_cache = nullptr;
    bool dest_reg_cached = false;
    Region* scope = nullptr;
    int segment = 0;
    bool visit_mark = false;
    Uword* next = nullptr;
    Uword* prev = nullptr;
    // Qualifiers consumed by verify_token.
    std::vector<const Uword_token*> consumed;
};

// Whole-program checks after the last line; each stops at the first failure.
bool check_open_blocks(const Source_pos& pos);
bool resolve_branch_targets();
bool check_xfer_directions();
bool check_swap_sequences();
