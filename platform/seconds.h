// Time-outs given on a command line: seconds, a fraction allowed.
#pragma once

#include <chrono>
#include <string>

namespace platform {

// "30", "0.5": the time, rounded to milliseconds; 0 means none. False,
// with the reason in *error, for anything else or more than a week.
bool parse_seconds(const char* text, std::chrono::milliseconds* out, std::string* error);

}  // namespace platform
