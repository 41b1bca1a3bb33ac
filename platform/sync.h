// Locks and counting semaphores with the semantics the kit expects of the
// host platform: recursive locks, semaphores with a maximum count and
// millisecond time-outs.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace platform {

// A lock the owning thread may take again; every take needs its release.
using Recursive_lock = std::recursive_mutex;
using Lock_guard = std::lock_guard<std::recursive_mutex>;

constexpr uint32_t wait_forever = 0xFFFFFFFFu;

class Semaphore {
public:
    // initial must not exceed maximum; both are clamped to be sane.
    Semaphore(long initial, long maximum);
    Semaphore(const Semaphore&) = delete;
    Semaphore& operator=(const Semaphore&) = delete;

    // Takes one unit; waits at most timeout_ms (wait_forever: no limit,
    // 0: just tries). Returns true when a unit was taken.
    bool wait(uint32_t timeout_ms = wait_forever);

    // Adds count units. Refused (false, nothing added) when the count
    // would pass the maximum, as the platform's semaphores do.
    bool release(long count = 1, long* previous = nullptr);

    long count() const;
    long maximum() const { return max_; }

private:
    mutable std::mutex m_;
    std::condition_variable cv_;
    long count_;
    long max_;
};

}  // namespace platform
