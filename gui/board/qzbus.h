// The project's ZE Rav device simulation records: buses, their devices and
// ports with parameters, simulation options and connections. Only the
// records and their setters; running the devices is not part of this build.
#pragma once

#include "gui/shell/core/fdskfile.h"

#include <memory>
#include <string>
#include <vector>

class CChip;
class CProject;
class CDataStream;
class CQzBus;
class CQzBusDevice;
class CQzBusMgr;

struct CQzBusPortParams {
    int data_rate = 100;
    int rx_buffer_size = 256;
    int rx_rdy_threshold = 64;
    int tx_buffer_size = 256;
    int tx_rdy_threshold = 64;
    int tx_send_threshold = 128;
    int rx_interpacket_time = 1000;
    int max_tx_packets = 2;
    bool fast_port = false;
    bool txrdy_off_when_sel = true;

    bool operator==(const CQzBusPortParams&) const = default;
};

struct CQzBusDeviceParams {
    std::string description;
    int num_ports = 1;
    CQzBusPortParams port_params;
};

class CQzBusPortSimOptions {
public:
    bool rx_enabled = true;
    bool stop_after_rx = false;
    bool disable_after_rx = false;
    int rx_count = 100;
    bool stop_after_tx = false;
    bool disable_after_tx = false;
    int tx_count = 100;
    bool write_tx_log = false;
    std::string tx_log_file;
    bool write_rx_log = false;
    std::string rx_log_file;

    void SetStopAfterRx(int count);
    void SetDisableAfterRx(int count);
    void SetStopAfterTx(int count);
    void SetDisableAfterTx(int count);
    void SetTxLogFile(const std::string& name);
    void SetRxLogFile(const std::string& name);
    void SetDefaultLogNames(int device, int port);
};

class CQzBusPortStreams {
public:
    enum Order { kSequential = 0, kRandom = 1, kInterleaved = 2 };
    int order = kSequential;
    int start_index = 0;
    std::vector<CDataStream*> streams;  // not owned

    bool AddStream(CDataStream* stream);
    void RemoveStream(CDataStream* stream);
    void SetSequential(int first) { order = kSequential; start_index = first - 1; }
    void SetInterleaved(int first) { order = kInterleaved; start_index = first - 1; }
    bool HasPackets() const;
};

class CQzBusPortConnections {
public:
    bool rx_connected = false;
    bool rx_from_dll = false;
    bool tx_connected = false;
    CFdskFile rx_dll;
    CFdskFile tx_dll;
    CQzBusPortStreams rx_streams;

    // A library path is kept as given (relative to the project folder or
    // absolute) beside its other form.
    void SetRxDll(const std::string& path, const std::string& project_dir);
    void SetTxDll(const std::string& path, const std::string& project_dir);
    void UseRxStreams();
    void SetRxDllPath(const std::string& path, const std::string& project_dir);
    void SetTxDllPath(const std::string& path, const std::string& project_dir);
};

class CQzBusPort {
public:
    CQzBusPort(CQzBusDevice* device, int number);

    std::string name;
    int number;
    bool enabled = true;
    bool modified = true;
    CQzBusPortParams params;
    CQzBusPortSimOptions sim_options;
    CQzBusPortConnections connections;
    CQzBusDevice* device;

    void SetParams(const CQzBusPortParams& value);
    void SetName(const std::string& value);
    void ApplySimOptions(const CQzBusPortSimOptions& options);
    void RemoveStream(CDataStream* stream) { connections.rx_streams.RemoveStream(stream); }
};

class CQzBusDevice {
public:
    explicit CQzBusDevice(CQzBus* bus) : bus(bus) {}

    bool modified = true;
    int device_number = 0;
    std::string template_name;
    CQzBusDeviceParams params;
    std::vector<std::unique_ptr<CQzBusPort>> ports;
    CQzBus* bus;

    // Copies the record and makes ports 0 .. count - 1 with its defaults.
    void SetDeviceParams(const CQzBusDeviceParams& value);
    void SetModified(bool flag);
    bool IsModified() const;
};

struct CQzBusLoggingOptions {
    bool enable_logging = false;
    bool log_frame_numbers = false;
    bool log_cycle_times = false;
    bool operator==(const CQzBusLoggingOptions&) const = default;
};

class CQzBus {
public:
    explicit CQzBus(std::string name);

    std::string name;
    std::string display_name;
    bool modified = true;
    CQzBusMgr* manager = nullptr;
    // 1 one chip, 2 a chip pair, 3 a chip pair with a chosen side.
    int connection_kind = 1;
    CChip* chip = nullptr;
    CChip* first_chip = nullptr;
    CChip* second_chip = nullptr;
    bool side = true;
    bool stop_after_rx = false;
    int rx_stop_count = 100;
    bool stop_after_tx = false;
    int tx_stop_count = 100;
    std::vector<std::unique_ptr<CQzBusDevice>> devices;

    void SetName(const std::string& value);
    void AddDevice(std::unique_ptr<CQzBusDevice> device);
    void SetChip(CChip* value);
    void SetChipPair(CChip* first, CChip* second);
    void SetChipPairWithSide(CChip* first, CChip* second, bool side_flag);
    void SetStopAfterRx(int count);
    void SetStopAfterTx(int count);
    void SetModified(bool flag);
    bool IsModified() const;
    void RemoveStream(CDataStream* stream);
};

class CQzBusMgr {
public:
    explicit CQzBusMgr(CProject* project) : project(project) {}

    CProject* project;
    std::vector<std::unique_ptr<CQzBus>> buses;
    bool modified = false;
    bool device_sim_enabled = false;
    bool run_unbounded = false;
    bool autostart_packet_receive = false;
    bool stop_on_rx_overflow = true;
    bool stop_on_tx_underflow = true;
    bool poll_status = false;
    int status_poll_interval = 500;
    CQzBusLoggingOptions logging;

    bool FindBus(const std::string& name, CQzBus*& bus) const;
    CQzBus* AddBus(std::unique_ptr<CQzBus> bus);
    // Takes the bus out of the list and hands it back to the caller.
    std::unique_ptr<CQzBus> RemoveBus(CQzBus* bus);
    void SetDeviceSimEnabled(bool flag) { device_sim_enabled = flag; }
    void SetRunUnbounded(bool flag) { run_unbounded = flag; }
    void SetPollStatus(bool flag) { poll_status = flag; }
    void SetModified(bool flag);
    bool IsModified() const;
    void RemoveStream(CDataStream* stream);
    // No device simulation runs in this build: nothing is open or loaded.
    void CloseDllPorts() {}
    void ReleaseSimulator() {}
};
