// The uwords that steer the program: branches on the condition codes, on a
// register bit or byte, and the context arbitration that waits for a
// signal. Every branch's outcome follows from the predicted state; the path
// the engine must not take leads to the error block.
#pragma once

#include "testgen/uword/cg_uword.h"

class Distribution;

// The sample bookkeeping shared by the branch kinds.
class Cg_uword_branch_base : public Cg_uword {
public:
    using Cg_uword::Cg_uword;
    ~Cg_uword_branch_base() override;

    int decision = 3;  // 0 not taken, 1 taken, 2 both ways
    int guessed = 2;
    int condition;  // index into the kind's BR_TYPE
    int deferment = 4;
    bool samples_recorded = false;
    bool samples_removed = false;

    bool is_guessed() override { return guessed == 1; }
    int defer_count() override { return deferment; }
    void record_branch_samples();
    // Takes the recorded samples back once.
    void remove_branch_samples();
};

class Cg_uword_branch : public Cg_uword_branch_base {
public:
    Cg_uword_branch(Cg_fbox* f, Cg_uword* p);
    // condition 11, deferment 4: drawn; label none: the labels of the
    // outcome; thread -1: drawn for "br=ctx".
    static Cg_uword* gen_uword(Cg_fbox* f, Cg_uword* previous, int condition = 11,
                               const char* label = nullptr, int deferment = 4, int thread = -1);
    int ctx_number = -1;

    int apply() override;
    void print_source() override;
    bool is_valid() override;
    bool is_cc_branch() override;
    int max_defer() override;
    int decision_stage() override;
};

class Cg_uword_brbit : public Cg_uword_branch_base {
public:
    Cg_uword_brbit(Cg_fbox* f, Cg_uword* p, int kind = K_BR_BIT);
    static Cg_uword* gen_uword(Cg_fbox* f, Cg_uword* previous);
    int apply() override;
    void print_source() override;
    bool is_valid() override;
    bool is_cc_branch() override { return true; }
    bool sets_condition_codes() override { return true; }
    int max_defer() override { return guessed == 1 ? 1 : 3; }
    int decision_stage() override { return 3; }
};

class Cg_uword_brbyte : public Cg_uword_brbit {
public:
    Cg_uword_brbyte(Cg_fbox* f, Cg_uword* p);
    static Cg_uword* gen_uword(Cg_fbox* f, Cg_uword* previous);
    int apply() override;
    void print_source() override;
};

// A branch on a signal that has not arrived: taken when no reference of
// the thread will raise it, or, not taken, a loop on itself that spins
// until the reference it waits for signals its completion.
class Cg_uword_brsig : public Cg_uword_branch_base {
public:
    Cg_uword_brsig(Cg_fbox* f, Cg_uword* p);
    ~Cg_uword_brsig() override;
    // signal 4 and deferment 4: drawn; label none: the outcome's labels.
    static Cg_uword* gen_uword(Cg_fbox* f, Cg_uword* previous, int signal = NO_SIGNAL,
                               const char* label = nullptr, int deferment = 4);
    int signal_index = NO_SIGNAL;  // the signal tested (signal is none when taken)
    bool converted = false;

    int apply() override;
    void print_source() override;
    bool is_valid() override;
    int max_defer() override { return 3; }
    int decision_stage() override { return 3; }
    bool is_signal_wait() override { return decision == 0; }

private:
    bool signal_sampled_ = false;
};

class Cg_uword_ctx_arb : public Cg_uword {
public:
    Cg_uword_ctx_arb(Cg_fbox* f, Cg_uword* p);
    ~Cg_uword_ctx_arb() override;
    // signal 4 and deferment 4: drawn.
    static Cg_uword* gen_uword(Cg_fbox* f, Cg_uword* previous, int signal = NO_SIGNAL, int deferment = 4);
    int deferment = 4;
    bool kill = false;
    bool converted = false;  // an earlier reference signals its completion for it

    int apply() override;
    void print_source() override;
    bool is_valid() override;
    int swap_defer_count() override { return 2; }
    int defer_count() override { return deferment; }
    int max_defer() override { return 1; }
    bool swaps_context() override { return true; }

private:
    bool signal_sampled_ = false, defer_sampled_ = false;
};

// Nops after last until the next uword lies outside every context swap's
// shadow; *extra counts them.
Cg_uword* pad_swap_shadow(Cg_fbox* f, Cg_uword* last, int* extra);
