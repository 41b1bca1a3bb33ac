/*
 * Wraps an SDU, an IP packet with an optional LLC/SNAP header, into an AAL5 PDU and cuts that into
 * ATM cells. Setting a frame's payload runs Recompute, which has the trailer work out padding,
 * length and CRC and then derives cell_count. WriteCells relies on both results, so a payload
 * changed in place needs Recompute before the cells are written.
 */
#include "gui/streams/atm.h"

#include "gui/shell/core/strings.h"

#include <algorithm>
#include <cstring>

const std::array<uint32_t, 256>& Crc32Table()
{
    // Built once, on the first call, for a CRC that takes the high bit first: entry 1 shifts up to
    // the top bit and ends as 0x04C11DB7.
    static const auto table = [] {
        std::array<uint32_t, 256> t{};
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t v = i << 24;
            for (int k = 0; k < 8; ++k)
                v = (v & 0x80000000u) ? (v << 1) ^ 0x04C11DB7u : v << 1;
            t[i] = v;
        }
        return t;
    }();
    return table;
}

uint32_t UpdateCrc32(const std::array<uint32_t, 256>& table, uint32_t crc, const uint8_t* bytes, int count)
{
    // Neither the starting value nor the final inversion is applied here, so one CRC can run on
    // over several buffers.
    for (int i = 0; i < count; ++i)
        crc = (crc << 8) ^ table[((crc >> 24) ^ bytes[i]) & 0xFF];
    return crc;
}

// ---- header -------------------------------------------------------------------------

void CAtmHeader::SetVpi(unsigned v)
{
    // The eight bits straddle two bytes: 0xAB puts A in the low half of byte 0 and B in the high
    // half of byte 1. The masks keep the neighbouring fields.
    v &= 0xFF;
    bytes[0] = static_cast<uint8_t>((bytes[0] & 0xF0) | v >> 4);
    bytes[1] = static_cast<uint8_t>((bytes[1] & 0x0F) | (v & 0x0F) << 4);
}

void CAtmHeader::SetVci(unsigned v)
{
    // 0x1234 puts 1 in the low half of byte 1, 0x23 in byte 2 and 4 in the high half of byte 3.
    v &= 0xFFFF;
    bytes[1] = static_cast<uint8_t>((bytes[1] & 0xF0) | v >> 12);
    bytes[2] = static_cast<uint8_t>(v >> 4);
    bytes[3] = static_cast<uint8_t>((bytes[3] & 0x0F) | (v & 0x0F) << 4);
}

std::string CAtmHeader::FormatVpi() const
{
    return Format("%.2x", GetVpi());
}

std::string CAtmHeader::FormatVci() const
{
    return Format("%.4x", GetVci());
}

uint8_t* CAtmHeader::WriteCellHeader(bool is_last, uint8_t* dst, int room, int& written) const
{
    uint8_t cell[kSize];
    std::memcpy(cell, bytes, kSize);
    // Clears the three PTI bits and sets the lowest of them on the last cell, which marks the end
    // of the PDU. Bit 0, the loss priority, is kept, and the change is made in the copy only.
    if (auto_pti)
        cell[3] = static_cast<uint8_t>((cell[3] & 0xF1) | (is_last ? 1 << 1 : 0));
    written = PutBytes(dst, room, cell, kSize);
    return dst + written;
}

// ---- CS-SDU ---------------------------------------------------------------------------

CCsSduInfoField::CCsSduInfoField(const CCsSduInfoField& other)
    : llc_snap(other.llc_snap ? std::make_unique<CLlcSnapHeader>(*other.llc_snap) : nullptr),
      packet(std::make_unique<CIpPacket>())
{
    // The copy gets a packet even when the other has none, because the methods below use it
    // unchecked.
    if (other.packet)
        packet->CopyFrom(*other.packet);
}

void CCsSduInfoField::SetSize(int n)
{
    // n counts the LLC/SNAP header too, so the packet gets only what is left.
    packet->SetSize(n - (llc_snap ? CLlcSnapHeader::kSize : 0));
}

int CCsSduInfoField::GetSize() const
{
    return (llc_snap ? CLlcSnapHeader::kSize : 0) + packet->GetSize();
}

uint8_t* CCsSduInfoField::WriteBytes(uint8_t* dst, int room, int& written) const
{
    written = 0;
    int n = 0;
    if (llc_snap) {
        llc_snap->WriteBytes(dst, room, n);
        written += n;
    }
    packet->WriteBytes(dst + written, room - written, n);
    written += n;
    return dst + written;
}

void CCsSduInfoField::ReadBytes(const uint8_t* src, int count)
{
    // Stays 0 without an LLC/SNAP header, and the packet then reads from the first byte.
    int h = 0;
    if (llc_snap)
        llc_snap->ReadBytes(src, count, h);
    packet->ReadBytes(src + h, count - h);
}

void CCsSduInfoField::GetSizeRange(int& min, int& max) const
{
    packet->GetSizeRange(min, max);
    if (llc_snap) {
        min += CLlcSnapHeader::kSize;
        max += CLlcSnapHeader::kSize;
    }
}

// ---- trailer ------------------------------------------------------------------------------

uint8_t* CAal5Trailer::WriteBytes(uint8_t* dst, int room, int& written) const
{
    written = PutBytes(dst, room, padding.data(), static_cast<int>(padding.size()));
    written += PutBytes(dst + written, room - written, trailer, 8);
    return dst + written;
}

void CAal5Trailer::ReadBytes(const uint8_t* src, int count)
{
    // Too short to hold a trailer: the old values stay. Otherwise the last 8 bytes are the trailer
    // and all before them is padding.
    if (count < 8)
        return;
    padding.assign(src, src + (count - 8));
    std::memcpy(trailer, src + count - 8, 8);
}

uint32_t CAal5Trailer::GetCrc() const
{
    return static_cast<uint32_t>(trailer[4]) << 24 | static_cast<uint32_t>(trailer[5]) << 16 |
           static_cast<uint32_t>(trailer[6]) << 8 | trailer[7];
}

bool CAal5Trailer::Compute(const CPayload& sdu)
{
    const std::vector<uint8_t> bytes = sdu.Bytes();
    const int length = static_cast<int>(bytes.size());
    if (length > kMaxSduLength)
        return false;
    // SDU, padding and the 8 trailer bytes must fill whole 48-byte cells. A length of 41 gives 49
    // % 48 = 1 and a pad of 47, 96 bytes in all; a length of 40 gives 48, which becomes 0.
    int pad = 48 - (length + 8) % 48;
    if (pad == 48)
        pad = 0;
    padding.assign(static_cast<size_t>(pad), kPadByte);
    trailer[2] = static_cast<uint8_t>(length >> 8);
    trailer[3] = static_cast<uint8_t>(length);
    const auto& table = Crc32Table();
    // Runs over the SDU, the padding and the first four trailer bytes, so the length must already
    // be stored. The inverted result goes in high byte first.
    uint32_t crc = UpdateCrc32(table, 0xFFFFFFFFu, bytes.data(), length);
    crc = UpdateCrc32(table, crc, padding.data(), pad);
    crc = ~UpdateCrc32(table, crc, trailer, 4);
    for (int i = 0; i < 4; ++i)
        trailer[4 + i] = static_cast<uint8_t>(crc >> (24 - 8 * i));
    return true;
}

// ---- frame --------------------------------------------------------------------------------

CAtmFrame::CAtmFrame()
{
    SetHeader(std::make_unique<CAtmHeader>());
    SetTrailer(std::make_unique<CAal5Trailer>());
}

std::unique_ptr<CPayload> CAtmFrame::Clone() const
{
    auto copy = std::make_unique<CAtmFrame>();
    CloneInto(*copy);
    copy->cell_count = cell_count;
    return copy;
}

void CAtmFrame::SetPayload(std::unique_ptr<CPayload> part)
{
    // Stored first, because Recompute reads the payload back through GetPayload.
    CNetworkPacket::SetPayload(std::move(part));
    Recompute();
}

bool CAtmFrame::Recompute()
{
    CAal5Trailer* trailer = GetAal5Trailer();
    if (!GetPayload() || !trailer) {
        cell_count = 0;
        return false;
    }
    // A PDU whose length its trailer cannot say is not sent at all rather
    // than sent with a cut Length.
    if (!trailer->Compute(*GetPayload())) {
        cell_count = 0;
        return false;
    }
    // For the 41-byte SDU this is (41 + 55 + 47) / 48 = 2 cells.
    cell_count = (GetPayload()->GetSize() + trailer->GetSize() + 47) / 48;
    return true;
}

void CAtmFrame::WriteCells(CSegment* segment, uint8_t*& out, int room, int& written) const
{
    written = 0;
    const CAtmHeader* header = GetAtmHeader();
    if (!header || !GetPayload() || !GetTrailer())
        return;
    std::vector<uint8_t> pdu = GetPayload()->Bytes();
    std::vector<uint8_t> tail(static_cast<size_t>(GetTrailer()->GetSize()));
    int n = 0;
    GetTrailer()->WriteBytes(tail.data(), static_cast<int>(tail.size()), n);
    pdu.insert(pdu.end(), tail.begin(), tail.end());
    // Keeps the copies below inside the buffer even if the payload's size no longer matches
    // cell_count; a count of 0 writes nothing.
    pdu.resize(static_cast<size_t>(48 * cell_count), 0);
    const int cell = CAtmHeader::kSize + 48;
    // Only whole cells are written, and each takes one entry of the caller's segment array,
    // pointing into the output buffer. If room runs out early, no cell carries the end mark.
    for (int k = 0; k < cell_count && room - written >= cell; ++k) {
        segment->length = cell;
        segment->data = out;
        ++segment;
        header->WriteCellHeader(k == cell_count - 1, out, CAtmHeader::kSize, n);
        std::memcpy(out + CAtmHeader::kSize, pdu.data() + 48 * k, 48);
        out += cell;
        written += cell;
    }
}

std::unique_ptr<CAtmFrame> CAtmFrame::CreateDefault()
{
    auto frame = std::make_unique<CAtmFrame>();
    auto sdu = std::make_unique<CCsSduInfoField>();
    // The packet goes in before SetPayload, which computes the trailer and cell count from it.
    sdu->packet = CIpPacket::CreateDefault();
    frame->SetPayload(std::move(sdu));
    return frame;
}
