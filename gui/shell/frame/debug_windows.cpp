/*
 * Connects the debug manager, the board debugger and the frame to the windows that show a debug
 * session. Events such as new PCs, breakpoints and session starts come in through
 * IDebugSessionWindows and callbacks, and are passed on to the thread windows, Data Watch or the
 * console, watch-queue and run-state groups. Layouts are kept by layouts_, which calls back
 * through IWorkspaceFrame to read and change the real frame. Many callbacks capture this object,
 * so the constructor's wiring order and the destructor's reverse work depend on each other: a
 * callback must be cleared before the thing it uses goes.
 */
#include "gui/shell/frame/debug_windows.h"

#include "gui/debug/chip.h"
#include "gui/debug/hardware/hdw_debugger.h"
#include "gui/debug/watch.h"
#include "gui/debug/windows/add_watch_dlgs.h"
#include "gui/debug/windows/data_watch.h"
#include "gui/shell/build/build_mgr.h"
#include "gui/shell/controls/chip_dialogs.h"
#include "gui/shell/core/app_flags.h"
#include "gui/shell/frame/child_frame.h"
#include "gui/shell/frame/commands.h"
#include "gui/shell/frame/console_windows.h"
#include "gui/shell/frame/doc_windows.h"
#include "gui/shell/frame/fonts.h"
#include "gui/shell/frame/main_frame.h"
#include "gui/shell/frame/run_state_windows.h"
#include "gui/shell/frame/status_bar.h"
#include "gui/shell/frame/watch_queue_windows.h"
#include "gui/shell/frame/workspace_wnd.h"
#include "gui/shell/project/project.h"

#include <QDockWidget>
#include <QMdiArea>
#include <QToolBar>

#include <functional>

namespace {

// A thread window as the frame sees it: no file, nothing to save, no tags.
class CThreadFrameDocument : public CEditorDocument {
public:
    CThreadFrameDocument(std::unique_ptr<CThreadWndDoc> doc, CThreadWndView* view)
        : CEditorDocument(std::move(doc), view)
    {
    }
    // The cast holds because the constructor accepts nothing but a CThreadWndDoc.
    CThreadWndDoc& ThreadDoc() { return static_cast<CThreadWndDoc&>(Doc()); }
    bool IsSourceDocument() const override { return false; }
    bool IsThreadWindow() const override { return true; }
    bool IsModified() const override { return false; }
    // Reports success without writing, so code that saves before closing is not held up by a
    // thread window.
    bool Save() override { return true; }
    // Callers that place markers through the frame's documents must expect null here.
    IMarkerEditor* GetMarkerEditor() override { return nullptr; }
    bool ShowsModifiedMark() const override { return false; }
};

// Gives null both for a null child and for a window with another kind of document, which lets the
// loops below use it as a filter.
CThreadFrameDocument* ThreadDocumentOf(CChildFrame* child)
{
    return child ? dynamic_cast<CThreadFrameDocument*>(&child->Document()) : nullptr;
}

std::vector<uint8_t> Bytes(const QByteArray& a)
{
    // Each char becomes an unsigned byte, so a char of -1 is stored as 255; Array() turns it back.
    return {a.begin(), a.end()};
}
QByteArray Array(const std::vector<uint8_t>& v)
{
    // This QByteArray constructor copies the bytes, so the result does not depend on the vector's
    // lifetime. An empty vector gives an empty array, which Qt's restore calls reject without
    // changing the window.
    return QByteArray(reinterpret_cast<const char*>(v.data()), static_cast<qsizetype>(v.size()));
}

// The board debugger's reports in the frame's windows. The Thread Status
// window is not in the frame, so its engine status, signals and poll timer
// go nowhere.
class CBoardViews : public IHdwDebugViews {
public:
    using Pcs = std::function<void(CThread&, const std::array<CStagePC, CSimPCMgr::kStages>&, int)>;
    CBoardViews(CMainFrame& frame, Pcs pcs, CDataWatchCtrlBar& data_watch)
        : frame_(frame), pcs_(std::move(pcs)), data_watch_(data_watch)
    {
    }
    void ShowRunState(bool running) override
    {
        // The status bar may be absent, and the report is then dropped.
        if (CFdskStatusBar* bar = frame_.GetStatusBar())
            bar->ShowRunState(running);
    }
    // The 5 here has to equal CSimPCMgr::kStages, since the array is passed on to pcs_ without
    // conversion.
    void UpdatePcMarkers(CThread& thread, const std::array<CStagePC, 5>& stages, int pc) override
    {
        pcs_(thread, stages, pc);
    }
    void RefreshWatches() override { data_watch_.Tree()->RefreshValues(); }

private:
    CMainFrame& frame_;
    Pcs pcs_;
    CDataWatchCtrlBar& data_watch_;
};

}  // namespace

// The header declares host_ before threads_, and that order decides construction: threads_ is
// built on a host that already exists. layouts_ receives this object as its IWorkspaceFrame while
// construction is still going on.
CDebugWindows::CDebugWindows(CMainFrame& frame, CDebugMgr& debug, CBuildMgr& build, CSettingsStore* settings)
    : frame_(frame), debug_(debug), build_(build), host_(debug), threads_(host_), layouts_(settings, *this)
{
    data_watch_ = new CDataWatchCtrlBar(host_, &frame);
    frame.addDockWidget(Qt::BottomDockWidgetArea, data_watch_);
    frame.resizeDocks({data_watch_}, {150}, Qt::Vertical);
    data_watch_->hide();
    data_watch_->add_watch = [this] { ShowAddDataWatch(); };
    // The host and its windows refer to each other. The windows took the host when they were
    // built, so the host can learn of them only now.
    host_.SetWindows(&threads_, data_watch_);
    threads_.SetFrame(this);
    threads_.style_view = [](CThreadWndView& view) { view.setFont(FixedFont()); };

    debug.windows = this;
    debug.data_watch = data_watch_;
    debug.add_data_watch = [this] { ShowAddDataWatch(); };
    debug.add_memory_watch = [this] { ShowAddMemoryWatch(); };
    debug.on_display_options_changed = [this] {
        threads_.ApplyDisplayOptions();
        threads_.ShowInstructionAddresses();
        // This callback is installed before run_state_ is created, and can also outlast it in the
        // destructor, so the pointer has to be tested.
        if (run_state_)
            run_state_->OnColorsChanged();
    };
    // The PC tracker's stage PCs reach the windows of their threads.
    auto pcs = [this](CThread& thread, const std::array<CStagePC, CSimPCMgr::kStages>& stages, int pc) {
        // A thread without an open window is skipped; new PCs do not open one. The markers are set
        // before the scroll, which goes to the line they describe.
        if (CThreadWndDoc* doc = threads_.FindWindow(thread)) {
            doc->ShowPcMarkers(stages, pc);
            doc->ScrollToPcLine();
        }
    };
    // The local, remote and board debuggers share this one routine, so a thread window is updated
    // the same way whichever of them stops.
    debug.LocalDebugger().on_thread_pcs = pcs;
    debug.RemoteDebugger().on_thread_pcs = pcs;
    // The board's PCs too.
    board_views_ = std::make_unique<CBoardViews>(frame, pcs, *data_watch_);
    auto watches = [this] { data_watch_->Tree()->RefreshValues(); };
    debug.LocalDebugger().on_refresh_watches = watches;
    debug.RemoteDebugger().on_refresh_watches = watches;
    frame.GetWorkspace()->open_thread_window = [this](CThread& thread) { threads_.ShowThreadWindow(thread); };
    console_ = std::make_unique<CConsoleWindows>(frame, debug, build);
    // The cast gives null when the board debugger is of another kind or absent, and nothing is
    // attached then.
    if (auto* board = dynamic_cast<CHdwDebugger*>(debug.BoardDebugger()))
        board->AttachMainFrame(board_views_.get());
    watch_queue_ = std::make_unique<CWatchQueueWindows>(frame, debug, host_, threads_, settings);
    run_state_ = std::make_unique<CRunStateWindows>(frame, debug, threads_, settings);
    // The run-state windows show one chip, and Queue Status the Thread
    // History window's cursor cycle.
    watch_queue_->SetThreadHistoryBar(run_state_->HistoryBar());
    // The two groups keep the same chip selected by telling each other. A null chip is not passed
    // on in this direction.
    watch_queue_->chip_chosen = [this](CChip* chip) {
        if (chip)
            run_state_->SelectChip(chip->GetName());
    };
    run_state_->chip_chosen = [this](CChip* chip) { watch_queue_->SelectChipFromPeer(chip); };
    // The Simulation menu's command lives in console_ but its dialog in run_state_, hence the
    // callback across the two.
    console_->SimulationCommands().status_polling = [this] { run_state_->EditStatusPolling(); };
}

CDebugWindows::~CDebugWindows()
{
    // The board debugger holds a plain pointer to board_views_, so it must let go before the
    // object is deleted.
    if (auto* board = dynamic_cast<CHdwDebugger*>(debug_.BoardDebugger()))
        board->AttachMainFrame(nullptr);
    board_views_.reset();
    // This callback uses watch_queue_, which is destroyed before run_state_; left in place, it
    // could be called with nothing behind it.
    run_state_->chip_chosen = nullptr;
    // The same applies here: console_ outlives run_state_ by one step, and the callback needs
    // run_state_.
    console_->SimulationCommands().status_polling = nullptr;
    watch_queue_.reset();  // lets go of the Thread History window first
    run_state_.reset();
    console_.reset();
    frame_.GetWorkspace()->open_thread_window = nullptr;
    // The thread windows have to close while threads_ and host_ still exist, as both are members
    // and go only after this body ends.
    frame_.CloseThreadWindows();
    // The casts give both debuggers one pointer type, so a single loop can clear the callbacks the
    // constructor set on each.
    for (CSimDebugger* d : {static_cast<CSimDebugger*>(&debug_.LocalDebugger()),
                            static_cast<CSimDebugger*>(&debug_.RemoteDebugger())}) {
        d->on_thread_pcs = nullptr;
        d->on_refresh_watches = nullptr;
    }
    debug_.on_display_options_changed = nullptr;
    debug_.add_data_watch = nullptr;
    debug_.add_memory_watch = nullptr;
    // Cleared only if it still names this window, so another owner's registration is not lost;
    // debug_.windows is treated alike.
    if (debug_.data_watch == data_watch_)
        debug_.data_watch = nullptr;
    if (debug_.windows == this)
        debug_.windows = nullptr;
    // The window reads through this object's host: it goes first.
    delete data_watch_;
}

// The parts are joined with no separator and no extension: a directory of "/work/" and a name of
// "demo" give "/work/demo". An empty result means no project is open, which the layout calls test
// for.
std::string CDebugWindows::ProjectPath() const
{
    CProject* p = frame_.GetProjectMgr()->GetCurrentProject();
    return p ? p->GetDirectory() + p->GetName() : std::string();
}

// The list is gathered afresh from the frame's windows, so there is no second list to keep in step
// when one closes.
std::vector<CThreadWndDoc*> CDebugWindows::GetThreadWindowDocs() const
{
    std::vector<CThreadWndDoc*> out;
    for (CChildFrame* child : frame_.DocumentWindows())
        if (CThreadFrameDocument* d = ThreadDocumentOf(child))
            out.push_back(&d->ThreadDoc());
    return out;
}

// Documents are compared by address, so only the very same object matches. Null means that no
// frame window holds it.
CChildFrame* CDebugWindows::FrameOf(const CThreadWndDoc& doc) const
{
    for (CChildFrame* child : frame_.DocumentWindows())
        if (CThreadFrameDocument* d = ThreadDocumentOf(child); d && &d->ThreadDoc() == &doc)
            return child;
    return nullptr;
}

// ---- the layouts ---------------------------------------------------------------------

void CDebugWindows::LoadStartupLayouts()
{
    layouts_.LoadMainFrameSettings();
    layouts_.LoadBuildLayout();
}

void CDebugWindows::SaveOnClose()
{
    layouts_.SaveMainFrameSettings();
    // During a session the screen shows the debugging arrangement, and saving it here would
    // overwrite the building layout.
    if (!debug_.IsDebugging())
        layouts_.SaveBuildLayout();
}

void CDebugWindows::LoadProjectDocuments(const std::string& project_path)
{
    layouts_.LoadProjectDocuments(project_path);
}

void CDebugWindows::SaveProjectDocuments(const std::string& project_path)
{
    layouts_.SaveProjectDocuments(project_path);
}

void CDebugWindows::OnDebugLayout()
{
    // The building layout must be saved before the debugging one is loaded; the other way round,
    // the debugging arrangement would be stored as building's.
    layouts_.SaveBuildLayout();
    layouts_.LoadDebugLayout();
}

void CDebugWindows::OnSessionStarting()
{
    run_state_->OnSessionStarting();
}

void CDebugWindows::OnHistoryReload()
{
    run_state_->OnHistoryReload();
}

void CDebugWindows::OnSimulatorStateChanged(bool reset)
{
    watch_queue_->OnSimulatorStateChanged(reset);
}

void CDebugWindows::OnProjectLayout()
{
    if (!ProjectPath().empty())
        layouts_.LoadProjectLayout(ProjectPath());
}

void CDebugWindows::OnSessionStarted()
{
    data_watch_->ShowDataWatches();
    watch_queue_->OnSessionStarted();
}

void CDebugWindows::OnSessionStopping()
{
    // Both saves read the windows as they stand, so they must come before LoadBuildLayout()
    // rearranges them. Without a project only the general debugging layout is kept.
    if (!ProjectPath().empty())
        layouts_.SaveProjectLayout(ProjectPath());
    layouts_.SaveDebugLayout();
    layouts_.LoadBuildLayout();
}

void CDebugWindows::OnSessionStopped()
{
    data_watch_->RemoveAllWatches();
    watch_queue_->OnSessionStopped();
    // The thread windows are closed after the watches are gone and before run_state_ hears of the
    // stop.
    frame_.CloseThreadWindows();
    run_state_->OnSessionStopped();
}

void CDebugWindows::OnFrameClosing()
{
    // Unlike OnSessionStopping(), this keeps no project layout.
    layouts_.SaveDebugLayout();
    layouts_.LoadBuildLayout();
}

void CDebugWindows::RefreshCodeWindows(CMicroEngine* engine)
{
    // A message that comes after its project went has nothing to refresh.
    // The PCs shown belong to the microcode that went: the windows of the
    // engine's four threads lose them until the next stop shows new ones.
    if (engine && Project())
        threads_.EngineLeftSession(*engine);
}

void CDebugWindows::OnBreakpointHit(CThread& thread, uint32_t address)
{
    threads_.ShowBreakpointHit(thread, address);
}

void CDebugWindows::OnBreakpointChanged(CLocationBreakpoint& bp)
{
    threads_.UpdateBreakpointMarkers(bp);
}

void CDebugWindows::OnBreakpointCleared(CLocationBreakpoint& bp)
{
    threads_.ClearBreakpointMarkers(bp);
}

// ---- the add-watch dialogs -----------------------------------------------------------

void CDebugWindows::ShowAddDataWatch()
{
    // The data watch sheet lists from a project, so it needs both an open project and a running
    // session; otherwise the command does nothing. The memory watch dialog asks only for the
    // session.
    CProject* project = frame_.GetProjectMgr()->GetCurrentProject();
    if (!project || !debug_.IsDebugging())
        return;
    CAddDataWatchSheet sheet({&host_, data_watch_}, *project, debug_.Catalog(), debug_.IsHardwareMode(),
                             &frame_);
    sheet.exec();
}

void CDebugWindows::ShowAddMemoryWatch()
{
    if (!debug_.IsDebugging())
        return;
    // The dialog hands each new watch over by unique_ptr, and ownership passes through
    // AddMemoryWatch() to watch_queue_.
    CAddMemoryWatchDlg dlg(
        [this](int kind, std::unique_ptr<CDataWatch> w) { return AddMemoryWatch(kind, std::move(w)); },
        host_.IsRunning(), &frame_);
    dlg.exec();
}

bool CDebugWindows::AddMemoryWatch(int kind, std::unique_ptr<CDataWatch> watch)
{
    // For the chip the Memory Watch window shows.
    return watch_queue_->AddMemoryWatch(kind, std::move(watch));
}

// ---- View > Data Watch ---------------------------------------------------------------

void CDebugWindows::OnProjectClosed()
{
    console_->OnProjectClosed();
    watch_queue_->OnProjectClosed();
    run_state_->OnProjectClosed();
}

bool CDebugWindows::OnCommand(int id)
{
    // The groups are asked in turn and the first to claim the id ends the search, so View > Data
    // Watch is looked at last. OnUpdate() keeps the same order.
    if (console_->OnCommand(id) || watch_queue_->OnCommand(id) || run_state_->OnCommand(id))
        return true;
    if (id != cmd::kViewDataWatch)
        return false;
    data_watch_->setVisible(!data_watch_->isVisible());
    return true;
}

bool CDebugWindows::OfferDeleteCommand()
{
    // The Memory Watch side is asked only after Data Watch has declined, so one Delete never acts
    // on both.
    return data_watch_->OnDeleteCommand() || watch_queue_->OfferDeleteCommand();
}

bool CDebugWindows::OfferDeleteUpdate(CCmdUI& ui)
{
    return data_watch_->UpdateDeleteCommand(ui) || watch_queue_->OfferDeleteUpdate(ui);
}

bool CDebugWindows::OnUpdate(CCmdUI& ui)
{
    if (console_->OnUpdate(ui) || watch_queue_->OnUpdate(ui) || run_state_->OnUpdate(ui))
        return true;
    if (ui.id != cmd::kViewDataWatch)
        return false;
    ui.Enable(debug_.IsDebugging());
    ui.SetCheck(data_watch_->isVisible());
    return true;
}

// ---- IThreadWindowFrame --------------------------------------------------------------

void CDebugWindows::AddThreadWindow(std::unique_ptr<CThreadWndDoc> doc, CThreadWndView* view)
{
    // The document takes ownership of doc, and the frame then takes the document. The view gets
    // the focus only once it is part of the frame.
    frame_.AddDocumentWindow(std::make_unique<CThreadFrameDocument>(std::move(doc), view), view);
    view->setFocus();
}

void CDebugWindows::ActivateThreadWindow(CThreadWndDoc& doc)
{
    // A document whose window has already closed finds no frame, and the call does nothing.
    if (CChildFrame* child = FrameOf(doc))
        frame_.GetMdiArea()->setActiveSubWindow(child);
}

// ---- IWorkspaceFrame -----------------------------------------------------------------

std::vector<uint8_t> CDebugWindows::SaveFramePlacement()
{
    return Bytes(frame_.saveGeometry());
}

void CDebugWindows::RestoreFramePlacement(const std::vector<uint8_t>& placement)
{
    frame_.restoreGeometry(Array(placement));
}

void CDebugWindows::RememberShowState()
{
    // RestoreBarState() returns the frame to this state, so it has to be recorded first. Without
    // that the member is still empty, and a maximised frame would be put back to normal size.
    kept_state_ = frame_.windowState();
}

std::vector<uint8_t> CDebugWindows::SaveBarState()
{
    return Bytes(frame_.saveState());
}

void CDebugWindows::RestoreBarState(const std::vector<uint8_t>& state)
{
    frame_.restoreState(Array(state));
    // The frame stays as it is shown now (maximised stays maximised).
    if (frame_.windowState() != kept_state_)
        frame_.setWindowState(kept_state_);
}

std::vector<std::pair<std::string, std::string>> CDebugWindows::BarNames()
{
    std::vector<std::pair<std::string, std::string>> names;
    // Only the frame's own docks count; those nested deeper in other widgets are left out. Each
    // entry pairs a class constant with the window's title, so titles serve as the bars' names.
    for (QDockWidget* dock : frame_.findChildren<QDockWidget*>(Qt::FindDirectChildrenOnly))
        names.emplace_back(CGuiWorkspaceMgr::kDockClass, dock->windowTitle().toStdString());
    for (QToolBar* bar : frame_.ToolBars())
        names.emplace_back(CGuiWorkspaceMgr::kToolBarClass, bar->windowTitle().toStdString());
    return names;
}

void CDebugWindows::ResetToolBar(const std::string& name)
{
    for (const CToolBarTable& t : DefaultToolBars(AppFlags().compiler_installed)) {
        QToolBar* bar = frame_.GetToolBar(t.id);
        // The name is compared with the window title, as BarNames() reports it. A table entry
        // without a bar is passed over, and a name that matches nothing changes nothing.
        if (!bar || bar->windowTitle().toStdString() != name)
            continue;
        // Docked at the top after the others, shown as at the first start;
        // the frame's build or debug state then shows or hides the Build
        // and Debug toolbars as that state wants them.
        frame_.addToolBar(Qt::TopToolBarArea, bar);
        bar->setVisible(t.shown);
        return;
    }
}

std::vector<std::string> CDebugWindows::OpenDocumentPaths()
{
    std::vector<std::string> paths;
    // Thread windows and documents without a path are left out, as there is no file from which
    // OpenDocument() could bring them back.
    for (CChildFrame* child : frame_.DocumentWindows())
        if (!child->Document().IsThreadWindow() && !child->Document().GetPath().empty())
            paths.push_back(child->Document().GetPath());
    return paths;
}

void CDebugWindows::OpenDocument(const std::string& path)
{
    // The frame's hook is optional; while it is unset, the request is ignored.
    if (frame_.open_document)
        frame_.open_document(path);
}

bool CDebugWindows::GetWorkbookMode()
{
    // Workbook mode has no flag of its own: it is read from the MDI area, where tabs mean on and
    // separate subwindows mean off.
    return frame_.GetMdiArea()->viewMode() == QMdiArea::TabbedView;
}

void CDebugWindows::SetWorkbookMode(bool on)
{
    frame_.GetMdiArea()->setViewMode(on ? QMdiArea::TabbedView : QMdiArea::SubWindowView);
}

bool CDebugWindows::GetHexadecimalDisplay()
{
    return debug_.hexadecimal_data;
}

void CDebugWindows::SetHexadecimalDisplay(bool on)
{
    // The manager's own flag is changed directly, so there is no copy here that could differ from
    // it.
    debug_.hexadecimal_data = on;
}

bool CDebugWindows::GetVerboseBuildOutput()
{
    return build_.Output().verbose;
}

void CDebugWindows::SetVerboseBuildOutput(bool on)
{
    build_.Output().verbose = on;
}

std::vector<IWorkspaceFrame::ThreadWindow> CDebugWindows::ThreadWindows()
{
    std::vector<ThreadWindow> out;
    for (CChildFrame* child : frame_.DocumentWindows())
        if (CThreadFrameDocument* d = ThreadDocumentOf(child))
            out.push_back({&d->ThreadDoc().Thread(), Bytes(child->saveGeometry())});
    return out;
}

bool CDebugWindows::OpenThreadWindow(CThread& thread)
{
    CThreadWndDoc* doc = nullptr;
    bool already = false;
    // The document and the "already open" flag are required outputs that are not needed here; only
    // success is reported.
    return threads_.OpenCodeWindow(thread, doc, already);
}

void CDebugWindows::PlaceThreadWindow(CThread& thread, const std::vector<uint8_t>& placement)
{
    CThreadWndDoc* doc = threads_.FindWindow(thread);
    // The conditional keeps a null doc from being dereferenced. A thread whose window is not open
    // has nothing to place, so OpenThreadWindow() has to come first.
    if (CChildFrame* child = doc ? FrameOf(*doc) : nullptr)
        child->restoreGeometry(Array(placement));
}

CProject* CDebugWindows::Project()
{
    return frame_.GetProjectMgr()->GetCurrentProject();
}
