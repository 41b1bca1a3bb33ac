// The PCI unit's port to the chip's SDRAM controller: an arbiter between
// the ARM-side inbound queue and the DMA turns each granted burst into
// one-longword requests with a context, and the returned data and
// completion reports are steered back to their clients.
#include "chip/pci/pci_model.h"
#include "chip/pci/pci_track.h"

namespace {

bool idle_state(uint32_t s)
{
    return s == 5 || s == 15;
}

}  // namespace

// Input latches on the deskew clocks (high while the core clock is low);
// they follow the controller's lines in every pass.
void pci_sdrif_latches(Pci_ctx& c)
{
    Pci_sigs& S = c.S;
    const Pci_inputs& in = c.in;
    c.set(S.sdsk__K__DSKEW_CLKES1_H_OUT, S.K__DSKEW_CLK_H_1);
    c.set(S.sdsk__K__DSKEW_CLKES2_H_OUT, S.K__DSKEW_CLK_H_2);
    c.set(S.sdsk__K__DSKEW_CLKES3_H_OUT, S.K__DSKEW_CLK_H_3);
    uint32_t pd = S.c_sdrl__push_data_pre;
    if (b0(S.sdsk__K__DSKEW_CLKES1_H_OUT))
        pd = pci_bits_insert(pd, 12, 0, in.sdr_push_data);
    if (b0(S.sdsk__K__DSKEW_CLKES2_H_OUT))
        pd = pci_bits_insert(pd, 24, 13, in.sdr_push_data >> 13);
    if (b0(S.sdsk__K__DSKEW_CLKES3_H_OUT)) {
        pd = pci_bits_insert(pd, 31, 25, in.sdr_push_data >> 25);
        c.set(S.c_sdrl__req_taken_pre, in.sdr_req_taken);
        c.set(S.c_sdrl__par_err_pre, in.sdr_par_err);
        c.set(S.c_sdrl__data_push_pre_h, in.sdr_data_push);
        c.set(S.c_sdrl__pci_pushctx_pre, in.sdr_push_ctx);
        c.set(S.c_sdrl__pci_pullctx_pre, in.sdr_pull_ctx);
    }
    c.set(S.c_sdrl__push_data_pre, pd);
}

void pci_sdrif_comb(Pci_ctx& c)
{
    Pci_sigs& S = c.S;

    // Arbiter.
    const uint32_t s = S.sdrif__c_sdr__marb_state_r;
    uint32_t left1 = 0, left2 = 0;
    if (s == 4) {
        left1 = S.sdrif__IBQX_BL_R_D1_R == 1;
        left2 = S.sdrif__IBQX_BL_R_D1_R == 2;
    } else if (s == 13) {
        left1 = S.DMA_MBL_R == 1;
        left2 = S.DMA_MBL_R == 2;
    } else if (s != 1 && s != 5 && s != 15 && s != 7 && s != 9) {
        left1 = ((S.sdrif__c_sdr__bl_count_r + 1) & 31) == S.sdrif__c_sdr__bl_hold_r;
        left2 = ((S.sdrif__c_sdr__bl_count_r + 2) & 31) == S.sdrif__c_sdr__bl_hold_r;
    }
    c.set(S.sdrif__c_sdr__1req_left_pre, left1);
    c.set(S.sdrif__c_sdr__2req_left_pre, left2);
    const uint32_t taken = b0(S.sdrif__c_sdr__req_taken_d1_r);
    const uint32_t fiq = b0(S.FIQ_MREQ), dma = b0(S.DMA_MREQ);
    uint32_t next;
    switch (s) {
    case 5: next = fiq ? 1 : dma ? 13 : 5; break;
    case 15: next = dma ? 13 : fiq ? 1 : 15; break;
    case 1: next = 4; break;
    case 4:
    case 3:
    case 2: next = !taken ? 2 : left1 ? 7 : 3; break;
    case 7: next = b0(S.FIQ_CONT) ? 5 : 15; break;
    case 13:
    case 12:
    case 14: next = !taken ? 14 : left1 ? 9 : 12; break;
    case 9: next = 5; break;
    case 0:
        next = 5;
        if (b0(S.c__pcore_rst_r_l))
            c.display('E', "\n MARB ILLEGAL NEXT STATE");
        break;
    default: next = 0; break;
    }
    c.set(S.sdrif__c_sdr__marb_state_next, next);

    // Context: who the request is for, and whether a report is wanted.
    c.set(S.sdrif__write_done_maskN,
          (b0(S.sdrif__write_trans) &&
           !((b0(S.sdrif__dma_write_trans) && b0(S.sdrif__last_dma_trans)) || b0(S.sdrif__i20_ibplist_trans)))
              ? 0
              : 1);
    uint32_t ctx;
    if (b0(S.sdrif__last_dma_trans)) {
        if (b0(S.sdrif__DMI_A_CHAN_ACTIVE_int))
            ctx = 2;
        else if (b0(S.sdrif__DMI_B_CHAN_ACTIVE_int))
            ctx = 0;
        else {
            ctx = 2;
            c.display(
                'E',
                "\n\nERROR : message from sdrif : neither dma chanA nor chanB active but dma trans on\n\n");
        }
    } else if (s == 1 || s == 4) {
        ctx = b0(S.FIQ_DMA_DECODE_D1_R) ? 2 : 1;
    } else if (s == 13) {
        ctx = b0(S.DMA_DESC_RD_R) ? 3 : 2;
    } else if (idle_state(s)) {
        ctx = 0;
    } else {
        ctx = S.sdrif__c_sdr__req_ctx_hold_r;
    }
    c.set(S.sdrif__c_sdr__req_ctx_pre, ctx);

    // Read data steering.
    const uint32_t pc = S.sdrif__c_sdr__pci_push_ctx_d1h & 3, push = b0(S.sdrif__c_sdr__data_push_d1_h);
    c.set(S.M_DMA_RD_DATA_AVAIL_E4, (pc == 3 || pc == 2) ? push : 0);
    c.set(S.sdrif__sdrsteer__M_PCI_RD_DATA_AVAIL_E4, pc == 1 ? push : 0);

    // Read-length bookkeeping (visible only as states).
    c.set(S.sdrif__read_data, *pci_array_word(c.core.sdrif__rdq, static_cast<int>(S.sdrif__rd_ptr % 9)));
    c.set(S.sdrif__c_sdrl__data_push_pulse,
          b0(S.c_sdrl__data_push_pre_h) & nb0(S.sdrif__d_c_sdrl__data_push_pre_h));
    c.set(S.sdrif__burst_over, S.sdrif__bl == 1);
}

void pci_sdrif_clock(Pci_ctx& c)
{
    pci_sdrif_port_clock(c);
    pci_sdrif_data_clock(c);
}

// The read data from the controller's latches.
void pci_sdrif_data_clock(Pci_ctx& c)
{
    if (!c.core_rise())
        return;
    Pci_sigs& S = c.S;
    pci_upd(c, S.c_sdr__write_data, S.c_sdrl__push_data_pre);
    pci_upd(c, S.c_sdr__par_err_h, S.c_sdrl__par_err_pre);
}

void pci_sdrif_port_clock(Pci_ctx& c)
{
    if (!c.core_rise())
        return;
    Pci_sigs& S = c.S;
    const uint32_t run = b0(S.sdrif__RSTF_L), marb_run = b0(S.sdrif__marb__RSTF_L),
                   steer_run = b0(S.sdrif__sdrsteer__RSTF_L);
    pci_upd(c, S.sdrif__RSTF_L, S.c__pcore_rst_r_l);
    pci_upd(c, S.sdrif__marb__RSTF_L, S.c__pcore_rst_r_l);
    pci_upd(c, S.sdrif__sdrsteer__RSTF_L, S.c__pcore_rst_r_l);

    const uint32_t s = S.sdrif__c_sdr__marb_state_r, next = S.sdrif__c_sdr__marb_state_next;
    pci_upd(c, S.sdrif__c_sdr__marb_state_r, marb_run ? next : 5);
    pci_upd(c, S.sdrif__c_sdr__marb_state_r_delayed, s);
    if (next == 5 || next == 15 || next == 1 || next == 13 || next == 4)
        pci_upd(c, S.sdrif__c_sdr__bl_count_r, 0);
    else if (next == 3 || next == 12)
        pci_upd(c, S.sdrif__c_sdr__bl_count_r, (S.sdrif__c_sdr__bl_count_r + 1) & 31);

    // Request registers.
    const uint32_t cont_d1 = b0(S.sdrif__FIQ_CONT_D1_R), mwrite_d1 = b0(S.sdrif__FIQ_MWRITE_D1_R);
    const uint32_t rdwr = b0(S.sdrif__c_sdr__rd_wr_e1r);
    if (s == 4)
        pci_upd(c, S.sdrif__c_sdr__cmd_addr_e1r,
                cont_d1 ? ((S.sdrif__c_sdr__addr_hold_r + 1) & 0x3ffffff) : S.FIQ_MADR_R);
    else if (s == 13)
        pci_upd(c, S.sdrif__c_sdr__cmd_addr_e1r, S.DMA_MADR_R);
    else if (s == 3 || s == 12)
        pci_upd(c, S.sdrif__c_sdr__cmd_addr_e1r, (S.sdrif__c_sdr__cmd_addr_e1r + 1) & 0x3ffffff);
    if (run) {
        if (s == 1 || s == 4)
            pci_upd(c, S.sdrif__c_sdr__bl_hold_r, S.sdrif__IBQX_BL_R_D1_R);
        else if (s == 13)
            pci_upd(c, S.sdrif__c_sdr__bl_hold_r, S.DMA_MBL_R);
        if ((s == 1 || s == 4) && !cont_d1)
            pci_upd(c, S.sdrif__c_sdr__addr_hold_r, S.FIQ_MADR_R);
        else if (s == 7 || s == 3)
            pci_upd(c, S.sdrif__c_sdr__addr_hold_r, S.sdrif__c_sdr__cmd_addr_e1r);
        pci_upd(c, S.sdrif__c_sdr__req_taken_d1_r, S.c_sdrl__req_taken_pre);
        pci_upd(c, S.sdrif__c_sdr__data_push_d1_h, S.c_sdrl__data_push_pre_h);
        pci_upd(c, S.M_FIQ_D_ACK_R, next == 3 && rdwr);
        pci_upd(c, S.M_FIQ_DF_ACK_R, next == 7 && rdwr);
        pci_upd(c, S.M_FIQ_DFE_ACK_R, next == 3 && rdwr && b0(S.sdrif__c_sdr__2req_left_pre));
    } else {
        pci_upd(c, S.sdrif__c_sdr__req_taken_d1_r, 1);
        pci_upd(c, S.sdrif__c_sdr__data_push_d1_h, 0);
        pci_upd(c, S.sdrif__c_sdr__bl_hold_r, 0);
        pci_upd(c, S.sdrif__c_sdr__addr_hold_r, 0);
        pci_upd(c, S.M_FIQ_D_ACK_R, 0);
        pci_upd(c, S.M_FIQ_DF_ACK_R, 0);
        pci_upd(c, S.M_FIQ_DFE_ACK_R, 0);
    }
    pci_upd(c, S.sdrif__c_sdr__req_taken_d2_r, S.sdrif__c_sdr__req_taken_d1_r);
    pci_upd(c, S.sdrif__c_sdr__pci_push_ctx_d1h, S.c_sdrl__pci_pushctx_pre);
    pci_upd(c, S.sdrif__c_sdr__req_ctx_hold_r, S.sdrif__c_sdr__req_ctx_pre);
    pci_upd(c, S.sdrif__FIQ_MWRITE_D1_R, S.FIQ_MWRITE);
    pci_upd(c, S.sdrif__IBQX_BL_R_D1_R, S.IBQX_BL_R);
    pci_upd(c, S.sdrif__FIQ_CONT_D1_R, S.FIQ_CONT);
    pci_upd(c, S.sdrif__c_sdr__rd_wr_e1r, ((s == 1 || s == 4) && mwrite_d1) || (rdwr && !idle_state(s)));

    // The request presented to the controller; held while not taken.
    if (b0(S.sdrif__c_sdr__req_taken_d2_r)) {
        pci_upd(c, S.C__SDR_PULL_DATA_R, S.FIQ_DATA_OUT);
        const bool write = (s == 4 && mwrite_d1) || (rdwr && !idle_state(s));
        pci_upd(c, S.C__RD_WR_L, write ? 0 : 1);
        pci_upd(c, S.C__SDR_BYTE_MASK_H, write ? S.FIQ_BYTE_EN : 15);
        pci_upd(c, S.C__CMD_ADDR_H, S.sdrif__c_sdr__cmd_addr_e1r);
        pci_upd(c, S.C__SDR_REQ_CTX_H,
                (S.sdrif__c_sdr__req_ctx_pre & 3) |
                    (((s == 7 || s == 9) && b0(S.sdrif__write_done_maskN)) ? 4u : 0u));
        pci_upd(c, S.C__SDR_REQ_H, (idle_state(s) || s == 1 || s == 4 || s == 13) ? 0 : 1);
    }
    pci_upd(c, S.M_FIQ_X_ACK_R, marb_run && next == 1);
    pci_upd(c, S.M_DMA_X_ACK_R, marb_run && next == 13);
    pci_upd(c, S.M_FIQ_A_ACK_R, marb_run && s == 4);

    // What the current inbound burst is.
    const uint32_t last = s == 7 || s == 9;
    const uint32_t mwrite = b0(S.FIQ_MWRITE);
    auto flag = [&](uint32_t& f, bool set) { pci_upd(c, f, (!run || last) ? 0 : set ? 1 : f); };
    flag(S.sdrif__write_trans, s == 1 && mwrite);
    flag(S.sdrif__dma_write_trans, s == 1 && b0(S.FIQ_DMA_DECODE_D1_R) && mwrite);
    flag(S.sdrif__i20_ibplist_trans, s == 1 && mwrite && b0(S.IQ_I2O_ATRANS_R));
    const uint32_t dwt = b0(S.sdrif__dma_write_trans);
    if (!run || last) {
        pci_upd(c, S.sdrif__DMA_LAST_TRANSACTION_int, 0);
        pci_upd(c, S.sdrif__DMI_A_CHAN_ACTIVE_int, 0);
        pci_upd(c, S.sdrif__DMI_B_CHAN_ACTIVE_int, 0);
    } else if (dwt) {
        pci_upd(c, S.sdrif__DMA_LAST_TRANSACTION_int, S.DMA_LAST_TRANSACTION);
        pci_upd(c, S.sdrif__DMI_A_CHAN_ACTIVE_int, S.DMI_A_CHAN_ACTIVE_IN_IBQ);
        pci_upd(c, S.sdrif__DMI_B_CHAN_ACTIVE_int, S.DMI_B_CHAN_ACTIVE_IN_IBQ);
    }
    flag(S.sdrif__last_dma_trans,
         dwt && (b0(S.DMA_LAST_TRANSACTION) || b0(S.sdrif__DMA_LAST_TRANSACTION_int)));

    // Completion reports from the latched pull context.
    const uint32_t pull = S.c_sdrl__pci_pullctx_pre;
    const uint32_t rep = (pull >> 2) & 1;
    pci_upd(c, S.c_sdr__dma_write_done_r,
            (rep && (pull & 3) == 2 ? 1u : 0u) | (rep && (pull & 3) == 0 ? 2u : 0u));
    pci_upd(c, S.A_SET_I2O_IB_POST_LIST, rep && (pull & 3) == 1);

    // Steering delay lines.
    pci_upd(c, S.M_READ_DONE_E3R,
            ((S.sdrif__c_sdr__pci_push_ctx_d1h >> 2) & 1) & b0(S.sdrif__c_sdr__data_push_d1_h));
    pci_upd(c, S.sdrif__sdrsteer__M_READ_DONE_E2R, S.M_READ_DONE_E3R);
    pci_upd(c, S.sdrif__sdrsteer__M_READ_DONE_E1R, S.sdrif__sdrsteer__M_READ_DONE_E2R);
    pci_upd(c, S.sdrif__sdrsteer__M_PCI_RD_DATA_AVAIL_E3R, S.sdrif__sdrsteer__M_PCI_RD_DATA_AVAIL_E4);
    pci_upd(c, S.sdrif__sdrsteer__M_PCI_RD_DATA_AVAIL_E2R, S.sdrif__sdrsteer__M_PCI_RD_DATA_AVAIL_E3R);
    pci_upd(c, S.sdrif__sdrsteer__M_PCI_RDDATA_AVAIL_E1RI, S.sdrif__sdrsteer__M_PCI_RD_DATA_AVAIL_E2R);
    pci_upd(c, S.M_PCI_RD_DATA_AVAIL_E1R, S.sdrif__sdrsteer__M_PCI_RD_DATA_AVAIL_E2R);

    // Target read tracking.
    if (!steer_run) {
        pci_upd(c, S.sdrif__sdrsteer__c_sdr__invalid_tgtdat_r, 0);
        pci_upd(c, S.c_sdr__pread_done_r, 0);
    } else {
        const uint32_t D = b0(S.sdrif__sdrsteer__M_READ_DONE_E1R),
                       A = b0(S.sdrif__sdrsteer__M_PCI_RDDATA_AVAIL_E1RI);
        const uint32_t T = S.sdrif__sdrsteer__c_sdr__invalid_tgtdat_r & 3;
        uint32_t nt = T;
        bool toggle = false;
        if (D && A) {
            nt = T == 1 ? 0 : 3;
            toggle = true;
        } else if (D) {
            if (T == 0 || T == 3) {
                nt = 0;
            } else {
                nt = 1;
                c.display('E', "DMA DATA DONE, expected TARGET READ DONE");
            }
        } else if (A) {
            if (T == 0 || T == 3)
                nt = 2;
        } else if (T == 2) {
            nt = 1;
        } else if (T == 3) {
            nt = 0;
        }
        pci_upd(c, S.sdrif__sdrsteer__c_sdr__invalid_tgtdat_r, nt);
        if (toggle)
            pci_upd(c, S.c_sdr__pread_done_r, nb0(S.c_sdr__pread_done_r));
    }

    // Read-length bookkeeping: the rdq entry is written at once.
    const uint32_t push_pre = b0(S.c_sdrl__data_push_pre_h);
    if (!run) {
        pci_upd(c, S.sdrif__wr_ptr, 0);
        pci_ram_write(c, *pci_array_word(c.core.sdrif__rdq, 0), 0);
        pci_upd(c, S.sdrif__rd_ptr, 0);
        pci_upd(c, S.sdrif__bl, 0);
    } else {
        const uint32_t dly = S.sdrif__c_sdr__marb_state_r_delayed;
        const bool left = (s != 4 && dly == 4) || (s != 13 && dly == 13);
        if (left && b0(S.C__RD_WR_L) && !mwrite_d1) {
            pci_ram_write(c, *pci_array_word(c.core.sdrif__rdq, static_cast<int>(S.sdrif__wr_ptr % 9)),
                          S.sdrif__c_sdr__bl_hold_r);
            pci_upd(c, S.sdrif__wr_ptr, S.sdrif__wr_ptr >= 8 ? 0 : S.sdrif__wr_ptr + 1);
        }
        const uint32_t rdata = S.sdrif__read_data;
        if ((rdata == 1 || b0(S.sdrif__burst_over)) && push_pre)
            pci_upd(c, S.sdrif__rd_ptr, S.sdrif__rd_ptr >= 8 ? 0 : S.sdrif__rd_ptr + 1);
        const uint32_t bl = S.sdrif__bl;
        if ((S.sdrif__rd_ptr_prev != S.sdrif__rd_ptr && push_pre) || b0(S.sdrif__c_sdrl__data_push_pulse))
            pci_upd(c, S.sdrif__bl, (rdata - 1) & 31);
        else if (bl != 0 && push_pre)
            pci_upd(c, S.sdrif__bl, (bl - 1) & 31);
    }
    pci_upd(c, S.sdrif__rd_ptr_prev, S.sdrif__rd_ptr);
    pci_upd(c, S.sdrif__read_data_reg, S.sdrif__read_data);
    pci_upd(c, S.sdrif__d_c_sdrl__data_push_pre_h, push_pre);
}
