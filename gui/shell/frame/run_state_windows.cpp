/*
 * Builds the Thread History and Thread Status docks and connects them to the debug manager, the
 * code windows and the frame. User actions come out of the windows through callbacks set in the
 * constructor; session data goes in through two link objects that the host and both debuggers
 * point to. A session start fills both windows from the project's chips, and closing the project
 * empties them. The chosen chip, the polling options and the history live in the debug workspace,
 * which the windows share. The destructor withdraws the callbacks and links before it deletes the
 * docks.
 */
#include "gui/shell/frame/run_state_windows.h"

#include "gui/board/windows/small_dialogs.h"
#include "gui/debug/chip.h"
#include "gui/debug/session/debug_mgr.h"
#include "gui/debug/windows/thread_wnd.h"
#include "gui/shell/core/host.h"
#include "gui/shell/core/strings.h"
#include "gui/shell/frame/commands.h"
#include "gui/shell/frame/main_frame.h"
#include "gui/shell/frame/workspace_wnd.h"
#include "gui/shell/project/project.h"
#include "gui/views/windows/history_bar.h"
#include "gui/views/windows/session_links.h"
#include "gui/views/windows/thread_status_bar.h"
#include "gui/views/windows/thread_views.h"

#include <QDockWidget>

namespace {

// Wraps the content in a dock that starts hidden; OnCommand shows it later.
QDockWidget* MakeDock(CMainFrame& frame, int caption, QWidget* content)
{
    auto* dock = new QDockWidget(QString::fromUtf8(LoadString(caption)), &frame);
    // Qt saves and restores dock layouts by object name, so the name is the caption's number and
    // does not depend on the caption's text.
    dock->setObjectName(QString::number(caption));
    dock->setAllowedAreas(Qt::AllDockWidgetAreas);
    // The dock becomes the content's owner, so deleting the dock deletes the window in it.
    content->setParent(dock);
    dock->setWidget(content);
    frame.addDockWidget(Qt::BottomDockWidgetArea, dock);
    frame.resizeDocks({dock}, {150}, Qt::Vertical);
    dock->hide();
    return dock;
}

}  // namespace

bool RenameThread(CThread& thread, const std::string& chip_name, int engine, int context, QWidget* parent)
{
    // A thread without a given name passes an empty one, so the dialog can tell it from the
    // default name, which goes in separately.
    CRenameThreadDlg dlg(thread.HasGivenName() ? thread.GetName() : std::string(), chip_name, engine, context,
                         thread.GetDefaultName(), parent);
    if (dlg.exec() != QDialog::Accepted)
        return false;
    thread.SetName(dlg.Name());
    return true;
}

// Ends by publishing the links, when both windows exist and their callbacks are set.
CRunStateWindows::CRunStateWindows(CMainFrame& frame, CDebugMgr& debug, CThreadWindowMgr& code_windows,
                                   CSettingsStore* settings)
    : frame_(frame), debug_(debug), code_windows_(code_windows), settings_(settings)
{
    CDebugWorkspace& w = debug.Options().Workspace();
    // The bar works on the workspace's own history objects through these pointers, so the
    // workspace must outlive it.
    history_ = new CThreadHistoryBar(&w.thread_history, &w.queue_history);
    // The settings store may be null; nothing is then loaded here or saved in the destructor.
    if (settings_)
        history_->LoadSettings(*settings_);
    history_->ApplyColors(debug.GetDisplayOptions().state_colors, w.thread_history.colors);
    history_->state_colors_chosen = [this](const CExecStateColors& c) { debug_.SetExecutionStateColors(c); };
    history_->on_chip_selected = [this](const std::string& name) { SelectChip(name); };
    // The history window names a chip by text, not by pointer. The name is looked up at each call,
    // so one no longer in the project does nothing.
    history_->show_execution_point = [this](const std::string& chip, int engine, int context, int address) {
        if (CChip* c = FindChip(chip))
            code_windows_.ShowExecutionPoint(c->GetThread(engine, context), static_cast<uint32_t>(address));
    };
    history_->show_history_instruction = [this](const std::string& chip, int engine, int context,
                                                int address) {
        if (CChip* c = FindChip(chip))
            code_windows_.ShowHistoryInstruction(c->GetThread(engine, context),
                                                 static_cast<uint32_t>(address));
    };
    history_->open_thread_window = [this](const std::string& chip, int engine, int context) {
        if (CChip* c = FindChip(chip))
            code_windows_.ShowThreadWindow(c->GetThread(engine, context));
    };
    history_dock_ = MakeDock(frame, IDS_BAR_HISTORY, history_);

    CThreadStatusCtrlBar::Hooks hooks;
    // The status window hands back const chips, but opening or renaming a thread needs a mutable
    // one. The chips it was given in OnSessionStarting were mutable, so the cast only restores
    // that.
    auto chip_of = [](const CChip* chip) { return const_cast<CChip*>(chip); };
    // With no chip the list is empty.
    hooks.engine_titles = [](const CChip* chip) {
        std::vector<std::string> titles;
        for (int e = 0; chip && e < CChip::kEngines; ++e)
            titles.push_back(chip->GetEngine(e).GetTitle());
        return titles;
    };
    // The array has four entries whatever the chip; with no chip they stay empty strings.
    hooks.thread_names = [](const CChip* chip, int engine) {
        std::array<std::string, 4> names;
        for (int c = 0; chip && c < 4; ++c)
            names[static_cast<size_t>(c)] = chip->GetEngine(engine).GetThread(c).GetDisplayName();
        return names;
    };
    // Gives false without a session or an active debugger, and otherwise what the debugger's
    // refresh returns.
    hooks.refresh_status = [this] {
        CDebugger* d = debug_.GetActiveDebugger();
        return debug_.IsDebugging() && d && d->RefreshThreadStatus(false, false, true);
    };
    // The link is made after the status window that holds this hook, so it is still null if the
    // hook is called during construction.
    hooks.chip_shown = [this](const CChip* chip) {
        if (status_link_)
            status_link_->ShowChip(chip);
    };
    hooks.chip_picked = [this](const std::string& name) { SelectChip(name); };
    hooks.open_thread_window = [this, chip_of](const CChip* chip, int engine, int context) {
        if (chip)
            code_windows_.ShowThreadWindow(chip_of(chip)->GetThread(engine, context));
    };
    // True only when there is a chip and the user accepted the dialog.
    hooks.rename = [this, chip_of](const CChip* chip, int engine, int context) {
        return chip && RenameThread(chip_of(chip)->GetThread(engine, context), chip->GetName(), engine,
                                    context, &frame_);
    };
    hooks.relayout_labels = [this] { history_->RelayoutLabels(); };
    // Goes out as a command through the frame instead of calling EditStatusPolling directly.
    hooks.status_polling = [this] { frame_.OnCmdMsg(cmd::kStatusPolling); };
    // Writes the new polling values into the workspace's options, where OnSessionStarting reads
    // them for the next session.
    hooks.polling_changed = [this](bool on, int interval) {
        CThreadStatusPolling& p = debug_.Options().Workspace().polling;
        p.enabled = on;
        p.interval = interval;
    };
    status_ = new CThreadStatusCtrlBar(hooks);
    status_dock_ = MakeDock(frame, IDS_BAR_THREAD_STATUS, status_);

    // The workspace's Threads tab shows, hides and renames threads.
    frame.GetWorkspace()->ThreadView()->SetRelayoutHooks([this] { history_->RelayoutRows(); },
                                                         [this] { history_->RelayoutLabels(); });

    // The session reaches the windows through these.
    history_link_ = std::make_unique<CHistoryBarLink>(history_);
    status_link_ = std::make_unique<CThreadStatusLink>(status_->StatusWindow());
    // The host and the debuggers get plain pointers while this object keeps ownership, so the
    // destructor has to take them back.
    Host().history_bar = history_link_.get();
    // Both debuggers get the same view, so local and remote sessions feed one status window.
    debug.LocalDebugger().SetThreadStatusView(status_link_.get());
    debug.RemoteDebugger().SetThreadStatusView(status_link_.get());
}

// The order matters: hooks and links go first so that nothing calls into a window being destroyed,
// then the settings are saved while the history window still exists, and the docks go last with
// their contents.
CRunStateWindows::~CRunStateWindows()
{
    frame_.GetWorkspace()->ThreadView()->SetRelayoutHooks(nullptr, nullptr);
    debug_.LocalDebugger().SetThreadStatusView(nullptr);
    debug_.RemoteDebugger().SetThreadStatusView(nullptr);
    // Cleared only if it is still this object's link, so a link registered by someone else stays.
    if (Host().history_bar == history_link_.get())
        Host().history_bar = nullptr;
    if (settings_)
        history_->SaveSettings(*settings_);
    delete status_dock_;
    delete history_dock_;
}

// Compares the whole name and returns the first match. Null means no project or no such chip, and
// callers must expect it.
CChip* CRunStateWindows::FindChip(const std::string& name) const
{
    CProject* project = debug_.GetProject();
    if (!project)
        return nullptr;
    for (CChip* chip : project->ChipPointers())
        if (chip->GetName() == name)
            return chip;
    return nullptr;
}

// Does nothing without a project. The chip lists are handed over before a chip is selected,
// because the selection is made by name among them.
void CRunStateWindows::OnSessionStarting()
{
    CProject* project = debug_.GetProject();
    if (!project)
        return;
    CDebugWorkspace& w = debug_.Options().Workspace();
    std::vector<CThreadHistoryBar::Chip> history_chips;
    std::vector<CThreadStatusCtrlBar::Chip> status_chips;
    for (CChip* chip : project->ChipPointers()) {
        // The functions read names and labels from the chip when called, so a rename shows up
        // without a new list. They hold the chip's pointer, which must stay valid until the
        // windows get another list.
        auto names = [chip](int engine, int context) {
            return chip->GetThread(engine, context).GetDisplayName();
        };
        auto labels = [chip](int engine, std::vector<CCodeLabel>& l) {
            return chip->GetEngine(engine).GetSourceLabels(l);
        };
        history_chips.push_back(
            {chip->GetName(), &chip->ThreadHistory(), &chip->QueueHistory(), names, labels});
        // The session has its images now: labels kept by name (from the
        // options file) find their words.
        chip->ThreadHistory().RefreshCodeLabels();
        status_chips.push_back({chip->GetName(), chip});
    }
    history_->SetProject(std::move(history_chips));
    status_->SetProject(std::move(status_chips));
    // The polling the project's options name.
    status_->SetPolling(w.polling.enabled, w.polling.interval);
    // The chip the project's options name, else the first.
    if (w.history_chip) {
        history_->SelectChip(w.history_chip->GetName());
        status_->SelectChip(w.history_chip->GetName());
    }
    // The graph gets its own copy of the number format here, at each session start.
    history_->Graph()->SetHexadecimal(debug_.hexadecimal_data);
    history_->OnDebugStart();
    status_->OnDebugStart();
    // The board's engines have no history: the window waits for a
    // simulation.
    if (debug_.IsHardwareMode())
        history_dock_->hide();
}

// Brings the history up to its final state and stops the polling timer, but leaves the chips in
// place, so the windows can still be read after the session.
void CRunStateWindows::OnSessionStopped()
{
    history_->RefreshHistory();
    history_->HideLegend();
    status_->StopPollTimer();
}

void CRunStateWindows::OnHistoryReload()
{
    history_->RefreshHistory();
}

// The lists hold pointers to the project's chips and their histories, so they must be emptied
// before those objects are used again or destroyed.
void CRunStateWindows::OnProjectClosed()
{
    history_->SetProject({});
    status_->SetProject({});
}

void CRunStateWindows::OnColorsChanged()
{
    history_->ApplyColors(debug_.GetDisplayOptions().state_colors,
                          debug_.Options().Workspace().thread_history.colors);
}

// Both windows report a chip choice here, so this is where they are kept on the same chip. An
// unknown name is still passed to the windows, but the workspace's chip becomes null and
// chip_chosen is told null.
void CRunStateWindows::SelectChip(const std::string& name)
{
    history_->SelectChip(name);
    status_->SelectChipFromPeer(name);
    CChip* chip = FindChip(name);
    debug_.Options().Workspace().history_chip = chip;
    // Calling an empty std::function throws, so the callback is tested first.
    if (chip_chosen)
        chip_chosen(chip);
}

// The dialog edits copies of the window's present values, so Cancel changes nothing. The
// workspace's options are not written here; the polling_changed hook does that.
void CRunStateWindows::EditStatusPolling()
{
    bool on = false;
    int interval = 0;
    status_->GetPolling(on, interval);
    CStatusPollingDlg dlg(on, interval, &frame_);
    if (dlg.exec() != QDialog::Accepted)
        return;
    dlg.GetOptions(on, interval);
    status_->SetPolling(on, interval);
}

// A known command returns true even when no suitable session runs and nothing is toggled, so it
// counts as handled. History needs a simulation, while thread status accepts any debug session.
bool CRunStateWindows::OnCommand(int id)
{
    switch (id) {
    case cmd::kViewHistory:
        if (debug_.IsSimulationDebugging())
            history_dock_->setVisible(!history_dock_->isVisible());
        return true;
    case cmd::kViewThreadStatus:
        if (debug_.IsDebugging())
            status_dock_->setVisible(!status_dock_->isVisible());
        return true;
    default: return false;
    }
}

// The enabling conditions repeat those in OnCommand and must change together with them. The check
// mark is read from the dock itself, so it stays right when the dock is hidden by other means.
bool CRunStateWindows::OnUpdate(CCmdUI& ui)
{
    switch (ui.id) {
    case cmd::kViewHistory: {
        ui.Enable(debug_.IsSimulationDebugging());
        ui.SetCheck(history_dock_->isVisible());
        // The idle update also tells the window whether the simulator
        // runs: no tips, no cursor drags then.
        CDebugger* d = debug_.GetActiveDebugger();
        // There may be no active debugger, so the pointer is tested before it is asked; the window
        // is then told that nothing runs.
        history_->SetSimulatorRunning(debug_.IsSimulationDebugging() && d && d->IsRunning());
        return true;
    }
    case cmd::kViewThreadStatus:
        ui.Enable(debug_.IsDebugging());
        ui.SetCheck(status_dock_->isVisible());
        return true;
    default: return false;
    }
}
