/*
 * Shows a CFdskEdit document in a plain text control with a painted margin at its left, and adds
 * the source view's commands, search, markers and jump to a macro's definition. The controller
 * registers itself with the edit and converts between line numbers and pixels for the margin and
 * for scrolling. CFdskView builds on that: its commands go to the frame first and then to the text
 * control. A right click stores the macro it finds in found_macro_, from which the menu's command
 * later opens the defining file. The edit can go before the view, provided DetachEdit is called.
 */
#include "gui/shell/editor/windows/view.h"

#include "gui/shell/core/host.h"
#include "gui/shell/core/strings.h"
#include "gui/shell/editor/editor_rules.h"
#include "gui/shell/editor/windows/documents.h"
#include "gui/shell/editor/windows/edit.h"
#include "gui/shell/editor/windows/editor_frame.h"
#include "gui/shell/editor/windows/find_replace_dlg.h"
#include "gui/shell/project/project.h"
#include "gui/shell/project/project_mgr.h"

#include <QContextMenuEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTextBlock>

// The strip beside the text, a child of the view and not of its viewport. It keeps no state:
// painting and clicks are passed to the view, which knows the scroll position.
class CMarginWidget : public QWidget {
public:
    explicit CMarginWidget(CFdskEditController* view) : QWidget(view), view_(view) {}

protected:
    void paintEvent(QPaintEvent* event) override { view_->PaintMargin(event); }
    void mousePressEvent(QMouseEvent* event) override
    {
        // The margin lies beside the text area, line for line.
        QTextCursor c = view_->cursorForPosition(QPoint(0, event->position().toPoint().y()));
        // cursorForPosition picks the nearest line, so a click below the last line reports the
        // last line.
        view_->MarginPressed(c.blockNumber(), event->button());
    }

private:
    CFdskEditController* view_;
};

// Static, so the search options are shared by all views and outlast each of them.
bool CFdskEditController::match_case = false;
bool CFdskEditController::whole_word = false;

// The margin widget must exist before the viewport margins are set and the signal is connected,
// because resizeEvent and the handler use it unchecked. The view registers with the edit last,
// when it is set up.
CFdskEditController::CFdskEditController(CFdskEdit* edit, int margin_width, QWidget* parent)
    : QPlainTextEdit(parent), edit_(edit), margin_width_(margin_width)
{
    setDocument(edit);
    setLineWrapMode(QPlainTextEdit::NoWrap);
    setFrameShape(QFrame::NoFrame);
    margin_ = new CMarginWidget(this);
    setViewportMargins(margin_width_, 0, 0, 0);
    margin_->setVisible(margin_width_ > 0);
    // The margin follows the text as it scrolls up and down, never sideways.
    QObject::connect(this, &QPlainTextEdit::updateRequest, margin_, [this](const QRect& rect, int dy) {
        // A scroll moves the painted pixels and repaints just the uncovered strip; with dy 0 only
        // the rows of the changed text are redrawn.
        if (dy)
            margin_->scroll(0, dy);
        else
            margin_->update(0, rect.y(), margin_->width(), rect.height());
    });
    horizontalScrollBar()->setSingleStep(CharWidth());
    edit_->AddView(this);
}

// After DetachEdit there is no edit left to sign off from.
CFdskEditController::~CFdskEditController()
{
    if (edit_)
        edit_->RemoveView(this);
}

// Lets the view outlive its edit: the pointer is cleared so that the destructor does not call
// RemoveView, and an empty document owned by the view takes the old one's place.
void CFdskEditController::DetachEdit()
{
    edit_ = nullptr;
    auto* empty = new QTextDocument(this);
    // QPlainTextEdit refuses a document that is not laid out by QPlainTextDocumentLayout.
    empty->setDocumentLayout(new QPlainTextDocumentLayout(empty));
    setDocument(empty);
}

QWidget* CFdskEditController::Margin() const
{
    return margin_;
}

// A negative width counts as 0, which hides the margin. The viewport margin reserves the space and
// the widget's geometry fills it, so both have to change together.
void CFdskEditController::SetMarginWidth(int width)
{
    margin_width_ = width < 0 ? 0 : width;
    setViewportMargins(margin_width_, 0, 0, 0);
    margin_->setVisible(margin_width_ > 0);
    QRect cr = contentsRect();
    margin_->setGeometry(QRect(cr.left(), cr.top(), margin_width_, cr.height()));
    margin_->update();
}

void CFdskEditController::RepaintMargin()
{
    margin_->update();
}

int CFdskEditController::LineHeight() const
{
    // Every line is as high as the first (the last one also holds the
    // document's bottom margin).
    QTextBlock first = document()->firstBlock();
    // A document of one line has no line free of the bottom margin to measure, so the font's line
    // spacing stands in.
    if (first.isValid() && first.next().isValid())
        return static_cast<int>(blockBoundingRect(first).height());
    return fontMetrics().lineSpacing();
}

// One column's width, taken from the digit 0. Multiplying it by a column count is exact only with
// a fixed-pitch font.
int CFdskEditController::CharWidth() const
{
    return fontMetrics().horizontalAdvance(QLatin1Char('0'));
}

int CFdskEditController::LineTop(int line) const
{
    QTextBlock block = document()->findBlockByNumber(line);
    if (!block.isValid() || !block.isVisible())
        return -1;
    QTextBlock first = firstVisibleBlock();
    int top = static_cast<int>(blockBoundingGeometry(first).translated(contentOffset()).top()) +
              (line - first.blockNumber()) * LineHeight();
    return top + LineHeight() <= 0 || top >= viewport()->height() ? -1 : top;
}

void CFdskEditController::resizeEvent(QResizeEvent* event)
{
    QPlainTextEdit::resizeEvent(event);
    QRect cr = contentsRect();
    margin_->setGeometry(QRect(cr.left(), cr.top(), margin_width_, cr.height()));
}

// The edit learns which of its views is active before the base class handles the focus.
void CFdskEditController::focusInEvent(QFocusEvent* event)
{
    if (edit_)
        edit_->SetActiveView(this);
    QPlainTextEdit::focusInEvent(event);
}

// Has to run inside the margin's own paint event, since the painter draws on that widget. The
// margin and the viewport start at the same height, so the text's vertical positions hold here
// unchanged. The walk starts at the first line shown and stops below the area to repaint.
void CFdskEditController::PaintMargin(QPaintEvent* event)
{
    QPainter painter(margin_);
    painter.fillRect(event->rect(), QColor(240, 240, 240));
    QTextBlock block = firstVisibleBlock();
    int top = static_cast<int>(blockBoundingGeometry(block).translated(contentOffset()).top());
    while (block.isValid() && top <= event->rect().bottom()) {
        int height = static_cast<int>(blockBoundingRect(block).height());
        if (block.isVisible() && top + height >= event->rect().top())
            DrawMargin(painter, QRect(0, top, margin_width_, height), block.blockNumber());
        block = block.next();
        top += height;
    }
}

// The plain controller leaves its margin empty; a derived view draws its marks by overriding this.
void CFdskEditController::DrawMargin(QPainter&, const QRect&, int) {}

void CFdskEditController::ScrollLineIntoView(int line, bool move_caret, bool update_now)
{
    QTextBlock block = document()->findBlockByNumber(line);
    if (!block.isValid())
        return;
    QScrollBar* v = verticalScrollBar();
    QScrollBar* h = horizontalScrollBar();
    // The scroll position is read before the caret moves, because the amounts are relative to it.
    // With top at 40 and 5 lines to go, the view ends at 45 wherever setTextCursor scrolled it.
    const int top = v->value(), left = h->value();
    // The line's start in the text area's pixels. Lines do not wrap, so
    // each is one line high, counted from the first one shown (the text
    // control measures only lines near the view).
    QTextBlock first = firstVisibleBlock();
    QPointF at = blockBoundingGeometry(first).translated(contentOffset()).topLeft();
    int x = static_cast<int>(at.x() + document()->documentMargin());
    int y = static_cast<int>(at.y()) + (line - first.blockNumber()) * LineHeight();
    CScrollAmounts a =
        ScrollAmounts(x, y, LineHeight(), CharWidth(), 0, 0, viewport()->width(), viewport()->height());
    // Placing the caret scrolls by itself; the amounts decide where the
    // view ends up.
    if (move_caret)
        setTextCursor(QTextCursor(block));
    // The vertical bar counts lines but the horizontal one counts pixels, so only the columns are
    // multiplied: -3 columns of 8 pixels move the view 24 pixels to the left.
    v->setValue(top + a.lines);
    h->setValue(left + a.columns * CharWidth());
    if ((a.lines || a.columns) && update_now) {
        viewport()->repaint();
        margin_->repaint();
    }
}

// Offers a selection within one line as it is. A selection that takes in a line break ends in
// another block, so it is passed over for the word at the caret.
std::string CFdskEditController::GetFindText() const
{
    QTextCursor c = textCursor();
    if (c.hasSelection()) {
        QTextCursor start(document()), end(document());
        start.setPosition(c.selectionStart());
        end.setPosition(c.selectionEnd());
        if (start.blockNumber() == end.blockNumber())
            return c.selectedText().toStdString();
    }
    std::string word;
    WordAt(c.block().text().toStdString(), c.positionInBlock(), word);
    // A caret just behind a word may find nothing at its own column, so the column before it is
    // tried.
    if (word.empty() && c.positionInBlock() > 0)
        WordAt(c.block().text().toStdString(), c.positionInBlock() - 1, word);
    return word;
}

// Searches from the caret to the end, then once more from the top. A hit becomes the selection, so
// the next call goes on behind it.
bool CFdskEditController::FindText(const std::string& text)
{
    if (text.empty())
        return false;
    QTextDocument::FindFlags flags;
    if (match_case)
        flags |= QTextDocument::FindCaseSensitively;
    if (whole_word)
        flags |= QTextDocument::FindWholeWords;
    QString what = QString::fromStdString(text);
    if (find(what, flags))
        return true;
    // Round the end to the top.
    QTextCursor keep = textCursor();
    QTextCursor top(document());
    setTextCursor(top);
    if (find(what, flags))
        return true;
    // The second search moved the caret to the top; this brings back the old caret along with its
    // selection.
    setTextCursor(keep);
    AskUser(FormatId(IDS_CANNOT_FIND_STRING, text.c_str()), Buttons::Ok, BoxIcon::Information);
    return false;
}

// ---- CFdskView ---------------------------------------------------------------

CFdskView::CFdskView(CFdskEdit* edit, QWidget* parent) : CFdskEditController(edit, 25, parent)
{
    viewport()->setCursor(Qt::IBeamCursor);
}

// An open dialog was given a pointer to this view and must let go of it before the view is gone.
CFdskView::~CFdskView()
{
    if (find_dialog_)
        find_dialog_->DetachView();
}

// Draws a five-cornered arrow pointing right, 4 to 14 pixels across and 5 to 11 below y: for y 32
// the tip is at (14, 40). The painter's state is saved and restored because the caller goes on to
// other lines with the same painter.
void CFdskView::DrawArrow(QPainter& painter, int y)
{
    // One pen and one brush for every view's margin.
    static const QPen white(QColor(255, 255, 255), 1, Qt::SolidLine);
    static const QBrush navy(QColor(0, 0, 128), Qt::SolidPattern);
    const QPoint points[5] = {{4, y + 5}, {11, y + 5}, {14, y + 8}, {11, y + 11}, {4, y + 11}};
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setPen(white);
    painter.setBrush(navy);
    painter.drawPolygon(points, 5);
    painter.restore();
}

void CFdskView::DrawMargin(QPainter& painter, const QRect& line_rect, int line)
{
    if (!Edit())
        return;
    // The markers are a bit mask for the line; bit 3 (8) and bit 5 (32) both show as the arrow.
    uint32_t m = Edit()->Markers(line);
    if (m & (1u << 3))
        DrawArrow(painter, line_rect.top());
    if (m & (1u << 5))
        DrawArrow(painter, line_rect.top());
}

// take_focus also decides whether the scrolled view is repainted at once. A line that does not
// exist scrolls nothing, yet the focus is still taken when asked for.
void CFdskView::GoToLine(int line, bool move_caret, bool take_focus)
{
    ScrollLineIntoView(line, move_caret, take_focus);
    if (take_focus) {
        setFocus();
        ensureCursorVisible();
        viewport()->repaint();
    }
}

// The caret stays where it is; only the anchor is brought to it.
void CFdskView::ResetSelection()
{
    QTextCursor c = textCursor();
    c.clearSelection();
    setTextCursor(c);
    ensureCursorVisible();
}

bool CFdskView::GetWordAtPoint(const QPoint& point, std::string& word) const
{
    QTextCursor c = cursorForPosition(point);
    // cursorForPosition rounds to the nearest gap between characters. With text from x 4 and
    // characters 8 wide, the third one covers 20 to 28: a point at 26 lands on column 3, whose
    // cursor is right of it, so column 2 is used; a point at 22 gives column 2 directly.
    int column = c.positionInBlock();
    // The cursor lands between characters: the one under the point is
    // left of it when the point is left of the cursor.
    if (point.x() < cursorRect(c).left() && column > 0)
        --column;
    return WordAt(c.block().text().toStdString(), column, word);
}

// Needs a frame with a current project, a document that is one of its sources, and a word there
// that names a macro with a known file. Failing one of these gives false and leaves found as it
// was.
bool CFdskView::FindMacroAt(const QPoint& point, FoundMacro& found) const
{
    IEditorFrame* frame = EditorFrame();
    CProjectMgr* projects = frame ? frame->GetProjectMgr() : nullptr;
    CProject* project = projects ? projects->GetCurrentProject() : nullptr;
    CFdskDoc* doc = Edit() ? Edit()->GetOwner() : nullptr;
    if (!project || !doc)
        return false;
    // Looked up only to test that the document belongs to the project; the result is not used
    // further.
    CSourceFile* file;
    if (!project->FindSourceByAbsolutePath(doc->GetPathName(), file))
        return false;
    std::string word;
    if (!GetWordAtPoint(point, word))
        return false;
    CMacroDefinitionInfo* macro;
    if (!project->FindMacroDefinition(word, macro) || !macro->file)
        return false;
    found.path = macro->file->GetAbsolutePath();
    found.line = macro->line;
    return true;
}

void CFdskView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::RightButton) {
        // The caret goes to the point the menu is for.
        right_click_ = event->position().toPoint();
        // This also drops an earlier selection, and it comes before the base class sees the click.
        setTextCursor(cursorForPosition(right_click_));
    }
    CFdskEditController::mousePressEvent(event);
}

// The caller owns the menu and deletes it. The stored macro is cleared first, so a click on other
// text cannot leave the previous target behind.
QMenu* CFdskView::MakeContextMenu(const QPoint& point)
{
    QMenu* menu = createStandardContextMenu(point);
    found_macro_ = FoundMacro{};
    if (FindMacroAt(point, found_macro_)) {
        // Taken before inserting, so that the command and then its separator land above the
        // standard entries. With an empty menu it is null and Qt appends them instead.
        QAction* first = menu->actions().isEmpty() ? nullptr : menu->actions().front();
        auto* go = new QAction(QString::fromUtf8(LoadString(IDS_GO_TO_MACRO)), menu);
        go->setObjectName(QString::number(kGoToMacroCommand));
        QObject::connect(go, &QAction::triggered, this, [this] { OnCommand(kGoToMacroCommand); });
        menu->insertAction(first, go);
        menu->insertSeparator(first);
    }
    return menu;
}

void CFdskView::contextMenuEvent(QContextMenuEvent* event)
{
    QMenu* menu = MakeContextMenu(event->pos());
    // exec returns only after the menu has closed, so the menu can be deleted right after it.
    menu->exec(event->globalPos());
    delete menu;
}

// A view has one find dialog at a time: a second call switches the open one between find and
// replace. The search history comes from the frame and goes back to it on closing, when the
// pointer is also cleared so that the next call makes a new dialog.
void CFdskView::OpenFindDialog(bool replace)
{
    if (find_dialog_) {
        find_dialog_->SetReplace(replace);
        find_dialog_->raise();
        return;
    }
    std::vector<std::string> history;
    if (IEditorFrame* frame = EditorFrame())
        history = frame->GetFindStrings();
    find_dialog_ = new CFindReplaceDlg(this, history, replace);
    find_dialog_->on_closed = [this](const std::vector<std::string>& used) {
        find_dialog_ = nullptr;
        if (IEditorFrame* frame = EditorFrame())
            frame->SetFindStrings(used);
    };
    find_dialog_->show();
}

// True means that the command belongs to this view, even if nothing was done, as with paste in a
// read-only text; false leaves it to the caller. The frame may claim the four clipboard commands
// before the text control gets them. Cut needs no read-only check here because Qt's own cut makes
// it.
bool CFdskView::OnCommand(int id)
{
    IEditorFrame* frame = EditorFrame();
    switch (id) {
    case editcmd::kCut:
    case editcmd::kCopy:
    case editcmd::kPaste:
    case editcmd::kDelete:
        if (frame && frame->OfferEditCommand(id))
            return true;
        if (id == editcmd::kCut)
            cut();
        else if (id == editcmd::kCopy)
            copy();
        else if (isReadOnly())
            return true;
        else if (id == editcmd::kPaste)
            paste();
        else {
            // A QTextCursor edits the document whatever the control's read-only state, hence the
            // check above. deleteChar removes the selection or, without one, the character right
            // of the caret.
            QTextCursor c = textCursor();
            c.deleteChar();
            setTextCursor(c);
        }
        return true;
    case editcmd::kSelectAll: selectAll(); return true;
    case editcmd::kFind: OpenFindDialog(false); return true;
    case editcmd::kReplace:
        if (!isReadOnly())
            OpenFindDialog(true);
        return true;
    case kGoToMacroCommand: {
        if (found_macro_.path.empty() || !frame)
            return true;
        // The copy keeps path and line steady while ShowSourceView runs, even if found_macro_
        // changes meanwhile.
        FoundMacro macro = found_macro_;
        if (CFdskView* view = frame->ShowSourceView(macro.path))
            view->GoToLine(macro.line, true, false);
        return true;
    }
    default: return false;
    }
}

// Follows the order of OnCommand, so whoever would carry out a command also decides whether it is
// enabled. Delete needs no selection, since it can remove the character right of the caret.
bool CFdskView::OnUpdate(CCmdUI& ui)
{
    IEditorFrame* frame = EditorFrame();
    switch (ui.id) {
    case editcmd::kCut:
    case editcmd::kCopy:
    case editcmd::kPaste:
    case editcmd::kDelete:
        if (frame && frame->OfferEditUpdate(ui))
            return true;
        if (ui.id == editcmd::kCut)
            ui.Enable(textCursor().hasSelection() && !isReadOnly());
        else if (ui.id == editcmd::kCopy)
            ui.Enable(textCursor().hasSelection());
        else if (ui.id == editcmd::kPaste)
            ui.Enable(!isReadOnly() && canPaste());
        else
            ui.Enable(!isReadOnly());
        return true;
    case editcmd::kSelectAll:
    case editcmd::kFind: ui.Enable(true); return true;
    case editcmd::kReplace: ui.Enable(!isReadOnly()); return true;
    default: return false;
    }
}

std::string CFdskView::LineColumnText() const
{
    // Qt counts blocks and positions from 0, so a caret at the start of the text reads "Ln 1, Col
    // 1". A tab counts as one column.
    QTextCursor c = textCursor();
    return Format("Ln %d, Col %d", c.blockNumber() + 1, c.positionInBlock() + 1);
}
