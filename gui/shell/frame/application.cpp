#include "gui/shell/frame/application.h"

#include "gui/shell/core/app_flags.h"
#include "gui/shell/core/host.h"
#include "gui/shell/core/shell_command.h"
#include "gui/shell/core/strings.h"
#include "gui/shell/editor/windows/highlighter.h"
#include "gui/shell/frame/about_dlg.h"
#include "gui/shell/frame/commands.h"
#include "gui/shell/frame/doc_windows.h"
#include "gui/shell/frame/main_frame.h"
#include "gui/shell/frame/qt_host.h"
#include "platform/paths.h"

#include <QApplication>

#include <filesystem>

namespace {

void PumpEvents() { QCoreApplication::processEvents(); }

CPostedMessage Message(int number)
{
    CPostedMessage m;
    m.number = number;
    return m;
}

}  // namespace

CForgedesk::CForgedesk()
{
    router_.SetTarget(CCommandRouter::kApplication, this);
    router_.SetTarget(CCommandRouter::kProjectMgr, &project_commands_);
    router_.SetTarget(CCommandRouter::kBuildMgr, &build_commands_);
    router_.SetTarget(CCommandRouter::kDebugMgr, debug_);
    projects_.SetBuildSide(&build_);
    // Makes the debug manager the project manager's debug side and attaches
    // the build to both.
    debug_mgr_.Attach(projects_, build_, &settings_);
}

CForgedesk::~CForgedesk()
{
    // Ending with a project still open (the window was not closed): the
    // session and the build let go of its chips before it goes.
    if (projects_.GetCurrentProject()) {
        debug_mgr_.OnProjectClosed();
        build_.OnProjectClosed();
    }
    build_.Attach(&projects_, &debug_mgr_, nullptr);
    debug_mgr_.on_exit_request = nullptr;
    if (Host().command_line == frame_.get()) Host().command_line = nullptr;
    docs_.reset();
    frame_.reset();
    CColoringLanguages::Release();
    if (Host().pump_events == PumpEvents) Host().pump_events = nullptr;
    if (qt_host_ && Host().prompt == qt_host_.get()) Host().prompt = nullptr;
    if (qt_host_ && Host().chooser == qt_host_.get()) Host().chooser = nullptr;
    if (batch_prompt_ && Host().prompt == batch_prompt_.get()) Host().prompt = nullptr;
    if (old_box_ || qt_host_ || batch_prompt_) ErrorReporter().SetBox(old_box_);
}

void CForgedesk::SetDebugMgr(IFrameDebug* debug)
{
    debug_ = debug ? debug : &debug_mgr_;
    router_.SetTarget(CCommandRouter::kDebugMgr, debug_);
    if (frame_) frame_->SetDebugMgr(debug_);
}

void CForgedesk::UpdateCompilerInstalledSetting(CSettingsStore& store, bool settings_exist, bool installed)
{
    // On the very first start there is nothing to compare with.
    if (!settings_exist) return;
    std::string value = installed ? "1" : "0";
    if (store.GetString("GUIWorkspaceMgr", "CompilerInstalled") == value) return;
    store.SetString("GUIWorkspaceMgr", "CompilerInstalled", value);
    store.Save();
}

void CForgedesk::RegisterColoringLanguages(const std::string& folder)
{
    std::string error;
    if (!CColoringLanguages::Register("QNVcode", folder + "UcSyntaxColoring.ini", error))
        ErrorReporter().ReportText(error);
    if (!CColoringLanguages::Register("QNVSourceC", folder + "CSyntaxColoring.ini", error))
        ErrorReporter().ReportText(error);
}

void CForgedesk::LogBatchText(const std::string& text)
{
    // The Build pane, which a batch run also copies to standard error.
    build_.Output().Write(text);
}

void CForgedesk::InstallHost(bool batch)
{
    qt_host_ = std::make_unique<CQtHost>(frame_.get());
    Host().chooser = qt_host_.get();
    Host().pump_events = PumpEvents;
    // A batch run shows no box at all: nobody is there to close it.
    if (batch) {
        frame_->SetEchoBuildOutput(true);
        // A batch that leaves the environment open hands it back to the
        // user, whose questions and errors show in boxes again. One that
        // closes it keeps answering by itself up to the end (saving the
        // project, for one).
        frame_->on_batch_done = [this] {
            frame_->SetEchoBuildOutput(false);
            Host().prompt = qt_host_.get();
            ErrorReporter().SetBox(qt_host_.get());
        };
        batch_prompt_ = std::make_unique<CBatchPrompt>([this](const std::string& t) { LogBatchText(t); });
        Host().prompt = batch_prompt_.get();
        old_box_ = ErrorReporter().SetBox(batch_prompt_.get());
    } else {
        Host().prompt = qt_host_.get();
        old_box_ = ErrorReporter().SetBox(qt_host_.get());
    }
}

bool CForgedesk::InitInstance(const std::vector<std::string>& args)
{
    std::string folder = platform::program_dir();
    std::error_code ec;
    AppFlags().later_revision_defs = std::filesystem::exists(folder + "uword5.def", ec);
    AppFlags().compiler_installed = DetectCompilerInstalled();
    bool settings_exist = settings_.Load();
    UpdateCompilerInstalledSetting(settings_, settings_exist, AppFlags().compiler_installed);
    projects_.Attach(&settings_);

    CCmdLineInfo info = ParseCommandLine(args);
    AppFlags().remote_simulation = info.remote_simulation;
    AppFlags().allow_plugins = info.allow_plugins;
    std::string argument;
    ShellAction action = ClassifyShellCommand(info, argument);

    frame_ = std::make_unique<CMainFrame>(router_, projects_, build_, debug_);
    docs_ = std::make_unique<CDocManager>(*frame_);
    frame_->open_document = [this](const std::string& path) { return docs_->OpenDocumentFile(path) != nullptr; };
    build_commands_.selected_source = [this](std::string& path) { return frame_->GetSelectedMicrocodeSourcePath(path); };
    build_commands_.selected_c_source = [this](std::string& path) { return frame_->GetSelectedCSourcePath(path); };
    debug_mgr_.Attach(projects_, build_, &settings_, frame_.get());
    frame_->SetSettings(&settings_);
    frame_->resize(1024, 720);
    InstallHost(action == ShellAction::RunBatch);
    // The debug windows exist once the frame does; "exit" in a batch run
    // closes the frame.
    debug_mgr_.AttachMainFrame();
    debug_mgr_.on_exit_request = [this] { frame_->RequestClose(); };
    // A batch run's simulator output goes to standard error with its build
    // output; there is no Command Line window to show it.
    if (action == ShellAction::RunBatch && !Host().command_line) {
        Host().command_line = frame_.get();
        frame_->on_sim_output_shown = [this] { debug_mgr_.OnOutputShown(); };
    }

    // The frame handles these once the event loop runs, after it is shown.
    switch (action) {
    case ShellAction::None: break;
    case ShellAction::OpenProject:
        frame_->SetProjectArg(argument);
        frame_->Post(Message(kMsgOpenProjectArg));
        break;
    case ShellAction::RunBatch:
        frame_->SetBatchFile(argument);
        frame_->Post(Message(kMsgRunBatchFile));
        AppFlags().batch_run = true;
        break;
    case ShellAction::OpenDocument:
        if (!std::filesystem::exists(argument, ec)) ErrorReporter().ReportFormatted(IDS_FILE_DOESNT_EXIST, argument);
        break;
    }
    frame_->show();
    RegisterColoringLanguages(folder);
    // A document named on the command line opens once the languages that
    // colour it are there.
    if (action == ShellAction::OpenDocument && std::filesystem::exists(argument, ec)) docs_->OpenDocumentFile(argument);
    return true;
}

bool CForgedesk::OnCommand(int id)
{
    switch (id) {
    case cmd::kAbout: CAboutDlg(frame_.get()).exec(); return true;
    case cmd::kNew: docs_->OnFileNew(); return true;
    case cmd::kOpen: docs_->OnFileOpen(); return true;
    default: return false;
    }
}

bool CForgedesk::OnUpdate(CCmdUI& ui)
{
    switch (ui.id) {
    case cmd::kAbout:
    case cmd::kNew:
    case cmd::kOpen: ui.Enable(true); return true;
    default: return false;
    }
}
