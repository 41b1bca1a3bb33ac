/*
 * Ties one chip link to simulator states and carries values between them and a Link_io. The
 * Chip_link constructor composes state names; bind() resolves them to handles and adds the bus
 * clients, so it has to run before sample() or write(). The plug-in then calls write() before the
 * chips' time slot and sample() after it. Master and slave links use different states, so bind(),
 * sample() and write() must branch on slave_ in the same way.
 */
#include "models/xbarmodel/links.h"

namespace xbarmodel {

namespace {

std::string full(const std::string& prefix, const std::string& name)
{
    return prefix + "." + name;
}

// A failed lookup is reported and a stop requested, yet the negative handle is still returned, so
// callers have to test it.
DIRA_HANDLE handle_of(const std::string& prefix, const std::string& name)
{
    const DIRA_HANDLE h = DIRA_get_handle(full(prefix, name).c_str(), DIRA_WHOLE_STATE);
    if (h < 0) {
        DIRA_printf("Could not obtain handle for %s.%s\n", prefix.c_str(), name.c_str());
        DIRA_stop_execution();
    }
    return h;
}

// Adds the plug-in's own client to the bus prefix.name.
bool add_client(const std::string& prefix, const std::string& name, DIRA_HANDLE* bus, DIRA_HANDLE* client)
{
    const std::string bus_name = full(prefix, name), client_name = "client_" + bus_name;
    bool ok = true;
    // The client is added first because its handle is looked up by name below. For cpu0 and
    // xsw.fps the client is client_cpu0.xsw.fps.
    if (DIRA_add_bus_client(bus_name.c_str(), client_name.c_str()) != 1) {
        DIRA_printf("Could not add client for %s.%s\n", prefix.c_str(), name.c_str());
        DIRA_stop_execution();
        ok = false;
    }
    *bus = handle_of(prefix, name);
    *client = DIRA_get_handle(client_name.c_str(), DIRA_WHOLE_STATE);
    if (*client < 0) {
        DIRA_printf("Could not obtain client handle for %s\n", client_name.c_str());
        DIRA_stop_execution();
    }
    return ok && *bus >= 0 && *client >= 0;
}

}  // namespace

bool Sampled_signal::bind()
{
    return (handle = handle_of(prefix, name)) >= 0;
}

// An undriven bus reads as its undriven value with the result -1: that is
// a value like any other here, not a failure.
bool Sampled_signal::sample()
{
    return DIRA_get_state_value(handle, &value) != 0;
}

bool Driven_signal::bind_direct()
{
    bus = write_handle = handle_of(prefix, name);
    return bus >= 0;
}

bool Driven_signal::bind_client()
{
    return add_client(prefix, name, &bus, &write_handle);
}

bool Driven_signal::write()
{
    return DIRA_set_state_value(write_handle, &value) == 1;
}

bool Client_signal::bind()
{
    return add_client(prefix, name, &bus, &client);
}

bool Client_signal::sample()
{
    int v = 0;
    if (DIRA_bus_data_validity(bus, &v) != 1)
        return false;
    valid = v != 0;
    // A bus without valid data is a successful sample of 0. Sampling also overwrites what set()
    // stored, so set() has to come again before a driving write().
    value = 0;
    return !valid || DIRA_get_state_value(bus, &value) != 0;
}

bool Client_signal::write()
{
    return !driving || DIRA_set_state_value(client, &value) == 1;
}

bool Client_signal::keep_zero()
{
    int v = 0;
    if (DIRA_bus_data_validity(bus, &v) != 1)
        return false;
    // Valid data means the line is being driven, so it is left alone. Otherwise the 0 goes to the
    // bus handle itself, not through the client.
    if (v)
        return true;
    value = 0;
    return DIRA_set_state_value(bus, &value) == 1;
}

Chip_link::Chip_link(const xsw::Link_entry& e) : chip_(e.chip), peer_(e.peer), slave_(e.slave)
{
    const std::string& c = chip_;
    // The receive side of a slave link lives on its peer, that of a master link on the chip's own
    // xsw buses. Receive data is cpu0.xsw.fdat for the entry cpu0/m/cpu0, and P.fdat_lo for a
    // slave whose peer is P.
    const std::string& rx = slave_ ? peer_ : chip_;
    const char* x = slave_ ? "" : "xsw.";
    tx_data_ = {c, "fdat_hi"};
    tx_byte_enables_ = {c, "fbe_hi_l"};
    tx_start_ = {c, "sop32_xmit"};
    tx_end_ = {c, "eop32_xmit"};
    ready_control_ = {c, "rdyctl_l"};
    gpio_ = {c, "gpio"};
    ready_bus_ = {c, "rdybus"};
    poll_ready_bus_ = {c, "xsw.rdybus"};
    slave_ready_control_ = {peer_, "rdyctl_4_l"};
    port_strobes_ = {c, "xsw.rdyctl"};
    port_select_ = {c, "xsw.txsel"};
    tx_as_is_ = {c, "xsw.txasis"};
    port_number_ = {slave_ ? peer_ : c, slave_ ? "fast_rx1" : "xsw.fps"};
    rx_start_ = {rx, std::string(x) + "sop"};
    rx_end_ = {rx, std::string(x) + "eop"};
    rx_data_ = {rx, slave_ ? "fdat_lo" : "xsw.fdat"};
    rx_byte_enables_ = {rx, slave_ ? "fbe_lo_l" : "xsw.fbe_l"};
    rx_fail_ = {rx, std::string(x) + "rxfail"};
}

bool Chip_link::bind()
{
    // Every object is bound even after a failure, so that one run shows
    // every missing state.
    bool ok = true;
    // The bind call has already run as the argument, so a false ok cannot skip it.
    auto step = [&](bool r) { ok = r && ok; };
    step(tx_data_.bind());
    step(tx_byte_enables_.bind());
    step(tx_start_.bind());
    step(tx_end_.bind());
    step(ready_control_.bind());
    step(gpio_.bind());
    step(ready_bus_.bind());
    if (!slave_) {
        step(poll_ready_bus_.bind());
        step(port_strobes_.bind_client());
        step(tx_as_is_.bind_client());
        step(port_select_.bind_client());
        step(port_number_.bind_client());
    } else {
        step(slave_ready_control_.bind());
        step(port_number_.bind_direct());
    }
    step(rx_data_.bind());
    step(rx_end_.bind());
    step(rx_start_.bind());
    step(rx_byte_enables_.bind());
    step(rx_fail_.bind());
    return ok;
}

bool Chip_link::sample(xsw::Link_io& io)
{
    // The single & evaluates every operand, where && would stop at the first failure and leave the
    // later states stale.
    bool ok = tx_data_.sample() & tx_byte_enables_.sample() & tx_start_.sample() & tx_end_.sample() &
              ready_control_.sample() & gpio_.sample() & ready_bus_.sample();
    if (slave_)
        ok = slave_ready_control_.sample() && ok;
    else
        ok = poll_ready_bus_.sample() && ok;
    io.tx_data = tx_data_.value;
    io.tx_start = tx_start_.value;
    io.tx_end = tx_end_.value;
    io.ready_control = ready_control_.value;
    io.gpio = gpio_.value;
    io.ready_bus = ready_bus_.sampled();
    // One of these two was not sampled for this kind of link and still holds its initial 0; the
    // sample adaptor uses each for the matching kind alone.
    io.poll_ready_bus = poll_ready_bus_.value;
    io.slave_ready_control = slave_ready_control_.value;
    return ok;
}

bool Chip_link::write(const xsw::Link_io& io, bool enabled)
{
    bool ok = true;
    // With the switch disabled the ready bus, port number and receive side stay untouched, but a
    // master link's strobes and selects below are still written.
    if (enabled) {
        ready_bus_.set(io.ready_bus_out);
        rx_start_.set(io.rx_start);
        rx_end_.set(io.rx_end);
        rx_data_.set(io.rx_data);
        rx_byte_enables_.set(io.rx_byte_enables);
        port_number_.value = io.port_number;
        ok = ready_bus_.write() & port_number_.write() & rx_start_.write() & rx_end_.write() &
             rx_data_.write() & rx_byte_enables_.write() & rx_fail_.keep_zero();
    }
    if (!slave_) {
        port_strobes_.value = io.port_strobes;
        tx_as_is_.value = io.tx_as_is;
        port_select_.value = io.port_select;
        ok = port_strobes_.write() & tx_as_is_.write() & port_select_.write() && ok;
    }
    return ok;
}

}  // namespace xbarmodel
