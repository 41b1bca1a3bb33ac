// The FBI unit "fbi" of a chip: its receive and transmit FIFOs, the
// scratchpad, the hash unit, its CSRs, the three input queues of FBI and
// scratchpad commands, the command-bus arbiter that grants the
// microengines' references, and the interface to the ZE Rav.
//
// Every modelled value is a named state, listed once in the tables below;
// the record's fields, the registration and the reset follow from them.
// The per-cycle code reads plain fields.
//
// The unit serves microengine and core commands with two machines: the
// pull machine fetches transfer registers for CSR writes, T-FIFO writes,
// scratchpad writes and atomics and hash operands; the push machine
// returns CSR, R-FIFO, scratchpad and hash data and the autopush. The
// ZE Rav side of the interface (chip/fbus) is reached through lines bound
// by name at reset.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "chip/base/board.h"
#include "chip/base/delay_drive.h"
#include "chip/fbi/fbus.h"
#include "chip/refs/cmd_req.h"
#include "chip/refs/ref_display.h"
#include "kernel/state/array.h"
#include "kernel/state/data.h"
#include "kernel/state/delay.h"
#include "kernel/state/fifo.h"
#include "kernel/state/lw_array.h"
#include "kernel/state/statistics.h"

class Chip;

// ---------------------------------------------------------------------------
// State tables.
//
// W(name, kind, width[, idle]): a 32-bit word shown with that width (kind
// R register, S signal, M model variable) and, in the idle column, the
// value it holds while the unit idles (a word without one may move then);
// D(name, width) a named bit vector;
// L(name, count) an array of one-bit signals, one word per element;
// Y(name, width, delay, mode, idle, default) a delay element with its idle
// value and the kind of its kernel default; A(name, entries, width) an
// array; F(name, width, depth) a fifo of depth entries (a number or a
// param.* field).

// clang-format off
#define FBI_HASH_STATES(L, W)     \
    L(hash_8bit_mcand, 8)         \
    L(q, 8)                       \
    L(data_in, 64)                \
    L(shift_data, 64)             \
    L(ro, 64)                     \
    L(r, 64)                      \
    L(hash_done_data, 64)         \
    L(hash_data_out_h, 64)        \
    L(addr_in, 46)                \
    L(shift_addr, 46)             \
    L(addr_out, 46)               \
    W(hash_busy_flag_h, R, 1, 0)  \
    W(shift_busy_flag_h, R, 1, 0) \
    W(hashout_flag_h, R, 1, 0)    \
    W(hash_done_h, R, 1, 0)       \
    W(push_busy_flag_h, R, 1, 0)  \
    W(hash_64mode, R, 1)          \
    W(hash_64mode_stage2, R, 1)   \
    W(maxcount, R, 4)             \
    W(curcount, R, 4)             \
    W(prev_curcount, R, 4)        \
    W(count_enable, R, 1, 0)
// clang-format on

// clang-format off
#define FBI_ART_STATES(W, Y)                                                 \
    W(enable, M, 1)                                                          \
    W(debug, M, 32)                                                          \
    W(release_version, M, 32)                                                \
    W(fake_hash, M, 1)                                                       \
    W(max_queue_fullness, M, 32)                                             \
    Y(arbitor_grant_type, 3, 2, Delay::MODE_CHECKED, 0, Delay::DEFAULT_LAST)
// clang-format on

// clang-format off
#define FBI_ARRAYS(A)        \
    A(rfifo, 160, 64)        \
    A(tfifo, 160, 64)        \
    A(scratch_pad, 1024, 32) \
    A(rec_ctl, 4, 38)        \
    A(rec_req, 2, 32)        \
    A(rec_ctl_mtag, 4, 32)   \
    A(rec_req_mtag, 2, 32)
// clang-format on

// clang-format off
#define FBI_FIFOS(F)                                  \
    F(pull_fifo, 100, sim_params.fbi_pull_queue_size) \
    F(push_fifo, 100, sim_params.fbi_push_queue_size) \
    F(hash_fifo, 100, sim_params.fbi_hash_queue_size) \
    F(getq, 32, 8)
// clang-format on

// The lines that the ZE Rav side drives into the core domain hold 0 while
// that side does not drive them, which keeps them quiet.
// clang-format off
#define FBI_DELAYS(Y)                                                                  \
    Y(fbi_reset, 1, 1, Delay::MODE_CHECKED, 0, Delay::DEFAULT_NONE)                    \
    Y(cmd_type_valid, 1, 1, Delay::MODE_CHECKED, 0, Delay::DEFAULT_LAST)               \
    Y(accept_new_refs, 1, 1, Delay::MODE_CHECKED, 1, Delay::DEFAULT_LAST)              \
    Y(cmd_drive_enable, 1, 1, Delay::MODE_CHECKED, 1, Delay::DEFAULT_LAST)             \
    Y(fbi_sdone_fbox, 3, 1, Delay::MODE_CHECKED, 7, Delay::DEFAULT_LAST)               \
    Y(fbi_sdone_ctx, 2, 1, Delay::MODE_CHECKED, 0, Delay::DEFAULT_LAST)                \
    Y(fbi_sdone_type, 1, 1, Delay::MODE_CHECKED, 0, Delay::DEFAULT_LAST)               \
    Y(ithread_sdone_fbox, 3, 1, Delay::MODE_CHECKED, 7, Delay::DEFAULT_LAST)           \
    Y(ithread_sdone_ctx, 2, 1, Delay::MODE_CHECKED, 0, Delay::DEFAULT_LAST)            \
    Y(seq_num1_change, 1, 1, Delay::MODE_CHECKED, 0, Delay::DEFAULT_LAST)              \
    Y(seq_num2_change, 1, 1, Delay::MODE_CHECKED, 0, Delay::DEFAULT_LAST)              \
    Y(signal_rec_ctl_fbox, 3, 1, Delay::MODE_CHECKED, 7, Delay::DEFAULT_LAST)          \
    Y(signal_rec_ctl_ctx, 2, 1, Delay::MODE_CHECKED, 0, Delay::DEFAULT_LAST)           \
    Y(rec_req_avail, 1, 1, Delay::MODE_CHECKED, 1, Delay::DEFAULT_LAST)                \
    Y(fbox_push_protect, 1, 1, Delay::MODE_CHECKED, 0, Delay::DEFAULT_LAST)            \
    Y(fint_to_core_fiq, 1, 1, Delay::MODE_CHECKED, 0, Delay::DEFAULT_LAST)             \
    Y(fint_to_core_nfiq, 1, 1, Delay::MODE_CHECKED, 0, Delay::DEFAULT_LAST)            \
    Y(cint_to_core_fiq, 1, 1, Delay::MODE_CHECKED, 0, Delay::DEFAULT_LAST)             \
    Y(cint_to_core_nfiq, 1, 1, Delay::MODE_CHECKED, 0, Delay::DEFAULT_LAST)            \
    Y(fboxclk_clear_tfifo_valid, 1, 1, Delay::MODE_HOLD, 0, Delay::DEFAULT_HELD)       \
    Y(fboxclk_update_xmit_outptr, 1, 1, Delay::MODE_HOLD, 0, Delay::DEFAULT_HELD)      \
    Y(fboxclk_clear_rec_req_valid, 1, 1, Delay::MODE_HOLD, 0, Delay::DEFAULT_HELD)     \
    Y(fboxclk_rec_ctl_we, 1, 1, Delay::MODE_HOLD, 0, Delay::DEFAULT_HELD)              \
    Y(fboxclk_csr_write_done, 1, 1, Delay::MODE_HOLD, 0, Delay::DEFAULT_HELD)          \
    Y(fboxclk_rx_rdy_avail, 1, 1, Delay::MODE_HOLD, 0, Delay::DEFAULT_HELD)            \
    Y(fboxclk_tx_rdy_avail, 1, 1, Delay::MODE_HOLD, 0, Delay::DEFAULT_HELD)            \
    Y(fboxclk_inc_collection_count, 1, 1, Delay::MODE_HOLD, 0, Delay::DEFAULT_HELD)    \
    Y(fboxclk_sample_collection_count, 1, 1, Delay::MODE_HOLD, 0, Delay::DEFAULT_HELD) \
    Y(fboxclk_inc_rx_ready_count, 1, 1, Delay::MODE_HOLD, 0, Delay::DEFAULT_HELD)      \
    Y(fboxclk_valid_rdybits, 1, 1, Delay::MODE_HOLD, 0, Delay::DEFAULT_HELD)           \
    Y(fboxclk_flowctl_mask_valid, 1, 1, Delay::MODE_HOLD, 0, Delay::DEFAULT_HELD)      \
    Y(fboxclk_mode_master, 1, 1, Delay::MODE_HOLD, 0, Delay::DEFAULT_HELD)             \
    Y(fboxclk_cint, 1, 1, Delay::MODE_HOLD, 0, Delay::DEFAULT_HELD)                    \
    Y(fboxclk_sendq_full, 1, 1, Delay::MODE_HOLD, 0, Delay::DEFAULT_HELD)              \
    Y(fboxclk_getq_valid, 1, 1, Delay::MODE_HOLD, 0, Delay::DEFAULT_HELD)              \
    Y(fboxclk_getq_popped, 1, 1, Delay::MODE_HOLD, 0, Delay::DEFAULT_HELD)             \
    Y(fboxclk_push_getq, 1, 1, Delay::MODE_HOLD, 0, Delay::DEFAULT_HELD)               \
    Y(fboxclk_fast_rdy_bits, 2, 1, Delay::MODE_HOLD, 0, Delay::DEFAULT_HELD)
// clang-format on

// Registered last, after the arrays of signals.
#define FBI_LAST_DELAYS(Y) Y(cmd_drv_en, 6, 1, Delay::MODE_CHECKED, 0, Delay::DEFAULT_LAST)

// Registers, signals and named Data, in registration order.
// clang-format off
#define FBI_WORDS(W, D)                                                   \
    /* command bus and arbiter */                                         \
    W(reset, R, 1)                                                        \
    W(arbed_cmd_valid, R, 1, 0)                                           \
    W(last_sdram_ref_was_chained, R, 1)                                   \
    W(last_req_fbi_ff, R, 1, 0)                                           \
    W(last_req_sdram_ff, R, 1, 0)                                         \
    W(last_sdram_chained_fbox, R, 3)                                      \
    W(last_selected_fbox, R, 3)                                           \
    W(cmd_type, R, 3, 0)                                                  \
    /* push machine */                                                    \
    W(push_state, R, 5, 0)                                                \
    W(push_xfer_addr, R, 5)                                               \
    W(push_ref_count, R, 4)                                               \
    W(push_addr, R, 10)                                                   \
    W(autopush_count, R, 3)                                               \
    W(fbox_outgoing_data_msw, R, 32)                                      \
    W(fbox_outgoing_data_lsw, R, 32)                                      \
    /* pull machine and hash unit */                                      \
    W(pull_state, R, 5, 0)                                                \
    W(hash_unit_available, R, 1, 1)                                       \
    W(xfer_reg_pull_data, R, 32)                                          \
    W(sbus_pull_data_p1, R, 32)                                           \
    W(sbus_pull_data_p2, R, 32)                                           \
    W(pull_xfer_addr, R, 5)                                               \
    W(pull_ref_count, R, 4)                                               \
    W(pull_read_count, R, 4)                                              \
    W(pull_addr, R, 10)                                                   \
    W(hash_input_prefetch_valid, R, 1, 0)                                 \
    W(hash_input_valid, R, 1, 0)                                          \
    W(hash_result_p1_valid, R, 1, 0)                                      \
    W(hash_result_valid, R, 1, 0)                                         \
    W(hash_command_valid, R, 1, 0)                                        \
    W(hash_state, R, 4, 0)                                                \
    W(delayed_signal_when_done, R, 1, 0)                                  \
    W(sdram_outgoing_data_msw, R, 32)                                     \
    W(sdram_outgoing_data_lsw, R, 32)                                     \
    /* scratchpad */                                                      \
    W(scratch_addr, R, 9)                                                 \
    W(scratch_write_data, R, 32)                                          \
    W(latched_scratch_we_l, R, 1, 1)                                      \
    W(scratch_modify_data, R, 32)                                         \
    W(scratch_test_and_set_valid, R, 1, 0)                                \
    /* AMBA commands and autopush */                                      \
    W(amba_command_valid, R, 1, 0)                                        \
    W(amba_pull_command, R, 1)                                            \
    W(rec_autopush_good_to_go, R, 1, 0)                                   \
    W(xmit_autopush_good_to_go, R, 1, 0)                                  \
    W(receive_autopush_valid_p1, R, 1)                                    \
    W(xmit_autopush_valid_p1, R, 1)                                       \
    W(autopush_in_progress, R, 1, 0)                                      \
    W(csr_fast_write_data, R, 10)                                         \
    W(atu_read, R, 1, 0)                                                  \
    W(atu_write, R, 1, 0)                                                 \
    W(scratch_increment_latch, R, 32)                                     \
    /* receive control and request */                                     \
    W(rec_ctl_valid_last_cycle, R, 1, 0)                                  \
    W(rec_ctl_pop_1, R, 1, 0)                                             \
    W(rec_ctl_pop_2, R, 1, 0)                                             \
    W(rec_ctl_pop, R, 1, 0)                                               \
    W(rec_control_second_notify, R, 1, 0)                                 \
    W(rec_ctl_we_p1, R, 1, 0)                                             \
    W(latched_carry_out, R, 1)                                            \
    W(latched_cycle_count_read, R, 1, 0)                                  \
    W(rec_req_valid_p1, R, 1, 0)                                          \
    W(new_rec_req_valid, R, 1, 0)                                         \
    W(clear_rec_req_valid_p1, R, 1, 0)                                    \
    /* transmit FIFO */                                                   \
    W(sdram_write_lsw, R, 32)                                             \
    W(sdram_tfifo_write_enable, R, 1, 0)                                  \
    W(sdram_tfifo_write_enable_p1, R, 1, 0)                               \
    W(fbox_tfifo_write_enable, R, 1, 0)                                   \
    W(xmit_valid_bits, R, 16)                                             \
    W(sdram_xmit_valid_bits, R, 16)                                       \
    W(xmit_clear_valid_p1, R, 1, 0)                                       \
    W(update_xmit_outptr_p1, R, 1, 0)                                     \
    /* fast ports and the ZE Rav CSR path */                              \
    W(fast_port1_header_thread, R, 5)                                     \
    W(fast_port1_body_thread, R, 5)                                       \
    W(fast_port2_header_thread, R, 5)                                     \
    W(fast_port2_body_thread, R, 5)                                       \
    W(fast_port1_expecting_2nd, R, 1)                                     \
    W(fast_port2_expecting_2nd, R, 1)                                     \
    D(fbus_csr_data, 32)                                                  \
    W(fbus_csr_addr, R, 3)                                                \
    W(fbus_csr_write, R, 1, 0)                                            \
    W(inc_rx_ready_count_p1, R, 1, 0)                                     \
    W(rdy_collection_count, R, 8)                                         \
    W(inc_collection_count_p1, R, 1, 0)                                   \
    W(sample_collection_count_p1, R, 1, 0)                                \
    W(frozen_collection_count, R, 8)                                      \
    W(rdybit_we_p1, R, 1, 0)                                              \
    W(cint_p1, R, 1, 0)                                                   \
    W(send_cmd_1st, R, 16)                                                \
    W(send_cmd_1st_valid, R, 1)                                           \
    /* ready-bus get queue and inter-thread signal */                     \
    W(getq_pop, R, 1)                                                     \
    W(inter_thread_sig_valid, R, 1, 0)                                    \
    W(inter_thread_sig_data, R, 5)                                        \
    W(getq_data, R, 32)                                                   \
    W(push_getq, R, 1, 0)                                                 \
    W(push_getq_p1, R, 1, 0)                                              \
    W(pop_getq_p1, R, 1)                                                  \
    W(pop_getq_1shot_p1, R, 1)                                            \
    W(getq_valid, R, 1, 0)                                                \
    W(getq_gap_ff, R, 1)                                                  \
    W(set_getq_gap_ff, S, 1)                                              \
    W(getq_ready, R, 1)                                                   \
    /* receive sequence numbers and SDRAM transfer completion */          \
    W(mpkt_seq1, R, 4)                                                    \
    W(mpkt_seq2, R, 4)                                                    \
    W(sdram_tfifo_xfer_done_p1, R, 1, 0)                                  \
    W(sdram_tfifo_xfer_done_p2, R, 1, 0)                                  \
    /* CSR registers */                                                   \
    W(cycle_count_msw, R, 32)                                             \
    W(cycle_count_lsw, R, 32)                                             \
    W(enqueue_seq1, R, 4)                                                 \
    W(enqueue_seq2, R, 4)                                                 \
    W(thread_done1, R, 32)                                                \
    W(thread_done2, R, 16)                                                \
    W(ireg, R, 32)                                                        \
    W(sop_seq1, R, 4)                                                     \
    W(sop_seq2, R, 4)                                                     \
    W(rec_ready_bits_lo, R, 32)                                           \
    W(rec_ready_bits_hi, R, 32)                                           \
    W(rec_ready_count, R, 8)                                              \
    W(xmit_ready_bits_lo, R, 32)                                          \
    W(xmit_ready_bits_hi, R, 32)                                          \
    W(hash_multiplier_64_lo, R, 32)                                       \
    W(hash_multiplier_64_hi, R, 32)                                       \
    W(hash_multiplier_48_lo, R, 32)                                       \
    W(hash_multiplier_48_hi, R, 32)                                       \
    W(self_destruct, R, 32)                                               \
    W(xmit_ptr, R, 4)                                                     \
    W(sync_xmit_valid_ptr, R, 4)                                          \
    W(pin_load_rec_ctl, S, 1)                                             \
    /* named Data */                                                      \
    D(rec_ready_control, 15)                                              \
    D(xmit_ready_control, 16)                                             \
    D(cmd_bus, 100)                                                       \
    D(current_push_command, 100)                                          \
    D(current_pull_command, 100)                                          \
    D(fbox_tfifo_write_data, 64)                                          \
    D(hash_input_prefetch, 64)                                            \
    D(hash_input, 64)                                                     \
    D(hash_input_control_prefetch, 100)                                   \
    D(hash_input_control, 100)                                            \
    D(hash_result, 64)                                                    \
    D(hash_result_control, 100)                                           \
    D(hash_result_p1, 64)                                                 \
    D(hash_result_control_p1, 100)                                        \
    D(hash_command, 100)                                                  \
    D(scratch_test_and_set_command, 100)                                  \
    D(amba_command, 100)                                                  \
    /* signals: arbiter and command intake */                             \
    W(odd_cycle, S, 1)                                                    \
    W(last_req_fbi, S, 1, 0)                                              \
    W(last_req_sdram, S, 1, 0)                                            \
    W(next_sdram_ref_is_chained, S, 1)                                    \
    W(selected_fbox, S, 3)                                                \
    W(adv_fbox_ptr, S, 1, 0)                                              \
    W(selected_req, S, 3)                                                 \
    W(load_queue, S, 1, 0)                                                \
    W(scratch_command, S, 1)                                              \
    W(load_hash_queue, S, 1)                                              \
    W(load_pull_queue, S, 1)                                              \
    W(load_push_queue, S, 1)                                              \
    W(load_amba_command, S, 1, 0)                                         \
    W(fast_csr_write, S, 1, 0)                                            \
    W(pop_fifo_hash, S, 1, 0)                                             \
    W(pop_fifo_pull, S, 1, 0)                                             \
    W(pop_fifo_push, S, 1, 0)                                             \
    /* signals: push machine */                                           \
    W(next_push_state, S, 5, 0)                                           \
    W(next_push_xfer_addr, S, 5)                                          \
    W(load_push_xfer_addr, S, 1)                                          \
    W(next_push_ref_count, S, 4)                                          \
    W(load_push_count, S, 1)                                              \
    W(next_push_addr, S, 10)                                              \
    W(load_push_addr, S, 1)                                               \
    W(load_autopush_count, S, 1)                                          \
    W(next_autopush_count, S, 3)                                          \
    W(push_starting_rfifo_csr, S, 1)                                      \
    W(push_starting_amba, S, 1)                                           \
    W(push_starting_rec_autopush, S, 1)                                   \
    W(push_starting_xmit_autopush, S, 1)                                  \
    W(push_starting_test_return, S, 1)                                    \
    W(push_free_hash_result, S, 1)                                        \
    W(push_starting_hash, S, 1)                                           \
    W(push_clear_autopush, S, 1)                                          \
    W(push_clear_rec_autopush, S, 1)                                      \
    W(push_clear_xmit_autopush, S, 1)                                     \
    W(receive_autopush_valid, S, 1)                                       \
    W(xmit_autopush_valid, S, 1)                                          \
    W(receive_autopush_valid_1shot, S, 1)                                 \
    W(xmit_autopush_valid_1shot, S, 1)                                    \
    W(set_atu_read, S, 1)                                                 \
    W(clear_atu_read, S, 1)                                               \
    W(set_atu_write, S, 1)                                                \
    W(clear_atu_write, S, 1)                                              \
    W(latch_rfifo_to_fbox_data, S, 1)                                     \
    W(latch_csr_read_data, S, 1, 0)                                       \
    W(csr_read_data, S, 32)                                               \
    W(latch_scratch_read_data, S, 1)                                      \
    W(next_scratch_addr, S, 9)                                            \
    W(next_scratch_write_data, S, 32)                                     \
    W(scratch_read_data, S, 32)                                           \
    /* signals: pull machine and hash unit */                             \
    W(load_pull_xfer_addr, S, 1)                                          \
    W(next_pull_xfer_addr, S, 5)                                          \
    W(next_pull_state, S, 5, 0)                                           \
    W(pull_starting_tfifo_csr, S, 1)                                      \
    W(pull_starting_amba, S, 1)                                           \
    W(pull_starting_hash, S, 1)                                           \
    W(pull_continuing_hash, S, 1)                                         \
    W(pull_starting_scratch_inc, S, 1)                                    \
    W(save_hash_pull_control, S, 1)                                       \
    W(load_pull_count, S, 1)                                              \
    W(load_pull_read_count, S, 1)                                         \
    W(next_pull_ref_count, S, 4)                                          \
    W(next_pull_read_count, S, 4)                                         \
    W(load_pull_addr, S, 1)                                               \
    W(next_pull_addr, S, 10)                                              \
    W(latch_fbox_tfifo_lsw, S, 1)                                         \
    W(latch_fbox_tfifo_msw, S, 1)                                         \
    W(next_hash_state, S, 4)                                              \
    W(hash_done, S, 1, 0)                                                 \
    W(load_hash_command, S, 1)                                            \
    W(clear_hash_command, S, 1)                                           \
    W(load_hash_msw, S, 1)                                                \
    W(load_hash_input, S, 1)                                              \
    W(defer_hash_swd, S, 1)                                               \
    W(push_check_signal_when_done, S, 1)                                  \
    W(pull_check_signal_when_done, S, 1)                                  \
    W(delay_signal_when_done, S, 1, 0)                                    \
    W(assert_inter_thread_sig, S, 1)                                      \
    /* signals: scratchpad */                                             \
    W(scratch_pad_write_en_l, S, 1, 1)                                    \
    W(latch_scratch_modify_data, S, 1)                                    \
    W(scratch_clear_bits, S, 1)                                           \
    W(scratch_set_bits, S, 1)                                             \
    W(scratch_increment, S, 1)                                            \
    W(scratch_increment_data, S, 32)                                      \
    W(clear_scratch_test_and_set_valid, S, 1)                             \
    W(set_scratch_test_and_set_valid, S, 1)                               \
    /* signals: CSR writes */                                             \
    W(increment_enqueue_seq1, S, 1)                                       \
    W(increment_enqueue_seq2, S, 1)                                       \
    W(new_enqueue_seq_num, S, 32)                                         \
    W(fast_write_data, S, 32)                                             \
    W(update_thread_done1, S, 1)                                          \
    W(update_thread_done2, S, 1)                                          \
    W(clear_thread_done1, S, 1)                                           \
    W(clear_thread_done2, S, 1)                                           \
    W(csr_write_enable, S, 1, 0)                                          \
    W(receive_req_we, S, 1)                                               \
    W(receive_rdy_ctl_we, S, 1)                                           \
    W(xmit_rdy_ctl_we, S, 1)                                              \
    W(ireg_we_clear, S, 1)                                                \
    W(ireg_we_set, S, 1)                                                  \
    W(csr_write_data, S, 32)                                              \
    W(rec_ctl_read, S, 1)                                                 \
    W(new_rec_ctl, S, 1)                                                  \
    W(rec_ctl_notify_sched, S, 1)                                         \
    W(clear_rec_control_second_notify, S, 1)                              \
    W(rec_ctl_we, S, 1)                                                   \
    W(hm_64_lo_we, S, 1)                                                  \
    W(hm_64_hi_we, S, 1)                                                  \
    W(hm_48_lo_we, S, 1)                                                  \
    W(hm_48_hi_we, S, 1)                                                  \
    W(cycle_count_carry_out, S, 1)                                        \
    W(cycle_count_incr_result, S, 32)                                     \
    W(cycle_count_read, S, 1)                                             \
    W(incr_sop_seq1, S, 4)                                                \
    W(incr_sop_seq2, S, 4)                                                \
    W(xmit_validate_set_bits, S, 16)                                      \
    W(sdram_xmit_validate_set_bits, R, 16)                                \
    W(xmit_validate_clear_bits, S, 16)                                    \
    W(self_destruct_set_bits, S, 32)                                      \
    W(next_self_destruct, S, 32)                                          \
    /* signals: transmit pointer, ZE Rav CSR path, AMBA, SDRAM-to-FIFO */ \
    W(xmit_clear_valid_1shot, S, 1)                                       \
    W(update_xmit_outptr_1shot, S, 1)                                     \
    W(xmit_clear_valid, S, 1)                                             \
    W(update_xmit_outptr, S, 1)                                           \
    W(fbus_csr_we, S, 1)                                                  \
    W(fbus_csr_write_done, S, 1)                                          \
    W(incoming_amba_pull_command, S, 1)                                   \
    W(rec_req_valid_1shot, S, 1)                                          \
    W(clear_rec_req_valid, S, 1)                                          \
    W(atu_command, S, 32)                                                 \
    W(sdram_to_tfifo_write, S, 1)                                         \
    W(sdram_to_tfifo_addr, S, 9)                                          \
    W(sdram_to_tfifo_data, S, 32)                                         \
    W(sdram_to_rfifo_addr, S, 9)                                          \
    /* signals: receive control and ready bus */                          \
    W(selected_thread, S, 5)                                              \
    W(selected_port, S, 6)                                                \
    W(next_rx_ready_count, S, 8)                                          \
    W(next_rdy_collection_count, S, 8)                                    \
    W(inc_rx_ready_count, S, 1)                                           \
    W(inc_collection_count, S, 1)                                         \
    W(sample_collection_count, S, 1)                                      \
    W(sample_collection_count_1shot, S, 1)                                \
    W(rdybit_we, S, 1)                                                    \
    W(tx_rdybit_we_1shot, S, 1)                                           \
    W(rx_rdybit_we_1shot, S, 1)                                           \
    W(cint, S, 1, 0)                                                      \
    W(cint_1shot, S, 1)                                                   \
    W(ld_send_cmd_1st, S, 1)                                              \
    W(putq_full, S, 1)                                                    \
    W(set_getq_pop, S, 1, 0)                                              \
    D(getq_output, 32)                                                    \
    W(pop_getq, S, 1)                                                     \
    W(pop_getq_1shot, S, 1)                                               \
    W(inter_thread_we, S, 1)                                              \
    W(clear_inter_thread_sig_valid, S, 1)                                 \
    /* named Data after the last signal */                                \
    D(command_fifo_input_data, 100)                                       \
    D(next_push_command, 100)                                             \
    D(rfifo_read_data, 64)                                                \
    D(next_pull_command, 100)                                             \
    D(next_hash_command, 100)                                             \
    D(temp_rd, 100)                                                       \
    D(rec_ctl_data, 38)                                                   \
    D(another_rec_ctl_data, 38)                                           \
    D(autopush_command, 100)                                              \
    D(translated_atu_command, 100)                                        \
    D(sdram_tfifo_write_data, 64)
// clang-format on

// One element per microengine; the request latches hold request kinds 0-6
// although the states show one bit.
// clang-format off
#define FBI_SIGNAL_ARRAYS(L) \
    L(req_ld_select)         \
    L(req_rd_select)         \
    L(fbox_req_ping)         \
    L(fbox_req_ping_valid)   \
    L(fbox_req_pong)         \
    L(fbox_req_pong_valid)   \
    L(clr_ping_vb)           \
    L(clr_pong_vb)           \
    L(next_req_rd_select)
// clang-format on

// Three statistics: name, title, fifo.
#define FBI_STATISTICS(T)                                                                                    \
    T(hash_queue_fullness, "FBI Hash Queue Fullness Statistics for %s; queue size = %d", hash_fifo)          \
    T(pull_queue_fullness, "FBI Pull Queue Fullness Statistics for %s; queue size = %d", pull_fifo)          \
    T(push_queue_fullness, "FBI Push Queue Fullness Statistics for %s; queue size = %d", push_fifo)

// ---- the record, generated from the tables ----
constexpr int FBI_FBOXES = 6;

#define FBI_FIELD_WORD(n, k, w, ...) uint32_t n = 0;
#define FBI_FIELD_DATA(n, w) Data n;
#define FBI_FIELD_LW(n, c) uint32_t n[c] = {};
#define FBI_FIELD_LW6(n) uint32_t n[FBI_FBOXES] = {};
#define FBI_FIELD_DELAY(n, w, d, m, i, k) std::unique_ptr<Delay> n;
#define FBI_FIELD_ARRAY(n, c, w) std::unique_ptr<Array> n;
#define FBI_FIELD_FIFO(n, w, d) std::unique_ptr<Fifo> n;
#define FBI_FIELD_STAT(n, t, q) std::unique_ptr<Statistic> n;

struct Fbi_hash {
    FBI_HASH_STATES(FBI_FIELD_LW, FBI_FIELD_WORD)
};
struct Fbi_art {
    FBI_ART_STATES(FBI_FIELD_WORD, FBI_FIELD_DELAY)
};
struct Fbi_stat {
    FBI_STATISTICS(FBI_FIELD_STAT)
};

// What the unit reads and drives of its neighbours, bound once when the
// chip is built, grouped by the unit that drives each; in brackets when
// the unit reads it (its intake and arbiter run in its first half, its
// pull and push sides and the transfer lines in its cycle).
struct Fbi_wires {
    // Driven by the microengines' latches: the command bus [intake]; its
    // type word, which the FBI's arbiter also writes [arbiter].
    const Data* cmd_bus = nullptr;
    uint32_t* cmd_type = nullptr;
    // Driven by the SRAM controller: the AMBA side's command for the FBI
    // [intake; emptied at reset], and the SRAM transfer lines: the pull
    // address and id, the push data, address and id [cycle].
    Delay* atu_cbus_to_fbi = nullptr;
    Delay* sbus_pull_addr = nullptr;
    Delay* sbus_pull_id = nullptr;
    Delay* sbus_push_data = nullptr;
    Delay* sbus_push_addr = nullptr;
    Delay* sbus_push_id = nullptr;
    // Driven by the SDRAM controller: its transfer lines, the pull address
    // and the push address, data and id [cycle].
    Delay* sdram_pull_addr = nullptr;
    Delay* sdram_push_addr = nullptr;
    Delay* sdram_push_data = nullptr;
    Delay* sdram_push_id = nullptr;
    // Driven by the FBI: the pull data it hands the SRAM and the SDRAM
    // controllers, and the AMBA transactor's strobes on the SRAM buses and
    // on its command data [cycle].
    Delay* sbus_pull_data = nullptr;
    Delay* fbi_sdram_pull_data = nullptr;
    Delay* atu_latch_sbus_pull_data = nullptr;
    Delay* atu_send_cbus_data = nullptr;
    Delay* atu_latch_sbus_push_data = nullptr;
    Delay* atu_send_sbus_push_data = nullptr;
    // The chip's own: its GPIO pins [cycle, reset, display]; the lists the
    // core and ZE Rav clocks' lines live on [the settled and idle checks].
    uint32_t* gpio = nullptr;
    const Delay_list* core_lines = nullptr;
    const Delay_list* fbus_lines = nullptr;
    // Driven by the PCI unit: its enable [cycle] (a named read of the
    // unit's face).
    const uint32_t* pci_enable = nullptr;
    // The chip's name [start_receive tags].
    const char* chip_name = "";
    // Of each microengine, bound once: whether it is there, and its rows
    // of pending meta tags, which the inter-thread signal and the
    // start_receive tags mark [when they are raised].
    bool fbox_present[FBI_FBOXES] = {};
    Lw_array* pending_meta_tags[FBI_FBOXES][4] = {};
    // The inter-thread signal's place in such a row.
    int inter_thread_slot = 0;
};

struct Fbi_unit {
    // The chip, as the meta tags and the reference printers know it (a
    // handle only: nothing of it is read here).
    Chip* chip = nullptr;
    std::string chip_prefix;  // the chip's name and ".", or empty
    std::string prefix;       // chip prefix + "fbi."
    std::string name;         // chip prefix + "fbi"
    Fbi_wires wires;

    FBI_ARRAYS(FBI_FIELD_ARRAY)
    FBI_FIFOS(FBI_FIELD_FIFO)
    Fbi_hash hash;
    Fbi_art art;
    Fbi_stat stat;
    FBI_DELAYS(FBI_FIELD_DELAY)
    FBI_WORDS(FBI_FIELD_WORD, FBI_FIELD_DATA)
    FBI_SIGNAL_ARRAYS(FBI_FIELD_LW6)
    FBI_LAST_DELAYS(FBI_FIELD_DELAY)
    // The ZE Rav group "fbus".
    Fbi_fbus fbus;

    // The states of the words, the bit arrays and the bindings (the other
    // kinds register themselves).
    std::vector<std::unique_ptr<State>> states;
    std::vector<std::unique_ptr<Lw_array>> bit_arrays;
    State_mux scratch_pad_mux, rfifo_mux, tfifo_mux;

    // ---- what the cycle works with (not states) ----
    // Each microengine's command request line (null when absent).
    Delay* fbox_cmd_req[FBI_FBOXES] = {};
    // The units' room for references.
    Delay* sram_accept = nullptr;
    Delay* sdram_accept = nullptr;
    // The steps of the receive-request and receive-control queues passed
    // by while they stood (fbi_receive_rest), for the tests; and the state
    // write count at which each queue was last found empty with its
    // entries alike (only its own step, when it runs, or a write from
    // outside can change that).
    uint64_t receive_rests = 0;
    uint64_t rec_req_alike_writes = ~uint64_t{0}, rec_ctl_alike_writes = ~uint64_t{0};
    // The FBI's skip of idle cycles: the last full cycle left the unit at
    // its idle fixpoint, with the input lines quiet, the chip's line list
    // at this wake count and the states at this write generation.
    bool settled = false;
    int idle_cycles_in_a_row = 0;
    uint64_t settled_wakes = 0;
    uint64_t settled_writes = 0;
    // This cycle's first half was a settled one (taken by the second half,
    // which cleared it).
    bool settled_first_half = false;
    // The words a settled unit steps without reading anything else of its
    // own (the cycle counter: cycle_count_lsw and _msw, the latched carry,
    // the incrementer's result and carry; the scratchpad port's address
    // and the next one): the settled halves count themselves here and the
    // words are brought up to date when anything looks at them (their
    // State_hook, also on the push and pull addresses the port's address
    // follows; the unit's own full halves, a read of the counter's CSR, the
    // debug display, the reset), a long run of the counter in one add. The
    // next half to bring in: a second half or a first one, and the
    // odd_cycle it sees. Eager while another unit holds a pointer to one of
    // the words, or without fbi_lazy_rest (as it stood when the unit
    // settled).
    uint64_t rest_halves = 0;
    bool rest_next_second = false;
    uint32_t rest_next_odd = 1;
    bool rest_bound = false;
    bool rest_eager = false;
    State_hook rest_hook;
    // Settled cycles whose queue samples (these depths) are not yet in the
    // statistics: brought in before anything reads them (their read hook)
    // and before the next sample.
    int32_t settled_samples = 0;
    int32_t settled_depths[3] = {};
    // Settled: the ZE Rav side's count of steps that may have changed what
    // the unit reads of it (Fbi_fbus::fbi_view), and what the unit drives
    // into it each cycle.
    uint64_t settled_fbus_view = 0;
    uint32_t settled_fbus_drives[5] = {};
    // The quadwords the idle step's R-FIFO port reads: the SDRAM side's
    // address (even cycles, the latched quadword) and the push machine's
    // (odd cycles); a marker pair past the R-FIFO. Array storage stays put.
    const uint32_t* rest_rfifo_even = nullptr;
    const uint32_t* rest_rfifo_odd = nullptr;
    const uint32_t* rest_scratch = nullptr;  // the scratchpad's first word
    // The scratchpad word the port reads in a second half of each parity
    // (the push side's address in even cycles, the pull side's in odd
    // ones), and whether a latched read or modify asks the checked read.
    const uint32_t* rest_scratch_at[2] = {};
    bool rest_scratch_checked = false;
    // The ZE Rav line steps in which a settled half drove the settled values
    // (the get queue's room in the first half, the rest in the second): a
    // second drive of a value in the same step changes nothing.
    uint64_t fbus_drive_step = ~uint64_t{0};
    uint64_t getq_drive_step = ~uint64_t{0};
    // Settled (fbi_rest_line_defaults): the five lines into the ZE Rav side
    // carry the settled values as held kernel defaults, so that they go
    // quiet, instead of a drive each step. A default stands for the drive a
    // settled half made in its step; it is handed back (plain lines, driven
    // as the settled halves left them) before a step ends without that
    // drive, before a full cycle, and before anything outside the cycle
    // looks at a line (their State_hook).
    bool fbus_lines_held = false;
    State_hook fbus_lines_hook;
    // The ZE Rav side: what the core side reads of it and drives into it.
    Line_in fbus_xmit_valid_outptr{0}, fbus_rdybit_addr{0}, fbus_rdybit_data{0};
    Line_in fbus_get_collect_lw{0}, fbus_pinside_rec_ctl_mtag{0xFFFFFFFFu};
    const Data* fbus_pinside_rec_ctl = nullptr;  // 42 bits; null: all 0
    Line_out fbus_sync_csr_write, fbus_sync_xmit_valid, fbus_rec_ctl_valid;
    Line_out fbus_rec_req_valid, fbus_getq_ready;
    // The SDRAM controller's end of a transfer into the T-FIFO.
    Line_in sdram_xferdone{0};
    // Longwords the ready bus delivered while the get queue was full.
    uint32_t getq_lost = 0;
    Data getq_word{32};
    // A command the push machine cannot serve stays at the head of its
    // queue; it is reported once.
    bool told_bad_push = false;
};

// What the neighbours read of the unit without a line, by name: its model
// switch, its bus phase, and its scratchpad and T-FIFO as the
// microengines' expectations see them.
inline const uint32_t* fbi_enable_word(const Fbi_unit& u)
{
    return &u.art.enable;
}
inline const uint32_t* fbi_odd_cycle_word(const Fbi_unit& u)
{
    return &u.odd_cycle;
}
inline State_mux* fbi_scratch_view(Fbi_unit& u)
{
    return &u.scratch_pad_mux;
}
inline State_mux* fbi_tfifo_view(Fbi_unit& u)
{
    return &u.tfifo_mux;
}

// Registers the unit of the chip ("fbi"; chip is the handle the meta tags
// know it by): the hash, art and stat groups, then the arrays, fifos,
// lines, words, arrays of signals and bindings. Queue depths come from the
// param.* parameters as they stand now. Returns 1.
int create_fbi_unit(Fbi_unit& u, Chip* chip, const char* chip_prefix);
// Binds the wires once every neighbour exists, with each microengine's
// command request line (null when absent) and the memory controllers'
// lines of room for references.
void connect_fbi_unit(Fbi_unit& u, const Fbi_wires& wires, Delay* const (&fbox_cmd_req)[FBI_FBOXES],
                      Delay* sram_accept, Delay* sdram_accept);
// Resets the unit (after init and after the reset of all states).
void reset_fbi_unit(Fbi_unit& u);

// One sample of each queue-fullness statistic.
void sample_fbi_queue_statistics(Fbi_unit& u);
// The settled cycles' samples into the statistics (their read hook).
void flush_settled_samples(void* owner);
// A settled cycle: its queue samples are counted and brought in later.
inline void count_settled_queue_sample(Fbi_unit& u)
{
    if (!u.settled_samples) {
        u.settled_depths[0] = u.hash_fifo->count();
        u.settled_depths[1] = u.pull_fifo->count();
        u.settled_depths[2] = u.push_fifo->count();
    }
    // Handed over long before the count could overflow.
    if (++u.settled_samples == 1 << 30)
        flush_settled_samples(&u);
}

// Brings the words a settled unit steps up to date (see Fbi_unit::rest_halves).
void fbi_bring_rest_in(Fbi_unit& u);

// The two halves of a core cycle and of a ZE Rav cycle.
void fbi_state_update(Fbi_unit& u);
void fbi_cycle(Fbi_unit& u);

// The steps of the halves (fbi_arbiter.cpp).
void fbi_cmd_bus_arbiter(Fbi_unit& u);
void fbi_cmd_intake(Fbi_unit& u);
void check_fbi_cmd_type(Fbi_unit& u);
// The arbiter's registers and the request latches at the clock edge.
void fbi_latch_protocol_update(Fbi_unit& u);
// The queue loads and the command bus copy at the clock edge.
void fbi_queue_loads(Fbi_unit& u);
void fbi_queue_pops(Fbi_unit& u);

// The machines (fbi_csr.cpp, fbi_pull.cpp, fbi_push.cpp, fbi_hash.cpp,
// fbi_receive.cpp), each a step of fbi_cycle, and their clock edges.
void fbi_csr_fast_write(Fbi_unit& u);
void fbi_write_csr(Fbi_unit& u);
void fbi_csr_read_value(Fbi_unit& u);
void fbi_csr_updates(Fbi_unit& u);
void fbi_csr_late_updates(Fbi_unit& u);
void fbi_push_machine(Fbi_unit& u);
void fbi_pull_machine(Fbi_unit& u);
void fbi_scratch_access(Fbi_unit& u);
void fbi_push_updates(Fbi_unit& u);
void fbi_pull_updates(Fbi_unit& u);
// Whether the word on the ATU line this cycle is a core write's data (the
// pull machine takes one now) rather than the core's next command.
bool fbi_atu_word_due(const Fbi_unit& u);
void fbi_hash_cycle(Fbi_unit& u);
void fbi_fake_hash_cycle(Fbi_unit& u);
void fbi_hash_update(Fbi_unit& u);
void fbi_fake_hash_update(Fbi_unit& u);
void fbi_sdram_fifo_ports(Fbi_unit& u);
void fbi_sdram_fifo_updates(Fbi_unit& u);
void fbi_sync_fbus_signals(Fbi_unit& u);
void fbi_sync_updates(Fbi_unit& u);
void fbi_read_and_receive_logic(Fbi_unit& u);
void fbi_receive_request_updates(Fbi_unit& u);
void fbi_receive_control_updates(Fbi_unit& u);
void fbi_getq_updates(Fbi_unit& u);
void create_receive_request_tag(Fbi_unit& u);
void link_start_receive_tag(Fbi_unit& u, int32_t index, int32_t fbox, int32_t ctx);
// Binds the ZE Rav side's lines (at reset).
void fbi_bind_fbus_links(Fbi_unit& u);

// The carry out of a + b (add set), or 1 when a - b does not borrow.
inline uint32_t carry_out_32(uint32_t a, uint32_t b, int add)
{
    if (!add) {
        if (b == 0)
            return 1;
        b = ~b + 1;
    }
    return (((a >> 1) + (b >> 1) + (a & b & 1)) >> 31) & 1;
}

// One whole hash as the unit computes it: d times the multiplier m modulo
// x^64 + x^54 + x^35 + x^17 + 1 (mode64), or bits 47:0 of d times m modulo
// x^48 + x^36 + x^25 + x^10 + 1 with bits 63:48 as the last step leaves
// them.
uint64_t fbi_hash_value(uint64_t d, uint64_t m, bool mode64);

// ---- displays (fbi_display.cpp) ----
// The CSR's name in a static buffer; an unnamed number is reported and
// the buffer keeps the last name.
const char* csr_name(uint32_t number);
// A request kind's name; another value is reported and gives "".
const char* print_req_ref(uint32_t kind);
// The printer of its references (packet type 6), which it registers with
// refs/ (set_ref_printer) at start-up.
void print_fbi_ref(const Data& packet, Chip& chip);
void register_fbi_ref_printer();
void print_fbi_arbiter(Fbi_unit& u);
// The ready-bit and auto-push notes of this cycle.
void print_fbi_ready_bit_writes(Fbi_unit& u);
void fbi_debug_dump(Fbi_unit& u);

// The CSRs: number, name and what reads and writes do.
enum Fbi_csr_access : uint8_t {
    CSR_READ = 1,        // a read returns a register
    CSR_PULL_WRITE = 2,  // a pull write changes something
    CSR_FAST_WRITE = 4,  // a fast write changes something
    CSR_READ_ONLY = 8,   // a pull write is refused as read-only
};
struct Fbi_csr_info {
    uint16_t number;
    const char* name;  // null: no name
    uint8_t access;
};
constexpr int FBI_CSR_COUNT = 42;
extern const Fbi_csr_info fbi_csr_table[FBI_CSR_COUNT];
// The table's row of a number, or null.
const Fbi_csr_info* fbi_csr_info(uint32_t number);

// The name of a request kind ("NO_REQ" .. "pci_req"); null for others.
const char* fbi_req_name(uint32_t kind);

// (Its shortcuts fbi_idle_skip and fbi_rest_line_defaults: kernel/sim/shortcuts.h.)
// The lines into the ZE Rav side as plain lines again, as the settled
// halves' drives left them in this step (nothing when they are not held).
void fbi_hand_back_fbus_lines(Fbi_unit& u);
// Before a ZE Rav step ends: held lines whose settled drive the step did
// not have are handed back, so that they report as undriven lines do.
inline void fbi_fbus_step_ends(Fbi_unit& u, uint64_t step)
{
    if (u.fbus_lines_held && (u.fbus_drive_step != step || u.getq_drive_step != step))
        fbi_hand_back_fbus_lines(u);
}
