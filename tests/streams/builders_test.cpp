// Making frames in batches and rewriting an edited one: the sizes of every
// layer, the order in which addresses are drawn, the limits of the size
// rule, and the rule itself.
#include "gui/streams/builders.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// IpSwitches() and TcpComputeChecksum() hand out references to settings shared by the whole
// program, so a test that changes one would affect the tests that run after it. The fixture puts
// both back to their defaults before and after each test.
class Builders : public ::testing::Test {
protected:
    void SetUp() override
    {
        IpSwitches() = CIpSwitches();
        TcpComputeChecksum() = true;
    }
    // Running the reset again here matters for the plain TEST cases further down, which do not use
    // this fixture and would otherwise inherit a switch turned off above.
    void TearDown() override { SetUp(); }
};

// Sums the 20 header bytes with the stored checksum included. A correct header folds to 0xFFFF,
// whose ones' complement is 0. The fixed 20 means that IP options would not be covered.
bool IpChecksumGood(const CIpPacket& p)
{
    return OnesComplement(OnesSum(p.GetIpHeader()->bytes, 20)) == 0;
}

TEST_F(Builders, EthernetIpFramesOfAFixedSize)
{
    CEnetIpFrameMaker maker;
    maker.SetSizeLimits();
    // 18 bytes of Ethernet overhead plus a 20-byte IP header with no data.
    EXPECT_EQ(maker.sizes.smallest, 38u);
    // The largest IP packet, 65535 bytes, plus the same 18.
    EXPECT_EQ(maker.sizes.largest, 65553u);
    maker.sizes.fixed_size = 64;
    auto frames = maker.Create(3);
    ASSERT_EQ(frames.size(), 3u);
    for (const auto& f : frames) {
        EXPECT_EQ(f->GetSize(), 64);
        // Each layer takes its share of the 64 bytes: 64 - 18 = 46 for the IP packet, and 46 - 20
        // = 26 for its data.
        EXPECT_EQ(f->GetIpPacket()->GetIpHeader()->GetTotalLength(), 46);
        EXPECT_EQ(f->GetIpPacket()->GetDataPayload()->GetSize(), 26);
        EXPECT_TRUE(IpChecksumGood(*f->GetIpPacket()));
    }

    // Edited to 100 bytes.
    maker.Apply(*frames[0], 100);
    // The new size comes from the argument of Apply, not from maker.sizes, which still says 64.
    // The layers follow it: 100 - 18 = 82 and 82 - 20 = 62.
    EXPECT_EQ(frames[0]->GetSize(), 100);
    EXPECT_EQ(frames[0]->GetIpPacket()->GetIpHeader()->GetTotalLength(), 82);
    EXPECT_EQ(frames[0]->GetIpPacket()->GetDataPayload()->GetSize(), 62);
}

TEST_F(Builders, ALengthTheUserFixedIsStillCoveredByTheChecksum)
{
    // With the length switch off, SetSize still writes the real length;
    // the checksum then covers that length, not the template's.
    IpSwitches().compute_packet_length = false;
    CEnetIpFrameMaker maker;
    // Differs on purpose from the real length, 64 - 18 = 46, so the check below shows which of the
    // two ended up in the header.
    maker.ip.total_length = 20;
    maker.sizes.fixed_size = 64;
    auto frames = maker.Create(1);
    EXPECT_EQ(frames[0]->GetIpPacket()->GetIpHeader()->GetTotalLength(), 46);
    EXPECT_TRUE(IpChecksumGood(*frames[0]->GetIpPacket()));
    // An edit takes the length from the template.
    maker.ip.total_length = 33;
    // An 80-byte frame holds a 62-byte IP packet, so a header that says 33 can only have it from
    // the template. The checksum must be right for the 33 too.
    maker.Apply(*frames[0], 80);
    EXPECT_EQ(frames[0]->GetIpPacket()->GetIpHeader()->GetTotalLength(), 33);
    EXPECT_TRUE(IpChecksumGood(*frames[0]->GetIpPacket()));
}

TEST_F(Builders, EachBatchRestartsItsAddressSequences)
{
    CEnetIpFrameMaker maker;
    maker.sizes.fixed_size = 60;
    maker.ip.source.mode = CIpAddrGenerator::kList;
    maker.ip.source.list = {0x0A000001, 0x0A000002};
    // Three frames draw from a list of two, so the third wraps to the first address. A second
    // batch that carried on from there would begin with 0x0A000002; the equal result in both
    // passes shows the restart.
    for (int batch = 0; batch < 2; ++batch) {
        std::vector<uint32_t> got;
        for (const auto& f : maker.Create(3))
            got.push_back(f->GetIpPacket()->GetIpHeader()->GetSourceAddr());
        EXPECT_EQ(got, (std::vector<uint32_t>{0x0A000001, 0x0A000002, 0x0A000001}));
    }
}

TEST_F(Builders, MacRangesCountThroughTheirRangeAndStartAgain)
{
    CEnetIpFrameMaker maker;
    maker.sizes.fixed_size = 60;
    // Both rules get the same range first; the source is then moved to 20 to 22, so that a mix-up
    // of the two addresses would show in the results.
    for (CMacAddrSource* rule : {&maker.ethernet.dest, &maker.ethernet.source}) {
        rule->mode = CMacAddrSource::kRange;
        rule->range_min.Parse("000000000010");
        rule->range_max.Parse("000000000012");
    }
    maker.ethernet.source.range_min.Parse("000000000020");
    maker.ethernet.source.range_max.Parse("000000000022");
    // Each range holds three addresses, both ends included, so a fourth frame is needed to see the
    // wrap to the first one.
    auto frames = maker.Create(4);
    EXPECT_EQ(frames[3]->GetEthernetHeader()->FormatDestAddr(), "000000000010");
    // Frame index 2 is the third draw and gets the top of the range; index 3 starts over.
    EXPECT_EQ(frames[2]->GetEthernetHeader()->FormatSourceAddr(), "000000000022");
    EXPECT_EQ(frames[3]->GetEthernetHeader()->FormatSourceAddr(), "000000000020");
}

TEST_F(Builders, TcpFramesAreBuiltForTheirOwnAddresses)
{
    CEnetTcpIpFrameMaker maker;
    maker.SetSizeLimits();
    // 18 for Ethernet, 20 for the IP header and 20 for the TCP header.
    EXPECT_EQ(maker.sizes.smallest, 58u);
    maker.sizes.mode = CFrameSizeGenerator::kIncrement;
    // Three frames take the sizes 64, 65 and 66. Without the 58 bytes of headers that leaves 6, 7
    // and 8 data bytes, which is the 6 + i below.
    maker.sizes.increment_from = 64;
    maker.sizes.increment_to = 70;
    maker.ip.source.mode = CIpAddrGenerator::kRange;
    maker.ip.source.SetRange(true, 0x0A000001, 0x0A000009);
    maker.payload.pattern_type = kFillIncByte;
    auto frames = maker.Create(3);
    for (size_t i = 0; i < frames.size(); ++i) {
        const CIpPacket& ip = *frames[i]->GetIpPacket();
        EXPECT_EQ(ip.GetIpHeader()->GetSourceAddr(), 0x0A000001 + i);
        EXPECT_EQ(ip.GetTcpSegment()->GetDataPayload()->GetSize(), static_cast<int>(6 + i));
        // The checksum a receiver computes over this frame's addresses.
        CTcpSegment copy;
        // Header and payload are cloned, so that computing the checksum again leaves the frame
        // under test as it was made.
        copy.SetHeader(ip.GetTcpSegment()->GetHeader()->Clone());
        copy.SetPayload(ip.GetTcpSegment()->GetPayload()->Clone());
        // Overwrites the cloned checksum first. Without this the comparison would pass even if
        // UpdateChecksum wrote nothing.
        copy.GetTcpHeader()->SetChecksum(0x1111);
        // The source address differs from frame to frame and is part of the TCP checksum, so a
        // checksum worked out for another frame's address would not match. The 0 is the
        // destination, which this test leaves at its default.
        copy.UpdateChecksum(ip.GetIpHeader()->GetSourceAddr(), 0);
        // Offset 16 is the checksum field of a TCP header.
        EXPECT_EQ(copy.GetTcpHeader()->Get16(16), ip.GetTcpSegment()->GetTcpHeader()->Get16(16));
    }
    const CIpPacket& first = *frames[0]->GetIpPacket();
    // 64 - 18 = 46 for the IP packet, of which 46 - 20 = 26 belong to the TCP segment.
    EXPECT_EQ(first.GetIpHeader()->GetTotalLength(), 46);
    EXPECT_EQ(first.GetTcpSegment()->GetSize(), 26);

    maker.Apply(*frames[0], 100);
    EXPECT_EQ(frames[0]->GetSize(), 100);
    // 100 less the 58 bytes of headers.
    EXPECT_EQ(frames[0]->GetIpPacket()->GetTcpSegment()->GetDataPayload()->GetSize(), 42);
}

TEST_F(Builders, PppFramesWithBothProtocolWidths)
{
    CPppTcpIpFrameMaker maker;
    maker.SetSizeLimits();
    // Two protocol bytes and two headers of 20 bytes each; the upper limit is likewise 65535 + 2.
    EXPECT_EQ(maker.sizes.smallest, 42u);
    EXPECT_EQ(maker.sizes.largest, 65537u);
    maker.sizes.fixed_size = 100;
    maker.ppp.SetProtocol(0x21);
    for (bool wide : {true, false}) {
        // The frame stays at 100 bytes whatever the width, so the byte saved by the narrow
        // protocol field goes to the IP packet: 100 - 2 = 98 or 100 - 1 = 99, and after 40 bytes
        // of headers 58 or 59 data bytes.
        maker.ppp.is_16_bit = wide;
        auto frames = maker.Create(3);
        for (const auto& f : frames) {
            Bytes b = f->Bytes();
            ASSERT_EQ(b.size(), 100u);
            // The 0x45 that follows is the first byte of the IP header (version 4, five 32-bit
            // words), which proves where the protocol field ends.
            EXPECT_EQ(wide ? Bytes(b.begin(), b.begin() + 3) : Bytes(b.begin(), b.begin() + 2),
                      wide ? (Bytes{0x00, 0x21, 0x45}) : (Bytes{0x21, 0x45}));
            EXPECT_EQ(f->GetIpPacket()->GetIpHeader()->GetTotalLength(), wide ? 98 : 99);
            EXPECT_EQ(f->GetIpPacket()->GetDataPayload()->GetSize(), wide ? 58 : 59);
        }
    }
}

TEST_F(Builders, PppBatchesCarryTheFillValueOn)
{
    CPppTcpIpFrameMaker maker;
    maker.sizes.fixed_size = 43;  // one payload byte
    maker.payload.pattern_type = kFillIncByte;
    maker.payload.across_packets = true;
    // The frames are dropped at once; the call is made for its effect on the fill value. Its two
    // single data bytes use up 0 and 1, so the next batch must begin with 2. Unlike the address
    // sequences, the fill does not start again with each batch.
    maker.Create(2);
    auto next = maker.Create(1);
    EXPECT_EQ(next[0]->GetIpPacket()->GetDataPayload()->bytes, (Bytes{2}));
}

TEST_F(Builders, CustomFramesCarryTheirHeaderOutside)
{
    CCustomEnetIpFrameMaker maker;
    // The header's size has to be known before SetSizeLimits, which counts it: 3 + 18 + 20 = 41.
    maker.custom.SetSize(3);
    maker.SetSizeLimits();
    EXPECT_EQ(maker.sizes.smallest, 41u);
    maker.sizes.fixed_size = 64;
    auto frames = maker.Create(5);
    ASSERT_EQ(frames.size(), 5u);
    for (const auto& f : frames) {
        EXPECT_EQ(f->GetSize(), 64);
        // The custom header lies in front of the Ethernet frame and counts towards the 64: 64 - 3
        // = 61, then 61 - 18 = 43 for IP and 43 - 20 = 23 for its data.
        EXPECT_EQ(f->GetEthernetFrame()->GetSize(), 61);
        EXPECT_EQ(f->GetIpPacket()->GetSize(), 43);
        EXPECT_EQ(f->GetIpPacket()->GetDataPayload()->GetSize(), 23);
    }
    maker.custom.bytes = {7, 8, 9};
    // Apply rewrites the custom header from the template as well as the size.
    maker.Apply(*frames[0], 70);
    EXPECT_EQ(frames[0]->GetCustomHeader()->bytes, (Bytes{7, 8, 9}));
    EXPECT_EQ(frames[0]->GetSize(), 70);
}

TEST_F(Builders, AnEditedFrameWithATcpSegmentKeepsItsTcpHeaderAndItsSize)
{
    // An Ethernet IP stream read from a file may hold a frame whose IP
    // packet carries a TCP segment: its TCP header keeps its room.
    auto frame = CEthernetFrame::CreateDefaultTcpIp();
    frame->SetSize(80);
    frame->GetIpPacket()->GetTcpSegment()->GetTcpHeader()->SetSourcePort(0x1234);
    CEnetIpFrameMaker maker;
    // This maker has no TCP template, so the segment's header has to come through the edit
    // untouched, and its 20 bytes must be taken off the data.
    maker.Apply(*frame, 100);
    EXPECT_EQ(frame->GetSize(), 100);
    EXPECT_EQ(frame->GetIpPacket()->GetDataPayload()->GetSize(), 100 - 18 - 20 - 20);
    // Offset 0 of a TCP header is the source port set before the edit.
    EXPECT_EQ(frame->GetIpPacket()->GetTcpSegment()->GetTcpHeader()->Get16(0), 0x1234);
}

TEST_F(Builders, PoolPacketsOfAFixedSize)
{
    CIpPacketMaker maker;
    maker.SetSizeLimits();
    EXPECT_EQ(maker.sizes.smallest, 20u);
    // A pool packet has no link layer around it, so the limits are those of the IP packet itself
    // and the total length equals the whole size.
    EXPECT_EQ(maker.sizes.largest, 1500u);
    maker.sizes.fixed_size = 100;
    maker.ip.source.SetRange(true, 0x0A000001, 0x0A000003);
    maker.ip.source.mode = CIpAddrGenerator::kRange;
    auto packets = maker.Create(2);
    ASSERT_EQ(packets.size(), 2u);
    for (const auto& p : packets) {
        EXPECT_EQ(p->GetSize(), 100);
        EXPECT_EQ(p->GetIpHeader()->GetTotalLength(), 100);
        EXPECT_EQ(p->GetDataPayload()->GetSize(), 80);
        EXPECT_TRUE(IpChecksumGood(*p));
    }
    EXPECT_EQ(packets[1]->GetIpHeader()->GetSourceAddr(), 0x0A000002u);
    // Each batch starts its sequences again.
    EXPECT_EQ(maker.Create(1)[0]->GetIpHeader()->GetSourceAddr(), 0x0A000001u);
}

TEST_F(Builders, SinglePdusWithBothEncapsulations)
{
    int min = 0, max = 0;
    CAtmPduMaker::SizeLimits(min, max);
    EXPECT_EQ(min, 20);
    EXPECT_EQ(max, 65535);
    struct Case {
        bool llc;
        int sdu, padding;
    };
    // Both cases fill two cells, 96 bytes. The plain one has 64 + 8 for the trailer = 72, so 24 of
    // padding; the eight bytes of LLC/SNAP raise the SDU to 72 and leave 80, so 16 of padding.
    for (const Case& c : {Case{false, 64, 24}, Case{true, 72, 16}}) {
        CAtmPduMaker maker;
        maker.use_llc_snap = c.llc;
        // The expected header written out: three LLC bytes, three OUI bytes left at zero, and the
        // PID with its high byte first.
        const uint8_t llc[8] = {0xAA, 0xAA, 0x03, 0, 0, 0, 0x08, 0};
        maker.llc_snap.SetLlc(0xAAAA03);
        maker.llc_snap.SetPid(0x800);
        maker.header.SetVci(0x42);
        std::unique_ptr<CAtmFrame> pdu = maker.CreateSingle();
        EXPECT_EQ(pdu->GetCsSdu()->GetSize(), c.sdu) << c.llc;
        EXPECT_EQ(static_cast<int>(pdu->GetAal5Trailer()->padding.size()), c.padding);
        EXPECT_EQ(pdu->cell_count, 2);
        // The IP packet is 64 bytes by default, less its 20-byte header; the encapsulation takes
        // nothing from it.
        EXPECT_EQ(pdu->GetIpPacket()->GetDataPayload()->GetSize(), 44);
        EXPECT_EQ(pdu->GetAtmHeader()->GetVci(), 0x42u);
        EXPECT_EQ(pdu->GetCsSdu()->HasLlcSnap(), c.llc);
        if (c.llc) {
            const uint8_t* got = pdu->GetCsSdu()->llc_snap->bytes;
            EXPECT_EQ(Bytes(got, got + 8), Bytes(llc, llc + 8));
        }
    }
}

TEST_F(Builders, PoolPdusAreCopiesInPoolOrder)
{
    CIpPacketPool pool;
    for (int size : {40, 60, 100}) {
        std::unique_ptr<CPayload> p = pool.NewPacket(size);
        pool.AddPacket(p);
    }
    CAtmPduMaker maker;
    auto pdus = maker.CreateFromPool(pool);
    ASSERT_EQ(pdus.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(pdus[i]->GetIpPacket()->Bytes(), pool.Packets()[i]->Bytes());
        // Equal bytes but another object: the PDU holds its own copy. The packet count at the end
        // confirms that the pool gave none of its packets away.
        EXPECT_NE(pdus[i]->GetIpPacket(), pool.Packets()[i].get());
    }
    EXPECT_EQ(pool.GetPacketCount(), 3);
}

TEST_F(Builders, EditingAPduChangesItsEncapsulationAndSize)
{
    CAtmPduMaker maker;
    std::unique_ptr<CAtmFrame> pdu = maker.CreateSingle();
    // Length and CRC are noted before the edit, since Apply changes the PDU in place.
    const unsigned length = pdu->GetAal5Trailer()->GetLength();
    const uint32_t crc = pdu->GetAal5Trailer()->GetCrc();
    ASSERT_TRUE(CAtmPduEdit::CanEdit(*pdu));

    CAtmPduEdit edit;
    // Load takes the PDU's present values, the caller changes some of them, and Apply writes them
    // back.
    edit.Load(*pdu);
    EXPECT_EQ(edit.size, 64u);
    EXPECT_EQ(edit.min_size, 20);
    EXPECT_TRUE(edit.ip.fixed);
    edit.use_llc_snap = true;
    edit.llc_snap.SetLlc(0xAA0000);
    edit.Apply(*pdu);
    // The trailer's length counts the eight bytes of LLC/SNAP, and the CRC must have been worked
    // out again for the new contents.
    EXPECT_EQ(pdu->GetAal5Trailer()->GetLength(), length + 8);
    EXPECT_NE(pdu->GetAal5Trailer()->GetCrc(), crc);
    ASSERT_TRUE(pdu->GetCsSdu()->HasLlcSnap());
    EXPECT_EQ(pdu->GetCsSdu()->llc_snap->bytes[0], 0xAA);

    // Loading again picks up the header that the first Apply added, which the next edit then takes
    // away.
    edit.Load(*pdu);
    EXPECT_TRUE(edit.use_llc_snap);
    edit.use_llc_snap = false;
    edit.size = 100;
    edit.Apply(*pdu);
    EXPECT_FALSE(pdu->GetCsSdu()->HasLlcSnap());
    EXPECT_EQ(pdu->GetIpPacket()->GetSize(), 100);
    EXPECT_EQ(pdu->GetIpPacket()->GetIpHeader()->GetTotalLength(), 100);
    EXPECT_EQ(pdu->GetAal5Trailer()->GetLength(), 100u);
    // 100 bytes and the 8-byte trailer make 108, more than two cells hold (96), so a third is
    // needed.
    EXPECT_EQ(pdu->cell_count, 3);

    // A PDU whose IP packet carries a TCP segment has no payload to edit.
    auto tcp = std::make_unique<CAtmFrame>();
    auto sdu = std::make_unique<CCsSduInfoField>();
    sdu->packet = CIpPacket::CreateDefaultTcp();
    tcp->SetPayload(std::move(sdu));
    EXPECT_FALSE(CAtmPduEdit::CanEdit(*tcp));
}

TEST(FrameSize, IncrementWrapsAndRandomStaysInRange)
{
    CFrameSizeGenerator g;
    g.mode = CFrameSizeGenerator::kIncrement;
    g.increment_from = 60;
    g.increment_to = 62;
    // Reset comes after the range is set, so that the sequence begins at its lower end. Both ends
    // are drawn before it wraps.
    g.Reset();
    std::vector<uint32_t> got;
    for (int i = 0; i < 7; ++i)
        got.push_back(g.GetNextSize());
    EXPECT_EQ(got, (std::vector<uint32_t>{60, 61, 62, 60, 61, 62, 60}));

    g.mode = CFrameSizeGenerator::kRandom;
    g.random_min = 64;
    g.random_max = 128;
    bool low = false, high = false;
    // There are 65 possible sizes, so with 2000 draws the chance of missing either end is
    // negligible, and the test can insist on seeing both.
    for (int i = 0; i < 2000; ++i) {
        uint32_t s = g.GetNextSize();
        ASSERT_TRUE(s >= 64 && s <= 128);
        low |= s == 64;
        high |= s == 128;
    }
    EXPECT_TRUE(low && high);
    // A range of one value is legal and gives that value.
    g.random_max = 64;
    EXPECT_EQ(g.GetNextSize(), 64u);
    // A mode that is none of the known ones gives size 0.
    g.mode = 7;
    EXPECT_EQ(g.GetNextSize(), 0u);
}

TEST(FrameSize, LimitsMoveOnlyBoundsStillAtTheirDefault)
{
    CFrameSizeGenerator g;
    g.SetMinSize(46);
    EXPECT_EQ(g.fixed_size, 46u);
    EXPECT_EQ(g.random_min, 46u);
    EXPECT_EQ(g.increment_from, 46u);
    // The first call moved the bounds from their defaults to 46, so they now count as chosen, and
    // a lower minimum leaves them alone.
    g.SetMinSize(30);
    EXPECT_EQ(g.fixed_size, 46u);
    EXPECT_EQ(g.random_min, 46u);
    // Puts the minimum back to 46, the limit that the range checks below rely on.
    g.SetMinSize(46);
    g.SetMaxSize(1500);
    // Both ends lie outside the limits 46 to 1500 and end up on them. The increment range below
    // lies inside and is kept as given.
    g.SetRandomRange(10, 2000);
    EXPECT_EQ(g.random_min, 46u);
    EXPECT_EQ(g.random_max, 1500u);
    g.SetIncrementRange(50, 1400);
    EXPECT_EQ(g.increment_from, 50u);
    EXPECT_EQ(g.increment_to, 1400u);
}

TEST(FrameSize, TwoRandomBatchesInOneSecondAreTheSame)
{
    CFrameSizeGenerator g;
    g.mode = CFrameSizeGenerator::kRandom;
    g.random_min = 1;
    // The range is wide so that five equal sizes in a row would hardly come about by chance.
    g.random_max = 30000;
    std::vector<uint32_t> a, b;
    // The seed is the time in whole seconds: a batch that straddles a
    // second boundary is drawn again.
    for (int attempt = 0; attempt < 3; ++attempt) {
        // An attempt that crossed a second leaves its draws behind, so both lists are emptied
        // first.
        a.clear();
        b.clear();
        const time_t start = time(nullptr);
        g.Reset();
        for (int i = 0; i < 5; ++i)
            a.push_back(g.GetNextSize());
        g.Reset();
        for (int i = 0; i < 5; ++i)
            b.push_back(g.GetNextSize());
        // The clock still showing the starting second proves that both Reset calls took the same
        // seed.
        if (time(nullptr) == start)
            break;
    }
    EXPECT_EQ(a, b);
}

}  // namespace
