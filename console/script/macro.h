// Console macros: #define and #undef, and the expansion of every console
// and command-file line before it is dispatched. Each macro is also a named
// state of kind MACRO, so it can be examined, saved and restored.
#pragma once

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kernel/parse/token_parser.h"
#include "kernel/state/state.h"

class Macro : public State_object {
public:
    ~Macro() override;  // unlinks the macro (its state is being destroyed)

    const char* name() const { return name_.c_str(); }
    const std::string& definition() const { return definition_; }
    // The body: from its first token to the end of the definition.
    std::string body() const { return definition_.substr(body_pos_); }
    int param_count() const { return int(params_.size()); }
    int body_token_count() const { return body_tokens_; }
    State* state() const { return state_; }

    // Expansion bookkeeping: a macro is not expanded inside its own
    // expansion; the argument slots hold the current invocation's texts.
    bool expanding_now() const { return expanding_; }
    void set_expanding(bool on) { expanding_ = on; }
    void set_args(const std::vector<std::string>& args) { args_ = args; }
    // The body with the arguments put in for the parameters.
    std::string substituted() const;

    // The expanded text, or nothing when nothing was expanded. top != 0 for
    // a console line: the #, ### and ## operators are applied only inside
    // macro bodies.
    static std::optional<std::string> macro_expand(const char* text, int top);

    // The definition as a length-prefixed string.
    int save_state(FILE* f) const;
    // Reads a definition and defines the macro again, attached to state.
    static int rest_state(FILE* f, State* state);

private:
    friend Macro* define_macro(Ast_node* tree, State* state);
    friend Macro* find_macro(const char* name);
    Macro() = default;

    Macro* next_ = nullptr;
    std::string definition_;  // preceded by a zero byte in storage_
    std::unique_ptr<char[]> storage_;
    Ast_node* tree_ = nullptr;
    std::string name_;
    size_t body_pos_ = 0;
    int body_tokens_ = 0;
    std::vector<std::string> params_;
    std::vector<std::string> args_;  // argument slots of the invocation
    bool expanding_ = false;
    State* state_ = nullptr;
};

// The macro of that name, or null.
Macro* find_macro(const char* name);
// Head of the macro list (newest first).
Macro* macro_list();
// Defines a macro from a parsed #define line; with a state (restore) the
// macro is attached to it. Null after a reported error.
Macro* define_macro(Ast_node* tree, State* state = nullptr);

int define_cmd(Ast_node* tree);
int undef_cmd(Ast_node* tree);

// 1 when the name after a conditional directive word is a defined macro.
int macro_is_defined(const char* line);
