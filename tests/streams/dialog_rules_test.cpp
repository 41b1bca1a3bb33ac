// The dialogs' rules without their windows: hexadecimal fields, the data
// payload page's start values, the IP address dialog's checks, and the
// cells of the frame lists.
#include "gui/shell/core/strings.h"
#include "gui/streams/dialog_rules.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Cells = std::vector<std::string>;

TEST(DialogRules, HexFieldsReadAsFarAsTheirDigits)
{
    struct Case {
        const char* text;
        bool reads;
        uint32_t value;
    };
    // Reading skips leading blanks and an optional 0x, and stops at the first character that is no
    // hex digit, so "12z4" gives 0x12. With more than eight digits the upper ones fall off:
    // "123456789" gives 0x23456789. A bare "0x" still reads, as 0.
    const Case cases[] = {
        {"1ff", true, 0x1FF},
        {"  0x2a", true, 0x2A},
        {"DEADbeef", true, 0xDEADBEEF},
        {"12z4", true, 0x12},
        {"123456789", true, 0x23456789},
        {"0x", true, 0},
        {"", false, 7},
        {"xyz", false, 7},
        {" - 5", false, 7},
    };
    for (const Case& c : cases) {
        // Starts at 7 in each case, so the rows that do not read can show that the variable was
        // left unchanged.
        uint32_t v = 7;
        EXPECT_EQ(ScanHex(c.text, v), c.reads) << c.text;
        EXPECT_EQ(v, c.value) << c.text;
    }
    // A field keeps its low bits, and what it held for text that does not read.
    EXPECT_EQ(ReadHexField<uint16_t>("12345", 0), 0x2345);
    // 0x1FF cut to eight bits is 0xFF.
    EXPECT_EQ(ReadHexField<uint8_t>("1FF", 0), 0xFF);
    // Text without a hex digit at its start gives back the second argument.
    EXPECT_EQ(ReadHexField<uint16_t>("none", 0x800), 0x800);
}

TEST(DialogRules, StartValuesAndTheAcrossPacketsText)
{
    // Byte patterns show two digits and word patterns four, each taken from the low end: 0x1234
    // becomes "34" and 0x12345 becomes "2345".
    EXPECT_EQ(FormatStartValue(kFillIncByte, 0x1234), "34");
    EXPECT_EQ(FormatStartValue(kFillDecWord, 0x12345), "2345");
    EXPECT_EQ(FormatStartValue(kFillIncWord, 5), "0005");
    // Decrementing patterns start at the top of their width, incrementing ones at 0.
    EXPECT_EQ(DefaultStartValue(kFillDecWord), 0xFFFF);
    EXPECT_EQ(FormatStartValue(kFillDecWord, DefaultStartValue(kFillDecWord)), "ffff");
    EXPECT_EQ(DefaultStartValue(kFillDecByte), 0xFF);
    EXPECT_EQ(DefaultStartValue(kFillIncWord), 0);
    EXPECT_STREQ(LoadString(AcrossPacketsText(kFillDecWord)), "Decrement across packets");
    EXPECT_STREQ(LoadString(AcrossPacketsText(kFillIncByte)), "Increment across packets");
    // 0 stands for no text, as a random fill has no value to carry from one packet to the next.
    EXPECT_EQ(AcrossPacketsText(kFillRandom), 0);
    for (int p = 1; p <= 17; ++p)
        EXPECT_EQ(PatternHasStartValue(p), p >= 13 && p <= 16) << p;

    std::vector<uint8_t> bytes(30, 0x5A);
    ResizeCustomBytes(bytes, 20);
    EXPECT_EQ(bytes, std::vector<uint8_t>(20, 0x5A));
    // Growing adds zeros; the 0x5A bytes cut off by the earlier shrink do not come back.
    ResizeCustomBytes(bytes, 22);
    EXPECT_EQ(bytes.back(), 0);
    EXPECT_EQ(bytes[19], 0x5A);
}

TEST(DialogRules, TheIpAddressChoiceChecksAndWritesTheRule)
{
    uint32_t a = 1;
    // Blanks around the address are accepted.
    EXPECT_TRUE(ParseDottedAddress(" 10.0.1.250 ", a));
    EXPECT_EQ(a, 0x0A0001FAu);
    for (const char* bad :
         {"10.0.1", "10.0.1.256", "10..1.2", "1.2.3.4.5", "a.b.c.d", "1.2.3.4x", "0001.2.3.4"}) {
        // The rejected forms are too few parts, a part above 255, an empty part, too many parts,
        // letters, trailing text and a part of four digits. The address read before must survive
        // each of them.
        EXPECT_FALSE(ParseDottedAddress(bad, a)) << bad;
        EXPECT_EQ(a, 0x0A0001FAu);
    }

    CIpAddrChoice c;
    c.mode = CIpAddrGenerator::kList;
    // Check returns the ID of the message to show, or 0 when the choice is fine.
    EXPECT_EQ(c.Check(), IDS_FROM_LIST_EMPTY);
    EXPECT_STREQ(LoadString(IDS_FROM_LIST_EMPTY),
                 "You can't have an empty list if 'From list' option is selected.");
    c.mode = CIpAddrGenerator::kRange;
    c.low = 0x0A000002;
    c.high = 0x0A000001;
    EXPECT_EQ(c.Check(), IDS_IP_RANGE_ORDER);
    // Compared as unsigned numbers.
    c.low = 0x7F000000;
    // As a signed number 0x80000000 would be negative, and this range would wrongly look reversed.
    c.high = 0x80000000;
    EXPECT_EQ(c.Check(), 0);
    // A range of a single address is allowed.
    c.high = c.low;
    EXPECT_EQ(c.Check(), 0);

    CIpAddrGenerator rule(true);
    rule.list = {1, 2, 3};
    c.range_sequential = false;
    // Writes only what the chosen mode needs, here the range; the three list entries stay.
    c.ApplyTo(rule);
    EXPECT_EQ(rule.mode, CIpAddrGenerator::kRange);
    EXPECT_EQ(rule.list.size(), 3u);  // only list mode rewrites the list
    // FromRule is the way back, from a rule to the choice that the dialog shows.
    EXPECT_EQ(CIpAddrChoice::FromRule(rule).low, 0x7F000000u);
    EXPECT_FALSE(CIpAddrChoice::FromRule(rule).range_sequential);

    c.mode = CIpAddrGenerator::kList;
    // The same address twice is kept as two entries.
    c.list = {0x0A000001, 0x0A000001};
    c.list_sequential = false;
    c.ApplyTo(rule);
    EXPECT_EQ(rule.list, c.list);
    EXPECT_FALSE(rule.list_in_order);
    c.mode = CIpAddrGenerator::kFixed;
    c.single = 0xC0A80001;
    c.ApplyTo(rule);
    EXPECT_EQ(rule.GetNextAddress(), 0xC0A80001u);
}

TEST(DialogRules, FrameRowsOfEveryList)
{
    CEnetIpFrameMaker ip;
    ip.sizes.fixed_size = 64;
    ip.ip.source.SetFixedAddress(0x0A000001);
    ip.payload.pattern_type = kFillIncByte;
    auto frames = ip.Create(1);
    // The cells are the size, the two MAC addresses, the IP source and destination, and the first
    // ten payload bytes. The payload here has 64 - 18 - 20 = 26 bytes, so it is cut.
    EXPECT_EQ(FrameRowCells(FrameList::kEthernetIp, *frames[0]),
              (Cells{"64", "000000000000", "000000000000", "10.0.0.1", "0.0.0.0",
                     "00 01 02 03 04 05 06 07 08 09..."}));
    EXPECT_TRUE(CanEditFrame(FrameList::kEthernetIp, *frames[0]));
    // The same frame has no TCP segment, so the TCP/IP list does not offer it for editing.
    EXPECT_FALSE(CanEditFrame(FrameList::kEthernetTcpIp, *frames[0]));

    // A short payload still ends in "...", an empty one is "-none-".
    frames[0]->GetIpPacket()->GetDataPayload()->bytes = {1, 2, 3, 4};
    EXPECT_EQ(FrameRowCells(FrameList::kEthernetIp, *frames[0]).back(), "01 02 03 04...");
    frames[0]->GetIpPacket()->GetDataPayload()->bytes.clear();
    EXPECT_EQ(FrameRowCells(FrameList::kEthernetIp, *frames[0]).back(), "-none-");

    CEnetTcpIpFrameMaker tcp;
    tcp.sizes.fixed_size = 64;
    tcp.tcp.source_port = 0x50;
    tcp.tcp.dest_port = 0x1F90;
    auto tcp_frames = tcp.Create(1);
    Cells cells = FrameRowCells(FrameList::kEthernetTcpIp, *tcp_frames[0]);
    ASSERT_EQ(cells.size(), 8u);
    // Ports are shown as four lower-case hex digits, padded with zeros.
    EXPECT_EQ(cells[5], "0050");
    EXPECT_EQ(cells[6], "1f90");
    EXPECT_TRUE(CanEditFrame(FrameList::kEthernetTcpIp, *tcp_frames[0]));

    CCustomEnetIpFrameMaker custom;
    custom.custom.bytes = {0xAB, 0x01, 0x02};
    custom.sizes.fixed_size = 64;
    auto custom_frames = custom.Create(1);
    cells = FrameRowCells(FrameList::kCustom, *custom_frames[0]);
    ASSERT_EQ(cells.size(), 7u);
    // The custom header is the cell after the size, which makes seven cells instead of six.
    EXPECT_EQ(cells[1], "ab 01 02");
    EXPECT_TRUE(CanEditFrame(FrameList::kCustom, *custom_frames[0]));

    CAtmPduMaker atm;
    atm.header.SetVpi(0x12);
    atm.header.SetVci(0x345);
    atm.payload.pattern_type = kFillIncByte;
    // 23 bytes leave three after the IP header, hence "00 01 02..." in the last cell. The VPI is
    // shown with two hex digits and the VCI with four.
    atm.ip_size = 23;
    auto pdu = atm.CreateSingle();
    EXPECT_EQ(FrameRowCells(FrameList::kAtm, *pdu), (Cells{"12", "0345", std::to_string(pdu->GetPduLength()),
                                                           "0.0.0.0", "0.0.0.0", "00 01 02..."}));

    CPppTcpIpFrameMaker ppp;
    ppp.ppp.SetProtocol(0x21);
    ppp.sizes.fixed_size = 100;
    auto ppp_frames = ppp.Create(1);
    cells = FrameRowCells(FrameList::kPpp, *ppp_frames[0]);
    EXPECT_EQ(cells[0], "100");
    EXPECT_EQ(cells[1], "0021");
    EXPECT_TRUE(CanEditFrame(FrameList::kPpp, *ppp_frames[0]));

    // A frame of another kind, read from a file into the stream, is shown
    // with what it has and is not offered to the dialog.
    cells = FrameRowCells(FrameList::kPpp, *frames[0]);
    // An Ethernet frame has no PPP protocol, so that cell is empty while the IP cells are still
    // filled.
    EXPECT_EQ(cells[1], "");
    EXPECT_EQ(cells[2], "10.0.0.1");
    EXPECT_FALSE(CanEditFrame(FrameList::kPpp, *frames[0]));
    EXPECT_FALSE(CanEditFrame(FrameList::kAtm, *frames[0]));
    auto bare = CIpPacket::CreateDefault();
    EXPECT_EQ(FrameRowCells(FrameList::kPool, *bare), (Cells{"20", "0.0.0.0", "0.0.0.0", "-none-"}));
    EXPECT_FALSE(CanEditFrame(FrameList::kEthernetIp, *bare));

    CAtmStream stream;
    stream.name = "Cells";
    // AddPacket takes a reference to a base-class pointer, so the PDU is moved into one first.
    // From here on pdu is empty, which is why the checks that use it come earlier.
    std::unique_ptr<CPayload> p = std::move(pdu);
    stream.AddPacket(p);
    EXPECT_EQ(StreamRowCells(stream), (Cells{"Cells", "1", "ATM"}));
}

}  // namespace
