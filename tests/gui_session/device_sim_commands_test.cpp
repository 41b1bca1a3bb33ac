// The debug manager's device simulation commands over a project: each
// dialog gets copies of the buses, Cancel leaves the buses as they were and
// OK hands every copy back to its bus, in bus order; the options apply in
// their order and the status bar takes the rate unit; Reset Statistics
// clears the counts the bar shows. The dialogs are stand-ins here that
// edit the copies as a user would.
#include "../devsim/recording_status_view.h"
#include "session_fixture.h"

#include "gui/board/devsim/sim_options_rules.h"
#include "gui/board/devsim/status_model.h"
#include "gui/board/qzbus_config.h"
#include "gui/shell/core/command_target.h"

#include <gtest/gtest.h>

namespace {

class DeviceSimCommands : public SessionFixture {
protected:
    RecordingView view;
    CQzBusStatus status{&view};

    void SetUp() override
    {
        SessionFixture::SetUp();
        debug->device_status = &status;
        proj = dir + "p/";
        projects->OnNewProject("p", proj, {"a", "b"}, 1);
        p = projects->GetCurrentProject();
        ASSERT_NE(p, nullptr);
        CQzBusMgr& mgr = p->QzBusMgr();
        ASSERT_EQ(mgr.buses.size(), 2u);
        for (auto& bus : mgr.buses) {
            auto device = std::make_unique<CQzBusDevice>(bus.get());
            CQzBusDeviceParams params;
            params.num_ports = 2;
            device->SetDeviceParams(params);
            bus->AddDevice(std::move(device));
        }
    }
    CQzBus& Bus(size_t i) { return *p->QzBusMgr().buses.at(i); }
    bool Enabled(int id)
    {
        CCmdUI ui;
        ui.id = id;
        EXPECT_TRUE(debug->OnUpdate(ui)) << id;
        return ui.enabled;
    }
};

}  // namespace

TEST_F(DeviceSimCommands, DevicesAndPortsHandsBackEachBusAfterOk)
{
    EXPECT_EQ(status.Mgr(), &p->QzBusMgr());
    EXPECT_FALSE(Enabled(kCmdDevicesAndPorts));  // no dialog to show
    std::vector<const CQzBus*> shown;
    bool ok = false;
    debug->run_devices_and_ports = [&](std::vector<std::unique_ptr<CQzBusConfigInfo>>& configs,
                                       const std::string& project_dir) {
        EXPECT_EQ(project_dir, proj);
        for (auto& c : configs)
            shown.push_back(c->bus);
        // Remove bus 0's device, add one to bus 1, edit a port of bus 1.
        configs[0]->RemoveDevice(configs[0]->devices[0].get());
        CQzBusDeviceParams params;
        params.num_ports = 3;
        auto added = std::make_unique<CQzBusDeviceConfigInfo>();
        added->device_number = 1;
        added->params = params;
        added->CreatePorts();
        configs[1]->devices.push_back(std::move(added));
        configs[1]->devices[0]->ports[1].params.data_rate = 622;
        return ok;
    };
    EXPECT_TRUE(Enabled(kCmdDevicesAndPorts));
    ASSERT_TRUE(debug->OnCommand(kCmdDevicesAndPorts));
    EXPECT_EQ(shown, (std::vector<const CQzBus*>{&Bus(0), &Bus(1)}));
    EXPECT_EQ(Bus(0).devices.size(), 1u);
    EXPECT_EQ(Bus(1).devices.size(), 1u);
    EXPECT_EQ(Bus(1).devices[0]->ports[1]->params.data_rate, 100);
    ok = true;
    debug->OnCommand(kCmdDevicesAndPorts);
    EXPECT_TRUE(Bus(0).devices.empty());
    ASSERT_EQ(Bus(1).devices.size(), 2u);
    EXPECT_EQ(Bus(1).devices[1]->ports.size(), 3u);
    EXPECT_EQ(Bus(1).devices[0]->ports[1]->params.data_rate, 622);
}

TEST_F(DeviceSimCommands, PortIoAppliesTheSetsAfterOk)
{
    bool ok = false;
    debug->run_port_io = [&](std::vector<std::unique_ptr<CQzBusConnections>>& sets, CDataStreamsMgr& streams,
                             bool debugging) {
        EXPECT_EQ(&streams, &p->DataStreamsMgr());
        EXPECT_FALSE(debugging);
        EXPECT_EQ(sets.size(), 2u);
        sets[1]->devices[0].ports[0].SetTxDll("sink.so", proj);
        return ok;
    };
    debug->OnCommand(kCmdPortIO);
    EXPECT_FALSE(Bus(1).devices[0]->ports[0]->connections.tx_connected);
    ok = true;
    debug->OnCommand(kCmdPortIO);
    EXPECT_TRUE(Bus(1).devices[0]->ports[0]->connections.tx_connected);
    EXPECT_FALSE(Bus(0).devices[0]->ports[0]->connections.tx_connected);
}

// The options command and the bar's Options button open the same sheet;
// OK applies the copy and the bar takes up its rate unit.
TEST_F(DeviceSimCommands, OptionsApplyAndTheBarTakesTheUnit)
{
    int opened = 0;
    bool ok = false;
    debug->run_qzbus_options = [&](CQzBusSheetOptions& copy, bool debugging) {
        ++opened;
        EXPECT_FALSE(debugging);
        EXPECT_EQ(copy.rate_units, 2);
        copy.rate_units = 3;
        copy.run_unbounded = true;
        copy.buses[1]->stop_after_rx = true;
        copy.buses[1]->rx_stop_count = 4;
        return ok;
    };
    debug->OnCommand(kCmdQzBusSimOptions);
    EXPECT_FALSE(p->QzBusMgr().run_unbounded);
    EXPECT_EQ(status.RateUnits(), 2);
    ok = true;
    debug->OnCommand(kCmdQzBusOptionsButton);
    EXPECT_EQ(opened, 2);
    EXPECT_TRUE(p->QzBusMgr().run_unbounded);
    EXPECT_TRUE(Bus(1).stop_after_rx);
    EXPECT_EQ(Bus(1).rx_stop_count, 4);
    EXPECT_EQ(status.RateUnits(), 3);
    EXPECT_EQ(view.units, "Frames/sec");
    EXPECT_FALSE(Enabled(kCmdResetStatistics));  // no session
    // Closing the project leaves the bar without a bus.
    CloseWithoutSaving();
    EXPECT_EQ(status.CurrentBus(), nullptr);
    EXPECT_FALSE(Enabled(kCmdQzBusSimOptions));
}
