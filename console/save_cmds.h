// The save, restore and trace commands, and the script language's part of
// save files (user states, macros, functions and watches).
#pragma once

#include "kernel/parse/token_parser.h"

// Console handlers; each returns 1.
int save_cmd(Ast_node* tree);
int rest_all_state(Ast_node* tree);
int trace_cmd(Ast_node* tree);

// Re-creates a binary trace after a restore from its saved file-and-
// signals text, which may hold nothing but trace arguments. 1 when opened.
int reopen_saved_trace(const char* saved);

// Installs the three handlers and the script language's save and restore
// entries. Start-up calls it once the commands are registered.
void install_save_trace_handlers();
