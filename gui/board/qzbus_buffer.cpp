/*
 * Keeps the byte rings between a simulated port and the chip, paced to the port's line rate. On
 * receive, Tick pulls bytes from the connection into the ring and GetWord hands them to the chip
 * as words; on transmit, PutWord32 and PutWord64 fill the ring and Tick sends it to the
 * connection. Both directions build up credit_ in bytes per cycle and spend one per byte, with
 * gap_ holding the idle bytes between packets. An unbounded buffer skips ring and pacing and talks
 * to the connection directly. Init comes before any traffic, and the connection is bound after it.
 */
#include "gui/board/qzbus_buffer.h"

#include "gui/board/qzbus_log.h"

#include <algorithm>
#include <atomic>

namespace {

// The bytes and end marks are read by Dump on another thread: the worker
// writes them whole, and Dump reads them whole.
void StoreByte(uint8_t& to, uint8_t value)
{
    std::atomic_ref<uint8_t>(to).store(value, std::memory_order_relaxed);
}
uint8_t LoadByte(const uint8_t& from)
{
    // atomic_ref is made over a non-const byte here, hence the cast; the byte is only read.
    // Relaxed order keeps each byte whole but does not order it against others, so a dump taken
    // during a run can mix older and newer bytes.
    return std::atomic_ref<uint8_t>(const_cast<uint8_t&>(from)).load(std::memory_order_relaxed);
}

}  // namespace

// A negative size counts as 0. An empty ring then refuses each byte, because PutByte finds 0 >= 0.
void CQzBusPortBuffer::SetSize(int size)
{
    FreeStorage();
    size = std::max(size, 0);
    data_ = std::make_unique<uint8_t[]>(static_cast<size_t>(size));
    ends_ = std::make_unique<uint8_t[]>(static_cast<size_t>(size));  // zeroed
    size_ = size;
    last_index_ = size - 1;
    packet_ends_ = 0;
    Clear();
}

void CQzBusPortBuffer::Clear()
{
    // -1 means nothing has been put since the clear; the first put moves it to 0, and Dump returns
    // no text until then.
    read_index_ = -1;
    write_index_ = 0;
    byte_count_ = 0;
}

void CQzBusPortBuffer::FreeStorage()
{
    data_.reset();
    ends_.reset();
    size_ = 0;
    last_index_ = -1;
    byte_count_ = 0;
    packet_ends_ = 0;
}

bool CQzBusPortBuffer::PutByte(uint8_t byte, bool end)
{
    if (byte_count_ >= size_)
        return false;
    if (read_index_ < 0)
        read_index_ = 0;
    StoreByte(data_[write_index_], byte);
    if (end) {
        StoreByte(ends_[write_index_], 1);
        ++packet_ends_;
    }
    write_index_ = write_index_ == last_index_ ? 0 : write_index_ + 1;
    ++byte_count_;
    return true;
}

// Stores what fits and returns that number. With 6 of 8 places used, 5 bytes give a return of 2.
int CQzBusPortBuffer::PutBytes(int count, const uint8_t* bytes, bool end)
{
    const int stored = std::min(count, size_ - byte_count_);
    if (stored <= 0)
        return 0;
    if (read_index_ < 0)
        read_index_ = 0;
    for (int i = 0; i < stored; ++i) {
        StoreByte(data_[write_index_], bytes[i]);
        write_index_ = write_index_ == last_index_ ? 0 : write_index_ + 1;
    }
    byte_count_ += stored;
    // A packet cut short by a full ring gets no end mark, since its true last byte was not stored.
    if (end && stored == count) {
        // write_index_ already points past the last byte, so at 0 that byte lies at the ring's
        // top.
        const int last = write_index_ == 0 ? last_index_ : write_index_ - 1;
        StoreByte(ends_[last], 1);
        ++packet_ends_;
    }
    return stored;
}

// Returns true when the ring is empty, the reverse of PutByte, and then leaves byte untouched.
bool CQzBusPortBuffer::GetByte(uint8_t& byte, bool& end)
{
    end = false;
    if (byte_count_ == 0)
        return true;
    byte = data_[read_index_];
    if (ends_[read_index_]) {
        StoreByte(ends_[read_index_], 0);
        --packet_ends_;
        end = true;
    }
    read_index_ = read_index_ == last_index_ ? 0 : read_index_ + 1;
    --byte_count_;
    return false;
}

int CQzBusPortBuffer::GetWord(bool big_endian, uint32_t& word, bool& empty, bool& end)
{
    word = 0;
    empty = false;
    end = false;
    int taken = 0;
    while (taken < 4 && !empty && !end) {
        uint8_t byte = 0;
        if (GetByte(byte, end)) {
            empty = true;
            break;
        }
        // Bytes 11 22 33 44 (hex) become 0x11223344 big-endian and 0x44332211 otherwise.
        word = big_endian ? (word << 8) | byte : word | uint32_t{byte} << (8 * taken);
        ++taken;
    }
    return taken;
}

void CQzBusPortBuffer::Dump(int items_per_line, std::string& text) const
{
    text.clear();
    // Count and start are taken once and checked against the ring, so the walk stays inside the
    // storage while the worker moves on.
    const int count = std::min<int>(byte_count_, size_);
    int index = read_index_;
    if (count <= 0 || index < 0 || index > last_index_)
        return;
    int items = 0;
    auto item = [&](const char* s) {
        text += s;
        if (items_per_line > 0 && ++items % items_per_line == 0) {
            // The item's trailing space turns into the carriage return. An end mark counts as an
            // item of its own in the line length.
            text.back() = '\r';
            text += '\n';
        }
    };
    static const char digits[] = "0123456789abcdef";
    for (int i = 0; i < count; ++i) {
        const uint8_t byte = LoadByte(data_[index]);
        const char hex[4] = {digits[byte >> 4], digits[byte & 15], ' ', 0};
        item(hex);
        if (LoadByte(ends_[index]))
            item("** ");
        index = index == last_index_ ? 0 : index + 1;
    }
}

void CQzBusPortRxBuffer::Init(int size, double bytes_per_cycle, bool unbounded, double data_rate,
                              double interpacket_time, double extra_packet_bytes)
{
    bytes_per_cycle_ = bytes_per_cycle;
    unbounded_ = unbounded;
    data_rate_ = data_rate;
    interpacket_time_ = interpacket_time;
    extra_packet_bytes_ = extra_packet_bytes;
    SetSize(size);
    gap_ = 0;
    idle_time_ = 0;
    credit_ = 0;
    // Until a connection is bound again, GetWord returns no bytes and Tick does nothing.
    connection_ = nullptr;
    handle_ = 0;
}

int CQzBusPortRxBuffer::GetWord(uint32_t cycle, uint32_t& word, bool& end, bool& underflow)
{
    end = false;
    underflow = false;
    word = 0;
    if (!connection_)
        return 0;
    int count = 0;
    if (unbounded_) {
        while (count < 4 && !end) {
            uint8_t byte = 0;
            // Running out of bytes here just gives a shorter word; underflow is reported only from
            // the ring.
            if (!connection_->GetNextByte(handle_, cycle, byte, end))
                break;
            word = big_endian_ ? (word << 8) | byte : word | uint32_t{byte} << (8 * count);
            ++count;
        }
        if (end)
            idle_time_ += interpacket_time_ * data_rate_ * 0.000125 + extra_packet_bytes_;
    } else {
        count = CQzBusPortBuffer::GetWord(big_endian_, word, underflow, end);
    }
    if (log_ && log_->IsOn())
        log_->AppendWord(count, word);
    return count;
}

void CQzBusPortRxBuffer::Tick(uint32_t cycle, bool& overflow)
{
    overflow = false;
    if (!connection_ || unbounded_)
        return;
    if (gap_ > 0) {
        gap_ -= bytes_per_cycle_;
        idle_time_ += bytes_per_cycle_;
        if (gap_ >= 0)
            return;
        // The part of the cycle beyond the gap becomes credit: a gap of 1 at 1.5 bytes per cycle
        // leaves 0.5.
        credit_ = -gap_;
        idle_time_ -= -gap_;  // the overshoot was not idle
        gap_ = 0;
        PullBytes(cycle, overflow);
        return;
    }
    credit_ += bytes_per_cycle_;
    PullBytes(cycle, overflow);
}

void CQzBusPortRxBuffer::PullBytes(uint32_t cycle, bool& overflow)
{
    overflow = false;
    // Only whole bytes move; the fraction stays in credit_. At 0.4 bytes per cycle the third tick
    // reaches 1.2, pulls one byte and keeps 0.2.
    int n = static_cast<int>(credit_);
    if (n == 0)
        return;
    bool end = false;
    while (!end) {
        if (overflow)
            return;
        uint8_t byte = 0;
        if (connection_->GetNextByte(handle_, cycle, byte, end)) {
            if (!PutByte(byte, end))
                overflow = true;
            // A byte dropped by a full ring still costs its line time.
            credit_ -= 1;
        } else {
            // An end flag without a byte is ignored, so a gap starts only after a delivered byte.
            end = false;
        }
        if (end)
            break;
        if (--n == 0)
            return;
    }
    const double t = connection_->GetInterpacketTime(handle_);
    // The gap is in bytes, and credit left over from this cycle shortens it. A time of 1000 at
    // rate 100 gives 12.5; with no extra bytes and 0.5 credit left, 12 remain.
    gap_ = t * data_rate_ * 0.000125 + extra_packet_bytes_ - credit_;
    if (gap_ >= 0) {
        credit_ = 0;
    } else {
        credit_ = -gap_;
        idle_time_ += gap_;
        gap_ = 0;
    }
}

void CQzBusPortTxBuffer::Init(int size, double bytes_per_cycle, double packet_gap, bool unbounded,
                              int send_threshold)
{
    bytes_per_cycle_ = bytes_per_cycle;
    packet_gap_ = packet_gap;
    unbounded_ = unbounded;
    send_threshold_ = send_threshold;
    SetSize(size);
    // The first packet also waits a full gap.
    gap_ = packet_gap;
    credit_ = 0;
    sending_ = false;
    connection_ = nullptr;
    handle_ = 0;
}

void CQzBusPortTxBuffer::PutWord32(uint32_t cycle, int count, uint32_t word, bool end, bool& overflow)
{
    // The chip sends a short word in the lanes its enables mark: from the
    // top down when big-endian (as each word of PutWord64), from bit 0 up
    // otherwise. Reading a big-endian word of fewer than four bytes from
    // the bottom lanes would lose its bytes.
    uint8_t bytes[4];
    count = std::clamp(count, 0, 4);
    // For count 2 and word 0x11223344, big-endian gives 11 22 and the other order 44 33.
    for (int i = 0; i < count; ++i)
        bytes[i] = static_cast<uint8_t>(big_endian_ ? word >> (8 * (3 - i)) : word >> (8 * i));
    PutBytesOut(cycle, count, bytes, end, overflow);
}

void CQzBusPortTxBuffer::PutWord64(uint32_t cycle, int count, uint32_t low, uint32_t high, bool end,
                                   bool& overflow)
{
    uint8_t bytes[8];
    count = std::clamp(count, 0, 8);
    for (int i = 0; i < count; ++i) {
        // The low word goes out first in either byte order; only the lanes within each word are
        // reversed.
        const uint32_t w = i < 4 ? low : high;
        const int lane = i % 4;
        bytes[i] = static_cast<uint8_t>(big_endian_ ? w >> (8 * (3 - lane)) : w >> (8 * lane));
    }
    PutBytesOut(cycle, count, bytes, end, overflow);
}

void CQzBusPortTxBuffer::PutBytesOut(uint32_t cycle, int count, const uint8_t* bytes, bool end,
                                     bool& overflow)
{
    overflow = false;
    if (!unbounded_) {
        // Bytes that do not fit are lost and reported as overflow, yet the log below still gets
        // the full word.
        overflow = PutBytes(count, bytes, end) < count;
    } else if (connection_) {
        for (int i = 0; i < count; ++i)
            connection_->SendNextByte(handle_, cycle, bytes[i], end && i == count - 1);
    }
    if (log_ && log_->IsOn())
        log_->AppendBytes(count, bytes);
}

bool CQzBusPortTxBuffer::ReadyToSend() const
{
    // A complete packet may go however short it is; otherwise the count must exceed the threshold,
    // so 128 needs 129 bytes.
    return byte_count_ > send_threshold_ || packet_ends_ > 0;
}

void CQzBusPortTxBuffer::Tick(uint32_t cycle, bool& underflow)
{
    underflow = false;
    if (unbounded_)
        return;
    if (sending_) {
        credit_ += bytes_per_cycle_;
        SendBytes(cycle, underflow);
    } else if (gap_ > 0) {
        gap_ -= bytes_per_cycle_;
        if (gap_ < 0) {
            const double overshoot = -gap_;
            // Cleared before sending, so that a packet ending in these
            // bytes sets the next gap.
            gap_ = 0;
            if (ReadyToSend()) {
                credit_ = overshoot;
                SendBytes(cycle, underflow);
            }
        }
    } else if (ReadyToSend()) {
        // Set before SendBytes, which clears it again if the packet ends within this same tick.
        sending_ = true;
        credit_ += bytes_per_cycle_;
        SendBytes(cycle, underflow);
    }
}

void CQzBusPortTxBuffer::SendBytes(uint32_t cycle, bool& underflow)
{
    underflow = false;
    // Converting a credit of -1 or less to unsigned would be undefined, hence the test.
    unsigned n = credit_ > 0 ? static_cast<unsigned>(credit_) : 0;
    bool end = false;
    while (n > 0 && !underflow && !end) {
        uint8_t byte = 0;
        if (GetByte(byte, end)) {
            underflow = true;
            break;
        }
        // Without a connection the bytes are still taken from the ring at line rate and discarded.
        if (connection_)
            connection_->SendNextByte(handle_, cycle, byte, end);
        credit_ -= 1;
        if (end) {
            // Credit left after the last byte counts towards the gap: 12 with 0.5 left starts at
            // 11.5.
            gap_ = packet_gap_ - credit_;
            credit_ = 0;
            sending_ = false;
        }
        --n;
    }
}
