/*
 * Checks the operands and qualifiers of the ALU, shifter and register-load instructions and
 * chooses the macro name each is written under. verify_operands must run before emit, because it
 * leaves behind what emit builds on: the alu kind and, for some opcodes, an appended shift of 0.
 * emit changes tokens only under first_write and then passes the word to Uword::emit. A negative
 * immediate goes through three steps: the fit test, check_immediate_sign, which compares the
 * encoded value with the written one, and write_low_five_bits, which puts the encoded number into
 * the token.
 */
#include "assembler/frontend/uword_alu.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "kernel/parse/token_parser.h"

namespace {

// These operators use the B side alone, so Uword_alu_shf::verify_operands lets the A operand be
// absent for them and for no other operator.
bool is_b_operator(const std::string& op)
{
    return op == "b" || op == "~b";
}

// The left/right 5-bit immediate checks of the shifter classes.
bool check_5bit_immediates(Uword* u, int a_number, int b_number)
{
    // An absent operand is skipped, not refused; whether it may be absent is for check_operand in
    // the callers to decide.
    Uword_token* a = u->operand(a_number);
    Uword_token* b = u->operand(b_number);
    if (a && a->does_not_fit(31)) {
        mcasm_error_at(u->position(),
                       "Immediate left-hand operand, %s, cannot fit in 5-bit field in %s opcode.\n",
                       a->resolve_name().c_str(), u->opcode_name());
        return false;
    }
    if (b && b->does_not_fit(31)) {
        mcasm_error_at(u->position(),
                       "Immediate right-hand operand, %s, cannot fit in 5-bit field in %s opcode.\n",
                       b->resolve_name().c_str(), u->opcode_name());
        return false;
    }
    return true;
}

// How the word uses a 5-bit immediate: as it is, shifted by the shift
// operand, or as the high or low half of a double shift.
enum Immediate_use { AS_IS, SHIFTED, DOUBLE_HIGH, DOUBLE_LOW };

// A negative value that passed the fit test is encoded as its low five
// bits: true when the word then computes with what the source means, that
// is, when the shift pushes the differing upper bits out of the word.
bool low_bits_keep_value(int32_t v, Immediate_use use, const std::string& shift)
{
    // Worked case: v = -1 has meant 0xFFFFFFFF and encoded 31. With "<<27" both become 0xF8000000
    // and the value is kept; with "<<26" they become 0xFC000000 and 0x7C000000, and it is refused.
    const uint32_t meant = static_cast<uint32_t>(v);
    const uint32_t encoded = meant & 31;
    // Only the values 0 to 31 match here. A negative value has upper bits that the field drops, so
    // it depends on the shift.
    if (meant == encoded)
        return true;
    // With no shift nothing pushes the upper bits out, so a negative value used as it is gets
    // refused. The size test also keeps substr(2) below in range.
    if (use == AS_IS || shift.size() < 3 || (shift[0] != '<' && shift[0] != '>'))
        return false;
    const bool left = shift[0] == '<';
    std::string rest = shift.substr(2);
    // The count may follow "rot", as in "<<rot8": the two arrows are cut off first, then the word,
    // which leaves "8".
    const bool rotate = rest.compare(0, 3, "rot") == 0;
    if (rotate)
        rest = rest.substr(3);
    // An amount that is known only when the program runs cannot be compared here, so the answer is
    // no.
    if (rest.empty() || rest.find_first_not_of("0123456789") != std::string::npos)
        return false;  // indirect
    // The mask keeps n within 0 to 31, because shifting a 32-bit value by 32 or more is undefined
    // in C++. It would also read 32 as 0, which is why dbl_shf checks its range before it asks.
    const int n = std::atoi(rest.c_str()) & 31;
    auto shifted = [&](uint32_t x) -> uint32_t {
        // The high half of a double shift right by n lands in the top n bits. With n = 4 it moves
        // left by 28, so only its low four bits survive and -1 and 31 both give 0xF0000000. The
        // case n = 0 is apart because it would shift by 32.
        if (use == DOUBLE_HIGH)
            return n ? x << (32 - n) : 0;
        // Moving right by at most 31 keeps bit 31 of the written value in the result, so a
        // negative low half never matches its encoding.
        if (use == DOUBLE_LOW)
            return x >> n;
        // A left shift of 27 or more pushes out everything above the low five bits, so any
        // negative value passes. A right shift keeps the sign bit and fails as the low half does.
        if (!rotate)
            return left ? x << n : x >> n;
        // A right rotation by n is done as a left one by 32 - n: ">>rot8" turns left by 24. The
        // mask turns the 32 that comes from n = 0 into 0, and r = 0 returns x because x >> 32
        // would be undefined. A rotation loses no bits, so different values stay different and a
        // negative one is refused.
        const int r = left ? n : (32 - n) & 31;
        return r ? (x << r) | (x >> (32 - r)) : x;
    };
    return shifted(meant) == shifted(encoded);
}

// Refuses a negative immediate (operand number) whose low five bits would
// give the word another value than the one written.
bool check_immediate_sign(Uword* u, int number, Immediate_use use, Uword_token* shift, bool left_hand)
{
    Uword_token* t = u->operand(number);
    int32_t v = 0;
    // Registers, absent operands and values from 0 up pass; values too large for the field are the
    // business of check_5bit_immediates.
    if (!t || !t->numeric_value(&v) || v >= 0)
        return true;
    // A null shift becomes an empty string, which low_bits_keep_value takes as no shift.
    if (low_bits_keep_value(v, use, shift ? shift->resolve_name() : std::string()))
        return true;
    mcasm_error_at(u->position(),
                   left_hand
                       ? "Immediate left-hand operand, %s, has no 5-bit encoding in %s opcode: its low five "
                         "bits, %u, give another value.\n"
                       : "Immediate right-hand operand, %s, has no 5-bit encoding in %s opcode: its low five "
                         "bits, %u, give another value.\n",
                   t->resolve_name().c_str(), u->opcode_name(), static_cast<unsigned>(v) & 31u);
    return false;
}

// The 5-bit field holds the low bits of a negative immediate.
void write_low_five_bits(Uword* u, int number)
{
    // Turns -1 into "31", for example. Call it only after check_immediate_sign has accepted the
    // value, since the sign is lost here. The new number is never negative, so a second call
    // changes nothing.
    Uword_token* t = u->operand(number);
    int32_t v = 0;
    if (t && t->numeric_value(&v) && v < 0)
        t->set_name(std::to_string(static_cast<uint32_t>(v) & 31u));
}

bool too_many(Uword* u, int limit)
{
    // limit is the largest count allowed, optional operands included.
    if (u->operand_count() <= limit)
        return false;
    mcasm_error_at(u->position(), "Too many operands supplied for %s opcode.\n", u->opcode_name());
    return true;
}

// The operand takes its shift amount from the previous instruction.
bool is_indirect_shift(Uword_token* shift)
{
    // A substring test, so whatever stands in front of the word, such as the arrows, does not
    // matter.
    return shift && shift->resolve_name().find("indirect") != std::string::npos;
}

// The remaining qualifiers are reported; a duplicate or exclusive one
// already reported fails the instruction.
bool finish(Uword* u)
{
    // Callers must first ask for the qualifiers they accept with verify_token; one that was not
    // asked for by now counts as unexpected.
    u->report_unexpected_tokens();
    return !u->qualifier_error;
}

// Callers build name from source_opcode or a literal, not from the current token, so an earlier
// rename cannot pile up in it.
void rename_opcode(Uword* u, const std::string& name)
{
    if (u->opcode)
        u->opcode->set_name(name);
}

}  // namespace

std::string operand_form_suffix(Uword* u)
{
    bool bank = false, immediate = false, left = false;
    u->operand_form(&bank, &immediate, &left);
    std::string suffix;
    // left matters only together with immediate. An immediate on the right with swapped banks
    // gives "_ri_"; no immediate and no swap gives an empty suffix.
    if (immediate)
        suffix = left ? "_li" : "_ri";
    if (bank)
        suffix += "_";
    return suffix;
}

// ---- alu, alu_shf -------------------------------------------------------------------

Uword_alu_shf::Uword_alu_shf(Token_list tokens, int k) : Uword(std::move(tokens), k) {}

bool Uword_alu_shf::verify_operands(Register*, Register*)
{
    // The operands are numbered destination, A, operator, B, shift. The operator is checked first
    // because it decides below whether A may be absent.
    if (!check_operand(3, OPND_ALU_OP))
        return false;
    Uword_token* a = operand(2);
    Uword_token* b = operand(4);
    Uword_token* dest = operand(1);
    Uword_token* shift = operand(5);
    int32_t v;
    // A constant or a shift calls for the alu_shf form. numeric_value serves only as a test here;
    // v is not read afterwards.
    bool constant = (a && a->numeric_value(&v)) || (b && b->numeric_value(&v));
    bool absolute = (a && a->is_absolute()) || (b && b->is_absolute()) || (dest && dest->is_absolute());
    // Absolute registers go with the plain alu form alone: below, alu_shf accepts OPND_CTX_REG
    // where alu accepts OPND_REG. Testing before the split tells the user the reason instead of a
    // general operand error.
    if (absolute && (constant || shift)) {
        mcasm_error_at(
            position(),
            "An absolute register source or dest operand is incompatible with either a constant operand or "
            "shift specifier in %s opcode.\n",
            opcode_name());
        return false;
    }
    std::string op = operand_text(3);
    if (constant || shift) {
        // The operands settle the kind whatever opcode was written, and emit reads it to choose
        // the macro. The count goes up before the remaining checks, so an instruction refused
        // further down is counted too.
        kind = UK_ALU_SHF;
        ++uword_kind_count[UK_ALU_SHF];
        if (!check_operand(1, OPND_CTX_REG))
            return false;
        if (!check_operand(2, is_b_operator(op) ? OPND_CONST | OPND_CTX_REG | OPND_NONE
                                                : OPND_CONST | OPND_CTX_REG))
            return false;
        if (!check_operand(4, OPND_CONST | OPND_CTX_REG))
            return false;
        if (!check_5bit_immediates(this, 2, 4))
            return false;
        if (shift && !(check_indirect_shift(shift) && check_shift_syntax(shift)))
            return false;
        // The shifter shifts the B side only.
        if (!check_immediate_sign(this, 2, AS_IS, nullptr, true))
            return false;
        // A negative B immediate depends on the shift: -1 is refused without one, as it would be
        // encoded as 31, and accepted with "<<27".
        if (!check_immediate_sign(this, 4, SHIFTED, shift, false))
            return false;
    } else {
        kind = UK_ALU;
        ++uword_kind_count[UK_ALU];
        if (!check_operand(1, OPND_REG))
            return false;
        if (!check_operand(2, OPND_REG | OPND_NONE))
            return false;
        // OPND_NONE was accepted above for any operator, so an absent A is refused here when the
        // operator reads it. The alu_shf form does this through its flag set instead.
        if (operand_text(2) == "--" && !is_b_operator(op)) {
            mcasm_error_at(position(),
                           "Right-hand operand, \"%s\", can only be used with ALU op, \"B\" in %s opcode.\n",
                           operand_text(2).c_str(), opcode_name());
            return false;
        }
        if (!check_operand(4, OPND_REG))
            return false;
    }
    // A missing shift is not filled in here but in emit: an operand 5 is what makes this method
    // choose alu_shf.
    if (too_many(this, 5))
        return false;
    return finish(this);
}

int Uword_alu_shf::adjacency_flags(bool successor_query)
{
    int flags = Uword::adjacency_flags(successor_query);
    // The amount comes from the word before, so the two must stay neighbours; the flag adds this
    // tie to the answer of the base class.
    if (is_indirect_shift(operand(5)))
        flags |= ADJ_DEPENDS_ON_PREVIOUS;
    return flags;
}

bool Uword_alu_shf::register_move(Register** dest, Register** source)
{
    // "~b" is no move, because it changes the value. *dest and *source are set only when both
    // registers are found, so callers must test the result before using them.
    if (operand_text(3) != "b")
        return false;
    Register* d = Register::get_Reg(dest_operand());
    Register* s = Register::get_Reg(b_operand());
    if (!d || !s)
        return false;
    *dest = d;
    *source = s;
    return true;
}

void Uword_alu_shf::emit(FILE* f, bool line_records)
{
    if (first_write(this)) {
        // The names are made once: every alu word is renamed.
        static const std::string alu_shf_name = "alu_shf", alu_name = "alu";
        // Relies on the kind that verify_operands has set.
        const bool shifted = kind == UK_ALU_SHF;
        if (shifted) {
            write_low_five_bits(this, 2);
            write_low_five_bits(this, 4);
            // The alu_shf word is written with a shift operand even when the source gives none.
            if (!operand(5))
                append_operand(" 0");
        }
        if (opcode)
            opcode->set_name(shifted ? alu_shf_name : alu_name, operand_form_suffix(this).c_str());
    }
    Uword::emit(f, line_records);
}

// ---- dbl_shf ------------------------------------------------------------------------

bool Uword_dbl_shf::verify_operands(Register* a, Register* b)
{
    if (!check_operand(1, OPND_CTX_REG))
        return false;
    if (!check_operand(2, OPND_CONST | OPND_CTX_REG))
        return false;
    if (!check_operand(3, OPND_CONST | OPND_CTX_REG))
        return false;
    Uword_token* shift = operand(4);
    if (!shift) {
        mcasm_error_at(position(), "No shift specifier supplied for %s opcode.\n", opcode_name());
        return false;
    }
    // Either pointer may be null and then has nothing to check.
    for (Register* r : {a, b}) {
        if (r && !r->relative) {
            mcasm_error_at(position(),
                           "The absolute register, \"%s\" cannot be specified in the %s opcode.\n",
                           r->name.c_str(), opcode_name());
            return false;
        }
    }
    if (too_many(this, 4))
        return false;
    // Its immediate field holds 5 bits, as for alu_shf.
    if (!check_5bit_immediates(this, 2, 3))
        return false;
    // text refers to the token's own string and end points into it, so the token must keep its
    // name until these checks are done.
    const std::string& text = shift->resolve_name();
    int amount = 0;
    bool indirect = false;
    const char* end = nullptr;
    // With no grammar the tree stays null and the shift is refused as invalid.
    Ast_node* tree = uword_grammar ? uword_grammar->parse_name(text.c_str(), "shift_spec", &end) : nullptr;
    // The whole text must match: a parse that stops early leaves end in front of the terminator.
    // The tree serves only this test, so it is freed before any of the returns below.
    bool matched = tree && end && *end == '\0';
    free_ast(tree);
    if (!matched) {
        mcasm_error_at(position(), "Invalid shift control specifier for %s opcode.\n", opcode_name());
        return false;
    }
    // Matching shift_spec does not settle direction or rotation, so both are searched for in the
    // text; a double shift only moves right.
    if (text.find("rot") != std::string::npos) {
        mcasm_error_at(position(), "Rotation is not supported by %s opcode.\n", opcode_name());
        return false;
    }
    if (text.find("<<") != std::string::npos) {
        mcasm_error_at(position(), "Left shift is not supported by %s opcode.\n", opcode_name());
        return false;
    }
    if (!check_indirect_shift(shift))
        return false;
    if (!parse_shift(shift, &amount, &indirect))
        return false;
    // An indirect amount is not known yet and skips the range. This check must come before the
    // immediates, because low_bits_keep_value takes the amount modulo 32.
    if (!indirect && (amount < 1 || amount > 31)) {
        mcasm_error_at(position(), "Invalid shift amount specified for %s opcode; must be 0 < amt < 32.\n",
                       opcode_name());
        return false;
    }
    // A high half of -1 passes with ">>5", where only its low five bits reach the word, and fails
    // with ">>6". With an indirect amount a negative value is refused in either half.
    if (!check_immediate_sign(this, 2, DOUBLE_HIGH, shift, true))
        return false;
    if (!check_immediate_sign(this, 3, DOUBLE_LOW, shift, false))
        return false;
    return finish(this);
}

bool Uword_dbl_shf::check_sequence()
{
    // The amount is taken from the A operand of the word before, so that word must exist, have an
    // A operand and name a register there. A missing word and a missing operand end in the same
    // message.
    if (operand_text(4) != ">>indirect")
        return true;
    Uword* p = previous_instruction(this);
    Uword_token* a = p ? p->a_operand() : nullptr;
    if (!a) {
        mcasm_error_at(
            position(),
            "Previous uword must specify a left operand to specify indirect shift on dbl_shf opcode.\n");
        return false;
    }
    if (!a->is_register_name()) {
        mcasm_error_at(
            position(),
            "Left operand of previous uword must be a register to specify indirect shift on dbl_shf "
            "opcode.\n");
        return false;
    }
    return true;
}

int Uword_dbl_shf::adjacency_flags(bool successor_query)
{
    int flags = Uword::adjacency_flags(successor_query);
    if (is_indirect_shift(operand(4)))
        flags |= ADJ_DEPENDS_ON_PREVIOUS;
    return flags;
}

void Uword_dbl_shf::emit(FILE* f, bool line_records)
{
    if (first_write(this)) {
        write_low_five_bits(this, 2);
        write_low_five_bits(this, 3);
        // With an immediate on the left, for example, the name becomes dbl_shf_li.
        rename_opcode(this, std::string("dbl_shf") + operand_form_suffix(this));
    }
    Uword::emit(f, line_records);
}

// ---- ld_field, ld_field_w_clr ---------------------------------------------------------

bool Uword_ld_field::verify_operands(Register*, Register*)
{
    // The operands are numbered destination, byte mask, B, shift.
    if (!check_operand(1, OPND_CTX_REG))
        return false;
    // The load-field word has no immediate field: its B operand is always
    // read from a register.
    if (operand_is_number(3)) {
        mcasm_error_at(position(),
                       "Immediate data cannot be loaded by %s opcode; the right-hand operand must be a "
                       "register.\n",
                       opcode_name());
        return false;
    }
    if (!check_operand(3, OPND_CTX_REG))
        return false;
    // The mask is tested as text, so leading zeros count. It needs exactly four digits of 0 and 1
    // with at least one 1: "0110" passes, while "0000", "110" and "0120" do not.
    std::string mask = operand_text(2);
    bool mask_ok = mask.size() == 4 && mask.find_first_not_of("01") == std::string::npos &&
                   mask.find('1') != std::string::npos;
    if (!mask_ok) {
        mcasm_error_at(position(), "Invalid byte enable load specifier for %s opcode.\n", opcode_name());
        return false;
    }
    if (Uword_token* shift = operand(4)) {
        if (!check_indirect_shift(shift))
            return false;
    } else {
        // The default makes the count 4, which too_many below still allows.
        append_operand(" 0");
    }
    if (too_many(this, 4))
        return false;
    // The result is not needed: the call makes load_cc an accepted qualifier, and
    // sets_condition_codes looks for it by itself.
    verify_token("load_cc");
    return finish(this);
}

int Uword_ld_field::adjacency_flags(bool successor_query)
{
    int flags = Uword::adjacency_flags(successor_query);
    if (is_indirect_shift(operand(4)))
        flags |= ADJ_DEPENDS_ON_PREVIOUS;
    return flags;
}

void Uword_ld_field::emit(FILE* f, bool line_records)
{
    if (first_write(this)) {
        // immediate and left are filled in but not used, since verify_operands refuses a number as
        // the B operand.
        bool bank = false, immediate = false, left = false;
        operand_form(&bank, &immediate, &left);
        rename_opcode(this, source_opcode + (bank ? "_a" : "_b"));
    }
    Uword::emit(f, line_records);
}

// ---- immed ----------------------------------------------------------------------------

bool Uword_immed::verify_operands(Register*, Register*)
{
    static const char* const opcodes[] = {"immed",    "immed_w1", "immed_w0", "immed_b0",
                                          "immed_b1", "immed_b2", "immed_b3"};
    std::string name = opcode_name();
    bool known = false;
    for (const char* o : opcodes)
        known = known || name == o;
    if (!known) {
        mcasm_error_at(position(), "Unrecognized opcode, \"%s\".\n", opcode_name());
        return false;
    }
    // operand(2) is used below without a null test, so the count must be known to be at least 2.
    if (operand_count() < 2) {
        mcasm_error_at(position(), "Insufficient or invalid operands supplied for %s opcode.\n",
                       opcode_name());
        return false;
    }
    if (!check_operand(1, OPND_REG))
        return false;
    int32_t value = 0;
    Uword_token* v = operand(2);
    if (!v->numeric_value(&value)) {
        mcasm_error_at(position(),
                       "A recognized numeric specifier was not supplied for immediate data to %s opcode.\n",
                       opcode_name());
        return false;
    }
    // text borrows the string behind resolve_name, so the token must not be renamed before the
    // last message that prints it.
    const char* text = v->resolve_name().c_str();
    if (name == "immed") {
        // No sign test follows here, unlike in the byte and word forms: a negative value is
        // allowed for plain immed, and emit writes it as immed_neg.
        if (v->does_not_fit(0xFFFF)) {
            mcasm_error_at(position(), "Immediate operand, %s, cannot fit in 16-bit field in %s opcode.\n",
                           text, opcode_name());
            return false;
        }
    } else if (name == "immed_w0" || name == "immed_w1") {
        if (v->does_not_fit(0xFFFF)) {
            mcasm_error_at(position(),
                           "Immediate word operand, %s, cannot fit in 16-bit field in %s opcode.\n", text,
                           opcode_name());
            return false;
        }
        if (value < 0) {
            mcasm_error_at(position(), "Immediate word operand, %s, cannot be negative in %s opcode.\n", text,
                           opcode_name());
            return false;
        }
    } else {
        if (v->does_not_fit(255)) {
            mcasm_error_at(position(),
                           "Immediate byte operand, %s, cannot fit in 8-bit field in %s opcode.\n", text,
                           opcode_name());
            return false;
        }
        if (value < 0) {
            mcasm_error_at(position(), "Immediate byte operand, %s, cannot be negative in %s opcode.\n", text,
                           opcode_name());
            return false;
        }
    }
    // Only plain immed takes a shift. The other forms stop here if they have a third operand, so
    // the block below does not concern them.
    if (too_many(this, name == "immed" ? 3 : 2))
        return false;
    if (Uword_token* shift = operand(3)) {
        std::string s = shift->resolve_name();
        // The amounts are compared as text, and only zero may be written without arrows: "<<8"
        // passes, "8" does not.
        if (s != "<<0" && s != "0" && s != "<<8" && s != "<<16") {
            mcasm_error_at(position(), "Invalid shift amt for immed opcode.\n");
            return false;
        }
        // A shifted negative value is allowed: the word rotates the
        // complemented value and complements the result, so the vacated low
        // bits come out as ones (immed[r, -2, <<16] loads 0xFFFEFFFF).
    }
    return finish(this);
}

void Uword_immed::emit(FILE* f, bool line_records)
{
    int32_t value = 0;
    if (first_write(this) && source_opcode == "immed" && operand_is_number(2, &value) && value < 0) {
        rename_opcode(this, "immed_neg");
        // 0xFFFFFFFF is -1 here; the encoder reads numbers wider than 32
        // bits, so it gets the value as the word takes it.
        operand(2)->set_name(std::to_string(value));
    }
    Uword::emit(f, line_records);
}

// ---- find_bset, find_bset_with_mask -----------------------------------------------------

bool Uword_find_bset::verify_operands(Register*, Register*)
{
    int shift_position;
    // shift_position is the slot of the shift and, because the shift comes last, also the largest
    // operand count: 3 with a mask in front, 2 without.
    if (mask_form()) {
        if (!check_operand(1, OPND_CONST | OPND_CTX_REG))
            return false;
        if (!check_operand(2, OPND_CTX_REG))
            return false;
        // Its immediate field holds 5 bits; the mask is not shifted.
        if (!check_5bit_immediates(this, 1, 0))
            return false;
        // The mask is used as it stands, so a negative one is refused: -1 means 32 ones, but the
        // field would give five.
        if (!check_immediate_sign(this, 1, AS_IS, nullptr, true))
            return false;
        shift_position = 3;
    } else {
        if (!check_operand(1, OPND_CTX_REG))
            return false;
        shift_position = 2;
    }
    if (Uword_token* shift = operand(shift_position)) {
        if (!check_indirect_shift(shift))
            return false;
    } else {
        append_operand(" 0");
    }
    if (too_many(this, shift_position))
        return false;
    verify_token("clr_results");
    return finish(this);
}

Register* Uword_find_bset::b_bank_register()
{
    // A mask held in a register takes no immediate field, so there is no demand on the bank and
    // the answer is null.
    if (!mask_form() || !operand_is_number(1))
        return nullptr;
    Register* r = Register::get_Reg(operand(2));
    return r && r->is_gpr() ? r : nullptr;
}

void Uword_find_bset::emit(FILE* f, bool line_records)
{
    if (first_write(this)) {
        std::string suffix;
        if (mask_form()) {
            // An immediate mask: the allocators have put the register in B.
            bool bank = false, immediate = false, left = false;
            operand_form(&bank, &immediate, &left);
            suffix = bank ? "_b" : "_a";
            // An immediate mask with swapped banks therefore gives find_bset_with_mask_bi.
            if (immediate)
                suffix += "i";
            write_low_five_bits(this, 1);
        } else {
            // The letter of the macro is not the letter of the bank: a register in bank A gives
            // "_b". Anything else, a missing record included, gives "_a".
            Register* r = Register::get_Reg(operand(1));
            suffix = r && r->is_a_bank() ? "_b" : "_a";
        }
        rename_opcode(this, source_opcode + suffix);
    }
    Uword::emit(f, line_records);
}

// ---- load_bset_result1, load_bset_result2 ---------------------------------------------

bool Uword_load_bset_result::verify_operands(Register*, Register*)
{
    if (!check_operand(1, OPND_CTX_REG))
        return false;
    if (operand_count() >= 2) {
        mcasm_error_at(position(), "Too many operands supplied for %s opcode.\n", opcode_name());
        return false;
    }
    verify_token("clr_results");
    return finish(this);
}

void Uword_load_bset_result::emit(FILE* f, bool line_records)
{
    if (first_write(this)) {
        // The letters cross over as in find_bset, and a missing record again gives "_a".
        Register* r = dest_register();
        rename_opcode(this, source_opcode + (r && r->is_a_bank() ? "_b" : "_a"));
    }
    Uword::emit(f, line_records);
}

// ---- nop ------------------------------------------------------------------------------

bool Uword_nop::verify_operands(Register*, Register*)
{
    // Qualifiers on a nop still have to be reported, so it goes through finish like the others. It
    // has no operand forms and so needs no emit of its own.
    if (operand_count() > 0) {
        mcasm_error_at(position(), "No operands are expected for %s opcode.\n", opcode_name());
        return false;
    }
    return finish(this);
}
