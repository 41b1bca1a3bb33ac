// PCI target engine: claims the transactions that hit the chip's windows,
// drives DEVSEL#, TRDY# and STOP#, hands CSR accesses to the register
// block, writes into the inbound queue, retries what cannot be served at
// once and times out slow data phases.
#include "chip/pci/pci_model.h"

namespace {

// Only the low four bits are compared, so a command signal can be passed unmasked.
uint32_t is_any(uint32_t cmd, std::initializer_list<uint32_t> set)
{
    for (uint32_t v : set)
        if ((cmd & 0xf) == v)
            return 1;
    return 0;
}

// Dwords of the first inbound entry, from the decode cycle's address and
// command.
uint32_t initial_burst(const Pci_sigs& S)
{
    const uint32_t a = S.pcore__p__PDA_AD_D1_PR, cmd = S.pcore__p__PDA_CBE_D1_PR_L & 0xf;
    // Outside the DRAM window, or without linear addressing, the length is one dword.
    if (!(b0(S.pcore__p__PDA_DRAM_WINHIT) && b0(S.pcore__p__PDA_ADLINEAR)))
        return 1;
    if (cmd == 7 || cmd == 15 || cmd == 12) {
        // k is the dword's place in a 128-byte block, and the length runs to the end of that
        // block. A write to address 0x0C has k = 3 and gets 29; the low three bits of that, 5, are
        // the dwords left to the next 8-dword boundary, which is what the crossing test in
        // pci_psm_tgt_comb compares.
        const uint32_t k = (a >> 2) & 0x1f;
        // A read multiple at the block's start would need 32, which wraps to 0 in five bits, so 0
        // here means the full block.
        if (k == 0)
            return cmd == 12 ? 0 : 8;
        if (k == 16)
            return cmd == 12 ? 16 : 8;
        return (32 - k) & 0x1f;
    }
    // A line read stops at the end of the cache line. At dword index 5, size 4 gives 3, size 16
    // gives 11, and other settings count as 8 and give 3.
    if (cmd == 14) {
        switch (S.pcore__p__CR_CACHELINE_SIZE_SPR) {
        case 4: return 4 - ((a >> 2) & 3);
        case 16: return 16 - ((a >> 2) & 0xf);
        default: return 8 - ((a >> 2) & 7);
        }
    }
    // A plain read stops at the next 4-dword boundary, so the result is 1 to 4; address 0x08 gives
    // 2.
    if (cmd == 6)
        return 4 - ((a >> 2) & 3);
    return 0;
}

}  // namespace

// Next values are computed from E and the pins and written to S. The bus outputs registered here
// were chosen by pci_psm_tgt_comb.
void pci_psm_tgt_clock(Pci_ctx& c)
{
    if (!c.pci_rise())
        return;
    Pci_sigs& S = c.S;
    const Pci_sigs& E = c.E;
    const Pci_inputs& in = c.in;
    // RSTP_L is low during reset, so rst is true in normal running, the opposite of rst in
    // pci_regs_clock.
    const bool rst = b0(E.pcore__p__RSTP_L);
    const uint32_t frame_d1 = b0(E.pcore__p__c_p__frame_in_d1_pr);
    const uint32_t ldnew = b0(E.pcore__p__PSM_LDNEWADR);
    const uint32_t devsel = b0(E.pcore__p__PSM_DEVSELOUT_PR);
    // PCI write commands (3, 7, 11, 15) are odd and the reads handled here are even, so bit 0
    // gives the direction.
    const uint32_t write = b0(E.pcore__p__PDA_SAVED_CBE_PR);

    // Pin samples.
    c.put(S.pcore__p__c_p__frame_in_d1_pr, nb0(in.pci_frame));
    c.put(S.pcore__p__c_p__irdy_in_d1_pr, nb0(in.pci_irdy));
    // FRAME# and IRDY# are stored inverted above; from here on the samples keep the pin's
    // active-low sense, and pci_psm_decode_comb inverts them.
    c.put(S.pcore__p__psm__C__TRDY_IN_Lpr, in.pci_trdy & 1);
    c.put(S.pcore__p__psm__C__STOP_IN_Lpr, in.pci_stop & 1);
    c.put(S.pcore__p__psm__C__DEVSEL_IN_Lpr, in.pci_devsel & 1);
    c.put(S.pcore__p__psm__C__PERR_IN_Lpr, in.pci_perr & 1);
    c.put(S.pcore__p__psm__c__gnt_in_0_lpr, b0(E.c__gnt_in_l_0));
    c.put(S.pcore__p__psm__PSM_FRAME_D2_PR, frame_d1);

    // Target outputs.
    c.put(S.pcore__p__PSM_DEVSELOUT_PR, E.PSM_DEVSELOUT_E1);
    c.put(S.pcore__p__psm__PSM_DEVSELOUT_D1_PR, devsel);
    c.put(S.pcore__p__psm__PSM_TRDYOUT_PR, E.PSM_TRDYOUT_E1);
    c.put(S.pcore__p__PSM_TRDYOUT_D1_PR, E.pcore__p__psm__PSM_TRDYOUT_PR);
    c.put(S.pcore__p__psm__tgt__PSM_STOPOUT_PR, E.PSM_STOPOUT_E1);

    // Data-phase timer: 15 for the first data phase, 7 for later ones.
    {
        const uint32_t t = b0(E.pcore__p__psm__PSM_TRDYOUT_PR), s = b0(E.pcore__p__psm__tgt__PSM_STOPOUT_PR);
        // Idle or stopped clocks reload 15. Each clock with DEVSEL# out and no TRDY# counts down,
        // so a first data phase that is never ready reaches 0 after 15 clocks, which
        // pci_psm_tgt_comb turns into a disconnect.
        uint32_t timer = 15;
        if (!s && devsel && t)
            timer = 7;
        else if (!s && devsel && !t)
            timer = (E.pcore__p__psm__tgt__PSM_DPHASE_TIMER_PR - 1) & 0xf;
        c.put(S.pcore__p__psm__tgt__PSM_DPHASE_TIMER_PR, timer);
    }

    // Transaction bookkeeping.
    const uint32_t memx = b0(E.pcore__p__psm__PSM_CBE_D1_MEMX);
    const uint32_t dram = b0(E.pcore__p__PDA_DRAM_WINHIT), i2o = b0(E.pcore__p__PDA_I2O_WINHIT);
    // The queue flags load in the decode cycle and are then held by DEVSEL#. A claim registers
    // DEVSEL# on the same edge, so there is no gap; without a claim the flags clear on the next
    // clock.
    if (ldnew) {
        c.put(S.pcore__p__psm__PSM_SAVED_IBQIP_PR, memx & (dram | i2o));
        c.put(S.pcore__p__psm__PSM_SAVED_IBQDRAMIP_PR, memx & dram);
    } else if (!devsel) {
        c.put(S.pcore__p__psm__PSM_SAVED_IBQIP_PR, 0);
        c.put(S.pcore__p__psm__PSM_SAVED_IBQDRAMIP_PR, 0);
    }
    // Unlike PSM_LDNEWADR, this edge also fires for a FRAME# the chip drives itself.
    const uint32_t new_adr = frame_d1 && !b0(E.pcore__p__psm__PSM_FRAME_D2_PR);
    c.put(S.pcore__PSM_IBQ_CONT_PR,
          (!rst || new_adr) ? 0 : (b0(E.pcore__PSM_IBQ_CONT_PR) | b0(E.pcore__p__PSM_WR_CROSS_8DW)));
    if (rst && ldnew && !b0(E.pcore__p__PDA_WINHIT))
        c.put(S.pcore__p__PSM_ADR_MISS_TRANS_PR, 1);
    else if (!rst || !frame_d1)
        c.put(S.pcore__p__PSM_ADR_MISS_TRANS_PR, 0);
    // High for two clocks: the live FRAME# pin sets it before the first sample changes, the next
    // edge keeps it because PSM_FRAME_D2_PR is still 0, and the edge after that clears it.
    c.put(S.pcore__p__PSM_LDNEWADR_2CYC_PR,
          rst && ((!(in.pci_frame & 1) && !frame_d1 && !b0(E.pcore__p__PSM_FRAMEOUT_PR)) ||
                  (b0(E.pcore__p__PSM_LDNEWADR_2CYC_PR) && !b0(E.pcore__p__psm__PSM_FRAME_D2_PR))));
    // Held until FRAME# is sampled high, so that PSM_IBQ_SET_OWN can hand over the entry after its
    // single dword.
    if (rst && b0(E.pcore__p__PDA_CBE_D1_PR_L) && i2o)
        c.put(S.pcore__p__psm__PSM_ONE_DATA_IBQWR_PR, 1);
    else if (!rst || !frame_d1)
        c.put(S.pcore__p__psm__PSM_ONE_DATA_IBQWR_PR, 0);

    // Delayed-read length flags.
    {
        // While a delayed completion is pending neither flag can be set or cleared, so the length
        // recorded at the first attempt survives the master's retries.
        const uint32_t pend = b0(E.pcore__p__PCS_DLYCOMPPEND_PR);
        const uint32_t memrd = b0(E.pcore__p__PSM_CBE_D1_MEMRDX);
        const uint32_t bl = E.pcore__p__psm__PSM_ADR_BL_E1 & 0x1f;
        // One dword is enough for an I2O read, a non-linear read, or a DRAM read on the last dword
        // before its boundary, such as a plain read at 0x0C.
        const bool one =
            rst && !pend && memrd && ldnew && (i2o || !b0(E.pcore__p__PDA_ADLINEAR) || (dram && bl == 1));
        const bool two = rst && !pend && memrd && dram && bl == 2;
        if (one)
            c.put(S.pcore__p__PSM_ONE_DATA_DLYRD_PR, 1);
        else if (!pend)
            c.put(S.pcore__p__PSM_ONE_DATA_DLYRD_PR, 0);
        if (two)
            c.put(S.pcore__p__PSM_TWO_DATA_DLYRD_PR, 1);
        else if (!pend)
            c.put(S.pcore__p__PSM_TWO_DATA_DLYRD_PR, 0);
    }

    // CSR access handshake.
    {
        const uint32_t ack = b0(E.pcore__p__psm__CSR_P_ACK_SPR), req = b0(E.pcore__PSM_CSR_REQ_PR);
        const uint32_t hit = b0(E.pcore__p__psm__PSM_CSR_HIT_PR);
        // The hit is latched until the request is up, because a write has to wait for IRDY# before
        // its data is valid.
        c.put(S.pcore__p__psm__PSM_CSR_HIT_PR, rst && (b0(E.pcore__p__PDA_CSR_WINHIT) || (hit && !req)));
        // A standing acknowledge blocks the request, so a new access waits until the previous
        // acknowledge has returned to 0.
        c.put(S.pcore__PSM_CSR_REQ_PR,
              (rst && !ack) && (req || (hit && (!write || b0(E.pcore__p__c_p__irdy_in_d1_pr)))));
        c.put(S.pcore__PSM_CSR_READ_PR, !write);
        const uint32_t ip = b0(E.pcore__p__psm__PSM_CSR_IP_PR), end = b0(E.pcore__p__psm__PSM_CSR_END_PR);
        c.put(S.pcore__p__psm__PSM_CSR_IP_PR, (rst && b0(E.pcore__p__PDA_CSR_WINHIT)) || (devsel && ip));
        // An acknowledge counts when it meets a raised request, and is then remembered until
        // DEVSEL# is released.
        c.put(S.pcore__p__psm__PSM_CSR_END_PR, devsel && ((ack && req) || end));
        c.put(S.pcore__p__PSM_SEL_CSR_PR, ip && !end);
        const uint32_t saved = E.pcore__p__PDA_SAVED_CBE_PR & 0xf;
        c.put(S.pcore__PSM_CONFIG_PR, saved == 10 || saved == 11);
    }

    // Inbound queue running low.
    c.put(S.pcore__p__psm__PSM_TGT_IBQFULL_TERM_PR,
          rst && (b0(E.pcore__p__psm__PSM_TGT_IBQFULL_TERM) ||
                  (b0(E.pcore__p__psm__PSM_TGT_IBQFULL_TERM_PR) && frame_d1)));
    c.put(S.pcore__p__psm__PSMTGT_IBQFULLSO_D1_PR, E.pcore__p__psm__PSM_TGT_IBQFULL_SO);
    c.put(S.pcore__p__psm__PSMTGT_IBQFULL_PERF_ECO_D1_PR, E.pcore__p__psm__PSMTGT_IBQFULL_PERF_ECO);
    {
        // Once set, the flag holds while FRAME# is sampled asserted, until IRDY# and STOP# are
        // also sampled asserted together, meaning the master has met the stop.
        const uint32_t so = b0(E.pcore__p__psm__PSM_TGT_IBQFULL_SO_PR);
        uint32_t v = 0;
        if (!rst)
            v = 0;
        else if (b0(E.pcore__p__psm__PSMTGT_IBQFULLSO_D1_PR))
            v = 1;
        else if (so && !(b0(E.pcore__p__c_p__irdy_in_d1_pr) && b0(E.pcore__p__psm__PSM_STOP_D1_PR)) &&
                 frame_d1)
            v = 1;
        c.put(S.pcore__p__psm__PSM_TGT_IBQFULL_SO_PR, v);
        if (rst && so)
            c.display('I', "PSM_TGT_IBQFULL_SO_PR has asserted so run this pattern on VerilogXL ECO15.\n");
    }

    // Burst lengths.
    {
        const uint32_t cross = b0(E.pcore__p__PSM_WR_CROSS_8DW), pf = b0(E.pcore__p__PCS_PREFETCH_RD);
        // The three loaders are expected one at a time. A clash is reported, and the chain below
        // still settles it in the order decode, crossing, prefetch.
        if (ldnew + cross + pf >= 2)
            c.display('E', "Loading of PSM_SAVED_ADR_BL_PR is unspecified CASE.  See Ostrel.");
        // After a crossing the next entry starts on an 8-dword boundary, hence the fixed 8.
        if (!rst)
            c.put(S.pcore__p__PSM_SAVED_ADR_BL_PR, 0);
        else if (ldnew)
            c.put(S.pcore__p__PSM_SAVED_ADR_BL_PR, E.pcore__p__psm__PSM_ADR_BL_E1 & 0x1f);
        else if (cross)
            c.put(S.pcore__p__PSM_SAVED_ADR_BL_PR, 8);
        else if (pf)
            c.put(S.pcore__p__PSM_SAVED_ADR_BL_PR, 16);
        // A crossing restarts the count, so each entry counts its own dwords; otherwise the
        // register follows PSM_WR_BL, except that PCS_NDEVEXPIRED_2CYC forces 1.
        if (!rst || cross || b0(E.pcore__p__psm__PSM_MAS_ADR_D1_PR))
            c.put(S.pcore__p__psm__PSM_WR_BL_D1_PR, 0);
        else if (b0(E.pcore__p__PCS_NDEVEXPIRED_2CYC))
            c.put(S.pcore__p__psm__PSM_WR_BL_D1_PR, 1);
        else
            c.put(S.pcore__p__psm__PSM_WR_BL_D1_PR, E.pcore__p__psm__PSM_WR_BL & 0x1f);
        c.put(S.pcore__p__psm__PSM_SEL_WR_BL_PR,
              b0(E.pcore__p__PSM_IRDYOUT_PR) | b0(E.pcore__p__PSM_IRDYOUT_D1_PR));
    }

    // Inbound entry flags.
    c.put(S.pcore__p__psm__PSM_SET_OWN_PR, E.pcore__p__psm__PSM_SET_OWN_E1);
    {
        const uint32_t dmar = b0(E.pcore__p__psm__PSM_DMARONBUS_PR);
        // Once raised, the error is held while IRDY# is sampled asserted, so it outlasts the clock
        // that caused it.
        c.put(S.pcore__PSM_IBQ_ERR,
              rst && ((dmar && (b0(E.pcore__p__PCS_NDEVEXPIRED) || b0(E.pcore__p__psm__PSM_MAS_TABT_D1))) ||
                      (b0(E.pcore__PSM_IBQ_ERR) && b0(E.pcore__p__c_p__irdy_in_d1_pr))));
        const uint32_t resp = b0(E.pcore__p__psm__CRB_PARERR_RESPONSE_SPR);
        c.put(S.pcore__p__psm__PSM_IBQ_PARERR_PR,
              rst && ((resp && b0(E.pcore__p__psm__PSM_DPARERR)) ||
                      (b0(E.pcore__p__psm__PSM_IBQ_PARERR_PR) && b0(E.pcore__p__PSM_DEVSEL_D1_PR))));
    }
    c.put(S.pcore__p__PSM_TGT_ITRDY_D1_PR, E.pcore__p__psm__PSM_TGT_ITRDY);

    // Synchronisers into the PCI clock domain.
    const uint32_t src[7] = {E.pcore__CSR_P_ACK_R,
                             E.pcore__p__CRB_BUS_MASTER_R,
                             E.pcore__p__CRB_SERR_ENABLE_R,
                             E.pcore__p__CRB_PAR_ERR_RESPONSE_R,
                             E.pcore__p__CRB_FAST_BTB_ENABLE_R,
                             E.pcore__CRB_ASSERT_SERR_R,
                             in.pci_serr & 1};
// The second stage takes the old value of the first, so a change shows after two PCI edges. The
// position in src picks the register pair and must match the assignments in pci_psm_decode_comb.
#define PCI_SYNC(n)                                                                                          \
    c.put(S.pcore__p__psm____IQ1_##n, src[n]);                                                               \
    c.put(S.pcore__p__psm____IQ2_##n, E.pcore__p__psm____IQ1_##n);
    PCI_SYNC(0)
    PCI_SYNC(1) PCI_SYNC(2) PCI_SYNC(3) PCI_SYNC(4) PCI_SYNC(5) PCI_SYNC(6)
#undef PCI_SYNC

        if (rst && b0(E.pcore__p__psm__tgt__PSM_T_ILLEGAL))
            c.display('E', "\n Target machine in illegal state.  See Ostrel.\n");
}

// Synchronised copies, sampled pins and the decode cycle: what the
// window decode needs first.
void pci_psm_decode_comb(Pci_ctx& c)
{
    // pci_psm_tgt_comb reads the decode cycle, command classes and inverted pins from S, so it
    // depends on what this function last wrote there.
    Pci_sigs& S = c.S;
    const Pci_inputs& in = c.in;

    // Synchronised copies.
    c.set(S.pcore__p__psm__CSR_P_ACK_SPR, S.pcore__p__psm____IQ2_0);
    c.set(S.pcore__p__psm__CRB_BUS_MASTER_SPR, S.pcore__p__psm____IQ2_1);
    c.set(S.pcore__p__psm__CRB_SERR_ENABLE_SPR, S.pcore__p__psm____IQ2_2);
    c.set(S.pcore__p__psm__CRB_PARERR_RESPONSE_SPR, S.pcore__p__psm____IQ2_3);
    c.set(S.pcore__p__psm__CRB_FAST_BTB_ENABLE_SPR, S.pcore__p__psm____IQ2_4);
    c.set(S.pcore__p__psm__CRB_ASSERT_SERR_SPR, S.pcore__p__psm____IQ2_5);
    c.set(S.pcore__p__psm__PSM_PI_SERR_SPR_L, S.pcore__p__psm____IQ2_6);
#define PCI_SYNC_N(n)                                                                                        \
    c.set(S.pcore__p__psm____IQ1N_##n, nb0(S.pcore__p__psm____IQ1_##n));                                     \
    c.set(S.pcore__p__psm____IQ2N_##n, nb0(S.pcore__p__psm____IQ2_##n));
    PCI_SYNC_N(0)
    PCI_SYNC_N(1) PCI_SYNC_N(2) PCI_SYNC_N(3) PCI_SYNC_N(4) PCI_SYNC_N(5) PCI_SYNC_N(6)
#undef PCI_SYNC_N

        // Sampled pins in positive logic, and the live transfer condition.
        c.set(S.pcore__p__psm__PSM_TRDY_D1_PR, nb0(S.pcore__p__psm__C__TRDY_IN_Lpr));
    c.set(S.pcore__p__psm__PSM_STOP_D1_PR, nb0(S.pcore__p__psm__C__STOP_IN_Lpr));
    c.set(S.pcore__p__PSM_DEVSEL_D1_PR, nb0(S.pcore__p__psm__C__DEVSEL_IN_Lpr));
    c.set(S.pcore__p__psm__PSM_GNT_D1_PR, nb0(S.pcore__p__psm__c__gnt_in_0_lpr));
    c.set(S.pcore__p__psm__PSM_PERR_D1_PR, nb0(S.pcore__p__psm__C__PERR_IN_Lpr));
    // Taken from the live pins, so it marks a transfer in its own clock, as the queue write strobe
    // needs; the dword counter uses the samples one clock later.
    c.set(S.pcore__p__PSM_ITRDY, nb0(in.pci_irdy) & nb0(in.pci_trdy));

    // Decode cycle and command classes.
    const uint32_t ldnew = b0(S.pcore__p__c_p__frame_in_d1_pr) & nb0(S.pcore__p__psm__PSM_FRAME_D2_PR) &
                           nb0(S.pcore__p__PSM_FRAMEOUT_D1_PR);
    // True for the one clock after FRAME# is first sampled, unless the chip itself drove FRAME#.
    c.set(S.pcore__p__PSM_LDNEWADR, ldnew);
    const uint32_t cmd = S.pcore__p__PDA_CBE_D1_PR_L;
    // Memory reads are plain read (6), read line (14) and read multiple (12); the wider read class
    // adds I/O read (2) and configuration read (10).
    c.set(S.pcore__p__PSM_CBE_D1_MEMRDX, is_any(cmd, {6, 14, 12}));
    c.set(S.pcore__p__psm__PSM_CBE_D1_MEMWRX, is_any(cmd, {7, 15}));
    c.set(S.pcore__p__psm__PSM_CBE_D1_MEMX, is_any(cmd, {6, 14, 12, 7, 15}));
    c.set(S.pcore__p__psm__PSM_CBE_D1_RDX, is_any(cmd, {2, 6, 14, 12, 10}));
    c.set(S.pcore__p__psm__PSM_CBE_D1_WRX, is_any(cmd, {7, 15, 3, 11}));
}

// Chooses the next bus outputs, queue strobes and dword counts. pci_psm_tgt_clock registers the
// DEVSEL#, TRDY# and STOP# choices, so they reach the output registers on the next PCI edge.
void pci_psm_tgt_comb(Pci_ctx& c)
{
    Pci_sigs& S = c.S;
    const Pci_inputs& in = c.in;
    const bool rst = b0(S.pcore__p__RSTP_L);
    const uint32_t frame_lo = nb0(in.pci_frame), irdy_lo = nb0(in.pci_irdy);
    const uint32_t ldnew = b0(S.pcore__p__PSM_LDNEWADR), cmd = S.pcore__p__PDA_CBE_D1_PR_L;
    c.set(S.pcore__p__psm__PSM_ADR_BL_E1, initial_burst(S));

    // Data ready and the next termination.
    const uint32_t csr_hit = b0(S.pcore__p__PDA_CSR_WINHIT), csr_ip = b0(S.pcore__p__psm__PSM_CSR_IP_PR);
    const uint32_t ack_req = b0(S.pcore__p__psm__CSR_P_ACK_SPR) & b0(S.pcore__PSM_CSR_REQ_PR);
    // Writes outside the CSR window need no wait here because queue room is tested separately; a
    // CSR write waits for its acknowledge.
    c.set(S.pcore__p__psm__PSM_TAKE_WR, (!csr_hit && !csr_ip) ? 1 : ack_req);
    c.set(S.pcore__p__psm__PSM_RD_DATA_VLD, ack_req | b0(S.pcore__p__PCS_DLYRD_DATA_VLD));
    // After the address phase the bus carries byte enables in place of the command, so later
    // clocks use the saved copy.
    const uint32_t write = ldnew ? b0(S.pcore__p__psm__PSM_CBE_D1_WRX) : b0(S.pcore__p__PDA_SAVED_CBE_PR);
    c.set(S.pcore__p__psm__PSM_TGT_DATARDY,
          write ? S.pcore__p__psm__PSM_TAKE_WR : S.pcore__p__psm__PSM_RD_DATA_VLD);
    c.set(S.pcore__p__psm__PSM_ONE_DATA_IBQWR_E1, b0(cmd) & b0(S.pcore__p__PDA_I2O_WINHIT));

    // Inbound queue running low during a write burst.
    const uint32_t saved_wr = b0(S.pcore__p__PDA_SAVED_CBE_PR), t = b0(S.pcore__p__psm__PSM_TRDYOUT_PR);
    const uint32_t eco = nb0(S.pcore__IBQAD_SIXTEEN_ORMORE_PR) & b0(S.pcore__p__PDA_8DW_NEXT);
    c.set(S.pcore__p__psm__PSMTGT_IBQFULL_PERF_ECO, eco);
    // Only the first clock of the shortage passes, so one shortage starts one stop sequence.
    c.set(S.pcore__p__psm__PSMTGT_IBQFULL_PERF_ECO_PULSE,
          eco & nb0(S.pcore__p__psm__PSMTGT_IBQFULL_PERF_ECO_D1_PR));
    c.set(S.pcore__p__psm__PSM_TGT_IBQFULL_SO, S.pcore__p__psm__PSMTGT_IBQFULL_PERF_ECO_PULSE & saved_wr & t);
    c.set(S.pcore__p__psm__PSM_TGT_IBQFULL_TERM,
          b0(S.pcore__p__psm__PSM_TGT_IBQFULL_SO) |
              (b0(S.pcore__p__PDA_8DW_NEXT) & nb0(S.pcore__IBQX_SEVEN_OR_MORE_PR) & saved_wr & t));
    // Asks for STOP# together with TRDY#, which makes the coming data phase the last. CSR
    // accesses, I2O writes and non-linear bursts thus end after one dword, and a short queue cuts
    // a longer burst.
    c.set(S.pcore__p__psm__PSM_TGTNEXTTERM_E1,
          nb0(S.pcore__p__PDA_ADLINEAR) | b0(S.pcore__p__psm__PSM_TGT_IBQFULL_TERM) |
              b0(S.pcore__p__psm__PSM_TGT_IBQFULL_TERM_PR) | b0(S.pcore__p__PCS_TGTNEXTTERM) |
              b0(S.pcore__p__psm__PSM_ONE_DATA_IBQWR_E1) | (b0(S.pcore__p__psm__CSR_P_ACK_SPR) & csr_ip));

    // Data-phase timeout.
    const uint32_t disc = S.pcore__p__psm__tgt__PSM_DPHASE_TIMER_PR == 0 ? 1 : 0;
    c.set(S.pcore__p__PSM_T_DISCONNECT_E1, disc);
    if (disc && rst)
        c.display('W', "\n pcs_tgt: TARGET DATA INVALIDATE - dataphase timed out");

    // Target state machine.
    uint32_t devsel = 0, trdy = 0, stop = 0, oeread = 0, itrdy = 0, illegal = 0;
    if (rst) {
        // The state lives in the output registers: DEVSEL# out, STOP# out and delayed DEVSEL#.
        // (0,0,0) is idle, (1,0,x) transferring, (1,1,x) stopping and (0,0,1) turnaround.
        const uint32_t d = b0(S.pcore__p__PSM_DEVSELOUT_PR), s = b0(S.pcore__p__psm__tgt__PSM_STOPOUT_PR);
        const uint32_t d1 = b0(S.pcore__p__psm__PSM_DEVSELOUT_D1_PR);
        const uint32_t ready = b0(S.pcore__p__psm__PSM_TGT_DATARDY);
        const uint32_t nextterm = b0(S.pcore__p__psm__PSM_TGTNEXTTERM_E1);
        const uint32_t rd = nb0(S.pcore__p__PDA_SAVED_CBE_PR);
        if (!d && !s && !d1) {
            if (b0(S.pcore__p__PDA_WINHIT)) {
                // DEVSEL# is driven for a retry too, since on PCI STOP# without DEVSEL# signals a
                // target abort.
                devsel = 1;
                oeread = b0(S.pcore__p__psm__PSM_CBE_D1_RDX);
                const bool outside_csr = !csr_hit;
                const bool room = b0(S.pcore__IBQAD_SIXTEEN_ORMORE_PR) && b0(S.pcore__IBQX_SEVEN_OR_MORE_PR);
                // A memory read is answered once it matches a pending delayed read whose data has
                // arrived; earlier attempts are retried, which frees the bus meanwhile.
                const bool served_read =
                    b0(S.pcore__p__PCS_DLYCOMPPEND_PR) && b0(S.pcore__p__PDA_DLY_RD_HIT) && ready;
                // Configuration cycles are retried until initialisation is complete. Memory writes
                // need both queue flags, and CSR accesses skip the queue and delayed-read tests.
                const bool retry =
                    (b0(S.pcore__p__PDA_CFG_WINHIT) && !b0(S.pcore__p__CSR_INIT_COMPLETE_SPR)) ||
                    (b0(S.pcore__p__psm__PSM_CBE_D1_MEMWRX) && outside_csr && !room) ||
                    (b0(S.pcore__p__PSM_CBE_D1_MEMRDX) && outside_csr && !served_read);
                if (retry) {
                    stop = 1;
                } else {
                    trdy = ready;
                    stop = ready & nextterm;
                }
            }
        } else if (d && !s) {
            // FRAME# high marks the master's last data phase, and TRDY# already out completes it,
            // so the outputs stay 0 and release the bus.
            if (!frame_lo && t) {
                itrdy = 1;
            } else {
                devsel = 1;
                oeread = rd;
                if (frame_lo && !(!irdy_lo && t)) {
                    trdy = ready;
                    itrdy = irdy_lo & t;
                    // A timeout raises STOP# even when no data is ready, ending the burst without
                    // another transfer.
                    stop = (ready & nextterm) | disc;
                } else if (frame_lo) {
                    // TRDY# is out but the master is not ready; PCI forbids withdrawing TRDY# or
                    // adding STOP# until this data phase completes.
                    trdy = 1;
                } else if (irdy_lo) {  // FRAME# high, IRDY# low, T 0
                    trdy = ready;
                    // The master is already finishing, so the next-termination request is not
                    // needed; the timeout still is, in case the data never comes.
                    stop = disc;
                } else {
                    // FRAME# and IRDY# both high means an idle bus, which must not occur in a
                    // claimed data phase; pci_psm_tgt_clock reports it.
                    illegal = 1;
                    devsel = oeread = 0;
                }
            }
        } else if (d && s) {
            itrdy = irdy_lo & t;
            // DEVSEL# and STOP# stay out until the master raises FRAME#; then all outputs drop.
            if (frame_lo) {
                devsel = 1;
                stop = 1;
                oeread = rd;
                trdy = t & (in.pci_irdy & 1);  // until the one transfer completes
            }
        } else if (!d && s) {
            // Each branch that sets stop also sets devsel, so the machine does not produce this
            // pair itself.
            illegal = 1;
        }
        // (0, 0, 1): turnaround, nothing driven.
    }
    c.set(S.PSM_DEVSELOUT_E1, devsel);
    c.set(S.PSM_TRDYOUT_E1, trdy);
    c.set(S.PSM_STOPOUT_E1, stop);
    c.set(S.pcore__p__psm__PSM_OEADREAD_E1, oeread);
    c.set(S.pcore__p__psm__PSM_TGT_ITRDY, itrdy);
    c.set(S.pcore__p__psm__tgt__PSM_T_ILLEGAL, illegal);
    c.set(S.pcore__p__psm__tgt__PSM_TGTNDTERM_E1, 0);
    // The decode term enables the drivers one clock before DEVSEL# is registered.
    c.set(S.PSM_OETARGET_E1, (ldnew & b0(S.pcore__p__PDA_WINHIT)) | b0(S.pcore__p__PSM_DEVSELOUT_PR));

    // Transfer counts and the 8-dword cut of write bursts.
    const uint32_t irdy_d1 = b0(S.pcore__p__c_p__irdy_in_d1_pr),
                   trdy_d1 = b0(S.pcore__p__psm__PSM_TRDY_D1_PR);
    const uint32_t dmar = b0(S.pcore__p__psm__PSM_DMARONBUS_PR),
                   ibqip = b0(S.pcore__p__psm__PSM_SAVED_IBQIP_PR);
    const uint32_t bl_d1 = S.pcore__p__psm__PSM_WR_BL_D1_PR;
    // Counts dwords from the sampled IRDY# and TRDY#, one clock after each transfer.
    uint32_t wr_bl = bl_d1;
    if (ldnew)
        wr_bl = 0;
    else if ((irdy_d1 && trdy_d1 && (ibqip || dmar)) || (dmar && b0(S.pcore__p__psm__PSM_MAS_TABT_D1)))
        wr_bl = (bl_d1 + 1) & 0x1f;
    c.set(S.pcore__p__psm__PSM_WR_BL, wr_bl);
    const uint32_t saved_bl = S.pcore__p__PSM_SAVED_ADR_BL_PR;
    // For the write to 0x0C, saved_bl is 29 and the cut comes at wr_bl = 5, as both have 5 in the
    // low three bits. The clock function then clears the count and saves 8, so the next cut comes
    // at 8. The nonzero test keeps a count of 0 from matching a length of 8.
    const uint32_t cross = ((wr_bl & 0xf) != 0 && (wr_bl & 7) == (saved_bl & 7) &&
                            b0(S.pcore__p__psm__PSM_SAVED_IBQDRAMIP_PR) && saved_wr)
                               ? 1
                               : 0;
    c.set(S.pcore__p__PSM_WR_CROSS_8DW, cross);
    const uint32_t pend = b0(S.pcore__p__PCS_DLYCOMPPEND_PR);
    // While a delayed read is pending and the chip is not driving IRDY#, the queue gets that
    // read's saved length in place of the running count.
    c.set(S.pcore__PSM_IBQ_BL,
          (!pend || saved_wr || b0(S.pcore__p__psm__PSM_SEL_WR_BL_PR)) ? wr_bl : saved_bl);

    // Inbound-queue writes and hand-over.
    const uint32_t ld_dly = b0(S.pcore__p__PCS_LD_DLYRDADR), pf = b0(S.pcore__p__PCS_PREFETCH_RD);
    const uint32_t err_wr = b0(S.pcore__p__psm__PSM_MAS_ERR_WR_E1);
    const uint32_t room = b0(S.pcore__IBQX_SEVEN_OR_MORE_PR) & b0(S.pcore__IBQAD_SIXTEEN_ORMORE_PR);
    const uint32_t itrdy_now = b0(S.pcore__p__PSM_ITRDY);
    // The decode-cycle term uses the same room test as the retry decision, so a memory write that
    // is retried leaves nothing in the queue. The transfer term then adds one dword per live IRDY#
    // and TRDY# pair.
    c.set(S.pcore__PSM_IBQ_WRITE_E1,
          ld_dly | pf |
              (room & (b0(S.pcore__p__PDA_DRAM_WINHIT) | b0(S.pcore__p__PDA_I2O_WINHIT)) &
               b0(S.pcore__p__psm__PSM_CBE_D1_WRX)) |
              (itrdy_now &
               ((ibqip & saved_wr) | (b0(S.pcore__p__psm__PSM_MAS_READ) & b0(S.pcore__p__PSM_IRDYOUT_PR)))) |
              err_wr);
    c.set(S.pcore__p__psm__PSM_SET_OWN_E1, ld_dly | pf | err_wr);
    const uint32_t trdy_out_d1 = b0(S.pcore__p__PSM_TRDYOUT_D1_PR);
    const uint32_t stop_d1 = b0(S.pcore__p__psm__PSM_STOP_D1_PR);
    // Hands an entry over once its last dword is in: at a short-queue stop, the final transfer of
    // a write, an 8-dword crossing, the single dword of an I2O write, or a master read. The
    // transfer terms use sampled signals, so the handover trails the data write by a clock.
    c.set(S.pcore__PSM_IBQ_SET_OWN,
          b0(S.pcore__p__psm__PSM_SET_OWN_PR) |
              (b0(S.pcore__p__psm__PSM_TGT_IBQFULL_SO_PR) & irdy_d1 & trdy_out_d1 & stop_d1) |
              (nb0(S.pcore__p__c_p__frame_in_d1_pr) & trdy_out_d1 & irdy_d1 & ibqip & saved_wr) |
              (cross & ibqip) | (irdy_d1 & trdy_out_d1 & b0(S.pcore__p__psm__PSM_ONE_DATA_IBQWR_PR)) |
              (nb0(dmar) & b0(S.pcore__p__psm__PSM_MAS_READ_D1_PR) & b0(S.pcore__p__PSM_IRDYOUT_D1_PR) &
               trdy_d1) |
              (dmar & b0(S.pcore__p__psm__PSM_CLEAR_DMAONBUS) & nb0(S.pcore__p__PCS_NDEVEXPIRED_D1_PR) &
               nb0(S.pcore__p__psm__PSM_MAS_TABT_D1) & nb0(S.pcore__p__psm__PSM_MAS_STOPPED)));
    // ORing the live error with its registered copy raises the flag in the first clock and keeps
    // it up while the copy holds.
    c.set(S.pcore__PSM_IBQ_PARERR,
          b0(S.pcore__p__psm__PSM_IBQ_PARERR_PR) |
              (b0(S.pcore__p__psm__CRB_PARERR_RESPONSE_SPR) & b0(S.pcore__p__psm__PSM_DPARERR)));
}
