/*
 * Turns printf-style reports into finished text and hands them to one process-wide callback. The
 * three report functions differ in severity alone and share a single delivery path, which formats
 * the message and calls the callback on the reporting thread. With no callback installed a report
 * ends before any formatting.
 */
#include "linker/messages.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "linker/mclink.h"

namespace mclink {
namespace {

std::atomic<Mclink_msg_callback> g_callback{nullptr};

std::string vformat(const char* format, va_list args)
{
    // The measuring pass uses up the argument list it is given, so it runs on a copy and leaves
    // args for the real pass.
    va_list copy;
    va_copy(copy, args);
    int n = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (n <= 0)
        return {};
    // One byte more than the text, for the terminator vsnprintf writes: "42" gives n = 2, a buffer
    // of 3, and a resize back to 2.
    std::string out(static_cast<size_t>(n) + 1, '\0');
    std::vsnprintf(out.data(), out.size(), format, args);
    out.resize(static_cast<size_t>(n));
    return out;
}

void deliver(MCLINK_MSG_SEVERITY severity, const char* file, int line, const char* format, va_list args)
{
    // Loaded once, so the pointer tested is also the pointer called, even if another thread swaps
    // it in between.
    Mclink_msg_callback cb = g_callback.load();
    if (!cb)
        return;
    std::string text = vformat(format, args);
    cb(file, line, severity, text.c_str());
}

}  // namespace

std::string format_text(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::string s = vformat(format, args);
    va_end(args);
    return s;
}

void report_error(const char* file, int line, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    deliver(MCLINK_MSG_ERROR, file, line, format, args);
    va_end(args);
}

void report_warning(const char* file, int line, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    deliver(MCLINK_MSG_WARNING, file, line, format, args);
    va_end(args);
}

void report_info(const char* file, int line, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    deliver(MCLINK_MSG_INFO, file, line, format, args);
    va_end(args);
}

}  // namespace mclink

extern "C" Mclink_msg_callback mclink_register_msg_callback(Mclink_msg_callback callback)
{
    return mclink::g_callback.exchange(callback);
}

extern "C" void mclink_print_msg(const char* file, int line, MCLINK_MSG_SEVERITY severity, const char* text)
{
    // A C host may pass any number here: its bytes are read as an int, never
    // loaded as the enum.
    int kind = 0;
    static_assert(sizeof kind == sizeof severity);
    std::memcpy(&kind, &severity, sizeof kind);
    const char* prefix;
    switch (kind) {
    case MCLINK_MSG_INFO: prefix = ""; break;
    case MCLINK_MSG_WARNING: prefix = "WARNING: "; break;
    case MCLINK_MSG_ERROR: prefix = "ERROR: "; break;
    default: std::printf("Internal Error: invalid msg type: %d : %s\n", kind, text ? text : ""); return;
    }
    if (!text)
        text = "";
    if (file && line > 0)
        std::printf("%s%s(%d) %s\n", prefix, file, line, text);
    else if (file)
        std::printf("%s%s %s\n", prefix, file, text);
    else
        std::printf("%s%s\n", prefix, text);
}
