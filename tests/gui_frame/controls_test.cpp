// The shared controls on the offscreen platform: the property sheet's page
// changes and its OK, Cancel and Apply, the folder browse edit, the list-box
// editor, the chip dialogs, and the Qt host's file, folder and colour
// choosers and its error box from another thread.
#include "gui/shell/controls/browse_dir_edit.h"
#include "gui/shell/controls/chip_dialogs.h"
#include "gui/shell/controls/list_box_editor.h"
#include "gui/shell/controls/property_sheet.h"
#include "gui/shell/frame/qt_host.h"
#include "gui/shell/project/project.h"

#include "../gui/gui_test_support.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include <memory>
#include <thread>

namespace {

using ControlsTest = HostFixture;

// A page that records what the sheet asks of it and refuses on demand.
struct Page : CPropertyPage {
    // Both pages of a sheet write to the same log, so it shows the order of calls across pages as
    // well as within one.
    std::vector<std::string>* log;
    bool keep = false;
    bool refuse_apply = false;
    int value = 0;  // the page's control
    int* copy;      // the working copy it edits
    Page(const char* caption, std::vector<std::string>* l, int* c) : CPropertyPage(caption), log(l), copy(c)
    {
    }
    std::string Name() const { return Caption().toStdString(); }
    void OnSetActive() override
    {
        // Each activation reloads value from the copy, so a test has to set value after the page
        // is shown; an earlier setting would be overwritten here.
        log->push_back(Name() + ":active");
        value = *copy;
    }
    // The only place where value reaches the working copy. A refusal is logged too, but returns
    // before the copy is touched.
    bool OnKillActive() override
    {
        log->push_back(Name() + ":leave");
        if (keep)
            return false;
        *copy = value;
        return true;
    }
    // Writes no data: by the time a page is asked to apply, OnKillActive has already stored its
    // value in the copy.
    bool OnApply() override
    {
        log->push_back(Name() + ":apply");
        return !refuse_apply;
    }
    void OnCancel() override { log->push_back(Name() + ":cancel"); }
};

// An edit passes through three stages: the page's value, the copy when the page is left, the owner
// when on_apply runs. The log and the copies are declared before the sheet, so they are destroyed
// after it and the pages' pointers to them stay valid as long as the sheet lives.
struct Sheet {
    std::vector<std::string> log;
    int copy1 = 1, copy2 = 2;
    int owner1 = 1, owner2 = 2;  // the owner's data, taken from the copy on apply
    int applied = 0;
    CPropertySheet sheet{"Settings"};
    Page* a;
    Page* b;
    Sheet()
    {
        a = new Page("A", &log, &copy1);
        b = new Page("B", &log, &copy2);
        sheet.AddPage(a);
        sheet.AddPage(b);
        // Takes both copies at once, even if only one page was shown; an unshown page's copy still
        // holds its starting value. The lambda keeps this, so a Sheet must stay where it was
        // built.
        sheet.on_apply = [this] {
            ++applied;
            owner1 = copy1;
            owner2 = copy2;
        };
    }
};

TEST_F(ControlsTest, SheetOpensOnItsFirstPageAndAPageMayKeepItsPlace)
{
    Sheet s;
    s.sheet.SetActivePage(1);
    s.sheet.show();
    EXPECT_EQ(s.sheet.GetActiveIndex(), 1);
    EXPECT_EQ(s.log, (std::vector<std::string>{"B:active"}));
    EXPECT_FALSE(s.sheet.ApplyButton()->isEnabled());

    // The refused change logs the first "B:leave" and no "A:active", and the tab bar goes back to
    // index 1. The second try logs "B:leave" again and then "A:active".
    s.b->keep = true;
    s.sheet.Tabs()->setCurrentIndex(0);  // the user clicks the other tab
    EXPECT_EQ(s.sheet.GetActiveIndex(), 1);
    EXPECT_EQ(s.sheet.Tabs()->currentIndex(), 1);
    s.b->keep = false;
    s.sheet.Tabs()->setCurrentIndex(0);
    EXPECT_EQ(s.sheet.GetActiveIndex(), 0);
    EXPECT_EQ(s.log, (std::vector<std::string>{"B:active", "B:leave", "B:leave", "A:active"}));
}

TEST_F(ControlsTest, OkAppliesTheShownPagesAndTheOwnerTakesTheCopy)
{
    Sheet s;
    s.sheet.show();
    s.a->value = 10;
    s.sheet.OkButton()->click();
    EXPECT_EQ(s.sheet.result(), QDialog::Accepted);
    // Page B was never shown: it is not asked.
    EXPECT_EQ(s.log, (std::vector<std::string>{"A:active", "A:leave", "A:apply"}));
    // The 10 went from value to copy1 on "A:leave" and from copy1 to owner1 in the single on_apply
    // call.
    EXPECT_EQ(s.applied, 1);
    EXPECT_EQ(s.owner1, 10);
}

TEST_F(ControlsTest, CancelTakesNothingButApplyKeepsWhatItTook)
{
    {
        Sheet s;
        s.sheet.show();
        s.a->value = 10;
        s.sheet.CancelButton()->click();
        EXPECT_EQ(s.sheet.result(), QDialog::Rejected);
        EXPECT_EQ(s.applied, 0);
        EXPECT_EQ(s.owner1, 1);
        EXPECT_EQ(s.log.back(), "A:cancel");
    }
    Sheet s;
    s.sheet.show();
    s.a->value = 10;
    // value is a plain int that the sheet can't watch, so the page has to report the change itself
    // before Apply is enabled.
    s.a->SetModified();
    ASSERT_TRUE(s.sheet.ApplyButton()->isEnabled());
    s.sheet.ApplyButton()->click();
    EXPECT_TRUE(s.sheet.isVisible());
    EXPECT_EQ(s.owner1, 10);
    EXPECT_FALSE(s.sheet.ApplyButton()->isEnabled());
    // This 20 never gets past the page: Cancel runs no on_apply, so owner1 keeps the 10 and
    // applied stays at 1.
    s.a->value = 20;
    s.sheet.CancelButton()->click();
    EXPECT_EQ(s.owner1, 10);  // applied stays, the rest is thrown away
    EXPECT_EQ(s.applied, 1);
}

TEST_F(ControlsTest, APageThatRefusesToApplyBecomesActiveAndTheSheetStays)
{
    Sheet s;
    s.sheet.show();
    // Moving to B means both pages have been shown and A is no longer active, so the return to
    // index 0 below comes from A's refusal.
    s.sheet.Tabs()->setCurrentIndex(1);
    s.a->refuse_apply = true;
    s.sheet.OkButton()->click();
    EXPECT_TRUE(s.sheet.isVisible());
    EXPECT_EQ(s.sheet.GetActiveIndex(), 0);
    EXPECT_EQ(s.applied, 0);
    s.a->refuse_apply = false;
    // Now the stop comes one step earlier, in OnKillActive. Clearing refuse_apply first leaves
    // keep as the only reason for the sheet to stay open.
    s.a->keep = true;  // the active page refuses to be left
    s.sheet.OkButton()->click();
    EXPECT_TRUE(s.sheet.isVisible());
    EXPECT_EQ(s.applied, 0);
}

TEST_F(ControlsTest, BrowseEditKeepsTheNameAsItsLastFolder)
{
    CBrowseDirEdit edit("Choose Project Directory");
    edit.SetText(dir + "work");
    edit.SetSuffix("p1");
    EXPECT_EQ(edit.Text(), dir + "work/p1");
    // A new suffix replaces the last folder: "work/p1" becomes "work/p2", not "work/p1/p2".
    edit.SetSuffix("p2");
    EXPECT_EQ(edit.Text(), dir + "work/p2");

    // The folder named does not exist: the chooser starts nowhere.
    chooser.folders.push_back(dir + "chosen");
    edit.BrowseButton()->click();
    ASSERT_EQ(chooser.folder_dialogs.size(), 1u);
    EXPECT_EQ(chooser.folder_dialogs[0].first, "Choose Project Directory");
    EXPECT_EQ(chooser.folder_dialogs[0].second, "");
    // The chooser returned only the folder; the edit put the current suffix "p2" back behind it.
    EXPECT_EQ(edit.Text(), dir + "chosen/p2");

    // SetText takes the whole path as given, without adding the suffix set earlier. No folder is
    // queued for the second click, which makes the chooser act as cancelled.
    edit.SetText(dir);
    edit.BrowseButton()->click();  // cancelled: nothing changes
    EXPECT_EQ(chooser.folder_dialogs[1].second, dir);
    EXPECT_EQ(edit.Text(), dir);
}

// Records its hooks; refuses the texts it is told to.
struct Editor : CListBoxEditor {
    std::vector<std::string> log;
    QString refuse;
    Editor() : CListBoxEditor("Items:", kStandard | kBrowseButton) {}
    // Runs before the other hooks, so they see trimmed text: "  two " is added as "two", and a
    // text of blanks counts as empty.
    QString OnEditingStopped(const QString& text) override { return text.trimmed(); }
    bool OnItemAdded(int index, QString& text) override
    {
        log.push_back("add " + std::to_string(index) + " " + text.toStdString());
        // The new entry can already take data while its add hook runs; row 1 gets 100 + 1 = 101,
        // which the test reads back.
        SetData(index, 100 + index);
        return text != refuse;
    }
    bool OnItemRenamed(int index, const QString& old_text, QString& text) override
    {
        log.push_back("rename " + std::to_string(index) + " " + old_text.toStdString() + ">" +
                      text.toStdString());
        return text != refuse;
    }
    bool OnItemDelete(int index) override
    {
        log.push_back("delete " + std::to_string(index));
        return Text(index) != refuse;
    }
    void OnItemMoved(int from, int to) override
    {
        log.push_back("move " + std::to_string(from) + ">" + std::to_string(to));
    }
};

TEST_F(ControlsTest, ListEditorAddsOnTheEmptyLineRenamesDeletesAndMoves)
{
    Editor e;
    e.AddEntry("one", 1);  // filling runs no hook
    EXPECT_TRUE(e.log.empty());
    EXPECT_EQ(e.List()->count(), 2);  // the entry and the empty line

    // Typed in place into the empty line.
    e.show();
    e.StartEditing(1);
    // The in-place editor is a child of the list and exists only while a row is being edited, so
    // it is looked up after StartEditing.
    auto* editor = e.List()->findChild<QLineEdit*>();
    ASSERT_TRUE(editor);
    editor->setText("  two ");
    QTest::keyClick(editor, Qt::Key_Return);
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();  // the view commits, then the edit is taken
    EXPECT_EQ(e.Texts(), (QStringList{"one", "two"}));
    EXPECT_EQ(e.Data(1).toInt(), 101);
    EXPECT_EQ(e.List()->count(), 3);

    e.refuse = "bad";
    // Row 2 is the empty line, so this is an add, and its refusal leaves two entries. The same
    // text on row 0 is a rename, and its refusal keeps "one".
    e.EditEntry(2, "bad");
    EXPECT_EQ(e.Texts(), (QStringList{"one", "two"}));
    e.EditEntry(0, "bad");
    EXPECT_EQ(e.Text(0), "one");
    e.EditEntry(0, "uno");
    EXPECT_EQ(e.Text(0), "uno");
    e.EditEntry(0, "uno");  // the same text: no hook

    e.SetCurrentIndex(0);
    e.DownButton()->click();
    EXPECT_EQ(e.Texts(), (QStringList{"two", "uno"}));
    EXPECT_EQ(e.Data(1).toInt(), 1);  // the data moves with its entry
    // "uno" is now the last real entry; the empty line below it is no place to move to.
    EXPECT_FALSE(e.DownButton()->isEnabled());

    e.EditEntry(0, "   ");  // an entry emptied goes
    EXPECT_EQ(e.Texts(), (QStringList{"uno"}));
    e.SetCurrentIndex(0);
    QTest::keyClick(e.List(), Qt::Key_Delete);
    EXPECT_EQ(e.Count(), 0);
    EXPECT_FALSE(e.DeleteButton()->isEnabled());

    // Emptying "two" logs a rename to nothing and then the first "delete 0"; the Delete key on
    // "uno" logs the second.
    EXPECT_EQ(e.log,
              (std::vector<std::string>{"add 1 two", "add 2 bad", "rename 0 one>bad", "rename 0 one>uno",
                                        "move 0>1", "rename 0 two>", "delete 0", "delete 0"}));

    chooser.folders.push_back("/inc");
    e.BrowseButton()->click();  // no current entry: a new one
    EXPECT_EQ(e.Texts(), (QStringList{"/inc"}));
}

TEST_F(ControlsTest, ChipNameDialogRefusesWithTheMessagesAndStays)
{
    CChipNameDlg dlg("chip1", {"chip0"}, false);
    EXPECT_EQ(dlg.objectName(), "135");
    dlg.show();
    dlg.Edit()->setText("chip0");
    dlg.accept();
    EXPECT_TRUE(dlg.isVisible());
    dlg.Edit()->setText("");
    dlg.accept();
    EXPECT_TRUE(dlg.isVisible());
    EXPECT_EQ(prompt.asked, (std::vector<std::string>{"A existing chip already has the name 'chip0'.",
                                                      "All chips in a multichip project must have a name."}));
    // Differs from the taken "chip0" only in case and is accepted, so the comparison is
    // case-sensitive.
    dlg.Edit()->setText("Chip0");
    dlg.accept();
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_EQ(dlg.GetChipName(), "Chip0");
}

TEST_F(ControlsTest, ChipDialogListsTheChipsAndGivesTheChosen)
{
    CProject project;
    for (const char* name : {"chip0", "chip1", "chip2"}) {
        auto chip = std::make_unique<CChip>(&project);
        chip->SetName(name);
        project.AddChip(std::move(chip));
    }
    {
        CChipDlg one(false, project);
        EXPECT_EQ(one.Prompt()->text(), "Select a chip:");
        EXPECT_EQ(one.List()->currentRow(), 0);
        one.List()->setCurrentRow(2);
        one.accept();
        ASSERT_EQ(one.Chosen().size(), 1u);
        EXPECT_EQ(one.Chosen()[0]->GetName(), "chip2");
    }
    CChipDlg many(true, project);
    EXPECT_EQ(many.Prompt()->text(), "Select one or more chips:");
    // With several chips allowed, accepting an empty selection is valid and gives an empty list.
    // The same dialog is then accepted again with rows 0 and 2, so the second chip chosen is
    // chip2.
    many.List()->clearSelection();
    many.accept();
    EXPECT_TRUE(many.Chosen().empty());
    many.List()->item(0)->setSelected(true);
    many.List()->item(2)->setSelected(true);
    many.accept();
    ASSERT_EQ(many.Chosen().size(), 2u);
    EXPECT_EQ(many.Chosen()[1]->GetName(), "chip2");
}

TEST(QtHost, AnErrorFromAnotherThreadIsShownByTheGuiThread)
{
    CQtHost host(nullptr);
    std::thread worker([&] { host.ShowErrorBox("Title", "from a worker"); });
    // The GUI thread handles no events while it waits here, so ShowErrorBox must return without
    // waiting for the box to close, or the join would never end.
    worker.join();
    // Nothing showed on the worker; the box comes up once the GUI thread
    // handles its events.
    QString shown;
    bool on_gui_thread = false;
    // A modal box can run its own event loop inside processEvents and hold up the loop below. A
    // timer still fires there, so it can read the box and close it.
    QTimer closer;
    closer.setInterval(10);
    QObject::connect(&closer, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box)
            return;
        shown = box->text();
        on_gui_thread = box->thread() == QApplication::instance()->thread();
        closer.stop();
        box->accept();
    });
    closer.start();
    // The limit on rounds makes the test fail at the checks below if no box ever appears, rather
    // than loop forever.
    for (int i = 0; i < 2000 && shown.isEmpty(); ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_EQ(shown, "from a worker");
    EXPECT_TRUE(on_gui_thread);
}

TEST(QtHost, FiltersBecomeQtFilters)
{
    // The input alternates description and pattern between bars and ends with two. Only the
    // descriptions are kept, joined by ";;", since Qt reads the pattern from their parentheses.
    EXPECT_EQ(CQtHost::QtFilter("List Files (*.list)|*.list|All files (*.*)|*.*||"),
              "List Files (*.list);;All files (*.*)");
}

}  // namespace
