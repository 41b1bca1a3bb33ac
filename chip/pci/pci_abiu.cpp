// The three machines that carry each single-word reference of the ASB
// bridge out: the post buffer toward the outbound queue, CSR accesses and
// accesses into PCI space.
#include "chip/pci/pci_model.h"

// Steps and evaluates three small state machines that share one post buffer. The combinational
// function works out next states and strobes from the current signals, and the clock function then
// loads them into registers, taking its inputs from E. The machine for PCI accesses starts the
// post buffer through ARM_PB_LOAD and is held back in turn by ARM_PBUFF_EMPTY, while the CSR
// machine runs independently of both. Reset forces just the three state registers to idle; the
// other registers follow their inputs even then.
void pci_abiu_clock(Pci_ctx& c)
{
    Pci_sigs& S = c.S;
    const Pci_sigs& E = c.E;
    const bool run = b0(E.pci_asb__RSTF_L);
    c.put(S.pci_asb__abiu_pb__ARM_PB_STATE_R,
          run ? E.pci_asb__abiu_pb__ARM_PB_STATE_NEXT : S._pci_asb__abiu_pb___PB_IDLE);
    c.put(S.pci_asb__abiu_csr__ACSR_STATE_R,
          run ? E.pci_asb__abiu_csr__ACSR_STATE_NEXT : S._pci_asb__abiu_csr___CSR_IDLE);
    c.put(S.pci_asb__abiu_asm__ARM_PSTATE_R,
          run ? E.pci_asb__abiu_asm__ARM_PSTATE_NEXT : S._pci_asb__abiu_asm___AP_IDLE);
    c.put(S.ARM_PB_LD_DATA_R, E.pci_asb__abiu_pb__ARM_PB_STATE_NEXT == S._pci_asb__abiu_pb___PB_FILL);
    // The direction is caught as the buffer is filled, because the request logic still needs it in
    // the data state, when the bus may have moved on.
    if (b0(E.ARM_PB_LD_ADDR))
        c.put(S.pci_asb__abiu_pb__ARM_PB_DIR, E.c_af__write_bh_r);
    // The request follows the post buffer at every edge: held from a load
    // only, it never dropped and the queue logic repeated the access.
    c.put(S.AB_OBQ_REQ_R, E.pci_asb__AB_OBQ_REQ_E1);
    c.put(S.A_CSR_REQ_R, E.pci_asb__abiu_csr__ACSR_CSR_REQ);
    c.put(S.ACSR_DATA_IN_SEL_R, E.pci_asb__ACSR_DATA_IN_SEL_E1);
    c.put(S.pci_asb__abiu_asm__FOQ_QFLUSH_DONE_D1R, E.FOQ_QFLUSH_DONE_R);
    c.put(S.pci_asb__abiu_asm__ARM_IBQ_DBUS_WAIT_R, (E.pci_asb__abiu_asm__ARM_PSTATE_NEXT >> 3) & 1);
    c.put(S.pci_asb__abiu_asm__ARM_IBQ_DDATA_WAIT_R,
          ((E.pci_asb__abiu_asm__ARM_PSTATE_NEXT >> 2) & 1) & nb0(E.FOQ_QFLUSH_DONE_R));
    c.put(S.pci_asb__c_af__dsel_d1_h, E.pci_asb__c_af__dsel_b_h);
    // High for one edge when the data enable rises: samples 0, 1, 1 give 0, 1, 0. The CSR machine
    // waits for this before it takes write data.
    c.put(S.pci_asb__c_af__dsel_rise_d1_h, b0(E.pci_asb__c_af__dsel_b_h) & nb0(E.pci_asb__c_af__dsel_d1_h));
}

void pci_abiu_comb(Pci_ctx& c)
{
    Pci_sigs& S = c.S;
    const uint32_t run = b0(S.pci_asb__RSTF_L);
    const uint32_t dsel = b0(S.pci_asb__c_af__dsel_b_h);
    const uint32_t write = b0(S.c_af__write_bh_r);

    // Post buffer.
    const uint32_t PB_IDLE = S._pci_asb__abiu_pb___PB_IDLE, PB_FILL = S._pci_asb__abiu_pb___PB_FILL,
                   PB_WAIT = S._pci_asb__abiu_pb___PB_OBQ_WAIT, PB_DAT = S._pci_asb__abiu_pb___PB_DAT_OBQ;
    const uint32_t pb = S.pci_asb__abiu_pb__ARM_PB_STATE_R;
    // The load strobe is computed at the end of this function, so a change in it reaches the post
    // buffer on the next evaluation.
    const uint32_t go = b0(S.FOQ_ARM_GO_E1), load = b0(S.pci_asb__ARM_PB_LOAD);
    uint32_t pbn = pb;
    if (pb == PB_IDLE) {
        if (load)
            pbn = PB_FILL;
    } else if (pb == PB_FILL) {
        // If the queue is ready during the fill, the wait state is skipped.
        pbn = go ? PB_DAT : PB_WAIT;
    } else if (pb == PB_WAIT) {
        if (go)
            pbn = PB_DAT;
    } else if (pb == PB_DAT) {
        // A load arriving in the data state refills the buffer at once, without passing through
        // idle.
        pbn = load ? PB_FILL : PB_IDLE;
    } else if (run) {
        c.display('E', "ABIU_PB: bad arm_pb_state decode\n");
    }
    c.set(S.pci_asb__abiu_pb__ARM_PB_STATE_NEXT, pbn);
    c.set(S.ARM_PB_LD_ADDR, pbn == PB_FILL);
    // Low in the wait state only, so a new PCI access can be accepted while the buffer is in its
    // fill or data state.
    c.set(S.pci_asb__ARM_PBUFF_EMPTY, pb != PB_WAIT);
    // The request stays up through fill and wait; in the data state a write keeps it and a read
    // drops it.
    c.set(S.pci_asb__AB_OBQ_REQ_E1,
          (pbn == PB_IDLE || (pbn == PB_DAT && !b0(S.pci_asb__abiu_pb__ARM_PB_DIR))) ? 0 : 1);

    // CSR accesses.
    const uint32_t C_IDLE = S._pci_asb__abiu_csr___CSR_IDLE, C_RWAIT = S._pci_asb__abiu_csr___CSR_RDATA_WAIT,
                   C_RDBE = S._pci_asb__abiu_csr___CSR_RDATA_DBE_WAIT,
                   C_WBUF = S._pci_asb__abiu_csr___CSR_WBUFF_WAIT,
                   C_WDATA = S._pci_asb__abiu_csr___CSR_WDATA_WAIT;
    const uint32_t cr = S.pci_asb__abiu_csr__ACSR_STATE_R;
    const uint32_t ack = b0(S.CSR_A_ACK_R), rise = b0(S.pci_asb__c_af__dsel_rise_d1_h);
    uint32_t cn;
    if (cr == C_IDLE)
        cn = !b0(S.pci_asb__c_af__ACSR_CSR_ACCESS) ? C_IDLE : !write ? C_RWAIT : rise ? C_WDATA : C_WBUF;
    else if (cr == C_RWAIT)
        cn = !ack ? C_RWAIT : dsel ? C_IDLE : C_RDBE;
    else if (cr == C_RDBE)
        cn = dsel ? C_IDLE : C_RDBE;
    else if (cr == C_WBUF)
        cn = rise ? C_WDATA : C_WBUF;
    else if (cr == C_WDATA)
        cn = ack ? C_IDLE : C_WDATA;
    else {
        if (run)
            c.display('E', "Bad ACSR_STATE decode\n");
        // An undecodable state falls back to idle here, whereas the post buffer stays in its
        // state.
        cn = C_IDLE;
    }
    c.set(S.pci_asb__abiu_csr__ACSR_STATE_NEXT, cn);
    // Based on the next state, so the request drops in the same evaluation that sees the
    // acknowledge.
    c.set(S.pci_asb__abiu_csr__ACSR_CSR_REQ, (cn == C_WDATA || cn == C_RWAIT) ? 1 : 0);
    c.set(S.pci_asb__AC_CSR_DBE_ACTIVE, cn != C_IDLE);
    c.set(S.pci_asb__ACSR_DATA_IN_SEL_E1, (cr != C_WDATA && cn == C_WDATA) ? 1 : 0);
    c.set(S.ACSR_READ_SEL, (cr == C_RWAIT && cn != C_RWAIT) ? 1 : 0);
    // Read data goes straight out if the data enable is high when the acknowledge comes. Otherwise
    // the machine waits in RDATA_DBE_WAIT and HDATA_ODATA_SEL marks the later hand-over, so the
    // two selects are never high together.
    c.set(S.RDATA_ODATA_SEL, (cr == C_RWAIT && cn == C_IDLE) ? 1 : 0);
    c.set(S.HDATA_ODATA_SEL, (cr == C_RDBE && cn == C_IDLE) ? 1 : 0);

    // Accesses into PCI space: one bit after another, in a fixed order.
    const uint32_t ar = S.pci_asb__abiu_asm__ARM_PSTATE_R;
    const uint32_t empty = b0(S.pci_asb__ARM_PBUFF_EMPTY);
    // Starts from the previous next state, which is kept if no state bit is found below.
    uint32_t an = S.pci_asb__abiu_asm__ARM_PSTATE_NEXT;
    auto check = [&](uint32_t value, const char* text) {
        if (run && ar != value)
            c.display('E', text);
    };
    // The first set bit decides, in the order 5, 4, 2, 3, 1, 0; check reports a register that
    // holds other bits as well. Bit 2 comes before bit 3, so the order of the branches matters for
    // such values.
    if ((ar >> 5) & 1) {
        check(S._pci_asb__abiu_asm___AP_IDLE, "Case Error: ARM_PSTATE_R != _AP_IDLE\n");
        if (!b0(S.pci_asb__c_af__ARM_PCI_ACCESS))
            an = S._pci_asb__abiu_asm___AP_IDLE;
        else if (write && dsel && empty)
            an = S._pci_asb__abiu_asm___WDATA_BUFF;
        else if (write)
            an = S._pci_asb__abiu_asm___WBUFF_WAIT;
        else if (empty)
            an = S._pci_asb__abiu_asm___RDD_WAIT;
        else
            an = S._pci_asb__abiu_asm___RBUFF_WAIT;
    } else if ((ar >> 4) & 1) {
        check(S._pci_asb__abiu_asm___RBUFF_WAIT, "Case Error: ARM_PSTATE_R != _RBUFF_WAIT\n");
        an = empty ? S._pci_asb__abiu_asm___RDD_WAIT : S._pci_asb__abiu_asm___RBUFF_WAIT;
    } else if ((ar >> 2) & 1) {
        check(S._pci_asb__abiu_asm___RDD_WAIT, "Case Error: ARM_PSTATE_R != _RDD_WAIT\n");
        // A finished queue flush ends the read even if data is available, so it is tested first.
        if (b0(S.pci_asb__abiu_asm__FOQ_QFLUSH_DONE_D1R))
            an = S._pci_asb__abiu_asm___AP_IDLE;
        else if (!b0(S.FIQ_ARM_DDATA_AVAIL))
            an = S._pci_asb__abiu_asm___RDD_WAIT;
        else if (dsel)
            an = S._pci_asb__abiu_asm___AP_IDLE;
        else
            an = S._pci_asb__abiu_asm___RDD_DBE_WAIT;
    } else if ((ar >> 3) & 1) {
        check(S._pci_asb__abiu_asm___RDD_DBE_WAIT, "Case Error: ARM_PSTATE_R != _RDD_DBE_WAIT\n");
        an = dsel ? S._pci_asb__abiu_asm___AP_IDLE : ar;
    } else if ((ar >> 1) & 1) {
        check(S._pci_asb__abiu_asm___WBUFF_WAIT, "Case Error: ARM_PSTATE_R != _WBUFF_WAIT\n");
        an = (dsel && empty) ? S._pci_asb__abiu_asm___WDATA_BUFF : S._pci_asb__abiu_asm___WBUFF_WAIT;
    } else if (ar & 1) {
        check(S._pci_asb__abiu_asm___WDATA_BUFF, "Case Error: ARM_PSTATE_R != _WDATA_BUFF\n");
        an = S._pci_asb__abiu_asm___AP_IDLE;
    } else if (run) {
        c.display('E', "ABIU_PSM: bad ARM_PSTATE_R decode\n");
    }
    c.set(S.pci_asb__abiu_asm__ARM_PSTATE_NEXT, an);
    // Loads the post buffer for write data, or once on entry to RDD_WAIT: going from 0x20 to 0x04
    // gives 1, staying at 0x04 gives 0. Without the test on the old state a waiting read would
    // load again at every clock.
    c.set(S.pci_asb__ARM_PB_LOAD, ((an & 1) || (((an >> 2) & 1) && !((ar >> 2) & 1))) ? 1 : 0);
    c.set(S.pci_asb__PCI_OBQ_DBE_ACTIVE, ((an >> 3) | (an >> 1)) & 1);
    c.set(S.AB_ARM_IBQ_DREAD, b0(S.pci_asb__abiu_asm__ARM_IBQ_DDATA_WAIT_R) & b0(S.pci_asb__c_af__dsel_d1_h));
    c.set(S.AB_ARM_IBQ_READ, b0(S.pci_asb__abiu_asm__ARM_IBQ_DBUS_WAIT_R) & b0(S.pci_asb__c_af__dsel_d1_h));
}
