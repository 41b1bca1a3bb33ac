// The project file "<folder><name>.fdp": everything that belongs to the
// project rather than to a debug session. The writer produces format 7.00;
// the reader takes it and every older layout, and names the line of any
// error it meets.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "gui/shell/project/settings_file.h"

class CAssemblerSettings;
class CBuildSettings;
class CChip;
class CChipConfigInfo;
class CLinkerSettings;
class CMicroEngine;
class CProject;

class CProjectFileMgr : public CSettingsFile {
public:
    static constexpr double kVersionWritten = 7.0;

    // Writes the project atomically: a failed save leaves the old file as it
    // was. False when the file could not be written (or was not, because the
    // user declined to make a read-only file writable).
    bool WriteProjectFile(CProject& project, const CBuildSettings& settings);
    // Reads a project file into a new project and empty build settings.
    bool ReadProjectFile(const std::string& path, CProject& project, CBuildSettings& settings);

private:
    struct CRootFileAssignment {
        int line_number;
        std::string value;
        CAssemblerSettings* target;
    };

    // Writing: every line goes into the text, which is saved in one piece.
    void WriteProject();
    void WriteIncludeDirectories();
    void WriteSourceFiles();
    void WriteScriptFiles();
    void WriteDebugStartupOptions();
    void WriteClockFrequencies();
    void WriteChip(const CChip& chip);
    void WriteChipConfigInfo(const CChipConfigInfo& info);
    void WriteQzbiConfigInfo(const class CQzbiConfigInfo& q);
    void WritePciConfigInfo(const class CPciConfigInfo& p);
    void WriteSdramConfigInfo(const class CSdramConfigInfo& d);
    void WriteSramConfigInfo(const class CSramConfigInfo& s);
    void WriteMicroEngine(const CMicroEngine& engine);
    void WriteContext(int context, const class CThread& thread);
    void WriteAssemblerSettings(const CAssemblerSettings& target);
    void WriteCompilerSettings(const class CCompilerSettings& target);
    void WriteLinkerSettings(const CLinkerSettings& target);
    void WriteLinkerMaps(const CLinkerSettings& target);
    void WriteXswQzBusConfig();

    // Reading.
    // A line holding a NUL byte is refused.
    std::string ReadLine();
    using CSettingsFile::ThrowLineError;
    [[noreturn]] void ThrowLineError(int id);
    void ReadProjectSections();
    void ReadSourceFiles();
    void ReadFileSection(bool compiler);
    void ReadScriptFiles();
    void ReadScriptFileSection();
    void ReadDebugStartupOptions();
    void ReadClockFrequencies();
    void ReadChip(CChip& chip);
    void ReadChipConfigInfo(CChip& chip);
    void ReadQzbiConfigInfo(CChipConfigInfo& info);
    void ReadPciConfigInfo(CChipConfigInfo& info);
    void ReadSdramConfigInfo(CChipConfigInfo& info);
    void ReadSramConfigInfo(CChipConfigInfo& info);
    void ReadMicroEngine(CMicroEngine& engine);
    void ReadContext(CMicroEngine& engine, int context);
    CAssemblerSettings* ReadAssemblerSettings();
    void ReadCompilerSettings();
    void ReadLinkerSettings(CChip* chip);
    void ReadLinkerMap(CLinkerSettings& target);
    void ReadXswQzBusConfig();
    void SkipQzBusSection();
    void ResolveRootFiles();
    bool ReadBool(const std::string& value, int error_id);
    int ReadAnyInt(const std::string& value);
    int ReadClock(const std::string& value);
    std::string ReadPath(const std::string& value) const;
    bool IsOlderFormat() const { return version_read_ < kVersionWritten; }

    std::vector<CRootFileAssignment> assignments_;  // newest first
    bool file_reference_removed_ = false;
    CProject* project_ = nullptr;
    CBuildSettings* settings_ = nullptr;
};
