/*
 * Moves values between the chip links and the device registers. sample_adaptor() splits each
 * link's word into byte lanes and loads the input segments, ring channels and pollers;
 * drive_adaptor() gathers port, ring and poller outputs into Link_io. Both need two links per
 * device, in configuration order, since links are indexed up to 2n-1.
 */
#include "models/xsw/adaptors.h"

namespace xsw {

void sample_adaptor(System& sys, std::vector<Link_io>& links)
{
    const int n = sys.size();
    const int count = static_cast<int>(links.size());
    for (int k = 0; k < count; ++k) {
        Link_io& l = links[k];
        const uint32_t ready = (l.slave_ready_control & 1) == 0 ? 1 : 0;  // active low
        for (int b = 0; b < 4; ++b) {
            // With two devices, lane 3 of link 1 belongs to device 3 / 2 = 1, port 1 * 2 + 3 % 2 =
            // 3.
            const Lane_owner o = lane_owner(n, k, b);
            Device& dev = sys.device(o.device);
            Input_segment& s = *dev.segment[o.port];
            s.data.set((l.tx_data >> (8 * b)) & 0xFF);
            s.idle.set(l.idle);  // still the previous cycle's
            s.start.set(l.tx_start & 1);
            s.end.set(l.tx_end & 1);
            // Every lane's port sees the chip's ready of this cycle: the
            // chip takes the same word of all four lanes.
            if (l.slave)
                dev.port[o.port]->slave_ready.set(ready);
        }
    }
    for (int d = 0; d < n; ++d) {
        // Rings 0 and 1 of device d serve links d and d + n: with two devices, device 1 uses links
        // 1 and 3.
        Device& dev = sys.device(d);
        dev.ring0.command_in.set(links[d].ready_control);
        dev.ring0.data_in.set(links[d].ready_bus);
        dev.ring1.command_in.set(links[d + n].ready_control);
        dev.ring1.data_in.set(links[d + n].ready_bus);
        const Link_io& poll = links[2 * d + 1];
        if (!poll.slave)
            dev.poller.sample.set(poll.poll_ready_bus == undriven_bus ? 0 : poll.poll_ready_bus);
    }
    // Updated after the lanes were loaded, so the segments see it one cycle late. A low gpio bit 0
    // means idle.
    for (Link_io& l : links)
        l.idle = (l.gpio & 1) == 0;
}

void drive_adaptor(System& sys, std::vector<Link_io>& links)
{
    const int n = sys.size();
    const int count = static_cast<int>(links.size());
    for (int k = 0; k < count; ++k) {
        const Device& dev = sys.device(k % n);
        const Ring_channel& ch = k < n ? dev.ring0 : dev.ring1;
        if (ch.output_valid())
            links[k].ready_bus_out.drive(ch.output_byte());
        else
            links[k].ready_bus_out.release();
    }
    for (int d = 0; d < n; ++d)
        if (!links[2 * d + 1].slave)
            links[2 * d + 1].port_strobes = sys.device(d).poller.strobes();
    for (int k = 0; k < count; ++k) {
        Link_io& l = links[k];
        const Device& dev = sys.device(k % n);
        // The flags and port number come from the one port selected for this link, while the data
        // below comes from the four lane owners.
        const Output_port& p = *dev.port[selected_port(dev, n, k)];
        l.port_number = p.port_number();
        if (!l.slave) {
            l.port_select = p.port_select_value();
            l.tx_as_is = 0;
        }
        if (!l.slave || p.slave_drive_enable()) {
            l.rx_start.drive(p.start_flag_value());
            l.rx_end.drive(p.end_flag_value());
        } else {
            l.rx_start.release();
            l.rx_end.release();
        }
        const Lane_owner first = lane_owner(n, k, 0);
        // Lane 0 belongs to device 0 for every device count. Its port decides for the whole word,
        // so the four lanes are driven or released together.
        if (!l.slave || sys.device(0).port[first.port]->slave_drive_enable()) {
            uint32_t data = 0, enables = 0;
            for (int b = 0; b < 4; ++b) {
                const Lane_owner o = lane_owner(n, k, b);
                const Output_port& q = *sys.device(o.device).port[o.port];
                data |= (q.data_byte() & 0xFF) << (8 * b);
                enables |= (q.byte_enable() & 1) << b;
            }
            l.rx_data.drive(data);
            l.rx_byte_enables.drive(enables);
        } else {
            l.rx_data.release();
            l.rx_byte_enables.release();
        }
    }
}

}  // namespace xsw
