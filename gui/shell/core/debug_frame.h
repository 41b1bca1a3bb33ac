// What the main frame and the batch run ask of the debug manager. The
// debug manager implements it; the frame holds it as its last command
// target and hands it the session messages posted to the frame.
#pragma once

#include "gui/shell/core/command_target.h"

#include <cstdint>
#include <string>

class CThread;
class CMicroEngine;

class IFrameDebug : public CCmdTarget {
public:
    // Debug mode: 0 simulation, 1 hardware.
    virtual void SetSimulationMode() = 0;
    virtual void SetHardwareMode() = 0;
    virtual int GetMode() const = 0;
    // Starts a session on the configured target; false (already reported)
    // when it could not start.
    virtual bool StartDebugging() = 0;
    virtual bool IsDebugging() const = 0;
    // Runs one console command on the active debugger and waits for it up to
    // the time-out; false when there is no session, the command failed or
    // the time ran out.
    virtual bool ExecuteCommand(const std::string& line, int timeout_ms, bool silent) = 0;

    // The session messages the main frame passes on.
    virtual void OnThreadStatusUpdate() {}
    virtual void OnBreakpointEvent(CThread* /*thread*/, uint32_t /*address*/) {}
    virtual void RefreshThreadStatus(bool /*all_chips*/, bool /*all_engines*/, bool /*redraw*/) {}
    virtual void OnSimRestored() {}
    virtual void OnSimReset() {}

    // A command's tool tip and status-bar text where the debug side words
    // them (an assigned command script, Step as the active debugger names
    // it); false leaves the command's own.
    virtual bool FindToolTipText(int /*command*/, std::string& /*text*/) { return false; }
    virtual bool FindStatusText(int /*command*/, std::string& /*text*/) { return false; }

    // Closing the frame.
    virtual void SaveLayoutOnClose() {}
    virtual void SaveDebugOptions() {}
};
