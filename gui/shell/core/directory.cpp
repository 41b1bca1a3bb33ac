#include "gui/shell/core/directory.h"

#include <unistd.h>

#include <climits>
#include <string>

bool IsExistingDirectory(const std::string& path)
{
    if (path.empty())
        return false;
    char buffer[PATH_MAX];
    if (!getcwd(buffer, sizeof buffer))
        return false;
    if (chdir(path.c_str()) != 0)
        return false;
    // Back where the caller was; the project folder is the working folder
    // while a project is open.
    return chdir(buffer) == 0;
}
