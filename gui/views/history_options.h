// History settings that the user edits: a microengine's code labels for
// the history graph, the History options page's values and how OK applies
// them, and the reader of a thread's two signal states.
#pragma once

#include "gui/views/history_states.h"

#include <functional>
#include <string>
#include <vector>

class CThreadHistoryMgr;
class CQueueHistoryMgr;

// A microcode label of an engine's debug information.
struct CCodeLabel {
    std::string name;
    int address = 0;
    bool operator==(const CCodeLabel&) const = default;
};
// Looks a label up by name in the engine's debug information; false when
// there is none of that name.
using LabelFinder = std::function<bool(const std::string& name, CCodeLabel& label)>;

// A microengine's code labels, as typed (names, kept also while no debug
// information is loaded) and resolved (sorted by address, each once).
class CHistoryLabels {
public:
    std::vector<std::string> names;

    // Without debug information the name is kept; with it, the label is
    // resolved, and a name that does not resolve is dropped.
    void AddLabel(const std::string& name, const LabelFinder& find = nullptr);
    void AddName(const std::string& name);
    void InsertByAddress(const CCodeLabel& label);
    bool FindAtAddress(int address, CCodeLabel& label) const;
    // Re-resolves every kept name against new debug information.
    void Resolve(const LabelFinder& find);
    void ClearResolved() { resolved_.clear(); }
    void Clear();
    const std::vector<CCodeLabel>& Resolved() const { return resolved_; }
    size_t LongestName() const { return longest_; }

private:
    std::vector<CCodeLabel> resolved_;
    size_t longest_ = 0;
};

// The History page's values.
struct CHistoryOptions {
    bool collecting = true;
    bool queue = true;
    bool thread = true;
    unsigned cycles = 1000;
    bool start_at_cycle = false;
    std::string start_text;
    bool stop = false;

    // The message that refuses the values; empty when they are accepted.
    std::string Validate() const;
    // OK: the global switch always; the rest only while collecting is on.
    // Validate first.
    void Apply(bool& collecting_enabled, CQueueHistoryMgr& queues, CThreadHistoryMgr& threads,
               const std::function<void(int cycles)>& set_history_cycles) const;
};

// A thread's wakeup trigger mask and enabled signals, read through handles
// taken once per session.
class CThreadSignals {
public:
    CThreadSignals(std::string engine_state_name, int context)
        : engine_(std::move(engine_state_name)), context_(context)
    {
    }
    bool Read(IHistoryStates* states);
    void ReleaseHandles();
    void Reset();
    uint32_t trigger_mask = 0;
    uint32_t enabled_signals = 0;

private:
    std::string engine_;
    int context_;
    IHistoryStates* states_ = nullptr;
    bool valid_ = false;
    int trigger_handle_ = -1, signals_handle_ = -1;
};

class CSettingsStore;
struct CReferenceColors;

// The Thread History window's settings in its section ("ThreadHistory") of
// the program's settings: cycle width, which graphs are shown, and the
// reference colours as twenty bytes in hexadecimal.
struct CThreadHistoryBarSettings {
    static constexpr int kMinCycleWidth = 1, kMaxCycleWidth = 25;
    int cycle_width = 5;
    bool show_threads = true;
    bool show_queues = true;

    // A value that is missing or malformed keeps its default; a cycle width
    // outside 1-25 is brought into the range.
    void Load(const CSettingsStore& store, const std::string& section = "ThreadHistory");
    void Save(CSettingsStore& store, const std::string& section = "ThreadHistory") const;
};
void LoadReferenceColors(const CSettingsStore& store, const std::string& section, CReferenceColors& colors);
void SaveReferenceColors(CSettingsStore& store, const std::string& section, const CReferenceColors& colors);
