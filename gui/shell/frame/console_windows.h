// The main frame's console windows: the Command Line window and the Run
// Control window, docked at the frame's bottom and hidden until their View
// commands show them, and the Simulation and Hardware menus' commands,
// which the debug manager is offered first. The windows live as long as
// the frame; a debug session empties the Command Line window and drives
// Run Control, which follows the active debugger.
#pragma once

#include "gui/debug/console/model/command_line.h"
#include "gui/debug/console/model/sim_commands.h"
#include "gui/debug/console/windows/command_line_bar.h"
#include "gui/shell/core/command_target.h"

#include <memory>

class CBuildMgr;
class CDebugControlBar;
class CDebugMgr;
class CMainFrame;
class CProject;

class CConsoleWindows : public CCmdTarget, private ICommandLineSide {
public:
    CConsoleWindows(CMainFrame& frame, CDebugMgr& debug, CBuildMgr& build);
    ~CConsoleWindows() override;

    CCommandLineDlgBar* CommandLineBar() const { return command_line_; }
    CDebugControlBar* RunControlBar() const { return run_control_; }
    CSimulationCommands& SimulationCommands() { return sim_commands_; }
    // The ten command scripts, which the Customize sheet's page edits.
    CCommandScripts& Scripts();

    // A session starts; the project closed.
    void OnSessionStarted();
    void OnProjectClosed();
    // Idle: Run Control's buttons follow the session and whether the
    // target runs.
    void UpdateControls();

    // The Edit commands, offered first to the Command Line window: false
    // when the focus is elsewhere.
    bool OfferEditCommand(int id);
    bool OfferEditUpdate(CCmdUI& ui);

    // View > Command Line and View > Run Control.
    bool OnCommand(int id) override;
    bool OnUpdate(CCmdUI& ui) override;

private:
    // ICommandLineSide.
    void ExecuteCommand(const std::string& line) override;
    void OnOutputShown() override;

    CMainFrame& frame_;
    CDebugMgr& debug_;
    CBuildMgr& build_;
    CCommandLineDlgBar* command_line_ = nullptr;
    CDebugControlBar* run_control_ = nullptr;
    CSimulationCommands sim_commands_;
};
