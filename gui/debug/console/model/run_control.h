// The rules of the Run Control window, without the window: the histories
// of its three combo boxes, the texts of the cycle, label and address
// fields, the step-thread list, the current thread filter, which controls
// a debugger allows, and the commands with their messages.
#pragma once

#include "gui/debug/debug_records.h"
#include "gui/views/run_state.h"

#include <cstdint>
#include <string>
#include <vector>

class CChip;
class CDebugger;
class CThread;

// A combo box's items as the history keeps them: filled in sorted order
// (without regard to case), a text entered goes to the top.
class CComboHistory {
public:
    // The history's entries, sorted; nothing selected.
    void Fill(const std::vector<std::string>& entries);
    void Clear();
    // An item equal to the text (ignoring case) is deleted, the text goes
    // first and is selected; the history becomes the items in their order.
    void Enter(const std::string& text, std::vector<std::string>& history);
    const std::vector<std::string>& Items() const { return items_; }
    int Selected() const { return selected_; }

private:
    std::vector<std::string> items_;
    int selected_ = -1;
};

namespace run_control {

// Digits only (a cycle count).
bool IsNumber(const std::string& text);
// Digits, blanks and commas only (microstore addresses): "0x10" is not.
bool IsAddressList(const std::string& text);
// The items between commas, each without its leading and trailing white
// space; empty items stay.
std::vector<std::string> SplitItems(const std::string& text);

// "All threads", then every thread of every chip in project order:
// "name (engine)" and " [chip]" when the chip has a name.
struct CStepThreadItem {
    std::string text;
    CThread* thread = nullptr;  // null: all threads
};
std::vector<CStepThreadItem> StepThreadItems(const std::vector<CChip*>& chips);

// Every thread of every chip: engines 0x3F, contexts 0xF.
CThreadFilter AllThreadsFilter(const std::vector<CChip*>& chips);

// Which controls are enabled: each check is asked only while a session
// runs; Stop always.
struct CControlStates {
    bool silent = false, go = false, step_group = false, step_thread = false, cycle_group = false,
         label_group = false, thread_filter = false, stop = true;
};
CControlStates ControlStates(bool debugging, const CDebugger* debugger);

}  // namespace run_control

// The window's commands over its histories: each tells the control to
// focus when it refused with a message.
class CRunControl {
public:
    enum Field { kNone, kGoForEdit, kCycleCombo, kLabelCombo, kAddressCombo };
    struct Result {
        bool ran = false;
        std::string message;  // shown in a box with an OK button
        Field focus = kNone;
    };

    // The project's chips and its run-control lists (the options file's);
    // the histories fill the combos.
    void SetProject(const std::vector<CChip*>& chips, CRunControlLists& lists);
    // The combos, saved filters and histories are emptied.
    void ClearProject();
    void SetDebugger(CDebugger* debugger) { debugger_ = debugger; }
    CDebugger* Debugger() const { return debugger_; }

    Result GoFor(const std::string& count_text);
    Result GotoCycle(const std::string& cycle_text);
    Result GotoLabels(const std::string& label_text, const std::string& address_text);
    // The filter edited and taken: it becomes the current one and the
    // debugger applies it.
    void ApplyFilter(const CThreadFilter& filter);

    const CComboHistory& Cycles() const { return cycles_; }
    const CComboHistory& Labels() const { return labels_; }
    const CComboHistory& Addresses() const { return addresses_; }
    const std::vector<run_control::CStepThreadItem>& StepThreads() const { return step_threads_; }
    const CThreadFilter& CurrentFilter() const { return filter_; }
    CRunControlLists* Lists() const { return lists_; }

private:
    void Enter(CComboHistory& combo, std::vector<std::string>& history, const std::string& text);

    CDebugger* debugger_ = nullptr;
    CRunControlLists* lists_ = nullptr;
    CComboHistory cycles_, labels_, addresses_;
    std::vector<run_control::CStepThreadItem> step_threads_;
    CThreadFilter filter_;
};
