/*
 * A counting semaphore built on a mutex and a condition variable: wait sleeps until the count is
 * above zero and takes one unit, release adds units and wakes the sleepers.
 */
#include "platform/sync.h"

#include <chrono>

namespace platform {

Semaphore::Semaphore(long initial, long maximum)
    : count_(initial < 0 ? 0 : initial), max_(maximum < 1 ? 1 : maximum)
{
    if (count_ > max_)
        count_ = max_;
}

bool Semaphore::wait(uint32_t timeout_ms)
{
    std::unique_lock<std::mutex> lk(m_);
    if (timeout_ms == wait_forever) {
        cv_.wait(lk, [this] { return count_ > 0; });
    } else if (!cv_.wait_for(lk, std::chrono::milliseconds(timeout_ms), [this] { return count_ > 0; })) {
        return false;
    }
    --count_;
    return true;
}

bool Semaphore::release(long count, long* previous)
{
    std::lock_guard<std::mutex> lk(m_);
    if (previous)
        *previous = count_;
    // Compared by subtraction, so a huge count cannot overflow a sum: with max_ 5 and count_ 3,
    // releasing 2 passes and 3 is refused.
    if (count <= 0 || count > max_ - count_)
        return false;
    count_ += count;
    if (count == 1)
        cv_.notify_one();
    else
        cv_.notify_all();
    return true;
}

long Semaphore::count() const
{
    std::lock_guard<std::mutex> lk(m_);
    return count_;
}

}  // namespace platform
