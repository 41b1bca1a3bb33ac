/*
 * Saves the connections of a bus's ports as a named template file and puts such a file back onto a
 * bus. Saving writes a configuration summary ahead of one section per port. Applying first checks
 * that summary against the bus and the project's streams, and starts on the ports once the check
 * has passed. The list of known maps is separate shared state: a scan or an import adds entries to
 * it, while saving and applying work on a path and leave it alone.
 */
#include "gui/board/devsim/stream_maps.h"

#include "gui/board/devsim/template_links.h"
#include "gui/board/template_file.h"
#include "gui/shell/core/host.h"
#include "gui/shell/core/strings.h"
#include "gui/shell/core/template_registry.h"
#include "gui/streams/streams.h"

#include <algorithm>

namespace {

constexpr const char* kType = "StreamsMaps";

// OnStreams and OnLibrary split a connected receive side in two: exactly one of them holds while
// rx_connected is set, and neither holds when it is clear. Saving and the column texts rely on
// that, so a new kind of source would need a third test here.
bool OnStreams(const CQzBusPortConnections& port)
{
    return port.rx_connected && !port.rx_from_dll;
}
bool OnLibrary(const CQzBusPortConnections& port)
{
    return port.rx_connected && port.rx_from_dll;
}

// Device 2 with port index 0 gives "Device2Port0". The port part is the position in the device's
// port list, counted from 0. Saving and applying both build the name here, so the two stay in
// step.
std::string PortSection(int device, int port)
{
    return Format("Device%dPort%d", device, port);
}

// The configuration section's check, in its order: the devices, each
// device's ports (every device is checked), then the streams.
bool ReadTemplateConfiguration(CTemplateFile& file, const std::string& name, const CQzBusConnections& bus,
                               const CDataStreamsMgr& streams)
{
    // A count that is missing from the file never matches.
    int devices = -1;
    // The tests run left to right, so the count is compared after the section has been entered and
    // the number read. If either step fails, devices keeps its -1 and the message below shows it
    // as 0.
    if (!file.EnterSection("Configuration") || !file.ReadInt("Num Devices", devices) ||
        devices != static_cast<int>(bus.devices.size())) {
        AskUser(FormatId(IDS_QZBUS_MAP_DEVICES, name.c_str(), std::max(devices, 0),
                         static_cast<int>(bus.devices.size())),
                Buttons::Ok, BoxIcon::Warning);
        return false;
    }
    bool fits = true;
    // A device that differs clears fits and the loop goes on, so a map with two wrong devices
    // gives two messages before the refusal. A device entry without a configured device counts as
    // number 0, the same number SaveStreamMap writes for it.
    for (const CQzBusDeviceConnections& d : bus.devices) {
        const int number = d.device ? d.device->device_number : 0;
        const int ports = static_cast<int>(d.ports.size());
        int in_file = -1;
        if (!file.ReadInt(Format("Device%dPorts", number), in_file) || in_file != ports) {
            AskUser(FormatId(IDS_QZBUS_MAP_PORTS, name.c_str(), std::max(in_file, 0), number, ports),
                    Buttons::Ok, BoxIcon::Warning);
            fits = false;
        }
    }
    if (!fits)
        return false;
    int count = -1;
    if (!file.ReadInt("Num Streams", count) || count < 0)
        return false;
    // The writer numbers a map's streams from 0 without gaps: a number
    // absent from the file ends the list (a damaged count of millions
    // would otherwise search the file once for each).
    std::string missing;
    // Names the project does not have are gathered one to a line, so the user sees them in a
    // single message. With streams A, B and C in the map and B alone in the project, the text
    // becomes "A", "C". A gap in the numbering adds an empty line, which still makes missing
    // non-empty and so refuses the map.
    for (int i = 0; i < count; ++i) {
        std::string stream_name;
        CDataStream* stream = nullptr;
        if (!file.ReadString(Format("Stream%d", i), stream_name)) {
            missing += "\n";
            break;
        }
        if (!streams.FindStream(stream_name, stream))
            missing += stream_name + "\n";
    }
    if (missing.empty())
        return true;
    AskUser(FormatId(IDS_QZBUS_MAP_STREAMS, name.c_str(), missing.c_str()), Buttons::Ok, BoxIcon::Warning);
    return false;
}

// The streams' packet order as the port section gives it; an order
// without its start index stays as it was.
void ReadSelection(CTemplateFile& file, CQzBusPortStreams& set)
{
    int start = 0;
    int sequential = 0;
    // "Select Sequential" is tried first and, when present, decides alone: the value 1 means
    // sequential, another value means random, and "Selection Type" is not looked at. SaveStreamMap
    // writes the "Selection Type" form.
    if (file.ReadInt("Select Sequential", sequential)) {
        if (sequential != 1)
            set.order = CQzBusPortStreams::kRandom;
        else if (file.ReadInt("Start Index", start))
            set.SetSequential(start);
        return;
    }
    std::string type;
    if (!file.ReadString("Selection Type", type))
        return;
    // Random needs no start index. The other two types take effect only together with one, and a
    // type that is none of the three leaves the order as it was.
    if (type == "Random") {
        set.order = CQzBusPortStreams::kRandom;
    } else if ((type == "Sequential" || type == "Interleaved") && file.ReadInt("Start Index", start)) {
        if (type == "Sequential")
            set.SetSequential(start);
        else
            set.SetInterleaved(start);
    }
}

// Overwrites the connections port by port without undoing anything, which is why ApplyStreamMap
// calls it after the configuration check has accepted the map.
void ReadTemplateBody(CTemplateFile& file, CQzBusConnections& bus, const CDataStreamsMgr& streams,
                      const std::string& project_dir)
{
    for (CQzBusDeviceConnections& d : bus.devices) {
        const int number = d.device ? d.device->device_number : 0;
        for (size_t p = 0; p < d.ports.size(); ++p) {
            CQzBusPortConnections& port = d.ports[p];
            // A section that is missing ends every later read: the ports
            // from here on lose their connections.
            file.EnterSection(PortSection(number, static_cast<int>(p)));
            // Cleared before the count is known, so a port that the map moves to a library, or
            // leaves unconnected, does not keep its earlier streams.
            port.rx_streams.streams.clear();
            int count = 0;
            // A count above 0 is what marks a port as fed by streams. With 0, or no count at all,
            // the port is fed by the library named in the section, and without such a path its
            // receive side is disconnected.
            if (file.ReadInt("Num Streams", count) && count > 0) {
                ReadSelection(file, port.rx_streams);
                for (int j = 0; j < count; ++j) {
                    std::string stream_name;
                    CDataStream* stream = nullptr;
                    const bool listed = file.ReadString(Format("Stream%d", j), stream_name);
                    // A listed name that the project lacks costs one warning and is skipped, and
                    // the loop goes on to the next number. The configuration check has already
                    // looked up the map's own stream list, so this concerns a port section that
                    // names a stream missing from that list.
                    if (listed && streams.FindStream(stream_name, stream)) {
                        port.rx_streams.AddStream(stream);
                        continue;
                    }
                    AskUser(LoadString(IDS_QZBUS_INTERNAL_ERROR), Buttons::Ok, BoxIcon::Warning);
                    // The streams are numbered without gaps: one absent ends
                    // the port's list, with one warning.
                    if (!listed)
                        break;
                }
                port.UseRxStreams();
            } else {
                std::string path;
                if (file.ReadString("Rx DLL File Path", path))
                    port.SetRxDll(PathFromFile(path), project_dir);
                else
                    port.rx_connected = false;
            }
            // The transmit side is read on its own, whatever the receive side turned out to be.
            // Its one possible target is a library, so a missing path means not connected.
            std::string path;
            if (file.ReadString("Tx DLL File Path", path))
                port.SetTxDll(PathFromFile(path), project_dir);
            else
                port.tx_connected = false;
        }
    }
}

}  // namespace

CStreamMaps& CStreamMaps::Instance()
{
    static CStreamMaps maps;
    return maps;
}

// Destroys the entries, so pointers taken from the list are invalid afterwards. Both scan flags
// fall back to false, which makes the next Scan read the folder and the registry again, and the
// remembered bus is forgotten.
void CStreamMaps::Reset()
{
    *this = CStreamMaps();
}

void CStreamMaps::Scan(const std::string& program_folder)
{
    // The two flags are handed over by reference and set by ScanTemplates, so a second call in the
    // same run loads nothing. Files that turn out not to be stream maps add no entry, and the scan
    // goes on.
    ScanTemplates(program_folder, CTemplateFile::kStreamsMap, kType, folder_scanned, registry_scanned,
                  [this](const std::string& path) { LoadTemplateInfo(path); });
}

CStreamMapInfo* CStreamMaps::LoadTemplateInfo(const std::string& path)
{
    std::string name;
    if (!ReadTemplateName(path, CTemplateFile::kStreamsMap, name))
        return nullptr;
    list.push_back(std::make_unique<CStreamMapInfo>(CStreamMapInfo{name, path}));
    // The entry is owned by the list through its own pointer, so the returned address stays valid
    // when the list grows, until Remove or Reset destroys it.
    return list.back().get();
}

void CStreamMaps::RegisterTemplate(const CStreamMapInfo& entry) const
{
    WriteTemplateLink(kType, entry.name, entry.path);
}

void CStreamMaps::UnregisterTemplate(const std::string& name) const
{
    DeleteTemplateKey(kType, name);
}

void CStreamMaps::Remove(const CStreamMapInfo* entry)
{
    // Matches by address and not by name, so two maps of the same name can be told apart. The
    // entry is destroyed here and the caller's pointer must not be used afterwards; a pointer that
    // is not in the list removes nothing.
    std::erase_if(list, [&](const auto& e) { return e.get() == entry; });
}

bool SaveStreamMap(const std::string& path, const std::string& name, const CQzBusConnections& bus)
{
    CTemplateFile file;
    if (!file.Open(path, CTemplateFile::kStreamsMap, CTemplateFile::kWrite))
        return false;
    // ReadTemplateName asks for this key straight after opening the file, without entering a
    // section, so the name has to come first.
    file.BeginSection("Template Name");
    file.WriteString("Template Name", name);
    file.EndSection();
    // The distinct streams of the ports on streams, in device, port and
    // set order.
    std::vector<const CDataStream*> used;
    // Streams are compared by name, as the file identifies them by name. Ports with the sets A, B
    // and B, C give A, B, C and a "Num Streams" of 3. ReadTemplateConfiguration looks up exactly
    // this list.
    for (const CQzBusDeviceConnections& d : bus.devices)
        for (const CQzBusPortConnections& port : d.ports)
            if (OnStreams(port))
                for (const CDataStream* s : port.rx_streams.streams)
                    if (std::none_of(used.begin(), used.end(),
                                     [&](const CDataStream* u) { return u->name == s->name; }))
                        used.push_back(s);
    file.BeginSection("Configuration");
    file.WriteInt("Num Devices", static_cast<int>(bus.devices.size()));
    for (const CQzBusDeviceConnections& d : bus.devices)
        file.WriteInt(Format("Device%dPorts", d.device ? d.device->device_number : 0),
                      static_cast<int>(d.ports.size()));
    file.WriteInt("Num Streams", static_cast<int>(used.size()));
    for (size_t i = 0; i < used.size(); ++i)
        file.WriteString(Format("Stream%d", static_cast<int>(i)), used[i]->name);
    file.EndSection();
    for (const CQzBusDeviceConnections& d : bus.devices) {
        const int number = d.device ? d.device->device_number : 0;
        for (size_t p = 0; p < d.ports.size(); ++p) {
            const CQzBusPortConnections& port = d.ports[p];
            const CQzBusPortStreams& set = port.rx_streams;
            file.BeginSection(PortSection(number, static_cast<int>(p)));
            // A port on a library, or one with no receive connection, is written with 0 whatever
            // its stream set still holds, because the reader takes a count above 0 as the sign of
            // a port on streams.
            const int count = OnStreams(port) ? static_cast<int>(set.streams.size()) : 0;
            file.WriteInt("Num Streams", count);
            if (count > 0) {
                if (set.order == CQzBusPortStreams::kRandom) {
                    file.WriteString("Selection Type", "Random");
                } else {
                    file.WriteString("Selection Type", set.order == CQzBusPortStreams::kInterleaved
                                                           ? "Interleaved"
                                                           : "Sequential");
                    // The file holds the start index one higher than memory does: a start_index of
                    // 0 is written as 1. ReadSelection hands the file's number to SetSequential or
                    // SetInterleaved unchanged.
                    file.WriteInt("Start Index", set.start_index + 1);
                }
            }
            // The numbers start from 0 in each port section and follow the set's order, so the
            // reader adds the streams in the same order.
            if (OnStreams(port))
                for (size_t j = 0; j < set.streams.size(); ++j)
                    file.WriteString(Format("Stream%d", static_cast<int>(j)), set.streams[j]->name);
            if (OnLibrary(port))
                file.WriteString("Rx DLL File Path", port.rx_dll.GetRelativePath());
            if (port.tx_connected)
                file.WriteString("Tx DLL File Path", port.tx_dll.GetRelativePath());
            file.EndSection();
        }
    }
    return file.Close();
}

bool ApplyStreamMap(const std::string& path, const std::string& name, CQzBusConnections& bus,
                    const CDataStreamsMgr& streams, const std::string& project_dir)
{
    // Opening and checking come before the first change to bus, so a refused map leaves the
    // connections as they were. Once the check has passed the result is true, even if single
    // streams of a port were warned about and skipped.
    CTemplateFile file;
    if (!file.Open(path, CTemplateFile::kStreamsMap, CTemplateFile::kRead))
        return false;
    if (!ReadTemplateConfiguration(file, name, bus, streams))
        return false;
    ReadTemplateBody(file, bus, streams, project_dir);
    return true;
}

std::string PortOutputText(const CQzBusPortConnections& port)
{
    return port.tx_connected ? port.tx_dll.GetFileTitle() : std::string();
}

std::string PortInputText(const CQzBusPortConnections& port)
{
    if (OnLibrary(port))
        return port.rx_dll.GetFileTitle();
    if (!OnStreams(port))
        return "";
    const CQzBusPortStreams& set = port.rx_streams;
    std::string text;
    // Streams A and B give "A, B", then a space and the order text. A connected port with an empty
    // set shows just the space, and an unconnected one shows nothing.
    for (size_t i = 0; i < set.streams.size(); ++i)
        text += (i ? ", " : "") + set.streams[i]->name;
    text += " ";
    if (!set.streams.empty())
        text += set.GetOrderText();
    return text;
}
