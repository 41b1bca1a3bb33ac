// Microengine register views and microstore breakpoints.
//
// Ucode_reg: a named view (UCODE_REGISTER state) of one register of a
// microengine's register files, so a register the microcode names can be
// examined and deposited by that name. Its state owns it.
//
// Break_pt / Break_pt_ext: breakpoints kept per microstore in lists sorted
// by address, each with a mask of the four threads it applies to. A list is
// a head object of the list's kind followed by the breakpoints; removing a
// Break_pt_ext tells the host.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "kernel/ilist.h"
#include "kernel/state/state.h"

class Array;
class Ucode;

// What the kernel needs of a microengine; the chip's microengine record
// provides it.
class Ucode_engine {
public:
    virtual ~Ucode_engine() = default;
    // The text that begins every state name of the microengine.
    virtual const char* state_prefix() const = 0;
    virtual const char* chip_name() const = 0;
    virtual int engine_number() const = 0;
    // The register file of a register type (0 A bank, 1 B bank, 4/5 SDRAM
    // transfer read/write, 6/7 SRAM transfer read/write); null for others.
    virtual Array* register_file(int reg_type) const = 0;
    // The register-file address of a register operand of the given operand
    // kind for a context.
    virtual int reg_map_addr(int operand, int operand_kind, int context) const = 0;
};

class Ucode_reg : public State_object {
public:
    enum { GPR_A = 0, GPR_B = 1, SDRAM_RD = 4, SDRAM_WR = 5, SRAM_RD = 6, SRAM_WR = 7 };

    // Registers "<prefix>reg.<name><_rd|_wr>[_<context>]" (context -1:
    // none). A type without a register file is reported and no state is
    // registered.
    Ucode_reg(const char* reg_name, int operand, int relative, int reg_type, const Ucode_engine* engine,
              int context);
    // Makes a view owned by its state; null (after the report) when none
    // could be registered.
    static Ucode_reg* create(const char* reg_name, int operand, int relative, int reg_type,
                             const Ucode_engine* engine, int context);
    ~Ucode_reg() override;
    Ucode_reg(const Ucode_reg&) = delete;
    Ucode_reg& operator=(const Ucode_reg&) = delete;

    // Deletes the state (and with it the view) of every view of a register
    // file that is going away: views made by a listing's load or a restore
    // outlive the engine otherwise, and would read freed storage.
    static void drop_views_of(const Array* file);

    void set_number(int operand, int context);

    // Bits msb..lsb of the register (msb -1: the whole word).
    uint32_t read_field(int msb, int lsb) const;
    // Writes value into bits msb..lsb (msb -1: the whole word), keeping the
    // other bits.
    int write_field(uint32_t value, int msb, int lsb);
    // "<file>[<number>] relative|absolute", in one buffer the next call
    // overwrites.
    const char* describe() const;

    int save_state(FILE* f) const;
    // A new view built from the record, bound to state (the caller attaches
    // it); null after a report.
    static Ucode_reg* rest_state(FILE* f, State* state);
    // The state made for a restored view, which owns it.
    void attach_state(State* state) { state_ = state; }

    Array* reg_file() const { return reg_file_; }
    int number() const { return number_; }
    int relative() const { return relative_; }
    int reg_type() const { return reg_type_; }
    State* state() const { return state_; }

    // State_object
    int read_value(uint32_t* words, bool* valid) override;
    int write_value(int32_t value) override;
    std::string description_text() const override { return describe(); }

private:
    Ucode_reg();
    void link();

    Array* reg_file_ = nullptr;
    int number_ = 0;
    int relative_ = 0;
    int reg_type_ = 0;
    const Ucode_engine* engine_ = nullptr;
    State* state_ = nullptr;
    // Every live view, so that those of a register file can be found when
    // the file goes.
    Ucode_reg* prev_ = nullptr;
    Ucode_reg* next_ = nullptr;
    static inline Ucode_reg* live_ = nullptr;
};

class Break_pt : public Slist_elem<Break_pt> {
public:
    // A list head: no store, address -1, mask 0.
    Break_pt() = default;
    virtual ~Break_pt() = default;
    Break_pt(const Break_pt&) = delete;
    Break_pt& operator=(const Break_pt&) = delete;

    // A new breakpoint of the head's kind.
    virtual Break_pt* create(Ucode* store, int address, int mask);

    // On a head: sets, changes (mask non-zero) or removes (mask 0) the
    // breakpoint of an address, keeping address order. The breakpoint set
    // or changed, or null.
    Break_pt* set(Ucode* store, int address, int mask);
    // On a head: the breakpoint of an address, or null.
    Break_pt* find(int address) const;
    // On a head: unlinks and destroys every breakpoint.
    void clear_all();
    // On a head: number of breakpoints.
    int count() const { return Slist_elem<Break_pt>::count(next); }
    Break_pt* first() const { return next; }

    int save_state(FILE* f) const;
    int rest_state(FILE* f);

    Ucode* store = nullptr;
    int32_t address = -1;
    int32_t thread_mask = 0;
};

// A user breakpoint: its removal is announced to the host.
class Break_pt_ext : public Break_pt {
public:
    Break_pt_ext() = default;
    ~Break_pt_ext() override;
    Break_pt* create(Ucode* store, int address, int mask) override;

    // User breakpoints that exist in the process: with none, the per-cycle
    // breakpoint check has nothing to look at.
    static int live_count() { return live_; }
    // The count itself, for a probe that reads it without a call.
    static const int* live_word() { return &live_; }

private:
    bool counted_ = false;
    static int live_;
};
