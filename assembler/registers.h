// Register records: one per symbolic register that operands name, with the
// counts and pairings that bank assignment and allocation work from.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "assembler/frontend.h"

class Uword;

enum Register_type : int {
    REG_GPR = 0,
    REG_SRAM = 1,
    REG_SDRAM = 2,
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
    int split_count = 0;
    int xfer_order_kind = 0;  // 1 _rd, 2 _wr, 3 plain
    LocalRegion* local_region = nullptr;
    Register* source = this;
    std::string name;

    bool is_gpr() const { return type == REG_GPR; }
    bool is_a_bank() const { return is_gpr() && a_bank_count != 0; }
    bool is_b_bank() const { return is_gpr() && b_bank_count != 0; }

    // The register an operand token names, created when new; null for no
    // register (missing, numeric, "--", "--CRC--", labels).
    static Register* get_Reg(Uword_token* token);

    void add_pairing(Register* partner, Uword* instruction);
    void remove_pairing(Register* partner, Uword* instruction);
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

// The allocation stages run by the front end, in this order.
bool check_register_usage();
bool group_registers();
void report_banking_conflict();
bool allocate_registers();
void write_allocation_listing();
void print_register_groups();

void free_registers();

