// The switches that the thread and the queue history managers share:
// collecting on or off, the start cycle, stopping when the history is full,
// and the number of cycles kept. Copies take the settings only; the lock
// and the stop hook stay with the session's object.
#pragma once

#include <functional>
#include <mutex>

class CHistorySwitches {
public:
    bool enabled = true;
    bool start_at_cycle = false;
    int start_cycle = 1;
    bool stop_when_done = false;
    int stop_cycle = 1;
    // The debug manager's history switch and history length.
    bool collecting_enabled = true;
    int history_cycles = 1000;
    // Asks the active debugger to stop; none without a session.
    std::function<void()> stop_simulation;

    // Switching off clears what was collected.
    void Enable(bool on);
    // Stop when done needs start at cycle; the stop cycle lies one history
    // length after the start. Gives the start flag.
    bool SetStartStop(bool start, int cycle, bool stop);
    void GetStartStop(bool& start, int& cycle, bool& stop) const;
    bool IsCollectingAt(int cycle) const;

protected:
    CHistorySwitches() = default;
    CHistorySwitches(const CHistorySwitches& o) { CopySwitches(o); }
    CHistorySwitches& operator=(const CHistorySwitches& o)
    {
        if (this != &o)
            CopySwitches(o);
        return *this;
    }
    ~CHistorySwitches() = default;
    virtual void ClearAllLocked() = 0;
    mutable std::mutex lock_;

private:
    void CopySwitches(const CHistorySwitches& o);
};
