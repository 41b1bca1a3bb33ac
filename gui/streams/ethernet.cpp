/*
 * Writes Ethernet frames as byte sequences and makes their headers from address rules. A frame
 * lets the base packet write header, payload and trailer into the caller's buffer, then overwrites
 * the trailer's place there with a CRC of what precedes it, so the value kept in the trailer
 * object does not show in a completely written frame. The template works in both directions: it
 * takes fixed addresses and the type from an existing header, and for each header it fills it asks
 * its two address sources for their next address.
 */
#include "gui/streams/ethernet.h"

#include "gui/shell/core/strings.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>

// ---- Ethernet header, trailer and frame -------------------------------------------

void CEthernetHeader::SetDestMac(const uint8_t mac[6])
{
    std::memcpy(bytes, mac, 6);
}

void CEthernetHeader::SetSourceMac(const uint8_t mac[6])
{
    std::memcpy(bytes + 6, mac, 6);
}

std::string CEthernetHeader::FormatDestAddr() const
{
    CMacAddr a;
    a.Set(bytes);
    std::string text;
    a.Format(text);
    return text;
}

std::string CEthernetHeader::FormatSourceAddr() const
{
    CMacAddr a;
    a.Set(bytes + 6);
    std::string text;
    a.Format(text);
    return text;
}

uint8_t* CEnetFcsTrailer::WriteBytes(uint8_t* dst, int room, int& written) const
{
    written = PutBytes(dst, room, value, 4);
    return dst + written;
}

void CEnetFcsTrailer::ReadBytes(const uint8_t* src, int count)
{
    // A count outside 0 to 4 is clamped, and a short read leaves the remaining bytes as they were.
    std::memcpy(value, src, static_cast<size_t>(std::max(0, std::min(count, 4))));
}

uint32_t EthernetCrc32(const uint8_t* bytes, int count)
{
    static const auto table = [] {
        std::array<uint32_t, 256> t{};
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t v = i;
            // Eight steps divide one byte, low bit first: 128 shifts down to 1 in seven steps, and
            // the eighth turns it into 0xEDB88320, which is entry 128.
            for (int k = 0; k < 8; ++k)
                v = (v & 1) ? (v >> 1) ^ 0xEDB88320u : v >> 1;
            t[i] = v;
        }
        return t;
    }();
    uint32_t crc = 0xFFFFFFFFu;
    for (int i = 0; i < count; ++i)
        crc = (crc >> 8) ^ table[(crc ^ bytes[i]) & 0xFF];
    return ~crc;
}

uint8_t* CEthernetFrame::WriteBytes(uint8_t* dst, int room, int& written) const
{
    CNetworkPacket::WriteBytes(dst, room, written);
    // A receiving MAC drops a frame whose check sequence is wrong: the
    // sequence is always computed, least significant byte first as sent.
    const int covered = written - (GetTrailer() ? GetTrailer()->GetSize() : 0);
    // Skipped when the buffer cut the frame short, as its last four bytes would not be the
    // trailer. With a 14-byte header and 46 bytes of payload, written is 64 and covered 60, so the
    // sequence goes to dst[60] to dst[63].
    if (GetTrailer() && written == GetSize() && covered >= 0) {
        uint32_t fcs = EthernetCrc32(dst, covered);
        for (int i = 0; i < 4; ++i)
            dst[covered + i] = static_cast<uint8_t>(fcs >> (8 * i));
    }
    return dst + written;
}

std::unique_ptr<CPayload> CEthernetFrame::Clone() const
{
    auto copy = std::make_unique<CEthernetFrame>();
    CloneInto(*copy);
    return copy;
}

std::unique_ptr<CEthernetFrame> CEthernetFrame::CreateDefaultIp()
{
    auto frame = std::make_unique<CEthernetFrame>();
    frame->SetHeader(std::make_unique<CEthernetHeader>());
    frame->SetPayload(CIpPacket::CreateDefault());
    return frame;
}

std::unique_ptr<CEthernetFrame> CEthernetFrame::CreateDefaultTcpIp()
{
    auto frame = std::make_unique<CEthernetFrame>();
    frame->SetHeader(std::make_unique<CEthernetHeader>());
    frame->SetPayload(CIpPacket::CreateDefaultTcp());
    return frame;
}

// ---- template ---------------------------------------------------------------------

void CEthernetHeaderTemplate::LoadFromHeader(const CEthernetHeader& header)
{
    CMacAddr a;
    a.Set(header.bytes);
    dest.SetFixedAddr(a);
    a.Set(header.bytes + 6);
    source.SetFixedAddr(a);
    type_length = static_cast<uint16_t>(header.bytes[12] << 8 | header.bytes[13]);
}

void CEthernetHeaderTemplate::SetFixedMode(bool value)
{
    // Switching back to false leaves both sources in fixed mode; their former modes are not kept.
    fixed = value;
    if (value)
        dest.mode = source.mode = CMacAddrSource::kFixed;
}

void CEthernetHeaderTemplate::ResetAddressSequences()
{
    dest.Reset();
    source.Reset();
}

void CEthernetHeaderTemplate::FillHeader(CEthernetHeader& header)
{
    CMacAddr a;
    dest.GetNext(a);
    header.SetDestMac(a.bytes);
    source.GetNext(a);
    header.SetSourceMac(a.bytes);
    header.SetTypeLength(type_length);
}

std::unique_ptr<CEthernetHeader> CEthernetHeaderTemplate::CreateHeader()
{
    auto header = std::make_unique<CEthernetHeader>();
    FillHeader(*header);
    return header;
}

// ---- LLC/SNAP ---------------------------------------------------------------------

void CLlcSnapHeader::SetLlc(uint32_t value)
{
    // Big-endian, with the top byte of value dropped: 0xAAAA03 is stored as AA, AA, 03.
    for (int i = 0; i < 3; ++i)
        bytes[i] = static_cast<uint8_t>(value >> (16 - 8 * i));
}

void CLlcSnapHeader::SetOui(uint32_t value)
{
    for (int i = 0; i < 3; ++i)
        bytes[3 + i] = static_cast<uint8_t>(value >> (16 - 8 * i));
}
