// The "@" command: runs a command file line by line, with the conditional
// directives, statements that span lines and the stop rules of the handler
// statuses.
#include <cstdio>
#include <string>

#include "console/console.h"
#include "console/console_cmds.h"
#include "kernel/kernel_hooks.h"
#include "kernel/kutil.h"
#include "kernel/messages.h"
#include "kernel/sim/schedule.h"
#include "platform/stack.h"
#include "platform/textio.h"

namespace {

// Command files being run now, this one included.
int g_file_depth = 0;

// A double Ctrl-C outside a run (or an error that stops everything) raises
// the stop request, a console without a simulator its own; a command file
// ends on either.
bool stop_pending()
{
    return console_stop_requested();
}

int stop_for_ctrl_c()
{
    if (sched && sched->halt == 0)
        sched->set_halt(HALT_STOPPED);
    return CMD_ABORT;
}

}  // namespace

int ind_file_cmd(Ast_node* tree)
{
    Ast_node* fn = tree ? tree->child(0) : nullptr;
    std::string name = fn ? ast_text(fn) : "";
    const Src_pos at = fn ? Src_pos{fn->start, fn->end} : Src_pos{};
    auto refuse = [&](const char* format, auto... args) {
        if (fn)
            sim_error_at(at, format, args...);
        else
            sim_error(format, args...);
        return CMD_DONE;
    };
    if (!command_file_depth_allows(name, fn))
        return CMD_DONE;
    FILE* f = open_file(name.c_str(), "r", nullptr, ".ind", 0, 0);
    if (!f)
        return refuse("File, \"%s\", not found.\n", name.c_str());
    if (!platform::is_file_or_pipe(f)) {
        std::fclose(f);
        return refuse("\"%s\" is a folder or a device, not a command file.\n", name.c_str());
    }
    return run_command_file(f, name);
}

bool command_file_depth_allows(const std::string& name, const Ast_node* at)
{
    auto refuse = [&](const char* format, auto... args) {
        if (at)
            sim_error_at(Src_pos{at->start, at->end}, format, args...);
        else
            sim_error(format, args...);
        return false;
    };
    if (g_file_depth >= COMMAND_FILE_DEPTH_MAX)
        return refuse("Command files nested more than %d levels deep; \"%s\" is not run.\n",
                      COMMAND_FILE_DEPTH_MAX, name.c_str());
    if (platform::stack_low())
        return refuse("Command files nested too deeply for the simulator's stack; \"%s\" is not "
                      "run.\n",
                      name.c_str());
    return true;
}

int command_file_depth()
{
    return g_file_depth;
}

int run_command_file(FILE* f, const std::string& name)
{
    ++g_file_depth;
    if (sched)
        ++sched->command_file_depth;
    std::string context = "script file, \"" + name + "\"";
    if (kernel_hooks.context_push)
        kernel_hooks.context_push(context.c_str());

    int status = CMD_DONE;
    std::string line;
    int line_number = 0;
    bool too_long = false;
    // A line longer than any command is not a command file's: the file
    // stops there rather than run a piece of it.
    auto over_long = [&]() {
        sim_error("Line %d of file, %s, is longer than %d characters; the file is not run further.\n",
                  line_number, name.c_str(), int(CONSOLE_LINE_MAX));
    };
    while (platform::read_line(f, line, CONSOLE_LINE_MAX, &too_long)) {
        ++line_number;
        if (stop_pending()) {
            status = stop_for_ctrl_c();
            break;
        }
        if (sched && (sched->halt == HALT_CMD_FILE_ERROR || sched->halt == HALT_RUN_IN_CMD_FILE_ERROR ||
                      sched->halt == HALT_EXIT_ON_ERROR || sched->halt == HALT_STOPPED))
            break;
        if (too_long) {
            over_long();
            break;
        }
        if (!preprocess_cond_line(line.c_str(), nullptr))
            continue;
        int state = 0;
        if (brace_depth_scan(line.data(), &state)) {
            char* text = append_command_line(nullptr, line.c_str());
            bool complete = false;
            std::string more;
            while (platform::read_line(f, more, CONSOLE_LINE_MAX, &too_long)) {
                ++line_number;
                if (too_long)
                    break;
                if (!preprocess_cond_line(more.c_str(), nullptr))
                    continue;
                bool go_on = brace_depth_scan(more.data(), &state);
                text = append_command_line(text, more.c_str());
                if (!go_on) {
                    complete = true;
                    break;
                }
            }
            if (!complete) {
                free_command_text(text);
                if (too_long)
                    over_long();
                else
                    sim_error("Last line of file, %s, was a line continuation.\n", name.c_str());
                break;
            }
            status = execute_cmd_line(strip_logged_prompt(text).c_str());
            free_command_text(text);
            if (stop_pending()) {
                status = stop_for_ctrl_c();
                break;
            }
        } else {
            status = execute_cmd_line(strip_logged_prompt(line).c_str());
        }
        if (status == CMD_EXIT || status == CMD_RETURN || status == CMD_ABORT)
            break;
    }
    // The depth comes down on every path, the trailing-continuation one
    // included, so later errors are not taken for command-file errors.
    if (sched)
        --sched->command_file_depth;
    --g_file_depth;
    std::fclose(f);
    if (kernel_hooks.context_pop)
        kernel_hooks.context_pop();
    if (status == CMD_EXIT)
        return CMD_EXIT;
    if (status == CMD_ABORT)
        return CMD_ABORT;
    return CMD_DONE;
}
