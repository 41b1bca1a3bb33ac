// The SDRAM controller's configuration registers: how a written value
// becomes timing, burst length and address masks, the read-back, the
// parity and interrupt bits, the configuration print and the self-checks.
#include "chip/base/sim_params.h"
#include "chip/sdram/sdram_ctl.h"
#include "kernel/messages.h"

namespace {

void reset_pin_checker(Sdram_ctl& u)
{
    ++u.rest.checker_resets;
    if (u.chip)
        sdram_pin_device_reset(*u.chip);
}

// Byte i of v replaced by byte i of from where bit i of enables is set.
uint32_t merge_bytes(uint32_t v, uint32_t from, uint32_t enables)
{
    for (int i = 0; i < 4; ++i)
        if (enables & (1u << i)) {
            const uint32_t m = 0xFFu << (8 * i);
            v = (v & ~m) | (from & m);
        }
    return v;
}

}  // namespace

void sdram_write_csr(Sdram_ctl& u, uint32_t value, uint32_t be)
{
    if (be & 1)
        u.little_endian_merge = (value & 2) ? 0 : 1;
    if (sim_params.major_stepping < 5)
        u.csr._R_sdram_ctl &= ~4u;
}

void sdram_write_memctl0(Sdram_ctl& u, uint32_t value, uint32_t be)
{
    if (be & 2) {
        u.max_burst_size = (value >> 12) & 0xF;
        u.T_cl_param = (value >> 8) & 0xF;
    }
    if (be & 1) {
        u.row_width = (value >> 4) & 0xF;
        u.col_width = value & 0xF;
        set_sdram_addr_bits(u, u.row_width, u.col_width);
    }
    reset_pin_checker(u);
}

void sdram_write_memctl1(Sdram_ctl& u, uint32_t value, uint32_t be)
{
    if (be & 4)
        u.T_dqm_param = 2;
    if (be & 2) {
        u.T_rrd_param = (value >> 12) & 0xF;
        u.T_rcd_param = ((value >> 8) & 0xF) + 1;
    }
    if (be & 1) {
        u.T_rmin_param = ((value >> 4) & 0xF) + 1;
        u.T_rp_param = (value & 0xF) + 1;
    }
    reset_pin_checker(u);
}

void set_sdram_addr_bits(Sdram_ctl& u, uint32_t r, uint32_t c)
{
    // Widths are 4-bit fields; a wider deposit is cut the same way.
    r &= 0xF;
    c &= 0xF;
    u.seg.col_mask = (1u << c) - 1;
    u.seg.row_mask = ((1u << r) - 1) << c;
    u.seg.bank_mask = 3u << (c + r);
    u.csr._R_sdram_memctl0 = (u.csr._R_sdram_memctl0 & ~0xFFu) | (r << 4) | c;
    u.art.sdram_memctl0_reset_val = (u.art.sdram_memctl0_reset_val & ~0xFFu) | (r << 4) | c;
}

// Each register reads back at the offset it is written at: quadword 0 low
// (ctl and stat), quadword 0 high (memctl0), quadword 1 low (memctl1),
// quadword 1 high (meminit).
uint32_t sdram_csr_read_value(const Sdram_ctl& u, uint32_t reg_address)
{
    switch (reg_address & 0x1FF) {
    case 0x0: return (u.csr._R_sdram_stat & 0xFFFF) << 16 | (u.csr._R_sdram_ctl & 0xFFFF);
    case 0x4: return u.csr._R_sdram_memctl0 & 0x0FFFFFFF;
    case 0x8: return u.csr._R_sdram_memctl1;
    case 0xC: return u.csr._R_sdram_meminit & 0xFFFFFF;
    default: return 0;
    }
}

void sdram_csr_update(Sdram_ctl& u)
{
    Sdram_csr& c = u.csr;
    const Sdram_asb_if& a = u.amba;
    if (u.reset->output() == 1) {
        c._R_sdram_stat = 0;
        c._R_sdram_ctl = u.art.sdram_ctl_reset_val;
        c._R_sdram_memctl0 = u.art.sdram_memctl0_reset_val;
        c._R_sdram_memctl1 = u.art.sdram_memctl1_reset_val;
        c._R_sdram_meminit = u.art.sdram_meminit_reset_val;
        sdram_write_csr(u, c._R_sdram_ctl, 15);
        sdram_write_memctl0(u, c._R_sdram_memctl0, 15);
        sdram_write_memctl1(u, c._R_sdram_memctl1, 15);
        return;
    }
    const uint32_t A = a._R_asb_wr_data_in;
    const uint32_t E = a._W_byten;
    const uint32_t q = (a._W_reg_address >> 3) & 7;
    if (a._W_wr_reg_low && q == 0) {
        c._R_sdram_ctl = merge_bytes(c._R_sdram_ctl, A, E & 3) & 0xFFFF;
        sdram_write_csr(u, A, E);
    }
    c._R_sdram_stat = (c._R_sdram_stat & ~0x107u) | (c.sticky_tbox_parity_err & 1) |
                      (c.sticky_pci_parity_err & 1) << 1 | (c.sticky_asb_parity_err & 1) << 2 |
                      (c.sticky_parity_intr & 1) << 8;
    if (a._W_wr_reg_hi && q == 0) {
        uint32_t v = merge_bytes(c._R_sdram_memctl0, A, (E >> 4) & 7);
        if (E & 0x80)
            v = (v & ~0x0F000000u) | (A & 0x0F000000u);
        c._R_sdram_memctl0 = v;
        sdram_write_memctl0(u, A, E >> 4);
    }
    if (a._W_wr_reg_low && q == 1) {
        c._R_sdram_memctl1 = merge_bytes(c._R_sdram_memctl1, A, E & 0xF);
        sdram_write_memctl1(u, A, E);
    }
    if (a._W_wr_reg_hi && q == 1)
        c._R_sdram_meminit = merge_bytes(c._R_sdram_meminit, A, (E >> 4) & 7);
}

void sdram_csr_read_update(Sdram_ctl& u)
{
    Sdram_csr& c = u.csr;
    Sdram_asb_if& a = u.amba;
    const uint32_t R = a._W_reg_address;
    const uint32_t E = a._W_byten;
    const uint32_t A = a._R_asb_wr_data_in;
    a._W_csr_rd_data = sdram_csr_read_value(u, R);
    c.status_reg_wr = a._W_wr_reg_low && ((R >> 3) & 7) == 0 && (E & 0xC) ? 1 : 0;
    c.asb_parity_err = c.pci_parity_err = c.tbox_parity_err = 0;
    c.en_tbox_parity_ck = (c._R_sdram_ctl >> 4) & 1;
    c.en_pci_parity_ck = (c._R_sdram_ctl >> 5) & 1;
    c.en_asb_parity_ck = (c._R_sdram_ctl >> 6) & 1;
    c.en_FIQ_intr = (c._R_sdram_ctl >> 8) & 1;
    c.en_IRQ_intr = (c._R_sdram_ctl >> 9) & 1;
    c.intr_on_parity_err = (c._R_sdram_ctl >> 10) & 1;
    const bool wr2 = c.status_reg_wr && (E & 4);
    c.clr_asb_parity_err_l = !(wr2 && (A >> 18) & 1);
    c.clr_pci_parity_err_l = !(wr2 && (A >> 17) & 1);
    c.clr_tbox_parity_err_l = !(wr2 && (A >> 16) & 1);
    c.clr_parity_intr_l = !(wr2 && (A >> 24) & 1);
    c.sticky_asb_parity_err = ((c._R_sdram_stat >> 2) & 1) & c.clr_asb_parity_err_l;
    c.sticky_pci_parity_err = ((c._R_sdram_stat >> 1) & 1) & c.clr_pci_parity_err_l;
    c.sticky_tbox_parity_err = (c._R_sdram_stat & 1) & c.clr_tbox_parity_err_l;
    c.sticky_parity_intr = ((c._R_sdram_stat >> 8) & 1) & c.clr_parity_intr_l;
    c.gen_parity_intr = 0;
    c.gen_irq = ((c._R_sdram_ctl >> 9) & 1) & c.sticky_parity_intr;
    c.gen_fiq = ((c._R_sdram_ctl >> 8) & 1) & c.sticky_parity_intr;
}

void sdram_assertion_checks(Sdram_ctl& u)
{
    if (u.sm0.ld_packet && u.sm1.ld_packet)
        sim_error("Simultaneous loading of SM0 and SM1 burst packets in burst dispatch pipe.\n");
    const Sdram_segmenter& s = u.seg;
    if (!s.pci_ref && s.rd_or_wr && s.byte_mask != 255 && s.adjusted_xfer_cnt != 1)
        sim_error("SDRAM ref detected with non-full byte mask and qwd xfer cnt != 1\n");
    auto cmd = [](uint32_t st) { return st == SM_RAS || st == SM_CAS; };
    if (cmd(u.sm0.next_state) && (cmd(u.sm1.next_state) || u.prch_selected))
        sim_error("Conflicting pin command state detected in sdram_assertion_checks()\n");
    if (cmd(u.sm1.next_state) && (cmd(u.sm0.next_state) || u.prch_selected))
        sim_error("Conflicting pin command state detected in sdram_assertion_checks()\n");
}

void print_sdram_config(const Sdram_ctl& u)
{
    sim_print("\nSDRAM controller configuration:  \n");
    sim_print("CAS latency:  %d sdram cycles\n", static_cast<int>(u.T_cl_param));
    sim_print("RAS-to-CAS latency:      %d sdram cycles\n", static_cast<int>(u.T_rcd_param));
    sim_print("PCH-to-RAS latency:      %d sdram cycles\n", static_cast<int>(u.T_rp_param));
    sim_print("RAS-to-RAS latency:      %d sdram cycles\n", static_cast<int>(u.T_rrd_param));
    sim_print("DQM-to-rd_data latency:  %d sdram cycles\n", static_cast<int>(u.T_dqm_param));
    sim_print("RAS-to-PCH latency:      %d sdram cycles\n", static_cast<int>(u.T_rmin_param));
    sim_print("max open row time:       %d sdram cycles\n", static_cast<int>(u.T_rmax_param));
    sim_print("max burst length:        %d qwds\n", static_cast<int>(u.max_burst_size));
    sim_print("bank addr bits:          %06X", u.seg.bank_mask);
    if (u.seg.virt_bank_mask)
        sim_print(";  virtual bank addr bits:        %X\n", u.seg.virt_bank_mask);
    else
        sim_print("\n");
    sim_print("row addr bits:           %06X\n", u.seg.row_mask);
    sim_print("col addr bits:           %06X\n", u.seg.col_mask);
    sim_print("\nUnaligned T-fifo byte merge:  %s\n", u.little_endian_merge ? "little endian" : "big endian");
}
