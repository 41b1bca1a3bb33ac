// The save and restore commands, and the script language's records in save
// files: struct types, global variables, functions and macros are written
// by their own objects; on restore each is defined again from its record.
// Texts read back (function and macro definitions) are only parsed by the
// phrase that defines them, never dispatched as command lines.
#include "console/save_cmds.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>

#include "console/console.h"
#include "console/script/macro.h"
#include "console/script/script_structs.h"
#include "console/script/script_values.h"
#include "console/script/script_watch.h"
#include "kernel/kutil.h"
#include "kernel/messages.h"
#include "kernel/names.h"
#include "kernel/sim/save_restore.h"
#include "kernel/state/kinds_io.h"

namespace {

// Searches depth first, the node itself before its children, and returns the first match. Depth
// runs from 0 to 8, so a token nested deeper than that is not found. An empty node cannot match,
// but its children are still searched.
Ast_node* find_token(Ast_node* node, const char* name, int depth = 0)
{
    if (!node || depth > 8)
        return nullptr;
    if (!node->empty && node->token && node->token->name == name)
        return node;
    for (int i = 0; i < node->child_count; ++i)
        if (Ast_node* hit = find_token(node->child(i), name, depth + 1))
            return hit;
    return nullptr;
}

// A null pointer counts as blank. The cast is needed because isspace is undefined for negative
// char values.
bool only_blanks(const char* p)
{
    for (; p && *p; ++p)
        if (!std::isspace(static_cast<unsigned char>(*p)))
            return false;
    return true;
}

// A definition text of a save file, parsed whole by its phrase. Null after
// a report when the text is anything else (or names another object).
struct Parsed_definition {
    std::string text;  // a zero byte, then the definition
    // The nodes point into text, so text must not change once the tree is parsed. The destructor
    // frees the tree in its body, before the member text goes away.
    Ast_node* tree = nullptr;
    ~Parsed_definition() { free_ast(tree); }
};

int parse_definition(FILE* f, const char* phrase, Parsed_definition* out)
{
    char* text = nullptr;
    if (!fread_str_alloc(&text, f))
        return 0;
    if (!text) {
        std::free(text);
        return sim_error("Incompatible restore file detected.\n");
    }
    out->text.assign(1, '\0');
    out->text += text;
    std::free(text);
    const char* start = out->text.c_str() + 1;
    const char* end = nullptr;
    // The phrase may match only the front of the text, and end tells where it stopped. Only white
    // space may follow, so a record with anything after its definition is refused.
    out->tree = console_grammar().parse_name(start, phrase, &end);
    if (!out->tree || !only_blanks(end))
        return sim_error("Incompatible restore file detected.\n");
    return 1;
}

State* rest_function(const char* name, FILE* f)
{
    Parsed_definition d;
    if (!parse_definition(f, "decl_function", &d))
        return nullptr;
    // The name of the record and the name inside its definition must agree; otherwise the restore
    // would define one object while the caller asked for another.
    if (std::strcmp(ast_text(d.tree->child(1)), name) != 0) {
        sim_error("Incompatible restore file detected.\n");
        return nullptr;
    }
    if (!define_user_function(d.tree, nullptr))
        return nullptr;
    // define_user_function tells only success or failure here, so the new state is looked up by
    // name.
    return dynamic_cast<State*>(find_name(name));
}

State* rest_macro(const char* name, FILE* f)
{
    Parsed_definition d;
    if (!parse_definition(f, "mac_define", &d))
        return nullptr;
    Ast_node* proto = d.tree->child(0);
    if (!proto || std::strcmp(ast_text(proto->child(0)), name) != 0) {
        sim_error("Incompatible restore file detected.\n");
        return nullptr;
    }
    // With a null state define_macro creates the named state itself. It parses its own copy of the
    // text, so d can be freed on return.
    Macro* m = define_macro(d.tree, nullptr);
    return m ? m->state() : nullptr;
}

int save_user_object(const State* s, FILE* f)
{
    if (!s->object())
        return 0;
    // The kinds here must match those in rest_user_object, and each save_state must write what
    // that case reads back.
    switch (s->type()) {
    case STRUCT: return s->object_as<Struct_def>()->save_state(f);
    case USER_DEFINED_VARIABLE: return s->object_as<Variable>()->save_state(f);
    case USER_DEFINED_C_FUNCTION: return s->object_as<Function>()->save_state(f);
    case MACRO: return s->object_as<Macro>()->save_state(f);
    default: return sim_error("No matching case statement found State::save_state()\n");
    }
}

State* rest_user_object(const char* name, STATE_TYPE kind, FILE* f)
{
    switch (kind) {
    case STRUCT: return restore_struct_type(f, name);
    case USER_DEFINED_VARIABLE: return restore_global_variable(f, name);
    case USER_DEFINED_C_FUNCTION: return rest_function(name, f);
    case MACRO: return rest_macro(name, f);
    default: sim_error("No matching case statement found State::rest_state()\n"); return nullptr;
    }
}

int save_or_restore(Ast_node* tree, int (*worker)(const char*, const Src_pos*))
{
    Ast_node* file = find_token(tree, "file_name");
    std::string name = file ? ast_text(file) : "";
    // Position for error reports: the file name if one was given, else the whole command, else an
    // empty position.
    Src_pos at =
        file ? Src_pos{file->start, file->end} : (tree ? Src_pos{tree->start, tree->end} : Src_pos{});
    // The worker's result is not passed on: the command ends with CMD_DONE either way.
    worker(name.c_str(), &at);
    return CMD_DONE;
}

}  // namespace

int save_cmd(Ast_node* tree)
{
    return save_or_restore(tree, save_all_state);
}

int rest_all_state(Ast_node* tree)
{
    return save_or_restore(tree, restore_all_state);
}

void install_save_trace_handlers()
{
    set_console_handler("save", save_cmd);
    set_console_handler("restore", rest_all_state);
    set_console_handler("trace", trace_cmd);
    // The kernel's save and restore code reaches script objects, watches and the trace through
    // these entries.
    Save_restore_hooks& h = save_restore_hooks;
    h.save_user_object = save_user_object;
    h.rest_user_object = rest_user_object;
    h.watch_count = watch_count;
    h.delete_watches = free_all_watches;
    h.save_watches = save_watches;
    h.rest_watches = rest_watches;
    h.reopen_trace = reopen_saved_trace;
}
