/*
 * Gives registers a bank and an address, and explains the conflict when pairings make that
 * impossible. group_registers first collects registers that must be placed together: paired GPRs
 * split into two opposite sides, and ordered chains of transfer registers. allocate_registers then
 * works from group_list: it checks manual placements and B-bank demands, then searches for places
 * for GPRs, SRAM and SDRAM registers in turn. The searches write address and bank straight into
 * the registers, so each backtracking step has to undo them. group_mark is scratch state shared by
 * grouping and loop search, and both clear it before they start.
 */
#include "assembler/analysis/allocation.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <map>
#include <string>
#include <unordered_set>

#include "assembler/common/options.h"
#include "assembler/frontend/frontend.h"
#include "assembler/frontend/scopes.h"
#include "assembler/frontend/uword.h"
#include "assembler/frontend/uword_alu.h"

// Warnings leave the result true; only a GPR demanded on both banks makes it false. The loop
// carries on after such an error, so one run reports every conflicting register.
bool check_register_usage()
{
    bool ok = true;
    bool relaxed = mcasm_options && mcasm_options->relaxed_gpr_check;
    for (const auto& [name, r] : register_list) {
        if (!r->is_gpr()) {
            if (r->write_count == 0 && r->a_bank_count == 0 && r->b_bank_count == 0 &&
                r->free_read_count == 0)
                mcasm_warning("Register, \"%s\" was defined but never used.\n", name.c_str());
            continue;
        }
        // The exception needs the option, manually placed GPRs, no free reads and at most one read
        // on each bank. It silences only the warning about a register that is never written.
        bool excepted = relaxed && manual_type[REG_GPR] && r->free_read_count == 0 && r->a_bank_count <= 1 &&
                        r->b_bank_count <= 1;
        if (r->write_count == 0 && !excepted)
            mcasm_warning("GPR, \"%s\", was referenced, but never assigned to.\n", name.c_str());
        else if (r->a_bank_count == 0 && r->b_bank_count == 0 && r->free_read_count == 0) {
            mcasm_warning("GPR, \"%s\", was assigned to but never referenced.\n", name.c_str());
            // Counts as one read from here on. With automatic allocation, assign_bank_counts later
            // adds it to the count of the bank the register lands in.
            r->free_read_count = 1;
        }
        if (r->a_bank_count != 0 && r->b_bank_count != 0) {
            mcasm_error("GPR, \"%s\", is explicitly required on both A and B banks.\n", name.c_str());
            ok = false;
        }
    }
    return ok;
}

// ---- Groups ----------------------------------------------------------------------

std::vector<std::unique_ptr<Reg_group>> group_list;

namespace {

// Groups name registers: they go before the registers do.
void free_groups()
{
    group_list.clear();
}

// Counts single-thread cells: a relative register takes its slot in all four threads, an absolute
// one a single cell. Two relative and one absolute register give 4 + 4 + 1 = 9.
int side_size(const std::vector<Register*>& side)
{
    int size = 0;
    for (const Register* r : side)
        size += r->relative ? 4 : 1;
    return size;
}

// The pairing component of a GPR, sides alternating along pairings, in the
// order a depth-first walk meets the registers. False on an odd loop.
bool add_gpr_component(Reg_group& g, Register* start)
{
    struct Frame {
        Register* reg;
        int side;
        size_t next_partner;
    };
    // Holds the side of each register met in this component. group_mark alone says only that a
    // register was met, not on which side.
    std::map<const Register*, int> side_of;
    std::vector<Frame> stack;
    auto visit = [&](Register* r, int side) {
        // A marked register is accepted again only on the side it already has. In the loop a-b,
        // b-c, c-a the walk puts a on side 1, b on 2 and c on 1; c then asks for a on side 2,
        // which fails and reveals the odd loop.
        if (r->group_mark)
            return side_of.count(r) == 0 || side_of[r] == side;
        if (!r->is_gpr()) {
            mcasm_error("Internal Error: non-GPR in GPR group.\n");
            return false;
        }
        r->group_mark = true;
        side_of[r] = side;
        (side == 1 ? g.side1 : g.side2).push_back(r);
        // The new frame starts at the register's first pairing, so its partners are walked before
        // the rest of the caller's partners. The explicit stack keeps long pairing chains off the
        // call stack.
        stack.push_back(Frame{r, side, 0});
        return true;
    };
    if (!visit(start, 1))
        return false;
    while (!stack.empty()) {
        Frame& f = stack.back();
        if (f.next_partner >= f.reg->pairings.size()) {
            stack.pop_back();
            continue;
        }
        // The partner is fetched, the index advanced and the side read before visit runs, because
        // its push_back may move the frames and leave f dangling.
        Register* partner = f.reg->pairings[f.next_partner++].partner;
        int other = f.side == 1 ? 2 : 1;
        if (!visit(partner, other))
            return false;
    }
    return true;
}

// Walks down to the lowest register whichever member it was given, then collects upwards, so side1
// runs from low to high. The xfer placement relies on that order to give consecutive addresses.
// side2 stays empty.
bool add_xfer_chain(Reg_group& g, Register* reg)
{
    // .xfer_order admits a register once, so chains have no cycles; the
    // bound only guards against damaged links.
    size_t bound = register_list.size() + 1;
    Register* low = reg;
    for (size_t n = 0; low->below && n < bound; ++n)
        low = low->below;
    // The members must agree in type and in being relative or absolute, because allocate_registers
    // looks only at the first one to choose how the whole group is placed.
    for (Register* r = low; r && bound > 0; r = r->above, --bound) {
        if (r->type != low->type) {
            mcasm_error("Internal Error: two different types can't be in the same group.\n");
            return false;
        }
        if (r->relative != low->relative) {
            mcasm_error("Internal Error: can't relate rel and abs xfer regs.\n");
            return false;
        }
        r->group_mark = true;
        g.side1.push_back(r);
    }
    return true;
}

}  // namespace

// Builds the groups in a local list and publishes it only at the end, so a failure leaves
// group_list empty instead of half filled. A false result means an odd pairing loop or
// inconsistent register links. Must run before allocate_registers, which reads the list.
bool group_registers()
{
    on_file_release(free_groups);
    group_list.clear();
    for (const auto& [name, r] : register_list)
        r->group_mark = false;
    std::vector<std::unique_ptr<Reg_group>> made;
    for (const auto& [name, r] : register_list) {
        Register* reg = r.get();
        // An earlier group already took this register, so each one lands in a single group.
        if (reg->group_mark)
            continue;
        auto g = std::make_unique<Reg_group>();
        bool ok = reg->is_gpr() ? add_gpr_component(*g, reg) : add_xfer_chain(*g, reg);
        if (!ok)
            return false;
        // The two sides of a GPR group go to different banks, so the larger side decides how hard
        // the group is to place.
        g->size = std::max(side_size(g->side1), side_size(g->side2));
        made.push_back(std::move(g));
    }
    // Ascending size; a new group goes before the groups of equal size.
    std::reverse(made.begin(), made.end());
    // allocate_registers walks this list backwards. Together with the reversal above, that yields
    // the largest groups first and, among equal sizes, the one made first.
    std::stable_sort(made.begin(), made.end(),
                     [](const auto& a, const auto& b) { return a->size < b->size; });
    group_list = std::move(made);
    return true;
}

void print_register_groups()
{
    for (const auto& g : group_list) {
        std::printf("Reg_group: size = %d\n", g->size);
        std::printf("Side1:\n");
        for (const Register* r : g->side1)
            std::printf("  %s\n", r->name.c_str());
        std::printf("Side2:\n");
        for (const Register* r : g->side2)
            std::printf("  %s\n", r->name.c_str());
        std::printf("\n");
    }
    std::fflush(stdout);
}

// ---- Banking-conflict report ----------------------------------------------------------

namespace {

// A loop of pairings: registers in loop order, the last paired with the first.
struct Reg_loop {
    std::vector<Register*> regs;
    std::vector<Register*> sorted;  // for the subset tests

    bool is_subset_of(const Reg_loop& other) const
    {
        // Needs both lists sorted in the same order, here by pointer value. Equal sets count as
        // subsets of each other.
        return std::includes(other.sorted.begin(), other.sorted.end(), sorted.begin(), sorted.end());
    }
    // The direction of the pair does not matter. The modulo also covers the closing pair: with
    // three registers, index 2 is matched with index 0.
    bool has_pairing(const Register* a, const Register* b) const
    {
        size_t n = regs.size();
        for (size_t i = 0; i < n; ++i) {
            const Register* x = regs[i];
            const Register* y = regs[(i + 1) % n];
            if ((x == a && y == b) || (x == b && y == a))
                return true;
        }
        return false;
    }
};

// Loop enumeration is exponential in the worst case; a pairing graph big
// enough to reach these bounds is reported with the loops found so far.
constexpr long loop_search_step_limit = 2000000;
constexpr size_t loop_count_limit = 10000;

// Keeps only loops whose register set contains no other kept set. A triangle is met from three
// starts in two directions, six times in all, and only the first copy stays. Given a square
// a-b-c-d with the pairing a-c, the triangles displace the square.
void add_loop(std::vector<Reg_loop>& loops, std::vector<Register*> path)
{
    Reg_loop loop;
    loop.regs = std::move(path);
    loop.sorted = loop.regs;
    std::sort(loop.sorted.begin(), loop.sorted.end());
    for (const Reg_loop& l : loops)
        if (l.is_subset_of(loop))
            return;  // holds an existing loop: nothing new
    bool replaced = false;
    // The first larger loop is overwritten in place and further ones are erased. This runs only
    // after the subset test above, so the new loop is known to be wanted.
    for (auto it = loops.begin(); it != loops.end();) {
        if (loop.is_subset_of(*it)) {
            if (!replaced) {
                *it = loop;
                replaced = true;
                ++it;
            } else {
                it = loops.erase(it);
            }
        } else {
            ++it;
        }
    }
    if (!replaced)
        loops.insert(loops.begin(), std::move(loop));
}

// Depth-first walk over all simple paths from start. group_mark means "on the current path" here,
// not "seen": it is cleared when a register is popped, so other paths can pass through it. The
// marks must be clear on entry. steps is shared between calls, so the limit covers the whole
// report.
void find_loops_through(Register* start, std::vector<Reg_loop>& loops, long& steps)
{
    struct Frame {
        Register* reg;
        size_t next;
    };
    std::vector<Frame> stack{{start, 0}};
    std::vector<Register*> path{start};
    start->group_mark = true;
    while (!stack.empty()) {
        if (++steps > loop_search_step_limit || loops.size() >= loop_count_limit)
            break;
        Frame& f = stack.back();
        if (f.next >= f.reg->pairings.size()) {
            f.reg->group_mark = false;
            stack.pop_back();
            path.pop_back();
            continue;
        }
        Register* p = f.reg->pairings[f.next++].partner;
        if (p == start) {
            // Coming back with fewer than three registers is just one pairing walked there and
            // back, a-b-a, not a loop.
            if (path.size() >= 3)
                add_loop(loops, path);
            continue;
        }
        if (p->group_mark)
            continue;
        p->group_mark = true;
        path.push_back(p);
        stack.push_back(Frame{p, 0});
    }
    // After an early break the path still holds marked registers; they are cleared so the next
    // start is not blocked. After a full walk the path is empty.
    for (Register* r : path)
        r->group_mark = false;
}

// Prints each pairing of the loop with the instructions that cause it. The notes on removing a
// pairing appear only if both lists are given; the even loops are printed without them.
void print_loop(const Reg_loop& loop, const std::vector<Reg_loop>* odd, const std::vector<Reg_loop>* even)
{
    size_t n = loop.regs.size();
    mcasm_print("\n\n   %d-sided loop:\n", static_cast<int>(n));
    for (size_t i = 0; i < n; ++i) {
        Register* a = loop.regs[i];
        Register* b = loop.regs[(i + 1) % n];
        // Without a recorded pairing the count is 0 and no positions are printed.
        const Register::Pairing* p = a->pairing_with(b);
        int count = p ? p->count : 0;
        mcasm_print("   %s<-->%s  ", a->name.c_str(), b->name.c_str());
        mcasm_print("(%d instance%s occurred at line num:  ", count, count == 1 ? "" : "s");
        if (p)
            for (Uword* u : p->instructions)
                mcasm_print("%s ", position_text(u->position()));
        mcasm_print(")\n");
        if (!odd || !even)
            continue;
        // k counts the odd loops and e the even loops that use this pairing. When an odd and an
        // even loop share just this one, removing it joins their remaining sides into another odd
        // loop: 3 and 4 sides give 2 + 3 = 5. That is why a pairing used by even loops gets a
        // caution.
        int k = 0, e = 0;
        for (const Reg_loop& l : *odd)
            k += l.has_pairing(a, b);
        for (const Reg_loop& l : *even)
            e += l.has_pairing(a, b);
        if (k == 1 && e > 0) {
            mcasm_print("      NOTE:  Removing only this segment will cause %d even loop%s to become odd\n",
                        e, e == 1 ? "" : "s");
            mcasm_print("      causing another conflict.\n");
        } else if (k > 1 && e > 0) {
            mcasm_print("      NOTE:  Removing only this segment simultaneously fixes %d odd loop%s, but\n",
                        k, "s");
            mcasm_print("             causes %d even loop%s to become odd causing another conflict.\n", e,
                        e == 1 ? "" : "s");
        } else if (k > 1) {
            mcasm_print("      NOTE:  Removing only this segment simultaneously fixes %d odd loops.\n", k);
        }
    }
}

}  // namespace

// Searches the loops again from scratch, because grouping stops at the first contradiction and
// does not record the loop. It prints each odd loop with hints, then the even ones for context.
void report_banking_conflict()
{
    std::vector<Reg_loop> loops;
    long steps = 0;
    // Grouping leaves its marks set, and find_loops_through would take marked registers for ones
    // already on its path.
    for (const auto& [name, r] : register_list)
        r->group_mark = false;
    for (const auto& [name, r] : register_list)
        if (r->is_gpr() && !r->pairings.empty())
            find_loops_through(r.get(), loops, steps);
    for (const auto& [name, r] : register_list)
        r->group_mark = false;

    std::vector<Reg_loop> odd, even;
    for (const Reg_loop& l : loops)
        (l.regs.size() % 2 ? odd : even).push_back(l);

    mcasm_error("1 or more register allocation conflicts exist. Refer to %s for more information.\n",
                intermediate_file_name().c_str());
    static const char* const explanation[] = {
        "\nNote that the general purpose registers (GPRs) are implemented in two\n",
        "separate RAM banks that allow each microword to simultaneously read 1\n",
        "operand from each bank.  The assembler must properly allocate all GPRs\n",
        "to 1 of the 2 banks in such a manner so that each microword can fetch\n",
        "its pair of operands from different banks.\n\n",
        "If we define a \"register pairing\" as the association made between 2\n",
        "registers that must be placed in opposite RAM banks so that a microword\n",
        "can simultaneously access them, then the current topology of register\n",
        "pairings has at least 1 set of an odd number of register pairings that\n",
        "form a loop.  For example, the 3-sided loop formed by the 3 register pairings:\n\n",
        "        reg_a<-->reg_b, reg_b<-->reg_c, and reg_c<-->reg_a\n\n",
        "cannot be properly allocated because the loop dictates that one of the\n",
        "registers must be placed in both banks to satisfy all the register pairing\n",
        "constraints.\n\n",
        "There are two ways to solve this problem:  1) One register pairing within\n",
        "the loop must be eliminated in order to break the loop, or 2) one pairing\n",
        "must be transformed into 2 pairings so that the loop contains an even number\n",
        "of register pairings.\n\n",
        "The following information is supplied in order to help the user solve this problem:\n\n",
    };
    for (const char* line : explanation)
        mcasm_print("%s", line);
    mcasm_print("The following lists the %d register pairing loop%s containing an odd number of sides.",
                static_cast<int>(odd.size()), odd.size() == 1 ? "" : "s");
    for (const Reg_loop& l : odd)
        print_loop(l, &odd, &even);
    mcasm_print("\n\n");
    mcasm_print("If more clarity is desired, draw out the entire register pairing graph to\n");
    mcasm_print("fully understand the problem.  In order to do this, all even loops are\n");
    mcasm_print("listed below:\n");
    if (even.empty())
        mcasm_print("\nNo even loops exist.\n");
    for (const Reg_loop& l : even)
        print_loop(l, nullptr, nullptr);
    mcasm_print("\n\n");
}

// ---- Default allocation ------------------------------------------------------------------

namespace {

// One register bank being filled: relative registers from slot 0 up (they
// may share a slot between local regions never live together), absolute
// registers in per-thread cells from the top slot down.
class Reg_bank {
public:
    // A slot holds either relative registers, which use it in all four threads, or absolute ones
    // with one cell per thread, never both. filled counts the non-null entries of abs.
    struct Slot {
        std::vector<Register*> rel;
        Register* abs[4] = {nullptr, nullptr, nullptr, nullptr};
        int filled = 0;
    };

    Reg_bank(int slot_count, int thread_stride, int id)
        : slots(static_cast<size_t>(std::max(slot_count, 0))), stride(thread_stride), id(id)
    {
    }

    std::vector<Slot> slots;
    int placed = 0;
    // Cells used: 4 for a slot with relative registers, however many share it, and 1 for each
    // absolute register. Sharing a slot is therefore free, which the searches use to compare
    // placements.
    int cost = 0;
    int stride;  // address distance between threads of one slot
    int id;      // the bank number given to the registers placed here

    // A register without a local region shares with no one, since there is no region to show that
    // the two are never live together.
    static bool may_share(const Register* a, const Register* b)
    {
        return a->local_region && b->local_region && a->local_region->may_share_with(b->local_region);
    }
    // Judges relative registers only. One absolute cell rules the slot out, and otherwise every
    // register already there must agree to share with the new one.
    bool fits_at(const Register* r, size_t s) const
    {
        const Slot& slot = slots[s];
        if (slot.filled)
            return false;
        for (const Register* o : slot.rel)
            if (!may_share(o, r))
                return false;
        return true;
    }
    // Does no check of its own: the caller must have had a yes from fits_at for this slot. The
    // slot number is the address.
    void put_relative(Register* r, size_t s)
    {
        Slot& slot = slots[s];
        if (slot.rel.empty())
            cost += 4;
        slot.rel.push_back(r);
        r->address = static_cast<int>(s);
        r->bank = id;
        ++placed;
    }
    // Writes the address and bank into the register on success and changes nothing on failure.
    // Filling the two kinds from opposite ends keeps whole slots free for relative registers as
    // long as possible.
    bool place(Register* r)
    {
        if (r->relative) {
            for (size_t s = 0; s < slots.size(); ++s) {
                if (!fits_at(r, s))
                    continue;
                put_relative(r, s);
                return true;
            }
            return false;
        }
        for (size_t s = slots.size(); s-- > 0;) {
            Slot& slot = slots[s];
            if (!slot.rel.empty() || slot.filled == 4)
                continue;
            // Fills all four threads of a slot before moving to the one below. With 16 slots and a
            // stride of 16 the first absolute register gets 15 + 16 * 3 = 63, then come 47, 31 and
            // 15, and the fifth gets 62.
            for (int t = 3; t >= 0; --t) {
                if (slot.abs[t])
                    continue;
                slot.abs[t] = r;
                ++slot.filled;
                r->address = static_cast<int>(s) + stride * t;
                r->bank = id;
                ++placed;
                ++cost;
                return true;
            }
        }
        return false;
    }
    // The register must be placed in this very bank, as its address is used to find the slot. That
    // is also why the address is reset last.
    void remove(Register* r)
    {
        if (r->relative) {
            Slot& slot = slots[static_cast<size_t>(r->address)];
            slot.rel.erase(std::find(slot.rel.begin(), slot.rel.end(), r));
            if (slot.rel.empty())
                cost -= 4;
        } else {
            // Reverses the address sum from place: 63 gives slot 63 % 16 = 15 and thread 63 / 16 =
            // 3.
            Slot& slot = slots[static_cast<size_t>(r->address % stride)];
            slot.abs[r->address / stride] = nullptr;
            --slot.filled;
            --cost;
        }
        --placed;
        r->address = -1;
        r->bank = -1;
    }
    // Every register placed here loses its place.
    void release_all()
    {
        // Only the registers are reset; the slots keep their contents. The callers overwrite the
        // bank with a saved copy right afterwards.
        for (Slot& slot : slots) {
            for (Register* r : slot.rel)
                r->address = -1, r->bank = -1;
            for (Register* r : slot.abs)
                if (r)
                    r->address = -1, r->bank = -1;
        }
    }
    // The registers of this bank take their places again (after a copy).
    void claim_all()
    {
        // A copied bank holds the right slots, but the registers still carry whatever the search
        // wrote last, so address and bank are derived again from the position in the slots.
        for (size_t s = 0; s < slots.size(); ++s) {
            for (Register* r : slots[s].rel)
                r->address = static_cast<int>(s), r->bank = id;
            for (int t = 0; t < 4; ++t)
                if (Register* r = slots[s].abs[t])
                    r->address = static_cast<int>(s) + stride * t, r->bank = id;
        }
    }
    template <class F>
    void for_each(F f) const
    {
        for (const Slot& slot : slots) {
            for (Register* r : slot.rel)
                f(r);
            for (Register* r : slot.abs)
                if (r)
                    f(r);
        }
    }
    // What the rest of a search can depend on: per slot, the cells filled or
    // the local regions sharing it ('X' when no one may join).
    void append_shape(std::string& key) const
    {
        for (const Slot& slot : slots) {
            if (slot.filled) {
                key += 'A';
                // The number of filled cells is enough: which thread they belong to does not
                // change what else fits into the slot.
                key += static_cast<char>('0' + slot.filled);
                continue;
            }
            if (slot.rel.empty()) {
                key += '.';
                continue;
            }
            std::vector<uintptr_t> regions;
            bool exclusive = false;
            for (const Register* r : slot.rel) {
                // may_share refuses a register without a region, so such a slot is closed to
                // everyone and its occupants need not be listed.
                if (!r->local_region)
                    exclusive = true;
                regions.push_back(reinterpret_cast<uintptr_t>(r->local_region));
            }
            if (exclusive) {
                key += 'X';
                continue;
            }
            // Sorting makes the key independent of the order in which the registers came into the
            // slot.
            std::sort(regions.begin(), regions.end());
            key += 'R';
            key.append(reinterpret_cast<const char*>(regions.data()), regions.size() * sizeof(uintptr_t));
            key += ';';
        }
    }
};

// Moves the reads that named no bank into the count of the bank chosen. It adds to the counts, so
// it must run only once per allocation.
void assign_bank_counts(const Reg_bank& bank)
{
    bank.for_each([&](Register* r) {
        r->bank = bank.id;
        (bank.id == 0 ? r->a_bank_count : r->b_bank_count) += r->free_read_count;
    });
}

// Backtracking over the two orientations of every paired group, largest
// first, then the single registers into the emptier bank. States already
// known to fail are remembered by the shape of the two banks, so a search
// that cannot succeed ends in polynomial time.
class Gpr_search {
public:
    Gpr_search(std::vector<Reg_group*> paired, std::vector<Reg_group*> singles)
        : paired_(std::move(paired)), singles_(std::move(singles))
    {
    }

    // On true the registers hold their final addresses and banks. On false everything has been
    // taken back, and restore_best is needed to show a partial result.
    bool run() { return place_paired(0); }

    // The best partial placement seen replaces the banks.
    void restore_best()
    {
        // Both banks are released before either is claimed, because a register now in A may sit in
        // B in the saved state. Releasing later would wipe a place just claimed.
        a_.release_all();
        b_.release_all();
        a_ = shadow_a_;
        b_ = shadow_b_;
        a_.claim_all();
        b_.claim_all();
    }
    void assign_banks()
    {
        assign_bank_counts(a_);
        assign_bank_counts(b_);
    }

private:
    // Keeps a copy of both banks if they hold more registers than the best so far, or equally many
    // at a lower cost. It must be called before the failing group is taken back, so that its
    // registers placed so far still count.
    void note_failure()
    {
        int placed = a_.placed + b_.placed, best = shadow_a_.placed + shadow_b_.placed;
        if (placed > best || (placed == best && a_.cost + b_.cost < shadow_a_.cost + shadow_b_.cost)) {
            shadow_a_ = a_;
            shadow_b_ = b_;
        }
    }
    bool place_one(Reg_bank& bank, Register* r)
    {
        if (bank.place(r))
            return true;
        note_failure();
        return false;
    }
    Reg_bank& bank_of(const Register* r) { return r->bank == 0 ? a_ : b_; }
    // Also handles a group that was only partly placed: registers without an address are skipped,
    // and bank_of is asked only about placed ones.
    void remove_group(const Reg_group* g)
    {
        for (Register* r : g->side1)
            if (r->address >= 0)
                bank_of(r).remove(r);
        for (Register* r : g->side2)
            if (r->address >= 0)
                bank_of(r).remove(r);
    }
    // All or nothing: when one register finds no room, the whole group is removed, so the caller
    // can try the other orientation on unchanged banks.
    bool place_group(const Reg_group* g, Reg_bank& first, Reg_bank& second)
    {
        for (Register* r : g->side1) {
            if (!place_one(first, r)) {
                remove_group(g);
                return false;
            }
        }
        for (Register* r : g->side2) {
            if (!place_one(second, r)) {
                remove_group(g);
                return false;
            }
        }
        return true;
    }
    bool place_paired(size_t i)
    {
        if (i == paired_.size())
            return place_singles();
        // The key is made before this group is placed. It joins the group index and the shape of
        // both banks, because the same shape may fail with five groups left and succeed with one.
        std::string key(reinterpret_cast<const char*>(&i), sizeof i);
        a_.append_shape(key);
        key += '|';
        b_.append_shape(key);
        if (failed_.count(key))
            return false;
        const Reg_group* g = paired_[i];
        // 1 leaves only the orientation with side 1 in B, 0 only the one with side 1 in A, and -1
        // allows both, A first.
        const int side1_bank = required_side1_bank(*g);
        if (side1_bank != 1 && place_group(g, a_, b_)) {
            if (place_paired(i + 1))
                return true;
            remove_group(g);
        }
        if (side1_bank != 0 && place_group(g, b_, a_)) {
            if (place_paired(i + 1))
                return true;
            remove_group(g);
        }
        // Reached only when each permitted orientation has failed, including all later groups and
        // the single registers, so meeting this state again can be answered at once.
        failed_.insert(std::move(key));
        return false;
    }
    // Goes through the single registers once without trying other choices for them. On failure it
    // removes those it placed, and place_paired goes on with another orientation of a paired
    // group.
    bool place_singles()
    {
        std::vector<Register*> done;
        auto undo = [&]() {
            for (Register* r : done)
                bank_of(r).remove(r);
            return false;
        };
        for (const Reg_group* g : singles_) {
            Register* r = g->side1.front();
            // Compares the banks in whole slots, rounded up: a cost of 5 counts as 2 slots, the
            // same as a cost of 8, so those banks are a tie.
            int fill_a = (a_.cost + 3) / 4, fill_b = (b_.cost + 3) / 4;
            bool ok;
            if (r->needs_b_bank) {
                ok = place_one(b_, r);
            } else if (fill_a < fill_b) {
                ok = place_one(a_, r);
            } else if (fill_b < fill_a) {
                ok = place_one(b_, r);
            } else if (place_one(a_, r)) {
                // B only when it leaves a strictly smaller total cost.
                int cost_a = a_.cost + b_.cost;
                // The register has to leave A before B is tried, as it holds only one address. If
                // both banks cost 8, A needs a new slot and B can share one, the totals are 20 and
                // 16 and B wins; equal totals go back to A.
                a_.remove(r);
                if (!(place_one(b_, r) && a_.cost + b_.cost < cost_a)) {
                    // The address tells the two cases apart: B refused the register, or B took it
                    // without being cheaper and must give it up. Putting it back into A succeeds
                    // because its room there was just freed.
                    if (r->address >= 0)
                        b_.remove(r);
                    a_.place(r);
                }
                ok = true;
            } else {
                ok = place_one(b_, r);
            }
            if (!ok)
                return undo();
            done.push_back(r);
        }
        return true;
    }

    std::vector<Reg_group*> paired_;
    std::vector<Reg_group*> singles_;
    // Each bank has 16 slots for four threads, 64 cells. The ids 0 and 1 are what bank_of and
    // assign_bank_counts test for.
    Reg_bank a_{16, 16, 0};
    Reg_bank b_{16, 16, 1};
    Reg_bank shadow_a_{16, 16, 0};
    Reg_bank shadow_b_{16, 16, 1};
    std::unordered_set<std::string> failed_;
};

// Absolute transfer registers: chains distributed over the four threads so
// that the fullest thread holds as few as possible; each thread fills from
// its top register down. Returns that largest per-thread total (9 or more
// when they cannot fit).
int place_absolute_xfers(const std::vector<Reg_group*>& absolutes)
{
    // An answer of 9 stands for "does not fit" throughout, since a thread has 8 registers. The
    // tests for one chain above 8 and a total above 32 give that answer before any search. No
    // address is written unless a distribution was found.
    if (absolutes.empty())
        return 0;
    int total = 0;
    for (const Reg_group* g : absolutes) {
        int length = static_cast<int>(g->side1.size());
        if (length > 8)
            return 9;
        total += length;
    }
    if (total > 32)
        return 9;

    // Classes of equal length, in the order the lengths first appear.
    struct Chain_class {
        int length;
        std::vector<size_t> chains;  // indexes into absolutes
    };
    std::vector<Chain_class> classes;
    for (size_t i = 0; i < absolutes.size(); ++i) {
        int length = static_cast<int>(absolutes[i]->side1.size());
        auto it = std::find_if(classes.begin(), classes.end(),
                               [&](const Chain_class& c) { return c.length == length; });
        if (it == classes.end()) {
            classes.push_back(Chain_class{length, {}});
            it = classes.end() - 1;
        }
        it->chains.push_back(i);
    }
    // Two chains set apart: their threads are fixed to break the symmetry
    // of the four threads.
    std::vector<size_t> singles;
    // Takes one chain at a time from the class with the fewest chains and drops the class once it
    // is empty. With a single chain in all, only one is set apart.
    for (int n = 0; n < 2 && !classes.empty(); ++n) {
        auto fewest =
            std::min_element(classes.begin(), classes.end(), [](const Chain_class& a, const Chain_class& b) {
                return a.chains.size() < b.chains.size();
            });
        singles.push_back(fewest->chains.front());
        fewest->chains.erase(fewest->chains.begin());
        if (fewest->chains.empty())
            classes.erase(fewest);
    }

    // The smallest reachable maximum from (class index, thread totals); a
    // total above 8 fails at once, which keeps the table small.
    using Totals = std::array<int, 4>;
    auto encode = [](const Totals& t) { return ((t[0] * 9 + t[1]) * 9 + t[2]) * 9 + t[3]; };
    // The totals are read as four base-9 digits, so each class has 9^4 = 6561 states; {8, 0, 0, 0}
    // becomes 5832. A total above 8 would reach into another state, which is why it is rejected
    // before best is called. -1 marks a state not yet computed, and a stored 9 is a known failure.
    std::vector<signed char> memo((classes.size() + 1) * 6561, -1);
    // Calls f with every way to split k equal chains over the four threads, most in thread 0
    // first, until f returns false. For k = 2 that is {2,0,0,0}, {1,1,0,0}, {1,0,1,0} and so on,
    // 10 splits in all.
    auto compositions = [](int k, auto&& f) {
        for (int k1 = k; k1 >= 0; --k1)
            for (int k2 = k - k1; k2 >= 0; --k2)
                for (int k3 = k - k1 - k2; k3 >= 0; --k3)
                    if (!f(Totals{k1, k2, k3, k - k1 - k2 - k3}))
                        return;
    };
    auto best = [&](auto&& self, size_t j, const Totals& t) -> int {
        if (j == classes.size())
            return *std::max_element(t.begin(), t.end());
        signed char& m = memo[j * 6561 + static_cast<size_t>(encode(t))];
        if (m >= 0)
            return m;
        int result = 9;
        const Chain_class& c = classes[j];
        compositions(static_cast<int>(c.chains.size()), [&](const Totals& split) {
            Totals next = t;
            for (int th = 0; th < 4; ++th) {
                next[th] += split[th] * c.length;
                // Returning true from the callback skips just this split and goes on with the next
                // one.
                if (next[th] > 8)
                    return true;
            }
            result = std::min(result, self(self, j + 1, next));
            // Further chains can't lower a thread that is already filled, so once the result
            // equals the present maximum no other split can beat it.
            return result > *std::max_element(t.begin(), t.end());
        });
        m = static_cast<signed char>(result);
        return result;
    };

    std::vector<int> thread_of(absolutes.size(), 0);
    auto length_of = [&](size_t i) { return static_cast<int>(absolutes[i]->side1.size()); };
    Totals start{0, 0, 0, 0};
    if (!singles.empty())
        start[0] += length_of(singles[0]);
    int goal = 9;
    int second_thread = 0;
    // While only thread 0 is in use, threads 1, 2 and 3 are interchangeable, so the second chain
    // needs trying only next to the first or in thread 1. On a tie it stays in thread 0.
    for (int th = 0; th < (singles.size() > 1 ? 2 : 1); ++th) {
        Totals t = start;
        if (singles.size() > 1) {
            t[th] += length_of(singles[1]);
            if (t[th] > 8)
                continue;
        }
        int value = best(best, 0, t);
        // Three chains of length 4 show the choice: both set-apart chains in thread 0 give a
        // maximum of 8. With the second in thread 1, the third can go to thread 2 and the maximum
        // is 4, so thread 1 is chosen.
        if (value < goal) {
            goal = value;
            second_thread = th;
        }
    }
    if (goal > 8)
        return 9;
    if (singles.size() > 1) {
        thread_of[singles[1]] = second_thread;
        start[second_thread] += length_of(singles[1]);
    }
    // The first distribution, in search order, that reaches the goal.
    Totals t = start;
    // best yields only the value, so the split is recovered class by class: the first one from
    // which the goal is still reached is fixed, and its totals are the start for the next class.
    // The memo answers the states already computed.
    for (size_t j = 0; j < classes.size(); ++j) {
        const Chain_class& c = classes[j];
        Totals chosen = t;
        Totals chosen_split{};
        compositions(static_cast<int>(c.chains.size()), [&](const Totals& split) {
            Totals next = t;
            for (int th = 0; th < 4; ++th) {
                next[th] += split[th] * c.length;
                if (next[th] > 8)
                    return true;
            }
            if (best(best, j + 1, next) != goal)
                return true;
            chosen = next;
            chosen_split = split;
            return false;
        });
        size_t k = 0;
        // Chains within a class have the same length, so they can be dealt out to the threads in
        // list order.
        for (int th = 0; th < 4; ++th)
            for (int n = 0; n < chosen_split[th]; ++n)
                thread_of[c.chains[k++]] = th;
        t = chosen;
    }
    // The top register of each thread, 8 addresses apart. Every thread keeps its lowest 8 - goal
    // registers free, and the relative registers are placed there.
    int next_address[4] = {7, 15, 23, 31};
    for (size_t i = 0; i < absolutes.size(); ++i) {
        const std::vector<Register*>& chain = absolutes[i]->side1;
        int th = thread_of[i];
        // The chain is stored low to high and addresses are handed out downwards, so it is walked
        // from its end. A chain of three in an empty thread 0 gets 5, 6 and 7 from low to high.
        for (auto r = chain.rbegin(); r != chain.rend(); ++r)
            (*r)->address = next_address[th]--;
    }
    return goal;
}

// Relative transfer registers: every order of the chains, each at the
// lowest run of consecutive slots that takes it, then the single
// registers first-fit. Failed states are remembered by the chains placed
// and the bank's shape.
class Xfer_search {
public:
    Xfer_search(int slots, std::vector<Reg_group*> chains, std::vector<Reg_group*> singles)
        : bank_(slots, 8, -1), shadow_(slots, 8, -1), chains_(std::move(chains)),
          singles_(std::move(singles)), placed_(chains_.size(), '0')
    {
    }

    // On failure the fullest placement seen is put back into the registers, so that the allocation
    // listing can show it.
    bool run()
    {
        if (place_chains(0))
            return true;
        bank_.release_all();
        bank_ = shadow_;
        bank_.claim_all();
        return false;
    }

private:
    void note_failure()
    {
        if (bank_.placed > shadow_.placed || (bank_.placed == shadow_.placed && bank_.cost < shadow_.cost))
            shadow_ = bank_;
    }
    // Looks for neighbouring slots that each take their own member of the chain; slots may be
    // shared with other chains where the regions allow. Returns -1 if no run fits.
    int lowest_start(const Reg_group* g) const
    {
        size_t n = g->side1.size();
        // The bound is written as a sum because the sizes are unsigned: a chain longer than the
        // bank simply skips the loop, where a difference would wrap around.
        for (size_t s = 0; s + n <= bank_.slots.size(); ++s) {
            bool fits = true;
            for (size_t i = 0; i < n && fits; ++i)
                fits = bank_.fits_at(g->side1[i], s + i);
            if (fits)
                return static_cast<int>(s);
        }
        return -1;
    }
    bool place_chains(size_t count)
    {
        if (count == chains_.size())
            return place_singles();
        // The flags must be in the key besides the shape, because different sets of placed chains
        // can leave the same shape but different work to do.
        std::string key = placed_;
        bank_.append_shape(key);
        if (failed_.count(key))
            return false;
        for (size_t c = 0; c < chains_.size(); ++c) {
            if (placed_[c] == '1')
                continue;
            const Reg_group* g = chains_[c];
            int s = lowest_start(g);
            // One chain without room does not end this level, as another order of the remaining
            // chains may still succeed.
            if (s < 0) {
                note_failure();
                continue;
            }
            // Member i goes to slot s + i, which keeps the chain's order as consecutive addresses.
            for (size_t i = 0; i < g->side1.size(); ++i)
                bank_.put_relative(g->side1[i], static_cast<size_t>(s) + i);
            placed_[c] = '1';
            if (place_chains(count + 1))
                return true;
            placed_[c] = '0';
            for (Register* r : g->side1)
                bank_.remove(r);
        }
        failed_.insert(std::move(key));
        return false;
    }
    // First fit without alternatives. The registers placed so far are removed on failure so that
    // place_chains can undo its own chain and try a different order.
    bool place_singles()
    {
        std::vector<Register*> done;
        for (const Reg_group* g : singles_) {
            Register* r = g->side1.front();
            if (!bank_.place(r)) {
                note_failure();
                for (Register* d : done)
                    bank_.remove(d);
                return false;
            }
            done.push_back(r);
        }
        return true;
    }

    Reg_bank bank_;
    Reg_bank shadow_;
    std::vector<Reg_group*> chains_;
    std::vector<Reg_group*> singles_;
    std::string placed_;  // '1' per chain placed
    std::unordered_set<std::string> failed_;
};

// Absolute registers go first, because their fullest thread decides how many slots remain for
// relative ones, which need the same slot in all four threads. If the fullest thread holds 3, the
// search gets 8 - 3 = 5 slots.
bool allocate_xfer_registers(const std::vector<Reg_group*>& chains, const std::vector<Reg_group*>& singles,
                             const std::vector<Reg_group*>& absolutes)
{
    int taken = place_absolute_xfers(absolutes);
    if (taken > 8)
        return false;
    Xfer_search search(8 - taken, chains, singles);
    bool ok = search.run();
    // Transfer registers have no bank.
    for (const Reg_group* g : chains)
        for (Register* r : g->side1)
            r->bank = -1;
    for (const Reg_group* g : singles)
        for (Register* r : g->side1)
            r->bank = -1;
    return ok;
}

}  // namespace

// All manual registers are checked for an address before any count is changed. Then free reads are
// added to the bank that the explicit reads name; a register with no explicit bank reads keeps its
// bank and counts.
bool check_and_fold_manual_registers()
{
    for (const auto& [name, r] : register_list) {
        if (manual_type[r->type] && r->address < 0) {
            mcasm_error("Register, %s, was not manually allocated to a register bank/address.\n",
                        name.c_str());
            return false;
        }
    }
    for (const auto& [name, r] : register_list) {
        if (!manual_type[r->type])
            continue;
        if (r->a_bank_count) {
            r->a_bank_count += r->free_read_count;
            r->bank = 0;
        } else if (r->b_bank_count) {
            r->b_bank_count += r->free_read_count;
            r->bank = 1;
        }
    }
    return true;
}

namespace {

// Needs a register with needs_b_bank set, as the position and opcode in the message come from that
// instruction.
void report_b_bank(Register* r)
{
    Uword* u = r->needs_b_bank;
    mcasm_error_at(
        u->position(),
        "The register, %s, of %s opcode with an immediate mask must be in the B bank; it cannot be "
        "placed there.\n",
        r->name.c_str(), u->opcode_name());
}

}  // namespace

// Notes for each register the first instruction that forces it into bank B, and rejects demands
// that no allocation can meet. It reads the sides in group_list, so the registers must be grouped
// before.
bool mark_b_bank_registers()
{
    for (const auto& [name, r] : register_list)
        r->needs_b_bank = nullptr;
    for (Uword* u = first_instruction(); u; u = next_instruction(u)) {
        if (u->kind != UK_FIND_BSET)
            continue;
        Register* r = static_cast<Uword_find_bset*>(u)->b_bank_register();
        if (r && !r->needs_b_bank)
            r->needs_b_bank = u;
    }
    // A register placed by hand on A can't be moved, so the demand is reported at once.
    for (const auto& [name, r] : register_list) {
        if (r->needs_b_bank && manual_type[REG_GPR] && r->a_bank_count) {
            report_b_bank(r.get());
            return false;
        }
    }
    // Two such registers read together must be in opposite banks.
    for (const auto& g : group_list) {
        // One demanding register per side is enough for a conflict: whichever way the group is
        // turned, one side goes to A.
        Register* side1 = nullptr;
        for (Register* r : g->side1)
            if (r->needs_b_bank && !side1)
                side1 = r;
        if (!side1)
            continue;
        for (Register* r : g->side2) {
            if (!r->needs_b_bank)
                continue;
            // Of the two instructions the one further down is blamed, as that is where the second
            // demand arises.
            report_b_bank(r->needs_b_bank->position().line > side1->needs_b_bank->position().line ? r
                                                                                                  : side1);
            return false;
        }
    }
    return true;
}

// Returns 1 or 0 when a demand for bank B fixes the bank of side 1, and -1 when the group may go
// either way. Demands on both sides at once are ruled out earlier by mark_b_bank_registers.
int required_side1_bank(const Reg_group& group)
{
    for (const Register* r : group.side1)
        if (r->needs_b_bank)
            return 1;
    for (const Register* r : group.side2)
        if (r->needs_b_bank)
            return 0;
    return -1;
}

// Runs after the allocation and looks at the banks the registers really ended up in, manual ones
// included.
bool check_b_bank_registers()
{
    for (const auto& [name, r] : register_list) {
        if (r->needs_b_bank && r->is_a_bank()) {
            report_b_bank(r.get());
            return false;
        }
    }
    return true;
}

// Expects group_list from a successful group_registers. The manual checks come first because they
// need no search, and the B-bank marks must be set before the GPR search reads them. A false
// result comes with an error message.
bool allocate_registers()
{
    if (!check_and_fold_manual_registers())
        return false;
    if (!mark_b_bank_registers())
        return false;

    std::vector<Reg_group*> paired, single_gprs;
    std::vector<Reg_group*> absolutes[3], singles[3], chains[3];
    // From the largest group to the smallest: big groups are the hardest to fit, so they are tried
    // while the banks are still empty.
    for (auto it = group_list.rbegin(); it != group_list.rend(); ++it) {
        Reg_group* g = it->get();
        if (g->side1.empty())
            continue;
        const Register* first = g->side1.front();
        // The type is used as an index into the arrays of three lists, so it has to be in range
        // before that.
        if (first->type < REG_GPR || first->type > REG_SDRAM) {
            mcasm_error("Internal Error: unknown group type: %d\n", first->type);
            return false;
        }
        // Groups of a manually placed type already have their addresses and take no part in the
        // search.
        if (manual_type[first->type])
            continue;
        if (first->type == REG_GPR)
            (g->side2.empty() ? single_gprs : paired).push_back(g);
        else if (!first->relative)
            absolutes[first->type].push_back(g);
        else
            (g->side1.size() == 1 ? singles : chains)[first->type].push_back(g);
    }

    if (!manual_type[REG_GPR]) {
        Gpr_search search(paired, single_gprs);
        bool ok = search.run();
        // Even after a failure the registers get the best partial placement and their read counts,
        // so that the listing written below shows how far the allocation came.
        if (!ok)
            search.restore_best();
        search.assign_banks();
        if (!ok) {
            write_allocation_listing();
            mcasm_error("Too many GPRs to fit into A/B Banks.\n");
            return false;
        }
    }
    static const char* const xfer_failure[3] = {nullptr, "Too many SRAM registers.\n",
                                                "Too many SDRAM registers.\n"};
    for (int type : {REG_SRAM, REG_SDRAM}) {
        if (manual_type[type])
            continue;
        // SRAM and SDRAM registers are placed independently of each other, and the first failure
        // ends the allocation after the listing is written.
        if (!allocate_xfer_registers(chains[type], singles[type], absolutes[type])) {
            write_allocation_listing();
            mcasm_error("%s", xfer_failure[type]);
            return false;
        }
    }
    return check_b_bank_registers();
}

// Prints the registers by class and address. It also serves failed allocations, so it must cope
// with registers that have no address or bank.
void write_allocation_listing()
{
    mcasm_print(";\n");
    mcasm_print("; Register Allocation:\n");
    // always keeps a heading even when the class has no registers; the other classes appear only
    // if they have members. member picks the registers of the class.
    struct Class {
        const char* heading;
        bool always;
        bool (*member)(const Register&);
    };
    static const Class classes[] = {
        {"; A-Bank, relative GPRs", true,
         [](const Register& r) { return r.is_gpr() && r.relative && r.bank == 0; }},
        {"; A-Bank, absolute GPRs", true,
         [](const Register& r) { return r.is_gpr() && !r.relative && r.bank == 0; }},
        {"; B-Bank, relative GPRs", true,
         [](const Register& r) { return r.is_gpr() && r.relative && r.bank == 1; }},
        {"; B-Bank, absolute GPRs", true,
         [](const Register& r) { return r.is_gpr() && !r.relative && r.bank == 1; }},
        {"; Unknown-Bank, relative GPRs", false,
         [](const Register& r) { return r.is_gpr() && r.relative && r.bank != 0 && r.bank != 1; }},
        {"; Unknown-Bank, absolute GPRs", false,
         [](const Register& r) { return r.is_gpr() && !r.relative && r.bank != 0 && r.bank != 1; }},
        {"; Relative SRAMs", false, [](const Register& r) { return r.type == REG_SRAM && r.relative; }},
        {"; Absolute SRAMs", false, [](const Register& r) { return r.type == REG_SRAM && !r.relative; }},
        {"; Relative SDRAMs", false, [](const Register& r) { return r.type == REG_SDRAM && r.relative; }},
        {"; Absolute SDRAMs", false, [](const Register& r) { return r.type == REG_SDRAM && !r.relative; }},
    };
    for (const Class& c : classes) {
        std::vector<const Register*> regs;
        for (const auto& [name, r] : register_list)
            if (c.member(*r))
                regs.push_back(r.get());
        if (regs.empty() && !c.always)
            continue;
        // By address, unplaced last; of equal addresses the later name first.
        std::stable_sort(regs.begin(), regs.end(), [](const Register* a, const Register* b) {
            bool pa = a->address >= 0, pb = b->address >= 0;
            // An unplaced register carries address -1 and would sort first by number alone, so
            // being placed is compared before the address.
            if (pa != pb)
                return pa;
            if (a->address != b->address)
                return a->address < b->address;
            return a->name > b->name;
        });
        mcasm_print("%s (%02d)\n", c.heading, static_cast<int>(regs.size()));
        // Differs from any address and from the -1 of unplaced registers, so the first line never
        // counts as a repeat.
        int previous = -2;
        for (const Register* r : regs) {
            std::string line = ";   ";
            // Unplaced registers show dashes. An address is printed in hex, 63 as 3F, and left
            // blank on the following lines that share it, so registers in the same slot appear as
            // one block.
            if (r->address < 0)
                line += "-- ";
            else if (r->address == previous)
                line += "   ";
            else
                line += mcasm_format("%02X ", r->address);
            previous = r->address;
            line += r->name;
            if (r->address >= 0) {
                bool first = true;
                // Each call passes the synonym found last to get the next one, until null ends the
                // list. The label is printed only in front of the first.
                for (Syn* s = find_synonyms_of(r->name, nullptr); s; s = find_synonyms_of(r->name, s)) {
                    if (first)
                        line += " ; synonyms:";
                    first = false;
                    line += " " + s->name;
                }
            }
            mcasm_print("%s\n", line.c_str());
        }
    }
}
