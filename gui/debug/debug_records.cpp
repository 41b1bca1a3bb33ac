#include "gui/debug/debug_records.h"

#include <algorithm>

namespace {

void store(bool& field, bool value, bool& modified)
{
    if (field == value) return;
    field = value;
    modified = true;
}

}  // namespace

void CSimStartupOptions::SetRunModelInit(bool flag) { store(run_model_init, flag, modified); }
void CSimStartupOptions::SetTagFlash(bool flag) { store(tag_flash, flag, modified); }
void CSimStartupOptions::SetTagSdram(bool flag) { store(tag_sdram, flag, modified); }
void CSimStartupOptions::SetTagSram(bool flag) { store(tag_sram, flag, modified); }
void CSimStartupOptions::SetEnableCorvex(bool flag) { store(enable_corvex, flag, modified); }
void CSimStartupOptions::SetEnablePci(bool flag) { store(enable_pci, flag, modified); }

void CSimStartupOptions::SetStepUnit(int unit)
{
    if (unit == step_unit) return;
    step_unit = unit;
    modified = true;
    if (on_step_unit_changed) on_step_unit_changed(unit);
}

void CSimStartupOptions::SetCorvexFile(const std::string& path, const std::string& project_dir)
{
    if (path == corvex_file.GetAbsolutePath()) return;
    corvex_file.SetPath(path, project_dir);
    modified = true;
}

void CSimStartupOptions::AddStartupScript(CScriptFile* script)
{
    if (std::find(startup_scripts.begin(), startup_scripts.end(), script) != startup_scripts.end()) return;
    startup_scripts.push_back(script);
    modified = true;
}

void CSimStartupOptions::RemoveStartupScript(CScriptFile* script)
{
    auto it = std::find(startup_scripts.begin(), startup_scripts.end(), script);
    if (it == startup_scripts.end()) return;
    startup_scripts.erase(it);
    modified = true;
}

void CSimStartupOptions::SetStartupScripts(const std::vector<CScriptFile*>& scripts)
{
    if (scripts == startup_scripts) return;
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

bool CForeignModelOptions::operator==(const CForeignModelOptions& other) const
{
    if (mode != other.mode || use_xsw_foreign_model != other.use_xsw_foreign_model) return false;
    if (use_xsw_foreign_model && xsw_config != other.xsw_config) return false;
    switch (mode) {
    case kLocalExtension:
        return std::equal(local_dlls.begin(), local_dlls.end(), other.local_dlls.begin(), other.local_dlls.end(),
                          [](const CFdskFile& a, const CFdskFile& b) { return a.GetAbsolutePath() == b.GetAbsolutePath(); });
    case kRemoteExtension:
        return remote_ext_dll.GetAbsolutePath() == other.remote_ext_dll.GetAbsolutePath() &&
               remote_ext_node == other.remote_ext_node;
    case kRemoteSimulation: return remote_sim_node == other.remote_sim_node;
    default: return true;
    }
}

void CForeignModelOptions::AddLocalDll(const std::string& path, const std::string& project_dir)
{
    CFdskFile file;
    file.SetPath(path, project_dir);
    local_dlls.push_back(file);
}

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

bool CLocationBreakpoint::SetContexts(int mask)
{
    if (!all_contexts && context_mask == mask) return true;
    all_contexts = false;
    context_mask = mask & 0xF;
    return true;
}

bool CLocationBreakpoint::SetAllContexts()
{
    all_contexts = true;
    return true;
}

bool CLocationBreakpoint::Enable(bool flag)
{
    enabled = flag;
    return true;
}

bool CLocationBreakpointList::Find(const CMicroEngine* engine, int line, CLocationBreakpoint*& breakpoint) const
{
    for (const auto& b : breakpoints)
        if (b->engine == engine && b->line == line) {
            breakpoint = b.get();
            return true;
        }
    breakpoint = nullptr;
    return false;
}

bool CLocationBreakpointList::ToggleBreakpoint(CMicroEngine* engine, int& line, bool& is_set)
{
    CLocationBreakpoint* existing;
    if (!Find(engine, line, existing)) {
        breakpoints.push_back(std::make_unique<CLocationBreakpoint>(engine, line));
        is_set = true;
    } else if (!existing->enabled) {
        existing->Enable(true);
        is_set = true;
    } else {
        Remove(existing);
        is_set = false;
    }
    modified = true;
    return true;
}

bool CLocationBreakpointList::ToggleEnable(CMicroEngine* engine, int line)
{
    CLocationBreakpoint* existing;
    if (!Find(engine, line, existing)) return false;
    existing->Enable(!existing->enabled);
    modified = true;
    return true;
}

void CLocationBreakpointList::Remove(CLocationBreakpoint* breakpoint)
{
    auto it = std::find_if(breakpoints.begin(), breakpoints.end(),
                           [breakpoint](const auto& b) { return b.get() == breakpoint; });
    if (it == breakpoints.end()) return;
    breakpoints.erase(it);
    modified = true;
}

void CLocationBreakpointList::RemoveAll()
{
    breakpoints.clear();
    modified = true;
}

void CCommandScripts::Assign(int index, const std::string& name, const std::string& text)
{
    Entry& e = entries_.at(static_cast<size_t>(index));
    e.assigned = true;
    e.name = name;
    e.text = text;
}

void CCommandScripts::Unassign(int index) { entries_.at(static_cast<size_t>(index)) = Entry(); }

void CDebugWorkspace::Reset() { *this = CDebugWorkspace(); }
