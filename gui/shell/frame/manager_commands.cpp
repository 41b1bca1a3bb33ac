/*
 * Turns the numbers of the project and build commands into calls on the two managers, and works
 * out for the same numbers how their menu entries look. OnCommand and OnUpdate return true for a
 * number they know, even if nothing was done, and false for others, so that the router can try its
 * next target. Dialogs and the selected file come in through std::function members that may be
 * empty; they are tested here before a call or handed on to the manager.
 */
#include "gui/shell/frame/manager_commands.h"

#include "gui/shell/build/build_mgr.h"
#include "gui/shell/core/app_flags.h"
#include "gui/shell/frame/commands.h"
#include "gui/shell/project/project_mgr.h"

using namespace cmd;

bool CProjectCommands::OnCommand(int id)
{
    switch (id) {
    case kNewProject: {
        CNewProjectChoice choice;
        // A cancelled dialog, or none plugged in, still counts as handled: the command must not
        // travel on to another target.
        if (choose_new_project && choose_new_project(choice))
            mgr_.OnNewProject(choice.name, choice.directory, choice.chips, choice.chip_type);
        return true;
    }
    case kSystemConfiguration: mgr_.OnSystemConfiguration(run_system_configuration); return true;
    case kOpenProject: mgr_.OnOpenProject(); return true;
    case kSaveProject: mgr_.OnSaveProject(); return true;
    case kCloseProject: mgr_.OnCloseProject(); return true;
    case kInsertSource: mgr_.OnInsertSourceFiles(); return true;
    case kInsertCSource: mgr_.OnInsertCSourceFiles(); return true;
    case kInsertScript: mgr_.OnInsertScriptFiles(); return true;
    case kUpdateDependencies: mgr_.OnUpdateDependencies(); return true;
    default: break;
    }
    // The recent-project numbers are used as one consecutive run, so the difference is a
    // zero-based index: kRecentProject1 gives 0 and kRecentProject4 gives 3.
    if (id >= kRecentProject1 && id <= kRecentProject4) {
        mgr_.OnRecentProject(id - kRecentProject1);
        return true;
    }
    return false;
}

bool CProjectCommands::OnUpdate(CCmdUI& ui)
{
    bool open = mgr_.GetCurrentProject() != nullptr;
    switch (ui.id) {
    case kNewProject:
    case kOpenProject: ui.Enable(true); return true;
    case kSystemConfiguration: ui.Enable(open && run_system_configuration != nullptr); return true;
    case kSaveProject: ui.Enable(mgr_.CanSaveProject()); return true;
    case kCloseProject:
    case kInsertSource:
    case kInsertScript: ui.Enable(open); return true;
    case kInsertCSource: ui.Enable(open && AppFlags().compiler_installed); return true;
    case kUpdateDependencies: ui.Enable(mgr_.CanUpdateDependencies()); return true;
    default: break;
    }
    if (ui.id >= kRecentProject1 && ui.id <= kRecentProject4) {
        int index = ui.id - kRecentProject1;
        bool filled = index < mgr_.RecentProjects().GetSize();
        ui.Enable(filled);
        // A filled entry at index 1 holding "x" reads "2 x". When the list is empty, the first
        // entry shows a greyed placeholder and the other three are blank.
        ui.SetText(filled ? std::to_string(index + 1) + " " + mgr_.RecentProjects()[index]
                          : (index == 0 ? std::string("Recent Project") : std::string()));
        return true;
    }
    return false;
}

bool CBuildCommands::OnCommand(int id)
{
    std::string path;
    switch (id) {
    case kBuild: mgr_.OnBuild(); return true;
    case kRebuild: mgr_.OnRebuild(); return true;
    case kVerboseOutput: mgr_.OnVerboseOutput(); return true;
    case kBuildSettings: mgr_.OnSettings(run_settings_sheet); return true;
    case kAssemble:
        // The callback both answers whether there is a file and fills in path, so path is used
        // only after a true result.
        if (selected_source && selected_source(path))
            mgr_.OnAssemble(path);
        return true;
    case kCompile:
        if (selected_c_source && selected_c_source(path))
            mgr_.OnCompile(path);
        return true;
    default: return false;
    }
}

bool CBuildCommands::OnUpdate(CCmdUI& ui)
{
    std::string path;
    switch (ui.id) {
    case kBuild:
    case kRebuild: ui.Enable(mgr_.CanBuild()); return true;
    case kBuildSettings: ui.Enable(mgr_.HasProject() && run_settings_sheet != nullptr); return true;
    case kVerboseOutput:
        ui.Enable(true);
        ui.SetCheck(mgr_.Output().verbose);
        return true;
    // Asks the same question as the command does, so the entry is enabled just when choosing it
    // would find a file; the path itself is dropped.
    case kAssemble: ui.Enable(selected_source && selected_source(path)); return true;
    case kCompile:
        ui.Enable(AppFlags().compiler_installed && selected_c_source && selected_c_source(path));
        return true;
    default: return false;
    }
}
