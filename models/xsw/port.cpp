// Output ports: descriptor FIFOs filled from the segments' announcements, a
// two-group round robin filtered by the chips' ready status, the grant
// handshake with the input segment, and the transmit state machines that
// put the cell on the chip link.
#include "models/xsw/device.h"

namespace xsw {

Output_port::Output_port(Device& dev, int number) : dev_(dev), number_(number)
{
    auto& l = dev.registers;
    pending.attach(l, 0, 1);
    pending_entry.attach(l, 0, 0xFF);
    started.attach(l, 0, 1);
    granted_segment_reg.attach(l, 0, width_mask(3));
    transmit_state.attach(l, 0, width_mask(2));
    current_descriptor.attach(l, 0, width_mask(9));
    descriptor_input.attach(l, 0, width_mask(9));
    current_fifo.attach(l, 0, width_mask(5));
    grant_phase.attach(l, 0, 1);
    selected_fifo.attach(l, 0, width_mask(5));
    head_entry.attach(l, 0, width_mask(7));
    in_flight.attach(l, 1, 1);
    last_served_a.attach(l, 0, width_mask(3));
    last_served_b.attach(l, 0, width_mask(3));
    group_toggle.attach(l, 0, 1);
    selection.attach(l, 0, width_mask(5));
    byte_counter.attach(l, 0, width_mask(4));
    gap_counter.attach(l, 0, width_mask(4));
    gap_flag.attach(l, 0, 1);
    active.attach(l, 0, 1);
    output_state.attach(l, 0, width_mask(3));
    data_out.attach(l, 0, 0xFF);
    byte_enable_out.attach(l, 1, 1);
    slave_drive_enable.attach(l, 0, 1);
    slave_ready.attach(l, 0, 1);
    hold.attach(l, 0, 1);
    data_in.attach(l, 0, 0xFF);
    sent_descriptor.attach(l, 0, 0xFF);
    sent_fifo.attach(l, 0, width_mask(5));
    for (Byte_fifo& f : descriptor_fifo)
        f = Byte_fifo(8);
    reset_fifos();
    transmit_fifo.reset();
}

void Output_port::reset_fifos()
{
    for (Byte_fifo& f : descriptor_fifo)
        f.reset();
}

bool Output_port::slave() const
{
    return dev_.csr.slave_flag[number_];
}

bool Output_port::offer(int segment, uint32_t* entry)
{
    if (transmit_state() != 1 || ((head_entry() >> 4) & 7) != static_cast<uint32_t>(segment))
        return false;
    granted_segment_ = segment;
    *entry = head_entry();
    return true;
}

uint32_t Output_port::store_byte(int segment, int queue) const
{
    return dev_.segment[segment]->store[queue].output_byte(dev_.phase());
}

bool Output_port::start_condition() const
{
    const uint32_t os = output_state();
    // A slave port holds one cell at a time in its transmit FIFO, so that
    // the FIFO never overflows and a cell split by the end of a burst goes
    // on first in the next one.
    if (slave())
        return os == 0;
    // A master port starts the next cell early enough that its first byte
    // follows the last one of the cell on the link; the store's byte-pair
    // alignment decides how early.
    const uint32_t a = grant_phase() ^ bit(current_descriptor(), 0);
    const int limit = a ? 2 : 3;
    const int len = static_cast<int>(current_descriptor() & 15);
    const uint32_t wait = static_cast<uint32_t>(len > limit ? len - limit : 0);
    return os == 0 || (os == 1 && gap_counter() == wait);
}

void Output_port::evaluate()
{
    const uint32_t j = static_cast<uint32_t>(number_);
    const uint32_t pw = dev_.poll_word();
    const uint32_t slot = dev_.slot_counter();
    const uint32_t poll_mode = dev_.csr.poll_mode();
    const bool is_slave = slave();

    // 1-3: the announcements of the poll word, queued in the slots the poll
    // mode leaves for them.
    const bool captured = bit(pw, 12) && ((pw >> 9) & 7) == j;
    if (captured) {
        capture_fifo_ = (pw >> 4) & 15;
        capture_entry_ = (((pw >> 8) << 7) | (slot << 4) | (pw & 15)) & 0xFF;
        pending_entry.set(capture_entry_);
    }
    const bool accept = poll_mode == 0 ? (slot & 3) == 3 : poll_mode == 1 ? (slot & 1) == 1 : true;
    if ((pending() || captured) && accept) {
        descriptor_fifo[capture_fifo_].push(
            static_cast<uint8_t>(captured ? capture_entry_ : pending_entry()));
        started.set(1);
        pending.set(0);
    } else if (captured) {
        pending.set(1);
    }

    // 4-6: the round robin over the ready FIFOs, group A (0-7) and B (8-15).
    uint32_t eligible = 0;
    for (int k = 0; k < 16; ++k)
        if (!descriptor_fifo[k].empty())
            eligible |= (1u << k) | (1u << (k + 16));
    if (!is_slave)
        eligible &= dev_.poller.ready_mask(number_);
    bool ok_a = false, ok_b = false;
    for (uint32_t i = 1; i <= 8 && !ok_a; ++i) {
        const uint32_t k = (last_served_a() + i) & 7;
        const uint32_t b = descriptor_fifo[k].head_bit7() ? k + 16 : k;
        if (bit(eligible, b)) {
            found_a_ = k;
            ok_a = true;
        }
    }
    for (uint32_t i = 1; i <= 8 && !ok_b; ++i) {
        const uint32_t k = ((last_served_b() + i) & 7) | 8;
        const uint32_t b = descriptor_fifo[k].head_bit7() ? (k & 7) + 24 : k;
        if (bit(eligible, b)) {
            found_b_ = k;
            ok_b = true;
        }
    }
    if (group_toggle())
        selection.set(ok_a ? found_a_ | 16 : ok_b ? found_b_ | 16 : found_a_);
    else
        selection.set(ok_b ? found_b_ | 16 : ok_a ? found_a_ | 16 : found_b_ | 8);

    const uint32_t ts = transmit_state();
    const uint32_t sel = selection();
    if (ts == 1) {
        if (bit(sel, 3)) {
            group_toggle.set(1);
            last_served_b.set(sel & 7);
        } else {
            group_toggle.set(0);
            last_served_a.set(sel & 7);
        }
    }

    // 8-10: the choice, the offer to the segment and the descriptor it
    // delivers.
    const uint32_t cd = current_descriptor();
    const bool f = gap_counter() == (cd & 15) && gap_flag();
    const bool may_start = ts == 0 && start_condition();
    if (bit(descriptor_input(), 8))
        in_flight.set(1);
    else if (may_start)
        in_flight.set(0);
    switch (ts) {
    case 0: transmit_state.set(started() && bit(sel, 4) && may_start && !dev_.phase() ? 1 : 0); break;
    case 1: transmit_state.set(2); break;
    case 2: transmit_state.set(3); break;
    default: transmit_state.set(0); break;
    }
    if (ts == 3 && bit(descriptor_input(), 8)) {
        current_fifo.set(selected_fifo());
        current_descriptor.set(descriptor_input());
        grant_phase.set(dev_.phase());
        granted_segment_reg.set(granted_segment_);
        sending_segment_ = static_cast<int>(granted_segment_);
        sending_queue_ = -1;
        const Input_segment& s = *dev_.segment[sending_segment_];
        for (int q = 0; q < 16; ++q) {
            if (s.vq[q].dest_port() == j && s.grant[j].queue() == static_cast<uint32_t>(q)) {
                sending_queue_ = q;
                break;
            }
        }
    } else {
        current_descriptor.set(cd & 255);
    }
    if (!is_slave && sending_queue_ >= 0)
        data_in.set(store_byte(sending_segment_, sending_queue_));

    if (ts == 0) {
        const uint8_t e = descriptor_fifo[sel & 15].peek();
        selected_fifo.set((sel & 15) | (bit(e, 7) ? 16u : 0u));
        head_entry.set(e);
    }
    if (bit(cd, 8) && bit(cd, 4))
        descriptor_fifo[current_fifo() & 15].pop();

    // 13: the output side.
    if (is_slave)
        evaluate_slave_output(f);
    else
        evaluate_master_output(f);
}

void Output_port::evaluate_master_output(bool f)
{
    const bool h = bit(descriptor_input(), 8);
    const uint32_t cd = current_descriptor();
    const bool m = bit(cd, 8) != 0;
    const uint32_t sd = sent_descriptor();
    const bool match = byte_counter() == (sd & 15);
    const bool act = active() != 0, sde = slave_drive_enable() != 0, hl = hold() != 0;
    const uint32_t os = output_state();
    const bool last = match && (act || (sde && !act));
    start_flag_ = bit(sd, 7) && act && byte_counter() == 0;
    end_flag_ = bit(sd, 4) && act && match;
    slave_drive_enable.set(1);
    if (!gap_flag() || f)
        gap_flag.set(h);
    if (!act && sde && m)
        active.set(1);
    else if (act && last && (!m || !sde))
        active.set(0);
    const bool step = act && !last;
    gap_counter.set(h ? 0 : gap_counter() + 1);
    byte_counter.set(last ? 0 : byte_counter() + (step ? 1 : 0));
    if (m) {
        sent_fifo.set(current_fifo());
        sent_descriptor.set(cd);
    }
    const bool idle = !h;
    uint32_t os_next = os;
    switch (os) {
    case 0:
        if (h)
            os_next = 1;
        break;
    case 1:
        if (f && idle)
            os_next = 0;
        break;
    case 2:
        if (f)
            os_next = (hl || !m) ? 4 : 5;
        break;
    case 3:
        if (f)
            os_next = 5;
        break;
    case 4:
        if (m && !hl)
            os_next = 5;
        break;
    case 5:
        if (idle)
            os_next = !m ? 5 : last ? 0 : 5;
        else
            os_next = !m ? 6 : last ? 2 : 6;
        break;
    case 6:
        if (f)
            os_next = (m && last) ? 4 : 7;
        else
            os_next = (m && last) ? 2 : 6;
        break;
    default:
        if (m && last)
            os_next = 4;
        break;
    }
    output_state.set(os_next);
    if (slave_ready() && !sde)
        hold.set(0);
    else if (last && end_flag_)
        hold.set(1);
    data_out.set(data_in());
    byte_enable_out.set(end_flag_ && !(bit(sd, 7) && bit(sd, 4)) && !bit(sd, 6));
    if (os_next == 2 || os_next == 3 || os_next == 6)
        push_served_byte();
}

void Output_port::push_served_byte()
{
    // The byte of the cell store that this port's grant at the sending
    // segment serves.
    const uint32_t j = static_cast<uint32_t>(number_);
    const uint32_t seg = granted_segment_reg.next() & 7;
    const Input_segment& s = *dev_.segment[seg];
    const uint32_t q = s.grant[j].queue();
    transmit_fifo.push(static_cast<uint8_t>(s.vq[q].dest_port() == j ? store_byte(seg, q) : 0xFF));
}

// The chip on a slave link takes one byte a cycle while it presents receive
// addresses: its rdyctl_4_l is low the cycle before each address, and the
// byte it stores for that address is the one on its pins three cycles after
// the low rdyctl_4_l. Slave ready is that low seen one cycle late; active
// is slave ready one cycle later, the cycle in which the port chooses the
// byte it shows next; slave drive enable follows active, so the port drives
// the pins exactly in the cycles the chip takes them. The port sends no
// start or end flag: the chip stops at the end of its request.
void Output_port::evaluate_slave_output(bool f)
{
    const bool h = bit(descriptor_input(), 8);
    const uint32_t os = output_state();
    start_flag_ = end_flag_ = false;
    const bool taking = active() != 0;
    // A cell's first byte goes out only at the start of a burst, so each
    // request of the chip begins with a cell (or with what an earlier
    // burst left of one); later cells wait for the next burst.
    const bool burst_start = taking && !slave_drive_enable();
    active.set(slave_ready());
    slave_drive_enable.set(taking);
    if (!gap_flag() || f)
        gap_flag.set(h);
    gap_counter.set(h ? 0 : gap_counter() + 1);

    // 0 idle, 2 loading the cell into the transmit FIFO, 5 loaded.
    uint32_t os_next = os;
    if (os == 0 && h)
        os_next = 2;
    else if (os == 2 && f)
        os_next = 5;
    const bool loading = os_next == 2;
    if (loading)
        push_served_byte();
    const bool send = taking && !transmit_fifo.empty() && (hold() || burst_start);
    const bool last_byte = send && transmit_fifo.size() == 1 && !loading;
    if (send)
        transmit_fifo.pop();
    // hold: a cell's bytes are going out; they go on with every byte the
    // chip takes, in this burst or the next, until the last.
    hold.set(send ? !last_byte : hold());
    if (last_byte)
        os_next = 0;
    output_state.set(os_next);
    data_out.set(transmit_fifo.peek());
    byte_enable_out.set(0);
}

uint32_t Output_port::port_number() const
{
    // A slave port tells the chip (its fast_rx1) that it holds bytes of a
    // cell that the chip has not yet asked for: once the cycles of ready
    // already seen will take all that is left, a request that starts now
    // would find nothing.
    if (slave()) {
        const uint32_t os = output_state();
        if (os == 0)
            return 0;
        const uint32_t asked = active() + slave_ready();
        return (os == 5 && hold() && transmit_fifo.size() <= asked) ? 0 : 1;
    }
    const uint32_t s = (sent_fifo() >> 3) & 3;
    const uint32_t mode = dev_.csr.share_mode(number_);
    const bool odd = (mode == 1 && s == 2) || (mode == 2 && s == 3) || (mode == 3 && (s & 1));
    return (sent_fifo() & 7) | (odd ? 1u : 0u);
}

uint32_t Output_port::port_select_value() const
{
    // Active-low selects, one per chip port of the shared pair.
    static const uint8_t table[4][4] = {{14, 13, 11, 7}, {14, 13, 14, 7}, {14, 13, 11, 13}, {14, 14, 13, 13}};
    if (!active())
        return 15;
    return table[dev_.csr.share_mode(number_)][(sent_fifo() >> 3) & 3];
}

}  // namespace xsw
