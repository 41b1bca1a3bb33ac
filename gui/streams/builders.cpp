/*
 * Turns the dialogs' templates into batches of frames, IP packets and AAL5 PDUs, and rewrites
 * single existing ones in place. Lengths are worked out from the outside in: a whole size is
 * given, each layer takes off its own overhead, and the payload template fills what remains. The
 * frame makers' SetSizeLimits measures a sample without payload bytes, so that the sizes drawn
 * later leave room for the headers. An IP header has to exist before the TCP header that uses its
 * addresses, both when making and when rewriting, and a rewrite updates the checksums after the
 * payload.
 */
#include "gui/streams/builders.h"

#include <functional>

namespace {

// An IP packet of a header and a payload.
std::unique_ptr<CIpPacket> IpPacket(std::unique_ptr<CIpHeader> header, std::unique_ptr<CPayload> payload)
{
    // A null payload is allowed: the size samples pass one to stand for an IP packet with nothing
    // after its header.
    auto packet = std::make_unique<CIpPacket>();
    packet->SetHeader(std::move(header));
    packet->SetPayload(std::move(payload));
    return packet;
}

// A TCP segment for the IP header's addresses, tcp_length bytes long.
std::unique_ptr<CTcpSegment> TcpSegment(CTcpHeaderTemplate& tcp, CDataPayloadTemplate& payload,
                                        const CIpHeader& ip, int tcp_length)
{
    // tcp_length counts header and data together, so it must be at least CTcpHeader::kSize. With a
    // 20-byte TCP header, 60 leaves 40 data bytes.
    auto segment = std::make_unique<CTcpSegment>();
    segment->SetHeader(tcp.CreateHeader(ip.GetSourceAddr(), ip.GetDestAddr(), tcp_length));
    segment->SetPayload(payload.CreatePayload(tcp_length - CTcpHeader::kSize));
    return segment;
}

void SetLimits(CFrameSizeGenerator& sizes, const CPayload& sample)
{
    // The range is read from the sample as it stands, so the sample's headers must already be in
    // place to be counted in the minimum.
    int min = 0, max = 0;
    sample.GetSizeRange(min, max);
    sizes.SetMinSize(static_cast<uint32_t>(min));
    sizes.SetMaxSize(static_cast<uint32_t>(max));
}

// Rewrites an edited IP packet (headers and payload) for its new length.
void ApplyToIpPacket(CIpHeaderTemplate& ip, CTcpHeaderTemplate* tcp, CDataPayloadTemplate& payload,
                     CIpPacket& packet, int length)
{
    CIpHeader* header = packet.GetIpHeader();
    if (!header)
        return;
    // Filled first, because the TCP template below takes the addresses from this header and rest
    // is measured from it.
    ip.FillHeader(*header, length);
    int rest = length - header->GetSize();
    // A TCP header read from a file into a frame kind without one is kept
    // as it is, but still takes its room.
    CTcpSegment* segment = packet.GetTcpSegment();
    if (segment && segment->GetTcpHeader()) {
        if (tcp)
            tcp->FillHeader(*segment->GetTcpHeader(), header->GetSourceAddr(), header->GetDestAddr(), rest);
        rest -= CTcpHeader::kSize;
    }
    // rest now counts data bytes only: a 100-byte packet with 20-byte IP and TCP headers leaves
    // 60, and one without TCP leaves 80.
    if (CDataPayload* data = packet.GetDataPayload())
        payload.FillPayload(*data, rest);
    // Comes last, since the checksums cover bytes that the fills above may have changed.
    packet.UpdateChecksums();
}

}  // namespace

// ---- Ethernet IP and Ethernet TCP/IP ------------------------------------------------

namespace {

// What an Ethernet frame's IP packet carries, for its IP header and the
// bytes left after it.
using MakeInner = std::function<std::unique_ptr<CPayload>(const CIpHeader&, int rest)>;

// Both Ethernet makers share this loop and differ only in inner. The payload argument serves just
// to restart the pattern; inner draws its bytes from the maker's own template, so both must be the
// same object.
std::vector<std::unique_ptr<CEthernetFrame>>
EthernetFrames(CEthernetHeaderTemplate& ethernet, CIpHeaderTemplate& ip, CDataPayloadTemplate& payload,
               CFrameSizeGenerator& sizes, int count, const MakeInner& inner)
{
    sizes.Reset();
    ethernet.ResetAddressSequences();
    ip.ResetAddressSequences();
    payload.Reset();
    std::vector<std::unique_ptr<CEthernetFrame>> frames;
    for (int i = 0; i < count; ++i) {
        auto frame = std::make_unique<CEthernetFrame>();
        frame->SetHeader(ethernet.CreateHeader());
        const int size = static_cast<int>(sizes.GetNextSize());
        // size is the whole frame and length the IP packet's share of it: an overhead of 18 bytes
        // would turn 118 into 100. The overhead is asked for after the frame has its header.
        const int length = size - frame->GetOverheadSize();
        std::unique_ptr<CIpHeader> header = ip.CreateHeader(length);
        // inner reads the header through a reference, so it has to run before the header is moved
        // into the packet.
        std::unique_ptr<CPayload> carried = inner(*header, length - header->GetSize());
        frame->SetPayload(IpPacket(std::move(header), std::move(carried)));
        frame->SetSize(size);
        frames.push_back(std::move(frame));
    }
    return frames;
}

// A frame with an empty payload inside its IP packet's.
std::unique_ptr<CEthernetFrame> EthernetSample(std::unique_ptr<CPayload> inner)
{
    auto sample = std::make_unique<CEthernetFrame>();
    sample->SetHeader(std::make_unique<CEthernetHeader>());
    sample->SetPayload(IpPacket(std::make_unique<CIpHeader>(), std::move(inner)));
    return sample;
}

void ApplyToEthernet(CEthernetHeaderTemplate& ethernet, CIpHeaderTemplate& ip, CTcpHeaderTemplate* tcp,
                     CDataPayloadTemplate& payload, CEthernetFrame& frame, int size)
{
    // Missing layers are skipped, not created: a frame without an Ethernet header still has its IP
    // packet rewritten.
    if (CEthernetHeader* header = frame.GetEthernetHeader())
        ethernet.FillHeader(*header);
    if (CIpPacket* packet = frame.GetIpPacket())
        ApplyToIpPacket(ip, tcp, payload, *packet, size - frame.GetOverheadSize());
}

}  // namespace

void CEnetIpFrameMaker::SetSizeLimits()
{
    SetLimits(sizes, *EthernetSample(nullptr));
}

std::vector<std::unique_ptr<CEthernetFrame>> CEnetIpFrameMaker::Create(int count)
{
    // The IP header goes unused, as a plain payload needs only its length.
    return EthernetFrames(ethernet, ip, payload, sizes, count,
                          [&](const CIpHeader&, int rest) { return payload.CreatePayload(rest); });
}

void CEnetIpFrameMaker::Apply(CEthernetFrame& frame, int size)
{
    ApplyToEthernet(ethernet, ip, nullptr, payload, frame, size);
}

void CEnetTcpIpFrameMaker::SetSizeLimits()
{
    // The sample holds a TCP header without data, so the minimum makes room for that header and
    // rest cannot leave a negative data length.
    auto segment = std::make_unique<CTcpSegment>();
    segment->SetHeader(std::make_unique<CTcpHeader>());
    SetLimits(sizes, *EthernetSample(std::move(segment)));
}

std::vector<std::unique_ptr<CEthernetFrame>> CEnetTcpIpFrameMaker::Create(int count)
{
    // The TCP template has no sequence to restart.
    return EthernetFrames(ethernet, ip, payload, sizes, count, [&](const CIpHeader& header, int rest) {
        return TcpSegment(tcp, payload, header, rest);
    });
}

void CEnetTcpIpFrameMaker::Apply(CEthernetFrame& frame, int size)
{
    ApplyToEthernet(ethernet, ip, &tcp, payload, frame, size);
}

// ---- PPP TCP/IP -----------------------------------------------------------------------

void CPppTcpIpFrameMaker::SetSizeLimits()
{
    auto segment = std::make_unique<CTcpSegment>();
    segment->SetHeader(std::make_unique<CTcpHeader>());
    CPppFrame sample;
    sample.SetHeader(std::make_unique<CPppHeader>());
    sample.SetPayload(IpPacket(std::make_unique<CIpHeader>(), std::move(segment)));
    SetLimits(sizes, sample);
}

std::vector<std::unique_ptr<CPppFrame>> CPppTcpIpFrameMaker::Create(int count)
{
    sizes.Reset();
    ip.ResetAddressSequences();
    std::vector<std::unique_ptr<CPppFrame>> frames;
    for (int i = 0; i < count; ++i) {
        const int size = static_cast<int>(sizes.GetNextSize());
        // Each frame gets its own copy of the one PPP header, whose size is all that separates the
        // frame's length from the IP packet's.
        auto header = std::make_unique<CPppHeader>(ppp);
        const int length = size - header->GetSize();
        std::unique_ptr<CIpHeader> ip_header = ip.CreateHeader(length);
        // Built while ip_header still owns the header; within the IpPacket call below, the move
        // could come first and leave a null pointer to read.
        auto segment = TcpSegment(tcp, payload, *ip_header, length - ip_header->GetSize());
        auto frame = std::make_unique<CPppFrame>();
        frame->SetHeader(std::move(header));
        frame->SetPayload(IpPacket(std::move(ip_header), std::move(segment)));
        frame->SetSize(size);
        frames.push_back(std::move(frame));
    }
    return frames;
}

void CPppTcpIpFrameMaker::Apply(CPppFrame& frame, int size)
{
    CPppHeader* header = frame.GetPppHeader();
    // Without a PPP header the IP packet is left alone too, because its new length is worked out
    // from that header's size.
    if (!header)
        return;
    *header = ppp;
    if (CIpPacket* packet = frame.GetIpPacket())
        ApplyToIpPacket(ip, &tcp, payload, *packet, size - header->GetSize());
}

// ---- custom Ethernet IP -----------------------------------------------------------------

void CCustomEnetIpFrameMaker::SetSizeLimits()
{
    // The sample includes the custom header at its present length, so the limits have to be set
    // again whenever that length changes.
    CCustomFrame sample;
    sample.SetHeader(custom.Clone());
    sample.SetPayload(EthernetSample(nullptr));
    SetLimits(sizes, sample);
}

std::vector<std::unique_ptr<CCustomFrame>> CCustomEnetIpFrameMaker::Create(int count)
{
    sizes.Reset();
    ethernet.ResetAddressSequences();
    ip.ResetAddressSequences();
    payload.Reset();
    std::vector<std::unique_ptr<CCustomFrame>> frames;
    for (int i = 0; i < count; ++i) {
        const int size = static_cast<int>(sizes.GetNextSize());
        // Two frames are nested here: with 4 custom bytes and a size of 100, the Ethernet frame is
        // 96 bytes long, and its own overhead comes off that to give the IP length.
        const int outer = custom.GetSize();
        auto ethernet_frame = std::make_unique<CEthernetFrame>();
        ethernet_frame->SetHeader(ethernet.CreateHeader());
        const int length = size - outer - ethernet_frame->GetOverheadSize();
        std::unique_ptr<CIpHeader> header = ip.CreateHeader(length);
        // Computed ahead of the call below: the order in which arguments are evaluated is not
        // fixed, so header could already be moved from there.
        const int data = length - header->GetSize();
        ethernet_frame->SetPayload(IpPacket(std::move(header), payload.CreatePayload(data)));
        ethernet_frame->SetSize(size - outer);
        auto frame = std::make_unique<CCustomFrame>();
        frame->SetHeader(custom.Clone());
        frame->SetPayload(std::move(ethernet_frame));
        frame->SetSize(size);
        frames.push_back(std::move(frame));
    }
    return frames;
}

void CCustomEnetIpFrameMaker::Apply(CCustomFrame& frame, int size)
{
    // The assignment takes over the template's length as well as its bytes, so the subtraction
    // below fits even if the frame's header had another length before.
    if (CCustomHeader* header = frame.GetCustomHeader())
        *header = custom;
    if (CEthernetFrame* ethernet_frame = frame.GetEthernetFrame())
        ApplyToEthernet(ethernet, ip, nullptr, payload, *ethernet_frame, size - custom.GetSize());
}

// ---- IP packet pools ------------------------------------------------------------------

void CIpPacketMaker::SetSizeLimits()
{
    // Fixed limits: no sample packet is measured here.
    sizes.SetMinSize(20);
    sizes.SetMaxSize(1500);
}

std::vector<std::unique_ptr<CIpPacket>> CIpPacketMaker::Create(int count)
{
    sizes.Reset();
    ip.ResetAddressSequences();
    payload.Reset();
    std::vector<std::unique_ptr<CIpPacket>> packets;
    for (int i = 0; i < count; ++i) {
        // With no frame around it, the drawn size is the IP packet's whole length: 60 with a
        // 20-byte header leaves 40 payload bytes.
        const int size = static_cast<int>(sizes.GetNextSize());
        std::unique_ptr<CIpHeader> header = ip.CreateHeader(size);
        const int data = size - header->GetSize();
        packets.push_back(IpPacket(std::move(header), payload.CreatePayload(data)));
    }
    return packets;
}

// ---- AAL5 PDUs --------------------------------------------------------------------------

void CAtmPduMaker::SizeLimits(int& min, int& max)
{
    // The range is for the IP packet alone; the LLC/SNAP header and the AAL5 trailer come on top
    // of it.
    IpPacket(std::make_unique<CIpHeader>(), nullptr)->GetSizeRange(min, max);
}

std::unique_ptr<CAtmFrame> CAtmPduMaker::CreateSingle()
{
    ip.ResetAddressSequences();
    payload.Reset();
    // The caller keeps ip_size within SizeLimits. The initial 64 with a 20-byte header makes 44
    // payload bytes.
    const int size = static_cast<int>(ip_size);
    std::unique_ptr<CIpHeader> header = ip.CreateHeader(size);
    const int data = size - header->GetSize();
    return MakePdu(IpPacket(std::move(header), payload.CreatePayload(data)));
}

std::vector<std::unique_ptr<CAtmFrame>> CAtmPduMaker::CreateFromPool(const CIpPacketPool& pool)
{
    std::vector<std::unique_ptr<CAtmFrame>> frames;
    for (const auto& p : pool.Packets()) {
        // Entries that are not IP packets are passed over, so the result can be shorter than the
        // pool. The ip and payload templates play no part here.
        auto* source = dynamic_cast<const CIpPacket*>(p.get());
        if (!source)
            continue;
        auto packet = std::make_unique<CIpPacket>();
        packet->CopyFrom(*source);
        frames.push_back(MakePdu(std::move(packet)));
    }
    return frames;
}

std::unique_ptr<CAtmFrame> CAtmPduMaker::MakePdu(std::unique_ptr<CIpPacket> packet) const
{
    auto frame = std::make_unique<CAtmFrame>();
    *frame->GetAtmHeader() = header;
    auto sdu = std::make_unique<CCsSduInfoField>();
    if (use_llc_snap)
        sdu->SetLlcSnapHeader(std::make_unique<CLlcSnapHeader>(llc_snap));
    sdu->packet = std::move(packet);
    // Has to follow the LLC/SNAP header and the packet, because the trailer and cell count are
    // worked out from the CS-SDU handed over here. A 64-byte packet with LLC/SNAP gives 72 bytes,
    // 80 with the 8 fixed trailer bytes, padded to 96: two cells.
    frame->SetPayload(std::move(sdu));
    return frame;
}

bool CAtmPduEdit::CanEdit(const CAtmFrame& frame)
{
    // The IP packet's direct payload is tested, so data lying inside a TCP segment does not count.
    // A missing CS-SDU gives a null packet and so false.
    CIpPacket* packet = frame.GetIpPacket();
    return frame.GetAtmHeader() && packet && packet->GetIpHeader() &&
           dynamic_cast<const CDataPayload*>(packet->GetPayload());
}

void CAtmPduEdit::Load(const CAtmFrame& frame)
{
    // The parts are dereferenced here without tests, which is why CanEdit must have accepted the
    // PDU first.
    header = *frame.GetAtmHeader();
    const CCsSduInfoField* sdu = frame.GetCsSdu();
    use_llc_snap = sdu->HasLlcSnap();
    // A PDU without LLC/SNAP puts the default header in the copy, so nothing stays from a PDU
    // loaded earlier.
    llc_snap = use_llc_snap ? *sdu->llc_snap : CLlcSnapHeader();
    const CIpPacket& packet = *sdu->packet;
    ip.LoadFromHeader(*packet.GetIpHeader());
    ip.SetFixedMode(true);
    payload.LoadFromPayload(*packet.GetDataPayload());
    size = static_cast<uint32_t>(packet.GetSize());
    // At this smallest size the IP packet keeps its header and has no payload bytes.
    min_size = packet.GetIpHeader()->GetSize();
}

void CAtmPduEdit::Apply(CAtmFrame& frame)
{
    *frame.GetAtmHeader() = header;
    CCsSduInfoField& sdu = *frame.GetCsSdu();
    ApplyToIpPacket(ip, nullptr, payload, *sdu.packet, static_cast<int>(size));
    sdu.SetLlcSnapHeader(use_llc_snap ? std::make_unique<CLlcSnapHeader>(llc_snap) : nullptr);
    // The CS-SDU was changed in place, without going through SetPayload, so the trailer and cell
    // count have to be brought up to date here.
    frame.Recompute();
}
