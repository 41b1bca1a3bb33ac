// The Output window: its three panes, CR LF writes, the Build pane's tags
// from a failed build, F4 and Shift+F4 over the active pane's tags, a
// double click or Enter on a tagged line, and tab changes that unselect.
#include "frame_fixture.h"

#include <QPlainTextEdit>
#include <QTabWidget>
#include <QTextBlock>

namespace {

// Helpers that read what the user would see, the selected line and the status bar message, to
// compare with the tag list's own current tag.
class OutputWindow : public FrameFixture {
protected:
    COutputWnd* Pane(COutputControlBar::Pane p) { return Output().GetPane(p); }
    // Gives the zero-based line where the selection starts, or -1 when there is only a caret, so a
    // caret resting on a line does not count as selected.
    int SelectedLine(COutputControlBar::Pane p)
    {
        QTextCursor c = Pane(p)->textCursor();
        return c.hasSelection() ? Pane(p)->document()->findBlock(c.selectionStart()).blockNumber() : -1;
    }
    std::string Message() { return Status().GetPane(CFdskStatusBar::kMessage)->text().toStdString(); }
};

TEST_F(OutputWindow, ThreePanesUnderTabs)
{
    Start();
    auto* tabs = Output().findChild<QTabWidget*>();
    ASSERT_NE(tabs, nullptr);
    ASSERT_EQ(tabs->count(), 3);
    EXPECT_EQ(tabs->tabText(0).toStdString(), "Build");
    EXPECT_EQ(tabs->tabText(1).toStdString(), "Find in Files 1");
    EXPECT_EQ(tabs->tabText(2).toStdString(), "Find in Files 2");
    EXPECT_EQ(Output().GetActivePane(), Pane(COutputControlBar::kBuild));
    for (auto p : {COutputControlBar::kBuild, COutputControlBar::kFind1, COutputControlBar::kFind2})
        EXPECT_TRUE(Pane(p)->isReadOnly());
    EXPECT_EQ(Output().windowTitle().toStdString(), "Output");
}

TEST_F(OutputWindow, WritesKeepLinesAndTheirStarts)
{
    Start();
    COutputWnd* pane = Pane(COutputControlBar::kFind1);
    EXPECT_EQ(pane->Write("one\ntwo"), 0);
    EXPECT_EQ(pane->Write("three\r\n"), 2);
    EXPECT_EQ(pane->Text().GetText(), "one\r\ntwo\r\nthree\r\n");
    EXPECT_EQ(pane->document()->findBlockByNumber(2).text().toStdString(), "three");
    Output().ResetPane(COutputControlBar::kFind1);
    EXPECT_EQ(Output().GetActivePane(), pane);
    EXPECT_EQ(pane->Write("again"), 0);
    EXPECT_EQ(pane->toPlainText().toStdString(), "again\n");
}

TEST_F(OutputWindow, FailedBuildTagsAreSteppedWithF4)
{
    // The source is broken before Start, so the project's first build already fails.
    WriteFile(dir + "engine0.uc",
              "; broken\n.areg x 0\n    immed[x, 1]\n    br[nowhere#]\n    ctx_arb[kill]\n");
    Start({dir + "twoengines.fdp"});
    Pump();
    ASSERT_NE(app->Projects().GetCurrentProject(), nullptr);
    // Actions get their enabled state from this update, and a disabled action would ignore its
    // shortcut key.
    Frame().UpdateCommands();
    ASSERT_TRUE(Action(cmd::kBuild)->isEnabled());
    QTest::keyClick(&Frame(), Qt::Key_F7);
    std::string text = PaneText(COutputControlBar::kBuild);
    EXPECT_NE(text.find("[press F4 to select errors/warnings]"), std::string::npos) << text;
    CFileTagList& tags = Output().GetTagList(COutputControlBar::kBuild);
    // The exact number of errors is left open; the stepping below works with one tag or more.
    ASSERT_GE(tags.GetTagCount(), 1u) << text;
    EXPECT_FALSE(std::filesystem::exists(dir + "chip0.uof"));

    QTest::keyClick(&Frame(), Qt::Key_F4);
    CFileTag* tag = tags.GetCurrentTag();
    ASSERT_NE(tag, nullptr);
    EXPECT_EQ(tag->GetPath(), dir + "engine0.uc");
    std::string message = tag->GetText();
    if (!message.empty() && message.back() == '\n')
        message.pop_back();  // the pane shows no line end
    EXPECT_EQ(Message(), message);
    EXPECT_TRUE(Status().IsHighlighted());
    // This is the line within the output pane, not the source line that the tag names.
    int line = tags.GetCurrentLine();
    EXPECT_EQ(SelectedLine(COutputControlBar::kBuild), line);
    std::string shown = Output().GetPane(COutputControlBar::kBuild)->Text().GetLine(line);
    // rfind from position 0 finds the text only at the very start, so this checks a prefix.
    EXPECT_EQ(shown.rfind(dir + "engine0.uc(", 0), 0u) << shown;

    // Tags step in output order.
    int last = line;
    // The first F4 already took tag 0, so the loop starts at 1 and leaves last at the final tag's
    // output line.
    for (size_t i = 1; i < tags.GetTagCount(); ++i) {
        QTest::keyClick(&Frame(), Qt::Key_F4);
        EXPECT_GT(tags.GetCurrentLine(), last);
        last = tags.GetCurrentLine();
    }
    // One step past the final tag leaves no current tag, and the highlight and the selection go
    // with it.
    QTest::keyClick(&Frame(), Qt::Key_F4);
    EXPECT_EQ(tags.GetCurrentTag(), nullptr);
    EXPECT_EQ(Message(), "Reached end of error/tag list");
    EXPECT_FALSE(Status().IsHighlighted());
    EXPECT_EQ(SelectedLine(COutputControlBar::kBuild), -1);
    // Shift+F4 from there starts again at the last tag.
    QTest::keyClick(&Frame(), Qt::Key_F4, Qt::ShiftModifier);
    EXPECT_EQ(tags.GetCurrentLine(), last);
}

TEST_F(OutputWindow, DoubleClickEnterAndTabChanges)
{
    Start();
    COutputWnd* find1 = Pane(COutputControlBar::kFind1);
    Output().ResetPane(COutputControlBar::kFind1);
    find1->Write("searching...");
    int hit = find1->Write("/nowhere/a.uc(3): the hit");
    Output()
        .GetTagList(COutputControlBar::kFind1)
        .AddTag(std::make_unique<CFindFileTag>("/nowhere/a.uc", 3, "the hit"), hit);
    find1->Write("1 occurrence(s) found.");

    // A double click on an untagged line keeps the edit control's own
    // selection (the word under the pointer).
    QPoint first =
        find1->cursorRect(QTextCursor(find1->document()->findBlockByNumber(0))).center() + QPoint(4, 0);
    QTest::mouseDClick(find1->viewport(), Qt::LeftButton, Qt::NoModifier, first);
    // The word ends before the dots, so "searching" is selected and not the whole line.
    EXPECT_EQ(find1->textCursor().selectedText().toStdString(), "searching");
    EXPECT_EQ(Output().GetTagList(COutputControlBar::kFind1).GetCurrentTag(), nullptr);

    // Cleared so that the single report expected below can only come from the double click on the
    // tagged line.
    errors.reports.clear();
    QPoint tagged =
        find1->cursorRect(QTextCursor(find1->document()->findBlockByNumber(hit))).center() + QPoint(4, 0);
    QTest::mouseDClick(find1->viewport(), Qt::LeftButton, Qt::NoModifier, tagged);
    EXPECT_NE(Output().GetTagList(COutputControlBar::kFind1).GetCurrentTag(), nullptr);
    EXPECT_EQ(SelectedLine(COutputControlBar::kFind1), hit);
    EXPECT_EQ(Message(), "the hit");
    ASSERT_EQ(errors.reports.size(), 1u);  // the file to show is missing
    EXPECT_EQ(errors.reports[0], "File '/nowhere/a.uc' doesn't exist.");

    // Another tab: the find pane's tag is unselected.
    Output().ActivatePane(COutputControlBar::kBuild);
    EXPECT_EQ(Output().GetTagList(COutputControlBar::kFind1).GetCurrentTag(), nullptr);
    EXPECT_EQ(SelectedLine(COutputControlBar::kFind1), -1);

    // Enter on the caret's line selects the tag again.
    Output().ActivatePane(COutputControlBar::kFind1);
    // This places only a caret, without a selection; it is Enter that makes the line's tag
    // current.
    QTextCursor c(find1->document()->findBlockByNumber(hit));
    find1->setTextCursor(c);
    QTest::keyClick(find1, Qt::Key_Return);
    EXPECT_EQ(Output().GetTagList(COutputControlBar::kFind1).GetCurrentLine(), hit);
}

TEST_F(OutputWindow, EditCommandsFollowThePaneFocus)
{
    Start();
    Frame().UpdateCommands();
    EXPECT_FALSE(Action(cmd::kCopy)->isEnabled());  // no pane has the focus
    COutputWnd* build = Pane(COutputControlBar::kBuild);
    build->Write("copy me");
    // A widget reports the focus only while its window is the active one.
    QApplication::setActiveWindow(&Frame());
    build->setFocus();
    ASSERT_TRUE(build->hasFocus());
    Frame().UpdateCommands();
    EXPECT_FALSE(Action(cmd::kCopy)->isEnabled());  // nothing selected
    build->SelectLine(0);
    Frame().UpdateCommands();
    // Copy needs both the focus and a selection. Paste and Cut stay disabled even then, as the
    // pane is read-only.
    EXPECT_TRUE(Action(cmd::kCopy)->isEnabled());
    EXPECT_FALSE(Action(cmd::kPaste)->isEnabled());
    EXPECT_FALSE(Action(cmd::kCut)->isEnabled());
}

TEST_F(OutputWindow, ClearWindowEmptiesThePaneAndItsTags)
{
    WriteFile(dir + "engine1.uc", "    br[nowhere#]\n");
    Start({dir + "twoengines.fdp"});
    Pump();
    ASSERT_NE(app->Projects().GetCurrentProject(), nullptr);
    // The build is called directly, and its tags are there as soon as the call returns.
    app->Build().OnBuild();
    ASSERT_GE(Output().GetTagList(COutputControlBar::kBuild).GetTagCount(), 1u);
    Output().ClearWindow(COutputControlBar::kBuild);
    EXPECT_EQ(PaneText(COutputControlBar::kBuild), "");
    EXPECT_EQ(Output().GetTagList(COutputControlBar::kBuild).GetTagCount(), 0u);
    // What the build writes next starts at line 0 and its tags point there.
    app->Build().OnBuild();
    CFileTagList& tags = Output().GetTagList(COutputControlBar::kBuild);
    // With no current tag, Next selects the first one. Had clearing kept old tags or line numbers,
    // this line would not be the one with the error in engine1.uc.
    ASSERT_TRUE(tags.Next());
    std::string line = Pane(COutputControlBar::kBuild)->Text().GetLine(tags.GetCurrentLine());
    EXPECT_EQ(line.rfind(dir + "engine1.uc(1): ", 0), 0u) << line;

    Pane(COutputControlBar::kFind2)->Write("hit");
    Output().GetTagList(COutputControlBar::kFind2).AddTag(std::make_unique<CFindFileTag>("", 0, "hit"), 0);
    Output().ClearWindow(COutputControlBar::kFind2);
    EXPECT_EQ(PaneText(COutputControlBar::kFind2), "");
    // Next returns false on an empty list, so the tag added by hand is gone along with the text.
    EXPECT_FALSE(Output().GetTagList(COutputControlBar::kFind2).Next());
}

}  // namespace
