/*
 * Edits folder texts as plain strings so that a name stays their last folder; only
 * BrowseStartFolder asks whether a folder exists.
 */
#include "gui/shell/core/folder_suffix.h"

#include "gui/shell/core/directory.h"

namespace {

bool EndsWith(const std::string& s, const std::string& tail)
{
    // The size check comes first, since the subtraction would wrap for a shorter s.
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

}  // namespace

std::string ReplaceFolderSuffix(const std::string& text, const std::string& current_suffix,
                                const std::string& new_suffix)
{
    std::string result = text;
    // The "/" test keeps part of a name from counting: with "app" replaced by "apple", "/work/app"
    // gives "/work/apple" but "/work/myapp" gives "/work/myapp/apple".
    if (!current_suffix.empty() && result.size() > current_suffix.size() &&
        result[result.size() - current_suffix.size() - 1] == '/' && EndsWith(result, current_suffix)) {
        result.erase(result.size() - current_suffix.size());
    } else if (result.empty() || result.back() != '/') {
        result += '/';
    }
    return result + new_suffix;
}

std::string BrowseStartFolder(const std::string& text)
{
    if (text.empty() || !IsExistingDirectory(text))
        return std::string();
    return text;
}

std::string BrowsedFolderText(const std::string& folder, const std::string& suffix)
{
    // The chooser gives the folder without a trailing "/": the name goes
    // below it, not onto its last name.
    if (suffix.empty())
        return folder;
    // For the root "/" this gives "/app", not "//app".
    if (!folder.empty() && folder.back() == '/')
        return folder + suffix;
    return folder + "/" + suffix;
}
