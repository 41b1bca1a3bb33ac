// One simulator session: a worker thread owns the simulator's console and
// runs the console lines the GUI thread queues, oldest first; every
// simulator call-back runs on it and reaches the windows only as a posted
// message. The GUI thread waits for a line only within a time limit,
// handling posted messages meanwhile, and is the only thread that shows a
// message box: what the worker has to say waits in the manager until the
// GUI thread shows it.
#pragma once

#include "gui/debug/elements/sim_session.h"
#include "gui/debug/session/dira_target.h"
#include "gui/debug/session/session_states.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class CChip;
class CChipThreadHistory;
class CMicroEngine;
class CProject;
class CQueueHistoryMgr;
class CSimPCMgr;
class CThreadHistoryMgr;

// A signal one thread gives and another waits for, reset by the wait that
// takes it.
class CSessionEvent {
public:
    void Set();
    void Reset();
    // True when the event was set within the time (then it is reset);
    // a negative time waits without limit.
    bool Wait(int timeout_ms);

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    bool set_ = false;
};

// A thread that learns it must end only through its owner's abort event.
class CWorkerThread {
public:
    ~CWorkerThread();
    bool Start(std::function<int()> body);
    bool IsRunning() const;
    // Signals abort and waits up to the time for the thread to end; when it
    // does not, the failure is left in error and the thread stays known.
    bool Stop(const std::function<void()>& signal_abort, int timeout_ms, std::string& error);
    int ExitCode() const { return exit_code_.load(); }

private:
    std::thread thread_;
    std::atomic<bool> running_{false};
    std::atomic<int> exit_code_{0};
    std::mutex mutex_;
    std::condition_variable ended_;
};

class CThreadedToolInterface {
public:
    virtual ~CThreadedToolInterface() = default;
    virtual int Run() = 0;

protected:
    CWorkerThread worker_;
    std::atomic<bool> abort_{false};
};

// The cycle counts of the three clock domains (fractions in hundredths of
// a percent) and of the default go domain.
struct CSessionCycles {
    int64_t core = 0, core_fraction = 0, fbus = 0, fbus_fraction = 0, pci = 0, pci_fraction = 0, go = 0;
};

class CDiraInterfaceMgr : public CThreadedToolInterface, public CSimSession {
public:
    static constexpr int kStartTimeoutMs = 20000;
    static constexpr int kIdleTimeoutMs = 60000;
    static constexpr int kStopTimeoutMs = 10000;
    static constexpr int kDefaultAllowedOutput = 5;
    // The longest a single output call-back is held back when the window
    // does not keep up: the worker never waits for the GUI without limit.
    static constexpr int kMaxThrottleMs = 300;

    explicit CDiraInterfaceMgr(std::unique_ptr<CDiraInterface> target);
    ~CDiraInterfaceMgr() override;
    CDiraInterfaceMgr(const CDiraInterfaceMgr&) = delete;
    CDiraInterfaceMgr& operator=(const CDiraInterfaceMgr&) = delete;

    CDiraInterface& Target() override { return *target_; }

    // The run-state collectors the session feeds while the simulation
    // runs (the debug manager's; none leaves them unfed). Their chips are
    // the project's, taken at each session start.
    void AttachCollectors(CThreadHistoryMgr* threads, CQueueHistoryMgr* queues);
    // The program-counter tracker: its records are built when the
    // simulation is initialised and refreshed before each thread-status
    // notice. Read it on the GUI thread after such a notice.
    CSimPCMgr& PcTracker() { return *pcs_; }
    // The target as the collectors and status readers read it.
    IHistoryStates& States() { return history_states_; }
    // Whether the reference-status call-back feeds the thread histories
    // (taken when the session thread starts).
    bool define_ref_status = true;
    // A session that starts on an initialised simulation prepares the
    // device simulation again (its devices start afresh) with the
    // project's ZE Rav clock.
    void PrepareDeviceSim();

    // GUI thread.
    void AttachMainFrame();
    void OnProjectOpened(CProject* project);
    void OnProjectClosed();
    bool StartSession();
    bool EnsureSessionThread();
    void EndSession();
    // Queues one console line. Time-out 0 queues without waiting (true once
    // queued); otherwise true only when the line ran to its end within the
    // time. False when there is no session, the line was dropped by a stop,
    // or the time ran out (the line then stays queued or running).
    bool ExecuteCommand(const std::string& text, int timeout_ms);
    // Waits until every queued line and the running one have finished;
    // false when that took longer than the time.
    bool WaitUntilIdle(int timeout_ms = kIdleTimeoutMs);
    void StopExecution();
    void ResetSimulation(bool quiet);
    void SetGoClockDomain(int domain);
    int GetGoClockDomain() const { return go_domain_.load(); }
    bool SetStatisticsRefresh(bool on);
    // Off while the start-up runs: the views are updated once at its end.
    void SetUpdateViews(bool on) { update_views_ = on; }
    // Queues an update of the views, as a command's end gives, without a
    // statistics refresh (the start-up's end).
    void QueueViewsUpdate();
    bool ReadStateByName(const std::string& name, uint32_t* words);
    bool GetStateInfo(const std::string& name, int& width, int& array_size);
    int GetStateValue(int handle, uint32_t* words) override;
    bool SetStateValue(int handle, const uint32_t* words) override;
    // Break on change of the state behind the handle: false (reported)
    // when the simulator refuses the call-backs.
    bool DefineWatchCallback(int handle, CWatchedState* watched) override;
    bool CancelWatchCallback(int handle) override;
    // Session thread: a watched state changed. When its accessor says the
    // value changed, the run stops at once and the message waits for the
    // GUI thread (ShowPendingNotices), so the worker never waits for a user.
    void ShowBreakOnChange(CWatchedState* watched) override;
    int64_t GetCoreClockFrequency();
    void OnOutputShown();
    int SetAllowedPendingOutput(int count);
    // Reports through the host what the worker left for the GUI thread.
    void ShowPendingNotices();

    bool IsBusy() const { return busy_.load(); }
    bool IsSessionUp() const { return session_up_.load(); }
    bool IsSessionStarted() const { return session_started_.load(); }
    bool IsSimulationInitialized() const override { return sim_initialized_.load(); }
    bool IsChipCreated() const { return chip_created_.load(); }
    CSessionCycles GetCycles() const;
    // Which engines hold microcode, as the simulator's load call-backs said.
    bool IsEngineLoaded(const CMicroEngine* engine) const;
    void SetEngineLoaded(const CMicroEngine* engine, bool loaded);
    void ClearLoadedEngines();
    const std::string& GetPrompt() const { return prompt_; }

    // The debug manager's hook for a reset the GUI did not ask for.
    std::function<void()> on_simulator_reset;
    // Whether the "sim.time" call-back keeps the cycle counts current
    // during a run.
    bool arm_time_callback = true;

    // How long an output call-back waits for the window with pending texts
    // not yet shown: 30 ms for each beyond the allowed count, at most
    // kMaxThrottleMs.
    static int ThrottleDelayMs(int pending, int allowed);

    // Worker thread (and the call-backs).
    int Run() override;
    void PostOutput(const std::string& text);
    void UpdateCycleCounts(bool& core_changed, bool& fbus_changed, bool& go_changed);
    void PostCycleUpdate(bool force);
    void PostThreadStatusUpdate();
    void PostThreadHistoryUpdate();
    void PostDeviceStatusUpdate();
    void PostStatisticsUpdate();
    void EnableRefStatusCallback(bool on);
    void OnTimeTick();
    // A stop condition's message for the GUI thread (an information box it
    // shows later, through the prompt).
    void AddStopBox(const std::string& text);
    void ArmTimeCallback();
    // A notice for the GUI thread (a message box it shows later).
    void AddNotice(const std::string& text);

protected:
    virtual void ConnectTarget() {}
    virtual void RegisterForeignModels() {}
    // The last step of the session thread's start (a CFatalError fails it).
    virtual void PrepareConsole() {}
    // Runs the queued lines until the session ends: by default each on the
    // session thread; a target whose simulator runs its own console feeds
    // it through NextConsoleLine.
    virtual void ServeCommands();
    // Before a reset: the host console forgets a line it was continuing.
    virtual void ResetConsole() { target_->init_gui_console(); }
    virtual void ReleaseTarget() {}
    // For a console that asks for its lines: the line before it has ended;
    // blocks until the next queued line, "exit" once the session ends or
    // EndConsole was called. The text lives until the next call.
    const char* NextConsoleLine();
    // The console has ended: NextConsoleLine returns at once.
    void EndConsole();
    // On the GUI thread once the worker has ended (joined).
    virtual void AfterWorkerEnded() {}

    CProject* project_ = nullptr;

private:
    struct Packet {
        std::string text;
        bool wait = false;
        bool statistics_refresh = true;
        // Only the views' update, as after a command (no console line).
        bool views_only = false;
        bool done = false;
        bool ran = false;
    };
    friend struct SessionCallbacks;

    std::shared_ptr<Packet> TakePacket();
    void CommandLoop();
    void BeginCommand(Packet& packet);
    void EndCommand(Packet& packet);
    void OnSimulationInitialized();
    void OnReferenceStatus(const char* chip_name, const uint32_t* record);
    void ClearHistories();
    bool DeviceSimEnabled() const;
    void ExecuteQueuedCommand(Packet& packet);
    void UpdateViewsAfterCommand(bool statistics_refresh);
    void ResetCycleMarkers();
    void FinishPacket(const std::shared_ptr<Packet>& packet, bool ran);
    void Pump();
    bool JoinWorker(std::string& error);
    void Post(bool to_command_line, int number, void* object, int64_t value, const std::string& text);

    std::unique_ptr<CDiraInterface> target_;
    CDiraHistoryStates history_states_;
    CDiraQzBusAccess qzbus_access_;
    CThreadHistoryMgr* thread_histories_ = nullptr;
    CQueueHistoryMgr* queue_histories_ = nullptr;
    std::unique_ptr<CThreadHistoryMgr> own_threads_;  // stands in until collectors are attached
    std::unique_ptr<CSimPCMgr> pcs_;
    // The chips that reference records name, as the simulator names them;
    // built on the worker when the simulation is initialised.
    struct ReferenceChip {
        std::string name;
        CChipThreadHistory* history;
    };
    std::vector<ReferenceChip> reference_chips_;
    // The chips in the sampler's order, for the threads' execution counts.
    std::vector<CChip*> sampled_chips_;
    std::atomic<bool> device_sim_bound_{false};
    mutable std::mutex command_lock_;
    std::condition_variable packet_done_;
    std::deque<std::shared_ptr<Packet>> queue_;
    std::shared_ptr<Packet> current_;
    bool console_over_ = false;  // under command_lock_
    std::string console_line_;
    CSessionEvent thread_signal_;
    CSessionEvent synch_signal_;
    std::mutex output_lock_;
    int pending_output_ = 0;
    std::atomic<int> allowed_output_{kDefaultAllowedOutput};
    std::atomic<bool> busy_{false}, session_up_{false}, chip_created_{false}, sim_initialized_{false},
        session_started_{false}, resetting_{false}, update_views_{true}, statistics_refresh_{true};
    std::atomic<int> go_domain_{0};
    std::string prompt_ = ">";
    std::string busy_prompt_;
    std::atomic<bool> windows_attached_{false};

    mutable std::mutex cycles_lock_;
    CSessionCycles cycles_;
    // The clocks as the "sim.time" call-back last read them (worker).
    int64_t tick_core_ = -1, tick_fbus_ = -1;
    int64_t status_marker_ = -1;
    int64_t history_marker_ = -1;
    int64_t device_marker_ = -1;
    int64_t announced_go_ = 0;
    std::chrono::steady_clock::time_point last_announcement_{};
    int time_handle_ = -1;
    bool time_armed_ = false;

    mutable std::mutex loaded_lock_;
    std::vector<const CMicroEngine*> loaded_;
    std::atomic<int> pending_step_unit_{-1};

    std::mutex notice_lock_;
    std::vector<std::string> notices_;
    std::vector<std::string> stop_boxes_;
    std::vector<std::string> start_errors_;
};
