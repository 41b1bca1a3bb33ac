/*
 * Builds a stream of instructions one at a time and takes their effects on the model back when
 * they are deleted. gen_uword draws a kind by weight and calls its generator; the base constructor
 * then links the new uword at the end of the list and completes the memory references that fall
 * due there. cc_source finds the earlier uword whose condition codes still hold, and write_dest
 * keeps the old register values for the destructor. The uwords share the Cg_fbox with its list
 * ends, counter, pending references, label lists and distributions, so they have to go newest
 * first. print_uword writes the predictions out as compare records.
 */
#include "testgen/uword/cg_uword.h"

#include <cstdarg>
#include <cstdio>

#include "kernel/messages.h"
#include "testgen/cg_chip.h"
#include "testgen/keywords.h"
#include "testgen/model/alu_predict.h"
#include "testgen/model/registers.h"
#include "testgen/rand.h"
#include "testgen/uword/op_gen.h"
#include "testgen/uword/uword_alu.h"
#include "testgen/uword/uword_branch.h"
#include "testgen/uword/uword_chars.h"
#include "testgen/uword/uword_pci.h"
#include "testgen/uword/uword_ref.h"

// The caller's previous is kept only as gen_prev, which the flag search follows. The place in the
// list comes from fbox->last_uword in link().
Cg_uword::Cg_uword(Cg_fbox* owner, Cg_uword* previous, int k)
    : gen_prev(previous), kind(k), fbox(owner), threads(owner->cur_threads)
{
    link();
    fbox->kind_dist->record_sample(kind);
}

Cg_uword::~Cg_uword()
{
    // The register goes back first, while this uword's journal is still the active one.
    // dest_written is set only when write_dest really wrote, so the saved values are not used
    // before they exist.
    if (dest_written && op_dest && op_dest->reg) {
        Reg* r = op_dest->reg;
        const int c = context();
        // A uword for all threads restores the slot of each of the four threads, one for a single
        // thread only that thread's slot.
        for (int t = 0; t < 4; ++t)
            if (c == ALL_THREADS || c == t)
                r->restore_value(dest_old_value[r->slot(t)], r->slot(t));
    }
    // Outside a teardown this hands the completed references back to the pending list, since those
    // issued by older uwords must outlive this one. The removal below then drops just the ones
    // this uword issued.
    unlink();
    if (fbox->chip && fbox->chip->tearing_down) {
        // The memories are already gone: nothing to undo in them.
        for (auto& r : completed_refs)
            r->applied = false;
        for (auto& r : fbox->pending_refs)
            if (r->uword == this)
                r->applied = false;
    }
    fbox->pending_refs.remove_if([this](const std::unique_ptr<Cg_mem_ref>& r) { return r->uword == this; });
    completed_refs.clear();
    incoming_refs.clear();
    // An operand that was never recorded ignores this call through its sampled flag, so a
    // half-built uword can be deleted too.
    for (Op* o : {op_a.get(), op_b.get(), op_dest.get()})
        if (o)
            o->remove_sample(this);
    if (shift_op)
        shift_op->remove_sample(this);
    if (alu_op != NO_ALU_OP) {
        if (Uword_gen_chars* c = chars(); c && c->dist[Uword_gen_chars::ALU_OP])
            c->dist[Uword_gen_chars::ALU_OP]->remove_sample(alu_op);
    }
    fbox->kind_dist->remove_sample(kind);
    // This test works only after unlink(), which has moved last_uword back to the uword before
    // this one.
    if (lead_uword && lead_uword == fbox->last_uword)
        delete lead_uword;
    // A register that only this uword read or wrote first must not keep
    // the mark: a later first read would then be missing from the initial
    // state. The undo above notes its own marks here too.
    for (auto it = reg_marks.rbegin(); it != reg_marks.rend(); ++it) {
        // The journal is walked from newest to oldest, so if a slot was noted twice its oldest
        // state is written last and stays.
        it->reg->accessed[it->slot] = it->accessed;
        it->reg->first_access[it->slot] = it->first_access;
    }
    // The register file must stop pointing at this uword's journal, which dies with it. Later
    // marks belong to the uword that is now the newest.
    fbox->regs.set_journal(fbox->last_uword ? &fbox->last_uword->reg_marks : nullptr);
}

// Appends the uword to the stream, resolves branches waiting for its number and completes the
// references due here. The constructor calls it, so virtual calls on this uword itself would still
// reach the base versions; only older, finished uwords are asked below.
void Cg_uword::link()
{
    // Outstanding-access flags carry over from uword to uword, so the newest one holds the state
    // of the whole stream so far.
    if (fbox->last_uword) {
        slow_port_pending = fbox->last_uword->slow_port_pending;
        tfifo_wr_pending = fbox->last_uword->tfifo_wr_pending;
        fbi_tfifo_pending = fbox->last_uword->fbi_tfifo_pending;
    }
    // With a count of 6 this uword becomes number 7 and answers to uword_7#. Since unlink() lowers
    // the count again, removing a uword from the middle would let a number be given out twice.
    number = ++fbox->uword_count;
    prev = fbox->last_uword;
    next = nullptr;
    if (prev)
        prev->next = this;
    else
        fbox->first_uword = this;
    fbox->last_uword = this;
    // The journal has to be switched before references are completed below, so that marks made by
    // that work are undone together with this uword.
    fbox->regs.set_journal(&reg_marks);
    linked_ = true;
    // Branches already generated to this uword's label now have their target.
    const std::string own = own_label();
    // The iterator moves on before the splice, because the spliced node then belongs to
    // incoming_refs and stepping from it would walk the wrong list.
    for (auto it = fbox->label_refs.begin(); it != fbox->label_refs.end();) {
        auto here = it++;
        if (here->branch->target_label == own) {
            here->target = this;
            incoming_refs.splice(incoming_refs.end(), fbox->label_refs, here);
        }
    }
    // A swap without deferred slots completes its signal's references at
    // the next uword, one with a slot at the uword after that; a signal
    // wait completes them three uwords on.
    Cg_uword* p = prev;
    // When uword 10 is linked, p is 9, q is 8 and r is 7. A swap at 9 with no deferred slot, or
    // else one at 8 with a single slot, completes here, and so does a signal wait at 7.
    Cg_uword* q = p ? p->prev : nullptr;
    Cg_uword* r = q ? q->prev : nullptr;
    if (p) {
        if (p->swaps_context() && p->defer_count() == 0)
            complete_refs(p->signal);
        else if (q && q->swaps_context() && q->defer_count() == 1)
            complete_refs(q->signal);
    }
    if (r && r->is_signal_wait())
        complete_refs(r->signal);
}

// Moves matching entries from the pending list, kept newest first, to this uword's completed list,
// kept oldest first.
void Cg_uword::complete_refs(int sig)
{
    // With several current threads there is no single thread to match the references against, so
    // they stay pending.
    if (fbox->cur_threads.is_multiple() || fbox->pending_refs.empty())
        return;
    const int t = fbox->cur_threads.value();
    // Oldest first, so the completed list is in program order and a later
    // write's record follows the earlier one it rewrites.
    for (auto it = fbox->pending_refs.end(); it != fbox->pending_refs.begin();) {
        auto here = --it;
        Cg_mem_ref& ref = **here;
        if (ref.signal != sig || !ref.uword || !ref.uword->threads.ctx_match(t))
            continue;
        // This mark and the release of the transfer registers below are both reversed in unlink();
        // a change to one place needs the same change in the other.
        ref.completed_by = this;
        // A read_lock keeps its registers until its unlock.
        if (ref.command != CMD_READ_LOCK)
            ref.hold_xfer_regs(false);
        // The neighbour is taken while the node is still in the pending list. The decrement at the
        // top of the loop then lands on the next newer reference.
        it = std::next(here);
        // A uword may complete the references of two signals: the list
        // stays in the order they were issued, so that a word's last
        // writer is the one compared.
        auto at = completed_refs.end();
        // With references of uwords 4 and 9 already in the list, one of uword 6 steps back over 9
        // and gives 4, 6, 9. Two references of the same uword keep the order in which they arrive.
        while (at != completed_refs.begin() && (*std::prev(at))->uword &&
               (*std::prev(at))->uword->number > ref.uword->number)
            --at;
        completed_refs.splice(at, fbox->pending_refs, here);
    }
}

// Reverses link(). A second call does nothing, because linked_ is cleared at the end.
void Cg_uword::unlink()
{
    if (!linked_)
        return;
    // During a teardown the references stay where they are and the destructor clears them, so no
    // transfer registers are held again.
    if (!(fbox->chip && fbox->chip->tearing_down)) {
        // Back to the pending list, newest first again.
        while (!completed_refs.empty()) {
            // Taking the oldest first and putting each at the front turns 4, 6, 9 back into 9, 6,
            // 4, the order complete_refs expects.
            auto first = completed_refs.begin();
            Cg_mem_ref& ref = **first;
            ref.completed_by = nullptr;
            if (ref.command != CMD_READ_LOCK)
                ref.hold_xfer_regs(true);
            fbox->pending_refs.splice(fbox->pending_refs.begin(), completed_refs, first);
        }
    }
    // Branches to this uword lose their target but stay registered, so a new uword that takes over
    // the same number can pick them up in link().
    for (auto it = incoming_refs.begin(); it != incoming_refs.end();) {
        auto here = it++;
        here->target = nullptr;
        auto& to = is_error_label(here->branch->target_label) ? fbox->error_refs : fbox->label_refs;
        to.splice(to.begin(), incoming_refs, here);
    }
    if (prev)
        prev->next = next;
    else
        fbox->first_uword = next;
    if (next)
        next->prev = prev;
    else
        fbox->last_uword = prev;
    prev = next = nullptr;
    --fbox->uword_count;
    linked_ = false;
}

// Writes the base request line for the bus master. It uses cmp_records, so print_uword must have
// set that first, and it returns 1 even when nothing was written.
int Cg_uword::print_amba_request()
{
    if (fbox->is_amba && fbox->meta_file)
        std::fprintf(fbox->meta_file, ".%08X %08X %08X   \n", 19u, 0u, cmp_records);
    return 1;
}

// Only a context swap outside the bus master can be refused here, and only because of the uword
// directly before it. gen_uword deletes a refused uword and draws another kind.
bool Cg_uword::is_valid()
{
    if (!swaps_context() || fbox->is_amba)
        return true;
    Cg_uword* p = prev;
    if (!p)
        return true;
    if (p->decision_stage() == 3)
        return false;
    return !(p->kind == K_CTX_ARB && p->signal == 3 && p->swaps_context());
}

// Returns the nearest uword, at most three back, whose deferred slots reach this one. A
// defer_count of 2 at uword 7 covers 8 and 9; from 10 the distance is 3 and it no longer matches.
Cg_uword* Cg_uword::shadowing_uword()
{
    Cg_uword* u = prev;
    for (int d = 1; d <= 3 && u; ++d, u = u->prev)
        if (u->defer_count() >= d)
            return u;
    return nullptr;
}

// Unlike shadowing_uword this asks swap_defer_count, by default the most slots the kind may have
// rather than those in use, and accepts only a uword that swaps.
Cg_uword* Cg_uword::swap_shadow()
{
    Cg_uword* u = prev;
    for (int d = 1; d <= 3 && u; ++d, u = u->prev)
        if (u->swap_defer_count() >= d && u->swaps_context())
            return u;
    return nullptr;
}

// Counts the operands, shift and ALU operation in their distributions once they are chosen; the
// kind itself was already counted by the constructor.
int Cg_uword::record_samples()
{
    for (Op* o : {op_a.get(), op_b.get(), op_dest.get()})
        if (o)
            o->record_sample(this);
    if (shift_op)
        shift_op->record_sample(this);
    if (alu_op != NO_ALU_OP)
        if (Uword_gen_chars* c = chars(); c && c->dist[Uword_gen_chars::ALU_OP])
            c->dist[Uword_gen_chars::ALU_OP]->record_sample(alu_op);
    return 1;
}

// Returns the uword whose flags are seen here, or null if none can be relied on. With exclude_self
// the uword's own flags are passed over.
Cg_uword* Cg_uword::cc_source(bool exclude_self)
{
    if (sets_cc && !exclude_self)
        return this;
    Cg_uword* cand = nullptr;
    for (Cg_uword* u = gen_prev; u; u = u->gen_prev) {
        // A swap between the setter and this uword lets other threads run, so the flags do not
        // survive it.
        if (u->swaps_context())
            return nullptr;
        if (u->sets_cc) {
            cand = u;
            break;
        }
    }
    if (!cand)
        return nullptr;
    // The walk stops at the setter and so misses a swap just before it whose deferred slot holds
    // the setter. With a swap at 5 deferring two uwords and the setter at 6, uword 7 still sees
    // the flags, but 8 comes after the swap and gets null.
    Cg_uword* s = cand->shadowing_uword();
    if (!s)
        return cand->swaps_context() ? nullptr : cand;
    if (!s->swaps_context())
        return cand;
    return shadowing_uword() == s ? cand : nullptr;
}

namespace {

// The member pointer picks which flag to read. A missing source is reported and reads as 0, so
// callers should make sure one exists.
uint32_t read_flag(Cg_uword* source, uint32_t Cg_uword::*flag)
{
    if (!source) {
        sim_error("Attempted to access an invalid carry value.\n");
        return 0;
    }
    return source->*flag;
}

}  // namespace

// A uword that sets the codes reads its own flag here, so this one and the two below give the
// state after the uword, not before it.
uint32_t Cg_uword::neg_flag()
{
    return read_flag(cc_source(false), &Cg_uword::neg);
}
uint32_t Cg_uword::zero_flag()
{
    return read_flag(cc_source(false), &Cg_uword::zero);
}
uint32_t Cg_uword::carry_flag()
{
    return read_flag(cc_source(false), &Cg_uword::carry);
}

// The engine resolves +IFSIGN while the uword before it is still in the
// ALU: it sees the sign as it was before that uword, not the one that
// uword sets.
uint32_t Cg_uword::prev_neg_flag()
{
    return read_flag(gen_prev ? gen_prev->cc_source(true) : nullptr, &Cg_uword::neg);
}

// The carry does include the uword just before. If uwords 1, 2 and 3 all set the codes, then 3
// takes its previous sign from 1 but its previous carry from 2.
uint32_t Cg_uword::prev_carry_flag()
{
    return read_flag(gen_prev ? gen_prev->cc_source(false) : nullptr, &Cg_uword::carry);
}

bool Cg_uword::carry_usable()
{
    Cg_uword* s = cc_source(true);
    return s && s->carry_valid && (s->kind == K_ALU || s->kind == K_ALU_SHF) &&
           (s->alu_op == 0 || s->alu_op == 1 || s->alu_op == 2);
}

// All four slots are saved before the write, for the destructor. Call it at most once per uword,
// as a second call would save the values the first one wrote.
void Cg_uword::write_dest(uint32_t value)
{
    if (!op_dest || !op_dest->is_register() || !op_dest->reg)
        return;
    dest_written = true;
    for (int s = 0; s < 4; ++s)
        dest_old_value[s] = op_dest->reg->value[s];
    op_dest->reg->write_value(value, fbox->cur_threads.value());
}

// Text beyond 299 characters is cut off; the leading comment mark is added afterwards and does not
// count towards that.
void Cg_uword::add_comment(const char* format, ...)
{
    char buf[300];
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(buf, sizeof buf, format, ap);
    va_end(ap);
    comments.push_back(std::string("\t; ") + buf);
}

// A second label is reported but still replaces the first.
void Cg_uword::set_label(const std::string& text)
{
    if (!label.empty())
        sim_error("Attempted setting alternate label when it was predefined.\n");
    label = text;
}

std::string uword_label(int n)
{
    return sim_format("uword_%d#", n);
}

std::string Cg_uword::own_label() const
{
    return uword_label(number);
}

// Number 12 with an offset of -3 gives uword_9#. A target given by name is left alone, and the
// result must match own_label() for link() to resolve it.
void Cg_uword::update_target_label()
{
    if (target_offset != FIXED_TARGET)
        target_label = uword_label(number + target_offset);
}

// Segments count from 0 and the last one holds the real error label. With two segments, 0 gives
// br_to_error# and 1 gives error#; with four, 0 gives br_to_error0#.
std::string error_label(int segment, int segments)
{
    if (segment >= segments - 1)
        return "error#";
    if (segments < 3)
        return "br_to_error#";
    return sim_format("br_to_error%d#", segment);
}

bool is_error_label(const std::string& label)
{
    return label == "error#" || label.starts_with("br_to_error");
}

// The target starts empty. link() searches label_refs only, so references to error labels are kept
// apart and are not resolved there.
void add_label_ref(Cg_fbox* fbox, Cg_uword* branch)
{
    auto& to = is_error_label(branch->target_label) ? fbox->error_refs : fbox->label_refs;
    to.push_front(Label_ref{nullptr, branch});
}

// A kind's own characteristics take precedence over the default ones. The result may be null, and
// callers test for that.
Uword_gen_chars* Cg_uword::chars() const
{
    if (kind >= 0 && kind < 26 && fbox->kind_chars[kind])
        return fbox->kind_chars[kind].get();
    return fbox->default_chars.get();
}

namespace {

std::string value_text(uint32_t v, bool valid)
{
    return valid ? sim_format("%08X", v) : std::string("????????");
}

}  // namespace

std::string Cg_uword::a_value_text() const
{
    return value_text(a_value, a_valid);
}
std::string Cg_uword::b_value_text() const
{
    return value_text(b_value, b_valid);
}
std::string Cg_uword::alu_out_text() const
{
    return value_text(alu_out, alu_valid);
}

// The order is zero, sign, carry: zero 0, neg 1 and a valid carry of 1 print as !=0:<0:carry.
std::string Cg_uword::cc_text()
{
    Cg_uword* s = cc_source(false);
    if (!s || !s->cc_valid)
        return "??:??:??";
    return sim_format("%s:%s:%s", s->zero ? "=0" : "!=0", s->neg ? "<0" : ">=0",
                      s->carry_valid ? (s->carry ? "carry" : "no_carry") : "??");
}

// Immediates are always exact. For a uword of all threads, the slot of thread 0 stands for the
// others.
bool Cg_uword::known(const Op* op) const
{
    if (!op)
        return false;
    if (op->type == IMMED_OP)
        return true;
    if (!op->reg)
        return false;
    const int c = context();
    return op->reg->valid[op->reg->slot(c == ALL_THREADS ? 0 : c)];
}

uint32_t Cg_uword::alu_shift_function(uint32_t a, int op, uint32_t b, const Shift_op* shift)
{
    // Only the operations that read the previous flags ask for them.
    const uint32_t n = op == 9 ? prev_neg_flag() : 0;
    // Asking without need would report an error whenever no earlier uword leaves usable flags.
    const uint32_t c = op == 14 ? prev_carry_flag() : 0;
    Alu_flags f;
    const uint32_t r = alu_shift_compute(a, op, b, shift, n, c, &f);
    // The flags are stored only if sets_cc is already true, so it must be set before this call.
    if (sets_cc) {
        neg = f.neg;
        zero = f.zero;
        carry = f.carry;
    }
    return r;
}

const char* Cg_uword::alu_op_name() const
{
    return alu_op >= 0 && alu_op < alu_op_names.size ? alu_op_names[alu_op] : "INVALID_ALU_OP";
}

int Cg_uword::print_uword(bool post_test)
{
    if (!fbox->meta_file)
        return 0;
    if (post_test) {
        fbox->print("\t;\n\t;\n\t; post test comparison data:\n\t;\n");
    } else {
        if (!label.empty())
            fbox->print("\n\n%s:\n", label.c_str());
        fbox->print("\n%s:\t\t; associated contexts:  %s\n", own_label().c_str(), threads.text());
        ++fbox->printed_uwords;
    }
    // The record's index is the uword's microstore address, the place the
    // simulator compares it at.
    cmp_records = 0;
    int records = 0;
    // The bus master checks a read's compares as its data returns: what
    // the read completes (at the uword after it) is recorded on the read.
    static const Mem_ref_list none;
    const Mem_ref_list& done = !fbox->is_amba            ? completed_refs
                               : swaps_context() && next ? next->completed_refs
                                                         : none;
    for (const auto& r : done)
        records += (r->has_memory_data() ? 1 : 0) + (r->has_register_data() ? 1 : 0);
    if (records) {
        // The start index must be read before meta_data runs, because the records are added to the
        // same array.
        const uint32_t first = static_cast<uint32_t>(fbox->meta_array.size());
        for (const auto& r : done)
            r->meta_data(fbox->meta_array, fbox);
        // The count sits in the low 8 bits and the start index above it: 3 records from index 20
        // give 0x1403. The count must therefore stay below 256.
        cmp_records = static_cast<uint32_t>(records) | first << 8;
    }
    for (const std::string& c : comments)
        fbox->print("%s\n", c.c_str());
    if (fbox->is_amba)
        return print_amba_request();
    uint32_t flags = (a_valid ? 2u : 0u) | (b_valid ? 1u : 0u) | (alu_valid ? 4u : 0u);
    Cg_uword* src = cc_source(false);
    if (src && cc_valid) {
        flags |= 8u;
        if (carry_valid)
            flags |= 16u;
        flags |= (src->carry ? 1u : 0u) << 10 | (src->neg ? 1u : 0u) << 11 | (src->zero ? 1u : 0u) << 12;
    }
    if (dest_valid)
        flags |= 1u << 13;
    // The reference count starts at bit 5 and has to stay below 32, or it would run into the carry
    // flag at bit 10. Valid A and ALU values with two references give 0x46.
    flags += static_cast<uint32_t>(completed_refs.size()) << 5;
    const uint32_t post_value = 1024;
    uint32_t dest_word = post_value;
    if (dest_valid && op_dest && op_dest->reg) {
        const int c = context();
        int type = -1;
        switch (op_dest->reg->bank_type) {
        case 0: type = 8; break;
        case 1: type = 9; break;
        case 2: type = 6; break;
        case 3: type = 7; break;
        default: sim_error("Should not get here in Cg_uword::print_uword()\n"); break;
        }
        // The type fills the low byte and the register address the bits above: bank type 2 at
        // address 5 gives 0x506. Without a valid destination the word stays 1024.
        if (type >= 0)
            dest_word = static_cast<uint32_t>(type) |
                        static_cast<uint32_t>(op_dest->reg->address(c == ALL_THREADS ? 0 : c)) << 8;
    }
    std::fprintf(fbox->meta_file, ".%d %08X\t\t%s %s %s %s %s %s\n",
                 post_test ? 1024 : fbox->uword_address(number), flags, a_valid ? "cmp_a_op" : "",
                 b_valid ? "cmp_b_op" : "", alu_valid ? "cmp_alu_out" : "",
                 src ? (carry_valid ? "cmp_ccs" : "cmp_ccs_no_cout") : "", cc_text().c_str(),
                 dest_valid ? "cmp_dest_op" : "");
    std::fprintf(fbox->meta_file, "%08X %08X %08X %08X %08X\n", a_value, b_value, alu_out, dest_word,
                 cmp_records);
    return 1;
}

// ---- choosing the next uword -----------------------------------------------------------

namespace {

using Kind_generator = Cg_uword* (*)(Cg_fbox*, Cg_uword*);

// The generators of the kinds built so far; a kind without one cannot be
// drawn successfully, and the draw goes on with the others.
Kind_generator kind_generator(int kind)
{
    // The lambdas capture nothing, so they convert to plain function pointers of one common type.
    switch (kind) {
    case K_ALU: return [](Cg_fbox* f, Cg_uword* p) { return Cg_uword_alu::gen_uword(f, p); };
    case K_ALU_SHF: return [](Cg_fbox* f, Cg_uword* p) { return Cg_uword_alu_shf::gen_uword(f, p); };
    case K_FIND_BSET: return [](Cg_fbox* f, Cg_uword* p) { return Cg_uword_find_bset::gen_uword(f, p); };
    case K_DBL_SHF: return [](Cg_fbox* f, Cg_uword* p) { return Cg_uword_dbl_shf::gen_uword(f, p); };
    case K_IMMED: return [](Cg_fbox* f, Cg_uword* p) { return Cg_uword_immed::gen_uword(f, p); };
    case K_LD_FIELD: return [](Cg_fbox* f, Cg_uword* p) { return Cg_uword_ld_field::gen_uword(f, p); };
    case K_NOP: return [](Cg_fbox* f, Cg_uword* p) { return Cg_uword_nop::gen_uword(f, p); };
    case K_BR_XXX: return [](Cg_fbox* f, Cg_uword* p) { return Cg_uword_branch::gen_uword(f, p); };
    case K_BR_BIT: return [](Cg_fbox* f, Cg_uword* p) { return Cg_uword_brbit::gen_uword(f, p); };
    case K_BR_BYTE: return [](Cg_fbox* f, Cg_uword* p) { return Cg_uword_brbyte::gen_uword(f, p); };
    case K_BR_SIG: return [](Cg_fbox* f, Cg_uword* p) { return Cg_uword_brsig::gen_uword(f, p); };
    case K_CTX_ARB: return [](Cg_fbox* f, Cg_uword* p) { return Cg_uword_ctx_arb::gen_uword(f, p); };
    case K_SCRATCH: return [](Cg_fbox* f, Cg_uword* p) { return Cg_uword_scratch::gen_uword(f, p); };
    case K_SRAM: return [](Cg_fbox* f, Cg_uword* p) { return Cg_uword_sram::gen_uword(f, p); };
    case K_HASH: return [](Cg_fbox* f, Cg_uword* p) { return Cg_uword_hash::gen_uword(f, p); };
    case K_CSR: return [](Cg_fbox* f, Cg_uword* p) { return Cg_uword_csr::gen_uword(f, p); };
    case K_FAST_WR: return [](Cg_fbox* f, Cg_uword* p) { return Cg_uword_fast_wr::gen_uword(f, p); };
    case K_SDRAM: return [](Cg_fbox* f, Cg_uword* p) { return Cg_uword_sdram::gen_uword(f, p); };
    case K_R_FIFO_RD: return [](Cg_fbox* f, Cg_uword* p) { return Cg_uword_rfifo::gen_uword(f, p); };
    case K_T_FIFO_WR: return [](Cg_fbox* f, Cg_uword* p) { return Cg_uword_tfifo::gen_uword(f, p); };
    case K_PCI: return [](Cg_fbox* f, Cg_uword* p) { return Cg_uword_pci::gen_uword(f, p); };
    default: return nullptr;
    }
}

bool known_kind(int kind)
{
    // K_PCI is the last enumerator; a kind added after it is refused until this bound moves too.
    return kind != K_LOAD_BSET_RESULT && kind >= 0 && kind <= K_PCI;
}

}  // namespace

Cg_uword* Cg_uword::gen_uword(Cg_fbox* fbox, Cg_uword* previous)
{
    // Weights are cleared in this copy, so a kind that fails now keeps its weight in the stream's
    // own distribution.
    Distribution work(fbox->kind_dist->size());
    // A stream where no kind can be generated would otherwise try forever.
    constexpr int max_passes = 20;
    // A pending unlock takes precedence over the random draw.
    if (Cg_uword* u = try_unlock_completion(fbox))
        return u;
    for (int pass = 0; pass < max_passes; ++pass) {
        for (int i = 0; i < 50; ++i) {
            work = *fbox->kind_dist;
            // A failed kind drops to weight 0, so a round tries each kind at most once and ends
            // when none is left. Later rounds start again from the full weights.
            while (work.total_weight() != 0) {
                const int k = cg_rand().rand(&work);
                if (k < 0)
                    break;
                if (!known_kind(k)) {
                    sim_error("Unexpected uword type in Cg_fbox::gen_code()\n");
                    return nullptr;
                }
                Cg_uword* u = nullptr;
                if (Kind_generator g = kind_generator(k))
                    u = g(fbox, previous);
                if (u && u->is_valid())
                    return u;
                // Deleting the refused uword also takes it out of the list and the distributions,
                // so the next kind starts from the earlier state.
                if (u)
                    delete u;
                work.assign_weight(k, 0);
            }
        }
        sim_error("%d consecutive uword generation iterations failed in Cg_uword::gen_uword() routine.\n",
                  50);
    }
    return nullptr;
}

// Fills exactly count slots after uword and returns the last one. On failure it returns null and
// removes whatever was added, but leaves uword itself in place.
Cg_uword* Cg_uword::generate_deferred_uwords(Cg_uword* uword, int count)
{
    if (count == 0) {
        sim_error("Cg_uword::generate_deferred_uwords() called with input = 0.\n");
        return nullptr;
    }
    Cg_fbox* fb = uword->fbox;
    const int saved = fb->kind_dist->weight(K_FIND_BSET);
    fb->kind_dist->assign_weight(K_FIND_BSET, 0);
    Cg_uword* last = uword;
    bool ok = true;
    for (int i = 0; i < count && ok; ++i) {
        last = gen_uword(fb, last);
        ok = last != nullptr;
    }
    // One call of gen_uword may add more than one uword. With uword 10 and a count of 2 the last
    // must be 12; if it is 13, the slots are overfilled and the attempt fails.
    if (ok && last->number != uword->number + count)
        ok = false;
    if (!ok) {
        destroy_uwords_after(fb, uword);
        last = nullptr;
    }
    // The weight is put back on success and failure alike, as the distribution is shared by the
    // whole stream.
    fb->kind_dist->assign_weight(K_FIND_BSET, saved);
    return last;
}

void destroy_uwords_after(Cg_fbox* fbox, Cg_uword* keep)
{
    // Each destructor moves last_uword back, so it is read afresh every time. If keep is not in
    // the list, the whole stream goes.
    while (fbox->last_uword && fbox->last_uword != keep)
        delete fbox->last_uword;
}

// ---- operand samples -----------------------------------------------------------------

void Op::record_sample(Cg_uword* u)
{
    Uword_gen_chars* c = u->chars();
    if (!c || sampled)
        return;
    Op_gen* g = nullptr;
    if ((this == u->op_a.get() || this == u->op_b.get()) && !combined_read)
        g = c->src_op.get();
    else if (this == u->op_dest.get())
        g = u->dest_is_src ? c->src_dest_op.get() : c->dest_op.get();
    if (!g)
        return;
    if (g->op_type_dist)
        g->op_type_dist->record_sample(type);
    if (type == REG_OP && reg) {
        if (g->reg_bank_dist)
            g->reg_bank_dist->record_sample(reg->bank_type);
        if (g->reg_type_dist)
            g->reg_type_dist->record_sample(reg->absolute ? 1 : 0);
    }
    sampled = true;
    // Remembering the generator lets remove_sample lower the same distributions, even if the
    // operand's role in the uword has changed since.
    sampled_in = g;
}

// The type and register must be the same as when recorded, since they select the entries to take
// back.
void Op::remove_sample(Cg_uword*)
{
    if (!sampled || !sampled_in)
        return;
    Op_gen* g = sampled_in;
    if (g->op_type_dist)
        g->op_type_dist->remove_sample(type);
    if (type == REG_OP && reg) {
        if (g->reg_bank_dist)
            g->reg_bank_dist->remove_sample(reg->bank_type);
        if (g->reg_type_dist)
            g->reg_type_dist->remove_sample(reg->absolute ? 1 : 0);
    }
    sampled = false;
    sampled_in = nullptr;
}

void Shift_op::record_sample(Cg_uword* u)
{
    Uword_gen_chars* c = u->chars();
    if (!c || !c->shift_op || sampled)
        return;
    if (c->shift_op->shift_type_dist)
        c->shift_op->shift_type_dist->record_sample(type);
    // An indirect shift has no fixed amount to count, and amounts of 32 or more are left out.
    if (!is_indirect() && c->shift_op->shift_amount_dist && amount < 32)
        c->shift_op->shift_amount_dist->record_sample(static_cast<int>(amount));
    sampled = true;
}

// The characteristics are looked up again instead of remembered, so the uword's kind, the shift
// type and the amount must not change in between.
void Shift_op::remove_sample(Cg_uword* u)
{
    Uword_gen_chars* c = u->chars();
    if (!c || !c->shift_op || !sampled)
        return;
    if (c->shift_op->shift_type_dist)
        c->shift_op->shift_type_dist->remove_sample(type);
    if (!is_indirect() && c->shift_op->shift_amount_dist && amount < 32)
        c->shift_op->shift_amount_dist->remove_sample(static_cast<int>(amount));
    sampled = false;
}
