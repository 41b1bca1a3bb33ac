#include "gui/shell/core/shell_command.h"

#include "gui/shell/core/app_flags.h"

#include <strings.h>

namespace {

// A flag starts with "-". On this system "/" begins an absolute path, so
// of the "/" forms only the remote switch itself is a flag.
bool IsFlag(const std::string& arg, std::string& name)
{
    if (arg.size() > 1 && arg[0] == '-') {
        name = arg.substr(1);
        return true;
    }
    if (arg.size() == 2 && arg[0] == '/' && (arg[1] == 'r' || arg[1] == 'R')) {
        name = arg.substr(1);
        return true;
    }
    return false;
}

}  // namespace

CCmdLineInfo ParseCommandLine(const std::vector<std::string>& args)
{
    CCmdLineInfo info;
    for (const std::string& arg : args) {
        if (arg == kAllowPluginsSwitch) {
            info.allow_plugins = true;
            continue;
        }
        std::string name;
        bool flag = IsFlag(arg, name);
        if (flag && strcasecmp(name.c_str(), "r") == 0) {
            info.remote_simulation = true;
            break;  // this argument and every one after it are ignored
        }
        if (!flag && info.file.empty())
            info.file = arg;
    }
    return info;
}

ShellAction ClassifyShellCommand(const CCmdLineInfo& info, std::string& argument)
{
    argument.clear();
    if (info.file.empty())
        return ShellAction::None;
    // "@" first: a batch file whose name happens to contain ".fdp" is still
    // a batch file, not a project called "@...".
    if (info.file[0] == '@') {
        argument = info.file.substr(1);
        return ShellAction::RunBatch;
    }
    argument = info.file;
    if (info.file.find(".fdp") != std::string::npos)
        return ShellAction::OpenProject;
    return ShellAction::OpenDocument;
}
