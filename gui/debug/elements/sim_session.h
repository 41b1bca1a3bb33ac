// What a simulator accessor needs of the session that runs the simulator:
// whether the simulation is initialised, the debug target for handles and
// state information, reads and writes of states, and the break-on-change
// call-back of a state. The session manager is one.
#pragma once

#include "gui/debug/session/dira_target.h"

#include <cstdint>
#include <string>

// The accessor of a state watched for a change of value (break on change):
// asked on the session thread, inside the state's transition call-back of
// the session that armed it, whether the run is to stop, and for the
// message that says why.
class CWatchedState {
public:
    virtual ~CWatchedState() = default;
    virtual bool CheckValueChanged(std::string& message) = 0;
};

class CSimSession {
public:
    virtual ~CSimSession() = default;
    virtual bool IsSimulationInitialized() const = 0;
    virtual CDiraInterface& Target() = 0;
    // The target's result: 0 failed, -1 a value never written.
    virtual int GetStateValue(int handle, uint32_t* words) = 0;
    virtual bool SetStateValue(int handle, const uint32_t* words) = 0;
    // Arms the handle's transition call-back for the accessor (failures
    // reported, false), and disarms it.
    virtual bool DefineWatchCallback(int handle, CWatchedState* watched) = 0;
    virtual bool CancelWatchCallback(int handle) = 0;
    // Session thread: the accessor's value changed.
    virtual void ShowBreakOnChange(CWatchedState* watched) = 0;
};
