/*
 * Keeps the tree of buses, devices and ports, and plays a port's data streams as bytes.
 * InitializeRxPort gathers the packet groups and must run before GetNextByte, which steps through
 * them with NextPacket and SelectPacket. Modified flags are set downward through the tree, while
 * IsModified searches it, since a change below does not mark the levels above.
 */
#include "gui/board/qzbus.h"

#include "gui/board/qzbus_streams.h"
#include "gui/shell/core/program_random.h"
#include "gui/shell/core/strings.h"
#include "gui/streams/streams.h"

#include <algorithm>
#include <cstdlib>

namespace {

// The streams' own generated images, unless a test plays packets of its own.
CStreamImageSource stream_images;
IStreamPacketSource* stream_packet_source = &stream_images;

}  // namespace

void SetStreamPacketSource(IStreamPacketSource* source)
{
    // Null brings back the built-in source. The pointer is not owned, so a source must outlive its
    // use here.
    stream_packet_source = source ? source : &stream_images;
}

void CQzBusPortSimOptions::SetStopAfterRx(int count)
{
    // Stop and disable share rx_count and exclude each other, so setting one clears the other.
    stop_after_rx = true;
    disable_after_rx = false;
    rx_count = count;
}

void CQzBusPortSimOptions::SetDisableAfterRx(int count)
{
    disable_after_rx = true;
    stop_after_rx = false;
    rx_count = count;
}

void CQzBusPortSimOptions::SetStopAfterTx(int count)
{
    stop_after_tx = true;
    disable_after_tx = false;
    tx_count = count;
}

void CQzBusPortSimOptions::SetDisableAfterTx(int count)
{
    disable_after_tx = true;
    stop_after_tx = false;
    tx_count = count;
}

void CQzBusPortSimOptions::ClearRxLimit()
{
    // The count stays; only the flags decide whether it applies.
    stop_after_rx = disable_after_rx = false;
}

void CQzBusPortSimOptions::ClearTxLimit()
{
    stop_after_tx = disable_after_tx = false;
}

void CQzBusPortSimOptions::SetTxLogFile(const std::string& name)
{
    write_tx_log = true;
    tx_log_file = name;
}

void CQzBusPortSimOptions::SetRxLogFile(const std::string& name)
{
    write_rx_log = true;
    rx_log_file = name;
}

void CQzBusPortSimOptions::SetDefaultLogNames(int device, int port)
{
    tx_log_file = Format("TxDev%dPort%d.log", device, port);
    rx_log_file = Format("RxDev%dPort%d.log", device, port);
}

bool CQzBusPortStreams::AddStream(CDataStream* stream)
{
    // A stream is listed once at most; a second add changes nothing and returns false.
    if (std::find(streams.begin(), streams.end(), stream) != streams.end())
        return false;
    streams.push_back(stream);
    return true;
}

void CQzBusPortStreams::RemoveStream(CDataStream* stream)
{
    // Only the list entry goes; the stream itself is not deleted.
    auto it = std::find(streams.begin(), streams.end(), stream);
    if (it != streams.end())
        streams.erase(it);
}

bool CQzBusPortStreams::InitializeRxPort(int, int, const CQzBusPortInitParams& params, uint32_t&)
{
    // Playback state is cleared before the early returns, so nothing from an earlier run is left
    // to play. A port without packets still succeeds here, and GetNextByte then returns false.
    interpacket_time_ = params.interpacket_time;
    groups_.clear();
    current_ = 0;
    bytes_left_ = 0;
    next_byte_ = nullptr;
    if (streams.empty() || !stream_packet_source)
        return true;
    for (CDataStream* s : streams)
        stream_packet_source->GeneratePackets(*s, groups_);
    // Groups without packets would leave nothing to send from.
    std::erase_if(groups_, [](const CQzBusPacketGroup& g) { return g.packets.empty(); });
    if (groups_.empty())
        return true;
    // The start is held within the groups: with three groups, a start_index of 7 begins at group 2
    // and a negative one at group 0. Random order ignores it.
    const size_t start = static_cast<size_t>(std::max(start_index, 0));
    current_ = order == kRandom ? static_cast<size_t>(ProgramRandom().Next()) % groups_.size()
                                : std::min(start, groups_.size() - 1);
    for (CQzBusPacketGroup& g : groups_)
        g.index = 0;
    SelectPacket();
    return true;
}

void CQzBusPortStreams::SelectPacket()
{
    // Needs a non-empty groups_, and a valid index in the current group.
    const CQzBusPacket& p = groups_[current_].packets[groups_[current_].index];
    bytes_left_ = p.length;
    next_byte_ = p.bytes;
}

void CQzBusPortStreams::NextPacket()
{
    CQzBusPacketGroup& g = groups_[current_];
    // Each group remembers its own next packet. With group A of two packets and B of one,
    // sequential order plays A0 A1 B0 A0, and interleaved plays A0 B0 A1 B0.
    g.index = (g.index + 1) % g.packets.size();
    if (order == kSequential) {
        // Every packet of a group before the next group.
        if (g.index == 0)
            current_ = (current_ + 1) % groups_.size();
    } else if (order == kInterleaved) {
        current_ = (current_ + 1) % groups_.size();
    } else {
        // Only the group is random; packets within a group keep their order.
        current_ = static_cast<size_t>(ProgramRandom().Next()) % groups_.size();
    }
    SelectPacket();
}

bool CQzBusPortStreams::GetNextByte(uint32_t, uint32_t, uint8_t& byte, bool& end)
{
    end = false;
    // A packet without bytes is passed over: every packet sent has one.
    for (size_t tries = 0; bytes_left_ <= 0; ++tries) {
        // The limit keeps packets that are all empty from looping forever: with two groups it
        // gives up after nine moves.
        if (groups_.empty() || tries > groups_.size() * 4)
            return false;
        NextPacket();
    }
    byte = *next_byte_++;
    // The next packet is selected along with the last byte, so the following call begins it
    // directly.
    if (--bytes_left_ == 0) {
        end = true;
        NextPacket();
    }
    return true;
}

std::string CQzBusPortStreams::GetOrderText() const
{
    std::string text;
    if (order == kRandom)
        text = LoadString(IDS_QZBUS_ORDER_RANDOM);
    else
        text = FormatId(order == kInterleaved ? IDS_QZBUS_ORDER_INTERLEAVED : IDS_QZBUS_ORDER_SEQUENTIAL,
                        start_index + 1);
    // The start is shown from 1, as in the dialog.
    return "[" + text + "]";
}

bool CQzBusPortStreams::HasPackets() const
{
    // Counts frames without generating packets, so it works before InitializeRxPort.
    for (const CDataStream* s : streams)
        if (stream_packet_source->CountFrames(*s) > 0)
            return true;
    return false;
}

void CQzBusPortConnections::SetRxDll(const std::string& path, const std::string& project_dir)
{
    // SetRxDllPath alone stores the path; the flags here are what switch the port to the library.
    SetRxDllPath(path, project_dir);
    rx_dll_connection = nullptr;  // bound again at the next preparation
    rx_connected = true;
    rx_from_dll = true;
}

void CQzBusPortConnections::SetTxDll(const std::string& path, const std::string& project_dir)
{
    SetTxDllPath(path, project_dir);
    tx_dll_connection = nullptr;
    tx_connected = true;
}

void CQzBusPortConnections::UseRxStreams()
{
    // The library path is kept, so the port can be switched back to it.
    rx_connected = true;
    rx_from_dll = false;
}

void CQzBusPortConnections::SetRxDllPath(const std::string& path, const std::string& project_dir)
{
    // An empty path is stored directly, without involving the project folder.
    if (path.empty())
        rx_dll.SetAbsolutePath(std::string());
    else
        rx_dll.SetPath(path, project_dir);
}

void CQzBusPortConnections::SetTxDllPath(const std::string& path, const std::string& project_dir)
{
    if (path.empty())
        tx_dll.SetAbsolutePath(std::string());
    else
        tx_dll.SetPath(path, project_dir);
}

void CQzBusDevice::SetDeviceParams(const CQzBusDeviceParams& value)
{
    params = value;
    // The old ports are destroyed with their settings, so pointers to them must not be kept across
    // this call. Each new port starts with its own copy of port_params.
    ports.clear();
    for (int i = 0; i < params.num_ports; ++i) {
        auto port = std::make_unique<CQzBusPort>(this, i);
        port->params = params.port_params;
        ports.push_back(std::move(port));
    }
}

void CQzBusDevice::SetModified(bool flag)
{
    // Setting true marks every port as well; false clears them all.
    modified = flag;
    for (auto& port : ports)
        port->modified = flag;
}

bool CQzBusDevice::IsModified() const
{
    if (modified)
        return true;
    for (const auto& port : ports)
        if (port->modified)
            return true;
    return false;
}

CQzBus::CQzBus(std::string name_) : name(std::move(name_))
{
    // Only the display name gets the placeholder text; name itself stays empty.
    display_name = name.empty() ? LoadString(IDS_UNNAMED) : name;
    for (int i = 0; i < PIN_COUNT; ++i) {
        handle_[i] = -1;
        copy_[i] = false;
        SetSample(i, 0);
    }
    for (int& c : client_)
        c = -1;
}

void CQzBus::SetName(const std::string& value)
{
    // Renaming to an empty name keeps the previous display name.
    if (name != value) {
        name = value;
        if (!value.empty())
            display_name = value;
    }
    modified = true;
}

void CQzBus::AddDevice(std::unique_ptr<CQzBusDevice> device)
{
    // The back pointer is set before the move, which leaves device empty. The bus owns the device
    // from then on.
    device->bus = this;
    devices.push_back(std::move(device));
    modified = true;
}

void CQzBus::SetChip(CChip* value)
{
    // connection_kind tells which chip pointers apply. Pointers set for another kind are not
    // cleared, so check the kind first.
    connection_kind = 1;
    chip = value;
}

void CQzBus::SetChipPair(CChip* first, CChip* second)
{
    connection_kind = 2;
    first_chip = first;
    second_chip = second;
}

void CQzBus::SetChipPairWithSide(CChip* first, CChip* second, bool side_flag)
{
    connection_kind = 3;
    first_chip = first;
    second_chip = second;
    side = side_flag;
}

void CQzBus::SetStopAfterRx(int count)
{
    stop_after_rx = true;
    rx_stop_count = count;
    // rx_stop_count keeps the setting, while rx_left_ is a separate unsigned counter starting from
    // it.
    rx_left_ = static_cast<uint32_t>(count);
}

void CQzBus::SetStopAfterTx(int count)
{
    stop_after_tx = true;
    tx_stop_count = count;
    tx_left_ = static_cast<uint32_t>(count);
}

void CQzBus::SetModified(bool flag)
{
    modified = flag;
    for (auto& device : devices)
        device->SetModified(flag);
}

bool CQzBus::IsModified() const
{
    if (modified)
        return true;
    for (const auto& device : devices)
        if (device->IsModified())
            return true;
    return false;
}

void CQzBus::RemoveStream(CDataStream* stream)
{
    // Ports refer to streams by plain pointer, so call this before a stream is destroyed.
    for (auto& device : devices)
        for (auto& port : device->ports)
            port->RemoveStream(stream);
}

bool CQzBusMgr::FindBus(const std::string& name, CQzBus*& bus) const
{
    // Names must match exactly, letter case included; the first match wins and stays owned by the
    // manager.
    for (const auto& b : buses)
        if (b->name == name) {
            bus = b.get();
            return true;
        }
    bus = nullptr;
    return false;
}

CQzBus* CQzBusMgr::AddBus(std::unique_ptr<CQzBus> bus)
{
    bus->manager = this;
    buses.push_back(std::move(bus));
    modified = true;
    // The returned pointer stays valid when the vector grows, because only the owning pointers
    // move.
    return buses.back().get();
}

std::unique_ptr<CQzBus> CQzBusMgr::RemoveBus(CQzBus* bus)
{
    for (auto it = buses.begin(); it != buses.end(); ++it)
        if (it->get() == bus) {
            // Ownership is taken out before the erase, which would otherwise destroy the bus. An
            // unknown bus gives null and leaves modified as it was.
            std::unique_ptr<CQzBus> out = std::move(*it);
            buses.erase(it);
            modified = true;
            return out;
        }
    return nullptr;
}

void CQzBusMgr::SetModified(bool flag)
{
    // Reaches every bus, device and port, so passing false clears the whole tree.
    modified = flag;
    for (auto& bus : buses)
        bus->SetModified(flag);
}

bool CQzBusMgr::IsModified() const
{
    if (modified)
        return true;
    for (const auto& bus : buses)
        if (bus->IsModified())
            return true;
    return false;
}

void CQzBusMgr::RemoveStream(CDataStream* stream)
{
    for (auto& bus : buses)
        bus->RemoveStream(stream);
}
