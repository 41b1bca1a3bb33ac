// Message delivery of one link run: every message goes to the registered
// callback with its severity, file and line.
#pragma once

#include <string>

namespace mclink {

void report_error(const char* file, int line, const char* format, ...) __attribute__((format(printf, 3, 4)));
void report_warning(const char* file, int line, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
void report_info(const char* file, int line, const char* format, ...) __attribute__((format(printf, 3, 4)));

// printf into a std::string of any length.
std::string format_text(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace mclink
