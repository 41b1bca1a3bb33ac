// The project workspace's file view (groups, sorting, root-file images,
// macros by name and by file, deleting, the context menu's greying, the
// properties box), the manuals view with its viewer check, and the small
// name and path boxes.
#include "editor_support.h"

#include "gui/shell/core/app_flags.h"
#include "gui/shell/core/settings_store.h"
#include "gui/shell/core/strings.h"
#include "gui/shell/editor/windows/file_props_dlg.h"
#include "gui/shell/editor/windows/file_view.h"
#include "gui/shell/editor/windows/info_view.h"
#include "gui/shell/project/project.h"

#include <QLineEdit>
#include <QMenu>
#include <QUrl>

#include <ctime>

namespace {

// Builds a project in memory under the fixture's folder, fills the tree from it, and compares item
// texts, images and project contents after each action. The order matters: files and macros go
// into the project first, then Fill makes the items, and only then can a test pick one by its
// position among sorted siblings. The manuals tests need no project; they replace the view's
// opening and asking steps with lambdas that record the calls. What the user would see or answer
// passes through the base fixture's frame, prompt, chooser and errors objects. The application
// flags are shared by the whole process, so they are reset around each file view test.
class FileView : public EditorFixture {
protected:
    // Declared before the view, so it is destroyed after it and outlives the tree filled from it.
    CProject project;
    CFileView view;

    void SetUp() override
    {
        EditorFixture::SetUp();
        // The flags outlive a test: compiler_installed left set would add a compiler group to
        // every later Fill.
        AppFlags() = CAppFlags{};
        project.SetNameAndDirectory("demo", dir);
    }
    void TearDown() override
    {
        AppFlags() = CAppFlags{};
        EditorFixture::TearDown();
    }
    // Only the path is set; no file is written to disk. The raw pointer is taken before the add
    // call because the project may take the object out of f. It is good only while the project
    // keeps the file, so a test must not use it after deleting that file.
    CSourceFile* AddSource(const std::string& name, bool c_source = false)
    {
        auto f = std::make_unique<CSourceFile>();
        f->SetPath(dir + name, dir);
        CSourceFile* raw = f.get();
        EXPECT_TRUE(c_source ? project.AddCSourceFile(f) : project.AddSourceFile(f));
        return raw;
    }
    CScriptFile* AddScript(const std::string& name)
    {
        auto f = std::make_unique<CScriptFile>();
        f->SetPath(dir + name, dir);
        CScriptFile* raw = f.get();
        EXPECT_TRUE(project.AddScriptFile(f));
        return raw;
    }
    // Gives the column 0 texts of the direct children, in display order. A null group gives an
    // empty list, just like a group without children, so a test that must tell the two apart
    // compares the group pointer itself.
    static std::vector<std::string> Texts(QTreeWidgetItem* group)
    {
        std::vector<std::string> out;
        for (int i = 0; group && i < group->childCount(); ++i)
            out.push_back(group->child(i)->text(0).toStdString());
        return out;
    }
};

TEST_F(FileView, GroupsAndSortedFiles)
{
    // Added out of order on purpose, so that the sorted result below cannot come from insertion
    // order. The header belongs with the assembler sources.
    AddSource("zeta.uc");
    AddSource("Alpha.uc");
    AddSource("beta.h");
    AddSource("x.c", true);
    AddScript("start.ind");
    view.Fill(project);
    ASSERT_EQ(view.topLevelItemCount(), 1);
    QTreeWidgetItem* root = view.topLevelItem(0);
    EXPECT_EQ(root->text(0).toStdString(), "demo files");
    EXPECT_TRUE(root->isExpanded());
    EXPECT_EQ(Texts(root), (std::vector<std::string>{"Assembler Source Files", "Macros", "Script Files"}));
    EXPECT_EQ(Texts(view.AsmGroup()), (std::vector<std::string>{"Alpha.uc", "beta.h", "zeta.uc"}));
    EXPECT_EQ(view.CGroup(), nullptr);  // no compiler: no group, no C files
    EXPECT_EQ(Texts(view.ScriptGroup()), std::vector<std::string>{"start.ind"});
    EXPECT_EQ(CFdskTreeCtrl::ItemImage(root), 0);
    EXPECT_EQ(CFdskTreeCtrl::ItemImage(view.AsmGroup()), 1);
    EXPECT_EQ(CFdskTreeCtrl::ItemSelectedImage(view.AsmGroup()), 2);
    EXPECT_EQ(CFdskTreeCtrl::ItemImage(view.AsmGroup()->child(0)), 3);
    EXPECT_EQ(CFdskTreeCtrl::ItemSelectedImage(view.AsmGroup()->child(0)), 4);
    EXPECT_EQ(CFileView::KindOf(view.ScriptGroup()->child(0)), CFileView::kScript);

    // The flag takes effect at the next Fill. The root is then fetched from the view again, as
    // items from before a refill need not survive it.
    AppFlags().compiler_installed = true;
    view.Fill(project);
    EXPECT_EQ(Texts(view.topLevelItem(0)),
              (std::vector<std::string>{"Assembler Source Files", "Compiler Source Files", "Macros",
                                        "Script Files"}));
    EXPECT_EQ(Texts(view.CGroup()), std::vector<std::string>{"x.c"});
}

TEST_F(FileView, RootFilesShowTheirImage)
{
    CSourceFile* main = AddSource("main.uc");
    main->root_count = 1;
    AddSource("other.uc");
    view.Fill(project);
    QTreeWidgetItem* item = view.AsmGroup()->child(0);
    EXPECT_EQ(CFdskTreeCtrl::ItemImage(item), 6);
    EXPECT_EQ(CFdskTreeCtrl::ItemSelectedImage(item), 6);
    main->root_count = 0;  // the last microengine let go of it
    // Works on the items already there: the item pointer taken before the count changed is checked
    // again below, with no Fill between.
    view.RefreshAsmIcons();
    EXPECT_EQ(CFdskTreeCtrl::ItemImage(item), 3);
    EXPECT_EQ(CFdskTreeCtrl::ItemSelectedImage(item), 4);
}

TEST_F(FileView, MacrosByNameAndByFile)
{
    CSourceFile* defs = AddSource("defs.uc");
    CSourceFile* more = AddSource("more.uc");
    // Receives the out argument of the parse calls only; the macros are read back through
    // defs->macros.
    CMacroDefinitionInfo* m;
    defs->ParseMacroLine("#macro ZAP[a]", 3, m);
    defs->ParseMacroLine("#macro add[a]", 7, m);
    more->ParseMacroLine("#macro Mid(x)", 1, m);
    view.Fill(project);
    // Sorting ignores case: by byte values the capitals would come first, giving Mid, ZAP, add.
    EXPECT_EQ(Texts(view.ByNameGroup()), (std::vector<std::string>{"add", "Mid", "ZAP"}));
    EXPECT_EQ(Texts(view.ByFileGroup()), (std::vector<std::string>{"defs.uc", "more.uc"}));
    QTreeWidgetItem* node = view.ByFileGroup()->child(0);
    EXPECT_EQ(Texts(node), (std::vector<std::string>{"add", "ZAP"}));
    EXPECT_EQ(CFileView::KindOf(node), CFileView::kMacroFile);
    EXPECT_EQ(CFdskTreeCtrl::ItemImage(node->child(0)), 5);

    // A rescan of the file: its macros go and come back once.
    view.RemoveMacrosOfFile(*defs);
    EXPECT_EQ(Texts(view.ByNameGroup()), std::vector<std::string>{"Mid"});
    // RemoveMacrosOfFile took the macros out of the tree only; the source file still holds both,
    // so they can be added from there.
    for (const auto& macro : defs->macros)
        view.AddMacro(*macro, true);
    // Each macro returns to its sorted place around Mid, which stayed in the tree, and is not
    // appended after it.
    EXPECT_EQ(Texts(view.ByNameGroup()), (std::vector<std::string>{"add", "Mid", "ZAP"}));
    EXPECT_EQ(Texts(view.ByFileGroup()->child(0)), (std::vector<std::string>{"add", "ZAP"}));

    // Double clicks open the file, or the macro's file at its line.
    view.OpenItem(view.ByNameGroup()->child(2));
    // By name, child 2 was ZAP, which defs.uc defines; child 1 of the sources is more.uc. Hence
    // the two paths below, in that order.
    view.OpenItem(view.AsmGroup()->child(1));
    EXPECT_EQ(frame.shown, (std::vector<std::string>{dir + "defs.uc", dir + "more.uc"}));

    // Deleting the file's node takes the file out of the project and both
    // macros out of "By Name".
    view.clearSelection();
    // DeleteSelected works on the selection, so this node must be the only one selected.
    view.ByFileGroup()->child(0)->setSelected(true);
    view.DeleteSelected();
    EXPECT_EQ(Texts(view.ByNameGroup()), std::vector<std::string>{"Mid"});
    EXPECT_EQ(Texts(view.ByFileGroup()), std::vector<std::string>{"more.uc"});
    EXPECT_EQ(Texts(view.AsmGroup()), std::vector<std::string>{"more.uc"});
    // The file has left the project and not just the tree, so defs is not to be used from here on.
    ASSERT_EQ(project.SourceFiles().size(), 1u);
    EXPECT_EQ(project.SourceFiles()[0]->GetFileName(), "more.uc");
    view.ClearMacrosByName();
    EXPECT_TRUE(Texts(view.ByNameGroup()).empty());
}

TEST_F(FileView, DeletingFilesAndScripts)
{
    AddSource("a.uc");
    AddSource("b.uc");
    AddScript("s.ind");
    view.Fill(project);
    // One item from each of two groups: a single DeleteSelected call has to handle both kinds.
    view.AsmGroup()->child(0)->setSelected(true);
    view.ScriptGroup()->child(0)->setSelected(true);
    CSourceFile* source;
    EXPECT_FALSE(view.GetSelectedAsmSource(source));  // two selected
    view.DeleteSelected();
    EXPECT_EQ(Texts(view.AsmGroup()), std::vector<std::string>{"b.uc"});
    EXPECT_TRUE(Texts(view.ScriptGroup()).empty());
    EXPECT_TRUE(project.ScriptFiles().empty());
    // With a.uc gone, b.uc has moved up to position 0.
    view.AsmGroup()->child(0)->setSelected(true);
    ASSERT_TRUE(view.GetSelectedAsmSource(source));
    EXPECT_EQ(source->GetFileName(), "b.uc");
    CScriptFile* script;
    // One item is selected, but it is a source, so the script getter refuses it.
    EXPECT_FALSE(view.GetSelectedScript(script));
    view.Clear();
    EXPECT_EQ(view.topLevelItemCount(), 0);
}

TEST_F(FileView, ContextMenuGreying)
{
    AddSource("a.uc");
    AddSource("b.uc");
    AddScript("s.ind");
    view.Fill(project);
    bool debugging = false;
    // Captures by reference, so changing debugging later is seen by the next menu that is made.
    view.is_debugging = [&] { return debugging; };
    std::vector<int> routed;
    view.route_command = [&](int id) { routed.push_back(id); };
    // Finds an action by its object name, which is the command number in decimal. Returns 1 when
    // enabled, 0 when greyed and -1 when the menu has no such action, so that greyed and absent
    // are told apart.
    auto state = [](QMenu* menu, const char* id) {
        for (QAction* a : menu->actions())
            if (a->objectName() == id)
                return a->isEnabled() ? 1 : 0;
        return -1;  // not there
    };
    QTreeWidgetItem* a = view.AsmGroup()->child(0);
    a->setSelected(true);
    // The caller owns the returned menu; the unique_ptr frees it, also on each reset below.
    std::unique_ptr<QMenu> menu(view.MakeContextMenu(a));
    EXPECT_EQ(menu->actions().front()->objectName().toStdString(), "32820");
    EXPECT_EQ(state(menu.get(), "32820"), 1);
    EXPECT_EQ(state(menu.get(), "57632"), 1);
    EXPECT_EQ(state(menu.get(), "32937"), 1);
    EXPECT_EQ(menu->actions().back()->objectName().toStdString(), "32937");
    // Triggering an action hands its command number to route_command.
    menu->actions().front()->trigger();
    EXPECT_EQ(routed, std::vector<int>{32820});

    view.AsmGroup()->child(1)->setSelected(true);  // two now
    // Made for the same item as before; what greys these commands is the second selected file.
    menu.reset(view.MakeContextMenu(a));
    EXPECT_EQ(state(menu.get(), "32820"), 0);
    EXPECT_EQ(state(menu.get(), "32937"), 0);

    view.clearSelection();
    QTreeWidgetItem* s = view.ScriptGroup()->child(0);
    s->setSelected(true);
    menu.reset(view.MakeContextMenu(s));
    EXPECT_EQ(state(menu.get(), "32815"), 0);  // no debug session
    debugging = true;
    menu.reset(view.MakeContextMenu(s));
    EXPECT_EQ(state(menu.get(), "32815"), 1);
    // A script's menu lacks this source command altogether instead of showing it greyed.
    EXPECT_EQ(state(menu.get(), "32820"), -1);

    // A group offers only the greyed Properties.
    view.clearSelection();
    menu.reset(view.MakeContextMenu(view.AsmGroup()));
    EXPECT_EQ(state(menu.get(), "32937"), 0);
    EXPECT_EQ(state(menu.get(), "57632"), -1);
}

TEST_F(FileView, PropertiesOfAFile)
{
    WriteFile(dir + "a.uc", "nop\n");
    CSourceFile* a = AddSource("a.uc");
    CFilePropertiesDlg props(*a, IDS_SOURCE_PROPERTIES);
    EXPECT_EQ(props.windowTitle().toStdString(), "Source File Properties");
    EXPECT_EQ(props.FullPath(), dir + "a.uc");
    EXPECT_EQ(props.PersistedPath(), a->GetRelativePath());
    // The C library's local-time text: "Www Mmm dd hh:mm:ss yyyy".
    ASSERT_EQ(props.Modified().size(), 24u);
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    // The year starts at offset 20: 3 + 1 + 3 + 1 + 2 + 1 for weekday, month and day with their
    // spaces, then 8 + 1 for the time. The size check above keeps substr in range. tm_year counts
    // from 1900, so 130 means 2030.
    EXPECT_EQ(props.Modified().substr(20), std::to_string(local.tm_year + 1900));
    // Never written to disk, so there is no modification time to show.
    CScriptFile* s = AddScript("gone.ind");
    CFilePropertiesDlg script(*s, IDS_SCRIPT_PROPERTIES);
    EXPECT_EQ(script.windowTitle().toStdString(), "Script File Properties");
    EXPECT_EQ(script.Modified(), "File not found");
}

TEST_F(FileView, FilterNameBox)
{
    CFilterNameDlg box;
    EXPECT_EQ(box.windowTitle().toStdString(), "Save Thread Filter");
    EXPECT_EQ(box.GetName(), "");
    box.NameEdit()->setText("busy threads");
    // The name is read straight from the edit field; the box need not be accepted first.
    EXPECT_EQ(box.GetName(), "busy threads");
    EXPECT_EQ(box.NameEdit()->objectName().toStdString(), "1176");
}

class Manuals : public EditorFixture {};

TEST_F(Manuals, OpenThroughTheDesktopsViewer)
{
    CSettingsStore store(dir + "settings.ini");
    // Any existing file will do as the viewer: the path is found, so the user is not asked, and
    // asked stays 0 below.
    store.SetString("PDF Reader Location", "FilePath", "/bin/sh");
    CInfoView view("/kit/bin/", &store);
    // The program folder's last part is replaced: /kit/bin/ becomes /kit/documentation/.
    EXPECT_EQ(view.DocumentationFolder(), "/kit/documentation/");
    ASSERT_EQ(view.topLevelItemCount(), 2);
    EXPECT_EQ(view.topLevelItem(0)->text(0).toStdString(), "Programmer's Reference Manual");
    EXPECT_EQ(view.topLevelItem(1)->text(0).toStdString(), "Development Tools User's Guide");
    std::vector<std::string> opened;
    // Takes the place of the desktop's opener, so nothing is launched; returning true reports
    // success.
    view.open_url = [&](const QUrl& url) {
        opened.push_back(url.toLocalFile().toStdString());
        return true;
    };
    int asked = 0;
    view.ask_reader_path = [&](std::string&) { return ++asked, false; };
    // Opened in reverse order, so the recorded paths show that each item leads to its own manual.
    EXPECT_TRUE(view.OpenManual(view.topLevelItem(1)));
    EXPECT_TRUE(view.OpenManual(view.topLevelItem(0)));
    EXPECT_EQ(opened, (std::vector<std::string>{"/kit/documentation/QNV7700 Dev Tool UG.pdf",
                                                "/kit/documentation/QNV7700 Prog Ref Manual.pdf"}));
    EXPECT_EQ(asked, 0);
    EXPECT_FALSE(view.OpenManual(nullptr));  // beside the items
    EXPECT_EQ(opened.size(), 2u);
}

TEST_F(Manuals, AMissingViewerIsAskedFor)
{
    CSettingsStore store(dir + "settings.ini");
    store.SetString("PDF Reader Location", "FilePath", dir + "no-viewer");
    CInfoView view("/kit/bin/", &store);
    int opened = 0;
    view.open_url = [&](const QUrl&) { return ++opened, true; };
    std::vector<std::string> answers = {"", "/bin/sh"};
    // An empty front answer is used up and acts as Cancel. The next one stays in place, so it
    // would serve any further question too.
    view.ask_reader_path = [&](std::string& path) {
        if (answers.front().empty()) {
            answers.erase(answers.begin());
            return false;  // cancelled
        }
        path = answers.front();
        return true;
    };
    // The stored path does not exist, so the user is asked; cancelling opens nothing.
    EXPECT_FALSE(view.OpenManual(view.topLevelItem(0)));
    EXPECT_EQ(opened, 0);
    // Asked again, since the cancelled attempt left no usable path. The answer is accepted, the
    // manual opens, and the path is saved to the settings for next time.
    EXPECT_TRUE(view.OpenManual(view.topLevelItem(0)));
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(store.GetString("PDF Reader Location", "FilePath"), "/bin/sh");
    EXPECT_EQ(view.ReaderPath(), "/bin/sh");
}

TEST_F(Manuals, ProgramInTheRootHasNoDocumentationFolder)
{
    // The root has no parent folder to look in, and there is no settings store. The folder stays
    // empty with one error reported, and the viewer falls back to the default path checked below.
    CInfoView view("/", nullptr);
    EXPECT_EQ(view.DocumentationFolder(), "");
    ASSERT_EQ(errors.reports.size(), 1u);
    EXPECT_EQ(errors.reports[0], "Couldn't find document directory.");
    EXPECT_EQ(view.ReaderPath(), "/usr/bin/xdg-open");
}

TEST_F(Manuals, ReaderPathBoxChecksThePath)
{
    CReaderPathDlg box;
    EXPECT_EQ(box.windowTitle().toStdString(), "File Path for PDF Reader");
    // Blanks alone count as no path, so this gives the first message; the missing file further
    // down gives the second.
    box.PathEdit()->setText("   ");
    box.accept();
    box.PathEdit()->setText(QString::fromStdString(dir + "nothing"));
    box.accept();
    EXPECT_EQ(prompt.asked, (std::vector<std::string>{"You must specify a complete file path.",
                                                      "The specified file path doesn't exist."}));
    // Neither refused path let accept go through.
    EXPECT_NE(box.result(), QDialog::Accepted);
    // Blanks around the path are trimmed before it is checked and returned.
    box.PathEdit()->setText("  /bin/sh ");
    box.accept();
    EXPECT_EQ(box.result(), QDialog::Accepted);
    EXPECT_EQ(box.GetPath(), "/bin/sh");
    // The file picked in the chooser replaces the text in the edit field.
    chooser.paths = {"/bin/true"};
    box.Browse();
    EXPECT_EQ(box.PathEdit()->text().toStdString(), "/bin/true");
}

}  // namespace

VIEWS_QT_TEST_MAIN()
