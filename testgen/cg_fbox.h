// A stream generator: the code of one microengine (or of the core's
// bus-master queue) with its own register model and source output.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "kernel/messages.h"

#include "testgen/cg_out.h"
#include "testgen/registers.h"
#include "testgen/uword_chars.h"

class Cg_chip;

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
    Cg_fbox(Cg_chip* chip, const char* prefix, int index, bool is_amba, int threads, int quota,
            int segments);

    Cg_chip* chip;
    std::string name;  // "<prefix>_<index>", or "<prefix>_amba"
    int index;
    bool is_amba;
    int threads;
    int uword_quota;
    int segments;
    Registers regs;
    Cg_out out;
    std::unique_ptr<Distribution> kind_dist;             // uword_kind_names, 25 entries
    std::unique_ptr<Uword_gen_chars> kind_chars[26];     // none until the kind's setup
    std::unique_ptr<Uword_gen_chars> default_chars;
    std::vector<uint32_t> journal_entries[4];
    // Per entry the SRAM word it wrote and that word's earlier value.
    std::vector<std::pair<uint32_t, uint32_t>> journal_words[4];

    // Source text (the console without a file) and comment lines.
    void print(const char* format, ...) KIT_PRINTF(2, 3);
    void comment(const char* format, ...) KIT_PRINTF(2, 3);
    void set_indentation(int delta);
    // The journal word of a thread: the value's low 27 bits under the tag.
    uint32_t journal_tag(uint32_t value, int thread) const;
    void journal_add(int thread, uint32_t value);
    void journal_remove(int thread);
};
