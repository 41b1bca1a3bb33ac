// The Threads tab and the Rename Thread dialog on the offscreen platform.
#include "gui/views/windows/thread_views.h"

#include <QComboBox>
#include <QLineEdit>

#include <map>

#include <gtest/gtest.h>

#include "qt_environment.h"

namespace {

// The view is given a pointer to the chip, and its hooks use the other fields. It is declared
// last, so it is destroyed first, while all of these still exist.
struct Tree : ::testing::Test {
    CChipThreadHistory chip;
    std::map<std::pair<int, int>, std::string> names;
    int relayouts = 0;
    std::unique_ptr<CThreadView> view;

    void SetUp() override
    {
        CThreadView::Hooks hooks;
        // Threads count through the chip, four to an engine: engine 2, context 1 is 1 + 4 * 2, so
        // "Thread9 (2)". A stored name replaces only the part before the bracket.
        hooks.display_name = [this](CChipThreadHistory*, int e, int c) {
            auto it = names.find({e, c});
            return (it == names.end() ? "Thread" + std::to_string(c + 4 * e) : it->second) + " (" +
                   std::to_string(e) + ")";
        };
        hooks.rename = [this](CChipThreadHistory*, int e, int c) {
            names[{e, c}] = "rx";
            return true;
        };
        hooks.relayout_rows = [this] { ++relayouts; };
        view = std::make_unique<CThreadView>(hooks);
        view->SetProject("demo");
        view->AddChip("", &chip);
    }
    // The levels are project, chip, engine, thread; the fixture has one project and one chip,
    // hence the two zeros.
    QTreeWidgetItem* Thread(int e, int c) { return view->topLevelItem(0)->child(0)->child(e)->child(c); }
};

TEST_F(Tree, ChipsEnginesAndThreads)
{
    ASSERT_EQ(view->topLevelItemCount(), 1);
    EXPECT_EQ(view->topLevelItem(0)->text(0), "demo threads");
    QTreeWidgetItem* chip_item = view->topLevelItem(0)->child(0);
    EXPECT_EQ(chip_item->text(0), "Chip []");
    ASSERT_EQ(chip_item->childCount(), 6);
    EXPECT_EQ(chip_item->child(5)->text(0), "MicroEngine 5");
    EXPECT_EQ(Thread(2, 1)->text(0), "Thread9 (2)");
}

TEST_F(Tree, ThreadMenuShowsAndHidesItsHistoryRow)
{
    auto menu = view->MenuFor(Thread(1, 3));
    // The size is asserted because the next check indexes entry 2, where Hide and Display take
    // turns.
    ASSERT_EQ(menu.size(), 4u);
    EXPECT_EQ(menu[2], (std::pair<std::string, int>{"&Hide Thread History", CThreadView::kHideHistory}));
    // Hiding does three things: it clears the thread's flag, makes the chip's layout invalid and
    // asks for the rows to be laid out again.
    view->RunCommand(Thread(1, 3), CThreadView::kHideHistory);
    EXPECT_FALSE(chip.threads[1][3].displayed);
    EXPECT_FALSE(chip.IsLayoutValid());
    EXPECT_EQ(relayouts, 1);
    EXPECT_EQ(view->MenuFor(Thread(1, 3))[2].second, CThreadView::kDisplayHistory);
    view->RunCommand(Thread(1, 3), CThreadView::kRename);
    EXPECT_EQ(Thread(1, 3)->text(0), "rx (1)");
    // Engines and the project offer nothing of their own.
    EXPECT_TRUE(view->MenuFor(view->topLevelItem(0)->child(0)->child(1)).empty());
}

TEST_F(Tree, ExpandAllUntilEveryLevelIsOpen)
{
    QTreeWidgetItem* chip_item = view->topLevelItem(0)->child(0);
    EXPECT_EQ(view->MenuFor(chip_item).size(), 1u);  // engines still collapsed
    view->RunCommand(chip_item, CThreadView::kExpandAll);
    EXPECT_TRUE(chip_item->child(3)->isExpanded());
    // With every engine open there is nothing left to expand, so the menu is empty; closing one
    // engine brings the entry back.
    EXPECT_TRUE(view->MenuFor(chip_item).empty());
    chip_item->child(3)->setExpanded(false);
    EXPECT_EQ(view->MenuFor(chip_item).size(), 1u);
}

TEST(RenameThreadDialog, ShowsTheThreadAndTakesTheName)
{
    CRenameThreadDlg dlg("", "c0", 2, 1, "Thread9", nullptr);
    EXPECT_EQ(dlg.windowTitle(), "Rename Thread");
    // The field starts empty; the current name "Thread9" is not filled in as the new one.
    EXPECT_EQ(dlg.Name(), "");
    dlg.NameEdit()->setText("parser");
    EXPECT_EQ(dlg.Name(), "parser");
}

// Builds the 24 names of one chip, with i / 4 as the engine: 5 gives "Thread5 (1)".
std::vector<std::string> Names(const std::string& suffix)
{
    std::vector<std::string> v;
    for (int i = 0; i < 24; ++i)
        v.push_back("Thread" + std::to_string(i) + " (" + std::to_string(i / 4) + ")" + suffix);
    return v;
}

TEST(ThreadDialog, ListsEveryThreadWithTheChipOnlyWhenThereAreSeveral)
{
    CThreadDlg one({{"c0", Names("")}});
    ASSERT_EQ(one.Box()->count(), 24);
    EXPECT_EQ(one.Box()->itemText(5), "Thread5 (1)");
    // Nothing counts as chosen before accept, even though the box already lists threads.
    EXPECT_FALSE(one.Chosen().has_value());
    one.reject();
    EXPECT_FALSE(one.Chosen().has_value());

    CThreadDlg two({{"c0", Names("")}, {"c1", Names("")}});
    ASSERT_EQ(two.Box()->count(), 48);
    // Entries run chip by chip: 30 is 24 + 6, so thread 6 of the second chip, which is engine 6 /
    // 4 = 1 and context 6 % 4 = 2. The dialog adds "[c1]" itself, as the names passed in have no
    // suffix.
    EXPECT_EQ(two.Box()->itemText(30), "Thread6 (1)[c1]");
    two.Box()->setCurrentIndex(30);
    two.accept();
    ASSERT_TRUE(two.Chosen().has_value());
    EXPECT_EQ(two.Chosen()->chip, 1u);
    EXPECT_EQ(two.Chosen()->engine, 1);
    EXPECT_EQ(two.Chosen()->context, 2);
}

}  // namespace

VIEWS_QT_TEST_MAIN()
