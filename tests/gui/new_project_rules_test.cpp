// The new project's dialogs without windows: the folder that follows the
// project's name, the chip list's rules and the checks of chip and project
// names.
#include "gui/shell/core/folder_suffix.h"
#include "gui/shell/core/strings.h"
#include "gui/shell/project/new_project.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

TEST(FolderSuffix, TheNameBecomesTheLastFolder)
{
    struct Case {
        const char* text;
        const char* current;
        const char* next;
        const char* result;
    } cases[] = {
        {"/work/", "", "proj", "/work/proj"},
        {"/work/proj", "proj", "proj2", "/work/proj2"},
        // A last folder that only differs in case is not the suffix.
        {"/work/Proj", "proj", "x", "/work/Proj/x"},
        {"", "", "proj", "/proj"},
        {"/work", "", "p1", "/work/p1"},
        // The whole text is no suffix: it has no folder in front.
        {"proj", "proj", "x", "proj/x"},
        // Clearing the name leaves the folder; the next name goes below it.
        {"/work/p1", "p1", "", "/work/"},
        {"/work/", "", "p", "/work/p"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ReplaceFolderSuffix(c.text, c.current, c.next), c.result) << c.text << " " << c.current;
}

TEST(FolderSuffix, BrowsingStartsOnlyInAnExistingFolder)
{
    const char* tmp = std::getenv("TEST_TMPDIR");
    std::string dir = std::string(tmp ? tmp : "/tmp") + "/browse_start";
    std::filesystem::create_directories(dir);
    EXPECT_EQ(BrowseStartFolder(dir), dir);
    EXPECT_EQ(BrowseStartFolder(dir + "/missing"), "");
    EXPECT_EQ(BrowseStartFolder(""), "");
    EXPECT_EQ(BrowsedFolderText("/home/u/work", "p1"), "/home/u/work/p1");
    EXPECT_EQ(BrowsedFolderText("/", "p1"), "/p1");
    EXPECT_EQ(BrowsedFolderText("/home/u/work", ""), "/home/u/work");
}

TEST(ChipName, RulesInOrder)
{
    struct Case {
        const char* name;
        const char* current;
        std::vector<std::string> others;
        bool only;
        std::string refusal;
    } cases[] = {
        {"", "", {}, true, ""},  // the only chip may be unnamed
        {"", "a", {}, true, ""},
        {"", "", {"b"}, false, "All chips in a multichip project must have a name."},
        {"a", "a", {"a"}, false, ""},  // its own name
        {"A", "x", {"a"}, false, ""},  // case counts
        {"a", "x", {"a"}, false, "A existing chip already has the name 'a'."},
        {"c", "", {"", "a"}, false, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ValidateChipName(c.name, c.current, c.others, c.only), c.refusal) << c.name;
}

TEST(ProjectName, TrimmedAndWithoutBlanksInside)
{
    struct Case {
        const char* typed;
        const char* taken;
        const char* refusal;
    } cases[] = {
        {"  p1 \t", "p1", ""},
        {"my proj", "my proj", "Project name can't have embedded spaces."},
        {"", "", "You must specify a project name."},
        {"   ", "", "You must specify a project name."},
    };
    for (const Case& c : cases) {
        std::string name = c.typed;
        EXPECT_EQ(CheckProjectName(name), c.refusal) << c.typed;
        EXPECT_EQ(name, c.taken);
    }
    EXPECT_EQ(ChipTypeForChoice(0), 1);
    EXPECT_EQ(ChipTypeForChoice(1), 3);
    EXPECT_EQ(ChipTypeForChoice(2), 5);
}

TEST(NewProjectChips, TheFirstChipIsNamedBeforeASecond)
{
    CNewProjectChips chips;
    EXPECT_EQ(chips.Items(), (std::vector<std::string>{"<unnamed>"}));
    EXPECT_EQ(chips.Selected(), 0);
    auto state = chips.ControlState();
    EXPECT_FALSE(state.add_enabled);
    EXPECT_FALSE(state.delete_enabled);
    EXPECT_TRUE(state.hint_shown);
    EXPECT_EQ(chips.Result(), (std::vector<std::string>{""}));

    chips.Rename(0, "chip0");
    state = chips.ControlState();
    EXPECT_TRUE(state.add_enabled);
    EXPECT_FALSE(state.delete_enabled);
    EXPECT_FALSE(state.hint_shown);
    chips.Rename(0, "");
    EXPECT_EQ(chips.Items().front(), "<unnamed>");
    EXPECT_TRUE(chips.ControlState().hint_shown);

    chips.Rename(0, "chip0");
    chips.Add("chip1");
    state = chips.ControlState();
    EXPECT_TRUE(state.add_enabled);
    EXPECT_TRUE(state.delete_enabled);
    EXPECT_FALSE(state.hint_shown);
    // The chip name dialog's other names leave out the chip it works on.
    EXPECT_EQ(chips.NamesExcept(1), (std::vector<std::string>{"chip0"}));
    EXPECT_EQ(chips.Result(), (std::vector<std::string>{"chip0", "chip1"}));

    chips.Select(0);
    chips.DeleteSelected();
    EXPECT_EQ(chips.Items(), (std::vector<std::string>{"chip1"}));
    EXPECT_FALSE(chips.ControlState().delete_enabled);
    chips.DeleteSelected();  // nothing selected: nothing goes
    EXPECT_EQ(chips.Count(), 1);
}

}  // namespace
