// The hardware-mode console's lines and command files: the input is what a
// user types at the Command Line window of a board session, one line at a
// time, and the same bytes as the command file "fuzz.ind", which a line
// "@fuzz.ind" runs (and which may run itself, down to the nesting limit).
// No board is reached: the run commands, examine and deposit find no
// board debugger or no board state and say so.
//
// Every line is echoed to the window whole, however long; after each
// input the console is reset as a new session resets it, and must then
// prompt "> " again with nothing left open. A script that runs on (a loop
// without end) gets the console's own stop after the time budget, as a
// user's Stop gives it, and no further line is fed.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz/harness.h"
#include "gui/debug/hardware/hw_console.h"

namespace {

// The window keeps only what the checks need: the text since the last
// echo was looked at, bounded. With KIT_FUZZ_VERBOSE it is shown too.
class Window : public IConsoleWindow {
public:
    std::string output;
    std::string prompt;
    bool verbose = std::getenv("KIT_FUZZ_VERBOSE") != nullptr;
    void AppendOutput(const std::string& text) override
    {
        if (verbose)
            std::fwrite(text.data(), 1, text.size(), stdout);
        if (output.size() < kKept)
            output += text.substr(0, kKept - output.size());
    }
    void SetPrompt(const std::string& p) override { prompt = p; }
    static constexpr size_t kKept = 1 << 16;
};

Window window;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::init_process("hwconsole");
    hwconsole::ConsoleContext().window = &window;
    hwconsole::register_hw_console_commands();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string input(reinterpret_cast<const char*>(data), size);
    fuzz::write_file("fuzz.ind", input);
    hwconsole::hw_console_init();
    fuzz::Time_budget budget;
    size_t at = 0;
    while (at < input.size() && !budget.expired()) {
        size_t end = input.find('\n', at);
        if (end == std::string::npos)
            end = input.size();
        const std::string line = input.substr(at, end - at);
        at = end + 1;
        window.output.clear();
        const std::string prompt = hwconsole::hw_console_prompt();
        hwconsole::hw_console_execute_line(line);
        // The echo: the prompt and the whole line, then a line feed.
        const std::string echo = prompt + line;
        if (echo.size() < Window::kKept && window.output.compare(0, echo.size(), echo) != 0)
            fuzz::fail("the line was not echoed whole");
    }
    window.output.clear();
    if (!budget.expired())
        hwconsole::hw_console_execute_line("@fuzz.ind");
    hwconsole::hw_console_init();
    if (hwconsole::hw_console_prompt() != "> ")
        fuzz::fail("a reset console prompts \"%s\"", hwconsole::hw_console_prompt().c_str());
    return 0;
}
