// The script language's part of the console grammar.
#pragma once

#include "kernel/parse/token_parser.h"

// Defines the language's phrases and the shared phrases of the console
// commands into the console grammar. 0 when the delimiter cannot be defined.
int define_script_grammar();

Token_def* script_expr_token();
Token_def* script_array_spec_token();

// Handlers of the script-language entries of the command table.
int c_statement_cmd(Ast_node* tree);
int decl_function_cmd(Ast_node* tree);
int watch_cmd(Ast_node* tree);
