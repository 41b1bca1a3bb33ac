// Configuration and environment commands: set_clk_freq, path, connect,
// config, time, version, dev_test, and the two that run other tools in the
// simulator's process (mcasm, code_gen).
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/console_cmds.h"
#include "console/script/script_dialect.h"
#include "kernel/messages.h"
#include "kernel/names.h"
#include "kernel/sim/schedule.h"
#include "kernel/state/state.h"
#include "platform/paths.h"

// Carries out the console commands that set up or query the simulator, and the two that run the
// assembler and the test generator in its process. A handler takes its arguments from the parsed
// command tree, reports bad input as an error and still returns CMD_DONE, so a mistake does not
// end the console. Clock and pin settings are stored in the global sched, which may be null, and
// only after all their checks have passed. The assembler and the generator are reached through the
// two pointers defined here; until start-up fills them, their commands only report an error.
int (*console_mcasm_runner)(int argc, char** argv) = nullptr;
int (*console_code_gen_runner)(const Code_gen_request& request) = nullptr;

namespace {

// A null node gives a default position, so an absent child can be passed on to sim_error_at
// without a test.
Src_pos pos_of(const Ast_node* n)
{
    return n ? Src_pos{n->start, n->end} : Src_pos{};
}
// An optional argument that was left out can still have a node, marked empty, so both the pointer
// and the mark are tested.
bool present(const Ast_node* n)
{
    return n && !n->empty;
}

std::string trim(const std::string& s)
{
    size_t b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos)
        return "";
    size_t e = s.find_last_not_of(" \t\r\n");
    return s.substr(b, e - b + 1);
}

// A folder as the search path keeps it: no trailing separator, "" as ".".
std::string folder_entry(std::string s)
{
    s = trim(s);
    while (!s.empty() && (s.back() == '/' || s.back() == '\\'))
        s.pop_back();
    return s.empty() ? "." : platform::native_path(s);
}

}  // namespace

namespace {

// The simulator's search path, or the list of the console that has its own.
Node_list<char>* path_list()
{
    if (Node_list<char>* own = script_dialect().path_list)
        return own;
    return sched ? &sched->search_path : nullptr;
}

// The list owns its strings and they are released with free, so an entry must come from malloc, as
// the strdup copies of path_append do.
void path_clear(Node_list<char>& list)
{
    while (char* folder = list.pop_head())
        std::free(folder);
}

// When memory runs out the folder is left out, so the list never holds a null string for strcmp or
// printing to trip over.
void path_append(Node_list<char>& list, const char* folder)
{
    if (char* copy = strdup(folder))
        list.push_back(copy);
}

}  // namespace

void print_search_path()
{
    Node_list<char>* list = path_list();
    if (!list || list->empty()) {
        sim_print("No paths previously specified.\n");
    } else {
        sim_print("Path search list for finding files (use \"path\" cmd to change this):\n");
        int i = 1;
        for (auto* n = list->head(); n; n = n->next)
            sim_print("%5d:  %s\n", i++, n->elem);
    }
    sim_print("\n");
}

// Arguments replace the whole list, a lone ";" resets it to ".", and no arguments leave it
// unchanged. In all three cases the resulting list is printed.
int path_cmd(Ast_node* tree)
{
    Node_list<char>* list = path_list();
    if (!list)
        return CMD_DONE;
    std::vector<Ast_node*> folders;
    bool semicolon = false;
    for (int i = 0; tree && i < tree->child_count; ++i) {
        Ast_node* c = tree->child(i);
        if (!c || c->empty)
            continue;
        if (c->token && c->token->name == "path_spec")
            folders.push_back(c);
        else if (std::strcmp(ast_text(c), ";") == 0)
            semicolon = true;
    }
    if (semicolon && folders.empty()) {
        path_clear(*list);
        path_append(*list, ".");
    } else if (!folders.empty()) {
        // The new list is built apart from the old one because "%" stands for the current folders:
        // they must be copied before path_clear frees them. With the list "." and "/lib", the
        // arguments "/x" and "%" give "/x", ".", "/lib".
        std::vector<std::string> fresh;
        for (Ast_node* folder : folders) {
            std::string text = ast_text(folder);
            if (!text.empty() && text[0] == '%') {
                for (auto* n = list->head(); n; n = n->next)
                    fresh.push_back(n->elem);
                continue;
            }
            // Linux folders are also separated by ':'.
            std::string t = trim(text);
            if (t.find(':') == std::string::npos) {
                fresh.push_back(folder_entry(t));
            } else {
                size_t from = 0;
                for (;;) {
                    // The last piece has no ':' after it, so its length is npos, which substr
                    // takes as the rest of the text. "a::b" splits into "a", "" and "b", and
                    // folder_entry turns the empty piece into ".".
                    size_t c = t.find(':', from);
                    fresh.push_back(folder_entry(t.substr(from, c == std::string::npos ? c : c - from)));
                    if (c == std::string::npos)
                        break;
                    from = c + 1;
                }
            }
        }
        path_clear(*list);
        for (const std::string& f : fresh)
            path_append(*list, f.c_str());
    }
    print_search_path();
    return CMD_DONE;
}

// The three arguments are the core, Fbus and PCI frequencies in MHz, in that order. Nothing in
// sched changes until every check has passed, so a refused command leaves the old clocks running.
int set_clk_freq_cmd(Ast_node* tree)
{
    if (!sched || !tree)
        return CMD_DONE;
    double f[3] = {0, 0, 0};
    for (int i = 0; i < 3; ++i)
        if (!ast_to_double(tree->child(i), &f[i])) {
            sim_error_at(pos_of(tree->child(i)), "Invalid clock frequency, \"%s\".\n",
                         ast_text(tree->child(i)));
            return CMD_DONE;
        }
    if (sched->time() != 0) {
        sim_error("Clock frequencies cannot be changed once 1 or more cycles have been simulated.\n");
        return CMD_DONE;
    }
    if (f[1] >= f[0])
        return sim_error("Fbus clock frequency cannot be >= core clock frequency.\n"), CMD_DONE;
    if (f[2] >= f[0])
        return sim_error("PCI clock frequency cannot be >= core clock frequency.\n"), CMD_DONE;
    // Written as a negated test so that a NaN, for which every comparison is false, is refused
    // here too; it would slip through the two checks above.
    if (!(f[0] > 1))
        return sim_error(
                   "Core clock frequency value must be greater than 1 MHz...frequency adjust failed.\n"),
               CMD_DONE;
    if (!(f[1] > 1))
        return sim_error(
                   "Fbus clock frequency value must be greater than 1 MHz...frequency adjust failed.\n"),
               CMD_DONE;
    if (!(f[2] > 1))
        return sim_error("Pci clock frequency value must be greater than 1 MHz...frequency adjust failed.\n"),
               CMD_DONE;
    // Periods are whole time units of 1/1000 of a microsecond, cut off rather than rounded: 133.3
    // MHz gives 7.5 and is kept as 7.
    uint32_t p[3];
    for (int i = 0; i < 3; ++i)
        p[i] = uint32_t(1000.0 / f[i]);
    // This must come before the reduction below: 0 is divisible by everything, so three zero
    // periods would keep its inner loop running forever.
    if (p[0] == 0 || p[1] == 0 || p[2] == 0) {
        // Above 1000 MHz a period would be 0 time units: no clock could run.
        sim_error("Clock frequencies above 1000 MHz cannot be simulated...frequency adjust failed.\n");
        return CMD_DONE;
    }
    static const uint32_t divisors[] = {2,  3,  5,  7,  11, 13, 17, 19, 23, 29, 31, 37, 39, 41,
                                        43, 47, 51, 53, 57, 59, 61, 67, 71, 73, 79, 83, 89, 93};
    // Divides the periods by factors common to all three, which keeps their ratios and makes the
    // numbers smaller. For 200, 100 and 50 MHz the periods 5, 10 and 20 become 1, 2 and 4. The
    // inner loop repeats a divisor for as long as it still fits.
    for (int i = int(sizeof divisors / sizeof divisors[0]) - 1; i >= 0; --i) {
        uint32_t d = divisors[i];
        while (p[0] % d == 0 && p[1] % d == 0 && p[2] % d == 0) {
            p[0] /= d;
            p[1] /= d;
            p[2] /= d;
        }
    }
    sched->core_clk_period = p[0];
    sched->fbus_clk_period = p[1];
    sched->pci_clk_period = p[2];
    // The frequencies keep only their whole MHz, and they are stored as entered, not recomputed
    // from the reduced periods.
    sched->core_clk_freq = uint32_t(f[0]);
    sched->fbus_clk_freq = uint32_t(f[1]);
    sched->pci_clk_freq = uint32_t(f[2]);
    return CMD_DONE;
}

// The first name is the input pin and the second the output that drives it. Both are resolved and
// checked before either is stored.
int connect_cmd(Ast_node* tree)
{
    if (!sched || !tree)
        return CMD_DONE;
    State* pins[2] = {nullptr, nullptr};
    for (int i = 0; i < 2; ++i) {
        std::string name = ast_text(tree->child(i));
        int ambiguous = 0;
        Name* n = find_unique_wildcard_name(name.c_str(), &ambiguous);
        if (ambiguous) {
            sim_error(
                "Wildcard name specification, \"%s\", matches 2 or more signals; \"relate\" cmd aborted.\n",
                name.c_str());
            return CMD_DONE;
        }
        // The cast gives null both for a name that was not found and for one that is not a State,
        // so both are reported as not found.
        pins[i] = dynamic_cast<State*>(n);
        if (!pins[i]) {
            sim_error("\"%s\" not found.\n", name.c_str());
            return CMD_DONE;
        }
    }
    int k = 0;
    // The list is flat, input then output for each connection, so an even index is an input and an
    // odd one an output: in A, B, C, D the third entry, C, is at index 2 and an input. Only the
    // new input is looked up, so one output may drive several inputs.
    for (auto* n = sched->pin_connections.head(); n; n = n->next, ++k) {
        if (n->elem != pins[0])
            continue;
        sim_error(k % 2 == 0 ? "\"%s\" has been previously connected as an fbus pin input.\n"
                             : "\"%s\" has been previously connected as an fbus pin output.\n",
                  pins[0]->name());
        return CMD_DONE;
    }
    static const char* which[] = {"Fbus input pin, \"%s\", is not a signal or register state type.\n",
                                  "Fbus output pin, \"%s\", is not a signal or register state type.\n"};
    for (int i = 0; i < 2; ++i)
        if (pins[i]->type() != REGISTER && pins[i]->type() != SIGNAL) {
            sim_error(which[i], pins[i]->name());
            return CMD_DONE;
        }
    // The two pushes must stay together and in this order, since the parity test above relies on
    // it.
    sched->pin_connections.push_back(pins[0]);
    sched->pin_connections.push_back(pins[1]);
    sim_print("\"%s\" connected as Fbus pin input driven from \"%s\" as an Fbus pin output.\n",
              pins[0]->name(), pins[1]->name());
    return CMD_DONE;
}

int config_cmd(Ast_node*)
{
    if (sched)
        print_configuration();
    else
        sim_print("Simulation not yet initialized.\n");
    return CMD_DONE;
}

int time_cmd(Ast_node*)
{
    std::time_t now = std::time(nullptr);
    char buf[64];
    // ctime_r needs at least 26 bytes of buffer and ends its text with a newline, which is why the
    // fallback carries one too.
    const char* text = ctime_r(&now, buf);
    sim_print("Current wallclock time:  %s\n", text ? text : "?\n");
    return CMD_DONE;
}

void version_print()
{
    sim_print("QNV7700 development kit: cycle-level chip simulator.\n");
    sim_print("TL-5400 Transactor Version (chipsim): %s\n", "1.2.76");
    // These macros give the time this source file was compiled, so a build that does not recompile
    // it still shows the old date.
    sim_print("Compiled on %s at %s\n", __DATE__, __TIME__);
}

int version_cmd(Ast_node*)
{
    version_print();
    return CMD_DONE;
}

int dev_test_cmd(Ast_node*)
{
    return CMD_DONE;
}

// Builds an argument vector in the order: program path, the user's options, the console's default
// files, the search path as -I switches, then the user's remaining words. The assembler's return
// value is not used.
int mcasm_cmd(Ast_node* tree)
{
    std::vector<std::string> words;
    for (int i = 0; tree && i < tree->child_count; ++i)
        if (present(tree->child(i)))
            words.push_back(ast_text(tree->child(i)));
    size_t k = 0;
    std::vector<std::string> options;
    bool own_p = false, own_m = false;
    // Only leading options are collected, and -p, -m and -o take the next word with them so that
    // it is not mistaken for a source file. For "-o out a.uc" the options are "-o" and "out", and
    // k stops at 2, on "a.uc".
    while (k < words.size() && !words[k].empty() && words[k][0] == '-') {
        const std::string& w = words[k++];
        options.push_back(w);
        if ((w == "-p" || w == "-m" || w == "-o") && k < words.size()) {
            if (w == "-p")
                own_p = true;
            if (w == "-m")
                own_m = true;
            options.push_back(words[k++]);
        }
    }
    std::vector<std::string> argv;
    argv.push_back(console_program_path());
    argv.insert(argv.end(), options.begin(), options.end());
    if (!own_p && !console_phrase_file().empty()) {
        argv.push_back("-p");
        argv.push_back(console_phrase_file());
    }
    if (!own_m && !console_definition_file().empty()) {
        argv.push_back("-m");
        argv.push_back(console_definition_file());
    }
    // These folders come from the simulator's own list, even when path_list would give another
    // console's list to the path command.
    if (sched)
        for (auto* n = sched->search_path.head(); n; n = n->next)
            argv.push_back(std::string("-I") + n->elem);
    if (words.empty())
        argv.push_back("-h");
    argv.insert(argv.end(), words.begin() + long(k), words.end());
    if (!console_mcasm_runner) {
        sim_error("The microcode assembler is not built into this simulator yet.\n");
        return CMD_DONE;
    }
    // The pointers are taken only once argv is complete, since a further push_back could move the
    // strings and leave them dangling. The closing null is not counted in argc, as for a program's
    // main.
    std::vector<char*> ptrs;
    for (auto& a : argv)
        ptrs.push_back(a.data());
    ptrs.push_back(nullptr);
    console_mcasm_runner(int(argv.size()), ptrs.data());
    return CMD_DONE;
}

// Arguments that are absent leave the defaults of Code_gen_request in place, such as seed -1 and
// an empty base name.
int code_gen_cmd(Ast_node* tree)
{
    if (!tree)
        return CMD_DONE;
    Code_gen_request r;
    // Children: the seed (or its placeholder), the mode, the characteristic
    // file, then the optional base name and two integers.
    if (present(tree->child(0)))
        ast_to_int(tree->child(0), &r.seed);
    Ast_node* mode = tree->child(1);
    // The mode is read as an ordinary integer first and as hexadecimal only if that fails, so
    // digits that suit both readings are taken by the first.
    if (mode && !ast_to_int(mode, &r.mode))
        ast_hex_to_int(mode, &r.mode);
    if (present(tree->child(2)))
        r.char_file = ast_text(tree->child(2));
    if (present(tree->child(3)))
        r.base_name = ast_text(tree->child(3));
    if (present(tree->child(4)))
        ast_to_int(tree->child(4), &r.file_number);
    if (present(tree->child(5)))
        ast_to_int(tree->child(5), &r.extra);
    // The pointer is null when the parameter does not exist or is not a State; the revision then
    // stays 0.
    if (uint32_t* w = [] {
            State* s = dynamic_cast<State*>(find_name("param.major_stepping"));
            return s ? s->word_ptr() : nullptr;
        }())
        r.revision = int(*w);
    if (!console_code_gen_runner) {
        sim_error("This build has no random code generation support.\n");
        return CMD_DONE;
    }
    console_code_gen_runner(r);
    return CMD_DONE;
}
