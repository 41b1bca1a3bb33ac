// The path walker: enumerates the execution paths of the instruction list
// from one starting instruction, one branch decision at a time, counting
// cycles and following returns through the addresses that load_addr put
// into registers. The sequencing and timing checks and the optimiser use it.
#pragma once

#include <string>
#include <vector>

#include "assembler/frontend/uword.h"

class Path {
public:
    Path() = default;
    // Leaves every branch of the decision stack untried again.
    ~Path();
    Path(const Path&) = delete;
    Path& operator=(const Path&) = delete;

    // Starts the first path at start (a start inside the deferred slots of a
    // branch begins at that branch, so its decision applies). 1.
    int init(Uword* start);
    // The next instruction of the current path with the cycles counted so
    // far; none at the end of the code, at a loop (loop() is then set) or
    // after an internal error.
    Uword* next_uword(int* cycles);
    // Moves to the next untried decision and restarts at the start; the
    // start, or none when every path was walked.
    Uword* next_path();

    bool loop() const { return loop_; }
    int id() const { return id_; }
    int cycles() const { return cycles_; }
    Uword* start() const { return start_; }
    const std::vector<Branch_point>& decisions() const { return stack_; }

    // Where the n-th return address loaded into rtn's register leads; none
    // when there is no such load or its label is undefined.
    Uword* return_target(Uword* rtn, int n);

    // Whether the current path has passed the decision that makes it differ
    // from the paths walked before (always, on the first path).
    bool past_divergence() const { return open_ > diverge_; }
    // The address loads in force at the current instruction, as one text.
    std::string load_signature() const;

    // A load_addr met on this path (see record_address_load).
    void add_address_load(const std::string& reg, const std::string& label);

private:
    Uword* target_of(Uword* branch, int n);
    void clear_stack();
    // Walks from the branch that owns the start's deferred slot to the start.
    void restart();

    Uword* start_ = nullptr;
    Uword* current_ = nullptr;
    bool pending_ = false;
    Uword* pending_target_ = nullptr;
    int pending_slots_ = 0;
    int pending_extra_ = 0;
    int cycles_ = 0;
    int id_ = -1;
    bool loop_ = false;
    // Instructions from the start's branch to the start (0 when the start
    // is not in a deferred slot).
    int lead_in_ = 0;
    std::vector<Branch_point> stack_;
    // Records of the stack that this walk has passed (the rest belong to
    // decisions still ahead of it).
    int open_ = 0;
    // Index of the record whose decision changed for this path.
    int diverge_ = -1;
    std::vector<Address_load> loads_;
};
