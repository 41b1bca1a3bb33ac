// What the board utilities share: where a tool reads and writes, and how
// long it keeps trying while a board is offline.
#pragma once

#include <cstdio>
#include <string>

namespace utils {

struct Tool_env {
    int in_fd = 0;  // keys and answers
    FILE* out = stdout;
    FILE* err = stderr;
    // A board that stays offline is given up after this many tries in a row.
    int retry_limit = 300;
    int retry_ms = 1000;
};

// "\\.\QNVCARD" followed by the board and channel text, as the tools name
// a channel device.
inline std::string channel_device(const std::string& board_and_channel)
{
    return "\\\\.\\QNVCARD" + board_and_channel;
}

void sleep_ms(int ms);

}  // namespace utils
