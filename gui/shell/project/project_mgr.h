// The single owner of the open project: opens, closes, saves and creates
// projects, keeps the recent-project list, inserts files, scans sources
// for their includes and macros, binds chips to their buses and applies
// the system configuration. The windows and the debug side are told of
// each step through the interfaces below.
#pragma once

#include "gui/board/config_info.h"
#include "gui/debug/chip.h"
#include "gui/shell/core/settings_store.h"
#include "gui/shell/project/project_file.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

class CBuildOutput;
class CBuildSettings;
class CChip;
class CForeignModelOptions;
class CLineReader;
struct CMacroDefinitionInfo;
class CProject;
class CQzBus;
class CRdybus;
class CScriptFile;
class CSourceFile;

// The windows the project manager keeps informed: main frame, workspace
// and file view, window layouts. Every operation has a quiet default.
class IProjectViews {
public:
    virtual ~IProjectViews() = default;
    virtual bool SaveModifiedDocuments(bool /*prompt*/) { return true; }
    virtual bool HasDocumentWindows() { return false; }
    virtual void CloseAllDocuments() {}
    virtual void SetProjectTitle(CProject&) {}
    virtual void RestoreTitle() {}
    virtual void SetProject(CProject&) {}
    virtual void ClearProject() {}
    virtual void ClearMacrosByName() {}
    virtual void SortMacrosByName() {}
    virtual void AddMacro(CMacroDefinitionInfo&) {}
    virtual void RemoveMacrosOfFile(CSourceFile&) {}
    virtual void AddAsmSource(CSourceFile&) {}
    virtual void AddCSource(CSourceFile&) {}
    virtual void AddScript(CScriptFile&) {}
    virtual void RefreshFileIcons() {}
    virtual void RepaintFileView() {}
    virtual void LoadProjectDocuments(const std::string&) {}
    virtual void SaveProjectDocuments(const std::string&) {}
};

// What the project manager asks of the debugging side.
class IDebugSide {
public:
    virtual ~IDebugSide() = default;
    // Reads the options file and sets up the debuggers; false stops the open.
    virtual bool OnProjectOpened(CProject& project) = 0;
    virtual void OnProjectClosed() = 0;
    virtual bool SaveOptionsFile(CProject& project) = 0;
    virtual bool IsDebugging() { return false; }
    virtual void StopDebugging(int /*flag*/) {}
    virtual void RequestSimulatorReload() {}
    virtual CForeignModelOptions* GetForeignModelOptions() { return nullptr; }
    // A bus or ready bus is about to be deleted: drop every reference to it.
    virtual void OnBusDeleted(const CQzBus*) {}
    virtual void OnRdybusDeleted(const CRdybus*) {}
};

// What the project manager tells the build side.
class IBuildSide {
public:
    virtual ~IBuildSide() = default;
    virtual void OnProjectClosed() {}
    virtual void CheckRevisionRange(int /*revision*/) {}
};

// What the System Configuration sheet edits: copies of the project's
// chip configurations (each knowing its chip), clock settings and chip type.
struct CSystemConfigCopies {
    std::vector<CChipConfigInfo> configs;
    CClockFrequencies clocks;
    int chip_type = 1;
};

class CProjectMgr {
public:
    CProjectMgr(CBuildSettings& settings, CBuildOutput& output);
    ~CProjectMgr();

    void SetViews(IProjectViews* views) { views_ = views ? views : &quiet_; }
    void SetDebugSide(IDebugSide* debug) { debug_ = debug; }
    void SetBuildSide(IBuildSide* build) { build_ = build; }
    // The settings that keep the recent-project list; null keeps none.
    void Attach(CSettingsStore* store);

    CProject* GetCurrentProject() const { return project_.get(); }

    // Opening, closing and saving.
    bool OpenProject(const std::string& path);
    bool CloseProject(bool close_documents);
    bool QuerySaveProject(bool ask);
    bool SaveProject(CProject& project);
    bool FinishOpen(CProject& project);
    void EndQzBusPortSessions();

    // Commands (the dialogs are the windows'; the model asks through the
    // host's prompt and file chooser).
    void OnNewProject(const std::string& name, const std::string& directory,
                      const std::vector<std::string>& chip_names, int chip_type);
    void OnOpenProject();
    void OnSaveProject();
    void OnCloseProject();
    void OnRecentProject(int index);
    void OnInsertScriptFiles();
    void OnInsertSourceFiles();
    void OnInsertCSourceFiles();
    void OnUpdateDependencies();
    // The sheet (run_sheet, true for OK) over copies of the project's
    // configuration; OK applies them, anything else changes nothing.
    void OnSystemConfiguration(const std::function<bool(CSystemConfigCopies&)>& run_sheet);
    bool CanSaveProject() const;
    bool CanUpdateDependencies() const;
    const CRecentFileList& RecentProjects() const { return recent_; }

    // Source dependency scan.
    void UpdateDependencies(CProject& project);
    void RescanSourceFile(CSourceFile& file);
    void RescanCSourceFile(CSourceFile& file);
    void ScanSourceIncludes(std::vector<CSourceFile*> files, CProject& project);
    void ScanCSourceIncludes(std::vector<CSourceFile*> files, CProject& project);
    void ScanSourceFile(CSourceFile& file, std::vector<CSourceFile*>& added,
                        const std::vector<std::string>& include_dirs, CProject& project);
    void ScanCSourceFile(CSourceFile& file, std::vector<CSourceFile*>& added,
                         const std::vector<std::string>& include_dirs, CProject& project);
    // The next line that is not empty; false at the end. Empty lines count.
    static bool ReadScanLine(CLineReader& in, std::string& line, int& line_number, const std::string& path);
    // A line in the Build pane.
    void ShowStatusText(int id);
    void ShowStatusText(int id, const std::string& text);
    void ShowStatusText(int id, const std::string& text1, const std::string& text2);
    static bool ParseIncludeLine(const std::string& line, std::string& name);
    bool FindIncludeFile(const std::string& name, const std::vector<std::string>& include_dirs,
                         const CProject& project, std::string& path) const;

    // Chips, buses and new projects. A new project's linker
    // targets go to the given build settings.
    std::unique_ptr<CProject> CreateNewProject(const std::string& name, const std::string& directory,
                                               const std::vector<std::string>& chip_names, int chip_type,
                                               CBuildSettings& settings);
    CChip* NewChip(CProject& project);
    static bool CreateDirectoryPath(const std::string& directory);
    void BindChipBuses(CProject& project, CChip& chip, const std::string& bus_name,
                       const std::string& rdybus_name);
    void BindUnboundChips(CProject& project);
    void BindXswBuses(CProject& project);
    void BindXswPairBus(CProject& project, int index);
    void BindXswSidedBus(CProject& project, int index);
    // The System Configuration sheet's OK: its edited chip configurations
    // (each knowing its chip), clock settings and chip type.
    void ApplySystemConfiguration(std::vector<CChipConfigInfo>& edited, const CClockFrequencies& clocks,
                                  int chip_type);
    void DeleteOrphanBuses(const std::vector<CChipConfigInfo>& edited);
    void DeleteOrphanRdybuses(const std::vector<CChipConfigInfo>& edited);

private:
    // The insert commands' file chooser; false without a project or chooser, or when cancelled.
    bool ChooseFilesToInsert(int title, int filter, const char* extension, std::vector<std::string>& paths);
    void InsertSourceFiles(int title, int filter, const char* extension, bool c_source);
    void ScanIncludes(std::vector<CSourceFile*> files, CProject& project, bool c_source);
    void ScanFile(CSourceFile& file, std::vector<CSourceFile*>& added,
                  const std::vector<std::string>& include_dirs, CProject& project, bool c_source);
    void DeleteProject();

    std::unique_ptr<CProject> project_;
    CBuildSettings& settings_;
    CBuildOutput& output_;
    IProjectViews quiet_;
    IProjectViews* views_ = &quiet_;
    IDebugSide* debug_ = nullptr;
    IBuildSide* build_ = nullptr;
    CProjectFileMgr file_mgr_;
    CSettingsStore* store_ = nullptr;
    CRecentFileList recent_{"Recent Project List", "Project%d", 4};
};
