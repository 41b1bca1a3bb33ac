// The debug manager's least form: the mode switch and the Start Debugging
// command, which says plainly that no debug target can start in this build.
// The frame holds its debug manager by pointer, so the full one replaces
// this without other changes.
#pragma once

#include "gui/shell/core/debug_frame.h"

#include <functional>

class CLeastDebugMgr : public IFrameDebug {
public:
    // Whether a project is open, and whether it can be debugged (some
    // linker target links a microengine).
    std::function<bool()> has_project;
    std::function<bool()> can_debug;

    void SetSimulationMode() override { mode_ = 0; }
    void SetHardwareMode() override { mode_ = 1; }
    int GetMode() const override { return mode_; }
    bool StartDebugging() override;
    bool IsDebugging() const override { return false; }
    bool ExecuteCommand(const std::string& line, int timeout_ms, bool silent) override;

    bool OnCommand(int id) override;
    bool OnUpdate(CCmdUI& ui) override;

private:
    int mode_ = 0;
};
