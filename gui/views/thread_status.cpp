/*
 * Turns event masks, condition codes and a PC into display text, and drives a polling timer.
 * SetPolling and OnSessionStart each start the timer when the other's condition, an active session
 * or enabled polling, already holds. OnTimer stops it, reads, and restarts it only after a good
 * read.
 */
#include "gui/views/thread_status.h"

#include <iterator>

namespace {

// Bits at or past N get a number instead of a name: with the ten wakeup names, 0x402 gives "SRAM,
// bit 10". A zero mask gives an empty string.
template <size_t N>
std::string Join(uint32_t bits, const char* const (&names)[N])
{
    std::string text;
    for (unsigned bit = 0; bit < 32; ++bit) {
        if (!(bits & (1u << bit)))
            continue;
        if (!text.empty())
            text += ", ";
        text += bit < N ? std::string(names[bit]) : "bit " + std::to_string(bit);
    }
    return text;
}

}  // namespace

std::string WakeupEventNames(uint32_t trigger_mask)
{
    static const char* const names[] = {"VOLUNTARY",       "SRAM",           "SDRAM",         "FBI",
                                        "INTER_THREAD",    "AUTO_PUSH",      "START_RECEIVE", "PCI",
                                        "SEQ_NUM1_CHANGE", "SEQ_NUM2_CHANGE"};
    return Join(trigger_mask, names);
}

std::string SignalledEventNames(uint32_t enabled_signals)
{
    // One place lower than in the wakeup mask, as VOLUNTARY has no bit here: the value 1 reads
    // SRAM here but VOLUNTARY there.
    static const char* const names[] = {"SRAM",         "SDRAM",           "FBI",
                                        "INTER_THREAD", "AUTO_PUSH",       "START_RECEIVE",
                                        "PCI",          "SEQ_NUM1_CHANGE", "SEQ_NUM2_CHANGE"};
    return Join(enabled_signals, names);
}

std::string ConditionCodesText(bool carry, bool zero, bool negative)
{
    return std::string(zero ? "=0" : "!=0") + ", " + (negative ? "<0" : ">=0") + ", " +
           (carry ? "Carry" : "No carry");
}

std::string CollapsedEnginePc(int pc, int active_context)
{
    return std::to_string(pc) + " [" + std::to_string(active_context) + "]";
}

void CStatusPoller::SetPolling(bool on, int interval_ms)
{
    if (!on) {
        enabled_ = false;
        KillTimer();
        return;
    }
    if (!running_) {
        enabled_ = true;
        interval_ = interval_ms;
        if (session_active_)
            StartTimer();
    } else if (interval_ms != interval_) {
        interval_ = interval_ms;
        KillTimer();
        StartTimer();
    }
}

void CStatusPoller::OnSessionStart()
{
    if (enabled_ && !running_)
        StartTimer();
    session_active_ = true;
}

void CStatusPoller::StopPollTimer()
{
    KillTimer();
    session_active_ = false;
}

bool CStatusPoller::OnTimer(const std::function<bool()>& refresh)
{
    KillTimer();
    if (!session_active_)
        return true;
    if (refresh()) {
        running_ = true;
        // Restarted directly, not through StartTimer, so on_timer_starting doesn't run and what
        // this read filled in isn't emptied.
        if (timer_.start)
            timer_.start(interval_);
        return true;
    }
    // running_ is already false here, so with enabled_ cleared a later OnSessionStart leaves the
    // timer off until SetPolling turns polling on.
    enabled_ = false;
    return false;
}

void CStatusPoller::StartTimer()
{
    if (on_timer_starting)
        on_timer_starting();
    running_ = true;
    if (timer_.start)
        timer_.start(interval_);
}

void CStatusPoller::KillTimer()
{
    if (running_ && timer_.kill)
        timer_.kill();
    running_ = false;
}
