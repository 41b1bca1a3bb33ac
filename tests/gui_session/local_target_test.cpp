// The local target on the build tree's simulator library: a folder
// without the library fails the start with the loader's message; foreign
// models are registered before the console starts, a model that fills
// only some hooks getting the success routine for the rest; file names
// spliced into console lines reach the real console whole, whatever
// blanks, ';', '#', '$' or macro names they hold, and names the console
// cannot take are refused before anything is sent; "exit" never reaches
// the simulator.
#include "session_fixture.h"

#include "gui/debug/session/console_text.h"
#include "gui/debug/session/session_strings.h"
#include "gui/shell/core/app_flags.h"
#include "gui/shell/core/textfile.h"

#include <atomic>

namespace {

std::atomic<int> model_initialized{0};

int CountInitialize()
{
    ++model_initialized;
    return 1;
}

// A model that provides its initialize hook only.
int PartialModel(DIRA_FOREIGN_MODEL_FN* initialize, DIRA_FOREIGN_MODEL_FN*, DIRA_FOREIGN_MODEL_FN*,
                 DIRA_FOREIGN_MODEL_FN*, DIRA_FOREIGN_MODEL_FN*)
{
    *initialize = CountInitialize;
    return 1;
}

class LocalTarget : public SessionFixture {};

TEST_F(LocalTarget, AFolderWithoutTheLibraryFailsTheStartWithTheLoadersMessage)
{
    CLocalDiraInterface::SetLibraryFolder(dir + "nowhere");
    CLocalDiraInterfaceMgr mgr;
    EXPECT_FALSE(mgr.StartSession());
    ASSERT_EQ(errors.reports.size(), 2u);
    EXPECT_EQ(errors.reports[0].rfind(session_text::kLoadLibrary, 0), 0u) << errors.reports[0];
    EXPECT_NE(errors.reports[0].find(dir + "nowhere/libsimcore.so"), std::string::npos) << errors.reports[0];
    EXPECT_EQ(errors.reports[1], session_text::kInitialize);
}

TEST_F(LocalTarget, AModelWithSomeHooksGetsTheSuccessRoutineForTheRest)
{
    CLocalDiraInterfaceMgr mgr;
    mgr.PrepareModelTable(1);
    EXPECT_EQ(mgr.AddModel(PartialModel, "partial"), 1);
    // The table is full: a further model is not taken.
    EXPECT_EQ(mgr.AddModel(PartialModel, "more"), 1);
    model_initialized = 0;
    ASSERT_TRUE(mgr.StartSession()) << (errors.reports.empty() ? "" : errors.reports.back());
    for (const char* line : {"chip", "mem_init sram 4k", "mem_init sdram 1M"})
        ASSERT_TRUE(mgr.ExecuteCommand(line, 10000));
    ASSERT_TRUE(mgr.ExecuteCommand("init", 60000));
    EXPECT_EQ(model_initialized.load(), 1);
    // A run calls the pre- and post-simulation hooks the model left out.
    command_line.Take();
    ASSERT_TRUE(mgr.ExecuteCommand("go 2", 10000));
    std::string output;
    for (const CPostedMessage& m : command_line.Take())
        output += m.text;
    EXPECT_EQ(output.find("ERROR"), std::string::npos) << output;
    mgr.EndSession();
    EXPECT_TRUE(errors.reports.empty());
}

TEST(ConsoleText, FileNamesAreQuotedOrRefused)
{
    struct Case {
        const char* path;
        bool ok;
        const char* console;
        const char* script;
    };
    const Case cases[] = {
        {"/a/b-1.ind", true, "\"/a/b-1.ind\"", "/a/b-1.ind"},
        {"/a b;c #d $e/_FG_RUNNING-1.ind", true, "\"/a b;c #d $e/_FG_RUNNING-1.ind\"", nullptr},
        {"c:\\dir\\x.ind", true, "\"c:\\dir\\x.ind\"", nullptr},
        {"", false, "", nullptr},
        {"/a\"b", false, "", nullptr},
        {"/a\nexit", false, "", nullptr},
        {"/a{b", false, "", nullptr},
        {"/a}b", false, "", nullptr},
        {"/a/*b", false, "", nullptr},
        {"/a\tb", false, "", nullptr},
    };
    for (const Case& c : cases) {
        std::string console, script;
        EXPECT_EQ(ConsoleFileArgument(c.path, console), c.ok) << c.path;
        if (c.ok) {
            EXPECT_EQ(console, c.console);
        }
        EXPECT_EQ(ScriptStringFileArgument(c.path, script), c.script != nullptr) << c.path;
        if (c.script) {
            EXPECT_EQ(script, c.script);
        }
    }
    EXPECT_TRUE(IsSearchPathFolder("/tmp/a b/c-d.e_f"));
    EXPECT_FALSE(IsSearchPathFolder("/tmp/a;b"));
    EXPECT_FALSE(IsSearchPathFolder("/tmp/a#b"));
}

TEST_F(LocalTarget, FileNamesReachTheConsoleWholeAndUnsafeOnesAreRefused)
{
    OpenThreadsProject();
    ASSERT_TRUE(debug->StartDebugging());
    CSimDebugger& d = *debug->GetActiveSimDebugger();
    // A folder whose name holds what would otherwise end the name or start
    // another command, and a word the session defines as a macro.
    const std::string odd = proj + "a b;c #d $e/_FG_RUNNING-x/";
    const std::string proof = odd + "proof.log";
    WriteFile(odd + "script-1.ind",
              "log \"" + proof + "\" responses\nexamine sim.time\nclose \"" + proof + "\"\n");
    ASSERT_TRUE(d.ExecuteScript(odd + "script-1.ind"));
    EXPECT_NE(ReadFile(proof).find("sim.time"), std::string::npos);

    ASSERT_TRUE(d.SaveState(odd + "state 1.sav"));
    EXPECT_TRUE(FileExists(odd + "state 1.sav"));
    command_line.Take();
    ASSERT_TRUE(d.RestoreState(odd + "state 1.sav"));
    std::string output;
    for (const CPostedMessage& m : command_line.Take())
        output += m.text;
    EXPECT_EQ(output.find("ERROR"), std::string::npos) << output;

    errors.reports.clear();
    command_line.Take();
    EXPECT_FALSE(d.ExecuteScript(proj + "x\"; exit \".ind"));
    EXPECT_FALSE(d.SaveState(proj + "s{.sav"));
    EXPECT_EQ(errors.reports.size(), 2u);
    EXPECT_TRUE(command_line.Take().empty());  // nothing was sent
}

TEST_F(LocalTarget, ExitIsRefusedExceptThatItEndsABatchRun)
{
    OpenThreadsProject();
    ASSERT_TRUE(debug->StartDebugging());
    EXPECT_FALSE(debug->ExecuteCommand("exit", 10000, false));
    ASSERT_EQ(prompt.asked.size(), 1u);
    EXPECT_EQ(prompt.asked[0], session_text::kNoExit);

    int exits = 0;
    debug->on_exit_request = [&exits] { ++exits; };
    AppFlags().batch_run = true;
    EXPECT_FALSE(debug->ExecuteCommand("exit", 10000, false));
    AppFlags().batch_run = false;
    EXPECT_EQ(exits, 1);
    EXPECT_EQ(prompt.asked.size(), 1u);
    // Only the word exactly: others go to the simulator.
    EXPECT_TRUE(debug->ExecuteCommand("Exit", 10000, false));
    EXPECT_TRUE(debug->ExecuteCommand("exit ", 10000, false));
}

// The collectors' batched read of the real simulator gives each state's
// value as its own read does, and a bad handle's read is refused with the
// simulator's report either way.
TEST_F(LocalTarget, TheBatchedReadGivesEachStatesOwnReadAndReportsABadHandle)
{
    CLocalDiraInterfaceMgr mgr;
    ASSERT_TRUE(mgr.StartSession()) << (errors.reports.empty() ? "" : errors.reports.back());
    for (const char* line : {"chip", "mem_init sram 4k", "mem_init sdram 1M"})
        ASSERT_TRUE(mgr.ExecuteCommand(line, 10000));
    ASSERT_TRUE(mgr.ExecuteCommand("init", 60000));
    ASSERT_TRUE(mgr.ExecuteCommand("go 5", 10000));
    ASSERT_TRUE(mgr.ExecuteCommand("dep/s f2.ctl.p3_ctx = 3", 10000));
    ASSERT_TRUE(mgr.ExecuteCommand("dep/s f2.art.p3_uaddr = 0x155", 10000));
    IHistoryStates& states = mgr.States();
    std::vector<int> handles;
    for (const char* name : {"f0.art.enable", "f2.ctl.p3_ctx", "f2.art.p3_uaddr", "f2.art.p3_no_thrd_active",
                             "f5.ctl.pc_ctx_3", "sim.time"}) {
        handles.push_back(states.GetHandle(name));
        ASSERT_NE(handles.back(), -1) << name;
    }
    const int bad = 99999;
    handles.push_back(bad);
    command_line.Take();
    std::vector<uint32_t> single(handles.size(), 0xDEAD), batched(handles.size(), 0xDEAD);
    for (size_t i = 0; i < handles.size(); ++i)
        EXPECT_EQ(states.GetValue(handles[i], single[i]), handles[i] != bad) << i;
    auto reports = [&] {
        std::string output;
        for (const CPostedMessage& m : command_line.Take())
            output += m.text;
        return output;
    };
    const std::string single_report = reports();
    states.GetValues(handles.data(), static_cast<int>(handles.size()), batched.data());
    const std::string batched_report = reports();
    single.back() = 0;  // a refused read gives 0
    EXPECT_EQ(batched, single);
    EXPECT_EQ(batched[1], 3u);
    EXPECT_EQ(batched[2], 0x155u);
    EXPECT_NE(single_report.find("Invalid handle value, 99999, specified."), std::string::npos)
        << single_report;
    EXPECT_EQ(batched_report, single_report);
    mgr.EndSession();
}

}  // namespace
