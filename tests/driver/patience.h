// Waiting in the tests for what another thread or process does.
#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace drvtest {

// How long a test waits for a condition before it fails. The time is long:
// on a loaded machine running the whole suite in parallel, a condition that
// holds within milliseconds when alone has taken more than five seconds.
constexpr int patience_ms = 60000;

// Polls cond until it holds or the time is up.
inline bool eventually(const std::function<bool()>& cond, int ms = patience_ms)
{
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
        if (cond())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return cond();
}

}  // namespace drvtest
