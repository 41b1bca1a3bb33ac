// The commands of the Simulation and Hardware menus, which the debug
// manager hands to this target: saving and restoring the simulation state,
// exporting the simulator start-up script, resetting the statistics and
// the Hardware Options sheet, with the dialogs of other windows (the
// statistics sheet, execution coverage, status polling) lent by the
// frame; the debug manager keeps Simulation Options. A command whose dialog is not lent is
// disabled.
#pragma once

#include "gui/debug/console/model/hdw_options.h"
#include "gui/debug/session/debug_mgr.h"
#include "gui/shell/core/command_target.h"
#include "gui/shell/core/host.h"

#include <functional>
#include <string>

class CDebugMgr;
class CProject;

enum SimulationCommand : int {
    kCmdStatistics = 32903,
    kCmdExecutionCoverage = 33052,
    kCmdSaveSimulationState = 32920,
    kCmdRestoreSimulationState = 32921,
    kCmdExportStartupScript = 33053,
    kCmdHardwareOptions = 32931,
    kCmdStatusPolling = 32936,
};

namespace sim_commands {

// The three file dialogs, for the project of that name.
FileDialog SaveStateDialog(const std::string& project_name);
FileDialog RestoreStateDialog();
FileDialog ExportScriptDialog(const std::string& project_name);

}  // namespace sim_commands

class CSimulationCommands : public CCmdTarget {
public:
    explicit CSimulationCommands(CDebugMgr& debug, CSerialPortProbe* ports = nullptr);

    // What the frame lends.
    std::function<void()> statistics, execution_coverage, status_polling;
    // The Hardware Options sheet over the edit copies; true on OK.
    std::function<bool(CHdwOptionsEdit&)> hardware_options;

    bool OnCommand(int id) override;
    bool OnUpdate(CCmdUI& ui) override;

    // Hardware Options: the ports are probed on the first use in the run;
    // on OK every chip takes its connection, the start-up choices are kept
    // and every chip takes its MAC ports.
    void OnHardwareOptions();
    CSerialPortProbe& Ports() { return *ports_; }

private:
    void OnSaveState();
    void OnRestoreState();
    void OnExportStartupScript();
    bool StatisticsAllowed();
    CProject* Project();

    CDebugMgr& debug_;
    CSerialPortProbe own_ports_;
    CSerialPortProbe* ports_;
};
