#include "gui/shell/frame/application.h"

#include "gui/board/devsim/windows/device_dialogs.h"
#include "gui/board/devsim/windows/mac_addr_dlg.h"
#include "gui/board/devsim/windows/sim_options_sheet.h"
#include "gui/board/devsim/windows/status_windows.h"
#include "gui/board/devsim/windows/streams_dialogs.h"
#include "gui/board/windows/sim_options_sheet.h"
#include "gui/board/windows/system_config_sheet.h"
#include "gui/debug/hardware/hdw_debugger.h"
#include "gui/debug/hardware/hw_console.h"
#include "gui/debug/windows/model/layouts.h"
#include "gui/perf/windows/coverage_dlg.h"
#include "gui/perf/windows/statistics_sheet.h"
#include "gui/shell/core/app_flags.h"
#include "gui/shell/core/host.h"
#include "gui/shell/core/shell_command.h"
#include "gui/shell/core/strings.h"
#include "gui/shell/core/template_registry.h"
#include "gui/shell/editor/editor_rules.h"
#include "gui/shell/editor/file_dialogs.h"
#include "gui/shell/editor/windows/highlighter.h"
#include "gui/shell/frame/about_dlg.h"
#include "gui/shell/frame/build_settings_sheet.h"
#include "gui/shell/frame/commands.h"
#include "gui/shell/frame/console_windows.h"
#include "gui/shell/frame/debug_windows.h"
#include "gui/shell/frame/doc_windows.h"
#include "gui/shell/frame/frame_dialogs.h"
#include "gui/shell/frame/main_frame.h"
#include "gui/shell/frame/new_project_dlg.h"
#include "gui/shell/frame/qt_host.h"
#include "gui/streams/windows/pages.h"
#include "platform/paths.h"

#include <QApplication>
#include <QPainter>
#include <QSplashScreen>
#include <QThread>
#include <QTimer>

#include <cstdio>
#include <filesystem>

namespace {

void PumpEvents()
{
    QCoreApplication::processEvents();
}

CPostedMessage Message(int number)
{
    CPostedMessage m;
    m.number = number;
    return m;
}

}  // namespace

void CBatchConsole::AppendOutput(const std::string& text)
{
    std::fputs(text.c_str(), stderr);
    std::fflush(stderr);
}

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
    // Hardware mode debugs on the boards through the hardware library's
    // debugger, whose command line is the hardware-mode console.
    debug_mgr_.SetBoardDebuggerFactory([] {
        auto board = std::make_unique<CHdwDebugger>();
        hwconsole::AttachHardwareConsole(*board);
        return board;
    });
}

CForgedesk::~CForgedesk()
{
    startup_tip_.reset();
    splash_.reset();
    // Ending with a project still open (the window was not closed): the
    // session and the build let go of its chips before it goes.
    if (projects_.GetCurrentProject()) {
        debug_mgr_.OnProjectClosed();
        build_.OnProjectClosed();
    }
    build_.Attach(&projects_, &debug_mgr_, nullptr);
    debug_mgr_.on_exit_request = nullptr;
    if (hwconsole::ConsoleContext().debugger &&
        hwconsole::ConsoleContext().debugger == debug_mgr_.BoardDebugger())
        hwconsole::ConsoleContext() = {};
    if (hwconsole::ConsoleContext().window == &batch_console_)
        hwconsole::ConsoleContext().window = nullptr;
    // The status bar goes with the frame.
    debug_mgr_.device_status = nullptr;
    MacAddressDialog() = nullptr;
    if (Host().command_line == frame_.get())
        Host().command_line = nullptr;
    docs_.reset();
    if (frame_)
        frame_->SetDebugWindows(nullptr);
    debug_windows_.reset();
    frame_.reset();
    CColoringLanguages::Release();
    if (Host().pump_events == PumpEvents)
        Host().pump_events = nullptr;
    if (Host().wait_cursor == CQtHost::SetWaitCursor)
        Host().wait_cursor = nullptr;
    if (qt_host_ && Host().prompt == qt_host_.get())
        Host().prompt = nullptr;
    if (qt_host_ && Host().chooser == qt_host_.get())
        Host().chooser = nullptr;
    if (qt_host_ && Host().colours == qt_host_.get())
        Host().colours = nullptr;
    if (batch_prompt_ && Host().prompt == batch_prompt_.get())
        Host().prompt = nullptr;
    if (old_box_ || qt_host_ || batch_prompt_)
        ErrorReporter().SetBox(old_box_);
}

void CForgedesk::SetDebugMgr(IFrameDebug* debug)
{
    debug_ = debug ? debug : &debug_mgr_;
    router_.SetTarget(CCommandRouter::kDebugMgr, debug_);
    if (frame_)
        frame_->SetDebugMgr(debug_);
}

void CForgedesk::UpdateCompilerInstalledSetting(CSettingsStore& store, bool settings_exist, bool installed)
{
    // On the very first start there is nothing to compare with.
    if (!settings_exist)
        return;
    std::string value = installed ? "1" : "0";
    if (store.GetString(CGuiWorkspaceMgr::kRootKey, "CompilerInstalled") == value)
        return;
    store.SetString(CGuiWorkspaceMgr::kRootKey, "CompilerInstalled", value);
    for (const char* workspace : {CGuiWorkspaceMgr::kBuildWorkspace, CGuiWorkspaceMgr::kDebugWorkspace})
        CGuiWorkspaceMgr::RemoveStoredBar(store, workspace, CGuiWorkspaceMgr::kWindowName,
                                          LoadString(IDS_TAB_BUILD));
    store.Save();
}

void CForgedesk::PurgeMenuBarState(CSettingsStore& store, bool settings_exist)
{
    const char* root = CGuiWorkspaceMgr::kRootKey;
    if (!settings_exist || (!store.HasSection(root) && store.SubSectionNames(root).empty()))
        return;
    uint32_t purged = 0;
    if (DecodeDword(store.GetString(root, "MenuBarPurged"), purged))
        return;
    for (const char* workspace : {CGuiWorkspaceMgr::kBuildWorkspace, CGuiWorkspaceMgr::kDebugWorkspace})
        CGuiWorkspaceMgr::RemoveStoredBar(store, workspace, CGuiWorkspaceMgr::kClassName,
                                          CGuiWorkspaceMgr::kMenuBarClass);
    store.SetString(root, "MenuBarPurged", EncodeDword(1));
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
    // A report from another thread is written by the GUI thread, which
    // owns the Build pane.
    QCoreApplication* qt = QCoreApplication::instance();
    if (qt && QThread::currentThread() != qt->thread()) {
        QMetaObject::invokeMethod(
            frame_.get(), [this, text] { LogBatchText(text); }, Qt::QueuedConnection);
        return;
    }
    // The Build pane, which a batch run also copies to standard error.
    build_.Output().Write(text);
}

void CForgedesk::InstallHost(bool batch)
{
    qt_host_ = std::make_unique<CQtHost>(frame_.get());
    Host().chooser = qt_host_.get();
    Host().colours = qt_host_.get();
    Host().pump_events = PumpEvents;
    Host().wait_cursor = CQtHost::SetWaitCursor;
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

void CForgedesk::ConnectDialogs()
{
    project_commands_.choose_new_project = [this](CNewProjectChoice& choice) {
        CNewProjectDlg dlg(frame_.get());
        if (dlg.exec() != QDialog::Accepted)
            return false;
        choice = {dlg.GetName(), dlg.GetLocation(), dlg.GetChipNames(), dlg.GetChipType()};
        return true;
    };
    project_commands_.run_system_configuration = [this](CSystemConfigCopies& copies) {
        CProject* project = projects_.GetCurrentProject();
        const CConfigContext context{debug_mgr_.IsDebugging(), debug_mgr_.HasSessionStarted(),
                                     AppFlags().later_revision_defs};
        return project && RunSystemConfigSheet(*project, copies, context, frame_.get());
    };
    debug_mgr_.run_simulation_options = [this](CSimOptionsCopies& copies) {
        CProject* project = projects_.GetCurrentProject();
        const CConfigContext context{debug_mgr_.IsDebugging(), debug_mgr_.HasSessionStarted(),
                                     AppFlags().later_revision_defs};
        return project && RunSimOptionsSheet(*project, copies, context, frame_.get());
    };
    // Execution coverage and the statistics sheet.
    debug_mgr_.run_execution_coverage = [this](CProject& project, CExecCoverageOptions& options) {
        RunExecutionCoverage(
            project, options, [this] { debug_mgr_.UpdateCoverage(); }, frame_.get());
    };
    debug_mgr_.run_statistics = [this](CSimDebugger& debugger, bool& show_custom,
                                       std::vector<std::string>& names) {
        if (CProject* project = projects_.GetCurrentProject())
            RunStatisticsSheet(*project, debugger, show_custom, names, frame_.get());
    };
    build_commands_.run_settings_sheet = [this](CBuildSettings& copy, const std::function<void()>& apply) {
        CBuildSettingsPropSheet sheet(copy, frame_.get());
        sheet.on_apply = apply;
        sheet.exec();
    };
    // The ZE Rav device simulation's dialogs and status bar.
    debug_mgr_.device_status = &frame_->GetDeviceStatusBar()->Status();
    frame_->device_status_available = [this] { return debug_mgr_.IsQzBusStatusAvailable(); };
    debug_mgr_.run_devices_and_ports = [this](std::vector<std::unique_ptr<CQzBusConfigInfo>>& configs,
                                              const std::string& project_dir) {
        CConfigureQzBusDlg dialog(configs, project_dir, frame_.get());
        return dialog.exec() == QDialog::Accepted;
    };
    debug_mgr_.run_port_io = [this](std::vector<std::unique_ptr<CQzBusConnections>>& sets,
                                    CDataStreamsMgr& streams, bool debugging) {
        CStreamsMapDlg dialog(sets, streams, debugging, frame_.get());
        return dialog.exec() == QDialog::Accepted;
    };
    debug_mgr_.run_qzbus_options = [](CQzBusSheetOptions& copy, bool debugging) {
        CQzBusSimOptionsSheet sheet(copy, debugging, nullptr);
        return sheet.exec() == QDialog::Accepted;
    };
    // The Ethernet header page's "Advanced..." over one address's rule.
    MacAddressDialog() = [](CMacAddrSource& rule, QWidget* parent) {
        CMacAddrDlg dialog(rule, parent);
        return dialog.exec() == QDialog::Accepted;
    };
    build_commands_.selected_source = [this](std::string& path) {
        return frame_ && frame_->GetSelectedMicrocodeSourcePath(path);
    };
    build_commands_.selected_c_source = [this](std::string& path) {
        return frame_ && frame_->GetSelectedCSourcePath(path);
    };
}

void CForgedesk::ShowSplash()
{
    QPixmap picture(360, 140);
    picture.fill(QColor(0, 0, 128));
    QPainter painter(&picture);
    painter.setPen(Qt::white);
    QFont font = painter.font();
    font.setPointSize(18);
    font.setBold(true);
    painter.setFont(font);
    painter.drawText(picture.rect(), Qt::AlignCenter, LoadString(IDS_MAIN_TITLE));
    painter.end();
    splash_ = std::make_unique<QSplashScreen>(picture);
    splash_->show();
    QTimer::singleShot(1000, splash_.get(), &QWidget::close);
}

bool CForgedesk::InitInstance(const std::vector<std::string>& args)
{
    CCmdLineInfo info = ParseCommandLine(args);
    std::string argument;
    ShellAction action = ClassifyShellCommand(info, argument);
    // Nobody watches a batch run start.
    if (action != ShellAction::RunBatch)
        ShowSplash();
    std::string folder = platform::program_dir();
    std::error_code ec;
    AppFlags().later_revision_defs = std::filesystem::exists(folder + "uword5.def", ec);
    AppFlags().compiler_installed = DetectCompilerInstalled();
    bool settings_exist = settings_.Load();
    UpdateCompilerInstalledSetting(settings_, settings_exist, AppFlags().compiler_installed);
    PurgeMenuBarState(settings_, settings_exist);
    projects_.Attach(&settings_);
    recent_files_.ReadList(settings_);

    AppFlags().remote_simulation = info.remote_simulation;
    AppFlags().allow_plugins = info.allow_plugins;

    frame_ = std::make_unique<CMainFrame>(router_, projects_, build_, debug_);
    docs_ = std::make_unique<CDocManager>(*frame_);
    frame_->open_document = [this](const std::string& path) {
        return docs_->OpenDocumentFile(path) != nullptr;
    };
    new_document = [this](int type_id) { return docs_->NewDocument(type_id) != nullptr; };
    debug_mgr_.Attach(projects_, build_, &settings_, frame_.get());
    frame_->SetSettings(&settings_);
    frame_->resize(1024, 720);
    ConnectDialogs();
    InstallHost(action == ShellAction::RunBatch);
    // The debug windows exist once the frame does; "exit" in a batch run
    // closes the frame.
    debug_mgr_.AttachMainFrame();
    debug_mgr_.on_exit_request = [this] { frame_->RequestClose(); };
    hwconsole::ConsoleContext().close_main_window = [this] { frame_->RequestClose(); };
    // The code windows, the Data Watch window and the window layouts; the
    // frame comes back as it was left.
    debug_windows_ = std::make_unique<CDebugWindows>(*frame_, debug_mgr_, build_, &settings_);
    frame_->SetDebugWindows(debug_windows_.get());
    debug_windows_->LoadStartupLayouts();
    // Execute Script runs the file selected in the workspace or the active
    // document.
    debug_mgr_.selected_file = [this] {
        std::string path;
        return frame_->GetSelectedFilePath(path) ? path : std::string();
    };
    // A batch run's simulator output goes to standard error with its build
    // output; there is no Command Line window to show it.
    if (action == ShellAction::RunBatch &&
        (!Host().command_line || Host().command_line == debug_windows_->Console().CommandLineBar())) {
        Host().command_line = frame_.get();
        frame_->on_sim_output_shown = [this] { debug_mgr_.OnOutputShown(); };
        hwconsole::ConsoleContext().window = &batch_console_;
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
        if (!std::filesystem::exists(argument, ec))
            ErrorReporter().ReportFormatted(IDS_FILE_DOESNT_EXIST, argument);
        break;
    }
    frame_->show();
    RegisterColoringLanguages(folder);
    // A document named on the command line opens once the languages that
    // colour it are there.
    if (action == ShellAction::OpenDocument && std::filesystem::exists(argument, ec))
        OpenDocumentFile(argument);
    tips_.Load(folder + "Forgedesk.tip");
    tips_.ReadSettings(settings_);
    if (tips_.show_at_startup && !tips_.Tips().empty() && action != ShellAction::RunBatch)
        ShowTipOfTheDay(false);
    return true;
}

bool CForgedesk::OpenDocumentFile(const std::string& path)
{
    if (!frame_ || !frame_->open_document || !frame_->open_document(path))
        return false;
    recent_files_.Add(path);
    recent_files_.WriteList(settings_);
    settings_.Save();
    return true;
}

void CForgedesk::ShowTipOfTheDay(bool modal)
{
    tips_.ReadSettings(settings_);
    auto take_back = [this] {
        tips_.WriteSettings(settings_);
        settings_.Save();
    };
    if (modal) {
        CTipDlg dlg(tips_, frame_.get());
        dlg.exec();
        take_back();
        return;
    }
    startup_tip_ = std::make_unique<CTipDlg>(tips_, frame_.get());
    QObject::connect(startup_tip_.get(), &QDialog::finished, startup_tip_.get(), take_back);
    startup_tip_->show();
}

void CForgedesk::OnFileOpen()
{
    std::vector<std::string> paths;
    // Microcode sources are the filter shown first.
    if (!CFileSelectionDlg(".uc", OpenFilter(DocumentTypes(AppFlags().compiler_installed)), "", 0, 0, true, 1)
             .Choose(paths))
        return;
    for (const std::string& path : paths)
        OpenDocumentFile(path);
}

void CForgedesk::OnFileNew()
{
    if (!new_document || !Host().prompt)
        return;
    // The types as the list offers them, by the names of their new files.
    std::vector<CDocType> types = DocumentTypes(AppFlags().compiler_installed);
    std::vector<std::string> names;
    for (const CDocType& t : types)
        names.push_back(t.new_name);
    int chosen = Host().prompt->ChooseItem("New", names);
    if (chosen >= 0 && chosen < static_cast<int>(types.size()))
        new_document(types[static_cast<size_t>(chosen)].id);
}

void CForgedesk::OnRecentFile(int index)
{
    if (index < 0 || index >= recent_files_.GetSize())
        return;
    std::string path = recent_files_[index];
    if (OpenDocumentFile(path))
        return;
    // A file that no longer opens leaves the list.
    for (int i = 0; i < recent_files_.GetSize(); ++i)
        if (recent_files_[i] == path) {
            recent_files_.Remove(i);
            break;
        }
    recent_files_.WriteList(settings_);
    settings_.Save();
}

void CForgedesk::OnFilePrintSetup()
{
    // The dialog works on a copy: Cancel leaves the page as it was.
    CPageSettings page = page_setup_;
    if (Host().prompt && Host().prompt->SetUpPage(page))
        page_setup_ = page;
}

bool CForgedesk::OnCommand(int id)
{
    using namespace cmd;
    if (id >= kRecentFile && id <= kRecentFile4) {
        OnRecentFile(id - kRecentFile);
        return true;
    }
    switch (id) {
    case kAbout: CAboutDlg(frame_.get()).exec(); return true;
    case kTipOfTheDay: ShowTipOfTheDay(true); return true;
    case kOpen: OnFileOpen(); return true;
    case kNew: OnFileNew(); return true;
    case kPrintSetup: OnFilePrintSetup(); return true;
    default: return false;
    }
}

bool CForgedesk::OnUpdate(CCmdUI& ui)
{
    using namespace cmd;
    if (ui.id >= kRecentFile && ui.id <= kRecentFile4) {
        // Without a list the first entry is there, disabled; the list's
        // entries take its place.
        int index = ui.id - kRecentFile;
        bool filled = index < recent_files_.GetSize();
        ui.Enable(filled);
        ui.SetText(filled ? std::to_string(index + 1) + " " + recent_files_[index]
                          : (index == 0 ? std::string("Recent File") : std::string()));
        return true;
    }
    switch (ui.id) {
    case kAbout:
    case kTipOfTheDay:
    case kPrintSetup: ui.Enable(true); return true;
    // Documents open and are made by their types' windows.
    case kOpen: ui.Enable(frame_ && frame_->open_document != nullptr); return true;
    case kNew: ui.Enable(new_document != nullptr); return true;
    default: return false;
    }
}
