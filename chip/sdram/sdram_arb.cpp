// The SDRAM controller's front end: the intake from the command bus into
// the four input queues (with the CRC pre-pass), the room signal to the
// command-bus arbiter, and the eight-line reference arbiter.
#include "chip/base/sim_params.h"
#include "chip/refs/meta_tag.h"
#include "chip/refs/ref_packet.h"
#include "chip/sdram/sdram_ctl.h"
#include "kernel/messages.h"
#include "kernel/state/memory.h"

namespace {

uint32_t bank_of(Sdram_ctl& u, uint32_t addr)
{
    uint32_t bank = 0;
    split_sdram_address(u.seg, addr, &bank, nullptr, nullptr);
    return bank;
}

// Addresses change only when a virtual bank mask is set and a memory is attached; otherwise the
// bank is taken from the address as given.
uint32_t transposed(const Sdram_ctl& u, uint32_t addr)
{
    if (u.seg.virt_bank_mask && *u.wires.mem)
        return static_cast<uint32_t>((*u.wires.mem)->transpose_address(static_cast<int>(addr)));
    return addr;
}

}  // namespace

// Handles two packets in one call: the word on cmd_bus gets its CRC fields rewritten in place,
// while queue_packet is routed to an input queue. The room check comes last so that it counts the
// packet just pushed.
void sdram_input_queues(Sdram_ctl& u)
{
    if (Memory* m = u.wires.mem->get()) {
        // The memory must agree with the segmenter's masks before an address is transposed. If the
        // transpose bits are refused, the call ends with no packet queued.
        if (m->phys_bank_mask() != u.seg.bank_mask)
            set_phys_bank_bits(m, u.seg.bank_mask);
        if (m->virt_bank_mask() != u.seg.virt_bank_mask &&
            !set_transpose_bits(m, u.seg.bank_mask, u.seg.virt_bank_mask))
            return;
    }
    Data& cmd = *u.cmd_bus;
    if (sim_params.major_stepping >= 5) {
        // Zeroed first, so that a word which is not decoded carries 0 in CRC_INFO.
        u.crc_cmd_pkt = 0;
        // A CRC sequence lives only as long as its chain: reset, or a word without CHAIN_REF, ends
        // it.
        if (u.reset->output() == 1 || !ref_get(cmd, ref::CHAIN_REF))
            u.crc_active = 0;
        // Priority and order set together mark a word that is neither decoded here nor, below,
        // queued.
        const bool both = ref_get(cmd, ref::PRIORITY_REQ) && ref_get(cmd, ref::ORDER_REQ);
        if ((u.csr._R_sdram_ctl & 4) && !both && u.load_queue_req) {
            int active = static_cast<int>(u.crc_active), c = static_cast<int>(u.crc_cmd),
                rcv = static_cast<int>(u.crc_rcv), left = static_cast<int>(u.crc_left_fwd),
                mask = static_cast<int>(u.crc_mask_type);
            // The word keeps the whole byte; the state shows 7 bits of it.
            u.crc_cmd_pkt = static_cast<uint32_t>(decode_crc_cmd(cmd, active, c, rcv, left, mask)) & 0xFF;
            u.crc_active = static_cast<uint32_t>(active) & 1;
            u.crc_cmd = static_cast<uint32_t>(c) & 7;
            u.crc_rcv = static_cast<uint32_t>(rcv) & 1;
            u.crc_left_fwd = static_cast<uint32_t>(left) & 1;
            u.crc_mask_type = static_cast<uint32_t>(mask) & 7;
        }
        const uint32_t code = ref_get(cmd, ref::CMD);
        if (u.crc_cmd == 1 || u.crc_cmd == 2)
            ref_set(cmd, ref::SIG_DONE, 0);
        // XFER_CNT holds the count less one, so 0 leaves a single transfer.
        if (u.crc_cmd != 0 && code != 2 && code != 3)
            ref_set(cmd, ref::XFER_CNT, 0);
        // Every word of an active CRC sequence is sent to the order queue, which keeps the
        // sequence together and in order.
        if (u.crc_active == 1) {
            ref_set(cmd, ref::PRIORITY_REQ, 0);
            ref_set(cmd, ref::ORDER_REQ, 1);
        }
        ref_set(cmd, ref::CRC_INFO, u.crc_cmd_pkt);
    }
    const Data& q = *u.queue_packet;
    if (u.load_queue && !(ref_get(q, ref::PRIORITY_REQ) && ref_get(q, ref::ORDER_REQ))) {
        const uint32_t addr = sdram_ref_addr(q);
        const uint32_t chain = ref_get(q, ref::CHAIN_REF);
        // The analysis sees the address before transposition, and only references that do not
        // carry CHAIN_REF.
        if (u.eval_mem.enabled && !chain)
            u.eval_mem.record_ref(addr, ref_get(q, ref::XFER_CNT));
        const uint32_t qaddr = transposed(u, addr);
        Fifo* target = nullptr;
        // Status 0 leaves the packet free to go by its own bits, then by its bank: bank 3 is odd,
        // so it joins the odd queue. Status 1 or 3 means a chain is running, and the packet
        // follows it into the same queue whatever its own bits say.
        switch (u.last_received_chain_status) {
        case 0:
            if (ref_get(q, ref::PRIORITY_REQ))
                target = u.priority_queue.get();
            else if (ref_get(q, ref::ORDER_REQ) || sim_params.sdram_disable_even_odd_queues)
                target = u.order_queue.get();
            else
                target = (bank_of(u, qaddr) & 1) ? u.odd_bank_queue.get() : u.even_bank_queue.get();
            break;
        case 1: target = u.order_queue.get(); break;
        case 3: target = u.priority_queue.get(); break;
        default: sim_error("dc.last_received_chain_status specifies odd/even sdram input queue.\n"); break;
        }
        if (target)
            target->push(q);
        // These are the codes the switch above reads: 0 for no chain, 3 for priority, 1 for order.
        // A chain started with neither bit gets 2, which that switch reports as an error.
        u.current_received_chain_status = !chain                          ? 0
                                          : ref_get(q, ref::PRIORITY_REQ) ? 3
                                          : ref_get(q, ref::ORDER_REQ)    ? 1
                                                                          : 2;
        const int32_t tag = ref_tag_index(q);
        if (tag != -1)
            Meta_tag::stamp_tag_index(tag, u.chip, META_EVENT_STARTED, meta_now());
    } else {
        // With nothing queued, an open chain stays open.
        u.current_received_chain_status = u.last_received_chain_status;
    }
    // Each queue must have at least 6 free places; with a size of 16, a count of 10 passes and 11
    // does not. One short queue closes the intake for all four, because there is a single signal.
    // This code only ever drives it to 0.
    const bool room = u.even_bank_queue->count() <= u.queue_sizes[0] - 6 &&
                      u.odd_bank_queue->count() <= u.queue_sizes[1] - 6 &&
                      u.order_queue->count() <= u.queue_sizes[2] - 6 &&
                      u.priority_queue->count() <= u.queue_sizes[3] - 6;
    if (!room)
        u.accept_new_refs->drive(0);
}

// The bit order here, priority 8, order 4, odd 2 and even 1, is shared by the tbox grant and chain
// masks. Priority and even waiting together give 9. The lines are a snapshot, so they need
// refreshing after pushes and pops before the arbiter runs.
void arb_request_update(Sdram_ctl& u)
{
    u.arb._W_pci_req = u.pci_reference->empty() ? 0 : 1;
    u.arb._W_tbox_req = (u.priority_queue->empty() ? 0u : 8u) | (u.order_queue->empty() ? 0u : 4u) |
                        (u.odd_bank_queue->empty() ? 0u : 2u) | (u.even_bank_queue->empty() ? 0u : 1u);
}

// Carries out the grants by moving the winner from its queue into a request register. A PCI grant
// returns early and leaves the tbox register untouched.
void arb_interface_state_update(Sdram_ctl& u)
{
    Sdram_arbiter& a = u.arb;
    u.new_pci_ref_req = 0;
    if (a._W_pci_req && !a._W_pci_gnt_l) {
        if (u.pci_reference->pop_into(*a._R_pci_req_pkt)) {
            ref_set(*a._R_pci_req_pkt, ref::PCI_REF, 1);
            ref_set(*a._R_pci_req_pkt, ref::AMBA_REF, 0);
            u.current = u.pci_reference.get();
        }
        u.new_pci_ref_req = 1;
        return;
    }
    Fifo* q = nullptr;
    // Grants are active low, so the inverted mask picks the winner: requests 9 with grants 7 leave
    // 8, the priority queue. More than one remaining bit is an error.
    switch (a._W_tbox_req & ~a._W_tbox_gnt_l & 0xF) {
    // Without a grant the register is emptied, so an old packet is not offered twice.
    case 0: ref_clear(*a._R_tbox_req_pkt); break;
    case 1: q = u.even_bank_queue.get(); break;
    case 2: q = u.odd_bank_queue.get(); break;
    case 4: q = u.order_queue.get(); break;
    case 8: q = u.priority_queue.get(); break;
    default: sim_error("Too many grants for tbox in arb_interface_state_update.\n"); break;
    }
    if (q && q->pop_into(*a._R_tbox_req_pkt))
        u.current = q;
    // Both flags did their work in choosing the queue and go no further.
    ref_set(*a._R_tbox_req_pkt, ref::ORDER_REQ, 0);
    ref_set(*a._R_tbox_req_pkt, ref::PRIORITY_REQ, 0);
}

// Latches what sdram_arbiter computed, the _W_ values, into the _R_ values it reads on its next
// call. A grant made in one pass therefore selects its packet in the following one.
void arb_register_update(Sdram_ctl& u)
{
    Sdram_arbiter& a = u.arb;
    const bool reset = u.amba._R_reset != 0;
    if (reset) {
        a._R_init_refresh_previous_chain = a._R_asb_previous_chain = a._R_pci_previous_chain = 0;
        a._R_tbox_previous_chain = 0;
    } else {
        a._R_init_refresh_previous_chain = a._W_init_refresh_chain;
        a._R_asb_previous_chain = a._W_asb_chain;
        a._R_pci_previous_chain = a._W_pci_chain;
        a._R_tbox_previous_chain = a._W_tbox_chain;
    }
    a._R_tbox_gnt_dly_l = a._W_tbox_gnt_l;
    a._R_pci_gnt_dly_l = a._W_pci_gnt_l;
    a._R_asb_gnt_dly_l = a._W_asb_gnt_l;
    a._R_refresh_gnt_dly_l = a._W_refresh_gnt_l;
    if (reset) {
        a._R_sel_refresh_pkt = a._R_sel_asb_pkt = a._R_sel_pci_pkt = a._R_sel_tbox_pkt = 0;
    } else {
        a._R_sel_refresh_pkt = !a._W_refresh_gnt_l;
        a._R_sel_asb_pkt = !a._W_asb_gnt_l;
        a._R_sel_pci_pkt = !a._W_pci_gnt_l;
        // All four bits high, 15, means that no tbox queue was granted.
        a._R_sel_tbox_pkt = (a._W_tbox_gnt_l & 0xF) != 15;
    }
    // The value has a 0 for the last winner: ASB gives 3, PCI 5 and priority 6. Reset loads 6, as
    // if priority had just won, so ASB comes first.
    if (a._W_enable_rr_latch)
        a._R_rr_last_gnt_l =
            reset ? 6
                  : ((a._W_asb_gnt_l & 1) << 2 | (a._W_pci_gnt_l & 1) << 1 | ((a._W_tbox_gnt_l >> 3) & 1));
}

// Works out the next grants from the latched state and the request lines. It removes nothing from
// a queue; arb_interface_state_update does that once the grant is visible.
void sdram_arbiter(Sdram_ctl& u)
{
    Sdram_arbiter& a = u.arb;
    const Sdram_asb_if& asb = u.amba;
    Data& req = *a._W_request_pkt;
    // 1. The selected source's packet.
    a._W_sel_req_pkt = (a._R_sel_tbox_pkt & 1) | (a._R_sel_asb_pkt & 1) << 1 | (a._R_sel_pci_pkt & 1) << 2 |
                       (a._R_sel_refresh_pkt & 1) << 3;
    a._W_ref_valid = 1;
    switch (a._W_sel_req_pkt) {
    case 1: req = *a._R_tbox_req_pkt; break;
    case 2:
        req = *asb._R_asb_reqpkt;
        // All ones is -1 as a signed index, the value that the intake treats as no tag.
        ref_set(req, ref::TAG_INDEX, 0xFFFFFFFFu);
        break;
    case 4:
        req = *a._R_pci_req_pkt;
        ref_set(req, ref::TAG_INDEX, 0xFFFFFFFFu);
        break;
    case 8: sim_error("refresh not yet supported.\n"); break;
    default:
        // No select bit, or more than one, yields an empty request that the statistics skip.
        ref_clear(req);
        a._W_ref_valid = 0;
        break;
    }
    // 2. Its bank, and the bank queues' requests relative to it.
    const uint32_t addr = transposed(u, sdram_ref_addr(req));
    // The published address is the original one, while the bank parity comes from the transposed
    // address.
    a._W_request_pkt_addr = sdram_ref_addr(req);
    a._W_request_pkt_odd_bank = bank_of(u, addr) & 1;
    const uint32_t tb = a._W_tbox_req;
    // If the current request is in an odd bank and only the even queue waits, same is 0 and other
    // is 1. Step 5 ranks other above same, so changing banks is preferred to staying.
    if (a._W_request_pkt_odd_bank) {
        a._W_same_bank_req = (tb >> 1) & 1;
        a._W_other_bank_req = tb & 1;
    } else {
        a._W_same_bank_req = tb & 1;
        a._W_other_bank_req = (tb >> 1) & 1;
    }
    // 3. Chains.
    a._W_init_refresh_chain = 0;
    // A source granted in the last pass takes its chain state from its new packet; otherwise the
    // old state holds.
    a._W_asb_chain =
        !a._R_asb_gnt_dly_l ? ref_get(*asb._R_asb_reqpkt, ref::CHAIN_REF) : a._R_asb_previous_chain;
    a._W_pci_chain =
        !a._R_pci_gnt_dly_l ? ref_get(*a._R_pci_req_pkt, ref::CHAIN_REF) : a._R_pci_previous_chain;
    // The same rule for four queues at once. With delayed grants 14, the even queue has just won:
    // CHAIN_REF set turns its bit on, CHAIN_REF clear turns it off, and the other three bits keep
    // their values.
    a._W_tbox_chain = ((ref_get(*a._R_tbox_req_pkt, ref::CHAIN_REF) ? ~a._R_tbox_gnt_dly_l : 0u) |
                       (a._R_tbox_gnt_dly_l & a._R_tbox_previous_chain)) &
                      0xF;
    a._W_chain_req = (a._R_init_refresh_previous_chain || a._R_tbox_previous_chain ||
                      a._R_pci_previous_chain || a._R_asb_previous_chain)
                         ? 1
                         : 0;
    // 4. Grants only on even cycles in which the segmenter asks.
    a._W_gnt_holdoff_l = (u.new_cmd_req && !u.odd_cycle) ? 1 : 0;
    // 5. Request lines; the round-robin slots by the last winner.
    const uint32_t pci = a._W_pci_req, hipri = (tb >> 3) & 1, asb_req = asb._W_asb_req;
    a._W_req_0 = a._W_chain_req;
    a._W_req_1 = 0;
    a._W_req_5 = a._W_other_bank_req;
    a._W_req_6 = (tb >> 2) & 1;
    a._W_req_7 = a._W_same_bank_req;
    const uint32_t rr = a._R_rr_last_gnt_l;
    // The last winner moves to the lowest of the three slots. After a PCI win, 5, the order is
    // priority, ASB, PCI.
    switch (rr) {
    case 3:
        a._W_req_2 = pci;
        a._W_req_3 = hipri;
        a._W_req_4 = asb_req;
        break;
    case 5:
        a._W_req_2 = hipri;
        a._W_req_3 = asb_req;
        a._W_req_4 = pci;
        break;
    case 6:
        a._W_req_2 = asb_req;
        a._W_req_3 = pci;
        a._W_req_4 = hipri;
        break;
    default: sim_error("rr_last_gnt_l has invalid state: 0x%x\n", rr); break;
    }
    // 6. Fixed priority from req_0 down: the lowest request, as a mask.
    a._W_req_active = 0;
    a._W_gnt_active = 0;
    const uint32_t reqs = (a._W_req_0 != 0) | (a._W_req_1 != 0) << 1 | (a._W_req_2 != 0) << 2 |
                          (a._W_req_3 != 0) << 3 | (a._W_req_4 != 0) << 4 | (a._W_req_5 != 0) << 5 |
                          (a._W_req_6 != 0) << 6 | (a._W_req_7 != 0) << 7;
    const uint32_t won = a._W_gnt_holdoff_l ? reqs & (0u - reqs) : 0;
    a._W_gnt_0 = won & 1;
    a._W_gnt_1 = (won >> 1) & 1;
    a._W_gnt_2 = (won >> 2) & 1;
    a._W_gnt_3 = (won >> 3) & 1;
    a._W_gnt_4 = (won >> 4) & 1;
    a._W_gnt_5 = (won >> 5) & 1;
    a._W_gnt_6 = (won >> 6) & 1;
    a._W_gnt_7 = won >> 7;
    // 7. The round-robin grants decoded back.
    switch (rr) {
    case 3:
        a._W_pci_gnt = a._W_gnt_2;
        a._W_tbox_hipri_gnt = a._W_gnt_3;
        a._W_asb_gnt = a._W_gnt_4;
        break;
    case 5:
        a._W_tbox_hipri_gnt = a._W_gnt_2;
        a._W_asb_gnt = a._W_gnt_3;
        a._W_pci_gnt = a._W_gnt_4;
        break;
    case 6:
        a._W_asb_gnt = a._W_gnt_2;
        a._W_pci_gnt = a._W_gnt_3;
        a._W_tbox_hipri_gnt = a._W_gnt_4;
        break;
    default: break;
    }
    // 8. Next grants, active low; a running chain keeps its requester.
    const uint32_t C = a._R_tbox_previous_chain, g0 = a._W_gnt_0;
    a._W_next_refresh_gnt_l = !a._W_gnt_1;
    a._W_next_asb_gnt_l = !(a._W_asb_gnt || (g0 && a._R_asb_previous_chain && asb_req));
    a._W_next_pci_gnt_l = !(a._W_pci_gnt || (g0 && pci && a._R_pci_previous_chain));
    a._W_next_tbox_hipri_gnt_l = !(a._W_tbox_hipri_gnt || (((C >> 3) & 1) && g0 && hipri));
    a._W_next_tbox_order_gnt_l = !(a._W_gnt_6 || (((C >> 2) & 1) && ((tb >> 2) & 1) && g0));
    const uint32_t other = !(a._W_gnt_5 || (((C >> 1) & 1) && g0 && a._W_other_bank_req));
    const uint32_t same = !(a._W_gnt_7 || ((C & 1) && g0 && a._W_same_bank_req));
    // Turns the relative names back into the even and odd bits of the grant mask.
    if (a._W_request_pkt_odd_bank) {
        a._W_next_tbox_even_gnt_l = other;
        a._W_next_tbox_odd_gnt_l = same;
    } else {
        a._W_next_tbox_odd_gnt_l = other;
        a._W_next_tbox_even_gnt_l = same;
    }
    // 9. Outputs.
    a._W_refresh_gnt_l = a._W_next_refresh_gnt_l;
    a._W_pci_gnt_l = a._W_next_pci_gnt_l;
    a._W_asb_gnt_l = a._W_next_asb_gnt_l;
    // Packed in the order of _W_tbox_req, so a grant to the order queue alone reads 11.
    a._W_tbox_gnt_l = a._W_next_tbox_even_gnt_l | a._W_next_tbox_odd_gnt_l << 1 |
                      a._W_next_tbox_order_gnt_l << 2 | a._W_next_tbox_hipri_gnt_l << 3;
    // The rotation moves only when ASB, PCI or priority wins, so order and bank grants do not cost
    // anyone a turn. Reset opens the latch as well, so that the starting value gets loaded.
    a._W_enable_rr_latch = (asb_req && !a._W_asb_gnt_l) || (hipri && !a._W_next_tbox_hipri_gnt_l) ||
                                   (pci && !a._W_pci_gnt_l) || u.amba._R_reset
                               ? 1
                               : 0;
    // 10. Statistics of the arbitrated reference.
    if (a._W_ref_valid) {
        u.stat.refs_per_bank->add_sample(static_cast<int32_t>(bank_of(u, sdram_ref_addr(req))));
        // The field holds the count less one, so the sample is the true count.
        u.stat.ref_size->add_sample(static_cast<int32_t>(ref_get(req, ref::XFER_CNT) + 1));
    }
}
