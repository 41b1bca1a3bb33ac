// Coprocessor 15 on the issue side: register 15's test LFSR and clock
// controls, and register 9's permission for user-mode read-buffer
// operations.
#include "core/core_boxes.h"
#include "core/core_model.h"
#include "core/dside.h"

void cp15_ibox_write(Core_model& m, uint32_t crn, uint32_t cop_opc)
{
    Core_signals& c = m.c;
    const uint32_t o = cop_opc & 0x7F;
    const uint32_t r15 = crn == 15;
    // The strobes are latches: both words take the decoded value.
    auto put = [](Core_latch& l, uint32_t v) { l.q = l.d = v; };
    put(c.i_mcr_ena_odd, r15 && o == 0x11);
    put(c.i_mcr_ena_even, r15 && o == 0x12);
    put(c.i_mcr_clr_lfsr, r15 && o == 0x14);
    put(c.i_mcr_lfsr_to_r14, r15 && o == 0x18);
    put(c.i_mcr_ena_clk_switch, r15 && o == 0x21);
    put(c.i_mcr_dis_clk_switch, r15 && o == 0x22);
    put(c.i_mcr_dis_nmclk_out, r15 && o == 0x24);
    put(c.i_mcr_wait_for_int, r15 && o == 0x28);
    put(c.i_sb_user_dis, crn == 9 && (o >> 4) == 4);
    put(c.i_sb_user_ena, crn == 9 && (o >> 4) == 5);
    put(c.i_lat_sb_user_ena, c.i_sb_user_ena.q);
    put(c.i_lat_sb_user_dis, c.i_sb_user_dis.q);

    // Each flag: set by its strobe, cleared by its clear strobe.
    auto update = [](uint32_t& flag, uint32_t set, uint32_t clear) {
        flag = (flag || set) && !clear;
    };
    update(c.i_lfsr_ctl_odd, c.i_mcr_ena_odd.q, c.i_mcr_clr_lfsr.q);
    update(c.i_lfsr_ctl_even, c.i_mcr_ena_even.q, c.i_mcr_clr_lfsr.q);
    update(c.i_clk_swt_ena, c.i_mcr_ena_clk_switch.q, c.i_mcr_dis_clk_switch.q);
    update(c.i_clk_wait_for_int, c.i_mcr_wait_for_int.q, c.i_mcr_dis_clk_switch.q);
    update(c.i_clk_dis_nmclk_out, c.i_mcr_dis_nmclk_out.q, 0);
    update(c.i_allow_user_mode_sb_mcr, c.i_sb_user_ena.q, c.i_sb_user_dis.q);
    m.i_clk_swt_ena_ext = c.i_clk_swt_ena;
    if (c.i_mcr_clr_lfsr.q) {
        c.i_lfsr_mux = 0;
        c.i_lfsr.q = c.i_lfsr.d = 0;
    }
    if (c.i_mcr_lfsr_to_r14.q)
        rfWrite(m, 14, 7, c.i_lfsr.q);
}

void cp15_lfsr_fold(Core_model& m, uint32_t word, uint32_t address)
{
    Core_signals& c = m.c;
    const uint32_t odd = (address >> 2) & 1;
    c.i_ld_lfsr.q = c.i_ld_lfsr.d = (odd ? c.i_lfsr_ctl_odd : c.i_lfsr_ctl_even) && c.icache_hit;
    c.i_disp_ext.q = c.i_disp_ext.d = (word << 2) | (word >> 30);
    const uint32_t l = c.i_lfsr.q;
    const uint32_t taps = ((l >> 31) ^ (l >> 16) ^ (l >> 9) ^ (l >> 6)) & 1;
    c.i_new_lfsr = (l << 1) ^ c.i_disp_ext.q ^ (taps ^ 1);
    c.i_hold_ld_lfsr = !c.i_ld_lfsr.q;
    if (!c.i_ld_lfsr.q)
        return;
    c.i_lfsr_mux = c.i_new_lfsr;
    c.i_lfsr.q = c.i_lfsr.d = c.i_new_lfsr;
}

// Reset: LFSR loading, clock switching and user read-buffer operations
// off; the LFSR itself keeps its value.
void cp15_ibox_reset(Core_model& m)
{
    Core_signals& c = m.c;
    c.i_lfsr_ctl_odd = c.i_lfsr_ctl_even = 0;
    c.i_clk_swt_ena = c.i_clk_wait_for_int = c.i_clk_dis_nmclk_out = 0;
    c.i_allow_user_mode_sb_mcr = 0;
    m.i_clk_swt_ena_ext = 0;
}
