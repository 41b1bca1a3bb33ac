// Input segments: one byte lane of a chip's transmit bus, parsed into
// cells that wait in sixteen virtual queues until their output port grants
// them, or into two-byte CSR writes.
#include "models/xsw/device.h"

namespace xsw {

Input_segment::Input_segment(Device& dev, int number) : dev_(dev), number_(number)
{
    auto& l = dev.registers;
    csr_state.attach(l, 0, width_mask(2));
    write_request.attach(l, 0, 1);
    write_byte.attach(l, 0, 0xFF);
    data.attach(l, 0, 0xFF);
    data_d1.attach(l, 0, 0xFF);
    data_d2.attach(l, 0, 0xFF);
    idle.attach(l, 0, 1);
    start.attach(l, 0, 1);
    end.attach(l, 0, 1);
    cell_state.attach(l, 0, width_mask(2));
    body_count.attach(l, 0, width_mask(4));
    end_seen.attach(l, 0, 1);
    flag6.attach(l, 0, 1);
    flag5.attach(l, 0, 1);
    flag4.attach(l, 0, 1);
    queue_number.attach(l, 0, width_mask(4));
    route_byte.attach(l, 0, 0xFF);
    announce.attach(l, 0, 1);
    poll_counter.attach(l, 1, width_mask(3));
    poll_state.attach(l, 0, width_mask(2));
    busy.attach(l, 0, 1);
    poll_status.attach(l, 0, width_mask(12));
    for (int q = 0; q < 16; ++q) {
        Vq_status& v = vq[q];
        v.state.attach(l, 0, width_mask(2));
        v.cell_count.attach(l, 0, width_mask(4));
        v.dest_port.attach(l, 0, width_mask(3));
        v.descriptors.reset();
        Vq_store& s = store[q];
        // The slot count must be a power of two, since slots - 1 is the mask that wraps write_slot
        // and read_slot: with 4 slots, 3 + 1 becomes 0.
        s.slots = q < 2 ? 8 : 4;
        s.write_enable.attach(l, 0, 1);
        s.alignment.attach(l, 0, 1);
        s.write_state.attach(l, 0, width_mask(2));
        s.write_slot.attach(l, 0, s.slots - 1);
        s.write_word.attach(l, 0, width_mask(3));
        s.read_state.attach(l, 0, width_mask(2));
        s.read_slot.attach(l, 0, s.slots - 1);
        s.read_word.attach(l, 0, width_mask(3));
        s.low_byte_out.attach(l, 0, 0xFF);
    }
    for (Port_grant& g : grant) {
        g.granted.attach(l, 0, 1);
        g.queue.attach(l, 0, width_mask(4));
        g.reading.attach(l, 0, 1);
        g.descriptor.attach(l, 0, width_mask(9));
    }
}

uint32_t Input_segment::idle_mask() const
{
    uint32_t m = 0;
    for (int q = 0; q < 16; ++q)
        if (vq[q].state() == 0)
            m |= 1u << q;
    return m;
}

bool Input_segment::any_overflow() const
{
    for (const Vq_status& v : vq)
        if (v.state() == 3)
            return true;
    return false;
}

// Registers read here keep their values from the last clock whatever has been set, but
// serving_grant_ is a plain array and must be filled before evaluate_vq_status reads it.
void Input_segment::evaluate()
{
    const uint32_t d = data();
    // A packet whose first byte has bit 7 clear is a CSR write of two bytes.
    uint32_t csr_next = 0, request_next = 0;
    if (idle()) {
        csr_next = 0;
    } else if (start() && !bit(d, 7)) {
        // A first byte of 0 raises no request, and the second byte copies that flag, so such a
        // packet writes nothing. In segment 4 the bytes 0x05, 0x3C go out as 0x85, 0x3C.
        csr_next = 2;
        request_next = d != 0;
    } else if (!start() && csr_state() == 2) {
        csr_next = 3;
        request_next = write_request();
    }
    csr_state.set(csr_next);
    write_request.set(request_next);
    if (request_next) {
        // The first byte names the register; the upper segments' writes
        // reach read pointer 1.
        write_byte.set(csr_next == 2 ? (d & 0x7F) | (number_ >= 4 ? 0x80u : 0u) : d);
    }

    // Reads 0 while the cell's fourth byte is in data, so in the cycle after an n-byte cell it is
    // n - 3: 13 for 16 bytes.
    body_count.set(cell_state() == 3 ? body_count() + 1 : 0);
    end_seen.set(end());

    announce.set(0);
    uint32_t cell_next = 0;
    if (!idle()) {
        // These values land at the clock, so when cells follow each other directly
        // evaluate_vq_status can still file the previous cell under its own queue and flags in
        // this cycle.
        if (start() && bit(d, 7)) {
            cell_next = 1;
            flag6.set(bit(d, 6));
            flag5.set(bit(d, 5));
            flag4.set(bit(d, 4));
            queue_number.set(d & 15);
        } else if (cell_state() == 1) {
            cell_next = 2;
            route_byte.set(d);
        } else if (cell_state() >= 2) {
            cell_next = 3;
            announce.set(flag6());
        }
    }
    cell_state.set(cell_next);

    // The first port grant (in port order) that serves each queue, found
    // once for the sixteen queues.
    for (int8_t& g : serving_grant_)
        g = -1;
    // Counting down lets the lowest port number overwrite the others; -1 stays for a queue that no
    // port serves.
    for (int j = 7; j >= 0; --j)
        if (grant[j].granted() || grant[j].reading())
            serving_grant_[grant[j].queue()] = static_cast<int8_t>(j);
    for (int q = 0; q < 16; ++q) {
        evaluate_vq_status(q);
        evaluate_store(q);
    }

    busy.set(start() || idle());
    data_d1.set(d);
    data_d2.set(data_d1());

    for (int j = 0; j < 8; ++j)
        evaluate_grant(j);

    poll_counter.set(poll_counter() + 1);
    // A cell is announced for exactly one rotation of the poll word.
    switch (poll_state()) {
    case 0: poll_state.set(announce() ? 1 : 0); break;
    case 1: poll_state.set(poll_counter() == 7 ? 2 : 1); break;
    case 2: poll_state.set(announce() ? (poll_counter() == 7 ? 3 : 2) : 0); break;
    default: poll_state.set(announce() ? 3 : 0); break;
    }
    poll_status.set((route_byte() << 4) | queue_number());
}

void Input_segment::evaluate_vq_status(int q)
{
    Vq_status& v = vq[q];
    const uint32_t uq = static_cast<uint32_t>(q);
    const bool starting = queue_number() == uq && cell_state() == 1;
    // The end of a cell shows only in the cycle after its last byte, which is why end() is taken
    // through end_seen, one clock late.
    const bool ending = queue_number() == uq && cell_state() == 3 && (idle() || start());
    const bool ending_with_end = ending && end_seen();

    bool taken = false;
    if (const int j = serving_grant_[q]; j >= 0) {
        // Set as soon as the grant is seen, a clock before reading rises, so that evaluate_store
        // then looks at the right port.
        v.dest_port.set(j);
        taken = grant[j].reading();
    }
    const uint32_t count = v.cell_count();
    if (taken) {
        v.descriptors.pop();
        // A cell that starts while another is taken leaves the count as it is.
        if (!starting) {
            if (count == 0)
                message(true, "ERROR!!! oobfifo underflow in xsw %d inseg %d vq %d\n", dev_.number(), number_,
                        q);
            else
                v.cell_count.set(count - 1);
        }
    } else if (starting) {
        v.cell_count.set(count + 1);
    }

    const uint32_t threshold = q < 2 ? dev_.csr.threshold_low_queues() : dev_.csr.threshold_other_queues();
    const uint32_t depth = q < 2 ? 8 : 4;
    const uint32_t s = v.state();
    uint32_t next = s;
    // The count tested is the one before this cycle's change. In state 1 a cell starting at count
    // == depth has no slot left and overflows; in state 2, entered at a packet's end, the count
    // must be seen at 0 before another cell may start.
    switch (s) {
    case 0: next = ending_with_end ? 2 : count >= threshold ? 1 : 0; break;
    case 1: next = (starting && count == depth) ? 3 : ending_with_end ? 2 : count < threshold ? 0 : 1; break;
    case 2: next = count == 0 ? 0 : starting ? 3 : 2; break;
    default: break;  // overflow is sticky
    }
    v.state.set(next);
    if (next == 3 && s != 3)
        message(true, "ERROR!!! fifo overflow in xsw %d inseg %d vq %d\n", dev_.number(), number_, q);
    // With flag6 and end_seen set, flag5 and flag4 clear and body_count 13 the byte is 0x9D. Bit
    // 7, flag6, is the one head_bit7() tests.
    if (ending) {
        v.descriptors.push(static_cast<uint8_t>(flag6() << 7 | flag5() << 6 | flag4() << 5 | end_seen() << 4 |
                                                body_count()));
    }
}

void Input_segment::evaluate_store(int q)
{
    Vq_store& s = store[q];
    const uint32_t uq = static_cast<uint32_t>(q);
    const uint32_t phase = dev_.phase();
    if (s.write_enable()) {
        s.words[s.write_slot()][s.write_word()] =
            static_cast<uint16_t>(s.alignment() ? (data_d2() << 8) + data_d1() : (data_d1() << 8) + data());
    }
    const bool starting = queue_number() == uq && cell_state() == 1;
    // With alignment 1 the data is taken one clock later, so the cell boundary is too, through
    // busy.
    const bool ended = s.alignment() ? busy() != 0 : (start() || idle());

    // Cells are stored as byte pairs; which pair a cell's first byte opens
    // depends on the device phase at its start.
    bool restarted = false;
    auto restart = [&] {
        s.alignment.set(phase);
        s.write_word.set(0);
        restarted = true;
    };
    const uint32_t ws = s.write_state();
    uint32_t ws_next = ws;
    // Count cycles from the first byte. Phase 0 in cycle 1 leads through states 2 and 3 to a write
    // in cycle 3; phase 1 adds state 1 and writes in cycle 4. Either way word 0 gets the third and
    // fourth bytes; the two header bytes are not stored.
    switch (ws) {
    case 0:
        if (starting) {
            ws_next = phase ? 1 : 2;
            restart();
        }
        break;
    case 1: ws_next = 2; break;
    case 2:
    case 3:
        if (ended) {
            s.write_slot.set(s.write_slot() + 1);
            ws_next = 0;
            if (starting) {
                ws_next = ws == 2 ? 3 : 2;
                restart();
            }
        } else {
            ws_next = ws == 2 ? 3 : 2;
        }
        break;
    }
    if (ws == 3 && !starting && !restarted)
        s.write_word.set(s.write_word() + 1);
    s.write_state.set(ws_next);
    // Rewritten with each word, so it ends as the index of the last word, not a count: 6 for a
    // 16-byte cell.
    if (s.write_enable())
        s.length[s.write_slot()] = static_cast<uint8_t>(s.write_word());
    s.write_enable.set(ws_next == 3);

    const Port_grant& g = grant[vq[q].dest_port()];
    // dest_port keeps its value after a grant ends, so the queue must match too; the port may be
    // reading another queue by then.
    const bool granted = g.reading() && g.queue() == uq;
    const bool at_end = s.length[s.read_slot()] == s.read_word();
    const uint32_t rs = s.read_state();
    uint32_t rs_next = rs;
    // Each further word takes state 1 and then state 2. With length 6, read_word steps from 1 to 6
    // before at_end leads to state 3; a one-word cell goes there directly.
    switch (rs) {
    case 0: rs_next = granted ? (at_end ? 3 : 1) : 0; break;
    case 1: rs_next = 2; break;
    case 2: rs_next = at_end ? 3 : 1; break;
    default: rs_next = granted ? (at_end ? 3 : 1) : (phase ? 0 : 3); break;
    }
    s.read_state.set(rs_next);
    if (rs_next == 1)
        s.read_word.set(s.read_word() + 1);
    if (rs_next == 3) {
        s.read_word.set(0);
        // Without a new grant, state 3 holds in phase 0 and goes to 0 in phase 1, so a slot
        // advanced on entry is not advanced again.
        if (phase)
            s.read_slot.set(s.read_slot() + 1);
    }
    s.low_byte_out.set(s.words[s.read_slot()][s.read_word()] & 0xFF);
}

void Input_segment::evaluate_grant(int j)
{
    Port_grant& g = grant[j];
    Output_port& port = *dev_.port[j];
    g.granted.set(0);
    uint32_t offer = 0;
    if (port.offer(number_, &offer) && (dev_.csr.segment_gate() >> number_) == 0) {
        g.granted.set(1);
        g.queue.set(offer & 15);
    }
    const Byte_fifo& f = vq[g.queue()].descriptors;
    // A grant that finds no descriptor leaves reading clear, so nothing is popped or counted down
    // and the port gets 0. Bit 8 marks a real descriptor: 0x9D goes out as 0x19D.
    if (g.granted() && !f.empty()) {
        g.reading.set(1);
        g.descriptor.set(0x100 | f.peek());
    } else {
        g.reading.set(0);
        g.descriptor.set(f.empty() ? 0 : f.peek());
    }
    // Segment 0 clears the port's descriptor input before the others speak.
    if (number_ == 0)
        port.descriptor_input.set(0);
    // next() hands over the descriptor chosen just above; the current value would be a cycle old.
    if (g.granted())
        port.descriptor_input.set(g.descriptor.next());
}

}  // namespace xsw
