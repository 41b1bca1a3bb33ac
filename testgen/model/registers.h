// The generator's model of one microengine's registers for its four
// threads: which a uword may use, what each holds as the generated program
// goes, and which values the program reads before writing them.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

class Cg_out;
class Distribution;
class Reg_bank;

// Thread 5 in a per-thread operation means all four threads.
constexpr int ALL_THREADS = 5;

class Reg;

// A register slot's access marks before their first change: what undoes
// the marks when the uword that set them is discarded.
struct Reg_mark {
    Reg* reg;
    int slot;
    bool accessed;
    int first_access;
};
using Reg_mark_journal = std::vector<Reg_mark>;

class Reg {
public:
    std::string name;
    uint32_t value[4] = {};
    uint32_t initial_value[4] = {};
    bool accessed[4] = {};
    int first_access[4] = {};  // 0 none, 1 read first, 2 written first
    int bank_type = 0;
    bool absolute = false;
    int rw_side = 2;  // 0 read, 1 write, 2 general
    int number = 0;
    Reg* partner = nullptr;
    bool cross_linked[4] = {};
    int alloc_count[4] = {};
    bool valid[4] = {true, true, true, true};
    Reg* next = nullptr;
    Reg_bank* bank = nullptr;

    uint32_t value_of(int thread);  // a read by the program
    void write_value(uint32_t v, int thread);
    // Puts a value back without counting as an access (a discarded
    // uword's undo).
    void restore_value(uint32_t v, int slot_index) { value[slot_index] = v; }
    void set_initial_value(uint32_t v, int thread);
    uint32_t init_value(int thread) const;
    void allocate(int delta, int thread);
    int cross_link(bool on, int thread);
    void set_valid(bool v, int thread);
    int address(int thread) const;
    std::string display_name(int thread = -1) const;

    bool allocated_in(int thread) const { return alloc_count[slot(thread)] != 0; }
    int slot(int thread) const { return absolute ? 0 : thread; }

private:
    void mark(int slot_index, int first);
};

class Reg_bank {
public:
    Reg_bank(const char* name, int bank_type, int rw_side, int size, int num_absolute);

    int num_absolute = 0;
    int num_relative = 0;
    int size = 0;
    int free_relative[4] = {};
    int free_absolute = 0;
    int bank_type = 0;
    int rw_side = 2;
    std::string name;
    std::vector<std::unique_ptr<Reg>> regs;  // relative first, then absolute
    // Where the first changes of the registers' access marks are noted
    // (the newest uword's journal); null notes nothing.
    Reg_mark_journal* journal = nullptr;

    int count_regs() const { return static_cast<int>(regs.size()); }
    Reg* reg(int i) const { return regs[static_cast<size_t>(i)].get(); }
    int free_of(bool absolute, int thread) const { return absolute ? free_absolute : free_relative[thread]; }
    // Thread-relative registers a read can still take: free, and with
    // their read side valid (a register freed after its value was given up
    // counts as free but is of no use to a read).
    int readable_of(int thread) const;
    // A block of consecutive registers; count in/out (none: 1), step 0 for
    // all or nothing, flags bit 0/1 ask the read/write side to be valid.
    Reg* alloc(int thread, int kind, bool absolute, int* count, int step, int flags, int highest_start);
    int reg_compare_type() const;
    int meta_data_initialize(FILE* f) const;
    int meta_data_final_results(FILE* f) const;
};

class Registers {
public:
    enum { GPR_A, GPR_B, SRAM_RD, SRAM_WR, SDRAM_RD, SDRAM_WR, BANKS };

    Registers(int absolute_gprs = 0, int absolute_sram = 0, int absolute_sdram = 0);

    Reg_bank& bank(int i) { return *banks_[static_cast<size_t>(i)]; }
    const Reg_bank& bank(int i) const { return *banks_[static_cast<size_t>(i)]; }

    // kind: 0 read, 1 written, 2 both.
    Reg* alloc_reg(int thread, const Distribution* banks, int kind, const Distribution* types);
    int select_reg_bank(const Distribution* banks, int kind, bool absolute, int thread);
    void print_declarations(Cg_out& out) const;
    // Every bank notes its marks' changes here from now on.
    void set_journal(Reg_mark_journal* journal);

private:
    std::unique_ptr<Reg_bank> banks_[BANKS];
};
