// IP and TCP headers: the fresh header, the checksums a receiver checks,
// the template's switches, and the address rules counted byte by byte.
#include "gui/shell/core/error.h"
#include "gui/shell/core/settings_store.h"
#include "gui/shell/core/template_registry.h"
#include "gui/streams/builders.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Puts the first byte highest, so Addr(10, 0, 0, 1) is 0x0A000001. Each part is cast before its
// shift because 192 << 24 does not fit a signed int.
uint32_t Addr(int a, int b, int c, int d)
{
    return static_cast<uint32_t>(a) << 24 | static_cast<uint32_t>(b) << 16 | static_cast<uint32_t>(c) << 8 |
           static_cast<uint32_t>(d);
}

// The header's switches and the program-wide ones back to their start.
class Inet : public ::testing::Test {
protected:
    // Restoring before a test as well as after it keeps a test independent of whatever ran earlier
    // in the same process, since both switches outlive the fixture.
    void SetUp() override { Restore(); }
    void TearDown() override { Restore(); }
    static void Restore()
    {
        IpSwitches() = CIpSwitches();
        TcpComputeChecksum() = true;
    }
};

TEST_F(Inet, AFreshHeaderAndItsSwitches)
{
    CIpHeader h;
    // The non-zero bytes are version 4 with a header of five 32-bit words (0x45), a total length
    // of 20 (0x14), a time to live of 4 and protocol 6, which is TCP.
    EXPECT_EQ(Bytes(h.bytes, h.bytes + 20),
              (Bytes{0x45, 0, 0, 0x14, 0, 0, 0, 0, 4, 6, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_TRUE(h.compute_checksum);
    EXPECT_TRUE(h.compute_packet_length);
}

TEST_F(Inet, AComputedHeaderSumsToAllOnes)
{
    CIpHeaderTemplate t;
    t.source.SetFixedAddress(Addr(192, 168, 7, 1));
    t.dest.SetFixedAddress(Addr(10, 200, 0, 99));
    t.identifier = 0xBEEF;
    t.flags = 2;
    // Flags and fragment offset share 16 bits, the flags in the top three. Flags 2 give 0x40 in
    // byte 6, the offset's high five bits add 0x1A, and its low byte 0xBC fills byte 7.
    t.fragment_offset = 0x1ABC;
    auto h = t.CreateHeader(1234);
    EXPECT_EQ(h->GetTotalLength(), 1234);
    EXPECT_EQ(h->bytes[6], 0x40 | 0x1A);
    EXPECT_EQ(h->bytes[7], 0xBC);
    // The checksum is the complement of the sum of the other words, so a sum that includes it
    // comes to 0xFFFF, whose complement is 0.
    EXPECT_EQ(OnesComplement(OnesSum(h->bytes, 20)), 0);
    EXPECT_EQ(h->FormatSourceAddr(), "192.168.7.1");
    EXPECT_EQ(h->FormatDestAddr(), "10.200.0.99");
}

TEST_F(Inet, SwitchesOffWriteTheTemplatesValuesUnchanged)
{
    // The switches are set before the header is made, because the header carries its own copy of
    // both, as the last two checks show.
    IpSwitches().compute_checksum = false;
    IpSwitches().compute_packet_length = false;
    CIpHeaderTemplate t;
    t.checksum = 0x1234;
    t.total_length = 20;
    // With the length switch off, the 500 passed here is ignored and the template's 20 is written.
    auto h = t.CreateHeader(500);
    EXPECT_EQ(h->GetTotalLength(), 20);
    EXPECT_EQ(h->Get16(10), 0x1234);
    EXPECT_FALSE(h->compute_checksum);
    EXPECT_FALSE(h->compute_packet_length);
}

TEST_F(Inet, SizingAPacketWritesItsLengthAndKeepsAComputedChecksumTrue)
{
    auto p = CIpPacket::CreateDefault();
    // Turning this off does not stop SetSize from writing the length: the field still becomes 100.
    // The payload gets what the 20 header bytes leave, 80.
    p->GetIpHeader()->compute_packet_length = false;
    p->SetSize(100);
    EXPECT_EQ(p->GetIpHeader()->GetTotalLength(), 100);
    EXPECT_EQ(p->GetDataPayload()->GetSize(), 80);
    EXPECT_EQ(OnesComplement(OnesSum(p->GetIpHeader()->bytes, 20)), 0);

    // A checksum the user typed is left as it was.
    p->GetIpHeader()->compute_checksum = false;
    // Offset 10 is the checksum field. The next SetSize changes the length field, so a recomputed
    // checksum would replace 0xABCD.
    p->GetIpHeader()->Put16(10, 0xABCD);
    p->SetSize(60);
    EXPECT_EQ(p->GetIpHeader()->Get16(10), 0xABCD);

    int min = 0, max = 0;
    // The minimum equals the size just set, and the maximum is the largest value the 16-bit length
    // field can hold.
    p->GetSizeRange(min, max);
    EXPECT_EQ(min, 60);
    EXPECT_EQ(max, 65535);
}

TEST_F(Inet, CopyFromGivesAnEqualPacketThatSharesNothing)
{
    auto source = CIpPacket::CreateDefaultTcp();
    // 50 bytes leave 10 of data after the two 20-byte headers, so the payload has a first byte to
    // change below.
    source->SetSize(50);
    // This switch is not part of the packet's bytes, so comparing bytes would not notice if the
    // copy lost it; it is checked separately.
    source->GetIpHeader()->compute_packet_length = false;
    CIpPacket copy;
    copy.CopyFrom(*source);
    EXPECT_EQ(copy.Bytes(), source->Bytes());
    EXPECT_FALSE(copy.GetIpHeader()->compute_packet_length);
    EXPECT_NE(copy.GetTcpSegment(), source->GetTcpSegment());
    // Writing through the copy shows that the payload's storage is separate too, not just the
    // segment objects compared above.
    copy.GetDataPayload()->bytes[0] = 0x77;
    EXPECT_EQ(source->GetDataPayload()->bytes[0], 0);
}

TEST_F(Inet, TheTcpChecksumOfAnEmptySegment)
{
    CTcpHeaderTemplate t;
    auto h = t.CreateHeader(Addr(10, 0, 0, 1), Addr(10, 0, 0, 2), 20);
    // The pseudo header alone gives 0x0A00 + 0x0001 + 0x0A00 + 0x0002 + 6 + 20 = 0x141D, and
    // 0xFFFF - 0x141D is 0xEBE2. The default header's own fields therefore add nothing to the sum.
    EXPECT_EQ(h->Get16(16), 0xEBE2);
    EXPECT_TRUE(h->compute_checksum);
}

TEST_F(Inet, TheTcpChecksumCoversTheData)
{
    // A segment's checksum over pseudo header, header and data sums to all
    // ones when the checksum field is included.
    auto p = CIpPacket::CreateDefaultTcp();
    p->GetIpHeader()->SetSourceAddr(Addr(10, 1, 2, 3));
    p->GetIpHeader()->SetDestAddr(Addr(172, 16, 0, 9));
    p->SetSize(20 + 20 + 5);
    p->GetDataPayload()->bytes = {1, 2, 3, 4, 5};
    // The data was written straight into the payload's vector, which updates nothing else, so the
    // checksums have to be worked out again before the segment is read.
    p->UpdateChecksums();
    Bytes segment = p->GetTcpSegment()->Bytes();
    uint32_t sum = OnesSum(segment.data(), static_cast<int>(segment.size()));
    // The pseudo header: both addresses as 16-bit words (10.1 is 0x0A01, 172.16 is 0xAC10),
    // protocol 6 and the segment length of 25. The sum is 32 bits wide, so carries are not lost
    // before OnesComplement.
    sum += 0x0A01 + 0x0203 + 0xAC10 + 0x0009 + 6 + static_cast<uint32_t>(segment.size());
    EXPECT_EQ(OnesComplement(sum), 0);
}

TEST_F(Inet, TcpTemplateFieldsAndItsSwitch)
{
    CTcpHeaderTemplate t;
    // Only the low six flag bits reach the header: 0xFF is written, and read back, as 0x3F. The
    // data offset 5 goes into the upper half of byte 12, giving 0x50.
    t.flags = 0xFF;
    t.data_offset = 5;
    t.source_port = 0x1234;
    t.sequence_number = 0xA1B2C3D4;
    auto h = t.CreateHeader(0, 0, 20);
    EXPECT_EQ(h->bytes[12], 0x50);
    EXPECT_EQ(h->bytes[13], 0x3F);
    CTcpHeaderTemplate back;
    back.LoadFromHeader(*h);
    EXPECT_EQ(back.flags, 0x3F);
    EXPECT_EQ(back.data_offset, 5);
    EXPECT_EQ(back.source_port, 0x1234);
    EXPECT_EQ(back.sequence_number, 0xA1B2C3D4u);

    TcpComputeChecksum() = false;
    t.checksum = 0xCAFE;
    t.source_port = 77;
    // The addresses and length would enter a computed checksum; with the switch off, the
    // template's 0xCAFE is written whatever they are.
    EXPECT_EQ(t.CreateHeader(Addr(1, 2, 3, 4), 9, 300)->Get16(16), 0xCAFE);
}

// Moves the caller's generator on by n addresses, so a second Draw continues where the first
// stopped unless the sequence is reset in between.
std::vector<std::string> Draw(CIpAddrGenerator& g, int n)
{
    std::vector<std::string> out;
    for (int i = 0; i < n; ++i)
        out.push_back(CIpHeader::FormatAddr(g.GetNextAddress()));
    return out;
}

TEST_F(Inet, RangesCountByteByByte)
{
    struct Case {
        uint32_t low, high;
        std::vector<std::string> want;
    };
    const Case cases[] = {
        {Addr(10, 0, 0, 1), Addr(10, 0, 0, 3), {"10.0.0.1", "10.0.0.2", "10.0.0.3", "10.0.0.1"}},
        // Every byte within its own bounds: the last byte never leaves 250.
        {Addr(10, 0, 0, 250), Addr(10, 0, 1, 5), {"10.0.0.250", "10.0.1.250", "10.0.0.250", "10.0.1.250"}},
        {Addr(10, 0, 0, 7), Addr(10, 0, 0, 7), {"10.0.0.7", "10.0.0.7"}},
        {Addr(1, 1, 1, 254),
         Addr(2, 1, 2, 255),
         {"1.1.1.254", "1.1.1.255", "1.1.2.254", "1.1.2.255", "2.1.1.254"}},
    };
    for (const Case& c : cases) {
        CIpAddrGenerator g(true);
        g.mode = CIpAddrGenerator::kRange;
        g.SetRange(true, c.low, c.high);
        // Rewinding after the bounds are set makes the first draw the low address.
        g.ResetSequence();
        EXPECT_EQ(Draw(g, static_cast<int>(c.want.size())), c.want);
    }
}

TEST_F(Inet, RandomRangesNeverDrawTheHighByteUnlessItIsTheLow)
{
    CIpAddrGenerator g(false);
    g.mode = CIpAddrGenerator::kRange;
    // A random byte is drawn from low up to but not including high, so bounds 1 and 2 can give
    // only 1. Where both bounds are equal, that value is used.
    g.SetRange(false, Addr(10, 0, 0, 1), Addr(10, 0, 0, 2));
    for (const std::string& a : Draw(g, 20))
        EXPECT_EQ(a, "10.0.0.1");
    g.SetRange(false, Addr(10, 0, 0, 9), Addr(10, 0, 0, 9));
    EXPECT_EQ(Draw(g, 1)[0], "10.0.0.9");
    g.SetRange(false, Addr(10, 0, 0, 0), Addr(10, 0, 0, 4));
    for (const std::string& a : Draw(g, 50))
        EXPECT_NE(a, "10.0.0.4");
}

TEST_F(Inet, ListsRepeatAndRestart)
{
    CIpAddrGenerator g(true);
    g.mode = CIpAddrGenerator::kList;
    g.SetListSize(3);
    for (int i = 0; i < 3; ++i)
        g.SetListEntry(i, Addr(10, 0, 0, i + 1));
    EXPECT_EQ(Draw(g, 4), (std::vector<std::string>{"10.0.0.1", "10.0.0.2", "10.0.0.3", "10.0.0.1"}));
    g.ResetSequence();
    EXPECT_EQ(Draw(g, 1)[0], "10.0.0.1");
    g.list_in_order = false;
    for (const std::string& a : Draw(g, 20))
        EXPECT_TRUE(a == "10.0.0.1" || a == "10.0.0.2" || a == "10.0.0.3");
}

TEST_F(Inet, TheSourceRuleAdvancesBeforeTheDestination)
{
    CIpHeaderTemplate t;
    for (CIpAddrGenerator* g : {&t.source, &t.dest}) {
        g->mode = CIpAddrGenerator::kRange;
        g->range_counts_up = false;
        // The first three bytes have equal bounds and use up no random number, so each address
        // costs one draw.
        g->SetRange(false, Addr(0, 0, 0, 0), Addr(0, 0, 0, 200));
    }
    ProgramRandom().Seed(42);
    // A second generator with the same seed predicts the shared one. Its first number must turn up
    // in the source and its second in the destination, each modulo 200.
    CProgramRandom same;
    same.Seed(42);
    auto h = t.CreateHeader(20);
    EXPECT_EQ(h->GetSourceAddr(), static_cast<uint32_t>(same.Next() % 200));
    EXPECT_EQ(h->GetDestAddr(), static_cast<uint32_t>(same.Next() % 200));
}

TEST_F(Inet, AddressListsInTheSettingsReplaceLongerOnes)
{
    const std::string path = std::string(std::getenv("TEST_TMPDIR") ? std::getenv("TEST_TMPDIR") : "/tmp") +
                             "/inet_list_settings.ini";
    std::remove(path.c_str());
    CSettingsStore store(path);
    AttachBoardSettings(&store);
    CIpAddrGenerator g(true);
    g.SetListSize(5);
    for (int i = 0; i < 5; ++i)
        g.SetListEntry(i, Addr(10, 0, 0, i));
    g.SaveAddressList();
    g.SetListSize(2);
    g.SetListEntry(0, Addr(1, 2, 3, 4));
    g.SetListEntry(1, Addr(255, 255, 255, 255));
    g.SaveAddressList();
    // Entries are numbered from 0, so this is the third of the five saved first. It must be gone,
    // or a later load would append old addresses to the new list.
    EXPECT_EQ(store.GetString("IP Address List\\Source IP Addresses", "IP Address 2"), "");

    // A second store reading the same file shows that the list reached the disk, not just the
    // first store's memory.
    CSettingsStore again(path);
    ASSERT_TRUE(again.Load());
    AttachBoardSettings(&again);
    // True selects the source side's section in the settings and false the destination's, so the
    // second generator finds nothing.
    CIpAddrGenerator loaded(true), other_side(false);
    loaded.LoadAddressList();
    other_side.LoadAddressList();
    EXPECT_EQ(loaded.list, (std::vector<uint32_t>{Addr(1, 2, 3, 4), Addr(255, 255, 255, 255)}));
    EXPECT_TRUE(other_side.list.empty());

    // A value that is not a number stops the reading with its message; the
    // entries before it stay.
    again.SetString("IP Address List\\Source IP Addresses", "IP Address 1", "dword:zz");
    // This entry is valid but follows the bad one. The list staying at two shows that reading does
    // not go on past the failure.
    again.SetString("IP Address List\\Source IP Addresses", "IP Address 2", "dword:00000009");
    struct : IErrorBox {
        std::vector<std::string> texts;
        void ShowErrorBox(const std::string&, const std::string& text) override { texts.push_back(text); }
    } boxes;
    // SetBox hands back the previous box, which must be put back before the local one goes out of
    // scope.
    IErrorBox* old = ErrorReporter().SetBox(&boxes);
    loaded.LoadAddressList();
    ErrorReporter().SetBox(old);
    // The store is a local of this test, so it is detached before it is destroyed.
    AttachBoardSettings(nullptr);
    EXPECT_EQ(boxes.texts, std::vector<std::string>{"Reading template value from registry failed."});
    EXPECT_EQ(loaded.list.size(), 2u);
    EXPECT_EQ(loaded.list[0], Addr(1, 2, 3, 4));
    std::remove(path.c_str());
}

TEST_F(Inet, TemplatesComeBackFromAHeader)
{
    CIpHeaderTemplate t;
    t.version = 6;
    t.header_length = 7;
    t.flags = 5;
    t.fragment_offset = 0x0123;
    t.time_to_live = 64;
    t.source.SetFixedAddress(Addr(1, 2, 3, 4));
    IpSwitches().compute_packet_length = false;
    auto h = t.CreateHeader(99);
    CIpHeaderTemplate back;
    back.source.mode = CIpAddrGenerator::kRange;
    // Turned on again so that loading has something to change: LoadFromHeader copies the header's
    // own switch, which is off, back into the program-wide one.
    IpSwitches().compute_packet_length = true;
    back.LoadFromHeader(*h);
    EXPECT_EQ(back.version, 6);
    EXPECT_EQ(back.header_length, 7);
    EXPECT_EQ(back.flags, 5);
    EXPECT_EQ(back.fragment_offset, 0x0123);
    EXPECT_EQ(back.time_to_live, 64);
    EXPECT_EQ(back.source.fixed_address, Addr(1, 2, 3, 4));
    EXPECT_EQ(back.source.mode, CIpAddrGenerator::kRange);  // the rule's mode is not changed
    EXPECT_FALSE(IpSwitches().compute_packet_length);
    back.SetFixedMode(true);
    EXPECT_EQ(back.source.mode, CIpAddrGenerator::kFixed);
}

}  // namespace
