// The Project and Build menus' commands for the project and build managers,
// which take them by number in the routing after the application.
#pragma once

#include "gui/shell/core/command_target.h"

#include <functional>
#include <string>
#include <vector>

class CBuildMgr;
class CBuildSettings;
class CProjectMgr;
struct CSystemConfigCopies;

// What the New Project dialog gives.
struct CNewProjectChoice {
    std::string name;
    std::string directory;
    std::vector<std::string> chips;
    int chip_type = 1;
};

class CProjectCommands : public CCmdTarget {
public:
    explicit CProjectCommands(CProjectMgr& mgr) : mgr_(mgr) {}
    // The New Project dialog; false when cancelled.
    std::function<bool(CNewProjectChoice&)> choose_new_project;
    // The System Configuration sheet over the copies, true for OK; while
    // there is none the command is disabled.
    std::function<bool(CSystemConfigCopies&)> run_system_configuration;

    bool OnCommand(int id) override;
    bool OnUpdate(CCmdUI& ui) override;

private:
    CProjectMgr& mgr_;
};

class CBuildCommands : public CCmdTarget {
public:
    explicit CBuildCommands(CBuildMgr& mgr) : mgr_(mgr) {}
    // The file that Assemble and Compile act on (the frame's selected
    // microcode or C source); false when none.
    std::function<bool(std::string&)> selected_source;
    std::function<bool(std::string&)> selected_c_source;
    // The Build Settings sheet on the working copy, calling apply for OK
    // and Apply.
    std::function<void(CBuildSettings& copy, const std::function<void()>& apply)> run_settings_sheet;

    bool OnCommand(int id) override;
    bool OnUpdate(CCmdUI& ui) override;

private:
    CBuildMgr& mgr_;
};
