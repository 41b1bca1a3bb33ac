// The controls that take values on the offscreen platform: the address
// edit's check when the focus leaves it (not for its exempt control), and
// the column tree's in-place editing of the cells its owner allows.
#include "gui/shell/controls/address_edit.h"
#include "gui/shell/controls/column_tree.h"

#include "../gui/gui_test_support.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

using ValueControls = HostFixture;

// Runs the posted work until the condition holds (a minute at most).
template <typename Condition>
bool WaitFor(Condition condition)
{
    // Tests the condition before each round, so one that already holds costs no wait; 6000 rounds
    // of 10 ms make up the minute.
    for (int i = 0; i < 6000 && !condition(); ++i) {
        QCoreApplication::processEvents();
        QTest::qWait(10);
    }
    // Asked once more, so a condition that came true during the last wait still counts.
    return condition();
}

// The tree's open cell editor (closed ones wait for their deletion).
QLineEdit* OpenEditor(QWidget& tree)
{
    // Visibility tells the current editor from those of earlier edits, which may still be children
    // of the tree; with none open the result is null, so callers assert on it.
    for (QLineEdit* e : tree.findChildren<QLineEdit*>())
        if (e->isVisible())
            return e;
    return nullptr;
}

}  // namespace

TEST_F(ValueControls, AddressEditIsCheckedWhenTheFocusLeavesForAnyButTheExemptControl)
{
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* edit = new CAddressEdit(&window);
    auto* next = new QLineEdit(&window);
    auto* cancel = new QPushButton("Cancel", &window);
    cancel->setFocusPolicy(Qt::StrongFocus);
    layout->addWidget(edit);
    layout->addWidget(next);
    layout->addWidget(cancel);
    edit->SetFocusExempt(cancel);
    int checks = 0;
    edit->on_focus_left = [&] { ++checks; };
    window.show();
    // A widget has the keyboard focus only while its window is the active one, so this comes
    // before the focus moves.
    QApplication::setActiveWindow(&window);
    edit->setFocus();
    ASSERT_TRUE(WaitFor([&] { return edit->hasFocus(); }));
    cancel->setFocus();
    ASSERT_TRUE(WaitFor([&] { return cancel->hasFocus(); }));
    // A check that must not come cannot be waited for by condition; the loop runs for 20 ms
    // instead, to let a late one show up in the count.
    QTest::qWait(20);
    EXPECT_EQ(checks, 0);
    // The focus has to return to the edit first, since the next move must again start from it.
    edit->setFocus();
    ASSERT_TRUE(WaitFor([&] { return edit->hasFocus(); }));
    next->setFocus();
    EXPECT_TRUE(WaitFor([&] { return checks == 1; }));
    EXPECT_EQ(edit->font().family(), "Courier New");
}

// Takes one cell through three edits: one its owner accepts, one the owner turns down and one
// cancelled with Escape.
TEST_F(ValueControls, ColumnTreeEditsOnlyTheAllowedCellsAndLeavesTheWritingToItsOwner)
{
    CColumnTree tree;
    tree.setColumnCount(3);
    auto* item = new QTreeWidgetItem(&tree, QStringList{"row", "a", "b"});
    tree.can_edit = [](QTreeWidgetItem*, int column) { return column == 2; };
    std::vector<std::pair<int, QString>> edits;
    tree.on_edited = [&](QTreeWidgetItem* i, int column, const QString& text) {
        edits.emplace_back(column, text);
        // Only this handler writes the cell, so skipping "refused" shows whether the tree would
        // write by itself.
        if (text != "refused")
            i->setText(column, text.trimmed());
    };
    tree.show();
    QApplication::setActiveWindow(&tree);
    EXPECT_FALSE(tree.EditCell(item, 1));
    ASSERT_TRUE(tree.EditCell(item, 2));
    auto* editor = OpenEditor(tree);
    ASSERT_TRUE(editor);
    editor->setText(" new ");
    QTest::keyClick(editor, Qt::Key_Return);
    QCoreApplication::processEvents();
    // The owner receives the text as typed, spaces included; the cell's "new" comes from the
    // handler's trimming.
    EXPECT_EQ(edits, (std::vector<std::pair<int, QString>>{{2, " new "}}));
    EXPECT_EQ(item->text(2), "new");
    ASSERT_TRUE(tree.EditCell(item, 2));
    editor = OpenEditor(tree);
    ASSERT_TRUE(editor);
    editor->setText("refused");
    QTest::keyClick(editor, Qt::Key_Return);
    QCoreApplication::processEvents();
    EXPECT_EQ(item->text(2), "new");
    ASSERT_TRUE(tree.EditCell(item, 2));
    editor = OpenEditor(tree);
    ASSERT_TRUE(editor);
    editor->setText("dropped");
    QTest::keyClick(editor, Qt::Key_Escape);
    QCoreApplication::processEvents();
    // The two are " new " and "refused": a refused edit was still reported, the cancelled one was
    // not.
    EXPECT_EQ(edits.size(), 2u);
    EXPECT_EQ(item->text(2), "new");
}
