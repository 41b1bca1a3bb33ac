// The main frame's Memory Watch and Queue Status windows: docked at the
// frame's bottom and hidden until their View commands show them during a
// session. They follow the project's chips and the debug session; the
// Thread History window, once docked, gives the Queue Status window its
// cycle and arrows and keeps the chip choice of both in step.
#pragma once

#include "gui/debug/windows/model/memory_watch_rules.h"
#include "gui/shell/core/command_target.h"
#include "gui/views/windows/queue_status_bar.h"

#include <memory>
#include <vector>

class CDebugMgr;
class CDataWatch;
class CMainFrame;
class CMemoryWatchCtrlBar;
class CProject;
class CSettingsStore;
class CThreadHistoryBar;
class CThreadWindowMgr;
class IDebugWindowsHost;

class CWatchQueueWindows : public CCmdTarget {
public:
    CWatchQueueWindows(CMainFrame& frame, CDebugMgr& debug, IDebugWindowsHost& host,
                       CThreadWindowMgr& threads, CSettingsStore* settings);
    ~CWatchQueueWindows() override;

    CMemoryWatchCtrlBar* MemoryWatchBar() const { return memory_; }
    CQueueStatusCtrlBar* QueueStatusBar() const { return queues_; }
    CMemoryWatchList& MemoryWatches() { return *list_; }
    // The Thread History window: its cursor cycle, its back and forward
    // buttons and its chip choice reach the Queue Status window.
    void SetThreadHistoryBar(CThreadHistoryBar* bar);
    // Both windows take the chip chosen in any run-state window.
    void SelectChipFromPeer(CChip* chip);
    // Told when the user picks a chip in either window, so that the other
    // run-state windows follow; without it the Thread History window is
    // told directly.
    std::function<void(CChip*)> chip_chosen;

    // A session started or ended; the project closed.
    void OnSessionStarted();
    void OnSessionStopped();
    // The simulator was reset (the memory watches take the values now as
    // their baseline) or restored: Queue Status shows its cycle again.
    void OnSimulatorStateChanged(bool reset);
    void OnProjectClosed();
    // The "Add Memory Watch" dialog's watch: for the Memory Watch window's
    // chip, kept in the project's list when the window shows it.
    bool AddMemoryWatch(int kind, std::unique_ptr<CDataWatch> watch);

    // The Memory Watch window's claim on the Edit menu's Delete.
    bool OfferDeleteCommand();
    bool OfferDeleteUpdate(CCmdUI& ui);
    // View > Memory Watch and View > Queue Status; the Memory Watch
    // window's own commands.
    bool OnCommand(int id) override;
    bool OnUpdate(CCmdUI& ui) override;

private:
    void BindProject(CProject* project);
    void ChipChosenHere(CChip* chip);

    CMainFrame& frame_;
    CDebugMgr& debug_;
    IDebugWindowsHost& host_;
    CThreadWindowMgr& threads_;
    CSettingsStore* settings_;
    std::unique_ptr<CMemoryWatchList> list_;
    CMemoryWatchCtrlBar* memory_ = nullptr;
    CQueueStatusCtrlBar* queues_ = nullptr;
    CThreadHistoryBar* history_ = nullptr;
    CProject* project_ = nullptr;
};
