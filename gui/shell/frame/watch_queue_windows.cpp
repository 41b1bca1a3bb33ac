/*
 * Creates the two docked windows and wires them through callbacks to the debug manager, the thread
 * windows, the queue breakpoint dialog and the Thread History bar. Chip choices come in through
 * ChipChosenHere or SelectChipFromPeer and go to both windows. Project changes pass through
 * BindProject, which rebuilds the chip lists only when the project pointer differs. The callbacks
 * hold raw pointers to this object, to chips and to the history bar, so the order of binding and
 * unbinding matters.
 */
#include "gui/shell/frame/watch_queue_windows.h"

#include "gui/debug/chip.h"
#include "gui/debug/session/debug_mgr.h"
#include "gui/debug/watch.h"
#include "gui/debug/windows/memory_watch.h"
#include "gui/debug/windows/thread_wnd.h"
#include "gui/shell/frame/commands.h"
#include "gui/shell/frame/main_frame.h"
#include "gui/shell/project/project.h"
#include "gui/views/windows/history_bar.h"

CWatchQueueWindows::CWatchQueueWindows(CMainFrame& frame, CDebugMgr& debug, IDebugWindowsHost& host,
                                       CThreadWindowMgr& threads, CSettingsStore* settings)
    : frame_(frame), debug_(debug), host_(host), threads_(threads), settings_(settings)
{
    CDebugWorkspace& w = debug.Options().Workspace();
    list_ = std::make_unique<CMemoryWatchList>(w.sdram_watches, w.sram_watches, w.scratchpad_watches);

    memory_ = new CMemoryWatchCtrlBar(host, *list_, &frame);
    queues_ = new CQueueStatusCtrlBar(&frame);
    for (QDockWidget* bar : {static_cast<QDockWidget*>(memory_), static_cast<QDockWidget*>(queues_)}) {
        frame.addDockWidget(Qt::BottomDockWidgetArea, bar);
        frame.resizeDocks({bar}, {180}, Qt::Vertical);
        bar->hide();
    }
    if (settings) {
        memory_->LoadSettings(*settings);
        queues_->LoadSettings(*settings);
    }
    memory_->add_watch = [this] { debug_.OnCommand(kCmdAddMemoryWatch); };
    memory_->on_chip_chosen = [this](CChip* chip) { ChipChosenHere(chip); };
    queues_->on_chip_chosen = [this](CChip* chip) { ChipChosenHere(chip); };
    // Both the workspace's general history switch and the queue history's own switch have to be
    // on.
    queues_->collecting = [this] {
        const CDebugWorkspace& w = debug_.Options().Workspace();
        return w.history_collecting && w.queue_history.enabled;
    };
    queues_->is_running = [this] { return host_.IsRunning(); };
    queues_->show_instruction = [this](CChip* chip, int engine, int context, int address) {
        threads_.ShowLine(chip->GetThread(engine, context), static_cast<uint32_t>(address));
        return true;
    };
    // Goes through 6 engines with 4 contexts each, 24 threads per chip, and touches only those
    // that have a window open.
    queues_->clear_queue_markers = [this](CChip* chip) {
        for (int e = 0; e < 6; ++e)
            for (int c = 0; c < 4; ++c)
                if (CThreadWndDoc* doc = threads_.FindWindow(chip->GetThread(e, c)))
                    doc->ClearQueueInstruction();
    };
    // The queue's settings and the removed flag are written only after the dialog is accepted, so
    // a cancel leaves the caller's values as they were.
    queues_->edit_breakpoint = [this](CQueueHistory& queue, CQueueBreakpointSettings& s, bool& removed) {
        CQueueBreakpointDlg dlg(queue, &frame_);
        if (dlg.exec() != QDialog::Accepted)
            return false;
        s = dlg.Result();
        removed = dlg.Removed();
        return true;
    };

    // The debuggers' watch refresh and the radix switch reach the memory
    // watches too.
    for (CSimDebugger* d : {static_cast<CSimDebugger*>(&debug.LocalDebugger()),
                            static_cast<CSimDebugger*>(&debug.RemoteDebugger())}) {
        // The callback already installed is kept and run first. Plain assignment would cut off
        // whoever set it before.
        std::function<void()> before = d->on_refresh_watches;
        d->on_refresh_watches = [this, before] {
            if (before)
                before();
            memory_->RefreshWatches();
        };
    }
    debug.refresh_memory_watches = [this] { memory_->RefreshWatches(); };
}

CWatchQueueWindows::~CWatchQueueWindows()
{
    // The settings are saved while both bars still exist. The watch list is a member and goes
    // after this body, so it outlives the memory window that was built on it. Deleting a bar also
    // takes it out of its Qt parent, so the frame won't delete it a second time.
    debug_.refresh_memory_watches = nullptr;
    SetThreadHistoryBar(nullptr);
    if (settings_) {
        memory_->SaveSettings(*settings_);
        queues_->SaveSettings(*settings_);
    }
    delete queues_;
    delete memory_;
}

void CWatchQueueWindows::SetThreadHistoryBar(CThreadHistoryBar* bar)
{
    // The old bar is written to here, and the lambdas below keep the raw pointer. Pass another bar
    // or null while the current one is still alive.
    if (history_)
        history_->on_cursor_cycle = nullptr;
    history_ = bar;
    if (!bar) {
        queues_->back_enabled = queues_->forward_enabled = nullptr;
        queues_->step_back = queues_->step_forward = nullptr;
        return;
    }
    queues_->back_enabled = [bar] { return bar->BackEnabled(); };
    queues_->forward_enabled = [bar] { return bar->ForwardEnabled(); };
    queues_->step_back = [bar] { bar->StepBack(); };
    queues_->step_forward = [bar] { bar->StepForward(); };
    bar->on_cursor_cycle = [this](int cycle) { queues_->SetCycle(cycle); };
}

void CWatchQueueWindows::SelectChipFromPeer(CChip* chip)
{
    memory_->SelectChipFromPeer(chip);
    queues_->SelectChipFromPeer(chip);
}

void CWatchQueueWindows::ChipChosenHere(CChip* chip)
{
    // The window that reported the choice is told again along with the other one. After that just
    // one route is taken: chip_chosen if it is set, otherwise the history bar, which is skipped
    // for a null chip.
    SelectChipFromPeer(chip);
    if (chip_chosen)
        chip_chosen(chip);
    else if (history_ && chip)
        history_->SelectChip(chip->GetName());
}

void CWatchQueueWindows::BindProject(CProject* project)
{
    // Only the pointer is compared. Closing a project binds null, so the next session always gets
    // past this test and rebuilds the lists.
    if (project == project_)
        return;
    project_ = project;
    std::vector<CQueueStatusChip> chips;
    // Thread names are fetched through the lambda when asked for, so a renamed thread shows its
    // current name. The entries point at the chips and their queue histories, which must stay
    // alive until another project or null is bound.
    if (project)
        for (CChip* chip : project->ChipPointers())
            chips.push_back({chip->GetName(), chip, &chip->QueueHistory(), [chip](int engine, int context) {
                                 return chip->GetThread(engine, context).GetDisplayName();
                             }});
    memory_->SetProject(project ? project->ChipPointers() : std::vector<CChip*>());
    queues_->SetProject(std::move(chips));
}

void CWatchQueueWindows::OnSessionStarted()
{
    // Binding comes first so that both windows already have this project's chips when they handle
    // the debug start.
    BindProject(debug_.GetProject());
    queues_->OnDebugStart();
    memory_->OnDebugStart();
    memory_->RefreshWatches();
}

void CWatchQueueWindows::OnSessionStopped()
{
    memory_->ClearTrees();
    queues_->RefreshStatus();
}

void CWatchQueueWindows::OnSimulatorStateChanged(bool reset)
{
    queues_->RefreshStatus();
    if (reset)
        memory_->RememberValues();
}

void CWatchQueueWindows::OnProjectClosed()
{
    // Both windows let go of their chip before the lists that offered it are emptied.
    memory_->ClearChip();
    queues_->ClearChip();
    BindProject(nullptr);
}

bool CWatchQueueWindows::AddMemoryWatch(int kind, std::unique_ptr<CDataWatch> watch)
{
    // The watch belongs to the selected chip, so without one there is nothing to scope it to. The
    // parameter owns the watch and frees it on either false return.
    CChip* chip = memory_->SelectedChip();
    if (!chip)
        return false;
    watch->SetChipScope(chip);
    // The window gets a raw pointer first, and ownership moves to the list only once the window
    // has accepted the watch. The object itself doesn't move, so the window's pointer stays good.
    if (!memory_->AddWatch(kind, watch.get()))
        return false;
    list_->Append(kind, std::move(watch));
    return true;
}

bool CWatchQueueWindows::OfferDeleteCommand()
{
    return memory_->OnDeleteCommand();
}

bool CWatchQueueWindows::OfferDeleteUpdate(CCmdUI& ui)
{
    return memory_->UpdateDeleteCommand(ui);
}

bool CWatchQueueWindows::OnCommand(int id)
{
    QDockWidget* bar = id == cmd::kViewMemoryWatch   ? static_cast<QDockWidget*>(memory_)
                       : id == cmd::kViewQueueStatus ? static_cast<QDockWidget*>(queues_)
                                                     : nullptr;
    // Any other command is offered to the Memory Watch window, whose answer tells whether it was
    // handled.
    if (!bar)
        return memory_->OnCommand(id);
    // Outside a session the command changes nothing but still counts as handled, so it isn't
    // routed further.
    if (debug_.IsDebugging())
        bar->setVisible(!bar->isVisible());
    return true;
}

bool CWatchQueueWindows::OnUpdate(CCmdUI& ui)
{
    QDockWidget* bar = ui.id == cmd::kViewMemoryWatch   ? static_cast<QDockWidget*>(memory_)
                       : ui.id == cmd::kViewQueueStatus ? static_cast<QDockWidget*>(queues_)
                                                        : nullptr;
    if (!bar)
        return memory_->OnUpdate(ui);
    // The queue status needs the simulator's queue history.
    ui.Enable(ui.id == cmd::kViewQueueStatus ? debug_.IsSimulationDebugging() : debug_.IsDebugging());
    ui.SetCheck(bar->isVisible());
    return true;
}
