/*
 * Holds the collecting settings under one lock, which the setters share with IsCollectingAt, so a
 * cycle is judged by a consistent set.
 */
#include "gui/views/history_switches.h"

void CHistorySwitches::CopySwitches(const CHistorySwitches& o)
{
    enabled = o.enabled;
    start_at_cycle = o.start_at_cycle;
    start_cycle = o.start_cycle;
    stop_when_done = o.stop_when_done;
    stop_cycle = o.stop_cycle;
    collecting_enabled = o.collecting_enabled;
    history_cycles = o.history_cycles;
}

void CHistorySwitches::Enable(bool on)
{
    std::lock_guard<std::mutex> g(lock_);
    const bool turned_off = enabled && !on;
    enabled = on;
    // Runs with lock_ held, so an override must not take it again. Switching off twice clears
    // once.
    if (turned_off)
        ClearAllLocked();
}

bool CHistorySwitches::SetStartStop(bool start, int cycle, bool stop)
{
    std::lock_guard<std::mutex> g(lock_);
    start_at_cycle = start;
    start_cycle = cycle;
    stop_when_done = start && stop;
    // Starting at 500 with a history of 1000 cycles gives 1500.
    stop_cycle = cycle + history_cycles;
    return start_at_cycle;
}

void CHistorySwitches::GetStartStop(bool& start, int& cycle, bool& stop) const
{
    std::lock_guard<std::mutex> g(lock_);
    start = start_at_cycle;
    cycle = start_cycle;
    stop = stop_when_done;
}

bool CHistorySwitches::IsCollectingAt(int cycle) const
{
    std::lock_guard<std::mutex> g(lock_);
    // The start cycle itself is collected.
    return collecting_enabled && enabled && (!start_at_cycle || cycle >= start_cycle);
}
