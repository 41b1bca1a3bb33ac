// The Stream Name, Status Polling and MicroEngine dialogs, and the two
// Save Template dialogs.
#include "gui/board/windows/small_dialogs.h"
#include "gui/board/windows/template_dialogs.h"
#include "gui/shell/controls/browse_file_edit.h"
#include "gui/shell/controls/chip_dialogs.h"
#include "gui/streams/streams.h"

#include "board_windows_fixture.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QToolButton>
#include <QTreeWidget>

namespace {

using SmallDialogs = BoardWindows;

// Builds each dialog directly, works its controls, calls accept or reject itself and reads the
// outcome through the dialog's getters. The polling and MicroEngine dialogs need nothing else,
// while the template dialog asks questions and opens a file chooser, so their answers are queued
// before the call that needs them.
TEST_F(SmallDialogs, StatusPollingInSecondsAndMilliseconds)
{
    CStatusPollingDlg off(false, 5000);
    EXPECT_FALSE(off.Poll()->isChecked());
    EXPECT_FALSE(off.Seconds()->isEnabled());
    EXPECT_FALSE(off.Label()->isEnabled());
    EXPECT_EQ(off.Seconds()->value(), 5);
    EXPECT_EQ(off.findChild<QLineEdit*>("1273")->text(), "5");
    off.Poll()->click();
    EXPECT_TRUE(off.Seconds()->isEnabled());
    off.Seconds()->setValue(12);
    off.accept();
    bool polling = false;
    int ms = 0;
    off.GetOptions(polling, ms);
    EXPECT_TRUE(polling);
    // The dialog shows whole seconds and gives back milliseconds: 12 becomes 12000.
    EXPECT_EQ(ms, 12000);
    // Cancel gives back what it was opened with; the range is 1-120 s.
    CStatusPollingDlg kept(true, 1500);
    kept.Seconds()->setValue(500);
    EXPECT_EQ(kept.Seconds()->value(), 120);
    kept.reject();
    kept.GetOptions(polling, ms);
    // Rejecting returns the original 1500 exactly, neither rounded to whole seconds nor replaced
    // by the 120 on display.
    EXPECT_EQ(ms, 1500);
}

TEST_F(SmallDialogs, MicroEngineChoices)
{
    NewProject({"a", "b"});
    CMicroEngineDlg single(false, *p);
    EXPECT_EQ(single.Prompt()->text(), "Select a MicroEngine:");
    ASSERT_EQ(single.Tree()->topLevelItemCount(), 2);
    EXPECT_EQ(single.Tree()->topLevelItem(1)->text(0), "Chip [b]");
    EXPECT_EQ(single.Tree()->topLevelItem(0)->child(5)->text(0), "MicroEngine 5");
    // Accepted with nothing selected by the test: the first engine of the first chip is the preset
    // choice.
    single.accept();
    ASSERT_EQ(single.Chosen().size(), 1u);
    EXPECT_EQ(single.Chosen()[0], &p->ChipPointers()[0]->GetEngine(0));

    CMicroEngineDlg multiple(true, *p);
    EXPECT_EQ(multiple.Prompt()->text(), "Select one or more MicroEngines:");
    multiple.Tree()->clearSelection();
    // A chip's row stands for its six engines, so with the single engine below the choice has 1 +
    // 6 = 7 entries.
    multiple.Tree()->topLevelItem(1)->setSelected(true);
    multiple.Tree()->topLevelItem(0)->child(3)->setSelected(true);
    multiple.accept();
    ASSERT_EQ(multiple.Chosen().size(), 7u);
    // The result follows the tree and not the order of selection: the first chip's engine leads
    // although the second chip was selected before it.
    EXPECT_EQ(multiple.Chosen()[0], &p->ChipPointers()[0]->GetEngine(3));
    EXPECT_EQ(multiple.Chosen()[6], &p->ChipPointers()[1]->GetEngine(5));
    multiple.Tree()->clearSelection();
    multiple.accept();
    EXPECT_TRUE(multiple.Chosen().empty());
}

TEST_F(SmallDialogs, SaveTemplateWithAPath)
{
    const std::vector<std::string> existing = {"Map A"};
    CSaveTemplateDlg dlg(existing, dir);
    dlg.show();
    dlg.NameEdit()->setText("Map A");
    dlg.PathEdit()->SetText("maps/a");
    // The name is already taken, so accept asks first. No keeps the dialog open with the name
    // still in its field.
    prompt.answers = {Answer::No};
    dlg.accept();
    EXPECT_TRUE(dlg.isVisible());
    EXPECT_EQ(dlg.NameEdit()->text(), "Map A");
    prompt.answers = {Answer::Yes};
    dlg.accept();
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_TRUE(dlg.Overwrite());
    // A relative path is placed under the given directory and gets the extension: maps/a becomes
    // dir plus maps/a.fgt.
    EXPECT_EQ(dlg.GetPath(), dir + "maps/a.fgt");
    // The browse button offers template files.
    chooser.answers = {{dir + "b.fgt"}};
    dlg.PathEdit()->BrowseButton()->click();
    EXPECT_EQ(chooser.dialogs.back().filter, "Template files (*.fgt)|*.fgt||");
    EXPECT_EQ(chooser.dialogs.back().default_extension, ".fgt");
    // The chooser starts from the text as typed, so accepting did not write the completed path
    // back into the field.
    EXPECT_EQ(chooser.dialogs.back().initial_name, "maps/a");
    EXPECT_EQ(dlg.PathEdit()->Text(), dir + "b.fgt");
    // The name-only dialog takes any name, the empty one too.
    CTemplateNameDlg name;
    name.accept();
    EXPECT_EQ(name.result(), QDialog::Accepted);
    EXPECT_EQ(name.GetName(), "");
}

}  // namespace
