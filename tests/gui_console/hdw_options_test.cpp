// The Hardware Options sheet's rules: the serial ports there are (made
// with pseudo-terminals), a chip's connection as the page shows and takes
// it back, the MAC ports' boxes and mask, and the copies applied on OK.
#include "gui/debug/console/model/hdw_options.h"

#include "../gui/gui_test_support.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// Gives a test a terminal device that can really be opened, without hardware. The master side
// stays open as long as the object lives, because the slave's path stops being usable once the
// master is closed.
class PseudoTerminal {
public:
    PseudoTerminal()
    {
        // O_NOCTTY keeps the new terminal from becoming the controlling terminal of the test
        // process.
        master_ = posix_openpt(O_RDWR | O_NOCTTY);
        // The slave can be opened only after it is granted and unlocked. If a step fails the name
        // stays empty, which is what the test asserts on. ptsname may return a static buffer, so
        // the name is copied into the string at once.
        if (master_ >= 0 && grantpt(master_) == 0 && unlockpt(master_) == 0)
            name_ = ptsname(master_);
    }
    ~PseudoTerminal()
    {
        if (master_ >= 0)
            close(master_);
    }
    const std::string& SlaveName() const { return name_; }

private:
    int master_ = -1;
    std::string name_;
};

class HdwOptions : public HostFixture {};

// Checks the probe first against real devices and then with an opener that returns chosen error
// codes. The list goes by name and not by device: two links to the same terminal are two ports.
TEST_F(HdwOptions, TheSerialPortsThatExistAreListedOnce)
{
    PseudoTerminal usb, acm;
    ASSERT_FALSE(usb.SlaveName().empty());
    const std::string devices = dir + "dev/";
    fs::create_directories(devices);
    // The links are made out of order, and 10 before 2, so that the expected list shows the
    // probe's own sorting.
    fs::create_symlink(usb.SlaveName(), devices + "ttyUSB10");
    fs::create_symlink(acm.SlaveName(), devices + "ttyACM0");
    fs::create_symlink(usb.SlaveName(), devices + "ttyUSB2");
    // Not there, or not a port's name.
    fs::create_symlink(devices + "gone", devices + "ttyS3");
    // These two links lead to a working terminal, so nothing but their names can keep them out of
    // the list.
    fs::create_symlink(usb.SlaveName(), devices + "ttyUSBx");
    fs::create_symlink(usb.SlaveName(), devices + "console");
    CSerialPortProbe probe(devices);
    // USB ports come before ACM ports, and within a kind the number decides: 2 before 10, where a
    // comparison as text would put 10 first.
    EXPECT_EQ(probe.Ports(),
              (std::vector<std::string>{devices + "ttyUSB2", devices + "ttyUSB10", devices + "ttyACM0"}));
    // The second showing does not probe again.
    fs::remove(devices + "ttyUSB2");
    EXPECT_EQ(probe.Ports().size(), 3u);

    // A port held by another program or closed to this user is there;
    // one without a device behind it is not.
    std::vector<std::string> opened;
    // The opener returns 0 or an errno value. EBUSY and EACCES still count as a port that exists;
    // ENXIO does not.
    CSerialPortProbe fake(devices, [&opened](const std::string& path) {
        opened.push_back(path);
        const std::string name = fs::path(path).filename().string();
        if (name == "ttyUSB10")
            return EBUSY;
        if (name == "ttyACM0")
            return EACCES;
        if (name == "ttyS3")
            return ENXIO;
        return 0;
    });
    EXPECT_EQ(fake.Ports(), (std::vector<std::string>{devices + "ttyUSB10", devices + "ttyACM0"}));
    // The three tried are ttyUSB10, ttyACM0 and the dangling ttyS3. ttyUSB2 was removed above, and
    // the two unsuitable names are turned down before the opener is asked.
    EXPECT_EQ(opened.size(), 3u);
}

TEST_F(HdwOptions, AConnectionShowsAndComesBackByItsKind)
{
    const std::vector<std::string> ports{"/dev/ttyS0", "/dev/ttyUSB0", "/dev/ttyUSB1"};
    CHdwConnectionInfo info;
    info.kind = CHdwConnectionInfo::kSerialPort;
    // The stored name is just the beginning of two entries in the list; the first of them, index
    // 1, is selected.
    info.port_name = "/dev/ttyUSB";
    CConnectionControls c = hdw_options::ShowConnection(info, ports);
    EXPECT_EQ(c.checked, CHdwConnectionInfo::kSerialPort);
    EXPECT_EQ(c.port_index, 1);
    // A stored port that is gone: serial checked, nothing selected, and OK
    // asks for a port.
    info.port_name = "/dev/ttyACM4";
    c = hdw_options::ShowConnection(info, ports);
    EXPECT_EQ(c.port_index, -1);
    // SaveConnection writes into the connection it is given, so it gets a copy here.
    CHdwConnectionInfo copy = info;
    hdw_options::CSaveResult r = hdw_options::SaveConnection(c, ports, copy);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.message, "You must select a serial port.");
    EXPECT_EQ(r.focus, hdw_options::ConnectionField::kPortList);

    // The controls hold the checked kind, the RTOS node, the network node, the index in the port
    // list and the PCI device number, in that order. A refused row's kind of -1 is never compared.
    struct Case {
        CConnectionControls controls;
        bool ok;
        const char* message;
        int kind;
    } cases[] = {
        {{CHdwConnectionInfo::kRtos, "", "", -1, 0}, false, "You must specify a node name.", -1},
        {{CHdwConnectionInfo::kNetwork, "", "", -1, 0}, false, "You must specify a node name.", -1},
        {{CHdwConnectionInfo::kNetwork, "", "board7", -1, 0}, true, "", CHdwConnectionInfo::kNetwork},
        {{CHdwConnectionInfo::kRtos, "vx", "", -1, 0}, true, "", CHdwConnectionInfo::kRtos},
        {{CHdwConnectionInfo::kSerialPort, "", "", 2, 0}, true, "", CHdwConnectionInfo::kSerialPort},
        {{CHdwConnectionInfo::kPciDevice, "", "", -1, 4}, true, "", CHdwConnectionInfo::kPciDevice},
        {{CHdwConnectionInfo::kNone, "", "", -1, 0}, true, "", CHdwConnectionInfo::kNone},
    };
    for (const Case& k : cases) {
        // Each row starts from recognisable values, so that a field SaveConnection should not
        // touch can be told from one it wrote.
        CHdwConnectionInfo saved;
        saved.kind = CHdwConnectionInfo::kNone;
        saved.node_name = "kept";
        saved.port_name = "/dev/kept";
        r = hdw_options::SaveConnection(k.controls, ports, saved);
        EXPECT_EQ(r.ok, k.ok) << k.controls.checked;
        EXPECT_EQ(r.message, k.message) << k.controls.checked;
        if (!k.ok)
            continue;
        EXPECT_EQ(saved.kind, k.kind);
        // The fields of other kinds keep their values.
        if (k.kind == CHdwConnectionInfo::kNetwork) {
            EXPECT_EQ(saved.node_name, "board7");
        }
        if (k.kind == CHdwConnectionInfo::kSerialPort) {
            // Index 2 of the port list is turned back into the port's name; the index itself is
            // not stored.
            EXPECT_EQ(saved.port_name, "/dev/ttyUSB1");
            EXPECT_EQ(saved.node_name, "kept");
        }
        if (k.kind == CHdwConnectionInfo::kPciDevice) {
            EXPECT_EQ(saved.device_number, 4);
        }
        if (k.kind == CHdwConnectionInfo::kNone) {
            EXPECT_EQ(saved.port_name, "/dev/kept");
        }
    }

    // While debugging the radio buttons are fixed; the fields follow the kind.
    CConnectionControls pci{CHdwConnectionInfo::kPciDevice, "", "", -1, 3};
    // The second argument says whether a debug session is on. With it set, even the device field
    // of the checked PCI kind is off.
    CConnectionEnables e = hdw_options::ConnectionEnables(pci, true);
    EXPECT_FALSE(e.radios || e.pci || e.port_list);
    e = hdw_options::ConnectionEnables(pci, false);
    EXPECT_TRUE(e.radios && e.pci);
    EXPECT_FALSE(e.port_list || e.rtos_node || e.network_node);
    // The two kinds with a node name have separate fields, and only the checked kind's field is
    // enabled.
    e = hdw_options::ConnectionEnables({CHdwConnectionInfo::kRtos, "", "", -1, 0}, false);
    EXPECT_TRUE(e.rtos_node);
    EXPECT_FALSE(e.network_node);
}

TEST_F(HdwOptions, PortBoxesStandInTwoColumnsOfEight)
{
    // Port 0 at (10, 10), boxes 60 x 17.
    EXPECT_EQ(hdw_options::PortBoxPlace(1, 10, 10, 60, 17).y, 32);
    // Rows are 22 apart, the box height of 17 plus a gap of 5, so port 1 stands at 10 + 22 = 32
    // and port 7 at 164.
    EXPECT_EQ(hdw_options::PortBoxPlace(7, 10, 10, 60, 17).y, 10 + 7 * 22);
    const hdw_options::CBoxPlace eight = hdw_options::PortBoxPlace(8, 10, 10, 60, 17);
    // Port 8 starts the second column: one box width and a gap of 20 to the right, x = 90, and
    // back at the top.
    EXPECT_EQ(eight.x, 10 + 60 + 20);
    EXPECT_EQ(eight.y, 10);
    EXPECT_EQ(hdw_options::PortBoxPlace(15, 10, 10, 60, 17).y, 10 + 7 * 22);
    std::vector<bool> boxes(16);
    boxes[0] = boxes[8] = true;
    // Box n becomes bit n: boxes 0 and 8 give 0x0001 + 0x0100 = 0x0101.
    EXPECT_EQ(hdw_options::PortMask(boxes), 0x0101);
    EXPECT_TRUE(hdw_options::PortChecked(0x0101, 8));
    EXPECT_FALSE(hdw_options::PortChecked(0x0101, 7));
}

// The edit object works on copies of each chip's connection and ports, and Apply writes them back
// in a fixed order, which the callback observes from the middle.
TEST_F(HdwOptions, OkGivesEveryChipItsCopies)
{
    CChip a(nullptr), b(nullptr);
    CHdwConnectionInfo network;
    network.kind = CHdwConnectionInfo::kNetwork;
    network.node_name = "old";
    a.SetHardwareConnection(network);
    // The remembered index is shared by all edits and outlives each of them. Index 5 is out of
    // range for two chips, so the constructor must set it back before it is used.
    CHdwOptionsEdit::RememberedPortsChip() = 5;
    CHdwOptionsEdit edit({&a, &b}, {}, true, false);
    // The remembered chip is of a project with more chips.
    EXPECT_EQ(CHdwOptionsEdit::RememberedPortsChip(), 0);
    ASSERT_EQ(edit.Connections().size(), 2u);
    EXPECT_EQ(edit.Connections()[0].node_name, "old");
    edit.Connections()[0].node_name = "new";
    edit.MacPorts()[1].port_mask = 0x0101;
    edit.load_microcode = false;
    edit.assume_loaded = true;
    // Nothing reaches the chips before OK.
    EXPECT_EQ(a.GetHardwareConnection().node_name, "old");
    std::vector<std::string> order;
    // Runs inside Apply and notes what the chips hold at that moment: the first already has its
    // new connection, while the second's port mask is still 0.
    edit.Apply([&](bool load, bool assume) {
        order.push_back(a.GetHardwareConnection().node_name);
        order.push_back(std::to_string(b.MacPortConfig().port_mask));
        EXPECT_FALSE(load);
        EXPECT_TRUE(assume);
    });
    // The connections first, then the start-up choices, then the ports.
    EXPECT_EQ(order, (std::vector<std::string>{"new", "0"}));
    EXPECT_EQ(b.MacPortConfig().port_mask, 0x0101);
}

}  // namespace
