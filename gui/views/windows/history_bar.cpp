/*
 * Draws the queue occupancy graph, the name columns and the cycle axis, and joins them with the
 * thread graph into one bar with buttons, menus and scroll bars. The thread graph holds the cursor
 * and the horizontal position. The queue graph, the axis, the read-out and the step buttons are
 * brought into line from it by ShowCursor, FollowGraph and the scroll bar handlers. Menus are
 * built as plain item lists whose command numbers go to a matching Run method. Chips are addressed
 * by the index shown_, where -1 means none, and that is tested before chips_ is indexed.
 */
#include "gui/views/windows/history_bar.h"

#include "gui/shell/core/host.h"
#include "gui/views/queue_geometry.h"
#include "gui/views/windows/customize_history.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QToolButton>
#include <QToolTip>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdlib>
#include <mutex>

// ---- CQueueHistoryWnd ----

CQueueHistoryWnd::CQueueHistoryWnd(QWidget* parent) : QWidget(parent)
{
    setMouseTracking(true);
    setMinimumHeight(40);
}

void CQueueHistoryWnd::SetChip(CChipQueueHistory* chip)
{
    // The pane keeps a plain pointer, so the history must outlive it here or be replaced by null
    // first, as ClearChip does. The range is reset before Rescroll, which would otherwise start
    // from the previous chip's scroll position.
    chip_ = chip;
    vrange_ = {};
    Rescroll();
    update();
}

void CQueueHistoryWnd::SetGeometry(int m, int g, float s, int cycle_width)
{
    margin = m;
    gap = g;
    scale = s;
    // Painting and hit testing divide by the cycle width, so zero or a negative width is raised to
    // 1 here.
    cycle_width_ = std::max(1, cycle_width);
    Rescroll();
    update();
}

// Recomputes the vertical range from the total row height and the pane height. It has to run after
// a change to the chip, the geometry, the queues shown or the pane size, since hit testing and
// painting both use vrange_.position.
void CQueueHistoryWnd::Rescroll()
{
    int total = 0;
    if (chip_) {
        // The lock ends with this block, so the on_vertical_range handler below runs without it.
        // The mutex is not recursive: a handler that locked the chip again under it would hang or
        // worse.
        std::lock_guard<std::mutex> g(chip_->Lock());
        total = queue_geometry::TotalHeight(*chip_, margin, gap, scale);
    }
    vrange_ = history_geometry::Rescroll(total, height(), vrange_);
    if (on_vertical_range)
        on_vertical_range();
}

void CQueueHistoryWnd::SetVerticalPosition(int position)
{
    // Needs a range that Rescroll has already brought up to date: a position beyond the largest is
    // cut back to it, a negative one to 0.
    vrange_.position = std::clamp(position, 0, vrange_.largest);
    update();
}

void CQueueHistoryWnd::OnQueuesChanged()
{
    Rescroll();
    update();
}

void CQueueHistoryWnd::resizeEvent(QResizeEvent*)
{
    Rescroll();
}

void CQueueHistoryWnd::SetHorizontalPosition(int position)
{
    // Taken as given, without a clamp, because the bar passes the position the thread graph has
    // already settled on. Both graphs then show the same cycles at the same x.
    position_ = position;
    update();
}

void CQueueHistoryWnd::paintEvent(QPaintEvent* e)
{
    QPainter p(this);
    p.fillRect(rect(), palette().window());
    if (!chip_)
        return;
    // Held for the whole painting, so that the cycle range and the samples read from it belong
    // together. Nothing called from here may lock the chip a second time.
    std::lock_guard<std::mutex> g(chip_->Lock());
    int first = 0, last = 0;
    chip_->GetCycleRange(first, last);
    const QRect clip = e->rect();
    const int bar = queue_geometry::BarWidth(cycle_width_);
    for (const queue_geometry::Row& row :
         queue_geometry::Rows(*chip_, margin, gap, scale, vrange_.position)) {
        if (row.queue->IsEmpty() || row.bottom < 0 || row.top > clip.bottom())
            continue;
        // Starts at the cycle under the left edge of the clip and at that cycle's own left edge,
        // which may lie outside the clip. With first 100, width 4, position 10 and clip left 0, c
        // is 100 + 10 / 4 = 102 and x is 0 - 10 % 4 = -2.
        int c = first + (clip.left() + position_) / cycle_width_;
        int x = clip.left() - (clip.left() + position_) % cycle_width_;
        for (; c <= last && x <= clip.right(); ++c, x += cycle_width_) {
            const int n = row.queue->GetSample(c);
            const queue_geometry::Bar b =
                queue_geometry::BarOf(n, row.queue->GetNearFullLevel(), row.queue->GetCapacity(), scale);
            // Black stands on the row's bottom, red is stacked on it and grey hangs from the top.
            // With bottom 60, black 30 and red 8, black covers y 30 to 59 and red 22 to 29.
            p.fillRect(x, row.bottom - b.black, bar, b.black, Qt::black);
            p.fillRect(x, row.bottom - b.black - b.red, bar, b.red, QColor(255, 0, 0));
            p.fillRect(x, row.top, bar, b.grey, QColor(220, 220, 220));
        }
    }
    // A range whose first and last cycle coincide counts as no history, here as in CycleAt and
    // mousePressEvent, so no cursor line is drawn for it.
    if (first < last) {
        const int x = CursorX(first);
        if (x >= clip.left() && x <= clip.right()) {
            p.setPen(QPen(Qt::black, 1, Qt::DotLine));
            p.drawLine(x, 0, x, height());
        }
    }
}

// Moves the line without calling on_cursor_moved. ShowCursor relies on that: it sets this line
// from the thread graph's cursor, and a callback from here would lead straight back to it.
void CQueueHistoryWnd::SetCursorLine(int cycle)
{
    cursor_ = cycle;
    update();
}

// Turns a pane x into a cycle held within the recorded range; an x left of the pane counts as 0.
// With first 100, width 4 and position 10, x 7 gives 100 + 17 / 4 = 104. Callers must go by the
// return value, as cycle is written even when the range is too short to use. It locks the chip
// itself, so it must not be called with the lock held.
bool CQueueHistoryWnd::CycleAt(int x, int& cycle) const
{
    if (!chip_)
        return false;
    std::lock_guard<std::mutex> g(chip_->Lock());
    int first = 0, last = 0;
    chip_->GetCycleRange(first, last);
    cycle = std::clamp(first + (std::max(x, 0) + position_) / cycle_width_, first, last);
    return first < last;
}

void CQueueHistoryWnd::mouseMoveEvent(QMouseEvent* e)
{
    int c = 0;
    // Moves within the same cycle are dropped, so the callback fires once per cycle crossed and
    // not once per pixel.
    if (dragging_ && CycleAt(e->position().toPoint().x(), c) && c != cursor_) {
        SetCursorLine(c);
        if (on_cursor_moved)
            on_cursor_moved(c);
    }
    QWidget::mouseMoveEvent(e);
}

void CQueueHistoryWnd::mouseReleaseEvent(QMouseEvent* e)
{
    // The flags are copied and cleared before the callback, so that whatever the handler sets off
    // finds the drag already over. A plain click that neither dragged nor double-clicked settles
    // nothing.
    const bool settled = dragging_ || settle_on_release_;
    dragging_ = settle_on_release_ = false;
    if (settled && on_cursor_settled)
        on_cursor_settled(cursor_);
    QWidget::mouseReleaseEvent(e);
}

void CQueueHistoryWnd::mouseDoubleClickEvent(QMouseEvent* e)
{
    int c = 0;
    if (e->button() != Qt::LeftButton || running_ || !CycleAt(e->position().toPoint().x(), c))
        return QWidget::mouseDoubleClickEvent(e);
    SetCursorLine(c);
    // The cursor jumps at once, but the settled callback waits for the button release that ends
    // the double click. Without this flag that release would go unreported, because no drag is
    // under way.
    settle_on_release_ = true;
    if (on_cursor_moved)
        on_cursor_moved(c);
}

// Gives the tip for a point, or an empty string without a chip or to the right of the last cycle.
// The lock is taken here and held while TipText reads the queues.
std::string CQueueHistoryWnd::TipAt(const QPoint& pt) const
{
    if (!chip_)
        return {};
    std::lock_guard<std::mutex> g(chip_->Lock());
    int first = 0, last = 0;
    chip_->GetCycleRange(first, last);
    const int cycle = first + (pt.x() + position_) / cycle_width_;
    if (cycle > last)
        return {};
    return queue_geometry::TipText(*chip_, margin, gap, scale, vrange_.position, cycle, pt.y());
}

CQueueHistory* CQueueHistoryWnd::QueueAt(int y) const
{
    // The hit test gets the same margin, gap, scale and scroll position as the painting; if the
    // two differed, the menu would open for another row than the one clicked.
    return chip_ ? queue_geometry::HitTest(*chip_, margin, gap, scale, vrange_.position, y) : nullptr;
}

void CQueueHistoryWnd::mousePressEvent(QMouseEvent* e)
{
    if (e->button() == Qt::LeftButton && chip_ && !running_) {
        // A press within ten pixels of the cursor line picks it up.
        int first = 0, last = 0;
        {
            // The lock covers just the reading of the range. The distance test after it works on
            // the pane's own values.
            std::lock_guard<std::mutex> g(chip_->Lock());
            chip_->GetCycleRange(first, last);
        }
        // A left press elsewhere clears dragging_, so the moves that follow leave the cursor
        // alone. With the line at x 200, presses from 190 to 210 pick it up.
        dragging_ = first < last && std::abs(e->position().toPoint().x() - CursorX(first)) <= 10;
        return;
    }
    if (e->button() != Qt::RightButton || !on_context_menu)
        return QWidget::mousePressEvent(e);
    on_context_menu(QueueAt(e->position().toPoint().y()), e->globalPosition().toPoint());
}

bool CQueueHistoryWnd::event(QEvent* e)
{
    if (e->type() == QEvent::ToolTip) {
        // The text is worked out when the tip is asked for, from the scroll position and samples
        // of that moment.
        ShowPaneTip(e, this, [this](const QPoint& p) { return TipAt(p); });
        return true;
    }
    return QWidget::event(e);
}

// ---- CNamesPane ----

CNamesPane::CNamesPane(QWidget* parent) : QWidget(parent)
{
    setMinimumWidth(100);
}

// Also used to empty the pane, with a null chip. If names is empty, painting falls back on each
// thread's own name.
void CNamesPane::SetThreads(CChipThreadHistory* chip, std::function<std::string(int, int)> names)
{
    threads_ = chip;
    names_ = std::move(names);
    update();
}

// Keeps the graph rather than copies of its geometry: painting reads margin, gap, scale and scroll
// position from it each time. The caller must therefore update this pane whenever the graph
// scrolls or its rows change.
void CNamesPane::SetQueues(CChipQueueHistory* chip, const CQueueHistoryWnd* graph)
{
    queues_ = chip;
    queue_graph_ = graph;
    update();
}

// One class serves both name columns: the thread part is drawn if a thread history is set, the
// queue part if a queue history and its graph are set.
void CNamesPane::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), palette().window());
    const QColor band = palette().window().color().darker(108);
    const int h = fontMetrics().height();
    if (threads_) {
        bool shade = true;
        for (int e = 0; e < CChipThreadHistory::kEngines; ++e) {
            CMicroEngineHistory& engine = threads_->Engine(e);
            if (!engine.has_displayed_rows)
                continue;
            int top = 0, bottom = 0;
            engine.GetRowRange(top, bottom);
            top -= position_;
            // Top is already scrolled while bottom is not, hence the second subtraction; the 1 is
            // there because bottom is inclusive. With rows 40 to 90 and position 10, top is 30 and
            // the height 90 - 10 - 30 + 1 = 51.
            if (shade)
                p.fillRect(0, top, width(), bottom - position_ - top + 1, band);
            // Flipped only for engines that have rows on show, so neighbouring bands still
            // alternate when an engine between them is hidden.
            shade = !shade;
            for (int c = 0; c < 4; ++c) {
                const CThreadHistory& t = engine.Thread(c);
                if (!t.IsDisplayed())
                    continue;
                int line = 0, labels = 0, lanes = 0;
                t.GetRowLayout(line, labels, lanes);
                p.setPen(Qt::black);
                // The box is one text line high and centred on the thread's line, so the name sits
                // level with it in the graph.
                p.drawText(QRect(2, line - position_ - h / 2, width(), h), Qt::AlignVCenter,
                           QString::fromStdString(names_ ? names_(e, c) : t.GetName()));
            }
        }
    }
    if (queues_ && queue_graph_) {
        const int margin = queue_graph_->margin;
        for (const queue_geometry::Row& row :
             queue_geometry::Rows(*queues_, margin, queue_graph_->gap, queue_graph_->scale,
                                  queue_graph_->VerticalRange().position)) {
            // The SDRAM and FBI rows are banded, the SRAM rows between them
            // are not.
            if (std::find(queues_->sram.begin(), queues_->sram.end(), row.queue) == queues_->sram.end())
                p.fillRect(0, row.top - margin / 2, width(), row.bottom - row.top + margin, band);
            p.setPen(Qt::black);
            p.drawText(QRect(2, row.bottom - h, width(), h), Qt::AlignBottom,
                       QString::fromStdString(row.queue->display_name));
        }
    }
}

void CNamesPane::mousePressEvent(QMouseEvent* e)
{
    // The queue column has no threads_ in this bar, so a right click there ends here; queue menus
    // come from the queue graph.
    if (e->button() != Qt::RightButton || !threads_ || !on_thread_menu)
        return;
    CThreadHistory* thread =
        history_geometry::NameAt(*threads_, position_, e->position().toPoint().y(), fontMetrics().height());
    // The thread is passed on even if it is null. NamesMenu then leaves out the entries that need
    // a thread and keeps the general ones.
    on_thread_menu(thread, e->globalPosition().toPoint());
}

// ---- CCycleMarksWnd ----

CCycleMarksWnd::CCycleMarksWnd(QWidget* parent) : QWidget(parent)
{
    // Room for one line of digits plus a tick below it, and paintEvent counts on this sum. With a
    // font height of 15 the pane is 22 high, the text's baseline is at 13 and the tick runs from
    // 17 down.
    setFixedHeight(5 + fontMetrics().height() + 2);
}

void CCycleMarksWnd::SetGeometry(int cycle_width, int history_cycles, int position, int left_offset)
{
    cycle_width_ = std::max(1, cycle_width);
    history_cycles_ = history_cycles;
    position_ = position;
    left_offset_ = left_offset;
    update();
}

// Chooses the distance between labels, in cycles, from the width of a number as large as the
// history can reach, history_cycles_ + first. Measuring that one rather than the labels in view
// keeps the step from changing as the view scrolls.
int CCycleMarksWnd::Step() const
{
    int first = 0, last = 0;
    if (chip_)
        chip_->GetCycleRange(first, last);
    const int widest = fontMetrics().horizontalAdvance(QString::number(history_cycles_ + first));
    return queue_geometry::AxisStep(widest, cycle_width_);
}

void CCycleMarksWnd::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), palette().window());
    if (!chip_)
        return;
    int first = 0, last = 0;
    chip_->GetCycleRange(first, last);
    const int step = Step();
    int e = queue_geometry::FirstAxisLabel(position_, cycle_width_, first, step);
    const int h = fontMetrics().height();
    p.setPen(Qt::black);
    // Places a label at the middle of its cycle, not at its left edge. With width 4, first 100,
    // position 10, no left offset and label 110, x is 4 * 10 + 2 - 10 = 32. Stepping x and e
    // together keeps the two matched.
    for (int x = cycle_width_ * (e - first) + left_offset_ + cycle_width_ / 2 - position_;
         x <= width() - left_offset_ + 1; x += step * cycle_width_, e += step) {
        const QString text = QString::number(e);
        const int w = fontMetrics().horizontalAdvance(text);
        p.drawText(x - w / 2, h - 2, text);
        p.drawLine(x, h + 2, x, height());
    }
}

// ---- CThreadHistoryBar ----

CThreadHistoryBar::CThreadHistoryBar(CThreadHistoryMgr* threads, CQueueHistoryMgr* queues, QWidget* parent)
    : QWidget(parent), thread_mgr_(threads), queue_mgr_(queues)
{
    chip_box_ = new QComboBox(this);
    chip_box_->setFixedWidth(100);
    threads_box_ = new QCheckBox("Threads", this);
    queues_box_ = new QCheckBox("Queues", this);
    auto* customize = new QPushButton("Customize...", this);
    // The sheet lives in a temporary unique_ptr that lasts until exec returns, so it is destroyed
    // as soon as the dialog closes.
    connect(customize, &QPushButton::clicked, this, [this] { MakeCustomizeSheet()->exec(); });
    zoom_in_ = new QToolButton(this);
    zoom_in_->setText("+");
    zoom_in_->setToolTip("Zoom in");
    zoom_out_ = new QToolButton(this);
    zoom_out_->setText("-");
    zoom_out_->setToolTip("Zoom out");
    back_ = new QToolButton(this);
    back_->setArrowType(Qt::LeftArrow);
    forward_ = new QToolButton(this);
    forward_->setArrowType(Qt::RightArrow);
    cursor_ = new QLabel("0", this);
    cursor_->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    cursor_->setAlignment(Qt::AlignCenter);
    cursor_->setMinimumWidth(fontMetrics().horizontalAdvance("00000000") + 4);
    legend_button_ = new QPushButton("Legend...", this);

    auto* controls = new QHBoxLayout;
    controls->setSpacing(5);
    for (QWidget* w :
         std::initializer_list<QWidget*>{chip_box_, threads_box_, queues_box_, customize, zoom_in_, zoom_out_,
                                         back_, cursor_, forward_, legend_button_})
        controls->addWidget(w);
    controls->addStretch();

    axis_ = new CCycleMarksWnd(this);
    thread_names_ = new CNamesPane(this);
    graph_ = new CThreadHistoryWnd(this);
    queue_names_ = new CNamesPane(this);
    queue_graph_ = new CQueueHistoryWnd(this);
    // The names pane needs the graph for its geometry even before a chip is chosen, so the graph
    // is handed over with a null history.
    queue_names_->SetQueues(nullptr, queue_graph_);

    auto* panes = new QGridLayout;
    panes->setSpacing(0);
    // Grid columns are names, graphs and vertical scroll bars; rows are axis, threads, queues and
    // the shared horizontal bar. The axis must stay in the graphs' column, since its labels are
    // placed by the same x as theirs.
    panes->addWidget(axis_, 0, 1);
    panes->addWidget(thread_names_, 1, 0);
    panes->addWidget(graph_, 1, 1);
    panes->addWidget(queue_names_, 2, 0);
    panes->addWidget(queue_graph_, 2, 1);
    hbar_ = new QScrollBar(Qt::Horizontal, this);
    vbar_ = new QScrollBar(Qt::Vertical, this);
    queue_vbar_ = new QScrollBar(Qt::Vertical, this);
    panes->addWidget(vbar_, 1, 2);
    panes->addWidget(queue_vbar_, 2, 2);
    panes->addWidget(hbar_, 3, 1);
    // The queue rows scroll by 5 pixels a line and the pane's height a
    // page; the names beside them follow.
    queue_vbar_->setSingleStep(5);
    connect(queue_vbar_, &QScrollBar::valueChanged, this, [this](int v) {
        queue_graph_->SetVerticalPosition(v);
        queue_names_->update();
    });
    queue_graph_->on_vertical_range = [this] {
        // Here the graph drives the scroll bar. Unblocked, the new range or value would send
        // valueChanged and push a position back into the graph while it is reporting one. The
        // names are repainted by hand because the blocked signal no longer does it.
        const QSignalBlocker block(queue_vbar_);
        queue_vbar_->setRange(0, queue_graph_->VerticalRange().largest);
        queue_vbar_->setPageStep(std::max(1, queue_graph_->height()));
        queue_vbar_->setValue(queue_graph_->VerticalRange().position);
        queue_names_->update();
    };
    // The queue graph and the axis take the position the thread graph ended up with, not v itself,
    // so the three cannot drift apart if the graph limits the value.
    connect(hbar_, &QScrollBar::valueChanged, this, [this](int v) {
        graph_->SetHorizontalPosition(v);
        queue_graph_->SetHorizontalPosition(graph_->HorizontalRange().position);
        axis_->SetGeometry(settings_.cycle_width, thread_mgr_->history_cycles,
                           graph_->HorizontalRange().position, 0);
    });
    connect(vbar_, &QScrollBar::valueChanged, this, [this](int v) {
        graph_->SetVerticalPosition(v);
        thread_names_->SetVerticalPosition(graph_->VerticalRange().position);
    });
    panes->setColumnStretch(1, 1);
    panes->setRowStretch(1, 1);
    panes->setRowStretch(2, 1);
    panes->setVerticalSpacing(5);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->addLayout(controls);
    layout->addLayout(panes, 1);

    connect(threads_box_, &QCheckBox::clicked, this, [this] { SetShowThreads(!settings_.show_threads); });
    connect(queues_box_, &QCheckBox::clicked, this, [this] { SetShowQueues(!settings_.show_queues); });
    connect(zoom_in_, &QToolButton::clicked, this, [this] { ZoomIn(); });
    connect(zoom_out_, &QToolButton::clicked, this, [this] { ZoomOut(); });
    connect(back_, &QToolButton::clicked, this, [this] { StepBack(); });
    connect(forward_, &QToolButton::clicked, this, [this] { StepForward(); });
    connect(legend_button_, &QPushButton::clicked, this, [this] { ShowLegend(); });
    // The activated signal comes from the user's choice and not from setCurrentIndex, so ShowChip
    // can set the box without coming back here. Picking the chip already shown does nothing.
    connect(chip_box_, &QComboBox::activated, this, [this](int index) {
        if (index >= 0 && index != shown_) {
            ShowChip(static_cast<size_t>(index));
            if (on_chip_selected)
                on_chip_selected(chips_[static_cast<size_t>(index)].name);
        }
    });
    threads_box_->setChecked(settings_.show_threads);
    queues_box_->setChecked(settings_.show_queues);
    EnableControls(false);
    UpdateVisibility();

    // Moving and settling are kept apart: while the cursor moves, the read-out and the queue line
    // follow, and the instructions are reported once it comes to rest.
    graph_->on_cursor_moved = [this](int) { ShowCursor(); };
    graph_->on_cursor_settled = [this](int) { ShowCursorInstructions(); };
    queue_graph_->on_cursor_moved = [this](int c) {
        // A drag in the queue graph sets the thread graph's cursor first, because ShowCursor reads
        // the cycle from there.
        graph_->SetCursor(c);
        ShowCursor();
    };
    queue_graph_->on_cursor_settled = [this](int) { ShowCursorInstructions(); };
    graph_->on_context_menu = [this](const QPoint& global) {
        PopUp(GraphMenu(), global, [this](int command) { RunGraphCommand(command); });
    };
    thread_names_->on_thread_menu = [this](CThreadHistory* thread, const QPoint& global) {
        PopUp(NamesMenu(thread), global, [this, thread](int command) { RunNamesCommand(thread, command); });
    };
    queue_graph_->on_context_menu = [this](CQueueHistory* queue, const QPoint& global) {
        PopUp(QueueMenu(queue), global, [this, queue](int command) { RunQueueCommand(queue, command); });
    };
}

// Builds the menu from the item list and runs it modally. An item with children becomes a submenu,
// one with empty text a separator, and the rest become actions that pass their command number to
// run.
void CThreadHistoryBar::PopUp(const std::vector<MenuItem>& items, const QPoint& global,
                              const std::function<void(int)>& run)
{
    QMenu menu(this);
    // Held in a std::function captured by reference so that it can call itself for submenus of any
    // depth.
    std::function<void(QMenu&, const std::vector<MenuItem>&)> add = [&](QMenu& m,
                                                                        const std::vector<MenuItem>& list) {
        for (const MenuItem& item : list) {
            if (!item.children.empty()) {
                add(*m.addMenu(QString::fromStdString(item.text)), item.children);
            } else if (item.text.empty()) {
                m.addSeparator();
            } else {
                QAction* a = m.addAction(QString::fromStdString(item.text));
                // Only items that are on get a check mark box; an item that is off looks like a
                // plain command.
                a->setCheckable(item.checked);
                a->setChecked(item.checked);
                a->setEnabled(item.enabled);
                const int command = item.command;
                connect(a, &QAction::triggered, this, [run, command] { run(command); });
            }
        }
    };
    add(menu, items);
    menu.exec(global);
}

std::vector<CThreadHistoryBar::MenuItem> CThreadHistoryBar::QueueMenu(CQueueHistory* queue) const
{
    std::vector<MenuItem> menu;
    // Without a chip the menu stays empty; the index below would otherwise be -1 cast to a huge
    // size_t.
    if (shown_ < 0)
        return menu;
    if (queue)
        menu.push_back({"&Hide " + queue->display_name, 32876, false, true, {}});
    MenuItem display{"&Display Queue", 0, false, true, {}};
    // Offers just the hidden queues. Each carries its own command id, which RunQueueCommand turns
    // back into the queue through FindByCommandId.
    for (const auto& q : chips_[static_cast<size_t>(shown_)].queues->queues)
        if (!q->displayed)
            display.children.push_back({q->display_name, q->GetCommandId(), false, true, {}});
    if (display.children.empty())
        display.children.push_back({"(empty)", 0, false, false, {}});
    menu.push_back(display);
    menu.push_back({});
    menu.push_back({"&Show Queue Status", 32714, false, true, {}});
    return menu;
}

void CThreadHistoryBar::RunQueueCommand(CQueueHistory* queue, int command)
{
    if (shown_ < 0)
        return;
    CChipQueueHistory* chip = chips_[static_cast<size_t>(shown_)].queues;
    CQueueHistory* shown = nullptr;
    // The fixed commands are tried before the lookup by id. Hiding needs the queue that was
    // clicked, while showing finds its queue from the command alone.
    if (command == 32876 && queue)
        chip->SetDisplayed(queue, false);
    else if (command == 32714 && show_queue_status)
        show_queue_status();
    else if (chip->FindByCommandId(command, shown))
        chip->SetDisplayed(shown, true);
    // Hiding or showing a queue changes the total height, so the graph must recompute its scroll
    // range and not merely repaint.
    queue_graph_->OnQueuesChanged();
    queue_names_->update();
}

std::vector<CThreadHistoryBar::MenuItem> CThreadHistoryBar::GraphMenu() const
{
    std::vector<MenuItem> menu;
    if (shown_ < 0)
        return menu;
    const auto& hit = graph_->LastHit();
    // The entry appears only if the last hit was on a run in state kStateStalled or above, and is
    // greyed while the simulator runs. RunGraphCommand tests the same conditions again, so the two
    // must be changed together.
    if (hit && hit->state >= kStateStalled) {
        menu.push_back({"&Go To Instruction", 32867, false, !running_, {}});
        menu.push_back({});
    }
    const std::vector<MenuItem> rest = ThreadMenu(hit ? hit->thread : nullptr);
    menu.insert(menu.end(), rest.begin(), rest.end());
    return menu;
}

std::vector<CThreadHistoryBar::MenuItem> CThreadHistoryBar::NamesMenu(CThreadHistory* thread) const
{
    std::vector<MenuItem> menu;
    if (shown_ < 0)
        return menu;
    if (thread) {
        menu.push_back({"&Open Thread Window", 32944, false, true, {}});
        menu.push_back({});
    }
    const std::vector<MenuItem> rest = ThreadMenu(thread);
    menu.insert(menu.end(), rest.begin(), rest.end());
    return menu;
}

// The part shared by the graph and names menus. It indexes chips_ without a test, so callers must
// have made sure that a chip is shown. A null thread leaves out the entries that name one.
std::vector<CThreadHistoryBar::MenuItem> CThreadHistoryBar::ThreadMenu(const CThreadHistory* thread) const
{
    std::vector<MenuItem> menu;
    CChipThreadHistory* chip = chips_[static_cast<size_t>(shown_)].threads;
    if (thread) {
        const std::string name = thread->GetName();
        const bool refs = thread->AreReferencesDisplayed();
        const bool labels = thread->AreLabelsDisplayed();
        // The command is chosen by the present state, so picking the entry flips it: 32879 turns
        // references off and 32880 on. For labels 32870 is off and 32869 on. The entry is greyed
        // while the chip-wide display is off.
        menu.push_back(
            {"Display &References for " + name, refs ? 32879 : 32880, refs, chip->ReferencesShown(), {}});
        menu.push_back({"Display &Code Labels for " + name,
                        labels ? 32870 : 32869,
                        labels,
                        chip->CodeLabelsShown(),
                        {}});
        menu.push_back({});
    }
    struct Popup {
        const char* text;
        int base;
    };
    for (Popup p : {Popup{"Dis&play References for", 33012},
                    {"H&ide References for", 33022},
                    {"Displ&ay Code Labels for", 33032},
                    {"Hide Code La&bels for", 33042}}) {
        MenuItem popup{p.text, 0, false, true, {}};
        // The number is the popup's base plus the engine, so showing references for MicroEngine 3
        // is 33012 + 3 = 33015. RunThreadCommand looks the engine up by this number, so the bases
        // must agree with the ids the engines report.
        for (int e = 0; e < CChipThreadHistory::kEngines; ++e)
            popup.children.push_back({"MicroEngine " + std::to_string(e), p.base + e, false, true, {}});
        menu.push_back(popup);
    }
    menu.push_back({});
    menu.push_back({"&Enable Reference Display", 33010, chip->ReferencesShown(), true, {}});
    menu.push_back({"Enable Code &Label Display", 33011, chip->CodeLabelsShown(), true, {}});
    menu.push_back({});
    if (thread)
        menu.push_back({"&Hide " + thread->GetName(), 32875, false, true, {}});
    MenuItem display{"&Display Thread", 0, false, true, {}};
    for (int e = 0; e < CChipThreadHistory::kEngines; ++e)
        for (int c = 0; c < 4; ++c) {
            const CThreadHistory& t = chip->Engine(e).Thread(c);
            if (!t.IsDisplayed())
                display.children.push_back({t.GetName(), t.GetCommandId(), false, true, {}});
        }
    if (display.children.empty())
        display.children.push_back({"(empty)", 0, false, false, {}});
    menu.push_back(display);
    return menu;
}

void CThreadHistoryBar::RunGraphCommand(int command)
{
    if (shown_ < 0)
        return;
    const auto& hit = graph_->LastHit();
    if (command == 32867) {
        // Only a run the thread took part in names an instruction of its own.
        if (hit && hit->state >= kStateStalled && !running_) {
            if (show_execution_point)
                show_execution_point(chips_[static_cast<size_t>(shown_)].name,
                                     hit->thread->GetEngine()->GetNumber(), hit->thread->GetContext(),
                                     hit->address);
            // The cursor is moved to the hit cycle too, and ShowCursor must follow SetCursor so
            // that the read-out, the queue line and the step buttons catch up.
            graph_->SetCursor(hit->cycle);
            ShowCursor();
        }
        return;
    }
    RunThreadCommand(hit ? hit->thread : nullptr, command);
}

void CThreadHistoryBar::RunNamesCommand(CThreadHistory* thread, int command)
{
    if (shown_ < 0)
        return;
    if (command == 32944) {
        if (thread && open_thread_window)
            open_thread_window(chips_[static_cast<size_t>(shown_)].name, thread->GetEngine()->GetNumber(),
                               thread->GetContext());
        return;
    }
    RunThreadCommand(thread, command);
}

// Carries out the commands of ThreadMenu; like it, this method relies on the caller to have
// checked shown_. The thread t is the one clicked, whereas shown_thread is the hidden one that the
// command number itself names.
void CThreadHistoryBar::RunThreadCommand(CThreadHistory* t, int command)
{
    CChipThreadHistory* chip = chips_[static_cast<size_t>(shown_)].threads;
    // Without a thread both numbers are 0, which would mean a real thread. Hence each branch that
    // uses them also tests t.
    const int e = t ? t->GetEngine()->GetNumber() : 0, c = t ? t->GetContext() : 0;
    CMicroEngineHistory* engine = nullptr;
    CThreadHistory* shown_thread = nullptr;
    if ((command == 32869 || command == 32870) && t)
        chip->SetLabelsDisplayed(e, c, command == 32869);
    else if ((command == 32880 || command == 32879) && t)
        chip->SetReferencesDisplayed(e, c, command == 32880);
    else if (command == 32875 && t)
        chip->SetThreadDisplayed(e, c, false);
    else if (chip->FindThreadByCommandId(command, shown_thread))
        chip->SetThreadDisplayed(shown_thread->GetEngine()->GetNumber(), shown_thread->GetContext(), true);
    else if (chip->FindEngineByCommandId(command, engine)) {
        // Four ids lead to the same engine. The first test separates references from labels, and
        // the comparison passed on tells show from hide.
        if (command == engine->GetShowReferencesId() || command == engine->GetHideReferencesId())
            engine->ShowReferences(command == engine->GetShowReferencesId());
        else
            engine->ShowCodeLabels(command == engine->GetShowCodeLabelsId());
    } else if (command == 33010)
        thread_mgr_->SetReferenceDisplay(!thread_mgr_->reference_display);
    else if (command == 33011)
        thread_mgr_->SetCodeLabelDisplay(!thread_mgr_->code_label_display);
    graph_->update();
    thread_names_->update();
}

CThreadHistoryBar::~CThreadHistoryBar() = default;

void CThreadHistoryBar::LoadSettings(const CSettingsStore& store)
{
    settings_.Load(store);
    // The reference colours live in the thread manager and the state colours in the bar, so just
    // the former are read here. SaveSettings must use the same section name.
    LoadReferenceColors(store, "ThreadHistory", thread_mgr_->colors);
    // Setting the boxes from code does not send clicked, so the Show methods connected to it are
    // not run; UpdateVisibility at the end does their work.
    threads_box_->setChecked(settings_.show_threads);
    queues_box_->setChecked(settings_.show_queues);
    graph_->SetColors(state_colors_, thread_mgr_->colors);
    ApplyCycleWidth();
    UpdateVisibility();
}

void CThreadHistoryBar::SaveSettings(CSettingsStore& store) const
{
    settings_.Save(store);
    SaveReferenceColors(store, "ThreadHistory", thread_mgr_->colors);
}

// Replaces the chips and shows none of them. The box stays empty until OnDebugStart fills it.
// ClearChip has to follow at once, since the panes still point into the previous chips' histories.
void CThreadHistoryBar::SetProject(std::vector<Chip> chips)
{
    chips_ = std::move(chips);
    chip_box_->clear();
    ClearChip();
}

void CThreadHistoryBar::ClearChip()
{
    shown_ = -1;
    graph_->SetChip(nullptr);
    queue_graph_->SetChip(nullptr);
    thread_names_->SetThreads(nullptr, nullptr);
    // The graph is passed again along with the null history, because the names pane would
    // otherwise lose its source of geometry.
    queue_names_->SetQueues(nullptr, queue_graph_);
    axis_->SetChip(nullptr);
    EnableControls(false);
    update();
}

// Points every pane at one chip. The index must be valid, as it is not checked. It does not call
// on_chip_selected, so a choice made by code is not reported as the user's.
void CThreadHistoryBar::ShowChip(size_t index)
{
    shown_ = static_cast<int>(index);
    const Chip& c = chips_[index];
    chip_box_->setCurrentIndex(shown_);
    graph_->SetChip(c.threads);
    queue_graph_->SetChip(c.queues);
    thread_names_->SetThreads(c.threads, c.thread_names);
    queue_names_->SetQueues(c.queues, queue_graph_);
    axis_->SetChip(c.threads);
    update();
}

// Returns true only if the view changed; an unknown name and the chip already shown both give
// false.
bool CThreadHistoryBar::SelectChip(const std::string& name)
{
    for (size_t i = 0; i < chips_.size(); ++i)
        if (chips_[i].name == name) {
            if (static_cast<int>(i) == shown_)
                return false;
            ShowChip(i);
            return true;
        }
    return false;
}

void CThreadHistoryBar::OnDebugStart()
{
    // The name is kept because the index is about to be reset and the box refilled. The chip with
    // that name is shown again, or the first one if none matches; among equal names the last wins.
    const std::string shown = shown_ >= 0 ? chips_[static_cast<size_t>(shown_)].name : std::string();
    chip_box_->clear();
    for (const Chip& c : chips_)
        chip_box_->addItem(QString::fromStdString(c.name.empty() ? "<unnamed>" : c.name));
    shown_ = -1;
    if (!chips_.empty()) {
        size_t pick = 0;
        for (size_t i = 0; i < chips_.size(); ++i)
            if (chips_[i].name == shown)
                pick = i;
        ShowChip(pick);
    }
    graph_->SetColors(state_colors_, thread_mgr_->colors);
    graph_->SetHistoryCycles(thread_mgr_->history_cycles);
    ApplyCycleWidth();
    EnableControls(true);
    UpdateVisibility();
    // Measures the names of the chip on show, so it has to come after ShowChip.
    RelayoutLabels();
    // legend_shown_ survives HideLegend but not the user's closing of the legend, so a legend
    // merely hidden comes back with the session.
    if (legend_ && legend_shown_ && isVisible())
        legend_->show();
}

void CThreadHistoryBar::OnCycleUpdate()
{
    // The thread graph goes first, since FollowGraph copies its position and cursor to the other
    // panes.
    graph_->OnCycleUpdate();
    for (const std::string& m : queue_mgr_->TakeBreakMessages())
        AskUser(m, Buttons::Ok, BoxIcon::Warning);
    FollowGraph();
}

// Drops the cached row layout before reloading, so that the graph and the names are laid out from
// the history as it now stands.
void CThreadHistoryBar::RefreshHistory()
{
    if (shown_ >= 0)
        chips_[static_cast<size_t>(shown_)].threads->InvalidateLayout();
    graph_->Reload();
    FollowGraph();
}

// Brings everything beside the thread graph into step with it. It reads the graph's position and
// cursor, so call it after the graph has been updated.
void CThreadHistoryBar::FollowGraph()
{
    // The queues' rows take their heights from capacities the simulator
    // gives once it has initialised the simulation.
    queue_graph_->OnQueuesChanged();
    queue_graph_->SetHorizontalPosition(graph_->HorizontalRange().position);
    axis_->SetGeometry(settings_.cycle_width, thread_mgr_->history_cycles, graph_->HorizontalRange().position,
                       0);
    EnableControls(true);
    ShowCursor();
    UpdateVisibility();
    thread_names_->update();
    queue_names_->update();
    update();
}

void CThreadHistoryBar::SetSimulatorRunning(bool running)
{
    if (running == running_)
        return;
    running_ = running;
    graph_->SetSimulatorRunning(running);
    queue_graph_->SetSimulatorRunning(running);
    // Passing the present flag changes nothing about it, but makes the buttons be worked out
    // again: stepping depends on running_ as well.
    EnableControls(controls_on_);
}

void CThreadHistoryBar::ApplyCycleWidth()
{
    // The thread graph must take the new width first, as the axis and the scroll bars are then set
    // from the range it arrives at. The 4, 4 and 2.0f are the queue graph's margin, gap and scale.
    graph_->SetCycleWidth(settings_.cycle_width);
    queue_graph_->SetGeometry(4, 4, 2.0f, settings_.cycle_width);
    axis_->SetGeometry(settings_.cycle_width, thread_mgr_->history_cycles, graph_->HorizontalRange().position,
                       0);
    SyncScrollBars();
    EnableControls(controls_on_);
}

void CThreadHistoryBar::ZoomIn()
{
    if (settings_.cycle_width >= CThreadHistoryBarSettings::kMaxCycleWidth)
        return;
    ++settings_.cycle_width;
    ApplyCycleWidth();
}

void CThreadHistoryBar::ZoomOut()
{
    if (settings_.cycle_width <= CThreadHistoryBarSettings::kMinCycleWidth)
        return;
    --settings_.cycle_width;
    ApplyCycleWidth();
}

bool CThreadHistoryBar::BackEnabled() const
{
    if (!controls_on_ || running_ || shown_ < 0)
        return false;
    int first = 0, last = 0;
    chips_[static_cast<size_t>(shown_)].threads->GetCycleRange(first, last);
    // Stepping back needs a cycle before the cursor: with a range of 100 to 160 it is off at 100
    // and on from 101. ForwardEnabled is the counterpart, off at 160.
    return first < graph_->Cursor();
}

bool CThreadHistoryBar::ForwardEnabled() const
{
    if (!controls_on_ || running_ || shown_ < 0)
        return false;
    int first = 0, last = 0;
    chips_[static_cast<size_t>(shown_)].threads->GetCycleRange(first, last);
    return graph_->Cursor() < last;
}

void CThreadHistoryBar::StepBack()
{
    // The button's own condition is tested again, so a call from elsewhere cannot step past the
    // first cycle or move the cursor during a run.
    if (!BackEnabled())
        return;
    // A cursor stepped out of sight brings the view along, centred on it.
    const int c = graph_->Cursor() - 1;
    graph_->SetCursor(c);
    if (c < history_geometry::FirstVisibleCycle(graph_->Axis()))
        CentreOn(c);
    ShowCursor();
    ShowCursorInstructions();
}

void CThreadHistoryBar::CentreOn(int cycle)
{
    // Through the scroll bar, so that the queue graph and the axis follow.
    SyncScrollBars();
    // The ranges are synchronised first because the bar cuts a value down to its range, and an
    // outdated range could stop it short. Signals are live here on purpose: valueChanged is what
    // moves the graphs and the axis.
    hbar_->setValue(history_geometry::CentredPosition(graph_->Axis(), cycle, graph_->width(),
                                                      graph_->HorizontalRange().largest));
}

void CThreadHistoryBar::StepForward()
{
    if (!ForwardEnabled())
        return;
    const int c = graph_->Cursor() + 1;
    graph_->SetCursor(c);
    if (c > history_geometry::LastVisibleCycle(graph_->Axis(), graph_->width()))
        CentreOn(c);
    ShowCursor();
    ShowCursorInstructions();
}

// Reports, for the cursor's cycle, each instruction that InstructionsAt finds, one call per entry.
// It is called when the cursor settles or is stepped, not during a drag.
void CThreadHistoryBar::ShowCursorInstructions()
{
    if (shown_ < 0 || !show_history_instruction)
        return;
    const Chip& chip = chips_[static_cast<size_t>(shown_)];
    for (const history_geometry::Instruction& i :
         history_geometry::InstructionsAt(*chip.threads, graph_->Cursor()))
        show_history_instruction(chip.name, i.engine, i.context, i.address);
}

void CThreadHistoryBar::SyncScrollBars()
{
    // The bars are being set from the graph, so their signals are held back; otherwise a new range
    // or value would scroll the graph in return.
    const QSignalBlocker hb(hbar_), vb(vbar_);
    hbar_->setRange(0, graph_->HorizontalRange().largest);
    hbar_->setPageStep(std::max(1, graph_->width()));
    // One line is five cycles, whatever the zoom: at a width of 3 the step is 15 pixels.
    hbar_->setSingleStep(5 * settings_.cycle_width);
    hbar_->setValue(graph_->HorizontalRange().position);
    vbar_->setRange(0, graph_->VerticalRange().largest);
    vbar_->setPageStep(std::max(1, graph_->height()));
    vbar_->setSingleStep(11);
    vbar_->setValue(graph_->VerticalRange().position);
}

// Spreads the thread graph's cursor to the read-out, the queue graph's line and the step buttons,
// then reports it. Code that moves the cursor calls this afterwards.
void CThreadHistoryBar::ShowCursor()
{
    SyncScrollBars();
    const QString text = QString::number(graph_->Cursor());
    cursor_->setText(text);
    queue_graph_->SetCursorLine(graph_->Cursor());
    // The cursor may have reached or left an end of the range, which switches the step buttons.
    EnableControls(controls_on_);
    if (on_cursor_cycle)
        on_cursor_cycle(graph_->Cursor());
}

QString CThreadHistoryBar::CursorText() const
{
    return cursor_->text();
}

void CThreadHistoryBar::ShowLegend()
{
    // One legend for the window's life: later requests show it again.
    if (!legend_) {
        // Created without a Qt parent, so the unique_ptr alone owns it and it goes when the bar
        // does.
        legend_ = std::make_unique<CHistoryLegendWnd>();
        legend_->setWindowFlag(Qt::Tool);
        legend_->on_closed = [this] { legend_shown_ = false; };
    }
    // Set on each request, so a legend that is shown again has the colours now in use.
    legend_->SetColors(state_colors_, thread_mgr_->colors);
    legend_shown_ = true;
    legend_->show();
    legend_->raise();
}

void CThreadHistoryBar::HideLegend()
{
    // Hidden, not closed: it stays marked shown for the next session.
    if (legend_)
        legend_->hide();
}

// For changes that move rows. The cached layout must be dropped before the repaint, or both panes
// would be drawn with the former positions.
void CThreadHistoryBar::RelayoutRows()
{
    if (shown_ >= 0)
        chips_[static_cast<size_t>(shown_)].threads->InvalidateLayout();
    graph_->update();
    thread_names_->update();
}

int CThreadHistoryBar::ThreadNamesWidth() const
{
    return thread_names_->minimumWidth();
}

void CThreadHistoryBar::RelayoutLabels()
{
    // The widest display name of the chip's 24 threads, shown or not.
    int widest = 0;
    if (shown_ >= 0) {
        const Chip& c = chips_[static_cast<size_t>(shown_)];
        const QFontMetrics metrics = thread_names_->fontMetrics();
        for (int e = 0; e < CChipThreadHistory::kEngines; ++e)
            for (int t = 0; t < 4; ++t) {
                // The same choice of name as in the names pane's painting; if they differed, the
                // width would be measured for text that is not drawn.
                const std::string name =
                    c.thread_names ? c.thread_names(e, t) : c.threads->Engine(e).Thread(t).GetName();
                widest = std::max(widest, metrics.horizontalAdvance(QString::fromStdString(name)));
            }
    }
    // Names are written 2 pixels in; the pane keeps room for them.
    thread_names_->setMinimumWidth(std::max(100, widest + 2 + 2));
    thread_names_->update();
    graph_->update();
}

// Stores the state colours in the bar and the reference colours in the manager, then passes both
// to the graph and to the legend if one has been made.
void CThreadHistoryBar::ApplyColors(const CExecStateColors& states, const CReferenceColors& references)
{
    state_colors_ = states;
    thread_mgr_->colors = references;
    graph_->SetColors(state_colors_, thread_mgr_->colors);
    if (legend_)
        legend_->SetColors(state_colors_, thread_mgr_->colors);
    update();
}

bool CThreadHistoryBar::ZoomInEnabled() const
{
    return controls_on_ && settings_.cycle_width < CThreadHistoryBarSettings::kMaxCycleWidth;
}

bool CThreadHistoryBar::ZoomOutEnabled() const
{
    return controls_on_ && settings_.cycle_width > CThreadHistoryBarSettings::kMinCycleWidth;
}

void CThreadHistoryBar::EnableControls(bool on)
{
    // Must be set before the four tests below, which read it. Each button then adds its own limit,
    // so on permits the controls but does not force them on.
    controls_on_ = on;
    zoom_in_->setEnabled(ZoomInEnabled());
    zoom_out_->setEnabled(ZoomOutEnabled());
    back_->setEnabled(BackEnabled());
    forward_->setEnabled(ForwardEnabled());
}

void CThreadHistoryBar::SetShowThreads(bool on)
{
    // The setting is the source of truth and the box is made to match it, so this works both for a
    // click and for a call from code.
    settings_.show_threads = on;
    threads_box_->setChecked(on);
    UpdateVisibility();
}

void CThreadHistoryBar::SetShowQueues(bool on)
{
    settings_.show_queues = on;
    queues_box_->setChecked(on);
    UpdateVisibility();
}

// The user's choice alone is not enough: the manager must be enabled and collecting too. If the
// choice is on but this is false, a note takes the place of the panes.
bool CThreadHistoryBar::ThreadPanesVisible() const
{
    return settings_.show_threads && thread_mgr_->collecting_enabled && thread_mgr_->enabled;
}

bool CThreadHistoryBar::QueuePanesVisible() const
{
    return settings_.show_queues && queue_mgr_->collecting_enabled && queue_mgr_->enabled;
}

// Uses the same conditions and wording as paintEvent, so the two have to be changed together.
std::vector<std::string> CThreadHistoryBar::DisabledNotes() const
{
    std::vector<std::string> notes;
    if (settings_.show_threads && !ThreadPanesVisible())
        notes.emplace_back("Thread History collecting is disabled.");
    if (settings_.show_queues && !QueuePanesVisible())
        notes.emplace_back("Queue History collecting is disabled.");
    return notes;
}

void CThreadHistoryBar::UpdateVisibility()
{
    graph_->setVisible(ThreadPanesVisible());
    thread_names_->setVisible(ThreadPanesVisible());
    queue_graph_->setVisible(QueuePanesVisible());
    queue_names_->setVisible(QueuePanesVisible());
    queue_vbar_->setVisible(QueuePanesVisible());
    // The notes are painted on the bar itself, where the hidden panes would be, so the bar needs a
    // repaint too.
    update();
}

void CThreadHistoryBar::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const int top = axis_->geometry().bottom();
    const int h = height() - top;
    p.setPen(Qt::black);
    if (settings_.show_threads && !ThreadPanesVisible())
        p.drawText(20, top + (settings_.show_queues ? h / 4 : h / 2),
                   "Thread History collecting is disabled.");
    if (settings_.show_queues && !QueuePanesVisible())
        p.drawText(20, top + (settings_.show_threads ? 3 * (h / 4) : h / 2),
                   "Queue History collecting is disabled.");
}

// ---- CQueueBreakpointDlg ----

CQueueBreakpointDlg::CQueueBreakpointDlg(const CQueueHistory& queue, QWidget* parent)
    : QDialog(parent), threshold_(new QSpinBox(this)), enabled_(new QCheckBox("Enabled", this)),
      rises_(new QCheckBox("Break when # of entries rises to threshold.", this)),
      falls_(new QCheckBox("Break when # of entries falls below threshold.", this)),
      remove_(new QPushButton("Remove", this))
{
    setWindowTitle("Queue Breakpoint");
    // A queue without a breakpoint starts at its near-full level.
    CQueueBreakpointSettings s;
    s.threshold = queue.GetNearFullLevel();
    if (queue.has_breakpoint)
        s = queue.breakpoint;
    // The range comes before the value because a spin box cuts values to its range, which is 0 to
    // 99 at first: a threshold of 200 would become 99. A capacity of 0 still gives the valid range
    // 1 to 1.
    threshold_->setRange(1, std::max(1, queue.GetCapacity()));
    threshold_->setValue(s.threshold);
    threshold_->setAlignment(Qt::AlignCenter);
    enabled_->setChecked(s.enabled);
    rises_->setChecked(s.break_if_rises_to);
    falls_->setChecked(s.break_if_falls_below);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QString::fromStdString(queue.display_name + " queue"), this));
    layout->addWidget(threshold_);
    layout->addWidget(enabled_);
    layout->addWidget(rises_);
    layout->addWidget(falls_);
    QHBoxLayout* buttons = OkCancelRow(this);
    buttons->addWidget(remove_);
    layout->addLayout(buttons);
    connect(remove_, &QPushButton::clicked, this, [this] {
        // Remove closes the dialog with the same result code as OK, so this flag is what tells the
        // two apart. It must be set before accept().
        removed_ = true;
        accept();
    });
}

CQueueBreakpointSettings CQueueBreakpointDlg::Result() const
{
    // The values are matched to the fields by position, with falls before rises, the reverse of
    // their order in the dialog. A change to the struct's field order must be repeated here.
    return {enabled_->isChecked(), threshold_->value(), falls_->isChecked(), rises_->isChecked()};
}

// Builds the sheet for all chips, not just the one shown, and leaves it to the caller to run it.
// The sheet gets the addresses of the engines' label lists, so the histories must outlive it.
std::unique_ptr<CCustomizeHistorySheet> CThreadHistoryBar::MakeCustomizeSheet()
{
    std::vector<CCodeLabelsEditor::Chip> chips;
    for (const Chip& chip : chips_) {
        CCodeLabelsEditor::Chip c{chip.name, {}};
        for (int e = 0; e < CChipThreadHistory::kEngines; ++e) {
            // Copied so that the callback holds its own source and does not refer to the loop's
            // chip. With no source set, the callback returns false and leaves labels untouched.
            auto source = chip.source_labels;
            c.engines.push_back(
                {"MicroEngine " + std::to_string(e), &chip.threads->Engine(e).Labels(),
                 [source, e](std::vector<CCodeLabel>& labels) { return source && source(e, labels); }});
        }
        chips.push_back(std::move(c));
    }
    auto sheet =
        std::make_unique<CCustomizeHistorySheet>(state_colors_, thread_mgr_->colors, std::move(chips), this);
    CCustomizeHistorySheet* s = sheet.get();
    // The raw pointer is sound because the callback is stored in the very sheet it points to.
    // Capturing the unique_ptr is not possible, as it is returned to the caller.
    sheet->on_apply = [this, s] { TakeCustomized(*s); };
    return sheet;
}

// Runs on apply. Colours are taken from the sheet and spread first, then the layouts of all chips
// are dropped, since labels may have been edited for chips not on show.
void CThreadHistoryBar::TakeCustomized(const CCustomizeHistorySheet& sheet)
{
    CExecStateColors states;
    CReferenceColors refs;
    sheet.Colors()->GetColors(states, refs);
    ApplyColors(states, refs);
    if (state_colors_chosen)
        state_colors_chosen(states);
    // New labels change the room above the rows.
    for (const Chip& chip : chips_)
        chip.threads->InvalidateLayout();
    RelayoutRows();
}
