// The linker's files are written aside and renamed into place whole
// (platform::Output_file), so that a failed or interrupted run never leaves
// a partial file under the real name; the linker writes files only.
#pragma once

#include <cstddef>
#include <string>

#include "platform/output_file.h"

namespace mclink {

using platform::same_file;

// Starts out for name; false when name is empty, exists and is not a
// regular file (a folder, a device), or the folder does not take the
// temporary file.
bool create_output(platform::Output_file& out, const std::string& name);
// Writes data and puts the file in place; false (the temporary file
// removed, the old file kept) on any failure.
bool commit_output(platform::Output_file& out, const void* data, size_t size);

// True when name exists and is a regular file.
bool is_regular_file(const std::string& name);

}  // namespace mclink
