// Watch expressions: the subscript and bit-range grammar, catalogue names
// that are taken whole, scopes and the large-array question.
#include "gui/debug/chip.h"
#include "gui/debug/watch.h"

#include "gui_test_support.h"

#include <gtest/gtest.h>

namespace {

// One row of the table. The first and last columns are compared only when array or fifo is set,
// high and low only when bits is set, and a row with ok false is checked for its name alone; zeros
// elsewhere carry no meaning.
struct Expr {
    const char* text;
    bool ok;
    const char* name;
    bool array, fifo, bits;
    int first, last, high, low;
};

TEST(WatchExpression, Table)
{
    // A + before the second number counts on from the first: 0x100 is 256, so :+3 ends at 259. A
    // single number fills both ends, and empty brackets give 0 to 0. With two subscripts the
    // second holds the range and the row counts as fifo instead of array. An array range may run
    // downwards, as in 7:3, but a bit range must not run upwards, so <3:5> fails. Stray text after
    // a closed bracket is accepted, an unclosed < is not.
    const Expr cases[] = {
        {"sram[0x100:+3]", true, "sram", true, false, false, 256, 259, 0, 0},
        {"reg<7:0>", true, "reg", false, false, true, 0, 0, 7, 0},
        {"x[2][0:3]", true, "x", false, true, false, 0, 3, 0, 0},
        {"a[5]junk", true, "a", true, false, false, 5, 5, 0, 0},
        {"a[7:3]", true, "a", true, false, false, 7, 3, 0, 0},
        {"a[ 12 ]", true, "a", true, false, false, 12, 12, 0, 0},
        {"a[]", true, "a", true, false, false, 0, 0, 0, 0},
        {"a[4]<3>", true, "a", true, false, true, 4, 4, 3, 3},
        {"a[0X1f]", true, "a", true, false, false, 31, 31, 0, 0},
        {"plain", true, "plain", false, false, false, 0, 0, 0, 0},
        {"a[5", false, "a", true, false, false, 0, 0, 0, 0},
        {"a<3:5>", false, "a", false, false, false, 0, 0, 0, 0},
        {"a[0x1G]", false, "a", true, false, false, 0, 0, 0, 0},
        {"a[-1:4]", false, "a", true, false, false, 0, 0, 0, 0},
        {"a[1:-4]", false, "a", true, false, false, 0, 0, 0, 0},
        {"a[1 2]", false, "a", true, false, false, 0, 0, 0, 0},
        {"a[1]<7", false, "a", true, false, false, 0, 0, 0, 0},
        {"a<-2>", false, "a", false, false, false, 0, 0, 0, 0},
        {"a[99999999999]", false, "a", true, false, false, 0, 0, 0, 0},
    };
    for (const Expr& c : cases) {
        std::string name;
        WatchRange r;
        EXPECT_EQ(ParseWatchExpression(c.text, name, r), c.ok) << c.text;
        EXPECT_EQ(name, c.name) << c.text;
        // A failed parse still delivers the name, checked above, but its range is not relied on.
        if (!c.ok) continue;
        EXPECT_EQ(r.array_range, c.array) << c.text;
        EXPECT_EQ(r.fifo_range, c.fifo) << c.text;
        EXPECT_EQ(r.bit_range, c.bits) << c.text;
        if (c.array || c.fifo) {
            EXPECT_EQ(r.first, c.first) << c.text;
            EXPECT_EQ(r.last, c.last) << c.text;
        }
        if (c.bits) {
            EXPECT_EQ(r.high_bit, c.high) << c.text;
            EXPECT_EQ(r.low_bit, c.low) << c.text;
        }
    }
}

TEST(DataWatch, TrimsAndFlagsSyntaxErrors)
{
    CDataWatch w("  sdram[0:7]  ");
    EXPECT_EQ(w.GetText(), "sdram[0:7]");
    EXPECT_EQ(w.GetElementName(), "sdram");
    EXPECT_FALSE(w.HasSyntaxError());
    // The size is the last index minus the first, 7 - 0, not the number of elements named.
    EXPECT_EQ(w.GetArrayRangeSize(), 7);
    CDataWatch bad("a[5");
    EXPECT_TRUE(bad.HasSyntaxError());
    // Two separate flags tell which part of the text was refused, the subscript here and the bit
    // range below.
    EXPECT_TRUE(bad.GetRange().subscript_error);
    CDataWatch bits("a<3:5>");
    EXPECT_TRUE(bits.GetRange().bit_range_error);
}

TEST(DataWatch, CatalogueNamesAreTakenWhole)
{
    // The entry is in lower case and the watch in upper case: the match ignores case, while the
    // watch keeps its own spelling. Without the entry, [0] would be read as a subscript, as in
    // a[5].
    ElementCatalog().AddElement("rcv_rdy[0]");
    CDataWatch w("RCV_RDY[0]");
    EXPECT_EQ(w.GetElementName(), "RCV_RDY[0]");
    EXPECT_FALSE(w.GetRange().array_range);
    EXPECT_FALSE(w.HasSyntaxError());
}

// Answers the scope questions in place of a dialog. A null chip acts as a cancelled choice, and
// asked counts the chip questions alone.
class Chooser : public IScopeChooser {
public:
    CChip* chip = nullptr;
    int asked = 0;
    bool ChooseChip(CChip*& out) override
    {
        ++asked;
        out = chip;
        return chip != nullptr;
    }
    bool ChooseThread(CThread*&) override { return false; }
    bool ChooseMicroEngine(CMicroEngine*&) override { return false; }
    bool ChooseFbus(CQzBus*&) override { return false; }
    bool ChooseRdybus(CRdybus*&) override { return false; }
};

TEST(DataWatch, ScopeGetters)
{
    CChip a(nullptr), b(nullptr);
    Chooser chooser;
    CDataWatch w("x");
    CChip* chip = nullptr;
    EXPECT_TRUE(w.GetChip({&a}, &chooser, chip));  // one chip: no dialog
    EXPECT_EQ(chip, &a);
    EXPECT_EQ(chooser.asked, 0);
    EXPECT_EQ(w.GetScopeKind(), CDataWatch::kChip);

    // A new watch is needed, as w has already settled on chip a. After the cancelled choice this
    // one can be asked again and then takes b.
    CDataWatch two("y");
    EXPECT_FALSE(two.GetChip({&a, &b}, &chooser, chip));  // cancelled
    chooser.chip = &b;
    EXPECT_TRUE(two.GetChip({&a, &b}, &chooser, chip));
    EXPECT_EQ(chip, &b);

    CDataWatch t("z");
    // The thread fixes the wider scopes too. The chooser refuses every engine question, so engine
    // 1 can only come from the thread, and with two chips and no chooser at all chip b must come
    // from it as well.
    t.SetThreadScope(&b.GetThread(1, 3));
    CMicroEngine* engine;
    EXPECT_TRUE(t.GetMicroEngine(&chooser, engine));
    EXPECT_EQ(engine, &b.GetEngine(1));
    EXPECT_TRUE(t.GetChip({&a, &b}, nullptr, chip));
    EXPECT_EQ(chip, &b);
}

class WatchQuestion : public HostFixture {};

TEST_F(WatchQuestion, LargeArraysAskFirst)
{
    // The sizes are 99 and 100, so with a limit of 100 the second one is the first size that needs
    // consent.
    CDataWatch small("a[0:99]"), large("a[0:100]");
    EXPECT_TRUE(small.ConfirmLargeArray(100, true));
    EXPECT_TRUE(prompt.asked.empty());
    // Passing false refuses the large array without a question; the single entry in prompt.asked
    // at the end belongs to the later call.
    EXPECT_FALSE(large.ConfirmLargeArray(100, false));
    prompt.answers = {Answer::Yes};
    EXPECT_TRUE(large.ConfirmLargeArray(100, true));
    ASSERT_EQ(prompt.asked.size(), 1u);
    EXPECT_EQ(prompt.asked[0], "Do you really want to create 100 Data Watches?");
}

TEST(DataWatch, SubElementFlags)
{
    CDataWatch w("m[0:3]");
    w.AllocSubElementFlags(4);
    w.AllocSubElementFlags(9);  // only the first allocation counts
    EXPECT_EQ(w.GetSubElementCount(), 4);
    w.SetSubElementFlag(2, true);
    // Four flags give indexes 0 to 3. Setting 7 is ignored and reading it gives false, so callers
    // need not check the index first.
    w.SetSubElementFlag(7, true);
    EXPECT_TRUE(w.GetSubElementFlag(2));
    EXPECT_FALSE(w.GetSubElementFlag(7));
}

TEST(DataWatchList, RemoveHandsTheWatchOverAndDeleteEmpties)
{
    auto list = std::make_unique<CDataWatchList>();
    for (const char* text : {"a", "b", "c"}) list->push_back(std::make_unique<CDataWatch>(text));
    CDataWatch* b = (*list)[1].get();
    std::unique_ptr<CDataWatch> taken = RemoveDataWatch(*list, b);
    EXPECT_EQ(taken.get(), b);  // still alive, now the caller's
    ASSERT_EQ(list->size(), 2u);
    EXPECT_EQ((*list)[0]->GetText(), "a");
    EXPECT_EQ((*list)[1]->GetText(), "c");
    // The watch is still alive in taken, but the search goes by pointer through the list, where it
    // no longer is, so the result is null.
    EXPECT_EQ(RemoveDataWatch(*list, b), nullptr);
    DeleteAllDataWatches(*list);
    EXPECT_TRUE(list->empty());
    // Takes the owning pointer itself and leaves it null, whereas DeleteAllDataWatches empties the
    // list and keeps it usable.
    DeleteDataWatchList(list);
    EXPECT_EQ(list, nullptr);
}

}  // namespace
