// mcasm: the microcode assembler from a shell.
#include <cstdio>

#include "assembler/driver.h"
#include "platform/help.h"

namespace {

void print_message(const char* file, int line, MCASM_MSG_SEVERITY severity, const char* text)
{
    // Plain text goes to stdout alone, so it can be redirected without warnings and errors.
    FILE* out = severity == MCASM_MSG_PLAIN ? stdout : stderr;
    const char* kind = severity == MCASM_MSG_ERROR     ? "error: "
                       : severity == MCASM_MSG_WARNING ? "warning: "
                                                       : "";
    // A null or empty file name drops the line number too.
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
    // "-h" is the assembler's own switch; "--help" asks the same.
    if (platform::help_asked(argc, argv)) {
        mcasm_usage();
        platform::print_manual_pointer(stdout, "mcasm");
        return 0;
    }
    int result = mcasm_main(argc, argv);
    // A nonzero fatal status becomes the exit code unchanged and takes precedence over the result.
    if (mcasm_fatal_status)
        return mcasm_fatal_status;
    // mcasm_main() returns nonzero for success, the reverse of a shell: 1 becomes exit code 0, and
    // 0 becomes 1.
    return result ? 0 : 1;
}
