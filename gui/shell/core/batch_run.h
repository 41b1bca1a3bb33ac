// The batch run ("forgedesk @file"): line 1 names the project to open,
// line 2 the debug mode ("hardware" or "simulation"), every further line is
// a console command for the debug target. The project is opened, built and
// debugged, and the commands are sent one by one; every failure is
// reported once through the error reporter and ends the batch.
#pragma once

#include <cstdio>
#include <string>

class IFrameDebug;

// The batch file read line by line. Earlier releases read at most 199
// characters at a time and took each piece of a longer line for a line of
// its own; here a line is one command however long it is. A trailing line
// end (LF, or CR LF) is removed.
class CBatchFile {
public:
    static constexpr int kOldReadSize = 199;

    explicit CBatchFile(std::string path) : path_(std::move(path)) {}
    ~CBatchFile();
    CBatchFile(const CBatchFile&) = delete;
    CBatchFile& operator=(const CBatchFile&) = delete;

    // Throws CFatalError 7407 with the system's reason.
    void Open();
    // One of the two header lines: throws 7426 at the end of the file and
    // 7409 on a read error.
    std::string ReadHeaderLine();
    // The next line; false at the end of the file or on a read error.
    bool ReadLine(std::string& line);
    bool ReadFailed() const { return read_failed_; }
    // Throws 7408 with the system's reason; closing a closed file does nothing.
    void Close();
    const std::string& GetPath() const { return path_; }

private:
    std::string path_;
    FILE* file_ = nullptr;
    bool read_failed_ = false;
};

// What the batch run asks of the main frame and the managers.
class IBatchSide {
public:
    virtual ~IBatchSide() = default;
    // False (already reported) when the project could not be opened.
    virtual bool OpenProject(const std::string& path) = 0;
    // The build's result does not stop the batch.
    virtual void BuildProject() = 0;
    // The batch's "exit": closes the main frame (posted, not at once).
    virtual void RequestClose() = 0;
};

// The console command that ends an unattended run.
bool IsExitCommand(const std::string& line);

// Runs the batch file. Commands wait up to 600000 ms each.
void RunBatchFile(const std::string& path, IBatchSide& side, IFrameDebug& debug);
