// The script language's one value type, its scopes and how names resolve
// to script variables and simulator states.
//
// Every expression of the console's C-like language evaluates to a
// Variable: a plain int, a text constant, a reference to a state or to one
// element of an arrayed state, a location in simulated memory, a struct
// pointer, or nothing. Variables declared outside any block are global:
// each is the storage of a USER_DEFINED_VARIABLE state.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "kernel/messages.h"
#include "kernel/state/state.h"

struct Ast_node;
struct Expr_node;
class Struct_def;

// The stored numbers appear in save files.
enum class Variable_kind : int32_t {
    NONE = 0,
    NAME = 1,        // a name not bound yet (also a dotted name being built)
    STRING = 2,      // a text constant, held in the name
    STRUCT_REF = 3,  // a struct in memory; with the pointer flag a struct pointer
    INT = 4,         // an int, an int cell in memory, or (pointer) an address
    ELEMENT = 5,     // one element of an arrayed state
    STATE_REF = 6,   // a state bound by name
    VOID = 7,        // no value
};

class Variable : public State_object {
public:
    Variable() = default;
    Variable(Variable_kind kind, const char* name, int pointer);
    // The result of an arithmetic or comparison operator: pointer-ness,
    // memory and struct type follow the operands.
    Variable(Variable_kind kind, const Variable* left, const Variable* right, const char* name, int pointer);
    ~Variable() override;
    Variable(const Variable&) = delete;
    Variable& operator=(const Variable&) = delete;

    // A new, unnamed, non-persistent copy.
    Variable* clone() const;

    const char* name() const { return named ? name_text.c_str() : nullptr; }
    // The name, or "(unnamed)" for messages.
    const char* shown_name() const { return named ? name_text.c_str() : "(unnamed)"; }
    void set_name(const char* text);

    // The int the value stands for: 1 on success, 0 after a report.
    int get_value(int32_t* out, const Expr_node* node);
    // Reads the memory location the value refers to.
    int get_mem_value(int32_t* out, const Expr_node* node) const;
    // Writes the location the value refers to; 1 on success.
    int dep_mem_value(int32_t v);
    // Prints the value for the console; 0 when it could not be read.
    int print();

    // Save-file record of a global variable (after the state's name).
    int save_state(FILE* f) const;
    // Reads a record into a new variable bound to the state; null after a
    // report.
    static Variable* rest_state(FILE* f, State* state);

    // State_object: a global variable's state reads and writes the int.
    int read_value(uint32_t* words, bool* valid) override;
    int write_value(int32_t v) override;

    Variable* link = nullptr;
    std::string name_text;
    bool named = false;
    Variable_kind kind = Variable_kind::NONE;
    int pointer = 0;
    int32_t value = 0;
    int32_t index = -1;
    int high_half = 0;
    State* bound_state = nullptr;
    Struct_def* struct_type = nullptr;
    State* memory = nullptr;
    bool persistent = false;
    bool is_global = false;  // the storage of a USER_DEFINED_VARIABLE state
};

// Destroys a temporary and clears the slot; persistent values stay.
void release_value(Variable** slot);

// One level of block nesting.
struct Block_scope {
    Block_scope* enclosing = nullptr;
    Variable* variables = nullptr;  // newest first
    Struct_def* structs = nullptr;  // newest first
};

// The innermost scope, null at console level.
Block_scope* current_scope();
void push_scope();
// Destroys the innermost scope with its variables and struct types.
void pop_scope();

// Bumped whenever a state that expression nodes may have bound goes away;
// a node bound under an older epoch resolves its name again.
uint32_t binding_epoch();
void bump_binding_epoch();

// 1 when the text may name a variable or function; else reports at the
// node and gives 0.
int check_reserved_name(const char* text, const Ast_node* node);
bool is_reserved_name(const char* text);

Variable* find_variable(const char* name, int innermost_only);
// Resolves the name of a name node of an expression.
int resolve_name(Expr_node* node, Variable** out);
// Binds a NAME value to a state; 1 on success.
int state_var_mapper(Variable* v, int allow_wide);
void record_state_var(State* s);
void clear_state_var_records();

int check_assignable(Variable* target, const char* op, const Expr_node* node);
int assign_value(Variable* target, Variable* source, const Expr_node* node);

// A console-level int variable with its state, as a declaration makes it
// (the host interface defines variables this way). Null after a report.
Variable* define_console_variable(const char* name);

// The parse position of a node, for messages.
inline Src_pos ast_pos(const Ast_node* n);

// Reads any state's value (element index for arrayed ones) into a buffer
// wide enough for it; 1 on success, *status as State::read gives it.
int read_state_words(const State* s, int index, std::basic_string<uint32_t>* words, int* status = nullptr);
// Words one value of the state takes (never less than State::word_count).
int state_value_words(const State* s);
// The bit width of one value of the state, taken from its object when the
// state's own field cannot hold it.
int state_value_width(const State* s);

// The kernel hook entries of the script language (watches, global
// variables on reset).
void install_script_hooks();

#include "kernel/parse/token_parser.h"
inline Src_pos ast_pos(const Ast_node* n)
{
    return n ? Src_pos{n->start, n->end} : Src_pos{};
}
