/*
 * Keeps the start-up flags in one shared object and probes for the compiler's back end; the probe
 * only returns its result, so storing it in the flags is the caller's task.
 */
#include "gui/shell/core/app_flags.h"

#include "platform/paths.h"

#include <unistd.h>

CAppFlags& AppFlags()
{
    static CAppFlags flags;
    return flags;
}

bool DetectCompilerInstalled()
{
    if (access((platform::program_dir() + "mcback").c_str(), X_OK) == 0)
        return true;
    for (const std::string& dir : platform::split_search_path(platform::env_or_empty("PATH")))
        if (access(platform::join_path(dir, "mcback").c_str(), X_OK) == 0)
            return true;
    return false;
}
