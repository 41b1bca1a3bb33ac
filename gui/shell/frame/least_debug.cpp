/*
 * Answers the debug commands when there is no session to run: Start Debugging reports an error,
 * and the two mode commands only switch a stored number. Update requests enable these commands by
 * asking callbacks about the project.
 */
#include "gui/shell/frame/least_debug.h"

#include "gui/shell/core/error.h"
#include "gui/shell/core/strings.h"
#include "gui/shell/frame/commands.h"

bool CLeastDebugMgr::StartDebugging()
{
    ErrorReporter().ReportStringId(IDS_DEBUG_UNAVAILABLE);
    return false;
}

bool CLeastDebugMgr::ExecuteCommand(const std::string&, int, bool)
{
    // No session ever runs, so there is no console to take the command.
    return false;
}

bool CLeastDebugMgr::OnCommand(int id)
{
    // True claims the command even when starting failed; false leaves it to others.
    switch (id) {
    case cmd::kStartDebugging: StartDebugging(); return true;
    case cmd::kSimulationMode: SetSimulationMode(); return true;
    case cmd::kHardwareMode: SetHardwareMode(); return true;
    default: return false;
    }
}

bool CLeastDebugMgr::OnUpdate(CCmdUI& ui)
{
    // An unset callback counts as "no", so the commands stay disabled.
    bool project = has_project && has_project();
    switch (ui.id) {
    case cmd::kStartDebugging: ui.Enable(project && can_debug && can_debug()); return true;
    case cmd::kSimulationMode:
        ui.Enable(project);
        ui.SetCheck(mode_ == 0);
        return true;
    case cmd::kHardwareMode:
        ui.Enable(project);
        ui.SetCheck(mode_ == 1);
        return true;
    default: return false;
    }
}
