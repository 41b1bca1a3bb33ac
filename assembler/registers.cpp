/*
 * Keeps the assembler's registers by name, records how they are used and places them at addresses.
 * Registers come into being the first time a token names them, and usage counts, pairings and
 * sequential links then gather on them. Manual directives check an address and fix it, together
 * with the bank for a GPR. The usage check, the allocation and the listing read that state
 * afterwards, so the directives must have been handled by then. Clearing the list ends the life of
 * all registers at once.
 */
#include "assembler/registers.h"

#include <algorithm>
#include <cstring>

#include "assembler/driver.h"
#include "assembler/scopes.h"
#include "assembler/uword.h"

// Owns the registers. Each sits behind its own pointer, so a Register* stays valid while others
// are added, until free_registers(). Walking the map goes in name order, which fixes the order of
// the messages.
std::map<std::string, std::unique_ptr<Register>> register_list;
// Indexed by register type. Once one register of a type is the subject of a manual directive,
// allocate_registers() demands an address for every register of that type.
bool manual_type[3] = {false, false, false};


// The type is read from the prefix, after an optional '@': "$$x" and "@$$x" are SDRAM, "$x" and
// "@$x" are SRAM, and "x", "@x" and the empty name are GPRs.
int register_type_of(const std::string& name)
{
    size_t i = !name.empty() && name[0] == '@' ? 1 : 0;
    if (i < name.size() && name[i] == '$') return i + 1 < name.size() && name[i + 1] == '$' ? REG_SDRAM : REG_SRAM;
    return REG_GPR;
}

Register::Register(const std::string& n) : name(n)
{
    type = register_type_of(n);
    // A leading '@' makes a register absolute; a name without it, or an empty one, is relative.
    relative = n.empty() || n[0] != '@';
}

Register* find_register(const std::string& name)
{
    auto it = register_list.find(name);
    return it == register_list.end() ? nullptr : it->second.get();
}

// Finds the register a token names and creates it on first use. Null means that the token names no
// register, which is an error only for an empty name, so callers must test the result.
Register* Register::get_Reg(Uword_token* token)
{
    if (!token) return nullptr;
    const std::string& name = token->resolve_name();
    if (name.empty()) {
        mcasm_error("NULL name passed to Register::get_Reg()\n");
        return nullptr;
    }
    int32_t value;
    // A plain number is an operand, not a register, unless the token is marked as an address.
    if (!token->is_address && token->numeric_value(&value)) return nullptr;
    if (name == "--" || name == "--CRC--" || name == "--crc--" || name.find('#') != std::string::npos)
        return nullptr;
    if (token->is_quoted) return nullptr;
    if (Register* r = find_register(name)) return r;
    auto reg = std::make_unique<Register>(name);
    if (local_base_name(name.c_str())) {
        LocalRegion* region = current_scope ? current_scope->find_local_region(name.c_str()) : nullptr;
        // The error is reported but the register is still created, with a null region, so code
        // that uses local_region has to allow for null.
        if (!region) mcasm_error("INTERNAL ERROR: Local Region not found.\n");
        reg->local_region = region;
    }
    // Taken before the move below, which leaves reg empty.
    Register* r = reg.get();
    register_list.emplace(name, std::move(reg));
    return r;
}

// Keeps one entry per partner, with a count and the instructions that caused it. Only this
// register's side is written; the partner's own list is not touched.
void Register::add_pairing(Register* partner, Uword* instruction)
{
    for (Pairing& p : pairings) {
        if (p.partner == partner) {
            ++p.count;
            p.instructions.push_back(instruction);
            return;
        }
    }
    pairings.push_back(Pairing{partner, 1, {instruction}});
}

void Register::remove_pairing(Register* partner, Uword* instruction)
{
    for (auto it = pairings.begin(); it != pairings.end(); ++it) {
        if (it->partner != partner) continue;
        // Takes out a single occurrence, as the same instruction may have been added more than
        // once.
        auto at = std::find(it->instructions.begin(), it->instructions.end(), instruction);
        if (at != it->instructions.end()) it->instructions.erase(at);
        // Erasing invalidates the iterator, so the return must follow directly. With a count of 2,
        // the first removal leaves 1 and the second drops the entry.
        if (--it->count <= 0) pairings.erase(it);
        return;
    }
}

// Absolute addresses carry bit 0x40, so absolute 5 becomes 0x45 and relative 5 stays 5. Manual
// addresses are below 64 and leave that bit free.
int register_address_text_value(const Register* reg)
{
    if (!reg) return 0;
    return reg->relative ? reg->address : (reg->address | 0x40);
}

// Links next directly above reg. All checks come before the two writes, so a refusal leaves both
// registers unchanged and above and below keep mirroring each other.
bool set_sequential(Register* reg, Register* next)
{
    if (reg->relative != next->relative) {
        mcasm_error("Registers, %s and %s, are of different fundamental address types and cannot be sequentially "
                    "allocated.\n",
                    reg->name.c_str(), next->name.c_str());
        return false;
    }
    if (reg->type != next->type) {
        mcasm_error("Registers, %s and %s, do not address a common xfer reg space thus, cannot be sequentially "
                    "allocated.\n",
                    reg->name.c_str(), next->name.c_str());
        return false;
    }
    if (reg == next) {
        mcasm_error("Register %s cannot be sequentially allocated after itself.\n", reg->name.c_str());
        return false;
    }
    // Stating the same link again is accepted; only a different neighbour is a conflict. The same
    // goes for below.
    if (reg->above && reg->above != next) {
        mcasm_error("Registers, %s and %s, cannot both be sequentially allocated just above %s.\n",
                    reg->above->name.c_str(), next->name.c_str(), reg->name.c_str());
        return false;
    }
    if (next->below && next->below != reg) {
        mcasm_error("Multiple sequential allocation to register %s after both %s and %s.\n", next->name.c_str(),
                    next->below->name.c_str(), reg->name.c_str());
        return false;
    }
    reg->above = next;
    next->below = reg;
    return true;
}

// Places one register by directive. Address, bank and bank counts are written only after every
// check has passed.
bool manual_allocate(Uword_token* directive, Uword_token* reg_token, Uword_token* address_token,
                     const Source_pos& pos)
{
    Register* reg = Register::get_Reg(reg_token);
    if (!reg) return false;
    // Set ahead of the checks, so even a refused directive switches the register's type to manual
    // placement.
    manual_type[reg->type] = true;
    int32_t address = 0;
    address_token->numeric_value(&address);
    const char* name = reg->name.c_str();
    if (address < 0) {
        mcasm_error_at(pos, "Register, %s, cannot be assigned a negative address: %d\n", name, address);
        return false;
    }
    // The limit is exclusive: an absolute transfer register may have address 31 but not 32, a
    // relative one 7 but not 8.
    int limit = reg->is_gpr() ? (reg->relative ? 16 : 64) : (reg->relative ? 8 : 32);
    if (address >= limit) {
        mcasm_error_at(pos, "The address, %d, of register, %s, must be less than %d\n", address, name, limit);
        return false;
    }
    const std::string& d = directive->name;
    int bank = -1;  // bank the address is taken in, for GPRs
    if (d == ".areg" || d == ".breg") {
        bool a = d == ".areg";
        if (!reg->is_gpr()) {
            mcasm_error_at(pos,
                           a ? "Register, %s, is not a GPR and must be manually allocated to the A bank.\n"
                             : "Register, %s, is not a GPR and must be manually allocated to the B bank.\n",
                           name);
            return false;
        }
        // A count on the other bank, from an earlier directive or from use, rules this bank out.
        if ((a ? reg->b_bank_count : reg->a_bank_count) != 0) {
            mcasm_error_at(pos, "Register, %s, was defined both as an A and B reg.\n", name);
            return false;
        }
        bank = a ? 0 : 1;
    } else if (d == ".$reg") {
        if (reg->type != REG_SRAM) {
            mcasm_error_at(pos, "Register, %s, is not an SRAM reg and cannot be manually allocated as such.\n", name);
            return false;
        }
    } else {
        if (reg->type != REG_SDRAM) {
            mcasm_error_at(pos, "Register, %s, is not an SDRAM reg and cannot be manually allocated as such.\n",
                           name);
            return false;
        }
    }
    if (!(mcasm_options && mcasm_options->relaxed_gpr_check)) {
        for (const auto& [other_name, other] : register_list) {
            Register* o = other.get();
            // Two registers can clash only within one address space: same type, same addressing
            // mode and same address.
            if (o == reg || o->address != address || o->type != reg->type || o->relative != reg->relative) continue;
            if (reg->is_gpr()) {
                int other_bank = o->a_bank_count ? 0 : o->b_bank_count ? 1 : -1;
                // Address 3 in bank A and address 3 in bank B are different GPRs. A register with
                // no bank yet has -1 here and so matches neither.
                if (other_bank != bank) continue;
            }
            mcasm_error_at(pos, "Register, %s, cannot be allocated to address, %d, because it was previously defined.\n",
                           name, address);
            return false;
        }
    }
    // The count doubles as the record of the chosen bank: allocate_registers() derives bank from
    // it. Transfer registers keep bank at -1 and count nothing.
    if (bank == 0) ++reg->a_bank_count;
    if (bank == 1) ++reg->b_bank_count;
    reg->address = address;
    return true;
}

// Unused or unassigned registers only draw warnings. The result turns false only for a GPR needed
// on both banks, and the loop goes on so that each such register is reported.
bool check_register_usage()
{
    bool ok = true;
    bool relaxed = mcasm_options && mcasm_options->relaxed_gpr_check;
    for (const auto& [name, r] : register_list) {
        if (!r->is_gpr()) {
            if (r->write_count == 0 && r->a_bank_count == 0 && r->b_bank_count == 0 && r->free_read_count == 0)
                mcasm_warning("Register, \"%s\" was defined but never used.\n", name.c_str());
            continue;
        }
        // A bank count of at most 1 may be just the one that the placing directive added, so under
        // the relaxed option such a register is spared the warning about a missing assignment.
        bool excepted = relaxed && manual_type[REG_GPR] && r->free_read_count == 0 && r->a_bank_count <= 1 &&
                        r->b_bank_count <= 1;
        if (r->write_count == 0 && !excepted)
            mcasm_warning("GPR, \"%s\", was referenced, but never assigned to.\n", name.c_str());
        else if (r->a_bank_count == 0 && r->b_bank_count == 0 && r->free_read_count == 0) {
            mcasm_warning("GPR, \"%s\", was assigned to but never referenced.\n", name.c_str());
            // The added read makes this condition false should the check run again.
            r->free_read_count = 1;
        }
        if (r->a_bank_count != 0 && r->b_bank_count != 0) {
            mcasm_error("GPR, \"%s\", is explicitly required on both A and B banks.\n", name.c_str());
            ok = false;
        }
    }
    return ok;
}

bool group_registers()
{
    // Grouping into bank pairings comes with the register allocator.
    return true;
}

void report_banking_conflict() {}

void print_register_groups() {}

bool allocate_registers()
{
    // Manual placement: a type placed by hand must be placed entirely.
    for (const auto& [name, r] : register_list) {
        // A negative address means not placed.
        if (manual_type[r->type] && r->address < 0) {
            mcasm_error("Register, %s, was not manually allocated to a register bank/address.\n", name.c_str());
            return false;
        }
    }
    for (const auto& [name, r] : register_list) {
        if (!manual_type[r->type]) continue;
        // Reads not tied to a bank are added to the bank chosen: an A count of 1 with 3 free reads
        // becomes 4. Running this twice would add them twice. Bank A wins if both have counts, a
        // case check_register_usage() has reported.
        if (r->a_bank_count) {
            r->a_bank_count += r->free_read_count;
            r->bank = 0;
        } else if (r->b_bank_count) {
            r->b_bank_count += r->free_read_count;
            r->bank = 1;
        }
    }
    // The automatic placement is the register allocator's; without it a
    // register left unplaced cannot be assembled.
    for (const auto& [name, r] : register_list) {
        // Catches the types without manual placement, since the first loop has already dealt with
        // the manual ones.
        if (r->address < 0) {
            mcasm_error("Register allocation is not available in this build: register %s needs a manual "
                        "address.\n",
                        name.c_str());
            return false;
        }
    }
    return true;
}

void write_allocation_listing()
{
    mcasm_print(";\n");
    mcasm_print("; Register Allocation:\n");
    struct Class {
        const char* heading;
        bool always;
        bool (*member)(const Register&);
    };
    // The groups do not overlap, and the two for an unknown bank take the GPRs whose bank is
    // neither 0 nor 1, so each GPR is listed once.
    static const Class classes[] = {
        {"; A-Bank, relative GPRs", true, [](const Register& r) { return r.is_gpr() && r.relative && r.bank == 0; }},
        {"; A-Bank, absolute GPRs", true, [](const Register& r) { return r.is_gpr() && !r.relative && r.bank == 0; }},
        {"; B-Bank, relative GPRs", true, [](const Register& r) { return r.is_gpr() && r.relative && r.bank == 1; }},
        {"; B-Bank, absolute GPRs", true, [](const Register& r) { return r.is_gpr() && !r.relative && r.bank == 1; }},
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
            if (c.member(*r)) regs.push_back(r.get());
        // The four groups with a known bank print their heading even when empty, with a count of
        // 00.
        if (regs.empty() && !c.always) continue;
        // By address, unplaced last; of equal addresses the later name first.
        std::stable_sort(regs.begin(), regs.end(), [](const Register* a, const Register* b) {
            bool pa = a->address >= 0, pb = b->address >= 0;
            if (pa != pb) return pa;
            if (a->address != b->address) return a->address < b->address;
            return a->name > b->name;
        });
        mcasm_print("%s (%02d)\n", c.heading, static_cast<int>(regs.size()));
        // Equal to no placed address, so the first placed register of a group shows its address.
        int previous = -2;
        for (const Register* r : regs) {
            std::string line = ";   ";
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
                // Each call is given the synonym found last and continues from there, until null
                // ends the list.
                for (Syn* s = find_synonyms_of(r->name, nullptr); s; s = find_synonyms_of(r->name, s)) {
                    if (first) line += " ; synonyms:";
                    first = false;
                    line += " " + s->name;
                }
            }
            mcasm_print("%s\n", line.c_str());
        }
    }
}

// Destroys every register, so pointers from get_Reg(), pairings and sequential links are dead
// afterwards. The flags are reset too, or the next source would inherit the demand for manual
// placement.
void free_registers()
{
    register_list.clear();
    for (bool& m : manual_type) m = false;
}

