// The DMA data mover: the data machine that carries one granted request
// (descriptor fetch, PCI read burst or SDRAM-to-PCI burst) from start to
// write-back, the memory-request machine that reads SDRAM for a PCI write
// (split at a 512-byte page), the outbound entry, the queue of PCI writes
// in flight and the last inbound transfer of a chain.
#include "chip/pci/pci_model.h"

namespace {

// The data machine's encodings, read from the block's constants.
struct Ds {
    // ds_next decodes these one-hot codes by bit position, in this same order: IDLE is bit 20,
    // DESC_RD bit 19, and so on down to RW_IDLE at bit 0. The case labels there are fixed numbers,
    // so they must agree with the constants loaded here.
    uint32_t IDLE, DESC_RD, DESC_XAC, R1, R2, R3, R4, SP_WAIT, RD_E2, RD_E1, RD_E0, RD_DWAIT, UPD1, UPD2,
        UPD3, WR, WR_ADR, WR_D1, WR_D2, WR_DX, RW_IDLE;
    explicit Ds(const Pci_sigs& S)
        : IDLE(S._dma__ds___D_IDLE), DESC_RD(S._dma__ds___D_DESC_RD), DESC_XAC(S._dma__ds___D_DESC_XAC),
          R1(S._dma__ds___D_DESC_R1), R2(S._dma__ds___D_DESC_R2), R3(S._dma__ds___D_DESC_R3),
          R4(S._dma__ds___D_DESC_R4), SP_WAIT(S._dma__ds___D_SP_WAIT), RD_E2(S._dma__ds___D_RD_E2),
          RD_E1(S._dma__ds___D_RD_E1), RD_E0(S._dma__ds___D_RD_E0), RD_DWAIT(S._dma__ds___D_RD_DWAIT),
          UPD1(S._dma__ds___D_RD_UPD1), UPD2(S._dma__ds___D_RD_UPD2), UPD3(S._dma__ds___D_RD_UPD3),
          WR(S._dma__ds___D_WR), WR_ADR(S._dma__ds___D_WR_ADR), WR_D1(S._dma__ds___D_WR_D1),
          WR_D2(S._dma__ds___D_WR_D2), WR_DX(S._dma__ds___D_WR_DX), RW_IDLE(S._dma__ds___D_RW_IDLE)
    {
    }
};

// The memory-request machine's encodings, one-hot as well: IDLE is bit 6, down to RDONE at bit 0,
// the positions dd_next switches on.
struct Dd {
    uint32_t IDLE, SWAIT, XACK1, DWAIT, XACK2, RD1_DONE, RDONE;
    explicit Dd(const Pci_sigs& S)
        : IDLE(S._dma__dd___DD_IDLE), SWAIT(S._dma__dd___DD_SWAIT), XACK1(S._dma__dd___DD_XACK1),
          DWAIT(S._dma__dd___DD_DWAIT), XACK2(S._dma__dd___DD_XACK2), RD1_DONE(S._dma__dd___DD_RD1_DONE),
          RDONE(S._dma__dd___DD_RDONE)
    {
    }
};

// Indexed by the bit number that top_bit finds, so the order runs opposite to Ds: entry 0 belongs
// to RW_IDLE and entry 20 to IDLE.
const char* const ds_case[21] = {
    "Case Error: DSTATE_R != _D_RW_IDLE\n",  "Case Error: DSTATE_R != _D_WR_DX\n",
    "Case Error: DSTATE_R != _D_WR_D2\n",    "Case Error: DSTATE_R != _D_WR_D1\n",
    "Case Error: DSTATE_R != _D_WR_ADR\n",   "Case Error: DSTATE_R != _D_WR\n",
    "Case Error: DSTATE_R != _D_RD_UPD3\n",  "Case Error: DSTATE_R != _D_RD_UPD2\n",
    "Case Error: DSTATE_R != _D_RD_UPD1\n",  "Case Error: DSTATE_R != _D_RD_DWAIT\n",
    "Case Error: DSTATE_R != _D_RD_E0\n",    "Case Error: DSTATE_R != _D_RD_E1\n",
    "Case Error: DSTATE_R != _D_RD_E2\n",    "Case Error: DSTATE_R != _D_SP_WAIT\n",
    "Case Error: DSTATE_R != _D_DESC_R4\n",  "Case Error: DSTATE_R != _D_DESC_R3\n",
    "Case Error: DSTATE_R != _D_DESC_R2\n",  "Case Error: DSTATE_R != _D_DESC_R1\n",
    "Case Error: DSTATE_R != _D_DESC_XAC\n", "Case Error: DSTATE_R != _D_DESC_RD\n",
    "Case Error: DSTATE_R != _D_IDLE\n",
};
// Indexed by bit number like ds_case: entry 0 is RDONE, entry 6 is IDLE.
const char* const dd_case[7] = {
    "Case Error: DD_STATE_R != _DD_RDONE\n", "Case Error: DD_STATE_R != _DD_RD1_DONE\n",
    "Case Error: DD_STATE_R != _DD_XACK2\n", "Case Error: DD_STATE_R != _DD_DWAIT\n",
    "Case Error: DD_STATE_R != _DD_XACK1\n", "Case Error: DD_STATE_R != _DD_SWAIT\n",
    "Case Error: DD_STATE_R != _DD_IDLE\n",
};

// Number of the highest set bit, or -1 for zero; 0x14 gives 4. The zero test is needed because
// __builtin_clz is undefined for 0.
int top_bit(uint32_t v)
{
    return v ? 31 - __builtin_clz(v) : -1;
}

// Computes the data machine's next state from the highest set bit of the current one. It writes no
// state itself: pci_dma_machines_comb stores the result and the clocked half loads it. Messages
// are held back while RSTF_L is low.
uint32_t ds_next(Pci_ctx& c, const Ds& D)
{
    Pci_sigs& S = c.S;
    const uint32_t st = S.dma__ds__DSTATE_R;
    const uint32_t run = b0(S.dma__RSTF_L);
    const int bit = top_bit(st & 0x1fffff);
    if (bit < 0) {
        if (run)
            c.display('E', "DMA: bad dstate_r decode\n");
        // With no decodable state the previous next value is returned, so storing it changes
        // nothing.
        return S.dma__ds__DSTATE_NEXT;
    }
    // Extra set bits are reported but do not stop the machine: 0x100001 prints the IDLE message
    // and is then handled as IDLE, its highest bit.
    if (run && st != (1u << bit))
        c.display('E', ds_case[bit]);
    const uint32_t e1 = b0(S.dma__ADATA_AVAIL_E1R), done2 = b0(S.dma__DMI_MEM_RD_DONE2_R);
    switch (bit) {
    case 20: {
        if (!run)
            return D.IDLE;
        const uint32_t dma = b0(S.dma__DMI_DMA_REQ), desc = b0(S.dma__DMI_DESC_REQ);
        // A descriptor request alone starts a fetch; together with a data request it is an error,
        // and the next state keeps its value.
        if (!dma)
            return desc ? D.DESC_RD : D.IDLE;
        if (desc) {
            if (run)
                c.display('E', "DMA_DS: multiple dmi_xx_req decoded\n");
            return S.dma__ds__DSTATE_NEXT;
        }
        // A write (DMI_DRAM_NWR high) may start only while tracking entry 3 is free, because its
        // start loads that entry. A read burst takes no entry and need not wait for one.
        return (!b0(S.dma__DMI_DRAM_NWR) || b0(S.dma__DW_REQ3_FREE_R)) ? D.SP_WAIT : D.IDLE;
    }
    case 19: return b0(S.M_DMA_X_ACK_R) ? D.DESC_XAC : D.DESC_RD;
    // Once the fetch data is announced, R1 to R4 follow on four successive clocks with no further
    // wait.
    case 18: return e1 ? D.R1 : D.DESC_XAC;
    case 17: return D.R2;
    case 16: return D.R3;
    case 15: return D.R4;
    case 14: return D.IDLE;
    // Both directions wait here for HSPACE; the direction bit then picks the WR path or the RD_E2
    // path.
    case 13: return !b0(S.FOQ_DMA_HSPACE) ? D.SP_WAIT : b0(S.dma__DMI_DRAM_NWR) ? D.WR : D.RD_E2;
    case 12: return D.RD_E1;
    case 11: return D.RD_E0;
    case 10: return D.RD_DWAIT;
    // RD_E2, RD_E1 and RD_E0 take one clock each; this state then waits for the inbound burst,
    // whose flag arrives one clock after FIQ_DMA_TRANS_D1R.
    case 9: return b0(S.dma__DMI_FIQ_DTRANS_D2R) ? D.UPD1 : D.RD_DWAIT;
    case 8: return D.UPD2;
    case 7: return D.UPD3;
    case 6: return D.RW_IDLE;
    // WR watches the E3R stage and WR_ADR the E1R stage of the same pipeline. If E3R rises at
    // clock t while in WR, WR_ADR holds for t+1 and t+2, and WR_D1 begins at t+3.
    case 5: return b0(S.dma__ADATA_AVAIL_E3R) ? D.WR_ADR : D.WR;
    case 4: return e1 ? D.WR_D1 : D.WR_ADR;
    case 3: return (e1 || done2) ? D.WR_D2 : D.WR_D1;
    case 2:
        // New data leads to WR_DX and a finished read to RW_IDLE; with both at once there is no
        // choice to make, so it is reported and the next state held.
        if (e1 && done2) {
            if (run)
                c.display('E', "DMA_DS: adata_avail_e1r and mem_rd_done asserted at same time\n");
            return S.dma__ds__DSTATE_NEXT;
        }
        return e1 ? D.WR_DX : done2 ? D.RW_IDLE : D.WR_D2;
    // This tests the unregistered done signal, one clock ahead of the registered copy that WR_D1
    // and WR_D2 test.
    case 1: return b0(S.dma__DMI_MEM_RD_DONE2_E1) ? D.RW_IDLE : D.WR_DX;
    default: return D.IDLE;
    }
}

// Next state of the memory-request machine, which the data machine starts by being in WR. A write
// inside one page takes XACK1, DWAIT, RDONE; a split one adds XACK2 for the second request, and
// RD1_DONE if the first read has not finished by then.
uint32_t dd_next(Pci_ctx& c, const Dd& D)
{
    Pci_sigs& S = c.S;
    const uint32_t st = S.dma__dd__DD_STATE_R;
    const uint32_t run = b0(S.dma__RSTF_L);
    const int bit = top_bit(st & 0x7f);
    if (bit < 0) {
        if (run)
            c.display('E', "DMA: dd_state_r decode is bad\n");
        return S.dma__dd__DD_STATE_NEXT;
    }
    if (run && st != (1u << bit))
        c.display('E', dd_case[bit]);
    const uint32_t ack = b0(S.M_DMA_X_ACK_R);
    switch (bit) {
    case 6: return b0(S.dma__DS_WRITE_START) ? D.SWAIT : D.IDLE;
    case 5: return b0(S.FOQ_DMA_HSPACE) ? D.XACK1 : D.SWAIT;
    case 4: return ack ? D.DWAIT : D.XACK1;
    // UPD_OVER_PAGE_R was captured on the way from SWAIT to XACK1, so the split decision is
    // already stable when the first data arrives.
    case 3: return !b0(S.dma__ADATA_AVAIL_E2R) ? D.DWAIT : b0(S.dma__UPD_OVER_PAGE_R) ? D.XACK2 : D.RDONE;
    // The done flag remembers that the first read completed, possibly before this acknowledge;
    // RDONE is then left for the completion that follows.
    case 2: return !ack ? D.XACK2 : b0(S.dma__dd__DD_MREAD_DONE_ACK_E1) ? D.RDONE : D.RD1_DONE;
    case 1: return b0(S.dma__dd__DD_MREAD_DONE_ACK_E1) ? D.RDONE : D.RD1_DONE;
    default: return (b0(S.dma__MREAD_DONE_E1R) && b0(S.dma__ADATA_AVAIL_E1R)) ? D.IDLE : D.RDONE;
    }
}

// Two-bit view of one tracking entry: 2 when free, otherwise the channel number. Three free
// entries pack to binary 101010, which is 42.
uint32_t dw_view(uint32_t free, uint32_t chan)
{
    return free & 1 ? 2 : chan & 1;
}

}  // namespace

void pci_dma_mover_comb(Pci_ctx& c)
{
    pci_dma_machines_comb(c);
    pci_dma_outbound_comb(c);
}

// Derives the next states and outputs of both machines, the page split, the queue shift and the
// inbound snapshot. Some lines read signals set further down; a change there makes pci_settle run
// another pass until nothing moves.
void pci_dma_machines_comb(Pci_ctx& c)
{
    Pci_sigs& S = c.S;
    const Ds D(S);
    const Dd M(S);

    // Data machine.
    const uint32_t st = S.dma__ds__DSTATE_R;
    // Computed first because several outputs below compare against it as well as against the
    // current state.
    const uint32_t next = ds_next(c, D);
    c.set(S.dma__ds__DSTATE_NEXT, next);
    const uint32_t nwr = b0(S.dma__DMI_DRAM_NWR);
    c.set(S.dma__DS_WRITE_START, st == D.WR);
    c.set(S.dma__ds__DS_WSTATE_ADR_E1, st == D.WR_ADR && next == D.WR_ADR);
    c.set(S.dma__DS_WSTATE_D1, st == D.WR_D1);
    c.set(S.dma__DS_WSTATE_D2, st == D.WR_D2);
    c.set(S.dma__DS_RSTATE_DWAIT, st == D.RD_DWAIT);
    c.set(S.dma__DS_RD_UPD_NEXT, next == D.UPD1);
    c.set(S.dma__DS_DESC_RD, st == D.DESC_RD);
    c.set(S.dma__DMI_DESC_RSEL_E1, st == D.DESC_RD || st == D.DESC_XAC || st == D.R1);
    // WR_DX is tested through next, so ready drops in the very clock in which WR_DX sees the read
    // done, not one clock later.
    const uint32_t wrdy = st == D.WR || st == D.WR_ADR || st == D.WR_D1 || st == D.WR_D2 || next == D.WR_DX;
    c.set(S.dma__ds__DMI_OBQ_WRDY, wrdy);
    c.set(S.dma__ds__DMI_OBQ_RD_REQ, (st == D.SP_WAIT && !nwr) || st == D.RD_E2 || st == D.RD_E1);
    c.set(S.dma__ds__DMI_OBQ_WR_REQ, (st == D.SP_WAIT && nwr) || wrdy);
    // High for the clock in which the machine is about to return to IDLE, from R4 after a fetch or
    // from RW_IDLE after a burst.
    c.set(S.dma__DMI_TRANS_DONE, st != D.IDLE && next == D.IDLE);
    c.set(S.DMA_OBQ_STRANS_E2R, st == D.RD_E2 || (st == D.WR && b0(S.dma__ADATA_AVAIL_E3R)));
    c.set(S.dma__DS_LD_OBL_CNTS,
          st == D.SP_WAIT || st == D.WR || st == D.RD_E2 || st == D.RD_E1 || st == D.IDLE);
    // Folds the 21-bit state into 8 bits: a two-bit group number over the bits of that group.
    // RD_DWAIT, bit 9, becomes 0x48, and IDLE, bit 20, becomes 0xC4. With several bits set the
    // lowest group wins, whereas ds_next takes the highest bit.
    uint32_t view;
    if (st & 0x3f)
        view = st & 0x3f;
    else if ((st >> 6) & 0x3f)
        view = (1u << 6) | ((st >> 6) & 0x3f);
    else if ((st >> 12) & 0x3f)
        view = (2u << 6) | ((st >> 12) & 0x3f);
    else
        view = (3u << 6) | ((st >> 18) & 7);
    c.set(S.dma__ds__DSTATE_R_S, view);

    // Memory-request machine.
    const uint32_t dst = S.dma__dd__DD_STATE_R;
    // Joins the remembered completion with one arriving in this clock, so dd_next reacts without a
    // clock's delay. It has to be set before dd_next reads it.
    c.set(S.dma__dd__DD_MREAD_DONE_ACK_E1,
          b0(S.dma__dd__DD_MREAD_DONE_ACK_R) | (b0(S.dma__MREAD_DONE_E1R) & b0(S.dma__ADATA_AVAIL_E1R)));
    const uint32_t dn = dd_next(c, M);
    c.set(S.dma__dd__DD_STATE_NEXT, dn);
    // Stretched to two clocks: the one in which RDONE is left, and the next through the flip-flop.
    c.set(S.dma__DMI_MEM_RD_DONE2_E1, (dst == M.RDONE && dn == M.IDLE) || b0(S.dma__dd__DD_MEM_RD_DONE_FF_R));
    // The address register is loaded at the start of a write, again when its first data arrives,
    // which supplies the second request's address, and for a descriptor fetch.
    c.set(S.dma__DD_LD_MABR, (dst == M.IDLE && dn == M.SWAIT) ||
                                 (dst == M.DWAIT && b0(S.dma__ADATA_AVAIL_E2R)) || b0(S.dma__DS_DESC_RD));
    c.set(S.dma__DD_LD_PG_CNT, dst == M.SWAIT && dn == M.XACK1);
    c.set(S.dma__DD_ADD_MOBL_CNT_E1, dn == M.SWAIT || dn == M.XACK1 || dn == M.DWAIT);
    c.set(S.dma__dd__DD_SEL_MBL_PAGE2_E2, dn == M.XACK2 || dn == M.RD1_DONE || dn == M.RDONE);
    // The request rises in SWAIT as soon as there is space, a clock before DD_MREQ_R takes over
    // and holds it through XACK1.
    c.set(S.DMA_MREQ, b0(S.dma__dd__DD_MREQ_R) | (dst == M.SWAIT && b0(S.FOQ_DMA_HSPACE)));

    // Memory request address and length; the page split.
    const uint32_t end = S.dma__UPD_ADDER_OUT;
    // Length of the part before the page boundary: the total less the dwords past it. For 8 dwords
    // from byte address 0x1F0 the end is 0x210, which is 4 dwords past 0x200, so the first request
    // gets 8 - 4 = 4.
    c.set(S.dma__UPD_MBL_CNT_E1, (S.dma__DMI_OBL_MCNT_R - ((end >> 2) & 0x1f)) & 63);
    // Bit 9 of the byte address is bit 7 of the dword address, so a difference means the end lies
    // in another 512-byte page. A burst ending exactly on the boundary, such as 4 dwords from
    // 0x1F0, has remainder 0 and is not split.
    c.set(S.dma__UPD_OVER_PAGE_E1, ((end >> 9) & 1) != ((S.DMA_MADR_R >> 7) & 1) && ((end >> 2) & 0x1f) != 0);
    // For the second request the register holds the end address; clearing its low five bits gives
    // the boundary as long as the end is fewer than 32 dwords past it. In the example above 0x84
    // becomes 0x80.
    c.set(S.DMA_MADR_R, b0(S.dma__DD_SEL_MBL_PAGE2_E1R) ? (S.dma__DMI_MADR_R & ~0x1fu) : S.dma__DMI_MADR_R);
    c.set(S.DMA_MBL_R, (b0(S.dma__UPD_OVER_PAGE_R) && b0(S.dma__DD_SEL_MBL_PAGE1_E1R)) ? S.dma__UPD_MBL_CNT_R
                                                                                       : S.dma__DMI_MBL_E1R);
    // End position within the 128-dword page, used by the clocked half's crossing check.
    c.set(S.dma__DMA_MADR_END_TMP, (S.DMA_MBL_R + S.DMA_MADR_R) & 127);

    // Synchroniser outputs of the PCI write status.
    c.set(S.dma__PSM_DMA_WIP_CVR, S.dma____IQ2_0);
    c.set(S.dma__PSM_DMA_WERR_CVR, S.dma____IQ2_1);

    // Write tracking queue.
    const uint32_t F = b0(S.dma__DMI_WFINI_ACK_R);
    const uint32_t f1 = b0(S.dma__DW_REQ1_FREE_R), f2 = b0(S.dma__DW_REQ2_FREE_R),
                   f3 = b0(S.dma__DW_REQ3_FREE_R);
    const uint32_t c1 = S.dma__DW_REQ1_CHAN_R, c2 = S.dma__DW_REQ2_CHAN_R, c3 = S.dma__DW_REQ3_CHAN_R;
    // Entry 1 is the oldest. It is refilled when it finishes or is empty, and entry 2 is refilled
    // when it moved down or is empty. With entries 1 and 2 in use and a finish, 2's channel moves
    // to 1 and entry 2 becomes free.
    const uint32_t mv1 = F || f1, mv2 = mv1 || f2;
    c.set(S.dma__DW_REQ1_FREE_E1, mv1 ? f2 : f1);
    c.set(S.dma__DW_REQ1_CHAN_E1, mv1 ? c2 : c1);
    c.set(S.dma__DW_REQ2_FREE_E1, mv2 ? f3 : f2);
    c.set(S.dma__DW_REQ2_CHAN_E1, mv2 ? c3 : c2);
    // A starting write enters at entry 3 and moves down on later clocks; this load takes priority
    // over freeing the entry.
    if (b0(S.dma__DS_WTRANS_BEGIN_R)) {
        c.set(S.dma__DW_REQ3_FREE_E1, 0);
        c.set(S.dma__DW_REQ3_CHAN_E1, S.dma__DMI_CHAN_SEL);
    } else {
        c.set(S.dma__DW_REQ3_FREE_E1, mv2 ? 1 : f3);
        c.set(S.dma__DW_REQ3_CHAN_E1, c3);
    }
    // A finish counts only if entry 1 holds a write. The acknowledge has one bit per channel: 1
    // for channel 0, 2 for channel 1.
    const uint32_t owned = F && !f1;
    c.set(S.dma__DMI_WREQ_OUT_ACK, (owned && !b0(c1) ? 1u : 0u) | (owned && b0(c1) ? 2u : 0u));

    // Snapshot of the granted channel at an inbound burst's first clock.
    const uint32_t pulse = b0(S.FIQ_DMA_TRANS_D1R_pulse);
    const uint32_t chans = (b0(S.dma__DMI_B_CHAN_ACTIVE) << 1) | b0(S.dma__DMI_A_CHAN_ACTIVE);
    c.set(S.dma__DMI_D1_BE_to_compare, pulse ? S.dma__DMI_D1_BE_CLEAR : S.dma__DMI_D1_BE_CLEAR_prev_R);
    c.set(S.dma__channel_in_ibq, pulse ? chans : S.dma__channel_in_ibq_prev_R);
    c.set(S.dma__UBYTE_CNT_ZERO4DMAWR_to_compare,
          pulse ? S.dma__UBYTE_CNT_ZERO4DMAWR : S.dma__UBYTE_CNT_ZERO4DMAWR_prev_R);
    c.set(S.dma__LBYTE_CNT_to_compare, pulse ? S.dma__LBYTE_CNT_OUT : S.dma__LBYTE_CNT_prev_R);
    c.set(S.dma__DC_CHAIN_END_to_compare, pulse ? S.dma__DC_CHAIN_END : S.dma__DC_CHAIN_END_prev);
    // Bytes in the burst: four per dword less the first-dword correction, so 4 dwords with a
    // correction of 3 give 13.
    c.set(S.dma__PCI_CNT_E1, (4 * S.FIQ_DMA_BL_R - S.dma__DMI_D1_BE_to_compare) & 127);
    c.set(S.DMI_A_CHAN_ACTIVE_IN_IBQ, S.dma__channel_in_ibq & 1);
    c.set(S.DMI_B_CHAN_ACTIVE_IN_IBQ, (S.dma__channel_in_ibq >> 1) & 1);
}

// The outbound entry.
void pci_dma_outbound_comb(Pci_ctx& c)
{
    Pci_sigs& S = c.S;
    if (b0(S.dma__DMI_OBQ_RSEL_R)) {
        // The register keeps a dword address, so the shift restores a byte address with its low
        // two bits zero.
        c.set(S.DMA_O_AD, S.dma__DMI_RD_DATA_OUT_R << 2);
        c.set(S.DMA_O_ALL_BYTES, 1);
        const uint32_t rt = S.dma__DMI_PCI_RTYPE & 3;
        c.set(S.DMA_O_CMDBE, rt == 0 ? 4 : rt == 1 ? 8 : 9);
    } else {
        c.set(S.DMA_O_ALL_BYTES, (S.dma__DMI_D1_BE_R & 0xf) == 15);
        if (b0(S.dma__DS_WSTATE_ADR)) {
            c.set(S.DMA_O_AD, S.dma__DMI_RD_DATA_OUT_R << 2);
            c.set(S.DMA_O_CMDBE, 5);
        } else {
            c.set(S.DMA_O_AD, S.dma__DI_PCI_DATA_OUT);
            // PCI byte enables are active low, so the mask is inverted: 0x3 goes out as 0xC.
            c.set(S.DMA_O_CMDBE, ~S.dma__DI_PCI_DATA_OUT_BE & 0xf);
        }
    }
    c.set(S.DMA_O_BL, S.dma__DMI_OBL_PCNT_R);
}

// Clocked half, acting on the core clock's rising edge. Its updates are queued and applied after
// the pass, so each right-hand side sees the values from before the edge, whatever the order of
// the lines.
void pci_dma_mover_clock(Pci_ctx& c)
{
    if (!c.core_rise())
        return;
    Pci_sigs& S = c.S;
    const Ds D(S);
    const Dd M(S);
    const uint32_t run = b0(S.dma__RSTF_L);
    const uint32_t st = S.dma__ds__DSTATE_R, next = S.dma__ds__DSTATE_NEXT;
    const uint32_t dst = S.dma__dd__DD_STATE_R, dn = S.dma__dd__DD_STATE_NEXT;

    if (run) {
        if (b0(S.dma__DMI_WFINI_ACK_R) && b0(S.dma__DW_REQ1_FREE_R))
            c.display('E', "DMA: WFINI_ACK signal without write in progress\n");
        // An end position below the start means the request wrapped round the page: 8 dwords from
        // 0x7C end at 4 and are reported. An end of 0 just fills the page and is allowed.
        const uint32_t lo = S.DMA_MADR_R & 0x7f;
        if (b0(S.dma__DMA_MREQ_TMP_D1R) && S.dma__DMA_MADR_END_TMP < lo && S.dma__DMA_MADR_END_TMP != 0)
            c.display('E', "DMA: Memory Request which crosses a page bountry\n");
        if (b0(S.dma__DS_RD_UPD_NEXT) && S.dma__DMI_FIQ_BL_R == 0)
            c.display('W', "DMA: FIQ_DMA_BL cnt is zero\n");
        if (b0(S.dma__DS_RD_UPD_NEXT) && S.dma__DMI_FIQ_BL_R > 16)
            c.display('E', "DMA: FIQ_DMA_BL DW cnt greater than 16\n");
        if (b0(S.dma__DMI_DESC_RSEL_E1) && b0(S.dma__DD_SEL_MBL_PAGE2_E1R))
            c.display('E', "DMA: bad dmi_mbl_e1r mux decode\n");
        // The subtraction is kept to six bits, so a negative result shows in bit 5: 2 - 5 becomes
        // 61.
        if (b0(S.dma__DD_LD_PG_CNT) && b0(S.dma__UPD_OVER_PAGE_E1) && ((S.dma__UPD_MBL_CNT_E1 >> 5) & 1))
            c.display('E', "DMA: negative UPD_MBL_CNT_R\n");
        if (st == 0)
            c.display('E', "DMA_DS: DSTATE_R is zero\n");
    }

    // Reset forces both machines to IDLE; the data-available and read-done stages below keep
    // shifting regardless of it.
    pci_upd(c, S.dma__ds__DSTATE_R, run ? next : D.IDLE);
    pci_upd(c, S.dma__dd__DD_STATE_R, run ? dn : M.IDLE);
    // A shift chain of one clock per stage. The machines tap different stages to line their steps
    // up with the data.
    pci_upd(c, S.dma__ADATA_AVAIL_E3R, S.M_DMA_RD_DATA_AVAIL_E4);
    pci_upd(c, S.dma__ADATA_AVAIL_E2R, S.dma__ADATA_AVAIL_E3R);
    pci_upd(c, S.dma__ADATA_AVAIL_E1R, S.dma__ADATA_AVAIL_E2R);
    pci_upd(c, S.dma__ADATA_AVAIL_R, S.dma__ADATA_AVAIL_E1R);
    pci_upd(c, S.dma__MREAD_DONE_E2R, S.M_READ_DONE_E3R);
    pci_upd(c, S.dma__MREAD_DONE_E1R, S.dma__MREAD_DONE_E2R);
    pci_upd(c, S.D_SET_DMA_DRAM_PARERR, b0(S.dma__ADATA_AVAIL_R) & b0(S.c_sdr__par_err_h));
    // The two PCI write status signals pass through two flip-flops before use, as they come from
    // the PCI clock's side. The N registers hold the inverted copies.
    pci_upd(c, S.dma____IQ1_0, S.PSM_DMA_WIP_PR);
    pci_upd(c, S.dma____IQ2_0, S.dma____IQ1_0);
    pci_upd(c, S.dma____IQ1_1, S.PSM_DMA_WERR_PR);
    pci_upd(c, S.dma____IQ2_1, S.dma____IQ1_1);
    pci_upd(c, S.dma____IQ1N_0, nb0(S.PSM_DMA_WIP_PR));
    pci_upd(c, S.dma____IQ2N_0, nb0(S.dma____IQ1_0));
    pci_upd(c, S.dma____IQ1N_1, nb0(S.PSM_DMA_WERR_PR));
    pci_upd(c, S.dma____IQ2N_1, nb0(S.dma____IQ1_1));
    pci_upd(c, S.dma__PSM_DMA_WIP_D1CVR, S.dma__PSM_DMA_WIP_CVR);
    pci_upd(c, S.dma__PSM_DMA_WERR_D1CVR, S.dma__PSM_DMA_WERR_CVR);
    // One-clock pulse when the synchronised write-in-progress signal falls; it retires tracking
    // entry 1.
    pci_upd(c, S.dma__DMI_WFINI_ACK_R, !b0(S.dma__PSM_DMA_WIP_CVR) && b0(S.dma__PSM_DMA_WIP_D1CVR));

    // Write tracking queue.
    pci_upd(c, S.dma__DW_REQ1_FREE_R, run ? S.dma__DW_REQ1_FREE_E1 : 1);
    pci_upd(c, S.dma__DW_REQ2_FREE_R, run ? S.dma__DW_REQ2_FREE_E1 : 1);
    pci_upd(c, S.dma__DW_REQ3_FREE_R, run ? S.dma__DW_REQ3_FREE_E1 : 1);
    // Reset leaves the channels of entries 1 and 2 alone, which is harmless since a free entry's
    // channel is ignored.
    if (run) {
        pci_upd(c, S.dma__DW_REQ1_CHAN_R, S.dma__DW_REQ1_CHAN_E1);
        pci_upd(c, S.dma__DW_REQ2_CHAN_R, S.dma__DW_REQ2_CHAN_E1);
    }
    pci_upd(c, S.dma__DW_REQ3_CHAN_R, run ? S.dma__DW_REQ3_CHAN_E1 : 0);
    // Packs the entries as they stood before this edge, so the view trails the queue by one clock.
    pci_upd(c, S.dma__DW_STATE_R,
            dw_view(S.dma__DW_REQ1_FREE_R, S.dma__DW_REQ1_CHAN_R) |
                (dw_view(S.dma__DW_REQ2_FREE_R, S.dma__DW_REQ2_CHAN_R) << 2) |
                (dw_view(S.dma__DW_REQ3_FREE_R, S.dma__DW_REQ3_CHAN_R) << 4));

    // Inbound bursts.
    pci_upd(c, S.dma__DMI_RD_ERR_D1R, b0(S.dma__DS_RD_UPD_NEXT) & b0(S.FIQ_DMA_ERR_R));
    pci_upd(c, S.dma__DMI_FIQ_DTRANS_D2R, S.FIQ_DMA_TRANS_D1R);
    // Loaded on the same edge as DMI_FIQ_DTRANS_D2R, so the length is in place when the data
    // machine leaves RD_DWAIT. A load wins over a clear.
    if (b0(S.FIQ_DMA_TRANS_D1R))
        pci_upd(c, S.dma__DMI_FIQ_BL_R, S.FIQ_DMA_BL_R);
    else if (b0(S.dma__UPD_MINUS_PCI_CNT_R))
        pci_upd(c, S.dma__DMI_FIQ_BL_R, 0);
    if (b0(S.FIQ_DMA_TRANS_D1R_pulse)) {
        pci_upd(c, S.dma__DMI_D1_BE_CLEAR_prev_R, S.dma__DMI_D1_BE_CLEAR);
        pci_upd(c, S.dma__channel_in_ibq_prev_R,
                (b0(S.dma__DMI_B_CHAN_ACTIVE) << 1) | b0(S.dma__DMI_A_CHAN_ACTIVE));
        pci_upd(c, S.dma__UBYTE_CNT_ZERO4DMAWR_prev_R, S.dma__UBYTE_CNT_ZERO4DMAWR);
        pci_upd(c, S.dma__LBYTE_CNT_prev_R, S.dma__LBYTE_CNT_OUT);
        pci_upd(c, S.dma__DC_CHAIN_END_prev, S.dma__DC_CHAIN_END);
    }
    // Set when the burst covers the low byte count, the upper count is zero, the chain ends here
    // and a channel was active. With 16 bytes in the burst, a low count of 13 qualifies and 20
    // does not.
    pci_upd(c, S.DMA_LAST_TRANSACTION,
            (S.dma__PCI_CNT_E1 >= S.dma__LBYTE_CNT_to_compare && b0(S.dma__DC_CHAIN_END_to_compare) &&
             b0(S.dma__UBYTE_CNT_ZERO4DMAWR_to_compare) && (S.dma__channel_in_ibq & 3) != 0)
                ? 1
                : 0);

    // Memory request.
    pci_upd(c, S.dma__DMA_MREQ_TMP_D1R, S.DMA_MREQ);
    if (b0(S.dma__DD_LD_MABR) || !run)
        pci_upd(c, S.dma__DMI_MADR_R, (S.dma__UPD_ADDER_OUT >> 2) & 0x3ffffff);
    if (b0(S.dma__DD_LD_PG_CNT) || !run) {
        pci_upd(c, S.dma__UPD_MBL_CNT_R, S.dma__UPD_MBL_CNT_E1 & 0x1f);
        pci_upd(c, S.dma__UPD_OVER_PAGE_R, S.dma__UPD_OVER_PAGE_E1);
    }
    // A fetch reads four dwords, matching R1 to R4. The second part of a split takes the dwords
    // past the boundary from the reloaded address, and otherwise the full count is used. With both
    // selects on, the register keeps its value.
    const uint32_t rsel = b0(S.dma__DMI_DESC_RSEL_E1), p2 = b0(S.dma__DD_SEL_MBL_PAGE2_E1R);
    if (rsel && !p2)
        pci_upd(c, S.dma__DMI_MBL_E1R, 4);
    else if (!rsel && p2)
        pci_upd(c, S.dma__DMI_MBL_E1R, S.dma__DMI_MADR_R & 0x1f);
    else if (!rsel && !p2)
        pci_upd(c, S.dma__DMI_MBL_E1R, S.dma__DMI_OBL_MCNT_R);

    // Data machine outputs.
    pci_upd(c, S.D_CSR_BUSY_R,
            (st == D.DESC_XAC && (b0(S.dma__ADATA_AVAIL_E1R) || b0(S.dma__ADATA_AVAIL_E2R))) || st == D.R1 ||
                st == D.R2 || st == D.R3);
    pci_upd(c, S.DMA_DESC_RD_R, st == D.DESC_RD);
    // Testing next makes the registered output coincide with states R1 to R4; the done acknowledge
    // below lines up with R4 or RW_IDLE in the same way.
    pci_upd(c, S.dma__DMI_DESC_WR, next == D.R1 || next == D.R2 || next == D.R3 || next == D.R4);
    pci_upd(c, S.dma__DMI_REQ_DONE_ACK,
            (next == D.R4 || next == D.RW_IDLE) ? (1u << b0(S.dma__DMI_CHAN_SEL)) : 0);
    // High for the first clock after WR, when it loads the write into tracking entry 3.
    pci_upd(c, S.dma__DS_WTRANS_BEGIN_R, st == D.WR && next != D.WR);
    pci_upd(c, S.dma__DS_WSTATE_ADR, S.dma__ds__DS_WSTATE_ADR_E1);
    pci_upd(c, S.dma__DMI_OBQ_RSEL_R, st == D.RD_E1 || st == D.RD_E0 || st == D.RD_DWAIT);
    const uint32_t big = b0(S.dma__DMI_BIG_PCI_WRITE);
    const uint32_t wreq = b0(S.dma__ds__DMI_OBQ_WR_REQ);
    pci_upd(c, S.DMA_OBQ_REQ9_R, b0(S.dma__ds__DMI_OBQ_RD_REQ) || (wreq && !big));
    pci_upd(c, S.DMA_OBQ_REQ17_R, wreq && big);
    const uint32_t e3 = b0(S.dma__ADATA_AVAIL_E3R), e2 = b0(S.dma__ADATA_AVAIL_E2R);
    const uint32_t skp = b0(S.dma__DI_D2P_SWIZ_SKPI_R);
    // With skp set, the address state's early strobe is withheld, and the end of the memory read
    // can raise the strobe in place of further data.
    pci_upd(c, S.DMA_OBQ_TRANS_E1R,
            next == D.RD_E1 || (st == D.WR && e3) || (b0(S.dma__ds__DS_WSTATE_ADR_E1) && !skp) ||
                (b0(S.dma__DS_WSTATE_ADR) && (e2 || (b0(S.dma__DMI_MEM_RD_DONE2_E1) && skp))) ||
                ((st == D.WR_D1 || st == D.WR_D2 || st == D.WR_DX) && e2));
    pci_upd(c, S.dma__DMI_RD_DATA_OUT_R, S.dma__DMI_RD_DATA_OUT >> 2);

    // Memory-request machine outputs.
    pci_upd(c, S.dma__dd__DD_MREQ_R, dn == M.XACK1 || dn == M.XACK2 || b0(S.dma__DS_DESC_RD));
    // Sticky until the machine is back in IDLE, so a first completion during XACK2 is not lost.
    if (dst == M.IDLE)
        pci_upd(c, S.dma__dd__DD_MREAD_DONE_ACK_R, 0);
    else if (b0(S.dma__MREAD_DONE_E1R) && b0(S.dma__ADATA_AVAIL_E1R))
        pci_upd(c, S.dma__dd__DD_MREAD_DONE_ACK_R, 1);
    pci_upd(c, S.dma__dd__DD_MEM_RD_DONE_FF_R, dst == M.RDONE && dn == M.IDLE);
    pci_upd(c, S.dma__DMI_MEM_RD_DONE2_R, S.dma__DMI_MEM_RD_DONE2_E1);
    pci_upd(c, S.dma__DD_SEL_MBL_PAGE2_E1R, S.dma__dd__DD_SEL_MBL_PAGE2_E2);
    // Page 1 is selected in SWAIT, XACK1 and DWAIT, page 2 in the later states; in IDLE neither
    // is.
    pci_upd(c, S.dma__DD_SEL_MBL_PAGE1_E1R, !b0(S.dma__dd__DD_SEL_MBL_PAGE2_E2) && dn != M.IDLE);
}
