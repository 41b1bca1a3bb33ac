/*
 * Models the devices cycle by cycle. System::step() clocks each device, which makes the values
 * staged with set() current, then evaluates each one, which reads current values and stages the
 * next. Device::evaluate() runs the CSR block, the ring channels, the poller, and the segments and
 * ports. Ring bytes travel between channels through receive FIFOs that step() pushes. Registers
 * join the device's list through attach(), and reset() and clock() walk that list.
 */
#include "models/xsw/device.h"

#include <cstdarg>
#include <cstdio>

namespace xsw {

namespace {
Message_sink g_sink = nullptr;
}

void set_message_sink(Message_sink sink)
{
    g_sink = sink;
}

// Messages are dropped until a sink is set, and text beyond 255 characters is cut off.
void message(bool cycle_prefix, const char* format, ...)
{
    if (!g_sink)
        return;
    char text[256];
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(text, sizeof text, format, ap);
    va_end(ap);
    g_sink(text, cycle_prefix);
}

// ---- device -------------------------------------------------------------------------------

Device::Device(System& sys, int number, const bool (&slave_flags)[8])
    : csr(*this), ring1(*this, 1), ring0(*this, 0), poller(*this), sys_(sys), number_(number)
{
    message(true, "Creating XSW %d\n", number);
    for (int i = 0; i < 8; ++i) {
        csr.slave_flag[i] = slave_flags[i];
        segment[i] = std::make_unique<Input_segment>(*this, i);
        port[i] = std::make_unique<Output_port>(*this, i);
    }
    phase.attach(registers, 0, width_mask(1));
    slot_counter.attach(registers, 0, width_mask(3));
    poll_word.attach(registers, 0, width_mask(13));
    // Comes last, because reset() walks the register list and dereferences the ports made above.
    reset();
}

void Device::reset()
{
    for (Clocked_reg* r : registers)
        r->reset();
    for (auto& p : port)
        p->reset_fifos();
}

void Device::clock()
{
    for (Clocked_reg* r : registers)
        r->clock();
    for (int i = 0; i < 8; ++i) {
        port[i]->transmit_fifo.clock();
        for (int k = 0; k < 16; ++k) {
            port[i]->descriptor_fifo[k].clock();
            segment[i]->vq[k].descriptors.clock();
        }
    }
    ring1.receive.clock();
    ring0.receive.clock();
}

void Device::evaluate()
{
    csr.evaluate();
    ring1.evaluate();
    ring0.evaluate();
    poller.evaluate();
    for (int i = 0; i < 8; ++i) {
        segment[i]->evaluate();
        port[i]->evaluate();
    }
    phase.set(!phase());
    // The segments' poll counters step together, one ahead of the slot
    // counter: the word taken now is read in the cycle whose slot counter
    // names its segment.
    poll_word.set(0);
    for (int i = 0; i < 8; ++i) {
        // When the poll counters stand at 3, segment 3 supplies the word. Without a match the 0
        // set above remains.
        if (segment[i]->poll_counter() == static_cast<uint32_t>(i)) {
            poll_word.set(segment[i]->poll_contribution());
            break;
        }
    }
    slot_counter.set(slot_counter() + 1);
}

// ---- system -------------------------------------------------------------------------------

System::System(int devices, const std::vector<bool>& link_slave)
{
    const int lanes = 4 / devices;
    devices_.reserve(devices);
    for (int d = 0; d < devices; ++d) {
        // Port i of every device sits on link i div (4/n).
        bool flags[8];
        for (int i = 0; i < 8; ++i)
            flags[i] = link_slave[i / lanes];
        devices_.push_back(std::make_unique<Device>(*this, d, flags));
    }
}

void System::step()
{
    const int n = size();
    // All devices are clocked before any is evaluated, so none works with a neighbour's state from
    // another cycle.
    for (auto& d : devices_)
        d->clock();
    for (int d = 0; d < n; ++d) {
        Device& dev = *devices_[d];
        dev.evaluate();
        // The ring: channel 1 feeds channel 0 of the same device, channel 0
        // feeds channel 1 of the previous device.
        if (dev.ring1.ring_valid)
            dev.ring0.receive.push(static_cast<uint8_t>(dev.ring1.ring_byte));
        // Adding n keeps the remainder from going negative: with four devices, device 0 feeds
        // device 3. A single device feeds itself.
        if (dev.ring0.ring_valid)
            devices_[(d - 1 + n) % n]->ring1.receive.push(static_cast<uint8_t>(dev.ring0.ring_byte));
    }
}

// ---- CSR block ----------------------------------------------------------------------------

Csr::Csr(Device& dev) : dev_(dev)
{
    auto& l = dev.registers;
    read_pointer[1].attach(l, 0, 0xFF);
    read_pointer[0].attach(l, 0, 0xFF);
    for (Clocked_reg& r : port_mode)
        r.attach(l, 0, 0xFF);
    segment_gate.attach(l, 0, 0xFF);
    mode.attach(l, 0, 0xFF);
    poll_control.attach(l, 0, 0xFF);
    port_select.attach(l, 0, 0xFF);
    status.attach(l, 0, 0xFF);
    thresholds.attach(l, 0x32, 0xFF);
    write_strobe.attach(l, 0, 1);
    conflict.attach(l, 0, 1);
    address_latch.attach(l, 0, 0xFF);
}

void Csr::evaluate()
{
    int requests = 0;
    uint32_t data = 0;
    for (int k = 0; k < 8; ++k) {
        if (dev_.segment[k]->write_request()) {
            ++requests;
            data = dev_.segment[k]->write_byte();
        }
    }
    bool write = requests > 0, conflict_now = false;
    if (requests > 1) {
        message(true, "WARNING! csr write conflict detected in xsw %d\n", dev_.number());
        conflict_now = true;
        data = 0;
    }
    // A conflict lasts until a cycle without any request, so the remaining bytes of the colliding
    // writes are ignored too.
    const bool conflict_next = conflict_now || (conflict() && write);
    conflict.set(conflict_next);
    // A write takes two cycles: the first byte is latched as the address and raises the strobe,
    // the second is the data. The strobe drops again in the second cycle, so a third byte starts a
    // new address.
    write_strobe.set(write && !write_strobe() && !conflict_next);
    if (write && !write_strobe())
        address_latch.set(data);
    if (write_strobe() && !conflict_next)
        perform_write(address_latch(), data);
}

void Csr::perform_write(uint32_t a, uint32_t d)
{
    // Bits 6 to 3 choose the register; bit 7 or the low three bits choose within a group. Address
    // 0x23 gives 4 and writes port_mode[3]; 0x88 gives 1 and writes read_pointer[1].
    switch ((a >> 3) & 15) {
    case 1: read_pointer[(a >> 7) & 1].set(d); break;
    case 2: {
        bool overflow = false;
        for (auto& s : dev_.segment)
            overflow = overflow || s->any_overflow();
        // Ones in d clear status bits, but the overflow bit is set again while a segment still
        // reports overflow: status 0x28 with d 0x28 then becomes 0x08.
        status.set((status() & ~d) | (overflow ? 0x08u : 0u));
        break;
    }
    case 3: mode.set(d & 0xC3); break;
    case 4: port_mode[a & 7].set((slave_flag[a & 7] ? 0x80u : 0u) | (d & 3)); break;
    case 6: segment_gate.set(d); break;
    case 7: poll_control.set(d & 0x83); break;
    case 8: port_select.set(d & 0x33); break;
    case 9: thresholds.set(d & 0x73); break;
    default:
        message(true, "WARNING! Bad CSR write to XSW %d\n", dev_.number());
        status.set(status() | 0x20);
        break;
    }
}

// The pointer's low five bits choose the value; its top two choose a segment in
// Ring_channel::evaluate(). Unlisted numbers read as 0.
uint32_t Csr::read(int channel) const
{
    // The read numbers are not the write numbers: the read side has its own
    // decoder.
    switch (read_pointer[channel]() & 0x1F) {
    case 1: return read_pointer[channel]();
    case 2: return mode();
    case 3: return segment_gate();
    case 4: return port_select();
    case 5: return poll_control();
    case 7: return thresholds();
    case 8: return port_mode[0]();
    case 9: return port_mode[1]();
    default: return 0;
    }
}

// ---- ring channel -------------------------------------------------------------------------

Ring_channel::Ring_channel(Device& dev, int index) : dev_(dev), index_(index)
{
    auto& l = dev.registers;
    output_byte.attach(l, 0, 0xFF);
    output_valid.attach(l, 0, 1);
    data_in.attach(l, 0, 0xFF);
    command_in.attach(l, 0, 0xFF);
    command_d1.attach(l, 0, 0xF);
    command_d2.attach(l, 0, 0xF);
    state.attach(l, 0, 0x1F);
    previous_state.attach(l, 0, 0x1F);
    receive.reset();
}

void Ring_channel::evaluate()
{
    const uint32_t c = command_d2();
    command_d1.set(command_in());
    command_d2.set(command_d1());
    previous_state.set(state());
    auto fetch_or_idle = [&] { return receive.empty() ? 4u : 2u; };
    const uint32_t s = state();
    uint32_t next = s;
    switch (s) {
    // Commands 4 to 7 read out a byte in state 1, 14 drains the receive FIFO through states 2 and
    // 3, and 13 takes bytes in from state 5 on.
    case 0: next = c == 13 ? 5 : (c >= 4 && c <= 7) ? 1 : c == 14 ? fetch_or_idle() : 0; break;
    case 1: next = (c >= 4 && c <= 7) ? 1 : 0; break;
    case 2: next = 3; break;
    case 3: next = c == 14 ? fetch_or_idle() : 0; break;
    case 4: next = c == 14 ? 4 : 0; break;
    case 5: next = 6; break;
    case 6: next = c == 13 ? 16 : 0; break;
    // A nonzero byte selects states 17 to 21, whose bytes go on to the ring; zero selects 25 to
    // 29, which keep the same timing and forward nothing.
    case 16: next = data_in() != 0 ? 17 : 25; break;
    case 17:
    case 19:
    case 25:
    case 27: next = c == 13 ? s + 1 : 0; break;
    case 18:
    case 20:
    case 26:
    case 28: next = s + 1; break;
    case 21:
    case 29: next = c == 13 ? 5 : 0; break;
    default: break;
    }
    state.set(next);
    output_valid.set(0);
    // Outputs follow the state being entered, so both become current at the same clock.
    switch (next) {
    case 1: {
        output_valid.set(1);
        const Csr& csr = dev_.csr;
        // Channel 0 reaches segments 0 to 3, channel 1 segments 4 to 7: pointer 0xC0 on channel 1
        // gives 3 + 4 = 7.
        const uint32_t seg = (csr.read_pointer[index_]() >> 6) + 4 * index_;
        if (c == 4)
            output_byte.set(csr.read(index_));
        else if (c == 5)
            output_byte.set(csr.status());
        else if (c == 6)
            output_byte.set(dev_.segment[seg]->idle_mask() >> 8);
        else if (c == 7)
            output_byte.set(dev_.segment[seg]->idle_mask() & 0xFF);
        break;
    }
    case 2:
        output_valid.set(1);
        output_byte.set(receive.empty() ? 0 : receive.pop());
        break;
    // output_byte is not set, so the byte popped in state 2 stays out for a second cycle.
    case 3: output_valid.set(1); break;
    case 4:
        output_valid.set(1);
        output_byte.set(0);
        break;
    default: break;
    }
    const uint32_t prev = previous_state();
    // previous_state lags state by one clock, so prev is 6 while state 16 tests the same data_in.
    // A full round sends four bytes: the last one forwarded earlier, then the three taken when
    // prev is 17, 19 and 21.
    ring_valid = (prev == 6 && data_in() != 0) || prev == 17 || prev == 19 || prev == 21;
    if (prev == 17 || prev == 19 || prev == 21) {
        ring_byte = data_in();
        last_forwarded = ring_byte;
    } else if (prev == 6) {
        ring_byte = last_forwarded;
    }
}

}  // namespace xsw
