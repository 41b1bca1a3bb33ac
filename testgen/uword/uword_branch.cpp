/*
 * Generates, applies and prints the uwords that steer the stream: condition and context branches,
 * branches on a register bit or byte, signal tests and context swaps. The outcome of a drawn
 * branch is chosen first, and its condition, bit, byte or signal is then picked to fit. Each
 * generator builds its uword behind the previous one, fills in what the caller left open, checks
 * it with is_valid() and applies it; the branches then get a label and any code behind them from
 * set_targets(). A failed step destroys the uword and returns none. Destructors take back recorded
 * samples, label references and changes made to memory references, so an abandoned attempt leaves
 * the shared state as it was.
 */
#include "testgen/uword/uword_branch.h"

#include "kernel/messages.h"
#include "testgen/distribution.h"
#include "testgen/keywords.h"
#include "testgen/model/registers.h"
#include "testgen/rand.h"
#include "testgen/uword/op_gen.h"
#include "testgen/uword/uword_alu.h"
#include "testgen/uword/uword_chars.h"
#include "testgen/uword/uword_kind.h"
#include "testgen/uword/uword_ref.h"

namespace {

using Chars = Uword_gen_chars;

// Values 1 to 8 are the condition-code tests listed in resolve_branch(). BR_UNDRAWN is not a
// condition but asks Cg_uword_branch::gen_uword() to draw one.
enum { BR_ALWAYS = 0, BR_EQ_CTX = 9, BR_NE_CTX = 10, BR_UNDRAWN = 11 };

using cg_kind::fail;
using cg_kind::slot;

// Waiting on a unit's signal ends the wait for its transmit-FIFO writes.
void clear_tfifo_interlock(Cg_uword* u)
{
    if (u->signal == 1)
        u->tfifo_wr_pending = false;
    else if (u->signal == 2)
        u->fbi_tfifo_pending = false;
}

// The deferment of a uword whose kind allows up to its max_defer slots.
int choose_deferment(Cg_uword* u, const char* message)
{
    // The weights are cut on a clone, because the distribution itself is shared with later uwords.
    // A result of -1 means no deferment is possible, and callers then destroy the uword.
    Distribution* d = slot(u, Chars::DEFERMENT);
    std::unique_ptr<Distribution> work = d ? d->clone() : nullptr;
    if (work) {
        // With max_defer() at 1, for example, the weights of 2 and 3 go to zero and only 0 or 1
        // can be drawn.
        for (int m = u->max_defer() + 1; m < 4; ++m)
            work->assign_weight(m, 0);
        // The is_valid() methods of the branches refuse deferred slots right after a guessed
        // uword, so only 0 is left to draw.
        if (u->prev && u->prev->is_guessed())
            work->limit_to({0});
    }
    if (!work || work->total_weight() == 0) {
        sim_error("%s", message);
        return -1;
    }
    return cg_rand().rand(work.get());
}

// Where a branch goes: a given label, the uword after its deferred slots
// and the error branch behind them when taken, the error block when not.
// The last uword of the branch's code, or none (the branch destroyed).
Cg_uword* set_targets(Cg_uword_branch_base* u, bool taken, const char* label)
{
    // On failure u is already destroyed when this returns, so callers must not touch it again.
    Cg_fbox* f = u->fbox;
    Cg_uword* last = u;
    if (label) {
        u->target_label = label;
        u->target_offset = FIXED_TARGET;
    } else if (taken) {
        // With the branch as uword 10 and k = 2, the deferred uwords are 11 and 12, the error
        // branch is 13 and the target is 14, which is the offset k + 2 = 4.
        const int k = u->deferment;
        u->target_offset = k + 2;
        if (k >= 1) {
            last = Cg_uword::generate_deferred_uwords(u, k);
            if (!last)
                return fail(u);
        }
        // With several segments the error branch must not land in the open slots of a context
        // swap. Nops go in ahead of it, and the target moves down by the same number.
        int extra = 0;
        if (f->segments > 1)
            last = pad_swap_shadow(f, last, &extra);
        u->target_offset += extra;
        u->target_label = uword_label(u->number + k + 2 + extra);
        add_label_ref(f, u);
        const std::string err = error_label(f->segment, f->segments);
        // This call passes a label, so the nested set_targets() takes its first path and builds no
        // further error branch.
        Cg_uword* e = Cg_uword_branch::gen_uword(f, last, BR_ALWAYS, err.c_str(), 0);
        if (!e) {
            // The deferred uwords and nops behind u have to go before u itself is destroyed.
            destroy_uwords_after(f, u);
            return fail(u);
        }
        // The error branch is scaffolding and was not drawn, so it must not count in the
        // statistics. The uword returned is the last one that runs before the target, as a taken
        // branch skips the error branch.
        static_cast<Cg_uword_branch*>(e)->remove_branch_samples();
        return last;
    } else {
        // A branch that should fall through points at the error block, so taking it by mistake
        // shows up there.
        u->target_label = error_label(f->segment, f->segments);
        u->target_offset = FIXED_TARGET;
    }
    add_label_ref(f, u);
    return last;
}

}  // namespace

// ---- shared bookkeeping ----------------------------------------------------------------

Cg_uword_branch_base::~Cg_uword_branch_base()
{
    // The reference lists hold plain pointers to their branch, and any entry left behind would
    // dangle.
    for (auto* list : {&fbox->label_refs, &fbox->error_refs})
        list->remove_if([this](const Label_ref& r) { return r.branch == this; });
    remove_branch_samples();
}

// Counts the outcome once, however often apply() runs. A value outside a distribution's range is
// skipped.
void Cg_uword_branch_base::record_branch_samples()
{
    if (samples_recorded)
        return;
    Chars* c = chars();
    if (!c)
        return;
    if (c->br_type && condition >= 0 && condition < c->br_type->size())
        c->br_type->record_sample(condition);
    if (Distribution* d = c->dist[Chars::BR_TAKEN].get(); d && decision >= 0 && decision < d->size())
        d->record_sample(decision);
    if (Distribution* d = c->dist[Chars::BR_GUESSED].get(); d && guessed >= 0 && guessed < d->size())
        d->record_sample(guessed);
    if (Distribution* d = c->dist[Chars::DEFERMENT].get(); d && deferment >= 0 && deferment < 4)
        d->record_sample(deferment);
    samples_recorded = true;
}

// Subtracts what record_branch_samples() added, so condition, decision, guess and deferment must
// not change in between. The samples_removed flag keeps the destructor from subtracting again for
// an error branch that set_targets() has already taken out of the count.
void Cg_uword_branch_base::remove_branch_samples()
{
    if (!samples_recorded || samples_removed)
        return;
    Chars* c = chars();
    if (!c)
        return;
    if (c->br_type && condition >= 0 && condition < c->br_type->size())
        c->br_type->remove_sample(condition);
    if (Distribution* d = c->dist[Chars::BR_TAKEN].get(); d && decision >= 0 && decision < d->size())
        d->remove_sample(decision);
    if (Distribution* d = c->dist[Chars::BR_GUESSED].get(); d && guessed >= 0 && guessed < d->size())
        d->remove_sample(guessed);
    if (Distribution* d = c->dist[Chars::DEFERMENT].get(); d && deferment >= 0 && deferment < 4)
        d->remove_sample(deferment);
    samples_removed = true;
}

// ---- deciding a condition --------------------------------------------------------------

int Cg_fbox::resolve_branch(Cg_uword_branch* b, int condition, int decision, int thread)
{
    // Without valid condition codes the outcome cannot be predicted. The answer 0 makes
    // gen_uword() try another condition.
    if (b->is_cc_branch()) {
        Cg_uword* s = b->cc_source(true);
        if (!s || !s->cc_valid)
            return 0;
    }
    Cg_uword* s = b->cc_source(false);
    const uint32_t N = s ? s->neg : 0, Z = s ? s->zero : 0, C = s ? s->carry : 0;
    bool v = false;
    // A last result of zero has Z = 1 and N = 0, so conditions 2, 3 and 6 hold while 1, 4 and 5 do
    // not.
    switch (condition) {
    case 0: v = true; break;
    case 1: v = N; break;
    case 2: v = N || Z; break;
    case 3: v = Z; break;
    case 4: v = !Z; break;
    case 5: v = !N && !Z; break;
    case 6: v = !N; break;
    // The carry has its own valid flag, since some uwords set the other codes and leave it
    // undefined, as Cg_uword_brbit::apply() does.
    case 7:
    case 8:
        if (!s || !s->carry_valid)
            return 0;
        v = condition == 7 ? C : !C;
        break;
    case BR_EQ_CTX:
    case BR_NE_CTX: {
        int t = thread;
        if (t == -1) {
            // Equal but not taken, or not equal but taken, needs a context number that none of the
            // branch's threads has. If all four contexts match, there is none to choose.
            if ((condition == BR_EQ_CTX) != (decision == 1)) {
                int free[4], n = 0;
                for (int i = 0; i < 4; ++i)
                    if (!b->threads.ctx_match(i))
                        free[n++] = i;
                if (n == 0)
                    return 0;
                t = free[n == 1 ? 0 : cg_rand().rand_range(0, static_cast<uint32_t>(n - 1))];
            } else {
                // The other two cases need a number that matches the running thread, and one
                // number cannot match several threads.
                if (b->threads.is_multiple())
                    return 0;
                t = b->threads.value();
            }
        }
        // Kept on the branch because print_source() writes it as the operand.
        b->ctx_number = t;
        const bool in = t >= 0 && t < 4 && b->threads.ctx_match(t);
        v = condition == BR_EQ_CTX ? in : !in;
        break;
    }
    default: sim_error("Unexpected branch type in Cg_fbox::resolve_branch()\n"); return 1;
    }
    return (v ? 1 : 0) == decision ? 1 : 0;
}

// ---- br_xxx ----------------------------------------------------------------------------

Cg_uword_branch::Cg_uword_branch(Cg_fbox* f, Cg_uword* p) : Cg_uword_branch_base(f, p, K_BR_XXX)
{
    condition = BR_UNDRAWN;
}

bool Cg_uword_branch::is_cc_branch()
{
    // BR_UNDRAWN counts as a condition-code branch here, so the condition must be settled before
    // this answer, or max_defer(), is relied on.
    return condition != BR_ALWAYS && condition != BR_EQ_CTX && condition != BR_NE_CTX;
}

// The limit depends on both condition and guess, so both must be set first. Codes set by the uword
// just before delay the decision and allow two slots, or one if a guessed branch with one deferred
// slot stands ahead of that uword. If the uword just before is itself guessed with one slot, none
// are allowed; the remaining cases allow one.
int Cg_uword_branch::max_defer()
{
    if (!is_cc_branch() || guessed == 1)
        return 1;
    Cg_uword* p = prev;
    if (!p)
        return 1;
    if (p->is_guessed() && p->defer_count() == 1)
        return 0;
    if (p->sets_condition_codes()) {
        Cg_uword* q = p->prev;
        return q && q->is_guessed() && q->defer_count() == 1 ? 1 : 2;
    }
    return 1;
}

// Gives the stage, 1 to 3, at which the outcome is known. It looks at the branches that jump here
// first and then at the uwords in front, since codes set just before on either path delay the
// decision. Branches that use no condition codes are decided at stage 1.
int Cg_uword_branch::decision_stage()
{
    if (!is_cc_branch())
        return 1;
    const Cg_uword* seen = nullptr;
    for (const Label_ref& r : incoming_refs) {
        Cg_uword* q = r.branch;
        // A branch to itself is examined once, however often it is listed.
        if (q == this) {
            if (seen == this)
                continue;
            seen = this;
        }
        const int i = q->defer_count();
        if (q->is_guessed()) {
            if (q->sets_condition_codes() || (i == 1 && q->next && q->next->sets_condition_codes()))
                return 2;
        } else if (i == q->max_defer()) {
            // Steps from the branch to its last deferred uword, the one that runs just before this
            // one when the jump is taken. With i = 2 that is q->next->next, and with i = 0 it is q
            // itself.
            Cg_uword* w = q;
            for (int k = 0; k < i && w; ++k)
                w = w->next;
            if (w && w->sets_condition_codes())
                return 2;
        }
    }
    Cg_uword* p = prev;
    if (p) {
        if (p->is_guessed())
            return 1;
        if (p->sets_condition_codes())
            return p->decision_stage() == 3 ? 3 : 2;
        if (p->decision_stage() > 1)
            return p->decision_stage();
    }
    // A uword two back that is decided at stage 3 still delays this one, but by one stage less.
    Cg_uword* pp = p ? p->prev : nullptr;
    return pp && pp->decision_stage() == 3 && !pp->is_guessed() ? 2 : 1;
}

bool Cg_uword_branch::is_valid()
{
    // This is the case set_targets() avoids by padding before its unconditional error branch when
    // there are several segments.
    if (fbox->segments >= 2 && condition == BR_ALWAYS && swap_shadow())
        return false;
    if (shadowing_uword())
        return false;
    // choose_deferment() already respects this for drawn values; the test here catches a deferment
    // given by the caller.
    if (prev && prev->is_guessed() && deferment != 0)
        return false;
    return Cg_uword::is_valid();
}

int Cg_uword_branch::apply()
{
    record_branch_samples();
    return 1;
}

// A cond of BR_UNDRAWN, a defer of 4 and a thread of -1 each leave the choice to the generator;
// other values are taken as given.
Cg_uword* Cg_uword_branch::gen_uword(Cg_fbox* f, Cg_uword* previous, int cond, const char* label, int defer,
                                     int thread)
{
    Rand& rnd = cg_rand();
    auto* u = new Cg_uword_branch(f, previous);
    u->condition = cond;
    u->deferment = defer;
    Chars* c = u->chars();
    const bool drawn = cond == BR_UNDRAWN;
    if (drawn) {
        if (!c || !c->br_type || !c->dist[Chars::BR_TAKEN] || c->br_type->total_weight() == 0 ||
            c->dist[Chars::BR_TAKEN]->total_weight() == 0)
            return fail(u);
        u->condition = rnd.rand(c->br_type.get());
        u->decision = rnd.rand(c->dist[Chars::BR_TAKEN].get());
        if (u->condition < 0 || u->decision < 0)
            return fail(u);
    }
    if (u->condition == BR_ALWAYS) {
        u->guessed = 0;
        u->decision = 1;
    } else if (!drawn) {
        // Of the conditional branches, only the context-equal one may be requested by value. Its
        // decision 2 is neither of the outcomes 0 and 1, but being nonzero it makes set_targets()
        // lay out the taken form when no label is given.
        if (u->condition != BR_EQ_CTX) {
            sim_error("Not set up to generate a non-random branch other than an unconditional branch.\n");
            return fail(u);
        }
        u->decision = 2;
        u->guessed = 0;
        u->ctx_number = thread;
    } else {
        // The decision stays fixed while conditions are tried against it. After a zero result with
        // decision 1, condition 1 fails and loses its weight, while condition 3 would pass. Each
        // failure removes one condition from the clone, so the loop ends with a match or with
        // nothing left.
        auto work = c->br_type->clone();
        work->assign_weight(BR_ALWAYS, 0);
        for (;;) {
            if (u->condition != BR_ALWAYS && f->resolve_branch(u, u->condition, u->decision, thread)) {
                Distribution* g = c->dist[Chars::BR_GUESSED].get();
                u->guessed = g && g->total_weight() ? rnd.rand(g) : 0;
                break;
            }
            work->assign_weight(u->condition, 0);
            if (work->total_weight() == 0)
                return fail(u);
            u->condition = rnd.rand(work.get());
        }
    }
    // Drawn only now because max_defer() reads the condition and the guess.
    if (u->deferment == 4) {
        u->deferment =
            choose_deferment(u, "Could not select a branch deferment in Cg_uword_branch::gen_uword().\n");
        if (u->deferment < 0)
            return fail(u);
    }
    // A drawn deferment is within this limit already; the clamp matters for one passed in by the
    // caller.
    if (u->guessed == 1 && u->deferment > 1)
        u->deferment = 1;
    // A guess is kept only if the outcome is known later than stage 1.
    if (u->guessed == 1 && u->decision_stage() == 1)
        u->guessed = 0;
    if (!u->is_valid())
        return fail(u);
    // Samples are recorded before the targets are built. If set_targets() then fails, the
    // destructor takes them back.
    u->apply();
    return set_targets(u, u->decision != 0, label);
}

void Cg_uword_branch::print_source()
{
    // The line starting with a semicolon is an assembler comment; the instruction follows. The
    // condition indexes its name table directly, so it must be settled by now.
    fbox->print("\t; %s; %s; %s;  %s\n", branch_decision_names[decision < 0 || decision > 3 ? 3 : decision],
                branch_guess_names[guessed < 0 || guessed > 2 ? 2 : guessed], deferment_names[deferment & 3],
                cc_text().c_str());
    const std::string ctx =
        condition == BR_EQ_CTX || condition == BR_NE_CTX ? sim_format("%d, ", ctx_number) : "";
    fbox->print("\t%s[ %s%s ], %s%s\n", br_cc_names[condition], ctx.c_str(), target_label.c_str(),
                guessed == 1 ? "guess_branch, " : "", deferment_names[deferment & 3]);
}

// ---- br_bit and br_byte ------------------------------------------------------------------

Cg_uword_brbit::Cg_uword_brbit(Cg_fbox* f, Cg_uword* p, int kind) : Cg_uword_branch_base(f, p, kind)
{
    // The test passes through the ALU and so leaves new condition codes for the uwords behind it.
    sets_cc = true;
    condition = 2;
}

bool Cg_uword_brbit::is_valid()
{
    if (shadowing_uword())
        return false;
    if (prev && prev->is_guessed() && deferment != 0)
        return false;
    return Cg_uword::is_valid();
}

namespace {

// The register, condition and decision of a bit or byte branch.
bool draw_register_branch(Cg_uword_brbit* u)
{
    // Condition and decision are drawn without regard to the register's value, so the callers must
    // pick a bit or an immediate that makes them come true. A false return leaves destroying u to
    // the caller.
    Cg_fbox* f = u->fbox;
    u->op_b = f->gen_src_op(u, nullptr);
    if (!u->op_b || !u->op_b->reg)
        return false;
    u->op_b->record_sample(u);
    Chars* c = u->chars();
    if (!c || !c->br_type || !c->dist[Chars::BR_TAKEN] || c->br_type->total_weight() == 0 ||
        c->dist[Chars::BR_TAKEN]->total_weight() == 0)
        return false;
    u->condition = cg_rand().rand(c->br_type.get());
    u->decision = cg_rand().rand(c->dist[Chars::BR_TAKEN].get());
    return u->condition >= 0 && u->decision >= 0;
}

}  // namespace

Cg_uword* Cg_uword_brbit::gen_uword(Cg_fbox* f, Cg_uword* previous)
{
    Rand& rnd = cg_rand();
    auto* u = new Cg_uword_brbit(f, previous);
    if (!draw_register_branch(u))
        return fail(u);
    // A register without an exact value cannot decide a branch.
    if (!u->known(u->op_b.get()))
        return fail(u);
    const uint32_t x = u->op_b->value(u->context());
    // Condition 1 branches on a set bit. Taken on set and not taken on clear both need a bit that
    // is one; the other two cases need a zero.
    const bool want_one = (u->condition == 1) == (u->decision == 1);
    // A value with no bit of the wanted kind cannot give the drawn outcome. Past this test n is at
    // least 1, so n - 1 below cannot wrap.
    if ((want_one && x == 0) || (!want_one && x == 0xFFFFFFFFu))
        return fail(u);
    int bits[32], n = 0;
    for (int i = 0; i < 32; ++i)
        if (((x >> i) & 1) == (want_one ? 1u : 0u))
            bits[n++] = i;
    const int bit = bits[n == 1 ? 0 : rnd.rand_range(0, static_cast<uint32_t>(n - 1))];
    u->shift_op = std::make_unique<Shift_op>();
    // The rotation brings the tested bit to bit 31, the sign position. For x = 5 and a wanted one,
    // bits 0 and 2 qualify; choosing bit 2 gives a rotation of 29, and print_source() gets the bit
    // back as 31 - 29.
    u->shift_op->type = LEFT_ROT;
    u->shift_op->amount = static_cast<uint32_t>(31 - bit);
    u->b_value = x;
    u->a_value = 0;
    Distribution* g = slot(u, Chars::BR_GUESSED);
    u->guessed = g && g->total_weight() ? rnd.rand(g) : 0;
    if (u->deferment == 4) {
        u->deferment =
            choose_deferment(u, "Could not select a branch deferment in Cg_uword_brbit::gen_uword().\n");
        if (u->deferment < 0)
            return fail(u);
    }
    if (!u->is_valid())
        return fail(u);
    u->alu_op = 10;
    u->apply();
    return set_targets(u, u->decision != 0, nullptr);
}

int Cg_uword_brbit::apply()
{
    alu_out = alu_shift_function(0, 10, b_value, shift_op.get());
    a_valid = false;
    b_valid = alu_valid = cc_valid = true;
    // With the carry marked undefined, resolve_branch() refuses conditions 7 and 8 that would read
    // it from here.
    carry_valid = false;
    record_branch_samples();
    return 1;
}

void Cg_uword_brbit::print_source()
{
    fbox->print("\t; reg_val = %08X; %s; %s; %s;  %s\n", b_value, branch_decision_names[decision & 3],
                branch_guess_names[guessed == 1 ? 1 : 0], deferment_names[deferment & 3], cc_text().c_str());
    fbox->print("\t%s[ %s, %d, %s ], %s%s\n", condition == 1 ? "br_bset" : "br_bclr", op_b->print(),
                31 - static_cast<int>(shift_op->effective_amount()), target_label.c_str(),
                guessed == 1 ? "guess_branch, " : "", deferment_names[deferment & 3]);
}

Cg_uword_brbyte::Cg_uword_brbyte(Cg_fbox* f, Cg_uword* p) : Cg_uword_brbit(f, p, K_BR_BYTE) {}

Cg_uword* Cg_uword_brbyte::gen_uword(Cg_fbox* f, Cg_uword* previous)
{
    Rand& rnd = cg_rand();
    auto* u = new Cg_uword_brbyte(f, previous);
    if (!draw_register_branch(u) || !u->known(u->op_b.get()))
        return fail(u);
    Chars* c = u->chars();
    if (!c || !c->shift_op)
        return fail(u);
    u->shift_op = c->shift_op->alloc_shift_op(u);
    if (!u->shift_op)
        return fail(u);
    u->shift_op->record_sample(u);
    const uint32_t x = u->op_b->value(u->context());
    const uint32_t e = u->shift_op->effective_amount();
    if (e != 0 && e != 8 && e != 16 && e != 24) {
        sim_error("Program Error in Cg_uword_brbyte::gen_uword()\n");
        return fail(u);
    }
    // With x = 0x11223344 and a shift of 8 the byte is 0x33.
    const uint32_t byte = (x >> e) & 0xFF;
    uint32_t imm = byte;
    // Condition 0 is the equal form. Taken on equal and not taken on unequal both need an
    // immediate that matches the byte.
    const bool equal = (u->condition == 0) == (u->decision != 0);
    // Any of the 255 other values will do, so the redraw ends as soon as one differs from the
    // byte.
    if (!equal)
        do
            imm = rnd.rand_range(0, 255);
        while (imm == byte);
    u->op_a = std::make_unique<Op>(Op::immed_op(imm));
    u->b_value = x;
    u->a_value = imm;
    // The guess follows from the condition instead of being drawn, and print_source() writes no
    // guess option for this kind.
    u->guessed = u->condition == 0 ? 1 : 0;
    if (u->deferment == 4) {
        u->deferment =
            choose_deferment(u, "Could not select a branch deferment in Cg_uword_brbyte::gen_uword().\n");
        if (u->deferment < 0)
            return fail(u);
    }
    if (!u->is_valid())
        return fail(u);
    u->alu_op = 2;
    u->apply();
    return set_targets(u, u->decision != 0, nullptr);
}

int Cg_uword_brbyte::apply()
{
    alu_out = alu_shift_function(a_value, 2, shift_op->apply(b_value) & 0xFF, nullptr);
    a_valid = b_valid = alu_valid = cc_valid = carry_valid = true;
    record_branch_samples();
    return 1;
}

void Cg_uword_brbyte::print_source()
{
    fbox->print("\t; reg_val = %08X;  immed_val = %02X; %s; %s; %s;  %s\n", b_value, a_value,
                branch_decision_names[decision & 3], branch_guess_names[guessed == 1 ? 1 : 0],
                deferment_names[deferment & 3], cc_text().c_str());
    // The shift of 0, 8, 16 or 24 is printed as a byte number from 0 to 3.
    fbox->print("\t%s[ %s, %d, 0x%02X, %s ], %s\n", condition == 0 ? "br=byte" : "br!=byte", op_b->print(),
                static_cast<int>(shift_op->effective_amount() / 8), a_value, target_label.c_str(),
                deferment_names[deferment & 3]);
}

// ---- ctx_arb ---------------------------------------------------------------------------

// ---- br_!signal -----------------------------------------------------------------------

Cg_uword_brsig::Cg_uword_brsig(Cg_fbox* f, Cg_uword* p) : Cg_uword_branch_base(f, p, K_BR_SIG)
{
    condition = 2;  // the kind draws no condition
    guessed = 0;
}

Cg_uword_brsig::~Cg_uword_brsig()
{
    // Undoes the change gen_uword() made to the memory reference, which would otherwise go on
    // signalling for a test that no longer exists.
    if (converted)
        if (Cg_uword_io_ref* r = nearest_ref(this, signal); r && r->swap == SIG_DONE)
            r->set_swap(NO_SWAP);
    Chars* c = chars();
    if (c && c->spare && signal_sampled_)
        c->spare->remove_sample(signal_index);
}

namespace {

// A signal test that spins on itself until s arrives.
bool spins_on(Cg_uword* w, int s)
{
    auto* b = w && w->kind == K_BR_SIG ? static_cast<Cg_uword_brsig*>(w) : nullptr;
    return b && b->decision == 0 && b->signal_index == s;
}

}  // namespace

Cg_uword* Cg_uword_brsig::gen_uword(Cg_fbox* f, Cg_uword* previous, int sig, const char* label, int defer)
{
    auto* u = new Cg_uword_brsig(f, previous);
    Chars* c = u->chars();
    Distribution* taken = c ? c->dist[Chars::BR_TAKEN].get() : nullptr;
    // Which signals arrive depends on the thread, so the outcome can be fixed only when a single
    // thread is running.
    if (!taken || taken->total_weight() == 0 || f->cur_threads.is_multiple())
        return fail(u);
    u->decision = cg_rand().rand(taken);
    const int t = f->cur_threads.value();
    auto own = [&](const Cg_mem_ref& r) {
        return r.uword && r.uword->kind != K_FAST_WR && r.uword->threads.ctx_match(t);
    };
    if (sig == NO_SIGNAL) {
        // Taken only on a signal no reference of the thread raises; not
        // taken on one a reference of the thread will raise.
        Distribution work(4, signal_names.data(), 0);
        // Suppose the thread's own reference on signal 2 is the only one pending. For a test not
        // taken, signal 2 gets weight 1; for a taken one it gets 0 and the generator fails, as no
        // other signal has weight.
        for (const auto& r : f->pending_refs) {
            const int s = r->signal;
            if (s < 0 || s > 3)
                continue;
            int d = 1;
            if (own(*r)) {
                // A spin on this signal one or two uwords back has already waited for it, so the
                // reference gives no ground for another test.
                if (spins_on(u->prev, s) || spins_on(u->prev ? u->prev->prev : nullptr, s))
                    continue;
                d = 0;
            }
            work.assign_weight(s, u->decision == d ? 1 : 0);
        }
        work.assign_weight(3, 0);
        if (u->decision == 0 && u->slow_port_pending)
            work.assign_weight(0, 0);
        if (work.total_weight() == 0)
            return fail(u);
        sig = cg_rand().rand(&work);
    }
    if (u->decision == 0) {
        if (sig == 0 && u->slow_port_pending)
            return fail(u);
        for (const auto& r : f->pending_refs)
            if (r->signal == 1 && own(*r))
                return fail(u);
    }
    // Only a test that waits carries the signal, so a taken one clears no FIFO interlock in
    // apply(). The index is kept in both cases for printing and for the sample count.
    u->signal = u->decision == 0 ? sig : NO_SIGNAL;
    u->signal_index = sig;
    if (c->spare && sig >= 0 && sig < c->spare->size()) {
        c->spare->record_sample(sig);
        u->signal_sampled_ = true;
    }
    u->deferment = defer;
    // The waiting form jumps to itself, so it gets no deferred slots, whatever the caller asked
    // for.
    if (u->decision == 0) {
        u->deferment = 0;
    } else if (defer == 4) {
        u->deferment =
            choose_deferment(u, "Could not select a branch deferment in Cg_uword_brsig::gen_uword().\n");
        if (u->deferment < 0)
            return fail(u);
    }
    if (!u->is_valid())
        return fail(u);
    // The reference it waits for now signals its completion.
    if (u->decision == 0 && sig != 3)
        if (Cg_uword_io_ref* r = nearest_ref(u, sig); r && r->swap == NO_SWAP) {
            // Only a reference with no swap of its own is changed, and the flag tells the
            // destructor to change it back.
            r->set_swap(SIG_DONE);
            u->converted = true;
        }
    Cg_uword* last = u;
    if (u->decision == 0 && !label) {
        // Not taken: a loop on itself until the signal arrives (its own
        // label needs no resolving).
        u->target_label = u->own_label();
        u->target_offset = 0;
    } else {
        last = set_targets(u, u->decision != 0, label);
        // set_targets() has already destroyed u here, so the steps below must not run.
        if (!last)
            return nullptr;
    }
    u->record_samples();
    u->apply();
    return last;
}

int Cg_uword_brsig::apply()
{
    clear_tfifo_interlock(this);
    record_branch_samples();
    return 1;
}

bool Cg_uword_brsig::is_valid()
{
    if (shadowing_uword())
        return false;
    if (prev && prev->is_guessed() && deferment != 0)
        return false;
    return Cg_uword::is_valid();
}

void Cg_uword_brsig::print_source()
{
    fbox->print("\t; %s\n", cc_text().c_str());
    fbox->print("\tbr_!signal[ %s, %s ],\t%s%s\n", signal_names[signal_index & 3], target_label.c_str(),
                guessed == 1 ? "guess_branch, " : " ", deferment_names[deferment & 3]);
}

// ---- ctx_arb ---------------------------------------------------------------------------

Cg_uword_ctx_arb::Cg_uword_ctx_arb(Cg_fbox* f, Cg_uword* p) : Cg_uword(f, p, K_CTX_ARB) {}

// This kind is not a branch, so it takes back its own signal and deferment samples. The flags
// limit that to samples really recorded, as a failed attempt can end before either.
Cg_uword_ctx_arb::~Cg_uword_ctx_arb()
{
    if (converted)
        if (Cg_uword_io_ref* r = nearest_ref(this, signal); r && r->swap == SIG_DONE)
            r->set_swap(NO_SWAP);
    Chars* c = chars();
    if (c && c->spare && signal_sampled_)
        c->spare->remove_sample(signal);
    if (Distribution* d = c ? c->dist[Chars::DEFERMENT].get() : nullptr; d && defer_sampled_)
        d->remove_sample(deferment);
}

int Cg_uword_ctx_arb::apply()
{
    clear_tfifo_interlock(this);
    return 1;
}

bool Cg_uword_ctx_arb::is_valid()
{
    if (shadowing_uword())
        return false;
    // A chain of SDRAM references runs on without the thread letting go.
    if (open_sdram_chain(this, false))
        return false;
    if (prev && prev->is_guessed())
        return false;
    // A wait for the same signal one or two uwords earlier rules this one out.
    Cg_uword* p = prev;
    Cg_uword* pp = p ? p->prev : nullptr;
    for (Cg_uword* w : {p, pp})
        if (w && w->is_signal_wait() && w->signal == signal)
            return false;
    return Cg_uword::is_valid();
}

Cg_uword* Cg_uword_ctx_arb::gen_uword(Cg_fbox* f, Cg_uword* previous, int sig, int defer)
{
    auto* u = new Cg_uword_ctx_arb(f, previous);
    Chars* c = u->chars();
    if (sig == NO_SIGNAL) {
        // The voluntary swap, or a signal the thread's references will give.
        Distribution work(4, signal_names.data(), 0);
        // Signal 3, the voluntary swap, is always possible, so the draw below cannot run out of
        // choices.
        work.assign_weight(3, 1);
        for (const auto& r : f->pending_refs)
            if (r->uword && r->uword->kind != K_FAST_WR && !f->cur_threads.is_multiple() &&
                r->uword->threads.ctx_match(f->cur_threads.value()) && r->signal >= 0 && r->signal < 4)
                work.assign_weight(r->signal, 1);
        if (u->slow_port_pending)
            work.assign_weight(0, 0);
        sig = cg_rand().rand(&work);
    } else if (sig == 0 && u->slow_port_pending) {
        // A requested signal is refused outright, not replaced by another.
        return fail(u);
    }
    u->signal = sig;
    if (c && c->spare && sig >= 0 && sig < c->spare->size()) {
        c->spare->record_sample(sig);
        u->signal_sampled_ = true;
    }
    u->deferment = defer;
    if (defer == 4) {
        u->deferment =
            choose_deferment(u, "Could not select a branch deferment in Cg_uword_ctx_arb::gen_uword().\n");
        if (u->deferment < 0)
            return fail(u);
    }
    if (Distribution* d = c ? c->dist[Chars::DEFERMENT].get() : nullptr) {
        // Recorded before the validity test; if that fails, the flag lets the destructor remove
        // it.
        d->record_sample(u->deferment);
        u->defer_sampled_ = true;
    }
    if (!u->is_valid())
        return fail(u);
    // A reference without a swap signals nothing unless told to: the
    // nearest one on this signal now signals its completion.
    if (sig != 3)
        if (Cg_uword_io_ref* r = nearest_ref(u, sig); r && r->swap == NO_SWAP) {
            r->set_swap(SIG_DONE);
            u->converted = true;
        }
    // Unlike set_targets(), this generator does not fill the deferred slots. They stay open behind
    // u, which is why pad_swap_shadow() looks for them.
    u->record_samples();
    u->apply();
    return u;
}

void Cg_uword_ctx_arb::print_source()
{
    fbox->print("\t; %s\n", cc_text().c_str());
    fbox->print("\tctx_arb[ %s ],\t%s\n", kill && signal == 3 ? "kill" : signal_names[signal & 3],
                deferment_names[deferment & 3]);
}

Cg_uword* pad_swap_shadow(Cg_fbox* f, Cg_uword* last, int* extra)
{
    *extra = 0;
    Cg_uword* u = last;
    // Here i - 1 uwords already follow the swap, so c - i + 1 of its c slots are still open. With
    // c = 2, a swap at last needs two nops, one uword earlier it needs one, and two earlier none.
    for (int i = 1; i <= 3 && u; ++i, u = u->prev) {
        const int c = u->swap_defer_count();
        if (u->swaps_context() && c >= i) {
            for (int k = 0; k < c - i + 1; ++k)
                last = Cg_uword_nop::gen_uword(f, last);
            *extra = c - i + 1;
            // Stops at the nearest swap with open slots; a swap whose slots are all filled does
            // not end the search.
            break;
        }
    }
    return last;
}
