/*
 * Keeps the assembler's register and label tables, the instruction words that use them, and the
 * checks run over the whole program. Records are made on first mention of a name, so a word can
 * name a label or register before its definition or placement has been read. Constructing a word
 * attaches its labels; bind() then looks up its operands and raises the read and write counts on
 * the register records. The usage check and allocation stages judge those counts, and the listing
 * prints the resulting banks and addresses. The whole-program checks walk the linked words
 * afterwards, with branch names turned into label links by resolve_branch_targets().
 */
#include "assembler/uword.h"

#include <algorithm>
#include <cstring>

#include "assembler/driver.h"
#include "assembler/scopes.h"

// The map owns the records, and its elements keep their place as it grows, so plain Register
// pointers stay valid until free_registers() clears it. Walking it in name order also gives
// messages a repeatable order.
std::map<std::string, std::unique_ptr<Register>> register_list;
bool manual_type[3] = {false, false, false};
// Holds labels that are only referenced as well as defined ones; a null defining pointer tells the
// two apart.
std::map<std::string, std::unique_ptr<Uword_label>> label_table;
// Turns true with the first branch name that resolves, not when all of them have.
bool labels_resolved = false;

// ---- Register records ------------------------------------------------------

int register_type_of(const std::string& name)
{
    // A leading '@' is stepped over before counting dollar signs, so "@$$x" is looked at from
    // index 1 and gives REG_SDRAM, "$x" gives REG_SRAM and "@x" gives REG_GPR. An empty name falls
    // through to REG_GPR.
    size_t i = !name.empty() && name[0] == '@' ? 1 : 0;
    if (i < name.size() && name[i] == '$') return i + 1 < name.size() && name[i + 1] == '$' ? REG_SDRAM : REG_SRAM;
    return REG_GPR;
}

Register::Register(const std::string& n) : name(n)
{
    // Type and addressing mode come from the spelling alone, so "x" and "@x" are two separate
    // records, the first relative and the second absolute.
    type = register_type_of(n);
    relative = n.empty() || n[0] != '@';
}

Register* find_register(const std::string& name)
{
    auto it = register_list.find(name);
    return it == register_list.end() ? nullptr : it->second.get();
}

// Not a pure query: a name seen for the first time gets a record here, which later stages will
// check and want placed. A null result means the operand is no register, and callers treat that as
// an ordinary case.
Register* Register::get_Reg(Uword_token* token)
{
    if (!token) return nullptr;
    const std::string& name = token->resolve_name();
    if (name.empty()) {
        mcasm_error("NULL name passed to Register::get_Reg()\n");
        return nullptr;
    }
    int32_t value;
    // The number test comes before the table lookup so that a name which evaluates to a constant
    // never becomes a register. Address tokens skip the test and still yield the register they
    // name.
    if (!token->is_address && token->numeric_value(&value)) return nullptr;
    if (name == "--" || name == "--CRC--" || name == "--crc--" || name.find('#') != std::string::npos)
        return nullptr;
    if (token->is_quoted) return nullptr;
    if (Register* r = find_register(name)) return r;
    auto reg = std::make_unique<Register>(name);
    // A local name must be tied to its region when the record is made, since later lookups return
    // the existing record without searching the scopes again. If no region is found the error is
    // reported and the record is kept with a null region.
    if (local_base_name(name.c_str())) {
        LocalRegion* region = current_scope ? current_scope->find_local_region(name.c_str()) : nullptr;
        if (!region) mcasm_error("INTERNAL ERROR: Local Region not found.\n");
        reg->local_region = region;
    }
    // The plain pointer has to be taken before the move, which leaves reg empty.
    Register* r = reg.get();
    register_list.emplace(name, std::move(reg));
    return r;
}

// Records one direction only; check_ab_ports() calls it on both registers to keep the relation
// symmetric. Each partner has one entry, whose count rises with every instruction that joins the
// two.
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

// Undoes one add_pairing() call in this direction, so the partner needs its own call. The entry
// goes away when its count reaches zero.
void Register::remove_pairing(Register* partner, Uword* instruction)
{
    for (auto it = pairings.begin(); it != pairings.end(); ++it) {
        if (it->partner != partner) continue;
        auto at = std::find(it->instructions.begin(), it->instructions.end(), instruction);
        if (at != it->instructions.end()) it->instructions.erase(at);
        // Erasing invalidates the iterator, so the loop must be left straight after this.
        if (--it->count <= 0) pairings.erase(it);
        return;
    }
}

// Absolute registers are marked by bit 0x40: address 5 gives 0x45 for an absolute register and 5
// for a relative one. An unplaced address of -1 has that bit set already and stays -1.
int register_address_text_value(const Register* reg)
{
    if (!reg) return 0;
    return reg->relative ? reg->address : (reg->address | 0x40);
}

// Builds a doubly linked chain through above and below. All tests come before the two writes, so a
// refused request leaves both records as they were.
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
    // Repeating a link that already exists is accepted; only a different neighbour is a conflict.
    // The same holds for the downward link tested next.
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

// Places one register by directive. Its address and bank mark are written only after the checks
// have passed, so a refused directive leaves both unchanged.
bool manual_allocate(Uword_token* directive, Uword_token* reg_token, Uword_token* address_token,
                     const Source_pos& pos)
{
    Register* reg = Register::get_Reg(reg_token);
    if (!reg) return false;
    // Set ahead of the checks, so even a refused directive switches the type to manual placement,
    // and allocate_registers() will then demand an address for each register of that type.
    manual_type[reg->type] = true;
    int32_t address = 0;
    address_token->numeric_value(&address);
    const char* name = reg->name.c_str();
    if (address < 0) {
        mcasm_error_at(pos, "Register, %s, cannot be assigned a negative address: %d\n", name, address);
        return false;
    }
    // The limit is exclusive: relative GPRs take 0 to 15 and absolute ones 0 to 63, while relative
    // transfer registers take 0 to 7 and absolute ones 0 to 31.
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
        // A nonzero count for the opposite bank means the register is already committed there.
        // Repeating the directive for the same bank is not caught by this test.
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
    // The relaxed option lets several names share one address, which the listing then shows as a
    // group under that address.
    if (!(mcasm_options && mcasm_options->relaxed_gpr_check)) {
        for (const auto& [other_name, other] : register_list) {
            Register* o = other.get();
            // Only registers of the same type and addressing mode can collide, so relative 3 and
            // absolute 3 are not compared with each other.
            if (o == reg || o->address != address || o->type != reg->type || o->relative != reg->relative) continue;
            if (reg->is_gpr()) {
                // The other register's bank is read from its counts because its bank field is not
                // filled in until allocate_registers(). With x in A at 3, placing y in B at 3 is
                // accepted, while placing z in A at 3 is refused.
                int other_bank = o->a_bank_count ? 0 : o->b_bank_count ? 1 : -1;
                if (other_bank != bank) continue;
            }
            mcasm_error_at(pos, "Register, %s, cannot be allocated to address, %d, because it was previously defined.\n",
                           name, address);
            return false;
        }
    }
    // The bank count doubles as the mark of the chosen bank: is_a_bank(), the conflict tests and
    // allocate_registers() look for a nonzero value. A directive therefore adds one even when no
    // instruction reads the register.
    if (bank == 0) ++reg->a_bank_count;
    if (bank == 1) ++reg->b_bank_count;
    reg->address = address;
    return true;
}

// Usage problems are only warnings; the result turns false just for a GPR tied to both banks. The
// loop goes on after an error so that one run reports each such register.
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
        // A bank count of 1 can come from the placement directive alone. With relaxed checking and
        // manual GPRs, a register with no free reads and at most 1 per bank is therefore spared
        // the warning about a missing write.
        bool excepted = relaxed && manual_type[REG_GPR] && r->free_read_count == 0 && r->a_bank_count <= 1 &&
                        r->b_bank_count <= 1;
        if (r->write_count == 0 && !excepted)
            mcasm_warning("GPR, \"%s\", was referenced, but never assigned to.\n", name.c_str());
        else if (r->a_bank_count == 0 && r->b_bank_count == 0 && r->free_read_count == 0) {
            mcasm_warning("GPR, \"%s\", was assigned to but never referenced.\n", name.c_str());
            // Giving the register one read makes it count as used from here on, so running this
            // check again would not repeat the warning.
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
        if (manual_type[r->type] && r->address < 0) {
            mcasm_error("Register, %s, was not manually allocated to a register bank/address.\n", name.c_str());
            return false;
        }
    }
    for (const auto& [name, r] : register_list) {
        if (!manual_type[r->type]) continue;
        // The bank follows from which count is nonzero. Reads not yet tied to a bank are folded
        // into it, so a bank count of 1 with 3 free reads becomes 4. This adds to the old value,
        // so the stage must run once per program.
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
        if (r->address < 0) {
            mcasm_error("Register allocation is not available in this build: register %s needs a manual "
                        "address.\n",
                        name.c_str());
            return false;
        }
    }
    return true;
}

// Prints one section per class of register, reading the bank and address fields, so allocation has
// to come first. Each line is a comment in the output.
void write_allocation_listing()
{
    mcasm_print(";\n");
    mcasm_print("; Register Allocation:\n");
    struct Class {
        const char* heading;
        // Sections with this flag are printed even when empty, with a count of 00; the others
        // appear only when they have members.
        bool always;
        bool (*member)(const Register&);
    };
    // The table order is the print order. The tests do not overlap, so each register lands in one
    // section; GPRs with bank -1 go to the two unknown-bank sections.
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
        if (regs.empty() && !c.always) continue;
        // By address, unplaced last; of equal addresses the later name first.
        std::stable_sort(regs.begin(), regs.end(), [](const Register* a, const Register* b) {
            bool pa = a->address >= 0, pb = b->address >= 0;
            if (pa != pb) return pa;
            if (a->address != b->address) return a->address < b->address;
            return a->name > b->name;
        });
        mcasm_print("%s (%02d)\n", c.heading, static_cast<int>(regs.size()));
        // No register has address -2, so the first line of a section cannot be taken for a repeat.
        // Later lines with the same address leave the number blank, which shows the names sharing
        // it.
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
                // The search resumes from the synonym passed in, and null starts it. The heading
                // text is added on the first hit, so registers without synonyms get none.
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

void free_registers()
{
    // Destroys the records, so a Register pointer cached in a word or pairing must not be used
    // after this.
    register_list.clear();
    for (bool& m : manual_type) m = false;
}

// ---- Labels ------------------------------------------------------------------

Uword_label* find_label(const std::string& name)
{
    auto it = label_table.find(name);
    return it == label_table.end() ? nullptr : it->second.get();
}

// Used by definitions and export declarations alike, so whichever comes first creates the entry
// and the other completes it.
static Uword_label* get_label(const std::string& name)
{
    if (Uword_label* l = find_label(name)) return l;
    auto label = std::make_unique<Uword_label>();
    label->name = name;
    Uword_label* l = label.get();
    label_table.emplace(name, std::move(label));
    return l;
}

// Binds a label to its instruction. When several labels stand on one instruction, first is the
// leading one and the others become aliases of it; for the leading label itself first is null.
bool define_label(const std::string& name, Uword* instruction, Uword_label* first)
{
    Uword_label* label = get_label(name);
    if (label->defining) {
        mcasm_error_at(instruction->position(), "Label, \"%s\", was instantiated more than once.\n", name.c_str());
        return false;
    }
    label->defining = instruction;
    if (first && first != label) {
        label->alias = first;
        // References gathered before the definition move to the leading label, so the
        // instruction's references sit in one list. With a and b on one word and two earlier
        // references to b, a ends up holding both.
        first->references.insert(first->references.end(), label->references.begin(), label->references.end());
        label->references.clear();
    }
    return true;
}

void add_label_reference(Uword_label* label, Uword* instruction)
{
    // Keeps later references in the same merged list that define_label() builds.
    Uword_label* owner = label->alias ? label->alias : label;
    owner->references.push_back(instruction);
}

int define_export_func(const std::string& name, const std::string& contexts, int in_len, int out_len,
                       const std::string& text)
{
    Uword_label* label = get_label(name);
    // A nonzero mask means the label was declared before. The earlier mask is returned and the
    // first declaration's lengths and text are kept; 0 tells the caller that this one was
    // recorded.
    if (label->export_mask != 0) return label->export_mask;
    for (char c : contexts)
        if (c >= '0' && c <= '3') label->export_mask |= 1 << (c - '0');
    label->export_in = in_len;
    label->export_out = out_len;
    label->export_text = text;
    return 0;
}

int mark_func_table(const std::string& name)
{
    Uword_label* label = get_label(name);
    int previous = label->export_mask;
    // The value -1 cannot come from context digits, which reach 15 at most, so it sets a function
    // table apart from an exported function. An existing mask is kept and returned, so the caller
    // can see the clash.
    if (previous == 0) label->export_mask = -1;
    return previous;
}

void free_labels()
{
    label_table.clear();
    labels_resolved = false;
}

// ---- Uword ---------------------------------------------------------------------

Uword::Uword(Token_list line_tokens, int k) : kind(k)
{
    bool directive = kind == UK_DIRECTIVE || kind == UK_ENDLOCAL;
    // Directives stay out of the instruction count, and they also leave their labels waiting
    // rather than defining them.
    if (!directive) ++uword_instruction_count;
    scope = current_scope;
    segment = current_segment;
    if (directive) {
        // Labels on a directive line belong to the next instruction.
        size_t i = 0;
        while (i < line_tokens.size() && line_tokens[i]->is_label) pending_labels.push_back(std::move(line_tokens[i++]));
        for (; i < line_tokens.size(); ++i) tokens.push_back(std::move(line_tokens[i]));
    } else {
        // Labels held back from earlier directive lines go in front of the word's own tokens. The
        // oldest pending label thus becomes the leading one, and the rest are made its aliases.
        for (auto& t : pending_labels) tokens.push_back(std::move(t));
        pending_labels.clear();
        for (auto& t : line_tokens) tokens.push_back(std::move(t));
    }
    Uword_label* first = nullptr;
    for (auto& t : tokens) {
        if (t->is_label) {
            define_label(t->name, this, first);
            // The leading label is looked up after its own definition, so that call receives null
            // and the label is not made an alias of itself.
            if (!first) first = find_label(t->name);
        } else if (!opcode) {
            // The first token that is not a label is the opcode; find_qualifier() and the operand
            // checks start from it.
            opcode = t.get();
        }
    }
}

Uword::~Uword() = default;

Source_pos Uword::position() const
{
    if (opcode) return opcode->pos;
    if (!tokens.empty()) return tokens.front()->pos;
    return Source_pos{0, ""};
}

void Uword::emit(FILE* f, bool line_records)
{
    int last_line = -1;
    const char* last_file = nullptr;
    for (size_t i = 0; i < tokens.size(); ++i) {
        Uword_token* t = tokens[i].get();
        // A line record is written only when the source position changes between tokens. File
        // names are compared by pointer, so the same text held at two addresses counts as a
        // change. Tokens with no positive line number get no record.
        if (line_records && t->pos.line > 0 && (t->pos.line != last_line || t->pos.file != last_file)) {
            std::fprintf(f, ".%%line %d \"%s\" %d\n", t->pos.line, t->pos.file ? t->pos.file : "",
                         is_stop_point() ? 1 : 0);
            last_line = t->pos.line;
            last_file = t->pos.file;
        }
        t->write(f, is_directive(), !t->is_label && i + 1 < tokens.size());
    }
}

// Looks only past the opcode, so a label or the opcode itself cannot match by name. The first
// match is returned; a word without an opcode gives null.
Uword_token* Uword::find_qualifier(const char* name)
{
    bool after_opcode = false;
    for (auto& t : tokens) {
        if (t.get() == opcode) {
            after_opcode = true;
            continue;
        }
        if (after_opcode && !t->is_label && t->name == name) return t.get();
    }
    return nullptr;
}

void Uword::report_unexpected_tokens()
{
    bool after_opcode = false;
    for (auto& t : tokens) {
        if (t.get() == opcode) {
            after_opcode = true;
            continue;
        }
        if (!after_opcode || t->is_label) continue;
        // Tokens listed in consumed have been accepted, so this must run after the code that
        // handles the qualifiers. It reports each leftover token rather than stopping at the
        // first.
        if (std::find(consumed.begin(), consumed.end(), t.get()) != consumed.end()) continue;
        mcasm_error_at(t->pos, "Unexpected token, \"%s\", associated with opcode:  \"%s\".\n", t->name.c_str(),
                       opcode_name());
    }
}

bool Uword::check_operand(int number, int mask, int32_t* value)
{
    Uword_token* t = opcode ? opcode->sub(number) : nullptr;
    if (!t) {
        mcasm_error_at(position(), "Insufficient or invalid operands supplied for %s opcode.\n", opcode_name());
        return false;
    }
    // A zero mask asks just that the operand be present.
    if (mask == 0) return true;
    const std::string& name = t->resolve_name();
    int32_t v = 0;
    // Constants are tried first, and this is the one path that writes to value. A caller accepting
    // several kinds has to tell by other means whether a number was found.
    if ((mask & OPND_CONST) && t->numeric_value(&v)) {
        if (value) *value = v;
        return true;
    }
    // OPND_REG takes either addressing mode, while OPND_CTX_REG alone turns down names that begin
    // with '@'.
    if (!t->is_quoted && t->is_register_name() &&
        ((mask & OPND_REG) || ((mask & OPND_CTX_REG) && (name.empty() || name[0] != '@'))))
        return true;
    // The empty operand "--" passes in position 1 wherever a register would; in later positions
    // the mask must also contain OPND_NONE.
    if (!t->is_quoted && name == "--" && (mask & (OPND_REG | OPND_CTX_REG)) && (number == 1 || (mask & OPND_NONE)))
        return true;
    if ((mask & OPND_ALU_OP) && !t->is_quoted && t->is_alu_operator()) return true;
    if ((mask & OPND_LABEL) && !t->is_quoted && !name.empty() && name.back() == '#') return true;
    if ((mask & OPND_STRING) && t->is_quoted) return true;
    std::string kinds;
    if (mask & OPND_ALU_OP) kinds += "ALU_operation, ";
    if (mask & OPND_CTX_REG) kinds += "context-relative register, ";
    if (mask & OPND_REG) kinds += "register, ";
    if (mask & OPND_CONST) kinds += "constant, ";
    if (mask & OPND_LABEL) kinds += "label, ";
    if (mask & OPND_STRING) kinds += "string, ";
    // Blanks the last comma of the list, so "register, constant, " ends without one.
    auto comma = kinds.rfind(',');
    if (comma != std::string::npos) kinds[comma] = ' ';
    mcasm_error_at(position(), "Expecting a token specifier of one of the following types:  %s for operand %d\n",
                   kinds.c_str(), number);
    return false;
}

bool Uword::check_ab_ports(Uword_token* a_token, Register* a, Register* b)
{
    // A null register stands for a constant or an absent operand, which puts no demand on the
    // other port.
    if (!a || !b) return true;
    Source_pos pos = a_token ? a_token->pos : position();
    if (!a->is_gpr() && !b->is_gpr()) {
        mcasm_error_at(pos, "Two non-GPR operands simultaneously specified on A and B sources.\n");
        return false;
    }
    if (a == b) {
        mcasm_error_at(pos, "Register, \"%s\", was simultaneously specified on both A and B ports.\n",
                       a->name.c_str());
        return false;
    }
    // Two GPRs must come from opposite banks, so the pair is noted on both records with this word
    // as the cause. A GPR beside a transfer register needs no pairing.
    if (a->is_gpr() && b->is_gpr()) {
        a->add_pairing(b, this);
        b->add_pairing(a, this);
    }
    return true;
}

bool Uword::count_register_uses(Register* a, Register* b)
{
    // The bank is not known at this point, so reads go to the free count; allocate_registers()
    // later adds them to the bank chosen.
    if (a) ++a->free_read_count;
    if (b) ++b->free_read_count;
    return true;
}

bool Uword::verify_operands(Register*, Register*) { return true; }

Register* Uword::dest_register()
{
    // A separate flag is needed because null is a valid answer for a word without a destination,
    // and it would otherwise be looked up again on each call.
    if (!dest_reg_cached) {
        dest_reg_cache = Register::get_Reg(dest_operand());
        dest_reg_cached = true;
    }
    return dest_reg_cache;
}

int Uword::defer_count()
{
    // A missing qualifier or an argument that is not a number counts as no deferral.
    Uword_token* q = find_qualifier("defer");
    int32_t n = 0;
    if (q && q->sub(1) && q->sub(1)->numeric_value(&n)) return n;
    return 0;
}

int Uword::adjacency_flags(bool successor_query)
{
    int flags = 0;
    Uword* p = previous_instruction(this);
    if (p && p->kind == UK_LOCAL_CSR_RD) flags |= 2;
    // Stopping here for a query from the preceding word keeps the look ahead to one step;
    // otherwise the question would pass on from word to word.
    if (successor_query) return flags;
    if (kind == UK_LOCAL_CSR_RD) {
        flags |= 1;
    } else {
        Uword* n = next_instruction(this);
        if (n && (n->adjacency_flags(true) & 2)) flags |= 1;
    }
    return flags;
}

Uword* Uword::defer_shadow_owner()
{
    Uword* u = this;
    for (int d = 1; d <= 3; ++d) {
        u = previous_instruction(u);
        if (!u) return nullptr;
        // A word d places back covers this one when its defer count is at least d. With defer[2],
        // the next word passes as 2 >= 1 and the second as 2 >= 2, but the third fails. The
        // nearest owner wins.
        if (u->defer_count() >= d) return u;
    }
    return nullptr;
}

Uword* Uword::abort_shadow_owner(Uword* start)
{
    Uword* u = this;
    for (int d = 1; d <= 3; ++d) {
        u = previous_instruction(u);
        // Reaching start ends the search before that word's own shadow is tested.
        if (!u || u == start) return nullptr;
        if (u->abort_shadow() >= d) return u;
    }
    return nullptr;
}

int Uword::branch_target_segment()
{
    Uword* t = branch_target(1);
    return t ? t->segment : -1;
}

bool Uword::crosses_segment()
{
    bool conditional = false;
    // Only unconditional branches count as crossing, even if a conditional one has its target in
    // another segment.
    if (!is_branch(&conditional) || conditional) return false;
    Uword* t = branch_target(1);
    return t && t->segment != segment;
}

bool Uword::is_stop_point()
{
    if (is_directive()) return true;
    if (defer_shadow_owner() || defer_count() > 0 || adjacency_flags(false)) return false;
    // The shadow of an abort matters here only when the program uses more than one segment.
    if (segments_in_use > 1 && abort_shadow_owner()) return false;
    return true;
}

bool Uword::check_sequence()
{
    if (!guesses_branch()) return true;
    Uword* target = branch_target(1);
    if (!target) return true;
    Uword* after = next_instruction(target);
    auto crossing = [](Uword* u) { return u && u->kind == UK_BRANCH && u->crosses_segment(); };
    // Both words are tested because either can be the crossing branch; a missing word after the
    // target is accepted.
    if (crossing(target) || crossing(after)) {
        mcasm_error_at(position(), "\"guess_branch\" qualifier is illegal when the branch target or the word after is "
                                   "a branch instruction which crosses segments.\n");
        return false;
    }
    return true;
}

bool Uword::bind(const Source_pos&)
{
    // The scope and segment are taken again because they may have moved on since the word was
    // constructed.
    scope = current_scope;
    segment = current_segment;
    if (Register* d = dest_register()) ++d->write_count;
    Uword_token* a_token = a_operand();
    Uword_token* b_token = b_operand();
    int32_t av, bv;
    // Two constants have to be caught before the register lookup, which returns null for both and
    // would let the port check pass. The test applies only when options exist and cpu is below 1.
    if (mcasm_options && mcasm_options->cpu < 1 && a_token && b_token && a_token->numeric_value(&av) &&
        b_token->numeric_value(&bv)) {
        mcasm_error_at(a_token->pos, "Both left and right operands are constant values\n");
        return false;
    }
    Register* a = Register::get_Reg(a_token);
    Register* b = Register::get_Reg(b_token);
    if (!verify_operands(a, b)) return false;
    bool ok = count_register_uses(a, b);
    // The port check stands first so that it still runs, and records its pairing, when counting
    // has reported a failure.
    return check_ab_ports(a_token, a, b) && ok;
}

// ---- Whole-program checks ----------------------------------------------------------

bool check_open_blocks(const Source_pos& pos)
{
    // No scope, or the root scope, means that nothing is left open.
    if (!current_scope || current_scope == root_scope) return true;
    Source_pos start = current_scope->start ? current_scope->start->position() : Source_pos{0, ""};
    std::string where = position_text(start);
    if (current_scope->is_local())
        mcasm_error_at(pos, "End of file found within .local block.\nEnclosing block start at line %s.\n",
                       where.c_str());
    else
        mcasm_error_at(pos, "End of file found within .subroutine block.\nEnclosing block start at line %s.\n",
                       where.c_str());
    return false;
}

static bool resolve_branch_target(Uword* u, const std::string& name)
{
    Uword_label* label = find_label(name);
    // A label entry alone is not enough, since mentioning a name creates one; it must also have a
    // defining instruction.
    if (label && label->defining) {
        label->defining->is_branch_target = true;
        u->set_branch_label(label);
        // The word keeps the label it named, while the reference itself is filed under the leading
        // label if that name is an alias.
        add_label_reference(label, u);
        labels_resolved = true;
        return true;
    }
    mcasm_error_at(u->position(), "Specified branch destination, \"%s\", does not exist.\n", name.c_str());
    return false;
}

bool resolve_branch_targets()
{
    for (Uword* u = uword_list.head; u; u = u->next) {
        if (const char* name = u->branch_target_name())
            if (!resolve_branch_target(u, name)) return false;
        // A jump has no single fixed destination, so each name under its "targets" qualifier is
        // resolved and its instruction marked as a branch target.
        if (u->kind == UK_JUMP) {
            if (Uword_token* targets = u->find_qualifier("targets"))
                for (auto& t : targets->subs)
                    if (!resolve_branch_target(u, t->resolve_name())) return false;
        }
    }
    return true;
}

static bool check_xfer_direction(Uword* u, Register* reg, int use)
{
    if (!reg) return true;
    // use is 1 for a read and 2 for a write. Kinds 1 and 2 allow just the matching use; kinds 0
    // and 3 allow both.
    if (reg->xfer_order_kind == 2 && use == 1) {
        mcasm_error_at(u->position(), "%s is declared as a write transfer register and is being used as a read.\n",
                       reg->name.c_str());
        return false;
    }
    if (reg->xfer_order_kind == 1 && use == 2) {
        mcasm_error_at(u->position(), "%s is declared as a read transfer register and is being used as a write.\n",
                       reg->name.c_str());
        return false;
    }
    return true;
}

bool check_xfer_directions()
{
    for (Uword* u = first_instruction(); u; u = next_instruction(u)) {
        // The qualified call runs the base version even if a derived class has its own.
        // Destinations count as writes and the A and B operands as reads.
        if (!check_xfer_direction(u, u->Uword::dest_register(), 2)) return false;
        if (!check_xfer_direction(u, Register::get_Reg(u->a_operand()), 1)) return false;
        if (!check_xfer_direction(u, Register::get_Reg(u->b_operand()), 1)) return false;
        if (!check_xfer_direction(u, u->write_xfer_register(), 2)) return false;
        if (!check_xfer_direction(u, u->read_xfer_register(), 1)) return false;
    }
    return true;
}

bool check_swap_sequences()
{
    // This pass walks the full list, directives included, because check_sequence() is asked of
    // each word; the defer test then skips directives.
    for (Uword* u = uword_list.head; u; u = u->next) {
        if (!u->check_sequence()) return false;
        if (u->is_directive() || u->defer_count() <= 0) continue;
        Uword* p = previous_instruction(u);
        // Both conditions are needed: a branch decided at stage 3 without guessing may be followed
        // by a word that defers.
        if (p && p->cc_branch_decision_stage() == 3 && p->guesses_branch()) {
            mcasm_error_at(u->position(),
                           "Cannot defer[1,2,3] during cycle after a P3 branch qualified with branch guessing.\n");
            return false;
        }
    }
    for (Uword* u = first_instruction(); u; u = next_instruction(u)) {
        if (!u->swaps_context()) continue;
        // Just the word directly before matters, so one ordinary instruction in between is enough
        // to satisfy both tests below.
        Uword* p = previous_instruction(u);
        if (p && p->cc_branch_decision_stage() == 3) {
            mcasm_error_at(u->position(),
                           "Cannot issue a context swapping instruction immediately after a P3 branch opcode.\n");
            return false;
        }
        if (p && p->kind == UK_CTX_ARB && p->opcode && p->opcode->sub(1) &&
            p->opcode->sub(1)->resolve_name() == "voluntary") {
            mcasm_error_at(u->position(),
                           "Cannot issue a context swapping instruction immediately after a voluntary swap opcode.\n");
            return false;
        }
    }
    for (Uword* u = first_instruction(); u; u = next_instruction(u)) {
        // Looks forward from the branch, so the message can name both opcodes and points at the
        // swapping word, the one that has to move.
        if (u->branch_latency() != 3) continue;
        Uword* n = next_instruction(u);
        if (n && n->swaps_context()) {
            mcasm_error_at(n->position(), "%s opcode cannot immediately follow a %s opcode.\n", n->opcode_name(),
                           u->opcode_name());
            return false;
        }
    }
    return true;
}
