/*
 * Runs debug sessions over a local simulator, a remote simulator and an optional board debugger,
 * one of which is active at a time. The mode and the project's options decide which one
 * ChooseActiveDebugger takes; StartDebugging then checks, loads and starts in a fixed order, and
 * StopDebugging takes the session down. Menu commands, breakpoint changes and script lines are
 * passed on to the active debugger. The manager also publishes the project, the element catalogue,
 * the active debugger and the image lookup in the shared element services. Attach supplies the
 * build and AttachMainFrame the element names, so both belong before the first session.
 */
#include "gui/debug/session/debug_mgr.h"

#include "gui/board/devsim/status_model.h"
#include "gui/debug/elements/element_services.h"
#include "gui/debug/session/session_strings.h"
#include "gui/debug/session/sim_options.h"
#include "gui/shell/build/build_mgr.h"
#include "gui/shell/core/app_flags.h"
#include "gui/shell/core/error.h"
#include "gui/shell/core/host.h"
#include "gui/shell/core/posted.h"
#include "gui/shell/core/strings.h"
#include "gui/shell/core/template_registry.h"
#include "gui/shell/project/project.h"
#include "gui/shell/project/project_mgr.h"

namespace {

constexpr const char* kBuildFirst =
    "One or more microcode executables are out-of-date or don't exist.\nDo you want to perform a build before "
    "starting debug?";

// The debug manager whose build gives the element model its engines' debug
// information (the program has one; tests make several in turn).
const CDebugMgr* debug_data_owner = nullptr;

}  // namespace

CDebugMgr::CDebugMgr()
{
    // The option's default until the settings are read.
    SetReportBreakpointHit(true);
    // Both simulators get the same breakpoint list and the same history collectors, so changing
    // between local and remote simulation loses neither.
    for (CSimDebugger* d : {static_cast<CSimDebugger*>(&local_), static_cast<CSimDebugger*>(&remote_)}) {
        d->SetBreakpoints(&Breakpoints());
        d->Manager().AttachCollectors(&options_.Workspace().thread_history,
                                      &options_.Workspace().queue_history);
        // The on_exit_request tested inside is the manager's own callback, not the debugger's
        // member being assigned here. It is looked up when the simulator asks to exit, so it may
        // be set after construction.
        d->on_exit_request = [this] {
            // Only a batch run ends on "exit"; otherwise the user is told.
            if (AppFlags().batch_run && on_exit_request)
                on_exit_request();
            else
                AskUser(session_text::kNoExit, Buttons::Ok, BoxIcon::Information);
        };
    }
}

// Takes back only what still points at this manager. Another manager may have published its own
// catalogue, debugger or image lookup since, and clearing those would cut off a live one.
CDebugMgr::~CDebugMgr()
{
    if (IsOwnDebugger(ElementServices().debugger.load()))
        ElementServices().debugger = nullptr;
    if (ElementServices().catalog == &catalog_) {
        ElementServices().catalog = nullptr;
        SetWatchElementNames(nullptr);
    }
    // The published lookup is a callable that holds this and cannot be compared with a pointer, so
    // debug_data_owner records whose it is. Left in place, it would call into a destroyed manager.
    if (debug_data_owner == this) {
        ElementServices().engine_debug_data = nullptr;
        debug_data_owner = nullptr;
    }
}

void CDebugMgr::Attach(CProjectMgr& projects, CBuildMgr& build, CSettingsStore* settings,
                       IProjectViews* views)
{
    projects_ = &projects;
    build_ = &build;
    projects.SetDebugSide(this);
    build.Attach(&projects, this, views);
    local_.SetBuildMgr(&build);
    remote_.SetBuildMgr(&build);
    local_.Consent().Attach(settings);
    // A board debugger made before this call gets the build here; one made later gets it in
    // SetBoardDebuggerFactory. Either order of the two calls works.
    if (board_)
        board_->SetBuildMgr(&build);
    // The engines' debug information is the build's images.
    ElementServices().engine_debug_data = [this](const CChip& chip, int engine, CMicrostoreDebugData*& data) {
        // build_ is tested at each lookup, and a false result tells the element model that the
        // engine has no image data to offer.
        return build_ && build_->GetEngineImageData(chip, engine, data);
    };
    debug_data_owner = this;
}

void CDebugMgr::AttachMainFrame()
{
    local_.AttachMainFrame();
    remote_.AttachMainFrame();
    // The one element catalogue, read once with the alias file; the watches
    // and the element model look names up in it.
    catalog_.Load();
    // Published only after Load, so nobody looks a name up in a catalogue that has not been read
    // yet.
    SetWatchElementNames(&catalog_);
    ElementServices().catalog = &catalog_;
    LoadDebugOptions();
}

// ---- the display options ----------------------------------------------------------

namespace {

constexpr const char* kDebugOptionsKey = "DebugOptions";

}  // namespace

void CDebugMgr::LoadDebugOptions()
{
    // Everything goes back to its default first, so a key that does not open, or a value that is
    // missing or rejected below, leaves the default and not what an earlier load had set.
    display_ = CDebugDisplayOptions();
    bool report = true;
    display_uword_addresses = false;
    CRegKey key;
    if (key.Open(kDebugOptionsKey)) {
        std::vector<uint8_t> bytes;
        // A value of another length than its own is left at the default.
        if (key.ReadBinary("ExecutionStateColors", bytes))
            display_.state_colors.FromBytes(bytes);
        // One byte for each of the five pipe stages, nonzero meaning marked. A value of three
        // bytes, say, is ignored as a whole, so the loop cannot read past the end.
        if (key.ReadBinary("ShowPipeStage", bytes) && bytes.size() == 5)
            for (size_t i = 0; i < 5; ++i)
                display_.marked_stages[i] = bytes[i] != 0;
        uint32_t value = 0;
        // The stage must be an index from 0 to 4. A stored 4 is taken; a stored 5 is ignored and
        // the default stays. The test is made on the unsigned value, before the cast, so a huge
        // number cannot turn into a negative index.
        if (key.ReadDword("CurrentPCStage", value) && value < 5)
            display_.current_pc_stage = static_cast<int>(value);
        if (key.ReadDword("DisplayUwordAddrs", value))
            display_uword_addresses = value == 1;
        if (key.ReadDword("ReportBreakpoint", value))
            report = value == 1;
    }
    SetReportBreakpointHit(report);
    // Both simulators are told, not just the active one, so the stage is already right when the
    // other one is chosen later.
    local_.SetCurrentPcStage(display_.current_pc_stage);
    remote_.SetCurrentPcStage(display_.current_pc_stage);
    coverage_.LoadFromRegistry();
}

void CDebugMgr::SaveDebugOptions()
{
    // The coverage settings are not written here, because each of their setters stores its own
    // value at once. The value names and formats have to match those LoadDebugOptions reads: one
    // byte per stage, and 1 or 0 for the switches.
    CRegKey key;
    if (!key.Open(kDebugOptionsKey))
        return;
    key.WriteBinary("ExecutionStateColors", display_.state_colors.ToBytes());
    std::vector<uint8_t> stages;
    for (bool marked : display_.marked_stages)
        stages.push_back(marked ? 1 : 0);
    key.WriteBinary("ShowPipeStage", stages);
    key.WriteDword("CurrentPCStage", static_cast<uint32_t>(display_.current_pc_stage));
    key.WriteDword("DisplayUwordAddrs", display_uword_addresses ? 1 : 0);
    key.WriteDword("ReportBreakpoint", ReportsBreakpointHit() ? 1 : 0);
}

void CDebugMgr::SetExecutionStateColors(const CExecStateColors& colors)
{
    // Changes the record in memory and tells the listeners; the colours reach the settings only
    // through SaveDebugOptions.
    display_.state_colors = colors;
    if (on_display_options_changed)
        on_display_options_changed();
}

void CDebugMgr::ToggleDisplayUwordAddrs()
{
    display_uword_addresses = !display_uword_addresses;
    if (on_display_options_changed)
        on_display_options_changed();
}

bool CDebugMgr::IsDeviceSimDebugging() const
{
    return project_ && debugging_ && mode_ == 0 && project_->QzBusMgr().device_sim_enabled;
}

void CDebugMgr::EnableHistoryCollecting(bool on)
{
    CDebugWorkspace& w = options_.Workspace();
    // The early return matters when collecting is already off: the histories are emptied only on
    // the change from on to off, not on each repeated call.
    if (w.history_collecting == on)
        return;
    w.EnableHistoryCollecting(on);
    if (!on) {
        w.thread_history.ClearAll();
        w.queue_history.ClearAll();
    }
}

void CDebugMgr::SetHistoryCycles(int cycles)
{
    options_.Workspace().SetHistoryCycles(cycles);
}

bool CDebugMgr::FindToolTipText(int command, std::string& text)
{
    // The scripts are asked first, and only then the step command, whose text comes from the
    // active debugger. False means the text is left for someone else to supply.
    if (options_.Workspace().scripts.FindToolTipText(command, text))
        return true;
    if (command != kCmdStep || !active_)
        return false;
    text = active_->GetStepToolTip();
    return true;
}

bool CDebugMgr::FindStatusText(int command, std::string& text)
{
    if (options_.Workspace().scripts.FindStatusText(command, text))
        return true;
    if (command != kCmdStep || !active_)
        return false;
    text = active_->GetStepStatusText();
    return true;
}

CSimDebugger& CDebugMgr::GetSimDebugger()
{
    // The options are asked afresh at each call. Without foreign model options, or in a mode other
    // than remote simulation, the answer is the local simulator.
    const CForeignModelOptions* o = options_.GetForeignModelOptions();
    if (o && o->mode == CForeignModelOptions::kRemoteSimulation)
        return remote_;
    return local_;
}

// Hardware mode without a board debugger keeps a simulator active: the
// start refuses, and nothing else reaches it.
void CDebugMgr::ChooseActiveDebugger()
{
    // sim_ is set even when the board becomes active, so there is always a simulator to fall back
    // on when the board debugger is taken away.
    sim_ = &GetSimDebugger();
    SetActiveDebugger(mode_ == 1 && board_ ? static_cast<CDebugger*>(board_.get()) : sim_);
}

bool CDebugMgr::IsOwnDebugger(const CElementOperations* debugger) const
{
    // The null test comes first because board_ may be empty: without it, a null debugger would
    // equal board_.get() and count as one of ours.
    return debugger && (debugger == &local_ || debugger == &remote_ || debugger == board_.get());
}

// The element model's data tips and console states go through the active
// debugger's element operations (and a board's hits find it there); a
// debugger another owner made current (none of ours) stays.
void CDebugMgr::SetActiveDebugger(CDebugger* debugger)
{
    // The previous debugger is kept because it may be what the element services still hold;
    // comparing with it below lets the new one replace it. The callback runs only on a real change
    // and before the services are updated.
    CElementOperations* const previous = active_;
    active_ = debugger;
    if (on_active_debugger && debugger != previous)
        on_active_debugger(debugger);
    CElementOperations* const current = ElementServices().debugger.load();
    if (!current || current == previous || IsOwnDebugger(current))
        ElementServices().debugger = debugger;
}

void CDebugMgr::SetBoardDebuggerFactory(const BoardDebuggerFactory& factory)
{
    if (debugging_)
        return;
    // An active board debugger is about to be destroyed, so the simulator becomes active first.
    // Otherwise active_ and the element services would point at a deleted object. This is also why
    // the call is refused during a session.
    const bool was_active = board_ && active_ == board_.get();
    if (was_active)
        SetActiveDebugger(sim_);
    if (board_ && project_)
        board_->OnProjectClosed();
    // An empty factory, or one that returns null, simply removes the board debugger. A new one is
    // then given what its predecessor received over time: the build, the breakpoints, the
    // catalogue, the startup options and, if one is open, the project.
    board_ = factory ? factory() : nullptr;
    if (board_) {
        board_->SetBuildMgr(build_);
        board_->SetBreakpoints(&Breakpoints());
        board_->SetCatalog(&catalog_);
        const CDebugWorkspace& w = options_.Workspace();
        board_->SetStartupOptions(w.load_microcode, w.assume_ucode_loaded);
        if (project_)
            board_->OnProjectOpened(project_);
    }
    // Chosen again because in hardware mode the new board debugger should take over from the
    // simulator that stood in for it.
    ChooseActiveDebugger();
}

void CDebugMgr::SetSimulationMode()
{
    // The mode cannot change while a session runs, since the active debugger has to stay the one
    // that was started.
    if (mode_ == 0 || debugging_ || !project_)
        return;
    mode_ = 0;
    // mode_ and the project's simulation_mode say the same thing and change together: 0 goes with
    // true, 1 with false. The workspace learns of the change only in SaveOptionsFile.
    project_->QzBusMgr().simulation_mode = true;
    ChooseActiveDebugger();
}

void CDebugMgr::SetHardwareMode()
{
    if (mode_ == 1 || debugging_ || !project_)
        return;
    mode_ = 1;
    project_->QzBusMgr().simulation_mode = false;
    ChooseActiveDebugger();
}

void CDebugMgr::OnThreadStatusUpdate()
{
    // What the session's worker left for the GUI thread (a device's stop
    // condition, a failed read) is shown now that a command has ended; a
    // board has no worker and tracks no PCs.
    if (!active_)
        return;
    if (active_ == sim_)
        sim_->Manager().ShowPendingNotices();
    active_->RefreshThreadPCs();
}

// ---- the project -----------------------------------------------------------------

bool CDebugMgr::OnProjectOpened(CProject& project)
{
    project_ = &project;
    debugging_ = false;
    session_started_ = false;
    last_stop_thread_ = nullptr;
    // The options come first, because the mode, the foreign models and the board's startup options
    // below are all read from the workspace they fill.
    options_.OnProjectOpened(project);
    Breakpoints().side = this;
    // The status bar follows the step unit, whoever changes it (the options
    // page, a session's go_clk_domain).
    project.StartupOptions().on_step_unit_changed = [](int unit) {
        // The callback holds nothing of this manager and looks for the main frame when it is
        // called, so a step unit changed without a frame is dropped. The change is posted, not
        // handled inside the setter's call.
        if (!Host().main_frame)
            return;
        CPostedMessage m;
        m.number = kMsgStepUnitChanged;
        m.value = unit;
        Host().main_frame->Post(std::move(m));
    };
    // Only a stored 1 selects hardware; any other number falls back to simulation, so mode_ is 0
    // or 1 afterwards.
    mode_ = options_.Workspace().debug_mode == 1 ? 1 : 0;
    project.QzBusMgr().simulation_mode = mode_ == 0;
    // The plug-ins the options name are only remembered here: nothing is
    // loaded before a session starts, and then only with consent.
    local_.SetForeignModelOptions(options_.Workspace().foreign_models);
    remote_.SetRemoteNode(options_.Workspace().foreign_models.remote_sim_node);
    local_.OnProjectOpened(&project);
    remote_.OnProjectOpened(&project);
    if (board_) {
        const CDebugWorkspace& w = options_.Workspace();
        board_->SetStartupOptions(w.load_microcode, w.assume_ucode_loaded);
        board_->OnProjectOpened(&project);
    }
    ElementServices().project = &project;
    // Has to follow the lines that set mode_ and load the options, since the choice depends on
    // both.
    ChooseActiveDebugger();
    if (device_status)
        device_status->SetMgr(&project.QzBusMgr());
    return true;
}

void CDebugMgr::OnProjectClosed()
{
    // The session ends first, while the project, the options and the debuggers it uses are still
    // in place; only then are they closed one after the other.
    if (debugging_)
        StopDebugging(1);
    if (project_)
        project_->StartupOptions().on_step_unit_changed = nullptr;
    local_.OnProjectClosed();
    remote_.OnProjectClosed();
    if (board_)
        board_->OnProjectClosed();
    options_.OnProjectClosed();
    // Cleared only if it is still this project, so a project published by someone else in the
    // meantime is left alone. It has to be done before project_ is set to null below.
    if (ElementServices().project == project_)
        ElementServices().project = nullptr;
    if (device_status)
        device_status->ClearCurrentBus();
    project_ = nullptr;
    session_started_ = false;
    last_stop_thread_ = nullptr;
    mode_ = 0;
    // The local simulator is set directly instead of through ChooseActiveDebugger, because the
    // options that would decide the choice have just been closed.
    sim_ = &local_;
    SetActiveDebugger(&local_);
}

bool CDebugMgr::SaveOptionsFile(CProject& project)
{
    // While the project is open the current mode lives in mode_ alone, so it is copied into the
    // workspace just before the file is written.
    options_.Workspace().debug_mode = mode_;
    return options_.SaveOptionsFile(project);
}

// ---- sessions ----------------------------------------------------------------------

bool CDebugMgr::CheckHardwareConnections()
{
    // With three chips, no connection refuses the start with a warning, two connections ask
    // whether to go on, and three go on without a question. A project without chips has none
    // connected and is refused by the first test.
    size_t connected = 0;
    const std::vector<CChip*> chips = project_->ChipPointers();
    for (CChip* chip : chips)
        if (chip->GetHardwareConnection().kind != CHdwConnectionInfo::kNone)
            ++connected;
    if (connected == 0) {
        AskUser(session_text::kNoConnections, Buttons::Ok, BoxIcon::Warning);
        return false;
    }
    return connected == chips.size() ||
           AskUser(session_text::kSomeConnections, Buttons::YesNo, BoxIcon::Question) == Answer::Yes;
}

// Everything that can refuse early, from the build and the connections to the plug-ins, comes
// before the windows change and the images are loaded, so a refusal there leaves no session half
// open. True is returned only once the debugger's own StartSession has succeeded.
bool CDebugMgr::StartDebugging()
{
    if (debugging_ || !project_)
        return false;
    if (mode_ == 1 && !board_) {
        ErrorReporter().ReportText(session_text::kNoHardware);
        return false;
    }
    if (build_ && build_->IsBuildNeeded()) {
        // Yes goes on only if the build succeeds, No starts with the images as they are, and any
        // other answer gives up the start.
        switch (AskUser(kBuildFirst, Buttons::YesNoCancel, BoxIcon::Question)) {
        case Answer::Yes:
            if (!build_->BuildProject(*project_, false))
                return false;
            break;
        case Answer::No: break;
        default: return false;
        }
    }
    // Chosen again so that the session runs on the debugger the mode and the options name now, not
    // the one named when the project was opened.
    ChooseActiveDebugger();
    if (mode_ == 1) {
        if (!CheckHardwareConnections())
            return false;
        const CDebugWorkspace& w = options_.Workspace();
        // Given to the board once more because the workspace's options may have changed since the
        // project was opened.
        board_->SetStartupOptions(w.load_microcode, w.assume_ucode_loaded);
        // The connections open here and the board's memory sizes are
        // taken; a board that does not answer ends the start.
        if (!board_->PrepareSession())
            return false;
    } else {
        local_.SetForeignModelOptions(options_.Workspace().foreign_models);
        remote_.SetRemoteNode(options_.Workspace().foreign_models.remote_sim_node);
        // The plug-ins are loaded here, before the session, so that the
        // session registers their hooks; a refusal ends the start.
        if (active_ == &local_ && !local_.PrepareSession())
            return false;
    }
    if (windows)
        windows->OnDebugLayout();
    if (build_)
        build_->LoadImageFiles();
    ResolveAllBreakpoints();
    // The device status bar has nothing to show without the device
    // simulation; otherwise it stays as the user left it.
    if (device_status && (mode_ == 1 || !project_->QzBusMgr().device_sim_enabled))
        device_status->ShowBar(false);
    // From here on the commands reach the active debugger, and the mode and the board debugger can
    // no longer be changed. session_started_ follows only at the end, when the debugger is really
    // running its session.
    debugging_ = true;
    if (on_debugging_started)
        on_debugging_started();
    if (windows)
        windows->OnSessionStarting();
    // The session's execution coverage starts from nothing, before the
    // sampler counts.
    CExecCoverageOptions::ResetCoverage(*project_);
    if (windows)
        windows->OnProjectLayout();
    // Pumping lets the new layout paint before a start that may take long. User commands can run
    // inside this call; debugging_ is already true by then, so a second StartDebugging returns at
    // once.
    if (Host().pump_events)
        Host().pump_events();
    if (!active_->StartSession())
        return false;
    if (Host().pump_events)
        Host().pump_events();
    if (windows)
        windows->OnSessionStarted();
    session_started_ = true;
    if (device_status)
        device_status->BeginSession(mode_ == 1);
    active_->RefreshThreadStatus(true, true, true);
    return true;
}

void CDebugMgr::StopDebugging(int flag)
{
    if (!debugging_)
        return;
    // The counts of the session start again; the cycle is read while the
    // simulation is still there.
    UpdateCoverage();
    // The stop command passes 0 and the closing of the project passes 1; the debugger receives
    // this as a plain true or false.
    active_->StopSession(flag != 0);
    // The windows that show the session's images and values go before the
    // images do.
    if (windows) {
        windows->OnSessionStopping();
        windows->OnSessionStopped();
    }
    if (build_)
        build_->UnloadImageFiles();
    if (projects_)
        projects_->EndQzBusPortSessions();
    if (device_status)
        device_status->EndSession();
    // Cleared last, so that code called during the steps above still sees a session, and a call
    // after the end returns at the top.
    debugging_ = false;
}

bool CDebugMgr::ExecuteCommand(const std::string& line, int timeout_ms, bool silent)
{
    if (!debugging_ || !active_)
        return false;
    // The flag is turned round: the debugger's last parameter asks for an update after the
    // command, which is just what a silent command leaves out.
    return active_->ExecuteCommand(line, timeout_ms, !silent);
}

void CDebugMgr::OnBreakpointEvent(CThread* thread, uint32_t address)
{
    // Recorded before the null test, so a stop without a thread also replaces the last one and no
    // older thread is taken for the latest stop.
    last_stop_thread_ = thread;
    last_stop_address_ = address;
    if (!thread)
        return;
    // The thread's window shows the line before the report asks about it.
    if (windows)
        windows->OnBreakpointHit(*thread, address);
    // The board paused its engines on the library's thread: the windows
    // show where they stand before the report asks about it.
    if (debugging_ && board_ && active_ == board_.get())
        board_->OnBreakpointStopped();
    thread->ReportBreakpointHit(static_cast<int>(address));
}

void CDebugMgr::SaveLayoutOnClose()
{
    if (debugging_ && windows)
        windows->OnFrameClosing();
}

// The thread's report of a stop reads the option where the element model
// keeps it.
bool CDebugMgr::ReportsBreakpointHit() const
{
    return ElementServices().announce_breakpoints;
}

void CDebugMgr::SetReportBreakpointHit(bool on)
{
    ElementServices().announce_breakpoints = on;
}

void CDebugMgr::RefreshThreadStatus(bool all_chips, bool all_engines, bool redraw)
{
    (void)all_engines;
    if (debugging_ && active_)
        active_->RefreshThreadStatus(all_chips, redraw, true);
}

void CDebugMgr::OnSimReset()
{
    // Both simulators are told, whichever of them is active. The coverage comes last, so that its
    // counts start at the cycle the simulator gives after the reset.
    local_.OnSimulatorReset();
    remote_.OnSimulatorReset();
    if (windows) {
        windows->OnHistoryReload();
        windows->OnSimulatorStateChanged(true);
    }
    UpdateCoverage();
}

void CDebugMgr::OnSimRestored()
{
    // Unlike a reset, a restore does not call OnSimulatorReset, and the windows get false to tell
    // the two apart. The histories are reloaded in both cases.
    if (windows) {
        windows->OnHistoryReload();
        windows->OnSimulatorStateChanged(false);
    }
    UpdateCoverage();
}

void CDebugMgr::UpdateCoverage()
{
    if (project_)
        coverage_.UpdateCoverage(*project_, GetSimDebugger().GetCycleCount());
}

void CDebugMgr::OnExecutionCoverage()
{
    if (!IsSimulationDebugging() || active_->IsRunning() || !run_execution_coverage)
        return;
    run_execution_coverage(*project_, coverage_);
}

void CDebugMgr::OnStatistics()
{
    if (!IsSimulationDebugging() || active_->IsRunning() || !run_statistics)
        return;
    CSimDebugger& debugger = GetSimDebugger();
    // The figures are brought up to date before they are shown; the running test above ensures the
    // simulation is standing still at that point.
    debugger.RefreshStatistics();
    CDebugWorkspace& w = options_.Workspace();
    // The view works on copies of the two settings, and what it leaves in them is stored back into
    // the workspace when it returns.
    bool show = w.show_custom_stats;
    std::vector<std::string> names = w.custom_stat_names;
    run_statistics(debugger, show, names);
    w.show_custom_stats = show;
    w.custom_stat_names = std::move(names);
}

// ---- breakpoints ---------------------------------------------------------------

bool CDebugMgr::SetOnTarget(CLocationBreakpoint& breakpoint, bool& sequencing)
{
    return active_->SetBreakpoint(breakpoint, sequencing);
}

bool CDebugMgr::ClearOnTarget(CLocationBreakpoint& breakpoint)
{
    return active_->ClearBreakpoint(breakpoint);
}

bool CDebugMgr::ResolveLine(CMicroEngine& engine, int& line)
{
    CLocationBreakpoint probe(&engine, line);
    int code_line = line;
    if (GetSimDebugger().GetBreakpointAddress(probe, &code_line) < 0)
        return false;
    line = code_line;
    return true;
}

bool CDebugMgr::IsEngineLoaded(const CMicroEngine& engine)
{
    return active_->IsEngineLoaded(engine);
}

void CDebugMgr::UpdateWindows(CLocationBreakpoint& breakpoint)
{
    if (windows)
        windows->OnBreakpointChanged(breakpoint);
}

void CDebugMgr::ClearMarkers(CLocationBreakpoint& breakpoint)
{
    if (windows)
        windows->OnBreakpointCleared(breakpoint);
}

void CDebugMgr::ResolveAllBreakpoints()
{
    Breakpoints().ResolveAll();
    Breakpoints().UpdateAllWindows();
}

bool CDebugMgr::ToggleBreakpoint(CMicroEngine& engine, int& line, bool& is_set)
{
    // The list reaches the target and the windows through its side, so this is set before any
    // operation that may call back into this manager.
    Breakpoints().side = this;
    return Breakpoints().ToggleBreakpoint(&engine, line, is_set);
}

bool CDebugMgr::SetBreakpointAtLabel(CMicroEngine& engine, const std::string& label)
{
    CMicrostoreDebugData* data = nullptr;
    const CSourceLabel* found = nullptr;
    // The order of the tests matters: data is filled in by the image lookup and may be used for
    // the label only after that has succeeded.
    if (!build_ || !build_->GetEngineImageData(*engine.GetChip(), engine.GetNumber(), data) ||
        !data->FindLabel(label, found))
        return false;
    // The label gives an address, and the address gives the source line that a breakpoint needs. A
    // negative line means there is no source line to set it on.
    int line = data->GetLineOfAddress(found->address);
    if (line < 0)
        return false;
    CLocationBreakpoint* existing = nullptr;
    // An enabled breakpoint is already what the caller wants, and toggling it would change it. A
    // missing or disabled one goes to the toggle, and success is reported only if it ends up set.
    if (Breakpoints().Find(&engine, line, existing) && existing->enabled)
        return true;
    bool is_set = false;
    return ToggleBreakpoint(engine, line, is_set) && is_set;
}

bool CDebugMgr::EnableAllBreakpoints(bool on)
{
    Breakpoints().side = this;
    return on ? Breakpoints().EnableAll() : Breakpoints().DisableAll();
}

bool CDebugMgr::SetBreakpointContexts(CLocationBreakpoint& breakpoint, int mask)
{
    bool sequencing = false;
    // Marked as modified before the attempt, so the list counts as changed even when the new mask
    // is refused. The sequencing answer is not passed on to the caller.
    Breakpoints().modified = true;
    return breakpoint.SetContextMask(mask, sequencing, this);
}

bool CDebugMgr::SetBreakpointAllContexts(CLocationBreakpoint& breakpoint)
{
    bool sequencing = false;
    Breakpoints().modified = true;
    return breakpoint.SetAllContexts(sequencing, this);
}

void CDebugMgr::RemoveAllBreakpoints()
{
    Breakpoints().side = this;
    Breakpoints().RemoveAll();
}

// ---- commands -----------------------------------------------------------------------

bool CDebugMgr::OnCommand(int id)
{
    // Others get the command first: the added command handler, then the device simulation, and
    // only then the switch below. True means the command was dealt with, even if the state did not
    // allow it to do anything.
    if (more_commands && more_commands->OnCommand(id))
        return true;
    if (OnDeviceSimCommand(id))
        return true;
    switch (id) {
    case kCmdStartDebugging: StartDebugging(); return true;
    case kCmdStopDebugging: StopDebugging(0); return true;
    case kCmdGo:
        // The state is tested here as well as in OnUpdate, so a command that arrives without its
        // menu item, or after the session has ended, does nothing.
        if (debugging_)
            active_->Go();
        return true;
    case kCmdStep:
        if (debugging_)
            active_->Step();
        return true;
    case kCmdStop:
        if (debugging_)
            active_->Stop();
        return true;
    case kCmdReset:
        if (debugging_)
            active_->Reset();
        return true;
    case kCmdLoadMicrocode:
        if (debugging_)
            active_->LoadMicrocode();
        return true;
    case kCmdDisableAllBreakpoints: EnableAllBreakpoints(false); return true;
    case kCmdEnableAllBreakpoints: EnableAllBreakpoints(true); return true;
    case kCmdRemoveAllBreakpoints: RemoveAllBreakpoints(); return true;
    case kCmdSimulationMode: SetSimulationMode(); return true;
    case kCmdHardwareMode: SetHardwareMode(); return true;
    case kCmdReportBreakpointHit: SetReportBreakpointHit(!ReportsBreakpointHit()); return true;
    case kCmdSimulationOptions: OnSimulationOptions(); return true;
    case kCmdExecuteScript: {
        // Without a selected_file callback the name is empty, and the test below then drops the
        // command.
        const std::string file = selected_file ? selected_file() : std::string();
        if (debugging_ && active_->CanExecuteScript() && !file.empty())
            active_->ExecuteScript(file);
        return true;
    }
    case kCmdDisplayInstructionAddresses: ToggleDisplayUwordAddrs(); return true;
    case kCmdHexadecimalData:
        hexadecimal_data = !hexadecimal_data;
        if (data_watch)
            data_watch->RefreshValues();
        if (refresh_memory_watches)
            refresh_memory_watches();
        return true;
    case kCmdAddWatch:
        if (debugging_ && add_data_watch)
            add_data_watch();
        return true;
    case kCmdAddMemoryWatch:
        if (debugging_ && add_memory_watch)
            add_memory_watch();
        return true;
    case kCmdNewWatch:
    case kCmdEditWatchName:
    case kCmdEditWatchValue:
    case kCmdDeleteWatch:
    case kCmdSetBreakOnChange:
    case kCmdRemoveBreakOnChange: RunWatchCommand(id); return true;
    default:
        // The scripts are numbered from 0 in the order of their command ids, so the first id runs
        // script 0 and the next one script 1. OnUpdate uses the same subtraction, and both must
        // stay alike.
        if (id >= kCmdFirstCommandScript && id <= kCmdLastCommandScript) {
            if (CanExecuteCommand())
                options_.Workspace().scripts.Execute(id - kCmdFirstCommandScript,
                                                     [this](const std::string& line, bool update) {
                                                         active_->ExecuteCommand(line, 0, update);
                                                     });
            return true;
        }
        return false;
    }
}

void CDebugMgr::RunWatchCommand(int id)
{
    if (!debugging_ || !data_watch)
        return;
    // The window comes up for the command when it is hidden.
    if (!data_watch->IsShown())
        data_watch->ShowWindow();
    switch (id) {
    case kCmdNewWatch: data_watch->EditNewWatch(); break;
    case kCmdEditWatchName:
        // Each edit is checked again against the window, because showing it or changing its
        // selection may have altered what is possible since the menu was drawn.
        if (data_watch->CanEditName())
            data_watch->EditName();
        break;
    case kCmdEditWatchValue:
        if (data_watch->CanEditValue())
            data_watch->EditValue();
        break;
    case kCmdDeleteWatch:
        if (data_watch->CanDelete())
            data_watch->DeleteSelected();
        break;
    case kCmdSetBreakOnChange:
        if (data_watch->CanSetBreakOnChange())
            data_watch->SetBreakOnChange();
        break;
    case kCmdRemoveBreakOnChange:
        if (data_watch->CanRemoveBreakOnChange())
            data_watch->RemoveBreakOnChange();
        break;
    default: break;
    }
}

bool CDebugMgr::OnUpdate(CCmdUI& ui)
{
    if (more_commands && more_commands->OnUpdate(ui))
        return true;
    if (OnDeviceSimUpdate(ui))
        return true;
    const bool any_enabled = Breakpoints().AnyEnabled();
    const bool any_disabled = Breakpoints().AnyDisabled();
    switch (ui.id) {
    case kCmdStartDebugging: {
        // A session needs something to load, so starting is offered only when at least one linker
        // target has an engine linked. Without a project or build settings, links stays false.
        CBuildSettings* s = project_ ? project_->GetBuildSettings() : nullptr;
        bool links = false;
        if (s)
            for (const auto& l : s->linker_targets)
                links = links || l->AnyEngineLinked();
        ui.Enable(!debugging_ && project_ && links);
        return true;
    }
    case kCmdStopDebugging: ui.Enable(debugging_); return true;
    case kCmdGo: ui.Enable(debugging_ && active_->CanGo()); return true;
    case kCmdStop: ui.Enable(debugging_ && active_->CanStop()); return true;
    case kCmdLoadMicrocode: ui.Enable(debugging_ && active_->CanLoadMicrocode()); return true;
    case kCmdStep:
        ui.Enable(debugging_ && active_->CanStep());
        ui.SetText(active_->GetStepMenuText());
        return true;
    case kCmdReset: ui.Enable(debugging_ && project_ && active_->CanReset()); return true;
    case kCmdDisableAllBreakpoints:
    case kCmdRemoveAllBreakpoints:
        // Disabling and removing take breakpoints off the target, so they need an enabled one and
        // the debugger's leave to clear; enabling needs a disabled one and leave to set.
        ui.Enable(debugging_ && any_enabled && active_->CanClearBreakpoint());
        return true;
    case kCmdEnableAllBreakpoints:
        ui.Enable(debugging_ && any_disabled && active_->CanSetBreakpoint());
        return true;
    case kCmdExecuteScript:
        ui.Enable(debugging_ && active_->CanExecuteScript() && selected_file && !selected_file().empty());
        return true;
    case kCmdDisplayInstructionAddresses:
        ui.SetCheck(display_uword_addresses);
        ui.Enable(debugging_);
        return true;
    case kCmdHexadecimalData:
        ui.SetCheck(hexadecimal_data);
        ui.Enable(true);
        return true;
    case kCmdNewWatch:
    case kCmdAddWatch:
    case kCmdAddMemoryWatch: ui.Enable(debugging_); return true;
    case kCmdEditWatchName:
        // Editing works on the window's selection, so the window must be visible. A new watch
        // needs only the session, because RunWatchCommand brings a hidden window up.
        ui.Enable(debugging_ && data_watch && data_watch->IsShown() && data_watch->CanEditName());
        return true;
    case kCmdEditWatchValue:
        ui.Enable(debugging_ && data_watch && data_watch->IsShown() && data_watch->CanEditValue());
        return true;
    case kCmdDeleteWatch:
        ui.Enable(debugging_ && data_watch && data_watch->IsShown() && data_watch->CanDelete());
        return true;
    case kCmdSetBreakOnChange:
        ui.Enable(debugging_ && data_watch && data_watch->IsShown() && data_watch->CanSetBreakOnChange());
        return true;
    case kCmdRemoveBreakOnChange:
        ui.Enable(debugging_ && data_watch && data_watch->IsShown() && data_watch->CanRemoveBreakOnChange());
        return true;
    case kCmdSimulationMode:
        ui.SetCheck(mode_ == 0);
        ui.Enable(project_ && !debugging_);
        return true;
    case kCmdHardwareMode:
        ui.SetCheck(mode_ == 1);
        // The menu offers hardware mode only when there is a board debugger. SetHardwareMode
        // itself does not ask for one, and StartDebugging reports the lack of it.
        ui.Enable(project_ && !debugging_ && board_);
        return true;
    case kCmdReportBreakpointHit:
        ui.SetCheck(ReportsBreakpointHit());
        ui.Enable(project_ != nullptr);
        return true;
    case kCmdSimulationOptions: ui.Enable(project_ && run_simulation_options); return true;
    default:
        if (ui.id >= kCmdFirstCommandScript && ui.id <= kCmdLastCommandScript) {
            ui.Enable(CanExecuteCommand() &&
                      options_.Workspace().scripts.IsAssigned(ui.id - kCmdFirstCommandScript));
            return true;
        }
        return false;
    }
}

// ---- simulation options ----------------------------------------------------------

void CDebugMgr::OnSimulationOptions()
{
    if (!project_ || !run_simulation_options)
        return;
    // The dialog edits copies, so cancelling it leaves the project and the manager untouched; the
    // copies are applied only after it returns true.
    CSimOptionsCopies copies = TakeSimulationOptions(*this, *project_);
    if (!run_simulation_options(copies))
        return;
    ApplySimulationOptions(*this, *project_, copies);
}

void CDebugMgr::SetDisplayOptions(const CDebugDisplayOptions& options)
{
    display_ = options;
    // As when loading, both simulators get the stage so that they agree. Nothing is written to the
    // settings here.
    local_.SetCurrentPcStage(display_.current_pc_stage);
    remote_.SetCurrentPcStage(display_.current_pc_stage);
    if (on_display_options_changed)
        on_display_options_changed();
}

void CDebugMgr::SetForeignModelOptions(const CForeignModelOptions& options)
{
    CForeignModelOptions* current = options_.GetForeignModelOptions();
    // Without options to change, or with the same ones again, nothing happens, so an unchanged
    // dialog does not choose the debugger anew.
    if (!current || *current == options)
        return;
    *current = options;
    // The remote simulation's node, and the debugger the mode chooses; a
    // running session keeps its debugger until it ends.
    remote_.SetRemoteNode(current->remote_sim_node);
    // During a session active_ stays as it is, and StartDebugging makes the choice again for the
    // next one. The local simulator also gets the new options there, just before its plug-ins are
    // prepared.
    if (mode_ == 0 && !debugging_)
        ChooseActiveDebugger();
}
