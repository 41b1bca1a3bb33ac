// The batch run: the order of its steps, the error texts that end it, the
// 199-character reads that still give whole lines, and an "exit" line that
// ends an unattended run even when the commands could not be sent.
#include "gui/shell/core/batch_prompt.h"
#include "gui/shell/core/batch_run.h"
#include "gui/shell/core/debug_frame.h"
#include "gui/shell/core/strings.h"

#include "gui_test_support.h"

#include <sys/stat.h>

namespace {

struct FakeDebug : IFrameDebug {
    std::vector<std::string>& log;
    bool start_ok = true;
    explicit FakeDebug(std::vector<std::string>& l) : log(l) {}
    void SetSimulationMode() override { log.push_back("simulation"); }
    void SetHardwareMode() override { log.push_back("hardware"); }
    int GetMode() const override { return 0; }
    bool StartDebugging() override
    {
        log.push_back("start");
        return start_ok;
    }
    bool IsDebugging() const override { return start_ok; }
    // Checks its arguments through the log: any wait other than 600000 ms, ten minutes, or a
    // command that is not silent adds "(wrong wait)" and so breaks the comparison with the
    // expected steps.
    bool ExecuteCommand(const std::string& line, int timeout_ms, bool silent) override
    {
        log.push_back("cmd " + line + (timeout_ms == 600000 && silent ? "" : " (wrong wait)"));
        return true;
    }
};

// Logs what the batch asks of the program around it; RequestClose only leaves an entry, so the
// run's wish to close can be checked while the test goes on.
struct FakeSide : IBatchSide {
    std::vector<std::string>& log;
    bool open_ok = true;
    explicit FakeSide(std::vector<std::string>& l) : log(l) {}
    bool OpenProject(const std::string& path) override
    {
        log.push_back("open " + path);
        return open_ok;
    }
    void BuildProject() override { log.push_back("build"); }
    void RequestClose() override { log.push_back("close"); }
};

class BatchRun : public HostFixture {
protected:
    // Must stay declared before the two fakes, which take a reference to it when they are
    // constructed.
    std::vector<std::string> log;
    FakeDebug debug{log};
    FakeSide side{log};

    void Run(const std::string& text)
    {
        WriteFile(dir + "run.bat", text);
        RunBatchFile(dir + "run.bat", side, debug);
    }
};

TEST_F(BatchRun, StepsInOrder)
{
    // The capital in the mode and the CR before one line end must both be tolerated: the command
    // is logged as "set a 1" without the CR.
    Run("/p/x.fdp\nSimulation\nset a 1\r\ngo\n");
    EXPECT_EQ(log, (std::vector<std::string>{"open /p/x.fdp", "simulation", "build", "start", "cmd set a 1",
                                             "cmd go"}));
    EXPECT_TRUE(errors.reports.empty());
}

TEST_F(BatchRun, TwoLinesBuildAndStartWithoutCommands)
{
    // The mode is the last line and has no line end, yet it still counts as a whole line.
    Run("/p/x.fdp\nHARDWARE");
    EXPECT_EQ(log, (std::vector<std::string>{"open /p/x.fdp", "hardware", "build", "start"}));
    EXPECT_TRUE(errors.reports.empty());
}

TEST_F(BatchRun, ErrorTextsThatEndTheBatch)
{
    struct Case {
        const char* name;
        const char* text;  // null: no file at all
        const char* report;
        // The project is opened before the second line is read, so an error in the mode still
        // leaves the "open" step in the log.
        std::vector<std::string> steps;
    } cases[] = {
        {"missing", nullptr, "Error opening file '%s'. : No such file or directory", {}},
        {"one line",
         "/p/x.fdp\n",
         "End-of-file reached prematurely while reading file '%s'.",
         {"open /p/x.fdp"}},
        {"abbreviated mode",
         "/p/x.fdp\nsim\ngo\n",
         "Second line in batch file didn't contain either of the debug mode specifiers: hardware or simulation.",
         {"open /p/x.fdp"}},
    };
    for (const Case& c : cases) {
        log.clear();
        errors.reports.clear();
        std::string path = dir + "case.bat";
        // Removes the file of the case before, so that a null text really means a missing file.
        std::filesystem::remove(path);
        if (c.text)
            WriteFile(path, c.text);
        RunBatchFile(path, side, debug);
        EXPECT_EQ(log, c.steps) << c.name;
        ASSERT_EQ(errors.reports.size(), 1u) << c.name;
        EXPECT_EQ(errors.reports[0], Format(c.report, path.c_str())) << c.name;
    }
}

TEST_F(BatchRun, ReadErrorIsReported)
{
    // A folder opens for reading but every read fails.
    std::filesystem::create_directories(dir + "folder.bat");
    RunBatchFile(dir + "folder.bat", side, debug);
    ASSERT_EQ(errors.reports.size(), 1u);
    EXPECT_EQ(errors.reports[0], "Error reading file '" + dir + "folder.bat'.");
    EXPECT_TRUE(log.empty());
}

TEST_F(BatchRun, ProjectThatDoesNotOpenEndsQuietly)
{
    // A project that fails to open ends the batch without a report from the batch itself.
    side.open_ok = false;
    Run("/p/x.fdp\nsimulation\ngo\n");
    EXPECT_EQ(log, std::vector<std::string>{"open /p/x.fdp"});
    EXPECT_TRUE(errors.reports.empty());
}

TEST_F(BatchRun, ExitEndsTheRunEvenWithoutASession)
{
    debug.start_ok = false;
    Run("/p/x.fdp\nsimulation\ngo\nexit\n");
    // Without a session "go" is dropped, but "exit" still asks the program to close; otherwise an
    // unattended run would stay open.
    EXPECT_EQ(log, (std::vector<std::string>{"open /p/x.fdp", "simulation", "build", "start", "close"}));
    log.clear();
    // The leading space makes this a different line, so no close is requested.
    Run("/p/x.fdp\nsimulation\ngo\n exit\n");  // only the exact command
    EXPECT_EQ(log.back(), "start");
    log.clear();
    errors.reports.clear();
    // A wrong mode ends the batch with its one error report, and the "exit" further down is still
    // obeyed.
    Run("/p/x.fdp\nsim\nexit\n");
    EXPECT_EQ(log.back(), "close");
    EXPECT_EQ(errors.reports.size(), 1u);
    // With a session the debugger gets the "exit" like any command.
    debug.start_ok = true;
    log.clear();
    Run("/p/x.fdp\nsimulation\nexit\n");
    EXPECT_EQ(log.back(), "cmd exit");
}

TEST_F(BatchRun, LongLinesStayWhole)
{
    // Twice the old read size plus 5 needs three such reads, and the second line fills just one.
    // Neither may be split into two commands or joined with the next line.
    std::string long_cmd(CBatchFile::kOldReadSize * 2 + 5, 'c');
    std::string exact(CBatchFile::kOldReadSize, 'e');
    Run("/p/x.fdp\nsimulation\n" + long_cmd + "\n" + exact + "\nlast");
    // Four steps (open, mode, build, start) and three commands; asserted because the lines below
    // index into the log.
    ASSERT_EQ(log.size(), 7u);
    EXPECT_EQ(log[4], "cmd " + long_cmd);
    EXPECT_EQ(log[5], "cmd " + exact);
    EXPECT_EQ(log[6], "cmd last");
    // A project path longer than an old read is one path too, and a NUL
    // byte is kept like any other character.
    log.clear();
    std::string project = "/" + std::string(250, 'p') + ".fdp";
    // The NUL is added as a string of its own because a literal would end at it.
    Run(project + "\nsimulation\na" + std::string(1, '\0') + "b\n");
    EXPECT_EQ(log[0], "open " + project);
    EXPECT_EQ(log.back(), "cmd a" + std::string(1, '\0') + "b");
}

// With nobody there to answer, both kinds of yes/no question get Yes and a plain note gets OK. The
// log keeps each question with its answer, while an error box leaves only its title and text.
TEST(BatchPrompt, DefaultAnswersAreLogged)
{
    std::vector<std::string> logged;
    CBatchPrompt prompt([&](const std::string& t) { logged.push_back(t); });
    EXPECT_EQ(prompt.Ask("Build first?", Buttons::YesNoCancel, BoxIcon::Question), Answer::Yes);
    EXPECT_EQ(prompt.Ask("Proceed?", Buttons::YesNo, BoxIcon::Question), Answer::Yes);
    EXPECT_EQ(prompt.Ask("Note.", Buttons::Ok, BoxIcon::Information), Answer::Ok);
    prompt.ShowErrorBox("Title", "Broken.");
    EXPECT_EQ(logged, (std::vector<std::string>{"Build first?\n(batch run: answered Yes)",
                                                "Proceed?\n(batch run: answered Yes)",
                                                "Note.\n(batch run: answered OK)", "Title: Broken."}));
}

}  // namespace
