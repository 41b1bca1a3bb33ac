// The interactive console: switches, start-up definitions and script files,
// then prompt, read, assemble multi-line statements, apply the conditional
// directives, execute.
#include <cctype>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/console.h"
#include "console/line_editor.h"
#include "console/script/macro.h"
#include "kernel/kernel_hooks.h"
#include "kernel/kutil.h"
#include "kernel/messages.h"
#include "kernel/sim/schedule.h"
#include "platform/console_input.h"
#include "platform/paths.h"
#include "platform/textio.h"

// Turns typed lines, start-up scripts and lines fed by a host into executed commands. A typed or
// host line first passes preprocess_cond_line, which takes out directives and lines of inactive
// branches; brace_depth_scan then tells whether the statement needs more lines, and
// execute_cmd_line expands macros and dispatches the finished text. console_main reads its input
// in a loop, while the host entries get one line per call and keep the unfinished statement in
// globals. Both share one stack of conditionals, also used by command files, so starting a console
// resets it.
void version_print();
void print_search_path();

namespace {

// ---- conditional directives --------------------------------------------

constexpr int max_cond_levels = 100;

// One open conditional. condition is the test of the current branch, active also requires the
// enclosing branch to be active, and satisfied records that a branch has already matched, which
// turns off the later ones.
struct Cond_level {
    int kind = 0;  // 0 none, 1 #ifdef, 2 #ifndef, 3 #elifdef seen, 4 #else seen
    int condition = 0;
    int active = 1;
    int satisfied = 0;
};

// Entry 0 is not a conditional: its kind 0 and active 1 stand for the text outside any #ifdef.
// g_depth is the index of the innermost open level, so at most 99 can be open.
Cond_level g_cond[max_cond_levels];
int g_depth = 0;

// The word must stand at the very start of the line; a directive with blanks before it counts as
// an ordinary line.
bool starts_with(std::string_view line, std::string_view word)
{
    return line.substr(0, word.size()) == word;
}

int parent_active()
{
    return g_depth > 0 ? g_cond[g_depth - 1].active : 1;
}

// ---- console state -------------------------------------------------------

bool g_line_editor = true;
// While set, execute_cmd_line holds sched->lock around a line, except for a line that starts a
// command file.
bool g_lines_locked = false;
std::string g_definition_file;
std::string g_phrase_file;

// Host console (one line per call).
int g_host_state = 0;
// The statement under assembly is kept once for the process, not per Host_console, so two host
// consoles must not interleave their lines.
bool g_host_pending = false;
char* g_host_text = nullptr;

// state is what brace_depth_scan left: negative inside a comment, otherwise the number of open
// braces. With 2 open the prompt asks for "}}"; beyond 20 the row of braces is cut to 20 to keep
// the prompt short.
std::string continuation_prompt(int ignoring, int state, const char* lead = "\n")
{
    if (ignoring)
        return "ignoring-> ";
    if (state < 0)
        return lead + std::string("expecting \"*/\" comment-> ");
    if (state == 0)
        return lead + std::string("more-> ");
    return lead + ("expecting \"" + std::string(size_t(state > 20 ? 20 : state), '}') + "\"-> ");
}

// The returned pointer may belong to sched, so callers copy it into a string before running a
// command that could change the prompt.
const char* main_prompt()
{
    if (sched) {
        const char* p = sched->prompt_text();
        if (p && *p)
            return p;
    }
    return "> ";
}

void set_prompt(const std::string& p)
{
    if (sched && sched->callbacks.set_prompt)
        sched->callbacks.set_prompt(p.c_str());
}

// Reads one line for the console; false at the end of input.
bool read_console_line(const std::string& prompt, std::string& line)
{
    if (g_line_editor) {
        // Passed on before every read, since a path command may have changed the first folder in
        // the meantime.
        doskey_set_file_folder(sched && sched->search_path.head() ? sched->search_path.head()->elem : ".");
        const char* l = doskey_read_line(prompt.c_str());
        if (!l) {
            sim_print("\n");
            return false;
        }
        line = l;
        sim_print("\n");
        return true;
    }
    sim_print("%s ", prompt.c_str());
    bool too_long = false;
    if (!platform::read_line(stdin, line, CONSOLE_LINE_MAX, &too_long)) {
        sim_print("\n");
        return false;
    }
    // An over-long line becomes an empty one and still returns true, because false would mean end
    // of input and close the console.
    if (too_long) {
        sim_error("Input line longer than %d characters; it is not executed.\n", int(CONSOLE_LINE_MAX));
        line.clear();
    }
    return true;
}

// An argument of "@" that the file_name phrase takes as it is, else quoted.
std::string file_argument(const char* name)
{
    for (const char* p = name; *p; ++p) {
        // isalnum is undefined for negative values, which a plain char can hold for bytes above
        // 127. A name such as "my file.ind" contains a blank and is therefore quoted.
        unsigned char c = static_cast<unsigned char>(*p);
        if (!(std::isalnum(c) || c == '_' || c == '-' || c == '.' || c == '\\' || c == '/' || c == ':'))
            return std::string("\"") + name + "\"";
    }
    return name;
}

// The search path of a new console: ".", the program's folder and the
// folders of MCASM_INCLUDE (':' or ';' between them).
void set_initial_search_path()
{
    if (!sched)
        return;
    // Whatever the list held before is dropped. The loops below keep at least one character, so
    // the root folder "/" is not cut down to nothing.
    sched->search_path_clear();
    sched->search_path_append(".");
    std::string dir = platform::program_dir();
    while (dir.size() > 1 && dir.back() == '/')
        dir.pop_back();
    sched->search_path_append(dir.c_str());
    for (const std::string& f : platform::split_search_path(platform::env_or_empty("MCASM_INCLUDE"))) {
        std::string d = f;
        while (d.size() > 1 && (d.back() == '/' || d.back() == '\\'))
            d.pop_back();
        sched->search_path_append(d.c_str());
    }
    print_search_path();
}

}  // namespace

// ---- conditional directives ------------------------------------------------

void reset_cond_state()
{
    // Clearing entry 0 is enough: deeper entries are overwritten in full when the next #ifdef or
    // #ifndef opens them.
    g_depth = 0;
    g_cond[0] = Cond_level{};
}

// Directives update the stack and give 0; other lines give the active flag of the innermost level.
// With A undefined and B defined, "#ifdef A" opens an inactive level, "#elifdef B" makes it active
// and satisfied, and a following "#else" is inactive again.
int preprocess_cond_line(const char* line, int* ignoring)
{
    int result;
    if (!line)
        line = "";
    bool ifdef = starts_with(line, "#ifdef");
    bool ifndef = !ifdef && starts_with(line, "#ifndef");
    if (ifdef || ifndef) {
        if (g_depth >= max_cond_levels - 1) {
            sim_error("Exceeded maximum conditional nesting levels (%d)\n", max_cond_levels);
        } else {
            int cond = macro_is_defined(line);
            if (ifndef)
                cond = !cond;
            // The parent's flag must be read before the depth goes up. satisfied takes the bare
            // test without the parent, which does no harm because later branches ask parent_active
            // again.
            int parent = g_cond[g_depth].active;
            ++g_depth;
            g_cond[g_depth] = {ifdef ? 1 : 2, cond, parent && cond, cond};
        }
        result = 0;
    } else if (starts_with(line, "#elifdef")) {
        Cond_level& c = g_cond[g_depth];
        if (c.kind == 0) {
            sim_error("#elifdef encountered with no previous #ifdef or #ifndef\n");
        } else if (c.kind == 4) {
            sim_error("#elifdef encountered after an #else\n");
        } else {
            c.kind = 3;
            // A branch has already matched, so this one is off whatever its macro says, and the
            // macro is not even looked up.
            if (c.satisfied) {
                c.condition = 0;
                c.active = 0;
            } else {
                c.condition = macro_is_defined(line);
                c.satisfied = c.condition;
                c.active = parent_active() && c.condition;
            }
        }
        result = 0;
    } else if (starts_with(line, "#else")) {
        Cond_level& c = g_cond[g_depth];
        if (c.kind == 0) {
            sim_error("#else encountered with no previous #ifdef or #ifndef\n");
        } else if (c.kind == 4) {
            sim_error("Two #else's encountered with no intervening #ifdef\n");
        } else {
            // Kind 4 makes a second #else or a later #elifdef an error. The #else branch runs only
            // if nothing before it matched.
            c.kind = 4;
            c.condition = !c.satisfied;
            c.satisfied = 1;
            c.active = parent_active() && c.condition;
        }
        result = 0;
    } else if (starts_with(line, "#endif")) {
        if (g_cond[g_depth].kind == 0)
            sim_error("#endif encountered with no previous #ifdef or #ifndef\n");
        else
            --g_depth;
        result = 0;
    } else {
        result = g_cond[g_depth].active;
    }
    // Read after the directive has taken effect, so the caller's next prompt already shows the new
    // branch.
    if (ignoring)
        *ignoring = !g_cond[g_depth].active;
    return result;
}

// ---- lines and command files ----------------------------------------------

namespace {

// How often this thread holds the simulator's lock for a console line.
thread_local int g_line_holds = 0;

// Without an expansion the line is dispatched as it came. In error mode 3 the status is replaced
// by CMD_EXIT as soon as the error count is above 0, even if the errors came from earlier lines.
int execute_unlocked(const char* line)
{
    std::optional<std::string> expanded = Macro::macro_expand(line, 1);
    int r = dispatch_console_cmd(expanded ? expanded->c_str() : line);
    if (sched && sched->error_handle_mode == 3 && sched->error_count > 0)
        return CMD_EXIT;
    return r;
}

// A command file's line ("@file"): its own lines are held one by one.
bool runs_command_file(const char* line)
{
    // This looks at the line before macro expansion, so a macro that expands to an "@" command is
    // run with the lock held.
    while (*line == ' ' || *line == '\t')
        ++line;
    return *line == '@';
}

}  // namespace

void set_console_lines_locked(bool locked)
{
    g_lines_locked = locked;
}

// A handler may call this again on the same thread, so the lock is taken once per nested call and
// g_line_holds counts how often. Console_line_unlock needs that count to release the lock
// completely.
int execute_cmd_line(const char* line)
{
    if (!g_lines_locked || !sched || runs_command_file(line ? line : ""))
        return execute_unlocked(line);
    platform::Lock_guard hold(sched->lock);
    ++g_line_holds;
    const int r = execute_unlocked(line);
    --g_line_holds;
    return r;
}

Console_line_unlock::Console_line_unlock() : holds_(g_line_holds)
{
    for (int i = 0; i < holds_; ++i)
        sched->lock.unlock();
    // With the count at 0, a console line run during the release takes and counts its own lock,
    // and a nested Console_line_unlock gives back only that one.
    g_line_holds = 0;
}

// Takes the lock as often as the constructor released it, so the enclosing guards find it as they
// left it. This must run on the same thread, with sched still in place. With no holds sched is not
// touched.
Console_line_unlock::~Console_line_unlock()
{
    for (int i = 0; i < holds_; ++i)
        sched->lock.lock();
    g_line_holds = holds_;
}

// Cuts after the first '>', so "\sim> go 5" becomes " go 5"; the blank that follows the prompt
// stays.
std::string strip_logged_prompt(const std::string& line)
{
    if (line.empty() || line[0] != '\\')
        return line;
    size_t gt = line.find('>');
    // A backslash line without a prompt is left as it is.
    if (gt == std::string::npos)
        return line;
    return line.substr(gt + 1);
}

bool console_line_editor_enabled()
{
    return g_line_editor;
}
const std::string& console_definition_file()
{
    return g_definition_file;
}
const std::string& console_phrase_file()
{
    return g_phrase_file;
}

// ---- the console ---------------------------------------------------------------

const char* console_usage_text()
{
    return "Command line switches for transactor model:\n\n"
           "\"-i file_name\":  execute the specified transactor script file\n"
           "                 Multiple files are executed (one per \"-i\" switch)\n"
           "                 in left to right order.\n"
           "\n\"-h\":  Print this message.  For help on transactor commands/usage, enter\n"
           "       the \"help\" command at the transactor console prompt\n"
           "\"-v\":  Print version number and exit the simulator.\n"
           "\"-d\":  Disable Doskey.\n"
           "\"-m file_name\":  microword definition file of the built-in assembler\n"
           "\"-p file_name\":  phrase file of the built-in assembler\n";
}

// The order matters: the macro and the search path must be ready before the -i scripts run, and
// the scripts finish before the first prompt. Every path returns 1.
int console_main(int argc, char** argv)
{
    int ignoring = 0;
    reset_cond_state();
    // A console that follows a host's (the remote console after exit) finds
    // the macro defined already.
    if (!find_macro("__transactor"))
        execute_cmd_line("#define __transactor 1");
    g_definition_file.clear();
    g_phrase_file.clear();
    // The editor needs a terminal on both input and output. The -d switch can turn it off
    // afterwards, but nothing here turns it on again.
    g_line_editor = platform::is_terminal(0) && platform::is_terminal(1);

    std::vector<const char*> scripts;
    // A switch whose value is missing and an unknown argument are passed over silently. -v returns
    // at once, so scripts named before it do not run, while -h prints and goes on.
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        bool has_next = i + 1 < argc;
        if (!std::strcmp(a, "-i")) {
            if (has_next)
                scripts.push_back(argv[++i]);
        } else if (!std::strcmp(a, "-h")) {
            sim_print("%s", console_usage_text());
        } else if (!std::strcmp(a, "-v") || !std::strcmp(a, "-V")) {
            version_print();
            return 1;
        } else if (!std::strcmp(a, "-m") || !std::strcmp(a, "-M")) {
            if (has_next)
                g_definition_file = argv[++i];
        } else if (!std::strcmp(a, "-p") || !std::strcmp(a, "-P")) {
            if (has_next)
                g_phrase_file = argv[++i];
        } else if (!std::strcmp(a, "-d") || !std::strcmp(a, "-D")) {
            g_line_editor = false;
        }
    }
    // A caller that passes no arguments at all keeps the search path it already had.
    if (argc > 0)
        set_initial_search_path();

    int result = CMD_DONE;
    for (const char* f : scripts) {
        std::string cmd = "@" + file_argument(f);
        result = execute_cmd_line(cmd.c_str());
        report_stop_reason();
        // Both statuses skip the remaining scripts, but only CMD_EXIT ends the console; after
        // CMD_ABORT the prompt still comes up.
        if (result == CMD_EXIT || result == CMD_ABORT)
            break;
        if (sched && sched->stop_request) {
            if (sched->halt == 0)
                sched->set_halt(HALT_STOPPED);
            result = CMD_ABORT;
            break;
        }
    }
    if (result == CMD_EXIT)
        return 1;

    for (;;) {
        std::string prompt = ignoring ? "ignoring-> " : main_prompt();
        set_prompt(prompt);
        std::string line;
        if (!read_console_line(prompt, line))
            break;  // end of input ends the console
        if (!preprocess_cond_line(line.c_str(), &ignoring))
            continue;
        // brace_depth_scan is given a writable buffer, and it is this scanned copy, not line, that
        // goes on to be executed.
        std::string scan = line;
        int state = 0;
        char* text = nullptr;
        if (brace_depth_scan(scan.data(), &state)) {
            text = append_command_line(nullptr, scan.c_str());
            bool ended = false;
            for (;;) {
                std::string more;
                if (!read_console_line(continuation_prompt(ignoring, state), more)) {
                    ended = true;
                    break;
                }
                // Directives also work inside an unfinished statement: lines of an inactive branch
                // are neither scanned for braces nor added to the text.
                if (!preprocess_cond_line(more.c_str(), &ignoring))
                    continue;
                bool go_on = brace_depth_scan(more.data(), &state);
                text = append_command_line(text, more.c_str());
                if (!go_on)
                    break;
            }
            // Input ended in the middle of a statement; the part collected so far is freed and not
            // run.
            if (ended) {
                free_command_text(text);
                break;
            }
        }
        result = execute_cmd_line(text ? text : scan.c_str());
        if (text)
            free_command_text(text);
        // The request is cleared once it is taken, so that a console started later in the same
        // process does not end after its first command.
        if (sched && sched->exit_request) {
            sched->exit_request = false;
            result = CMD_EXIT;
        }
        // Comes before the exit test so that the last command's halt is reported as well.
        report_stop_reason();
        if (result == CMD_EXIT)
            break;
    }
    return 1;
}

// ---- host console ------------------------------------------------------------

void host_console_init(const Host_console& host)
{
    reset_cond_state();
    host.set_prompt(host.main_prompt());
    // A statement left unfinished by an earlier host console is thrown away, otherwise its text
    // would be joined to the first new line.
    g_host_state = 0;
    g_host_pending = false;
    if (g_host_text)
        free_command_text(g_host_text);
    g_host_text = nullptr;
    const std::string marker = host.marker_macro;
    if (!find_macro(marker.c_str()))
        execute_cmd_line(("#define " + marker + " 1").c_str());
}

void host_console_line(const Host_console& host, const char* line)
{
    int ignoring = 0;
    std::string next;
    std::string l = line ? line : "";
    if (!preprocess_cond_line(l.c_str(), &ignoring)) {
        next = ignoring ? "ignoring-> " : host.main_prompt();
    } else {
        bool go_on = brace_depth_scan(l.data(), &g_host_state) != 0;
        // The closing line no longer asks for more but still belongs to the statement, hence the
        // test of g_host_pending. For "{" followed by "}", the first starts the text and the
        // second completes and runs it. A line complete by itself never enters the buffer.
        if (g_host_pending || go_on)
            g_host_text = append_command_line(g_host_text, l.c_str());
        if (go_on) {
            g_host_pending = true;
            next = continuation_prompt(ignoring, g_host_state, host.continuation_lead);
        } else {
            // The error context is set only around the execution, so messages raised by the
            // command are marked as coming from the command line. The returned status is dropped,
            // so CMD_EXIT has no effect in this function.
            if (kernel_hooks.context_push)
                kernel_hooks.context_push("command line");
            if (g_host_text) {
                execute_cmd_line(g_host_text);
                free_command_text(g_host_text);
                g_host_text = nullptr;
            } else {
                execute_cmd_line(l.c_str());
            }
            if (kernel_hooks.context_pop)
                kernel_hooks.context_pop();
            // Fetched after the command has run, since the command may have changed the prompt.
            next = host.main_prompt();
            report_stop_reason();
            g_host_pending = false;
        }
    }
    host.set_prompt(next);
}

bool host_console_continuing()
{
    return g_host_pending;
}

namespace {

// The lambdas adapt the helpers above to the struct's function pointers, which can hold them
// because they capture nothing.
const Host_console simulator_host{"__transactor", "\n", [] { return std::string(main_prompt()); },
                                  [](const std::string& p) { set_prompt(p); }};

}  // namespace

// A host calls this before its first DIRA_gui_execute_command, so that the marker macro exists and
// no old conditional is open.
int DIRA_init_gui_console()
{
    host_console_init(simulator_host);
    return 1;
}

int DIRA_gui_execute_command(const char* line)
{
    host_console_line(simulator_host, line);
    return 1;
}
