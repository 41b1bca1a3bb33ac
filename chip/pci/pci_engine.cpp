// The PCI protocol engine's two halves in their order, and the skip of its
// combinational half while nothing it reads has moved: its registers
// change only at a rising PCI edge, so on the core clock's ticks an idle
// engine would recompute the same values again and again.
#include "chip/pci/pci_model.h"

#include "kernel/state/state.h"

namespace {

// Everything the engine's combinational rules read that other modules,
// the input section or the pins set.
// clang-format off
#define PCI_ENGINE_COMB_INPUTS(X)         \
    X(S.c__gnt_in_l_0)                    \
    X(S.c__pciarb_req_in_l)               \
    X(S.pcore__CSR_READ_DATA_R)           \
    X(S.pcore__CV_CONTROL)                \
    X(S.pcore__IBQAD_FIVE_OR_MORE_PR)     \
    X(S.pcore__IBQAD_FOUR_OR_MORE_PR)     \
    X(S.pcore__IBQAD_ONE_OR_MORE_PR)      \
    X(S.pcore__IBQAD_SIXTEEN_ORMORE_PR)   \
    X(S.pcore__IBQAD_SIX_OR_MORE_PR)      \
    X(S.pcore__IBQX_FIVE_OR_MORE_PR)      \
    X(S.pcore__IBQX_FULL_PR)              \
    X(S.pcore__IBQX_SEVEN_OR_MORE_PR)     \
    X(S.pcore__OBQX_EMPTY_D0)             \
    X(S.pcore__OBQX_EMPTY_D1)             \
    X(S.pcore__OBQ_AD)                    \
    X(S.pcore__OBQ_ALL_BYTES_PR)          \
    X(S.pcore__OBQ_BL_PR)                 \
    X(S.pcore__OBQ_CMDBE)                 \
    X(S.pcore__PFDQ_AD)                   \
    X(S.pcore__PFDQ_EMPTY_E1)             \
    X(S.pcore__PFDQ_EMPTY_PR)             \
    X(S.pcore__PFDQ_ERR)                  \
    X(S.pcore__PFDQ_ONELEFT_E1)           \
    X(S.pcore__PFDQ_ONELEFT_PR)           \
    X(S.pcore__PFDQ_TWOLEFT_E1)           \
    X(S.pcore__p__CRB_BUS_MASTER_R)       \
    X(S.pcore__p__CR_CSR_BASE_MASK_R)     \
    X(S.pcore__p__CR_CSR_BASE_OFFSET_R)   \
    X(S.pcore__p__CR_CSR_IO_BASE_R)       \
    X(S.pcore__p__CR_CSR_MEMORY_BASE_R)   \
    X(S.pcore__p__CR_DRAM_BASE_MASK_R)    \
    X(S.pcore__p__CR_DRAM_BASE_R)         \
    X(S.pcore__p__CSR_DRAM_WINDOW_ENABLE) \
    X(S.pcore__p__RSTP_L)                 \
    X(S.pcore__p__parb__RSTP_L)           \
    X(in.pci_frame)                       \
    X(in.pci_irdy)                        \
    X(in.pci_trdy)                        \
    X(in.pci_stop)                        \
    X(in.pci_devsel)                      \
    X(in.pci_cbe)                         \
    X(in.pci_par)                         \
    X(in.pci_cfn)
// clang-format on

// What the engine's clocked rules read besides its own states.
// clang-format off
#define PCI_ENGINE_EDGE_INPUTS(X)         \
    X(S.c__gnt_in_l_0)                    \
    X(S.c_sdr__pread_done_r)              \
    X(S.pcore__CRB_ASSERT_SERR_R)         \
    X(S.pcore__CSR_INIT_COMPLETE_R)       \
    X(S.pcore__CSR_P_ACK_R)               \
    X(S.pcore__C_DOORBELL_PCI_INT_R)      \
    X(S.pcore__OBQX_EMPTY_D0)             \
    X(S.pcore__OBQX_EMPTY_D1)             \
    X(S.pcore__OBQ_AD)                    \
    X(S.pcore__OBQ_ALL_BYTES_PR)          \
    X(S.pcore__OBQ_CMDBE)                 \
    X(S.pcore__PFDQ_EMPTY_PR)             \
    X(S.pcore__p__CRB_BUS_MASTER_R)       \
    X(S.pcore__p__CRB_FAST_BTB_ENABLE_R)  \
    X(S.pcore__p__CRB_IO_SPACE_R)         \
    X(S.pcore__p__CRB_MEM_SPACE_R)        \
    X(S.pcore__p__CRB_MWI_ENABLE_R)       \
    X(S.pcore__p__CRB_PAR_ERR_RESPONSE_R) \
    X(S.pcore__p__CRB_SERR_ENABLE_R)      \
    X(S.pcore__p__CR_CACHELINE_SIZE_R)    \
    X(S.pcore__p__CR_CSR_BASE_MASK_R)     \
    X(S.pcore__p__CR_LATENCY_TIMER_R)     \
    X(S.pcore__p__RSTP_L)                 \
    X(S.pcore__p__parb__RSTP_L)           \
    X(in.pci_ad)                          \
    X(in.pci_cbe)                         \
    X(in.pci_cfn)                         \
    X(in.pci_devsel)                      \
    X(in.pci_frame)                       \
    X(in.pci_idsel)                       \
    X(in.pci_irdy)                        \
    X(in.pci_perr)                        \
    X(in.pci_serr)                        \
    X(in.pci_stop)                        \
    X(in.pci_trdy)
// clang-format on

// Whether any listed value differs from the one kept in m.
#define PCI_DIFF(v) d |= (v) ^ m[i++];
// Stores the listed values in list order. PCI_DIFF walks the same list with the same counter, so a
// slot always belongs to the same signal.
#define PCI_KEEP(v) m[i++] = (v);
// Turns a list into 0 +1 +1 ..., its length as a constant. The argument is dropped, so S and in
// need not exist at file scope.
#define PCI_COUNT(v) +1
// Stops the build when a list outgrows its array in Pci_core, since the keep functions write
// without a bounds check.
static_assert(0 PCI_ENGINE_COMB_INPUTS(PCI_COUNT) <= sizeof(Pci_core::engine_inputs) / sizeof(uint32_t));
static_assert(0 PCI_ENGINE_EDGE_INPUTS(PCI_COUNT) <= sizeof(Pci_core::engine_edge_inputs) / sizeof(uint32_t));

// Gathers the XOR of every listed value with its kept copy, so d ends nonzero if any bit of any
// value differs. The kept values must come from keep_comb_inputs.
bool comb_inputs_moved(const Pci_ctx& c, const uint32_t* m)
{
    // The input lists spell out S and in, so these locals must carry exactly those names.
    const Pci_sigs& S = c.S;
    const Pci_inputs& in = c.in;
    int i = 0;
    uint32_t d = 0;
    PCI_ENGINE_COMB_INPUTS(PCI_DIFF)
    return d != 0;
}
// Records what a combinational run saw, for the next comb_inputs_moved.
void keep_comb_inputs(const Pci_ctx& c, uint32_t* m)
{
    const Pci_sigs& S = c.S;
    const Pci_inputs& in = c.in;
    int i = 0;
    PCI_ENGINE_COMB_INPUTS(PCI_KEEP)
}
// The same comparison over the clocked half's list, which also covers the address and error pins
// and more configuration registers.
bool edge_inputs_moved(const Pci_ctx& c, const uint32_t* m)
{
    const Pci_sigs& S = c.S;
    const Pci_inputs& in = c.in;
    int i = 0;
    uint32_t d = 0;
    PCI_ENGINE_EDGE_INPUTS(PCI_DIFF)
    return d != 0;
}
// Called while the clocked writes are still queued, so it records the values the clocked rules
// actually read.
void keep_edge_inputs(const Pci_ctx& c, uint32_t* m)
{
    const Pci_sigs& S = c.S;
    const Pci_inputs& in = c.in;
    int i = 0;
    PCI_ENGINE_EDGE_INPUTS(PCI_KEEP)
}

}  // namespace

// Runs the engine's clocked rules at a rising PCI edge, then judges whether an identical edge
// could be left out. It works with pci_engine_comb through engine_settled, which it clears, and
// engine_comb_moved, which that function raises.
void pci_engine_clock(Pci_ctx& c, bool may_skip)
{
    if (!c.pci_rise())
        return;
    Pci_core& core = c.core;
    // Skipping is right only if the rules would see what they saw last time and that run had no
    // effect: it was quiet, the combinational half has changed nothing since, the state write
    // generation is the same and the listed inputs are equal.
    if (may_skip && core.engine_edge_quiet && !core.engine_comb_moved &&
        core.engine_edge_writes == state_write_generation && !edge_inputs_moved(c, core.engine_edge_inputs))
        return;
    // Other units have queued writes before this point; starting here keeps them out of the test
    // below.
    const int first = c.pending_count;
    // The flag is shared, so it is set aside and cleared to show whether this run alone printed
    // something, then put back at the end.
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
    // Forces the next combinational pass to run, since registers it reads are about to change.
    if (moved)
        core.engine_settled = false;
    // A run that printed is not quiet even if no register moved, because skipping its repeat would
    // lose the message.
    core.engine_edge_quiet = !moved && !core.comb_spoke;
    // This run has taken in the combinational changes so far; from here the flag gathers those
    // made before the next edge.
    core.engine_comb_moved = false;
    core.engine_edge_writes = state_write_generation;
    keep_edge_inputs(c, core.engine_edge_inputs);
    core.comb_spoke = spoke;
}

// Evaluates the engine's combinational rules, or returns at once when the last run settled and
// neither its inputs nor the write generation has moved since. The clocked half clears
// engine_settled when it changes a register.
void pci_engine_comb(Pci_ctx& c, bool may_skip)
{
    Pci_core& core = c.core;
    if (may_skip && core.engine_settled && core.engine_writes == state_write_generation &&
        !comb_inputs_moved(c, core.engine_inputs))
        return;
    // The change and message flags also cover the units evaluated earlier in the pass; clearing
    // them isolates the engine's own effect.
    const bool changed = c.changed, spoke = core.comb_spoke;
    c.changed = core.comb_spoke = false;
    pci_psm_decode_comb(c);
    pci_pda_decode_comb(c);
    pci_pcs_comb(c);
    pci_psm_tgt_comb(c);
    pci_psm_mas_comb(c);
    pci_pda_comb(c);
    pci_parb_comb(c);
    // A run that changed something may need another to settle, so only one without changes or
    // messages allows a skip.
    core.engine_settled = !c.changed && !core.comb_spoke;
    // Accumulated over the passes of a settle; otherwise the last, unchanged pass would hide an
    // earlier change from the clocked half.
    core.engine_comb_moved = core.engine_comb_moved || c.changed;
    core.engine_writes = state_write_generation;
    keep_comb_inputs(c, core.engine_inputs);
    // Merges the earlier units' flags back in: pci_core_eval returns c.changed to the settle loop,
    // which would stop too soon if a change were dropped.
    c.changed = c.changed || changed;
    core.comb_spoke = core.comb_spoke || spoke;
}
