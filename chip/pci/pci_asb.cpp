// ASB slave bridge: the core's bus side (capture, wait and read data),
// the 8-word posting FIFO and the splitter that turns a burst into
// single-word references and decodes their regions.
#include <cstdio>

#include "chip/pci/pci_model.h"
#include "chip/pci/pci_track.h"

// Captures a bus command on the falling bus clock edge, runs it through the bus-side asb_state
// machine and passes it over registers clocked by icore_rise to the core-side cmd_state machine.
// That machine steps through the burst one word at a time, and the decode of cmd_address routes
// each word to the registers or the outbound queue. One FIFO serves both directions, with
// reads_pending choosing between them. Completion travels back as asb_burst_done, and
// writes_pending holds the next bus command until a write burst has drained.
#define PC(x) pci_asb__p_asb_ctrl__##x

namespace {

// One bit per state. Zero is none of them, and asb_state can hold it before the first reset, which
// is why the bus machine has a case for it.
constexpr uint32_t AS_IDLE = 16, AS_RREQ = 1, AS_RDATA = 4, AS_WBURST = 8, AS_WDRAIN = 2;
constexpr uint32_t CS_IDLE = 4, CS_WRITE = 2, CS_READ = 1;

// Turns size and byte offset into lane enables: a byte at offset 2 gives 4, a halfword at offset 2
// gives 12, a word gives 15. A halfword at an odd offset and size 3 enable no lane.
uint32_t byten(uint32_t size, uint32_t offset)
{
    switch (size & 3) {
    case 0: return 1u << (offset & 3);
    case 1: return (offset & 3) == 0 ? 3 : (offset & 3) == 2 ? 12 : 0;
    case 2: return 15;
    default: return 0;
    }
}

// Sets the full address and the fields cut from it together, because the region decode uses both
// cmd_address and its upper half. Used for the first word of a burst and for the later ones alike.
void load_addresses(Pci_ctx& c, uint32_t addr)
{
    Pci_sigs& S = c.S;
    c.put(S.c_af__csr_addr_r, (addr >> 2) & 0x1ff);
    c.put(S.c_af__obq_addr_r, (addr >> 2) & 0x7ffffff);
    c.put(S.PC(cmd_address), addr);
    c.put(S.PC(c_af__upper_cmd_addr_r), (addr >> 16) & 0x3fff);
}

}  // namespace

void pci_asb_clock(Pci_ctx& c)
{
    pci_asb_bridge_clock(c);
    pci_asb_phase_clock(c);
}

// Which phase of the bus clock a core cycle is in, deskewed.
void pci_asb_phase_clock(Pci_ctx& c)
{
    Pci_sigs& S = c.S;
    const Pci_sigs& E = c.E;
    // The bus clock's level is read from S, as it is now, and reaches ODD_CYCLES at a core edge.
    // Gating with ODD_CYCLES makes a bus-side level that spans several core clocks count in the
    // odd ones only.
    if (c.icore_rise())
        c.put(S.PC(deskewed_busclk), S.K__BUSCLK_H_OUT);
    if (c.core_rise())
        c.put(S.PC(ODD_CYCLES), E.PC(deskewed_busclk));
}

// The edge tests are independent, so one call may run several blocks when edges coincide. New
// values are computed from E or the inputs, not from S, so a block doesn't depend on what an
// earlier one just stored.
void pci_asb_bridge_clock(Pci_ctx& c)
{
    Pci_sigs& S = c.S;
    const Pci_sigs& E = c.E;
    const Pci_inputs& in = c.in;

    if (c.bus_fall()) {
        // Capture of the ASB inputs.
        c.put(S.pci_asb__c_asb__address_b_h, in.asb_addr);
        c.put(S.pci_asb__c_asb__data_in_b_h, in.asb_data);
        c.put(S.pci_asb__c_asb__dsel_b_h, in.asb_dsel);
        c.put(S.pci_asb__c_asb__write_b_h, in.asb_write);
        c.put(S.pci_asb__c_asb__bs_b_h, in.asb_burst);
        c.put(S.pci_asb__c_asb__size_b_h, in.asb_size);
        c.put(S.pci_asb__c__dselb_nc, E.pci_asb__ground_wire);
        c.put(S.pci_asb__asb_interface__dout, E.pci_asb__c_af__data_out_r_h);
        const uint32_t sel = in.asb_dsel | E.pci_asb__ground_wire;
        // The data bus is driven only for a selected read that isn't being held by wait. The
        // enable itself follows on the next rising bus edge, together with the data.
        c.put(S.pci_asb__asb_interface__asbrd, (~in.asb_write & sel & ~E.pci_asb__asb_interface__wout) & 1);
        c.put(S.pci_asb__asb_interface__asb_wait_pre, sel & E.pci_asb__asb_interface__wout & 1);
    }
    if (c.bus_rise()) {
        c.put(S.pci_asb__asb_interface__asb_data_en_h,
              (~E.pci_asb__gnd_net & E.pci_asb__asb_interface__asbrd) & 1);
        c.put(S.pci_asb__asb_interface__asb_data_data_h, E.pci_asb__asb_interface__dout);
        c.put(S.PC(RSTF_D2B_H), E.PC(RSTFB_H));

        const bool rst = b0(E.PC(RSTF_D2B_H));
        const uint32_t sel = b0(E.pci_asb__c_asb__dsel_b_h), write = b0(E.pci_asb__c_asb__write_b_h);
        const uint32_t st = E.PC(asb_state);
        const uint32_t wp = b0(E.PC(writes_pending));
        uint32_t next = st;
        if (rst)
            next = AS_IDLE;
        else {
            switch (st) {
            case AS_IDLE:
                // A read waits for pending writes to drain, which keeps it behind them. A write
                // waits for an unfinished read as well, since both use the same FIFO.
                if (sel && !write && b0(E.PC(asb_cmd_valid)) && !wp)
                    next = AS_RREQ;
                else if (sel && write && !wp && !b0(E.PC(reads_pending_bc)))
                    next = AS_WBURST;
                break;
            case AS_WBURST:
                // With a burst field of 3 the counter runs 3, 2, 1, 0, so AS_WBURST lasts four bus
                // clocks and pushes four words. The field is the number of words less one.
                if (b0(E.PC(asb_burst_end)))
                    next = AS_WDRAIN;
                break;
            case AS_RDATA:
                if (b0(E.PC(asb_burst_end)) && b0(E.PC(asb_rdata_valid)))
                    next = AS_IDLE;
                break;
            case AS_WDRAIN:
                // The bus side stays here until the core side reports the last posted word as
                // done.
                if (!wp)
                    next = AS_IDLE;
                break;
            case AS_RREQ:
                if (b0(E.PC(asb_cmd_accepted)))
                    next = AS_RDATA;
                break;
            case 0:
                // The value the unit was built with, before any reset
                // reached the bus side: not a fault.
                next = AS_IDLE;
                break;
            default: next = AS_IDLE; c.display('E', " PCI_ASB_CTRL: STATE ERR");
            }
        }
        c.put(S.PC(asb_state), next);
        // Raised for the one bus clock that follows the start of a write burst; the core side
        // turns it into arb_writes_pending.
        c.put(S.PC(asb_wr_req), rst ? 0 : (sel && write && !wp && st == AS_IDLE));
        c.put(S.PC(reads_pending_bc), E.PC(reads_pending_c));
        c.put(S.PC(signal_done_bc), E.PC(signal_done_c));
        c.put(S.PC(asb_cmd_accepted), E.PC(cmd_accepted_c));
        c.put(S.PC(asb_cmd_valid), E.PC(request_new_cmd));
        if (b0(E.PC(asb_burst_cnt_en)))
            c.put(S.PC(asb_burst_cnt),
                  b0(E.PC(ld_asb_burst_cnt)) ? E.pci_asb__c_asb__bs_b_h : (E.PC(asb_burst_cnt) - 1) & 7);
        // A new request sets the flag even if the done signal of the burst before arrives in the
        // same clock.
        c.put(S.PC(writes_pending), rst ? 0 : ((!b0(E.PC(signal_done_bc)) && wp) || b0(E.PC(asb_wr_req))));
        if (rst) {
            c.put(S.PC(asb_write), 0);
            c.put(S.PC(asb_size), 0);
            c.put(S.PC(asb_burst), 0);
        } else if (b0(E.PC(request_new_cmd))) {
            c.put(S.PC(asb_size), E.pci_asb__c_asb__size_b_h);
            c.put(S.PC(asb_burst), E.pci_asb__c_asb__bs_b_h);
            c.put(S.PC(asb_write), E.pci_asb__c_asb__write_b_h);
        }
        // The address, like the size, burst and direction above, follows the captured bus inputs
        // while the bridge is idle. It freezes as soon as the machine leaves idle, so the core
        // side can pick it up later.
        if (b0(E.PC(request_new_cmd)))
            c.put(S.PC(asb_addr), E.pci_asb__c_asb__address_b_h);
    }
    if (c.core_fall()) {
        c.put(S.PC(RSTFB_H), nb0(E.c__pcore_rst_r_l));
        // The read address is held from the falling core edge, so the read port stays on one entry
        // until the next rising edge captures its word.
        c.put(S.pci_asb__ppreg_pci__n_ppr_store_rd_addr, E.pci_asb__c_af__ff_rd_addr_h);
        if (b0(E.pci_asb__c_af__write_enable_h))
            pci_ram_write(
                c,
                *pci_array_word(c.core.pci_asb__ppreg_pci__n_ppr_ram_data, E.pci_asb__c_af__ff_wr_addr_h & 7),
                E.pci_asb__c_af__ff_wr_data);
    }
    if (c.icore_rise()) {
        c.put(S.PC(asb_addr_c), E.PC(asb_addr));
        c.put(S.PC(asb_rd_req_c), E.PC(asb_rd_req));
        c.put(S.PC(asb_wr_req_c), E.PC(asb_wr_req));
        c.put(S.PC(asb_wr_fifo_c), E.PC(asb_write_fifo));
        c.put(S.PC(asb_rd_fifo_c), E.PC(asb_read_fifo));
        c.put(S.PC(asb_reset_fifo_c), E.PC(asb_reset_fifo));
        c.put(S.PC(asb_size_c), E.PC(asb_size));
        c.put(S.PC(asb_burst_c), E.PC(asb_burst));
        c.put(S.PC(asb_write_c), E.PC(asb_write));
        // asb_burst_done is a pulse of one core clock. Joining it with its delayed copy makes it
        // two clocks long, so that the bus-clock register behind it can catch it.
        c.put(S.PC(signal_done_c), b0(E.PC(asb_burst_done)) | b0(E.PC(asb_burst_done_d1)));
        c.put(S.PC(asb_rdata_valid), E.PC(rdata_valid));
        c.put(S.PC(cmd_accepted_c), E.PC(cmd_accepted));
        c.put(S.PC(reads_pending_c), E.PC(reads_pending));
        c.put(S.pci_asb__c_af__data_out_r_h, E.pci_asb__pci_dp__c_af__write_data);
        c.put(S.pci_asb__pci_dp__dskew_wr_data, E.pci_asb__c_asb__data_in_b_h);
    }
    // Everything below belongs to the rising core edge. Work for another edge has to go above this
    // return.
    if (!c.core_rise())
        return;

    // Command side.
    const uint32_t rstf = b0(E.pci_asb__RSTF_L);
    c.put(S.pci_asb__RSTF_L, E.c__pcore_rst_r_l);
    c.put(S.PC(RSTF_D2_H), E.PC(RSTFB_H));
    const uint32_t odd = b0(E.PC(ODD_CYCLES));
    const uint32_t empty = b0(E.PC(fifo_empty));
    c.put(S.PC(c_af__write_active_d1), E.PC(c_af__write_active_h));
    c.put(S.PC(c_af__write_active_h), E.PC(c_af__wr_active_h_pre));
    c.put(S.PC(ACSR_CFG_ACCESS_DONE_d1), E.ACSR_CFG_ACCESS_DONE);
    const uint32_t cs = E.PC(cmd_state);
    // A register write takes its data on a rise of the select, so each
    // word of a burst gets a select of its own: it drops for a cycle once
    // the word before it is done.
    const uint32_t csr_word_done = b0(E.PC(next_ref)) & b0(E.PC(c_af__ACSR_REGION)) & b0(E.c_af__write_bh_r);
    // The select needs a word in the FIFO for a write but not for a read, whose words are yet to
    // come. It drops with the last word of the burst.
    c.put(S.pci_asb__c_af__dsel_b_h,
          (((cs == CS_WRITE && !empty) || cs == CS_READ) && !b0(E.PC(arb_done)) && !csr_word_done) ? 1 : 0);
    c.put(S.PC(asb_reset_fifo_cc), E.PC(asb_reset_fifo_c));
    // The bus side holds its push level for longer than one core clock; the odd-phase gate makes
    // it one push per bus clock. The pop for reads is gated in the same way.
    c.put(S.PC(asb_wr_fifo), b0(E.PC(asb_wr_fifo_c)) & odd);
    c.put(S.PC(asb_rd_fifo), (!empty && b0(E.PC(asb_rd_fifo_c)) && odd) ? 1 : 0);
    c.put(S.PC(asb_address), E.PC(asb_addr_c));
    c.put(S.PC(asb_read_req), E.PC(asb_rd_req_c));
    c.put(S.PC(asb_write_req), b0(E.PC(asb_wr_req_c)) & odd);
    c.put(S.PC(asb_sz), E.PC(asb_size_c));
    c.put(S.PC(asb_bs), E.PC(asb_burst_c));
    c.put(S.PC(asb_wr), E.PC(asb_write_c));
    if (odd)
        c.put(S.PC(rdata_valid), (!empty && b0(E.PC(asb_rd_fifo_c))) ? 1 : 0);
    // A two-stage delay of the done signal. The first stage pops a register write's word; the
    // second pushes a read word, by which time ff_wr_data holds it.
    c.put(S.PC(pci_read_fifo), E.PC(pci_signal_done));
    c.put(S.PC(pci_write_fifo), E.PC(pci_read_fifo));
    c.put(S.PC(fifo_empty_d1), E.PC(fifo_empty));
    // The core may drain a read burst's FIFO before the next word came
    // back from PCI: the burst ends on an empty FIFO only once no word is
    // left to fetch or on its way in.
    const uint32_t words_to_come =
        b0(E.PC(reads_pending)) && (cs == CS_READ || b0(E.PC(pci_read_fifo)) || b0(E.PC(pci_write_fifo)));
    c.put(S.PC(asb_burst_done), (!b0(E.PC(fifo_empty_d1)) && empty && !words_to_come) ? 1 : 0);
    c.put(S.PC(asb_burst_done_d1), E.PC(asb_burst_done));
    const uint32_t rst2 = b0(E.PC(RSTF_D2_H));
    // Set by a new write request and cleared when the burst's last word is done. It starts
    // CS_WRITE from idle.
    c.put(S.PC(arb_writes_pending),
          rst2 ? 0 : ((!b0(E.PC(arb_done)) && b0(E.PC(arb_writes_pending))) || b0(E.PC(asb_write_req))));
    // Covers the whole read, from acceptance until the bus has emptied the FIFO, and so also keeps
    // the FIFO pointed towards the bus for that time.
    c.put(S.PC(reads_pending), rst2 ? 0
                                    : ((b0(E.PC(cmd_accepted)) && b0(E.PC(asb_read_req)) && odd) ||
                                       (!b0(E.PC(asb_burst_done)) && b0(E.PC(reads_pending)))));
    // The pointers have four bits for eight entries. The low three pick the entry, and the fourth
    // tells full from empty: after eight pushes they are 8 and 0, the same entry but not equal.
    if (b0(E.PC(reset_add_counters)) || b0(E.pci_asb__c_af__ff_wr_en_h))
        c.put(S.PC(c_afc__ff_wr_addr_h),
              b0(E.PC(reset_add_counters)) ? 0 : (E.PC(c_afc__ff_wr_addr_h) + 1) & 15);
    if (b0(E.PC(reset_add_counters)) || b0(E.PC(c_af__ff_rd_en_h)))
        c.put(S.PC(c_afc__ff_rd_addr_h),
              b0(E.PC(reset_add_counters)) ? 0 : (E.PC(c_afc__ff_rd_addr_h) + 1) & 15);
    if (b0(E.PC(ld_new_ref))) {
        load_addresses(c, E.PC(asb_address));
        c.put(S.PC(burst_cnt), E.PC(asb_bs));
        c.put(S.c_af__write_bh_r, E.PC(asb_wr));
        c.put(S.A_CSR_WR, E.PC(asb_wr));
        // A read always fetches a full word, whatever size the bus asked for.
        c.put(S.PC(word_size), b0(E.PC(asb_read_req)) ? 2 : E.PC(asb_sz));
    } else if (b0(E.PC(next_ref))) {
        // Steps to the next word of the burst. After the last word the address stays put, so its
        // decode remains until a new reference is loaded.
        c.put(S.PC(burst_cnt), (E.PC(burst_cnt) - 1) & 7);
        if (!b0(E.PC(arb_done)))
            load_addresses(c, E.PC(next_cmd_address));
    }
    c.put(S.c_af__csr_be_r, E.PC(BYTEN));
    c.put(S.c_af__obq_be_r, E.PC(BYTEN));
    // Either kind of burst ends on arb_done. An unexpected state value returns to idle.
    uint32_t ncs;
    if (rst2)
        ncs = CS_IDLE;
    else if (cs == CS_IDLE)
        ncs = b0(E.PC(arb_writes_pending)) ? CS_WRITE : (b0(E.PC(asb_read_req)) && odd) ? CS_READ : CS_IDLE;
    else if (cs == CS_WRITE || cs == CS_READ)
        ncs = b0(E.PC(arb_done)) ? CS_IDLE : cs;
    else
        ncs = CS_IDLE;
    c.put(S.PC(cmd_state), ncs);
    // Follows the decode while the address is in the register region. Outside it the flag is kept
    // until the configuration access reports done.
    if (b0(E.PC(c_af__ACSR_REGION)))
        c.put(S.P_CFG_ACCESS_R, E.PC(p_cfg_regs_access_E1));
    else if (b0(E.ACSR_CFG_ACCESS_DONE))
        c.put(S.P_CFG_ACCESS_R, 0);
    // Loaded on the same strobe as the outbound queue logic's ARM_PB_ADDR_R. Address and region
    // flags then always describe the same reference, even after cmd_address has moved on.
    if (b0(E.ARM_PB_LD_ADDR)) {
        c.put(S.c_af__PCI_MEM_REGION_R, E.PC(c_af__PCI_MEM_REGION));
        c.put(S.c_af__PCI_IO_REGION_R, E.PC(c_af__PCI_IO_REGION));
        c.put(S.c_af__PCI_CFG1_REGION_R, E.PC(c_af__PCI_CFG1_REGION));
        c.put(S.c_af__PCI_CFG0PC_REGION_R, E.PC(c_af__PCI_CFG0PC_REGION));
        c.put(S.c_af__PCI_CF0_ORIG_REG_R, E.PC(c_af__PCI_CF0_ORIG_REG));
        c.put(S.c_af__PCI_OBQ_REGION_R, E.PC(c_af__PCI_OBQ_REGION));
    }
    c.put(S.pci_asb__pci_dp__c_af__write_data, E.pci_asb__c_af__ff_rd_data);
    c.put(S.c_af__write_data_d1_r, E.pci_asb__pci_dp__c_af__write_data);
    // Reads put the core-side data into the FIFO, writes the word captured from the bus.
    c.put(S.pci_asb__c_af__ff_wr_data,
          b0(E.pci_asb__c_af__ff_dir) ? E.c_ab__data_out_r_h : E.pci_asb__pci_dp__dskew_wr_data);

    // The bus interface machines share this core edge, so they are clocked from here, past the
    // early return.
    pci_abiu_clock(c);

    // Checks.
    if (rstf && b0(E.RDATA_ODATA_SEL) && b0(E.HDATA_ODATA_SEL)) {
        c.display('E', "multiple acsr based c_af__data_out_r_h selects\n");
        c.display('E', "multiple acsr based c_af__data_out_r_h selects\n");
    }
    if (rstf && b0(E.ACSR_DATA_IN_SEL_R) && b0(E.ACSR_READ_SEL))
        c.display('E', "MULTIPLE ACTIVE: multiple acsr_data_hold_r selects active\n");
    if (b0(E.c__pcore_rst_r_l) && b0(E.pci_asb__c_af__write_enable_h) &&
        E.pci_asb__c_af__ff_wr_addr_h == E.pci_asb__c_af__ff_rd_addr_h &&
        b0(E.pci_asb__c_af__asb_data_strobe))
        c.display('W', "Reading from ASB PPREG when its empty.\n");
    if (b0(E.c__pcore_rst_r_l) && b0(E.PC(c_af__UNMAPPED_PCI))) {
        char text[96];
        std::snprintf(text, sizeof text,
                      "\n ADDRESS PCI:%x is accessing an unmapped range - transaction stalled",
                      E.PC(cmd_address));
        c.display('W', text);
    }
}

// The order matters: the decode sets the region and done flags that the command step uses, and
// that step sets the write address and enable that the read port compares.
void pci_asb_comb(Pci_ctx& c)
{
    pci_asb_bus_comb(c);
    pci_abiu_comb(c);
    pci_asb_decode_comb(c);
    pci_asb_load_comb(c);
    pci_asb_command_comb(c);
    pci_asb_read_port(c);
}

// Resets and the bus side.
void pci_asb_bus_comb(Pci_ctx& c)
{
    Pci_sigs& S = c.S;
    const Pci_inputs& in = c.in;

    // Resets.
    c.set(S.pci_asb__C__BOX_IN_RST_H, nb0(S.c__pcore_rst_r_l));
    c.set(S.pci_asb__gnd_net, 0);
    c.set(S.pci_asb__ground_wire, 0);

    // Bus side.
    const uint32_t rstb = b0(S.PC(RSTF_D2B_H));
    const uint32_t st = S.PC(asb_state);
    const uint32_t wp = b0(S.PC(writes_pending));
    const uint32_t csel = b0(S.pci_asb__c_asb__dsel_b_h), cwrite = b0(S.pci_asb__c_asb__write_b_h);
    // New commands are taken only when idle with no posted write outstanding. The same term
    // reloads the burst counter, so it is ready when the burst starts.
    const uint32_t req_new = (st == AS_IDLE && !wp) ? 1 : 0;
    c.set(S.PC(request_new_cmd), req_new);
    c.set(S.PC(asb_write_fifo), st == AS_WBURST);
    c.set(S.PC(asb_read_fifo), st == AS_RDATA);
    c.set(S.PC(asb_rd_req), st == AS_RREQ);
    // Empties the FIFO at reset and as a write burst starts. Reads clear it through
    // reset_add_counters when they are accepted.
    c.set(S.PC(asb_reset_fifo), (rstb || (st == AS_IDLE && csel && cwrite && !wp)) ? 1 : 0);
    c.set(S.pci_asb__c_af__wait_out_r_h, (b0(S.PC(asb_rdata_valid)) && !rstb) ? 0 : 1);
    // Lets write words through without waiting for the core side. It goes off with the last word
    // of a burst and stays off while the burst drains, so the bus master is held meanwhile; an
    // unfinished read blocks it in idle too.
    c.set(S.pci_asb__c_af__speculative_go_h,
          (rstb || st == AS_WDRAIN || (st == AS_WBURST && (S.PC(asb_burst_cnt) & 7) == 0) ||
           (st == AS_IDLE && b0(S.PC(reads_pending_bc))))
              ? 0
              : 1);
    // The counter loads while idle, then steps once per bus clock in a write burst and once per
    // valid word in a read.
    c.set(S.PC(asb_burst_cnt_en), (req_new || b0(S.PC(asb_rdata_valid)) || b0(S.PC(asb_write_fifo))) ? 1 : 0);
    c.set(S.PC(ld_asb_burst_cnt), req_new);
    c.set(S.PC(asb_burst_end), (S.PC(asb_burst_cnt) & 7) == 0);
    // Wait is lifted for a write that may go ahead or for a read word that is ready. It uses the
    // live write input, as the falling bus edge registers the result together with the captured
    // command.
    c.set(S.pci_asb__asb_interface__wout,
          ~(in.asb_write & S.pci_asb__c_af__speculative_go_h) & S.pci_asb__c_af__wait_out_r_h);
    c.set(S.B__ASB_WAIT_H, nb0(S.pci_asb__C__BOX_IN_RST_H) & b0(S.pci_asb__asb_interface__asb_wait_pre));
    c.set(S.B__ASB_DATA_H_oen, nb0(S.pci_asb__C__BOX_IN_RST_H) & b0(S.pci_asb__asb_interface__asb_data_en_h));
    c.set(S.B__ASB_DATA_H_out, S.pci_asb__asb_interface__asb_data_data_h);
    const uint32_t csel_nc = b0(S.pci_asb__c__dselb_nc) | csel;
    c.set(S.pci_asb__c_asb__nc1, b0(S.pci_asb__c_af__speculative_go_h) & cwrite & csel_nc);
    c.set(S.pci_asb__c_asb__nc2, csel_nc & cwrite);
    // The ARM bus interface machines (pci_abiu_comb) come next: they see
    // the select and regions below.
}

// Command side: decode of the reference's address, and its completion.
void pci_asb_decode_comb(Pci_ctx& c)
{
    Pci_sigs& S = c.S;
    const uint32_t addr = S.PC(cmd_address);
    const uint32_t top = (addr >> 24) & 0x3f;
    const uint32_t upper = S.PC(c_af__upper_cmd_addr_r) & 0x3fff;
    const uint32_t acsr = top == 0x02;
    c.set(S.PC(c_af__ACSR_REGION), acsr);
    // Regions come from address bits 29-24 and, for the smaller windows, down to bit 16; bits
    // 31-30 are ignored. For example, 0x13C01804 is in the CFG0PC window, 0x13001804 in the CF0
    // one, and any address with bit 29 set is memory.
    const uint32_t mem = (addr >> 29) & 1, iak = top == 0x10, cfg1 = (upper >> 8) == 0x12;
    const uint32_t cf0 = (upper >> 8) == 0x13 && ((upper >> 6) & 3) != 3;
    const uint32_t cfg0pc = upper == 0x13C0, io = upper == 0x1400;
    c.set(S.PC(c_af__PCI_MEM_REGION), mem);
    c.set(S.PC(c_af__PCI_IAK_REGION), iak);
    c.set(S.PC(c_af__PCI_CFG1_REGION), cfg1);
    c.set(S.PC(c_af__PCI_CF0_ORIG_REG), cf0);
    c.set(S.PC(c_af__PCI_CFG0PC_REGION), cfg0pc);
    c.set(S.PC(c_af__PCI_IO_REGION), io);
    const uint32_t obq = mem | iak | io | cfg1 | cfg0pc | cf0;
    c.set(S.PC(c_af__PCI_OBQ_REGION), obq);
    // The four tests select register offsets 0x00-0x3F, 0xF8, 0xFC and 0x100. A write to one of
    // these completes through the ACSR_CFG_ACCESS_DONE handshake instead of the register machine's
    // return to idle.
    const uint32_t lt3c = ((addr >> 6) & 0xf) == 0;
    const uint32_t eq_mask = ((addr >> 2) & 0x3f) == 0x3e && ((addr >> 8) & 3) == 0;
    const uint32_t eq_off = ((addr >> 2) & 0x7f) == 0x3f && ((addr >> 8) & 3) == 0;
    const uint32_t eq_dram = ((addr >> 2) & 0x7f) == 0x40 && ((addr >> 9) & 1) == 0;
    c.set(S.PC(addr_lessthan3C), lt3c);
    c.set(S.PC(addr_eq_csr_baddr_mask), eq_mask);
    c.set(S.PC(addr_eq_csr_base_offset), eq_off);
    c.set(S.PC(addr_eq_dram_baddr_mask), eq_dram);
    c.set(S.PC(p_cfg_regs_access_E1), ((lt3c | eq_mask | eq_off | eq_dram) && acsr) ? 1 : 0);
    const uint32_t dsel = b0(S.pci_asb__c_af__dsel_b_h);
    c.set(S.pci_asb__c_af__ARM_PCI_ACCESS, dsel & obq);
    const uint32_t csr_access = dsel & acsr;
    c.set(S.pci_asb__c_af__ACSR_CSR_ACCESS, csr_access);
    c.set(S.PC(c_af__UNMAPPED_PCI), (dsel && !acsr && !obq) ? 1 : 0);
    // Fires in the clock after the done signal falls, not when it rises.
    c.set(S.PC(ACSR_CFG_ACCESS_DONE_pulse), nb0(S.ACSR_CFG_ACCESS_DONE) & b0(S.PC(ACSR_CFG_ACCESS_DONE_d1)));

    // Completion of a reference.
    uint32_t rd_done, wr_done, wr_pre;
    const uint32_t write_bh = b0(S.c_af__write_bh_r);
    // Register accesses and queue accesses finish on different signals, so the done flags are
    // chosen by target first and by direction below.
    if (csr_access) {
        rd_done = b0(S.RDATA_ODATA_SEL);
        wr_done = nb0(S.pci_asb__AC_CSR_DBE_ACTIVE);
        // A register write is done once the registers acknowledged it:
        // done on leaving idle, a burst stepped its address before the
        // registers took the word.
        const uint32_t acked = S.pci_asb__abiu_csr__ACSR_STATE_R == S._pci_asb__abiu_csr___CSR_WDATA_WAIT &&
                               S.pci_asb__abiu_csr__ACSR_STATE_NEXT == S._pci_asb__abiu_csr___CSR_IDLE;
        wr_pre = write_bh & (b0(S.PC(p_cfg_regs_access_E1)) ? b0(S.PC(ACSR_CFG_ACCESS_DONE_pulse)) : acked);
    } else {
        // A PCI read word is done when the inbound side has data for the core, and a write word
        // when it is loaded from the FIFO into the outbound logic.
        rd_done = b0(S.FIQ_ARM_DDATA_AVAIL);
        wr_done = b0(S.ARM_PB_LD_DATA_R);
        wr_pre = b0(S.FOQ_ARM_GO_E1) & b0(S.pci_asb__ARM_PBUFF_EMPTY) & write_bh &
                 b0(S.pci_asb__PCI_OBQ_DBE_ACTIVE);
    }
    c.set(S.PC(c_af__read_done_h), rd_done);
    c.set(S.PC(c_af__write_done_h), wr_done);
    c.set(S.PC(c_af__wr_active_h_pre), wr_pre);
    const uint32_t dir = b0(S.PC(reads_pending));
    c.set(S.PC(c_af__ff_dir_int), dir);
    c.set(S.pci_asb__c_af__ff_dir, dir);
    c.set(S.PC(pci_access_done), dir ? rd_done : wr_done);
    // Turns the write-active level into a single pulse on its first clock. Otherwise a level
    // lasting two clocks would step the burst twice.
    c.set(S.PC(pci_sreg_wr_done), nb0(S.PC(c_af__write_active_d1)) & b0(S.PC(c_af__write_active_h)));
    c.set(S.PC(pci_sreg_rd_done), rd_done);
    c.set(S.PC(pci_sreg_done), dir ? rd_done : b0(S.PC(pci_sreg_wr_done)));
    const uint32_t sig_done = acsr ? b0(S.PC(pci_sreg_done)) : b0(S.PC(pci_access_done));
    c.set(S.PC(pci_signal_done), sig_done);

    const uint32_t cs = S.PC(cmd_state);
    const uint32_t next_ref = ((cs == CS_WRITE || cs == CS_READ) && sig_done) ? 1 : 0;
    c.set(S.PC(next_ref), next_ref);
    // Zero means the word in progress is the last. A count of 0 loaded at the start is thus a
    // burst of one word, which ends on its first completion.
    const uint32_t burst_done = (S.PC(burst_cnt) & 7) == 0;
    c.set(S.PC(burst_done), burst_done);
    c.set(S.PC(arb_done), burst_done & next_ref);
}

// A new reference starts in the bus clock's odd phase.
void pci_asb_load_comb(Pci_ctx& c)
{
    Pci_sigs& S = c.S;
    const uint32_t cs = S.PC(cmd_state);
    c.set(S.PC(ld_new_ref),
          (cs == CS_IDLE && b0(S.PC(ODD_CYCLES)) && (b0(S.PC(arb_writes_pending)) || b0(S.PC(asb_read_req))))
              ? 1
              : 0);
}

// The command machine's acceptance, the FIFO's addresses and enables.
void pci_asb_command_comb(Pci_ctx& c)
{
    Pci_sigs& S = c.S;
    const uint32_t cs = S.PC(cmd_state);
    const uint32_t addr = S.PC(cmd_address);
    const uint32_t acsr = b0(S.PC(c_af__ACSR_REGION));
    const uint32_t dir = b0(S.PC(reads_pending));
    const uint32_t wr_done = b0(S.PC(c_af__write_done_h));
    const uint32_t accepted = cs == CS_IDLE;
    c.set(S.PC(cmd_accepted), accepted);
    c.set(S.PC(reset_add_counters),
          ((accepted && b0(S.PC(asb_read_req))) || b0(S.PC(asb_reset_fifo_cc))) ? 1 : 0);
    // Advances by one word and clears the byte offset, so 0x1002 is followed by 0x1004. The mask
    // keeps the result within 30 address bits.
    c.set(S.PC(next_cmd_address), (((addr >> 2) + 1) & 0xfffffff) << 2);
    const uint32_t wra = S.PC(c_afc__ff_wr_addr_h) & 15, rda = S.PC(c_afc__ff_rd_addr_h) & 15;
    c.set(S.PC(fifo_empty), wra == rda);
    c.set(S.pci_asb__c_af__ff_rd_addr_h, rda & 7);
    c.set(S.pci_asb__c_af__ff_wr_addr_h, wra & 7);
    c.set(S.PC(BYTEN), byten(S.PC(word_size), addr & 3));

    // FIFO enables and read port.
    c.set(S.PC(c_af__ff_rd_en_h), dir ? b0(S.PC(asb_rd_fifo)) : acsr ? b0(S.PC(pci_read_fifo)) : wr_done);
    const uint32_t wr_en = dir ? b0(S.PC(pci_write_fifo)) : b0(S.PC(asb_wr_fifo));
    c.set(S.pci_asb__c_af__ff_wr_en_h, wr_en);
    // Scan mode blocks the RAM write but not the pointer, which advances on ff_wr_en_h.
    c.set(S.pci_asb__c_af__write_enable_h, nb0(S.test_scan_en_h) & wr_en);
}

// The posting FIFO's read port: while the core clock is low, an entry
// being written reads as garbage.
void pci_asb_read_port(Pci_ctx& c)
{
    Pci_sigs& S = c.S;
    const uint32_t ra = S.pci_asb__ppreg_pci__n_ppr_store_rd_addr & 7;
    uint32_t rdata = *pci_array_word(c.core.pci_asb__ppreg_pci__n_ppr_ram_data, ra);
    if (!b0(S.K__CORE_CLK_H_OUT) && ra == (S.pci_asb__c_af__ff_wr_addr_h & 7) &&
        b0(S.pci_asb__c_af__write_enable_h))
        rdata = 0xDEADDEAD;
    c.set(S.pci_asb__c_af__ff_rd_data, rdata);
    // Marks the clocks in which a FIFO word is consumed. The empty-read warning in
    // pci_asb_bridge_clock relies on it.
    c.set(S.pci_asb__c_af__asb_data_strobe, b0(S.ARM_PB_LD_DATA_R) | b0(S.ACSR_DATA_IN_SEL_R));
}
