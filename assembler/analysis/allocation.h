// Register allocation: the groups of registers that must be placed
// together, the report of pairing loops that make a placement impossible,
// the default allocator and the allocation listing. The records they place
// are the front end's (assembler/frontend/registers.h).
#pragma once

#include <memory>
#include <vector>

#include "assembler/frontend/registers.h"

// A connected set of registers placed together: GPRs whose sides go to
// opposite banks, or one .xfer_order chain of transfer registers (side 1,
// lowest register first).
struct Reg_group {
    int size = 0;
    std::vector<Register*> side1;
    std::vector<Register*> side2;
    int spare = -1;
};

// In ascending order of size; of equal sizes the newer group first.
extern std::vector<std::unique_ptr<Reg_group>> group_list;

// The allocation stages, run in this order.
bool check_register_usage();
bool group_registers();
void report_banking_conflict();
bool allocate_registers();
void write_allocation_listing();
void print_register_groups();

// Both allocators start here: a type placed by hand must be placed
// entirely, and the manual registers' free reads join their bank.
bool check_and_fold_manual_registers();

// Marks the GPRs that an instruction reads only from bank B and checks that
// they can go there (not placed in A by hand, not paired with one another);
// run after grouping by both allocators. false after a reported error.
bool mark_b_bank_registers();
// -1 when the group may take either orientation, else the bank its side 1
// must take for its bank-B registers.
int required_side1_bank(const Reg_group& group);
// After allocation: every marked register is in bank B (else reported).
bool check_b_bank_registers();
