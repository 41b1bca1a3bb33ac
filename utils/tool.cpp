/*
 * Pauses the calling thread; zero or a negative time returns at once.
 */
#include "utils/tool.h"

#include <chrono>
#include <thread>

namespace utils {

void sleep_ms(int ms)
{
    if (ms > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

}  // namespace utils
