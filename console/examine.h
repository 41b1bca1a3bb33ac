// The examine and deposit commands: show or write named states, with an
// optional index range and bit range, each state kind in its own form.
#pragma once

#include <cstdint>

#include "kernel/parse/token_parser.h"

class State;

// Console handlers; both return 1.
int examine_cmd(Ast_node* tree);
int deposit_cmd(Ast_node* tree);

// A state reference (the state_name phrase): its index range and bit
// range. Returns 0 on failure, 1 normally, 2 for the fifo order form "[[".
// Without an index the indexes are -1; a star gives -2.
int eval_index_expr(Ast_node* ref, int* high, int* low, int* msb, int* lsb);

// Installs the two handlers into the console's command table.
void install_examine_handlers();

// Bits msb..lsb of elements low..high of a state held as raw words
// (least significant word first); count -1 for a scalar.
void print_bits(const Ast_node* ref, const State* s, const uint32_t* words, int high, int low, int msb,
                int lsb, int width, int count, bool related);
// Writes value into bits msb..lsb of elements low..high of the words.
// Returns 1 when written.
int deposit_bits(const Ast_node* ref, const State* s, int32_t value, bool echo, uint32_t* words, int high,
                 int low, int msb, int lsb, int width, int count);
