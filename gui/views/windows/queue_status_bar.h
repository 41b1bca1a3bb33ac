// The Queue Status window: what the selected chip's SDRAM, SRAM and ZE Rav
// interface queues held at the Thread History window's cursor cycle, one
// tree per unit, a row per queue and under it a row per entry with the
// decoded reference. From the trees' menu the user sets and edits queue
// breakpoints and goes to the instruction that issued an entry.
#pragma once

#include "gui/views/queue_history.h"
#include "gui/views/queue_status.h"

#include <QDockWidget>
#include <QTreeWidget>

#include <array>
#include <functional>
#include <string>
#include <vector>

class CChip;
class CQueueStatusCtrlBar;
class CRunStatePanel;
class CSettingsStore;
class QCheckBox;
class QComboBox;
class QLabel;
class QMenu;
class QToolButton;

// One chip as the window shows it.
struct CQueueStatusChip {
    std::string name;
    CChip* chip = nullptr;
    CChipQueueHistory* queues = nullptr;
    std::function<std::string(int engine, int context)> thread_name;
};

// What the last right button press hit.
struct QueueStatusTarget {
    bool is_queue = false;
    bool is_entry = false;
    CQueueHistory* queue = nullptr;
    int entry = 0;
    class CQueueStatusTree* tree = nullptr;
    QTreeWidgetItem* row = nullptr;
};

class CQueueStatusTree : public QTreeWidget {
public:
    // Images of column 0.
    enum Image : int { kBlank = 0, kMarked = 1, kBreakpoint = 2, kDisabledBreakpoint = 3 };
    CQueueStatusTree(queue_status::Tree kind, QWidget* parent = nullptr);
    queue_status::Tree Kind() const { return kind_; }

    void SetChip(const CQueueStatusChip* chip);
    void SetCycle(int cycle);
    int Cycle() const { return cycle_; }
    void UpdateQueueItem(QTreeWidgetItem* row);
    void ShowBreakpointIcon(CQueueHistory* queue, QTreeWidgetItem* row);
    void ShowAllBreakpointIcons();
    void MarkEntry(QTreeWidgetItem* row);
    void ClearEntryMark();
    QTreeWidgetItem* MarkedEntry() const { return marked_; }
    static CQueueHistory* QueueOf(QTreeWidgetItem* row);
    static int ImageOf(QTreeWidgetItem* row);
    // The target of a press at a row (none: outside every row).
    QueueStatusTarget TargetAt(QTreeWidgetItem* row);
    // An entry that cannot be decoded; shown once per update.
    std::function<void(const std::string& message)> report;
    std::function<void(const QueueStatusTarget&)> on_target;
    // The context menu's owner (the window).
    std::function<void(const QPoint& global)> on_context_menu;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void ShowEntry(QTreeWidgetItem* row, CQueueHistory& queue, int entry);
    void ClearEntryRow(QTreeWidgetItem* row);
    QTreeWidgetItem* AddRow(QTreeWidgetItem* parent, int data);
    void SetImage(QTreeWidgetItem* row, int image);
    const std::vector<CQueueHistory*>* Queues() const;

    queue_status::Tree kind_;
    const CQueueStatusChip* chip_ = nullptr;
    int cycle_ = 0;
    QTreeWidgetItem* marked_ = nullptr;
    bool reported_ = false;
};

class CQueueStatusCtrlBar : public QDockWidget {
public:
    enum Control : int {
        kChipBox = 1395,
        kShowSdram = 1391,
        kShowSram = 1392,
        kShowQzbi = 1398,
        kLeftArrow = 1394,
        kRightArrow = 1393,
        kGoToInstruction = 32967,
        kInsertRemoveBreakpoint = 32968,
        kEnableDisableBreakpoint = 32969,
        kBreakpointProperties = 32970
    };
    explicit CQueueStatusCtrlBar(QWidget* parent = nullptr);

    // "QueueStatus": read when the window is made, written when it goes.
    void LoadSettings(const CSettingsStore& store);
    void SaveSettings(CSettingsStore& store) const;

    void SetProject(std::vector<CQueueStatusChip> chips);
    void ClearChip();
    bool SelectChip(CChip* chip);
    void SelectChipFromPeer(CChip* chip);
    CChip* SelectedChip() const;
    void OnDebugStart();
    void RefreshStatus();
    void EnableCycleButtons(bool enable);
    // The Thread History window's cursor cycle; the trees follow it while
    // queue history is collected (collecting says whether it is).
    void SetCycle(int cycle);
    int ShownCycle() const { return cycle_; }
    void SetContextTarget(const QueueStatusTarget& target);
    const QueueStatusTarget& ContextTarget() const { return target_; }
    void ClearQueueMarkers();
    void SetShow(int tree, bool on);
    bool IsShown(int tree) const { return shown_[static_cast<size_t>(tree)]; }

    // The context menu's items for the target; the caller owns it.
    QMenu* MakeContextMenu();
    void GoToInstruction();
    void InsertRemoveBreakpoint();
    void EnableDisableBreakpoint();
    void BreakpointProperties();

    CQueueStatusTree* Tree(int tree) const { return trees_[static_cast<size_t>(tree)]; }
    QComboBox* ChipBox() const { return chip_box_; }
    QCheckBox* ShowBox(int tree) const { return show_boxes_[static_cast<size_t>(tree)]; }
    QToolButton* LeftArrow() const { return left_; }
    QToolButton* RightArrow() const { return right_; }
    QLabel* CycleText() const { return cycle_text_; }
    CRunStatePanel* Panel() const { return panel_; }

    // What the window asks of its peers: whether the queue history is
    // collected, the Thread History window's back and forward buttons and
    // steps, the user's chip, the issuing thread's code window (false when
    // it cannot be shown) and the code windows' queue markers.
    std::function<bool()> collecting;
    std::function<bool()> back_enabled, forward_enabled;
    std::function<void()> step_back, step_forward;
    std::function<void(CChip*)> on_chip_chosen;
    std::function<bool(CChip* chip, int engine, int context, int address)> show_instruction;
    std::function<void(CChip* chip)> clear_queue_markers;
    // The Queue Breakpoint dialog for a queue: true on OK, with the
    // settings or the removal.
    std::function<bool(CQueueHistory& queue, CQueueBreakpointSettings& settings, bool& removed)>
        edit_breakpoint;
    std::function<bool()> is_running;
    // An entry that cannot be decoded (the prompt's warning box unless
    // set otherwise).
    std::function<void(const std::string& message)> report;

private:
    const CQueueStatusChip* Selected() const;
    bool SelectIndex(int index);
    void EditBreakpoint(CQueueHistory& queue);

    std::array<CQueueStatusTree*, 3> trees_{};
    std::array<bool, 3> shown_{true, true, true};
    std::array<QCheckBox*, 3> show_boxes_{};
    QComboBox* chip_box_;
    QToolButton* left_;
    QToolButton* right_;
    QLabel* cycle_text_;
    CRunStatePanel* panel_;
    std::vector<CQueueStatusChip> chips_;
    int selected_ = -1;
    int cycle_ = -1;
    QueueStatusTarget target_;
    bool menu_pending_ = false;
};
