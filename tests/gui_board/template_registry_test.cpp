// The registry's template keys as settings sections: value texts by type,
// key names the settings file can hold, and the listing of template names.
#include "gui/shell/core/template_registry.h"

#include "board_fixture.h"

namespace {

using TemplateKeys = BoardFixture;

// Checks how typed values are turned into text and back, and how template keys live as sections of
// the settings store. OpenTemplateKey gives a CRegKey for a type and a name, values are written
// and read through that key, and GetTemplateNames lists the names of one type. Reread gives the
// store as a later program run would see it, and AttachBoardSettings makes the calls use it. One
// test runs without attaching a store.
TEST(TemplateValues, TextsByType)
{
    struct Case {
        std::string text;
        bool is_dword;
        bool is_binary;
    };
    // A dword needs the prefix in small letters and exactly eight hexadecimal digits of either
    // case, so four or nine are refused. Binary needs whole pairs of digits; no digits at all is a
    // valid empty value.
    const Case cases[] = {
        {"dword:0000c800", true, false},
        {"dword:FFFFFFFF", true, false},
        {"dword:c800", false, false},
        {"DWORD:0000c800", false, false},
        {"dword:0000c80g", false, false},
        {"dword:0000c8000", false, false},
        {"hex:", false, true},
        {"hex:0a0B", false, true},
        {"hex:0", false, false},
        {"hex:zz", false, false},
        {"plain text", false, false},
    };
    for (const Case& c : cases) {
        uint32_t word = 7;
        std::vector<uint8_t> bytes{9};
        EXPECT_EQ(DecodeDword(c.text, word), c.is_dword) << c.text;
        EXPECT_EQ(DecodeBinary(c.text, bytes), c.is_binary) << c.text;
        if (!c.is_dword) {
            EXPECT_EQ(word, 7u) << c.text;  // a refused text changes nothing
        }
    }
    uint32_t word = 0;
    ASSERT_TRUE(DecodeDword(EncodeDword(0x8FFC0000), word));
    EXPECT_EQ(word, 0x8FFC0000u);
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(DecodeBinary(EncodeBinary({0, 0xFF, 0x10}), bytes));
    EXPECT_EQ(bytes, (std::vector<uint8_t>{0, 0xFF, 0x10}));
}

TEST_F(TemplateKeys, NamesTheSettingsFileCannotHoldAreRefused)
{
    CRegKey key;
    for (const std::string name : {"", "a\\b", "line\nend", "cr\r"}) {
        // Emptied for every name, so that exactly one message per refusal can be checked.
        boxes.texts.clear();
        EXPECT_FALSE(OpenTemplateKey("SlowPort Configuration", name, key)) << name;
        EXPECT_EQ(boxes.texts, std::vector<std::string>{"Failed to create registry key for template."});
    }
    // Brackets and equals signs are allowed in a template's name, but an equals sign in a value's
    // name is refused, as is a line end in a text.
    ASSERT_TRUE(OpenTemplateKey("SlowPort Configuration", "[odd] = name", key));
    EXPECT_FALSE(key.WriteDword("a=b", 1));
    EXPECT_FALSE(key.WriteString("text", "two\nlines"));
    EXPECT_TRUE(key.WriteDword("Word", 0x1234));

    // What was written reads back in the next program run.
    CSettingsStore again = Reread();
    AttachBoardSettings(&again);
    std::vector<std::string> names;
    ASSERT_TRUE(GetTemplateNames("SlowPort Configuration", names));
    EXPECT_EQ(names, std::vector<std::string>{"[odd] = name"});
    // Opened anew, because the key in hand was opened on the store in use before.
    ASSERT_TRUE(OpenTemplateKey("SlowPort Configuration", "[odd] = name", key));
    uint32_t word = 0;
    EXPECT_TRUE(key.ReadDword("Word", word));
    EXPECT_EQ(word, 0x1234u);
    std::vector<uint8_t> bytes;
    EXPECT_FALSE(key.ReadBinary("Word", bytes));  // another type
}

TEST_F(TemplateKeys, NamesOneLevelDownInNameOrder)
{
    CRegKey key;
    for (const char* name : {"b", "a b", "a"})
        ASSERT_TRUE(OpenTemplateKey("T", name, key));
    // A key below "a" must not show up as a name of its own, and it has to go when "a" is deleted.
    // "T2" checks that a type whose name merely begins with T stays out of the list.
    ASSERT_TRUE(key.Open("Templates\\T\\a\\below"));
    ASSERT_TRUE(OpenTemplateKey("T2", "other type", key));
    std::vector<std::string> names;
    ASSERT_TRUE(GetTemplateNames("T", names));
    EXPECT_EQ(names, (std::vector<std::string>{"a", "a b", "b"}));
    EXPECT_TRUE(DeleteTemplateKey("T", "a"));
    ASSERT_TRUE(GetTemplateNames("T", names));
    EXPECT_EQ(names, (std::vector<std::string>{"a b", "b"}));
    EXPECT_FALSE(settings->HasSection("Templates\\T\\a\\below"));
}

TEST(TemplateKeysWithoutSettings, NothingOpensAndNothingIsSaid)
{
    RecordedBoxes boxes;
    IErrorBox* old = ErrorReporter().SetBox(&boxes);
    CRegKey key;
    std::vector<std::string> names;
    EXPECT_FALSE(OpenTemplateKey("QZBI Configuration", "q", key));
    EXPECT_FALSE(GetTemplateNames("QZBI Configuration", names));
    EXPECT_TRUE(boxes.texts.empty());
    // The recorder is a local object, so the earlier box must be back before it goes. The checks
    // above are EXPECTs for that reason too: an ASSERT would return early and skip this line.
    ErrorReporter().SetBox(old);
}

}  // namespace
