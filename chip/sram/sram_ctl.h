// The SRAM controller "sc" of a chip: it takes the microengines' SRAM and
// SRAM CSR references off the command bus (and the core's, through its ASB
// side), arbitrates them, steps each through its words, keeps the 8-entry
// read-lock CAM and the eight push/pop lists, drives the SRAM pins and the
// slow port of the boot flash and the MAC devices, and returns read data
// and completion signals to the microengines.
//
// Every modelled value is a named state, listed once in the tables below;
// the record's fields, the registration and the reset follow from them.
// The per-cycle code reads plain fields.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "chip/base/board.h"
#include "chip/base/delay_drive.h"
#include "chip/base/unit.h"
#include "chip/refs/ref_display.h"
#include "kernel/sim/rest_image.h"
#include "kernel/sim/shortcuts.h"
#include "kernel/state/array.h"
#include "kernel/state/cam.h"
#include "kernel/state/data.h"
#include "kernel/state/fifo.h"
#include "kernel/state/lw_array.h"
#include "kernel/state/state.h"
#include "kernel/state/statistics.h"

// What a line gives this cycle, and next cycle as driven so far; an absent
// line gives 0.
inline uint32_t line_output(const Delay* d)
{
    if (!d)
        return 0;
    if (d->quiet())
        return d->default_value();
    return d->staged_output();
}

inline uint32_t line_next(const Delay* d)
{
    if (!d)
        return 0;
    return d->quiet() ? d->default_value() : d->next_stage();
}

class Chip;
class Delay_list;
class Memory;
struct Core_signals;
struct Core_bus_watch;

// What the controller reads and drives of its neighbours that are not its
// own lines, bound once when the chip is built (once the chip's lines
// exist), grouped by the unit that drives each; in brackets when the
// controller reads it. The chip itself (Sram_ctl::chip) only names the
// reference tags' owner and the devices on the pins.
struct Sram_wires {
    // Driven by the microengines' latches and the FBI's arbiter: the
    // command bus with its type word, and the FBI's strobe for it [first
    // half, the intake; the rest's look at its inputs].
    const Data* cmd_bus = nullptr;
    const uint32_t* cmd_type = nullptr;
    const Delay* cmd_type_valid = nullptr;
    // Driven by the FBI: the pull data [the pull] and the AMBA
    // transactor's strobes on the SRAM buses and on its command data [the
    // AMBA side, each cycle].
    Delay* sbus_pull_data = nullptr;
    const Delay* atu_latch_sbus_pull_data = nullptr;
    const Delay* atu_latch_sbus_push_data = nullptr;
    const Delay* atu_send_sbus_push_data = nullptr;
    const Delay* atu_send_cbus_data = nullptr;
    // Driven by the controller: the pull address and id, the push data,
    // address and id, and the AMBA side's command for the FBI.
    Delay* sbus_pull_addr = nullptr;
    Delay* sbus_pull_id = nullptr;
    Delay* sbus_push_data = nullptr;
    Delay* sbus_push_addr = nullptr;
    Delay* sbus_push_id = nullptr;
    Delay* atu_cbus_to_fbi = nullptr;
    // Driven by the core: its bus, with the chip's count of its changes
    // [the AMBA side, each cycle; the rest's replay].
    const Core_signals* core_bus = nullptr;
    const Core_bus_watch* bus_watch = nullptr;
    // The chip's data bus between the core and its slaves and its drive
    // flag [the AMBA side, each cycle].
    uint32_t* b_d = nullptr;
    uint32_t* b_d_drive = nullptr;
    // The chip's SRAM memory, null until defined [at reset], and the list
    // the core clock's lines live on [the rest's replay].
    const std::unique_ptr<Memory>* mem = nullptr;
    const Delay_list* core_lines = nullptr;
    // Each microengine's owner, set once the engine is built [display],
    // and the chip's prefix [messages].
    static constexpr int FBOXES = 6;
    Chip* const* fbox_owner[FBOXES] = {};
    const char* chip_prefix = "";
};

// ---------------------------------------------------------------------------
// State tables.
//
// W(name, kind, width[, idle]): a 32-bit word shown with that width (kind
// R register, S signal, M model variable) and, in the idle column, the
// value it holds while the controller rests (a word without one may move
// at rest); D(name, width) a named bit vector.

// Unit-level words and named Data, in registration order.
// clang-format off
#define SRAM_WORDS(W, D)                           \
    /* MAC ready pin */                            \
    W(use_rdy_pin_for_mac_refs, R, 1)              \
    W(wait_for_rdy_count, R, 8)                    \
    W(freeze_countdown_until_rdy_asserts, R, 1, 0) \
    W(rdy_asserted, R, 1)                          \
    /* clock phase, flash width */                 \
    W(odd_cycle, S, 1)                             \
    W(even_cycle, S, 1)                            \
    W(flash_16, R, 1)                              \
    W(rd_lk_order, R, 1)                           \
    W(flash16_data, R, 16)                         \
    W(flash_data, R, 16)                           \
    W(latch_flash_data, S, 1)                      \
    /* CSRs */                                     \
    W(sram_slowport_config, R, 32)                 \
    W(sram_boot_config, R, 32)                     \
    W(sram_slow_config, R, 32)                     \
    W(sram_csr, R, 32)                             \
    W(sram_auto_base, R, 32)                       \
    W(sram_auto_end, R, 32)                        \
    W(sram_auto_ptr, R, 32)                        \
    W(sram_test_mod, R, 32)                        \
    /* intake and arbitration */                   \
    W(arb_successful, S, 1, 0)                     \
    D(cmd_bus, 100)                                \
    D(queue_packet, 100)                           \
    W(load_queue, R, 1, 0)                         \
    W(load_queue_req, S, 1)                        \
    W(switch_to_read_queue_l, R, 32)               \
    W(switch_to_write_queue_l, R, 32)              \
    W(stick_on_read, R, 1)                         \
    W(give_read_priority, R, 1)                    \
    W(ref_burst_cnt, R, 4)                         \
    W(last_arb_was_read_not_order, R, 1)           \
    W(new_cmd_req, R, 1)                           \
    W(arbed_ref_valid, R, 1, 0)                    \
    /* sequencer registers */                      \
    W(last_ref_cnt, R, 4)                          \
    W(seq_state, R, 4, SRAM_IDLE)                  \
    W(last_seq_state, R, 4)                        \
    W(avail_cam_entries, R, 5)                     \
    W(last_addr, R, 23)                            \
    W(old_targ_addr, R, 10)                        \
    W(pop_addr, R, 23)                             \
    W(last_ref_was_read_dly, R, 1)                 \
    W(read_lock_retry_enable, R, 1, 0)             \
    W(load_rd_lk_retry_queue, R, 1, 0)             \
    W(requeue_rd_lk_pipe1, R, 1, 0)                \
    W(requeue_rd_lk_pipe0, R, 1, 0)                \
    W(set_read_lock_retry_enable, R, 1, 0)         \
    W(set_rd_lk_enable_pipe2, R, 1, 0)             \
    W(set_rd_lk_enable_pipe1, R, 1, 0)             \
    W(set_rd_lk_enable_pipe0, R, 1, 0)             \
    W(ppp_flag, R, 1, 0)                           \
    /* sequencer signals */                        \
    W(next_seq_state, S, 4, SRAM_IDLE)             \
    W(new_addr, S, 23)                             \
    W(new_cmd, S, 3)                               \
    W(new_ref_cnt, S, 4)                           \
    W(new_chain_ref, S, 1)                         \
    W(new_sig_done, S, 1)                          \
    W(new_targ_addr, S, 10)                        \
    W(new_amba_ref, S, 1)                          \
    W(targ_addr, S, 10)                            \
    W(new_misc_qual, S, 10)                        \
    W(advance_sequencer, S, 1)                     \
    W(retire_ref, S, 1)                            \
    W(adjusted_new_ref_cnt, S, 4)                  \
    W(set_ppp_flag, S, 1, 0)                       \
    W(clr_ppp_flag, S, 1, 0)                       \
    W(pop_cmd, S, 1)                               \
    W(push_cmd, S, 1)                              \
    W(bit_wr_cmd, S, 1)                            \
    W(bit_set_cmd, S, 1)                           \
    W(test_and_modify_cmd, S, 1)                   \
    W(push_pop_addr, S, 3)                         \
    W(push_link_data, S, 23)                       \
    W(cam_cmd, S, 1)                               \
    W(cam_match, S, 1)                             \
    W(lock_failed, S, 1)                           \
    W(ref_cnt, S, 4)                               \
    W(enough_room_in_cam, S, 1)                    \
    W(new_avail_cam_entries, S, 4)                 \
    W(set_rd_lk_enable, S, 1, 0)                   \
    W(clr_read_lock_retry_enable, S, 1)            \
    W(read_lock_queue_rd_req, S, 1, 0)             \
    W(load_rd_lk_retry_queue_req, S, 1, 0)         \
    W(cur_addr, S, 23)                             \
    W(invalidate_ref, S, 1)                        \
    W(read_cmd, S, 1, 0)                           \
    W(write_cmd, S, 1, 0)                          \
    W(signal_when_done, S, 1)                      \
    W(last_ref_was_read, S, 1)                     \
    W(read_lock_retry_pending, S, 1)               \
    W(failed_read_lock_pending, S, 1)              \
    /* command stage */                            \
    W(cmd_first_ref, R, 1)                         \
    W(cmd_rd, R, 1, 0)                             \
    W(cmd_wr, R, 1, 0)                             \
    W(cmd_pop, R, 1)                               \
    W(cmd_bit_wr, R, 1)                            \
    W(cmd_bit_set, R, 1)                           \
    W(cmd_test_and_modify, R, 1)                   \
    W(cmd_push, R, 1)                              \
    W(cmd_pp_addr, R, 3)                           \
    W(cmd_push_data, R, 23)                        \
    W(cmd_signal_ref_done, R, 1)                   \
    W(cmd_targ_addr, R, 10)                        \
    W(cmd_misc_qual, R, 10)                        \
    W(cmd_amba_ref, R, 1)                          \
    W(cmd_addr, R, 23)                             \
    W(drv_addr_pipe, R, 3)                         \
    /* pipes */                                    \
    W(wr_pipe0, R, 30, 0)                          \
    W(wr_pipe1, R, 30, 0)                          \
    W(wr_pipe2, R, 30, 0)                          \
    W(cmd_pipe, R, 30, 0)                          \
    W(rd_pipe0, R, 30, 0)                          \
    W(rd_pipe1, R, 30, 0)                          \
    W(rd_pipe2, R, 30, 0)                          \
    W(rd_pipe3, R, 30, 0)                          \
    W(wr_pipe0_addr, R, 23)                        \
    W(wr_pipe1_addr, R, 23)                        \
    W(wr_pipe2_addr, R, 23)                        \
    W(cmd_pipe_addr, R, 23)                        \
    /* data path */                                \
    W(bit_wr_data, R, 32)                          \
    W(sram_flash16_data_dly, R, 32)                \
    W(sram_flash16_data, R, 32)                    \
    W(sram_rd_data, R, 32)                         \
    W(sram_asb_rd_data, R, 32)                     \
    W(delayed_read_data, R, 32)                    \
    W(wr_data, R, 32)                              \
    W(wr_data_latch, R, 32)                        \
    W(rd_data, R, 32)                              \
    W(wr_pipe_stall_dly, R, 1)                     \
    W(wr_data_pipe, S, 32)                         \
    W(wr_pipe_stall, S, 1)                         \
    W(cmd_pipe_addr_in, S, 23)                     \
    W(wr_data_in, S, 30)                           \
    /* slow port */                                \
    W(addr, R, 23)                                 \
    W(slow_access_ctr, R, 8, 0)                    \
    W(slow_rd_data_rdy_cnt, R, 8)                  \
    W(last_cmd_pipe_adv, R, 1)                     \
    W(next_slow_access_ctr, S, 8, 0)               \
    W(cmd_pipe_adv, S, 1)                          \
    W(rd_pipe0_in, S, 30, 0)                       \
    W(wr_pipe_in, S, 30, 0)                        \
    W(rd_pipe_in, S, 30)                           \
    W(cmd_pipe_in, S, 30, 0)                       \
    W(ref_accepted, S, 1)                          \
    /* pins */                                     \
    W(adsc_l, S, 1)                                \
    W(we_l, S, 1)                                  \
    W(slow_en_l, S, 1)                             \
    W(lo_en_l, S, 1)                               \
    W(hi_en_l, S, 1)                               \
    W(ce_l, S, 4)                                  \
    W(soe_l, S, 1)                                 \
    W(slow_we_l, S, 1)                             \
    W(slow_rd_l, S, 1)                             \
    W(mce_l, S, 1)                                 \
    W(address, S, 19)                              \
    /* wide values */                              \
    D(arbed_ref, 100)                              \
    D(new_ref, 100)                                \
    D(rd_lk_retry_ref, 100)                        \
    D(rd_lk_retry_pipe1, 100)                      \
    D(rd_lk_retry_pipe0, 100)                      \
    D(sram_data_bus, 32)                           \
    D(sram_data_bus_copy, 32)
// clang-format on

// The ASB side's states (its behaviour belongs to the ASB interface);
// L(name, count) an array of 32-bit signals.
// clang-format off
#define SRAM_AMBA_STATES(W, L, D)         \
    W(B_WAIT, S, 1)                       \
    W(_R_asb_wait_pre, R, 1)              \
    W(_R_ASB_WRITE, R, 1)                 \
    W(_R_adv_cmd_pipe, R, 1)              \
    W(_R_adv_cmd_pipe_d1, R, 1)           \
    W(_R_amba_wr_data_pipe, R, 32)        \
    W(_R_asb_addr, R, 30)                 \
    W(_R_asb_b_add, R, 30)                \
    W(_R_asb_b_bs, R, 3)                  \
    W(_R_asb_b_datain, R, 32)             \
    W(_R_asb_b_dsel0, R, 1)               \
    W(_R_asb_b_dsel5, R, 1)               \
    W(_R_asb_b_size, R, 2)                \
    W(_R_asb_b_write, R, 1)               \
    W(_R_asb_burst_s, R, 4)               \
    W(_R_asb_data_data_h, R, 32)          \
    W(_R_asb_data_en_h, R, 1)             \
    W(_R_asb_datain, R, 32)               \
    W(_R_asb_req, R, 1, 0)                \
    W(_R_asb_size, R, 2)                  \
    W(_R_asb_state, R, 4)                 \
    W(_R_asbrd, R, 1)                     \
    W(_R_bc_sig, R, 1)                    \
    W(_R_cbus_cmd_valid, R, 1)            \
    W(_R_dataout, R, 32)                  \
    W(_R_dout, R, 32)                     \
    W(_R_drive_cbus_data_en, R, 1, 0)     \
    W(_R_drive_cbus_data_en2, R, 1, 0)    \
    W(_R_drive_sbus_push_en, R, 1, 0)     \
    W(_R_drive_sbus_push_en2, R, 1, 0)    \
    W(_R_drive_sbus_push_en_pre, R, 1, 0) \
    W(_R_dsel0, R, 1)                     \
    W(_R_dsel5, R, 1)                     \
    W(_R_early_pf_wraddr, R, 3)           \
    W(_R_fw, R, 1)                        \
    W(_R_fw_c1, R, 1)                     \
    W(_R_fw_c2, R, 1)                     \
    W(_R_gated_wr, R, 1)                  \
    W(_R_init_rd_addr, R, 3)              \
    W(_R_last_rd2, R, 1)                  \
    W(_R_last_wr, R, 1)                   \
    W(_R_latch_pull_bus_en2, R, 1)        \
    W(_R_latch_pull_bus_en3, R, 1)        \
    W(_R_latch_pull_bus_en4, R, 1)        \
    W(_R_latch_push_bus_en2, R, 1)        \
    W(_R_latched_sbus_pull_data, R, 32)   \
    W(_R_mc_state, R, 8)                  \
    W(_R_ne_one1_d1, R, 1)                \
    W(_R_ne_one1_d2, R, 1)                \
    W(_R_nogo, R, 1)                      \
    W(_R_oc, R, 1)                        \
    W(_R_pf_rdaddr, R, 3)                 \
    W(_R_pf_wraddr, R, 3)                 \
    W(_R_pf_wren, R, 1)                   \
    L(_R_ppr_ram_data, 8)                 \
    W(_R_pre_asb_waitout, R, 1)           \
    W(_R_received_sbus_pull_data, R, 32)  \
    W(_R_reset, R, 1)                     \
    W(_R_reset_bc, R, 1)                  \
    W(_R_xfer1wd, R, 1)                   \
    D(_R_amba_ref, 100)                   \
    W(_W_ASB_BURST_SZ, S, 4)              \
    W(_W_ASB_CMD_TYPE, S, 3)              \
    W(_W_ASB_MAC_ACCESS, S, 1)            \
    W(_W_ASB_PP_QUE, S, 4)                \
    W(_W_ASB_SRAM_ACCESS, S, 1)           \
    W(_W_ASB_WR_EN, S, 4)                 \
    W(_W_amba_burst_cnt, S, 4)            \
    W(_W_adv_rdpipe_tail, S, 1)           \
    W(_W_asb_b_dataout, S, 32)            \
    W(_W_asb_b_dsel, S, 1)                \
    W(_W_asb_b_dsel5, S, 1)               \
    W(_W_asb_next_state, S, 4)            \
    W(_W_asb_rdata_valid, S, 1)           \
    W(_W_asb_waitout, S, 1)               \
    W(_W_asb_write, S, 1)                 \
    W(_W_atu_cbus_data, S, 32)            \
    W(_W_atu_cmd_valid, S, 1)             \
    W(_W_bc_in, S, 1)                     \
    W(_W_clr_asb_wait, S, 1)              \
    W(_W_clr_nogo, S, 1)                  \
    W(_W_cmd_amba, S, 1, 0)               \
    W(_W_cnt_en, S, 1)                    \
    W(_W_dsel5_c, S, 1)                   \
    W(_W_dsel_c, S, 1)                    \
    W(_W_dskew_wait, S, 1)                \
    W(_W_early_wr, S, 1)                  \
    W(_W_first_wr, S, 1)                  \
    W(_W_fw_c, S, 1)                      \
    W(_W_gated_early_wr, S, 1)            \
    W(_W_last_rd, S, 1)                   \
    W(_W_last_wr_c, S, 1)                 \
    W(_W_latch_asb_dataout, S, 1, 0)      \
    W(_W_latch_pull_bus_en, S, 1)         \
    W(_W_latch_push_bus_en, S, 1)         \
    W(_W_latch_rd_data, S, 1)             \
    W(_W_ldnew_add, S, 1)                 \
    W(_W_mc_start, S, 8)                  \
    W(_W_ne_one1, S, 1)                   \
    W(_W_nxt_rd_a, S, 3)                  \
    W(_W_nxt_wr_a, S, 3)                  \
    W(_W_one_wd_wr, S, 1)                 \
    W(_W_one_wd_wr_c, S, 1)               \
    W(_W_ppr_store_rd_addr, S, 3)         \
    W(_W_rd_out, S, 32)                   \
    W(_W_rd_entry, S, 1)                  \
    W(_W_reading_last_wd, S, 1)           \
    W(_W_ref, S, 13)                      \
    W(_W_reset_nogo, S, 1)                \
    W(_W_sbus_push_data, S, 32)           \
    W(_W_sel_pp_que, S, 1)                \
    W(_W_set_asb_req, S, 1)               \
    W(_W_set_asb_wait, S, 1)              \
    W(_W_speculative_go, S, 1)            \
    W(_W_synced_clr_nogo, S, 1)           \
    W(_W_wout, S, 1)                      \
    W(_W_write_cyc, S, 1)                 \
    W(_W_writing_last_wd, S, 1)           \
    W(_R_asb_initialized, R, 1)
// clang-format on

// The model variables ("art.").
// clang-format off
#define SRAM_ART_STATES(W, D)                \
    W(rd_pipe0_addr, M, 23)                  \
    W(rd_pipe1_addr, M, 23)                  \
    W(rd_pipe2_addr, M, 23)                  \
    W(sram_hi_lo_en_addr_bit, M, 32)         \
    W(flash_ce_addr_bit, M, 32)              \
    W(debug, M, 32)                          \
    W(enable, M, 1)                          \
    W(toggle_asb_sram_bit, M, 1)             \
    W(flash_rdwr_assert_delay, M, 32)        \
    W(flash_rdwr_deassert_delay, M, 32)      \
    W(flash_ce_assert_delay, M, 32)          \
    W(flash_ce_deassert_delay, M, 32)        \
    W(mac_rdwr_assert_delay, M, 32)          \
    W(mac_rdwr_deassert_delay, M, 32)        \
    W(mac_ce_assert_delay, M, 32)            \
    W(mac_ce_deassert_delay, M, 32)          \
    W(flow_thru, M, 1)                       \
    W(bank_switch_delay, M, 1)               \
    W(mac_latency, M, 8)                     \
    W(flash_latency, M, 8)                   \
    W(use_mac_rdy_pin, M, 1)                 \
    D(cmd_pipe_ref_in, 100)                  \
    D(rd_pipe2_ref, 100)                     \
    D(rd_pipe1_ref, 100)                     \
    D(rd_pipe0_ref, 100)                     \
    D(cmd_pipe_ref, 100)                     \
    D(wr_pipe2_ref, 100)                     \
    D(wr_pipe1_ref, 100)                     \
    D(wr_pipe0_ref, 100)                     \
    D(cmd_ref, 100)                          \
    W(sram_cntl_data_drv, M, 1)              \
    W(sram_slowport_config_reset_val, M, 32) \
    W(sram_boot_config_reset_val, M, 32)     \
    W(sram_slow_config_reset_val, M, 32)     \
    W(sram_csr_reset_val, M, 32)             \
    W(sram_auto_base_reset_val, M, 32)       \
    W(sram_auto_end_reset_val, M, 32)        \
    W(sram_auto_ptr_reset_val, M, 32)        \
    W(sram_test_mod_reset_val, M, 32)
// clang-format on

// The one-cycle lines (core clock): name, width, idle value.
#define SRAM_LINES(Y) Y(accept_new_refs, 1, 1) Y(sram_sdone_fbox, 3, 7) Y(sram_sdone_ctx, 2, 0)

// The reference queues: name, entry width, capacity parameter.
// clang-format off
#define SRAM_QUEUES(Q)                                    \
    Q(order_queue, 100, sram_order_queue_size)            \
    Q(read_queue, 100, sram_read_queue_size)              \
    Q(priority_queue, 100, sram_priority_queue_size)      \
    Q(rd_lk_queue, 100, sram_read_lock_queue_size)        \
    Q(amba_post_fifo, 32, sram_amba_post_fifo_queue_size)
// clang-format on

// ---- the record, generated from the tables ----

#define SRAM_FIELD_WORD(n, k, w, ...) uint32_t n = 0;
#define SRAM_FIELD_DATA(n, w) Data n;
#define SRAM_FIELD_LW(n, c) uint32_t n[c] = {};

struct Sram_asb_if {
    SRAM_AMBA_STATES(SRAM_FIELD_WORD, SRAM_FIELD_LW, SRAM_FIELD_DATA)
    void reset() { _R_asb_initialized = 0; }
};

struct Sram_art {
    SRAM_ART_STATES(SRAM_FIELD_WORD, SRAM_FIELD_DATA)
    std::string prefix;  // the unit's state prefix + "art."
    std::vector<std::unique_ptr<State>> states;
    void reset()
    {
        enable = 1;
        sram_hi_lo_en_addr_bit = 18;
        flash_ce_addr_bit = 0;
        flow_thru = 1;
    }
};

// Sequencer states.
enum Sram_seq_state : uint32_t {
    SRAM_IDLE = 0,
    SRAM_REF_IN_PROG = 1,
    SRAM_PUSH_BIT_WR = 2,
    SRAM_CAM_DECISION = 3,
    SRAM_WAIT = 4,
    SRAM_RD_LK_RETRY = 5,
};

// SRAM commands.
enum Sram_cmd : uint32_t {
    SRAM_READ = 0,
    SRAM_WRITE = 1,
    SRAM_POP = 2,
    SRAM_PUSH = 3,
    SRAM_READ_LOCK = 4,
    SRAM_WRITE_UNLOCK = 5,
    SRAM_BIT_WR = 6,
    SRAM_UNLOCK = 7,
};

// The CSR words.
enum Sram_csr_word : unsigned {
    SRAM_CSR_WORD = 0x400000,
    SRAM_AUTO_BASE_WORD = 0x400001,
    SRAM_AUTO_PTR_WORD = 0x400002,
    SRAM_AUTO_END_WORD = 0x400003,
    SRAM_SLOW_CONFIG_WORD = 0x400008,
    SRAM_BOOT_CONFIG_WORD = 0x400009,
    SRAM_SLOWPORT_CONFIG_WORD = 0x40000A,
};

// Pipe word bits.
namespace sram_pipe {
constexpr uint32_t READ = 1u << 0;
constexpr uint32_t WRITE = 1u << 1;
constexpr uint32_t BIT_OP = 1u << 2;
constexpr uint32_t PUSH = 1u << 6;
constexpr uint32_t POP = 1u << 7;
constexpr uint32_t BIT_SET = 1u << 8;
constexpr uint32_t SIG = 1u << 9;
constexpr uint32_t TEST_AND_MODIFY = 1u << 20;
constexpr uint32_t AMBA = 1u << 21;
constexpr uint32_t SLOW = 1u << 22;
constexpr uint32_t FIRST = 1u << 24;
}  // namespace sram_pipe

struct Sram_ctl {
    Chip* chip = nullptr;
    Sram_wires wires;
    std::string prefix;  // chip prefix + "sc."
    std::string name;    // chip prefix + "sc"

    Delay* reset = nullptr;
    SRAM_WORDS(SRAM_FIELD_WORD, SRAM_FIELD_DATA)
    // The lines the unit drives, each with its idle value as its default.
    std::vector<Idle_line> lines;
    Delay* accept_new_refs = nullptr;
    Delay* sram_sdone_fbox = nullptr;
    Delay* sram_sdone_ctx = nullptr;
    std::unique_ptr<Fifo> order_queue, read_queue, priority_queue, rd_lk_queue, amba_post_fifo;
    std::unique_ptr<Cam> cam;
    Sram_asb_if amba;
    Sram_art art;
    std::unique_ptr<Statistic> bandwidth, state_machine_dist, read_queue_fullness, order_queue_fullness,
        priority_queue_fullness, rd_lk_queue_fullness;
    std::unique_ptr<Array> push_pop_regs;

    // The ASB lines, off while the controller is disabled.
    Default_group idle_defaults;
    std::vector<std::unique_ptr<State>> states;
    std::vector<std::unique_ptr<Lw_array>> word_arrays;

    // ---- what the cycle works with (not states) ----
    // The idle skip: the last REST_HALVES half cycles left the unit at its
    // idle fixpoint with the states at this write generation. Whatever
    // changes the record from outside sets idle_halves to 0.
    static constexpr int REST_HALVES = 20;
    int idle_halves = 0;
    uint64_t idle_writes = 0;
    // The rest's round. At rest the controller steps through a round of
    // two cycles (the even and the odd half of its clock): once a rested
    // cycle starts from the record the cycle two before started from, with
    // the same inputs, it repeats that cycle, whose record images before,
    // between and after its halves are kept. A replayed half writes the
    // words that half changed (sram_rest.cpp, sram_rest.h).
    struct Rest {
        static constexpr int IN_FIRST = 10, IN_SECOND = 3;
        // At rest a half moves a few of the slave's clock-phase registers;
        // a round whose halves change more words is not replayed.
        static constexpr int MAX_WRITES = 24;
        using Write = Rest_write;
        std::vector<uint32_t> pre[2], mid[2], end[2], scratch;
        uint32_t in_first[2][IN_FIRST] = {}, in_second[2][IN_SECOND] = {};
        // Per kind of cycle: the bus watch's change count when the core's
        // bus was last found as in_first reads it (0: not since in_first
        // was taken).
        uint64_t bus_seen[2] = {};
        // (A kind of cycle is imaged once its start image is not empty.)
        bool imaging = false;  // this cycle's first half was imaged
        bool on = false;       // replaying
        bool second_due = false;
        int backoff = 0;
        // Replayed halves, per kind of cycle: where the words go and what
        // they become.
        Write first[2][MAX_WRITES] = {}, second[2][MAX_WRITES] = {};
        int first_count[2] = {}, second_count[2] = {};
        // The inputs that are lines need not be read while each is quiet
        // at the value both kinds of cycle imaged and their list has woken
        // none of its lines since they were seen so (line_wakes); nor
        // looked at again before the list wakes another (unsettled_wakes).
        const Delay_list* line_list = nullptr;
        uint64_t line_wakes = ~uint64_t{0}, unsettled_wakes = ~uint64_t{0};
        uint64_t replays = 0;        // replayed cycles, for the tests
        uint64_t short_replays = 0;  // first halves replayed on the short path
        // Replayed cycles whose samples are not taken yet (even: the state
        // machine's; odd: the bandwidth's, this value, and the queues' 0).
        uint32_t even_runs = 0, odd_runs = 0;
        int32_t run_bandwidth = -1;
        // Words of the slave's record that only the controller's own cycle
        // reads are written when something else reads them: lazy[k] holds
        // those of half k (2 * kind of cycle + half), and the last
        // lazy_halves replayed halves, lazy_last the latest, wait to be
        // applied (sram_fold_rest). no_lazy once another unit binds one.
        Write lazy[4][MAX_WRITES] = {};
        int lazy_count[4] = {};
        uint64_t lazy_halves = 0;
        int lazy_last = 0;
        bool no_lazy = false;
        State_hook hook;
        // A round whose halves write nothing but lazy words leaves nothing
        // to do in a replayed cycle but its bookkeeping: while armed (the
        // write generation it was armed at, else NOT_ARMED) the chip's
        // cycle does not call the controller, only counts the halves it
        // passes by (skip_halves, the latest of them in a cycle of kind
        // skip_kind), and sram_rest_count_skips makes up their counts
        // before anything reads them. Armed by a replayed cycle's samples,
        // which take the bandwidth value of the run the skipped odd cycles
        // add to (the words it is made of stand while armed).
        static constexpr uint64_t NOT_ARMED = ~uint64_t{0};
        uint64_t armed = NOT_ARMED;
        bool writes_nothing = false;
        int skip_kind = 0;
        uint64_t skip_halves = 0;
    } rest;
};

// What the neighbours read of the controller without a line, by name: its
// model switch, its 16-bit flash mode and its AMBA side's wait output on
// the core's bus.
inline const uint32_t* sram_enable_word(const Sram_ctl& u)
{
    return &u.art.enable;
}
inline const uint32_t* sram_flash_16_word(const Sram_ctl& u)
{
    return &u.flash_16;
}
inline const uint32_t* sram_bus_wait(const Sram_ctl& u)
{
    return &u.amba.B_WAIT;
}

// Registers the controller ("sc") under the chip prefix.
void create_sram_ctl_unit(Sram_ctl& unit, const char* chip_prefix);
void register_sram_asb_states(Sram_ctl& unit, const char* prefix);

void sram_flush_runs_hook(void* unit);

// The round at rest (sram_rest.cpp). sram_rest_first_half and
// sram_rest_second_half replay the half and return true, or return false
// and the caller runs the rest path (the second half between the _begin
// and _end calls, the first before sram_rest_first_end).
bool sram_rest_first_half(Sram_ctl& unit);
void sram_rest_first_end(Sram_ctl& unit);
bool sram_rest_second_half(Sram_ctl& unit);
void sram_rest_second_begin(Sram_ctl& unit);
void sram_rest_second_end(Sram_ctl& unit);
// The samples of the replayed cycles, counted while the round repeats,
// go into the statistics (before anything reads them or samples again).
void sram_flush_sample_runs(Sram_ctl& unit);
// The data bus's bandwidth sample of an odd cycle (-1: none).
int32_t sram_bandwidth_sample(const Sram_ctl& unit);
// Counts the halves the chip's cycle passed by (see Sram_ctl::Rest::armed)
// as the replayed halves they stand for: the rest's counts, samples and
// waiting halves read as if each had been replayed.
void sram_rest_count_skips_work(Sram_ctl& unit);
inline void sram_rest_count_skips(Sram_ctl& unit)
{
    if (unit.rest.skip_halves)
        sram_rest_count_skips_work(unit);
}
// Applies the replayed halves' waiting writes (see Sram_ctl::Rest::lazy),
// those of the halves passed by too.
void sram_fold_rest_work(Sram_ctl& unit);
inline void sram_fold_rest(Sram_ctl& unit)
{
    if (unit.rest.lazy_halves | unit.rest.skip_halves)
        sram_fold_rest_work(unit);
}
// Puts the hook that does so on the slave's states (at creation).
void sram_keep_lazily(Sram_ctl& unit);
// The controller left its rest (or was reset): the round is forgotten.
inline void sram_rest_leave(Sram_ctl& unit)
{
    sram_fold_rest(unit);
    unit.rest.on = unit.rest.second_due = unit.rest.imaging = false;
    unit.rest.armed = Sram_ctl::Rest::NOT_ARMED;
    unit.rest.line_wakes = unit.rest.unsettled_wakes = ~uint64_t{0};
    unit.rest.pre[0].clear();  // no start imaged
    unit.rest.pre[1].clear();
    if (unit.rest.even_runs | unit.rest.odd_runs)
        sram_flush_sample_runs(unit);
}

// The slave on the core's bus. Its registers change at the end of the
// first half; its signals after the sequencer; the pipe logic computes
// the read-return signals and loads the returned word.
void sram_asb_state_update(Sram_ctl& unit);
void sram_asb_cycle(Sram_ctl& unit);
void sram_asb_next_state(Sram_ctl& unit);
void sram_asb_pipe_signals(Sram_ctl& unit);
void sram_asb_load_dataout(Sram_ctl& unit);
// The words of a table's idle column: those of the slave off their idle
// value (0: every one holds it); whether the unit's own all hold it (in
// the table's order, stopping at the first that does not: a busy
// controller asks every half cycle).
#define SRAM_IDLE_TERM(n, k, w, ...) __VA_OPT__(| (r.n ^ static_cast<uint32_t>(__VA_ARGS__)))
#define SRAM_IDLE_HOLDS(n, k, w, ...) __VA_OPT__(&&r.n == static_cast<uint32_t>(__VA_ARGS__))
#define SRAM_IDLE_NONE(...)
inline uint32_t sram_asb_off_idle(const Sram_asb_if& r)
{
    return 0u SRAM_AMBA_STATES(SRAM_IDLE_TERM, SRAM_IDLE_NONE, SRAM_IDLE_NONE);
}
inline bool sram_words_idle(const Sram_ctl& r)
{
    return true SRAM_WORDS(SRAM_IDLE_HOLDS, SRAM_IDLE_NONE);
}
#undef SRAM_IDLE_TERM
#undef SRAM_IDLE_HOLDS
#undef SRAM_IDLE_NONE

// Nothing of the slave reaches the rest of the unit this cycle.
inline bool sram_asb_quiet(const Sram_asb_if& a)
{
    return sram_asb_off_idle(a) == 0;
}
void register_sram_art_states(Sram_art& art, const char* prefix);
void register_sram_statistics(Sram_ctl& unit, const char* state_prefix);
void reset_sram_ctl_unit(Sram_ctl& unit);

// What the controller asks of the memory devices on its pins (their pin
// checkers, chip/pins/), provided by the chip: the checkers start over
// with the controller's reset, and the slow-port ones take the timing its
// configuration gives (1 when taken or there is no checker, 0 after a
// report).
void sram_pin_devices_reset(Chip& chip);
int sram_flash_device_timing(Chip& chip, uint32_t latency, uint32_t ce_addr_bit, uint32_t ce_assert,
                             uint32_t ce_deassert, uint32_t rdwr_assert, uint32_t rdwr_deassert,
                             uint32_t mode);
int sram_mac_device_timing(Chip& chip, uint32_t latency, uint32_t ce_assert, uint32_t ce_deassert,
                           uint32_t rdwr_assert, uint32_t rdwr_deassert, uint32_t mode, uint32_t use_rdy_pin);

// The two halves of a core cycle of the controller.
void sram_state_update(Sram_ctl& unit);
void sram_cycle(Sram_ctl& unit);
// The controller's room line shows "no room" while it is disabled. Called
// every core cycle before the first halves.
inline void sram_follow_enable(Sram_ctl& unit)
{
    const uint32_t room = unit.art.enable ? 1 : 0;
    if (unit.accept_new_refs && unit.accept_new_refs->default_value() != room)
        unit.accept_new_refs->set_default(room, Delay::DEFAULT_FIRST);
}

// Parts of the second half (in this order).
void sram_pipe_and_pins(Sram_ctl& unit);
void sram_sequencer(Sram_ctl& unit);
void sram_queue_arbiter(Sram_ctl& unit);
void sram_stepping_arbiter(Sram_ctl& unit);
void sram_bus_checks(Sram_ctl& unit);
void sram_sample_statistics(Sram_ctl& unit);

unsigned mask_matches_any(unsigned value, unsigned a, unsigned b, unsigned c);
inline unsigned sram_pipe_target(unsigned pipe_word)
{
    return (pipe_word >> 10) & 0x1F;
}

// Address classes of an internal (bit 21 inverted) longword address.
inline bool sram_addr_is_mac(uint32_t a)
{
    return (a & 0x500000) == 0x500000;
}
inline bool sram_addr_is_flash(uint32_t a)
{
    return (a & 0x600000) == 0;
}
inline bool sram_addr_is_sram(uint32_t a)
{
    return (a & 0x200000) != 0;
}
inline bool sram_addr_is_csr(uint32_t a)
{
    return (a & 0x400000) && !sram_addr_is_mac(a);
}
inline bool sram_addr_is_slow(uint32_t a)
{
    return sram_addr_is_mac(a) || sram_addr_is_flash(a);
}

// ---- CSRs ----
unsigned sram_csr_access(Sram_ctl& unit, unsigned word, int write, unsigned value);
unsigned sram_csr_amba_access(Sram_ctl& unit, unsigned amba_address, int write, unsigned value);
void sram_reload_csrs(Sram_ctl& unit);
// The controller's configuration print (the chip's status, sram_config).
void print_sram_config(const Sram_ctl& unit);

// ---- displays ----
// The printer of its references (packet types 2 and 7), which it registers
// with refs/ (set_ref_printer) at start-up.
void print_sram_ref(const Data& packet, Chip& chip);
void register_sram_ref_printer();
void print_sram_pipe(const Sram_ctl& unit, const char* name, unsigned pipe_word, unsigned address);
const char* print_sram_seq_state(unsigned state);
const char* print_asb_sm_state(unsigned state);
void print_sram_pins(Sram_ctl& unit, int mask);
void sram_debug_dump(Sram_ctl& unit);
