// PCI address/data path: captures AD and C/BE#, decodes the chip's
// windows, builds the inbound queue's words, keeps the delayed-read and
// master addresses, picks what the chip drives on AD and C/BE#, swaps
// byte lanes on request, and makes and checks parity (PERR#, SERR# and
// the status events).
#include "chip/pci/pci_model.h"

namespace {

// Reverses the four byte lanes when on is nonzero: 0x11223344 becomes 0x44332211. Applying it
// twice restores the value, which the output read-back depends on.
uint32_t swap_bytes(uint32_t on, uint32_t v)
{
    return on ? __builtin_bswap32(v) : v;
}
// Mirrors the four byte enables so that each follows its byte through swap_bytes: 0001 becomes
// 1000 and 0010 becomes 0100. With on zero the value passes unmasked, so callers supply four bits.
uint32_t swap_nibble(uint32_t on, uint32_t v)
{
    if (!on)
        return v;
    return ((v & 1) << 3) | ((v & 2) << 1) | ((v >> 1) & 2) | ((v >> 3) & 1);
}

bool in_set(uint32_t v, std::initializer_list<uint32_t> set)
{
    // Compares the low four bits of v, so the listed values have to lie in 0 to 15 to match.
    for (uint32_t s : set)
        if ((v & 0xf) == s)
            return true;
    return false;
}

// The PCI command driven for an outbound code.
uint32_t outbound_command(uint32_t code, uint32_t mwi)
{
    static const uint8_t map[16] = {0, 1, 2, 3, 6, 7, 6, 7, 14, 12, 10, 11, 12, 0, 14, 0};
    code &= 0xf;
    // These two codes bypass the table: they give 15, memory write and invalidate, if the burst
    // qualifies for it, and 7, plain memory write, otherwise.
    if (code == 5 || code == 7)
        return mwi ? 15 : 7;
    return map[code];
}

// Whether the command signals form one of the inbound words the queue
// knows (bit 7 down to bit 0).
bool legal_cmd_sigs(uint32_t s)
{
    // Bits outside the mask are ignored. For instance 0x98 and 0x99 both pass, since mask 0xfe
    // drops bit 0, while 0xd0, an address word with both an I2O and a DRAM hit, matches no pattern
    // and raises the assertion.
    auto bits = [s](uint32_t mask, uint32_t want) { return (s & mask) == want; };
    return bits(0xd6, 0x00) || bits(0xd6, 0x80) || bits(0xfe, 0xc0) || bits(0xfe, 0xc8) || bits(0xfe, 0x90) ||
           bits(0xfe, 0x98) || bits(0xf6, 0x04) || (bits(0xf4, 0x00) && (s & 3) != 0);
}

}  // namespace

void pci_pda_clock(Pci_ctx& c)
{
    if (!c.pci_rise())
        return;
    Pci_sigs& S = c.S;
    const Pci_sigs& E = c.E;
    const Pci_inputs& in = c.in;
    const bool rst = b0(E.pcore__p__RSTP_L);
    // High in the decode cycle, when the captured AD still holds the address. The saved copies
    // below are taken from that capture, not from the pins, which may already carry data. The
    // capture's hold through this cycle also leaves the address in place for the following clock,
    // when the inbound address word is built.
    const uint32_t ldnew = b0(E.pcore__p__PSM_LDNEWADR);
    const uint32_t a = E.pcore__p__PDA_AD_D1_PR;

    // Captured bus values; they stay put through the decode cycle and
    // ignore a transaction that is not the chip's.
    if (!ldnew && !(b0(E.pcore__p__PSM_ADR_MISS_TRANS_PR) && b0(E.pcore__p__c_p__frame_in_d1_pr))) {
        c.put(S.pcore__p__PDA_AD_D1_PR, in.pci_ad);
        c.put(S.pcore__PDA_CSR_DATA_PR, in.pci_ad);
        c.put(S.pcore__p__PDA_CBE_D1_PR_L, in.pci_cbe & 0xf);
        c.put(S.pcore__PDA_CSR_BE_PR_L, in.pci_cbe & 0xf);
        c.put(S.pcore__p__pda__PDA_io__idsel_D1_PR, in.pci_idsel & 1);
    }
    if (ldnew) {
        c.put(S.pcore__p__PDA_SAVED_CBE_PR, E.pcore__p__PDA_CBE_D1_PR_L & 0xf);
        c.put(S.pcore__p__pda__PDA_SAVED_ADR_PR, a & 3);
        c.put(S.pcore__PDA_CSR_SAVED_ADR_PR, (a >> 2) & 0x1f);
        // With mask bit 0 set, the register window accepts a whole 4 KB page although the
        // registers fill one 128-byte block. An address with bits 11-7 nonzero is flagged here as
        // lying outside the first block.
        c.put(S.pcore__PDA_CSR_RET_ZEROS_PR, b0(E.pcore__p__pda__PDA_PRE_CSR_MEM_WINHIT) &&
                                                 ((a >> 7) & 0x1f) != 0 &&
                                                 b0(E.pcore__p__CR_CSR_BASE_MASK_R));
    }

    // Delayed-read address.
    {
        const uint32_t pf = b0(E.pcore__p__PCS_PREFETCH_RD_D1_PR), inc = b0(E.pcore__p__PCS_INC_DLYRDADR_32);
        const uint32_t ld = b0(E.pcore__p__PCS_LD_DLYRDADR);
        const uint32_t dly = E.pcore__p__pda__PDA_DLY_ADR_PR;
        // At most one of the three controls may be active. A combination reports an error and
        // leaves the address as it was. The prefetch control is the delayed copy, so the address
        // moves on after the clock in which the prefetch word was built from it.
        const uint32_t sel = (pf << 2) | (inc << 1) | ld;
        // Steps the address by a number of dwords within bits 9-2 and leaves the rest alone, so it
        // wraps inside 1 KB: low bits 0x3c0 plus 16 dwords become 0x000 with no carry into bit 10.
        auto advance = [dly](uint32_t by) { return (dly & ~0x3fcu) | ((((dly >> 2) + by) & 0xff) << 2); };
        if (sel == 1) {
            c.put(S.pcore__p__pda__PDA_DLY_ADR_PR, a);
            c.put(S.pcore__p__PDA_DLY_RDMUL_PR, (E.pcore__p__PDA_CBE_D1_PR_L & 0xf) == 12);
        } else if (sel == 2) {
            c.put(S.pcore__p__pda__PDA_DLY_ADR_PR, advance(32));
        } else if (sel == 4) {
            c.put(S.pcore__p__pda__PDA_DLY_ADR_PR, advance(16));
        } else if (sel != 0) {
            c.display('E', "Delayed read adr mux in pda broken.  See Ostrel.");
        }
        // The dword position within 512 bytes. A prefetch at 0x70 adds 16 and the first step at
        // 0x60 adds 32; both reach 0x80, the next 512-byte boundary. The flag then stays set and
        // stops further prefetching until the pending completion ends.
        const uint32_t pos = (dly >> 2) & 0x7f;
        if (!rst || !b0(E.pcore__p__PCS_DLYCOMPPEND_PR))
            c.put(S.pcore__p__PDA_RD_CROSS_PAGE_PR, 0);
        else if ((b0(E.pcore__p__PCS_PREFETCH_RD) && pos == 0x70) || (inc && pos == 0x60))
            c.put(S.pcore__p__PDA_RD_CROSS_PAGE_PR, 1);
    }

    // Page hit bookkeeping.
    const uint32_t dram_hit = b0(E.pcore__p__PDA_DRAM_WINHIT);
    if (dram_hit)
        c.put(S.pcore__p__pda__LAST_IBQ_ADR_PR, (E.pcore__PDA_IBQ_AD >> 9) & 0x7fff);
    // Until a DRAM hit after reset has stored an address, the stored one must not count as a page
    // match.
    if (!rst)
        c.put(S.pcore__p__pda__LAST_IBQ_ADR_VLD_PR, 0);
    else if (dram_hit)
        c.put(S.pcore__p__pda__LAST_IBQ_ADR_VLD_PR, 1);
    const uint32_t cross = b0(E.pcore__p__PSM_WR_CROSS_8DW);
    // A new address takes its own comparison, even if a write crosses an 8-dword boundary in the
    // same clock. A crossing alone forces a hit, since the burst carries on from the address
    // before it.
    if (!rst)
        c.put(S.pcore__p__pda__PDA_SAVED_PAGE_HIT, 0);
    else if (ldnew)
        c.put(S.pcore__p__pda__PDA_SAVED_PAGE_HIT, b0(E.pcore__p__pda__PDA_PAGE_HIT));
    else if (cross)
        c.put(S.pcore__p__pda__PDA_SAVED_PAGE_HIT, 1);
    // A memory read needs its page result in the clock right after decode, so it takes the fresh
    // comparison made on the translated address; other words use the saved result.
    if (b0(E.pcore__p__PSM_LDNEWADR_2CYC_PR) && b0(E.pcore__p__pda__PDA_CBE_D1_MEMRDX))
        c.put(S.pcore__PDA_IBQ_PHIT_PR, b0(E.pcore__p__pda__PDA_PAGE_HIT));
    else
        c.put(S.pcore__PDA_IBQ_PHIT_PR, b0(E.pcore__p__pda__PDA_SAVED_PAGE_HIT) | cross);
    c.put(S.pcore__p__pda__PDA_SAVED_INC_ADR_PR,
          ldnew ? (a >> 2) & 0x7f : E.pcore__p__pda__PDA_SAVED_INC_ADR & 0x7f);

    // Master address and data registers.
    if (b0(E.pcore__p__PSM_LD_ADA)) {
        c.put(S.pcore__p__pda__PDA_ADA_PR, E.pcore__OBQ_AD);
        c.put(S.pcore__p__PDA_ADA_OBQCMD_PR, E.pcore__OBQ_CMDBE & 0xf);
        c.put(S.pcore__p__pda__PDA_ADA_OBQMWI_PR, E.pcore__OBQ_ALL_BYTES_PR & 1);
    } else {
        // Without a load, bits 11-2 are rewritten from the adder in pci_pda_comb and the other
        // bits hold, so a master burst address wraps inside 4 KB.
        c.put(S.pcore__p__pda__PDA_ADA_PR,
              (E.pcore__p__pda__PDA_ADA_PR & ~0xffcu) | ((E.pcore__p__pda__PDA_ADA & 0x3ff) << 2));
    }
    c.put(S.pcore__p__pda__PDA_ADD_PR, E.pcore__p__pda__PDA_ADD_E1);
    c.put(S.pcore__p__pda__PDA_ADD_BEN_PR, E.pcore__p__pda__PDA_ADD_BEN_E1 & 0xf);
    // C/BE# carries the command in the address phase and byte enables afterwards, so command 15
    // has to be remembered here for the rest of the burst.
    if (b0(E.pcore__p__PSM_MAS_ADR))
        c.put(S.pcore__p__PDA_MWI_IN_PROG_PR, (E.pcore__p__pda__PDA_CBEOUT_PR & 0xf) == 15);

    // What was driven, and the decode one cycle late.
    c.put(S.pcore__p__pda__PDA_ADOUT_PR_pre_swap, E.PDA_AD_OUT_E1);
    c.put(S.pcore__p__pda__PDA_CBEOUT_PR_pre_swap, E.PDA_CBE_OUT_E1 & 0xf);
    c.put(S.pcore__p__pda__PDA_ERROUT_PR, E.pcore__p__pda__PDA_ERR_OUT_E1);
    c.put(S.pcore__p__pda__PDA_I2O_WINHIT_D1_PR, E.pcore__p__PDA_I2O_WINHIT);
    c.put(S.pcore__p__pda__PDA_DRAM_WINHIT_D1_PR, dram_hit);
    // Remembers which DRAM window matched, because the translation one clock later uses a
    // different mask for each.
    c.put(S.pcore__p__pda__PDA_DRAM_WINHIT0_D1_PR, dram_hit & b0(E.pcore__p__pda__PDA_PRE_DRAM_WINHIT0));
    c.put(S.pcore__p__pda__PDA_SVD_MAS_ARX_D1_PR, E.pcore__p__pda__PDA_SVD_MAS_ARX);
    c.put(S.PSM_OEADOUT_PR, E.PSM_OEADOUT_E1);
    c.put(S.pcore__p__CR_CACHELINE_SIZE_SPR, E.pcore__p__CR_CACHELINE_SIZE_R);

    // Parity drive registers.
    c.put(S.pcore__p__psm__PSM_PERROUT_PR, E.PSM_PERROUT_E1);
    c.put(S.pcore__p__psm__PO_PSM_PERR_PR, E.PSM_PERROUT_E1);
    // One bad data phase keeps the enable on for two clocks: the first edge sets both PERR and the
    // enable, the second drops PERR while its registered copy holds the enable, and the third
    // releases it. PERR# is thus driven inactive before it floats.
    c.put(S.PSM_PERR_EN_H, b0(E.pcore__p__psm__PSM_OEPERR_E1) | b0(E.pcore__p__psm__PO_PSM_PERR_PR));
    c.put(S.pcore__p__psm__PSM_SERROUT_PR, E.PSM_OESERR_E1);
    c.put(S.pcore__p__psm__PSM_CRB_ASSERTSERR_D1PR, E.pcore__p__psm__CRB_ASSERT_SERR_SPR);

    // Status events.
    c.put(S.pcore__p__P_SET_DET_PARERR_PR,
          b0(E.pcore__p__psm__PSM_DPARERR) | b0(E.pcore__p__psm__PSM_APARERR));
    c.put(S.pcore__p__P_SET_SIGNAL_SYSERR_PR, b0(E.pcore__p__psm__PSM_SERROUT_PR));
    // Command 1 is a special cycle, which no target claims. It ends without DEVSEL# in normal use,
    // so it must not be recorded as a master abort.
    c.put(S.pcore__p__P_SET_REC_MAS_ABORT_PR,
          b0(E.pcore__p__PCS_NDEVEXPIRED_2CYC) && (E.pcore__p__PDA_ADA_OBQCMD_PR & 0xf) != 1);
    c.put(S.pcore__p__P_SET_REC_TGT_ABORT_PR, b0(E.pcore__p__psm__PSM_MAS_TABT_D1));
    // Needs a master transfer three clocks back, PERR# seen, and the parity response bit on; the
    // delay lines the report up with the transfer it belongs to.
    c.put(S.pcore__p__P_SET_DAT_PARER_DET_PR, b0(E.pcore__p__psm__PSM_MAS_ITRDY_D3_PR) &
                                                  b0(E.pcore__p__psm__PSM_PERR_D1_PR) &
                                                  b0(E.pcore__p__psm__CRB_PARERR_RESPONSE_SPR));
    c.put(S.pcore__P_SET_RECEIVED_SERR_PR, nb0(E.pcore__p__psm__PSM_PI_SERR_SPR_L) & ((in.pci_cfn >> 1) & 1));
    c.put(S.pcore__P_SET_DISC_TIMR_EXP_PR, b0(E.pcore__p__PCS_DISCTEXPIRED_PR));

    // Configuration bits into the PCI clock domain.
    const uint32_t src[5] = {E.pcore__CSR_INIT_COMPLETE_R, E.pcore__p__CRB_IO_SPACE_R,
                             E.pcore__p__CRB_MEM_SPACE_R, E.pcore__p__CRB_MWI_ENABLE_R,
                             E.pcore__C_DOORBELL_PCI_INT_R};
// Each bit passes two registers, so a change shows up after two PCI edges. The number n ties an
// entry of src to its user: entry n - 12 must be the signal that pci_pda_decode_comb reads back
// from IQ2_n, so a reordering has to be made in both places.
#define PCI_SYNC(n)                                                                                          \
    c.put(S.pcore__p__pda____IQ1_##n, src[n - 12] & 1);                                                      \
    c.put(S.pcore__p__pda____IQ2_##n, E.pcore__p__pda____IQ1_##n);
    PCI_SYNC(12)
    PCI_SYNC(13) PCI_SYNC(14) PCI_SYNC(15) PCI_SYNC(16)
#undef PCI_SYNC

        if (rst && b0(E.pcore__p__pda__PDA_CMD_ASSERTION))
            c.display('E', "PDA_IBQ_CMD casex has illegal case.  See Ostrel. %h hex\n");
}

// Window decode and the inbound word: what the target engine and the
// delayed-read controller need first.
void pci_pda_decode_comb(Pci_ctx& c)
{
    Pci_sigs& S = c.S;
    // Bits 0 and 1 swap inbound AD and byte enables, bits 2 and 3 the outbound ones. Window decode
    // below works on the unswapped address whatever these bits say.
    const uint32_t cv = S.pcore__CV_CONTROL;
    c.set(S.pcore__p__CSR_INIT_COMPLETE_SPR, S.pcore__p__pda____IQ2_12);
    c.set(S.pcore__p__pda__CRB_IO_SPACE_SPR, S.pcore__p__pda____IQ2_13);
    c.set(S.pcore__p__pda__CRB_MEM_SPACE_SPR, S.pcore__p__pda____IQ2_14);
    c.set(S.pcore__p__pda__CRB_MWI_ENABLE_SPR, S.pcore__p__pda____IQ2_15);
    c.set(S.c_pda__pciirq_en_e1, S.pcore__p__pda____IQ2_16);
#define PCI_SYNC_N(n)                                                                                        \
    c.set(S.pcore__p__pda____IQ1N_##n, nb0(S.pcore__p__pda____IQ1_##n));                                     \
    c.set(S.pcore__p__pda____IQ2N_##n, nb0(S.pcore__p__pda____IQ2_##n));
    PCI_SYNC_N(12)
    PCI_SYNC_N(13) PCI_SYNC_N(14) PCI_SYNC_N(15) PCI_SYNC_N(16)
#undef PCI_SYNC_N

        // Inbound swaps.
        const uint32_t ad = S.pcore__p__PDA_AD_D1_PR,
                       cbe = S.pcore__p__PDA_CBE_D1_PR_L & 0xf;
    c.set(S.pcore__p__pda__PDA_AD_D1_PR_swapped, swap_bytes(cv & 1, ad));
    c.set(S.pcore__p__pda__PDA_CBE_D1_PR_L_swapped, swap_nibble((cv >> 1) & 1, cbe));

    // Command classes.
    const uint32_t ldnew = b0(S.pcore__p__PSM_LDNEWADR);
    // PCI command codes: 6, 12 and 14 are the memory reads, and 7 and 15 the memory writes.
    const uint32_t memrd = in_set(cbe, {6, 14, 12}), memx = in_set(cbe, {6, 14, 12, 7, 15});
    const uint32_t cfgx = in_set(cbe, {10, 11}), iox = in_set(cbe, {2, 3});
    c.set(S.pcore__p__pda__PDA_CBE_D1_MEMRDX, memrd);
    c.set(S.pcore__p__pda__PDA_CBE_D1_MEMX, memx);
    c.set(S.pcore__p__pda__PDA_CBE_D1_CFGX, cfgx);
    c.set(S.pcore__p__pda__PDA_CBE_D1_IOX, iox);
    c.set(S.pcore__p__PDA_ADLINEAR,
          ((ad & 3) == 0 && ldnew) || (S.pcore__p__pda__PDA_SAVED_ADR_PR & 3) == 0 ? 1 : 0);

    // Address windows.
    const uint32_t mem = b0(S.pcore__p__pda__CRB_MEM_SPACE_SPR), io = b0(S.pcore__p__pda__CRB_IO_SPACE_SPR);
    // A mask bit set to 1 frees the matching address bit from comparison; bit 0 stands for address
    // bit 18. That same bit 0 also turns on the first DRAM window and widens the register window
    // from 128 bytes to 4 KB.
    const uint32_t m = S.pcore__p__CR_CSR_BASE_MASK_R & 0x3ff;
    const uint32_t base0 = (S.pcore__p__CR_CSR_MEMORY_BASE_R & 0x1ffffff) << 7;
    const uint32_t base1 = (S.pcore__p__CR_CSR_IO_BASE_R & 0x1ffffff) << 7;
    const uint32_t base2 = (S.pcore__p__CR_DRAM_BASE_R & 0x3fff) << 18;
    // Offsets 0x40 and 0x44 of a 128-byte block are taken out of the register window. They hit the
    // I2O window instead, but just in the block the base names, so in the other blocks of a
    // widened page they hit neither.
    const uint32_t magic = ((ad >> 2) & 0x1f) == 0x10 || ((ad >> 2) & 0x1f) == 0x11 ? 1 : 0;
    c.set(S.pcore__p__pda__PDA_MAGIC_40_44_HIT, magic);
    const uint32_t csr_mem = memx && mem && !magic && (ad >> 12) == (base0 >> 12) &&
                             (((ad >> 7) & 0x1f) == ((base0 >> 7) & 0x1f) || (m & 1));
    c.set(S.pcore__p__pda__PDA_PRE_CSR_MEM_WINHIT, csr_mem);
    const uint32_t i2o = memx && mem && magic && (ad >> 7) == (base0 >> 7);
    c.set(S.pcore__p__pda__PDA_PRE_I2O_MEM_WINHIT, i2o);
    const uint32_t csr_io = iox && io && (ad >> 7) == (base1 >> 7);
    c.set(S.pcore__p__pda__PDA_PRE_CSR_IO_WINHIT, csr_io);
    const uint32_t cmp0 = (~m & 0x3fe) << 18;  // address bits 27-19 compared with base 0
    // With m = 0x00f, address bits 31-22 are compared, giving a 4 MB window. The last condition
    // leaves out its lowest 4 KB, which belongs to the registers: offset 0x0ffc misses here and
    // 0x1000 hits.
    const uint32_t dram0 = memx && mem && (m & 1) && (ad >> 28) == (base0 >> 28) &&
                           ((ad ^ base0) & cmp0) == 0 &&
                           ((((ad >> 18) & 0x3ff) & m) != 0 || ((ad >> 12) & 0x3f) != 0);
    c.set(S.pcore__p__pda__PDA_PRE_DRAM_WINHIT0, dram0);
    // This window has its own enable and compares bit 18 too, so it can be as small as 256 KB.
    const uint32_t cmp2 = (~S.pcore__p__CR_DRAM_BASE_MASK_R & 0x3ff) << 18;
    const uint32_t dram1 = memx && b0(S.pcore__p__CSR_DRAM_WINDOW_ENABLE) && mem &&
                           (ad >> 28) == (base2 >> 28) && ((ad ^ base2) & cmp2) == 0;
    c.set(S.pcore__p__pda__PDA_PRE_DRAM_WINHIT1, dram1);
    c.set(S.pcore__p__pda__PDA_PRE_DRAM_WINHIT, dram0 | dram1);
    // Accepts a type 0 configuration access, marked by AD[1:0] = 0, with IDSEL captured alongside
    // the address.
    const uint32_t cfg = cfgx && (ad & 3) == 0 && b0(S.pcore__p__pda__PDA_io__idsel_D1_PR);
    c.set(S.pcore__p__pda__PDA_PRE_CFG_WINHIT, cfg);
    // Hits last for the decode cycle and wait for initialization to complete. Configuration is the
    // exception: it claims the access earlier, though CSR_WINHIT still stays low until then.
    const uint32_t gate = b0(S.pcore__p__CSR_INIT_COMPLETE_SPR) & ldnew;
    const uint32_t h_dram = (dram0 | dram1) & gate, h_io = csr_io & gate, h_mem = csr_mem & gate;
    const uint32_t h_i2o = i2o & gate, h_cfg = cfg & ldnew;
    c.set(S.pcore__p__PDA_DRAM_WINHIT, h_dram);
    c.set(S.pcore__p__pda__PDA_CSR_IO_WINHIT, h_io);
    c.set(S.pcore__p__pda__PDA_CSR_MEM_WINHIT, h_mem);
    c.set(S.pcore__p__PDA_I2O_WINHIT, h_i2o);
    c.set(S.pcore__p__PDA_CFG_WINHIT, h_cfg);
    c.set(S.pcore__p__PDA_CSR_WINHIT, h_io | h_mem | (h_cfg & b0(S.pcore__p__CSR_INIT_COMPLETE_SPR)));
    c.set(S.pcore__p__PDA_WINHIT, h_dram | h_io | h_mem | h_i2o | h_cfg);

    // Delayed-read hit and burst position.
    c.set(S.pcore__p__PDA_DLY_RD_HIT, ad == S.pcore__p__pda__PDA_DLY_ADR_PR && memrd && ldnew);
    // The register lags the bus, so a transfer made one clock ago is added before the position is
    // used.
    uint32_t pos = S.pcore__p__pda__PDA_SAVED_INC_ADR_PR & 0x7f;
    if (b0(S.pcore__p__PSM_TGT_ITRDY_D1_PR))
        pos = (pos + 1) & 0x7f;
    c.set(S.pcore__p__pda__PDA_SAVED_INC_ADR, pos);
    // Warns one dword ahead of an 8-dword boundary: either the new address itself is dword 7 of
    // its group, or the burst stands at dword 6.
    c.set(S.pcore__p__PDA_8DW_NEXT, (((ad >> 2) & 7) == 7 && ldnew) || (pos & 7) == 6 ? 1 : 0);

    // The inbound word.
    const uint32_t two = b0(S.pcore__p__PSM_LDNEWADR_2CYC_PR), sel_dly = b0(S.pcore__p__PCS_SEL_DLYADR_PR);
    // An address word is exempt from the swap, which is meant for data.
    const uint32_t swapped_in = !two && (cv & 1);
    // All ones stand in for the master's aborted read data only: a target's
    // address phase in the clocks after the abort keeps its address.
    uint32_t muxed = 0xffffffffu;
    if (!b0(S.pcore__p__PSM_SEL_MABT) || two) {
        if (!swapped_in)
            muxed = sel_dly ? S.pcore__p__pda__PDA_DLY_ADR_PR : ad;
        else if (!sel_dly)
            muxed = S.pcore__p__pda__PDA_AD_D1_PR_swapped;
    }
    c.set(S.pcore__p__pda__PDA_MUXED_PCI_IN_AD, muxed);
    uint32_t word = muxed;
    // Address words have bits 27-18 translated; data words pass unchanged. In the first window
    // masked bits come from the bus and the others from the offset: mid 0x3a5, m 0x00f and offset
    // 0x120 give 0x005 | 0x120 = 0x125. The second window clears the unmasked bits and adds no
    // offset.
    if (two || sel_dly) {
        const uint32_t mid = (muxed >> 18) & 0x3ff;
        const uint32_t keep = b0(S.pcore__p__pda__PDA_DRAM_WINHIT0_D1_PR)
                                  ? (mid & m) | (S.pcore__p__CR_CSR_BASE_OFFSET_R & ~m & 0x3ff)
                                  : mid & S.pcore__p__CR_DRAM_BASE_MASK_R & 0x3ff;
        word = (muxed & ~(0x3ffu << 18)) | (keep << 18);
    }
    c.set(S.pcore__PDA_IBQ_AD, word);
    // Bit 3 is the low command bit, which is 1 for PCI writes, so in an address word it tells
    // write from read. Bit 5 is left at 0.
    const uint32_t sigs = (two << 7) | (b0(S.pcore__p__pda__PDA_I2O_WINHIT_D1_PR) << 6) |
                          (b0(S.pcore__p__pda__PDA_DRAM_WINHIT_D1_PR) << 4) | (b0(cbe) << 3) |
                          (b0(S.pcore__p__PCS_PREFETCH_RD_D1_PR) << 2) |
                          (b0(S.pcore__p__PSM_O_STATE_READ_D2_PR) << 1) |
                          b0(S.pcore__p__pda__PDA_SVD_MAS_ARX_D1_PR);
    c.set(S.pcore__p__pda__PDA_CMD_SIGS, sigs);
    uint32_t code;
    auto has = [sigs](uint32_t mask) { return (sigs & mask) == mask; };
    // The order matters: this first test picks out plain data words, whose code is the active-low
    // byte enables inverted, so 1100 on the bus gives 0011. Address words come next, then
    // prefetches, and the master read cases take what remains.
    if ((sigs & 0x86) == 0)
        code = ~((cv >> 1) & 1 ? S.pcore__p__pda__PDA_CBE_D1_PR_L_swapped : cbe) & 0xf;
    else if (has(0xc0) && !(sigs & 8))
        code = 13;
    else if (has(0xc8))
        code = 9;
    else if (has(0x90) && !(sigs & 8))
        code = 14;
    else if (has(0x98))
        code = 10;
    else if (sigs & 4)
        code = 15;
    else if (!has(3))
        code = 4;
    else
        code = b0(S.pcore__p__PSM_MAS_GOT_RD_DATA_PR) ? 2 : 0;
    c.set(S.pcore__PDA_IBQ_CMDBE, code);
    c.set(S.pcore__p__pda__PDA_CMD_ASSERTION, legal_cmd_sigs(sigs) ? 0 : 1);

    // Page hit of the inbound address.
    const uint32_t last = S.pcore__p__pda__LAST_IBQ_ADR_PR;
    // Compares word bits 23-21 and 18-9 with the last DRAM address; bits 20-19 are stored but do
    // not take part. A prefetch or a write crossing counts as a hit without comparison. The
    // prefetch strobe comes from pci_pcs_comb, which itself reads the window hits set above, so
    // the two functions depend on each other.
    c.set(S.pcore__p__pda__PDA_PAGE_HIT,
          (b0(S.pcore__p__pda__LAST_IBQ_ADR_VLD_PR) && ((last >> 12) & 7) == ((word >> 21) & 7) &&
           (last & 0x3ff) == ((word >> 9) & 0x3ff)) ||
                  b0(S.pcore__p__PSM_WR_CROSS_8DW) || b0(S.pcore__p__PCS_PREFETCH_RD)
              ? 1
              : 0);
}

// The outbound command, master registers, AD and C/BE# drive and parity:
// after the master engine has chosen its multiplexer controls.
void pci_pda_comb(Pci_ctx& c)
{
    Pci_sigs& S = c.S;
    const Pci_inputs& in = c.in;
    const uint32_t cv = S.pcore__CV_CONTROL;

    // Outbound command and byte enables.
    const uint32_t sel_ada = b0(S.pcore__p__PSM_SEL_ADA);
    const uint32_t ada = ((S.pcore__p__pda__PDA_ADA_PR >> 2) + b0(S.pcore__p__PSM_INC_ADA)) & 0x3ff;
    c.set(S.pcore__p__pda__PDA_ADA, ada);
    const uint32_t obq_bl = S.pcore__OBQ_BL_PR & 0x1f;
    // Command, address and length come either from the saved registers or straight from the queue
    // head, under the same select, so that the write-and-invalidate test below sees one consistent
    // transaction.
    const uint32_t mcmd = sel_ada ? S.pcore__p__PDA_ADA_OBQCMD_PR & 0xf : S.pcore__OBQ_CMDBE & 0xf;
    const uint32_t madr = sel_ada ? ada & 0xf : (S.pcore__OBQ_AD >> 2) & 0xf;
    // The length is handled as count minus one, and a queue length of 0 stands for 32: 16 gives
    // 15, 0 gives 31.
    const uint32_t mbl = sel_ada ? S.pcore__p__PSM_MAS_BL & 0x1f : (obq_bl ? obq_bl - 1 : 31);
    const uint32_t mall = sel_ada ? b0(S.pcore__p__pda__PDA_ADA_OBQMWI_PR) : b0(S.pcore__OBQ_ALL_BYTES_PR);
    c.set(S.pcore__p__PDA_MUXED_CMD, mcmd);
    c.set(S.pcore__p__pda__PDA_MUXED_MWIADR, madr);
    c.set(S.pcore__p__pda__PDA_MUXED_MWIBL, mbl);
    c.set(S.pcore__p__pda__PDA_MUXED_MWIALLBYTES, mall);
    // The line size is in dwords. A size other than 4, 8 or 16 leaves the mask at 0, which rules
    // out write and invalidate.
    uint32_t lmask = 0;
    switch (S.pcore__p__CR_CACHELINE_SIZE_SPR) {
    case 4: lmask = 3; break;
    case 8: lmask = 7; break;
    case 16: lmask = 15; break;
    default: break;
    }
    // Count minus one has all line bits set exactly when the count is a multiple of the line. With
    // 8-dword lines a 16-dword burst gives 15 & 7 = 7 and passes, while 12 dwords give 11 & 7 = 3
    // and fail.
    const uint32_t mult = lmask && (mbl & lmask) == lmask, algn = lmask && (madr & lmask) == 0;
    c.set(S.pcore__p__pda__PDA_CLS_MULT, mult);
    c.set(S.pcore__p__pda__PDA_CLS_ALGN, algn);
    const uint32_t mwi = b0(S.pcore__p__pda__CRB_MWI_ENABLE_SPR) & mall & mult & algn;
    c.set(S.pcore__p__pda__PDA_MWI_CMD, mwi);
    const uint32_t saved = S.pcore__p__PDA_ADA_OBQCMD_PR & 0xf;
    uint32_t obqcbe;
    // The address phase takes the command first, then a held data word brings its own saved
    // enables. Otherwise the saved command decides: one group takes them from the low length bits,
    // another uses 0, which on the active-low bus enables all four bytes.
    if (b0(S.pcore__p__PSM_SEL_CMD))
        obqcbe = outbound_command(mcmd, mwi);
    else if (b0(S.pcore__p__PSM_SEL_ADD))
        obqcbe = S.pcore__p__pda__PDA_ADD_BEN_PR & 0xf;
    else if (in_set(saved, {0, 2, 6, 10}))
        obqcbe = obq_bl & 0xf;
    else if (in_set(saved, {4, 8, 9, 12, 14}))
        obqcbe = 0;
    else
        obqcbe = S.pcore__OBQ_CMDBE & 0xf;
    c.set(S.pcore__p__pda__PDA_OBQCBE, obqcbe);
    c.set(S.pcore__p__pda__PDA_SVD_MAS_ARX, in_set(saved, {0, 2, 6, 10, 12, 14}));

    // Output swaps and the registered output read back.
    const uint32_t devsel = b0(S.pcore__p__PSM_DEVSELOUT_PR), pfdq_first = b0(S.pcore__p__PCS_SEL_PFDQ_FIRST);
    const uint32_t sel_csr = b0(S.pcore__p__PSM_SEL_CSR_PR);
    // No frame, IRDY or DEVSEL is being driven and no first read word is waiting, so the next
    // value may be a master address. Addresses must go out unswapped, hence the exclusion in the
    // held-value swaps; register data is left unswapped on both paths.
    const uint32_t master_addr =
        !devsel && !b0(S.pcore__p__PSM_FRAMEOUT_PR) && !b0(S.pcore__p__PSM_IRDYOUT_PR) && !pfdq_first;
    c.set(S.pcore__p__pda__master_addr_phase, master_addr);
    const uint32_t b2 = (cv >> 2) & 1, b3 = (cv >> 3) & 1;
    const uint32_t sw_nd = b2 && !master_addr && !sel_csr, sw_nc = b3 && !master_addr && !sel_csr;
    const uint32_t sw_d = b2 && !sel_csr, sw_c = b3 && !sel_csr;
    c.set(S.pcore__p__pda__swap_NITDATA, sw_nd);
    c.set(S.pcore__p__pda__swap_NITCBE, sw_nc);
    c.set(S.pcore__p__pda__swap_ITDATA, sw_d);
    c.set(S.pcore__p__pda__swap_ITCBE, sw_c);
    c.set(S.pcore__p__pda__swap_PDA_ADOUT_PR, b2);
    c.set(S.pcore__p__pda__swap_PDA_CBEOUT_PR, b3);
    // The register holds lanes as they were driven. Swapping them back lets a held data word go
    // through the same output swap again and land on the same lanes.
    const uint32_t adout = swap_bytes(b2, S.pcore__p__pda__PDA_ADOUT_PR_pre_swap);
    const uint32_t cbeout = swap_nibble(b3, S.pcore__p__pda__PDA_CBEOUT_PR_pre_swap & 0xf);
    c.set(S.pcore__p__pda__PDA_ADOUT_PR, adout);
    c.set(S.pcore__p__pda__PDA_CBEOUT_PR, cbeout);
    const uint32_t en[4] = {b2, sw_d, sw_nd, cv & 1};
    uint32_t* bs[4][4] = {{&S.pcore__p__pda__bswap0__ad_swap_en1, &S.pcore__p__pda__bswap0__ad_swap_en2,
                           &S.pcore__p__pda__bswap0__ad_swap_en3, &S.pcore__p__pda__bswap0__ad_swap_en4},
                          {&S.pcore__p__pda__bswap1__ad_swap_en1, &S.pcore__p__pda__bswap1__ad_swap_en2,
                           &S.pcore__p__pda__bswap1__ad_swap_en3, &S.pcore__p__pda__bswap1__ad_swap_en4},
                          {&S.pcore__p__pda__bswap2__ad_swap_en1, &S.pcore__p__pda__bswap2__ad_swap_en2,
                           &S.pcore__p__pda__bswap2__ad_swap_en3, &S.pcore__p__pda__bswap2__ad_swap_en4},
                          {&S.pcore__p__pda__bswap3__ad_swap_en1, &S.pcore__p__pda__bswap3__ad_swap_en2,
                           &S.pcore__p__pda__bswap3__ad_swap_en3, &S.pcore__p__pda__bswap3__ad_swap_en4}};
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            c.set(*bs[i][j], en[i]);

    // Master data register.
    const uint32_t obq_ad = S.pcore__OBQ_AD;
    uint32_t add = S.pcore__p__pda__PDA_ADD_PR, add_ben = S.pcore__p__pda__PDA_ADD_BEN_PR & 0xf;
    // Keeps a copy of the data word on offer so it can be driven again after an interruption. A
    // transfer or an explicit load takes the queue's word; with IRDY out, the word now being
    // driven is copied back instead.
    if (b0(S.pcore__p__PSM_MAS_ITRDY) || b0(S.pcore__p__PSM_LD_ADD)) {
        add = obq_ad;
        add_ben = obqcbe;
    } else if (b0(S.pcore__p__PSM_IRDYOUT_PR)) {
        add = adout;
        add_ben = cbeout;
    }
    c.set(S.pcore__p__pda__PDA_ADD_E1, add);
    c.set(S.pcore__p__pda__PDA_ADD_BEN_E1, add_ben);

    // Held-value path.
    uint32_t nd, nc = 0, ne = 0;
    if (!(devsel || pfdq_first)) {
        // For a master, 0 repeats the present output, 1 takes the queue head, 2 drives the address
        // with its stepped low bits, and 3 returns to the saved data word.
        switch (S.pcore__p__PSM_SEL_MASNIT & 3) {
        case 0:
            nd = adout;
            nc = cbeout;
            break;
        case 1:
            nd = obq_ad;
            nc = obqcbe;
            break;
        case 2:
            nd = (S.pcore__p__pda__PDA_ADA_PR & ~0xffcu) | (ada << 2);
            nc = obqcbe;
            break;
        default:
            nd = S.pcore__p__pda__PDA_ADD_PR;
            nc = S.pcore__p__pda__PDA_ADD_BEN_PR & 0xf;
            break;
        }
    } else if (!sel_csr && !pfdq_first) {
        // A target read with no transfer repeats the word on the bus together with its error flag,
        // so a waiting master sees stable data and matching parity.
        nd = adout;
        ne = b0(S.pcore__p__pda__PDA_ERROUT_PR);
    } else if (!sel_csr) {
        nd = S.pcore__PFDQ_AD;
        ne = b0(S.pcore__PFDQ_ERR);
    } else if (!pfdq_first) {
        nd = S.pcore__CSR_READ_DATA_R;
    } else {
        nd = 0;
    }
    c.set(S.pcore__p__pda__PDA_ADD_NITDATA, nd);
    c.set(S.pcore__p__pda__PDA_ADD_NITBEN, nc);
    c.set(S.pcore__p__pda__PDA_NITERR, ne);
    c.set(S.pcore__p__pda__PDA_NITDATA_pre_swap, nd);
    c.set(S.pcore__p__pda__PDA_NITCBE_pre_swap, nc);
    // Transfer path.
    uint32_t td, tc = 0, te = 0;
    // Used when a word was just accepted, so it offers the next one: queue output for a master or
    // a memory read, register data for a register read.
    if (!devsel) {
        td = obq_ad;
        tc = obqcbe;
    } else if (!sel_csr) {
        td = S.pcore__PFDQ_AD;
        te = b0(S.pcore__PFDQ_ERR);
    } else {
        td = S.pcore__CSR_READ_DATA_R;
    }
    c.set(S.pcore__p__pda__PDA_ITERR, te);
    c.set(S.pcore__p__pda__PDA_ITDATA_pre_swap, td);
    c.set(S.pcore__p__pda__PDA_ITCBE_pre_swap, tc);
    const uint32_t nitdata = swap_bytes(sw_nd, nd), nitcbe = swap_nibble(sw_nc, nc);
    const uint32_t itdata = swap_bytes(sw_d, td), itcbe = swap_nibble(sw_c, tc);
    c.set(S.pcore__PDA_NITDATA, nitdata);
    c.set(S.pcore__PDA_NITCBE, nitcbe);
    c.set(S.pcore__PDA_ITDATA, itdata);
    c.set(S.pcore__PDA_ITCBE, itcbe);
    const uint32_t irdy_lo = nb0(in.pci_irdy), trdy_lo = nb0(in.pci_trdy), both = irdy_lo & trdy_lo;
    c.set(S.pcore__p__pda__c__irdy_in0, irdy_lo);
    c.set(S.pcore__p__pda__c__trdy_in0, trdy_lo);
    c.set(S.pcore__p__pda__c__irdy_in1, irdy_lo);
    c.set(S.pcore__p__pda__c__trdy_in1, trdy_lo);
    for (uint32_t* p :
         {&S.pcore__p__pda__itrdy1, &S.pcore__p__pda__itrdy2, &S.pcore__p__pda__itrdy3,
          &S.pcore__p__pda__itrdy4, &S.pcore__p__pda__itrdy5, &S.pcore__p__pda__itrdy6,
          &S.pcore__p__pda__itrdy7, &S.pcore__p__pda__itrdy8, &S.pcore__p__pda__itrdy1_buf,
          &S.pcore__p__pda__itrdy2_buf, &S.pcore__p__pda__itrdy3_buf, &S.pcore__p__pda__itrdy4_buf,
          &S.pcore__p__pda__itrdy5_buf, &S.pcore__p__pda__itrdy6_buf, &S.pcore__p__pda__itrdy7_buf,
          &S.pcore__p__pda__itrdy8_buf})
        c.set(*p, both);
    // AD is chosen by the IRDY# and TRDY# pins themselves, whereas C/BE# and the error flag follow
    // PSM_ITRDY. Both candidates are ready beforehand, which leaves just this choice to the pins.
    c.set(S.PDA_AD_OUT_E1, both ? itdata : nitdata);
    const uint32_t itrdy = b0(S.pcore__p__PSM_ITRDY);
    c.set(S.PDA_CBE_OUT_E1, itrdy ? itcbe : nitcbe);
    c.set(S.pcore__p__pda__PDA_ERR_OUT_E1, itrdy ? te : ne);
    c.set(S.PSM_OEADOUT_E1, b0(S.pcore__p__psm__PSM_OEADREAD_E1) | b0(S.pcore__p__psm__PSM_OEADMAS_E1));

    // Parity out: read data that came from memory with an error goes out
    // with bad parity.
    const uint32_t par_ad = pci_bits_parity(32, adout);
    c.set(S.pcore__p__pda__PDA_AD_OUT_PAR_E1, par_ad);
    // The flag inverts the parity bit for memory data driven as a target. Register data is
    // excluded, so an old error flag cannot spoil it.
    const uint32_t err = devsel && (!sel_csr || pfdq_first) ? b0(S.pcore__p__pda__PDA_ERROUT_PR) : 0;
    c.set(S.PDA_PAR_OUT, par_ad ^ pci_bits_parity(4, in.pci_cbe) ^ err);

    // Parity in.
    const uint32_t genpar =
        pci_bits_parity(32, S.pcore__p__PDA_AD_D1_PR) ^ pci_bits_parity(4, S.pcore__p__PDA_CBE_D1_PR_L);
    c.set(S.pcore__p__PDA_GENPAR_D1, genpar);
    // PAR follows its AD and C/BE# by one clock, so the captured values are compared with the
    // present pin. AD 0x00000001 with C/BE# 0111 has four ones, so PAR must be 0 and a 1 counts as
    // bad.
    const uint32_t bad = genpar ^ (in.pci_par & 1);
    // FRAME seen one clock ago but not two marks the address phase, which gets one check per
    // transaction.
    const uint32_t achk = b0(S.pcore__p__c_p__frame_in_d1_pr) & nb0(S.pcore__p__psm__PSM_FRAME_D2_PR);
    c.set(S.pcore__p__psm__PSM_APARCHK, achk);
    c.set(S.pcore__p__psm__PSM_APARERR, achk & bad);
    // Checks data the chip receives: as target of a write, where the saved command's low bit is 1,
    // or as master of a read. Both ready signals are the delayed ones, matching the captured data.
    const uint32_t dchk = (b0(S.pcore__p__PDA_SAVED_CBE_PR) & b0(S.pcore__p__c_p__irdy_in_d1_pr) &
                           b0(S.pcore__p__PSM_TRDYOUT_D1_PR)) |
                          (nb0(S.pcore__p__psm__PSM_SVD_MAS_WRX) & b0(S.pcore__p__PSM_IRDYOUT_D1_PR) &
                           b0(S.pcore__p__psm__PSM_TRDY_D1_PR));
    c.set(S.pcore__p__psm__PSM_DPARCHK, dchk);
    c.set(S.pcore__p__psm__PSM_DPARERR, dchk & bad);
    const uint32_t resp = b0(S.pcore__p__psm__CRB_PARERR_RESPONSE_SPR);
    c.set(S.pcore__p__psm__PSM_PERR_DPARCHK, dchk & resp);
    // PERR# needs the response bit, while PSM_DPARERR does not, so a detected error still reaches
    // the status event when the response is off.
    const uint32_t perr = dchk & resp & bad;
    c.set(S.PSM_PERROUT_E1, perr);
    c.set(S.pcore__p__psm__PSM_OEPERR_E1, perr | b0(S.pcore__p__psm__PSM_PERROUT_PR));
    const uint32_t not_cf = nb0(in.pci_cfn);
    const uint32_t serr_en = b0(S.pcore__p__psm__CRB_SERR_ENABLE_SPR);
    const uint32_t serr_chk = serr_en & resp & achk & not_cf;
    c.set(S.pcore__p__psm__PSM_SERR_APARCHK, serr_chk);
    // Fires for one clock when the request bit rises; a bit left at 1 does not assert SERR# again.
    const uint32_t assert_serr =
        b0(S.pcore__p__psm__CRB_ASSERT_SERR_SPR) & nb0(S.pcore__p__psm__PSM_CRB_ASSERTSERR_D1PR);
    c.set(S.pcore__p__psm__PSM_ASSERT_SERR, assert_serr);
    // The enable and pci_cfn bit 0 are applied to the requested SERR# here; the address parity
    // term already includes them through serr_chk.
    c.set(S.PSM_OESERR_E1, (assert_serr & serr_en & not_cf) | (serr_chk & bad));
}
