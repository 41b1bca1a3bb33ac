// Batch files, as "forgedesk @file" reads them: the project line, the mode
// line and the console commands. Whatever the bytes, the run ends with at
// most one report, and when it reaches the commands every line of the file
// after the second reaches the debugger whole (no line split at a read's
// length, no line end left in a command, none lost).
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/harness.h"
#include "gui/shell/core/batch_run.h"
#include "gui/shell/core/debug_frame.h"
#include "gui/shell/core/error.h"

namespace {

struct Debugger : IFrameDebug {
    std::vector<std::string> commands;
    int mode = -1;
    void SetSimulationMode() override { mode = 0; }
    void SetHardwareMode() override { mode = 1; }
    int GetMode() const override { return mode; }
    bool StartDebugging() override { return true; }
    bool IsDebugging() const override { return true; }
    bool ExecuteCommand(const std::string& line, int, bool) override
    {
        commands.push_back(line);
        return true;
    }
};

struct Side : IBatchSide {
    bool OpenProject(const std::string&) override { return true; }
    void BuildProject() override {}
    void RequestClose() override {}
};

struct Box : IErrorBox {
    int reports = 0;
    void ShowErrorBox(const std::string&, const std::string&) override { ++reports; }
};

// The file's lines as a reader that keeps whole lines sees them.
std::vector<std::string> lines_of(const std::string& text)
{
    std::vector<std::string> lines;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        std::string line = text.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(line);
        if (end == std::string::npos)
            break;
        pos = end + 1;
    }
    return lines;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::init_process("batch");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string text(reinterpret_cast<const char*>(data), size);
    fuzz::write_file("input.batch", data, size);
    Debugger debug;
    Side side;
    Box box;
    IErrorBox* old = ErrorReporter().SetBox(&box);
    RunBatchFile("input.batch", side, debug);
    ErrorReporter().SetBox(old);
    if (box.reports > 1)
        fuzz::fail("%d reports for one batch", box.reports);
    if (debug.mode < 0)
        return 0;  // ended before the commands
    std::vector<std::string> lines = lines_of(text);
    std::vector<std::string> expected(lines.begin() + 2, lines.end());
    if (debug.commands != expected)
        fuzz::fail("%zu commands reached the debugger for %zu lines", debug.commands.size(), expected.size());
    return 0;
}
