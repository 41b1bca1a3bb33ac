/*
 * Keeps one record for each register name and hands it out to operand tokens, creating it when a
 * name is first asked for. The records belong to register_list; the hash index and the tokens hold
 * plain pointers, which free_registers makes stale all at once by raising the generation. On top
 * of the records, the code notes which registers are paired in instructions, links registers that
 * need neighbouring addresses, places registers at addresses given by directives and makes split
 * copies under new names.
 */
#include "assembler/frontend/registers.h"

#include <algorithm>
#include <string_view>
#include <unordered_map>

#include "assembler/common/options.h"
#include "assembler/frontend/scopes.h"
#include "assembler/frontend/uword.h"

std::map<std::string, std::unique_ptr<Register>> register_list;
// Indexed by register type; set once a manual allocation names a register of that type.
bool manual_type[3] = {false, false, false};

// The name alone decides: after an optional "@", "$$" means SDRAM, one "$" SRAM and anything else
// a GPR. So "@$$x" is SDRAM, "$x" is SRAM, and an empty name counts as a GPR.
int register_type_of(const std::string& name)
{
    size_t i = !name.empty() && name[0] == '@' ? 1 : 0;
    if (i < name.size() && name[i] == '$')
        return i + 1 < name.size() && name[i + 1] == '$' ? REG_SDRAM : REG_SRAM;
    return REG_GPR;
}

Register::Register(const std::string& n) : name(n)
{
    type = register_type_of(n);
    relative = n.empty() || n[0] != '@';
}

namespace {

// The registers by name in a hash table: every operand of every word looks
// its register up. register_list keeps the order that the allocation walks.
std::unordered_map<std::string, Register*> register_index;

// Bumped whenever the records are freed; tokens keep the register they
// were given together with the generation it belongs to.
uint32_t register_generation = 1;

// The name must not be in the list yet; both callers look it up first. The plain pointer is taken
// before the move, which empties reg.
void enter_register(const std::string& name, std::unique_ptr<Register> reg)
{
    Register* r = reg.get();
    if (register_list.emplace(name, std::move(reg)).second)
        register_index.emplace(name, r);
}

}  // namespace

Register* find_register(const std::string& name)
{
    // The index holds what the list does unless someone filled the list
    // directly.
    if (register_index.size() == register_list.size()) {
        auto it = register_index.find(name);
        return it == register_index.end() ? nullptr : it->second;
    }
    auto it = register_list.find(name);
    return it == register_list.end() ? nullptr : it->second.get();
}

// A lookup here can add a register. Null means that the token names none, as with numbers, the
// "--" forms, names containing "#" and quoted text; such answers are not kept on the token, so the
// tests run again at each call.
Register* Register::get_Reg(Uword_token* token)
{
    if (!token)
        return nullptr;
    // Registers are only ever added until the file's are all freed, so the
    // record found for a name stays the one for it: the checks of a word ask
    // for the same operand's register many times.
    if (Register* kept = token->kept_register(register_generation))
        return kept;
    const std::string& name = token->resolve_name();
    if (name.empty()) {
        mcasm_error("NULL name passed to Register::get_Reg()\n");
        return nullptr;
    }
    int32_t value;
    if (!token->is_address && token->numeric_value(&value))
        return nullptr;
    using namespace std::string_view_literals;
    if (name == "--"sv || name == "--CRC--"sv || name == "--crc--"sv || name.find('#') != std::string::npos)
        return nullptr;
    if (token->is_quoted)
        return nullptr;
    if (Register* r = find_register(name)) {
        token->keep_register(r, register_generation);
        return r;
    }
    auto reg = std::make_unique<Register>(name);
    // The region is looked up in the scope that is current when the record is made, and later
    // lookups do not revise it. A local name must therefore first be asked for while its scope is
    // open.
    if (local_base_name(name.c_str())) {
        LocalRegion* region = current_scope ? current_scope->find_local_region(name.c_str()) : nullptr;
        if (!region)
            mcasm_error("INTERNAL ERROR: Local Region not found.\n");
        reg->local_region = region;
    }
    Register* r = reg.get();
    enter_register(name, std::move(reg));
    token->keep_register(r, register_generation);
    return r;
}

// Each partner has one entry. Adding the same partner for two instructions gives a count of 2 and
// both instructions in the list.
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

// The result points into this register's own entries, so it must not be used after remove_pairing
// has dropped that partner.
const Register::Pairing* Register::pairing_with(const Register* partner) const
{
    for (const Pairing& p : pairings)
        if (p.partner == partner)
            return &p;
    return nullptr;
}

// Undoes one add_pairing: one mention of the instruction goes and the count falls by one, and at
// zero the whole entry goes. The loop must end there, since the erase invalidates its iterator.
void Register::remove_pairing(Register* partner, Uword* instruction)
{
    for (auto it = pairings.begin(); it != pairings.end(); ++it) {
        if (it->partner != partner)
            continue;
        auto at = std::find(it->instructions.begin(), it->instructions.end(), instruction);
        if (at != it->instructions.end())
            it->instructions.erase(at);
        if (--it->count <= 0)
            pairings.erase(it);
        return;
    }
}

// Absolute registers are marked by bit 0x40: address 5 gives 5 when relative and 69 when absolute.
// The addresses that manual_allocate accepts stay below 64, so they never touch that bit.
int register_address_text_value(const Register* reg)
{
    if (!reg)
        return 0;
    return reg->relative ? reg->address : (reg->address | 0x40);
}

// Links next directly above reg. Each register has at most one neighbour on either side, and every
// test comes before the two writes, so a refusal leaves both registers unchanged. Linking the same
// pair again succeeds and changes nothing.
bool set_sequential(Register* reg, Register* next)
{
    if (reg->relative != next->relative) {
        mcasm_error(
            "Registers, %s and %s, are of different fundamental address types and cannot be sequentially "
            "allocated.\n",
            reg->name.c_str(), next->name.c_str());
        return false;
    }
    if (reg->type != next->type) {
        mcasm_error(
            "Registers, %s and %s, do not address a common xfer reg space thus, cannot be sequentially "
            "allocated.\n",
            reg->name.c_str(), next->name.c_str());
        return false;
    }
    if (reg == next) {
        mcasm_error("Register %s cannot be sequentially allocated after itself.\n", reg->name.c_str());
        return false;
    }
    if (reg->above && reg->above != next) {
        mcasm_error("Registers, %s and %s, cannot both be sequentially allocated just above %s.\n",
                    reg->above->name.c_str(), next->name.c_str(), reg->name.c_str());
        return false;
    }
    if (next->below && next->below != reg) {
        mcasm_error("Multiple sequential allocation to register %s after both %s and %s.\n",
                    next->name.c_str(), next->below->name.c_str(), reg->name.c_str());
        return false;
    }
    reg->above = next;
    next->below = reg;
    return true;
}

// Applies a directive that fixes a register's address. The address and the bank counts are written
// only after every check has passed, so a refused directive leaves them as they were.
bool manual_allocate(Uword_token* directive, Uword_token* reg_token, Uword_token* address_token,
                     const Source_pos& pos)
{
    Register* reg = Register::get_Reg(reg_token);
    if (!reg)
        return false;
    manual_type[reg->type] = true;
    int32_t address = 0;
    address_token->numeric_value(&address);
    const char* name = reg->name.c_str();
    if (address < 0) {
        mcasm_error_at(pos, "Register, %s, cannot be assigned a negative address: %d\n", name, address);
        return false;
    }
    // The limit is exclusive and larger for absolute registers: "$x" may go up to 7, "@$x" up to
    // 31, a relative GPR up to 15 and an absolute one up to 63.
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
        // A GPR may be given to one bank only, so a count in the other bank refuses the directive.
        if ((a ? reg->b_bank_count : reg->a_bank_count) != 0) {
            mcasm_error_at(pos, "Register, %s, was defined both as an A and B reg.\n", name);
            return false;
        }
        bank = a ? 0 : 1;
    } else if (d == ".$reg") {
        if (reg->type != REG_SRAM) {
            mcasm_error_at(
                pos, "Register, %s, is not an SRAM reg and cannot be manually allocated as such.\n", name);
            return false;
        }
    } else {
        if (reg->type != REG_SDRAM) {
            mcasm_error_at(
                pos, "Register, %s, is not an SDRAM reg and cannot be manually allocated as such.\n", name);
            return false;
        }
    }
    // Two registers clash only when address, type and addressing kind all match, and for GPRs the
    // bank too: address 3 can be taken once in bank A and once in bank B. A GPR without a bank yet
    // has -1 here and clashes with none. Without options the check is made.
    if (!(mcasm_options && mcasm_options->relaxed_gpr_check)) {
        for (const auto& [other_name, other] : register_list) {
            Register* o = other.get();
            if (o == reg || o->address != address || o->type != reg->type || o->relative != reg->relative)
                continue;
            if (reg->is_gpr()) {
                int other_bank = o->a_bank_count ? 0 : o->b_bank_count ? 1 : -1;
                if (other_bank != bank)
                    continue;
            }
            mcasm_error_at(
                pos, "Register, %s, cannot be allocated to address, %d, because it was previously defined.\n",
                name, address);
            return false;
        }
    }
    if (bank == 0)
        ++reg->a_bank_count;
    if (bank == 1)
        ++reg->b_bank_count;
    reg->address = address;
    return true;
}

// Splitting "r" gives "r!1", then "r!2", as the counter stays on the original. The prefix is kept,
// so the constructor derives the same type and addressing kind; the address, pairings and
// neighbours are not carried over.
Register* split_register(Register* reg)
{
    std::string name;
    // A name of that form written in the source keeps its own record.
    do {
        ++reg->split_count;
        name = mcasm_format("%s!%d", reg->name.c_str(), reg->split_count);
    } while (find_register(name));
    auto copy = std::make_unique<Register>(name);
    copy->local_region = reg->local_region;
    copy->source = reg->source;
    Register* r = copy.get();
    enter_register(name, std::move(copy));
    return r;
}

// Every Register pointer still held elsewhere dangles after this. List and index must be emptied
// together, because find_register trusts the index when their sizes are equal.
void free_registers()
{
    // Tokens that kept a register of these no longer find it.
    ++register_generation;
    register_list.clear();
    register_index.clear();
    for (bool& m : manual_type)
        m = false;
}
