// Register access: the arbiter that serialises core and PCI accesses,
// the access latches, the synchronisers between the clock domains, the
// top read multiplexer and the PCI configuration header.
#include "chip/pci/pci_model.h"

namespace {

// Ids of the model; the class code and revision are fixed by the chip.
constexpr uint32_t VENDOR_ID = 0xFEED;
constexpr uint32_t DEVICE_ID = 0x7700;
constexpr uint32_t CLASS_REV = 0x0B400101;

// The order matters: header_write tests ARM1 to ARMW as one range, so the four core-side states
// must stay adjacent, and the eight values fill the three bits that pci_cfg_comb keeps of C_CSM_R.
enum : uint32_t { IDLE, ARM1, ARM2, ARM3, ARMW, PCI1, PCI2, PCI3 };

uint32_t lane(uint32_t be, int n)
{
    return (be >> n) & 1;
}

// The configuration header as the PCI domain reads it.
uint32_t header_read(const Pci_sigs& S, uint32_t sel)
{
    const uint32_t cmd = S.pcore__p__p_cfg__CR_COMMAND_R;
    const uint32_t st = S.pcore__p__p_cfg__CR_STATUS_R;
    const uint32_t core_st = S.pcore__CR_STATUS_R_core;
    switch (sel) {
    case 0: return (DEVICE_ID << 16) | VENDOR_ID;
    case 1:
        // The upper status bits come from the synchronised six-bit copy, whose bits 5..1 go to
        // 31..27 and bit 0 to 24; core_st = 0x20 reads as bit 31. Bit 25 is fixed at one. The
        // command masks add up to 0x357, the same bits header_write accepts.
        return (((core_st >> 1) & 0x1f) << 27) | (1u << 25) | ((core_st & 1) << 24) |
               (((st >> 5) & 7) << 21) | (cmd & 0x0300) | (cmd & 0x40) | (cmd & 0x10) | (cmd & 7);
    case 2: return CLASS_REV;
    case 3: {
        const uint32_t bist = S.pcore__p__p_cfg__CR_BIST_R;
        return (((bist >> 6) & 3) << 30) | ((bist & 0xf) << 24) |
               ((S.pcore__p__CR_LATENCY_TIMER_R & 0xff) << 8) | (S.pcore__p__CR_CACHELINE_SIZE_R & 0xff);
    }
    case 4: {
        // Register bit n holds address bit n + 7. A set mask bit forces one of the address bits
        // 27..18 to read zero, which is how the host sizes the window by writing all ones. With
        // mask = 1 and base = 0x1ffffff the result is 0xFFF80008: bits 18 and below are hidden,
        // giving 512 KB, and bit 3 marks it prefetchable. With mask = 0 the bits down to 7 are
        // readable and bit 3 is clear.
        const uint32_t base = S.pcore__p__CR_CSR_MEMORY_BASE_R, mask = S.pcore__p__CR_CSR_BASE_MASK_R;
        uint32_t v = (((base >> 21) & 0xf) << 28) | ((((base >> 11) & 0x3ff) & ~mask & 0x3ff) << 18) |
                     ((mask & 1) << 3);
        if (!(mask & 1))
            v |= (base & 0x7ff) << 7;
        return v;
    }
    case 5: return ((S.pcore__p__CR_CSR_IO_BASE_R & 0x1ffffff) << 7) | 1;
    case 6: {
        // The low ten register bits are address bits 27..18 and the top four are 31..28. When off
        // is set, the prefetchable bit and address bits 31..28 read zero, while bits 27..18 still
        // follow the mask.
        const uint32_t base = S.pcore__p__CR_DRAM_BASE_R, off = b0(S.pcore__p__p_cfg__CR_DRAM_BASE_MASK_31_R);
        uint32_t v = (((base & 0x3ff) & ~S.pcore__p__CR_DRAM_BASE_MASK_R & 0x3ff) << 18) | ((off ^ 1) << 3);
        if (!off)
            v |= ((base >> 10) & 0xf) << 28;
        return v;
    }
    case 7:
        return ((S.pcore__p__p_cfg__CR_SUBSYSTEM_ID_R & 0xffff) << 16) |
               (S.pcore__p__p_cfg__CR_SUBSYSTM_VENDOR_ID_R & 0xffff);
    case 9:
        return ((S.pcore__p__p_cfg__CR_MAX_LAT_R & 0xff) << 24) |
               ((S.pcore__p__p_cfg__CR_MIN_GNT_R & 0xff) << 16) |
               ((S.pcore__p__p_cfg__CR_INTERRUPT_PIN_R & 0xf) << 8) |
               (S.pcore__p__p_cfg__CR_INTERRUPT_LINE_R & 0xff);
    case 10: return (S.pcore__p__CR_CSR_BASE_MASK_R & 0x3ff) << 18;
    case 11: return (S.pcore__p__CR_CSR_BASE_OFFSET_R & 0x3ff) << 18;
    case 12:
        return (b0(S.pcore__p__p_cfg__CR_DRAM_BASE_MASK_31_R) << 31) |
               ((S.pcore__p__CR_DRAM_BASE_MASK_R & 0x3ff) << 18);
    // Capabilities pointer: byte offset 0x70 is word 28, the power management registers kept in
    // the core domain.
    case 18: return 0x70;
    default: return 0;
    }
}

// Turns a word address into the selector that header_read switches on. The two numberings agree
// only for words 0 to 6; word 11, for example, becomes 7. Selector 17 has no case in header_read,
// so words without a register, and accesses with the config flag clear, read as zero.
uint32_t header_select(uint32_t config, uint32_t word)
{
    if (!(config & 1))
        return 17;
    switch (word) {
    case 0:
    case 1:
    case 2:
    case 3:
    case 4:
    case 5:
    case 6: return word;
    case 11: return 7;
    case 15: return 9;
    case 62: return 10;
    case 63: return 11;
    case 64: return 12;
    case 13: return 18;
    default: return 17;
    }
}

// Picks the source group for the top read multiplexer. Unlisted words return 0, the header path,
// where header_select gives 17 unless the word is a header register, so unmapped addresses read as
// zero.
uint32_t read_select(uint32_t word, uint32_t config)
{
    if ((word >= 20 && word <= 25) || word == 84 || word == 85)
        return 1;
    // Word 13 has two meanings: with the config flag set it falls through to the header and
    // returns the capabilities pointer, otherwise it belongs to group 2.
    if (word == 12 || word == 28 || word == 29 || word == 31 || word == 39 || (word >= 79 && word <= 83) ||
        (word == 13 && !(config & 1)))
        return 2;
    if ((word >= 32 && word <= 36) || (word >= 40 && word <= 44))
        return 3;
    if (word >= 72 && word <= 78)
        return 5;
    if (word == 96 || word == 97 || word == 98 || word == 101 || word == 160 || word == 161 || word == 162)
        return 6;
    // Four groups of three words, eight apart: 192..194, 200..202, 208..210 and 216..218. Word 202
    // passes, as 202 & 7 is 2 and (202 - 192) >> 3 is 1; word 203 fails the first test.
    if (word >= 192 && word <= 218 && (word & 7) <= 2 && ((word - 192) >> 3) <= 3)
        return 7;
    return 0;
}

// Must cover the same words as the group 3 test in read_select, since this one gates writes and
// that one steers reads.
bool dma_range(uint32_t w)
{
    return (w >= 32 && w <= 36) || (w >= 40 && w <= 44);
}

// The header registers take what a write of D under byte enables be
// gives them; all = every word at once (the PCI-domain reset).
void header_write(Pci_ctx& c, uint32_t word, bool all)
{
    Pci_sigs& S = c.S;
    const Pci_sigs& E = c.E;
    // Even with all set the lane tests still apply and the values come from these latches. Core
    // reset fills them with zero data and byte enables 15, and that is what makes a PCI reset
    // clear the registers.
    const uint32_t d = E.pcore__C_WRITE_DATA_R, be = E.pcore__C_BE_R;
    const bool cfg = all || b0(E.pcore__C_CONFIG_R);
    if (cfg && (all || word == 1)) {
        uint32_t cmd = E.pcore__p__p_cfg__CR_COMMAND_R;
        // Bits outside the mask keep their old value, and a lane that is not enabled leaves its
        // whole byte alone.
        if (lane(be, 0))
            cmd = (cmd & ~0x57u) | (d & 0x57);
        if (lane(be, 1))
            cmd = (cmd & ~0x300u) | (d & 0x300);
        c.put(S.pcore__p__p_cfg__CR_COMMAND_R, cmd);
    }
    if (cfg && (all || word == 3)) {
        if (lane(be, 0))
            c.put(S.pcore__p__CR_CACHELINE_SIZE_R, d & 0xff);
        if (lane(be, 1))
            c.put(S.pcore__p__CR_LATENCY_TIMER_R, (d >> 8) & 0xff);
        if (lane(be, 3))
            c.put(S.pcore__p__p_cfg__CR_BIST_R,
                  (E.pcore__p__p_cfg__CR_BIST_R & ~0xcfu) | ((d >> 24) & 0xc0) | ((d >> 24) & 0xf));
    }
    // Both base registers drop address bits 6..0, so lane 0 supplies just bit 7 and the other
    // lanes land one bit above their byte boundary. Writing 0xF0000080 with all lanes to a clear
    // register stores 0x1E00001, which header_read shifts back into place.
    for (uint32_t w = 4; w <= 5; ++w) {
        if (!cfg || !(all || word == w))
            continue;
        uint32_t& reg = w == 4 ? S.pcore__p__CR_CSR_MEMORY_BASE_R : S.pcore__p__CR_CSR_IO_BASE_R;
        uint32_t base = reg;
        if (lane(be, 0))
            base = pci_bits_insert(base, 0, 0, d >> 7);
        if (lane(be, 1))
            base = pci_bits_insert(base, 8, 1, d >> 8);
        if (lane(be, 2))
            base = pci_bits_insert(base, 16, 9, d >> 16);
        if (lane(be, 3))
            base = pci_bits_insert(base, 24, 17, d >> 24);
        c.put(reg, base);
    }
    // Lanes 0 and 1 are ignored because the window is at least 256 KB: address bits 23..18 go to
    // register bits 5..0 and bits 31..24 to bits 13..6.
    if (cfg && (all || word == 6)) {
        uint32_t base = E.pcore__p__CR_DRAM_BASE_R;
        if (lane(be, 2))
            base = pci_bits_insert(base, 5, 0, d >> 18);
        if (lane(be, 3))
            base = pci_bits_insert(base, 13, 6, d >> 24);
        c.put(S.pcore__p__CR_DRAM_BASE_R, base);
    }
    if (cfg && (all || word == 11)) {
        uint32_t v = E.pcore__p__p_cfg__CR_SUBSYSTM_VENDOR_ID_R, id = E.pcore__p__p_cfg__CR_SUBSYSTEM_ID_R;
        if (lane(be, 0))
            v = pci_bits_insert(v, 7, 0, d);
        if (lane(be, 1))
            v = pci_bits_insert(v, 15, 8, d >> 8);
        if (lane(be, 2))
            id = pci_bits_insert(id, 7, 0, d >> 16);
        if (lane(be, 3))
            id = pci_bits_insert(id, 15, 8, d >> 24);
        c.put(S.pcore__p__p_cfg__CR_SUBSYSTM_VENDOR_ID_R, v);
        c.put(S.pcore__p__p_cfg__CR_SUBSYSTEM_ID_R, id);
    }
    if (cfg && (all || word == 15)) {
        if (lane(be, 0))
            c.put(S.pcore__p__p_cfg__CR_INTERRUPT_LINE_R, d & 0xff);
        // Only the core writes these. The PCI-clock strobe outlasts the
        // arbiter's PCI states by its synchroniser, so the side is taken
        // from the arbiter's state, not from the cycle flag alone.
        const uint32_t csm = E.pcore__cfg__c_asm__C_CSM_R;
        if (all || (b0(E.pcore__C_ARM_CSR_CYCLE_R) && csm >= ARM1 && csm <= ARMW)) {
            c.put(S.pcore__p__p_cfg__CR_INTERRUPT_PIN_R, (d >> 8) & 0xf);
            c.put(S.pcore__p__p_cfg__CR_MIN_GNT_R, (d >> 16) & 0xff);
            c.put(S.pcore__p__p_cfg__CR_MAX_LAT_R, (d >> 24) & 0xff);
        }
    }
    // Words 62 to 64 lie beyond the five address bits that pci_cfg_comb passes on from the PCI
    // side, so outside reset they are reached by core accesses, whose config flag is one. They are
    // loaded whole, without lane tests.
    if (all || word == 62)
        c.put(S.pcore__p__CR_CSR_BASE_MASK_R, (d >> 18) & 0x3ff);
    if (all || word == 63)
        c.put(S.pcore__p__CR_CSR_BASE_OFFSET_R, (d >> 18) & 0x3ff);
    if (all || word == 64) {
        // Bit 31 switches the DRAM window off: pci_cfg_comb inverts it into
        // CSR_DRAM_WINDOW_ENABLE, and header_read hides the top of the base.
        c.put(S.pcore__p__p_cfg__CR_DRAM_BASE_MASK_31_R, d >> 31);
        c.put(S.pcore__p__CR_DRAM_BASE_MASK_R, (d >> 18) & 0x3ff);
    }
}

}  // namespace

// Registers the next values that pci_cfg_comb has worked out, the signals ending in E1 among them,
// so the combinational pass must have settled before an edge is taken. The core and PCI edges are
// handled independently, and a signal passes between the two domains through the IQ1 and IQ2
// pairs.
void pci_cfg_clock(Pci_ctx& c)
{
    Pci_sigs& S = c.S;
    const Pci_sigs& E = c.E;
    if (c.core_rise()) {
        // Active low: 1 means running. It is the registered reset, so the logic below follows the
        // input one core clock late.
        const uint32_t rst = b0(E.pcore__cfg__RSTF_L);
        c.put(S.pcore__cfg__RSTF_L, E.c__pcore_rst_r_l);
        // A return-zeroes access is served as word 0 with the config flag clear, which selects 17
        // and reads as zero. With the flag set, word 0 would return the ids, 0x7700FEED, so the
        // combination is reported.
        if (rst && b0(E.pcore__PSM_CONFIG_PR) && b0(E.pcore__PDA_CSR_RET_ZEROS_PR))
            c.display('E', "PCI address asking to return zeroes during config cycle\n");
        // Loading on each clock in reset brings the reset values chosen by pci_cfg_comb into the
        // latches.
        if (!rst || b0(E.pcore__cfg__C_EN_CSR_D))
            c.put(S.pcore__C_WRITE_DATA_R, E.pcore__cfg__C_WRITE_DATA);
        if (!rst || b0(E.pcore__cfg__C_EN_CSR_A)) {
            const uint32_t a = E.pcore__cfg__C_ADR;
            // The copies must stay equal, because each has its own users: copy 1 steers the read
            // multiplexer, copy 2 the DMA range test, copy 3 power management and copy 4 the
            // header.
            for (uint32_t* copy : {&S.pcore__cfg__C_ADR_1_R, &S.pcore__cfg__C_ADR_2_R,
                                   &S.pcore__cfg__C_ADR_3_R, &S.pcore__C_ADR_4_R})
                c.put(*copy, a);
            for (uint32_t* copy : {&S.pcore__cfg__C_ADR_L1_R, &S.pcore__cfg__C_ADR_L2_R,
                                   &S.pcore__cfg__C_ADR_L3_R, &S.pcore__cfg__C_ADR_L4_R})
                c.put(*copy, a & 3);
            c.put(S.C_DMA_RADDR, a & 0xf);
            c.put(S.pcore__C_BE_R, E.pcore__cfg__C_BE);
            c.put(S.pcore__C_CONFIG_R, E.pcore__cfg__C_CONFIG);
            c.put(S.pcore__cfg__C_A_CSR_WR_R, E.A_CSR_WR);
            // Each block spans four words, as the low two address bits are dropped: words 200..203
            // give 0x32 and so select timer 2.
            const uint32_t blk = (a >> 2) & 0x7f;
            c.put(S.pcore__cfg__C_TIMER_1_ADR, blk == 0x30);
            c.put(S.pcore__cfg__C_TIMER_2_ADR, blk == 0x32);
            c.put(S.pcore__cfg__C_TIMER_3_ADR, blk == 0x34);
            c.put(S.pcore__cfg__C_TIMER_4_ADR, blk == 0x36);
        }
        c.put(S.pcore__cfg__c_asm__C_CSM_R, E.pcore__cfg__c_asm__C_CSM_E1);
        c.put(S.pcore__C_ARM_CSR_CYCLE_R, E.pcore__cfg__C_ARM_CSR_CYCLE_E1);
        c.put(S.CSR_A_ACK_R, E.pcore__cfg__CSR_A_ACK_E1);
        c.put(S.pcore__CSR_P_ACK_R, E.pcore__cfg__CSR_P_ACK_E1);
        c.put(S.pcore__C_WR_EN_KCLK, E.pcore__cfg__c_asm__C_WR_EN_KCLK_E1);
        c.put(S.pcore__cfg__C_ARM1_OR_ARMW_R, E.pcore__cfg__C_ARM1_OR_ARMW_E1);
        c.put(S.pcore__cfg__C_WR_EN_1_R, E.pcore__cfg__C_WR_EN_E1);
        c.put(S.pcore__cfg__c_adflop__C_EN_CSR_RD, E.pcore__cfg__C_EN_CSR_RD_E1);
        // The enable is itself registered, so a core read that leaves ARM1 captures its data at
        // the end of ARM2. The data is then in place in ARM3, together with CSR_A_ACK_R.
        if (b0(E.pcore__cfg__c_adflop__C_EN_CSR_RD))
            c.put(S.pcore__CSR_READ_DATA_R, E.pcore__cfg__CSR_READ_DATA);
        c.put(S.c_C__dma_csr_req_r, rst ? E.pcore__cfg__c_C__dma_csr_req_h : 0);
        c.put(S.C_DMA_REG_WRITE_R, b0(E.pcore__cfg__C_A_CSR_WR_R) && b0(E.pcore__cfg__C_DMA_RANGE));

        // Synchronisers into the core domain.
        const uint32_t st = E.pcore__CR_STATUS_R_pclk;
        // The index is the synchroniser number, and pci_cfg_comb picks the outputs by the same
        // number. Entries 3 to 8 carry the packed status from bit 5 down to bit 0, so both places
        // must change together.
        const uint32_t src[12] = {E.pcore__PSM_CSR_REQ_PR,
                                  E.pcore__PSM_CSR_READ_PR,
                                  E.pcore__C_WR_EN_PCLK_DOMAIN_REGS,
                                  (st >> 5) & 1,
                                  (st >> 4) & 1,
                                  (st >> 3) & 1,
                                  (st >> 2) & 1,
                                  (st >> 1) & 1,
                                  st & 1,
                                  E.pcore__P_SET_RECEIVED_SERR_PR,
                                  E.pcore__P_SET_DISC_TIMR_EXP_PR,
                                  (E.pcore__cfg__presync_int_l >> 3) & 1};
#define PCI_SYNC(n)                                                                                          \
    c.put(S.pcore__cfg____IQ1_##n, src[n]);                                                                  \
    c.put(S.pcore__cfg____IQ2_##n, E.pcore__cfg____IQ1_##n);
        PCI_SYNC(0)
        PCI_SYNC(1) PCI_SYNC(2) PCI_SYNC(3) PCI_SYNC(4) PCI_SYNC(5) PCI_SYNC(6) PCI_SYNC(7) PCI_SYNC(8)
            PCI_SYNC(9) PCI_SYNC(10) PCI_SYNC(11)
#undef PCI_SYNC

            // Power management.
            const uint32_t d = E.pcore__C_WRITE_DATA_R,
                           be = E.pcore__C_BE_R;
        const bool wr = b0(E.pcore__cfg__C_WR_EN_1_R) && b0(E.pcore__C_CONFIG_R);
        const bool core_side = b0(E.pcore__C_ARM_CSR_CYCLE_R);
        const uint32_t w3 = E.pcore__cfg__C_ADR_3_R;
        // Reset acts as a write to both words, but the fields that need core_side clear only once
        // C_ARM_CSR_CYCLE_R is one. The arbiter ensures that by giving cyc = 1 while in reset.
        const bool w28 = !rst || (wr && w3 == 28), w29 = !rst || (wr && w3 == 29);
        uint32_t pmc = S.pcore__cfg__CR_PMC_R, pmcsr = S.pcore__cfg__CR_PMCSR_R;
        // The core alone can change the capability word, the data byte and bits 15..13 of the
        // control word. Either side can write control bits 12..8 and 1..0.
        if (w28 && core_side && lane(be, 3))
            pmc = pci_bits_insert(pmc, 15, 9, d >> 25);
        if (w28 && core_side && lane(be, 2))
            pmc = pci_bits_insert(pmc, 5, 0, d >> 16);
        if (w29 && core_side && lane(be, 1))
            pmcsr = pci_bits_insert(pmcsr, 15, 13, d >> 13);
        if (w29 && core_side && lane(be, 3))
            c.put(S.pcore__cfg__CR_DATA_R, (d >> 24) & 0xff);
        if (w29 && lane(be, 1))
            pmcsr = pci_bits_insert(pmcsr, 12, 8, d >> 8);
        if (w29 && lane(be, 0))
            pmcsr = pci_bits_insert(pmcsr, 1, 0, d);
        // Bits 8..6 here and bits 7..2 of the control word are not implemented and are held at
        // zero.
        c.put(S.pcore__cfg__CR_PMC_R, pmc & ~0x1c0u);
        c.put(S.pcore__cfg__CR_PMCSR_R, pmcsr & ~0xfcu);
        // Remembers that the PCI side has written word 29 since the core last did; a core write to
        // that word, or reset, clears it.
        uint32_t intpm = S.pcore__cfg__C_INTPMCSR_R;
        if (b0(E.pcore__cfg__C_WR_EN_1_R) && E.pcore__cfg__C_ADR_1_R == 29 && !core_side)
            intpm = 1;
        if (!rst || (b0(E.pcore__cfg__C_WR_EN_1_R) && E.pcore__cfg__C_ADR_1_R == 29 && core_side))
            intpm = 0;
        c.put(S.pcore__cfg__C_INTPMCSR_R, intpm);

        // Core-side copies of the header: only their fixed zero bits move.
        c.put(S.pcore__cfg__CR_STATUS_R, E.pcore__cfg__CR_STATUS_R & ~0x061fu);
        c.put(S.pcore__cfg__CR_COMMAND_R, E.pcore__cfg__CR_COMMAND_R & ~0xfca8u);
        c.put(S.pcore__cfg__CR_BIST_R, E.pcore__cfg__CR_BIST_R & ~0x30u);
    }
    if (c.pci_rise()) {
        // A core-clock write strobe enters the PCI domain here and returns to the core through
        // synchroniser 2 as ACSR_CFG_ACCESS_DONE. The arbiter starts no new access while that is
        // high, so the address and data latches stay still while the PCI domain reads them.
        c.put(S.pcore__p__p_cfg____IQ1_0, E.pcore__C_WR_EN_KCLK);
        c.put(S.pcore__p__p_cfg____IQ2_0, E.pcore__p__p_cfg____IQ1_0);
        const bool reset = !b0(E.pcore__p__RSTP_L);
        const bool strobe = b0(E.pcore__C_WR_EN_PCLK_DOMAIN_REGS);
        const uint32_t word = E.pcore__C_ADR_4_R;
        // The strobe can last several PCI clocks, so the write may repeat; this does no harm
        // because the latched word, data and enables are unchanged.
        if (reset || strobe)
            header_write(c, word, reset);
        // Sticky status bits: an event wins over a clearing write.
        const uint32_t d = E.pcore__C_WRITE_DATA_R;
        // Status is the upper half of word 1 and the bits handled here lie in its top byte, hence
        // lane 3. Writing one clears: data 0x20000000 has bit 29 set, which clears status bit 13.
        const bool clear = strobe && word == 1 && b0(E.pcore__C_CONFIG_R) && lane(E.pcore__C_BE_R, 3);
        static const int bits[5] = {15, 14, 13, 12, 8};
        // Same order as bits[]; entry i sets status bit bits[i].
        const uint32_t events[5] = {E.pcore__p__P_SET_DET_PARERR_PR, E.pcore__p__P_SET_SIGNAL_SYSERR_PR,
                                    E.pcore__p__P_SET_REC_MAS_ABORT_PR, E.pcore__p__P_SET_REC_TGT_ABORT_PR,
                                    E.pcore__p__P_SET_DAT_PARER_DET_PR};
        uint32_t st = S.pcore__p__p_cfg__CR_STATUS_R;
        for (int i = 0; i < 5; ++i) {
            const int b = bits[i];
            uint32_t v = (st >> b) & 1;
            if (reset)
                v = 0;
            else if (b0(events[i]))
                v = 1;
            else if (v && clear && ((d >> (b + 16)) & 1))
                v = 0;
            st = pci_bits_insert(st, b, b, v);
        }
        c.put(S.pcore__p__p_cfg__CR_STATUS_R, st);
    }
}

// Later lines read signals set by earlier ones, so the order counts: synchroniser outputs come
// before the arbiter that tests them, the core status copy before header_read, and the header
// result before the final multiplexer.
void pci_cfg_comb(Pci_ctx& c)
{
    Pci_sigs& S = c.S;
    const uint32_t rst = b0(S.pcore__cfg__RSTF_L);
    const uint32_t arm_cycle = b0(S.pcore__C_ARM_CSR_CYCLE_R);

    // Source of the access being served.
    if (!rst) {
        c.set(S.pcore__cfg__C_WRITE_DATA, 0);
        c.set(S.pcore__cfg__C_ADR, 0);
        c.set(S.pcore__cfg__C_BE, 15);
        c.set(S.pcore__cfg__C_CONFIG, 1);
    } else if (!arm_cycle) {
        c.set(S.pcore__cfg__C_WRITE_DATA, S.pcore__PDA_CSR_DATA_PR);
        // Five address bits limit the PCI side to words 0 to 31.
        c.set(S.pcore__cfg__C_ADR,
              b0(S.pcore__PDA_CSR_RET_ZEROS_PR) ? 0 : (S.pcore__PDA_CSR_SAVED_ADR_PR & 0x1f));
        // PCI byte enables are active low: 0xE becomes 1, lane 0 alone.
        c.set(S.pcore__cfg__C_BE, ~S.pcore__PDA_CSR_BE_PR_L & 0xf);
        c.set(S.pcore__cfg__C_CONFIG, S.pcore__PSM_CONFIG_PR);
    } else {
        c.set(S.pcore__cfg__C_WRITE_DATA, S.A_CSR_WRITE_DATA);
        c.set(S.pcore__cfg__C_ADR, S.c_af__csr_addr_r);
        c.set(S.pcore__cfg__C_BE, S.c_af__csr_be_r);
        c.set(S.pcore__cfg__C_CONFIG, 1);
    }

    // Synchroniser outputs.
    c.set(S.pcore__cfg__C_PCI_REQ_CVR, S.pcore__cfg____IQ2_0);
    c.set(S.pcore__cfg__C_PCI_READ_CVR, S.pcore__cfg____IQ2_1);
    c.set(S.ACSR_CFG_ACCESS_DONE, S.pcore__cfg____IQ2_2);
    c.set(S.pcore__CR_STATUS_R_core, (b0(S.pcore__cfg____IQ2_3) << 5) | (b0(S.pcore__cfg____IQ2_4) << 4) |
                                         (b0(S.pcore__cfg____IQ2_5) << 3) | (b0(S.pcore__cfg____IQ2_6) << 2) |
                                         (b0(S.pcore__cfg____IQ2_7) << 1) | b0(S.pcore__cfg____IQ2_8));
    c.set(S.pcore__cfg__C_SET_RECEIVED_SERR_CVR, S.pcore__cfg____IQ2_9);
    c.set(S.pcore__cfg__C_SET_DISC_TIMEREXP_CVR, S.pcore__cfg____IQ2_10);
    c.set(S.pcore__cfg__C_PCI_IRQ_CVR, S.pcore__cfg____IQ2_11);
#define PCI_SYNC_INV(n)                                                                                      \
    c.set(S.pcore__cfg____IQ1N_##n, nb0(S.pcore__cfg____IQ1_##n));                                           \
    c.set(S.pcore__cfg____IQ2N_##n, nb0(S.pcore__cfg____IQ2_##n));
    PCI_SYNC_INV(0)
    PCI_SYNC_INV(1) PCI_SYNC_INV(2) PCI_SYNC_INV(3) PCI_SYNC_INV(4) PCI_SYNC_INV(5) PCI_SYNC_INV(6)
        PCI_SYNC_INV(7) PCI_SYNC_INV(8) PCI_SYNC_INV(9) PCI_SYNC_INV(10) PCI_SYNC_INV(11)
#undef PCI_SYNC_INV
            c.set(S.pcore__C_WR_EN_PCLK_DOMAIN_REGS, S.pcore__p__p_cfg____IQ2_0);
    c.set(S.pcore__p__p_cfg____IQ1N_0, nb0(S.pcore__p__p_cfg____IQ1_0));
    c.set(S.pcore__p__p_cfg____IQ2N_0, nb0(S.pcore__p__p_cfg____IQ2_0));
    const uint32_t st = S.pcore__p__p_cfg__CR_STATUS_R;
    c.set(S.pcore__CR_STATUS_R_pclk, (((st >> 15) & 1) << 5) | (((st >> 14) & 1) << 4) |
                                         (((st >> 13) & 1) << 3) | (((st >> 12) & 1) << 2) |
                                         (((st >> 11) & 1) << 1) | ((st >> 8) & 1));

    // Arbiter.
    const uint32_t state = S.pcore__cfg__c_asm__C_CSM_R & 7;
    // Busy is simply the absence of the DMA acknowledge, so each core access waits for one in ARM1
    // or ARMW, whatever its address.
    c.set(S.pcore__cfg__c_C__d_csr_busy_r, nb0(S.c_T__dma_csr_ack_r));
    const uint32_t busy = b0(S.pcore__cfg__c_C__d_csr_busy_r);
    const uint32_t done = b0(S.ACSR_CFG_ACCESS_DONE);
    const uint32_t wr = b0(S.pcore__cfg__C_A_CSR_WR_R);
    const uint32_t cfg = b0(S.P_CFG_ACCESS_R);
    const uint32_t preq = b0(S.pcore__cfg__C_PCI_REQ_CVR);
    const uint32_t pread = b0(S.pcore__cfg__C_PCI_READ_CVR);
    const uint32_t areq = b0(S.A_CSR_REQ_R);
    // These defaults are the reset result and the return to idle. Because cyc is 1 in IDLE, the
    // core's address is already on the latch inputs and can be taken in the clock the request is
    // seen; a PCI access needs PCI1 to switch the source first.
    uint32_t next = IDLE, cyc = 1, aack = 0, pack = 0, wrk = 0;
    if (!rst) {
    } else {
        switch (state) {
        case IDLE:
            // The core wins when both sides ask at once. A write is acknowledged here, before it
            // is carried out, whereas a read waits for its data.
            if (!done && areq) {
                next = ARM1;
                aack = b0(S.A_CSR_WR);
            } else if (!done && preq) {
                next = PCI1;
                cyc = 0;
            }
            break;
        case ARM1:
        case ARMW:
            if (busy)
                next = ARMW;
            else {
                next = ARM2;
                // With cfg set, a core write goes through the strobe to the PCI domain; otherwise
                // C_WR_EN_E1 below writes it in the core domain.
                wrk = cfg && wr;
            }
            break;
        case ARM2:
            if (!wr) {
                next = ARM3;
                aack = 1;
            } else if (!cfg || done) {
                // The strobe is held until it has been seen coming back from the PCI domain.
                // Dropping it earlier could let a slower PCI clock miss it.
                next = IDLE;
            } else {
                next = ARM2;
                wrk = 1;
            }
            break;
        case ARM3: next = IDLE; break;
        case PCI1:
            next = PCI2;
            cyc = 0;
            break;
        case PCI2:
            next = PCI3;
            cyc = 0;
            pack = 1;
            wrk = !pread;
            break;
        case PCI3:
            // Acknowledge and write strobe are held until the synchronised request falls, which
            // completes the handshake and keeps one request from being served twice.
            if (preq) {
                next = PCI3;
                cyc = 0;
                pack = 1;
                wrk = !pread;
            }
            break;
        }
    }
    c.set(S.pcore__cfg__c_asm__C_CSM_E1, next);
    c.set(S.pcore__cfg__C_ARM_CSR_CYCLE_E1, cyc);
    c.set(S.pcore__cfg__CSR_A_ACK_E1, aack);
    c.set(S.pcore__cfg__CSR_P_ACK_E1, pack);
    c.set(S.pcore__cfg__c_asm__C_WR_EN_KCLK_E1, wrk);
    const bool start = state == IDLE && !done && areq;
    // The address is latched on leaving IDLE for the core or in PCI1 for the PCI side. Core write
    // data follows one clock later, in ARM1, when the write flag has been registered.
    c.set(S.pcore__cfg__C_EN_CSR_A, (start || state == PCI1) ? 1 : 0);
    c.set(S.pcore__cfg__C_EN_CSR_D, ((state == ARM1 && wr) || (state == PCI1 && !pread)) ? 1 : 0);
    const uint32_t rdy = b0(S.pcore__cfg__C_ARM1_OR_ARMW_R) && !busy;
    c.set(S.pcore__cfg__c_asm__C_ARM_CSR_RDY_P1, rdy);
    // Outside reset this matches next being ARM1 or ARMW, so its registered copy tells that the
    // core is waiting for the DMA acknowledge.
    c.set(S.pcore__cfg__C_ARM1_OR_ARMW_E1, (start || ((state == ARM1 || state == ARMW) && busy)) ? 1 : 0);
    // One-clock pulses for the core-domain registers. A PCI write raises this as well as the
    // PCI-domain strobe, and the address decides which register takes it.
    c.set(S.pcore__cfg__C_WR_EN_E1, ((rdy && !cfg && wr) || (state == PCI2 && !pread)) ? 1 : 0);
    c.set(S.pcore__cfg__C_EN_CSR_RD_E1, ((rdy && !wr) || (state == PCI2 && pread)) ? 1 : 0);
    // The request holds itself through its own register until the acknowledge arrives, which also
    // drops it.
    c.set(S.pcore__cfg__c_C__dma_csr_req_h,
          (!b0(S.c_T__dma_csr_ack_r) && (b0(S.c_C__dma_csr_req_r) || b0(S.pcore__cfg__C_ARM1_OR_ARMW_R)))
              ? 1
              : 0);
    c.set(S.pcore__cfg__C_DMA_RANGE, dma_range(S.pcore__cfg__C_ADR_2_R) ? 1 : 0);

    // Header decodes for the PCI side.
    const uint32_t cmd = S.pcore__p__p_cfg__CR_COMMAND_R;
    c.set(S.pcore__p__CRB_IO_SPACE_R, cmd & 1);
    c.set(S.pcore__p__CRB_MEM_SPACE_R, (cmd >> 1) & 1);
    c.set(S.pcore__p__CRB_BUS_MASTER_R, (cmd >> 2) & 1);
    c.set(S.pcore__p__CRB_MWI_ENABLE_R, (cmd >> 4) & 1);
    c.set(S.pcore__p__CRB_PAR_ERR_RESPONSE_R, (cmd >> 6) & 1);
    c.set(S.pcore__p__CRB_SERR_ENABLE_R, (cmd >> 8) & 1);
    c.set(S.pcore__p__CRB_FAST_BTB_ENABLE_R, (cmd >> 9) & 1);
    c.set(S.pcore__p__CSR_DRAM_WINDOW_ENABLE, nb0(S.pcore__p__p_cfg__CR_DRAM_BASE_MASK_31_R));

    // Reads.
    const uint32_t hsel = header_select(S.pcore__C_CONFIG_R, S.pcore__C_ADR_4_R);
    c.set(S.pcore__p__p_cfg__C_PCI_MUX_SEL, hsel);
    c.set(S.pcore__C_PCI_READ, header_read(S, hsel));
    // A core read of word 11 shows both steps: read_select gives 0, so the data is C_PCI_READ, for
    // which header_select has chosen 7, the subsystem ids.
    const uint32_t sel = read_select(S.pcore__cfg__C_ADR_1_R, S.pcore__C_CONFIG_R);
    c.set(S.pcore__cfg__C_READ_MUX_SEL, sel);
    uint32_t data = 0;
    switch (sel) {
    case 0: data = S.pcore__C_PCI_READ; break;
    case 1: data = S.pcore__cfg__C_MBX_READ; break;
    case 2: data = S.pcore__cfg__C_MSC_READ; break;
    case 3: data = S.A_CSR_DMA_RDATA; break;
    case 5: data = S.pcore__cfg__C_I2O_READ; break;
    case 6: data = S.pcore__cfg__C_INT_READ; break;
    case 7: data = S.pcore__cfg__C_TIM_READ; break;
    }
    c.set(S.pcore__cfg__CSR_READ_DATA, data);
}
