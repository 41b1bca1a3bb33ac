// The help every program gives for "-h" and "--help": its usage on
// standard output, then the page of the kit's manual that tells more, and
// exit status 0. A program keeps its own usage text; this adds the way in
// and the pointer, the same in every program.
#pragma once

#include <cstdio>
#include <cstring>

namespace platform {

inline bool is_help_switch(const char* a)
{
    return a && (std::strcmp(a, "-h") == 0 || std::strcmp(a, "--help") == 0);
}

// True when one of the arguments after the program's name asks for help.
inline bool help_asked(int argc, const char* const* argv)
{
    for (int i = 1; i < argc; ++i)
        if (is_help_switch(argv[i]))
            return true;
    return false;
}

// The manual's page of the program (its options are under its name in the
// programs' reference).
inline void print_manual_pointer(FILE* out, const char* program)
{
    std::fprintf(out, "\nManual: docs/reference/programs.md#%s in the kit's folder.\n", program);
    std::fflush(out);
}

}  // namespace platform
