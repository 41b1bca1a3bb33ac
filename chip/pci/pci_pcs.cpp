// Delayed-read controller: a read of the chip's memory is retried at once
// and queued as a request; the repeated read gets the data from the
// prefetch data queue; read-multiple streams further requests; a discard
// timer drops a completion nobody collects.
#include "chip/pci/pci_model.h"

// A memory read is served in two visits by a four-state controller: idle, read pending, read data,
// invalidate. pci_pcs_comb works out the next state and the strobes from the registers and the
// window hits; pci_pcs_clock loads them on the rising PCI edge, reading E and writing S, so the
// order of its puts carries no meaning. The first visit latches the address and marks a request
// outstanding, the matching repeat drains the queue, and invalidate holds the queue empty until
// the request has finished. Reset works through the combinational half, which forces the idle
// state and zero strobes.
void pci_pcs_clock(Pci_ctx& c)
{
    if (!c.pci_rise())
        return;
    Pci_sigs& S = c.S;
    const Pci_sigs& E = c.E;
    const bool rst = b0(E.pcore__p__RSTP_L);
    const uint32_t pend = b0(E.pcore__p__PCS_DLYCOMPPEND_PR);

    c.put(S.pcore__p__pcs__drsm__PCS_RSTATE_PR, E.pcore__p__pcs__drsm__PCS_RSTATE_E1 & 3);
    c.put(S.pcore__p__PCS_DLYCOMPPEND_PR, E.pcore__p__pcs__PCS_DLYCOMPPEND_E1);
    c.put(S.pcore__p__pcs__PCS_ENCNT_DISCTIMER_PR, E.pcore__p__pcs__PCS_ENCNT_DISCTIMER_E1);
    c.put(S.pcore__p__pcs__PCS_CLRCNT_DISCTIMER_PR, E.pcore__p__pcs__PCS_CLRCNT_DISCTIMER_E1);
    c.put(S.pcore__p__PCS_DISCTEXPIRED_PR, E.pcore__p__pcs__PCS_DISCTEXPIRED_E1);
    c.put(S.pcore__PCS_PFDQ_INVAL_PR, E.pcore__p__pcs__PCS_PFDQ_INVAL);
    c.put(S.pcore__p__PCS_SEL_DLYADR_PR, E.pcore__p__pcs__PCS_SEL_DLYADR);
    c.put(S.pcore__p__PCS_PREFETCH_RD_D1_PR, E.pcore__p__PCS_PREFETCH_RD);
    c.put(S.pcore__p__pcs__PCS_NXTSTATE_DATA_D1_PR, E.pcore__p__pcs__PCS_NEXTSTATE_DATA);
    // High for the first clock of the pending state. It blocks the output enable below in that
    // clock, while the delayed empty flags still describe the time before this request.
    c.put(S.pcore__p__pcs__PCS_FIRST_PEND_CYCLE_PR,
          b0(E.pcore__p__pcs__PCS_NEXTSTATE_PEND) & b0(E.pcore__p__pcs__PCS_STATE_IDLE));
    c.put(S.pcore__p__pcs__PCS_PFDQ_EMPTY_D1_PR, E.pcore__PFDQ_EMPTY_PR);
    c.put(S.pcore__p__pcs__PCS_PFDQ_EMPTY_D2_PR, E.pcore__p__pcs__PCS_PFDQ_EMPTY_D1_PR);
    const uint32_t pf = b0(E.pcore__p__PCS_PREFETCH_RD);
    // Set by a prefetch and kept while the data state lasts, so later prefetches in the same burst
    // skip the alignment test in pci_pcs_comb.
    c.put(S.pcore__p__pcs__PCS_STREAMING_PR,
          pf | (b0(E.pcore__p__pcs__PCS_STREAMING_PR) & b0(E.pcore__p__pcs__PCS_STATE_DATA)));
    // Loads the stepped count, and restarts from 0 once 17 words are taken or when no completion
    // is pending. The register therefore stays at 16 or below, and the 17-word mark lasts one
    // clock.
    c.put(S.pcore__p__pcs__PCS_RDDATACNT_PR, (rst && pend && !b0(E.pcore__p__pcs__PCS_READ_17DW_TAKEN))
                                                 ? E.pcore__p__pcs__PCS_RDDATACNT & 0x1f
                                                 : 0);
    c.put(S.pcore__p__pcs__PCS_T_DISCONNECT_PR, E.pcore__p__PSM_T_DISCONNECT_E1);
    c.put(S.pcore__p__pcs__FIQ_PREAD_DONE_D1_PR, E.pcore__p__pcs__FIQ_PREAD_DONE_SPR);
    // Two stages bring the memory side's done signal into the PCI clock. Completion is a change of
    // level, not a pulse: a flip sampled at edge 1 reaches IQ2 at edge 2, differs from its D1 copy
    // for one clock, and clears the outstanding flag at edge 3.
    c.put(S.pcore__p__pcs____IQ1_0, E.c_sdr__pread_done_r & 1);
    c.put(S.pcore__p__pcs____IQ2_0, E.pcore__p__pcs____IQ1_0);

    // A request outstanding at the memory.
    {
        const uint32_t idle = b0(E.pcore__p__pcs__PCS_STATE_IDLE);
        const uint32_t read_hit = b0(E.pcore__p__PSM_CBE_D1_MEMRDX) &&
                                  (b0(E.pcore__p__PDA_DRAM_WINHIT) || b0(E.pcore__p__PDA_I2O_WINHIT));
        // Setting takes priority over clearing. Without a new request the flag drops on the done
        // toggle, a target disconnect or a timer expiry, and that drop lets the invalidate state
        // return to idle.
        uint32_t v;
        if (!rst)
            v = 0;
        else if ((idle && read_hit) || pf)
            v = 1;
        else
            v = b0(E.pcore__p__pcs__PCS_DLYRD_OUTSTAND_PR) && !b0(E.pcore__p__pcs__PREAD_DONE_TOGGLED) &&
                !b0(E.pcore__p__pcs__PCS_T_DISCONNECT_PR) && !b0(E.pcore__p__PCS_DISCTEXPIRED_PR);
        c.put(S.pcore__p__pcs__PCS_DLYRD_OUTSTAND_PR, v);
    }

    // Discard timer.
    const uint32_t cnt = E.pcore__p__pcs__PCS_DISCCNT_PR & 0x7fff;
    // The count runs while unread data waits in the queue and goes back to 0 as soon as the enable
    // drops, so it measures one uninterrupted wait. At 0x7fff the expiry term stops the increment,
    // which keeps it from wrapping.
    if (b0(E.pcore__p__pcs__PCS_CLRCNT_DISCTIMER_PR) || !b0(E.pcore__p__pcs__PCS_ENCNT_DISCTIMER_PR))
        c.put(S.pcore__p__pcs__PCS_DISCCNT_PR, 0);
    else if (!b0(E.pcore__p__pcs__PCS_DISCTEXPIRED_E1))
        c.put(S.pcore__p__pcs__PCS_DISCCNT_PR, (cnt + 1) & 0x7fff);
    if (rst) {
        if (cnt >= E._pcore__p__pcs___DISCD_WARN)
            c.display('W', "Long delayed completion latency on transaction, possible model hang.\n");
        if (b0(E.pcore__p__PCS_DISCTEXPIRED_PR))
            c.display(E._pcore__p__pcs___DISCD_HYPERFAST ? 'I' : 'W',
                      "Delayed completion discard timer has expired, discarding transaction, are you testing "
                      "error logic?\n");
    }

    // Prefetch data queue output enable.
    if (!rst || b0(E.pcore__p__pcs__PCS_CLR_ENADOUT_E1))
        c.put(S.pcore__PCS_PFDQ_ENADOUT_PR, 0);
    else if (b0(E.pcore__p__pcs__PCS_SET_ENADOUT_E1) && !b0(E.pcore__p__pcs__PCS_FIRST_PEND_CYCLE_PR))
        c.put(S.pcore__PCS_PFDQ_ENADOUT_PR, 1);
}

void pci_pcs_comb(Pci_ctx& c)
{
    Pci_sigs& S = c.S;
    const bool rst = b0(S.pcore__p__RSTP_L);
    c.set(S.pcore__p__pcs__FIQ_PREAD_DONE_SPR, S.pcore__p__pcs____IQ2_0);
    c.set(S.pcore__p__pcs____IQ1N_0, nb0(S.pcore__p__pcs____IQ1_0));
    c.set(S.pcore__p__pcs____IQ2N_0, nb0(S.pcore__p__pcs____IQ2_0));
    c.set(S.pcore__p__pcs__PREAD_DONE_TOGGLED,
          b0(S.pcore__p__pcs__FIQ_PREAD_DONE_D1_PR) ^ b0(S.pcore__p__pcs__FIQ_PREAD_DONE_SPR));

    const uint32_t st = S.pcore__p__pcs__drsm__PCS_RSTATE_PR & 3;
    const uint32_t irdy_d1 = b0(S.pcore__p__c_p__irdy_in_d1_pr);
    const uint32_t room = b0(S.pcore__IBQX_FIVE_OR_MORE_PR) & b0(S.pcore__IBQAD_FIVE_OR_MORE_PR);
    // Defaults are zero, so a state names just the outputs it raises, and reset leaves the whole
    // set low.
    uint32_t ld = 0, pf = 0, inc = 0, vld = 0, nextterm = 0, first = 0, read = 0;
    uint32_t inval = 0, encnt = 0, clrcnt = 0, pend_e1 = 0, sel_dly = 0, state_data = 0;
    uint32_t next_data = 0, next_pend = 0, set_en = 0, clr_en = 0, state_idle = 0;
    uint32_t next = st;
    if (!rst) {
        next = S._pcore__p__pcs__drsm___R_IDLE;
    } else if (st == S._pcore__p__pcs__drsm___R_IDLE) {
        inval = clrcnt = state_idle = 1;
        // Without room in both inbound queues the address is not loaded and the state stays idle,
        // so a later attempt must start the request again.
        if (b0(S.pcore__p__PSM_CBE_D1_MEMRDX) &&
            (b0(S.pcore__p__PDA_DRAM_WINHIT) || b0(S.pcore__p__PDA_I2O_WINHIT)) && room) {
            ld = pend_e1 = next_pend = 1;
            next = S._pcore__p__pcs__drsm___R_RD_PEND;
        }
    } else if (st == S._pcore__p__pcs__drsm___R_RD_PEND) {
        pend_e1 = 1;
        encnt = nb0(S.pcore__PFDQ_EMPTY_PR);
        const uint32_t one = b0(S.pcore__p__PSM_ONE_DATA_DLYRD_PR);
        // For a burst the enable is set on the falling edge of the empty flag: D1 falls one clock
        // after the flag and D2 two clocks after, and the enable register rises on the edge where
        // D2 falls, just as ready becomes true. A one-word read uses the undelayed flags and saves
        // that wait.
        set_en = (one && !b0(S.pcore__PFDQ_EMPTY_E1)) ||
                 (b0(S.pcore__p__pcs__PCS_PFDQ_EMPTY_D2_PR) && !b0(S.pcore__p__pcs__PCS_PFDQ_EMPTY_D1_PR));
        const uint32_t ready =
            !b0(S.pcore__p__pcs__PCS_PFDQ_EMPTY_D2_PR) || (one && !b0(S.pcore__PFDQ_EMPTY_PR));
        // A matching repeat with data ready wins over a timer expiry in the same clock. A match
        // that is not ready yet does not hold off the expiry.
        if (b0(S.pcore__p__PDA_DLY_RD_HIT) && ready) {
            next = S._pcore__p__pcs__drsm___R_RD_DATA;
            vld = inc = next_data = first = 1;
            nextterm = one;
        } else if (b0(S.pcore__p__PCS_DISCTEXPIRED_PR) || b0(S.pcore__p__pcs__PCS_T_DISCONNECT_PR)) {
            next = S._pcore__p__pcs__drsm___R_INVALIDATE;
        }
    } else if (st == S._pcore__p__pcs__drsm___R_RD_DATA) {
        state_data = pend_e1 = sel_dly = vld = 1;
        const uint32_t oneleft_pr = b0(S.pcore__PFDQ_ONELEFT_PR), oneleft_e1 = b0(S.pcore__PFDQ_ONELEFT_E1);
        // The first data clock pops the queue unconditionally, because the first word already went
        // out through the first-word select. After that a pop needs the master ready one clock ago
        // and more than one word left.
        read = b0(S.pcore__p__pcs__PCS_NXTSTATE_DATA_D1_PR) || (irdy_d1 && !oneleft_pr && !oneleft_e1);
        nextterm = (b0(S.pcore__PFDQ_TWOLEFT_E1) && (irdy_d1 || b0(S.pcore__p__PSM_TWO_DATA_DLYRD_PR))) ||
                   oneleft_e1;
        if (!b0(S.pcore__p__c_p__frame_in_d1_pr) || (oneleft_pr && irdy_d1)) {
            next = S._pcore__p__pcs__drsm___R_INVALIDATE;
        } else {
            // The 17-word mark lasts one clock, so the other conditions must hold in that same
            // clock or the chance passes until another 17 words are counted. Both the current
            // command and the one that opened the request must be read multiple (12).
            pf = (S.pcore__p__PDA_SAVED_CBE_PR & 0xf) == 12 && b0(S.pcore__p__PDA_DLY_RDMUL_PR) &&
                 ((S.pcore__p__PSM_SAVED_ADR_BL_PR & 0x1f) == 0 || b0(S.pcore__p__pcs__PCS_STREAMING_PR)) &&
                 !b0(S.pcore__p__PDA_RD_CROSS_PAGE_PR) && b0(S.pcore__p__pcs__PCS_READ_17DW_TAKEN) && room &&
                 !b0(S.pcore__p__pcs__PCS_DLYRD_OUTSTAND_PR);
        }
    } else {  // invalidating
        inval = clr_en = 1;
        // A prefetch may still be in flight when the master stops reading; waiting here keeps its
        // late data from being taken for the next request's.
        if (!b0(S.pcore__p__pcs__PCS_DLYRD_OUTSTAND_PR))
            next = S._pcore__p__pcs__drsm___R_IDLE;
    }
    c.set(S.pcore__p__PCS_LD_DLYRDADR, ld);
    c.set(S.pcore__p__PCS_PREFETCH_RD, pf);
    c.set(S.pcore__p__PCS_INC_DLYRDADR_32, inc);
    c.set(S.pcore__p__PCS_DLYRD_DATA_VLD, vld);
    c.set(S.pcore__p__PCS_TGTNEXTTERM, nextterm);
    c.set(S.pcore__p__PCS_SEL_PFDQ_FIRST, first);
    c.set(S.pcore__PCS_PFDQ_READ, read);
    c.set(S.pcore__p__pcs__PCS_PFDQ_INVAL, inval);
    c.set(S.pcore__p__pcs__PCS_ENCNT_DISCTIMER_E1, encnt);
    c.set(S.pcore__p__pcs__PCS_CLRCNT_DISCTIMER_E1, clrcnt);
    c.set(S.pcore__p__pcs__PCS_DLYCOMPPEND_E1, pend_e1);
    c.set(S.pcore__p__pcs__PCS_SEL_DLYADR, sel_dly);
    c.set(S.pcore__p__pcs__PCS_STATE_DATA, state_data);
    c.set(S.pcore__p__pcs__PCS_NEXTSTATE_DATA, next_data);
    c.set(S.pcore__p__pcs__PCS_NEXTSTATE_PEND, next_pend);
    c.set(S.pcore__p__pcs__PCS_SET_ENADOUT_E1, set_en);
    c.set(S.pcore__p__pcs__PCS_CLR_ENADOUT_E1, clr_en);
    c.set(S.pcore__p__pcs__PCS_STATE_IDLE, state_idle);
    c.set(S.pcore__p__pcs__drsm__PCS_RSTATE_E1, next);

    // Data count and the discard timer's expiry.
    const uint32_t pend = b0(S.pcore__p__PCS_DLYCOMPPEND_PR);
    uint32_t cnt = S.pcore__p__pcs__PCS_RDDATACNT_PR & 0x1f;
    // Counts a word when both ready signals were active one clock ago. With 16 in the register
    // such a transfer gives 17 at once, before the next edge.
    if (irdy_d1 && b0(S.pcore__p__PSM_TRDYOUT_D1_PR) && state_data)
        cnt = (cnt + 1) & 0x1f;
    c.set(S.pcore__p__pcs__PCS_RDDATACNT, cnt);
    c.set(S.pcore__p__pcs__PCS_READ_17DW_TAKEN, cnt == 17 && pend);
    // In the hyperfast setting a pending completion expires without waiting for the count.
    c.set(S.pcore__p__pcs__PCS_DISCTEXPIRED_E1,
          pend && (S._pcore__p__pcs___DISCD_HYPERFAST != 0 ||
                   (S.pcore__p__pcs__PCS_DISCCNT_PR & 0x7fff) == 0x7fff));
}
