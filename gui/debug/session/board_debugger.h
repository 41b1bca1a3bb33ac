// The debugger of microcode on real boards as the debug manager drives it.
// The board library sits above the sessions, so the manager never names
// its class: the program hands the manager a factory, and the manager owns
// what it makes.
#pragma once

#include "gui/debug/session/sim_debugger.h"

#include <functional>
#include <memory>

class CBuildMgr;
class CElementCatalog;
class CLocationBreakpointList;

class CBoardDebugger : public CDebugger {
public:
    // The build whose images are loaded, the project's breakpoints and the
    // element catalogue the watches look names up in.
    virtual void SetBuildMgr(CBuildMgr* build) = 0;
    virtual void SetBreakpoints(CLocationBreakpointList* list) = 0;
    virtual void SetCatalog(CElementCatalog* catalog) = 0;
    // The Hardware Options sheet's start-up choices.
    virtual void SetStartupOptions(bool load_microcode, bool assume_loaded) = 0;
    // A hit the board reported reached the main frame: the engines are
    // paused, so the thread status is read again and the run state shows
    // them stopped.
    virtual void OnBreakpointStopped() = 0;
};

using BoardDebuggerFactory = std::function<std::unique_ptr<CBoardDebugger>()>;
