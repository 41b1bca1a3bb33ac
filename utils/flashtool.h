// flashtool: writes an image file into one bank of a board's flash through
// the flash agent of its boot monitor, over a serial port or a channel.
#pragma once

#include "utils/tool.h"

namespace utils {

struct Flash_env : Tool_env {
    int reply_timeout_ms = 30000;  // no byte for this long: the reply timed out
    int greeting_waits = 20;       // time-outs while waiting for the agent to answer
};

int flashtool_main(int argc, char** argv, const Flash_env& env);

// The serial port a COM number stands for: $COMn when set, else
// /dev/ttyS(n-1).
std::string serial_device(int port);

}  // namespace utils
