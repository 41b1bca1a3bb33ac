// The debugger of a simulated chip: run control, console commands and
// scripts, breakpoints and register reads turned into console lines for
// the session manager, and the generated start-up that builds the
// project's chips in the simulator and loads its microcode, which can
// also be written to a file as a console script.
#pragma once

#include "gui/debug/session/dira_mgr.h"
#include "gui/views/run_state.h"

#include <atomic>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class CBuildMgr;
class CChip;
class CLinkerSettings;
class CLocationBreakpoint;
class CLocationBreakpointList;
class CMicroEngine;
class CProject;
class CThread;

// What every debug target offers the debug manager; each operation has a
// check the menus ask first.
class CDebugger {
public:
    virtual ~CDebugger() = default;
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
    virtual void GotoLabels(const std::vector<std::string>& labels, const std::vector<std::string>& addresses) = 0;
    virtual void RunToCursor(int address, CThread& thread) = 0;
    virtual bool ExecuteCommand(const std::string& text, int timeout_ms, bool statistics_refresh) = 0;
    virtual bool ExecuteScript(const std::string& file) = 0;
    virtual bool SetBreakpoint(CLocationBreakpoint& breakpoint, bool& sequencing) = 0;
    virtual bool ClearBreakpoint(CLocationBreakpoint& breakpoint) = 0;
    virtual bool ReadGpr(const std::string& reg, CMicroEngine& engine, uint32_t& value) = 0;
    virtual bool ReadGprRel(const std::string& reg, CThread& thread, uint32_t& value) = 0;
    virtual bool SaveState(const std::string& file) = 0;
    virtual bool RestoreState(const std::string& file) = 0;
    virtual void OnProjectOpened(CProject* project) = 0;
    virtual void OnProjectClosed() = 0;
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
    void SetSilent(bool on) override { silent_ = on; }
    void Go() override;
    void Step() override { StepCycles(1); }
    void StepCycles(int count) override;
    void Stop() override { manager_->StopExecution(); }
    void SetStepThread(CThread* thread) override { step_thread_ = thread; }
    void GotoCycle(int64_t cycle) override;
    void GotoLabels(const std::vector<std::string>& labels, const std::vector<std::string>& addresses) override;
    void RunToCursor(int address, CThread& thread) override;
    bool ExecuteCommand(const std::string& text, int timeout_ms, bool statistics_refresh) override;
    bool ExecuteScript(const std::string& file) override;
    bool SetBreakpoint(CLocationBreakpoint& breakpoint, bool& sequencing) override;
    bool ClearBreakpoint(CLocationBreakpoint& breakpoint) override;
    bool ReadGpr(const std::string& reg, CMicroEngine& engine, uint32_t& value) override;
    bool ReadGprRel(const std::string& reg, CThread& thread, uint32_t& value) override;
    bool SaveState(const std::string& file) override;
    bool RestoreState(const std::string& file) override;
    void OnProjectOpened(CProject* project) override;
    void OnProjectClosed() override;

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
};
