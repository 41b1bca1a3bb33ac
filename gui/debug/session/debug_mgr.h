// The debug manager: the one owner of the debug targets. It chooses the
// active target (the local simulator, or the simulation server when the
// project asks for remote simulation), starts and stops the session,
// forwards run control and console commands, keeps the project's
// breakpoints and the options file's state, and takes the Debug menu's
// commands by number. Everything here runs on the GUI thread.
#pragma once

#include "gui/debug/elements/catalog.h"
#include "gui/debug/session/sim_targets.h"
#include "gui/shell/core/debug_frame.h"
#include "gui/shell/project/workspace_options.h"

#include <functional>
#include <string>

class CBuildMgr;
class CProjectMgr;
class CSettingsStore;
class IProjectViews;

// The Debug menu's command ids.
enum DebugCommand : int {
    kCmdStartDebugging = 32877,
    kCmdStopDebugging = 32878,
    kCmdGo = 32849,
    kCmdStep = 32917,
    kCmdStop = 32804,
    kCmdReset = 32861,
    kCmdLoadMicrocode = 32806,
    kCmdDisableAllBreakpoints = 32851,
    kCmdEnableAllBreakpoints = 32938,
    kCmdRemoveAllBreakpoints = 32832,
    kCmdSimulationMode = 32932,
    kCmdHardwareMode = 32812,
    kCmdReportBreakpointHit = 12011,
};

class CDebugMgr : public IFrameDebug, public IDebugSide {
public:
    CDebugMgr();
    ~CDebugMgr() override;

    // Becomes the project manager's debug side and the build manager's;
    // the settings remember which plug-in libraries the user allowed.
    void Attach(CProjectMgr& projects, CBuildMgr& build, CSettingsStore* settings, IProjectViews* views = nullptr);
    void AttachMainFrame();
    // A batch run's "exit" ends the program through this.
    std::function<void()> on_exit_request;

    // IFrameDebug.
    void SetSimulationMode() override;
    void SetHardwareMode() override;
    int GetMode() const override { return mode_; }
    bool StartDebugging() override;
    bool IsDebugging() const override { return debugging_; }
    bool ExecuteCommand(const std::string& line, int timeout_ms, bool silent) override;
    void OnBreakpointEvent(CThread* thread, uint32_t address) override;
    void OnSimReset() override;
    // The Command Line window has shown one output text (1126).
    void OnOutputShown() { active_->Manager().OnOutputShown(); }
    bool OnCommand(int id) override;
    bool OnUpdate(CCmdUI& ui) override;

    // IDebugSide.
    bool OnProjectOpened(CProject& project) override;
    void OnProjectClosed() override;
    bool SaveOptionsFile(CProject& project) override;
    bool IsDebugging() override { return debugging_; }
    void StopDebugging(int flag) override;
    void RequestSimulatorReload() override { local_.MarkOptionsChanged(); }
    CForeignModelOptions* GetForeignModelOptions() override { return options_.GetForeignModelOptions(); }
    void OnBusDeleted(const CQzBus* bus) override { options_.OnBusDeleted(bus); }
    void OnRdybusDeleted(const CRdybus* bus) override { options_.OnRdybusDeleted(bus); }

    // The simulator debugger the extension mode chooses, and the active one.
    CSimDebugger& GetSimDebugger();
    CSimDebugger* GetActiveDebugger() { return active_; }
    CLocalSimDebugger& LocalDebugger() { return local_; }
    CRemoteSimDebugger& RemoteDebugger() { return remote_; }
    CWorkspaceOptions& Options() { return options_; }
    CLocationBreakpointList& Breakpoints() { return options_.Workspace().breakpoints; }
    CElementCatalog& Catalog() { return catalog_; }

    // Insert/Remove on a line of an engine's listing (counted from 0): the
    // line moves to the next line with code. True when a breakpoint is now
    // set there (is_set says so) or was removed.
    bool ToggleBreakpoint(CMicroEngine& engine, int& line, bool& is_set);
    // A breakpoint at the line of a code label of the engine's image.
    bool SetBreakpointAtLabel(CMicroEngine& engine, const std::string& label);
    bool EnableAllBreakpoints(bool on);
    // The contexts a breakpoint stops (bits 0 to 3), or all of them; an
    // enabled breakpoint of a running session is set again with them.
    bool SetBreakpointContexts(CLocationBreakpoint& breakpoint, int mask);
    bool SetBreakpointAllContexts(CLocationBreakpoint& breakpoint);
    void RemoveAllBreakpoints();
    // Where the last breakpoint stop was, as the session reported it.
    CThread* LastStopThread() const { return last_stop_thread_; }
    int64_t LastStopAddress() const { return last_stop_address_; }

    bool report_breakpoint_hit = true;

private:
    void ChooseActiveDebugger();
    bool ResendBreakpoint(CLocationBreakpoint& breakpoint);
    void ResolveAllBreakpoints();

    CWorkspaceOptions options_;
    CElementCatalog catalog_;
    CLocalSimDebugger local_;
    CRemoteSimDebugger remote_;
    CSimDebugger* active_ = &local_;
    CProject* project_ = nullptr;
    CProjectMgr* projects_ = nullptr;
    CBuildMgr* build_ = nullptr;
    int mode_ = 0;
    bool debugging_ = false;
    bool session_started_ = false;
    CThread* last_stop_thread_ = nullptr;
    int64_t last_stop_address_ = -1;
};
