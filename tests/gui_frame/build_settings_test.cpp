// The Build Settings sheet over the example project: what OK, Cancel and
// Apply take over, the General page's revisions and folders, a new list
// file refused when taken or not the build's, target deletion, the
// root-file question, the Linker page's images and segments, and the C
// Compiler page with its Compiler Sources dialog.
#include "frame_fixture.h"
#include "modal_helper.h"

#include "gui/shell/build/build_mgr.h"
#include "gui/shell/controls/list_box_editor.h"
#include "gui/shell/frame/build_settings_sheet.h"
#include "gui/shell/frame/compiler_sources_dlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QToolButton>

namespace {

// Most tests here build the sheet directly over copy and drive it without a modal loop, so the
// project's settings stay as they were. The test of OK, Apply and Cancel goes through the menu
// command instead and looks at the project's own settings.
class BuildSettingsSheet : public FrameFixture {
protected:
    ScriptedChooser chooser;
    CBuildSettings copy;

    // Opens the example project and takes the working copy of its build settings. The compiler
    // flag decides the sheet's pages: without it there are three and the Linker page is number 2,
    // with it there are four, the C Compiler page is 2 and the Linker page moves to 3.
    void Open(bool compiler = false)
    {
        Start({dir + "twoengines.fdp"});
        // The project is named on the command line, and events are run before the test relies on
        // it being open.
        Pump();
        ASSERT_NE(app->Projects().GetCurrentProject(), nullptr);
        Host().chooser = &chooser;
        AppFlags().compiler_installed = compiler;
        copy = Settings();
        // The project is set separately after the assignment, so that the copy refers to the same
        // project as the settings it was taken from.
        copy.project = Settings().project;
    }
    void TearDown() override
    {
        Host().chooser = nullptr;
        // The last page is shared by all sheets, so it is reset to keep one test from choosing the
        // page on which the next one opens.
        CBuildSettingsPropSheet::LastPage() = 0;
        copy.DeleteAllTargets();  // their root files go with the project
        FrameFixture::TearDown();
    }
    // The project's own settings, which change only when the sheet takes its copy over. The tests
    // compare them with copy.
    CBuildSettings& Settings() { return app->Build().Settings(); }
    static std::vector<std::string> Items(QComboBox* box)
    {
        std::vector<std::string> items;
        for (int i = 0; i < box->count(); ++i)
            items.push_back(box->itemText(i).toStdString());
        return items;
    }
    // Picks an entry as a user would. Qt emits activated only for a choice made by the user and
    // not for setCurrentIndex, so the signal is sent by hand for the slots that listen to it. A
    // text that is not in the box gives index -1 and fails here.
    static void Choose(QComboBox* box, const QString& text)
    {
        int index = box->findText(text);
        ASSERT_GE(index, 0) << text.toStdString();
        box->setCurrentIndex(index);
        emit box->activated(index);
    }
};

TEST_F(BuildSettingsSheet, OkAndApplyTakeTheCopyOverCancelDoesNot)
{
    Open();
    Frame().UpdateCommands();
    ASSERT_TRUE(Action(cmd::kBuildSettings)->isEnabled());
    auto set_max = [](CBuildSettingsPropSheet* sheet, const char* text) {
        // The page is chosen first, because the sheet may open on another one.
        sheet->SetActivePage(0);
        Choose(sheet->General()->MaxRevision(), text);
    };
    WhenModal<CBuildSettingsPropSheet>([&](CBuildSettingsPropSheet* sheet) {
        EXPECT_EQ(sheet->windowTitle(), "Build Settings");
        EXPECT_EQ(sheet->GetPageCount(), 3);  // no compiler: no C Compiler page
        set_max(sheet, "1");
        sheet->CancelButton()->click();
    });
    Action(cmd::kBuildSettings)->trigger();
    // -1 stands for "no limit". It is the value before the first change and again after the last
    // one.
    EXPECT_EQ(Settings().max_revision, -1);

    WhenModal<CBuildSettingsPropSheet>([&](CBuildSettingsPropSheet* sheet) {
        set_max(sheet, "3");
        EXPECT_TRUE(sheet->ApplyButton()->isEnabled());
        sheet->ApplyButton()->click();
        EXPECT_EQ(Settings().max_revision, 3);  // taken at once
        // A further change after Apply, then Cancel: the 3 applied stays and the 1 is dropped.
        // Cancel does not undo what Apply has taken.
        set_max(sheet, "1");
        sheet->CancelButton()->click();
    });
    Action(cmd::kBuildSettings)->trigger();
    EXPECT_EQ(Settings().max_revision, 3);

    WhenModal<CBuildSettingsPropSheet>([&](CBuildSettingsPropSheet* sheet) {
        set_max(sheet, "no limit");
        sheet->OkButton()->click();
    });
    Action(cmd::kBuildSettings)->trigger();
    EXPECT_EQ(Settings().max_revision, -1);
    EXPECT_TRUE(prompt.asked.empty());
}

TEST_F(BuildSettingsSheet, RevisionListsAndIncludeFolders)
{
    Open();
    // Set before the sheet is built, because the revisions that its lists offer are checked
    // straight after.
    AppFlags().later_revision_defs = false;
    CBuildSettingsPropSheet sheet(copy, &Frame());
    sheet.show();
    CBuildSettingsGeneralPage* general = sheet.General();
    EXPECT_EQ(Items(general->MinRevision()), (std::vector<std::string>{"0", "1", "3"}));
    EXPECT_EQ(Items(general->MaxRevision()), (std::vector<std::string>{"0", "1", "3", "no limit"}));
    // The lowest revision limits the list of highest ones: with 3 chosen, 0 and 1 disappear from
    // it and "no limit" stays.
    Choose(general->MinRevision(), "3");
    EXPECT_EQ(copy.min_revision, 3);
    EXPECT_EQ(Items(general->MaxRevision()), (std::vector<std::string>{"3", "no limit"}));
    // The other way round, a highest revision of 3 still allows 0, 1 and 3 as the lowest.
    Choose(general->MaxRevision(), "3");
    EXPECT_EQ(Items(general->MinRevision()), (std::vector<std::string>{"0", "1", "3"}));
    EXPECT_TRUE(general->CIncludes()->isHidden());

    CListBoxEditor* includes = general->AsmIncludes();
    // An index one past the last entry adds a new one.
    includes->EditEntry(includes->Count(), QString::fromStdString(dir + "inc"));
    chooser.folders.push_back(dir + "more");
    // With no entry current, Browse adds the chosen folder as a new entry and leaves "inc" as it
    // is.
    includes->SetCurrentIndex(-1);
    includes->BrowseButton()->click();
    EXPECT_TRUE(copy.assembler_includes.empty());  // taken when the page is left
    ASSERT_TRUE(sheet.SetActivePage(1));
    // Folders below the project's are kept relative to it and end in a slash: dir + "inc" becomes
    // "./inc/".
    EXPECT_EQ(copy.assembler_includes, (std::vector<std::string>{"./inc/", "./more/"}));
    EXPECT_TRUE(copy.modified);
    EXPECT_EQ(CBuildSettingsPropSheet::LastPage(), 1);
}

TEST_F(BuildSettingsSheet, ANewListFileMustBeFreeAndTheBuildsToReplace)
{
    Open();
    CBuildSettingsPropSheet sheet(copy, &Frame());
    sheet.SetActivePage(1);
    sheet.show();
    CBuildSettingsAssemblerPage* page = sheet.Assembler();
    auto* targets = page->findChild<QComboBox*>("23201");
    EXPECT_EQ(Items(targets), (std::vector<std::string>{"engine0.list", "engine1.list"}));
    EXPECT_EQ(page->findChild<QLineEdit*>("23206")->text().toStdString(), "./engine0.list");
    EXPECT_EQ(Items(page->findChild<QComboBox*>("23202")),
              (std::vector<std::string>{"-- no root file --", "engine0.uc", "engine1.uc"}));
    // The command line belongs to the target shown, so it names engine0.list as the output and
    // engine0.uc as the root.
    EXPECT_EQ(page->Parameters().toStdString(),
              " mcasm -REVISION_MIN=0 -O -o " + dir + "engine0.list -g " + dir + "engine0.uc");

    // Three answers for a single click: engine1.list is already a target, engine0.uc exists but is
    // no list file of the build, and fresh.list is accepted. The chooser comes back after each
    // refusal, which makes three dialogs and two messages.
    chooser.answers = {{dir + "engine1.list"}, {dir + "engine0.uc"}, {dir + "fresh.list"}};
    page->findChild<QPushButton*>("23204")->click();
    ASSERT_EQ(chooser.dialogs.size(), 3u);
    const FileDialog& d = chooser.dialogs[0];
    EXPECT_EQ(d.title, "Insert New List File into Project");
    EXPECT_EQ(d.ok_text, "Insert List File");
    EXPECT_EQ(d.filter, "List Files (*.list)|*.list|All files (*.*)|*.*||");
    EXPECT_EQ(d.default_extension, ".list");
    EXPECT_TRUE(d.overwrite_prompt);
    ASSERT_EQ(prompt.asked.size(), 2u);
    EXPECT_EQ(prompt.asked[0], "The list file named is already in use - select another");
    EXPECT_NE(
        prompt.asked[1].find("'" + dir + "engine0.uc' exists and is not a list file that the build writes"),
        std::string::npos)
        << prompt.asked[1];
    ASSERT_EQ(copy.assembler_targets.size(), 3u);
    // The new target is added at the end of the copy and becomes the one shown.
    EXPECT_EQ(page->Current(), copy.assembler_targets[2].get());
    EXPECT_EQ(targets->currentText().toStdString(), "fresh.list");
    EXPECT_EQ(Settings().assembler_targets.size(), 2u);  // the project's own settings wait for OK

    // Leaving with a target without a root asks; Yes keeps the page.
    prompt.answers = {Answer::Yes};
    // A refused change of page returns false and leaves the sheet on page 1. Answering No to the
    // same question lets it go.
    EXPECT_FALSE(sheet.SetActivePage(0));
    EXPECT_EQ(sheet.GetActiveIndex(), 1);
    EXPECT_EQ(prompt.asked.back(), "You must choose a root file to assemble.\nDo you want to fix that now?");
    prompt.answers = {Answer::No};
    EXPECT_TRUE(sheet.SetActivePage(0));
}

TEST_F(BuildSettingsSheet, DeletingATargetClearsTheEnginesThatUsedIt)
{
    Open();
    CBuildSettingsPropSheet sheet(copy, &Frame());
    sheet.SetActivePage(1);
    sheet.show();
    CBuildSettingsAssemblerPage* page = sheet.Assembler();
    CLinkerSettings* image = copy.linker_targets.front().get();
    // Engine 1 must use the target about to be deleted, otherwise the null pointer checked
    // afterwards would prove nothing.
    ASSERT_EQ(image->GetEngineAssembler(1), copy.assembler_targets[1].get());
    Choose(page->findChild<QComboBox*>("23201"), "engine1.list");
    page->OnDelete();
    ASSERT_EQ(copy.assembler_targets.size(), 1u);
    EXPECT_EQ(image->GetEngineAssembler(1), nullptr);
    // Engine 0 keeps its target. With the second one gone, that is also the only target left for
    // the page to show.
    EXPECT_EQ(image->GetEngineAssembler(0), copy.assembler_targets[0].get());
    EXPECT_EQ(page->Current(), copy.assembler_targets[0].get());

    // The Linker page shows engine 1 without a list file, its box off.
    prompt.answers = {Answer::No};
    ASSERT_TRUE(sheet.SetActivePage(2));
    CBuildSettingsLinkerPage* linker = sheet.Linker();
    EXPECT_EQ(linker->findChild<QComboBox*>("23304")->currentText().toStdString(), "<none>");
    EXPECT_FALSE(linker->findChild<QCheckBox*>("23310")->isEnabled());
    // Engine 0 still has its list file and its box is checked, so the deletion touched engine 1's
    // row alone.
    EXPECT_EQ(linker->findChild<QComboBox*>("23303")->currentText().toStdString(), "engine0.list");
    EXPECT_TRUE(linker->findChild<QCheckBox*>("23309")->isChecked());
}

TEST_F(BuildSettingsSheet, LinkerImagesNamesAndSegments)
{
    Open(true);
    CBuildSettingsPropSheet sheet(copy, &Frame());
    // The compiler is installed in this test, so the Linker page is number 3.
    sheet.SetActivePage(3);
    sheet.show();
    CBuildSettingsLinkerPage* page = sheet.Linker();
    CListBoxEditor* images = page->Images();
    EXPECT_EQ(images->Texts(), (QStringList{"chip0.uof"}));
    CLinkerSettings* first = page->Current();
    ASSERT_EQ(first, copy.linker_targets.front().get());

    // A name with a forbidden character is refused.
    images->EditEntry(0, "a:b");
    ASSERT_EQ(prompt.asked.size(), 1u);
    EXPECT_EQ(prompt.asked[0],
              "A filename cannot contain any of the following characters:\n\\ / : ? \" < > | *");
    EXPECT_EQ(images->Text(0), "chip0.uof");
    // The space at the end is dropped and the extension added, so "main " becomes "main.uof" in
    // the list and in the output path.
    images->EditEntry(0, "main ");
    EXPECT_EQ(images->Text(0), "main.uof");
    EXPECT_EQ(first->GetOutputFile().GetAbsolutePath(), dir + "main.uof");

    // A second image starts with the first one's engines and segments.
    auto* scratch = page->findChild<QLineEdit*>("23323");
    scratch->setText("0x2001");
    // setText does not emit editingFinished, so it is sent by hand. The page corrects and stores
    // the number only then, which is why the text is read after it.
    emit scratch->editingFinished();
    EXPECT_EQ(scratch->text().toStdString(), "0x00001000");
    auto* sdram = page->findChild<QLineEdit*>("23326");
    // Read as hexadecimal even without 0x: 0x1003 is cut down to 0x00001000. Taken as decimal it
    // would be 0x3eb and could not give that result.
    sdram->setText("1003");
    emit sdram->editingFinished();
    EXPECT_EQ(sdram->text().toStdString(), "0x00001000");
    EXPECT_EQ(first->sdram_base, "0x00001000");
    // A name past the last entry creates a second image and makes it current. It takes over engine
    // 0 and the SDRAM base corrected above.
    images->EditEntry(images->Count(), "second");
    ASSERT_EQ(copy.linker_targets.size(), 2u);
    CLinkerSettings* second = copy.linker_targets[1].get();
    EXPECT_EQ(images->Texts(), (QStringList{"main.uof", "second.uof"}));
    EXPECT_EQ(page->Current(), second);
    EXPECT_EQ(second->sdram_base, "0x00001000");
    EXPECT_TRUE(second->LinksEngine(0));
    // Engines another image of the chip links cannot be checked here.
    EXPECT_FALSE(page->findChild<QCheckBox*>("23309")->isEnabled());

    // Fill: custom pattern shown as eight digits.
    auto* fill = page->findChild<QCheckBox*>("23315");
    fill->setChecked(true);
    // The custom pattern is fill mode 2, and choosing it turns the pattern field on. The 1234
    // typed there is read as hexadecimal and filled up to eight digits.
    page->findChild<QRadioButton*>("23319")->setChecked(true);
    auto* pattern = page->findChild<QLineEdit*>("23320");
    EXPECT_TRUE(pattern->isEnabled());
    pattern->setText("1234");
    emit pattern->editingFinished();
    EXPECT_EQ(second->GetFillMode(), 2);
    EXPECT_EQ(second->GetFillPattern(), "0x00001234");
    EXPECT_NE(page->Parameters().toStdString().find(" -f 0x00001234"), std::string::npos);

    // Deleting an image's entry deletes the image.
    images->DeleteEntry(1);
    // Runs the events that may still be waiting before the images are counted. The pointer second
    // must not be used from here on, because its image is gone.
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
    ASSERT_EQ(copy.linker_targets.size(), 1u);
    EXPECT_EQ(page->Current(), first);
    // Removes the last image, after which first is no longer valid either.
    images->DeleteEntry(0);
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
    EXPECT_TRUE(copy.linker_targets.empty());
    // No image: the rows are off and the segments show their defaults.
    EXPECT_FALSE(page->findChild<QComboBox*>("23303")->isEnabled());
    EXPECT_FALSE(fill->isChecked());
    EXPECT_EQ(page->findChild<QLineEdit*>("23324")->text().toStdString(), "0x00000004");
    EXPECT_EQ(page->findChild<QLineEdit*>("23327")->text().toStdString(), "0xfffffff8");
}

TEST_F(BuildSettingsSheet, CompilerPageChoosesItsSources)
{
    Open(true);
    CProject& project = *app->Projects().GetCurrentProject();
    // b.c is added before a.c so that the order in the dialog shows sorting, and the header is
    // there to be left out of it.
    for (const char* name : {"b.c", "a.c", "defs.h"}) {
        WriteFile(dir + name, "int x;\n");
        auto f = std::make_unique<CSourceFile>();
        f->SetPath(dir + name, dir);
        ASSERT_TRUE(project.AddCSourceFile(f));
    }
    CBuildSettingsPropSheet sheet(copy, &Frame());
    sheet.SetActivePage(2);
    sheet.show();
    EXPECT_EQ(sheet.GetPageCount(), 4);
    CBuildSettingsCompilerPage* page = sheet.Compiler();
    chooser.answers = {{dir + "c.list"}};
    // Asks the chooser for the list file and makes a compiler target for it, which becomes the
    // current one.
    page->OnNew();
    ASSERT_NE(page->Current(), nullptr);
    CCompilerSettings* target = page->Current();
    WhenModal<CCompilerSources>([](CCompilerSources* dlg) {
        EXPECT_EQ(dlg->Unselected()->count(), 2);  // the ".c" files only
        EXPECT_EQ(dlg->Unselected()->item(0)->text().toStdString(), "a.c");
        dlg->Unselected()->item(0)->setSelected(true);
        dlg->Unselected()->item(1)->setSelected(true);
        dlg->AddButton()->click();
        EXPECT_EQ(dlg->Selected()->count(), 2);
        // Both sources have been moved over, and item 1 of the selected ones is taken back. With
        // a.c first that is b.c, so a.c alone reaches the target.
        dlg->Selected()->item(1)->setSelected(true);
        dlg->RemoveButton()->click();
        dlg->accept();
    });
    page->OnChooseSources();
    ASSERT_EQ(target->sources.size(), 1u);
    EXPECT_EQ(target->sources[0]->GetFileName(), "a.c");
    // Changing the sources marks the target to be built again.
    EXPECT_TRUE(target->rebuild_needed);
    auto* sources = page->findChild<CListBoxEditor*>("23426");
    EXPECT_EQ(sources->Texts(), (QStringList{"a.c"}));
    // The list shows the bare file name, while the command line carries the full path.
    EXPECT_NE(page->Parameters().toStdString().find(" -Qipo " + dir + "a.c -O1"), std::string::npos)
        << page->Parameters().toStdString();
    // Speed optimisation, big-endian.
    page->findChild<QRadioButton*>("23409")->click();
    page->findChild<QRadioButton*>("23414")->click();
    EXPECT_EQ(target->optimize, 2);
    EXPECT_EQ(target->endian_mode, 1);
    EXPECT_TRUE(page->findChild<QRadioButton*>("23408")->isHidden());

    // A source deleted from the list leaves the target; a target without
    // sources is asked about when the page is left.
    sources->DeleteEntry(0);
    // The target itself stays with no sources, and that is what the question below is about.
    EXPECT_TRUE(target->sources.empty());
    prompt.answers = {Answer::Yes};
    // Yes means that the user wants to put it right now, so the sheet stays on the compiler page
    // and false comes back.
    EXPECT_FALSE(sheet.SetActivePage(3));
    EXPECT_EQ(prompt.asked.back(),
              "You must choose one or more source files to compile.\nDo you want to fix that now ?");
}

}  // namespace
