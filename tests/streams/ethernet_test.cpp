// Ethernet: the header template with its address rules, the default
// frame, and the LLC/SNAP header's bytes.
#include "gui/streams/builders.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

TEST(EthernetHeader, TheTemplateFillsAndComesBack)
{
    CEthernetHeaderTemplate t;
    CMacAddr a;
    a.Parse("0a0b0c0d0e0f");
    t.dest.SetFixedAddr(a);
    t.source.mode = CMacAddrSource::kList;
    // Gives the list one element, so that there is a [0] for the next line to overwrite.
    t.source.list.assign(1, a);
    t.source.list[0].Parse("112233445566");
    t.type_length = 0x0800;
    auto h = t.CreateHeader();
    EXPECT_EQ(h->FormatDestAddr(), "0a0b0c0d0e0f");
    EXPECT_EQ(h->FormatSourceAddr(), "112233445566");
    // The type is stored with its high byte first, from offset 12.
    EXPECT_EQ(h->bytes[12], 0x08);

    CEthernetHeaderTemplate back;
    back.LoadFromHeader(*h);
    std::string text;
    // An address loaded from a header lands in the fixed address, whatever mode the first template
    // used.
    back.source.fixed.Format(text);
    EXPECT_EQ(text, "112233445566");
    EXPECT_EQ(back.type_length, 0x0800);
    back.source.mode = CMacAddrSource::kList;
    back.SetFixedMode(true);
    EXPECT_EQ(back.source.mode, CMacAddrSource::kFixed);
}

TEST(EthernetFrame, TheDefaultFrame)
{
    auto frame = CEthernetFrame::CreateDefaultIp();
    Bytes b = frame->Bytes();
    // 18 bytes of overhead and a bare 20-byte IP header; the TCP/IP default adds 20 for TCP.
    ASSERT_EQ(b.size(), 38u);
    EXPECT_EQ(b[12], 0x05);
    EXPECT_EQ(b[13], 0xDD);
    EXPECT_EQ(frame->GetOverheadSize(), 18);
    EXPECT_EQ(CEthernetFrame::CreateDefaultTcpIp()->GetSize(), 58);
}

TEST(LlcSnap, FieldsInTheirBytes)
{
    CLlcSnapHeader h;
    // The 0x12 above the 24 bits is dropped and must not spill into another byte.
    h.SetLlc(0x12AAAA03);  // only 24 bits
    h.SetOui(0);
    h.SetPid(0x0800);
    EXPECT_EQ(Bytes(h.bytes, h.bytes + 8), (Bytes{0xAA, 0xAA, 0x03, 0x00, 0x00, 0x00, 0x08, 0x00}));
}

}  // namespace
