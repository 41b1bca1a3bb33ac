/*
 * Finds the folder of the running program and offers small helpers that normalize, split, join and
 * test path names. Only program_dir keeps anything between calls: the folder found the first time.
 */
#include "platform/paths.h"

#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

const std::string& program_dir()
{
    static const std::string dir = [] {
        std::string buf(4096, '\0');
        // readlink adds no terminator and returns the length, so buf is cut to n below; on failure
        // the current folder stands in.
        ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size() - 1);
        if (n <= 0)
            return std::string("./");
        buf.resize(static_cast<size_t>(n));
        auto slash = buf.rfind('/');
        return slash == std::string::npos ? std::string("./") : buf.substr(0, slash + 1);
    }();
    return dir;
}

std::string native_path(const std::string& name)
{
    std::string out = name;
    for (char& c : out)
        if (c == '\\')
            c = '/';
    return out;
}

std::vector<std::string> split_search_path(const std::string& path)
{
    std::vector<std::string> out;
    std::string cur;
    for (char c : path) {
        if (c == ':' || c == ';') {
            // Empty parts are dropped: "a;;b\c" gives "a" and "b/c".
            if (!cur.empty())
                out.push_back(native_path(cur));
            cur.clear();
        } else {
            cur += c;
        }
    }
    if (!cur.empty())
        out.push_back(native_path(cur));
    return out;
}

std::string env_or_empty(const char* name)
{
    const char* v = std::getenv(name);
    return v ? std::string(v) : std::string();
}

bool is_absolute(const std::string& name)
{
    return !name.empty() && (name[0] == '/' || name[0] == '\\');
}

std::string join_path(const std::string& folder, const std::string& name)
{
    if (folder.empty())
        return name;
    // The slash program_dir leaves at the end is not doubled.
    if (folder.back() == '/')
        return folder + name;
    return folder + "/" + name;
}

bool file_exists(const std::string& name)
{
    struct stat st;
    // stat follows symbolic links, so a link to a regular file counts, while a folder does not.
    return ::stat(name.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace platform
