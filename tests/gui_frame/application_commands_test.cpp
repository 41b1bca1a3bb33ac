// The application's and the frame's own commands: Open over the document
// types, New, the recent files, the tip of the day, the splash window, the
// About box's version, F3 and Delete in the Find box, the document windows'
// "WindowMaximize", the toolbars dialog with the Customize sheet, and
// Print Setup.
#include "frame_fixture.h"
#include "modal_helper.h"

#include "gui/shell/frame/about_dlg.h"
#include "gui/shell/frame/child_frame.h"
#include "gui/shell/frame/frame_dialogs.h"
#include "gui/shell/frame/qt_host.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMdiArea>
#include <QPageLayout>
#include <QPageSetupDialog>
#include <QPageSize>
#include <QPushButton>
#include <QRadioButton>
#include <QSplashScreen>
#include <QThread>
#include <QToolBar>

#include <deque>
#include <thread>

namespace {

// Stands in for a real document: it is never modified, Save succeeds at once, and FindText notes
// the text it was asked for and reports it found. A test can so tell which search reached the
// active document without needing any text in it.
struct SearchingDocument : IFrameDocument {
    std::string path;
    // Borrowed, not owned: it points at the fixture's list, which has to stay alive for as long as
    // a document window may still be searched.
    std::vector<std::string>* searches;
    SearchingDocument(std::string p, std::vector<std::string>* s) : path(std::move(p)), searches(s) {}
    std::string GetPath() const override { return path; }
    std::string GetTitle() const override { return "Untitled"; }
    bool IsModified() const override { return false; }
    bool Save() override { return true; }
    bool FindText(const std::string& text) override
    {
        searches->push_back(text);
        return true;
    }
};

// Records the commands that reach the view's place in the routing.
struct CommandSpy : CCmdTarget {
    std::vector<int> commands;
    // The id is noted and false returned, so the spy sees a command without claiming to have
    // handled it.
    bool OnCommand(int id) override
    {
        commands.push_back(id);
        return false;
    }
};

// The frame fixture with a scripted file chooser and an opener that makes windows without reading
// the files. The opener fills opened, and the documents it makes fill searches, so both lists show
// the order in which things happened.
class AppCommands : public FrameFixture {
protected:
    ScriptedChooser chooser;
    std::vector<std::string> searches;
    std::vector<std::string> opened;

    // Start comes first, because the chooser and the opener set here have to replace whatever it
    // leaves in place. A test that calls plain Start keeps the frame's own opener.
    void StartWithOpener(std::vector<std::string> args = {})
    {
        Start(std::move(args));
        Host().chooser = &chooser;
        Frame().open_document = [this](const std::string& path) {
            // A missing path fails before anything is recorded or shown. The recent files test
            // depends on this refusal to see an entry dropped.
            if (!std::filesystem::exists(path))
                return false;
            opened.push_back(path);
            // The window takes over the document through the unique_ptr. The label is only a
            // placeholder for the view.
            Frame().AddDocumentWindow(std::make_unique<SearchingDocument>(path, &searches),
                                      new QLabel("view"));
            return true;
        };
    }
    void TearDown() override
    {
        // The host holds a plain pointer to a member of this fixture, so it is cleared before the
        // base class takes the application down.
        Host().chooser = nullptr;
        FrameFixture::TearDown();
    }
    // Runs the event loop until the condition holds or 30 seconds have passed. The condition is
    // asked once more at the end, so the result is its state on return and not merely whether the
    // time ran out.
    template <typename Fn>
    static bool WaitFor(Fn condition)
    {
        QElapsedTimer clock;
        clock.start();
        while (!condition() && clock.elapsed() < 30000) {
            // Timers and calls queued to this thread run only while its events are processed, so
            // sleeping alone would never let the condition come true. The short sleep after it
            // keeps the loop from taking the whole processor.
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            QThread::msleep(5);
        }
        return condition();
    }
};

TEST_F(AppCommands, OpenOffersTheDocumentTypesAndRemembersTheFiles)
{
    Start();
    Frame().open_document = nullptr;  // no document can open
    Frame().UpdateCommands();
    EXPECT_FALSE(Action(cmd::kOpen)->isEnabled());
    StartWithOpener();
    Frame().UpdateCommands();
    ASSERT_TRUE(Action(cmd::kOpen)->isEnabled());
    EXPECT_FALSE(Action(cmd::kRecentFile)->isEnabled());
    EXPECT_EQ(Action(cmd::kRecentFile)->text().toStdString(), "Recent File");

    // One answer with two paths: the dialog is shown once and both files open in the order given.
    // engine0.uc is opened last and so heads the recent files below.
    chooser.answers = {{dir + "engine1.uc", dir + "engine0.uc"}};
    Action(cmd::kOpen)->trigger();
    ASSERT_EQ(chooser.dialogs.size(), 1u);
    const FileDialog& d = chooser.dialogs[0];
    EXPECT_EQ(d.filter, "Text Files (*.txt)|*.txt|Source Files (*.uc)|*.uc|C Source Files (*.c)|*.c|"
                        "Source Header Files (*.h)|*.h|Script Files (*.ind)|*.ind|All Files (*.*)|*.*||");
    EXPECT_EQ(d.filter_index, 1);
    EXPECT_TRUE(d.multiple);
    EXPECT_EQ(opened, (std::vector<std::string>{dir + "engine1.uc", dir + "engine0.uc"}));

    // The most recent first, in the settings too.
    Frame().UpdateCommands();
    EXPECT_TRUE(Action(cmd::kRecentFile)->isEnabled());
    EXPECT_EQ(Action(cmd::kRecentFile)->text().toStdString(), "1 " + dir + "engine0.uc");
    EXPECT_EQ(Action(cmd::kRecentFile + 1)->text().toStdString(), "2 " + dir + "engine1.uc");
    // Two files were opened, so entries 1 and 2 have names and the third stays hidden.
    EXPECT_FALSE(Action(cmd::kRecentFile + 2)->isVisible());
    EXPECT_EQ(app->Settings().GetString("Recent File List", "File1"), dir + "engine0.uc");

    // A file that is gone leaves the list.
    std::filesystem::remove(dir + "engine1.uc");
    // Entry 2 is engine1.uc, just removed from the disk. The opener returns false for it and the
    // list goes from two files to one, while engine0.uc stays at entry 1 for the next trigger.
    Action(cmd::kRecentFile + 1)->trigger();
    EXPECT_EQ(app->RecentFiles().GetSize(), 1);
    Action(cmd::kRecentFile)->trigger();
    EXPECT_EQ(opened.back(), dir + "engine0.uc");
}

TEST_F(AppCommands, NewAsksForTheDocumentsType)
{
    Start();
    std::vector<int> made;
    // The hook takes the place of the real document creation and keeps the template id it is
    // called with.
    app->new_document = [&](int id) {
        made.push_back(id);
        return true;
    };
    Frame().UpdateCommands();
    ASSERT_TRUE(Action(cmd::kNew)->isEnabled());
    // The scripted answer is an index from 0 into the list shown: 1 is "Source File". The hook
    // must receive that type's template id, not the index.
    prompt.items = {1};
    Action(cmd::kNew)->trigger();
    ASSERT_EQ(prompt.item_lists.size(), 1u);
    EXPECT_EQ(prompt.item_titles[0], "New");
    EXPECT_EQ(prompt.item_lists[0], (std::vector<std::string>{"Text File", "Source File", "C Source File",
                                                              "Source Header File", "Script file"}));
    EXPECT_EQ(made, (std::vector<int>{IDS_TEMPLATE_SOURCE}));
    // Cancelled: nothing is made; without the documents there is no New.
    prompt.items = {-1};
    Action(cmd::kNew)->trigger();
    EXPECT_EQ(made.size(), 1u);
    app->new_document = nullptr;
    Frame().UpdateCommands();
    EXPECT_FALSE(Action(cmd::kNew)->isEnabled());
}

TEST_F(AppCommands, TipOfTheDayGoesOnFromTheTipShownLast)
{
    Start();
    ASSERT_TRUE(app->Tips().Load(KIT_SOURCE_DIR "/gui/shell/frame/Forgedesk.tip"));
    ASSERT_GE(app->Tips().Tips().size(), 3u);
    // The setting holds the index of the tip shown last. With 1 stored the dialog opens on tip 2,
    // Next moves on to tip 3, and 3 is what must be stored afterwards.
    app->Settings().SetString("TipOfTheDay", "CurrentTip", "1");
    // The handler is set before the action is triggered, because trigger returns only when the
    // modal dialog has been closed.
    WhenModal<CTipDlg>([this](CTipDlg* dlg) {
        EXPECT_EQ(dlg->TipText()->text().toStdString(), app->Tips().Tips()[2]);
        dlg->OnNextTip();
        EXPECT_EQ(dlg->TipText()->text().toStdString(), app->Tips().Tips()[3]);
        dlg->ShowAtStartup()->setChecked(false);
        dlg->accept();
    });
    Action(cmd::kTipOfTheDay)->trigger();
    // A second store reads the settings back from the file, which proves that the values were
    // written out and not just held by the running application.
    CSettingsStore saved(CSettingsStore::DefaultPath());
    ASSERT_TRUE(saved.Load());
    EXPECT_EQ(saved.GetString("TipOfTheDay", "CurrentTip"), "3");
    EXPECT_EQ(saved.GetString("TipOfTheDay", "ShowAtStartup"), "0");

    // At start-up the tip shows without holding the start-up up.
    app->ShowTipOfTheDay(false);
    // This tip is not modal, so the call has already returned and no WhenModal is needed. It shows
    // tip 4, the one after the 3 stored above.
    ASSERT_NE(app->StartupTip(), nullptr);
    EXPECT_TRUE(app->StartupTip()->isVisible());
    EXPECT_FALSE(app->StartupTip()->isModal());
    EXPECT_EQ(app->StartupTip()->TipText()->text().toStdString(), app->Tips().Tips()[4]);
    app->StartupTip()->accept();
    ASSERT_TRUE(saved.Load());
    EXPECT_EQ(saved.GetString("TipOfTheDay", "CurrentTip"), "4");
}

TEST_F(AppCommands, SplashShowsForASecondButNotInABatchRun)
{
    Start();
    QSplashScreen* splash = app->Splash();
    ASSERT_NE(splash, nullptr);
    EXPECT_TRUE(splash->isVisible());
    // The splash window hides while events are processed. WaitFor allows up to 30 seconds, so this
    // checks that it goes away, not the exact time it takes.
    EXPECT_TRUE(WaitFor([splash] { return !splash->isVisible(); }));
    // Drops the first run together with its splash window, so that the null pointer below can only
    // come from the batch run.
    app.reset();
    WriteFile(dir + "empty.batch", "twoengines.fdp\nsimulation\n");
    Start({"@" + dir + "empty.batch"});
    EXPECT_EQ(app->Splash(), nullptr);
}

TEST_F(AppCommands, ABatchRunLogsAnotherThreadsErrorOnTheGuiThread)
{
    WriteFile(dir + "run.batch", "missing.fdp\nsimulation\n");  // ends at once, building nothing
    Start({"@" + dir + "run.batch"}, false);
    std::thread worker([] { ErrorReporter().ReportText("from a worker"); });
    // The worker has finished before the output is read, so the text missing in the next check
    // cannot be put down to a thread that had not yet run.
    worker.join();
    // No events have been processed since the worker reported, so its text must still be waiting.
    // Finding it here would mean that the worker had written to the output from its own thread.
    // The WaitFor below processes events and lets it through.
    EXPECT_EQ(app->Build().Output().GetText().find("from a worker"), std::string::npos);
    EXPECT_TRUE(WaitFor(
        [this] { return app->Build().Output().GetText().find("from a worker") != std::string::npos; }));
}

TEST_F(AppCommands, AboutShowsTheVersion)
{
    CAboutDlg about(nullptr);
    // The label is found by its object name. If that name changes the lookup gives null, and the
    // ASSERT stops the test before the text is read.
    auto* version = about.findChild<QLabel*>("1094");
    ASSERT_NE(version, nullptr);
    EXPECT_EQ(version->text().toStdString(), "Version 1.0");
}

TEST_F(AppCommands, F3SearchesTheActiveViewAndDeleteStaysOutOfTheFindBox)
{
    StartWithOpener();
    Frame().show();
    // Qt lets a window's shortcuts fire only while that window is active, so the frame is made
    // active before the keys are sent.
    QApplication::setActiveWindow(&Frame());
    QTest::keyClick(&Frame(), Qt::Key_F3);  // no document: nothing happens
    ASSERT_TRUE(app->OpenDocumentFile(dir + "engine0.uc"));
    QTest::keyClick(&Frame(), Qt::Key_F3);  // no find string yet
    EXPECT_TRUE(searches.empty());
    // Two strings are added and F3 has to search for the newer one, once: the list then holds
    // "immed" alone.
    Frame().AddFindString("alu");
    Frame().AddFindString("immed");
    QTest::keyClick(&Frame(), Qt::Key_F3);
    EXPECT_EQ(searches, (std::vector<std::string>{"immed"}));

    CommandSpy spy;
    // The spy takes the view's place, so a Delete passed on as a command would show up in its
    // list. The router keeps a plain pointer to this local object, which is why the target is
    // cleared at the end of the test.
    app->Router().SetTarget(CCommandRouter::kView, &spy);
    auto* combo = Frame().GetToolBar(cmd::kEditBar)->findChild<QComboBox*>("1059");
    ASSERT_NE(combo, nullptr);
    combo->lineEdit()->setFocus();
    combo->lineEdit()->setText("xyz");
    // With the cursor before the x, a plain line edit would turn "xyz" into "yz" on Delete. The
    // unchanged text and the empty spy together show that the key reaches neither the box nor the
    // view.
    combo->lineEdit()->setCursorPosition(0);
    QTest::keyClick(combo->lineEdit(), Qt::Key_Delete);
    EXPECT_EQ(combo->lineEdit()->text().toStdString(), "xyz");
    EXPECT_TRUE(spy.commands.empty());
    // Return in the box searches the active view for the text.
    QTest::keyClick(combo->lineEdit(), Qt::Key_Return);
    EXPECT_EQ(searches.back(), "xyz");
    app->Router().SetTarget(CCommandRouter::kView, nullptr);
}

TEST_F(AppCommands, DocumentWindowsKeepWindowMaximize)
{
    StartWithOpener();
    ASSERT_TRUE(app->OpenDocumentFile(dir + "engine0.uc"));
    CChildFrame* first = Frame().DocumentWindows().front();
    // The window may become maximised only after events have run, and showNormal has to start from
    // that state to count as a change.
    EXPECT_TRUE(WaitFor([first] { return first->isMaximized(); }));
    first->showNormal();
    EXPECT_EQ(app->Settings().GetString("Settings", "WindowMaximize"), "0");
    // Reads back the value that the change of state has just written, which decides how the next
    // document window opens.
    EXPECT_FALSE(CChildFrame::OpensMaximised(&app->Settings()));
    first->showMaximized();
    EXPECT_EQ(app->Settings().GetString("Settings", "WindowMaximize"), "1");
    first->showMinimized();  // minimising writes nothing
    EXPECT_EQ(app->Settings().GetString("Settings", "WindowMaximize"), "1");
    EXPECT_TRUE(CChildFrame::OpensMaximised(&app->Settings()));
}

TEST_F(AppCommands, ToolbarsDialogLeadsToCustomize)
{
    Start();
    QToolBar* view = Frame().GetToolBar(cmd::kViewBar);
    QToolBar* edit = Frame().GetToolBar(cmd::kEditBar);
    ASSERT_FALSE(view->isHidden());
    // Both dialogs run inside the single trigger below, so both handlers must be waiting before
    // it. They are told apart by dialog type, which is why the sheet that opens second can be set
    // up first.
    WhenModal<CCustomizeSheet>([&](CCustomizeSheet* sheet) {
        EXPECT_EQ(sheet->windowTitle().toStdString(), "Customize");
        EXPECT_EQ(sheet->Tabs()->tabText(0).toStdString(), "Commands");
        CCustomizeCommandsPage* commands = sheet->Commands();
        ASSERT_EQ(commands->CategoryList()->count(), 6);
        EXPECT_EQ(commands->CategoryList()->item(5)->text().toStdString(), "Menu");
        commands->CategoryList()->setCurrentRow(3);  // Build, without the compiler
        ASSERT_EQ(commands->Buttons()->count(), 4);
        EXPECT_EQ(commands->Buttons()->item(1)->text().toStdString(), "Build");
        // Row 1 is the Build button checked above. It goes to the Edit bar, where the test looks
        // for the same action once the dialogs have closed.
        commands->Buttons()->setCurrentRow(1);
        commands->ToolBarChoice()->setCurrentIndex(commands->ToolBarChoice()->findText("Edit"));
        commands->AddToToolBar();
        sheet->accept();
    });
    WhenModal<CToolbarsDlg>([&](CToolbarsDlg* dlg) {
        QListWidgetItem* item = dlg->List()->findItems("View", Qt::MatchExactly).front();
        // The box is cleared and the dialog is then left by its Customize button, not by OK. The
        // hidden View bar below shows that the cleared box counts on this way out too.
        item->setCheckState(Qt::Unchecked);
        dlg->findChild<QPushButton*>("customize")->click();
    });
    Action(cmd::kToolbars)->trigger();
    EXPECT_TRUE(view->isHidden());
    EXPECT_TRUE(edit->actions().contains(Action(cmd::kBuild)));
    // With the compiler the Build category has five commands, against the four buttons seen in the
    // sheet without it.
    EXPECT_EQ(CCustomizeCommandsPage::Categories(true)[3].commands.size(), 5u);
}

// A prompt whose page set-up is scripted: it keeps each page it was given
// and answers with the next one of its list, or cancels when the list is
// empty.
struct PagePrompt : ScriptedPrompt {
    std::vector<CPageSettings> given;
    std::deque<CPageSettings> pages;
    bool SetUpPage(CPageSettings& page) override
    {
        // Copied before the page is overwritten, so given holds what the caller passed in, even
        // for a call that ends in Cancel.
        given.push_back(page);
        if (pages.empty())
            return false;
        page = pages.front();
        pages.pop_front();
        return true;
    }
};

// Print Setup works on the page the run keeps: the first time on the
// printer's defaults, then on the page chosen last; Cancel keeps it, and a
// batch run's prompt shows nothing and keeps it too.
TEST_F(AppCommands, PrintSetupKeepsThePageChosenLast)
{
    Start();
    PagePrompt pages;
    Host().prompt = &pages;
    Frame().UpdateCommands();
    ASSERT_NE(Action(cmd::kPrintSetup), nullptr);
    EXPECT_EQ(Action(cmd::kPrintSetup)->text().toStdString(), "Print Set&up...");
    EXPECT_TRUE(Action(cmd::kPrintSetup)->isEnabled());
    EXPECT_FALSE(app->PageSetup().chosen);

    CPageSettings letter;
    letter.chosen = true;
    letter.paper = "Letter";
    letter.landscape = true;
    letter.left = 12, letter.top = 25, letter.right = 12, letter.bottom = 20;
    // Only one page is scripted. The first trigger takes Letter, and the second finds the list
    // empty and cancels. The second is still handed Letter, which shows that the first result was
    // kept.
    pages.pages = {letter};
    Action(cmd::kPrintSetup)->trigger();
    Action(cmd::kPrintSetup)->trigger();  // cancelled
    ASSERT_EQ(pages.given.size(), 2u);
    EXPECT_FALSE(pages.given[0].chosen);
    EXPECT_EQ(pages.given[1], letter);
    EXPECT_EQ(app->PageSetup(), letter);

    std::vector<std::string> logged;
    CBatchPrompt batch([&](const std::string& text) { logged.push_back(text); });
    Host().prompt = &batch;
    Action(cmd::kPrintSetup)->trigger();
    EXPECT_EQ(app->PageSetup(), letter);
    EXPECT_TRUE(logged.empty());
    // The prompts used here are locals of the test, so the host gets the fixture's own prompt back
    // before they go out of scope.
    Host().prompt = &prompt;
}

// The program's Print Setup is Qt's page set-up dialog over the page kept:
// what OK takes is shown again the next time; Cancel changes nothing.
TEST_F(AppCommands, PrintSetupShowsThePageSetUpDialog)
{
    Start();
    CQtHost qt(&Frame());
    Host().prompt = &qt;
    WhenModal<QPageSetupDialog>([&](QPageSetupDialog* dialog) {
        EXPECT_EQ(dialog->parentWidget(), &Frame());
        // These are the object names inside Qt's own dialog. A Qt that names them differently
        // gives null pointers, which the ASSERT below catches before they are used.
        QComboBox* units = dialog->findChild<QComboBox*>("unitCombo");
        QComboBox* paper = dialog->findChild<QComboBox*>("pageSizeCombo");
        QRadioButton* landscape = dialog->findChild<QRadioButton*>("landscape");
        QDoubleSpinBox* top = dialog->findChild<QDoubleSpinBox*>("topMargin");
        ASSERT_TRUE(units && paper && landscape && top);
        // The unit is set before the margin is typed, so that 25 means 25 millimetres whatever
        // unit the dialog started with. The page kept must then hold 25 as well.
        units->setCurrentIndex(units->findData(QVariant::fromValue(QPageLayout::Millimeter)));
        // The paper is picked by its size id and not by the text shown in the box.
        for (int i = 0; i < paper->count(); ++i)
            if (paper->itemData(i).value<QPageSize>().id() == QPageSize::Letter)
                paper->setCurrentIndex(i);
        landscape->click();
        top->setValue(25);
        dialog->accept();
    });
    Action(cmd::kPrintSetup)->trigger();
    const CPageSettings chosen = app->PageSetup();
    EXPECT_TRUE(chosen.chosen);
    EXPECT_EQ(chosen.paper, "Letter");
    EXPECT_TRUE(chosen.landscape);
    EXPECT_DOUBLE_EQ(chosen.top, 25);

    // The checks in the handler run only if the dialog opens. The flag makes the test fail when it
    // does not.
    bool shown = false;
    WhenModal<QPageSetupDialog>([&](QPageSetupDialog* dialog) {
        shown = true;
        EXPECT_TRUE(dialog->findChild<QRadioButton*>("landscape")->isChecked());
        EXPECT_NE(dialog->findChild<QComboBox*>("pageSizeCombo")->currentText().indexOf("Letter"), -1);
        // Portrait is chosen and then rejected, so the comparison with the earlier page would fail
        // if Cancel took anything over.
        dialog->findChild<QRadioButton*>("portrait")->click();
        dialog->reject();
    });
    Action(cmd::kPrintSetup)->trigger();
    EXPECT_TRUE(shown);
    EXPECT_EQ(app->PageSetup(), chosen);
    Host().prompt = &prompt;
}

}  // namespace
