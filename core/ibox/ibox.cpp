// The issue box: decode, issue and write-back, the register file and the
// choice of the next fetch address.
//
// An instruction's results come from the execute box's network while it
// stands in the execute stage and are written back through the W and L
// buses at the rising edge that ends its write-back cycle (ibox_pipe.cpp);
// the status registers are the execute box's. A memory or coprocessor-15
// instruction hands the data side its plan of accesses at the edge it
// issues at; the addresses, attributes and store data come from the
// execute box as each access stands in the execute stage.
#include "core/core_boxes.h"
#include "core/core_model.h"
#include "core/dside.h"

// The next fetch address, as the PC multiplexer gives it.
void ibox_set_pc(Core_signals& c, uint32_t next)
{
    c.i_pc_mux = next;
    if (!((c.e_cpsr_mode >> 4) & 1))
        c.i_pc_mux &= 0x3FFFFFF;
    c.i_pc.q = c.i_pc_mux & ~3u;
    c.i_ic_pc_mux = c.i_pc.q;
    c.i_ic_pc.q = c.i_ic_pc_mux < 0x2000000 ? (c.i_ic_pc_mux | c.j_pid) : c.i_ic_pc_mux;
    c.i_pc_plus4 = c.i_pc.q + 4;
}

// Reset: the reset vector is taken at every edge; the execute box enters
// supervisor mode while the new PC gets the vector.
void ibox_reset(Core_model& m)
{
    Core_signals& c = m.c;
    c.i_exc_vec = c.j_exc_vectors_high ? 0xFFFF0000u : 0;
    c.i_exc_mode = 0xD3;
    c.i_new_pc_gets_vec = 1;
    c.i_take_exception = 1;
    c.i_id_v = 0;
    c.i_pc_v.q = 0;
    c.i_latch_doing_lsm.q = 0;
    c.i_lsm_reg_msk.q = 0;
    ibox_set_pc(c, c.i_exc_vec);
}

void ibox_issue(Core_model& m)
{
    Core_signals& c = m.c;
    // The instruction in decode is at i_pc - 4; its condition is the
    // execute box's check of it.
    const uint32_t address = c.i_pc.q - 4;
    if (!c.e_cond_ok || c.i_dec_und_piped || c.i_dec_swi || c.i_dec_do_mul)
        return;
    if (c.i_dec_do_ls || c.i_dec_lsm_fast)
        ibox_memory(m, address);
    else if (c.i_dec_mcr || c.i_dec_mrc)
        ibox_coprocessor(m, address);
}
