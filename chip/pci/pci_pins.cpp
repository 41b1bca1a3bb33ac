// Pin copy registers (one fast PCI clock of pin history) and the de-skew
// latches of the board reset and scan inputs.
#include "chip/pci/pci_model.h"

void pci_pins_clock(Pci_ctx& c)
{
    if (!c.fast_rise())
        return;
    Pci_sigs& S = c.S;
    const Pci_sigs& E = c.E;
    c.put(S.pci_pins__PDA_AD_OUT_D1_PR, E.PDA_AD_OUT_E1);
    c.put(S.pci_pins__PDA_CBE_OUT_D1_PR, E.PDA_CBE_OUT_E1);
    c.put(S.pci_pins__PDA_PAR_OUT_D1_PR, E.PDA_PAR_OUT);
    c.put(S.pci_pins__PSM_TRDYOUT_D1_PR, E.PSM_TRDYOUT_E1);
    c.put(S.pci_pins__PSM_STOPOUT_D1_PR, E.PSM_STOPOUT_E1);
    c.put(S.pci_pins__PSM_DEVSELOUT_D1_PR, E.PSM_DEVSELOUT_E1);
    c.put(S.pci_pins__PO_PSM_FRAME_D1_PR, E.PO_PSM_FRAME_E1);
    c.put(S.pci_pins__PO_PSM_IRDY_D1_PR, E.PO_PSM_IRDY_E1);
    c.put(S.pci_pins__PO_PSM_REQ_D1_PR, pci_bits_insert(S.pci_pins__PO_PSM_REQ_D1_PR, 0, 0, E.PO_PSM_REQ_E1));
    c.put(S.pci_pins__PSM_PERROUT_D1_PR, E.PSM_PERROUT_E1);
    c.put(S.pci_pins__PE_PSM_FRAME_D1_PR, E.PE_PSM_FRAME_E1);
    c.put(S.pci_pins__PE_PSM_IRDY_D1_PR, E.PE_PSM_IRDY_E1);
    c.put(S.pci_pins__PE_PSM_CBE_D1_PR, E.PE_PSM_CBE_E1);
    c.put(S.pci_pins__PSM_OEADOUT_D1_PR, E.PSM_OEADOUT_E1);
    c.put(S.pci_pins__PSM_OEADOUT_D2_PR, E.PSM_OEADOUT_PR);
    c.put(S.pci_pins__PSM_OETARGET_D1_PR, E.PSM_OETARGET_E1);
    c.put(S.pci_pins__PSM_PERR_EN_D1_PR, E.PSM_PERR_EN_H);
    c.put(S.pci_pins__PSM_OESERR_D1_PR, E.PSM_OESERR_E1);
    c.put(S.pci_pins__c_pda__pciirq_en_d1_pr, E.c_pda__pciirq_en_e1);
    c.put(S.pci_pins__c_R__pci_rstout_l_d1_pr, E.c_R__pci_rst_out_pre_l);
    c.put(S.pci_pins__c__pciarb_gnt_out_d1_pr, E.c__pciarb_gnt_out_e1);
}

void pci_pins_latch(Pci_ctx& c)
{
    // The de-skew latches: transparent while the enable of the previous
    // pass is high; the scan inputs are always 0 here.
    Pci_sigs& S = c.S;
    if (b0(S.p_qcsl__K__DSKEW_CLK_H_OUT)) {
        c.set(S.p_qcsl____IQ_0, 0);
        c.set(S.p_qcsl____IQ_1, 0);
        c.set(S.p_qcsl____IQ_2, 0);
        c.set(S.p_qcsl____IQ_3, 0);
        c.set(S.p_qcsl____IQ_4, S.C__B_RESET_IN_L);
    }
    c.set(S.p_qcsl____IQN_0, nb0(S.p_qcsl____IQ_0));
    c.set(S.p_qcsl____IQN_1, nb0(S.p_qcsl____IQ_1));
    c.set(S.p_qcsl____IQN_2, nb0(S.p_qcsl____IQ_2));
    c.set(S.p_qcsl____IQN_3, nb0(S.p_qcsl____IQ_3));
    c.set(S.p_qcsl____IQN_4, nb0(S.p_qcsl____IQ_4));
    c.set(S.test_cc_si, S.p_qcsl____IQ_0);
    c.set(S.test_ic_si, S.p_qcsl____IQ_1);
    c.set(S.test_bc_si, S.p_qcsl____IQ_2);
    c.set(S.test_pc_si, S.p_qcsl____IQ_3);
    c.set(S.C__B_RESET_DSKEW_L, S.p_qcsl____IQ_4);
}

// The latches' enable (read by the next pass) and the scan outputs.
void pci_pins_enable(Pci_ctx& c)
{
    Pci_sigs& S = c.S;
    c.set(S.p_qcsl__K__DSKEW_CLK_H_OUT, S.K__DSKEW_CLK_H_0);
    c.set(S.C__C_CC_SCAN_OUT, S.test_cc_si);
    c.set(S.C__C_IC_SCAN_OUT, S.test_ic_si);
    c.set(S.C__C_BC_SCAN_OUT, S.test_bc_si);
    c.set(S.C__C_PC_SCAN_OUT, S.test_pc_si);
    c.set(S.test_scan_en_h, 0);
}
