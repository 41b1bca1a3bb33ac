/*
 * Turns the state of a configuration page into what it may offer, enable or accept, and writes
 * accepted choices into the records behind it. Most functions depend on their arguments alone and
 * answer with flags, a text, an index or a message id; the file checks also look at the disk, and
 * the template check asks the user directly. Where a check has a matching apply function, the
 * check comes first, because the apply step does not repeat it. CMarkerChoice is the one piece
 * that keeps state between calls.
 */
#include "gui/board/config/page_rules.h"

#include "gui/debug/chip.h"
#include "gui/shell/core/fdskfile.h"
#include "gui/shell/core/host.h"
#include "gui/shell/core/strings.h"
#include "gui/shell/project/project.h"
#include "gui/streams/streams.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

std::vector<CChipBusInfo> MakeChipBusInfos(std::vector<CChipConfigInfo>& configs)
{
    std::vector<CChipBusInfo> entries;
    // Each entry points into configs, so that vector must outlive the entries and must not grow or
    // shrink while they are in use; a reallocation would leave the pointers dangling.
    for (CChipConfigInfo& c : configs)
        entries.push_back({c.GetName(), c.GetFbusName(), c.GetRdybusName(), &c});
    return entries;
}

namespace {

// The member pointer selects which bus is compared, so both public lists follow one rule. With
// chips A (bus A), B (bus A) and C (bus C), B is offered B, A, C, while A is offered A, C because
// B does not own its bus.
std::vector<std::string> Candidates(const std::vector<CChipBusInfo>& entries, size_t self,
                                    std::string CChipBusInfo::*bus)
{
    std::vector<std::string> names;
    if (self >= entries.size())
        return names;
    // The chip's own bus goes in without a look at its present binding, so a chip that has joined
    // another can return to its own.
    names.push_back(entries[self].chip_name);
    for (size_t i = 0; i < entries.size(); ++i)
        if (i != self && entries[i].*bus == entries[i].chip_name)
            names.push_back(entries[i].chip_name);
    return names;
}

}  // namespace

std::vector<std::string> FbusCandidates(const std::vector<CChipBusInfo>& entries, size_t self)
{
    return Candidates(entries, self, &CChipBusInfo::fbus_name);
}

std::vector<std::string> RdybusCandidates(const std::vector<CChipBusInfo>& entries, size_t self)
{
    return Candidates(entries, self, &CChipBusInfo::rdybus_name);
}

void ApplyChipBusInfos(const std::vector<CChipBusInfo>& entries)
{
    for (const CChipBusInfo& e : entries) {
        // An entry without a configuration copy has nothing to write to and is passed over.
        if (!e.config)
            continue;
        e.config->SetFbusName(e.fbus_name);
        e.config->SetRdybusName(e.rdybus_name);
    }
}

CMarkerChoice::CMarkerChoice(int stage, const std::array<bool, kStages>& marked)
    : stage_(stage), ticked_(marked)
{
    // A stage outside the range leaves the ticks exactly as given, and no box counts as current.
    if (stage_ < 0 || stage_ >= kStages)
        return;
    // The box's own state has to be read before the tick is forced, or it could not be given back
    // later.
    remembered_ = ticked_[static_cast<size_t>(stage_)];
    ticked_[static_cast<size_t>(stage_)] = true;
}

// With only box 1 marked and stage 0 current, boxes 0 and 1 are ticked. Choosing stage 1 clears
// box 0 again and remembers that box 1 was ticked by itself, so moving on to stage 2 leaves it
// ticked.
void CMarkerChoice::ChooseStage(int stage)
{
    if (stage == stage_ || stage < 0 || stage >= kStages)
        return;
    if (stage_ >= 0 && stage_ < kStages)
        ticked_[static_cast<size_t>(stage_)] = remembered_;
    stage_ = stage;
    remembered_ = ticked_[static_cast<size_t>(stage)];
    ticked_[static_cast<size_t>(stage)] = true;
}

// Refusing the current stage keeps its box ticked, and keeps the remembered state the one that
// will be restored.
void CMarkerChoice::SetTicked(int stage, bool on)
{
    if (stage < 0 || stage >= kStages || stage == stage_)
        return;
    ticked_[static_cast<size_t>(stage)] = on;
}

// The result is written only on the accepting path, so the caller's structure is unchanged after a
// false.
bool CheckSaveTemplate(const std::string& name, const std::string& path,
                       const std::vector<std::string>& existing, const std::string& project_dir,
                       SaveTemplateResult& result)
{
    if (name.empty()) {
        AskUser(LoadString(IDS_TEMPLATE_NAME_MISSING), Buttons::Ok, BoxIcon::None);
        return false;
    }
    bool overwrite = false;
    if (std::find(existing.begin(), existing.end(), name) != existing.end()) {
        // Any answer but Yes counts as a refusal.
        if (AskUser(LoadString(IDS_TEMPLATE_OVERWRITE), Buttons::YesNo, BoxIcon::Warning) != Answer::Yes)
            return false;
        overwrite = true;
    }
    if (path.empty()) {
        AskUser(LoadString(IDS_SPECIFY_FILE_PATH), Buttons::Ok, BoxIcon::Warning);
        return false;
    }
    // A relative path with folders counts from the project folder too (the
    // path helper would keep it as typed, relative to whatever the current
    // folder is).
    const bool relative = path[0] != '/' && path[0] != '.';
    // "sub/memo" is handed over as "./sub/memo", while a path that begins with "/" or "." goes in
    // unchanged.
    std::string absolute = MakeAbsolutePath(relative ? "./" + path : path, project_dir);
    if (GetPathExtension(absolute).empty())
        absolute += ".fgt";
    result = {name, absolute, overwrite};
    return true;
}

bool ContainsNameNoCase(const std::vector<std::string>& names, const std::string& name)
{
    // The cast to unsigned char is needed because tolower is undefined for negative values, which
    // a plain char can hold for letters outside ASCII.
    auto lower = [](std::string s) {
        for (char& c : s)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return s;
    };
    const std::string wanted = lower(name);
    return std::any_of(names.begin(), names.end(), [&](const std::string& n) { return lower(n) == wanted; });
}

void ApplyClockChoice(CClockFrequencies& clocks, CoreClockChoice choice, int standard_index, int custom_mhz,
                      int qz_bus_mhz, int pci_bus_mhz)
{
    if (choice == CoreClockChoice::kCustom) {
        clocks.SetCustomCoreClock(custom_mhz);
        clocks.SetUseStandardFreq(false);
    } else if (choice == CoreClockChoice::kStandard) {
        clocks.SetStandardFreqIndex(standard_index);
        clocks.SetUseStandardFreq(true);
    }
    clocks.SetQzBusClock(qz_bus_mhz);
    clocks.SetPciBusClock(pci_bus_mhz);
}

// Standard index 16 reads "0x00000010"; with no core choice the text is empty.
std::string PllCfgText(CoreClockChoice choice, int standard_index)
{
    switch (choice) {
    case CoreClockChoice::kCustom: return LoadString(IDS_PLL_CFG_CUSTOM);
    case CoreClockChoice::kStandard: return Format("0x%.8x", static_cast<uint32_t>(standard_index));
    default: return "";
    }
}

int SizeButtonOfCode(const int* codes, int count, int code)
{
    // In the SRAM table code 4 is button 2, while code 3 is in no entry and gives -1.
    for (int i = 0; i < count; ++i)
        if (codes[i] == code)
            return i;
    return -1;
}

bool CrcAllowedAfter(int chip_type, bool before)
{
    if (chip_type == 1 || chip_type == 3)
        return false;
    if (chip_type == 5)
        return true;
    return before;
}

std::string SizeText(int64_t bytes)
{
    // The division drops a remainder, so 1536 bytes read "1 Kb".
    return Format("%d Kb", static_cast<int>(bytes / 1024));
}

PciPageEnabling PciEnabling(bool editable, bool init_config_space, bool perform_cfi, bool mem_space,
                            bool io_space)
{
    PciPageEnabling e;
    e.cfn_boxes = editable;
    // Set before the base address flags below, which build on it. With the configuration space box
    // on and perform_cfi off, the windows can be used but the command boxes and base addresses
    // cannot.
    e.windows_and_cfi = editable && init_config_space;
    e.command_boxes = editable && init_config_space && perform_cfi;
    // The base addresses follow their space's box while the central
    // function box itself can be used.
    e.io_base = io_space && perform_cfi && e.windows_and_cfi;
    e.mem_and_dram_base = mem_space && perform_cfi && e.windows_and_cfi;
    e.templates = editable;
    return e;
}

TransactorEnabling TransactorEnablingOf(bool editable, bool device1, bool device2)
{
    TransactorEnabling e;
    e.device1_box = editable;
    e.device1_fields = editable && device1;
    // Each flag builds on the one before, so turning device 1 off also disables device 2's box and
    // fields even if device 2 is still ticked.
    e.device2_box = e.device1_fields;
    e.device2_fields = e.device2_box && device2;
    return e;
}

int CheckForeignModelChoice(const ForeignModelChoice& choice)
{
    if (choice.mode == CForeignModelOptions::kRemoteExtension) {
        if (choice.remote_library.empty())
            return IDS_DLL_PATH_MISSING;
        // The error code overload does not throw when the path cannot be examined; such a path is
        // simply reported as missing.
        std::error_code ec;
        if (!std::filesystem::is_regular_file(choice.remote_library, ec))
            return IDS_DLL_MISSING;
        if (choice.remote_node.empty())
            return IDS_REMOTE_NODE_MISSING;
    }
    if (choice.mode == CForeignModelOptions::kRemoteSimulation && choice.simulation_node.empty())
        return IDS_REMOTE_NODE_MISSING;
    return 0;
}

void ApplyForeignModelChoice(const ForeignModelChoice& choice, CForeignModelOptions& options,
                             const std::string& project_dir)
{
    switch (choice.mode) {
    case CForeignModelOptions::kNoExtension: options.mode = CForeignModelOptions::kNoExtension; break;
    case CForeignModelOptions::kLocalExtension:
        options.mode = CForeignModelOptions::kLocalExtension;
        // The rows replace the old list, so it is emptied before they are added.
        options.local_dlls.clear();
        for (const std::string& row : choice.libraries)
            if (!row.empty())
                options.AddLocalDll(row, project_dir);
        break;
    case CForeignModelOptions::kRemoteExtension:
        options.SetRemoteExtension(choice.remote_library, choice.remote_node, project_dir);
        break;
    default: options.SetRemoteSimulation(choice.simulation_node); break;
    }
}

int CheckCorvexFile(bool enabled, const std::string& path)
{
    // A disabled core processor is accepted before its path is examined, so an old or empty path
    // does not block the page.
    if (!enabled)
        return 0;
    if (path.empty())
        return IDS_CORVEX_FILE_MISSING;
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec))
        return IDS_CORVEX_FILE_NOT_FOUND;
    return 0;
}
