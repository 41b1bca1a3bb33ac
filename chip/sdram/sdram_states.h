// The SDRAM controller's states, one table per record. Each row is one
// registered value; the records' fields and the registration under
// "<chip>.dc." expand from these lists, in this order.
//
// Row forms: W(name, kind, width) a 32-bit word (kind R register, S signal,
// M model variable); D(name, width) a named Data; P(name) a burst packet;
// T(name) a countdown timer; L(name, width) a one-cycle delay line of the
// core clock. In the amba and arb groups the kind follows the name: "_R_"
// is a register, everything else a signal.
#pragma once

// ---- the burst packet ----
// clang-format off
#define SDRAM_PKT_FIELDS(W)        \
    W(pin_cmd, R, 3)               \
    W(bank, R, 2)                  \
    W(row, R, 13)                  \
    W(col, R, 9)                   \
    W(rd, R, 1)                    \
    W(wr, R, 1)                    \
    W(rmw, R, 1)                   \
    W(prch, R, 1)                  \
    W(dqm, R, 1)                   \
    W(qwd_addr, R, 23)             \
    W(burst_len, R, 3)             \
    W(byte_info, R, 8)             \
    W(must_ras, R, 1)              \
    W(dont_close, R, 1)            \
    W(incomplete_burst, R, 1)      \
    W(fifo_cmd, R, 1)              \
    W(amba_ref, R, 1)              \
    W(pci_ref, R, 1)               \
    W(chained, R, 1)               \
    W(sig_done, R, 1)              \
    W(crc_info, R, 7)              \
    W(fbox_addr, R, 3)             \
    W(ctx, R, 2)                   \
    W(xfer_addr, R, 5)             \
    W(fifo_qwd_addr, R, 8)         \
    W(byte_align, R, 3)            \
    W(merge_with_next_ref, R, 1)   \
    W(tfifo_done, R, 1)            \
    W(valid_data, R, 1)            \
    W(tag_index, R, 32)            \
    W(burst_tag_index, R, 32)      \
    W(pci_ctx, R, 6)               \
    W(data_packet_recorded, M, 32)
// clang-format on

// ---- the unit itself ----
// clang-format off
#define SDRAM_UNIT_STATES(W, D, P, T, L)     \
    L(reset, 1)                              \
    W(odd_cycle, S, 1)                       \
    W(sdram_type, R, 4)                      \
    W(bank_width, M, 32)                     \
    W(row_width, M, 32)                      \
    W(col_width, M, 32)                      \
    W(arb_successful, S, 1)                  \
    D(cmd_bus, 100)                          \
    W(crc_active, R, 1)                      \
    W(crc_cmd_pkt, S, 7)                     \
    W(crc_cmd, S, 3)                         \
    W(crc_rcv, S, 1)                         \
    W(crc_left_fwd, S, 1)                    \
    W(crc_mask_type, S, 3)                   \
    W(p_pins_crc_cmd, S, 3)                  \
    W(p5_crc_cmd, S, 3)                      \
    W(p5_crc_rd_data_hi, R, 32)              \
    W(p5_crc_rd_data_lo, R, 32)              \
    W(p5_sel_crc_rd_data, R, 1)              \
    W(crc_rx_initiated, R, 1)                \
    D(queue_packet, 100)                     \
    W(load_queue, R, 1)                      \
    W(load_queue_req, R, 1)                  \
    W(chained_ref, S, 1)                     \
    W(odd_bank_ref, S, 1)                    \
    W(new_pci_ref_req, S, 1)                 \
    W(current_received_chain_status, S, 2)   \
    W(last_received_chain_status, R, 2)      \
    W(last_ref_was_chained, R, 1)            \
    W(last_ref_was_odd_bank, R, 1)           \
    W(post_seg_adv, S, 1)                    \
    W(max_burst_size, R, 4)                  \
    W(new_cmd_req, R, 1)                     \
    P(pkt)                                   \
    W(gimme, S, 1)                           \
    W(post_prch, S, 4)                       \
    W(post_ras, S, 4)                        \
    W(enabled_prch_bank, S, 4)               \
    W(next_pin_cmd, S, 3)                    \
    W(next_pin_bank, S, 2)                   \
    W(next_pin_row, S, 13)                   \
    W(next_pin_col, S, 9)                    \
    W(next_cas_bank_to_term, S, 4)           \
    W(next_burst_tag_index, M, 32)           \
    W(must_term_next_cycle, S, 1)            \
    W(next_dont_close_cas_bank, S, 1)        \
    W(owe_prch, R, 4)                        \
    W(ras_bank_enable, R, 4)                 \
    W(prch_bank_in_prog, R, 4)               \
    W(sm1_is_master, R, 1)                   \
    W(cas_bank_to_term, R, 4)                \
    W(dont_close_cas_bank, R, 1)             \
    W(possible_prch, S, 1)                   \
    W(prch_selected, S, 1)                   \
    W(T_rp_param, R, 10)                     \
    T(T_rp0)                                 \
    T(T_rp1)                                 \
    T(T_rp2)                                 \
    T(T_rp3)                                 \
    W(T_rcd_param, R, 10)                    \
    T(T_rcd0)                                \
    T(T_rcd1)                                \
    T(T_rcd2)                                \
    T(T_rcd3)                                \
    W(T_rmax_param, R, 10)                   \
    T(T_rmin0)                               \
    T(T_rmin1)                               \
    T(T_rmin2)                               \
    T(T_rmin3)                               \
    T(T_rmax0)                               \
    T(T_rmax1)                               \
    T(T_rmax2)                               \
    T(T_rmax3)                               \
    W(T_rrd_param, R, 10)                    \
    T(T_rrd)                                 \
    T(T_burst)                               \
    T(T_data_cnt)                            \
    T(T_wr_cas_dly)                          \
    W(T_cl_param, R, 10)                     \
    T(T_cl)                                  \
    W(T_rmin_param, R, 10)                   \
    W(T_dqm_param, R, 10)                    \
    W(little_endian_merge, R, 1)             \
    P(c4)                                    \
    P(c3)                                    \
    P(c2)                                    \
    P(c1)                                    \
    P(p0)                                    \
    P(p1)                                    \
    P(p2)                                    \
    P(p3)                                    \
    P(p_pins)                                \
    P(p5)                                    \
    P(p6)                                    \
    P(last_data_pkt)                         \
    P(adjusted_data_pkt)                     \
    P(data_pkt)                              \
    P(pipe_inp_data_pkt)                     \
    W(wr_data_rec_mux, S, 32)                \
    W(p3_wr_data_lo, R, 32)                  \
    W(p3_wr_data_hi, R, 32)                  \
    W(p4_wr_data_lo, R, 32)                  \
    W(p4_wr_data_hi, R, 32)                  \
    W(p5_rd_data_lo, R, 32)                  \
    W(p5_rd_data_hi, R, 32)                  \
    W(residue_data_valid_for_p4, R, 1)       \
    W(residue_data_valid_for_p5, R, 1)       \
    W(p3_muxed_wr_data_lo, S, 32)            \
    W(p3_muxed_wr_data_hi, S, 32)            \
    W(req_pci_wr_data, S, 1)                 \
    W(align_tfifo_rd_gt3_d5a, S, 1)          \
    W(align_tfifo_rd_lt4_d4b, S, 1)          \
    W(align_tfifo_rd_lt4_d4b_dly1, S, 1)     \
    W(lookahead_sel_d5_byte_alignment, S, 1) \
    W(tbox_tfifo_xferdone, S, 1)             \
    W(ras_l, S, 1)                           \
    W(cas_l, S, 1)                           \
    W(we_l, S, 1)                            \
    W(dqm, S, 1)                             \
    W(pch_l, S, 1)                           \
    W(address, S, 15)                        \
    W(sd_clk, S, 1)                          \
    D(arbed_ref, 100)                        \
    D(new_ref, 100)                          \
    D(sdram_data_bus, 64)                    \
    D(sdram_data_bus_copy, 64)               \
    D(sdram_read_data, 64)                   \
    D(rotated_data, 64)                      \
    D(residue_data, 64)                      \
    D(aligned_data, 64)                      \
    L(accept_new_refs, 1)                    \
    L(sdram_sdone_fbox, 3)                   \
    L(sdram_sdone_ctx, 2)                    \
    L(pci_data_push_h, 1)                    \
    L(pci_par_err_h, 1)                      \
    L(pci_pull_ctx_h, 3)                     \
    L(pci_push_ctx_h, 3)                     \
    L(pci_push_data_r, 32)                   \
    L(pci_req_taken_h, 1)                    \
    W(pci_data_push_d2, R, 1)                \
    W(pci_data_push_d1, R, 1)                \
    W(pci_push_ctx_d1, R, 3)                 \
    W(pci_push_ctx_d2, R, 3)                 \
    W(write_req, S, 1)                       \
    W(wr_dword_enable, S, 1)                 \
    W(_W_asb_wr_access, S, 1)                \
    W(_W_pci_wr_access, S, 1)                \
    W(rd_access, S, 1)                       \
    W(rd_dword_enable, S, 1)                 \
    W(asb_rd_access_d5b, R, 1)               \
    W(_W_asb_rd_access, S, 1)                \
    W(_W_asb_wr_sdone, S, 1)                 \
    W(_W_asb_rd_sdone, S, 1)                 \
    W(_W_sdram_rd_data_out, S, 32)           \
    W(_W_sdram_rd_data_out_delay1, R, 32)
// clang-format on

// ---- sub-records ----
// The PCI side; F(name, width, depth) is a fifo.
// clang-format off
#define SDRAM_PCI_STATES(W, F)  \
    W(new_lw_addr, R, 26)       \
    W(new_bm, R, 4)             \
    W(new_rd, R, 1)             \
    W(new_vb, R, 1)             \
    W(new_data, R, 32)          \
    W(new_ctx, R, 3)            \
    W(req_next_dly1, R, 1)      \
    W(req_next_dly2, R, 1)      \
    W(req_next_dly3, R, 1)      \
    W(p0_lw_addr, R, 26)        \
    W(p0_bm, R, 4)              \
    W(p0_rd, R, 1)              \
    W(p0_vb, R, 1)              \
    W(p0_ctx, R, 3)             \
    W(p1_lw_addr, R, 26)        \
    W(p1_bm, R, 4)              \
    W(p1_rd, R, 1)              \
    W(p1_vb, R, 1)              \
    W(p1_ctx, R, 3)             \
    W(p2_lw_addr, R, 26)        \
    W(p2_bm, R, 4)              \
    W(p2_rd, R, 1)              \
    W(p2_vb, R, 1)              \
    W(p2_ctx, R, 3)             \
    W(p3_qwd_addr, R, 26)       \
    W(p3_bm, R, 8)              \
    W(p3_rd, R, 1)              \
    W(p3_vb, R, 1)              \
    W(qwd_ref, S, 1)            \
    W(chain, S, 1)              \
    W(byte_mask, S, 8)          \
    W(pci_ctx, S, 6)            \
    W(p3_adv, S, 1)             \
    W(p2_adv, S, 1)             \
    W(p1_adv, S, 1)             \
    W(p0_adv, S, 1)             \
    W(new_valid_bit, S, 1)      \
    W(p0mux_lw_addr, S, 26)     \
    W(p0mux_bm, S, 4)           \
    W(p0mux_rd, S, 1)           \
    W(p0mux_vb, S, 1)           \
    W(p0mux_ctx, S, 3)          \
    W(fifo_read, S, 1)          \
    W(fifo_write, S, 1)         \
    W(sdram_rd_pci_ff_d1, S, 1) \
    W(sdram_rd_pci_ff_d2, S, 1) \
    W(sdram_rd_pci_ff_d3, S, 1) \
    W(fifo_data, S, 32)         \
    W(pci_fifo_data, R, 32)     \
    W(push_cmd, R, 1)           \
    F(fifo, 32, 32)             \
    F(pci_command_fifo, 34, 8)
// clang-format on

// clang-format off
#define SDRAM_CSR_STATES(W)         \
    W(en_tbox_parity_ck, S, 1)      \
    W(status_reg_wr, S, 1)          \
    W(en_pci_parity_ck, S, 1)       \
    W(en_asb_parity_ck, S, 1)       \
    W(en_FIQ_intr, S, 1)            \
    W(en_IRQ_intr, S, 1)            \
    W(intr_on_parity_err, S, 1)     \
    W(asb_parity_err, S, 1)         \
    W(pci_parity_err, S, 1)         \
    W(tbox_parity_err, S, 1)        \
    W(clr_asb_parity_err_l, S, 1)   \
    W(clr_pci_parity_err_l, S, 1)   \
    W(clr_tbox_parity_err_l, S, 1)  \
    W(clr_parity_intr_l, S, 1)      \
    W(sticky_asb_parity_err, S, 1)  \
    W(sticky_pci_parity_err, S, 1)  \
    W(sticky_tbox_parity_err, S, 1) \
    W(gen_parity_intr, S, 1)        \
    W(sticky_parity_intr, S, 1)     \
    W(gen_irq, S, 1)                \
    W(gen_fiq, S, 1)                \
    W(_R_sdram_ctl, R, 16)          \
    W(_R_sdram_stat, R, 16)         \
    W(_R_sdram_memctl0, R, 32)      \
    W(_R_sdram_memctl1, R, 32)      \
    W(_R_sdram_meminit, R, 32)
// clang-format on

// The ASB slave interface: A(name, width); Y(name, width, count) an array of
// words; D(name, width) a named Data.
// clang-format off
#define SDRAM_ASB_STATES(A, Y, D)  \
    A(_R_asb_reset, 1)             \
    A(_R_asb_dsel6, 1)             \
    A(_W_asb_waitout, 1)           \
    A(_W_speculative_go, 1)        \
    A(B_WAIT, 1)                   \
    A(_R_asb_wait_pre, 1)          \
    A(_W_cmd_state_req_read, 1)    \
    A(_W_cmd_state_req_write, 1)   \
    A(_R_dsel6, 1)                 \
    A(_R_asb_b_add, 30)            \
    A(_R_asb_b_datain, 32)         \
    A(_R_asb_b_dsel6, 1)           \
    A(_R_asb_b_write, 1)           \
    A(_R_asb_b_bs, 3)              \
    A(_R_asb_b_size, 2)            \
    A(_R_dout, 32)                 \
    A(_W_asb_b_dataout, 32)        \
    A(_R_asbrd, 1)                 \
    A(_W_wout, 1)                  \
    A(_R_wo_b, 1)                  \
    A(_R_asb_data_en_h, 1)         \
    A(_R_asb_data_data_h, 32)      \
    A(_W_cacheable_address, 1)     \
    A(_W_fifo_empty, 1)            \
    A(_W_reset_add_counters, 1)    \
    A(_W_cache_hit, 1)             \
    A(_W_ld_asb_burst_cnt, 1)      \
    A(_W_request_new_cmd, 1)       \
    A(_W_arb_done, 1)              \
    A(_W_ld_new_ref, 1)            \
    A(_W_next_ref, 1)              \
    A(_W_cmd_accepted, 1)          \
    A(_W_address_match, 1)         \
    A(_W_quad_word_ref, 1)         \
    A(_W_reg_request, 1)           \
    A(_W_reg_wr_req, 1)            \
    A(_W_reg_rd_req, 1)            \
    A(_W_next_ref_address, 30)     \
    A(_W_asb_chain_load, 1)        \
    A(_W_sdram_signal_done, 1)     \
    A(_W_asb_address_diff, 30)     \
    A(_W_ref_address_inc_val, 30)  \
    A(_W_asb_burst_cnt_en, 1)      \
    A(_W_asb_write_fifo, 1)        \
    A(_W_asb_read_fifo, 1)         \
    A(_W_asb_burst_end, 1)         \
    A(_W_asb_reset_fifo, 1)        \
    A(_W_asb_rd_req, 1)            \
    A(_W_asb_wr_req, 1)            \
    A(_W_fifo_lt8, 1)              \
    A(_W_fifo_diff, 4)             \
    A(_W_asb_pre_req, 1)           \
    A(_R_asb_bs, 3)                \
    A(_R_asb_sz, 2)                \
    A(_R_asb_addr, 30)             \
    A(_R_ref_address, 30)          \
    A(_R_asb_reset_fifo_cc, 1)     \
    A(_R_asb_write_req, 1)         \
    A(_R_asb_read_req, 1)          \
    A(_R_asb_cmd_accepted, 1)      \
    A(_R_quad_word_aligned, 1)     \
    A(_R_signal_done, 1)           \
    A(_R_signal_done_d1, 1)        \
    A(_W_signal_done_c, 1)         \
    A(_R_reg_wr_asb_ff, 1)         \
    A(_R_wr_reg, 1)                \
    A(_W_burst_done, 1)            \
    A(_R_reads_pending, 1)         \
    A(_R_reads_pending_bc, 1)      \
    A(_R_two_reads_pending, 1)     \
    A(_R_arb_writes_pending, 1)    \
    A(_R_arb_writes_pending_bc, 1) \
    A(_R_fifo_lt8_bc, 1)           \
    A(_R_fifo_lt8_bc_d1, 1)        \
    A(_R_fifo_empty_bc, 1)         \
    A(_R_last_cmd_was_read, 1)     \
    A(_R_prefetch_address, 1)      \
    A(_R_asb_rd_fifo, 1)           \
    A(_R_asb_wr_fifo, 1)           \
    A(_R_cache_valid, 1)           \
    A(_R_asb_cmd_valid, 1)         \
    A(_R_asb_size, 2)              \
    A(_R_asb_burst, 3)             \
    A(_R_asb_address, 30)          \
    A(_R_asb_write, 1)             \
    A(_R_asb_burst_cnt, 3)         \
    A(_R_asb_state, 3)             \
    A(_W_asb_next_state, 3)        \
    A(_R_cmd_state, 3)             \
    A(_W_cmd_next_state, 3)        \
    A(_R_word_size, 2)             \
    A(_R_burst_cnt, 3)             \
    A(_R_cmd_address, 30)          \
    A(_R_read_arb_done, 1)         \
    A(_R_asb_chain_cnt, 8)         \
    A(_R_sdram_rd_asb_ff_d1, 1)    \
    A(_R_sdram_rd_asb_ff_d2, 1)    \
    A(_R_sdram_rd_asb_ff_d3, 1)    \
    A(_R_sdram_rd_asb_ff_d4, 1)    \
    A(_R_sdram_wr_asb_ff_d1, 1)    \
    A(_R_sdram_wr_asb_ff_d2, 1)    \
    A(_R_asb_rd_sdone_d1, 1)       \
    A(_R_rdata_valid, 1)           \
    A(_R_asb_prefetch_req, 1)      \
    A(_W_ff_rden, 1)               \
    A(_R_ff_rd_addr, 4)            \
    A(_R_ff_wr_addr, 4)            \
    A(_W_ff_rd_data, 32)           \
    A(_W_cs_rd_data, 32)           \
    A(_W_ff_dir, 1)                \
    A(_W_ff_wren, 1)               \
    A(_W_cs2_rd_data, 32)          \
    Y(_W_ram_data, 32, 16)         \
    A(_R_ff_wr_data, 32)           \
    A(_W_asb_req, 1)               \
    D(_R_asb_reqpkt, 100)          \
    A(_W_byten, 8)                 \
    A(_R_asb_wr_data_in, 32)       \
    A(_W_rd_reg, 1)                \
    A(_R_reset, 1)                 \
    A(_W_wr_reg_hi, 1)             \
    A(_W_wr_reg_low, 1)            \
    A(_W_reg_address, 9)           \
    A(_W_asb_chain, 8)             \
    A(_W_load_asb_chain_cnt, 1)    \
    A(_W_csr_rd_data, 32)          \
    A(_R_asb_initialized, 1)
// clang-format on

// The reference arbiter: A(name, width); D(name, width) a named Data.
// clang-format off
#define SDRAM_ARB_STATES(A, D)           \
    A(_W_tbox_req, 4)                    \
    A(_W_pci_req, 1)                     \
    D(_R_tbox_req_pkt, 100)              \
    D(_R_pci_req_pkt, 100)               \
    A(_W_gnt_holdoff_l, 1)               \
    A(_W_refresh_gnt_l, 1)               \
    A(_W_tbox_gnt_l, 4)                  \
    A(_W_asb_gnt_l, 1)                   \
    A(_W_pci_gnt_l, 1)                   \
    D(_W_request_pkt, 100)               \
    A(_W_ref_valid, 1)                   \
    A(_R_asb_gnt_dly_l, 1)               \
    A(_R_asb_previous_chain, 1)          \
    A(_R_init_refresh_previous_chain, 1) \
    A(_R_pci_gnt_dly_l, 1)               \
    A(_R_pci_previous_chain, 1)          \
    A(_R_refresh_gnt_dly_l, 1)           \
    A(_R_sel_asb_pkt, 1)                 \
    A(_R_sel_pci_pkt, 1)                 \
    A(_R_sel_refresh_pkt, 1)             \
    A(_R_sel_tbox_pkt, 1)                \
    A(_R_tbox_gnt_dly_l, 4)              \
    A(_R_tbox_previous_chain, 4)         \
    A(_R_rr_last_gnt_l, 3)               \
    A(_W_asb_chain, 1)                   \
    A(_W_chain_req, 1)                   \
    A(_W_gnt_0, 1)                       \
    A(_W_gnt_1, 1)                       \
    A(_W_gnt_2, 1)                       \
    A(_W_gnt_3, 1)                       \
    A(_W_gnt_4, 1)                       \
    A(_W_gnt_5, 1)                       \
    A(_W_gnt_6, 1)                       \
    A(_W_gnt_7, 1)                       \
    A(_W_gnt_active, 1)                  \
    A(_W_init_refresh_chain, 1)          \
    A(_W_next_asb_gnt_l, 1)              \
    A(_W_next_pci_gnt_l, 1)              \
    A(_W_next_refresh_gnt_l, 1)          \
    A(_W_next_tbox_even_gnt_l, 1)        \
    A(_W_next_tbox_hipri_gnt_l, 1)       \
    A(_W_next_tbox_odd_gnt_l, 1)         \
    A(_W_next_tbox_order_gnt_l, 1)       \
    A(_W_other_bank_req, 1)              \
    A(_W_pci_chain, 1)                   \
    A(_W_req_0, 1)                       \
    A(_W_req_1, 1)                       \
    A(_W_req_2, 1)                       \
    A(_W_req_3, 1)                       \
    A(_W_req_4, 1)                       \
    A(_W_req_5, 1)                       \
    A(_W_req_6, 1)                       \
    A(_W_req_7, 1)                       \
    A(_W_req_active, 1)                  \
    A(_W_request_pkt_addr, 25)           \
    A(_W_request_pkt_odd_bank, 1)        \
    A(_W_same_bank_req, 1)               \
    A(_W_sel_req_pkt, 4)                 \
    A(_W_tbox_chain, 4)                  \
    A(_W_asb_gnt, 1)                     \
    A(_W_pci_gnt, 1)                     \
    A(_W_tbox_hipri_gnt, 1)              \
    A(_W_enable_rr_latch, 1)
// clang-format on

// clang-format off
#define SDRAM_SEG_STATES(W)           \
    W(next_xfer_cnt, R, 4)            \
    W(next_addr, R, 25)               \
    W(next_xfer_addr, R, 5)           \
    W(next_fifo_qwd_addr, R, 8)       \
    W(last_addr, R, 25)               \
    W(last_ref_valid, R, 1)           \
    W(rmw_write, R, 1)                \
    W(end_of_ref_dly, R, 1)           \
    W(col_mask, R, 32)                \
    W(row_mask, R, 32)                \
    W(bank_mask, R, 32)               \
    W(virt_bank_mask, R, 32)          \
    W(adjusted_xfer_cnt, S, 3)        \
    W(xfer_cnt, S, 3)                 \
    W(next_cnt, S, 3)                 \
    W(burst_size, S, 3)               \
    W(incomplete_burst, S, 1)         \
    W(end_of_ref, S, 1)               \
    W(cur_addr, S, 25)                \
    W(transposed_addr, S, 25)         \
    W(updated_addr, S, 25)            \
    W(rd, S, 1)                       \
    W(wr, S, 1)                       \
    W(fifo_cmd, S, 1)                 \
    W(prch, S, 1)                     \
    W(rd_or_wr, S, 1)                 \
    W(rmw_read, S, 1)                 \
    W(pci_ref, S, 1)                  \
    W(amba_ref, S, 1)                 \
    W(first_burst, S, 1)              \
    W(row_cross, S, 1)                \
    W(xfer_addr, S, 5)                \
    W(next_xaddr, S, 5)               \
    W(sig_done, S, 1)                 \
    W(crc_info, S, 7)                 \
    W(fifo_qwd_addr, S, 8)            \
    W(next_fifo_addr, S, 8)           \
    W(new_byte_align, S, 3)           \
    W(byte_mask, S, 8)                \
    W(byte_align, S, 3)               \
    W(merge_with_next_ref, S, 1)      \
    W(chained_ref, S, 1)              \
    W(adjusted_fifo_qwd_addr, S, 8)   \
    W(tfifo_done, S, 1)               \
    W(ras_ref, S, 1)                  \
    W(dont_terminate, S, 1)           \
    W(bank_addr, S, 2)                \
    W(row_addr, S, 13)                \
    W(col_addr, S, 9)                 \
    W(tag_index, M, 32)               \
    W(valid_ref, R, 1)                \
    W(new_xfer_cnt, R, 4)             \
    W(new_addr, R, 25)                \
    W(new_cmd, R, 4)                  \
    W(new_byte_mask, R, 8)            \
    W(new_chain_ref, R, 1)            \
    W(new_sig_done, R, 1)             \
    W(new_tfifo_done, R, 1)           \
    W(new_crc_info, R, 7)             \
    W(fbox_addr, R, 3)                \
    W(ctx, R, 2)                      \
    W(new_xfer_addr, R, 5)            \
    W(new_fifo_qwd_addr, R, 8)        \
    W(last_seg_ref_was_chained, R, 1) \
    W(pci_ctx, R, 6)
// clang-format on

// clang-format off
#define SDRAM_BANK_SM_STATES(W) \
    W(prch_pending, S, 1)       \
    W(enable_ras, S, 1)         \
    W(next_state, S, 4)         \
    W(cur_state, R, 4)          \
    W(bank_bits, S, 4)          \
    W(ld_packet, S, 1)          \
    W(clr_packet, S, 1)         \
    W(retire_burst, S, 1)       \
    W(set_open_bank, S, 1)      \
    W(cmd_bus_next_state, S, 1) \
    W(ok_to_ras, R, 1)          \
    W(ok_to_cas, S, 1)
// clang-format on

#define SDRAM_CRC_STATES(W) W(_R_accum, R, 32) W(_R_checksum, R, 32) W(_R_type, R, 2) W(_R_bit_swap, R, 1)

// clang-format off
#define SDRAM_ART_STATES(W)           \
    W(rd_pipe0_addr, M, 32)           \
    W(rd_pipe1_addr, M, 32)           \
    W(rd_pipe2_addr, M, 32)           \
    W(rd_pipe2_addr_in, M, 25)        \
    W(debug, M, 32)                   \
    W(enable, M, 1)                   \
    W(dqm_dly1, M, 1)                 \
    W(dqm_dly2, M, 1)                 \
    W(disable_sdram_pin_check, M, 1)  \
    W(sdram_cntl_data_drv, M, 1)      \
    W(code_gen_refresh_cnt, M, 12)    \
    W(code_gen_memctl0_val, M, 32)    \
    W(code_gen_memctl1_val, M, 32)    \
    W(code_gen_meminit_val, M, 32)    \
    W(sdram_ctl_reset_val, M, 32)     \
    W(sdram_memctl0_reset_val, M, 32) \
    W(sdram_memctl1_reset_val, M, 32) \
    W(sdram_meminit_reset_val, M, 32)
// clang-format on

// The nine statistics: S(field, name).
// clang-format off
#define SDRAM_STATISTICS(S)     \
    S(ref_size)                 \
    S(bandwidth)                \
    S(cmd_cycles)               \
    S(even_bank_queue_fullness) \
    S(odd_bank_queue_fullness)  \
    S(order_queue_fullness)     \
    S(priority_queue_fullness)  \
    S(pci_reference_fullness)   \
    S(refs_per_bank)
// clang-format on
