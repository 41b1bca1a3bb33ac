// The project's ZE Rav device simulation: buses, their devices and ports
// with parameters, simulation options and connections, and the cycle that
// runs them against the simulated chip's ZE Rav pins. The cycle runs on the
// simulation's thread; it allocates nothing and takes every state handle
// once, when a run is prepared.
#pragma once

#include "gui/board/qzbus_buffer.h"
#include "gui/board/qzbus_dll.h"
#include "gui/board/qzbus_log.h"
#include "gui/board/qzbus_sim_access.h"
#include "gui/board/snapshot.h"
#include "gui/shell/core/fdskfile.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class CChip;
class CProject;
class CDataStream;
class CQzBus;
class CQzBusDevice;
class CQzBusMgr;
class CQzBusSimOptions;
struct CQzBusPortConfigInfo;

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
    int extra_packet_bytes = 0;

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
    // Neither stop nor disable; the count stays for the next choice.
    void ClearRxLimit();
    void ClearTxLimit();
    void SetTxLogFile(const std::string& name);
    void SetRxLogFile(const std::string& name);
    void SetDefaultLogNames(int device, int port);
};

// One packet of a stream: its bytes belong to the stream.
struct CQzBusPacket {
    int length;
    const uint8_t* bytes;
};

// The packets a stream made from one of its frames (one for most kinds, one
// per cell for ATM).
struct CQzBusPacketGroup {
    std::vector<CQzBusPacket> packets;
    size_t index = 0;
};

// What the device simulation asks of the packet streams model: the packet
// groups of a stream, one per frame, appended in frame order. The packets
// stay owned by the stream (or the source) until it changes.
class IStreamPacketSource {
public:
    virtual ~IStreamPacketSource() = default;
    virtual void GeneratePackets(CDataStream& stream, std::vector<CQzBusPacketGroup>& groups) = 0;
    // How many frames the stream gives (none: the port has nothing to send).
    virtual int CountFrames(const CDataStream& stream) const = 0;
};

// The source the stream sets use: the streams' generated images, or the
// one set here (none sets the streams' images back).
void SetStreamPacketSource(IStreamPacketSource* source);

class CQzBusPortStreams : public CQzBusPortRxConnection {
public:
    enum Order { kSequential = 0, kRandom = 1, kInterleaved = 2 };
    int order = kSequential;
    int start_index = 0;
    std::vector<CDataStream*> streams;  // not owned

    CQzBusPortStreams() = default;
    CQzBusPortStreams(const CQzBusPortStreams& other) { *this = other; }
    // The choice of streams and order; the open run's table stays.
    CQzBusPortStreams& operator=(const CQzBusPortStreams& other)
    {
        order = other.order;
        start_index = other.start_index;
        streams = other.streams;
        return *this;
    }

    bool InitializeRxPort(int device, int port, const CQzBusPortInitParams& params,
                          uint32_t& handle) override;
    void CloseRxPort(uint32_t) override {}
    bool GetNextByte(uint32_t handle, uint32_t cycle, uint8_t& byte, bool& end) override;
    uint32_t GetInterpacketTime(uint32_t) override { return interpacket_time_; }

    bool AddStream(CDataStream* stream);
    void RemoveStream(CDataStream* stream);
    void SetSequential(int first)
    {
        order = kSequential;
        start_index = first - 1;
    }
    void SetInterleaved(int first)
    {
        order = kInterleaved;
        start_index = first - 1;
    }
    bool HasPackets() const;
    // "[Sequential, starting at 1]" and the like, for the port lists.
    std::string GetOrderText() const;

private:
    void SelectPacket();
    void NextPacket();

    std::vector<CQzBusPacketGroup> groups_;
    size_t current_ = 0;
    int bytes_left_ = 0;
    const uint8_t* next_byte_ = nullptr;
    uint32_t interpacket_time_ = 0;
};

class CQzBusPortConnections {
public:
    bool rx_connected = false;
    bool rx_from_dll = false;
    bool tx_connected = false;
    CFdskFile rx_dll;
    CFdskFile tx_dll;
    CQzBusPortStreams rx_streams;
    // The plug-in sides bound for this run (none while their library is
    // not loaded); owned by the manager's plug-in list.
    CQzBusPortRxConnection* rx_dll_connection = nullptr;
    CQzBusPortTxConnection* tx_dll_connection = nullptr;

    // A library path is kept as given (relative to the project folder or
    // absolute) beside its other form.
    void SetRxDll(const std::string& path, const std::string& project_dir);
    void SetTxDll(const std::string& path, const std::string& project_dir);
    void UseRxStreams();
    void SetRxDllPath(const std::string& path, const std::string& project_dir);
    void SetTxDllPath(const std::string& path, const std::string& project_dir);
    // The receive side of this run: the plug-in or the stream set.
    CQzBusPortRxConnection* RxConnection();
    // The same, none while the side is not connected; the transmit side,
    // none without a connected plug-in.
    CQzBusPortRxConnection* GetRxConnection();
    CQzBusPortTxConnection* GetTxConnection() const { return tx_connected ? tx_dll_connection : nullptr; }
    // Whether the plug-in's entry points of the side are loaded.
    bool IsRxDllReady() const { return rx_dll_connection != nullptr; }
    bool IsTxDllReady() const { return tx_dll_connection != nullptr; }
};

// A port's counters, shared with the status displays: written by the
// simulation's thread and read by the user interface's, always under the
// port's statistics lock.
struct CQzBusPortStats {
    bool rx_before_first = true;
    bool tx_before_first = true;
    uint32_t first_rx_cycle = 0, first_rx_core_cycle = 0;
    uint32_t last_rx_cycle = 0, last_rx_core_cycle = 0;
    uint32_t first_tx_cycle = 0, first_tx_core_cycle = 0;
    uint32_t last_tx_cycle = 0, last_tx_core_cycle = 0;
    uint32_t packets_received = 0, bytes_received = 0;
    uint32_t packets_transmitted = 0, bytes_transmitted = 0;
    // Buffer errors: counted whether or not they stop the run.
    uint32_t rx_overflows = 0, rx_underflows = 0;
    uint32_t tx_overflows = 0, tx_underflows = 0;
};

// Rate units of the status displays.
enum { kRateMbps = 2, kRateFramesPerSec = 3, kRateCyclesPerFrame = 4 };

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

    int GetDeviceNumber() const;
    // "Port %d on device %d" and the device's template name in brackets.
    std::string GetTitle() const;

    void SetParams(const CQzBusPortParams& value);
    void SetName(const std::string& value);
    void SetNumber(int value);
    // Name and parameters of a port the devices dialog made.
    void SetFromConfig(const CQzBusPortConfigInfo& config);
    void SetConnections(const CQzBusPortConnections& value);
    void ApplySimOptions(const CQzBusPortSimOptions& options);
    void RemoveStream(CDataStream* stream) { connections.rx_streams.RemoveStream(stream); }
    // "Port 1 on device 0 (template)" for lists and messages.
    void GetTitle(std::string& title) const;

    // ---- the run ----
    // Binds the plug-in libraries the port's connections name.
    void AttachPortDlls(CQzBusPortDllList& list);
    void PrepareForRun(int qzbus_clock, bool run_unbounded, const CQzBusLoggingOptions& logging);
    void SetBusMode(bool bidirectional, bool big_endian, bool skip_status);
    void OpenConnections();
    void CloseConnections();
    void ReceiveCycle(uint32_t cycle, uint32_t core_cycle);
    void FinishReceivedPacket();
    void TransmitCycle(uint32_t cycle, uint32_t core_cycle);
    void FillRxBuffer(uint32_t cycle);
    void DrainTxBuffer(uint32_t cycle);
    void UpdateRxReady();
    void UpdateTxReady();
    void SetLoggingOptions(const CQzBusLoggingOptions& options);
    void CloseLogFiles();
    void ClearLogFiles();

    bool RxReadyBit() const { return rx_ready_ && rx_enabled_; }
    bool TxReadyBit() const { return tx_ready_ && tx_enabled_; }
    // Whether the port may send packets to the chip now (a disable after
    // receiving clears it for the rest of the run).
    bool RxEnabled() const { return rx_enabled_; }
    bool IsFast() const { return params.fast_port; }
    int fast_index = 0;

    // ---- statistics (any thread) ----
    CQzBusPortStats GetStats() const;
    void ResetStatistics();
    uint32_t GetRxElapsedCycles() const;
    uint32_t GetRxElapsedCoreCycles() const;
    uint32_t GetTxElapsedCycles() const;
    uint32_t GetTxElapsedCoreCycles() const;
    uint64_t GetRxBits() const;
    uint64_t GetTxBits() const;
    float GetRxRate(int units) const;
    float GetTxRate(int units) const;
    uint32_t RxFrameNumber() const { return rx_frame_number_; }
    uint32_t TxFrameNumber() const { return tx_frame_number_; }

    CQzBusPortRxBuffer& RxBuffer() { return rx_buffer_; }
    CQzBusPortTxBuffer& TxBuffer() { return tx_buffer_; }
    CQzBusPortLog& RxLog() { return rx_log_; }
    CQzBusPortLog& TxLog() { return tx_log_; }
    double PacketGap() const { return packet_gap_; }
    double BytesPerCycle() const { return bytes_per_cycle_; }

private:
    CQzBus& Bus() const;
    bool StopFlag(bool rx_overflow) const;
    void ReportBufferError(int id, bool stop);
    void ShowStopBox(const std::string& text);

    int qzbus_clock_ = 66;
    double packet_gap_ = 0;
    double bytes_per_cycle_ = 0;
    // Read by the status displays while the worker writes them.
    CSnapshot<bool> rx_enabled_{true};
    CSnapshot<bool> tx_enabled_{true};
    bool rx_available_ = false;
    bool rx_limit_ = false, tx_limit_ = false;
    uint32_t rx_left_ = 0, tx_left_ = 0;
    bool bidirectional_ = false, big_endian_ = false, skip_status_ = false;
    bool run_unbounded_ = false, rx_unbounded_ = false;
    // Read by the user interface's elapsed-time getters: whole-word
    // snapshots.
    std::atomic<int> rx_state_{0}, tx_state_{0};
    CSnapshot<bool> rx_ready_{false}, tx_ready_{false};
    CQzBusPortRxConnection* rx_connection_ = nullptr;
    CQzBusPortTxConnection* tx_connection_ = nullptr;
    uint32_t rx_handle_ = 0, tx_handle_ = 0;
    bool rx_opened_ = false, tx_opened_ = false;
    uint32_t rx_frame_number_ = 1, tx_frame_number_ = 1;
    CQzBusPortRxBuffer rx_buffer_;
    CQzBusPortTxBuffer tx_buffer_;
    CQzBusPortLog rx_log_;
    CQzBusPortLog tx_log_;
    mutable std::mutex stats_lock_;
    CQzBusPortStats stats_;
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

    void PrepareForRun(int qzbus_clock, bool run_unbounded, bool autostart,
                       const CQzBusLoggingOptions& logging);
    void SetBusMode(bool bidirectional, bool big_endian, bool skip_status, bool one_two_macs);
    void StartPacketReceive();
    void OpenPorts();
    void CloseDllPorts();
    void Clock(uint32_t cycle, uint32_t core_cycle);
    void OnRxPacket();
    void OnTxPacket();
    void SetLoggingOptions(const CQzBusLoggingOptions& options);
    void CloseLogFiles();
    void ClearLogFiles();
    void ResetStatistics();
    float GetRxRate(int units) const;
    float GetTxRate(int units) const;
    // The ports' elapsed core cycles together.
    double GetRxCoreCycles() const;
    double GetTxCoreCycles() const;
    uint32_t PacketsReceived() const;
    uint32_t PacketsTransmitted() const;
    void SetBus(CQzBus* value) { bus = value; }
    // This cycle's selection by the chip, and the port it last chose, as
    // the port summary reads them.
    bool IsSelectedForTx() const { return selected_tx_.load(std::memory_order_relaxed); }
    bool IsSelectedForRx() const { return selected_rx_.load(std::memory_order_relaxed); }
    int TxPortIndex() const { return tx_port_index_.load(std::memory_order_relaxed); }
    int RxPortIndex() const { return rx_port_index_.load(std::memory_order_relaxed); }

private:
    std::atomic<bool> selected_tx_{false}, selected_rx_{false};
    std::atomic<int> tx_port_index_{-1}, rx_port_index_{-1};
    bool rx_started_ = false;
    bool connections_opened_ = false;
    mutable std::mutex stats_lock_;
    uint32_t packets_received_ = 0;
    uint32_t packets_transmitted_ = 0;
};

struct CQzBusLoggingOptions {
    bool enable_logging = false;
    bool log_frame_numbers = false;
    bool log_cycle_times = false;
    bool operator==(const CQzBusLoggingOptions&) const = default;
};

// Where stop conditions' message boxes go; none drops them. They are never
// shown while a batch file runs.
class IStopBox {
public:
    virtual ~IStopBox() = default;
    virtual void ShowStopBox(const std::string& text) = 0;
};

class CQzBus {
public:
    explicit CQzBus(std::string name);
    ~CQzBus();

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
    // Not saved: the devices dialog adds devices only below it.
    int max_devices = 6;

    void SetName(const std::string& value);
    // The bus's own stop counts, then every device's port options.
    void ApplySimOptions(const CQzBusSimOptions& options);
    void AddDevice(std::unique_ptr<CQzBusDevice> device);
    void SetChip(CChip* value);
    void SetChipPair(CChip* first, CChip* second);
    void SetChipPairWithSide(CChip* first, CChip* second, bool side_flag);
    void SetStopAfterRx(int count);
    void SetStopAfterTx(int count);
    void SetModified(bool flag);
    bool IsModified() const;
    void RemoveStream(CDataStream* stream);

    // ---- the run ----
    // Pin roles, in the order they are sampled.
    enum Pin {
        FPS,
        FBE_LO,
        SOP,
        EOP,
        FDAT_LO,
        PORTCTL_R,
        PORTCTL_T,
        RDYCTL_R,
        RDYCTL_T,
        RDYCTL4_R,
        RDYCTL4_T,
        RDYBUS_R,
        RDYBUS_T,
        GPIO,
        FBE_HI,
        FDAT_HI,
        SOP32,
        EOP32,
        TXSEL,
        FPS_X,
        XRDYCTL,
        FAST_RX1,
        FAST_RX2,
        PIN_COUNT
    };
    enum Client {
        C_FDAT_LO,
        C_FBE_LO,
        C_SOP,
        C_EOP,
        C_RXFAIL,
        C_RXRDY,
        C_TXRDY,
        C_FDAT_HI,
        C_FBE_HI,
        CLIENT_COUNT
    };

    void PrepareForRun(float qzbus_clock, bool run_unbounded, bool autostart,
                       const CQzBusLoggingOptions& logging, CQzBusSimAccess* dira);
    void BindBusClients(CQzBusSimAccess* dira);
    void ResolveStateHandles();
    void ReleaseStateHandles();
    void ReadBusMode();
    bool Clock(uint32_t cycle, uint32_t core_cycle);
    void SamplePins();
    void ShiftPinHistory();
    void DecodeTxDevice();
    void DecodeTxReadyDevice();
    void DecodeRxDevice();
    void DecodeRxReadyDevice();
    void StartPacketReceive();
    void CloseDllPorts();
    void SetLoggingOptions(const CQzBusLoggingOptions& options);
    void CloseLogFiles();
    void ClearLogFiles();
    void ResetStatistics();
    void OnRxPacket();
    void OnTxPacket();
    float GetRxRate(int units) const;
    float GetTxRate(int units) const;

    void DriveRxFail(uint32_t v) { Drive(C_RXFAIL, v); }
    void DriveSop(uint32_t v) { Drive(C_SOP, v); }
    void DriveEop(uint32_t v) { Drive(C_EOP, v); }
    void DriveFbeHi(uint32_t v) { Drive(C_FBE_HI, v); }
    void DriveFbeLo(uint32_t v) { Drive(C_FBE_LO, v); }
    void DriveFdatHi(uint32_t v) { Drive(C_FDAT_HI, v); }
    void DriveFdatLo(uint32_t v) { Drive(C_FDAT_LO, v); }
    void DriveRxReadyBus(uint32_t v) { Drive(C_RXRDY, v); }
    void DriveTxReadyBus(uint32_t v) { Drive(C_TXRDY, v); }
    void DriveFastRx1(uint32_t v);
    void DriveFastRx2(uint32_t v);

    // Whole-word snapshots: the user interface reads them while the
    // simulation's thread writes them.
    uint32_t Sample(Pin pin) const { return sample_[pin].load(std::memory_order_relaxed); }
    // The signals the status bar lists, each one sample of this cycle.
    enum Signal {
        SIG_PORTCTL,
        SIG_PORTCTL_1_0,
        SIG_PORTCTL_3_2,
        SIG_RDYCTL,
        SIG_RDYCTL_4,
        SIG_RDYCTL_4_B,
        SIG_RDYBUS,
        SIG_RDYBUS_T,
        SIG_GPIO_3_1,
        SIG_GPIO_0,
        SIG_GPIO_0_PLAIN,
        SIG_FPS,
        SIG_SOP,
        SIG_SOP32,
        SIG_EOP,
        SIG_FBE,
        SIG_FBE_LO,
        SIG_FBE_HI,
        SIG_FDAT_LO,
        SIG_FDAT_HI,
        SIG_TXSEL,
        SIG_XSW_FPS,
        SIG_XSW_RDYCTL,
        SIG_EOP32,
        SIGNAL_COUNT
    };
    // The signal's value as sampled (an active-low signal as its level).
    uint32_t SignalValue(Signal signal) const;
    // The signal's text ("%.1x", wider for the data and enables); an
    // active-low signal shown inverted is its complement within its width.
    void GetSignalText(Signal signal, bool show_inverted, std::string& text) const;
    int TxDevice() const { return tx_device_; }
    int TxPort() const { return tx_port_; }
    int RxDevice() const { return rx_device_; }
    int RxPort() const { return rx_port_; }
    int TxReadyDevice() const { return tx_ready_device_; }
    int RxReadyDevice() const { return rx_ready_device_; }
    bool Bidirectional() const { return bidirectional_; }
    bool BigEndian() const { return big_endian_; }
    bool SkipStatus() const { return skip_status_; }
    bool OneTwoMacs() const { return one_two_macs_; }
    uint32_t CurrentCycle() const { return cycle_; }
    uint32_t CurrentCoreCycle() const { return core_cycle_; }
    void RequestStop() { stop_requested_ = true; }
    bool StopRequested() const { return stop_requested_; }
    uint32_t PacketsReceived() const;
    uint32_t PacketsTransmitted() const;
    bool HandlesResolved() const { return handles_resolved_; }
    int ClientHandle(Client c) const { return client_[c]; }

private:
    // The prefix of the chip in the role: 0 the bus's own chip (kind 1:
    // the chip; kind 2: the second; kind 3: the chosen side), 1 the first,
    // 2 the second.
    std::string Prefix(int role) const;
    std::string ChipName(int role) const;
    void Drive(Client c, uint32_t v);
    void AddBusClient(Client c, int chip_role, const char* bus, const char* text);
    void ReportStop(int id, uint32_t count);

    CQzBusSimAccess* dira_ = nullptr;
    bool handles_resolved_ = false;
    bool mode_read_ = false;
    int handle_[PIN_COUNT];
    bool copy_[PIN_COUNT];
    int client_[CLIENT_COUNT];
    void SetSample(int pin, uint32_t v) { sample_[pin].store(v, std::memory_order_relaxed); }
    std::atomic<uint32_t> sample_[PIN_COUNT];
    // Delay lines: [0] this cycle, [1] the one before, [2] two before.
    uint32_t portctl_r_[3], rdyctl_r_[3], rdyctl4_r_[3], rdyctl_t_[3], rdyctl4_t_[3];
    uint32_t portctl_t_[3], gpio_[3], fps_[2], xrdyctl_[2];
    // The decoded selections, the stop flag and the cycles are read by the
    // user interface while the worker writes them: whole-word snapshots.
    std::atomic<int> tx_device_{-1}, tx_port_{-1}, rx_device_{-1}, rx_port_{-1};
    std::atomic<int> tx_ready_device_{-1}, rx_ready_device_{-1};
    bool bidirectional_ = false, big_endian_ = false, skip_status_ = false, one_two_macs_ = false;
    std::atomic<bool> stop_requested_{false};
    std::atomic<uint32_t> cycle_{0}, core_cycle_{0};
    float qzbus_clock_ = 66;
    uint32_t rx_left_ = 100, tx_left_ = 100;
    mutable std::mutex stats_lock_;
    uint32_t packets_received_ = 0, packets_transmitted_ = 0;
};

class CQzBusMgr {
public:
    explicit CQzBusMgr(CProject* project) : project(project) {}
    ~CQzBusMgr();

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
    // The project's ZE rav clock in MHz, taken when a run is prepared.
    int qzbus_clock = 66;
    // Whether the debug session runs the simulator (not hardware).
    bool simulation_mode = true;
    // A chip's simulator name, which its states' names begin with (followed
    // by "."); the chip model's owner sets it. None: every chip unnamed.
    std::function<std::string(const CChip*)> chip_name;
    // Posts the status bar's refresh (window message 1144); none drops it.
    std::function<void()> post_status;
    IStopBox* stop_box = nullptr;
    // The loaded port plug-in libraries, one per path.
    CQzBusPortDllList port_dlls;

    bool FindBus(const std::string& name, CQzBus*& bus) const;
    CQzBus* AddBus(std::unique_ptr<CQzBus> bus);
    // Takes the bus out of the list and hands it back to the caller.
    std::unique_ptr<CQzBus> RemoveBus(CQzBus* bus);
    void SetDeviceSimEnabled(bool flag) { device_sim_enabled = flag; }
    void SetRunUnbounded(bool flag) { run_unbounded = flag; }
    void SetPollStatus(bool flag);
    void SetLoggingOptions(const CQzBusLoggingOptions& options);
    void SetModified(bool flag);
    bool IsModified() const;
    void RemoveStream(CDataStream* stream);

    // Remakes the ports' buffers and bindings for a run, under the status
    // lock.
    void PrepareDeviceSim(CQzBusSimAccess* dira);
    void BindToSimulator(CQzBusSimAccess* dira);
    bool Clock(uint32_t cycle, uint32_t core_cycle);
    void StartPacketReceive();
    void CloseDllPorts();
    void ReleaseSimulator();
    void ResetStatistics();
    void CloseLogFiles();
    void ClearLogFiles();

    // Held while a run's storage is remade (once per run, on whichever
    // thread prepares it) and by the status displays while they read it,
    // so that they never read a buffer that is being replaced. Recursive:
    // a message box shown while the run is prepared on the user
    // interface's thread lets that thread refresh the displays.
    std::recursive_mutex& StatusLock() { return status_lock_; }

private:
    uint32_t last_poll_cycle_ = 0;
    bool poll_started_ = false;
    std::recursive_mutex status_lock_;
};
