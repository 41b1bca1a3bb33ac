// What the debugging windows ask of the debugging side: the active
// debugger's state, checks and run commands, the project's breakpoints
// and data watches, the watches' accessors and the display options. The
// debug manager's side implements it (CDebugMgrWindowsHost); window tests
// give their own.
#pragma once

#include "gui/views/exec_state_colors.h"
#include "gui/views/sim_pc.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

class CDataWatch;
class CElement;
class CElementInterface;
class CLocationBreakpoint;
class CMicroEngine;
class CThread;

// What a code window takes of the display options when it is made.
struct CCodeDisplayOptions {
    CExecStateColors state_colors;
    std::array<bool, CSimPCMgr::kStages> marked_stages{false, false, false, true, false};
    int current_pc_stage = 3;
};

// The brush of a state kind: 0 executing, 1 aborted, 2 stalled, 3 idle.
inline uint32_t StateColor(const CCodeDisplayOptions& options, int state_kind)
{
    const CExecStateColors& c = options.state_colors;
    switch (state_kind & 3) {
    case 0: return c.executing;
    case 1: return c.aborted;
    case 2: return c.stalled;
    default: return c.idle;
    }
}

class IDebugWindowsHost {
public:
    virtual ~IDebugWindowsHost() = default;

    // The active debugger.
    virtual bool IsDebugging() = 0;
    virtual bool IsRunning() = 0;
    virtual bool CanSetBreakpoint() = 0;
    virtual bool CanSetStepThread() = 0;
    virtual bool CanStep() = 0;
    virtual bool CanRunToCursor() = 0;
    virtual bool AllowsMultiContextBreakpoints() = 0;
    virtual bool SupportsDataBreaks() = 0;
    // Whether the engine takes part in the session.
    virtual bool IsEngineInSession(const CMicroEngine& engine) = 0;
    virtual bool GetThreadStagePCs(const CThread& thread, std::array<CStagePC, CSimPCMgr::kStages>& stages,
                                   int& pc) = 0;
    // Steps only this thread.
    virtual void StepThread(CThread& thread) = 0;
    virtual void RunToCursor(int address, CThread& thread) = 0;
    // The main window rereads the thread status (an edited value).
    virtual void PostThreadStatusRefresh() = 0;

    // The project's location breakpoints.
    virtual CLocationBreakpoint* FindBreakpoint(const CMicroEngine& engine, int line) = 0;
    virtual std::vector<CLocationBreakpoint*> EngineBreakpoints(const CMicroEngine& engine) = 0;
    virtual void ToggleBreakpoint(CMicroEngine& engine, int line) = 0;
    virtual void ToggleEnableBreakpoint(CMicroEngine& engine, int line) = 0;
    virtual void ApplyBreakpoint(CLocationBreakpoint& breakpoint, bool all_contexts, int mask,
                                 bool enabled) = 0;
    virtual void RemoveBreakpoint(CLocationBreakpoint& breakpoint) = 0;
    // The breakpoint's microstore address, -1 when unknown.
    virtual int BreakpointAddress(const CLocationBreakpoint& breakpoint) = 0;

    // Display options.
    virtual CCodeDisplayOptions DisplayOptions() = 0;
    virtual bool ShowsInstructionAddresses() = 0;
    virtual void ToggleInstructionAddresses() = 0;
    virtual bool HexadecimalDisplay() = 0;
    virtual void ToggleHexadecimalDisplay() = 0;

    // Data watches: the accessor the active debugger makes for a watch (by
    // its name, or for an element of the catalogue), the project's list,
    // and a new watch for the list and the Data Watch window.
    virtual bool GetElementInterface(CDataWatch& watch, std::unique_ptr<CElementInterface>& accessor) = 0;
    virtual bool CreateElementInterface(CElement& element, CDataWatch& watch,
                                        std::unique_ptr<CElementInterface>& accessor) = 0;
    virtual void AppendDataWatch(std::unique_ptr<CDataWatch> watch) = 0;
    // Takes the watch out of the list and deletes it.
    virtual void DeleteDataWatch(CDataWatch* watch) = 0;
    virtual std::vector<CDataWatch*> DataWatches() = 0;
    virtual void AddDataWatchOfElement(CElement& element, CThread& thread) = 0;
};
