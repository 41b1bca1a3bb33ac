/*
 * Numbers the registers, records in bit sets which pairs may not share a place, and turns that
 * graph into register addresses. The node list is shared by the graph builder and the allocator,
 * and a register's node number indexes the list, the bit sets and the allocator's work entries
 * alike. Allocation ranks the groups, tries GPR groups both ways round over the two banks with a
 * full recolouring, then places transfer chains first fit. Liveness has to be computed before the
 * graph is built, and the registers must be numbered before any is coloured.
 */
#include "assembler/analysis/interference.h"

#include <algorithm>
#include <cstdio>

#include "assembler/analysis/allocation.h"
#include "assembler/analysis/flow.h"
#include "assembler/common/options.h"
#include "assembler/frontend/registers.h"
#include "assembler/frontend/uword.h"

namespace {

// Indexed by Register::node. The pointers do not own; they hold only while register_list keeps the
// registers.
std::vector<Register*> nodes;

int debug_mask()
{
    return mcasm_options ? mcasm_options->debug_mask : 0;
}

// Read-order and write-order transfer registers are separate registers.
bool may_interfere(const Register* a, const Register* b)
{
    if (a == b)
        return false;
    return !((a->xfer_order_kind == XFER_ORDER_RD && b->xfer_order_kind == XFER_ORDER_WR) ||
             (a->xfer_order_kind == XFER_ORDER_WR && b->xfer_order_kind == XFER_ORDER_RD));
}

// Sets both halves of the edge and both counts together, so a pair can be tested from either side.
void set_interference(Register* a, Register* b)
{
    if (!may_interfere(a, b))
        return;
    // With 32 nodes to a word, node 37 is bit 5 of word 1.
    uint32_t& wa = a->interference[static_cast<size_t>(b->node) / 32];
    uint32_t bit_b = 1u << (b->node % 32);
    // A pair can be met at many instructions; without this test the counts would grow with each
    // meeting instead of counting neighbours.
    if (wa & bit_b)
        return;
    wa |= bit_b;
    ++a->interference_count;
    b->interference[static_cast<size_t>(a->node) / 32] |= 1u << (a->node % 32);
    ++b->interference_count;
}

// Calls f(node) for every node whose bit is set in r's set.
template <class F>
void for_each_interfering(const Register* r, F f)
{
    for (size_t w = 0; w < r->interference.size(); ++w) {
        uint32_t bits = r->interference[w];
        while (bits) {
            int b = __builtin_ctz(bits);
            bits &= bits - 1;
            f(static_cast<int>(w * 32) + b);
        }
    }
}

// Colours of one register's place: a relative register holds a block of
// four (one per thread).
bool colours_clash(int c, bool relative, int held, bool held_relative)
{
    // If either is relative, whole blocks are compared: colours 5 and 7 both lie in block 1 and
    // clash, though as two absolute registers they would not.
    if (relative || held_relative)
        return c / 4 == held / 4;
    return c == held;
}

}  // namespace

const std::vector<Register*>& interference_nodes()
{
    return nodes;
}

void build_interference()
{
    nodes.clear();
    for (const auto& [name, r] : register_list) {
        r->node = static_cast<int>(nodes.size());
        nodes.push_back(r.get());
    }
    // Rounded up, so 33 nodes take two words. The sets all get their full size before the first
    // edge, since an edge writes into both registers' sets.
    size_t words = (nodes.size() + 31) / 32;
    for (Register* r : nodes) {
        r->interference.assign(words, 0);
        r->interference_count = 0;
    }
    for (Register* a : nodes) {
        // Edges to relative registers still arise from the absolute side. Only pairs of two
        // relative registers depend on the liveness walk below.
        if (a->relative)
            continue;
        for (Register* b : nodes)
            set_interference(a, b);
    }
    for (Uword* u = first_instruction(); u; u = next_instruction(u)) {
        const Flow_info* f = flow_info(u);
        if (!f)
            continue;
        const auto& live = f->live.entries();
        for (size_t i = 0; i < live.size(); ++i)
            for (size_t j = i + 1; j < live.size(); ++j)
                if (live[i].reg->node >= 0 && live[j].reg->node >= 0)
                    set_interference(live[i].reg, live[j].reg);
        // A register written here must not share with one that stays live
        // past this instruction: the write would destroy it, also where
        // the written value itself is never read on that path.
        for (const auto& k : f->kill.entries()) {
            if (k.reg->node < 0)
                continue;
            // The live sets of the successors are used, not the one of this instruction, so a
            // register read here for the last time gets no edge to the written one from this step.
            for (Uword* s : flow_successors(u))
                if (const Flow_info* after = flow_info(s))
                    for (const auto& e : after->live.entries())
                        if (e.reg->node >= 0)
                            set_interference(k.reg, e.reg);
        }
    }
}

void print_interference()
{
    for (const Register* r : nodes) {
        std::printf("Register %s interfers with:\n", r->name.c_str());
        for (const Register* o : nodes)
            if (r->interferes_with(o))
                std::printf("    %s\n", o->name.c_str());
        std::printf("Register %s DOES NOT interfer with:\n", r->name.c_str());
        for (const Register* o : nodes)
            if (!r->interferes_with(o))
                std::printf("    %s\n", o->name.c_str());
    }
    std::fflush(stdout);
}

// ---- Colouring --------------------------------------------------------------------

int Color_allocator::choose_colour(int node, int bank)
{
    Register* r = nodes[static_cast<size_t>(node)];
    // Colours held by interfering registers of the bank, a relative holder
    // taking its whole block.
    tried_.assign(tried_.size(), 0);
    int highest = -1;
    for_each_interfering(r, [&](int j) {
        const Register* h = nodes[static_cast<size_t>(j)];
        int c = work_[static_cast<size_t>(j)].colour;
        // Neighbours not yet coloured in this round hold -1 and put no limit on the choice; they
        // avoid this register when their own turn comes.
        if (h->bank != bank || c < 0)
            return;
        int from = h->relative ? c / 4 * 4 : c;
        int to = h->relative ? from + 3 : c;
        if (static_cast<size_t>(to) >= tried_.size())
            tried_.resize(static_cast<size_t>(to) + 8, 0);
        for (int k = from; k <= to; ++k)
            tried_[static_cast<size_t>(k)] = 1;
        highest = std::max(highest, to);
    });
    auto held = [&](int c) { return c <= highest && tried_[static_cast<size_t>(c)]; };
    auto free_at = [&](int c) {
        if (!r->relative)
            return !held(c);
        // A relative register needs its whole block: one absolute neighbour at colour 6 rules out
        // 4 to 7.
        for (int k = c / 4 * 4; k < c / 4 * 4 + 4; ++k)
            if (held(k))
                return false;
        return true;
    };
    // A copy of the same register already coloured here: sharing its colour
    // undoes the split where the ranges do not meet.
    for (size_t j = 0; j < nodes.size(); ++j) {
        const Register* o = nodes[j];
        int c = work_[j].colour;
        if (static_cast<int>(j) == node || c < 0 || o->bank != bank || o->source != r->source)
            continue;
        if (free_at(c))
            return c;
    }
    // Steps of four keep a relative colour at the start of its block. The search ends because
    // nothing above highest is held.
    int step = r->relative ? 4 : 1;
    int c = 0;
    while (!free_at(c))
        c += step;
    return c;
}

// Simplify-and-select colouring of one bank; the colours of the other bank stay as they are in
// work_. Returns one more than the highest colour taken, or -1 for an empty bank.
int Color_allocator::colour_bank(int bank)
{
    std::vector<int> members;
    for (size_t i = 0; i < nodes.size(); ++i) {
        Work& w = work_[i];
        w.in_graph = false;
        w.next = -1;
        if (nodes[i]->bank != bank)
            continue;
        w.in_graph = true;
        w.colour = -1;
        members.push_back(static_cast<int>(i));
    }
    if (members.empty())
        return -1;
    for (int m : members) {
        int degree = 0;
        // Counts only neighbours within this bank, so the in_graph flags must be complete before
        // this loop.
        for_each_interfering(nodes[static_cast<size_t>(m)],
                             [&](int j) { degree += work_[static_cast<size_t>(j)].in_graph; });
        work_[static_cast<size_t>(m)].degree = degree;
    }

    // Simplify: remove nodes below a rising degree threshold.
    int top = -1;
    size_t remaining = members.size();
    int threshold = 2;
    while (remaining) {
        bool removed = false;
        int lowest = -1;
        for (int m : members) {
            Work& w = work_[static_cast<size_t>(m)];
            if (!w.in_graph)
                continue;
            if (w.degree >= threshold) {
                // Remembers how far the threshold must rise if this pass removes nothing: with a
                // threshold of 2 and a lowest degree of 7 it goes straight to 8. After a removal
                // it stays, since degrees may have fallen.
                lowest = lowest < 0 ? w.degree : std::min(lowest, w.degree);
                continue;
            }
            w.in_graph = false;
            w.next = top;
            top = m;
            --remaining;
            removed = true;
            for_each_interfering(nodes[static_cast<size_t>(m)], [&](int j) {
                Work& o = work_[static_cast<size_t>(j)];
                if (o.in_graph)
                    --o.degree;
            });
        }
        // Raising the threshold one by one finds nothing until it passes the
        // lowest degree left.
        if (!removed && lowest >= 0)
            threshold = std::max(threshold + 1, lowest + 1);
    }

    // Select, the last removed first.
    int used = 0;
    for (int m = top; m >= 0; m = work_[static_cast<size_t>(m)].next) {
        int c = choose_colour(m, bank);
        work_[static_cast<size_t>(m)].colour = c;
        // A relative register at colour 4 reaches to 7, so it counts as 8 colours used.
        used = std::max(used, c + (nodes[static_cast<size_t>(m)]->relative ? 4 : 1));
    }
    return used;
}

// Greedy, in ranked order: a group is tried both ways against those already placed, and earlier
// choices are not revisited. Groups still to come have bank -1 and stay out of both graphs. The
// result is the colour count of the fuller bank.
int Color_allocator::orient_and_colour()
{
    int cost = 0;
    for (size_t g = 0; g < gpr_.size(); ++g) {
        Reg_group* group = gpr_[g];
        auto orient = [&](int side1_bank) {
            for (Register* r : group->side1)
                r->bank = side1_bank;
            for (Register* r : group->side2)
                r->bank = 1 - side1_bank;
        };
        const int required = required_side1_bank(*group);
        if (required >= 0) {
            orient(required);
            cost = std::max(colour_bank(0), colour_bank(1));
            continue;
        }
        orient(0);
        int first = std::max(colour_bank(0), colour_bank(1));
        orient(1);
        int swapped = std::max(colour_bank(0), colour_bank(1));
        cost = swapped;
        // On a tie side 1 stays in bank 1, as the last trial left it, and the colours in work_
        // already match.
        if (first < swapped) {
            orient(0);
            cost = first;
            // The colouring in force must be the one kept.
            if (g + 1 == gpr_.size()) {
                // After orient(0) work_ still holds the swapped trial. Before the last group this
                // does no harm, since the next group recolours both banks itself.
                colour_bank(0);
                colour_bank(1);
            }
        }
    }
    return cost;
}

// A colour that does not fit does not end the loop, so the registers that do fit get their
// addresses before false is returned.
bool Color_allocator::colours_to_gpr_addresses()
{
    bool ok = true;
    for (Register* r : nodes) {
        if (!r->is_gpr() || r->bank < 0 || manual_type[REG_GPR])
            continue;
        (r->bank == 0 ? r->a_bank_count : r->b_bank_count) += r->free_read_count;
        int c = work_[static_cast<size_t>(r->node)].colour;
        if (c < 0 || c > 63) {
            ok = false;
            continue;
        }
        // The low two bits of the colour become bits 4 and 5, and the block number becomes the low
        // four bits. Colours 4 to 7 give 0x01, 0x11, 0x21 and 0x31, so a relative register at
        // colour 4 gets its block number, 1.
        r->address = ((c & 3) << 4) | (c >> 2);
        if (debug_mask() & MCASM_DEBUG_COLOUR_ADDRESSES)
            std::printf("Setting %s to 0x%X\n", r->name.c_str(), r->address);
    }
    std::fflush(stdout);
    return ok;
}

// Places whole chains first fit, each member four colours above the one before it. Relative chains
// go first, while whole blocks are still free; absolute registers scattered over the blocks would
// leave them none.
bool Color_allocator::colour_transfers(int type)
{
    // Does register r, at colour c, meet an interfering register of its
    // type that holds it? The holder, or null.
    auto clash = [&](const Register* r, int c) -> const Register* {
        const Register* found = nullptr;
        for_each_interfering(r, [&](int j) {
            const Register* h = nodes[static_cast<size_t>(j)];
            int held = work_[static_cast<size_t>(j)].colour;
            if (found || h->type != type || held < 0)
                return;
            if (colours_clash(c, r->relative, held, h->relative))
                found = h;
        });
        return found;
    };
    int highest = -1;
    for (const Reg_group* g : relative_xfer_[type]) {
        const auto& chain = g->side1;
        int base = 0;
        for (;; base += 4) {
            bool fits = true;
            for (size_t i = 0; i < chain.size() && fits; ++i)
                fits = !clash(chain[i], base + 4 * static_cast<int>(i));
            if (fits)
                break;
        }
        for (size_t i = 0; i < chain.size(); ++i) {
            int c = base + 4 * static_cast<int>(i);
            work_[static_cast<size_t>(chain[i]->node)].colour = c;
            if (c < 32)
                chain[i]->address = c / 4;
            highest = std::max(highest, c);
        }
    }
    for (const Reg_group* g : absolute_xfer_[type]) {
        const auto& chain = g->side1;
        if (work_[static_cast<size_t>(chain.front()->node)].colour >= 0)
            continue;
        int c = 0;
        for (;;) {
            const Register* holder = nullptr;
            for (size_t i = 0; i < chain.size() && !holder; ++i)
                holder = clash(chain[i], c + 4 * static_cast<int>(i));
            if (!holder)
                break;
            // An absolute holder blocks one colour, a relative one its whole block, so the search
            // moves on by one or by four and then tests the whole chain again.
            c += holder->relative ? 4 : 1;
        }
        for (size_t i = 0; i < chain.size(); ++i) {
            int colour = c + 4 * static_cast<int>(i);
            work_[static_cast<size_t>(chain[i]->node)].colour = colour;
            // Colour 5 gives (1 * 8) | 1 = 9. Members four colours apart get consecutive
            // addresses: colours 1, 5 and 9 become 8, 9 and 10.
            if (colour < 32)
                chain[i]->address = ((colour & 3) * 8) | (colour / 4);
            highest = std::max(highest, colour);
        }
    }
    if (highest < 32)
        return true;
    write_allocation_listing();
    return false;
}

void Color_allocator::print_colour_table()
{
    int max_colour = -1;
    for (const Work& w : work_)
        max_colour = std::max(max_colour, w.colour);
    std::printf("max color = %d\n", max_colour);
    for (int bank : {0, 1, -1}) {
        std::printf(bank == 0 ? "bank 0:\n" : bank == 1 ? "bank 1:\n" : "bank x:\n");
        for (size_t i = 0; i < nodes.size(); ++i) {
            int b = nodes[i]->bank;
            if (bank >= 0 ? b != bank : (b == 0 || b == 1))
                continue;
            std::printf("[%3d] %s: %d\n", static_cast<int>(i), nodes[i]->name.c_str(), work_[i].colour);
        }
    }
    std::fflush(stdout);
}

// Call it once per object: the group lists it fills are not cleared at the start.
bool Color_allocator::allocate(std::vector<std::unique_ptr<Reg_group>>& groups)
{
    if (!check_and_fold_manual_registers())
        return false;
    if (!mark_b_bank_registers())
        return false;
    // Registers made after the graph was built (or no graph at all) need a
    // node before anything is coloured.
    bool numbered = nodes.size() == register_list.size();
    for (const auto& [name, r] : register_list)
        numbered = numbered && r->node >= 0;
    if (!numbered)
        build_interference();
    // The colour of -1 in these fresh entries is what tells unplaced registers from placed ones in
    // the steps that follow.
    work_.assign(nodes.size(), Work{});
    tried_.assign(72, 0);

    // Priorities: the average interference of side 1 within its type, then
    // its size; of equal priorities the group met later first.
    struct Ranked {
        Reg_group* group;
        long priority;
        size_t order;
    };
    std::vector<Ranked> ranked;
    for (size_t i = 0; i < groups.size(); ++i) {
        Reg_group* g = groups[i].get();
        if (g->side1.empty())
            continue;
        long c = static_cast<long>(g->side1.size());
        long s = 0;
        for (const Register* r : g->side1)
            for_each_interfering(r, [&](int j) { s += nodes[static_cast<size_t>(j)]->type == r->type; });
        // Two registers with 7 neighbours of their type in all give 7 / 2 = 3 and 3 * 1024 + 2 =
        // 3074. The average decides as long as groups stay below 1024 registers.
        ranked.push_back(Ranked{g, (s / c) * 1024 + c, i});
    }
    // Ascending, so the groups with the least interference are placed first. The order field
    // settles ties, which std::sort alone would leave open.
    std::sort(ranked.begin(), ranked.end(), [](const Ranked& a, const Ranked& b) {
        return a.priority != b.priority ? a.priority < b.priority : a.order > b.order;
    });
    for (const Ranked& rk : ranked) {
        const Register* first = rk.group->side1.front();
        // The type indexes manual_type and the transfer arrays below, so a value outside this
        // range has to stop here.
        if (first->type < REG_GPR || first->type > REG_SDRAM) {
            mcasm_error("Internal Error: unknown group type: %d\n", first->type);
            return false;
        }
        if (manual_type[first->type])
            continue;
        if (first->type == REG_GPR)
            gpr_.push_back(rk.group);
        else
            (first->relative ? relative_xfer_ : absolute_xfer_)[first->type].push_back(rk.group);
    }

    // Registers placed by hand keep the bank they were given.
    for (Register* r : nodes)
        if (!manual_type[r->type])
            r->bank = -1;
    // As comments: the back end reads this file and takes any other text
    // before the definition for definition lines.
    mcasm_print("; Starting GPR register assignment...\n");
    orient_and_colour();
    mcasm_print("; Finished GPR register assignment.\n");
    if (!colours_to_gpr_addresses()) {
        if (debug_mask() & MCASM_DEBUG_COLOUR_FAILURE)
            print_colour_table();
        write_allocation_listing();
        mcasm_error("Too many GPRs to fit into A/B Banks.\n");
        return false;
    }
    if (!manual_type[REG_SRAM] && !colour_transfers(REG_SRAM)) {
        mcasm_error("Too many sram XFER registers.\n");
        return false;
    }
    if (!manual_type[REG_SDRAM] && !colour_transfers(REG_SDRAM)) {
        mcasm_error("Too many sdram XFER registers.\n");
        return false;
    }
    if (debug_mask() & MCASM_DEBUG_COLOUR_SUCCESS)
        print_colour_table();
    return check_b_bank_registers();
}
