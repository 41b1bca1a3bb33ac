/*
 * Keeps a custom header as a byte vector whose length is the header's size, so SetSize must come
 * before ReadBytes, and finds a custom frame's IP packet.
 */
#include "gui/streams/custom.h"

#include <algorithm>
#include <cstring>

uint8_t* CCustomHeader::WriteBytes(uint8_t* dst, int room, int& written) const
{
    written = PutBytes(dst, room, bytes.data(), GetSize());
    return dst + written;
}

void CCustomHeader::ReadBytes(const uint8_t* src, int count, int& consumed)
{
    consumed = std::max(0, std::min(count, GetSize()));
    if (consumed > 0)
        std::memcpy(bytes.data(), src, static_cast<size_t>(consumed));
}

void CCustomHeader::SetSize(int n)
{
    // An unchanged size keeps the bytes; going from 2 to 4 gives four zeros, with neither old byte
    // kept.
    if (n == GetSize())
        return;
    bytes.assign(static_cast<size_t>(std::max(0, n)), 0);
}

std::unique_ptr<CPayload> CCustomFrame::Clone() const
{
    auto copy = std::make_unique<CCustomFrame>();
    CloneInto(*copy);
    return copy;
}

CIpPacket* CCustomFrame::GetIpPacket() const
{
    if (CEthernetFrame* frame = GetEthernetFrame())
        return frame->GetIpPacket();
    return dynamic_cast<CIpPacket*>(GetPayload());
}
