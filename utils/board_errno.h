// Error numbers as the board's programs know them (the numbering of the C
// run-time they were built with), from this system's errno values.
#pragma once

#include <cstdint>

namespace utils {

// 0 for 0; -1 for "no error number"; unknown values become EIO's number.
int32_t board_errno(int host_errno);

namespace board_error {
constexpr int32_t bad_handle = 9;      // EBADF: handle above 1023
constexpr int32_t open_file = 12;      // control request on an open file
constexpr int32_t access = 13;         // EACCES: a path outside the served folder
constexpr int32_t not_open = 22;       // EINVAL: no file open under the handle
constexpr int32_t table_full = 23;     // ENFILE
constexpr int32_t name_too_long = 38;  // ENAMETOOLONG
}  // namespace board_error

}  // namespace utils
