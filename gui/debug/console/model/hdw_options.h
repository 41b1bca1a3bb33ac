// The Hardware Options sheet's rules, without the windows: the serial
// ports there are to choose from, the per-chip edit copies of the
// connection settings and of the MAC ports that follow the engines, the
// start-up choices, and what the pages check, enable and show. The copies
// reach the chips only on OK.
#pragma once

#include "gui/debug/chip.h"

#include <functional>
#include <string>
#include <vector>

// The serial ports of this machine: the /dev/ttyS*, /dev/ttyUSB* and
// /dev/ttyACM* devices that exist. A port that opens is listed, and so is
// one another program holds or this user may not open: it is there.
class CSerialPortProbe {
public:
    // The folder and the opener are the machine's unless a test gives its
    // own; the opener gives 0 or an errno.
    explicit CSerialPortProbe(std::string folder = "/dev/",
                              std::function<int(const std::string&)> opener = {});
    // Probed on the first call only, then kept for the program's run.
    const std::vector<std::string>& Ports();
    bool Probed() const { return probed_; }

private:
    std::string folder_;
    std::function<int(const std::string&)> opener_;
    std::vector<std::string> ports_;
    bool probed_ = false;
};

// The controls of the Connections page for one chip.
struct CConnectionControls {
    int checked = -1;  // the radio button's connection kind; -1 none
    std::string rtos_node, network_node;
    int port_index = -1;    // the port list's selection
    int device_number = 0;  // the PCI spin control, 0 to 9
};

struct CConnectionEnables {
    bool radios = false, port_list = false, rtos_node = false, network_node = false, pci = false;
};

namespace hdw_options {

constexpr int kPorts = 16;
constexpr int kPciDevices = 10;

// A chip's stored setting as the page shows it: the port whose name
// begins with the stored one.
CConnectionControls ShowConnection(const CHdwConnectionInfo& info, const std::vector<std::string>& ports);
// While debugging no radio button can be changed.
CConnectionEnables ConnectionEnables(const CConnectionControls& controls, bool debugging);

// The shown chip's settings into its copy; on refusal the message to show
// and the control to focus.
enum class ConnectionField { kNone, kRtosNode, kNetworkNode, kPortList };
struct CSaveResult {
    bool ok = true;
    std::string message;
    ConnectionField focus = ConnectionField::kNone;
};
CSaveResult SaveConnection(const CConnectionControls& controls, const std::vector<std::string>& ports,
                           CHdwConnectionInfo& copy);

// Ports page: the boxes' places. Port 0 is given; ports 1 to 7 stand each a
// box height plus 5 below the one before, port 8 starts a second column
// level with port 0, 20 pixels right of the first column's right edge.
struct CBoxPlace {
    int x, y;
};
CBoxPlace PortBoxPlace(int port, int port0_x, int port0_y, int box_width, int box_height);
bool PortChecked(int mask, int port);
int PortMask(const std::vector<bool>& checked);

}  // namespace hdw_options

// The sheet's working copies over the project's chips.
class CHdwOptionsEdit {
public:
    CHdwOptionsEdit(std::vector<CChip*> chips, std::vector<std::string> ports, bool load_microcode,
                    bool assume_loaded);

    const std::vector<CChip*>& Chips() const { return chips_; }
    const std::vector<std::string>& PortNames() const { return ports_; }
    std::vector<CHdwConnectionInfo>& Connections() { return connections_; }
    std::vector<CMacPortConfigInfo>& MacPorts() { return mac_ports_; }
    bool load_microcode;
    bool assume_loaded;

    // OK: every chip takes its connection copy, then the start-up choices
    // go to the caller, then every chip takes its port copy.
    void Apply(const std::function<void(bool load_microcode, bool assume_loaded)>& startup) const;

    // The page shown last and the Ports page's chip, for the program's run.
    static int& RememberedPage();
    static int& RememberedPortsChip();

private:
    std::vector<CChip*> chips_;
    std::vector<std::string> ports_;
    std::vector<CHdwConnectionInfo> connections_;
    std::vector<CMacPortConfigInfo> mac_ports_;
};
