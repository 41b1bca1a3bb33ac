// PCI bus arbiter of a central function: three requesters (the chip's
// master, REQ0#, REQ1#) granted round robin, the grant parked on the last
// owner, one cycle without a grant between owners.
#include "chip/pci/pci_model.h"

namespace {

// The owner's grant, active low, one-hot in bits 2..0.
uint32_t grant_of(uint32_t owner)
{
    // A count outside 0..2 grants nobody.
    switch (owner) {
    case 0: return 6;
    case 1: return 5;
    case 2: return 3;
    default: return 7;
    }
}

}  // namespace

void pci_parb_clock(Pci_ctx& c)
{
    if (!c.pci_rise())
        return;
    Pci_sigs& S = c.S;
    const Pci_sigs& E = c.E;
    const bool rst = b0(E.pcore__p__parb__RSTP_L);
    // Two stages of the owner's grant. The combinational half compares them to notice a change of
    // owner; neither has a reset, they follow the owner count.
    c.put(S.pcore__p__parb__c_parb__gnt_out_e1r, grant_of(E.pcore__p__parb__c_arb__hpr_count_r));
    c.put(S.pcore__p__parb__c_parb__gnt_out_r, E.pcore__p__parb__c_parb__gnt_out_e1r);
    if (!rst) {
        // Reset leaves the grant parked on requester 0, the chip's master, with no grant counted
        // as in use.
        c.put(S.pcore__p__parb__c_arb__hpr_count_r, 0);
        c.put(S.pcore__p__parb__c_arb__granted_sr, 0);
    } else if (b0(E.pcore__p__parb__c_arb__enable_arb_h)) {
        c.put(S.pcore__p__parb__c_arb__granted_sr, 1);
        const uint32_t pre = E.pcore__p__parb__c_arb__hpr_count_pre & 7;
        // The sum of owner and step reaches at most 5, so one subtraction brings it back to 0..2:
        // owner 2 with step 1 gives 3, hence 0.
        c.put(S.pcore__p__parb__c_arb__hpr_count_r, pre >= 3 ? pre - 3 : pre);
    } else {
        // Holds the grant while FRAME# or IRDY# is active, or for a short wait on an idle bus.
        // Without this, a new owner could be chosen in mid-transaction.
        c.put(S.pcore__p__parb__c_arb__granted_sr,
              (b0(E.pcore__p__parb__c_arb__granted_sr) &&
               (b0(E.pcore__p__c_p__frame_in_d1_pr) || b0(E.pcore__p__c_p__irdy_in_d1_pr))) ||
                  b0(E.pcore__p__parb__idle4two_and_granted));
    }
    c.put(S.pcore__p__parb__bus_idle_delayed, E.pcore__p__parb__bus_idle);
    c.put(S.pcore__p__parb__idle4two_and_granted_d1, E.pcore__p__parb__idle4two_and_granted);
    c.put(S.pcore__p__parb__idle4two_and_granted_d2, E.pcore__p__parb__idle4two_and_granted_d1);
    // Only bit 0, the chip's own master, is registered here.
    c.put(S.c__pciarb_gnt_out_0_l, E.c__pciarb_gnt_out_e1 & 1);
}

void pci_parb_comb(Pci_ctx& c)
{
    Pci_sigs& S = c.S;
    const bool rst = b0(S.pcore__p__parb__RSTP_L);
    const uint32_t idle = nb0(S.pcore__p__c_p__frame_in_d1_pr) & nb0(S.pcore__p__c_p__irdy_in_d1_pr);
    c.set(S.pcore__p__parb__bus_idle, idle);
    const uint32_t granted = b0(S.pcore__p__parb__c_arb__granted_sr);
    // The second delay ends the wait: on a bus that stays idle the term holds for two cycles,
    // granted_sr drops after its third, and arbitration can run again.
    c.set(S.pcore__p__parb__idle4two_and_granted, b0(S.pcore__p__parb__bus_idle_delayed) & idle & granted &
                                                      nb0(S.pcore__p__parb__idle4two_and_granted_d2));

    // Round robin from the requester after the owner.
    const uint32_t req = ~S.c__pciarb_req_in_l & 7;
    // With no request the owner count is not loaded, which is what parks the grant.
    c.set(S.pcore__p__parb__c_arb__enable_arb_h, req != 0 && !granted ? 1 : 0);
    const uint32_t owner = S.pcore__p__parb__c_arb__hpr_count_r & 7;
    auto r = [req](int n) { return (req >> n) & 1; };
    uint32_t aligned;
    // Rotates the requests so that bit 0 is the requester after the owner and bit 2 the owner
    // itself, which thus comes last. Owner 1 with requests 0 and 1 gives binary 110; the lowest
    // set bit is bit 1, so pre is 1 + 2 = 3, which the clocked half turns into requester 0.
    switch (owner % 3) {
    case 0: aligned = (r(0) << 2) | (r(2) << 1) | r(1); break;
    case 1: aligned = (r(1) << 2) | (r(0) << 1) | r(2); break;
    default: aligned = (r(2) << 2) | (r(1) << 1) | r(0); break;
    }
    c.set(S.pcore__p__parb__c_arb__hpr_align_reqs, aligned);
    uint32_t pre = 0;
    if (aligned & 1)
        pre = owner + 1;
    else if (aligned & 2)
        pre = owner + 2;
    else if (aligned & 4)
        pre = owner + 3;
    c.set(S.pcore__p__parb__c_arb__hpr_count_pre, pre & 7);

    // The grants driven: a change of owner passes through no grant.
    uint32_t gnt = 7;
    // Stays at 7, no grant, throughout reset.
    if (rst) {
        const uint32_t now = S.pcore__p__parb__c_parb__gnt_out_r & 7,
                       want = S.pcore__p__parb__c_parb__gnt_out_e1r & 7;
        // On a change from owner 0 to 2 the stages hold 6 and 3, so 7 is driven for one cycle; at
        // the next edge both hold 3 and the new grant goes out.
        if (now == want)
            gnt = now;
        else if (now != 7)
            gnt = 7;
        else
            gnt = want;
    }
    c.set(S.c__pciarb_gnt_out_e1, gnt);
}
