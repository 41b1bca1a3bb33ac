/*
 * Shows and edits bytes as an address column, a hex column and a character column, with the data,
 * caret, selection and scroll position kept in model_. Keys, mouse and clipboard are translated
 * into model calls, each followed by Changed, which brings the scroll bar in line and repaints.
 * Painting asks the model for the text of each visible row and places it on a grid of equal
 * character cells. The scroll bar and the model's top row mirror each other: Relayout copies from
 * model to bar, scrollContentsBy from bar to model.
 */
#include "gui/shell/editor/windows/hex_edit.h"

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QMimeData>
#include <QPainter>
#include <QPixmap>
#include <QScrollBar>

CHexEdit::CHexEdit(QWidget* parent) : QAbstractScrollArea(parent)
{
    // A fixed-pitch font twelve pixels high.
    QFont font("DejaVu Sans Mono");
    // The hint asks for another typewriter face if the named one is not installed; the cell
    // arithmetic for drawing and mouse hits relies on equal widths.
    font.setStyleHint(QFont::TypeWriter);
    font.setPixelSize(12);
    setFont(font);
    setFocusPolicy(Qt::StrongFocus);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    viewport()->setCursor(Qt::IBeamCursor);
    // Comes after the font is set, since the rows per page depend on its height.
    Relayout();
}

int CHexEdit::CharWidth() const
{
    return fontMetrics().horizontalAdvance(QLatin1Char('0'));
}

int CHexEdit::RowHeight() const
{
    return fontMetrics().height();
}

void CHexEdit::Relayout()
{
    // The page size goes to the model first, because the last top row is read from it afterwards.
    // The range is set before the value, as a scroll bar clamps its value to the range. With 16
    // bytes per line, a top offset of 64 gives row 4.
    model_.SetPage(viewport()->height(), RowHeight());
    QScrollBar* v = verticalScrollBar();
    v->setRange(0, model_.LastTopRow());
    v->setPageStep(model_.RowsPerPage());
    v->setValue(static_cast<int>(model_.TopOffset() / static_cast<size_t>(model_.GetBytesPerLine())));
}

void CHexEdit::Changed()
{
    Relayout();
    viewport()->update();
}

void CHexEdit::SetOptions(bool address, bool hex, bool chars, bool wide_address)
{
    model_.SetOptions({address, hex, chars, wide_address});
    Changed();
}

void CHexEdit::SetBytesPerLine(int count)
{
    model_.SetBytesPerLine(count);
    Changed();
}

void CHexEdit::SetData(const std::vector<uint8_t>& bytes)
{
    model_.SetData(bytes);
    Changed();
}

void CHexEdit::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    Relayout();
}

// The distances are ignored: the bar's value is taken as the absolute top row and the whole
// viewport is repainted. Relayout's setValue also ends up here when it changes the value.
void CHexEdit::scrollContentsBy(int, int)
{
    model_.ScrollToRow(verticalScrollBar()->value());
    viewport()->update();
}

void CHexEdit::paintEvent(QPaintEvent*)
{
    // Drawn into a picture of the whole area, then shown at once.
    QPixmap buffer(viewport()->size());
    buffer.fill(Qt::white);
    QPainter p(&buffer);
    p.setFont(font());
    const int cw = CharWidth(), rh = RowHeight(), ascent = fontMetrics().ascent();
    const CHexEditModel::Options& o = model_.GetOptions();
    const size_t bpr = static_cast<size_t>(model_.GetBytesPerLine());
    const QPalette& pal = palette();
    for (int row = 0; row < model_.VisibleRows(); ++row) {
        int y = row * rh;
        // With a height of 100 and rows of 15 pixels, row 5 ends at 90 and is drawn, while row 6
        // would end at 105 and stops the loop.
        if (y + rh > viewport()->height())
            break;  // only whole rows
        size_t first = model_.TopOffset() + static_cast<size_t>(row) * bpr;
        if (o.show_address) {
            p.setPen(Qt::black);
            p.drawText(0, y + ascent, QString::fromStdString(model_.AddressText(row)));
        }
        std::string hex = model_.HexText(row), chars = model_.CharText(row);
        for (size_t i = 0; i < bpr; ++i) {
            bool selected = model_.IsSelected(first + i);
            if (o.show_hex) {
                // A byte takes three cells, two digits and a gap. With the hex column at 10, byte
                // 2 starts at cell 16.
                int x = (model_.HexColumn() + 3 * static_cast<int>(i)) * cw;
                // The selection is highlighted only in the column that has the caret: the hex
                // column for either digit, otherwise the characters.
                bool mark = selected && (model_.GetArea() == CHexEditModel::kHigh ||
                                         model_.GetArea() == CHexEditModel::kLow);
                if (mark)
                    p.fillRect(x, y, 3 * cw, rh, pal.color(QPalette::Highlight));
                p.setPen(mark ? pal.color(QPalette::HighlightedText) : QColor(Qt::black));
                // HexText must cover the full row even where the data ends early, because substr
                // throws when its start lies past the end of the string.
                p.drawText(x, y + ascent, QString::fromStdString(hex.substr(3 * i, 3)));
            }
            if (o.show_chars && i < chars.size()) {
                int x = (model_.CharColumn() + static_cast<int>(i)) * cw;
                bool mark = selected && model_.GetArea() == CHexEditModel::kChars;
                if (mark)
                    p.fillRect(x, y, cw, rh, pal.color(QPalette::Highlight));
                p.setPen(mark ? pal.color(QPalette::HighlightedText) : QColor(Qt::black));
                p.drawText(x, y + ascent, QString(QLatin1Char(chars[i])));
            }
        }
    }
    int column, row, width;
    // The caret is drawn last, over the finished cells. XOR with white inverts what is there, so
    // black on white turns white on black and the character stays readable.
    if (hasFocus() && model_.CaretShown() && model_.CaretPosition(column, row, width)) {
        p.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
        p.fillRect(column * cw, row * rh, width * cw, rh, Qt::white);
    }
    // The painter has to let go of the picture before it is drawn on the viewport.
    p.end();
    QPainter(viewport()).drawPixmap(0, 0, buffer);
}

bool CHexEdit::event(QEvent* e)
{
    // The control wants every key, Enter and Escape too.
    if (e->type() == QEvent::ShortcutOverride) {
        // Accepting the override makes Qt deliver the key as a normal key press instead of
        // triggering a shortcut, so Ctrl+C reaches keyPressEvent even if a menu uses it.
        e->accept();
        return true;
    }
    return QAbstractScrollArea::event(e);
}

// Refusing the focus change lets Tab and Backtab arrive in keyPressEvent, where they are passed to
// the model.
bool CHexEdit::focusNextPrevChild(bool)
{
    return false;
}

void CHexEdit::keyPressEvent(QKeyEvent* event)
{
    const bool shift = event->modifiers() & Qt::ShiftModifier;
    const bool ctrl = event->modifiers() & Qt::ControlModifier;
    using K = CHexEditModel;
    auto key = [&](K::Key k) { model_.OnKey(k, shift, ctrl); };
    switch (event->key()) {
    case Qt::Key_Left: key(K::kLeft); break;
    case Qt::Key_Right: key(K::kRight); break;
    case Qt::Key_Up: key(K::kUp); break;
    case Qt::Key_Down: key(K::kDown); break;
    case Qt::Key_PageUp: key(K::kPageUp); break;
    case Qt::Key_PageDown: key(K::kPageDown); break;
    case Qt::Key_Home: key(K::kHome); break;
    case Qt::Key_End: key(K::kEnd); break;
    case Qt::Key_Tab:
    case Qt::Key_Backtab: key(K::kTab); break;
    case Qt::Key_Insert: key(K::kInsert); break;
    case Qt::Key_Backspace: key(K::kBackspace); break;
    case Qt::Key_Delete: key(K::kDelete); break;
    default:
        if (ctrl) {
            switch (event->key()) {
            case Qt::Key_C: Copy(); break;
            case Qt::Key_X: Cut(); break;
            case Qt::Key_V: Paste(); break;
            case Qt::Key_A: SelectAll(); break;
            default: break;  // Ctrl+Z does nothing
            }
        } else {
            // Only a single printable character goes to the model. Escape (0x1B) and Enter (0x0D)
            // fall below 0x20, and a lone Shift has no text. The unsigned cast keeps characters
            // from 0x80 up from comparing as negative.
            QByteArray text = event->text().toLatin1();
            if (text.size() == 1 && static_cast<unsigned char>(text[0]) >= 0x20)
                model_.OnChar(text[0]);
        }
        break;
    }
    Changed();
}

void CHexEdit::mousePressEvent(QMouseEvent* event)
{
    setFocus();
    if (event->button() != Qt::LeftButton)
        return;
    QPoint p = event->position().toPoint();
    // Pixels become cells by integer division: x 37 with 7 pixel characters is column 5. Click's
    // result decides whether later moves extend a selection.
    dragging_ =
        model_.Click(p.x() / CharWidth(), p.y() / RowHeight(), event->modifiers() & Qt::ShiftModifier);
    Changed();
}

void CHexEdit::mouseMoveEvent(QMouseEvent* event)
{
    // The button is tested as well because dragging_ keeps its value after the release.
    if (!dragging_ || !(event->buttons() & Qt::LeftButton))
        return;
    QPoint p = event->position().toPoint();
    // Division rounds toward zero, so y -5 would give row 0; the explicit -1 tells the model that
    // the mouse is above the first row.
    int row = p.y() < 0 ? -1 : p.y() / RowHeight();
    model_.Drag(p.x() / CharWidth(), row);
    Changed();
}

// The second press of a double click comes here instead of mousePressEvent, so the caret and
// selection stay as the first press left them.
void CHexEdit::mouseDoubleClickEvent(QMouseEvent*) {}

void CHexEdit::Copy()
{
    CHexEditModel::ClipForms forms = model_.Copy();
    // With nothing to copy, the clipboard keeps its present content.
    if (forms.binary.empty())
        return;
    auto* data = new QMimeData;
    data->setData(kBinaryFormat, QByteArray(reinterpret_cast<const char*>(forms.binary.data()),
                                            static_cast<qsizetype>(forms.binary.size())));
    // The length is passed so that a zero byte does not end the text. The clipboard takes
    // ownership of the data object.
    data->setText(QString::fromLatin1(forms.text.data(), static_cast<qsizetype>(forms.text.size())));
    QApplication::clipboard()->setMimeData(data);
}

void CHexEdit::Cut()
{
    // The selection must still exist when Copy runs, so the deletion comes second.
    if (!model_.HasSelection())
        return;
    Copy();
    model_.DeleteSelection();
    Changed();
}

void CHexEdit::Paste()
{
    const QMimeData* data = QApplication::clipboard()->mimeData();
    if (!data)
        return;
    CHexEditModel::ClipForms forms;
    // The binary form wins when both are offered, as after a Copy from this control. The flag
    // tells the model which of the two forms was filled.
    bool binary = data->hasFormat(kBinaryFormat);
    if (binary) {
        QByteArray raw = data->data(kBinaryFormat);
        forms.binary.assign(raw.begin(), raw.end());
    } else if (data->hasText()) {
        forms.text = data->text().toLatin1().toStdString();
    }
    model_.Paste(forms, binary);
    Changed();
}

void CHexEdit::SelectAll()
{
    model_.SelectAll();
    Changed();
}

void CHexEdit::DeleteSelection()
{
    model_.DeleteSelection();
    Changed();
}
