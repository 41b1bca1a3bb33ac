// The Queue Status window's model: an entry's cells per tree from decoded
// fields, the command names, decoding an entry of the ring (held cycles
// only), the rows a queue row keeps for a new count, the trees' stacking
// and the stored switches.
#include "gui/views/queue_status.h"
#include "gui/views/reference.h"

#include "queue_fixture.h"

#include <gtest/gtest.h>

#include <map>

namespace {

using namespace queue_status;

// Fields as the decoder gives them: code, address, then (value, valid)
// pairs; engine 14, thread valid 15, context 16.
struct Fields {
    uint32_t f[IHistoryStates::kDecomposedWords] = {};
    Fields(uint32_t code, uint32_t address)
    {
        f[0] = code;
        f[1] = address;
    }
    Fields& Pair(int index, uint32_t value, bool valid = true)
    {
        f[index] = value;
        f[index + 1] = valid ? 1 : 0;
        return *this;
    }
    Fields& Thread(uint32_t engine, uint32_t context)
    {
        f[14] = engine;
        f[15] = 1;
        f[16] = context;
        return *this;
    }
};

std::string Name(int engine, int context)
{
    return "ME" + std::to_string(engine) + ":" + std::to_string(context);
}

TEST(QueueStatusModel, EntryCellsPerTree)
{
    struct Case {
        Tree tree;
        Fields fields;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        // SDRAM: length 3 is 8 longwords; chained and the FIFO address shown.
        {Tree::kSdram,
         Fields(1, 0x4000).Pair(6, 3).Pair(10, 1).Pair(12, 0).Pair(2, 17).Thread(2, 3),
         {"0", "", "write", "0x4000", "ME2:3", "12", "345", "8", "Yes", "No", "17"}},
        // SRAM: length 3 is 4 longwords; no thread, no signal flag.
        {Tree::kSram,
         Fields(5, 0x10).Pair(6, 3),
         {"0", "", "read_lock", "0x10", "---", "12", "345", "4", "---"}},
        // ZE Rav interface: a CSR write names the CSR.
        {Tree::kQzbi,
         Fields(19, 4).Pair(6, 0).Pair(10, 0).Thread(0, 0),
         {"0", "", "csr wr", GetFbiCsrName(4), "ME0:0", "12", "345", "1", "No"}},
        // A scratch read shows its address as a number.
        {Tree::kQzbi, Fields(12, 0x2a), {"0", "", "scratch rd", "0x2a", "---", "12", "345", "---", "---"}},
        // A code the tree does not name, and a thread beyond the chip's.
        {Tree::kSram,
         Fields(0xFFFFFFFF, 0).Thread(9, 0),
         {"0", "", "", "0x0", "---", "12", "345", "---", "---"}},
    };
    for (const Case& c : cases) {
        const EntryCells cells = FormatEntry(c.tree, "0", c.fields.f, 12, 345, Name);
        EXPECT_EQ(cells.text, c.expected) << c.expected[2];
    }
}

TEST(QueueStatusModel, CommandNamesAndHeaders)
{
    EXPECT_EQ(CommandName(Tree::kSdram, 2), "r_fifo_rd");
    EXPECT_EQ(CommandName(Tree::kSdram, 4), "");  // an SRAM code
    EXPECT_EQ(CommandName(Tree::kSram, 11), "bit_wr");
    EXPECT_EQ(CommandName(Tree::kQzbi, 20), "hash");
    EXPECT_EQ(CommandNames(Tree::kQzbi).size(), 9u);
    EXPECT_EQ(Headers(Tree::kSdram).size(), 11u);
    EXPECT_EQ(Headers(Tree::kSram).size(), 9u);
    EXPECT_EQ(Headers(Tree::kSdram).back(), "FIFO Address");
}

TEST(QueueStatusModel, DecomposesHeldEntriesOnly)
{
    CChipQueueHistory chip;
    QueueFifoStates states;
    chip.SetHistoryCycles(4);
    chip.AttachSimStates("", &states);
    CQueueHistory& sram = *chip.sram[0];
    for (int cycle = 1; cycle <= 6; ++cycle) {
        states.SetAll(std::vector<uint32_t>(static_cast<size_t>(cycle % 3), static_cast<uint32_t>(cycle)));
        chip.RecordCycle(cycle);
    }
    // Cycles 3 to 6 are held; cycle 5 has two entries.
    uint32_t fields[IHistoryStates::kDecomposedWords];
    int pc = -1, issue = -1;
    std::string error;
    ASSERT_TRUE(sram.DecomposeEntry(5, 1, fields, pc, issue, error));
    EXPECT_EQ(fields[0], 5u);
    EXPECT_EQ(fields[2], 0u);  // the SRAM unit's decoder
    EXPECT_EQ(pc, 0x45);
    EXPECT_EQ(issue, 505);
    int engine = -1, context = -1;
    ASSERT_TRUE(chip.sdram[0]->GetEntrySource(4, 0, engine, context, pc, issue, error));
    EXPECT_EQ(engine, 1);
    EXPECT_EQ(context, 2);
    EXPECT_EQ(pc, 0x44);
    // Cycles the ring no longer holds, or never held, are refused, as is
    // an entry beyond the count.
    for (auto [cycle, entry] :
         {std::pair{2, 0}, std::pair{1, 0}, std::pair{7, 0}, std::pair{-5, 0}, std::pair{5, 2}}) {
        error.clear();
        EXPECT_FALSE(sram.DecomposeEntry(cycle, entry, fields, pc, issue, error)) << cycle;
        EXPECT_EQ(error, kDecomposeError);
        if (cycle != 5) {
            EXPECT_EQ(sram.GetSample(cycle), 0) << cycle;
        }
    }
    states.decodes = false;
    EXPECT_FALSE(sram.GetEntrySource(5, 0, engine, context, pc, issue, error));
    EXPECT_EQ(error, "Transactor error trying to decompose reference packet.");
}

TEST(QueueStatusModel, RowsFollowTheEntryCount)
{
    struct Case {
        int existing, entries, update, add, remove_from;
        bool placeholder;
    };
    const Case cases[] = {
        {0, 3, 0, 3, -1, false},  // first expansion
        {3, 1, 1, 0, 1, false},   // fewer: surplus rows go
        {1, 4, 1, 3, -1, false},  // more: rows added at the end
        {3, 0, 0, 0, 1, true},    // empty: the first row becomes the placeholder
        {0, 0, 0, 0, -1, true},   // empty, nothing yet: the placeholder added
        {1, 0, 0, 0, -1, true},
    };
    for (const Case& c : cases) {
        const RowPlan p = PlanRows(c.existing, c.entries);
        EXPECT_EQ(p.update, c.update) << c.existing << " " << c.entries;
        EXPECT_EQ(p.add, c.add) << c.existing << " " << c.entries;
        EXPECT_EQ(p.remove_from, c.remove_from) << c.existing << " " << c.entries;
        EXPECT_EQ(p.placeholder, c.placeholder) << c.existing << " " << c.entries;
    }
}

TEST(QueueStatusModel, TreesStackInTheirOrder)
{
    // H = 305: two trees 150 each, three 100 each, 5 pixels apart.
    auto b = StackTrees({true, false, true}, 20, 305);
    EXPECT_FALSE(b[1].visible);
    EXPECT_EQ(b[0].y, 20);
    EXPECT_EQ(b[0].height, 150);
    EXPECT_EQ(b[2].y, 175);
    EXPECT_EQ(b[2].height, 150);
    b = StackTrees({true, true, true}, 0, 306);
    EXPECT_EQ(b[1].y, 105);
    EXPECT_EQ(b[2].y, 210);
    EXPECT_EQ(b[2].height, 100);
    b = StackTrees({false, true, false}, 3, 99);
    EXPECT_EQ(b[1].y, 3);
    EXPECT_EQ(b[1].height, 99);
    b = StackTrees({false, false, false}, 0, 100);
    EXPECT_FALSE(b[0].visible || b[1].visible || b[2].visible);
}

TEST(QueueStatusModel, OnlyExactlyOneSwitchesOn)
{
    EXPECT_TRUE(StoredSwitch("1", false));
    EXPECT_FALSE(StoredSwitch("2", true));
    EXPECT_FALSE(StoredSwitch("0", true));
    EXPECT_FALSE(StoredSwitch("-1", true));
    EXPECT_TRUE(StoredSwitch("", true));
    EXPECT_TRUE(StoredSwitch("x", true));
    EXPECT_FALSE(StoredSwitch("1x", false));
}

}  // namespace
