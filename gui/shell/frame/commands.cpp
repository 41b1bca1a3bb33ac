/*
 * Holds the command tables as plain data: the menu bar, the default toolbars and the prompts of
 * the script commands. MainMenus and DefaultToolBars each build a fresh table per call and take
 * out the compiler's commands when the flag is false, so a caller may change its result without
 * touching anyone else's. The tables and the prompts are tied together only by the command ids; no
 * state is kept between calls.
 */
#include "gui/shell/frame/commands.h"

#include "gui/shell/core/strings.h"

using namespace cmd;

// Submenus are not nested in the data: a kSubmenu entry opens one, the entries after it belong to
// it, and kEndSubmenu closes it, so the two markers must stay paired within one menu. Separators
// and end markers carry a null text, so a reader has to look at the id before using the text.
// Labels are not unique ("&Options..." stands for three commands), which leaves the id as the key.
// The texts are string literals, so copies of the entries stay valid.
std::vector<CMenuTable> MainMenus(bool compiler)
{
    // The order here matters beyond the look of the menu bar, because the compiler filter below
    // reaches the Project and Build menus by position, 3 and 4 counted from zero. A menu put in
    // before them needs those indexes moved too.
    std::vector<CMenuTable> menus = {
        {"&File",
         {{kNew, "&New\tCtrl+N"},
          {kOpen, "&Open...\tCtrl+O"},
          {kClose, "Cl&ose"},
          {kCloseAll, "Close A&ll"},
          {0, nullptr},
          {kNewProject, "Ne&w Project..."},
          {kOpenProject, "Open P&roject..."},
          {kSaveProject, "Sa&ve Project"},
          {kCloseProject, "Clos&e Project"},
          {0, nullptr},
          {kSave, "&Save\tCtrl+S"},
          {kSaveAs, "Save &As..."},
          {kSaveAll, "Save A&ll"},
          {0, nullptr},
          {kPrintSetup, "Print Set&up..."},
          {0, nullptr},
          {kRecentFile, "Recent File"},
          {kRecentProject1, "Recent Project"},
          {0, nullptr},
          {kExit, "E&xit"}}},
        {"&Edit",
         {{kCut, "Cu&t\tCtrl+X"},
          {kCopy, "&Copy\tCtrl+C"},
          {kPaste, "&Paste\tCtrl+V"},
          {kDelete, "&Delete\tDel"},
          {0, nullptr},
          {kFind, "&Find...\tCtrl+F"},
          {kReplace, "R&eplace...\tCtrl+H"},
          {kFindInFiles, "F&ind in Files..."},
          {kGoTo, "&Go To...\tCtrl+G"},
          {0, nullptr},
          {kNextTag, "Next Error/Tag\tF4"},
          {kPrevTag, "Previous Error/Tag\tShift+F4"}}},
        {"&View",
         {{kViewWorkspace, "&Project Workspace"},
          {kViewOutput, "&Output Window"},
          {kViewCommandLine, "&Command Line"},
          {kViewDataWatch, "&Data Watch"},
          {kViewMemoryWatch, "&Memory Watch"},
          {kViewThreadStatus, "&Thread Status"},
          {kViewRunControl, "&Run Control"},
          {kViewHistory, "&History"},
          {kViewQueueStatus, "&Queue Status"},
          {kViewDeviceStatus, "&ZE Rav Device Status"},
          {0, nullptr},
          {kToolbars, "&Toolbar"},
          {kCustomize, "&Customize..."}}},
        {"&Project",
         {{kInsertSource, "&Insert Assembler Source Files..."},
          {kInsertCSource, "Insert Compiler Source Files..."},
          {kInsertScript, "Insert &Script Files..."},
          {kUpdateDependencies, "&Update Dependencies"},
          {0, nullptr},
          {kSystemConfiguration, "System &Configuration..."}}},
        {"&Build",
         {{kAssemble, "&Assemble\tCtrl+F7"},
          {kCompile, "&Compile\tCtrl+Shift+F7"},
          {kBuild, "&Build\tF7"},
          {kRebuild, "&Rebuild\tAlt+F7"},
          {0, nullptr},
          {kBuildSettings, "&Settings..."},
          {kVerboseOutput, "&Verbose Output"}}},
        {"&Debug",
         {{kStartDebugging, "&Start Debugging\tF11"},
          {kStopDebugging, "Sto&p Debugging\tCtrl+F11"},
          {0, nullptr},
          {kGo, "&Go\tF5"},
          {kStep, "&Step\tF10"},
          {kStop, "St&op\tShift+F5"},
          {kReset, "&Reset\tCtrl+Shift+F11"},
          {0, nullptr},
          {kLoadMicrocode, "&Load Microcode"},
          {kExecuteScript, "&Execute Script\tCtrl+E"},
          {kSubmenu, "&Command Scripts"},
          {kCommandScript1, "Command Script 1"},
          {kCommandScript1 + 1, "Command Script 2"},
          {kCommandScript1 + 2, "Command Script 3"},
          {kCommandScript1 + 3, "Command Script 4"},
          {kCommandScript1 + 4, "Command Script 5"},
          {kCommandScript1 + 5, "Command Script 6"},
          {kCommandScript1 + 6, "Command Script 7"},
          {kCommandScript1 + 7, "Command Script 8"},
          {kCommandScript1 + 8, "Command Script 9"},
          {kCommandScript10, "Command Script 10"},
          {kEndSubmenu, nullptr},
          {0, nullptr},
          {kDisableAllBreakpoints, "&Disable All"},
          {kEnableAllBreakpoints, "Enable &All"},
          {kRemoveAllBreakpoints, "&Remove All"},
          {kReportBreakpointHit, "Report Breakpoint Hit"},
          {kDisplayInstructionAddresses, "Display &Instruction Addresses"},
          {0, nullptr},
          {kSimulationMode, "Si&mulation"},
          {kHardwareMode, "&Hardware"}}},
        {"D&ata",
         {{kNewWatch, "&New"},
          {kEditWatchName, "&Edit Name"},
          {kEditWatchValue, "Edit &Value"},
          {kDeleteWatch, "&Delete"},
          {0, nullptr},
          {kAddWatch, "&Add Watch"},
          {kAddMemoryWatch, "Add &Memory Watch"},
          {0, nullptr},
          {kSetBreakOnChange, "Set &Break On Change"},
          {kRemoveBreakOnChange, "&Remove Break On Change"},
          {0, nullptr},
          {kHexadecimalData, "&Hexadecimal Data"}}},
        {"&Simulation",
         {{kStatistics, "&Statistics..."},
          {kResetStatistics, "&Reset Statistics"},
          {kExecutionCoverage, "&Execution Coverage..."},
          {0, nullptr},
          {kSubmenu, "Simulation S&tate"},
          {kSaveSimulationState, "&Save"},
          {kRestoreSimulationState, "&Restore"},
          {kEndSubmenu, nullptr},
          {kExportStartupScript, "E&xport Startup Script..."},
          {0, nullptr},
          {kSimulationOptions, "&Options..."},
          {kSubmenu, "&ZE Rav Device Simulator"},
          {kDevicesAndPorts, "&Devices and Ports..."},
          {kDataStreams, "Data &Streams..."},
          {kPortIO, "&Port I/O..."},
          {kQzBusSimOptions, "&Options..."},
          {kEndSubmenu, nullptr}}},
        {"&Hardware", {{kHardwareOptions, "&Options..."}, {kStatusPolling, "S&tatus Polling..."}}},
        {"&Tools", {}},
        {"&Window", {}},
        {"&Help", {{kTipOfTheDay, "&Tip of the Day..."}, {0, nullptr}, {kAbout, "&About Forgedesk..."}}},
    };
    if (!compiler) {
        // The Project menu loses "Insert Compiler Source Files...", the Build menu "&Compile".
        std::erase_if(menus[3].entries, [](const CMenuEntry& e) { return e.id == kInsertCSource; });
        // Matching by id leaves the separators alone. Neither removed entry stands alone between
        // two separators, so no doubled line results: Build then starts with Assemble, Build and
        // Rebuild.
        std::erase_if(menus[4].entries, [](const CMenuEntry& e) { return e.id == kCompile; });
    }
    return menus;
}

// Covers the script commands by range instead of by table, which relies on their ten ids being
// consecutive.
std::string CommandPrompt(int id)
{
    // Scripts 6 and 7 had no texts of their own: they are worded as the
    // other eight.
    if (id >= kCommandScript1 && id <= kCommandScript10) {
        // Script numbers start at 1: id 32896 gives 32896 - 32891 + 1 = 6, and the last id, 32900,
        // gives 10.
        const int n = id - kCommandScript1 + 1;
        return Format("Executes command script %d\nCommand Script %d", n, n);
    }
    // Ids outside the script range end here, the separator's 0 and the negative submenu markers
    // included.
    return std::string();
}

// The order of the returned bars is File, Debug, Build, Edit, View, and only Debug starts hidden.
// Buttons may repeat across bars (kBuild is on both Debug and Build), and kFindCombo and
// kBreakpoint have no entry in MainMenus, so a button's text can't always be taken from the menus.
std::vector<CToolBarTable> DefaultToolBars(bool compiler)
{
    // Kept apart from the table because it is the one bar that depends on the compiler. The
    // removal has to come before the return, which copies the list; without the compiler it
    // becomes Assemble, Build, Rebuild, a separator, Start Debugging.
    std::vector<int> build = {kAssemble, kCompile, kBuild, kRebuild, 0, kStartDebugging};
    if (!compiler)
        std::erase(build, kCompile);
    // Bar ids and command ids can coincide: kFileBar and the View menu's kToolbars are both 59392,
    // so the two kinds must not share one lookup.
    return {
        {kFileBar, IDS_TOOLBAR_FILE, {kNew, kOpen, kSave, kSaveAll, 0, kCut, kCopy, kPaste, kDelete}, true},
        {kDebugBar,
         IDS_TOOLBAR_DEBUG,
         {kBuild, kStopDebugging, 0, kStep, kGo, kStop, kReset, kBreakpoint, kRemoveAllBreakpoints},
         false},
        {kBuildBar, IDS_TAB_BUILD, build, true},
        {kEditBar, IDS_TOOLBAR_EDIT, {kFindCombo, kFind, kFindInFiles}, true},
        {kViewBar,
         IDS_TOOLBAR_VIEW,
         {kViewOutput, kViewWorkspace, 0, kViewDataWatch, kViewMemoryWatch, kViewHistory, kViewThreadStatus,
          kViewQueueStatus, kViewDeviceStatus, kViewCommandLine, kViewRunControl},
         true},
    };
}
