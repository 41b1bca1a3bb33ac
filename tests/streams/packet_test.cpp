// The packet model: the fill patterns, the order in which a tree of parts
// serialises, sizes pushed down and ranges climbing up, and copies that
// share nothing.
#include "gui/streams/builders.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// One call of GeneratePattern: the starting value, the bytes expected, and where current_value
// must stand afterwards. The fixed patterns leave that value alone.
struct PatternCase {
    int type;
    int start;
    int size;
    Bytes want;
    int value_after;
};

TEST(FillPattern, EveryPatternOverShortBuffers)
{
    // The value runs on as a plain int and only its low bits are written: from 0xFE, three bytes
    // end in 0x00 but leave 0x101. Words go high byte first, and a half word at the end does not
    // advance the value, so five bytes from 0x00FE leave 0x100.
    const PatternCase cases[] = {
        {kFill0000, 0, 3, {0x00, 0x00, 0x00}, 0},
        {kFillFFFF, 0, 2, {0xFF, 0xFF}, 0},
        {kFill5555, 0, 2, {0x55, 0x55}, 0},
        {kFillAAAA, 0, 2, {0xAA, 0xAA}, 0},
        {kFillF0F0, 0, 2, {0xF0, 0xF0}, 0},
        {kFill0F0F, 0, 2, {0x0F, 0x0F}, 0},
        {kFillFF00, 0, 3, {0xFF, 0x00, 0xFF}, 0},
        {kFill00FF, 0, 3, {0x00, 0xFF, 0x00}, 0},
        {kFillFFFF0000, 0, 6, {0xFF, 0xFF, 0x00, 0x00, 0xFF, 0xFF}, 0},
        {kFill0000FFFF, 0, 5, {0x00, 0x00, 0xFF, 0xFF, 0x00}, 0},
        {kFill8Fs8Zeros, 0, 6, {0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00}, 0},
        {kFill8Fs8Zeros, 0, 5, {0xFF, 0xFF, 0xFF, 0xFF, 0x00}, 0},
        {kFill8Zeros8Fs, 0, 9, {0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0}, 0},
        {kFillIncByte, 0xFE, 3, {0xFE, 0xFF, 0x00}, 0x101},
        {kFillDecByte, 0, 2, {0x00, 0xFF}, -2},
        {kFillIncWord, 0x00FE, 5, {0x00, 0xFE, 0x00, 0xFF, 0x01}, 0x100},
        {kFillDecWord, 0, 4, {0x00, 0x00, 0xFF, 0xFF}, -2},
        {99, 5, 2, {0xEE, 0xEE}, 5},  // an unknown pattern leaves the bytes as they were
    };
    for (const PatternCase& c : cases) {
        CDataPayloadTemplate t;
        t.pattern_type = c.type;
        t.current_value = c.start;
        // 0xEE comes from none of the patterns here, so a byte that was not written shows up.
        Bytes got(static_cast<size_t>(c.size), 0xEE);
        t.GeneratePattern(got.data(), c.size);
        EXPECT_EQ(got, c.want) << "pattern " << c.type;
        EXPECT_EQ(t.current_value, c.value_after) << "pattern " << c.type;
    }
}

TEST(FillPattern, RandomWordsAreTheSharedGeneratorsLowByteFirst)
{
    ProgramRandom().Seed(7);
    CProgramRandom copy;
    copy.Seed(7);
    const int a = copy.Next(), b = copy.Next();
    CDataPayloadTemplate t;
    t.pattern_type = kFillRandom;
    Bytes got(3);
    t.GeneratePattern(got.data(), 3);
    // Three bytes use two draws: the first number gives its low and then its high byte, the second
    // only its low byte.
    EXPECT_EQ(got, (Bytes{static_cast<uint8_t>(a), static_cast<uint8_t>(a >> 8), static_cast<uint8_t>(b)}));
    for (int i = 0; i < 1000; ++i) {
        int r = copy.Next();
        ASSERT_TRUE(r >= 0 && r <= 32767);
    }
}

TEST(PayloadTemplate, AcrossPacketsCarriesTheValueAndEachPayloadRecordsItsStart)
{
    CDataPayloadTemplate t;
    t.pattern_type = kFillDecByte;
    t.across_packets = true;
    t.Reset();
    auto first = t.CreatePayload(2);
    auto second = t.CreatePayload(1);
    EXPECT_EQ(first->bytes, (Bytes{0x00, 0xFF}));
    EXPECT_EQ(first->fill_start_value, 0);
    // The first payload wrote 0 and -1 (0x00, 0xFF) and left the value at -2, which the second
    // records as its start and writes as 0xFE.
    EXPECT_EQ(second->fill_start_value, -2);
    EXPECT_EQ(second->bytes, (Bytes{0xFE}));

    // Without carrying over, a payload starts from 0 again, whatever the ones before it used.
    t.across_packets = false;
    auto third = t.CreatePayload(1);
    EXPECT_EQ(third->fill_start_value, 0);
    EXPECT_EQ(third->bytes, (Bytes{0x00}));
}

TEST(PayloadTemplate, AnEditWithoutPatternPadsTheCustomBytesWithZeros)
{
    CDataPayloadTemplate t;
    CDataPayload payload(2);
    payload.bytes = {0x12, 0x34};
    payload.use_fill_pattern = false;
    payload.fill_pattern_type = kFillIncByte;
    payload.fill_start_value = 9;
    // Loading takes over the start value 9 although the pattern is off. Once the pattern is
    // switched on below, the fill runs 9, 10, 11 from it.
    t.LoadFromPayload(payload);
    EXPECT_TRUE(t.editing);
    t.FillPayload(payload, 4);
    EXPECT_EQ(payload.bytes, (Bytes{0x12, 0x34, 0x00, 0x00}));
    EXPECT_EQ(payload.fill_start_value, 9);

    t.use_fill_pattern = true;
    t.FillPayload(payload, 3);
    EXPECT_EQ(payload.bytes, (Bytes{9, 10, 11}));
}

// An Ethernet frame around an IP packet around a TCP segment, with marker
// bytes in every part.
std::unique_ptr<CEthernetFrame> Nested()
{
    auto frame = CEthernetFrame::CreateDefaultTcpIp();
    frame->GetEthernetHeader()->bytes[0] = 0xE1;
    // Both checksums are turned off so that the resize below leaves the two checksum fields as
    // they are.
    frame->GetIpPacket()->GetIpHeader()->compute_checksum = false;
    frame->GetIpPacket()->GetIpHeader()->bytes[1] = 0x1B;
    frame->GetIpPacket()->GetTcpSegment()->GetTcpHeader()->compute_checksum = false;
    frame->GetIpPacket()->GetTcpSegment()->GetTcpHeader()->bytes[0] = 0x7C;
    // 64 less 14, 20, 20 and 4 leaves 6 bytes of data, so the assign on the next line replaces the
    // payload without changing its size.
    frame->SetSize(64);
    frame->GetIpPacket()->GetDataPayload()->bytes.assign(6, 0xDA);
    return frame;
}

TEST(Packet, ANestedPacketSerialisesHeaderInnerPartsThenTrailer)
{
    auto frame = Nested();
    Bytes bytes = frame->Bytes();
    ASSERT_EQ(bytes.size(), 64u);
    EXPECT_EQ(bytes[0], 0xE1);                                                 // Ethernet header
    EXPECT_EQ(bytes[14 + 1], 0x1B);                                            // IP header
    EXPECT_EQ(bytes[14 + 20], 0x7C);                                           // TCP header
    EXPECT_EQ(Bytes(bytes.begin() + 54, bytes.begin() + 60), Bytes(6, 0xDA));  // payload
    // The check sequence covers the 60 bytes before it and is stored low byte first. Nested
    // changes the payload's bytes directly after sizing, so the value must be worked out while the
    // frame is written.
    const uint32_t fcs = EthernetCrc32(bytes.data(), 60);
    EXPECT_EQ(Bytes(bytes.begin() + 60, bytes.end()),
              (Bytes{uint8_t(fcs), uint8_t(fcs >> 8), uint8_t(fcs >> 16), uint8_t(fcs >> 24)}));
}

TEST(Packet, SizesGoDownRangesComeUp)
{
    auto frame = CEthernetFrame::CreateDefaultIp();
    // With no data, the frame is 14 bytes of Ethernet header, 20 of IP header and 4 of trailer.
    EXPECT_EQ(frame->GetSize(), 38);
    frame->SetSize(64);
    EXPECT_EQ(frame->GetIpPacket()->GetSize(), 46);
    EXPECT_EQ(frame->GetIpPacket()->GetIpHeader()->GetTotalLength(), 46);
    EXPECT_EQ(frame->GetSize(), 64);
    int min = 0, max = 0;
    frame->GetSizeRange(min, max);
    EXPECT_EQ(min, 64);
    // The IP packet's limit of 65535 plus the frame's own 14 + 4 bytes.
    EXPECT_EQ(max, 65553);

    CNetworkPacket bare;
    bare.SetHeader(std::make_unique<CEthernetHeader>());
    bare.SetTrailer(std::make_unique<CEnetFcsTrailer>());
    // A packet without a payload still counts its header and trailer.
    EXPECT_EQ(bare.GetSize(), 18);
}

TEST(Packet, AnEmptyPayloadWritesAndReadsNothing)
{
    CDataPayload empty;
    uint8_t buffer[4] = {1, 2, 3, 4};
    // Starts at -1 so that the 0 checked below must have been stored by the call. The returned
    // pointer is the next place to write, here the unchanged start.
    int written = -1;
    EXPECT_EQ(empty.WriteBytes(buffer, 4, written), buffer);
    EXPECT_EQ(written, 0);
    empty.ReadBytes(buffer, 4);
    EXPECT_EQ(empty.GetSize(), 0);
}

TEST(Packet, WritingNeverPassesTheRoomGiven)
{
    auto frame = Nested();
    Bytes buffer(80, 0x5A);
    int written = 0;
    // 30 bytes end inside the IP header, which covers bytes 14 to 33, so a part has to be cut in
    // the middle and not just left out.
    frame->WriteBytes(buffer.data(), 30, written);
    EXPECT_EQ(written, 30);
    EXPECT_EQ(Bytes(buffer.begin() + 30, buffer.end()), Bytes(50, 0x5A));
}

TEST(Packet, AClonesPartsShareNothingWithTheOriginal)
{
    auto frame = Nested();
    const Bytes before = frame->Bytes();
    std::unique_ptr<CPayload> copy = frame->Clone();
    auto* clone = dynamic_cast<CEthernetFrame*>(copy.get());
    ASSERT_NE(clone, nullptr);
    // The segment must be cloned as its own class: copied as a plain payload, it might give the
    // same bytes but lose its TCP header object.
    ASSERT_NE(dynamic_cast<CTcpSegment*>(clone->GetIpPacket()->GetPayload()), nullptr);
    EXPECT_NE(clone->GetHeader(), frame->GetHeader());
    EXPECT_NE(clone->GetIpPacket(), frame->GetIpPacket());
    EXPECT_NE(clone->GetTrailer(), frame->GetTrailer());
    EXPECT_EQ(clone->Bytes(), before);
    // Changes go to the innermost part and to the outermost header, so sharing at either end would
    // alter the original's bytes.
    clone->GetIpPacket()->GetDataPayload()->bytes[0] = 0;
    clone->GetEthernetHeader()->bytes[0] = 0;
    EXPECT_EQ(frame->Bytes(), before);
}

}  // namespace
