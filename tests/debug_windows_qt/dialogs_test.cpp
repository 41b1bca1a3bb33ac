// Breakpoint Properties and Go To Labels: what they show, the choices they
// allow while the target is stopped or running, the refusals, and what
// they hand back.
#include "../gui/gui_test_support.h"
#include "../views_qt/qt_environment.h"

#include "gui/debug/chip.h"
#include "gui/debug/debug_records.h"
#include "gui/debug/windows/breakpoint_dlg.h"
#include "gui/debug/windows/labels_dlg.h"
#include "gui/shell/controls/list_box_editor.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

namespace {

// Drives the two dialogs through their own widgets and then checks what they hand back. The
// breakpoint tests share one fixture: each sets the fields of `bp`, builds a dialog on it, clicks,
// calls `accept()` and reads the result from `bp`, from the `apply` callback or from the messages
// collected in `prompt.asked`. The labels test needs no chip and passes plain strings. `chip` must
// stay declared before `bp`, which is built from a pointer to one of the chip's engines.
class BreakpointDialog : public HostFixture {
protected:
    CChip chip{nullptr};
    CLocationBreakpoint bp{&chip.GetEngine(2), 41};
    void SetUp() override
    {
        HostFixture::SetUp();
        chip.SetName("c1");
    }
    static std::array<bool, 4> Checked(CBreakpointPropertiesDlg& d)
    {
        std::array<bool, 4> c{};
        for (int i = 0; i < 4; ++i)
            c[static_cast<size_t>(i)] = d.ContextBox(i)->isChecked();
        return c;
    }
};

TEST_F(BreakpointDialog, AConditionalBreakpointOpensWithItsContextsToChoose)
{
    bp.all_contexts = false;
    // 0xA is binary 1010, so bits 1 and 3 are set and boxes 1 and 3 open ticked.
    bp.context_mask = 0xA;
    bp.enabled = true;
    CBreakpointPropertiesDlg d(bp, 17, true, false);
    EXPECT_EQ(d.ValueText(0), "c1");
    EXPECT_EQ(d.ValueText(1), QString::fromStdString(chip.GetEngine(2).GetTitle()));
    EXPECT_EQ(d.ValueText(2), "17");
    EXPECT_EQ(d.ValueText(3), "42");
    EXPECT_TRUE(d.ConditionalButton()->isChecked());
    EXPECT_TRUE(d.EnabledBox()->isChecked());
    EXPECT_EQ(Checked(d), (std::array<bool, 4>{false, true, false, true}));
    for (int c = 0; c < 4; ++c)
        EXPECT_TRUE(d.ContextBox(c)->isEnabled()) << c;
    // Unconditional takes the boxes away.
    d.UnconditionalButton()->click();
    for (int c = 0; c < 4; ++c)
        EXPECT_FALSE(d.ContextBox(c)->isEnabled()) << c;
    // The box opened ticked, so this click clears it; `bp.enabled` must be false after OK.
    d.EnabledBox()->click();
    d.accept();
    EXPECT_EQ(d.result(), QDialog::Accepted);
    EXPECT_TRUE(bp.all_contexts);
    EXPECT_FALSE(bp.enabled);
    EXPECT_FALSE(d.RemoveRequested());
}

TEST_F(BreakpointDialog, OneContextAtATimeAndNoneIsRefused)
{
    bp.all_contexts = false;
    bp.context_mask = 0x1;
    CBreakpointPropertiesDlg d(bp, -1, false, false);
    EXPECT_EQ(d.ValueText(2), "-1");
    // With the third constructor argument false, ticking a box moves the choice: mask 0x1 opened
    // with box 0 ticked, and now only box 2 is.
    d.ContextBox(2)->click();
    EXPECT_EQ(Checked(d), (std::array<bool, 4>{false, false, true, false}));
    // A second click on the ticked box clears it, leaving no context, which OK refuses.
    d.ContextBox(2)->click();
    d.accept();
    EXPECT_EQ(prompt.asked, std::vector<std::string>{"You must select one context."});
    EXPECT_NE(d.result(), QDialog::Accepted);

    CBreakpointPropertiesDlg several(bp, -1, true, false);
    // This click clears box 0 only because the refused OK above left `context_mask` at 0x1.
    several.ContextBox(0)->click();
    several.accept();
    EXPECT_EQ(prompt.asked.back(), "You must select at least one context.");
    several.ContextBox(3)->click();
    several.ContextBox(1)->click();
    several.accept();
    EXPECT_EQ(several.result(), QDialog::Accepted);
    EXPECT_FALSE(bp.all_contexts);
    // Boxes 1 and 3 give 2 + 8 = 0xA, whatever the order of the clicks.
    EXPECT_EQ(bp.context_mask, 0xA);
}

TEST_F(BreakpointDialog, WhileRunningOnlyTheValuesShowAndOkAppliesThemUnchanged)
{
    bp.all_contexts = true;
    bp.enabled = true;
    CBreakpointPropertiesDlg d(bp, 5, true, true);
    EXPECT_FALSE(d.EnabledBox()->isEnabled());
    EXPECT_FALSE(d.UnconditionalButton()->isEnabled());
    EXPECT_FALSE(d.ConditionalButton()->isEnabled());
    for (int c = 0; c < 4; ++c)
        EXPECT_FALSE(d.ContextBox(c)->isEnabled());
    std::vector<std::tuple<bool, int, bool>> applied;
    d.apply = [&](CLocationBreakpoint&, bool all, int mask, bool enabled) {
        applied.emplace_back(all, mask, enabled);
    };
    d.accept();
    ASSERT_EQ(applied.size(), 1u);
    // The mask is passed on as it was, even though all contexts are chosen.
    EXPECT_EQ(applied[0], std::make_tuple(true, bp.context_mask, true));

    CBreakpointPropertiesDlg removing(bp, 5, true, false);
    removing.RemoveButton()->click();
    EXPECT_TRUE(removing.RemoveRequested());
    // Removing also ends as Accepted, so a caller must check `RemoveRequested()` to tell it from
    // OK.
    EXPECT_EQ(removing.result(), QDialog::Accepted);
}

TEST(GoToLabels, LabelsOnceFoundByTheirBeginningAndCollectedOnce)
{
    CBrowseLabelsDlg empty(std::vector<std::string>{});
    EXPECT_EQ(empty.LabelList()->count(), 0);
    empty.accept();
    EXPECT_TRUE(empty.Result().empty());

    std::vector<std::string> labels{"start#", "loop_end#", "done#", "loop#", "LOOP#"};
    // Adds z100# to z139#, enough rows that the list has to scroll at the size set below.
    for (int i = 0; i < 40; ++i)
        labels.push_back("z" + std::to_string(100 + i) + "#");
    CBrowseLabelsDlg d(labels);
    d.resize(500, 300);
    d.show();
    ASSERT_EQ(d.LabelList()->count(), 44);  // loop# and LOOP# are one
    // The list is sorted: done# takes row 0, and loop# precedes loop_end# because '#' orders
    // before '_'.
    EXPECT_EQ(d.LabelList()->item(1)->text(), "loop#");
    EXPECT_EQ(d.LabelList()->item(2)->text(), "loop_end#");
    // Typing selects the first label that begins so and scrolls it to the top.
    d.LabelList()->scrollToBottom();
    QTest::keyClicks(d.SearchEdit(), "lo");
    ASSERT_EQ(d.LabelList()->selectedItems().size(), 1);
    EXPECT_EQ(d.LabelList()->selectedItems()[0]->text(), "loop#");
    EXPECT_EQ(d.LabelList()->indexAt(QPoint(5, 2)).row(), 1);
    // The keys add to the text already typed, making "loop_", which loop# no longer matches.
    QTest::keyClicks(d.SearchEdit(), "op_");
    EXPECT_EQ(d.LabelList()->selectedItems()[0]->text(), "loop_end#");

    d.AddButton()->click();
    d.LabelList()->item(0)->setSelected(true);  // done#, with loop_end# still selected
    d.AddButton()->click();
    // loop_end# is not added twice, and the order is that of adding, not of the sorted list.
    EXPECT_EQ(d.Chosen()->Texts(), (QStringList{"loop_end#", "done#"}));
    d.LabelList()->clearSelection();
    d.AddButton()->click();  // nothing selected: nothing happens
    EXPECT_EQ(d.Chosen()->Count(), 2);
    d.accept();
    EXPECT_EQ(d.Result(), (std::vector<std::string>{"loop_end#", "done#"}));
}

}  // namespace

VIEWS_QT_TEST_MAIN()
