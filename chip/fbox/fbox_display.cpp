/*
 * Formats the state of one microengine as text and prints it through sim_print. fbox_debug_dump
 * picks by art.debug between the one-word summary, the stage displays and the status. Both the
 * summary and the stage displays call fbox_produce_signals before they read control and datapath
 * fields. The formatters signal_state, cc_text and prune_prefix_comments each return a pointer
 * into a static string, so a result has to be printed or copied before the same formatter runs
 * again. Source text reaches the output through print_source, which applies the pruning, while the
 * miscompare context prints its lines unpruned.
 */
#include "chip/fbox/fbox_display.h"

#include <cinttypes>
#include <string>

#include "chip/fbox/fbox.h"
#include "chip/refs/meta_tag.h"
#include "chip/refs/ref_display.h"
#include "chip/refs/ref_packet.h"
#include "kernel/messages.h"
#include "kernel/names.h"
#include "kernel/sim/schedule.h"
#include "kernel/state/state.h"

namespace {

// Indexed directly by p3_alu_op & 15, so the position of a name is its encoding and all sixteen
// slots must stay filled, the illegal code 11 included.
const char* const alu_op_names[16] = {
    "ALU_OP_B",           "ALU_OP_NOT_B",      "ALU_OP_A_AND_B",   "ALU_OP_A_AND_NOT_B",
    "ALU_OP_NOT_A_AND_B", "ALU_OP_A_XOR_B",    "ALU_OP_A_OR_B",    "ALU_OP_+IFSIGN",
    "ALU_OP_A_MINUS_B",   "ALU_OP_B_MINUS_A",  "ALU_OP_A_PLUS_4B", "**ALU_OP_ILLEGAL**",
    "ALU_OP_A_PLUS_8B",   "ALU_OP_A_PLUS_16B", "ALU_OP_A_PLUS_B",  "ALU_OP_A_PLUS_B_PLUS_CARRY",
};

// Returns an empty string rather than null because the result goes straight to a %s in the
// callers' formats.
const char* aborted_mark(uint32_t abort)
{
    return abort ? "***ABORTED_UWORD***" : "";
}

const char* text_or_empty(const char* t)
{
    return t ? t : "";
}

// A source text, pruned, with a line end; nothing for no text.
void print_source(const char* text)
{
    // Null comes back only for a null text. A text whose lines were all dropped comes back empty
    // and still prints a line end.
    const char* t = prune_prefix_comments(text);
    if (t)
        sim_print("%s\n", t);
}

// Names the A side's first-level selection. The caller supplies the text for an unknown selector,
// so that the printed marker can tell which multiplexer held the bad value.
const char* operand_source(uint32_t mux1, const char* bad)
{
    switch (mux1) {
    case 0: return "GPR-A data";
    case 1: return "immed data";
    case 2: return "writeback bypassed data";
    default: return bad;
    }
}

const char* operand_source_b(uint32_t mux1, const char* bad)
{
    switch (mux1) {
    case 0: return "GPR-B data";
    case 1: return "immed data";
    case 2: return "writeback bypassed data";
    default: return bad;
    }
}

void print_packet(Fbox& f, const Data* packet, uint32_t type)
{
    // An empty latch pointer or an engine without a chip prints nothing, since print_ref needs
    // both a packet and a chip to refer to.
    if (packet && f.chip)
        print_ref(*packet, static_cast<int>(type), *f.chip);
}

int32_t current_cycle()
{
    return fbox_now();
}

}  // namespace

const char* signal_state(uint32_t signals)
{
    static std::string text;
    // The table order is the print order, not the bit order: bit 5 stands before bit 4, so signals
    // 0x30 gives "AUTO_PUSH INTER_THREAD ". Each name ends in a space that serves as the
    // separator.
    static const struct {
        int bit;
        const char* name;
    } order[] = {{0, "SELF "},         {1, "SRAM "},    {2, "SDRAM "},    {3, "FBI "},     {5, "AUTO_PUSH "},
                 {4, "INTER_THREAD "}, {6, "REC_CTL "}, {8, "SEQ_NUM1 "}, {9, "SEQ_NUM2 "}};
    text.clear();
    for (const auto& o : order)
        if (signals >> o.bit & 1)
            text += o.name;
    // Bits 10 and up have no name. They are reported with the low ten masked off, so 0x403 is
    // reported as 400 while the names of bits 0 and 1 still go into the text.
    if (signals >> 10)
        sim_error("Unknown signal detected in signal_state routine:  (%X).\n", signals & ~0x3FFu);
    return text.c_str();
}

const char* cc_text(bool new_ccs, const Fbox& f)
{
    static std::string text;
    // Callers pass p3_load_cc_en as new_ccs: a word that loads the condition codes is shown with
    // the flags the ALU has just made, any other word with the registers as they stand.
    const uint32_t zero = new_ccs ? f.dp.p3_alu_zero : f.ctl.cc_zero;
    const uint32_t neg = new_ccs ? f.dp.p3_alu_neg : f.ctl.cc_neg;
    const uint32_t carry = new_ccs ? f.dp.p3_alu_carry_out : f.ctl.cc_carry;
    text = new_ccs ? "new_ccs:  " : "old_ccs:  ";
    text += zero ? "=0:" : "!=0:";
    text += neg ? "<0:" : ">=0:";
    text += carry ? "carry" : "no_carry";
    return text.c_str();
}

const char* prune_prefix_comments(const char* text)
{
    // With pruning off, or before a schedule exists, the caller's own pointer is returned and the
    // static copy is left alone, so the lifetime of the result depends on the setting.
    if (!text || !sched || !sched->prune_prefix_comments)
        return text;
    static std::string copy;
    copy.clear();
    const char* p = text;
    // One pass handles one line: p is its start, end its line end or the terminator, q its first
    // character that is not blank. For example "; x\nalu\n" is reduced to "alu\n".
    while (*p) {
        const char* end = p;
        while (*end && *end != '\n')
            ++end;
        const char* q = p;
        // The carriage return counts as blank, so an otherwise empty line ending in \r\n is
        // dropped as well.
        while (q < end && (*q == ' ' || *q == '\t' || *q == '\r'))
            ++q;
        // q == end must be tested first: it marks a blank line, and *q would then be the line end
        // or the terminator rather than text.
        const bool drop_kind = q == end || *q == ';' || *q == '.';
        const bool has_end = *end == '\n';
        // A last line of the dropped kind without a line end stays.
        if (!drop_kind || !has_end)
            copy.append(p, has_end ? end + 1 : end);
        // Without a line end, p lands on the terminator and the loop stops; stepping one further
        // would read past the text.
        p = has_end ? end + 1 : end;
    }
    return copy.c_str();
}

void fbox_debug_dump(Fbox& f)
{
    if (!f.art.enable)
        return;
    // Shared by level 3 and the highest levels. Stages go from p4 down to p0, so the word furthest
    // along the pipe is shown first, and each stage has its own switch in art.
    auto stages = [&f] {
        const uint32_t show[5] = {f.art.debug_p0, f.art.debug_p1, f.art.debug_p2, f.art.debug_p3,
                                  f.art.debug_p4};
        for (int s = 4; s >= 0; --s)
            if (show[s])
                fbox_debug_pipe(f, s);
    };
    // Levels 1 and 2 print the same summary and differ only inside it, where level 1 leaves out
    // aborted words. Any value not listed, negative or large, gets the fullest display.
    switch (f.art.debug) {
    case 0: return;
    case 1:
    case 2: print_uword_execution_summary(f); return;
    case 3: stages(); return;
    default:
        print_fbox_status(f);
        stages();
        return;
    }
}

void print_uword_execution_summary(Fbox& f)
{
    fbox_produce_signals(f);
    const Fbox_ctl& c = f.ctl;
    if (c.p3_abort && f.art.debug == 1)
        return;
    // The engine's own mask and the chip-wide one are joined, so a context is shown when either
    // asks for it. Context 2 needs bit 2, mask value 4; with both masks zero nothing is printed.
    const uint32_t mask = f.art.ctx_mask | (f.chip && f.wires.ctx_mask ? *f.wires.ctx_mask : 0);
    if (!(mask >> (c.p3_ctx & 3) & 1))
        return;
    sim_print("==============Uword execution summary in fbox P3 pipe stage (ALU/shifter) for %s in "
              "ctx: %d at fbox cycle %d==============\n",
              f.state_prefix(), static_cast<int>(c.p3_ctx), current_cycle());
    sim_print("uword addr = %d  %s\n", static_cast<int>(f.art.p3_uaddr), aborted_mark(c.p3_abort));
    print_source(f.art.p3_uword_comment);
    // An amount of zero leaves out the shifter line altogether.
    if (c.p3_right_shift_amt) {
        static const char* const shifts[4] = {"right_rotate", "right_shift", "left_shift", "double_shift"};
        // The control holds every amount as a right shift, so a left shift is turned back for
        // display: a stored 28 is shown as left_shift_4.
        const int amount = c.p3_shift_cntl == 2 ? static_cast<int>((32 - c.p3_right_shift_amt) % 32)
                                                : static_cast<int>(c.p3_right_shift_amt);
        sim_print("B input to ALU = %08X = %s_%d(%08X)\n", f.dp.alu_b_in, shifts[c.p3_shift_cntl & 3], amount,
                  f.dp.p3_b_in);
    }
    sim_print("ALU output = %08X = %08X %s %08X;   %s\n", f.dp.alu_out, f.dp.p3_a_in,
              alu_op_names[c.p3_alu_op & 15], f.dp.p3_b_in, cc_text(c.p3_load_cc_en != 0, f));
    // The packet is shown just for words that make a memory, CSR or FIFO reference, and not for an
    // aborted word.
    if (!c.p3_abort && (c.p3_mem_uword || c.p3_csr_uword || c.p3_tfifo_uword || c.p3_rfifo_uword))
        print_packet(f, c.p3_mem_packet.get(), c.p3_packet_type);
}

void fbox_debug_pipe(Fbox& f, int stage)
{
    // Has to come before the fields are read: the ALU flags, for one, are produced lazily and
    // could otherwise be out of date.
    fbox_produce_signals(f);
    const Fbox_ctl& c = f.ctl;
    const Fbox_art& a = f.art;
    const char* p = f.state_prefix();
    const int now = current_cycle();
    switch (stage) {
    case 0: {
        sim_print("==============P0 fbox stage (ustore lookup) for %s in ctx: %d at fbox cycle "
                  "%d===============\n",
                  p, static_cast<int>(c.p0_ctx), now);
        uint32_t addr = c.p0_addr;
        // A large store needs an eleventh address bit, which is kept apart from p0_addr. With
        // p0_addr 5 and that bit set, the address becomes 5 | 1024 = 1029.
        if (f.large_store)
            addr |= (c.TH_UADDR_W10 & 1) << 10;
        Ucode* store = c.ustore.get();
        const int a0 = static_cast<int>(addr);
        // The range test has to precede valid_bit, which takes the address as an index. A missing
        // store, an address beyond the end and a word never written all end in the invalid
        // display.
        if (store && a0 < store->size() && store->Array::valid_bit(a0, 0, 0)) {
            sim_print("ustore addr = %d ==> %08X  %s\n", a0, c.p0_uword, aborted_mark(c.p0_abort));
            print_source(store->source_line(a0));
        } else {
            sim_print("ustore lookup of addr, %d ==> %08X (invalid uword)  %s\n", a0, c.p0_uword,
                      aborted_mark(c.p0_abort));
        }
        return;
    }
    case 1:
        sim_print("==============P1 fbox stage (initial decode) for %s in ctx: %d at fbox cycle "
                  "%d==============\n",
                  p, static_cast<int>(c.p1_ctx), now);
        sim_print("uword addr = %d  %s %s\n", static_cast<int>(a.p1_uaddr), aborted_mark(c.p1_abort),
                  c.p1_stall ? "***STALLED_UWORD***" : "");
        print_source(a.p1_uword_comment);
        return;
    case 2: {
        sim_print("==============P2 fbox stage (operand lookup) for %s in ctx: %d at fbox cycle "
                  "%d==============\n",
                  p, static_cast<int>(c.p2_ctx), now);
        sim_print("uword addr = %d  %s\n", static_cast<int>(a.p2_uaddr), aborted_mark(c.p2_abort));
        print_source(a.p2_uword_comment);
        const char* a_src = "????";
        // The second-level multiplexer decides first; the first-level one matters only for
        // selections 0 and 3. Selection 3 crosses over and takes what the B side's first level
        // chose, so p2_b_rd_mux1 is decoded there.
        switch (c.p2_a_rd_mux2) {
        case 0: a_src = operand_source(c.p2_a_rd_mux1, "????"); break;
        case 1: a_src = "xreg data"; break;
        case 2: a_src = "alu bypassed data"; break;
        case 3: a_src = operand_source_b(c.p2_b_rd_mux1, "????"); break;
        }
        // The digit tells which selector was out of range: 1 for B's own first level, 2 for A's
        // first level reached by the crossover, 3 for the second level itself.
        const char* b_src = "????3";
        switch (c.p2_b_rd_mux2) {
        case 0: b_src = operand_source_b(c.p2_b_rd_mux1, "????1"); break;
        case 1: b_src = "xreg data"; break;
        case 2: b_src = "alu bypassed data"; break;
        case 3: b_src = operand_source(c.p2_a_rd_mux1, "????2"); break;
        }
        sim_print("A operand:  %08X  (selected from %s);   ", f.dp.p2_a_op, a_src);
        sim_print("B operand:  %08X  (selected from %s);   ", f.dp.p2_b_op, b_src);
        sim_print("\n");
        return;
    }
    case 3: {
        sim_print("==============P3 fbox stage (ALU/shifter) for %s in ctx: %d at fbox cycle "
                  "%d==============\n",
                  p, static_cast<int>(c.p3_ctx), now);
        sim_print("uword addr = %d  %s\n", static_cast<int>(a.p3_uaddr), aborted_mark(c.p3_abort));
        print_source(a.p3_uword_comment);
        sim_print("A operand:  %08X;   ", f.dp.p3_a_in);
        sim_print("pre-shift B operand:  %08X;   ", f.dp.p3_b_in);
        sim_print("B operand:  %08X\n", f.dp.alu_b_in);
        static const char* const shifts[4] = {"right rotate", "right shift", "left shift", "double shift"};
        const int amount = c.p3_shift_cntl == 2 ? 32 - static_cast<int>(c.p3_right_shift_amt)
                                                : static_cast<int>(c.p3_right_shift_amt);
        sim_print("shifter op:  %s %d;  ALU op:  %s;  ALU result:  %08X;  %s\n", shifts[c.p3_shift_cntl & 3],
                  amount, alu_op_names[c.p3_alu_op & 15], f.dp.alu_out, cc_text(c.p3_load_cc_en != 0, f));
        return;
    }
    case 4:
        sim_print("==============P4 fbox stage (write result) for %s in ctx: %d at fbox cycle "
                  "%d==============\n",
                  p, static_cast<int>(c.p4_ctx), now);
        sim_print("uword addr = %d  %s\n", static_cast<int>(a.p4_uaddr), aborted_mark(c.p4_abort));
        print_source(a.p4_uword_comment);
        sim_print("W_BUS:  %08X\n", f.dp.w_bus);
        // Neither write text ends its line, since either, both or none may be printed; the line
        // end after them closes the line in each case.
        if (c.p4_gpr_a_wr_en)
            sim_print("operand write:  GPR_A[%d]=%08X", static_cast<int>(c.p4_gpr_a_wr_addr), f.dp.w_bus);
        if (c.p4_gpr_b_wr_en)
            sim_print("operand write:  GPR_B[%d]=%08X", static_cast<int>(c.p4_gpr_b_wr_addr), f.dp.w_bus);
        sim_print("\n");
        return;
    default: sim_print("Bad pipe stage specified in fbox_debug_pipe.\n"); return;
    }
}

void print_fbox_status(Fbox& f)
{
    Fbox_ctl& c = f.ctl;
    for (int n = 0; n < 4; ++n) {
        // signal_state's text is overwritten by the next call: print it first.
        sim_print("ctx_%d:  saved_pc:  %d;  signals--> %s", n, static_cast<int>(f.pc_ctx(n)),
                  signal_state(f.enabled_signals(n)));
        // The last context ends with an additional blank line to set the reference latches apart
        // from the contexts.
        sim_print(n == 3 ? ";  wake_enable--> %s\n\n" : ";  wake_enable--> %s\n",
                  signal_state(f.trigger_mask(n)));
    }
    // The two latches swap roles: select 1 makes ping the input and pong the output, any other
    // value the reverse. The pong label below is therefore the opposite of ping's.
    const uint32_t s = c.ref_latch_drv_select;
    if (c.ref_latch_ping_valid) {
        sim_print("ping ref %s:", s == 1 ? "(input) " : "(output)");
        // A latch can be taken while its reference is still being put together in the pipe. The
        // marker is printed in place of the packet, whose contents are not complete yet.
        if (f.art.ping_allocated_but_not_valid)
            sim_print("  FORMING_REF_IN_PIPE\n");
        else
            print_packet(f, c.ref_latch_ping.get(), c.ref_latch_type_ping);
    } else {
        sim_print("ping ref %s:  empty\n", s == 1 ? "(input )" : "(output)");
    }
    const char* pong_label = s == 1 ? "(output)" : "(input )";
    if (c.ref_latch_pong_valid) {
        sim_print("pong ref %s:", pong_label);
        if (f.art.pong_allocated_but_not_valid)
            sim_print("  FORMING_REF_IN_PIPE\n");
        else
            print_packet(f, c.ref_latch_pong.get(), c.ref_latch_type_pong);
    } else {
        sim_print("pong ref %s:  empty\n", pong_label);
    }
}

void print_ucode_miscompare_context(Fbox* f)
{
    if (!f)
        return;
    const int u = static_cast<int>(f->art.p3_uaddr);
    sim_print("MISCOMPARE UCODE CONTEXT for fbox %d; context %d; miscompare uaddr %d:\n", f->number,
              static_cast<int>(f->ctl.p3_ctx), u);
    Ucode* store = f->ctl.ustore.get();
    // Shows up to three words before the one in p3 and then that word. The start is held at 0:
    // address 10 lists 7 to 10, address 2 lists 0 to 2. An address without source text gives an
    // empty line.
    for (int a = u < 3 ? 0 : u - 3; a <= u; ++a)
        sim_print("%s\n", store ? text_or_empty(store->source_line(a)) : "");
}
