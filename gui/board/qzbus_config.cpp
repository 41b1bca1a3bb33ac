/*
 * Fills the dialog copies from the live bus and writes them back level by level, each bus copy
 * walking its devices and each device copy its ports. A device copy remembers the live device it
 * came from, and that pointer decides at write-back whether the device is updated in place or
 * built anew. Connections and simulation options pair ports with the live ones by index, so they
 * must be applied while those devices still exist. One key table drives both directions of the
 * template form.
 */
#include "gui/board/qzbus_config.h"

#include "gui/board/template_file.h"

#include <algorithm>

namespace {

// Template keys in the order they are written; the last is optional.
struct Param_key {
    // Each row sets either field or flag and leaves the other null; the code tests field first and
    // takes a null there to mean that flag is usable.
    const char* key;
    int CQzBusPortParams::*field;
    bool CQzBusPortParams::*flag;
};

const Param_key param_keys[] = {
    {"RxBufferSize", &CQzBusPortParams::rx_buffer_size, nullptr},
    {"TxBufferSize", &CQzBusPortParams::tx_buffer_size, nullptr},
    {"DataRate", &CQzBusPortParams::data_rate, nullptr},
    {"RxRdyThreshold", &CQzBusPortParams::rx_rdy_threshold, nullptr},
    {"TxRdyThreshold", &CQzBusPortParams::tx_rdy_threshold, nullptr},
    {"TxSendThreshold", &CQzBusPortParams::tx_send_threshold, nullptr},
    {"RxInterPktTime", &CQzBusPortParams::rx_interpacket_time, nullptr},
    {"TxMaxPackets", &CQzBusPortParams::max_tx_packets, nullptr},
    {"FastPort", nullptr, &CQzBusPortParams::fast_port},
    {"TxRdyOffWhenSel", nullptr, &CQzBusPortParams::txrdy_off_when_sel},
    {"ExtraPacketBytes", &CQzBusPortParams::extra_packet_bytes, nullptr},
};
// Rows 0 to 9 must be present and row 10 may be absent. A new required key goes before the
// optional row and raises this number by one.
constexpr size_t required_keys = 10;

}  // namespace

void SavePortParamsToTemplate(const CQzBusPortParams& p, CTemplateFile& file)
{
    // Flags are stored as 1 or 0, which the loader's test for exactly 1 turns back into the same
    // state.
    for (const Param_key& k : param_keys)
        file.WriteInt(k.key, k.field ? p.*k.field : (p.*k.flag ? 1 : 0));
}

bool LoadPortParamsFromTemplate(CQzBusPortParams& p, CTemplateFile& file)
{
    for (size_t i = 0; i < std::size(param_keys); ++i) {
        const Param_key& k = param_keys[i];
        int value = 0;
        // If row 9 is missing, rows 0 to 8 are already in p, so a caller that needs all or nothing
        // should load into a copy.
        if (!file.ReadInt(k.key, value)) {
            if (i < required_keys)
                return false;
            // Gives the missing optional key 0, whatever the failed read left in value.
            value = 0;
        }
        if (k.field)
            p.*k.field = value;
        else
            p.*k.flag = value == 1;
    }
    return true;
}

// ---- device configuration ----

void CQzBusPortConfigInfo::InitFromPort(CQzBusPort& from)
{
    port = &from;
    number = from.number;
    params = from.params;
}

void CQzBusPortConfigInfo::ApplyToPort(CQzBusPort& to) const
{
    to.SetNumber(number);
    to.SetParams(params);
}

void CQzBusDeviceConfigInfo::InitFromDevice(CQzBusDevice& from)
{
    device = &from;
    template_name = from.template_name;
    device_number = from.device_number;
    params = from.params;
    // Fresh entries drop what an earlier fill left. Their order follows the live device, which
    // ApplyToDevice relies on when it pairs ports by index.
    ports.assign(from.ports.size(), CQzBusPortConfigInfo());
    for (size_t i = 0; i < ports.size(); ++i)
        ports[i].InitFromPort(*from.ports[i]);
}

void CQzBusDeviceConfigInfo::CreatePorts()
{
    // A negative count gives no ports; cast without the clamp, -1 would become an enormous size.
    ports.assign(static_cast<size_t>(std::max(params.num_ports, 0)), CQzBusPortConfigInfo());
    for (size_t i = 0; i < ports.size(); ++i) {
        ports[i].number = static_cast<int>(i);
        ports[i].params = params.port_params;
    }
}

// An existing device gets back only its number and its ports; the template name and device
// parameters are written when ApplyToBus builds a new device.
void CQzBusDeviceConfigInfo::ApplyToDevice(CQzBusDevice& to) const
{
    to.device_number = device_number;
    to.modified = true;
    // Stops at the shorter list: a copy with 8 ports applied to a device with 4 changes ports 0 to
    // 3.
    for (size_t i = 0; i < ports.size() && i < to.ports.size(); ++i)
        ports[i].ApplyToPort(*to.ports[i]);
}

void CQzBusConfigInfo::InitFromBus(CQzBus& from)
{
    bus = &from;
    max_devices = from.max_devices;
    devices.clear();
    for (auto& d : from.devices) {
        // Each entry is a heap object of its own, so the address by which RemoveDevice finds it
        // stays valid while the vector grows or shrinks.
        devices.push_back(std::make_unique<CQzBusDeviceConfigInfo>());
        devices.back()->InitFromDevice(*d);
    }
}

bool CQzBusConfigInfo::HoldsDevice(const CQzBusDevice* device) const
{
    // Compares identity, not contents. The entry of an added device holds null and so matches no
    // live device.
    return std::any_of(devices.begin(), devices.end(), [&](const auto& d) { return d->device == device; });
}

void CQzBusConfigInfo::RemoveDevice(const CQzBusDeviceConfigInfo* device)
{
    auto it = std::find_if(devices.begin(), devices.end(), [&](const auto& d) { return d.get() == device; });
    if (it == devices.end())
        return;
    // Destroys the entry, so the caller's pointer is dead from here on. The live device stays
    // until ApplyDeviceConfig runs.
    devices.erase(it);
    // Closes the gap in the numbers: taking 1 out of 0, 1, 2 leaves 0 and 2, which become 0 and 1.
    for (size_t i = 0; i < devices.size(); ++i)
        devices[i]->device_number = static_cast<int>(i);
}

// The entries of added devices keep their null pointer afterwards, so applying the same copy twice
// would add those devices twice; refill it with InitFromBus first.
void CQzBusConfigInfo::ApplyToBus(CQzBus& to) const
{
    for (const auto& c : devices) {
        // An entry with a pointer is updated in place, which needs the live device to be still
        // alive.
        if (c->device) {
            c->ApplyToDevice(*c->device);
            continue;
        }
        auto device = std::make_unique<CQzBusDevice>(&to);
        device->device_number = c->device_number;
        device->template_name = c->template_name;
        device->params = c->params;
        for (size_t i = 0; i < c->ports.size(); ++i) {
            auto port = std::make_unique<CQzBusPort>(device.get(), static_cast<int>(i));
            port->SetFromConfig(c->ports[i]);
            device->ports.push_back(std::move(port));
        }
        // The device is handed over only once its ports are complete. Ownership passes to the bus,
        // and the local pointer is empty afterwards.
        to.AddDevice(std::move(device));
    }
}

void ApplyDeviceConfig(CQzBus& bus, const CQzBusConfigInfo& config)
{
    // Must come before ApplyToBus: no entry points to a device built there, so erasing afterwards
    // would take the new devices out again.
    std::erase_if(bus.devices, [&](const auto& d) { return !config.HoldsDevice(d.get()); });
    bus.modified = true;
    config.ApplyToBus(bus);
}

// ---- port connections ----

void CQzBusDeviceConnections::InitFromDevice(CQzBusDevice& from)
{
    device = &from;
    ports.clear();
    for (auto& p : from.ports)
        ports.push_back(p->connections);
}

void CQzBusDeviceConnections::Apply() const
{
    // Relies on device being set by InitFromDevice and still alive. With no ports stored the loop
    // ends before device is touched.
    for (size_t i = 0; i < ports.size() && i < device->ports.size(); ++i)
        device->ports[i]->SetConnections(ports[i]);
}

void CQzBusConnections::InitFromBus(CQzBus& from)
{
    bus = &from;
    devices.assign(from.devices.size(), CQzBusDeviceConnections());
    for (size_t i = 0; i < devices.size(); ++i)
        devices[i].InitFromDevice(*from.devices[i]);
}

void CQzBusConnections::Apply() const
{
    for (const auto& d : devices)
        d.Apply();
}

// ---- simulation options ----

void CQzBusDeviceSimOptions::InitFromDevice(CQzBusDevice& from)
{
    device = &from;
    ports.clear();
    for (auto& p : from.ports)
        ports.push_back(p->sim_options);
}

void CQzBusDeviceSimOptions::Apply() const
{
    for (size_t i = 0; i < ports.size() && i < device->ports.size(); ++i)
        device->ports[i]->ApplySimOptions(ports[i]);
}

void CQzBusSimOptions::InitFromBus(CQzBus& from)
{
    bus = &from;
    stop_after_rx = from.stop_after_rx;
    rx_stop_count = from.rx_stop_count;
    stop_after_tx = from.stop_after_tx;
    tx_stop_count = from.tx_stop_count;
    devices.assign(from.devices.size(), CQzBusDeviceSimOptions());
    for (size_t i = 0; i < devices.size(); ++i)
        devices[i].InitFromDevice(*from.devices[i]);
}

void CQzBusSimOptions::ApplyDeviceOptions() const
{
    for (const auto& d : devices)
        d.Apply();
}

void CQzBus::ApplySimOptions(const CQzBusSimOptions& o)
{
    // Switching on passes the count along, switching off only stores the flag, and while the stop
    // is on only a changed count gets through. With the stop on at 100, applying 100 again calls
    // nothing, while 200 calls SetStopAfterRx(200).
    if (o.stop_after_rx != stop_after_rx) {
        stop_after_rx = o.stop_after_rx;
        if (stop_after_rx)
            SetStopAfterRx(o.rx_stop_count);
    } else if (stop_after_rx && o.rx_stop_count != rx_stop_count) {
        SetStopAfterRx(o.rx_stop_count);
    }
    // The transmit stop goes through the same cases, independently of the receive stop.
    if (o.stop_after_tx != stop_after_tx) {
        stop_after_tx = o.stop_after_tx;
        if (stop_after_tx)
            SetStopAfterTx(o.tx_stop_count);
    } else if (stop_after_tx && o.tx_stop_count != tx_stop_count) {
        SetStopAfterTx(o.tx_stop_count);
    }
    // The port options are applied on each call, whether or not a stop setting changed.
    o.ApplyDeviceOptions();
}
