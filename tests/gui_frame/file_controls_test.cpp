// The file browse edit and the file list-box editor: what their browse
// buttons ask the file chooser and where the chosen file goes.
#include "gui/shell/controls/browse_file_edit.h"
#include "gui/shell/controls/file_list_box_editor.h"

#include "../gui/gui_test_support.h"

#include <QLineEdit>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

using FileControls = HostFixture;

// Clicks the browse buttons of two controls against a scripted chooser, then checks both the
// request and the result. The request must carry the title, filter and extension given to the
// control, with its present text as the initial name, and the chosen path must replace that text.
TEST_F(FileControls, BrowseFileEditStartsAtItsTextAndTakesTheChoice)
{
    CBrowseFileEdit edit("Select Corvex Executable File", "All files (*)|*||", ".bin");
    edit.SetText("old.bin");
    // The answers are used in order, one list for each dialog, and an empty list stands for
    // Cancel.
    chooser.answers = {{"/x/new.bin"}, {}};
    QTest::mouseClick(edit.BrowseButton(), Qt::LeftButton);
    ASSERT_EQ(chooser.dialogs.size(), 1u);
    EXPECT_EQ(chooser.dialogs[0].title, "Select Corvex Executable File");
    EXPECT_EQ(chooser.dialogs[0].filter, "All files (*)|*||");
    EXPECT_EQ(chooser.dialogs[0].default_extension, ".bin");
    EXPECT_EQ(chooser.dialogs[0].initial_name, "old.bin");
    EXPECT_TRUE(chooser.dialogs[0].must_exist);
    EXPECT_EQ(edit.Text(), "/x/new.bin");
    // Cancel keeps the text.
    QTest::mouseClick(edit.BrowseButton(), Qt::LeftButton);
    EXPECT_EQ(edit.Text(), "/x/new.bin");
}

TEST_F(FileControls, FileListEditorBrowsesForFilesIntoTheCurrentEntryOrANewOne)
{
    CFileListBoxEditor list("Libraries", "Select Foreign Model DLL", "Shared libraries (*.so)|*.so||", ".so");
    ASSERT_NE(list.BrowseButton(), nullptr);
    chooser.answers = {{"/lib/a.so"}, {"/lib/b.so"}};
    QTest::mouseClick(list.BrowseButton(), Qt::LeftButton);  // nothing current: a new entry
    EXPECT_EQ(list.Texts(), QStringList({"/lib/a.so"}));
    // With an entry current, the next choice replaces it instead of adding a second one.
    list.SetCurrentIndex(0);
    QTest::mouseClick(list.BrowseButton(), Qt::LeftButton);
    EXPECT_EQ(list.Texts(), QStringList({"/lib/b.so"}));
    ASSERT_EQ(chooser.dialogs.size(), 2u);
    // The second dialog starts at the entry it is about to replace.
    EXPECT_EQ(chooser.dialogs[1].initial_name, "/lib/a.so");
    EXPECT_EQ(chooser.dialogs[1].title, "Select Foreign Model DLL");
    EXPECT_TRUE(chooser.folder_dialogs.empty());
}

}  // namespace
