// Window layouts: what each mode keeps and where, the display settings and
// their defaults, the build and debug arrangements taken turns with, and
// the thread windows of a project's layout file.
#include "gui/debug/chip.h"
#include "gui/debug/windows/model/layouts.h"
#include "gui/shell/core/settings_store.h"
#include "gui/shell/core/template_registry.h"
#include "gui/shell/project/project.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>

namespace {

// The frame is plain memory: a test sets the fields before a save and reads them after a load, so
// whatever the manager passes through the interface can be checked without real windows.
class FakeFrame : public IWorkspaceFrame {
public:
    std::vector<uint8_t> placement{1, 2, 3};
    std::vector<uint8_t> bars{9};
    bool maximised = false;
    std::vector<std::string> documents;
    // These start values are the opposite of the defaults expected at a first start, so a default
    // that was not applied is noticed.
    bool workbook = false, hex = false, verbose = true;
    std::vector<ThreadWindow> windows;
    std::vector<std::string> opened_threads;
    // The keys are the project's own thread objects, so entries are looked up with the same
    // CThread the project returns, not by name.
    std::map<CThread*, std::vector<uint8_t>> placed;
    int remembered = 0;
    int placements_restored = 0;
    CProject* project = nullptr;

    std::vector<uint8_t> SaveFramePlacement() override { return placement; }
    // Counting the calls lets a test show that switching layouts leaves the frame's placement
    // alone, which the stored value by itself would not prove.
    void RestoreFramePlacement(const std::vector<uint8_t>& p) override
    {
        placement = p;
        ++placements_restored;
    }
    void RememberShowState() override { ++remembered; }
    std::vector<uint8_t> SaveBarState() override { return bars; }
    void RestoreBarState(const std::vector<uint8_t>& s) override { bars = s; }
    // The order matters, because stored bars are numbered by it: \"Build\" is second and so
    // becomes Bar-1.
    std::vector<std::pair<std::string, std::string>> BarNames() override
    {
        return {{"QDockWidget", "Output"}, {"QToolBar", "Build"}, {"QToolBar", "File"}};
    }
    std::vector<std::string> reset;
    void ResetToolBar(const std::string& name) override { reset.push_back(name); }
    std::vector<std::string> OpenDocumentPaths() override { return documents; }
    // Opened paths join the list that OpenDocumentPaths returns, so on a new frame that list is
    // exactly what a load opened.
    void OpenDocument(const std::string& path) override { documents.push_back(path); }
    bool GetWorkbookMode() override { return workbook; }
    void SetWorkbookMode(bool on) override { workbook = on; }
    bool GetHexadecimalDisplay() override { return hex; }
    void SetHexadecimalDisplay(bool on) override { hex = on; }
    bool GetVerboseBuildOutput() override { return verbose; }
    void SetVerboseBuildOutput(bool on) override { verbose = on; }
    std::vector<ThreadWindow> ThreadWindows() override { return windows; }
    // The chip's name is recorded as well, since threads of different chips can share a name such
    // as Thread0.
    bool OpenThreadWindow(CThread& thread) override
    {
        opened_threads.push_back(thread.GetName() + "@" + thread.GetChip()->GetName());
        return true;
    }
    void PlaceThreadWindow(CThread& thread, const std::vector<uint8_t>& p) override { placed[&thread] = p; }
    CProject* Project() override { return project; }
};

class Layouts : public ::testing::Test {
protected:
    std::string dir;
    // Each test gets a directory named after itself, emptied first, so files of an earlier run
    // can't turn a first start into a later one. The trailing slash is needed because the tests
    // append file names directly to dir.
    void SetUp() override
    {
        const char* base = std::getenv("TEST_TMPDIR");
        dir = (std::filesystem::path(base ? base : "/tmp") /
               ("layouts_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name())))
                  .string() +
              "/";
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
    }
};

TEST_F(Layouts, TheMainFramesSettingsAndTheirDefaults)
{
    CSettingsStore settings(dir + "settings.ini");
    FakeFrame frame;
    CGuiWorkspaceMgr mgr(&settings, frame);
    // The very first start: the defaults of the display settings.
    EXPECT_FALSE(mgr.LoadMainFrameSettings());
    // The defaults reach the frame even though the load reports false for having found nothing
    // stored.
    EXPECT_TRUE(frame.workbook);
    EXPECT_TRUE(frame.hex);
    EXPECT_FALSE(frame.verbose);

    // All three are turned against their defaults, so a default can't pass for a loaded value
    // further down.
    frame.workbook = false, frame.hex = false, frame.verbose = true;
    frame.placement = {7, 7};
    ASSERT_TRUE(mgr.SaveMainFrameSettings());
    // A second store reads the file itself, which shows that the save reached the disk and not
    // just the first store's memory.
    CSettingsStore again(dir + "settings.ini");
    ASSERT_TRUE(again.Load());
    const std::string custom = "GUIWorkspaceMgr\\MainFrameGUIWorkspace\\CustomWorkspaceData";
    // Off is written as an explicit zero. Left out, it would come back as on, the default for a
    // missing value.
    EXPECT_EQ(again.GetString(custom, "HexadecimalDisplay"), EncodeDword(0));
    FakeFrame next;
    CGuiWorkspaceMgr mgr2(&again, next);
    ASSERT_TRUE(mgr2.LoadMainFrameSettings());
    EXPECT_EQ(next.placement, (std::vector<uint8_t>{7, 7}));
    EXPECT_FALSE(next.workbook);
    EXPECT_FALSE(next.hex);
    EXPECT_TRUE(next.verbose);
    EXPECT_EQ(next.remembered, 0);

    // A deleted value takes its default: verbose output off, hexadecimal on.
    again.RemoveValue(custom, "VerboseBuildOutput");
    again.RemoveValue(custom, "HexadecimalDisplay");
    // The values were removed only from the store in memory, which mgr2 reads directly. Defaults
    // apply value by value: workbook mode, still stored as off, stays off although its default is
    // on.
    ASSERT_TRUE(mgr2.LoadMainFrameSettings());
    EXPECT_FALSE(next.verbose);
    EXPECT_TRUE(next.hex);
    EXPECT_FALSE(next.workbook);
}

TEST_F(Layouts, BuildingAndDebuggingEachKeepTheirBarsAndLeaveTheFramesPlacement)
{
    CSettingsStore settings(dir + "settings.ini");
    FakeFrame frame;
    CGuiWorkspaceMgr mgr(&settings, frame);
    EXPECT_FALSE(mgr.LoadDebugLayout());  // never saved: the bars stay
    EXPECT_EQ(frame.bars, (std::vector<uint8_t>{9}));
    // Start, stop, start, stop: each switch finds its own arrangement.
    frame.bars = {1};
    // In round 0 there is still no debug layout, so the result of loading it is not asserted. In
    // round 1 the load must bring back the {2} saved at the end of round 0.
    for (int round = 0; round < 2; ++round) {
        ASSERT_TRUE(mgr.SaveBuildLayout());
        mgr.LoadDebugLayout();
        if (round == 1) {
            EXPECT_EQ(frame.bars, (std::vector<uint8_t>{2}));
        }
        frame.bars = {2};  // the user arranges the debug windows
        ASSERT_TRUE(mgr.SaveDebugLayout());
        ASSERT_TRUE(mgr.LoadBuildLayout());
        // The bars were {2} just before, so {1} can only come from the build layout saved at the
        // top of the round.
        EXPECT_EQ(frame.bars, (std::vector<uint8_t>{1})) << round;
        EXPECT_EQ(mgr.GetMode(), CGuiWorkspaceMgr::kBuild);
    }
    // The frame's placement belongs to the main frame settings; no layout switch may restore it.
    EXPECT_EQ(frame.placements_restored, 0);
    EXPECT_GE(frame.remembered, 3);
    // Bar-1 is the second entry of BarNames, a toolbar called Build.
    const std::string bar = "GUIWorkspaceMgr\\BuildGUIWorkspace\\WorkState_v1_1\\DockState\\Bar-1";
    EXPECT_EQ(settings.GetString(bar, "ClassName"), "QToolBar");
    EXPECT_EQ(settings.GetString(bar, "WindowName"), "Build");
}

// The start-up's purges take one stored bar out of a layout: the first
// whose kind or name is exactly the one asked for, bars counted from
// "Bar-0" up to the first missing.
TEST_F(Layouts, APurgeTakesTheFirstMatchingStoredBarOnly)
{
    const std::string dock = "GUIWorkspaceMgr\\BuildGUIWorkspace\\WorkState_v1_1\\DockState";
    // The store is built in memory and returned without being saved. A first of 1 leaves Bar-0
    // missing, which is how the row without bar 0 is made.
    auto layout = [&](const std::vector<std::pair<std::string, std::string>>& bars, int first) {
        CSettingsStore store(dir + "purge.ini");
        store.SetString(dock, "State", "hex:09");
        for (size_t i = 0; i < bars.size(); ++i) {
            const std::string bar = dock + "\\Bar-" + std::to_string(first + static_cast<int>(i));
            store.SetString(bar, "ClassName", bars[i].first);
            store.SetString(bar, "WindowName", bars[i].second);
            store.SetString(bar + "\\ToolBarInfoEx", "Buttons", "hex:01");
        }
        return store;
    };
    // Gaps in the numbering are skipped, so the result doesn't depend on whether a removal leaves
    // a hole or moves later bars down. Numbers 0 to 3 cover every row, as none has more than three
    // bars.
    auto bars_left = [&](const CSettingsStore& store) {
        std::vector<std::string> left;
        for (int n = 0; n < 4; ++n)
            if (store.HasSection(dock + "\\Bar-" + std::to_string(n)))
                left.push_back(store.GetString(dock + "\\Bar-" + std::to_string(n), "WindowName"));
        return left;
    };
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> bars;
        int first;  // the first bar's number
        const char* value;
        const char* match;
        bool removed;
        std::vector<std::string> left;
    } cases[] = {
        {"the menu bar by its kind",
         {{"QToolBar", "File"}, {"QMenuBar", "Menu bar"}, {"QToolBar", "Build"}},
         0,
         "ClassName",
         "QMenuBar",
         true,
         {"File", "Build"}},
        {"only the first of two",
         {{"QToolBar", "Build"}, {"QToolBar", "Build"}},
         0,
         "WindowName",
         "Build",
         true,
         {"Build"}},
        {"case counts", {{"QToolBar", "build"}}, 0, "WindowName", "Build", false, {"build"}},
        {"no bar 0: nothing", {{"QToolBar", "Build"}}, 1, "WindowName", "Build", false, {"Build"}},
        {"no such bar", {{"QDockWidget", "Output"}}, 0, "ClassName", "QMenuBar", false, {"Output"}},
    };
    for (const Case& c : cases) {
        CSettingsStore store = layout(c.bars, c.first);
        // The purge works on the store alone and needs no manager or frame, so it can run before
        // either exists.
        EXPECT_EQ(CGuiWorkspaceMgr::RemoveStoredBar(store, "BuildGUIWorkspace", c.value, c.match), c.removed)
            << c.what;
        EXPECT_EQ(bars_left(store), c.left) << c.what;
        // A bar taken out goes with its toolbar information; the others
        // keep theirs.
        int infos = 0;
        // Toolbar information is a subsection of its bar. Counting it separately catches a removal
        // that leaves it orphaned, or one that takes a remaining bar's information along.
        for (int n = 0; n < 4; ++n)
            infos += store.HasSection(dock + "\\Bar-" + std::to_string(n) + "\\ToolBarInfoEx");
        EXPECT_EQ(infos, static_cast<int>(c.left.size())) << c.what;
        // The debug layout is not there: nothing to take.
        EXPECT_FALSE(CGuiWorkspaceMgr::RemoveStoredBar(store, "DebugGUIWorkspace", c.value, c.match))
            << c.what;
    }
}

// A toolbar whose stored bar a purge took out starts afresh when the
// layout is loaded; with every bar stored none does.
TEST_F(Layouts, AToolBarTakenOutOfTheLayoutStartsAfresh)
{
    CSettingsStore settings(dir + "settings.ini");
    FakeFrame frame;
    CGuiWorkspaceMgr mgr(&settings, frame);
    ASSERT_TRUE(mgr.SaveBuildLayout());
    ASSERT_TRUE(mgr.SaveDebugLayout());
    ASSERT_TRUE(mgr.LoadBuildLayout());
    EXPECT_TRUE(frame.reset.empty());
    // The manager holds a pointer to this same store, so the removal is visible to its next load
    // without saving or reading a file.
    ASSERT_TRUE(CGuiWorkspaceMgr::RemoveStoredBar(settings, "BuildGUIWorkspace", "WindowName", "Build"));
    // The bars are changed so that the {9} checked below must come from the stored state and not
    // from what the frame already had.
    frame.bars = {4};
    ASSERT_TRUE(mgr.LoadBuildLayout());
    // Only the toolbar missing from the stored bars is reset; File and Output are still recorded
    // and are left alone.
    EXPECT_EQ(frame.reset, (std::vector<std::string>{"Build"}));
    EXPECT_EQ(frame.bars, (std::vector<uint8_t>{9}));  // the rest as stored
    frame.reset.clear();
    // The purge named the build layout only, so the debug layout still holds all three bars and
    // resets none.
    ASSERT_TRUE(mgr.LoadDebugLayout());
    EXPECT_TRUE(frame.reset.empty());
    // Saved again, the layout names the toolbar once more.
    ASSERT_TRUE(mgr.SaveBuildLayout());
    // The save above wrote all of the frame's bars again, so the earlier purge has no lasting
    // effect.
    ASSERT_TRUE(mgr.LoadBuildLayout());
    EXPECT_TRUE(frame.reset.empty());
}

TEST_F(Layouts, AProjectsDocumentsComeBackWithItsFdgFile)
{
    FakeFrame frame;
    // No settings store is given: a project's documents and thread windows live in files beside
    // the project, found through the path passed to each call.
    CGuiWorkspaceMgr mgr(nullptr, frame);
    EXPECT_FALSE(mgr.LoadProjectDocuments(dir + "p"));  // first opening: nothing, no message
    EXPECT_TRUE(frame.documents.empty());
    for (const char* name : {"a.uc", "b.txt"})
        std::ofstream(dir + name) << "x\n";
    // gone.uc was never created. It is among the open documents when the project is saved, yet
    // must not be opened on the way back, and the order of the others is kept.
    frame.documents = {dir + "a.uc", dir + "gone.uc", dir + "b.txt"};
    ASSERT_TRUE(mgr.SaveProjectDocuments(dir + "p"));
    EXPECT_TRUE(std::filesystem::exists(dir + "p.fdg"));
    FakeFrame next;
    CGuiWorkspaceMgr mgr2(nullptr, next);
    ASSERT_TRUE(mgr2.LoadProjectDocuments(dir + "p"));
    EXPECT_EQ(next.documents, (std::vector<std::string>{dir + "a.uc", dir + "b.txt"}));
    // The show state is remembered once for the whole load, not once for each document.
    EXPECT_EQ(next.remembered, 1);
}

TEST_F(Layouts, AProjectsThreadWindowsAreReopenedByChipAndThreadName)
{
    CProject project;
    project.SetNameAndDirectory("p", dir);
    // The project takes ownership of the chip; the returned pointer is just for use and stays
    // valid while the project lives.
    CChip* a = project.AddChip(std::make_unique<CChip>(&project));
    a->SetName("alpha");
    CChip* b = project.AddChip(std::make_unique<CChip>(&project));
    b->SetName("beta");
    // Only this thread is renamed, so the test covers a given name as well as a default one,
    // Thread0 of alpha.
    b->GetThread(1, 2).SetName("worker");

    FakeFrame frame;
    frame.project = &project;
    // The windows are listed against the order of the chips, and the second has no placement data.
    frame.windows = {{&b->GetThread(1, 2), {5, 6}}, {&a->GetThread(0, 0), {}}};
    CGuiWorkspaceMgr mgr(nullptr, frame);
    ASSERT_TRUE(mgr.SaveProjectLayout(dir + "p"));
    CSettingsStore file(dir + "p.fdt");
    ASSERT_TRUE(file.Load());
    // Entries are numbered in window order, each holding the thread's name, the separator and the
    // chip's name.
    EXPECT_EQ(file.GetString("ThreadWindows\\ThreadWindow0", "ThreadName"), "worker///beta");
    EXPECT_EQ(file.GetString("ThreadWindows\\ThreadWindow1", "ThreadName"), "Thread0///alpha");

    FakeFrame next;
    next.project = &project;
    CGuiWorkspaceMgr mgr2(nullptr, next);
    ASSERT_TRUE(mgr2.LoadProjectLayout(dir + "p"));
    EXPECT_EQ(next.opened_threads, (std::vector<std::string>{"worker@beta", "Thread0@alpha"}));
    // The placement goes to the thread object found again by name, here the renamed one on beta.
    EXPECT_EQ(next.placed[&b->GetThread(1, 2)], (std::vector<uint8_t>{5, 6}));

    // A name without "///" is the first chip's; an unknown thread is
    // skipped; an unknown chip ends the restoring.
    file.SetString("ThreadWindows\\ThreadWindow0", "ThreadName", "Thread5");
    file.SetString("ThreadWindows\\ThreadWindow1", "ThreadName", "nobody///beta");
    file.SetString("ThreadWindows\\ThreadWindow2", "ThreadName", "Thread1///gamma");
    file.SetString("ThreadWindows\\ThreadWindow3", "ThreadName", "Thread2///alpha");
    // The manager reads the project's file by its path, so the edited entries must be written out
    // before the next load.
    ASSERT_TRUE(file.Save());
    FakeFrame third;
    third.project = &project;
    CGuiWorkspaceMgr mgr3(nullptr, third);
    ASSERT_TRUE(mgr3.LoadProjectLayout(dir + "p"));
    // Entry 0 falls to alpha, entry 1 is skipped and entry 2 names a chip that doesn't exist.
    // Entry 3 would be valid but is never reached, and the load still reports success.
    EXPECT_EQ(third.opened_threads, (std::vector<std::string>{"Thread5@alpha"}));

    // Without a project nothing opens.
    FakeFrame none;
    CGuiWorkspaceMgr mgr4(nullptr, none);
    // The file exists and has entries, but the frame returns a null project, so there is nothing
    // to look the threads up in.
    mgr4.LoadProjectLayout(dir + "p");
    EXPECT_TRUE(none.opened_threads.empty());
}

TEST(LayoutNames, AStoredThreadNameSplitsAtItsFirstSeparator)
{
    // Everything behind the first separator is the chip's name, so a chip name may contain \"///\"
    // but a thread name may not. With no separator the chip is empty, the form that loading takes
    // as the first chip.
    struct Case {
        const char* stored;
        const char* thread;
        const char* chip;
    } cases[] = {{"t///c", "t", "c"}, {"t", "t", ""}, {"t///c///d", "t", "c///d"}, {"///c", "", "c"}};
    for (const Case& c : cases) {
        std::string thread, chip;
        CGuiWorkspaceMgr::SplitThreadName(c.stored, thread, chip);
        EXPECT_EQ(thread, c.thread);
        EXPECT_EQ(chip, c.chip);
    }
}

}  // namespace
