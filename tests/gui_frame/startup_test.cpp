// Start-up as a user starts the program: with no argument, with a project,
// and with a batch file that opens, builds and reaches the debug start,
// with the batch's errors shown exactly as the error reporter words them.
#include "frame_fixture.h"

#include "gui/shell/frame/qt_host.h"

#include <QToolBar>

#include <fstream>
#include <iterator>

namespace {

class Startup : public FrameFixture {};

TEST_F(Startup, NoArgumentOpensNothing)
{
    Start();
    Pump();
    EXPECT_TRUE(Frame().isVisible());
    EXPECT_EQ(Frame().windowTitle().toStdString(), "QNV7700 Forgedesk");
    EXPECT_EQ(app->Projects().GetCurrentProject(), nullptr);
    EXPECT_FALSE(Frame().HasDocumentWindows());
    EXPECT_FALSE(AppFlags().batch_run);
    EXPECT_TRUE(Output().isVisible());
    EXPECT_TRUE(errors.reports.empty());
}

TEST_F(Startup, ProjectArgumentOpensTheProjectOnceTheLoopRuns)
{
    Start({dir + "twoengines.fdp"});
    EXPECT_EQ(app->Projects().GetCurrentProject(), nullptr);  // posted, not yet handled
    Pump();
    ASSERT_NE(app->Projects().GetCurrentProject(), nullptr);
    EXPECT_EQ(Frame().windowTitle().toStdString(), "twoengines - QNV7700 Forgedesk");
    EXPECT_FALSE(AppFlags().batch_run);
    Frame().UpdateCommands();
    EXPECT_TRUE(Action(cmd::kBuild)->isEnabled());
    EXPECT_TRUE(Action(cmd::kStartDebugging)->isEnabled());
}

TEST_F(Startup, BatchOpensBuildsDebugsAndExits)
{
    // The batch answers its own boxes: nothing is scripted, and what the
    // boxes would have said is in the log on standard error.
    testing::internal::CaptureStderr();
    Start({"@" + dir + "twoengines.batch"}, false);
    EXPECT_TRUE(AppFlags().batch_run);
    Pump();
    std::string build = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(std::filesystem::exists(dir + "chip0.uof"));
    EXPECT_NE(build.find("Build results: (0) errors, (0) warnings"), std::string::npos) << build;
    // The session ran on the simulator library beside the program: the
    // batch's lines stopped at done# and examined what both engines had
    // computed into the log.
    std::ifstream in(dir + "twoengines.log");
    const std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(log.find("chip0.f0.reg.sum_0:  00000037"), std::string::npos) << log << build;
    EXPECT_NE(log.find("chip0.f1.reg.v_0:  00000100"), std::string::npos) << log;
    // "exit" closed the frame.
    EXPECT_FALSE(Frame().isVisible());
    EXPECT_EQ(app->Projects().GetCurrentProject(), nullptr);
}

// A debug manager that asks, as the full one does when the images are out
// of date, whether to build before debugging.
struct AskingDebug : IFrameDebug {
    Answer answer = Answer::Cancel;
    void SetSimulationMode() override {}
    void SetHardwareMode() override {}
    int GetMode() const override { return 0; }
    bool StartDebugging() override
    {
        answer = AskUser("Build before debugging?", Buttons::YesNoCancel, BoxIcon::Question);
        return false;
    }
    bool IsDebugging() const override { return false; }
    bool ExecuteCommand(const std::string&, int, bool) override { return false; }
};

TEST_F(Startup, FailedBuildInABatchDoesNotWaitOnAQuestion)
{
    WriteFile(dir + "engine0.uc", "    br[nowhere#]\n");
    AskingDebug debug;
    testing::internal::CaptureStderr();
    Start({"@" + dir + "twoengines.batch"}, false);
    app->SetDebugMgr(&debug);
    Pump();
    std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(debug.answer, Answer::Yes);
    EXPECT_NE(log.find("Build results: (1) errors"), std::string::npos) << log;
    EXPECT_NE(log.find("Build before debugging?\n(batch run: answered Yes)"), std::string::npos) << log;
    EXPECT_FALSE(Frame().isVisible());  // and its "exit" still ended the run
    app->SetDebugMgr(nullptr);
}

TEST_F(Startup, BatchWithoutExitHandsTheEnvironmentBack)
{
    WriteFile(dir + "open.batch", "twoengines.fdp\nsimulation\ngo 100\n");
    testing::internal::CaptureStderr();
    Start({"@" + dir + "open.batch"}, false);
    EXPECT_EQ(dynamic_cast<CQtHost*>(Host().prompt), nullptr);  // the batch answers
    Pump();
    std::string log = testing::internal::GetCapturedStderr();
    // The session stays up for the user, after the batch's last command.
    EXPECT_TRUE(app->GetDebugMgr()->IsDebugging()) << log;
    EXPECT_TRUE(Frame().isVisible());
    ASSERT_NE(app->Projects().GetCurrentProject(), nullptr);
    EXPECT_NE(dynamic_cast<CQtHost*>(Host().prompt), nullptr);  // boxes again
    Script();  // closing must not show a box here
}

TEST_F(Startup, BatchErrorTexts)
{
    std::filesystem::create_directories(dir + "folder.batch");
    WriteFile(dir + "badmode.batch", "twoengines.fdp\nsimulate\nexit\n");
    struct Case {
        std::string arg;
        std::string report;
        bool closes;
    } cases[] = {
        {"@" + dir + "nothing.batch", "Error opening file '" + dir + "nothing.batch'. : No such file or directory", false},
        {"@" + dir + "folder.batch", "Error reading file '" + dir + "folder.batch'.", false},
        {"@" + dir + "badmode.batch",
         "Second line in batch file didn't contain either of the debug mode specifiers: hardware or simulation.", true},
    };
    for (const Case& c : cases) {
        errors.reports.clear();
        Start({c.arg});
        Pump();
        ASSERT_EQ(errors.reports.size(), 1u) << c.arg;
        EXPECT_EQ(errors.reports[0], c.report);
        EXPECT_EQ(Frame().isVisible(), !c.closes) << c.arg;
        app.reset();
    }
}

TEST_F(Startup, WithoutCompilerTheCompilerEntriesAreGone)
{
    // No "mcback" where the start-up looks for it.
    std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
    setenv("PATH", dir.c_str(), 1);
    Start();
    setenv("PATH", path.c_str(), 1);
    ASSERT_FALSE(AppFlags().compiler_installed);
    QToolBar* build = Frame().GetToolBar(cmd::kBuildBar);
    ASSERT_NE(build, nullptr);
    EXPECT_EQ(build->actions().size(), 5);
    EXPECT_EQ(Action(cmd::kCompile), nullptr);
    EXPECT_EQ(Action(cmd::kInsertCSource), nullptr);
    EXPECT_FALSE(Frame().GetToolBar(cmd::kDebugBar)->isVisible());
    EXPECT_TRUE(Frame().GetToolBar(cmd::kFileBar)->isVisible());
}

TEST(CompilerSetting, WrittenOnlyOnceSettingsExistAndOnChange)
{
    std::string path = std::string(std::getenv("TEST_TMPDIR")) + "/compiler.ini";
    CSettingsStore store(path);
    CForgedesk::UpdateCompilerInstalledSetting(store, false, true);
    EXPECT_FALSE(std::filesystem::exists(path));
    CForgedesk::UpdateCompilerInstalledSetting(store, true, true);
    CSettingsStore reread(path);
    ASSERT_TRUE(reread.Load());
    EXPECT_EQ(reread.GetString("GUIWorkspaceMgr", "CompilerInstalled"), "1");
    CForgedesk::UpdateCompilerInstalledSetting(store, true, false);
    ASSERT_TRUE(reread.Load());
    EXPECT_EQ(reread.GetString("GUIWorkspaceMgr", "CompilerInstalled"), "0");
}

}  // namespace
