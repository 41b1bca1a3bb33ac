// Where the microengine fetches next and which context runs: branch
// decisions in p1, p2 or p3 with guesses and deferred slots, the aborts of
// words fetched on the wrong path, the round-robin context arbiter with its
// wake-up on thread signals, the per-context signal registers and the
// segment bit of the 2048-word control store.
#include <cstring>

#include "chip/fbox.h"
#include "chip/sim_params.h"
#include "kernel/messages.h"

namespace {

inline uint32_t bits(uint32_t w, int msb, int lsb)
{
    return (w >> lsb) & ((1u << (msb - lsb + 1)) - 1);
}

// Signal of each extended signal-test type 0..8.
constexpr uint32_t extended_signal[9] = {SIG_SRAM,     SIG_SDRAM,   SIG_FBI,
                                         SIG_INTER_THREAD, SIG_AUTO_PUSH, SIG_REC_CTL,
                                         SIG_SEQ_NUM1, SIG_SEQ_NUM2, SIG_PCI};

// Names of a signal set in display order (the PCI signal has no name).
const char* signal_names(uint32_t set, char* buf, std::size_t size)
{
    static const struct {
        uint32_t bit;
        const char* name;
    } order[] = {{SIG_SELF, "SELF "},          {SIG_SRAM, "SRAM "},
                 {SIG_SDRAM, "SDRAM "},        {SIG_FBI, "FBI "},
                 {SIG_AUTO_PUSH, "AUTO_PUSH "}, {SIG_INTER_THREAD, "INTER_THREAD "},
                 {SIG_REC_CTL, "REC_CTL "},    {SIG_SEQ_NUM1, "SEQ_NUM1 "},
                 {SIG_SEQ_NUM2, "SEQ_NUM2 "}};
    buf[0] = '\0';
    for (const auto& o : order)
        if (set & o.bit)
            std::strncat(buf, o.name, size - std::strlen(buf) - 1);
    return buf;
}

void abort_stages(Fbox_ctl& c, bool p0, bool p1, bool p2)
{
    if (p0)
        c.p0_abort = 1;
    if (p1)
        c.p1_abort = 1;
    if (p2)
        c.p2_abort = 1;
}

}  // namespace

bool test_branch_decision(uint32_t mask, uint32_t zero, uint32_t neg, uint32_t carry)
{
    switch (mask) {
    case 0: return zero;
    case 1: return !zero;
    case 2: return neg;
    case 3: return !neg;
    case 4: return carry;
    case 5: return !carry;
    case 6: return !zero && !neg;
    case 7: return zero || neg;
    default:
        sim_error("Unexpected branch condition detected in test_branch_decision.\n");
        return false;
    }
}

bool extended_branch_decision(Fbox& f, uint32_t type, uint32_t ctx)
{
    if (type <= 8) {
        // Taken while the signal has not arrived; an arrived one is consumed.
        const uint32_t sig = extended_signal[type];
        const int n = static_cast<int>(ctx & 3);
        if (f.enabled_signals(n) & sig) {
            f.clr_sig_mask(n) |= sig;
            return false;
        }
        return true;
    }
    switch (type) {
    case 11:
        sim_error("GET_Q_AVAIL flag not yet implemented.\n");
        return false;
    case 12:
        sim_error("PUT_Q_AVAIL flag not yet implemented.\n");
        return false;
    case 13:
        return f.links.rec_req_avail.value() != 0;
    case 14:
        return f.links.fbox_push_protect.value() != 0;
    case 15:
        sim_error("Parity error function not yet implemented.\n");
        return false;
    default:
        sim_error("Unexpected extended branch type detected in extended_branch_decision()\n");
        return false;
    }
}

// ---------------------------------------------------------------------------
// Step 4: branch decisions and aborts.

void fbox_branch_and_abort_logic(Fbox& f)
{
    Fbox_dp& d = f.dp;
    Fbox_ctl& c = f.ctl;
    Fbox_art& a = f.art;

    // 1. The address not followed now, and the current condition codes
    //    (those the word in p3 is producing, when it loads them).
    c.p1_other_br_addr = c.p1_guess_branch ? c.p0_addr : c.p1_branch_field;
    c.p1_select_branch = 0;
    c.p2_select_branch = 0;
    c.p3_select_branch = 0;
    c.clr_sig_mask_0 = c.clr_sig_mask_1 = c.clr_sig_mask_2 = c.clr_sig_mask_3 = 0;
    a.cc_eval_stages = 0;
    const bool bypass = c.p3_load_cc_en != 0;
    const uint32_t zero = bypass ? d.p3_alu_zero : c.cc_zero;
    const uint32_t neg = bypass ? d.p3_alu_neg : c.cc_neg;
    const uint32_t carry = bypass ? d.p3_alu_carry_out : c.cc_carry;

    // 2. Stage p1.
    if (c.p1_branch_uword) {
        if (c.p1_branch_stage != 0) {
            c.p1_select_branch = c.p1_guess_branch;
        } else {
            switch (c.p1_branch_mask) {
            case 0: case 1: case 2: case 3: case 4: case 5: case 6: case 7:
                c.p1_select_branch = test_branch_decision(c.p1_branch_mask, zero, neg, carry);
                a.cc_eval_stages |= 1;
                break;
            case 8: c.p1_select_branch = c.p1_ctx_mask == c.p1_ctx; break;
            case 9: c.p1_select_branch = c.p1_ctx_mask != c.p1_ctx; break;
            case 12: c.p1_select_branch = 1; break;
            case 15:
                // A signal test belongs to the context of the deciding word.
                c.p1_select_branch =
                    extended_branch_decision(f, bits(c.p1_uword, 20, 17), c.p1_ctx);
                break;
            default:
                sim_error("Unexpected branch condition detected in "
                          "fbox_branch_and_abort_logic.\n");
                break;
            }
        }
    } else if (c.p1_branch_byte_uword || c.p1_branch_bit_uword) {
        c.p1_select_branch = c.p1_guess_branch;
    }

    // 3. Stage p2: a wrong guess turns the pipeline to the other address.
    if (c.p2_branch_uword && c.p2_branch_stage == 1) {
        const bool taken = test_branch_decision(c.p2_branch_mask, zero, neg, carry);
        c.p2_select_branch = taken != (c.p2_guessed_branch != 0);
        a.cc_eval_stages |= 2;
    }

    // 4. Stage p3, on the registered codes.
    if (c.p3_branch_uword && c.p3_branch_stage == 2) {
        if (c.p3_branch_mask != 15) {
            const bool taken = test_branch_decision(c.p3_branch_mask, c.cc_zero, c.cc_neg,
                                                    c.cc_carry);
            c.p3_select_branch = taken != (c.p3_guessed_branch != 0);
            a.cc_eval_stages |= 4;
        } else if (c.p3_abort) {
            c.p3_select_branch = c.p3_guessed_branch;
        } else {
            const bool taken = extended_branch_decision(f, bits(c.p3_uword, 20, 17), c.p3_ctx);
            c.p3_select_branch = taken != (c.p3_guessed_branch != 0);
        }
    }

    // 5. Branch on a bit: the shifter moved the bit to 31.
    if (c.p3_branch_bit_uword) {
        const uint32_t taken = (d.alu_out >> 31) == (c.p3_br_bit_val & 1);
        if (taken != (c.p3_guessed_branch & 1)) {
            c.p3_select_branch = 1;
            a.cc_eval_stages |= 4;
        }
    }

    // 6. Branch on a byte: bit 4 set branches on equal (the ALU compared).
    if (c.p3_branch_byte_uword) {
        const uint32_t taken = ((c.p3_uword >> 4) & 1) ^ (d.alu_out != 0);
        if (taken != (c.p3_guessed_branch & 1)) {
            c.p3_select_branch = 1;
            a.cc_eval_stages |= 4;
        }
    }

    // 7. Aborts of a turn in p3, by the defer count.
    if (c.p3_select_branch && !c.p3_abort) {
        switch (c.p3_defer_branch) {
        case 0: abort_stages(c, true, true, true); break;
        case 1: abort_stages(c, true, true, c.p3_guessed_branch != 0); break;
        case 2: abort_stages(c, true, false, false); break;
        case 3: break;
        default:
            sim_error("Should not get here in fbox_branch_and_abort_logic routine.\n");
            break;
        }
    }

    // 8. Aborts of a turn in p2.
    if (c.p2_select_branch && !c.p2_abort) {
        switch (c.p2_defer_branch) {
        case 0: abort_stages(c, true, true, false); break;
        case 1: abort_stages(c, true, c.p2_guessed_branch != 0, false); break;
        case 2: break;
        default:
            sim_error("Should not get here in fbox_branch_and_abort_logic routine.\n");
            break;
        }
    }

    // 9. A reference word with both latches full waits in p1.
    if (c.p1_kill_stall) {
        c.p1_abort = 1;
    } else if (!c.p1_abort && c.ref_latch_ping_valid && c.ref_latch_pong_valid &&
               (c.p1_mem_uword || c.p1_fast_wr_uword || c.p1_rfifo_uword || c.p1_tfifo_uword ||
                c.p1_csr_uword)) {
        c.p1_abort = 1;
        c.p1_stall = 1;
    }

    // 10. Nothing fetched under reset executes.
    if (fbox_reset_level(f))
        c.p0_abort = 1;
}

// ---------------------------------------------------------------------------
// Step 5: context arbitration and the signal inputs.

void fbox_context_arbitration(Fbox& f)
{
    Fbox_ctl& c = f.ctl;

    // 1. Ready contexts: a pending signal that is a wake-up event.
    const uint32_t en = c.ctx_enables_csr;
    const uint32_t r0 = (en & 1) ? c.thread_trigger_mask_0 & c.enabled_signals_0 : 0;
    const uint32_t r1 = (en & 2) ? c.thread_trigger_mask_1 & c.enabled_signals_1 : 0;
    const uint32_t r2 = (en & 4) ? c.thread_trigger_mask_2 & c.enabled_signals_2 : 0;
    const uint32_t r3 = (en & 8) ? c.thread_trigger_mask_3 & c.enabled_signals_3 : 0;
    c.thread0_ready = r0;
    c.thread1_ready = r1;
    c.thread2_ready = r2;
    c.thread3_ready = r3;

    // 2. Round robin from the context after the last one chosen (the new
    //    context keeps its value when nobody is ready).
    const uint32_t ready = (r0 != 0) | (r1 != 0) << 1 | (r2 != 0) << 2 | (r3 != 0) << 3;
    if (ready) {
        const uint32_t from = c.ctx_arb_cntl_csr & 3;
        const uint32_t turned = ((ready | ready << 4) >> from) & 0xF;
        c.new_ctx = (from + static_cast<uint32_t>(__builtin_ctz(turned))) & 3;
        c.ctx_signaled = 1;
    } else {
        c.ctx_signaled = 0;
    }
    c.cur_ctx_signaled = c.ctx_signaled && c.new_ctx == c.p1_ctx;

    // 3. Arbitration requested by the word in p1.
    const bool p1_may = !c.p1_piped_abort && !c.p1_stall && !c.p2_new_ctx_arb_in_p2;
    c.p1_new_ctx_arb_in_p1 = c.p1_enable_ctx_arb_in_p1 && p1_may;
    c.p1_new_ctx_arb_in_p2 = c.p1_enable_ctx_arb_in_p2 && p1_may;

    // 4. Another context ready: switch now; the same one: it goes on.
    c.p1_select_new_ctx =
        !c.p1_stall && c.p1_new_ctx_arb_in_p1 && c.ctx_signaled && !c.cur_ctx_signaled;
    c.p1_select_old_ctx = c.p1_new_ctx_arb_in_p1 && c.ctx_signaled && c.cur_ctx_signaled &&
                          (c.p1_wakeup_event != 1 || c.ctx_enables_csr != 0);

    // 5. The word fetched behind an arbitrating word.
    if ((c.p1_enable_ctx_arb_in_p1 || c.p1_enable_ctx_arb_in_p2) && !c.p1_piped_abort &&
        c.p1_defer_branch == 0 && c.p1_wakeup_event != 1)
        c.p0_abort = 1;
    if (c.p1_select_new_ctx && c.p1_defer_branch == 0)
        c.p0_abort = 1;

    // 6. Nobody ready yet: try again from p2.
    if (c.p1_new_ctx_arb_in_p1 && !c.ctx_signaled)
        c.p1_new_ctx_arb_in_p2 = 1;

    // 7. Arbitration in p2, or while idle.
    const bool idle = c.p2_retry_ctx_arb_in_p2 != 0;
    const bool p2_arb = !c.p2_abort && c.p2_new_ctx_arb_in_p2;
    c.p2_select_new_ctx =
        (idle && c.ctx_signaled) || (p2_arb && c.ctx_signaled && !c.cur_ctx_signaled);

    // 8. A switch from p2 releases a word stalled in p1.
    c.p0_kill_stall = p2_arb && c.p1_stall && c.p2_select_new_ctx;
    if (c.p0_kill_stall)
        c.p0_abort = 1;

    // 9. Only SELF as wake-up and nobody ready: the context goes on.
    c.p2_select_old_ctx =
        p2_arb && !c.ctx_signaled && c.p2_wakeup_event == 1 && c.ctx_enables_csr != 0;

    // 10. The words behind a word that gives up the pipeline from p2.
    if (p2_arb && !c.p2_select_old_ctx) {
        c.p0_abort = 1;
        if (c.p2_defer_branch == 0)
            c.p1_abort = 1;
    }

    // 11. Idle: nothing fetched executes.
    if (idle)
        c.p0_abort = 1;
    f.art.p0_no_thrd_active = idle;

    // 12. Idle until a context becomes ready.
    c.p1_retry_ctx_arb_in_p2 = (idle && !c.ctx_signaled) ||
                               (p2_arb && !c.p2_select_old_ctx && !c.p2_select_new_ctx);

    // 13. Success, and the arming of the wake-up mask.
    c.p1_successful_arb_in_p1 = c.p1_new_ctx_arb_in_p1 && !c.p1_piped_abort &&
                                c.p1_select_new_ctx && !c.p1_select_old_ctx;
    c.p2_set_trigger_mask = c.p2_successful_arb_in_p1 || (p2_arb && !c.p2_select_old_ctx);

    // 14. An arbitration behind an undecided branch waits for p2.
    c.p0_defer_ctx_arb_to_p2 = (c.p1_branch_stage == 1 && !c.p1_piped_abort) ||
                               (c.p2_branch_stage == 2 && !c.p2_piped_abort);

    // 15. The chosen context consumes its ready signals.
    c.set_sig_mask_0 = c.set_sig_mask_1 = c.set_sig_mask_2 = c.set_sig_mask_3 = 0;
    if (c.p1_select_new_ctx || c.p1_select_old_ctx || c.p2_select_new_ctx ||
        c.p2_select_old_ctx) {
        const int n = static_cast<int>(c.new_ctx & 3);
        f.clr_sig_mask(n) |= f.thread_ready(n);
        if (!f.ctx_arb_cntl_written)
            c.ctx_arb_cntl_slave = ((c.new_ctx + 1) & 3) + 4 * (c.p1_ctx & 3);
    }

    // 16. Signals raised by the units.
    if (f.signal_lines_idle)
        return;
    const uint32_t me = static_cast<uint32_t>(f.number);
    const Fbox_links& k = f.links;
    auto raise = [&](const Line_in& fbox_line, const Line_in& ctx_line, uint32_t sig) {
        if (fbox_line.value() == me)
            f.set_sig_mask(static_cast<int>(ctx_line.value() & 3)) |= sig;
    };
    raise(k.sram_sdone_fbox, k.sram_sdone_ctx, SIG_SRAM);
    raise(k.sdram_sdone_fbox, k.sdram_sdone_ctx, SIG_SDRAM);
    raise(k.fbi_sdone_fbox, k.fbi_sdone_ctx, k.fbi_sdone_type.value() ? SIG_AUTO_PUSH : SIG_FBI);
    raise(k.ithread_sdone_fbox, k.ithread_sdone_ctx, SIG_INTER_THREAD);
    raise(k.signal_rec_ctl_fbox, k.signal_rec_ctl_ctx, SIG_REC_CTL);
    raise(k.pci_sdone_fbox, k.pci_sdone_ctx, SIG_PCI);
    uint32_t all = 0;
    if (k.seq_num1_change.value())
        all |= SIG_SEQ_NUM1;
    if (k.seq_num2_change.value())
        all |= SIG_SEQ_NUM2;
    if (all)
        for (int n = 0; n < 4; ++n)
            f.set_sig_mask(n) |= all;
}

// ---------------------------------------------------------------------------
// Step 6: aborts behind computed jumps and early branch decisions.

void fbox_computed_jump_aborts(Fbox& f)
{
    Fbox_ctl& c = f.ctl;
    if ((c.p3_alu_branch_uword && !c.p3_abort && c.p3_defer_branch < 3) ||
        (c.p2_alu_branch_uword && !c.p2_abort && c.p2_defer_branch < 2) ||
        (c.p1_alu_branch_uword && !c.p1_piped_abort && c.p1_defer_branch == 0))
        c.p0_abort = 1;
    if (c.p1_select_branch && !c.p1_piped_abort && c.p1_defer_branch != 1)
        c.p0_abort = 1;
}

// ---------------------------------------------------------------------------
// Step 7: next fetch address and context.

void fbox_next_address(Fbox& f)
{
    Fbox_ctl& c = f.ctl;
    if (c.new_ctx < 4)
        c.new_ctx_pc = f.pc_ctx(static_cast<int>(c.new_ctx));
    else
        sim_error("Invalid context value detected.\n");
    c.p1_branch_taken = 0;

    const bool switching = c.p2_select_new_ctx || c.p1_select_new_ctx;
    if (switching || fbox_reset_level(f)) {
        c.next_addr = c.new_ctx_pc & 0x3FF;
    } else if (c.p3_alu_branch_uword && !c.p3_abort) {
        c.next_addr = f.dp.alu_out & 0x3FF;
    } else if (c.p3_select_branch && !c.p3_abort) {
        c.next_addr = c.p3_branch_addr;
    } else if (c.p2_select_branch && !c.p2_abort) {
        c.next_addr = c.p2_branch_addr;
    } else if (c.p1_select_branch && !c.p1_abort) {
        c.next_addr = c.p1_branch_field;
        c.p1_branch_taken = 1;
    } else {
        c.next_addr = c.p0_next_seq_addr;
    }
    c.next_p0_ctx = switching ? c.new_ctx : c.p0_ctx;
}

// ---------------------------------------------------------------------------
// Clock edge: signals, wake-up masks, arbitration registers, segment bits.

void fbox_signal_edge(Fbox& f)
{
    Fbox_ctl& c = f.ctl;
    const uint32_t reset = fbox_reset_level(f);

    // 1. A signal raised again before its context consumed it.
    const uint32_t twice = (c.set_sig_mask_0 & c.enabled_signals_0) |
                           (c.set_sig_mask_1 & c.enabled_signals_1) |
                           (c.set_sig_mask_2 & c.enabled_signals_2) |
                           (c.set_sig_mask_3 & c.enabled_signals_3);
    if (!reset && (twice & ~0x320u)) {
        for (int n = 0; n < 4; ++n) {
            const uint32_t s = f.set_sig_mask(n);
            const uint32_t o = s & f.enabled_signals(n) & ~0x320u;
            if (!o)
                continue;
            char names[128];
            signal_names(o, names, sizeof names);
            if (s & (SIG_SDRAM | SIG_INTER_THREAD)) {
                const bool tfifo_done =
                    (s & SIG_SDRAM) && f.links.sdram_tfifo_xfer_done_p2.value();
                if (!sim_params.suppress_outstanding_sig_warn && !tfifo_done)
                    sim_warning("The following thread%d signal(s) for %s was set a second time "
                                "before being used the first time:  %s\n",
                                n, f.name.c_str(), names);
            } else {
                sim_error("The following thread%d signal(s) for %s was set a second time before "
                          "being used the first time:  %s\n",
                          n, f.name.c_str(), names);
            }
        }
    }

    // 2. Meta-tag records of signals raised again (only a context with a
    //    signal raised while pending has any).
    if (twice)
        for (int n = 0; n < 4; ++n)
            if (f.set_sig_mask(n) & f.enabled_signals(n))
                fbox_record_signal_supersession(f, n);

    // 3. Pending signals: a signal raised in one cycle is pending from the
    //    second edge after it.
    c.enabled_signals_0 =
        c.set_sig_mask_dly_0 | (c.enabled_signals_0 & ~c.clr_sig_mask_0) | SIG_SELF;
    c.enabled_signals_1 =
        c.set_sig_mask_dly_1 | (c.enabled_signals_1 & ~c.clr_sig_mask_1) | SIG_SELF;
    c.enabled_signals_2 =
        c.set_sig_mask_dly_2 | (c.enabled_signals_2 & ~c.clr_sig_mask_2) | SIG_SELF;
    c.enabled_signals_3 =
        c.set_sig_mask_dly_3 | (c.enabled_signals_3 & ~c.clr_sig_mask_3) | SIG_SELF;
    c.set_sig_mask_dly_0 = c.set_sig_mask_0;
    c.set_sig_mask_dly_1 = c.set_sig_mask_1;
    c.set_sig_mask_dly_2 = c.set_sig_mask_2;
    c.set_sig_mask_dly_3 = c.set_sig_mask_3;

    // 4. The chosen context wakes with its mask cleared.
    if (c.p1_select_new_ctx || c.p1_select_old_ctx || c.p2_select_new_ctx ||
        c.p2_select_old_ctx)
        f.trigger_mask(static_cast<int>(c.new_ctx & 3)) = 0;

    // 5. Arbitration flags and wake-up events move one stage; a word that
    //    gave up the pipeline arms its context's mask on entering p4.
    c.p2_successful_arb_in_p1 = c.p1_successful_arb_in_p1;
    c.p1_defer_ctx_arb_to_p2 = c.p0_defer_ctx_arb_to_p2;
    c.p4_set_trigger_mask = c.p3_set_trigger_mask;
    c.p3_set_trigger_mask = c.p2_set_trigger_mask;
    c.p4_wakeup_event = c.p3_wakeup_event;
    c.p3_wakeup_event = c.p2_wakeup_event;
    c.p2_wakeup_event = c.p1_wakeup_event;
    if (c.p4_set_trigger_mask)
        f.trigger_mask(static_cast<int>(c.p4_ctx & 3)) = c.p4_wakeup_event;

    // 6. Reset held: no context waits for anything.
    if (reset && delay_next_stage(*f.reset_input))
        c.thread_trigger_mask_0 = c.thread_trigger_mask_1 = c.thread_trigger_mask_2 =
            c.thread_trigger_mask_3 = 0;
}

void fbox_arbitration_edge(Fbox& f)
{
    Fbox_ctl& c = f.ctl;
    // After a reset the microengine idles until a context is ready.
    c.p2_retry_ctx_arb_in_p2 =
        !fbox_reset_level(f) && (c.reset_active_last_cycle || c.p1_retry_ctx_arb_in_p2);
    c.p2_new_ctx_arb_in_p2 = c.p1_new_ctx_arb_in_p2;
}

void fbox_segment_edge(Fbox& f)
{
    Fbox_ctl& c = f.ctl;
    // Only an unconditional branch decided in p1 or a context switch moves
    // to the other segment.
    if (c.p1_branch_uword && c.p1_branch_stage == 0 && c.p1_branch_mask == 12) {
        if (c.p1_abort && c.ACTIVE_SEG_BIT_R != c.p1_branch_field10)
            sim_error("Fbox%d: Segment bit is being changed by an aborted branch.\n", f.number);
        c.ACTIVE_SEG_BIT_R = c.p1_branch_field10;
    } else {
        c.ACTIVE_SEG_BIT_R = c.TH_UADDR_W10;
    }
    c.PC_SEG_BIT_CTX_X_R = (c.new_ctx_pc >> 10) & 1;
    c.TI__HACK_PX_CTX_BR_R =
        (c.p1_select_new_ctx || c.p2_select_new_ctx) && !fbox_reset_level(f);
}
