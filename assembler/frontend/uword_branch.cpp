/*
 * Checks branches, jumps, context swaps and address loads, and adapts the tokens of some of them
 * when they are written. verify_operands judges what one instruction shows by itself; what depends
 * on neighbouring words or on labels waits for check_sequence. For a condition-code branch the
 * central value is the decision stage, 1 to 3, worked out from the words in front and from the
 * branches that lead to its label. It limits the deferred words, decides whether guess_branch is
 * legal and chooses the opcode's ending in emit. The stage can be asked for only once the labels
 * are resolved.
 */
#include "assembler/frontend/uword_branch.h"

#include <algorithm>

#include "assembler/frontend/path.h"

namespace {

bool too_many(Uword* u, int limit)
{
    if (u->operand_count() <= limit)
        return false;
    mcasm_error_at(u->position(), "Too many operands supplied for %s opcode.\n", u->opcode_name());
    return true;
}

bool finish(Uword* u)
{
    // Qualifiers such as defer, guess_branch and targets must have been asked for with
    // verify_token before this call, or they count as unexpected.
    u->report_unexpected_tokens();
    return !u->qualifier_error;
}

// The condition-code branches: no condition operand.
bool is_plain_cc_opcode(const std::string& s)
{
    // "br" is listed although it tests nothing: what these opcodes share is that the label is
    // their first operand.
    return one_of(s, {"br", "br=0", "br!=0", "br<0", "br<=0", "br>0", "br>=0", "br=cout", "br!=cout"});
}

// Earlier owners of an abort shadow over u, nearest first.
std::vector<Uword*> abort_shadow_owners(Uword* u)
{
    std::vector<Uword*> owners;
    // Each owner found is the starting point of the next search, until abort_shadow_owner returns
    // null.
    for (Uword* o = u->abort_shadow_owner(); o; o = u->abort_shadow_owner(o))
        owners.push_back(o);
    return owners;
}

}  // namespace

int signal_unit(const std::string& name)
{
    // The names are the short ones, without "_sig". Others, such as "pci", give UNIT_NONE, so
    // waits_for_signal is meaningful only for one of the three units here.
    if (name == "sram")
        return UNIT_SRAM;
    if (name == "sdram")
        return UNIT_SDRAM;
    if (name == "fbi")
        return UNIT_FBI;
    return UNIT_NONE;
}

// ---- Shared by the branch classes ----------------------------------------------------

const char* Uword_branch_base::branch_target_name()
{
    // Operands count from 1, so operand_count() is the number of the last one. The pointer
    // returned borrows the token's string and must not be used after the token is renamed.
    Uword_token* last = operand(operand_count());
    return last ? last->resolve_name().c_str() : nullptr;
}

Uword* Uword_branch_base::branch_target(int n)
{
    // These branches have one target, so only n = 1 gives an answer. Null also comes back while
    // label_ is not set, so callers must test the result.
    if (n != 1 || !label_)
        return nullptr;
    return label_->defining;
}

// ---- br_bset, br_bclr -----------------------------------------------------------------

bool Uword_bbs::is_branch(bool* conditional)
{
    // conditional may be null when the caller only asks whether the word branches; the other
    // classes follow the same rule.
    if (conditional)
        *conditional = true;
    return true;
}

bool Uword_bbs::verify_operands(Register*, Register*)
{
    if (source_opcode != "br_bset" && source_opcode != "br_bclr") {
        mcasm_error_at(position(), "Invalid opcode detected:  %s.\n", opcode_name());
        return false;
    }
    if (!check_operand(1, OPND_CTX_REG))
        return false;
    int32_t bit = 0;
    if (!check_operand(2, OPND_CONST, &bit))
        return false;
    if (bit < 0 || bit > 31) {
        mcasm_error_at(position(), "2nd argument for %s opcode must be >=0 and <=31.\n", opcode_name());
        return false;
    }
    if (!check_operand(3, OPND_LABEL))
        return false;
    if (too_many(this, 3))
        return false;
    // defer is asked for before finish, so that it is an accepted qualifier, and judged after it,
    // so that a qualifier error ends the check first. guess_branch only needs to be accepted.
    Uword_token* defer = verify_token("defer");
    verify_token("guess_branch");
    if (!finish(this))
        return false;
    return check_defer(defer, branch_latency());
}

bool Uword_bbs::check_sequence()
{
    // The base class check runs only if the defer shadow check has passed.
    return check_defer_shadow() && Uword::check_sequence();
}

void Uword_bbs::emit(FILE* f, bool line_records)
{
    // The tested register is encoded from its record, which must exist.
    Register::get_Reg(operand(1));
    Uword::emit(f, line_records);
}

// ---- br=byte, br!=byte -----------------------------------------------------------------

bool Uword_bbyte::is_branch(bool* conditional)
{
    if (conditional)
        *conditional = true;
    return true;
}

bool Uword_bbyte::verify_operands(Register*, Register*)
{
    if (!check_operand(1, OPND_CTX_REG))
        return false;
    int32_t byte = 0;
    if (!check_operand(2, OPND_CONST, &byte))
        return false;
    // A 32-bit register has four bytes, numbered 0 to 3.
    if (byte < 0 || byte > 3) {
        mcasm_error_at(position(), "2nd argument for %s opcode must be >=0 and <=3.\n", opcode_name());
        return false;
    }
    if (!check_operand(3, OPND_CONST))
        return false;
    // check_operand has made sure that operand 3 is a constant, so it is used without a null test.
    if (operand(3)->does_not_fit(255)) {
        mcasm_error_at(position(), "Byte compare data, %s, cannot fit in 8-bit field in %s opcode.\n",
                       operand_text(3).c_str(), opcode_name());
        return false;
    }
    if (!check_operand(4, OPND_LABEL))
        return false;
    if (too_many(this, 4))
        return false;
    // guess_branch is not asked for here, so for these opcodes it is left over for finish to
    // report, unlike for br_bset.
    Uword_token* defer = verify_token("defer");
    if (!finish(this))
        return false;
    return check_defer(defer, branch_latency());
}

bool Uword_bbyte::check_sequence()
{
    return check_defer_shadow() && Uword::check_sequence();
}

void Uword_bbyte::emit(FILE* f, bool line_records)
{
    // Called for the register's record, as in Uword_bbs::emit; the result is not needed.
    Register::get_Reg(operand(1));
    Uword::emit(f, line_records);
}

// ---- The other br opcodes ---------------------------------------------------------------

bool Uword_branch::is_branch(bool* conditional)
{
    if (conditional)
        *conditional = source_opcode != "br";
    return true;
}

bool Uword_branch::is_cc_branch()
{
    const std::string& s = source_opcode;
    // What remains are the tests of the condition codes, such as br=0 or br=cout. br=ctx,
    // br_!signal and br_inp_state test other state, and cc_branch_decision_stage gives them a
    // fixed stage.
    return s != "br" && s.find("ctx") == std::string::npos && s.find("signal") == std::string::npos &&
           s.find("inp_state") == std::string::npos;
}

bool Uword_branch::verify_operands(Register*, Register*)
{
    const std::string& s = source_opcode;
    // Operand 1 of br_!signal is used below without a null test, so an empty list must be refused
    // first.
    if (operand_count() == 0) {
        mcasm_error_at(position(), "Too few operands supplied for %s opcode.\n", opcode_name());
        return false;
    }
    if (is_plain_cc_opcode(s)) {
        // no condition operand
    } else if (s == "br=ctx" || s == "br!=ctx") {
        int32_t ctx = 0;
        if (!operand_is_number(1, &ctx)) {
            mcasm_error_at(position(), "\"%s\" is an invalid context number for %s opcode.\n",
                           operand_text(1).c_str(), opcode_name());
            return false;
        }
        if (ctx < 0 || ctx > 3) {
            mcasm_error_at(position(), "Context number must be between 0 and 3: %d\n", ctx);
            return false;
        }
    } else if (s == "br_!signal") {
        Uword_token* sig = operand(1);
        std::string name = sig->resolve_name();
        // "sram_sig" is cut to "sram" in the token itself, because signal_unit and
        // signal_xfer_kind later compare it with the short names. The size test leaves a bare
        // "_sig" alone, which would otherwise become an empty name.
        if (name.size() > 4 && name.compare(name.size() - 4, 4, "_sig") == 0) {
            name.resize(name.size() - 4);
            sig->set_name(name);
        }
        if (!one_of(name, {"sram", "sdram", "fbi", "inter_thread", "auto_push", "start_receive", "seq_num1",
                           "seq_num2", "pci"})) {
            mcasm_error_at(position(), "\"%s\" is an invalid input state for %s opcode.\n", name.c_str(),
                           opcode_name());
            return false;
        }
    } else if (s == "br_inp_state") {
        std::string name = operand_text(1);
        if (!one_of(name, {"rec_req_avail", "push_protect", "get_q_avail", "put_q_avail", "par_err"})) {
            mcasm_error_at(position(), "\"%s\" is an invalid input state for %s opcode.\n", name.c_str(),
                           opcode_name());
            return false;
        }
    } else {
        mcasm_error_at(position(), "\"%s\" is invalid opcode.\n", opcode_name());
        return false;
    }
    // The label operand's kind is told by the destination check below.
    bool has_condition = s.find("ctx") != std::string::npos || s == "br_inp_state" || s == "br_!signal";
    // The label comes last: operand 1 for br=0, operand 2 for br=ctx, behind the context number.
    // The same number therefore serves too_many as its limit.
    int label_operand = has_condition ? 2 : 1;
    if (!check_operand(label_operand, 0))
        return false;
    if (too_many(this, label_operand))
        return false;
    std::string destination = operand_text(label_operand);
    // The empty test must come first, as back() on an empty string is undefined.
    if (destination.empty() || destination.back() != '#') {
        mcasm_error_at(position(), "\"%s\" is an invalid branch destination.\n", destination.c_str());
        return false;
    }
    Uword_token* defer = verify_token("defer");
    Uword_token* guess = verify_token("guess_branch");
    if (!finish(this))
        return false;
    // Only the pair of guess_branch and two or more deferred words is refused here. The defer
    // count is compared with the stage in check_sequence, because the stage depends on the
    // neighbours and the labels.
    if (guess && defer_count() >= 2) {
        mcasm_error_at(position(), "\"guess_branch\" qualifier is illegal with \"%s\".\n",
                       defer ? defer->name.c_str() : "defer");
        return false;
    }
    return true;
}

int Uword_branch::branch_latency()
{
    // This answer looks at the word in front alone and needs no labels, while
    // cc_branch_decision_stage also follows the branches that lead here. An alu right before br=0
    // gives 2, or 1 if the branch is guessed.
    if (is_cc_branch()) {
        if (guesses_branch())
            return 1;
        Uword* p = previous_instruction(this);
        return p && p->sets_condition_codes() ? 2 : 1;
    }
    // Signal and input-state tests are decided in the last stage.
    if (source_opcode == "br_!signal" || source_opcode == "br_inp_state")
        return 3;
    return 1;
}

int Uword_branch::cc_branch_decision_stage()
{
    // Resolved labels are needed because decide_stage walks the references of this word's label.
    // The 0 is not a stage; it marks the failed call.
    if (!labels_resolved) {
        mcasm_error(
            "Program Error:  cannot call Cg_uword_branch::cc_branch_decision_stage() until all labels have "
            "been resolved.\n");
        return 0;
    }
    if (source_opcode == "br_!signal" || source_opcode == "br_inp_state")
        return 3;
    if (!is_cc_branch())
        return 1;
    // Two branches that lead to each other would otherwise ask each other
    // forever; one being asked counts as an early decision.
    if (computing_stage_)
        return 1;
    // Within one question the answers of the branches asked on the way are
    // kept: a run of branches would otherwise be asked again and again.
    static int depth = 0;
    static int epoch = 0;
    // depth is 0 only for a question from outside. It starts a new epoch, which makes the answers
    // kept from earlier questions stale, as the words may have changed since. Questions asked on
    // the way find depth above 0 and share the epoch.
    if (depth == 0)
        ++epoch;
    if (stage_epoch_ == epoch)
        return stage_;
    computing_stage_ = true;
    ++depth;
    // The destructor clears the flag and lowers depth on any way out of the method. If depth
    // stayed above 0, no new epoch would start and later questions would get old answers; a flag
    // left set would make this branch answer 1 from then on.
    struct Guard {
        bool& flag;
        int& depth;
        ~Guard()
        {
            flag = false;
            --depth;
        }
    } guard{computing_stage_, depth};
    stage_ = decide_stage();
    // epoch cannot have moved during decide_stage, because depth was above 0 all the time.
    stage_epoch_ = epoch;
    return stage_;
}

int Uword_branch::decide_stage()
{
    // Reached by a branch: the codes may be set right before this one on
    // that path.
    if (!tokens.empty() && tokens.front()->is_label) {
        // An alias is replaced by the label it stands for, and the references of that label are
        // the ones searched.
        Uword_label* label = find_label(tokens.front()->name);
        if (label && label->alias)
            label = label->alias;
        if (label) {
            std::vector<Uword*> seen;
            for (Uword* r : label->references) {
                // A branch can be listed more than once, for example a jump that names the same
                // label twice in its targets. One look is enough, and each look may start a
                // further search.
                if (std::find(seen.begin(), seen.end(), r) != seen.end())
                    continue;
                seen.push_back(r);
                int f = r->defer_count();
                // A guessed branch holds this one back to stage 2 in two cases: it is itself
                // decided in stage 3, or its single deferred word sets the condition codes.
                if (r->guesses_branch()) {
                    Uword* after = next_instruction(r);
                    if (r->cc_branch_decision_stage() == 3 ||
                        (f == 1 && after && after->sets_condition_codes()))
                        return 2;
                } else if (f >= 1) {
                    // When r is taken, its last deferred word runs right before this branch. With
                    // two deferred words that is the word at offset 2 from r; if it sets the
                    // codes, this branch waits as if that word stood directly in front of it.
                    Uword* slot = instruction_at_offset(r, f);
                    if (slot && slot->sets_condition_codes())
                        return 2;
                }
            }
        }
    }
    // No path through the label asked for a wait, so now the words in front of this one decide.
    Uword* p = previous_instruction(this);
    if (p) {
        if (p->guesses_branch()) {
            // A guessed branch in front settles the stage as 1 if it has no deferred words. With
            // deferred words the case is reported as a program error, and the 0 returned is no
            // valid stage.
            if (p->defer_count() < 1)
                return 1;
            mcasm_error("Program Error in Uword_branch::cc_branch_decision_stage()\n");
            return 0;
        }
        // The word in front passes its own delay on. If it sets the codes the result is at least
        // 2; if it is a late branch, this one takes over its stage. So br=0 directly after an
        // unguessed br_!signal gets 3.
        int p_stage = p->cc_branch_decision_stage();
        if (p->sets_condition_codes())
            return p_stage == 3 ? 3 : 2;
        if (p_stage > 1)
            return p_stage;
    }
    Uword* pp = instruction_at_offset(this, -2);
    // One word further back a stage 3 branch still costs a cycle: br_!signal, a word that causes
    // no delay, then br=0 gives 2. A guessed branch there does not count.
    if (pp && pp->cc_branch_decision_stage() == 3 && !pp->guesses_branch())
        return 2;
    return 1;
}

bool Uword_branch::waits_for_signal(int unit)
{
    if (source_opcode != "br_!signal")
        return false;
    return signal_unit(operand_text(1)) == unit;
}

int Uword_branch::signal_xfer_kind()
{
    if (source_opcode != "br_!signal")
        return 0;
    // The numbers are shared with reads_xfer_kind: 1 for sram, 2 for sdram. 0 means that no
    // transfer registers are concerned, so callers use the result as a flag too.
    std::string sig = operand_text(1);
    return sig == "sram" ? 1 : sig == "sdram" ? 2 : 0;
}

static bool reads_xfer_kind(Uword* u, int xfer_kind)
{
    // A and B stand for what the word reads; its destination is not looked at.
    for (Uword_token* t : {u->a_operand(), u->b_operand()}) {
        if (!t)
            continue;
        if (xfer_kind == 1 && t->is_sram_transfer_register())
            return true;
        if (xfer_kind == 2 && t->is_sdram_transfer_register())
            return true;
    }
    return false;
}

bool Uword_branch::signal_read_hazard()
{
    int xfer_kind = signal_xfer_kind();
    if (!xfer_kind)
        return false;
    Uword* u = this;
    for (int i = 0; i < 3; ++i) {
        // The walk follows next_instruction and does not go to the branch target. It covers three
        // words, one more than the warning in check_sequence, and stops early at the end of the
        // program.
        u = next_instruction(u);
        if (!u)
            break;
        if (reads_xfer_kind(u, xfer_kind))
            return true;
    }
    return false;
}

bool Uword_branch::check_sequence()
{
    if (!check_defer_shadow() || !Uword::check_sequence())
        return false;
    // This is the defer check that verify_operands put off: the stage is the limit for the
    // deferred words. A null defer is passed on to check_defer when there is no such qualifier.
    int stage = cc_branch_decision_stage();
    if (!check_defer(find_qualifier("defer"), stage))
        return false;
    // At stage 1 the branch is decided without delay, so there is nothing to guess.
    if (guesses_branch() && stage == 1) {
        mcasm_error_at(position(), "\"guess_branch\" qualifier is illegal with 1-cycle branch opcodes.\n");
        return false;
    }
    bool conditional = true;
    is_branch(&conditional);
    // Only an unconditional branch is tested, and only when the code spans several segments. It
    // has to agree with each earlier branch whose abort shadow covers it, so one mismatch refuses
    // it.
    if (segments_in_use > 1 && !conditional) {
        for (Uword* owner : abort_shadow_owners(this)) {
            // Held in a variable of its own because the messages below use its c_str(), which must
            // stay valid until they are printed.
            std::string where = position_text(owner->position());
            bool failed = false;
            int owner_segment = owner->branch_target_segment();
            // jump and rtn take their address from a register, so there is no segment to compare
            // with. This branch must then stay within its own segment.
            if (owner->kind == UK_JUMP || owner->kind == UK_RTN) {
                failed = crosses_segment();
            } else if (owner_segment == -1) {
                // With -1 there is no target segment to compare, and the branch is refused either
                // way. The two messages only tell a context swap from a case that should not
                // occur.
                if (owner->swaps_context())
                    mcasm_error_at(
                        position(),
                        "On a microengine with multiple segments, an unconditional branch is not allowed "
                        "inside the \"abort shadow\" of the context swapping opcode %s at line %s.\n",
                        owner->opcode_name(), where.c_str());
                else
                    mcasm_error_at(position(),
                                   "INTERNAL ERROR: Did not expect opcode %s at line %s to cast an abort "
                                   "shadow.\n",
                                   owner->opcode_name(), where.c_str());
                return false;
            } else {
                failed = owner_segment != branch_target_segment();
            }
            if (failed) {
                mcasm_error_at(
                    position(),
                    "%s is inside the \"abort shadow\" of %s opcode at line %s and branches to a different "
                    "segment.\n",
                    opcode_name(), owner->opcode_name(), where.c_str());
                return false;
            }
        }
    }
    // These are warnings and leave the result true. Both of the next two words are tested, so two
    // readers give two warnings.
    if (int xfer_kind = signal_xfer_kind()) {
        Uword* u = this;
        for (int i = 0; i < 2; ++i) {
            u = next_instruction(u);
            if (!u)
                break;
            if (!reads_xfer_kind(u, xfer_kind))
                continue;
            mcasm_warning_at(position(), xfer_kind == 1
                                             ? "After a br_!signal(sram) instruction, the last word read "
                                               "may not be valid for two instructions.\n"
                                             : "After a br_!signal(sdram) instruction, the last word read "
                                               "may not be valid for two instructions.\n");
        }
    }
    return true;
}

void Uword_branch::emit(FILE* f, bool line_records)
{
    // Before the labels are known (an error listing) the stage is unknown.
    if (labels_resolved && first_write(this) && is_cc_branch()) {
        // The ending tells the stage: br=0 keeps its name at stage 1, becomes "br=0_" at 2 and
        // "br=0__" at 3. The name is built from source_opcode, so the endings cannot add up.
        int stage = cc_branch_decision_stage();
        if (stage == 2)
            opcode->set_name(source_opcode + "_");
        if (stage == 3)
            opcode->set_name(source_opcode + "__");
    }
    Uword::emit(f, line_records);
}

// ---- jump ---------------------------------------------------------------------------------

bool Uword_jump::is_branch(bool* conditional)
{
    if (conditional)
        *conditional = false;
    return true;
}

const char* Uword_jump::branch_target_name()
{
    Uword_token* t = operand(2);
    return t ? t->resolve_name().c_str() : nullptr;
}

Uword* Uword_jump::branch_target(int n)
{
    // n counts from 1: with a# and b# in targets, n = 2 gives the word where b# is defined. Null
    // means no targets, n out of range or a label without a definition, so it does not by itself
    // mark the end of the list.
    Uword_token* targets = find_qualifier("targets");
    if (!targets || n < 1 || static_cast<size_t>(n) > targets->subs.size())
        return nullptr;
    Uword_label* label = find_label(targets->subs[static_cast<size_t>(n) - 1]->resolve_name());
    if (label && label->alias)
        label = label->alias;
    return label ? label->defining : nullptr;
}

bool Uword_jump::verify_operands(Register*, Register*)
{
    if (!check_operand(1, OPND_REG))
        return false;
    if (!check_operand(2, OPND_LABEL))
        return false;
    if (too_many(this, 2))
        return false;
    Uword_token* defer = verify_token("defer");
    // The limit for jump is a fixed 3 and needs no look at the neighbours, so it is checked here
    // and not in check_sequence.
    if (!check_defer(defer, 3))
        return false;
    if (Uword_token* targets = verify_token("targets")) {
        // Leaving targets out is allowed, and branch_target then returns null; an empty list is
        // refused.
        if (targets->subs.empty()) {
            mcasm_error_at(position(), "No operands exist for %s qualifier.\n", targets->name.c_str());
            return false;
        }
        for (auto& t : targets->subs) {
            const std::string& name = t->resolve_name();
            if (name.empty() || name.back() != '#') {
                mcasm_error_at(position(), "%s is not a valid label in %s qualifier of %s opcode.\n",
                               name.c_str(), targets->name.c_str(), opcode_name());
                return false;
            }
        }
        // References are added in a second loop, so that one bad name refuses the jump before any
        // label has received a reference. decide_stage later finds the jump through them.
        for (auto& t : targets->subs)
            add_label_reference(get_label(t->resolve_name()), this);
    }
    return finish(this);
}

void Uword_jump::emit(FILE* f, bool line_records)
{
    // The targets only guide the checks; the word has no field for them.
    if (first_write(this))
        if (Uword_token* targets = find_qualifier("targets"))
            targets->has_brackets = false;
    Uword::emit(f, line_records);
}

// ---- rtn -----------------------------------------------------------------------------------

bool Uword_rtn::is_branch(bool* conditional)
{
    if (conditional)
        *conditional = false;
    return true;
}

bool Uword_rtn::verify_operands(Register*, Register*)
{
    if (!check_operand(1, OPND_REG))
        return false;
    if (too_many(this, 1))
        return false;
    Uword_token* defer = verify_token("defer");
    if (!finish(this))
        return false;
    // The same fixed limit as for jump.
    return check_defer(defer, 3);
}

// ---- ctx_arb -------------------------------------------------------------------------------

bool Uword_ctx_arb::verify_operands(Register*, Register*)
{
    if (operand_count() == 0) {
        mcasm_error_at(position(), "No operands were found for %s opcode.\n", opcode_name());
        return false;
    }
    if (!one_of(operand_text(1),
                {"sram", "sdram", "fbi", "inter_thread", "seq_num1_change", "seq_num2_change", "auto_push",
                 "start_receive", "pci", "kill", "voluntary"})) {
        mcasm_error_at(position(), "Unrecognized first operand for %s opcode.\n", opcode_name());
        return false;
    }
    if (too_many(this, 1))
        return false;
    Uword_token* defer = verify_token("defer");
    // At most one word can be deferred behind a context swap if check_defer treats 1 as it treats
    // a branch's stage.
    if (!check_defer(defer, 1))
        return false;
    return finish(this);
}

bool Uword_ctx_arb::waits_for_signal(int unit)
{
    // Events that belong to no unit, such as "kill" or "voluntary", come out of signal_unit as
    // UNIT_NONE.
    return signal_unit(operand_text(1)) == unit;
}

void Uword_ctx_arb::emit(FILE* f, bool line_records)
{
    // The context arbitration word keeps its deferment in another bit than
    // the branches.
    if (first_write(this))
        rename_qualifier("defer", "swap_defer");
    // The rename waits for the write because verify_operands looks the qualifier up as "defer".
    Uword::emit(f, line_records);
}

// ---- load_addr -----------------------------------------------------------------------------

bool Uword_load_addr::verify_operands(Register*, Register*)
{
    if (!check_operand(1, OPND_REG))
        return false;
    if (!check_operand(2, OPND_LABEL))
        return false;
    if (too_many(this, 2))
        return false;
    if (!finish(this))
        return false;
    // Recorded last, so that a refused instruction leaves no address load behind.
    record_address_load(nullptr, operand_text(1), operand_text(2));
    return true;
}

const char* Uword_load_addr::branch_target_name()
{
    Uword_token* t = operand(2);
    return t ? t->resolve_name().c_str() : nullptr;
}

bool Uword_load_addr::address_load(Register** reg, Uword** target)
{
    // *reg and *target are set only when the register is found and the label has a definition, so
    // callers must test the result first.
    Register* r = Register::get_Reg(operand(1));
    Uword* t = label_ ? label_->defining : nullptr;
    if (!r || !t)
        return false;
    *reg = r;
    *target = t;
    return true;
}
