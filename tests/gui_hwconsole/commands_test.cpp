// The board console's commands: running, stopping and hopping the board's
// engines, loading images, examine and deposit over the board's states and
// the language's objects, command files with their extension rules, the
// path list, help, logs and exit.
#include "hw_console_fixture.h"

#include "gui/shell/core/app_flags.h"

#include <filesystem>

namespace {

class HwCommands : public HwConsoleFixture {
protected:
    void SetUp() override
    {
        HardwareFixture::SetUp();
        if (IsSkipped())
            return;
        StartBoardSession();
    }

    const std::string kError = "***** %E-ERROR in command line\n";
};

TEST_F(HwCommands, GoStopAndHopFollowTheEnginesState)
{
    const std::string image = build->Settings().linker_targets[0]->GetOutputFileName(
        build->Settings().ProjectName(), build->Settings().ProjectDirectory());
    // Loaded but not started yet, the engines take an image: one chip, so
    // the file alone names it. The file goes to the board's loader.
    EXPECT_EQ(Run("load_uof " + image), "");
    EXPECT_TRUE(errors.reports.empty());
    EXPECT_EQ(Run("load_uof " + dir + "missing.uof"), "");
    ASSERT_EQ(errors.reports.size(), 1u);
    EXPECT_NE(errors.reports[0].find(dir + "missing.uof"), std::string::npos);
    EXPECT_EQ(Run("load_uof " + image + " elsewhere"), kError + "Chip 'elsewhere' is not in the project\n");

    // The session loaded the image and paused the engines.
    EXPECT_EQ(Run("stop"), kError + "Can't stop because all microengines are already stopped\n");
    EXPECT_FALSE(hw.IsRunning());
    // The agent's hop moves the PCs by the port mask it is given.
    CMacPortConfigInfo ports;
    ports.port_mask = 1;
    chip->SetMacPortConfig(ports);
    uint32_t before = 0, after = 0;
    ASSERT_TRUE(Connection(*chip)->GetUthreadPC(0, 0, before));
    EXPECT_EQ(Run("hop"), "");
    ASSERT_TRUE(Connection(*chip)->GetUthreadPC(0, 0, after));
    EXPECT_NE(after, before);
    EXPECT_EQ(Run("GO"), "");
    EXPECT_TRUE(hw.IsRunning());
    EXPECT_EQ(Run("go"), kError + "Can't go because all microengines are already running\n");
    EXPECT_EQ(Run("hop"), kError + "Can't hop because all microengines are already running\n");
    EXPECT_EQ(Run("stop"), "");
    EXPECT_FALSE(hw.IsRunning());
    // Started once, the engines take no image until they are reset.
    EXPECT_EQ(Run("load_uof " + image), kError + "Can't load microcode because microengines are running\n");
}

class HwCommandsTwoChips : public HwConsoleFixture {
protected:
    void SetUp() override
    {
        HardwareFixture::SetUp();
        if (IsSkipped())
            return;
        StartBoardSession({"a", "b"}, {0}, true);
    }
};

TEST_F(HwCommandsTwoChips, LoadingAnImageNeedsTheChipsName)
{
    EXPECT_EQ(Run("load_uof image.uof"), "***** %E-ERROR in command line\nChip name not specified\n");
    EXPECT_EQ(Run("load_uof image.uof c"),
              "***** %E-ERROR in command line\nChip 'c' is not in the project\n");
    // Chip names are matched in any case; the file is then the loader's.
    EXPECT_EQ(Run("load_uof " + dir + "image.uof A"), "");
    ASSERT_EQ(errors.reports.size(), 1u);
    EXPECT_NE(errors.reports[0].find(dir + "image.uof"), std::string::npos);
    // The chips' states carry their names.
    EXPECT_EQ(Run("examine a.f0.ctl.pc_ctx_0"), "a.f0.ctl.pc_ctx_0<31:0>:  00000000\n");
}

TEST_F(HwCommands, ExamineShowsStatesAndTheLanguagesObjects)
{
    Run("int counter = 5;");
    Run("int twice(int n) { return 2 * n; }");
    ASSERT_TRUE(Connection(*chip)->SetCSR(0x38000000, 0x4800));
    struct Case {
        const char* line;
        std::string out;
    } cases[] = {
        {"examine sram_csr", "sram_csr<31:0>:  00004800\n"},
        {"ex sram_csr<15:8>", "sram_csr<15:8>:  00000048\n"},
        {"examine sram[2:1]", "sram[1]<31:0>:  00000000\nsram[2]<31:0>:  00000000\n"},
        {"examine /variable counter", "counter:   5\n"},
        {"examine /VAR counter", "counter:   5\n"},
        {"examine /function twice", "Function \"twice\" defined as:\nint twice(int n) { return 2 * n; }\n"},
        // The macro's own name would be expanded before the command sees it.
        {"examine /macro __hard*", "Macro \"__hardware\" defined as:\n#define __hardware 1\n"},
        // Qualifiers select; the board's arrays and PCs show whatever they say.
        {"examine /function counter", "No matching states found.\n"},
        {"examine /register f0.ctl.ustore[0]<3:0>", "f0.ctl.ustore[0]<3:0>:  0000000"},
        {"examine /bus sram_csr", kError + "Should not get here in examine_cmd().\n"},
        {"examine /array sram[0]", kError + "Should not get here in examine_cmd().\n"},
        {"examine nothing", "\"nothing\" not found.\n"},
        {"examine",
         kError + "examine\n^\n|\n+\nAn unqualified examine command requires a state name specification.\n"},
    };
    for (const Case& c : cases) {
        const std::string out = Run(c.line);
        EXPECT_EQ(out.substr(0, c.out.size()), c.out) << c.line;
    }
    // A qualifier alone examines every name: the macro is among them.
    EXPECT_NE(Run("examine /macro").find("Macro \"__hardware\" defined as:\n"), std::string::npos);
}

TEST_F(HwCommands, DepositWritesOneStateOrEveryMatchWhenAsked)
{
    EXPECT_EQ(Run("deposit f2.ctl.pc_ctx_* = 3"),
              kError + "deposit f2.ctl.pc_ctx_* = 3\n        ^\n        |\n--------+\n"
                       "Wildcard name specification matches 2 or more signals; deposit aborted.\n");
    EXPECT_EQ(Run("deposit /multiple f2.ctl.pc_ctx_* = 1 + 2"),
              "f2.ctl.pc_ctx_0:  00000003\nf2.ctl.pc_ctx_1:  00000003\nf2.ctl.pc_ctx_2:  00000003\n"
              "f2.ctl.pc_ctx_3:  00000003\n");
    for (int c = 0; c < 4; ++c) {
        uint32_t pc = 0;
        ASSERT_TRUE(Connection(*chip)->GetUthreadPC(2, c, pc));
        EXPECT_EQ(pc, 3u) << c;
    }
    EXPECT_EQ(Run("dep /silent sram[4] = 0x77"), "");
    uint32_t word = 0;
    ASSERT_TRUE(Connection(*chip)->ReadMem32(0x10000000 + 16, &word, 1));
    EXPECT_EQ(word, 0x77u);
    EXPECT_EQ(Run("deposit nothing = 1"),
              kError + "deposit nothing = 1\n        ^\n        |\n--------+\n\"nothing\" not found.\n");
    Run("int counter;");
    EXPECT_EQ(Run("deposit counter = 1"), kError + "Deposit to this state type not yet implemented\n");
}

TEST_F(HwCommands, PathHelpTimeLogsAndExit)
{
    EXPECT_EQ(Run("path"), "No paths previously specified.\n\n");
    EXPECT_EQ(Run("path ;"),
              "Path search list for finding files (use \"path\" cmd to change this):\n    1:  .\n\n");
    EXPECT_EQ(
        Run("path /a/b/; %PATH% ;"),
        "Path search list for finding files (use \"path\" cmd to change this):\n    1:  /a/b\n    2:  .\n"
        "    3:  .\n\n");
    EXPECT_EQ(Run("help go"), "\ngo\n\nStarts all microengines\n\n\n\n\n");
    const std::string topics = Run("help");
    for (const char* name :
         {"Command Interface", "C-Interpreter", "Built-In C Functions", "load_uof", "examine"})
        EXPECT_NE(topics.find(name), std::string::npos) << name;
    EXPECT_EQ(topics.find("ubreak"), std::string::npos);
    EXPECT_NE(
        Run("help Built-In C Functions")
            .find("  gui():  Returns 1 if the TL5400 Forgedesk is enabled in this simulation; otherwise  it "
                  "returns 0.\n"),
        std::string::npos);
    EXPECT_EQ(Run("time").rfind("Current wallclock time:  ", 0), 0u);
    // The simulator's other commands do not exist here.
    EXPECT_EQ(Run("init"), "Unrecognized command:  \"init\"\n");

    // A command log takes the echo of every command, in a form that runs again.
    const std::string log = dir + "commands.log";
    Run("log " + log + " commands");
    Run("examine sram_csr");
    // The echo a command log takes shows in the window too.
    EXPECT_EQ(Run("log"),
              "\\> log\n  log file, \"" + log + "\", established at t = 0;  logs:  commands \n\\> \n");
    Run("close " + log);
    EXPECT_NE(Run("close " + log)
                  .find("Specified log file, \"" + log + "\", is not currently open and cannot be closed.\n"),
              std::string::npos);
    EXPECT_NE(Run("log " + dir + "no/such/folder.log")
                  .find("Could not open log file, \"" + dir + "no/such/folder.log\".\n"),
              std::string::npos);
    // (The log line's own end is a command too.)
    EXPECT_EQ(ReadFile(log), "\\> \n\\> examine sram_csr\n\\> \n\\> log\n\\> \n\\> close " + log + "\n");

    EXPECT_EQ(Run("exit"), "Exit is valid only during execution of batch files.\n");
    int closed = 0;
    hwconsole::ConsoleContext().close_main_window = [&closed] { ++closed; };
    AppFlags().batch_run = true;
    EXPECT_EQ(Run("exit"), "");
    AppFlags().batch_run = false;
    EXPECT_EQ(closed, 1);
}

TEST_F(HwCommands, CommandFilesTakeTheBoardsNamesAndEndAsTheirStatusesSay)
{
    namespace fs = std::filesystem;
    const std::string files = dir + "files/";
    fs::create_directories(files + "dir.x");
    WriteFile(files + "plain.ind", "printf(\"plain\\n\");\n");
    WriteFile(files + "dotted.ind", "printf(\"dotted\\n\");\n");
    WriteFile(files + "dir.x/inner.ind", "printf(\"inner\\n\");\n");
    WriteFile(files + "named.cmd", "printf(\"named\\n\");\n");
    // A line far longer than any reading piece is one line.
    const std::string long_text(600, 'w');
    WriteFile(files + "long.ind", "printf(\"%s\\n\", \"" + long_text + "\");\n");
    // Statements over several lines, a return that ends only its own file,
    // and a failing deposit that ends the file.
    WriteFile(files + "outer.ind", "{\n  printf(\"block\\n\");\n}\n@" + files +
                                       "returns\nprintf(\"after return\\n\");\n"
                                       "deposit sram[0] = nowhere\nprintf(\"not reached\\n\");\n");
    WriteFile(files + "returns.ind", "printf(\"in returns\\n\");\nreturn\nprintf(\"not reached\\n\");\n");
    WriteFile(files + "open.ind", "{\n  printf(\"x\");\n");
    WriteFile(files + "self.ind", "@" + files + "self\n");

    EXPECT_EQ(Run("@" + files + "plain"), "plain\n\n");
    EXPECT_EQ(Run("@" + files + "dotted."), "dotted\n\n");
    EXPECT_EQ(Run("@" + files + "dir.x/inner"), "inner\n\n");
    EXPECT_EQ(Run("@" + files + "named.cmd"), "named\n\n");
    EXPECT_EQ(Run("@" + files + "long"), long_text + "\n\n");
    const std::string outer = Run("@" + files + "outer");
    EXPECT_EQ(outer.substr(0, outer.find("*****")), "block\nin returns\n\nafter return\n\n");
    EXPECT_NE(outer.find("\"nowhere\", is undefined"), std::string::npos);
    EXPECT_EQ(outer.find("not reached"), std::string::npos);
    EXPECT_NE(Run("@" + files + "open")
                  .find("Last line of file, " + files + "open.ind, was a line continuation.\n"),
              std::string::npos);
    EXPECT_EQ(Run("@" + files + "nothing"), "***** %E-ERROR in command line\n@" + files +
                                                "nothing\n ^\n |\n-+\nFile, \"" + files +
                                                "nothing.ind\", not found.\n");
    // The path list is not searched.
    Run("path " + files);
    EXPECT_NE(Run("@plain").find("File, \"plain.ind\", not found.\n"), std::string::npos);
    // A file that runs itself stops at a fixed depth, with the reason.
    const std::string self = Run("@" + files + "self");
    EXPECT_NE(
        self.find("Command files nested more than 256 levels deep; \"" + files + "self.ind\" is not run.\n"),
        std::string::npos);
    EXPECT_EQ(Run("return"), "");
}

}  // namespace
