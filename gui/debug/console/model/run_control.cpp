/*
 * Checks the text typed for the run commands, records accepted entries in the combo histories and
 * the project's lists, and passes the command on to the debugger. SetProject connects the lists by
 * pointer, so they must stay alive until ClearProject lets go of them. Each refusal carries a
 * message and the control to focus. Without a project the histories go to a scratch vector, and
 * without a debugger a valid command still reports success although nothing runs.
 */
#include "gui/debug/console/model/run_control.h"

#include "gui/debug/chip.h"
#include "gui/debug/console/model/console_strings.h"
#include "gui/debug/session/sim_debugger.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

namespace {

std::string lower(std::string text)
{
    // The cast to unsigned char is needed because tolower is undefined for negative values, which
    // a plain char above 127 may have.
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

bool less_ignoring_case(const std::string& a, const std::string& b)
{
    return lower(a) < lower(b);
}

std::string trim_white(const std::string& text)
{
    const char* white = " \t\r\n\f\v";
    const size_t b = text.find_first_not_of(white);
    if (b == std::string::npos)
        return std::string();
    // The search from the end cannot fail here, since a non-white character was found. For " a b "
    // the start is 1 and the last is 3, which gives the three characters "a b".
    return text.substr(b, text.find_last_not_of(white) - b + 1);
}

}  // namespace

// ---- combo histories ------------------------------------------------------------------

void CComboHistory::Fill(const std::vector<std::string>& entries)
{
    items_.clear();
    // Each entry goes behind those equal to it without regard to case, so duplicates stay and keep
    // their order: b, A, a becomes A, a, b.
    for (const std::string& e : entries)
        items_.insert(std::upper_bound(items_.begin(), items_.end(), e, less_ignoring_case), e);
    selected_ = -1;
}

void CComboHistory::Clear()
{
    items_.clear();
    selected_ = -1;
}

void CComboHistory::Enter(const std::string& text, std::vector<std::string>& history)
{
    // An entry that differs only in case counts as the same one and gives way to the new spelling.
    // With Main and init held, entering INIT gives INIT, Main.
    const std::string key = lower(text);
    auto same =
        std::find_if(items_.begin(), items_.end(), [&key](const std::string& i) { return lower(i) == key; });
    if (same != items_.end())
        items_.erase(same);
    items_.insert(items_.begin(), text);
    selected_ = 0;
    // The history takes the whole combo list in its present order, the sorted entries from Fill
    // included.
    history = items_;
}

// ---- texts and lists --------------------------------------------------------------------

namespace run_control {

bool IsNumber(const std::string& text)
{
    // Signs and spaces fail as well as empty text, so strtoll in GotoCycle gets digits only.
    return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

bool IsAddressList(const std::string& text)
{
    // Empty text passes, so GotoLabels tests for that first.
    return text.find_first_not_of("0123456789 ,") == std::string::npos;
}

std::vector<std::string> SplitItems(const std::string& text)
{
    std::vector<std::string> items;
    size_t from = 0;
    // There is always one item more than there are commas: "a, b," gives "a", "b" and an empty
    // one, and empty text gives a single empty item.
    for (;;) {
        const size_t comma = text.find(',', from);
        items.push_back(
            trim_white(text.substr(from, comma == std::string::npos ? std::string::npos : comma - from)));
        if (comma == std::string::npos)
            break;
        from = comma + 1;
    }
    return items;
}

std::vector<CStepThreadItem> StepThreadItems(const std::vector<CChip*>& chips)
{
    // The null thread marks the entry for all threads, so users of the list must test the pointer.
    std::vector<CStepThreadItem> items{{console_text::kAllThreads, nullptr}};
    for (CChip* chip : chips)
        for (int e = 0; e < CChip::kEngines; ++e)
            for (int c = 0; c < 4; ++c) {
                CThread& thread = chip->GetThread(e, c);
                std::string text = thread.GetDisplayName();
                if (!chip->GetName().empty())
                    text += " [" + chip->GetName() + "]";
                // The item keeps the address of the chip's thread, so the list must not be used
                // after the chips are gone.
                items.push_back({text, &thread});
            }
    return items;
}

CThreadFilter AllThreadsFilter(const std::vector<CChip*>& chips)
{
    CThreadFilter filter;
    for (CChip* chip : chips) {
        CChipArtMasks masks;
        masks.chip_name = chip->GetName();
        // Bits 0 to 5 are set here, and bits 0 to 3 in the context masks, one for each of the four
        // contexts that StepThreadItems lists.
        masks.microengine_mask = 0x3F;
        masks.context_mask = 0xF;
        masks.engine_context_masks.fill(0xF);
        filter.chips.push_back(masks);
    }
    return filter;
}

CControlStates ControlStates(bool debugging, const CDebugger* d)
{
    CControlStates s;
    // Each state below tests this first, so a null debugger is not called.
    const bool on = debugging && d;
    s.silent = on && d->CanSetSilent();
    s.go = on && d->CanGo();
    s.step_group = on && d->CanStepCycles();
    s.step_thread = on && d->CanSetStepThread();
    s.cycle_group = on && d->CanGotoCycle();
    s.label_group = on && d->CanGotoLabels();
    s.thread_filter = on && d->CanApplyThreadFilterMasks();
    s.stop = true;
    return s;
}

}  // namespace run_control

// ---- the commands ----------------------------------------------------------------------

void CRunControl::SetProject(const std::vector<CChip*>& chips, CRunControlLists& lists)
{
    lists_ = &lists;
    step_threads_ = run_control::StepThreadItems(chips);
    // Fill does not go through Enter, so loading a project leaves the lists' modified flag alone.
    cycles_.Fill(lists.goto_cycles);
    filter_ = run_control::AllThreadsFilter(chips);
    addresses_.Fill(lists.goto_addresses);
    labels_.Fill(lists.goto_labels);
}

void CRunControl::ClearProject()
{
    cycles_.Clear();
    labels_.Clear();
    addresses_.Clear();
    step_threads_.clear();
    // This empties the project's own lists, not just the combos, so whatever is to be saved must
    // be saved before this call.
    if (lists_) {
        lists_->thread_filters.clear();
        lists_->goto_labels.clear();
        lists_->goto_addresses.clear();
        lists_->goto_cycles.clear();
    }
    lists_ = nullptr;
}

void CRunControl::Enter(CComboHistory& combo, std::vector<std::string>& history, const std::string& text)
{
    combo.Enter(text, history);
    if (lists_)
        lists_->modified = true;
}

CRunControl::Result CRunControl::GoFor(const std::string& count_text)
{
    if (count_text.empty())
        return {false, console_text::kEnterGoForCycles, kGoForEdit};
    if (debugger_)
        debugger_->StepCycles(std::atoi(count_text.c_str()));
    return {true, {}, kNone};
}

CRunControl::Result CRunControl::GotoCycle(const std::string& cycle_text)
{
    // Tested before IsNumber, which also fails on empty text and would bring up the other message.
    if (cycle_text.empty())
        return {false, console_text::kEnterGotoCycle, kCycleCombo};
    if (!run_control::IsNumber(cycle_text))
        return {false, console_text::kValueMustBeNumber, kCycleCombo};
    std::vector<std::string> scratch;
    // Recorded before the debugger is asked, so the entry is remembered even when there is none.
    Enter(cycles_, lists_ ? lists_->goto_cycles : scratch, cycle_text);
    if (debugger_)
        debugger_->GotoCycle(std::strtoll(cycle_text.c_str(), nullptr, 10));
    return {true, {}, kNone};
}

CRunControl::Result CRunControl::GotoLabels(const std::string& label_text, const std::string& address_text)
{
    std::vector<std::string> scratch, labels, addresses;
    if (!label_text.empty()) {
        // The history keeps the text as typed, "main, loop" as one entry, while the debugger gets
        // the two labels apart.
        Enter(labels_, lists_ ? lists_->goto_labels : scratch, label_text);
        labels = run_control::SplitItems(label_text);
    }
    if (!address_text.empty()) {
        // The label history has taken its text already.
        if (!run_control::IsAddressList(address_text))
            return {false, console_text::kAddressMustBeNumeric, kAddressCombo};
        Enter(addresses_, lists_ ? lists_->goto_addresses : scratch, address_text);
        addresses = run_control::SplitItems(address_text);
    }
    // Text that is not empty always splits into at least one item, so this holds only when both
    // fields were empty.
    if (labels.empty() && addresses.empty())
        return {false, console_text::kSpecifyLabels, kLabelCombo};
    if (debugger_)
        debugger_->GotoLabels(labels, addresses);
    return {true, {}, kNone};
}

void CRunControl::ApplyFilter(const CThreadFilter& filter)
{
    // The filter passed in must not be filter_ itself, which is cleared before the copy is taken.
    filter_.Clear();
    filter_.CopyFrom(filter);
    // The debugger gets the stored copy, which is kept even when there is no debugger.
    if (debugger_)
        debugger_->ApplyThreadFilterMasks(filter_);
}
