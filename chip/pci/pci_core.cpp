/*
 * Turns the table in pci_state_table.inc into simulator states and gives the block its reset
 * values. The table is expanded again for each purpose with different macros, and the Pci_sigs and
 * Pci_core members come from the same list, so names, order and storage stay in step.
 * pci_core_register walks the rows and binds each to its storage; the wide vectors are null
 * pointers until it has run. pci_core_reset then fills in the state encodings that the unit's
 * rules compare against and marks the tracked blocks to run again.
 */
#include "chip/pci/pci_core.h"

#include <cstddef>
#include <string_view>

namespace {

// One row per state, in registration order; a signal's word is found by its
// offset in the signal block, the other kinds by their member below.
struct Row {
    Pci_state_info info;
    // Meaningful for SIGNAL rows only. The other kinds store 0, which is also the offset of the
    // first signal, so the kind has to be looked at first.
    size_t offset;
};

// The stringised field name is the registered name, so renaming an entry in the table renames both
// the member and the visible state.
const Row rows[] = {
#define PCI_SIG(n, w) {{#n, SIGNAL, w, 0, 0}, offsetof(Pci_sigs, n)},
#define PCI_VEC(n, w) {{#n, WIDE_SIGNAL, w, 0, 0}, 0},
#define PCI_ARR(n, words, w, stride) {{#n, LONGWORD_ARRAY, w, words, stride}, 0},
#define PCI_TXT(n) {{#n, STRING_POINTER, 0, 0, 0}, 0},
#include "chip/pci/pci_state_table.inc"
#undef PCI_SIG
#undef PCI_VEC
#undef PCI_ARR
#undef PCI_TXT
};

}  // namespace

const std::vector<Pci_state_info>& pci_state_table()
{
    // Built once, on the first call, and kept for the rest of the program, so callers may hold on
    // to the reference. The copy leaves out the private offsets.
    static const std::vector<Pci_state_info> table = [] {
        std::vector<Pci_state_info> t;
        t.reserve(sizeof rows / sizeof rows[0]);
        for (const Row& r : rows)
            t.push_back(r.info);
        return t;
    }();
    return table;
}

void pci_core_register(Pci_core& core, const std::string& unit_name)
{
    // A unit named "chip.pci" gives the block "chip.pci.p" and states such as
    // "chip.pci.p.PDA_PAR_OUT".
    core.name = unit_name + ".p";
    const std::string p = core.name + ".";
    std::string n;
    // Each signal's State is handed the address of its word inside core.s, so the core must stay
    // at the same address once it is registered.
    char* const sigs = reinterpret_cast<char*>(&core.s);
    for (const Row& r : rows) {
        n.assign(p);  // the room is reused from row to row
        n += r.info.name;
        const std::string_view name = r.info.name;
        switch (r.info.kind) {
        case SIGNAL:
            // core.states owns these objects. Wide vectors and arrays are owned by their own
            // members and are not added here, so an index into core.states is not a row number.
            core.states.emplace_back(
                new State(n.c_str(), SIGNAL, r.info.width, reinterpret_cast<uint32_t*>(sigs + r.offset)));
            break;
        case WIDE_SIGNAL:
// The table expands here into a chain of name tests, of which the one matching the current row
// creates its vector. The comparison is on string_view, hence on the text and not on the pointer.
// The other three macros are empty, as the include needs all four defined.
#define PCI_SIG(f, w)
#define PCI_VEC(f, w)                                                                                        \
    if (name == #f)                                                                                          \
        core.f.reset(new Data(n.c_str(), w));
#define PCI_ARR(f, words, w, stride)
#define PCI_TXT(f)
#include "chip/pci/pci_state_table.inc"
#undef PCI_VEC
            break;
        case LONGWORD_ARRAY:
#undef PCI_ARR
// The roles swap: vectors now expand to nothing and arrays to the name test. create takes the
// width before the word count, the reverse of the table entry; the stride is not passed, since it
// lives in the member's _stride companion.
#define PCI_VEC(f, w)
#define PCI_ARR(f, words, w, stride)                                                                         \
    if (name == #f)                                                                                          \
        core.f.create(n.c_str(), w, words);
#include "chip/pci/pci_state_table.inc"
            break;
        default:
#undef PCI_TXT
#undef PCI_ARR
#define PCI_ARR(f, words, w, stride)
// There is no name test, so each row that gets here registers every PCI_TXT entry. This relies on
// the table having a single text entry.
#define PCI_TXT(f) core.states.emplace_back(new State(n.c_str(), STRING_POINTER, &core.f));
#include "chip/pci/pci_state_table.inc"
            break;
#undef PCI_SIG
#undef PCI_VEC
#undef PCI_ARR
#undef PCI_TXT
        }
    }
}

namespace {
// A writable array because the state is a plain char pointer. All cores share it, so a write
// through one core's pointer would show in the others.
char pci_prefix_text[] = "pci";
}

// The encodings are ordinary signal words that start at 0. Before this has run, a state register
// of 0 would compare equal to any of them.
void pci_core_init_constants(Pci_core& core)
{
    Pci_sigs& s = core.s;
    s._pci_asb__abiu_pb___PB_IDLE = 8;
    s._pci_asb__abiu_pb___PB_FILL = 4;
    s._pci_asb__abiu_pb___PB_OBQ_WAIT = 2;
    s._pci_asb__abiu_pb___PB_DAT_OBQ = 1;
    s._pci_asb__abiu_csr___CSR_IDLE = 16;
    s._pci_asb__abiu_csr___CSR_RDATA_WAIT = 8;
    s._pci_asb__abiu_csr___CSR_RDATA_DBE_WAIT = 4;
    s._pci_asb__abiu_csr___CSR_WBUFF_WAIT = 2;
    s._pci_asb__abiu_csr___CSR_WDATA_WAIT = 1;
    s._pci_asb__abiu_asm___AP_IDLE = 32;
    s._pci_asb__abiu_asm___RBUFF_WAIT = 16;
    s._pci_asb__abiu_asm___RDD_DBE_WAIT = 8;
    s._pci_asb__abiu_asm___RDD_WAIT = 4;
    s._pci_asb__abiu_asm___WBUFF_WAIT = 2;
    s._pci_asb__abiu_asm___WDATA_BUFF = 1;
    s._dma___DSC_IDLE = 4;
    s._dma___DSC_A = 2;
    s._dma___DSC_B = 1;
    // Idle is the lowest bit in the two channel groups, whereas in the _dma___DSC group above it
    // is the highest.
    s._dma__dmac0___DC_IDLE = 1;
    s._dma__dmac0___DC_RD_DESC = 2;
    s._dma__dmac0___DC_DLY = 4;
    s._dma__dmac0___DC_REQ = 8;
    s._dma__dmac0___DC_UPD = 16;
    s._dma__dmac0___DC_FLSH = 32;
    s._dma__dmac1___DC_IDLE = 1;
    s._dma__dmac1___DC_RD_DESC = 2;
    s._dma__dmac1___DC_DLY = 4;
    s._dma__dmac1___DC_REQ = 8;
    s._dma__dmac1___DC_UPD = 16;
    s._dma__dmac1___DC_FLSH = 32;
    // One bit per state, from bit 20 down to bit 0. The rules compare the whole word, so a
    // register with two bits set matches no state.
    s._dma__ds___D_IDLE = 0x100000;
    s._dma__ds___D_DESC_RD = 0x80000;
    s._dma__ds___D_DESC_XAC = 0x40000;
    s._dma__ds___D_DESC_R1 = 0x20000;
    s._dma__ds___D_DESC_R2 = 0x10000;
    s._dma__ds___D_DESC_R3 = 0x8000;
    s._dma__ds___D_DESC_R4 = 0x4000;
    s._dma__ds___D_SP_WAIT = 0x2000;
    s._dma__ds___D_RD_E2 = 0x1000;
    s._dma__ds___D_RD_E1 = 0x800;
    s._dma__ds___D_RD_E0 = 0x400;
    s._dma__ds___D_RD_DWAIT = 0x200;
    s._dma__ds___D_RD_UPD1 = 0x100;
    s._dma__ds___D_RD_UPD2 = 0x80;
    s._dma__ds___D_RD_UPD3 = 0x40;
    s._dma__ds___D_WR = 0x20;
    s._dma__ds___D_WR_ADR = 0x10;
    s._dma__ds___D_WR_D1 = 8;
    s._dma__ds___D_WR_D2 = 4;
    s._dma__ds___D_WR_DX = 2;
    s._dma__ds___D_RW_IDLE = 1;
    s._dma__dd___DD_IDLE = 64;
    s._dma__dd___DD_SWAIT = 32;
    s._dma__dd___DD_XACK1 = 16;
    s._dma__dd___DD_DWAIT = 8;
    s._dma__dd___DD_XACK2 = 4;
    s._dma__dd___DD_RD1_DONE = 2;
    s._dma__dd___DD_RDONE = 1;
    // Encoded values, not single bits: O_READ, O_WRITE and O_STOPPED share bits, so only a
    // whole-word compare tells them apart. O_UNKNOWN equals O_IDLE.
    s._pcore__p__psm__obqsm___O_IDLE = 0;
    s._pcore__p__psm__obqsm___O_READ = 1;
    s._pcore__p__psm__obqsm___O_WRITE = 3;
    s._pcore__p__psm__obqsm___O_DISCARD = 6;
    s._pcore__p__psm__obqsm___O_STOPPED = 2;
    s._pcore__p__psm__obqsm___O_UNKNOWN = 0;
    s._pcore__p__pcs___DISCD_WARN = 1000;
    s._pcore__p__pcs___DISCD_HYPERFAST = 0;
    s._pcore__p__pcs__drsm___R_IDLE = 0;
    s._pcore__p__pcs__drsm___R_RD_PEND = 1;
    s._pcore__p__pcs__drsm___R_RD_DATA = 2;
    s._pcore__p__pcs__drsm___R_INVALIDATE = 3;
    s._pcore__ibq__xq__addr_width = 4;
    s._pcore__ibq__xq__word_size = 8;
    // The 36 bits are the 32 in a RAM row's first word plus the four above them in its second
    // (pci_dcq.h); the prefetch queue's 34 leave two above.
    s._pcore__ibq__adq__addr_width = 6;
    s._pcore__ibq__adq__word_size = 36;
    s._pcore__obq__adq__addr_width = 6;
    s._pcore__obq__adq__word_size = 36;
    s._pcore__obq__xq__addr_width = 4;
    s._pcore__obq__xq__word_size = 8;
    s._pcore__pfdq__dq__addr_width = 5;
    s._pcore__pfdq__dq__word_size = 34;
    s._pcore__cfg__c_asm___IDLE = 0;
    s._pcore__cfg__c_asm___ARM1 = 1;
    s._pcore__cfg__c_asm___ARM2 = 2;
    s._pcore__cfg__c_asm___ARM3 = 3;
    s._pcore__cfg__c_asm___ARMW = 4;
    s._pcore__cfg__c_asm___PCI1 = 5;
    s._pcore__cfg__c_asm___PCI2 = 6;
    s._pcore__cfg__c_asm___PCI3 = 7;
    s._pcore__afoq__qdma___QDMA_IDLE = 64;
    s._pcore__afoq__qdma___QDMA_SWAIT = 32;
    s._pcore__afoq__qdma___QDMA_LOCK = 16;
    s._pcore__afoq__qdma___QDMA_END1 = 8;
    s._pcore__afoq__qdma___QDMA_END2 = 4;
    s._pcore__afoq__qdma___QDMA_END3 = 2;
    s._pcore__afoq__qdma___QDMA_END4 = 1;
    s._pcore__afoq__osm___Q_AVAIL = 512;
    s._pcore__afoq__osm___Q_FULL = 256;
    s._pcore__afoq__osm___Q_IMDMA = 128;
    s._pcore__afoq__osm___Q_DMA = 64;
    s._pcore__afoq__osm___Q_ADDR = 32;
    s._pcore__afoq__osm___Q_DATA = 16;
    s._pcore__afoq__osm___Q_MAVAIL = 8;
    s._pcore__afoq__osm___Q_MADDR = 4;
    s._pcore__afoq__osm___Q_MDATA = 2;
    s._pcore__afoq__osm___Q_FLUSH = 1;
    s._pcore__afiq__is___IQ_IDLE = 256;
    s._pcore__afiq__is___IQ_ARM = 128;
    s._pcore__afiq__is___IQ_MEM = 64;
    s._pcore__afiq__is___IQ_MEM_XWAIT = 32;
    s._pcore__afiq__is___IQ_MEMWR_DAT = 16;
    s._pcore__afiq__is___IQ_DMA_D1 = 8;
    s._pcore__afiq__is___IQ_DMA_D2 = 4;
    s._pcore__afiq__is___IQ_DMA_DX = 2;
    s._pcore__afiq__is___IQ_DMA_DF = 1;
    s._DISABLE_DISPLAY = 4;
}

// Writes only the prefix and the constants; the other signal words keep their values.
void pci_core_reset(Pci_core& core)
{
    core._DISPLAY_PREFIX = pci_prefix_text;
    pci_core_init_constants(core);
    // The constants were stored directly and not through c.set, so no reader was marked. Without
    // this a block could be skipped while holding results from the old values.
    core.touch_all();
}
