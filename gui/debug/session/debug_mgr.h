// The debug manager: the one owner of the debug targets. It chooses the
// active target (in simulation mode the local simulator, or the simulation
// server when the project asks for remote simulation; in hardware mode the
// board debugger the program lent a factory for), starts and stops the session,
// forwards run control and console commands, keeps the project's
// breakpoints and the options file's state, and takes the Debug menu's
// commands by number. Everything here runs on the GUI thread.
#pragma once

#include "gui/debug/elements/catalog.h"
#include "gui/debug/session/board_debugger.h"
#include "gui/debug/session/coverage_options.h"
#include "gui/debug/session/sim_targets.h"
#include "gui/shell/core/debug_frame.h"
#include "gui/shell/project/workspace_options.h"
#include "gui/views/exec_state_colors.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class CBuildMgr;
class CDataStreamsMgr;
class CProjectMgr;
class CQzBusConfigInfo;
class CQzBusConnections;
class CQzBusStatus;
struct CQzBusSheetOptions;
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
    // Simulation > ZE Rav Device Simulator, the status bar's Options
    // button, and Simulation > Reset Statistics.
    kCmdDevicesAndPorts = 12001,
    kCmdPortIO = 12002,
    kCmdQzBusSimOptions = 12006,
    kCmdQzBusOptionsButton = 14108,
    kCmdResetStatistics = 32943,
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

// The debugging windows' part in a session's start and stop: the frame's
// window layouts, the thread code windows and the Data Watch window. The
// frame lends it; none headless.
class IDebugSessionWindows {
public:
    virtual ~IDebugSessionWindows() = default;
    // Starting: the build layout is kept and the debug layout shown.
    virtual void OnDebugLayout() {}
    // The debugging flag is set and the session is about to start: the
    // run-state windows take the project's chips.
    virtual void OnSessionStarting() {}
    // The project's own debug windows (its thread windows) come back.
    virtual void OnProjectLayout() {}
    // The session runs: the project's data watches show.
    virtual void OnSessionStarted() {}
    // Stopping: the project's and the debug layout are kept, the build
    // layout shown; then the windows of the session go.
    virtual void OnSessionStopping() {}
    virtual void OnSessionStopped() {}
    // The simulator was reset or its state restored: the histories start
    // again, and their windows show them anew.
    virtual void OnHistoryReload() {}
    // The simulator was reset (true) or its state restored (false): the
    // run-state windows read their values again.
    virtual void OnSimulatorStateChanged(bool /*reset*/) {}
    // A breakpoint stopped the thread at the address.
    virtual void OnBreakpointHit(CThread& /*thread*/, uint32_t /*address*/) {}
    // A breakpoint was set, moved, enabled, disabled or given other
    // contexts; or it is being removed.
    virtual void OnBreakpointChanged(CLocationBreakpoint& /*breakpoint*/) {}
    virtual void OnBreakpointCleared(CLocationBreakpoint& /*breakpoint*/) {}
    // The frame closes while debugging: the debug layout is kept and the
    // build layout restored.
    virtual void OnFrameClosing() {}
};

// The display options that the thread code windows take when they are
// made.
struct CDebugDisplayOptions {
    CExecStateColors state_colors;
    std::array<bool, 5> marked_stages{false, false, false, true, false};
    int current_pc_stage = 3;
};

class CDebugMgr : public IFrameDebug, public IDebugSide, public IBreakpointSide {
public:
    CDebugMgr();
    ~CDebugMgr() override;

    // Becomes the project manager's debug side and the build manager's;
    // the settings remember which plug-in libraries the user allowed.
    void Attach(CProjectMgr& projects, CBuildMgr& build, CSettingsStore* settings,
                IProjectViews* views = nullptr);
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
    void OnSimRestored() override;
    void OnThreadStatusUpdate() override;
    void RefreshThreadStatus(bool all_chips, bool all_engines, bool redraw) override;
    void SaveDebugOptions() override;
    void SaveLayoutOnClose() override;
    // The "DebugOptions" key of the settings: colours, marked stages, the
    // current-PC stage and the two switches (read when the frame is made).
    void LoadDebugOptions();
    // The Command Line window has shown one output text (1126): only a
    // simulator posts them.
    void OnOutputShown() { sim_->Manager().OnOutputShown(); }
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

    // The simulator debugger the extension mode chooses, and the active one
    // (the board debugger in hardware mode).
    CSimDebugger& GetSimDebugger();
    CDebugger* GetActiveDebugger() { return active_; }
    // The active debugger when it is a simulator's; none in hardware mode.
    CSimDebugger* GetActiveSimDebugger() { return active_ == sim_ ? sim_ : nullptr; }
    // The board debugger: made by the factory the program lends (the
    // hardware library's), owned here; none until then, and Hardware mode
    // is not offered without one. Not while a session runs.
    void SetBoardDebuggerFactory(const BoardDebuggerFactory& factory);
    CBoardDebugger* BoardDebugger() { return board_.get(); }
    // The microstore address of a breakpoint's line in the build's image
    // (either mode), -1 when it has none.
    int BreakpointAddress(const CLocationBreakpoint& breakpoint)
    {
        return GetSimDebugger().GetBreakpointAddress(breakpoint);
    }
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
    void SetExecutionStateColors(const CExecStateColors& colors);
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
    void ClearSimulatorProgress() { sim_->OnSimulatorReset(); }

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
    bool FindToolTipText(int command, std::string& text) override;
    bool FindStatusText(int command, std::string& text) override;
    // The debugging windows (set by the frame; none headless).
    IDebugSessionWindows* windows = nullptr;

    // IBreakpointSide (IsDebugging is the project side's): the active
    // debugger while a session runs.
    bool SetOnTarget(CLocationBreakpoint& breakpoint, bool& sequencing) override;
    bool ClearOnTarget(CLocationBreakpoint& breakpoint) override;
    bool ResolveLine(CMicroEngine& engine, int& line) override;
    bool IsEngineLoaded(const CMicroEngine& engine) override;
    void UpdateWindows(CLocationBreakpoint& breakpoint) override;
    void ClearMarkers(CLocationBreakpoint& breakpoint) override;

    // ---- the ZE Rav device simulation's windows ----
    // The ZE Rav Device Status bar's model (the frame's bar; none headless):
    // it follows the project and the sessions.
    CQzBusStatus* device_status = nullptr;
    // The dialogs over the commands' copies, true for OK; the windows give
    // them. The Devices and Ports dialog takes the project's folder, the
    // Port I/O dialog the project's data streams and the options sheet
    // whether a session is active.
    std::function<bool(std::vector<std::unique_ptr<CQzBusConfigInfo>>&, const std::string& project_dir)>
        run_devices_and_ports;
    std::function<bool(std::vector<std::unique_ptr<CQzBusConnections>>&, CDataStreamsMgr&, bool debugging)>
        run_port_io;
    std::function<bool(CQzBusSheetOptions&, bool debugging)> run_qzbus_options;
    // Each bus's copy to the dialog; after OK every copy goes back to its
    // bus in bus order.
    void OnDevicesAndPorts();
    void OnPortIO();
    void OnQzBusSimOptions();
    // Every chip's statistics, then the device simulation's; the status
    // bar shows the counts again.
    void OnResetStatistics();
    // The ZE Rav Device Status bar has something to show.
    bool IsQzBusStatusAvailable() const { return IsDeviceSimDebugging(); }

    // Execution coverage: its options, the dialog over the project's chips
    // (the windows give it) and the clearing of the counts, which names
    // the simulation's current cycle as their start. The Simulation menu's
    // commands (their target lent by the windows) call the two On...s.
    CExecCoverageOptions& CoverageOptions() { return coverage_; }
    std::function<void(CProject&, CExecCoverageOptions&)> run_execution_coverage;
    void OnExecutionCoverage();
    void UpdateCoverage();
    // Statistics: the simulator's statistics are fetched (failures are
    // reported and the sheet still opens), then the sheet runs over the
    // customised list's flag and names, which it gives back.
    std::function<void(CSimDebugger&, bool& show_custom, std::vector<std::string>& names)> run_statistics;
    void OnStatistics();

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
    bool OnDeviceSimCommand(int id);
    bool OnDeviceSimUpdate(CCmdUI& ui);
    void ChooseActiveDebugger();
    void SetActiveDebugger(CDebugger* debugger);
    bool IsOwnDebugger(const CElementOperations* debugger) const;
    // Hardware mode: every chip has a connection setting, or the user goes
    // on without the others; false when none has one.
    bool CheckHardwareConnections();
    void RunWatchCommand(int id);
    void ResolveAllBreakpoints();

    CWorkspaceOptions options_;
    CElementCatalog catalog_;
    CLocalSimDebugger local_;
    CRemoteSimDebugger remote_;
    std::unique_ptr<CBoardDebugger> board_;
    // The simulator debugger in use (the active one in simulation mode),
    // which the simulator-only paths take in either mode.
    CSimDebugger* sim_ = &local_;
    CDebugger* active_ = &local_;
    CProject* project_ = nullptr;
    CProjectMgr* projects_ = nullptr;
    CBuildMgr* build_ = nullptr;
    int mode_ = 0;
    bool debugging_ = false;
    bool session_started_ = false;
    CThread* last_stop_thread_ = nullptr;
    int64_t last_stop_address_ = -1;
    CDebugDisplayOptions display_;
    CExecCoverageOptions coverage_;
};
