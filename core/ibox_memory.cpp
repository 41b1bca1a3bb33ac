// Loads, stores, load/store multiple and swap of the issue box.
//
// Until the data memory box is modelled, the issue box reaches memory
// through the core's data port, one access at a time.
#include "core/core_boxes.h"
#include "core/core_model.h"

namespace {

uint32_t port_read(Core_model& m, uint32_t address, int size)
{
    Core_data_port& p = m.data_port;
    if (!p.read) {
        core_model_bugchk(m, "IBOX - load with no data port");
        return 0;
    }
    return p.read(p.context, address, size);
}

void port_write(Core_model& m, uint32_t address, int size, uint32_t value)
{
    Core_data_port& p = m.data_port;
    if (!p.write) {
        core_model_bugchk(m, "IBOX - store with no data port");
        return;
    }
    p.write(p.context, address, size, value);
}

uint32_t load_value(Core_model& m, uint32_t address, const Core_signals& c)
{
    if (c.i_dec_ls_byte) {
        const uint32_t b = port_read(m, address, 1) & 0xFF;
        return c.i_dec_ls_sext ? static_cast<uint32_t>(static_cast<int32_t>(b << 24) >> 24) : b;
    }
    if (c.i_dec_ls_half) {
        const uint32_t h = port_read(m, address & ~1u, 2) & 0xFFFF;
        return c.i_dec_ls_sext ? static_cast<uint32_t>(static_cast<int32_t>(h << 16) >> 16) : h;
    }
    // A word load from an unaligned address is rotated into place.
    const uint32_t w = port_read(m, address & ~3u, 4);
    const uint32_t r = (address & 3) * 8;
    return r ? (w >> r) | (w << (32 - r)) : w;
}

void multiple(Core_model& m, uint32_t address)
{
    Core_signals& c = m.c;
    const uint32_t I = c.i_id.q;
    const uint32_t mode = c.e_cpsr_mode & 15;
    const uint32_t list = I & 0xFFFF;
    const uint32_t n = static_cast<uint32_t>(ibox::count_set_bits(list));
    const uint32_t pu = (I >> 23) & 3;
    c.i_lsm_lit = pu == 0 ? (n ? n - 1 : 0) : pu == 1 ? 0 : pu == 2 ? n : 1;
    c.i_lsm_cnt = n;
    // First cycle: the base plus or minus the start offset.
    ibox_decode(m);
    ibox_read_ports(m);
    ebox_operands(m);
    ebox_take_operands(m);
    ebox_network(m);
    const uint32_t base = c.e_rn;
    const uint32_t up = (I >> 23) & 1;
    uint32_t a = c.e_alu_out_temp & ~3u;
    const uint32_t bank = c.i_dec_lsm_user_regs ? 0 : mode;
    const uint32_t rn = (I >> 16) & 15;
    const uint32_t new_base = up ? base + 4 * n : base - 4 * n;
    c.i_dec_ldm_base_in_list = c.i_dec_new_ldm_base_in_list;
    const uint32_t write_back = (I >> 21) & 1;
    if (!((I >> 20) & 1)) {
        for (uint32_t r = 0; r < 16; ++r)
            if (list & (1u << r)) {
                // A stored PC is the instruction's address plus 12.
                const uint32_t v = r == 15 ? address + 12 : ibox_rf_read(m, r, bank, 0);
                port_write(m, a, 4, v);
                a += 4;
            }
        if (write_back)
            rfWrite(m, rn, mode, new_base);
        return;
    }
    if (write_back && !c.i_dec_ldm_base_in_list)
        rfWrite(m, rn, mode, new_base);
    for (uint32_t r = 0; r < 16; ++r) {
        if (!(list & (1u << r)))
            continue;
        const uint32_t v = port_read(m, a, 4);
        c.m_load_data = v;
        a += 4;
        if (r != 15) {
            rfWrite(m, r, bank, v);
            continue;
        }
        // The PC is taken from m_load_data when its load reaches write-back.
        if (c.i_dec_ldm_rfi && !c.e_mode_user) {
            // The status register comes back with the PC.
            ebox_status_read(m);
            if ((c.e_cpsr_mode >> 4) & 1) {
                ebox_write_flags(m, 2);
                ebox_write_mode(m, 2, v);
            } else {
                ebox_write_flags(m, 8);
                ebox_write_mode(m, 16, v);
            }
        }
    }
}

}  // namespace

void ibox_memory(Core_model& m, uint32_t address)
{
    Core_signals& c = m.c;
    const uint32_t I = c.i_id.q;
    const uint32_t mode = c.e_cpsr_mode & 15;
    c.e_dec_ls_pre_idx = c.i_dec_ls_pre_idx;
    c.e_dec_ls_half = c.i_dec_ls_half;
    if (c.i_dec_swp) {
        const uint32_t a = c.e_rn;
        const int size = c.i_dec_ls_byte ? 1 : 4;
        const uint32_t old = load_value(m, a, c);
        port_write(m, size == 4 ? a & ~3u : a, size, c.e_rs);
        c.m_load_data = old;
        rfWrite(m, (I >> 12) & 15, mode, old);
    } else if (c.i_dec_lsm_fast) {
        multiple(m, address);
    } else {
        // Halfwords are forced to halfword alignment unless alignment
        // faults are on.
        const uint32_t mask = c.addr_flt_en ? 0xFFFFFFFFu : (c.e_dec_ls_half ? ~1u : ~0u);
        const uint32_t a = (c.e_dec_ls_pre_idx ? c.e_alu_out_temp : c.e_rn) & mask;
        c.e_new_ls_addr = a;
        // The base write-back leaves the ALU first; a load into the base wins.
        if (c.i_dec_wr_wbus && !c.i_dec_kill_w_wr)
            rfWrite(m, c.i_dec_wr_w_num, mode, c.e_alu_out);
        if (c.i_dec_ls_read) {
            const uint32_t v = load_value(m, a, c);
            c.m_load_data = v;
            if (!c.i_dec_wr_l_pc)
                rfWrite(m, c.i_dec_wr_l_num, mode, v);
        } else {
            c.e_ls_st_data = c.e_rs;
            const int size = c.i_dec_ls_byte ? 1 : c.i_dec_ls_half ? 2 : 4;
            port_write(m, size == 4 ? a & ~3u : a, size, c.e_rs);
        }
    }
}

// Until the data memory box is modelled, every access through the port
// completes in the cycle it is made.
void ibox_data_port_status(Core_model& m)
{
    Core_signals& c = m.c;
    c.m_op_done_dc = c.m_op_done_dcb = 1;
    c.m_busy_dc = c.m_busy_dcb = 0;
    c.m_dvalid = 1;
}
