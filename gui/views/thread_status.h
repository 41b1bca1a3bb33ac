// The Thread Status window's texts, apart from the window: event names of
// a wakeup mask or signalled-events value, condition codes, and an engine
// row's PC while it is collapsed.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>

class CChip;

// The names of the set bits joined with ", " in bit order. Bits without a
// name show as "bit N", so that no set bit goes unseen.
std::string WakeupEventNames(uint32_t trigger_mask);
std::string SignalledEventNames(uint32_t enabled_signals);
std::string ConditionCodesText(bool carry, bool zero, bool negative);
// "PC [context]" for a collapsed engine row.
std::string CollapsedEnginePc(int pc, int active_context);

// Where a thread-status refresh puts what it read: the Thread Status
// window, per chip and engine.
class IThreadStatusView {
public:
    virtual ~IThreadStatusView() = default;
    // from_arbiter: the active context was taken from the arbiter register;
    // a PC of -1 is one no pipeline stage holds.
    virtual void UpdateEngineStatus(const CChip& chip, int engine, bool from_arbiter, int active_context,
                                    const std::array<int, 4>& pcs,
                                    std::optional<std::array<bool, 3>> carry_zero_negative) = 0;
    virtual void UpdateThreadSignals(const CChip& chip, int engine,
                                     const std::array<uint32_t, 4>& trigger_masks,
                                     const std::array<uint32_t, 4>& enabled_signals) = 0;
};

// The Thread Status window's polling of the board: its timer runs only
// while polling is enabled and a hardware session has started or resumed
// the engines. The window gives the timer; a failed read ends polling
// until the user enables it again.
class CStatusPoller {
public:
    static constexpr int kTimerId = 2020;
    static constexpr int kDefaultIntervalMs = 1000;

    struct Timer {
        std::function<void(int interval_ms)> start;
        std::function<void()> kill;
    };
    explicit CStatusPoller(Timer timer) : timer_(std::move(timer)) {}

    void SetPolling(bool on, int interval_ms);
    void GetPolling(bool& on, int& interval_ms) const
    {
        on = enabled_;
        interval_ms = interval_;
    }
    void OnSessionStart();
    void StopPollTimer();
    // The timer fired: the status is read (refresh) when a session is
    // active. False when the read failed: polling is off then.
    bool OnTimer(const std::function<bool()>& refresh);

    bool IsEnabled() const { return enabled_; }
    bool IsSessionActive() const { return session_active_; }
    bool IsTimerRunning() const { return running_; }
    // Before each start of the timer: the event columns, which only a
    // poll fills again, are emptied.
    std::function<void()> on_timer_starting;

private:
    void StartTimer();
    void KillTimer();

    Timer timer_;
    bool enabled_ = true;
    int interval_ = kDefaultIntervalMs;
    bool session_active_ = false;
    bool running_ = false;
};
