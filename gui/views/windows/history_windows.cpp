/*
 * Draws the thread history graph and its legend, and fills the thread status tree. In the graph,
 * the cycle range and row layout come from the chip object, axis_ turns cycles into x positions,
 * and hrange_ and vrange_ hold the scroll offsets that painting and hit-testing subtract or add.
 * New samples enter through OnCycleUpdate, and a stop or reset through Reload, which leaves the
 * final cursor move to the next paint. The legend shares its pens and event marks with the graph,
 * so both show the same symbols. The status tree keeps one record per engine row, in row order, so
 * a collapsed engine can show its PC again.
 */
#include "gui/views/windows/history_windows.h"

#include "gui/views/history_errors.h"
#include "gui/views/thread_status.h"

#include <QCloseEvent>
#include <QDialog>
#include <QEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QHelpEvent>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QPolygon>
#include <QPushButton>
#include <QToolTip>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <mutex>

using namespace history_geometry;

// The buttons belong to the dialog, but the returned row has no parent yet: the caller has to add
// it to a layout, which then takes it over. The stretch goes in first so that spare width collects
// on the left.
QHBoxLayout* OkCancelRow(QDialog* dialog)
{
    auto* ok = new QPushButton("OK", dialog);
    auto* cancel = new QPushButton("Cancel", dialog);
    ok->setDefault(true);
    QObject::connect(ok, &QPushButton::clicked, dialog, &QDialog::accept);
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    auto* row = new QHBoxLayout;
    row->addStretch();
    row->addWidget(ok);
    row->addWidget(cancel);
    return row;
}

// Red sits in the low byte, green in the next and blue in the third; the top byte is ignored. For
// example 0x00FF8000 gives red 0, green 128, blue 255.
QColor FromColorRef(uint32_t c)
{
    return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
}

// A disabled engine shares the idle colour and is told apart by its dotted line, which stays 1
// pixel wide whatever width is asked for. A state without a case of its own is drawn as executing.
QPen StatePen(int state, const CExecStateColors& colors, int width)
{
    switch (state) {
    case kStateDisabled: return QPen(FromColorRef(colors.idle), 1, Qt::DotLine);
    case kStateIdle: return QPen(FromColorRef(colors.idle), width);
    case kStateStalled: return QPen(FromColorRef(colors.stalled), width);
    case kStateAborted: return QPen(FromColorRef(colors.aborted), width);
    default: return QPen(FromColorRef(colors.executing), width);
    }
}

// The receive flag is tested first and so wins over the unit number. Without it, units 0 to 3
// index the colour table directly, and a negative unit or one above 3 falls through to grey, which
// also keeps the index in bounds.
QPen ReferencePen(int unit, const CReferenceColors& colors, bool receive_request)
{
    // PCI references have no colour of their own: they are drawn grey.
    QColor c = receive_request         ? FromColorRef(colors.colors[4])
               : unit >= 0 && unit < 4 ? FromColorRef(colors.colors[static_cast<size_t>(unit)])
                                       : QColor(Qt::darkGray);
    return QPen(c, 1);
}

namespace {

// The reference event marks, centred on (x, y).
void DrawMark(QPainter& p, int kind, int x, int y, int stem_top = 0)
{
    // The brush, and for a signalled mark the pen too, change below; saving here lets callers go
    // on drawing with the pen they had set.
    p.save();
    p.setBrush(p.pen().color());
    switch (kind) {
    case 1:  // put into queue
        p.drawLine(x - 2, y - 2, x + 2, y + 3);
        p.drawLine(x - 2, y + 2, x + 2, y - 3);
        break;
    case 2:  // removed from queue
        // A QRect built from two corner points includes both of them, so this bar is 2 pixels wide
        // and 5 high.
        p.fillRect(QRect(QPoint(x - 1, y - 2), QPoint(x, y + 2)), p.pen().color());
        break;
    case 3:  // processing done
        p.drawPolygon(QPolygon({QPoint(x, y - 3), QPoint(x + 3, y), QPoint(x, y + 3), QPoint(x - 3, y)}));
        break;
    case 4:  // thread signalled
        p.drawPolygon(QPolygon({QPoint(x, y - 3), QPoint(x + 3, y + 2), QPoint(x - 3, y + 2)}));
        // The pen turns dotted only after the triangle is drawn, so its outline stays solid while
        // the stem up to stem_top is dotted.
        p.setPen(QPen(p.pen().color(), 1, Qt::DotLine));
        p.drawLine(x, stem_top, x, y);
        break;
    case 5:  // superseded and not consumed
        p.drawPolygon(
            QPolygon({QPoint(x + 1, y + 3), QPoint(x, y + 1), QPoint(x + 2, y - 1), QPoint(x, y - 3),
                      QPoint(x - 2, y - 3), QPoint(x, y - 1), QPoint(x - 2, y + 1), QPoint(x - 1, y + 3)}));
        break;
    }
    p.restore();
}

}  // namespace

// ---- CThreadHistoryWnd ----

CThreadHistoryWnd::CThreadHistoryWnd(QWidget* parent) : QWidget(parent)
{
    // With tracking on, move events also arrive while no button is down, so mouseMoveEvent has to
    // check dragging_ itself.
    setMouseTracking(true);
    setAutoFillBackground(true);
    // Code labels in a 10-pixel serif face, reference names in an 8-pixel
    // one; the rows make room for the label font's height.
    label_font_ = QFont("MS Serif");
    label_font_.setPixelSize(10);
    reference_font_ = QFont("MS Serif");
    reference_font_.setPixelSize(8);
    label_height_ = QFontMetrics(label_font_).boundingRect("Test Label").height();
}

// The chip is held by plain pointer and not owned, so it must outlive its use here or be replaced
// by null first. The last hit is dropped because it was found in the former chip's rows. With
// null, painting stops after the background.
void CThreadHistoryWnd::SetChip(CChipThreadHistory* chip)
{
    chip_ = chip;
    hit_.reset();
    if (chip_)
        chip_->InvalidateLayout();
    Relayout();
    update();
}

void CThreadHistoryWnd::SetColors(const CExecStateColors& states, const CReferenceColors& references)
{
    state_colors_ = states;
    ref_colors_ = references;
    update();
}

void CThreadHistoryWnd::SetCycleWidth(int width)
{
    // The width is a divisor in mouseDoubleClickEvent, so it must never fall below 1.
    axis_.cycle_width = std::max(1, width);
    Rescroll();
    update();
}

void CThreadHistoryWnd::SetHistoryCycles(int cycles)
{
    history_cycles_ = cycles;
    Rescroll();
}

// The scroll ranges depend on the height of the rows, so they are worked out again when LayoutRows
// returns true. This is cheap to call when nothing changed, and both painting and cycle updates do
// so.
void CThreadHistoryWnd::Relayout()
{
    if (chip_ &&
        chip_->LayoutRows(0, kLabelGap, kRowPitch, label_height_, kLabelSpacing, kLaneHeight, kTopOffset))
        Rescroll();
}

void CThreadHistoryWnd::Rescroll()
{
    hrange_ =
        history_geometry::Rescroll(HorizontalMaximum(axis_.cycle_width, history_cycles_), width(), hrange_);
    // The horizontal offset is held twice, in the scroll range and in the axis used for drawing.
    // Whoever changes one must copy it to the other, or the picture and the reported scroll
    // position drift apart.
    axis_.position = hrange_.position;
    vrange_ = history_geometry::Rescroll(chip_ ? VerticalMaximum(*chip_) : 0, height(), vrange_);
}

void CThreadHistoryWnd::SetHorizontalPosition(int position)
{
    // The clamp relies on largest being at least 0; a request outside the range lands on the
    // nearer end.
    hrange_.position = std::clamp(position, 0, hrange_.largest);
    axis_.position = hrange_.position;
    update();
}

void CThreadHistoryWnd::SetVerticalPosition(int position)
{
    vrange_.position = std::clamp(position, 0, vrange_.largest);
    update();
}

void CThreadHistoryWnd::SetCursor(int cycle)
{
    cursor_ = cycle;
    update();
}

void CThreadHistoryWnd::OnCycleUpdate()
{
    if (chip_) {
        int first = 0;
        chip_->GetCycleRange(first, last_cycle_);
        axis_.first_cycle = first;
        // p is the newest cycle's offset from the oldest. The view moves if that offset is at or
        // left of the scroll position, or too near the right edge. With a width of 600, 4 pixels
        // per cycle and 500 cycles between first and last, p is 2000 and the new position is 2000
        // + kMargin + 4 - 600, before clamping. If p is less than the width, the view returns to
        // 0.
        const int p = axis_.cycle_width * (last_cycle_ - first);
        if (p <= hrange_.position || p >= width() + hrange_.position - kMargin - axis_.cycle_width)
            SetHorizontalPosition(p < width() ? 0 : p + kMargin + axis_.cycle_width - width());
        Relayout();
        // SetCursor does not call on_cursor_moved, so following the newest cycle while sampling
        // sends no callback.
        SetCursor(last_cycle_);
    }
    // Faults the collectors met while sampling, each shown once, here on
    // the GUI thread.
    HistoryFaults().ShowPending();
}

void CThreadHistoryWnd::Reload()
{
    if (chip_) {
        int first = 0;
        chip_->GetCycleRange(first, last_cycle_);
        axis_.first_cycle = first;
    }
    cursor_ = 0;
    Relayout();
    // The old offset belonged to the earlier cycle range. It is cleared before Rescroll, which
    // takes the current position as its input.
    hrange_.position = 0;
    axis_.position = 0;
    Rescroll();
    cursor_to_newest_ = true;
    update();
}

void CThreadHistoryWnd::resizeEvent(QResizeEvent*)
{
    Rescroll();
}

void CThreadHistoryWnd::paintEvent(QPaintEvent* e)
{
    QPainter p(this);
    p.fillRect(rect(), palette().window());
    if (!chip_)
        return;
    // Laying out again here means the row positions read below match the chip's present state,
    // even if it changed since the last update.
    Relayout();
    const QRect area = e->rect();
    for (int n = 0; n < CChipThreadHistory::kEngines; ++n) {
        CMicroEngineHistory& engine = chip_->Engine(n);
        // The lock covers the drawing of all four threads of this engine, since DrawThread walks
        // their runs, labels and references in place. It is released before the next engine is
        // locked, so two engines are not held at once by this loop.
        std::lock_guard<std::mutex> g(engine.Lock());
        for (int c = 0; c < 4; ++c)
            if (engine.Thread(c).IsDisplayed())
                DrawThread(p, engine, engine.Thread(c), area);
    }
    int first = 0, last = 0;
    chip_->GetCycleRange(first, last);
    if (cursor_to_newest_) {
        // The flag is cleared before the callback, so a paint that follows from the callback does
        // not move the cursor a second time. The callback runs in the middle of painting, after
        // the engine locks have been released.
        cursor_to_newest_ = false;
        cursor_ = last;
        if (on_cursor_moved)
            on_cursor_moved(cursor_);
    }
    // A range of a single cycle shows no cursor line. The clamp affects the drawing alone: with
    // cycles 100 to 900 held and the cursor at 0, the line stands at cycle 100 while cursor_ stays
    // 0.
    if (last > first) {
        const int x = axis_.X(std::clamp(cursor_, first, last));
        p.setPen(QPen(Qt::black, 1, Qt::DotLine));
        p.drawLine(x, 0, x, height());
    }
}

void CThreadHistoryWnd::DrawThread(QPainter& p, CMicroEngineHistory& engine, CThreadHistory& t,
                                   const QRect& area)
{
    int line = 0, labels = 0, lanes = 0;
    t.GetRowLayout(line, labels, lanes);
    const int y = line - vrange_.position;
    const int half = axis_.Half(), rest = axis_.Rest();
    const bool labelled =
        chip_->CodeLabelsShown() && t.AreLabelsDisplayed() && !engine.Labels().Resolved().empty();
    // A label centred on a cycle reaches half the engine's widest label to
    // either side: runs just outside the area may still show one.
    const int half_label =
        labelled
            ? history_geometry::HalfLabel(engine.Labels(), QFontMetrics(label_font_).horizontalAdvance('o'))
            : 0;
    const CSegmentRing& runs = t.Segments();
    for (size_t i = 0; i < runs.size(); ++i) {
        const int x1 = axis_.X(runs[i].first), x2 = axis_.X(runs[i].last);
        // This test comes before the two that skip runs, because a run just outside the area can
        // still have a label reaching into it. Idle runs get no labels.
        if (labelled && runs[i].state != kStateIdle && y > area.top() && x1 - half_label < area.right() &&
            x2 + half_label > area.left())
            DrawLabels(p, engine, runs[i], y, half_label, area);
        // Leaving the loop relies on the runs being in ascending cycle order. Both conditions are
        // needed: the run itself must start beyond the right edge, and so must the left reach of
        // its widest possible label.
        if (x1 >= area.right() + rest && x1 - half_label > area.right())
            break;
        // A run that ends left of the area is skipped without leaving the loop, since later runs
        // may still be visible.
        if (x2 < area.left() - half)
            continue;
        // DrawLabels leaves a black pen behind, so the state's pen has to be set after it.
        p.setPen(StatePen(runs[i].state, state_colors_, state_line_width_));
        // The ends are limited to just outside the area, so a very long run does not become a very
        // long line. A run extends Half() to the left of its first cycle and Rest() - 1 to the
        // right of its last: with 2 and 3, a one-cycle run at x 50 is drawn from 48 to 52.
        p.drawLine(std::max(x1, area.left() - half) - half, y, std::min(x2, area.right() + rest) + rest - 1,
                   y);
    }
    if (chip_->ReferencesShown() && t.AreReferencesDisplayed())
        DrawReferences(p, t, y, area);
}

void CThreadHistoryWnd::DrawLabels(QPainter& p, CMicroEngineHistory& engine, const CThreadHistorySegment& run,
                                   int y, int half_label, const QRect& area)
{
    // Each executed word that carries a code label gets its name above the
    // line with a tick down to it.
    const QFontMetrics fm(label_font_);
    p.setFont(label_font_);
    p.setPen(Qt::black);
    // The measuring function is passed in so that labels are placed by the same font widths they
    // are drawn with below.
    for (const history_geometry::PlacedLabel& l : history_geometry::LabelPass(
             engine, run, axis_, half_label, area.left(), area.right(),
             [&fm](const std::string& name) { return fm.horizontalAdvance(QString::fromStdString(name)); })) {
        // The text box ends 5 pixels above the line and the tick fills that gap. With y at 100 and
        // a label height of 12, the box starts at 83 and the tick runs from 95 to 100.
        p.drawText(QRect(l.left, y - 5 - label_height_, fm.horizontalAdvance(QString::fromStdString(l.name)),
                         label_height_),
                   Qt::AlignLeft | Qt::AlignTop, QString::fromStdString(l.name));
        p.drawLine(l.x, y - 5, l.x, y);
    }
}

void CThreadHistoryWnd::DrawReferences(QPainter& p, CThreadHistory& t, int y, const QRect& area)
{
    const QFontMetrics fm(reference_font_);
    p.setFont(reference_font_);
    for (const CReference* r : t.References().References()) {
        const int xs = axis_.X(r->issue_cycle);
        // This stop relies on the references being in order of their issue cycle.
        if (xs > area.right())
            break;
        int signalled_y = y;
        // A reference that involves another thread needs that thread's row as well, scrolled by
        // the same offset, so that lines can reach it. Otherwise this thread's own line stands in.
        if (r->other_thread && r->other_thread != &t) {
            int line = 0, labels = 0, lanes = 0;
            r->other_thread->GetRowLayout(line, labels, lanes);
            signalled_y = line - vrange_.position;
        }
        const RefShapes shapes = ReferenceShapes(*r, axis_, y, signalled_y, last_cycle_, state_line_width_,
                                                 area.left(), area.right());
        const QPen pen = ReferencePen(r->unit, ref_colors_, r->IsReceiveRequest());
        const QPen dotted(pen.color(), 1, Qt::DotLine);
        for (const RefLine& l : shapes.lines) {
            p.setPen(l.dotted ? dotted : pen);
            p.drawLine(l.x1, l.y1, l.x2, l.y2);
        }
        // The line loop may have ended on the dotted pen; the marks and the name need the solid
        // one, and DrawMark also takes its fill colour from it.
        p.setPen(pen);
        // Lanes are stacked downwards from the thread's line, so with a lane height of 10 a mark
        // in lane 2 lies 20 pixels below it. stem_y matters for the signalled mark alone.
        for (const RefMark& m : shapes.marks)
            DrawMark(p, m.kind, m.x, y + kLaneHeight * r->lane, m.stem_y);
        const QString name = QString::fromStdString(r->GetTargetName());
        // The name stands on its lane: the text's bottom (below the
        // baseline by the font's descent) at the lane's line.
        if (xs + fm.horizontalAdvance(name) > area.left())
            p.drawText(xs + 1, y + kLaneHeight * r->lane - fm.descent(), name);
    }
}

// While the simulator runs there is no tip: the empty text makes ShowPaneTip hide one that is
// already showing.
std::string CThreadHistoryWnd::TipAt(const QPoint& pt) const
{
    if (!chip_ || running_)
        return {};
    return TipText(*chip_, axis_, vrange_.position, pt.x(), pt.y(), hexadecimal_);
}

bool CThreadHistoryWnd::event(QEvent* e)
{
    if (e->type() == QEvent::ToolTip) {
        ShowPaneTip(e, this, [this](const QPoint& p) { return TipAt(p); });
        return true;
    }
    // QWidget::event hands paint, resize and mouse events to their handlers, so whatever is not a
    // tooltip has to be passed on.
    return QWidget::event(e);
}

// Uses chip_ without a check, so callers must make sure a chip is set.
int CThreadHistoryWnd::CycleUnder(int x) const
{
    int first = 0, last = 0;
    chip_->GetCycleRange(first, last);
    return std::min(CycleAtX(axis_, x, width()), last);
}

void CThreadHistoryWnd::mouseMoveEvent(QMouseEvent* e)
{
    if (!dragging_ || !chip_)
        return QWidget::mouseMoveEvent(e);
    const int c = CycleUnder(e->position().toPoint().x());
    // Several pixels can belong to one cycle; comparing first avoids repaints and callbacks for
    // moves within it.
    if (c != cursor_) {
        SetCursor(c);
        if (on_cursor_moved)
            on_cursor_moved(c);
    }
}

// Both flags are read and cleared before the callback runs. A press that picked up the cursor
// counts as a drag even if the mouse never moved, so its release reports the cycle too.
void CThreadHistoryWnd::mouseReleaseEvent(QMouseEvent* e)
{
    const bool settled = dragging_ || settle_on_release_;
    dragging_ = settle_on_release_ = false;
    if (settled && on_cursor_settled)
        on_cursor_settled(cursor_);
    QWidget::mouseReleaseEvent(e);
}

void CThreadHistoryWnd::mouseDoubleClickEvent(QMouseEvent* e)
{
    if (running_ || !chip_ || e->button() != Qt::LeftButton)
        return QWidget::mouseDoubleClickEvent(e);
    int first = 0, last = 0;
    chip_->GetCycleRange(first, last);
    // The click is turned into a distance from the start of the history, then into cycles. At x
    // 37, scrolled by 120, with 5 pixels per cycle and first at 100, it is 157 / 5 = 31, so cycle
    // 131. A click beyond the newest cycle is ignored, whereas a drag is held at that cycle.
    const int c = (e->position().toPoint().x() + axis_.position) / axis_.cycle_width + first;
    if (c <= last) {
        SetCursor(c);
        // Qt sends the second click's release after the double-click event, so reporting the
        // settled cursor is left to mouseReleaseEvent.
        settle_on_release_ = true;
        if (on_cursor_moved)
            on_cursor_moved(c);
    }
}

void CThreadHistoryWnd::mousePressEvent(QMouseEvent* e)
{
    if (e->button() == Qt::LeftButton && chip_ && !running_) {
        // A press within ten pixels of the cursor line picks it up.
        dragging_ = std::abs(e->position().toPoint().x() - axis_.X(cursor_)) <= 10;
        return;
    }
    if (e->button() != Qt::RightButton || !chip_)
        return QWidget::mousePressEvent(e);
    // The hit is stored, or cleared on a miss, before the menu callback, so the menu can read
    // LastHit for this very click. Unlike the left button, the right one also works while the
    // simulator runs.
    Hit h;
    if (HitTest(*chip_, axis_, vrange_.position, e->position().toPoint().x(), e->position().toPoint().y(), h))
        hit_ = h;
    else
        hit_.reset();
    if (on_context_menu)
        on_context_menu(e->globalPosition().toPoint());
}

// ---- CHistoryLegendWnd ----

namespace {

// A transparent layer over a window's children that paints for it: the
// legend's samples lie inside group boxes, which would tint them if they
// were painted beneath.
class CPaintLayer : public QWidget {
public:
    CPaintLayer(QWidget* owner, std::function<void(QPainter&)> paint)
        : QWidget(owner), paint_(std::move(paint))
    {
        // The layer covers the entire window, so without this attribute it would swallow the
        // clicks meant for the Close button.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        owner->installEventFilter(this);
    }

protected:
    // Keeps the layer as large as its owner and above the owner's other children. Returning false
    // lets the owner still receive the event.
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::Resize || e->type() == QEvent::Show) {
            setGeometry(parentWidget()->rect());
            raise();
        }
        return false;
    }
    void paintEvent(QPaintEvent*) override
    {
        // The layer starts at the owner's top left corner, so the owner's coordinates can be used
        // here unchanged.
        QPainter p(this);
        paint_(p);
    }

private:
    std::function<void(QPainter&)> paint_;
};

}  // namespace

CHistoryLegendWnd::CHistoryLegendWnd(QWidget* parent) : QWidget(parent)
{
    setWindowTitle("Thread History Legend");
    setObjectName("155");
    // The rows must exist before the loop below, which takes the label texts from them. The ids
    // and the group ranges index the same 17 rows, so a row added or moved in BuildRows needs
    // matching changes in both.
    BuildRows();
    // Three groups: the five thread states, the five reference types and
    // the seven reference events; each text leaves room for its sample.
    static const int ids[] = {1247,  1248, 1249, 1250, 1369, 1251, 1252, 1370, 14211,
                              14213, 1258, 1253, 1254, 1255, 1256, 1257, 14250};
    auto* layout = new QVBoxLayout(this);
    const struct {
        const char* title;
        size_t first, count;
    } groups[] = {{"Thread state", 0, 5}, {"Reference types", 5, 5}, {"Reference events", 10, 7}};
    for (const auto& g : groups) {
        auto* box = new QGroupBox(g.title, this);
        auto* rows = new QVBoxLayout(box);
        // The left margin of 46 pixels holds the samples, which PaintSamples draws from 36 to 10
        // pixels left of the text.
        rows->setContentsMargins(46, 4, 8, 4);
        rows->setSpacing(4);
        for (size_t i = g.first; i < g.first + g.count; ++i) {
            auto* text = new QLabel(rows_[i].text, box);
            text->setObjectName(QString::number(ids[i]));
            text->setMinimumHeight(16);
            rows->addWidget(text);
            texts_.push_back(text);
        }
        layout->addWidget(box);
    }
    layout->addWidget(new QLabel("NOTE: History shows pipeline stage 3 execution.", this));
    close_ = new QPushButton("Close", this);
    close_->setObjectName("1");
    // Going through close() means the button and the window's own close control both end in
    // closeEvent, and so both call on_closed.
    connect(close_, &QPushButton::clicked, this, [this] { close(); });
    layout->addWidget(close_, 0, Qt::AlignRight);
    new CPaintLayer(this, [this](QPainter& p) { PaintSamples(p); });
}

void CHistoryLegendWnd::SetColors(const CExecStateColors& states, const CReferenceColors& references)
{
    states_ = states;
    refs_ = references;
    BuildRows();
    update();
}

// Colours are baked into the pens, so the rows are rebuilt whenever the colours change. The labels
// made in the constructor keep their texts, and so the order of rows must stay fixed. A row that
// names no sample gets a plain line.
void CHistoryLegendWnd::BuildRows()
{
    const QPen mark(Qt::black, 1);
    const QPen dotted(Qt::black, 1, Qt::DotLine);
    rows_ = {
        {"Thread executing", StatePen(kStateExecuting, states_, 3), 0},
        {"Thread aborted", StatePen(kStateAborted, states_, 3), 0},
        {"Thread stalled", StatePen(kStateStalled, states_, 3), 0},
        {"MicroEngine idle", StatePen(kStateIdle, states_, 3), 0},
        {"MicroEngine disabled", StatePen(kStateDisabled, states_, 3), 0},
        {"SDRAM unit", ReferencePen(kRefSdram, refs_, false), 0},
        {"SRAM unit", ReferencePen(kRefSram, refs_, false), 0},
        {"ZE Rav Interface unit", ReferencePen(kRefZeRav, refs_, false), 0},
        {"Interthread signal", ReferencePen(kRefSignal, refs_, false), 0},
        {"ZE rav rcv operation", ReferencePen(kRefReceive, refs_, true), 0},
        {"Reference starts", dotted, 0, kStart},
        {"Put into queue", mark, 1, kMark},
        {"Removed from queue", mark, 2, kMark},
        {"Processing done", mark, 3, kMark},
        {"Thread signalled", dotted, 4, kSignalled},
        {"Signal consumed by thread", dotted, 0, kConsumed},
        {"Superseded and not consumed", dotted, 5, kSuperseded},
    };
}

void CHistoryLegendWnd::closeEvent(QCloseEvent* e)
{
    if (on_closed)
        on_closed();
    QWidget::closeEvent(e);
}

void CHistoryLegendWnd::PaintSamples(QPainter& p)
{
    const QPen mark_pen(Qt::black, 1);
    for (size_t i = 0; i < rows_.size() && i < texts_.size(); ++i) {
        const Row& r = rows_[i];
        // The labels are children of the group boxes, so their positions have to be converted to
        // this window's coordinates.
        const QPoint at = texts_[i]->mapTo(this, QPoint(0, 0));
        const int left = at.x(), top = at.y(), bottom = at.y() + texts_[i]->height();
        // Plain lines run at mid height, while samples with a stem use a lower line to leave room
        // for its 10 pixels. For a text at left 60, top 100 and height 18, mid is 109, low is 112,
        // the line runs from 24 to 50 and middle is 37.
        const int mid = top + (bottom - top) / 2, low = top + 2 * (bottom - top) / 3;
        const int middle = (left - 36 + left - 10) / 2;
        p.setPen(r.pen);
        switch (r.sample) {
        case kLine: p.drawLine(left - 36, mid, left - 10, mid); break;
        case kStart:
            p.drawLine(left - 23, low, left - 10, low);
            p.drawLine(left - 23, low, left - 23, low - 10);
            break;
        case kMark:
            p.drawLine(left - 36, mid, left - 10, mid);
            DrawMark(p, r.mark, middle, mid);
            break;
        case kSignalled:
            p.drawLine(left - 36, low, left - 10, low);
            // The line was drawn with the row's dotted pen; the solid pen keeps the outline of the
            // mark unbroken.
            p.setPen(mark_pen);
            DrawMark(p, r.mark, middle, low, low - 10);
            break;
        case kConsumed:
            p.drawLine(left - 36, low, left - 23, low);
            p.drawLine(left - 23, low, left - 23, low - 10);
            break;
        case kSuperseded:
            p.drawLine(left - 36, mid, left - 23, mid);
            p.setPen(mark_pen);
            DrawMark(p, r.mark, left - 23, mid);
            break;
        }
    }
}

// ---- CThreadStatusWnd ----

CThreadStatusWnd::CThreadStatusWnd(QWidget* parent) : QWidget(parent), tree_(new QTreeWidget(this))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(tree_);
    tree_->setColumnCount(5);
    tree_->setHeaderLabels({"", "PC", "Condition Codes", "Signalled Events", "Wakeup Events"});
    const int widths[] = {200, 50, 100, 150, 100};
    for (int i = 0; i < 5; ++i)
        tree_->setColumnWidth(i, widths[i]);
    // Only an engine row trades its PC for its threads' (expanding the
    // whole tree reports the thread rows too).
    connect(tree_, &QTreeWidget::itemExpanded, this, [](QTreeWidgetItem* item) {
        if (!item->parent())
            item->setText(kPc, QString());
    });
    connect(tree_, &QTreeWidget::itemCollapsed, this, [this](QTreeWidgetItem* item) {
        // A thread row is not a top-level item, so its index is -1 and it is left alone. An engine
        // that has had no update since SetChip has no PC to restore.
        const int n = tree_->indexOfTopLevelItem(item);
        if (n >= 0 && status_[static_cast<size_t>(n)].has_status)
            item->setText(kPc,
                          QString::fromStdString(CollapsedEnginePc(status_[static_cast<size_t>(n)].pc,
                                                                   status_[static_cast<size_t>(n)].active)));
    });
}

QPixmap CThreadStatusWnd::StatusImage(int index)
{
    // 13 by 11 pixels on white, which shows as transparent: 0 nothing, 1
    // an arrow filled (the active context as the pipeline holds it), 4 the
    // arrow's outline (as the context arbiter names it); 2 and 3 the
    // arrow in the stalled and aborted colours.
    QImage image(kImageWidth, kImageHeight, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    // Index 0 or one outside 1 to 4 gives an empty image of the same size, so the names stay
    // aligned whether or not a row has a marker.
    if (index > 0 && index <= 4) {
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing, false);
        const QPoint arrow[] = {{1, 3}, {6, 3}, {6, 0}, {11, 5}, {6, 10}, {6, 7}, {1, 7}};
        static const QColor fills[] = {QColor(0, 160, 0), QColor(0, 160, 0), QColor(255, 192, 0),
                                       QColor(255, 0, 0)};
        p.setPen(QColor(0, 96, 0));
        if (index == 4)
            p.setBrush(Qt::NoBrush);
        else
            p.setBrush(fills[index - 1]);
        p.drawPolygon(arrow, 7);
    }
    return QPixmap::fromImage(image);
}

void CThreadStatusWnd::SetImage(QTreeWidgetItem* item, int index)
{
    // The index is stored with the item because it cannot be read back from the icon.
    item->setData(kName, Qt::UserRole, index);
    item->setIcon(kName, QIcon(StatusImage(index)));
}

// Clearing the tree deletes the old rows, and status_ is resized along with the new ones so that
// row n and status_[n] describe the same engine. thread_names needs an entry for every title; at()
// throws if it is shorter.
void CThreadStatusWnd::SetChip(const std::vector<std::string>& engine_titles,
                               const std::vector<std::array<std::string, 4>>& thread_names)
{
    tree_->clear();
    status_.assign(engine_titles.size(), {});
    for (size_t e = 0; e < engine_titles.size(); ++e) {
        auto* engine = new QTreeWidgetItem(tree_, {QString::fromStdString(engine_titles[e])});
        for (const std::string& name : thread_names.at(e))
            SetImage(new QTreeWidgetItem(engine, {QString::fromStdString(name)}), 0);
    }
}

void CThreadStatusWnd::UpdateEngineStatus(int engine, int from_arbiter, int active_context,
                                          const std::array<int, 4>& pcs,
                                          std::optional<std::array<bool, 3>> carry_zero_negative)
{
    // An engine number without a row yields null, and the update is dropped.
    QTreeWidgetItem* item = tree_->topLevelItem(engine);
    if (!item)
        return;
    for (int c = 0; c < item->childCount() && c < 4; ++c) {
        QTreeWidgetItem* t = item->child(c);
        // The marker says where the active context was found: in the
        // pipeline (filled) or in the context arbiter (hollow).
        if (c == active_context && (from_arbiter == 0 || from_arbiter == 1))
            SetImage(t, from_arbiter == 0 ? 1 : 4);
        else if (c != active_context)
            SetImage(t, 0);
        // A context that no pipeline stage holds has no PC to show.
        const int pc = pcs[static_cast<size_t>(c)];
        t->setText(kPc, pc < 0 ? QString() : QString::number(pc));
        QFont f = t->font(kName);
        f.setBold(c == active_context);
        t->setFont(kName, f);
    }
    EngineStatus& s = status_.at(static_cast<size_t>(engine));
    s.has_status = true;
    s.active = active_context;
    // The PC is remembered for when the row is collapsed later. With active context 2 and PCs 10,
    // -1, 57 and 3, the thread rows show 10, nothing, 57 and 3, and 57 is kept here. An active
    // context outside 0 to 3 stores 0 and avoids indexing past the array.
    s.pc = active_context >= 0 && active_context < 4 ? pcs[static_cast<size_t>(active_context)] : 0;
    item->setText(kPc,
                  item->isExpanded() ? QString() : QString::fromStdString(CollapsedEnginePc(s.pc, s.active)));
    // Without a value, the condition codes shown earlier stay in place.
    if (carry_zero_negative) {
        const auto& cc = *carry_zero_negative;
        item->setText(kConditionCodes, QString::fromStdString(ConditionCodesText(cc[0], cc[1], cc[2])));
    }
}

void CThreadStatusWnd::UpdateThreadSignals(int engine, const std::array<uint32_t, 4>& trigger_masks,
                                           const std::array<uint32_t, 4>& enabled_signals)
{
    QTreeWidgetItem* item = tree_->topLevelItem(engine);
    if (!item)
        return;
    // The limit of 4 matches the size of both mask arrays. Masks are turned into names on each
    // call, so the texts of the earlier update are replaced.
    for (int c = 0; c < item->childCount() && c < 4; ++c) {
        item->child(c)->setText(
            kSignalled, QString::fromStdString(SignalledEventNames(enabled_signals[static_cast<size_t>(c)])));
        item->child(c)->setText(
            kWakeup, QString::fromStdString(WakeupEventNames(trigger_masks[static_cast<size_t>(c)])));
    }
}
