// Reset controller: collects the board, PCI bus, watchdog and software
// resets into one vector of fourteen domains and drives the chip's reset
// pins and the unit's own two resets.
#include "chip/pci/pci_model.h"

namespace {

constexpr uint32_t VEC = 0x3fff;
// Domains the reset timer releases: core, PCI unit, SRAM, FBI.
constexpr uint32_t TIMED = (1u << 13) | (1u << 12) | (1u << 11) | (1u << 8);

uint32_t pci_rst_low(const Pci_ctx& c)
{
    return (c.in.pci_rst & 1) == 0 && (c.in.pci_cfn & 1) == 0 ? 1 : 0;
}

}  // namespace

void pci_reset_clock(Pci_ctx& c)
{
    Pci_sigs& S = c.S;
    const Pci_sigs& E = c.E;
    if (c.core_rise()) {
        c.put(S.pcore__r__c_R__reset_d1_r_h, nb0(E.C__B_RESET_DSKEW_L));
        c.put(S.pcore__r__c_R__reset_d2_r_h, E.pcore__r__c_R__reset_d1_r_h);
        c.put(S.pcore__r__c_R__csrrst_d1_r_h, E.pcore__c_C__rst_force_strobe_h);
        c.put(S.pcore__r__c_R__csrrst_d2_r_h, E.pcore__r__c_R__csrrst_d1_r_h);
        c.put(S.pcore__r__c_R__reset_timer_r, E.pcore__r__c_R__reset_timer_pre);
        const uint32_t ext = b0(E.pcore__r__c_R__externl_reset_in_h);
        c.put(S.pcore__r__c_R__pci_extrst_del_r,
              ((E.pcore__r__c_R__pci_extrst_del_r >> 1) & 0xf) | (ext << 4));
        c.put(S.pcore__r__c_R__pci_extrst_r_r, (E.pcore__r__c_R__pci_extrst_del_r != 0 || ext) ? 1 : 0);
        c.put(S.pcore__r__c_R__core_rst_d1_r, (E.c_R__force_reset_h >> 13) & 1);
        c.put(S.pcore__r__c_R__core_rst_d2_r, E.pcore__r__c_R__core_rst_d1_r);
        c.put(S.pcore__r__c_R__core_rst_d3_r, E.pcore__r__c_R__core_rst_d2_r);
        c.put(S.pcore__r__c_R__core_rst_d4_r, E.pcore__r__c_R__core_rst_d3_r);
        c.put(S.pcore__r__c_R__force_reset_int_r, E.pcore__r__c_R__force_reset_next_h);
        c.put(S.pcore__c_R__reset_state_r, E.pcore__r__c_R__force_reset_next_h);
        c.put(S.pcore__r__disp_vect,
              E.pcore__r__c_R__force_reset_int_r ^ E.pcore__r__c_R__force_reset_next_h);
        c.put(S.pcore__r____IQ1_0, pci_rst_low(c));
        c.put(S.pcore__r____IQ2_0, E.pcore__r____IQ1_0);
    }
    if (c.pci_rise()) {
        c.put(S.pcore__r____IQ1_1, (E.pcore__r__c_R__force_reset_int_r >> 12) & 1);
        c.put(S.pcore__r____IQ2_1, E.pcore__r____IQ1_1);
        c.put(S.pcore__r____IQ1_2, (E.pcore__r__c_R__force_reset_int_r >> 6) & 1);
        c.put(S.pcore__r____IQ2_2, E.pcore__r____IQ1_2);
        c.put(S.pcore__r__c_R__pci_rst_d1_p_h, pci_rst_low(c));
        c.put(S.pcore__p__RSTP_L, E.pcore__c__pcore_rst_p_l);
        c.put(S.pcore__p__parb__RSTP_L, E.pcore__c__pcore_rst_p_l);
    }
}

namespace {

const char* const assert_text[14] = {
    " RESET ASSERT FBOX0 \n",       " RESET ASSERT FBOX1 \n",    " RESET ASSERT FBOX2 \n",
    " RESET ASSERT FBOX3 \n",       " RESET ASSERT FBOX4 \n",    " RESET ASSERT FBOX5 \n",
    " RESET ASSERT PCIEXTERNAL \n", " RESET ASSERT EXTERNAL \n", " RESET ASSERT FBI \n",
    " RESET ASSERT FXCMD \n",       " RESET ASSERT SDRAM \n",    " RESET ASSERT SRAM \n",
    " RESET ASSERT PCI \n",         " RESET ASSERT CORE \n"};
const char* const deassert_text[14] = {
    " RESET DEASSERT fbox0 \n",         " RESET DEASSERT fbox1 \n",     " RESET DEASSERT fbox2 \n",
    " RESET DEASSERT fbox3 \n",         " RESET DEASSERT fbox4 \n",     " RESET DEASSERT fbox5 \n",
    " RESET DEASSERT pci_extternal \n", " RESET DEASSERT extternal \n", " RESET DEASSERT fbi \n",
    " RESET DEASSERT fxcmd \n",         " RESET DEASSERT sdram \n",     " RESET DEASSERT sram \n",
    " RESET DEASSERT pci \n",           " RESET DEASSERT core \n"};
const int message_order[14] = {0, 1, 2, 3, 4, 5, 8, 11, 10, 12, 13, 9, 7, 6};

}  // namespace

void pci_reset_comb(Pci_ctx& c)
{
    Pci_sigs& S = c.S;
    c.set(S.pcore__C__PCI_CFN_0, c.in.pci_cfn & 1);

    // Sources.
    const uint32_t core_state =
        (b0(S.C__B_RESET_IN_L) == 0 || b0(S.pcore__r__c_R__reset_d1_r_h) || b0(S.pcore__r__c_R__reset_d2_r_h))
            ? 1
            : 0;
    c.set(S.pcore__r__c_R__core_rst_state_h, core_state);
    c.set(S.pcore__r__c_R__syncpci_rst_h, S.pcore__r____IQ2_0);
    const uint32_t ext = (core_state || (b0(S.pcore__C__PCI_CFN_0) == 0 && (c.in.pci_rst & 1) == 0) ||
                          b0(S.pcore__r__c_R__syncpci_rst_h))
                             ? 1
                             : 0;
    c.set(S.pcore__r__c_R__externl_reset_in_h, ext);

    // Timer.
    const uint32_t timer = S.pcore__r__c_R__reset_timer_r;
    const uint32_t wd = b0(S.pcore__c_C__wdtimer_rst_r_h);
    const uint32_t held = S.pcore__r__c_R__force_reset_int_r;
    uint32_t pre = (timer - 1) & 0xff, timeout = 0;
    if (timer == 0) {
        if (ext || wd || ((held >> 13) & 1))
            pre = 140;
        else {
            pre = 0;
            timeout = 1;
        }
    } else if (timer == 1 || timer == 2) {
        timeout = 1;
        if (core_state)
            pre = timer;
    }
    c.set(S.pcore__r__c_R__reset_timer_pre, pre);
    c.set(S.pcore__r__c_R__reset_timeout_h, timeout);

    // Next vector.
    const uint32_t strobe = b0(S.pcore__c_C__rst_force_strobe_h);
    const uint32_t hold = (timeout ? 0 : TIMED) | (strobe ? 0 : (VEC & ~TIMED));
    const uint32_t next =
        ((ext || wd) ? VEC : 0) | (strobe ? (S.pcore__c_C__force_reset_r_h & VEC) : 0) | (held & hold);
    c.set(S.pcore__r__c_R__force_reset_next_h, next);

    // Outputs (scan is never on here, but it still gates them).
    const uint32_t run = b0(S.test_scan_en_h) ? 0 : 1;
    c.set(S.c_R__force_reset_h, run ? ((ext ? VEC : 0) | held) : 0);
    c.set(S.c_R__core_rst_d4_h,
          run & ((b0(S.C__B_RESET_IN_L) == 0 || b0(S.pcore__r__c_R__core_rst_d4_r) ||
                  b0(S.pcore__r__c_R__reset_d1_r_h) || b0(S.pcore__r__c_R__reset_d2_r_h))
                     ? 1
                     : 0));
    const uint32_t out = run & ((ext || ((held >> 7) & 1)) ? 1 : 0);
    c.set(S.c_R__reset_out_pre_h, out);
    c.set(S.c_R__rstf_pad_pre_h, out);
    c.set(S.c__pcore_rst_r_l, (((held >> 13) & 1) || ext) ? 0 : 1);
    c.set(S.pcore__r__c_R__pci_rst_p_h, S.pcore__r____IQ2_1);
    c.set(S.pcore__r__c_R__pci_extrst_p_h, S.pcore__r____IQ2_2);
    const uint32_t pci_side =
        (ext || b0(S.pcore__r__c_R__pci_extrst_r_r) || b0(S.pcore__r__c_R__pci_extrst_p_h)) ? 1 : 0;
    c.set(S.c_R__pci_rst_out_pre_l, (b0(S.pcore__C__PCI_CFN_0) && run && pci_side) ? 0 : 1);
    c.set(S.c_R__rstp_pad_pre_h, run & pci_side);
    c.set(S.pcore__c__pcore_rst_p_l,
          (ext || b0(S.pcore__r__c_R__pci_extrst_r_r) || b0(S.pcore__r__c_R__pci_rst_p_h)) ? 0 : 1);
    c.set(S.pcore__c_R__rstcsr_ready_h,
          (b0(S.pcore__r__c_R__csrrst_d1_r_h) || b0(S.pcore__r__c_R__csrrst_d2_r_h)) ? 0 : 1);
    c.set(S.pcore__r____IQ1N_0, nb0(S.pcore__r____IQ1_0));
    c.set(S.pcore__r____IQ2N_0, nb0(S.pcore__r____IQ2_0));
    c.set(S.pcore__r____IQ1N_1, nb0(S.pcore__r____IQ1_1));
    c.set(S.pcore__r____IQ2N_1, nb0(S.pcore__r____IQ2_1));
    c.set(S.pcore__r____IQ1N_2, nb0(S.pcore__r____IQ1_2));
    c.set(S.pcore__r____IQ2N_2, nb0(S.pcore__r____IQ2_2));

    // Messages, once per deposit of the display flag.
    if (b0(S.pcore__r__enable_display)) {
        c.set(S.pcore__r__enable_display, 0);
        const uint32_t dv = S.pcore__r__disp_vect;
        if (dv == VEC) {
            if (next == VEC)
                c.display('I', " RESET ASSERT ALL BOXES \n");
            else if (next == 0)
                c.display('I', " RESET DEASSERT ALL BOXES \n");
        } else {
            for (int i : message_order) {
                if (!((dv >> i) & 1))
                    continue;
                const uint32_t now = i == 13 ? b0(S.c_R__core_rst_d4_h) : (next >> i) & 1;
                c.display('I', now ? assert_text[i] : deassert_text[i]);
            }
        }
    }
}
