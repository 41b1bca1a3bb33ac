// The project windows on the offscreen platform: the New Project dialog and
// its chip names, the workspace window's tabs through opening, debugging
// and closing, the project commands' menu, and a project made entirely
// through the windows that builds to an image chipsim runs.
#include "frame_fixture.h"
#include "modal_helper.h"

#include "gui/shell/build/build_mgr.h"
#include "gui/shell/controls/browse_dir_edit.h"
#include "gui/shell/controls/chip_dialogs.h"
#include "gui/shell/controls/list_box_editor.h"
#include "gui/shell/editor/windows/file_view.h"
#include "gui/shell/frame/build_settings_sheet.h"
#include "gui/shell/frame/new_project_dlg.h"
#include "gui/shell/frame/workspace_wnd.h"
#include "gui/views/windows/thread_views.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>

#include <array>
#include <cstdio>
#include <sys/wait.h>

namespace {

// Each test starts the real main frame through StartScripted and then acts as a user would,
// triggering menu actions, clicking buttons or calling the dialogs' own handlers. Modal dialogs
// block their caller, so an answer is registered with WhenModal before the step that opens the
// dialog. File choices come from the scripted chooser and message boxes from the fixture's prompt,
// which also records what was asked. Results are then read back from the widgets, the project
// model and, in the last test, the saved project file and the output of a simulator process.
class ProjectWindows : public FrameFixture {
protected:
    ScriptedChooser chooser;

    // The host holds a bare pointer to the chooser member, so it is cleared first and the base
    // teardown runs without it.
    void TearDown() override
    {
        Host().chooser = nullptr;
        FrameFixture::TearDown();
    }
    void StartScripted(std::vector<std::string> args = {})
    {
        // The chooser is installed only after Start returns, so whatever Start does with a project
        // named in args runs without scripted file choices.
        Start(std::move(args));
        Host().chooser = &chooser;
    }
    // The workspace pointer is dereferenced unchecked, so this may be called only once the frame
    // has been started.
    CProjectWorkspaceWnd& Workspace() { return *Frame().GetWorkspace(); }
    // The texts are taken in tab order, so comparing the whole vector checks the number and the
    // order of the tabs as well as their names.
    std::vector<std::string> TabTexts()
    {
        std::vector<std::string> texts;
        for (int i = 0; i < Workspace().Tabs()->count(); ++i)
            texts.push_back(Workspace().Tabs()->tabText(i).toStdString());
        return texts;
    }
    // The chip name dialog, answered with a name.
    static void NameChip(const std::string& name)
    {
        // This only registers the answer and returns, so call it before the step that opens the
        // dialog. The name is captured by value because the handler runs after the caller's string
        // may be gone.
        WhenModal<CChipNameDlg>([name](CChipNameDlg* dlg) {
            dlg->Edit()->setText(QString::fromStdString(name));
            dlg->accept();
        });
    }
    std::vector<std::string> Items(QListWidget* list)
    {
        std::vector<std::string> items;
        for (int i = 0; i < list->count(); ++i)
            items.push_back(list->item(i)->text().toStdString());
        return items;
    }
};

TEST_F(ProjectWindows, NewProjectDialogNamesTheFirstChipBeforeASecond)
{
    StartScripted();
    // The flag is set before the dialog is constructed; the next test sets it to true and finds
    // the third type button shown.
    AppFlags().later_revision_defs = false;
    CNewProjectDlg dlg(&Frame());
    EXPECT_EQ(dlg.objectName(), "120");
    EXPECT_EQ(Items(dlg.ChipList()), (std::vector<std::string>{"<unnamed>"}));
    EXPECT_EQ(dlg.ChipList()->currentRow(), 0);
    EXPECT_FALSE(dlg.AddButton()->isEnabled());
    EXPECT_FALSE(dlg.DeleteButton()->isEnabled());
    EXPECT_FALSE(dlg.Hint()->isHidden());
    // Without the later revisions' definitions only two chip types.
    EXPECT_TRUE(dlg.TypeButton(2)->isHidden());
    EXPECT_FALSE(dlg.TypeButton(1)->isHidden());

    // The location follows the name.
    dlg.Location()->SetText("/work");
    dlg.NameEdit()->setText("p1");
    // The name becomes the last folder of the location, and a later name replaces the earlier one:
    // /work with p1 gives /work/p1, then p2 gives /work/p2 and not /work/p1/p2.
    EXPECT_EQ(dlg.Location()->Text(), "/work/p1");
    dlg.NameEdit()->setText("p2");
    EXPECT_EQ(dlg.Location()->Text(), "/work/p2");

    NameChip("chip0");
    dlg.OnRename();
    EXPECT_EQ(Items(dlg.ChipList()), (std::vector<std::string>{"chip0"}));
    EXPECT_TRUE(dlg.AddButton()->isEnabled());
    EXPECT_TRUE(dlg.Hint()->isHidden());
    NameChip("");
    dlg.OnRename();  // the only chip may lose its name again
    EXPECT_EQ(Items(dlg.ChipList()), (std::vector<std::string>{"<unnamed>"}));
    EXPECT_FALSE(dlg.Hint()->isHidden());

    NameChip("chip0");
    dlg.OnRename();
    // A second chip with the first one's name is refused, then named.
    WhenModal<CChipNameDlg>([this](CChipNameDlg* name) {
        // A refused accept() leaves the dialog open, so one handler can try the taken name, see
        // the dialog still visible and then enter a free one.
        name->Edit()->setText("chip0");
        name->accept();
        EXPECT_TRUE(name->isVisible());
        name->Edit()->setText("chip1");
        name->accept();
    });
    dlg.AddButton()->click();
    EXPECT_EQ(Items(dlg.ChipList()), (std::vector<std::string>{"chip0", "chip1"}));
    EXPECT_EQ(prompt.asked, (std::vector<std::string>{"A existing chip already has the name 'chip0'."}));
    EXPECT_TRUE(dlg.DeleteButton()->isEnabled());

    // The name is checked when the dialog ends.
    dlg.NameEdit()->setText("my proj");
    dlg.accept();
    dlg.NameEdit()->setText("  ");
    dlg.accept();
    // One message came from the duplicate chip name and one from each refused accept() above,
    // which makes three in that order.
    EXPECT_EQ(prompt.asked.size(), 3u);
    EXPECT_EQ(prompt.asked[1], "Project name can't have embedded spaces.");
    EXPECT_EQ(prompt.asked[2], "You must specify a project name.");
    EXPECT_NE(dlg.result(), QDialog::Accepted);
    // Blanks around the name are dropped, while a blank inside it is refused. The location follows
    // the trimmed name too, hence /work/p3 below.
    dlg.NameEdit()->setText(" p3 ");
    dlg.TypeButton(1)->setChecked(true);
    dlg.accept();
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_EQ(dlg.GetName(), "p3");
    EXPECT_EQ(dlg.GetLocation(), "/work/p3");
    EXPECT_EQ(dlg.GetChipNames(), (std::vector<std::string>{"chip0", "chip1"}));
    // The chip type is a value of its own and not the button's index: button 1 gives 3 here, and
    // button 2 gives 5 in the next test.
    EXPECT_EQ(dlg.GetChipType(), 3);
}

TEST_F(ProjectWindows, DeletingLeavesOneChipAndAnUnnamedOnlyChipGivesAnEmptyName)
{
    StartScripted();
    AppFlags().later_revision_defs = true;
    CNewProjectDlg dlg(&Frame());
    EXPECT_FALSE(dlg.TypeButton(2)->isHidden());
    NameChip("a");
    dlg.OnRename();
    NameChip("b");
    dlg.OnAdd();
    // Delete acts on the current row, so row 0 is chosen to remove "a" and keep "b".
    dlg.ChipList()->setCurrentRow(0);
    dlg.DeleteButton()->click();
    EXPECT_EQ(Items(dlg.ChipList()), (std::vector<std::string>{"b"}));
    EXPECT_FALSE(dlg.DeleteButton()->isEnabled());
    NameChip("");
    dlg.ChipList()->setCurrentRow(0);
    // The signal is emitted by hand in place of a mouse event; the empty answer registered above
    // is consumed by the rename it starts.
    emit dlg.ChipList()->itemDoubleClicked(dlg.ChipList()->item(0));  // a double click renames
    dlg.NameEdit()->setText("q");
    dlg.TypeButton(2)->setChecked(true);
    dlg.accept();
    // The "<unnamed>" text is only what the list displays. The caller gets an empty string for
    // such a chip, so the placeholder never becomes a chip name.
    EXPECT_EQ(dlg.GetChipNames(), (std::vector<std::string>{""}));
    EXPECT_EQ(dlg.GetChipType(), 5);
}

TEST_F(ProjectWindows, ProjectCommandsAreInTheFileMenu)
{
    StartScripted();
    // The File menu is taken by position, as the first entry of the menu bar, so a menu placed
    // before it would break this test.
    QMenu* file = Frame().menuBar()->actions().front()->menu();
    ASSERT_NE(file, nullptr);
    std::vector<std::string> ids;
    QMenu* recent = nullptr;
    // Command actions carry their id as object name. The last action with a submenu is kept as the
    // recent list, so a second submenu after it in the File menu would be picked instead.
    for (QAction* a : file->actions()) {
        if (a->menu())
            recent = a->menu();
        ids.push_back(a->objectName().toStdString());
    }
    for (const char* id : {"32779", "32781", "32780", "32782"})
        EXPECT_NE(std::find(ids.begin(), ids.end(), id), ids.end()) << id;
    ASSERT_NE(recent, nullptr);
    EXPECT_EQ(recent->title().toStdString(), "Recen&t Projects");
    // The enabled states are brought up to date by this call, so it comes before they are read,
    // here and after each later change of state.
    Frame().UpdateCommands();
    EXPECT_TRUE(Action(cmd::kNewProject)->isEnabled());
    // Without a project there is nothing to configure.
    EXPECT_FALSE(Action(cmd::kSystemConfiguration)->isEnabled());
    EXPECT_FALSE(Action(cmd::kBuildSettings)->isEnabled());
}

TEST_F(ProjectWindows, WorkspaceTabsFollowTheProjectAndTheDebugging)
{
    StartScripted();
    EXPECT_EQ(TabTexts(), (std::vector<std::string>{"InfoView"}));
    EXPECT_EQ(Workspace().objectName(), "58884");
    EXPECT_EQ(Workspace().windowTitle(), "Project Workspace");
    ASSERT_TRUE(app->Projects().OpenProject(dir + "twoengines.fdp"));
    // The two project tabs go in front of InfoView, which moves from index 0 to index 2. The index
    // numbers below rely on this order.
    EXPECT_EQ(TabTexts(), (std::vector<std::string>{"FileView", "ThreadView", "InfoView"}));
    EXPECT_EQ(Workspace().Tabs()->currentIndex(), 0);
    EXPECT_FALSE(Workspace().Tabs()->isTabEnabled(1));
    CFileView* files = Workspace().FileView();
    ASSERT_EQ(files->AsmGroup()->childCount(), 2);
    EXPECT_EQ(files->AsmGroup()->child(0)->text(0).toStdString(), "engine0.uc");
    EXPECT_EQ(files->topLevelItem(0)->text(0).toStdString(), "twoengines files");
    EXPECT_EQ(Workspace().ThreadView()->topLevelItem(0)->text(0).toStdString(), "twoengines threads");

    // The frame's mode is switched directly here, without the Start Debugging command; the next
    // test takes that way.
    Frame().EnterDebugMode();
    EXPECT_TRUE(Workspace().Tabs()->isTabEnabled(1));
    EXPECT_TRUE(Frame().GetToolBar(cmd::kBuildBar)->isHidden());
    EXPECT_FALSE(Frame().GetToolBar(cmd::kDebugBar)->isHidden());
    Workspace().Tabs()->setCurrentIndex(2);
    Frame().LeaveDebugMode();  // another tab is active: it stays
    EXPECT_EQ(Workspace().Tabs()->currentIndex(), 2);
    EXPECT_FALSE(Workspace().Tabs()->isTabEnabled(1));
    EXPECT_FALSE(Frame().GetToolBar(cmd::kBuildBar)->isHidden());
    EXPECT_TRUE(Frame().GetToolBar(cmd::kDebugBar)->isHidden());
    Frame().EnterDebugMode();
    Workspace().Tabs()->setCurrentIndex(1);
    Frame().LeaveDebugMode();  // the thread tab was active: the file tab comes first
    EXPECT_EQ(Workspace().Tabs()->currentIndex(), 0);

    ASSERT_TRUE(app->Projects().CloseProject(true));
    EXPECT_EQ(TabTexts(), (std::vector<std::string>{"InfoView"}));
    EXPECT_EQ(Workspace().Tabs()->currentIndex(), 0);
    // The file view's tab is gone by now, yet the pointer taken before closing is still used: the
    // view has to outlive the project and only lose its items.
    EXPECT_EQ(files->topLevelItemCount(), 0);
    EXPECT_EQ(Workspace().ThreadView()->topLevelItemCount(), 0);
}

TEST_F(ProjectWindows, StartingAndStoppingASessionSwapsTheToolbars)
{
    StartScripted({dir + "twoengines.fdp"});
    Pump();
    ASSERT_NE(app->Projects().GetCurrentProject(), nullptr);
    // The question is asked while the trigger below is running, so its answer must be queued
    // beforehand.
    prompt.answers = {Answer::Yes};  // build first
    Frame().UpdateCommands();
    ASSERT_TRUE(Action(cmd::kStartDebugging)->isEnabled());
    Action(cmd::kStartDebugging)->trigger();
    ASSERT_TRUE(app->DebugMgr().IsDebugging())
        << testing::PrintToString(prompt.asked) << testing::PrintToString(errors.reports);
    EXPECT_TRUE(Frame().IsInDebugMode());
    EXPECT_TRUE(Frame().GetToolBar(cmd::kBuildBar)->isHidden());
    EXPECT_FALSE(Frame().GetToolBar(cmd::kDebugBar)->isHidden());
    EXPECT_TRUE(Workspace().Tabs()->isTabEnabled(1));
    // The devices and the streams wait for the session's end; the port
    // assignment is shown (read-only) during it.
    Frame().UpdateCommands();
    EXPECT_FALSE(Action(cmd::kDevicesAndPorts)->isEnabled());
    EXPECT_FALSE(Action(cmd::kDataStreams)->isEnabled());
    EXPECT_TRUE(Action(cmd::kPortIO)->isEnabled());
    Action(cmd::kStopDebugging)->trigger();
    Frame().UpdateCommands();
    EXPECT_TRUE(Action(cmd::kDataStreams)->isEnabled());
    EXPECT_FALSE(Frame().IsInDebugMode());
    EXPECT_FALSE(Frame().GetToolBar(cmd::kBuildBar)->isHidden());
    EXPECT_FALSE(Workspace().Tabs()->isTabEnabled(1));
}

TEST_F(ProjectWindows, EditCommandsFollowTheWorkspaceFocus)
{
    StartScripted({dir + "twoengines.fdp"});
    Pump();
    Frame().show();
    // Qt gives a widget the keyboard focus only inside the active window, so the frame is shown
    // and activated before setFocus can count.
    QApplication::setActiveWindow(&Frame());
    CFileView* files = Workspace().FileView();
    files->setFocus();
    ASSERT_TRUE(Workspace().IsFileViewFocused());
    files->AsmGroup()->child(1)->setSelected(true);
    Frame().UpdateCommands();
    EXPECT_FALSE(Action(cmd::kCopy)->isEnabled());
    EXPECT_TRUE(Action(cmd::kDelete)->isEnabled());
    // The selected source is what Assemble acts on.
    EXPECT_TRUE(Action(cmd::kAssemble)->isEnabled());
    std::string path;
    ASSERT_TRUE(Frame().GetSelectedMicrocodeSourcePath(path));
    EXPECT_EQ(path, dir + "engine1.uc");

    // Delete in the thread view is swallowed.
    Workspace().Tabs()->setTabEnabled(1, true);
    Workspace().Tabs()->setCurrentIndex(1);
    Workspace().ThreadView()->setFocus();
    Frame().UpdateCommands();
    EXPECT_FALSE(Action(cmd::kDelete)->isEnabled());
    // The command reports itself as handled although its action is disabled, and the project still
    // has both sources afterwards.
    EXPECT_TRUE(Frame().OnCmdMsg(cmd::kDelete));
    EXPECT_EQ(app->Projects().GetCurrentProject()->SourceFiles().size(), 2u);

    // Delete in the file view takes the file out of the project.
    Workspace().Tabs()->setCurrentIndex(0);
    files->setFocus();
    // The source selected before the tabs were switched is not selected again, so Delete relies on
    // the file view keeping its selection.
    EXPECT_TRUE(Frame().OnCmdMsg(cmd::kDelete));
    ASSERT_EQ(app->Projects().GetCurrentProject()->SourceFiles().size(), 1u);
    EXPECT_EQ(files->AsmGroup()->childCount(), 1);
    EXPECT_TRUE(app->Projects().GetCurrentProject()->IsModified());
}

TEST_F(ProjectWindows, RenamingAThreadInTheThreadView)
{
    StartScripted({dir + "twoengines.fdp"});
    Pump();
    CThreadView* threads = Workspace().ThreadView();
    // The tree's levels are project, chip, engine and thread, so child(0) and then child(1) lead
    // to the thread that GetThread(0, 1) returns.
    QTreeWidgetItem* chip = threads->topLevelItem(0)->child(0);
    QTreeWidgetItem* thread = chip->child(0)->child(1);
    WhenModal<CRenameThreadDlg>([](CRenameThreadDlg* dlg) {
        dlg->NameEdit()->setText("worker");
        dlg->accept();
    });
    threads->RunCommand(thread, CThreadView::kRename);
    CChip* first = app->Projects().GetCurrentProject()->Chips().front().get();
    EXPECT_EQ(first->GetThread(0, 1).GetName(), "worker");
    // The item fetched before the rename is read again, so the rename has to change it in place
    // and not rebuild the tree.
    EXPECT_EQ(thread->text(0).toStdString(), "worker");
}

// The whole road through the windows: New Project with two chips, the
// example's sources inserted, targets, an include folder and a define made
// in the Build Settings sheet, saved, closed, opened again, built from the
// menu; chipsim runs the image.
TEST_F(ProjectWindows, AProjectMadeThroughTheWindowsBuildsAnImageChipsimRuns)
{
    StartScripted();
    // The dialog is given only "made" as its location; the project name adds the last folder, and
    // the project's directory ends with a slash.
    const std::string proj = dir + "made/p1/";
    WhenModal<CNewProjectDlg>([this](CNewProjectDlg* dlg) {
        dlg->Location()->SetText(dir + "made");
        dlg->NameEdit()->setText("p1");
        // Each chip name answer is registered inside the running New Project handler, just before
        // the button that opens the nested dialog.
        NameChip("chip0");
        dlg->RenameButton()->click();
        NameChip("chip1");
        dlg->AddButton()->click();
        dlg->accept();
    });
    Action(cmd::kNewProject)->trigger();
    // This pointer is good only until the project is closed further down; after that the test goes
    // through the application again.
    CProject* p = app->Projects().GetCurrentProject();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->GetDirectory(), proj);
    ASSERT_EQ(p->Chips().size(), 2u);
    EXPECT_EQ(TabTexts(), (std::vector<std::string>{"FileView", "ThreadView", "InfoView"}));

    // The sources are copied only now because copy_file does not create folders, and the project's
    // folder comes into being with New Project.
    std::filesystem::copy_file(dir + "engine0.uc", proj + "engine0.uc");
    std::filesystem::copy_file(dir + "engine1.uc", proj + "engine1.uc");
    std::filesystem::create_directories(proj + "inc");
    // The outer list holds one entry per chooser call and the inner one the paths chosen in it, so
    // this is a single call returning two files.
    chooser.answers = {{proj + "engine0.uc", proj + "engine1.uc"}};
    Action(cmd::kInsertSource)->trigger();
    ASSERT_EQ(p->SourceFiles().size(), 2u);
    EXPECT_EQ(Workspace().FileView()->AsmGroup()->childCount(), 2);

    Frame().UpdateCommands();
    ASSERT_TRUE(Action(cmd::kBuildSettings)->isEnabled());
    WhenModal<CBuildSettingsPropSheet>([&](CBuildSettingsPropSheet* sheet) {
        sheet->SetActivePage(0);
        CListBoxEditor* includes = sheet->General()->AsmIncludes();
        // Editing the entry at index Count(), one past the last, appends a new one.
        includes->EditEntry(includes->Count(), QString::fromStdString(proj + "inc"));
        // A failed ASSERT inside this lambda returns from the handler only; the test itself goes
        // on after the trigger.
        ASSERT_TRUE(sheet->SetActivePage(1));
        EXPECT_EQ(p->GetBuildSettings()->assembler_includes.size(), 0u);  // only the copy has it yet

        CBuildSettingsAssemblerPage* assembler = sheet->Assembler();
        auto* root = assembler->findChild<QComboBox*>("23202");
        for (const char* name : {"engine0", "engine1"}) {
            chooser.answers = {{proj + name + ".list"}};
            assembler->OnNew();
            ASSERT_NE(assembler->Current(), nullptr);
            int index = root->findText(QString(name) + ".uc");
            root->setCurrentIndex(index);
            // Qt emits activated() only for a user's choice, not for setCurrentIndex(), so it is
            // sent by hand for the page to take the new root file.
            emit root->activated(index);
        }
        auto* defines = assembler->findChild<QLineEdit*>("23210");
        defines->setText("COUNT=10");
        // setText() does not emit editingFinished() either. The define goes to the target current
        // at this point, engine1, the last one made, which is why targets[1] is checked below.
        emit defines->editingFinished();
        EXPECT_NE(assembler->Parameters().toStdString().find(" -D COUNT=10"), std::string::npos)
            << assembler->Parameters().toStdString();

        ASSERT_TRUE(sheet->SetActivePage(sheet->GetPageCount() - 1));
        CBuildSettingsLinkerPage* linker = sheet->Linker();
        EXPECT_EQ(linker->Images()->Texts(), (QStringList{"chip0.uof"}));
        for (int e = 0; e < 2; ++e) {
            // The row widgets are found by consecutive object names: engine 0 has list box 23303
            // and check box 23309, engine 1 has 23304 and 23310.
            auto* row = linker->findChild<QComboBox*>(QString::number(23303 + e));
            int index = row->findText(e == 0 ? "engine0.list" : "engine1.list");
            row->setCurrentIndex(index);
            emit row->activated(index);
            linker->findChild<QCheckBox*>(QString::number(23309 + e))->setChecked(true);
        }
        EXPECT_NE(linker->Parameters().toStdString().find(" -u 0 " + proj + "engine0.list -u 1 " + proj +
                                                          "engine1.list"),
                  std::string::npos)
            << linker->Parameters().toStdString();
        // chip1's image runs engine1's code on its engine 0.
        linker->SelectChip(1);
        EXPECT_EQ(linker->Images()->Texts(), (QStringList{"chip1.uof"}));
        // The same row widgets now stand for the newly selected chip, so 23303 is engine 0 of
        // chip1 and chip0's choices must have been kept elsewhere.
        auto* row = linker->findChild<QComboBox*>("23303");
        int index = row->findText("engine1.list");
        row->setCurrentIndex(index);
        emit row->activated(index);
        linker->findChild<QCheckBox*>("23309")->setChecked(true);
        sheet->OkButton()->click();
    });
    Action(cmd::kBuildSettings)->trigger();
    // The streamed message is evaluated only when the check fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(prompt.asked.empty()) << prompt.asked.front();
    CBuildSettings& settings = app->Build().Settings();
    // The folder was entered as an absolute path under the project; it is kept relative to the
    // project, with a closing slash.
    EXPECT_EQ(settings.assembler_includes, (std::vector<std::string>{"./inc/"}));
    ASSERT_EQ(settings.assembler_targets.size(), 2u);
    EXPECT_EQ(settings.assembler_targets[1]->defines,
              (std::vector<std::string>{"COUNT=10"}));  // the current target

    Frame().UpdateCommands();
    ASSERT_TRUE(Action(cmd::kSaveProject)->isEnabled());
    Action(cmd::kSaveProject)->trigger();
    ASSERT_TRUE(app->Projects().CloseProject(true));
    // The file is read after the project has been closed, so the text comes from the disk and not
    // from the open project.
    std::ifstream in(proj + "p1.fdp");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (const char* line : {"ASSEMBLER_INCLUDE = ./inc/", "DEFINE = COUNT=10", "ROOT_FILE = ./engine0.uc",
                             "OUTPUT = ./engine1.list", "# Begin Chip chip1",
                             "MICROENGINE_LIST_FILE = ./engine1.list", "CHIP_NAME = chip1"})
        EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;

    ASSERT_TRUE(app->Projects().OpenProject(proj + "p1.fdp"));
    // The settings are fetched afresh after reopening, which shows that the include folder
    // survived the round trip through the file.
    EXPECT_EQ(app->Build().Settings().assembler_includes, (std::vector<std::string>{"./inc/"}));
    Frame().UpdateCommands();
    ASSERT_TRUE(Action(cmd::kBuild)->isEnabled());
    Action(cmd::kBuild)->trigger();
    std::string pane = PaneText(COutputControlBar::kBuild);
    EXPECT_NE(pane.find("Build results: (0) errors, (0) warnings"), std::string::npos) << pane;
    ASSERT_TRUE(std::filesystem::exists(proj + "chip0.uof")) << pane;

    // chipsim loads the image and runs both engines' code.
    WriteFile(
        proj + "run.cmd",
        "chip\nmem_init sram 4k\nmem_init sdram 1M\ninit\nload_uof_file chip0.uof\n"
        "dep/s f0.art.enable = 1\ndep/s f0.ctl.p0_abort = 1\ndep/s f1.art.enable = 1\ndep/s f1.ctl.p0_abort = 1\n"
        "go 2000\n"
        "printf(\"sum %d v %d\\n\", f0.dp.gpr_a[0], f1.dp.gpr_a[0]);\nexit\n");
    // The script names chip0.uof without a folder, so the shell first changes into the project's.
    // The error stream is merged into the output so that a failure message shows both.
    std::string command = "cd '" + proj + "' && '" KIT_CHIPSIM "' -i run.cmd 2>&1";
    FILE* run = popen(command.c_str(), "r");
    ASSERT_NE(run, nullptr);
    std::string out;
    std::array<char, 512> buffer;
    // The output is read to its end before pclose() waits for the process. Lines longer than the
    // buffer arrive in pieces and are joined by the appending.
    while (fgets(buffer.data(), buffer.size(), run))
        out += buffer.data();
    int status = pclose(run);
    // pclose() returns a wait status and not the exit code, and WEXITSTATUS means something only
    // once WIFEXITED holds.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << out;
    // The first number is read from engine 0's register and the second from engine 1's, so the
    // match needs both engines to have run their code.
    EXPECT_NE(out.find("sum 55 v 256"), std::string::npos) << out;
}

}  // namespace
