// Writes the first frames of every kind of stream for the outside decoders
// (tests/streams/stream_oracle.py): each stream is made as the frame
// dialogs make it, saved to its stream file in the folder given, read back
// from there, and generated; the image's packets (or, for ATM, their cells)
// go to stdout as JSON, one hex string each.
#include "gui/shell/core/error.h"
#include "gui/streams/builders.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

// Sends error messages to stderr, because stdout carries the JSON and a stray line would spoil it.
class PrintingBox : public IErrorBox {
public:
    void ShowErrorBox(const std::string&, const std::string& text) override
    {
        std::fprintf(stderr, "%s\n", text.c_str());
    }
};

// The first number becomes the highest byte: 10, 0, 0, 250 gives 0x0A0000FA. The casts come before
// the shifts, so that 192 << 24 is not worked out in a signed int.
constexpr uint32_t Addr(int a, int b, int c, int d)
{
    return static_cast<uint32_t>(a) << 24 | static_cast<uint32_t>(b) << 16 | static_cast<uint32_t>(c) << 8 |
           static_cast<uint32_t>(d);
}

constexpr int kFrames = 10;

// Settings shared by the makers that have an IP and a payload template. It sets the size limits
// last, so callers choose their size rule after this call.
template <class Maker>
void Common(Maker& maker)
{
    maker.ip.time_to_live = 64;
    maker.ip.identifier = 0x1234;
    maker.ip.source.mode = CIpAddrGenerator::kRange;
    maker.ip.source.SetRange(true, Addr(10, 0, 0, 250), Addr(10, 0, 1, 5));
    maker.ip.dest.SetFixedAddress(Addr(192, 168, 1, 1));
    maker.payload.pattern_type = kFillIncByte;
    maker.payload.across_packets = true;
    maker.SetSizeLimits();
}

template <class Maker>
void Tcp(Maker& maker)
{
    maker.tcp.source_port = 1024;
    maker.tcp.dest_port = 80;
    maker.tcp.sequence_number = 0x01020304;
    // Counted in 32-bit words: 5 * 4 = 20 bytes, a header without options.
    maker.tcp.data_offset = 5;
    // The PSH and ACK bits.
    maker.tcp.flags = 0x18;
    maker.tcp.window = 8192;
}

template <class Maker>
void Ethernet(Maker& maker)
{
    maker.ethernet.type_length = 0x0800;
    CMacAddr a;
    a.Parse("020000000001");
    maker.ethernet.dest.SetFixedAddr(a);
    // Four source addresses for ten frames, so the fifth frame starts the range again.
    maker.ethernet.source.mode = CMacAddrSource::kRange;
    maker.ethernet.source.range_min.Parse("020000000010");
    maker.ethernet.source.range_max.Parse("020000000013");
}

// Takes the frames by value and hands each to the stream. AddPacket wants a reference to a
// base-class pointer, so every frame is moved into one first.
template <class Frames>
void Fill(CDataStream& stream, Frames frames)
{
    for (auto& f : frames) {
        std::unique_ptr<CPayload> p = std::move(f);
        stream.AddPacket(p);
    }
}

// PDUs around TCP/IP packets of growing size, with or without LLC/SNAP.
void FillAtm(CDataStream& stream, bool llc)
{
    // One maker serves all PDUs, so the fill value carries on from packet to packet.
    CEnetTcpIpFrameMaker maker;
    Common(maker);
    Tcp(maker);
    maker.sizes.mode = CFrameSizeGenerator::kIncrement;
    maker.sizes.increment_from = 18 + 40;
    maker.sizes.increment_to = 18 + 1500;
    for (int i = 0; i < kFrames; ++i) {
        // Each pass makes a batch of one frame, and raising the start by 23 makes the packets
        // grow: the IP packet has 40 bytes for i = 0, 63 for i = 1 and 247 for i = 9. The 18 is
        // the Ethernet overhead, which is left behind.
        maker.sizes.increment_from = static_cast<uint32_t>(18 + 40 + 23 * i);
        auto frame = std::move(maker.Create(1)[0]);
        auto sdu = std::make_unique<CCsSduInfoField>();
        // Only the IP packet is copied into the SDU; the Ethernet frame around it is thrown away
        // at the end of the pass.
        sdu->packet->CopyFrom(*frame->GetIpPacket());
        if (llc) {
            auto h = std::make_unique<CLlcSnapHeader>();
            h->SetLlc(0xAAAA03);
            h->SetOui(0);
            h->SetPid(0x0800);
            sdu->SetLlcSnapHeader(std::move(h));
        }
        auto pdu = std::make_unique<CAtmFrame>();
        pdu->GetAtmHeader()->SetVpi(0x12);
        pdu->GetAtmHeader()->SetVci(0x3456);
        pdu->SetPayload(std::move(sdu));
        std::unique_ptr<CPayload> p = std::move(pdu);
        stream.AddPacket(p);
    }
}

std::string Hex(const uint8_t* data, int n)
{
    std::string s;
    for (int i = 0; i < n; ++i) {
        // Room for two digits and the terminating null.
        char b[3];
        std::snprintf(b, sizeof b, "%02x", data[i]);
        s += b;
    }
    return s;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s folder\n", argv[0]);
        return 2;
    }
    PrintingBox box;
    // The box is a local of main and so outlives every save and load below, which may report
    // through it.
    ErrorReporter().SetBox(&box);
    const std::string dir = std::string(argv[1]) + "/";

    struct Kind {
        const char* name;
        const char* type;
        int link;   // the capture's link type
        // Must equal the length of the custom header, 3 bytes, for the capture to begin at the
        // Ethernet header.
        int strip;  // leading bytes no decoder knows (the custom header)
        bool cells;
    };
    // The two PPP rows share a stream type and differ only in the width of the protocol field,
    // chosen by name below. The two ATM rows likewise differ only in LLC/SNAP.
    const Kind kinds[] = {
        {"ethernet_ip", "Ethernet IP", 1, 0, false},
        {"ethernet_tcp_ip", "Ethernet TCP/IP", 1, 0, false},
        {"ppp_tcp_ip", "PPP TCP/IP", 9, 0, false},
        {"ppp8_tcp_ip", "PPP TCP/IP", 9, 0, false},
        {"custom_ethernet_ip", "Custom Ethernet IP", 1, 3, false},
        {"atm_llc_snap", "ATM", 100, 0, true},
        {"atm_vcmux", "ATM", 101, 0, true},
        {"ip_pool", "IP Packets", 101, 0, false},
    };
    std::printf("[\n");
    bool first = true;
    for (const Kind& k : kinds) {
        std::unique_ptr<CDataStream> made = CDataStreamsMgr::CreateStream(k.name, k.type);
        const std::string name = k.name;
        if (name == "ethernet_ip" || name == "ip_pool") {
            CEnetIpFrameMaker maker;
            Common(maker);
            Ethernet(maker);
            maker.ip.protocol = 253;  // data that no decoder reads as TCP
            maker.sizes.mode = CFrameSizeGenerator::kIncrement;
            maker.sizes.increment_from = 60;
            maker.sizes.increment_to = 1514;
            auto frames = maker.Create(kFrames);
            // The pool takes the IP packets out of the Ethernet frames, so its sizes are 18 less:
            // 42, 43 and so on.
            if (name == "ip_pool") {
                for (auto& f : frames) {
                    auto packet = std::make_unique<CIpPacket>();
                    packet->CopyFrom(*f->GetIpPacket());
                    std::unique_ptr<CPayload> p = std::move(packet);
                    made->AddPacket(p);
                }
            } else {
                Fill(*made, std::move(frames));
            }
        } else if (name == "ethernet_tcp_ip") {
            CEnetTcpIpFrameMaker maker;
            Common(maker);
            Tcp(maker);
            Ethernet(maker);
            maker.sizes.mode = CFrameSizeGenerator::kRandom;
            // The smallest size allowed, a frame with headers and no data.
            maker.sizes.random_min = 58;
            maker.sizes.random_max = 1514;
            Fill(*made, maker.Create(kFrames));
        } else if (name == "ppp_tcp_ip" || name == "ppp8_tcp_ip") {
            CPppTcpIpFrameMaker maker;
            Common(maker);
            Tcp(maker);
            maker.ppp.is_16_bit = name == "ppp_tcp_ip";
            maker.ppp.SetProtocol(0x0021);
            maker.sizes.mode = CFrameSizeGenerator::kIncrement;
            // With the two-byte protocol this is headers only; with the one-byte form it leaves
            // one data byte.
            maker.sizes.increment_from = 42;
            maker.sizes.increment_to = 1500;
            Fill(*made, maker.Create(kFrames));
        } else if (name == "custom_ethernet_ip") {
            CCustomEnetIpFrameMaker maker;
            // Set before Common, whose call of SetSizeLimits counts these bytes.
            maker.custom.bytes = {0xC0, 0xFF, 0xEE};
            Common(maker);
            maker.ip.protocol = 253;
            Ethernet(maker);
            maker.sizes.fixed_size = 200;
            // The cast holds because this name goes with the type "Custom Ethernet IP" in the
            // table. The 3 has to match the length of custom.bytes.
            static_cast<CCustomEnetIpStream&>(*made).header_size = 3;
            Fill(*made, maker.Create(kFrames));
        } else {
            FillAtm(*made, name == "atm_llc_snap");
        }
        made->file_path = dir + name + ".strm";
        // A failure ends the program with the JSON unfinished, so the caller has to look at the
        // exit code.
        if (!made->Save())
            return 1;
        // The stream printed is the one read back from the file, not the one made above, so saving
        // and loading are covered as well.
        CDataStreamsMgr mgr;
        std::unique_ptr<CDataStream> stream;
        if (!mgr.LoadStreamFile(made->file_path, stream))
            return 1;
        // Builds the image whose descriptors are read below.
        stream->Generate();
        // The comma goes in front of every object but the first, since JSON allows none after the
        // last.
        std::printf("%s{\"name\": \"%s\", \"link\": %d, \"strip\": %d, \"cells\": %s, \"packets\": [\n",
                    first ? "" : ",\n", k.name, k.link, k.strip, k.cells ? "true" : "false");
        first = false;
        const auto& descriptors = stream->GetDescriptors();
        for (size_t i = 0; i < descriptors.size(); ++i) {
            std::printf("  [");
            // Each descriptor becomes an array with one hex string for each of its segments.
            for (int s = 0; s < descriptors[i].segment_count; ++s) {
                const CSegment& seg = descriptors[i].segments[static_cast<size_t>(s)];
                std::printf("%s\"%s\"", s ? ", " : "", Hex(seg.data, seg.length).c_str());
            }
            std::printf("]%s\n", i + 1 < descriptors.size() ? "," : "");
        }
        std::printf("]}");
    }
    std::printf("\n]\n");
    return 0;
}
