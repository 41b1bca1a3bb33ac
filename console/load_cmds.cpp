// The load commands: load_uc, load_list_file and load_bin_file. Each finds
// its target state by name, finds the file through the search path and
// hands the work to the state's own loader.
#include "console/load_cmds.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "console/script/script_expr.h"
#include "console/script/script_values.h"
#include "console/sim_cmd.h"
#include "kernel/kutil.h"
#include "kernel/messages.h"
#include "kernel/names.h"
#include "kernel/sim/schedule.h"
#include "kernel/state/array.h"
#include "kernel/state/state.h"
#include "kernel/ucode/ucode.h"

namespace {

// An optional part of a command can be a null pointer or a node marked empty; both count as left
// out, so callers need only this one test.
bool present(const Ast_node* n)
{
    return n && !n->empty;
}

// The name part of a state_name node (index and bit range left out).
std::string state_name_text(Ast_node* ref)
{
    // A reference that was left out gives an empty name, which find_state turns into null, so the
    // handlers report it like a state that does not exist.
    return present(ref) ? ast_text(ref->child(0)) : "";
}

// A name that belongs to some other kind of object gives null just as an unknown one does, because
// dynamic_cast passes null through and rejects other types. Callers therefore test only once.
State* find_state(const std::string& name)
{
    return name.empty() ? nullptr : dynamic_cast<State*>(find_name(name.c_str()));
}

// The value of an index expression; false when it has none.
bool eval_index(Ast_node* expr, int32_t* out)
{
    // The parsed expression is owned here and must outlive the evaluation, since get_value is
    // given it too. Once the parse succeeds, every path runs through release_value and delete
    // below; a return added in between would leak both.
    Expr_node* e = parse_c_expr(expr);
    if (!e)
        return false;
    Variable* v = nullptr;
    bool ok = execute_c_expr(e, &v, 1) && v && v->get_value(out, e);
    release_value(&v);
    delete e;
    return ok;
}

// Reads one 32-bit little-endian word; the number of bytes read (4 when whole).
std::size_t read_word(FILE* f, uint32_t* word)
{
    unsigned char b[4];
    // The count tells the caller a clean end (0) from a cut word (1 to 3), and *word means
    // something only when it is 4. Bytes 78 56 34 12 give 0x12345678.
    const std::size_t got = std::fread(b, 1, 4, f);
    *word = static_cast<uint32_t>(b[0]) | (static_cast<uint32_t>(b[1]) << 8) |
            (static_cast<uint32_t>(b[2]) << 16) | (static_cast<uint32_t>(b[3]) << 24);
    return got;
}

// Elements of ceil(width / 32) words, least significant word first, into a
// word-array state from index first on.
void load_binary_elements(State* s, FILE* f, const char* file_name, int first)
{
    const int width = state_value_width(s);
    // Rounds up to whole words: a width of 40 gives (40 + 31) / 32 = 2 words. A width of 0 or less
    // falls back to one word, so the loop below always consumes input and reaches the end of the
    // file.
    const int words_per_element = width > 0 ? (width + 31) / 32 : 1;
    const int size = s->array_size();
    std::vector<uint32_t> element(static_cast<std::size_t>(words_per_element));
    // The file's length ends this loop, not the array's size. Elements written before an error
    // stay written.
    for (int index = first;; ++index) {
        for (int k = 0; k < words_per_element; ++k) {
            const std::size_t got = read_word(f, &element[static_cast<std::size_t>(k)]);
            // Only an end of file on an element boundary is a normal end. With two words per
            // element, a file of 12 bytes fills one element and then fails at k == 1, in the
            // branch below.
            if (got == 0 && k == 0)
                return;
            if (got != 4) {
                sim_error("Number of 32-bit data words in binary file, %s, is inconsistent with "
                          "%d-bit word size of %s\n",
                          file_name, width, s->name());
                return;
            }
        }
        // Tested after a whole element has been read, so a file that exactly fills the array ends
        // without an error, and only real surplus data is reported. A first index beyond the array
        // is caught here as well.
        if (index >= size) {
            sim_error("Binary file data exceeded size of array, %s\n", s->name());
            return;
        }
        if (!s->write(element.data(), index))
            return;
    }
}

}  // namespace

// A null name is treated as an empty one. While the version is negative, or no scheduler exists,
// the given extension is not appended either.
std::string versioned_file_name(const char* name, const char* extension)
{
    std::string n = name ? name : "";
    if (!sched || sched->uc_ver_num < 0)
        return n;
    // Only a dot inside the last path component starts an extension, so a
    // folder such as "../lib" keeps its dots.
    const std::size_t base = n.find_last_of("/\\");
    // For "../lib/prog.list" base_start is 7 and the last dot is at 11, so with version 3 and
    // ".list" the result is "../lib/prog_3.list".
    const std::size_t base_start = base == std::string::npos ? 0 : base + 1;
    const std::size_t dot = n.rfind('.');
    // The comparison is strict so that a component beginning with its only dot, such as ".prog",
    // keeps its whole name.
    if (dot != std::string::npos && dot > base_start)
        n.resize(dot);
    return n + "_" + std::to_string(sched->uc_ver_num) + (extension ? extension : "");
}

int load_uc_cmd(Ast_node* tree)
{
    if (!tree)
        return CMD_DONE;
    // The tree's children are, in order, the preserve mark, the state reference, the file name and
    // then any number of page names.
    const bool preserve = present(tree->child(0));
    Ast_node* ref = tree->child(1);
    const std::string name = state_name_text(ref);
    State* s = find_state(name);
    if (!s) {
        sim_error_at(ast_pos(ref), "\"%s\" not found.\n", name.c_str());
        return CMD_DONE;
    }
    // The type is checked before the object is cast, so a state of another type is refused
    // whatever object it holds.
    Ucode* store = s->type() == CONTROL_STORE ? dynamic_cast<Ucode*>(s->object()) : nullptr;
    if (!store) {
        sim_error_at(ast_pos(ref), "\"%s\" is not a control store object.\n", name.c_str());
        return CMD_DONE;
    }
    const std::string file = versioned_file_name(ast_text(tree->child(2)), ".list");
    if (!read_ucode(store, file.c_str(), 1, preserve ? 1 : 0))
        return CMD_ABORT;
    // Pages come after the listing has been read, and a failed read returns before any of them.
    // Left-out and empty names are skipped.
    for (int i = 3; i < tree->child_count; ++i) {
        Ast_node* page = tree->child(i);
        if (present(page) && *ast_text(page))
            store->load_page(ast_text(page), 1);
    }
    return CMD_DONE;
}

int load_list_file_cmd(Ast_node* tree)
{
    if (!tree)
        return CMD_DONE;
    const std::string name = state_name_text(tree->child(0));
    State* s = find_state(name);
    if (!s) {
        sim_error("\"%s\" not found.\n", name.c_str());
        return CMD_DONE;
    }
    // Both state types are served by the same Array loader; the cast turns a state without such an
    // object into the error below.
    Array* array = s->type() == ARRAY || s->type() == MEMORY ? dynamic_cast<Array*>(s->object()) : nullptr;
    if (!array) {
        sim_error("\"%s\" is not a memory or array object.\n", name.c_str());
        return CMD_DONE;
    }
    int first = 0;
    if (!ast_to_int(tree->child(2), &first)) {
        // Beyond the int range: out of range of any array.
        sim_error("Starting index for .list file load is out of range of %s\n", name.c_str());
        return CMD_DONE;
    }
    array->load_list_file(ast_text(tree->child(1)), first, 1, nullptr);
    return CMD_DONE;
}

int load_bin_file_cmd(Ast_node* tree)
{
    if (!tree)
        return CMD_DONE;
    Ast_node* ref = tree->child(0);
    const std::string name = state_name_text(ref);
    State* s = find_state(name);
    if (!s) {
        sim_error("\"%s\" not found.\n", name.c_str());
        return CMD_DONE;
    }

    int32_t first = s->type() == MEMORY ? 1 : 0;
    // Without an index the default start chosen above stays in force.
    if (Ast_node* idx = present(ref) ? ref->child(1) : nullptr; present(idx)) {
        Ast_node* expr = idx->child(1);
        // Rejected before evaluation, because the load needs one starting element and a star or
        // range gives none.
        if (!expr || expr->code() != SC_EXPR || present(idx->child(3))) {  // a star or a range
            sim_error("Expected a single array index expression when loading binary file.\n");
            return CMD_DONE;
        }
        if (!eval_index(expr, &first)) {
            sim_error("Invalid expression for index of %s\n", name.c_str());
            return CMD_DONE;
        }
        // Only the lower bound is checked here; for a LONGWORD_ARRAY the upper one is checked by
        // load_binary_elements as data arrives.
        if (first < 0) {
            sim_error_at(ast_pos(expr), "Array index value, %d, is < 0.\n", first);
            return CMD_DONE;
        }
    }

    // Opened only after the state and index have been accepted, so none of the returns above has a
    // file to close.
    const std::string file = ast_text(tree->child(1));
    FILE* f = open_file(file.c_str(), "rb");
    if (!f) {
        sim_error("File, \"%s\", could not be opened.\n", file.c_str());
        return CMD_DONE;
    }
    switch (s->type()) {
    case ARRAY:
    case MEMORY:
        if (auto* array = dynamic_cast<Array*>(s->object()))
            array->load_binary(f, file.c_str(), first);
        break;
    case LONGWORD_ARRAY: load_binary_elements(s, f, file.c_str(), first); break;
    default:
        sim_error("State, %s, is not an array and is imcompatible with load_binary_data "
                  "command.\n",
                  name.c_str());
        break;
    }
    // Every case of the switch arrives here, including the unsupported type, so the file is closed
    // in one place and the loaders must leave it open.
    std::fclose(f);
    return CMD_DONE;
}
