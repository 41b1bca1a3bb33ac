// PCI master engine and the outbound-queue state machine: runs the chip's
// own transactions (from the outbound queue) on the board's bus, counts
// bursts down, re-runs retried or disconnected ones, drops aborted ones
// and times the latency and DEVSEL# waits.
#include "chip/pci/pci_model.h"

namespace {

// Only the low four bits of v are compared, so bits above the command code never spoil a match.
bool code_in(uint32_t v, std::initializer_list<uint32_t> set)
{
    for (uint32_t s : set)
        if ((v & 0xf) == s)
            return true;
    return false;
}

}  // namespace

// Loads on the rising PCI edge what pci_psm_mas_comb worked out beforehand: the bus outputs, the
// queue state and the burst count arrive as finished next values. Only the timers, the DMA flags
// and the sticky flags choose their next value here. Inputs come from E and results go to S, so
// the order of the puts does not matter.
void pci_psm_mas_clock(Pci_ctx& c)
{
    if (!c.pci_rise())
        return;
    Pci_sigs& S = c.S;
    const Pci_sigs& E = c.E;
    const bool rst = b0(E.pcore__p__RSTP_L);

    c.put(S.pcore__p__PSM_FRAMEOUT_PR, E.PO_PSM_FRAME_E1);
    c.put(S.pcore__p__PSM_IRDYOUT_PR, E.PO_PSM_IRDY_E1);
    // The request is kept high-true inside the engine and inverted here for the active-low REQ#
    // output.
    c.put(S.c__req_out_l_0, nb0(E.PO_PSM_REQ_E1));
    c.put(S.pcore__p__psm__obqsm__PSM_O_STATE_PR, E.pcore__p__psm__obqsm__PSM_O_STATE_E1 & 7);
    c.put(S.pcore__p__psm__PSM_MAS_BL_PR, rst ? E.pcore__p__PSM_MAS_BL & 0x1f : 0);
    c.put(S.pcore__PSM_APRIP_PR, rst ? b0(E.pcore__p__psm__PSM_APRIP_E1) : 0);
    const uint32_t adr = b0(E.pcore__p__PSM_MAS_ADR);
    if (!rst)
        c.put(S.pcore__p__PSM_MAS_GOT_RD_DATA_PR, 0);
    else if (!adr)
        c.put(S.pcore__p__PSM_MAS_GOT_RD_DATA_PR,
              b0(E.pcore__p__psm__PSM_SET_GOT_RD) | b0(E.pcore__p__PSM_MAS_GOT_RD_DATA_PR));
    // Sticky from the cut-short last data phase until the next address phase. It has to be stored
    // because the latency count falls back to 1 once FRAME# is down, while the target may still
    // insert wait states before the last word moves.
    c.put(S.pcore__p__psm__PSM_TOOK_MLTEXP_PR, rst && (b0(E.pcore__p__psm__PSM_SET_TOOK_MLTEXP) ||
                                                       (b0(E.pcore__p__psm__PSM_TOOK_MLTEXP_PR) && !adr)));
    // Set when D0 already shows an entry while D1 still reads empty, that is, when the queue has
    // just stopped being empty. The clear is tested first and wins if both happen together.
    if (!rst || b0(E.pcore__p__psm__PSM_CLR_OBQ_ENADOUT))
        c.put(S.pcore__PSM_OBQ_ENADOUT_PR, 0);
    else if (!b0(E.pcore__OBQX_EMPTY_D0) && b0(E.pcore__OBQX_EMPTY_D1))
        c.put(S.pcore__PSM_OBQ_ENADOUT_PR, 1);

    // DMA transactions on the bus.
    const uint32_t adr_d1 = b0(E.pcore__p__psm__PSM_MAS_ADR_D1_PR);
    const uint32_t won = b0(E.pcore__p__psm__PSM_DMAWONBUS_PR);
    // Set in the cycle after the address phase, from the saved command. The hold term needs no
    // reset of its own, because both clear signals are forced high while reset is active.
    c.put(S.pcore__p__psm__PSM_DMAWONBUS_PR, (rst && adr_d1 && b0(E.pcore__p__psm__PSM_SVD_MAS_DWR)) ||
                                                 (won && !b0(E.pcore__p__psm__PSM_CLEAR_DMAWONBUS)));
    c.put(S.pcore__p__psm__PSM_DMARONBUS_PR,
          (rst && adr_d1 && b0(E.pcore__p__psm__PSM_SVD_MAS_DRD)) ||
              (b0(E.pcore__p__psm__PSM_DMARONBUS_PR) && !b0(E.pcore__p__psm__PSM_CLEAR_DMAONBUS)));
    c.put(S.pcore__p__psm__PSM_DMAWONBUS_D1_PR, won);
    c.put(S.pcore__p__psm__PSM_DMAWONBUS_D2_PR, E.pcore__p__psm__PSM_DMAWONBUS_D1_PR);
    c.put(S.PSM_DMA_WIP_PR, E.pcore__p__psm__PSM_DMAWONBUS_D2_PR);
    c.put(S.pcore__p__psm__PSM_DMA_WIP_D1_PR, E.PSM_DMA_WIP_PR);
    {
        // Write-error flag, with a set taking precedence over a clear. It is cleared on the same
        // edge that raises PSM_DMA_WIP_PR, so a new write starts without an old error, and again
        // one cycle after that signal falls, which leaves one cycle with the write finished and
        // the error still readable.
        const uint32_t wip = b0(E.PSM_DMA_WIP_PR);
        uint32_t werr = b0(E.PSM_DMA_WERR_PR);
        if (!rst)
            werr = 0;
        else if ((b0(E.pcore__p__psm__PSM_MAS_ITRDY_D3_PR) && b0(E.pcore__p__psm__PSM_PERR_D1_PR) &&
                  b0(E.pcore__p__psm__CRB_PARERR_RESPONSE_SPR)) ||
                 b0(E.pcore__p__PCS_NDEVEXPIRED_2CYC) || b0(E.pcore__p__psm__PSM_MAS_TABT_D2_PR))
            werr = 1;
        else if ((b0(E.pcore__p__psm__PSM_DMA_WIP_D1_PR) && !wip) ||
                 (b0(E.pcore__p__psm__PSM_DMAWONBUS_D2_PR) && !wip))
            werr = 0;
        c.put(S.PSM_DMA_WERR_PR, werr);
    }

    // One-edge-late copies.
    c.put(S.pcore__p__PSM_IRDYOUT_D1_PR, E.pcore__p__PSM_IRDYOUT_PR);
    c.put(S.pcore__p__PSM_FRAMEOUT_D1_PR, E.pcore__p__PSM_FRAMEOUT_PR);
    c.put(S.pcore__p__psm__PSM_MAS_ADR_D1_PR, adr);
    c.put(S.pcore__p__psm__PSM_MAS_LDATA_D1_PR, E.pcore__p__psm__PSM_MAS_LDATA);
    c.put(S.pcore__p__psm__PSM_MAS_STOPPED_D1_PR, E.pcore__p__psm__PSM_MAS_STOPPED);
    c.put(S.pcore__p__psm__PSM_MAS_READ_D1_PR, E.pcore__p__psm__PSM_MAS_READ);
    c.put(S.pcore__p__psm__PSM_TAKES_FBTB_D1_PR, E.pcore__p__psm__PSM_TAKES_FBTB);
    c.put(S.pcore__p__psm__PSM_MAS_TABT_D2_PR, E.pcore__p__psm__PSM_MAS_TABT_D1);
    c.put(S.pcore__p__psm__PSM_O_STATE_READ_D1_PR, E.pcore__p__psm__PSM_MAS_READ_NOT_IDLE);
    c.put(S.pcore__p__PSM_O_STATE_READ_D2_PR, E.pcore__p__psm__PSM_O_STATE_READ_D1_PR);
    // Both operands are already one cycle old, so the registered result marks a transfer two
    // cycles back, and D3 three. D3 is what lines up with the sampled PERR# when a write error is
    // recorded above.
    const uint32_t itrdy_d2 = b0(E.pcore__p__psm__PSM_TRDY_D1_PR) & b0(E.pcore__p__PSM_IRDYOUT_D1_PR);
    c.put(S.pcore__p__psm__PSM_MAS_ITRDY_D2_PR, itrdy_d2);
    c.put(S.pcore__p__psm__PSM_MAS_ITRDY_D3_PR, E.pcore__p__psm__PSM_MAS_ITRDY_D2_PR);

    // Latency timer.
    {
        // The count rests at 1 while FRAME# is not driven and is loaded with 1 again in the
        // address cycle. With a timer of 8, the address cycle and the one after it both read 1,
        // and the count reaches 8 in the ninth cycle of FRAME#. It then holds there, so expiry
        // stays true until FRAME# is released.
        const uint32_t cnt = E.pcore__p__pcs__PCS_MLTCNT_PR & 0xff;
        uint32_t next;
        if (!rst)
            next = 0;
        else if (b0(E.pcore__p__pcs__PCS_MASNEWADR_MLT) || !b0(E.pcore__p__PSM_FRAMEOUT_PR) || cnt == 0)
            next = 1;
        else if (b0(E.pcore__p__PCS_MLTEXPIRED))
            next = cnt;
        else
            next = (cnt + 1) & 0xff;
        c.put(S.pcore__p__pcs__PCS_MLTCNT_PR, next);
        c.put(S.pcore__p__pcs__CR_LATENCY_TIMER_SPR, E.pcore__p__CR_LATENCY_TIMER_R & 0xff);
    }
    // DEVSEL# wait counter.
    {
        // Zero means parked: only a new address restarts the count, so one sampled DEVSEL# ends
        // the watch for the whole transaction. The address cycle loads 1, the next cycle holds it
        // because the delayed IRDY# is not up yet, then it steps 2, 3, 4. The value 4, which means
        // no target answered, is seen five cycles after the address cycle.
        const uint32_t cnt = E.pcore__p__pcs__PCS_NDEVCNT_PR & 7;
        uint32_t next;
        if (!rst)
            next = 0;
        else if (b0(E.pcore__p__pcs__PCS_MASNEWADR_MABT))
            next = 1;
        else if (b0(E.pcore__p__PSM_DEVSEL_D1_PR) || cnt == 0 || b0(E.pcore__p__PCS_NDEVEXPIRED))
            next = 0;
        else if (b0(E.pcore__p__PSM_IRDYOUT_D1_PR))
            next = (cnt + 1) & 7;
        else
            next = cnt;
        c.put(S.pcore__p__pcs__PCS_NDEVCNT_PR, next);
        // Computed from the next count, so the flag is high in the same cycles in which the
        // counter reads 3.
        c.put(S.pcore__p__pcs__PCS_NDEVCNT_3_PR, next == 3);
    }
    c.put(S.pcore__p__PCS_NDEVEXPIRED_D1_PR, E.pcore__p__PCS_NDEVEXPIRED);
    c.put(S.pcore__p__pcs__PCS_NDEVEXPIRED_D2_PR, E.pcore__p__PCS_NDEVEXPIRED_D1_PR);

    if (b0(E.pcore__p__psm__obqsm__PSM_O_ILLEGALSTATE))
        c.display('E', "OBQSM Machine in illegal state.\n");
}

// Works out the next values for the clock function from the registers and the live bus pins. The
// sections must stay in this order: the state machine needs the burst count, timer and abort
// results, and the bus outputs need its go. Some signals are also read back from S after being set
// here, such as PCS_SEL_MABT.
void pci_psm_mas_comb(Pci_ctx& c)
{
    Pci_sigs& S = c.S;
    const Pci_inputs& in = c.in;
    const bool rst = b0(S.pcore__p__RSTP_L);
    // The PCI control pins are active low; a _lo name is 1 when the pin is asserted, a _hi name is
    // 1 when it is released. These are unregistered pins, so they describe the current cycle,
    // whereas the _d1 values below describe the previous one.
    const uint32_t trdy_lo = nb0(in.pci_trdy), stop_lo = nb0(in.pci_stop), devsel_lo = nb0(in.pci_devsel);
    const uint32_t frame_hi = in.pci_frame & 1, irdy_hi = in.pci_irdy & 1;

    // Bus state and queue machine decodes.
    const uint32_t fo = b0(S.pcore__p__PSM_FRAMEOUT_PR), io = b0(S.pcore__p__PSM_IRDYOUT_PR);
    // The engine's own registered FRAME# and IRDY# serve as the bus state: address is FRAME#
    // alone, middle data is both, last data is IRDY# alone. No separate state register exists that
    // could disagree with the pins.
    const uint32_t m_idle = !fo && !io, m_adr = fo && !io, m_mid = fo && io, m_last = !fo && io;
    c.set(S.pcore__p__psm__mas__PSM_MAS_M_IDLE, m_idle);
    c.set(S.pcore__p__psm__mas__PSM_MAS_M_ADDRESS, m_adr);
    c.set(S.pcore__p__psm__mas__PSM_MAS_M_MIDDATA, m_mid);
    c.set(S.pcore__p__psm__mas__PSM_MAS_M_LASTDATA, m_last);
    c.set(S.pcore__p__psm__PSM_MAS_IDLE, m_idle);
    c.set(S.pcore__p__PSM_MAS_ADR, m_adr);
    c.set(S.pcore__p__PSM_LD_ADD, m_adr);
    c.set(S.pcore__p__psm__PSM_MAS_LDATA, m_last);
    const uint32_t st = S.pcore__p__psm__obqsm__PSM_O_STATE_PR;
    const uint32_t s_idle = st == S._pcore__p__psm__obqsm___O_IDLE,
                   s_read = st == S._pcore__p__psm__obqsm___O_READ;
    const uint32_t s_stop = st == S._pcore__p__psm__obqsm___O_STOPPED,
                   s_write = st == S._pcore__p__psm__obqsm___O_WRITE;
    const uint32_t s_disc = st == S._pcore__p__psm__obqsm___O_DISCARD;
    c.set(S.pcore__p__psm__PSM_O_STATE_IDLE, s_idle);
    c.set(S.pcore__p__psm__PSM_O_STATE_DISCARD, s_disc);
    c.set(S.pcore__p__psm__PSM_MAS_READ, s_read);
    c.set(S.pcore__p__psm__PSM_MAS_STOPPED, s_stop);
    c.set(S.pcore__p__psm__PSM_MAS_READ_NOT_IDLE, s_read && !m_idle);

    // Command classes.
    const uint32_t saved = S.pcore__p__PDA_ADA_OBQCMD_PR;
    // The saved command belongs to the transaction already started and steers its data phases and
    // re-runs. The multiplexed command below it decides only what is about to start, from idle or
    // back to back.
    const uint32_t svd_wr = code_in(saved, {1, 3, 5, 7, 11});
    c.set(S.pcore__p__psm__PSM_SVD_MAS_WRX, svd_wr);
    c.set(S.pcore__p__psm__PSM_SVD_MAS_DWR, code_in(saved, {5}));
    c.set(S.pcore__p__psm__PSM_SVD_MAS_DRD, code_in(saved, {4, 8, 9}));
    c.set(S.pcore__p__psm__PSM_SVD_MAS_APRX, code_in(saved, {12, 14}));
    const uint32_t onecyc = code_in(saved, {0, 2, 6, 10});
    c.set(S.pcore__p__psm__PSM_SVD_MAS_ONECYC_RD, onecyc);
    const uint32_t mas_wr = code_in(S.pcore__p__PDA_MUXED_CMD, {1, 3, 5, 7, 11});
    c.set(S.pcore__p__psm__PSM_MAS_WRX, mas_wr);

    // Sampled responses.
    const uint32_t trdy_d1 = b0(S.pcore__p__psm__PSM_TRDY_D1_PR),
                   stop_d1 = b0(S.pcore__p__psm__PSM_STOP_D1_PR);
    const uint32_t devsel_d1 = b0(S.pcore__p__PSM_DEVSEL_D1_PR);
    const uint32_t irdy_d1o = b0(S.pcore__p__PSM_IRDYOUT_D1_PR);
    const uint32_t xfer_d1 = irdy_d1o & trdy_d1;  // a master transfer completed at the last edge
    // Registered before use, so IRDY# is driven from the cycle after FRAME# appears until one
    // cycle after IRDY# itself is released.
    c.set(S.PE_PSM_IRDY_E1, fo | io);
    c.set(S.pcore__p__PSM_MAS_ITRDY, io & trdy_lo);

    // Burst counter.
    const uint32_t rw = s_write | s_read;
    const uint32_t bl_pr = S.pcore__p__psm__PSM_MAS_BL_PR & 0x1f;
    // No load happens in the stopped or discard states. A re-run goes through its address phase
    // while still in the stopped state, and so carries on with the count that was left.
    const uint32_t ld = m_adr & rw;
    const uint32_t dec = bl_pr != 0 && !m_adr && (s_disc || xfer_d1);
    c.set(S.pcore__p__psm__PSM_LD_MAS_BL, ld);
    c.set(S.pcore__p__psm__PSM_DEC_MAS_BL, dec);
    const uint32_t obq_bl = S.pcore__OBQ_BL_PR & 0x1f;
    uint32_t bl = bl_pr;
    // The count is the number of data phases still to come after the current one. A queued length
    // of 4 loads 3, and a length of 0 means 32 and loads 31. The decrement uses the transfer of
    // the previous edge, so the value is already right for this cycle: 3, 2, 1, 0 over four
    // back-to-back transfers.
    if (ld)
        bl = onecyc ? 0 : (obq_bl ? obq_bl - 1 : 31);
    else if (dec)
        bl = bl_pr - 1;
    c.set(S.pcore__p__PSM_MAS_BL, bl);
    // A read is also treated as being on its last word when either inbound-queue flag is down,
    // which limits it to one data phase. The count itself is not changed by this.
    const uint32_t bl_zero =
        bl == 0 || (s_read && !(b0(S.pcore__IBQAD_FOUR_OR_MORE_PR) && b0(S.pcore__IBQX_FIVE_OR_MORE_PR)));
    c.set(S.pcore__p__psm__PSM_MAS_BL_ZERO, bl_zero);
    const uint32_t bl_one = bl == 1;
    c.set(S.pcore__p__psm__PSM_MAS_BL_ONE, bl_one);
    // True when one more word after the current one completes a cache line, counted back from the
    // end of the burst. With a line of 8 and a 16-word burst the count starts at 15 and this is
    // true at 9, in the seventh data phase; dropping FRAME# there makes the eighth word the last.
    // For other line sizes it stays 0.
    uint32_t cltop = 0;
    switch (S.pcore__p__CR_CACHELINE_SIZE_SPR) {
    case 4: cltop = (bl & 3) == 1; break;
    case 8: cltop = (bl & 7) == 1; break;
    case 16: cltop = (bl & 15) == 1; break;
    default: break;
    }
    c.set(S.pcore__p__psm__PSM_CLTOP, cltop);
    // While this is 1, an expired latency timer may not cut the write, so a line in progress is
    // finished first.
    const uint32_t mwi_nc = fo & b0(S.pcore__p__PDA_MWI_IN_PROG_PR) & !cltop;
    c.set(S.pcore__p__psm__PSM_MWI_NOTCROSSED, mwi_nc);

    // Latency timer and aborts.
    const uint32_t newadr = fo & nb0(S.pcore__p__PSM_FRAMEOUT_D1_PR);
    c.set(S.pcore__p__pcs__PCS_MASNEWADR_MLT, newadr);
    c.set(S.pcore__p__pcs__PCS_MASNEWADR_MABT, newadr);
    const uint32_t lt = S.pcore__p__pcs__CR_LATENCY_TIMER_SPR & 0xff;
    // A timer of 0 counts as expired at once, so such a burst is cut as soon as the grant is gone.
    const uint32_t mlt = (S.pcore__p__pcs__PCS_MLTCNT_PR & 0xff) == lt || lt == 0;
    c.set(S.pcore__p__PCS_MLTEXPIRED, mlt);
    const uint32_t gnt = b0(S.pcore__p__psm__PSM_GNT_D1_PR);
    // Words are left over in the last data phase although the burst was not finished, the timer
    // has run out and the grant is gone. For a write this sends the queue machine to stopped
    // instead of idle, so that the rest is sent later.
    const uint32_t set_took = m_last && mlt && !gnt && !mwi_nc && !bl_zero;
    c.set(S.pcore__p__psm__PSM_SET_TOOK_MLTEXP, set_took);
    const uint32_t took = set_took | b0(S.pcore__p__psm__PSM_TOOK_MLTEXP_PR);
    c.set(S.pcore__p__psm__PSM_TOOK_MLTEXP, took);
    const uint32_t wants_fbtb =
        !took && b0(S.pcore__p__psm__CRB_FAST_BTB_ENABLE_SPR) && !b0(S.pcore__OBQX_EMPTY_D0);
    c.set(S.pcore__p__psm__PSM_WANTS_FBTB, wants_fbtb);
    const uint32_t ndevcnt = S.pcore__p__pcs__PCS_NDEVCNT_PR & 7;
    c.set(S.pcore__p__pcs__PCS_NDEVCNTP1, (ndevcnt + 1) & 7);
    const uint32_t ndev = ndevcnt == 4 && !devsel_d1;
    c.set(S.pcore__p__PCS_NDEVEXPIRED, ndev);
    // Stretched over two cycles so that the state machine, the bus outputs and the write-error
    // flag still see the abort in the cycle after the counter has left 4.
    const uint32_t ndev2 = ndev | b0(S.pcore__p__PCS_NDEVEXPIRED_D1_PR);
    c.set(S.pcore__p__PCS_NDEVEXPIRED_2CYC, ndev2);
    c.set(S.pcore__p__PCS_SEL_MABT, (b0(S.pcore__p__pcs__PCS_NDEVCNT_3_PR) && !devsel_d1) ||
                                        b0(S.pcore__p__PCS_NDEVEXPIRED_D1_PR) ||
                                        b0(S.pcore__p__pcs__PCS_NDEVEXPIRED_D2_PR));
    // STOP# asserted with DEVSEL# released is how a PCI target signals an abort; with DEVSEL#
    // still asserted it is a retry or disconnect, which can be re-run.
    const uint32_t tabt = b0(S.pcore__p__psm__PSM_MAS_LDATA_D1_PR) & stop_d1 & !devsel_d1;
    c.set(S.pcore__p__psm__PSM_MAS_TABT_D1, tabt);
    c.set(S.pcore__p__PSM_SEL_MABT, b0(S.pcore__p__PCS_SEL_MABT) | b0(S.pcore__p__psm__PSM_MAS_TABT_D2_PR));

    // Outbound-queue state machine.
    const uint32_t empty_d1 = b0(S.pcore__OBQX_EMPTY_D1), empty_d0 = b0(S.pcore__OBQX_EMPTY_D0);
    const uint32_t gnt_in = b0(S.c__gnt_in_l_0) == 0;
    const uint32_t bm_spr = b0(S.pcore__p__psm__CRB_BUS_MASTER_SPR);
    const uint32_t set_got = s_read & xfer_d1;
    c.set(S.pcore__p__psm__PSM_SET_GOT_RD, set_got);
    uint32_t ld_ada = 0, sel_ada = 0, sel_add = 0, takes_fbtb = 0, illegal = 0, next = st, go = 0;
    const uint32_t tgt_abort = stop_lo && !devsel_lo;
    if (!rst) {
        next = S._pcore__p__psm__obqsm___O_IDLE;
    } else if (s_idle) {
        // The machine leaves idle as soon as there is work, before the bus is granted. It then
        // waits in write or read, with go kept up by the non-empty queue, until the bus outputs
        // below can start FRAME#.
        go = !empty_d1 && bm_spr;
        if (go) {
            ld_ada = 1;
            next = mas_wr ? S._pcore__p__psm__obqsm___O_WRITE : S._pcore__p__psm__obqsm___O_READ;
        }
    } else if (s_write) {
        go = !empty_d1;
        if (m_last) {
            // No data in this cycle. An abort discards the rest of the burst, STOP# together with
            // DEVSEL# leads to a re-run, and anything else is a wait state.
            if (!trdy_lo) {
                if (tgt_abort || ndev2)
                    next = S._pcore__p__psm__obqsm___O_DISCARD;
                else if (!stop_lo || !devsel_lo)
                    next = st;
                else
                    next = S._pcore__p__psm__obqsm___O_STOPPED;
            } else if (took) {
                next = S._pcore__p__psm__obqsm___O_STOPPED;
            } else if (gnt_in && wants_fbtb) {
                // Fast back-to-back: the next transaction is loaded during the final transfer of
                // this one, without passing through idle.
                ld_ada = 1;
                takes_fbtb = 1;
                next = mas_wr ? S._pcore__p__psm__obqsm___O_WRITE : S._pcore__p__psm__obqsm___O_READ;
            } else {
                next = S._pcore__p__psm__obqsm___O_IDLE;
            }
        }
    } else if (s_read) {
        go = !empty_d1;
        if (m_last) {
            const uint32_t got = set_got | b0(S.pcore__p__PSM_MAS_GOT_RD_DATA_PR);
            if (trdy_lo || tgt_abort || ndev2 || (stop_lo && devsel_lo && got))
                next = S._pcore__p__psm__obqsm___O_IDLE;
            else if (!stop_lo || !devsel_lo || got)
                next = st;
            else
                next = S._pcore__p__psm__obqsm___O_STOPPED;
        }
    } else if (s_disc) {
        // The words of an aborted write are still in the queue. The count falls by one in each
        // cycle here while one word is popped, so the queue ends up at the next transaction.
        if (bl_zero)
            next = S._pcore__p__psm__obqsm___O_IDLE;
    } else if (s_stop) {
        // Go does not look at the queue, because a re-run must proceed even if no further entry
        // has arrived. The state is left only once FRAME# is out, and the saved command tells
        // which way to return.
        go = 1;
        if (fo) {
            sel_add = 1;
            next = svd_wr ? S._pcore__p__psm__obqsm___O_WRITE : S._pcore__p__psm__obqsm___O_READ;
        } else {
            sel_ada = 1;
        }
    } else {
        next = S._pcore__p__psm__obqsm___O_UNKNOWN;
        illegal = 1;
    }
    c.set(S.pcore__p__PSM_LD_ADA, ld_ada);
    c.set(S.pcore__p__PSM_SEL_ADA, sel_ada);
    c.set(S.pcore__p__PSM_SEL_ADD, sel_add);
    c.set(S.pcore__p__psm__PSM_TAKES_FBTB, takes_fbtb);
    c.set(S.pcore__p__psm__obqsm__PSM_O_ILLEGALSTATE, illegal);
    c.set(S.pcore__p__psm__obqsm__PSM_O_STATE_E1, next);
    c.set(S.pcore__p__psm__PSM_MAS_GO, go);

    // Bus outputs.
    const uint32_t req = !((empty_d0 && !b0(S.pcore__p__psm__PSM_MAS_STOPPED_D1_PR)) ||
                           (irdy_d1o && stop_d1) || !b0(S.pcore__p__CRB_BUS_MASTER_R));
    uint32_t po_frame = 0, po_irdy = 0, po_req = 0, pe_frame = 0, pe_cbe = 0, oe_ad = 0;
    if (rst) {
        if (m_idle) {
            po_req = req;
            // Grant with FRAME# and IRDY# both released means the bus is free. AD and C/BE# are
            // driven even if nothing starts, since a PCI master that is granted an idle bus has to
            // park it. A read starts only if the inbound queue can take data.
            if (gnt_in && frame_hi && irdy_hi) {
                oe_ad = pe_cbe = 1;
                if (go && (mas_wr || (!b0(S.pcore__IBQX_FULL_PR) && b0(S.pcore__IBQAD_ONE_OR_MORE_PR)))) {
                    po_frame = pe_frame = 1;
                    po_req = 0;
                }
            }
        } else if (m_adr) {
            pe_frame = pe_cbe = po_irdy = 1;
            // A single-word transaction drops FRAME# right after the address phase. AD stays
            // driven for writes only; on a read the target takes the bus over.
            po_frame = !bl_zero;
            oe_ad = svd_wr;
        } else if (m_mid) {
            po_irdy = pe_frame = pe_cbe = 1;
            oe_ad = svd_wr;
            po_req = !empty_d0 && !stop_lo;
            // Uses the live grant, so an expired timer cuts the burst only while the arbiter is
            // withholding the bus.
            const uint32_t cut = mlt && !gnt_in;
            if (!svd_wr)
                po_frame = !stop_lo && ((!trdy_lo && !ndev2) ||
                                        (trdy_lo && !bl_one && !cut && b0(S.pcore__IBQAD_SIX_OR_MORE_PR) &&
                                         b0(S.pcore__IBQX_SEVEN_OR_MORE_PR)));
            else
                po_frame = !ndev2 && !stop_lo && !(trdy_lo && (bl_one || (cut && !mwi_nc)));
        } else {  // last data phase
            po_req = !empty_d0 && !stop_lo;
            if (!trdy_lo) {
                if (!stop_lo && !ndev2) {
                    po_irdy = pe_frame = pe_cbe = 1;
                    // IRDY# is held until the target takes the word, stops or is given up on.
                    oe_ad = svd_wr;
                }
            } else if (gnt_in && wants_fbtb && svd_wr) {
                // FRAME# follows the last word directly only after a write: this chip already
                // drives AD, so no turnaround cycle is needed.
                po_frame = pe_frame = pe_cbe = oe_ad = 1;
            } else {
                po_req = 0;
            }
        }
    }
    c.set(S.PO_PSM_FRAME_E1, po_frame);
    c.set(S.PO_PSM_IRDY_E1, po_irdy);
    c.set(S.PO_PSM_REQ_E1, po_req);
    c.set(S.PE_PSM_FRAME_E1, pe_frame);
    c.set(S.PE_PSM_CBE_E1, pe_cbe);
    c.set(S.pcore__p__psm__PSM_OEADMAS_E1, oe_ad);
    c.set(S.pcore__p__psm__PSM_MASNOREQ_E1, 0);

    // Queue handshakes and multiplexer controls.
    uint32_t ad_read = 0;
    // In a first run, pops occur in the address phase, in the cycle after it and after each
    // sampled TRDY#. A re-run skips the first two, since the word that was not accepted is still
    // at the output. The stopped state still pops for a transfer completed on the edge before it.
    if (s_write)
        ad_read = m_adr ||
                  (b0(S.pcore__p__psm__PSM_MAS_ADR_D1_PR) && !b0(S.pcore__p__psm__PSM_MAS_STOPPED_D1_PR)) ||
                  (!m_idle && trdy_d1);
    else if (s_stop)
        ad_read = xfer_d1;
    else if (s_read)
        ad_read = m_adr;
    else if (s_disc)
        ad_read = bl_pr != 0;
    c.set(S.pcore__PSM_OBQ_AD_READ, ad_read);
    // A re-run does not pop this part of the queue again, as its entry was taken in the first
    // address phase.
    c.set(S.pcore__PSM_OBQ_X_READ, m_adr && !s_stop);
    c.set(S.pcore__p__psm__PSM_CLR_OBQ_ENADOUT,
          !rst || (s_write && m_last && bl_zero && empty_d0) ||
              (b0(S.pcore__p__psm__PSM_MAS_ADR_D1_PR) && s_read && empty_d0));
    uint32_t masnit = 0;
    if (s_idle)
        masnit = 1;
    else if (rw)
        masnit = (m_idle || m_adr) ? 1 : 0;
    else if (s_stop)
        masnit = fo ? 3 : ((m_last && b0(S.pcore__p__psm__PSM_TOOK_MLTEXP_PR)) ? 0 : 2);
    c.set(S.pcore__p__PSM_SEL_MASNIT, masnit);
    c.set(S.pcore__p__PSM_SEL_CMD, m_idle || (s_write && !took && m_last));
    // The address advances with each completed transfer, so a re-run begins at the first word not
    // yet moved. After a fast back-to-back start the transfer seen belongs to the old transaction
    // and must not move the new address.
    c.set(S.pcore__p__PSM_INC_ADA,
          (s_write || s_stop || s_read) && xfer_d1 && !b0(S.pcore__p__psm__PSM_TAKES_FBTB_D1_PR));

    // Reads into the inbound queue and DMA bookkeeping.
    const uint32_t dmar = b0(S.pcore__p__psm__PSM_DMARONBUS_PR);
    const uint32_t nd1 = b0(S.pcore__p__PCS_NDEVEXPIRED_D1_PR);
    uint32_t err_wr;
    if (dmar)
        err_wr = nd1 || tabt;
    else
        err_wr = b0(S.pcore__p__psm__PSM_O_STATE_READ_D1_PR) &&
                 (nd1 || (tabt && !b0(S.pcore__p__PSM_MAS_GOT_RD_DATA_PR)));
    c.set(S.pcore__p__psm__PSM_MAS_ERR_WR_E1, err_wr);
    // The last data phase was in the previous cycle and is over now, so the transaction has left
    // the bus.
    const uint32_t ldata_end = b0(S.pcore__p__psm__PSM_MAS_LDATA_D1_PR) && !m_last;
    const uint32_t clear = !rst || ((dmar || b0(S.pcore__p__psm__PSM_DMAWONBUS_PR)) && ldata_end);
    c.set(S.pcore__p__psm__PSM_CLEAR_DMAONBUS, clear);
    // A DMA write stays marked as on the bus when it was only stopped, because the re-run
    // continues the same write. It ends once the machine is idle, discarding or already in a
    // back-to-back successor.
    c.set(S.pcore__p__psm__PSM_CLEAR_DMAWONBUS,
          clear && (!rst || s_idle || s_disc || b0(S.pcore__p__psm__PSM_TAKES_FBTB_D1_PR)));
    // The last term covers the cycle after the read state, when the final transfer shows up in the
    // registered copies.
    c.set(S.pcore__p__psm__PSM_APRIP_E1,
          b0(S.pcore__p__psm__PSM_SVD_MAS_APRX) &&
              ((s_read && !m_idle) || s_stop || (b0(S.pcore__p__psm__PSM_MAS_READ_D1_PR) && xfer_d1)));
}
