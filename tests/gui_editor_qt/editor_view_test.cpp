// The editor: a document's title and its modified mark, files read and
// written byte for byte, read-only files, the margin's arrows at their
// pixels, scrolling a line into view, markers of deleted lines, finding,
// and colouring.
#include "editor_support.h"

#include "gui/shell/editor/windows/documents.h"
#include "gui/shell/editor/windows/find_replace_dlg.h"
#include "gui/shell/editor/windows/highlighter.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTextLayout>

#include <sys/stat.h>

namespace {

class Editor : public EditorFixture {
protected:
    CDocType Type(const char* path) { return DocTypeForPath(path, false); }
};

TEST_F(Editor, ModifiedMarkAppearsOnce)
{
    WriteFile(dir + "a.uc", "nop\n");
    CFdskDoc doc(Type("a.uc"));
    ASSERT_TRUE(doc.OnOpenDocument(dir + "a.uc"));
    EXPECT_EQ(doc.GetTitle(), dir + "a.uc");
    EXPECT_EQ(doc.GetShortName(), "a.uc");
    QTextCursor c(&doc.Edit());
    c.insertText("x");
    EXPECT_EQ(doc.GetTitle(), dir + "a.uc *");
    c.insertText("y");
    doc.UpdateTitleMark(true);
    EXPECT_EQ(doc.GetTitle(), dir + "a.uc *");
    ASSERT_TRUE(doc.DoFileSave());
    EXPECT_EQ(doc.GetTitle(), dir + "a.uc");
    EXPECT_FALSE(doc.IsModified());
    EXPECT_EQ(ReadFile(dir + "a.uc"), "xynop\n");
    EXPECT_EQ(frame.saved, std::vector<std::string>{dir + "a.uc"});
}

TEST_F(Editor, FilesKeepTheirBytes)
{
    // Not UTF-8: one character a byte, written back the same; a CR before
    // a line end is dropped.
    std::string latin = std::string("a\xe9\xff\r\nb\n", 7);
    WriteFile(dir + "l.txt", latin);
    CFileDocument doc(Type("l.txt"));
    ASSERT_TRUE(doc.OnOpenDocument(dir + "l.txt"));
    EXPECT_EQ(doc.Edit().findBlockByNumber(0).text().size(), 3);
    ASSERT_TRUE(doc.OnSaveDocument(dir + "l.txt"));
    EXPECT_EQ(ReadFile(dir + "l.txt"), std::string("a\xe9\xff\nb\n", 6));
    WriteFile(dir + "u.txt", "caf\xc3\xa9\n");
    CFileDocument utf(Type("u.txt"));
    ASSERT_TRUE(utf.OnOpenDocument(dir + "u.txt"));
    EXPECT_EQ(utf.Edit().toPlainText(), QString::fromUtf8("caf\xc3\xa9\n"));
    ASSERT_TRUE(utf.OnSaveDocument(dir + "u.txt"));
    EXPECT_EQ(ReadFile(dir + "u.txt"), "caf\xc3\xa9\n");
    // A file that cannot be read is reported and opens nothing.
    CFdskDoc missing(Type("x.uc"));
    EXPECT_FALSE(missing.OnOpenDocument(dir + "missing.uc"));
    ASSERT_EQ(errors.reports.size(), 1u);
    EXPECT_EQ(errors.reports[0].rfind("Error opening file '" + dir + "missing.uc'.", 0), 0u);
}

TEST_F(Editor, ReadOnlyFilesSaveUnderANewName)
{
    WriteFile(dir + "ro.uc", "alu[a, a, +, b]\n");
    chmod((dir + "ro.uc").c_str(), 0444);
    CFdskDoc doc(Type("ro.uc"));
    ASSERT_TRUE(doc.OnOpenDocument(dir + "ro.uc"));
    CFdskView view(&doc.Edit());
    EXPECT_TRUE(doc.Edit().IsReadOnly());
    EXPECT_TRUE(view.isReadOnly());
    CCmdUI paste;
    paste.id = editcmd::kPaste;
    ASSERT_TRUE(view.OnUpdate(paste));
    EXPECT_FALSE(paste.enabled);
    CCmdUI replace;
    replace.id = editcmd::kReplace;
    ASSERT_TRUE(view.OnUpdate(replace));
    EXPECT_FALSE(replace.enabled);
    CCmdUI del;
    del.id = editcmd::kDelete;
    ASSERT_TRUE(view.OnUpdate(del));
    EXPECT_FALSE(del.enabled);

    // Save goes to Save As; cancelled, nothing is written.
    chooser.ok = false;
    EXPECT_FALSE(doc.DoFileSave());
    ASSERT_EQ(chooser.dialogs.size(), 1u);
    EXPECT_FALSE(chooser.dialogs[0].must_exist);
    EXPECT_TRUE(chooser.dialogs[0].overwrite_prompt);
    EXPECT_EQ(chooser.dialogs[0].initial_name, dir + "ro.uc");
    EXPECT_EQ(chooser.dialogs[0].filter, "Source Files (*.uc)|*.uc|All Files (*.*)|*.*||");
    chooser.ok = true;
    chooser.paths = {dir + "rw.uc"};
    ASSERT_TRUE(doc.DoFileSave());
    EXPECT_EQ(doc.GetPathName(), dir + "rw.uc");
    EXPECT_EQ(ReadFile(dir + "rw.uc"), "alu[a, a, +, b]\n");
    EXPECT_FALSE(doc.Edit().IsReadOnly());
    EXPECT_FALSE(view.isReadOnly());

    // Saving as over a read-only file asks first; No leaves it alone.
    prompt.answers = {Answer::No, Answer::Ok};
    chooser.paths = {dir + "ro.uc"};
    EXPECT_FALSE(doc.DoSaveAs());
    ASSERT_FALSE(prompt.asked.empty());
    EXPECT_EQ(prompt.asked[0].rfind("File is Read Only: " + dir + "ro.uc", 0), 0u);
    EXPECT_EQ(doc.GetPathName(), dir + "rw.uc");
}

TEST_F(Editor, NewTextDocumentIsOfferedUnderItsTitle)
{
    CFileDocument doc(Type("x.txt"));
    ASSERT_TRUE(doc.OnNewDocument());
    EXPECT_EQ(doc.GetTitle().rfind("Text", 0), 0u);
    doc.SetTitle("my notes");
    EXPECT_EQ(doc.GetSaveFileName(), "my.txt");
    chooser.paths = {dir + "my.txt"};
    ASSERT_TRUE(doc.DoFileSave());
    EXPECT_EQ(chooser.dialogs.back().initial_name, "my.txt");
    EXPECT_EQ(doc.GetTitle(), dir + "my.txt");
    EXPECT_FALSE(doc.IsScriptFile());
    EXPECT_FALSE(doc.IsMicrocodeSource());
}

// A view of 200 short lines whose text area is exactly 20 lines high.
class EditorView : public Editor {
protected:
    CFdskDoc doc{DocTypeForPath("v.uc", false)};
    std::unique_ptr<CFdskView> view;

    void SetUp() override
    {
        Editor::SetUp();
        std::string text;
        for (int i = 0; i < 200; ++i)
            text += "line " + std::to_string(i) + (i == 7 ? std::string(300, 'x') : "") + "\n";
        WriteFile(dir + "v.uc", text);
        ASSERT_TRUE(doc.OnOpenDocument(dir + "v.uc"));
        view = std::make_unique<CFdskView>(&doc.Edit());
        view->setFont(TestFont());
        view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        view->resize(400, 300);
        view->show();
        // Grow or shrink until the text area holds exactly 20 lines.
        int want = 20 * view->LineHeight();
        view->resize(400, 300 + want - view->viewport()->height());
        QCoreApplication::processEvents();
        ASSERT_EQ(view->viewport()->height(), want);
    }
    int FirstLine() { return view->verticalScrollBar()->value(); }
};

TEST_F(EditorView, ScrollingAmountsAndGoToLine)
{
    EXPECT_EQ(FirstLine(), 0);
    // Line 22's top is two line heights below the text area: 2 + 20 / 2.
    view->ScrollLineIntoView(22, true, false);
    EXPECT_EQ(FirstLine(), 12);
    EXPECT_EQ(view->textCursor().blockNumber(), 22);
    EXPECT_EQ(view->textCursor().positionInBlock(), 0);
    // A line shown already does not move the view.
    view->ScrollLineIntoView(25, true, false);
    EXPECT_EQ(FirstLine(), 12);
    // Far below: the line lands in the middle of the area.
    view->GoToLine(100, true, true);
    EXPECT_EQ(FirstLine(), 90);
    EXPECT_EQ(view->textCursor().blockNumber(), 100);
    // Above: up by the lines between and half a page (to the top here).
    view->GoToLine(85, true, false);
    EXPECT_EQ(FirstLine(), 90 - (5 + 10));
    // Moved right along the long line, the view comes back left.
    view->GoToLine(7, true, false);
    view->horizontalScrollBar()->setValue(40 * view->CharWidth());
    view->ScrollLineIntoView(7, true, false);
    EXPECT_EQ(view->horizontalScrollBar()->value(), 0);
    // The caret is left alone when not asked to move.
    view->ScrollLineIntoView(150, false, false);
    EXPECT_EQ(view->textCursor().blockNumber(), 7);
    EXPECT_EQ(FirstLine(), 140);  // (150 - 20) + 20 / 2
    EXPECT_EQ(view->LineColumnText(), "Ln 8, Col 1");
}

TEST_F(EditorView, MarginArrowsAtTheirPixels)
{
    doc.Edit().SetLineMarker(2, 3, true);  // the current build message
    doc.Edit().SetLineMarker(4, 5, true);  // the current find result
    doc.Edit().SetLineMarker(6, 3, true);  // both: one arrow, drawn twice
    doc.Edit().SetLineMarker(6, 5, true);
    doc.Edit().SetLineMarker(8, 2, true);  // a message that is not current: no arrow
    QCoreApplication::processEvents();
    EXPECT_EQ(view->MarginWidth(), 25);
    QImage m = view->Margin()->grab().toImage();
    const QColor navy(0, 0, 128), white(255, 255, 255), margin(240, 240, 240);
    for (int line : {2, 4, 6}) {
        int y = view->LineTop(line);
        ASSERT_GE(y, 0);
        for (QPoint p :
             {QPoint(4, y + 5), QPoint(11, y + 5), QPoint(14, y + 8), QPoint(11, y + 11), QPoint(4, y + 11)})
            EXPECT_EQ(m.pixelColor(p), white) << "line " << line << " outline " << p.x() << "," << p.y() - y;
        for (QPoint p : {QPoint(6, y + 8), QPoint(10, y + 7), QPoint(12, y + 8), QPoint(5, y + 10)})
            EXPECT_EQ(m.pixelColor(p), navy) << "line " << line << " inside " << p.x() << "," << p.y() - y;
        for (QPoint p : {QPoint(2, y + 8), QPoint(16, y + 8), QPoint(8, y + 3), QPoint(8, y + 13)})
            EXPECT_EQ(m.pixelColor(p), margin) << "line " << line << " outside " << p.x() << "," << p.y() - y;
    }
    for (int line : {0, 8}) {
        int y = view->LineTop(line);
        EXPECT_EQ(m.pixelColor(QPoint(8, y + 8)), margin) << line;
    }
    // The margin stays when the text scrolls sideways.
    view->horizontalScrollBar()->setValue(30 * view->CharWidth());
    QCoreApplication::processEvents();
    QImage moved = view->Margin()->grab().toImage();
    EXPECT_EQ(moved.pixelColor(QPoint(8, view->LineTop(2) + 8)), navy);
}

TEST_F(EditorView, DeletedMarkedLinesLetGoOfTheirTags)
{
    CFdskEdit& edit = doc.Edit();
    edit.SetLineMarker(3, 2, true);  // a build message
    edit.SetLineMarker(5, 4, true);  // a find result
    edit.SetLineMarker(9, 0, true);  // a program counter: no tag
    EXPECT_TRUE(edit.HasMarker(3, 2));
    // Lines 3 to 4 go.
    QTextCursor c(edit.findBlockByNumber(3));
    c.movePosition(QTextCursor::NextBlock, QTextCursor::KeepAnchor, 2);
    c.removeSelectedText();
    ASSERT_EQ(frame.removed_tags.size(), 1u);
    EXPECT_EQ(frame.removed_tags[0].first, 3);
    EXPECT_EQ(frame.removed_tags[0].second, &edit);
    // The find result's line moved up with the text.
    EXPECT_TRUE(edit.HasMarker(3, 4));
    // Cleared, the rest go too (by the lines they were set for).
    edit.ClearText();
    ASSERT_EQ(frame.removed_tags.size(), 2u);
    EXPECT_EQ(frame.removed_tags[1].first, 5);
}

TEST_F(EditorView, FindsTextAndHandsTheHistoryBack)
{
    frame.find_strings = {"line 1", "older"};
    view->setTextCursor(QTextCursor(doc.Edit().findBlockByNumber(10)));
    EXPECT_TRUE(view->FindText("line 12"));
    EXPECT_EQ(view->textCursor().blockNumber(), 12);
    EXPECT_EQ(view->GetFindText(), "line 12");
    // Round the end to the top.
    view->setTextCursor(QTextCursor(doc.Edit().findBlockByNumber(150)));
    EXPECT_TRUE(view->FindText("line 2"));
    EXPECT_EQ(view->textCursor().blockNumber(), 2);
    EXPECT_FALSE(view->FindText("absent"));
    EXPECT_EQ(prompt.asked.back(), "Cannot find the string 'absent'.");

    ASSERT_TRUE(view->OnCommand(editcmd::kFind));
    CFindReplaceDlg* dlg = view->FindDialog();
    ASSERT_NE(dlg, nullptr);
    EXPECT_EQ(dlg->FindWhat()->count(), 2);
    dlg->FindWhat()->setEditText("line 40");
    EXPECT_TRUE(dlg->FindNext());
    EXPECT_EQ(view->textCursor().blockNumber(), 40);
    dlg->reject();
    ASSERT_EQ(frame.handed_back.size(), 1u);
    // Oldest first, so that the frame's newest is the last searched.
    EXPECT_EQ(frame.handed_back[0], (std::vector<std::string>{"older", "line 1", "line 40"}));
    EXPECT_EQ(view->FindDialog(), nullptr);
}

TEST_F(EditorView, ReplaceAll)
{
    ASSERT_TRUE(view->OnCommand(editcmd::kReplace));
    CFindReplaceDlg* dlg = view->FindDialog();
    ASSERT_NE(dlg, nullptr);
    dlg->FindWhat()->setEditText("line 1");
    dlg->ReplaceWith()->setText("row 1");
    dlg->WholeWord()->setChecked(false);
    EXPECT_EQ(dlg->ReplaceAll(), 111);  // line 1, 10-19, 100-199
    EXPECT_EQ(doc.Edit().findBlockByNumber(150).text(), "row 150");
    EXPECT_TRUE(doc.IsModified());
    dlg->reject();
}

TEST_F(Editor, ExampleSourcesOpenWithColouring)
{
    std::string error;
    ASSERT_TRUE(CColoringLanguages::Register(
        "QNVcode", std::string(KIT_SOURCE_DIR) + "/gui/shell/editor/data/UcSyntaxColoring.ini", error))
        << error;
    for (const char* name : {"engine0.uc", "engine1.uc"}) {
        std::string path = std::string(KIT_SOURCE_DIR) + "/examples/ide/" + name;
        CFdskDoc doc(DocTypeForPath(path, false));
        ASSERT_TRUE(doc.OnOpenDocument(path));
        CFdskView view(&doc.Edit());
        bool instruction = false, comment = false;
        for (QTextBlock b = doc.Edit().begin(); b.isValid(); b = b.next())
            for (const QTextLayout::FormatRange& r : b.layout()->formats()) {
                QString word = b.text().mid(r.start, r.length);
                if (word.startsWith(';') && r.format.fontItalic())
                    comment = true;
                if (word.compare("alu", Qt::CaseInsensitive) == 0 && r.format.fontWeight() == QFont::Bold)
                    instruction = true;
            }
        EXPECT_TRUE(instruction) << name;
        EXPECT_TRUE(comment) << name;
    }
    CColoringLanguages::Release();
}

}  // namespace

VIEWS_QT_TEST_MAIN()
