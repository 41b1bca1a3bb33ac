// A stream generator: the code of one microengine (or of the core's
// bus-master queue) with its own register model and source output.
#pragma once

#include <string>

#include "testgen/cg_out.h"
#include "testgen/registers.h"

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
};
