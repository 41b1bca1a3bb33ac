// A stream generator: the code of one microengine (or of the core's
// bus-master queue) with its own register model and source output.
#pragma once

#include <cstdio>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "kernel/messages.h"

#include "testgen/model/cg_mem_ref.h"

#include "testgen/cg_out.h"
#include "testgen/model/registers.h"
#include "testgen/uword/uword_chars.h"

class Cg_chip;
class Cg_uword;
class Cg_uword_branch;
class Op;
struct Shift_op;
struct Label_ref;

// A set of threads 0..3 as a mask; empty is invalid.
class Ctx {
public:
    explicit Ctx(int t) { add_ctx(t); }
    static Ctx all(int threads = 4)
    {
        Ctx c(0);
        for (int t = 1; t < threads && t < 4; ++t)
            c.add_ctx(t);
        return c;
    }
    void add_ctx(int t);
    bool ctx_match(int t) const;
    // One thread number: 0..3, or 5 for all four.
    int value() const;
    bool is_multiple() const { return mask_ != 0 && (mask_ & (mask_ - 1)) != 0; }
    const char* text() const;
    unsigned mask() const { return mask_; }

private:
    Ctx() = default;
    unsigned mask_ = 0;
};

class Cg_fbox {
public:
    Cg_fbox(Cg_chip* chip, const char* prefix, int index, bool is_amba, int threads, int quota, int segments);
    ~Cg_fbox();

    Cg_chip* chip;
    std::string name;  // "<prefix>_<index>", or "<prefix>_amba"
    int index;
    bool is_amba;
    int threads;
    int uword_quota;
    int segments;
    Registers regs;
    Cg_out out;
    std::unique_ptr<Distribution> kind_dist;          // uword_kind_names, 25 entries
    std::unique_ptr<Uword_gen_chars> kind_chars[26];  // none until the kind's setup
    std::unique_ptr<Uword_gen_chars> default_chars;
    std::vector<uint32_t> journal_entries[4];
    // Per entry the SRAM word it wrote and that word's earlier value.
    std::vector<std::pair<uint32_t, uint32_t>> journal_words[4];

    // The generated code in program order.
    Cg_uword* first_uword = nullptr;
    Cg_uword* last_uword = nullptr;
    int uword_count = 0;
    Ctx cur_threads{0};  // the thread set new uwords run in
    // Branches whose target label has no uword yet; those to the error
    // block apart.
    std::list<Label_ref> label_refs, error_refs;
    int segment = 0;
    // References not yet waited for, newest first.
    Mem_ref_list pending_refs;
    // The compare records of the stream's meta file while it is printed.
    std::vector<uint32_t> meta_array;
    // The bit search's two result registers (0: empty) and the chain length.
    uint32_t find_bset_result1 = 0, find_bset_result2 = 0;
    int find_bset_count = 0;
    FILE* meta_file = nullptr;
    int printed_uwords = 0;
    int meta_records = 0;  // compare records written to the meta file

    int segment_break_number = -1;  // the first uword of the second segment
    Cg_uword* end_uwords[4] = {};
    Cg_uword* error_uword = nullptr;
    bool in_prologue = true;
    bool closing = false;
    // Per thread the read_lock not yet unlocked, and how many there are.
    Cg_uword* outstanding_lock[4] = {};
    int num_outstanding_locks = 0;
    bool no_ctx_swaps = false;
    // Set as the files are printed; the bus master's first request clears it.
    bool printing = false;
    // The PCI slaves' behaviours by slave word, in the order the bus
    // master's requests set them up before the run, and how many of them
    // the transactions so far have used.
    std::map<uint32_t, std::vector<int>> pci_behaviors;
    std::map<uint32_t, size_t> pci_behaviors_used;

    // Lays out the program: thread dispatch, each thread's code, the
    // error block. 1, or 0 when a thread cannot be completed.
    int gen_code();
    int gen_thread_code(int thread, int per_thread);
    void end_segment(int segment);
    // Writes the .uc and .meta files (and .res with the OS layout); first
    // marks the run's first stream, index < 0 leaves the names unnumbered.
    int print_code(bool first, int index);
    int uword_address(int number) const;

    // Builds the default record and the records of the kinds generated so
    // far; finish_chars narrows them once the characteristic file is read.
    void setup_chars();
    void finish_chars();

    // Operand draws for a uword through its kind's record: none when the
    // record has no generator or no operand is possible.
    int gen_alu_op(Cg_uword* u);
    std::unique_ptr<Op> gen_src_op(Cg_uword* u, const Op* other);
    std::unique_ptr<Op> gen_dest_op(Cg_uword* u, const Op* a, const Op* b);
    // The destination that is also read: the write side of a transfer pair
    // in the result, the read side in *src.
    std::unique_ptr<Op> gen_src_dest_op(std::unique_ptr<Op>* src, Cg_uword* u, const Op* a, const Op* b);
    std::unique_ptr<Shift_op> gen_shift_op(Cg_uword* u);
    // 1 when the branch with this condition has the outcome decision
    // (1 taken) on the predicted state; thread -1 draws one for "br=ctx".
    int resolve_branch(Cg_uword_branch* b, int condition, int decision, int thread);

    // Source text (the console without a file) and comment lines.
    void print(const char* format, ...) KIT_PRINTF(2, 3);
    void comment(const char* format, ...) KIT_PRINTF(2, 3);
    void set_indentation(int delta);
    // The journal word of a thread: the value's low 27 bits under the tag.
    uint32_t journal_tag(uint32_t value, int thread) const;
    void journal_add(int thread, uint32_t value);
    void journal_remove(int thread);
};
