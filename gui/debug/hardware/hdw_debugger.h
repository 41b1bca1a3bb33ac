// The debugger of microcode on real boards: every chip of the project with
// a connection setting, each through its own transport. It opens the
// connections and checks the board's memory sizes against the project,
// loads the linked images into the microengines (or trusts they are
// loaded), keeps per chip which engines it loaded, started and paused,
// runs, stops and hops them, sets breakpoints on the board and turns a hit
// into the main frame's breakpoint message, refreshes the thread status,
// serves the board accessors' reads and writes, and makes the
// hardware-mode console's states.
#pragma once

#include "gui/debug/elements/element_ops.h"
#include "gui/debug/hardware/hdw_interface.h"
#include "gui/debug/session/board_debugger.h"
#include "gui/views/sim_pc.h"

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class CBuildMgr;
class CDataWatch;
class CElementCatalog;
class CElementInterface;
class CLocationBreakpointList;
class CMemoryElement;

// What the hardware debugger tells the windows: the Thread Status bar's
// engine status, signals and poll timer, the code windows' PC markers, the
// watch bars and the status bar's run state.
class IHdwDebugViews {
public:
    virtual ~IHdwDebugViews() = default;
    virtual void StopPollTimer() {}
    virtual void OnSessionStart() {}
    virtual void ShowRunState(bool /*running*/) {}
    virtual void UpdatePcMarkers(CThread&, const std::array<CStagePC, 5>&, int /*pc*/) {}
    virtual void UpdateEngineStatus(CMicroEngine&, bool /*from_arbiter*/, int /*active_context*/,
                                    const std::array<int, 4>& /*pcs*/)
    {
    }
    virtual void UpdateThreadSignals(CMicroEngine&, const std::array<uint32_t, 4>& /*wakeup*/,
                                     const std::array<uint32_t, 4>& /*signalled*/)
    {
    }
    virtual void RefreshWatches() {}
};

class CHdwDebugger : public CBoardDebugger {
public:
    static constexpr uint32_t kAllPorts = 0xFFFF;
    static constexpr uint32_t kPauseTimeoutMs = 5000;

    CHdwDebugger();
    ~CHdwDebugger() override;

    // The windows, the build whose images are loaded, the location
    // breakpoints and the element catalogue. (The session's own attach,
    // without the views, stays callable.)
    using CDebugger::AttachMainFrame;
    void AttachMainFrame(IHdwDebugViews* views);
    void SetBuildMgr(CBuildMgr* build) override { build_ = build; }
    void SetBreakpoints(CLocationBreakpointList* list) override { breakpoints_ = list; }
    void SetCatalog(CElementCatalog* catalog) override { catalog_ = catalog; }
    // The start-up options of the Hardware Options sheet.
    void SetStartupOptions(bool load_microcode, bool assume_loaded) override;
    void OnBreakpointStopped() override;
    // The hardware-mode console, which another part of the environment
    // runs: its reset at a session's start and its command lines.
    std::function<void()> console_reset;
    std::function<bool(const std::string&)> console_line;
    std::function<void()> register_console_commands;
    // Whether a console line runs now (a script the window's events reach
    // meanwhile), and the console's stop, which ends it.
    std::function<bool()> console_busy;
    std::function<void()> console_stop;

    // Connections and the board's memory sizes; loading or adopting the
    // microcode and the console states.
    bool PrepareSession() override;
    bool StartSession() override;
    void StopSession(bool quiet) override;
    void LoadMicrocode() override;
    bool CanLoadMicrocode() const override;
    void Reset() override { ResetEngines(); }
    bool ResetEngines();
    bool CanRun() const override { return true; }
    bool IsRunning() const override;
    // Loaded by this session on a chip that still has its connection.
    bool IsEngineLoaded(const CMicroEngine& engine) const override;
    // Running engines, or a console line that runs on.
    bool CanStop() const override { return IsRunning() || (console_busy && console_busy()); }
    bool CanGo() const override;
    bool CanStep() const override { return CanGo(); }
    bool CanSetBreakpoint() const override { return CanGo(); }
    bool CanClearBreakpoint() const override { return CanGo(); }
    void Go() override;
    void Step() override;
    void Stop() override;
    std::string GetStepMenuText() const override;
    std::string GetStepToolTip() const override;
    std::string GetStepStatusText() const override;
    // Not offered on a board: "Feature not supported."
    void SetSilent(bool on) override;
    void StepCycles(int count) override;
    void SetStepThread(CThread* thread) override;
    void GotoCycle(int64_t cycle) override;
    void GotoLabels(const std::vector<std::string>& labels,
                    const std::vector<std::string>& addresses) override;
    bool SaveState(const std::string& file) override;
    bool RestoreState(const std::string& file) override;
    void RunToCursor(int, CThread&) override {}
    void RefreshThreadPCs() override {}
    // With a time-out, true only once the board has stopped again within
    // it (a go waits for the hit).
    bool ExecuteCommand(const std::string& text, int timeout_ms, bool statistics_refresh) override;
    bool ExecuteScript(const std::string& file) override;
    bool SetBreakpoint(CLocationBreakpoint& breakpoint, bool& refused) override;
    bool ClearBreakpoint(CLocationBreakpoint& breakpoint) override;
    void OnProjectOpened(CProject* project) override;
    void OnProjectClosed() override;
    CProject* GetProject() const { return project_; }

    // Thread status: the engines' status and PCs, and their signals.
    bool RefreshThreadStatus(bool update_threads, bool refresh_watches, bool read_signals) override;
    bool GetThreadStagePCs(const CThread& thread, std::array<CStagePC, CSimPCMgr::kStages>& stages,
                           int& pc) override;
    // A watch's board accessor: a catalogue element, a console state or
    // the accessor of a name that is no element.
    bool CreateElementInterface(CElement& element, CDataWatch& watch,
                                std::unique_ptr<CElementInterface>& out) override;
    bool GetElementInterface(CDataWatch& watch, std::unique_ptr<CElementInterface>& out) override;

    bool LoadImageFile(CHdwInterface& connection, const std::string& file);
    bool LoadImageFileForChip(CChip& chip, const std::string& file);
    bool GetChipConnection(CChip& chip, CHdwInterface*& connection) const;
    // The library's call-back of a hit, on its own thread: the breakpoint
    // the board names by the value it was set with.
    void OnBreakpointHit(uint32_t user_value, int context);

    // The element operations of the board.
    bool CanReadWatchValues() override { return false; }
    bool WriteGpr(const CGPReg& reg, CMicroEngine& engine, const uint32_t* words, int count) override;
    bool WriteGprRel(const CGPReg& reg, CThread& thread, const uint32_t* words, int count) override;
    bool CanWriteGpr(CMicroEngine&) override { return false; }
    bool ReadGpr(const CGPReg& reg, CMicroEngine& engine, uint32_t* words, int count) override;
    bool ReadGprRel(const CGPReg& reg, CThread& thread, uint32_t* words, int count) override;
    bool CanReadGpr(CMicroEngine&) override { return true; }
    bool WriteSramXfer(const CXferReg& reg, bool read_half, CMicroEngine& engine, const uint32_t* words,
                       int count) override;
    bool WriteSramXferRel(const CXferReg& reg, bool read_half, CThread& thread, const uint32_t* words,
                          int count) override;
    bool CanWriteSramXfer(bool, CMicroEngine&) override { return true; }
    bool ReadSramXfer(const CXferReg& reg, bool read_half, CMicroEngine& engine, uint32_t* words,
                      int count) override;
    bool ReadSramXferRel(const CXferReg& reg, bool read_half, CThread& thread, uint32_t* words,
                         int count) override;
    bool CanReadSramXfer(bool, CMicroEngine&) override { return true; }
    bool WriteSdramXfer(const CXferReg& reg, bool read_half, CMicroEngine& engine, const uint32_t* words,
                        int count) override;
    bool WriteSdramXferRel(const CXferReg& reg, bool read_half, CThread& thread, const uint32_t* words,
                           int count) override;
    bool CanWriteSdramXfer(bool, CMicroEngine&) override { return true; }
    bool ReadSdramXfer(const CXferReg& reg, bool read_half, CMicroEngine& engine, uint32_t* words,
                       int count) override;
    bool ReadSdramXferRel(const CXferReg& reg, bool read_half, CThread& thread, uint32_t* words,
                          int count) override;
    bool CanReadSdramXfer(bool, CMicroEngine&) override { return true; }
    bool WriteEngineCsr(const CMicroEngineCSReg& csr, CMicroEngine& engine, uint32_t value) override;
    bool WriteChipCsr(const CChipCSReg& csr, CChip& chip, uint32_t value) override;
    bool CanWriteCsr() override { return true; }
    bool ReadEngineCsr(const CMicroEngineCSReg& csr, CMicroEngine& engine, uint32_t& value) override;
    bool ReadChipCsr(const CChipCSReg& csr, CChip& chip, uint32_t& value) override;
    bool CanReadCsr() override { return true; }
    bool GetChipCsrKind(CChipCSReg& csr, CThread* thread, int& kind) override;
    bool CanGetChipCsrKind() override { return true; }
    bool ReadMemory32(const CMemoryElement& memory, int64_t index, CChip& chip, uint32_t* words,
                      int count) override;
    bool WriteMemory32(const CMemoryElement& memory, int64_t index, CChip& chip, const uint32_t* words,
                       int count) override;
    bool CanReadMemory32() override { return true; }
    bool CanWriteMemory32() override { return true; }
    bool ReadSdram(const CMemoryElement& memory, int64_t index, CChip& chip, uint32_t* words,
                   int count) override;
    bool WriteSdram(const CMemoryElement& memory, int64_t index, CChip& chip, const uint32_t* words,
                    int count) override;
    bool CanReadSdram() override { return true; }
    bool CanWriteSdram() override { return true; }
    bool WriteTFifo(int entry, CChip& chip, const uint32_t* words, int count, int flag) override;
    bool CanWriteTFifo() override { return true; }
    bool ReadRFifo(int entry, CChip& chip, uint32_t* words, int count) override;
    bool CanReadRFifo() override { return true; }
    bool ReadMicrostore(const CMicroStore& store, int address, CMicroEngine& engine, uint32_t* words,
                        int count) override;
    bool WriteMicrostore(const CMicroStore& store, int address, CMicroEngine& engine, const uint32_t* words,
                         int count) override;
    bool CanReadMicrostore() override { return true; }
    bool CanWriteMicrostore() override { return true; }
    bool GetThreadPC(CThread& thread, uint32_t& pc) override;
    bool SetThreadPC(CThread& thread, uint32_t pc) override;

    bool AreConsoleStatesPending() const { return console_states_pending_; }

protected:
    // The transport a connection setting asks for (kind 2 has none).
    virtual std::unique_ptr<CHdwInterface> CreateTransport(const CHdwConnectionInfo& info);

private:
    std::vector<CChip*> Chips() const;
    std::vector<CChip*> ConnectedChips() const;
    CHdwInterface* Connection(CChip& chip) const;
    bool LoadChip(CChip& chip);
    void ReapplyBreakpoints(CChip& chip);
    void RegisterRegisterStates();
    void RegisterChipStates();
    int BreakpointAddress(const CLocationBreakpoint& breakpoint) const;
    // The context and index an absolute register's number encodes.
    static void AbsoluteRegister(uint32_t number, uint32_t index_mask, int& context, uint32_t& index);
    bool Unsupported();

    IHdwDebugViews* views_ = nullptr;
    IHdwDebugViews no_views_;
    CProject* project_ = nullptr;
    CBuildMgr* build_ = nullptr;
    CLocationBreakpointList* breakpoints_ = nullptr;
    CElementCatalog* catalog_ = nullptr;
    bool console_states_pending_ = true;
    bool load_microcode_ = true;
    bool assume_loaded_ = false;
    mutable std::recursive_mutex run_lock_;
    std::recursive_mutex status_lock_;
    // The breakpoints the board knows, by the user value it reports back.
    std::mutex token_lock_;
    std::map<uint32_t, CLocationBreakpoint*> tokens_;
    uint32_t next_token_ = 1;
};
