/*
 * Checks the finished microword list for faults that no single line can show.
 * resolve_branch_targets turns branch names into label links and marks the words they lead to; the
 * other checks look at the scope still open, at register directions and at what surrounds a
 * context swap. Most sequencing rules compare neighbours in program order, while
 * check_codes_after_swap follows execution paths with a Path walker.
 */
#include "assembler/frontend/checks.h"

#include <set>
#include <string>
#include <utility>

#include "assembler/frontend/frontend.h"
#include "assembler/frontend/path.h"
#include "assembler/frontend/registers.h"
#include "assembler/frontend/scopes.h"
#include "assembler/frontend/uword.h"

bool check_open_blocks(const Source_pos& pos)
{
    // A null scope and the root scope both mean that no block is open. Otherwise the innermost
    // block alone is reported: a .local left open inside an open .subroutine names the .local.
    if (!current_scope || current_scope == root_scope)
        return true;
    Source_pos start = current_scope->start ? current_scope->start->position() : Source_pos{0, ""};
    std::string where = position_text(start);
    if (current_scope->is_local())
        mcasm_error_at(pos, "End of file found within .local block.\nEnclosing block start at line %s.\n",
                       where.c_str());
    else
        mcasm_error_at(pos,
                       "End of file found within .subroutine block.\nEnclosing block start at line %s.\n",
                       where.c_str());
    return false;
}

static bool resolve_branch_target(Uword* u, const std::string& name)
{
    // A label can be known and still have no defining word, so both are tested; either case gives
    // the same error.
    Uword_label* label = find_label(name);
    if (label && label->defining) {
        label->defining->is_branch_target = true;
        u->set_branch_label(label);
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
            if (!resolve_branch_target(u, name))
                return false;
        if (u->kind == UK_JUMP) {
            // A jump without the targets qualifier passes here with nothing resolved.
            if (Uword_token* targets = u->find_qualifier("targets"))
                for (auto& t : targets->subs)
                    if (!resolve_branch_target(u, t->resolve_name()))
                        return false;
        }
    }
    return true;
}

bool check_xfer_directions()
{
    for (Uword* u = first_instruction(); u; u = next_instruction(u)) {
        // The number is the direction, 2 for the write side and 1 for the read side, as
        // Uword_dir_xfer::action stores them. The qualified call takes Uword's own dest_register
        // even where a derived class overrides it.
        if (!u->check_xfer_direction(u->Uword::dest_register(), 2))
            return false;
        if (!u->check_xfer_direction(Register::get_Reg(u->a_operand()), 1))
            return false;
        if (!u->check_xfer_direction(Register::get_Reg(u->b_operand()), 1))
            return false;
        if (!u->check_xfer_direction(u->write_xfer_register(), 2))
            return false;
        if (!u->check_xfer_direction(u->read_xfer_register(), 1))
            return false;
    }
    return true;
}

// After a context swap another context has run: the condition codes are
// stale until an instruction sets them again. Every path from the end of
// the swap's deferred slots is followed up to that instruction. A path that
// reaches an instruction already reached with the same return addresses in
// force goes no further: what lies beyond was searched from there.
static bool check_codes_after_swap(Uword* swap)
{
    // A thread that ends never runs on with the stale codes.
    if (swap->is_kill())
        return true;
    // The deferred slots still belong to the old context, so the search starts behind them: with a
    // defer count of 2, offsets 1 and 2 are skipped and offset 3 is the first word looked at.
    Uword* start = instruction_at_offset(swap, swap->defer_count() + 1);
    if (!start)
        return true;
    Path path;
    path.init(start);
    std::set<std::pair<const Uword*, std::string>> seen;
    Uword* u = start;
    while (u) {
        if (path.past_divergence() && !seen.emplace(u, path.load_signature()).second) {
            u = path.next_path();
            continue;
        }
        // Use is tested before setting, so an instruction that both reads the carry and sets the
        // codes is still an error: it reads the stale ones.
        if (u->is_cc_branch() || u->uses_carry()) {
            mcasm_error_at(
                u->position(),
                "A path exists whereby invalidated condition codes (due to context swap) were used for "
                "%s opcode.\n",
                u->opcode_name());
            return false;
        }
        int cycles = 0;
        // Setting the codes ends this path like running out of words does; next_path then supplies
        // another one, or null to end the loop.
        Uword* next = u->sets_condition_codes() ? nullptr : path.next_uword(&cycles);
        u = next ? next : path.next_path();
    }
    return true;
}

bool check_swap_sequences()
{
    // This loop visits directives too, because .macro_ref and .end_macro_ref keep the macro
    // context up to date through check_sequence.
    for (Uword* u = uword_list.head; u; u = u->next) {
        if (!u->check_sequence())
            return false;
        if (u->is_directive() || u->defer_count() <= 0)
            continue;
        Uword* p = previous_instruction(u);
        if (p && p->cc_branch_decision_stage() == 3 && p->guesses_branch()) {
            mcasm_error_at(
                u->position(),
                "Cannot defer[1,2,3] during cycle after a P3 branch qualified with branch guessing.\n");
            return false;
        }
    }
    for (Uword* u = first_instruction(); u; u = next_instruction(u)) {
        if (!u->swaps_context())
            continue;
        Uword* p = previous_instruction(u);
        if (p && p->cc_branch_decision_stage() == 3) {
            mcasm_error_at(
                u->position(),
                "Cannot issue a context swapping instruction immediately after a P3 branch opcode.\n");
            return false;
        }
        if (p && p->kind == UK_CTX_ARB && p->operand_text(1) == "voluntary") {
            mcasm_error_at(
                u->position(),
                "Cannot issue a context swapping instruction immediately after a voluntary swap opcode.\n");
            return false;
        }
        if (!check_codes_after_swap(u))
            return false;
    }
    // A branch latency of 3 bars a swap in the very next instruction; the check looks one
    // instruction ahead in list order.
    for (Uword* u = first_instruction(); u; u = next_instruction(u)) {
        if (u->branch_latency() != 3)
            continue;
        Uword* n = next_instruction(u);
        if (n && n->swaps_context()) {
            mcasm_error_at(n->position(), "%s opcode cannot immediately follow a %s opcode.\n",
                           n->opcode_name(), u->opcode_name());
            return false;
        }
    }
    return true;
}
