/*
 * Writes and reads a PPP frame's protocol field in either width, and builds and copies frames with
 * an IP packet as payload.
 */
#include "gui/streams/ppp.h"

#include "gui/shell/core/strings.h"

uint8_t* CPppHeader::WriteBytes(uint8_t* dst, int room, int& written) const
{
    const uint8_t field[2] = {static_cast<uint8_t>(protocol >> 8), static_cast<uint8_t>(protocol)};
    // The 1-byte form sends the low byte alone: 0x0021 goes out as 21.
    written = is_16_bit ? PutBytes(dst, room, field, 2) : PutBytes(dst, room, field + 1, 1);
    return dst + written;
}

void CPppHeader::ReadBytes(const uint8_t* src, int count, int& consumed)
{
    consumed = 0;
    // All or nothing: one byte for a 2-byte field consumes none and leaves protocol unchanged.
    if (count < GetSize())
        return;
    protocol = is_16_bit ? static_cast<uint16_t>(src[0] << 8 | src[1]) : src[0];
    consumed = GetSize();
}

std::string CPppHeader::FormatProtocol() const
{
    return is_16_bit ? Format("%.4x", protocol) : Format("%.2x", protocol);
}

std::unique_ptr<CPayload> CPppFrame::Clone() const
{
    auto copy = std::make_unique<CPppFrame>();
    CloneInto(*copy);
    return copy;
}

std::unique_ptr<CPppFrame> CPppFrame::CreateDefault()
{
    auto frame = std::make_unique<CPppFrame>();
    frame->SetHeader(std::make_unique<CPppHeader>());
    frame->SetPayload(CIpPacket::CreateDefaultTcp());
    return frame;
}
