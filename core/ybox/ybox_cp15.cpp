// The fetch box's side of a coprocessor-15 write. The command latches take
// the issue box's strobes of the instruction in execute; the write's
// register copies and the translation buffer's invalidation happen at the
// rising edge after the write's write-back cycle, the cache's flush in the
// phase B after that edge. The data is the source register value the issue
// box pipes along with the write (i_piped_rm[1]), not the data side's.
#include "core/core_boxes.h"
#include "core/core_model.h"

namespace {

inline uint32_t b(bool x)
{
    return x ? 1u : 0u;
}

}  // namespace

void ybox_cp15_inputs(Core_model& m)
{
    Core_signals& c = m.c;
    Ybox_inputs& in = m.icache.in;
    const uint32_t do_mcr = c.i_buf_ld_do_mcr[2].q, cp_data = c.i_piped_rm[1].q;
    in.icrn_B = c.i_buf_ld_crn[0].q;
    in.j_wr_pid = c.i_wr_pid;
    in.j_db_isac = c.i_db_isac;
    in.itb_flush_all_B = c.i_itb_flush_all;
    c.i_flush_icache_B.d = c.i_ic_flush_all;
    c.i_flush_icache_W.d = b(c.i_flush_icache_B.q && do_mcr);
    in.write_cfg_data_pipe = cp_data;
    in.itable_ctl = c.c_reset ? 0 : cp_data & 0x3FFF;
    in.itable_base = cp_data & 0xFFFFC000u;
    in.idom_data = cp_data;
    in.j_pid = c.c_reset ? 0 : cp_data;
    // Reset writes the breakpoint register too, switched off.
    in.j_isac = c.c_reset ? cp_data & ~1u : cp_data;
}

void ybox_cp15_latch(Core_model& m)
{
    Core_signals& c = m.c;
    const uint32_t a = c.phiA, do_mcr = c.i_buf_ld_do_mcr[2].q, reset = c.c_reset;
    c.phiA_itb_flush_all_W = b(a && c.itb_flush_all_B && do_mcr);
    c.phiA_write_ictl_reg = b(a && (reset || (c.icrn_B == 1 && do_mcr)));
    c.phiA_write_itb_reg = b(a && c.icrn_B == 2 && do_mcr);
    c.phiA_write_idom_reg = b(a && c.icrn_B == 3 && do_mcr);
    c.phiA_write_pid = b(a && (reset || (do_mcr && c.j_wr_pid)));
    c.phiA_write_isac = b(a && (reset || (do_mcr && c.j_db_isac)));
}

void ybox_cp15_rise(Core_model& m)
{
    Core_signals& c = m.c;
    const Ybox_inputs& in = m.icache.in;
    c.icrn_B = in.icrn_B;
    c.j_wr_pid = in.j_wr_pid;
    c.j_db_isac = in.j_db_isac;
    c.itb_flush_all_B = in.itb_flush_all_B;
    c.i_flush_icache_B.q = c.i_flush_icache_B.d;
    c.i_flush_icache_W.q = c.i_flush_icache_W.d;
    c.write_cfg_data_pipe = in.write_cfg_data_pipe;
    if (c.phiA_write_itb_reg)
        c.itable_base = in.itable_base;
    if (c.phiA_write_isac)
        c.j_isac = in.j_isac;
    if (c.phiA_write_pid)
        c.j_pid = in.j_pid;
    if (c.phiA_write_ictl_reg)
        c.itable_ctl = in.itable_ctl;
    if (c.phiA_write_idom_reg)
        c.idom_data = in.idom_data;
    // Decoded at every edge, so that a value deposited between cycles
    // counts from the next one as a written one does.
    itb_decode_control(m);
}

void ybox_cp15_phase_a(Core_model& m)
{
    Core_signals& c = m.c;
    if (c.phiA_itb_flush_all_W)
        for (int e = 0; e < 32; ++e)
            m.icache.itb[3 * e] &= ~1u;
    if (c.phiA_write_idom_reg)
        for (uint32_t d = 0; d < 16; ++d)
            c.idom_reg[d] = (c.idom_data >> (2 * d)) & 3;
}
