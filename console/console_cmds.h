// Handlers of the console's own commands, and the hooks through which the
// console reaches tools that live in other libraries.
#pragma once

#include <string>

#include "kernel/parse/token_parser.h"

// Command files.
int ind_file_cmd(Ast_node* tree);

// Run control.
int go_cmd(Ast_node* tree);
int go_clk_domain_cmd(Ast_node* tree);
int goto_cmd(Ast_node* tree);
int ubreak_cmd(Ast_node* tree);
// Lists the statistics collectors with their titles.
int statistics_cmd(Ast_node* tree);
int sim_time_cmd(Ast_node* tree);
int sim_reset_cmd(Ast_node* tree);
int debug_cmd(Ast_node* tree);
int exit_cmd(Ast_node* tree);
int return_cmd(Ast_node* tree);

// Log files: log opens one (or lists them), close closes one or all.
int log_cmd(Ast_node* tree);
int close_cmd(Ast_node* tree);

// The simulator console's help text of a command or help topic, or null;
// another console of the process that has the same command shows it too.
const char* console_help_text(const char* command);

// Configuration and environment.
int path_cmd(Ast_node* tree);
int set_clk_freq_cmd(Ast_node* tree);
int connect_cmd(Ast_node* tree);
int config_cmd(Ast_node* tree);
int time_cmd(Ast_node* tree);
int version_cmd(Ast_node* tree);
int dev_test_cmd(Ast_node* tree);
int mcasm_cmd(Ast_node* tree);
int code_gen_cmd(Ast_node* tree);

void version_print();
void print_search_path();

// The program's own path (the first argument), passed on to the assembler.
void set_console_program_path(const char* path);
const char* console_program_path();

// The built-in assembler: an argument vector as the assembler's own main
// takes it. Null while the assembler is not linked in.
extern int (*console_mcasm_runner)(int argc, char** argv);

// What code_gen passes to the random test generator.
struct Code_gen_request {
    int seed = -1;          // -1: seeded from the time of day
    std::string base_name;  // empty: none
    std::string char_file;
    int mode = 0;
    int file_number = 0;
    int extra = 0;
    int revision = 0;  // param.major_stepping
};
extern int (*console_code_gen_runner)(const Code_gen_request& request);
