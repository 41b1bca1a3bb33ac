// mcasm: the microcode assembler from a shell.
#include <cstdio>

#include "assembler/driver.h"

namespace {

void print_message(const char* file, int line, MCASM_MSG_SEVERITY severity, const char* text)
{
    FILE* out = severity == MCASM_MSG_PLAIN ? stdout : stderr;
    const char* kind = severity == MCASM_MSG_ERROR     ? "error: "
                       : severity == MCASM_MSG_WARNING ? "warning: "
                                                       : "";
    if (file && *file)
        std::fprintf(out, "%s(%d): %s%s", file, line, kind, text);
    else
        std::fprintf(out, "%s%s", kind, text);
    std::fflush(out);
}

}  // namespace

int main(int argc, char** argv)
{
    mcasm_register_msg_callback(print_message);
    int result = mcasm_main(argc, argv);
    if (mcasm_fatal_status)
        return mcasm_fatal_status;
    return result ? 0 : 1;
}
