// The workspace options file "<folder><name>.fdo": the debugging state and
// the debug-session configuration of a project (breakpoints, watches, run
// control lists, command scripts, history and statistics options, the
// simulator extensions, board connections, MAC ports, polling, the PCI
// transactor, data streams and the ZE Rav device simulation). Lines are
// read whole, whatever their length.
#pragma once

#include <string>

#include "gui/shell/project/settings_file.h"

class CChip;
class CDataWatch;
class CDebugWorkspace;
class CProject;
class CQzBus;
class CQzBusDevice;
class CQzBusPort;
class CQzBusPortStreams;
struct CQzBusPortParams;

class COptionsFileMgr : public CSettingsFile {
public:
    static constexpr double kVersionWritten = 9.0;

    // False after any error, which has been shown; what was read before it
    // stays applied.
    bool ReadOptionsFile(CProject& project, CDebugWorkspace& workspace);
    // False when the file could not be written; a read-only file the user
    // chose not to make writable counts as done (the file stays as it was).
    bool WriteOptionsFile(CProject& project, const CDebugWorkspace& workspace);

    static std::string PathOf(const CProject& project);

private:
    // Reading.
    CChip* FindChip(const std::string& name);
    void ReadBody();
    void ReadHistoryOptions();
    void ReadChipHistory(CChip& chip);
    void ReadLocationBreakpoints();
    void ReadDataWatches();
    void ReadWatchScope(CDataWatch& watch, const std::string& opening);
    void ReadMemoryWatches(int kind);
    void ReadThreadFilters();
    void ReadGoToList(const char* end, const char* key, int which);
    void ReadCommandScripts();
    void ReadForeignModelOptions(const char* end1, const char* end2);
    void ReadOldSimulationConfiguration();
    void ReadSimulatorExtension();
    void ReadHardwareConfiguration();
    void ReadMacPortConfiguration();
    void ReadHardwareStartupOptions();
    void ReadStatisticsOptions();
    void ReadHardwarePollingOptions();
    void ReadPciTransactorConfiguration();
    void ReadStreamList(const char* end, const char* entry, const char* entry_end, bool pools);
    void ReadQzBusSimulation();
    void ReadQzBus(CQzBus& bus);
    void ReadQzBusDevice(CQzBusDevice& device);
    void ReadPortParams(CQzBusPortParams& params);
    void ReadQzBusPort(CQzBusPort& port);
    void ReadPortStreams(CQzBusPortStreams& streams);

    // Writing.
    void WriteHistoryOptions();
    void WriteLocationBreakpoints();
    void WriteDataWatches();
    void WriteMemoryWatches();
    void WriteGoToLists();
    void WriteThreadFilters();
    void WriteCommandScripts();
    void WriteForeignModelOptions();
    void WriteHardwareConfiguration();
    void WriteMacPortConfiguration();
    void WriteHardwareStartupOptions();
    void WriteStatisticsOptions();
    void WriteHardwarePollingOptions();
    void WritePciTransactorConfiguration();
    void WriteStreamLists();
    void WriteQzBusSimulation();
    void WritePortParams(const CQzBusPortParams& params);

    std::string simulation_node_name_;
    CProject* project_ = nullptr;
    CDebugWorkspace* workspace_ = nullptr;
    const CDebugWorkspace* written_ = nullptr;
};
