#include "gui/streams/ethernet.h"

#include "gui/shell/core/strings.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>

// ---- MAC addresses ---------------------------------------------------------------

void CMacAddr::Set(const uint8_t six[6])
{
    std::memcpy(bytes, six, 6);
}

void CMacAddr::Parse(const std::string& text)
{
    uint64_t v = 0;
    for (char c : text) {
        int d = std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : std::tolower(static_cast<unsigned char>(c)) - 'a' + 10;
        v = v << 4 | static_cast<uint64_t>(d & 0xF);
    }
    SetValue(v);
}

bool CMacAddr::Validate(std::string& text, std::string& message)
{
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (text.find_first_not_of("0123456789abcdef") != std::string::npos) {
        message = LoadString(IDS_INVALID_HEX_CHARACTERS);
        return false;
    }
    if (text.size() > 12) {
        message = LoadString(IDS_MAC_ADDRESS_TOO_LONG);
        return false;
    }
    text.insert(0, 12 - text.size(), '0');
    return true;
}

uint64_t CMacAddr::Value() const
{
    uint64_t v = 0;
    for (int i = 0; i < 6; ++i) v = v << 8 | bytes[i];
    return v;
}

void CMacAddr::SetValue(uint64_t value)
{
    for (int i = 0; i < 6; ++i) bytes[i] = static_cast<uint8_t>(value >> (40 - 8 * i));
}

std::string CMacAddr::Text() const
{
    return Format("%.2x%.2x%.2x%.2x%.2x%.2x", bytes[0], bytes[1], bytes[2], bytes[3], bytes[4], bytes[5]);
}

void CMacAddrSource::Reset()
{
    list_position = 0;
    current = min;
    StreamRandom().SeedFromClock();
}

void CMacAddrSource::GetNext(CMacAddr& out)
{
    if (mode == kRange && range_in_order) {
        out = current;
        uint64_t next = current.Value() + 1;
        if (next > max.Value() || next > 0xFFFFFFFFFFFFull) next = min.Value();
        current.SetValue(next);
    } else if (mode == kRange) {
        // Byte by byte from the first, each between its low and high byte.
        for (int i = 0; i < 6; ++i) {
            int d = (max.bytes[i] - min.bytes[i]) & 0xFF;
            out.bytes[i] = d == 0 ? min.bytes[i] : static_cast<uint8_t>(min.bytes[i] + StreamRandom().Next() % d);
        }
    } else if (mode == kList && !list.empty()) {
        if (!list_in_order) {
            out = list[static_cast<size_t>(StreamRandom().Next()) % list.size()];
            return;
        }
        if (list_position < 0 || list_position >= static_cast<int>(list.size())) list_position = 0;
        out = list[static_cast<size_t>(list_position++)];
    } else {
        out = fixed;
    }
}

std::string CMacAddrSource::GetDescription() const
{
    if (mode == kRange) return LoadString(range_in_order ? IDS_SEQUENTIAL_FROM_RANGE : IDS_RANDOM_FROM_RANGE);
    if (mode == kList) return LoadString(list_in_order ? IDS_SEQUENTIAL_FROM_LIST : IDS_RANDOM_FROM_LIST);
    return fixed.Text();
}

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
    return a.Text();
}

std::string CEthernetHeader::FormatSourceAddr() const
{
    CMacAddr a;
    a.Set(bytes + 6);
    return a.Text();
}

uint8_t* CEnetFcsTrailer::WriteBytes(uint8_t* dst, int room, int& written) const
{
    written = PutBytes(dst, room, value, 4);
    return dst + written;
}

void CEnetFcsTrailer::ReadBytes(const uint8_t* src, int count)
{
    std::memcpy(value, src, static_cast<size_t>(std::max(0, std::min(count, 4))));
}

uint32_t EthernetCrc32(const uint8_t* bytes, int count)
{
    static const auto table = [] {
        std::array<uint32_t, 256> t{};
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t v = i;
            for (int k = 0; k < 8; ++k) v = (v & 1) ? (v >> 1) ^ 0xEDB88320u : v >> 1;
            t[i] = v;
        }
        return t;
    }();
    uint32_t crc = 0xFFFFFFFFu;
    for (int i = 0; i < count; ++i) crc = (crc >> 8) ^ table[(crc ^ bytes[i]) & 0xFF];
    return ~crc;
}

uint8_t* CEthernetFrame::WriteBytes(uint8_t* dst, int room, int& written) const
{
    CNetworkPacket::WriteBytes(dst, room, written);
    // A receiving MAC drops a frame whose check sequence is wrong: the
    // sequence is always computed, least significant byte first as sent.
    const int covered = written - (GetTrailer() ? GetTrailer()->GetSize() : 0);
    if (GetTrailer() && written == GetSize() && covered >= 0) {
        uint32_t fcs = EthernetCrc32(dst, covered);
        for (int i = 0; i < 4; ++i) dst[covered + i] = static_cast<uint8_t>(fcs >> (8 * i));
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
    fixed = value;
    if (value) dest.mode = source.mode = CMacAddrSource::kFixed;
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
    for (int i = 0; i < 3; ++i) bytes[i] = static_cast<uint8_t>(value >> (16 - 8 * i));
}

void CLlcSnapHeader::SetOui(uint32_t value)
{
    for (int i = 0; i < 3; ++i) bytes[3 + i] = static_cast<uint8_t>(value >> (16 - 8 * i));
}
