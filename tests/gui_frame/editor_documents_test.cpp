// Source documents in the frame: File Open, Save and Save As through the
// scripted file dialog, a read-only file, File New, a saved project source
// scanned again, Go To Macro Definition, the caret's panes, the Output
// window's tags in a real editor, and Find in Files from its command to
// the tags it leaves (and cancelled).
#include "frame_fixture.h"

#include "gui/shell/editor/color_table.h"
#include "gui/shell/editor/windows/edit.h"
#include "gui/shell/editor/windows/file_view.h"
#include "gui/shell/editor/windows/find_in_files_dlg.h"
#include "gui/shell/editor/windows/view.h"
#include "gui/shell/frame/doc_windows.h"
#include "gui/shell/frame/workspace_wnd.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMenu>
#include <QPushButton>
#include <QTextBlock>
#include <QTextLayout>
#include <QTimer>

#include <sys/stat.h>

#include <algorithm>
#include <set>
#include <sstream>

namespace {

// Runs the main frame's document commands from end to end, with a scripted chooser in place of the
// file dialog. A test puts paths in the chooser, gives a command through Do, then checks the
// recorded dialog requests, the active window's tab, the editor's text and the bytes on disk.
// View, Doc and Tab read whichever child window is active at the moment of the call, so their
// results change as windows open and close. A search runs on a worker, so those tests wait for it
// and then pump events before they read a pane.
class EditorFrame : public FrameFixture {
protected:
    ScriptedChooser chooser;

    // The host gets only a pointer to the member, so this must run before a command that asks for
    // a path.
    void StartWithChooser()
    {
        Start();
        Host().chooser = &chooser;
    }
    // The frame is taken down while the chooser is still installed. The pointer is cleared
    // afterwards, so the host does not keep it once the test object is destroyed.
    void TearDown() override
    {
        FrameFixture::TearDown();
        Host().chooser = nullptr;
    }
    CFdskView* View() { return Frame().GetActiveSourceView(); }
    // A command as a menu gives it: its state brought up to date first.
    void Do(int id)
    {
        // QAction::trigger does nothing on a disabled action, so a stale state would make the
        // command silently do nothing.
        Frame().UpdateCommands();
        Action(id)->trigger();
    }
    CEditorDocument* Doc() { return EditorDocumentOf(Frame().GetActiveChild()); }
    // Needs an open document window: the active child is used without a check for null.
    std::string Tab() { return Frame().GetActiveChild()->windowTitle().toStdString(); }
    // Binary mode keeps line ends as they are on disk, so two files can be compared byte for byte.
    // A file that cannot be opened reads as an empty string.
    static std::string Read(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // Splits at line feeds and drops one trailing carriage return from a line. A final line end
    // adds no empty entry: "a\r\nb\r\n" gives {"a", "b"}, so back() is the last line written.
    std::vector<std::string> PaneLines(COutputControlBar::Pane pane)
    {
        std::vector<std::string> lines;
        std::istringstream in(PaneText(pane));
        std::string l;
        while (std::getline(in, l)) {
            if (!l.empty() && l.back() == '\r')
                l.pop_back();
            lines.push_back(l);
        }
        return lines;
    }
    // Tries to give the widget the real keyboard focus. It may not succeed on a platform without
    // window activation, so callers test hasFocus() before they rely on it.
    void Focus(QWidget* w)
    {
        Frame().show();
        Frame().activateWindow();
        // The result is dropped on purpose: a timeout here is not a failure.
        [[maybe_unused]] bool active = QTest::qWaitForWindowActive(&Frame(), 5000);
        w->setFocus();
        QCoreApplication::processEvents();
    }
};

TEST_F(EditorFrame, OpenEditSaveAndSaveAs)
{
    StartWithChooser();
    chooser.paths = {dir + "engine0.uc"};
    Do(cmd::kOpen);
    ASSERT_EQ(chooser.dialogs.size(), 1u);
    EXPECT_TRUE(chooser.dialogs[0].multiple);
    EXPECT_EQ(chooser.dialogs[0].filter_index, 1);  // microcode sources first
    // rfind with position 0 is a "starts with" test, so filters after these two may change freely.
    // Source Files is the second pair, which is index 1 when counted from 0.
    EXPECT_EQ(chooser.dialogs[0].filter.rfind("Text Files (*.txt)|*.txt|Source Files (*.uc)|*.uc|", 0), 0u);
    ASSERT_NE(View(), nullptr);
    EXPECT_EQ(Tab(), "engine0.uc");
    EXPECT_EQ(Doc()->Doc().GetTitle(), dir + "engine0.uc");

    // Edited: the mark shows once however much is typed.
    QTextCursor c(View()->document());
    // A new cursor on a document stands at position 0, so the text goes to the top of the file.
    // The cursor moves along with it, which puts the second line after the first.
    c.insertText("; first\n");
    c.insertText("; second\n");
    EXPECT_EQ(Tab(), "engine0.uc *");
    EXPECT_EQ(Doc()->Doc().GetTitle(), dir + "engine0.uc *");
    Frame().UpdateCommands();
    EXPECT_TRUE(Action(cmd::kSave)->isEnabled());
    Action(cmd::kSave)->trigger();
    EXPECT_EQ(Tab(), "engine0.uc");
    // The two inserted lines are 8 and 9 characters long with their line feeds, 17 in all.
    EXPECT_EQ(Read(dir + "engine0.uc").substr(0, 17), "; first\n; second\n");
    EXPECT_EQ(Status().GetPane(CFdskStatusBar::kMessage)->text().toStdString(), dir + "engine0.uc saved");

    // Save As: the new file, the tab follows; the old file stays.
    chooser.paths = {dir + "copy.uc"};
    Do(cmd::kSaveAs);
    EXPECT_EQ(chooser.dialogs.back().initial_name, dir + "engine0.uc");
    EXPECT_TRUE(chooser.dialogs.back().overwrite_prompt);
    EXPECT_EQ(Tab(), "copy.uc");
    EXPECT_EQ(Read(dir + "copy.uc"), Read(dir + "engine0.uc"));
    // The window is found by its present path. It is the only one, so it has index 0, and the old
    // path gives -1 for not found.
    EXPECT_EQ(Frame().FindChildFrameIndex(dir + "copy.uc"), 0);
    EXPECT_EQ(Frame().FindChildFrameIndex(dir + "engine0.uc"), -1);

    // Opening the open file again activates its window.
    chooser.paths = {dir + "engine1.uc", dir + "copy.uc"};
    // The first path opens a second window and the next one only brings the existing window
    // forward. That is why there are two windows and not three, with copy.uc, the last path, in
    // front.
    Do(cmd::kOpen);
    EXPECT_EQ(Frame().DocumentWindows().size(), 2u);
    EXPECT_EQ(Tab(), "copy.uc");
    EXPECT_TRUE(errors.reports.empty());
}

TEST_F(EditorFrame, ReadOnlySourceIsSavedUnderANewName)
{
    StartWithChooser();
    // The mode is changed before the file is opened, because the view is expected to be read-only
    // straight after opening.
    chmod((dir + "engine1.uc").c_str(), 0444);
    ASSERT_TRUE(Frame().open_document(dir + "engine1.uc"));
    CFdskView* view = View();
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(view->isReadOnly());
    Focus(view);
    Frame().UpdateCommands();
    EXPECT_FALSE(Action(cmd::kPaste)->isEnabled());
    EXPECT_FALSE(Action(cmd::kDelete)->isEnabled());
    // The pane follows the focused view, so it is checked only where the platform really gave the
    // focus.
    if (view->hasFocus()) {
        EXPECT_EQ(Status().GetPane(CFdskStatusBar::kRead)->text().toStdString(), "READ");
        // Black is the lit form of the word. A writable view shows the same word in grey, as
        // CaretPanesFollowTheFocusedView checks.
        EXPECT_EQ(Status().GetPane(CFdskStatusBar::kRead)->palette().color(QPalette::WindowText),
                  QColor(0, 0, 0));
    }
    std::string before = Read(dir + "engine1.uc");
    chooser.paths = {dir + "mine.uc"};
    // Save on a read-only document has to ask for a path, as Save As does, so one dialog is
    // recorded. The document then belongs to the new file, which is why the same view becomes
    // writable while the old file keeps its bytes.
    Do(cmd::kSave);
    ASSERT_EQ(chooser.dialogs.size(), 1u);
    EXPECT_FALSE(chooser.dialogs[0].must_exist);
    EXPECT_EQ(Tab(), "mine.uc");
    EXPECT_EQ(Read(dir + "mine.uc"), before);
    EXPECT_FALSE(view->isReadOnly());
    EXPECT_EQ(Read(dir + "engine1.uc"), before);
}

TEST_F(EditorFrame, NewDocumentOfTheChosenType)
{
    StartWithChooser();
    prompt.items = {0};  // "Text File"
    Do(cmd::kNew);
    ASSERT_NE(View(), nullptr);
    EXPECT_EQ(Tab().rfind("Text", 0), 0u);
    ASSERT_EQ(prompt.item_titles.size(), 1u);
    QTextCursor(View()->document()).insertText("notes\n");
    // Closing asks about it by the name it would be saved under.
    prompt.answers = {Answer::Cancel};
    // Cancel keeps the window open, so Doc() below still refers to this document.
    EXPECT_FALSE(Frame().CloseActiveDocument());
    ASSERT_EQ(prompt.asked.size(), 1u);
    EXPECT_EQ(prompt.asked[0], "Save changes to " + Doc()->GetSaveName() + "?");
    // Compares the last four characters only, since the rest of the proposed name is not fixed
    // here.
    EXPECT_EQ(Doc()->GetSaveName().substr(Doc()->GetSaveName().size() - 4), ".txt");
    // A cancelled choice makes nothing.
    prompt.items = {-1};
    Do(cmd::kNew);
    // The one window is the document from the first choice.
    EXPECT_EQ(Frame().DocumentWindows().size(), 1u);
}

TEST_F(EditorFrame, SavedProjectSourcesAreScannedAgain)
{
    StartWithChooser();
    ASSERT_TRUE(app->Projects().OpenProject(dir + "twoengines.fdp"));
    CProject* project = app->Projects().GetCurrentProject();
    ASSERT_NE(project, nullptr);
    CSourceFile* file;
    // The pointer refers to the project's own entry. It is kept across the save because the new
    // scan is expected to fill this same object in place.
    ASSERT_TRUE(project->FindSourceByAbsolutePath(dir + "engine0.uc", file));
    EXPECT_TRUE(file->macros.empty());
    ASSERT_TRUE(Frame().open_document(dir + "engine0.uc"));
    QTextCursor c(View()->document());
    c.insertText("#macro DOUBLE[x]\n#endm\n");
    Do(cmd::kSave);
    CMacroDefinitionInfo* macro;
    ASSERT_TRUE(file->FindMacroDefinition("DOUBLE", macro));
    EXPECT_EQ(macro->line, 0);  // lines of macros count from 0

    // A file outside the project changes nothing in it.
    WriteFile(dir + "other.uc", "nop\n");
    // Taken before the file is opened, so that either opening or saving it would show up as a
    // changed count.
    size_t sources = project->SourceFiles().size();
    ASSERT_TRUE(Frame().open_document(dir + "other.uc"));
    // The macro is bait: if the saved file were scanned into the project, the lookup below would
    // find it.
    QTextCursor(View()->document()).insertText("#macro ELSEWHERE[x]\n");
    Do(cmd::kSave);
    EXPECT_EQ(project->SourceFiles().size(), sources);
    EXPECT_FALSE(project->FindMacroDefinition("ELSEWHERE", macro));
}

TEST_F(EditorFrame, GoToMacroDefinition)
{
    StartWithChooser();
    ASSERT_TRUE(app->Projects().OpenProject(dir + "twoengines.fdp"));
    CProject* project = app->Projects().GetCurrentProject();
    WriteFile(dir + "defs.uc", "; macros\n#macro ADDK[a]\n    alu[a, a, +, 1]\n#endm\n");
    WriteFile(dir + "user.uc", "    ADDK[sum]\nADDK#: nop\n");
    for (const char* name : {"defs.uc", "user.uc"}) {
        auto f = std::make_unique<CSourceFile>();
        f->SetPath(dir + name, project->GetDirectory());
        // The raw pointer is taken before f is handed to the project, as f may no longer own the
        // file afterwards. The scan is what makes the macro known to the project.
        CSourceFile* raw = f.get();
        ASSERT_TRUE(project->AddSourceFile(f));
        app->Projects().RescanSourceFile(*raw);
    }
    ASSERT_TRUE(Frame().open_document(dir + "user.uc"));
    CFdskView* view = View();
    // Turns a line and column, both from 0, into a point in the view. Half a character is added to
    // the caret's left edge so that the point falls inside the character and not on the border of
    // two: (0, 5) hits the first D of ADDK.
    auto point_at = [&](int line, int column) {
        QTextCursor c(view->document()->findBlockByNumber(line));
        c.movePosition(QTextCursor::Right, QTextCursor::MoveAnchor, column);
        QRect r = view->cursorRect(c);
        return QPoint(r.left() + view->CharWidth() / 2, r.center().y());
    };
    // A label (the word is followed by '#') offers nothing.
    std::unique_ptr<QMenu> label(view->MakeContextMenu(point_at(1, 1)));
    // Looks through the whole menu by object name, so other entries may come and go without
    // breaking the check.
    for (QAction* a : label->actions())
        EXPECT_NE(a->objectName().toStdString(), "32711");
    std::unique_ptr<QMenu> menu(view->MakeContextMenu(point_at(0, 5)));
    ASSERT_FALSE(menu->actions().isEmpty());
    QAction* go = menu->actions().front();
    EXPECT_EQ(go->objectName().toStdString(), "32711");
    EXPECT_EQ(go->text().toStdString(), "Go To Macro Definition");
    EXPECT_TRUE(menu->actions()[1]->isSeparator());
    go->trigger();
    EXPECT_EQ(Tab(), "defs.uc");
    EXPECT_EQ(View()->textCursor().blockNumber(), 1);  // "#macro ADDK" is the file's line 2
}

TEST_F(EditorFrame, TagsMarkTheEditorAndFollowDeletedLines)
{
    StartWithChooser();
    const std::string path = dir + "engine0.uc";
    COutputWnd* find = Output().GetPane(COutputControlBar::kFind1);
    CFileTagList& tags = Output().GetTagList(COutputControlBar::kFind1);
    tags.AddTag(std::make_unique<CFindFileTag>(path, 9, "alu[sum, sum, +, k]"),
                find->Write(path + "(9): alu"));
    tags.AddTag(std::make_unique<CFindFileTag>(path, 10, "alu[k, k, -, 1]"), find->Write(path + "(10): alu"));
    Output().ActivatePane(COutputControlBar::kFind1);
    // F4 opens the file at the first hit, its arrow in the margin.
    Do(cmd::kNextTag);
    CFdskView* view = View();
    ASSERT_NE(view, nullptr);
    CFdskEdit& edit = *view->Edit();
    EXPECT_EQ(view->textCursor().blockNumber(), 8);
    // Marker 4 is on both hit lines, while marker 5 is only on the hit stepped to. Block 8
    // therefore has both and block 9 only marker 4.
    EXPECT_TRUE(edit.HasMarker(8, 4));
    EXPECT_TRUE(edit.HasMarker(8, 5));
    EXPECT_TRUE(edit.HasMarker(9, 4));
    EXPECT_FALSE(edit.HasMarker(9, 5));
    // Lets pending layout and paint events run before the margin is grabbed.
    QCoreApplication::processEvents();
    int y = view->LineTop(8);
    ASSERT_GE(y, 0);
    // Samples one point 8 pixels in and 8 below the top of the line, which must fall on the dark
    // blue arrow.
    EXPECT_EQ(view->Margin()->grab().toImage().pixelColor(8, y + 8), QColor(0, 0, 128));
    // The second hit's line is deleted: F4 steps only to the first again.
    QTextCursor c(edit.findBlockByNumber(9));
    // Selecting up to the start of the next block takes the line break too, so the line itself
    // goes and is not merely emptied.
    c.movePosition(QTextCursor::NextBlock, QTextCursor::KeepAnchor);
    c.removeSelectedText();
    EXPECT_EQ(tags.GetSteppableCount(), 1u);
    // Closed, the file's editor is forgotten by the tags.
    prompt.answers = {Answer::No};
    EXPECT_TRUE(Frame().CloseActiveDocument());
    EXPECT_EQ(Frame().FindOpenEditor(path), nullptr);
}

TEST_F(EditorFrame, F3AndTheFindBoxSearchTheSourceView)
{
    StartWithChooser();
    Frame().show();
    QApplication::setActiveWindow(&Frame());
    ASSERT_TRUE(app->OpenDocumentFile(dir + "engine0.uc"));
    CFdskView* view = View();
    ASSERT_NE(view, nullptr);
    auto selected_line = [view] { return view->textCursor().blockNumber(); };
    // The newest find string is what F3 looks for, so no dialog is needed.
    Frame().AddFindString("alu");
    QTest::keyClick(view, Qt::Key_F3);
    EXPECT_EQ(view->textCursor().selectedText().toStdString(), "alu");
    int first = selected_line();
    QTest::keyClick(view, Qt::Key_F3);  // the next one
    // The two hits in engine0.uc are on neighbouring lines, 9 and 10, so the next hit is exactly
    // one block further.
    EXPECT_EQ(selected_line(), first + 1);

    // Return in the Find box searches for its text.
    auto* combo = Frame().GetToolBar(cmd::kEditBar)->findChild<QComboBox*>("1059");
    ASSERT_NE(combo, nullptr);
    combo->lineEdit()->setText("ctx_arb");
    QTest::keyClick(combo->lineEdit(), Qt::Key_Return);
    EXPECT_EQ(view->textCursor().selectedText().toStdString(), "ctx_arb");
    EXPECT_EQ(Frame().GetFindStrings().front(), "ctx_arb");
    // Nothing was asked, so both searches ended without a message box.
    EXPECT_TRUE(prompt.asked.empty());
    // The file opened joined the recent files.
    ASSERT_GE(app->RecentFiles().GetSize(), 1);
    EXPECT_EQ(app->RecentFiles()[0], dir + "engine0.uc");
}

TEST_F(EditorFrame, CaretPanesFollowTheFocusedView)
{
    StartWithChooser();
    ASSERT_TRUE(Frame().open_document(dir + "engine0.uc"));
    CFdskView* view = View();
    // Block 2 and four steps to the right are counted from 0. The pane counts from 1, which gives
    // "Ln 3, Col 5".
    QTextCursor c(view->document()->findBlockByNumber(2));
    c.movePosition(QTextCursor::Right, QTextCursor::MoveAnchor, 4);
    view->setTextCursor(c);
    Focus(view);
    if (!view->hasFocus())
        GTEST_SKIP() << "this platform gives no window the focus";
    Frame().UpdateCommands();
    EXPECT_EQ(Status().GetPane(CFdskStatusBar::kLineColumn)->text().toStdString(), "Ln 3, Col 5");
    EXPECT_EQ(Status().GetPane(CFdskStatusBar::kRead)->text().toStdString(), "READ");
    EXPECT_EQ(Status().GetPane(CFdskStatusBar::kRead)->palette().color(QPalette::WindowText),
              QColor(128, 128, 128));
    // The source window is still open, but the focus is now in an output pane, so both panes must
    // go blank.
    Focus(Output().GetPane(COutputControlBar::kBuild));
    Frame().UpdateCommands();
    EXPECT_EQ(Status().GetPane(CFdskStatusBar::kLineColumn)->text().toStdString(), "");
    EXPECT_EQ(Status().GetPane(CFdskStatusBar::kRead)->text().toStdString(), "");
}

TEST_F(EditorFrame, ExampleSourcesOpenWithColouring)
{
    StartWithChooser();
    ASSERT_TRUE(errors.reports.empty());
    for (const char* name : {"engine0.uc", "engine1.uc"}) {
        ASSERT_TRUE(Frame().open_document(dir + name));
        // Counts the format ranges laid over the text blocks. The limit of 10 is only a floor that
        // shows colouring took place, so new rules may raise the number.
        int coloured = 0;
        for (QTextBlock b = View()->document()->begin(); b.isValid(); b = b.next())
            coloured += static_cast<int>(b.layout()->formats().size());
        EXPECT_GT(coloured, 10) << name;
    }
}

// Runs the Find in Files command, filling its dialog as a user would.
void RunFindInFiles(CMainFrame& frame, const std::string& folder, const char* text, const char* types,
                    bool pane2)
{
    // Queued before the command is triggered, because the modal dialog keeps trigger() from
    // returning. The timer fires inside the dialog's own event loop, fills it and accepts it. The
    // captures are copies, but text and types are plain pointers, so callers pass string literals.
    QTimer::singleShot(0, [=] {
        auto* dlg = dynamic_cast<CFindInFilesDlg*>(QApplication::activeModalWidget());
        // Without the dialog there is nothing to fill, and the caller's checks on the pane then
        // fail.
        if (!dlg)
            return;
        dlg->FindWhat()->setEditText(text);
        dlg->FileTypes()->setEditText(types);
        dlg->Folder()->setEditText(QString::fromStdString(folder));
        dlg->Pane2()->setChecked(pane2);
        dlg->accept();
    });
    frame.UpdateCommands();
    frame.GetAction(cmd::kFindInFiles)->trigger();
}

TEST_F(EditorFrame, FindInFilesFillsItsPaneWithTags)
{
    StartWithChooser();
    RunFindInFiles(Frame(), dir, "alu", "*.uc", false);
    // Wait only ends the worker's part. What it reports reaches the pane through the event loop,
    // so Pump must come after it and before the pane is read.
    Frame().FindWorker().Wait();
    Pump();
    std::vector<std::string> lines = PaneLines(COutputControlBar::kFind1);
    // Guards the iterators below, which leave out the first and last line.
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines.front(), "Searching for 'alu'...");
    EXPECT_EQ(lines.back(), "4 occurrence(s) have been found.     [press F4 to select occurrences]");
    // A set, because the order in which a folder's files are visited is not fixed. It would hide a
    // repeated line, which the tag count below would still show.
    std::set<std::string> hits(lines.begin() + 1, lines.end() - 1);
    EXPECT_EQ(hits, (std::set<std::string>{dir + "engine0.uc(9):     alu[sum, sum, +, k]",
                                           dir + "engine0.uc(10):     alu[k, k, -, 1]",
                                           dir + "engine1.uc(9):     alu_shf[v, --, b, v, <<1]",
                                           dir + "engine1.uc(10):     alu[n, n, -, 1]"}));
    EXPECT_EQ(Output().GetTagList(COutputControlBar::kFind1).GetTagCount(), 4u);
    // The histories and "Match case" are kept.
    CSettingsStore saved(CSettingsStore::DefaultPath());
    ASSERT_TRUE(saved.Load());
    EXPECT_EQ(saved.GetString("Settings\\Find", "Find1"), "alu");
    EXPECT_EQ(saved.GetString("Settings\\FindInFiles", "Folder1"), dir);
    EXPECT_EQ(saved.GetString("Settings\\Find", "Match case"), "0");
    EXPECT_EQ(Frame().GetFindStrings().front(), "alu");
    // F4 goes to a hit in its file.
    Do(cmd::kNextTag);
    ASSERT_NE(View(), nullptr);
    // Marker 5 is the one for the current hit, so it must be on the caret's line.
    EXPECT_TRUE(View()->Edit()->HasMarker(View()->textCursor().blockNumber(), 5));

    // The next search in pane 2 leaves pane 1 as it is.
    RunFindInFiles(Frame(), dir, "nothing like it", "*.uc", true);
    Frame().FindWorker().Wait();
    Pump();
    EXPECT_EQ(PaneLines(COutputControlBar::kFind2),
              (std::vector<std::string>{"Searching for 'nothing like it'...",
                                        "Cannot find the string 'nothing like it'."}));
    EXPECT_EQ(Output().GetTagList(COutputControlBar::kFind1).GetTagCount(), 4u);
    EXPECT_EQ(Output().GetTagList(COutputControlBar::kFind2).GetTagCount(), 0u);
}

TEST_F(EditorFrame, FindInFilesReportsOnTheGuiThread)
{
    StartWithChooser();
    RunFindInFiles(Frame(), dir + "no such folder", "alu", "*.uc", false);
    Frame().FindWorker().Wait();
    EXPECT_TRUE(errors.reports.empty());  // not from the worker's thread
    Pump();
    ASSERT_EQ(errors.reports.size(), 1u);
    EXPECT_EQ(errors.reports[0],
              "System error while trying to traverse files in directory. : No such file or directory");
    // The error does not cut the pane's text short: the search still ends with its usual closing
    // line.
    EXPECT_EQ(PaneLines(COutputControlBar::kFind1).back(), "Cannot find the string 'alu'.");
}

TEST_F(EditorFrame, FindInFilesChosenAgainCancels)
{
    StartWithChooser();
    std::string many = dir + "many/";
    std::filesystem::create_directories(many);
    // Enough files, with one hit in each, that the search should still be running when the command
    // comes again.
    for (int i = 0; i < 300; ++i)
        WriteFile(many + std::to_string(i) + ".uc", "hit\n");
    RunFindInFiles(Frame(), many, "hit", "*.uc", false);
    Frame().UpdateCommands();
    EXPECT_TRUE(Action(cmd::kFindInFiles)->isChecked());
    Do(cmd::kFindInFiles);  // a second time: cancels
    Frame().FindWorker().Wait();
    Pump();
    std::vector<std::string> lines = PaneLines(COutputControlBar::kFind1);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "*** Search canceled.");
    // A full run would write 302 lines: the heading, 300 hits and the summary. Fewer shows that
    // the search stopped early.
    EXPECT_LT(lines.size(), 302u);
    Frame().UpdateCommands();
    EXPECT_FALSE(Action(cmd::kFindInFiles)->isChecked());
}

TEST_F(EditorFrame, FindInFilesDialogChecksAndRemembers)
{
    Start();
    CSettingsStore& store = app->Settings();
    // Stored before the dialog is built, so that its histories have these entries to start from.
    store.SetString("Settings\\FindInFiles", "Folder1", "/src");
    store.SetString("Settings\\Find", "Find1", "older");
    CFindInFilesDlg dlg(&Frame(), &store);
    CFindSettings s;
    s.file_types = "*.ind";
    dlg.SetSettings(s);
    // The settings give no text to find, so the box falls back to the newest history entry. With
    // "word" set further down, the given text wins.
    EXPECT_EQ(dlg.FindWhat()->currentText().toStdString(), "older");
    EXPECT_EQ(dlg.FileTypes()->currentIndex(), 1);
    EXPECT_EQ(dlg.FileTypes()->count(), 6);
    EXPECT_EQ(dlg.Folder()->currentText().toStdString(), "/src");
    EXPECT_TRUE(dlg.FindButton()->isEnabled());
    dlg.FindWhat()->setEditText("");
    EXPECT_FALSE(dlg.FindButton()->isEnabled());
    // Typed file types that no entry has stay as typed.
    s.file_types = "*.list";
    s.find_what = "word";
    dlg.SetSettings(s);
    EXPECT_EQ(dlg.FileTypes()->currentText().toStdString(), "*.list");
    EXPECT_EQ(dlg.FindWhat()->currentText().toStdString(), "word");
    // Missing file types, then a missing folder: warned, and the dialog stays.
    dlg.FileTypes()->setEditText("");
    // The file types are checked before the folder, and a failed check ends accept() with one
    // message. Two calls, each with one field empty, thus give exactly two messages in this order.
    dlg.accept();
    dlg.FileTypes()->setEditText("*.uc");
    dlg.Folder()->setEditText("");
    dlg.accept();
    EXPECT_EQ(prompt.asked, (std::vector<std::string>{"You must specify files/file types.",
                                                      "You must specify a folder to be searched."}));
    EXPECT_NE(dlg.result(), QDialog::Accepted);
    // The text entered its history all the same; the folder did not.
    EXPECT_EQ(store.GetString("Settings\\Find", "Find1"), "word");
    EXPECT_EQ(store.GetString("Settings\\Find", "Find2"), "older");
    EXPECT_EQ(store.GetString("Settings\\FindInFiles", "Folder1"), "/src");
    // "..." starts at the folder typed when it exists.
    ScriptedChooser folders;
    // This test began with plain Start, so it installs its own chooser. That one is local, so the
    // pointer must be cleared before the function ends.
    Host().chooser = &folders;
    folders.folders = {dir + "chosen"};
    dlg.Folder()->setEditText(QString::fromStdString(dir));
    dlg.ChooseFolder();
    ASSERT_EQ(folders.folder_dialogs.size(), 1u);
    EXPECT_EQ(folders.folder_dialogs[0].first, "Choose Directory");
    EXPECT_EQ(folders.folder_dialogs[0].second, dir);
    EXPECT_EQ(dlg.Folder()->currentText().toStdString(), dir + "chosen");
    dlg.Folder()->setEditText("/no/such/folder");
    dlg.ChooseFolder();
    // A folder that does not exist is not passed on, so the dialog gets an empty start folder.
    EXPECT_EQ(folders.folder_dialogs[1].second, "");
    Host().chooser = nullptr;
}

TEST_F(EditorFrame, WorkspaceFileViewFollowsTheProjectAndOpensItsFiles)
{
    StartWithChooser();
    CFileView* view = Frame().GetWorkspace()->FileView();
    WriteFile(dir + "engine1.uc", "; doubles\n\n#macro TWICE[x]\n#endm\n" + Read(dir + "engine1.uc"));
    ASSERT_TRUE(app->Projects().OpenProject(dir + "twoengines.fdp"));
    ASSERT_NE(view->AsmGroup(), nullptr);
    ASSERT_EQ(view->AsmGroup()->childCount(), 2);
    QTreeWidgetItem* engine1 = view->AsmGroup()->child(1);
    EXPECT_EQ(engine1->text(0).toStdString(), "engine1.uc");
    // The scan's macros are there by name and by file.
    ASSERT_EQ(view->ByNameGroup()->childCount(), 1);
    EXPECT_EQ(view->ByNameGroup()->child(0)->text(0).toStdString(), "TWICE");
    ASSERT_EQ(view->ByFileGroup()->childCount(), 1);
    EXPECT_EQ(view->ByFileGroup()->child(0)->text(0).toStdString(), "engine1.uc");

    // Focused, its selection is what Assemble acts on.
    Frame().GetWorkspace()->show();
    engine1->setSelected(true);
    Focus(view);
    std::string path;
    if (view->hasFocus()) {
        ASSERT_TRUE(Frame().GetSelectedMicrocodeSourcePath(path));
        EXPECT_EQ(path, dir + "engine1.uc");
    }
    // A double click opens the file in its editor, a macro at its line.
    view->OpenItem(engine1);
    ASSERT_NE(View(), nullptr);
    EXPECT_EQ(Tab(), "engine1.uc");
    view->OpenItem(view->ByNameGroup()->child(0));
    // The file is already open, so the macro only moves the caret in the same window.
    EXPECT_EQ(Frame().DocumentWindows().size(), 1u);
    EXPECT_EQ(View()->textCursor().blockNumber(), 2);  // macro lines count from 0
    ASSERT_TRUE(app->Projects().CloseProject(false));
    // The items are gone with the project, so engine1 must not be used from here on.
    EXPECT_EQ(view->topLevelItemCount(), 0);
}

TEST_F(EditorFrame, ColourPaletteIsSavedWhenTheFrameCloses)
{
    StartWithChooser();
    // The table is shared by the whole process. It is reset here and again at the end, so that no
    // colour use leaks from or into other tests.
    SharedColorTable().Reset();
    SharedColorTable().Use(12);
    Frame().close();
    CSettingsStore saved(CSettingsStore::DefaultPath());
    ASSERT_TRUE(saved.Load());
    // A separate table, so the rank can only have come from the saved settings and not from the
    // shared one.
    CColorTable back;
    ASSERT_TRUE(back.Load(saved));
    EXPECT_EQ(back.Rank(12), 1);
    SharedColorTable().Reset();
}

}  // namespace
