// The hardware-mode console: the command line of a board debug session. It
// is the kit's console language (the console library, linked into the
// development environment) over the board's states: the same grammar,
// command files, macros, conditional directives, statements and built-ins,
// with a command set of its own whose run commands act on the board's
// microengines through the hardware debugger, a smaller table of
// built-ins, and its messages in the Command Line window and the open log
// files. It runs on the GUI thread, letting the window's events in while a
// script runs on; there is one per process.
#pragma once

#include <functional>
#include <string>

class CHdwDebugger;

// The Command Line window as the console writes to it, directly.
class IConsoleWindow {
public:
    virtual ~IConsoleWindow() = default;
    virtual void AppendOutput(const std::string& text) = 0;
    virtual void SetPrompt(const std::string& prompt) = 0;
};

namespace hwconsole {

// Where the console runs: the board debugger whose engines its commands
// drive, the window it writes to (null: the standard output), and what
// "exit" does in a batch run (closes the main window).
struct Context {
    CHdwDebugger* debugger = nullptr;
    IConsoleWindow* window = nullptr;
    std::function<void()> close_main_window;
};
Context& ConsoleContext();

// Makes the console the debugger's: the debugger's three hooks run the
// entries below.
void AttachHardwareConsole(CHdwDebugger& debugger);

// Once per program run, when the first board session is prepared: the
// grammar, the command table and help topics, and the console's own
// message output, error form, built-ins and path list.
void register_hw_console_commands();
// At the start of every board session: no open conditional, no statement
// being assembled, the prompt "> ", and the macro __hardware defined.
void hw_console_init();
// One line as typed (or of a command script): echoed with the prompt,
// then assembled and run; the prompt follows what is still expected.
void hw_console_execute_line(const std::string& line);
// A line from the window or a batch: false, and nothing run, while another
// line runs (the window's events get in while a script runs on, so that
// Stop can end it through request_console_stop).
bool hw_console_run_line(const std::string& line);
bool hw_console_busy();
// A command text: macro expansion, then the dispatcher; its status.
int hw_execute_cmd_line(const char* text);

// The prompt shown now.
const std::string& hw_console_prompt();

}  // namespace hwconsole
