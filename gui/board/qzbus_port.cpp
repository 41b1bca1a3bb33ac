// A ZE Rav port's part of every cycle: its receive and transmit engines on
// the bus, its buffers' pacing, its counters, limits and logs.
#include "gui/board/qzbus.h"

#include "gui/board/qzbus_config.h"

#include "gui/shell/core/app_flags.h"
#include "gui/shell/core/error.h"
#include "gui/shell/core/strings.h"

namespace {

// Active-low byte enables of a received word with n valid bytes: low and
// high halves, big-endian then little-endian.
const uint8_t rx_enables_lo[2][8] = {{7, 7, 3, 1, 0, 0, 0, 0}, {14, 14, 12, 8, 0, 0, 0, 0}};
// The row is 0 for big-endian and 1 for little-endian, and the column is the byte count, 0 to 7.
// Callers send 0 for a full word, since column 8 does not exist. Five big-endian bytes give low 0
// and high 7: all four low lanes plus the top lane of the high half.
const uint8_t rx_enables_hi[2][8] = {{15, 15, 15, 15, 15, 7, 3, 1}, {15, 15, 15, 15, 15, 14, 12, 8}};

// Bytes of a transmitted word from its active-low enables; a value not
// listed carries every byte.
int tx_count64(uint32_t enables, bool big_endian)
{
    // Entry i stands for 7 - i bytes, with the high half's enables in bits 7-4 and the low half's
    // in bits 3-0. Big-endian 0xF1 is entry 4 and means 3 bytes: the high half is off and one low
    // lane is off.
    static const uint8_t be[7] = {0x10, 0x30, 0x70, 0xF0, 0xF1, 0xF3, 0xF7};
    static const uint8_t le[7] = {0x80, 0xC0, 0xE0, 0xF0, 0xF8, 0xFC, 0xFE};
    const uint8_t* t = big_endian ? be : le;
    for (int i = 0; i < 7; ++i)
        if (enables == t[i])
            return 7 - i;
    // Zero, with all lanes enabled, ends here as the normal full word, and so does a pattern with
    // gaps between its lanes.
    return 8;
}

// Moves a partial word's bytes to the top lanes: one byte 0xAB becomes 0xAB000000. Counts of 0 and
// 4 pass unchanged; for 0 the shift would be by 32 bits, which is undefined for a 32-bit value.
uint32_t align_high(uint32_t word, int count)
{
    return count > 0 && count < 4 ? word << (8 * (4 - count)) : word;
}

// The 32-bit form of tx_count64, on four enable bits: big-endian 3 is entry 1 and gives 2 bytes,
// little-endian 14 is entry 2 and gives 1.
int tx_count32(uint32_t enables, bool big_endian)
{
    static const uint8_t be[3] = {1, 3, 7};
    static const uint8_t le[3] = {8, 12, 14};
    const uint8_t* t = big_endian ? be : le;
    for (int i = 0; i < 3; ++i)
        if (enables == t[i])
            return 3 - i;
    return 4;
}

}  // namespace

// A port may be made without a device; its logs and default log names then use device number 0.
// PrepareForRun writes the headers again once the final numbers are known.
CQzBusPort::CQzBusPort(CQzBusDevice* device, int number) : number(number), device(device)
{
    const int device_number = device ? device->device_number : 0;
    sim_options.SetDefaultLogNames(device_number, number);
    rx_log_.SetHeader(number, device_number, false);
    tx_log_.SetHeader(number, device_number, true);
    rx_buffer_.SetLog(&rx_log_);
    tx_buffer_.SetLog(&tx_log_);
}

// Needs a device that is attached to a bus, as neither pointer is checked. Everything that runs
// within a cycle comes through here, so a port without a device must not be clocked.
CQzBus& CQzBusPort::Bus() const
{
    return *device->bus;
}

// Buffer sizes, data rate and gaps reach the buffers at the next PrepareForRun. The ready
// thresholds, max_tx_packets and txrdy_off_when_sel are read from params in every cycle, so a
// change to them works at once.
void CQzBusPort::SetParams(const CQzBusPortParams& value)
{
    params = value;
    modified = true;
}

void CQzBusPort::SetName(const std::string& value)
{
    if (name == value)
        return;
    name = value;
    modified = true;
}

// Reads the device without a null check, unlike the GetTitle that returns a string. The bracketed
// name is a temporary that lives until FormatId has returned, so its c_str() must not be kept
// beyond this statement.
void CQzBusPort::GetTitle(std::string& title) const
{
    const std::string& t = device->template_name;
    title = FormatId(IDS_QZBUS_PORT_TITLE, number, device->device_number,
                     t.empty() ? "" : ("(" + t + ")").c_str());
}

void CQzBusPort::SetNumber(int value)
{
    if (number == value)
        return;
    number = value;
    modified = true;
}

// Takes over the name and parameters and leaves connections and simulation options as they are.
void CQzBusPort::SetFromConfig(const CQzBusPortConfigInfo& config)
{
    name = config.name;
    params = config.params;
    modified = true;
}

void CQzBusPort::SetConnections(const CQzBusPortConnections& value)
{
    connections = value;
    modified = true;
}

// May be called during a run. A countdown restarts when its limit is switched on or its count
// changes, not on other edits: with 40 of 100 packets left, a new log name keeps 40, while a new
// count of 50 sets 50.
void CQzBusPort::ApplySimOptions(const CQzBusPortSimOptions& o)
{
    rx_enabled_ = o.rx_enabled;
    // Stopping and disabling share one countdown; which of the two happens is decided when it
    // reaches zero. After a disable has cleared rx_limit_, applying the same options again counts
    // as switching the limit on and starts a full count.
    const bool rx_limit = o.stop_after_rx || o.disable_after_rx;
    if (rx_limit != rx_limit_) {
        rx_limit_ = rx_limit;
        if (rx_limit)
            rx_left_ = static_cast<uint32_t>(o.rx_count);
    } else if (rx_limit && o.rx_count != sim_options.rx_count) {
        rx_left_ = static_cast<uint32_t>(o.rx_count);
    }
    const bool tx_limit = o.stop_after_tx || o.disable_after_tx;
    if (tx_limit != tx_limit_) {
        tx_limit_ = tx_limit;
        if (tx_limit)
            tx_left_ = static_cast<uint32_t>(o.tx_count);
    } else if (tx_limit && o.tx_count != sim_options.tx_count) {
        tx_left_ = static_cast<uint32_t>(o.tx_count);
    }
    // Must follow the comparisons above, which need the previous counts.
    sim_options = o;
    tx_log_.SetFileName(o.tx_log_file);
    tx_log_.SetEnabled(o.write_tx_log);
    rx_log_.SetFileName(o.rx_log_file);
    rx_log_.SetEnabled(o.write_rx_log);
    modified = true;
}

// The manager calls this between marking all libraries unused and deleting those still unused, so
// a library stays loaded when a port attaches to it here. Both pointers are cleared first, so a
// failed attach leaves null and not a pointer from an earlier run.
void CQzBusPort::AttachPortDlls(CQzBusPortDllList& list)
{
    CQzBusPortDllInterface* dll = nullptr;
    connections.rx_dll_connection = nullptr;
    connections.tx_dll_connection = nullptr;
    if (connections.rx_connected && connections.rx_from_dll && !connections.rx_dll.IsEmpty() &&
        AttachRxPortDll(list, connections.rx_dll.GetAbsolutePath(), dll))
        connections.rx_dll_connection = dll;
    if (connections.tx_connected && !connections.tx_dll.IsEmpty() &&
        AttachTxPortDll(list, connections.tx_dll.GetAbsolutePath(), dll))
        connections.tx_dll_connection = dll;
}

// Builds the run state from params, connections and sim_options. AttachPortDlls must have run
// before, because the library pointers it sets decide whether a source is available. Connections
// are chosen here but opened later by OpenConnections.
void CQzBusPort::PrepareForRun(int qzbus_clock, bool run_unbounded, const CQzBusLoggingOptions& logging)
{
    // The clock is a divisor below, so zero or a negative value is replaced by 66.
    qzbus_clock_ = qzbus_clock > 0 ? qzbus_clock : 66;
    rx_handle_ = 0;
    rx_opened_ = false;
    rx_available_ = false;
    rx_connection_ = nullptr;
    if (connections.rx_connected) {
        rx_available_ = connections.rx_from_dll ? connections.rx_dll_connection != nullptr
                                                : connections.rx_streams.HasPackets();
        if (rx_available_)
            rx_connection_ = connections.RxConnection();
    }
    tx_handle_ = 0;
    tx_opened_ = false;
    tx_connection_ = connections.tx_connected ? connections.tx_dll_connection : nullptr;
    run_unbounded_ = run_unbounded;
    // A port without a source is not unbounded even in an unbounded run; otherwise it would report
    // itself ready with nothing to deliver.
    rx_unbounded_ = rx_ready_ = run_unbounded && rx_available_;
    tx_ready_ = true;

    ResetStatistics();
    rx_state_ = tx_state_ = 0;
    rx_enabled_ = sim_options.rx_enabled;
    tx_enabled_ = true;
    rx_limit_ = sim_options.stop_after_rx || sim_options.disable_after_rx;
    tx_limit_ = sim_options.stop_after_tx || sim_options.disable_after_tx;
    // The countdown is decremented before it is tested, so a count of 1 fires on the first packet.
    // Counts are expected to be at least 1, since 0 would wrap round at the first decrement.
    rx_left_ = static_cast<uint32_t>(sim_options.rx_count);
    tx_left_ = static_cast<uint32_t>(sim_options.tx_count);

    // A data rate of 100 with a clock of 66 gives 100 / 528, about 0.19 bytes per cycle.
    bytes_per_cycle_ = params.data_rate / (8.0 * qzbus_clock_);
    // The time between packets expressed as bytes at the line rate: a rate of 100 and a time of
    // 960 give 100 * 960 * 0.000125 = 12 bytes, plus the extra bytes. GetTxBits charges the same
    // gap to each transmitted packet.
    packet_gap_ = params.data_rate * static_cast<double>(params.rx_interpacket_time) * 0.000125 +
                  params.extra_packet_bytes;
    tx_buffer_.Init(params.tx_buffer_size, bytes_per_cycle_, packet_gap_, run_unbounded,
                    params.tx_send_threshold);
    rx_buffer_.Init(params.rx_buffer_size, bytes_per_cycle_, rx_unbounded_, params.data_rate,
                    params.rx_interpacket_time, params.extra_packet_bytes);

    // The device's number may have been set after the port was made.
    rx_log_.SetHeader(number, device->device_number, false);
    tx_log_.SetHeader(number, device->device_number, true);
    for (CQzBusPortLog* log : {&rx_log_, &tx_log_}) {
        log->Reset();
        log->ApplyLoggingOptions(logging);
    }
    rx_log_.SetFileName(sim_options.rx_log_file);
    rx_log_.SetEnabled(sim_options.write_rx_log);
    tx_log_.SetFileName(sim_options.tx_log_file);
    tx_log_.SetEnabled(sim_options.write_tx_log);
}

// Arrives from CQzBus::ReadBusMode in the first cycle, after PrepareForRun has set up the buffers,
// and before any port is clocked in that cycle.
void CQzBusPort::SetBusMode(bool bidirectional, bool big_endian, bool skip_status)
{
    bidirectional_ = bidirectional;
    big_endian_ = big_endian;
    skip_status_ = skip_status;
    rx_buffer_.SetBigEndian(big_endian);
    tx_buffer_.SetBigEndian(big_endian);
    rx_log_.SetByteOrder(big_endian);
}

// Can be called repeatedly: a direction that is already open is skipped, and one whose
// initialization failed is tried again. A buffer gets its connection after a successful open, so
// it never holds a handle that was refused.
void CQzBusPort::OpenConnections()
{
    const CQzBusPortInitParams record{static_cast<uint32_t>(params.data_rate),
                                      static_cast<uint32_t>(params.rx_interpacket_time),
                                      static_cast<uint32_t>(qzbus_clock_)};
    const int device_number = device->device_number;
    if (rx_available_ && rx_connection_ && !rx_opened_ &&
        rx_connection_->InitializeRxPort(device_number, number, record, rx_handle_)) {
        rx_opened_ = true;
        rx_buffer_.SetConnection(rx_connection_, rx_handle_);
    }
    if (tx_connection_ && !tx_opened_ &&
        tx_connection_->InitializeTxPort(device_number, number, record, tx_handle_)) {
        tx_opened_ = true;
        tx_buffer_.SetConnection(tx_connection_, tx_handle_);
    }
}

// Only a library source has a receive port to close; packet streams are just detached. The buffers
// lose their connections, so later ticks cannot use a closed handle, and the cleared flags make a
// second call harmless.
void CQzBusPort::CloseConnections()
{
    if (connections.rx_connected && connections.rx_from_dll && rx_opened_ && rx_connection_)
        rx_connection_->CloseRxPort(rx_handle_);
    if (connections.tx_connected && tx_opened_ && tx_connection_)
        tx_connection_->CloseTxPort(tx_handle_);
    if (rx_opened_)
        rx_buffer_.SetConnection(nullptr, 0);
    if (tx_opened_)
        tx_buffer_.SetConnection(nullptr, 0);
    rx_opened_ = tx_opened_ = false;
}

// Shows the box alone and does not stop anything. Callers request the stop themselves, so a batch
// run still stops, without a box.
void CQzBusPort::ShowStopBox(const std::string& text)
{
    CQzBusMgr* mgr = Bus().manager;
    if (!AppFlags().batch_run && mgr && mgr->stop_box)
        mgr->stop_box->ShowStopBox(text);
}

// The stop request sets a flag that the bus returns at the end of its cycle; the remaining work of
// the current cycle is still done.
void CQzBusPort::ReportBufferError(int id, bool stop)
{
    ErrorReporter().ReportText(FormatId(id, number, device->device_number));
    if (stop)
        Bus().RequestStop();
}

// Runs for the one port the chip has selected. States: 0 idle, 1 start, 2 data, 3 and 4 status, 5
// finished. The start falls through to data, so a packet's first word goes out in the same cycle
// as its start signal.
void CQzBusPort::ReceiveCycle(uint32_t cycle, uint32_t core_cycle)
{
    CQzBus& bus = Bus();
    if (rx_state_ == 0)
        rx_state_ = 1;
    bus.DriveRxFail(0);
    if (rx_state_ == 1) {
        rx_state_ = 2;
        bus.DriveSop(1);
        {
            // The lock covers just the counter update; GetStats copies the structure under the
            // same lock, so a reader sees both cycle numbers from the same packet start.
            std::lock_guard<std::mutex> g(stats_lock_);
            if (stats_.rx_before_first) {
                stats_.rx_before_first = false;
                stats_.first_rx_cycle = cycle;
                stats_.first_rx_core_cycle = core_cycle;
            }
            stats_.last_rx_cycle = cycle;
            stats_.last_rx_core_cycle = core_cycle;
        }
        rx_log_.StartPacket(cycle, rx_frame_number_);
    } else {
        bus.DriveSop(0);
    }
    const int endian = big_endian_ ? 0 : 1;
    if (rx_state_ == 2) {
        uint32_t first = 0, second = 0;
        bool end = false, underflow = false;
        int n = rx_buffer_.GetWord(cycle, first, end, underflow);
        if (underflow) {
            {
                std::lock_guard<std::mutex> g(stats_lock_);
                ++stats_.rx_underflows;
            }
            ReportBufferError(IDS_QZBUS_RX_UNDERFLOW, true);
            // The state stays 2, so the packet remains open, and no data or enables are driven for
            // this cycle.
            return;
        }
        int second_count = 0;
        // When the first half ends the packet, the second stays 0 with count 0, and the enables
        // chosen below mark its lanes as unused.
        if (bidirectional_ && !end) {
            bool ignored = false;
            second_count = rx_buffer_.GetWord(cycle, second, end, ignored);
        }
        // A big-endian word short of four bytes comes packed towards bit 0;
        // on the bus its bytes go into the lanes its enables mark, from
        // the top down, as the chip reads them.
        if (big_endian_) {
            first = align_high(first, n);
            second = align_high(second, second_count);
        }
        n += second_count;
        {
            std::lock_guard<std::mutex> g(stats_lock_);
            stats_.bytes_received += static_cast<uint32_t>(n);
        }
        UpdateRxReady();
        if (end) {
            // Without skipping, the 64-bit bus gives one status cycle (3 to 5) and the 32-bit bus
            // two (3, 4, 5). With skipping, the packet is complete as soon as its last word is
            // out.
            rx_state_ = skip_status_ ? 5 : 3;
            bus.DriveEop(1);
            rx_log_.EndPacket(cycle);
        } else {
            bus.DriveEop(0);
        }
        if (bidirectional_) {
            // The total picks both halves' enables: 4 + 1 big-endian bytes give 0 and 7, matching
            // the second word's single byte, moved to its top lane by align_high.
            bus.DriveFbeLo(n < 8 ? rx_enables_lo[endian][n] : 0);
            bus.DriveFbeHi(n < 8 ? rx_enables_hi[endian][n] : 0);
            bus.DriveFdatLo(first);
            bus.DriveFdatHi(second);
        } else {
            bus.DriveFbeLo(n < 4 ? rx_enables_lo[endian][n] : 0);
            bus.DriveFdatLo(first);
        }
        return;
    }
    // The status cycles after a packet (good status: bit 8), then idle.
    const bool status = rx_state_ == 3 || rx_state_ == 4;
    bus.DriveFdatLo(status ? 256 : 0);
    bus.DriveEop(0);
    // The enables are active-low, so 15 marks no byte as valid.
    bus.DriveFbeLo(15);
    if (bidirectional_) {
        bus.DriveFdatHi(0);
        bus.DriveFbeHi(15);
        if (rx_state_ == 3)
            rx_state_ = 5;
    } else if (status) {
        ++rx_state_;
    }
}

// The device calls this for each port that does not receive in the cycle, so a packet is counted
// once the chip has moved away. A port left in the middle of its data, or before its first status
// cycle, keeps its state and carries on when selected again.
void CQzBusPort::FinishReceivedPacket()
{
    if (rx_state_ != 4 && rx_state_ != 5)
        return;
    {
        std::lock_guard<std::mutex> g(stats_lock_);
        // If the statistics were reset during the packet, its start is no longer recorded and the
        // packet is not counted.
        if (!stats_.rx_before_first)
            ++stats_.packets_received;
    }
    ++rx_frame_number_;
    device->OnRxPacket();
    rx_state_ = 0;
    if (!rx_limit_ || --rx_left_ != 0)
        return;
    const int count = sim_options.rx_count;
    // Disabling ends the filling of the buffer and lets the simulation go on. Stopping loads the
    // countdown again, so a count of 100 stops after 100 packets, then after 200.
    if (sim_options.disable_after_rx) {
        rx_enabled_ = false;
        rx_limit_ = false;
        ShowStopBox(FormatId(IDS_QZBUS_PORT_RX_DISABLED, number, device->device_number, count));
    } else {
        rx_left_ = static_cast<uint32_t>(count);
        ShowStopBox(FormatId(IDS_QZBUS_PORT_RX_STOP, count, number, device->device_number));
        Bus().RequestStop();
    }
}

// Follows the chip's sending with three states: 0 idle, 1 in a packet, 2 end seen. Words outside a
// packet are ignored. A one-word packet goes from 0 through 1 to 2 in one call, and its word is
// still stored.
void CQzBusPort::TransmitCycle(uint32_t cycle, uint32_t core_cycle)
{
    CQzBus& bus = Bus();
    const bool start = (bidirectional_ ? bus.Sample(CQzBus::SOP) : bus.Sample(CQzBus::SOP32)) == 1;
    const bool end = (bidirectional_ ? bus.Sample(CQzBus::EOP) : bus.Sample(CQzBus::EOP32)) == 1;
    // The record of a one-word packet is numbered before its end counts it.
    const uint32_t frame_number = tx_frame_number_;
    if (start) {
        std::lock_guard<std::mutex> g(stats_lock_);
        stats_.last_tx_cycle = cycle;
        stats_.last_tx_core_cycle = core_cycle;
        if (stats_.tx_before_first) {
            stats_.tx_before_first = false;
            stats_.first_tx_cycle = cycle;
            stats_.first_tx_core_cycle = core_cycle;
        }
    }
    // A start straight after an end begins the next packet with no idle cycle between them.
    if ((tx_state_ == 0 || tx_state_ == 2) && start)
        tx_state_ = 1;
    // The cycle after an end without a new start carries no packet data, so it just returns the
    // port to idle.
    if (tx_state_ == 2) {
        tx_state_ = 0;
        return;
    }
    if (tx_state_ == 1 && end) {
        tx_state_ = 2;
        {
            std::lock_guard<std::mutex> g(stats_lock_);
            if (!stats_.tx_before_first)
                ++stats_.packets_transmitted;
        }
        ++tx_frame_number_;
        device->OnTxPacket();
        if (tx_limit_ && --tx_left_ == 0) {
            const int count = sim_options.tx_count;
            if (sim_options.disable_after_tx) {
                tx_enabled_ = false;
                tx_limit_ = false;
                ShowStopBox(FormatId(IDS_QZBUS_PORT_TX_DISABLED, number, device->device_number, count));
            } else {
                tx_left_ = static_cast<uint32_t>(count);
                ShowStopBox(FormatId(IDS_QZBUS_PORT_TX_STOP, count, number, device->device_number));
                bus.RequestStop();
            }
        }
    }
    if (tx_state_ == 0)
        return;
    // Tested before this cycle's word is stored, so an end arriving now is not yet included.
    if (tx_buffer_.PacketEnds() > params.max_tx_packets)
        ReportBufferError(IDS_QZBUS_MAX_TX_PACKETS, true);
    if (start)
        tx_log_.StartPacket(cycle, frame_number);
    bool overflow = false;
    int n;
    if (bidirectional_) {
        // Places the high enables in bits 7-4, the layout tx_count64 expects: high 15 and low 3
        // make 0xF3, which is 2 bytes big-endian.
        n = tx_count64(bus.Sample(CQzBus::FBE_HI) << 4 | bus.Sample(CQzBus::FBE_LO), big_endian_);
        tx_buffer_.PutWord64(cycle, n, bus.Sample(CQzBus::FDAT_LO), bus.Sample(CQzBus::FDAT_HI), end,
                             overflow);
    } else {
        // On the split bus the low half belongs to receiving, so transmitted data and enables come
        // from the high half.
        n = tx_count32(bus.Sample(CQzBus::FBE_HI), big_endian_);
        tx_buffer_.PutWord32(cycle, n, bus.Sample(CQzBus::FDAT_HI), end, overflow);
    }
    {
        std::lock_guard<std::mutex> g(stats_lock_);
        if (!stats_.tx_before_first)
            stats_.bytes_transmitted += static_cast<uint32_t>(n);
        if (overflow)
            ++stats_.tx_overflows;
    }
    if (end)
        tx_log_.EndPacket(cycle);
    // The ready bit goes off for the cycle in which the chip writes to this port. The next cycle's
    // DrainTxBuffer works it out again.
    if (params.txrdy_off_when_sel)
        tx_ready_ = false;
    else
        UpdateTxReady();
    if (overflow)
        ReportBufferError(IDS_QZBUS_TX_OVERFLOW, true);
}

// Runs after the cycle's receive step, so bytes that arrive now can be read from the next cycle
// on. A disabled port gets no new data but still reports what its buffer holds.
void CQzBusPort::FillRxBuffer(uint32_t cycle)
{
    if (rx_available_ && rx_enabled_) {
        bool overflow = false;
        rx_buffer_.Tick(cycle, overflow);
        if (overflow) {
            {
                std::lock_guard<std::mutex> g(stats_lock_);
                ++stats_.rx_overflows;
            }
            const CQzBusMgr* mgr = Bus().manager;
            ReportBufferError(IDS_QZBUS_RX_OVERFLOW, !mgr || mgr->stop_on_rx_overflow);
        }
    }
    UpdateRxReady();
    const uint32_t ready = RxReadyBit() ? 1 : 0;
    // The first two fast ports of a device have a ready line of their own; an index of 0 or above
    // 2 drives neither.
    if (fast_index == 1)
        Bus().DriveFastRx1(ready);
    if (fast_index == 2)
        Bus().DriveFastRx2(ready);
}

// Runs before the chip's transmit in the same cycle, so the space it frees is available to that
// cycle's word.
void CQzBusPort::DrainTxBuffer(uint32_t cycle)
{
    bool underflow = false;
    tx_buffer_.Tick(cycle, underflow);
    if (underflow) {
        {
            std::lock_guard<std::mutex> g(stats_lock_);
            ++stats_.tx_underflows;
        }
        const CQzBusMgr* mgr = Bus().manager;
        ReportBufferError(IDS_QZBUS_TX_UNDERFLOW, !mgr || mgr->stop_on_tx_underflow);
    }
    UpdateTxReady();
}

// A complete packet counts as ready below the threshold too. With a threshold of 64, a 40-byte
// packet would otherwise wait for bytes that belong to later packets.
void CQzBusPort::UpdateRxReady()
{
    rx_ready_ =
        rx_unbounded_ || rx_buffer_.ByteCount() >= params.rx_rdy_threshold || rx_buffer_.PacketEnds() > 0;
}

// Both room and packet count must allow more: 100 free bytes against a threshold of 64 are not
// enough when the buffer already holds max_tx_packets ends.
void CQzBusPort::UpdateTxReady()
{
    tx_ready_ = run_unbounded_ || (tx_buffer_.Free() >= params.tx_rdy_threshold &&
                                   tx_buffer_.PacketEnds() < params.max_tx_packets);
}

void CQzBusPort::SetLoggingOptions(const CQzBusLoggingOptions& options)
{
    rx_log_.ApplyLoggingOptions(options);
    tx_log_.ApplyLoggingOptions(options);
}

void CQzBusPort::CloseLogFiles()
{
    rx_log_.CloseFile();
    tx_log_.CloseFile();
}

void CQzBusPort::ClearLogFiles()
{
    rx_log_.Clear();
    tx_log_.Clear();
}

// ---- statistics ----

CQzBusPortStats CQzBusPort::GetStats() const
{
    std::lock_guard<std::mutex> g(stats_lock_);
    return stats_;
}

// Clears the counters and nothing else: engine states, frame numbers and the stop countdowns go on
// as they were.
void CQzBusPort::ResetStatistics()
{
    std::lock_guard<std::mutex> g(stats_lock_);
    stats_ = CQzBusPortStats();
}

namespace {

// From the first start of packet to the last one while a packet is under
// way, else to now; 0 before the first packet.
uint32_t elapsed(bool before_first, bool in_packet, uint32_t first, uint32_t last, uint32_t now)
{
    // With first 100, last 400 and now 450, the result is 300 inside a packet and 350 outside. The
    // subtraction is unsigned, so it stays right when the cycle counter wraps once.
    return before_first ? 0 : (in_packet ? last : now) - first;
}

}  // namespace

uint32_t CQzBusPort::GetRxElapsedCycles() const
{
    const CQzBusPortStats s = GetStats();
    // For receiving, the status cycles still count as being in a packet, while the transmit
    // versions treat the state after the end as idle.
    return elapsed(s.rx_before_first, rx_state_ != 0, s.first_rx_cycle, s.last_rx_cycle,
                   Bus().CurrentCycle());
}

uint32_t CQzBusPort::GetRxElapsedCoreCycles() const
{
    const CQzBusPortStats s = GetStats();
    return elapsed(s.rx_before_first, rx_state_ != 0, s.first_rx_core_cycle, s.last_rx_core_cycle,
                   Bus().CurrentCoreCycle());
}

uint32_t CQzBusPort::GetTxElapsedCycles() const
{
    const CQzBusPortStats s = GetStats();
    return elapsed(s.tx_before_first, tx_state_ == 1, s.first_tx_cycle, s.last_tx_cycle,
                   Bus().CurrentCycle());
}

uint32_t CQzBusPort::GetTxElapsedCoreCycles() const
{
    const CQzBusPortStats s = GetStats();
    return elapsed(s.tx_before_first, tx_state_ == 1, s.first_tx_core_cycle, s.last_tx_core_cycle,
                   Bus().CurrentCoreCycle());
}

uint64_t CQzBusPort::GetRxBits() const
{
    const CQzBusPortStats s = GetStats();
    // Idle time is added in bytes, so the gaps count as used line time: 64 bytes and 12 idle give
    // 76 * 8 = 608 bits.
    return static_cast<uint64_t>((s.bytes_received + rx_buffer_.IdleTime()) * 8);
}

uint64_t CQzBusPort::GetTxBits() const
{
    const CQzBusPortStats s = GetStats();
    // Ten packets with 640 bytes and a gap of 12 give (120 + 640) * 8 = 6080 bits.
    return static_cast<uint64_t>((s.packets_transmitted * packet_gap_ + s.bytes_transmitted) * 8);
}

namespace {

// For 6080 bits in 660 cycles at clock 66 the bit rate is 608; ten packets in that time are
// 1000000 frames per second. A zero divisor or an unknown unit gives 0.
float rate(int units, uint64_t bits, uint32_t packets, uint32_t cycles, uint32_t core_cycles, double clock)
{
    switch (units) {
    case kRateMbps: return cycles ? static_cast<float>(bits * clock / cycles) : 0.0f;
    case kRateFramesPerSec: return cycles ? static_cast<float>(clock * packets / cycles * 1000000.0) : 0.0f;
    case kRateCyclesPerFrame:
        return packets ? static_cast<float>(static_cast<double>(core_cycles) / packets) : 0.0f;
    default: return 0.0f;
    }
}

}  // namespace

float CQzBusPort::GetRxRate(int units) const
{
    // Each argument takes its own snapshot, so during a run the values may be a few cycles apart.
    return rate(units, GetRxBits(), GetStats().packets_received, GetRxElapsedCycles(),
                GetRxElapsedCoreCycles(), qzbus_clock_);
}

float CQzBusPort::GetTxRate(int units) const
{
    return rate(units, GetTxBits(), GetStats().packets_transmitted, GetTxElapsedCycles(),
                GetTxElapsedCoreCycles(), qzbus_clock_);
}
