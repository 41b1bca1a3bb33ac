// The Thread History window: a row of controls over the cycle axis, the
// thread graph with its names pane and the queue graph with its names
// pane, for one chip at a time. The main frame docks it and drives it.
#pragma once

#include "gui/views/history_options.h"
#include "gui/views/queue_history.h"
#include "gui/views/windows/history_windows.h"

#include <QDialog>
#include <QWidget>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QScrollBar;
class QToolButton;
class CSettingsStore;
class CCustomizeHistorySheet;

// The queue bar graphs of one chip.
class CQueueHistoryWnd : public QWidget {
public:
    explicit CQueueHistoryWnd(QWidget* parent = nullptr);
    void SetChip(CChipQueueHistory* chip);
    void SetGeometry(int margin, int gap, float scale, int cycle_width);
    void SetHorizontalPosition(int position);
    int HorizontalPosition() const { return position_; }
    // The rows scroll on their own: the range covers the displayed queues'
    // total height, a page being the pane's height. Recomputed on a size
    // change, a new chip or geometry, and after a queue was shown or hidden
    // (OnQueuesChanged); on_vertical_range tells the bar.
    history_geometry::ScrollRange VerticalRange() const { return vrange_; }
    void SetVerticalPosition(int position);
    void OnQueuesChanged();
    std::function<void()> on_vertical_range;
    // The history cursor the thread graph shares: its line is drawn here
    // too, and a drag or a double click here moves it (not while the
    // simulator runs).
    void SetCursorLine(int cycle);
    int CursorLine() const { return cursor_; }
    void SetSimulatorRunning(bool running) { running_ = running; }
    std::function<void(int cycle)> on_cursor_moved;
    std::function<void(int cycle)> on_cursor_settled;
    std::string TipAt(const QPoint& p) const;
    // The queue under a client y; none where no row is.
    CQueueHistory* QueueAt(int y) const;
    // Called on a right click with the queue under the pointer (or none)
    // and the point on the screen.
    std::function<void(CQueueHistory* queue, const QPoint& global)> on_context_menu;
    int margin = 4, gap = 4;
    float scale = 2.0f;

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    bool event(QEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;

private:
    void Rescroll();
    // The cycle under a client x, within the held cycles; false without
    // any.
    bool CycleAt(int x, int& cycle) const;
    int CursorX(int first) const { return cycle_width_ * (cursor_ - first) + cycle_width_ / 2 - position_; }

    CChipQueueHistory* chip_ = nullptr;
    int cycle_width_ = 5;
    int position_ = 0;
    history_geometry::ScrollRange vrange_;
    int cursor_ = 0;
    bool running_ = false;
    bool dragging_ = false;
    bool settle_on_release_ = false;
};

// Names left of the graphs: the displayed threads' names at their lines,
// every other engine's band shaded; or the displayed queues' names.
class CNamesPane : public QWidget {
public:
    explicit CNamesPane(QWidget* parent = nullptr);
    void SetThreads(CChipThreadHistory* chip, std::function<std::string(int engine, int context)> names);
    void SetQueues(CChipQueueHistory* chip, const CQueueHistoryWnd* graph);
    // The thread graph's vertical position, which the thread names follow.
    void SetVerticalPosition(int position) { position_ = position, update(); }
    // A right click on the thread names, with the thread whose name is
    // under the pointer (or none) and the point on the screen.
    std::function<void(CThreadHistory* thread, const QPoint& global)> on_thread_menu;

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* e) override;

private:
    CChipThreadHistory* threads_ = nullptr;
    std::function<std::string(int, int)> names_;
    CChipQueueHistory* queues_ = nullptr;
    const CQueueHistoryWnd* queue_graph_ = nullptr;
    int position_ = 0;
};

// Numbered ticks over the graphs.
class CCycleMarksWnd : public QWidget {
public:
    explicit CCycleMarksWnd(QWidget* parent = nullptr);
    void SetChip(CChipThreadHistory* chip) { chip_ = chip, update(); }
    void SetGeometry(int cycle_width, int history_cycles, int position, int left_offset);
    int Step() const;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    CChipThreadHistory* chip_ = nullptr;
    int cycle_width_ = 5, history_cycles_ = 1000, position_ = 0, left_offset_ = 0;
};

class CThreadHistoryBar : public QWidget {
public:
    // One chip as the window shows it.
    struct Chip {
        std::string name;
        CChipThreadHistory* threads;
        CChipQueueHistory* queues;
        std::function<std::string(int engine, int context)> thread_names;
        // Every label of an engine's microcode, for the Customize sheet's
        // Code Labels page; false (or none) without debug information.
        std::function<bool(int engine, std::vector<CCodeLabel>& labels)> source_labels = nullptr;
    };

    CThreadHistoryBar(CThreadHistoryMgr* threads, CQueueHistoryMgr* queues, QWidget* parent = nullptr);
    ~CThreadHistoryBar() override;

    // The settings are read once, when the window is made, and written back
    // by SaveSettings (when the window goes).
    void LoadSettings(const CSettingsStore& store);
    void SaveSettings(CSettingsStore& store) const;

    void SetProject(std::vector<Chip> chips);
    void ClearChip();
    void OnDebugStart();
    // Message 1135: new cycles were sampled.
    void OnCycleUpdate();
    // After a stop or a reset: the graph reloads from the chip's history
    // (its view back at the oldest cycle held), the controls are enabled
    // and the window redrawn.
    void RefreshHistory();
    bool SelectChip(const std::string& name);
    // Told when the user picks a chip here, so the other run-state windows
    // follow.
    std::function<void(const std::string& name)> on_chip_selected;
    // Told the cursor cycle whenever it changes (the Queue Status window
    // shows that cycle).
    std::function<void(int cycle)> on_cursor_cycle;
    void SetSimulatorRunning(bool running);

    void ZoomIn();
    void ZoomOut();
    void StepBack();
    void StepForward();
    void ShowLegend();
    void SetShowThreads(bool on);
    void SetShowQueues(bool on);
    // "Customize...": the sheet over the shown colours and the chips' code
    // labels; its OK or Apply takes both over (TakeCustomized).
    std::unique_ptr<CCustomizeHistorySheet> MakeCustomizeSheet();
    void TakeCustomized(const CCustomizeHistorySheet& sheet);
    // The Customize sheet's OK: the graph, the manager and an open legend
    // take the new colours.
    void ApplyColors(const CExecStateColors& states, const CReferenceColors& references);
    // The thread-state colours are the debug manager's (the code windows
    // draw with them too): the Customize sheet's choice goes there, and
    // comes back through ApplyColors.
    std::function<void(const CExecStateColors&)> state_colors_chosen;
    // The session ended: the legend goes with it, and comes back at the
    // next debug start when it was shown.
    void HideLegend();
    bool LegendMarkedShown() const { return legend_shown_; }
    // A thread got a new name: the names pane is measured again.
    void RelayoutLabels();
    // A thread was shown or hidden elsewhere: the rows are laid out again.
    void RelayoutRows();
    int ThreadNamesWidth() const;
    const CExecStateColors& StateColors() const { return state_colors_; }

    // The thread graph's right-click menu for the last hit: the window's
    // own items, top to bottom. A separator has no text and no command.
    struct MenuItem {
        std::string text;
        int command = 0;
        bool checked = false;
        bool enabled = true;
        std::vector<MenuItem> children;
    };
    std::vector<MenuItem> GraphMenu() const;
    void RunGraphCommand(int command);
    // The thread names pane's menu for the thread whose name was
    // right-clicked (or none): "&Open Thread Window" first, then the
    // thread items of the graph's menu.
    std::vector<MenuItem> NamesMenu(CThreadHistory* thread) const;
    void RunNamesCommand(CThreadHistory* thread, int command);
    // "&Go To Instruction": the thread's code window shows the word as its
    // execution point. The chip is the shown one, by name.
    std::function<void(const std::string& chip, int engine, int context, int address)> show_execution_point;
    // The history cursor settled on a cycle: an open code window of each
    // thread sampled then marks the word it was at.
    std::function<void(const std::string& chip, int engine, int context, int address)>
        show_history_instruction;
    void ShowCursorInstructions();
    // "&Open Thread Window".
    std::function<void(const std::string& chip, int engine, int context)> open_thread_window;
    // The queue graph's menu for the queue under the pointer (or none).
    std::vector<MenuItem> QueueMenu(CQueueHistory* queue) const;
    void RunQueueCommand(CQueueHistory* queue, int command);
    // "&Show Queue Status": the main frame shows that window.
    std::function<void()> show_queue_status;

    int CycleWidth() const { return settings_.cycle_width; }
    CThreadHistoryWnd* Graph() const { return graph_; }
    QScrollBar* HorizontalBar() const { return hbar_; }
    QScrollBar* VerticalBar() const { return vbar_; }
    QScrollBar* QueueVerticalBar() const { return queue_vbar_; }
    CQueueHistoryWnd* QueueGraph() const { return queue_graph_; }
    CNamesPane* ThreadNames() const { return thread_names_; }
    CNamesPane* QueueNames() const { return queue_names_; }
    CHistoryLegendWnd* Legend() const { return legend_.get(); }
    QString CursorText() const;
    bool ZoomInEnabled() const;
    bool ZoomOutEnabled() const;
    bool BackEnabled() const;
    bool ForwardEnabled() const;
    bool ThreadPanesVisible() const;
    bool QueuePanesVisible() const;
    // The note painted where a switched-off history would be; empty when
    // none is.
    std::vector<std::string> DisabledNotes() const;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    void ShowChip(size_t index);
    void UpdateVisibility();
    void EnableControls(bool on);
    void ApplyCycleWidth();
    void ShowCursor();
    // The axis, the queue graph, the controls and the panes take the
    // graph's new range and cursor.
    void FollowGraph();
    void CentreOn(int cycle);
    // The scroll bars take the graph's ranges; moving them moves the graph,
    // the queue graph and the axis together.
    void SyncScrollBars();
    // The thread items of both thread panes' menus, for the thread under
    // the pointer (or none).
    std::vector<MenuItem> ThreadMenu(const CThreadHistory* thread) const;
    void RunThreadCommand(CThreadHistory* thread, int command);
    void PopUp(const std::vector<MenuItem>& items, const QPoint& global, const std::function<void(int)>& run);

    CThreadHistoryMgr* thread_mgr_;
    CQueueHistoryMgr* queue_mgr_;
    CThreadHistoryBarSettings settings_;
    CExecStateColors state_colors_;
    std::vector<Chip> chips_;
    int shown_ = -1;
    bool running_ = false;
    bool controls_on_ = false;
    QComboBox* chip_box_;
    QCheckBox* threads_box_;
    QCheckBox* queues_box_;
    QPushButton* legend_button_;
    QToolButton *zoom_in_, *zoom_out_, *back_, *forward_;
    QLabel* cursor_;
    QScrollBar* hbar_;
    QScrollBar* vbar_;
    QScrollBar* queue_vbar_;
    CCycleMarksWnd* axis_;
    CNamesPane* thread_names_;
    CThreadHistoryWnd* graph_;
    CNamesPane* queue_names_;
    CQueueHistoryWnd* queue_graph_;
    std::unique_ptr<CHistoryLegendWnd> legend_;
    bool legend_shown_ = false;
};

class QSpinBox;

// "Queue Breakpoint": a queue's breakpoint threshold and when it fires. On
// OK the caller removes the breakpoint when Removed(), else sets Result().
class CQueueBreakpointDlg : public QDialog {
public:
    explicit CQueueBreakpointDlg(const CQueueHistory& queue, QWidget* parent = nullptr);
    CQueueBreakpointSettings Result() const;
    bool Removed() const { return removed_; }
    QSpinBox* Threshold() const { return threshold_; }
    QCheckBox* EnabledBox() const { return enabled_; }
    QCheckBox* RisesBox() const { return rises_; }
    QCheckBox* FallsBox() const { return falls_; }
    QPushButton* RemoveButton() const { return remove_; }

private:
    QSpinBox* threshold_;
    QCheckBox *enabled_, *rises_, *falls_;
    QPushButton* remove_;
    bool removed_ = false;
};
