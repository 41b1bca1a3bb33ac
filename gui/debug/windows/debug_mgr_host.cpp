/*
 * Forwards what the debugging windows ask to one debug manager, which holds the real state. Calls
 * about the debugger fetch the active one afresh and take a missing debugger as a refusal, so a
 * window may ask at any time, with or without a session. Breakpoints and data watches stay in the
 * manager's own lists; windows get plain pointers into them and hand new watches over by
 * unique_ptr. The Data Watch window, when one is set, has a say before an element's watch joins
 * the list.
 */
#include "gui/debug/windows/debug_mgr_host.h"

#include "gui/debug/chip.h"
#include "gui/debug/debug_records.h"
#include "gui/debug/elements/element.h"
#include "gui/debug/session/debug_mgr.h"
#include "gui/debug/watch.h"
#include "gui/debug/windows/data_watch.h"
#include "gui/debug/windows/thread_wnd.h"
#include "gui/shell/core/host.h"
#include "gui/shell/core/posted.h"

bool CDebugMgrWindowsHost::IsDebugging()
{
    return debug_.IsDebugging();
}

bool CDebugMgrWindowsHost::IsRunning()
{
    CDebugger* d = debug_.GetActiveDebugger();
    return debug_.IsDebugging() && d && d->IsRunning();
}

// Unlike the step and run checks, this doesn't ask for a session: an active debugger that agrees
// is enough.
bool CDebugMgrWindowsHost::CanSetBreakpoint()
{
    CDebugger* d = debug_.GetActiveDebugger();
    return d && d->CanSetBreakpoint();
}

bool CDebugMgrWindowsHost::CanSetStepThread()
{
    CDebugger* d = debug_.GetActiveDebugger();
    return debug_.IsDebugging() && d && d->CanSetStepThread();
}

bool CDebugMgrWindowsHost::CanStep()
{
    CDebugger* d = debug_.GetActiveDebugger();
    return debug_.IsDebugging() && d && d->CanStep();
}

bool CDebugMgrWindowsHost::CanRunToCursor()
{
    CDebugger* d = debug_.GetActiveDebugger();
    return debug_.IsDebugging() && d && d->CanRunToCursor();
}

bool CDebugMgrWindowsHost::SupportsDataBreaks()
{
    return debug_.IsSimulationMode();
}

bool CDebugMgrWindowsHost::IsEngineInSession(const CMicroEngine& engine)
{
    return debug_.IsDebugging() && debug_.IsEngineLoaded(engine);
}

// Without an active debugger the result is false and neither stages nor pc is written, so callers
// must test the result before reading them.
bool CDebugMgrWindowsHost::GetThreadStagePCs(const CThread& thread,
                                             std::array<CStagePC, CSimPCMgr::kStages>& stages, int& pc)
{
    CDebugger* d = debug_.GetActiveDebugger();
    return d && d->GetThreadStagePCs(thread, stages, pc);
}

void CDebugMgrWindowsHost::StepThread(CThread& thread)
{
    CDebugger* d = debug_.GetActiveDebugger();
    if (!d || !debug_.IsDebugging())
        return;
    // The step thread is set just around this one Step and cleared again, so the debugger keeps no
    // pointer to the thread as its step thread afterwards.
    d->SetStepThread(&thread);
    d->Step();
    d->SetStepThread(nullptr);
}

void CDebugMgrWindowsHost::RunToCursor(int address, CThread& thread)
{
    if (CDebugger* d = debug_.GetActiveDebugger(); d && debug_.IsDebugging())
        d->RunToCursor(address, thread);
}

void CDebugMgrWindowsHost::PostThreadStatusRefresh()
{
    if (!Host().main_frame)
        return;
    CPostedMessage m;
    m.number = kMsgThreadStatusRefresh;
    Host().main_frame->Post(std::move(m));
}

// Null means no breakpoint on that line; Find's out pointer is used only when Find reports
// success.
CLocationBreakpoint* CDebugMgrWindowsHost::FindBreakpoint(const CMicroEngine& engine, int line)
{
    CLocationBreakpoint* bp = nullptr;
    return debug_.Breakpoints().Find(&engine, line, bp) ? bp : nullptr;
}

// The pointers are borrowed from the manager's list, so the result is good only until a breakpoint
// is deleted.
std::vector<CLocationBreakpoint*> CDebugMgrWindowsHost::EngineBreakpoints(const CMicroEngine& engine)
{
    std::vector<CLocationBreakpoint*> out;
    for (auto& b : debug_.Breakpoints().breakpoints)
        if (b->engine == &engine)
            out.push_back(b.get());
    return out;
}

void CDebugMgrWindowsHost::ToggleBreakpoint(CMicroEngine& engine, int line)
{
    bool is_set = false;
    debug_.ToggleBreakpoint(engine, line, is_set);
}

void CDebugMgrWindowsHost::ToggleEnableBreakpoint(CMicroEngine& engine, int line)
{
    debug_.Breakpoints().ToggleEnable(&engine, line);
}

// Sets the contexts first, then the enabled state. The mask counts only when all_contexts is
// false; with all_contexts true it is ignored.
void CDebugMgrWindowsHost::ApplyBreakpoint(CLocationBreakpoint& bp, bool all_contexts, int mask, bool enabled)
{
    if (all_contexts)
        debug_.SetBreakpointAllContexts(bp);
    else
        debug_.SetBreakpointContexts(bp, mask);
    bool sequencing = false;
    // The list is marked modified here only when Enable returns true.
    if (bp.Enable(enabled, sequencing, &debug_))
        debug_.Breakpoints().modified = true;
}

void CDebugMgrWindowsHost::RemoveBreakpoint(CLocationBreakpoint& bp)
{
    debug_.Breakpoints().Delete(&bp);
}

int CDebugMgrWindowsHost::BreakpointAddress(const CLocationBreakpoint& bp)
{
    return debug_.BreakpointAddress(bp);
}

// Returns a copy, so a window that keeps it doesn't follow later changes of the options.
CCodeDisplayOptions CDebugMgrWindowsHost::DisplayOptions()
{
    const CDebugDisplayOptions& d = debug_.GetDisplayOptions();
    CCodeDisplayOptions o;
    o.state_colors = d.state_colors;
    o.marked_stages = d.marked_stages;
    o.current_pc_stage = d.current_pc_stage;
    return o;
}

bool CDebugMgrWindowsHost::ShowsInstructionAddresses()
{
    return debug_.display_uword_addresses;
}

void CDebugMgrWindowsHost::ToggleInstructionAddresses()
{
    debug_.ToggleDisplayUwordAddrs();
}

bool CDebugMgrWindowsHost::HexadecimalDisplay()
{
    return debug_.hexadecimal_data;
}

void CDebugMgrWindowsHost::ToggleHexadecimalDisplay()
{
    // Goes through the manager's command handler instead of flipping hexadecimal_data here, so the
    // menu command and the windows share one path.
    debug_.OnCommand(kCmdHexadecimalData);
}

bool CDebugMgrWindowsHost::GetElementInterface(CDataWatch& watch,
                                               std::unique_ptr<CElementInterface>& accessor)
{
    CDebugger* d = debug_.GetActiveDebugger();
    return debug_.IsDebugging() && d && d->GetElementInterface(watch, accessor);
}

bool CDebugMgrWindowsHost::CreateElementInterface(CElement& element, CDataWatch& watch,
                                                  std::unique_ptr<CElementInterface>& accessor)
{
    CDebugger* d = debug_.GetActiveDebugger();
    return debug_.IsDebugging() && d && d->CreateElementInterface(element, watch, accessor);
}

// The workspace's list becomes the owner; the caller's pointer is empty afterwards.
void CDebugMgrWindowsHost::AppendDataWatch(std::unique_ptr<CDataWatch> watch)
{
    debug_.Options().Workspace().data_watches.push_back(std::move(watch));
}

void CDebugMgrWindowsHost::DeleteDataWatch(CDataWatch* watch)
{
    RemoveDataWatch(debug_.Options().Workspace().data_watches, watch);
}

std::vector<CDataWatch*> CDebugMgrWindowsHost::DataWatches()
{
    std::vector<CDataWatch*> out;
    for (auto& w : debug_.Options().Workspace().data_watches)
        out.push_back(w.get());
    return out;
}

void CDebugMgrWindowsHost::AddDataWatchOfElement(CElement& element, CThread& thread)
{
    // The watch gets its thread scope before the window sees it, so the window works with the
    // finished watch.
    auto watch = std::make_unique<CDataWatch>(element);
    watch->SetThreadScope(&thread);
    // The window gets a plain pointer while this function still owns the watch. If it refuses, the
    // watch is destroyed on return and never reaches the list. If it accepts, moving the
    // unique_ptr leaves the object where it is, so the window's pointer stays good. With no window
    // set, the watch goes straight to the list.
    if (data_watch_ && !data_watch_->AddElementWatch(element, watch.get()))
        return;
    AppendDataWatch(std::move(watch));
}
