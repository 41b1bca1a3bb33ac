// File tags and the output pane's line-to-tag list: stepping order, the
// markers set in open editors, what closing and reopening a file and
// deleting an editor line do, and the status texts of the steps.
#include "gui/shell/core/file_tags.h"

#include "gui_test_support.h"

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

struct FakePane : ITagPane {
    int selected = -1;
    void SelectLine(int line) override { selected = line; }
    void ClearSelection() override { selected = -1; }
};

// A frame whose documents open and close on request.
struct FakeFrame : ITagFrame {
    // A std::map keeps its elements in place, so a pointer or reference to an editor stays valid
    // while other files open, until its own entry is erased.
    std::map<std::string, RecordingEditor> open;
    // Files that can be opened on request; asking for a path that is neither open nor listed here
    // fails, like a file missing from disk.
    std::set<std::string> existing;
    std::vector<std::string> shown;  // files the tags asked to show
    std::vector<std::pair<std::string, bool>> status;
    // The lists are borrowed, and a test must enter them here or they hear nothing of files
    // opening and closing.
    std::vector<CFileTagList*> lists;

    IMarkerEditor* FindOpenEditor(const std::string& path) override
    {
        auto it = open.find(path);
        return it == open.end() ? nullptr : &it->second;
    }
    bool ShowSourceFile(const std::string& path) override
    {
        // Recorded before the outcome is known, so failed requests are seen by the tests too.
        shown.push_back(path);
        if (open.count(path))
            return true;
        if (!existing.count(path))
            return false;
        OpenFile(path);
        return true;
    }
    void ShowStatusMessage(const std::string& text, bool highlighted) override
    {
        status.push_back({text, highlighted});
    }

    RecordingEditor& OpenFile(const std::string& path)
    {
        // Creates the editor if the path is new. The lists are told only after it is in the map,
        // so FindOpenEditor already finds it during their callbacks.
        RecordingEditor& e = open[path];
        for (CFileTagList* l : lists)
            l->OnFileOpened(path, e);
        return e;
    }
    void CloseFile(const std::string& path)
    {
        // The lists are told while the editor still exists; erasing it first would leave any
        // reference they hold dangling.
        for (CFileTagList* l : lists)
            l->OnFileClosed(path);
        open.erase(path);
    }
};

TEST(WndLineToFileTagList, StepsForwardAndBackWithWrap)
{
    // The tags live on the stack and the list receives only their addresses, so it must not delete
    // them.
    CFindFileTag a("", 0, "a"), b("", 0, "b"), c("", 0, "c");
    CWndLineToFileTagList list;
    CFileTag* tag = nullptr;
    int line = -1;
    EXPECT_FALSE(list.MoveNext(tag, line));
    EXPECT_FALSE(list.GetCurrent(tag, line));
    list.Add(&a, 3);
    list.Add(&b, 7);
    list.Add(&c, 9);
    std::vector<int> seen;
    for (int i = 0; i < 5; ++i)
        seen.push_back(list.MoveNext(tag, line) ? line : -1);
    // Stepping past the last record fails once and leaves none current; the step after that starts
    // again at the first, hence 3, 7, 9, -1, 3.
    EXPECT_EQ(seen, (std::vector<int>{3, 7, 9, -1, 3}));
    list.RemoveAll();
    list.Add(&a, 3);
    list.Add(&b, 7);
    list.Add(&c, 9);
    ASSERT_TRUE(list.MovePrev(tag, line));
    EXPECT_EQ(line, 9);
    EXPECT_EQ(tag, &c);
}

TEST(WndLineToFileTagList, RemovingCurrentMovesToTheNext)
{
    CFindFileTag a("", 0, "a"), b("", 0, "b"), c("", 0, "c"), stranger("", 0, "x");
    CWndLineToFileTagList list;
    list.Add(&a, 3);
    list.Add(&b, 7);
    list.Add(&c, 9);
    CFileTag* tag = nullptr;
    int line = -1;
    // A successful search also makes the record it finds the current one, which the removals below
    // build on.
    ASSERT_TRUE(list.FindByLine(7, tag));
    EXPECT_FALSE(list.FindByLine(8, tag));  // a miss keeps the cursor
    ASSERT_TRUE(list.GetCurrent(tag, line));
    EXPECT_EQ(line, 7);
    EXPECT_TRUE(list.Remove(&b));
    ASSERT_TRUE(list.GetCurrent(tag, line));
    EXPECT_EQ(tag, &c);
    EXPECT_TRUE(list.Remove(&c));  // the last and current: none is current
    EXPECT_FALSE(list.GetCurrent(tag, line));
    EXPECT_FALSE(list.Remove(&stranger));
    // Removing a record before the current one keeps the same record current.
    list.Add(&b, 7);
    ASSERT_TRUE(list.FindByLine(7, tag));
    // The current record slides from position 1 to position 0 here, so the cursor has to follow
    // it.
    EXPECT_TRUE(list.Remove(&a));
    ASSERT_TRUE(list.GetCurrent(tag, line));
    EXPECT_EQ(tag, &b);
}

class TagLists : public ::testing::Test {
protected:
    // Declared before the lists, so the frame and panes they point to are destroyed after them.
    FakeFrame frame;
    FakePane build_pane, find_pane;
    CFileTagList build{&build_pane, &frame};
    CFileTagList find{&find_pane, &frame};
    const std::string a = "/src/a.uc";

    void SetUp() override
    {
        frame.lists = {&build, &find};
        frame.existing.insert(a);
    }
};

TEST_F(TagLists, BuildAndFindMarkersShareALine)
{
    RecordingEditor& ed = frame.OpenFile(a);
    // Two tags on one line share a single marker of their kind, as the editor keeps a set for each
    // line.
    build.AddTag(std::make_unique<CBuildPaneTag>(a, 10, "error one"), 0);
    build.AddTag(std::make_unique<CBuildPaneTag>(a, 10, "error two"), 1);
    find.AddTag(std::make_unique<CFindFileTag>(a, 10, "hit"), 0);
    // Marker 2 comes from the build tags and marker 4 from the find tag; stepping to the find tag
    // adds 5 for the current one.
    EXPECT_EQ(ed.markers[9], (std::set<int>{2, 4}));
    ASSERT_TRUE(find.Next());
    EXPECT_EQ(ed.markers[9], (std::set<int>{2, 4, 5}));
    EXPECT_EQ(ed.caret, 9);
    EXPECT_EQ(find_pane.selected, 0);
    EXPECT_EQ(frame.status.back(), std::make_pair(std::string("hit"), true));
    // Only the current marker goes away; the line keeps the markers of both lists.
    find.UnselectCurrent();
    EXPECT_EQ(ed.markers[9], (std::set<int>{2, 4}));
    EXPECT_EQ(find_pane.selected, -1);
    EXPECT_EQ(find.GetCurrentLine(), -1);
}

TEST_F(TagLists, OpeningMarksClosingForgetsSteppingReopens)
{
    // The file is not open yet, so these tags can set their markers only when it is opened below.
    find.AddTag(std::make_unique<CFindFileTag>(a, 4, "first"), 2);
    find.AddTag(std::make_unique<CFindFileTag>(a, 8, "second"), 3);
    RecordingEditor& ed = frame.OpenFile(a);
    EXPECT_EQ(ed.markers[3], std::set<int>{4});
    EXPECT_EQ(ed.markers[7], std::set<int>{4});
    ASSERT_TRUE(find.Next());
    // The editor behind ed is destroyed here, so the later checks look the file up in the frame
    // again.
    frame.CloseFile(a);
    EXPECT_EQ(find.GetCurrentTag(), nullptr);
    EXPECT_EQ(find_pane.selected, -1);
    // Closing left no tag current but kept the place in the list: the step goes to the second tag,
    // not back to the first.
    ASSERT_TRUE(find.Next());  // on to the second hit, and the file opens again
    EXPECT_EQ(find_pane.selected, 3);
    // Checked first because operator[] on the map would quietly create an editor for a file that
    // is not open.
    ASSERT_TRUE(frame.open.count(a));
    EXPECT_EQ(frame.open[a].caret, 7);
    EXPECT_EQ(frame.open[a].markers[7], (std::set<int>{4, 5}));
}

TEST_F(TagLists, DeletedEditorLineDropsOnlyItsTag)
{
    RecordingEditor& ed = frame.OpenFile(a);
    find.AddTag(std::make_unique<CFindFileTag>(a, 9, "on nine"), 0);
    find.AddTag(std::make_unique<CFindFileTag>(a, 10, "on ten"), 1);
    ASSERT_TRUE(find.GoToOutputLine(1));
    // The tag still counts in the total, as its pane line remains, but it can no longer be stepped
    // to or reached from that line.
    find.RemoveTagAtLine(9, ed);  // editor line 9 is file line 10
    EXPECT_EQ(find.GetCurrentTag(), nullptr);
    EXPECT_EQ(find.GetTagCount(), 2u);
    EXPECT_EQ(find.GetSteppableCount(), 1u);
    EXPECT_FALSE(find.GoToOutputLine(1));
    ASSERT_TRUE(find.Next());
    EXPECT_EQ(find.GetCurrentTag()->GetText(), "on nine");
    EXPECT_FALSE(find.Next());
}

TEST_F(TagLists, EndOfListIsReportedAndLeavesNoneCurrent)
{
    build.AddTag(std::make_unique<CBuildPaneTag>(a, 2, "only"), 5);
    EXPECT_TRUE(build.Next());
    // The failed step also clears the pane's selection and puts a plain, unhighlighted message in
    // the status line.
    EXPECT_FALSE(build.Next());
    EXPECT_EQ(frame.status.back(), std::make_pair(std::string("Reached end of error/tag list"), false));
    EXPECT_EQ(build.GetCurrentTag(), nullptr);
    EXPECT_EQ(build_pane.selected, -1);
    EXPECT_TRUE(build.Previous());  // from none, the last again
    EXPECT_EQ(build_pane.selected, 5);
}

TEST_F(TagLists, TagsWithoutFileOrMissingFileStillSelectTheirLine)
{
    // A tag with an empty path never asks the frame for a file, yet stepping to it succeeds and
    // selects its line.
    build.AddTag(std::make_unique<CBuildPaneTag>("", 0, "no place"), 0);
    // This path is not among the files that exist, so showing it fails; the step must still select
    // the line and display the tag's text.
    build.AddTag(std::make_unique<CBuildPaneTag>("/src/gone.uc", 3, "gone"), 1);
    ASSERT_TRUE(build.Next());
    EXPECT_TRUE(frame.shown.empty());
    EXPECT_EQ(build_pane.selected, 0);
    ASSERT_TRUE(build.Next());
    EXPECT_EQ(frame.shown, std::vector<std::string>{"/src/gone.uc"});
    EXPECT_EQ(build_pane.selected, 1);
    EXPECT_EQ(frame.status.back().first, "gone");
    EXPECT_FALSE(build.GoToOutputLine(7));
    build.Clear();
    EXPECT_FALSE(build.Next());
    EXPECT_EQ(build.GetTagCount(), 0u);
}

TEST(FileTag, PathsBecomeAbsolute)
{
    CFindFileTag rel("dir/../x.uc", 1, "t");
    EXPECT_EQ(rel.GetPath().front(), '/');
    EXPECT_EQ(rel.GetPath().substr(rel.GetPath().size() - 5), "/x.uc");
    // An empty path must stay empty instead of turning into the current directory, since it marks
    // a tag that has no file.
    EXPECT_EQ(CFindFileTag("", 1, "t").GetPath(), "");
}

}  // namespace
