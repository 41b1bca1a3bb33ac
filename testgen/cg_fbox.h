// A stream generator: the code of one microengine (or of the core's
// bus-master queue) with its own register model and source output.
#pragma once

#include <memory>
#include <string>

#include "testgen/cg_out.h"
#include "testgen/registers.h"
#include "testgen/uword_chars.h"

class Cg_chip;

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
};
