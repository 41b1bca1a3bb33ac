// The configuration dialogs' field parsers and the SDRAM and Autopush
// tables that turn what the user chose into register codes.
#include "gui/board/config/field_rules.h"

#include "gui/shell/core/strings.h"

#include <gtest/gtest.h>

namespace {

// Checks how typed text becomes numbers, how list positions, shown numbers and register codes
// translate into each other, and how the codes are packed into register words. The parsing tests
// walk tables of inputs and print the input on failure, so the failing row can be found. The SDRAM
// and Autopush tests start from a default record, read the choices out of it, then store new ones
// and compare the resulting register bits.
struct ParseCase {
    const char* text;
    bool boot_rom;  // the boot-ROM dialog refuses a minus sign of its own
    uint32_t value;
    int refusal;
};

TEST(FieldRules, ByteFieldsByTheirLength)
{
    // Length alone can refuse a row: "0255" is worth 255 but has four characters where decimal
    // allows three, while "0xff" may have four because of its lower-case prefix. "-5" is refused
    // in both modes, with a different message in each.
    const ParseCase cases[] = {
        {"", false, 0, 0},
        {"0", false, 0, 0},
        {"255", false, 255, 0},
        {"0xff", false, 255, 0},
        {"0x1f", true, 31, 0},
        {"0x", true, 0, 0},
        {"12", true, 12, 0},
        {"0x100", false, 0, IDS_VALUE_TOO_LARGE},  // longer than 0xff
        {"0255", false, 0, IDS_VALUE_TOO_LARGE},   // longer than 255
        {"1000", false, 0, IDS_VALUE_TOO_LARGE},
        {"256", false, 0, IDS_VALUE_TOO_LARGE},
        {"0X1f", false, 0, IDS_VALUE_TOO_LARGE},  // decimal, and too long
        {"-5", false, 0, IDS_VALUE_TOO_LARGE},
        {"300", false, 0, IDS_VALUE_TOO_LARGE},
        {"ab", false, 0, IDS_VALUE_TOO_LARGE},
        {"-", true, 0, IDS_NEGATIVE_NOT_ALLOWED},
        {"-5", true, 0, IDS_NEGATIVE_NOT_ALLOWED},
    };
    for (const ParseCase& c : cases) {
        FieldValue v = ParseField(c.text, 8, c.boot_rom);
        EXPECT_EQ(v.refusal, c.refusal) << "'" << c.text << "'";
        // A refused row says nothing about the value, so its 0 in the table is only a filler.
        if (c.refusal)
            continue;
        EXPECT_EQ(v.value, c.value) << "'" << c.text << "'";
    }
}

TEST(FieldRules, BoundedDecimalEdits)
{
    // Starting at -1 shows that empty text really writes 0 instead of leaving the variable alone.
    int value = -1;
    EXPECT_TRUE(ParseBoundedDecimal("", 4095, value));
    EXPECT_EQ(value, 0);
    EXPECT_TRUE(ParseBoundedDecimal("4095", 4095, value));
    EXPECT_EQ(value, 4095);
    EXPECT_FALSE(ParseBoundedDecimal("4096", 4095, value));
    EXPECT_FALSE(ParseBoundedDecimal("-1", 4095, value));
    EXPECT_TRUE(ParseBoundedDecimal("65535", 65535, value));
    EXPECT_FALSE(ParseBoundedDecimal("65536", 65535, value));
    // Twenty digits exceed even 64 bits; such input must be refused, not wrapped into the range.
    EXPECT_FALSE(ParseBoundedDecimal("99999999999999999999", 65535, value));
    EXPECT_FALSE(ParseBoundedDecimal("x1", 65535, value));
}

TEST(FieldRules, AddressesReadAsHexadecimal)
{
    // Addresses are never refused here. Reading stops at the first character that is not a
    // hexadecimal digit, so "0x1G" gives 1 and "zz" gives 0, and a number above 32 bits, such as
    // "100000000", becomes 0xffffffff.
    const std::pair<const char*, uint32_t> cases[] = {
        {"1000", 0x1000},
        {"0x1000", 0x1000},
        {"0x1G", 1},
        {"zz", 0},
        {"", 0},
        {"0x", 0},
        {"ffffffff", 0xffffffff},
        {"100000000", 0xffffffff},
        {"0x123456789abc", 0xffffffff},
        {"DeadBeef", 0xdeadbeef},
    };
    for (const auto& [text, value] : cases)
        EXPECT_EQ(ParseHexAddress(text), value) << "'" << text << "'";
    EXPECT_EQ(FormatWord(4096), "0x00001000");
}

TEST(FieldRules, SdramFieldsShowAndStoreTheirCodes)
{
    const auto& fields = SdramFields();
    // The test indexes fields up to 15 and shown in step with it, so a wrong size has to stop it
    // here.
    ASSERT_EQ(fields.size(), 16u);
    // A new record shows the dialog's defaults.
    CSdramConfigInfo record;
    // For an edit field this is the code itself, for a list the number displayed at the selected
    // position.
    const int shown[16] = {0, 8, 2, 12, 9, 1, 0, 1, 1, 3, 2, 5, 2, 1, 0, 0};
    for (size_t i = 0; i < fields.size(); ++i) {
        const SdramField& f = fields[i];
        const int code = SdramFieldCode(f, record);
        if (f.kind == SdramField::kEdit) {
            EXPECT_EQ(code, shown[i]) << f.name;
            continue;
        }
        const int index = SdramListIndex(f, code);
        // An index of -1 would turn into a huge size_t in the next line, hence the assertion.
        ASSERT_GE(index, 0) << f.name;
        EXPECT_EQ(f.numbers[static_cast<size_t>(index)], shown[i]) << f.name;
        EXPECT_EQ(SdramCodeOfIndex(f, index), code) << f.name;
    }
    const SdramField& burstl = fields[1];
    const SdramField& tdpl = fields[6];
    const SdramField& tdqz = fields[7];
    const SdramField& trp = fields[12];
    // A code that no entry of a table list has shows the first entry.
    EXPECT_EQ(SdramListIndex(burstl, 3), 0);
    // Codes of this list start at 1, so code 0 selects nothing, unlike in the table list above.
    EXPECT_EQ(SdramListIndex(tdqz, 0), -1);
    EXPECT_EQ(SdramCodeOfIndex(tdqz, 0), 1);  // the number plus 1
    EXPECT_EQ(SdramCodeOfIndex(tdpl, 3), 3);  // the number itself
    EXPECT_EQ(SdramCodeOfIndex(trp, 15), 15);
    EXPECT_EQ(tdpl.numbers.front(), 0);
    EXPECT_EQ(tdpl.numbers.back(), 15);
    SetSdramFieldCode(trp, record, 7);
    SetSdramFieldCode(fields[0], record, 4095);
    SetSdramFieldCode(fields[15], record, 65535);
    // Whole words are compared, so a store that disturbed neighbouring fields would show. 4095
    // appears as the FFF in the upper half of sdram_memctl0.
    EXPECT_EQ(record.sdram_memctl1, 0x00202147u);
    EXPECT_EQ(record.sdram_memctl0, 0x0FFF82C9u);
    EXPECT_EQ(record.sdram_meminit, 0x0000FFFFu);
}

TEST(FieldRules, AutopushChoicesAndThePreventTime)
{
    CQzbiConfigInfo record;  // RCV_RDY_CTL 0xC0, XMIT_RDY_CTL 0xC0
    // 0xC0 holds 3 in bits 6 and 7. Receive stores its choice plus 1 and transmit its choice plus
    // 2, so the same 3 reads as 2 and as 1.
    AutopushChoice c = AutopushChoice::FromRecord(record);
    EXPECT_EQ(c.rx_action, 0);
    EXPECT_EQ(c.rx_push, 2);
    EXPECT_EQ(c.tx_push_radio, 1);
    EXPECT_FALSE(c.tx_push);
    EXPECT_EQ(c.PreventTimeCode(), 0);  // 1593 counts only with transmit push on
    c.tx_push = true;
    EXPECT_EQ(c.PreventTimeCode(), 3);
    // Transmit push bits 0 or 1 choose no radio; OK stores 1 in them.
    record.xmit_rdy_ctl = 0x40;
    c = AutopushChoice::FromRecord(record);
    EXPECT_EQ(c.tx_push_radio, -1);
    c.Apply(record);
    EXPECT_EQ((record.xmit_rdy_ctl >> 6) & 3, 1u);

    struct Case {
        int rx_action, rx_push;
        bool tx_push;
        int tx_radio, code;
    };
    // Receive counts only with action 1 and then gives rx_push + 1; transmit counts only with
    // tx_push set and gives tx_radio + 2. In {1, 0, true, 0, 2} both count, with 1 and 2, and the
    // result is 2.
    const Case cases[] = {
        {1, 2, false, -1, 3}, {0, 2, true, 1, 3}, {1, 1, false, -1, 2}, {0, 0, true, 0, 2},
        {1, 0, false, 1, 1},  {1, 0, true, 0, 2}, {0, 2, false, 1, 0},  {-1, -1, false, -1, 0},
    };
    for (const Case& k : cases) {
        AutopushChoice a;
        a.rx_action = k.rx_action;
        a.rx_push = k.rx_push;
        a.tx_push = k.tx_push;
        a.tx_push_radio = k.tx_radio;
        EXPECT_EQ(a.PreventTimeCode(), k.code) << k.rx_action << k.rx_push << k.tx_push << k.tx_radio;
    }

    // OK writes every field; nothing chosen in a thread list gives 31.
    CQzbiConfigInfo r;
    AutopushChoice a;
    a.rx_action = 1;
    a.rx_push = 1;
    a.rx_signal = true;
    a.rx_thread = 5;
    a.tx_push = true;
    a.tx_push_radio = 0;
    a.tx_signal = false;
    a.tx_thread = -1;
    a.Apply(r);
    // From the top: prevent time code 2, the action in bit 9, rx_push 1 stored as 2, the signal in
    // bit 5 and thread 5.
    EXPECT_EQ(r.rcv_rdy_ctl, (2u << 10) | (1u << 9) | (2u << 6) | (1u << 5) | 5u);
    EXPECT_EQ(r.xmit_rdy_ctl, (1u << 9) | (2u << 6) | 31u);
}

}  // namespace
