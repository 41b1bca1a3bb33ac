// One direction's packet log of a ZE Rav port: a text file with a header
// line and one record per packet (frame number, start and end cycles, the
// bytes in hexadecimal in groups of four, CR LF). Records are written on the
// simulation's thread; closing and clearing may be asked for by the user
// interface's thread, so both sides take the log's lock.
#pragma once

#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>

struct CQzBusLoggingOptions;

class CQzBusPortLog {
public:
    CQzBusPortLog() = default;
    CQzBusPortLog(const CQzBusPortLog&) = delete;
    CQzBusPortLog& operator=(const CQzBusPortLog&) = delete;
    ~CQzBusPortLog();

    void SetHeader(int port, int device, bool transmit);
    void Reset();
    void SetEnabled(bool on);
    void ApplyLoggingOptions(const CQzBusLoggingOptions& options);
    void SetFileName(const std::string& name);
    void SetByteOrder(bool most_significant_first) { msb_first_ = most_significant_first; }
    void CloseFile();
    void Clear();

    bool IsOn() const { return logging_on_ && enabled_; }
    void StartPacket(uint32_t cycle, uint32_t frame_number);
    void EndPacket(uint32_t cycle);
    void AppendWord(int count, uint32_t word);
    void AppendBytes(int count, const uint8_t* bytes);

    const std::string& FileName() const { return file_name_; }
    const std::string& Header() const { return header_; }

private:
    void AppendByte(uint8_t byte);

    std::mutex lock_;
    std::string line_;
    std::string bytes_;
    bool packet_open_ = false;
    int byte_column_ = 0;
    FILE* file_ = nullptr;
    bool enabled_ = false;
    bool header_written_ = false;
    bool logging_on_ = false;
    bool log_frame_numbers_ = false;
    bool log_cycle_times_ = false;
    bool msb_first_ = false;
    std::string file_name_;
    std::string header_;
};
