// How the chip links meet the devices: each link carries four byte lanes,
// and with n devices each device serves 4/n lanes of every link. The
// sample adaptor moves what the chips put on their pins into the devices'
// input registers; the drive adaptor computes what the devices put on the
// chips' pins. Both work on plain values, so that the binding to the
// simulator's states stays apart.
#pragma once

#include <cstdint>
#include <vector>

#include "models/xsw/device.h"

namespace xsw {

// A value that a link may drive onto a bus in this cycle or leave alone.
struct Drive {
    bool driving = false;
    uint32_t value = 0;
    void drive(uint32_t v)
    {
        driving = true;
        value = v;
    }
    void release() { driving = false; }
};

struct Link_io {
    bool slave = false;
    // Sampled after every fbus time slot.
    uint32_t tx_data = 0, tx_start = 0, tx_end = 0, ready_control = 0, gpio = 0;
    uint32_t ready_bus = 0;            // 0 when the bus carried no valid data
    uint32_t poll_ready_bus = 0;       // master links
    uint32_t slave_ready_control = 1;  // slave links: the peer's "rdyctl_4_l"
    // Kept from cycle to cycle.
    uint32_t idle = 0;
    // Driven before every fbus time slot.
    Drive ready_bus_out, rx_start, rx_end, rx_data, rx_byte_enables;
    uint32_t port_strobes = 0, port_select = 0, tx_as_is = 0, port_number = 0;
};

struct Lane_owner {
    int device;
    int port;  // the input segment and output port number on that device
};

// Lane b (bits 8b+7..8b) of link k with n devices.
inline Lane_owner lane_owner(int devices, int link, int lane)
{
    const int per = 4 / devices;
    return {lane / per, link * per + lane % per};
}

// The output port whose cells link k receives: the device's low selected
// port for its low link (k < n), the high selected port otherwise.
inline int selected_port(const Device& dev, int devices, int link)
{
    return static_cast<int>(link < devices ? dev.csr.low_port() : dev.csr.high_port());
}

// The undriven value of a simulator bus; the poller reads it as nothing ready.
inline constexpr uint32_t undriven_bus = 0xDEADBEEFu;

void sample_adaptor(System& sys, std::vector<Link_io>& links);
void drive_adaptor(System& sys, std::vector<Link_io>& links);

}  // namespace xsw
