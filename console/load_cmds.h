// The load commands that put file contents into simulated storage:
// load_uc (a listing into a control store), load_list_file (a listing's
// words into an array or memory) and load_bin_file (32-bit words of a
// binary file into an array). load_uof_file lives with the UOF loader.
#pragma once

#include <string>

#include "kernel/parse/token_parser.h"

// Console handlers. load_uc returns 7 (every command file ends) when the
// listing cannot be read; every other outcome returns 1.
int load_uc_cmd(Ast_node* tree);
int load_list_file_cmd(Ast_node* tree);
int load_bin_file_cmd(Ast_node* tree);

// The name to open for a file of a numbered microcode version: unchanged
// while sim.uc_ver_num is negative, else the name without its extension
// followed by "_<version>" and the given extension (prog.list with
// version 3 and ".list" gives prog_3.list).
std::string versioned_file_name(const char* name, const char* extension);
