// The command ids of the environment's menus, toolbars and accelerators,
// and the menus as tables: one entry per command (0 a separator).
#pragma once

#include <string>
#include <vector>

namespace cmd {

// File
constexpr int kNew = 57600, kOpen = 57601, kClose = 32834, kCloseAll = 32835, kSave = 57603, kSaveAs = 57604,
              kSaveAll = 32794, kPrintSetup = 57606, kRecentFile = 57616, kRecentFile4 = 57619, kExit = 57665;
// Edit
constexpr int kCut = 57635, kCopy = 57634, kPaste = 57637, kDelete = 57632, kFind = 57636, kReplace = 57641,
              kSelectAll = 57642, kFindCombo = 32792, kFindInFiles = 32823, kGoTo = 32791, kNextTag = 32777,
              kPrevTag = 32778;
// View
constexpr int kViewWorkspace = 32796, kViewOutput = 166, kViewCommandLine = 32797, kViewDataWatch = 32799,
              kViewMemoryWatch = 32998, kViewThreadStatus = 32933, kViewRunControl = 32858,
              kViewHistory = 32866, kViewQueueStatus = 32966, kViewDeviceStatus = 33055, kToolbars = 59392,
              kCustomize = 32818;
// Project
constexpr int kNewProject = 32779, kOpenProject = 32781, kSaveProject = 32780, kCloseProject = 32782,
              kRecentProject1 = 32885, kRecentProject4 = 32888, kInsertSource = 32884, kInsertCSource = 12008,
              kInsertScript = 32783, kUpdateDependencies = 32841, kSystemConfiguration = 32904;
// Build
constexpr int kAssemble = 32820, kCompile = 32827, kBuild = 32824, kRebuild = 32825, kBuildSettings = 32865,
              kVerboseOutput = 32906;
// Debug
constexpr int kStartDebugging = 32877, kStopDebugging = 32878, kGo = 32849, kStep = 32917, kStop = 32804,
              kReset = 32861, kRunToCursor = 32803, kBreakpoint = 32807, kRemoveAllBreakpoints = 32832,
              kLoadMicrocode = 32806, kSimulationMode = 32932, kHardwareMode = 32812, kExecuteScript = 32815,
              kDisableAllBreakpoints = 32851, kEnableAllBreakpoints = 32938, kReportBreakpointHit = 12011,
              kDisplayInstructionAddresses = 33002;
// The ten command scripts, kCommandScript1 + n for script n + 1.
constexpr int kCommandScript1 = 32891, kCommandScript10 = 32900;
// Data (the data watches)
constexpr int kNewWatch = 32915, kEditWatchName = 32916, kEditWatchValue = 32922, kDeleteWatch = 32914,
              kAddWatch = 32925, kAddMemoryWatch = 33001, kSetBreakOnChange = 32926,
              kRemoveBreakOnChange = 32928, kHexadecimalData = 32860;
// Simulation, and its ZE Rav Device Simulator submenu
constexpr int kSimulationOptions = 32930, kResetStatistics = 32943, kStatistics = 32903,
              kExecutionCoverage = 33052, kSaveSimulationState = 32920, kRestoreSimulationState = 32921,
              kExportStartupScript = 33053;
// Hardware
constexpr int kHardwareOptions = 32931, kStatusPolling = 32936;
constexpr int kDevicesAndPorts = 12001, kPortIO = 12002, kDataStreams = 12003, kQzBusSimOptions = 12006;
// Help
constexpr int kAbout = 57664, kTipOfTheDay = 32901;

// The default toolbars' ids.
constexpr int kFileBar = 59392, kDebugBar = 59398, kBuildBar = 59400, kEditBar = 59397, kViewBar = 59399;

}  // namespace cmd

// Menu entries: a command, a separator (0), or the start of a submenu
// (kSubmenu, its title) and its end.
constexpr int kSubmenu = -1, kEndSubmenu = -2;
struct CMenuEntry {
    int id;  // 0: a separator
    const char* text;
};

struct CMenuTable {
    const char* title;
    std::vector<CMenuEntry> entries;
};

// The menu bar, in its order ("&File" ... "&Help"); the project commands
// and the recent projects (a submenu) are in the File menu. The compiler's
// entries are left out when the compiler is not installed.
std::vector<CMenuTable> MainMenus(bool compiler_installed);

struct CToolBarTable {
    int id;
    int title;                 // string id
    std::vector<int> buttons;  // 0: a separator
    bool shown;
};

std::vector<CToolBarTable> DefaultToolBars(bool compiler_installed);

// A command's own prompt as its string resource words it: the status-bar
// text, "\n" and the tool tip; empty for a command without one.
std::string CommandPrompt(int id);
