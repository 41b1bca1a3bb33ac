// forgedesk_screenshots OUT: renders the environment's windows to PNG files
// in OUT for review, on Qt's offscreen platform with a fixed size and the
// DejaVu fonts: the main frame with the example project built, the Output
// window, the status bar with cycle counts, an example source in its
// editor, the About box and a question box as the program asks it.
#include "gui/shell/core/strings.h"
#include "gui/shell/editor/windows/screenshot.h"
#include "gui/shell/frame/about_dlg.h"
#include "gui/shell/frame/application.h"
#include "gui/shell/frame/main_frame.h"
#include "gui/shell/frame/output_bar.h"
#include "gui/shell/frame/qt_host.h"
#include "gui/shell/frame/status_bar.h"
#include "gui/shell/project/project.h"

#include <QApplication>
#include <QMessageBox>
#include <QStyleFactory>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace {

bool Save(QWidget* w, const std::string& dir, const char* name) { return SaveScreenshot(w, dir, name); }

void Pump()
{
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
}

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
    if (!forgedesk.InitInstance({work + "/twoengines.fdp"})) return 1;
    CMainFrame& frame = *forgedesk.GetMainFrame();
    frame.resize(1024, 720);
    Pump();
    if (CProject* p = forgedesk.Projects().GetCurrentProject()) forgedesk.Build().BuildProject(*p, false);
    COutputWnd* find = frame.GetOutputBar()->GetPane(COutputControlBar::kFind1);
    find->Write("Searching for 'alu' in *.uc...");
    int line = find->Write(work + "/engine0.uc(9): alu[sum, sum, +, k]");
    frame.GetOutputBar()->GetTagList(COutputControlBar::kFind1)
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
    std::filesystem::current_path(out);
    std::filesystem::remove_all(work);
    return ok ? 0 : 1;
}
