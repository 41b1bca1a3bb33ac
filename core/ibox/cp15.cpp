// Coprocessor 15 on the issue side: register 15's test LFSR and clock
// controls, and register 9's permission for user-mode read-buffer
// operations. The strobes come from the MCR in write-back and are latched
// at every rising edge, so each stands for the cycle after the MCR's
// write-back cycle; the flags follow them while the write-back stage is
// clocked. The LFSR folds each word decode accepts from the instruction
// cache, a cycle after it is accepted.
#include "core/core_boxes.h"
#include "core/core_model.h"
#include "core/dside.h"

namespace {

inline uint32_t rotl2(uint32_t w)
{
    return (w << 2) | (w >> 30);
}

// The register-15 and register-9 strobes, latched at every rising edge.
constexpr Core_latch Core_signals::*strobe_latches[] = {
    &Core_signals::i_mcr_ena_odd,        &Core_signals::i_mcr_ena_even,
    &Core_signals::i_mcr_clr_lfsr,       &Core_signals::i_mcr_lfsr_to_r14,
    &Core_signals::i_mcr_ena_clk_switch, &Core_signals::i_mcr_dis_clk_switch,
    &Core_signals::i_mcr_dis_nmclk_out,  &Core_signals::i_mcr_wait_for_int,
    &Core_signals::i_sb_user_dis,        &Core_signals::i_sb_user_ena};

}  // namespace

void cp15_ibox_inputs(Core_model& m)
{
    Core_signals& c = m.c;
    const uint32_t crn = c.i_buf_ld_crn[2].q, o = c.i_buf_ld_cop_opc[2].q & 0x7F;
    const uint32_t d = c.i_buf_ld_do_mcr[2].q;
    const uint32_t r15 = d && crn == 15;
    c.i_mcr_ena_odd.d = r15 && o == 0x11;
    c.i_mcr_ena_even.d = r15 && o == 0x12;
    c.i_mcr_clr_lfsr.d = r15 && o == 0x14;
    c.i_mcr_lfsr_to_r14.d = r15 && o == 0x18;
    c.i_mcr_ena_clk_switch.d = r15 && o == 0x21;
    c.i_mcr_dis_clk_switch.d = r15 && o == 0x22;
    c.i_mcr_dis_nmclk_out.d = r15 && o == 0x24;
    c.i_mcr_wait_for_int.d = r15 && o == 0x28;
    c.i_sb_user_dis.d = d && crn == 9 && (o >> 4) == 4;
    c.i_sb_user_ena.d = d && crn == 9 && (o >> 4) == 5;
    const uint32_t ctl = (c.i_ic_pc.q >> 2) & 1 ? c.i_lfsr_ctl_odd : c.i_lfsr_ctl_even;
    c.i_ld_lfsr.d = !c.i_hold_I && ctl && c.icache_hit && c.i_ib_v;
}

void cp15_ibox_strobes(Core_signals& c)
{
    const uint32_t crn = c.i_buf_ld_crn[0].q, o = c.i_buf_ld_cop_opc[0].q & 0x7F;
    const uint32_t crm = o & 15, opc2 = o >> 4;
    const uint32_t c7 = crn == 7, c8 = crn == 8, c9 = crn == 9, c14 = crn == 14;
    c.i_ic_flush_all = c7 && (o == 0x05 || o == 0x07);
    c.i_dc_flush_all = c7 && (o == 0x06 || o == 0x07);
    c.i_dc_flush_ent = c7 && o == 0x16;
    c.i_dc_copyback_ent = c7 && o == 0x1A;
    c.i_dc_copyback_ent_flush = c7 && o == 0x1E;
    c.i_dc_drain_wb = c7 && o == 0x4A;
    c.i_itb_flush_all = c8 && (o == 0x05 || o == 0x07);
    c.i_dtb_flush_all = c8 && (o == 0x06 || o == 0x07);
    c.i_dtb_flush_ent = c8 && o == 0x16;
    c.i_sb_inv_all = c9 && opc2 == 0;
    c.i_sb_inv_ent = c9 && opc2 == 1;
    c.i_sb_load = c9 && opc2 == 2;
    c.i_sb_dl = (crm >> 2) & 3;
    c.i_sb_bn = crm & 3;
    c.i_wr_pid = crn == 13 && o == 0;
    c.i_db_dsa = c14 && crm == 0;
    c.i_db_dsd = c14 && crm == 1;
    c.i_db_dsdm = c14 && crm == 2;
    c.i_db_dsc = c14 && crm == 3;
    c.i_db_isac = c14 && crm == 8;
}

void cp15_ibox_network(Core_signals& c)
{

    const uint32_t l = c.i_lfsr.q;
    // Bit 0 takes the complement of taps 31, 16, 9 and 6.
    const uint32_t taps = ((l >> 31) ^ (l >> 16) ^ (l >> 9) ^ (l >> 6)) & 1;
    c.i_new_lfsr = (l << 1) ^ c.i_disp_ext.q ^ (taps ^ 1);
    c.i_lfsr_mux = c.i_piped_mcr_clr_lfsr.q ? 0 : c.i_new_lfsr;
    c.i_hold_ld_lfsr = !c.i_piped_mcr_clr_lfsr.q && !c.i_ld_lfsr.q;
    c.i_pcQue_4_mux = c.i_mcr_lfsr_to_r14.q ? c.i_lfsr.q : c.i_pcQue[2].q;
}

void cp15_ibox_rise(Core_model& m)
{
    Core_signals& c = m.c;
    // The LFSR takes the word accepted at the edge before (or its clear).
    if (!c.i_hold_ld_lfsr)
        c.i_lfsr.q = c.i_lfsr.d = c.i_lfsr_mux;
    c.i_piped_mcr_clr_lfsr.q = c.i_mcr_clr_lfsr.q;
    c.i_lat_sb_user_ena.q = c.i_sb_user_ena.q;
    c.i_lat_sb_user_dis.q = c.i_sb_user_dis.q;
    for (Core_latch Core_signals::*s : strobe_latches)
        (c.*s).q = (c.*s).d;
    c.i_ld_lfsr.q = c.i_ld_lfsr.d;
    if (c.phiA_I)
        c.i_disp_ext.q = c.i_disp_ext.d = rotl2(c.i_ib);
    // The MCR's source register, for the instruction side.
    if (c.phiA_do_mcr)
        c.i_piped_rm[1].q = c.i_piped_rm[0].q;
    if (c.phiA_E)
        c.i_piped_rm[0].q = c.i_rf_rd_ibox_rm;
    if (!c.phiA_BW)
        return;
    // Each flag: set by its strobe, cleared by its clear strobe, while the
    // write-back stage is clocked.
    auto update = [](uint32_t& flag, uint32_t set, uint32_t clear) { flag = (flag || set) && !clear; };
    update(c.i_lfsr_ctl_odd, c.i_mcr_ena_odd.q, c.i_mcr_clr_lfsr.q);
    update(c.i_lfsr_ctl_even, c.i_mcr_ena_even.q, c.i_mcr_clr_lfsr.q);
    update(c.i_clk_swt_ena, c.i_mcr_ena_clk_switch.q, c.i_mcr_dis_clk_switch.q);
    update(c.i_clk_wait_for_int, c.i_mcr_wait_for_int.q, c.i_mcr_dis_clk_switch.q);
    update(c.i_clk_dis_nmclk_out, c.i_mcr_dis_nmclk_out.q, 0);
    update(c.i_allow_user_mode_sb_mcr, c.i_sb_user_ena.q, c.i_sb_user_dis.q);
    m.i_clk_swt_ena_ext = c.i_clk_swt_ena;
    // The abort link's write carries the LFSR.
    if (c.i_mcr_lfsr_to_r14.q)
        rfWrite(m, 14, 7, c.i_lfsr.q);
}

// Reset: LFSR loading, clock switching and user read-buffer operations
// off, no strobe; the LFSR itself keeps its value.
void cp15_ibox_reset(Core_model& m)
{
    Core_signals& c = m.c;
    c.i_lfsr_ctl_odd = c.i_lfsr_ctl_even = 0;
    c.i_clk_swt_ena = c.i_clk_wait_for_int = c.i_clk_dis_nmclk_out = 0;
    c.i_allow_user_mode_sb_mcr = 0;
    m.i_clk_swt_ena_ext = 0;
    for (Core_latch Core_signals::*s : strobe_latches)
        (c.*s).q = (c.*s).d = 0;
    c.i_piped_mcr_clr_lfsr.q = c.i_piped_mcr_clr_lfsr.d = 0;
    c.i_ld_lfsr.q = c.i_ld_lfsr.d = 0;
}
