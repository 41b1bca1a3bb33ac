// The microengine DMA request interface: requests caught on the command
// bus wait in an eight-entry FIFO until the transfer machine programs a
// DMA channel through the channels' register port (which also carries the
// core's own DMA register writes), and a channel's completion is reported
// back to the requesting thread.
#include "chip/pci/pci_model.h"
#include "chip/pci/pci_track.h"

namespace {

// Channel status word of a request: {1, signal bit, context, engine}.
uint32_t status_word(uint32_t req)
{
    return (1u << 6) | ((req & 1) << 5) | (((req >> 2) & 3) << 3) | ((req >> 29) & 7);
}

// Control word that starts a channel by fetching a descriptor.
uint32_t control_word(uint32_t req, uint32_t mode)
{
    return 0x87u | (((req >> 2) & 3) << 19) | (((req >> 29) & 7) << 21) | (1u << 24) | ((mode & 3) << 25);
}

void fifo_clock(Pci_ctx& c)
{
    Pci_sigs& S = c.S;
    Pci_core& core = c.core;
    // A word caught at the falling edge is stored at the next rising one.
    if (b0(S.tboxif__tboxfifo__ppreg2_pci__wen)) {
        pci_ram_write(c,
                      *pci_array_word(core.tboxif__tboxfifo__ppreg2_pci__n_ppr_ram_data,
                                      S.tboxif__tboxfifo__ppreg2_pci__waddr & 7),
                      S.tboxif__tboxfifo__ppreg2_pci__wdata);
        c.dma_moved = true;
    }
    if (b0(S.tboxif__c_T__fifo_valid_h))
        pci_upd(c, S.tboxif__c_T__tbox_write_data_r, S.tboxif__tboxfifo__dataout);

    const uint32_t wr = S.tboxif__tboxfifo__wr_addr_h & 7, rd = S.tboxif__tboxfifo__rd_addr_h & 7;
    const uint32_t wen = b0(S.tboxif__wen), ren = b0(S.tboxif__fifo_ren);
    uint32_t wp = S.tboxif__tboxfifo__fifo_ptr_gen__WR_PTR, rp = S.tboxif__tboxfifo__fifo_ptr_gen__RD_PTR;
    uint32_t status = S.tboxif__tboxfifo__fifo_stat__STATUS, empty = S.tboxif__tboxfifo__fifo_stat__f_empty,
             full = S.tboxif__tboxfifo__fifo_stat__f_full;
    if (!b0(S.tboxif__rst_l) || b0(S.tboxif__clrfifo)) {
        wp = rp = 0;
        status = 0;
        empty = 1;
        full = 0;
    } else {
        if (wen && !b0(S.tboxif__tboxfifo__w_fifo_full_h))
            wp = (wp + 1) & 7;
        if (ren && !b0(S.tboxif__tboxfifo__fifo_ptr_gen__D1_fifo_empty_h) && b0(S.tboxif__incr_rptr))
            rp = (rp + 1) & 7;
        const uint32_t v = 2 * ren + wen;
        if (((rd + 1) & 7) == wr) {
            if (v == 2) {
                status = 0;
                empty = 1;
            } else if (v == 3) {
                full = 0;
            } else if (v == 1) {
                status = 0;
                empty = 0;
            }
        } else if (((wr + 1) & 7) == rd) {
            if (v == 2) {
                status = 0;
                full = 0;
            } else if (v == 3) {
                full = 0;
            } else if (v == 1) {
                status = 1;
                full = 1;
            }
        } else if (rd == wr && b0(status)) {
            if (ren)
                full = 0;
            else if (wen)
                full = 1;
        } else if (rd == wr) {
            if (wen)
                empty = 0;
            else if (ren)
                empty = 1;
        }
    }
    pci_upd(c, S.tboxif__tboxfifo__fifo_ptr_gen__WR_PTR, wp);
    pci_upd(c, S.tboxif__tboxfifo__fifo_ptr_gen__RD_PTR, rp);
    pci_upd(c, S.tboxif__tboxfifo__fifo_stat__STATUS, status);
    pci_upd(c, S.tboxif__tboxfifo__fifo_stat__f_empty, empty);
    pci_upd(c, S.tboxif__tboxfifo__fifo_stat__f_full, full);
    pci_upd(c, S.tboxif__tboxfifo__fifo_ptr_gen__D1_fifo_empty_h, S.tboxif__tboxfifo__w_fifo_empty_h);
}

// The transfer machine's mode and what each mode drives at the edge.
void dtsm_clock(Pci_ctx& c)
{
    Pci_sigs& S = c.S;
    const uint32_t rst = b0(S.tboxif__rst_l);
    const uint32_t busy = b0(S.D_CSR_BUSY_R);
    const uint32_t dm = S.c_C__dma_mode_h & 3;
    const uint32_t mode = S.tboxif__dtsm__mode;
    const uint32_t req = S.tboxif__c_T__tbox_write_data_r;
    const uint32_t ch = b0(S.tboxif__dtsm__use_CH2_r);
    const uint32_t pulse = b0(S.tboxif__dtsm__write_pulse);
    const uint32_t raddr = S.C_DMA_RADDR & 0xf;

    uint32_t next;
    if (!rst)
        next = 1;
    else
        switch (mode) {
        case 1: next = busy ? 1 : dm; break;
        case 2:
            next = (busy || !b0(S.tboxif__c_T__fifo_valid_h)) ? 2
                   : b0(S.tboxif__dtsm__dual_to_Xcycle1)      ? 5
                                                              : dm;
            break;
        case 7: next = busy ? 7 : 4; break;
        case 4: next = busy ? 4 : dm; break;
        case 5: next = busy ? 5 : 6; break;
        case 6: next = busy ? 6 : dm; break;
        case 0: next = busy ? 0 : b0(S.tboxif__dtsm__normal_to_Xcycle1) ? 7 : dm; break;
        default:
            next = 1;
            c.display('E', "DTSM: OOPS! ENTERED INVALID MODE STATE!!!!!!\n");
            break;
        }
    pci_upd(c, S.tboxif__dtsm__mode, next);

    uint32_t data = S.A_CSR_WRITE_DATA, addr = raddr, wr = 0, err = 0, incr = 0, ren = 0;
    uint32_t set1 = 0, set2 = 0;
    uint32_t st1 = S.tboxif__dtsm__CH1_status_sreg, st2 = S.tboxif__dtsm__CH2_status_sreg;
    switch (mode) {
    case 1:
        wr = pulse;
        if (wr && raddr == 4)
            st1 = 0;
        if (wr && raddr == 12)
            st2 = 0;
        break;
    case 2: err = pulse; break;
    case 0:
        if (b0(S.C_DMA_REG_WRITE_R) && !(raddr & 8)) {
            wr = pulse;
            if (wr && raddr == 4)
                st1 = 0;
        } else {
            err = pulse;  // channel 2 belongs to the microengines here
        }
        break;
    case 5:
        data = req & 0x1FFFFFF0u;
        addr = 8 * ch + 3;
        wr = !busy;
        break;
    case 7:
        data = req & 0x1FFFFFF0u;
        addr = 11;
        wr = !busy;
        break;
    case 6:
        data = control_word(req, mode);
        addr = 8 * ch + 4;
        wr = incr = !busy;
        ren = 1;
        set1 = !ch && !busy;
        set2 = ch && !busy;
        (ch ? st2 : st1) = status_word(req);
        break;
    case 4:
        data = control_word(req, mode);
        addr = 12;
        wr = incr = !busy;
        ren = 1;
        set2 = 1;
        st2 = status_word(req);
        break;
    default:
        wr = pulse;
        err = 1;
        break;
    }
    pci_upd(c, S.c_T__csr_write_data, data);
    pci_upd(c, S.c_T__dma_raddr, addr);
    pci_upd(c, S.c_T__dma_sreg_write_r, wr);
    pci_upd(c, S.tboxif__error_flag, err);
    pci_upd(c, S.tboxif__dtsm__r_incr_rptr, incr);
    pci_upd(c, S.tboxif__fifo_ren, ren);
    pci_upd(c, S.tboxif__dtsm__set_CH1, set1);
    pci_upd(c, S.tboxif__dtsm__set_CH2, set2);
    pci_upd(c, S.tboxif__dtsm__CH1_status_sreg, st1);
    pci_upd(c, S.tboxif__dtsm__CH2_status_sreg, st2);

    if (mode <= 2 || !rst)
        pci_upd(c, S.tboxif__dtsm__use_CH2_r, rst & (b0(S.tboxif__dtsm__tbox_using_CH1) | ((req >> 1) & 1)));
}

}  // namespace

// The falling edge catches a decoded request for the FIFO; the rising
// edge's rules run with the DMA group (pci_tboxif_rise).
void pci_tboxif_clock(Pci_ctx& c)
{
    Pci_sigs& S = c.S;
    Pci_core& core = c.core;
    if (c.core_fall()) {
        const bool moved = c.dma_moved;
        c.dma_moved = false;
        if (b0(S.tboxif__tboxfifo__c_T__write_enable)) {
            const uint32_t wa = S.tboxif__tboxfifo__wr_addr_h & 7;
            pci_ram_write(c, *pci_array_word(core.tboxif__tboxfifo__ppreg2_pci__data_written, wa), 1);
            pci_upd(c, S.tboxif__tboxfifo__ppreg2_pci__wdata, S.tboxif__c_T__dmareq_fifo_in_d1);
            pci_upd(c, S.tboxif__tboxfifo__ppreg2_pci__waddr, wa);
            pci_upd(c, S.tboxif__tboxfifo__ppreg2_pci__wen, 1);
        } else {
            pci_upd(c, S.tboxif__tboxfifo__ppreg2_pci__wen, 0);
        }
        pci_upd(c, S.tboxif__tboxfifo__ppreg2_pci__n_ppr_store_rd_addr, S.tboxif__tboxfifo__rd_addr_h);
        // The DMA group reads these: it is no longer settled.
        if (c.dma_moved || b0(S.tboxif__tboxfifo__c_T__write_enable))
            core.dma_skip.clock_quiet = core.dma_skip.comb_quiet = false;
        c.dma_moved = c.dma_moved || moved;
    }
}

void pci_tboxif_rise(Pci_ctx& c)
{
    Pci_sigs& S = c.S;
    Pci_core& core = c.core;
    const uint32_t rst = b0(S.tboxif__rst_l);
    pci_upd(c, S.tboxif__rst_l, S.c__pcore_rst_r_l);
    const uint32_t* v = core.c_Tl__dmareq_fifoin_pre->raw_words();
    pci_upd(c, S.tboxif__c_T__dmareq_fifo_in_d1, v[0]);
    pci_upd(c, S.tboxif__c_T__dmareq_type_d1, v[1] & 3);
    pci_upd(c, S.tboxif__T__CMD_TYPE_R_d1, S.c_Tl__cmd_type_r_pre);
    pci_upd(c, S.tboxif__t__cmd_type_valid_d1, S.c_Tl__cmdtype_valid_pre);
    fifo_clock(c);

    // Errors: a request that finds the FIFO full is dropped and flagged.
    const uint32_t clrerr = b0(S.tboxif__clrerr);
    const uint32_t eflag = rst & (b0(S.tboxif__error_flag) | (b0(S.tboxif__error_flag_r) & !clrerr));
    const uint32_t ovf =
        rst & ((b0(S.tboxif__mydecode) & b0(S.tboxif__fifo_full_h)) | (b0(S.tboxif__fifo_ovf_r) & !clrerr));
    pci_upd(c, S.tboxif__error_flag_r, eflag);
    pci_upd(c, S.tboxif__fifo_ovf_r, ovf);
    pci_upd(c, S.c_T__dma_err_int_r,
            b0(S.tboxif__error_flag_r) | b0(S.tboxif__fifo_ovf_r) | b0(S.D_CHANNEL_1_ERR_R) |
                b0(S.D_CHANNEL_2_ERR_R));
    pci_upd(c, S.c_T__dma_status_r, 2 * b0(S.tboxif__fifo_ovf_r) + b0(S.tboxif__error_flag_r));
    pci_upd(c, S.tboxif__dtsm__dma_csr_ack_r,
            (rst && !b0(S.tboxif__dtsm__clear_ack) &&
             (b0(S.tboxif__dtsm__dma_csr_ack_r) || b0(S.tboxif__dtsm__set_ack)))
                ? 1
                : 0);
    dtsm_clock(c);

    // Channel ownership and completion reports.
    pci_upd(c, S.tboxif__dtsm__tbox_using_CH1,
            rst & ((b0(S.tboxif__dtsm__tbox_using_CH1) & !b0(S.tboxif__dtsm__r_rise_D_CHAN_1_INT_R)) |
                   b0(S.tboxif__dtsm__set_CH1)));
    pci_upd(c, S.tboxif__dtsm__tbox_using_CH2,
            rst & ((b0(S.tboxif__dtsm__tbox_using_CH2) & !b0(S.tboxif__dtsm__r_rise_D_CHAN_2_INT_R)) |
                   b0(S.tboxif__dtsm__set_CH2)));
    pci_upd(c, S.tboxif__dtsm__D_CHANNEL_1_INT_R_D1, S.D_CHANNEL_1_INT_R);
    pci_upd(c, S.tboxif__dtsm__D_CHANNEL_2_INT_R_D1, S.D_CHANNEL_2_INT_R);
    pci_upd(c, S.tboxif__dtsm__incr_rptr_D1, S.tboxif__dtsm__r_incr_rptr);
    pci_upd(c, S.tboxif__dtsm__incr_rptr_D2, S.tboxif__dtsm__incr_rptr_D1);
    pci_upd(c, S.tboxif__dtsm__fifo_empty_D1, S.tboxif__fifo_empty_h);
    pci_upd(c, S.c_T__channel1_int_r, S.D_CHANNEL_1_INT_R);
    pci_upd(c, S.c_T__channel2_int_r, S.D_CHANNEL_2_INT_R);
    pci_upd(c, S.c_T__tb_notuse_CH1int_r, nb0(S.tboxif__dtsm__tbox_using_CH1));
    pci_upd(c, S.c_T__tb_notuse_CH2int_r, nb0(S.tboxif__dtsm__tbox_using_CH2));
    const uint32_t r1 = b0(S.tboxif__dtsm__report_CH1), r2 = b0(S.tboxif__dtsm__report_CH2);
    pci_upd(c, S.tboxif__dtsm__report_CH2_delayed_r, r1 & r2);
    uint32_t fbox = 7, ctx = 3;
    if (r1) {
        fbox = S.tboxif__dtsm__CH1_status_sreg & 7;
        ctx = (S.tboxif__dtsm__CH1_status_sreg >> 3) & 3;
    } else if (r2 || b0(S.tboxif__dtsm__report_CH2_delayed_r)) {
        fbox = S.tboxif__dtsm__CH2_status_sreg & 7;
        ctx = (S.tboxif__dtsm__CH2_status_sreg >> 3) & 3;
    }
    pci_upd(c, S.C__PCI_SDONE_TBOX_R, fbox);
    pci_upd(c, S.C__PCI_SDONE_CTX_R, ctx);
}

// Command capture runs in every pass; the rest with the DMA group
// (pci_tboxif_logic).
void pci_tboxif_comb(Pci_ctx& c)
{
    Pci_sigs& S = c.S;
    Pci_core& core = c.core;

    // Command capture: four transparent latches on the deskew clocks.
    c.set(S.tdsk__K__DSKEW_CLKE1_H_OUT, S.K__DSKEW_CLK_H_4);
    c.set(S.tdsk__K__DSKEW_CLKE2_H_OUT, S.K__DSKEW_CLK_H_5);
    c.set(S.tdsk__K__DSKEW_CLKE3_H_OUT, S.K__DSKEW_CLK_H_6);
    c.set(S.tdsk__K__DSKEW_CLKE4_H_OUT, S.K__DSKEW_CLK_H_7);
    {
        uint32_t* v = core.c_Tl__dmareq_fifoin_pre->raw_words();
        const uint32_t* m = core.c_t__cmd_bus_merge_pre->raw_words();
        uint32_t nv[2] = {v[0], v[1]};
        if (b0(S.tdsk__K__DSKEW_CLKE1_H_OUT)) {
            pci_vec_insert(nv, 1, 0, pci_vec_extract(m, 1, 0) & 3);
            pci_vec_insert(nv, 12, 4, pci_vec_extract(m, 12, 4) & 0x1ff);
        }
        if (b0(S.tdsk__K__DSKEW_CLKE2_H_OUT))
            pci_vec_insert(nv, 23, 13, pci_vec_extract(m, 23, 13) & 0x7ff);
        if (b0(S.tdsk__K__DSKEW_CLKE3_H_OUT)) {
            pci_vec_insert(nv, 28, 24, pci_vec_extract(m, 28, 24) & 0x1f);
            pci_vec_insert(nv, 33, 32, pci_vec_extract(m, 33, 32) & 3);
            c.set(S.c_Tl__cmd_type_r_pre, c.in.cmd_type);
            c.set(S.c_Tl__cmdtype_valid_pre, c.in.cmd_type_valid);
        }
        if (b0(S.tdsk__K__DSKEW_CLKE4_H_OUT)) {
            pci_vec_insert(nv, 31, 29, pci_vec_extract(m, 31, 29) & 7);
            pci_vec_insert(nv, 3, 2, pci_vec_extract(m, 3, 2) & 3);
        }
        c.set(v[0], nv[0]);
        c.set(v[1], nv[1]);
    }
}

void pci_tboxif_logic(Pci_ctx& c)
{
    Pci_sigs& S = c.S;
    Pci_core& core = c.core;

    // Decode: a PCI DMA request on the command bus.
    const uint32_t mydecode = (S.tboxif__T__CMD_TYPE_R_d1 == 1 && b0(S.tboxif__t__cmd_type_valid_d1) &&
                               (S.tboxif__c_T__dmareq_type_d1 & 3) == 3)
                                  ? 1
                                  : 0;
    c.set(S.tboxif__mydecode, mydecode);

    // FIFO flags.
    c.set(S.tboxif__tboxfifo__wr_addr_h, S.tboxif__tboxfifo__fifo_ptr_gen__WR_PTR);
    c.set(S.tboxif__tboxfifo__rd_addr_h, S.tboxif__tboxfifo__fifo_ptr_gen__RD_PTR);
    c.set(S.tboxif__tboxfifo__w_fifo_empty_h, S.tboxif__tboxfifo__fifo_stat__f_empty);
    c.set(S.tboxif__tboxfifo__w_fifo_full_h, S.tboxif__tboxfifo__fifo_stat__f_full);
    c.set(S.tboxif__fifo_full_h, S.tboxif__tboxfifo__w_fifo_full_h);
    c.set(S.tboxif__fifo_empty_h, S.tboxif__tboxfifo__w_fifo_empty_h);
    const uint32_t wen = mydecode & nb0(S.tboxif__fifo_full_h);
    c.set(S.tboxif__wen, wen);
    c.set(S.tboxif__tboxfifo__c_T__write_enable, nb0(S.test_scan_en_h) & wen);
    c.set(S.tboxif__c_T__fifo_valid_h,
          (wen && S.tboxif__tboxfifo__wr_addr_h == S.tboxif__tboxfifo__rd_addr_h) ? 0 : 1);
    c.set(S.tboxif__incr_rptr, S.tboxif__dtsm__r_incr_rptr);
    c.set(S.tboxif__clrfifo, (S.c_C__dma_mode_h >> 2) & 1);
    {
        const uint32_t ra = S.tboxif__tboxfifo__ppreg2_pci__n_ppr_store_rd_addr & 7;
        // Entries never written read as all ones.
        c.set(S.tboxif__tboxfifo__dataout,
              *pci_array_word(core.tboxif__tboxfifo__ppreg2_pci__data_written, static_cast<int>(ra))
                  ? *pci_array_word(core.tboxif__tboxfifo__ppreg2_pci__n_ppr_ram_data, static_cast<int>(ra))
                  : 0xFFFFFFFFu);
    }

    // A control write that clears a channel's error clears these too.
    c.set(S.tboxif__clrerr, (b0(S.c_T__dma_sreg_write_r) && (S.c_T__dma_raddr & 7) == 4 &&
                             ((S.c_T__csr_write_data >> 3) & 1) && !((S.c_T__csr_write_data >> 1) & 1))
                                ? 1
                                : 0);

    // Core register writes.
    const uint32_t req = b0(S.c_C__dma_csr_req_r);
    const uint32_t mode = S.tboxif__dtsm__mode;
    const uint32_t set_ack = (req && !b0(S.D_CSR_BUSY_R) && mode < 4) ? 1 : 0;
    c.set(S.tboxif__dtsm__set_ack, set_ack);
    c.set(S.tboxif__dtsm__clear_ack, req ^ 1);
    c.set(S.tboxif__dtsm__write_pulse,
          (req && !b0(S.tboxif__dtsm__dma_csr_ack_r) && set_ack && b0(S.C_DMA_REG_WRITE_R)) ? 1 : 0);
    c.set(S.c_T__dma_csr_ack_r, S.tboxif__dtsm__dma_csr_ack_r);

    // Channel availability for the request at the FIFO head.
    const uint32_t a = (S.tboxif__c_T__tbox_write_data_r >> 1) & 1;
    const uint32_t u1 = b0(S.tboxif__dtsm__tbox_using_CH1), u2 = b0(S.tboxif__dtsm__tbox_using_CH2);
    const uint32_t blocked = b0(S.tboxif__dtsm__r_incr_rptr) | b0(S.tboxif__dtsm__incr_rptr_D1) |
                             b0(S.tboxif__dtsm__incr_rptr_D2) | b0(S.tboxif__fifo_empty_h) |
                             b0(S.tboxif__dtsm__fifo_empty_D1) | b0(S.D_CSR_BUSY_R);
    const uint32_t others = b0(S.c_C__dma_csr_req_r) | b0(S.D_CHANNEL_1_ERR_R) | b0(S.D_CHANNEL_2_ERR_R);
    const uint32_t free_ch = a ? !u2 : (!u1 || !u2);
    c.set(S.tboxif__dtsm__dual_to_Xcycle1, (free_ch && !blocked && !others) ? 1 : 0);
    c.set(S.tboxif__dtsm__normal_to_Xcycle1,
          (!u2 && !blocked && b0(S.tboxif__c_T__fifo_valid_h) && !others) ? 1 : 0);

    // Completion.
    const uint32_t rise1 = b0(S.D_CHANNEL_1_INT_R) & nb0(S.tboxif__dtsm__D_CHANNEL_1_INT_R_D1);
    const uint32_t rise2 = b0(S.D_CHANNEL_2_INT_R) & nb0(S.tboxif__dtsm__D_CHANNEL_2_INT_R_D1);
    c.set(S.tboxif__dtsm__r_rise_D_CHAN_1_INT_R, rise1);
    c.set(S.tboxif__dtsm__r_rise_D_CHAN_2_INT_R, rise2);
    const uint32_t s1 = S.tboxif__dtsm__CH1_status_sreg, s2 = S.tboxif__dtsm__CH2_status_sreg;
    c.set(S.tboxif__dtsm__report_CH1, (rise1 && !b0(S.D_CHANNEL_1_ERR_R) && ((s1 >> 5) & 3) == 3) ? 1 : 0);
    c.set(S.tboxif__dtsm__report_CH2, (rise2 && !b0(S.D_CHANNEL_2_ERR_R) && ((s2 >> 5) & 3) == 3) ? 1 : 0);
}
