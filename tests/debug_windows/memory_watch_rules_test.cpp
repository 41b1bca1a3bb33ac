// The Memory Watch window's rules: the names each memory's tree takes, the
// value columns, a watch's rows and their labels (descending too), and the
// project's three lists.
#include "gui/debug/chip.h"
#include "gui/debug/windows/model/memory_watch_rules.h"

#include <gtest/gtest.h>

namespace {

using namespace memwatch;

// Checks how element names are matched to a memory, how an address range is split into labelled
// rows and how many value columns fit, then how one list object works over three per-memory lists.
// The row tests go through Labels, which chains SubRowCount, RowRange and RowLabel, so a
// disagreement between row count and row bounds shows up as a wrong label. The last test owns the
// three lists itself and reads them directly to see what the combined list did.
TEST(MemoryWatchRules, EachTreeTakesItsMemoryNames)
{
    struct Case {
        int kind;
        const char* name;
        bool accepted;
    };
    const Case cases[] = {
        {dlgrules::kSdram, "sdram", true},
        {dlgrules::kSdram, "SDRAM", true},
        {dlgrules::kSdram, "sram", false},
        {dlgrules::kSram, "sram", true},
        {dlgrules::kSram, "sram0", false},
        {dlgrules::kScratchpad, "SCRATCH", true},
        {dlgrules::kScratchpad, "scratchpad", true},
        {dlgrules::kScratchpad, "fbi.scratch_pad", true},
        {dlgrules::kScratchpad, "scratch_pad", true},
        {dlgrules::kScratchpad, "scratchpad0", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AcceptsElementName(c.kind, c.name), c.accepted) << c.name;
}

// The row labels of a watch from first to last with the given columns.
std::vector<std::string> Labels(int first, int last, int columns, bool hex)
{
    std::vector<std::string> out;
    // Both ends count, in either direction: 0x10 down to 0x8 is 16 - 8 + 1 = 9 words, which makes
    // 3 rows of four columns.
    const int rows = SubRowCount(first < last ? last - first + 1 : first - last + 1, columns);
    for (int r = 0; r < rows; ++r) {
        int a = 0, b = 0;
        RowRange(first, last, columns, r, a, b);
        out.push_back(RowLabel("sram", a, b, hex));
    }
    return out;
}

TEST(MemoryWatchRules, TenWordsInFourColumns)
{
    EXPECT_EQ(SubRowCount(10, 4), 3);
    // The last row stops at the range's end, not at a full row: 10 words leave 2 for 264 and 265.
    EXPECT_EQ(Labels(0x100, 0x109, 4, false),
              (std::vector<std::string>{"sram[256:259]", "sram[260:263]", "sram[264:265]"}));
    EXPECT_EQ(Labels(0x100, 0x109, 4, true),
              (std::vector<std::string>{"sram[0x100:0x103]", "sram[0x104:0x107]", "sram[0x108:0x109]"}));
    // Ten or more columns: no rows, every word in the top row.
    EXPECT_EQ(SubRowCount(10, 10), 0);
    EXPECT_EQ(SubRowCount(10, 12), 0);
    EXPECT_EQ(SubRowCount(1, 1), 0);
}

TEST(MemoryWatchRules, DescendingRangesLabelDownwards)
{
    // A row whose two ends are equal, here the ninth word, gets a single index instead of a pair.
    EXPECT_EQ(Labels(0x10, 0x8, 4, false),
              (std::vector<std::string>{"sram[16:13]", "sram[12:9]", "sram[8]"}));
    EXPECT_EQ(RowLabel("sdram", 5, 5, true), "sdram[0x5]");
}

TEST(MemoryWatchRules, ValueColumnsThatFit)
{
    EXPECT_EQ(ValueColumnCount(500, 100, 100), 4);
    // Only 50 pixels remain beside the name, less than one column, yet the count never drops to 0.
    EXPECT_EQ(ValueColumnCount(150, 100, 100), 1);
    EXPECT_EQ(ValueColumnCount(50, 100, 100), 1);  // narrower than the name column
    EXPECT_EQ(ValueColumnCount(500, 100, 0), 1);
}

TEST(MemoryWatchRules, TheListShowsTheChipsWatchesInOrder)
{
    CDataWatchList sdram, sram, scratch;
    CMemoryWatchList list(sdram, sram, scratch);
    CChip a(nullptr), b(nullptr);
    auto watch = [](const char* text, CChip* chip) {
        auto w = std::make_unique<CDataWatch>(text);
        w->SetChipScope(chip);
        return w;
    };
    // Appended out of memory order, so the expected output proves that the lists are walked sdram,
    // sram, scratch.
    list.Append(dlgrules::kScratchpad, watch("scratch[1]", &a));
    list.Append(dlgrules::kSdram, watch("sdram[1]", &b));
    list.Append(dlgrules::kSdram, watch("sdram[2]", &a));
    list.Append(dlgrules::kSram, watch("sram[3]", &a));
    std::vector<std::string> shown;
    list.ShowChipWatches(&a, {&a, &b}, nullptr, [&](int kind, CDataWatch* w) {
        shown.push_back(std::to_string(kind) + " " + w->GetText());
        return kind != dlgrules::kSram;  // refused: stays in the list
    });
    EXPECT_EQ(shown, (std::vector<std::string>{"0 sdram[2]", "1 sram[3]", "2 scratch[1]"}));
    EXPECT_EQ(sram.size(), 1u);
    CDataWatch* second = sdram[1].get();
    // Ownership comes back to the caller; holding it in taken keeps second a valid pointer for the
    // repeated Remove, which finds nothing.
    std::unique_ptr<CDataWatch> taken = list.Remove(second);
    EXPECT_EQ(taken.get(), second);
    EXPECT_EQ(sdram.size(), 1u);
    EXPECT_EQ(list.Remove(second), nullptr);
    list.DeleteAll();
    EXPECT_TRUE(sdram.empty() && sram.empty() && scratch.empty());
}

}  // namespace
