// The order in which a command travels: the active view, its document, the
// document's frame, the main frame, the application, then the project,
// build and debug managers. The first target that handles a command ends
// its routing; the first that has an update handler decides its state, and
// a command that nobody updates is disabled.
#pragma once

#include "gui/shell/core/command_target.h"

#include <array>

class CCommandRouter {
public:
    enum Slot : int {
        kView,
        kDocument,
        kChildFrame,
        kMainFrame,
        kApplication,
        kProjectMgr,
        kBuildMgr,
        kDebugMgr,
        kSlotCount
    };

    void SetTarget(Slot slot, CCmdTarget* target) { targets_[slot] = target; }
    CCmdTarget* GetTarget(Slot slot) const { return targets_[slot]; }

    // True when some target handled the command.
    bool Route(int id) const;
    // Fills ui from the first target with an update handler; without one
    // the command is disabled and unchecked, and the result is false.
    bool Update(CCmdUI& ui) const;

private:
    std::array<CCmdTarget*, kSlotCount> targets_{};
};
