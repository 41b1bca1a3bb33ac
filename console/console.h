// The simulator console: command registration, the console loop, command
// files, the host's line-at-a-time entries and the halt report. This is the
// console library's public header.
#pragma once

#include "kernel/dira/dira.h"

#include <cstdio>
#include <string>

#include "console/sim_cmd.h"

// Builds the console grammar and registers every command and help topic.
// 0 (after a report) when the language phrases cannot be built.
int register_support_tokens();

// Replaces the handler of a registered command; commands whose units live
// outside the console (chips, loaders, save and restore...) get theirs this
// way at start-up. 0 when no command has that name.
int set_console_handler(const char* name, Cmd_handler handler);

// Runs the console until a command ends it; returns 1.
int console_main(int argc, char** argv);
// The switches console_main reads, as "-h" prints them.
const char* console_usage_text();

// With the flag set every console line (typed, of a command file, or run
// through the interface) holds the simulator's lock while it runs, a
// command file's lines one by one: host threads that run the simulation
// themselves through the interface (the variant builds' software harness)
// then never interleave with a line. Off by default.
void set_console_lines_locked(bool locked);

// For as long as it lives, the calling thread's console lines let go of
// the simulator's lock: a console function that waits for host threads
// which need the lock meanwhile.
class Console_line_unlock {
public:
    Console_line_unlock();
    ~Console_line_unlock();
    Console_line_unlock(const Console_line_unlock&) = delete;
    Console_line_unlock& operator=(const Console_line_unlock&) = delete;

private:
    int holds_;
};

// The longest line the console reads from its input or from a command
// file; a longer one is refused whole rather than run in part.
constexpr size_t CONSOLE_LINE_MAX = 65535;

// Command files may run command files to this depth (a file that runs
// itself stops here, and every level keeps a file open).
constexpr int COMMAND_FILE_DEPTH_MAX = 256;

// Whether one more command file may run now; false after the report (at
// the file name's node when there is one).
bool command_file_depth_allows(const std::string& name, const Ast_node* at);
// Command files being run now.
int command_file_depth();
// Runs the lines of an open command file and closes it: the conditional
// directives, statements over several lines, lines read whole up to
// CONSOLE_LINE_MAX, the error context "script file" with the name, and the
// stop rules of the statuses. The status "@" gives: 0 and 7 pass on,
// everything else is 1.
int run_command_file(FILE* f, const std::string& name);

// One console line: macro expansion, then the dispatcher. Returns the
// handler status (0: the console ends).
int execute_cmd_line(const char* line);

// 1 when the line is to be executed, 0 for a directive or a line in an
// inactive branch; *ignoring tells whether the current branch is inactive.
int preprocess_cond_line(const char* line, int* ignoring);
// Back to no open conditional.
void reset_cond_state();

// A line copied from a command log loses its "\prompt> " prefix.
std::string strip_logged_prompt(const std::string& line);

// The closing message of a halt code, after every command.
void report_stop_reason();

// A console that a host feeds one line at a time (a window's entry field):
// the conditional directives, a statement assembled over several lines, the
// error context "command line" while it runs, and the prompt after each
// line. The simulator's host entries (DIRA_init_gui_console and
// DIRA_gui_execute_command, in kernel/dira/dira.h) are one; another console of
// the process may be the other.
struct Host_console {
    // Defined (as 1) at the start, so that command files can tell where
    // they run.
    const char* marker_macro;
    // What stands before a continuation prompt.
    const char* continuation_lead;
    std::string (*main_prompt)();
    void (*set_prompt)(const std::string& prompt);
};
// Forgets a statement being assembled and any open conditional; shows the
// main prompt; defines the marker macro when it is not defined.
void host_console_init(const Host_console& host);
void host_console_line(const Host_console& host, const char* line);
// A statement is being assembled over several lines.
bool host_console_continuing();

// Whether the line editor is in use (switch -d and non-terminal input turn
// it off); shut-down gives the terminal back only when it was used.
bool console_line_editor_enabled();

// Switch values of the built-in assembler (-m and -p).
const std::string& console_definition_file();
const std::string& console_phrase_file();
