// ARM-side inbound queue logic: drains the head of the inbound queue and
// routes each entry: read data for the core to the ASB bridge; PCI memory
// writes and reads and DMA read data to the SDRAM interface (DMA data
// realigned to its byte address); I2O port accesses to the address their
// list pointer holds.
#include "chip/pci/pci_model.h"
#include "chip/pci/pci_skip.h"

// Takes the entry at the head of the inbound queue, decides from its command bits who it is for,
// and steers it there with a nine-state machine. The combinational rules decode the entry, choose
// the next state and form memory requests, realigned DMA data and queue read strobes; the clock
// rules load the results into registers on the rising core edge and report broken protocol.
// Registered request, address-full and hold values carry a transaction from one edge to the next.
// One pair of entry points runs these rules through a memo keyed on listed inputs, the other runs
// them directly.
#define I(x) pcore__afiq__##x

namespace {

// The states of the inbound machine, by their bits.
constexpr uint32_t ST_IDLE = 8, ST_ARM = 7, ST_MEM = 6, ST_XWAIT = 5, ST_MEMWR = 4, ST_D1 = 3, ST_D2 = 2,
                   ST_DX = 1, ST_DF = 0;

// Zero gives -1, because __builtin_clz is undefined for it; 0x100 gives 8. The -1 leads the state
// switch to its default case.
int top_bit(uint32_t v)
{
    return v ? 31 - __builtin_clz(v) : -1;
}

void afiq_clock_rules(Pci_ctx& c)
{
    if (!c.core_rise())
        return;
    Pci_sigs& S = c.S;
    const Pci_sigs& E = c.E;
    // Uses the registered reset, so the registers below react one core edge after c__pcore_rst_r_l
    // changes.
    const bool run = b0(E.I(RSTF_L));
    c.put(S.I(RSTF_L), E.c__pcore_rst_r_l);
    // Both stages read from E, so the order of these two lines does not matter: PSM_APRIP_PR takes
    // two edges to reach __IQ2_0.
    c.put(S.I(__IQ2_0), E.I(__IQ1_0));
    c.put(S.I(__IQ1_0), b0(E.pcore__PSM_APRIP_PR));

    const uint32_t next = E.I(is__IQSTATE_NEXT);
    const uint32_t IDLE = S._pcore__afiq__is___IQ_IDLE, ARM = S._pcore__afiq__is___IQ_ARM,
                   MEM = S._pcore__afiq__is___IQ_MEM, D1 = S._pcore__afiq__is___IQ_DMA_D1,
                   D2 = S._pcore__afiq__is___IQ_DMA_D2, DX = S._pcore__afiq__is___IQ_DMA_DX,
                   DF = S._pcore__afiq__is___IQ_DMA_DF;
    const bool empty = b0(E.pcore__IBQX_EMPTY_R);

    // 3. The machine.
    c.put(S.I(is__IQSTATE_R), run ? next : IDLE);
    c.put(S.I(is__ARM_SFLUSH_R), E.I(is__IQSTATE_R) == ARM && b0(E.I(is__ARM_TO_SFLUSH)));
    // Taken from the next state, so that the decode of a new head entry is allowed exactly while
    // the machine sits in idle or IQ_ARM.
    c.put(S.I(is__CHK_RDD_NEXT_R), next == IDLE || next == ARM);
    c.put(S.I(IS_DMA_ACTIVE_R), next == D1 || next == D2 || next == DX || next == DF);
    c.put(S.I(is__IS_DMA_NOT_DF_R), next == D1 || next == D2 || next == DX);

    // 4. Memory requests.
    const bool mem_trans = b0(E.I(IS_MEM_TRANS_E1));
    // The delayed X acknowledge ends the held request and wins over a new transaction. Until then
    // IQ_MREQ_D1R holds itself, and IQ_MWRITE_D1R does so through FIQ_MWRITE, which includes it.
    if (!run || b0(E.I(ID_M_X_ACK_D1))) {
        c.put(S.I(IQ_MREQ_D1R), 0);
        c.put(S.I(IQ_MWRITE_D1R), 0);
    } else {
        c.put(S.I(IQ_MREQ_D1R), mem_trans || b0(E.I(IQ_MREQ_D1R)));
        c.put(S.I(IQ_MWRITE_D1R), E.FIQ_MWRITE);
    }
    // Marks the address register as occupied from the start of a transaction until the address
    // acknowledge. While it is set, IS_MEM_TRANS_E1 stays low, so a second entry cannot overwrite
    // FIQ_MADR_R.
    if (!run || b0(E.M_FIQ_A_ACK_R))
        c.put(S.I(IQ_MADDR_FULL_R), 0);
    else if (mem_trans)
        c.put(S.I(IQ_MADDR_FULL_R), 1);
    // Remembers that a write's address word is still at the head of the queue; the X acknowledge
    // then pops it through A_AD_DATA_READ.
    if (!run || b0(E.M_FIQ_X_ACK_R))
        c.put(S.I(IQ_MEM_WADDR_INQ_R), 0);
    else if (mem_trans)
        c.put(S.I(IQ_MEM_WADDR_INQ_R), E.I(IQ_MEMWR_AD_DECODE));
    if (mem_trans)
        c.put(S.I(IQ_BL_CNT_ONE_R), E.IBQX_BL_R == 1);
    const bool dma_trans = b0(E.I(IQ_DMA_TRANS)), i2o_d1 = b0(E.I(IQ_I2O_TRANS_D1R));
    // Byte addresses become 26-bit word addresses: 0x1004 gives 0x401. An I2O access first loads
    // the entry's own address like a plain access, and one edge later, with IQ_I2O_TRANS_D1R set,
    // replaces it by C_I2O_ADDR.
    if (mem_trans && dma_trans && !i2o_d1)
        c.put(S.FIQ_MADR_R, E.I(IQ_DMA_DRAM_ADDR_R));
    else if (mem_trans && !dma_trans && !i2o_d1)
        c.put(S.FIQ_MADR_R, (E.pcore__IBQ_AD_R >> 2) & 0x3ffffff);
    else if (!mem_trans && !dma_trans && i2o_d1)
        c.put(S.FIQ_MADR_R, E.pcore__C_I2O_ADDR);
    else if ((mem_trans || dma_trans || i2o_d1) && run)
        c.display('E', "AFIQ_MADR: fiq_madr_r decode error\n");

    // 6. DMA data realignment.
    if (b0(E.I(IS_MEM_IDLE_E1))) {
        // Captured only while no memory transaction is under way, so the target stays fixed for
        // the whole burst. Address 0x1006 splits into word 0x401 and byte offset 2.
        c.put(S.I(IQ_DMA_DRAM_ADDR_R), (E.DMA_IQ_DRAM_ADDR >> 2) & 0x3ffffff);
        c.put(S.I(IQ_DMA_LOW_ADDR_R), E.DMA_IQ_DRAM_ADDR & 3);
        c.put(S.I(IQ_DMA_D1_BE_R), E.DMA_IQ_D1_BE_R);
        c.put(S.I(IQ_DMA_D1_SKP_R), E.DMA_IQ_D1_SKP_R);
    }
    // The bytes carried into the next memory word are saved whenever a word is taken, whether the
    // memory acknowledged it or a fake acknowledge stood in.
    if (b0(E.I(IS_DMA_ACTIVE_R)) &&
        (b0(E.M_FIQ_D_ACK_R) || b0(E.M_FIQ_DF_ACK_R) || b0(E.I(IS_FAKE_D_ACK)) || b0(E.I(IS_FAKE_DF_ACK))))
        c.put(S.I(IQ_DATA_OUT_HOLD_R), E.I(IQ_DATA_OUT_HOLD_E1));

    // 7. DMA transaction outputs.
    if (dma_trans) {
        c.put(S.FIQ_DMA_BL_R, run ? E.IBQX_BL_R : 0);
        c.put(S.FIQ_DMA_ERR_R, run ? (b0(E.pcore__IBQX_ERR_R) | b0(E.pcore__IBQX_PARERR_R)) : 0);
    }
    c.put(S.FIQ_DMA_TRANS_D1R, dma_trans);
    c.put(S.FIQ_DMA_TRANS_D1R_pulse, dma_trans && !b0(E.FIQ_DMA_TRANS_D1R));
    c.put(S.FIQ_DMA_DECODE_D1_R, E.I(IQ_DMA_DECODE));

    // 8. I2O port accesses.
    const uint32_t ad2 = (E.pcore__IBQ_AD_R >> 2) & 1;
    // Bit 1 is set for an access with address bit 2 set, bit 0 for a write: a write with that
    // address bit gives 3, a write without it gives 1.
    c.put(S.pcore__A_I2O_SEL_R, (b0(E.I(IQ_I2O_TRANS)) & ad2) << 1 | b0(E.I(IQ_I2OWR_TRANS)));
    c.put(S.I(IQ_I2O_TRANS_D1R), E.I(IQ_I2O_TRANS));
    // Raised at the edge that loads C_I2O_ADDR into FIQ_MADR_R, so the address is taken before the
    // increment is seen.
    c.put(S.pcore__A_I2O_INC_R, i2o_d1);
    // Address bit 2 picks which empty flag counts for an I2O read: the OBP flag when it is set,
    // the IBF flag when it is clear.
    c.put(S.pcore__FIQ_NFORCE_FF_DATA_R,
          b0(E.I(IQ_I2ORD_TRANS)) &&
              ((ad2 && b0(E.pcore__C_I2O_OBP_EMPTY_R)) || (!ad2 && b0(E.pcore__C_I2O_IBF_EMPTY_R))));
    if (!run || b0(E.M_FIQ_DF_ACK_R))
        c.put(S.IQ_I2O_ATRANS_R, 0);
    else if (b0(E.I(IQ_I2OWR_TRANS)) && !ad2)
        c.put(S.IQ_I2O_ATRANS_R, 1);
    c.put(S.I(ID_M_FIQ_X_ACK_D1R), E.M_FIQ_X_ACK_R);

    // From here on the function only reports inconsistencies and changes no register; in reset the
    // signals need not agree, so it stops.
    if (!run)
        return;
    const uint32_t r = E.I(is__IQSTATE_R);
    const bool d_ack = b0(E.M_FIQ_D_ACK_R), df_ack = b0(E.M_FIQ_DF_ACK_R);
    const bool rdd = b0(E.I(is__IQ_RDD_DECODE)), rds = b0(E.I(is__IQ_RDS_DECODE));
    const bool avail = b0(E.FIQ_ARM_DDATA_AVAIL);
    const uint32_t low = E.I(IQ_DMA_LOW_ADDR_R) & 3;
    // The address must be acknowledged no later than the first data word of a write.
    if (b0(E.I(IS_MEMWR_ACTIVE_R)) && d_ack && b0(E.I(IQ_MADDR_FULL_R)) && !b0(E.M_FIQ_A_ACK_R))
        c.display('E', "FIQ: no A_ACK before/with d_ack\n");
    if (d_ack && df_ack) {
        c.display('E', "FIQ: d_ack asserted with df_ack\n");
        c.display('E', "FIQ: df_ack asserted with d_ack_r\n");
    }
    if (b0(E.AB_ARM_IBQ_READ) && !avail)
        c.display('E', "FIQ: bad iqdata_read indicator\n");
    // A DMA entry must carry a burst length from 1 to 16; the next check covers zero.
    if (dma_trans && E.IBQX_BL_R > 16 && !empty)
        c.display('E', "FIQ: dma ibqx_bl_r value too large\n");
    if (dma_trans && E.IBQX_BL_R == 0 && !empty)
        c.display('E', "FIQ: dma ibqx_bl_r value zero\n");
    if (b0(E.M_FIQ_A_ACK_R) && mem_trans)
        c.display('E', "FIQ: bad loading of iq_maddr_full_r\n");
    if (df_ack && b0(E.I(IQ_I2O_TRANS)))
        c.display('E', "AFIQ: _df ack and iq_i2o_trans at same time\n");
    if (b0(E.I(is__CHK_RDD_NEXT_R)) && !empty && (rds || rdd) != b0(E.I(is__IQ_ARM_DECODE)))
        c.display('E', "AFIQ_IS: IQ_ARM_DECODE messed up\n");
    if (b0(E.I(IS_SFLUSH)) != (b0(E.I(is__ARM_SFLUSH_R)) && b0(E.I(is__ARM_TO_SFLUSH))))
        c.display('E', "AFIQ_IS: IS_SFLUSH is messed up\n");
    // The next state and IS_MEM_TRANS_E1 are derived separately and have to agree. They part, for
    // instance, when command 2 is at the head in idle: the machine goes to IQ_MEM while the strobe
    // stays low.
    if ((next == MEM) != mem_trans)
        c.display('E', "AFIQ_IS: IS_MEM_TRANS_E1 is messed up\n");
    // A skipped first word makes sense only when the target is not word-aligned.
    if (b0(E.I(IQ_DMA_D1_SKP_R)) && low == 0)
        c.display('E', "AFIQ_IS: seem to have bad IS_DMA_D1_SKP_R\n");
    if (b0(E.I(IS_FAKE_DF_ACK)) != (next == DF && low != 0 && r != DF))
        c.display('E', "AFIQ_IS: bad IS_FAKE_DF_ACK value\n");
    if (b0(E.I(IS_DMA_D2_R)) && b0(E.I(ID_M_DFE_ACK)) && !b0(E.I(ID_M_D_ACK)))
        c.display('E', "AFIQ_IS: _DFE_ACK without _D_ACK in _IQ_DMA_D2\n");
    if (empty && mem_trans)
        c.display('E', "AFIQ_IS: In wrong state when empty asserted\n");
    if (avail && empty)
        c.display('E', "AFIQ_IS: FIQ_ARM_DDATA_AVAIL and IBQX is empty ... something is wrong\n");
    if (rds && next == ARM && b0(E.I(is__ARM_TO_SWAIT)) && !empty)
        c.display('E', "AFIQ_IS: In bad speculative wait state\n");
    if (next == ARM && r != ARM && !rdd)
        c.display('E', "AFIQ_IS: Did not Find expected Demand Data\n");
    if (r == IDLE && !empty && rds)
        c.display('E', "AFIQ_IS: Speculative Read decode while in IDLE state\n");
}

// Later sections read back through S what earlier ones set, so the order of the sections is part
// of the logic. The fake acknowledges and FIQ_MWRITE, for example, must be settled before the
// queue read strobes are formed.
void afiq_comb_rules(Pci_ctx& c)
{
    Pci_sigs& S = c.S;
    const bool run = b0(S.I(RSTF_L));
    const bool empty = b0(S.pcore__IBQX_EMPTY_R), cont = b0(S.pcore__IBQX_CONT_R);
    const uint32_t cmd = S.pcore__IBQ_CMDBE_R & 15;

    // The core read still on its way, two core edges late.
    c.set(S.I(__IQ1N_0), nb0(S.I(__IQ1_0)));
    c.set(S.I(__IQ2N_0), nb0(S.I(__IQ2_0)));
    c.set(S.I(PSM_APRIP_CVR_OUT), b0(S.I(__IQ2_0)));
    c.set(S.I(PSM_APRIP_CVR), b0(S.I(__IQ2_0)));
    const bool aprip = b0(S.I(PSM_APRIP_CVR));

    // 1. Decodes of the head entry.
    c.set(S.I(is__IQ_ARM_DECODE), !cont && (cmd >> 2) == 0);
    c.set(S.I(is__IQ_RDD_DECODE), !cont && cmd == 0);
    c.set(S.I(is__IQ_RDS_DECODE), !cont && cmd == 2);
    c.set(S.I(IQ_MEMWR_AD_DECODE), !cont && (cmd >> 2) == 2);
    c.set(S.I(IQ_MEMWR_DECODE), cont || (cmd >> 2) == 2);
    c.set(S.I(IQ_DMA_DECODE), !cont && (cmd >> 2) == 1);
    c.set(S.I(IQ_I2O_DECODE), !cont && (cmd & 3) == 1);
    const bool arm_dec = b0(S.I(is__IQ_ARM_DECODE)), rdd = b0(S.I(is__IQ_RDD_DECODE));
    const bool rds = b0(S.I(is__IQ_RDS_DECODE));
    const bool memwr = b0(S.I(IQ_MEMWR_DECODE)), dma_dec = b0(S.I(IQ_DMA_DECODE));
    const bool i2o_dec = b0(S.I(IQ_I2O_DECODE));
    const bool chk = b0(S.I(is__CHK_RDD_NEXT_R)), maddr_full = b0(S.I(IQ_MADDR_FULL_R));
    // Starts a transaction only from idle or IQ_ARM, with an entry present, the address register
    // free and an entry not meant for the core.
    c.set(S.I(IS_MEM_TRANS_E1), chk && !empty && !maddr_full && !arm_dec);
    const bool mem_trans = b0(S.I(IS_MEM_TRANS_E1));
    // Forced high in reset so that the clock rules clear the DMA burst length and error registers.
    c.set(S.I(IQ_DMA_TRANS), (mem_trans && dma_dec) || !run);
    c.set(S.I(IQ_I2O_TRANS), mem_trans && i2o_dec);
    c.set(S.I(IQ_I2ORD_TRANS), !cont && mem_trans && cmd == 13);
    c.set(S.I(IQ_I2OWR_TRANS), !cont && mem_trans && cmd == 9);
    c.set(S.FIQ_ARM_DDATA_AVAIL, chk && !empty && rdd);

    // 2. Ways out of IQ_ARM; the time-out is tied off.
    c.set(S.I(IQ_TIMEOUT_GATED), 0);
    // With no time-out, ARM_TO_SFLUSH needs ARM_SFLUSH_R to be set already, so once that register
    // is 0 it stays 0.
    const bool timeout = false, sflush = b0(S.I(is__ARM_SFLUSH_R));
    // The queue is empty but a core read is still on its way, so the machine has to stay in IQ_ARM
    // instead of going idle.
    c.set(S.I(is__ARM_INFLIGHT), empty && aprip);
    c.set(S.I(is__ARM_SREAD), !empty && rds);
    c.set(S.I(is__ARM_TO_NOT_ARM), !empty && !arm_dec);
    c.set(S.I(is__ARM_FLUSH), timeout || sflush);
    const bool inflight = b0(S.I(is__ARM_INFLIGHT)), not_arm = b0(S.I(is__ARM_TO_NOT_ARM));
    c.set(S.I(is__ARM_TO_SFLUSH), (inflight || b0(S.I(is__ARM_SREAD))) && (timeout || sflush));
    c.set(S.I(is__ARM_TO_SWAIT), inflight && !b0(S.I(is__ARM_FLUSH)));
    // The three exits exclude one another: an empty queue goes by the read in flight, a filled one
    // by the kind of entry and then by whether the address register is free. Commands 1 and 3
    // count as core entries but match none of the exits, which the machine reports.
    c.set(S.I(is__ARM_TO_IDLE), (empty && !aprip) || (not_arm && maddr_full));
    c.set(S.I(is__ARM_TO_MEM), not_arm && !maddr_full);
    c.set(S.I(is__ARM_TO_ARM), (!empty && (rdd || rds)) || (empty && aprip));

    const uint32_t r = S.I(is__IQSTATE_R);
    const int top = top_bit(r & 0x1ff);
    const bool skp = b0(S.I(IQ_DMA_D1_SKP_R)), one = b0(S.I(IQ_BL_CNT_ONE_R));
    c.set(S.I(ID_M_D_ACK), b0(S.M_FIQ_D_ACK_R));
    c.set(S.I(ID_M_DF_ACK), b0(S.M_FIQ_DF_ACK_R));
    c.set(S.I(ID_M_DFE_ACK), b0(S.M_FIQ_DFE_ACK_R));
    c.set(S.I(ID_M_X_ACK_D1), b0(S.I(ID_M_FIQ_X_ACK_D1R)));
    const bool d_ack = b0(S.I(ID_M_D_ACK)), df_ack = b0(S.I(ID_M_DF_ACK)), dfe_ack = b0(S.I(ID_M_DFE_ACK));
    const bool in_d1 = top == int(ST_D1);
    // With the first word skipped, a single-word burst goes right to the final state for its
    // leftover bytes, and a longer one moves to D2 without waiting for the memory. Otherwise the
    // early-final acknowledge takes precedence over the plain data acknowledge.
    c.set(S.I(is__D1_TO_DF), in_d1 && ((skp && one) || dfe_ack));
    c.set(S.I(is__D1_TO_D2), in_d1 && ((skp && !one) || (!dfe_ack && d_ack)));
    c.set(S.I(is__D1_TO_IDLE), in_d1 && df_ack);

    // 3. The inbound machine, decoded by its highest set bit.
    const uint32_t IDLE = S._pcore__afiq__is___IQ_IDLE, ARM = S._pcore__afiq__is___IQ_ARM,
                   MEM = S._pcore__afiq__is___IQ_MEM, XWAIT = S._pcore__afiq__is___IQ_MEM_XWAIT,
                   MEMWR = S._pcore__afiq__is___IQ_MEMWR_DAT, D1 = S._pcore__afiq__is___IQ_DMA_D1,
                   D2 = S._pcore__afiq__is___IQ_DMA_D2, DX = S._pcore__afiq__is___IQ_DMA_DX,
                   DF = S._pcore__afiq__is___IQ_DMA_DF;
    auto check = [&](bool bad, const char* text) {
        if (run && bad)
            c.display('E', text);
    };
    uint32_t n = r;  // a state with no way out stays
    switch (top) {
    case ST_IDLE:
        check(r != IDLE, "Case Error: IQSTATE_R != _IQ_IDLE\n");
        // A demand read goes to IQ_ARM even while the address register is occupied, since it needs
        // no memory address; other entries wait in idle until it is free.
        n = empty ? IDLE : rdd ? ARM : maddr_full ? IDLE : MEM;
        break;
    case ST_ARM: {
        check(r != ARM, "Case Error: IQSTATE_R != _IQ_ARM\n");
        const bool to_idle = b0(S.I(is__ARM_TO_IDLE)), to_mem = b0(S.I(is__ARM_TO_MEM));
        const bool to_arm = b0(S.I(is__ARM_TO_ARM));
        if (to_idle) {
            n = IDLE;
            check(to_mem || to_arm, "Case Error: {ARM_TO_IDLE,ARM_TO_MEM,ARM_TO_ARM} != 3'b100\n");
        } else if (to_mem) {
            n = MEM;
            check(to_arm, "Case Error: {ARM_TO_IDLE,ARM_TO_MEM,ARM_TO_ARM} != 3'b010\n");
        } else if (to_arm) {
            n = ARM;
        } else {
            check(true, "AFIQ_IS: bad ARM_TO_xx decode\n");
        }
        break;
    }
    case ST_MEM:
    case ST_XWAIT:
        check(r != MEM && r != XWAIT, "Case Error: IQSTATE_R != _IQ_MEM && IQSTATE_R != _IQ_MEM_XWAIT\n");
        // Waits in XWAIT until the memory takes the transaction. Entries with no data to send,
        // such as reads, then return to idle at once.
        n = !b0(S.M_FIQ_X_ACK_R) ? XWAIT : memwr ? MEMWR : dma_dec ? D1 : IDLE;
        break;
    case ST_MEMWR:
        check(r != MEMWR, "Case Error: IQSTATE_R != _IQ_MEMWR_DAT\n");
        n = b0(S.M_FIQ_DF_ACK_R) ? IDLE : MEMWR;
        break;
    case ST_D1: {
        const bool to_df = b0(S.I(is__D1_TO_DF)), to_d2 = b0(S.I(is__D1_TO_D2));
        const bool to_idle = b0(S.I(is__D1_TO_IDLE));
        if (to_df) {
            n = DF;
            check(to_d2 || to_idle, "Case Error: {D1_TO_DF,D1_TO_D2,D1_TO_IDLE} != 3'b100\n");
        } else if (to_d2) {
            n = D2;
            check(to_idle, "Case Error: {D1_TO_DF,D1_TO_D2,D1_TO_IDLE} != 3'b010\n");
        } else {
            // No exit condition means the first word is still waiting for its acknowledge.
            n = to_idle ? IDLE : D1;
        }
        break;
    }
    case ST_D2:
        check(r != D2, "Case Error: IQSTATE_R != _IQ_DMA_D2\n");
        // The early-final acknowledge is tested first because it can come together with the data
        // acknowledge, and DX would then miss the end of the burst.
        n = dfe_ack ? DF : d_ack ? DX : D2;
        break;
    case ST_DX:
        check(r != DX, "Case Error: IQSTATE_R != _IQ_DMA_DX\n");
        // Plain data acknowledges do not leave this state, so it covers all the middle words of a
        // long burst.
        n = dfe_ack ? DF : DX;
        break;
    case ST_DF:
        check(r != DF, "Case Error: IQSTATE_R != _IQ_DMA_DF\n");
        n = df_ack ? IDLE : DF;
        break;
    default:
        // No state bit in the machine's nine (a power-up value until the
        // first reset edge).
        check(true, "AFIQ_IS: bad IQSTATE_R\n");
        break;
    }
    c.set(S.I(is__IQSTATE_NEXT), n);
    c.set(S.I(IS_DMA_D1_R), (r >> 3) & 1);
    c.set(S.I(IS_DMA_D2_R), (r >> 2) & 1);
    c.set(S.I(IS_DMA_DX_R), (r >> 1) & 1);
    c.set(S.I(IS_DMA_DF_R), r & 1);
    c.set(S.I(IS_MEMWR_ACTIVE_R), (r >> 4) & 1);
    // Opens the capture of the DMA address: while the machine is in IQ_ARM, or about to be idle.
    c.set(S.I(IS_MEM_IDLE_E1), n == IDLE || r == ARM);
    c.set(S.I(IS_SFLUSH), sflush && ((empty && aprip) || (!empty && rds)));
    c.set(S.I(is__IQSTATE_R_DREAD), r == ARM && rdd && !empty);
    c.set(S.I(is__IQSTATE_R_SFLUSH), r == ARM && sflush);
    c.set(S.I(is__IQSTATE_R_SAVAIL), r == ARM && rds && !sflush && !empty);

    // 4. Memory requests.
    c.set(S.FIQ_MREQ, (mem_trans && !i2o_dec) || b0(S.I(IQ_MREQ_D1R)));
    c.set(S.FIQ_MWRITE, (mem_trans && (memwr || dma_dec)) || b0(S.I(IQ_MWRITE_D1R)));
    c.set(S.FIQ_CONT, cont && !empty);

    // 6. Realignment of DMA read data to its byte address.
    const uint32_t low = S.I(IQ_DMA_LOW_ADDR_R) & 3;
    c.set(S.I(is__IQSTATE_DFE_NEXT_DF), b0(S.I(is__IS_DMA_NOT_DF_R)) && dfe_ack);
    const bool is_d1 = b0(S.I(IS_DMA_D1_R));
    // An unaligned burst needs one more memory word than it takes from the queue. This ends the
    // queue side when the early-final acknowledge arrives, or at once for a skipped single word,
    // while the leftover bytes are still to be written in the final state.
    c.set(S.I(IS_FAKE_DF_ACK), (b0(S.I(is__IQSTATE_DFE_NEXT_DF)) && low != 0) || (skp && is_d1 && one));
    // Takes the skipped first word off the queue without any acknowledge from the memory.
    c.set(S.I(IS_FAKE_D_ACK), is_d1 && skp && !one);
    const bool fake_df = b0(S.I(IS_FAKE_DF_ACK));
    c.set(S.I(IQ_M_ALL_DF_ACK), df_ack || fake_df);
    const uint32_t a = S.pcore__IBQ_AD_R;
    // Keeps the upper bytes that do not fit the current memory word. At offset 2, 0x44332211
    // leaves 0x4433. The entry for offset 0 has no effect on the output, which then passes the
    // word unchanged.
    static const int carry_shift[4] = {24, 24, 16, 8};
    c.set(S.I(IQ_DATA_OUT_HOLD_E1), a >> carry_shift[low]);
    const uint32_t hold = S.I(IQ_DATA_OUT_HOLD_R);
    if (b0(S.I(IS_DMA_ACTIVE_R))) {
        static const uint32_t hold_mask[4] = {0, 0xff, 0xffff, 0xffffff};
        // Puts the saved bytes below the new ones: at offset 2, a hold of 0x4433 followed by
        // 0x88776655 gives 0x66554433.
        c.set(S.FIQ_DATA_OUT, low == 0 ? a : (hold & hold_mask[low]) | (a << (8 * low)));
        const uint32_t B = S.I(IQ_DMA_D1_BE_R) & 15;
        const uint32_t st = r & 15;
        // Keeps the present enables if the state decode below fails.
        uint32_t be = S.FIQ_BYTE_EN;
        if (st == 8) {
            // The first word's enables move up by the byte offset. Enables 14 at offset 2 give 8,
            // and 12 gives 0, which leaves nothing to write in this word.
            be = (B << low) & 15;
        } else if (st == 4) {
            // Joins the first word's enables that were shifted out to the second word's four,
            // taken as all set. Enables 14 at offset 2 give 0xFE >> 2, cut to 15; enables 3 give
            // 0xF3 >> 2, cut to 12.
            be = ((0xf0 | B) >> (4 - low)) & 15;
        } else if (st == 2) {
            be = 15;
        } else if (st == 1) {
            // The leftover bytes of the last word, unless a single word
            // took them already.
            const uint32_t left = one ? B : 15;
            // At offset 2 a full last word leaves enables 3, the two bytes still held. An aligned
            // burst writes all four bytes.
            be = low == 0 ? 15 : (left >> (4 - low)) & 15;
        } else if (run) {
            c.display('E', "AFIQ: bad BYTE_EN decode\n");
        }
        c.set(S.FIQ_BYTE_EN, be);
    } else {
        c.set(S.FIQ_DATA_OUT, a);
        // Outside DMA the entry's command field itself serves as the byte enables, which is what a
        // memory write's data words carry there.
        c.set(S.FIQ_BYTE_EN, cmd);
    }

    // 5. Read strobes toward the inbound queue.
    const bool x_ack = b0(S.M_FIQ_X_ACK_R), fmwrite = b0(S.FIQ_MWRITE);
    const bool fake_d = b0(S.I(IS_FAKE_D_ACK)), all_df = b0(S.I(IQ_M_ALL_DF_ACK));
    const bool dread = b0(S.AB_ARM_IBQ_DREAD) && b0(S.FIQ_ARM_DDATA_AVAIL);
    const bool iread = b0(S.AB_ARM_IBQ_READ), flush = b0(S.I(IS_SFLUSH)) && !empty;
    // Moves on to a fresh entry: after the core has taken or flushed its data, after a read was
    // accepted, or when a burst ends with the queue empty.
    c.set(S.pcore__A_AD_INIT_READ, dread || iread || flush || (all_df && empty) || (x_ack && !fmwrite));
    // Moves on within a transaction. A fake final acknowledge masks the plain one, and the end of
    // the burst then chooses by the empty flag between this strobe and A_AD_INIT_READ, so never
    // both for the same reason.
    c.set(S.pcore__A_AD_DATA_READ,
          (d_ack && !fake_df) || fake_d || (all_df && !empty) || (x_ack && b0(S.I(IQ_MEM_WADDR_INQ_R))));
    c.set(S.pcore__A_X_READ, dread || iread || flush || x_ack);
}

}  // namespace

void pci_afiq_clock(Pci_ctx& c)
{
    if (!c.core_rise())
        return;  // its registers move on the core clock's rising edge only
    // Lists the signals the clock rules read that neither rule function drives. A rule that starts
    // to read another such signal needs it added here, as this list is all the memo is told about
    // the inputs.
    static const Pci_field in[] = {&Pci_sigs::c__pcore_rst_r_l,
                                   &Pci_sigs::pcore__PSM_APRIP_PR,
                                   &Pci_sigs::pcore__IBQX_EMPTY_R,
                                   &Pci_sigs::M_FIQ_A_ACK_R,
                                   &Pci_sigs::M_FIQ_X_ACK_R,
                                   &Pci_sigs::IBQX_BL_R,
                                   &Pci_sigs::pcore__IBQ_AD_R,
                                   &Pci_sigs::pcore__C_I2O_ADDR,
                                   &Pci_sigs::DMA_IQ_DRAM_ADDR,
                                   &Pci_sigs::DMA_IQ_D1_BE_R,
                                   &Pci_sigs::DMA_IQ_D1_SKP_R,
                                   &Pci_sigs::M_FIQ_D_ACK_R,
                                   &Pci_sigs::M_FIQ_DF_ACK_R,
                                   &Pci_sigs::pcore__IBQX_ERR_R,
                                   &Pci_sigs::pcore__IBQX_PARERR_R,
                                   &Pci_sigs::pcore__C_I2O_OBP_EMPTY_R,
                                   &Pci_sigs::pcore__C_I2O_IBF_EMPTY_R,
                                   &Pci_sigs::AB_ARM_IBQ_READ};
    pci_memo_clock(c, PCI_MEMO_AFIQ, in, [&] { afiq_clock_rules(c); });
}

void pci_afiq_comb(Pci_ctx& c)
{
    // The same holds for this list and the combinational rules. AD is included because the output
    // data follows it even outside DMA.
    static const Pci_field in[] = {&Pci_sigs::pcore__IBQX_EMPTY_R, &Pci_sigs::pcore__IBQX_CONT_R,
                                   &Pci_sigs::pcore__IBQ_CMDBE_R,  &Pci_sigs::pcore__IBQ_AD_R,
                                   &Pci_sigs::M_FIQ_D_ACK_R,       &Pci_sigs::M_FIQ_DF_ACK_R,
                                   &Pci_sigs::M_FIQ_DFE_ACK_R,     &Pci_sigs::M_FIQ_X_ACK_R,
                                   &Pci_sigs::AB_ARM_IBQ_DREAD,    &Pci_sigs::AB_ARM_IBQ_READ};
    // On a skip the outputs in S stay as the last run left them.
    if (pci_memo_skip(c, PCI_MEMO_AFIQ, in))
        return;
    const Pci_memo_run r = pci_memo_begin(c);
    afiq_comb_rules(c);
    pci_memo_end(c, PCI_MEMO_AFIQ, in, r);
}

void pci_afiq_rules_clock(Pci_ctx& c)
{
    if (!c.core_rise())
        return;  // its registers move on the core clock's rising edge only
    afiq_clock_rules(c);
}

// Runs the rules on every call, without consulting the memo, as its clock counterpart does on
// every rising core edge.
void pci_afiq_rules_comb(Pci_ctx& c)
{
    afiq_comb_rules(c);
}
