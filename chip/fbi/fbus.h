// The FBI unit's interface to the ZE Rav, the chip's MAC bus: the group
// "<chip>.fbi.fbus." of registers, signals and lines, stepped once per ZE
// Rav clock. Its machines: the CSR hand-off from the core side, the
// transmit machine (T-FIFO to the pins), the receive machine and data path
// (pins to the R-FIFO, with the receive control word for the core side),
// the ready-bus sequencer, the bus-ownership arbiter and the pin drivers.
//
// Every value is a row of the tables below; the record, the registration
// and the idle check follow from them. A register or signal is a 32-bit
// word; the width is what examine and deposit show, and a few words hold
// more than their width (the model keeps them whole): get_collect_byte1-3
// (a byte each), flowctl_mask, rdy_synch_count_default,
// rdy_synch_count and next_rdy_synch_count (the CSR's whole word), and
// next_xmit_count / xmit_count (all ones after the last step of a
// one-quadword element).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "kernel/sim/shortcuts.h"
#include "kernel/state/data.h"
#include "kernel/state/delay.h"
#include "kernel/state/fifo.h"
#include "kernel/state/state.h"

class Array;
class Bus_client;

// The chip's clients of the ZE Rav buses, in attachment order.
enum Chip_zerav_client : int {
    ZC_FDAT_LO,
    ZC_FDAT_HI,
    ZC_FBE_LO_L,
    ZC_FBE_HI_L,
    ZC_SOP,
    ZC_EOP,
    ZC_RXFAIL,
    ZC_TOKEN,
    ZC_RDYBUS,
    ZC_RDYCTL,
    ZC_RDYCTL_4,
    ZC_FPS,
    ZC_PORTCTL_L,
    ZC_TXASIS,
    ZC_COUNT
};

// The core-side lines the group drives and holds (the FBI's, toward its
// core clock half), in this order.
enum Fbus_held_line : int {
    FH_CSR_WRITE_DONE,
    FH_RX_RDY_AVAIL,
    FH_INC_RX_READY_COUNT,
    FH_TX_RDY_AVAIL,
    FH_SENDQ_FULL,
    FH_CINT,
    FH_UPDATE_XMIT_OUTPTR,
    FH_CLEAR_TFIFO_VALID,
    FH_CLEAR_REC_REQ_VALID,
    FH_REC_CTL_WE,
    FH_INC_COLLECTION_COUNT,
    FH_FAST_RDY_BITS,
    FH_MODE_MASTER,
    FH_FLOWCTL_MASK_VALID,
    FH_VALID_RDYBITS,
    FH_SAMPLE_COLLECTION_COUNT,
    FH_PUSH_GETQ,
    FH_COUNT
};

// What the group reads and drives outside itself, bound once when the
// chip is built, grouped by who drives each; in brackets when the group
// reads it (its step runs each ZE Rav clock).
struct Fbus_wires {
    // The FBI's core-side lines that the group holds and drives [step].
    Delay* held[FH_COUNT] = {};
    // The FBI's FIFOs and receive request words [the machines that use
    // them] and its CSR hand-off words, reset line and controls [step].
    Array* tfifo = nullptr;
    Array* rfifo = nullptr;
    Array* rec_req = nullptr;
    Array* rec_req_mtag = nullptr;
    const Data* csr_data = nullptr;
    const uint32_t* csr_addr = nullptr;
    const Delay* fbi_reset = nullptr;
    const uint32_t* release_version = nullptr;
    const uint32_t* debug = nullptr;
    // The chip's reset wiring control [step].
    const uint32_t* resets_connected_to_reset_csr = nullptr;
    // The chip's signals: the fast-port inputs and the token in [step],
    // the GPIO pins, the 32-bit framing, the interrupt and the token out,
    // which the group drives [step; at reset].
    const uint32_t* fast_rx1 = nullptr;
    const uint32_t* fast_rx2 = nullptr;
    const uint32_t* token_in = nullptr;
    uint32_t* gpio = nullptr;
    uint32_t* sop32_xmit = nullptr;
    uint32_t* eop32_xmit = nullptr;
    uint32_t* cint_l = nullptr;
    uint32_t* token_out = nullptr;
    // The chip's clients of the ZE Rav buses, which the group drives
    // [step], and the list the ZE Rav clock's lines live on [idle checks].
    Bus_client* pins[ZC_COUNT] = {};
    const Delay_list* fbus_lines = nullptr;
};

// W(name, kind, width): kind R register, S signal. D(name, width): a named
// bit vector. Rows in registration order.
// clang-format off
#define FBUS_WORDS(W, D)                                      \
    /* transmit machine */                                    \
    W(xmit_valid_outptr, R, 4)                                \
    W(xmit_ctl, R, 19)                                        \
    W(xmit_count, R, 3)                                       \
    W(xmit_state, R, 3)                                       \
    W(xmit_addr, R, 8)                                        \
    W(xmit_ms_half, R, 1)                                     \
    W(xmit_wait_count, R, 3)                                  \
    W(load_tfifo_ptr_p1, R, 1)                                \
    W(xmit_valid, S, 1)                                       \
    W(next_xmit_state, S, 3)                                  \
    W(load_xmit_ctl, S, 1)                                    \
    W(load_xmit_count, S, 1)                                  \
    W(load_tfifo_ptr, S, 1)                                   \
    W(next_xmit_count, S, 3)                                  \
    W(next_xmit_addr, S, 8)                                   \
    W(tfifo_addr, S, 8)                                       \
    W(next_tfifo_ptr, S, 4)                                   \
    W(next_xmit_valid, S, 1)                                  \
    W(next_xmit_ms_half, S, 1)                                \
    W(next_xmit_wait_count, S, 3)                             \
    W(xmit_eop, S, 1)                                         \
    W(xmit_sop, S, 1)                                         \
    W(xmit_byte_en_l, S, 8)                                   \
    W(xmit_txasis, S, 1)                                      \
    /* receive machine and fast ports */                      \
    W(rec_state, R, 5)                                        \
    W(rec_addr, R, 8)                                         \
    W(rec_count, R, 5)                                        \
    W(rec_no_incr, R, 1)                                      \
    W(rec_ls_half, R, 1)                                      \
    W(rec_fp1_wait_count, R, 3)                               \
    W(rec_fp2_wait_count, R, 3)                               \
    W(rec_previous_status1, R, 1)                             \
    W(rec_previous_status2, R, 1)                             \
    W(rec_previous_status1_atm, R, 1)                         \
    W(rec_fetch_9_state, R, 1)                                \
    W(rec_command_valid, R, 1)                                \
    W(rec_ignore_cancel, R, 1)                                \
    W(rec_eop_p1, R, 1)                                       \
    W(rec_eop_p2, R, 1)                                       \
    W(rec_rxfail_p1, R, 1)                                    \
    W(rec_status_wait_1, R, 1)                                \
    W(rec_status_wait_2, R, 1)                                \
    W(rec_status_wait_3, R, 1)                                \
    W(rec_sm_prev_port, R, 6)                                 \
    W(rec_sm_prev_atm, R, 1)                                  \
    W(rec_sm_prev_port_p1, R, 6)                              \
    W(clear_rec_req_valid, R, 1)                              \
    W(fp1_state, R, 3)                                        \
    W(fp2_state, R, 3)                                        \
    W(rec_eop32, R, 1)                                        \
    W(fp1_wait_count_csr, R, 4)                               \
    W(fp2_wait_count_csr, R, 4)                               \
    W(rec_ctl_addr_sm_mtag, R, 32)                            \
    D(rec_ctl_addr_sm, 45)                                    \
    W(rec_req_valid, S, 1)                                    \
    W(load_rec_ctl_addr_sm, S, 1)                             \
    W(load_rec_ctl_addr_pending_stat, S, 1)                   \
    W(load_rec_ctl_data_pipe, S, 1)                           \
    W(next_rec_addr_valid, S, 1)                              \
    W(load_rec_count, S, 1)                                   \
    W(next_rec_count, S, 5)                                   \
    W(load_rec_addr, S, 1)                                    \
    W(next_rec_addr, S, 8)                                    \
    W(next_rec_state, S, 5)                                   \
    W(next_rec_no_incr, S, 1)                                 \
    W(next_rec_ls_half, S, 1)                                 \
    W(rec_status_cycle, S, 1)                                 \
    W(set_rec_previous_status1, S, 1)                         \
    W(clr_rec_previous_status, S, 1)                          \
    W(set_rec_previous_status1_atm, S, 1)                     \
    W(set_rec_previous_status2, S, 1)                         \
    W(set_rec_command_valid, S, 1)                            \
    W(clr_rec_command_valid, S, 1)                            \
    W(rec_port, S, 6)                                         \
    W(set_fetch_9_state, S, 1)                                \
    W(clr_fetch_9_state, S, 1)                                \
    W(next_fp1_state, S, 3)                                   \
    W(next_fp2_state, S, 3)                                   \
    W(rec_eop, S, 1)                                          \
    W(rec_sop, S, 1)                                          \
    W(rec_rxfail, S, 1)                                       \
    W(rec_status_wait_input, S, 1)                            \
    W(next_rec_fp1_wait_count, S, 3)                          \
    W(next_rec_fp2_wait_count, S, 3)                          \
    W(cancel_rec_ctl, S, 1)                                   \
    W(init_fp1_wait_count, S, 1)                              \
    W(init_fp2_wait_count, S, 1)                              \
    /* receive pipeline, R-FIFO writes and receive control */ \
    W(rec_pipe_p0, R, 14)                                     \
    W(rec_pipe_p1, R, 14)                                     \
    W(rec_pipe_p2, R, 14)                                     \
    W(rec_pipe_p3, R, 14)                                     \
    W(rec_pipe_abort_p0, R, 1)                                \
    W(rec_pipe_abort_p1, R, 1)                                \
    W(rec_pipe_abort_p2, R, 1)                                \
    W(rec_pipe_abort_p3, R, 1)                                \
    W(rec_pipe_stat2_p1, R, 1)                                \
    W(rec_pipe_stat2_p2, R, 1)                                \
    W(rec_pipe_stat2_p3, R, 1)                                \
    W(rec_pipe_stat1_p2, R, 1)                                \
    W(rec_pipe_stat1_p3, R, 1)                                \
    W(rec_status_cycle_p1, R, 1)                              \
    W(pinside_rec_ctl_valid_p0, R, 1)                         \
    W(pinside_rec_ctl_valid, R, 1)                            \
    W(clr_pinside_rec_ctl_valid, R, 1)                        \
    W(rec_ctl_datap_valid, R, 1)                              \
    W(rec_ctl_datap_need_stat, R, 1)                          \
    W(rec_ctl_datap_stat_valid, R, 1)                         \
    W(rec_ctl_datap_stat_wait, R, 1)                          \
    W(rec_ctl_datap_stat_error, R, 1)                         \
    W(rec_ctl_datap_mtag, R, 32)                              \
    W(rec_ctl_datap_stat_mtag, R, 32)                         \
    W(pinside_rec_ctl_mtag, R, 32)                            \
    W(pinside_rec_ctl_p0_mtag, R, 32)                         \
    W(p0_postpin_rec_data_lsw, R, 32)                         \
    D(pinside_rec_ctl_p0, 42)                                 \
    D(pinside_rec_ctl, 42)                                    \
    D(rec_ctl_datap, 45)                                      \
    D(rec_ctl_datap_stat, 45)                                 \
    W(next_rec_ctl_datap_mtag, S, 32)                         \
    W(fast_rdy_bits, S, 2)                                    \
    W(rec_pipe_input, S, 14)                                  \
    W(rfifo_write_en, S, 1)                                   \
    W(rfifo_addr, S, 8)                                       \
    W(set_rec_ctl_datap_valid, S, 1)                          \
    W(clr_rec_ctl_datap_valid, S, 1)                          \
    W(set_rec_ctl_datap_need_stat, S, 1)                      \
    W(clr_rec_ctl_datap_need_stat, S, 1)                      \
    W(set_rec_ctl_datap_stat_valid, S, 1)                     \
    W(clr_rec_ctl_datap_stat_valid, S, 1)                     \
    W(set_rec_ctl_datap_stat_wait, S, 1)                      \
    W(clr_rec_ctl_datap_stat_wait, S, 1)                      \
    W(p3_status_cycle, S, 1)                                  \
    W(rec_error, S, 1)                                        \
    W(load_pinside_rec_ctl, S, 1)                             \
    W(load_pinside_rec_ctl_p0, S, 1)                          \
    W(load_rec_ctl_datap_stat, S, 1)                          \
    W(fbox_rec_ctl_we, S, 1)                                  \
    W(rec_load_data, S, 1)                                    \
    W(postpin_rec_data_lsw, S, 32)                            \
    W(postpin_rec_data_msw, S, 32)                            \
    W(postpin_rec_byte_en_ls, S, 4)                           \
    W(postpin_rec_byte_en_ms, S, 4)                           \
    W(fbox_rec_ctl_valid, S, 1)                               \
    W(rec_pipe_abort_input, S, 1)                             \
    /* ready bus, send queue and get collection */            \
    W(rdy_state, R, 4)                                        \
    W(rdy_pc, R, 4)                                           \
    W(rdy_count, R, 3)                                        \
    W(rdy_addr, R, 3)                                         \
    W(rdy_synch_count, R, 16)                                 \
    W(rdy_command, R, 5)                                      \
    W(rdy_pipe_p0, R, 10)                                     \
    W(rdy_pipe_p1, R, 10)                                     \
    W(rdy_pipe_p2, R, 10)                                     \
    W(rdy_pipe_p3, R, 10)                                     \
    W(rdy_pipe_p4, R, 10)                                     \
    W(rdy_pipe_p5, R, 10)                                     \
    W(rdybit_data, R, 8)                                      \
    W(rdybit_addr, R, 9)                                      \
    W(rdy_valid_rdybits_p1, R, 1)                             \
    W(send_pipe_pm1, R, 4)                                    \
    W(send_pipe_p0, R, 4)                                     \
    W(send_pipe_p1, R, 4)                                     \
    W(send_pipe_p2, R, 4)                                     \
    W(send_get_sel, R, 2)                                     \
    W(send_get_toggle, R, 1)                                  \
    W(get_pipe_p0, R, 4)                                      \
    W(get_pipe_p1, R, 4)                                      \
    W(get_pipe_p2, R, 4)                                      \
    W(get_pipe_p3, R, 4)                                      \
    W(get_pipe_p4, R, 4)                                      \
    W(get_pipe_p5, R, 4)                                      \
    W(push_getq, R, 1)                                        \
    W(getq_ready, R, 1)                                       \
    W(load_new_send, R, 1)                                    \
    W(slave_drive_getq_status, R, 1)                          \
    W(slave_getq_ready, R, 1)                                 \
    W(rx_autopush_complete, R, 1)                             \
    W(tx_autopush_complete, R, 1)                             \
    W(latch_slave_getq_status, R, 1)                          \
    W(get_nop, R, 1)                                          \
    W(get_collect_byte1, R, 1)                                \
    W(get_collect_byte2, R, 1)                                \
    W(get_collect_byte3, R, 1)                                \
    W(slave_autopush_xmit_last, R, 1)                         \
    W(rx_rdy_avail, R, 1)                                     \
    W(tx_rdy_avail, R, 1)                                     \
    W(first_rx_rdy, R, 1)                                     \
    W(first_tx_rdy, R, 1)                                     \
    W(set_first_rx_rdy_p1, R, 1)                              \
    W(set_first_tx_rdy_p1, R, 1)                              \
    W(rdy_nop_drive_p3, R, 1)                                 \
    W(rdy_nop_drive_p2, R, 1)                                 \
    W(rdy_nop_drive_p1, R, 1)                                 \
    W(rdy_nop_drive_p0, R, 1)                                 \
    W(postpin_rdyctl_l, R, 5)                                 \
    W(p0_postpin_rdyctl_nop, R, 1)                            \
    W(postpin_rdyctl_nop, R, 1)                               \
    W(sendq_empty_ff, R, 1)                                   \
    W(set_slave_drive_getq_status, S, 1)                      \
    W(load_new_send_get, S, 1)                                \
    W(select, S, 2)                                           \
    W(postpin_rdybus, S, 8)                                   \
    W(next_rdy_state, S, 4)                                   \
    W(next_rdy_pc, S, 4)                                      \
    W(next_rdy_count, S, 3)                                   \
    W(next_rdy_addr, S, 3)                                    \
    W(next_rdy_command, S, 5)                                 \
    W(next_rdy_pin_ctl_l, S, 5)                               \
    W(next_flw_pin_ctl_l, S, 2)                               \
    W(next_rdy_synch_count, S, 16)                            \
    W(rdy_pipe_input, S, 10)                                  \
    W(rdy_pipe_p3_mux, S, 10)                                 \
    W(rdy_pin_ctl, S, 5)                                      \
    W(rdy_valid_rdybits, S, 1)                                \
    W(next_rdybit_addr, S, 9)                                 \
    W(drive_rdybus_flowctl, S, 1)                             \
    W(drive_rdybus_sendq, S, 1)                               \
    W(clr_first_rdy, S, 1)                                    \
    W(set_first_rx_rdy, S, 1)                                 \
    W(set_first_tx_rdy, S, 1)                                 \
    W(clr_slave_autopush, S, 1)                               \
    W(set_slave_autopush, S, 1)                               \
    W(next_rdy_send_data, S, 8)                               \
    W(pop_sendq, S, 1)                                        \
    W(send_pipe_input, S, 4)                                  \
    W(slave_send_pipe_input, S, 4)                            \
    W(get_pipe_input, S, 4)                                   \
    W(get_pipe_mux, S, 4)                                     \
    W(next_send_get_sel, S, 2)                                \
    W(next_send_get_toggle, S, 1)                             \
    W(get_collect_wen, S, 4)                                  \
    D(get_collect_lw, 32)                                     \
    /* bus ownership, token and reset */                      \
    W(last_cycle_reset, R, 1)                                 \
    W(set_master_mode_os, R, 1)                               \
    W(mode_master_p1, R, 1)                                   \
    W(mode_master_p2, R, 1)                                   \
    W(have_token, R, 1)                                       \
    W(have_token_p1, R, 1)                                    \
    W(drive_ctls, R, 1)                                       \
    W(drive_fbus_mode_64, R, 1)                               \
    W(p2_tristate, R, 1)                                      \
    W(p1_tristate, R, 1)                                      \
    W(p0_tristate, R, 1)                                      \
    W(arb_state, R, 4)                                        \
    W(arb_rec_wants_control, R, 1)                            \
    W(arb_xmit_wants_control, R, 1)                           \
    W(fbus_is_mine_xmit, R, 1)                                \
    W(fbus_is_mine_receive, R, 1)                             \
    W(prepin_token_out, R, 1)                                 \
    W(postpin_token_in_ff, R, 1)                              \
    W(postpin_token_in_ff_p1, R, 1)                           \
    W(next_arb_state, S, 4)                                   \
    W(rec_arb_request, S, 1)                                  \
    W(xmit_arb_request, S, 1)                                 \
    W(rec_arb_grant, S, 1)                                    \
    W(xmit_arb_grant, S, 1)                                   \
    W(rec_arb_release, S, 1)                                  \
    W(xmit_arb_release, S, 1)                                 \
    W(token_out, S, 1)                                        \
    W(reset, S, 1)                                            \
    /* pin pipeline */                                        \
    W(prepin_eop, R, 1)                                       \
    W(prepin_sop, R, 1)                                       \
    W(prepin_byte_en_l, R, 8)                                 \
    W(prepin_fps, R, 3)                                       \
    W(prepin_gpio_3_1, R, 3)                                  \
    W(prepin_gpio_0, R, 1)                                    \
    W(prepin_portctl_l, R, 4)                                 \
    W(prepin_rdyctl_l, R, 5)                                  \
    W(prepin_txasis, R, 1)                                    \
    W(p0_rec_port_3, R, 1)                                    \
    W(p0_prepin_eop, R, 1)                                    \
    W(p0_prepin_sop, R, 1)                                    \
    W(p0_prepin_byte_en_l, R, 8)                              \
    W(p0_prepin_fps, R, 3)                                    \
    W(p0_prepin_xmit_valid_data, R, 1)                        \
    W(p0_prepin_rec_valid_addr, R, 1)                         \
    W(p0_prepin_gpio_3_1, R, 3)                               \
    W(p0_prepin_portctl_l, R, 4)                              \
    W(p0_prepin_rdyctl_l, R, 5)                               \
    W(p1_prepin_rdyctl_l, R, 5)                               \
    W(p0_prepin_flwctl_l, R, 2)                               \
    W(p0_prepin_txasis, R, 1)                                 \
    W(postpin_fast_rx1, R, 1)                                 \
    W(postpin_fast_rx2, R, 1)                                 \
    W(postpin_cint_l, R, 1)                                   \
    W(mux_prepin_fps, S, 3)                                   \
    W(mux_prepin_portctl_l, S, 4)                             \
    W(mux_prepin_rdyctl_l, S, 5)                              \
    W(mux_prepin_gpio_0, S, 1)                                \
    D(p0_prepin_xmit_data, 64)                                \
    /* ZE Rav CSRs and their write strobes */                 \
    W(csr_we_p1, R, 1)                                        \
    W(rdybus_template_ctl, R, 13)                             \
    W(rdybus_template_ctl1, R, 32)                            \
    W(rdybus_template_ctl2, R, 32)                            \
    W(rdybus_template_ctl3, R, 32)                            \
    W(rdy_synch_count_default, R, 16)                         \
    W(flowctl_mask, R, 11)                                    \
    W(flowctl_mask_valid, R, 1)                               \
    W(csr_we, S, 1)                                           \
    W(rdybus_template_ctl_we, S, 1)                           \
    W(rdybus_template_ctl1_we, S, 1)                          \
    W(rdybus_template_ctl2_we, S, 1)                          \
    W(rdybus_template_ctl3_we, S, 1)                          \
    W(rdy_synch_count_default_we, S, 1)                       \
    W(flowctl_mask_we, S, 1)                                  \
    W(clear_flowctl_mask_valid, S, 1)                         \
    W(send_cmd_we, S, 1)                                      \
    W(fp_ready_wait_we, S, 1)                                 \
    D(temp_rd, 32)                                            \
    /* staging values */                                      \
    D(tfifo_read_data, 64)                                    \
    D(rfifo_write_data, 64)                                   \
    D(next_rec_ctl_datap, 45)
// clang-format on

// The lines from the core side (ZE Rav clock, one cycle, undriven stages
// keep what they held).
// clang-format off
#define FBUS_LINES(Y)          \
    Y(fbusclk_sync_xmit_valid) \
    Y(fbusclk_sync_csr_write)  \
    Y(fbusclk_rec_req_valid)   \
    Y(fbusclk_rec_ctl_valid)   \
    Y(fbusclk_getq_ready)
// clang-format on

#define FBUS_FIELD_WORD(n, k, w) uint32_t n = 0;
#define FBUS_FIELD_NONE(n, w)

// The words alone, so that the idle check compares them as one block.
struct Fbus_words {
    FBUS_WORDS(FBUS_FIELD_WORD, FBUS_FIELD_NONE)
};

struct Fbi_fbus : Fbus_words {
    std::string prefix;  // "<chip>.fbi.fbus."
    std::string group;   // the same without the trailing "."
    Fbus_wires wires;
    std::unique_ptr<Fifo> sendq;

#define FBUS_FIELD_DATA(n, w) Data n;
#define FBUS_FIELD_SKIP(n, k, w)
    FBUS_WORDS(FBUS_FIELD_SKIP, FBUS_FIELD_DATA)
#undef FBUS_FIELD_DATA
#undef FBUS_FIELD_SKIP

#define FBUS_FIELD_LINE(n) std::unique_ptr<Delay> n;
    FBUS_LINES(FBUS_FIELD_LINE)
#undef FBUS_FIELD_LINE

    std::vector<std::unique_ptr<State>> states;

    // ---- what the step works with (not states) ----
    // SEND_CMD values lost to a full send queue.
    uint32_t sendq_lost = 0;
    // The pins driven in this step, one bit per Chip_zerav_client, their
    // values, and the pins driven more than once.
    uint32_t pins_driven = 0;
    uint32_t pins_twice = 0;
    uint32_t pin_values[16] = {};
    // Moves on with every step that may change what the FBI's settled step
    // reads of the group (the R-FIFO, the transmit pointer, the
    // receive-control word): each full step, and a skipped one whose
    // settled states differ in those words.
    uint64_t fbi_view = 0;
    bool phases_move_fbi_view = false;
    // The skip of idle cycles: the words and inputs of the last full cycle.
    // Idle, two registers still toggle every cycle (rec_ls_half,
    // send_get_toggle): the unit settles into a pair of states, one per
    // parity of the cycle, kept here as they stood after each full cycle.
    bool settled = false;
    bool skipping = false;  // this step is skipped (both halves)
    int idle_cycles_in_a_row = 0;
    int parity = 0;
    uint64_t settled_writes = 0;
    uint32_t errors_at_start = 0;
    Fbus_words phase_words[2];
    uint32_t phase_data[2][24] = {};
    uint32_t phase_held[2][FH_COUNT] = {};
    // Where the two settled states differ (indices into the words, the
    // staging data and the held lines): a skipped cycle rewrites only
    // these. diff_count -1: too many, the whole record is rewritten.
    int diff_count = -1;
    uint16_t diffs[48] = {};
    // The same places as each phase's writes: the word and what it
    // becomes, the held line and its level.
    struct Word_write {
        uint32_t* at;
        uint32_t to;
    };
    struct Hold_write {
        Delay* line;
        uint32_t to;
    };
    Word_write phase_writes[2][48] = {};
    Hold_write phase_holds[2][FH_COUNT] = {};
    int phase_write_n[2] = {}, phase_hold_n[2] = {};
    // Each phase has at most four word writes and no held line (the idle
    // unit's two toggling registers and their next values): the first
    // four entries are written as they stand, the unused ones into
    // rest_sink, with no count to walk.
    static constexpr int QUICK_WRITES = 4;
    bool quick_writes = false;
    uint32_t rest_sink = 0;
    // The pin drives of each settled state, repeated by a skipped cycle
    // (not when a pin was driven twice: the drives are made anew).
    uint32_t phase_pins[2] = {};
    uint32_t phase_pin_values[2][16] = {};
    bool phase_replay[2] = {};
    int skip_phase = 0;
    uint32_t last_inputs[16] = {};
    // A resting cycle reads no pin while the pin buses stand still: held,
    // or quiet at their undriven value, as they were when last read, and
    // no bus woke since (Bus::chain_epoch).
    bool pins_steady = false;
    // The T-FIFO entry a rest reads, when its address is the same in both
    // settled states (array storage stays put); else null.
    const uint32_t* rest_tfifo = nullptr;
    uint64_t pins_epoch = 0;
    // Nor the lines from the core side while they rest at the values last
    // read and their list woke no line since (Delay_list::wake_count).
    bool lines_steady = false;
    uint64_t lines_wakes = 0;
    // What a resting cycle of each phase drives and releases: a pin
    // released in both phases was released by the full cycles before the
    // rest and cannot be held since, so its release is left out.
    struct Pin_drive {
        Bus_client* client;
        uint32_t value;
    };
    Pin_drive rest_drives[2][16] = {};
    Bus_client* rest_releases[2][16] = {};
    int rest_drive_count[2] = {};
    int rest_release_count[2] = {};
    // The same drives sorted at a bus epoch (Bus::chain_epoch): those whose
    // bus their client held with the value only count, the others are made
    // in full. Holding ends only through a wake, which moves the epoch on,
    // so the sorting stands while the epoch does.
    uint64_t rest_epoch[2] = {~uint64_t{0}, ~uint64_t{0}};
    int32_t* rest_counts[2][16] = {};
    int rest_count_n[2] = {};
    // Those counts' steps, per phase, not yet added (fbus_lazy_pin_counts):
    // added when anything outside the step reads or writes a pin bus (its
    // State_hook) and before the phase's drives are sorted again, the only
    // change of the counted list. counts_lazy: the hook stands on every pin
    // bus.
    uint32_t pending_counts[2] = {};
    bool counts_lazy = false;
    Pin_drive rest_full[2][16] = {};
    int rest_full_n[2] = {};
    Data scratch{64};  // a staging value for FIFO reads
};

// Builds the group under the FBI's prefix ("<chip>.fbi."; called by
// create_fbi_unit). Returns 1.
int register_fbus_states(Fbi_fbus& f, const std::string& fbi_prefix);
// Binds the wires once every neighbour exists.
void connect_fbus(Fbi_fbus& f, const Fbus_wires& wires);
// The values the unit's reset gives the group.
void reset_fbus_states(Fbi_fbus& f);
// After a restore: the held core-side lines carry what was saved.
void fbus_after_restore(Fbi_fbus& f);

// The two halves of the ZE Rav step and their parts.
void fbus_state_update(Fbi_fbus& f);
void fbus_cycle(Fbi_fbus& f);
// Both halves, one after the other.
void fbus_step(Fbi_fbus& f);
void fbus_csr_sync(Fbi_fbus& f);
void fbus_xmit_machine(Fbi_fbus& f);
void fbus_rec_machine(Fbi_fbus& f);
void fbus_rec_data_path(Fbi_fbus& f);
void fbus_rdybus_machine(Fbi_fbus& f);
void fbus_arbiter(Fbi_fbus& f);
void fbus_drive_pins(Fbi_fbus& f);
void fbus_debug_dump(Fbi_fbus& f);
// A step in which the unit does not run drives none of its pins.
void fbus_release_pins(Fbi_fbus& f);

// A level the ZE Rav side holds on a core-side line until it drives
// another: the line's held default carries it through the core cycles
// between two ZE Rav cycles.
inline void fbus_hold(Delay* d, uint32_t value)
{
    if (d && d->default_value() != value)
        d->set_default(value, Delay::DEFAULT_HELD);
}

// The transmit byte enables of the last quadword (active low) for its
// count of valid bytes minus 1 and the template's bits 5 and 2.
uint32_t fbus_xmit_byte_enables(uint32_t valid_minus_1, uint32_t template_ctl);

// Adds the resting steps' pending drive counts of the group.
void fbus_fold_pin_counts(Fbi_fbus& f);
// What the group needs of the chips: the pending counts of every chip's
// group added (a pin bus may be shared by several chips, and a state has
// one hook). The chips' list provides it.
void fbus_fold_every_pin_count();
