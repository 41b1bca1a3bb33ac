// The shell's rules without windows: the command routing order, the command
// line, the status bar's cycle-count panes and the find-string history.
#include "gui/shell/core/command_router.h"
#include "gui/shell/core/directory.h"
#include "gui/shell/core/find_strings.h"
#include "gui/shell/core/host.h"
#include "gui/shell/core/settings_store.h"
#include "gui/shell/core/shell_command.h"
#include "gui/shell/core/status_panes.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

namespace {

// Handles the commands it is given and records every offer.
struct Target : CCmdTarget {
    std::string name;
    std::set<int> handles;
    // Shared by all targets of a test, so the one list shows the order in which they were asked.
    std::vector<std::string>* offers;
    Target(std::string n, std::set<int> h, std::vector<std::string>* o)
        : name(std::move(n)), handles(std::move(h)), offers(o)
    {
    }
    bool OnCommand(int id) override
    {
        // Recorded before the decision, so a target that refuses the command is listed too.
        offers->push_back(name);
        // True ends the routing; false passes the command on to the next target.
        return handles.count(id) > 0;
    }
    bool OnUpdate(CCmdUI& ui) override
    {
        if (!handles.count(ui.id))
            return false;
        // The state depends on the name, so a test can tell from ui which target answered: "build"
        // disables, and only "frame" sets the check mark.
        ui.Enable(name != "build");
        ui.SetCheck(name == "frame");
        return true;
    }
};

TEST(CommandRouter, FirstHandlerWinsInRoutingOrder)
{
    std::vector<std::string> offers;
    // Command 2 is handled by both doc and frame, and 5 by both build and debug. These overlaps
    // are what make the order visible.
    Target view("view", {1}, &offers), doc("doc", {2}, &offers), frame("frame", {2, 3}, &offers),
        app("app", {4}, &offers), build("build", {5}, &offers), debug("debug", {5, 6}, &offers);
    CCommandRouter r;
    r.SetTarget(CCommandRouter::kView, &view);
    r.SetTarget(CCommandRouter::kDocument, &doc);
    r.SetTarget(CCommandRouter::kMainFrame, &frame);
    r.SetTarget(CCommandRouter::kApplication, &app);
    r.SetTarget(CCommandRouter::kBuildMgr, &build);
    r.SetTarget(CCommandRouter::kDebugMgr, &debug);

    EXPECT_TRUE(r.Route(2));  // the document's: the frame never sees it
    EXPECT_EQ(offers, (std::vector<std::string>{"view", "doc"}));
    offers.clear();
    EXPECT_TRUE(r.Route(6));
    // Only the last target handles 6, so the offers list the complete route.
    EXPECT_EQ(offers, (std::vector<std::string>{"view", "doc", "frame", "app", "build", "debug"}));
    offers.clear();
    EXPECT_FALSE(r.Route(99));

    CCmdUI ui;
    ui.id = 3;
    EXPECT_TRUE(r.Update(ui));
    EXPECT_TRUE(ui.enabled);
    EXPECT_TRUE(ui.checked);
    // Starts from a fresh state, so the check mark set by the frame does not carry over.
    ui = CCmdUI{};
    ui.id = 5;  // the build manager's update comes before the debug manager's
    EXPECT_TRUE(r.Update(ui));
    // The debug target would have enabled the command; disabled means the build target answered.
    EXPECT_FALSE(ui.enabled);
    ui = CCmdUI{};
    ui.id = 99;  // nobody handles it: disabled
    EXPECT_FALSE(r.Update(ui));
    EXPECT_FALSE(ui.enabled);
}

TEST(CommandLine, ArgumentsAndActions)
{
    // A leading "@" marks a batch file and wins over a .fdp inside the name. The project extension
    // counts only in lower case, so X.FDP opens as a document. The remote switch is taken in
    // either case, with "/" or "-"; a name before it is opened, a name after it is not. An unknown
    // switch such as -p is skipped, and the first of several names is used.
    struct Case {
        std::vector<std::string> args;
        ShellAction action;
        const char* argument;
        bool remote;
    } cases[] = {
        {{}, ShellAction::None, "", false},
        {{"/work/p/x.fdp"}, ShellAction::OpenProject, "/work/p/x.fdp", false},
        {{"@/work/run.bat"}, ShellAction::RunBatch, "/work/run.bat", false},
        {{"@/work/a.fdp.bat"}, ShellAction::RunBatch, "/work/a.fdp.bat", false},
        {{"/work/p/X.FDP"}, ShellAction::OpenDocument, "/work/p/X.FDP", false},
        {{"/R", "a.uc"}, ShellAction::None, "", true},
        {{"a.uc", "/r"}, ShellAction::OpenDocument, "a.uc", true},
        {{"-r", "x.fdp"}, ShellAction::None, "", true},
        {{"-p", "a.uc", "b.uc"}, ShellAction::OpenDocument, "a.uc", false},
    };
    for (const Case& c : cases) {
        CCmdLineInfo info = ParseCommandLine(c.args);
        std::string argument;
        EXPECT_EQ(ClassifyShellCommand(info, argument), c.action) << (c.args.empty() ? "" : c.args[0]);
        // The "@" is removed from a batch name, and the argument stays empty when there is no
        // action.
        EXPECT_EQ(argument, c.argument);
        EXPECT_EQ(info.remote_simulation, c.remote);
    }
}

// The counts are the core's whole part and fraction, then the same two for ZE Rav. The clock being
// stepped drops a zero fraction, so 1234 stands without ".00"; the other clock shows two digits
// even when they are zero. A fraction of 5 is padded to .05, and 123 is cut to .12. Stepping by
// PCI marks neither pane, so both show the fraction.
TEST(StatusPanes, CycleCountTexts)
{
    struct Case {
        CCycleCounts counts;
        int step_unit;
        const char* core;
        const char* zerav;
    } cases[] = {
        {{1234, 0, 617, 50}, kStepCore, "uEng/Corvex: 1234", "ZE Rav: 617.50"},
        {{1234, 5, 617, 123}, kStepCore, "uEng/Corvex: 1234.05", "ZE Rav: 617.12"},
        {{1234, 0, 617, 0}, kStepZeRav, "uEng/Corvex: 1234.00", "ZE Rav: 617"},
        {{10, 0, 20, 0}, kStepPci, "uEng/Corvex: 10.00", "ZE Rav: 20.00"},
    };
    for (const Case& c : cases) {
        CCyclePane core, zerav;
        CyclePanes(c.counts, c.step_unit, core, zerav);
        EXPECT_EQ(core.text, c.core);
        EXPECT_EQ(zerav.text, c.zerav);
        EXPECT_EQ(core.stepping, c.step_unit == kStepCore);
        EXPECT_EQ(zerav.stepping, c.step_unit == kStepZeRav);
    }
}

TEST(FindStrings, MostRecentFirstAtMostTen)
{
    CFindStrings h;
    // Set takes the oldest string first, so the last one given ends up on top; the empty entry is
    // left out.
    h.Set({"a", "", "b", "c"});
    EXPECT_EQ(h.Get(), (std::vector<std::string>{"c", "b", "a"}));
    h.Add("a");  // third: to the top, nothing else lost
    EXPECT_EQ(h.Get(), (std::vector<std::string>{"a", "c", "b"}));
    h.Add("A");  // compared exactly
    EXPECT_EQ(h.Get().size(), 4u);
    // Four strings plus these six make exactly ten, so nothing is pushed out yet and "b" is still
    // last.
    for (int i = 0; i < 6; ++i)
        h.Add("x" + std::to_string(i));
    ASSERT_EQ(h.Get().size(), 10u);
    EXPECT_EQ(h.Get().back(), "b");
    h.Add("new");  // full: the oldest goes
    ASSERT_EQ(h.Get().size(), 10u);
    EXPECT_EQ(h.Get().front(), "new");
    // The new string pushed out "b", which leaves "c" as the oldest.
    EXPECT_EQ(h.Get().back(), "c");
}

TEST(FindStrings, SettingsRoundTripStopsAtTheFirstGap)
{
    const char* tmp = std::getenv("TEST_TMPDIR");
    std::string path = std::string(tmp ? tmp : "/tmp") + "/find_strings.ini";
    CSettingsStore store(path);
    CFindStrings h;
    h.Set({"one", "two", "three"});
    h.Save(store);
    // Find1 holds the most recent string, so the stored order is that of Get, not of Set.
    EXPECT_EQ(store.GetString("Settings\\Find", "Find1"), "three");
    EXPECT_EQ(store.GetString("Settings\\Find", "Find4", "missing"), "");
    // The history's Save only fills the store; this call writes the file that the second store
    // reads.
    ASSERT_TRUE(store.Save());
    CSettingsStore again(path);
    ASSERT_TRUE(again.Load());
    // Changed in memory only, after the load. The gap at Find2 must end the reading even though
    // Find3 still holds a string.
    again.SetString("Settings\\Find", "Find2", "");
    again.SetString("Settings\\Find", "Find3", "after the gap");
    CFindStrings read;
    read.Load(again);
    EXPECT_EQ(read.Get(), std::vector<std::string>{"three"});
}

TEST(Directory, ExistingFoldersOnly)
{
    const char* tmp = std::getenv("TEST_TMPDIR");
    // Bazel-style runners give a private folder in TEST_TMPDIR; otherwise /tmp is used.
    std::filesystem::path base = std::filesystem::path(tmp ? tmp : "/tmp") / "dirs";
    std::filesystem::create_directories(base / "sub");
    // The temporary stream closes at the end of the statement, so the file is on disk before the
    // checks.
    std::ofstream(base / "file.txt") << "x";
    std::filesystem::path before = std::filesystem::current_path();
    // The relative names below are resolved against this folder. The current folder belongs to the
    // whole process, so the old one is kept and put back at the end.
    std::filesystem::current_path(base);
    EXPECT_TRUE(IsExistingDirectory((base / "sub").string()));
    EXPECT_TRUE(IsExistingDirectory("sub"));
    // The path exists but is a file, which must not pass for a folder.
    EXPECT_FALSE(IsExistingDirectory("file.txt"));
    EXPECT_FALSE(IsExistingDirectory("missing"));
    EXPECT_FALSE(IsExistingDirectory(""));
    // The checks must not leave the process in another folder.
    EXPECT_EQ(std::filesystem::current_path(), base);
    std::filesystem::current_path(before);
}

struct NoticePrompt : IPrompt {
    std::vector<std::string> shown;
    Answer Ask(const std::string& text, Buttons, BoxIcon) override
    {
        shown.push_back(text);
        return Answer::Ok;
    }
};

}  // namespace
