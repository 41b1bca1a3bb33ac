/*
 * Builds IPv4 and TCP headers and packets and keeps their lengths and checksums in step with their
 * contents. Templates hold the field values, take the IP addresses from generators (fixed, range
 * or list) and fill headers with them; a packet then sizes its payload and recomputes the
 * checksums from the inside out. Whether checksums and lengths are computed is decided by
 * program-wide switches, which a template reads when filling a header and overwrites when loading
 * one. Each header also carries its own copy of the checksum switch, which later updates obey.
 * Address lists persist as numbered values under a settings key for each side.
 */
#include "gui/streams/inet.h"

#include "gui/shell/core/error.h"
#include "gui/shell/core/strings.h"
#include "gui/shell/core/template_registry.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

// Adds the bytes as big-endian 16-bit words to a running sum. An odd last byte counts as the high
// half of a word padded with zero: 01 02 03 adds 0x0102 and 0x0300, giving 0x0402. When a sum is
// carried on, only the final piece may therefore have an odd length.
uint32_t OnesSum(const uint8_t* bytes, int count, uint32_t sum)
{
    for (int i = 0; i + 1 < count; i += 2)
        sum += static_cast<uint32_t>(bytes[i] << 8 | bytes[i + 1]);
    if (count > 0 && count % 2)
        sum += static_cast<uint32_t>(bytes[count - 1]) << 8;
    // Folded once here, so that a sum carried on over further data (the TCP
    // pseudo header, header and payload) stays far from overflowing.
    return (sum & 0xFFFF) + (sum >> 16);
}

uint16_t OnesComplement(uint32_t sum)
{
    // The first fold can itself carry, so a second is needed: 0x1FFFF becomes 0x10000, then 1, and
    // the result is 0xFFFE.
    sum = (sum & 0xFFFF) + (sum >> 16);
    sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<uint16_t>(~sum & 0xFFFF);
}

// ---- CIpHeader ------------------------------------------------------------------

CIpHeader::CIpHeader()
{
    // Version 4 with a header of five 32-bit words, a total length of 20 (the header alone), time
    // to live 4 and protocol 6, TCP. The rest, checksum and addresses included, starts at zero.
    static const uint8_t fresh[kSize] = {0x45, 0, 0, 20, 0, 0, 0, 0, 4, 6};
    std::memcpy(bytes, fresh, kSize);
}

void CIpHeader::SetFragmentOffset(uint16_t value)
{
    // The top three bits of byte 6 are the flags and must survive: 0x40 there with an offset of
    // 0x0123 gives 0x41, 0x23. Offset bits above the thirteenth are dropped, and the checksum is
    // not brought up to date here.
    bytes[6] = static_cast<uint8_t>((bytes[6] & 0xE0) | ((value >> 8) & 0x1F));
    bytes[7] = static_cast<uint8_t>(value);
}

void CIpHeader::ComputeChecksum()
{
    // The sum runs over the checksum field too, so an old value left there would spoil the new
    // one.
    Put16(10, 0);
    Put16(10, OnesComplement(OnesSum(bytes, kSize)));
}

std::string CIpHeader::FormatAddr(uint32_t addr)
{
    return Format("%d.%d.%d.%d", static_cast<int>(addr >> 24), static_cast<int>((addr >> 16) & 0xFF),
                  static_cast<int>((addr >> 8) & 0xFF), static_cast<int>(addr & 0xFF));
}

// One set of switches for the whole program: loading a header into one IP template changes what
// every other IP template does at its next fill.
CIpSwitches& IpSwitches()
{
    static CIpSwitches switches;
    return switches;
}

// ---- CIpAddrGenerator -----------------------------------------------------------

namespace {

uint32_t FromBytes(const uint8_t b[4])
{
    return static_cast<uint32_t>(b[0]) << 24 | static_cast<uint32_t>(b[1]) << 16 |
           static_cast<uint32_t>(b[2]) << 8 | b[3];
}

void ToBytes(uint32_t v, uint8_t b[4])
{
    for (int i = 0; i < 4; ++i)
        b[i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}

std::string ListValueName(int index)
{
    return Format("IP Address %d", index);
}

// The list key of a side; on failure the message has been shown.
bool OpenListKey(bool source_side, CRegKey& key)
{
    if (key.Open(std::string("IP Address List\\") +
                 (source_side ? "Source IP Addresses" : "Dest IP Addresses")))
        return true;
    // Without board settings the failure goes unreported; the callers simply return and leave the
    // list as it is.
    if (BoardSettings())
        ErrorReporter().ReportStringId(IDS_TEMPLATE_KEY_FAILED);
    return false;
}

}  // namespace

void CIpAddrGenerator::ResetSequence()
{
    // SetRange does not touch current, so a new range takes effect from its low end only after
    // this call.
    std::memcpy(current, low, 4);
    list_position = 0;
    ProgramRandom().SeedFromClock();
}

uint32_t CIpAddrGenerator::GetNextAddress()
{
    switch (mode) {
    case kRange: return NextInRange();
    case kList: return NextFromList();
    default: return fixed_address;
    }
}

void CIpAddrGenerator::GetRange(bool& counts_up, uint32_t& lo, uint32_t& hi) const
{
    counts_up = range_counts_up;
    lo = FromBytes(low);
    hi = FromBytes(high);
}

void CIpAddrGenerator::SetRange(bool counts_up, uint32_t lo, uint32_t hi)
{
    range_counts_up = counts_up;
    ToBytes(lo, low);
    ToBytes(hi, high);
}

// A range is the set of addresses whose every byte lies between the low and
// the high byte of its position: the bytes count like the digits of a
// counter, each with its own bounds.
uint32_t CIpAddrGenerator::NextInRange()
{
    if (!range_counts_up) {
        uint8_t drawn[4];
        for (int i = 0; i < 4; ++i) {
            int d = (high[i] - low[i]) & 0xFF;
            // Equal bounds give that byte directly, which also keeps a zero out of the remainder.
            drawn[i] = d == 0 ? low[i] : static_cast<uint8_t>(low[i] + ProgramRandom().Next() % d);
        }
        return FromBytes(drawn);
    }
    uint32_t result = FromBytes(current);
    for (int i = 3; i >= 0; --i) {
        if (current[i] < 255 && current[i] + 1 <= high[i]) {
            ++current[i];
            break;
        }
        current[i] = low[i];
    }
    return result;
}

uint32_t CIpAddrGenerator::NextFromList()
{
    // The dialog never sets list mode with an empty list, but a list
    // reloaded from the settings may hold none: the fixed address stands in.
    if (list.empty())
        return fixed_address;
    // Each draw is independent, so an address may repeat before others have appeared.
    if (!list_in_order)
        return list[static_cast<size_t>(ProgramRandom().Next()) % list.size()];
    // Starts over after the last entry, and also recovers when the list has become shorter than
    // the position reached.
    if (list_position < 0 || list_position >= static_cast<int>(list.size()))
        list_position = 0;
    return list[static_cast<size_t>(list_position++)];
}

void CIpAddrGenerator::LoadAddressList()
{
    CRegKey key;
    if (!OpenListKey(source_side, key))
        return;
    // The count of values sets the size, and the entries are then read by number from 0, so the
    // numbering must have no gaps.
    SetListSize(key.CountDwordValues());
    for (size_t i = 0; i < list.size(); ++i)
        if (!key.ReadDword(ListValueName(static_cast<int>(i)), list[i])) {
            // The entries not read keep what the resize gave them.
            ErrorReporter().ReportStringId(IDS_TEMPLATE_READ_FAILED);
            return;
        }
}

void CIpAddrGenerator::SaveAddressList() const
{
    CRegKey key;
    if (!OpenListKey(source_side, key))
        return;
    // Old entries go first, up to the first number that cannot be deleted. Saving three addresses
    // over five would otherwise leave numbers 3 and 4 behind, and the next load would count five.
    for (int i = 0; key.DeleteValue(ListValueName(i)); ++i) {
    }
    // A failed write is reported and the remaining entries are still tried, whereas loading stops
    // at its first failure.
    for (size_t i = 0; i < list.size(); ++i)
        if (!key.WriteDword(ListValueName(static_cast<int>(i)), list[i]))
            ErrorReporter().ReportStringId(IDS_TEMPLATE_WRITE_FAILED);
}

// ---- CIpHeaderTemplate ---------------------------------------------------------

void CIpHeaderTemplate::LoadFromHeader(const CIpHeader& header)
{
    // The first byte packs two fields: 0x45 is version 4 and header length 5.
    version = header.bytes[0] >> 4;
    header_length = header.bytes[0] & 0x0F;
    type_of_service = header.bytes[1];
    total_length = header.Get16(2);
    identifier = header.Get16(4);
    flags = header.bytes[6] >> 5;
    fragment_offset = header.Get16(6) & 0x1FFF;
    time_to_live = header.bytes[8];
    protocol = header.bytes[9];
    checksum = header.Get16(10);
    source.SetFixedAddress(header.GetSourceAddr());
    dest.SetFixedAddress(header.GetDestAddr());
    // These go to the shared switches, not to this template alone.
    IpSwitches().compute_checksum = header.compute_checksum;
    IpSwitches().compute_packet_length = header.compute_packet_length;
}

void CIpHeaderTemplate::SetFixedMode(bool value)
{
    // Leaving fixed mode does not bring back the range or list mode that was set before.
    fixed = value;
    if (value)
        source.mode = dest.mode = CIpAddrGenerator::kFixed;
}

void CIpHeaderTemplate::ResetAddressSequences()
{
    source.ResetSequence();
    dest.ResetSequence();
}

void CIpHeaderTemplate::FillHeader(CIpHeader& header, int packet_length)
{
    const CIpSwitches& sw = IpSwitches();
    header.bytes[0] = static_cast<uint8_t>((version & 0x0F) << 4 | (header_length & 0x0F));
    header.bytes[1] = type_of_service;
    // The length field has 16 bits, so a larger packet_length keeps only its low 16.
    header.SetTotalLength(sw.compute_packet_length ? static_cast<uint16_t>(packet_length) : total_length);
    header.SetIdentification(identifier);
    header.bytes[6] = static_cast<uint8_t>((flags & 0x07) << 5 | ((fragment_offset >> 8) & 0x1F));
    header.bytes[7] = static_cast<uint8_t>(fragment_offset);
    header.bytes[8] = time_to_live;
    header.bytes[9] = protocol;
    // Every fill takes one address from each generator and so moves a range or ordered list on.
    header.SetSourceAddr(source.GetNextAddress());
    header.SetDestAddr(dest.GetNextAddress());
    // Comes after all other fields, because the checksum covers them, addresses included.
    if (sw.compute_checksum)
        header.ComputeChecksum();
    else
        header.Put16(10, checksum);
    // The header remembers the choice, so that CIpPacket::UpdateChecksums later recomputes or
    // spares a checksum typed by hand.
    header.compute_checksum = sw.compute_checksum;
    header.compute_packet_length = sw.compute_packet_length;
}

std::unique_ptr<CIpHeader> CIpHeaderTemplate::CreateHeader(int packet_length)
{
    auto header = std::make_unique<CIpHeader>();
    FillHeader(*header, packet_length);
    return header;
}

// ---- TCP ------------------------------------------------------------------------

void CTcpHeader::ComputeChecksum(uint32_t source, uint32_t dest, int tcp_length, const uint8_t* data,
                                 int data_size)
{
    SetChecksum(0);
    uint32_t sum = OnesSum(bytes, kSize);
    sum += (source >> 16) + (source & 0xFFFF) + (dest >> 16) + (dest & 0xFFFF);
    sum += (static_cast<uint32_t>(tcp_length) & 0xFFFF) + 6;
    // The data come last, since only the last piece may have an odd number of bytes.
    if (data)
        sum = OnesSum(data, data_size, sum);
    SetChecksum(OnesComplement(sum));
}

void CTcpSegment::SetSize(int total)
{
    if (GetPayload())
        GetPayload()->SetSize(total - (GetHeader() ? GetHeader()->GetSize() : 0));
}

std::unique_ptr<CPayload> CTcpSegment::Clone() const
{
    auto copy = std::make_unique<CTcpSegment>();
    CloneInto(*copy);
    return copy;
}

std::unique_ptr<CTcpSegment> CTcpSegment::CreateDefault()
{
    auto segment = std::make_unique<CTcpSegment>();
    segment->SetHeader(std::make_unique<CTcpHeader>());
    segment->SetPayload(std::make_unique<CDataPayload>());
    return segment;
}

// The addresses are passed in because the segment does not hold them, yet the TCP checksum covers
// them. A header that has its switch off keeps the checksum it was given.
void CTcpSegment::UpdateChecksum(uint32_t source, uint32_t dest)
{
    CTcpHeader* header = GetTcpHeader();
    if (!header || !header->compute_checksum)
        return;
    std::vector<uint8_t> data = GetPayload() ? GetPayload()->Bytes() : std::vector<uint8_t>();
    header->ComputeChecksum(source, dest, header->GetSize() + static_cast<int>(data.size()), data.data(),
                            static_cast<int>(data.size()));
}

// Returned by reference, so that LoadFromHeader can assign it; the flag is shared by all TCP
// templates.
bool& TcpComputeChecksum()
{
    static bool flag = true;
    return flag;
}

std::unique_ptr<CTcpHeader> CTcpHeaderTemplate::CreateHeader(uint32_t source, uint32_t dest, int tcp_length)
{
    auto header = std::make_unique<CTcpHeader>();
    FillHeader(*header, source, dest, tcp_length);
    return header;
}

void CTcpHeaderTemplate::FillHeader(CTcpHeader& header, uint32_t source, uint32_t dest, int tcp_length)
{
    header.SetSourcePort(source_port);
    header.SetDestPort(dest_port);
    header.SetSequenceNumber(sequence_number);
    header.SetAckNumber(ack_number);
    // The offset, counted in 32-bit words, sits in the upper half of the byte: 5 is written as
    // 0x50.
    header.bytes[12] = static_cast<uint8_t>(data_offset << 4);
    // Only the six low flag bits are written, although loading keeps the whole byte.
    header.bytes[13] = flags & 0x3F;
    header.SetWindow(window);
    header.SetUrgentPointer(urgent_pointer);
    // The data are not known yet: the segment brings the checksum up to
    // date once its payload is in place (CTcpSegment::UpdateChecksum).
    if (TcpComputeChecksum())
        header.ComputeChecksum(source, dest, tcp_length);
    else
        header.SetChecksum(checksum);
    header.compute_checksum = TcpComputeChecksum();
}

void CTcpHeaderTemplate::LoadFromHeader(const CTcpHeader& header)
{
    source_port = header.Get16(0);
    dest_port = header.Get16(2);
    sequence_number = static_cast<uint32_t>(header.Get16(4)) << 16 | header.Get16(6);
    ack_number = static_cast<uint32_t>(header.Get16(8)) << 16 | header.Get16(10);
    data_offset = header.bytes[12] >> 4;
    flags = header.bytes[13];
    window = header.Get16(14);
    checksum = header.Get16(16);
    urgent_pointer = header.Get16(18);
    TcpComputeChecksum() = header.compute_checksum;
}

// ---- CIpPacket ------------------------------------------------------------------

void CIpPacket::SetSize(int size)
{
    CIpHeader* header = GetIpHeader();
    if (header)
        header->SetTotalLength(static_cast<uint16_t>(size));
    // The payload gets what the header leaves: for a size of 1500 with 20-byte headers, a TCP
    // segment receives 1480 and its data 1460. This precedes the checksum update, which reads the
    // resized data.
    if (GetPayload())
        GetPayload()->SetSize(size - (GetHeader() ? GetHeader()->GetSize() : 0));
    // The length just written is covered by the checksum a receiver checks.
    UpdateChecksums();
}

std::unique_ptr<CPayload> CIpPacket::Clone() const
{
    auto copy = std::make_unique<CIpPacket>();
    CloneInto(*copy);
    return copy;
}

void CIpPacket::GetSizeRange(int& min, int& max) const
{
    // The minimum is the packet's present size, not that of an empty one; the maximum is the
    // largest value the 16-bit total length can hold.
    min = (GetHeader() ? GetHeader()->GetSize() : 0) + (GetPayload() ? GetPayload()->GetSize() : 0);
    max = 65535;
}

void CIpPacket::CopyFrom(const CIpPacket& source)
{
    if (&source == this)
        return;
    if (CIpHeader* from = source.GetIpHeader())
        SetHeader(std::make_unique<CIpHeader>(*from));
    else
        SetHeader(nullptr);
    // The payload is cloned, so later edits to either packet leave the other alone; a source
    // without one clears this packet's payload.
    SetPayload(source.GetPayload() ? source.GetPayload()->Clone() : nullptr);
}

std::unique_ptr<CIpPacket> CIpPacket::CreateDefault()
{
    auto packet = std::make_unique<CIpPacket>();
    packet->SetHeader(std::make_unique<CIpHeader>());
    packet->SetPayload(std::make_unique<CDataPayload>());
    return packet;
}

std::unique_ptr<CIpPacket> CIpPacket::CreateDefaultTcp()
{
    auto packet = std::make_unique<CIpPacket>();
    packet->SetHeader(std::make_unique<CIpHeader>());
    packet->SetPayload(CTcpSegment::CreateDefault());
    return packet;
}

CDataPayload* CIpPacket::GetDataPayload() const
{
    // Looks through a TCP segment to the data inside it; a payload of another kind gives null.
    if (CTcpSegment* segment = GetTcpSegment())
        return segment->GetDataPayload();
    return dynamic_cast<CDataPayload*>(GetPayload());
}

void CIpPacket::UpdateChecksums()
{
    // Without an IP header there are no addresses for the TCP checksum, so nothing is updated.
    // Call this after changing addresses or payload, as SetSize does after a resize.
    CIpHeader* header = GetIpHeader();
    if (!header)
        return;
    if (CTcpSegment* segment = GetTcpSegment())
        segment->UpdateChecksum(header->GetSourceAddr(), header->GetDestAddr());
    if (header->compute_checksum)
        header->ComputeChecksum();
}
