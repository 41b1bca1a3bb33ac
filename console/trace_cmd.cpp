// The trace command: opens a binary, verilog or VCD trace file of the
// states named on the line (or in list files named with @), or lists the
// open trace files. Also re-creates a binary trace after a restore from
// the text saved with it, taking nothing from that text but trace
// arguments.
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/examine.h"
#include "console/save_cmds.h"
#include "console/script/script_values.h"
#include "kernel/kutil.h"
#include "kernel/messages.h"
#include "kernel/names.h"
#include "kernel/sim/schedule.h"
#include "kernel/sim/trace.h"
#include "kernel/state/state.h"

namespace {

// List files may name list files; a file naming itself must not recurse
// without end.
constexpr int max_list_depth = 16;
// More signals than this in one file is a runaway range, not a trace.
constexpr int max_trace_signals = 1000000;

// A null pointer counts as blank. Callers use this to see that the parser left nothing but white
// space behind the tree.
bool only_blanks(const char* p)
{
    for (; p && *p; ++p)
        if (!std::isspace(static_cast<unsigned char>(*p)))
            return false;
    return true;
}

int read_trace_sig_list(Trace_file* t, Ast_node* list, int first, const State* exclude, int depth);

// A zero result stops the whole list in the callers. The limit is tested before each add, so a
// wide range is cut short in its middle.
int add_checked(Trace_file* t, State* s, int index, int msb, int lsb)
{
    if (t->traced_signal_count() >= max_trace_signals)
        return sim_error("Trace file, %s, cannot hold more than %d signals.\n", t->name(), max_trace_signals);
    if (s->type() == USER_DEFINED_VARIABLE) {
        const Variable* v = s->object() ? s->object_as<Variable>() : nullptr;
        if (!v || v->kind != Variable_kind::INT || v->pointer)
            return sim_error("User-specified variable, %s, must be of type int to be traced.\n", s->name());
    }
    return t->add_trace_signal(s, index, msb, lsb);
}

// Result 0 ends the trace being opened, 1 lets the rest of the list go on. Depth is 0 for a file
// named on the command line and grows by one per nested file, so a chain of 16 files is read and
// the seventeenth is refused.
int read_list_file(Trace_file* t, const std::string& file_name, const State* exclude, int depth)
{
    if (depth >= max_list_depth)
        return sim_error("Trace list file, \"%s\", nests list files too deeply.\n", file_name.c_str());
    FILE* f = open_file(file_name.c_str(), "r", nullptr, nullptr, 0, 0);
    if (!f) {
        // A missing list file costs its own signals and nothing more: the result is still success.
        sim_warning("Trace list file, \"%s\", could not be opened...file ignored.\n", file_name.c_str());
        return 1;
    }
    std::string line;
    int ok = 1;
    int c;
    // Errors leave this loop by break or through ok, not by return, so that the file is closed
    // below.
    while (ok) {
        line.clear();
        while ((c = std::fgetc(f)) != EOF && c != '\n')
            line += static_cast<char>(c);
        if (c == EOF && line.empty())
            break;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        // Trees point into the text; a zero byte before it ends backward
        // scans of error excerpts.
        std::string text(1, '\0');
        text += line;
        const char* start = text.c_str() + 1;
        const char* end = nullptr;
        Ast_node* tree = console_grammar().parse_name(start, "trace_sig_list", &end);
        if (!tree || !only_blanks(end)) {
            free_ast(tree);
            sim_error("syntax error detected while reading from trace signal list file, %s.\n",
                      file_name.c_str());
            ok = 0;
            break;
        }
        ok = read_trace_sig_list(t, tree, 0, exclude, depth + 1);
        // Must come before text is destroyed at the end of this pass, as the tree points into it.
        free_ast(tree);
        if (c == EOF)
            break;
    }
    std::fclose(f);
    return ok;
}

// Adds the states that the references from child first on stand for; the command passes 1, since
// its child 0 is the file name, and a list file passes 0. On failure the signals added so far stay
// in t, and open_trace deletes it.
int read_trace_sig_list(Trace_file* t, Ast_node* list, int first, const State* exclude, int depth)
{
    for (int i = first; list && i < list->child_count; ++i) {
        Ast_node* ref = list->child(i);
        if (!ref || ref->empty)
            continue;
        // A high that stays at -1 means that no index was given, as tested below.
        int high = -1, low = -1, msb = -1, lsb = -1;
        if (!eval_index_expr(ref, &high, &low, &msb, &lsb))
            return 0;
        std::string name = ast_text(ref->child(0));
        if (!name.empty() && name[0] == '@') {
            if (!read_list_file(t, name.substr(1), exclude, depth))
                return 0;
            continue;
        }
        std::vector<State*> matches;
        // A pattern may match names that are not states; the cast drops them. exclude keeps
        // sim.time, which a binary trace already holds, from being added again by a pattern such
        // as sim.*.
        if (name.find('*') != std::string::npos) {
            Name_pattern p(name.c_str());
            for (Name* n = p.first(); n; n = p.next(n))
                if (State* s = dynamic_cast<State*>(n); s && s != exclude)
                    matches.push_back(s);
        } else if (State* s = dynamic_cast<State*>(find_name(name.c_str())); s && s != exclude) {
            matches.push_back(s);
        }
        if (matches.empty())
            return sim_error_at(ast_pos(ref), "\"%s\" did not match any existing state name.\n",
                                name.c_str());
        for (State* s : matches) {
            if (high < 0) {
                if (!add_checked(t, s, high, msb, lsb))
                    return 0;
                continue;
            }
            // High 3 and low 1 add 3, 2 and 1, in that order.
            for (int index = high; index >= low; --index)
                if (!add_checked(t, s, index, msb, lsb))
                    return 0;
        }
    }
    return 1;
}

// The first chip's odd-cycle state: the unnamed chip's, else the first
// chip-prefixed one.
State* fbox_odd_cycle_state()
{
    if (State* s = dynamic_cast<State*>(find_name("art.fbox_odd_cycle")))
        return s;
    Name_pattern p("*.art.fbox_odd_cycle");
    for (Name* n = p.first(); n; n = p.next(n)) {
        const char* text = n->name();
        // Passes if the first dot of the name begins the suffix: c0.art.fbox_odd_cycle has both at
        // position 2, while a.b.art.fbox_odd_cycle has its first dot at 1 and the suffix at 3.
        if (std::strchr(text, '.') == std::strstr(text, ".art.fbox_odd_cycle"))
            if (State* s = dynamic_cast<State*>(n))
                return s;
    }
    return nullptr;
}

// Puts five signals at the head of a binary trace, in the order of the array. The odd-cycle state
// is looked up first, so its absence is reported before anything is added; one missing state fails
// the whole step.
int add_automatic_signals(Trace_file* t)
{
    State* odd = fbox_odd_cycle_state();
    if (!odd) {
        sim_error("\"%s\" did not match any existing state name.\n", "art.fbox_odd_cycle");
        return 0;
    }
    State* autos[] = {dynamic_cast<State*>(find_name("sim.time")), odd,
                      dynamic_cast<State*>(find_name("sim.core_clk_cycle")),
                      dynamic_cast<State*>(find_name("sim.fbus_clk_cycle")),
                      dynamic_cast<State*>(find_name("sim.pci_clk_cycle"))};
    for (State* s : autos)
        if (!s || !t->add_trace_signal(s, -1, -1, -1))
            return 0;
    return 1;
}

// The command's work on its tree: the optional type switch, the
// dots-to-underscores switch and the file-and-signals part.
int open_trace(Ast_node* type_switch, bool dots, Ast_node* ext)
{
    int kind = LOG_BINARY_TRACE;
    if (type_switch && !type_switch->empty) {
        const char* sw = ast_text(type_switch);
        const char* slash = std::strchr(sw, '/');
        // The second character after the slash tells the types apart: /vcd gives c, /verilog gives
        // e. slash[1] is tested first so that a bare slash does not read past the terminator.
        const char third = slash && slash[1] ? slash[2] : '\0';
        kind = std::tolower(static_cast<unsigned char>(third)) == 'c' ? LOG_VCD_TRACE : LOG_VERILOG_TRACE;
    }
    std::string file_name = ast_text(ext->child(0));
    Trace_file* t = open_trace_file(file_name.c_str(), kind);
    if (!t)
        return 1;
    // From here t belongs to this function until start succeeds: each failure path below deletes
    // it. The result is 1 on all paths, so callers must look elsewhere for success.
    t->dots_to_underscores = dots;
    const State* exclude = nullptr;
    if (kind == LOG_BINARY_TRACE) {
        if (!add_automatic_signals(t)) {
            delete t;
            return 1;
        }
        exclude = dynamic_cast<State*>(find_name("sim.time"));
    }
    // Counted after the automatic signals, so that a binary trace holding just those five is still
    // found empty.
    const int automatic = t->traced_signal_count();
    if (!read_trace_sig_list(t, ext, 1, exclude, 0)) {
        delete t;
        return 1;
    }
    if (t->traced_signal_count() == automatic) {
        sim_error("Trace file, %s, closed because signal list is empty.\n", t->name());
        delete t;
        return 1;
    }
    std::string text(ext->start, ext->end);
    size_t b = text.find_first_not_of(" \t");
    text = b == std::string::npos ? std::string() : text.substr(b);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
        text.pop_back();
    t->command_text = text;
    if (!t->start()) {
        delete t;
        return 1;
    }
    t->print();
    return 1;
}

}  // namespace

int trace_cmd(Ast_node* tree)
{
    if (!sched || !sched->model_initialized) {
        sim_error("Cannot create a trace until a simulation model has been initialized.\n");
        return CMD_DONE;
    }
    // Child 0 is the type switch, 1 the dots switch and 2 the file with its signals. A null tree
    // lists the open files, like a command without arguments.
    Ast_node* type_switch = tree ? tree->child(0) : nullptr;
    Ast_node* dots = tree ? tree->child(1) : nullptr;
    Ast_node* ext = tree ? tree->child(2) : nullptr;
    if (!ext || ext->empty) {
        list_trace_files();
        return CMD_DONE;
    }
    open_trace(type_switch, dots && !dots->empty, ext);
    return CMD_DONE;
}

// Returns 1 if there are more trace files afterwards than before, else 0. Null text is taken as
// empty.
int reopen_saved_trace(const char* saved)
{
    // The text came from a file: it may name a trace and its signals and
    // nothing else. No second line, no second statement, no switches.
    std::string args = saved ? saved : "";
    // Line ends are control characters, so iscntrl stops a second line and the three marks stop a
    // second statement or a block.
    for (char c : args)
        if (c == ';' || c == '{' || c == '}' || std::iscntrl(static_cast<unsigned char>(c))) {
            sim_error("Saved trace, \"%s\", is not a trace file and signal list; not re-created.\n",
                      args.c_str());
            return 0;
        }
    Sim_cmd* cmd = Sim_cmd::find_command("trace");
    std::string line(1, '\0');
    line += "trace " + args;
    const char* start = line.c_str() + 1;
    const char* end = nullptr;
    Ast_node* tree = cmd ? console_grammar().parse(start, cmd->phrase(), &end) : nullptr;
    Ast_node* ext = tree ? tree->child(2) : nullptr;
    // Both switches must be there as empty nodes: with an empty type switch open_trace makes a
    // binary trace. A failed command look-up or parse also ends here.
    const bool plain = tree && tree->child(0) && tree->child(0)->empty && tree->child(1) &&
                       tree->child(1)->empty && ext && !ext->empty && only_blanks(end);
    if (!plain) {
        free_ast(tree);
        sim_error("Saved trace, \"%s\", is not a trace file and signal list; not re-created.\n",
                  args.c_str());
        return 0;
    }
    // Re-creating a trace rewrites its file: only a binary trace (or no
    // file at all) may be overwritten on the word of a save file.
    std::string file_name = ast_text(ext->child(0));
    if (FILE* f = std::fopen(file_name.c_str(), "rb")) {
        char magic[4] = {0, 0, 0, 0};
        const size_t n = std::fread(magic, 1, 4, f);
        std::fclose(f);
        // A file of no bytes passes as well; one of one to three bytes, or with other first bytes,
        // is refused.
        if (n != 0 && (n != 4 || std::memcmp(magic, "BT01", 4) != 0)) {
            free_ast(tree);
            sim_error("File, \"%s\", is not a binary trace; the saved trace is not re-created.\n",
                      file_name.c_str());
            return 0;
        }
    }
    // trace_cmd returns CMD_DONE on failure too, so success is read from the number of trace
    // files.
    const int before = trace_file_count();
    trace_cmd(tree);
    free_ast(tree);
    return trace_file_count() > before ? 1 : 0;
}
