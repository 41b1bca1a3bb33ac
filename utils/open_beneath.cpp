/*
 * Opens a path relative to a folder descriptor while keeping the lookup inside that folder. The
 * kernel's openat2 does the confining in one call; on ENOSYS the path is split into parts, and
 * each folder is opened from the one before it. Both ways add O_CLOEXEC and report failure as -1
 * with errno.
 */
#include "utils/open_beneath.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

namespace utils {

int open_beneath(int dir, const char* path, int flags, mode_t mode)
{
    struct open_how how;
    std::memset(&how, 0, sizeof how);
    how.flags = uint64_t(flags | O_CLOEXEC);
    // openat2 answers EINVAL to a non-zero mode when the flags create nothing.
    how.mode = (flags & O_CREAT) ? mode : 0;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
    long fd = ::syscall(SYS_openat2, dir, path, &how, sizeof how);
    if (fd < 0 && errno == ENOSYS)
        return open_beneath_by_steps(dir, path, flags, mode);
    return int(fd);
}

int open_beneath_by_steps(int dir, const char* path, int flags, mode_t mode)
{
    const std::string p = path ? path : "";
    if (!p.empty() && p[0] == '/') {
        errno = EXDEV;
        return -1;
    }
    // The parts between slashes; "." parts and empty ones go, and a path
    // that ends in a slash names the folder itself.
    std::vector<std::string> parts;
    for (size_t start = 0; start <= p.size();) {
        size_t end = p.find('/', start);
        if (end == std::string::npos)
            end = p.size();
        std::string part = p.substr(start, end - start);
        if (part == "..") {
            errno = EXDEV;
            return -1;
        }
        if (!part.empty() && part != ".")
            parts.push_back(part);
        // After the last part this is size() + 1, which ends the loop.
        start = end + 1;
    }
    if (p.empty()) {
        errno = ENOENT;
        return -1;
    }
    if (parts.empty() || p.back() == '/')
        parts.push_back(".");
    int at = dir;
    for (size_t i = 0; i + 1 < parts.size(); ++i) {
        int next = ::openat(at, parts[i].c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        // Kept here because the close below may change errno.
        const int e = errno;
        // The caller owns dir, so only descriptors opened in this loop are closed.
        if (at != dir)
            ::close(at);
        if (next < 0) {
            errno = e;
            return -1;
        }
        at = next;
    }
    int fd = ::openat(at, parts.back().c_str(), flags | O_NOFOLLOW | O_CLOEXEC, mode);
    const int e = errno;
    if (at != dir)
        ::close(at);
    errno = e;
    return fd;
}

}  // namespace utils
