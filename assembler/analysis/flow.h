// Control flow and liveness for the graph-colouring allocator (-new): the
// graph of path nodes over the instructions, with the return addresses that
// registers hold so that a rtn continues where it should; the registers
// live at every instruction; and the splitting of each relative GPR into
// one register per live range.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

class Register;
class Uword;

// Registers that hold return addresses: (register, instruction whose
// address it holds).
class Return_set {
public:
    struct Pair {
        Register* reg;
        Uword* target;
    };

    Uword* lookup(const Register* reg) const;
    void remove(const Register* reg);
    void add_front(Register* reg, Uword* target);
    size_t count() const { return pairs_.size(); }
    // Same registers holding the same instructions, in any order.
    bool equals(const Return_set& other) const;
    const std::vector<Pair>& pairs() const { return pairs_; }

private:
    std::vector<Pair> pairs_;
};

// Registers without duplicates; the mark flags an entry that live-range
// splitting has handled.
class Register_set {
public:
    struct Entry {
        Register* reg;
        bool mark;
    };

    // True when the register was new.
    bool add(Register* reg);
    Entry* find(const Register* reg);
    bool contains(const Register* reg) const;
    size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }
    const std::vector<Entry>& entries() const { return entries_; }
    void clear() { entries_.clear(); }

private:
    std::vector<Entry> entries_;
};

// One way of reaching one instruction.
struct Path_node {
    Return_set returns;
    std::vector<Path_node*> preds;
    std::vector<Path_node*> succs;
    Uword* uword = nullptr;
    bool deferred = false;  // stands for a deferred slot of a branch
    bool visiting = false;
    std::vector<uint64_t> live;  // one bit per register of the analysis
    int id = 0;                  // identifies the node in traces
};

// What the analyses know of one instruction.
struct Flow_info {
    std::vector<Path_node*> nodes;
    Register_set live;  // live on entry
    Register_set kill;  // defined here
    int id = 0;         // position among the instructions, from 1
};

// Builds the path graph from the first instruction and from every
// instruction nothing reaches ("Unreachable Code." unless a nop).
void build_paths();
// Kill and live sets, the liveness warnings, and live-range splitting.
void compute_liveness();
// Empties the root list (the analyses are done).
void clear_roots();
const std::vector<Uword*>& path_roots();

// Null for a directive or before build_paths.
Flow_info* flow_info(const Uword* u);

// The instructions that may run right after u (its deferred slots, targets
// and fall-through as the path graph has them).
std::vector<Uword*> flow_successors(const Uword* u);

// ".%live_set: r1 r2" before an instruction of the intermediate file.
void write_live_set(FILE* f, Uword* u);
// The per-instruction trace of kill and live sets and path nodes.
void print_flow_trace();

// Drops the graph and the sets (they refer to instructions and registers).
void free_flow_analysis();
