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
    Script();                                                   // closing must not show a box here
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
        {"@" + dir + "nothing.batch",
         "Error opening file '" + dir + "nothing.batch'. : No such file or directory", false},
        {"@" + dir + "folder.batch", "Error reading file '" + dir + "folder.batch'.", false},
        {"@" + dir + "badmode.batch",
         "Second line in batch file didn't contain either of the debug mode specifiers: hardware or simulation.",
         true},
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

// The compiler state changed between two starts: the Build toolbar is
// taken out of the stored layouts and starts afresh at the top, shown; with
// the state unchanged it stays as the user left it.
TEST_F(Startup, ACompilerChangeBringsTheBuildToolbarBackAfresh)
{
    for (bool changed : {false, true}) {
        Start();
        const bool installed = AppFlags().compiler_installed;
        Frame().GetToolBar(cmd::kBuildBar)->hide();
        Frame().close();  // the layouts are kept
        app.reset();
        CSettingsStore store;
        ASSERT_TRUE(store.Load());
        store.SetString("GUIWorkspaceMgr", "CompilerInstalled", installed != changed ? "1" : "0");
        ASSERT_TRUE(store.Save());
        Start();
        QToolBar* build = Frame().GetToolBar(cmd::kBuildBar);
        EXPECT_EQ(build->isVisible(), changed) << changed;
        EXPECT_EQ(Frame().toolBarArea(build), Qt::TopToolBarArea);
        EXPECT_TRUE(Frame().GetToolBar(cmd::kFileBar)->isVisible());
        app.reset();
    }
}

// The menu bar is taken out of both stored layouts once per user, and only
// where the settings and their layouts' key exist.
TEST(MenuBarPurge, OncePerUserAndOnlyWhereTheLayoutsExist)
{
    const std::string root = "GUIWorkspaceMgr";
    auto bar = [&](const char* workspace, int n) {
        return root + "\\" + workspace + "\\WorkState_v1_1\\DockState\\Bar-" + std::to_string(n);
    };
    struct Case {
        const char* what;
        bool settings_exist;
        bool layouts;        // the layouts' key and its two layouts are there
        const char* purged;  // "MenuBarPurged" as stored, or nullptr
        bool menu_bar_left;
        bool written;
    } cases[] = {
        {"the very first start", false, true, nullptr, true, false},
        {"no layouts' key", true, false, nullptr, false, false},
        {"not yet purged", true, true, nullptr, false, true},
        {"purged before", true, true, "dword:00000001", true, false},
        {"not a number", true, true, "yes", false, true},
    };
    for (const Case& c : cases) {
        std::string path = std::string(std::getenv("TEST_TMPDIR")) + "/menubar.ini";
        std::filesystem::remove(path);
        CSettingsStore store(path);
        store.SetString("Settings", "WindowMaximize", "1");
        if (c.layouts)
            for (const char* w : {"BuildGUIWorkspace", "DebugGUIWorkspace"}) {
                store.SetString(bar(w, 0), "ClassName", "QToolBar");
                store.SetString(bar(w, 0), "WindowName", "File");
                store.SetString(bar(w, 1), "ClassName", "QMenuBar");
                store.SetString(bar(w, 1), "WindowName", "Menu bar");
            }
        if (c.purged)
            store.SetString(root, "MenuBarPurged", c.purged);
        CForgedesk::PurgeMenuBarState(store, c.settings_exist);
        if (c.layouts)
            for (const char* w : {"BuildGUIWorkspace", "DebugGUIWorkspace"}) {
                EXPECT_EQ(store.HasSection(bar(w, 1)), c.menu_bar_left) << c.what << " " << w;
                EXPECT_TRUE(store.HasSection(bar(w, 0))) << c.what << " " << w;
            }
        EXPECT_EQ(store.GetString(root, "MenuBarPurged"), c.written  ? "dword:00000001"
                                                          : c.purged ? c.purged
                                                                     : "")
            << c.what;
        CSettingsStore reread(path);
        EXPECT_EQ(reread.Load() && reread.GetString(root, "MenuBarPurged") == "dword:00000001", c.written)
            << c.what;
    }
}

// A change of the compiler state takes the Build toolbar out of both
// stored layouts; the same state leaves them.
TEST(CompilerSetting, AChangeTakesTheBuildToolbarOutOfBothLayouts)
{
    std::string path = std::string(std::getenv("TEST_TMPDIR")) + "/compiler_bars.ini";
    auto bar = [](const char* workspace) {
        return std::string("GUIWorkspaceMgr\\") + workspace + "\\WorkState_v1_1\\DockState\\Bar-0";
    };
    for (bool change : {false, true}) {
        CSettingsStore store(path);
        store.SetString("GUIWorkspaceMgr", "CompilerInstalled", "1");
        for (const char* w : {"BuildGUIWorkspace", "DebugGUIWorkspace"}) {
            store.SetString(bar(w), "ClassName", "QToolBar");
            store.SetString(bar(w), "WindowName", "Build");
        }
        CForgedesk::UpdateCompilerInstalledSetting(store, true, !change);
        for (const char* w : {"BuildGUIWorkspace", "DebugGUIWorkspace"})
            EXPECT_EQ(store.HasSection(bar(w)), !change) << change << " " << w;
    }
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
