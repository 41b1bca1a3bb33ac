#include "gui/shell/core/batch_run.h"

#include "gui/shell/core/debug_frame.h"
#include "gui/shell/core/error.h"
#include "gui/shell/core/strings.h"

#include <cerrno>
#include <strings.h>

namespace {

constexpr int kCommandTimeoutMs = 600000;

void StripLineEnd(std::string& line)
{
    if (!line.empty() && line.back() == '\n')
        line.pop_back();
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
}

}  // namespace

CBatchFile::~CBatchFile()
{
    if (file_)
        std::fclose(file_);
}

void CBatchFile::Open()
{
    file_ = std::fopen(path_.c_str(), "r");
    if (!file_)
        throw CFatalError(IDS_ERROR_OPENING_FILE, path_, SystemError{errno});
}

bool CBatchFile::ReadLine(std::string& line)
{
    line.clear();
    if (!file_)
        return false;
    // Up to the line end however long the line is, NUL bytes included.
    int c = 0;
    bool got = false;
    while ((c = std::getc(file_)) != EOF) {
        got = true;
        line += static_cast<char>(c);
        if (c == '\n')
            break;
    }
    if (std::ferror(file_)) {
        read_failed_ = true;
        return false;
    }
    if (!got)
        return false;
    StripLineEnd(line);
    return true;
}

std::string CBatchFile::ReadHeaderLine()
{
    std::string line;
    if (ReadLine(line))
        return line;
    if (read_failed_)
        throw CFatalError(IDS_ERROR_READING_FILE, path_);
    throw CFatalError(IDS_PREMATURE_EOF, path_);
}

void CBatchFile::Close()
{
    if (!file_)
        return;
    FILE* f = file_;
    file_ = nullptr;
    if (std::fclose(f) != 0)
        throw CFatalError(IDS_ERROR_CLOSING_FILE, path_, SystemError{errno});
}

bool IsExitCommand(const std::string& line)
{
    return line == "exit";
}

namespace {

// A batch that ends before its commands were sent (no project, no debug
// session) still honours an "exit" among them, so that an unattended run
// ends instead of leaving the environment open with nobody at it.
void CloseIfExitFollows(CBatchFile& file, IBatchSide& side)
{
    std::string line;
    while (file.ReadLine(line))
        if (IsExitCommand(line)) {
            side.RequestClose();
            return;
        }
}

void Run(CBatchFile& file, IBatchSide& side, IFrameDebug& debug)
{
    file.Open();
    std::string project = file.ReadHeaderLine();
    if (!side.OpenProject(project)) {
        CloseIfExitFollows(file, side);
        file.Close();
        return;
    }
    std::string mode = file.ReadHeaderLine();
    if (strcasecmp(mode.c_str(), "hardware") == 0)
        debug.SetHardwareMode();
    else if (strcasecmp(mode.c_str(), "simulation") == 0)
        debug.SetSimulationMode();
    else
        throw CFatalError(IDS_BATCH_MODE_LINE);
    side.BuildProject();
    if (!debug.StartDebugging()) {
        CloseIfExitFollows(file, side);
        file.Close();
        return;
    }
    std::string line;
    while (file.ReadLine(line))
        debug.ExecuteCommand(line, kCommandTimeoutMs, true);
    if (file.ReadFailed())
        throw CFatalError(IDS_ERROR_READING_FILE, file.GetPath());
    file.Close();
}

}  // namespace

void RunBatchFile(const std::string& path, IBatchSide& side, IFrameDebug& debug)
{
    CBatchFile file(path);
    try {
        Run(file, side, debug);
    } catch (const CFatalError& e) {
        CFatalError error = e;
        ErrorReporter().ReportFatalError(error);
        // The mode line's error leaves the commands unsent as well.
        CloseIfExitFollows(file, side);
        try {
            file.Close();
        } catch (const CFatalError&) {
            // Already reporting this batch's failure; one box is enough.
        }
    }
}
