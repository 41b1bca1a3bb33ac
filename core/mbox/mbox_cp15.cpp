// The data side's coprocessor-15 registers, phase by phase. A register
// read is decoded from the latched request in every evaluation and its data
// is ready in the cycle the request is taken; a register write is decoded
// the same way and the register, a latch, takes the written word at the
// edge of its gated clock: the control and domain registers at the falling
// edge of the write's cycle, the others at the next rising edge.
#include "core/mbox/mbox_cp15.h"

#include "core/core_boxes.h"
#include "core/core_model.h"
#include "core/dside.h"
#include "kernel/messages.h"

namespace {

// Register 3: domain i in bits 2i+1:2i.
uint32_t packed_domains(const Core_signals& c)
{
    uint32_t v = 0;
    for (int i = 0; i < 16; ++i)
        v |= (c.dom_reg[i] & 3) << (2 * i);
    return v;
}

void write_decode(Core_signals& c)
{
    const uint32_t wr = c.d_wr_cfg, crn = c.cfg_crn & 15;
    c.wr_cfg1 = wr && crn == 1;
    c.wr_cfg2 = wr && crn == 2;
    c.wr_cfg3 = wr && crn == 3;
    c.wr_cfg5 = wr && crn == 5;
    c.wr_cfg6 = wr && crn == 6;
    c.wr_cfg13 = wr && crn == 13;
    const uint32_t r14 = wr && crn == 14;
    c.wr_cfg14_dsa = r14 && c.m_db_dsa;
    c.wr_cfg14_dsd = r14 && c.m_db_dsd;
    c.wr_cfg14_dsdm = r14 && c.m_db_dsdm;
    c.wr_cfg14_dsc = r14 && c.m_db_dsc;
}

// The lines of a register access and of the maintenance operations, then
// the cycle.
void access_trace(const Core_model& m)
{
    const Core_signals& c = m.c;
    const struct {
        uint32_t on;
        const char* line;
    } lines[] = {
        {c.rd_cfg1, "reading ctl reg\n"},
        {c.rd_cfg2, "reading table base reg\n"},
        {c.rd_cfg3, "reading domain access reg\n"},
        {c.rd_cfg5, "reading fsr\n"},
        {c.rd_cfg6, "reading far\n"},
        {c.wr_cfg1, "writing ctl reg\n"},
        {c.wr_cfg2, "writing table_base reg\n"},
        {c.wr_cfg3, "writing domain access reg\n"},
        {c.wr_cfg5, "writing fsr\n"},
        {c.wr_cfg6, "writing far\n"},
        {c.d_dc_flush_all, "flush all dcache\n"},
        {c.d_dc_flush_ent, "flush entry dcache\n"},
        {c.d_dc_copyback_ent, "copyback entry dcache\n"},
        {c.d_dc_copyback_ent_flush, "copyback entry dcache flush\n"},
        {c.d_dc_drain_wb, "drain wb\n"},
        {c.d_dtb_flush_all, "flush all dtb\n"},
        {c.d_dtb_flush_ent, "flush ent dtb\n"},
    };
    for (const auto& l : lines)
        if (l.on)
            sim_print_ok("%s", l.line);
    sim_print_ok("config access in cycle %d\n", static_cast<int>(c.cycle));
}

// Inputs from what the issue side presents: register 14's selects and the
// lanes of the access's address.
void issue_inputs(Core_model& m)
{
    const Core_signals& c = m.c;
    Mbox_cp15_latches& l = m.dside.cp15;
    l.db_in[0] = c.i_db_dsa;
    l.db_in[1] = c.i_db_dsd;
    l.db_in[2] = c.i_db_dsdm;
    l.db_in[3] = c.i_db_dsc;
    // Big-endian: a byte at lane address XOR 3, a halfword at XOR 2.
    const uint32_t big = c.big_endian;
    const uint32_t byte = c.e_ls_byte_hold, half = byte || c.e_ls_hword_hold;
    l.endian_in[0] = (big && byte) ^ (c.e_new_ls_addr & 1);
    l.endian_in[1] = (big && half) ^ ((c.e_new_ls_addr >> 1) & 1);
    const uint32_t cache_addr = mbox_dcache_addr_in(c);
    l.dc_in[0] = (big && byte) ^ (cache_addr & 1);
    l.dc_in[1] = (big && half) ^ ((cache_addr >> 1) & 1);
}

// Inputs of the latches that take them at a rising edge.
void phase_a_inputs(Core_model& m)
{
    Core_signals& c = m.c;
    Mbox_cp15_latches& l = m.dside.cp15;
    const uint32_t v = c.d_hold, reset = c.c_reset;
    c.con_reg[2].d = v & 0xFFFFC000u;
    // Registers 5 and 6 take a fault's status and address or a register
    // write's word: their inputs are formed after the fault status
    // (mbox_fault_eval).
    l.pid_in = reset ? 0 : v & 0x7E000000u;
    l.dsa_in = l.dsd_in = l.dsdm_in = v;
    l.dsc_in = reset ? 0 : v;
    issue_inputs(m);
}

}  // namespace

void mbox_cp15_control_bits(Core_signals& c)
{
    const uint32_t ctl = c.con_reg[1].q;
    c.dtrans = ctl & 1;
    c.addr_flt_en = (ctl >> 1) & 1;
    c.cache_en = (ctl >> 2) & 1;
    c.wb_en = (ctl >> 3) & 1;
    c.big_endian = (ctl >> 7) & 1;
    c.system_bit = (ctl >> 8) & 1;
    c.rom_bit = (ctl >> 9) & 1;
    c.table_base = c.con_reg[2].q;
}

void mbox_cp15_read_decode(Core_signals& c)
{
    const uint32_t rd = c.d_rd_cfg, crn = c.cfg_crn & 15;
    c.rd_cfg1 = rd && crn == 1;
    c.rd_cfg2 = rd && crn == 2;
    c.rd_cfg3 = rd && crn == 3;
    c.rd_cfg5 = rd && crn == 5;
    c.rd_cfg6 = rd && crn == 6;
    c.rd_cfg13 = rd && crn == 13;
    c.rd_cfg14 = rd && crn == 14;
    c.rd_cfg_ctl = c.rd_cfg1 | c.rd_cfg2 << 1 | c.rd_cfg3 << 2 | c.rd_cfg5 << 3 | c.rd_cfg6 << 4 |
                   c.rd_cfg14 << 5 | c.rd_cfg13 << 6;
    c.rd_cfg0 = c.rd_cfg_ctl == 0;
    switch (c.rd_cfg_ctl) {
    case 0: c.cfg_load_data = dside_cp15_id; break;
    case 1:
    case 2:
        // Registers 1 and 2 read one combined word.
        c.cfg_load_data = (c.con_reg[2].q & 0xFFFFC000u) | (c.con_reg[1].q & 0x3FFF);
        break;
    case 4: c.cfg_load_data = packed_domains(c); break;
    case 8:
        c.cfg_load_data =
            (c.con_reg[5].q & 0x2FF) | (c.con_reg[2].q & 0xFFFFC000u) | (c.con_reg[1].q & 0x3C00);
        break;
    case 16: c.cfg_load_data = c.con_reg[6].q; break;
    case 32: {
        // Several selects at once drive nothing new: the last data stays.
        const uint32_t sel = c.m_db_dsd + c.m_db_dsdm + c.m_db_dsc;
        if (sel <= 1)
            c.cfg_load_data = c.m_db_dsd ? c.m_dsd : c.m_db_dsdm ? c.m_dsdm : c.m_db_dsc ? c.m_dsc : c.m_dsa;
        break;
    }
    case 64: c.cfg_load_data = c.m_pid; break;
    default: break;
    }
}

void mbox_cp15_latch(Core_model& m)
{
    Core_signals& c = m.c;
    const uint32_t a = c.phiA, reset = c.c_reset;
    c.phiB_wr_cfg1 = !a && (reset || c.wr_cfg1);
    c.phiA_wr_cfg2 = a && c.wr_cfg2;
    c.phiB_wr_cfg3 = !a && c.wr_cfg3;
    c.phiA_wr_cfg5 = a && (c.load_flt_reg || c.wr_cfg5);
    c.phiA_wr_cfg6 = a && (c.load_flt_reg || c.wr_cfg6);
    c.phiA_wr_cfg13 = a && (reset || c.wr_cfg13);
    c.phiA_wr_cfg14_dsa = a && c.wr_cfg14_dsa;
    c.phiA_wr_cfg14_dsd = a && c.wr_cfg14_dsd;
    c.phiA_wr_cfg14_dsdm = a && c.wr_cfg14_dsdm;
    c.phiA_wr_cfg14_dsc = a && (reset || c.wr_cfg14_dsc);
    // The issue side presents a request it issues at the rising edge itself,
    // with the box's clocks formed again: its inputs are formed with them.
    if (a)
        issue_inputs(m);
}

void mbox_cp15_rise(Core_model& m)
{
    Core_signals& c = m.c;
    const Mbox_cp15_latches& l = m.dside.cp15;
    if (c.phiA_wr_cfg2)
        c.con_reg[2].q = c.con_reg[2].d;
    // A fault or a register write.
    if (c.phiA_wr_cfg5)
        c.con_reg[5].q = c.con_reg[5].d;
    if (c.phiA_wr_cfg6)
        c.con_reg[6].q = c.con_reg[6].d;
    if (c.phiA_wr_cfg13)
        c.m_pid = l.pid_in;
    if (c.phiA_wr_cfg14_dsa)
        c.m_dsa = l.dsa_in;
    if (c.phiA_wr_cfg14_dsd)
        c.m_dsd = l.dsd_in;
    if (c.phiA_wr_cfg14_dsdm)
        c.m_dsdm = l.dsdm_in;
    if (c.phiA_wr_cfg14_dsc)
        c.m_dsc = l.dsc_in;
    c.m_db_dsa = l.db_in[0];
    c.m_db_dsd = l.db_in[1];
    c.m_db_dsdm = l.db_in[2];
    c.m_db_dsc = l.db_in[3];
    if (c.phiA_lat_addr) {
        c.endian_bit0 = l.endian_in[0];
        c.endian_bit1 = l.endian_in[1];
        c.endian_byte = c.endian_bit1 << 1 | c.endian_bit0;
    }
    if (c.phiA_cache_instr) {
        c.dc_bit0 = l.dc_in[0];
        c.dc_bit1 = l.dc_in[1];
        c.dc_byte = c.dc_bit1 << 1 | c.dc_bit0;
    }
}

void mbox_cp15_eval(Core_model& m)
{
    Core_signals& c = m.c;
    mbox_cp15_read_decode(c);
    c.cfg_m_dvalid = c.phiA && c.d_rd_cfg;
    if (c.phiA_falling_phase) {
        if (c.phiB_wr_cfg1) {
            c.con_reg[1].q = c.con_reg[1].d;
            if (!c.c_reset)
                sim_print_ok(c.d_hold & 1 ? "mbox Turning MMU ON in cycle %d\n"
                                          : "mbox Turning MMU OFF in cycle %d\n",
                             static_cast<int>(c.cycle));
        }
        if (c.phiB_wr_cfg3)
            for (int i = 0; i < 16; ++i)
                c.dom_reg[i] = (c.d_hold >> (2 * i)) & 3;
    }
    if (c.phiA && !c.phiA_rising_phase) {
        // Bits 6:4 always read as ones; reset leaves everything else off.
        c.m_new_config_ctlr = c.c_reset ? 0x70 : (c.d_hold & 0x338F) | 0x70;
        c.con_reg[1].d = c.m_new_config_ctlr;
    }
    if (!c.phiA)
        phase_a_inputs(m);
    write_decode(c);
    mbox_cp15_control_bits(c);
    if ((m.a_trace & 0x100000) && (c.d_rd_cfg || c.d_wr_cfg))
        access_trace(m);
}
