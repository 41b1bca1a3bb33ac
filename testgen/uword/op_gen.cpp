/*
 * Draws the operands and shift controls of random uwords from weighted distributions, and sets
 * those weights from the words of a parsed characteristic entry. An operand draw works on a
 * scratch copy of the type weights: a type that cannot be met is zeroed there and another is
 * drawn, until one fits or none is left. What fits depends on the operands already chosen and on
 * the uwords before this one, so a uword must be linked to its predecessor before it asks for
 * bypass operands or indirect shifts. A null result means that nothing fitted, and the caller has
 * to handle it.
 */
#include "testgen/uword/op_gen.h"

#include <cstring>
#include <string>

#include "kernel/messages.h"
#include "kernel/parse/token_parser.h"
#include "testgen/cg_out.h"
#include "testgen/keywords.h"
#include "testgen/model/registers.h"
#include "testgen/rand.h"
#include "testgen/uword/cg_uword.h"
#include "testgen/uword/op.h"
#include "testgen/uword/shift_op.h"

Op_gen::Op_gen(Cg_fbox* owner, int r, int width)
    : fbox(owner), op_type_dist(std::make_unique<Distribution>(op_type_names.size, op_type_names.data())),
      immed_width(width), role(r),
      reg_bank_dist(std::make_unique<Distribution>(reg_bank_names.size, reg_bank_names.data())),
      reg_type_dist(std::make_unique<Distribution>(reg_type_names.size, reg_type_names.data()))
{
}

std::unique_ptr<Op_gen> Op_gen::clone() const
{
    // Distributions are copied, not shared, so weights changed in the clone leave this generator
    // alone; only the fbox pointer is common to both. A distribution that is null here is set to
    // null in the copy too, since the constructor has just put a fresh one in its place.
    auto g = std::make_unique<Op_gen>(fbox, role, immed_width);
    g->op_type_dist = op_type_dist ? op_type_dist->clone() : nullptr;
    g->reg_bank_dist = reg_bank_dist ? reg_bank_dist->clone() : nullptr;
    g->reg_type_dist = reg_type_dist ? reg_type_dist->clone() : nullptr;
    return g;
}

// Returns 1 when both words match and the weight is set, 0 otherwise. The first word picks a
// distribution by its index in op_gen_key_names, and the second is looked up in the name table of
// that distribution. Distribution, table and count must be chosen by the same key, or the index
// would weight the wrong entry.
int Op_gen::validate_words(int w, int w2, Ast_node* phrase, int position)
{
    int key = 0;
    if (!match_gen_char_word(phrase, position, op_gen_key_names.data(), op_gen_key_names.size, &key))
        return 0;
    Distribution* d = key == 0 ? op_type_dist.get() : key == 1 ? reg_bank_dist.get() : reg_type_dist.get();
    const char* const* names = key == 0   ? op_type_names.data()
                               : key == 1 ? reg_bank_names.data()
                                          : reg_type_names.data();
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
    ++out.indent;
    if (op_type_dist)
        op_type_dist->print(out, "Probability distribution for selecting operand type (OP_TYPE):");
    if (reg_bank_dist)
        reg_bank_dist->print(out, "Probability distribution for selecting register bank (REG_BANK):");
    if (reg_type_dist)
        reg_type_dist->print(out,
                             "Probability distribution for selecting absolute vs relative reg (REG_TYPE).");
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

int Shift_op_gen::validate_words(int w, int w2, Ast_node* phrase, int position)
{
    int key = 0;
    if (!match_gen_char_word(phrase, position, shift_gen_key_names.data(), shift_gen_key_names.size, &key))
        return 0;
    int index = 0;
    if (key == 0) {
        if (!match_gen_char_word(phrase, position + 1, shift_type_names.data(), shift_type_names.size,
                                 &index))
            return 0;
        shift_type_dist->assign_weight(index, w, w2);
    } else {
        // An amount has no name table, only the bound of 32, which is the size of
        // shift_amount_dist.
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
        shift_amount_dist->print(out,
                                 "Probability distribution for selecting shift control values (SHFT_AMT).");
    --out.indent;
}

namespace {

bool is_reg_operand(const Op* o)
{
    return o && o->type != IMMED_OP && o->type != NO_DEST_OP && o->reg;
}

bool in_gpr_bank(const Reg* r)
{
    return r->bank_type == GPR_A || r->bank_type == GPR_B;
}

// The register a bypass operand of type t would read: the destination of
// the uword one (ALU bypass) or two (write bypass) places back.
Reg* bypass_source(const Cg_uword* u, int t)
{
    const Cg_uword* p = u->prev;
    if (p && t == WR_BYPASS_OP)
        p = p->prev;
    // Near the start of the list the wanted uword may not exist, and the one found may have no
    // register destination. Both give null, which makes alloc_op() drop the bypass type.
    if (!p || !p->op_dest || !is_reg_operand(p->op_dest.get()))
        return nullptr;
    return p->op_dest->reg;
}

}  // namespace

std::unique_ptr<Op> Op_gen::alloc_op(Cg_uword* u, const Op* other1, const Op* other2)
{
    if (!op_type_dist)
        return nullptr;
    // The copy lets failed types be struck out without changing the generator's own weights. Every
    // pass that ends in a break zeroes the type it drew, so no type is tried twice and the loop
    // must end.
    auto types = op_type_dist->clone();
    Rand& rnd = cg_rand();
    const int ctx = u->context();
    while (types->total_weight() != 0) {
        const int t = rnd.rand(types.get());
        if (t < 0)
            return nullptr;
        if (t > 5) {
            sim_error("Invalid operand type generated in Op_gen::alloc_op()\n");
            return nullptr;
        }
        switch (t) {
        case REG_OP: {
            std::unique_ptr<Distribution> narrowed;
            const Distribution* banks = reg_bank_dist.get();
            // Narrowing works on a copy as well. With other1 in GPR_A only that bank loses its
            // weight, while GPR_B and the transfer banks keep theirs; with other1 outside the GPR
            // banks both transfer banks are removed.
            if (is_reg_operand(other1) && banks) {
                narrowed = banks->clone();
                int b = other1->reg->bank_type;
                // Both operands cannot come from one GPR bank, nor both from transfer registers.
                if (b == GPR_A || b == GPR_B)
                    narrowed->assign_weight(b, 0);
                else {
                    narrowed->assign_weight(SRAM_XFER, 0);
                    narrowed->assign_weight(SDRAM_XFER, 0);
                }
                banks = narrowed.get();
            }
            // If no bank is left, or alloc_reg() finds no register, the operand type is dropped
            // and the loop tries another.
            if (banks && banks->total_weight() != 0) {
                if (Reg* r = fbox->regs.alloc_reg(ctx, banks, role, reg_type_dist.get()))
                    return std::make_unique<Op>(Op::reg_op(r, REG_OP));
            }
            break;
        }
        case ALU_BYPASS_OP:
        case WR_BYPASS_OP: {
            // A bypass supplies a value to be read, so a pure destination does not take one.
            if (role == 1)
                break;
            Reg* r = bypass_source(u, t);
            // The register must have no allocation in this context; for ALL_THREADS the count of
            // slot(0) is the one tested.
            if (!r || r->alloc_count[r->slot(ctx == ALL_THREADS ? 0 : ctx)] != 0 || !in_gpr_bank(r))
                break;
            // A bypassed value still counts against the bank of its register, so it is refused
            // when either of the other operands uses that bank.
            if ((is_reg_operand(other1) && other1->reg->bank_type == r->bank_type) ||
                (is_reg_operand(other2) && other2->reg->bank_type == r->bank_type))
                break;
            r->allocate(1, ctx);
            return std::make_unique<Op>(Op::reg_op(r, t));
        }
        case IMMED_OP: {
            // An immediate beside an immediate other1 is refused, which keeps a pair of sources
            // from both being immediates.
            if (other1 && other1->type == IMMED_OP)
                break;
            auto o = std::make_unique<Op>(Op::immed_op(0xDEADBEEF));
            generate_immed_value(*o);
            return o;
        }
        case NO_DEST_OP: {
            auto o = std::make_unique<Op>();
            o->type = NO_DEST_OP;
            return o;
        }
        case DEST_OP_IS_SRC_OP: {
            if (!other1 && !other2)
                break;
            // The draw decides which operand is tried first, so either can be reused when both are
            // in a GPR bank; the other one is the fallback.
            const bool first = rnd.rand_range(1, 0) == 1;
            const Op* order[2] = {first ? other1 : other2, first ? other2 : other1};
            for (const Op* o : order)
                if (is_reg_operand(o) && in_gpr_bank(o->reg))
                    return std::make_unique<Op>(Op::reg_op(o->reg, DEST_OP_IS_SRC_OP));
            break;
        }
        }
        types->assign_weight(t, 0);
    }
    return nullptr;
}

std::unique_ptr<Op> Op_gen::gen_op(Cg_uword* u, const Op* other1, const Op* other2)
{
    auto o = alloc_op(u, other1, other2);
    // An immediate or an empty destination holds no register, so there is nothing to take back for
    // it.
    if (o && o->is_register() && o->reg)
        o->reg->allocate(-1, u->context());
    return o;
}

int Op_gen::generate_immed_value(Op& op) const
{
    if (immed_width <= 0) {
        sim_error("No valid immediate data width specified in Op_gen::generate_immed_value()\n");
        return 0;
    }
    uint32_t v = cg_rand().rand_range(0, 0);
    // Keeps the low immed_width bits: a width of 8 gives the mask 0xFF. Widths of 32 and up skip
    // the mask, because shifting a 32-bit one by 32 is undefined.
    op.immed = immed_width >= 32 ? v : v & ((1u << immed_width) - 1);
    return 1;
}

std::unique_ptr<Shift_op> Shift_op_gen::alloc_shift_op(Cg_uword* u) const
{
    if (!shift_type_dist || !shift_amount_dist)
        return nullptr;
    Rand& rnd = cg_rand();
    int t = rnd.rand(shift_type_dist.get());
    if (t < 0)
        return nullptr;
    auto s = std::make_unique<Shift_op>();
    if (t == IND_LEFT_SHF || t == IND_RIGHT_SHF) {
        // The indirect amount is the A operand of an ALU uword right before.
        const Cg_uword* p = u->prev;
        if (p && (p->kind == K_ALU || p->kind == K_ALU_SHF) && is_reg_operand(p->op_a.get())) {
            Cg_uword* sh = const_cast<Cg_uword*>(p)->shadowing_uword();
            if (!sh || !sh->swaps_context()) {
                s->type = t;
                // The whole source value is kept here; Shift_op::effective_amount() reduces it to
                // 0..31 when the shift is applied.
                s->amount = p->a_value;
                return s;
            }
        }
        // The indirect form is not possible after this predecessor, so the type is drawn again
        // from a copy with both indirect types struck out. A generator that allows only indirect
        // shifts then yields no shift control at all.
        auto direct = shift_type_dist->clone();
        direct->assign_weight(IND_LEFT_SHF, 0);
        direct->assign_weight(IND_RIGHT_SHF, 0);
        if (direct->total_weight() == 0)
            return nullptr;
        t = rnd.rand(direct.get());
        if (t < 0)
            return nullptr;
    }
    int amount = rnd.rand(shift_amount_dist.get());
    if (amount < 0)
        return nullptr;
    s->type = t;
    s->amount = static_cast<uint32_t>(amount);
    return s;
}
