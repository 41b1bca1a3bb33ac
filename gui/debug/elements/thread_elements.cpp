// What engines and threads find through the element model: their debug
// information, their registers and the catalogue's elements by name, and
// the report of a breakpoint stop.
#include "gui/debug/chip.h"
#include "gui/debug/elements/catalog.h"
#include "gui/debug/elements/debug_data.h"
#include "gui/debug/elements/element_services.h"
#include "gui/debug/elements/element_strings.h"
#include "gui/shell/core/host.h"
#include "gui/shell/core/strings.h"

// With no lookup installed the answer is plain false. A true result also guarantees that data is
// not null, because a lookup that succeeds without supplying any still counts as a failure, so
// callers test only the result.
bool CMicroEngine::GetDebugData(CMicrostoreDebugData*& data) const
{
    data = nullptr;
    const auto& lookup = ElementServices().engine_debug_data;
    return lookup && lookup(*chip_, number_, data) && data;
}

// Gives an empty function when the engine has no debug data, so test it before calling. The finder
// holds the bare data pointer and must not be used after that debug data is gone.
LabelFinder CMicroEngine::HistoryLabelFinder() const
{
    CMicrostoreDebugData* data = nullptr;
    if (!GetDebugData(data))
        return nullptr;
    return [data](const std::string& name, CCodeLabel& label) {
        const CSourceLabel* found = nullptr;
        if (!data->FindLabel(name, found))
            return false;
        label = {found->name, static_cast<int>(found->address)};
        return true;
    };
}

bool CMicroEngine::GetSourceLabels(std::vector<CCodeLabel>& labels) const
{
    labels.clear();
    CMicrostoreDebugData* data = nullptr;
    if (!GetDebugData(data))
        return false;
    for (const auto& l : data->Labels().Labels())
        labels.push_back({l->name, static_cast<int>(l->address)});
    return true;
}

bool CThread::GetDebugData(CMicrostoreDebugData*& data) const
{
    return engine_->GetDebugData(data);
}

bool CThread::GetLineMap(CAddressLineMap*& map) const
{
    CMicrostoreDebugData* data = nullptr;
    map = nullptr;
    return GetDebugData(data) && data->GetLineMap(map);
}

// The thread's registers are searched first, so a register hides a catalogue element of the same
// name. Without debug data the search ends at once, and the catalogue is not consulted either.
bool CThread::FindElement(const std::string& name, CElement*& element, bool include_memories) const
{
    element = nullptr;
    CMicrostoreDebugData* data = nullptr;
    if (!GetDebugData(data))
        return false;
    CRegister* reg = nullptr;
    if (data->Registers().FindRegister(name, reg)) {
        element = reg;
        return true;
    }
    CElementCatalog* catalog = ElementServices().catalog;
    return catalog && catalog->FindElement(name, element, include_memories);
}

std::string CThread::GetBreakpointMessage(int line, int address) const
{
    const std::string& chip = GetChip()->GetName();
    if (chip.empty())
        return Format(element_text::kBreakpointHit, line + 1, GetName().c_str(), GetEngineNumber(), context_,
                      address);
    return Format(element_text::kBreakpointHitOnChip, line + 1, GetName().c_str(), chip.c_str(),
                  GetEngineNumber(), context_, address);
}

// The result says whether debug information and a line map were found, not whether a box was
// shown: with announcements off it is still true.
bool CThread::ReportBreakpointHit(int address)
{
    CMicrostoreDebugData* data = nullptr;
    if (!GetDebugData(data)) {
        AskUser(element_text::kNoDebugInfo, Buttons::Ok, BoxIcon::Warning);
        return false;
    }
    CAddressLineMap* map = nullptr;
    if (!data->GetLineMap(map))
        return false;
    const int line = map->GetLineOfAddress(static_cast<uint32_t>(address));
    if (ElementServices().announce_breakpoints)
        AskUser(GetBreakpointMessage(line, address), Buttons::Ok, BoxIcon::Information);
    return true;
}
