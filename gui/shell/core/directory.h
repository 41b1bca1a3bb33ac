// Whether a path names a folder one can enter: the folder browse edit and
// Find in Files check their folders with it.
#pragma once

#include <string>

// True when the working folder can change to the path (a relative path
// counts from the working folder); the working folder is the same after.
bool IsExistingDirectory(const std::string& path);
