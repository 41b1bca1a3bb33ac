/*
 * Builds the words of the program from token lists, keeps the table of labels they refer to, and
 * supplies the checks and queries that instruction kinds share. The constructor files the labels
 * and picks the opcode; bind() later attaches registers, runs the operand checks and raises the
 * read, write and pairing counts that bank assignment works from. The shadow and adjacency queries
 * look at neighbouring words through previous_instruction() and next_instruction(), so their
 * answers hold only once those neighbours are in place and can change when words are moved. emit()
 * writes the finished word. The checks report their own errors and return false, so callers need
 * only pass the result on.
 */
#include "assembler/frontend/uword.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <set>
#include <unordered_map>

#include "assembler/common/options.h"
#include "assembler/frontend/scopes.h"
#include "kernel/parse/token_parser.h"

std::map<std::string, std::unique_ptr<Uword_label>> label_table;
bool labels_resolved = false;

// ---- Labels ------------------------------------------------------------------

namespace {

// The labels by name in a hash table: each label line and each branch looks
// its label up. label_table keeps the name order that the listing walks.
std::unordered_map<std::string, Uword_label*> label_index;

}  // namespace

Uword_label* find_label(const std::string& name)
{
    // The index holds what the table does unless someone filled the table
    // directly.
    if (label_index.size() == label_table.size()) {
        auto it = label_index.find(name);
        return it == label_index.end() ? nullptr : it->second;
    }
    auto it = label_table.find(name);
    return it == label_table.end() ? nullptr : it->second.get();
}

// Creates the label on first mention, whether a branch or the label line comes first, so its
// defining word may still be null.
Uword_label* get_label(const std::string& name)
{
    if (Uword_label* l = find_label(name))
        return l;
    auto label = std::make_unique<Uword_label>();
    label->name = name;
    Uword_label* l = label.get();
    if (label_table.emplace(name, std::move(label)).second)
        label_index.emplace(name, l);
    return l;
}

bool define_label(const std::string& name, Uword* instruction, Uword_label* first)
{
    // The label may already exist with references but no defining word, because a branch can name
    // it first. Only a second defining word is an error, and the first one then stays.
    Uword_label* label = get_label(name);
    if (label->defining) {
        mcasm_error_at(instruction->position(), "Label, \"%s\", was instantiated more than once.\n",
                       name.c_str());
        return false;
    }
    label->defining = instruction;
    // Several labels on one word share the reference list of the first: if the second label
    // already has two references, they move to first and its own list is left empty.
    // add_label_reference() follows the alias for later ones.
    if (first && first != label) {
        label->alias = first;
        first->references.insert(first->references.end(), label->references.begin(), label->references.end());
        label->references.clear();
    }
    return true;
}

void add_label_reference(Uword_label* label, Uword* instruction)
{
    Uword_label* owner = label->alias ? label->alias : label;
    owner->references.push_back(instruction);
}

int define_export_func(const std::string& name, const std::string& contexts, int in_len, int out_len,
                       const std::string& text)
{
    // Zero means the label was not exported before and the data are now stored. A nonzero result
    // is the earlier mask, or -1 after mark_func_table(), and then nothing is changed.
    Uword_label* label = get_label(name);
    if (label->export_mask != 0)
        return label->export_mask;
    // Each digit sets one bit and other characters are ignored: "013" gives 1 + 2 + 8 = 11.
    for (char c : contexts)
        if (c >= '0' && c <= '3')
            label->export_mask |= 1 << (c - '0');
    label->export_in = in_len;
    label->export_out = out_len;
    label->export_text = text;
    return 0;
}

int mark_func_table(const std::string& name)
{
    // A mask given by an earlier export is kept; -1 is stored only where there was none, and the
    // caller learns the previous value.
    Uword_label* label = get_label(name);
    int previous = label->export_mask;
    if (previous == 0)
        label->export_mask = -1;
    return previous;
}

void free_labels()
{
    label_table.clear();
    label_index.clear();
    labels_resolved = false;
    file_address_loads.clear();
}

// ---- Uword ---------------------------------------------------------------------

Uword::Uword(Token_list line_tokens, int k) : kind(k)
{
    bool directive = kind == UK_DIRECTIVE || kind == UK_ENDLOCAL;
    if (!directive)
        ++uword_instruction_count;
    scope = current_scope;
    segment = current_segment;
    if (directive) {
        // Labels on a directive line belong to the next instruction.
        size_t i = 0;
        while (i < line_tokens.size() && line_tokens[i]->is_label)
            pending_labels.push_back(std::move(line_tokens[i++]));
        tokens.reserve(line_tokens.size() - i);
        for (; i < line_tokens.size(); ++i)
            tokens.push_back(std::move(line_tokens[i]));
    } else if (pending_labels.empty()) {
        tokens = std::move(line_tokens);
    } else {
        tokens.reserve(pending_labels.size() + line_tokens.size());
        // Labels held back from earlier directive lines go in front of the word's own, so the
        // first of them becomes the one the others alias.
        for (auto& t : pending_labels)
            tokens.push_back(std::move(t));
        pending_labels.clear();
        for (auto& t : line_tokens)
            tokens.push_back(std::move(t));
    }
    // define_label() reports errors at this word's position, and opcode is still null while the
    // leading labels are filed, so tokens must be filled before this loop for position() to find a
    // line.
    Uword_label* first = nullptr;
    for (auto& t : tokens) {
        if (t->is_label) {
            define_label(t->name, this, first);
            if (!first)
                first = find_label(t->name);
        } else if (!opcode) {
            opcode = t.get();
        }
    }
    if (opcode)
        source_opcode = opcode->name;
}

Uword::~Uword() = default;

Source_pos Uword::position() const
{
    if (opcode)
        return opcode->pos;
    if (!tokens.empty())
        return tokens.front()->pos;
    return Source_pos{0, ""};
}

void Uword::emit(FILE* f, bool line_records)
{
    // The word's text is gathered first and written in one call: the
    // stream's locking and checks would otherwise be paid for every piece.
    // The buffer is kept for the next word.
    static thread_local Text_sink text;
    text.clear();
    int last_line = -1;
    const char* last_file = nullptr;
    for (size_t i = 0; i < tokens.size(); ++i) {
        Uword_token* t = tokens[i].get();
        if (line_records && t->pos.line > 0 && (t->pos.line != last_line || t->pos.file != last_file)) {
            text.put(".%line ");
            text.put(std::to_string(t->pos.line));
            text.put(" \"");
            text.put(t->pos.file ? t->pos.file : "");
            text.put(is_stop_point() ? "\" 1\n" : "\" 0\n");
            last_line = t->pos.line;
            last_file = t->pos.file;
        }
        t->write(text, is_directive(), !t->is_label && i + 1 < tokens.size());
    }
    if (text.size() > 0)
        std::fwrite(text.data(), 1, text.size(), f);
}

// ---- Operand helpers ---------------------------------------------------------------

const std::string& Uword::operand_text(int n) const
{
    static const std::string none;
    Uword_token* t = operand(n);
    return t ? t->resolve_name() : none;
}

bool Uword::operand_is_number(int n, int32_t* value) const
{
    Uword_token* t = operand(n);
    int32_t v = 0;
    if (!t || !t->numeric_value(&v))
        return false;
    if (value)
        *value = v;
    return true;
}

void Uword::append_operand(const std::string& name)
{
    if (!opcode)
        return;
    auto t = std::make_unique<Uword_token>();
    t->name = name;
    if (!opcode->subs.empty()) {
        t->trailing = opcode->subs.back()->trailing;
        t->pos = opcode->subs.back()->pos;
    } else {
        t->pos = opcode->pos;
    }
    opcode->has_brackets = true;
    opcode->subs.push_back(std::move(t));
}

void Uword::rename_qualifier(const char* from, const char* to)
{
    if (Uword_token* q = find_qualifier(from))
        q->set_name(to);
}

// ---- Qualifiers --------------------------------------------------------------------

namespace {

// The first characters tell most names apart without the whole compare.
inline bool same_name(const std::string& a, const char* b)
{
    return a.c_str()[0] == b[0] && a == b;
}

// A word's qualifiers are the tokens after its opcode that are not labels:
// the first for which f is true, or none (f sees each in order).
template <class F>
Uword_token* first_qualifier(const Token_list& tokens, const Uword_token* opcode, F&& f)
{
    // With no opcode the flag is never set and the answer is null.
    bool after_opcode = false;
    for (auto& t : tokens) {
        if (t.get() == opcode) {
            after_opcode = true;
            continue;
        }
        if (after_opcode && !t->is_label && f(t.get()))
            return t.get();
    }
    return nullptr;
}

// The first qualifier of that name, each of them marked consumed; a second
// one is reported (once a word) and sets duplicate. Its own walk, with the
// answer in locals: this runs for every qualifier an instruction kind asks.
inline __attribute__((always_inline)) Uword_token*
claim_qualifier(const Token_list& tokens, const Uword_token* opcode,
                std::vector<const Uword_token*, File_allocator<const Uword_token*>>& consumed,
                const char* name, bool& duplicate)
{
    Uword_token* first = nullptr;
    // Starting from the caller's flag keeps verify_token() to one message when several of its
    // names are doubled.
    bool twice = duplicate;
    bool after_opcode = false;
    for (auto& t : tokens) {
        if (t.get() == opcode) {
            after_opcode = true;
            continue;
        }
        if (!after_opcode || t->is_label || !same_name(t->name, name))
            continue;
        // Repeats are claimed too, so report_unexpected_tokens() does not complain about them a
        // second time.
        if (std::find(consumed.begin(), consumed.end(), t.get()) == consumed.end())
            consumed.push_back(t.get());
        if (!first) {
            first = t.get();
        } else if (!twice) {
            mcasm_error_at(t->pos, "Multiple \"%s\" qualifiers detected.\n", name);
            twice = true;
        }
    }
    duplicate = twice;
    return first;
}

}  // namespace

// A plain lookup: unlike verify_token(), it does not mark the qualifier as consumed, so asking
// here does not keep it from being reported as unexpected.
Uword_token* Uword::find_qualifier(const char* name)
{
    return first_qualifier(tokens, opcode, [name](Uword_token* t) { return same_name(t->name, name); });
}

// Claims the qualifiers an instruction kind knows and returns the one that is present. Null means
// that none was written or that an error was reported; qualifier_error tells the two apart, except
// that a null name1 leaves it as it was.
Uword_token* Uword::verify_token(const char* name1, const char* name2, const char* name3, const char* name4,
                                 const char* name5)
{
    if (!name1) {
        mcasm_error("No token name passed to Uword::verify_token as first argument\n");
        return nullptr;
    }
    if (!name2 && !name3 && !name4 && !name5) {
        // One name (as the instruction kinds ask): one walk, and no two
        // names can exclude each other.
        bool duplicate = false;
        Uword_token* first = claim_qualifier(tokens, opcode, consumed, name1, duplicate);
        if (duplicate) {
            qualifier_error = true;
            return nullptr;
        }
        return first;
    }
    const char* names[5] = {name1, name2, name3, name4, name5};
    const char* found_names[5] = {"", "", "", "", ""};
    Uword_token* found = nullptr;
    int distinct = 0;
    bool duplicate = false;
    for (int i = 0; i < 5; ++i) {
        if (!names[i])
            continue;
        Uword_token* first = claim_qualifier(tokens, opcode, consumed, names[i], duplicate);
        if (first) {
            found_names[i] = names[i];
            found = first;
            ++distinct;
        }
    }
    if (duplicate) {
        qualifier_error = true;
        return nullptr;
    }
    // Two different names give distinct = 2 and are refused. A name written twice counts once
    // here, as the duplicate test above has dealt with it.
    if (distinct > 1) {
        mcasm_error_at(position(), "The following uword qualifiers are mutually exclusive:  %s %s %s %s %s\n",
                       found_names[0], found_names[1], found_names[2], found_names[3], found_names[4]);
        qualifier_error = true;
        return nullptr;
    }
    return found;
}

void Uword::report_unexpected_tokens()
{
    // Must run after the verify_token() calls, since whatever they did not claim is reported. The
    // callback returns false each time so that the walk reaches the last token.
    first_qualifier(tokens, opcode, [this](Uword_token* t) {
        if (std::find(consumed.begin(), consumed.end(), t) == consumed.end())
            mcasm_error_at(t->pos, "Unexpected token, \"%s\", associated with opcode:  \"%s\".\n",
                           t->name.c_str(), opcode_name());
        return false;
    });
}

// ---- Operand kinds -----------------------------------------------------------------

bool Uword::check_operand(int number, int mask, int32_t* value)
{
    Uword_token* t = opcode ? opcode->sub(number) : nullptr;
    if (!t) {
        mcasm_error_at(position(), "Insufficient or invalid operands supplied for %s opcode.\n",
                       opcode_name());
        return false;
    }
    if (mask == 0)
        return true;
    const std::string& name = t->resolve_name();
    int32_t v = 0;
    // *value is written in this case only, so the caller must not read it after a register or a
    // label was accepted.
    if ((mask & OPND_CONST) && t->numeric_value(&v)) {
        if (value)
            *value = v;
        return true;
    }
    // A context-relative register is a register name without a leading '@'; OPND_REG takes both
    // forms.
    if (!t->is_quoted && t->is_register_name() &&
        ((mask & OPND_REG) || ((mask & OPND_CTX_REG) && (name.empty() || name[0] != '@'))))
        return true;
    // "--" stands for no register. It passes as operand 1 wherever a register may stand, and
    // elsewhere only when the mask also has OPND_NONE.
    if (!t->is_quoted && name == "--" && (mask & (OPND_REG | OPND_CTX_REG)) &&
        (number == 1 || (mask & OPND_NONE)))
        return true;
    if ((mask & OPND_ALU_OP) && !t->is_quoted && t->is_alu_operator())
        return true;
    if ((mask & OPND_LABEL) && !t->is_quoted && !name.empty() && name.back() == '#')
        return true;
    if ((mask & OPND_STRING) && t->is_quoted)
        return true;
    std::string kinds;
    if (mask & OPND_ALU_OP)
        kinds += "ALU_operation, ";
    if (mask & OPND_CTX_REG)
        kinds += "context-relative register, ";
    if (mask & OPND_REG)
        kinds += "register, ";
    if (mask & OPND_CONST)
        kinds += "constant, ";
    if (mask & OPND_LABEL)
        kinds += "label, ";
    if (mask & OPND_STRING)
        kinds += "string, ";
    // Each kind was added with a comma behind it; the last is blanked, so "register, constant, "
    // loses just the final one.
    auto comma = kinds.rfind(',');
    if (comma != std::string::npos)
        kinds[comma] = ' ';
    mcasm_error_at(position(),
                   "Expecting a token specifier of one of the following types:  %s for operand %d\n",
                   kinds.c_str(), number);
    return false;
}

bool Uword::check_defer(Uword_token* defer, int maximum)
{
    // An absent qualifier is fine; otherwise it needs exactly one number from 0 to maximum. With a
    // maximum of 2, defer[2] passes and defer[3] is refused.
    if (!defer)
        return true;
    if (defer->subs.empty()) {
        mcasm_error_at(position(), "\"defer\" qualifier has no operands in %s opcode.\n", opcode_name());
        return false;
    }
    if (defer->subs.size() > 1) {
        mcasm_error_at(position(), "\"defer\" qualifier has too many operands in %s opcode.\n",
                       opcode_name());
        return false;
    }
    int32_t n = 0;
    if (!defer->subs[0]->numeric_value(&n)) {
        mcasm_error_at(position(), "\"defer\" qualifier has a non-numeric operand in %s opcode.\n",
                       opcode_name());
        return false;
    }
    if (n > maximum) {
        mcasm_error_at(position(), "\"defer\" qualifier specifies value > %d in %s opcode.\n", maximum,
                       opcode_name());
        return false;
    }
    // A negative count has no encoding; it is refused like an oversized one.
    if (n < 0) {
        mcasm_error_at(position(), "\"defer\" qualifier specifies a negative value in %s opcode.\n",
                       opcode_name());
        return false;
    }
    return true;
}

// Does more than check: two GPRs that pass are entered as partners of each other, on both sides,
// for bank assignment to work from. With fewer than two registers there is nothing to check or
// record.
bool Uword::check_ab_ports(Uword_token* a_token, Register* a, Register* b)
{
    if (!a || !b)
        return true;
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
    if (a->is_gpr() && b->is_gpr()) {
        a->add_pairing(b, this);
        b->add_pairing(a, this);
    }
    return true;
}

// use is 1 for a read and 2 for a write, matching XFER_ORDER_RD and XFER_ORDER_WR. Registers with
// no order or a plain one may be used both ways.
bool Uword::check_xfer_direction(Register* reg, int use)
{
    if (!reg)
        return true;
    if (reg->xfer_order_kind == 2 && use == 1) {
        mcasm_error_at(position(),
                       "%s is declared as a write transfer register and is being used as a read.\n",
                       reg->name.c_str());
        return false;
    }
    if (reg->xfer_order_kind == 1 && use == 2) {
        mcasm_error_at(position(),
                       "%s is declared as a read transfer register and is being used as a write.\n",
                       reg->name.c_str());
        return false;
    }
    return true;
}

// ---- Shifts --------------------------------------------------------------------------

bool Uword::parse_shift(Uword_token* shift, int* amount, bool* indirect)
{
    *amount = 0;
    *indirect = false;
    if (!shift)
        return true;
    const std::string& text = shift->resolve_name();
    if (uword_grammar) {
        const char* end = nullptr;
        Ast_node* tree = uword_grammar->parse_name(text.c_str(), "shift_spec", &end);
        // The grammar must consume the whole text; a valid shift followed by leftover characters
        // is not accepted here.
        if (tree && end && *end == '\0') {
            Ast_node* number = tree->child(1);
            int value = 0;
            // Read before free_ast(), because number belongs to the tree. A shift without a usable
            // number counts as indirect.
            bool has_number = number && !number->empty && ast_to_int(number, &value);
            free_ast(tree);
            if (has_number)
                *amount = value;
            else
                *indirect = true;
            return true;
        }
        free_ast(tree);
    }
    // A bare 0, after optional blanks, means no shift and is accepted without the grammar, leaving
    // the amount 0 and indirect false.
    size_t i = text.find_first_not_of(" \t");
    if (i != std::string::npos && text.compare(i, std::string::npos, "0") == 0)
        return true;
    mcasm_error_at(position(), "Invalid shift control specifier for %s opcode.\n", opcode_name());
    return false;
}

// Checks the text alone, without the grammar; shift must not be null. "<<rot12" passes: the arrows
// are cut off, then "rot", and 12 is at most 31. "<<32" is too large, and "<<rot" has no digits
// left.
bool Uword::check_shift_syntax(Uword_token* shift)
{
    const std::string& text = shift->resolve_name();
    auto valid = [&]() {
        if (text == "0")
            return true;
        if (text.size() < 3)
            return false;
        for (int i = 0; i < 2; ++i)
            if (text[static_cast<size_t>(i)] != '<' && text[static_cast<size_t>(i)] != '>')
                return false;
        std::string rest = text.substr(2);
        if (rest == "indirect")
            return true;
        if (rest.compare(0, 3, "rot") == 0)
            rest = rest.substr(3);
        if (rest.empty() || rest.size() > 2)
            return false;
        for (char c : rest)
            if (!std::isdigit(static_cast<unsigned char>(c)))
                return false;
        return std::atoi(rest.c_str()) <= 31;
    };
    if (valid())
        return true;
    mcasm_error_at(position(), "Invalid shift specifier: \"%s\"\n", text.c_str());
    return false;
}

// Concerns indirect shifts only; any other text, even a malformed one, returns true here.
bool Uword::check_indirect_shift(Uword_token* shift)
{
    if (!shift)
        return true;
    const std::string& text = shift->resolve_name();
    if (text.find("indirect") == std::string::npos)
        return true;
    if (text.find("rot") != std::string::npos) {
        mcasm_error_at(position(), "Indirect rotation not supported.\n");
        return false;
    }
    // The indirect shift depends on the left operand of the previous word, so that word must be an
    // ALU or ALU_SHF with a register there.
    Uword* p = previous_instruction(this);
    if (!p || (p->kind != UK_ALU && p->kind != UK_ALU_SHF)) {
        mcasm_error_at(position(),
                       "Previous uword must be an ALU or ALU_SHF opcode in order to specify an indirect "
                       "shift on current uword.\n");
        return false;
    }
    Uword_token* a = p->a_operand();
    if (!a || !a->is_register_name()) {
        mcasm_error_at(position(),
                       "Left operand of previous uword must be a register to specify indirect shift on "
                       "current uword.\n");
        return false;
    }
    int amount;
    bool indirect;
    return parse_shift(shift, &amount, &indirect);
}

bool Uword::check_indirect_ref()
{
    Uword* p = previous_instruction(this);
    if (!p || !p->dest_operand()) {
        mcasm_error_at(position(),
                       "The reference, \"%s\", is not preceded by a uword which forms an indirect "
                       "specifier.\n",
                       opcode_name());
        return false;
    }
    return true;
}

// ---- Operand forms -------------------------------------------------------------------

static bool is_immediate_token(Uword_token* t)
{
    if (!t)
        return false;
    int32_t v;
    const std::string& n = t->resolve_name();
    return (!n.empty() && n.back() == '#') || t->numeric_value(&v);
}

// The bank flag tells that the operands sit crosswise: the left register in bank B or the right
// one in bank A. An immediate has no bank, so beside one only the other operand decides. The bank
// counts must be settled first, because while they are zero the flag comes out false.
void Uword::operand_form(bool* bank_flag, bool* has_immediate, bool* immediate_left)
{
    Uword_token* a = a_operand();
    Uword_token* b = b_operand();
    Register* ra = Register::get_Reg(a);
    Register* rb = Register::get_Reg(b);
    *has_immediate = false;
    *immediate_left = false;
    if (is_immediate_token(a)) {
        *has_immediate = true;
        *immediate_left = true;
        *bank_flag = rb && rb->is_a_bank();
    } else if (is_immediate_token(b)) {
        *has_immediate = true;
        *bank_flag = ra && ra->is_b_bank();
    } else {
        *bank_flag = (rb && rb->is_a_bank()) || (ra && ra->is_b_bank());
    }
}

bool Uword::uses_carry()
{
    Uword_token* op = alu_op_operand();
    return op && op->resolve_name() == "+carry";
}

// Brings the operands into the order bank A left, bank B right by exchanging their names. The left
// operand decides when it is not a number; the right one is asked only beside a left number. A
// bank B register on the left with 4 on the right becomes 4 on the left and the register on the
// right, while two numbers stay put.
bool Uword::swap_address_operands(Uword_token* a, Uword_token* b)
{
    if (!a || !b)
        return false;
    int32_t v;
    bool a_number = a->numeric_value(&v);
    bool b_number = b->numeric_value(&v);
    bool swap = false;
    if (!a_number) {
        Register* r = Register::get_Reg(a);
        swap = r && r->is_b_bank();
    } else if (!b_number) {
        Register* r = Register::get_Reg(b);
        swap = r && r->is_a_bank();
    }
    if (swap)
        a->swap_names(*b);
    return swap;
}

// Moves one operand from old_reg to new_reg and keeps counts, pairings and cache in step. which is
// 0 for the destination, 1 for the left operand and 2 for the right. old_reg must be the register
// now named there, as its counts are lowered without a check.
void Uword::replace_register(Register* old_reg, Register* new_reg, int which)
{
    Uword_token* t = which == 0 ? dest_operand() : which == 1 ? a_operand() : b_operand();
    if (!t || !old_reg || !new_reg)
        return;
    if (which == 0) {
        --old_reg->write_count;
        ++new_reg->write_count;
        // dest_register() would otherwise go on returning the old register.
        dest_reg_cache = new_reg;
        dest_reg_cached = true;
    } else {
        --old_reg->free_read_count;
        ++new_reg->free_read_count;
        // The old names are still in the tokens here, so these are the partners as recorded;
        // renaming first would look for the wrong pairing.
        Register* a = Register::get_Reg(a_operand());
        Register* b = Register::get_Reg(b_operand());
        if (a && b && a->is_gpr() && b->is_gpr()) {
            a->remove_pairing(b, this);
            b->remove_pairing(a, this);
            Register* na = which == 1 ? new_reg : a;
            Register* nb = which == 2 ? new_reg : b;
            na->add_pairing(nb, this);
            nb->add_pairing(na, this);
        }
    }
    t->set_name(new_reg->name);
}

// ---- Answers of the base -------------------------------------------------------------

bool Uword::count_register_uses(Register* a, Register* b)
{
    if (a)
        ++a->free_read_count;
    if (b)
        ++b->free_read_count;
    return true;
}

bool Uword::verify_operands(Register*, Register*)
{
    return true;
}

Register* Uword::dest_register()
{
    // A null answer is cached as well, so a later change of the destination's name has to update
    // the cache, as replace_register() does.
    if (!dest_reg_cached) {
        dest_reg_cache = Register::get_Reg(dest_operand());
        dest_reg_cached = true;
    }
    return dest_reg_cache;
}

int Uword::defer_count()
{
    // The writer renames the qualifier for classes that encode it elsewhere.
    // One walk finds either; "defer" wins when both are there.
    Uword_token* swap_defer = nullptr;
    Uword_token* q = first_qualifier(tokens, opcode, [&swap_defer](Uword_token* t) {
        if (same_name(t->name, "defer"))
            return true;
        if (!swap_defer && same_name(t->name, "swap_defer"))
            swap_defer = t;
        return false;
    });
    if (!q)
        q = swap_defer;
    // A missing or non-numeric count is treated as no deferral.
    int32_t n = 0;
    if (q && q->sub(1) && q->sub(1)->numeric_value(&n))
        return n;
    return 0;
}

int Uword::branch_status()
{
    mcasm_error("Should never call Uword::branch_status().\n");
    return 0;
}

int Uword::branch_status(int)
{
    mcasm_error("Should never call Uword::branch_status( int sts ).\n");
    return 0;
}

Uword_label* Uword::branch_label()
{
    mcasm_error("Should never call Uword::branch_label().\n");
    return nullptr;
}

// Tells whether the word depends on the one before it and whether the next one depends on this
// one. A LOCAL_CSR_RD word ties its successor to itself.
int Uword::adjacency_flags(bool successor_query)
{
    int flags = 0;
    Uword* p = previous_instruction(this);
    if (p && p->kind == UK_LOCAL_CSR_RD)
        flags |= ADJ_DEPENDS_ON_PREVIOUS;
    // Ends the recursion: the question put to the next word below passes true, so that word does
    // not ask its own successor in turn.
    if (successor_query)
        return flags;
    if (kind == UK_LOCAL_CSR_RD) {
        flags |= ADJ_NEXT_DEPENDS;
    } else {
        Uword* n = next_instruction(this);
        if (n && (n->adjacency_flags(true) & ADJ_DEPENDS_ON_PREVIOUS))
            flags |= ADJ_NEXT_DEPENDS;
    }
    return flags;
}

// ---- Shadows -------------------------------------------------------------------------

Uword* Uword::defer_shadow_owner()
{
    // d is the distance back, and a word with a deferral of n covers the n words after it. With
    // defer[2], the second word after the branch finds 2 >= 2 and is covered; the third finds 2 <
    // 3 and is not. The nearest owner wins.
    Uword* u = this;
    for (int d = 1; d <= 3; ++d) {
        u = previous_instruction(u);
        if (!u)
            return nullptr;
        if (u->defer_count() >= d)
            return u;
    }
    return nullptr;
}

// The same search for abort shadows, with a way to go on: passing the owner found last as start
// returns the next one further back. The distance keeps counting over skipped words, so the
// comparison still uses the true distance.
Uword* Uword::abort_shadow_owner(Uword* start)
{
    Uword* u = this;
    bool beyond = start == nullptr;
    for (int d = 1; d <= 3; ++d) {
        u = previous_instruction(u);
        if (!u)
            return nullptr;
        if (!beyond) {
            // Owners up to and including start were handled already.
            if (u == start)
                beyond = true;
            continue;
        }
        if (u->abort_shadow() >= d)
            return u;
    }
    return nullptr;
}

bool Uword::check_defer_shadow()
{
    if (Uword* owner = defer_shadow_owner()) {
        std::string where = position_text(owner->position());
        mcasm_error_at(position(), "A %s opcode is inside the \"defer shadow\" of %s opcode at line %s.\n",
                       opcode_name(), owner->opcode_name(), where.c_str());
        return false;
    }
    Uword* p = previous_instruction(this);
    if (p && p->guesses_branch() && defer_count() > 0) {
        mcasm_error_at(
            position(),
            "%s cannot issue a branch deferment > 0 because the previous instruction is guessing a "
            "branch.\n",
            opcode_name());
        return false;
    }
    return true;
}

int Uword::branch_target_segment()
{
    Uword* t = branch_target(1);
    return t ? t->segment : -1;
}

bool Uword::crosses_segment()
{
    bool conditional = false;
    if (!is_branch(&conditional) || conditional)
        return false;
    Uword* t = branch_target(1);
    return t && t->segment != segment;
}

bool Uword::is_stop_point()
{
    if (is_directive())
        return true;
    // The word cannot be a stop point while a deferral or a dependent neighbour binds it to
    // adjacent words. emit() writes this answer into its .%line records.
    if (defer_shadow_owner() || defer_count() > 0 || adjacency_flags(false))
        return false;
    // Abort shadows count only when the program uses more than one segment.
    if (segments_in_use > 1 && abort_shadow_owner())
        return false;
    return true;
}

bool Uword::check_sequence()
{
    if (!guesses_branch())
        return true;
    // A branch with no known target passes, so the check says something only once branch targets
    // can be found.
    Uword* target = branch_target(1);
    if (!target)
        return true;
    Uword* after = next_instruction(target);
    auto crossing = [](Uword* u) { return u && u->kind == UK_BRANCH && u->crosses_segment(); };
    if (crossing(target) || crossing(after)) {
        mcasm_error_at(position(),
                       "\"guess_branch\" qualifier is illegal when the branch target or the word after is "
                       "a branch instruction which crosses segments.\n");
        return false;
    }
    return true;
}

bool Uword::bind(const Source_pos&)
{
    // Overwrites what the constructor stored, so bind() must be called while current_scope and
    // current_segment are those of this word.
    scope = current_scope;
    segment = current_segment;
    // The destination operand's register; the references name the transfer
    // registers they fill through their own queries.
    if (Register* d = Uword::dest_register())
        ++d->write_count;
    Uword_token* a_token = a_operand();
    Uword_token* b_token = b_operand();
    int32_t av, bv;
    if (mcasm_options && mcasm_options->cpu < 1 && a_token && b_token && a_token->numeric_value(&av) &&
        b_token->numeric_value(&bv)) {
        mcasm_error_at(a_token->pos, "Both left and right operands are constant values\n");
        return false;
    }
    Register* a = Register::get_Reg(a_token);
    Register* b = Register::get_Reg(b_token);
    if (!verify_operands(a, b))
        return false;
    // The kinds' own range checks come first; a number no check looked at
    // must still fit in 32 bits, or it would be taken as its low bits.
    if (!check_number_widths())
        return false;
    // ok is tested last so that check_ab_ports() runs, reports and records pairings even when the
    // counting failed.
    bool ok = count_register_uses(a, b);
    return check_ab_ports(a_token, a, b) && ok;
}

bool Uword::check_number_widths()
{
    // A struct, because a lambda cannot call itself by name. It descends through nested operands
    // and stops at the first offender. The text of the opcode and of labels is skipped, but the
    // opcode's operands are visited.
    struct Walk {
        Uword* u;
        bool operator()(Uword_token* t) const
        {
            // 4294967296, for instance, is 2 to the power 32, and its low 32 bits are 0.
            if (t != u->opcode && !t->is_label && t->beyond_32_bits()) {
                mcasm_error_at(u->position(), "Numeric operand, %s, does not fit in 32 bits in %s opcode.\n",
                               t->resolve_name().c_str(), u->opcode_name());
                return false;
            }
            for (auto& sub : t->subs)
                if (!(*this)(sub.get()))
                    return false;
            return true;
        }
    };
    Walk walk{this};
    for (auto& t : tokens)
        if (!walk(t.get()))
            return false;
    return true;
}
