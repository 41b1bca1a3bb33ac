// "Thread Filter for Go To" on the screen: the boxes follow the clicks as
// the enabling rule says, the saved filters are listed, saved and deleted
// in place, and OK hands back the edited filter.
#include "gui/views/windows/thread_filter_dlg.h"

#include <QCheckBox>
#include <QListWidget>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include "qt_environment.h"

namespace {

// Clicks through the thread filter dialog and compares its boxes, its saved list and the resulting
// masks. Filter builds the two-chip starting point for both the edited filter and the saved one.
// The dialog edits its own filter but adds to and deletes from the caller's saved vector directly,
// so that vector has to outlive it. The long test is one sequence in which each step starts from
// the boxes the previous one left.
CThreadFilter Filter(const std::string& name)
{
    CThreadFilter f(name);
    CChipArtMasks a;
    a.chip_name = "chip0";
    a.context_mask = 0;
    // One mask per engine, bit k for context k: engines 0 to 3 start with just the context of
    // their own number, engines 4 and 5 with all four.
    a.engine_context_masks = {1, 2, 4, 8, 0xF, 0xF};
    CChipArtMasks unnamed;
    // Only engine 0 is on, so engine 1 of this chip shows unchecked with its contexts grey.
    unnamed.microengine_mask = 0x1;
    unnamed.context_mask = 0;
    f.chips = {a, unnamed};
    return f;
}

TEST(ThreadFilterDialog, BoxesFollowTheRuleAndOkGivesTheEditedFilter)
{
    std::vector<CThreadFilter> saved = {Filter("kept")};
    int asked = 0;
    CThreadFilterDlg dlg(Filter(""), saved, [&](std::string& name) {
        ++asked;
        name = "new one";
        return true;
    });
    dlg.show();
    ASSERT_EQ(dlg.ChipList()->count(), 2);
    EXPECT_EQ(dlg.ChipList()->item(1)->text(), "<unnamed>");
    EXPECT_EQ(dlg.ChipList()->currentRow(), 0);
    EXPECT_EQ(dlg.SavedList()->count(), 1);
    EXPECT_FALSE(dlg.DeleteButton()->isEnabled());
    EXPECT_EQ(dlg.ChipContextBox(2)->objectName(), "1165");
    EXPECT_EQ(dlg.ContextBox(5, 3)->objectName(), "1162");
    EXPECT_EQ(dlg.EngineBox(3)->text(), "MicroEngine 3");

    // A chip-wide context box checks that context in all six engines and locks it there.
    QTest::mouseClick(dlg.ChipContextBox(2), Qt::LeftButton);
    for (int e = 0; e < 6; ++e) {
        EXPECT_TRUE(dlg.ContextBox(e, 2)->isChecked()) << e;
        EXPECT_FALSE(dlg.ContextBox(e, 2)->isEnabled()) << e;
        EXPECT_TRUE(dlg.ContextBox(e, 1)->isEnabled()) << e;
    }
    // This click turns the engine off, which overrides the chip-wide box: even context 2 is now
    // unchecked.
    QTest::mouseClick(dlg.EngineBox(3), Qt::LeftButton);
    for (int k = 0; k < 4; ++k) {
        EXPECT_FALSE(dlg.ContextBox(3, k)->isChecked()) << k;
        EXPECT_FALSE(dlg.ContextBox(3, k)->isEnabled()) << k;
    }
    dlg.ContextBox(0, 3)->click();
    EXPECT_TRUE(dlg.ContextBox(0, 3)->isChecked());

    // The second chip, then back: the first keeps its boxes.
    dlg.ChipList()->setCurrentRow(1);
    EXPECT_FALSE(dlg.EngineBox(1)->isChecked());
    EXPECT_FALSE(dlg.ContextBox(1, 0)->isEnabled());
    dlg.ChipList()->setCurrentRow(0);
    EXPECT_TRUE(dlg.ContextBox(0, 3)->isChecked());
    EXPECT_FALSE(dlg.EngineBox(3)->isChecked());

    QTest::mouseClick(dlg.SaveButton(), Qt::LeftButton);
    EXPECT_EQ(asked, 1);
    ASSERT_EQ(saved.size(), 2u);
    EXPECT_EQ(saved[1].name, "new one");
    // Engine 0 began with 1; chip-wide context 2 adds 4 and the click on context 3 adds 8, giving
    // 0xD.
    EXPECT_EQ(saved[1].chips[0].engine_context_masks[0], 0xD);
    EXPECT_EQ(dlg.SavedList()->currentRow(), 1);
    EXPECT_TRUE(dlg.DeleteButton()->isEnabled());
    QTest::mouseClick(dlg.DeleteButton(), Qt::LeftButton);
    EXPECT_EQ(saved.size(), 1u);
    EXPECT_EQ(dlg.SavedList()->count(), 1);
    EXPECT_FALSE(dlg.DeleteButton()->isEnabled());

    // A saved filter chosen becomes the edited one.
    dlg.SavedList()->setCurrentRow(0);
    EXPECT_TRUE(dlg.DeleteButton()->isEnabled());
    EXPECT_TRUE(dlg.EngineBox(3)->isChecked());
    EXPECT_FALSE(dlg.ContextBox(0, 3)->isChecked());
    // Drops the list selection, which greys Delete, but the edited filter keeps the name "kept".
    QTest::mouseClick(dlg.EnableAllButton(), Qt::LeftButton);
    EXPECT_EQ(dlg.SavedList()->currentRow(), -1);
    EXPECT_FALSE(dlg.DeleteButton()->isEnabled());
    for (int e = 0; e < 6; ++e)
        for (int k = 0; k < 4; ++k)
            EXPECT_TRUE(dlg.ContextBox(e, k)->isChecked()) << e << k;
    // Fixed by the chip-wide box until that is cleared.
    dlg.ContextBox(4, 1)->click();
    EXPECT_TRUE(dlg.ContextBox(4, 1)->isChecked());
    QTest::mouseClick(dlg.ChipContextBox(1), Qt::LeftButton);
    dlg.ContextBox(4, 1)->click();
    dlg.accept();
    const CThreadFilter& edited = dlg.Editor().Edited();
    EXPECT_EQ(edited.name, "kept");
    // With the chip-wide box cleared, the second click takes bit 1 out of 0xF, leaving 0xD.
    EXPECT_EQ(edited.chips[0].engine_context_masks[4], 0xD);
    // Enable All reached the chip not on display too: its mask went from 0x1 to 0x3F, all six
    // engines.
    EXPECT_EQ(edited.chips[1].microengine_mask, 0x3F);
}

TEST(ThreadFilterDialog, ACancelledNameSavesNothing)
{
    std::vector<CThreadFilter> saved;
    // Returning false from the name callback cancels the save before the vector or the list
    // changes.
    CThreadFilterDlg dlg(Filter(""), saved, [](std::string&) { return false; });
    QTest::mouseClick(dlg.SaveButton(), Qt::LeftButton);
    EXPECT_TRUE(saved.empty());
    EXPECT_EQ(dlg.SavedList()->count(), 0);
}

}  // namespace

VIEWS_QT_TEST_MAIN()
