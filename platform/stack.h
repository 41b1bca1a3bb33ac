// How much of the calling thread's stack is left. Interpreters that recurse
// on user input (script functions, command files, nested expressions) ask
// before going deeper, so that they stop with a message instead of running
// off the end of the stack, whatever stack their thread was given.
#pragma once

#include <cstddef>

namespace platform {

// Bytes left on the calling thread's stack below the caller's frame;
// SIZE_MAX when the thread's stack cannot be found.
size_t stack_left();

// True when less than the reserve is left; the reserve is what reporting
// an error and unwinding need.
inline bool stack_low(size_t reserve = 512 * 1024)
{
    return stack_left() < reserve;
}

}  // namespace platform
