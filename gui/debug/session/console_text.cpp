#include "gui/debug/session/console_text.h"

namespace {

bool Passable(const std::string& path)
{
    // The console counts braces and "/*" comments over the whole line,
    // quotes or not, to decide whether a command goes on in the next line:
    // one of them in a name would swallow the commands after it.
    if (path.empty() || path.find("/*") != std::string::npos)
        return false;
    for (unsigned char c : path)
        if (c == '"' || c == '{' || c == '}' || c < 0x20 || c == 0x7F)
            return false;
    return true;
}

}  // namespace

bool ConsoleFileArgument(const std::string& path, std::string& argument)
{
    if (!Passable(path))
        return false;
    argument = "\"" + path + "\"";
    return true;
}

bool ScriptStringFileArgument(const std::string& path, std::string& argument)
{
    if (path.empty())
        return false;
    for (unsigned char c : path) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                        c == '_' || c == '.' || c == ':' || c == '/' || c == '-';
        if (!ok)
            return false;
    }
    argument = path;
    return true;
}

bool IsSearchPathFolder(const std::string& folder)
{
    if (folder.empty())
        return false;
    for (unsigned char c : folder) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                        c == '_' || c == ' ' || c == '.' || c == ':' || c == '/' || c == '-';
        if (!ok)
            return false;
    }
    return true;
}
