// Watch statements and script functions: named script objects that are
// also states (kinds WATCH and USER_DEFINED_C_FUNCTION), so their names
// cannot collide with other states and save and restore carry them.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "console/err_ctx.h"
#include "console/script/script_expr.h"
#include "kernel/state/state.h"

struct Watched_state {
    State* state = nullptr;
    // The last sample: as many words as the widest value of the state.
    std::vector<uint32_t> last;
    int last_valid = 0;
    int element = -1;
};

class Watch : public State_object {
public:
    Watch() = default;
    ~Watch() override;  // free_watch
    Watch(const Watch&) = delete;
    Watch& operator=(const Watch&) = delete;

    // Samples one entry: true when it changed since the last sample.
    bool sample_state(Watched_state& w);
    void free_watch();

    int save_state(FILE* f) const;

    // State_object: the state's value is the enabled flag.
    int read_value(uint32_t* words, bool* valid) override;
    int write_value(int32_t v) override;

    std::string name;
    Watch* link = nullptr;
    State* state = nullptr;
    std::unique_ptr<char[]> text_store;  // zero byte, then the text
    const char* text = "";
    int enabled = 1;
    int priority = 0;
    std::vector<Watched_state> watched;
    Ast_node* tree = nullptr;  // parse tree over text_store
    Stmt_node* statement = nullptr;
    Expr_node* watch_list = nullptr;
    Err_ctx ctx;
    bool linked = false;
    bool running = false;
};

int watch_cmd_body(Ast_node* tree);
// Defines a watch from a tree over text the watch owns (text_store).
int define_watch(Ast_node* tree, std::unique_ptr<char[]> text_store, Watch** out);
int run_watches(int phase);
void free_all_watches();
Watch* watch_list_head();
int watch_count();
int save_watches(FILE* f);
int rest_watches(FILE* f);

// A host function: up to 3 texts, then up to 5 ints, returning an int; the
// registered signature tells its real parameter list.
using Imported_fn = void (*)();

class Function : public State_object {
public:
    Function() = default;
    ~Function() override;  // free_function
    Function(const Function&) = delete;
    Function& operator=(const Function&) = delete;

    int execute(Expr_node* call, Variable** slot);
    int execute_imported_function(Expr_node* call, Variable** slot);
    void free_function();
    int save_state(FILE* f) const;

    bool imported() const override { return fn != nullptr; }
    bool executing() const override { return active_calls > 0; }

    std::string name;
    Function* link = nullptr;
    Ast_node* tree = nullptr;
    Stmt_node* body = nullptr;
    std::unique_ptr<char[]> text_store;  // zero byte, then the text
    std::string text;
    State* state = nullptr;
    Err_ctx ctx;
    int signature = 0;
    Imported_fn fn = nullptr;
    int active_calls = 0;
    bool linked = false;
};

int define_user_function(Ast_node* tree, State* state);
int define_imported_function(const char* name, Imported_fn fn, int texts, int ints);
Function* find_function(const char* name);
int typedef_match(Ast_node* type, Variable_kind kind, int pointer);

// Restore: each reads the record written by the object's save_state and
// registers the object under the name. Null after a report.
State* restore_global_variable(FILE* f, const char* name);
State* restore_struct_type(FILE* f, const char* name);
State* restore_user_function(FILE* f, const char* name);
