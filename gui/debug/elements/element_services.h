// What the element model reaches of the rest of the environment: the
// active debugger (whose element operations data tips and console states
// use), the one element catalogue, the build whose images give the engines'
// debug information, the open project and the dialog that picks a watch's
// scope. The debug manager fills these; tests fill them themselves.
#pragma once

#include <atomic>
#include <functional>
#include <string>

class CChip;
class CDataWatch;
class CElementCatalog;
class CElementOperations;
class CMicroEngine;
class CMicrostoreDebugData;
class CProject;
class CThread;
class IScopeChooser;

struct CElementServices {
    // Read on the board library's call-back thread too.
    std::atomic<CElementOperations*> debugger{nullptr};
    CElementCatalog* catalog = nullptr;
    // An engine's debug information from the project's build (the build
    // manager's images).
    std::function<bool(const CChip&, int, CMicrostoreDebugData*&)> engine_debug_data;
    CProject* project = nullptr;
    IScopeChooser* chooser = nullptr;
    // The debug option that announces breakpoint hits in a message box.
    bool announce_breakpoints = true;
};

CElementServices& ElementServices();

// A watch's scope as its element needs it: its own, the project's only
// chip, or the one the chooser gives (false when the user cancels).
bool WatchChip(CDataWatch& watch, CChip*& chip);
bool WatchEngine(CDataWatch& watch, CMicroEngine*& engine);
bool WatchThread(CDataWatch& watch, CThread*& thread);
