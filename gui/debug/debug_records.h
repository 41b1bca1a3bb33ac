// What the debugging side keeps per project between sessions: start-up
// options, simulator-extension choices, location breakpoints, data and
// memory watches, the Run Control lists, command scripts and the history
// switches. The options file and the project file read and write them.
#pragma once

#include "gui/debug/chip.h"
#include "gui/debug/watch.h"
#include "gui/shell/core/fdskfile.h"
#include "gui/views/run_state.h"

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class CScriptFile;
class CSourceFile;

class CSimStartupOptions {
public:
    bool modified = false;
    bool run_model_init = true;
    bool load_microcode_at_start = true;  // no longer kept in the project file
    int step_unit = 0;                    // 0 core, 1 ZE Rav (F-bus), 2 PCI
    bool tag_flash = false;
    bool tag_sdram = false;
    bool tag_sram = false;
    bool enable_corvex = false;
    bool enable_pci = false;
    CFdskFile corvex_file;
    std::vector<CScriptFile*> startup_scripts;  // the project's records, not owned

    // Told when the step unit changes (the status bar follows it).
    std::function<void(int)> on_step_unit_changed;

    void SetRunModelInit(bool flag);
    void SetTagFlash(bool flag);
    void SetTagSdram(bool flag);
    void SetTagSram(bool flag);
    void SetEnableCorvex(bool flag);
    void SetEnablePci(bool flag);
    void SetStepUnit(int unit);
    void SetCorvexFile(const std::string& path, const std::string& project_dir);
    void AddStartupScript(CScriptFile* script);
    void RemoveStartupScript(CScriptFile* script);
    // Takes the list when it differs (in length or any entry, in order).
    void SetStartupScripts(const std::vector<CScriptFile*>& scripts);
};

class CForeignModelOptions {
public:
    enum Mode { kNoExtension = 0, kLocalExtension = 1, kRemoteExtension = 2, kRemoteSimulation = 3 };
    int mode = kNoExtension;
    std::vector<CFdskFile> local_dlls;
    CFdskFile remote_ext_dll;
    std::string remote_ext_node;
    std::string remote_sim_node;
    bool use_xsw_foreign_model = false;
    std::string xsw_config;

    void AddLocalDll(const std::string& path, const std::string& project_dir);
    void SetRemoteExtension(const std::string& path, const std::string& node, const std::string& project_dir);
    void SetExtensionDllPath(const std::string& path, const std::string& project_dir);
    void SetRemoteSimulation(const std::string& node);
    // Mode 0 without libraries, paths or nodes; the bus-switch fields stay.
    void Reset();
    // Equal when a session would load the same extensions: the same mode
    // and, for it, the same libraries in the same order, the same remote
    // library and node, or the same remote simulation node; and the same
    // bus-switch choice and, with it, configuration. Exact comparisons.
    bool operator==(const CForeignModelOptions& other) const;
    bool operator!=(const CForeignModelOptions& other) const { return !(*this == other); }
};

// A "#macro" definition found in a microcode source.
struct CMacroDefinitionInfo {
    std::string name;
    CSourceFile* file;
    int line;
};

class CLocationBreakpoint;

// What breakpoints ask of the debug manager: the active debugger's set and
// clear while a session runs, the engine's lines with code, and the code
// windows' markers.
class IBreakpointSide {
public:
    virtual ~IBreakpointSide() = default;
    virtual bool IsDebugging() = 0;
    // False when the debugger refuses; sequencing is set when the reason is
    // the engine's instruction sequencing.
    virtual bool SetOnTarget(CLocationBreakpoint& breakpoint, bool& sequencing) = 0;
    virtual bool ClearOnTarget(CLocationBreakpoint& breakpoint) = 0;
    // Moves the line to the engine's first line with code at or after it;
    // false (the line left) without the engine's debug data.
    virtual bool ResolveLine(CMicroEngine& engine, int& line) = 0;
    virtual bool IsEngineLoaded(const CMicroEngine& engine) = 0;
    // The markers of the engine's threads' code windows follow the
    // breakpoint; a removed breakpoint's go.
    virtual void UpdateWindows(CLocationBreakpoint&) {}
    virtual void ClearMarkers(CLocationBreakpoint&) {}
};

class CLocationBreakpoint {
public:
    CLocationBreakpoint(CMicroEngine* engine, int line) : engine(engine), line(line) {}
    CMicroEngine* engine;
    int line;  // 0-based listing line
    // A new breakpoint is disabled, for every context.
    bool enabled = false;
    bool all_contexts = true;
    int context_mask = 0;
    // The board's id of the breakpoint while it is set there, else -1.
    int hardware_id = -1;

    // Without a side every change succeeds and nothing reaches a target.
    // On the target: a refused enable leaves the breakpoint disabled, a
    // refused disable enabled; false then.
    bool Enable(bool on, bool& sequencing, IBreakpointSide* side = nullptr);
    // A new mask (or all contexts) is set on the target again when the
    // breakpoint is enabled in a session; a refused set disables it.
    bool SetContextMask(int mask, bool& sequencing, IBreakpointSide* side = nullptr);
    bool SetAllContexts(bool& sequencing, IBreakpointSide* side = nullptr);
    // Clears the breakpoint on the target (false when refused) and its
    // markers, before it is deleted.
    bool PrepareRemoval(IBreakpointSide* side);
    void UpdateWindows(IBreakpointSide* side);

    // The options file's forms, without a target.
    bool SetContexts(int mask);
    bool SetAllContexts();
    bool Enable(bool on)
    {
        bool sequencing = false;
        return Enable(on, sequencing);
    }

private:
    bool Resend(bool& sequencing, IBreakpointSide* side);
};

// Breakpoints are kept by listing line. Moving a line to the next line with
// code and arming breakpoints in a target go through the side (the debug
// manager); without one the line stays and every change succeeds.
class CLocationBreakpointList {
public:
    std::vector<std::unique_ptr<CLocationBreakpoint>> breakpoints;
    bool modified = false;
    IBreakpointSide* side = nullptr;

    bool Find(const CMicroEngine* engine, int line, CLocationBreakpoint*& breakpoint) const;
    bool ResolveLine(CMicroEngine* engine, int& line);
    // Insert/Remove: an enabled breakpoint goes, a disabled one is enabled,
    // and a new one is set; is_set tells whether one is set at the line.
    bool ToggleBreakpoint(CMicroEngine* engine, int& line, bool& is_set);
    // Enable/Disable of the breakpoint at the line; false when none.
    bool ToggleEnable(CMicroEngine* engine, int line);
    bool Delete(CLocationBreakpoint* breakpoint);
    void Remove(CLocationBreakpoint* breakpoint);
    void RemoveAll();
    // Each reports one box when any breakpoint was refused.
    bool EnableAll();
    bool DisableAll();
    bool AnyEnabled() const;
    bool AnyDisabled() const;
    bool IsNotEmpty() const { return !breakpoints.empty(); }
    void ResolveAll();
    void UpdateAllWindows();
    void ShowInThreadWindow(const CThread& thread);
    // Sends the enabled breakpoints of engines with microcode again; one
    // the target refuses is disabled, with one box for the pass.
    void ReapplyAll();
    void ReapplyForChip(const CChip& chip);
    void ClearAllOnTarget();

private:
    bool SetAll(bool on);
    void ReapplyOne(CLocationBreakpoint& breakpoint, bool& shown);
    // A refused enable for sequencing asks whether the breakpoint goes.
    void OfferRemoval(CLocationBreakpoint* breakpoint, int line);
};

class CRunControlLists {
public:
    bool modified = false;
    std::vector<std::string> goto_labels;
    std::vector<std::string> goto_addresses;
    std::vector<std::string> goto_cycles;
    std::vector<CThreadFilter> thread_filters;
};

// The ten named command scripts of a project, run by the commands
// kFirstCommand to kFirstCommand + 9.
class CCommandScripts {
public:
    static constexpr int kEntries = 10;
    static constexpr int kFirstCommand = 32891;
    struct Entry {
        bool assigned = false;
        std::string name;
        std::string text;  // lines ending in "\n"
        std::string tool_tip;
        std::string status_text;
    };

    void Assign(int index, const std::string& name, const std::string& text);
    void Unassign(int index);
    // Every entry unassigned (its texts stay, unused): the project closed.
    void Clear();
    bool IsAssigned(int index) const { return index >= 0 && index < kEntries && entries_[index].assigned; }
    const Entry& GetScript(int index) const { return entries_.at(static_cast<size_t>(index)); }
    // The assigned entry's texts for its command; false for another id.
    bool FindToolTipText(int command, std::string& text) const;
    bool FindStatusText(int command, std::string& text) const;
    // Queues the entry's lines, each with its line end, through the
    // executor (line, update views); only the last asks for the views to
    // be updated. Nothing for an entry not assigned.
    void Execute(int index, const std::function<void(const std::string&, bool)>& execute) const;

private:
    std::array<Entry, kEntries> entries_{};
};

// The per-project state of the debug manager that lives in the options file.
class CDebugWorkspace {
public:
    int debug_mode = 0;  // 0 simulation, 1 hardware
    CForeignModelOptions foreign_models;
    bool load_microcode = true;
    bool assume_ucode_loaded = false;
    std::vector<std::string> custom_stat_names;
    bool show_custom_stats = false;
    CLocationBreakpointList breakpoints;
    CDataWatchList data_watches;
    CDataWatchList sdram_watches;
    CDataWatchList sram_watches;
    CDataWatchList scratchpad_watches;
    CRunControlLists run_control;
    CCommandScripts scripts;
    CThreadHistoryMgr thread_history;
    CQueueHistoryMgr queue_history;
    bool history_collecting = true;
    int history_cycles = 1000;
    CChip* history_chip = nullptr;  // shown in the Thread History window
    CThreadStatusPolling polling;

    // The collecting switch and the history length hold for both
    // collectors.
    void EnableHistoryCollecting(bool on)
    {
        history_collecting = on;
        thread_history.collecting_enabled = on;
        queue_history.collecting_enabled = on;
    }
    void SetHistoryCycles(int cycles)
    {
        history_cycles = cycles;
        thread_history.SetHistoryCycles(cycles);
        queue_history.SetHistoryCycles(cycles);
    }
    // Everything back to what a program start gives (a project closed).
    void Reset();
};
