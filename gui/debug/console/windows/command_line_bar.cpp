/*
 * Builds the docked console from an entry field, an output pane and a prompt label, and moves text
 * between them and the debug side. A typed line goes from the field through on_line to the side's
 * ExecuteCommand. Replies may come from another thread, so Post wraps them in a Qt event, and
 * customEvent hands them to Dispatch on the window's own thread. The layout depends on the
 * prompt's width and the inner widget's size, so a change in either leads to RecalcLayout. Edit
 * commands are decided from the focus and the field's selection.
 */
#include "gui/debug/console/windows/command_line_bar.h"

#include "gui/shell/core/host.h"
#include "gui/shell/core/strings.h"

#include <QCoreApplication>
#include <QDragMoveEvent>
#include <QFontDatabase>
#include <QKeyEvent>
#include <QLabel>
#include <QMimeData>
#include <QScrollBar>
#include <QTextBlock>

namespace {

// A posted message on its way to the window's thread.
class CCommandLineEvent : public QEvent {
public:
    static QEvent::Type Type()
    {
        // registerEventType gives a new number on each call, so the static keeps a single one for
        // sender and receiver. Its initialization is thread-safe, which matters because Post may
        // run on any thread.
        static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
        return type;
    }
    explicit CCommandLineEvent(CPostedMessage message) : QEvent(Type()), message(std::move(message)) {}
    CPostedMessage message;
};

// 16 pixels high, normal weight, fixed pitch.
QFont CommandLineFont()
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setStyleHint(QFont::TypeWriter);
    font.setFixedPitch(true);
    font.setPixelSize(16);
    font.setWeight(QFont::Normal);
    return font;
}

}  // namespace

// ---- the entry field ---------------------------------------------------------------------

CCommandEdit::CCommandEdit(QWidget* parent) : QPlainTextEdit(parent)
{
    setObjectName("1088");
    setLineWrapMode(QPlainTextEdit::NoWrap);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Tab moves on to the next control instead of entering a tab character.
    setTabChangesFocus(true);
}

bool CCommandEdit::HasSelection() const
{
    return textCursor().hasSelection();
}

bool CCommandEdit::event(QEvent* event)
{
    // Before the frame's accelerators: Escape, Enter, Delete and every
    // Control chord are the field's own.
    if (event->type() == QEvent::ShortcutOverride) {
        auto* key = static_cast<QKeyEvent*>(event);
        const int k = key->key();
        if (k == Qt::Key_Escape || k == Qt::Key_Return || k == Qt::Key_Enter || k == Qt::Key_Delete ||
            (key->modifiers() & Qt::ControlModifier)) {
            // Accepting the override makes Qt deliver the key to this field as an ordinary key
            // press instead of firing a shortcut.
            event->accept();
            return true;
        }
    }
    return QPlainTextEdit::event(event);
}

void CCommandEdit::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    // Swallowed: the event stays accepted, so the parent widgets do not see the key either.
    case Qt::Key_Escape: return;
    case Qt::Key_Up:
    case Qt::Key_Down: {
        std::string line;
        // When the history has nothing further that way, the field keeps its text. The arrow never
        // reaches the base class in either case.
        const bool shown = event->key() == Qt::Key_Up ? history_.Older(line) : history_.Newer(line);
        if (shown)
            ShowRecalledLine(line);
        return;
    }
    case Qt::Key_Return:
    case Qt::Key_Enter: {
        const std::string text = toPlainText().toStdString();
        // An empty field takes the line break as any edit would.
        if (text.empty())
            break;
        // text is a copy, so the line still reaches the history if running it changes the field.
        if (on_line)
            on_line(text);
        history_.Add(text);
        setPlainText(QString());
        return;
    }
    default: break;
    }
    QPlainTextEdit::keyPressEvent(event);
}

void CCommandEdit::ShowRecalledLine(const std::string& line)
{
    // This also drops the undo history, so undoing after a recall leads back to an empty field and
    // not to the text shown before.
    setPlainText(QString());
    textCursor().insertText(QString::fromStdString(line));
    moveCursor(QTextCursor::End);
}

// ---- the output pane ------------------------------------------------------------------------

CCommandLineOutput::CCommandLineOutput(QWidget* parent) : QPlainTextEdit(parent)
{
    setObjectName("1090");
    setReadOnly(true);
    setLineWrapMode(QPlainTextEdit::NoWrap);
    setFrameShape(QFrame::StyledPanel);
    setFrameShadow(QFrame::Sunken);
    // Shown disabled rather than hidden when not needed.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setAcceptDrops(true);
    viewport()->setCursor(Qt::IBeamCursor);
}

int CCommandLineOutput::LineCount() const
{
    return document()->blockCount();
}

void CCommandLineOutput::TrimLines(int limit)
{
    const int remove = COutputBound::LinesToRemove(LineCount(), limit);
    if (remove == 0)
        return;
    QTextCursor c(document());
    c.movePosition(QTextCursor::Start);
    // Blocks count from 0, so the selection ends where the first kept line begins. With remove =
    // 3, blocks 0 to 2 go with their line breaks and block 3 becomes the first. Being read-only
    // stops the user's edits, not those made through a cursor.
    c.setPosition(document()->findBlockByNumber(remove).position(), QTextCursor::KeepAnchor);
    c.removeSelectedText();
    moveCursor(QTextCursor::End);
}

void CCommandLineOutput::AppendText(const std::string& text)
{
    // The user may have clicked or selected text in the pane. Without this move, the insertion
    // would land there or replace the selection.
    moveCursor(QTextCursor::End);
    // Inserting, unlike appendPlainText, starts no new paragraph: "ab" followed by "c" reads "abc"
    // on one line.
    textCursor().insertText(QString::fromStdString(text));
    ensureCursorVisible();
}

void CCommandLineOutput::ReplaceAll(const std::string& text)
{
    setPlainText(QString::fromStdString(text));
}

void CCommandLineOutput::dragEnterEvent(QDragEnterEvent* event)
{
    // Qt sends move events only to a widget that accepted the enter, and the edge scrolling
    // depends on them.
    event->acceptProposedAction();
}

void CCommandLineOutput::dragMoveEvent(QDragMoveEvent* event)
{
    // Near an edge the pane scrolls one line or column toward it.
    const QPoint at = event->position().toPoint();
    // The border zone is one text line deep. In a viewport 55 pixels high with a line of 16,
    // bottom() is 54, so y below 16 scrolls up and y above 38 scrolls down. The vertical bar
    // counts lines, the horizontal one pixels, hence singleStep there.
    const int edge = fontMetrics().height();
    const QRect r = viewport()->rect();
    QScrollBar* v = verticalScrollBar();
    QScrollBar* h = horizontalScrollBar();
    if (at.y() < r.top() + edge)
        v->setValue(v->value() - 1);
    else if (at.y() > r.bottom() - edge)
        v->setValue(v->value() + 1);
    if (at.x() < r.left() + edge)
        h->setValue(h->value() - h->singleStep());
    else if (at.x() > r.right() - edge)
        h->setValue(h->value() + h->singleStep());
    // The pane scrolls under the drag but refuses the drop at every position.
    event->ignore();
}

// ---- the window ------------------------------------------------------------------------------

CCommandLineDlgBar::CCommandLineDlgBar(QWidget* parent)
    : QDockWidget(QString::fromUtf8(LoadString(IDS_BAR_COMMAND_LINE)), parent), font_(CommandLineFont())
{
    setObjectName(QString::number(IDS_BAR_COMMAND_LINE));
    inside_ = new QWidget(this);
    inside_->setAutoFillBackground(true);
    inside_->setBackgroundRole(QPalette::Button);
    // The controls are placed inside this widget, so its resizes, not the dock's, drive the
    // layout.
    inside_->installEventFilter(this);
    setWidget(inside_);
    entry_ = new CCommandEdit(inside_);
    entry_->setGeometry(35, 80, 465, 20);
    entry_->setFont(font_);
    output_ = new CCommandLineOutput(inside_);
    output_->setGeometry(20, 20, 480, 55);
    output_->setFont(font_);
    prompt_ = new QLabel("0>", inside_);
    prompt_->setObjectName("-1");
    prompt_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    prompt_->setGeometry(20, 80, 10, 20);
    prompt_->setFont(font_);
    entry_->on_line = [this](const std::string& line) {
        // side_ is read at each line, so SetSide may come after construction. With no side the
        // line still enters the history but runs nowhere.
        if (side_)
            side_->ExecuteCommand(line);
    };
}

CCommandLineDlgBar::~CCommandLineDlgBar()
{
    // The history goes with the field.
    entry_->History().RemoveAll();
}

bool CCommandLineDlgBar::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == inside_ && event->type() == QEvent::Resize && inside_->width() > 0 &&
        inside_->height() > 0)
        RecalcLayout();
    // The resize is only observed, not consumed, so the inner widget still handles it.
    return QDockWidget::eventFilter(watched, event);
}

void CCommandLineDlgBar::RecalcLayout()
{
    const int h = inside_->fontMetrics().height() + 4;
    const QRect r = inside_->rect();
    // QRect's right() and bottom() name the last pixel inside, so 1 is added to get the outer
    // edges. For an inside of 640 by 200, a font height of 16 and a prompt width of 40, h is 20:
    // the entry sits at (40, 180) sized 600 by 20, and the output is 640 by 177, leaving a gap of
    // 3.
    const int left = r.left(), top = r.top(), right = r.right() + 1, bottom = r.bottom() + 1;
    entry_->setGeometry(left + prompt_width_, bottom - h, (right - left) - prompt_width_, h);
    prompt_->setGeometry(left, bottom - h + 2, prompt_width_, h);
    output_->setGeometry(left, top, right - left, (bottom - top) - h - 3);
}

void CCommandLineDlgBar::SetPrompt(const std::string& prompt)
{
    const QString text = QString::fromStdString(PromptLabelText(prompt));
    // The text's advance plus 25 pixels of room. A text 15 pixels wide gives 40, the starting
    // width, and so causes no new layout.
    const int width = prompt_->fontMetrics().horizontalAdvance(text) + 25;
    if (width != prompt_width_) {
        prompt_width_ = width;
        RecalcLayout();
    }
    prompt_->setText(text);
}

void CCommandLineDlgBar::AppendOutput(const std::string& text)
{
    // Trimming comes before the append, so a text just added is not cut by its own call and the
    // pane can exceed the bound until the next output.
    output_->TrimLines(kOutputLimit);
    output_->AppendText(text);
}

void CCommandLineDlgBar::ClearAll()
{
    entry_->setPlainText(QString());
    output_->ReplaceAll(std::string());
    prompt_->setText("0>");
}

void CCommandLineDlgBar::Post(CPostedMessage message)
{
    // postEvent may be called from any thread and takes ownership of the event, which Qt deletes
    // after delivery.
    QCoreApplication::postEvent(this, new CCommandLineEvent(std::move(message)));
}

void CCommandLineDlgBar::customEvent(QEvent* event)
{
    // The registered type number is what makes the cast below valid.
    if (event->type() == CCommandLineEvent::Type())
        Dispatch(static_cast<CCommandLineEvent*>(event)->message);
}

void CCommandLineDlgBar::Dispatch(const CPostedMessage& m)
{
    switch (m.number) {
    case kMsgSimOutput:
        // The session that is active now counts the text as shown.
        if (side_)
            side_->OnOutputShown();
        // Only posted output is acknowledged; a direct call to AppendOutput bypasses the side.
        AppendOutput(m.text);
        break;
    case kMsgSimPrompt: SetPrompt(m.text); break;
    case kMsgHaltReason: {
        const std::string text = HaltMessageText(static_cast<int>(m.value));
        // A halt reason without a text shows no box.
        if (!text.empty())
            AskUser(text, Buttons::Ok, BoxIcon::Information);
        break;
    }
    default: break;
    }
}

CommandLineFocus CCommandLineDlgBar::Focus() const
{
    if (entry_->hasFocus())
        return CommandLineFocus::kEntry;
    if (output_->hasFocus())
        return CommandLineFocus::kOutput;
    return CommandLineFocus::kElsewhere;
}

bool CCommandLineDlgBar::OnEditCommand(EditCommand command)
{
    const CEditParticipation p = EditParticipation(command, Focus(), !entry_->HasSelection());
    // Only the entry field is ever edited here. A command claimed while the output pane has the
    // focus changes nothing in this window.
    if (p.to_entry) {
        switch (command) {
        case EditCommand::kCut: entry_->cut(); break;
        case EditCommand::kCopy: entry_->copy(); break;
        case EditCommand::kPaste: entry_->paste(); break;
        case EditCommand::kDelete: entry_->textCursor().removeSelectedText(); break;
        }
    }
    return p.claimed;
}

bool CCommandLineDlgBar::OnEditUpdate(EditCommand command, bool& enabled)
{
    const CEditParticipation p = EditParticipation(command, Focus(), !entry_->HasSelection());
    // On kKeep, enabled stays as the caller set it.
    if (p.state != CEditParticipation::State::kKeep)
        enabled = p.state == CEditParticipation::State::kEnabled;
    return p.claimed;
}
