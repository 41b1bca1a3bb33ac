#include "core/core_boxes.h"
#include "core/core_model.h"

namespace {

// Next grants, burst count and the idle bus, at every evaluation.
void arb_outputs(Core_signals& c)
{
    const uint32_t quiet = !(c.l_tst_treq || c.l_pm_mslprq);
    const uint32_t run = !c.c_reset;
    const uint32_t unlocked = !c.B_LOCK;

    // Fixed priority: test interface, DMA 0, DMA 1, data fill, instruction
    // fill, SB, write buffer; wb_dst_pri lifts the write buffer above data
    // fills. A fill or drain that holds the bus is not granted again at
    // once, so its bursts are separated by one arbitration.
    c.b_next_tic_gnt = run && c.l_tst_treq;
    c.b_next_dma0_gnt = run && quiet && unlocked && c.b_dma0_req;
    c.b_next_dma1_gnt = run && quiet && unlocked && c.b_dma1_req && !c.b_dma0_req;
    c.b_npr_req = quiet && unlocked && (c.b_dma0_req || c.b_dma1_req);
    c.b_next_dld_gnt = run && quiet && !c.b_npr_req && !c.b_dld_gnt.q && !c.b_dld_gnt_piped.q &&
                       !c.wb_dst_pri && c.m_dld_req;
    c.b_next_ild_gnt =
        run && quiet && unlocked && !c.b_npr_req && !c.b_next_dld_gnt && !c.b_ild_gnt.q && c.j_ild_req;
    c.b_next_sb_gnt = run && quiet && unlocked && !c.b_npr_req && !c.b_next_dld_gnt && !c.b_next_ild_gnt &&
                      c.sb_biu_request;
    c.b_next_wb_gnt = run && quiet && !c.b_npr_req && !c.b_next_dld_gnt && !c.b_next_ild_gnt &&
                      !c.b_next_sb_gnt && !c.b_wb_gnt.q && c.wb_dst_req;
    c.b_next_asb_idle = !(c.b_next_dma0_gnt || c.b_next_dma1_gnt || c.b_next_dld_gnt || c.b_next_ild_gnt ||
                          c.b_next_sb_gnt || c.b_next_wb_gnt);

    // Beats left of the burst on the bus.
    switch (c.B_TRAN & 3) {
    case 2: c.b_arb_new_tc = c.B_BS & 7; break;
    case 3: c.b_arb_new_tc = (c.b_arb_tc.q - 1) & 7; break;
    default: c.b_arb_new_tc = 0; break;
    }
    c.b_do_arb = !((c.b_dma1_gnt.q && c.b_dma1_req) || (c.b_arb_new_tc != 0 && !c.b_asb_idle.q) ||
                   (c.b_dma0_req && c.b_dma0_gnt.q));

    // Nobody owns the bus: an address-only transfer. A lock survives only a
    // read that ended without error, and only while the data side still
    // asks for it: a swap whose write aborts before the bus ends its lock
    // there (else no fetch would be granted again).
    if (!c.b_tic_gnt.q && c.b_asb_idle.q && c.rclkA_W) {
        c.B_TRAN = 0;
        c.B_LOCK = c.B_LOCK && !c.B_ERROR && !c.B_WRITE && c.m_lock;
    }

    c.B_RES = c.c_reset ? 0 : 3;
    c.b_asb_d_keeper = c.rclkA_d_waited_or_idle || c.rclkB;
    c.b_asb_a_keeper = c.rclkA_a_waited_or_idle || c.rclkB;
    c.b_apb_addr_on_asb = 0;
    c.b_set_apb_idle = 1;
}

}  // namespace

void arb_latch(Core_model& m)
{
    Core_signals& c = m.c;
    c.rclkB_W_do_arb = (c.c_reset || (!c.b_lat_WAIT.q && c.b_do_arb)) && !c.rclkA;
    c.rclkA_d_waited_or_idle = c.rclkA && (c.B_WAIT || (c.B_TRAN == 0 && !c.b_tic_gnt.q) || c.c_reset);
    c.rclkA_a_waited_or_idle = c.rclkA && (c.c_reset || ((c.B_WAIT || c.b_asb_idle.q) && !c.b_tic_gnt.q));
}

void arb_rise(Core_model& m)
{
    arb_outputs(m.c);
}

void arb_high(Core_model& m)
{
    Core_signals& c = m.c;
    arb_outputs(c);
    c.b_tic_gnt.d = c.b_next_tic_gnt;
    c.b_dma0_gnt.d = c.b_next_dma0_gnt;
    c.b_dma1_gnt.d = c.b_next_dma1_gnt;
    c.b_dld_gnt.d = c.b_next_dld_gnt;
    c.b_ild_gnt.d = c.b_next_ild_gnt;
    c.b_sb_gnt.d = c.b_next_sb_gnt;
    c.b_wb_gnt.d = c.b_next_wb_gnt;
    c.b_asb_idle.d = c.b_next_asb_idle;
    c.b_dld_gnt_piped.d = c.b_dld_gnt.q;
    c.b_arb_tc.d = c.b_arb_new_tc;
}

void arb_fall(Core_model& m)
{
    Core_signals& c = m.c;
    if (c.rclkB_W_do_arb) {
        c.b_tic_gnt.q = c.b_tic_gnt.d;
        c.b_dma0_gnt.q = c.b_dma0_gnt.d;
        c.b_dma1_gnt.q = c.b_dma1_gnt.d;
        c.b_dld_gnt.q = c.b_dld_gnt.d;
        c.b_ild_gnt.q = c.b_ild_gnt.d;
        c.b_sb_gnt.q = c.b_sb_gnt.d;
        c.b_wb_gnt.q = c.b_wb_gnt.d;
        c.b_asb_idle.q = c.b_asb_idle.d;
    }
    if (c.rclkB_W) {
        c.b_dld_gnt_piped.q = c.b_dld_gnt_piped.d;
        c.b_arb_tc.q = c.b_arb_tc.d;
    }
    arb_outputs(c);
}

void arb_low(Core_model& m)
{
    arb_outputs(m.c);
}

const char* arb_version()
{
    return "arb: fixed-priority ASB arbiter with burst count and lock";
}
