/*
 * Shows build and search text in three read-only panes and links lines of it to places in source
 * files. A pane keeps its text twice, in text_ and in the widget, and Write and Clear change both
 * together, since tags are found by line number. Messages posted from a worker thread become
 * queued events, and customEvent writes them and files their tags on the GUI thread. A double
 * click or Enter passes the widget's line number to the pane's tag list. The bar owns the three
 * tag lists and passes on to them what happens to open files.
 */
#include "gui/shell/frame/output_bar.h"

#include "gui/shell/core/error.h"
#include "gui/shell/core/strings.h"
#include "gui/shell/editor/find_in_files.h"
#include "gui/shell/frame/fonts.h"
#include "gui/shell/frame/main_frame.h"

#include <QCoreApplication>

#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QTextBlock>

COutputWnd::COutputWnd(int control_id, QWidget* parent) : QPlainTextEdit(parent), control_id_(control_id)
{
    setReadOnly(true);
    setLineWrapMode(QPlainTextEdit::NoWrap);
    setObjectName(QString::number(control_id));
    setFont(FixedFont());
    // The selection stays visible while another window has the focus.
    QPalette p = palette();
    p.setColor(QPalette::Inactive, QPalette::Highlight, p.color(QPalette::Active, QPalette::Highlight));
    p.setColor(QPalette::Inactive, QPalette::HighlightedText,
               p.color(QPalette::Active, QPalette::HighlightedText));
    setPalette(p);
}

int COutputWnd::Write(const std::string& text)
{
    // This line number is what a tag is filed under, and it is later compared with the widget's
    // block numbers, so both copies have to break lines alike.
    int start = text_.Write(text);
    // The widget keeps one line end per line; the pane's text keeps CR LF.
    std::string added;
    // CR is dropped and a missing last line end added: "a\r\nb" goes in as "a\nb\n", and an empty
    // text as one blank line.
    added.reserve(text.size() + 2);
    for (char c : text)
        if (c != '\r')
            added += c;
    if (added.empty() || added.back() != '\n')
        added += '\n';
    // A cursor made on the document can insert although the pane is read-only, which stops only
    // the user's edits.
    QTextCursor cursor(document());
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(QString::fromStdString(added));
    return start;
}

// Leaves the tag list alone; ResetPane clears that along with the text.
void COutputWnd::Clear()
{
    text_.Clear();
    clear();
}

void COutputWnd::ScrollToEnd()
{
    QTextCursor cursor = textCursor();
    cursor.movePosition(QTextCursor::End);
    setTextCursor(cursor);
    ensureCursorVisible();
}

void COutputWnd::SelectLine(int line)
{
    QTextBlock block = document()->findBlockByNumber(line);
    // A line number outside the text leaves the selection as it was.
    if (!block.isValid())
        return;
    QTextCursor cursor(block);
    cursor.movePosition(QTextCursor::NextBlock, QTextCursor::KeepAnchor);
    // The last line has no next block, so the cursor has not moved; the selection then runs to the
    // end of that line instead.
    if (cursor.position() == block.position())
        cursor.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
    setTextCursor(cursor);
    ensureCursorVisible();
}

void COutputWnd::ClearSelection()
{
    QTextCursor cursor = textCursor();
    cursor.clearSelection();
    setTextCursor(cursor);
}

void COutputWnd::Post(CPostedMessage message)
{
    // postEvent may be called from any thread and takes ownership of the event, so it is not
    // deleted here.
    QCoreApplication::postEvent(this, new CPostedEvent(std::move(message)));
}

void COutputWnd::customEvent(QEvent* event)
{
    if (event->type() != CPostedEvent::kType)
        return;
    const CPostedMessage& m = static_cast<CPostedEvent*>(event)->Message();
    switch (m.number) {
    case kMsgFindText:
        // A failure the worker met is shown here, on the GUI thread.
        if (m.value == kFindReport)
            ErrorReporter().ReportText(m.text);
        else
            Write(m.text);
        break;
    case kMsgFindTag: {
        int line = Write(Format("%s(%d): %s", m.file.c_str(), static_cast<int>(m.value), m.text.c_str()));
        if (tags_)
            tags_->AddTag(std::make_unique<CFindFileTag>(m.file, static_cast<int>(m.value), m.text), line);
        break;
    }
    // An unknown message returns at once, so it does not scroll the pane.
    default: return;
    }
    ScrollToEnd();
}

void COutputWnd::mouseDoubleClickEvent(QMouseEvent* event)
{
    int line = cursorForPosition(event->position().toPoint()).blockNumber();
    // A line without a tag to go to falls through to the usual double click, which selects a word.
    if (tags_ && tags_->GoToOutputLine(line))
        return;
    QPlainTextEdit::mouseDoubleClickEvent(event);
}

void COutputWnd::keyPressEvent(QKeyEvent* event)
{
    // With a tag list set, Enter is used up here whether or not the line has a tag.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && tags_) {
        tags_->GoToOutputLine(textCursor().blockNumber());
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

void COutputWnd::contextMenuEvent(QContextMenuEvent* event)
{
    // Qt leaves the standard menu to the caller to delete. Dismissing it makes exec return null,
    // which never equals the added action.
    std::unique_ptr<QMenu> menu(createStandardContextMenu());
    menu->addSeparator();
    QAction* clear = menu->addAction("Clear window");
    clear->setObjectName("33060");
    if (menu->exec(event->globalPos()) == clear && on_clear)
        on_clear();
}

COutputControlBar::COutputControlBar(ITagFrame* frame, QWidget* parent)
    : QDockWidget(QString::fromUtf8(LoadString(IDS_BAR_OUTPUT)), parent)
{
    setObjectName("58883");
    tabs_ = new QTabWidget(this);
    tabs_->setObjectName("59648");
    tabs_->setTabPosition(QTabWidget::South);
    const int ids[3] = {33078, 33079, 33080};
    const int titles[3] = {IDS_TAB_BUILD, IDS_TAB_FIND1, IDS_TAB_FIND2};
    for (int i = 0; i < 3; ++i) {
        panes_[i] = new COutputWnd(ids[i], tabs_);
        tabs_->addTab(panes_[i], QString::fromUtf8(LoadString(titles[i])));
    }
    // The lists need their panes to exist, and the handler below uses every list. It is connected
    // only afterwards because adding the first tab already emits currentChanged.
    for (int i = 0; i < 3; ++i) {
        lists_[i] = std::make_unique<CFileTagList>(panes_[i], frame);
        panes_[i]->SetTagList(lists_[i].get());
        panes_[i]->on_clear = [this, i] { ClearWindow(static_cast<Pane>(i)); };
    }
    // Activating a pane unselects the current tags of the other two.
    QObject::connect(tabs_, &QTabWidget::currentChanged, tabs_, [this](int index) {
        for (int i = 0; i < 3; ++i)
            if (i != index)
                lists_[i]->UnselectCurrent();
    });
    setWidget(tabs_);
    ActivatePane(kBuild);
}

void COutputControlBar::ResetPane(Pane pane)
{
    // Tags point to lines of the text, so they must not outlive it.
    lists_[pane]->Clear();
    panes_[pane]->Clear();
    ActivatePane(pane);
}

void COutputControlBar::ClearWindow(Pane pane)
{
    // Without a clear_build callback, the Build pane is reset directly like the others.
    if (pane == kBuild && clear_build)
        clear_build();
    else
        ResetPane(pane);
}

void COutputControlBar::ActivatePane(Pane pane)
{
    tabs_->setCurrentIndex(pane);
}

COutputWnd* COutputControlBar::GetActivePane() const
{
    // The index is -1 when no tab is current; the first pane stands in, so callers can use the
    // result without a null check.
    return panes_[tabs_->currentIndex() < 0 ? 0 : tabs_->currentIndex()];
}

COutputWnd* COutputControlBar::GetFocusedPane() const
{
    for (COutputWnd* p : panes_)
        if (p->hasFocus())
            return p;
    return nullptr;
}

bool COutputControlBar::NextTag()
{
    // Follows the tab in front, not the keyboard focus, so stepping also works from an editor.
    return GetActivePane()->GetTagList()->Next();
}

bool COutputControlBar::PreviousTag()
{
    return GetActivePane()->GetTagList()->Previous();
}

void COutputControlBar::OnFileOpened(const std::string& path, IMarkerEditor& editor)
{
    // One file can have tags in several panes, so each list is told.
    for (auto& l : lists_)
        l->OnFileOpened(path, editor);
}

void COutputControlBar::OnFileClosed(const std::string& path)
{
    for (auto& l : lists_)
        l->OnFileClosed(path);
}

void COutputControlBar::RemoveTagAtLine(int line, IMarkerEditor& editor)
{
    for (auto& l : lists_)
        l->RemoveTagAtLine(line, editor);
}
