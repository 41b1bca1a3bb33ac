// The rules of the system configuration pages and the simulation options
// pages that do not depend on a window: which chips a bus may be bound to,
// the Markers page's ticks, what the Memory, PCI and Bus Simulators pages
// enable, and the checks of the Save Template, Stream Name, Foreign Model
// and Configuration pages.
#pragma once

#include "gui/board/config_info.h"
#include "gui/debug/debug_records.h"

#include <array>
#include <string>
#include <vector>

class CChipConfigInfo;
class CMicroEngine;
class CProject;

// One chip of the Bus Configuration dialog: its names, copied from a chip
// configuration copy, and that copy (not owned).
struct CChipBusInfo {
    std::string chip_name;
    std::string fbus_name;
    std::string rdybus_name;
    CChipConfigInfo* config = nullptr;
};
std::vector<CChipBusInfo> MakeChipBusInfos(std::vector<CChipConfigInfo>& configs);
// The chips a chip's ZE Rav may join: its own first, then every other chip
// that owns its ZE Rav (F-bus name equal to its chip name, exactly).
std::vector<std::string> FbusCandidates(const std::vector<CChipBusInfo>& entries, size_t self);
// The same with the ready buses.
std::vector<std::string> RdybusCandidates(const std::vector<CChipBusInfo>& entries, size_t self);
// OK: every copy takes its entry's names (a changed name marks it).
void ApplyChipBusInfos(const std::vector<CChipBusInfo>& entries);

// The Markers page: the current stage's box is ticked and cannot be
// unticked; the box it ticked gets its own state back when the current
// stage moves on.
class CMarkerChoice {
public:
    static constexpr int kStages = 5;
    CMarkerChoice(int stage, const std::array<bool, kStages>& marked);
    void ChooseStage(int stage);
    int Stage() const { return stage_; }
    bool Ticked(int stage) const { return ticked_.at(static_cast<size_t>(stage)); }
    // The user ticks or unticks a box other than the current stage's.
    void SetTicked(int stage, bool on);
    bool Enabled(int stage) const { return stage != stage_; }
    const std::array<bool, kStages>& Markers() const { return ticked_; }

private:
    int stage_;
    std::array<bool, kStages> ticked_;
    bool remembered_ = false;
};

// The Save Template dialog's OK, in its order: a name, the overwrite
// question for a name in use (exact comparison; No keeps the dialog), a
// path, made absolute against the project folder with ".fgt" added when it
// has no extension. False keeps the dialog open; the messages are asked
// through the prompt.
struct SaveTemplateResult {
    std::string name;
    std::string path;
    bool overwrite = false;
};
bool CheckSaveTemplate(const std::string& name, const std::string& path,
                       const std::vector<std::string>& existing, const std::string& project_dir,
                       SaveTemplateResult& result);

// Whether a template list holds a name, ignoring letter case as registry
// key names do.
bool ContainsNameNoCase(const std::vector<std::string>& names, const std::string& name);

// The Chip page's OK on its clock copy: the custom or the standard core
// clock (the use-standard flag follows), then both bus clocks. A core
// choice of neither leaves the core clock as it is.
enum class CoreClockChoice { kNone, kStandard, kCustom };
void ApplyClockChoice(CClockFrequencies& clocks, CoreClockChoice choice, int standard_index, int custom_mhz,
                      int qz_bus_mhz, int pci_bus_mhz);
// PLL_CFG: "------" for a custom clock, the standard index as a word.
std::string PllCfgText(CoreClockChoice choice, int standard_index);

// The Memory page: the bank-size code of each size button in table order
// (SRAM 128 KB, 256 KB, 512 KB, 1 MB; boot ROM 512 KB, 1 MB, 2 MB), the
// button a code checks (-1 none), and CRC after the chip type (1 and 3
// refuse it, 5 allows it, another keeps what was).
constexpr std::array<int, 4> kSramSizeCodes = {1, 2, 4, 8};
constexpr std::array<int, 3> kBootRomSizeCodes = {1, 2, 4};
int SizeButtonOfCode(const int* codes, int count, int code);
bool CrcAllowedAfter(int chip_type, bool before);
std::string SizeText(int64_t bytes);  // "%d Kb"

// The PCI Interface page's enabling, from its check boxes.
struct PciPageEnabling {
    bool cfn_boxes, windows_and_cfi, command_boxes, io_base, mem_and_dram_base, templates;
};
PciPageEnabling PciEnabling(bool editable, bool init_config_space, bool perform_cfi, bool mem_space,
                            bool io_space);

// The Bus Simulators page's enabling: device 2 only while device 1 is on.
struct TransactorEnabling {
    bool device1_box, device1_fields, device2_box, device2_fields;
};
TransactorEnabling TransactorEnablingOf(bool editable, bool device1, bool device2);

// The Foreign Model page's choice and its checks in their order; 0 when
// the fields are accepted, else the refusing message.
struct ForeignModelChoice {
    int mode = 0;                        // the ticked radio: 0, 1, 2, or 3 (the hidden one)
    std::vector<std::string> libraries;  // the list's rows, as shown
    std::string remote_library;
    std::string remote_node;
    std::string simulation_node;
};
int CheckForeignModelChoice(const ForeignModelChoice& choice);
// Applies the choice to the page's copy: mode 0 keeps the other fields,
// mode 1 takes the non-empty rows, mode 2 the library and node, mode 3 the
// simulation node.
void ApplyForeignModelChoice(const ForeignModelChoice& choice, CForeignModelOptions& options,
                             const std::string& project_dir);
// A remote library path can be chosen at most this long.
constexpr size_t kMaxPathLength = 260;

// The Configuration page's check of the core processor's file: 0, or the
// refusing message.
int CheckCorvexFile(bool enabled, const std::string& path);
