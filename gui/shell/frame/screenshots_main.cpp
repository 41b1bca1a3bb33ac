// forgedesk_screenshots OUT: renders the environment's windows to PNG files
// in OUT for review, on Qt's offscreen platform with a fixed size and the
// DejaVu fonts: the main frame with the example project built, the Output
// window, the status bar with cycle counts, an example source in its
// editor, the About box and a question box as the program asks it, the
// Project Workspace window's tabs (the file view, the thread view and the
// manuals), the project dialogs (New Project, the chip dialogs, every page
// of Build Settings, Compiler Sources) and the frame's small dialogs (tip
// of the day, New, Toolbars, Customize, Print Setup) and the splash window.
#include "gui/shell/controls/browse_dir_edit.h"
#include "gui/shell/controls/chip_dialogs.h"
#include "gui/shell/core/app_flags.h"
#include "gui/shell/core/host.h"
#include "gui/shell/core/strings.h"
#include "gui/shell/editor/editor_rules.h"
#include "gui/shell/editor/windows/file_view.h"
#include "gui/shell/editor/windows/screenshot.h"
#include "gui/shell/frame/about_dlg.h"
#include "gui/shell/frame/application.h"
#include "gui/shell/frame/build_settings_sheet.h"
#include "gui/shell/frame/compiler_sources_dlg.h"
#include "gui/shell/frame/frame_dialogs.h"
#include "gui/shell/frame/main_frame.h"
#include "gui/shell/frame/new_project_dlg.h"
#include "gui/shell/frame/output_bar.h"
#include "gui/shell/frame/qt_host.h"
#include "gui/shell/frame/status_bar.h"
#include "gui/shell/frame/workspace_wnd.h"
#include "gui/shell/project/project.h"
#include "platform/paths.h"

#include <QApplication>
#include <QInputDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPageSetupDialog>
#include <QPrinter>
#include <QSplashScreen>
#include <QStyleFactory>
#include <QTabWidget>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace {

bool Save(QWidget* w, const std::string& dir, const char* name)
{
    return SaveScreenshot(w, dir, name);
}

void Pump()
{
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
}

// The pages' leave checks ask questions; nobody answers them here.
struct NoPrompt : IPrompt {
    Answer Ask(const std::string&, Buttons buttons, BoxIcon) override
    {
        return buttons == Buttons::Ok ? Answer::Ok : Answer::No;
    }
};

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: forgedesk_screenshots OUTPUT-FOLDER\n");
        return 2;
    }
    std::string out = std::filesystem::absolute(argv[1]).string();
    std::filesystem::create_directories(out);
    std::string work = out + "/project";
    std::filesystem::remove_all(work);
    std::filesystem::copy(std::string(KIT_SOURCE_DIR) + "/examples/ide", work);
    setenv("XDG_CONFIG_HOME", (out + "/config").c_str(), 1);
    std::filesystem::current_path(work);

    QApplication app(argc, argv);
    app.setStyle(QStyleFactory::create("Fusion"));
    app.setFont(QFont("DejaVu Sans", 9));

    CForgedesk forgedesk;
    if (!forgedesk.InitInstance({work + "/twoengines.fdp"}))
        return 1;
    CMainFrame& frame = *forgedesk.GetMainFrame();
    frame.resize(1024, 720);
    Pump();
    if (CProject* p = forgedesk.Projects().GetCurrentProject())
        forgedesk.Build().BuildProject(*p, false);
    COutputWnd* find = frame.GetOutputBar()->GetPane(COutputControlBar::kFind1);
    find->Write("Searching for 'alu' in *.uc...");
    int line = find->Write(work + "/engine0.uc(9): alu[sum, sum, +, k]");
    frame.GetOutputBar()
        ->GetTagList(COutputControlBar::kFind1)
        .AddTag(std::make_unique<CFindFileTag>(work + "/engine0.uc", 9, "alu[sum, sum, +, k]"), line);
    find->Write("1 occurrence(s) found.");
    CCycleCounts counts{1234, 0, 617, 50};
    frame.GetStatusBar()->ShowCycleCounts(counts);
    frame.GetStatusBar()->ShowHighlightedMessage(LoadString(IDS_END_OF_TAG_LIST));
    frame.UpdateCommands();
    Pump();

    bool ok = Save(&frame, out, "main_frame.png");
    ok = Save(frame.GetOutputBar(), out, "output_window.png") && ok;
    frame.GetOutputBar()->ActivatePane(COutputControlBar::kFind1);
    frame.GetOutputBar()->GetTagList(COutputControlBar::kFind1).Next();
    Pump();
    ok = Save(frame.GetOutputBar(), out, "output_window_find.png") && ok;
    ok = Save(frame.GetStatusBar(), out, "status_bar.png") && ok;
    // The find result's source in its editor, coloured, the hit's arrow in
    // the margin (the tag above took it there).
    ok = Save(&frame, out, "main_frame_editor.png") && ok;
    CAboutDlg about(&frame);
    about.adjustSize();
    ok = Save(&about, out, "about_dialog.png") && ok;
    auto box = CQtHost::MakeBox(&frame, FormatId(IDS_SAVE_CHANGES_TO, "engine0.uc"), Buttons::YesNoCancel,
                                BoxIcon::Question);
    box->adjustSize();
    ok = Save(box.get(), out, "question_box.png") && ok;

    // The workspace with each of its tabs, the thread tab while debugging.
    CProjectWorkspaceWnd* workspace = frame.GetWorkspace();
    workspace->resize(240, 360);
    workspace->FileView()->expandAll();
    workspace->EnterDebugMode();
    const char* tabs[] = {"workspace_files.png", "workspace_threads.png", "workspace_info.png"};
    for (int i = 0; i < 3; ++i) {
        workspace->Tabs()->setCurrentIndex(i);
        Pump();
        ok = Save(workspace, out, tabs[i]) && ok;
    }
    workspace->LeaveDebugMode();

    auto dialog = [&](QWidget& w, const char* name) {
        w.adjustSize();
        w.show();
        Pump();
        ok = Save(&w, out, name) && ok;
        w.hide();
    };
    {
        AppFlags().later_revision_defs = true;
        CNewProjectDlg dlg(&frame);
        dlg.Location()->SetText("/home/user/work");
        dlg.NameEdit()->setText("router");
        dialog(dlg, "new_project_dialog.png");
    }
    CProject* project = forgedesk.Projects().GetCurrentProject();
    if (project) {
        CChipDlg chips(true, *project, &frame);
        dialog(chips, "chip_dialog.png");
    }
    {
        CChipNameDlg name("chip1", {"chip0"}, false, &frame);
        dialog(name, "chip_name_dialog.png");
    }
    if (project) {
        // Every page, the C Compiler page as it shows with the compiler.
        bool compiler = AppFlags().compiler_installed;
        AppFlags().compiler_installed = true;
        NoPrompt no;
        IPrompt* prompt = Host().prompt;
        Host().prompt = &no;
        CBuildSettings copy;
        copy = forgedesk.Build().Settings();
        copy.project = project;
        copy.AddCompilerTarget(std::make_unique<CCompilerSettings>())
            ->SetOutputFile(work + "/main.list", work + "/");
        {
            CBuildSettingsPropSheet sheet(copy, &frame);
            sheet.resize(640, 620);
            sheet.show();
            const char* names[] = {"build_settings_general.png", "build_settings_assembler.png",
                                   "build_settings_compiler.png", "build_settings_linker.png"};
            for (int i = 0; i < sheet.GetPageCount(); ++i) {
                sheet.SetActivePage(i);
                Pump();
                ok = Save(&sheet, out, names[i]) && ok;
            }
            sheet.hide();
        }
        CCompilerSources sources(*project, *copy.compiler_targets.front(), &frame);
        dialog(sources, "compiler_sources_dialog.png");
        copy.DeleteAllTargets();
        AppFlags().compiler_installed = compiler;
        Host().prompt = prompt;
    }
    {
        forgedesk.Tips().Load(platform::program_dir() + "Forgedesk.tip");
        forgedesk.Tips().current = 1;
        CTipDlg tip(forgedesk.Tips(), &frame);
        dialog(tip, "tip_of_the_day.png");
        std::vector<std::string> types;
        for (const CDocType& t : DocumentTypes(AppFlags().compiler_installed))
            types.push_back(t.new_name);
        auto type = CQtHost::MakeItemBox(&frame, "New", types);
        dialog(*type, "new_dialog.png");
        CToolbarsDlg bars(frame);
        dialog(bars, "toolbars_dialog.png");
        CCustomizeSheet customize(frame);
        customize.Commands()->CategoryList()->setCurrentRow(3);
        dialog(customize, "customize_sheet.png");
        QPrinter printer;
        std::unique_ptr<QPageSetupDialog> page = CQtHost::MakePageSetupDialog(&frame, printer);
        dialog(*page, "print_setup_dialog.png");
    }
    if (forgedesk.Splash()) {
        forgedesk.Splash()->show();
        Pump();
        ok = Save(forgedesk.Splash(), out, "splash.png") && ok;
    }

    std::filesystem::current_path(out);
    std::filesystem::remove_all(work);
    return ok ? 0 : 1;
}
