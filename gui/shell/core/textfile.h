// Text files of the development environment: lines read whole (LF or CR LF
// ends), files written beside their final name and renamed into place, so a
// failed save leaves the old file whole, and file times in whole seconds.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/output_file.h"

class CLineReader {
public:
    enum Result { kLine, kEnd, kError };

    CLineReader() = default;
    CLineReader(const CLineReader&) = delete;
    CLineReader& operator=(const CLineReader&) = delete;
    ~CLineReader();

    // False with errno set when the file cannot be opened.
    bool Open(const std::string& path);
    // The next line without its end; one CR before the LF is dropped.
    Result Read(std::string& line);
    // False with errno set when closing fails.
    bool Close();
    bool IsOpen() const { return file_ != nullptr; }

private:
    FILE* file_ = nullptr;
};

// The environment's files go through the kit's one writer of outputs,
// platform::Output_file: a temporary file beside the final one, synced and
// renamed over it when whole.
class CAtomicWriter {
public:
    CAtomicWriter() = default;
    CAtomicWriter(const CAtomicWriter&) = delete;
    CAtomicWriter& operator=(const CAtomicWriter&) = delete;

    // Creates a temporary file in the folder of path; false with errno set
    // on failure.
    bool Open(const std::string& path) { return out_.open(path); }
    bool Write(const std::string& text) { return out_.write(text); }
    bool WriteLine(const std::string& text) { return Write(text + "\n"); }
    // Writes everything out and renames the temporary file over path (a file
    // there keeps its permission bits); false with errno set, and the
    // temporary file removed, on failure.
    bool Commit() { return out_.commit(); }
    // Removes the temporary file; path is untouched.
    void Abort() { out_.discard(); }

private:
    platform::Output_file out_;
};

struct FileStatus {
    bool regular = false;
    bool directory = false;
    bool read_only = false;
    int64_t mtime = 0;  // whole seconds
};

// False (errno set) when the file's status cannot be read.
bool GetFileStatus(const std::string& path, FileStatus& status);
bool FileExists(const std::string& path);
// A strictly later modification time, compared in whole seconds.
inline bool IsNewer(int64_t time, int64_t reference)
{
    return time > reference;
}

// Clears a read-only mark (gives the owner write permission).
bool MakeWritable(const std::string& path);
// Deletes a file, clearing a read-only mark first.
bool RemoveFile(const std::string& path);

// The folder a process runs in, and changing it.
std::string GetCurrentDir();
bool SetCurrentDir(const std::string& path);

// Before a save over path: a missing file or a writable one passes; a file
// that cannot be written is explained, and a read-only one is offered to be
// made writable.
enum class SaveCheck { kProceed, kFailed, kDeclined };
SaveCheck CheckFileWritable(const std::string& path);
