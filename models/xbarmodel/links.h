// A chip link's hold on the simulator: the chip's ZE Rav states it samples
// and the buses it drives, resolved to handles once when the link is bound.
#pragma once

#include <string>

#include "kernel/dira/dira.h"
#include "models/xsw/adaptors.h"
#include "models/xsw/config.h"

namespace xbarmodel {

// A state read after every fbus time slot.
struct Sampled_signal {
    std::string prefix, name;
    DIRA_HANDLE handle = -1;
    uint32_t value = 0;
    bool bind();
    bool sample();
};

// A state written before every fbus time slot: directly, or as a bus client
// of its own.
struct Driven_signal {
    std::string prefix, name;
    DIRA_HANDLE bus = -1, write_handle = -1;
    uint32_t value = 0;
    bool bind_direct();
    bool bind_client();
    bool write();
};

// A bus that the link both reads and drives or releases through its client.
struct Client_signal {
    std::string prefix, name;
    DIRA_HANDLE bus = -1, client = -1;
    bool valid = false, driving = false;
    uint32_t value = 0;
    bool bind();
    bool sample();
    uint32_t sampled() const { return valid || driving ? value : 0; }
    void set(const xsw::Drive& d)
    {
        driving = d.driving;
        if (d.driving)
            value = d.value;
    }
    bool write();
    // A line that must read 0 while nobody drives it (the receive fail line).
    bool keep_zero();
};

class Chip_link {
public:
    explicit Chip_link(const xsw::Link_entry& entry);
    // Resolves every state and adds the bus clients; reports each failure
    // and goes on with the next. false when any failed.
    bool bind();
    // Reads the chip's pins into io. false when a read failed.
    bool sample(xsw::Link_io& io);
    // Writes what the devices drive; the receive side only while the
    // switch is enabled. false when a write failed.
    bool write(const xsw::Link_io& io, bool enabled);
    bool slave() const { return slave_; }
    const std::string& chip() const { return chip_; }
    const std::string& peer() const { return peer_; }

private:
    std::string chip_, peer_;
    bool slave_;
    Sampled_signal tx_data_, tx_byte_enables_, tx_start_, tx_end_, ready_control_, gpio_;
    Client_signal ready_bus_;
    Sampled_signal poll_ready_bus_, slave_ready_control_;
    Driven_signal port_strobes_, port_select_, tx_as_is_, port_number_;
    Client_signal rx_start_, rx_end_, rx_data_, rx_byte_enables_, rx_fail_;
};

}  // namespace xbarmodel
