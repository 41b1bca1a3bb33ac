/*
 * Builds a graph of path nodes over the instruction list, finds the registers live on entry to
 * each instruction, then gives separate live ranges of a relative GPR registers of their own.
 * build_paths comes first: it fills the single state object that the other functions read, and one
 * instruction may get several nodes when it is reached with different return addresses or as a
 * branch slot. compute_liveness works on those nodes with bit sets, merges them into
 * per-instruction sets, and hands these to Splitter, which rewrites operands and sets together.
 * Splitting starts from the roots, so clear_roots belongs after compute_liveness.
 */
#include "assembler/analysis/flow.h"

#include <algorithm>
#include <cstdio>
#include <unordered_map>
#include <unordered_set>

#include "assembler/common/options.h"
#include "assembler/frontend/registers.h"
#include "assembler/frontend/scopes.h"
#include "assembler/frontend/uword.h"

// ---- Sets ------------------------------------------------------------------------

Uword* Return_set::lookup(const Register* reg) const
{
    for (const Pair& p : pairs_)
        if (p.reg == reg)
            return p.target;
    return nullptr;
}

// Harmless when the register holds nothing. apply_returns calls it before every add_front, which
// is what keeps at most one pair per register.
void Return_set::remove(const Register* reg)
{
    pairs_.erase(std::remove_if(pairs_.begin(), pairs_.end(), [&](const Pair& p) { return p.reg == reg; }),
                 pairs_.end());
}

void Return_set::add_front(Register* reg, Uword* target)
{
    pairs_.insert(pairs_.begin(), Pair{reg, target});
}

// Equal counts plus every pair found in the other set is enough only because a register occurs at
// most once in a set.
bool Return_set::equals(const Return_set& other) const
{
    if (pairs_.size() != other.pairs_.size())
        return false;
    for (const Pair& p : pairs_) {
        bool found = false;
        for (const Pair& q : other.pairs_)
            found = found || (q.reg == p.reg && q.target == p.target);
        if (!found)
            return false;
    }
    return true;
}

bool Register_set::add(Register* reg)
{
    if (contains(reg))
        return false;
    // Appending keeps insertion order, which is the order in which traces and written sets list
    // the registers.
    entries_.push_back(Entry{reg, false});
    return true;
}

// The entry points into the vector, so it is valid only until the next add or clear. Splitter
// changes the register and mark through it.
Register_set::Entry* Register_set::find(const Register* reg)
{
    for (Entry& e : entries_)
        if (e.reg == reg)
            return &e;
    return nullptr;
}

bool Register_set::contains(const Register* reg) const
{
    for (const Entry& e : entries_)
        if (e.reg == reg)
            return true;
    return false;
}

// ---- The analysis' state -----------------------------------------------------------

namespace {

// Everything known about the current instruction list. An instruction's position in instructions
// is its number throughout: infos, preds and succs are indexed by it, and index maps back from the
// pointer. The nodes vector owns the path nodes; all other node pointers merely refer to them.
struct Flow_state {
    std::vector<std::unique_ptr<Path_node>> nodes;
    std::vector<Uword*> instructions;  // in list order
    std::vector<Flow_info> infos;      // parallel to instructions
    std::unordered_map<const Uword*, size_t> index;
    std::vector<Uword*> roots;
    // Instruction-level edges of the graph, by index.
    std::vector<std::vector<size_t>> preds;
    std::vector<std::vector<size_t>> succs;
};

// Null until build_paths and again after free_flow_analysis. The public functions test it; the
// helpers in this namespace rely on it being set.
Flow_state* state = nullptr;

int debug_mask()
{
    return mcasm_options ? mcasm_options->debug_mask : 0;
}

// Creates a node and lists it under its instruction, which must already be in the index. Nodes are
// held by unique_ptr, so the returned pointer survives growth of the vector. Ids count from 1 in
// order of creation.
Path_node* new_node(Uword* u, bool deferred)
{
    auto n = std::make_unique<Path_node>();
    n->uword = u;
    n->deferred = deferred;
    n->id = static_cast<int>(state->nodes.size()) + 1;
    Path_node* p = n.get();
    state->nodes.push_back(std::move(n));
    state->infos[state->index.at(u)].nodes.push_back(p);
    return p;
}

// Adds the edge in both directions, once each. A null from means that a walk starts here, so there
// is no edge to add.
void link(Path_node* from, Path_node* to)
{
    if (!from)
        return;
    if (std::find(from->succs.begin(), from->succs.end(), to) == from->succs.end())
        from->succs.push_back(to);
    if (std::find(to->preds.begin(), to->preds.end(), from) == to->preds.end())
        to->preds.push_back(from);
}

// What the instruction does to the return addresses that registers hold.
void apply_returns(Uword* u, Return_set& set)
{
    Register* reg = nullptr;
    Uword* target = nullptr;
    // A register loaded with an address forgets what it held, even if the target is unknown; only
    // a known target is recorded anew.
    if (u->address_load(&reg, &target)) {
        if (reg)
            set.remove(reg);
        if (reg && target)
            set.add_front(reg, target);
        return;
    }
    Register* dest = nullptr;
    Register* source = nullptr;
    if (u->register_move(&dest, &source)) {
        // The source is looked up before the destination is cleared, so moving a register onto
        // itself keeps its address. A source that holds none leaves the destination with none.
        Uword* held = source ? set.lookup(source) : nullptr;
        if (dest)
            set.remove(dest);
        if (dest && held)
            set.add_front(dest, held);
        return;
    }
    // Any other write destroys a held address.
    if (Register* d = u->dest_register())
        set.remove(d);
}

// An instruction still to be walked and the node control comes from, null at a root. After a
// branch with slots, pred is the node of the last slot.
struct Walk {
    Uword* u;
    Path_node* pred;
};

// One step of the walk; what remains to walk goes on the stack, targets
// above the fall-through so that they are walked first.
void walk_one(const Walk& w, std::vector<Walk>& stack)
{
    // Either joins an existing node, which ends this path, or makes a new one and pushes its
    // continuations. The info reference stays valid because infos is sized once, before the first
    // walk.
    Uword* u = w.u;
    Flow_info& info = state->infos[state->index.at(u)];
    Return_set incoming;
    if (w.pred)
        incoming = w.pred->returns;
    // Addresses that an earlier node of this instruction does not hold are dropped, so that paths
    // merge instead of multiplying. With a node holding {r1:A} and incoming {r1:A, r2:B}, r2 goes
    // and the sets match. Slot nodes take no part, since they belong to their branch.
    for (const Path_node* n : info.nodes) {
        if (n->deferred)
            continue;
        std::vector<const Register*> dropped;
        for (const Return_set::Pair& p : incoming.pairs())
            if (!n->returns.lookup(p.reg))
                dropped.push_back(p.reg);
        for (const Register* r : dropped)
            incoming.remove(r);
    }
    for (Path_node* n : info.nodes) {
        if (!n->deferred && n->returns.equals(incoming)) {
            link(w.pred, n);
            return;
        }
    }
    Path_node* node = new_node(u, false);
    // The node keeps the state after the instruction, which is what its successors receive as
    // incoming.
    node->returns = std::move(incoming);
    apply_returns(u, node->returns);
    link(w.pred, node);

    // The node from which control continues: the branch itself, or its last slot once the loop
    // below has chained the slots.
    Path_node* cont = node;
    Uword* last = u;  // the last instruction of the branch and its slots
    bool conditional = false;
    bool branch = u->is_branch(&conditional);
    if (branch) {
        // Every new node of a branch gets its own chain of slot nodes, so a slot shared by several
        // paths never mixes them. The chain ends early if the instruction list does.
        int slots = u->defer_count();
        for (int i = 0; i < slots; ++i) {
            Uword* slot = next_instruction(last);
            if (!slot)
                break;
            Path_node* d = new_node(slot, true);
            d->returns = cont->returns;
            link(cont, d);
            cont = d;
            last = slot;
        }
    }

    // The fall-through or the return continues after every target.
    if (!branch || conditional) {
        // A kill ends the path. Otherwise the walk goes on after the last slot, not right after
        // the branch.
        if (!u->is_kill())
            if (Uword* next = next_instruction(last))
                stack.push_back(Walk{next, cont});
    } else if (u->kind == UK_RTN) {
        // A rtn has no fall-through; it continues at the instruction whose address its register
        // holds on this path. With no known address, the path gets a warning and no return edge.
        Register* reg = Register::get_Reg(u->a_operand());
        Uword* back = reg ? cont->returns.lookup(reg) : nullptr;
        if (back)
            stack.push_back(Walk{back, cont});
        else
            mcasm_warning_at(last->position(), "Return register may not contain a valid address.\n");
    }
    if (!branch)
        return;
    std::vector<Uword*> targets;
    for (int n = 1;; ++n) {
        Uword* t = u->branch_target(n);
        if (!t)
            break;
        targets.push_back(t);
    }
    // Pushed in reverse so that they pop in operand order. With fall-through F and targets T1 and
    // T2, the stack receives F, T2, T1 and yields T1, T2, F.
    for (auto t = targets.rbegin(); t != targets.rend(); ++t)
        stack.push_back(Walk{*t, cont});
}

// The explicit stack makes this depth-first walk independent of call depth, however long the
// program is.
void walk_from(Uword* start)
{
    std::vector<Walk> stack{Walk{start, nullptr}};
    while (!stack.empty()) {
        Walk w = stack.back();
        stack.pop_back();
        walk_one(w, stack);
    }
}

// Condenses node edges to edges between instruction numbers, dropping duplicates that arise when
// several nodes of one instruction lead to the same next one. Splitter and flow_successors use
// these, so it must run after the last walk.
void make_instruction_edges()
{
    size_t n = state->instructions.size();
    state->preds.assign(n, {});
    state->succs.assign(n, {});
    for (size_t i = 0; i < n; ++i) {
        for (const Path_node* node : state->infos[i].nodes) {
            for (const Path_node* s : node->succs) {
                size_t j = state->index.at(s->uword);
                auto& out = state->succs[i];
                if (std::find(out.begin(), out.end(), j) == out.end())
                    out.push_back(j);
                auto& in = state->preds[j];
                if (std::find(in.begin(), in.end(), i) == in.end())
                    in.push_back(i);
            }
        }
    }
}

// ---- Liveness -----------------------------------------------------------------------

using Bits = std::vector<uint64_t>;

// Bit i is bit i % 64 of word i / 64: register 70 is bit 6 of word 1.
void set_bit(Bits& b, size_t i)
{
    b[i / 64] |= uint64_t{1} << (i % 64);
}
bool test_bit(const Bits& b, size_t i)
{
    return (b[i / 64] >> (i % 64)) & 1u;
}

// The first register and the further ones of its .xfer_order chain, count
// in all.
std::vector<Register*> chain_of(Register* first, int count)
{
    std::vector<Register*> out;
    // A count below 1 still gives the first register. The chain stops early where above is null or
    // leads back to a register already taken, so a ring cannot loop forever.
    for (Register* r = first; r && static_cast<int>(out.size()) < std::max(count, 1); r = r->above) {
        if (std::find(out.begin(), out.end(), r) != out.end())
            break;
        out.push_back(r);
    }
    return out;
}

// Only relative GPRs without an address yet qualify, and none do when GPRs are placed by hand.
bool splittable(const Register* r)
{
    return r->is_gpr() && r->relative && r->address < 0 && !manual_type[REG_GPR];
}

// ---- Live-range splitting ----------------------------------------------------------------

enum Direction { DOWN, UP };

// Follows each value of a register through all definitions and reads it connects, a web, and
// renames every web after the first. DOWN enters an instruction from above with the register live
// on entry; UP comes from below, looking for the definitions that reach there. Marks on the kill
// and live entries record what a web has claimed, so each entry is handled once.
class Splitter {
public:
    void run()
    {
        // Webs from the registers live where control enters, then from every
        // definition.
        for (Uword* root : state->roots) {
            size_t i = state->index.at(root);
            // The registers are copied out first because start changes the reg field of the very
            // entries being listed. The same holds for the kill sets below.
            std::vector<Register*> regs;
            for (const auto& e : state->infos[i].live.entries())
                regs.push_back(e.reg);
            for (Register* r : regs)
                start(i, r, DOWN);
        }
        for (size_t i = 0; i < state->instructions.size(); ++i) {
            std::vector<Register*> regs;
            for (const auto& e : state->infos[i].kill.entries())
                regs.push_back(e.reg);
            for (Register* r : regs)
                start(i, r, UP);
        }
    }

private:
    // Tells whether step would do anything here, so that start does not create a register for a
    // web with nothing in it. For UP, a definition decides if there is one, else the live entry.
    bool acts(size_t i, Register* r, Direction d)
    {
        Flow_info& f = state->infos[i];
        if (d == UP) {
            if (auto* k = f.kill.find(r))
                return !k->mark;
        }
        auto* e = f.live.find(r);
        return e && !e->mark;
    }

    void start(size_t i, Register* r, Direction d)
    {
        if (!splittable(r) || !acts(i, r, d))
            return;
        Register* copy = nullptr;
        // The first web of a register keeps its name, so copy stays null; every later web gets a
        // register from split_register.
        if (!webbed_.insert(r).second) {
            copy = split_register(r);
            if (debug_mask() & MCASM_DEBUG_SPLIT_TRACE)
                std::printf("splitting %s into %s at %s\n", r->name.c_str(), copy->name.c_str(),
                            state->instructions[i]->opcode_name());
        }
        std::vector<std::pair<size_t, Direction>> work{{i, d}};
        while (!work.empty()) {
            // Directions are kept per entry because one instruction can be reached both ways. An
            // instruction already claimed, or where the register is not live, makes step return
            // false and ends that branch of the search.
            auto [at, dir] = work.back();
            work.pop_back();
            bool up = false, down = false;
            if (!step(at, r, copy, dir, &up, &down))
                continue;
            if (up)
                for (size_t p : state->preds[at])
                    work.emplace_back(p, UP);
            if (down)
                for (size_t s : state->succs[at])
                    work.emplace_back(s, DOWN);
        }
    }

    // Renames r to copy in the operands of u: its reads, its definition.
    static void rename(Uword* u, Register* r, Register* copy, bool reads, bool dest)
    {
        if (!copy)
            return;
        Uword_token* a = u->a_operand();
        Uword_token* b = u->b_operand();
        Uword_token* d = u->dest_operand();
        bool a_is_r = a && Register::get_Reg(a) == r;
        // The a operand of such an instruction does not count as a read, in agreement with the
        // reads collected in compute_liveness.
        bool a_read = a_is_r && !u->is_ld_field_w_clr();
        bool b_is_r = b && b != a && Register::get_Reg(b) == r;
        bool d_is_r = d && Register::get_Reg(d) == r;
        // An operand that is both the destination and a source (a partial
        // write reads what it keeps) moves its read with its definition;
        // reads go first so that the pairing moves from r to the copy.
        if ((reads && a_read) || (dest && a_is_r && a == d))
            u->replace_register(r, copy, 1);
        if (b_is_r && (reads || (dest && b == d)))
            u->replace_register(r, copy, 2);
        if (d_is_r && dest)
            u->replace_register(r, copy, 0);
    }

    void trace(Direction d, Register* r, Register* copy, Uword* u)
    {
        if (!(debug_mask() & MCASM_DEBUG_SPLIT_TRACE))
            return;
        if (copy)
            std::printf("update uword [%s]: %s to %s at %s\n", d == DOWN ? "DOWN" : "UP", r->name.c_str(),
                        copy->name.c_str(), u->opcode_name());
        else
            std::printf("update uword [%s]: %s at %s\n", d == DOWN ? "DOWN" : "UP", r->name.c_str(),
                        u->opcode_name());
    }

    // Claims the entry and renames it along with the operands, so the sets keep matching the
    // rewritten code. find(r) no longer sees a renamed entry.
    static void take(Register_set::Entry* e, Register* copy)
    {
        e->mark = true;
        if (copy)
            e->reg = copy;
    }

    // Claims r at one instruction and reports where its web goes on. Going up from a live entry
    // finds other definitions that reach the same read; going down from a definition finds its
    // other reads. Returns false when nothing is left to claim.
    bool step(size_t i, Register* r, Register* copy, Direction d, bool* up, bool* down)
    {
        Flow_info& f = state->infos[i];
        Uword* u = state->instructions[i];
        bool partial = u->is_partial_load();
        auto* k = f.kill.find(r);
        auto* e = f.live.find(r);
        if (d == DOWN) {
            if (!e || e->mark)
                return false;
            take(e, copy);
            bool dest = false;
            *up = true;
            *down = true;
            // A full write ends the old value, so the read joins this web but the definition is
            // left for another. If an instruction reads r and fully writes it, the two operands
            // can thus end up as different registers. A partial write keeps some old bits, so both
            // sides stay in one web and the search continues below.
            if (k) {
                if (partial) {
                    if (!k->mark)
                        take(k, copy), dest = true;
                } else {
                    *down = false;
                }
            }
            rename(u, r, copy, true, dest);
        } else if (k) {
            if (k->mark)
                return false;
            take(k, copy);
            // Going up stops at a full definition. Only a partial one also needs the value it had
            // on entry, so its live entry is claimed and the search goes further up.
            bool live_here = e && !e->mark;
            if (partial && live_here)
                take(e, copy);
            rename(u, r, copy, partial && live_here, true);
            *down = true;
            *up = partial && live_here;
        } else {
            if (!e || e->mark)
                return false;
            take(e, copy);
            rename(u, r, copy, true, false);
            *up = true;
            *down = true;
        }
        trace(d, r, copy, u);
        return true;
    }

    std::unordered_set<Register*> webbed_;
};

}  // namespace

// ---- Paths -------------------------------------------------------------------------------

void free_flow_analysis()
{
    delete state;
    state = nullptr;
}

const std::vector<Uword*>& path_roots()
{
    // Gives callers an empty list to refer to when there is no graph. A reference to the real list
    // ends with free_flow_analysis or the next build_paths.
    static const std::vector<Uword*> none;
    return state ? state->roots : none;
}

// Only the roots go; the graph and the per-instruction sets remain for flow_info, flow_successors
// and the output functions.
void clear_roots()
{
    if (state)
        state->roots.clear();
}

// The pointer leads into the state and must not be kept across free_flow_analysis or another
// build_paths.
Flow_info* flow_info(const Uword* u)
{
    if (!state)
        return nullptr;
    auto it = state->index.find(u);
    return it == state->index.end() ? nullptr : &state->infos[it->second];
}

std::vector<Uword*> flow_successors(const Uword* u)
{
    std::vector<Uword*> out;
    if (!state)
        return out;
    auto it = state->index.find(u);
    // succs has no entries until make_instruction_edges sizes it, hence the range test.
    if (it == state->index.end() || it->second >= state->succs.size())
        return out;
    for (size_t s : state->succs[it->second])
        out.push_back(state->instructions[s]);
    return out;
}

void build_paths()
{
    // The graph names the file's instructions and registers.
    on_file_release(free_flow_analysis);
    free_flow_analysis();
    state = new Flow_state;
    // All instructions are numbered before any walk, since branches can lead to later ones and
    // new_node looks them up.
    for (Uword* u = first_instruction(); u; u = next_instruction(u)) {
        state->index.emplace(u, state->instructions.size());
        state->instructions.push_back(u);
    }
    state->infos.resize(state->instructions.size());
    for (size_t i = 0; i < state->infos.size(); ++i)
        state->infos[i].id = static_cast<int>(i) + 1;
    if (state->instructions.empty())
        return;

    Uword* first = state->instructions.front();
    walk_from(first);
    state->roots.push_back(first);
    // In list order, each instruction still without a node becomes a root and its walk covers what
    // it reaches. Straight-line unreachable code is therefore reported once, at its first
    // instruction. An unreached nop is a root too, but without the warning.
    for (size_t i = 1; i < state->instructions.size(); ++i) {
        if (!state->infos[i].nodes.empty())
            continue;
        Uword* u = state->instructions[i];
        walk_from(u);
        state->roots.push_back(u);
        if (u->kind != UK_NOP)
            mcasm_warning_at(u->position(), "Unreachable Code.\n");
    }
    make_instruction_edges();
}

void compute_liveness()
{
    if (!state || state->instructions.empty())
        return;
    size_t n = state->instructions.size();

    // 1. What each instruction defines and reads (looked up first: a lookup
    // may make a record, and every record needs its bit). A partial write
    // names its destination as a source too: the kept bits are read.
    std::vector<std::vector<Register*>> reads(n);
    for (size_t i = n; i-- > 0;) {
        Uword* u = state->instructions[i];
        Flow_info& f = state->infos[i];
        f.kill.clear();
        f.live.clear();
        if (Register* d = u->dest_register())
            for (Register* r : chain_of(d, u->xfer_register_count()))
                f.kill.add(r);
        if (!u->is_ld_field_w_clr())
            if (Register* a = Register::get_Reg(u->a_operand()))
                reads[i].push_back(a);
        if (Register* b = Register::get_Reg(u->b_operand()))
            reads[i].push_back(b);
        if (Register* w = u->write_xfer_register())
            for (Register* r : chain_of(w, u->xfer_register_count()))
                reads[i].push_back(r);
    }

    // Registers get a bit each, in name order.
    std::vector<Register*> regs;
    std::unordered_map<const Register*, size_t> bit;
    for (const auto& [name, r] : register_list) {
        bit.emplace(r.get(), regs.size());
        regs.push_back(r.get());
    }
    // Rounds up to whole words: 70 registers take (70 + 63) / 64 = 2.
    size_t words = (regs.size() + 63) / 64;
    std::vector<Bits> kill(n, Bits(words, 0));
    std::vector<Bits> uses(n, Bits(words, 0));
    for (size_t i = 0; i < n; ++i) {
        for (const auto& e : state->infos[i].kill.entries())
            set_bit(kill[i], bit.at(e.reg));
        for (Register* r : reads[i])
            set_bit(uses[i], bit.at(r));
    }
    // Each node starts with its own reads; the loop below adds what its successors need.
    for (const auto& node : state->nodes) {
        node->live = uses[state->index.at(node->uword)];
    }

    // 2. Backwards to a fixed point; a node that gains nothing stops there.
    std::vector<Path_node*> work;
    for (size_t i = 0; i < n; ++i)
        for (Path_node* p : state->infos[i].nodes)
            work.push_back(p);
    // In this step visiting means that the node is on the work list, which keeps it from being
    // queued twice.
    for (const auto& node : state->nodes)
        node->visiting = true;
    while (!work.empty()) {
        Path_node* node = work.back();
        work.pop_back();
        node->visiting = false;
        for (Path_node* p : node->preds) {
            const Bits& k = kill[state->index.at(p->uword)];
            bool added = false;
            for (size_t w = 0; w < words; ++w) {
                // What the node needs, less what the predecessor defines and what it already has.
                // With live 110, kill 010 and the predecessor's live 001, the gain is 100 and the
                // predecessor becomes 101. Bits are only ever added, so the loop ends.
                uint64_t gain = node->live[w] & ~k[w] & ~p->live[w];
                if (gain)
                    p->live[w] |= gain, added = true;
            }
            if (added && !p->visiting) {
                p->visiting = true;
                work.push_back(p);
            }
        }
    }

    // 3. Write data stays live until the reference's signal is waited for.
    for (size_t i = 0; i < n; ++i) {
        Uword* u = state->instructions[i];
        Register* w = u->write_xfer_register();
        if (!w)
            continue;
        int unit = u->memory_unit();
        // An instruction that waits for its own reference needs no extension.
        if (u->waits_for_signal(unit))
            continue;
        std::vector<Register*> data = chain_of(w, u->xfer_register_count());
        for (const auto& node : state->nodes)
            node->visiting = false;
        // Walks forward from the reference, where visiting now means already reached. The data
        // registers are made live at each node up to and including the one that waits, even past
        // other definitions. Coming after the fixed point, these bits do not spread backwards into
        // paths that bypass the reference.
        std::vector<Path_node*> frontier(state->infos[i].nodes.begin(), state->infos[i].nodes.end());
        for (Path_node* p : frontier)
            p->visiting = true;
        while (!frontier.empty()) {
            Path_node* p = frontier.back();
            frontier.pop_back();
            for (Path_node* s : p->succs) {
                if (s->visiting)
                    continue;
                s->visiting = true;
                for (Register* r : data)
                    set_bit(s->live, bit.at(r));
                if (!s->uword->waits_for_signal(unit))
                    frontier.push_back(s);
            }
        }
    }
    for (const auto& node : state->nodes)
        node->visiting = false;

    // 4. An instruction's set is the union of its nodes'.
    for (size_t i = 0; i < n; ++i) {
        Bits all(words, 0);
        for (const Path_node* p : state->infos[i].nodes)
            for (size_t w = 0; w < words; ++w)
                all[w] |= p->live[w];
        // Going through the bits in order leaves each live set sorted by register name until
        // splitting renames entries.
        for (size_t b = 0; b < regs.size(); ++b)
            if (test_bit(all, b))
                state->infos[i].live.add(regs[b]);
    }

    // 5. Local registers must not carry a value into their region.
    for (Uword* u = uword_list.head; u; u = u->next) {
        // Directives have no node, so the entry to a region is judged by the live set of the next
        // instruction. At the end of the list there is none, and the check is skipped.
        if (!u->is_directive() || u->kind == UK_ENDLOCAL)
            continue;
        Region* region = u->local_region();
        if (!region || !region->is_local())
            continue;
        Flow_info* next = flow_info(next_instruction(u));
        if (!next)
            continue;
        for (Register* r : regs)
            if (r->local_region == region && next->live.contains(r))
                mcasm_warning_at(u->position(), "Local register %s is live on entry to local region.\n",
                                 r->name.c_str());
    }

    // 6. Live where the program starts: read before any write.
    for (const auto& e : state->infos[0].live.entries())
        mcasm_warning("Register %s may be used before being set.\n", e.reg->name.c_str());

    // 7.
    if (debug_mask() & MCASM_DEBUG_STOP_BEFORE_SPLIT)
        return;

    // 8.
    Splitter().run();
    std::fflush(stdout);
}

// ---- Output ---------------------------------------------------------------------------------

void write_live_set(FILE* f, Uword* u)
{
    // Directives have no flow information, so nothing is written for them.
    Flow_info* info = flow_info(u);
    if (!f || !info)
        return;
    std::fputs(".%live_set:", f);
    for (const auto& e : info->live.entries())
        std::fprintf(f, " %s", e.reg->name.c_str());
    std::fputc('\n', f);
}

void print_flow_trace()
{
    if (!state)
        return;
    for (size_t i = 0; i < state->instructions.size(); ++i) {
        Uword* u = state->instructions[i];
        const Flow_info& f = state->infos[i];
        // Instruction ids and node ids are separate series: the uword lines and the rl set show
        // instruction ids, while path, Prev and Next show node ids. The kill and live sets go to
        // stderr, the path nodes to stdout.
        std::fprintf(stderr, "[%3d] UWORD %08X %s\n", f.id, static_cast<unsigned>(f.id), u->opcode_name());
        std::fprintf(stderr, "  kill set:\n");
        for (const auto& e : f.kill.entries())
            std::fprintf(stderr, "    %s\n", e.reg->name.c_str());
        std::fprintf(stderr, "  live set:\n");
        for (const auto& e : f.live.entries())
            std::fprintf(stderr, "    %s\n", e.reg->name.c_str());
        if (f.nodes.empty()) {
            std::fprintf(stderr, "  No path list\n");
            continue;
        }
        for (const Path_node* p : f.nodes) {
            std::printf("  path: %08X\n", static_cast<unsigned>(p->id));
            std::printf("   uword: %08X %s\n", static_cast<unsigned>(f.id), u->opcode_name());
            if (p->returns.count()) {
                std::printf("   rl set:\n");
                for (const auto& pair : p->returns.pairs()) {
                    const Flow_info* t = flow_info(pair.target);
                    // 0 stands for a target outside the graph, as real ids begin at 1.
                    std::printf("    %s %08X\n", pair.reg->name.c_str(),
                                static_cast<unsigned>(t ? t->id : 0));
                }
            }
            std::printf("   Prev:\n");
            for (const Path_node* q : p->preds)
                std::printf("    %08X\n", static_cast<unsigned>(q->id));
            std::printf("   Next:\n");
            for (const Path_node* q : p->succs)
                std::printf("    %08X\n", static_cast<unsigned>(q->id));
        }
    }
    std::fflush(stdout);
    std::fflush(stderr);
}
