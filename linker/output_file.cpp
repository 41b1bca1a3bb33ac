#include "linker/output_file.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace mclink {

bool Output_file::create(const std::string& name)
{
    discard();
    struct stat st;
    if (name.empty())
        return false;
    if (::stat(name.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
        return false;
    static std::atomic<unsigned> counter{0};
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string temp =
            name + ".tmp" + std::to_string(::getpid()) + "_" + std::to_string(counter.fetch_add(1));
        int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            name_ = name;
            temp_name_ = temp;
            fd_ = fd;
            return true;
        }
        if (errno != EEXIST)
            return false;
    }
    return false;
}

bool Output_file::commit(const void* data, size_t size)
{
    if (fd_ < 0)
        return false;
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        ssize_t n = ::write(fd_, p, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            discard();
            return false;
        }
        p += n;
        size -= static_cast<size_t>(n);
    }
    int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0 || std::rename(temp_name_.c_str(), name_.c_str()) != 0) {
        std::remove(temp_name_.c_str());
        temp_name_.clear();
        return false;
    }
    temp_name_.clear();
    return true;
}

void Output_file::discard()
{
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    if (!temp_name_.empty()) {
        std::remove(temp_name_.c_str());
        temp_name_.clear();
    }
}

bool write_whole_file(const std::string& name, const std::string& text)
{
    Output_file f;
    return f.create(name) && f.commit(text.data(), text.size());
}

bool same_file(const std::string& a, const std::string& b)
{
    if (a == b)
        return true;
    struct stat sa, sb;
    if (::stat(a.c_str(), &sa) != 0 || ::stat(b.c_str(), &sb) != 0)
        return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

bool is_regular_file(const std::string& name)
{
    struct stat st;
    return ::stat(name.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace mclink
