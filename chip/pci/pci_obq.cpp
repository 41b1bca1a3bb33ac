// Outbound queue: the core's and the DMA controller's transactions for
// the PCI bus cross from the core clock to the PCI clock. As inbound, one
// transaction queue (xq) and one address/data queue (adq) move together;
// here the writer is on the core clock and counts the free space, the
// reader on the PCI clock tests for empty.
#include "chip/pci/pci_dcq.h"
#include "chip/pci/pci_skip.h"

// Pastes the queue's prefix onto a name, so Q(AD_AR) is pcore__obq__AD_AR, whether it is reached
// through S, E or the core.
#define Q(x) pcore__obq__##x

namespace {

// Cell 0 carries the PCI-domain reset, 1-7 and 8-12 the two read counts to
// the core side, 13-17 the transaction write count to the PCI side.
const Pci_sync_cell rst_cell[] = {PCI_SYNC_CELL(pcore__obq, 0)};
const Pci_sync_cell adr_cells[] = {PCI_SYNC_CELL(pcore__obq, 1), PCI_SYNC_CELL(pcore__obq, 2),
                                   PCI_SYNC_CELL(pcore__obq, 3), PCI_SYNC_CELL(pcore__obq, 4),
                                   PCI_SYNC_CELL(pcore__obq, 5), PCI_SYNC_CELL(pcore__obq, 6),
                                   PCI_SYNC_CELL(pcore__obq, 7)};
const Pci_sync_cell xr_cells[] = {PCI_SYNC_CELL(pcore__obq, 8), PCI_SYNC_CELL(pcore__obq, 9),
                                  PCI_SYNC_CELL(pcore__obq, 10), PCI_SYNC_CELL(pcore__obq, 11),
                                  PCI_SYNC_CELL(pcore__obq, 12)};
const Pci_sync_cell xw_cells[] = {PCI_SYNC_CELL(pcore__obq, 13), PCI_SYNC_CELL(pcore__obq, 14),
                                  PCI_SYNC_CELL(pcore__obq, 15), PCI_SYNC_CELL(pcore__obq, 16),
                                  PCI_SYNC_CELL(pcore__obq, 17)};

// Rising core edge. The writer's counts are cleared by RSTF_L, which registers the core reset
// joined with the PCI reset as synchronized by cell 0, so a reset on either side clears them.
void core_side_clock(Pci_ctx& c)
{
    Pci_sigs& S = c.S;
    const Pci_sigs& E = c.E;
    const bool run = b0(E.Q(RSTF_L));
    const bool write = b0(E.pcore__A_OBQ_WRITE_E1), set_own = b0(E.pcore__A_OBQ_SET_OWN);

    c.put(S.Q(RSTF_L), E.c__pcore_rst_r_l & E.Q(RSTP_CVR_L));
    pci_sync_clock(c, rst_cell, 1, E.pcore__c__pcore_rst_p_l);
    pci_sync_clock(c, adr_cells, 7, E.Q(AD_GR_PR));
    pci_sync_clock(c, xr_cells, 5, E.Q(X_GR_PR));
    c.put(S.Q(A_OBQ_RAM_WRITE), nb0(E.test_scan_en_h) & write);
    // Seven bits for 64 entries: the top bit is a wrap bit that tells a full queue from an empty
    // one. A write at count 5 leaves the count at 6, AD_AW_R at 5 and the strobe set, so the next
    // falling edge fills entry 5.
    if (!run)
        c.put(S.Q(AD_AW_E1_R), 0);
    else if (write)
        c.put(S.Q(AD_AW_E1_R), (E.Q(AD_AW_E1_R) + 1) & 127);
    // One edge behind the count: it names the entry the strobe writes.
    c.put(S.Q(AD_AW_R), E.Q(AD_AW_E1_R) & 63);
    // The transaction count steps on set_own, not on each data word. The Gray copy, which the PCI
    // side samples, steps with it and keeps a fifth bit as the wrap bit that the four-bit X_AW_R
    // lacks.
    if (!run) {
        c.put(S.Q(X_AW_R), 0);
        c.put(S.Q(X_GW_R), 0);
    } else if (set_own) {
        c.put(S.Q(X_AW_R), (E.Q(X_AW_R) + 1) & 15);
        c.put(S.Q(X_GW_R), pci_gray_inc(E.Q(X_GW_R), 5));
    }
    c.put(S.pcore__OBQ_EMPTY_R, E.Q(AD_EMPTY));
    // The free flags are registered, so the writers see them one core edge after the counts they
    // were worked out from.
    c.put(S.pcore__OBQ_6X3FREE_R, E.Q(AD_6_OR_MORE) & E.Q(X_3_OR_MORE));
    c.put(S.pcore__OBQ_15X4FREE_R, E.Q(AD_15_OR_MORE) & E.Q(X_4_OR_MORE));
    c.put(S.pcore__OBQ_23X4FREE_R, E.Q(AD_23_OR_MORE) & E.Q(X_4_OR_MORE));

    // The messages are held back in reset. They only report: the counts have already been given
    // their step above.
    if (!run)
        return;
    if (!b0(E.Q(AD_6_OR_MORE)) && write)
        c.display('I', "OBQ: Writting io__ad queue with < 6 entries left\n");
    if (b0(E.Q(RA_XFULL)))
        c.display('I', "OBQX: OBQ X-Queue is full\n");
    if (set_own && !b0(E.Q(X_3_OR_MORE)))
        c.display('I', "OBQ: Writing OBQX with < 3 entries left\n");
}

void pci_side_clock(Pci_ctx& c)
{
    Pci_sigs& S = c.S;
    const Pci_sigs& E = c.E;
    const bool run = b0(E.Q(RSTP_L));

    // The counts below use the registered reset, so they clear one PCI edge after the reset line
    // falls.
    c.put(S.Q(RSTP_L), E.pcore__c__pcore_rst_p_l);
    pci_sync_clock(c, xw_cells, 5, E.Q(X_GW_R));
    c.put(S.Q(X_AR_PR), run ? E.Q(X_AR) : 0);
    // The incremented count is kept ready beside the count, so a read only selects between the
    // two; its reset value is therefore 1, not 0.
    c.put(S.Q(X_INC_AR_PR), run ? (E.Q(X_AR) + 1) & 31 : 1);
    // The Gray counts are those the counts will stand at after the edge,
    // and have no reset of their own.
    c.put(S.Q(X_GR_PR), pci_gray(E.Q(X_AR) & 31));
    c.put(S.Q(OBQX_EMPTY_PR), E.Q(OBQX_EMPTY_E1));
    c.put(S.pcore__OBQX_EMPTY_D1, E.pcore__OBQX_EMPTY_D0);
    // The output registers hold the head transaction until OBQX_OUTEN says that the next one may
    // replace it.
    if (b0(E.Q(OBQX_OUTEN))) {
        c.put(S.pcore__OBQ_ALL_BYTES_PR, E.Q(OBQ_ALL_BYTES));
        c.put(S.pcore__OBQ_BL_PR, E.Q(OBQ_BL));
    }
    c.put(S.Q(adrac__A_BIN_R), run ? E.Q(adrac__A_BIN_INT) : 0);
    // No reset here: with no read asked for, it settles to 1 one edge after adrac__A_BIN_R is
    // cleared.
    c.put(S.Q(adrac__A_BIN_INC_R), (E.Q(adrac__A_BIN_INT) + 1) & 127);
    c.put(S.Q(AD_GR_PR), E.Q(adrac__A_GRA));
}

// Both clocks' edges are tested separately, as several can fall in one pass. Register writes wait
// in the pending list, so the order of the blocks does not matter to them.
void obq_clock_rules(Pci_ctx& c)
{
    Pci_sigs& S = c.S;
    const Pci_sigs& E = c.E;
    if (c.core_rise())
        core_side_clock(c);
    // The strobe and AD_AW_R were set at the rising edge, so the entry is written half a core
    // cycle later. The RAMs are written at once, not through put(); the clocked rules here read
    // only the pre-data, which the combinational rules refresh. Each data write also rewrites the
    // transaction entry at X_AW_R, until set_own moves that count on.
    if (c.core_fall() && b0(E.Q(A_OBQ_RAM_WRITE))) {
        pci_memo_ram(c, PCI_MEMO_OBQ, c.core.Q(adq__RAM_DATA), &c.core.Q(xq__RAM_DATA));
        pci_dcq_write_row(c.core.Q(adq__RAM_DATA), c.core.Q(adq__RAM_DATA_stride), E.Q(AD_AW_R) & 63,
                          E.pcore__A_OBQ_AD, E.pcore__A_OBQ_CMDBE & 15);
        *pci_array_word(c.core.Q(xq__RAM_DATA), E.Q(X_AW_R) & 15) = E.Q(OBQ_X_DATA_IN) & 127;
    }
    if (c.pci_rise())
        pci_side_clock(c);
    // The RAM outputs are caught in mid-cycle, after the read counts have looked ahead, and are
    // ready for the output registers at the next rising edge. Word 0 is the address or data, the
    // low four bits of word 1 the command or byte enables.
    if (pci_clk_fall(c)) {
        c.put(S.Q(OBQ_X1_DATA_OUT), E.Q(xq__P_OR__PRE_DATA_OUT));
        const uint32_t* pre = c.core.Q(adq__P_OB__PRE_DATA_OUT)->raw_words();
        c.put(S.Q(RAM_AD), pre[0]);
        c.put(S.Q(RAM_CMDBE), pre[1] & 15);
    }
}

// set() takes effect at once and later lines use the earlier results, so the order within each
// side matters.
void obq_comb_rules(Pci_ctx& c)
{
    Pci_sigs& S = c.S;
    Pci_core& k = c.core;

    // Core side (writer).
    c.set(S.Q(OBQ_X_DATA_IN), (b0(S.pcore__A_OBQ_ALL_BYTES) << 6) | ((S.pcore__A_OBQ_BL & 31) << 1) | 1);
    c.set(S.Q(RSTP_CVR_L), pci_sync_comb(c, rst_cell, 1));
    c.set(S.Q(AD_GR_CVR), pci_sync_comb(c, adr_cells, 7));
    c.set(S.Q(X_GR_CVR), pci_sync_comb(c, xr_cells, 5));
    // The read count arrives through synchronizers and so lags; the free space found from it can
    // be too small but not too large.
    const Pci_free_count af = pci_free_count(S.Q(AD_AW_E1_R), S.Q(AD_GR_CVR), 6);
    c.set(S.Q(adgcm__B_RA), af.b_ra);
    c.set(S.Q(adgcm__FULL), af.full);
    c.set(S.Q(adgcm__NUM), af.num);
    c.set(S.Q(AD_EMPTY), S.Q(adgcm__B_RA) == S.Q(AD_AW_E1_R));
    const bool adfull = b0(S.Q(adgcm__FULL));
    const uint32_t adnum = S.Q(adgcm__NUM);
    // The full flag is tested beside the number, so a full queue never passes a threshold.
    c.set(S.Q(AD_6_OR_MORE), !adfull && adnum >= 6);
    c.set(S.Q(AD_15_OR_MORE), !adfull && adnum >= 15);
    c.set(S.Q(AD_23_OR_MORE), !adfull && adnum >= 23);
    c.set(S.Q(RA_GR_BIN), pci_gray_bin(S.Q(X_GR_CVR) & 31));
    const uint32_t ra = S.Q(RA_GR_BIN), aw = S.Q(X_AW_R);
    // A Gray count's top bit equals the binary one, so X_GW_R's bit 4 serves as the wrap bit of
    // X_AW_R.
    const bool same_wrap = ((ra >> 4) & 1) == ((S.Q(X_GW_R) >> 4) & 1);
    c.set(S.Q(RA_XFULL), !same_wrap && (ra & 15) == aw);
    // Free entries of 16. Read count 2 and write count 5 in the same wrap give 2 + 16 - 5 = 13;
    // read count 5 and write count 18 (low bits 2) give 5 - 2 = 3.
    c.set(S.Q(RWA_XDIF), same_wrap ? ((ra & 15) + 16 - aw) & 31 : ((ra & 15) - aw) & 31);
    c.set(S.Q(X_3_OR_MORE), !b0(S.Q(RA_XFULL)) && S.Q(RWA_XDIF) >= 3);
    c.set(S.Q(X_4_OR_MORE), !b0(S.Q(RA_XFULL)) && S.Q(RWA_XDIF) >= 4);

    // PCI side (reader): both counts look one entry ahead while a read is
    // asked for, so the output registers already hold the next entry when
    // the count steps.
    c.set(S.Q(X_GW_SPR), pci_sync_comb(c, xw_cells, 5));
    c.set(S.Q(X_AR), b0(S.pcore__PSM_OBQ_X_READ) ? S.Q(X_INC_AR_PR) : S.Q(X_AR_PR));
    // Gray counts are compared directly, wrap bit included, so a queue 16 entries ahead does not
    // look empty.
    const uint32_t empty = S.Q(X_GR_PR) == S.Q(X_GW_SPR);
    c.set(S.Q(OBQX_EMPTY_E1), empty);
    c.set(S.pcore__OBQX_EMPTY_D0, empty);
    // Loads the output registers when the first entry arrives in an empty queue, or when a read
    // moves on to the next one.
    c.set(S.Q(OBQX_OUTEN), !empty && (b0(S.Q(OBQX_EMPTY_PR)) || b0(S.pcore__PSM_OBQ_X_READ)));
    c.set(S.Q(OBQ_ALL_BYTES), (S.Q(OBQ_X1_DATA_OUT) >> 6) & 1);
    c.set(S.Q(OBQ_BL), (S.Q(OBQ_X1_DATA_OUT) >> 1) & 31);
    c.set(S.Q(adrac__A_BIN_INT),
          b0(S.pcore__PSM_OBQ_AD_READ) ? S.Q(adrac__A_BIN_INC_R) : S.Q(adrac__A_BIN_R));
    c.set(S.Q(adrac__A_GRA), pci_gray(S.Q(adrac__A_BIN_INT) & 127));
    c.set(S.Q(AD_AR), S.Q(adrac__A_BIN_INT) & 63);
    const bool enad = b0(S.pcore__PSM_OBQ_ENADOUT_PR);
    c.set(S.pcore__OBQ_AD, enad ? S.Q(RAM_AD) : 0);
    c.set(S.pcore__OBQ_CMDBE, enad ? S.Q(RAM_CMDBE) : 0);
    const uint32_t xar = S.Q(X_AR) & 15;
    // An entry read while the write strobe is on it yields a fixed collision value instead of the
    // RAM's content. The address/data queue below is given the same test.
    c.set(S.Q(xq__P_OR__PRE_DATA_OUT), (xar == (S.Q(X_AW_R) & 15) && b0(S.Q(A_OBQ_RAM_WRITE)))
                                           ? PCI_DCQ_COLLIDE_X
                                           : *pci_array_word(k.Q(xq__RAM_DATA), xar));
    const uint32_t adar = S.Q(AD_AR) & 63;
    pci_dcq_pre_data(c, *k.Q(adq__P_OB__PRE_DATA_OUT), k.Q(adq__RAM_DATA), k.Q(adq__RAM_DATA_stride), adar,
                     adar == (S.Q(AD_AW_R) & 63) && b0(S.Q(A_OBQ_RAM_WRITE)), PCI_DCQ_COLLIDE_AD_HI);
}

}  // namespace

void pci_obq_clock(Pci_ctx& c)
{
    // The signals from outside the queue that the clocked rules read, apart from the clocks. A
    // rule that reads another must add it here, or its change could be missed when the pass is
    // skipped.
    static const Pci_field in[] = {&Pci_sigs::c__pcore_rst_r_l,     &Pci_sigs::pcore__c__pcore_rst_p_l,
                                   &Pci_sigs::test_scan_en_h,       &Pci_sigs::pcore__A_OBQ_WRITE_E1,
                                   &Pci_sigs::pcore__A_OBQ_SET_OWN, &Pci_sigs::pcore__A_OBQ_AD,
                                   &Pci_sigs::pcore__A_OBQ_CMDBE};
    pci_memo_clock(c, PCI_MEMO_OBQ, in, [&] { obq_clock_rules(c); });
}

void pci_obq_comb(Pci_ctx& c)
{
    // The same list for the combinational rules; the synchronized counts and RAM state are the
    // queue's own and are not in it.
    static const Pci_field in[] = {&Pci_sigs::pcore__A_OBQ_ALL_BYTES, &Pci_sigs::pcore__A_OBQ_BL,
                                   &Pci_sigs::pcore__PSM_OBQ_X_READ, &Pci_sigs::pcore__PSM_OBQ_AD_READ,
                                   &Pci_sigs::pcore__PSM_OBQ_ENADOUT_PR};
    if (pci_memo_skip(c, PCI_MEMO_OBQ, in))
        return;
    const Pci_memo_run r = pci_memo_begin(c);
    obq_comb_rules(c);
    pci_memo_end(c, PCI_MEMO_OBQ, in, r);
}

// Runs the same rules without the input test, so a change to obq_clock_rules reaches both entry
// points.
void pci_obq_rules_clock(Pci_ctx& c)
{
    obq_clock_rules(c);
}

void pci_obq_rules_comb(Pci_ctx& c)
{
    obq_comb_rules(c);
}
