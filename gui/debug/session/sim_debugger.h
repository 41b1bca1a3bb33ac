// The debugger of a simulated chip: run control, console commands and
// scripts, breakpoints and register reads turned into console lines for
// the session manager, and the generated start-up that builds the
// project's chips in the simulator and loads its microcode, which can
// also be written to a file as a console script.
#pragma once

#include "gui/debug/elements/element_ops.h"
#include "gui/debug/session/dira_mgr.h"
#include "gui/views/history_options.h"
#include "gui/views/run_state.h"
#include "gui/views/sim_pc.h"
#include "gui/views/thread_status.h"

#include <array>
#include <atomic>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

class CBuildMgr;
class CChip;
class CDataWatch;
class CElement;
class CElementInterface;
class CLinkerSettings;
class CLocationBreakpoint;
class CLocationBreakpointList;
class CMicroEngine;
class CProject;
class CThread;

// What every debug target offers the debug manager; each operation has a
// check the menus ask first (answered yes unless a target says otherwise).
// The element operations, which the element model's data tips, console
// states and board accessors call, are the target's own: a target that
// cannot do one answers no.
class CDebugger : public CElementOperations {
public:
    virtual ~CDebugger() = default;
    virtual void AttachMainFrame() {}
    // Loads what the session needs before it starts (the simulator's
    // plug-ins); false ends the start.
    virtual bool PrepareSession() { return true; }
    virtual bool StartSession() = 0;
    virtual void StopSession(bool quiet) = 0;
    virtual void LoadMicrocode() = 0;
    virtual void Reset() = 0;
    virtual bool CanRun() const = 0;
    virtual bool IsRunning() const = 0;
    virtual void SetSilent(bool on) = 0;
    virtual void Go() = 0;
    virtual void Step() = 0;
    virtual void StepCycles(int count) = 0;
    virtual void Stop() = 0;
    virtual void SetStepThread(CThread* thread) = 0;
    virtual void GotoCycle(int64_t cycle) = 0;
    virtual void GotoLabels(const std::vector<std::string>& labels,
                            const std::vector<std::string>& addresses) = 0;
    virtual void RunToCursor(int address, CThread& thread) = 0;
    virtual bool ExecuteCommand(const std::string& text, int timeout_ms, bool statistics_refresh) = 0;
    virtual bool ExecuteScript(const std::string& file) = 0;
    virtual bool SetBreakpoint(CLocationBreakpoint& breakpoint, bool& sequencing) = 0;
    virtual bool ClearBreakpoint(CLocationBreakpoint& breakpoint) = 0;
    virtual bool SaveState(const std::string& file) = 0;
    virtual bool RestoreState(const std::string& file) = 0;
    virtual void OnProjectOpened(CProject* project) = 0;
    virtual void OnProjectClosed() = 0;

    virtual bool CanLoadMicrocode() const { return true; }
    virtual bool CanReset() const { return true; }
    virtual bool CanSetSilent() const { return true; }
    virtual bool CanGo() const { return true; }
    virtual bool CanStep() const { return true; }
    virtual bool CanStepCycles() const { return true; }
    virtual bool CanStop() const { return true; }
    virtual bool CanSetStepThread() const { return true; }
    virtual bool CanGotoCycle() const { return true; }
    virtual bool CanGotoLabels() const { return true; }
    virtual bool CanRunToCursor() const { return true; }
    virtual bool CanApplyThreadFilterMasks() const { return true; }
    virtual bool CanExecuteCommand() const { return true; }
    virtual bool CanExecuteScript() const { return true; }
    virtual bool CanUseBreakpoints() const { return true; }
    virtual bool CanSetBreakpoint() const { return true; }
    virtual bool CanClearBreakpoint() const { return true; }
    virtual std::string GetStepMenuText() const { return "   &Step\tF10"; }
    virtual std::string GetStepToolTip() const { return "Step (F10)"; }
    virtual std::string GetStepStatusText() const { return "Steps the microengines by one cycle"; }
    virtual void ApplyThreadFilterMasks(const CThreadFilter&) {}

    virtual bool CanSaveState() const { return false; }
    virtual bool CanRestoreState() const { return false; }

    // The engine takes part in the running session with its microcode.
    virtual bool IsEngineLoaded(const CMicroEngine&) const { return false; }

    // Thread status: the contexts' program counters, the five pipeline
    // stages of one thread, and the Thread Status window's refresh.
    virtual void RefreshThreadPCs() {}
    virtual bool GetThreadStagePCs(const CThread&, std::array<CStagePC, CSimPCMgr::kStages>&, int&)
    {
        return false;
    }
    virtual bool RefreshThreadStatus(bool /*all*/, bool /*refresh_watches*/, bool /*with_signals*/)
    {
        return true;
    }

    // A watch's accessor on this target: the element's own, and for a
    // watch by name the catalogue element of that name or what the target
    // makes of a name that is no element. False when there is none or the
    // watch's subscript does not fit the element.
    virtual bool CreateElementInterface(CElement&, CDataWatch&, std::unique_ptr<CElementInterface>&)
    {
        return false;
    }
    virtual bool GetElementInterface(CDataWatch&, std::unique_ptr<CElementInterface>&) { return false; }
};

class CSimDebugger : public CDebugger {
public:
    static constexpr int kLineTimeoutMs = 2000;
    static constexpr int kLoadTimeoutMs = 20000;
    static constexpr int kScriptTimeoutMs = 180000;

    explicit CSimDebugger(std::unique_ptr<CDiraInterfaceMgr> manager);
    ~CSimDebugger() override;

    CDiraInterfaceMgr& Manager() { return *manager_; }
    // The build manager whose images give the breakpoints' addresses.
    void SetBuildMgr(CBuildMgr* build) { build_ = build; }
    void SetBreakpoints(CLocationBreakpointList* list) { breakpoints_ = list; }
    // The Run Control window's current filter (all threads by default).
    void SetThreadFilter(const CThreadFilter& filter) { filter_ = filter; }
    const CThreadFilter& GetThreadFilter() const { return filter_; }
    // A batch run closes the program on "exit" instead of refusing it.
    std::function<void()> on_exit_request;

    bool StartSession() override;
    void StopSession(bool quiet) override;
    void LoadMicrocode() override;
    void Reset() override;
    bool CanRun() const override;
    bool IsRunning() const override { return manager_->IsBusy(); }
    bool IsEngineLoaded(const CMicroEngine& engine) const override
    {
        return manager_->IsEngineLoaded(&engine);
    }
    void SetSilent(bool on) override { silent_ = on; }
    void Go() override;
    void Step() override { StepCycles(1); }
    void StepCycles(int count) override;
    void Stop() override { manager_->StopExecution(); }
    void SetStepThread(CThread* thread) override { step_thread_ = thread; }
    void GotoCycle(int64_t cycle) override;
    void GotoLabels(const std::vector<std::string>& labels,
                    const std::vector<std::string>& addresses) override;
    void RunToCursor(int address, CThread& thread) override;
    bool ExecuteCommand(const std::string& text, int timeout_ms, bool statistics_refresh) override;
    bool ExecuteScript(const std::string& file) override;
    bool SetBreakpoint(CLocationBreakpoint& breakpoint, bool& sequencing) override;
    bool ClearBreakpoint(CLocationBreakpoint& breakpoint) override;
    bool SaveState(const std::string& file) override;
    bool RestoreState(const std::string& file) override;
    void OnProjectOpened(CProject* project) override;
    void OnProjectClosed() override;

    void AttachMainFrame() override { manager_->AttachMainFrame(); }
    void ApplyThreadFilterMasks(const CThreadFilter& filter) override;

    // The element operations: reads of the states the elements stand for
    // once the model is ready (errors reported), no writes; the memories
    // are read through their accessors and the FIFOs are the simulator's.
    bool CanReadWatchValues() override { return true; }
    bool CanWriteGpr(CMicroEngine& engine) override { return EngineLoaded(engine); }
    bool ReadGpr(const CGPReg& reg, CMicroEngine& engine, uint32_t* words, int count) override;
    bool ReadGprRel(const CGPReg& reg, CThread& thread, uint32_t* words, int count) override;
    bool CanReadGpr(CMicroEngine& engine) override { return EngineLoaded(engine); }
    bool ReadSramXfer(const CXferReg& reg, bool read_half, CMicroEngine& engine, uint32_t* words,
                      int count) override;
    bool ReadSramXferRel(const CXferReg& reg, bool read_half, CThread& thread, uint32_t* words,
                         int count) override;
    bool CanReadSramXfer(bool, CMicroEngine& engine) override { return EngineLoaded(engine); }
    bool CanWriteSramXfer(bool, CMicroEngine& engine) override { return EngineLoaded(engine); }
    bool ReadSdramXfer(const CXferReg& reg, bool read_half, CMicroEngine& engine, uint32_t* words,
                       int count) override;
    bool ReadSdramXferRel(const CXferReg& reg, bool read_half, CThread& thread, uint32_t* words,
                          int count) override;
    bool CanReadSdramXfer(bool, CMicroEngine& engine) override { return EngineLoaded(engine); }
    bool CanWriteSdramXfer(bool, CMicroEngine& engine) override { return EngineLoaded(engine); }
    bool CanWriteCsr() override { return true; }
    bool ReadEngineCsr(const CMicroEngineCSReg& csr, CMicroEngine& engine, uint32_t& value) override;
    bool ReadChipCsr(const CChipCSReg& csr, CChip& chip, uint32_t& value) override;
    bool CanReadCsr() override { return true; }
    // Asks the simulator once and keeps the kind in the register.
    bool GetChipCsrKind(CChipCSReg& csr, CThread* thread, int& kind) override;
    bool CanGetChipCsrKind() override { return true; }
    bool CanReadMemory32() override { return true; }
    bool CanWriteMemory32() override { return true; }
    bool CanReadSdram() override { return true; }
    bool CanWriteSdram() override { return true; }
    bool WriteTFifo(int, CChip&, const uint32_t*, int, int) override { return true; }
    bool ReadTFifo(int, CChip&, uint32_t*, int) override { return true; }
    bool CanWriteTFifo() override { return true; }
    bool CanReadTFifo() override { return true; }
    bool WriteRFifo(int, CChip&, const uint32_t*, int) override { return true; }
    bool ReadRFifo(int, CChip&, uint32_t*, int) override { return true; }
    bool CanWriteRFifo() override { return true; }
    bool CanReadRFifo() override { return true; }
    // The store's entries from the address on; true whatever the read gave.
    bool ReadMicrostore(const CMicroStore& store, int address, CMicroEngine& engine, uint32_t* words,
                        int count) override;
    bool CanReadMicrostore() override { return true; }
    bool CanWriteMicrostore() override { return true; }
    // The element's simulator accessor over this debugger's session; by
    // name, the catalogue's element (its built-in subscript taking the
    // place of one the watch may not add) or the simulator state.
    bool CreateElementInterface(CElement& element, CDataWatch& watch,
                                std::unique_ptr<CElementInterface>& out) override;
    bool GetElementInterface(CDataWatch& watch, std::unique_ptr<CElementInterface>& out) override;
    // Refused while the core model runs; else when the simulation is
    // initialised and no command runs.
    bool CanSaveState() const override;
    bool CanRestoreState() const override { return CanSaveState(); }
    void RefreshThreadPCs() override;
    bool GetThreadStagePCs(const CThread& thread, std::array<CStagePC, CSimPCMgr::kStages>& stages,
                           int& current_pc) override;
    bool RefreshThreadStatus(bool all, bool refresh_watches, bool with_signals) override;

    // The simulator's statistics: collected on first use ("stat.*", then
    // "*.stat.*"), re-read afterwards; errors are reported.
    void RefreshStatistics();
    // Zeroes every statistic in the simulator, then re-reads them.
    void ResetStatistics();
    // Forgets them and their handles (the session stops).
    void ClearStatistics();
    const std::vector<std::unique_ptr<CDiraStatistic>>& Statistics() const { return statistics_; }
    // The share of the chip's SDRAM and SRAM cycles that were not idle.
    bool GetMemoryUtilization(const CChip& chip, float& sdram, float& sram);
    int64_t GetCoreClockFrequency() { return manager_->GetCoreClockFrequency(); }
    int64_t GetCycleCount() const { return manager_->GetCycles().core; }
    void OnOutputShown() { manager_->OnOutputShown(); }

    // The Thread Status window the refresh writes to (none headless).
    void SetThreadStatusView(IThreadStatusView* view) { status_view_ = view; }
    // The pipeline stage whose instruction is a thread's current one (0-4).
    void SetCurrentPcStage(int stage)
    {
        current_pc_stage_ = stage >= 0 && stage < CSimPCMgr::kStages ? stage : 3;
    }
    // Each context's PCs for its thread's code window (set by the frame).
    std::function<void(CThread&, const std::array<CStagePC, CSimPCMgr::kStages>&, int)> on_thread_pcs;
    // The data and memory watches are refreshed after a thread-status
    // refresh that asks for it.
    std::function<void()> on_refresh_watches;

    // The breakpoint's contexts, or none when it is disabled or cleared.
    void SendBreakpoint(CLocationBreakpoint& breakpoint, bool clear = false);
    void SendThreadFilterMasks(const CThreadFilter& filter);
    // Builds the model and loads the microcode unless done; always true.
    bool EnsureModelReady();
    // Writes the session's start-up to a file as console lines; false
    // (reported) when the file could not be written.
    bool ExportStartupScript(const std::string& file);
    // The microstore address of a breakpoint's line, -1 when unknown.
    int GetBreakpointAddress(const CLocationBreakpoint& breakpoint, int* code_line = nullptr) const;
    bool IsModelReady() const { return model_ready_; }
    bool IsStarted() const { return started_; }
    void OnSimulatorReset();

protected:
    std::unique_ptr<CDiraInterfaceMgr> manager_;
    CProject* project_ = nullptr;

private:
    struct Engine {
        CChip* chip;
        int number;
        std::string listing;  // absolute path of the listing placed on it
    };
    struct Setting {
        CChip* chip;
        CLinkerSettings* linker;
        std::string image;
        std::vector<Engine> engines;
    };

    void SessionPreamble();
    std::vector<CChip*> TakingPartChips() const;
    std::vector<Setting> SettingsOf(CChip* chip) const;
    bool ModelLoaded();
    bool EngineLoaded(const CMicroEngine& engine) const;
    bool ReadState(const std::string& name, uint32_t& value);
    // One register's value: a single item.
    bool ReadRegister(const std::string& name, uint32_t* words, int count);
    bool StateMayBeKept() const;
    bool AnyEngineLoaded() const;
    bool Send(const std::string& line, int timeout_ms = 0);
    bool FileArgument(const std::string& path, std::string& argument, bool script_string = false);
    void RunStartupScripts();
    void ModelStep();
    void ConfigurationSteps();
    void PciConfigSpace(CChip& chip, std::vector<CChip*>& wait_list);
    void CoreAndPci();
    void LoadingStep(bool star);
    void LoadMacro();
    void ReapplyBreakpoints();
    // A progress text in the status bar; none while exporting.
    void Status(const char* text);

    CBuildMgr* build_ = nullptr;
    CLocationBreakpointList* breakpoints_ = nullptr;
    CThreadFilter filter_;
    CThread* step_thread_ = nullptr;
    bool silent_ = false;
    // Cleared by the simulator's reset call-back on the session thread.
    std::atomic<bool> started_{false};
    std::atomic<bool> model_ready_{false};
    bool exporting_ = false;
    bool export_failed_ = false;
    std::string export_name_;
    std::FILE* export_file_ = nullptr;
    std::vector<int> enabled_engines_;  // per taking-part chip, in C6

    std::vector<std::unique_ptr<CDiraStatistic>> statistics_;
    bool CollectStatistics(const char* pattern);
    bool Utilization(const std::string& name, float& share);

    IThreadStatusView* status_view_ = nullptr;
    int current_pc_stage_ = 3;
    std::mutex status_lock_;
    // The thread signals and condition codes that a thread-status refresh
    // reads, their handles taken on first use in a session.
    std::map<const CThread*, CThreadSignals> signals_;
    struct ConditionCodes {
        std::array<int, 7> handles{-1, -1, -1, -1, -1, -1, -1};
        bool resolved = false;
    };
    std::map<const CMicroEngine*, ConditionCodes> condition_codes_;
    void ReleaseStatusHandles();
    std::optional<std::array<bool, 3>> ReadConditionCodes(const CMicroEngine& engine);
};
