// The issue box's pipeline: fetch (F), decode (I), execute (E) and buffer
// write (BW); the issue buffers that carry an instruction from E to
// write-back; forwarding, the register-dirty stall and the holds; the
// load/store-multiple and swap sequencer; the program counter, exception
// vectors and interrupts.
//
// Each evaluation recomputes the network in one order: decode, sequencer,
// forwarding, dirty stall, holds, new-PC selectors, PC multiplexers, the
// write ports' copies; the condition is the execute box's check of the
// instruction in decode. The low evaluation then computes the latch
// inputs, and the rising edge writes the register file from write-back and
// transfers them behind the stages' gated clocks.
#include "core/core_boxes.h"
#include "core/core_model.h"
#include "core/dside.h"
#include "kernel/messages.h"
#include "kernel/state/state.h"

namespace {

inline uint32_t b(bool x)
{
    return x ? 1u : 0u;
}

// Transfers at a stage's edge: element e of every buffer field takes its
// input. The fields are named at compile time and e is a constant, so each
// transfer is one load and one store at a fixed offset.
template <int e, auto... F>
inline void take_fields(Core_signals& c)
{
    (((c.*F)[e].q = (c.*F)[e].d), ...);
}

template <int e>
void transfer(Core_signals& c)
{
    using S = Core_signals;
    take_fields<e, &S::i_buf_alu_v, &S::i_buf_alu_rn, &S::i_buf_alu_md, &S::i_buf_alu_wr_pc,
                &S::i_buf_alu_cc_mux_alu, &S::i_buf_alu_cc_mux_rfi, &S::i_buf_alu_cc_mux_msr,
                &S::i_buf_alu_cpsr_mux_msr, &S::i_buf_alu_spsr_cc_wr, &S::i_buf_alu_spsr_mode_wr,
                &S::i_buf_alu_swi, &S::i_buf_alu_und, &S::i_buf_alu_sync, &S::i_buf_alu_imm_err,
                &S::i_buf_alu_irq, &S::i_buf_alu_fiq, &S::i_buf_alu_ldm_base_fixup, &S::i_buf_alu_data>(c);
    take_fields<e, &S::i_buf_ld_v, &S::i_buf_ld_rn, &S::i_buf_ld_md, &S::i_buf_ld_crn, &S::i_buf_ld_cop_opc,
                &S::i_buf_ld_wr_pc, &S::i_buf_ld_do_ld, &S::i_buf_ld_do_st, &S::i_buf_ld_do_mul,
                &S::i_buf_ld_mul_cc, &S::i_buf_ld_ldm_rfi, &S::i_buf_ld_do_mcr, &S::i_buf_ld_do_mrc,
                &S::i_buf_ld_x>(c);
    if constexpr (e == 0) {
        c.i_buf_ld_swp[0].q = c.i_buf_ld_swp[0].d;
        c.i_pcQue[0].q = c.i_pcQue[0].d;
        c.i_instr_in_pipe[0].q = c.i_instr_in_pipe[0].d;
    } else {
        c.i_pcQue[2].q = c.i_pcQue[2].d;
        c.i_instr_in_pipe[4].q = c.i_instr_in_pipe[4].d;
        c.i_instr_in_pipe[2].q = c.i_instr_in_pipe[2].d;
    }
}

// One operand bus's forwarding: load in E (stall), ALU result in E, load
// data in BW, ALU buffer in BW; the E-stage matches win.
__attribute__((always_inline)) inline void forward(const Core_signals& c, uint32_t need, uint32_t r,
                                                   uint32_t& l0, uint32_t& w0, uint32_t& l1, uint32_t& w1)
{
    l0 = b(need && r == c.i_buf_ld_rn[0].q && c.i_buf_ld_v[0].q && !c.i_buf_ld_swp[0].q);
    w0 = b(need && r == c.i_buf_alu_rn[0].q && c.i_buf_alu_v[0].q);
    l1 = b(need && r == c.i_buf_ld_rn[2].q && c.i_buf_ld_v[2].q && !l0 && !w0);
    w1 = b(need && r == c.i_buf_alu_rn[2].q && c.i_buf_alu_v[2].q && !l0 && !w0);
}

// The exception vector and mode: the first condition that holds.
void exception_select(Core_signals& c)
{
    const uint32_t f = c.e_cpsr_mode & 0x40;
    if (c.c_reset) {
        c.i_exc_vec = 0x00;
        c.i_exc_mode = 0xD3;
    } else if (c.m_data_abort) {
        c.i_exc_vec = 0x10;
        c.i_exc_mode = 0x97 | f;
    } else if (c.i_buf_alu_fiq[2].q) {
        c.i_exc_vec = 0x1C;
        c.i_exc_mode = 0xD1;
    } else if (c.i_buf_alu_irq[2].q) {
        c.i_exc_vec = 0x18;
        c.i_exc_mode = 0x92 | f;
    } else if (c.i_buf_alu_imm_err[2].q) {
        c.i_exc_vec = 0x0C;
        c.i_exc_mode = 0x97 | f;
    } else if (c.i_buf_alu_und[2].q) {
        c.i_exc_vec = 0x04;
        c.i_exc_mode = 0x9B | f;
    } else {
        c.i_exc_vec = 0x08;
        c.i_exc_mode = 0x93 | f;
    }
}

// The network, in the order above. phase_b: the selectors that are latches
// open while phiB is 1 follow their inputs. The decode reads only latches
// that change at the rising edge, so the edge's evaluation decodes and the
// later ones of the cycle keep its result.
void network(Core_model& m, int phase_b, int decode)
{
    Core_signals& c = m.c;
    const uint32_t abort = c.m_data_abort;
    c.i_pc_plus4 = c.i_pc.q + 4;
    if (decode) {
        ibox_decode(m);
        m.ibox_decode_seen[0] = c.e_rs;
        m.ibox_decode_seen[1] = c.e_cpsr_mode;
        m.ibox_decode_seen[2] = c.e_mode_user;
    }
    // The execute box's check of the instruction in decode.
    const uint32_t cond = c.e_cond_ok;
    if (phase_b)
        ibox_read_ports(m);

    // E-stage copies for the execute unit, and the stage summaries.
    c.i_cc_mux_alu = c.i_buf_alu_cc_mux_alu[0].q;
    c.i_cpsr_mux_msr = c.i_buf_alu_cpsr_mux_msr[0].q;
    c.i_spsr_wr_cc = c.i_buf_alu_spsr_cc_wr[0].q;
    c.i_spsr_wr_mode = c.i_buf_alu_spsr_mode_wr[0].q;
    c.i_spsr_gets_wbus = c.i_spsr_wr_cc || c.i_spsr_wr_mode;
    c.i_msr_mode_in_pipe = c.i_buf_alu_cpsr_mux_msr[0].q;
    c.i_buf_alu_sync_new =
        b(c.i_buf_alu_sync[0].q || c.i_buf_alu_imm_err[0].q || c.i_buf_alu_fiq[0].q || c.i_buf_alu_irq[0].q);
    c.i_sched_exception[2] = b(c.i_buf_alu_und[2].q || c.i_buf_alu_swi[2].q || c.i_buf_alu_irq[2].q ||
                               c.i_buf_alu_fiq[2].q || c.i_buf_alu_imm_err[2].q);
    c.i_pipe_empty = b(!(c.i_id_v || c.i_req_fiq.q || c.i_req_irq.q || c.i_saw_imm_err || c.j_imm_err ||
                         c.i_instr_in_pipe[0].q || c.i_instr_in_pipe[2].q || c.i_instr_in_pipe[4].q ||
                         c.i_instr_in_pipe[6].q));
    if (c.i_trace & 0x20)
        sim_print_ok("Pipe_empty %d\n", static_cast<int>(c.i_pipe_empty));
    c.i_ls_req_swp = c.i_buf_ld_swp[0].q;
    c.i_ls_or_mcr_e_h = b(c.i_buf_ld_do_mcr[0].q || c.i_buf_ld_do_st[0].q || c.i_buf_ld_do_ld[0].q);

    // Interrupts.
    c.i_ena_irq = b(!((c.e_cpsr_mode >> 7) & 1) && !c.i_del_irq[2].q);
    c.i_ena_fiq = b(!((c.e_cpsr_mode >> 6) & 1) && !c.i_del_fiq[2].q);
    c.i_int_pnd =
        b(((c.x_irq.q && c.i_ena_irq) || (c.x_fiq.q && c.i_ena_fiq)) && !c.j_imm_err && !c.i_saw_imm_err);
    c.i_int_req = b((c.i_req_fiq.q || c.i_req_irq.q) && !c.j_imm_err && !c.i_saw_imm_err);

    // The load/store-multiple sequencer.
    const uint32_t msk = c.i_lsm_reg_msk.q & 0xFFFF;
    c.i_new_lsm_reg_msk_nostall = msk & ~(1u << c.i_lsm_rnum);
    c.i_lsm_done = b(c.i_dec_lsm_fast && c.i_latch_doing_lsm.q && !c.i_new_lsm_reg_msk_nostall);

    // Forwarding.
    forward(c, c.i_dec_rd_mbus, c.i_dec_rd_m_num, c.i_rd_m_l_0, c.i_rd_m_w_0, c.i_rd_m_l_1, c.i_rd_m_w_1);
    forward(c, c.i_dec_rd_nbus, c.i_dec_rd_n_num, c.i_rd_n_l_0, c.i_rd_n_w_0, c.i_rd_n_l_1, c.i_rd_n_w_1);
    forward(c, c.i_dec_rd_sbus, c.i_dec_rd_s_num, c.i_rd_s_l_0, c.i_rd_s_w_0, c.i_rd_s_l_1, c.i_rd_s_w_1);
    c.i_m_mux_sel_alu_l = !c.i_rd_m_w_0;
    c.i_m_mux_sel_alub_l = !c.i_rd_m_w_1;
    c.i_m_mux_sel_ld_l = !c.i_rd_m_l_1;
    c.i_n_mux_sel_alu_l = !c.i_rd_n_w_0;
    c.i_n_mux_sel_alub_l = !c.i_rd_n_w_1;
    c.i_n_mux_sel_ld_l = !c.i_rd_n_l_1;
    c.i_s_mux_sel_alu_l = !c.i_rd_s_w_0;
    c.i_s_mux_sel_alub_l = !c.i_rd_s_w_1;
    c.i_s_mux_sel_ld_l = !c.i_rd_s_l_1;

    // The register-dirty stall.
    const uint32_t x0 = c.i_buf_ld_x[0].q, x2 = c.i_buf_ld_x[2].q;
    c.i_reg_dirty_stall =
        b(c.i_buf_alu_sync[2].q || c.i_buf_alu_sync_new || c.i_buf_alu_cc_mux_msr[0].q ||
          c.i_buf_alu_cc_mux_msr[2].q || c.i_buf_alu_cc_mux_rfi[0].q || c.i_buf_alu_cc_mux_rfi[2].q ||
          c.i_buf_ld_mul_cc[0].q || c.i_buf_ld_mul_cc[2].q || c.i_buf_ld_mul_cc[4].q ||
          c.i_buf_ld_wr_pc[0].q || c.i_rd_m_l_0 || c.i_rd_n_l_0 || c.i_rd_s_l_0 ||
          ((c.i_rd_m_l_1 || c.i_rd_m_w_1 || c.i_rd_m_w_0) && (c.i_dec_mov_rx_to_pc || c.i_dec_mcr)) ||
          (c.i_dec_stm_hat && !(x0 && x2)) || ((x0 || x2) && c.i_buf_ld_do_ld[2].q) ||
          (c.i_buf_alu_cc_mux_alu[0].q && c.i_dec_26bit_psr_read) || (c.i_dec_und && c.i_first_cycle.q) ||
          (c.i_dec_sc_rs && c.i_reg_shift_stall.q));
    const uint32_t dirty = c.i_reg_dirty_stall;
    c.i_new_lsm_reg_msk = dirty ? msk : c.i_new_lsm_reg_msk_nostall;

    // Holds.
    const uint32_t hit = c.dcache_hit || c.sb_hit;
    const uint32_t done = hit ? c.m_op_done_dc : c.m_op_done_dcb;
    const uint32_t busy = hit ? c.m_busy_dc : c.m_busy_dcb;
    c.i_hold_BW_x =
        b(!c.c_reset && (c.i_buf_ld_do_st[2].q || c.i_buf_ld_do_mcr[2].q ||
                         (c.i_buf_ld_v[2].q && (c.i_buf_ld_do_ld[2].q || c.i_buf_ld_do_mrc[2].q))));
    c.i_hold_BW_z = b(!c.c_reset && c.i_buf_ld_do_mul[2].q && !c.e_mul_done);
    c.i_hold_E_y =
        b(c.i_buf_ld_do_ld[0].q || c.i_buf_ld_do_st[0].q || c.i_buf_ld_do_mcr[0].q || c.i_buf_ld_do_mrc[0].q);
    const uint32_t memwait = b((c.i_hold_BW_x && !done) || (c.i_hold_E_y && busy));
    c.i_hold_BW = b((c.i_hold_BW_z || (c.i_hold_BW_x && !done)) && !abort);
    c.i_hold_E = b((c.i_hold_BW_z || memwait) && !abort);
    c.i_hold_I_z = b((c.i_dec_mull && !c.i_mull_rd_high.q) || (c.i_dec_mul && !c.e_mul_aval) ||
                     (c.i_dec_lsm && !c.i_lsm_done && !c.i_buf_ld_wr_pc[2].q) ||
                     (c.i_dec_swp && !c.i_latch_doing_swp.q) || c.i_hold_BW_z);
    c.i_hold_I = b((dirty || memwait || c.i_hold_I_z) && !abort);
    c.i_hold_I_late = dirty;
    c.i_hold_lsm_z = b(c.i_buf_ld_wr_pc[2].q || !(c.i_dec_lsm && !c.i_lsm_done));
    c.i_hold_lsm = b(abort || dirty || c.i_hold_lsm_z || c.i_hold_BW_z || memwait);
    c.i_hold_lsm_late = dirty;
    c.i_hold_swp_z = b(c.i_buf_ld_wr_pc[2].q || !(c.i_dec_swp && !c.i_latch_doing_swp.q));
    c.i_hold_swp = b(abort || dirty || c.i_hold_swp_z || c.i_hold_BW_z || memwait);
    c.i_hold_swp_late = dirty;
    c.i_hold_mul_z =
        b(!c.c_reset && !(c.i_dec_mull || c.i_dec_mul || c.i_buf_ld_do_mul[0].q || c.i_buf_ld_do_mul[2].q));
    c.i_hold_mul = b((c.i_hold_mul_z || (c.i_hold_BW_x && !done)) && !abort);
    c.i_hold_nmux_z = c.i_latched_hold_rn.q;
    c.i_hold_Nmux = b((c.i_hold_BW_z || c.i_latched_hold_rn.q || memwait) && !abort);
    c.i_new_doing_lsm = b(!c.i_hold_lsm || (c.i_hold_I && c.i_latch_doing_lsm.q));
    c.i_hold_rn_new = b(!c.i_hold_lsm || (c.i_latched_hold_rn.q && c.i_hold_I));
    c.i_allow_write = b(!c.i_hold_E && c.i_dec_lsm && !c.i_buf_ld_wr_pc[2].q && c.i_lsm_done);
    c.i_doing_swp = b(!c.i_hold_swp || (c.i_hold_I && c.i_latch_doing_swp.q));

    // New-PC selectors.
    if (phase_b) {
        c.i_take_exception = b(c.c_reset || abort || c.i_sched_exception[2]);
        const uint32_t take = c.i_take_exception;
        c.i_new_pc_gets_vec = take;
        c.i_new_pc_gets_wbus = b(!take && c.i_buf_alu_wr_pc[0].q);
        c.i_new_pc_going_to_get_ld = b(!take && c.i_buf_ld_wr_pc[0].q);
        c.i_new_pc_gets_ld = b(!take && c.i_buf_ld_wr_pc[2].q);
        c.i_new_pc_gets_br_pc = b(!take && !c.i_buf_alu_wr_pc[0].q && !c.i_buf_ld_wr_pc[0].q &&
                                  !c.i_buf_ld_wr_pc[2].q && (c.i_dec_br || c.i_dec_mov_rx_to_pc) && cond);
        c.i_ls_req =
            b((c.i_buf_ld_do_ld[0].q || c.i_buf_ld_do_st[0].q) && !(c.i_buf_ld_do_mul[2].q && !c.e_mul_done));
    }
    const uint32_t mul_wait = c.i_buf_ld_do_mul[2].q && !c.e_mul_done;
    c.i_qual_buf_ld_do_mcr = b(c.i_buf_ld_do_mcr[0].q && !mul_wait);
    c.i_qual_buf_ld_do_mrc = b(c.i_buf_ld_do_mrc[0].q && !mul_wait);

    // Fetch holds.
    c.i_hold_F_x = b(!c.i_saw_imm_err && !c.j_imm_err);
    c.i_hold_F_z = b((c.i_hold_F_x && c.i_int_pnd) || c.i_pc_changed_under_fill || c.i_msr_mode_in_pipe ||
                     c.i_dec_msr_cpsr_mode);
    c.i_hold_F_isa =
        b(c.i_buf_alu_wr_pc[0].q || c.i_sched_exception[2] || c.i_buf_ld_wr_pc[2].q || c.c_reset || abort);
    c.i_hold_F_isa_late = b((c.i_dec_br || c.i_dec_mov_rx_to_pc) && cond);
    const uint32_t fetch_done = c.icache_hit ? c.i_if_done_ic : c.i_if_done_icb;
    const uint32_t fetchwait = b(c.i_hold_F_z || (c.i_hold_F_x && !fetch_done));
    c.i_hold_F =
        b(((fetchwait && !c.i_hold_F_isa_late) || dirty || memwait || c.i_hold_I_z) && !c.i_hold_F_isa);

    // PC multiplexers.
    exception_select(c);
    const uint32_t vec = c.i_new_pc_gets_vec, wbus = c.i_new_pc_gets_wbus, ld = c.i_new_pc_gets_ld;
    if (vec + wbus + ld > 1)
        core_model_bugchk(m, "IBOX - NON_BR_PC mux multi control set");
    else if (vec)
        c.i_non_br_pc = c.i_exc_vec | (c.j_exc_vectors_high ? 0xFFFF0000u : 0);
    else if (wbus)
        c.i_non_br_pc = c.e_alu_out;
    else if (ld)
        c.i_non_br_pc = c.m_load_data;
    else
        c.i_non_br_pc = c.i_pc_plus4;
    c.i_br_disp_sxt = static_cast<uint32_t>(static_cast<int32_t>(c.i_id.q << 8) >> 6);
    c.i_br_disp = c.i_br_disp_sxt;
    c.i_pc_disp_adder = c.i_br_disp + c.i_pc.q + 4;
    c.i_new_pc_gets_rs = c.i_dec_mov_rx_to_pc;
    c.i_br_pc = c.i_new_pc_gets_rs ? c.i_rf_rd_ibox_rm : c.i_pc_disp_adder;
    c.i_old_pc_other_pc = c.i_hold_F ? c.i_pc.q : c.i_non_br_pc;
    const uint32_t br = c.i_new_pc_gets_br_pc && !abort;
    const uint32_t cut = ((c.e_cpsr_mode >> 4) & 1) ? 0xFFFFFFFFu : 0x3FFFFFFu;
    c.i_pc_mux = (br ? c.i_br_pc : c.i_non_br_pc) & cut;
    // The cache's fetch address takes a branch's target only as the fetch
    // moves to it: a branch held in decode (behind an access on the bus)
    // may still see the flags of before the compare ahead of it, and a
    // fill's end would otherwise look the target up in place of the
    // instruction after the branch.
    c.i_ic_pc_mux = (br && !c.i_hold_F ? c.i_br_pc : c.i_old_pc_other_pc) & cut;
    cp15_ibox_network(c);
    if (m.a_trace & 2) {
        sim_print_ok("ic_pc mux ctl new_pc_gets_br_pc=%x m_data_abort=%x _vec=%x, _wbus=%x "
                     "_ld=0\n",
                     c.i_new_pc_gets_br_pc, abort, vec, wbus);
        sim_print_ok("i_br_pc=%x i_old_pc_other_pc=%x\n", c.i_br_pc, c.i_old_pc_other_pc);
        sim_print_ok("i_pc=%x i_ic_pc=%x\n", c.i_pc.q, c.i_ic_pc.q);
    }
    if (phase_b && (c.i_trace & 8)) {
        sim_print_ok("i_lsm_rnum = %d\n", static_cast<int>(c.i_lsm_rnum));
        sim_print_ok("i_lsm_rnum_v = %d\n", static_cast<int>(c.i_lsm_rnum_v));
        sim_print_ok("i_lsm_reg_msk = %x\n", c.i_lsm_reg_msk.q);
        sim_print_ok("i_lsm_done = %d\n", static_cast<int>(c.i_lsm_done));
        sim_print_ok("i_lsm_cnt = %d\n", static_cast<int>(c.i_lsm_cnt));
        sim_print_ok("i_dec_lsm = %d\n", static_cast<int>(c.i_dec_lsm));
    }

    // Does the instruction in decode issue at the next rising edge? A
    // memory instruction hands the data side its plan then: a sequence
    // (load/store multiple, swap) at its first cycle.
    const uint32_t clear = !c.i_buf_ld_wr_pc[0].q && !c.i_buf_alu_wr_pc[0].q && !abort;
    // A long multiply's first cycle goes with its entry, which the execute
    // stage takes only when it moves.
    const uint32_t go_mull = !dirty && c.e_mul_aval && c.i_dec_mull && !c.i_hold_E;
    m.i_issue_now =
        b(m.i_issue_pending && (c.i_id_v || c.i_fetch_imm_err.q) && clear &&
          (!c.i_hold_I || (c.i_dec_lsm && c.i_new_doing_lsm) || (c.i_dec_swp && c.i_doing_swp) || go_mull));

    // The write ports' copies of the write-back stage, for the writes at
    // the next rising edge; the link of an exception entry goes to the
    // bank of the mode it enters.
    c.i_wbus_wr_mode =
        c.i_new_pc_gets_vec && !c.i_buf_alu_ldm_base_fixup[2].q ? c.i_exc_mode & 15 : c.i_buf_alu_md[2].q;
    c.i_x_buf_alu_v_2 = c.i_buf_alu_v[2].q;
    c.i_x_buf_alu_data_2 = c.i_buf_alu_data[2].q;
    c.i_x_buf_alu_rn_2 = c.i_buf_alu_rn[2].q;
    c.i_x_buf_ld_v_2 = c.i_buf_ld_v[2].q;
    c.i_x_buf_ls_rn_2 = c.i_buf_ld_rn[2].q;
    c.i_x_buf_ld_md_2 = c.i_buf_ld_md[2].q;
}

// The inputs of the latches that transfer at the next rising edge.
void latch_inputs(Core_model& m)
{
    Core_signals& c = m.c;
    const uint32_t abort = c.m_data_abort, reset = c.c_reset, cond = c.e_cond_ok;
    const uint32_t hold_I = c.i_hold_I, hold_E = c.i_hold_E;
    const uint32_t ld_pc0 = c.i_buf_ld_wr_pc[0].q, alu_pc0 = c.i_buf_alu_wr_pc[0].q;
    const uint32_t issueW =
        b(!(ld_pc0 && !c.i_lsm_done) && !(hold_I && !c.i_allow_write) &&
          (c.i_fetch_imm_err.q || (c.i_id_v && cond) || c.i_int_req) && !c.i_dec_kill_w_wr && !abort);
    const uint32_t issueE = b(!ld_pc0 && !hold_I && !abort && !alu_pc0);
    const uint32_t go = b(!hold_I || (!c.i_reg_dirty_stall && c.e_mul_aval && c.i_dec_mull));
    const uint32_t issueL =
        b(!ld_pc0 && (!hold_I || c.i_doing_swp || c.i_new_doing_lsm) && !abort && !alu_pc0);
    const uint32_t pass = b(!hold_E && !abort);
    const uint32_t mode = c.e_cpsr_mode & 15;

    // ALU buffer, E stage.
    c.i_buf_alu_v[0].d = b(issueW && !reset && !alu_pc0 && c.i_dec_wr_wbus);
    c.i_buf_alu_rn[0].d = c.i_dec_wr_w_num;
    c.i_buf_alu_md[0].d = mode;
    c.i_buf_alu_wr_pc[0].d = b(issueE && c.i_dec_wr_w_pc && cond);
    c.i_buf_alu_cc_mux_alu[0].d = b(issueE && c.i_dec_cc_mux_alu && cond);
    c.i_buf_alu_cc_mux_rfi[0].d = b(issueE && c.i_dec_cc_mux_rfi && cond);
    c.i_buf_alu_cc_mux_msr[0].d = b(issueE && c.i_dec_msr_cpsr_cc && cond);
    c.i_buf_alu_cpsr_mux_msr[0].d = b(issueE && c.i_dec_msr_cpsr_mode && cond);
    c.i_buf_alu_spsr_cc_wr[0].d = b(issueE && c.i_dec_msr_spsr_cc && cond);
    c.i_buf_alu_spsr_mode_wr[0].d = b(issueE && c.i_dec_msr_spsr_mode && cond);
    c.i_buf_alu_swi[0].d = b(issueE && c.i_dec_swi && cond);
    c.i_buf_alu_und[0].d = b(issueE && c.i_dec_und_piped && cond);
    c.i_buf_alu_sync[0].d = b(issueE && c.i_dec_sync && cond);
    c.i_buf_alu_imm_err[0].d = b(issueE && c.i_fetch_imm_err.q);
    c.i_buf_alu_irq[0].d = b(c.i_int_req && c.i_req_irq.q);
    c.i_buf_alu_fiq[0].d = b(c.i_int_req && c.i_req_fiq.q);
    c.i_buf_alu_ldm_base_fixup[0].d =
        b((c.i_ldm_fixup_needed || (c.i_dec_swp && !hold_E && !hold_I)) && !abort);
    // ALU buffer, BW stage.
    c.i_buf_alu_v[2].d = b(c.i_buf_alu_v[0].q && !hold_E && !abort && !reset);
    c.i_buf_alu_rn[2].d = c.i_buf_alu_rn[0].q;
    c.i_buf_alu_md[2].d = c.i_buf_alu_md[0].q;
    c.i_buf_alu_data[2].d = c.e_alu_out;
    c.i_buf_alu_wr_pc[2].d = b(alu_pc0 && pass);
    c.i_buf_alu_cc_mux_rfi[2].d = b(c.i_buf_alu_cc_mux_rfi[0].q && pass);
    c.i_buf_alu_cc_mux_msr[2].d = b(c.i_buf_alu_cc_mux_msr[0].q && pass);
    c.i_buf_alu_swi[2].d = b(c.i_buf_alu_swi[0].q && pass);
    c.i_buf_alu_und[2].d = b(c.i_buf_alu_und[0].q && pass);
    c.i_buf_alu_sync[2].d = b(pass && c.i_buf_alu_sync_new);
    c.i_buf_alu_imm_err[2].d = b(c.i_buf_alu_imm_err[0].q && pass);
    c.i_buf_alu_irq[2].d = b(c.i_buf_alu_irq[0].q && !abort);
    c.i_buf_alu_fiq[2].d = b(c.i_buf_alu_fiq[0].q && !abort);
    c.i_buf_alu_ldm_base_fixup[2].d = c.i_buf_alu_ldm_base_fixup[0].q;

    // Load buffer, E stage.
    c.i_buf_ld_v[0].d = b((go || c.i_doing_swp || c.i_new_doing_lsm) && !ld_pc0 && !abort && !reset &&
                          !alu_pc0 && c.i_dec_wr_lbus && cond);
    c.i_buf_ld_rn[0].d = c.i_dec_wr_l_num;
    c.i_buf_ld_md[0].d = c.i_buf_ld_md_in = c.i_dec_lsm_user_regs ? 0 : mode;
    c.i_buf_ld_crn[0].d = (c.i_id.q >> 16) & 15;
    c.i_buf_ld_cop_opc[0].d = ((c.i_id.q >> 5) & 7) << 4 | (c.i_id.q & 15);
    c.i_buf_ld_wr_pc[0].d = b(issueL && c.i_dec_wr_l_pc && cond);
    c.i_buf_ld_do_ld[0].d = b(issueL && c.i_dec_ls_read && c.i_dec_do_ls && cond);
    c.i_buf_ld_do_st[0].d = b((!hold_I || c.i_new_doing_lsm) && !ld_pc0 && !abort && !alu_pc0 &&
                              c.i_dec_ls_write && c.i_dec_do_ls && cond);
    c.i_buf_ld_do_mul[0].d = b(go && !abort && !ld_pc0 && !alu_pc0 && c.i_dec_do_mul && cond);
    c.i_buf_ld_mul_cc[0].d = b(issueE && c.i_dec_mul_cc && cond);
    c.i_buf_ld_ldm_rfi[0].d = b((!hold_I || c.i_lsm_done || c.i_new_doing_lsm) && !ld_pc0 && !abort &&
                                !alu_pc0 && c.i_dec_ldm_rfi && c.i_dec_wr_l_pc && cond);
    c.i_buf_ld_do_mcr[0].d = b(issueE && c.i_dec_mcr && cond);
    c.i_buf_ld_do_mrc[0].d = b(issueE && c.i_dec_mrc && cond);
    c.i_buf_ld_swp[0].d = b(!abort && c.i_dec_swp && cond);
    c.i_buf_ld_x[0].d = b((!hold_I && c.i_dec_ldm_hat) || (hold_I && c.i_dec_stm_hat));
    // Load buffer, BW stage.
    c.i_buf_ld_v[2].d = b(c.i_buf_ld_v[0].q && !hold_E && !abort && !reset);
    c.i_buf_ld_rn[2].d = c.i_buf_ld_rn[0].q;
    c.i_buf_ld_md[2].d = c.i_buf_ld_md[0].q;
    c.i_buf_ld_crn[2].d = c.i_buf_ld_crn[0].q;
    c.i_buf_ld_cop_opc[2].d = c.i_buf_ld_cop_opc[0].q;
    c.i_buf_ld_wr_pc[2].d = b(ld_pc0 && pass);
    c.i_buf_ld_do_ld[2].d = b(c.i_buf_ld_do_ld[0].q && pass);
    c.i_buf_ld_do_st[2].d = b(c.i_buf_ld_do_st[0].q && pass);
    c.i_buf_ld_do_mul[2].d = b(c.i_buf_ld_do_mul[0].q && pass);
    c.i_buf_ld_mul_cc[2].d = b(c.i_buf_ld_mul_cc[0].q && pass);
    c.i_buf_ld_ldm_rfi[2].d = b(c.i_buf_ld_ldm_rfi[0].q && pass);
    c.i_buf_ld_do_mcr[2].d = b(c.i_buf_ld_do_mcr[0].q && pass);
    c.i_buf_ld_do_mrc[2].d = b(c.i_buf_ld_do_mrc[0].q && pass);
    c.i_buf_ld_x[2].d = c.i_buf_ld_x[0].q;

    // Other pipeline latches.
    c.i_pcQue[0].d = c.i_pc_plus4;
    c.i_pcQue[2].d = c.i_pcQue[0].q;
    c.i_instr_in_pipe[0].d =
        b(c.i_req_fiq.q || c.i_req_irq.q || ((c.i_id_v || c.i_fetch_imm_err.q) && !abort && cond));
    c.i_instr_in_pipe[2].d = b(c.i_instr_in_pipe[0].q && !abort);
    c.i_instr_in_pipe[4].d = c.i_instr_in_pipe[2].q;
    c.i_instr_in_pipe[6].d = c.i_instr_in_pipe[4].q;
    c.i_mull_rd_high.d = b(c.i_dec_mull && c.e_mul_aval && c.i_do_mul && !ld_pc0 && !alu_pc0 &&
                           !c.i_reg_dirty_stall && !abort);
    c.i_first_cycle.d = !hold_I;
    c.i_reg_shift_stall.d = b(!hold_I || hold_E || c.i_rd_s_l_0);
    c.i_latch_doing_lsm.d = c.i_new_doing_lsm;
    c.i_latch_doing_lsm_E.d = c.i_new_doing_lsm;
    c.i_latched_hold_rn.d = c.i_hold_rn_new;
    c.i_latched_hold_lsm.d = c.i_hold_lsm;
    c.i_latch_doing_swp.d = c.i_doing_swp;
    c.i_lsm_reg_msk_muxout = hold_I ? c.i_new_lsm_reg_msk : (c.i_ib & 0xFFFF);
    c.i_lsm_reg_msk.d = c.i_lsm_reg_msk_muxout;
    c.i_ic_new_pc.d = !c.i_hold_F;
    c.i_data_abort.d = abort;

    // Fetch address and validity.
    c.i_pc.d = c.i_pc_mux & ~3u;
    c.i_ic_pc.d = c.i_ic_pc_mux < 0x2000000 ? (c.i_ic_pc_mux | c.j_pid) : c.i_ic_pc_mux;
    if (abort) {
        c.i_pc_v.d = 1;
    } else if (reset) {
        c.i_pc_v.d = 0;
    } else {
        const uint32_t new_pc = !c.i_hold_F && (c.i_new_pc_gets_vec || c.i_new_pc_gets_br_pc ||
                                                c.i_new_pc_gets_ld || c.i_new_pc_gets_wbus);
        c.i_pc_v.d = b(!((c.j_imm_err && !c.i_pc_changed_under_fill && !new_pc) ||
                         ((c.i_new_doing_lsm || !hold_I) && c.i_dec_wr_l_pc && cond) ||
                         (c.i_new_pc_gets_ld && !c.m_dvalid) || (!hold_I && c.i_dec_wr_w_pc && cond) ||
                         (c.i_saw_imm_err && !new_pc) || c.i_new_pc_going_to_get_ld));
    }

    // Interrupt requests.
    c.i_req_fiq.d = b(c.i_pipe_empty && c.i_int_pnd && c.k_fiq_sync_h && c.i_ena_fiq);
    c.i_req_irq.d =
        b(c.i_pipe_empty && c.i_int_pnd && c.k_irq_sync_h && c.i_ena_irq && !(c.i_ena_fiq && c.k_fiq_sync_h));
    cp15_ibox_inputs(m);
}

// The register file's writes at the rising edge, which retire the
// instruction that stood in write-back: the execute box's result on the W
// bus (during a data abort only a base fix-up's), the load data on the L
// bus (none during a data abort), and the abort's link, the aborted
// instruction's address plus 8, into r14 of abort mode. A later write to
// the same register stands.
void write_ports(Core_model& m)
{
    Core_signals& c = m.c;
    if (c.phiA_BW_do_alu_wr) {
        if (c.i_trace & 0x10000)
            sim_print_ok("Wbus rf write - rn=%d.%d d=%x @ cycle = %d\n", static_cast<int>(c.i_x_buf_alu_rn_2),
                         static_cast<int>(c.i_wbus_wr_mode), c.i_x_buf_alu_data_2, static_cast<int>(c.cycle));
        rfWrite(m, c.i_x_buf_alu_rn_2, c.i_wbus_wr_mode, c.i_x_buf_alu_data_2);
    }
    if (!c.m_data_abort && c.i_x_buf_ld_v_2 && c.phiA_BW) {
        if (c.i_trace & 0x10000)
            sim_print_ok("Lbus rf write - rn=%d.%d d=%x @ cycle = %d\n", static_cast<int>(c.i_x_buf_ls_rn_2),
                         static_cast<int>(c.i_x_buf_ld_md_2), c.m_load_data, static_cast<int>(c.cycle));
        rfWrite(m, c.i_x_buf_ls_rn_2, c.i_x_buf_ld_md_2, c.m_load_data);
    }
    if (c.m_data_abort && c.phiA_BW) {
        // The data side names the aborted instruction.
        c.i_pcQue_4_mux = m.dside.insn_address + 8;
        rfWrite(m, 14, 7, c.i_pcQue_4_mux);
    }
}

// Reset: an exception is taken at every edge, to the reset vector.
void reset_rise(Core_model& m)
{
    Core_signals& c = m.c;
    ibox_reset(m);
    for (int e = 0; e < 4; e += 2) {
        Core_latch* v[] = {c.i_buf_alu_v,          c.i_buf_alu_wr_pc,
                           c.i_buf_alu_swi,        c.i_buf_alu_und,
                           c.i_buf_alu_sync,       c.i_buf_alu_imm_err,
                           c.i_buf_alu_irq,        c.i_buf_alu_fiq,
                           c.i_buf_alu_cc_mux_rfi, c.i_buf_alu_cc_mux_msr,
                           c.i_buf_alu_cc_mux_alu, c.i_buf_alu_cpsr_mux_msr,
                           c.i_buf_ld_v,           c.i_buf_ld_wr_pc,
                           c.i_buf_ld_do_ld,       c.i_buf_ld_do_st,
                           c.i_buf_ld_do_mul,      c.i_buf_ld_mul_cc,
                           c.i_buf_ld_ldm_rfi,     c.i_buf_ld_do_mcr,
                           c.i_buf_ld_do_mrc,      c.i_buf_ld_x};
        for (Core_latch* f : v)
            f[e].q = f[e].d = 0;
    }
    c.i_buf_ld_mul_cc[4].q = 0;
    c.i_buf_ld_swp[0].q = 0;
    for (int e = 0; e < 7; ++e)
        c.i_instr_in_pipe[e].q = 0;
    c.i_ib_v = 0;
    c.i_fetch_imm_err.q = 0;
    c.i_saw_imm_err = 0;
    c.i_pc_changed_under_fill = 0;
    c.i_req_fiq.q = c.i_req_irq.q = 0;
    c.i_mull_rd_high.q = 0;
    c.i_latch_doing_swp.q = 0;
    c.i_latched_hold_rn.q = 0;
    c.i_first_cycle.q = 1;
    c.i_dec_und_lat = 0;
    c.i_ic_new_pc.q = 1;
    m.i_issue_pending = 0;
    m.i_issue_now = 0;
}

}  // namespace

void ibox_latch(Core_model& m)
{
    Core_signals& c = m.c;
    const uint32_t a = c.phiA;
    c.phiA_F = b(a && !c.i_hold_F);
    c.phiA_I = b(a && !c.i_hold_I);
    c.phiA_E = b(a && !c.i_hold_E);
    c.phiA_BW = b(a && !c.i_hold_BW);
    c.phiA_I_lsm = c.phiA_E_lsm = b(a && !c.i_hold_lsm);
    c.phiA_doing_fill = b(a && !c.j_doing_fill);
    c.phiA_do_mcr = b(a && c.i_buf_ld_do_mcr[0].q);
    c.phiA_BW_do_alu_wr =
        b(a && !c.i_hold_BW && (c.m_data_abort ? c.i_buf_alu_ldm_base_fixup[2].q : c.i_buf_alu_v[2].q));
    c.phiB = !a;
}

void ibox_rise(Core_model& m)
{
    Core_signals& c = m.c;
    m.ibox_low_valid = 0;
    if (c.c_reset) {
        // Nothing decoded before the reset is kept through it.
        m.ibox_decode_valid = 0;
        reset_rise(m);
        cp15_ibox_strobes(c);
        network(m, 0, 1);
        return;
    }
    write_ports(m);
    // A memory instruction issuing at this edge hands the data side its
    // plan.
    if (m.i_issue_now) {
        if (!c.i_fetch_imm_err.q)
            ibox_issue(m);
        m.i_issue_pending = 0;
    }
    m.i_issue_now = 0;

    cp15_ibox_rise(m);

    // Latch transfers.
    if (c.phiA_BW)
        transfer<2>(c);
    c.i_buf_ld_mul_cc[4].q = c.i_buf_ld_mul_cc[2].q;
    c.i_instr_in_pipe[6].q = c.i_instr_in_pipe[6].d;
    if (c.phiA_E) {
        transfer<0>(c);
        c.i_mull_rd_high.q = c.i_mull_rd_high.d;
        c.i_lsm_reg_msk.q = c.i_lsm_reg_msk.d;
        c.i_latch_doing_lsm_E.q = c.i_latch_doing_lsm_E.d;
    }
    if (c.i_dec_lsm_first)
        c.i_dec_ldm_base_in_list = c.i_dec_new_ldm_base_in_list;
    c.i_dec_und_lat = c.i_dec_und;
    c.i_first_cycle.q = c.i_first_cycle.d;
    c.i_reg_shift_stall.q = c.i_reg_shift_stall.d;
    c.i_latch_doing_lsm.q = c.i_latch_doing_lsm.d;
    c.i_latched_hold_rn.q = c.i_latched_hold_rn.d;
    c.i_latched_hold_lsm.q = c.i_latched_hold_lsm.d;
    c.i_latch_doing_swp.q = c.i_latch_doing_swp.d;
    c.i_ic_new_pc.q = c.i_ic_new_pc.d;
    c.i_data_abort.q = c.i_data_abort.d;
    c.i_pc_v.q = c.i_pc_v.d;
    c.i_req_fiq.q = c.i_req_fiq.d;
    c.i_req_irq.q = c.i_req_irq.d;

    // Interrupt lines and the mask delay lines.
    c.i_del_irq[2].q = c.i_del_irq[1].q;
    c.i_del_irq[1].q = c.i_del_irq[0].q;
    c.i_del_irq[0].q = (c.e_cpsr_mode >> 7) & 1;
    c.i_del_fiq[2].q = c.i_del_fiq[1].q;
    c.i_del_fiq[1].q = c.i_del_fiq[0].q;
    c.i_del_fiq[0].q = (c.e_cpsr_mode >> 6) & 1;
    c.i_piped_irq.q = c.x_irq.q;
    c.i_piped_fiq.q = c.x_fiq.q;
    c.x_irq.q = c.k_irq_sync_h;
    c.x_fiq.q = c.k_fiq_sync_h;

    // Decode takes the fetched word; a word is taken only with the fetch
    // advancing past it, so a word that stays on i_ib is not taken twice.
    const uint32_t redirect =
        c.i_new_pc_gets_vec || c.i_new_pc_gets_br_pc || c.i_new_pc_gets_ld || c.i_new_pc_gets_wbus;
    if (c.phiA_I) {
        const uint32_t arriving = (c.i_ena_fiq && (c.k_fiq_sync_h || c.i_piped_fiq.q)) ||
                                  (c.i_ena_irq && (c.k_irq_sync_h || c.i_piped_irq.q));
        // A word, or the fetch side's abort in its place.
        const uint32_t taken = c.phiA_F && (c.i_ib_v || c.j_imm_err);
        c.i_id.q = c.i_id.d = c.i_ib;
        c.i_id_v = b(taken && !c.j_imm_err && !c.i_pc_changed_under_fill && !c.i_msr_mode_in_pipe &&
                     !c.i_new_pc_gets_br_pc && !(c.i_hold_F && arriving));
        // A prefetch abort stands in decode in place of the instruction.
        c.i_fetch_imm_err.q = b(taken && c.j_imm_err && !c.i_pc_changed_under_fill && !redirect);
        if (c.i_id_v || c.i_fetch_imm_err.q)
            m.i_issue_pending = 1;
    } else if (c.i_fetch_imm_err.q && (redirect || c.i_buf_ld_wr_pc[0].q)) {
        c.i_fetch_imm_err.q = 0;
    }
    if (c.i_new_pc_gets_vec || c.i_new_pc_gets_ld || c.i_new_pc_gets_wbus ||
        (c.i_new_pc_going_to_get_ld && !c.i_hold_E)) {
        c.i_id_v = 0;
        c.i_fetch_imm_err.q = 0;
        m.i_issue_pending = 0;
    }
    // A fetch address that moves on during a fill drops the word the fill
    // delivers; the flag clears at the first edge without a fill.
    if (c.phiA_F && c.j_doing_fill)
        c.i_pc_changed_under_fill = 1;
    else if (!c.j_doing_fill)
        c.i_pc_changed_under_fill = 0;
    if (c.phiA_F)
        c.i_pc.q = c.i_pc.d;
    if (c.phiA_doing_fill)
        c.i_ic_pc.q = c.i_ic_pc.d;
    cp15_ibox_strobes(c);
    network(m, 0, 1);
}

namespace {

// The settling passes of a level change the network only through what the
// other boxes deliver meanwhile (a fetched word, a fill's end, the data
// side's handshakes, the interrupt lines, the execute box's condition) or
// a deposit; a pass that sees none of these changed since the pass before
// it in the same phase leaves everything as that pass computed it.
using Ibox_level_words =
    Core_words<&Core_signals::i_ib_v, &Core_signals::i_ib, &Core_signals::j_imm_err,
               &Core_signals::j_doing_fill, &Core_signals::icache_hit, &Core_signals::i_if_done_ic,
               &Core_signals::i_if_done_icb, &Core_signals::m_data_abort, &Core_signals::dcache_hit,
               &Core_signals::sb_hit, &Core_signals::k_irq_sync_h, &Core_signals::k_fiq_sync_h,
               &Core_signals::e_mul_done, &Core_signals::c_reset, &Core_signals::m_busy,
               &Core_signals::m_op_done, &Core_signals::e_cond_ok>;
static_assert(Ibox_level_words::count == Core_model::ibox_low_inputs);

// Kept apart from the compare, so that a pass that finds its words the
// same reads each once, in the compare, and loads nothing for the keep.
__attribute__((noinline)) void level_keep(Core_model& m, uint64_t epoch)
{
    Ibox_level_words::keep(m.c, m.ibox_low_seen);
    m.ibox_low_epoch = epoch;
    m.ibox_low_valid = 1;
}

bool level_unchanged(Core_model& m)
{
    const Core_signals& c = m.c;
    const uint64_t epoch = state_write_generation;
    const bool same = m.ibox_low_valid && epoch == m.ibox_low_epoch && !c.i_trace && !m.a_trace &&
                      Ibox_level_words::same(c, m.ibox_low_seen);
    if (!same)
        level_keep(m, epoch);
    m.ibox_level_skipped = same;
    return same;
}

}  // namespace

// The decode at the rising edge ran before the execute box took its
// latches at that edge: an instruction that shifts by a register reads
// the Rs the execute box latched, and the mode decides its bank and
// privilege, so it is decoded again once they have changed.
void ibox_high(Core_model& m)
{
    Core_signals& c = m.c;
    c.i_lat_reset.d = c.c_reset;
    if (c.c_reset) {
        m.ibox_level_skipped = 0;
        return;
    }
    if (level_unchanged(m))
        return;
    const uint32_t redecode = m.ibox_decode_seen[0] != c.e_rs || m.ibox_decode_seen[1] != c.e_cpsr_mode ||
                              m.ibox_decode_seen[2] != c.e_mode_user;
    network(m, 0, redecode);
}

void ibox_fall(Core_model& m)
{
    Core_signals& c = m.c;
    m.ibox_low_valid = 0;
    network(m, 1, 0);
    c.i_lat_reset.q = c.i_lat_reset.d;
}

void ibox_low(Core_model& m)
{
    if (level_unchanged(m))
        return;
    network(m, 1, 0);
    latch_inputs(m);
}
