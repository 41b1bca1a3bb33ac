// Console lines and command files: the input is what a user types at the
// console of a simulator with a built chip (microcode loaded into the first
// microengine); the same bytes are also the command file "fuzz.ind", so a
// line "@fuzz.ind" runs them as one. After every input the session is taken
// down and built again, and must equal the first one built: nothing an
// input did may reach the next.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "console/console.h"
#include "fuzz/harness.h"

namespace {

// A little microcode for the commands that take labels, breakpoints and
// thread steps.
const char* const program = ".areg sum 0\n"
                            ".breg k 0\n"
                            "    immed[sum, 0]\n"
                            "    immed[k, 5]\n"
                            "loop#:\n"
                            "    alu[sum, sum, +, k]\n"
                            "    ctx_arb[voluntary]\n"
                            "    alu[k, k, -, 1]\n"
                            "    br!=0[loop#]\n"
                            "done#:\n"
                            "    ctx_arb[voluntary]\n"
                            "    br[done#]\n";

fuzz::Session* session = nullptr;

struct Feed {
    std::string text;
    size_t at;
    const fuzz::Time_budget* budget;
};

ssize_t feed_read(void* cookie, char* buffer, size_t size)
{
    Feed* f = static_cast<Feed*>(cookie);
    if (f->budget->expired() || f->at >= f->text.size())
        return 0;
    size_t end = f->text.find('\n', f->at);
    size_t n = (end == std::string::npos ? f->text.size() : end + 1) - f->at;
    n = std::min(n, size);
    std::memcpy(buffer, f->text.data() + f->at, n);
    f->at += n;
    return static_cast<ssize_t>(n);
}

void load_microcode()
{
    uint32_t before = fuzz::errors();
    fuzz::run("load_uc f0.ctl.ustore prog.list");
    if (fuzz::errors() != before)
        fuzz::fail("the microcode does not load:\n%s", fuzz::output().c_str());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::init_process("console");
    fuzz::start_simulator();
    fuzz::write_file("prog.uc", program);
    if (!fuzz::assemble({"-o", "prog.list", "prog.uc"}))
        fuzz::fail("the harness's microcode does not assemble:\n%s", fuzz::assembler_messages().c_str());
    session = new fuzz::Session(load_microcode);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::write_file("fuzz.ind", data, size);
    {
        fuzz::Time_budget budget;
        // A console starts by defining it, as in a new process.
        fuzz::run("#undef __transactor");
        // The console reads its lines from standard input, as chipsim does
        // when it is not on a terminal: here a line at a time, and no more
        // once the budget is spent.
        Feed feed{std::string(reinterpret_cast<const char*>(data), size), 0, &budget};
        FILE* input = fopencookie(&feed, "r", cookie_io_functions_t{feed_read, nullptr, nullptr, nullptr});
        if (!input)
            fuzz::fail("cannot open the input as a stream");
        FILE* saved = stdin;
        stdin = input;
        char program_name[] = "chipsim";
        char no_editor[] = "-d";
        char* argv[] = {program_name, no_editor, nullptr};
        console_main(2, argv);
        stdin = saved;
        std::fclose(input);
    }
    session->reset();
    return 0;
}
