// The main frame's debugging windows: the thread code windows (document
// windows of their own kind), the Data Watch window and the add-watch
// dialogs, and the window layouts kept for building, for debugging and per
// project. The debug manager tells it where a session's start and stop
// are; the frame tells it about projects, closing and its View command.
#pragma once

#include "gui/debug/session/debug_mgr.h"
#include "gui/debug/windows/debug_mgr_host.h"
#include "gui/debug/windows/model/layouts.h"
#include "gui/debug/windows/thread_wnd.h"
#include "gui/shell/core/command_target.h"

#include <QMainWindow>

#include <memory>
#include <string>
#include <vector>

class CBuildMgr;
class CChildFrame;
class CConsoleWindows;
class CDataWatch;
class CDataWatchCtrlBar;
class CMainFrame;
class CRunStateWindows;
class CSettingsStore;
class IHdwDebugViews;
class CWatchQueueWindows;

class CDebugWindows : public CCmdTarget,
                      public IDebugSessionWindows,
                      private IThreadWindowFrame,
                      private IWorkspaceFrame {
public:
    CDebugWindows(CMainFrame& frame, CDebugMgr& debug, CBuildMgr& build, CSettingsStore* settings);
    ~CDebugWindows() override;

    CThreadWindowMgr& CodeWindows() { return threads_; }
    CDataWatchCtrlBar* DataWatchBar() const { return data_watch_; }
    CGuiWorkspaceMgr& Layouts() { return layouts_; }
    // The Command Line and Run Control windows and the Simulation and
    // Hardware menus' commands.
    CConsoleWindows& Console() { return *console_; }
    // The Memory Watch and Queue Status windows.
    CWatchQueueWindows& WatchQueue() { return *watch_queue_; }
    // The Thread History and Thread Status windows.
    CRunStateWindows& RunState() { return *run_state_; }
    // The Edit menu's Delete, after the Command Line, Output and workspace
    // windows declined it: the Data Watch window while its tree has the
    // focus, then the Memory Watch window while a tree edits a label.
    bool OfferDeleteCommand();
    bool OfferDeleteUpdate(CCmdUI& ui);
    // The project closed: Run Control forgets its chips and histories.
    void OnProjectClosed();
    IDebugWindowsHost& WindowsHost() { return host_; }
    // The thread windows' documents, in window order.
    std::vector<CThreadWndDoc*> GetThreadWindowDocs() const;

    // The start-up's layouts: the frame's own, then building's.
    void LoadStartupLayouts();
    // The frame closes (its project closed): the frame's own layout and,
    // unless debugging, building's are kept.
    void SaveOnClose();
    // A project opened or closed: its open documents.
    void LoadProjectDocuments(const std::string& project_path);
    void SaveProjectDocuments(const std::string& project_path);
    // Message 1134: the engine's microcode was cleared; the open windows
    // of its threads lose their PC markers and PC titles.
    void RefreshCodeWindows(CMicroEngine* engine);
    // The two add-watch dialogs, as the Data menu opens them.
    void ShowAddDataWatch();
    void ShowAddMemoryWatch();

    // View > Data Watch, and the console windows' View commands.
    bool OnCommand(int id) override;
    bool OnUpdate(CCmdUI& ui) override;

    // IDebugSessionWindows.
    void OnDebugLayout() override;
    void OnSessionStarting() override;
    void OnProjectLayout() override;
    void OnSessionStarted() override;
    void OnSessionStopping() override;
    void OnSessionStopped() override;
    void OnHistoryReload() override;
    void OnSimulatorStateChanged(bool reset) override;
    void OnBreakpointHit(CThread& thread, uint32_t address) override;
    void OnBreakpointChanged(CLocationBreakpoint& breakpoint) override;
    void OnBreakpointCleared(CLocationBreakpoint& breakpoint) override;
    void OnFrameClosing() override;

private:
    // IThreadWindowFrame.
    void AddThreadWindow(std::unique_ptr<CThreadWndDoc> doc, CThreadWndView* view) override;
    void ActivateThreadWindow(CThreadWndDoc& doc) override;
    // IWorkspaceFrame.
    std::vector<uint8_t> SaveFramePlacement() override;
    void RestoreFramePlacement(const std::vector<uint8_t>& placement) override;
    void RememberShowState() override;
    std::vector<uint8_t> SaveBarState() override;
    void RestoreBarState(const std::vector<uint8_t>& state) override;
    std::vector<std::pair<std::string, std::string>> BarNames() override;
    void ResetToolBar(const std::string& name) override;
    std::vector<std::string> OpenDocumentPaths() override;
    void OpenDocument(const std::string& path) override;
    bool GetWorkbookMode() override;
    void SetWorkbookMode(bool on) override;
    bool GetHexadecimalDisplay() override;
    void SetHexadecimalDisplay(bool on) override;
    bool GetVerboseBuildOutput() override;
    void SetVerboseBuildOutput(bool on) override;
    std::vector<ThreadWindow> ThreadWindows() override;
    bool OpenThreadWindow(CThread& thread) override;
    void PlaceThreadWindow(CThread& thread, const std::vector<uint8_t>& placement) override;
    CProject* Project() override;

    CChildFrame* FrameOf(const CThreadWndDoc& doc) const;
    std::string ProjectPath() const;
    // A memory watch for the project's chip (asked for when there are
    // several); kept in the project's list when the debugger reads it.
    bool AddMemoryWatch(int kind, std::unique_ptr<CDataWatch> watch);

    CMainFrame& frame_;
    CDebugMgr& debug_;
    CBuildMgr& build_;
    CDebugMgrWindowsHost host_;
    CThreadWindowMgr threads_;
    CDataWatchCtrlBar* data_watch_ = nullptr;
    CGuiWorkspaceMgr layouts_;
    Qt::WindowStates kept_state_;
    std::unique_ptr<CConsoleWindows> console_;
    // What the board debugger shows: the run state, the threads' PCs and
    // the watches.
    std::unique_ptr<IHdwDebugViews> board_views_;
    std::unique_ptr<CWatchQueueWindows> watch_queue_;
    std::unique_ptr<CRunStateWindows> run_state_;
};
