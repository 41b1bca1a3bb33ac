// Prefetch data queue: read data for PCI masters crosses from the core
// clock (the SDRAM interface writes) to the PCI clock (the delayed-read
// controller reads). 32 entries of 34 bits and a register of parity-error
// flags beside them; only the write count crosses, and the reader's fill
// tests work on the Gray codes directly.
#include "chip/pci/pci_dcq.h"
#include "chip/pci/pci_skip.h"

#define Q(x) pcore__pfdq__##x

namespace {

// Cell 0 carries the PCI-domain reset to the core side; 1-6 the write
// count to the PCI side.
const Pci_sync_cell rst_cell[] = {PCI_SYNC_CELL(pcore__pfdq, 0)};
const Pci_sync_cell w_cells[] = {PCI_SYNC_CELL(pcore__pfdq, 1), PCI_SYNC_CELL(pcore__pfdq, 2),
                                 PCI_SYNC_CELL(pcore__pfdq, 3), PCI_SYNC_CELL(pcore__pfdq, 4),
                                 PCI_SYNC_CELL(pcore__pfdq, 5), PCI_SYNC_CELL(pcore__pfdq, 6)};

// The RAM address of a 6-bit Gray count: the two top bits folded into one,
// which is the 5-bit Gray code of the count modulo 32.
uint32_t ram_addr(uint32_t g)
{
    return (((g >> 5) ^ (g >> 4)) & 1) << 4 | (g & 15);
}

void core_side_clock(Pci_ctx& c)
{
    Pci_sigs& S = c.S;
    const Pci_sigs& E = c.E;
    const bool run = b0(E.Q(RSTF_L));
    const bool avail = b0(E.M_PCI_RD_DATA_AVAIL_E1R), d1 = b0(E.Q(RD_DATA_AVAIL_D1R));

    c.put(S.Q(RSTF_L), E.c__pcore_rst_r_l & E.Q(RSTP_CVR_L));
    pci_sync_clock(c, rst_cell, 1, E.pcore__c__pcore_rst_p_l);
    c.put(S.Q(RD_DATA_AVAIL_D1R), avail);
    c.put(S.Q(WRITE_R), nb0(E.test_scan_en_h) & avail);
    if (!run)
        c.put(S.Q(PFDQ_GW_E1_R), 0);
    else if (avail)
        c.put(S.Q(PFDQ_GW_E1_R), pci_gray_inc(E.Q(PFDQ_GW_E1_R), 6));
    c.put(S.Q(PFDQ_GW_R), E.Q(PFDQ_GW_E1_R));
    c.put(S.Q(PFDQ_MGW_R), ram_addr(E.Q(PFDQ_GW_E1_R)));
    c.put(S.Q(PFDQ_PARERRQ_MGW_R), ram_addr(E.Q(PFDQ_GW_E1_R)));
    if (!run || d1)
        c.put(S.pcore__NFORCE_FF_R, 0);
    else if (b0(E.pcore__FIQ_NFORCE_FF_DATA_R) && !b0(E.pcore__NFORCE_FF_R))
        c.put(S.pcore__NFORCE_FF_R, 1);
    // The flag is written from the announcing cycle, a cycle before the
    // word itself: in a run, each flag but the first comes from the word
    // written the cycle before, and the last one is left as it was.
    if (avail) {
        const uint32_t bit = E.Q(PFDQ_PARERRQ_MGW_R) & 31;
        c.put(S.Q(PARERRQ), pci_bits_insert(E.Q(PARERRQ), bit, bit, E.Q(PFDQ_PAR_ERR) & 1));
    }
    c.put(S.pcore__D_SET_PFDQ_DRAM_PAR_ERR, b0(E.Q(PFDQ_PAR_ERR)) & d1);

    if (b0(E.Q(RSTP_L)) && b0(E.Q(WRITE_R)) && b0(E.pcore__PCS_PFDQ_ENADOUT_PR) &&
        E.Q(PFDQ_GR_PR) == E.Q(PFDQ_GW_R))
        c.display('E', "PFDQ ENADOUT ERROR - RAM output is enabled when same entry being written to (read "
                       "ptr eqls write ptr)!!!.\n");
}

void pci_side_clock(Pci_ctx& c)
{
    Pci_sigs& S = c.S;
    const Pci_sigs& E = c.E;
    const bool run = b0(E.Q(RSTP_L));

    c.put(S.Q(RSTP_L), E.pcore__c__pcore_rst_p_l);
    pci_sync_clock(c, w_cells, 6, E.Q(PFDQ_GW_E1_R));
    // An invalidation drops every word that has crossed and wins over a
    // read in the same cycle.
    if (!run)
        c.put(S.Q(PFDQ_GR_PR), 0);
    else if (b0(E.pcore__PCS_PFDQ_INVAL_PR))
        c.put(S.Q(PFDQ_GR_PR), E.Q(PFDQ_GW_SPR));
    else
        c.put(S.Q(PFDQ_GR_PR), E.Q(pfrac__A_GRA));
    c.put(S.Q(pfrac__A_GRA_INC_PR), run ? pci_gray_inc(E.Q(pfrac__A_GRA), 6) : 1);
    c.put(S.pcore__PFDQ_EMPTY_PR, E.pcore__PFDQ_EMPTY_E1);
    c.put(S.pcore__PFDQ_ONELEFT_PR, E.pcore__PFDQ_ONELEFT_E1);

    if (run && b0(E.pcore__PCS_PFDQ_ENADOUT_PR) && b0(E.pcore__PFDQ_ERR) != b0(E.Q(PFDQ_OLD_STYLE_PFDQ_ERR)))
        c.display('E', "PFDQ PARITY QUEUE ERROR - RAM and flopped queue read results do not match!!!.\n");
}

}  // namespace

void pci_pfdq_core_clock(Pci_ctx& c)
{
    if (!c.core_rise())
        return;
    core_side_clock(c);
}

// The writer's RAM port, on the falling core edge.
void pci_pfdq_write_clock(Pci_ctx& c)
{
    if (!c.core_fall())
        return;
    const Pci_sigs& E = c.E;
    if (b0(E.Q(c_pf__P_IB_WRITE))) {
        pci_memo_ram(c, PCI_MEMO_PFDQ, c.core.Q(dq__RAM_DATA));
        pci_dcq_write_row(c.core.Q(dq__RAM_DATA), c.core.Q(dq__RAM_DATA_stride), E.Q(PFDQ_MGW_R) & 31,
                          E.Q(PFDQ_DATA_IN), E.Q(PFDQ_PAR_ERR) & 1);
    }
}

void pci_pfdq_pci_clock(Pci_ctx& c)
{
    if (!c.pci_rise())
        return;
    pci_side_clock(c);
}

// The reader's output registers follow the RAM's pre-data output.
void pci_pfdq_out_clock(Pci_ctx& c)
{
    if (!c.pci_fall())
        return;
    Pci_sigs& S = c.S;
    const uint32_t* pre = c.core.Q(dq__P_IB__PRE_DATA_OUT)->raw_words();
    c.put(S.Q(RAM_AD), pre[0]);
    c.put(S.Q(RAM_ERR), pre[1] & 1);
    c.put(S.Q(IB_OUT_UNUSED), (pre[1] >> 1) & 1);
}

// Core side (writer).
void pci_pfdq_writer_comb(Pci_ctx& c)
{
    Pci_sigs& S = c.S;
    c.set(S.Q(RSTP_CVR_L), pci_sync_comb(c, rst_cell, 1));
    c.set(S.Q(c_pf__P_IB_WRITE), nb0(S.test_scan_en_h) & b0(S.Q(RD_DATA_AVAIL_D1R)));
    const bool force = b0(S.pcore__NFORCE_FF_R);
    c.set(S.Q(PFDQ_DATA_IN), force ? 0xffffffffu : S.c_sdr__write_data);
    c.set(S.Q(PFDQ_PAR_ERR), force ? 0 : S.c_sdr__par_err_h);
}

// PCI side (reader).
void pci_pfdq_reader_comb(Pci_ctx& c)
{
    Pci_sigs& S = c.S;
    Pci_core& k = c.core;
    c.set(S.Q(PFDQ_GW_SPR), pci_sync_comb(c, w_cells, 6));
    const uint32_t gra = b0(S.pcore__PCS_PFDQ_READ) ? S.Q(pfrac__A_GRA_INC_PR) : S.Q(PFDQ_GR_PR);
    c.set(S.Q(pfrac__A_GRA), gra);
    c.set(S.Q(pfrac__A_GRA_DUPLICATE), gra);
    c.set(S.Q(PFDQ_MGR), ram_addr(S.Q(pfrac__A_GRA)));
    c.set(S.Q(PFDQ_PARERRQ_MGR), ram_addr(S.Q(pfrac__A_GRA_DUPLICATE)));
    c.set(S.Q(PFDQ_PARERR), (S.Q(PARERRQ) >> (S.Q(PFDQ_PARERRQ_MGR) & 31)) & 1);
    const bool enad = b0(S.pcore__PCS_PFDQ_ENADOUT_PR);
    c.set(S.pcore__PFDQ_AD, enad ? S.Q(RAM_AD) : 0);
    c.set(S.pcore__PFDQ_ERR, b0(S.Q(PFDQ_PARERR)) & enad);
    c.set(S.Q(PFDQ_OLD_STYLE_PFDQ_ERR), b0(S.Q(RAM_ERR)) & enad);
    const uint32_t gw = S.Q(PFDQ_GW_SPR), gr = S.Q(PFDQ_GR_PR);
    const uint32_t gr1 = pci_gray_inc(gr, 6);
    c.set(S.pcore__PFDQ_EMPTY_E1, gw == gr);
    c.set(S.pcore__PFDQ_ONELEFT_E1, gw == gr1);
    c.set(S.pcore__PFDQ_TWOLEFT_E1, gw == pci_gray_inc(gr1, 6));
    const uint32_t mgr = S.Q(PFDQ_MGR) & 31;
    pci_dcq_pre_data(c, *k.Q(dq__P_IB__PRE_DATA_OUT), k.Q(dq__RAM_DATA), k.Q(dq__RAM_DATA_stride), mgr,
                     mgr == (S.Q(PFDQ_MGW_R) & 31) && b0(S.Q(c_pf__P_IB_WRITE)), PCI_DCQ_COLLIDE_PF_HI);
}

namespace {

void pfdq_clock_rules(Pci_ctx& c)
{
    pci_pfdq_core_clock(c);
    pci_pfdq_write_clock(c);
    pci_pfdq_pci_clock(c);
    pci_pfdq_out_clock(c);
}

void pfdq_comb_rules(Pci_ctx& c)
{
    pci_pfdq_writer_comb(c);
    pci_pfdq_reader_comb(c);
}

}  // namespace

void pci_pfdq_clock(Pci_ctx& c)
{
    static const Pci_field in[] = {&Pci_sigs::c__pcore_rst_r_l,
                                   &Pci_sigs::pcore__c__pcore_rst_p_l,
                                   &Pci_sigs::M_PCI_RD_DATA_AVAIL_E1R,
                                   &Pci_sigs::test_scan_en_h,
                                   &Pci_sigs::pcore__FIQ_NFORCE_FF_DATA_R,
                                   &Pci_sigs::pcore__PCS_PFDQ_ENADOUT_PR,
                                   &Pci_sigs::pcore__PCS_PFDQ_INVAL_PR};
    pci_memo_clock(c, PCI_MEMO_PFDQ, in, [&] { pfdq_clock_rules(c); });
}

void pci_pfdq_comb(Pci_ctx& c)
{
    static const Pci_field in[] = {&Pci_sigs::test_scan_en_h, &Pci_sigs::c_sdr__write_data,
                                   &Pci_sigs::c_sdr__par_err_h, &Pci_sigs::pcore__PCS_PFDQ_READ,
                                   &Pci_sigs::pcore__PCS_PFDQ_ENADOUT_PR};
    if (pci_memo_skip(c, PCI_MEMO_PFDQ, in))
        return;
    const Pci_memo_run r = pci_memo_begin(c);
    pfdq_comb_rules(c);
    pci_memo_end(c, PCI_MEMO_PFDQ, in, r);
}
