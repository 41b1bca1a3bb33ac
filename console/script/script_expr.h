// Expression and statement trees of the script language: built once from
// the parse trees of the console grammar, then executed many times (watch
// statements and function bodies are never reparsed).
#pragma once

#include <cstdint>
#include <string>

#include "console/script/script_values.h"
#include "kernel/messages.h"
#include "kernel/parse/token_parser.h"

// Token codes of the language's phrases, as the grammar defines them.
enum Script_code : int {
    SC_EXPR = 100,
    SC_SUB_EXPR = 101,
    SC_UOP = 102,
    SC_BIN_OP = 103,
    SC_POST_UOP = 104,
    SC_OPERAND = 105,
    SC_NUMBER = 106,
    SC_HEX_NUM = 107,
    SC_INT_NUM = 108,
    SC_EXT_C_VAR = 109,
    SC_STRING = 110,
    SC_INDEX = 111,
    SC_ARGUMENTS = 112,
    SC_C_STATEMENT = 114,
    SC_EXPR_STATEMENT = 115,
    SC_CODE_BLOCK = 116,
    SC_IF = 117,
    SC_FOR = 118,
    SC_WHILE = 119,
    SC_BREAK = 120,
    SC_CONTINUE = 121,
    SC_RETURN = 122,
    SC_DECL_FUNCTION = 123,
    SC_DECLARE = 124,
    SC_TYPEDEF = 125,
    SC_DECL_INT = 126,
    SC_DECL_CHAR = 127,
    SC_DECL_VOID = 128,
    SC_DECL_STRUCT = 129,
    PREC_UNARY = 14,
    PREC_ASSIGN = 2,
};

enum Expr_kind : int {
    EK_UNSET = 0,
    EK_INDEXED_NAME = 1,
    EK_SUB = 2,
    EK_NAME = 3,
    EK_INDEX = 4,
    EK_CALL = 5,
    EK_NUMBER = 6,
    EK_STRING = 7,
    EK_COMMA = 8,
    EK_PERIOD = 9,
    EK_ARROW = 10,
    EK_DEREF = 11,
    EK_MULT = 12,
    EK_NEG = 13,
    EK_SUB_OP = 14,
    EK_ADDR = 15,
    EK_BIT_AND = 16,
    EK_ADD = 17,
    EK_DIV = 18,
    EK_MOD = 19,
    EK_NOT = 20,
    EK_XOR = 21,
    EK_BIT_INV = 22,
    EK_LES = 23,
    EK_GTR = 24,
    EK_BIT_OR = 25,
    EK_ASSIGN = 26,
    EK_DECR = 27,
    EK_ASSIGN_SUB = 28,
    EK_LOG_AND = 29,
    EK_ASSIGN_AND = 30,
    EK_INCR = 31,
    EK_ASSIGN_ADD = 32,
    EK_ASSIGN_DIV = 33,
    EK_ASSIGN_MULT = 34,
    EK_ASSIGN_MOD = 35,
    EK_NEQ = 36,
    EK_ASSIGN_XOR = 37,
    EK_LSH = 38,
    EK_LEQ = 39,
    EK_RSH = 40,
    EK_GEQ = 41,
    EK_LOG_OR = 42,
    EK_ASSIGN_OR = 43,
    EK_EQS = 44,
    EK_ASSIGN_LSH = 45,
    EK_ASSIGN_RSH = 46,
    EK_EMPTY = 47,
    EK_DECLARATION = 48,
    EK_INT_TYPE = 49,
    EK_STRUCT_TYPE = 50,
};

struct Expr_node : Parsed_object {
    Expr_node() = default;
    ~Expr_node() override;
    Expr_node(const Expr_node&) = delete;
    Expr_node& operator=(const Expr_node&) = delete;

    Src_pos parse_position() const override { return ast_pos(parse); }

    // The binding of a name node, valid while the epoch is current.
    void set_binding(Variable* v, bool owned);
    void drop_binding();

    Expr_node* left = nullptr;
    Expr_node* right = nullptr;
    Ast_node* parse = nullptr;
    Expr_node* sub = nullptr;
    int kind = EK_UNSET;
    Variable* binding = nullptr;
    bool owns_binding = false;
    uint32_t epoch = 0;
    bool checked = false;  // a sub-expression passed the validity test
    std::string joined;    // a dotted name made by '.'
    bool has_joined = false;
};

enum Stmt_kind : int {
    SK_EXPR = 0,
    SK_IF = 1,
    SK_WHILE = 2,
    SK_FOR = 3,
    SK_BLOCK = 4,
    SK_FUNCTION_BLOCK = 5,
    SK_BREAK = 6,
    SK_CONTINUE = 7,
    SK_RETURN = 8,
    SK_DECLARATION = 9,
};

// Results of execute_c_statement.
enum Stmt_result : int {
    SR_ERROR = 0,
    SR_DONE = 1,
    SR_CMD_RETURN = 2,
    SR_BREAK = 3,
    SR_CONTINUE = 4,
    SR_RETURN = 5,
    SR_STOPPED = 7,
};

struct Stmt_node {
    Stmt_node() = default;
    ~Stmt_node();
    Stmt_node(const Stmt_node&) = delete;
    Stmt_node& operator=(const Stmt_node&) = delete;

    int kind = SK_EXPR;
    Expr_node* expr = nullptr;
    int child_count = 0;
    Stmt_node** children = nullptr;
};

Stmt_node* parse_c_statement(Ast_node* node, int node_is_statement);
int execute_c_statement(Stmt_node* tree, Variable** slot, int in_loop);
Expr_node* parse_c_expr(Ast_node* node);
int execute_c_expr(Expr_node* tree, Variable** slot, int which);
Expr_node* get_expr_in_list(Expr_node* tree, int n);
// Number of elements of a comma list (0 for none).
int expr_list_length(Expr_node* tree);
int get_num(Ast_node* node);
void free_stmt_tree(Stmt_node* tree);
void free_expr_tree(Expr_node* tree);

// True, after an error at the node (or without a position), when the
// thread's stack is too nearly used up for the script to go deeper.
bool script_stack_exhausted(const Parsed_object* at);

// The operator's text of an operator node (for messages).
const char* expr_op_text(const Expr_node* node);

// Declarations.
Expr_node* build_declaration(Ast_node* declare);
int execute_declaration(Expr_node* decl, Variable** slot);
int declare_variable(Ast_node* type, State* memory, Struct_def* st, Ast_node* declarator, Variable** out);

// The console handlers' bodies: one statement line, one function
// declaration.
int run_c_statement_line(Ast_node* tree);
int run_decl_function_line(Ast_node* tree);
