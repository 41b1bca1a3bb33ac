/*
 * Shows how often each microword of one engine was executed, as a coloured listing and as a bar
 * graph, with a dialog that ties them together. Choosing a chip leads to choosing an engine, which
 * sums the checked threads' counts and hands the same sums to the listing and then to the graph.
 * The two views point at each other: a selection in one moves the mark in the other, each through
 * a call that doesn't report back. Zoom, chip, engine and checked threads live in a record shared
 * by every instance of the dialog, so they carry over to the next one.
 */
#include "gui/perf/windows/coverage_dlg.h"

#include "gui/debug/chip.h"
#include "gui/debug/elements/debug_data.h"
#include "gui/debug/session/coverage_options.h"
#include "gui/shell/controls/named_controls.h"
#include "gui/shell/controls/number_edit.h"
#include "gui/shell/core/strings.h"
#include "gui/shell/editor/windows/color_btn.h"
#include "gui/shell/editor/windows/edit.h"
#include "gui/shell/editor/windows/highlighter.h"
#include "gui/shell/project/project.h"

#include <QCheckBox>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextDocumentLayout>
#include <QPushButton>
#include <QScrollBar>
#include <QTextBlock>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

using namespace coverage_graph;

constexpr const char* kLegend =
    "Horizontal axis = instruction address;      Vertical axis = # of times instruction was executed;   "
    "Hatched-filled area = unused microstore";
constexpr const char* kStartCycle = "Values were collected starting at cycle %d.";
constexpr const char* kRange = "if executed between %d and %d times, inclusive.";
constexpr int kCmdDisplayAddresses = 32708;

// Takes red from the lowest byte, then green, then blue: 0x102030 gives red 0x30, green 0x20 and
// blue 0x10. The options' colours have to pass through here before Qt can use them.
QColor Colour(uint32_t c)
{
    return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
}

// A zoom button's picture: two arrows, pointing in or out, along one axis.
QIcon ZoomIcon(bool horizontal, bool outwards)
{
    QPixmap pixmap(15, 15);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setBrush(Qt::black);
    p.setPen(Qt::NoPen);
    auto arrow = [&](QPointF tip, QPointF back1, QPointF back2) {
        p.drawPolygon(QPolygonF({tip, back1, back2}));
    };
    // The first arrow's tip and base along the axis; the second mirrors them about 7.25. Outwards
    // the tips lie at 0.5 and 14 with the bases at 5 and 9.5; inwards the tips at 6 and 8.5 point
    // at each other.
    const double tip_out = outwards ? 0.5 : 6, back_out = outwards ? 5 : 1.5;
    for (int side = 0; side < 2; ++side) {
        const double t = side == 0 ? tip_out : 14.5 - tip_out;
        const double b = side == 0 ? back_out : 14.5 - back_out;
        if (horizontal)
            arrow({t, 7.5}, {b, 3.5}, {b, 11.5});
        else
            arrow({7.5, t}, {3.5, b}, {11.5, b});
    }
    return QIcon(pixmap);
}

}  // namespace

// ---- the graph --------------------------------------------------------------------

CExecCoverageGraph::CExecCoverageGraph(QWidget* parent) : QAbstractScrollArea(parent)
{
    setObjectName("1060");
    setFrameShape(QFrame::Panel);
    setFrameShadow(QFrame::Sunken);
    // Bars that are shown permanently keep the viewport's size independent of the ranges. If they
    // came and went, setting a range could resize the plot from which that range was computed.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    QFont f("DejaVu Serif");
    f.setPixelSize(10);
    setFont(f);
}

int CExecCoverageGraph::BarWidthPx() const
{
    return CExecCoverageDlg::Kept().bar_width;
}
double CExecCoverageGraph::Scale() const
{
    // The kept zoom is an index into kScales, so it must stay between 0 and kScaleCount - 1; the
    // two vertical zoom checks see to that. A higher index means fewer pixels for each execution.
    return kScales[static_cast<size_t>(CExecCoverageDlg::Kept().zoom)];
}
int CExecCoverageGraph::PlotHeight() const
{
    // The strip below the plot belongs to the address axis: a viewport 200 pixels high leaves 180
    // for the bars. A viewport smaller than the strip gives 0, not a negative height.
    return std::max(0, viewport()->height() - kBottomMargin);
}
int CExecCoverageGraph::TotalHeight() const
{
    return coverage_graph::TotalHeight(sums_ ? sums_->Maximum() : 0, Scale(), PlotHeight());
}

// Starts afresh for an engine: marker at address 0, scrolled to the left edge and the bottom. The
// sums are kept by pointer and read at each paint, so they must stay alive. Without an engine the
// size is 0 and no bar or address label is drawn.
void CExecCoverageGraph::SetData(const CMicroEngine* engine, const CCoverageSums* sums, CAddressLineMap* map,
                                 bool has_debug_data)
{
    sums_ = sums;
    size_ = engine ? engine->GetMicrostoreSize() : 0;
    unused_ = UnusedSpans(map, size_, has_debug_data);
    marker_ = 0;
    UpdateRanges(true);
    viewport()->update();
}

// Repaints with new counts but leaves ranges, scroll position and marker as they are, so that
// checking a thread doesn't move the view.
void CExecCoverageGraph::SetCounts(const CCoverageSums* sums)
{
    sums_ = sums;
    viewport()->update();
}

// Recomputes the label margin and both scroll ranges from the viewport's size, the zoom and the
// maximum. It must run after a change to any of these, since painting and hit testing use left_
// and the bars' values.
void CExecCoverageGraph::UpdateRanges(bool new_engine)
{
    const QFontMetrics fm(font());
    const double s = Scale();
    const int total = TotalHeight();
    // Wide enough for the highest count the axis can reach: a total height of 190 at scale 0.5
    // gives 381, so three digits and 6 pixels for the tick and the gaps.
    left_ = fm.horizontalAdvance(QString::number(static_cast<int64_t>(total / s) + 1)) + 6;
    const int plot_w = std::max(0, viewport()->width() - left_);
    const int width = size_ * BarWidthPx() + kRightPadding;
    QScrollBar* h = horizontalScrollBar();
    QScrollBar* v = verticalScrollBar();
    // With 1024 addresses 2 pixels wide the graph is 2050 pixels wide; a plot of 600 leaves 1450
    // to scroll.
    const int h_max = width > plot_w ? width - plot_w : 0;
    const int v_max = std::max(0, total - PlotHeight());
    // The old positions are read before setRange, which would clamp them to the new maximum and
    // spoil the proportion. A new engine starts at v_max, where the line of count 0 lies at the
    // bottom of the plot.
    const int h_pos = new_engine ? 0 : KeepProportion(h->value(), h->maximum(), h_max);
    const int v_pos = new_engine ? v_max : KeepProportion(v->value(), v->maximum(), v_max);
    h->setRange(0, h_max);
    h->setPageStep(std::max(1, plot_w));
    h->setSingleStep(5 * BarWidthPx());
    h->setValue(h_pos);
    v->setRange(0, v_max);
    v->setPageStep(std::max(1, PlotHeight()));
    v->setSingleStep(3);
    v->setValue(v_pos);
    // A bar with nothing to scroll stays in place, disabled.
    h->setEnabled(h_max > 0);
    v->setEnabled(v_max > 0);
}

void CExecCoverageGraph::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    UpdateRanges(false);
}

void CExecCoverageGraph::scrollContentsBy(int, int)
{
    // Repaints everything instead of shifting pixels: the count axis must stay put sideways and
    // the address axis up and down while the bars move.
    viewport()->update();
}

// Zooming in makes the bars narrower here, and vertically lower, so that more fits into the plot;
// the buttons' inward arrows show the same. Zooming out does the reverse.
bool CExecCoverageGraph::CanZoomHorizontalIn() const
{
    return BarWidthPx() > kMinBarWidth;
}
bool CExecCoverageGraph::CanZoomHorizontalOut() const
{
    return BarWidthPx() < kMaxBarWidth;
}
bool CExecCoverageGraph::CanZoomVerticalIn() const
{
    // Allowed only while the highest bar is taller than the plot. With a maximum of 1000 and a
    // plot of 180, scale 0.25 gives 250 pixels and permits another step; at 0.1 the bar is 100
    // pixels high and the button goes off.
    return CExecCoverageDlg::Kept().zoom < kScaleCount - 1 && sums_ &&
           PlotHeight() < static_cast<double>(sums_->Maximum()) * Scale();
}
bool CExecCoverageGraph::CanZoomVerticalOut() const
{
    return CExecCoverageDlg::Kept().zoom > 0;
}

void CExecCoverageGraph::ZoomHorizontalIn()
{
    if (!CanZoomHorizontalIn())
        return;
    // The shared width changes first, because UpdateRanges reads it back through BarWidthPx. The
    // other three zoom steps follow the same order.
    --CExecCoverageDlg::Kept().bar_width;
    UpdateRanges(false);
    viewport()->update();
}
void CExecCoverageGraph::ZoomHorizontalOut()
{
    if (!CanZoomHorizontalOut())
        return;
    ++CExecCoverageDlg::Kept().bar_width;
    UpdateRanges(false);
    viewport()->update();
}
void CExecCoverageGraph::ZoomVerticalIn()
{
    if (!CanZoomVerticalIn())
        return;
    ++CExecCoverageDlg::Kept().zoom;
    UpdateRanges(false);
    viewport()->update();
}
void CExecCoverageGraph::ZoomVerticalOut()
{
    if (!CanZoomVerticalOut())
        return;
    --CExecCoverageDlg::Kept().zoom;
    UpdateRanges(false);
    viewport()->update();
}

// Marks an address and scrolls only if its bar isn't wholly in view. It doesn't tell the listing,
// which itself calls this from SelectAddress.
void CExecCoverageGraph::MoveMarker(uint32_t address)
{
    const int bw = BarWidthPx();
    QScrollBar* h = horizontalScrollBar();
    const int x = static_cast<int>(address) * bw - h->value();
    // A bar out of view is brought to the middle: address 500 at width 2 lies at 1000, so with a
    // page of 600 the position becomes 1000 - 300 = 700, clamped to the range.
    if (x < 0 || x + bw > h->pageStep())
        h->setValue(std::clamp(static_cast<int>(address) * bw - h->pageStep() / 2, 0, h->maximum()));
    marker_ = address;
    viewport()->update();
}

void CExecCoverageGraph::mouseDoubleClickEvent(QMouseEvent* event)
{
    const int x = static_cast<int>(event->position().x());
    if (x < left_)
        return;
    // Undoes the scrolling and the margin: at position 700, a click at x 350 with a margin of 50
    // and bars 2 pixels wide gives (700 + 350 - 50) / 2 = 500.
    const int a = (horizontalScrollBar()->value() + x - left_) / BarWidthPx();
    if (a < 0 || a >= size_ || InUnusedSpan(unused_, static_cast<uint32_t>(a)))
        return;
    MoveMarker(static_cast<uint32_t>(a));
    // ShowAddress and not SelectAddress, which would call MoveMarker again.
    if (listing)
        listing->ShowAddress(static_cast<uint32_t>(a));
}

// Paints in layers, each clipped to its own area: hatching and bars in the plot, then the two
// axes, then the marker over them. The positions come from the scroll bars and left_, so
// UpdateRanges must have run for the current zoom.
void CExecCoverageGraph::paintEvent(QPaintEvent*)
{
    QPainter p(viewport());
    const QPalette& pal = palette();
    p.fillRect(viewport()->rect(), pal.color(QPalette::Button));
    const QFontMetrics fm(font());
    const int bw = BarWidthPx();
    const double s = Scale();
    const int plot_h = PlotHeight();
    const int hpos = horizontalScrollBar()->value(), vpos = verticalScrollBar()->value();
    const int total = TotalHeight();
    // The y of count 0 in the viewport. Scrolled to the bottom it equals the plot's height;
    // further up it lies below the visible plot, and the bars are cut off there.
    const int baseline = total - vpos;
    const int right = viewport()->width();
    const QColor text = pal.color(QPalette::WindowText);
    const int first_visible = std::max(0, hpos / bw);
    // Without microstore this is -1, below first_visible, so the loops over addresses don't run.
    const int last_visible = std::min(size_ - 1, (hpos + right - left_) / bw);

    // 1-2: the unused microstore and the bars.
    p.save();
    p.setClipRect(QRect(left_, 0, std::max(0, right - left_), plot_h));
    p.setPen(QPen(text, 1));
    p.setBrush(QBrush(text, Qt::BDiagPattern));
    for (const CCoverageSpan& span : unused_) {
        if (static_cast<int>(span.last) < first_visible || static_cast<int>(span.first) > last_visible)
            continue;
        const int x0 = std::max(left_, BarLeft(span.first, bw, left_, hpos));
        const int x1 = BarLeft(span.last, bw, left_, hpos) + BarWidth(bw);
        // The hatching fills a strip 10 pixels high at the plot's lower edge, wherever the
        // vertical bar stands, so unused areas show even when count 0 is scrolled out of sight.
        p.drawRect(QRect(QPoint(x0, plot_h - 10), QPoint(x1, plot_h)));
    }
    p.setPen(Qt::NoPen);
    if (sums_ && options_)
        for (int a = first_visible; a <= last_visible; ++a) {
            const uint32_t c = sums_->At(static_cast<uint32_t>(a));
            if (c == 0 || InUnusedSpan(unused_, static_cast<uint32_t>(a)))
                continue;
            const int top = baseline - BarHeight(c, s);
            // The whole bar lies below the visible part. With a total height of 510, position 0
            // and a plot of 180, a bar of 100 starts at 410 and is skipped.
            if (top > plot_h)
                continue;
            const int bottom = std::min(baseline, plot_h);
            p.fillRect(
                QRect(BarLeft(static_cast<uint32_t>(a), bw, left_, hpos), top, BarWidth(bw), bottom - top),
                Colour(options_->MarkColor(c)));
        }
    p.restore();

    // 3: the count axis.
    p.save();
    // Reaches half a line below the plot, since labels are centred on their tick and one at the
    // bottom edge would otherwise lose its lower half.
    p.setClipRect(QRect(0, 0, left_, plot_h + fm.height() / 2));
    p.setPen(text);
    for (const Label& l : CountLabels(total, vpos, plot_h, s, fm.height())) {
        p.drawLine(left_ - 5, l.y, left_ - 1, l.y);
        p.drawText(QRect(0, l.y - fm.height() / 2, left_ - 7, fm.height()), Qt::AlignRight | Qt::AlignVCenter,
                   QString::number(l.value));
    }
    p.restore();

    // 4: the address axis.
    p.save();
    p.setClipRect(QRect(left_, plot_h, std::max(0, right - left_), kBottomMargin));
    p.setPen(text);
    const int widest = fm.horizontalAdvance(QString::number(std::max(size_ - 1, 0)));
    const int m = AddressLabelStep(widest, bw);
    // Starts at the multiple of the step at or before the first visible address, so labels don't
    // change their values while scrolling: with 37 first and a step of 10 it begins at 30, and the
    // clip hides what lies too far left.
    for (int a = first_visible / m * m; a <= last_visible; a += m) {
        const int cx = BarCentre(BarLeft(static_cast<uint32_t>(a), bw, left_, hpos), bw);
        p.drawLine(cx, plot_h, cx, plot_h + 4);
        const QString label = QString::number(a);
        const int w = fm.horizontalAdvance(label);
        p.drawText(QRect(cx - w / 2, plot_h + 6, w + 1, fm.height()), Qt::AlignLeft | Qt::AlignTop, label);
    }
    p.restore();

    // 5: the marker, an upward arrow under its word.
    const int cx = BarCentre(BarLeft(marker_, bw, left_, hpos), bw);
    // A marker scrolled off to the left would land on the count axis, which isn't clipped at this
    // point, so it is left out.
    if (cx >= left_) {
        p.setPen(QPen(text, 1));
        p.setBrush(Qt::white);
        // XOR with white inverts what lies beneath, so an address label under the arrow can still
        // be read. This needs the labels painted before it, and the mode isn't put back because
        // nothing is drawn afterwards.
        p.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
        const QPoint points[] = {{cx - 2, plot_h + 3},
                                 {cx, plot_h},
                                 {cx + 3, plot_h + 3},
                                 {cx + 3, plot_h + 15},
                                 {cx - 2, plot_h + 15}};
        p.drawPolygon(points, 5);
    }
}

// ---- the listing ------------------------------------------------------------------

class CCoverageMargin : public QWidget {
public:
    explicit CCoverageMargin(CExecCoverageWnd* wnd) : QWidget(wnd), wnd_(wnd) {}

protected:
    // The listing does the drawing, since the block geometry it needs is reached through protected
    // members of QPlainTextEdit.
    void paintEvent(QPaintEvent* event) override { wnd_->PaintMargin(event); }

private:
    CExecCoverageWnd* wnd_;
};

CExecCoverageWnd::CExecCoverageWnd(CExecCoverageOptions& options, QWidget* parent)
    : QPlainTextEdit(parent), options_(options), margin_(new CCoverageMargin(this))
{
    setObjectName("1463");
    setReadOnly(true);
    setLineWrapMode(QPlainTextEdit::NoWrap);
    setFont(QFont("DejaVu Sans Mono", 9));
    text_ = new CFdskEdit(this);
    // QPlainTextEdit works only with a document that has this layout, so it must be set before
    // setDocument.
    text_->setDocumentLayout(new QPlainTextDocumentLayout(text_));
    text_->setDefaultFont(font());
    setDocument(text_);
    // Without rules for this language the listing simply stays uncoloured.
    if (const CColoringRules* rules = CColoringLanguages::Find("QNVcode"))
        new CFdskHighlighter(text_, rules);
    // Keeps the margin in step with the text: a vertical scroll shifts its pixels by the same
    // distance, while any other update repaints the same strip of it.
    connect(this, &QPlainTextEdit::updateRequest, this, [this](const QRect& rect, int dy) {
        if (dy)
            margin_->scroll(0, dy);
        else
            margin_->update(0, rect.y(), margin_->width(), rect.height());
    });
    UpdateMargin();
}

CExecCoverageWnd::~CExecCoverageWnd() = default;

// Both widths are 0 until a listing is loaded, so an empty window has no margin. The address
// column takes room only if the option is on and there is debug data.
int CExecCoverageWnd::MarginWidth() const
{
    return count_width_ + (options_.DisplayAddresses && has_debug_data_ ? address_width_ : 0);
}

// Reserves the space beside the text and lays the margin widget over it; both use MarginWidth, so
// they can't drift apart. Call it whenever the widths, the address option or the window's size
// change.
void CExecCoverageWnd::UpdateMargin()
{
    setViewportMargins(MarginWidth(), 0, 0, 0);
    const QRect cr = contentsRect();
    margin_->setGeometry(QRect(cr.left(), cr.top(), MarginWidth(), cr.height()));
    margin_->update();
}

void CExecCoverageWnd::resizeEvent(QResizeEvent* event)
{
    QPlainTextEdit::resizeEvent(event);
    UpdateMargin();
}

// Drops the old listing and its map before trying the new ones, so that a failure at any step
// leaves an empty window and not the previous engine's lines. A set build_listing takes the place
// of the data's own builder.
void CExecCoverageWnd::SetData(const CMicroEngine* engine, const CCoverageSums* sums)
{
    text_->ClearText();
    sums_ = sums;
    map_ = nullptr;
    has_debug_data_ = false;
    selected_ = 0;
    marked_line_ = -1;
    count_width_ = address_width_ = 0;
    CMicrostoreDebugData* data = nullptr;
    std::string listing;
    const bool built = engine && engine->GetDebugData(data) && data &&
                       (build_listing ? build_listing(*data, listing) : data->BuildListing(listing));
    // The map is asked for only after the listing has been built. Text, map and flag are then set
    // together, so elsewhere a non-null map_ means that a listing is loaded.
    if (built && data->GetLineMap(map_) && map_) {
        has_debug_data_ = true;
        text_->setPlainText(QString::fromStdString(listing));
        const QFontMetrics fm(font());
        // Measured from the maximum over all threads and not from the current sums, so checking
        // other threads doesn't call for a new width.
        count_width_ = fm.horizontalAdvance(QString::number(sums ? sums->Maximum() : 0)) + 11;
        address_width_ = fm.horizontalAdvance(QString::number(map_->GetLastAddress())) + 4;
        marked_line_ = map_->GetLineOfAddress(0);
    } else {
        map_ = nullptr;
    }
    // Follows the final choice of map_: with a null map the navigator has nothing to find.
    nav_.SetData(map_, sums_);
    UpdateMargin();
    Changed();
}

void CExecCoverageWnd::SetCounts(const CCoverageSums* sums)
{
    sums_ = sums;
    // The navigator takes the sums anew, since other counts change which addresses are zero and so
    // which searches are possible.
    nav_.SetData(map_, sums_);
    margin_->update();
    Changed();
}

void CExecCoverageWnd::Changed()
{
    if (dialog)
        dialog->UpdateNavigationButtons();
}

// Selects an address in the listing alone; the graph calls this after it has moved its own marker.
// The selection is stored even without a map, and an address whose line doesn't exist leaves the
// text cursor where it was.
void CExecCoverageWnd::ShowAddress(uint32_t address)
{
    selected_ = address;
    if (map_) {
        marked_line_ = map_->GetLineOfAddress(address);
        const QTextBlock block = text_->findBlockByNumber(marked_line_);
        if (block.isValid()) {
            QTextCursor c(block);
            setTextCursor(c);
            ensureCursorVisible();
        }
    }
    margin_->update();
    Changed();
}

// The path for selections made in the listing, by double click or search: it marks the line here
// and then moves the graph's marker.
void CExecCoverageWnd::SelectAddress(uint32_t address)
{
    ShowAddress(address);
    if (graph)
        graph->MoveMarker(address);
}

void CExecCoverageWnd::Search(bool forward, bool zero)
{
    // The search starts at the marked line, or at -1 if there is none. If nothing is found, line
    // and address are thrown away and the selection stays.
    int line = marked_line_;
    uint32_t address = 0;
    if (nav_.Search(forward, zero, line, address))
        SelectAddress(address);
}

void CExecCoverageWnd::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (!map_)
        return;
    // Not const, since the map takes the line as a variable it may change. A negative address
    // means that the line has none, and the click is then ignored.
    int line = cursorForPosition(event->position().toPoint()).blockNumber();
    bool flag = false;
    const int64_t address = map_->GetAddressOfLine(line, flag);
    if (address >= 0)
        SelectAddress(static_cast<uint32_t>(address));
}

// Puts the address toggle and a separator ahead of the standard entries. The caller owns the menu,
// and the toggle goes with it as its child.
QMenu* CExecCoverageWnd::MakeContextMenu(const QPoint& pos)
{
    QMenu* menu = createStandardContextMenu(pos);
    QAction* first = menu->actions().isEmpty() ? nullptr : menu->actions().front();
    auto* toggle = new QAction("&Display Microword Addresses", menu);
    toggle->setObjectName(QString::number(kCmdDisplayAddresses));
    toggle->setCheckable(true);
    toggle->setChecked(options_.DisplayAddresses);
    menu->insertAction(first, toggle);
    menu->insertSeparator(first);
    connect(toggle, &QAction::triggered, this, [this] {
        // The option changes before UpdateMargin, which reads it for the width. The callback comes
        // last and lets the dialog bring its check box into line.
        options_.ToggleDisplayAddresses();
        UpdateMargin();
        if (on_addresses_toggled)
            on_addresses_toggled();
    });
    return menu;
}

void CExecCoverageWnd::contextMenuEvent(QContextMenuEvent* event)
{
    std::unique_ptr<QMenu> menu(MakeContextMenu(event->pos()));
    menu->exec(event->globalPos());
}

// The line's upper edge in viewport coordinates, which turns negative once the line is scrolled
// off the top; a line that doesn't exist gives -1.
int CExecCoverageWnd::LineTop(int line) const
{
    const QTextBlock block = document()->findBlockByNumber(line);
    return block.isValid() ? static_cast<int>(blockBoundingGeometry(block).translated(contentOffset()).top())
                           : -1;
}

// Walks the text blocks from the first visible one to the end of the area to repaint and draws
// count, address and arrow beside each. The y is advanced by each block's height, so the rows stay
// level with the text.
void CExecCoverageWnd::PaintMargin(QPaintEvent* event)
{
    QPainter p(margin_);
    p.fillRect(event->rect(), palette().color(QPalette::Base));
    if (!map_)
        return;
    p.setFont(font());
    const bool addresses = options_.DisplayAddresses;
    // Addresses take the right-hand column and counts what is left of it. The option alone decides
    // here, because a loaded map implies the debug data that MarginWidth also asks for.
    const int count_right = margin_->width() - (addresses ? address_width_ : 0);
    QTextBlock block = firstVisibleBlock();
    int top = static_cast<int>(blockBoundingGeometry(block).translated(contentOffset()).top());
    while (block.isValid() && top <= event->rect().bottom()) {
        const int height = static_cast<int>(blockBoundingRect(block).height());
        const int number = block.blockNumber();
        int line = number;
        bool flag = false;
        const int64_t address = map_->GetAddressOfLine(line, flag);
        // A line gets a cell only if the map left its number unchanged; otherwise the address
        // belongs to another line, and the count would appear twice.
        if (address >= 0 && line == number) {
            const uint32_t c = sums_ ? sums_->At(static_cast<uint32_t>(address)) : 0;
            const QRect cell(0, top, count_right, height);
            p.fillRect(cell, Colour(options_.MarkColor(c)));
            p.setPen(Colour(options_.TextColor(c)));
            p.drawText(cell.adjusted(0, 0, -2, 0), Qt::AlignRight | Qt::AlignVCenter, QString::number(c));
            if (addresses) {
                p.setPen(Qt::black);
                p.drawText(QRect(count_right, top, address_width_ - 2, height),
                           Qt::AlignRight | Qt::AlignVCenter, QString::number(address));
            }
        }
        // Drawn after the cell, which would otherwise paint over it, and also for a marked line
        // that has no address.
        if (number == marked_line_) {
            p.setPen(Qt::black);
            p.setBrush(QColor(0, 0xFF, 0));
            const QPoint arrow[] = {{0, top + 7},  {5, top + 7},  {5, top + 4}, {10, top + 9},
                                    {5, top + 14}, {5, top + 11}, {0, top + 11}};
            p.drawPolygon(arrow, 7);
        }
        block = block.next();
        top += height;
    }
}

// ---- the options dialog -------------------------------------------------------------

CExecCoverageOptionsDlg::CExecCoverageOptionsDlg(CExecCoverageOptions& options, QWidget* parent)
    : QDialog(parent), options_(options)
{
    setWindowTitle("Execution Coverage Options");
    lower = Named(new CColorBtn(this), 1856);
    middle = Named(new CColorBtn(this), 1858);
    higher = Named(new CColorBtn(this), 1857);
    lower_threshold = Named(new CNumberEdit(this), 1854);
    higher_threshold = Named(new CNumberEdit(this), 1855);
    for (CNumberEdit* e : {lower_threshold, higher_threshold})
        e->SetRange(0, 100000000);
    range = MakeLabel(this, 1863, "");
    lower->SetColor(options.LowerColor);
    middle->SetColor(options.MiddleColor);
    higher->SetColor(options.HigherColor);
    lower_threshold->SetValue(options.LowerThreshold);
    higher_threshold->SetValue(options.HigherThreshold);
    auto* grid = new QGridLayout;
    grid->addWidget(lower, 0, 0);
    grid->addWidget(new QLabel("if executed less than", this), 0, 1);
    grid->addWidget(lower_threshold, 0, 2);
    grid->addWidget(new QLabel("times", this), 0, 3);
    grid->addWidget(middle, 1, 0);
    grid->addWidget(range, 1, 1, 1, 3);
    grid->addWidget(higher, 2, 0);
    grid->addWidget(new QLabel("if executed more than", this), 2, 1);
    grid->addWidget(higher_threshold, 2, 2);
    grid->addWidget(new QLabel("times", this), 2, 3);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* box = new QVBoxLayout(this);
    box->addLayout(grid);
    box->addWidget(buttons);
    // Connected after the boxes have their first values, so those don't trigger it; the call below
    // fills the label for the first time.
    for (CNumberEdit* e : {lower_threshold, higher_threshold})
        connect(e, &QLineEdit::textChanged, this, [this] { UpdateRange(); });
    UpdateRange();
}

// Writes the middle row's text from what is being typed: 10 and 100 give "if executed between 10
// and 100 times, inclusive.", as the outer rows cover less than 10 and more than 100.
void CExecCoverageOptionsDlg::UpdateRange()
{
    // An empty box (or one that is no number yet) counts as 0 here; OK
    // refuses what is not a number in range.
    const int lo = lower_threshold->text().trimmed().toInt();
    const int hi = higher_threshold->text().trimmed().toInt();
    range->setText(QString::fromStdString(Format(kRange, lo, hi)));
}

void CExecCoverageOptionsDlg::accept()
{
    int lo = 0, hi = 0;
    // Both numbers must pass before the first option is written, so a refused value leaves the
    // dialog open and the options untouched.
    if (!lower_threshold->Exchange(lo) || !higher_threshold->Exchange(hi))
        return;
    options_.SetLowerColor(lower->GetColor());
    options_.SetMiddleColor(middle->GetColor());
    options_.SetHigherColor(higher->GetColor());
    options_.SetHigherThreshold(hi);
    options_.SetLowerThreshold(lo);
    QDialog::accept();
}

// ---- the dialog ----------------------------------------------------------------------

CExecCoverageDlg::Remembered& CExecCoverageDlg::Kept()
{
    // One record for the whole process. Its chip pointer may outlast the project it came from, so
    // the constructor only compares it with the current chips and doesn't follow it.
    static Remembered kept;
    return kept;
}

CExecCoverageDlg::CExecCoverageDlg(CProject& project, CExecCoverageOptions& options, QWidget* parent)
    : QDialog(parent), project_(project), options_(options)
{
    setWindowTitle("Execution Coverage");
    chips = MakeList(this, 1457);
    engines = Named(new QListWidget(this), 1458);
    for (int c = 0; c < 4; ++c)
        contexts[static_cast<size_t>(c)] = MakeCheck(this, 1459 + c, QString("Context %1").arg(c));
    customize = MakeButton(this, 1859, "Customize...");
    next_zero = MakeButton(this, 1698, "Next 0");
    prev_zero = MakeButton(this, 1699, "Prev 0");
    next_non_zero = MakeButton(this, 1700, "Next >0");
    prev_non_zero = MakeButton(this, 1701, "Prev >0");
    reset = MakeButton(this, 1860, "Reset");
    close = MakeButton(this, 1, "Close");
    addresses = MakeCheck(this, 1864, "Display instruction addresses");
    start_cycle = MakeLabel(this, 1861, "");
    listing = new CExecCoverageWnd(options, this);
    graph = new CExecCoverageGraph(this);
    graph->SetOptions(&options);
    // The views and the dialog are linked before any data is loaded: SetData already calls back to
    // refresh the navigation buttons, which therefore have to exist by now too.
    listing->graph = graph;
    listing->dialog = this;
    graph->listing = listing;
    // Horizontal in, horizontal out, vertical in, vertical out. The handlers below and
    // UpdateZoomButtons rely on the same order.
    const std::array<std::pair<bool, bool>, 4> pictures{
        {{true, false}, {true, true}, {false, false}, {false, true}}};
    for (int z = 0; z < 4; ++z) {
        QPushButton* b = MakeButton(this, 1850 + z, "");
        b->setFixedSize(21, 21);
        b->setIcon(ZoomIcon(pictures[static_cast<size_t>(z)].first, pictures[static_cast<size_t>(z)].second));
        zoom[static_cast<size_t>(z)] = b;
    }

    auto* left = new QVBoxLayout;
    left->addWidget(new QLabel("Select a chip:", this));
    left->addWidget(chips);
    left->addWidget(new QLabel("Select a microengine:", this));
    left->addWidget(engines);
    for (QCheckBox* c : contexts)
        left->addWidget(c);
    left->addWidget(customize);
    auto* nav = new QGridLayout;
    nav->addWidget(next_zero, 0, 0);
    nav->addWidget(prev_zero, 0, 1);
    nav->addWidget(next_non_zero, 1, 0);
    nav->addWidget(prev_non_zero, 1, 1);
    left->addLayout(nav);
    left->addWidget(reset);
    left->addStretch();
    left->addWidget(close);
    auto* right = new QVBoxLayout;
    right->addWidget(addresses);
    right->addWidget(listing, 3);
    auto* top = new QHBoxLayout;
    top->addLayout(left);
    top->addLayout(right, 1);
    auto* zooms = new QVBoxLayout;
    zooms->setSpacing(4);
    for (QPushButton* b : zoom)
        zooms->addWidget(b);
    zooms->addStretch();
    auto* graph_row = new QHBoxLayout;
    graph_row->setSpacing(4);
    graph_row->addWidget(graph, 1);
    graph_row->addLayout(zooms);
    auto* box = new QVBoxLayout(this);
    box->addLayout(top, 3);
    box->addWidget(start_cycle);
    box->addLayout(graph_row, 2);
    box->addWidget(new QLabel(kLegend, this));
    resize(820, 640);

    connect(chips, &QComboBox::currentIndexChanged, this, [this](int i) { SelectChip(i); });
    connect(engines, &QListWidget::currentRowChanged, this, [this](int row) { SelectEngine(row); });
    for (QCheckBox* c : contexts)
        connect(c, &QCheckBox::toggled, this, [this] { Resum(); });
    connect(next_zero, &QPushButton::clicked, this, [this] { listing->NextZero(); });
    connect(prev_zero, &QPushButton::clicked, this, [this] { listing->PrevZero(); });
    connect(next_non_zero, &QPushButton::clicked, this, [this] { listing->NextNonZero(); });
    connect(prev_non_zero, &QPushButton::clicked, this, [this] { listing->PrevNonZero(); });
    connect(reset, &QPushButton::clicked, this, [this] { OnReset(); });
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    connect(customize, &QPushButton::clicked, this, [this] {
        CExecCoverageOptionsDlg dlg(options_, this);
        if (dlg.exec() != QDialog::Accepted)
            return;
        // The colours and thresholds change no size, so repainting both views is enough.
        listing->Margin()->update();
        graph->viewport()->update();
    });
    connect(addresses, &QCheckBox::toggled, this, [this](bool on) {
        options_.SetDisplayAddresses(on);
        listing->UpdateMargin();
    });
    listing->on_addresses_toggled = [this] {
        // The option was already toggled by the menu; without the blocker the check box would run
        // its own handler and set it a second time.
        const QSignalBlocker hold(addresses);
        addresses->setChecked(options_.DisplayAddresses);
    };
    const std::array<void (CExecCoverageGraph::*)(), 4> zooms_do{
        &CExecCoverageGraph::ZoomHorizontalIn, &CExecCoverageGraph::ZoomHorizontalOut,
        &CExecCoverageGraph::ZoomVerticalIn, &CExecCoverageGraph::ZoomVerticalOut};
    for (size_t z = 0; z < 4; ++z)
        connect(zoom[z], &QPushButton::clicked, this, [this, f = zooms_do[z]] {
            (graph->*f)();
            UpdateZoomButtons();
        });

    addresses->setChecked(options_.DisplayAddresses);
    // Restored before SelectChip, because the first sums are made from these boxes.
    for (int c = 0; c < 4; ++c) {
        const QSignalBlocker hold(contexts[static_cast<size_t>(c)]);
        contexts[static_cast<size_t>(c)]->setChecked(Kept().checked[static_cast<size_t>(c)]);
    }
    int chosen = 0;
    const std::vector<CChip*> all = project.ChipPointers();
    {
        // A combo box makes its first item current as it is added. Unblocked, that would call
        // SelectChip, which overwrites the kept chip before the loop has compared the others with
        // it.
        const QSignalBlocker hold(chips);
        for (size_t i = 0; i < all.size(); ++i) {
            chips->addItem(QString::fromStdString(all[i]->GetName()));
            if (all[i] == Kept().chip)
                chosen = static_cast<int>(i);
        }
    }
    if (!all.empty()) {
        chips->setCurrentIndex(chosen);
        // Called directly because setCurrentIndex sends no signal if the index is already current,
        // as with the first chip. For another chip the selection runs twice with the same result.
        SelectChip(chosen);
    }
    ShowStartCycle();
    UpdateZoomButtons();
    UpdateNavigationButtons();
}

CExecCoverageDlg::~CExecCoverageDlg() = default;

void CExecCoverageDlg::SetListingSource(std::function<bool(CMicrostoreDebugData&, std::string&)> source)
{
    listing->build_listing = std::move(source);
    // Selects the current row again so that the listing is rebuilt with the new source. Without a
    // current row nothing is loaded, and the source serves the next selection.
    SelectEngine(engines->currentRow());
}

// Makes a chip current and fills the engine list, keeping the engine's number from the chip
// before. An index out of range, such as the -1 of an empty box, changes nothing.
void CExecCoverageDlg::SelectChip(int index)
{
    const std::vector<CChip*> all = project_.ChipPointers();
    if (index < 0 || index >= static_cast<int>(all.size()))
        return;
    CChip* chip = all[static_cast<size_t>(index)];
    Kept().chip = chip;
    const int row = std::clamp(Kept().engine, 0, CChip::kEngines - 1);
    {
        // Refilling the list changes its current row; blocked, it leads to the single SelectEngine
        // call below and not to one for each change.
        const QSignalBlocker hold(engines);
        engines->clear();
        for (int e = 0; e < CChip::kEngines; ++e)
            engines->addItem(QString::fromStdString(chip->GetEngine(e).GetTitle()));
        engines->setCurrentRow(row);
    }
    SelectEngine(row);
}

std::array<bool, 4> CExecCoverageDlg::Checked() const
{
    std::array<bool, 4> on{};
    for (size_t c = 0; c < 4; ++c)
        on[c] = contexts[c]->isChecked();
    return on;
}

// Loads an engine into the whole dialog. The sums come first since both views read them, and the
// buttons last since their state depends on what the views then hold. A row or chip out of range
// leaves everything as it was.
void CExecCoverageDlg::SelectEngine(int row)
{
    const std::vector<CChip*> all = project_.ChipPointers();
    const int chip = chips->currentIndex();
    if (row < 0 || chip < 0 || chip >= static_cast<int>(all.size()))
        return;
    Kept().engine = row;
    engine_ = &all[static_cast<size_t>(chip)]->GetEngine(row);
    for (int c = 0; c < 4; ++c) {
        QCheckBox* box = contexts[static_cast<size_t>(c)];
        box->setText(QString::fromStdString(
            Format("%s %d (%s)", "Context", c, engine_->GetThread(c).GetName().c_str())));
        box->setEnabled(true);
    }
    sums_.SetEngine(engine_, Checked());
    // The listing first: it loads the engine's map, which the graph uses.
    listing->SetData(engine_, &sums_);
    graph->SetData(engine_, &sums_, listing->Map(), listing->HasDebugData());
    UpdateZoomButtons();
    UpdateNavigationButtons();
}

// Sums the newly checked threads and passes them to both views without reloading the listing, so
// marks and scroll positions stay. With no engine chosen it does nothing.
void CExecCoverageDlg::Resum()
{
    if (!engine_)
        return;
    sums_.Sum(Checked());
    listing->SetCounts(&sums_);
    graph->SetCounts(&sums_);
}

void CExecCoverageDlg::OnReset()
{
    // Goes first, since the new sums and the start cycle are read from what it leaves behind.
    // Without a callback the dialog merely refreshes.
    if (reset_counts)
        reset_counts();
    Resum();
    ShowStartCycle();
    update();
}

void CExecCoverageDlg::ShowStartCycle()
{
    // The cast gives the %d in the text the int it expects.
    start_cycle->setText(QString::fromStdString(Format(kStartCycle, static_cast<int>(options_.StartCycle))));
}

// The listing calls this through Changed whenever its data, counts or selection change, because
// what can be found depends on all three.
void CExecCoverageDlg::UpdateNavigationButtons()
{
    next_zero->setEnabled(listing->CanNextZero());
    prev_zero->setEnabled(listing->CanPrevZero());
    next_non_zero->setEnabled(listing->CanNextNonZero());
    prev_non_zero->setEnabled(listing->CanPrevNonZero());
}

void CExecCoverageDlg::UpdateZoomButtons()
{
    zoom[0]->setEnabled(graph->CanZoomHorizontalIn());
    zoom[1]->setEnabled(graph->CanZoomHorizontalOut());
    zoom[2]->setEnabled(graph->CanZoomVerticalIn());
    zoom[3]->setEnabled(graph->CanZoomVerticalOut());
}

void CExecCoverageDlg::accept()
{
    // The checks are stored only here, on Close; leaving the dialog by Escape keeps the earlier
    // ones. Chip, engine and zoom are stored as soon as they change.
    Kept().checked = Checked();
    QDialog::accept();
}

void RunExecutionCoverage(CProject& project, CExecCoverageOptions& options,
                          std::function<void()> reset_counts, QWidget* parent)
{
    CExecCoverageDlg dlg(project, options, parent);
    // Can be set after construction because only the Reset button calls it, and that needs the
    // event loop of exec. The project and the options are held by reference, so both must last
    // until exec returns.
    dlg.reset_counts = std::move(reset_counts);
    dlg.exec();
}
