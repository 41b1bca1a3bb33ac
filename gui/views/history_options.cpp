/*
 * Keeps a microengine's code labels, checks and applies the History page's values, reads two
 * simulator states of a thread, and moves window settings to and from the settings store. Labels
 * are held twice, as names and as labels sorted by address, and InsertByAddress fills both lists.
 * CHistoryOptions::Apply expects values that Validate accepted and passes them to both history
 * managers. CThreadSignals takes its handles on the first Read and keeps them until they are
 * released or Read gets another states object.
 */
#include "gui/views/history_options.h"

#include "gui/shell/core/settings_store.h"
#include "gui/views/queue_history.h"
#include "gui/views/thread_history.h"

#include <algorithm>
#include <cstdlib>

void CHistoryLabels::AddName(const std::string& name)
{
    names.push_back(name);
    longest_ = std::max(longest_, name.size());
}

void CHistoryLabels::AddLabel(const std::string& name, const LabelFinder& find)
{
    if (!find) {
        AddName(name);
        return;
    }
    CCodeLabel label;
    if (find(name, label))
        InsertByAddress(label);
}

void CHistoryLabels::InsertByAddress(const CCodeLabel& label)
{
    // Name and address must both match for a duplicate; leaving before AddName keeps the name from
    // being listed twice.
    if (std::find(resolved_.begin(), resolved_.end(), label) != resolved_.end())
        return;
    // Inserting before the first higher address keeps the list sorted, with labels that share an
    // address in order of arrival: 20 goes between 10 and 30.
    auto at = std::find_if(resolved_.begin(), resolved_.end(),
                           [&](const CCodeLabel& l) { return l.address > label.address; });
    resolved_.insert(at, label);
    AddName(label.name);
}

bool CHistoryLabels::FindAtAddress(int address, CCodeLabel& label) const
{
    for (const CCodeLabel& l : resolved_) {
        if (l.address > address)
            break;
        if (l.address == address) {
            label = l;
            return true;
        }
    }
    return false;
}

void CHistoryLabels::Resolve(const LabelFinder& find)
{
    if (!find)
        return;
    // A copy, because Clear empties names and InsertByAddress refills it with those that resolve.
    const std::vector<std::string> kept = names;
    Clear();
    for (const std::string& n : kept) {
        CCodeLabel label;
        if (find(n, label))
            InsertByAddress(label);
    }
}

void CHistoryLabels::Clear()
{
    names.clear();
    resolved_.clear();
    longest_ = 0;
}

std::string CHistoryOptions::Validate() const
{
    if (cycles < 1 || cycles > 10000)
        return "Please enter an integer between 1 and 10000.";
    if (collecting && start_at_cycle && start_text.empty())
        return "You must specify the cycle at which to start collecting history.";
    return "";
}

void CHistoryOptions::Apply(bool& collecting_enabled, CQueueHistoryMgr& queues, CThreadHistoryMgr& threads,
                            const std::function<void(int cycles)>& set_history_cycles) const
{
    collecting_enabled = collecting;
    queues.collecting_enabled = collecting;
    threads.collecting_enabled = collecting;
    if (!collecting)
        return;
    queues.Enable(queue);
    threads.Enable(thread);
    // SetStartStop adds the manager's history length to the start cycle, so the new length goes
    // out before the calls below.
    if (set_history_cycles)
        set_history_cycles(static_cast<int>(cycles));
    const int start = start_at_cycle ? std::atoi(start_text.c_str()) : 0;
    if (queue)
        queues.SetStartStop(start_at_cycle, start, start_at_cycle && stop);
    if (thread)
        threads.SetStartStop(start_at_cycle, start, start_at_cycle && stop);
}

bool CThreadSignals::Read(IHistoryStates* states)
{
    // Handles belong to the states object that gave them, so they are deleted through the old
    // object, which must still exist here.
    if (valid_ && states_ != states)
        ReleaseHandles();
    if (!valid_) {
        states_ = states;
        const std::string c = std::to_string(context_);
        trigger_handle_ = states->GetHandle(engine_ + ".ctl.thread_trigger_mask_" + c);
        signals_handle_ = states->GetHandle(engine_ + ".ctl.enabled_signals_" + c);
        valid_ = true;
    }
    uint32_t mask = 0, signals = 0;
    // The single & makes both reads happen even when the first fails; && would skip the second.
    const bool ok = states_->GetValue(trigger_handle_, mask) & states_->GetValue(signals_handle_, signals);
    trigger_mask = mask;
    // Bit 0 is dropped and bit 1 of the state becomes bit 0 here: 6 is stored as 3.
    enabled_signals = signals >> 1;
    return ok;
}

void CThreadSignals::ReleaseHandles()
{
    if (valid_ && states_) {
        states_->DeleteHandle(trigger_handle_);
        states_->DeleteHandle(signals_handle_);
    }
    Reset();
}

// Forgets the handles without deleting them, so it needs no live states object; the next Read
// takes new ones.
void CThreadSignals::Reset()
{
    trigger_mask = enabled_signals = 0;
    states_ = nullptr;
    valid_ = false;
    trigger_handle_ = signals_handle_ = -1;
}

namespace {

bool ParseInt(const std::string& text, long& value)
{
    // strtol reads empty text as 0 with end at the terminator, which the test below would accept.
    if (text.empty())
        return false;
    char* end = nullptr;
    value = std::strtol(text.c_str(), &end, 10);
    return *end == 0;
}

}  // namespace

void CThreadHistoryBarSettings::Load(const CSettingsStore& store, const std::string& section)
{
    long v = 0;
    // Clamped as a long, before narrowing to int: 40 becomes 25 and 0 becomes 1.
    if (ParseInt(store.GetString(section, "CycleWidth"), v))
        cycle_width = static_cast<int>(std::clamp<long>(v, kMinCycleWidth, kMaxCycleWidth));
    if (ParseInt(store.GetString(section, "ShowThreads"), v))
        show_threads = v == 1;
    if (ParseInt(store.GetString(section, "ShowQueues"), v))
        show_queues = v == 1;
}

void CThreadHistoryBarSettings::Save(CSettingsStore& store, const std::string& section) const
{
    store.SetString(section, "CycleWidth", std::to_string(cycle_width));
    store.SetString(section, "ShowThreads", show_threads ? "1" : "0");
    store.SetString(section, "ShowQueues", show_queues ? "1" : "0");
}

void LoadReferenceColors(const CSettingsStore& store, const std::string& section, CReferenceColors& colors)
{
    // Twenty bytes, each colour four of them, lowest byte first; anything
    // else leaves all five black.
    const std::string hex = store.GetString(section, "ReferenceHistoryColors");
    CReferenceColors read;
    // With length and digits checked first, stoul below gets two hex digits each time and cannot
    // throw.
    if (hex.size() == 40 && hex.find_first_not_of("0123456789abcdefABCDEF") == std::string::npos) {
        for (size_t i = 0; i < 20; ++i) {
            const uint32_t byte = static_cast<uint32_t>(std::stoul(hex.substr(2 * i, 2), nullptr, 16));
            // For example, ff800000 gives the bytes ff, 80, 00, 00 and so the colour 0x000080ff.
            read.colors[i / 4] |= byte << (8 * (i % 4));
        }
    }
    colors = read;
}

void SaveReferenceColors(CSettingsStore& store, const std::string& section, const CReferenceColors& colors)
{
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    for (uint32_t c : colors.colors)
        for (int b = 0; b < 4; ++b) {
            // Lowest byte first, as LoadReferenceColors expects: 0x000080ff is written as
            // ff800000.
            const uint32_t byte = (c >> (8 * b)) & 0xFF;
            hex += digits[byte >> 4];
            hex += digits[byte & 0xF];
        }
    store.SetString(section, "ReferenceHistoryColors", hex);
}
