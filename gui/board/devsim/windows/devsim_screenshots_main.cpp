// devsim_screenshots [FOLDER]: renders the device simulation's windows and
// dialogs, over a small bus of two devices in the middle of a transfer, to
// PNG files in FOLDER (default "screenshots"). The bus runs on the tests'
// table simulator, which stands in for the chip's pins.
#include "gui/board/devsim/windows/add_device_dlg.h"
#include "gui/board/devsim/windows/device_dialogs.h"
#include "gui/board/devsim/windows/mac_addr_dlg.h"
#include "gui/board/devsim/windows/save_template.h"
#include "gui/board/devsim/windows/sim_options_sheet.h"
#include "gui/board/devsim/windows/status_windows.h"
#include "gui/board/devsim/windows/streams_dialogs.h"
#include "gui/board/table_sim_access.h"
#include "gui/shell/core/settings_store.h"
#include "gui/shell/core/template_registry.h"
#include "gui/streams/streams.h"

#include <QApplication>
#include <QDir>
#include <QPixmap>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTreeWidget>

#include <cstdio>

namespace {

// Shows the widget and runs pending events first, so that layout is done before the grab. grab()
// renders the widget itself, not the screen, so windows lying over it do not matter. The widget
// stays shown afterwards.
bool Save(QWidget& w, const QString& folder, const char* name)
{
    w.show();
    QApplication::processEvents();
    const QString path = folder + "/" + name;
    const bool ok = w.grab().save(path, "PNG");
    std::printf("%s %s\n", ok ? "wrote" : "could not write", path.toStdString().c_str());
    return ok;
}

}  // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setFont(QFont("DejaVu Sans", 9));
    const QString folder = argc > 1 ? argv[1] : "screenshots";
    // An existing folder is accepted. If it cannot be created, the failure shows later, as "could
    // not write" from Save and exit code 1.
    QDir().mkpath(folder);
    // The settings of this run only, in a folder of its own.
    QTemporaryDir scratch;
    // scratch deletes its folder when destroyed, so it is declared before settings, which has its
    // file there and is destroyed first.
    const std::string settings_dir = scratch.path().toStdString();
    CSettingsStore settings(settings_dir + "/settings.ini");
    AttachBoardSettings(&settings);
    ProgramTemplateFolder() = settings_dir + "/";
    bool ok = true;

    // A unidirectional bus (3+ MACs) of two devices: the chip receives from
    // device 1, port 1 and transmits to it; some bytes wait in buffers.
    FakeDira dira;
    add_chip_pins(dira, 0x000);
    CQzBusMgr mgr(nullptr);
    mgr.SetDeviceSimEnabled(true);
    CQzBus* bus = mgr.AddBus(std::make_unique<CQzBus>("qzbus0"));
    for (int d = 0; d < 2; ++d) {
        auto device = std::make_unique<CQzBusDevice>(bus);
        device->device_number = d;
        device->template_name = d == 1 ? "Gigabit MAC" : "";
        CQzBusDeviceParams params;
        params.num_ports = 2;
        params.description = d == 1 ? "One gigabit Ethernet port pair" : "Two 100 Mbps ports";
        // The parameters go in before AddDevice, because the move leaves device null. Two ports
        // per device are what makes devices[1]->ports[1] below a valid access.
        device->SetDeviceParams(params);
        bus->AddDevice(std::move(device));
    }
    mgr.AddBus(std::make_unique<CQzBus>("qzbus1"));
    mgr.BindToSimulator(&dira);
    mgr.StartPacketReceive();
    dira.Set("rdyctl_4_l", 0);
    dira.Set("portctl_l", 1 | 1 << 2);
    dira.Set("gpio", 1 | 1 << 1);
    dira.Set("fps", 1);
    dira.Set("fdat_lo", 0x0a0b0c0d);
    // Clocks (0, 0), (1, 2) and (2, 4) with no pin set in between. Clock(3, 6) further down
    // continues the same count, after fps has changed.
    for (uint32_t c = 0; c < 3; ++c)
        mgr.Clock(c, 2 * c);
    CQzBusPort& port = *bus->devices[1]->ports[1];
    std::vector<uint8_t> bytes(40);
    // Counting bytes 0x30 to 0x57, so the position of a byte can be read from its value.
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<uint8_t>(0x30 + i);
    // The 40 bytes go in as two pieces, 24 and then 16 from offset 24, with the flag true on the
    // first piece only.
    port.RxBuffer().PutBytes(24, bytes.data(), true);
    port.RxBuffer().PutBytes(16, bytes.data() + 24, false);
    port.TxBuffer().PutBytes(12, bytes.data(), true);
    dira.Set("fps", 3);
    mgr.Clock(3, 6);

    {
        CQzBusStatusCtrlBar bar(&settings);
        bar.resize(1100, 460);
        bar.Status().SetMgr(&mgr);
        bar.Status().BeginSession(false);
        bar.PortSummary()->setCurrentItem(bar.PortSummary()->ItemOf(5));
        // &= does not short-circuit: Save runs even after an earlier failure, and one failure
        // keeps ok false to the end.
        ok &= Save(bar, folder, "device_status_bar.png");
        bar.Status().EndSession();
        bar.Status().BeginSession(true);
        ok &= Save(bar, folder, "device_status_not_enabled.png");
    }

    // One copy per bus in the order of mgr.buses, so configs[0] is qzbus0 with its two devices and
    // configs[1] the bus without devices. The dialog below keeps a reference to this vector, which
    // must therefore outlive it.
    std::vector<std::unique_ptr<CQzBusConfigInfo>> configs;
    for (auto& b : mgr.buses) {
        configs.push_back(std::make_unique<CQzBusConfigInfo>());
        configs.back()->InitFromBus(*b);
    }
    {
        CConfigureQzBusDlg dialog(configs, settings_dir + "/");
        dialog.resize(780, 360);
        ok &= Save(dialog, folder, "devices_and_ports_dlg.png");
        CQzBusPortConfigDlg port_dialog(configs[0]->devices[1]->ports[0], *configs[0]->devices[1]);
        ok &= Save(port_dialog, folder, "configure_port_dlg.png");
        CAddQzBusDeviceDlg add(settings_dir + "/");
        ok &= Save(add, folder, "add_device_dlg.png");
        CQzBusDlg choose(mgr);
        ok &= Save(choose, folder, "bus_dlg.png");
    }

    {
        CQzBusSheetOptions copy;
        InitSheetOptions(mgr, kRateMbps, copy);
        CQzBusSimOptionsSheet sheet(copy, false);
        sheet.resize(560, 460);
        const char* names[] = {"sim_options_options.png", "sim_options_logging.png",
                               "sim_options_stop_control.png"};
        sheet.show();
        for (int page = 0; page < 3; ++page) {
            sheet.SetActivePage(page);
            ok &= Save(sheet, folder, names[page]);
        }
        sheet.reject();
    }

    {
        // The manager gets the address of this string, so it is a named variable, declared before
        // streams and destroyed after it.
        std::string project = settings_dir + "/";
        CDataStreamsMgr streams(&project);
        for (const char* name : {"tcp_mix", "small_frames"}) {
            auto s = std::make_unique<CEthernetIpStream>();
            s->name = name;
            for (int i = 0; i < 4; ++i) {
                auto packet = s->NewPacket(64);
                s->AddPacket(packet);
            }
            streams.streams.push_back(std::move(s));
        }
        std::vector<std::unique_ptr<CQzBusConnections>> sets;
        for (auto& b : mgr.buses) {
            sets.push_back(std::make_unique<CQzBusConnections>());
            sets.back()->InitFromBus(*b);
        }
        CQzBusPortConnections& p0 = sets[0]->devices[0].ports[0];
        // The port is given plain pointers; streams.streams owns the streams and outlives both
        // sets and the dialog.
        p0.rx_streams.AddStream(streams.streams[0].get());
        p0.rx_streams.AddStream(streams.streams[1].get());
        p0.rx_streams.SetInterleaved(2);
        p0.UseRxStreams();
        p0.SetTxDll("plugins/sample_port.so", project);
        sets[0]->devices[1].ports[1].SetRxDll("plugins/traffic.so", project);
        CStreamsMapDlg dialog(sets, streams, false);
        ok &= Save(dialog, folder, "port_io_dlg.png");
    }

    {
        CMacAddrSource source(false);
        source.mode = CMacAddrSource::kRange;
        CMacAddr low;
        low.bytes[0] = 0x02;
        low.bytes[5] = 0x10;
        // high starts as a copy and differs in the last byte only: 0x10 to 0x1f, 16 addresses with
        // both ends.
        CMacAddr high = low;
        high.bytes[5] = 0x1f;
        source.SetRange(true, low, high);
        CMacAddrDlg dialog(source);
        // Put straight into the control after construction; in range mode the list is shown filled
        // but disabled.
        dialog.List()->AddEntry("020000000001");
        ok &= Save(dialog, folder, "mac_address_dlg.png");
    }
    // Detached before settings goes out of scope, so that no pointer to the destroyed store is
    // left behind.
    AttachBoardSettings(nullptr);
    return ok ? 0 : 1;
}
