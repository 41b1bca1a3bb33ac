/*
 * Holds the weighted choices from which operands and shifts are generated, and lets input phrases
 * change them. validate_words() matches a key word and then a value word, and stores the weights
 * in the distribution the key names. clone() gives a generator distributions of its own, so later
 * weight changes do not reach the source. print() writes the current distributions out under a
 * title.
 */
#include "testgen/op_gen.h"

#include <cstring>
#include <string>

#include "kernel/messages.h"
#include "kernel/token_parser.h"
#include "testgen/cg_out.h"
#include "testgen/keywords.h"

Op_gen::Op_gen(Cg_fbox* owner, int r, int width)
    : fbox(owner),
      op_type_dist(std::make_unique<Distribution>(op_type_names.size, op_type_names.data())),
      immed_width(width),
      role(r),
      reg_bank_dist(std::make_unique<Distribution>(reg_bank_names.size, reg_bank_names.data())),
      reg_type_dist(std::make_unique<Distribution>(reg_type_names.size, reg_type_names.data()))
{
}

std::unique_ptr<Op_gen> Op_gen::clone() const
{
    auto g = std::make_unique<Op_gen>(fbox, role, immed_width);
    // Replaces the distributions made by the constructor; one that is absent in the source stays
    // absent in the copy. The owner pointer is shared.
    g->op_type_dist = op_type_dist ? op_type_dist->clone() : nullptr;
    g->reg_bank_dist = reg_bank_dist ? reg_bank_dist->clone() : nullptr;
    g->reg_type_dist = reg_type_dist ? reg_type_dist->clone() : nullptr;
    return g;
}

// Returns 1 once a weight is stored. A 0 with no message from this function means the key or value
// word did not match; a missing distribution is reported first.
int Op_gen::validate_words(int w, int w2, Ast_node* phrase, int position)
{
    int key = 0;
    if (!match_gen_char_word(phrase, position, op_gen_key_names.data(), op_gen_key_names.size, &key))
        return 0;
    // The three selections must follow the same key order. The constructor sized each distribution
    // from the same name table, so a matched index fits it.
    Distribution* d = key == 0 ? op_type_dist.get() : key == 1 ? reg_bank_dist.get() : reg_type_dist.get();
    const char* const* names = key == 0 ? op_type_names.data() : key == 1 ? reg_bank_names.data() : reg_type_names.data();
    int count = key == 0 ? op_type_names.size : key == 1 ? reg_bank_names.size : reg_type_names.size;
    int index = 0;
    if (!match_gen_char_word(phrase, position + 1, names, count, &index))
        return 0;
    if (!d) {
        sim_error("The operand generator has no %s distribution for \"%s\".\n", op_gen_key_names[key],
                  gen_char_phrase_text(phrase).c_str());
        return 0;
    }
    d->assign_weight(index, w, w2);
    return 1;
}

void Op_gen::print(Cg_out& out, const char* title) const
{
    out.comment_prefix();
    out.write(std::string(title) + "\n");
    // Indents the distributions below the title; the decrement at the end restores the caller's
    // level.
    ++out.indent;
    if (op_type_dist)
        op_type_dist->print(out, "Probability distribution for selecting operand type (OP_TYPE):");
    if (reg_bank_dist)
        reg_bank_dist->print(out, "Probability distribution for selecting register bank (REG_BANK):");
    if (reg_type_dist)
        reg_type_dist->print(out, "Probability distribution for selecting absolute vs relative reg (REG_TYPE).");
    --out.indent;
}

Shift_op_gen::Shift_op_gen()
    : shift_type_dist(std::make_unique<Distribution>(shift_type_names.size, shift_type_names.data())),
      shift_amount_dist(std::make_unique<Distribution>(32))
{
}

std::unique_ptr<Shift_op_gen> Shift_op_gen::clone() const
{
    auto g = std::make_unique<Shift_op_gen>();
    g->shift_type_dist = shift_type_dist ? shift_type_dist->clone() : nullptr;
    g->shift_amount_dist = shift_amount_dist ? shift_amount_dist->clone() : nullptr;
    return g;
}

// Works like the operand version, but with two keys: 0 selects the shift type, the other the shift
// amount.
int Shift_op_gen::validate_words(int w, int w2, Ast_node* phrase, int position)
{
    int key = 0;
    if (!match_gen_char_word(phrase, position, shift_gen_key_names.data(), shift_gen_key_names.size, &key))
        return 0;
    int index = 0;
    if (key == 0) {
        if (!match_gen_char_word(phrase, position + 1, shift_type_names.data(), shift_type_names.size, &index))
            return 0;
        shift_type_dist->assign_weight(index, w, w2);
    } else {
        // Amounts have no name table; the limit of 32 equals the size of shift_amount_dist.
        if (!match_gen_char_word(phrase, position + 1, nullptr, 32, &index))
            return 0;
        shift_amount_dist->assign_weight(index, w, w2);
    }
    return 1;
}

void Shift_op_gen::print(Cg_out& out, const char* title) const
{
    out.comment_prefix();
    out.write(std::string(title) + "\n");
    ++out.indent;
    if (shift_type_dist)
        shift_type_dist->print(out, "Probability distribution for selecting shift control type (SHFT_TYPE).");
    if (shift_amount_dist)
        shift_amount_dist->print(out, "Probability distribution for selecting shift control values (SHFT_AMT).");
    --out.indent;
}
