// The issue box: takes each fetched word into its decode stage, issues it
// to the execute box and the multiplier, retires its results into the
// register file and chooses the next fetch address.
//
// Instructions are issued one at a time: each runs decode, operand read,
// execute and write-back before the next word is fetched, so no operand is
// ever forwarded and no interlock is needed.
#include "core/core_boxes.h"
#include "core/core_model.h"
#include "core/dside.h"
#include "kernel/messages.h"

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

namespace {

// The vector and mode of the exception raised by the instruction issued now.
void exception_vector(Core_signals& c, uint32_t undefined)
{
    const uint32_t f = c.e_cpsr_mode & 0x40;
    if (c.c_reset) {
        c.i_exc_vec = 0x00;
        c.i_exc_mode = 0xD3;
    } else if (undefined) {
        c.i_exc_vec = 0x04;
        c.i_exc_mode = 0x9B | f;
    } else {
        c.i_exc_vec = 0x08;
        c.i_exc_mode = 0x93 | f;
    }
    if (c.j_exc_vectors_high)
        c.i_exc_vec |= 0xFFFF0000u;
}

}  // namespace

void ibox_reset(Core_model& m)
{
    Core_signals& c = m.c;
    exception_vector(c, 0);
    c.i_new_pc_gets_vec = 1;
    c.i_take_exception = 1;
    c.e_exc_mode = 0xD3;
    c.e_cpsr_mode = 0xD3;
    ebox_status_read(m);
    c.i_id_v = 0;
    c.i_pc_v.q = 0;
    c.i_latch_doing_lsm.q = 0;
    c.i_lsm_reg_msk.q = 0;
    ibox_set_pc(c, c.i_exc_vec);
}

// Runs the fetched word through decode, execute and write-back.
void ibox_issue(Core_model& m)
{
    Core_signals& c = m.c;
    const uint32_t address = c.i_pc.q;
    c.i_id.d = c.i_ib;
    c.i_id.q = c.i_ib;
    c.i_id_v = 1;
    c.i_ib_v = 0;
    c.i_pc.q = address + 4;
    c.i_pc_plus4 = address + 8;
    c.i_new_pc_gets_vec = 0;
    c.i_take_exception = 0;
    c.i_dec_und_lat = 0;
    c.i_lsm_reg_msk.q = c.i_ib & 0xFFFF;
    cp15_lfsr_fold(m, c.i_ib, address);
    ebox_status_read(m);
    ibox_decode(m);
    if (c.i_dec_und) {
        // Issued as an undefined-instruction entry.
        c.i_dec_und_lat = 1;
        ibox_decode(m);
    }
    c.i_m_mux_sel_alu_l = c.i_m_mux_sel_alub_l = c.i_m_mux_sel_ld_l = 1;
    c.i_n_mux_sel_alu_l = c.i_n_mux_sel_alub_l = c.i_n_mux_sel_ld_l = 1;
    c.i_s_mux_sel_alu_l = c.i_s_mux_sel_alub_l = c.i_s_mux_sel_ld_l = 1;
    ibox_read_ports(m);
    ebox_operands(m);
    if (c.i_dec_sc_rs) {
        // The shift amount comes from Rs, latched a cycle ahead.
        c.e_rs = c.e_mux_rs;
        ibox_decode(m);
    }
    ebox_take_operands(m);
    ebox_network(m);
    const uint32_t cond = ebox_condition(m, c.i_id.q, 0);
    const uint32_t mode = c.e_cpsr_mode & 15;
    const uint32_t m32 = (c.e_cpsr_mode >> 4) & 1;
    uint32_t next = address + 4;

    if (!cond) {
        ibox_set_pc(c, next);
        return;
    }
    if (c.i_dec_und_piped || c.i_dec_swi) {
        exception_vector(c, c.i_dec_und_piped);
        c.i_new_pc_gets_vec = 1;
        c.i_take_exception = 1;
        rfWrite(m, 14, c.i_exc_mode & 15, c.e_alu_out);
        ebox_exception_entry(m, c.i_exc_mode);
        ibox_set_pc(c, c.i_exc_vec);
        return;
    }
    if (c.i_dec_do_mul) {
        const uint32_t lo_num = (c.i_id.q >> 12) & 15, hi_num = (c.i_id.q >> 16) & 15;
        mul_start(m);
        uint32_t rn_high = 0;
        if (c.i_dec_mull) {
            // The second half reads RdHi on the N bus.
            rn_high = ibox_rf_read(m, hi_num, mode, 0);
        }
        mul_finish(m, rn_high);
        if (c.i_dec_mull) {
            rfWrite(m, lo_num, mode, c.e_mul_data_result[0]);
            rfWrite(m, hi_num, mode, c.e_mul_data_result[1]);
        } else {
            rfWrite(m, hi_num, mode, c.e_mul_data_result[0]);
        }
        if (c.i_dec_mul_cc) {
            c.m_load_data = c.e_mul_long ? c.e_mul_data_result[1] : c.e_mul_data_result[0];
            ebox_write_flags(m, 16);
        }
        ibox_set_pc(c, next);
        return;
    }
    if (c.i_dec_do_ls || c.i_dec_lsm_fast) {
        ibox_memory(m, address);
        return;
    }
    if (c.i_dec_br) {
        c.i_br_disp_sxt = (static_cast<uint32_t>(static_cast<int32_t>(c.i_id.q << 8) >> 6));
        c.i_br_disp = c.i_br_disp_sxt;
        c.i_pc_disp_adder = c.i_br_disp + c.i_pc.q + 4;
        c.i_new_pc_gets_br_pc = 1;
        if (c.i_dec_bl)
            rfWrite(m, 14, mode, c.e_alu_out);
        ibox_set_pc(c, c.i_pc_disp_adder);
        return;
    }
    if (c.i_dec_mcr || c.i_dec_mrc) {
        // Coprocessor 15 goes through the data side, which owns its registers.
        ibox_coprocessor(m, address);
        return;
    }
    if (c.i_dec_mov_rx_to_pc) {
        c.i_new_pc_gets_rs = 1;
        c.i_br_pc = c.i_rf_rd_ibox_rm;
        ibox_set_pc(c, c.i_br_pc);
        return;
    }
    // Data processing and status-register transfers.
    if (c.i_dec_msr_cpsr_cc)
        ebox_write_flags(m, 1);
    if (c.i_dec_msr_spsr_cc || c.i_dec_msr_spsr_mode)
        ebox_write_spsr(m, c.e_alu_out, c.i_dec_msr_spsr_cc, c.i_dec_msr_spsr_mode);
    if (c.i_dec_cc_mux_alu)
        ebox_write_flags(m, 4);
    if (c.i_dec_wr_wbus && !c.i_dec_kill_w_wr) {
        if (c.i_dec_wr_w_pc) {
            c.i_new_pc_gets_wbus = 1;
            next = c.e_alu_out;
        } else {
            rfWrite(m, c.i_dec_wr_w_num, mode, c.e_alu_out);
        }
    }
    if (c.i_dec_cc_mux_rfi && !c.i_dec_26bit_psr_wr) {
        // A flag-setting write of R15 returns from an exception.
        if (m32) {
            ebox_write_flags(m, 2);
            if (!c.e_mode_user)
                ebox_write_mode(m, 2, 0);
        } else {
            ebox_write_flags(m, 1);
            if (!c.e_mode_user)
                ebox_write_mode(m, 8, 0);
        }
    }
    if (c.i_dec_msr_cpsr_mode)
        ebox_write_mode(m, 4, 0);
    ibox_set_pc(c, next);
}

// ---- phases ----

// Interrupt sampling at every rising edge: a mask bit must have been clear
// for three cycles before its interrupt is taken.
void ibox_interrupts(Core_model& m)
{
    Core_signals& c = m.c;
    c.i_del_irq[2].q = c.i_del_irq[1].q;
    c.i_del_irq[1].q = c.i_del_irq[0].q;
    c.i_del_irq[0].q = (c.e_cpsr_mode >> 7) & 1;
    c.i_del_fiq[2].q = c.i_del_fiq[1].q;
    c.i_del_fiq[1].q = c.i_del_fiq[0].q;
    c.i_del_fiq[0].q = (c.e_cpsr_mode >> 6) & 1;
    c.i_ena_irq = !((c.e_cpsr_mode >> 7) & 1) && !c.i_del_irq[2].q;
    c.i_ena_fiq = !((c.e_cpsr_mode >> 6) & 1) && !c.i_del_fiq[2].q;
    c.i_piped_irq.q = c.x_irq.q;
    c.i_piped_fiq.q = c.x_fiq.q;
    c.x_irq.q = c.k_irq_sync_h;
    c.x_fiq.q = c.k_fiq_sync_h;
    c.i_int_pnd = ((c.x_irq.q && c.i_ena_irq) || (c.x_fiq.q && c.i_ena_fiq)) && !c.j_imm_err &&
                  !c.i_saw_imm_err;
}

// An exception taken in place of the fetched word at address: interrupts
// (link: the word's address plus 4) and prefetch aborts (plus 4 as well).
void ibox_entry(Core_model& m, uint32_t address, uint32_t vector, uint32_t mode)
{
    Core_signals& c = m.c;
    c.i_exc_vec = vector | (c.j_exc_vectors_high ? 0xFFFF0000u : 0);
    c.i_exc_mode = mode;
    c.i_new_pc_gets_vec = 1;
    c.i_take_exception = 1;
    c.i_ib_v = 0;
    c.i_id_v = 0;
    rfWrite(m, 14, mode & 15, address + 4);
    ebox_exception_entry(m, mode);
    ibox_set_pc(c, c.i_exc_vec);
}

void ibox_rise(Core_model& m)
{
    Core_signals& c = m.c;
    if (c.c_reset) {
        ibox_reset(m);
        return;
    }
    c.i_pc_v.q = 1;
    ibox_interrupts(m);
    if (m.dside.busy) {
        // The data side decides the next address.
        c.i_pc_v.q = 0;
        return;
    }
    if (!c.i_ib_v)
        return;
    const uint32_t f = c.e_cpsr_mode & 0x40;
    c.i_req_fiq.q = c.i_int_pnd && c.x_fiq.q && c.i_ena_fiq;
    c.i_req_irq.q = c.i_int_pnd && c.x_irq.q && c.i_ena_irq && !c.i_req_fiq.q;
    c.i_int_req = c.i_req_fiq.q || c.i_req_irq.q;
    if (c.j_imm_err) {
        // The word could not be fetched: a prefetch abort.
        c.j_imm_err = 0;
        ibox_entry(m, c.i_pc.q, 0x0C, 0x97 | f);
    } else if (c.i_req_fiq.q) {
        ibox_entry(m, c.i_pc.q, 0x1C, 0xD1);
    } else if (c.i_req_irq.q) {
        ibox_entry(m, c.i_pc.q, 0x18, 0x92 | f);
    } else {
        ibox_issue(m);
    }
    c.i_req_fiq.q = c.i_req_irq.q = 0;
    c.i_int_req = 0;
}
