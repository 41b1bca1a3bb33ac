// Inbound queue: PCI target writes, read requests and master read data
// cross from the PCI clock to the core clock. Two queues move together: one
// entry per transaction (xq, 16 of 8 bits) and one per address or data
// word (adq, 64 of 36 bits).
#include "chip/pci/pci_dcq.h"
#include "chip/pci/pci_skip.h"

// Carries the inbound queue between the two clocks with a pair of RAMs and Gray coded counts.
// Words are written on the falling PCI edge, and PSM_IBQ_SET_OWN then hands the finished
// transaction over by stepping the write count, which the core side sees through synchronizer
// cells. The core side loads a waiting transaction into its IBQX output registers unasked, and its
// read counts travel back to feed the PCI side's free counts. Clock rules compute from the values
// held before the edge; the combinational rules then derive the next pointers, flags and RAM
// outputs.
#define Q(x) pcore__ibq__##x

namespace {

// Cell 0 carries the PCI-domain reset, 1-5 the transaction write count to
// the core side, 6-10 and 11-17 the two read counts to the PCI side.
const Pci_sync_cell rst_cell[] = {PCI_SYNC_CELL(pcore__ibq, 0)};
// The data word write count has no cells of its own: the core side learns of new data only through
// the transaction count. A transaction's words must therefore be in the RAM before its hand-over
// steps X_GW_PR.
const Pci_sync_cell xw_cells[] = {PCI_SYNC_CELL(pcore__ibq, 1), PCI_SYNC_CELL(pcore__ibq, 2),
                                  PCI_SYNC_CELL(pcore__ibq, 3), PCI_SYNC_CELL(pcore__ibq, 4),
                                  PCI_SYNC_CELL(pcore__ibq, 5)};
const Pci_sync_cell xr_cells[] = {PCI_SYNC_CELL(pcore__ibq, 6), PCI_SYNC_CELL(pcore__ibq, 7),
                                  PCI_SYNC_CELL(pcore__ibq, 8), PCI_SYNC_CELL(pcore__ibq, 9),
                                  PCI_SYNC_CELL(pcore__ibq, 10)};
// The counts cross in Gray code, where one step changes one bit, so a count caught while changing
// reads as its old or its new value and not as some unrelated number.
const Pci_sync_cell adr_cells[] = {PCI_SYNC_CELL(pcore__ibq, 11), PCI_SYNC_CELL(pcore__ibq, 12),
                                   PCI_SYNC_CELL(pcore__ibq, 13), PCI_SYNC_CELL(pcore__ibq, 14),
                                   PCI_SYNC_CELL(pcore__ibq, 15), PCI_SYNC_CELL(pcore__ibq, 16),
                                   PCI_SYNC_CELL(pcore__ibq, 17)};

// Advances the writer's state on a rising PCI edge. It tests the registered RSTP_L, so a change of
// the reset input acts one PCI edge later.
void pci_side_clock(Pci_ctx& c)
{
    Pci_sigs& S = c.S;
    const Pci_sigs& E = c.E;
    const bool run = b0(E.Q(RSTP_L));
    const bool set_own = b0(E.pcore__PSM_IBQ_SET_OWN);

    c.put(S.Q(RSTP_L), E.pcore__c__pcore_rst_p_l);
    // A write request at one rising edge puts the word into row AD_AW_PR on the following falling
    // edge, and the pointer steps at the next rising edge. Scan enable holds new writes off.
    c.put(S.Q(IBQ_WRITE_PR), nb0(E.test_scan_en_h) & b0(E.pcore__PSM_IBQ_WRITE_E1));
    c.put(S.Q(AD_AW_CNT_PR), E.Q(AD_AW_E1));
    c.put(S.Q(AD_AW_PR), E.Q(AD_AW_E1) & 63);
    // The write count has five bits for 16 rows: 16 written and none read differs from none
    // written, though both select row 0. In reset the loaded value is 0, because ibq_comb_rules
    // forces xwac__A_BIN_E1 to 0.
    if (!run || set_own) {
        c.put(S.Q(X_AW_BIN_PR), E.Q(xwac__A_BIN_E1));
        c.put(S.Q(X_AW_BIN_RAM_PR), E.Q(xwac__A_BIN_E1) & 15);
    }
    // The Gray count must step on the same hand-overs as the binary pointer: the PCI side counts
    // free rows from the binary one, while the core side detects entries from this one.
    if (!run)
        c.put(S.Q(X_GW_PR), 0);
    else if (set_own)
        c.put(S.Q(X_GW_PR), pci_gray_inc(E.Q(X_GW_PR), 5));
    // The parity result is filed under the pointer's value before this edge, which is the entry
    // being handed over. With the pointer at 18 it lands in bit 2.
    if (set_own)
        c.put(S.Q(PARQ), pci_bits_insert(E.Q(PARQ), E.Q(X_AW_BIN_PR) & 15, E.Q(X_AW_BIN_PR) & 15,
                                         E.pcore__PSM_IBQ_PARERR & 1));
    pci_sync_clock(c, xr_cells, 5, E.Q(X_GR_R));
    pci_sync_clock(c, adr_cells, 7, E.Q(AD_GR_R));

    // Fill flags from the free counts held before the edge; all but the
    // first read 0 while the queue is full.
    const uint32_t xfull = b0(E.Q(xfull__FULL)), xnum = E.Q(xfull__NUM);
    const uint32_t adfull = b0(E.Q(adgcm__FULL)), adnum = E.Q(adgcm__NUM);
    c.put(S.pcore__IBQX_FULL_PR, xfull);
    // These registered flags lag the free count by one PCI edge. With 5 entries free, FIVE_OR_MORE
    // is set and SEVEN_OR_MORE is clear.
    c.put(S.pcore__IBQX_FIVE_OR_MORE_PR, !xfull && xnum >= 5);
    c.put(S.pcore__IBQX_SEVEN_OR_MORE_PR, !xfull && xnum >= 7);
    c.put(S.pcore__IBQAD_ONE_OR_MORE_PR, !adfull && adnum >= 1);
    c.put(S.pcore__IBQAD_FOUR_OR_MORE_PR, !adfull && adnum >= 4);
    c.put(S.pcore__IBQAD_FIVE_OR_MORE_PR, !adfull && adnum >= 5);
    c.put(S.pcore__IBQAD_SIX_OR_MORE_PR, !adfull && adnum >= 6);
    c.put(S.pcore__IBQAD_SIXTEEN_ORMORE_PR, !adfull && adnum >= 16);

    c.put(S.Q(IBQ_SET_OWN_D1_PR), E.pcore__PSM_IBQ_SET_OWN);
    c.put(S.Q(IBQ_SET_OWN_D2_PR), E.Q(IBQ_SET_OWN_D1_PR));
    c.put(S.Q(IBQAD_SIXTEEN_ORMR_D1PR), E.pcore__IBQAD_SIXTEEN_ORMORE_PR);
    c.put(S.Q(IBQAD_SIX_OR_MORE_D1_PR), E.pcore__IBQAD_SIX_OR_MORE_PR);
    c.put(S.Q(IBQAD_FIVE_ORMORE_D1_PR), E.pcore__IBQAD_FIVE_OR_MORE_PR);
    c.put(S.Q(IBQAD_FOUR_ORMORE_D1_PR), E.pcore__IBQAD_FOUR_OR_MORE_PR);
    c.put(S.Q(IBQAD_ONE_OR_MORE_D1_PR), E.pcore__IBQAD_ONE_OR_MORE_PR);
    c.put(S.Q(IBQX_SEVEN_ORMORE_D1_PR), E.pcore__IBQX_SEVEN_OR_MORE_PR);
    c.put(S.Q(IBQX_FIVE_OR_MORE_D1_PR), E.pcore__IBQX_FIVE_OR_MORE_PR);
    c.put(S.Q(IBQX_FULL_D1_PR), E.pcore__IBQX_FULL_PR);

    if (!run)
        return;
    auto fell = [](uint32_t now, uint32_t before) { return !b0(now) && b0(before); };
    if (b0(E.pcore__IBQX_FULL_PR))
        c.display('I', "IBQ: X-Queue Full\n");
    if (fell(E.pcore__IBQAD_SIXTEEN_ORMORE_PR, E.Q(IBQAD_SIXTEEN_ORMR_D1PR)))
        c.display('I', "Detecting negative edge of IBQAD_SIXTEEN_ORMORE_PR.\n");
    if (fell(E.pcore__IBQAD_SIX_OR_MORE_PR, E.Q(IBQAD_SIX_OR_MORE_D1_PR)))
        c.display('I', "Detecting negative edge of IBQAD_SIX_OR_MORE_PR.\n");
    if (fell(E.pcore__IBQAD_FIVE_OR_MORE_PR, E.Q(IBQAD_FIVE_ORMORE_D1_PR)))
        c.display('I', "Detecting negative edge of IBQAD_FIVE_OR_MORE_PR.\n");
    if (fell(E.pcore__IBQAD_FOUR_OR_MORE_PR, E.Q(IBQAD_FOUR_ORMORE_D1_PR)))
        c.display('I', "Detecting negative edge of IBQAD_FOUR_OR_MORE_PR.\n");
    if (fell(E.pcore__IBQAD_ONE_OR_MORE_PR, E.Q(IBQAD_ONE_OR_MORE_D1_PR)))
        c.display('I', "Detecting negative edge of IBQAD_ONE_OR_MORE_PR.\n");
    if (fell(E.pcore__IBQX_SEVEN_OR_MORE_PR, E.Q(IBQX_SEVEN_ORMORE_D1_PR)))
        c.display('I', "Detecting negative edge of IBQX_SEVEN_OR_MORE_PR.\n");
    if (fell(E.pcore__IBQX_FIVE_OR_MORE_PR, E.Q(IBQX_FIVE_OR_MORE_D1_PR)))
        c.display('I', "Detecting negative edge of IBQX_FIVE_OR_MORE_PR.\n");
    if (b0(E.pcore__IBQX_FULL_PR) && !b0(E.Q(IBQX_FULL_D1_PR)))
        c.display('I', "Detecting positive edge of IBQX_FULL_PR.\n");
    // A hand-over at edge 0 steps the pointer, edge 1 registers the full flag, and edge 2 sees
    // that flag together with the twice delayed hand-over: this entry took the last row.
    if (b0(E.pcore__IBQX_FULL_PR) && b0(E.Q(IBQ_SET_OWN_D2_PR)))
        c.display('I', "Writing to IBQX and making if full.\n");
    // The once delayed hand-over is seen an edge earlier, when the flag still reflects the count
    // from before it, so the queue was full already.
    if (b0(E.pcore__IBQX_FULL_PR) && b0(E.Q(IBQ_SET_OWN_D1_PR)))
        c.display('E', "Writing to IBQX when it is already full.\n");
    if (!b0(E.pcore__IBQAD_ONE_OR_MORE_PR) && b0(E.pcore__PSM_IBQ_WRITE_E1))
        c.display('E', "Writing to IBQ io__ad when its full.\n");
    if (!b0(E.pcore__IBQAD_ONE_OR_MORE_PR))
        c.display('I', "IBQ: Data Queue full\n");
}

// Advances the reader's state on a rising core edge. While IBQX_EMPTY_R is clear the IBQX
// registers hold the head transaction, and the read pointer is already one entry past it.
void core_side_clock(Pci_ctx& c)
{
    Pci_sigs& S = c.S;
    const Pci_sigs& E = c.E;
    const bool run = b0(E.Q(RSTF_L));
    const bool outen = b0(E.Q(IBQX_OUTEN)), empty_e1 = b0(E.Q(IBQX_EMPTY_E1));
    const bool dread = b0(E.Q(IBQ_DREAD));

    // Either reset holds the reader: the core's own, or the PCI one once it has passed its
    // synchronizer.
    c.put(S.Q(RSTF_L), E.c__pcore_rst_r_l & E.Q(RSTP_CVR_L));
    pci_sync_clock(c, rst_cell, 1, E.pcore__c__pcore_rst_p_l);
    pci_sync_clock(c, xw_cells, 5, E.Q(X_GW_PR));
    // A load from an empty queue leaves the pointer alone, so a surplus read does not step past
    // the writer.
    if ((outen && !empty_e1) || !run) {
        c.put(S.Q(xrac__A_BIN_INT), E.Q(xrac__A_BIN_E1));
        c.put(S.Q(X_GR_R), E.Q(xrac__A_GRA_E1));
    }
    if (outen || !run)
        c.put(S.pcore__IBQX_EMPTY_R, E.Q(IBQX_EMPTY_E1));
    if (outen) {
        // The layout must match the entry written in ibq_clock_rules: 0x48 gives BL 8, CONT 0 and
        // ERR 1. The parity bit comes from PARQ because it is stored at the hand-over, not with
        // the words.
        const uint32_t x = E.Q(IBQX_RDATA);
        c.put(S.IBQX_BL_R, x & 31);
        c.put(S.pcore__IBQX_CONT_R, (x >> 5) & 1);
        c.put(S.pcore__IBQX_ERR_R, (x >> 6) & 1);
        c.put(S.pcore__IBQX_PARERR_R, E.Q(IBQX_PARERR));
    }
    if (dread || !run) {
        c.put(S.Q(adrac__A_BIN_R), E.Q(adrac__A_BIN_E1));
        c.put(S.Q(AD_GR_R), E.Q(adrac__A_GRA_E1));
    }
    // An initial read that finds no transaction is remembered here, and the first data word is
    // fetched when one arrives. Reset sets the flag too, so the first transaction after it brings
    // its first word along unasked.
    if (!run || (b0(E.pcore__A_AD_INIT_READ) && empty_e1))
        c.put(S.Q(IBQ_XFILL_READ_R), 1);
    else if (b0(E.Q(IBQX_EMPTY_FALL)))
        c.put(S.Q(IBQ_XFILL_READ_R), 0);
    if (dread) {
        const uint32_t* d = c.core.Q(IBQ_RDATA)->raw_words();
        c.put(S.pcore__IBQ_AD_R, d[0]);
        c.put(S.pcore__IBQ_CMDBE_R, d[1] & 15);
    }

    if (!run)
        return;
    if (b0(E.pcore__IBQX_EMPTY_R) && b0(E.pcore__A_X_READ))
        c.display('E', "Reading from IBQ X when its empty.\n");
    if (E.Q(AD_AR_R) == E.Q(AD_AW_PR) && dread)
        c.display('E', "Reading from IBQ io__ad when its empty.\n");
}

void ibq_clock_rules(Pci_ctx& c)
{
    Pci_sigs& S = c.S;
    const Pci_sigs& E = c.E;
    if (c.pci_rise())
        pci_side_clock(c);
    if (pci_clk_fall(c) && b0(E.Q(IBQ_WRITE_PR))) {
        // The writer's RAM port: the transaction entry is rewritten with
        // every word, so the last word before the hand-over stands.
        pci_memo_ram(c, PCI_MEMO_IBQ, c.core.Q(adq__RAM_DATA), &c.core.Q(xq__RAM_DATA));
        pci_dcq_write_row(c.core.Q(adq__RAM_DATA), c.core.Q(adq__RAM_DATA_stride), E.Q(AD_AW_PR) & 63,
                          E.pcore__PDA_IBQ_AD, E.pcore__PDA_IBQ_CMDBE & 15);
        *pci_array_word(c.core.Q(xq__RAM_DATA), E.Q(X_AW_BIN_RAM_PR) & 15) =
            (b0(E.pcore__PDA_IBQ_PHIT_PR) << 7) | (b0(E.pcore__PSM_IBQ_ERR) << 6) |
            (b0(E.pcore__PSM_IBQ_CONT_PR) << 5) | (E.pcore__PSM_IBQ_BL & 31);
    }
    if (c.core_rise())
        core_side_clock(c);
    // Read pointers step on the rising edge, this edge captures the rows they select, and the next
    // rising edge can load them.
    if (c.core_fall()) {
        // The reader's output registers follow the RAMs' pre-data outputs.
        c.put(S.Q(IBQX_RDATA), E.Q(xq__P_OR__PRE_DATA_OUT));
        const uint32_t* pre = c.core.Q(adq__P_OB__PRE_DATA_OUT)->raw_words();
        uint32_t* out = c.core.Q(IBQ_RDATA)->raw_words();
        c.put(out[0], pre[0]);
        c.put(out[1], pre[1]);
    }
}

void ibq_comb_rules(Pci_ctx& c)
{
    Pci_sigs& S = c.S;
    Pci_core& k = c.core;

    // PCI side (writer).
    const bool rstp = b0(S.Q(RSTP_L));
    c.set(S.Q(AD_AW_E1), !rstp                   ? 0
                         : b0(S.Q(IBQ_WRITE_PR)) ? (S.Q(AD_AW_CNT_PR) + 1) & 127
                                                 : S.Q(AD_AW_CNT_PR));
    c.set(S.Q(xwac__A_BIN_E1), rstp ? (S.Q(X_AW_BIN_PR) + 1) & 31 : 0);
    c.set(S.Q(X_GR_SPR), pci_sync_comb(c, xr_cells, 5));
    c.set(S.Q(AD_GR_SPR), pci_sync_comb(c, adr_cells, 7));
    // The read count arrives late through its synchronizer, so the free count errs low: a row is
    // offered for reuse late, not early.
    const Pci_free_count xf = pci_free_count(S.Q(X_AW_BIN_PR), S.Q(X_GR_SPR), 4);
    c.set(S.Q(xfull__B_RA), xf.b_ra);
    c.set(S.Q(xfull__FULL), xf.full);
    c.set(S.Q(xfull__NUM), xf.num);
    // Uses the next write count rather than the held one, so a word still on its way into the RAM
    // already counts as taken.
    const Pci_free_count af = pci_free_count(S.Q(AD_AW_E1), S.Q(AD_GR_SPR), 6);
    c.set(S.Q(adgcm__B_RA), af.b_ra);
    c.set(S.Q(adgcm__FULL), af.full);
    c.set(S.Q(adgcm__NUM), af.num);

    // Core side (reader).
    const bool rstf = b0(S.Q(RSTF_L));
    c.set(S.Q(RSTP_CVR_L), pci_sync_comb(c, rst_cell, 1));
    c.set(S.Q(X_GW_CVR), pci_sync_comb(c, xw_cells, 5));
    c.set(S.Q(xrac__A_BIN_E1), rstf ? (S.Q(xrac__A_BIN_INT) + 1) & 31 : 0);
    c.set(S.Q(xrac__A_GRA_E1), pci_gray(S.Q(xrac__A_BIN_E1)));
    c.set(S.Q(X_AR_R), S.Q(xrac__A_BIN_INT) & 15);
    // Equal Gray counts mean empty. As the write count arrives late, an entry is noticed some time
    // after its hand-over and not before.
    c.set(S.Q(IBQX_EMPTY_E1), S.Q(X_GR_R) == S.Q(X_GW_CVR));
    c.set(S.Q(IBQX_EMPTY_FALL), !b0(S.Q(IBQX_EMPTY_E1)) && b0(S.pcore__IBQX_EMPTY_R));
    // The output registers load in two cases: an entry reaches them while they are empty, or the
    // core takes the present one and wants the next.
    c.set(S.Q(IBQX_OUTEN), b0(S.Q(IBQX_EMPTY_FALL)) | b0(S.pcore__A_X_READ));
    const uint32_t xar = S.Q(X_AR_R) & 15;
    // On an empty queue both pointers select the same row, so the reader sees the collision value
    // while the writer is filling it.
    c.set(S.Q(xq__P_OR__PRE_DATA_OUT), (xar == (S.Q(X_AW_BIN_RAM_PR) & 15) && b0(S.Q(IBQ_WRITE_PR)))
                                           ? PCI_DCQ_COLLIDE_X
                                           : *pci_array_word(k.Q(xq__RAM_DATA), xar));
    c.set(S.Q(IBQX_PARERR), (S.Q(PARQ) >> xar) & 1);
    c.set(S.Q(adrac__A_BIN_E1), rstf ? (S.Q(adrac__A_BIN_R) + 1) & 127 : 0);
    c.set(S.Q(adrac__A_GRA_E1), pci_gray(S.Q(adrac__A_BIN_E1)));
    c.set(S.Q(AD_AR_R), S.Q(adrac__A_BIN_R) & 63);
    // A data word is fetched for a plain data read, for a transaction arriving after a remembered
    // initial read, or for an initial read that finds a transaction waiting.
    c.set(S.Q(IBQ_DREAD), b0(S.pcore__A_AD_DATA_READ) |
                              (b0(S.Q(IBQX_EMPTY_FALL)) & b0(S.Q(IBQ_XFILL_READ_R))) |
                              (b0(S.pcore__A_AD_INIT_READ) & nb0(S.Q(IBQX_EMPTY_E1))));
    const uint32_t adar = S.Q(AD_AR_R) & 63;
    pci_dcq_pre_data(c, *k.Q(adq__P_OB__PRE_DATA_OUT), k.Q(adq__RAM_DATA), k.Q(adq__RAM_DATA_stride), adar,
                     adar == (S.Q(AD_AW_PR) & 63) && b0(S.Q(IBQ_WRITE_PR)), PCI_DCQ_COLLIDE_AD_HI);
}

}  // namespace

void pci_ibq_clock(Pci_ctx& c)
{
    // Lists the signals from outside the queue that the clock rules read. A rule that starts
    // reading another one needs it added here, or the memo will not know of the dependence.
    static const Pci_field in[] = {&Pci_sigs::pcore__c__pcore_rst_p_l, &Pci_sigs::test_scan_en_h,
                                   &Pci_sigs::pcore__PSM_IBQ_WRITE_E1, &Pci_sigs::pcore__PSM_IBQ_SET_OWN,
                                   &Pci_sigs::pcore__PSM_IBQ_PARERR,   &Pci_sigs::c__pcore_rst_r_l,
                                   &Pci_sigs::pcore__A_X_READ,         &Pci_sigs::pcore__A_AD_INIT_READ,
                                   &Pci_sigs::pcore__PDA_IBQ_AD,       &Pci_sigs::pcore__PDA_IBQ_CMDBE,
                                   &Pci_sigs::pcore__PDA_IBQ_PHIT_PR,  &Pci_sigs::pcore__PSM_IBQ_ERR,
                                   &Pci_sigs::pcore__PSM_IBQ_CONT_PR,  &Pci_sigs::pcore__PSM_IBQ_BL};
    pci_memo_clock(c, PCI_MEMO_IBQ, in, [&] { ibq_clock_rules(c); });
}

void pci_ibq_comb(Pci_ctx& c)
{
    static const Pci_field in[] = {&Pci_sigs::pcore__A_X_READ, &Pci_sigs::pcore__A_AD_DATA_READ,
                                   &Pci_sigs::pcore__A_AD_INIT_READ};
    // A skip leaves the outputs of the previous run standing, so this list must name each outside
    // signal the combinational rules read.
    if (pci_memo_skip(c, PCI_MEMO_IBQ, in))
        return;
    const Pci_memo_run r = pci_memo_begin(c);
    ibq_comb_rules(c);
    pci_memo_end(c, PCI_MEMO_IBQ, in, r);
}

// Runs the clock rules directly, without the memo.
void pci_ibq_rules_clock(Pci_ctx& c)
{
    ibq_clock_rules(c);
}

void pci_ibq_rules_comb(Pci_ctx& c)
{
    ibq_comb_rules(c);
}
