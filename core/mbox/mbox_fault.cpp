// A fault of the request's checks or walk, or the bus's abort of a word the
// request waits for, raises the data abort (computed while phiA is 0, held
// through the high half) and loads the fault status and address registers
// at the next rising edge.
#include "core/mbox/mbox_fault.h"

#include "core/core_boxes.h"
#include "core/core_model.h"

void mbox_fault_eval(Core_model& m)
{
    Core_signals& c = m.c;
    const uint32_t walk = c.dlevel1_fetch || c.dlevel2_fetch;
    // An aborted unbuffered store, descriptor read, or read word the load
    // waits for.
    const uint32_t ext =
        c.m_b_dabort && ((c.m_b_store_done && c.d_wb_stall) ||
                         (c.m_b_dvalid && (walk || (c.dread && c.dstream && c.dmiss_state))));
    c.load_flt_reg = c.d_mmu_flt || ext;
    c.m_mux_fsr = c.load_flt_reg ? c.wr_flt_status & 0x2FF : c.d_hold;
    c.con_reg[5].d = c.m_mux_fsr;
    // A relocated address keeps only its low 25 bits.
    c.con_reg[6].d = c.m_ls_addr_munged ? c.d_hold & 0x01FFFFFF : c.d_hold;
    if (!c.phiA)
        c.m_data_abort =
            ext || (c.d_mmu_flt && (c.didle_state || c.dlookup_state || walk || c.sb_stall_state));
}
