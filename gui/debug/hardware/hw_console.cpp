/*
 * Gives the hardware debugger a command console by plugging board commands and board states into
 * the shared script language. AttachHardwareConsole stores the entry points in the debugger, and
 * register_hw_console_commands then sets the language's hooks, its dialect, the grammar and the
 * command phrases, once per process. A line enters through hw_console_run_line, is echoed and goes
 * to the language, which calls a handler with the parsed tree; the handler drives the CHdwDebugger
 * or reads and writes board states through their names. Window, debugger and closing callback are
 * shared through ConsoleContext, and the prompt through g_prompt. The grammar must be defined
 * before the phrases that use it.
 */
#include "gui/debug/hardware/hw_console.h"

#include "gui/debug/hardware/hdw_debugger.h"
#include "gui/debug/hardware/hw_states.h"
#include "gui/shell/core/app_flags.h"
#include "gui/shell/core/host.h"
#include "gui/shell/project/project.h"

#include "console/console.h"
#include "console/console_cmds.h"
#include "console/err_ctx.h"
#include "console/examine.h"
#include "console/script/macro.h"
#include "console/script/script_dialect.h"
#include "console/script/script_expr.h"
#include "console/script/script_phrases.h"
#include "console/script/script_watch.h"
#include "console/sim_cmd.h"
#include "kernel/kernel_hooks.h"
#include "kernel/messages.h"
#include "kernel/names.h"

#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <vector>

namespace hwconsole {

// Built at its first call, so it can be used whatever the order in which other files initialise
// their globals. All callers get the same object, and its window and debugger pointers may be
// null.
Context& ConsoleContext()
{
    static Context context;
    return context;
}

namespace {

std::string g_prompt = "> ";
// The console's own search path. Its folder texts are malloc'ed by the
// path command, and a list owns only its nodes: they are freed with it.
struct Path_list {
    Node_list<char> folders;
    ~Path_list()
    {
        // Each folder leaves the list before it is freed, so the list never holds a dead pointer;
        // the null of an empty list ends the loop.
        while (char* folder = folders.pop_head())
            std::free(folder);
    }
};
Path_list g_path_list;

// ---- the board's states as the language sees them ---------------------------------

// A board state's value, read and written through the state (and so
// through the active debugger) every time the language uses it.
class BoardValue : public External_value {
public:
    // Holds a reference and no copy, so the board state must outlive this object. BoardBinding
    // meets this because the state itself is given the binding to keep.
    explicit BoardValue(State& state) : state_(state) {}
    int kind_code() const override { return state_.kind(); }
    // Zero marks a scalar. The count is an int, so a larger number of entries is cut to INT_MAX:
    // 3,000,000,000 entries would be reported as 2147483647 rather than wrap to a negative count.
    int element_count() const override
    {
        if (!IsArrayKind(state_.kind()))
            return 0;
        return state_.entries() > INT_MAX ? INT_MAX : static_cast<int>(state_.entries());
    }
    // A negative index means the state as a whole, zero and up one element of it; write_words
    // follows the same rule.
    int read_words(int index, uint32_t* words) override
    {
        return index < 0 ? state_.read(words) : state_.read_element(index, words);
    }
    int write_words(int index, const uint32_t* words) override
    {
        return index < 0 ? state_.write(words) : state_.write_element(index, words);
    }
    State& state() const { return state_; }

private:
    State& state_;
};

// The state's name in the language: a scalar state owns its value object,
// an array's value is kept here. The name goes first when the state goes,
// so that no expression keeps it bound.
class BoardBinding : public ConsoleObject {
public:
    explicit BoardBinding(State& state)
    {
        // Two classes named State meet here: the plain name is the board's state in this
        // namespace, and ::State is the language's named object that stands for it.
        if (IsArrayKind(state.kind())) {
            // The value is made before the name because the name is built on its raw pointer.
            array_value_ = std::make_unique<BoardValue>(state);
            name_.reset(new ::State(state.name().c_str(), LONGWORD_ARRAY, state.width(), array_value_.get()));
        } else {
            name_.reset(
                new ::State(state.name().c_str(), UCODE_REGISTER, state.width(), new BoardValue(state)));
        }
    }

private:
    // Must stay declared ahead of name_: members are destroyed in reverse order, so the name is
    // gone before the value it points to.
    std::unique_ptr<BoardValue> array_value_;
    std::unique_ptr<::State> name_;
};

void bind_state(State& state)
{
    // Only kinds up to kFifo get a name in the language, so the order of the kind constants
    // matters here. A state of a higher kind stays unknown to scripts, examine and deposit.
    if (state.kind() <= kFifo)
        state.SetConsoleObject(std::make_unique<BoardBinding>(state));
}

// The console's own script objects go with the board's states when a
// project closes.
void delete_script_objects()
{
    // Two passes, because removing a name during the walk would pull away the node whose next()
    // the loop still needs.
    std::vector<::State*> gone;
    for (Name* n = name_list(); n; n = n->next())
        if (auto* s = dynamic_cast<::State*>(n))
            if (s->type() == USER_DEFINED_VARIABLE || s->type() == USER_DEFINED_C_FUNCTION ||
                s->type() == MACRO)
                gone.push_back(s);
    for (::State* s : gone)
        ::State::remove(s);
}

// The kind codes of the hardware console: the board's states by their
// element, 11 a global variable, 13 a function, 14 a macro.
int kind_of(const ::State* s)
{
    // A board state is asked first, since its ::State type says only register or array and cannot
    // tell one board element from another.
    if (External_value* x = external_value(s))
        return x->kind_code();
    switch (s->type()) {
    case USER_DEFINED_VARIABLE: return kVariable;
    case USER_DEFINED_C_FUNCTION: return kFunction;
    case MACRO: return kMacro;
    default: return kReserved;
    }
}

State* board_state(const ::State* s)
{
    // Null for a null argument and for any name that is not backed by a board state, so callers
    // can pass a failed lookup straight in.
    auto* v = dynamic_cast<BoardValue*>(s ? s->object() : nullptr);
    return v ? &v->state() : nullptr;
}

// ---- random numbers --------------------------------------------------------------

// The console's own generator, with the simulator's arithmetic. Its first
// use in the program seeds it from the clock, whatever srand set before.
class BoardRandom : public Script_random {
public:
    void srand(uint32_t seed) override { seed_ = seed; }
    uint32_t seed() const override { return seed_; }
    int32_t draw(int, int32_t a, int32_t b) override
    {
        if (unseeded_) {
            // Step advances only the local clock variable; the seed is its 15-bit result, 0 to
            // 32767. A clock remainder of 0 gives 2531011 >> 16, a seed of 38.
            uint32_t clock = static_cast<uint32_t>(std::time(nullptr) % 32768);
            seed_ = static_cast<uint32_t>(Step(clock));
            unseeded_ = false;
        }
        // The bounds may come in either order; from here on a is the upper one.
        if (a < b)
            std::swap(a, b);
        // A range that starts below zero is moved to start at 0, drawn unsigned and moved back.
        // For -3 and 5 the draw covers 0 to 8 and adding -3 gives -3 to 5. The unsigned
        // subtraction keeps even the widest range free of signed overflow.
        if (b < 0)
            return static_cast<int32_t>(static_cast<uint32_t>(b) +
                                        Draw(static_cast<uint32_t>(a) - static_cast<uint32_t>(b), 0));
        return static_cast<int32_t>(Draw(static_cast<uint32_t>(a), static_cast<uint32_t>(b)));
    }

private:
    // Advances x in place, wrapping modulo 2^32, and returns bits 16 to 30, the only part used as
    // the random value.
    static int Step(uint32_t& x)
    {
        x = x * 214013u + 2531011u;
        return static_cast<int>((x >> 16) & 0x7FFF);
    }
    uint32_t Draw(uint32_t hi, uint32_t lo)
    {
        uint32_t r = static_cast<uint32_t>(Step(seed_));
        const uint32_t span = hi - lo + 1;  // 0 when the range is every value
        // One step yields 15 bits, too few for a span above 32767, so two more are taken. An upper
        // bound of 0 also comes here: draw with both bounds 0 returns a full 32-bit value. The
        // number of steps taken affects every later draw from the same seed.
        if (span > 0x7FFF || span == 0 || hi == 0) {
            const uint32_t second = static_cast<uint32_t>(Step(seed_));
            const uint32_t third = static_cast<uint32_t>(Step(seed_));
            // The three steps fill separate bits: the first gives bits 0 to 9, the second bits 10
            // to 20, the third bits 21 to 31.
            r = ((second << 10) & 0x1FFFFF) | (r & 0x3FF) | (third << 21);
            // Has to return before the remainder below, which would divide by zero for a span of
            // 0.
            if (hi == 0 || span == 0)
                return r;
        }
        // With bounds 1 and 6 the span is 6, and a step value of 38 gives 1 + 38 % 6 = 3.
        return lo + r % span;
    }

    uint32_t seed_ = 0;
    bool unseeded_ = true;
};

BoardRandom g_random;

// The dialect receives only the pointer and no count, so the closing nullptr marks the end and
// must stay last.
const char* const kBuiltins[] = {
    "cmd",           "printf", "fprintf", "rec_error",  "field", "field_insert",   "srand",  "rand", "seed",
    "uninitialized", "system", "env_var", "state_type", "gui",   "is_valid_state", "kludge", nullptr};

// ---- message output ------------------------------------------------------------------

void to_window(int, const char* text, size_t length)
{
    // Copied by length, so the text needs no terminating null.
    const std::string t(text, length);
    if (IConsoleWindow* w = ConsoleContext().window) {
        w->AppendOutput(t);
    } else {
        // Without a window the text goes to standard output as raw bytes, so a percent sign in it
        // is not taken as a format, and is flushed at once.
        std::fwrite(t.data(), 1, t.size(), stdout);
        std::fflush(stdout);
    }
}

// "***** %E-ERROR in" the current context, the source excerpt when the
// error has a position, then the message; nothing is counted or stopped.
int report_error(const Src_pos* pos, const char* format, va_list args)
{
    // The hook may be unset, and then the header names "console input". The doubled percent signs
    // below print as one.
    const char* context = kernel_hooks.context_name ? kernel_hooks.context_name() : "console input";
    if (pos && pos->pos)
        sim_print("***** %%E-ERROR in %s\n%s", context, error_source_excerpt(*pos).c_str());
    else
        sim_print("***** %%E-ERROR in %s\n", context);
    sim_vprint(format, args);
    return 0;
}

// The board's states report through the console's output.
void route_state_output()
{
    // State texts are passed as plain strings or through "%s", never as the format, because a
    // state's text may itself contain a percent sign.
    ConsoleOutput().print = [](const std::string& t) { sim_print_strings(t.c_str()); };
    ConsoleOutput().error = [](const std::string& t) { sim_error("%s", t.c_str()); };
}

// The prompt is kept even without a window, since the echo of a line and the dialect's prompt
// function read g_prompt.
void set_prompt(const std::string& prompt)
{
    g_prompt = prompt;
    if (IConsoleWindow* w = ConsoleContext().window)
        w->SetPrompt(prompt);
}

const Host_console kHost{"__hardware", "", [] { return std::string("> "); }, set_prompt};

// ---- commands ------------------------------------------------------------------------

CHdwDebugger* debugger()
{
    // May be null, so every handler tests it before use.
    return ConsoleContext().debugger;
}

Src_pos pos_of(const Ast_node* n)
{
    return n ? Src_pos{n->start, n->end} : Src_pos{};
}

// An optional part of a phrase can be in the tree as a node marked empty, so a non-null pointer
// alone does not show that the user wrote it.
bool present(const Ast_node* n)
{
    return n && !n->empty;
}

// Line ends are cut only at the back, blanks and tabs on both sides: " a.uof \r\n" becomes
// "a.uof". A text of nothing but blanks comes back empty, which the callers take as not given.
std::string trimmed(std::string text)
{
    while (!text.empty() &&
           (text.back() == ' ' || text.back() == '\t' || text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    size_t b = text.find_first_not_of(" \t");
    return b == std::string::npos ? std::string() : text.substr(b);
}

// Looks at direct children only and returns the first match. A null tree gives null, so the result
// needs just one test.
Ast_node* child_named(Ast_node* n, const char* name)
{
    for (int i = 0; n && i < n->child_count; ++i)
        if (n->child(i) && !std::strcmp(n->child(i)->name(), name))
            return n->child(i);
    return nullptr;
}

// Asks CanGo before acting, and a refusal is only printed: the command returns CMD_DONE either
// way. The hop and stop commands follow the same pattern.
int hw_go_cmd(Ast_node*)
{
    CHdwDebugger* d = debugger();
    if (d && d->CanGo())
        d->Go();
    else
        sim_error("Can't go because all microengines are already running\n");
    return CMD_DONE;
}

// A hop is the debugger's Step, so the console command and the debugger's own stepping share one
// condition, CanStep.
int hw_hop_cmd(Ast_node*)
{
    CHdwDebugger* d = debugger();
    if (d && d->CanStep())
        d->Step();
    else
        sim_error("Can't hop because all microengines are already running\n");
    return CMD_DONE;
}

int hw_stop_cmd(Ast_node*)
{
    CHdwDebugger* d = debugger();
    if (d && d->CanStop())
        d->Stop();
    else
        sim_error("Can't stop because all microengines are already stopped\n");
    return CMD_DONE;
}

int hw_load_uof_cmd(Ast_node* tree)
{
    Ast_node* file_node = tree ? tree->child(0) : nullptr;
    const std::string file = trimmed(present(file_node) ? ast_text(file_node) : "");
    if (file.empty()) {
        sim_error_at(pos_of(tree), "\"%s\" filename not specified.\n", "load_uof");
        return CMD_DONE;
    }
    std::string chip_name;
    // The chip name is the first child after the file name that is not empty; later ones are
    // ignored.
    for (int i = 1; tree && i < tree->child_count; ++i)
        if (present(tree->child(i)) && chip_name.empty())
            chip_name = trimmed(ast_text(tree->child(i)));
    CHdwDebugger* d = debugger();
    CProject* project = d ? d->GetProject() : nullptr;
    // The name may be left out only while the project has at most one chip; with two or more the
    // choice would be ambiguous, so the command stops before any lookup.
    if (chip_name.empty() && project && project->Chips().size() > 1) {
        sim_error("Chip name not specified\n");
        return CMD_DONE;
    }
    CChip* chip = nullptr;
    if (!project || !project->FindChip(chip_name, chip)) {
        sim_error("Chip '%s' is not in the project\n", chip_name.c_str());
        return CMD_DONE;
    }
    // The debugger is known to exist here: the project was taken from it, and a null project has
    // already ended the command.
    if (d->CanLoadMicrocode())
        d->LoadImageFileForChip(*chip, file);
    else
        sim_error("Can't load microcode because microengines are running\n");
    return CMD_DONE;
}

// The operand of the state_name phrase in the form the board's states take.
bool operand_of(Ast_node* ref, Operand& operand)
{
    // A null ref leaves all four at -1, the value for "not written", with mode 1, so examine can
    // ask for an operand when only qualifiers were given.
    int high = -1, low = -1, msb = -1, lsb = -1;
    const int mode = ref ? eval_index_expr(ref, &high, &low, &msb, &lsb) : 1;
    // The callers end the command on this false without a message of their own.
    if (mode == 0)
        return false;
    // No index written, and an index specifier without an index ("[*]").
    operand.high_index = high == -1 ? -2 : high == -2 ? -1 : high;
    // The language and the board's states use -1 and -2 the opposite way round, so the two codes
    // are exchanged while a real index such as 7 passes unchanged. The bit numbers below need no
    // such exchange and keep -1 for "not written".
    operand.low_index = low == -1 ? -2 : low == -2 ? -1 : low;
    operand.high_bit = msb;
    operand.low_bit = lsb;
    operand.double_bracket = mode == 2;
    return true;
}

// Returns copies of the names and not pointers, so a name removed while the caller works through
// the list leaves nothing dangling. The callers look each one up again.
std::vector<std::string> matching_names(const std::string& pattern)
{
    std::vector<std::string> names;
    Name_pattern p(pattern.c_str());
    for (Name* n = p.first(); n; n = p.next(n))
        names.push_back(n->name());
    return names;
}

// Qualifier letters: f functions, m macros, r registers, v variables, s
// nothing; false for one of the simulator's kinds the board has not.
bool select_kinds(const std::string& word, std::vector<int>& kinds)
{
    // Only the first letter counts, in either case, and an empty word falls to the default. The
    // cast keeps tolower within its valid range for characters above 127.
    switch (std::tolower(static_cast<unsigned char>(word.empty() ? '\0' : word[0]))) {
    case 'f': kinds.push_back(kFunction); return true;
    case 'm': kinds.push_back(kMacro); return true;
    case 'r':
        // Takes every code from kEngineCsr to kEngineXfer, so a kind placed between these two
        // becomes a register for this qualifier.
        for (int k = kEngineCsr; k <= kEngineXfer; ++k)
            kinds.push_back(k);
        return true;
    case 'v': kinds.push_back(kVariable); return true;
    case 's': return true;
    default: return false;
    }
}

int examine_cmd(Ast_node* tree)
{
    Ast_node* quals = tree ? tree->child(0) : nullptr;
    Ast_node* ref = child_named(tree, "state_name");
    std::vector<int> kinds;
    bool qualified = false;
    if (present(quals) && !std::strcmp(quals->name(), "exam_qual"))
        for (int i = 0; i < quals->child_count; ++i) {
            if (!present(quals->child(i)))
                continue;
            qualified = true;
            if (!select_kinds(ast_text(quals->child(i)), kinds)) {
                sim_error("Should not get here in examine_cmd().\n");
                return CMD_DONE;
            }
        }
    std::string pattern;
    if (!ref) {
        if (!qualified) {
            sim_error_at(pos_of(tree),
                         "An unqualified examine command requires a state name specification.\n");
            return CMD_DONE;
        }
        // Qualifiers without a name mean every name of the chosen kinds.
        pattern = "*";
    } else if (ref->empty) {
        sim_error_at(pos_of(tree), "\"examine\" command requires a state name specification.\n");
        return CMD_DONE;
    } else {
        pattern = ast_text(ref->child(0));
    }
    // Collected first: showing a state may run script code.
    const std::vector<std::string> names = matching_names(pattern);
    if (names.empty()) {
        sim_print_strings("\"", pattern.c_str(), "\" not found.\n");
        return CMD_DONE;
    }
    // Evaluated once, before the loop, so the same index and bit range apply to all matching
    // states.
    Operand operand;
    if (!operand_of(ref, operand))
        return CMD_DONE;
    bool shown = false;
    for (const std::string& name : names) {
        ::State* s = dynamic_cast<::State*>(find_name(name.c_str()));
        // Skips a name that is no longer there, or one that is not a state of the language.
        if (!s)
            continue;
        const int kind = kind_of(s);
        // These kinds pass whatever the qualifiers say: with the function qualifier and the
        // pattern "*", memories and thread PCs are listed along with the functions.
        bool always = kind == kThreadPc || (kind >= kMemory32 && kind <= kFifo) || kind == kReserved;
        if (qualified && !always) {
            bool selected = false;
            for (int k : kinds)
                selected |= k == kind;
            if (!selected)
                continue;
        }
        // Set before the state is printed, so the closing message appears only when the qualifiers
        // or the lookup left nothing.
        shown = true;
        if (State* board = board_state(s)) {
            board->examine(operand);
        } else if (kind == kVariable && s->object()) {
            sim_print("%s:", s->name());
            s->object_as<Variable>()->print();
        } else if (kind == kFunction && s->object()) {
            sim_print_strings("Function \"", s->name(), "\" defined as:\n");
            sim_print_strings(s->object_as<Function>()->text.c_str(), "\n");
        } else if (kind == kMacro && s->object()) {
            sim_print_strings("Macro \"", s->name(), "\" defined as:\n");
            sim_print_strings(s->object_as<Macro>()->definition().c_str(), "\n");
        } else {
            sim_error("Examine for this state type not yet implemented\n");
        }
    }
    if (!shown)
        sim_print("No matching states found.\n");
    return CMD_DONE;
}

int hw_deposit_cmd(Ast_node* tree)
{
    Ast_node* quals = tree ? tree->child(0) : nullptr;
    Ast_node* ref = child_named(tree, "state_name");
    Ast_node* expr = nullptr;
    // The value is found by its node code because the optional qualifiers make its position
    // unreliable as a guide; only direct children count, so an index expression inside the state
    // name is not taken for it.
    for (int i = 0; tree && i < tree->child_count; ++i)
        if (tree->child(i) && tree->child(i)->code() == SC_EXPR)
            expr = tree->child(i);
    if (!ref || !expr)
        return CMD_DONE;
    bool echo = true, multiple = false;
    if (present(quals) && !std::strcmp(quals->name(), "dep_qual"))
        for (int i = 0; i < quals->child_count; ++i) {
            const char c =
                static_cast<char>(std::tolower(static_cast<unsigned char>(ast_text(quals->child(i))[0])));
            if (c == 's')
                echo = false;
            else if (c == 'm')
                multiple = true;
        }
    const std::string pattern = ast_text(ref->child(0));
    std::vector<std::string> names;
    // With the multiple qualifier every match is written. Without it the pattern must settle on a
    // single name, so that a loose wildcard cannot change several states by accident.
    if (multiple) {
        names = matching_names(pattern);
    } else {
        int ambiguous = 0;
        if (Name* n = find_unique_wildcard_name(pattern.c_str(), &ambiguous)) {
            names.push_back(n->name());
        } else if (ambiguous) {
            sim_error_at(pos_of(ref),
                         "Wildcard name specification matches 2 or more signals; deposit aborted.\n");
            return CMD_DONE;
        }
    }
    if (names.empty()) {
        sim_error_at(pos_of(ref), "\"%s\" not found.\n", pattern.c_str());
        return CMD_DONE;
    }
    // The value is worked out once, before the first write. All matching states get the same
    // number, even if the expression reads one of the states being written.
    Expr_node* e = parse_c_expr(expr);
    if (!e)
        return CMD_EXIT;
    Variable* v = nullptr;
    int32_t value = 0;
    int ok = execute_c_expr(e, &v, 1);
    if (ok && !v)
        ok = sim_error_at(pos_of(expr), "Expression has no value to operate on.\n");
    // The expression is still needed here, so it is deleted only after the value has been read and
    // released. Both are freed before the test of ok, which covers the failure path too.
    if (ok)
        ok = v->get_value(&value, e);
    release_value(&v);
    delete e;
    if (!ok)
        return CMD_EXIT;
    Operand operand;
    if (!operand_of(ref, operand))
        return CMD_DONE;
    for (const std::string& name : names) {
        ::State* s = dynamic_cast<::State*>(find_name(name.c_str()));
        // The value goes in as its 32-bit pattern, so -1 is written as 0xFFFFFFFF. A name that has
        // vanished since the match is passed over without a message.
        if (State* board = board_state(s))
            board->write32(operand, static_cast<uint32_t>(value), echo);
        else if (s)
            sim_error("Deposit to this state type not yet implemented\n");
    }
    return CMD_DONE;
}

// The default extension: looking back from the end for '.', '\', ']', ':'
// or '/', a name whose first such character is not a dot gets ".ind", one
// that ends in a dot gets "ind".
std::string command_file_name(const std::string& name)
{
    // Searching for the separators together with the dot keeps a dot in a folder name from
    // counting as an extension: "a.b/run" becomes "a.b/run.ind". Likewise "run." becomes
    // "run.ind", and "run.txt" stays as it is.
    const size_t at = name.find_last_of(".\\]:/");
    if (at == std::string::npos || name[at] != '.')
        return name + ".ind";
    if (at + 1 == name.size())
        return name + "ind";
    return name;
}

int hw_ind_file_cmd(Ast_node* tree)
{
    Ast_node* fn = tree ? tree->child(0) : nullptr;
    const std::string name = command_file_name(fn ? ast_text(fn) : "");
    // The whole nesting is bounded: a file that runs itself stops there.
    if (!command_file_depth_allows(name, fn))
        return CMD_DONE;
    std::FILE* f = std::fopen(name.c_str(), "r");
    if (!f) {
        sim_error_at(pos_of(fn), "File, \"%s\", not found.\n", name.c_str());
        return CMD_DONE;
    }
    // The open file is handed on and not closed here; the result of the run becomes the result of
    // this command.
    return run_command_file(f, name);
}

int hw_exit_cmd(Ast_node*)
{
    // In a batch run with no closing callback set, the command does nothing and prints nothing;
    // the message is for interactive use only.
    if (AppFlags().batch_run && ConsoleContext().close_main_window)
        ConsoleContext().close_main_window();
    else if (!AppFlags().batch_run)
        sim_print("Exit is valid only during execution of batch files.\n");
    return CMD_DONE;
}

// ---- the command table --------------------------------------------------------------

struct Entry {
    const char* name;
    const char* phrase;
    // Handed to Sim_cmd unchanged along with the phrase.
    int code;
    Cmd_handler handler;  // null: a help topic
    const char* help;     // null: the simulator console's help of the name, if any
};

constexpr const char* kExamineHelp =
    "ex|amine| |qualifier_list| state_spec|[index_range]||<bit_range>|\nShows the value of every state whose "
    "name matches state_spec (* is a wildcard). The qualifiers /array, /ustore, /variable, /function, /macro "
    "and /struct limit the kinds shown.";

// Registration recognises this text by its address, not its content, so the table entry has to use
// this very constant. A copy of the text would be added the ordinary way.
constexpr const char* kBuiltinsHelp =
    "Several C functions are predefined which may prove useful in scripts:\n"
    "  cmd( string ):  Executes the string as a console command line; returns the command's status.\n"
    "  env_var( string ):  Returns 1 if the environment variable is defined; otherwise  it returns 0.\n"
    "  field( state, msb, lsb ):  Returns bits msb to lsb of the state, right-aligned.\n"
    "  field_insert( state, value, msb, lsb ):  Writes the value into bits msb to lsb of the state.\n"
    "  fprintf( file_name, format, ... ):  Writes formatted text to the log file of that name.\n"
    "  gui():  Returns 1 if the TL5400 Forgedesk is enabled in this simulation; otherwise  it returns 0.\n"
    "  printf( format, ... ):  Prints formatted text.\n"
    "  rand( |bound1|, |bound2| ):  Returns a random number between the bounds, inclusive.\n"
    "  rec_error( format, ... ):  Reports the formatted text as an error.\n"
    "  seed():  Returns the random number generator's seed.\n"
    "  srand( seed ):  Sets the random number generator's seed.\n"
    "  system( string ):  Runs the string as an operating system command; returns its status.\n";

// Registered from top to bottom. A new command whose text could also be read as a C statement
// belongs above the c_statement entry, as path does.
const Entry kEntries[] = {
    {"", R"d(=no_cmd(/\n|\0/))d", 0, no_op_cmd, nullptr},
    {"go", R"d(=go_cmd(/(go){i}/! =eol!))d", 0, hw_go_cmd, "go\nStarts all microengines\n"},
    {"hop", R"d(=hop_cmd(/(hop){i}/! =eol!))d", 0, hw_hop_cmd, "hop\nHops all microengines\n"},
    {"stop", R"d(=stop_cmd(/(stop){i}/! =eol!))d", 0, hw_stop_cmd, "stop\nStops all microengines\n"},
    {"examine", R"d(=exam_var(/(examine){i,#2}/! exam_qual? (eol | (ws state_name? =eol!))))d", 0,
     examine_cmd, kExamineHelp},
    {"deposit", R"d(=dep_var(/(deposit){i,#3}/! dep_qual? ws state_name =/=/! expr =eol!))d", 0,
     hw_deposit_cmd, nullptr},
    {"@", R"d(=ind_file(/@/! file_name =eol!))d", 0, hw_ind_file_cmd, nullptr},
    {"load_uof", R"d(=load_uof( /(load_uof){i}/! ws file_name ((ws /\w+/?) | =eol!)))d", 0, hw_load_uof_cmd,
     "load_uof uof_file_name |chip_name|\n Loads the specified microcode image(s) into the control stores "
     "specified in the file.  If there are multiple chips in the system, you must also specify the chip to be "
     "loaded."},
    {"log", R"d(=log_cmd(/(log){i}/! log_ext?))d", 0, log_cmd, nullptr},
    {"close", R"d(=close_log_cmd(/(close){i}/! ((/\s*/! /\/(all){i,#1}/ =eol!) | (ws file_name))))d", 0,
     close_cmd, nullptr},
    {"time", R"d(=time_cmd(/(time){i}/! =eol!))d", 0, time_cmd, nullptr},
    {"exit", R"d(=exit_cmd(/(exit){i}/! =eol!))d", 0, hw_exit_cmd,
     "exit\nExits the Forgedesk if a batch file is being executed, else it's a nop."},
    // Before the statements: "path ;" would otherwise be taken for one.
    {"path", R"d(=path_cmd(/(path){i}/! (=eol! | (=/;/ =eol!) | (/\s/! path_spec (/;/! path_spec)*))))d", 0,
     path_cmd, nullptr},
    {"", R"d(decl_function(=typedef =/\w+/ function_arg_list code_block))d", 123, decl_function_cmd, nullptr},
    {"c_statement",
     R"d(c_statement(if | while | for | code_block | break | continue | declare | return | expr_statement))d",
     114, c_statement_cmd, nullptr},
    {"#ifndef", R"d(=ifndef_cmd(=/#ifndef/! /\s+/! /\w+/ =eol!))d", 0, no_op_cmd, nullptr},
    {"#ifdef", R"d(=ifdef_cmd(=/#ifdef/! /\s+/! /\w+/ =eol!))d", 0, no_op_cmd, nullptr},
    {"#elifdef", R"d(=elifdef_cmd(=/#elifdef/! /\s+/! /\w+/ =eol!))d", 0, no_op_cmd, nullptr},
    {"#else", R"d(=else_cmd(=/#else/! =eol!))d", 0, no_op_cmd, nullptr},
    {"#endif", R"d(=endif_cmd(=/#endif/! =eol!))d", 0, no_op_cmd, nullptr},
    {"#define", R"d(=mac_define(=/#define/! /\s+/! pre_proc_macro (/\s+/! | =eol!) macro_token_list))d", 0,
     define_cmd, nullptr},
    {"#undef", R"d(=mac_undefine(=/#undef/! /\s+/! /\w+/ =eol!))d", 0, undef_cmd, nullptr},
    {"help", R"d(=help_cmd(=/(help){i}/! (ws /./+)?))d", 0, help_cmd, nullptr},
    {"return", R"d(=ind_return (/(return){i}/ =eol!))d", 1001, return_cmd, nullptr},
    {"Command Interface", R"d(=o1(/(command interface){i, #2}/ =eol!))d", 0, nullptr, nullptr},
    {"C-Interpreter", R"d(=ci(/(C-interpreter){i, #2}/ =eol!))d", 0, nullptr, nullptr},
    {"Built-In C Functions", R"d(=predefined_c_funcs(/(Built-In C Functions){i, #3}/ =eol!))d", 0, nullptr,
     kBuiltinsHelp},
};

// The simulator console's help of a command, or of a topic of another
// spelling.
const char* simulator_help(const char* name)
{
    if (!std::strcmp(name, "C-Interpreter"))
        return console_help_text("C-Interpretor");
    // Can yield null, in which case the registration adds no help to the command.
    return console_help_text(name);
}

bool g_registered = false;

}  // namespace

const std::string& hw_console_prompt()
{
    return g_prompt;
}

void register_hw_console_commands()
{
    // The language's tables are global and the commands are never removed, so a second pass would
    // enter every phrase twice. The flag is set before the work, so a failed grammar is not tried
    // again either.
    if (g_registered)
        return;
    g_registered = true;
    // The output and error hooks come first, so that errors in the steps below already reach the
    // console.
    install_err_ctx_hooks();
    kernel_hooks.console_output = to_window;
    kernel_hooks.report_error = report_error;
    kernel_hooks.execute_line = execute_cmd_line;
    Script_dialect& d = script_dialect();
    d.structs = false;
    d.assign_elements = false;
    d.pointer_arithmetic = false;
    d.plain_unassignable_message = true;
    d.builtins = kBuiltins;
    d.state_kind = kind_of;
    d.gui = [] { return 1; };
    d.uninitialized = [] { return 0; };
    d.random = &g_random;
    // The dialect keeps a pointer into this global list, and the list's folders are freed only
    // when the program ends.
    d.path_list = &g_path_list.folders;
    // Fetched anew at every call, because set_prompt may move the string's storage and leave an
    // earlier pointer invalid.
    d.prompt = [] { return g_prompt.c_str(); };
    route_state_output();
    StateList& states = HardwareStates();
    // Covers states added from now on; the loop below binds those already in the list, and its
    // test keeps a bound state from being bound again.
    states.on_add = bind_state;
    states.on_delete_all = delete_script_objects;
    for (const auto& s : states.States())
        if (!s->GetConsoleObject())
            bind_state(*s);

    // The command phrases refer to names this grammar defines, such as state_name and expr, so
    // without it no command is registered.
    if (!define_script_grammar()) {
        sim_error("error occurred in register_support_tokens routine.\n");
        return;
    }
    for (const Entry& e : kEntries) {
        std::string err;
        Sim_cmd* c = new Sim_cmd(e.name, e.handler, e.phrase, e.code, &err);  // lives until exit
        if (!c->listed())
            continue;  // reported
        // The built-ins' table keeps its lines as written.
        if (e.help == kBuiltinsHelp)
            c->append_help(e.help);
        else if (const char* help = e.help ? e.help : simulator_help(e.name))
            c->add_help(help);
    }
}

// Points the states' output at the console again and then initialises the language with this host.
// It registers no commands; that is left to register_hw_console_commands.
void hw_console_init()
{
    route_state_output();
    host_console_init(kHost);
}

namespace {

// The line running now; a line that comes while it runs (through the
// events the poll lets in) is refused.
bool g_line_running = false;

// The console runs on the GUI thread: a script that runs on lets the
// window's events in now and then, so that its Stop reaches the console.
void LetEventsIn()
{
    // Starts at the clock's epoch, so the first poll is not held back.
    static auto next = std::chrono::steady_clock::time_point{};
    const auto now = std::chrono::steady_clock::now();
    if (now < next || !Host().pump_events)
        return;
    // Set before the events run, so a poll that comes from inside them is held back too. Events
    // get in at most once in 20 ms: of polls at 0, 5, 19 and 20 ms, those at 0 and 20 go through.
    next = now + std::chrono::milliseconds(20);
    Host().pump_events();
}

}  // namespace

bool hw_console_busy()
{
    return g_line_running;
}

bool hw_console_run_line(const std::string& line)
{
    // A refused line is dropped: it is neither echoed nor queued, and the false result is the
    // caller's only sign of it.
    if (g_line_running)
        return false;
    g_line_running = true;
    // The poll is in place only while a line runs, and it is removed before the flag falls.
    set_console_poll(LetEventsIn);
    hw_console_execute_line(line);
    set_console_poll(nullptr);
    g_line_running = false;
    return true;
}

// Echoes first, so that the line stands above its own output. It does not look at the busy flag;
// hw_console_run_line does that before coming here.
void hw_console_execute_line(const std::string& line)
{
    std::string echo = g_prompt + line;
    // With the prompt "> " the line "go" is echoed as "> go" and a line end; a line that already
    // ends in one gets no second. The language is given the line without the prompt.
    if (echo.empty() || echo.back() != '\n')
        echo += '\n';
    if (IConsoleWindow* w = ConsoleContext().window)
        w->AppendOutput(echo);
    else
        to_window(MSG_CONSOLE, echo.data(), echo.size());
    host_console_line(kHost, line.c_str());
}

// Runs the text without echo or busy test and returns the command's status.
int hw_execute_cmd_line(const char* text)
{
    return execute_cmd_line(text);
}

// Only stores pointers: no command is registered and nothing is printed until the debugger calls
// these functions. The context keeps the debugger's address, so the debugger must outlive any
// console use.
void AttachHardwareConsole(CHdwDebugger& debugger)
{
    ConsoleContext().debugger = &debugger;
    debugger.register_console_commands = register_hw_console_commands;
    debugger.console_reset = hw_console_init;
    debugger.console_line = hw_console_run_line;
    debugger.console_busy = hw_console_busy;
    // Can be reached while a script is running because LetEventsIn lets the window's events
    // through during the line.
    debugger.console_stop = request_console_stop;
}

}  // namespace hwconsole
