// The Project and Build menus' commands for the project and build managers,
// which take them by number in the routing after the application.
#pragma once

#include "gui/shell/core/command_target.h"

#include <functional>
#include <string>

class CBuildMgr;
class CProjectMgr;

class CProjectCommands : public CCmdTarget {
public:
    explicit CProjectCommands(CProjectMgr& mgr) : mgr_(mgr) {}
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

    bool OnCommand(int id) override;
    bool OnUpdate(CCmdUI& ui) override;

private:
    CBuildMgr& mgr_;
};
