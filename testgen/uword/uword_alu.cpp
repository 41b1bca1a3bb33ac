/*
 * Generates the arithmetic, shift, bit-search, immediate and nop uwords of a random program and
 * predicts what they leave behind. A generator links its uword behind the previous one, draws the
 * operands the caller did not give, and either gives up through fail() or calls apply(). That step
 * computes the result, notes how far it is known and writes the destination, so later uwords build
 * on that state. The bit searches also keep running results in the fbox, so uwords must be applied
 * in program order and searches destroyed in reverse. The printers show the prediction as a
 * comment above the instruction.
 */
#include "testgen/uword/uword_alu.h"

#include "kernel/messages.h"
#include "testgen/keywords.h"
#include "testgen/model/alu_predict.h"
#include "testgen/model/registers.h"
#include "testgen/rand.h"
#include "testgen/uword/op_gen.h"
#include "testgen/uword/uword_chars.h"
#include "testgen/uword/uword_kind.h"

namespace {

using cg_kind::fail;

bool reg_dest(const Op* o)
{
    return o && o->is_register() && o->reg;
}

const char* op_text(const std::unique_ptr<Op>& o)
{
    // Op::print() reuses its buffer, so the texts for one print call are copied into five slots
    // used in turn. A returned pointer holds until the fifth call after it; the printers here need
    // at most three at a time.
    static std::string keep[5];
    static int next = 0;
    std::string& s = keep[next++ % 5];
    s = o ? o->print() : "";
    return s.c_str();
}

std::string shift_text(const Shift_op* s, bool with_value)
{
    // Returned as a string, because the next Shift_op::print() overwrites the shared buffer.
    return s ? s->print(with_value) : "";
}

// The two sources and the destination of a two-source uword: the ones the
// caller gave, the others drawn in this order.
void draw_operands(Cg_fbox* f, Cg_uword* u, std::unique_ptr<Op> dest, std::unique_ptr<Op> a,
                   std::unique_ptr<Op> b)
{
    // Each draw is told which operands are already there, so that bank and immediate rules can
    // hold between them. After a failed draw the later ones are skipped; what there is goes into u
    // all the same, and the caller tests for the gaps.
    if (!a)
        a = f->gen_src_op(u, b.get());
    if (a && !b)
        b = f->gen_src_op(u, a.get());
    if (a && b && !dest)
        dest = f->gen_dest_op(u, a.get(), b.get());
    u->op_a = std::move(a);
    u->op_b = std::move(b);
    u->op_dest = std::move(dest);
}

}  // namespace

// ---- alu -----------------------------------------------------------------------------

Cg_uword_alu::Cg_uword_alu(Cg_fbox* f, Cg_uword* p, int k) : Cg_uword(f, p, k)
{
    sets_cc = true;
}

Cg_uword* Cg_uword_alu::gen_uword(Cg_fbox* f, Cg_uword* previous, std::unique_ptr<Op> dest,
                                  std::unique_ptr<Op> a, std::unique_ptr<Op> b, int op)
{
    auto* u = new Cg_uword_alu(f, previous);
    draw_operands(f, u, std::move(dest), std::move(a), std::move(b));
    // NO_ALU_OP asks for a drawn operation. The draw comes after the operands are stored, since
    // gen_alu_op() is handed u.
    u->alu_op = op != NO_ALU_OP ? op : f->gen_alu_op(u);
    u->record_samples();
    if (!u->op_a || !u->op_b || !u->op_dest || u->alu_op == NO_ALU_OP)
        return fail(u);
    u->apply();
    return u;
}

int Cg_uword_alu::apply()
{
    const int c = context();
    // Both sources are read before write_dest(), because the destination may be the very register
    // one of them names.
    a_value = op_a->value(c);
    b_value = op_b->value(c);
    alu_out = alu_shift_function(a_value, alu_op, b_value, shift_op.get());
    a_valid = known(op_a.get());
    b_valid = known(op_b.get());
    alu_valid = cc_valid = carry_valid = a_valid && b_valid;
    // +IFSIGN and +CARRY are exact only when the flags they read are.
    if (alu_op == 9 || alu_op == 14) {
        // The flag comes from the uword that cc_source() finds, starting at gen_prev. Operation 14
        // needs that uword's carry_valid as well as its cc_valid; for operation 9 cc_valid is
        // enough. With no such uword the flag is unknown, and so are this result and its flags,
        // even when both operands are known.
        Cg_uword* s = alu_op == 9 ? (gen_prev ? gen_prev->cc_source(true) : nullptr)
                                  : (gen_prev ? gen_prev->cc_source(false) : nullptr);
        const bool flag_known = s && s->cc_valid && (alu_op == 9 || s->carry_valid);
        alu_valid = cc_valid = carry_valid = alu_valid && flag_known;
    }
    write_dest(alu_out);
    dest_valid = alu_valid && reg_dest(op_dest.get());
    return 1;
}

void Cg_uword_alu::print_source()
{
    fbox->print("\t; %08X = %08X %s %08X;  %s\n", alu_out, a_value, alu_op_name(), b_value,
                cc_text().c_str());
    fbox->print("\talu[ %s, %s, %s, %s ]\n", op_text(op_dest), op_text(op_a), alu_op_name(), op_text(op_b));
}

// ---- alu_shf -------------------------------------------------------------------------

Cg_uword_alu_shf::Cg_uword_alu_shf(Cg_fbox* f, Cg_uword* p) : Cg_uword_alu(f, p, K_ALU_SHF) {}

Cg_uword* Cg_uword_alu_shf::gen_uword(Cg_fbox* f, Cg_uword* previous, std::unique_ptr<Op> dest,
                                      std::unique_ptr<Op> a, std::unique_ptr<Op> b, int op,
                                      std::unique_ptr<Shift_op> shift)
{
    auto* u = new Cg_uword_alu_shf(f, previous);
    draw_operands(f, u, std::move(dest), std::move(a), std::move(b));
    u->alu_op = op != NO_ALU_OP ? op : f->gen_alu_op(u);
    // With an operand missing no shift is drawn, as the uword fails below anyway. The shift has to
    // be stored before apply() runs, which hands shift_op to alu_shift_function().
    if (!shift && u->op_dest)
        shift = f->gen_shift_op(u);
    u->shift_op = std::move(shift);
    u->record_samples();
    if (!u->op_a || !u->op_b || !u->op_dest || !u->shift_op || u->alu_op == NO_ALU_OP)
        return fail(u);
    u->apply();
    return u;
}

void Cg_uword_alu_shf::print_source()
{
    // The comment line shows the effective amount of an indirect shift; the instruction line
    // carries the bare text without it.
    fbox->print("\t; %s = %s %s %s %s;  %s\n", alu_out_text().c_str(), a_value_text().c_str(), alu_op_name(),
                b_value_text().c_str(), shift_text(shift_op.get(), true).c_str(), cc_text().c_str());
    fbox->print("\talu_shf[ %s, %s, %s, %s, %s ]\n", op_text(op_dest), op_text(op_a), alu_op_name(),
                op_text(op_b), shift_text(shift_op.get(), false).c_str());
}

// ---- dbl_shf -------------------------------------------------------------------------

Cg_uword_dbl_shf::Cg_uword_dbl_shf(Cg_fbox* f, Cg_uword* p) : Cg_uword(f, p, K_DBL_SHF)
{
    sets_cc = true;
}

Cg_uword* Cg_uword_dbl_shf::gen_uword(Cg_fbox* f, Cg_uword* previous, std::unique_ptr<Op> dest,
                                      std::unique_ptr<Op> a, std::unique_ptr<Op> b,
                                      std::unique_ptr<Shift_op> shift)
{
    auto* u = new Cg_uword_dbl_shf(f, previous);
    draw_operands(f, u, std::move(dest), std::move(a), std::move(b));
    if (!shift && u->op_dest)
        shift = f->gen_shift_op(u);
    u->shift_op = std::move(shift);
    u->record_samples();
    if (!u->op_a || !u->op_b || !u->op_dest || !u->shift_op)
        return fail(u);
    u->apply();
    return u;
}

int Cg_uword_dbl_shf::apply()
{
    const int c = context();
    const uint32_t a = op_a->value(c);
    const uint32_t b = op_b->value(c);
    // The result is the low word of the pair a:b shifted right by n. With a = 1, b = 0x80000000
    // and n = 4 it is 0x10000000 | 0x08000000 = 0x18000000. n = 0 is a case of its own, because a
    // << 32 is undefined.
    const uint32_t n = shift_op->effective_amount() % 32;
    // The first source is the high word of the 64-bit value shifted right.
    alu_out = n == 0 ? b : (a << (32 - n)) | (b >> n);
    // The words are stored crosswise: a_value takes the low word, which the carry below is
    // computed from. print_source() therefore prints b_value first, to show them in source order.
    a_value = b;
    b_value = a;
    a_valid = known(op_a.get());
    b_valid = known(op_b.get());
    alu_valid = cc_valid = carry_valid = a_valid && b_valid;
    // The result does not come from alu_shift_function(), so the flags are worked out here.
    neg = alu_out >> 31;
    zero = alu_out == 0;
    carry = alu_carry(alu_out, a_value);
    write_dest(alu_out);
    dest_valid = alu_valid && reg_dest(op_dest.get());
    return 1;
}

void Cg_uword_dbl_shf::print_source()
{
    fbox->print("\t; %08X = %08X %08X %s;  %s\n", alu_out, b_value, a_value,
                shift_text(shift_op.get(), true).c_str(), cc_text().c_str());
    fbox->print("\tdbl_shf[ %s, %s, %s, %s ]\n", op_text(op_dest), op_text(op_a), op_text(op_b),
                shift_text(shift_op.get(), false).c_str());
}

// ---- find_bset and load_bset_result ----------------------------------------------------

Cg_uword_find_bset::Cg_uword_find_bset(Cg_fbox* f, Cg_uword* p) : Cg_uword(f, p, K_FIND_BSET) {}

Cg_uword_find_bset::~Cg_uword_find_bset()
{
    // Puts back the search state that apply() saved. Each search saved what the one before it
    // left, so a chain must be destroyed from its end; otherwise a later search would restore
    // results of one already gone. The applied_ test is needed because a uword that failed before
    // apply() has saved nothing.
    if (applied_) {
        fbox->find_bset_result1 = saved_result1_;
        fbox->find_bset_result2 = saved_result2_;
        fbox->find_bset_count = saved_count_;
    }
}

bool Cg_uword_find_bset::is_valid()
{
    Cg_uword* s = shadowing_uword();
    return !(s && s->swaps_context());
}

// Returns the last uword made: the second load when a whole chain was built, or u alone when
// previous is null or is itself a search. The latter case ends the recursion, since the calls
// below pass a search as previous and so get back a single uword.
Cg_uword* Cg_uword_find_bset::gen_uword(Cg_fbox* f, Cg_uword* previous, std::unique_ptr<Op> mask,
                                        std::unique_ptr<Op> b, std::unique_ptr<Shift_op> shift)
{
    Rand& rnd = cg_rand();
    auto* u = new Cg_uword_find_bset(f, previous);
    // A drawn immediate is not accepted as the operand to search. It is redrawn once, and a second
    // immediate is thrown away, which makes the uword fail.
    if (!b) {
        b = f->gen_src_op(u, mask.get());
        if (b && b->type == IMMED_OP)
            b = f->gen_src_op(u, mask.get());
        if (b && b->type == IMMED_OP)
            b.reset();
    }
    if (b && !mask && rnd.rand_range(1, 0))
        mask = f->gen_src_op(u, b.get());
    // The optional mask picks the operation: 6 takes both operands, 10 only the shifted B.
    u->alu_op = mask ? 6 : 10;
    if (b && !shift && rnd.rand_range(1, 0))
        shift = f->gen_shift_op(u);
    u->op_a = std::move(mask);
    u->op_b = std::move(b);
    u->shift_op = std::move(shift);
    u->record_samples();
    if (!u->op_b || !u->is_valid())
        return fail(u);
    u->apply();
    if (!previous || previous->kind == K_FIND_BSET)
        return u;

    // The first of a chain: more searches, three nops, then the two loads.
    Cg_uword* last = u;
    const int length = static_cast<int>(rnd.rand_range(1, 15));
    for (int i = 0; i < length; ++i) {
        Cg_uword* n = nullptr;
        // A search can fail on its draws or on is_valid(), so each one gets up to 11 tries. If all
        // of them fail the chain just ends early and is still completed with the nops and loads.
        for (int tries = 0; tries < 11 && !n; ++tries)
            n = gen_uword(f, last);
        if (!n)
            break;
        last = n;
    }
    // Searches are barred while the nops are made. The old weight must be saved first, because
    // assign_weight() overwrites it, and it is put back before either load is generated.
    const int saved = f->kind_dist->weight(K_FIND_BSET);
    f->kind_dist->assign_weight(K_FIND_BSET, 0);
    for (int i = 0; i < 3 && last; ++i)
        last = Cg_uword_nop::gen_uword(f, last);
    f->kind_dist->assign_weight(K_FIND_BSET, saved);
    // The loads take the fbox results at the moment they are generated, so they have to come after
    // the last search of the chain.
    if (last)
        last = Cg_uword_load_bset_result::gen_uword(f, last, nullptr, 1);
    if (last)
        last = Cg_uword_load_bset_result::gen_uword(f, last, nullptr, 2);
    if (!last) {
        // last is null by now, so the uwords made so far are reached from u. Those behind it go
        // first and u goes last, the order in which the saved search state has to be restored.
        destroy_uwords_after(f, u);
        return fail(u);
    }
    return last;
}

int Cg_uword_find_bset::apply()
{
    const int c = context();
    a_value = op_a ? op_a->value(c) : 0;
    b_value = op_b->value(c);
    alu_out = alu_shift_function(a_value, alu_op, b_value, shift_op.get());
    // Saved before the reset below, so that the destructor can also bring back results which this
    // uword clears.
    saved_result1_ = fbox->find_bset_result1;
    saved_result2_ = fbox->find_bset_result2;
    saved_count_ = fbox->find_bset_count;
    applied_ = true;
    // The first search of a chain starts from empty results; those after it add to what is there.
    if (!prev || prev->kind != K_FIND_BSET) {
        fbox->find_bset_result1 = fbox->find_bset_result2 = 0;
        fbox->find_bset_count = 0;
    }
    const uint32_t v = alu_out & 0xFFFF;
    // Only the low 16 bits are searched, and the lowest set bit counts. The third search of a
    // chain (count 2) on 0x0048 finds bit 3 and gives 0x100 + 32 + 3 = 0x123. The 0x100 keeps a
    // hit from being 0, which marks an empty result. Once both results are filled, later hits are
    // ignored. Testing v first also ensures that the bit loop ends.
    if (v && (fbox->find_bset_result1 == 0 || fbox->find_bset_result2 == 0)) {
        int bit = 0;
        while (!(v & (1u << bit)))
            ++bit;
        const uint32_t r =
            0x100u + 16u * static_cast<uint32_t>(fbox->find_bset_count) + static_cast<uint32_t>(bit);
        if (fbox->find_bset_result1 == 0)
            fbox->find_bset_result1 = r;
        else
            fbox->find_bset_result2 = r;
    }
    // Counted for a search without a hit too, because the count is the search's place in the
    // chain.
    ++fbox->find_bset_count;
    a_valid = op_a && known(op_a.get());
    b_valid = alu_valid = known(op_b.get());
    return 1;
}

void Cg_uword_find_bset::print_source()
{
    const std::string s = shift_op ? ", " + shift_text(shift_op.get(), false) : "";
    // clr_results goes on a search that follows another kind of uword, a case in which apply()
    // zeroes the results.
    const char* clr = prev && prev->kind != K_FIND_BSET ? ",\tclr_results" : "";
    if (op_a) {
        fbox->print("\t; %s = %s (mask) %s %s %s;  %s\n", alu_out_text().c_str(), a_value_text().c_str(),
                    alu_op_name(), b_value_text().c_str(), s.c_str(), cc_text().c_str());
        fbox->print("\tfind_bset_with_mask[ %s, %s%s ]%s\n", op_text(op_a), op_text(op_b), s.c_str(), clr);
    } else {
        fbox->print("\t; %s = %s;  %s\n", alu_out_text().c_str(), b_value_text().c_str(), cc_text().c_str());
        fbox->print("\tfind_bset[ %s%s ]%s\n", op_text(op_b), s.c_str(), clr);
    }
}

Cg_uword_load_bset_result::Cg_uword_load_bset_result(Cg_fbox* f, Cg_uword* p, bool first)
    : Cg_uword(f, p, K_LOAD_BSET_RESULT), which(first)
{
    sets_cc = true;
}

Cg_uword* Cg_uword_load_bset_result::gen_uword(Cg_fbox* f, Cg_uword* previous, std::unique_ptr<Op> dest,
                                               int n)
{
    auto* u = new Cg_uword_load_bset_result(f, previous, n == 1);
    // Bounded: a record that leaves no destination would otherwise loop.
    for (int tries = 0; tries < 100 && !dest; ++tries)
        dest = f->gen_dest_op(u, nullptr, nullptr);
    u->op_dest = std::move(dest);
    u->record_samples();
    if (!u->op_dest)
        return fail(u);
    u->apply();
    return u;
}

int Cg_uword_load_bset_result::apply()
{
    const uint32_t v = which ? fbox->find_bset_result1 : fbox->find_bset_result2;
    b_value = v;
    b_valid = true;
    // The value passes through the ALU function to get alu_out and the flags. The carry is then
    // marked as not predicted, while the other flags are.
    alu_out = alu_shift_function(v, 10, v, nullptr);
    alu_valid = cc_valid = true;
    carry_valid = false;
    write_dest(v);
    dest_valid = reg_dest(op_dest.get());
    return 1;
}

void Cg_uword_load_bset_result::print_source()
{
    fbox->print("\t; find_bset_result_reg_%d = %s;    %s\n", which ? 1 : 2, alu_out_text().c_str(),
                cc_text().c_str());
    fbox->print("\tload_bset_result%d[ %s ]\n", which ? 1 : 2, op_text(op_dest));
}

// ---- immed ---------------------------------------------------------------------------

Cg_uword_immed::Cg_uword_immed(Cg_fbox* f, Cg_uword* p) : Cg_uword(f, p, K_IMMED) {}

Cg_uword_immed::~Cg_uword_immed()
{
    // Only a form drawn in gen_uword() was counted, so one given by the caller must not be taken
    // back.
    if (form_sampled_)
        if (Uword_gen_chars* c = chars(); c && c->immed_type)
            c->immed_type->remove_sample(form);
}

// Form 0 loads the whole register with a shifted immediate; forms 1 to 6 replace one half or one
// byte, so they need the old value as a source. 7 asks for a drawn form. A null value asks for a
// random immediate, and being a pointer it still lets the caller pass 0.
Cg_uword* Cg_uword_immed::gen_uword(Cg_fbox* f, Cg_uword* previous, int form, std::unique_ptr<Op> dest,
                                    const uint32_t* value, std::unique_ptr<Shift_op> shift)
{
    auto* u = new Cg_uword_immed(f, previous);
    Uword_gen_chars* ch = u->chars();
    if (form == 7) {
        if (!ch || !ch->immed_type || ch->immed_type->total_weight() == 0)
            return fail(u);
        form = cg_rand().rand(ch->immed_type.get());
        if (form < 0)
            return fail(u);
        // The count and its flag are set together and before any later failure, so that destroying
        // u takes back exactly what was added.
        ch->immed_type->record_sample(form);
        u->form_sampled_ = true;
    }
    u->form = form;
    if (value) {
        u->immed_value = *value;
    } else {
        const uint32_t v = cg_rand().rand_range(0, 0);
        // Forms 0 to 2 carry 16 bits and the others a byte; the masks keep a drawn value from
        // spilling into neighbouring bits in apply(). A value given by the caller is not masked
        // and must already fit.
        u->immed_value = form <= 2 ? v & 0xFFFF : v & 0xFF;
    }
    std::unique_ptr<Op> src;
    if (!dest) {
        if (form != 0)
            dest = f->gen_src_dest_op(&src, u, nullptr, nullptr);
        else
            dest = f->gen_dest_op(u, nullptr, nullptr);
    } else if (form != 0 && dest->reg) {
        // The old value is read through the register's read side.
        Reg* r = dest->reg;
        if (r->rw_side == 1 && r->partner)
            r = r->partner;
        src = std::make_unique<Op>(Op::reg_op(r));
    }
    if (form == 0 && !shift)
        shift = f->gen_shift_op(u);
    u->op_dest = std::move(dest);
    u->op_a = std::move(src);
    u->shift_op = std::move(shift);
    if (u->op_a)
        u->op_a->combined_read = true;
    u->record_samples();
    const bool complete = form == 0 ? u->op_dest && u->shift_op : u->op_dest && u->op_a;
    if (!complete)
        return fail(u);
    if (form != 0) {
        // Made after record_samples(), so that this copy of the destination is not counted as a
        // draw.
        u->op_b = std::make_unique<Op>(Op::reg_op(u->op_dest->reg, u->op_dest->type));
        u->op_b->combined_read = true;
    }
    u->apply();
    return u;
}

int Cg_uword_immed::apply()
{
    // In code every thread runs, the registers differ by thread: nothing to predict.
    if (threads.mask() == 0xF)
        return 1;
    const int c = context();
    // Form 0 takes the old value straight from the register's array, as Op::value() would mark the
    // register accessed although the result does not depend on it.
    uint32_t a = 0;
    if (form != 0)
        a = op_a->value(c);
    else if (op_dest && op_dest->reg && op_dest->type != NO_DEST_OP)
        a = op_dest->reg->value[op_dest->reg->slot(c)];
    a_value = a;
    const uint32_t v = immed_value;
    switch (form) {
    case 0: {
        const uint32_t e = shift_op ? shift_op->effective_amount() : 0;
        // Only amounts of 0, 8, 16 and 24 move the value: 0x12 with 8 gives 0x1200, but with 5 it
        // stays 0x12.
        alu_out = e == 0 || e == 8 || e == 16 || e == 24 ? v << e : v;
        break;
    }
    // With a = 0xAABBCCDD, v = 0x1234 gives 0xAABB1234 here and 0x1234CCDD in form 2. A byte v =
    // 0x5E gives 0xAABBCC5E, 0xAABB5EDD, 0xAA5ECCDD and 0x5EBBCCDD in forms 3 to 6.
    case 1: alu_out = v | (a & 0xFFFF0000u); break;
    case 2: alu_out = (v << 16) | (a & 0xFFFFu); break;
    case 3: alu_out = v | (a & 0xFFFFFF00u); break;
    case 4: alu_out = (a & 0xFFFF00FFu) | (v << 8); break;
    case 5: alu_out = (v << 16) | (a & 0xFF00FFFFu); break;
    case 6: alu_out = (v << 24) | (a & 0x00FFFFFFu); break;
    default: break;
    }
    // Form 0 is known whatever the register held before. A merging form with a register
    // destination is known only if the source register's first_access entry for this context is 2.
    if (form == 0 || !reg_dest(op_dest.get()))
        alu_valid = true;
    else
        alu_valid = op_a->reg && op_a->reg->first_access[op_a->reg->slot(c)] == 2;
    write_dest(alu_out);
    dest_valid = alu_valid && reg_dest(op_dest.get());
    return 1;
}

void Cg_uword_immed::print_source()
{
    const char* name = form >= 0 && form < 7 ? immed_form_names[form] : "immed";
    if (form == 0) {
        fbox->print("\t; %08X = %04X %s;  %s\n", alu_out, immed_value,
                    shift_text(shift_op.get(), true).c_str(), cc_text().c_str());
        fbox->print("\t%s[ %s, 0x%X, %s ]\n", name, op_text(op_dest), immed_value,
                    shift_text(shift_op.get(), false).c_str());
        return;
    }
    // The immediate is shown with four hex digits for the half-word forms and with two for the
    // byte forms, matching its width.
    fbox->print(form <= 2 ? "\t; %08X = %08X <-- %04X;  %s\n" : "\t; %08X = %08X <-- %02X;  %s\n", alu_out,
                a_value, immed_value, cc_text().c_str());
    fbox->print("\t%s[ %s, 0x%X ]\n", name, op_text(op_dest), immed_value);
}

// Uses one uword when the set bits fit a 16-bit immediate shifted by 0, 8 or 16, and two
// otherwise. 0x00123400 becomes 0x1234 with a shift of 8, and 0x12340000 becomes 0x1234 with 16.
// Returns the last uword made, or null on failure. Without reg the destination is a NO_DEST_OP, so
// the constant is computed but no register receives it.
Cg_uword* gen_load_constant(Cg_fbox* f, uint32_t value, const char* comment, Reg* reg)
{
    // Builds a new operand on each call, because each uword takes ownership of its destination.
    auto dest_op = [&]() -> std::unique_ptr<Op> {
        if (reg)
            return std::make_unique<Op>(Op::reg_op(reg));
        auto o = std::make_unique<Op>();
        o->type = NO_DEST_OP;
        return o;
    };
    auto one = [&](uint32_t v, uint32_t amount) -> Cg_uword* {
        auto s = std::make_unique<Shift_op>();
        s->type = LEFT_SHF;
        s->amount = amount;
        Cg_uword* u = Cg_uword_immed::gen_uword(f, f->last_uword, 0, dest_op(), &v, std::move(s));
        if (u && comment)
            u->add_comment("%s", comment);
        return u;
    };
    if (value < 0x10000)
        return one(value, 0);
    if ((value & 0xFF0000FFu) == 0)
        return one(value >> 8, 8);
    if ((value & 0xFFFF) == 0)
        return one(value >> 16, 16);
    // The second uword merges into what the first one wrote, so a register is needed to hold the
    // low half in between.
    if (!reg) {
        sim_error("No dest reg specified when 2 immed uwords required to generate a constant.\n");
        return nullptr;
    }
    // 0x12345678 is loaded as 0x5678 by form 1 and then 0x1234 by form 2. Each keeps the half it
    // does not write, so after both nothing of the old contents is left.
    const uint32_t lo = value & 0xFFFF, hi = value >> 16;
    Cg_uword* first = Cg_uword_immed::gen_uword(f, f->last_uword, 1, dest_op(), &lo);
    if (!first)
        return nullptr;
    if (comment)
        first->add_comment("%s", comment);
    Cg_uword* second = Cg_uword_immed::gen_uword(f, first, 2, dest_op(), &hi);
    if (!second) {
        // Half a constant is of no use, so the first uword is removed again when the second cannot
        // be made.
        delete first;
        return nullptr;
    }
    if (comment)
        second->add_comment("%s", comment);
    // The caller gets only the second uword; lead_uword is the link back to the first.
    second->lead_uword = first;
    return second;
}

// ---- ld_field ------------------------------------------------------------------------

Cg_uword_ld_field::Cg_uword_ld_field(Cg_fbox* f, Cg_uword* p) : Cg_uword(f, p, K_LD_FIELD) {}

Cg_uword* Cg_uword_ld_field::gen_uword(Cg_fbox* f, Cg_uword* previous, std::unique_ptr<Op> dest,
                                       std::unique_ptr<Op> b, std::unique_ptr<Shift_op> shift)
{
    Rand& rnd = cg_rand();
    auto* u = new Cg_uword_ld_field(f, previous);
    std::unique_ptr<Op> a;
    // The destination is also a source, because the bytes outside the mask keep their old value. A
    // given destination is paired with its partner register when rw_side is 1, as for the
    // immediates. If it names no register, a stays empty and the uword fails below.
    if (!dest)
        dest = f->gen_src_dest_op(&a, u, nullptr, b.get());
    else if (dest->reg) {
        Reg* r = dest->reg->rw_side == 1 && dest->reg->partner ? dest->reg->partner : dest->reg;
        a = std::make_unique<Op>(Op::reg_op(r));
        u->dest_is_src = true;
    }
    if (dest && !b)
        b = f->gen_src_op(u, a.get());
    if (dest && b && !shift)
        shift = f->gen_shift_op(u);
    u->byte_mask = static_cast<int>(rnd.rand_range(1, 15));
    u->sets_cc = rnd.rand_range(1, 0) == 1;
    u->w_clr = rnd.rand_range(1, 0) == 1;
    u->op_dest = std::move(dest);
    u->op_a = std::move(a);
    u->op_b = std::move(b);
    u->shift_op = std::move(shift);
    if (u->op_a)
        u->op_a->combined_read = true;
    u->record_samples();
    if (!u->op_dest || !u->op_a || !u->op_b || !u->shift_op)
        return fail(u);
    u->apply();
    return u;
}

int Cg_uword_ld_field::apply()
{
    const int c = context();
    a_value = op_a->value(c);
    b_value = op_b->value(c);
    // The shifted B; its flags are replaced below.
    const bool keep = sets_cc;
    // Cleared for the call, so that passing B through the shifter does not count as setting the
    // flags. It is restored at once, because the flag block below and print_source() both test it.
    sets_cc = false;
    const uint32_t v = alu_shift_function(a_value, 10, b_value, shift_op.get());
    sets_cc = keep;
    // Bit i of byte_mask opens byte i. A mask of 5 gives m = 0x00FF00FF; with a_value = 0x11223344
    // and v = 0xAABBCCDD the result is 0x11BB33DD, or 0x00BB00DD with w_clr.
    uint32_t m = 0;
    for (int i = 0; i < 4; ++i)
        if (byte_mask & (1 << i))
            m |= 0xFFu << (8 * i);
    alu_out = w_clr ? v & m : (v & m) | (a_value & ~m);
    if (sets_cc) {
        neg = alu_out >> 31;
        zero = alu_out == 0;
        carry = alu_carry(a_value, alu_out);
        carry_valid = true;
    }
    a_valid = b_valid = alu_valid = true;
    write_dest(alu_out);
    dest_valid = reg_dest(op_dest.get());
    return 1;
}

void Cg_uword_ld_field::print_source()
{
    char mask[5];
    // The text runs from the highest byte down, so a mask of 5 prints as 0101.
    for (int i = 0; i < 4; ++i)
        mask[i] = byte_mask & (8 >> i) ? '1' : '0';
    mask[4] = '\0';
    fbox->print("\t; %08X = %08X <-(%s)-< %08X %s;  %s\n", alu_out, a_value, mask, b_value,
                shift_text(shift_op.get(), true).c_str(), cc_text().c_str());
    fbox->print("\t%s%s[ %s, %s, %s, %s ]%s\n", "ld_field", w_clr ? "_w_clr" : "", op_text(op_dest), mask,
                op_text(op_b), shift_text(shift_op.get(), false).c_str(), sets_cc ? ",\tload_cc" : "");
}

// ---- nop -----------------------------------------------------------------------------

Cg_uword_nop::Cg_uword_nop(Cg_fbox* f, Cg_uword* p) : Cg_uword(f, p, K_NOP) {}

Cg_uword* Cg_uword_nop::gen_uword(Cg_fbox* f, Cg_uword* previous)
{
    auto* u = new Cg_uword_nop(f, previous);
    // Nothing is drawn, so there is no failure path. apply() still has to run, to give the uword
    // its known ALU output of 0.
    u->apply();
    return u;
}

int Cg_uword_nop::apply()
{
    alu_out = 0;
    alu_valid = true;
    return 1;
}

void Cg_uword_nop::print_source()
{
    fbox->print("\t; nop instruction; alu output = %08X;  %s\n", alu_out, cc_text().c_str());
    fbox->print("\tnop\n");
}
