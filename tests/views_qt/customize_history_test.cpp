// The Customize Thread History sheet's Code Labels page on the offscreen
// platform: the engine tree, the two lists, "Add ->", deleting from the
// chosen list, and the Thread History window taking the choice on OK.
#include "gui/views/windows/customize_history.h"
#include "gui/views/windows/history_bar.h"

#include <QListWidget>
#include <QPushButton>
#include <QToolButton>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include "bar_fixture.h"
#include "qt_environment.h"

namespace {

struct CodeLabelsPage : BarFixture {
    void SetUp() override
    {
        // Engines 2 and 3 have microcode; the others have no debug
        // information.
        MakeBar([](int engine, std::vector<CCodeLabel>& labels) {
            if (engine == 2)
                labels = {{"tx#", 20}, {"rx#", 8}, {"idle#", 2}};
            else if (engine == 3)
                labels = {{"main#", 0}};
            else
                return false;
            return true;
        });
    }

    static QStringList Items(const QListWidget* list)
    {
        QStringList out;
        for (int i = 0; i < list->count(); ++i)
            if (!list->item(i)->text().isEmpty())
                out << list->item(i)->text();
        return out;
    }
};

TEST_F(CodeLabelsPage, ChosenLabelsOfOneEngineReachItsHistoryOnOk)
{
    auto sheet = bar->MakeCustomizeSheet();
    sheet->SetActivePage(1);
    sheet->show();
    CHistoryCodeLabelsPage& page = *sheet->CodeLabels();
    QTreeWidget* tree = page.Tree();
    ASSERT_EQ(tree->topLevelItemCount(), 1);
    QTreeWidgetItem* root = tree->topLevelItem(0);
    EXPECT_EQ(root->text(0), "Chip [c0]");
    EXPECT_TRUE(root->isExpanded());
    ASSERT_EQ(root->childCount(), 6);
    EXPECT_EQ(root->child(5)->text(0), "MicroEngine 5");

    tree->setCurrentItem(root->child(2));
    EXPECT_EQ(Items(page.AllList()), (QStringList{"idle", "rx", "tx"}));
    page.AllList()->item(0)->setSelected(true);
    page.AllList()->item(2)->setSelected(true);
    page.AddButton()->click();
    page.AddButton()->click();  // the same two again
    EXPECT_EQ(Items(page.ChosenList()->List()), (QStringList{"idle", "tx"}));

    // Another engine shows its own lists; the chip item shows none.
    tree->setCurrentItem(root->child(3));
    EXPECT_EQ(Items(page.AllList()), QStringList{"main"});
    EXPECT_TRUE(Items(page.ChosenList()->List()).isEmpty());
    tree->setCurrentItem(root);
    EXPECT_TRUE(Items(page.AllList()).isEmpty());
    tree->setCurrentItem(root->child(2));
    EXPECT_EQ(Items(page.ChosenList()->List()), (QStringList{"idle", "tx"}));
    // The editor's delete takes an entry out; typing adds nothing.
    page.ChosenList()->DeleteEntry(0);
    page.ChosenList()->EditEntry(page.ChosenList()->Count(), "typed");
    EXPECT_EQ(Items(page.ChosenList()->List()), QStringList{"tx"});
    tree->setCurrentItem(root->child(3));

    sheet->accept();
    EXPECT_EQ(chip_threads.Engine(2).Labels().Resolved(), (std::vector<CCodeLabel>{{"tx#", 20}}));
    EXPECT_TRUE(chip_threads.Engine(3).Labels().Resolved().empty());
    EXPECT_FALSE(chip_threads.IsLayoutValid());
}

TEST_F(CodeLabelsPage, CancelChangesNoEngine)
{
    chip_threads.Engine(3).Labels().InsertByAddress({"main#", 0});
    auto sheet = bar->MakeCustomizeSheet();
    sheet->SetActivePage(1);
    sheet->show();
    CHistoryCodeLabelsPage& page = *sheet->CodeLabels();
    page.Tree()->setCurrentItem(page.Tree()->topLevelItem(0)->child(3));
    EXPECT_EQ(Items(page.ChosenList()->List()), QStringList{"main"});
    page.ChosenList()->DeleteEntry(0);
    sheet->reject();
    EXPECT_EQ(chip_threads.Engine(3).Labels().Resolved().size(), 1u);
}

}  // namespace

VIEWS_QT_TEST_MAIN()
