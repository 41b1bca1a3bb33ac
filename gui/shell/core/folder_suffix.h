// The folder browse edit's text: a folder path that keeps a name (the
// suffix) as its last folder, so that a new project's folder follows the
// project's name as the user types it.
#pragma once

#include <string>

// The text with its last folder replaced: when the text ends with "/" and
// exactly the current suffix, that suffix goes; otherwise a "/" is added
// when the text has none at its end. Then the new suffix is appended.
std::string ReplaceFolderSuffix(const std::string& text, const std::string& current_suffix,
                                const std::string& new_suffix);

// Where the folder chooser starts: the text when it names a folder that
// exists, else nowhere (empty).
std::string BrowseStartFolder(const std::string& text);

// The text after the chooser gave a folder: the folder with the suffix as
// its last folder.
std::string BrowsedFolderText(const std::string& folder, const std::string& suffix);
