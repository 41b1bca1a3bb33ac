/*
 * Refuses output names that exist as something other than a regular file, and turns a finished
 * buffer into a committed file or a discarded one.
 */
#include "linker/output_file.h"

#include <sys/stat.h>

namespace mclink {

bool create_output(platform::Output_file& out, const std::string& name)
{
    struct stat st;
    // A failed stat lets a new name through to open.
    if (name.empty() || (::stat(name.c_str(), &st) == 0 && !S_ISREG(st.st_mode)))
        return false;
    return out.open(name);
}

bool commit_output(platform::Output_file& out, const void* data, size_t size)
{
    if (!out.write(data, size)) {
        out.discard();
        return false;
    }
    return out.commit();
}

bool is_regular_file(const std::string& name)
{
    struct stat st;
    return ::stat(name.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace mclink
