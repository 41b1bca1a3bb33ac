// CSR data holding register: keeps a core CSR write's data, captures CSR
// read data and picks what goes back on the core's bus.
#include "chip/pci/pci_model.h"

void pci_csr_hold_clock(Pci_ctx& c)
{
    if (!c.core_rise())
        return;
    Pci_sigs& S = c.S;
    const Pci_sigs& E = c.E;
    if (b0(E.ACSR_DATA_IN_SEL_R))
        c.put(S.pcore__abiu_da__c_ab__ACSR_DATA_HOLD_R, E.c_af__write_data_d1_r);
    else if (b0(E.ACSR_READ_SEL))
        c.put(S.pcore__abiu_da__c_ab__ACSR_DATA_HOLD_R, E.pcore__CSR_READ_DATA_R);
    if (b0(E.RDATA_ODATA_SEL))
        c.put(S.c_ab__data_out_r_h, E.pcore__CSR_READ_DATA_R);
    else if (b0(E.HDATA_ODATA_SEL))
        c.put(S.c_ab__data_out_r_h, E.pcore__abiu_da__c_ab__ACSR_DATA_HOLD_R);
    else
        c.put(S.c_ab__data_out_r_h, E.FIQ_DATA_OUT);
}

void pci_csr_hold_comb(Pci_ctx& c)
{
    Pci_sigs& S = c.S;
    c.set(S.A_CSR_WRITE_DATA,
          b0(S.ACSR_DATA_IN_SEL_R) ? S.c_af__write_data_d1_r : S.pcore__abiu_da__c_ab__ACSR_DATA_HOLD_R);
}
