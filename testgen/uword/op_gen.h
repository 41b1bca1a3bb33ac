// The per-kind generators of operands and shift controls: the Distributions
// a uword kind draws its operands from.
#pragma once

#include <memory>

#include "testgen/distribution.h"

struct Ast_node;
class Cg_fbox;
class Cg_out;
class Cg_uword;
class Op;
struct Shift_op;

class Op_gen {
public:
    Op_gen(Cg_fbox* fbox, int role, int immed_width);

    Cg_fbox* fbox;
    std::unique_ptr<Distribution> op_type_dist;   // op_type_names
    int immed_width;                              // 0: no immediates
    int role;                                     // 0 source, 1 destination, 2 both
    std::unique_ptr<Distribution> reg_bank_dist;  // reg_bank_names
    std::unique_ptr<Distribution> reg_type_dist;  // reg_type_names

    std::unique_ptr<Op_gen> clone() const;
    // An operand for u beside those already chosen: none when no operand
    // type is possible. A register drawn here stays allocated.
    std::unique_ptr<Op> alloc_op(Cg_uword* u, const Op* other1, const Op* other2);
    // alloc_op, leaving the register free for the uword's later draws.
    std::unique_ptr<Op> gen_op(Cg_uword* u, const Op* other1, const Op* other2);
    int generate_immed_value(Op& op) const;
    // Words position and position + 1 of a characteristic entry.
    int validate_words(int w, int w2, Ast_node* phrase, int position);
    void print(Cg_out& out, const char* title) const;
};

class Shift_op_gen {
public:
    Shift_op_gen();

    std::unique_ptr<Distribution> shift_type_dist;    // shift_type_names
    std::unique_ptr<Distribution> shift_amount_dist;  // 0..31

    std::unique_ptr<Shift_op_gen> clone() const;
    std::unique_ptr<Shift_op> alloc_shift_op(Cg_uword* u) const;
    int validate_words(int w, int w2, Ast_node* phrase, int position);
    void print(Cg_out& out, const char* title) const;
};
