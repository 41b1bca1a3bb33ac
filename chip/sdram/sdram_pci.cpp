// The SDRAM controller's PCI side: longword requests of the PCI unit go
// through a command fifo and a four-stage pipeline that joins the two
// longwords of a quadword into one reference for the arbiter; write data
// waits in its own fifo, and read data goes back on delay lines.
#include "chip/refs/ref_packet.h"
#include "chip/sdram/sdram_ctl.h"

namespace {

// A command fifo entry: 25:0 longword address, 29:26 byte enables, 32:30
// context, 33 read.
constexpr Ref_field CMD_ADDR{25, 0}, CMD_BM{29, 26}, CMD_CTX{32, 30}, CMD_RD{33, 33};

void push_command(Sdram_pci_if& s)
{
    Data e(34);
    ref_set(e, CMD_ADDR, s.new_lw_addr);
    ref_set(e, CMD_BM, s.new_bm);
    ref_set(e, CMD_CTX, s.new_ctx);
    ref_set(e, CMD_RD, s.new_rd);
    s.pci_command_fifo->push(e);
}

// Read every cycle: without the division for a line with stages.
uint32_t output_of(const Delay* d)
{
    return !d ? 0 : d->valid() ? d->staged_output() : d->output();
}

}  // namespace

void sdram_pci_state_update(Sdram_ctl& u)
{
    Sdram_pci_if& s = u.pci;

    // 1. Write data for the data path, in request order.
    s.pci_fifo_data = s.fifo_data;
    s.fifo_read = s.sdram_rd_pci_ff_d3;
    s.sdram_rd_pci_ff_d3 = s.sdram_rd_pci_ff_d2;
    s.sdram_rd_pci_ff_d2 = s.sdram_rd_pci_ff_d1;
    s.sdram_rd_pci_ff_d1 = u._W_pci_wr_access;

    // 2. Read return toward the PCI unit (the lines idle at 0).
    if (u._W_sdram_rd_data_out_delay1)
        u.pci_push_data_r->drive(u._W_sdram_rd_data_out_delay1);
    u._W_sdram_rd_data_out_delay1 = u._W_sdram_rd_data_out;
    if (u.pci_push_ctx_d2)
        u.pci_push_ctx_h->drive(u.pci_push_ctx_d2);
    u.pci_push_ctx_d2 = u.pci_push_ctx_d1;
    if (u.pci_data_push_d2)
        u.pci_data_push_h->drive(u.pci_data_push_d2);
    u.pci_data_push_d2 = u.pci_data_push_d1;

    // 3. Stage 3: the quadword reference for the arbiter.
    if (s.p3_adv) {
        s.p3_qwd_addr = s.p2_lw_addr / 2;
        s.p3_bm = s.byte_mask;
        s.p3_rd = s.p2_rd;
        s.p3_vb = s.p2_vb;
        if (s.p3_vb & 1) {
            Data ref(REF_PACKET_BITS);
            ref_set(ref, ref::ADDR_LOW, s.p3_qwd_addr & 0x7FFFFF);
            ref_set(ref, ref::ADDR_HIGH, s.p3_qwd_addr >> 23);
            ref_set(ref, ref::BYTE_MASK, s.p3_bm);
            ref_set(ref, ref::CMD, 1 - (s.p3_rd & 1));
            ref_set(ref, ref::CHAIN_REF, s.chain);
            ref_set(ref, ref::PCI_CTX, s.pci_ctx);
            u.pci_reference->push(ref);
        }
    }
    // 4. A longword already joined into that reference is dropped.
    if (s.p2_adv) {
        s.p2_lw_addr = s.p1_lw_addr;
        s.p2_bm = s.p1_bm;
        s.p2_rd = s.p1_rd;
        s.p2_ctx = s.p1_ctx;
        s.p2_vb = (s.p1_vb & 1) && !(s.qwd_ref & 1);
    }
    // 5.
    if (s.p1_adv) {
        s.p1_lw_addr = s.p0_lw_addr;
        s.p1_bm = s.p0_bm;
        s.p1_rd = s.p0_rd;
        s.p1_vb = s.p0_vb;
        s.p1_ctx = s.p0_ctx;
    }
    if (s.p0_adv) {
        s.p0_lw_addr = s.p0mux_lw_addr;
        s.p0_bm = s.p0mux_bm;
        s.p0_rd = s.p0mux_rd;
        s.p0_vb = s.p0mux_vb;
        s.p0_ctx = s.p0mux_ctx;
    }
    // 6. The request as the PCI unit presents it.
    const Sdram_wires& w = u.wires;
    s.new_lw_addr = output_of(w.pci_cmd_addr);
    s.new_rd = output_of(w.pci_rd_wr_l);
    s.new_bm = output_of(w.pci_byte_mask);
    s.new_vb = output_of(w.pci_req);
    s.new_data = output_of(w.pci_pull_data);
    s.new_ctx = output_of(w.pci_req_ctx);
    // 7. A request is taken when there was room three cycles ago.
    s.push_cmd = (s.new_vb & 1) && (s.req_next_dly2 & 1);
    s.req_next_dly3 = s.req_next_dly2;
    s.req_next_dly2 = s.req_next_dly1;
    s.req_next_dly1 = output_of(u.pci_req_taken_h);
}

void sdram_pci_cycle(Sdram_ctl& u)
{
    Sdram_pci_if& s = u.pci;

    // 1. The two longwords of one quadword, in address order and direction.
    s.qwd_ref = (s.p1_vb & 1) && (s.p2_vb & 1) && (s.p1_lw_addr >> 1) == (s.p2_lw_addr >> 1) &&
                !(s.p2_lw_addr & 1) && (s.p1_lw_addr & 1) && s.p1_rd == s.p2_rd;
    // 2. The even longword's enables and context sit low, the odd one's high.
    if (s.qwd_ref) {
        s.byte_mask = s.p2_bm | (s.p1_bm << 4);
        s.pci_ctx = s.p2_ctx | (s.p1_ctx << 3);
    } else if (s.p2_lw_addr & 1) {
        s.byte_mask = s.p2_bm << 4;
        s.pci_ctx = s.p2_ctx << 3;
    } else {
        s.byte_mask = s.p2_bm;
        s.pci_ctx = s.p2_ctx;
    }
    // 3. A following request continues at the next quadword.
    const uint32_t q2 = s.p2_lw_addr >> 1;
    s.chain =
        ((s.p1_vb & 1) && q2 + 1 == (s.p1_lw_addr >> 1)) || ((s.p0_vb & 1) && q2 + 1 == (s.p0_lw_addr >> 1));
    // 4. A stage moves when the one after it moves or is empty.
    s.p3_adv = (u.new_pci_ref_req & 1) || !(s.p3_vb & 1);
    s.p2_adv = s.p3_adv || !(s.p2_vb & 1);
    s.p1_adv = s.p2_adv || !(s.p1_vb & 1);
    s.p0_adv = s.p1_adv || !(s.p0_vb & 1);
    s.new_valid_bit = (s.req_next_dly3 & 1) && (s.new_vb & 1);
    // 5.
    if (s.push_cmd)
        push_command(s);
    // 6. A read takes its whole longword.
    if (s.p0_adv && !s.pci_command_fifo->empty()) {
        Data e(34);
        s.pci_command_fifo->pop_into(e);
        s.p0mux_lw_addr = ref_get(e, CMD_ADDR);
        s.p0mux_bm = ref_get(e, CMD_BM);
        s.p0mux_ctx = ref_get(e, CMD_CTX);
        s.p0mux_rd = ref_get(e, CMD_RD);
        if (s.p0mux_rd)
            s.p0mux_bm = 15;
        s.p0mux_vb = 1;
    } else {
        s.p0mux_vb = 0;
    }
    // 7. Write data in request order.
    s.fifo_write = s.push_cmd && !(s.new_rd & 1);
    if (s.fifo_write) {
        Data w(32);
        w.raw_words()[0] = s.new_data;
        s.fifo->push(w);
    }
    // 8.
    if (s.fifo_read) {
        Data w(32);
        if (s.fifo->pop_into(w))
            s.fifo_data = w.raw_words()[0];
    }
    // 9. Room for the requests the unit may present meanwhile (the line
    //    idles at 1).
    if (s.pci_command_fifo->count() >= 5)
        u.pci_req_taken_h->drive(0);
}
