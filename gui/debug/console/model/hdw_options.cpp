/*
 * Finds the serial ports, converts connection settings to and from page controls, packs port check
 * boxes into a bit mask and holds per-chip copies until they are applied. ShowConnection turns a
 * stored port name into a list index and SaveConnection turns an index back into a name, so both
 * need the same port list. CHdwOptionsEdit reads the chips when constructed and Apply writes back
 * by index, so the chip list and both lists of copies must keep the same length and order.
 */
#include "gui/debug/console/model/hdw_options.h"

#include "gui/debug/console/model/console_strings.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <unistd.h>

namespace {

// 0 when the device opens (it is closed again), else the errno.
int open_device(const std::string& path)
{
    // O_NONBLOCK keeps the open from waiting for a carrier on a serial line, and O_NOCTTY keeps
    // the device from becoming the program's controlling terminal.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return errno;
    ::close(fd);
    return 0;
}

}  // namespace

// ---- serial ports ---------------------------------------------------------------------------

CSerialPortProbe::CSerialPortProbe(std::string folder, std::function<int(const std::string&)> opener)
    : folder_(std::move(folder)), opener_(opener ? std::move(opener) : open_device)
{
}

const std::vector<std::string>& CSerialPortProbe::Ports()
{
    if (probed_)
        return ports_;
    // Set before the scan, so an empty result is kept too and the folder is not read again.
    probed_ = true;
    // Each family in the number's order.
    static const char* const families[] = {"ttyS", "ttyUSB", "ttyACM"};
    // Pairing the number with the path makes the sort numeric: ttyS2 comes before ttyS10, which a
    // sort by name would reverse.
    std::vector<std::pair<int, std::string>> found[3];
    std::error_code ec;
    // With the error code, a folder that cannot be opened gives a loop without passes instead of
    // an exception.
    for (const auto& entry : std::filesystem::directory_iterator(folder_, ec)) {
        const std::string name = entry.path().filename().string();
        for (int f = 0; f < 3; ++f) {
            const std::string prefix = families[f];
            if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0)
                continue;
            const std::string digits = name.substr(prefix.size());
            // Six digits at most keep the atoi below within int; a name such as ttyS0a is passed
            // over.
            if (digits.find_first_not_of("0123456789") != std::string::npos || digits.size() > 6)
                continue;
            // Joined without a separator, so folder_ must end in a slash.
            const std::string path = folder_ + name;
            const int error = opener_(path);
            // In use by another program, or closed to this user: it is there.
            if (error == 0 || error == EBUSY || error == EACCES || error == EPERM)
                found[f].emplace_back(std::atoi(digits.c_str()), path);
        }
    }
    for (auto& family : found) {
        std::sort(family.begin(), family.end());
        for (auto& [number, path] : family)
            ports_.push_back(path);
    }
    return ports_;
}

// ---- the Connections page ------------------------------------------------------------------

namespace hdw_options {

CConnectionControls ShowConnection(const CHdwConnectionInfo& info, const std::vector<std::string>& ports)
{
    CConnectionControls c;
    c.checked = info.kind;
    switch (info.kind) {
    case CHdwConnectionInfo::kSerialPort:
        // The first port that begins with the stored name wins. An empty name would match any
        // port, so it is ruled out and port_index stays -1.
        for (size_t i = 0; i < ports.size(); ++i)
            if (!info.port_name.empty() && ports[i].compare(0, info.port_name.size(), info.port_name) == 0) {
                c.port_index = static_cast<int>(i);
                break;
            }
        break;
    case CHdwConnectionInfo::kNetwork: c.network_node = info.node_name; break;
    case CHdwConnectionInfo::kRtos: c.rtos_node = info.node_name; break;
    case CHdwConnectionInfo::kPciDevice: c.device_number = info.device_number; break;
    default: break;
    }
    return c;
}

CConnectionEnables ConnectionEnables(const CConnectionControls& c, bool debugging)
{
    CConnectionEnables e;
    e.radios = !debugging;
    e.port_list = c.checked == CHdwConnectionInfo::kSerialPort;
    e.rtos_node = c.checked == CHdwConnectionInfo::kRtos;
    e.network_node = c.checked == CHdwConnectionInfo::kNetwork;
    // Debugging locks the device number along with the radio buttons; the port list and the node
    // fields depend on the checked kind alone.
    e.pci = c.checked == CHdwConnectionInfo::kPciDevice && !debugging;
    return e;
}

CSaveResult SaveConnection(const CConnectionControls& c, const std::vector<std::string>& ports,
                           CHdwConnectionInfo& copy)
{
    // A refusal returns before anything is written, so the copy keeps its old kind and values. On
    // success only the checked kind's own field changes, and the fields of the other kinds keep
    // what they held.
    switch (c.checked) {
    case CHdwConnectionInfo::kRtos:
        if (c.rtos_node.empty())
            return {false, console_text::kSpecifyNodeName, ConnectionField::kRtosNode};
        copy.node_name = c.rtos_node;
        break;
    case CHdwConnectionInfo::kNetwork:
        if (c.network_node.empty())
            return {false, console_text::kSpecifyNodeName, ConnectionField::kNetworkNode};
        copy.node_name = c.network_node;
        break;
    case CHdwConnectionInfo::kSerialPort:
        if (c.port_index < 0 || c.port_index >= static_cast<int>(ports.size()))
            return {false, console_text::kSelectSerialPort, ConnectionField::kPortList};
        copy.port_name = ports[static_cast<size_t>(c.port_index)];
        break;
    case CHdwConnectionInfo::kNone: break;
    case CHdwConnectionInfo::kPciDevice:
        // A number outside the range is moved to the nearest end, not refused: 12 becomes 9.
        copy.device_number = std::clamp(c.device_number, 0, kPciDevices - 1);
        break;
    default: return {};  // nothing checked: the copy stays as it is
    }
    copy.kind = c.checked;
    return {};
}

CBoxPlace PortBoxPlace(int port, int port0_x, int port0_y, int box_width, int box_height)
{
    // Port 10 is column 1, row 2: with port 0 at (10, 10) and boxes of 60 by 15, it stands at (90,
    // 50).
    const int column = port / 8, row = port % 8;
    return {port0_x + column * (box_width + 20), port0_y + row * (box_height + 5)};
}

bool PortChecked(int mask, int port)
{
    // The port must be from 0 to 30 for a plain shift; mask 5 has ports 0 and 2 checked.
    return (mask >> port) & 1;
}

int PortMask(const std::vector<bool>& checked)
{
    int mask = 0;
    // Bit n stands for box n, so checked, unchecked, checked gives 1 + 4 = 5. Entries from kPorts
    // on are ignored.
    for (size_t n = 0; n < checked.size() && n < kPorts; ++n)
        if (checked[n])
            mask |= 1 << n;
    return mask;
}

}  // namespace hdw_options

// ---- the sheet's copies -----------------------------------------------------------------------

CHdwOptionsEdit::CHdwOptionsEdit(std::vector<CChip*> chips, std::vector<std::string> ports, bool load,
                                 bool assume)
    : load_microcode(load), assume_loaded(assume), chips_(std::move(chips)), ports_(std::move(ports))
{
    // The chips are not owned: the pointers must be non-null and stay valid until the last Apply.
    for (CChip* chip : chips_) {
        connections_.push_back(chip->GetHardwareConnection());
        mac_ports_.push_back(chip->MacPortConfig());
    }
    // The index outlives the sheet, so it may come from a longer chip list. It also becomes 0 for
    // an empty list, where it names no chip.
    if (RememberedPortsChip() >= static_cast<int>(chips_.size()))
        RememberedPortsChip() = 0;
}

void CHdwOptionsEdit::Apply(const std::function<void(bool, bool)>& startup) const
{
    for (size_t i = 0; i < chips_.size(); ++i)
        chips_[i]->SetHardwareConnection(connections_[i]);
    // An empty function is skipped, as calling one would throw.
    if (startup)
        startup(load_microcode, assume_loaded);
    for (size_t i = 0; i < chips_.size(); ++i)
        chips_[i]->SetMacPortConfig(mac_ports_[i]);
}

int& CHdwOptionsEdit::RememberedPage()
{
    // Handed out by reference, so the caller stores a new page by assigning to the result.
    static int page = 0;
    return page;
}

int& CHdwOptionsEdit::RememberedPortsChip()
{
    static int chip = 0;
    return chip;
}
