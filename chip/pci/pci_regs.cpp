// Core-clock registers that are neither header nor interrupts: core
// control, address extension, prefetch range, interrupt level, reset
// control, DMA mode, mailboxes, doorbell, outbound interrupt and the I2O
// list pointers and counts.
#include "chip/pci/pci_model.h"

namespace {

// Expands four active-high byte enables into a bit mask; be = 5 gives 0x00ff00ff.
uint32_t lane_mask(uint32_t be)
{
    return ((be & 1) ? 0xffu : 0) | ((be & 2) ? 0xff00u : 0) | ((be & 4) ? 0xff0000u : 0) |
           ((be & 8) ? 0xff000000u : 0);
}

// Takes the current byte address and the already incremented dword index, and returns the next
// byte address with wraparound. The ring is 1 KB shifted left by size and aligned to its own
// length. With size 0, address 0x13FC has index 0x4FF; plus one is 0x500, whose low 8 bits are 0,
// so the result is 0x1000, the start of the ring.
uint32_t ring_next(uint32_t addr_r, uint32_t plus4, uint32_t size)
{
    // The low 8+s bits step inside the ring; bits above stay.
    const int s = static_cast<int>(size & 7);
    const uint32_t low_bits = 8 + s;
    const uint32_t low = plus4 & ((1u << low_bits) - 1);
    // The upper field is cut so that the result fits in 28 bits, the width of the I2O addresses
    // held here.
    const uint32_t high = (addr_r >> (10 + s)) & ((1u << (28 - 10 - s)) - 1);
    return (high << (10 + s)) | (low << 2);
}

}  // namespace

// Runs on the core clock, unlike the target engine's registers, and computes next values from the
// staged write data, address and strobe.
void pci_regs_clock(Pci_ctx& c)
{
    if (!c.core_rise())
        return;
    Pci_sigs& S = c.S;
    const Pci_sigs& E = c.E;
    // Here rst is true during reset.
    const bool rst = !b0(E.pcore__cfg__RSTF_L);
    // Several registers below load d during reset as well as on a write, so their reset value is
    // whatever the write data register holds at that time.
    const uint32_t d = E.pcore__C_WRITE_DATA_R, be = E.pcore__C_BE_R;
    const uint32_t lm = lane_mask(be);
    const bool strobe = b0(E.pcore__cfg__C_WR_EN_1_R);
    const uint32_t w = E.pcore__cfg__C_ADR_3_R;
    // Words 79 to 82, 84 and 85 take the whole word whatever the byte enables say; the mailboxes,
    // doorbell, reset control and DMA mode honour them.
    auto wr = [&](uint32_t word) { return strobe && w == word; };
    const bool core_side = b0(E.pcore__C_ARM_CSR_CYCLE_R);

    // Core control.
    uint32_t cr = E.pcore__cfg__CR_ARM_CONTROL_R;
    const uint32_t ev[4] = {E.pcore__cfg__C_SET_RECEIVED_SERR_CVR, E.pcore__D_SET_PFDQ_DRAM_PAR_ERR,
                            E.D_SET_DMA_DRAM_PARERR, E.pcore__cfg__C_SET_DISC_TIMEREXP_CVR};
    static const int ev_bit[4] = {3, 5, 6, 8};
    // Sticky event bits: the event is tested before the write-one-to-clear, so an event arriving
    // in the same clock as its clear is kept. Bit 8 is left out of the clear because a write to
    // word 79 loads bits 12 to 8 directly.
    for (int i = 0; i < 4; ++i) {
        const int b = ev_bit[i];
        uint32_t v = (cr >> b) & 1;
        if (rst)
            v = 0;
        else if (b0(ev[i]))
            v = 1;
        else if (b != 8 && v && wr(79) && ((d >> b) & 1))
            v = 0;
        cr = pci_bits_insert(cr, b, b, v);
    }
    if (rst || wr(79)) {
        // C_BLANK_ROM_MODE forces bit 0 on, which reports initialisation as complete without
        // software setting it.
        cr = pci_bits_insert(cr, 0, 0, (d & 1) | b0(E.pcore__cfg__C_BLANK_ROM_MODE));
        cr = pci_bits_insert(cr, 1, 1, d >> 1);
        // Bit 13 can be set by a write but is cleared only by reset; writing 0 leaves it as it
        // was.
        if (rst)
            cr &= ~(1u << 13);
        else if ((d >> 13) & 1)
            cr |= 1u << 13;
        cr = pci_bits_insert(cr, 12, 8, d >> 8);
        cr = pci_bits_insert(cr, 30, 15, d >> 15);
    }
    // These bits are stored as 0; on a read, pci_regs_comb fills bits 31 and 2 from C__B_PCI_CFN.
    c.put(S.pcore__cfg__CR_ARM_CONTROL_R,
          cr & ~((1u << 31) | (1u << 14) | (1u << 7) | (1u << 4) | (1u << 2)));

    uint32_t ext = E.pcore__cfg__CR_PCI_ADDRESS_EXTEND_R;
    if (wr(80))
        ext = d;
    // The low 13 bits are not implemented and stay 0. Reset does not touch this register.
    c.put(S.pcore__cfg__CR_PCI_ADDRESS_EXTEND_R, ext & ~0x1fffu);

    uint32_t pf = E.pcore__cfg__CR_PF_MEMORY_RANGE_R;
    if (rst || wr(81))
        pf = d & 0x7ff7ff1eu;
    c.put(S.pcore__cfg__CR_PF_MEMORY_RANGE_R, pf & ~((1u << 31) | (1u << 19) | 0xe0u));

    if (rst || wr(82))
        c.put(S.pcore__cfg__CR_INT_LEVEL_R, (d >> 24) & 0xf);

    // Reset control.
    if (rst || (wr(31) && b0(E.pcore__C_CONFIG_R))) {
        // Each byte lane guards its own field, so a byte write can change one group of resets and
        // leave the others alone.
        if (be & 1)
            c.put(S.pcore__cfg__c_C__fbox_rst_wr_h, d & 0x3f);
        if (be & 2) {
            c.put(S.pcore__cfg__c_C__pcibus_rst_wr_h, (d >> 14) & 1);
            c.put(S.pcore__cfg__c_C__reset_out_wr_h, (d >> 15) & 1);
        }
        if (be & 4)
            c.put(S.pcore__cfg__c_C__diag_rst_wr_h, (d >> 16) & 7);
        if (be & 8)
            c.put(S.pcore__cfg__c_C__critical_rst_wr_h, (d >> 29) & 7);
    }
    // Rewritten on each core clock, so the strobe drops as soon as one of its conditions does.
    c.put(S.pcore__c_C__rst_force_strobe_h,
          b0(E.pcore__c_R__rstcsr_ready_h) && E.pcore__C_ADR_4_R == 31 && b0(E.c__pcore_rst_r_l) && strobe
              ? 1
              : 0);

    // DMA mode.
    if (rst)
        c.put(S.c_C__dma_mode_h, 1);
    else if (wr(39)) {
        // The four mode bits come from two byte lanes: d = 0x0203 with both low lanes enabled
        // gives binary 1011. Reads return them side by side in bits 3 to 0.
        uint32_t m = E.c_C__dma_mode_h;
        if (be & 1)
            m = pci_bits_insert(m, 1, 0, d);
        if (be & 2)
            m = pci_bits_insert(m, 3, 2, d >> 8);
        c.put(S.c_C__dma_mode_h, m);
    }

    // Mailboxes and doorbell.
    uint32_t* mbx[4] = {&S.pcore__cfg__CR_MAILBOX_0_R, &S.pcore__cfg__CR_MAILBOX_1_R,
                        &S.pcore__cfg__CR_MAILBOX_2_R, &S.pcore__cfg__CR_MAILBOX_3_R};
    // Bytes whose lane is off keep their old value. Mailboxes are not cleared by reset.
    for (uint32_t i = 0; i < 4; ++i)
        if (wr(20 + i))
            c.put(*mbx[i], (*mbx[i] & ~lm) | (d & lm));
    uint32_t db = E.pcore__cfg__CR_DOORBELL_R;
    // A write to word 24 depends on who makes it: from the core side, ones set doorbell bits; from
    // the other side, ones clear them. Word 25 overwrites the enabled bytes for either side.
    if (wr(24))
        db = core_side ? db | (d & lm) : db & ~(d & lm);
    else if (wr(25))
        db = (db & ~lm) | (d & lm);
    c.put(S.pcore__cfg__CR_DOORBELL_R, db);
    if (rst || wr(84))
        c.put(S.pcore__cfg__CR_DOORBELL_PCI_MASK_R, d);
    if (rst || wr(85))
        c.put(S.pcore__cfg__CR_DOORBELL_ARM_MASK_R, d);
    // Mask bit 0 blocks the doorbell and bit 1 blocks the outbound post list; a mask bit of 1
    // means disabled.
    const uint32_t obmask = E.pcore__cfg__CR_OB_INTERRUPT_MASK_R;
    c.put(S.pcore__C_DOORBELL_PCI_INT_R, ((!(obmask & 1) && b0(E.pcore__cfg__CI_DOORBELL_PCI_INT_E2)) ||
                                          (!(obmask & 2) && !b0(E.pcore__C_I2O_OBP_EMPTY_R)))
                                             ? 1
                                             : 0);

    // I2O list pointers.
    uint32_t* ptr[4] = {&S.pcore__cfg__CR_IB_FREE_LIST_HEAD_R, &S.pcore__cfg__CR_IB_POST_LIST_TAIL_R,
                        &S.pcore__cfg__CR_OB_POST_LIST_HEAD_R, &S.pcore__cfg__CR_OB_FREE_LIST_TAIL_R};
    const uint32_t w2 = E.pcore__cfg__C_ADR_2_R;
    // Records a direct write, which takes priority over an increment in the same clock, so a
    // freshly loaded pointer is not overwritten.
    bool loaded = false;
    for (uint32_t i = 0; i < 4; ++i)
        if (strobe && w2 == 72 + i) {
            // Pointers are kept as 26-bit dword addresses and shifted back to byte addresses on a
            // read.
            c.put(*ptr[i], (d >> 2) & 0x3ffffff);
            loaded = true;
        }
    if (!loaded && b0(E.pcore__A_I2O_INC_R)) {
        // The delayed select matches the address registered one clock earlier, from which the
        // increment was computed, so the result returns to the pointer it came from.
        const uint32_t sel = E.pcore__cfg__c_i2oadder__C2_I2O_SEL_D1_R & 3;
        // Selects 0 and 2 are the two list heads. NFORCE_FF_R holds them still, and the same test
        // in pci_regs_comb holds back their count decrements, so pointer and count stay in step.
        if (!((sel == 0 || sel == 2) && b0(E.pcore__NFORCE_FF_R)))
            c.put(*ptr[sel], (E.pcore__cfg__c_i2oadder__C2_I2O_ADDR_INC >> 2) & 0x3ffffff);
    }
    c.put(S.pcore__cfg__C_I2O_ADDR_R, (E.pcore__C_I2O_ADDR << 2) & 0xfffffff);
    c.put(S.pcore__cfg__c_i2oadder__C2_I2O_SEL_D1_R, E.pcore__A_I2O_SEL_R);

    // Counts.
    auto count = [&](uint32_t& reg, uint32_t load, uint32_t inc, uint32_t dec) {
        // A load wins over counting, and an increment that meets a decrement leaves the count
        // unchanged. Counts are 16 bits wide and wrap.
        if (rst)
            c.put(reg, 0);
        else if (b0(load))
            c.put(reg, d & 0xffff);
        else if (b0(inc) && !b0(dec))
            c.put(reg, (reg + 1) & 0xffff);
        else if (b0(dec) && !b0(inc))
            c.put(reg, (reg - 1) & 0xffff);
    };
    count(S.pcore__cfg__CR_IB_FREE_LIST_COUNT_R, E.pcore__cfg__c_i2oadder__C2_WR_IFL_COUNT,
          E.pcore__cfg__c_i2oadder__C2_INC_IFL_COUNT, E.pcore__cfg__c_i2oadder__C2_DEC_IFL_COUNT);
    count(S.pcore__cfg__CR_OB_POST_LIST_COUNT_R, E.pcore__cfg__c_i2oadder__C2_WR_OPL_COUNT,
          E.pcore__cfg__c_i2oadder__C2_INC_OPL_COUNT, E.pcore__cfg__c_i2oadder__C2_DEC_OPL_COUNT);
    // This list is the mirror of the other two: the chip's own post event counts it up, and a
    // software write counts it down.
    count(S.pcore__cfg__CR_IB_POST_LIST_COUNT_R, E.pcore__cfg__c_i2oadder__C2_WR_IPL_COUNT,
          E.pcore__cfg__C2_SET_I2O_IB_POSTLST_R, E.pcore__cfg__c_i2oadder__C2_DEC_IPL_COUNT);
    // The empty flags are registered from the old counts, so they follow a count change by one
    // core clock.
    c.put(S.pcore__C_I2O_IBF_EMPTY_R, E.pcore__cfg__CR_IB_FREE_LIST_COUNT_R == 0);
    c.put(S.pcore__C_I2O_OBP_EMPTY_R, E.pcore__cfg__CR_OB_POST_LIST_COUNT_R == 0);
    c.put(S.pcore__cfg__C2_I2O_IBP_EMPTY_R, E.pcore__cfg__CR_IB_POST_LIST_COUNT_R == 0);
    c.put(S.pcore__cfg__C2_SET_I2O_IB_POSTLST_R, E.A_SET_I2O_IB_POST_LIST);
}

// Splits the registers into control fields, packs the reset outputs, and prepares the three read
// groups and the I2O adder results that pci_regs_clock uses on its next edge.
void pci_regs_comb(Pci_ctx& c)
{
    Pci_sigs& S = c.S;
    const uint32_t cr = S.pcore__cfg__CR_ARM_CONTROL_R;
    const uint32_t cfn = S.C__B_PCI_CFN;
    c.set(S.pcore__CSR_INIT_COMPLETE_R, cr & 1);
    c.set(S.pcore__CRB_ASSERT_SERR_R, (cr >> 1) & 1);
    c.set(S.pcore__cfg__c__i2oramsize, (cr >> 10) & 7);
    c.set(S.pcore__CV_CONTROL, (cr >> 15) & 0xf);
    const uint32_t ext = S.pcore__cfg__CR_PCI_ADDRESS_EXTEND_R;
    c.set(S.pcore__CRB_PCI_ADDR_EXT_UAB_R, (ext >> 13) & 7);
    c.set(S.pcore__CRB_PCI_ADDR_EXT_IO_R, ext >> 16);
    const uint32_t pf = S.pcore__cfg__CR_PF_MEMORY_RANGE_R;
    c.set(S.pcore__CRB_PF_MEM_EN_R, pf & 1);
    c.set(S.pcore__CRB_PF_MEM_READ_TYPE_R, (pf >> 1) & 1);
    c.set(S.pcore__CRB_PF_MEM_PF_LEN_R, (pf >> 2) & 7);
    c.set(S.pcore__CRB_PF_MEM_CMP_MASK_R, (pf >> 8) & 0x7ff);
    c.set(S.pcore__CRB_PF_MEM_BASE_ADDR_R, (pf >> 20) & 0x7ff);
    // The packed order, from bit 13 down, is critical, diag, reset_out, pcibus, fbox; the state
    // word unpacked below uses the same layout.
    c.set(S.pcore__c_C__force_reset_r_h,
          ((S.pcore__cfg__c_C__critical_rst_wr_h & 7) << 11) | ((S.pcore__cfg__c_C__diag_rst_wr_h & 7) << 8) |
              (b0(S.pcore__cfg__c_C__reset_out_wr_h) << 7) | (b0(S.pcore__cfg__c_C__pcibus_rst_wr_h) << 6) |
              (S.pcore__cfg__c_C__fbox_rst_wr_h & 0x3f));
    // Reads of word 31 return this state, not the bits last written.
    const uint32_t rs = S.pcore__c_R__reset_state_r;
    c.set(S.pcore__cfg__c_C__fbox_rst_rd_h, rs & 0x3f);
    c.set(S.pcore__cfg__c_C__pcibus_rst_rd_h, (rs >> 6) & 1);
    c.set(S.pcore__cfg__c_C__reset_out_rd_h, (rs >> 7) & 1);
    c.set(S.pcore__cfg__c_C__diag_rst_rd_h, (rs >> 8) & 7);
    c.set(S.pcore__cfg__c_C__critical_rst_rd_h, (rs >> 11) & 7);
    const uint32_t db = S.pcore__cfg__CR_DOORBELL_R;
    c.set(S.pcore__cfg__CI_DOORBELL_PCI_INT_E2, (db & S.pcore__cfg__CR_DOORBELL_PCI_MASK_R) ? 1 : 0);
    // The two sides use opposite senses: a set doorbell bit interrupts PCI, and a clear one
    // interrupts the core. A PCI write that clears a bit enabled in the ARM mask therefore raises
    // the core interrupt.
    c.set(S.pcore__cfg__CI_DOORBELL_ARM_INT, (~db & S.pcore__cfg__CR_DOORBELL_ARM_MASK_R) ? 1 : 0);

    // Mailbox group read.
    const uint32_t w3 = S.pcore__cfg__C_ADR_3_R;
    // Select 15 means that the word is not in this group.
    uint32_t msel = 15, mval = 0xBAD01BAD;
    switch (w3) {
    case 20:
        msel = 0;
        mval = S.pcore__cfg__CR_MAILBOX_0_R;
        break;
    case 21:
        msel = 1;
        mval = S.pcore__cfg__CR_MAILBOX_1_R;
        break;
    case 22:
        msel = 2;
        mval = S.pcore__cfg__CR_MAILBOX_2_R;
        break;
    case 23:
        msel = 3;
        mval = S.pcore__cfg__CR_MAILBOX_3_R;
        break;
    case 24:
    case 25:
        msel = 4;
        mval = db;
        break;
    case 84:
        msel = 5;
        mval = S.pcore__cfg__CR_DOORBELL_PCI_MASK_R;
        break;
    case 85:
        msel = 6;
        mval = S.pcore__cfg__CR_DOORBELL_ARM_MASK_R;
        break;
    }
    c.set(S.pcore__cfg__C_MBX_MUX_SEL, msel);
    c.set(S.pcore__cfg__C_MBX_READ, mval);

    // Miscellaneous group read.
    const uint32_t control_read =
        (cr & 0x3fffbf6bu) | ((~cfn >> 1 & 1) << 2) | (((cfn >> 1) & 1) << 30) | ((cfn & 1) << 31);
    // Word 79 and words outside the group both give select 0 and the control value. With cfn = 1
    // the added bits are 31 and 2; with cfn = 2, only bit 30.
    uint32_t ssel = 0, sval = control_read;
    switch (w3) {
    case 79: ssel = 0; break;
    case 80:
        ssel = 1;
        sval = ext;
        break;
    case 81:
        ssel = 2;
        sval = pf & 0x7ff7ff1fu;
        break;
    case 82:
        ssel = 3;
        sval = ((S.pcore__cfg__CR_INT_LEVEL_R & 0xf) << 24) | (((cfn >> 1) & 1) << 23);
        break;
    case 83:
        ssel = 4;
        sval = 0x04BADBAD;
        break;
    case 28: {
        const uint32_t pmc = S.pcore__cfg__CR_PMC_R;
        ssel = 5;
        sval = 0x01 | ((pmc & 0x3f) << 16) | (((pmc >> 9) & 0x7f) << 25);
        break;
    }
    case 29: {
        const uint32_t pmcsr = S.pcore__cfg__CR_PMCSR_R;
        ssel = 6;
        sval = (pmcsr & 3) | (pmcsr & 0xff00) | ((S.pcore__cfg__CR_DATA_R & 0xff) << 24);
        break;
    }
    case 31:
        ssel = 7;
        // Puts the fields back at the bit positions used when writing word 31.
        sval = (S.pcore__cfg__c_C__fbox_rst_rd_h & 0x3f) | (b0(S.pcore__cfg__c_C__pcibus_rst_rd_h) << 14) |
               (b0(S.pcore__cfg__c_C__reset_out_rd_h) << 15) |
               ((S.pcore__cfg__c_C__diag_rst_rd_h & 7) << 16) |
               ((S.pcore__cfg__c_C__critical_rst_rd_h & 7) << 29);
        break;
    case 39:
        ssel = 8;
        sval = (S.c_C__dma_mode_h & 0xf) | ((S.c_T__dma_status_r & 3) << 6);
        break;
    case 12:
        ssel = 9;
        // These status bits are shown before masking; the mask at word 13 uses the same positions,
        // bits 2 and 3.
        sval = (b0(S.pcore__cfg__CI_DOORBELL_PCI_INT_E2) << 2) | (nb0(S.pcore__C_I2O_OBP_EMPTY_R) << 3);
        break;
    case 13:
        ssel = 10;
        sval = (S.pcore__cfg__CR_OB_INTERRUPT_MASK_R & 3) << 2;
        break;
    }
    c.set(S.pcore__cfg__C_MSC_MUX_SEL, ssel);
    c.set(S.pcore__cfg__C_MSC_READ, sval);

    // I2O group read and the address adder.
    const uint32_t w2 = S.pcore__cfg__C_ADR_2_R;
    const uint32_t ptrs[4] = {S.pcore__cfg__CR_IB_FREE_LIST_HEAD_R, S.pcore__cfg__CR_IB_POST_LIST_TAIL_R,
                              S.pcore__cfg__CR_OB_POST_LIST_HEAD_R, S.pcore__cfg__CR_OB_FREE_LIST_TAIL_R};
    uint32_t isel = 7, ival = 0xBADBAD02;
    // The order of ptrs must match the write order in pci_regs_clock, since words 72 to 75 and the
    // I2O select both index it.
    if (w2 >= 72 && w2 <= 75) {
        isel = w2 - 72;
        ival = (ptrs[isel] & 0x3ffffff) << 2;
    } else if (w2 == 76) {
        isel = 4;
        ival = S.pcore__cfg__CR_IB_FREE_LIST_COUNT_R & 0xffff;
    } else if (w2 == 77) {
        isel = 5;
        ival = S.pcore__cfg__CR_OB_POST_LIST_COUNT_R & 0xffff;
    } else if (w2 == 78) {
        isel = 6;
        ival = S.pcore__cfg__CR_IB_POST_LIST_COUNT_R & 0xffff;
    }
    c.set(S.pcore__cfg__C_I2O_MUX_SEL, isel);
    c.set(S.pcore__cfg__C_I2O_READ, ival);
    c.set(S.pcore__C_I2O_ADDR, ptrs[S.pcore__A_I2O_SEL_R & 3]);
    const uint32_t ar = S.pcore__cfg__C_I2O_ADDR_R;
    // Fifteen index bits cover the largest ring, size 7, where ring_next keeps 8 + 7 bits.
    c.set(S.pcore__cfg__c_i2oadder__C2_I2O_ADDR_PLUS_4, (((ar >> 2) & 0x7fff) + 1) & 0x7fff);
    c.set(S.pcore__cfg__c_i2oadder__C2_I2O_ADDR_INC,
          ring_next(ar, S.pcore__cfg__c_i2oadder__C2_I2O_ADDR_PLUS_4, S.pcore__cfg__c__i2oramsize));
    const uint32_t strobe = b0(S.pcore__cfg__C_WR_EN_1_R);
    const uint32_t d31 = S.pcore__C_WRITE_DATA_R >> 31;
    const uint32_t inc = b0(S.pcore__A_I2O_INC_R), nff = nb0(S.pcore__NFORCE_FF_R);
    const uint32_t sel = S.pcore__A_I2O_SEL_R & 3;
    // Bit 31 of the written data picks the action: 1 loads the low 16 bits as the new count, while
    // 0 adds one and ignores the rest. Writing 0x80000010 to word 76 loads 16.
    c.set(S.pcore__cfg__c_i2oadder__C2_WR_IFL_COUNT, strobe && w2 == 76 && d31);
    c.set(S.pcore__cfg__c_i2oadder__C2_INC_IFL_COUNT, strobe && w2 == 76 && !d31);
    // Advancing a list head takes an entry out, so the same select and NFORCE_FF_R test that moves
    // the pointer lowers the count.
    c.set(S.pcore__cfg__c_i2oadder__C2_DEC_IFL_COUNT, inc && sel == 0 && nff);
    c.set(S.pcore__cfg__c_i2oadder__C2_WR_OPL_COUNT, strobe && w2 == 77 && d31);
    c.set(S.pcore__cfg__c_i2oadder__C2_INC_OPL_COUNT, strobe && w2 == 77 && !d31);
    c.set(S.pcore__cfg__c_i2oadder__C2_DEC_OPL_COUNT, inc && sel == 2 && nff);
    c.set(S.pcore__cfg__c_i2oadder__C2_WR_IPL_COUNT, strobe && w2 == 78 && d31);
    // For this list a write with bit 31 clear subtracts one, and it is ignored at 0, which keeps
    // the count from wrapping to 0xFFFF.
    c.set(S.pcore__cfg__c_i2oadder__C2_DEC_IPL_COUNT,
          strobe && w2 == 78 && !d31 && (S.pcore__cfg__CR_IB_POST_LIST_COUNT_R & 0xffff) != 0);
}
