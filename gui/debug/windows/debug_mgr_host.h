// The debugging windows' side of the debug manager: its active debugger,
// the project's breakpoints and data watches, and its display options.
#pragma once

#include "gui/debug/windows/debug_windows_host.h"

class CDataWatchCtrlBar;
class CDebugMgr;
class CThreadWindowMgr;

// Keeps references and pointers only and owns none of what they reach, so the manager and any
// windows set here must outlive their use through this class.
class CDebugMgrWindowsHost : public IDebugWindowsHost {
public:
    explicit CDebugMgrWindowsHost(CDebugMgr& debug) : debug_(debug) {}
    // The windows the host's changes reach (none: only the lists change).
    void SetWindows(CThreadWindowMgr* threads, CDataWatchCtrlBar* data_watch)
    {
        // Both pointers are replaced together, so a caller changing one must pass the other again.
        // Pass null for a window before it is destroyed.
        threads_ = threads;
        data_watch_ = data_watch;
    }

    bool IsDebugging() override;
    // False without a session, even if a debugger is active; the same holds for the step thread,
    // step and run to cursor checks.
    bool IsRunning() override;
    bool CanSetBreakpoint() override;
    bool CanSetStepThread() override;
    bool CanStep() override;
    bool CanRunToCursor() override;
    // Every simulator stops a conditional breakpoint on several contexts.
    bool AllowsMultiContextBreakpoints() override { return true; }
    // The simulator's accessors stop the run on a change.
    bool SupportsDataBreaks() override;
    // Needs both a running session and the engine loaded in it.
    bool IsEngineInSession(const CMicroEngine& engine) override;
    bool GetThreadStagePCs(const CThread& thread, std::array<CStagePC, CSimPCMgr::kStages>& stages,
                           int& pc) override;
    // Does nothing without a session or an active debugger, and gives the caller no sign of it;
    // ask CanStep first.
    void StepThread(CThread& thread) override;
    void RunToCursor(int address, CThread& thread) override;
    void PostThreadStatusRefresh() override;

    CLocationBreakpoint* FindBreakpoint(const CMicroEngine& engine, int line) override;
    std::vector<CLocationBreakpoint*> EngineBreakpoints(const CMicroEngine& engine) override;
    void ToggleBreakpoint(CMicroEngine& engine, int line) override;
    void ToggleEnableBreakpoint(CMicroEngine& engine, int line) override;
    void ApplyBreakpoint(CLocationBreakpoint& breakpoint, bool all_contexts, int mask, bool enabled) override;
    void RemoveBreakpoint(CLocationBreakpoint& breakpoint) override;
    int BreakpointAddress(const CLocationBreakpoint& breakpoint) override;

    CCodeDisplayOptions DisplayOptions() override;
    bool ShowsInstructionAddresses() override;
    void ToggleInstructionAddresses() override;
    bool HexadecimalDisplay() override;
    void ToggleHexadecimalDisplay() override;

    // On false the accessor is left as it was when there is no session or debugger.
    bool GetElementInterface(CDataWatch& watch, std::unique_ptr<CElementInterface>& accessor) override;
    bool CreateElementInterface(CElement& element, CDataWatch& watch,
                                std::unique_ptr<CElementInterface>& accessor) override;
    void AppendDataWatch(std::unique_ptr<CDataWatch> watch) override;
    void DeleteDataWatch(CDataWatch* watch) override;
    std::vector<CDataWatch*> DataWatches() override;
    void AddDataWatchOfElement(CElement& element, CThread& thread) override;

private:
    // A reference, so the host can't be pointed at another manager after construction.
    CDebugMgr& debug_;
    CThreadWindowMgr* threads_ = nullptr;
    // Null until SetWindows; AddDataWatchOfElement tests it before asking the window.
    CDataWatchCtrlBar* data_watch_ = nullptr;
};
