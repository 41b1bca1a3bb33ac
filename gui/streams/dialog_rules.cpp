/*
 * Holds the decisions behind the stream dialogs, apart from any window: reading typed numbers and
 * addresses, start values for fill patterns, address rules, and the rows of the frame lists. An
 * address rule is copied into a CIpAddrChoice by FromRule, tested by Check and written back by
 * ApplyTo. For a list row, Peel first collects pointers to the layers a frame has, and
 * FrameRowCells then turns them into text. CanEditFrame does its own stricter test, asking for the
 * layers that editing in the given list needs.
 */
#include "gui/streams/dialog_rules.h"

#include "gui/shell/core/strings.h"

#include <cctype>

// Reads as far as the hex digits go and ignores the rest, so "1Fz" gives 0x1F. Without a digit it
// returns false and leaves value alone.
bool ScanHex(const std::string& text, uint32_t& value)
{
    size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])))
        ++i;
    // The prefix is skipped only when a hex digit follows it. A bare "0x" is therefore read as the
    // digit 0, which succeeds with the value 0.
    if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X') &&
        i + 2 < text.size() && HexDigit(text[i + 2]) >= 0)
        i += 2;
    uint32_t v = 0;
    size_t digits = 0;
    // Only the last eight digits stay in 32 bits: "123456789" gives 0x23456789.
    for (; i < text.size() && HexDigit(text[i]) >= 0; ++i, ++digits)
        v = v << 4 | static_cast<uint32_t>(HexDigit(text[i]));
    if (!digits)
        return false;
    value = v;
    return true;
}

// ---- data payload page ----------------------------------------------------------------

bool PatternHasStartValue(int pattern)
{
    // Relies on the order of the fill constants: whatever lies between these two counts as having
    // a start value.
    return pattern >= kFillIncByte && pattern <= kFillDecWord;
}

std::string FormatStartValue(int pattern, int value)
{
    // Word patterns show four digits and the others two, with higher bits masked off: 0x1234 is
    // "1234" for a word and "34" for a byte, and -1 is "ffff" or "ff".
    if (pattern == kFillIncWord || pattern == kFillDecWord)
        return Format("%.4x", static_cast<unsigned>(value) & 0xFFFF);
    return Format("%.2x", static_cast<unsigned>(value) & 0xFF);
}

int DefaultStartValue(int pattern)
{
    // Decreasing patterns start from the largest value of their width; 0 serves the increasing
    // ones and also patterns that have no start value.
    if (pattern == kFillDecByte)
        return 0xFF;
    if (pattern == kFillDecWord)
        return 0xFFFF;
    return 0;
}

int AcrossPacketsText(int pattern)
{
    if (pattern == kFillIncByte || pattern == kFillIncWord)
        return IDS_INCREMENT_ACROSS;
    if (pattern == kFillDecByte || pattern == kFillDecWord)
        return IDS_DECREMENT_ACROSS;
    // 0 means that the pattern has no such text.
    return 0;
}

void ResizeCustomBytes(std::vector<uint8_t>& bytes, int n)
{
    // Unlike CCustomHeader::SetSize, this keeps the bytes that still fit: 01 02 resized to 4
    // becomes 01 02 00 00. A negative n empties the vector.
    bytes.resize(static_cast<size_t>(n > 0 ? n : 0), 0);
}

// ---- IP address dialog ----------------------------------------------------------------

bool ParseDottedAddress(const std::string& text, uint32_t& address)
{
    const std::string t = TrimBlanks(text);
    uint32_t value = 0;
    size_t i = 0;
    for (int part = 0; part < 4; ++part) {
        if (part) {
            if (i >= t.size() || t[i] != '.')
                return false;
            ++i;
        }
        const size_t first = i;
        unsigned n = 0;
        // At most three digits are taken, so n stays below 1000 and cannot overflow. A fourth
        // digit then fails the test for a dot or for the end of the text.
        while (i < t.size() && i - first < 3 && t[i] >= '0' && t[i] <= '9')
            n = n * 10 + static_cast<unsigned>(t[i++] - '0');
        if (i == first || n > 255)
            return false;
        value = value << 8 | n;
    }
    if (i != t.size())
        return false;
    // Written only once the whole text has passed, so a failed parse leaves the caller's address
    // as it was.
    address = value;
    return true;
}

CIpAddrChoice CIpAddrChoice::FromRule(const CIpAddrGenerator& rule)
{
    // Values are copied for all the modes, not just the current one, so the choice also holds what
    // the rule keeps for the others.
    CIpAddrChoice c;
    c.mode = rule.mode;
    c.single = rule.fixed_address;
    rule.GetRange(c.range_sequential, c.low, c.high);
    c.list = rule.list;
    c.list_sequential = rule.list_in_order;
    return c;
}

int CIpAddrChoice::Check() const
{
    // Returns the string ID of the message, or 0 when the choice can be used. Only the chosen
    // mode's values are tested, and a range with low equal to high passes.
    if (mode == CIpAddrGenerator::kList && list.empty())
        return IDS_FROM_LIST_EMPTY;
    if (mode == CIpAddrGenerator::kRange && high < low)
        return IDS_IP_RANGE_ORDER;
    return 0;
}

void CIpAddrChoice::ApplyTo(CIpAddrGenerator& rule) const
{
    // Writes the chosen mode's values and leaves the other modes' alone. It tests nothing itself,
    // so Check comes first.
    rule.mode = mode;
    if (mode == CIpAddrGenerator::kList) {
        rule.list_in_order = list_sequential;
        // The list gets its size before the entries, which are then set by index.
        rule.SetListSize(static_cast<int>(list.size()));
        for (size_t i = 0; i < list.size(); ++i)
            rule.SetListEntry(static_cast<int>(i), list[i]);
    } else if (mode == CIpAddrGenerator::kRange) {
        rule.SetRange(range_sequential, low, high);
    } else {
        rule.SetFixedAddress(single);
    }
}

// ---- list rows --------------------------------------------------------------------------

namespace {

// The layers of a frame, as far as it has them.
struct Layers {
    // These pointers borrow from the frame given to Peel and hold only as long as it lives
    // unchanged; null marks a layer it lacks.
    const CCustomHeader* custom = nullptr;
    const CEthernetHeader* ethernet = nullptr;
    const CPppHeader* ppp = nullptr;
    const CAtmHeader* atm = nullptr;
    const CIpPacket* ip = nullptr;
    const CTcpHeader* tcp = nullptr;
    const CDataPayload* data = nullptr;
};

Layers Peel(const CPayload& frame)
{
    Layers l;
    const CPayload* at = &frame;
    // A custom header is an outer layer, so the search goes on with what it carries, whereas the
    // kinds below exclude one another.
    if (auto* c = dynamic_cast<const CCustomFrame*>(at)) {
        l.custom = c->GetCustomHeader();
        at = c->GetPayload();
    }
    if (auto* e = dynamic_cast<const CEthernetFrame*>(at)) {
        l.ethernet = e->GetEthernetHeader();
        at = e->GetPayload();
    } else if (auto* p = dynamic_cast<const CPppFrame*>(at)) {
        l.ppp = p->GetPppHeader();
        at = p->GetPayload();
    } else if (auto* a = dynamic_cast<const CAtmFrame*>(at)) {
        l.atm = a->GetAtmHeader();
        at = a->GetIpPacket();
    }
    // A pool's packet matches none of the kinds above, so at is still the packet itself. A null at
    // gives a null ip.
    l.ip = dynamic_cast<const CIpPacket*>(at);
    if (l.ip) {
        if (const CTcpSegment* segment = l.ip->GetTcpSegment())
            l.tcp = segment->GetTcpHeader();
        l.data = l.ip->GetDataPayload();
    }
    return l;
}

std::string Bytes(const std::vector<uint8_t>& bytes)
{
    std::string text;
    for (size_t i = 0; i < bytes.size(); ++i)
        text += Format(i ? " %.2x" : "%.2x", bytes[i]);
    return text;
}

std::string SourceIp(const Layers& l)
{
    return l.ip && l.ip->GetIpHeader() ? l.ip->GetIpHeader()->FormatSourceAddr() : std::string();
}

std::string DestIp(const Layers& l)
{
    return l.ip && l.ip->GetIpHeader() ? l.ip->GetIpHeader()->FormatDestAddr() : std::string();
}

std::string Port(const Layers& l, int at)
{
    // at is the byte offset in the TCP header, 0 for the source port and 2 for the destination.
    // The text is hex: port 80 shows as "0050".
    return l.tcp ? Format("%.4x", l.tcp->Get16(at)) : std::string();
}

std::string Mac(const CEthernetHeader* h, bool dest)
{
    if (!h)
        return std::string();
    return dest ? h->FormatDestAddr() : h->FormatSourceAddr();
}

// An IP packet with an IP header and a data payload of its own, or (tcp)
// with a TCP segment of a TCP header and a data payload.
bool EditableIp(const CIpPacket* ip, bool tcp)
{
    if (!ip || !ip->GetIpHeader())
        return false;
    if (!tcp)
        return dynamic_cast<const CDataPayload*>(ip->GetPayload()) != nullptr;
    const CTcpSegment* segment = ip->GetTcpSegment();
    return segment && segment->GetTcpHeader() && segment->GetDataPayload();
}

bool EditableEthernet(const CPayload* payload, bool tcp)
{
    // A null payload fails the cast and so counts as not editable.
    auto* frame = dynamic_cast<const CEthernetFrame*>(payload);
    return frame && frame->GetEthernetHeader() && EditableIp(frame->GetIpPacket(), tcp);
}

}  // namespace

std::vector<std::string> FrameRowCells(FrameList list, const CPayload& frame)
{
    // Each list has a fixed number of cells, and a missing address, port or header leaves an empty
    // text in its place, so the later cells do not shift.
    const Layers l = Peel(frame);
    const std::string length = std::to_string(frame.GetSize());
    const std::string payload = DescribePayload(l.data);
    switch (list) {
    case FrameList::kEthernetIp:
        return {length, Mac(l.ethernet, true), Mac(l.ethernet, false), SourceIp(l), DestIp(l), payload};
    case FrameList::kEthernetTcpIp:
        return {length,
                Mac(l.ethernet, true),
                Mac(l.ethernet, false),
                SourceIp(l),
                DestIp(l),
                Port(l, 0),
                Port(l, 2),
                payload};
    case FrameList::kCustom:
        return {length,
                l.custom ? Bytes(l.custom->bytes) : std::string(),
                Mac(l.ethernet, true),
                Mac(l.ethernet, false),
                SourceIp(l),
                DestIp(l),
                payload};
    case FrameList::kPool: return {length, SourceIp(l), DestIp(l), payload};
    case FrameList::kAtm: {
        auto* pdu = dynamic_cast<const CAtmFrame*>(&frame);
        // The length shown for a PDU leaves out the cell header, unlike the frame's own size used
        // in the other lists.
        return {l.atm ? l.atm->FormatVpi() : std::string(),
                l.atm ? l.atm->FormatVci() : std::string(),
                pdu ? std::to_string(pdu->GetPduLength()) : length,
                SourceIp(l),
                DestIp(l),
                payload};
    }
    case FrameList::kPpp:
        return {length,      l.ppp ? l.ppp->FormatProtocol() : std::string(),
                SourceIp(l), DestIp(l),
                Port(l, 0),  Port(l, 2),
                payload};
    }
    return {};
}

bool CanEditFrame(FrameList list, const CPayload& frame)
{
    switch (list) {
    case FrameList::kEthernetIp: return EditableEthernet(&frame, false);
    case FrameList::kEthernetTcpIp: return EditableEthernet(&frame, true);
    case FrameList::kCustom: {
        auto* custom = dynamic_cast<const CCustomFrame*>(&frame);
        // The custom header must be followed by an Ethernet frame; one placed directly before an
        // IP packet is listed but cannot be edited.
        return custom && custom->GetCustomHeader() && EditableEthernet(custom->GetPayload(), false);
    }
    case FrameList::kPool: return true;
    case FrameList::kAtm: {
        auto* pdu = dynamic_cast<const CAtmFrame*>(&frame);
        return pdu && CAtmPduEdit::CanEdit(*pdu);
    }
    case FrameList::kPpp: {
        auto* ppp = dynamic_cast<const CPppFrame*>(&frame);
        // The PPP list needs a TCP header and data inside the IP packet, as its dialog rewrites
        // both.
        return ppp && ppp->GetPppHeader() && EditableIp(ppp->GetIpPacket(), true);
    }
    }
    return false;
}

std::vector<std::string> StreamRowCells(const CDataStream& stream)
{
    return {stream.name, std::to_string(stream.GetPacketCount()), stream.type_name};
}
