/*
 * Writes go to a temporary file that commit renames over the target, so readers see the old or the
 * new file, never a part. The temporary name stays set exactly while there is a file to remove,
 * which lets discard run at any time, also from the destructor.
 */
#include "utils/output_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

namespace utils {

Output_file::~Output_file()
{
    discard();
}

bool Output_file::open(const std::string& path, const char* mode)
{
    discard();
    path_ = path;
    // The same folder as the target, since rename cannot cross file systems.
    temp_ = path + ".XXXXXX";
    const int fd = mkstemp(temp_.data());
    if (fd < 0) {
        temp_.clear();
        return false;
    }
    // mkstemp makes the file for its owner only: the output gets the
    // permissions an ordinary create would give it.
    const mode_t mask = umask(0);
    // The mask can only be read by setting it, so it is put back at once; 022 gives 0644.
    umask(mask);
    fchmod(fd, 0666 & ~mask);
    file_ = fdopen(fd, mode);
    if (!file_) {
        ::close(fd);
        discard();
        return false;
    }
    return true;
}

bool Output_file::commit()
{
    if (!file_)
        return false;
    // Asked before fclose, which ends the stream.
    const bool written = std::ferror(file_) == 0;
    const bool closed = std::fclose(file_) == 0;
    file_ = nullptr;
    if (!written || !closed || std::rename(temp_.c_str(), path_.c_str()) != 0) {
        discard();
        return false;
    }
    temp_.clear();
    return true;
}

void Output_file::discard()
{
    if (file_)
        std::fclose(file_);
    file_ = nullptr;
    if (!temp_.empty())
        std::remove(temp_.c_str());
    temp_.clear();
}

bool same_file(const std::string& a, const std::string& b)
{
    struct stat sa {
    }, sb{};
    return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

}  // namespace utils
