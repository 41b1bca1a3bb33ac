#include "gui/debug/session/debug_mgr.h"

#include "gui/debug/elements/element_services.h"
#include "gui/debug/session/session_strings.h"
#include "gui/shell/build/build_mgr.h"
#include "gui/shell/core/app_flags.h"
#include "gui/shell/core/error.h"
#include "gui/shell/core/host.h"
#include "gui/shell/project/project.h"
#include "gui/shell/project/project_mgr.h"

namespace {

constexpr const char* kBuildFirst =
    "One or more microcode executables are out-of-date or don't exist.\nDo you want to perform a build before "
    "starting debug?";
constexpr const char* kNoHardware = "Hardware debugging is not available in this build.";

}  // namespace

CDebugMgr::CDebugMgr()
{
    for (CSimDebugger* d : {static_cast<CSimDebugger*>(&local_), static_cast<CSimDebugger*>(&remote_)}) {
        d->SetBreakpoints(&Breakpoints());
        d->on_exit_request = [this] {
            // Only a batch run ends on "exit"; otherwise the user is told.
            if (AppFlags().batch_run && on_exit_request)
                on_exit_request();
            else
                AskUser(session_text::kNoExit, Buttons::Ok, BoxIcon::Information);
        };
    }
}

CDebugMgr::~CDebugMgr()
{
    if (ElementServices().catalog == &catalog_) {
        ElementServices().catalog = nullptr;
        ElementServices().engine_debug_data = nullptr;
        SetWatchElementNames(nullptr);
    }
}

void CDebugMgr::Attach(CProjectMgr& projects, CBuildMgr& build, CSettingsStore* settings, IProjectViews* views)
{
    projects_ = &projects;
    build_ = &build;
    projects.SetDebugSide(this);
    build.Attach(&projects, this, views);
    local_.SetBuildMgr(&build);
    remote_.SetBuildMgr(&build);
    local_.Consent().Attach(settings);
}

void CDebugMgr::AttachMainFrame()
{
    local_.Manager().AttachMainFrame();
    remote_.Manager().AttachMainFrame();
    // The one element catalogue, read once with the alias file; the watches
    // and the element model look names up in it.
    catalog_.Load();
    SetWatchElementNames(&catalog_);
    ElementServices().catalog = &catalog_;
    ElementServices().engine_debug_data = [this](const CChip& chip, int engine, CMicrostoreDebugData*& data) {
        return build_ && build_->GetEngineImageData(chip, engine, data);
    };
}

CSimDebugger& CDebugMgr::GetSimDebugger()
{
    const CForeignModelOptions* o = options_.GetForeignModelOptions();
    if (o && o->mode == CForeignModelOptions::kRemoteSimulation) return remote_;
    return local_;
}

void CDebugMgr::ChooseActiveDebugger() { active_ = &GetSimDebugger(); }

void CDebugMgr::SetSimulationMode()
{
    if (mode_ == 0 || debugging_ || !project_) return;
    mode_ = 0;
    ChooseActiveDebugger();
}

void CDebugMgr::SetHardwareMode()
{
    if (mode_ == 1 || debugging_ || !project_) return;
    mode_ = 1;
}

// ---- the project -----------------------------------------------------------------

bool CDebugMgr::OnProjectOpened(CProject& project)
{
    project_ = &project;
    debugging_ = false;
    session_started_ = false;
    last_stop_thread_ = nullptr;
    options_.OnProjectOpened(project);
    mode_ = options_.Workspace().debug_mode == 1 ? 1 : 0;
    // The plug-ins the options name are only remembered here: nothing is
    // loaded before a session starts, and then only with consent.
    local_.SetForeignModelOptions(options_.Workspace().foreign_models);
    remote_.SetRemoteNode(options_.Workspace().foreign_models.remote_sim_node);
    local_.OnProjectOpened(&project);
    remote_.OnProjectOpened(&project);
    ElementServices().project = &project;
    ChooseActiveDebugger();
    return true;
}

void CDebugMgr::OnProjectClosed()
{
    if (debugging_) StopDebugging(1);
    local_.OnProjectClosed();
    remote_.OnProjectClosed();
    options_.OnProjectClosed();
    if (ElementServices().project == project_) ElementServices().project = nullptr;
    project_ = nullptr;
    session_started_ = false;
    last_stop_thread_ = nullptr;
    active_ = &local_;
}

bool CDebugMgr::SaveOptionsFile(CProject& project)
{
    options_.Workspace().debug_mode = mode_;
    return options_.SaveOptionsFile(project);
}

// ---- sessions ----------------------------------------------------------------------

bool CDebugMgr::StartDebugging()
{
    if (debugging_ || !project_) return false;
    if (mode_ == 1) {
        ErrorReporter().ReportText(kNoHardware);
        return false;
    }
    if (build_ && build_->IsBuildNeeded()) {
        switch (AskUser(kBuildFirst, Buttons::YesNoCancel, BoxIcon::Question)) {
        case Answer::Yes:
            if (!build_->BuildProject(*project_, false)) return false;
            break;
        case Answer::No: break;
        default: return false;
        }
    }
    ChooseActiveDebugger();
    local_.SetForeignModelOptions(options_.Workspace().foreign_models);
    remote_.SetRemoteNode(options_.Workspace().foreign_models.remote_sim_node);
    if (active_ == &local_) {
        // The plug-ins are loaded here, before the session, so that the
        // session registers their hooks; a refusal ends the start.
        if (!local_.PrepareSession()) return false;
    }
    if (build_) build_->LoadImageFiles();
    ResolveAllBreakpoints();
    debugging_ = true;
    if (Host().pump_events) Host().pump_events();
    if (!active_->StartSession()) return false;
    if (Host().pump_events) Host().pump_events();
    session_started_ = true;
    return true;
}

void CDebugMgr::StopDebugging(int flag)
{
    if (!debugging_) return;
    active_->StopSession(flag != 0);
    if (build_) build_->UnloadImageFiles();
    if (projects_) projects_->EndQzBusPortSessions();
    debugging_ = false;
}

bool CDebugMgr::ExecuteCommand(const std::string& line, int timeout_ms, bool silent)
{
    if (!debugging_ || !active_) return false;
    return active_->ExecuteCommand(line, timeout_ms, !silent);
}

void CDebugMgr::OnBreakpointEvent(CThread* thread, uint32_t address)
{
    last_stop_thread_ = thread;
    last_stop_address_ = address;
}

void CDebugMgr::OnSimReset()
{
    local_.OnSimulatorReset();
    remote_.OnSimulatorReset();
}

// ---- breakpoints ---------------------------------------------------------------

void CDebugMgr::ResolveAllBreakpoints()
{
    for (auto& bp : Breakpoints().breakpoints) {
        int line = bp->line;
        if (GetSimDebugger().GetBreakpointAddress(*bp, &line) >= 0 && line != bp->line) {
            bp->line = line;
            Breakpoints().modified = true;
        }
    }
}

bool CDebugMgr::ToggleBreakpoint(CMicroEngine& engine, int& line, bool& is_set)
{
    CLocationBreakpoint probe(&engine, line);
    int code_line = line;
    if (GetSimDebugger().GetBreakpointAddress(probe, &code_line) >= 0) line = code_line;
    CLocationBreakpoint* existing = nullptr;
    const bool had = Breakpoints().Find(&engine, line, existing);
    const bool was_enabled = had && existing->enabled;
    if (was_enabled && debugging_) {
        existing->enabled = false;
        active_->ClearBreakpoint(*existing);
    }
    Breakpoints().ToggleBreakpoint(&engine, line, is_set);
    if (is_set && debugging_ && Breakpoints().Find(&engine, line, existing)) {
        bool sequencing = false;
        if (!active_->SetBreakpoint(*existing, sequencing)) {
            existing->enabled = false;
            is_set = false;
            return false;
        }
    }
    return true;
}

bool CDebugMgr::SetBreakpointAtLabel(CMicroEngine& engine, const std::string& label)
{
    CMicrostoreDebugData* data = nullptr;
    const CSourceLabel* found = nullptr;
    if (!build_ || !build_->GetEngineImageData(*engine.GetChip(), engine.GetNumber(), data) ||
        !data->FindLabel(label, found))
        return false;
    int line = data->GetLineOfAddress(found->address);
    if (line < 0) return false;
    CLocationBreakpoint* existing = nullptr;
    if (Breakpoints().Find(&engine, line, existing) && existing->enabled) return true;
    bool is_set = false;
    return ToggleBreakpoint(engine, line, is_set) && is_set;
}

bool CDebugMgr::EnableAllBreakpoints(bool on)
{
    bool all = true;
    for (auto& bp : Breakpoints().breakpoints) {
        if (bp->enabled == on) continue;
        bp->enabled = on;
        Breakpoints().modified = true;
        if (!debugging_) continue;
        bool sequencing = false;
        const bool ok = on ? active_->SetBreakpoint(*bp, sequencing) : active_->ClearBreakpoint(*bp);
        if (!ok) {
            bp->enabled = !on;
            all = false;
        }
    }
    if (!all)
        AskUser(on ? session_text::kBreakpointsNotEnabled : session_text::kBreakpointsNotDisabled, Buttons::Ok,
                BoxIcon::Warning);
    return all;
}

bool CDebugMgr::ResendBreakpoint(CLocationBreakpoint& breakpoint)
{
    Breakpoints().modified = true;
    if (!breakpoint.enabled || !debugging_) return true;
    bool sequencing = false;
    if (active_->SetBreakpoint(breakpoint, sequencing)) return true;
    breakpoint.enabled = false;
    return false;
}

bool CDebugMgr::SetBreakpointContexts(CLocationBreakpoint& breakpoint, int mask)
{
    if (!breakpoint.all_contexts && breakpoint.context_mask == (mask & 0xF)) return true;
    breakpoint.SetContexts(mask);
    return ResendBreakpoint(breakpoint);
}

bool CDebugMgr::SetBreakpointAllContexts(CLocationBreakpoint& breakpoint)
{
    if (breakpoint.all_contexts) return true;
    breakpoint.SetAllContexts();
    return ResendBreakpoint(breakpoint);
}

void CDebugMgr::RemoveAllBreakpoints()
{
    for (auto& bp : Breakpoints().breakpoints)
        if (bp->enabled && debugging_) {
            bp->enabled = false;
            active_->ClearBreakpoint(*bp);
        }
    Breakpoints().RemoveAll();
}

// ---- commands -----------------------------------------------------------------------

bool CDebugMgr::OnCommand(int id)
{
    switch (id) {
    case kCmdStartDebugging: StartDebugging(); return true;
    case kCmdStopDebugging: StopDebugging(0); return true;
    case kCmdGo: if (debugging_) active_->Go(); return true;
    case kCmdStep: if (debugging_) active_->Step(); return true;
    case kCmdStop: if (debugging_) active_->Stop(); return true;
    case kCmdReset: if (debugging_) active_->Reset(); return true;
    case kCmdLoadMicrocode: if (debugging_) active_->LoadMicrocode(); return true;
    case kCmdDisableAllBreakpoints: EnableAllBreakpoints(false); return true;
    case kCmdEnableAllBreakpoints: EnableAllBreakpoints(true); return true;
    case kCmdRemoveAllBreakpoints: RemoveAllBreakpoints(); return true;
    case kCmdSimulationMode: SetSimulationMode(); return true;
    case kCmdHardwareMode: SetHardwareMode(); return true;
    case kCmdReportBreakpointHit: report_breakpoint_hit = !report_breakpoint_hit; return true;
    default: return false;
    }
}

bool CDebugMgr::OnUpdate(CCmdUI& ui)
{
    const bool any_enabled = [this] {
        for (auto& bp : Breakpoints().breakpoints)
            if (bp->enabled) return true;
        return false;
    }();
    const bool any_disabled = [this] {
        for (auto& bp : Breakpoints().breakpoints)
            if (!bp->enabled) return true;
        return false;
    }();
    switch (ui.id) {
    case kCmdStartDebugging: {
        CBuildSettings* s = project_ ? project_->GetBuildSettings() : nullptr;
        bool links = false;
        if (s)
            for (const auto& l : s->linker_targets) links = links || l->AnyEngineLinked();
        ui.Enable(!debugging_ && project_ && links);
        return true;
    }
    case kCmdStopDebugging: ui.Enable(debugging_); return true;
    case kCmdGo:
    case kCmdStop:
    case kCmdLoadMicrocode: ui.Enable(debugging_); return true;
    case kCmdStep:
        ui.Enable(debugging_);
        ui.SetText("   &Step\tF10");
        return true;
    case kCmdReset: ui.Enable(debugging_ && project_); return true;
    case kCmdDisableAllBreakpoints: ui.Enable(debugging_ && any_enabled); return true;
    case kCmdRemoveAllBreakpoints: ui.Enable(debugging_ && any_enabled); return true;
    case kCmdEnableAllBreakpoints: ui.Enable(debugging_ && any_disabled); return true;
    case kCmdSimulationMode:
        ui.SetCheck(mode_ == 0);
        ui.Enable(project_ && !debugging_);
        return true;
    case kCmdHardwareMode:
        ui.SetCheck(mode_ == 1);
        ui.Enable(false);  // no board debugger in this build
        return true;
    case kCmdReportBreakpointHit:
        ui.SetCheck(report_breakpoint_hit);
        ui.Enable(project_ != nullptr);
        return true;
    default: return false;
    }
}
