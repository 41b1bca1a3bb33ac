// The copies that the ZE Rav dialogs edit instead of the live buses: a
// bus's device configuration, its ports' connections and its simulation
// options, each at bus, device and port level, written back only when the
// user confirms. Also the port parameters' template form.
#pragma once

#include "gui/board/qzbus.h"

#include <memory>
#include <string>
#include <vector>

class CTemplateFile;

// The port parameters as the eleven lines of a template section.
void SavePortParamsToTemplate(const CQzBusPortParams& params, CTemplateFile& file);
// False at the first of the ten required keys that is missing (the fields
// read so far keep their new values); "ExtraPacketBytes" may be missing
// and is then 0. A flag is on exactly when its value is 1.
bool LoadPortParamsFromTemplate(CQzBusPortParams& params, CTemplateFile& file);

// ---- device configuration ----

struct CQzBusPortConfigInfo {
    CQzBusPort* port = nullptr;  // none for a port of an added device
    int number = 0;
    CQzBusPortParams params;
    std::string name;

    void InitFromPort(CQzBusPort& from);
    void ApplyToPort(CQzBusPort& to) const;
};

struct CQzBusDeviceConfigInfo {
    CQzBusDevice* device = nullptr;  // none for a device the dialog added
    int device_number = 0;
    std::string template_name;
    CQzBusDeviceParams params;
    std::vector<CQzBusPortConfigInfo> ports;

    void InitFromDevice(CQzBusDevice& from);
    // The ports of an added device, each with the default parameters.
    void CreatePorts();
    void ApplyToDevice(CQzBusDevice& to) const;
};

class CQzBusConfigInfo {
public:
    CQzBus* bus = nullptr;
    int max_devices = 6;
    std::vector<std::unique_ptr<CQzBusDeviceConfigInfo>> devices;

    void InitFromBus(CQzBus& from);
    bool HoldsDevice(const CQzBusDevice* device) const;
    // Takes the configuration out and numbers the rest 0, 1, 2 ... in order.
    void RemoveDevice(const CQzBusDeviceConfigInfo* device);
    void ApplyToBus(CQzBus& to) const;
};

// Deletes the devices the configuration no longer holds, then applies it.
void ApplyDeviceConfig(CQzBus& bus, const CQzBusConfigInfo& config);

// ---- port connections ----

class CQzBusDeviceConnections {
public:
    CQzBusDevice* device = nullptr;
    std::vector<CQzBusPortConnections> ports;

    void InitFromDevice(CQzBusDevice& from);
    void Apply() const;
};

class CQzBusConnections {
public:
    CQzBus* bus = nullptr;
    std::vector<CQzBusDeviceConnections> devices;

    void InitFromBus(CQzBus& from);
    void Apply() const;
};

// ---- simulation options ----

class CQzBusDeviceSimOptions {
public:
    CQzBusDevice* device = nullptr;
    std::vector<CQzBusPortSimOptions> ports;

    void InitFromDevice(CQzBusDevice& from);
    void Apply() const;
};

class CQzBusSimOptions {
public:
    CQzBus* bus = nullptr;
    bool stop_after_rx = false;
    int rx_stop_count = 100;
    bool stop_after_tx = false;
    int tx_stop_count = 100;
    std::vector<CQzBusDeviceSimOptions> devices;

    void InitFromBus(CQzBus& from);
    void ApplyDeviceOptions() const;
};
