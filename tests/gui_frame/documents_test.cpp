// Document windows as the frame closes and saves them: a modified source
// document asks before its window closes, Cancel keeps it and stops Close
// All there, and saving all asks (or not) in window order.
#include "frame_fixture.h"

#include "gui/shell/frame/child_frame.h"

#include <QLabel>
#include <QMdiArea>

#include <map>
#include <set>

namespace {

struct FakeDocument : IFrameDocument {
    RecordingEditor editor;
    std::string path;
    bool modified = false;
    bool save_ok = true;
    std::vector<std::string>* saved;
    FakeDocument(std::string p, bool m, std::vector<std::string>* s)
        : path(std::move(p)), modified(m), saved(s)
    {
    }
    std::string GetPath() const override { return path; }
    std::string GetTitle() const override { return "Untitled"; }
    bool IsModified() const override { return modified; }
    IMarkerEditor* GetMarkerEditor() override { return &editor; }
    bool Save() override
    {
        if (!save_ok)
            return false;
        saved->push_back(path);
        modified = false;
        return true;
    }
};

class Documents : public FrameFixture {
protected:
    std::vector<std::string> saved;
    FakeDocument* Open(const std::string& path, bool modified)
    {
        auto doc = std::make_unique<FakeDocument>(path, modified, &saved);
        FakeDocument* raw = doc.get();
        Frame().AddDocumentWindow(std::move(doc), new QLabel("view"));
        return raw;
    }
    int Windows() { return static_cast<int>(Frame().DocumentWindows().size()); }
};

TEST_F(Documents, CloseAsksAboutModifiedSources)
{
    Start();
    Open("/p/a.uc", false);
    FakeDocument* b = Open("/p/b.uc", true);
    EXPECT_EQ(Frame().DocumentWindows().back()->TabText().toStdString(), "b.uc");
    EXPECT_EQ(Frame().FindChildFrameIndex("/p/b.uc"), 1);
    Frame().UpdateCommands();
    EXPECT_TRUE(Action(cmd::kClose)->isEnabled());

    prompt.answers = {Answer::Cancel};
    EXPECT_FALSE(Frame().CloseActiveDocument());
    EXPECT_EQ(Windows(), 2);
    ASSERT_EQ(prompt.asked.size(), 1u);
    EXPECT_EQ(prompt.asked[0], "Save changes to /p/b.uc?");

    b->save_ok = false;  // a failed save keeps the window
    prompt.answers = {Answer::Yes};
    EXPECT_FALSE(Frame().CloseActiveDocument());
    EXPECT_EQ(Windows(), 2);

    b->save_ok = true;
    prompt.answers = {Answer::Yes};
    Action(cmd::kClose)->trigger();
    EXPECT_EQ(Windows(), 1);
    EXPECT_EQ(saved, std::vector<std::string>{"/p/b.uc"});
    prompt.asked.clear();
    Action(cmd::kClose)->trigger();  // unmodified: closes without a question
    EXPECT_EQ(Windows(), 0);
    EXPECT_TRUE(prompt.asked.empty());
    Frame().UpdateCommands();
    EXPECT_FALSE(Action(cmd::kClose)->isEnabled());
    EXPECT_FALSE(Action(cmd::kCloseAll)->isEnabled());
}

TEST_F(Documents, CancelStopsCloseAllAtThatWindow)
{
    Start();
    Open("/p/a.uc", true);
    Open("/p/b.uc", false);
    Open("/p/c.uc", true);
    prompt.answers = {Answer::No, Answer::Cancel};
    Frame().UpdateCommands();  // as the idle update does
    Action(cmd::kCloseAll)->trigger();
    // From the last used: c asked (No: closed), b closed without asking, a
    // asked (Cancel: kept).
    EXPECT_EQ(prompt.asked,
              (std::vector<std::string>{"Save changes to /p/c.uc?", "Save changes to /p/a.uc?"}));
    ASSERT_EQ(Windows(), 1);
    EXPECT_EQ(Frame().DocumentWindows()[0]->Document().GetPath(), "/p/a.uc");
}

TEST_F(Documents, SavingModifiedDocumentsInWindowOrder)
{
    Start();
    Open("/p/a.uc", true);
    Open("/p/b.uc", false);
    Open("/p/c.uc", true);
    prompt.answers = {Answer::No, Answer::Yes};
    EXPECT_TRUE(Frame().SaveModifiedDocuments(true));
    EXPECT_EQ(saved, std::vector<std::string>{"/p/c.uc"});
    prompt.answers = {Answer::Cancel};
    EXPECT_FALSE(Frame().SaveModifiedDocuments(true));
    EXPECT_TRUE(Frame().SaveModifiedDocuments(false));
    EXPECT_EQ(saved, (std::vector<std::string>{"/p/c.uc", "/p/a.uc"}));
}

TEST_F(Documents, TagsFollowTheFileIntoItsEditor)
{
    Start();
    const std::string a = dir + "engine0.uc";
    COutputWnd* find = Output().GetPane(COutputControlBar::kFind1);
    CFileTagList& tags = Output().GetTagList(COutputControlBar::kFind1);
    tags.AddTag(std::make_unique<CFindFileTag>(a, 9, "first"), find->Write(a + "(9): first"));
    tags.AddTag(std::make_unique<CFindFileTag>(a, 10, "second"), find->Write(a + "(10): second"));
    Output().ActivatePane(COutputControlBar::kFind1);

    // Opening the file marks its hits.
    FakeDocument* doc = Open(a, false);
    EXPECT_EQ(doc->editor.markers[8], std::set<int>{4});
    EXPECT_EQ(doc->editor.markers[9], std::set<int>{4});
    Action(cmd::kNextTag)->trigger();  // F4
    EXPECT_EQ(doc->editor.markers[8], (std::set<int>{4, 5}));
    EXPECT_EQ(doc->editor.caret, 8);

    // Closed, the file opens again when F4 steps to its next hit.
    Frame().CloseActiveDocument();
    FakeDocument* reopened = nullptr;
    Frame().open_document = [&](const std::string& path) {
        reopened = Open(path, false);
        return true;
    };
    Action(cmd::kNextTag)->trigger();
    ASSERT_NE(reopened, nullptr);
    EXPECT_EQ(reopened->editor.caret, 9);
    EXPECT_EQ(reopened->editor.markers[9], (std::set<int>{4, 5}));
    EXPECT_EQ(tags.GetCurrentLine(), 1);

    // The editor deletes file line 10: its hit is current no more and F4
    // steps only to the other one.
    Frame().RemoveEditorTag(9, reopened->editor);
    EXPECT_EQ(tags.GetCurrentTag(), nullptr);
    Action(cmd::kNextTag)->trigger();
    EXPECT_EQ(tags.GetCurrentLine(), 0);
    Action(cmd::kNextTag)->trigger();
    EXPECT_EQ(tags.GetCurrentTag(), nullptr);
    Frame().open_document = nullptr;
}

}  // namespace
