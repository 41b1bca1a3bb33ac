/*
 * Carries out a set of menu commands against the debug manager's active debugger, its local
 * simulator or the open project. OnUpdate decides whether a menu item is enabled and OnCommand
 * runs it. The file commands share one path: check the state, ask for a file through Choose, then
 * hand the path to a debugger, with nothing done on cancel. Hardware options instead go through an
 * edit copy that is written back only after OK.
 */
#include "gui/debug/console/model/sim_commands.h"

#include "gui/debug/session/debug_mgr.h"
#include "gui/shell/core/posted.h"
#include "gui/shell/project/project.h"

namespace sim_commands {

namespace {
constexpr const char* kStateFilter = "Simulation State Files (*.sav)|*.sav|All files (*.*)|*.*||";
}

FileDialog SaveStateDialog(const std::string& project_name)
{
    FileDialog d;
    d.title = "Save Simulation State";
    d.ok_text = "Save";
    d.default_extension = ".sav";
    d.filter = kStateFilter;
    d.must_exist = false;
    d.overwrite_prompt = true;
    // A project named "router" is offered as "router.sav". OnSaveState passes an empty name when
    // no project is open, which leaves just ".sav".
    d.initial_name = project_name + ".sav";
    return d;
}

FileDialog RestoreStateDialog()
{
    FileDialog d;
    d.title = "Restore Simulation State";
    d.ok_text = "Restore";
    d.default_extension = ".sav";
    d.filter = kStateFilter;
    // This dialog picks a file to read, so the file has to exist and no overwrite question is
    // asked.
    d.must_exist = true;
    return d;
}

FileDialog ExportScriptDialog(const std::string& project_name)
{
    FileDialog d;
    d.title = "Export Simulation Startup Script";
    d.ok_text = "Save";
    d.default_extension = ".ind";
    d.filter = "Script Files (*.ind)|*.ind|All files (*.*)|*.*||";
    d.must_exist = false;
    d.overwrite_prompt = true;
    d.initial_name = project_name + ".ind";
    return d;
}

}  // namespace sim_commands

namespace {

// The one path a dialog gave; false when cancelled.
bool Choose(const FileDialog& dialog, std::string& path)
{
    std::vector<std::string> paths;
    // A missing chooser, a cancelled dialog and an empty result all count as cancelled, and path
    // then keeps its old value.
    if (!Host().chooser || !Host().chooser->ChooseFiles(dialog, paths) || paths.empty())
        return false;
    path = paths.front();
    return true;
}

}  // namespace

// A probe passed in stays the caller's and must outlive this object, since only its address is
// kept. Without one the object uses its own.
CSimulationCommands::CSimulationCommands(CDebugMgr& debug, CSerialPortProbe* ports)
    : debug_(debug), ports_(ports ? ports : &own_ports_)
{
}

CProject* CSimulationCommands::Project()
{
    return debug_.GetProject();
}

bool CSimulationCommands::StatisticsAllowed()
{
    CDebugger* d = debug_.GetActiveDebugger();
    // Needs a simulation session whose debugger is halted. The null test on d has to come before
    // IsRunning.
    return debug_.IsSimulationMode() && debug_.IsDebugging() && d && !d->IsRunning();
}

bool CSimulationCommands::OnCommand(int id)
{
    // True means the id belongs here, even when the state allowed no action; only a foreign id
    // gives false.
    switch (id) {
    case kCmdStatistics:
        if (statistics && StatisticsAllowed())
            statistics();
        return true;
    case kCmdExecutionCoverage:
        if (execution_coverage && StatisticsAllowed())
            execution_coverage();
        return true;
    case kCmdSaveSimulationState: OnSaveState(); return true;
    case kCmdRestoreSimulationState: OnRestoreState(); return true;
    case kCmdExportStartupScript: OnExportStartupScript(); return true;
    case kCmdHardwareOptions: OnHardwareOptions(); return true;
    case kCmdStatusPolling:
        if (status_polling && Project())
            status_polling();
        return true;
    default: return false;
    }
}

bool CSimulationCommands::OnUpdate(CCmdUI& ui)
{
    CDebugger* d = debug_.GetActiveDebugger();
    const bool project = Project() != nullptr;
    switch (ui.id) {
    case kCmdStatistics: ui.Enable(statistics && StatisticsAllowed()); return true;
    case kCmdExecutionCoverage: ui.Enable(execution_coverage && StatisticsAllowed()); return true;
    case kCmdSaveSimulationState: ui.Enable(debug_.IsDebugging() && d && d->CanSaveState()); return true;
    case kCmdRestoreSimulationState:
        ui.Enable(debug_.IsDebugging() && d && d->CanRestoreState());
        return true;
    // Exporting needs just a project, not a running session, because the local simulator writes
    // the script.
    case kCmdExportStartupScript: ui.Enable(project); return true;
    case kCmdHardwareOptions: ui.Enable(hardware_options && project); return true;
    case kCmdStatusPolling: ui.Enable(status_polling && project); return true;
    default: return false;
    }
}

void CSimulationCommands::OnSaveState()
{
    CDebugger* d = debug_.GetActiveDebugger();
    // The same test as in OnUpdate, so a command that arrives while its item is disabled does
    // nothing.
    if (!debug_.IsDebugging() || !d || !d->CanSaveState())
        return;
    std::string path;
    if (Choose(sim_commands::SaveStateDialog(Project() ? Project()->GetName() : std::string()), path))
        d->SaveState(path);
}

void CSimulationCommands::OnRestoreState()
{
    CDebugger* d = debug_.GetActiveDebugger();
    if (!debug_.IsDebugging() || !d || !d->CanRestoreState())
        return;
    std::string path;
    if (Choose(sim_commands::RestoreStateDialog(), path))
        d->RestoreState(path);
}

void CSimulationCommands::OnExportStartupScript()
{
    CProject* project = Project();
    if (!project)
        return;
    std::string path;
    // The local simulator writes it, whatever the active debugger.
    if (Choose(sim_commands::ExportScriptDialog(project->GetName()), path))
        debug_.LocalDebugger().ExportStartupScript(path);
}

void CSimulationCommands::OnHardwareOptions()
{
    CProject* project = Project();
    if (!project || !hardware_options)
        return;
    CDebugWorkspace& w = debug_.Options().Workspace();
    // The sheet works on copies of the two start-up flags, so leaving it without OK changes
    // neither w nor the board.
    CHdwOptionsEdit edit(project->ChipPointers(), ports_->Ports(), w.load_microcode, w.assume_ucode_loaded);
    if (!hardware_options(edit))
        return;
    // The flags come back through this callback. They are stored in the workspace first, and a
    // board debugger, if there is one, is told as well.
    edit.Apply([this, &w](bool load, bool assume) {
        w.load_microcode = load;
        w.assume_ucode_loaded = assume;
        if (CBoardDebugger* board = debug_.BoardDebugger())
            board->SetStartupOptions(load, assume);
    });
}
