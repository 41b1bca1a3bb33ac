// The issue box: decode, issue and retirement, the register file and the
// choice of the next fetch address.
//
// An instruction's results are computed at the rising edge at which it
// issues from the decode stage: everything ahead of it has been computed in
// order by then, so the register file holds what forwarding would give it.
// Behind an access not yet done they are held in the retirement record
// (ibox_retire.cpp) until it is. The pipeline (ibox_pipe.cpp) decides,
// cycle by cycle, when that edge comes and when the fetch is redirected.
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
    // The instruction in decode is at i_pc - 4.
    const uint32_t address = c.i_pc.q - 4;
    c.i_pc_plus4 = c.i_pc.q + 4;
    ebox_status_read(m);
    ibox_decode(m);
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

    if (!cond)
        return;
    if (c.i_dec_und_piped || c.i_dec_swi) {
        exception_vector(c, c.i_dec_und_piped);
        c.i_new_pc_gets_vec = 1;
        c.i_take_exception = 1;
        rfWrite(m, 14, c.i_exc_mode & 15, c.e_alu_out);
        ebox_exception_entry(m, c.i_exc_mode);
        return;
    }
    if (c.i_dec_do_mul) {
        mul_start(m);
        if (c.i_dec_mull) {
            // The second cycle reads RdHi on the N bus and writes the
            // result (ibox_mull_high); the multiplier starts on what it
            // reads now.
            mul_finish(m, ibox_rf_read(m, (c.i_id.q >> 16) & 15, mode, 0));
            m.i_mull_pending = 1;
            return;
        }
        mul_finish(m, 0);
        rfWrite(m, (c.i_id.q >> 16) & 15, mode, c.e_mul_data_result[0]);
        if (c.i_dec_mul_cc) {
            c.m_load_data = c.e_mul_data_result[0];
            ebox_write_flags(m, 16);
        }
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
        // The fetch takes the target at this edge.
        if (c.i_dec_bl)
            rfWrite(m, 14, mode, c.e_alu_out);
        return;
    }
    if (c.i_dec_mcr || c.i_dec_mrc) {
        // Coprocessor 15 goes through the data side, which owns its registers.
        ibox_coprocessor(m, address);
        return;
    }
    if (c.i_dec_mov_rx_to_pc)
        return;
    // Data processing and status-register transfers.
    if (c.i_dec_msr_cpsr_cc)
        ebox_write_flags(m, 1);
    if (c.i_dec_msr_spsr_cc || c.i_dec_msr_spsr_mode)
        ebox_write_spsr(m, c.e_alu_out, c.i_dec_msr_spsr_cc, c.i_dec_msr_spsr_mode);
    if (c.i_dec_cc_mux_alu)
        ebox_write_flags(m, 4);
    if (c.i_dec_wr_wbus && !c.i_dec_kill_w_wr) {
        // A write of R15 leaves e_alu_out for the fetch, a cycle later.
        if (!c.i_dec_wr_w_pc)
            rfWrite(m, c.i_dec_wr_w_num, mode, c.e_alu_out);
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
}


void ibox_mull_high(Core_model& m)
{
    Core_signals& c = m.c;
    m.i_mull_pending = 0;
    const uint32_t mode = c.e_cpsr_mode & 15;
    const uint32_t lo_num = (c.i_id.q >> 12) & 15, hi_num = (c.i_id.q >> 16) & 15;
    mul_finish(m, ibox_rf_read(m, hi_num, mode, 0));
    rfWrite(m, lo_num, mode, c.e_mul_data_result[0]);
    rfWrite(m, hi_num, mode, c.e_mul_data_result[1]);
    if (c.i_dec_mul_cc) {
        c.m_load_data = c.e_mul_data_result[1];
        ebox_write_flags(m, 16);
    }
}

void ibox_sequence_kill(Core_model& m)
{
    m.i_lsm_store = m.i_lsm_wb = 0;
    m.i_mull_pending = m.i_mull_now = 0;
}

// An exception entry taken in place of an instruction (interrupts and
// prefetch aborts): the link is the decode stage's R15, i_pc + 4, less
// the entry's immediate (0 for interrupts, 4 for prefetch aborts); the
// vector is fetched once the entry reaches write-back.
void ibox_entry(Core_model& m, uint32_t mode, uint32_t immediate)
{
    Core_signals& c = m.c;
    rfWrite(m, 14, mode & 15, c.i_pc.q + 4 - immediate);
    ebox_exception_entry(m, mode);
}
