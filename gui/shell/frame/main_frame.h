// The main frame: the one top-level window, with its menus and toolbars,
// document windows as tabs, the Output window and the status bar. It routes
// every command through the targets in order, refreshes the commands' state
// when a menu opens and when idle, and takes the messages that other
// threads and the start-up post to it.
#pragma once

#include "gui/shell/core/batch_run.h"
#include "gui/shell/core/command_router.h"
#include "gui/shell/core/debug_frame.h"
#include "gui/shell/core/file_tags.h"
#include "gui/shell/core/find_strings.h"
#include "gui/shell/core/posted.h"
#include "gui/shell/editor/find_in_files.h"
#include "gui/shell/editor/windows/editor_frame.h"
#include "gui/shell/project/project_mgr.h"

#include <QEvent>
#include <QMainWindow>

#include <functional>
#include <map>
#include <string>

class CBuildMgr;
class CChildFrame;
class CDebugWindows;
class CFdskView;
class CFileView;
class COutputWnd;
class CSettingsStore;
class IFrameDocument;
class COutputControlBar;
class QComboBox;
class CFdskStatusBar;
class CProjectWorkspaceWnd;
class CQzBusStatusCtrlBar;
class QAction;
class QMdiArea;
class QMenu;
class QTimer;
class QToolBar;

// A posted message as a queued event; the payload travels inside it.
class CPostedEvent : public QEvent {
public:
    static const QEvent::Type kType;
    explicit CPostedEvent(CPostedMessage message) : QEvent(kType), message_(std::move(message)) {}
    const CPostedMessage& Message() const { return message_; }

private:
    CPostedMessage message_;
};

class CMainFrame : public QMainWindow,
                   public CCmdTarget,
                   public IPostTarget,
                   public ITagFrame,
                   public IProjectViews,
                   public IEditorFrame,
                   private IBatchSide {
public:
    CMainFrame(CCommandRouter& router, CProjectMgr& projects, CBuildMgr& build, IFrameDebug* debug);
    ~CMainFrame() override;

    // The debug manager: the least form until the full one is plugged in.
    void SetDebugMgr(IFrameDebug* debug);
    // The debugging windows (code windows, Data Watch, layouts), which the
    // application makes once the frame exists.
    void SetDebugWindows(CDebugWindows* windows) { debug_windows_ = windows; }
    CDebugWindows* GetDebugWindows() const { return debug_windows_; }
    IFrameDebug* GetDebugMgr() const { return debug_; }

    // Handed over by the start-up (the command line's project or batch file).
    void SetProjectArg(const std::string& path) { project_arg_ = path; }
    void SetBatchFile(const std::string& path) { batch_file_ = path; }
    // A batch run's Build pane is copied to standard error as it grows, so
    // that an unattended run can be followed.
    void SetEchoBuildOutput(bool on) { echo_build_ = on; }
    // Closes the frame once the event loop runs again (a batch's "exit").
    void RequestClose() override;
    // Told after each simulator output text the frame took (the session
    // slows down while texts wait).
    std::function<void()> on_sim_output_shown;
    // Opens a file as a document through the document types (none yet):
    // true when a window shows it.
    std::function<bool(const std::string&)> open_document;
    // Told when a batch run has ended and left the environment open for
    // whoever is at it (no "exit").
    std::function<void()> on_batch_done;

    // Any thread.
    void Post(CPostedMessage message) override;

    // Commands: by number through the router, and their state.
    bool OnCmdMsg(int id);
    void UpdateCommands();
    QAction* GetAction(int id) const;

    bool OnCommand(int id) override;
    bool OnUpdate(CCmdUI& ui) override;

    COutputControlBar* GetOutputBar() const { return output_; }
    CQzBusStatusCtrlBar* GetDeviceStatusBar() const { return device_status_; }
    // Whether the ZE Rav Device Status bar has something to show (its View
    // command is enabled then).
    std::function<bool()> device_status_available;
    CProjectWorkspaceWnd* GetWorkspace() const { return workspace_; }
    CFdskStatusBar* GetStatusBar() const { return status_; }
    QMdiArea* GetMdiArea() const { return mdi_; }
    QToolBar* GetToolBar(int id) const;
    std::vector<QToolBar*> ToolBars() const;
    std::vector<QMenu*> Menus() const { return menus_; }
    // The command's action, made when no menu or toolbar has it yet.
    QAction* CommandAction(int id);
    // The Toolbars dialog, and the Customize sheet it may lead to.
    void OnToolbars();
    void OnCustomize();
    // F3: the active source view searches for the most recent find string.
    void OnFindNext();
    void ResetBuildOutput();
    void ResetFindOutput1();
    void ResetFindOutput2();
    // Debugging started or ended: the windows of the other state show. The
    // frame follows the debug manager's state after every command and when
    // idle.
    void EnterDebugMode();
    void LeaveDebugMode();
    bool IsInDebugMode() const { return debug_mode_; }
    // The file that Assemble, Compile and Execute Script act on: the one
    // selected in the workspace's file view while it has the focus, else
    // the active document's when it is of that kind.
    bool GetSelectedMicrocodeSourcePath(std::string& path) const;
    bool GetSelectedCSourcePath(std::string& path) const;
    bool GetSelectedFilePath(std::string& path) const;
    bool IsWorkspaceFocused() const;
    void ShowSavedMessage(const std::string& path) override;

    // The find strings, kept in the settings (none: kept only in memory).
    void SetSettings(CSettingsStore* store);
    void AddFindString(const std::string& text);
    void SaveFindStrings();
    void RefreshFindCombos();
    std::vector<std::string> GetFindStrings() const override { return find_strings_.Get(); }
    void SetFindStrings(const std::vector<std::string>& list) override;

    // Document windows, in window order.
    CChildFrame* AddDocumentWindow(std::unique_ptr<IFrameDocument> document, QWidget* view);
    std::vector<CChildFrame*> DocumentWindows() const;
    // Closes the active document window, asking to save a modified source
    // document; false when it stays open (Cancel, or the save failed).
    bool CloseActiveDocument();
    // The index of the window whose document has that path, or -1.
    int FindChildFrameIndex(const std::string& path) const;
    // The Output window's tags of the document's file are marked in its
    // editor, or forgotten with it.
    void AttachDocumentTags(IFrameDocument& document);
    void DetachDocumentTags(IFrameDocument& document);
    // An editor deleted a line that carried a tag marker: that tag is no
    // longer stepped to, in any pane.
    void RemoveEditorTag(int line, IMarkerEditor& editor) override;
    void ActivateDocumentFrame(const IFrameDocument& document);
    void CloseThreadWindows();
    // The current document window, and its editor view when it has one.
    CChildFrame* GetActiveChild() const;
    CFdskView* GetActiveSourceView() const;
    // The active editor view when the keyboard focus is on it.
    CFdskView* GetFocusedSourceView() const;

    // Find in Files: the search worker and its panes.
    CFindInFilesWorker& FindWorker() { return find_worker_; }
    COutputWnd* GetFindOutputWnd1() const;
    COutputWnd* GetFindOutputWnd2() const;
    // The command: cancels a running search, else asks for one and starts it.
    void OnFindInFiles();
    // The Data Streams dialog over the open project's streams.
    void OnDataStreams();

    // IEditorFrame.
    bool OfferEditCommand(int id) override;
    bool OfferEditUpdate(CCmdUI& ui) override;
    CProjectMgr* GetProjectMgr() override { return &projects_; }
    CFdskView* ShowSourceView(const std::string& path) override;
    void OnDocumentTitleChanged(CFdskDoc& doc) override;
    void OnDocumentPathChanged(CFdskDoc& doc, const std::string& old_path) override;

    // ITagFrame.
    IMarkerEditor* FindOpenEditor(const std::string& path) override;
    bool ShowSourceFile(const std::string& path) override;
    void ShowStatusMessage(const std::string& text, bool highlighted) override;

    // IProjectViews.
    bool SaveModifiedDocuments(bool prompt) override;
    bool HasDocumentWindows() override;
    void CloseAllDocuments() override;
    void SetProjectTitle(CProject& project) override;
    void RestoreTitle() override;
    void SetProject(CProject& project) override;
    void ClearProject() override;
    void ClearMacrosByName() override;
    void SortMacrosByName() override;
    void AddMacro(CMacroDefinitionInfo& macro) override;
    void RemoveMacrosOfFile(CSourceFile& file) override;
    void AddAsmSource(CSourceFile& file) override;
    void AddCSource(CSourceFile& file) override;
    void AddScript(CScriptFile& file) override;
    void RefreshFileIcons() override;
    void RepaintFileView() override;
    void LoadProjectDocuments(const std::string& project_path) override;
    void SaveProjectDocuments(const std::string& project_path) override;

    // The handlers of the posted messages.
    void OnSimOutput(const std::string& text);
    void OnThreadStatusUpdate();
    void OnBreakpointHit(CThread* thread, uint32_t address);
    void OnCycleCounts(const CCycleCounts& counts);
    void OnBreakpointEvent(CMicroEngine* engine);
    void OnThreadStatusRefresh();
    void OnSimRestored();
    void OnSimReset();
    void OnStepUnitChanged(int unit);
    void OnRunBatchFile();
    void OnOpenProjectArg();

    // Keys the frame takes before any window: F3, and Delete in a Find
    // combo box.
    bool eventFilter(QObject* watched, QEvent* event) override;

protected:
    void customEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void Dispatch(const CPostedMessage& message);
    void CreateMenusAndToolBars();
    QComboBox* MakeFindCombo(QWidget* parent);
    void FillFindCombos();
    QAction* MakeAction(int id, const char* text);
    // The action's tool tip and status-bar text as the debug side, else
    // the command's own prompt, words them now.
    void UpdatePrompts(int id, QAction* action);
    void SyncBuildPane();
    int StepUnit() const;
    std::string ActiveDocumentPath() const;
    template <typename File>
    bool SelectedPath(bool (CFileView::*selected)(File*&) const, int kind, std::string& path) const;
    IFrameDocument* ActiveDocument() const;

    // IBatchSide.
    bool OpenProject(const std::string& path) override;
    void BuildProject() override;

    // The active document window's view and document, first in the
    // routing.
    class CActiveDocumentTarget : public CCmdTarget {
    public:
        explicit CActiveDocumentTarget(CMainFrame& frame) : frame_(frame) {}
        bool OnCommand(int id) override;
        bool OnUpdate(CCmdUI& ui) override;

    private:
        CMainFrame& frame_;
    };

    CCommandRouter& router_;
    CProjectMgr& projects_;
    CBuildMgr& build_;
    IFrameDebug* debug_;
    CDebugWindows* debug_windows_ = nullptr;
    QMdiArea* mdi_ = nullptr;
    COutputControlBar* output_ = nullptr;
    CProjectWorkspaceWnd* workspace_ = nullptr;
    CQzBusStatusCtrlBar* device_status_ = nullptr;
    CFdskStatusBar* status_ = nullptr;
    QTimer* idle_ = nullptr;
    std::map<int, QAction*> actions_;
    // The tool tip each action was given last (empty: Qt's own, its text).
    std::map<int, std::string> tool_tips_;
    std::map<int, QToolBar*> toolbars_;
    std::vector<QMenu*> menus_;
    CSettingsStore* settings_ = nullptr;
    CFindStrings find_strings_;
    std::vector<QComboBox*> find_combos_;
    std::vector<QObject*> find_focus_;
    std::string project_arg_;
    std::string batch_file_;
    QString kept_title_;
    // How much of the build's text and tags the Build pane shows.
    size_t build_shown_ = 0;
    size_t build_tags_shown_ = 0;
    bool echo_build_ = false;
    bool close_requested_ = false;
    bool debug_mode_ = false;
    CActiveDocumentTarget active_document_{*this};
    // A running search is ended and joined before the panes it writes to
    // go with the window.
    CFindInFilesWorker find_worker_;
};
