// Files the kit writes for its user: written under a temporary name in the
// same folder and renamed over the final name only when whole, so that a
// full disk, an error half-way or a kill leaves the file that was there
// before; and the checks that keep a run from writing over its own inputs.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

class Output_file {
public:
    Output_file() = default;
    // An output never committed is dropped: the final name keeps its file.
    ~Output_file();
    Output_file(const Output_file&) = delete;
    Output_file& operator=(const Output_file&) = delete;

    // Starts the output of path. A regular file, or a name not there yet,
    // gets a temporary file beside it (beside the file a symbolic link
    // leads to, so the link stays); anything else that takes writes (a
    // terminal, a pipe, /dev/null), and a file the user may write in a
    // folder where he may make no file, is written in place. False with
    // errno set when neither can be opened (a folder gives EISDIR).
    bool open(const std::string& path);
    bool is_open() const { return file_ != nullptr; }
    FILE* file() const { return file_; }
    // The name given to open().
    const std::string& path() const { return path_; }

    // Writes to the stream; false (and the output fails at commit) when the
    // stream took less.
    bool write(std::string_view data);
    bool write(const void* data, size_t size);

    // Writes everything out, syncs it to the disk and renames the temporary
    // file over the final name (which keeps its permission bits). False
    // with errno set when a write, the flush, the sync, the close or the
    // rename failed: then the temporary file is gone and the final name
    // holds what it held before.
    bool commit();
    // Drops the output: the temporary file is removed, the final name is
    // as it was.
    void discard();

private:
    FILE* file_ = nullptr;
    std::string path_;    // as given
    std::string target_;  // where the rename goes (a link's file)
    std::string temp_;    // empty when written in place
    bool failed_ = false;
    int error_ = 0;
};

// Writes a whole file through Output_file; false with errno set.
bool write_whole_file(const std::string& path, std::string_view data);

// True when both names lead to one existing file: the same device and
// inode, whatever the spelling, hard or symbolic link.
bool same_file(const std::string& a, const std::string& b);

// The first of inputs that is the file output names, or nullptr.
const std::string* output_among_inputs(const std::string& output, const std::vector<std::string>& inputs);

// From here on SIGTERM, SIGINT and SIGHUP first remove the temporary files
// of the outputs being written, then end the program as they would have.
// A signal the program already handles (or ignores) keeps its handler.
void remove_outputs_on_signals();

}  // namespace platform
