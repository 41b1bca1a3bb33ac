// One generated microengine instruction with its predicted values: the
// base of every uword kind. A uword joins its stream's list when it is
// made and undoes all it did to the model when it is destroyed, so a kind
// that fails half way only has to delete what it built.
#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <string>

#include "testgen/cg_fbox.h"
#include "testgen/uword/op.h"
#include "testgen/uword/shift_op.h"

class Cg_uword;
class Uword_gen_chars;

// A branch and the uword that carries its target label (none while the
// label has not been generated yet).
struct Label_ref {
    Cg_uword* target = nullptr;
    Cg_uword* branch = nullptr;
};

// The uword kinds by their index in uword_kind_names.
enum Uword_kind {
    K_ALU,
    K_ALU_SHF,
    K_FIND_BSET,
    K_LOAD_BSET_RESULT,
    K_CSR,
    K_CTX_ARB,
    K_DBL_SHF,
    K_BR_XXX,
    K_BR_BIT,
    K_BR_BYTE,
    K_BR_SIG,
    K_IMMED,
    K_LD_FIELD,
    K_SRAM,
    K_SCRATCH,
    K_SDRAM,
    K_R_FIFO_RD,
    K_T_FIFO_WR,
    K_HASH,
    K_FAST_WR,
    K_NOP,
    K_PCI
};

constexpr int NO_ALU_OP = 15;
constexpr int NO_SIGNAL = 4;
constexpr int FIXED_TARGET = -10000;  // target_offset of a label given by name

class Cg_uword {
public:
    Cg_uword(Cg_fbox* fbox, Cg_uword* gen_prev, int kind);
    virtual ~Cg_uword();
    Cg_uword(const Cg_uword&) = delete;
    Cg_uword& operator=(const Cg_uword&) = delete;

    uint32_t a_value = 0, b_value = 0, alu_out = 0;
    uint32_t neg = 0, zero = 0, carry = 0;  // the flags this uword leaves
    bool sets_cc = false;
    Cg_uword* gen_prev = nullptr;
    std::string label;         // empty: none
    std::string target_label;  // empty: none
    int target_offset = 0;
    int alu_op = NO_ALU_OP;
    int kind;
    int number = 0;
    Cg_uword* lead_uword = nullptr;
    uint32_t cmp_records = 0;
    bool dest_written = false;
    uint32_t dest_old_value[4] = {};  // per register slot
    // The first changes of register access marks made while this was the
    // newest uword (its reads and writes, and those of the references it
    // completed), undone with it.
    Reg_mark_journal reg_marks;
    bool a_valid = false, b_valid = false, alu_valid = false;
    bool cc_valid = false, carry_valid = false, dest_valid = false;
    std::list<Label_ref> incoming_refs;
    Mem_ref_list completed_refs;  // references compared after this uword
    std::list<std::string> comments;
    int signal = NO_SIGNAL;
    Cg_fbox* fbox;
    std::unique_ptr<Op> op_a, op_b, op_dest;
    bool dest_is_src = false;
    std::unique_ptr<Shift_op> shift_op;
    Ctx threads;
    bool slow_port_pending = false;
    // A t_fifo_wr without a context swap is outstanding: the SDRAM's, or
    // one of the FBI's. Each keeps the other side off the transmit FIFO.
    bool tfifo_wr_pending = false, fbi_tfifo_pending = false;
    Cg_uword* next = nullptr;  // program order in the stream
    Cg_uword* prev = nullptr;

    // The uword's own lines in the source; none in the base.
    virtual void print_source() {}
    virtual int print_amba_request();
    // Predicts the values and updates the model.
    virtual int apply() { return 1; }
    virtual bool is_valid();
    virtual Cg_uword* shadowing_uword();
    virtual Cg_uword* swap_shadow();
    virtual int swap_defer_count() { return max_defer(); }
    virtual bool is_cc_branch() { return false; }
    virtual bool is_guessed() { return false; }
    virtual bool sets_condition_codes() { return false; }
    virtual int defer_count() { return 0; }
    virtual bool is_fbi_ref() { return false; }
    virtual int max_defer() { return 0; }
    virtual int decision_stage() { return 0; }
    virtual bool swaps_context() { return false; }
    virtual int record_samples();
    virtual bool is_indirect_ref() { return false; }
    virtual bool is_io_ref() { return false; }
    virtual bool is_signal_wait() { return false; }

    // The uword's label, header, comments and compare record (the
    // post-test record with post_test).
    int print_uword(bool post_test);

    // One uword of a drawn kind after previous: the last uword made, or none.
    static Cg_uword* gen_uword(Cg_fbox* fbox, Cg_uword* previous);
    static Cg_uword* generate_deferred_uwords(Cg_uword* uword, int count);

    Cg_uword* cc_source(bool exclude_self);
    uint32_t neg_flag();
    uint32_t zero_flag();
    uint32_t carry_flag();
    // The flags the uword before this one leaves, as +IFSIGN and +CARRY read them.
    uint32_t prev_neg_flag();
    uint32_t prev_carry_flag();
    bool carry_usable();
    void write_dest(uint32_t value);
    void add_comment(const char* format, ...) KIT_PRINTF(2, 3);
    void set_label(const std::string& text);
    std::string own_label() const;
    void update_target_label();
    Uword_gen_chars* chars() const;
    std::string a_value_text() const;
    std::string b_value_text() const;
    std::string alu_out_text() const;
    std::string cc_text();
    // The thread the register model reads and writes for this uword.
    int context() const { return threads.value(); }
    // Whether the operand's value is exact in this uword's thread.
    bool known(const Op* op) const;
    // The ALU function of this uword on a, its operation and b (shifted).
    uint32_t alu_shift_function(uint32_t a, int op, uint32_t b, const Shift_op* shift);
    // The operation's name, for the source lines.
    const char* alu_op_name() const;

protected:
    void link();
    void unlink();
    // Moves the stream's pending references of the signal that run in the
    // current thread to this uword's completed list.
    void complete_refs(int signal);

private:
    bool linked_ = false;
};

std::string uword_label(int n);
std::string error_label(int segment, int segments);
void add_label_ref(Cg_fbox* fbox, Cg_uword* branch);
bool is_error_label(const std::string& label);

// Destroys the stream's uwords after keep (none: every uword).
void destroy_uwords_after(Cg_fbox* fbox, Cg_uword* keep);
