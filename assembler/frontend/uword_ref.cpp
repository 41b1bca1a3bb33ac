/*
 * Checks and writes out the instructions that refer to memory, the FIFOs, PCI DMA, the hash unit
 * and the control registers. For a given instruction, verify_operands judges the word on its own,
 * check_sequence judges it against its neighbours and the run of transfer registers it needs, and
 * the query methods say which registers and which unit it touches. Qualifiers work by claiming:
 * the checks ask verify_token for what a form accepts, and the report of unexpected tokens must
 * come last. The emit methods rename tokens to their output spelling once, guarded by rewritten,
 * before the base class writes them. The memory, CSR, hash, FIFO and DMA checks share the
 * Uword_reference helpers, and the run checks read the global register_list.
 */
#include "assembler/frontend/uword_ref.h"

#include <cstring>

#include "assembler/common/options.h"

// Searched in this order. Where the register views spell a name shorter,
// both spellings are accepted; the word is written with the first.
const Csr_entry csr_table[CSR_TABLE_SIZE] = {
    {"thread_done_reg0", 0x0B, nullptr},
    {"thread_done_reg1", 0x0B, nullptr},
    {"cycle_cnt", 0x19, nullptr},
    {"rcv_cntl", 0x09, nullptr},
    {"rcv_req", 0x0A, nullptr},
    {"sop_seq1", 0x09, nullptr},
    {"sop_seq2", 0x09, nullptr},
    {"enqueue_seq1", 0x09, "enq_seq1"},
    {"enqueue_seq2", 0x09, "enq_seq2"},
    {"rec_fastport_ctl", 0x09, nullptr},
    {"rcv_rdy_ctl", 0x0B, nullptr},
    {"xmit_rdy_ctl", 0x0B, nullptr},
    {"rcv_rdy_cnt", 0x09, nullptr},
    {"rcv_rdy_lo", 0x09, nullptr},
    {"rcv_rdy_hi", 0x09, nullptr},
    {"xmit_ptr", 0x09, nullptr},
    {"xmit_rdy_lo", 0x09, nullptr},
    {"xmit_rdy_hi", 0x09, nullptr},
    {"hash_48", 0x03, nullptr},
    {"hash_64", 0x03, nullptr},
    {"hash_multiplier_64_lo", 0x0B, nullptr},
    {"hash_multiplier_64_hi", 0x0B, nullptr},
    {"hash_multiplier_48_lo", 0x0B, nullptr},
    {"hash_multiplier_48_hi", 0x0B, nullptr},
    {"rdybus_template_ctl", 0x0A, nullptr},
    {"rdybus_template_prog1", 0x0A, nullptr},
    {"rdybus_template_prog2", 0x0A, nullptr},
    {"rdybus_template_prog3", 0x0A, nullptr},
    {"rdybus_synch_count_default", 0x0A, "rdybus_sync_cnt_def"},
    {"flowctl_mask", 0x0A, nullptr},
    {"send_cmd", 0x0A, nullptr},
    {"rfifo_addr", 0x0A, nullptr},
    {"fp_ready_wait", 0x0A, nullptr},
    {"get_cmd", 0x29, nullptr},
    {"inter_thd_sig", 0x06, nullptr},
    {"thread_done", 0x06, nullptr},
    {"thread_done_incr1", 0x06, nullptr},
    {"thread_done_incr2", 0x06, nullptr},
    {"xmit_validate", 0x06, nullptr},
    {"incr_enq_num1", 0x06, nullptr},
    {"incr_enq_num2", 0x06, nullptr},
    {"self_destruct", 0x0D, nullptr},
    {"ireg", 0x0F, nullptr},
};

// Scans the table from the top with an exact, case-sensitive comparison of both spellings, and
// gives null for an unknown name. The entry lives in the static table, so a caller may keep the
// pointer. For example "enq_seq1" finds the entry named enqueue_seq1, and the emit methods then
// write that first name.
const Csr_entry* find_csr(const std::string& name)
{
    for (const Csr_entry& e : csr_table)
        if (name == e.name || (e.alias && name == e.alias))
            return &e;
    return nullptr;
}

// Kept apart from csr_table because these entries carry no access flags and no second spelling. A
// name that is listed here alone is unknown to csr and fast_wr, and the local CSR instructions do
// not look in csr_table.
const char* const local_csr_names[LOCAL_CSR_COUNT] = {
    "active_ctx_sts",
    "local_csr_write_self_enable",
    "enable_sram_journaling",
    "ctx_arb_cntl",
    "ctx_enables",
    "cc_enable",
    "ctx_swap_asap",
    "ctx_0_sts",
    "ctx_1_sts",
    "ctx_2_sts",
    "ctx_3_sts",
    "ctx_0_sig_events",
    "ctx_1_sig_events",
    "ctx_2_sig_events",
    "ctx_3_sig_events",
    "ctx_0_wakeup_events",
    "ctx_1_wakeup_events",
    "ctx_2_wakeup_events",
    "ctx_3_wakeup_events",
};

bool is_local_csr_name(const std::string& name)
{
    for (const char* n : local_csr_names)
        if (name == n)
            return true;
    return false;
}

// Counts how many transfer registers follow one another without a gap, reg included. Explicit
// links made in the source win; without them the allocated addresses decide. With reg at address 4
// and matching registers at 5 and 6 but none at 7, the answer is 3. A null register gives 0, which
// fails a comparison with any positive need.
int xfer_sequence_length(Register* reg)
{
    if (!reg)
        return 0;
    int n = 1;
    // Once reg has a link upward, the chain alone gives the length and the addresses are not
    // consulted. The count is then right even before the registers have addresses.
    if (reg->above) {
        // A chain cannot loop (set_sequential refuses a second neighbour),
        // but a bound keeps a corrupted one from hanging the check.
        for (Register* r = reg->above; r && n <= static_cast<int>(register_list.size()); r = r->above)
            ++n;
        return n;
    }
    // A negative address means that none has been assigned yet. With no link either, nothing is
    // known about the neighbours, so the register counts as a run of one.
    if (reg->address < 0)
        return n;
    // Each round searches the whole register list for the next address and stops at the first gap.
    // The loop has no end condition of its own: it ends because each further round needs another
    // listed register at a higher address.
    for (int address = reg->address + 1;; ++address) {
        bool found = false;
        for (const auto& [name, r] : register_list) {
            // Type and addressing mode must match as well as the address. A register of another
            // kind at the next address does not extend the run.
            if (r->type == reg->type && r->relative == reg->relative && r->address == address) {
                found = true;
                break;
            }
        }
        if (!found)
            return n;
        ++n;
    }
}

namespace {

// Whether reg is among the count registers of the sequence starting at xfer.
bool in_sequence(Register* xfer, Register* reg, int count)
{
    // A missing register on either side is never part of a sequence, so the callers can pass on
    // the result of a register lookup without testing it first.
    if (!xfer || !reg)
        return false;
    Register* r = xfer;
    // Visits at most count registers, the first included. Starting at address 0 with a count of 4
    // it compares the registers at 0, 1, 2 and 3, so the one at 4 is outside. A count of zero or
    // less matches nothing.
    for (int i = 0; i < count && r; ++i) {
        if (r == reg)
            return true;
        // From each register the link is preferred, and the search by address is used where there
        // is no link.
        if (r->above) {
            r = r->above;
            continue;
        }
        // Without a link and without an address there is no way to tell which register comes next,
        // so the sequence ends here.
        if (r->address < 0)
            return false;
        Register* next = nullptr;
        for (const auto& [name, other] : register_list)
            if (other->type == r->type && other->relative == r->relative && other->address == r->address + 1)
                next = other.get();
        // If no register has the next address, next is still null and the loop condition ends the
        // walk.
        r = next;
    }
    return false;
}

// The local CSR accesses use the microengine's CSR path, which no access may
// use in the slot right after another, nor at the end of a deferment.
bool check_local_csr_sequence(Uword* u)
{
    Uword* p = u;
    // Walks back up to three instructions, with d as the distance from u. The start of the program
    // ends the walk early.
    for (int d = 1; d <= 3; ++d) {
        p = previous_instruction(p);
        if (!p)
            break;
        // Both equalities are needed: the earlier word defers exactly as far as u, and that is
        // also the full latency of its branch, so u sits in its last possible slot. After a rtn,
        // whose latency is 3, with a deferment of 3, the third following word is refused. With a
        // deferment of 2 the same rtn does not match at any distance.
        if (p->defer_count() == d && p->branch_latency() == d) {
            mcasm_error_at(u->position(),
                           "This uword cannot be used at the maximum end of a deferment shadow.\n");
            return false;
        }
    }
    Uword* previous = previous_instruction(u);
    // Only the directly preceding instruction matters here. A read after a write is refused just
    // like a write after a write, and one other instruction in between is enough to separate them.
    if (previous && (previous->kind == UK_LOCAL_CSR_RD || previous->kind == UK_LOCAL_CSR_WR)) {
        mcasm_error_at(u->position(), "This uword cannot be placed immediately after a %s uword.\n",
                       previous->opcode_name());
        return false;
    }
    return true;
}

}  // namespace

// ---- Shared by the references ----------------------------------------------------------

bool Uword_reference::finish()
{
    // The closing step of a successful operand check. Every qualifier that the form accepts must
    // have been claimed through verify_token before this call, otherwise it is reported as
    // unexpected. A recorded qualifier error makes the whole check fail even though the operands
    // themselves passed.
    report_unexpected_tokens();
    return !qualifier_error;
}

// Address operands must be context-relative registers. Null entries are passed over, so an operand
// without a register does not fail here. The first absolute register found is reported and ends
// the check.
bool Uword_reference::refuse_absolute(Register* a, Register* b)
{
    for (Register* r : {a, b}) {
        if (r && !r->relative) {
            mcasm_error_at(position(),
                           "The absolute register, \"%s\" cannot be specified in the %s opcode.\n",
                           r->name.c_str(), opcode_name());
            return false;
        }
    }
    return true;
}

// The operand numbers are parameters because the address pair sits at different places: 3 and 4
// for memory references, 2 and 3 for the FIFO instructions, 1 and 2 for pci_dma.
bool Uword_reference::check_address_operands(int a_number, int b_number)
{
    if (!check_operand(a_number, OPND_CONST | OPND_CTX_REG))
        return false;
    if (!check_operand(b_number, OPND_CONST | OPND_CTX_REG))
        return false;
    // The kind of both operands is checked before either range. A constant has five bits, so 31 is
    // accepted and 32 is refused; larger offsets have to be put in a register.
    if (operand(a_number)->does_not_fit(31)) {
        mcasm_error_at(position(),
                       "Immediate left-hand operand, %s, cannot fit in 5-bit field in %s opcode.\n",
                       operand_text(a_number).c_str(), opcode_name());
        return false;
    }
    if (operand(b_number)->does_not_fit(31)) {
        mcasm_error_at(position(),
                       "Immediate right-hand operand, %s, cannot fit in 5-bit field in %s opcode.\n",
                       operand_text(b_number).c_str(), opcode_name());
        return false;
    }
    return true;
}

// Accepts a context-relative transfer register of the bank that the instruction uses: the SDRAM
// bank if sdram is set, otherwise the SRAM bank. It also changes the register's read count, so it
// is not a pure test.
bool Uword_reference::check_xfer_operand(int number, bool sdram)
{
    if (!check_operand(number, OPND_REG))
        return false;
    Uword_token* t = operand(number);
    // This counts the use before the bank is checked, so a rejected operand has been counted too.
    // Calling the function twice for the same operand would count it twice.
    if (Register* r = Register::get_Reg(t))
        ++r->free_read_count;
    if (sdram && !t->is_sdram_transfer_register()) {
        mcasm_error_at(position(), "\"%s\" is not an SDRAM transfer register for %s opcode.\n",
                       t->resolve_name().c_str(), opcode_name());
        return false;
    }
    if (!sdram && !t->is_sram_transfer_register()) {
        mcasm_error_at(position(), "\"%s\" is not an SRAM transfer register for %s opcode.\n",
                       t->resolve_name().c_str(), opcode_name());
        return false;
    }
    // An absolute transfer register is refused even when it is in the right bank, because the
    // operand can name only the context's own registers; the message points to the indirect form.
    if (t->is_absolute()) {
        mcasm_error_at(
            position(),
            "\"%s\" is not a context-relative xfer register for %s opcode...use indirect specification.\n",
            t->resolve_name().c_str(), opcode_name());
        return false;
    }
    return true;
}

// Allows one way at most of learning that the reference is done: sig_done, ctx_swap and
// voluntary_swap exclude one another. A chain_ref may stand beside sig_done but not beside either
// swap. Callers whose instruction has no chain_ref pass false; the qualifier is then ignored here
// and stays unclaimed for the report of unexpected tokens.
bool Uword_reference::check_signal_qualifiers(bool with_chain_ref)
{
    Uword_token* sig_done = find_qualifier("sig_done");
    Uword_token* ctx_swap = find_qualifier("ctx_swap");
    Uword_token* voluntary = find_qualifier("voluntary_swap");
    Uword_token* chain_ref = with_chain_ref ? find_qualifier("chain_ref") : nullptr;
    const char* conflict = nullptr;
    // The pairs are tried in a fixed order and only the first conflict is reported. A word with
    // sig_done, ctx_swap and voluntary_swap therefore gets the message about sig_done and ctx_swap
    // alone.
    if (sig_done && ctx_swap)
        conflict = "\"sig_done\" qualifier is incompatible with \"ctx_swap\" qualifier in %s opcode.\n";
    else if (chain_ref && ctx_swap)
        conflict = "\"chain_ref\" qualifier is incompatible with \"ctx_swap\" qualifier in %s opcode.\n";
    else if (sig_done && voluntary)
        conflict = "\"sig_done\" qualifier is incompatible with \"voluntary_swap\" qualifier in %s opcode.\n";
    else if (chain_ref && voluntary)
        conflict =
            "\"chain_ref\" qualifier is incompatible with \"voluntary_swap\" qualifier in %s opcode.\n";
    else if (ctx_swap && voluntary)
        conflict = "\"ctx_swap\" qualifier is incompatible with \"voluntary_swap\" qualifier in %s opcode.\n";
    if (conflict) {
        mcasm_error_at(position(), conflict, opcode_name());
        return false;
    }
    // A reference has no branch of its own to defer; what is put off is the context swap. A
    // deferment without either swap qualifier would have nothing to act on, so it is refused
    // before its value is looked at.
    Uword_token* defer = find_qualifier("defer");
    if (defer && !ctx_swap && !voluntary) {
        mcasm_error_at(
            position(),
            "\"defer\" qualifier cannot be specified without \"ctx_swap\" or \"voluntary_swap\" qualifier in "
            "%s opcode.\n",
            opcode_name());
        return false;
    }
    return check_defer(defer, 1);
}

// Makes sure that a transfer of several registers stays inside a known run. An SDRAM read of 3
// needs 6 registers, so a start with only three followers, a run of 4, is refused. A need of one
// or less passes, and so does an operand for which no register is found.
bool Uword_reference::check_xfer_group(int xfer, int needed)
{
    Register* r = Register::get_Reg(operand(xfer));
    if (!r || needed <= 1)
        return true;
    if (xfer_sequence_length(r) >= needed)
        return true;
    mcasm_error_at(
        position(),
        "Ref count starting at xfer reg, \"%s\" does not completely map into a previously specified "
        "contiguous region of xfer regs.\n",
        r->name.c_str());
    return false;
}

// Turns the checked source form into the spelling of the output word. The pair goes through
// swap_address_operands first, because the suffix must describe the operands in their final
// places.
void Uword_reference::rewrite_address_form(int count_operand)
{
    swap_address_operands(a_operand(), b_operand());
    int32_t v;
    // The suffix says which side holds a constant. If both do, the a side is tested first and _ai
    // is used; if neither does, the opcode keeps its name. Building on source_opcode rather than
    // on the current name keeps a suffix from being added twice.
    if (a_operand() && a_operand()->numeric_value(&v))
        opcode->set_name(source_opcode + "_ai");
    else if (b_operand() && b_operand()->numeric_value(&v))
        opcode->set_name(source_opcode + "_bi");
    // A count_operand of 0 means that the instruction has no count to rename. Otherwise 1 to 8
    // become word_cnt_1 to word_cnt_8, and a number outside that range is left as written.
    Uword_token* count = count_operand ? operand(count_operand) : nullptr;
    int32_t n = 0;
    if (count && count->numeric_value(&n) && n >= 1 && n <= 8)
        count->set_name("word_cnt_" + std::to_string(n));
}

// The overriding emits make their own renames first and call this last, since the tokens go out
// from here. The first_write test keeps the deferment from being renamed again if the word is
// written more than once.
void Uword_reference::emit(FILE* f, bool line_records)
{
    // References keep their deferment in the bit of the context swap.
    if (first_write(this))
        rename_qualifier("defer", "swap_defer");
    Uword::emit(f, line_records);
}

// ---- sram, sdram, scratch, sdram_crc -------------------------------------------------------

Uword_mem::Uword_mem(Token_list tokens, int k) : Uword_reference(std::move(tokens), k)
{
    // The opcode sdram_crc shares its kind with the plain SDRAM references, so crc_form is the
    // flag that tells them apart and sends verify_operands to crc_rules. With another kind the
    // mistake is reported and the word is treated as a plain reference.
    if (source_opcode == "sdram_crc") {
        if (kind == UK_SDRAM) {
            crc_form = true;
        } else {
            mcasm_error("INTERNAL ERROR: Uword_mem::Uword_mem is only valid for SDRAM references.\n");
            crc_form = false;
        }
    }
}

// Gives the fifth operand as written, without limiting it; verify_operands is what keeps it in
// range. A fifth operand that is not a number, such as set_bits in a bit_wr, counts as 1. For
// SDRAM the unit is a pair of transfer registers, so callers double the result.
int Uword_mem::count() const
{
    int32_t n = 1;
    if (!operand_is_number(5, &n))
        return 1;
    return n;
}

// The fifth operand changes its meaning with the command: a reference count, a bit operation or a
// push/pop number. The order of the checks matters, as the later ones rely on operands 2 and 5
// being there and on a command that fits the memory.
bool Uword_mem::verify_operands(Register* a, Register* b)
{
    // Both words are accepted and change nothing: no later step of this check asks for them.
    verify_token("no_option");
    verify_token("no_signal");
    if (!refuse_absolute(a, b))
        return false;
    if (!check_address_operands(3, 4))
        return false;
    // The presence test protects the steps further down, since crc_mask_rules renames this operand
    // without testing it again.
    if (!operand(2)) {
        mcasm_error_at(position(), "A transfer register must be specified for %s cmd.\n", opcode_name());
        return false;
    }
    const std::string cmd = command();
    const std::string xfer = operand_text(2);
    // These commands move no data through the transfer registers, so a register here would be
    // misleading and is refused. The CRC placeholder is accepted in both spellings; crc_mask_rules
    // itself writes the upper-case one.
    if (one_of(cmd, {"t_fifo_wr", "r_fifo_rd", "push", "incr", "unlock"})) {
        if (xfer != "--" && xfer != "--crc--" && xfer != "--CRC--") {
            mcasm_error_at(position(), "\"%s\" field must be \"--\" for %s/%s cmd.\n", xfer.c_str(),
                           opcode_name(), cmd.c_str());
            return false;
        }
    } else if (xfer == "--") {
        // For commands that do move data, the register may be left open only if indirect_ref is
        // given. The bank check and the read count are then skipped, because there is no register
        // to apply them to.
        if (!has_qualifier("indirect_ref")) {
            mcasm_error_at(position(), "A valid transfer register must be specified for %s cmd.\n",
                           opcode_name());
            return false;
        }
    } else if (!check_xfer_operand(2, is_sdram())) {
        return false;
    }
    // Reads and writes are common to the three memories, and each adds its own commands below.
    // This comes after the transfer register check, so a misspelt command with "--" and no
    // indirect_ref is reported as a missing register, not as a bad command.
    bool command_ok = one_of(cmd, {"read", "write"});
    if (kind == UK_SDRAM) {
        command_ok = command_ok || one_of(cmd, {"t_fifo_wr", "r_fifo_rd"});
        if (!command_ok) {
            mcasm_error_at(position(), "Invalid SDRAM command, \"%s\", specified for %s opcode.\n",
                           cmd.c_str(), opcode_name());
            return false;
        }
    } else {
        if (kind == UK_SRAM)
            command_ok =
                command_ok || one_of(cmd, {"read_lock", "write_unlock", "unlock", "push", "pop", "bit_wr"});
        else
            command_ok = command_ok || one_of(cmd, {"bit_wr", "incr"});
        if (!command_ok) {
            mcasm_error_at(position(), "Invalid command specified for %s opcode.\n", opcode_name());
            return false;
        }
    }
    Uword_token* fifth = operand(5);
    if (!fifth) {
        mcasm_error_at(position(), "Fifth operand for %s opcode does not exist.\n", opcode_name());
        return false;
    }
    // For bit_wr the fifth operand names what to do with the bits, not how many words to move. The
    // other methods have to keep bit_wr out of their count handling for the same reason.
    if (cmd == "bit_wr") {
        if (!one_of(operand_text(5),
                    {"set_bits", "clear_bits", "test_and_set_bits", "test_and_clear_bits"})) {
            mcasm_error_at(
                position(),
                "5th operand for %s/%s opcode must be \"set_bits\", \"clear_bits\", \"test_and_set_bits\" "
                "or \"test_and_clear_bits\".\n",
                opcode_name(), cmd.c_str());
            return false;
        }
    } else {
        int32_t n = 0;
        if (!fifth->numeric_value(&n)) {
            mcasm_error_at(position(), "5th operand for %s opcode is not a valid reference count.\n",
                           opcode_name());
            return false;
        }
        if (cmd == "incr") {
            if (n != 1) {
                mcasm_error_at(position(), "Ref count value must be 1 for %s/incr\n", opcode_name());
                return false;
            }
        } else if (cmd == "push" || cmd == "pop") {
            // For push and pop this is a number from 0 to 7 and not a count, so zero is valid. For
            // that reason check_sequence does not derive a register run from it and emit does not
            // turn it into a word_cnt name.
            if (n < 0 || n > 7) {
                mcasm_error_at(position(),
                               "5th operand for %s opcode (doing push/pop) must be >= 0 and <= 7.\n",
                               opcode_name());
                return false;
            }
        } else {
            // An indirect FIFO transfer of the SDRAM moves up to eight
            // quadwords: the chip takes the count from the override word
            // or the word's full 3-bit field.
            const bool fifo_indirect =
                is_sdram() && one_of(cmd, {"t_fifo_wr", "r_fifo_rd"}) && has_qualifier("indirect_ref");
            // SRAM and scratch counts are single registers and go up to 8, while SDRAM counts are
            // quadwords and stop at 4, which is 8 registers as well. An SDRAM read of 5 is
            // refused, but r_fifo_rd with indirect_ref may ask for 8.
            int limit = is_sdram() && !fifo_indirect ? 4 : 8;
            if (n < 1 || n > limit) {
                mcasm_error_at(position(), "5th operand for %s opcode must be >= 1 and <= %d.\n",
                               opcode_name(), limit);
                return false;
            }
            if (cmd == "unlock" && n != 1) {
                mcasm_error_at(position(), "5th operand for %s opcode/unlock must be 1.\n", opcode_name());
                return false;
            }
        }
    }
    if (operand_count() >= 6) {
        mcasm_error_at(position(), "Too many operands supplied for %s opcode.\n", opcode_name());
        return false;
    }
    // All of these are claimed for each memory, including the ones that some memories do not take.
    // The later rules refuse those with a message that names the real conflict, instead of leaving
    // them to the general report of unexpected tokens.
    for (const char* q : {"ctx_swap", "voluntary_swap", "sig_done", "chain_ref", "defer", "ordered",
                          "optimize_mem", "priority"})
        verify_token(q);
    // The CRC qualifiers on a plain sdram word are claimed only if the lowest targeted revision is
    // 5 or more. With a lower one, or with no options set, a compute_crc stays unclaimed and
    // finish deals with it.
    if (crc_form) {
        if (!crc_rules())
            return false;
    } else if (is_sdram() && mcasm_options && mcasm_options->revision_min >= 5) {
        if (!crc_qualifier_rules())
            return false;
    }
    if (kind == UK_SCRATCH) {
        for (const char* q : {"ordered", "optimize_mem", "priority"}) {
            if (has_qualifier(q)) {
                mcasm_error_at(position(), "\"%s\" is an invalid qualifier for a %s opcode.\n", q,
                               opcode_name());
                return false;
            }
        }
    }
    // A locking read has to put the thread to sleep until it completes: sig_done or voluntary_swap
    // is not accepted in place of ctx_swap.
    if (cmd == "read_lock" && !has_qualifier("ctx_swap")) {
        mcasm_error_at(position(), "A %s/read_lock ref is illegal without the \"ctx_swap\" switch.\n",
                       opcode_name());
        return false;
    }
    if (cmd == "unlock" &&
        (has_qualifier("sig_done") || has_qualifier("ctx_swap") || has_qualifier("voluntary_swap"))) {
        mcasm_error_at(position(),
                       "A %s/unlock ref cannot specify the \"sig_done\" or context swap switch.\n",
                       opcode_name());
        return false;
    }
    // At most one of the three ordering qualifiers may be given. Each possible pair is listed
    // once, so the order in which they were written does not matter.
    static const char* const exclusive[][2] = {
        {"ordered", "optimize_mem"}, {"ordered", "priority"}, {"priority", "optimize_mem"}};
    for (const auto& pair : exclusive) {
        if (has_qualifier(pair[0]) && has_qualifier(pair[1])) {
            mcasm_error_at(position(), "\"%s\" and \"%s\" are mutually exclusive qualifiers for %s opcode.\n",
                           pair[0], pair[1], opcode_name());
            return false;
        }
    }
    if (!is_sdram()) {
        if (has_qualifier("chain_ref")) {
            mcasm_error_at(position(), "\"chain_ref\" is invalid with %s opcode.\n", opcode_name());
            return false;
        }
        // For SRAM, optimize_mem goes with commands such as read, read_lock and pop, but not with
        // the ones listed here, which send data to the memory.
        if (has_qualifier("optimize_mem") && one_of(cmd, {"write", "write_unlock", "push", "bit_wr"})) {
            mcasm_error_at(position(), "\"%s\" is invalid with %s/%s opcode.\n", "optimize_mem",
                           opcode_name(), cmd.c_str());
            return false;
        }
    } else if (has_qualifier("chain_ref") && has_qualifier("optimize_mem")) {
        mcasm_error_at(position(),
                       "\"%s\" is incompatible with \"%s\"; use \"priority\" or \"ordered\" qualifiers "
                       "instead.\n",
                       "optimize_mem", "chain_ref");
    }
    if (!check_signal_qualifiers(true))
        return false;
    // This has to follow the CRC rules, because crc_qualifier_rules may have added an indirect_ref
    // that the source left out. The added one then goes through the same check as a written one.
    if (verify_token("indirect_ref") && !check_indirect_ref())
        return false;
    return finish();
}

// Inserts a qualifier that the source left out, in front of the given token, or at the end if
// before is null or is not found. The new token takes the instruction's position, so messages
// about it point to the right place.
void Uword_mem::add_qualifier(const char* name, Uword_token* before)
{
    auto t = std::make_unique<Uword_token>();
    t->name = name;
    t->pos = position();
    t->leading = " ";
    // The plain pointer is taken before ownership moves into the token list. It stays valid
    // because the list moves the owning pointers and not the token itself.
    Uword_token* added = t.get();
    auto at = tokens.end();
    for (auto it = tokens.begin(); it != tokens.end(); ++it)
        if (it->get() == before)
            at = it;
    if (at == tokens.end()) {
        // The last token's trailing text (line end, comment) stays last.
        Uword_token* last = tokens.back().get();
        added->trailing = last->trailing;
        last->trailing.clear();
    }
    tokens.insert(at, std::move(t));
    // Entering the token in consumed marks it as already claimed, so that the instruction does not
    // report its own addition as unexpected.
    consumed.push_back(added);
}

// Shared by sdram_crc and by the older compute_crc qualifier, which spell the masks differently.
// The format is a printf pattern with one number: "mask_%d_bytes" gives mask_0_bytes to
// mask_7_bytes, and "crc_mask_%d" gives crc_mask_0 to crc_mask_7.
bool Uword_mem::crc_mask_rules(const char* mask_format, bool needs_chain_ref, const char* sig_done_text)
{
    verify_token("mask_right");
    verify_token("mask_left");
    const std::string cmd = command();
    // Verification changes the word here: the unused transfer register field of a FIFO move is
    // overwritten with the CRC placeholder. The command must have passed the "--" test in
    // verify_operands before this happens.
    if (cmd == "t_fifo_wr" || cmd == "r_fifo_rd")
        operand(2)->set_name("--CRC--");
    // The numbered masks belong to t_fifo_wr alone. With another command they are not claimed
    // here, so they are left for finish.
    if (cmd != "t_fifo_wr")
        return true;
    int masks = 0;
    // All eight names are tried before the count is judged, so that each mask present is claimed.
    // Having no mask is accepted, and two are an error.
    for (int i = 0; i < 8; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, mask_format, i);
        if (verify_token(name))
            ++masks;
    }
    if (masks > 1) {
        mcasm_error_at(position(), "Multiple crc_mask tokens specified for opcode \"%s\".\n", opcode_name());
        return false;
    }
    if (has_qualifier("sig_done")) {
        mcasm_error_at(position(), "%s", sig_done_text);
        return false;
    }
    // Only the sdram_crc form demands chain_ref; the compute_crc path passes false.
    if (needs_chain_ref && !has_qualifier("chain_ref")) {
        mcasm_error_at(position(), "Missing \"chain_ref\" token\n");
        return false;
    }
    return true;
}

// A CRC form whose command cannot carry it: the word would run as a plain
// access, so it is refused with the command named.
static bool refuse_crc_command(Uword* u, const std::string& cmd, const char* token)
{
    mcasm_error_at(u->position(), "The \"%s\" command cannot be used with \"%s\" in %s opcode.\n",
                   cmd.c_str(), token, u->opcode_name());
    return false;
}

// Handles three separate forms: starting a CRC with a write, reading a residue back, and the
// remaining accesses, where the masks apply. The first two return from their own blocks, so the
// mask rules are not reached for them.
bool Uword_mem::crc_rules()
{
    Uword_token* tx = verify_token("tx_initiate");
    Uword_token* rx = verify_token("rx_initiate");
    verify_token("write_residue");
    Uword_token* read_residue = verify_token("read_residue");
    verify_token("indirect_ref");
    const std::string cmd = command();
    if (tx || rx) {
        if (read_residue) {
            mcasm_error_at(position(),
                           "Tokens '?x_initiate', and 'read_residue' are mutually exclusive for opcode "
                           "\"%s\".\n",
                           opcode_name());
            return false;
        }
        const char* initiate = tx ? "tx_initiate" : "rx_initiate";
        // Starting a CRC is tied to a write that has both indirect_ref and chain_ref and no
        // sig_done. Unlike the older qualifiers on sdram, a missing indirect_ref is an error here
        // and is not filled in.
        if (cmd != "write")
            return refuse_crc_command(this, cmd, initiate);
        if (!has_qualifier("indirect_ref")) {
            mcasm_error_at(position(), "Missing \"indirect_ref\" token\n");
            return false;
        }
        if (!has_qualifier("chain_ref")) {
            mcasm_error_at(position(), "Missing \"chain_ref\" token\n");
            return false;
        }
        if (has_qualifier("sig_done")) {
            mcasm_error_at(position(), "'sig_done' is not allowed with token \"%s\"..\n", initiate);
            return false;
        }
        // The bit_swap qualifier is claimed only in the initiate and residue forms. On the mask
        // form it remains for the report of unexpected tokens.
        verify_token("bit_swap");
        return true;
    }
    if (read_residue) {
        if (cmd != "read")
            return refuse_crc_command(this, cmd, "read_residue");
        if (!has_qualifier("indirect_ref")) {
            mcasm_error_at(position(), "Missing \"indirect_ref\" token\n");
            return false;
        }
        verify_token("bit_swap");
        return true;
    }
    for (const char* q : {"optimize_mem", "priority"}) {
        if (has_qualifier(q)) {
            mcasm_error_at(position(), "\"%s\" is an invalid qualifier for instruction \"%s\"..\n", q,
                           opcode_name());
            return false;
        }
    }
    return crc_mask_rules("mask_%d_bytes", true,
                          "sig_done token is not allowed on \"sdram[t_fifo_wr,...], compute_crc\".\n");
}

// Handles the older way of asking for CRC work, through qualifiers on a plain sdram word. They
// still work but draw a warning. One job per word is allowed: compute, initiate, one of the loads,
// or read. A word without them passes through unchanged.
bool Uword_mem::crc_qualifier_rules()
{
    verify_token("indirect_ref");
    Uword_token* compute = verify_token("compute_crc");
    Uword_token* initiate = verify_token("initiate_crc");
    Uword_token* load_crc = verify_token("load_crc");
    Uword_token* load_tx = verify_token("load_tx_crc");
    Uword_token* load_rx = verify_token("load_rx_crc");
    Uword_token* read_crc = verify_token("read_crc");
    verify_token("align_left");
    verify_token("align_right");
    int loads = (load_crc ? 1 : 0) + (load_tx ? 1 : 0) + (load_rx ? 1 : 0);
    if (loads > 1) {
        mcasm_error_at(position(),
                       "Tokens 'load_crc', 'load_tx_crc', and 'load_rx_crc' are mutually exclusive for "
                       "opcode \"%s\".\n",
                       opcode_name());
        return false;
    }
    // The count above has ruled out two loads at once, so this picks the single one present, or
    // null. The pointer also serves as the place to insert before and as the name used in
    // messages.
    Uword_token* load = load_crc ? load_crc : load_tx ? load_tx : load_rx;
    const std::string cmd = command();
    // The jobs are tested from compute down to read_crc. Each branch needs to look only for
    // conflicts with the ones after it, because the earlier ones are already known to be absent.
    if (!compute) {
        if (initiate) {
            mcasm_warning_at(
                position(),
                "\"initiate_crc\" token will be phased out. Please use \"sdram_crc\" instruction.\n");
            if (load || read_crc) {
                mcasm_error_at(position(),
                               "Tokens 'compute_crc', 'initiate_crc', 'load_crc', & 'read_crc' are "
                               "mutually exclusive for opcode \"%s\".\n",
                               opcode_name());
                return false;
            }
            if (cmd != "write")
                return refuse_crc_command(this, cmd, "initiate_crc");
            // Starting a CRC implies the indirect form, so a missing indirect_ref is added at the
            // end of the word. The load and read branches below put it directly in front of their
            // own token instead.
            if (!has_qualifier("indirect_ref"))
                add_qualifier("indirect_ref", nullptr);
            return true;
        }
        if (load) {
            mcasm_warning_at(
                position(), "\"load_crc\" token will be phased out. Please use \"sdram_crc\" instruction.\n");
            if (read_crc) {
                mcasm_error_at(position(),
                               "Tokens 'compute_crc', 'initiate_crc', 'load_crc', & 'read_crc' are "
                               "mutually exclusive for opcode \"%s\".\n",
                               opcode_name());
                return false;
            }
            if (cmd != "write")
                return refuse_crc_command(this, cmd, load->name.c_str());
            if (!has_qualifier("indirect_ref"))
                add_qualifier("indirect_ref", load);
            // Only the transmit load excludes sig_done; load_crc and load_rx_crc may be combined
            // with it.
            if (load_tx && has_qualifier("sig_done")) {
                mcasm_error_at(position(),
                               "Tokens 'load_tx_crc', and 'sig_done' are mutually exclusive for opcode "
                               "\"%s\".\n",
                               opcode_name());
                return false;
            }
            return true;
        }
        if (read_crc) {
            mcasm_warning_at(
                position(), "\"read_crc\" token will be phased out. Please use \"sdram_crc\" instruction.\n");
            if (cmd != "read")
                return refuse_crc_command(this, cmd, "read_crc");
            if (!has_qualifier("indirect_ref"))
                add_qualifier("indirect_ref", read_crc);
            return true;
        }
        return true;
    }
    mcasm_warning_at(position(),
                     "\"compute_crc\" token will be phased out. Please use \"sdram_crc\" instruction.\n");
    if (initiate || load || read_crc) {
        mcasm_error_at(position(),
                       "Tokens 'compute_crc', 'initiate_crc', 'load_crc' and 'read_crc' are mutually "
                       "exclusive for opcode \"%s\".\n",
                       opcode_name());
        return false;
    }
    for (const char* q : {"optimize_mem", "priority"}) {
        if (has_qualifier(q)) {
            mcasm_error_at(position(),
                           "\"%s\" is an invalid qualifier for opcode \"%s\" when using the \"%s\" "
                           "qualifier.\n",
                           q, opcode_name(), "compute_crc");
            return false;
        }
    }
    return crc_mask_rules("crc_mask_%d", false,
                          "sig_done token is not allowed on \"sdram[t_fifo_wr,...], compute_crc\".\n");
}

// The number of registers follows from the count: a read of 4 needs a run of 4 in SRAM or scratch,
// but 8 in SDRAM. Words without a named register, and commands whose fifth operand is not a count,
// skip the run check and go straight to the deferment check.
bool Uword_mem::check_sequence()
{
    const std::string cmd = command();
    if (operand_text(2) != "--" && !one_of(cmd, {"push", "pop", "bit_wr"}) && operand_is_number(5)) {
        int needed = is_sdram() ? 2 * count() : count();
        if (!check_xfer_group(2, needed))
            return false;
    }
    return check_defer_shadow();
}

// An indirect reference takes part of its description from the instruction before it. The flag
// ties the two together, so nothing may be put between them.
int Uword_mem::adjacency_flags(bool successor_query)
{
    int flags = Uword::adjacency_flags(successor_query);
    if (has_qualifier("indirect_ref"))
        flags |= ADJ_DEPENDS_ON_PREVIOUS;
    return flags;
}

// Names the register that the reference fills, or null if it fills none. The test_and_ variants of
// bit_wr bring a value back, while set_bits and clear_bits do not. Such a bit_wr has the same
// register here and in write_xfer_register, since it supplies the bits and receives the result.
Register* Uword_mem::dest_register()
{
    const std::string cmd = command();
    const std::string op = operand_text(5);
    if (one_of(cmd, {"read", "read_lock", "pop"}) ||
        (cmd == "bit_wr" && (op == "test_and_set_bits" || op == "test_and_clear_bits")))
        return Register::get_Reg(operand(2));
    return nullptr;
}

Register* Uword_mem::write_xfer_register()
{
    if (one_of(command(), {"write", "write_unlock", "bit_wr"}))
        return Register::get_Reg(operand(2));
    return nullptr;
}

int Uword_mem::xfer_register_count()
{
    const std::string cmd = command();
    if (one_of(cmd, {"unlock", "incr", "push", "t_fifo_rd", "t_fifo_wr"}))
        return 0;
    // An SDRAM count of 3 covers six registers, while the same count in SRAM or scratch covers
    // three.
    if (one_of(cmd, {"read", "read_lock", "write", "write_unlock"}))
        return is_sdram() ? 2 * count() : count();
    return 1;
}

// Tells whether the memory still has to read reg for this word, which covers the whole run and not
// just the named register. An SDRAM write of 2 that starts at address 0 uses 0 to 3. A bit_wr uses
// one register, as its fifth operand is no count.
bool Uword_mem::uses_as_write_data(Register* reg)
{
    const std::string cmd = command();
    if (!one_of(cmd, {"write", "write_unlock", "bit_wr"}))
        return false;
    int n = cmd == "bit_wr" ? 1 : (is_sdram() ? 2 * count() : count());
    return in_sequence(Register::get_Reg(operand(2)), reg, n);
}

// Scratch memory has no unit number of its own; it is reached through the FBI and reports that
// unit.
int Uword_mem::memory_unit()
{
    if (kind == UK_SDRAM)
        return UNIT_SDRAM;
    if (kind == UK_SRAM)
        return UNIT_SRAM;
    return UNIT_FBI;
}

// With ctx_swap the thread sleeps until its own memory unit signals. Without it the answer is true
// for unit 0 only, the number that stands for none of the named units; voluntary_swap falls on
// this side too.
bool Uword_mem::waits_for_signal(int unit)
{
    return has_qualifier("ctx_swap") ? unit == memory_unit() : unit == 0;
}

void Uword_mem::emit(FILE* f, bool line_records)
{
    if (!rewritten) {
        // A read of 2 goes out with word_cnt_2, but a pop with 2 keeps the plain number. Passing 0
        // tells rewrite_address_form to leave the fifth operand alone.
        bool counted = !one_of(command(), {"push", "pop", "bit_wr"});
        rewrite_address_form(counted ? 5 : 0);
    }
    Uword_reference::emit(f, line_records);
}

// ---- pci_dma ----------------------------------------------------------------------------

bool Uword_pci_dma::verify_operands(Register* a, Register* b)
{
    // The operands are the address pair and the queue, with no transfer register and no count.
    // Neither chain_ref nor indirect_ref is claimed, so they are not accepted on this instruction.
    if (!refuse_absolute(a, b))
        return false;
    if (!check_address_operands(1, 2))
        return false;
    if (!operand(3)) {
        mcasm_error_at(position(), "Missing queue specifier for %s opcode.\n", opcode_name());
        return false;
    }
    std::string queue = operand_text(3);
    if (!one_of(queue, {"order_queue", "any_queue"})) {
        mcasm_error_at(position(), "Invalid queue specifier, \"%s\", specified for %s opcode.\n",
                       queue.c_str(), opcode_name());
        return false;
    }
    if (operand_count() >= 4) {
        mcasm_error_at(position(), "Too many operands supplied for %s opcode.\n", opcode_name());
        return false;
    }
    for (const char* q : {"ctx_swap", "voluntary_swap", "sig_done", "defer"})
        verify_token(q);
    if (!check_signal_qualifiers(false))
        return false;
    return finish();
}

void Uword_pci_dma::emit(FILE* f, bool line_records)
{
    if (!rewritten)
        rewrite_address_form(0);
    Uword_reference::emit(f, line_records);
}

// ---- csr --------------------------------------------------------------------------------

bool Uword_csr::verify_operands(Register*, Register*)
{
    // The operands are the command, the transfer register, the register name and, for some
    // registers, a count. The minimum of three is tested first so that the steps below can use
    // them.
    if (operand_count() < 3) {
        mcasm_error_at(position(), "Too few operands found for %s opcode.\n", opcode_name());
        return false;
    }
    const Csr_entry* csr = find_csr(operand_text(3));
    if (!csr) {
        mcasm_error_at(position(), "Invalid CSR register name for %s opcode.\n", opcode_name());
        return false;
    }
    // The table is shared with fast_wr, so finding the name is not enough: CSR_CSR says that this
    // instruction may reach the register. CSR_READ and CSR_WRITE then decide on the direction
    // further down.
    if (!(csr->flags & CSR_CSR)) {
        mcasm_error_at(position(), "CSR \"%s\" invalid for %s opcode.\n", operand_text(3).c_str(),
                       opcode_name());
        return false;
    }
    const std::string cmd = operand_text(1);
    // Unlike the memory references, this has no exception for indirect_ref: a transfer register
    // must be named.
    if (operand_text(2) == "--") {
        mcasm_error_at(position(), "A valid transfer register must be specified for %s/%s cmd.\n",
                       opcode_name(), cmd.c_str());
        return false;
    }
    if (!check_xfer_operand(2, false))
        return false;
    if (cmd != "read" && cmd != "write") {
        mcasm_error_at(position(), "Invalid CSR command, \"%s\", specified for %s opcode.\n", cmd.c_str(),
                       opcode_name());
        return false;
    }
    if (cmd == "write" && !(csr->flags & CSR_WRITE)) {
        mcasm_error_at(position(), "CSR \"%s\" not valid for write.\n", operand_text(3).c_str());
        return false;
    }
    if (cmd == "read" && !(csr->flags & CSR_READ)) {
        mcasm_error_at(position(), "CSR \"%s\" not valid for read.\n", operand_text(3).c_str());
        return false;
    }
    Register* xfer = Register::get_Reg(operand(2));
    // Some registers move two words, so the named transfer register must have at least one
    // follower. A register that is not found has a run of 0 and is refused as well.
    if ((csr->flags & CSR_TWO_XFERS) && xfer_sequence_length(xfer) < 2) {
        mcasm_error_at(
            position(),
            "CSR accesses to register \"%s\" refers to register \"%s\", which must be related to a following "
            "transfer register.\n",
            operand_text(3).c_str(), operand_text(2).c_str());
        return false;
    }
    // A fourth operand is looked at only if the register takes a count. In the other cases, and
    // with five operands or more, the branch below refuses the word.
    if ((csr->flags & CSR_XFER_COUNT) && operand_count() == 4) {
        int32_t n = 0;
        if (!check_operand(4, OPND_CONST, &n))
            return false;
        if (n < 1 || n > 4) {
            mcasm_error_at(position(), "The transfer count must be between 1 and 4: %d\n", n);
            return false;
        }
        // The count includes the named register, while the message gives the followers. A count of
        // 3 on a run of 2 is refused with the text asking for 2 following registers.
        if (xfer_sequence_length(xfer) < n) {
            mcasm_error_at(
                position(),
                "CSR accesses to register \"%s\" refers to register \"%s\", which must be related to %d "
                "following transfer registers.\n",
                operand_text(3).c_str(), operand_text(2).c_str(), n - 1);
            return false;
        }
    } else if (operand_count() >= 4) {
        mcasm_error_at(position(), "Too many operands found for %s opcode.\n", opcode_name());
        return false;
    }
    for (const char* q : {"ctx_swap", "voluntary_swap", "sig_done", "defer"})
        verify_token(q);
    if (!check_signal_qualifiers(false))
        return false;
    if (verify_token("indirect_ref") && !check_indirect_ref())
        return false;
    return finish();
}

int Uword_csr::adjacency_flags(bool successor_query)
{
    int flags = Uword::adjacency_flags(successor_query);
    if (has_qualifier("indirect_ref"))
        flags |= ADJ_DEPENDS_ON_PREVIOUS;
    return flags;
}

Register* Uword_csr::dest_register()
{
    return operand_text(1) == "read" ? Register::get_Reg(operand(2)) : nullptr;
}

Register* Uword_csr::write_xfer_register()
{
    return operand_text(1) == "write" ? Register::get_Reg(operand(2)) : nullptr;
}

// A count written in the source wins. Otherwise the table decides between two and one, and an
// unknown name falls back to one.
int Uword_csr::xfer_register_count()
{
    int32_t n = 0;
    if (operand_is_number(4, &n))
        return n;
    const Csr_entry* csr = find_csr(operand_text(3));
    return csr && (csr->flags & CSR_TWO_XFERS) ? 2 : 1;
}

bool Uword_csr::uses_as_write_data(Register* reg)
{
    return reg && operand_text(1) == "write" && reg == Register::get_Reg(operand(2));
}

void Uword_csr::emit(FILE* f, bool line_records)
{
    if (!rewritten) {
        // Puts the first spelling from the table in place of an alias, so that the output has one
        // name per register: rdybus_sync_cnt_def is written as rdybus_synch_count_default.
        if (const Csr_entry* csr = find_csr(operand_text(3)))
            operand(3)->set_name(csr->name);
        int32_t n = 0;
        if (operand_is_number(4, &n) && n >= 1 && n <= 8)
            operand(4)->set_name("word_cnt_" + std::to_string(n));
    }
    Uword_reference::emit(f, line_records);
}

// ---- hash -------------------------------------------------------------------------------

bool Uword_hash::verify_operands(Register*, Register*)
{
    if (operand_count() == 0) {
        mcasm_error_at(position(), "Too few operands found for %s opcode.\n", opcode_name());
        return false;
    }
    if (operand_count() >= 2) {
        mcasm_error_at(position(), "Too many operands found for %s opcode.\n", opcode_name());
        return false;
    }
    if (!check_operand(1, OPND_CTX_REG))
        return false;
    // The digit in these names is the number of hashes, and check_sequence and xfer_register_count
    // read it from the text. A new hash opcode has to keep this pattern or change both.
    if (!one_of(source_opcode, {"hash1_48", "hash2_48", "hash3_48", "hash1_64", "hash2_64", "hash3_64"})) {
        mcasm_error_at(position(), "Invalid CSR register name for %s opcode.\n", opcode_name());
        return false;
    }
    if (operand_text(1) == "--") {
        mcasm_error_at(position(), "A valid transfer register must be specified for %s cmd.\n",
                       opcode_name());
        return false;
    }
    if (!check_xfer_operand(1, false))
        return false;
    for (const char* q : {"ctx_swap", "voluntary_swap", "sig_done", "defer"})
        verify_token(q);
    if (!check_signal_qualifiers(false))
        return false;
    if (verify_token("indirect_ref") && !check_indirect_ref())
        return false;
    return finish();
}

// Each hash takes two transfer registers, whether it is the 48-bit or the 64-bit kind, so hash2_48
// and hash2_64 both give 4.
int Uword_hash::xfer_register_count()
{
    if (source_opcode.compare(0, 5, "hash1") == 0)
        return 2;
    if (source_opcode.compare(0, 5, "hash2") == 0)
        return 4;
    if (source_opcode.compare(0, 5, "hash3") == 0)
        return 6;
    return 0;
}

bool Uword_hash::check_sequence()
{
    // The digit follows the five-character index 0 to 4 of the name: in "hash3_64" position 4
    // holds '3', which gives a need of 6. A shorter name is treated as a single hash. The numbers
    // must agree with xfer_register_count.
    char digit = source_opcode.size() > 4 ? source_opcode[4] : '1';
    int needed = digit == '2' ? 4 : digit == '3' ? 6 : 2;
    if (!check_xfer_group(1, needed))
        return false;
    return check_defer_shadow();
}

int Uword_hash::adjacency_flags(bool successor_query)
{
    int flags = Uword::adjacency_flags(successor_query);
    if (has_qualifier("indirect_ref"))
        flags |= ADJ_DEPENDS_ON_PREVIOUS;
    return flags;
}

// ---- fast_wr ----------------------------------------------------------------------------

bool Uword_fast_wr::verify_operands(Register*, Register*)
{
    if (operand_count() == 0) {
        mcasm_error_at(position(), "No operands supplied for %s opcode.\n", opcode_name());
        return false;
    }
    if (operand_count() >= 3) {
        mcasm_error_at(position(), "Too many operands supplied for %s opcode.\n", opcode_name());
        return false;
    }
    if (!operand_is_number(1)) {
        mcasm_error_at(position(),
                       "A recognized numeric specifier was not supplied for immediate data to %s opcode.\n",
                       opcode_name());
        return false;
    }
    // The immediate has ten bits, so 1023 is the largest value accepted. Registers are not allowed
    // in this place at all, as the number test above shows.
    if (operand(1)->does_not_fit(1023)) {
        mcasm_error_at(position(), "Immediate operand, %s, cannot fit in 10-bit field in %s opcode.\n",
                       operand_text(1).c_str(), opcode_name());
        return false;
    }
    if (!operand(2)) {
        mcasm_error_at(position(), "Fast_wr address operand is missing.\n");
        return false;
    }
    const Csr_entry* csr = find_csr(operand_text(2));
    if (!csr) {
        mcasm_error_at(position(), "Invalid CSR register name for %s opcode.\n", opcode_name());
        return false;
    }
    // The register must be marked for fast writes; one that only csr can reach is refused although
    // its name is known.
    if (!(csr->flags & CSR_FAST_WR)) {
        mcasm_error_at(position(), "CSR \"%s\" invalid for %s opcode.\n", operand_text(2).c_str(),
                       opcode_name());
        return false;
    }
    if (verify_token("indirect_ref") && !check_indirect_ref())
        return false;
    // Apart from indirect_ref no qualifier is claimed, so sig_done, ctx_swap or defer on this
    // instruction ends up in this report.
    report_unexpected_tokens();
    return !qualifier_error;
}

// The tie to the preceding word is set whether or not indirect_ref is present, unlike in the
// memory and CSR references.
int Uword_fast_wr::adjacency_flags(bool successor_query)
{
    return Uword::adjacency_flags(successor_query) | ADJ_DEPENDS_ON_PREVIOUS;
}

void Uword_fast_wr::emit(FILE* f, bool line_records)
{
    if (!rewritten) {
        // The flag is set here because this emit goes directly to Uword::emit and does not pass
        // through Uword_reference::emit.
        rewritten = true;
        if (const Csr_entry* csr = find_csr(operand_text(2)))
            operand(2)->set_name(csr->name);
    }
    Uword::emit(f, line_records);
}

// ---- r_fifo_rd, t_fifo_wr -------------------------------------------------------------------

int Uword_fifo::count() const
{
    // A missing or non-numeric count reads as 1. The value is in quadwords, which is why the other
    // methods of this class double it.
    int32_t n = 1;
    if (!operand_is_number(4, &n))
        return 1;
    return n;
}

// One class serves both directions, and the operands are the same for each: the transfer register,
// the address pair and the count. The registers come from the SRAM bank, although the FIFO moves
// quadwords.
bool Uword_fifo::verify_operands(Register* a, Register* b)
{
    verify_token("no_option");
    verify_token("no_signal");
    if (!refuse_absolute(a, b))
        return false;
    if (!check_address_operands(2, 3))
        return false;
    if (!operand(1)) {
        mcasm_error_at(position(), "A transfer register must be specified for %s cmd.\n", opcode_name());
        return false;
    }
    if (operand_text(1) == "--") {
        if (!has_qualifier("indirect_ref")) {
            mcasm_error_at(position(), "A valid transfer register must be specified for %s cmd.\n",
                           opcode_name());
            return false;
        }
    } else if (!check_xfer_operand(1, false)) {
        return false;
    }
    Uword_token* fourth = operand(4);
    if (!fourth) {
        mcasm_error_at(position(), "4th operand for %s opcode does not exist.\n", opcode_name());
        return false;
    }
    int32_t n = 0;
    if (!fourth->numeric_value(&n)) {
        mcasm_error_at(position(), "4th operand for %s opcode is not a valid reference count.\n",
                       opcode_name());
        return false;
    }
    // The word's count field holds up to eight quadwords; a context's
    // own transfer registers hold four, so more goes only indirect.
    const int limit = has_qualifier("indirect_ref") ? 8 : 4;
    if (n < 1 || n > limit) {
        mcasm_error_at(position(), "4th operand for %s opcode must be >= 1 and <= %d.\n", opcode_name(),
                       limit);
        return false;
    }
    if (operand_count() >= 5) {
        mcasm_error_at(position(), "Too many operands supplied for %s opcode.\n", opcode_name());
        return false;
    }
    for (const char* q : {"ctx_swap", "voluntary_swap", "sig_done", "defer"})
        verify_token(q);
    if (!check_signal_qualifiers(false))
        return false;
    if (verify_token("indirect_ref") && !check_indirect_ref())
        return false;
    return finish();
}

bool Uword_fifo::check_sequence()
{
    // Three quadwords need a run of six registers. An indirect word is exempt, since the registers
    // it really uses may not be the ones named here.
    if (!has_qualifier("indirect_ref") && operand_text(1) != "--" && !check_xfer_group(1, 2 * count()))
        return false;
    return check_defer_shadow();
}

int Uword_fifo::adjacency_flags(bool successor_query)
{
    return Uword::adjacency_flags(successor_query) | ADJ_DEPENDS_ON_PREVIOUS;
}

// The kind gives the direction: r_fifo_rd fills the transfer registers and t_fifo_wr empties them.
// For a given word, at least one of this method and write_xfer_register therefore gives null.
Register* Uword_fifo::dest_register()
{
    return kind == UK_R_FIFO_RD ? Register::get_Reg(operand(1)) : nullptr;
}

Register* Uword_fifo::write_xfer_register()
{
    return kind == UK_T_FIFO_WR ? Register::get_Reg(operand(1)) : nullptr;
}

int Uword_fifo::xfer_register_count()
{
    return 2 * count();
}

bool Uword_fifo::uses_as_write_data(Register* reg)
{
    return kind == UK_T_FIFO_WR && in_sequence(Register::get_Reg(operand(1)), reg, 2 * count());
}

void Uword_fifo::emit(FILE* f, bool line_records)
{
    if (!rewritten)
        rewrite_address_form(4);
    Uword_reference::emit(f, line_records);
}

// ---- local_csr_rd, local_csr_wr -----------------------------------------------------------

bool Uword_local_csr_rd::verify_operands(Register*, Register*)
{
    if (operand_count() < 1) {
        mcasm_error_at(position(), "Too few operands found for %s opcode.\n", opcode_name());
        return false;
    }
    if (operand_count() > 1) {
        mcasm_error_at(position(), "Too many operands found for %s opcode.\n", opcode_name());
        return false;
    }
    if (!is_local_csr_name(operand_text(1))) {
        mcasm_error_at(position(), "Invalid Fbox CSR register name for %s opcode.\n", opcode_name());
        return false;
    }
    // No qualifier is claimed before this point, so whatever is attached to the word goes into the
    // report.
    report_unexpected_tokens();
    return !qualifier_error;
}

bool Uword_local_csr_rd::check_sequence()
{
    return check_local_csr_sequence(this);
}

bool Uword_local_csr_wr::verify_operands(Register*, Register*)
{
    if (operand_count() < 2) {
        mcasm_error_at(position(), "Too few operands found for %s opcode.\n", opcode_name());
        return false;
    }
    if (operand_count() > 2) {
        mcasm_error_at(position(), "Too many operands found for %s opcode.\n", opcode_name());
        return false;
    }
    if (!is_local_csr_name(operand_text(1))) {
        mcasm_error_at(position(), "Invalid Fbox CSR register name for %s opcode.\n", opcode_name());
        return false;
    }
    int32_t value = 0;
    if (!check_operand(2, OPND_CONST | OPND_CTX_REG, &value))
        return false;
    // A constant is accepted in one case only, zero into ctx_enables, because that has an opcode
    // of its own in the output. Other values and other registers must go through a context
    // register.
    if (operand_is_number(2)) {
        if (operand_text(1) != "ctx_enables") {
            mcasm_error_at(position(), "The only valid CSR for constants is CTX_ENABLES.\n");
            return false;
        }
        if (value != 0) {
            mcasm_error_at(position(), "The only valid constant for %s opcode is zero.\n", opcode_name());
            return false;
        }
    }
    report_unexpected_tokens();
    return !qualifier_error;
}

bool Uword_local_csr_wr::check_sequence()
{
    return check_local_csr_sequence(this);
}

void Uword_local_csr_wr::emit(FILE* f, bool line_records)
{
    if (!rewritten) {
        rewritten = true;
        // The constant form gets its own name: writing 0 to ctx_enables goes out as source_opcode
        // with _z added, while a register source keeps the plain opcode.
        if (operand_is_number(2))
            opcode->set_name(source_opcode + "_z");
    }
    Uword::emit(f, line_records);
}
