// Ethernet: MAC address texts and rules, the header template, the default
// frame, and the LLC/SNAP header's bytes.
#include "gui/streams/builders.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

TEST(MacAddr, TextsAreCheckedAndPadded)
{
    struct Case {
        std::string text;
        bool ok;
        std::string result;  // the normalised text, or the message
    };
    const Case cases[] = {
        {"A1B2", true, "00000000a1b2"},
        {"0123456789aB", true, "0123456789ab"},
        {"", true, "000000000000"},
        {"0123456789abcd", false, "MAC address must be less than or equal to 12 hex chars."},
        {"00:11:22", false, "Value contains one or more invalid hexadecimal characters."},
    };
    for (const Case& c : cases) {
        std::string text = c.text, message;
        EXPECT_EQ(CMacAddr::Validate(text, message), c.ok) << c.text;
        EXPECT_EQ(c.ok ? text : message, c.result) << c.text;
    }
    CMacAddr a;
    a.Parse("0a1B2c3D4e5F");
    EXPECT_EQ(Bytes(a.bytes, a.bytes + 6), (Bytes{0x0A, 0x1B, 0x2C, 0x3D, 0x4E, 0x5F}));
    EXPECT_EQ(a.Text(), "0a1b2c3d4e5f");
}

TEST(MacAddrSource, RangesListsAndDescriptions)
{
    CMacAddrSource rule(true);
    EXPECT_EQ(rule.GetDescription(), "000000000000");
    rule.mode = CMacAddrSource::kRange;
    rule.min.SetValue(0xFFFFFFFFFFFEull);
    rule.max.SetValue(0xFFFFFFFFFFFFull);
    rule.Reset();
    std::vector<std::string> got;
    CMacAddr a;
    for (int i = 0; i < 3; ++i) {
        rule.GetNext(a);
        got.push_back(a.Text());
    }
    // Past ff:ff:ff:ff:ff:ff the count goes back to the minimum.
    EXPECT_EQ(got, (std::vector<std::string>{"fffffffffffe", "ffffffffffff", "fffffffffffe"}));
    EXPECT_EQ(rule.GetDescription(), "Sequential from range");
    rule.range_in_order = false;
    EXPECT_EQ(rule.GetDescription(), "Random from range");
    rule.mode = CMacAddrSource::kList;
    EXPECT_EQ(rule.GetDescription(), "Sequential from list");
    rule.list.resize(2);
    rule.list[0].SetValue(1);
    rule.list[1].SetValue(2);
    rule.GetNext(a);
    EXPECT_EQ(a.Value(), 1u);
    rule.GetNext(a);
    rule.GetNext(a);
    EXPECT_EQ(a.Value(), 1u);
}

TEST(EthernetHeader, TheTemplateFillsAndComesBack)
{
    CEthernetHeaderTemplate t;
    CMacAddr a;
    a.SetValue(0x0A0B0C0D0E0Full);
    t.dest.SetFixedAddr(a);
    t.source.mode = CMacAddrSource::kList;
    t.source.list.assign(1, a);
    t.source.list[0].SetValue(0x112233445566ull);
    t.type_length = 0x0800;
    auto h = t.CreateHeader();
    EXPECT_EQ(h->FormatDestAddr(), "0a0b0c0d0e0f");
    EXPECT_EQ(h->FormatSourceAddr(), "112233445566");
    EXPECT_EQ(h->bytes[12], 0x08);

    CEthernetHeaderTemplate back;
    back.LoadFromHeader(*h);
    EXPECT_EQ(back.source.fixed.Text(), "112233445566");
    EXPECT_EQ(back.type_length, 0x0800);
    back.source.mode = CMacAddrSource::kList;
    back.SetFixedMode(true);
    EXPECT_EQ(back.source.mode, CMacAddrSource::kFixed);
}

TEST(EthernetFrame, TheDefaultFrame)
{
    auto frame = CEthernetFrame::CreateDefaultIp();
    Bytes b = frame->Bytes();
    ASSERT_EQ(b.size(), 38u);
    EXPECT_EQ(b[12], 0x05);
    EXPECT_EQ(b[13], 0xDD);
    EXPECT_EQ(frame->GetOverheadSize(), 18);
    EXPECT_EQ(CEthernetFrame::CreateDefaultTcpIp()->GetSize(), 58);
}

TEST(LlcSnap, FieldsInTheirBytes)
{
    CLlcSnapHeader h;
    h.SetLlc(0x12AAAA03);  // only 24 bits
    h.SetOui(0);
    h.SetPid(0x0800);
    EXPECT_EQ(Bytes(h.bytes, h.bytes + 8), (Bytes{0xAA, 0xAA, 0x03, 0x00, 0x00, 0x00, 0x08, 0x00}));
}

}  // namespace
