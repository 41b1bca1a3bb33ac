#include "platform/seconds.h"

#include <cerrno>
#include <cstdlib>

namespace platform {

bool parse_seconds(const char* text, std::chrono::milliseconds* out, std::string* error)
{
    const std::string t = text ? text : "";
    char* end = nullptr;
    errno = 0;
    const double seconds = std::strtod(t.c_str(), &end);
    // A week at most: a longer time-out is none that anyone means.
    if (t.empty() || *end || errno != 0 || !(seconds >= 0) || seconds > 7 * 24 * 3600.0) {
        *error = "not a number of seconds from 0 to 604800: \"" + t + "\"";
        return false;
    }
    *out = std::chrono::milliseconds(static_cast<long long>(seconds * 1000 + 0.5));
    return true;
}

}  // namespace platform
