// File names and search paths as the kit sees them on Linux.
#pragma once

#include <string>
#include <vector>

namespace platform {

// Folder of the running program, with a trailing '/'.
const std::string& program_dir();

// A name read from a file made on Windows: '\' becomes '/'.
std::string native_path(const std::string& name);

// Folders of a search path; both ':' and ';' separate them, empty entries
// are dropped.
std::vector<std::string> split_search_path(const std::string& path);

// Value of an environment variable, or "" when unset.
std::string env_or_empty(const char* name);

// True when name is absolute ("/..." after native_path).
bool is_absolute(const std::string& name);

// name joined onto folder with exactly one '/'.
std::string join_path(const std::string& folder, const std::string& name);

bool file_exists(const std::string& name);

}  // namespace platform
