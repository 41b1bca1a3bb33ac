// The frame dialogs' pages on the offscreen platform: what each shows of
// its template, what it writes back, and what it refuses with which words
// (frame sizes, MAC addresses); the program-wide computed switches that a
// click changes at once.
#include "stream_window_support.h"

#include "gui/shell/controls/ip_address_ctrl.h"
#include "gui/shell/core/strings.h"
#include "gui/shell/editor/windows/hex_edit.h"
#include "gui/streams/windows/pages.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>

namespace {

using Bytes = std::vector<uint8_t>;
using Pages = StreamWindows;

// Runs one page through a table of typed values with Exchange(), which validates, and then saves
// it once with SaveToGenerator(), which writes to the generator.
TEST_F(Pages, TheFrameSizePageChecksOnlyTheChosenModeAndItsOrder)
{
    CFrameSizeGenerator sizes;
    // These two limits are the numbers quoted in the refusals below, and they are also the values
    // that the increment bounds still have at the end.
    sizes.SetMinSize(38);
    sizes.SetMaxSize(65553);
    CFrameSizeDlg page(sizes);
    EXPECT_TRUE(Child<QRadioButton>(&page, 2047)->isChecked());
    EXPECT_EQ(TextOf(&page, 1944), "38");
    EXPECT_FALSE(Edit(&page, 2051)->isEnabled());

    // One row: the mode to choose, the two edits to fill and the expected message. The fixed mode
    // has a single edit, so its rows name 1944 twice and type the same text twice.
    struct Case {
        int mode_radio;
        int edit_a, edit_b;
        const char *a, *b;
        const char* refusal;  // "" accepted
    };
    // The fixed rows sit on the edge of the limits: 37 and 65554 are one outside, 38 is just
    // inside. For a range, equal bounds (64, 64) are refused, and a bound beyond the limits
    // (70000) gets the limits message, not the one about order.
    const Case cases[] = {
        {2047, 1944, 1944, "37", "37", "Please enter an integer between 38 and 65553."},
        {2047, 1944, 1944, "65554", "65554", "Please enter an integer between 38 and 65553."},
        {2047, 1944, 1944, "38", "38", ""},
        {2048, 2051, 2052, "64", "64", "Maximum frame size must be greater than minimum frame size."},
        {2048, 2051, 2052, "64", "128", ""},
        {2048, 2051, 2052, "64", "70000", "Please enter an integer between 38 and 65553."},
        {14225, 2053, 2054, "60", "62", ""},
        {14225, 2053, 2054, "62", "60", "Maximum frame size must be greater than minimum frame size."},
    };
    for (const Case& c : cases) {
        // The modes not chosen hold text that would not pass.
        for (int id : {1944, 2051, 2052, 2053, 2054})
            Type(&page, id, "x");
        // The mode is chosen and its edits are filled after the "x" texts went in, so the edits
        // under test hold valid numbers while the others hold junk.
        Click(&page, c.mode_radio);
        Type(&page, c.edit_a, c.a);
        Type(&page, c.edit_b, c.b);
        // Without clearing, asked[0] would still be the message of an earlier row.
        prompt.asked.clear();
        // !*c.refusal is true for the empty string, so Exchange() must return true exactly for the
        // rows that expect no message.
        EXPECT_EQ(page.Exchange(), !*c.refusal) << c.a << " " << c.b;
        EXPECT_EQ(prompt.asked.empty() ? "" : prompt.asked[0], c.refusal) << c.a << " " << c.b;
    }
    // The last row left mode 14225 chosen, so its edits are enabled and the fixed size edit is
    // not.
    EXPECT_TRUE(Edit(&page, 2053)->isEnabled());
    EXPECT_FALSE(Edit(&page, 1944)->isEnabled());

    // Saving takes each bound of the other modes only within the limits.
    Click(&page, 2048);
    Type(&page, 2051, "64");
    Type(&page, 2052, "128");
    Type(&page, 2053, "10");
    Type(&page, 2054, "70000");
    Type(&page, 1944, "100");
    // Saving covers all three modes, not just the chosen one: 100 becomes the fixed size although
    // random is chosen. The increment texts 10 and 70000 lie outside 38 to 65553, so those two
    // fields keep their earlier values.
    page.SaveToGenerator();
    EXPECT_EQ(sizes.mode, CFrameSizeGenerator::kRandom);
    EXPECT_EQ(sizes.random_min, 64u);
    EXPECT_EQ(sizes.random_max, 128u);
    EXPECT_EQ(sizes.increment_from, 38u);
    EXPECT_EQ(sizes.increment_to, 65553u);
    EXPECT_EQ(sizes.fixed_size, 100u);
}

TEST_F(Pages, TheDataPayloadPageOfNewFrames)
{
    CDataPayloadTemplate payload;
    CDataPayloadDlg page(payload);
    page.show();
    // Creating: always a pattern; no custom bytes.
    EXPECT_TRUE(Child<QLabel>(&page, 14157)->isVisible());
    EXPECT_FALSE(Child<QRadioButton>(&page, 14199)->isVisible());
    EXPECT_FALSE(page.HexEdit()->isVisible());
    auto* patterns = Child<QComboBox>(&page, 1623);
    ASSERT_EQ(patterns->count(), 17);
    // FFFF is a constant pattern without a start value, which is why the start value edit is
    // disabled until a counting pattern is picked.
    EXPECT_EQ(patterns->currentText(), "FFFF");
    EXPECT_FALSE(Edit(&page, 14155)->isEnabled());

    patterns->setCurrentIndex(patterns->findText("decrement word"));
    // QComboBox emits activated only for a user's choice, not for setCurrentIndex(), so the test
    // emits it by hand to make the page react.
    patterns->activated(patterns->currentIndex());
    EXPECT_EQ(TextOf(&page, 14155), "ffff");
    auto* across = Child<QCheckBox>(&page, 14156);
    EXPECT_EQ(across->text(), "Decrement across packets");
    EXPECT_TRUE(Edit(&page, 14155)->isEnabled());
    EXPECT_TRUE(across->isEnabled());
    // The start value is typed in hexadecimal without a prefix and is saved as 0x1234.
    Type(&page, 14155, "1234");
    across->setChecked(true);
    page.SaveToTemplate();
    EXPECT_TRUE(payload.use_fill_pattern);
    EXPECT_EQ(payload.pattern_type, kFillDecWord);
    EXPECT_EQ(payload.start_value, 0x1234);
    EXPECT_TRUE(payload.across_packets);

    patterns->setCurrentIndex(patterns->findText("increment byte"));
    patterns->activated(patterns->currentIndex());
    // Changing the pattern replaces the typed 1234 with the new pattern's default. A byte pattern
    // shows two hex digits, a word pattern four.
    EXPECT_EQ(TextOf(&page, 14155), "00");
    EXPECT_EQ(across->text(), "Increment across packets");
}

TEST_F(Pages, TheDataPayloadPageOfAnEditedFrameKeepsItsOwnBytes)
{
    CDataPayload data(30);
    // The bytes are 1 to 30, all different and none zero, so bytes that were kept can be told from
    // zeros added later.
    for (int i = 0; i < 30; ++i)
        data.bytes[static_cast<size_t>(i)] = static_cast<uint8_t>(i + 1);
    data.use_fill_pattern = false;
    CDataPayloadTemplate payload;
    // Loading from an existing payload turns the template into that of an edited frame, so the
    // page offers the choice between own bytes and a pattern, which it hides for new frames.
    payload.LoadFromPayload(data);
    CDataPayloadDlg page(payload);
    page.show();
    EXPECT_TRUE(Child<QRadioButton>(&page, 14199)->isChecked());
    EXPECT_FALSE(Child<QLabel>(&page, 14157)->isVisible());
    EXPECT_FALSE(Child<QCheckBox>(&page, 14156)->isVisible());
    EXPECT_TRUE(page.HexEdit()->isEnabled());
    EXPECT_FALSE(Child<QComboBox>(&page, 1623)->isEnabled());
    EXPECT_EQ(page.HexEdit()->Model().GetData(), data.bytes);

    // The frame shrinks by 10 bytes and grows by 2 again.
    page.SetPayloadSize(20);
    EXPECT_EQ(page.HexEdit()->Model().GetData(), Bytes(data.bytes.begin(), data.bytes.begin() + 20));
    // Growing appends zeros. The bytes 21 and 22 that the cut to 20 removed do not come back, so
    // shrinking loses them for good.
    page.SetPayloadSize(22);
    Bytes grown(data.bytes.begin(), data.bytes.begin() + 20);
    grown.insert(grown.end(), {0, 0});
    EXPECT_EQ(page.HexEdit()->Model().GetData(), grown);
    page.SaveToTemplate();
    EXPECT_FALSE(payload.use_fill_pattern);
    EXPECT_EQ(payload.custom_bytes, grown);

    // Choosing the pattern swaps which control is enabled, and the next save records the choice in
    // use_fill_pattern.
    Click(&page, 14198);
    EXPECT_FALSE(page.HexEdit()->isEnabled());
    EXPECT_TRUE(Child<QComboBox>(&page, 1623)->isEnabled());
    page.SaveToTemplate();
    EXPECT_TRUE(payload.use_fill_pattern);
}

TEST_F(Pages, TheIpHeaderPageAndTheProgramWideSwitches)
{
    CIpHeaderTemplate ip;
    ip.identifier = 0x1234;
    // The two sides get different modes so that one page shows both forms: a description for the
    // source's range and an address control for the fixed destination.
    ip.source.mode = CIpAddrGenerator::kRange;
    ip.dest.SetFixedAddress(0x0A000002);
    CIpHeaderDlg page(ip);
    page.show();
    EXPECT_EQ(TextOf(&page, 1907), "4");
    EXPECT_EQ(TextOf(&page, 1911), "1234");
    EXPECT_EQ(TextOf(&page, 1914), "4");
    EXPECT_EQ(TextOf(&page, 1910), "-computed-");
    EXPECT_TRUE(Edit(&page, 1910)->isReadOnly());
    EXPECT_EQ(TextOf(&page, 1916), "-computed-");
    // A range shows its description, a fixed address the address.
    EXPECT_FALSE(Child<CIpAddressCtrl>(&page, 14017)->isVisible());
    EXPECT_EQ(Child<QLabel>(&page, 14018)->text(), "Sequential from range");
    EXPECT_TRUE(Child<CIpAddressCtrl>(&page, 14016)->isVisible());
    EXPECT_EQ(Child<CIpAddressCtrl>(&page, 14016)->GetAddress(), 0x0A000002u);
    EXPECT_TRUE(Child<QPushButton>(&page, 2054)->isVisible());

    // A click changes the switch at once, for every template.
    Child<QCheckBox>(&page, 2057)->click();
    // The switch lives outside the template and changes before any save. The edit then becomes
    // writable and shows the template's own length as four hex digits, 0014 being 20.
    EXPECT_FALSE(IpSwitches().compute_packet_length);
    EXPECT_EQ(TextOf(&page, 1910), "0014");
    EXPECT_FALSE(Edit(&page, 1910)->isReadOnly());

    // Typing a fixed address stores it at once.
    auto* dest = Child<CIpAddressCtrl>(&page, 14016);
    dest->Field(3)->setText("9");
    dest->Field(3)->textEdited("9");
    EXPECT_EQ(ip.dest.fixed_address, 0x0A000009u);

    // Values too long for their field keep the low bits: 1FF becomes 0xFF in the version, and
    // abcde becomes 0xBCDE in the 16-bit identifier.
    Type(&page, 1907, "1FF");
    Type(&page, 1911, "abcde");
    Type(&page, 1910, "40");
    Type(&page, 1916, "beef");  // not read: its checksum is computed
    Type(&page, 1915, "no number");
    page.SaveToTemplate();
    EXPECT_EQ(ip.version, 0xFF);
    EXPECT_EQ(ip.identifier, 0xBCDE);
    EXPECT_EQ(ip.total_length, 0x40);
    EXPECT_EQ(ip.checksum, 0);
    EXPECT_EQ(ip.protocol, 6);  // a text that is no number keeps the field

    // Editing a frame hides the rules' buttons.
    ip.SetFixedMode(true);
    // A new page is built because the template changed after the first one was shown. The source
    // is now shown as an address and no longer as a range description.
    CIpHeaderDlg fixed(ip);
    fixed.show();
    EXPECT_FALSE(Child<QPushButton>(&fixed, 2054)->isVisible());
    EXPECT_FALSE(Child<QPushButton>(&fixed, 2055)->isVisible());
    EXPECT_TRUE(Child<CIpAddressCtrl>(&fixed, 14017)->isVisible());
}

TEST_F(Pages, TheTcpHeaderPage)
{
    CTcpHeaderTemplate tcp;
    tcp.source_port = 0x50;
    // The template keeps this value while the page shows "-computed-", and it appears, padded to
    // four digits, once the switch is off.
    tcp.checksum = 0xABC;
    CTcpHeaderDlg page(tcp);
    EXPECT_EQ(TextOf(&page, 14082), "50");
    EXPECT_EQ(TextOf(&page, 14047), "-computed-");
    Child<QCheckBox>(&page, 14049)->click();
    EXPECT_FALSE(TcpComputeChecksum());
    EXPECT_EQ(TextOf(&page, 14047), "0abc");
    Type(&page, 14085, "ff");
    // Nine hex digits exceed 32 bits, so the leading 1 is lost and 0x23456789 is stored.
    Type(&page, 14090, "123456789");
    Type(&page, 14087, "1f90");
    // With computing switched off the typed checksum is read, unlike the IP page's, whose switch
    // stayed on. Saving does not turn the switch on again.
    Type(&page, 14047, "1");
    page.SaveToTemplate();
    EXPECT_EQ(tcp.flags, 0xFF);
    EXPECT_EQ(tcp.sequence_number, 0x23456789u);
    EXPECT_EQ(tcp.dest_port, 0x1F90);
    EXPECT_EQ(tcp.checksum, 1);
    EXPECT_FALSE(TcpComputeChecksum());
}

TEST_F(Pages, TheEthernetHeaderPageChecksTypedAddresses)
{
    CEthernetHeaderTemplate ethernet;
    // A destination taken from a list has no single address to type, so its edit is read-only and
    // describes the rule, while the source stays editable.
    ethernet.dest.mode = CMacAddrSource::kList;
    CEthernetHeaderDlg page(ethernet);
    page.show();
    EXPECT_TRUE(Edit(&page, 1892)->isReadOnly());
    EXPECT_EQ(TextOf(&page, 1892), "Sequential from list");
    EXPECT_EQ(TextOf(&page, 1893), "000000000000");
    EXPECT_EQ(TextOf(&page, 1894), "05dd");
    // Without the MAC address dialog there is nothing to open.
    EXPECT_FALSE(Child<QPushButton>(&page, 1889)->isEnabled());

    // A null shown means that the edit's text is not checked after a refusal.
    struct Case {
        const char* typed;
        const char* refusal;
        const char* shown;
    };
    // Short input is padded on the left to 12 digits and shown in lower case. Fourteen digits fail
    // on length, and colons count as invalid characters. The accepted FFEEDDCCBBAA has to stay
    // last, because the save after the loop expects that address.
    const Case cases[] = {
        {"A1B2", "", "00000000a1b2"},
        {"0123456789abcd", "MAC address must be less than or equal to 12 hex chars.", nullptr},
        {"00:11:22", "Value contains one or more invalid hexadecimal characters.", nullptr},
        {"FFEEDDCCBBAA", "", "ffeeddccbbaa"},
    };
    for (const Case& c : cases) {
        Type(&page, 1893, c.typed);
        prompt.asked.clear();
        // Exchange() also rewrites an accepted edit in its normal form, which the check of the
        // shown text relies on.
        EXPECT_EQ(page.Exchange(), !*c.refusal) << c.typed;
        EXPECT_EQ(prompt.asked.empty() ? "" : prompt.asked[0], c.refusal) << c.typed;
        if (c.shown) {
            EXPECT_EQ(TextOf(&page, 1893), c.shown);
        }
    }
    Type(&page, 1894, "0800");
    page.SaveToTemplate();
    CMacAddr expected;
    expected.Parse("ffeeddccbbaa");
    EXPECT_EQ(ethernet.source.fixed, expected);
    EXPECT_EQ(ethernet.dest.fixed, CMacAddr());  // the list's rule keeps its address
    EXPECT_EQ(ethernet.type_length, 0x0800);

    // With the dialog, "Advanced..." opens it over the side's rule.
    std::vector<CMacAddrSource*> opened;
    MacAddressDialog() = [&](CMacAddrSource& rule, QWidget*) {
        opened.push_back(&rule);
        rule.mode = CMacAddrSource::kFixed;
        return true;
    };
    CEthernetHeaderDlg with_dialog(ethernet);
    Click(&with_dialog, 1889);
    // The lambda refers to the local vector and the hook outlives this test, so it is removed
    // here. Doing so before the ASSERT matters, since a failed ASSERT returns at once.
    MacAddressDialog() = nullptr;
    ASSERT_EQ(opened.size(), 1u);
    // Comparing pointers proves that the page hands over the template's own rule and not a copy.
    // The new fixed mode then makes the destination edit writable.
    EXPECT_EQ(opened[0], &ethernet.dest);
    EXPECT_FALSE(Edit(&with_dialog, 1892)->isReadOnly());
}

TEST_F(Pages, TheSmallHeaderPages)
{
    CLlcSnapHeader llc;
    CLlcSnapHeaderDlg llc_page(llc);
    EXPECT_EQ(TextOf(&llc_page, 14092), "0000");
    // The three edits fill eight bytes in order: three from aaaa03, three from 0 and two from 800.
    // Each value is padded on the left, so 800 becomes 08 00.
    Type(&llc_page, 14084, "aaaa03");
    Type(&llc_page, 14089, "0");
    Type(&llc_page, 14092, "800");
    llc_page.SaveToHeader();
    EXPECT_EQ(Bytes(llc.bytes, llc.bytes + 8), (Bytes{0xAA, 0xAA, 0x03, 0, 0, 0, 0x08, 0}));
    llc_page.EnableFields(false);
    EXPECT_FALSE(Edit(&llc_page, 14084)->isEnabled());

    CAtmHeader atm;
    CAtmHeaderDlg atm_page(atm);
    EXPECT_EQ(TextOf(&atm_page, 14079), "- automatic -");
    EXPECT_TRUE(Edit(&atm_page, 14079)->isReadOnly());
    // This click ends automatic mode, so the edit shows the header's own value and can be typed
    // into.
    Child<QCheckBox>(&atm_page, 14064)->click();
    EXPECT_EQ(TextOf(&atm_page, 14079), "0");
    // The oversized values are cut to the width of their fields: 9 is binary 1001 and keeps three
    // bits, giving 1; 1FF keeps eight bits, giving FF; 12345 keeps sixteen, giving 2345.
    Type(&atm_page, 14079, "9");
    Type(&atm_page, 14088, "1FF");
    Type(&atm_page, 14091, "12345");
    Type(&atm_page, 14083, "3");
    Type(&atm_page, 14063, "1");
    atm_page.SaveToHeader();
    EXPECT_FALSE(atm.auto_pti);
    EXPECT_EQ(atm.GetPt(), 1u);
    EXPECT_EQ(atm.GetVpi(), 0xFFu);
    EXPECT_EQ(atm.GetVci(), 0x2345u);
    EXPECT_EQ(atm.GetGfc(), 3u);
    EXPECT_EQ(atm.GetClp(), 1u);

    CPppHeader ppp;
    ppp.SetProtocol(0x21);
    CPppHeaderDlg ppp_page(ppp);
    EXPECT_EQ(TextOf(&ppp_page, 14121), "0021");
    // Selects the 8-bit protocol field, so of the typed 1234 just the low byte 0x34 is saved.
    Click(&ppp_page, 14166);
    Type(&ppp_page, 14121, "1234");
    ppp_page.SaveToHeader();
    EXPECT_FALSE(ppp.is_16_bit);
    EXPECT_EQ(ppp.protocol, 0x34);

    CCustomHeader custom;
    custom.bytes = {1, 2, 3};
    CCustomHeaderDlg custom_page(custom);
    EXPECT_EQ(custom_page.HexEdit()->Model().GetData(), (Bytes{1, 2, 3}));
    // One byte more than the header's three: the editor accepts four, and saving drops the last
    // one, 6.
    custom_page.HexEdit()->SetData({9, 8, 7, 6});
    custom_page.SaveToTemplate();
    EXPECT_EQ(custom.bytes, (Bytes{9, 8, 7}));  // the header keeps its size
}

}  // namespace
