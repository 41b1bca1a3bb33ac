// Interference between registers and the graph-colouring allocator of
// -new: registers live at the same instruction may not share a place;
// groups are oriented over the two GPR banks so that the fuller bank needs
// as few colours as possible, and colours become register addresses.
#pragma once

#include <memory>
#include <vector>

class Register;
struct Reg_group;

// Numbers every register in name order and records which interfere: every
// absolute register with every other, and every two registers live at the
// same instruction; a read-order and a write-order transfer register never
// interfere (the two directions are separate registers).
void build_interference();
// The graph on standard output, one paragraph per register.
void print_interference();
// The registers in node order (as build_interference numbered them).
const std::vector<Register*>& interference_nodes();

class Color_allocator {
public:
    // Places every register of a type not placed by hand; false after a
    // reported failure.
    bool allocate(std::vector<std::unique_ptr<Reg_group>>& groups);

private:
    struct Work {
        int degree = 0;
        int next = -1;  // simplification stack
        int colour = -1;
        bool in_graph = false;
    };

    int colour_bank(int bank);
    int choose_colour(int node, int bank);
    int orient_and_colour();
    bool colours_to_gpr_addresses();
    bool colour_transfers(int type);
    void print_colour_table();

    std::vector<Reg_group*> gpr_;
    std::vector<Reg_group*> relative_xfer_[3];
    std::vector<Reg_group*> absolute_xfer_[3];
    std::vector<Work> work_;
    std::vector<unsigned char> tried_;  // colours held by interfering registers
};
