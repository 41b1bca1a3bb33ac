// The Simulation Options command's data: copies of the project's start-up
// options, the debug manager's display options and simulator extensions,
// the history switches, the PCI transactor and the device simulation
// switch, which the sheet edits; and OK's order of taking them back.
#pragma once

#include "gui/board/config_info.h"
#include "gui/debug/debug_records.h"
#include "gui/debug/session/debug_mgr.h"
#include "gui/views/history_options.h"

#include <string>
#include <vector>

class CDebugMgr;
class CProject;
class CScriptFile;

struct CSimOptionsCopies {
    // Startup page.
    std::vector<CScriptFile*> startup_scripts;
    bool run_model_init = true;
    // Configuration page; the core processor's file as an absolute path,
    // empty unless the core processor is enabled.
    int step_unit = 0;
    bool tag_sram = false, tag_sdram = false, tag_flash = false;
    bool enable_pci = false, enable_corvex = false;
    std::string corvex_file;
    // Markers and Colors pages.
    CDebugDisplayOptions display;
    // Foreign Model page.
    CForeignModelOptions foreign_models;
    // History page.
    CHistoryOptions history;
    // Bus Simulators page.
    CPciTransactorConfigInfo transactor;
    bool device_sim_enabled = false;
};

// The copies of the project's and the debug manager's settings.
CSimOptionsCopies TakeSimulationOptions(CDebugMgr& debug, CProject& project);
// OK: the history page's values (its own OK runs first), then the start-up
// scripts, the initialisation, the core processor, the PCI unit and the
// memory tags, the step unit (while debugging the simulator steps in the
// new clock domain at once), the display options and the thread windows,
// the bus simulators and last the simulator extensions.
void ApplySimulationOptions(CDebugMgr& debug, CProject& project, const CSimOptionsCopies& copies);
// The console line that makes the simulator step in a step unit's clock.
const char* StepUnitCommand(int step_unit);
