// The Thread Status window as the main frame docks it: a chip box and the
// "Enable Polling" box over the threads tree, the board's polling timer,
// and the tree's right-click menu. It shows one chip at a time and follows
// the chip the Thread History window shows.
#pragma once

#include "gui/views/thread_status.h"
#include "gui/views/windows/history_windows.h"

#include <QWidget>

#include <array>
#include <functional>
#include <string>
#include <utility>
#include <vector>

class QCheckBox;
class QComboBox;
class QTimer;
class QTreeWidgetItem;

class CThreadStatusCtrlBar : public QWidget {
public:
    // One chip of the project as the window shows it. The chip itself is
    // only carried (for the hooks and the status link).
    struct Chip {
        std::string name;
        const CChip* chip = nullptr;
    };
    // What the window asks of the rest of the program.
    struct Hooks {
        // The engine titles and the threads' display names of a chip, as
        // they are now (a rename changes them).
        std::function<std::vector<std::string>(const CChip*)> engine_titles;
        std::function<std::array<std::string, 4>(const CChip*, int engine)> thread_names;
        // The active debugger rereads the thread status; false on failure.
        std::function<bool()> refresh_status;
        // The chip the tree shows now (before its status is read).
        std::function<void(const CChip*)> chip_shown;
        // The user picked the chip in the box: the Thread History window
        // selects it in every run-state window.
        std::function<void(const std::string& name)> chip_picked;
        std::function<void(const CChip*, int engine, int context)> open_thread_window;
        // The Rename Thread dialog on the thread; true when it got a new
        // name. The Thread History window then measures its names again.
        std::function<bool(const CChip*, int engine, int context)> rename;
        std::function<void()> relayout_labels;
        // "&Status Polling..."; and the polling settings changed here.
        std::function<void()> status_polling;
        std::function<void(bool on, int interval_ms)> polling_changed;
    };
    enum Command {
        kOpenThread = 32944,
        kRename = 32868,
        kCollapseAll = 32972,
        kExpandAll = 32973,
        kStatusPolling = 32936
    };

    explicit CThreadStatusCtrlBar(Hooks hooks, QWidget* parent = nullptr);

    void SetProject(std::vector<Chip> chips);
    void ClearChip();
    void OnDebugStart();
    // True when the chip (by name) was not shown before.
    bool SelectChip(const std::string& name);
    bool SelectChipFromPeer(const std::string& name);
    const CChip* ShownChip() const { return shown_ < 0 ? nullptr : chips_[static_cast<size_t>(shown_)].chip; }

    void UpdateEngineStatus(int engine, int from_arbiter, int active_context, const std::array<int, 4>& pcs,
                            std::optional<std::array<bool, 3>> carry_zero_negative);
    void UpdateThreadSignals(int engine, const std::array<uint32_t, 4>& trigger_masks,
                             const std::array<uint32_t, 4>& enabled_signals);

    void SetPolling(bool on, int interval_ms);
    void GetPolling(bool& on, int& interval_ms) const { poller_.GetPolling(on, interval_ms); }
    // The board's engines were started or resumed; they reset, stopped or
    // hit a breakpoint.
    void OnSessionStart();
    void StopPollTimer();
    // Timer 2020 fired.
    void OnPollTimer();
    const CStatusPoller& Poller() const { return poller_; }

    // The menu's own items for a right click on the item (or none), top to
    // bottom: text and command, command 0 for a separator.
    std::vector<std::pair<std::string, int>> MenuFor(QTreeWidgetItem* item) const;
    void RunCommand(QTreeWidgetItem* item, int command);

    CThreadStatusWnd* StatusWindow() const { return status_; }
    QTreeWidget* Tree() const { return status_->Tree(); }
    QComboBox* ChipBox() const { return chip_box_; }
    QCheckBox* PollingBox() const { return polling_box_; }

    static constexpr const char* kPollFailed =
        "Status polling stopped and disabled due to error reading status.";

private:
    void ShowChip(int index);
    // The box shows the polling flag, and the settings' keeper is told.
    void ShowPollingFlag();
    bool ThreadOf(QTreeWidgetItem* item, int& engine, int& context) const;
    void ShowContextMenu(const QPoint& pos);

    Hooks hooks_;
    std::vector<Chip> chips_;
    int shown_ = -1;
    QComboBox* chip_box_;
    QCheckBox* polling_box_;
    CThreadStatusWnd* status_;
    QTimer* timer_;
    CStatusPoller poller_;
};
