// A device simulation over the table simulator, with a private folder and
// settings file, for the status views and the dialogs' rules: buses with
// devices and ports made as the project makes them, and cycles with the
// chip's pins as a test sets them.
#pragma once

#include "gui/board/table_sim_access.h"
#include "tests/gui/gui_test_support.h"

#include "gui/board/qzbus.h"
#include "gui/shell/core/settings_store.h"
#include "gui/shell/core/template_registry.h"

#include <memory>
#include <string>

class DevSimFixture : public HostFixture {
protected:
    FakeDira dira;
    CQzBusMgr mgr{nullptr};
    std::unique_ptr<CSettingsStore> settings;

    void SetUp() override
    {
        HostFixture::SetUp();
        settings = std::make_unique<CSettingsStore>(dir + "settings.ini");
        AttachBoardSettings(settings.get());
    }
    void TearDown() override
    {
        AttachBoardSettings(nullptr);
        HostFixture::TearDown();
    }

    // A bus of the chip's pins with devices of the given port counts
    // (device numbers 0, 1, ...), bound and prepared for a run.
    CQzBus& MakeBus(const std::string& name, std::initializer_list<int> ports, uint32_t template_ctl = 0x300)
    {
        if (!dira.Has("portctl_l"))
            add_chip_pins(dira, template_ctl);
        mgr.SetDeviceSimEnabled(true);
        CQzBus* bus = mgr.AddBus(std::make_unique<CQzBus>(name));
        int number = 0;
        for (int count : ports) {
            auto device = std::make_unique<CQzBusDevice>(bus);
            device->device_number = number++;
            CQzBusDeviceParams params;
            params.num_ports = count;
            device->SetDeviceParams(params);
            bus->AddDevice(std::move(device));
        }
        return *bus;
    }
    void Bind() { mgr.BindToSimulator(&dira); }
    // One ZE rav cycle.
    void Cycle(uint32_t cycle) { mgr.Clock(cycle, cycle * 2); }
};
