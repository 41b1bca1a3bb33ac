// ARM-side outbound queue logic: turns the core's PCI-space accesses into
// outbound-queue entries (PCI address and command, merged write bursts,
// prefetch lengths for reads), reserves queue space for DMA bursts and
// passes the DMA controller's entries through.
#include "chip/pci/pci_model.h"
#include "chip/pci/pci_skip.h"

// Takes a core access from the slave bridge, holds its address, byte enables and data, and writes
// it to the outbound queue as an address entry, followed by a data entry for a write. The osm
// machine picks what enters the queue, the qdma machine keeps room for DMA bursts, and the QWMERGE
// registers let consecutive memory writes share one address entry. The clocked functions compute
// registers from E and store them in S; afoq_comb_rules then derives the next states and load
// selects that the following core edge uses.
#define F(x) pcore__afoq__##x

namespace {

// Fields of the control-register snapshot taken with the address.
struct Snap {
    // base and mask line up with PCI address bits 30-20, and a set mask bit takes that address bit
    // out of the comparison. io supplies the upper 16 bits of an I/O address.
    uint32_t base, mask, pflen, rdtype, en, io;
};
// Unpacks the two words packed in pci_afoq_main_clock: base in bits 0-10, mask in 11-21, pflen in
// 22-24, rdtype in 25, en in 26 and io in 27-42, across the word boundary. A change of layout has
// to be made in both places.
Snap snap_fields(const Data& d)
{
    const uint32_t* v = d.raw_words();
    return {v[0] & 0x7ff,     (v[0] >> 11) & 0x7ff, (v[0] >> 22) & 7,
            (v[0] >> 25) & 1, (v[0] >> 26) & 1,     pci_vec_extract(v, 42, 27) & 0xffff};
}

}  // namespace

void pci_afoq_main_clock(Pci_ctx& c)
{
    if (!c.core_rise())
        return;
    Pci_sigs& S = c.S;
    const Pci_sigs& E = c.E;
    const bool run = b0(E.F(RSTF_L));
    c.put(S.F(RSTF_L), E.c__pcore_rst_r_l);

    // 1. The core transaction and the register snapshot.
    if (b0(E.ARM_PB_LD_ADDR)) {
        // The core address gives only PCI address bits 28-2; this register supplies bits 30-29
        // and, kept apart in bit 30 of the held word address, PCI bit 31. With a core word address
        // of 4 and uab 5, the held value is 0x48000004 and the memory address becomes 0xA0000010.
        const uint32_t uab = E.pcore__CRB_PCI_ADDR_EXT_UAB_R;
        c.put(S.F(ARM_PB_ADDR_R),
              (E.c_af__obq_addr_r & 0x7ffffff) | ((uab & 3) << 27) | (((uab >> 2) & 1) << 30));
        c.put(S.F(ARM_PB_NRW_R), E.c_af__write_bh_r);
        c.put(S.F(ARM_PB_BE_R), E.c_af__obq_be_r);
        // The settings are copied with the address, so a later write to the control registers
        // can't change how the access already held is decoded.
        uint32_t* snap = c.core.F(ARM_PB_CSR_DATA_SNAP_R)->raw_words();
        const uint32_t io = E.pcore__CRB_PCI_ADDR_EXT_IO_R & 0xffff;
        c.put(snap[0],
              (E.pcore__CRB_PF_MEM_BASE_ADDR_R & 0x7ff) | ((E.pcore__CRB_PF_MEM_CMP_MASK_R & 0x7ff) << 11) |
                  ((E.pcore__CRB_PF_MEM_PF_LEN_R & 7) << 22) | (b0(E.pcore__CRB_PF_MEM_READ_TYPE_R) << 25) |
                  (b0(E.pcore__CRB_PF_MEM_EN_R) << 26) | (io << 27));
        // The first word has room for the low five bits of io only. For io 0xABCD it holds 0x0D in
        // bits 27-31, and the remaining 0x55E goes here.
        c.put(snap[1], io >> 5);
    }
    // The word comes from the bridge's FIFO output register: its delayed
    // copy still holds the word before while a burst moves one word every
    // two clocks.
    if (b0(E.ARM_PB_LD_DATA_R))
        c.put(S.F(ARM_PB_DATA_R), E.pci_asb__pci_dp__c_af__write_data);
    c.put(S.F(AOQ_ARM_PB_BE_D1R), E.F(ARM_PB_BE_R));

    // 5, 6. Space for DMA bursts.
    if (!b0(E.F(AOQ_DMA_RSPACE)))
        c.put(S.F(QARM_15REQ_R), E.DMA_OBQ_REQ9_R);
    c.put(S.F(qdma__QDMA_STATE_R), run ? E.F(qdma__QDMA_STATE_NEXT) : S._pcore__afoq__qdma___QDMA_IDLE);

    // 7. The outbound machine and its controls.
    const uint32_t next = E.F(osm__QSTATE_NEXT);
    c.put(S.F(osm__QSTATE_R), run ? next : S._pcore__afoq__osm___Q_AVAIL);
    // Decoded from the next state so that the flag is already right in the first clock of the new
    // state, when FOQ_ARM_GO_E1 reads it.
    c.put(S.F(osm__DATA_GO_STATE_R), next == S._pcore__afoq__osm___Q_DATA ||
                                         next == S._pcore__afoq__osm___Q_MDATA ||
                                         next == S._pcore__afoq__osm___Q_MAVAIL);
    // Sits at 31 outside Q_MAVAIL and counts down inside it. An open write burst therefore waits
    // up to 32 core clocks for a matching write before the machine gives up on it.
    c.put(S.F(OBQ_MDLY_CNT_R), b0(E.F(AOS_MERGE_WAIT)) ? (E.F(OBQ_MDLY_CNT_R) - 1) & 31 : 31);
    // Remembers, when a flush begins, whether a read caused it. AOS_QFLUSH_LAST_E1 is raised only
    // in that case, so a flush caused by a write ends without a done signal.
    if (!run)
        c.put(S.F(AOQ_READ_FLUSH_R), 0);
    else if (b0(E.F(AOS_QFLUSH_INIT_E1)))
        c.put(S.F(AOQ_READ_FLUSH_R), nb0(E.F(ARM_PB_NRW_R)));
    c.put(S.FOQ_QFLUSH_DONE_R, E.F(AOS_QFLUSH_LAST_E1));
    c.put(S.pcore__A_OBQ_SET_OWN, E.F(AOS_SET_OWN_E1));
    // The strobe is set on the edge that enters the state, while the entry fields are loaded from
    // that state one edge later. The write strobe thus leads its data by one core clock.
    c.put(S.pcore__A_OBQ_WRITE_E1, E.F(AOS_OBQ_WRITE_E2));

    // 8. Write merging.
    const uint32_t incr = E.F(QWMERGE_ADDR_INCR);
    // Keeps the word address expected next. The upper bits come from the held address and only the
    // low ten are incremented; PCI bit 31 moves from bit 30 to bit 29, where QWMERGE_MATCH looks
    // for it.
    if (b0(E.F(QLD_WMERGE_ADDR))) {
        const uint32_t a = E.F(ARM_PB_ADDR_R);
        c.put(S.F(QWMERGE_ADDR_R), (((a >> 30) & 1) << 29) | (a & 0x1ffffc00) | (incr & 0x3ff));
    } else {
        c.put(S.F(QWMERGE_ADDR_R), (E.F(QWMERGE_ADDR_R) & ~0x3ffu) | (incr & 0x3ff));
    }
    // Carry out of the low ten bits, meaning that the next word starts a new 4 KB block. Low bits
    // 0x3ff give an increment of 0x400, so the address wraps to 0 and this is set. It lasts one
    // clock, during Q_DATA or Q_MDATA, which is when the machine must leave for Q_AVAIL instead of
    // waiting to merge.
    c.put(S.F(QWMERGE_ADDR_WRAP_R), (incr >> 10) & 1);
    // Bit 4 is the full mark: 15 becomes 16, and QWMERGE_MATCH then refuses further words. A
    // merged burst is therefore at most 16 words long.
    c.put(S.F(QWMERGE_DLEN_R),
          b0(E.F(QLD_DLEN_INCR)) ? (E.F(QWMERGE_DLEN_R) & 15) + 1 : E.F(QWMERGE_DLEN_E1));
    const uint32_t all = (E.F(ARM_PB_BE_R) & 15) == 15;
    // The first word sets the flag and later words can only clear it, so it stays on just while
    // the whole burst has had its four byte enables set.
    if (b0(E.F(QLD_DLEN_INIT)))
        c.put(S.F(QWMERGE_MWI_R), all);
    else if (b0(E.F(QLD_DLEN_INCR)))
        c.put(S.F(QWMERGE_MWI_R), b0(E.F(QWMERGE_MWI_R)) & all);
}

// 9. Entry fields; where several selects are on, the first wins. Then
// the checks.
void pci_afoq_entry_clock(Pci_ctx& c)
{
    if (!c.core_rise())
        return;
    Pci_sigs& S = c.S;
    const Pci_sigs& E = c.E;
    const bool run = b0(E.F(RSTF_L));
    const uint32_t next = E.F(osm__QSTATE_NEXT);
    const bool oad_addr = b0(E.F(QLD_OAD_ADDR)), oad_data = b0(E.F(QLD_OAD_DATA)), dma = b0(E.F(QLD_DMA));
    const bool obe = b0(E.F(QLD_OBE_BE)), obl = b0(E.F(QLD_OBL_BE));
    // An address entry takes the decoded PCI address, a data entry the held word, and a DMA entry
    // the controller's own. With no select on, the previous value stays.
    if (oad_addr)
        c.put(S.pcore__A_OBQ_AD, E.F(AOQ_ADDR));
    else if (oad_data)
        c.put(S.pcore__A_OBQ_AD, E.F(ARM_PB_DATA_R));
    else if (dma)
        c.put(S.pcore__A_OBQ_AD, E.DMA_O_AD);
    // The field carries the bus command with an address and the byte enables with data. PCI
    // enables are active low, hence the inversion: a write of byte 0 alone goes from 1 to 14.
    if (obe)
        c.put(S.pcore__A_OBQ_CMDBE, ~E.F(AOQ_ARM_PB_BE_D1R) & 15);
    else if (oad_addr)
        c.put(S.pcore__A_OBQ_CMDBE, E.F(AOQ_TYPE));
    else if (dma)
        c.put(S.pcore__A_OBQ_CMDBE, E.DMA_O_CMDBE);
    c.put(S.pcore__A_OBQ_BL, E.F(AOQ_XBL_W));
    c.put(S.pcore__A_OBQ_ALL_BYTES, E.F(AOQ_XMWI_W));

    if (!run)
        return;
    const bool trans = b0(E.DMA_OBQ_TRANS_E1R);
    if ((trans || b0(E.DMA_OBQ_STRANS_E2R)) && !b0(E.FOQ_DMA_HSPACE))
        c.display('E', "FOQ: Transaction active without space being locked\n");
    if (oad_addr && (oad_data || dma))
        c.display('E', "MULTIPLE ACTIVE: FOQ: Multiple OAD selects active\n");
    if (obl && dma)
        c.display('E', "MULTIPLE ACTIVE: FOQ: Multiple OBL selects active\n");
    if (obe && (oad_addr || dma))
        c.display('E', "MULTIPLE ACTIVE: FOQ: Multiple OBE selects active\n");
    if (b0(E.DMA_OBQ_REQ9_R) && b0(E.DMA_OBQ_REQ17_R))
        c.display('E', "AFOQ_QDMA: multiple requests active\n");
    // The DMA entry is written only if the machine is in or entering Q_DMA in the clock where the
    // transaction is signalled.
    if (trans && next != S._pcore__afoq__osm___Q_DMA)
        c.display('E', "FOQ: DMA transaction will be missed\n");
    if (E.F(osm__QSTATE_R) == S._pcore__afoq__osm___Q_MADDR && !b0(E.AB_OBQ_REQ_R))
        c.display('E', "FOQ: AB_OBQ_REQ_R went away when merging data\n");
    if ((next == S._pcore__afoq__osm___Q_DATA || next == S._pcore__afoq__osm___Q_MADDR) &&
        !b0(E.F(ARM_PB_NRW_R)))
        c.display('E', "arm_foq: ERROR qstate machine in write state during read\n");
}

namespace {

void afoq_clock_rules(Pci_ctx& c)
{
    pci_afoq_main_clock(c);
    pci_afoq_entry_clock(c);
}

void afoq_comb_rules(Pci_ctx& c)
{
    Pci_sigs& S = c.S;
    const bool run = b0(S.F(RSTF_L));
    const Snap sn = snap_fields(*c.core.F(ARM_PB_CSR_DATA_SNAP_R));
    c.set(S.F(AFOQ_SNAP_PFMEMBASEAD_R), sn.base);
    c.set(S.F(AFOQ_SNAP_PFMEMCMPMSK_R), sn.mask);
    c.set(S.F(AFOQ_SNAP_PF_MEMPFLEN_R), sn.pflen);
    c.set(S.F(AFOQ_SNAP_PFMEMRDTYPE_R), sn.rdtype);
    c.set(S.F(AFOQ_SNAP_PF_MEM_EN_R), sn.en);
    c.set(S.F(AFOQ_SNAP_PCIADREXTIO_R), sn.io);

    const uint32_t a = S.F(ARM_PB_ADDR_R);
    const bool write = b0(S.F(ARM_PB_NRW_R));
    const bool mem = b0(S.c_af__PCI_MEM_REGION_R), io = b0(S.c_af__PCI_IO_REGION_R);
    const bool cfg1 = b0(S.c_af__PCI_CFG1_REGION_R), cfg0 = b0(S.c_af__PCI_CF0_ORIG_REG_R);
    const bool cfg0pc = b0(S.c_af__PCI_CFG0PC_REGION_R);

    // 2. The prefetchable block: address bits 30-20, mask bits excluded.
    c.set(S.F(AOQ_PF_REGION), mem && sn.en && ((((a >> 18) ^ sn.base) & ~sn.mask & 0x7ff) == 0));
    const bool pf = b0(S.F(AOQ_PF_REGION));

    // 3. The PCI address; an I/O access names its lowest enabled byte.
    const uint32_t be = S.F(AOQ_ARM_PB_BE_D1R);
    const uint32_t b0_ = be & 1, b1 = (be >> 1) & 1, b2 = (be >> 2) & 1, b3 = (be >> 3) & 1;
    // Gives 0 for enables 0001, 1 for 0010, 2 for 0100 and 3 for 1000, since PCI I/O addresses are
    // byte addresses and must agree with the enables.
    c.set(S.F(IO_AD), ((~(b1 | b0_) & 1) << 1) | ((b1 & ~b0_) | (b3 & ~b2 & ~b0_)));
    const uint32_t mem_addr = (((a >> 30) & 1) << 31) | ((a & 0x1fffffff) << 2);
    uint32_t addr;
    if (mem)
        addr = mem_addr;
    else if (io)
        addr = (sn.io << 16) | ((a & 0x3fff) << 2) | (S.F(IO_AD) & 3);
    else if (!cfg1 && !cfg0 && !cfg0pc)
        addr = mem_addr;
    else if (cfg1)
        addr = ((a & 0x3fffff) << 2) | 1;
    else if (cfg0)
        addr = (a & 0x3fffff) << 2;
    else {
        // The device number, core address bits 15-11, becomes a one-hot select on address bits
        // 11-31. Core address 0x13C01804 names device 3, register 4, and yields 0x4004. Numbers
        // above 20 have no line left and select nothing.
        const uint32_t d = (a >> 9) & 31;
        addr = (d <= 20 ? 1u << (11 + d) : 0) | ((a & 0x1ff) << 2);
    }
    c.set(S.F(AOQ_ADDR), addr);

    // 4. The bus command.
    uint32_t type;
    // PCI command codes. A memory read uses 6 outside the prefetchable block, and 12 or 14 inside
    // it by the snapshot's read type. The final branch is left for accesses of no decoded memory,
    // I/O or configuration region.
    if (mem)
        type = write ? 7 : !pf ? 6 : sn.rdtype ? 12 : 14;
    else if (io)
        type = write ? 3 : 2;
    else if (cfg1 || cfg0 || cfg0pc)
        type = write ? 11 : 10;
    else
        type = write ? 1 : 0;
    c.set(S.F(AOQ_TYPE), type);

    // 6. The DMA space reservation machine.
    const uint32_t IDLE = S._pcore__afoq__qdma___QDMA_IDLE, SWAIT = S._pcore__afoq__qdma___QDMA_SWAIT,
                   LOCK = S._pcore__afoq__qdma___QDMA_LOCK, END1 = S._pcore__afoq__qdma___QDMA_END1,
                   END2 = S._pcore__afoq__qdma___QDMA_END2, END3 = S._pcore__afoq__qdma___QDMA_END3,
                   END4 = S._pcore__afoq__qdma___QDMA_END4;
    const bool req9 = b0(S.DMA_OBQ_REQ9_R), req17 = b0(S.DMA_OBQ_REQ17_R);
    const bool f15 = b0(S.pcore__OBQ_15X4FREE_R), f23 = b0(S.pcore__OBQ_23X4FREE_R);
    // A request moves to LOCK once its free-space flag is on, waiting in SWAIT until then. LOCK
    // lasts while either request is up; the four END states then keep the space reserved for four
    // more clocks before IDLE.
    const uint32_t qd = S.F(qdma__QDMA_STATE_R);
    uint32_t qdn = qd;
    if (qd == IDLE) {
        if (req9)
            qdn = f15 ? LOCK : SWAIT;
        else if (req17)
            qdn = f23 ? LOCK : SWAIT;
    } else if (qd == SWAIT) {
        if ((f15 && req9) || (f23 && req17))
            qdn = LOCK;
    } else if (qd == LOCK) {
        if (!req9 && !req17)
            qdn = END1;
    } else if (qd == END1) {
        qdn = END2;
    } else if (qd == END2) {
        qdn = END3;
    } else if (qd == END3) {
        qdn = END4;
    } else if (qd == END4) {
        qdn = IDLE;
    } else if (run) {
        c.display('E', "FOQ: qdma_state_r is messed up\n");
    }
    c.set(S.F(qdma__QDMA_STATE_NEXT), qdn);
    c.set(S.F(FOQ_DMA_HSPACE_E1), qdn == LOCK);
    c.set(S.FOQ_DMA_HSPACE, qd == LOCK);
    c.set(S.F(AOQ_DMA_RSPACE), qd != IDLE);
    c.set(S.F(AOQ_DMA_WSPACE), qd == SWAIT);

    // 5. Room for the core.
    const bool r15 = b0(S.F(QARM_15REQ_R));
    // The core needs its own small margin in any case. While a DMA reservation is active, the core
    // is also kept out when the flag for that burst size drops. QARM_15REQ_R says which size: it
    // follows the request until the machine leaves IDLE and is frozen from then on.
    c.set(S.F(QARM_FULL),
          !b0(S.pcore__OBQ_6X3FREE_R) ||
              (b0(S.F(AOQ_DMA_RSPACE)) && ((!f15 && r15) || (!b0(S.pcore__OBQ_23X4FREE_R) && !r15))));

    // 8. Whether the new write continues the burst being built.
    const uint32_t mw = S.F(QWMERGE_ADDR_R);
    const bool wrap = b0(S.F(QWMERGE_ADDR_WRAP_R));
    // A match needs a memory write, a burst below 16 words, no 4 KB crossing and exactly the
    // expected address. Anything else starts a new address entry.
    c.set(S.F(QWMERGE_MATCH), mem && !wrap && write && !((S.F(QWMERGE_DLEN_R) >> 4) & 1) &&
                                  ((mw >> 29) & 1) == ((a >> 30) & 1) &&
                                  (mw & 0x1fffffff) == (a & 0x1fffffff));

    // 7. The outbound machine.
    const uint32_t AVAIL = S._pcore__afoq__osm___Q_AVAIL, FULL = S._pcore__afoq__osm___Q_FULL,
                   IMDMA = S._pcore__afoq__osm___Q_IMDMA, DMA = S._pcore__afoq__osm___Q_DMA,
                   ADDR = S._pcore__afoq__osm___Q_ADDR, DATA = S._pcore__afoq__osm___Q_DATA,
                   MAVAIL = S._pcore__afoq__osm___Q_MAVAIL, MADDR = S._pcore__afoq__osm___Q_MADDR,
                   MDATA = S._pcore__afoq__osm___Q_MDATA, FLUSH = S._pcore__afoq__osm___Q_FLUSH;
    const bool trans = b0(S.DMA_OBQ_TRANS_E1R), strans = b0(S.DMA_OBQ_STRANS_E2R);
    const bool full = b0(S.F(QARM_FULL)), req = b0(S.AB_OBQ_REQ_R), obq = b0(S.c_af__PCI_OBQ_REGION_R);
    const bool match = b0(S.F(QWMERGE_MATCH));
    const uint32_t r = S.F(osm__QSTATE_R);
    uint32_t n = r;
    if (r == AVAIL) {
        // DMA goes first. When the queue is full and a DMA burst is waiting for space, the machine
        // parks in Q_IMDMA, so the core can't take the space as it frees up. A request outside the
        // outbound regions goes to Q_FLUSH and waits for the queue to empty.
        n = trans                               ? DMA
            : strans                            ? IMDMA
            : (full && b0(S.F(AOQ_DMA_WSPACE))) ? IMDMA
            : full                              ? FULL
            : !req                              ? AVAIL
            : obq                               ? ADDR
                                                : FLUSH;
    } else if (r == FLUSH) {
        n = b0(S.pcore__OBQ_EMPTY_R) ? AVAIL : FLUSH;
    } else if (r == FULL) {
        n = trans ? DMA : full ? FULL : AVAIL;
    } else if (r == IMDMA) {
        n = trans ? DMA : IMDMA;
    } else if (r == DMA) {
        n = b0(S.F(FOQ_DMA_HSPACE_E1)) ? DMA : full ? FULL : AVAIL;
    } else if (r == ADDR) {
        // A request still on after the address brings a data entry. For a read the address entry
        // stands alone.
        n = req ? DATA : trans ? DMA : AVAIL;
    } else if (r == MADDR) {
        n = MDATA;
    } else if (r == DATA || r == MDATA || r == MAVAIL) {
        // Once a data word is out, a following write that matches goes through Q_MADDR, which
        // writes no queue entry but gives the merge registers a clock to advance.
        n = trans                      ? DMA
            : (strans || full)         ? AVAIL
            : (req && !obq)            ? FLUSH
            : (req && match)           ? MADDR
            : req                      ? ADDR
            : r != MAVAIL              ? (wrap ? AVAIL : MAVAIL)
            : S.F(OBQ_MDLY_CNT_R) != 0 ? MAVAIL
                                       : AVAIL;
    } else if (run) {
        c.display('E', "FOQ: qstate_r messed up\n");
    }
    c.set(S.F(osm__QSTATE_NEXT), n);

    const bool in_data = r == DATA || r == MDATA;
    c.set(S.FOQ_ARM_GO_E1,
          (r == AVAIL || (b0(S.F(osm__DATA_GO_STATE_R)) && obq)) && !full && req && !trans && !strans);
    // The burst is complete, and its ownership passed on, when no further word can join it: on
    // leaving the data or merge-wait states for anything but another merge, after an address
    // without data, or at the end of DMA.
    c.set(S.F(AOS_SET_OWN_E1), (r == MAVAIL && n == AVAIL) ||
                                   ((in_data || r == MAVAIL) && n != MADDR && n != MAVAIL) ||
                                   (r == ADDR && n != DATA) || (r == DMA && n != DMA));
    c.set(S.F(AOS_OBQ_WRITE_E2), n == ADDR || n == DATA || n == MDATA || (n == DMA && trans));
    c.set(S.F(AOS_QFLUSH_INIT_E1), r != FLUSH && n == FLUSH);
    c.set(S.F(AOS_QFLUSH_LAST_E1), r == FLUSH && n != FLUSH && b0(S.F(AOQ_READ_FLUSH_R)));
    c.set(S.F(AOS_MERGE_WAIT), r == MAVAIL);
    c.set(S.F(QLD_WMERGE_ADDR), r == ADDR || r == MADDR);
    c.set(S.F(QLD_DLEN_INIT), n == ADDR);
    c.set(S.F(QLD_DLEN_INCR), n == MADDR);
    c.set(S.F(QLD_OAD_ADDR), r == ADDR);
    c.set(S.F(QLD_OAD_DATA), in_data);
    c.set(S.F(QLD_DMA), r == DMA);
    c.set(S.F(QLD_OBL_BE), r == ADDR && !pf && !write);
    c.set(S.F(QLD_OBE_BE), in_data);

    // 8. Burst address and length.
    c.set(S.F(QWMERGE_ADDR_INCR), b0(S.F(QLD_WMERGE_ADDR)) ? (a & 0x3ff) + 1 : mw & 0x3ff);
    // For a prefetched read this becomes the number of words to fetch, so length code 3 asks for
    // 8. A write starts at 1 and grows with merging.
    uint32_t init = 1;
    if (pf && !write) {
        static const uint32_t len[8] = {1, 2, 4, 8, 16, 0, 16, 0};
        init = len[sn.pflen];
        if (run && sn.pflen == 6)
            c.display('E', "Case Error: AFOQ_SNAP_PF_MEMPFLEN_R != 3'b100\n");
        if (run && sn.pflen == 7)
            c.display('E', "Case Error: AFOQ_SNAP_PF_MEMPFLEN_R != 3'b101\n");
    }
    c.set(S.F(QWMERGE_DLEN_INIT_E1), init);
    c.set(S.F(QWMERGE_DLEN_E1), b0(S.F(QLD_DLEN_INIT)) ? init : S.F(QWMERGE_DLEN_R));

    // 9. The length field carries a single read's active-low byte enables.
    const bool dma = b0(S.F(QLD_DMA));
    c.set(S.F(AOQ_XBL_W), b0(S.F(QLD_OBL_BE)) ? ~S.F(ARM_PB_BE_R) & 15
                          : dma               ? S.DMA_O_BL
                                              : S.F(QWMERGE_DLEN_R));
    c.set(S.F(AOQ_XMWI_W), dma ? S.DMA_O_ALL_BYTES : S.F(QWMERGE_MWI_R));
}

}  // namespace

void pci_afoq_clock(Pci_ctx& c)
{
    if (!c.core_rise())
        return;  // its registers move on the core clock's rising edge only
    // The signals from other units that the clocked rules read. A rule that starts reading another
    // one needs it added here, as this list is what the memo call is given to judge by.
    static const Pci_field in[] = {&Pci_sigs::c__pcore_rst_r_l,
                                   &Pci_sigs::ARM_PB_LD_ADDR,
                                   &Pci_sigs::pcore__CRB_PCI_ADDR_EXT_UAB_R,
                                   &Pci_sigs::c_af__obq_addr_r,
                                   &Pci_sigs::c_af__write_bh_r,
                                   &Pci_sigs::c_af__obq_be_r,
                                   &Pci_sigs::pcore__CRB_PCI_ADDR_EXT_IO_R,
                                   &Pci_sigs::pcore__CRB_PF_MEM_BASE_ADDR_R,
                                   &Pci_sigs::pcore__CRB_PF_MEM_CMP_MASK_R,
                                   &Pci_sigs::pcore__CRB_PF_MEM_PF_LEN_R,
                                   &Pci_sigs::pcore__CRB_PF_MEM_READ_TYPE_R,
                                   &Pci_sigs::pcore__CRB_PF_MEM_EN_R,
                                   &Pci_sigs::ARM_PB_LD_DATA_R,
                                   &Pci_sigs::pci_asb__pci_dp__c_af__write_data,
                                   &Pci_sigs::DMA_OBQ_REQ9_R,
                                   &Pci_sigs::DMA_OBQ_REQ17_R,
                                   &Pci_sigs::DMA_O_AD,
                                   &Pci_sigs::DMA_O_CMDBE,
                                   &Pci_sigs::DMA_OBQ_TRANS_E1R,
                                   &Pci_sigs::DMA_OBQ_STRANS_E2R,
                                   &Pci_sigs::AB_OBQ_REQ_R};
    pci_memo_clock(c, PCI_MEMO_AFOQ, in, [&] { afoq_clock_rules(c); });
}

void pci_afoq_comb(Pci_ctx& c)
{
    // Inputs of the combinational rules, without the unit's own registers. The skip below is
    // decided with this list, so a signal left out could leave stale outputs.
    static const Pci_field in[] = {&Pci_sigs::c_af__PCI_MEM_REGION_R,
                                   &Pci_sigs::c_af__PCI_IO_REGION_R,
                                   &Pci_sigs::c_af__PCI_CFG1_REGION_R,
                                   &Pci_sigs::c_af__PCI_CF0_ORIG_REG_R,
                                   &Pci_sigs::c_af__PCI_CFG0PC_REGION_R,
                                   &Pci_sigs::c_af__PCI_OBQ_REGION_R,
                                   &Pci_sigs::DMA_OBQ_REQ9_R,
                                   &Pci_sigs::DMA_OBQ_REQ17_R,
                                   &Pci_sigs::pcore__OBQ_6X3FREE_R,
                                   &Pci_sigs::pcore__OBQ_15X4FREE_R,
                                   &Pci_sigs::pcore__OBQ_23X4FREE_R,
                                   &Pci_sigs::DMA_OBQ_TRANS_E1R,
                                   &Pci_sigs::DMA_OBQ_STRANS_E2R,
                                   &Pci_sigs::AB_OBQ_REQ_R,
                                   &Pci_sigs::pcore__OBQ_EMPTY_R,
                                   &Pci_sigs::DMA_O_BL,
                                   &Pci_sigs::DMA_O_ALL_BYTES};
    if (pci_memo_skip(c, PCI_MEMO_AFOQ, in))
        return;
    const Pci_memo_run r = pci_memo_begin(c);
    afoq_comb_rules(c);
    pci_memo_end(c, PCI_MEMO_AFOQ, in, r);
}

// Evaluates the rules unconditionally, bypassing the memo.
void pci_afoq_rules_comb(Pci_ctx& c)
{
    afoq_comb_rules(c);
}
