// DMA burst arithmetic: how many longwords a burst moves over PCI and
// reads from SDRAM, the first data phase's byte enables, the byte
// rotation between SDRAM and PCI longwords, and the shared adder that
// writes the byte count and addresses back into the granted channel.
#include "chip/pci/pci_model.h"

// The burst part comes first because it sets dma__DMI_D1_BE_CLEAR, which the adder part subtracts
// in the same pass.
void pci_dma_align_comb(Pci_ctx& c)
{
    pci_dma_burst_comb(c);
    pci_dma_rotate_comb(c);
    pci_dma_adder_comb(c);
}

// Works out the burst from the low address and count bits: first the longwords up to the boundary,
// then whether the remaining count ends sooner, then byte enables and rotation. Lengths are split
// into a base and an add-on of 0 or 1, which pci_dma_burst_clock sums a step later.
void pci_dma_burst_comb(Pci_ctx& c)
{
    Pci_sigs& S = c.S;
    const uint32_t nwr = b0(S.dma__DMI_DRAM_NWR);
    const uint32_t lpci = S.dma__LPCI_ADDR_OUT & 0x7f, lcnt = S.dma__LBYTE_CNT_OUT & 0x7f;
    const uint32_t p = lpci & 3, d = S.dma__LDRAM_ADDR_OUT & 3;
    // cw holds bits 5:2 of the count only, so cw = 0 does not by itself mean a short count; the
    // tests below also ask for uzero.
    const uint32_t cw = (lcnt >> 2) & 0xf, cl = lcnt & 3;
    const uint32_t uzero = b0(S.dma__UBYTE_CNT_ZERO);

    // Burst boundary: L longwords, aligned on the PCI address.
    uint32_t L;
    if (nwr) {
        // Codes 0 to 3 give 1, 2, 4 and 8 longwords, and 4 or more gives 16. L must be a power of
        // two for the mask below.
        const uint32_t rs = S.dma__DMI_PCI_MAX_RSIZE & 7;
        L = rs >= 4 ? 16 : 1u << rs;
    } else {
        L = b0(S.dma__DMI_PCI_MAX_WSIZE) ? 16 : 8;
    }
    // One less than the longwords left before the boundary. With L = 8 and lpci = 0x14 the burst
    // starts at longword 5, and ~5 & 7 = 2 stands for longwords 5, 6 and 7.
    const uint32_t tpci = (~(lpci >> 2)) & (L - 1);
    c.set(S.dma__DI_OBL_TPCI, tpci);

    // Burst length.
    const uint32_t rblx = (cw - tpci) & 31;
    const uint32_t rbx = cl + p;
    c.set(S.dma__DI_RBLX_BYTE, rblx);
    c.set(S.dma__DI_RBX_LOW, rbx);
    const uint32_t lmt = uzero && (((rblx >> 4) & 1) || (rblx & 0xf) == 0);
    c.set(S.dma__DI_LMT_TRANS_CNT, lmt);
    // A trailing part longword is left out of the length, unless cw is 0 and it is all there is.
    // For 9 bytes at offset 0, cw = 2 and the add-on is 0; with cl = 2 at offset 3, rbx = 5
    // completes one more longword and the add-on is 1.
    if (lmt) {
        c.set(S.dma__DI_OBL_TBYTE, cw);
        c.set(S.dma__DI_OBL_TBYTE_ADD,
              ((((rbx & 3) == 0 || ((rbx >> 2) & 1)) && cl != 0) || cw == 0) ? 1 : 0);
    } else {
        c.set(S.dma__DI_OBL_TBYTE, tpci);
        c.set(S.dma__DI_OBL_TBYTE_ADD, 1);
    }
    c.set(S.dma__DRAM_AFTER_PCI, d > p);
    const uint32_t rdrx = cl + d;
    c.set(S.dma__DI_RDRX_LOW, rdrx);
    // Zero only for a count-limited burst with a base of 0 whose bytes fit one SDRAM longword: cl
    // = 2 at d = 2 gives 4 and fits, cl = 3 gives 5 and does not. The registered length meets the
    // live cl and d here, so address and count must have stood over a rising edge.
    const uint32_t extra = (((rdrx >> 2) & 1) && (rdrx & 3) != 0) || !b0(S.dma__DI_LMT_TRANS_CNT_R) ||
                           (S.dma__DMI_OBL_TBYTE_R & 0xf) != 0;
    c.set(S.dma__DRAM_RD_EXTRA, extra);
    const uint32_t need = (d > p) && extra;
    c.set(S.dma__DRAM_NEED_RD_EXTRA, need);
    c.set(S.dma__DI_MOBL_ADD, b0(S.dma__DMI_OBL_TBYTE_ADD_R) + need);
    c.set(S.dma__DMI_BIG_PCI_WRITE, (S.dma__DMI_PCI_MAX_RSIZE >> 2) & 1);

    // First-phase byte enables.
    static const uint32_t tail_mask[4] = {15, 1, 3, 7};
    // The mask is narrowed only when less than a longword remains in the whole count.
    const uint32_t mask = (!uzero || cw != 0) ? 15 : tail_mask[cl];
    c.set(S.dma__DMI_BE_MASK, mask);
    // The mask moves up to the starting lane and lanes past the third drop off: two bytes at
    // offset 1 give 6, a full mask at offset 2 gives 12.
    c.set(S.dma__DMI_D1_BE_E1, p == 0 ? mask : p == 1 ? (mask & 7) << 1 : p == 2 ? (mask & 3) << 2 : 8);
    const uint32_t be = S.dma__DMI_D1_BE_R & 0xf;
    // Counts the disabled lanes, which the adder part takes off the byte count. Enables of 6 give
    // 2.
    c.set(S.dma__DMI_D1_BE_CLEAR, static_cast<uint32_t>(__builtin_popcount(~be & 0xf)) & 3);
    const uint32_t skp = b0(S.dma__DI_D2P_SWIZ_SKPI_R);
    // Partial enables belong to the first data phase alone. That is the D1 state, or D2 when the
    // first SDRAM longword merely fills the hold register.
    c.set(S.dma__DI_PCI_DATA_OUT_BE,
          ((b0(S.dma__DS_WSTATE_D1) && !skp) || (b0(S.dma__DS_WSTATE_D2) && skp)) ? be : 15);

    // Byte alignment.
    const uint32_t dmp = (d - p) & 7;
    c.set(S.dma__DI_D_MINUS_P, dmp);
    c.set(S.dma__DI_P_MINUS_D, (0 - dmp) & 7);
}

// The SDRAM longword rotated onto the PCI byte lanes, with the bytes held
// from the one before.
void pci_dma_rotate_comb(Pci_ctx& c)
{
    Pci_sigs& S = c.S;
    const uint32_t data = S.c_sdr__write_data, hold = S.dma__DI_PCI_DATA_OUT_HOLD_R;
    uint32_t out;
    // With a rotation of 1, data 0x44332211 and a held byte 0xAA give 0x332211AA;
    // pci_dma_hold_clock keeps the 0x44 for the next longword.
    switch (S.dma__DI_D2P_SWIZ_R & 3) {
    case 0: out = data; break;
    case 1: out = (data << 8) | (hold & 0xff); break;
    case 2: out = (data << 16) | (hold & 0xffff); break;
    default: out = (data << 24) | (hold & 0xffffff); break;
    }
    c.set(S.dma__DI_PCI_DATA_OUT, out);
}

// The update adder and what goes toward the inbound queue.
void pci_dma_adder_comb(Pci_ctx& c)
{
    Pci_sigs& S = c.S;
    const uint32_t nwr = b0(S.dma__DMI_DRAM_NWR);
    const uint32_t clear = S.dma__DMI_D1_BE_CLEAR & 3;
    // Bytes moved: four per longword less the lanes disabled in the first phase. Three longwords
    // with first enables of 14 make 11. With neither condition the count is 0.
    uint32_t cnt = 0;
    if (b0(S.dma__DS_RD_UPD_NEXT))
        cnt = (4 * S.dma__DMI_FIQ_BL_R - clear) & 127;
    else if (nwr)
        cnt = (4 * S.dma__DMI_OBL_PCNT_R - clear) & 127;
    c.set(S.dma__dma_adder__DMI_PCI_CNT_E1, cnt);
    const uint32_t st = S.dma__ds__DSTATE_R, next = S.dma__ds__DSTATE_NEXT;
    // The D2 term, like the D1 term below, holds only in the cycle that leaves the state, so
    // waiting there does not repeat the update.
    c.set(S.dma__DS_ADD_PCI_CNT_E1, b0(S.dma__DS_WSTATE_ADR) ||
                                        (st == S._dma__ds___D_WR_D2 && next != S._dma__ds___D_WR_D2) ||
                                        st == S._dma__ds___D_RD_UPD2 || st == S._dma__ds___D_RD_UPD3);
    c.set(S.dma__DS_MINUS_PCI_CNT_E1,
          st == S._dma__ds___D_RD_UPD1 || (st == S._dma__ds___D_WR_D1 && next != S._dma__ds___D_WR_D1));
    // Subtraction uses the seven-bit complement, which is 127 - cnt. For cnt = 11 the input is
    // 116, and 116 - 127 takes 11 off the operand.
    c.set(S.dma__UPD_ADDER_OUT, S.dma__dma_adder__UPD_ADDER_CSR_IN_R + S.dma__dma_adder__UPD_ADDER_CNT_IN_R -
                                    (b0(S.dma__UPD_MINUS_PCI_CNT_R) ? 127u : 0u));

    // Toward the inbound queue.
    c.set(S.DMA_IQ_DRAM_ADDR,
          (((S.dma__DMI_RD_DATA_OUT >> 2) & 0x3ffffff) << 2) | (S.dma__DI_P2D_SWIZ_R & 3));
    c.set(S.DMA_IQ_D1_BE_R, S.dma__DMI_D1_BE_R);
    c.set(S.DMA_IQ_D1_SKP_R, S.dma__DI_P2D_SWIZ_SKPI_R);
}

namespace {

// Which count goes into the update adder: the SDRAM burst's, the PCI
// count or its complement (one at a time).
struct Adder_selects {
    uint32_t add, plus, minus;
};
Adder_selects adder_selects(const Pci_sigs& S)
{
    return {b0(S.dma__DD_ADD_MOBL_CNT_E1), b0(S.dma__DS_ADD_PCI_CNT_E1), b0(S.dma__DS_MINUS_PCI_CNT_E1)};
}

}  // namespace

void pci_dma_align_clock(Pci_ctx& c)
{
    pci_dma_burst_clock(c);
    pci_dma_hold_clock(c);
    pci_dma_adder_clock(c);
}

void pci_dma_burst_clock(Pci_ctx& c)
{
    if (!c.core_rise())
        return;
    Pci_sigs& S = c.S;
    const uint32_t run = b0(S.dma__RSTF_L);
    const auto [add, plus, minus] = adder_selects(S);
    // The checks run only out of reset and just report; the registers below load either way.
    if (run) {
        // Holds by construction, since the base is either tpci itself or a cw that is not above
        // it.
        if ((S.dma__DI_OBL_TPCI & 0xf) < (S.dma__DI_OBL_TBYTE & 0xf))
            c.display('E', "DMA: _tbyte greater than _tpci\n");
        if ((S.dma__DMI_D1_BE_R & 0xf) == 0 && S.dma__ds__DSTATE_R == S._dma__ds___D_RD_DWAIT)
            c.display('E', "DMA: no byte enables set for d1_be_r\n");
        if (add + plus + minus > 1)
            c.display('E', "DMA: multiple upd_add_cnt_in selects active\n");
    }

    pci_upd(c, S.dma__DI_LMT_TRANS_CNT_R, S.dma__DI_LMT_TRANS_CNT);
    pci_upd(c, S.dma__DMI_OBL_TBYTE_R, S.dma__DI_OBL_TBYTE);
    pci_upd(c, S.dma__DMI_OBL_TBYTE_ADD_R, S.dma__DI_OBL_TBYTE_ADD);
    if (!run) {
        pci_upd(c, S.dma__DMI_OBL_PCNT_R, 0);
        pci_upd(c, S.dma__DMI_OBL_MCNT_R, 0);
    } else if (b0(S.dma__DS_LD_OBL_CNTS)) {
        // Turns base and add-on into real longword counts. DI_MOBL_ADD already includes the
        // add-on: base 2, add-on 1 and one extra read give 3 over PCI and 4 from SDRAM.
        pci_upd(c, S.dma__DMI_OBL_PCNT_R, S.dma__DMI_OBL_TBYTE_R + S.dma__DMI_OBL_TBYTE_ADD_R);
        pci_upd(c, S.dma__DMI_OBL_MCNT_R, S.dma__DMI_OBL_TBYTE_R + S.dma__DI_MOBL_ADD);
    }
    // Loaded with the counts and then held, so the burst keeps its alignment while the channel's
    // address moves on.
    if (b0(S.dma__DS_LD_OBL_CNTS)) {
        const uint32_t dmp = S.dma__DI_D_MINUS_P & 7;
        pci_upd(c, S.dma__DMI_D1_BE_R, S.dma__DMI_D1_BE_E1);
        // Set when d is above p (dmp 1 to 3); the P2D flag is set when d is below p (5 to 7). With
        // equal offsets both are 0.
        pci_upd(c, S.dma__DI_D2P_SWIZ_SKPI_R, !((dmp >> 2) & 1) && (dmp & 3) != 0);
        pci_upd(c, S.dma__DI_P2D_SWIZ_SKPI_R, (dmp >> 2) & 1);
        pci_upd(c, S.dma__DI_D2P_SWIZ_R, S.dma__DI_P_MINUS_D & 3);
        pci_upd(c, S.dma__DI_P2D_SWIZ_R, dmp & 3);
    }
}

void pci_dma_hold_clock(Pci_ctx& c)
{
    if (!c.core_rise())
        return;
    Pci_sigs& S = c.S;
    if (b0(S.dma__ADATA_AVAIL_R)) {
        // The top r bytes of the SDRAM longword wait for the next one.
        const uint32_t data = S.c_sdr__write_data;
        uint32_t hold;
        switch (S.dma__DI_D2P_SWIZ_R & 3) {
        // Without rotation the held byte is never used, so it can share the one-byte case.
        case 0:
        case 1: hold = data >> 24; break;
        case 2: hold = data >> 16; break;
        default: hold = data >> 8; break;
        }
        pci_upd(c, S.dma__DI_PCI_DATA_OUT_HOLD_R, hold);
    }
}

void pci_dma_adder_clock(Pci_ctx& c)
{
    if (!c.core_rise())
        return;
    Pci_sigs& S = c.S;
    const uint32_t run = b0(S.dma__RSTF_L);
    const auto [add, plus, minus] = adder_selects(S);
    // Outside these conditions the last count and its complement are kept for the update states
    // that follow.
    if (b0(S.dma__DS_RD_UPD_NEXT) || b0(S.dma__DMI_DRAM_NWR)) {
        const uint32_t cnt = S.dma__dma_adder__DMI_PCI_CNT_E1 & 127;
        pci_upd(c, S.dma__dma_adder__DMI_PCI_CNT_D1R, cnt);
        pci_upd(c, S.dma__dma_adder__DMI_NOT_PCI_CNT_D1R, ~cnt & 127);
    }
    if (b0(S.dma__DS_LD_UPD_ADDER_CSR_R) || !run)
        pci_upd(c, S.dma__dma_adder__UPD_ADDER_CSR_IN_R, S.dma__DMI_RD_DATA_OUT);
    pci_upd(c, S.dma__UPD_MINUS_PCI_CNT_R, minus);
    // With several selects active the old input is kept. With none it becomes 0, so the adder
    // passes its operand through unchanged.
    if (add + plus + minus <= 1) {
        uint32_t in = 0;
        if (add)
            in = 4 * S.dma__DMI_OBL_MCNT_R;
        else if (plus)
            in = S.dma__dma_adder__DMI_PCI_CNT_D1R;
        else if (minus)
            in = S.dma__dma_adder__DMI_NOT_PCI_CNT_D1R;
        pci_upd(c, S.dma__dma_adder__UPD_ADDER_CNT_IN_R, in);
    }
    const uint32_t st = S.dma__ds__DSTATE_R, next = S.dma__ds__DSTATE_NEXT;
    // The operand register reloads by default and pauses only for D_WR with ADATA_AVAIL_E3R set.
    pci_upd(c, S.dma__DS_LD_UPD_ADDER_CSR_R, (st == S._dma__ds___D_WR && b0(S.dma__ADATA_AVAIL_E3R)) ? 0 : 1);
    // Picked from the next state, so the address is in place when that state begins. States not
    // listed, such as D_WR_DX, read register 0.
    uint32_t radr = 0;
    if (next == S._dma__ds___D_IDLE || next == S._dma__ds___D_SP_WAIT || next == S._dma__ds___D_WR ||
        next == S._dma__ds___D_WR_D2 || next == S._dma__ds___D_RD_DWAIT || next == S._dma__ds___D_RD_UPD3)
        radr = 2;
    else if (next == S._dma__ds___D_WR_ADR || next == S._dma__ds___D_RD_UPD2 ||
             next == S._dma__ds___D_RD_E0 || next == S._dma__ds___D_RD_E1)
        radr = 1;
    else if (next == S._dma__ds___D_WR_D1 || next == S._dma__ds___D_RD_UPD1)
        radr = 0;
    else if (next == S._dma__ds___D_DESC_RD || next == S._dma__ds___D_DESC_XAC)
        radr = 3;
    pci_upd(c, S.dma__DS_CSR_RADR, radr);
    pci_upd(c, S.dma__DS_CSR_WADR_R, S.dma__DS_CSR_RADR);
    // The SDRAM count select does not raise this load; only the two PCI count selects do.
    pci_upd(c, S.dma__DS_LD_CHAN_REG_R, plus | minus);
}
