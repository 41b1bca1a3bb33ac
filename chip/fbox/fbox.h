// The microengine (fbox): six per chip, each a five-stage pipeline running
// four hardware contexts out of its own control store.
//
// Every modelled value of a microengine is a named state, listed once in
// the tables below (name, kind, width in the order the states are
// registered). The record's fields, the registration and the name test
// all follow from those tables; the per-cycle code reads the fields.
//
// The cycle has two halves (the chip calls every unit's first half before
// any unit's second half): fbox_state_update is the clock edge that loads
// every register from what the previous combinational half computed, and
// fbox_cycle is the combinational half.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "chip/base/delay_drive.h"
#include "kernel/sim/shortcuts.h"
#include "kernel/state/array.h"
#include "kernel/state/data.h"
#include "kernel/state/delay.h"
#include "kernel/state/lw_array.h"
#include "kernel/state/state.h"
#include "kernel/state/statistics.h"
#include "kernel/ucode/ucode.h"
#include "kernel/ucode/ucode_reg.h"

class Chip;
class Fbox;
class Meta_tag;

// Transfer handshakes not quiet (Fbox::xfer_quiet_writes).
constexpr uint64_t FBOX_NOT_QUIET = ~uint64_t(0);
// The engines' summary not taken (Fbox_rest_group::plain_writes).
constexpr uint64_t FBOX_NOT_PLAIN = ~uint64_t(0);
// The transfer-line list of a microengine with no transfer line bound.
extern const Delay_list fbox_no_transfer_lines;

// ---------------------------------------------------------------------------
// State tables. W(name, kind, width): a 32-bit word of the record shown with
// that width (kind R register, S signal, M model variable; RE and SE are
// registers and signals kept in the stage blocks below); A(name, count)
// an array of 32-bit words; L(name, count) an array of signals; T(name) a
// text; D(name, width) a named bit vector; U(name) the control store.

// clang-format off
#define FBOX_DP_STATES(A, W)  \
    A(gpr_a, 64)              \
    A(gpr_b, 64)              \
    A(sdram_read_xfer, 32)    \
    A(sdram_write_xfer, 32)   \
    A(sram_read_xfer, 32)     \
    A(sram_write_xfer, 32)    \
    W(p3_a_in, R, 32)         \
    W(p3_b_in, R, 32)         \
    W(w_bus, R, 32)           \
    W(gpr_a_data, S, 32)      \
    W(gpr_b_data, S, 32)      \
    W(p2_a1_op, S, 32)        \
    W(p2_b1_op, S, 32)        \
    W(p2_a_op, S, 32)         \
    W(p2_b_op, S, 32)         \
    W(alu_b_in, S, 32)        \
    W(alu_out, S, 32)         \
    W(p3_shift_out, S, 32)    \
    W(p3_data_mix, S, 32)     \
    W(xreg_bus, S, 32)        \
    W(sram_amba_data, S, 32)  \
    W(p3_alu_zero, S, 1)      \
    W(p3_alu_neg, S, 1)       \
    W(p3_alu_carry_out, S, 1)
// clang-format on

// clang-format off
#define FBOX_CTL_STATES(W, D, U)                       \
    /* CSR images and the control-store access path */ \
    W(ustore_addr_csr, R, 11)                          \
    W(ustore_data_csr, R, 32)                          \
    W(alu_output_csr, R, 32)                           \
    W(ctx_arb_cntl_csr, R, 4)                          \
    W(ctx_enables_csr, R, 4)                           \
    W(cc_enables_csr, R, 2)                            \
    W(alu_output, R, 32)                               \
    W(csr_ustore_wr_data, R, 32)                       \
    W(csr_ustore_rd_data, R, 32)                       \
    W(ctx_arb_cntl_slave, S, 4)                        \
    /* reset tracking */                               \
    W(reset_active_last_cycle, R, 1)                   \
    W(reset_active_this_cycle, R, 1)                   \
    /* per context */                                  \
    W(pc_ctx_0, R, 11)                                 \
    W(pc_ctx_1, R, 11)                                 \
    W(pc_ctx_2, R, 11)                                 \
    W(pc_ctx_3, R, 11)                                 \
    W(cur_ctx_save_addr, R, 10)                        \
    W(cur_ctx_save_seg_bit, R, 1)                      \
    W(enabled_signals_0, R, 9)                         \
    W(enabled_signals_1, R, 9)                         \
    W(enabled_signals_2, R, 9)                         \
    W(enabled_signals_3, R, 9)                         \
    W(thread_trigger_mask_0, R, 10)                    \
    W(thread_trigger_mask_1, R, 10)                    \
    W(thread_trigger_mask_2, R, 10)                    \
    W(thread_trigger_mask_3, R, 10)                    \
    /* stage p0 and the program counter */             \
    W(p0_ctx, RE, 2)                                   \
    W(p0_piped_abort, RE, 1)                           \
    W(p00_abort, S, 1)                                 \
    W(p0_abort, SE, 1)                                 \
    W(p0_kill_stall, SE, 1)                            \
    W(next_p0_ctx, S, 2)                               \
    W(new_ctx_pc, S, 11)                               \
    W(p0_addr, S, 10)                                  \
    W(p0_uword, S, 32)                                 \
    W(p0_next_seq_addr, SE, 10)                        \
    W(next_addr, S, 10)                                \
    W(TH_UADDR_W10, SE, 1)                             \
    W(TI__HACK_PX_CTX_BR_R, R, 1)                      \
    W(PC_SEG_BIT_CTX_X_R, R, 1)                        \
    W(ACTIVE_SEG_BIT_R, R, 1)                          \
    /* stage p1 */                                     \
    W(p1_piped_abort, RE, 1)                           \
    W(p1_kill_stall, R, 1)                             \
    W(p1_ctx, RE, 2)                                   \
    W(p1_ref_latch_ld_select, RE, 1)                   \
    W(p1_uword, SE, 32)                                \
    W(p1_alu_uword, SE, 1)                             \
    W(p1_alu_shift_uword, SE, 1)                       \
    W(p1_mem_uword, SE, 1)                             \
    W(p1_rfifo_uword, SE, 1)                           \
    W(p1_tfifo_uword, SE, 1)                           \
    W(p1_csr_uword, SE, 1)                             \
    W(p1_fast_wr_uword, SE, 1)                         \
    W(p1_ld_field_uword, SE, 1)                        \
    W(p1_find_bset_uword, SE, 1)                       \
    W(p1_immed_uword, SE, 1)                           \
    W(p1_branch_uword, SE, 1)                          \
    W(p1_alu_branch_uword, SE, 1)                      \
    W(p1_branch_bit_uword, SE, 1)                      \
    W(p1_branch_byte_uword, SE, 1)                     \
    W(p1_fbox_csr_uword, SE, 1)                        \
    W(p1_ctx_arb, SE, 1)                               \
    W(a_op_addr, SE, 8)                                \
    W(b_op_addr, SE, 8)                                \
    W(p1_immed_op, SE, 1)                              \
    W(p1_b_immed, SE, 1)                               \
    W(p1_immed_data, SE, 32)                           \
    W(p1_a_write_bypass, S, 1)                         \
    W(p1_b_write_bypass, S, 1)                         \
    W(p1_a_alu_bypass, S, 1)                           \
    W(p1_b_alu_bypass, S, 1)                           \
    W(p1_a_rd_mux1, SE, 2)                             \
    W(p1_b_rd_mux1, SE, 2)                             \
    W(p1_operand_swap, S, 1)                           \
    W(p1_a_rd_mux2_preswap, S, 2)                      \
    W(p1_b_rd_mux2_preswap, S, 2)                      \
    W(p1_a_rd_mux2, SE, 2)                             \
    W(p1_b_rd_mux2, SE, 2)                             \
    W(p1_branch_field, SE, 10)                         \
    W(p1_branch_field10, SE, 1)                        \
    W(p1_branch_mask, SE, 4)                           \
    W(p1_guess_branch, SE, 1)                          \
    W(p1_defer_branch, SE, 2)                          \
    W(p1_select_branch, SE, 1)                         \
    W(p1_branch_taken, SE, 1)                          \
    W(p1_other_br_addr, SE, 10)                        \
    W(p1_ctx_mask, SE, 2)                              \
    W(p1_branch_stage, SE, 2)                          \
    W(p1_abort, SE, 1)                                 \
    W(p1_stall, SE, 1)                                 \
    W(p1_packet_type, S, 3)                            \
    W(p1_wakeup_event, SE, 10)                         \
    /* stage p2 */                                     \
    W(p2_uword, RE, 32)                                \
    W(p2_alu_uword, RE, 1)                             \
    W(p2_alu_shift_uword, RE, 1)                       \
    W(p2_mem_uword, RE, 1)                             \
    W(p2_csr_uword, RE, 1)                             \
    W(p2_fast_wr_uword, RE, 1)                         \
    W(p2_rfifo_uword, RE, 1)                           \
    W(p2_tfifo_uword, RE, 1)                           \
    W(p2_immed_uword, RE, 1)                           \
    W(p2_ld_field_uword, RE, 1)                        \
    W(p2_find_bset_uword, RE, 1)                       \
    W(p2_branch_uword, RE, 1)                          \
    W(p2_alu_branch_uword, RE, 1)                      \
    W(p2_branch_bit_uword, RE, 1)                      \
    W(p2_branch_byte_uword, RE, 1)                     \
    W(p2_fbox_csr_uword, SE, 1)                        \
    W(p2_alu_op, RE, 4)                                \
    W(p2_load_cc, RE, 1)                               \
    W(p2_immed_data, RE, 32)                           \
    W(p2_ctx, RE, 2)                                   \
    W(p2_piped_abort, RE, 1)                           \
    W(p2_abort, SE, 1)                                 \
    W(p2_ref_latch_ld_select, RE, 1)                   \
    W(p2_a_op_addr, RE, 8)                             \
    W(p2_b_op_addr, RE, 8)                             \
    W(p2_a_rd_mux1, RE, 2)                             \
    W(p2_b_rd_mux1, RE, 2)                             \
    W(p2_a_rd_mux2, RE, 2)                             \
    W(p2_b_rd_mux2, RE, 2)                             \
    W(p2_dest_op_addr, SE, 8)                          \
    W(p2_direct_shift_amt, S, 5)                       \
    W(p2_shift_amt, SE, 5)                             \
    W(p2_shift_cntl, SE, 2)                            \
    W(p2_byte_mux_set, SE, 4)                          \
    W(p2_lsb_nybble_load, SE, 1)                       \
    W(p2_clear_data_mix, SE, 1)                        \
    W(p2_branch_addr, RE, 10)                          \
    W(p2_guessed_branch, RE, 1)                        \
    W(p2_branch_mask, RE, 4)                           \
    W(p2_branch_stage, RE, 2)                          \
    W(p2_defer_branch, RE, 2)                          \
    W(p2_branch_taken, RE, 1)                          \
    W(p2_select_branch, SE, 1)                         \
    W(p2_select_alu_pc, S, 1)                          \
    /* stage p3 */                                     \
    W(p3_uword, RE, 32)                                \
    W(p3_mem_uword, RE, 1)                             \
    W(p3_csr_uword, RE, 1)                             \
    W(p3_fast_wr_uword, RE, 1)                         \
    W(p3_rfifo_uword, RE, 1)                           \
    W(p3_tfifo_uword, RE, 1)                           \
    W(p3_fbox_csr_uword, RE, 1)                        \
    W(p3_alu_branch_uword, RE, 1)                      \
    W(p3_branch_bit_uword, RE, 1)                      \
    W(p3_branch_byte_uword, RE, 1)                     \
    W(p3_branch_uword, RE, 1)                          \
    W(p3_dest_op_addr, RE, 8)                          \
    W(p3_right_shift_amt, RE, 5)                       \
    W(p3_shift_cntl, RE, 2)                            \
    W(p3_clear_data_mix, RE, 1)                        \
    W(p3_byte_mux_set, RE, 4)                          \
    W(p3_lsb_nybble_load, RE, 1)                       \
    W(p3_alu_op, RE, 4)                                \
    W(p3_load_cc, RE, 1)                               \
    W(p3_load_cc_en, S, 1)                             \
    W(p3_br_bit_val, R, 1)                             \
    W(p3_branch_addr, RE, 10)                          \
    W(p3_guessed_branch, RE, 1)                        \
    W(p3_branch_mask, RE, 4)                           \
    W(p3_branch_stage, RE, 2)                          \
    W(p3_defer_branch, RE, 2)                          \
    W(p3_select_branch, SE, 1)                         \
    W(p3_ctx, RE, 2)                                   \
    W(p3_piped_abort, RE, 1)                           \
    W(p3_abort, SE, 1)                                 \
    W(p3_gpr_a_wr_en, SE, 1)                           \
    W(p3_gpr_b_wr_en, SE, 1)                           \
    W(p3_sdram_write_xfer_wr_en, SE, 1)                \
    W(p3_sram_write_xfer_wr_en, SE, 1)                 \
    W(p3_sdram_write_xfer_rd_en, R, 1)                 \
    W(p3_sdram_xfer_pull_addr, R, 5)                   \
    W(p3_sdram_read_xfer_wr_en, R, 1)                  \
    W(p3_sram_write_xfer_rd_en, R, 1)                  \
    W(p3_fbox_csr_rd_en, R, 1)                         \
    W(p3_sram_xfer_push_addr, R, 5)                    \
    W(p3_sram_xfer_pull_addr, R, 5)                    \
    W(p3_sram_read_xfer_wr_en, R, 1)                   \
    W(p3_fbox_csr_wr_en, R, 1)                         \
    W(p3_find_first_bit_set, S, 1)                     \
    W(p3_bset_clr_result_regs, S, 1)                   \
    W(p3_packet_type, SE, 3)                           \
    W(p3_ref_latch_ld_select, RE, 1)                   \
    /* stage p4 */                                     \
    W(p4_uword, RE, 32)                                \
    W(p4_dest_op_addr, RE, 8)                          \
    W(p4_gpr_a_wr_addr, R, 6)                          \
    W(p4_gpr_b_wr_addr, R, 6)                          \
    W(p4_gpr_a_wr_en, RE, 1)                           \
    W(p4_gpr_b_wr_en, RE, 1)                           \
    W(p4_sdram_write_xfer_wr_en, RE, 1)                \
    W(p4_sdram_write_xfer_rd_en, R, 1)                 \
    W(p4_sdram_read_xfer_wr_en, R, 1)                  \
    W(p4_sdram_read_xfer_rd_en, R, 1)                  \
    W(p4_sdram_xfer_push_addr, R, 5)                   \
    W(p4_sdram_xfer_pull_addr, R, 5)                   \
    W(p4_sram_write_xfer_wr_en, RE, 1)                 \
    W(p4_sram_write_xfer_rd_en, R, 1)                  \
    W(p4_fbox_csr_rd_en, R, 1)                         \
    W(p4_sram_read_xfer_wr_en, R, 1)                   \
    W(p4_fbox_csr_wr_en, R, 1)                         \
    W(p4_sram_read_xfer_rd_en, R, 1)                   \
    W(p4_sram_xfer_push_addr, R, 5)                    \
    W(p4_sram_xfer_pull_addr, R, 5)                    \
    W(p4_ctx, RE, 2)                                   \
    W(p4_piped_abort, RE, 1)                           \
    W(p4_abort, SE, 1)                                 \
    W(p4_ref_latch_ld_select, RE, 1)                   \
    W(p4_find_first_bit_set, RE, 1)                    \
    W(p4_fbox_csr_wr_uword, R, 1)                      \
    W(p4_bset_clr_result_regs, RE, 1)                  \
    /* context arbitration and signals */              \
    W(ctx_signaled, S, 1)                              \
    W(cur_ctx_signaled, S, 1)                          \
    W(new_ctx, S, 2)                                   \
    W(p1_select_new_ctx, SE, 1)                        \
    W(p1_select_old_ctx, SE, 1)                        \
    W(p2_select_new_ctx, RE, 1)                        \
    W(p2_select_old_ctx, SE, 1)                        \
    W(p0_defer_ctx_arb_to_p2, SE, 1)                   \
    W(p1_defer_ctx_arb_to_p2, SE, 1)                   \
    W(p1_enable_ctx_arb_in_p1, SE, 1)                  \
    W(p1_new_ctx_arb_in_p1, SE, 1)                     \
    W(p1_successful_arb_in_p1, SE, 1)                  \
    W(p2_successful_arb_in_p1, RE, 1)                  \
    W(p1_enable_ctx_arb_in_p2, SE, 1)                  \
    W(p1_new_ctx_arb_in_p2, SE, 1)                     \
    W(p1_retry_ctx_arb_in_p2, S, 1)                    \
    W(p2_new_ctx_arb_in_p2, SE, 1)                     \
    W(p2_retry_ctx_arb_in_p2, SE, 1)                   \
    W(p2_wakeup_event, R, 10)                          \
    W(p3_wakeup_event, R, 10)                          \
    W(p4_wakeup_event, R, 10)                          \
    W(p2_set_trigger_mask, S, 1)                       \
    W(p3_set_trigger_mask, R, 1)                       \
    W(p4_set_trigger_mask, R, 1)                       \
    W(thread0_ready, S, 10)                            \
    W(thread1_ready, S, 10)                            \
    W(thread2_ready, S, 10)                            \
    W(thread3_ready, S, 10)                            \
    W(set_sig_mask_0, S, 10)                           \
    W(set_sig_mask_1, S, 10)                           \
    W(set_sig_mask_2, S, 10)                           \
    W(set_sig_mask_3, S, 10)                           \
    W(set_sig_mask_dly_0, S, 10)                       \
    W(set_sig_mask_dly_1, S, 10)                       \
    W(set_sig_mask_dly_2, S, 10)                       \
    W(set_sig_mask_dly_3, S, 10)                       \
    W(clr_sig_mask_0, S, 10)                           \
    W(clr_sig_mask_1, S, 10)                           \
    W(clr_sig_mask_2, S, 10)                           \
    W(clr_sig_mask_3, S, 10)                           \
    /* reference latches */                            \
    W(ref_latch_ping_valid, R, 1)                      \
    W(ref_latch_pong_valid, R, 1)                      \
    W(ref_latch_ld_select, R, 1)                       \
    W(ref_latch_drv_select, R, 1)                      \
    W(next_ref_latch_drv_select, S, 1)                 \
    W(new_p1_ref_latch_ld_select, SE, 1)               \
    W(ref_latch_ping_set, SE, 1)                       \
    W(ref_latch_pong_set, SE, 1)                       \
    W(ref_latch_ping_clr, SE, 1)                       \
    W(ref_latch_pong_clr, SE, 1)                       \
    W(ref_latch_type_ping, R, 3)                       \
    W(ref_latch_type_pong, R, 3)                       \
    /* condition codes and bit search */               \
    W(cc_zero, R, 1)                                   \
    W(cc_neg, R, 1)                                    \
    W(cc_carry, R, 1)                                  \
    W(bset_result1, R, 9)                              \
    W(bset_result2, R, 9)                              \
    W(find_bset_ctr, R, 4)                             \
    W(find_first_bit_result, S, 9)                     \
    /* reference packets, then the control store */    \
    D(ref_latch_ping, 100)                             \
    D(ref_latch_pong, 100)                             \
    D(p3_mem_packet, 100)                              \
    U(ustore)
// clang-format on

// The pipeline registers that move one stage at the clock edge (kinds RE
// and SE above) are stored by stage in the orders below, so that the edge
// moves each stage as one or two blocks. Row i of a stage is loaded from
// row i of the stage before; the p1 rows under the p2 rows that the p2
// decode or operand selection always rewrites (p2_dest_op_addr, p2_alu_op
// .. p2_clear_data_mix) are other p1 signals, whose copies are overwritten
// before anyone reads them. p3 rows 4..7 (its write enables) go to p4
// only. The aborts move in a block of their own. p1's rows p1_alu_uword .. p1_other_br_addr
// are written from the word alone (its decoded entry holds them as one
// image); the branch logic turns the other address of a word that guesses
// taken to p0's.
// clang-format off
#define FBOX_P1_BLOCK(X)      \
    X(p1_uword)               \
    X(p1_ctx_mask)            \
    X(p1_ctx)                 \
    X(p1_ref_latch_ld_select) \
    X(p1_alu_uword)           \
    X(p1_alu_shift_uword)     \
    X(p1_immed_uword)         \
    X(p1_ld_field_uword)      \
    X(p1_find_bset_uword)     \
    X(p1_mem_uword)           \
    X(p1_csr_uword)           \
    X(p1_fast_wr_uword)       \
    X(p1_rfifo_uword)         \
    X(p1_tfifo_uword)         \
    X(p1_fbox_csr_uword)      \
    X(p1_alu_branch_uword)    \
    X(p1_branch_bit_uword)    \
    X(p1_branch_byte_uword)   \
    X(p1_branch_uword)        \
    X(p1_ctx_arb)             \
    X(p1_branch_field10)      \
    X(p1_immed_op)            \
    X(p1_b_immed)             \
    X(p1_wakeup_event)        \
    X(p1_branch_field)        \
    X(p1_select_branch)       \
    X(p1_other_br_addr)       \
    X(p1_guess_branch)        \
    X(p1_branch_mask)         \
    X(p1_branch_stage)        \
    X(p1_defer_branch)        \
    X(p1_immed_data)          \
    X(p1_a_rd_mux1)           \
    X(p1_b_rd_mux1)           \
    X(p1_a_rd_mux2)           \
    X(p1_b_rd_mux2)           \
    X(a_op_addr)              \
    X(b_op_addr)              \
    X(p1_branch_taken)
#define FBOX_P2_BLOCK(X)      \
    X(p2_uword)               \
    X(p2_dest_op_addr)        \
    X(p2_ctx)                 \
    X(p2_ref_latch_ld_select) \
    X(p2_alu_uword)           \
    X(p2_alu_shift_uword)     \
    X(p2_immed_uword)         \
    X(p2_ld_field_uword)      \
    X(p2_find_bset_uword)     \
    X(p2_mem_uword)           \
    X(p2_csr_uword)           \
    X(p2_fast_wr_uword)       \
    X(p2_rfifo_uword)         \
    X(p2_tfifo_uword)         \
    X(p2_fbox_csr_uword)      \
    X(p2_alu_branch_uword)    \
    X(p2_branch_bit_uword)    \
    X(p2_branch_byte_uword)   \
    X(p2_branch_uword)        \
    X(p2_alu_op)              \
    X(p2_load_cc)             \
    X(p2_shift_amt)           \
    X(p2_shift_cntl)          \
    X(p2_byte_mux_set)        \
    X(p2_lsb_nybble_load)     \
    X(p2_clear_data_mix)      \
    X(p2_branch_addr)         \
    X(p2_guessed_branch)      \
    X(p2_branch_mask)         \
    X(p2_branch_stage)        \
    X(p2_defer_branch)        \
    X(p2_immed_data)          \
    X(p2_a_rd_mux1)           \
    X(p2_b_rd_mux1)           \
    X(p2_a_rd_mux2)           \
    X(p2_b_rd_mux2)           \
    X(p2_a_op_addr)           \
    X(p2_b_op_addr)           \
    X(p2_branch_taken)
#define FBOX_P3_BLOCK(X)         \
    X(p3_uword)                  \
    X(p3_dest_op_addr)           \
    X(p3_ctx)                    \
    X(p3_ref_latch_ld_select)    \
    X(p3_gpr_a_wr_en)            \
    X(p3_gpr_b_wr_en)            \
    X(p3_sdram_write_xfer_wr_en) \
    X(p3_sram_write_xfer_wr_en)  \
    X(p3_mem_uword)              \
    X(p3_csr_uword)              \
    X(p3_fast_wr_uword)          \
    X(p3_rfifo_uword)            \
    X(p3_tfifo_uword)            \
    X(p3_fbox_csr_uword)         \
    X(p3_alu_branch_uword)       \
    X(p3_branch_bit_uword)       \
    X(p3_branch_byte_uword)      \
    X(p3_branch_uword)           \
    X(p3_alu_op)                 \
    X(p3_load_cc)                \
    X(p3_right_shift_amt)        \
    X(p3_shift_cntl)             \
    X(p3_byte_mux_set)           \
    X(p3_lsb_nybble_load)        \
    X(p3_clear_data_mix)         \
    X(p3_branch_addr)            \
    X(p3_guessed_branch)         \
    X(p3_branch_mask)            \
    X(p3_branch_stage)           \
    X(p3_defer_branch)
// clang-format on
// p4's last two rows, its bit-search flags, come from p3's pair of
// signals in one 8-byte move.
// clang-format off
#define FBOX_P4_BLOCK(X)         \
    X(p4_uword)                  \
    X(p4_dest_op_addr)           \
    X(p4_ctx)                    \
    X(p4_ref_latch_ld_select)    \
    X(p4_gpr_a_wr_en)            \
    X(p4_gpr_b_wr_en)            \
    X(p4_sdram_write_xfer_wr_en) \
    X(p4_sram_write_xfer_wr_en)  \
    X(p4_find_first_bit_set)     \
    X(p4_bset_clr_result_regs)
// clang-format on

// The aborts of the five stages, and the registers they start from each
// cycle, side by side: the cycle starts them in one move, and the edge
// moves p0..p3's on to p1..p4 in another.
// clang-format off
#define FBOX_ABORT_BLOCK(X) \
    X(p0_abort)             \
    X(p1_abort)             \
    X(p2_abort)             \
    X(p3_abort)             \
    X(p4_abort)             \
    X(p0_piped_abort)       \
    X(p1_piped_abort)       \
    X(p2_piped_abort)       \
    X(p3_piped_abort)       \
    X(p4_piped_abort)
// clang-format on

// Signals that most cycles leave 0, side by side: the cycle clears them
// in one store as it starts, and the steps that write them write only
// when they set one (the p1 hold, the turns of p2 and p3, the latches'
// clears and sets, the packet type of p3).
// clang-format off
#define FBOX_CLEARED_BLOCK(X) \
    X(p1_stall)               \
    X(p2_select_branch)       \
    X(p3_select_branch)       \
    X(ref_latch_ping_clr)     \
    X(ref_latch_pong_clr)     \
    X(ref_latch_ping_set)     \
    X(ref_latch_pong_set)     \
    X(p3_packet_type)
// clang-format on

// The arbiter's answers of a cycle, side by side: a cycle with nothing to
// arbitrate clears them in one store, and the edge asks whether a context
// was chosen in one test of the first four.
// Pairs that p1 takes at the edge, each in one 8-byte move: the context and
// latch select, in the order of p1's rows (p1_ctx, p1_ref_latch_ld_select),
// and the address and segment bit that the word in p1 saves, in the order
// of cur_ctx_save_addr and cur_ctx_save_seg_bit.
// clang-format off
#define FBOX_P0_BLOCK(X)          \
    X(p0_ctx)                     \
    X(new_p1_ref_latch_ld_select) \
    X(p0_next_seq_addr)           \
    X(TH_UADDR_W10)
// clang-format on

// clang-format off
#define FBOX_ARB_BLOCK(X)      \
    X(p1_select_new_ctx)       \
    X(p1_select_old_ctx)       \
    X(p2_select_new_ctx)       \
    X(p2_select_old_ctx)       \
    X(p1_new_ctx_arb_in_p1)    \
    X(p1_new_ctx_arb_in_p2)    \
    X(p0_kill_stall)           \
    X(p1_successful_arb_in_p1)
// clang-format on

// The arbiter's success and its deferral to p2 follow its answers, each
// with the register the edge moves it into: the pair (success, deferral)
// moves on to (p2_successful_arb_in_p1, p1_defer_ctx_arb_to_p2) in one
// 8-byte move.
#define FBOX_ARB_MOVE_BLOCK(X)                                                                               \
    X(p0_defer_ctx_arb_to_p2)                                                                                \
    X(p2_successful_arb_in_p1) X(p1_defer_ctx_arb_to_p2)

// The requests the arbiter looks at, side by side: a cycle asks whether
// there is any in one test of two 8-byte words; p2's request and its
// idling come as one 8-byte word.
// clang-format off
#define FBOX_REQ_BLOCK(X)      \
    X(p1_enable_ctx_arb_in_p1) \
    X(p1_enable_ctx_arb_in_p2) \
    X(p2_new_ctx_arb_in_p2)    \
    X(p2_retry_ctx_arb_in_p2)
// clang-format on

// clang-format off
#define FBOX_ART_STATES(A, W, T, L)        \
    A(ustore_meta, 1)                      \
    A(ustore_meta_1, 1)                    \
    A(sdram_xfer_read_latency, 32)         \
    A(sram_xfer_read_latency, 32)          \
    A(journ_data_for_thrd_0, 1)            \
    A(journ_data_for_thrd_1, 1)            \
    A(journ_data_for_thrd_2, 1)            \
    A(journ_data_for_thrd_3, 1)            \
    W(p1_uaddr, M, 11)                     \
    W(p2_uaddr, M, 11)                     \
    W(p3_uaddr, M, 11)                     \
    W(p4_uaddr, M, 11)                     \
    W(p2_stall, M, 1)                      \
    W(p3_stall, M, 1)                      \
    W(p4_stall, M, 1)                      \
    W(p0_uword_valid, M, 1)                \
    W(p1_uword_valid, M, 1)                \
    W(enable, M, 1)                        \
    W(debug_p0, M, 1)                      \
    W(debug_p1, M, 1)                      \
    W(debug_p2, M, 1)                      \
    W(debug_p3, M, 1)                      \
    W(debug_p4, M, 1)                      \
    W(ustore_meta_valid, M, 1)             \
    W(p0_no_thrd_active, M, 1)             \
    W(p1_no_thrd_active, M, 1)             \
    W(p2_no_thrd_active, M, 1)             \
    W(p3_no_thrd_active, M, 1)             \
    W(p4_no_thrd_active, M, 1)             \
    W(debug, M, 32)                        \
    W(thread_start_addr, M, 32)            \
    W(thread_stop_addr, M, 32)             \
    W(cc_eval_stages, M, 32)               \
    W(num_sram_compares, M, 32)            \
    W(num_flash_compares, M, 32)           \
    W(num_mac_compares, M, 32)             \
    W(num_scratch_compares, M, 32)         \
    W(num_sdram_compares, M, 32)           \
    W(num_sram_xfer_rd_compares, M, 32)    \
    W(num_sdram_xfer_rd_compares, M, 32)   \
    W(num_tfifo_compares, M, 32)           \
    W(num_a_op_compares, M, 32)            \
    W(num_b_op_compares, M, 32)            \
    W(num_alu_compares, M, 32)             \
    W(num_dest_compares, M, 32)            \
    W(num_cc_compares, M, 32)              \
    W(ping_allocated_but_not_valid, M, 32) \
    W(pong_allocated_but_not_valid, M, 32) \
    W(last_sdram_ref_was_chained, M, 32)   \
    W(ctx_mask, M, 4)                      \
    T(p1_uword_comment)                    \
    T(p2_uword_comment)                    \
    T(p3_uword_comment)                    \
    T(p4_uword_comment)                    \
    W(crc_active, R, 1)                    \
    L(thread_start_cycle, 4)               \
    L(pending_meta_tags_0, 10)             \
    L(pending_meta_tags_1, 10)             \
    L(pending_meta_tags_2, 10)             \
    L(pending_meta_tags_3, 10)
// clang-format on

// S(name, title, units, bucket count, first bucket, bucket width). The title
// takes the microengine's name for its %s; a bucket count of 0 means one
// bucket per control-store word. thread_latency's title is built from the
// names of its start and stop addresses.
// clang-format off
#define FBOX_STATISTICS(S)                                                                                                          \
    S(compute_cycles, "Breakdown of compute cycles for %s", "cycles", 13, 0, 1)                                                     \
    S(thread_latency, nullptr, "fbox cycles", 5000, 0, 10)                                                                          \
    S(thread0_pc_during_idle_cycles, "Thread 0 micro-address when no thread is actively running for %s", "ustore address", 0, 0, 1) \
    S(thread1_pc_during_idle_cycles, "Thread 1 micro-address when no thread is actively running for %s", "ustore address", 0, 0, 1) \
    S(thread2_pc_during_idle_cycles, "Thread 2 micro-address when no thread is actively running for %s", "ustore address", 0, 0, 1) \
    S(thread3_pc_during_idle_cycles, "Thread 3 micro-address when no thread is actively running for %s", "ustore address", 0, 0, 1) \
    S(time_slice_threads_idle, "Time slice durations for idle execution (no thread actively running) for %s", "cycles", 300, 0, 1)  \
    S(time_slice_thread0, "Time slice durations for thread-0 execution for %s", "cycles", 300, 0, 1)                                \
    S(time_slice_thread1, "Time slice durations for thread-1 execution for %s", "cycles", 300, 0, 1)                                \
    S(time_slice_thread2, "Time slice durations for thread-2 execution for %s", "cycles", 300, 0, 1)                                \
    S(time_slice_thread3, "Time slice durations for thread-3 execution for %s", "cycles", 300, 0, 1)                                \
    S(scratch_read_latency, "latency distribution for SCRATCH refs returning data to %s", "cycles", 300, 0, 1)                      \
    S(rfifo_read_latency, "latency distribution for R-FIFO refs returning data to %s", "cycles", 300, 0, 1)                         \
    S(hash_read_latency, "latency distribution for HASH refs returning data to %s", "cycles", 300, 0, 1)                            \
    S(fbi_csr_read_latency, "latency distribution for FBI CSR refs returning data to %s", "cycles", 300, 0, 1)                      \
    S(sram_read_latency, "latency distribution for SRAM non-read_lock refs returning data to %s", "cycles", 300, 0, 1)              \
    S(sram_read_lk_latency, "latency distribution for SRAM read_lock refs returning data to %s", "cycles", 300, 0, 1)               \
    S(sdram_read_latency, "latency distribution for SDRAM refs returning data to %s", "cycles", 300, 0, 1)
// clang-format on

// States that other code reads, writes and compares through a binding
// (the microengine's own evaluation uses the fields).
// clang-format off
#define FBOX_STATE_MUXES(M) \
    M(dp, p3_a_in)          \
    M(dp, p3_b_in)          \
    M(dp, alu_out)          \
    M(dp, p3_alu_zero)      \
    M(dp, p3_alu_neg)       \
    M(dp, p3_alu_carry_out) \
    M(dp, sdram_read_xfer)  \
    M(dp, sdram_write_xfer) \
    M(dp, sram_read_xfer)   \
    M(dp, sram_write_xfer)  \
    M(dp, gpr_a)            \
    M(dp, gpr_b)            \
    M(ctl, p1_ctx)          \
    M(ctl, p3_ctx)          \
    M(ctl, cc_zero)         \
    M(ctl, cc_neg)          \
    M(ctl, cc_carry)        \
    M(ctl, p1_abort)        \
    M(ctl, p3_load_cc_en)   \
    M(ctl, p3_abort)        \
    M(ctl, p4_abort)        \
    M(art, p1_uaddr)        \
    M(art, p3_uaddr)        \
    M(art, p4_uaddr)
// clang-format on

// ---- the record's groups, generated from the tables ----
#define FBOX_FIELD_WORD(n, k, w) FBOX_FIELD_##k(n)
#define FBOX_FIELD_R(n) uint32_t n = 0;
#define FBOX_FIELD_S(n) uint32_t n = 0;
#define FBOX_FIELD_M(n) uint32_t n = 0;
#define FBOX_FIELD_RE(n)
#define FBOX_FIELD_SE(n)
#define FBOX_FIELD_BLOCK(n) uint32_t n = 0;
#define FBOX_FIELD_ARRAY(n, c) std::unique_ptr<Array> n;
#define FBOX_FIELD_LW(n, c) Lw_array n;
#define FBOX_FIELD_TEXT(n) char* n = nullptr;
#define FBOX_FIELD_DATA(n, w) std::unique_ptr<Data> n;
#define FBOX_FIELD_STORE(n) std::unique_ptr<Ucode> n;
#define FBOX_FIELD_STAT(n, t, u, c, f, w) std::unique_ptr<Statistic> n;
#define FBOX_FIELD_MUX(g, n) State_mux n;

struct Fbox_dp {
    FBOX_DP_STATES(FBOX_FIELD_ARRAY, FBOX_FIELD_WORD)
};
struct Fbox_ctl {
    FBOX_CTL_STATES(FBOX_FIELD_WORD, FBOX_FIELD_DATA, FBOX_FIELD_STORE)
    FBOX_P1_BLOCK(FBOX_FIELD_BLOCK)
    FBOX_P2_BLOCK(FBOX_FIELD_BLOCK)
    FBOX_P3_BLOCK(FBOX_FIELD_BLOCK)
    FBOX_P4_BLOCK(FBOX_FIELD_BLOCK)
    FBOX_P0_BLOCK(FBOX_FIELD_BLOCK)
    FBOX_ARB_BLOCK(FBOX_FIELD_BLOCK)
    FBOX_ARB_MOVE_BLOCK(FBOX_FIELD_BLOCK)
    FBOX_REQ_BLOCK(FBOX_FIELD_BLOCK)
    FBOX_ABORT_BLOCK(FBOX_FIELD_BLOCK)
    FBOX_CLEARED_BLOCK(FBOX_FIELD_BLOCK)
};
struct Fbox_art {
    FBOX_ART_STATES(FBOX_FIELD_ARRAY, FBOX_FIELD_WORD, FBOX_FIELD_TEXT, FBOX_FIELD_LW)
};
struct Fbox_stat {
    FBOX_STATISTICS(FBOX_FIELD_STAT)
};
struct Fbox_muxes {
    FBOX_STATE_MUXES(FBOX_FIELD_MUX)
};

// ---------------------------------------------------------------------------
// Thread signals: one bit per kind in a context's 10-bit signal set.
enum Fbox_signal : uint32_t {
    SIG_SELF = 0x001,
    SIG_SRAM = 0x002,
    SIG_SDRAM = 0x004,
    SIG_FBI = 0x008,
    SIG_INTER_THREAD = 0x010,
    SIG_AUTO_PUSH = 0x020,
    SIG_REC_CTL = 0x040,
    SIG_PCI = 0x080,
    SIG_SEQ_NUM1 = 0x100,
    SIG_SEQ_NUM2 = 0x200,
};

// Microword classes, from bits 31:29 and, in classes 101 and 111, bits 3:0.
enum Uword_class : uint8_t {
    UC_ALU_SHIFT,    // 000, 001
    UC_ALU_BRANCH,   // 010 computed jump
    UC_BRANCH_BYTE,  // 011
    UC_ALU,          // 100
    UC_MEM,          // 101 with 0..3, 8..15
    UC_FIND_BSET,    // 101/4
    UC_TFIFO,        // 101/5
    UC_RFIFO,        // 101/6
    UC_LD_FIELD,     // 101/7
    UC_IMMED,        // 110
    UC_CSR,          // 111/0
    UC_FAST_WR,      // 111/2
    UC_CTX_ARB,      // 111/4
    UC_BRANCH_BIT,   // 111/5
    UC_BRANCH,       // 111/7
    UC_FBOX_CSR,     // 111/8
    UC_NOP,          // 111/other
};

inline Uword_class uword_class(uint32_t w)
{
    static constexpr Uword_class table[128] = {
#define FBOX_ROW(c) c, c, c, c, c, c, c, c, c, c, c, c, c, c, c, c
        FBOX_ROW(UC_ALU_SHIFT),
        FBOX_ROW(UC_ALU_SHIFT),
        FBOX_ROW(UC_ALU_BRANCH),
        FBOX_ROW(UC_BRANCH_BYTE),
        FBOX_ROW(UC_ALU),
        UC_MEM,
        UC_MEM,
        UC_MEM,
        UC_MEM,
        UC_FIND_BSET,
        UC_TFIFO,
        UC_RFIFO,
        UC_LD_FIELD,
        UC_MEM,
        UC_MEM,
        UC_MEM,
        UC_MEM,
        UC_MEM,
        UC_MEM,
        UC_MEM,
        UC_MEM,
        FBOX_ROW(UC_IMMED),
        UC_CSR,
        UC_NOP,
        UC_FAST_WR,
        UC_NOP,
        UC_CTX_ARB,
        UC_BRANCH_BIT,
        UC_NOP,
        UC_BRANCH,
        UC_FBOX_CSR,
        UC_NOP,
        UC_NOP,
        UC_NOP,
        UC_NOP,
        UC_NOP,
        UC_NOP,
        UC_NOP,
#undef FBOX_ROW
    };
    return table[((w >> 25) & 0x70) | (w & 0xF)];
}

// What decides the operand paths of the word in p1: the word's own bits
// (an immediate operand, on B; the operands swapped; A, B a transfer
// register) and the compares of its addresses with the destinations of
// p3 (write bypass) and p2 (ALU bypass).
constexpr uint32_t PATH_IMMED = 1, PATH_B_IMMED = 2, PATH_SWAP = 4, PATH_A_XFER = 8, PATH_B_XFER = 16,
                   PATH_A_WB = 32, PATH_B_WB = 64, PATH_A_ALU = 128, PATH_B_ALU = 256, PATH_KEYS = 512;

// A control-store word decoded once, when the store is written: what the
// decodes of p1, p2 and p3 take from the word alone, so that the cycle only
// applies the context and the few registers a decode reads. A register
// address is base + (context & 3) * step.
struct Fbox_decoded {
    uint32_t word = 0;  // the word this entry was decoded from
    uint32_t immed_data = 0;
    uint16_t wakeup_event = 0;
    uint8_t kind = UC_ALU_SHIFT;  // Uword_class
    // p1
    uint8_t a_base = 0, a_step = 0, b_base = 0, b_step = 0;
    uint8_t operand_swap = 0, immed_op = 0, b_immed = 0, guess_branch = 0, branch_stage = 0;
    uint8_t arbitrates = 0;  // asks for a context swap
    uint8_t sets = 0;        // SET_* : the p1 fields of the word that hold otherwise
    uint8_t defer_branch = 0, branch_mask = 0, ctx_mask = 0;
    uint8_t immed_from_bset = 0;  // the immediate is bit-search result 1 or 2
    // p2
    uint8_t dest_base = 0, dest_step = 0;
    uint8_t alu_op = 0;  // 7: chosen by the negative flag in p2
    uint8_t shift_cntl = 0, direct_shift_amt = 0, byte_mux_set = 0, lsb_nybble_load = 0;
    uint8_t clear_data_mix = 0, loads_cc = 0;
    // p3
    uint8_t find_first_bit_set = 0, bset_clr_result_regs = 0;

    // Summaries the cycle reads instead of re-deriving them from the
    // fields above.
    // The p1 rows p1_alu_uword .. p1_guess_branch (class flags, branch
    // field bits, immediate selects, wake-up event, no turn yet, the other
    // address of a word that does not guess taken, the guess): one block
    // copy of three 32-byte moves.
    uint32_t p1_rows[24] = {};
    // The p1 rows p1_branch_mask .. p1_immed_data, of which the word sets
    // some (the branch stage always) and the others hold: each row becomes
    // (row & p1_held_keep) | p1_held_rows, in one 16-byte blend.
    uint32_t p1_held_keep[4] = {};
    uint32_t p1_held_rows[4] = {};
    // The rare p1 work of the word: the context mask of a branch, an
    // immediate that is a bit-search result.
    uint8_t p1_rare = 0;
    // The p2 rows p2_branch_uword .. p2_clear_data_mix as the decode writes
    // them (the class flag, which the edge or the class rows already gave
    // p2; the shift amount's row holds the direct amount, load_cc the word's
    // own wish): one 32-byte move, then the two rows that depend on
    // registers.
    uint32_t p2_rows[8] = {};
    // The register addresses for each context (base + context * step): the
    // A and B operands' as the pair of adjacent p1 rows a_op_addr,
    // b_op_addr (one 8-byte move), the destination's.
    uint32_t ab_at[4][2] = {};
    uint16_t dest_at[4] = {};
    uint8_t indirect_shift = 0;  // the shift amount comes from p3's A operand
    uint8_t references = 0;      // a reference class: claims a latch in p1
    // The word's own bits of its operand paths in p1 (immediate, immediate
    // on B, swap, A and B a transfer register), for each context.
    uint8_t path_key[4] = {};
    // A branching class (computed jump, branch on a bit, on a byte,
    // conditional branch): the word's bit of the engine's branch_stages.
    uint8_t branches = 0;

    // Up to 256 bytes: an entry's address is the table's plus the
    // address shifted, without a multiply.
    uint8_t spare[3] = {};

    enum { SET_IMMED = 1, SET_DEFER = 2, SET_BRANCH = 4 };
    bool operator==(const Fbox_decoded&) const = default;
};
static_assert(sizeof(Fbox_decoded) == 256);
// Decodes w into e.
void fbox_decode_word(uint32_t w, Fbox_decoded& e);
// The control store's write observer (owner: the Fbox).
void fbox_store_written(void* owner, int first, int count);

// Register-file operand field types of reg_map_addr, and the banks.
enum { RMA_REL5 = 0, RMA_ABS8 = 1, RMA_REL6 = 4, RMA_CTX8 = 8 };
enum { BANK_A = 0, BANK_B = 1, BANK_NONE = 2 };
constexpr uint32_t NO_DEST = 0xC0;
constexpr uint32_t NO_REGISTER = 0xF0;

// Lines of the units around a microengine, resolved by fbox_connect. The
// values in brackets are what an absent unit reads as.
struct Fbox_links {
    // Completion lines that raise thread signals (microengine 7: nobody).
    Line_in sram_sdone_fbox{7}, sram_sdone_ctx{0};
    Line_in sdram_sdone_fbox{7}, sdram_sdone_ctx{0};
    Line_in fbi_sdone_fbox{7}, fbi_sdone_ctx{0}, fbi_sdone_type{0};
    Line_in ithread_sdone_fbox{7}, ithread_sdone_ctx{0};
    Line_in signal_rec_ctl_fbox{7}, signal_rec_ctl_ctx{0};
    Line_in pci_sdone_fbox{7}, pci_sdone_ctx{0};
    Line_in seq_num1_change{0}, seq_num2_change{0};
    // Extended branch conditions and checks.
    Line_in rec_req_avail{0}, fbox_push_protect{0}, sdram_tfifo_xfer_done_p2{0};
    // The FBI's auto-push mappings and the SDRAM controller's phase.
    Line_in rec_ready_control{0}, xmit_ready_control{0}, dc_odd_cycle{0};
    // Transfer buses (identifier 7 / 15: nobody).
    Line_in sdram_push_id{7}, sdram_push_addr{0}, sdram_push_data{0};
    Line_in sdram_pull_id{7}, sdram_pull_addr{0};
    Line_in sbus_push_id{15}, sbus_push_addr{0}, sbus_push_data{0};
    Line_in sbus_pull_id{15}, sbus_pull_addr{0};
    Line_in cmd_drv_en{0};
    Line_out sdram_pull_data, sbus_pull_data;
};

// What the microengine reads and drives of its chip and of the units
// around it that is not a line yet, bound once when the chip is built,
// grouped by the unit that drives each; in brackets when the engine reads
// it.
struct Fbox_rest_group;

struct Fbox_wires {
    // The chip's: its name and prefix [tags, messages; the prefix at
    // connection], the context mask of the execution display [display]
    // and the generated tests' check switch [the checks].
    const char* chip_name = "";
    const char* chip_prefix = "";
    const uint32_t* ctx_mask = nullptr;
    const uint32_t* disable_codegen_checks = nullptr;
    // The other units' model switches, which decide which references and
    // consumed signals keep meta tags [when a reference leaves p3 or a
    // signal is consumed] (named reads of each unit's face); the PCI one is
    // the core bus interface's.
    const uint32_t* sram_enable = nullptr;
    const uint32_t* sdram_enable = nullptr;
    const uint32_t* fbi_enable = nullptr;
    const uint32_t* pci_enable = nullptr;
    // Driven by the SDRAM controller: its control register, with which a
    // CRC write raises no signal [p3] (a named read of its face).
    const uint32_t* sdram_ctl = nullptr;
    // Driven by the SRAM controller: its 16-bit flash mode, how the flash's
    // words compare [the expectations] (a named read of its face).
    const uint32_t* flash_16 = nullptr;
    // The chip's command bus that a granted latch drives, made with the
    // chip's lines, the count of its writes moved with each drive, and its
    // type word [when the latch drives it].
    const std::unique_ptr<Data>* cmd_bus = nullptr;
    uint64_t* cmd_bus_writes = nullptr;
    uint32_t* cmd_type = nullptr;
    // The memory views that the expectations compare [the expectations]:
    // the chip's, and the FBI's scratchpad and T-FIFO (named reads of the
    // FBI's face).
    State_mux* sram_view = nullptr;
    State_mux* sdram_view = nullptr;
    State_mux* flash_view = nullptr;
    State_mux* mac_view = nullptr;
    State_mux* scratch_view = nullptr;
    State_mux* tfifo_view = nullptr;
    // The chip's six engines, by number (a tag may signal another of them)
    // [when a tag signals], and the chip's look at its resting engines
    // [each cycle the engines rest].
    Fbox* engines = nullptr;
    Fbox_rest_group* rest_group = nullptr;
};

class Fbox : public Ucode_engine {
public:
    static constexpr int SMALL_STORE = 1024;
    static constexpr int LARGE_STORE = 2048;
    static constexpr int STORE_PAGES = 30;

    Fbox();
    ~Fbox() override;
    Fbox(const Fbox&) = delete;
    Fbox& operator=(const Fbox&) = delete;

    // ---- Ucode_engine ----
    const char* state_prefix() const override { return prefix.c_str(); }
    const char* chip_name() const override;
    int engine_number() const override { return number; }
    Array* register_file(int reg_type) const override;
    int reg_map_addr(int operand, int operand_kind, int context) const override;

    // The saved program counter / signal set / wake-up mask of context n
    // (0..3).
    uint32_t& pc_ctx(int n) { return (&ctl.pc_ctx_0)[n]; }
    uint32_t& enabled_signals(int n) { return (&ctl.enabled_signals_0)[n]; }
    uint32_t& trigger_mask(int n) { return (&ctl.thread_trigger_mask_0)[n]; }
    uint32_t& thread_ready(int n) { return (&ctl.thread0_ready)[n]; }
    uint32_t& set_sig_mask(int n) { return (&ctl.set_sig_mask_0)[n]; }
    uint32_t& set_sig_mask_dly(int n) { return (&ctl.set_sig_mask_dly_0)[n]; }
    uint32_t& clr_sig_mask(int n) { return (&ctl.clr_sig_mask_0)[n]; }

    std::string prefix;  // the chip's prefix, the name and "."

    // The chip that registered the engine (null until then): the key of its
    // chip's engine list and of its meta tags; the engine never looks into
    // it, its wires carry what it reads of the chip.
    Chip* chip = nullptr;
    Fbox_wires wires;
    int32_t number = -1;
    std::string name;

    Fbox_dp dp;
    // The words of the register banks and of the read transfer registers,
    // for the datapath's reads each cycle (the arrays keep their size, so
    // their storage stays put once made): gpr_a, gpr_b; SRAM, SDRAM.
    uint32_t* bank_words[2] = {};
    const uint32_t* read_xfer_words[2] = {};
    // The banks' valid bits (null: the bank keeps none).
    const uint32_t* bank_valid[2] = {};
    Fbox_ctl ctl;
    Fbox_art art;
    Fbox_stat stat;
    Fbox_muxes mux;

    std::unique_ptr<Delay> reset_input;  // unique_input.reset
    std::unique_ptr<Delay> cmd_req;
    int32_t time_slice_counter = -1;
    // art.time_slice_counter: saved with the model, so that a restored run
    // samples its time slices as the saved one would have.
    std::unique_ptr<State> time_slice_state;
    bool large_store = false;
    Fbox* next = nullptr;

    Fbox_links links;
    // No completion or sequence line is bound and none idles at this
    // microengine's number: the per-cycle signal raising has nothing to do.
    // Set by fbox_connect.
    bool signal_lines_idle = true;
    // The signal lines were all found settled at values that raise nothing
    // when their list's wake count was this: until a line wakes, they are.
    const Delay_list* signal_lines_list = nullptr;
    uint64_t signal_lines_quiet_at = 0;
    // No thread signal is raised or delayed (set_sig_mask_* and
    // set_sig_mask_dly_* all 0) while the state-write count is this: the
    // signal edge that delays nothing says so, and raising a signal sets it
    // to FBOX_NOT_QUIET.
    uint64_t signals_quiet_writes = FBOX_NOT_QUIET;
    // The signal lines (null: unbound) and the defaults they sat quiet at
    // then; when another line of the list woke, these are looked at one by
    // one.
    const Delay* signal_lines[8] = {};
    uint32_t signal_line_defaults[8] = {};
    // The reset line's output in the current half.
    uint32_t reset_level_now = 0;
    // Local CSR accesses of this cycle, and whether ctx_arb_cntl was written.
    int32_t csr_access_count = 0;
    bool ctx_arb_cntl_written = false;
    // The transfer lines sat settled at values that address another
    // microengine, and the handshake registers at what they then hold, when
    // the list's wake count and the state writes were these: until either
    // moves, the clock edge's handshake step changes nothing. Not quiet,
    // xfer_quiet_writes is FBOX_NOT_QUIET, which no write count reaches.
    bool xfer_quiet = false;
    const Delay_list* xfer_lines_list = nullptr;
    uint64_t xfer_quiet_wakes = 0;
    uint64_t xfer_quiet_writes = FBOX_NOT_QUIET;
    // The transfer lines (null: unbound) and the defaults they sat at; when
    // another line of the list woke, these are looked at one by one.
    const Delay* xfer_lines[8] = {};
    uint32_t xfer_defaults[8] = {};

    // A branch word of any kind sits in p1, p2 or p3 this cycle (set by the
    // branch step, which works out the computed-jump aborts with it).
    bool branch_words = true;
    // Which of p1, p2 and p3 hold a branching word (bits 0, 1, 2; the
    // higher bits are words gone past p3 and mean nothing): the p1 decode
    // sets bit 0 from the word's entry and the edge shifts the bits on with
    // the stages' rows, so the branch step asks one word instead of the
    // twelve class flags. A bit may be set for a stage that holds no
    // branch (the decode of a half evaluated again ors in its word), which
    // only costs the full decisions; a state written from outside makes the
    // p2 decode work out the bits of p2 and p3 from their rows again.
    uint32_t branch_stages = 0;
    // The arbiter gave its quiet answer and no stage holds a branch word:
    // the fetch goes on in sequence, or to the new context's address under
    // reset (set by the arbitration step, read by the next-address step).
    bool quiet_turn = false;
    // The arbiter's ready sets (thread0_ready..thread3_ready), the set of
    // contexts not ready (ready_waiting) and the round robin's choice in
    // new_ctx stand as it last worked them out while the state-write count
    // is ready_writes: whatever moves a trigger mask, a pending signal or
    // the context enables sets it to FBOX_NOT_QUIET (fbox_ready_moved), and
    // so does a reset. ready_seen_writes is the count when they were last
    // worked out: they are kept only when it stood since, so the edge
    // between the two has given every context its own signal and the round
    // robin its slave's value.
    uint64_t ready_writes = FBOX_NOT_QUIET;
    uint64_t ready_seen_writes = FBOX_NOT_QUIET;
    uint32_t ready_waiting = 0xF;

    // The state-write count when the last combinational half ended: while
    // it stands and p2 holds the word of the entry the edge moved along
    // from p1, the class flags the edge moved into p2 are that word's, and
    // the p2 decode need not write them again.
    uint64_t p1_flags_writes = ~uint64_t(0);

    // The control store decoded, one entry per address (kept by the store's
    // write observer); decoded_mask is the store size less one. A stage
    // whose word is not its address's entry (deposited, or written past the
    // store's operations) decodes into its scratch entry.
    std::vector<Fbox_decoded> decoded;
    Fbox_decoded* decoded_at = nullptr;  // decoded.data(), for the per-cycle reads
    uint32_t decoded_mask = 0;
    Fbox_decoded scratch[3];
    // The entries of the words in p1 and p2 this cycle (set by their
    // decodes, read by the later steps of the same half; the edge hands
    // p1's on to p2, whose decode takes it when its word is p2's).
    const Fbox_decoded* p1_entry = scratch;
    const Fbox_decoded* p2_entry = scratch;
    // The word in p1's own bits of its operand paths for its context
    // (PATH_*; set by its decode, read by the operand selection).
    uint32_t p1_path_key = 0;

    // The control store's words and valid bits, for the fetch (the store
    // keeps its size, so its storage stays put once made; a store without
    // valid bits points at zeros).
    const uint32_t* store_words = nullptr;
    const uint32_t* store_valid = nullptr;

    // The breakdown of compute cycles counted here, and handed to
    // stat.compute_cycles when anything reads it (its read hook): one
    // count a slot, four slots a context (running, aborted, stalled, stalled
    // and aborted; the last two are one bucket), then the idle one;
    // compute_last is the slot of the latest sample.
    int32_t compute_counts[17] = {};
    uint32_t compute_last = 0;
    // The samples handed over so far: with the counts not yet handed
    // over, every sample counted so (the walk rest learns from their sum
    // that each cycle counted one, and its walker of the sum steps
    // compute_walked, which nothing reads).
    uint32_t compute_total = 0;
    uint32_t compute_walked = 0;
    // The idle cycles not yet handed to stat.thread<n>_pc_during_idle_cycles
    // (by their read hook), all at the contexts' addresses idle_run_pcs.
    uint32_t idle_run_cycles = 0;
    uint32_t idle_run_pcs[4] = {};
    uint32_t idle_total = 0;  // every idle cycle counted so, never handed over

    // The word states of the tables (registers, signals, model variables,
    // texts); the other kinds' objects register themselves.
    std::vector<std::unique_ptr<State>> word_states;

    // The hook on every word state: the signals the last combinational half
    // left to it (signals_pending) are written before anything outside the
    // cycle reads or writes a state; once another unit binds one of them,
    // they are written every cycle (signals_bound).
    State_hook signal_hook;
    bool signals_pending = false;
    bool signals_bound = false;

    // The walk rest (fbox_walk_rest). An engine whose control store holds
    // no valid word walks it (or stands still) cycle after cycle: every
    // cycle leaves the record as the one before, but for a few addresses
    // that step by one within their ten bits and counts that step by one.
    // Seen doing so for two cycles in a row, with nothing it reads able to
    // move (no state written, the reset level, command grant, signal and
    // transfer lines as they were), the engine stops evaluating; the
    // cycles it passes by are counted, and its hook advances the walkers
    // by that count before anything reads them, and ends the rest before
    // anything writes a state of the engine.
    struct Rest_walker {
        uint32_t* at;       // the live word
        uint32_t mask;      // the bits that step (the others stand)
        uint32_t slot;      // its word in the rest images
        uint32_t step = 0;  // 0 or 1 a cycle, as learned
    };
    static constexpr int REST_WALKERS = 16;
    Rest_walker rest_walkers[REST_WALKERS] = {};
    // The images of the last two evaluated cycles (made at creation: the
    // cycle allocates nothing), which of them is the latest, and how many
    // cycles in a row walked alike (2: resting may begin).
    std::vector<uint32_t> rest_image[2];
    std::vector<int8_t> rest_slot_walker;  // each image word's walker, or -1
    int rest_latest = 0;
    int rest_alike = 0;
    bool resting = false;
    // The edge of this cycle was passed by (the combinational half counts
    // the cycle, or catches the edge up when the reset level moved between
    // the halves).
    bool rest_edge_skipped = false;
    // Another unit reads a state of the engine by pointer: it never rests.
    bool rest_never = false;
    uint64_t rest_cycles = 0;  // passed by and not yet advanced
    // Cycles in a row with no context running (fbox_idle_rest): a loaded
    // program's engine images its cycles only after a run of them, so that
    // the short waits of a running program cost next to nothing.
    uint32_t idle_streak = 0;
    const bool* rest_row = &fbox_walk_rest;  // the row of the rest taken
    uint64_t rest_limit = 0;                 // the cycles it may pass by
    // What the rest stands on: the reset level, the state-write count and
    // the wake counts of the signal and transfer lines' lists.
    uint32_t rest_reset = 0;
    uint64_t rest_writes = 0;
    uint64_t rest_signal_wakes = 0;
    uint64_t rest_xfer_wakes = 0;
};

// What the neighbours read of an engine without a line, by name: the chip
// that built it (null for none; the SRAM controller's display names its
// owner) and its four rows of pending meta tags, one a context, which the
// FBI marks.
inline Chip* const* fbox_owner_word(const Fbox& f)
{
    return &f.chip;
}
inline Lw_array* fbox_pending_meta_tags(Fbox& f, int ctx)
{
    Lw_array* const rows[4] = {&f.art.pending_meta_tags_0, &f.art.pending_meta_tags_1,
                               &f.art.pending_meta_tags_2, &f.art.pending_meta_tags_3};
    return rows[ctx & 3];
}

// The engines of one chip at rest all at once (fbox_all_rest). Each
// resting engine's halves would look at what its rest stands on and count
// the cycle; when every enabled engine of the chip rests and they stand on
// the same lines, the chip looks once for all of them: the state writes,
// the wake count of the list their reset lines sit quiet on (a quiet
// line's default moves only with a wake), the command grant's bits of the
// resting engines and the wake counts of their signal and transfer lines'
// lists. The cycles passed by so are counted here and handed to every
// resting engine before anything looks at one (fbox_produce_signals) or a
// rest ends.
struct Fbox_rest_group {
    bool active = false;
    // Looked for at the end of a combinational half: an engine began a
    // rest, or the group ended, since the last look.
    bool wanted = true;
    // This cycle's edge was passed by for every engine.
    bool edge_skipped = false;
    uint64_t cycles = 0;  // passed by, not yet handed to the engines
    // Cycles the group may pass by before a loaded store's walk reaches
    // the address where its fetch finds another word.
    uint64_t room = 0;
    uint64_t writes = 0;
    const Delay_list* reset_list = nullptr;
    uint64_t reset_wakes = 0;
    // The grant line the engines read, and their bits (null: none bound,
    // or quiet on one of the lists at a default that grants none of them).
    const Line_in* grant = nullptr;
    uint32_t grant_bits = 0;
    // The lists of the reset, grant, signal and transfer lines.
    static constexpr int LISTS = 4;
    int lists = 0;
    const Delay_list* list[LISTS] = {};
    uint64_t wakes[LISTS] = {};
    Fbox* first = nullptr;
    // The engines' halves without their rare tests (fbox_entry_summary):
    // the state-write count when every engine of the chip was last found
    // enabled and to need none of them, or FBOX_NOT_PLAIN since the model
    // moved what one stands on. A write from outside moves the count, so
    // the summary stands only until the next one.
    uint64_t plain_writes = FBOX_NOT_PLAIN;
    // The write count when the lists last found an engine not plain: not
    // looked at again before the count moves, the model moves what the
    // summary stands on or a rest ends (FBOX_NOT_PLAIN: at the next list).
    uint64_t looked_writes = FBOX_NOT_PLAIN;
    // The same for a chip with engines switched off: the halves then test
    // each engine's enable (which a test may set without a write by name).
    uint64_t plain_writes_some_off = FBOX_NOT_PLAIN;
    // With the summary: the engines' reset lines sat quiet at one default
    // on this list when its wake count was this (a quiet line's default
    // moves only with a wake), so the halves take that level without
    // reading each line; null: each reads its own.
    const Delay_list* plain_reset_list = nullptr;
    uint64_t plain_reset_wakes = 0;
    uint32_t plain_reset_level = 0;
};

// The model moved what an engine's summary stands on (a rest began, a
// signal was bound, a reset, the lines bound again): the chip's engines
// take the full halves until the lists look at them again.
inline void fbox_summary_moved(Fbox& f)
{
    if (f.wires.rest_group)
        f.wires.rest_group->plain_writes = f.wires.rest_group->plain_writes_some_off =
            f.wires.rest_group->looked_writes = FBOX_NOT_PLAIN;
}

// Whether nothing the resting engines read moved (their edges and halves
// are then passed by).
inline bool fbox_rest_group_holds(const Fbox_rest_group& g)
{
    // (The reset lines' list is one of the lists.)
    if (!(fbox_all_rest & fbox_walk_rest & fbox_idle_rest) || state_write_generation != g.writes ||
        (g.grant && (g.grant->value() & g.grant_bits) != 0))
        return false;
    for (int i = 0; i < g.lists; ++i)
        if (g.list[i]->wake_count() != g.wakes[i])
            return false;
    return true;
}

// Ends the group: the cycles passed by are handed to the engines, and an
// edge passed by this cycle is left to each engine's half.
void fbox_rest_group_end(Fbox_rest_group& g);
// Hands the cycles passed by to the engines (the group goes on).
void fbox_rest_group_fold(Fbox_rest_group& g);
// At the end of the engines' combinational halves: the group begins when
// every enabled engine of the list rests on the same lines.
void fbox_rest_group_look(Fbox_rest_group& g, Fbox* first);

// The chip's edge of its engines: true when it was passed by for all.
inline bool fbox_rest_group_edge(Fbox_rest_group& g)
{
    if (__builtin_expect(!g.active, 1))
        return false;
    if (fbox_rest_group_holds(g)) {
        g.edge_skipped = true;
        return true;
    }
    fbox_rest_group_end(g);
    return false;
}

// The chip's combinational half of its engines: true when it was passed
// by for all (their reset lines still quiet, and no walk at its end).
inline bool fbox_rest_group_cycle(Fbox_rest_group& g)
{
    if (!g.edge_skipped)
        return false;
    if (g.reset_list->wake_count() == g.reset_wakes && g.cycles + 1 < g.room) {
        g.edge_skipped = false;
        ++g.cycles;
        return true;
    }
    fbox_rest_group_end(g);
    return false;
}

// Per-context word accessors rely on the groups keeping their order.
static_assert(offsetof(Fbox_ctl, pc_ctx_3) - offsetof(Fbox_ctl, pc_ctx_0) == 3 * sizeof(uint32_t));
static_assert(offsetof(Fbox_ctl, enabled_signals_3) - offsetof(Fbox_ctl, enabled_signals_0) ==
              3 * sizeof(uint32_t));
static_assert(offsetof(Fbox_ctl, thread_trigger_mask_3) - offsetof(Fbox_ctl, thread_trigger_mask_0) ==
              3 * sizeof(uint32_t));
static_assert(offsetof(Fbox_ctl, thread3_ready) - offsetof(Fbox_ctl, thread0_ready) == 3 * sizeof(uint32_t));
static_assert(offsetof(Fbox_ctl, clr_sig_mask_3) - offsetof(Fbox_ctl, set_sig_mask_0) ==
              11 * sizeof(uint32_t));

// The reset line's output this cycle, without the division of
// Delay::output (the ring position is always inside the ring). Each half
// reads it once into reset_level_now.
inline uint32_t fbox_read_reset_level(const Fbox& f)
{
    const Delay& d = *f.reset_input;
    if (d.quiet())
        return d.default_value();
    return d.stage_count ? d.staged_output() : d.stages[0];
}
inline uint32_t fbox_reset_level(const Fbox& f)
{
    return f.reset_level_now;
}

// Inline access to the words and valid bits of the microengine's arrays
// (32-bit entries), with the semantics of Array::word_ptr, valid_bit and
// write_lw for an index inside the array: the per-cycle path reads the
// control store and register files several times a cycle.
class Fbox_array_access : public Array {
public:
    static uint32_t word(const Array& a, uint32_t index) { return (a.*(&Fbox_array_access::words_))[index]; }
    static uint32_t valid(const Array& a, uint32_t index)
    {
        const std::vector<uint32_t>& v = a.*(&Fbox_array_access::valid_bits_);
        return v.empty() ? 0 : (v[index / 32] >> (index % 32)) & 1;
    }
    static int count(const Array& a) { return a.*(&Fbox_array_access::count_); }
    static const uint32_t* words(const Array& a) { return (a.*(&Fbox_array_access::words_)).data(); }
    // Null when the array keeps no valid bits.
    static const uint32_t* valid_bits(const Array& a)
    {
        const std::vector<uint32_t>& v = a.*(&Fbox_array_access::valid_bits_);
        return v.empty() ? nullptr : v.data();
    }
    static void write(Array& a, uint32_t index, uint32_t value)
    {
        (a.*(&Fbox_array_access::words_))[index] = value;
        std::vector<uint32_t>& v = a.*(&Fbox_array_access::valid_bits_);
        if (v.empty())
            return;
        uint32_t& w = v[index / 32];
        const uint32_t b = 1u << (index % 32);
        if (!(w & b)) {
            w |= b;
            ++(a.*(&Fbox_array_access::valid_count_));
        }
    }
};

// ---------------------------------------------------------------------------
// Construction, reset and lookup.

// Registers a microengine of the chip owner under the chip's prefix (of the
// wires) + name + "." and appends it to the chip's microengine list; the
// engine keeps the wires. Returns 1; 0 (after a report) when the name is
// missing or the record is already registered.
int create_fbox_unit(Fbox& fbox, Chip* owner, const Fbox_wires& wires, const char* name, int number);
// Reset values of the microengine's model (the registers themselves are
// cleared by the simulator's state reset), and the links to the units
// around it. Returns 1.
int reset_fbox_unit(Fbox& fbox);
// Resolves the lines of the units around the microengine; run by the reset
// once every unit of the chip exists. Lines of units not modelled read idle.
void fbox_connect(Fbox& fbox);

// The microengine a state name belongs to, or null.
Fbox* find_fbox_of_state(const char* name);
// The chip's microengine of that number; null after "Fbox address, %d, is
// invalid.\n".
Fbox* find_fbox_by_number(const Chip* chip, int number);
// The chip's microengines in creation order (follow Fbox::next), and their
// number.
Fbox* fbox_list(const Chip* chip);
int fbox_count(const Chip* chip);

// ---------------------------------------------------------------------------
// The two halves of the cycle.

void fbox_state_update(Fbox& fbox);
// True when the engine has end-of-cycle checks to make (a branch evaluated
// the conditions, an invalid word in p1, expectations loaded): nothing
// else the chip's cycle runs moves what they look at, so with none due the
// chip passes the checks by.
bool fbox_cycle(Fbox& fbox);
// The same for every engine of a list (follow Fbox::next); fbox_cycle_list
// passes by the engines that are not enabled, and tells whether any of the
// others has checks due.
void fbox_state_update_list(Fbox* first);
bool fbox_cycle_list(Fbox* first);

// The 8-bit register-file address of an operand field of a word whose
// context is ctx; type is one of RMA_*, bank BANK_A / BANK_B (type 0).
uint32_t reg_map_addr(uint32_t ctx, uint32_t field, int type, int bank);

// How many times the arbiter, with no arbitration in flight, gave its
// quiet answer at once (fbox_arb_rest).
extern uint64_t fbox_arb_rest_skips __attribute__((visibility("hidden")));
// How many times (under fbox_arb_rest) a request of a live word in p1 that
// defers to p2 took its own short path instead of the full arbitration.
extern uint64_t fbox_arb_deferred_requests __attribute__((visibility("hidden")));
// How many times, the lines that raise thread signals found raising
// nothing, a wake of another line on their list had them looked at one by
// one (fbox_signal_lines_recheck).
extern uint64_t fbox_signal_lines_rechecks __attribute__((visibility("hidden")));
// How many times, with no thread signal raised or delayed, the signal edge
// only cleared the consumed signals and kept each context's own pending
// (fbox_signal_edge_quiet).
extern uint64_t fbox_signal_edge_quiets __attribute__((visibility("hidden")));
// How many times the arbiter worked out its ready sets and the round
// robin's choice (every cycle with fbox_ready_kept off; with it on, only
// after something they read moved).
extern uint64_t fbox_ready_reworks __attribute__((visibility("hidden")));
// How many times, with no branch word in p1, p2 or p3, the branch
// decisions, the computed jumps and the turn of the fetch address were
// passed by (fbox_branch_summary).
extern uint64_t fbox_branch_summary_skips __attribute__((visibility("hidden")));
// The signals no step of the cycle reads (the bypass and pre-swap selects of
// p1, the shifter's output, byte merge and ALU B input of p3, the
// find-first-bit result of p4, the arbiter's signaled flags) are written
// when read (fbox_lazy_signals); how many times the hook wrote what a
// cycle left it.
extern uint64_t fbox_lazy_signal_cycles __attribute__((visibility("hidden")));
// Writes the signals the last combinational half left (nothing when it
// left none); every reader of them outside the hook's paths calls it.
void fbox_produce_signals(Fbox& f);
// Puts the engine's hook on its word states (once they are all registered).
void fbox_keep_signals_lazily(Fbox& f);
// The walk rest: the walkers advanced by the cycles passed by (the rest
// goes on); ended (advanced first), so that the next cycle evaluates.
void fbox_rest_catch_up(Fbox& f);
void fbox_rest_end(Fbox& f);
// Where the walkers are, in the rest images (at creation).
void fbox_rest_prepare(Fbox& f);
// How many cycles the engines passed by at rest.
extern uint64_t fbox_rest_cycles_passed __attribute__((visibility("hidden")));
// How many cycles a chip passed by for all its resting engines at once.
extern uint64_t fbox_rest_group_cycles __attribute__((visibility("hidden")));
// How many times the ALU took B as it is, the shifter and the byte merge
// of the word in p3 passing it through unchanged (fbox_alu_b_quick).
extern uint64_t fbox_alu_b_quick_takes __attribute__((visibility("hidden")));
// The compute-cycle breakdown and the contexts' addresses in idle cycles
// are counted in the microengine and handed to their statistics when read
// (fbox_stat_counts).
// stat.compute_cycles' read hook: hands the counted cycles over.
void fbox_fold_compute_counts(void* owner);
// The idle-address statistics' read hook: hands the idle run over.
void fbox_fold_idle_pc_run(void* owner);

// The steps below are called within the chip library (and by its tests,
// linked statically): hidden, so that a position-independent build may
// still inline them into the halves.
#pragma GCC visibility push(hidden)

// Branch conditions.
bool test_branch_decision(uint32_t mask, uint32_t zero, uint32_t neg, uint32_t carry);
// An extended condition (signal tests consume the signal of context ctx).
bool extended_branch_decision(Fbox& fbox, uint32_t type, uint32_t ctx);

// ---- steps of the halves (one file per area) ----
// Decode.
void fbox_decode_p1(Fbox& f);
void fbox_decode_p2(Fbox& f);
void fbox_fetch(Fbox& f);
// Datapath.
void fbox_decode_p3_datapath(Fbox& f);
void fbox_datapath(Fbox& f);
void fbox_operand_select(Fbox& f);
void fbox_datapath_edge(Fbox& f);
void fbox_bit_search_edge(Fbox& f);
// Branches, aborts, contexts and signals.
void fbox_branch_and_abort_logic(Fbox& f);
void fbox_context_arbitration(Fbox& f);
// A trigger mask, pending signal or context enable was written: the
// arbiter works its ready sets out again.
inline void fbox_ready_moved(Fbox& f)
{
    f.ready_writes = FBOX_NOT_QUIET;
}
// A signal was consumed or the round robin's slave written, which the
// next edge moves on: the arbiter works its ready sets out again in the
// next two cycles.
inline void fbox_ready_moving(Fbox& f)
{
    f.ready_writes = f.ready_seen_writes = FBOX_NOT_QUIET;
}
void fbox_next_address(Fbox& f);
// The edge's steps take the reset line's level of this half.
void fbox_signal_edge(Fbox& f, uint32_t reset);
void fbox_arbitration_edge(Fbox& f, uint32_t reset);
void fbox_segment_edge(Fbox& f, uint32_t reset);
// Statistics of the cycle.
void fbox_sample_statistics(Fbox& f);
// A context starts a measured run at the start address: start takes now.
void fbox_start_thread_run(Fbox& f, uint32_t& start, int32_t now);
// Read latencies: the tags of a reference that will push data into the
// target's transfer registers (kind 1 SRAM, 2 SDRAM, 3 scratchpad, 4
// R-FIFO, 5 FBI CSR, 6 hash), and the sample when a push arrives.
void fbox_tag_read_latency(Fbox& issuer, int target, int first_reg, int xfer_cnt, int kind, int lock);
void fbox_sample_read_latency(Fbox& f, bool sdram, uint32_t reg);
// The current core cycle.
int32_t fbox_now();

// ---- the reference side (fbox_ref.cpp): latch claims, packets,
//      transfers, local CSRs and meta-tag records; and the pipeline
//      display ----
// (The per-cycle steps of the reference side are in fbox_ref.h.)
// Called at the edge for a context with a signal raised while it was still
// pending (set_sig_mask & enabled_signals not 0).
void fbox_record_signal_supersession(Fbox& f, int ctx);
// A dropped reference's tag leaves the pending-signal slot of its context
// in f, the engine the tag signals: the older reference of the chain, if it
// is live, takes the slot back (fbox_forget_pending_tag hands it here).
void fbox_forget_pending(Fbox& f, const Meta_tag& tag);
// Reads (write false) or writes a local CSR; returns the value read, or the
// value written.
uint32_t fbox_local_csr_access(Fbox& f, uint32_t csr, uint32_t value, bool write);
void fbox_pipeline_display(Fbox& f);

#pragma GCC visibility pop

// (fbox_forget_pending_tag, which the memory controllers call: chip/refs/meta_tag.h)

#pragma GCC visibility push(hidden)

#pragma GCC visibility pop
