#include "assembler/analysis/optimizer.h"

#include <algorithm>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "assembler/frontend/registers.h"
#include "assembler/frontend/scopes.h"
#include "assembler/frontend/uword.h"

namespace {

// An instruction reached on a path, with the branch whose deferred slot it
// fills (if any) and the slots still to run after it.
struct Flow_step {
    Uword* u;
    Uword* pending;
    int left;
    bool operator<(const Flow_step& o) const
    {
        return std::tie(u, pending, left) < std::tie(o.u, o.pending, o.left);
    }
};

// Where control goes after the step; false when that is not known here
// (a return, or a jump without targets).
bool successors(const Flow_step& s, std::vector<Flow_step>& out)
{
    Uword* u = s.u;
    Uword* branch = s.pending;
    Uword* last = u;
    if (!branch) {
        bool conditional = false;
        if (!u->is_branch(&conditional)) {
            if (u->is_kill())
                return true;
            if (Uword* n = next_instruction(u))
                out.push_back(Flow_step{n, nullptr, 0});
            return true;
        }
        int slots = u->defer_count();
        if (slots > 0) {
            if (Uword* n = next_instruction(u))
                out.push_back(Flow_step{n, u, slots - 1});
            return true;
        }
        branch = u;
    } else if (s.left > 0) {
        if (Uword* n = next_instruction(u))
            out.push_back(Flow_step{n, branch, s.left - 1});
        return true;
    }
    // The branch takes effect after its last slot.
    bool conditional = false;
    branch->is_branch(&conditional);
    if (branch->kind == UK_RTN)
        return false;
    Uword* first_target = branch->branch_target(1);
    if (branch->kind == UK_JUMP && !first_target)
        return false;
    for (int n = 1;; ++n) {
        Uword* t = branch->branch_target(n);
        if (!t)
            break;
        out.push_back(Flow_step{t, nullptr, 0});
    }
    if (conditional)
        if (Uword* n = next_instruction(last))
            out.push_back(Flow_step{n, nullptr, 0});
    return true;
}

bool reads_condition_codes(Uword* u)
{
    return u->is_cc_branch() || u->uses_carry();
}

// The registers an instruction writes: its destination and, for a
// reference that fills several transfer registers, the rest of the chain.
std::vector<Register*> written_registers(Uword* u)
{
    std::vector<Register*> out;
    Register* d = u->dest_register();
    for (int n = 0; d && n < std::max(u->xfer_register_count(), 1); ++n, d = d->above) {
        if (std::find(out.begin(), out.end(), d) != out.end())
            break;
        out.push_back(d);
    }
    return out;
}

bool contains(const std::vector<Register*>& v, const Register* r)
{
    return r && std::find(v.begin(), v.end(), r) != v.end();
}

// Would moving c past the instructions up to and including b change what
// the program computes?
bool depends(Uword* c, Uword* b)
{
    Register* cd = c->dest_register();
    Register* ca = Register::get_Reg(c->a_operand());
    Register* cb = Register::get_Reg(c->b_operand());
    bool c_sets_cc = c->sets_condition_codes();
    for (Uword* x = next_instruction(c); x; x = next_instruction(x)) {
        Register* xa = Register::get_Reg(x->a_operand());
        Register* xb = Register::get_Reg(x->b_operand());
        // x reads what c writes.
        if (cd && (xa == cd || xb == cd || x->uses_as_write_data(cd)))
            return true;
        std::vector<Register*> written = written_registers(x);
        // x writes what c reads.
        if (contains(written, ca) || contains(written, cb))
            return true;
        for (Register* w : written)
            if (c->uses_as_write_data(w))
                return true;
        // x writes what c writes: moved after x, c's value would win.
        if (contains(written, cd))
            return true;
        // x takes its carry from the condition codes c sets.
        if (c_sets_cc && x->uses_carry())
            return true;
        if (x == b)
            break;
    }
    return false;
}

// An .endlocal between c and b that closes the region of one of c's
// registers: moved below it, c would use a register out of its scope.
bool leaves_local_region(Uword* c, Uword* b)
{
    Register* regs[3] = {c->dest_register(), Register::get_Reg(c->a_operand()),
                         Register::get_Reg(c->b_operand())};
    for (Uword* x = c->next; x && x != b; x = x->next) {
        if (x->kind != UK_ENDLOCAL)
            continue;
        Region* region = x->local_region();
        for (const Register* r : regs)
            if (r && region && r->local_region && static_cast<Region*>(r->local_region) == region)
                return true;
    }
    return false;
}

// The labels of c that branches name move to n, which now starts the code
// they mean.
void move_labels(Uword* c, Uword* n)
{
    Token_list moved;
    while (!c->tokens.empty() && c->tokens.front()->is_label) {
        const std::string& name = c->tokens.front()->name;
        if (name.empty() || name.back() != '#')
            break;
        moved.push_back(std::move(c->tokens.front()));
        c->tokens.erase(c->tokens.begin());
    }
    if (moved.empty() || !n)
        return;
    for (auto& t : moved)
        if (Uword_label* l = find_label(t->name))
            if (l->defining == c)
                l->defining = n;
    n->tokens.insert(n->tokens.begin(), std::make_move_iterator(moved.begin()),
                     std::make_move_iterator(moved.end()));
    n->is_branch_target = true;
    c->is_branch_target = false;
}

void set_defer(Uword* b, int count)
{
    std::string text = std::to_string(count);
    if (Uword_token* q = b->find_qualifier("defer")) {
        if (Uword_token* operand = q->sub(1)) {
            operand->set_name(text);
            return;
        }
    }
    auto q = std::make_unique<Uword_token>();
    q->name = "defer";
    q->leading = "\t";
    q->trailing = "\n";
    q->has_brackets = true;
    q->pos = b->position();
    auto operand = std::make_unique<Uword_token>();
    operand->name = text;
    operand->pos = q->pos;
    q->subs.push_back(std::move(operand));
    auto at =
        std::find_if(b->tokens.begin(), b->tokens.end(), [&](const auto& t) { return t.get() == b->opcode; });
    b->tokens.insert(at == b->tokens.end() ? at : at + 1, std::move(q));
}

// Fills the empty slots of one branch; the number of slots filled.
int fill_slots(Uword* b)
{
    int filled = 0;
    bool dead = cc_dead_after(b);
    int limit = b->protected_distance() + 1;
    int positions = 1;
    bool flag = false;
    bool stop = false;
    for (Uword* c = previous_instruction(b); c;) {
        Uword* p = previous_instruction(c);
        --limit;
        if (stop || c->branch_latency() || c->defer_shadow_owner())
            break;
        stop = c->is_branch_target;
        int next_limit = c->protected_distance() + 1 > limit + 1 ? c->protected_distance() + 1 : limit;

        Uword* n = next_instruction(c);
        Uword* before_p = p ? previous_instruction(p) : nullptr;
        bool skip = limit > 0 || c->uses_local_unit() || (p && p->signal_read_hazard()) ||
                    (before_p && before_p->signal_read_hazard()) ||
                    (p && n && p->is_local_csr_access() && n->is_local_csr_access()) ||
                    (p && n && p->branch_latency() == 3 && n->swaps_context());
        if (!skip && !flag && b->is_cc_branch() && c->sets_condition_codes()) {
            // The instruction that sets the branch's condition codes stays.
            flag = true;
            skip = true;
        }
        skip = skip || (c->sets_condition_codes() && !dead) || c->is_io_reference() ||
               (b->swaps_context() && c->has_sig_done()) || c->adjacency_flags(false) != 0 ||
               leaves_local_region(c, b) || depends(c, b);
        if (!skip) {
            int latency_before = b->branch_latency();
            if (c->is_branch_target)
                move_labels(c, n);
            uword_list.unlink(c);
            uword_list.insert_after(b, c);
            if (!c->tokens.empty())
                c->tokens.front()->prepend_leading(mcasm_format(
                    "\n\n\t; BRANCH LATENCY FILL OPTIMIZATION:  the uword below was \"pushed\" down %d positions\n",
                    positions));
            int defer = b->defer_count() + 1;
            set_defer(b, defer);
            if (defer == 2)
                if (Uword_token* guess = b->find_qualifier("guess_branch"))
                    guess->set_name("guess_branch_not_taken");
            filled += latency_before - b->branch_latency() + 1;
            --positions;
            if (b->defer_count() >= b->branch_latency())
                break;
        }
        ++positions;
        limit = next_limit;
        c = p;
    }
    return filled;
}

}  // namespace

bool cc_dead_after(Uword* u)
{
    std::vector<Flow_step> work;
    Flow_step start{u, nullptr, 0};
    if (!successors(start, work))
        return false;
    std::set<Flow_step> seen(work.begin(), work.end());
    while (!work.empty()) {
        Flow_step s = work.back();
        work.pop_back();
        if (reads_condition_codes(s.u))
            return false;
        if (s.u->sets_condition_codes())
            continue;
        std::vector<Flow_step> next;
        if (!successors(s, next))
            return false;
        for (const Flow_step& n : next)
            if (seen.insert(n).second)
                work.push_back(n);
    }
    return true;
}

int optimize_branch_latency()
{
    bool missing_targets = false;
    for (Uword* u = first_instruction(); u; u = next_instruction(u)) {
        if (u->kind != UK_JUMP || u->has_qualifier("targets"))
            continue;
        mcasm_warning(
            "Branch latency optimization cannot be performed unless branch targets are specified for all "
            "jump opcodes.\n");
        missing_targets = true;
    }
    if (missing_targets)
        return 0;

    int filled = 0;
    for (Uword* b = first_instruction(); b; b = next_instruction(b)) {
        int latency = b->branch_latency();
        if (!latency || b->defer_count() >= latency || b->is_branch_target)
            continue;
        filled += fill_slots(b);
    }
    return filled;
}
