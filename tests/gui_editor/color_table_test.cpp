// The colour buttons' shared palette: its defaults, the ranks a choice
// leaves, "Other..." colours, and the palette kept in the settings file
// (a damaged value falls back to the defaults).
#include "gui/shell/editor/color_table.h"

#include "gui/shell/core/settings_store.h"
#include "gui/shell/core/template_registry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <set>

namespace {

// Files go under TEST_TMPDIR, or /tmp when it is not set. A file of that name left by an earlier
// call is removed, so every test and every damaged case begins with no stored values.
std::string SettingsPath(const char* name)
{
    const char* base = std::getenv("TEST_TMPDIR");
    std::filesystem::path dir = std::filesystem::path(base ? base : "/tmp") / "color_table";
    std::filesystem::create_directories(dir);
    std::filesystem::remove(dir / name);
    return (dir / name).string();
}

// A set drops repeats, so twenty distinct ranks whose smallest is 1 and largest is 20 can only be
// 1 to 20, each once. The size is compared first, which keeps begin() and rbegin() from being read
// on an empty set.
bool RanksArePermutation(const CColorTable& t)
{
    std::set<int> ranks;
    for (int i = 0; i < CColorTable::kCount; ++i)
        ranks.insert(t.Rank(i));
    return ranks.size() == 20 && *ranks.begin() == 1 && *ranks.rbegin() == 20;
}

TEST(ColorTable, Defaults)
{
    CColorTable t;
    EXPECT_EQ(t.Color(0), MakeColourRef(0, 0, 0));
    EXPECT_EQ(t.Color(9), MakeColourRef(166, 202, 240));
    EXPECT_EQ(t.Color(10), MakeColourRef(255, 251, 240));
    EXPECT_EQ(t.Color(19), MakeColourRef(255, 255, 255));
    EXPECT_EQ(t.Rank(0), 1);
    EXPECT_EQ(t.Rank(9), 19);
    EXPECT_EQ(t.Rank(10), 20);
    EXPECT_EQ(t.Rank(19), 2);
    EXPECT_TRUE(RanksArePermutation(t));
}

// A choice gives its colour rank 1 and moves down by one only the colours that were ahead of it:
// with colour 5 at rank 11, ranks 1 to 10 become 2 to 11 and ranks 12 to 20 stay.
TEST(ColorTable, ChoosingMovesTheColourToTheFront)
{
    CColorTable t;
    t.Use(5);  // rank 11
    EXPECT_EQ(t.Rank(5), 1);
    EXPECT_EQ(t.Rank(0), 2);    // was 1
    EXPECT_EQ(t.Rank(10), 20);  // was older: stays
    EXPECT_TRUE(RanksArePermutation(t));
}

TEST(ColorTable, OtherColoursReplaceTheOldest)
{
    CColorTable t;
    // Not in the table: it takes the place of colour 10 (rank 20).
    EXPECT_EQ(t.UseOther(MakeColourRef(1, 2, 3)), 10);
    EXPECT_EQ(t.Color(10), MakeColourRef(1, 2, 3));
    EXPECT_EQ(t.Rank(10), 1);
    EXPECT_TRUE(RanksArePermutation(t));
    // In the table: only the ranks change.
    CColorTable before = t;
    // The result is the index of the entry used, here the one that already held this colour. The
    // copy was taken after the first replacement, so the loop also shows that colour 10 keeps its
    // new value.
    EXPECT_EQ(t.UseOther(MakeColourRef(0, 0, 128)), 4);
    for (int i = 0; i < CColorTable::kCount; ++i)
        EXPECT_EQ(t.Color(i), before.Color(i));
    EXPECT_EQ(t.Rank(4), 1);
}

TEST(ColorTable, KeptInTheSettingsFile)
{
    std::string path = SettingsPath("kept.ini");
    CColorTable t;
    t.UseOther(MakeColourRef(10, 20, 30));
    t.Use(3);
    {
        // The saving store lives only in this block. The checks below use a second store that gets
        // its values from the file, so they can't pass on values still held in memory.
        CSettingsStore store(path);
        ASSERT_TRUE(t.Save(store));
    }
    CSettingsStore store(path);
    ASSERT_TRUE(store.Load());
    std::vector<uint8_t> table;
    ASSERT_TRUE(DecodeBinary(store.GetString("ColorData", "ColorTable"), table));
    // Twenty colours of four bytes each; colour 10 therefore begins at byte 40. The new colour is
    // there because entry 10 has the last rank in a fresh table.
    ASSERT_EQ(table.size(), 80u);
    EXPECT_EQ(table[40], 10);  // colour 10, little-endian 0x00BBGGRR
    EXPECT_EQ(table[41], 20);
    EXPECT_EQ(table[42], 30);
    EXPECT_EQ(table[43], 0);
    CColorTable back;
    ASSERT_TRUE(back.Load(store));
    for (int i = 0; i < CColorTable::kCount; ++i) {
        EXPECT_EQ(back.Color(i), t.Color(i));
        EXPECT_EQ(back.Rank(i), t.Rank(i));
    }
}

TEST(ColorTable, MissingOrDamagedValuesGiveTheDefaults)
{
    CColorTable defaults;
    // Each case has one fault where it can. The short table comes with valid ranks, and both rank
    // cases come with a table of the full 80 bytes. In the out of range case 0 and 21 stand in for
    // 1 and 20, so all ranks differ and a test for repeats alone would let it through.
    struct Case {
        const char* what;
        std::string table, mru;
    } cases[] = {
        {"missing", "", ""},
        {"short table", "hex:00", EncodeBinary(std::vector<uint8_t>{1,  2,  3,  4,  5,  6,  7,  8,  9,  10,
                                                                    11, 12, 13, 14, 15, 16, 17, 18, 19, 20})},
        {"rank twice", EncodeBinary(std::vector<uint8_t>(80, 7)),
         EncodeBinary(
             std::vector<uint8_t>{1, 1, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20})},
        {"rank out of range", EncodeBinary(std::vector<uint8_t>(80, 7)),
         EncodeBinary(
             std::vector<uint8_t>{0, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 21})},
        {"not binary", "dword:00000001", "text"},
    };
    for (const Case& c : cases) {
        CSettingsStore store(SettingsPath("damaged.ini"));
        // An empty text means the key is not written at all, which is how the first case gets its
        // missing values.
        if (!c.table.empty())
            store.SetString("ColorData", "ColorTable", c.table);
        if (!c.mru.empty())
            store.SetString("ColorData", "MRU", c.mru);
        CColorTable t;
        // The table is changed before the load, so the comparison below proves that a failed Load
        // puts the defaults back and does not just leave the table as it was.
        t.UseOther(MakeColourRef(9, 9, 9));
        EXPECT_FALSE(t.Load(store)) << c.what;
        for (int i = 0; i < CColorTable::kCount; ++i) {
            EXPECT_EQ(t.Color(i), defaults.Color(i)) << c.what;
            EXPECT_EQ(t.Rank(i), defaults.Rank(i)) << c.what;
        }
    }
}

}  // namespace
