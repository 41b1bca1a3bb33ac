/*
 * Keeps a project's debugging choices and arms its location breakpoints in the running target.
 * Setters compare before they write, so the modified flags rise on a real change and a repeated
 * value costs nothing. A breakpoint request goes from CLocationBreakpointList to a
 * CLocationBreakpoint, which changes its own state, asks the IBreakpointSide, and takes the change
 * back when the side refuses. The list then records the change, owns the objects and shows the
 * message boxes. Removal has two steps in a fixed order: PrepareRemoval while the object lives,
 * then Remove, which destroys it.
 */
#include "gui/debug/debug_records.h"

#include "gui/shell/core/host.h"
#include "gui/shell/core/strings.h"

#include <algorithm>

namespace {

// Shared by the plain on/off setters. It raises modified but never lowers it, so setting a flag to
// true and back to false still counts as a change.
void store(bool& field, bool value, bool& modified)
{
    if (field == value)
        return;
    field = value;
    modified = true;
}

}  // namespace

void CSimStartupOptions::SetRunModelInit(bool flag)
{
    store(run_model_init, flag, modified);
}
void CSimStartupOptions::SetTagFlash(bool flag)
{
    store(tag_flash, flag, modified);
}
void CSimStartupOptions::SetTagSdram(bool flag)
{
    store(tag_sdram, flag, modified);
}
void CSimStartupOptions::SetTagSram(bool flag)
{
    store(tag_sram, flag, modified);
}
void CSimStartupOptions::SetEnableCorvex(bool flag)
{
    store(enable_corvex, flag, modified);
}
void CSimStartupOptions::SetEnablePci(bool flag)
{
    store(enable_pci, flag, modified);
}

// The new unit is stored before the callback runs, so a listener that reads step_unit sees the new
// value. The callback is tested first because calling an empty std::function throws.
void CSimStartupOptions::SetStepUnit(int unit)
{
    if (unit == step_unit)
        return;
    step_unit = unit;
    modified = true;
    if (on_step_unit_changed)
        on_step_unit_changed(unit);
}

// The match is an exact string comparison with the stored absolute path, so another spelling of
// the same file counts as a change.
void CSimStartupOptions::SetCorvexFile(const std::string& path, const std::string& project_dir)
{
    if (path == corvex_file.GetAbsolutePath())
        return;
    corvex_file.SetPath(path, project_dir);
    modified = true;
}

// Scripts are told apart by pointer, and each can be added here once. Order is kept, with a new
// script going last.
void CSimStartupOptions::AddStartupScript(CScriptFile* script)
{
    if (std::find(startup_scripts.begin(), startup_scripts.end(), script) != startup_scripts.end())
        return;
    startup_scripts.push_back(script);
    modified = true;
}

// Drops the pointer from the list; the script object itself is not deleted.
void CSimStartupOptions::RemoveStartupScript(CScriptFile* script)
{
    auto it = std::find(startup_scripts.begin(), startup_scripts.end(), script);
    if (it == startup_scripts.end())
        return;
    startup_scripts.erase(it);
    modified = true;
}

void CSimStartupOptions::SetStartupScripts(const std::vector<CScriptFile*>& scripts)
{
    if (scripts == startup_scripts)
        return;
    startup_scripts = scripts;
    modified = true;
}

void CForeignModelOptions::Reset()
{
    mode = kNoExtension;
    local_dlls.clear();
    remote_ext_dll = CFdskFile();
    remote_ext_node.clear();
    remote_sim_node.clear();
}

// Only the fields the current mode uses are compared. Two objects in mode kNoExtension with
// different local_dlls are equal, and xsw_config counts only while use_xsw_foreign_model is on.
bool CForeignModelOptions::operator==(const CForeignModelOptions& other) const
{
    if (mode != other.mode || use_xsw_foreign_model != other.use_xsw_foreign_model)
        return false;
    if (use_xsw_foreign_model && xsw_config != other.xsw_config)
        return false;
    switch (mode) {
    case kLocalExtension:
        // The four-iterator form of std::equal also compares lengths, so a list that is merely the
        // start of the other is not equal.
        return std::equal(local_dlls.begin(), local_dlls.end(), other.local_dlls.begin(),
                          other.local_dlls.end(), [](const CFdskFile& a, const CFdskFile& b) {
                              return a.GetAbsolutePath() == b.GetAbsolutePath();
                          });
    case kRemoteExtension:
        return remote_ext_dll.GetAbsolutePath() == other.remote_ext_dll.GetAbsolutePath() &&
               remote_ext_node == other.remote_ext_node;
    case kRemoteSimulation: return remote_sim_node == other.remote_sim_node;
    default: return true;
    }
}

// Appends without looking for duplicates and leaves mode alone; the caller chooses kLocalExtension
// itself.
void CForeignModelOptions::AddLocalDll(const std::string& path, const std::string& project_dir)
{
    CFdskFile file;
    file.SetPath(path, project_dir);
    local_dlls.push_back(file);
}

// Fields of the other modes keep their values, so switching mode does not lose an earlier choice.
// Reset is what empties them.
void CForeignModelOptions::SetRemoteExtension(const std::string& path, const std::string& node,
                                              const std::string& project_dir)
{
    mode = kRemoteExtension;
    remote_ext_node = node;
    SetExtensionDllPath(path, project_dir);
}

void CForeignModelOptions::SetExtensionDllPath(const std::string& path, const std::string& project_dir)
{
    if (path.empty())
        remote_ext_dll = CFdskFile();
    else
        remote_ext_dll.SetPath(path, project_dir);
}

void CForeignModelOptions::SetRemoteSimulation(const std::string& node)
{
    mode = kRemoteSimulation;
    remote_sim_node = node;
}

namespace {

constexpr const char* kCannotSet =
    "Breakpoint can't be set at line %d because of instruction sequencing restrictions.";
constexpr const char* kCannotEnable =
    "Breakpoint can't be enabled at line %d because of instruction sequencing restrictions.\nDo you want to remove it?";
constexpr const char* kDisabledForSequencing =
    "One or more breakpoints are being disabled because of instruction sequencing restrictions.";
constexpr const char* kNotEnabled = "One or more breakpoints couldn't be enabled.";
constexpr const char* kNotDisabled = "One or more breakpoints couldn't be disabled.";

// The null test comes first, so a missing side simply reads as no session.
bool InSession(IBreakpointSide* side)
{
    return side && side->IsDebugging();
}

}  // namespace

// When the state already matches, sequencing is left untouched, so callers initialise it to false.
bool CLocationBreakpoint::Enable(bool on, bool& sequencing, IBreakpointSide* side)
{
    if (enabled == on)
        return true;
    sequencing = false;
    // Set before the side is called, so the side sees the requested state in the object it is
    // handed. A refusal puts the old value back below.
    enabled = on;
    if (InSession(side)) {
        const bool ok = on ? side->SetOnTarget(*this, sequencing) : side->ClearOnTarget(*this);
        if (!ok) {
            enabled = !on;
            return false;
        }
    }
    UpdateWindows(side);
    return true;
}

// Clears and sets again because the target still holds the breakpoint with its old contexts. A
// disabled breakpoint, or one outside a session, only has its windows refreshed, and the new
// contexts go out when it is next enabled.
bool CLocationBreakpoint::Resend(bool& sequencing, IBreakpointSide* side)
{
    bool ok = true;
    if (enabled && InSession(side)) {
        side->ClearOnTarget(*this);
        if (!side->SetOnTarget(*this, sequencing)) {
            enabled = false;
            ok = false;
        }
    }
    UpdateWindows(side);
    return ok;
}

bool CLocationBreakpoint::SetContextMask(int mask, bool& sequencing, IBreakpointSide* side)
{
    sequencing = false;
    // Only the low four bits count: 0x13 is stored as 0x3, so asking for 0x3 afterwards changes
    // nothing. While all_contexts is on, even an equal mask must go through, since it narrows the
    // breakpoint.
    if (!all_contexts && context_mask == (mask & 0xF))
        return true;
    context_mask = mask & 0xF;
    all_contexts = false;
    return Resend(sequencing, side);
}

bool CLocationBreakpoint::SetAllContexts(bool& sequencing, IBreakpointSide* side)
{
    sequencing = false;
    if (all_contexts)
        return true;
    all_contexts = true;
    return Resend(sequencing, side);
}

// Leaves the object in its list; the caller must still erase it. On a refusal enabled is restored
// and the markers stay, so the breakpoint remains usable.
bool CLocationBreakpoint::PrepareRemoval(IBreakpointSide* side)
{
    if (enabled && InSession(side)) {
        enabled = false;
        if (!side->ClearOnTarget(*this)) {
            enabled = true;
            return false;
        }
    }
    if (side)
        side->ClearMarkers(*this);
    return true;
}

void CLocationBreakpoint::UpdateWindows(IBreakpointSide* side)
{
    if (side)
        side->UpdateWindows(*this);
}

bool CLocationBreakpoint::SetContexts(int mask)
{
    bool sequencing = false;
    return SetContextMask(mask, sequencing);
}

bool CLocationBreakpoint::SetAllContexts()
{
    bool sequencing = false;
    return SetAllContexts(sequencing);
}

// The pointer handed back belongs to the list and is valid until that breakpoint is removed. A
// miss sets it to null.
bool CLocationBreakpointList::Find(const CMicroEngine* engine, int line,
                                   CLocationBreakpoint*& breakpoint) const
{
    for (const auto& b : breakpoints)
        if (b->engine == engine && b->line == line) {
            breakpoint = b.get();
            return true;
        }
    breakpoint = nullptr;
    return false;
}

bool CLocationBreakpointList::ResolveLine(CMicroEngine* engine, int& line)
{
    return side && engine && side->ResolveLine(*engine, line);
}

void CLocationBreakpointList::OfferRemoval(CLocationBreakpoint* breakpoint, int line)
{
    if (AskUser(Format(kCannotEnable, line + 1), Buttons::YesNo, BoxIcon::Question) == Answer::Yes)
        Delete(breakpoint);
}

// The caller's line is moved to the resolved one, so it must be read back afterwards. is_set is
// written only when the call returns true.
bool CLocationBreakpointList::ToggleBreakpoint(CMicroEngine* engine, int& line, bool& is_set)
{
    ResolveLine(engine, line);
    bool sequencing = false;
    CLocationBreakpoint* existing;
    if (Find(engine, line, existing)) {
        if (existing->enabled) {
            if (!existing->PrepareRemoval(side))
                return false;
            Remove(existing);
            is_set = false;
            return true;
        }
        if (existing->Enable(true, sequencing, side)) {
            is_set = true;
            modified = true;
            return true;
        }
        if (sequencing)
            OfferRemoval(existing, line);
        return false;
    }
    // Stays outside the list until the target accepts it; on a refusal the unique_ptr frees it and
    // the list is unchanged.
    auto created = std::make_unique<CLocationBreakpoint>(engine, line);
    if (!created->Enable(true, sequencing, side)) {
        if (sequencing)
            AskUser(Format(kCannotSet, line + 1), Buttons::Ok, BoxIcon::Warning);
        return false;
    }
    breakpoints.push_back(std::move(created));
    is_set = true;
    modified = true;
    return true;
}

// Works on its own copy of line, so the caller does not see the resolved position.
bool CLocationBreakpointList::ToggleEnable(CMicroEngine* engine, int line)
{
    ResolveLine(engine, line);
    CLocationBreakpoint* existing;
    if (!Find(engine, line, existing))
        return false;
    bool sequencing = false;
    if (existing->enabled) {
        const bool ok = existing->Enable(false, sequencing, side);
        if (ok)
            modified = true;
        return ok;
    }
    if (existing->Enable(true, sequencing, side)) {
        modified = true;
        return true;
    }
    if (sequencing)
        OfferRemoval(existing, line);
    return false;
}

bool CLocationBreakpointList::Delete(CLocationBreakpoint* breakpoint)
{
    if (!breakpoint || !breakpoint->PrepareRemoval(side))
        return false;
    Remove(breakpoint);
    return true;
}

// Erasing destroys the breakpoint, so the pointer passed in is dangling afterwards. PrepareRemoval
// must come first, as nothing here reaches the target.
void CLocationBreakpointList::Remove(CLocationBreakpoint* breakpoint)
{
    auto it = std::find_if(breakpoints.begin(), breakpoints.end(),
                           [breakpoint](const auto& b) { return b.get() == breakpoint; });
    if (it == breakpoints.end())
        return;
    breakpoints.erase(it);
    modified = true;
}

void CLocationBreakpointList::RemoveAll()
{
    // Preparation needs live objects, so it runs over the whole list before clear() destroys them.
    for (auto& b : breakpoints)
        b->PrepareRemoval(side);
    breakpoints.clear();
    modified = true;
}

bool CLocationBreakpointList::EnableAll()
{
    return SetAll(true);
}

bool CLocationBreakpointList::DisableAll()
{
    return SetAll(false);
}

// One refusal does not stop the pass. The sequencing reason is dropped, so there is no removal
// question per breakpoint, just one box at the end.
bool CLocationBreakpointList::SetAll(bool on)
{
    bool all = true;
    for (auto& b : breakpoints) {
        bool sequencing = false;
        const bool was = b->enabled;
        if (!b->Enable(on, sequencing, side))
            all = false;
        // Compares the outcome instead of trusting the request: a refused breakpoint is back at
        // its old state and does not count as a change.
        if (b->enabled != was)
            modified = true;
    }
    if (!all)
        AskUser(on ? kNotEnabled : kNotDisabled, Buttons::Ok, BoxIcon::Warning);
    return all;
}

bool CLocationBreakpointList::AnyEnabled() const
{
    return std::any_of(breakpoints.begin(), breakpoints.end(), [](const auto& b) { return b->enabled; });
}

bool CLocationBreakpointList::AnyDisabled() const
{
    return std::any_of(breakpoints.begin(), breakpoints.end(), [](const auto& b) { return !b->enabled; });
}

void CLocationBreakpointList::ResolveAll()
{
    for (auto& b : breakpoints) {
        // Resolved in a copy, so b->line changes only when the side succeeds and the line really
        // moved.
        int line = b->line;
        if (ResolveLine(b->engine, line) && line != b->line) {
            b->line = line;
            modified = true;
        }
    }
}

void CLocationBreakpointList::UpdateAllWindows()
{
    for (auto& b : breakpoints)
        b->UpdateWindows(side);
}

// Matches by engine, so breakpoints are refreshed whichever contexts they cover.
void CLocationBreakpointList::ShowInThreadWindow(const CThread& thread)
{
    for (auto& b : breakpoints)
        if (b->engine == thread.GetEngine())
            b->UpdateWindows(side);
}

// The caller holds shown across a whole pass, which is what limits the pass to one box.
void CLocationBreakpointList::ReapplyOne(CLocationBreakpoint& breakpoint, bool& shown)
{
    if (!side || !breakpoint.engine || !side->IsEngineLoaded(*breakpoint.engine) || !breakpoint.enabled)
        return;
    bool sequencing = false;
    if (side->SetOnTarget(breakpoint, sequencing))
        return;
    breakpoint.enabled = false;
    modified = true;
    breakpoint.UpdateWindows(side);
    if (!shown) {
        shown = true;
        AskUser(kDisabledForSequencing, Buttons::Ok, BoxIcon::Warning);
    }
}

void CLocationBreakpointList::ReapplyAll()
{
    bool shown = false;
    for (auto& b : breakpoints)
        ReapplyOne(*b, shown);
}

void CLocationBreakpointList::ReapplyForChip(const CChip& chip)
{
    bool shown = false;
    for (auto& b : breakpoints)
        if (b->engine && b->engine->GetChip() == &chip)
            ReapplyOne(*b, shown);
    ResolveAll();
}

// The enabled flags stay as they are, so ReapplyAll can arm the same breakpoints again later.
void CLocationBreakpointList::ClearAllOnTarget()
{
    if (!side)
        return;
    for (auto& b : breakpoints)
        if (b->enabled && b->engine && side->IsEngineLoaded(*b->engine))
            side->ClearOnTarget(*b);
}

// The index must be 0 to 9; at() throws std::out_of_range otherwise, and a negative index becomes
// a huge size_t and throws too. The display texts are built here from name, so a renamed script
// has to be assigned again.
void CCommandScripts::Assign(int index, const std::string& name, const std::string& text)
{
    Entry& e = entries_.at(static_cast<size_t>(index));
    e.assigned = true;
    e.name = name;
    e.text = text;
    e.tool_tip = Format("Execute '%s'", name.c_str());
    e.status_text = Format("Executes the command script '%s'", name.c_str());
}

// Unlike Clear, this wipes the entry's texts as well.
void CCommandScripts::Unassign(int index)
{
    entries_.at(static_cast<size_t>(index)) = Entry();
}

void CCommandScripts::Clear()
{
    for (Entry& e : entries_)
        e.assigned = false;
}

bool CCommandScripts::FindToolTipText(int command, std::string& text) const
{
    // Command 32893 gives index 2. Ids outside the range give an index that IsAssigned rejects, so
    // text is left untouched.
    if (!IsAssigned(command - kFirstCommand))
        return false;
    text = GetScript(command - kFirstCommand).tool_tip;
    return true;
}

bool CCommandScripts::FindStatusText(int command, std::string& text) const
{
    if (!IsAssigned(command - kFirstCommand))
        return false;
    text = GetScript(command - kFirstCommand).status_text;
    return true;
}

void CCommandScripts::Execute(int index, const std::function<void(const std::string&, bool)>& execute) const
{
    if (!IsAssigned(index))
        return;
    const std::string& text = GetScript(index).text;
    size_t at = 0;
    // For "a\nb\n" this passes "a\n" with false and "b\n" with true, because the second end + 1
    // equals the size of 4.
    for (size_t end; (end = text.find('\n', at)) != std::string::npos; at = end + 1)
        execute(text.substr(at, end + 1 - at), end + 1 == text.size());
    // Handles a last line without a line end: "a\nb" passes "a\n" with false above, then "b" with
    // true here. Empty text makes no call at all.
    if (at < text.size())
        execute(text.substr(at), true);
}

// Assigning a fresh object also returns breakpoints.side to null, so the list works without a
// target until a side is set again.
void CDebugWorkspace::Reset()
{
    // The script table lives as long as the program: a closed project's
    // entries keep their texts, unassigned and so unused.
    CCommandScripts scripts_kept = scripts;
    *this = CDebugWorkspace();
    scripts = scripts_kept;
    scripts.Clear();
}
