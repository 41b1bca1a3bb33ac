// The open project: name and folder, chips, ready buses, microcode and C
// sources, script files, the chip type and the per-project records (clock
// settings, start-up options, PCI transactor, system configuration, ZE Rav
// devices, data streams). File lists stay sorted by file name.
#pragma once

#include "gui/board/config_info.h"
#include "gui/board/qzbus.h"
#include "gui/board/xsw_config.h"
#include "gui/debug/chip.h"
#include "gui/debug/debug_records.h"
#include "gui/shell/core/fdskfile.h"
#include "gui/streams/streams.h"

#include <array>
#include <memory>
#include <string>
#include <vector>

class CBuildSettings;

class CScriptFile : public CFdskFile {};

class CSourceFile : public CFdskFile {
public:
    ~CSourceFile();

    // Files that include this one, and files this one includes (other
    // records of the same project; not owned). New entries go to the head.
    std::vector<CSourceFile*> included_by;
    std::vector<CSourceFile*> includes;
    std::vector<std::unique_ptr<CMacroDefinitionInfo>> macros;
    int root_count = 0;  // assembler targets using this file as root
    bool visited = false;

    void AddIncludedBy(CSourceFile* file);
    void AddInclude(CSourceFile* file);
    bool RemoveIncludedBy(CSourceFile* file);
    bool RemoveInclude(CSourceFile* file);
    // A "#macro" line records (or moves) the macro it defines.
    bool ParseMacroLine(const std::string& line, int line_number, CMacroDefinitionInfo*& macro);
    bool FindMacroDefinition(const std::string& name, CMacroDefinitionInfo*& macro) const;
};

template <typename T>
using FileList = std::vector<std::unique_ptr<T>>;

// Takes item out of the list and hands it over; null when it is not there.
template <typename T>
std::unique_ptr<T> TakeFromList(FileList<T>& list, T* item)
{
    for (auto it = list.begin(); it != list.end(); ++it)
        if (it->get() == item) {
            std::unique_ptr<T> out = std::move(*it);
            list.erase(it);
            return out;
        }
    return nullptr;
}

class CProject {
public:
    CProject();
    ~CProject();
    CProject(const CProject&) = delete;
    CProject& operator=(const CProject&) = delete;

    const std::string& GetName() const { return name_; }
    const std::string& GetDirectory() const { return directory_; }
    // The folder always ends with "/".
    bool SetNameAndDirectory(const std::string& name, const std::string& directory);
    int GetChipType() const { return chip_type_; }
    void SetChipType(int type);
    void SetModified(bool flag);
    bool IsModified() const;
    void SetClockFrequencies(const CClockFrequencies& settings) { clocks_ = settings; }
    void SetPciTransactorConfig(const CPciTransactorConfigInfo& config);

    // The build settings the project is built with (held by the build side).
    void SetBuildSettings(CBuildSettings* settings) { build_settings_ = settings; }
    CBuildSettings* GetBuildSettings() const { return build_settings_; }

    CChip* AddChip(std::unique_ptr<CChip> chip);
    // An empty name gives the first chip; names compare without case.
    bool FindChip(const std::string& name, CChip*& chip) const;
    CRdybus* AddRdybus(std::unique_ptr<CRdybus> bus);
    std::unique_ptr<CRdybus> RemoveRdybus(CRdybus* bus);
    bool FindRdybus(const std::string& name, CRdybus*& bus) const;

    // Insert keeping the list sorted; a record whose absolute path is listed
    // already is refused and stays the caller's (file is then not moved).
    bool AddSourceFile(std::unique_ptr<CSourceFile>& file);
    bool AddCSourceFile(std::unique_ptr<CSourceFile>& file);
    bool AddScriptFile(std::unique_ptr<CScriptFile>& file);
    // Take a file out of the project (unlinked from every reference to it)
    // and hand it back to the caller.
    std::unique_ptr<CSourceFile> RemoveSourceFile(CSourceFile* file);
    std::unique_ptr<CSourceFile> RemoveCSourceFile(CSourceFile* file);
    std::unique_ptr<CScriptFile> RemoveScriptFile(CScriptFile* file);
    bool FindSourceByRelativePath(const std::string& path, CSourceFile*& file) const;
    bool FindSourceByAbsolutePath(const std::string& path, CSourceFile*& file) const;
    bool FindScriptFile(const std::string& name, CScriptFile*& file) const;
    bool FindMacroDefinition(const std::string& name, CMacroDefinitionInfo*& macro) const;
    // The project folder and every script folder not in it yet, ";"-joined.
    std::string GetSearchPath() const;

    const FileList<CChip>& Chips() const { return chips_; }
    std::vector<CChip*> ChipPointers() const;
    const FileList<CRdybus>& Rdybuses() const { return rdybuses_; }
    const FileList<CSourceFile>& SourceFiles() const { return sources_; }
    const FileList<CSourceFile>& CSourceFiles() const { return c_sources_; }
    const FileList<CScriptFile>& ScriptFiles() const { return scripts_; }

    CQzBusMgr& QzBusMgr() { return *qzbus_; }
    CDataStreamsMgr& DataStreamsMgr() { return *streams_; }
    CSimStartupOptions& StartupOptions() { return *startup_; }
    CPciTransactorConfigInfo& PciTransactorConfig() { return *pci_transactor_; }
    CXswQzBusConfig& XswConfig() { return *xsw_; }
    CClockFrequencies& ClockFrequencies() { return clocks_; }

private:
    template <typename T>
    bool InsertSorted(FileList<T>& list, std::unique_ptr<T>& file);
    void Unlink(CSourceFile* file);

    std::string name_;
    std::string directory_;
    FileList<CChip> chips_;
    FileList<CRdybus> rdybuses_;
    FileList<CSourceFile> sources_;
    FileList<CSourceFile> c_sources_;
    FileList<CScriptFile> scripts_;
    CClockFrequencies clocks_;
    std::unique_ptr<CSimStartupOptions> startup_;
    std::unique_ptr<CPciTransactorConfigInfo> pci_transactor_;
    std::unique_ptr<CXswQzBusConfig> xsw_;
    std::unique_ptr<CQzBusMgr> qzbus_;
    std::unique_ptr<CDataStreamsMgr> streams_;
    int chip_type_ = 1;
    bool modified_ = true;
    CBuildSettings* build_settings_ = nullptr;
};

// The MicroEngine dialog's result: per chip, in project order, all six
// engines when the chip's own item is selected, else its selected engines.
struct ChipSelection {
    bool chip_selected = false;
    std::array<bool, 6> engines{};
};
std::vector<CMicroEngine*> ChosenMicroEngines(const CProject& project,
                                              const std::vector<ChipSelection>& selection);
