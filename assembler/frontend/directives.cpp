/*
 * Carries out the assembler's directives: operand synonyms, register placement, imports and
 * exports, scopes, segments and source positions. make_directive picks a class by name,
 * verify_operands checks the operands, and bind runs action, which does the work. Operand checks
 * must come before action, since some of them store the numbers that action uses. Actions change
 * shared state such as current_scope, synonym_list, running_pos and current_segment, so directives
 * have to be bound in source order.
 */
#include "assembler/frontend/directives.h"

#include <algorithm>

#include "assembler/frontend/scopes.h"

namespace {

// The name as the user wrote it, before a local region renamed it.
const std::string& written_name(Uword_token* t)
{
    return t->name_before_substitution ? *t->name_before_substitution : t->name;
}

}  // namespace

// ---- Uword_directive --------------------------------------------------------------

Uword_directive::Uword_directive(Token_list tokens, int kind) : Uword(std::move(tokens), kind)
{
    // The kind is used directly as an index, so it must lie within the directive_kind_count array.
    ++directive_kind_count[kind];
}

bool Uword_directive::verify_operands(Register*, Register*)
{
    // Success is judged by whether the error count has moved, so errors from earlier lines do not
    // matter. Derived versions call this after their own operand checks have passed.
    int before = mcasm_error_count;
    report_unexpected_tokens();
    return mcasm_error_count == before;
}

// The action runs only when the base class has bound the word, so a directive that fails there
// leaves the shared state untouched by its action.
bool Uword_directive::bind(const Source_pos& pos)
{
    if (!Uword::bind(pos))
        return false;
    return action();
}

void Uword_directive::note_export_position(const std::string& label)
{
    // The first directive to name the label keeps the position; a line of 0 or less means none is
    // noted yet. A label that cannot be found is passed over without a message.
    Uword_label* l = find_label(label);
    if (l && l->export_pos.line <= 0)
        l->export_pos = position();
}

bool Uword_directive::check_no_operands()
{
    if (operand_count() == 0)
        return true;
    mcasm_error_at(position(), "No operands are expected for %s opcode.\n", opcode_name());
    return false;
}

bool Uword_directive::check_all_operands(int mask)
{
    // Operand 1 is checked outside the loop so that a directive with no operands still goes
    // through check_operand once; the loop alone would accept it unseen.
    if (!check_operand(1, mask))
        return false;
    for (int i = 2; i <= operand_count(); ++i)
        if (!check_operand(i, mask))
            return false;
    return true;
}

// ---- .operand_synonym, .alias ---------------------------------------------------------

bool Uword_dir_synonym::verify_operands(Register* a, Register* b)
{
    return check_operand(1, OPND_REG) && check_operand(2, 0) && Uword_directive::verify_operands(a, b);
}

bool Uword_dir_synonym::action()
{
    // The intermediate file knows only .operand_synonym.
    if (opcode->name == ".alias")
        opcode->set_name(".operand_synonym");
    Uword_token* name = opcode->sub(1);
    // Looking up the written name, not the substituted one, lets a synonym be defined even where a
    // local region has renamed the token.
    const std::string& n = written_name(name);
    if (synonym_list.find(n)) {
        mcasm_error_at(position(), "Operand synonym, \"%s\", previously defined.\n", n.c_str());
        return false;
    }
    // Chains end at a name that is no synonym; the stored value is that end.
    std::string value = opcode->sub(2)->name;
    // With b standing for c and c for d, ".alias a b" walks b, c, d and stores d for a. A name
    // that stands for itself stops the walk at once, and the step limit ends it even if the
    // entries form a ring.
    for (size_t steps = 0; steps <= synonym_list.size(); ++steps) {
        Syn* s = synonym_list.find(value);
        if (!s || s->value == value)
            break;
        value = s->value;
    }
    add_synonym(n, value);
    return true;
}

// ---- .xfer_order -----------------------------------------------------------------------

bool Uword_dir_xfer::verify_operands(Register* a, Register* b)
{
    return check_all_operands(OPND_REG) && Uword_directive::verify_operands(a, b);
}

bool Uword_dir_xfer::action()
{
    const std::string& d = opcode->name;
    // The value 3, for plain .xfer_order, is the read order 1 and the write order 2 combined.
    int order = d == ".xfer_order_rd" ? 1 : d == ".xfer_order_wr" ? 2 : 3;
    Register* previous = nullptr;
    for (int i = 1; i <= operand_count(); ++i) {
        Register* reg = Register::get_Reg(opcode->sub(i));
        if (!reg)
            return false;
        // The mark is set operand by operand, so a register listed twice in the same directive is
        // caught here as well as one used in an earlier directive.
        if (reg->xfer_order_kind != 0) {
            mcasm_error_at(position(), "Register %s may only appear in one .xfer_order directive.\n",
                           reg->name.c_str());
            return false;
        }
        reg->xfer_order_kind = order;
        // Neighbours are linked in pairs: for operands r1 r2 r3 the calls are (r1, r2) and then
        // (r2, r3). A single operand is marked but linked to nothing.
        if (previous && !set_sequential(previous, reg))
            return false;
        previous = reg;
    }
    return true;
}

// ---- .areg, .breg, .$reg, .$$reg -----------------------------------------------------------

bool Uword_dir_manual_reg::verify_operands(Register* a, Register* b)
{
    return check_operand(1, OPND_REG) && check_operand(2, OPND_CONST) &&
           Uword_directive::verify_operands(a, b);
}

bool Uword_dir_manual_reg::action()
{
    // The opcode token goes along because its name is the one thing that tells the four directives
    // of this class apart.
    return manual_allocate(opcode, opcode->sub(1), opcode->sub(2), position());
}

// ---- .import_var ---------------------------------------------------------------------------

bool Uword_dir_import::verify_operands(Register* a, Register* b)
{
    // The loop below does not run without operands and skips names already known, so the first
    // operand is checked here on its own.
    if (!check_operand(1, 0))
        return false;
    for (int i = 1; i <= operand_count(); ++i) {
        // A name imported before resolves to its value, 0, which is no
        // register name: the action reports it as defined before.
        if (synonym_list.find(written_name(opcode->sub(i))))
            continue;
        if (!check_operand(i, OPND_REG))
            return false;
    }
    return Uword_directive::verify_operands(a, b);
}

bool Uword_dir_import::action()
{
    // A duplicate does not stop the loop: if a is already defined, ".import_var a b" reports a,
    // still adds b and then returns false.
    bool ok = true;
    for (int i = 1; i <= operand_count(); ++i) {
        const std::string& n = written_name(opcode->sub(i));
        if (synonym_list.find(n)) {
            mcasm_error_at(position(), "import var, \"%s\" previously defined.\n", n.c_str());
            ok = false;
            continue;
        }
        add_import(n);
    }
    return ok;
}

// ---- .export_func --------------------------------------------------------------------------

bool Uword_dir_export::verify_operands(Register* a, Register* b)
{
    if (!check_operand(1, 0))
        return false;
    const std::string& type = opcode->sub(1)->name;
    if (type != "oneway" && type != "twoway") {
        mcasm_error_at(position(), "Function type must be \"oneway\" or \"twoway\": %s\n", type.c_str());
        return false;
    }
    if (!check_operand(2, OPND_CONST))
        return false;
    // The operand is read character by character as a list of digits, not as one number: "013"
    // passes, while "14" stops at the '4'.
    for (char c : opcode->sub(2)->name) {
        if (c < '0' || c > '3') {
            mcasm_error_at(position(), "CTX parameter contains invalid character '%c'.\n", c);
            return false;
        }
    }
    if (!check_operand(3, OPND_LABEL))
        return false;
    // The length is kept in in_len_, as the next one is in out_len_, because action passes both to
    // define_export_func without reading the operands again.
    if (!check_operand(4, OPND_CONST, &in_len_))
        return false;
    if (in_len_ < 0 || in_len_ > 3) {
        mcasm_error_at(position(), "InArgLen parameter must be between 0..3: %d\n", in_len_);
        return false;
    }
    if (!check_operand(5, OPND_CONST, &out_len_))
        return false;
    if (out_len_ < 0 || out_len_ > 3) {
        mcasm_error_at(position(), "OutArgLen parameter must be between 0..3: %d\n", out_len_);
        return false;
    }
    return Uword_directive::verify_operands(a, b);
}

bool Uword_dir_export::action()
{
    const std::string& label = opcode->sub(3)->name;
    // A result of 0 means the label was free, -1 that a .func_table has it, and any other value
    // that another .export_func came first. A label can thus serve one of the two directives, not
    // both.
    int previous = define_export_func(label, opcode->sub(2)->name, in_len_, out_len_, opcode->sub(1)->name);
    if (previous == -1) {
        mcasm_error_at(position(), "Label %s already used in func_table directive.\n", label.c_str());
        return false;
    }
    if (previous != 0) {
        mcasm_error_at(position(), "Label %s used in more than one %s directives.\n", label.c_str(),
                       opcode_name());
        return false;
    }
    note_export_position(label);
    return true;
}

// ---- .func_table ---------------------------------------------------------------------------

bool Uword_dir_table::verify_operands(Register* a, Register* b)
{
    return check_all_operands(OPND_LABEL) && Uword_directive::verify_operands(a, b);
}

bool Uword_dir_table::action()
{
    for (int i = 1; i <= operand_count(); ++i) {
        const std::string& label = opcode->sub(i)->name;
        // As in .export_func, -1 stands for use in a function table and other nonzero values for
        // an export, but here -1 is the plain duplicate. Labels before the failing one stay
        // marked.
        int previous = mark_func_table(label);
        if (previous == -1) {
            mcasm_error_at(position(), "Label %s already used in %s directive.\n", label.c_str(),
                           opcode_name());
            return false;
        }
        if (previous != 0) {
            mcasm_error_at(position(), "Label %s already used in export_func directive.\n", label.c_str());
            return false;
        }
        note_export_position(label);
    }
    return true;
}

// ---- .subroutine, .endsub ------------------------------------------------------------------

bool Uword_dir_subroutine::verify_operands(Register* a, Register* b)
{
    return check_no_operands() && Uword_directive::verify_operands(a, b);
}

bool Uword_dir_subroutine::action()
{
    // The test asks for the enclosing subroutine and not just for the kind of the current scope,
    // which may be a .local block. The new scope gets the current one as its parent, to which
    // .endsub returns.
    if (current_scope && current_scope->enclosing_subroutine()) {
        mcasm_error_at(position(), "%s directives can not nest.\n", opcode_name());
        return false;
    }
    current_scope = new Subroutine(this, current_scope);
    return true;
}

bool Uword_dir_endsub::verify_operands(Register* a, Register* b)
{
    return check_no_operands() && Uword_directive::verify_operands(a, b);
}

bool Uword_dir_endsub::action()
{
    if (!current_scope) {
        mcasm_error_at(position(), "INTERNAL ERROR: %s encountered with no current region.\n", opcode_name());
        return false;
    }
    // Only the innermost block can be closed. An .endsub inside an open .local is an error and
    // leaves current_scope as it was, so blocks must nest properly.
    switch (current_scope->kind) {
    case REGION_ROOT:
        mcasm_error_at(position(), "%s is not within .subroutine directive.\n", opcode_name());
        return false;
    case REGION_LOCAL:
        mcasm_error_at(position(), "%s encountered within .local block.\n", opcode_name());
        return false;
    case REGION_SUBROUTINE:
        current_scope->end = this;
        current_scope = current_scope->parent;
        return true;
    default:
        mcasm_error_at(position(), "INTERNAL ERROR: %s encountered within %d region.\n", opcode_name(),
                       current_scope->kind);
        return false;
    }
}

// ---- .local, .endlocal ---------------------------------------------------------------------

bool Uword_dir_local::verify_operands(Register* a, Register* b)
{
    if (!check_all_operands(OPND_CTX_REG) || !Uword_directive::verify_operands(a, b))
        return false;
    // These lookups have to happen before action declares the names, or each would seem to hide
    // itself. Hiding is allowed, so both cases only warn, and one name can draw both warnings.
    for (int i = 1; i <= operand_count(); ++i) {
        const std::string& n = written_name(opcode->sub(i));
        Syn* s = synonym_list.find(n);
        if (s && s->is_local_name())
            mcasm_warning_at(position(), "Local register \"%s\" hides previous .local definition.\n",
                             n.c_str());
        if (find_register(n))
            mcasm_warning_at(position(), "Local register \"%s\" hides previous global definition.\n",
                             n.c_str());
    }
    return true;
}

bool Uword_dir_local::action()
{
    // The region is entered before its names are declared. It is also kept in region_, so that
    // local_region can still give it after the block has closed.
    region_ = new LocalRegion(this, current_scope);
    current_scope = region_;
    std::vector<Uword_token*> operands;
    // The vector borrows the tokens; opcode->subs goes on owning them.
    for (auto& t : opcode->subs)
        operands.push_back(t.get());
    declare_local_names(region_, operands);
    return true;
}

Region* Uword_dir_local::local_region()
{
    return region_;
}

bool Uword_dir_endlocal::verify_operands(Register* a, Register* b)
{
    return check_no_operands() && Uword_directive::verify_operands(a, b);
}

bool Uword_dir_endlocal::action()
{
    if (!current_scope) {
        mcasm_error_at(position(), "INTERNAL ERROR: %s encountered with no current region.\n", opcode_name());
        return false;
    }
    switch (current_scope->kind) {
    case REGION_ROOT:
        mcasm_error_at(position(), "%s is not within .local directive.\n", opcode_name());
        return false;
    case REGION_SUBROUTINE:
        mcasm_error_at(position(), "%s encountered within .subroutine block.\n", opcode_name());
        return false;
    case REGION_LOCAL:
        // The kind just matched makes this downcast valid. The local names are dropped before the
        // parent becomes current again, and region_ ends up holding the same region as the .local
        // that opened it.
        region_ = static_cast<LocalRegion*>(current_scope);
        forget_local_names(region_);
        region_->end = this;
        current_scope = region_->parent;
        return true;
    default:
        mcasm_error_at(position(), "INTERNAL ERROR: %s encountered within %d region.\n", opcode_name(),
                       current_scope->kind);
        return false;
    }
}

Region* Uword_dir_endlocal::local_region()
{
    return region_;
}

// ---- .line -----------------------------------------------------------------------------------

bool Uword_dir_line::verify_operands(Register* a, Register* b)
{
    return check_operand(1, OPND_CONST) && check_operand(2, OPND_STRING) &&
           Uword_directive::verify_operands(a, b);
}

bool Uword_dir_line::action()
{
    // From here on running_pos carries the given line and file instead of the position reached so
    // far.
    int32_t line = 0;
    opcode->sub(1)->numeric_value(&line);
    running_pos.line = line;
    running_pos.file = intern_file_name(opcode->sub(2)->name);
    return true;
}

// Nothing is written out for .line; its effect is the change to running_pos.
void Uword_dir_line::emit(FILE*, bool) {}

// ---- .macro_ref, .end_macro_ref -----------------------------------------------------------------

bool Uword_dir_mac_ref::verify_operands(Register*, Register*)
{
    // Anything is accepted after .macro_ref: unlike the other directives, it does not even report
    // unexpected tokens.
    return true;
}

bool Uword_dir_mac_ref::action()
{
    mcasm_macro_context.push_back(position());
    return true;
}

bool Uword_dir_mac_ref::check_sequence()
{
    // check_swap_sequences goes through the whole list again after parsing, so the push is
    // repeated there to give each word its macro context back.
    return action();
}

bool Uword_dir_mac_eref::verify_operands(Register* a, Register* b)
{
    return check_no_operands() && Uword_directive::verify_operands(a, b);
}

bool Uword_dir_mac_eref::action()
{
    // An .end_macro_ref with no open reference is ignored, as popping an empty vector would be
    // undefined.
    if (!mcasm_macro_context.empty())
        mcasm_macro_context.pop_back();
    return true;
}

bool Uword_dir_mac_eref::check_sequence()
{
    return action();
}

// ---- .segment, .next_segment ---------------------------------------------------------------------

bool Uword_dir_segment::verify_operands(Register* a, Register* b)
{
    // .segment must name its number, which is kept in number_ for action; .next_segment has none,
    // and action derives it from current_segment.
    if (opcode->name == ".segment") {
        if (operand_count() != 1) {
            mcasm_error_at(position(), "The \"%s\" directive takes one operand.\n", opcode_name());
            return false;
        }
        if (!check_operand(1, OPND_CONST, &number_))
            return false;
    } else if (operand_count() != 0) {
        mcasm_error_at(position(), "The \"%s\" directive takes no operands.\n", opcode_name());
        return false;
    }
    return Uword_directive::verify_operands(a, b);
}

bool Uword_dir_segment::action()
{
    int n = number_;
    if (opcode->name == ".segment") {
        // Segment 0 is exempt from the rule that numbers must rise. With current_segment at 2,
        // ".segment 2" fails, while 3, 5 and 0 get past this test.
        if (n != 0 && n <= current_segment) {
            mcasm_error_at(
                position(),
                "Currently, the \".segment\" directive only supports advancing to the next segment.\n");
            return false;
        }
    } else {
        n = current_segment + 1;
    }
    current_segment = n;
    if (n >= highest_segment_allowed) {
        mcasm_error_at(position(),
                       "Segment number %d exceeds the number of segments. The valid range is 0 through %d.\n",
                       n, highest_segment_allowed - 1);
        return false;
    }
    // This is a count, not an index: entering segment 3 makes it at least 4, and the maximum keeps
    // it there after a return to segment 0.
    segments_in_use = std::max(segments_in_use, n + 1);
    return true;
}

// ---- Dispatch ------------------------------------------------------------------------------------

Uword* make_directive(Token_list tokens, const std::string& n)
{
    // The tokens are taken by value and moved into the one object created. The caller receives a
    // raw pointer from new and has to see to its lifetime.
    if (one_of(n, {".operand_synonym", ".alias"}))
        return new Uword_dir_synonym(std::move(tokens));
    if (one_of(n, {".xfer_order", ".xfer_order_rd", ".xfer_order_wr"}))
        return new Uword_dir_xfer(std::move(tokens));
    if (one_of(n, {".areg", ".breg", ".$reg", ".$$reg"}))
        return new Uword_dir_manual_reg(std::move(tokens));
    if (n == ".import_var")
        return new Uword_dir_import(std::move(tokens));
    if (n == ".export_func")
        return new Uword_dir_export(std::move(tokens));
    if (n == ".func_table")
        return new Uword_dir_table(std::move(tokens));
    if (n == ".subroutine")
        return new Uword_dir_subroutine(std::move(tokens));
    if (n == ".endsub")
        return new Uword_dir_endsub(std::move(tokens));
    if (n == ".local")
        return new Uword_dir_local(std::move(tokens));
    if (n == ".endlocal")
        return new Uword_dir_endlocal(std::move(tokens));
    if (one_of(n, {".next_segment", ".segment"}))
        return new Uword_dir_segment(std::move(tokens));
    if (n == ".line")
        return new Uword_dir_line(std::move(tokens));
    // These names have no class of their own, so their operands get just the base check for
    // unexpected tokens.
    if (one_of(n, {".thread_type", ".entry", ".page", ".ucode_size", ".image_name", ".if", ".elif", ".else",
                   ".endif", ".while", ".endw", ".repeat", ".until", ".break", ".continue"}))
        return new Uword_directive(std::move(tokens));
    if (n == ".macro_ref")
        return new Uword_dir_mac_ref(std::move(tokens));
    if (n == ".end_macro_ref")
        return new Uword_dir_mac_eref(std::move(tokens));
    // Null tells the caller that the name is no directive known here; tokens moved into the call
    // are gone even then.
    return nullptr;
}
