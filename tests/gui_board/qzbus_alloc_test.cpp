// The device simulation's cycle allocates nothing once it runs: every
// operator new of this program is counted, and four ports streaming in
// both directions through many packets add none after a warm-up.
#include "four_port_bus.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace {
std::atomic<long> allocations{0};
}  // namespace

// The replacements below pair malloc with free themselves; the compiler,
// seeing a new expression end in free, would warn of a mismatch.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(std::size_t size)
{
    allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size)
{
    return operator new(size);
}
void operator delete(void* p) noexcept
{
    std::free(p);
}
void operator delete[](void* p) noexcept
{
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept
{
    std::free(p);
}

namespace {

TEST(QzBusCycle, FourStreamingPortsAllocateNothingPerCycle)
{
    qzbus_test::FourPortBus bus;
    // The warm-up lets every stream run out and start again once, so that
    // what a stream keeps for its packets has reached its size.
    for (int i = 0; i < 200000; ++i)
        bus.Cycle();
    const uint64_t sent_before = bus.sink.bytes;
    const long before = allocations.load();
    for (int i = 0; i < 200000; ++i)
        bus.Cycle();
    EXPECT_EQ(allocations.load() - before, 0);
    // The cycles moved packets both ways meanwhile.
    EXPECT_GT(bus.sink.bytes, sent_before);
    EXPECT_GT(bus.bus->PacketsReceived(), 0u);
}

}  // namespace
