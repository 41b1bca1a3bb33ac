// Faults that the history collectors meet on the session worker thread.
// The worker only marks them; the GUI thread shows each marked fault in one
// warning box when it next takes them, so a fault repeated in every cycle
// (or for every queue) gives one box, and no box is ever raised from the
// worker.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

enum class HistoryFault : uint32_t {
    InvalidUpdateType = 1u << 0,
    InvalidUnit = 1u << 1,
    QueueRead = 1u << 2,
    QueueHandle = 1u << 3,
    MetaTag = 1u << 4,
};

class CHistoryFaults {
public:
    // Any thread; allocates nothing.
    void Raise(HistoryFault fault)
    {
        pending_.fetch_or(static_cast<uint32_t>(fault), std::memory_order_relaxed);
    }
    bool IsPending(HistoryFault fault) const
    {
        return pending_.load(std::memory_order_relaxed) & static_cast<uint32_t>(fault);
    }
    // GUI thread: the texts of the faults raised since the last call, each
    // once, and forgets them.
    std::vector<std::string> Take();
    // GUI thread: shows every pending fault in a warning box through the
    // host's prompt.
    void ShowPending();

    static const char* Text(HistoryFault fault);

private:
    std::atomic<uint32_t> pending_{0};
};

// The program's one set, shared by the thread and queue collectors.
CHistoryFaults& HistoryFaults();
