// How a project is built: the include folders and revision range handed to
// the tools, and three lists of targets. An assembler target assembles one
// root file into a list file, a C target compiles a set of C sources into
// one, and a linker target links the list files of a chip's microengines
// into an object image. Every setter stores only a changed value and then
// marks the target modified (and due for a new build).
#pragma once

#include "gui/shell/build/tools.h"
#include "gui/shell/core/fdskfile.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CBuildSettings;
class CBuildOutput;
class CChip;
class CProject;
class CSourceFile;

class CListSettings {
public:
    virtual ~CListSettings() = default;
    // Runs the target's step unless it is up to date (or rebuild is on);
    // true when the build's running error count is 0 afterwards.
    virtual bool Build(CBuildSettings& settings, bool rebuild, int& errors, int& warnings) = 0;
    virtual CSourceFile* GetRootFile() const { return nullptr; }

    // The output is kept relative to the project folder.
    void SetOutputFile(const std::string& path, const std::string& project_dir);
    const std::string& GetOutputFile() const { return output_; }
    std::string GetOutputFileTitle() const;

    std::string unused_text;
    bool modified = true;

protected:
    void CopyBase(const CListSettings& other);
    std::string output_;
};

class CAssemblerSettings : public CListSettings {
public:
    ~CAssemblerSettings() override;
    CAssemblerSettings() = default;
    CAssemblerSettings(const CAssemblerSettings&) = delete;
    CAssemblerSettings& operator=(const CAssemblerSettings& other);

    bool Build(CBuildSettings& settings, bool rebuild, int& errors, int& warnings) override;
    CSourceFile* GetRootFile() const override { return root_; }
    bool IsUpToDate(const CBuildSettings& settings) const;
    // The definition files exist and are not newer than the reference time.
    static bool CheckDefinitionFiles(const CBuildSettings& settings, int64_t reference);
    // The file and everything it includes, not yet visited, exist and are
    // not newer than the reference time; visited files are marked.
    static bool CheckSourceTree(CSourceFile& file, int64_t reference);

    // A new root gives a target without output "<root title>.list" in the
    // project folder.
    void SetRootFile(CSourceFile* file, const std::string& project_dir);
    void SetOptimize(bool flag);
    void SetNewRegisterAllocator(bool flag);
    void AddDefine(const std::string& text);
    void RemoveAllDefines();
    void MarkChanged();

    bool optimize = true;
    bool new_register_allocator = false;
    bool edit_override = false;
    std::vector<std::string> defines;
    bool changed_since_build = false;

private:
    CSourceFile* root_ = nullptr;
};

class CCompilerSettings : public CListSettings {
public:
    CCompilerSettings() = default;
    CCompilerSettings(const CCompilerSettings&) = delete;
    CCompilerSettings& operator=(const CCompilerSettings& other);

    bool Build(CBuildSettings& settings, bool rebuild, int& errors, int& warnings) override;
    bool IsOutputUpToDate(const CBuildSettings& settings) const;

    void SetOptimize(int level);
    void SetInlining(int level);
    void SetEndianMode(int mode);
    void SetWarningLevel(int level);
    void SetDebugInfo(bool flag);
    void SetEditOverride(bool flag);
    void SetMemoryRegion(const std::string& region);
    void ClearDefines();
    void AddDefine(const std::string& text);
    void AddSource(CSourceFile* file);
    void RemoveSource(CSourceFile* file);
    void MarkModified();

    std::vector<CSourceFile*> sources;  // the project's records, not owned
    int optimize = 1;
    int inlining = 0;
    int endian_mode = 0;
    bool debug_info = false;
    std::string memory_region = "Sram";
    int warning_level = 3;
    bool edit_override = false;
    std::vector<std::string> defines;
    bool rebuild_needed = false;
};

class CLinkerSettings {
public:
    static constexpr const char* kDefaultFill = "0x0e0c0004";

    explicit CLinkerSettings(CChip* chip);
    CLinkerSettings(const CLinkerSettings&) = delete;
    CLinkerSettings& operator=(const CLinkerSettings& other);

    CChip* GetChip() const { return chip_; }
    void SetChip(CChip* chip) { chip_ = chip; }
    void MarkModified();
    void SetOutputFile(const CFdskFile& file);
    const CFdskFile& GetOutputFile() const { return output_; }
    void SetWriteCArray(bool flag);
    void SetWriteSegmentHeader(bool flag);
    void SetScratchBase(const std::string& text);
    void SetScratchSize(const std::string& text);
    void SetSramBase(const std::string& text);
    void SetSramSize(const std::string& text);
    void SetSdramBase(const std::string& text);
    void SetSdramSize(const std::string& text);
    void SetLinksEngine(int engine, bool flag);
    void SetEngineAssembler(int engine, CListSettings* target);
    void SetFill(int mode, const std::string& pattern);
    void GetFill(int& mode, std::string& pattern) const
    {
        mode = fill_mode_;
        pattern = fill_pattern_;
    }
    int GetFillMode() const { return fill_mode_; }
    const std::string& GetFillPattern() const { return fill_pattern_; }
    void ClearLinkedEngines() { linked_.fill(false); }
    bool LinksEngine(int engine) const { return engine >= 0 && engine < 6 && linked_[engine]; }
    CListSettings* GetEngineAssembler(int engine) const
    {
        return engine >= 0 && engine < 6 ? targets_[engine] : nullptr;
    }
    bool AnyEngineLinked() const;
    // The image's absolute path, ".uof" added when it has no extension;
    // without an output, the chip's (or the project's) name and ".uof".
    std::string GetOutputFileName(const std::string& project_name, const std::string& project_dir) const;
    std::string GetOutputFileTitle(const std::string& project_name, const std::string& project_dir) const;
    bool Build(CBuildSettings& settings, bool rebuild, int& errors, int& warnings);
    bool IsOutputUpToDate(const CBuildSettings& settings) const;

    bool modified = true;
    bool relink_needed = true;
    bool write_c_array = false;
    bool write_segment_header = false;
    std::string scratch_base = "0x00000000";
    std::string scratch_size = "0x00001000";
    std::string sram_base = "0x00000004";
    std::string sram_size;
    std::string sdram_base = "0x00000000";
    std::string sdram_size;

private:
    CChip* chip_;
    CFdskFile output_;
    std::array<bool, 6> linked_{};
    std::array<CListSettings*, 6> targets_{};
    int fill_mode_ = 0;
    std::string fill_pattern_ = kDefaultFill;
};

class CBuildSettings {
public:
    CBuildSettings() = default;
    CBuildSettings(const CBuildSettings&) = delete;
    CBuildSettings& operator=(const CBuildSettings& other);

    // The project the settings belong to (its folder is the base of every
    // relative path); set when a project is opened or created.
    CProject* project = nullptr;
    // Where the targets print their progress; none: nothing is printed.
    CBuildOutput* output = nullptr;
    // The runners that the targets' steps use.
    CToolRunners tools;

    bool modified = true;
    std::vector<std::string> assembler_includes;
    std::vector<std::string> compiler_includes;
    std::vector<std::string> library_includes;
    int min_revision = 0;
    int max_revision = -1;  // no upper limit
    std::vector<std::unique_ptr<CAssemblerSettings>> assembler_targets;
    std::vector<std::unique_ptr<CCompilerSettings>> compiler_targets;
    std::vector<std::unique_ptr<CLinkerSettings>> linker_targets;

    void Reset();
    void DeleteAllTargets();
    void AddAssemblerInclude(const std::string& text);
    void AddCompilerInclude(const std::string& text);
    void AddLibraryInclude(const std::string& text);
    CAssemblerSettings* AddAssemblerTarget(std::unique_ptr<CAssemblerSettings> target);
    CCompilerSettings* AddCompilerTarget(std::unique_ptr<CCompilerSettings> target);
    CLinkerSettings* AddLinkerTarget(std::unique_ptr<CLinkerSettings> target);
    // Takes a target out of its list and every linker assignment to it.
    std::unique_ptr<CAssemblerSettings> RemoveAssemblerTarget(CAssemblerSettings* target);
    std::unique_ptr<CCompilerSettings> RemoveCompilerTarget(CCompilerSettings* target);
    std::unique_ptr<CLinkerSettings> RemoveLinkerTarget(CLinkerSettings* target);
    // Deletes every linker target of the chip (a chip that goes away).
    void RemoveLinkerTargetsOfChip(const CChip* chip);
    bool SetMinRevision(int value);
    bool SetMaxRevision(int value);
    bool SetRevisionRange(int minimum, int maximum);
    void SetModified(bool flag);
    bool IsModified() const;

    CListSettings* FindTargetByOutput(const std::string& path) const;
    bool FindTargetsWithRoot(const CSourceFile* file, std::vector<CAssemblerSettings*>& list) const;
    bool GetLinkerSettingsForChip(std::vector<CLinkerSettings*>& list, const CChip* chip) const;
    bool HasLinkerSettingsForChip(const CChip* chip) const;
    bool FindLinkerSettings(const CChip* chip, int engine, CLinkerSettings*& target) const;
    bool HasLinkerOutputs() const;

    bool Build(bool rebuild, int& errors, int& warnings);
    bool LinkAll(bool rebuild, int& errors, int& warnings);
    // Appends a progress line to the build output.
    void PrintToBuildOutput(int id, const std::string& text) const;

    std::string ProjectDirectory() const;
    std::string ProjectName() const;
};
