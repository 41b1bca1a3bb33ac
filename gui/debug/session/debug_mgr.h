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

#include <array>
#include <cstdint>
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
    kCmdExecuteScript = 32815,
    kCmdFirstCommandScript = 32891,
    kCmdLastCommandScript = 32900,
    kCmdDisplayInstructionAddresses = 33002,
    kCmdHexadecimalData = 32860,
    kCmdNewWatch = 32915,
    kCmdEditWatchName = 32916,
    kCmdEditWatchValue = 32922,
    kCmdDeleteWatch = 32914,
    kCmdAddWatch = 32925,
    kCmdAddMemoryWatch = 33001,
    kCmdSetBreakOnChange = 32926,
    kCmdRemoveBreakOnChange = 32928,
    kCmdSimulationOptions = 32930,
};

struct CSimOptionsCopies;

// The Data Watch window as its commands reach it through the debug
// manager; the frame's window implements it.
class IDataWatchWindow {
public:
    virtual ~IDataWatchWindow() = default;
    virtual bool IsShown() const = 0;
    virtual void ShowWindow() = 0;
    // Starts editing the tree's entry item for a new watch.
    virtual void EditNewWatch() = 0;
    virtual bool CanEditName() const = 0;
    virtual void EditName() = 0;
    virtual bool CanEditValue() const = 0;
    virtual void EditValue() = 0;
    virtual bool CanDelete() const = 0;
    virtual void DeleteSelected() = 0;
    virtual bool CanSetBreakOnChange() const = 0;
    virtual void SetBreakOnChange() = 0;
    virtual bool CanRemoveBreakOnChange() const = 0;
    virtual void RemoveBreakOnChange() = 0;
    virtual void RefreshValues() = 0;
};

// The display options that the thread code windows take when they are
// made.
struct CDebugDisplayOptions {
    // Instruction aborted, executing, thread stalled, microengine idle.
    std::array<uint32_t, 4> state_colors{0x0000FFFF, 0x00000000, 0x000000FF, 0x00FF0000};
    std::array<bool, 5> marked_stages{false, false, false, true, false};
    int current_pc_stage = 3;
};

class CDebugMgr : public IFrameDebug, public IDebugSide, public IBreakpointSide {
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
    // A session has started since the project was opened.
    bool HasSessionStarted() const { return session_started_; }
    bool ExecuteCommand(const std::string& line, int timeout_ms, bool silent) override;
    void OnBreakpointEvent(CThread* thread, uint32_t address) override;
    void OnSimReset() override;
    void OnThreadStatusUpdate() override;
    void RefreshThreadStatus(bool all_chips, bool all_engines, bool redraw) override;
    void SaveDebugOptions() override;
    // The "DebugOptions" key of the settings: colours, marked stages, the
    // current-PC stage and the two switches (read when the frame is made).
    void LoadDebugOptions();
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

    // Report Breakpoint Hit: a stop at a breakpoint is announced in a box.
    bool ReportsBreakpointHit() const;
    void SetReportBreakpointHit(bool on);
    bool display_uword_addresses = false;
    bool hexadecimal_data = false;
    const CDebugDisplayOptions& GetDisplayOptions() const { return display_; }
    void SetExecutionStateColors(const std::array<uint32_t, 4>& colors);
    void ToggleDisplayUwordAddrs();
    // The code windows follow a change of the display options (set by
    // the frame).
    std::function<void()> on_display_options_changed;

    bool IsHardwareMode() const { return mode_ == 1; }
    bool IsSimulationMode() const { return mode_ == 0; }
    bool IsSimulationDebugging() const { return debugging_ && mode_ == 0; }
    bool IsDeviceSimDebugging() const;
    bool CanExecuteCommand() const { return debugging_ && active_ && active_->CanExecuteCommand(); }
    // Switching collecting off empties both histories.
    void EnableHistoryCollecting(bool on);
    void SetHistoryCycles(int cycles);
    void ClearSimulatorProgress() { if (active_) active_->OnSimulatorReset(); }

    CProject* GetProject() const { return project_; }
    // The Simulation and Hardware menus' commands, offered to this target
    // first (its windows' side lends it).
    CCmdTarget* more_commands = nullptr;
    // The windows that follow the session: the active debugger changed (Run
    // Control drives it), and a session starts (the Command Line window is
    // emptied).
    std::function<void(CDebugger*)> on_active_debugger;
    std::function<void()> on_debugging_started;

    // What the frame lends: the file selected for Execute Script, the
    // Data Watch window, the two add-watch dialogs.
    std::function<std::string()> selected_file;
    IDataWatchWindow* data_watch = nullptr;
    std::function<void()> add_data_watch;
    std::function<void()> add_memory_watch;
    std::function<void()> refresh_memory_watches;
    bool FindToolTipText(int command, std::string& text);
    bool FindStatusText(int command, std::string& text);
    // The code windows of an engine's threads redraw their breakpoint
    // markers (set by the frame; none headless).
    std::function<void(CMicroEngine*)> on_breakpoint_markers;

    // IBreakpointSide (IsDebugging is the project side's): the active
    // debugger while a session runs.
    bool SetOnTarget(CLocationBreakpoint& breakpoint, bool& sequencing) override;
    bool ClearOnTarget(CLocationBreakpoint& breakpoint) override;
    bool ResolveLine(CMicroEngine& engine, int& line) override;
    bool IsEngineLoaded(const CMicroEngine& engine) override;
    void UpdateWindows(CLocationBreakpoint& breakpoint) override;
    void ClearMarkers(CLocationBreakpoint& breakpoint) override;

    // The Simulation Options sheet over copies (true for OK), which the
    // windows give; OK applies the copies.
    std::function<bool(CSimOptionsCopies&)> run_simulation_options;
    void OnSimulationOptions();
    // The Markers and Colors pages' stage, marks and colours: the code
    // windows follow, and the debuggers take the current stage.
    void SetDisplayOptions(const CDebugDisplayOptions& options);
    // New simulator extensions: a change of the remote simulation choice
    // changes the simulator debugger (in simulation mode).
    void SetForeignModelOptions(const CForeignModelOptions& options);

private:
    void ChooseActiveDebugger();
    void SetActiveDebugger(CSimDebugger* debugger);
    void RunWatchCommand(int id);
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
    CDebugDisplayOptions display_;
};
