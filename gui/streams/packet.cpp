/*
 * Turns a tree of packet parts into bytes and back, and fills data payloads with patterns. A
 * packet passes writing, reading and cloning to its header, payload and trailer; a payload that is
 * itself a packet does the same, down to the data payload. A size is given as a total at the top,
 * and what the header and trailer take is subtracted on the way down. The template keeps the fill
 * settings and a running counter that InitPayload can carry from one payload to the next.
 */
#include "gui/streams/packet.h"

#include <algorithm>
#include <cstring>
#include <ctime>

// Negative room or n copies nothing, and memcpy is skipped for a count of 0 because the pointers
// of an empty vector may be null.
int PutBytes(uint8_t* dst, int room, const uint8_t* src, int n)
{
    int count = std::max(0, std::min(room, n));
    if (count > 0)
        std::memcpy(dst, src, static_cast<size_t>(count));
    return count;
}

std::vector<uint8_t> CPayload::Bytes() const
{
    std::vector<uint8_t> out(static_cast<size_t>(std::max(0, GetSize())));
    int written = 0;
    WriteBytes(out.data(), static_cast<int>(out.size()), written);
    out.resize(static_cast<size_t>(written));
    return out;
}

// ---- CNetworkPacket ----------------------------------------------------------

int CNetworkPacket::GetOverheadSize() const
{
    return (header_ ? header_->GetSize() : 0) + (trailer_ ? trailer_->GetSize() : 0);
}

// Header and trailer keep their sizes and the payload takes the rest: a total of 60 over a 20-byte
// header leaves 40. A total below the overhead passes on a negative size, which a data payload
// takes as 0.
void CNetworkPacket::SetSize(int total)
{
    if (payload_)
        payload_->SetSize(total - GetOverheadSize());
}

int CNetworkPacket::GetSize() const
{
    return GetOverheadSize() + (payload_ ? payload_->GetSize() : 0);
}

uint8_t* CNetworkPacket::WriteBytes(uint8_t* dst, int room, int& written) const
{
    written = 0;
    int n = 0;
    if (header_) {
        header_->WriteBytes(dst, room, n);
        written += n;
    }
    if (payload_) {
        payload_->WriteBytes(dst + written, room - written, n);
        written += n;
    }
    if (trailer_) {
        trailer_->WriteBytes(dst + written, room - written, n);
        written += n;
    }
    return dst + written;
}

void CNetworkPacket::ReadBytes(const uint8_t* src, int count)
{
    int h = 0;
    if (header_)
        header_->ReadBytes(src, count, h);
    // The trailer's bytes are set aside first and the payload gets the middle: 64 bytes with a
    // 14-byte header and a 4-byte trailer leave 46. Input too short for both gives the payload 0
    // bytes, not a negative count.
    int p = std::max(0, count - h - (trailer_ ? trailer_->GetSize() : 0));
    if (payload_)
        payload_->ReadBytes(src + h, p);
    if (trailer_)
        trailer_->ReadBytes(src + h + p, std::max(0, count - h - p));
}

// Lets a Clone override make an object of its own class and have the parts filled in here, so that
// the copy keeps its dynamic type.
void CNetworkPacket::CloneInto(CNetworkPacket& copy) const
{
    copy.header_ = header_ ? header_->Clone() : nullptr;
    copy.payload_ = payload_ ? payload_->Clone() : nullptr;
    copy.trailer_ = trailer_ ? trailer_->Clone() : nullptr;
}

std::unique_ptr<CPayload> CNetworkPacket::Clone() const
{
    auto copy = std::make_unique<CNetworkPacket>();
    CloneInto(*copy);
    return copy;
}

void CNetworkPacket::GetSizeRange(int& min, int& max) const
{
    min = max = 0;
    if (payload_)
        payload_->GetSizeRange(min, max);
    min += GetOverheadSize();
    max += GetOverheadSize();
}

// ---- CDataPayload ------------------------------------------------------------

CDataPayload& CDataPayload::operator=(const CDataPayload& other)
{
    bytes = other.bytes;
    use_fill_pattern = other.use_fill_pattern;
    fill_pattern_type = other.fill_pattern_type;
    fill_start_value = other.fill_start_value;
    return *this;
}

// A change of size, even from 100 to 101, sets all bytes to 0; the same size leaves the data
// alone. Fill the payload after sizing it, not before.
void CDataPayload::SetSize(int n)
{
    if (n == GetSize())
        return;
    bytes.assign(static_cast<size_t>(std::max(0, n)), 0);
}

uint8_t* CDataPayload::WriteBytes(uint8_t* dst, int room, int& written) const
{
    written = PutBytes(dst, room, bytes.data(), GetSize());
    return dst + written;
}

void CDataPayload::ReadBytes(const uint8_t* src, int count)
{
    // The payload never grows to fit: further input is ignored, and with too little the remaining
    // bytes keep their values.
    int n = std::max(0, std::min(count, GetSize()));
    if (n > 0)
        std::memcpy(bytes.data(), src, static_cast<size_t>(n));
}

std::unique_ptr<CPayload> CDataPayload::Clone() const
{
    return std::make_unique<CDataPayload>(*this);
}

// ---- CDataPayloadTemplate ----------------------------------------------------

const char* const kFillPatternNames[17] = {
    "0000",           "FFFF",           "5555",           "AAAA",           "F0F0",       "0F0F",
    "FF00",           "00FF",           "FFFF0000",       "0000FFFF",       "8 Fs, 8 0s", "8 0s, 8 Fs",
    "increment byte", "decrement byte", "increment word", "decrement word", "random"};

namespace {

// The running value wraps as a 32-bit counter.
int Step(int value, int by)
{
    return static_cast<int>(static_cast<uint32_t>(value) + static_cast<uint32_t>(by));
}

}  // namespace

// Fixed patterns depend on the position in the buffer and start afresh with each call, while the
// counting ones go on from current_value and leave it at the next value to use.
void CDataPayloadTemplate::GeneratePattern(uint8_t* buffer, int n)
{
    static const uint8_t solid[] = {0x00, 0xFF, 0x55, 0xAA, 0xF0, 0x0F};
    for (int i = 0; i < n; ++i) {
        uint8_t& b = buffer[i];
        switch (pattern_type) {
        case kFill0000:
        case kFillFFFF:
        case kFill5555:
        case kFillAAAA:
        case kFillF0F0:
        case kFill0F0F: b = solid[pattern_type - 1]; break;
        case kFillFF00: b = (i % 2 == 0) ? 0xFF : 0x00; break;
        case kFill00FF: b = (i % 2 == 0) ? 0x00 : 0xFF; break;
        case kFillFFFF0000: b = (i % 4 < 2) ? 0xFF : 0x00; break;
        case kFill0000FFFF: b = (i % 4 < 2) ? 0x00 : 0xFF; break;
        // 4-byte groups; a short tail takes the value of the group that
        // would come next.
        case kFill8Fs8Zeros: b = ((i / 4) % 2 == 0) ? 0xFF : 0x00; break;
        case kFill8Zeros8Fs: b = ((i / 4) % 2 == 0) ? 0x00 : 0xFF; break;
        case kFillIncByte:
        case kFillDecByte:
            b = static_cast<uint8_t>(current_value);
            current_value = Step(current_value, pattern_type == kFillIncByte ? 1 : -1);
            break;
        case kFillIncWord:
        case kFillDecWord:
            // Big-endian words; an odd last byte is the high byte and the
            // value does not move for it.
            b = static_cast<uint8_t>(static_cast<uint32_t>(current_value) >> 8);
            if (i + 1 < n) {
                buffer[++i] = static_cast<uint8_t>(current_value);
                current_value = Step(current_value, pattern_type == kFillIncWord ? 1 : -1);
            }
            break;
        case kFillRandom: {
            // Each word low byte first.
            int r = ProgramRandom().Next();
            b = static_cast<uint8_t>(r);
            if (i + 1 < n)
                buffer[++i] = static_cast<uint8_t>(r >> 8);
            break;
        }
        default: return;
        }
    }
}

std::unique_ptr<CDataPayload> CDataPayloadTemplate::CreatePayload(int n)
{
    auto payload = std::make_unique<CDataPayload>();
    InitPayload(*payload, n);
    return payload;
}

void CDataPayloadTemplate::InitPayload(CDataPayload& payload, int n)
{
    // Two 100-byte increment byte payloads from 0 both begin at 0 unless across_packets is set;
    // then the second begins at 100.
    if (!across_packets)
        current_value = start_value;
    payload.fill_pattern_type = pattern_type;
    // Recorded before generating, which moves current_value, so the payload keeps the value its
    // own data began with.
    payload.fill_start_value = current_value;
    payload.use_fill_pattern = use_fill_pattern;
    payload.SetSize(n);
    GeneratePattern(payload.bytes.data(), payload.GetSize());
}

// Unlike InitPayload this starts at start_value whatever across_packets says, and takes
// custom_bytes when no pattern is wanted.
void CDataPayloadTemplate::FillPayload(CDataPayload& payload, int n)
{
    payload.fill_pattern_type = pattern_type;
    payload.fill_start_value = start_value;
    payload.use_fill_pattern = use_fill_pattern;
    payload.SetSize(n);
    if (use_fill_pattern) {
        current_value = start_value;
        GeneratePattern(payload.bytes.data(), payload.GetSize());
        return;
    }
    if (static_cast<int>(custom_bytes.size()) < n)
        custom_bytes.resize(static_cast<size_t>(n), 0);
    std::copy_n(custom_bytes.begin(), payload.GetSize(), payload.bytes.begin());
}

void CDataPayloadTemplate::LoadFromPayload(const CDataPayload& payload)
{
    pattern_type = payload.fill_pattern_type;
    start_value = payload.fill_start_value;
    use_fill_pattern = payload.use_fill_pattern;
    custom_bytes = payload.bytes;
    editing = true;
}
