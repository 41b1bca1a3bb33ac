// The microengine DMA request interface, as far as the core's register
// accesses meet it: the DMA register port's acknowledgement. Every core
// register access waits for it.
#include "chip/pci/pci_model.h"

void pci_tboxif_clock(Pci_ctx& c)
{
    if (!c.core_rise())
        return;
    Pci_sigs& S = c.S;
    const Pci_sigs& E = c.E;
    c.put(S.tboxif__rst_l, E.c__pcore_rst_r_l);
    c.put(S.tboxif__dtsm__dma_csr_ack_r, (b0(E.tboxif__rst_l) && !b0(E.tboxif__dtsm__clear_ack) &&
                                          (b0(E.tboxif__dtsm__dma_csr_ack_r) || b0(E.tboxif__dtsm__set_ack)))
                                             ? 1 : 0);
}

void pci_tboxif_comb(Pci_ctx& c)
{
    Pci_sigs& S = c.S;
    const uint32_t req = b0(S.c_C__dma_csr_req_r);
    const uint32_t mode = S.tboxif__dtsm__mode & 7;
    const uint32_t set_ack = (req && !b0(S.D_CSR_BUSY_R) && mode < 4) ? 1 : 0;
    c.set(S.tboxif__dtsm__set_ack, set_ack);
    c.set(S.tboxif__dtsm__clear_ack, req ^ 1);
    c.set(S.tboxif__dtsm__write_pulse,
          (req && !b0(S.tboxif__dtsm__dma_csr_ack_r) && set_ack && b0(S.C_DMA_REG_WRITE_R)) ? 1 : 0);
    c.set(S.c_T__dma_csr_ack_r, S.tboxif__dtsm__dma_csr_ack_r);
}
