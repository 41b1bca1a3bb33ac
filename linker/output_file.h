// A file written whole under a temporary name in its own folder and renamed
// into place at the end, so that a failed or interrupted run never leaves a
// partial file under the real name.
#pragma once

#include <cstddef>
#include <string>

namespace mclink {

class Output_file {
public:
    Output_file() = default;
    Output_file(const Output_file&) = delete;
    Output_file& operator=(const Output_file&) = delete;
    ~Output_file() { discard(); }

    // Creates the temporary file beside name; false when the folder does
    // not take it, or name exists and is not a regular file.
    bool create(const std::string& name);
    // Writes data, closes and renames into place; false (temporary removed)
    // on any failure.
    bool commit(const void* data, size_t size);
    // Removes the temporary file when one is open.
    void discard();

private:
    std::string name_;
    std::string temp_name_;
    int fd_ = -1;
};

// Writes a whole file through Output_file.
bool write_whole_file(const std::string& name, const std::string& text);

// True when both names reach the same existing file.
bool same_file(const std::string& a, const std::string& b);

// True when name exists and is a regular file.
bool is_regular_file(const std::string& name);

}  // namespace mclink
