// An output file written aside and put in place only when it is whole: a
// tool that fails half-way leaves the file that was there before.
#pragma once

#include <cstdio>
#include <string>

namespace utils {

class Output_file {
public:
    Output_file() = default;
    ~Output_file();
    Output_file(const Output_file&) = delete;
    Output_file& operator=(const Output_file&) = delete;

    // Creates a temporary file beside path; false (errno set) when it
    // cannot be made.
    bool open(const std::string& path, const char* mode);
    FILE* file() const { return file_; }
    // Closes the temporary file and renames it over path; false when a
    // write, the close or the rename failed (the temporary file is gone
    // and path is as it was).
    bool commit();
    // Drops the temporary file; path is as it was.
    void discard();

private:
    std::string path_, temp_;
    FILE* file_ = nullptr;
};

// True when both names lead to one existing file (links and other spellings
// of the path included).
bool same_file(const std::string& a, const std::string& b);

}  // namespace utils
