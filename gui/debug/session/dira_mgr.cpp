/*
 * Runs a simulator session on a worker thread and joins it to the GUI thread. StartSession makes
 * the manager the target of the static call-backs and starts the worker, which initialises the
 * simulator, registers the call-backs and serves queued command lines until it is told to end.
 * Call-backs and finished lines update counts, histories and loaded engines and post messages to
 * the windows; texts for the user wait until ShowPendingNotices. Separate locks guard the queue,
 * the counts, the texts, the loaded engines and the output count. EndSession detaches the
 * call-backs before it stops the worker.
 */
#include "gui/debug/session/dira_mgr.h"

#include "gui/debug/chip.h"
#include "gui/debug/session/session_strings.h"
#include "gui/shell/core/error.h"
#include "gui/shell/core/host.h"
#include "gui/shell/core/posted.h"
#include "gui/shell/core/strings.h"
#include "gui/shell/project/project.h"
#include "gui/views/queue_history.h"
#include "gui/views/sim_pc.h"
#include "gui/views/thread_history.h"

#include <algorithm>
#include <strings.h>

namespace {

// Message numbers the session posts that the shared list names otherwise
// or not at all.
constexpr int kMsgMicrocodeCleared = 1134;
constexpr int kMsgStatisticsChanged = 1136;

// The manager the static call-backs serve. A call-back takes it for its
// whole run (CallbackScope) without holding a lock meanwhile, since it may
// call the simulator, which holds its own lock while it calls back. The
// session's end clears it and then waits for the call-backs that took it
// before, so none uses the manager afterwards; one that comes later finds
// no manager and does nothing.
std::mutex callback_lock;
std::condition_variable callbacks_done;
CDiraInterfaceMgr* callback_target = nullptr;
int callbacks_running = 0;

class CallbackScope {
public:
    CallbackScope()
    {
        std::lock_guard<std::mutex> hold(callback_lock);
        mgr_ = callback_target;
        if (mgr_)
            ++callbacks_running;
    }
    ~CallbackScope()
    {
        // A scope that found no manager was not counted on entry, so it must not count itself out.
        if (!mgr_)
            return;
        std::lock_guard<std::mutex> hold(callback_lock);
        if (--callbacks_running == 0)
            callbacks_done.notify_all();
    }
    CDiraInterfaceMgr* operator->() const { return mgr_; }
    explicit operator bool() const { return mgr_ != nullptr; }
    CDiraInterfaceMgr* get() const { return mgr_; }

private:
    CDiraInterfaceMgr* mgr_ = nullptr;
};

void SetCallbackTarget(CDiraInterfaceMgr* mgr)
{
    std::lock_guard<std::mutex> hold(callback_lock);
    callback_target = mgr;
}

void ClearCallbackTarget(CDiraInterfaceMgr* mgr)
{
    std::unique_lock<std::mutex> lock(callback_lock);
    // The target may belong to another manager by now. If A is destroyed after B has started, B
    // stays the target and A has nothing to wait for.
    if (callback_target != mgr)
        return;
    callback_target = nullptr;
    // The wait gives the lock up, so that running call-backs can count themselves out. Called from
    // inside a call-back this would wait for itself without end.
    callbacks_done.wait(lock, [] { return callbacks_running == 0; });
}

int ReturnOne(DIRA_HANDLE, void*)
{
    return 1;
}

// The device simulation's stop conditions, raised on the worker: the text
// waits in the session for the GUI thread.
class SessionStopBox : public IStopBox {
public:
    void ShowStopBox(const std::string& text) override;
};
SessionStopBox session_stop_box;

}  // namespace

// ---- events and threads ----------------------------------------------------

void CSessionEvent::Set()
{
    std::lock_guard<std::mutex> hold(mutex_);
    set_ = true;
    cv_.notify_all();
}

void CSessionEvent::Reset()
{
    std::lock_guard<std::mutex> hold(mutex_);
    set_ = false;
}

// Waits for Set and uses the signal up. A Set that came before the wait is remembered and lets it
// through at once. A negative timeout waits without limit; otherwise false means that the time ran
// out, and the event is left unset.
bool CSessionEvent::Wait(int timeout_ms)
{
    std::unique_lock<std::mutex> lock(mutex_);
    if (timeout_ms < 0)
        cv_.wait(lock, [this] { return set_; });
    else if (!cv_.wait_for(lock, std::chrono::milliseconds(timeout_ms), [this] { return set_; }))
        return false;
    // Cleared under the same lock, so one Set lets one waiter through, although notify_all wakes
    // them together.
    set_ = false;
    return true;
}

// Joins without asking the body to end, so the owner has to bring the body to its end first or the
// destructor blocks until it returns.
CWorkerThread::~CWorkerThread()
{
    if (thread_.joinable())
        thread_.join();
}

bool CWorkerThread::Start(std::function<int()> body)
{
    if (thread_.joinable())
        thread_.join();  // an earlier thread that has ended
    // Set before the thread exists, so IsRunning is already true when Start returns, even if the
    // body has not begun.
    running_ = true;
    thread_ = std::thread([this, body = std::move(body)] {
        exit_code_ = body();
        // The flag changes under the mutex that Stop waits with; otherwise the notification could
        // fall between Stop's test and its sleep and be lost.
        std::lock_guard<std::mutex> hold(mutex_);
        running_ = false;
        ended_.notify_all();
    });
    return true;
}

bool CWorkerThread::IsRunning() const
{
    return running_.load();
}

// Asks the body to end and joins it. False, with a text in error, means that it did not end within
// timeout_ms: the thread then still runs and stays joinable, so Stop can be tried again.
bool CWorkerThread::Stop(const std::function<void()>& signal_abort, int timeout_ms, std::string& error)
{
    // A body that has returned by itself gets no abort signal, but its thread still has to be
    // joined.
    if (!IsRunning()) {
        if (thread_.joinable())
            thread_.join();
        return true;
    }
    signal_abort();
    std::unique_lock<std::mutex> lock(mutex_);
    if (!ended_.wait_for(lock, std::chrono::milliseconds(timeout_ms), [this] { return !running_.load(); })) {
        error = session_text::kTerminationFailed;
        return false;
    }
    lock.unlock();
    thread_.join();
    return true;
}

// ---- call-backs ------------------------------------------------------------

struct SessionCallbacks {
    static void Output(const char* text)
    {
        CallbackScope m;
        if (m)
            m->PostOutput(text ? text : "");
    }
    static void Prompt(const char* text)
    {
        CallbackScope m;
        if (!m)
            return;
        {
            // The prompt shares cycles_lock_ with the counts. BeginCommand reads it there to put
            // it in front of the echoed line.
            std::lock_guard<std::mutex> h(m->cycles_lock_);
            m->prompt_ = text ? text : "";
        }
        m->Post(true, kMsgSimPrompt, nullptr, 0, text ? text : "");
    }
    static void CreateChip(const char* name)
    {
        CallbackScope m;
        if (!m)
            return;
        CChip* chip = nullptr;
        // A chip the project does not know is neither marked nor does it arm the time call-back.
        // ArmTimeCallback returns at once when it is already armed, so calling it for each chip
        // does no harm.
        if (m->project_ && m->project_->FindChip(name ? name : "", chip)) {
            chip->SetInSimulation(true);
            m->ArmTimeCallback();
        }
        m->chip_created_ = true;
    }
    static void InitSim()
    {
        CallbackScope m;
        if (!m)
            return;
        m->sim_initialized_ = true;
        m->OnSimulationInitialized();
    }
    static void SimReset()
    {
        CallbackScope m;
        if (!m)
            return;
        // Histories, markers and program counters start again after any reset. Only the
        // notification below depends on resetting_, which ResetSimulation sets for a quiet reset.
        m->ClearHistories();
        m->ResetCycleMarkers();
        m->pcs_->ResetPCs();
        if (!m->resetting_) {
            m->Post(false, kMsgSimReset, nullptr, 0, std::string());
            if (m->on_simulator_reset)
                m->on_simulator_reset();
        }
    }
    static void Restore()
    {
        CallbackScope m;
        if (!m)
            return;
        m->ClearHistories();
        bool core = false, fbus = false, go = false;
        m->UpdateCycleCounts(core, fbus, go);
        {
            std::lock_guard<std::mutex> h(m->cycles_lock_);
            // The markers go one behind the restored counts, so that the next update counts as
            // new. Restored to core cycle 5000, the status marker is 4999 and
            // PostThreadStatusUpdate posts; a marker left at 9000 from before would hold updates
            // back until the run had passed that cycle.
            m->status_marker_ = m->history_marker_ = m->cycles_.core - 1;
            m->device_marker_ = m->cycles_.fbus - 1;
            m->announced_go_ = m->cycles_.go - 1;
        }
        m->Post(false, kMsgSimRestored, nullptr, 0, std::string());
    }
    static void LoadUcode(const char* chip_name, int engine, int loaded)
    {
        CallbackScope m;
        CChip* chip = nullptr;
        // The indexes are checked before they reach GetEngine, and a chip outside the project is
        // ignored.
        if (!m || !m->project_ || engine < 0 || engine >= CChip::kEngines ||
            !m->project_->FindChip(chip_name ? chip_name : "", chip))
            return;
        CMicroEngine* e = &chip->GetEngine(engine);
        m->SetEngineLoaded(e, loaded != 0);
        // Only an unload is announced, and not during a quiet reset; the list of loaded engines is
        // kept up to date in either case.
        if (!loaded && !m->resetting_)
            m->Post(false, kMsgMicrocodeCleared, e, 0, std::string());
    }
    static void BreakpointChanged(const char*, int, int, int) {}
    static void BreakpointStop(const char* chip_name, int engine, int address, int context)
    {
        CallbackScope m;
        CChip* chip = nullptr;
        if (!m || !m->project_ || engine < 0 || engine >= CChip::kEngines || context < 0 || context > 3 ||
            !m->project_->FindChip(chip_name ? chip_name : "", chip))
            return;
        // The message carries the thread as its object and the microstore address as its value;
        // the text stays empty.
        m->Post(false, kMsgBreakpointHit, &chip->GetThread(engine, context), address, std::string());
    }
    static void Halt(int code)
    {
        CallbackScope m;
        // An id of 0 means that the halt code has no text of its own, and nothing is posted for
        // it.
        const int id = session_text::HaltReasonId(code);
        if (m && id)
            m->Post(true, kMsgHaltReason, nullptr, id, std::string());
    }
    static void GoDomain(int domain)
    {
        CallbackScope m;
        if (!m)
            return;
        // Any domain other than 1 or 2 counts as 0: 2 stays 2, while 7 or -1 becomes 0.
        const int unit = domain == 1 || domain == 2 ? domain : 0;
        m->go_domain_ = unit;
        // The project belongs to the GUI thread: it takes the new unit when
        // it next looks (ShowPendingNotices).
        m->pending_step_unit_ = unit;
    }
    // The pointer is the one DefineWatchCallback registered, so the watched state has to stay
    // alive until its call-back is cancelled.
    static int WatchChange(DIRA_HANDLE, void* watched)
    {
        CallbackScope m;
        if (m && watched)
            m->ShowBreakOnChange(static_cast<CWatchedState*>(watched));
        return 1;
    }
    static int TimeTransition(DIRA_HANDLE, void*)
    {
        CallbackScope m;
        if (m)
            m->OnTimeTick();
        return 1;
    }
    // The console function "start_packet_receive": a script starts packet
    // reception on every ZE Rav device of the project.
    static int StartPacketReceive()
    {
        CallbackScope m;
        if (m && m->project_)
            m->project_->QzBusMgr().StartPacketReceive();
        return 1;
    }
    static void RefStatus(const char* chip_name, uint32_t* record)
    {
        CallbackScope m;
        if (m && record)
            m->OnReferenceStatus(chip_name, record);
    }
};

// ---- the manager -----------------------------------------------------------

void SessionStopBox::ShowStopBox(const std::string& text)
{
    // One static box serves the buses of every manager, so the session is found through the
    // call-back target. With no session the text is dropped.
    CallbackScope m;
    if (m)
        m->AddStopBox(text);
}

CDiraInterfaceMgr::CDiraInterfaceMgr(std::unique_ptr<CDiraInterface> target)
    : target_(std::move(target)), history_states_(*target_), qzbus_access_(*target_),
      own_threads_(std::make_unique<CThreadHistoryMgr>()),
      pcs_(std::make_unique<CSimPCMgr>(own_threads_.get()))
{
    // pcs_ needs a history manager from the start. This private one, which collects nothing
    // because it is disabled, serves until AttachCollectors names another.
    own_threads_->enabled = false;
    ResetCycleMarkers();
}

namespace {

// The sampler's count of an executed microword, for the thread's coverage:
// by index into the chips the simulation was initialised with.
void CountInThread(const std::vector<CChip*>& chips, size_t chip, int engine, int context, int address)
{
    if (chip < chips.size())
        chips[chip]->GetThread(engine, context).CountExecution(address);
}

}  // namespace

// Either collector may be null; without a thread history manager the sampler falls back to the
// private one. The sampler is made anew here, which discards what an earlier Init gave it, so the
// collectors have to be attached before the simulation is initialised.
void CDiraInterfaceMgr::AttachCollectors(CThreadHistoryMgr* threads, CQueueHistoryMgr* queues)
{
    thread_histories_ = threads;
    queue_histories_ = queues;
    pcs_ = std::make_unique<CSimPCMgr>(threads ? threads : own_threads_.get());
    // The chip index handed over is the place in the sources given to pcs_->Init.
    // OnSimulationInitialized fills those and sampled_chips_ from the same chip list, so the index
    // fits both.
    pcs_->count_execution = [this](size_t chip, int engine, int context, int address) {
        CountInThread(sampled_chips_, chip, engine, context, address);
    };
}

CDiraInterfaceMgr::~CDiraInterfaceMgr()
{
    ClearCallbackTarget(this);
    std::string error;
    JoinWorker(error);
}

// Asks the worker to end and waits up to kStopTimeoutMs. On false the worker still runs, and what
// it uses has to stay.
bool CDiraInterfaceMgr::JoinWorker(std::string& error)
{
    const bool ended = worker_.Stop(
        [this] {
            // The flag goes before the signal: the woken worker tests abort_ in TakePacket, and
            // with the order reversed it could find no reason to leave and go back to sleep.
            abort_ = true;
            thread_signal_.Set();
        },
        kStopTimeoutMs, error);
    // Nothing the worker used may go while it runs; once it has ended the
    // target gives back what it holds (a library is unloaded only by a
    // thread that has not run its code, as its thread-local data pins it).
    if (ended)
        AfterWorkerEnded();
    return ended;
}

void CDiraInterfaceMgr::AttachMainFrame()
{
    session_started_ = false;
    busy_ = false;
    update_views_ = true;
    busy_prompt_ = session_text::kBusyPrompt;
    windows_attached_ = true;
}

void CDiraInterfaceMgr::OnProjectOpened(CProject* project)
{
    project_ = project;
    ResetCycleMarkers();
    if (!project)
        return;
    CQzBusMgr& buses = project->QzBusMgr();
    // The device simulation names a chip's states as the simulator does,
    // tells the status bar through the window it names and leaves its stop
    // boxes to the GUI thread.
    buses.chip_name = [](const CChip* chip) { return chip ? chip->GetName() : std::string(); };
    // The bar is looked up at each call, so it may appear or go while the project stays open.
    buses.post_status = [] {
        if (!Host().device_status_bar)
            return;
        CPostedMessage m;
        m.number = kMsgDeviceStatusAdvanced;
        Host().device_status_bar->Post(std::move(m));
    };
    buses.stop_box = &session_stop_box;
}

void CDiraInterfaceMgr::OnProjectClosed()
{
    // The session ends while project_ is still set, because EndSession needs it to release the
    // device simulation and to clear the chips' simulation flags.
    EndSession();
    // The chips go with the project.
    if (thread_histories_)
        thread_histories_->SetChips({});
    if (queue_histories_)
        queue_histories_->SetChips({});
    if (project_) {
        CQzBusMgr& buses = project_->QzBusMgr();
        buses.chip_name = nullptr;
        buses.post_status = nullptr;
        buses.stop_box = nullptr;
    }
    project_ = nullptr;
}

bool CDiraInterfaceMgr::StartSession()
{
    {
        // Texts of an earlier session that were not acknowledged must not slow down the output of
        // this one.
        std::lock_guard<std::mutex> hold(output_lock_);
        pending_output_ = 0;
    }
    if (project_) {
        // The collectors take this project's chips; their states are
        // bound once the simulation is initialised.
        std::vector<CChipThreadHistory*> threads;
        std::vector<CQueueHistoryMgr::Chip> queues;
        for (CChip* chip : project_->ChipPointers()) {
            threads.push_back(&chip->ThreadHistory());
            queues.push_back({chip->GetNamePrefix(), &chip->QueueHistory()});
        }
        // A history that is full with stop-when-done set ends this
        // session's run (on the worker, inside the cycle); the managers are
        // shared by the local and the remote session.
        auto stop = [this] { StopExecution(); };
        if (thread_histories_)
            thread_histories_->stop_simulation = stop;
        if (queue_histories_)
            queue_histories_->stop_simulation = stop;
        if (thread_histories_) {
            thread_histories_->SetChips(threads);
            thread_histories_->SetHistoryCycles(thread_histories_->history_cycles);
        }
        if (queue_histories_) {
            queue_histories_->SetChips(queues);
            queue_histories_->SetHistoryCycles(queue_histories_->history_cycles);
        }
    }
    // The target is set before the worker starts, since the simulator can call back as early as
    // its initialisation. If the start fails it is cleared again.
    SetCallbackTarget(this);
    if (EnsureSessionThread()) {
        session_started_ = true;
        return true;
    }
    ClearCallbackTarget(this);
    return false;
}

// Makes sure that a worker serves commands, starting one if there is none. ExecuteCommand calls it
// too, so a command can bring back a session whose worker has ended. It reports start errors on
// the calling thread.
bool CDiraInterfaceMgr::EnsureSessionThread()
{
    if (worker_.IsRunning() && session_up_)
        return true;
    if (worker_.IsRunning())
        return false;  // a thread that would not end
    abort_ = false;
    {
        std::lock_guard<std::mutex> hold(command_lock_);
        console_over_ = false;
    }
    // Left set from an earlier start, synch_signal_ would end the wait below before the new worker
    // had done anything.
    synch_signal_.Reset();
    thread_signal_.Reset();
    worker_.Start([this] { return Run(); });
    // Run sets the signal after success and after failure alike; session_up_ tells which it was.
    // If the time runs out the worker goes on with its start, and a later call finds it either up
    // or still busy.
    synch_signal_.Wait(kStartTimeoutMs);
    std::vector<std::string> errors;
    {
        std::lock_guard<std::mutex> hold(notice_lock_);
        // Taken out under the lock and reported after it, so that no message box is open while the
        // lock is held.
        errors.swap(start_errors_);
    }
    std::string error;
    if (!session_up_ && !worker_.IsRunning())
        JoinWorker(error);
    for (const std::string& e : errors)
        ErrorReporter().ReportText(e);
    return session_up_;
}

// Ends the session in a fixed order: call-backs off, device simulation released, worker joined,
// then the waiting lines and the state of the run cleared. It can be called without a session, and
// the exchange on device_sim_bound_ lets the buses be released only once.
void CDiraInterfaceMgr::EndSession()
{
    ClearCallbackTarget(this);
    // No call-back clocks the device simulation any more; its handles go
    // while the target still holds them.
    if (device_sim_bound_.exchange(false) && project_)
        project_->QzBusMgr().ReleaseSimulator();
    std::string error;
    if (!JoinWorker(error))
        ErrorReporter().ReportText(error);
    {
        // Lines the worker did not reach are marked done but not run, so a caller that waits in
        // ExecuteCommand wakes and returns false.
        std::lock_guard<std::mutex> hold(command_lock_);
        for (auto& p : queue_) {
            p->done = true;
            p->ran = false;
        }
        queue_.clear();
        packet_done_.notify_all();
    }
    // The time handle belonged to the simulation that has ended; the next chip created has to ask
    // for a new one.
    time_handle_ = -1;
    time_armed_ = false;
    sim_initialized_ = false;
    pcs_->RemoveAll();
    sampled_chips_.clear();
    chip_created_ = false;
    ResetCycleMarkers();
    ClearLoadedEngines();
    if (project_)
        for (CChip* chip : project_->ChipPointers())
            chip->SetInSimulation(false);
    ShowPendingNotices();
}

// The worker's body: connects and prepares the target, reports through synch_signal_ and then
// serves commands until the session ends. Returns 0 when the start failed and 1 after a served
// session.
int CDiraInterfaceMgr::Run()
{
    busy_ = false;
    session_up_ = false;
    try {
        ConnectTarget();
        if (!target_->initialize()) {
            // The target's own reason becomes a notice, which is reported ahead of the general
            // initialisation error thrown below.
            const std::string why = target_->TakeError();
            if (!why.empty())
                AddNotice(why);
            throw CFatalError(session_text::kInitialize);
        }
        // A name no state has, which switches the simulator into GUI mode.
        if (target_->get_handle("__gui__", -1) != -1)
            throw CFatalError(session_text::kGuiMode);
        // The first registration that fails ends the start; those after it are not tried.
        auto need = [](bool ok, const char* text) {
            if (!ok)
                throw CFatalError(text);
        };
        CDiraInterface& t = *target_;
        need(t.Define_Callback_Output_Message(SessionCallbacks::Output), session_text::kOutputCallback);
        need(t.Define_Callback_Set_Prompt(SessionCallbacks::Prompt), session_text::kPromptCallback);
        need(t.Define_Callback_Create_Chip(SessionCallbacks::CreateChip), session_text::kCreateChipCallback);
        need(t.Define_Callback_Init_Sim(SessionCallbacks::InitSim), session_text::kInitSimCallback);
        need(t.Define_Callback_Sim_Reset(SessionCallbacks::SimReset), session_text::kSimResetCallback);
        need(t.Define_Callback_Restore(SessionCallbacks::Restore), session_text::kRestoreCallback);
        need(t.Define_Callback_Load_Ucode(SessionCallbacks::LoadUcode), session_text::kLoadUcodeCallback);
        // The simulator calls the Breakpoint call-back when a run stops at
        // a breakpoint, and the Breakpoint_Event one when a breakpoint is
        // set, changed or removed.
        need(t.Define_Callback_Breakpoint(SessionCallbacks::BreakpointStop),
             session_text::kBreakpointCallback);
        need(t.Define_Callback_Breakpoint_Event(SessionCallbacks::BreakpointChanged),
             session_text::kBreakpointEventCallback);
        need(t.Define_Automatic_Sim_Halt(SessionCallbacks::Halt), session_text::kHaltCallback);
        need(t.Define_Callback_Default_Go_Clock_Domain(SessionCallbacks::GoDomain),
             session_text::kGoDomainCallback);
        need(t.register_console_function(
                 "start_packet_receive",
                 reinterpret_cast<DIRA_CONSOLE_FUNCTION>(SessionCallbacks::StartPacketReceive), 0, 0),
             session_text::kConsoleFunction);
        // Unlike the registrations above, a failure here only leaves a notice, and the session
        // starts without reference records.
        EnableRefStatusCallback(define_ref_status);
        RegisterForeignModels();
        PrepareConsole();
    } catch (const CFatalError& error) {
        {
            // The notices move in front of the fatal text, so that EnsureSessionThread reports
            // them in the order they arose.
            std::lock_guard<std::mutex> hold(notice_lock_);
            start_errors_.insert(start_errors_.end(), notices_.begin(), notices_.end());
            notices_.clear();
            start_errors_.push_back(error.GetMessage());
        }
        // Whatever was opened is given back, so that the next start begins
        // afresh.
        ReleaseTarget();
        synch_signal_.Set();
        return 0;
    }
    // Set before the signal, because EnsureSessionThread reads it as soon as its wait returns.
    session_up_ = true;
    synch_signal_.Set();
    ServeCommands();
    ReleaseTarget();
    session_up_ = false;
    busy_ = false;
    return 1;
}

void CDiraInterfaceMgr::ServeCommands()
{
    target_->init_gui_console();
    CommandLoop();
}

// Gives the next packet, sleeping while there is none, and makes it the current one. Null means
// that the worker is to end.
std::shared_ptr<CDiraInterfaceMgr::Packet> CDiraInterfaceMgr::TakePacket()
{
    for (;;) {
        {
            std::lock_guard<std::mutex> hold(command_lock_);
            // Tested before the queue, so an abort does not first work off the lines that wait;
            // EndSession marks those as not run.
            if (abort_ || console_over_)
                return nullptr;
            if (!queue_.empty()) {
                // Resetting here loses no packet. With two queued, the first call takes one and
                // clears the signal, and the second finds the other in the queue before it would
                // sleep. Packets are added under the same lock and set the signal again.
                thread_signal_.Reset();
                busy_ = true;
                std::shared_ptr<Packet> packet = queue_.front();
                queue_.pop_front();
                current_ = packet;
                return packet;
            }
            busy_ = false;
        }
        thread_signal_.Wait(-1);
    }
}

void CDiraInterfaceMgr::CommandLoop()
{
    while (std::shared_ptr<Packet> packet = TakePacket())
        ExecuteQueuedCommand(*packet);
    // The loop ends on an abort or when the console is over; the simulator then gets its own exit
    // line.
    target_->gui_execute_command("exit");
}

// Serves a console that asks for its lines itself, from the same queue as CommandLoop. Asking for
// a line means that the previous one has finished, so that one is ended here; updates of the views
// are carried out in between and not shown to the console.
const char* CDiraInterfaceMgr::NextConsoleLine()
{
    std::shared_ptr<Packet> ran;
    {
        std::lock_guard<std::mutex> hold(command_lock_);
        ran = current_;
    }
    // The console asks for a line once the one before has ended.
    if (ran && !ran->views_only)
        EndCommand(*ran);
    for (;;) {
        std::shared_ptr<Packet> packet = TakePacket();
        if (!packet) {
            console_line_ = "exit";
            break;
        }
        if (packet->views_only) {
            ExecuteQueuedCommand(*packet);
            continue;
        }
        BeginCommand(*packet);
        // Kept in a member because the returned pointer has to outlive this call; it holds until
        // the next line is asked for.
        console_line_ = packet->text;
        break;
    }
    return console_line_.c_str();
}

// Called when the console has stopped taking lines. From then on TakePacket returns null, until
// EnsureSessionThread clears the flag for a new worker.
void CDiraInterfaceMgr::EndConsole()
{
    {
        std::lock_guard<std::mutex> hold(command_lock_);
        console_over_ = true;
        // A line the console took but never finished (the server went
        // away) did not run.
        if (current_ && !current_->done) {
            current_->done = true;
            current_->ran = false;
        }
        current_.reset();
        busy_ = false;
        packet_done_.notify_all();
    }
    // Wakes a worker that sleeps in TakePacket, so that it sees console_over_.
    thread_signal_.Set();
}

void CDiraInterfaceMgr::QueueViewsUpdate()
{
    // Without a running worker nothing would take the packet from the queue.
    if (!session_up_)
        return;
    auto packet = std::make_shared<Packet>();
    packet->views_only = true;
    packet->statistics_refresh = false;
    std::lock_guard<std::mutex> hold(command_lock_);
    queue_.push_back(packet);
    thread_signal_.Set();
}

void CDiraInterfaceMgr::ExecuteQueuedCommand(Packet& packet)
{
    if (packet.views_only) {
        if (session_started_ && update_views_)
            UpdateViewsAfterCommand(false);
        std::lock_guard<std::mutex> hold(command_lock_);
        packet.done = packet.ran = true;
        current_.reset();
        busy_ = !queue_.empty();
        packet_done_.notify_all();
        return;
    }
    BeginCommand(packet);
    target_->gui_execute_command(packet.text.c_str());
    EndCommand(packet);
}

// Shows the line as if it had been typed: with the prompt "> " and the text "go 10" the output is
// "> go 10" and one line end, which is added only if the text has none. The busy prompt then
// replaces the prompt.
void CDiraInterfaceMgr::BeginCommand(Packet& packet)
{
    std::string echo;
    {
        std::lock_guard<std::mutex> hold(cycles_lock_);
        echo = prompt_;
    }
    echo += packet.text;
    if (echo.empty() || echo.back() != '\n')
        echo += '\n';
    PostOutput(echo);
    Post(true, kMsgSimPrompt, nullptr, 0, busy_prompt_.empty() ? session_text::kBusyPrompt : busy_prompt_);
}

void CDiraInterfaceMgr::EndCommand(Packet& packet)
{
    // The counts are read before the waiter is woken, so that a caller
    // that waited for the line sees the cycle the line left.
    if (session_started_) {
        bool core = false, fbus = false, go = false;
        UpdateCycleCounts(core, fbus, go);
    }
    {
        std::lock_guard<std::mutex> hold(command_lock_);
        packet.done = true;
        packet.ran = true;
        packet_done_.notify_all();
    }
    if (session_started_ && update_views_)
        UpdateViewsAfterCommand(packet.statistics_refresh);
    // current_ is cleared only after the views were updated. A caller waiting for its line has
    // been woken by then, while WaitUntilIdle returns only now.
    std::lock_guard<std::mutex> hold(command_lock_);
    current_.reset();
    // Idle as soon as nothing waits, so that a wait for idle sees it.
    busy_ = !queue_.empty();
    packet_done_.notify_all();
}

// Queues a line for the worker. A timeout of 0 returns true as soon as it is queued, which says
// nothing about its running; a negative one waits up to kIdleTimeoutMs; a positive one waits that
// many milliseconds. After a wait, true means that the line ran.
bool CDiraInterfaceMgr::ExecuteCommand(const std::string& text, int timeout_ms)
{
    if (!EnsureSessionThread())
        return false;
    Pump();
    auto packet = std::make_shared<Packet>();
    packet->text = text;
    packet->wait = timeout_ms != 0;
    packet->statistics_refresh = statistics_refresh_;
    {
        std::lock_guard<std::mutex> hold(command_lock_);
        queue_.push_back(packet);
        thread_signal_.Set();
    }
    if (timeout_ms == 0)
        return true;
    if (timeout_ms < 0)
        timeout_ms = kIdleTimeoutMs;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    std::unique_lock<std::mutex> lock(command_lock_);
    // A caller that gives up leaves the line queued or running. The packet is shared, so the
    // worker can still mark it after this call has returned.
    while (!packet->done) {
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline)
            break;
        // Short slices, so that the windows keep receiving what the
        // worker posts while the line runs.
        packet_done_.wait_for(lock, std::min<std::chrono::steady_clock::duration>(
                                        deadline - now, std::chrono::milliseconds(20)));
        if (!packet->done && Host().pump_events) {
            // The lock is free while messages are handled: the worker needs it to finish the line,
            // and a handler may call back into this manager.
            lock.unlock();
            Pump();
            lock.lock();
        }
    }
    // StopExecution and EndSession mark dropped lines done without ran, so such a line gives false
    // here.
    const bool ran = packet->done && packet->ran;
    lock.unlock();
    ShowPendingNotices();
    return ran;
}

// Idle means that the queue is empty and the last packet is finished, its updates of the views
// included. No messages are pumped meanwhile.
bool CDiraInterfaceMgr::WaitUntilIdle(int timeout_ms)
{
    std::unique_lock<std::mutex> lock(command_lock_);
    return packet_done_.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                                 [this] { return queue_.empty() && !current_; });
}

// Drops the waiting lines, whose callers get false, and asks the simulator to stop the running one
// at a clock of the go domain. It does not wait for that line to end. It is called from both
// threads: on the worker when a history is full or the device simulation ends the run.
void CDiraInterfaceMgr::StopExecution()
{
    {
        std::lock_guard<std::mutex> hold(command_lock_);
        thread_signal_.Reset();
        for (auto& p : queue_) {
            p->done = true;
            p->ran = false;
        }
        queue_.clear();
        packet_done_.notify_all();
    }
    if (sim_initialized_)
        target_->stop_execution_at_clk(go_domain_);
}

void CDiraInterfaceMgr::ResetSimulation(bool quiet)
{
    StopExecution();
    if (session_up_)
        ResetConsole();
    // With the flag cleared, EndCommand neither reads the counts nor updates the views for the
    // reset line.
    session_started_ = false;
    if (sim_initialized_) {
        // While this is set, SimReset and LoadUcode keep quiet towards the main frame. It spans
        // the whole wait, up to a minute, since the call-backs arrive on the worker.
        resetting_ = quiet;
        ExecuteCommand("sim_reset", 60000);
        resetting_ = false;
    }
}

void CDiraInterfaceMgr::SetGoClockDomain(int domain)
{
    // Indexed by domain: 0 is fbox, 1 fbus and 2 pci. Other numbers are ignored.
    static const char* const lines[] = {"go_clk_domain fbox", "go_clk_domain fbus", "go_clk_domain pci"};
    if (domain < 0 || domain > 2)
        return;
    go_domain_ = domain;
    // Not waited for. Without a session only the number is kept.
    if (session_up_)
        ExecuteCommand(lines[domain], 0);
}

// Returns the former setting, so that a caller can put it back.
bool CDiraInterfaceMgr::SetStatisticsRefresh(bool on)
{
    return statistics_refresh_.exchange(on);
}

// The caller's buffer has to hold the whole state. The handle is taken for this one read and given
// back whether or not it succeeds.
bool CDiraInterfaceMgr::ReadStateByName(const std::string& name, uint32_t* words)
{
    const int handle = target_->get_handle(name.c_str(), -1);
    if (handle == -1) {
        ErrorReporter().ReportText(session_text::kStateHandle);
        return false;
    }
    const bool ok = target_->get_state_value(handle, words) > 0;
    target_->delete_handle(handle);
    if (!ok)
        ErrorReporter().ReportText(session_text::kStateValue);
    return ok;
}

bool CDiraInterfaceMgr::GetStateInfo(const std::string& name, int& width, int& array_size)
{
    const int handle = target_->get_handle(name.c_str(), -1);
    if (handle == -1) {
        ErrorReporter().ReportText(session_text::kStateHandle);
        return false;
    }
    const bool ok = target_->get_state_info(handle, nullptr, 0, &width, &array_size);
    target_->delete_handle(handle);
    if (!ok)
        ErrorReporter().ReportText(session_text::kStateInfo);
    return ok;
}

int CDiraInterfaceMgr::GetStateValue(int handle, uint32_t* words)
{
    return target_->get_state_value(handle, words);
}

bool CDiraInterfaceMgr::SetStateValue(int handle, const uint32_t* words)
{
    return target_->set_state_value(handle, words);
}

// The cancel call-back is defined before the one that stops on a change; if it is refused, the
// second is not tried and the watch is not armed.
bool CDiraInterfaceMgr::DefineWatchCallback(int handle, CWatchedState* watched)
{
    if (!target_->Define_Cancel_Callback_State_Transition(handle, ReturnOne)) {
        ErrorReporter().ReportText(session_text::kCancelCallback);
        return false;
    }
    if (!target_->Define_Callback_State_Transition(handle, 1, SessionCallbacks::WatchChange, watched)) {
        ErrorReporter().ReportText(session_text::kTransitionCallback);
        return false;
    }
    return true;
}

bool CDiraInterfaceMgr::CancelWatchCallback(int handle)
{
    return target_->Cancel_State_Transition_Callback(handle);
}

void CDiraInterfaceMgr::ShowBreakOnChange(CWatchedState* watched)
{
    std::string message;
    // A transition whose check reports no changed value leaves the run going.
    if (!watched->CheckValueChanged(message))
        return;
    // The run stops now; the box is the GUI thread's, shown when the
    // command has ended, so the worker never waits for a user.
    AddStopBox(message);
    target_->stop_execution_at_clk(go_domain_);
}

int64_t CDiraInterfaceMgr::GetCoreClockFrequency()
{
    uint32_t words[2] = {};
    // A failed read gives 0, and its error has already been reported.
    return ReadStateByName("sim.core_clk_freq", words) ? words[0] : 0;
}

void CDiraInterfaceMgr::Pump()
{
    if (Host().pump_events)
        Host().pump_events();
}

void CDiraInterfaceMgr::OnOutputShown()
{
    std::lock_guard<std::mutex> hold(output_lock_);
    // Not below zero: StartSession clears the count, yet texts posted before that may still be
    // acknowledged afterwards.
    if (pending_output_ > 0)
        --pending_output_;
}

int CDiraInterfaceMgr::SetAllowedPendingOutput(int count)
{
    return allowed_output_.exchange(count);
}

void CDiraInterfaceMgr::AddStopBox(const std::string& text)
{
    std::lock_guard<std::mutex> hold(notice_lock_);
    stop_boxes_.push_back(text);
}

void CDiraInterfaceMgr::AddNotice(const std::string& text)
{
    std::lock_guard<std::mutex> hold(notice_lock_);
    notices_.push_back(text);
}

void CDiraInterfaceMgr::ShowPendingNotices()
{
    std::vector<std::string> notices, stops;
    {
        std::lock_guard<std::mutex> hold(notice_lock_);
        // Both lists are emptied under the lock and shown without it, so the worker can add texts
        // while a box is open.
        notices.swap(notices_);
        stops.swap(stop_boxes_);
    }
    for (const std::string& n : notices)
        ErrorReporter().ReportText(n);
    for (const std::string& text : stops)
        AskUser(text, Buttons::Ok, BoxIcon::Information);
    // Taken once and set back to -1, which means no change. If the domain went to 1 and then to 2
    // since the last look, only 2 reaches the project.
    const int unit = pending_step_unit_.exchange(-1);
    if (unit >= 0 && project_)
        project_->StartupOptions().SetStepUnit(unit);
}

CSessionCycles CDiraInterfaceMgr::GetCycles() const
{
    std::lock_guard<std::mutex> hold(cycles_lock_);
    return cycles_;
}

bool CDiraInterfaceMgr::IsEngineLoaded(const CMicroEngine* engine) const
{
    std::lock_guard<std::mutex> hold(loaded_lock_);
    return std::find(loaded_.begin(), loaded_.end(), engine) != loaded_.end();
}

void CDiraInterfaceMgr::SetEngineLoaded(const CMicroEngine* engine, bool loaded)
{
    std::lock_guard<std::mutex> hold(loaded_lock_);
    // An engine is listed at most once, so loading it twice and unloading it once leaves it
    // unloaded.
    auto it = std::find(loaded_.begin(), loaded_.end(), engine);
    if (loaded && it == loaded_.end())
        loaded_.push_back(engine);
    if (!loaded && it != loaded_.end())
        loaded_.erase(it);
}

void CDiraInterfaceMgr::ClearLoadedEngines()
{
    std::lock_guard<std::mutex> hold(loaded_lock_);
    loaded_.clear();
}

// ---- worker side -----------------------------------------------------------

void CDiraInterfaceMgr::Post(bool to_command_line, int number, void* object, int64_t value,
                             const std::string& text)
{
    // With no such window the message is dropped.
    IPostTarget* target = to_command_line ? Host().command_line : Host().main_frame;
    if (!target)
        return;
    CPostedMessage m;
    m.number = number;
    m.object = object;
    m.value = value;
    m.text = text;
    // The counts are copied when the message is posted, in one piece under the lock. A caller
    // posting this number must therefore not hold cycles_lock_, which cannot be taken twice.
    if (number == kMsgCycleCounts) {
        std::lock_guard<std::mutex> hold(cycles_lock_);
        m.counts.core_whole = static_cast<int32_t>(cycles_.core);
        m.counts.core_fraction = static_cast<int32_t>(cycles_.core_fraction);
        m.counts.fbus_whole = static_cast<int32_t>(cycles_.fbus);
        m.counts.fbus_fraction = static_cast<int32_t>(cycles_.fbus_fraction);
    }
    target->Post(std::move(m));
}

void CDiraInterfaceMgr::PostOutput(const std::string& text)
{
    // Only a window that acknowledges what it showed can fall behind.
    const bool window = Host().command_line != nullptr;
    int pending = 0;
    if (window) {
        std::lock_guard<std::mutex> hold(output_lock_);
        pending = ++pending_output_;
    }
    Post(true, kMsgSimOutput, nullptr, 0, text);
    // Only a line the GUI is not waiting for is slowed: while it waits, it
    // takes the texts itself.
    if (current_ && !current_->wait) {
        const int delay = ThrottleDelayMs(pending, allowed_output_);
        if (delay > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(delay));
    }
}

// Delay for output that runs ahead of the window: 30 ms for each text over the allowed number, up
// to kMaxThrottleMs. With 15 pending and 10 allowed that is 150 ms, unless the limit is lower;
// with 10 pending it is none.
int CDiraInterfaceMgr::ThrottleDelayMs(int pending, int allowed)
{
    return pending > allowed ? std::min(30 * (pending - allowed), kMaxThrottleMs) : 0;
}

void CDiraInterfaceMgr::ResetCycleMarkers()
{
    std::lock_guard<std::mutex> hold(cycles_lock_);
    cycles_ = CSessionCycles{};
    tick_core_ = tick_fbus_ = -1;
    // Cycle counts begin at 0, so -1 lets the updates for cycle 0 through.
    status_marker_ = -1;
    history_marker_ = -1;
    device_marker_ = -1;
    announced_go_ = 0;
    last_announcement_ = {};
}

// Reads the clocks and stores them; each flag tells whether its count differs from the one stored
// before. Without a project or an initialised simulation the flags are false and the stored counts
// stay.
void CDiraInterfaceMgr::UpdateCycleCounts(bool& core_changed, bool& fbus_changed, bool& go_changed)
{
    core_changed = fbus_changed = go_changed = false;
    if (!project_ || !sim_initialized_)
        return;
    int64_t cycle[3];
    int64_t fraction[3];
    for (int d = 0; d < 3; ++d) {
        double percent = 0;
        cycle[d] = target_->clock_cycle_with_remainder(d, &percent);
        // The remainder is kept in hundredths: 0.259 is stored as 25, and the rest is cut off.
        fraction[d] = static_cast<int64_t>(percent * 100);
    }
    const int64_t go = target_->clock_cycle(go_domain_);
    // Taken only after the simulator was asked, so that this lock is not held during calls into
    // the simulator, which has a lock of its own.
    std::lock_guard<std::mutex> hold(cycles_lock_);
    core_changed = cycle[0] != cycles_.core;
    fbus_changed = cycle[1] != cycles_.fbus;
    go_changed = go != cycles_.go;
    cycles_.core = cycle[0];
    cycles_.core_fraction = fraction[0];
    cycles_.fbus = cycle[1];
    cycles_.fbus_fraction = fraction[1];
    cycles_.pci = cycle[2];
    cycles_.pci_fraction = fraction[2];
    cycles_.go = go;
}

// Announces the go domain's count at intervals of more than 250 ms: after one announcement, a tick
// 100 ms later is passed over and one 260 ms later may post. Force lifts that limit, so a finished
// line shows its last count, but an unchanged count is still not posted.
void CDiraInterfaceMgr::PostCycleUpdate(bool force)
{
    if (!project_ || !sim_initialized_)
        return;
    const auto now = std::chrono::steady_clock::now();
    {
        std::lock_guard<std::mutex> hold(cycles_lock_);
        if (cycles_.go == announced_go_)
            return;
        if (!force && now - last_announcement_ <= std::chrono::milliseconds(250))
            return;
        last_announcement_ = now;
        announced_go_ = cycles_.go;
    }
    Post(false, kMsgCycleCounts, nullptr, 0, std::string());
}

void CDiraInterfaceMgr::PostThreadStatusUpdate()
{
    if (!project_ || !sim_initialized_)
        return;
    {
        std::lock_guard<std::mutex> hold(cycles_lock_);
        // One update per core cycle: at cycle 120 with the marker at 120 nothing is posted. A
        // reset or restore moves the marker back, as the counts may then be lower.
        if (cycles_.core <= status_marker_)
            return;
        status_marker_ = cycles_.core;
    }
    // Refreshed before the message goes out, so that its receiver finds the current program
    // counters.
    pcs_->Refresh();
    Post(false, kMsgThreadStatusUpdate, nullptr, 0, std::string());
}

void CDiraInterfaceMgr::PostThreadHistoryUpdate()
{
    // The bar is tested before the marker moves, so a bar that opens later is still told of the
    // cycle reached.
    if (!project_ || !sim_initialized_ || !Host().history_bar)
        return;
    {
        std::lock_guard<std::mutex> hold(cycles_lock_);
        if (cycles_.core <= history_marker_)
            return;
        history_marker_ = cycles_.core;
    }
    CPostedMessage m;
    m.number = kMsgHistoryAdvanced;
    Host().history_bar->Post(std::move(m));
}

void CDiraInterfaceMgr::PostDeviceStatusUpdate()
{
    if (!project_ || !sim_initialized_ || !DeviceSimEnabled())
        return;
    {
        std::lock_guard<std::mutex> hold(cycles_lock_);
        if (cycles_.fbus <= device_marker_)
            return;
        device_marker_ = cycles_.fbus;
    }
    if (!Host().device_status_bar)
        return;
    CPostedMessage m;
    m.number = kMsgDeviceStatusAdvanced;
    Host().device_status_bar->Post(std::move(m));
}

void CDiraInterfaceMgr::PostStatisticsUpdate()
{
    if (project_ && sim_initialized_)
        Post(false, kMsgStatisticsChanged, nullptr, 0, std::string());
}

bool CDiraInterfaceMgr::DeviceSimEnabled() const
{
    return project_ && project_->QzBusMgr().device_sim_enabled && project_->QzBusMgr().simulation_mode;
}

// The counts come first, because the updates that follow compare them with their markers.
void CDiraInterfaceMgr::UpdateViewsAfterCommand(bool statistics_refresh)
{
    bool core = false, fbus = false, go = false;
    UpdateCycleCounts(core, fbus, go);
    PostCycleUpdate(true);
    PostThreadHistoryUpdate();
    PostDeviceStatusUpdate();
    PostThreadStatusUpdate();
    if (statistics_refresh)
        PostStatisticsUpdate();
}

void CDiraInterfaceMgr::EnableRefStatusCallback(bool on)
{
    if (!target_->Define_Callback_Ref_Status(on ? SessionCallbacks::RefStatus : nullptr))
        AddNotice(session_text::kRefStatusCallback);
}

void CDiraInterfaceMgr::ClearHistories()
{
    if (thread_histories_)
        thread_histories_->ClearAll();
    if (queue_histories_)
        queue_histories_->ClearAll();
}

// Binds the project's chips to the initialised simulation. The sampler's sources, sampled_chips_
// and reference_chips_ are built from the same chip list, so they keep the same order.
void CDiraInterfaceMgr::OnSimulationInitialized()
{
    if (!project_)
        return;
    std::vector<CSimPCMgr::ChipSource> sources;
    reference_chips_.clear();
    sampled_chips_ = project_->ChipPointers();
    for (CChip* chip : project_->ChipPointers()) {
        CSimPCMgr::ChipSource source;
        source.prefix = chip->GetNamePrefix();
        source.history = &chip->ThreadHistory();
        for (int e = 0; e < CChip::kEngines; ++e)
            source.microstore_words[static_cast<size_t>(e)] = chip->GetEngine(e).GetMicrostoreSize();
        sources.push_back(source);
        reference_chips_.push_back({chip->GetName(), &chip->ThreadHistory()});
    }
    pcs_->Init(sources, &history_states_);
    if (queue_histories_)
        queue_histories_->AttachSimStates(&history_states_);
    // The devices become clients of the chips' buses now: the simulator
    // takes new clients only while it initialises the simulation.
    if (DeviceSimEnabled()) {
        CQzBusMgr& buses = project_->QzBusMgr();
        buses.qzbus_clock = project_->ClockFrequencies().qz_bus_clock;
        buses.BindToSimulator(&qzbus_access_);
        // Set after the binding, since from here on OnTimeTick clocks the buses and EndSession
        // releases them.
        device_sim_bound_ = true;
    }
}

void CDiraInterfaceMgr::PrepareDeviceSim()
{
    if (!sim_initialized_ || !DeviceSimEnabled())
        return;
    CQzBusMgr& buses = project_->QzBusMgr();
    buses.qzbus_clock = project_->ClockFrequencies().qz_bus_clock;
    buses.PrepareDeviceSim(&qzbus_access_);
}

// Stores a reference record with the chip of that name, compared without regard to case. Records
// of unknown chips, or at a cycle the histories do not collect, are dropped. The record has to
// hold kRefStatusWords words.
void CDiraInterfaceMgr::OnReferenceStatus(const char* chip_name, const uint32_t* record)
{
    if (!thread_histories_)
        return;
    const char* name = chip_name ? chip_name : "";
    for (const ReferenceChip& chip : reference_chips_)
        if (strcasecmp(chip.name.c_str(), name) == 0) {
            if (!thread_histories_->IsCollectingAt(static_cast<int>(tick_core_)))
                return;
            RefStatusRecord r;
            std::copy(record, record + kRefStatusWords, r.begin());
            chip.history->AddReference(r);
            return;
        }
}

void CDiraInterfaceMgr::OnTimeTick()
{
    // Runs at every change of simulated time, on the worker inside the
    // run: the collectors sample each new core cycle and the device
    // simulation each new ZE Rav cycle, through handles taken once. Only
    // the two clocks are read per change; the fractions and the go
    // domain's count wait for an announcement.
    if (!project_ || !sim_initialized_)
        return;
    const int64_t core = target_->clock_cycle(0);
    const int64_t fbus = target_->clock_cycle(1);
    // Simulated time can change without moving either clock, and then nothing is sampled. The
    // values compared are those of the previous tick, apart from the counts that UpdateCycleCounts
    // keeps for the announcements.
    const bool core_changed = core != tick_core_, fbus_changed = fbus != tick_fbus_;
    tick_core_ = core;
    tick_fbus_ = fbus;
    if (core_changed) {
        pcs_->SampleCycle(static_cast<int>(core));
        if (queue_histories_)
            queue_histories_->OnCycle(static_cast<int>(core));
    }
    if (fbus_changed && device_sim_bound_ &&
        !project_->QzBusMgr().Clock(static_cast<uint32_t>(fbus), static_cast<uint32_t>(core)))
        StopExecution();
    {
        // Within 250 ms of the last announcement the full read of the clocks is skipped, which
        // keeps the work per tick small.
        std::lock_guard<std::mutex> hold(cycles_lock_);
        if (std::chrono::steady_clock::now() - last_announcement_ <= std::chrono::milliseconds(250))
            return;
    }
    bool core_c = false, fbus_c = false, go = false;
    UpdateCycleCounts(core_c, fbus_c, go);
    if (go)
        PostCycleUpdate(false);
}

// Failures become notices, because this runs on the worker inside a call-back. time_armed_ is set
// only after every step has succeeded, so the next chip created tries again, with the handle if
// one was already obtained.
void CDiraInterfaceMgr::ArmTimeCallback()
{
    if (!arm_time_callback || time_armed_)
        return;
    if (time_handle_ == -1)
        time_handle_ = target_->get_handle("sim.time", -1);
    if (time_handle_ == -1) {
        AddNotice(session_text::kStateHandle);
        return;
    }
    if (!target_->Define_Cancel_Callback_State_Transition(time_handle_, ReturnOne)) {
        AddNotice(session_text::kCancelCallback);
        return;
    }
    if (!target_->Define_Callback_State_Transition(time_handle_, 1, SessionCallbacks::TimeTransition,
                                                   nullptr)) {
        AddNotice(session_text::kTransitionCallback);
        return;
    }
    time_armed_ = true;
}
