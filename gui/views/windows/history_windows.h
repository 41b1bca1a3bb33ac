// The run-state windows: the thread history graph, its legend and the
// Thread Status window. Each is a plain widget the main frame docks; they
// read the collectors on the GUI thread under the collectors' locks, and
// any message box goes through the host's prompt.
#pragma once

#include "gui/views/exec_state_colors.h"
#include "gui/views/history_geometry.h"
#include "gui/views/history_options.h"
#include "gui/views/thread_history.h"

#include <QFont>
#include <QPen>
#include <QWidget>

#include <array>
#include <functional>
#include <optional>
#include <string>

class QDialog;
class QPainter;
class QPixmap;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

// A dialog's "OK" (the default) and "Cancel" buttons in a row, right-aligned,
// accepting and rejecting the dialog.
QHBoxLayout* OkCancelRow(QDialog* dialog);

QColor FromColorRef(uint32_t colorref);

// Pens of the graph and the legend: thread states are drawn 3 pixels wide
// in the legend, the given width in the graph; references 1 pixel.
QPen StatePen(int state, const CExecStateColors& colors, int width);
QPen ReferencePen(int unit, const CReferenceColors& colors, bool receive_request);

// A tooltip event of a pane: shows the pane's text for the point, or hides
// the tip where there is none.
template <typename TipAt>
void ShowPaneTip(QEvent* tooltip_event, QWidget* pane, TipAt tip_at);

class CThreadHistoryWnd : public QWidget {
public:
    explicit CThreadHistoryWnd(QWidget* parent = nullptr);

    void SetChip(CChipThreadHistory* chip);
    void SetColors(const CExecStateColors& states, const CReferenceColors& references);
    void SetCycleWidth(int width);
    void SetHistoryCycles(int cycles);
    void SetSimulatorRunning(bool running) { running_ = running; }
    void SetHexadecimal(bool on) { hexadecimal_ = on; }
    // Message 1135: new cycles were sampled. Lays out, follows the newest
    // cycle, and shows what the collectors could not report themselves.
    void OnCycleUpdate();
    // After a stop or a reset: the cycle range read again, the view at the
    // oldest cycle held and the cursor at 0 until the next paint, which
    // moves it to the newest cycle (and tells on_cursor_moved).
    void Reload();

    history_geometry::ScrollRange HorizontalRange() const { return hrange_; }
    history_geometry::ScrollRange VerticalRange() const { return vrange_; }
    void SetHorizontalPosition(int position);
    void SetVerticalPosition(int position);
    const history_geometry::Axis& Axis() const { return axis_; }
    int Cursor() const { return cursor_; }
    // The user let go of the cursor (the release after a drag or a double
    // click): the code windows show the words of that cycle.
    std::function<void(int cycle)> on_cursor_settled;
    void SetCursor(int cycle);
    // Told when the user moved the cursor (drag or double click) and when
    // a paint after Reload moved it to the newest cycle.
    std::function<void(int cycle)> on_cursor_moved;
    // The text the hover tip shows at a client point; empty for none.
    std::string TipAt(const QPoint& p) const;
    // The last right click's hit.
    const std::optional<history_geometry::Hit>& LastHit() const { return hit_; }
    // Called after a right click has been hit-tested, with the point on the
    // screen: the window shows its menu there.
    std::function<void(const QPoint& global)> on_context_menu;

    // The values the graph gives the chip's row layout.
    static constexpr int kLabelGap = 4, kRowPitch = 10, kLabelSpacing = 5, kLaneHeight = 10, kTopOffset = 5;

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    bool event(QEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;

private:
    void Relayout();
    void Rescroll();
    void DrawThread(QPainter& p, CMicroEngineHistory& engine, CThreadHistory& t, const QRect& area);
    void DrawReferences(QPainter& p, CThreadHistory& t, int y, const QRect& area);
    void DrawLabels(QPainter& p, CMicroEngineHistory& engine, const CThreadHistorySegment& run, int y,
                    int half_label, const QRect& area);

    CChipThreadHistory* chip_ = nullptr;
    CExecStateColors state_colors_;
    CReferenceColors ref_colors_;
    history_geometry::Axis axis_;
    history_geometry::ScrollRange hrange_, vrange_;
    int history_cycles_ = kDefaultHistoryCycles;
    int last_cycle_ = 0;
    int cursor_ = 0;
    int state_line_width_ = 2;
    int label_height_ = 12;
    QFont label_font_, reference_font_;
    bool running_ = false;
    bool hexadecimal_ = true;
    std::optional<history_geometry::Hit> hit_;
    bool dragging_ = false;
    bool settle_on_release_ = false;
    bool cursor_to_newest_ = false;  // set by Reload, done by the next paint
    // The held cycle under a client x, never beyond the newest.
    int CycleUnder(int x) const;
};

// "Thread History Legend": a sample line beside each thread state and each
// reference type, and each reference event's mark.
class CHistoryLegendWnd : public QWidget {
public:
    explicit CHistoryLegendWnd(QWidget* parent = nullptr);
    void SetColors(const CExecStateColors& states, const CReferenceColors& references);
    // How a row's sample is drawn left of its text: a line; the issue
    // stem's corner; a line with an event mark at its middle; the signalled
    // mark on a dotted line with its stem; the consumed wait's corner; the
    // superseded mark at the end of a dotted line.
    enum Sample { kLine, kStart, kMark, kSignalled, kConsumed, kSuperseded };
    // Rows top to bottom: their texts and the pens of their samples.
    struct Row {
        const char* text;
        QPen pen;
        int mark;  // 0 none, else the event mark drawn on the line
        Sample sample = kLine;
    };
    const std::vector<Row>& Rows() const { return rows_; }
    // The text beside a row's sample; the sample is placed by it.
    QLabel* Text(size_t row) const { return texts_.at(row); }
    QPushButton* CloseButton() const { return close_; }
    // Its Close: the window no longer brings it back at a debug start.
    std::function<void()> on_closed;

protected:
    void closeEvent(QCloseEvent* e) override;

private:
    void BuildRows();
    void PaintSamples(QPainter& p);
    CExecStateColors states_;
    CReferenceColors refs_;
    std::vector<Row> rows_;
    std::vector<QLabel*> texts_;
    QPushButton* close_ = nullptr;
};

// The Thread Status window's tree: an engine row per microengine with a row
// per thread; PCs, condition codes and event names.
class CThreadStatusWnd : public QWidget {
public:
    explicit CThreadStatusWnd(QWidget* parent = nullptr);
    // Engine titles and thread display names of the shown chip; an empty
    // list shows no chip.
    void SetChip(const std::vector<std::string>& engine_titles,
                 const std::vector<std::array<std::string, 4>>& thread_names);
    void UpdateEngineStatus(int engine, int from_arbiter, int active_context, const std::array<int, 4>& pcs,
                            std::optional<std::array<bool, 3>> carry_zero_negative);
    void UpdateThreadSignals(int engine, const std::array<uint32_t, 4>& trigger_masks,
                             const std::array<uint32_t, 4>& enabled_signals);
    QTreeWidget* Tree() const { return tree_; }
    // The images of the thread rows' name column.
    static constexpr int kImageWidth = 13, kImageHeight = 11;
    static QPixmap StatusImage(int index);

    enum Column { kName = 0, kPc = 1, kConditionCodes = 2, kSignalled = 3, kWakeup = 4 };

private:
    static void SetImage(QTreeWidgetItem* item, int index);
    QTreeWidget* tree_;
    struct EngineStatus {
        bool has_status = false;
        int active = 0;
        int pc = 0;
    };
    std::vector<EngineStatus> status_;
};

#include <QHelpEvent>
#include <QToolTip>

template <typename TipAt>
void ShowPaneTip(QEvent* tooltip_event, QWidget* pane, TipAt tip_at)
{
    auto* help = static_cast<QHelpEvent*>(tooltip_event);
    const std::string tip = tip_at(help->pos());
    if (tip.empty())
        QToolTip::hideText();
    else
        QToolTip::showText(help->globalPos(), QString::fromStdString(tip), pane);
}
