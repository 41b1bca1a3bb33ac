// The microengine DMA requests, the DMA controller and the SDRAM
// interface as one group in the evaluation order (request FIFO and
// transfer machine, channels, data mover, burst arithmetic, SDRAM port),
// with the shortcut that lets an idle group cost next to nothing: once a
// rising edge moved none of the group's registers and a following
// combinational pass changed none of its signals, both halves are left
// out while every state the group reads from elsewhere holds its value
// and nothing was written into the states from outside.
#include "chip/pci/pci_dma.h"

#include "chip/pci/pci_eval.h"
#include "chip/pci/pci_model.h"
#include "kernel/state/state.h"

bool pci_dma_skip_check = false;
uint64_t pci_dma_skips = 0, pci_dma_skip_violations = 0;

namespace {

// Every state outside the group that the group's rules read. The group
// reads its own registers and signals besides; those change only through
// the group's rules or through writes from outside the models.
// clang-format off
#define PCI_DMA_INPUTS(X)                                \
    X(c__pcore_rst_r_l)                                  \
    X(c_C__dma_csr_req_r)                                \
    X(C_DMA_REG_WRITE_R)                                 \
    X(C_DMA_RADDR)                                       \
    X(A_CSR_WRITE_DATA)                                  \
    X(c_C__dma_mode_h)                                   \
    X(test_scan_en_h)                                    \
    X(c_Tl__cmd_type_r_pre)                              \
    X(c_Tl__cmdtype_valid_pre)                           \
    X(c_sdrl__push_data_pre)                             \
    X(c_sdrl__req_taken_pre)                             \
    X(c_sdrl__par_err_pre)                               \
    X(c_sdrl__data_push_pre_h)                           \
    X(c_sdrl__pci_pushctx_pre)                           \
    X(c_sdrl__pci_pullctx_pre)                           \
    X(FIQ_MREQ)                                          \
    X(FIQ_MWRITE)                                        \
    X(FIQ_MADR_R)                                        \
    X(FIQ_CONT)                                          \
    X(FIQ_DATA_OUT)                                      \
    X(FIQ_BYTE_EN)                                       \
    X(FIQ_DMA_DECODE_D1_R)                               \
    X(IQ_I2O_ATRANS_R)                                   \
    X(IBQX_BL_R)                                         \
    X(FIQ_DMA_TRANS_D1R)                                 \
    X(FIQ_DMA_TRANS_D1R_pulse)                           \
    X(FIQ_DMA_BL_R)                                      \
    X(FIQ_DMA_ERR_R)                                     \
    X(FOQ_DMA_HSPACE)                                    \
    X(PSM_DMA_WIP_PR)                                    \
    X(PSM_DMA_WERR_PR)                                   \
    X(tboxif__tboxfifo__ppreg2_pci__n_ppr_store_rd_addr) \
    X(tboxif__tboxfifo__ppreg2_pci__waddr)               \
    X(tboxif__tboxfifo__ppreg2_pci__wdata)               \
    X(tboxif__tboxfifo__ppreg2_pci__wen)
// clang-format on

constexpr int INPUT_COUNT = 0
#define PCI_DMA_COUNT(n) +1
    PCI_DMA_INPUTS(PCI_DMA_COUNT)
#undef PCI_DMA_COUNT
    ;

// Whether the inputs still hold the values of the last full run; if not
// they are taken as the new reference and the group is no longer settled.
bool inputs_held(Pci_core& core)
{
    const Pci_sigs& S = core.s;
    Pci_dma_skip& k = core.dma_skip;
    const uint32_t* v = core.c_Tl__dmareq_fifoin_pre->raw_words();
    uint32_t diff = (k.request[0] ^ v[0]) | (k.request[1] ^ v[1]);
    int i = 0;
#define PCI_DMA_DIFF(n) diff |= k.inputs[i++] ^ S.n;
    PCI_DMA_INPUTS(PCI_DMA_DIFF)
#undef PCI_DMA_DIFF
    if (diff == 0 && k.writes == state_write_generation)
        return true;
    i = 0;
#define PCI_DMA_READ(n) k.inputs[i++] = S.n;
    PCI_DMA_INPUTS(PCI_DMA_READ)
#undef PCI_DMA_READ
    k.request[0] = v[0];
    k.request[1] = v[1];
    k.writes = state_write_generation;
    k.clock_quiet = k.comb_quiet = false;
    return false;
}

}  // namespace

static_assert(INPUT_COUNT <= Pci_dma_skip::MAX_INPUTS, "room for the DMA group's inputs");

void pci_dma_clock(Pci_ctx& c)
{
    if (!c.core_rise())
        return;
    Pci_dma_skip& k = c.core.dma_skip;
    const bool skip = pci_dma_idle_skip && inputs_held(c.core) && k.clock_quiet && k.comb_quiet;
    if (skip) {
        ++pci_dma_skips;
        if (!pci_dma_skip_check)
            return;
    }
    const bool moved = c.dma_moved, spoke = c.core.comb_spoke;
    c.dma_moved = c.core.comb_spoke = false;
    pci_tboxif_rise(c);
    pci_dma_chan_clock(c);
    pci_dma_mover_clock(c);
    pci_dma_align_clock(c);
    pci_sdrif_clock(c);
    k.clock_quiet = !c.dma_moved && !c.core.comb_spoke;
    if (skip && !k.clock_quiet)
        ++pci_dma_skip_violations;
    if (!k.clock_quiet)
        k.comb_quiet = false;
    c.dma_moved = c.dma_moved || moved;
    c.core.comb_spoke = c.core.comb_spoke || spoke;
}

void pci_dma_comb(Pci_ctx& c)
{
    pci_sdrif_latches(c);
    Pci_dma_skip& k = c.core.dma_skip;
    const bool skip = pci_dma_idle_skip && inputs_held(c.core) && k.clock_quiet && k.comb_quiet;
    if (skip) {
        ++pci_dma_skips;
        if (!pci_dma_skip_check)
            return;
    }
    const bool changed = c.changed, spoke = c.core.comb_spoke;
    c.changed = c.core.comb_spoke = false;
    pci_tboxif_logic(c);
    pci_dma_chan_comb(c);
    pci_dma_mover_comb(c);
    pci_dma_align_comb(c);
    pci_sdrif_comb(c);
    k.comb_quiet = !c.changed && !c.core.comb_spoke;
    // A rising edge read the signals as they were: once they change it
    // has to run again.
    if (!k.comb_quiet)
        k.clock_quiet = false;
    if (skip && !k.comb_quiet)
        ++pci_dma_skip_violations;
    c.changed = c.changed || changed;
    c.core.comb_spoke = c.core.comb_spoke || spoke;
}

void pci_tboxif_rise_clock(Pci_ctx& c)
{
    if (!c.core_rise())
        return;
    pci_tboxif_rise(c);
}
