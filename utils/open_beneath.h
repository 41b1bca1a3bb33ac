// Opening a path that a board names, below the folder served to it and
// never outside: no absolute path, no "..", no symbolic link that leads
// out.
#pragma once

#include <sys/types.h>

namespace utils {

// openat(dir, path, flags, mode) confined to dir: with openat2's
// RESOLVE_BENEATH (links that stay below dir are followed), and where the
// kernel has no openat2, by open_beneath_by_steps. -1 with errno on
// failure; EXDEV for a path that leaves the folder.
int open_beneath(int dir, const char* path, int flags, mode_t mode);

// The same without openat2: each folder of the path is opened in turn
// from dir, no symbolic link is followed (ELOOP or ENOTDIR for one), an
// absolute path or a ".." part gives EXDEV.
int open_beneath_by_steps(int dir, const char* path, int flags, mode_t mode);

}  // namespace utils
