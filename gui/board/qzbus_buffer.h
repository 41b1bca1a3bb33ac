// The byte buffers between a ZE Rav port's connections and the bus: the
// receive buffer pulls bytes from its connection at the port's data rate and
// hands the receive engine one word at a time; the transmit buffer takes the
// words the chip sends and passes their bytes on at the same rate. Both keep
// a mark on the last byte of every packet and wait an inter-packet gap after
// each one. Storage is allocated only by SetSize, so the per-cycle
// operations allocate nothing.
#pragma once

#include "gui/board/snapshot.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

class CQzBusPortLog;

// The record a connection is opened with: the port's data rate (Mbit/s),
// its receive inter-packet time (ns) and the ZE rav clock (MHz).
struct CQzBusPortInitParams {
    uint32_t data_rate;
    uint32_t interpacket_time;
    uint32_t qzbus_clock;
};

// Where a port's received bytes come from: a stream set or a plug-in.
class CQzBusPortRxConnection {
public:
    virtual ~CQzBusPortRxConnection() = default;
    virtual bool InitializeRxPort(int device, int port, const CQzBusPortInitParams& params,
                                  uint32_t& handle) = 0;
    virtual void CloseRxPort(uint32_t handle) = 0;
    // False when no byte is available now.
    virtual bool GetNextByte(uint32_t handle, uint32_t cycle, uint8_t& byte, bool& end) = 0;
    virtual uint32_t GetInterpacketTime(uint32_t handle) = 0;
};

// Where the bytes the chip transmits to a port go: a plug-in.
class CQzBusPortTxConnection {
public:
    virtual ~CQzBusPortTxConnection() = default;
    virtual bool InitializeTxPort(int device, int port, const CQzBusPortInitParams& params,
                                  uint32_t& handle) = 0;
    virtual void CloseTxPort(uint32_t handle) = 0;
    virtual void SendNextByte(uint32_t handle, uint32_t cycle, uint8_t byte, bool end) = 0;
};

class CQzBusPortBuffer {
public:
    CQzBusPortBuffer() = default;
    CQzBusPortBuffer(const CQzBusPortBuffer&) = delete;
    CQzBusPortBuffer& operator=(const CQzBusPortBuffer&) = delete;
    virtual ~CQzBusPortBuffer() = default;

    void SetSize(int size);
    void Clear();
    void FreeStorage();
    // False when the buffer is full.
    bool PutByte(uint8_t byte, bool end);
    // The number of bytes stored. The end mark goes on the last byte only
    // when every byte fitted: a packet cut short must not look complete.
    int PutBytes(int count, const uint8_t* bytes, bool end);
    // True when the buffer is empty (and nothing was taken).
    bool GetByte(uint8_t& byte, bool& end);
    int GetWord(bool big_endian, uint32_t& word, bool& empty, bool& end);
    // The bytes from the oldest, "%.2x " each and "** " after a packet's
    // last, a line end after every items_per_line items. The status
    // displays call it while the worker fills and drains the buffer: it
    // shows some state the buffer passed through and never reads outside
    // the storage.
    void Dump(int items_per_line, std::string& text) const;

    int Size() const { return size_; }
    int ByteCount() const { return byte_count_; }
    int PacketEnds() const { return packet_ends_; }
    int Free() const { return size_ - byte_count_; }

protected:
    std::unique_ptr<uint8_t[]> data_;
    std::unique_ptr<uint8_t[]> ends_;
    int size_ = 0;
    int last_index_ = -1;
    int write_index_ = 0;
    // Read by Dump on the user interface's thread.
    CSnapshot<int> read_index_{-1};
    // Fill counts the port summary reads while the worker changes them.
    std::atomic<int> byte_count_{0};
    std::atomic<int> packet_ends_{0};
};

class CQzBusPortRxBuffer : public CQzBusPortBuffer {
public:
    void Init(int size, double bytes_per_cycle, bool unbounded, double data_rate, double interpacket_time,
              double extra_packet_bytes);
    void SetConnection(CQzBusPortRxConnection* connection, uint32_t handle)
    {
        connection_ = connection;
        handle_ = handle;
    }
    void SetLog(CQzBusPortLog* log) { log_ = log; }
    void SetBigEndian(bool on) { big_endian_ = on; }
    int GetWord(uint32_t cycle, uint32_t& word, bool& end, bool& underflow);
    void Tick(uint32_t cycle, bool& overflow);
    double IdleTime() const { return idle_time_; }
    double Gap() const { return gap_; }
    double Credit() const { return credit_; }

private:
    void PullBytes(uint32_t cycle, bool& overflow);

    double gap_ = 0;
    double bytes_per_cycle_ = 0;
    bool unbounded_ = false;
    double credit_ = 0;
    bool big_endian_ = true;
    CQzBusPortLog* log_ = nullptr;
    CQzBusPortRxConnection* connection_ = nullptr;
    uint32_t handle_ = 0;
    double data_rate_ = 0;
    double extra_packet_bytes_ = 0;
    std::atomic<double> idle_time_{0};
    double interpacket_time_ = 0;
};

class CQzBusPortTxBuffer : public CQzBusPortBuffer {
public:
    void Init(int size, double bytes_per_cycle, double packet_gap, bool unbounded, int send_threshold);
    void SetConnection(CQzBusPortTxConnection* connection, uint32_t handle)
    {
        connection_ = connection;
        handle_ = handle;
    }
    void SetLog(CQzBusPortLog* log) { log_ = log; }
    void SetBigEndian(bool on) { big_endian_ = on; }
    void PutWord32(uint32_t cycle, int count, uint32_t word, bool end, bool& overflow);
    void PutWord64(uint32_t cycle, int count, uint32_t low, uint32_t high, bool end, bool& overflow);
    void Tick(uint32_t cycle, bool& underflow);
    bool Sending() const { return sending_; }

private:
    void PutBytesOut(uint32_t cycle, int count, const uint8_t* bytes, bool end, bool& overflow);
    void SendBytes(uint32_t cycle, bool& underflow);
    bool ReadyToSend() const;

    double gap_ = 0;
    double bytes_per_cycle_ = 0;
    double packet_gap_ = 0;
    int send_threshold_ = 0;
    bool unbounded_ = false;
    double credit_ = 0;
    std::atomic<bool> sending_{false};
    bool big_endian_ = false;
    CQzBusPortLog* log_ = nullptr;
    CQzBusPortTxConnection* connection_ = nullptr;
    uint32_t handle_ = 0;
};
