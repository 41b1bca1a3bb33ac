// A value the simulation's thread writes every cycle and the user
// interface's thread reads for its status displays: whole-word loads and
// stores without ordering, which cost what plain ones do. No consistency
// between two such values is promised.
#pragma once

#include <atomic>

template <typename T>
class CSnapshot {
public:
    CSnapshot(T value = T()) : value_(value) {}
    CSnapshot(const CSnapshot&) = delete;
    CSnapshot& operator=(const CSnapshot&) = delete;
    CSnapshot& operator=(T value)
    {
        value_.store(value, std::memory_order_relaxed);
        return *this;
    }
    operator T() const { return value_.load(std::memory_order_relaxed); }

private:
    std::atomic<T> value_;
};
