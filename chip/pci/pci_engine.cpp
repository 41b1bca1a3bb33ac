// The PCI protocol engine's two halves in their order, and the skip of its
// combinational half while nothing it reads has moved: its registers
// change only at a rising PCI edge, so on the core clock's ticks an idle
// engine would recompute the same values again and again.
#include "chip/pci/pci_model.h"

#include "kernel/state.h"

namespace {

// Everything the engine's combinational rules read that other modules,
// the input section or the pins set.
int gather_inputs(const Pci_ctx& c, uint32_t* v)
{
    const Pci_sigs& S = c.S;
    const Pci_inputs& in = c.in;
    const uint32_t words[] = {
        S.c__gnt_in_l_0, S.c__pciarb_req_in_l, S.pcore__CSR_READ_DATA_R, S.pcore__CV_CONTROL,
        S.pcore__IBQAD_FIVE_OR_MORE_PR, S.pcore__IBQAD_FOUR_OR_MORE_PR, S.pcore__IBQAD_ONE_OR_MORE_PR,
        S.pcore__IBQAD_SIXTEEN_ORMORE_PR, S.pcore__IBQAD_SIX_OR_MORE_PR, S.pcore__IBQX_FIVE_OR_MORE_PR,
        S.pcore__IBQX_FULL_PR, S.pcore__IBQX_SEVEN_OR_MORE_PR, S.pcore__OBQX_EMPTY_D0, S.pcore__OBQX_EMPTY_D1,
        S.pcore__OBQ_AD, S.pcore__OBQ_ALL_BYTES_PR, S.pcore__OBQ_BL_PR, S.pcore__OBQ_CMDBE, S.pcore__PFDQ_AD,
        S.pcore__PFDQ_EMPTY_E1, S.pcore__PFDQ_EMPTY_PR, S.pcore__PFDQ_ERR, S.pcore__PFDQ_ONELEFT_E1,
        S.pcore__PFDQ_ONELEFT_PR, S.pcore__PFDQ_TWOLEFT_E1, S.pcore__p__CRB_BUS_MASTER_R,
        S.pcore__p__CR_CSR_BASE_MASK_R, S.pcore__p__CR_CSR_BASE_OFFSET_R, S.pcore__p__CR_CSR_IO_BASE_R,
        S.pcore__p__CR_CSR_MEMORY_BASE_R, S.pcore__p__CR_DRAM_BASE_MASK_R, S.pcore__p__CR_DRAM_BASE_R,
        S.pcore__p__CSR_DRAM_WINDOW_ENABLE, S.pcore__p__RSTP_L, S.pcore__p__parb__RSTP_L,
        in.pci_frame, in.pci_irdy, in.pci_trdy, in.pci_stop, in.pci_devsel, in.pci_cbe, in.pci_par, in.pci_cfn};
    constexpr int n = sizeof words / sizeof words[0];
    static_assert(n <= sizeof(Pci_core::engine_inputs) / sizeof(uint32_t));
    for (int i = 0; i < n; ++i)
        v[i] = words[i];
    return n;
}

// What the engine's clocked rules read besides its own states.
int gather_edge_inputs(const Pci_ctx& c, uint32_t* v)
{
    const Pci_sigs& S = c.S;
    const Pci_inputs& in = c.in;
    const uint32_t words[] = {
        S.c__gnt_in_l_0, S.c_sdr__pread_done_r, S.pcore__CRB_ASSERT_SERR_R, S.pcore__CSR_INIT_COMPLETE_R,
        S.pcore__CSR_P_ACK_R, S.pcore__C_DOORBELL_PCI_INT_R, S.pcore__OBQX_EMPTY_D0, S.pcore__OBQX_EMPTY_D1,
        S.pcore__OBQ_AD, S.pcore__OBQ_ALL_BYTES_PR, S.pcore__OBQ_CMDBE, S.pcore__PFDQ_EMPTY_PR,
        S.pcore__p__CRB_BUS_MASTER_R, S.pcore__p__CRB_FAST_BTB_ENABLE_R, S.pcore__p__CRB_IO_SPACE_R,
        S.pcore__p__CRB_MEM_SPACE_R, S.pcore__p__CRB_MWI_ENABLE_R, S.pcore__p__CRB_PAR_ERR_RESPONSE_R,
        S.pcore__p__CRB_SERR_ENABLE_R, S.pcore__p__CR_CACHELINE_SIZE_R, S.pcore__p__CR_CSR_BASE_MASK_R,
        S.pcore__p__CR_LATENCY_TIMER_R, S.pcore__p__RSTP_L, S.pcore__p__parb__RSTP_L,
        in.pci_ad, in.pci_cbe, in.pci_cfn, in.pci_devsel, in.pci_frame, in.pci_idsel, in.pci_irdy,
        in.pci_perr, in.pci_serr, in.pci_stop, in.pci_trdy};
    constexpr int n = sizeof words / sizeof words[0];
    static_assert(n <= sizeof(Pci_core::engine_edge_inputs) / sizeof(uint32_t));
    for (int i = 0; i < n; ++i)
        v[i] = words[i];
    return n;
}

}  // namespace

void pci_engine_clock(Pci_ctx& c, bool may_skip)
{
    if (!c.pci_rise())
        return;
    Pci_core& core = c.core;
    uint32_t now[sizeof core.engine_edge_inputs / sizeof(uint32_t)];
    const int n = gather_edge_inputs(c, now);
    if (may_skip && core.engine_edge_quiet && !core.engine_comb_moved &&
        core.engine_edge_writes == state_write_generation) {
        bool same = true;
        for (int i = 0; i < n && same; ++i)
            same = now[i] == core.engine_edge_inputs[i];
        if (same)
            return;
    }
    const int first = c.pending_count;
    const bool spoke = core.comb_spoke;
    core.comb_spoke = false;
    pci_psm_tgt_clock(c);
    pci_psm_mas_clock(c);
    pci_pda_clock(c);
    pci_pcs_clock(c);
    pci_parb_clock(c);
    // Writes wait until the pass ends: one that differs from the value
    // held now changes a register the combinational half reads.
    bool moved = false;
    for (int i = first; i < c.pending_count && !moved; ++i)
        moved = *c.pending[i].at != c.pending[i].value;
    if (moved)
        core.engine_settled = false;
    core.engine_edge_quiet = !moved && !core.comb_spoke;
    core.engine_comb_moved = false;
    core.engine_edge_writes = state_write_generation;
    for (int i = 0; i < n; ++i)
        core.engine_edge_inputs[i] = now[i];
    core.comb_spoke = spoke;
}

void pci_engine_comb(Pci_ctx& c, bool may_skip)
{
    Pci_core& core = c.core;
    uint32_t now[sizeof core.engine_inputs / sizeof(uint32_t)];
    const int n = gather_inputs(c, now);
    if (may_skip && core.engine_settled && core.engine_writes == state_write_generation) {
        bool same = true;
        for (int i = 0; i < n && same; ++i)
            same = now[i] == core.engine_inputs[i];
        if (same)
            return;
    }
    const bool changed = c.changed, spoke = core.comb_spoke;
    c.changed = core.comb_spoke = false;
    pci_psm_decode_comb(c);
    pci_pda_decode_comb(c);
    pci_pcs_comb(c);
    pci_psm_tgt_comb(c);
    pci_psm_mas_comb(c);
    pci_pda_comb(c);
    pci_parb_comb(c);
    core.engine_settled = !c.changed && !core.comb_spoke;
    core.engine_comb_moved = core.engine_comb_moved || c.changed;
    core.engine_writes = state_write_generation;
    for (int i = 0; i < n; ++i)
        core.engine_inputs[i] = now[i];
    c.changed = c.changed || changed;
    core.comb_spoke = core.comb_spoke || spoke;
}
