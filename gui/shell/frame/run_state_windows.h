// The main frame's run-state windows: the Thread History window ("History")
// and the Thread Status window, docked below the documents and hidden
// until their View commands show them during a session. They show the
// project's chips one at a time, the same chip in both; the session feeds
// them through their links (history advanced, thread-status refresh).
#pragma once

#include "gui/shell/core/command_target.h"

#include <functional>
#include <memory>
#include <string>

class CChip;
class CDebugMgr;
class CHistoryBarLink;
class CMainFrame;
class CSettingsStore;
class CThread;
class CThreadHistoryBar;
class CThreadStatusCtrlBar;
class CThreadStatusLink;
class CThreadWindowMgr;
class QDockWidget;
class QWidget;

// The Rename Thread dialog on the thread; true when the thread took a new
// name.
bool RenameThread(CThread& thread, const std::string& chip_name, int engine, int context, QWidget* parent);

class CRunStateWindows : public CCmdTarget {
public:
    CRunStateWindows(CMainFrame& frame, CDebugMgr& debug, CThreadWindowMgr& code_windows,
                     CSettingsStore* settings);
    ~CRunStateWindows() override;

    CThreadHistoryBar* HistoryBar() const { return history_; }
    CThreadStatusCtrlBar* ThreadStatusBar() const { return status_; }
    QDockWidget* HistoryDock() const { return history_dock_; }
    QDockWidget* ThreadStatusDock() const { return status_dock_; }

    // The session is about to start: both windows take the project's
    // chips and show the chip chosen last.
    void OnSessionStarting();
    // The session ended; the simulator was reset or restored.
    void OnSessionStopped();
    void OnHistoryReload();
    void OnProjectClosed();
    // The debug manager's execution-state colours changed.
    void OnColorsChanged();
    // Hardware > Status Polling: the Status Polling dialog over the Thread
    // Status window's polling flag and interval; OK sets them.
    void EditStatusPolling();
    // A chip was chosen in one of the windows: all of them show it.
    void SelectChip(const std::string& name);
    // Told the chip chosen, for the run-state windows docked elsewhere.
    std::function<void(CChip*)> chip_chosen;

    // View > History and View > Thread Status.
    bool OnCommand(int id) override;
    bool OnUpdate(CCmdUI& ui) override;

private:
    CChip* FindChip(const std::string& name) const;

    CMainFrame& frame_;
    CDebugMgr& debug_;
    CThreadWindowMgr& code_windows_;
    CSettingsStore* settings_;
    QDockWidget* history_dock_ = nullptr;
    QDockWidget* status_dock_ = nullptr;
    CThreadHistoryBar* history_ = nullptr;
    CThreadStatusCtrlBar* status_ = nullptr;
    std::unique_ptr<CHistoryBarLink> history_link_;
    std::unique_ptr<CThreadStatusLink> status_link_;
};
