// The element value's text forms: how words are shown in both radixes, how
// entered text is read (hexadecimal groups, decimal limits, fields merged
// into the word as last read), and the accessors' status texts and item
// counts.
#include "gui/debug/elements/element.h"
#include "gui/debug/elements/element_strings.h"

#include "../gui/gui_test_support.h"

#include <vector>

namespace {

class ElementValue : public HostFixture {};

struct FormatCase {
    int width, high, low;
    std::vector<uint32_t> raw;
    const char* hex;
    const char* decimal;
};

TEST_F(ElementValue, FormatsWordsMostSignificantFirst)
{
    const FormatCase cases[] = {
        {8, 7, 0, {90}, "0x5a ", "90 "},
        {32, 31, 0, {0xFFFFFFFF}, "0xffffffff ", "-1 "},
        {40, 39, 0, {0x12345678, 0xAB}, "0xab 0x12345678 ", "171 305419896 "},
        {64, 63, 0, {1, 2}, "0x00000002 0x00000001 ", "2 1 "},
        {1, 0, 0, {1}, "0x1 ", "1 "},
        {13, 12, 0, {0x1FFF}, "0x1fff ", "8191 "},
        // A field of the word, and one that spans two words.
        {32, 15, 8, {0x00005A00}, "0x5a ", "90 "},
        {64, 39, 24, {0xAB000000, 0x000000CD}, "0xcdab ", "52651 "},
        {96, 71, 8, {0x11223344, 0x55667788, 0x99}, "0x99556677 0x88112233 ", "-1722456457 -2012143053 "},
    };
    for (const FormatCase& c : cases) {
        CElementValue v;
        v.Setup(c.width, c.high, c.low);
        std::copy(c.raw.begin(), c.raw.end(), v.Raw());
        v.ExtractField();
        std::string text;
        v.Format(kRadixHex, text);
        EXPECT_EQ(text, c.hex) << c.width << " " << c.high << ":" << c.low;
        v.Format(kRadixDecimal, text);
        EXPECT_EQ(text, c.decimal) << c.width << " " << c.high << ":" << c.low;
    }
}

struct ParseCase {
    int width, high, low;
    const char* text;
    bool ok;
    std::vector<uint32_t> words;  // the shown words after an accepted text
    const char* message;          // the warning of a refused one (null: none)
};

TEST_F(ElementValue, ReadsEnteredTextOrRefusesIt)
{
    using namespace element_text;
    const ParseCase cases[] = {
        // Too wide for the field's bits, by value or by digits.
        {8, 7, 0, "0x1ff", false, {}, kValueTooLarge},
        {8, 7, 0, "256", false, {}, kValueTooLarge},
        {8, 7, 0, "255", true, {255}, nullptr},
        {8, 7, 0, "0255", false, {}, kValueTooLarge},
        {8, 7, 0, "0xffffffff", false, {}, kValueTooLarge},
        {32, 31, 0, "0xffffffff", true, {0xFFFFFFFF}, nullptr},
        {32, 31, 0, "0x123456789", false, {}, kValueTooLarge},
        // Octal is no form of its own: a leading zero is a decimal digit.
        {32, 31, 0, "017", true, {17}, nullptr},
        {32, 31, 0, "0o17", false, {}, kInvalidDecimal},
        // No sign: -1 is not a number of these forms.
        {32, 31, 0, "-1", false, {}, kInvalidDecimal},
        {32, 31, 0, "", false, {}, kInvalidDecimal},
        // "0x" alone is zero.
        {32, 31, 0, "0x", true, {0}, nullptr},
        {64, 63, 0, "0x", true, {0, 0}, nullptr},
        // Nine digits fill two words; so do the same digits as two groups.
        {64, 63, 0, "0x123456789", true, {0x23456789, 0x1}, nullptr},
        {64, 63, 0, "0x1 0x23456789", true, {0x23456789, 0x1}, nullptr},
        {64, 63, 0, "0x1   23456789", true, {0x23456789, 0x1}, nullptr},
        {72, 71, 0, "0x1 0 2", true, {2, 0, 1}, nullptr},
        {72, 71, 0, "0x100 0 2", false, {}, kValueTooLarge},
        {64, 63, 0, "0x123456789 0", false, {}, kTooManyHexDigits},
        {32, 31, 0, "0xzz", false, {}, kInvalidHex},
        {64, 63, 0, "0x1 zz", false, {}, kInvalidHex},
        // A group beyond the value's words must be zero.
        {32, 31, 0, "0x0 5", true, {5}, nullptr},
        {32, 31, 0, "0x1 5", false, {}, kValueTooLarge},
        // A decimal text with a blank is refused without a word.
        {32, 31, 0, "1 2", false, {}, nullptr},
        // Every value up to 2^64 - 1 is read unsigned.
        {64, 63, 0, "18446744073709551615", true, {0xFFFFFFFF, 0xFFFFFFFF}, nullptr},
        {64, 63, 0, "9223372036854775808", true, {0, 0x80000000}, nullptr},
        {64, 63, 0, "18446744073709551616", false, {}, kValueTooLarge},
        {65, 64, 0, "18446744073709551615", true, {0xFFFFFFFF, 0xFFFFFFFF, 0}, nullptr},
        {65, 64, 0, "18446744073709551616", false, {}, kWideDecimal},
        {40, 39, 0, "1099511627775", true, {0xFFFFFFFF, 0xFF}, nullptr},
        {40, 39, 0, "1099511627776", false, {}, kValueTooLarge},
        // Trimmed and read without regard to case.
        {32, 31, 0, "  0XFF ", true, {255}, nullptr},
    };
    for (const ParseCase& c : cases) {
        prompt.asked.clear();
        CElementValue v;
        v.Setup(c.width, c.high, c.low);
        for (int i = 0; i < v.WordCount(); ++i)
            v.Current()[i] = 0xA5A5A5A5;
        EXPECT_EQ(v.ParseText(c.text), c.ok) << c.width << " '" << c.text << "'";
        if (c.ok) {
            ASSERT_EQ(static_cast<size_t>(v.WordCount()), c.words.size()) << c.text;
            for (size_t i = 0; i < c.words.size(); ++i)
                EXPECT_EQ(v.Current()[i], c.words[i]) << c.text << " " << i;
            EXPECT_TRUE(prompt.asked.empty()) << c.text;
        } else {
            // A refused text changes nothing.
            for (int i = 0; i < v.WordCount(); ++i)
                EXPECT_EQ(v.Current()[i], 0xA5A5A5A5u) << c.text;
            if (c.message) {
                ASSERT_EQ(prompt.asked.size(), 1u) << c.text;
                EXPECT_EQ(prompt.asked[0], c.message) << c.text;
            } else {
                EXPECT_TRUE(prompt.asked.empty()) << c.text;
            }
        }
    }
}

TEST_F(ElementValue, AFieldIsMergedIntoTheWordAsLastRead)
{
    CElementValue v;
    v.Setup(32, 7, 0);
    v.Raw()[0] = 0x12345678;
    v.ExtractField();
    EXPECT_EQ(v.Current()[0], 0x78u);
    ASSERT_TRUE(v.ParseText("0x5a"));
    v.InsertField();
    EXPECT_EQ(v.Raw()[0], 0x1234565Au);
    EXPECT_FALSE(v.ParseText("0x1ff"));

    // A field across a word boundary keeps the bits around it.
    CElementValue w;
    w.Setup(64, 39, 24);
    w.Raw()[0] = 0xFFFFFFFF;
    w.Raw()[1] = 0xFFFFFFFF;
    ASSERT_TRUE(w.ParseText("0x1234"));
    w.InsertField();
    EXPECT_EQ(w.Raw()[0], 0x34FFFFFFu);
    EXPECT_EQ(w.Raw()[1], 0xFFFFFF12u);
}

TEST_F(ElementValue, ChangesAreSeenInTheShownBitsOnly)
{
    CElementValue v;
    v.Setup(40, 39, 0);
    v.Raw()[0] = 1;
    v.Raw()[1] = 0x100;  // beyond the 40 bits
    v.SavePrevious();
    EXPECT_FALSE(v.HasChanged());
    v.Raw()[1] = 0x200;
    EXPECT_FALSE(v.HasChanged());
    v.Raw()[1] = 0x201;
    EXPECT_TRUE(v.HasChanged());
}

// The base behaviour of an accessor, with its status set as a target would.
class Probe : public CElementInterface {
public:
    explicit Probe(const CAccessDescriptor& d) : CElementInterface(d) {}
    void Set(int status, int width, int size)
    {
        status_ = status;
        data_width_ = width;
        array_size_ = size;
    }
    bool Refresh() override { return false; }
    bool SetValueText(const std::string&, bool&) override { return false; }
    void FormatValue(int, std::string&) override {}
    std::string GetElementName() override { return {}; }
    bool CanSetBreakOnChange() override { return false; }
    bool CanClearBreakOnChange() override { return false; }
    void SetBreakOnChange(bool) override {}
    void RefreshChangeText() override {}
    bool IsUninitialized() override { return false; }
    void GetFullName(std::string&) override {}
};

CAccessDescriptor Range(const char* subscript)
{
    std::string name;
    CAccessDescriptor d;
    ParseWatchExpression(std::string("x") + subscript, name, d);
    return d;
}

TEST(ElementInterface, ItemCountsOfSubscripts)
{
    EXPECT_EQ(Probe(Range("")).GetItemCount(), 0);
    EXPECT_EQ(Probe(Range("[3:3]")).GetItemCount(), 0);
    EXPECT_TRUE(Probe(Range("[3:3]")).IsSingleValue());
    EXPECT_EQ(Probe(Range("[3:5]")).GetItemCount(), 3);
    EXPECT_EQ(Probe(Range("[5:3]")).GetItemCount(), 3);
    EXPECT_EQ(Probe(Range("[[0:3]")).GetItemCount(), 4);
    EXPECT_EQ(Probe(Range("[2:+4]")).GetItemCount(), 5);
    EXPECT_EQ(Probe(Range("<7:0>")).GetItemCount(), 0);
}

TEST(ElementInterface, StatusTexts)
{
    struct Case {
        const char* subscript;
        int status, width, size;
        const char* text;
    } cases[] = {
        {"", 0, 32, 0, "unchanged"},
        {"", 1, 32, 0, "undefined (model isn't initialized yet)"},
        {"", 2, 32, 0, "ERROR: Invalid state name."},
        {"", 3, 32, 0, "<<Value is write-only>>"},
        {"", 4, 32, 0, "Read error"},
        {"", 5, 8, 0, "ERROR: Invalid bit range (data width = 8)."},
        {"[0:3]", 6, 32, 0, "Array of 4 32-bit values"},
        {"", 7, 32, 0, "ERROR: State is not an array."},
        {"", 8, 32, 16, "ERROR: Invalid array range (array size = 16)"},
        {"", 9, 32, 200, "ERROR: State is an array of 200 32-bit values, [0:199]."},
        {"[0:3]", 10, 64, 16, "FIFO of 4 64-bit values (Array view)"},
        {"[[0:3]", 10, 64, 16, "FIFO of 4 64-bit values (FIFO view)"},
        {"", 11, 32, 0, "ERROR: State is not a FIFO"},
        {"", 12, 32, 4, "ERROR: Invalid FIFO range (FIFO size = 4)"},
        {"", 13, 64, 300, "ERROR: State is an FIFO of 300 64-bit values, [[0:299]."},
        {"", 14, 32, 0, "Invalid address"},
        {"", 15, 32, 0, "unchanged"},
    };
    for (const Case& c : cases) {
        Probe p(Range(c.subscript));
        p.Set(c.status, c.width, c.size);
        std::string text = "unchanged";
        p.GetStatusText(text);
        EXPECT_EQ(text, c.text) << c.status;
        EXPECT_EQ(p.IsOk(), c.status == 0);
    }
}

}  // namespace
