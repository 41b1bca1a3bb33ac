// Register records: one per symbolic register that operands name, with the
// counts and pairings that bank assignment and allocation work from, the
// .xfer_order chains and the places given by hand.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "assembler/frontend/frontend.h"

class Uword;

enum Register_type : int {
    REG_GPR = 0,
    REG_SRAM = 1,
    REG_SDRAM = 2,
};

// Transfer order kinds given by the .xfer_order directives.
enum : int {
    XFER_ORDER_NONE = 0,
    XFER_ORDER_RD = 1,
    XFER_ORDER_WR = 2,
    XFER_ORDER_PLAIN = 3,
};

class LocalRegion;

class Register {
public:
    explicit Register(const std::string& name);

    int write_count = 0;
    int a_bank_count = 0;
    int b_bank_count = 0;
    int free_read_count = 0;
    int address = -1;
    int bank = -1;  // -1 undecided, 0 A, 1 B
    bool group_mark = false;
    struct Pairing {
        Register* partner = nullptr;
        int count = 0;
        std::vector<Uword*> instructions;
    };
    std::vector<Pairing> pairings;
    Register* above = nullptr;  // .xfer_order: gets the next higher address
    Register* below = nullptr;
    int type = REG_GPR;
    bool relative = true;
    // Live ranges named so far: the register itself is the first, so the
    // first copy made by splitting is "!2".
    int split_count = 1;
    int xfer_order_kind = XFER_ORDER_NONE;
    LocalRegion* local_region = nullptr;
    Register* source = this;
    std::string name;
    // An instruction that can read the register only from bank B (set by
    // the allocators before they place it).
    Uword* needs_b_bank = nullptr;

    // Interference graph (graph-colouring allocator): node number in name
    // order, one bit per node, and the number of bits set.
    int node = -1;
    std::vector<uint32_t> interference;
    int interference_count = 0;

    bool is_gpr() const { return type == REG_GPR; }
    bool is_a_bank() const { return is_gpr() && a_bank_count != 0; }
    bool is_b_bank() const { return is_gpr() && b_bank_count != 0; }
    bool interferes_with(const Register* other) const
    {
        if (!other || other->node < 0)
            return false;
        size_t word = static_cast<size_t>(other->node) / 32;
        return word < interference.size() && (interference[word] >> (other->node % 32)) & 1u;
    }

    // The register an operand token names, created when new; null for no
    // register (missing, numeric, "--", "--CRC--", labels).
    static Register* get_Reg(Uword_token* token);

    void add_pairing(Register* partner, Uword* instruction);
    void remove_pairing(Register* partner, Uword* instruction);
    const Pairing* pairing_with(const Register* partner) const;
};

// Sorted by name in byte order.
extern std::map<std::string, std::unique_ptr<Register>> register_list;
// Per type: placed manually as soon as one register of the type is.
extern bool manual_type[3];

Register* find_register(const std::string& name);
int register_type_of(const std::string& name);
// The register address as the address operator writes it.
int register_address_text_value(const Register* reg);

// .xfer_order: next becomes the register directly above reg.
bool set_sequential(Register* reg, Register* next);
// .areg, .breg, .$reg, .$$reg.
bool manual_allocate(Uword_token* directive, Uword_token* reg_token, Uword_token* address_token,
                     const Source_pos& pos);
// A new live range of reg: "name!n" with the raised split count, sharing
// reg's local region and source register.
Register* split_register(Register* reg);

// Frees the registers (with the file's objects).
void free_registers();
