// The model's boundary inside the evaluation: the input section at the
// head of the combinational pass and the pin outputs at its end.
#include "chip/pci/pci_model.h"

// The deskew clocks: high while the core clock is low.
void pci_input_deskew(Pci_ctx& c)
{
    Pci_sigs& S = c.S;
    const uint32_t dskew = c.in.dskew_clk & 1;
    c.set(S.K__DSKEW_CLK_H_0, dskew);
    c.set(S.K__DSKEW_CLK_H_1, dskew);
    c.set(S.K__DSKEW_CLK_H_2, dskew);
    c.set(S.K__DSKEW_CLK_H_3, dskew);
    c.set(S.K__DSKEW_CLK_H_4, dskew);
    c.set(S.K__DSKEW_CLK_H_5, dskew);
    c.set(S.K__DSKEW_CLK_H_6, dskew);
    c.set(S.K__DSKEW_CLK_H_7, dskew);
}

// The pins are copied from c.in before pci_pins_latch and pci_pins_enable are called, so whatever
// those two read of the pin words already belongs to this pass.
void pci_input_section(Pci_ctx& c)
{
    pci_input_deskew(c);
    pci_input_pins(c);
    pci_pins_latch(c);
    pci_pins_enable(c);
}

// The PCI configuration pins, the arbiter's requests, the command bus and
// the resets.
void pci_input_pins(Pci_ctx& c)
{
    Pci_sigs& S = c.S;
    const Pci_inputs& in = c.in;
    const uint32_t cfn = in.pci_cfn;
    // Only bits 1:0 of the word are replaced. Bit 1 drives the request and grant enables in
    // opposite senses: cfn = 2 gives grant enable 1 and request enable 0, cfn = 1 gives 0 and 1.
    c.set(S.C__B_PCI_CFN, pci_bits_insert(pci_bits_insert(S.C__B_PCI_CFN, 0, 0, cfn), 1, 1, cfn >> 1));
    c.set(S.C__PCI_RST_EN_H, cfn & 1);
    c.set(S.C__REQ_EN_H, (~cfn >> 1) & 1);
    c.set(S.C__GNT_EN_H, (cfn >> 1) & 1);
    // With cfn bit 1 set the grant is taken from the arbiter's output 0, otherwise from the pin.
    c.set(S.c__gnt_in_l_0, ((cfn >> 1) & 1 ? S.c__pciarb_gnt_out_0_l : in.pci_gnt) & 1);
    // Starts from the held word so that bits above 2 survive. The two request pins land one place
    // up, because bit 0 is the unit's own request: pins 01 with an own request of 0 give 010.
    uint32_t req = S.c__pciarb_req_in_l;
    req = pci_bits_insert(req, 2, 2, (in.pci_req >> 1) & 1);
    req = pci_bits_insert(req, 1, 1, in.pci_req & 1);
    req = pci_bits_insert(req, 0, 0, S.c__req_out_l_0);
    c.set(S.c__pciarb_req_in_l, req);

    // The command bus fields the DMA request interface catches.
    uint32_t* v = c.core.c_t__cmd_bus_merge_pre->raw_words();
    const uint32_t* cb = in.cmd_bus;
    auto bit = [cb](int n) { return (cb[n / 32] >> (n % 32)) & 1; };
    auto field = [cb](int hi, int lo) {
        return pci_vec_extract(cb, hi, lo) & ((hi - lo == 31) ? 0xffffffffu : ((2u << (hi - lo)) - 1));
    };
    // The 34 bits are packed without gaps, from bit 0 up: bus bit 36, 29, 34:33, 22:0, 56:55,
    // 28:26 and 38:37. They are gathered in a local so that c.set compares finished words and a
    // half-built value never counts as a change.
    uint32_t nv[2] = {0, 0};
    pci_vec_assign(34, nv, bit(36));
    pci_vec_or_field(1, bit(29), 1, nv);
    pci_vec_or_field(2, field(34, 33), 2, nv);
    pci_vec_or_field(23, field(22, 0), 4, nv);
    pci_vec_or_field(2, field(56, 55), 27, nv);
    pci_vec_or_field(3, field(28, 26), 29, nv);
    pci_vec_or_field(2, field(38, 37), 32, nv);
    c.set(v[0], nv[0]);
    c.set(v[1], nv[1]);

    c.set(S.C__B_RESET_IN_L, in.board_reset_l & 1);
    // Bits 6 and 7 drive nothing here, and bit 9 goes out inverted: f = 0x201 gives FBOX0 reset 1
    // and C__FXCMDARB_RST_L 0.
    const uint32_t f = S.c_R__force_reset_h;
    c.set(S.C__FBOX0_RST_H, f & 1);
    c.set(S.C__FBOX1_RST_H, (f >> 1) & 1);
    c.set(S.C__FBOX2_RST_H, (f >> 2) & 1);
    c.set(S.C__FBOX3_RST_H, (f >> 3) & 1);
    c.set(S.C__FBOX4_RST_H, (f >> 4) & 1);
    c.set(S.C__FBOX5_RST_H, (f >> 5) & 1);
    c.set(S.C__FBI_RST_H, (f >> 8) & 1);
    c.set(S.C__FXCMDARB_RST_L, (~f >> 9) & 1);
    c.set(S.C__SDR_RST_H, (f >> 10) & 1);
    c.set(S.C__SRAM_RST_H, (f >> 11) & 1);
    c.set(S.C__CORE_RST_L, nb0(S.c_R__core_rst_d4_h));
    c.set(S.C__RSTP_PAD_H, S.c_R__rstp_pad_pre_h);
    c.set(S.C__RESET_OUT_L, nb0(S.c_R__reset_out_pre_h));
    c.set(S.C__RSTF_PAD_H, S.c_R__rstf_pad_pre_h);
}

void pci_output_assembly(Pci_ctx& c)
{
    Pci_sigs& S = c.S;
    c.set(S.C__AD_OUT, S.PDA_AD_OUT_E1);
    // Masked because a signal word is not cut to its registered width when it is stored.
    c.set(S.C__CBE_OUT_L, S.PDA_CBE_OUT_E1 & 0xf);
    c.set(S.C__PAR_OUT_L, S.PDA_PAR_OUT);
    c.set(S.C__TRDY_OUT_L, nb0(S.PSM_TRDYOUT_E1));
    c.set(S.C__STOP_OUT_L, nb0(S.PSM_STOPOUT_E1));
    c.set(S.C__DEVSEL_OUT_L, nb0(S.PSM_DEVSELOUT_E1));
    c.set(S.C__FRAME_OUT_L, nb0(S.PO_PSM_FRAME_E1));
    c.set(S.C__IRDY_OUT_L, nb0(S.PO_PSM_IRDY_E1));
    c.set(S.C__FRAME_EN_H, S.PE_PSM_FRAME_E1);
    c.set(S.C__IRDY_EN_H, S.PE_PSM_IRDY_E1);
    c.set(S.C__CBE_EN_H, S.PE_PSM_CBE_E1);
    // PERR# follows its registered value: its enable is registered too,
    // so the detection cycle's value alone would never reach the pin.
    c.set(S.C__PERR_OUT_L, nb0(S.pcore__p__psm__PO_PSM_PERR_PR));
    // The single enable is copied into both bits, so the result is 0 or 3.
    c.set(S.C__AD_EN_H, b0(S.PSM_OEADOUT_E1) * 3);
    // PCI parity follows its address or data phase by one clock, hence the _PR word here and not
    // the E1 word that enables AD.
    c.set(S.C__PAR_EN_H, S.PSM_OEADOUT_PR);
    c.set(S.C__TARGET_EN_H, S.PSM_OETARGET_E1);
    c.set(S.C__PERR_EN_H, S.PSM_PERR_EN_H);
    c.set(S.C__SERR_EN_H, S.PSM_OESERR_E1);
    // Bit 1 is held high and only bit 0 carries the request, so the word is 2 or 3.
    c.set(S.C__REQ_OUT_L, 2 | nb0(S.PO_PSM_REQ_E1));
    c.set(S.C__PCI_IRQ_EN_H, S.c_pda__pciirq_en_e1);
    c.set(S.C__PCI_RST_OUT_L, S.c_R__pci_rst_out_pre_l);
    // Bits 2:1 move down to the two pins, the reverse of the request shift in pci_input_pins: 100
    // gives 10. Bit 0 stays inside.
    c.set(S.C__GNT_OUT_L, ((S.c__pciarb_gnt_out_e1 >> 1) & 1) | (((S.c__pciarb_gnt_out_e1 >> 2) & 1) << 1));
}
