/*
 * Writes one text line per packet to a port's log file. StartPacket begins a record with its
 * optional frame and cycle columns, the append calls add bytes as hex digits, and EndPacket
 * completes the line and writes it. The text is gathered in memory, so the file is not touched
 * while bytes arrive. Calls that build the record or open the file take the same lock, and bytes
 * that arrive with no packet open are dropped.
 */
#include "gui/board/qzbus_log.h"

#include "gui/board/qzbus.h"
#include "gui/shell/core/strings.h"

namespace {

// "%*d " with the width growing with the value, so that short logs stay
// narrow and columns still line up within a log.
void append_number(std::string& s, uint32_t value, int narrowest)
{
    // Values from 1000000 up use width 7. With narrowest 4, the value 12 gets width 4 and 12345
    // gets width 5.
    int width = 7;
    uint32_t limit = 1000;
    for (int w = 3; w < 7; ++w, limit *= 10)
        if (w >= narrowest && value < limit) {
            width = w;
            break;
        }
    char text[32];
    std::snprintf(text, sizeof text, "%*u ", width, value);
    s += text;
}

}  // namespace

CQzBusPortLog::~CQzBusPortLog()
{
    if (file_)
        std::fclose(file_);
}

void CQzBusPortLog::SetHeader(int port, int device, bool transmit)
{
    // Only kept here; EndPacket writes it when it starts a new file.
    header_ = FormatId(transmit ? IDS_QZBUS_TX_LOG_HEADER : IDS_QZBUS_RX_LOG_HEADER, port, device);
}

void CQzBusPortLog::Reset()
{
    std::lock_guard<std::mutex> g(lock_);
    // Abandons a packet in progress: later bytes and its end are ignored until the next
    // StartPacket. The file stays as it is.
    packet_open_ = false;
    byte_column_ = 0;
    line_.clear();
}

void CQzBusPortLog::SetEnabled(bool on)
{
    if (on == enabled_)
        return;
    enabled_ = on;
    if (!on)
        CloseFile();
}

void CQzBusPortLog::ApplyLoggingOptions(const CQzBusLoggingOptions& options)
{
    log_frame_numbers_ = options.log_frame_numbers;
    log_cycle_times_ = options.log_cycle_times;
    if (options.enable_logging == logging_on_)
        return;
    logging_on_ = options.enable_logging;
    if (!logging_on_)
        CloseFile();
}

void CQzBusPortLog::SetFileName(const std::string& name)
{
    if (name == file_name_)
        return;
    // CloseFile takes the lock itself, so it must run before the lock is taken here; a std::mutex
    // cannot be locked twice by one thread.
    CloseFile();
    std::lock_guard<std::mutex> g(lock_);
    file_name_ = name;
    header_written_ = false;
}

void CQzBusPortLog::CloseFile()
{
    std::lock_guard<std::mutex> g(lock_);
    if (file_)
        std::fclose(file_);
    // header_written_ is left alone, so the next EndPacket reopens the same file for appending.
    file_ = nullptr;
}

void CQzBusPortLog::Clear()
{
    std::lock_guard<std::mutex> g(lock_);
    if (file_)
        std::fclose(file_);
    file_ = nullptr;
    // Opening with "w" empties the file at once. A port that is not logging leaves its file alone.
    if (logging_on_ && enabled_)
        if (FILE* f = std::fopen(file_name_.c_str(), "w"))
            std::fclose(f);
    packet_open_ = false;
    header_written_ = false;
}

void CQzBusPortLog::StartPacket(uint32_t cycle, uint32_t frame_number)
{
    if (!IsOn())
        return;
    std::lock_guard<std::mutex> g(lock_);
    packet_open_ = true;
    line_.clear();
    if (log_frame_numbers_)
        append_number(line_, frame_number, 3);
    if (log_cycle_times_)
        append_number(line_, cycle, 4);
    bytes_.clear();
    byte_column_ = 0;
}

void CQzBusPortLog::AppendByte(uint8_t byte)
{
    static const char digits[] = "0123456789abcdef";
    bytes_ += digits[byte >> 4];
    bytes_ += digits[byte & 15];
    // The column counts through the whole packet, so groups of four run on across calls: five
    // bytes give "01020304 05".
    if (++byte_column_ % 4 == 0)
        bytes_ += ' ';
}

void CQzBusPortLog::AppendWord(int count, uint32_t word)
{
    std::lock_guard<std::mutex> g(lock_);
    if (!packet_open_)
        return;
    for (int i = 0; i < count; ++i) {
        // The bytes lie at the low end of the word. For count 2 and 0x1234 the shifts are 8 and 0,
        // giving 12 34, or 34 12 when msb_first_ is off. A count above 4 would shift past the
        // word.
        const int shift = msb_first_ ? 8 * (count - 1 - i) : 8 * i;
        AppendByte(static_cast<uint8_t>(word >> shift));
    }
}

void CQzBusPortLog::AppendBytes(int count, const uint8_t* bytes)
{
    std::lock_guard<std::mutex> g(lock_);
    if (!packet_open_)
        return;
    for (int i = 0; i < count; ++i)
        AppendByte(bytes[i]);
}

void CQzBusPortLog::EndPacket(uint32_t cycle)
{
    if (!IsOn())
        return;
    std::lock_guard<std::mutex> g(lock_);
    if (!packet_open_)
        return;
    packet_open_ = false;
    if (!file_) {
        file_ = std::fopen(file_name_.c_str(), header_written_ ? "a+" : "w");
        // The record is dropped; the file is tried again at the next end.
        if (!file_)
            return;
        if (!header_written_) {
            std::fputs(header_.c_str(), file_);
            header_written_ = true;
        }
    }
    // The end cycle follows the start cycle already in the line, and the bytes come last.
    if (log_cycle_times_)
        append_number(line_, cycle, 4);
    line_ += bytes_;
    line_ += "\r\n";
    std::fwrite(line_.data(), 1, line_.size(), file_);
    // Puts each finished packet in the file at once, so it can be read while the simulation runs.
    std::fflush(file_);
}
