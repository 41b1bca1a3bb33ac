#include "platform/stack.h"

#include <pthread.h>

#include <cstdint>

namespace platform {

namespace {

// The lowest usable address of this thread's stack (stacks grow down), 0
// when unknown. Found once per thread.
uintptr_t stack_floor()
{
    thread_local uintptr_t floor = [] {
        uintptr_t low = 0;
        pthread_attr_t attr;
        if (pthread_getattr_np(pthread_self(), &attr) == 0) {
            void* addr = nullptr;
            size_t size = 0;
            size_t guard = 0;
            if (pthread_attr_getstack(&attr, &addr, &size) == 0 && addr) {
                pthread_attr_getguardsize(&attr, &guard);
                low = reinterpret_cast<uintptr_t>(addr) + guard;
            }
            pthread_attr_destroy(&attr);
        }
        return low;
    }();
    return floor;
}

}  // namespace

__attribute__((noinline)) size_t stack_left()
{
    const uintptr_t floor = stack_floor();
    const uintptr_t here = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
    if (floor == 0)
        return SIZE_MAX;
    return here > floor ? here - floor : 0;
}

}  // namespace platform
