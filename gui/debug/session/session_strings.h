// The debug session's own message texts. The numbers are the kit's string
// ids, kept so that a report names the same message everywhere.
#pragma once

namespace session_text {

// A text that holds %s holds just one and is filled by a printf-style Format, as kWriteFile is in
// ExecuteCommand. A literal percent sign in such a text would have to be doubled.
inline constexpr const char* kTerminationFailed = "Termination of thread failed";
inline constexpr const char* kLoadLibrary = "Error loading transactor dynamic-link library (DLL).";
inline constexpr const char* kFreeLibrary = "Error freeing transactor dynamic-link library (DLL).";
inline constexpr const char* kMissingEntry = "Error getting address of transactor function.";
inline constexpr const char* kForeignModels = "Error setting foreign model function callbacks in transactor.";
inline constexpr const char* kInitialize = "Error initializing the transactor.";
inline constexpr const char* kGuiMode = "Error setting GUI mode in transactor.";
inline constexpr const char* kOutputCallback = "Error setting output callback in transactor.";
inline constexpr const char* kPromptCallback = "Error setting prompt callback in transactor.";
inline constexpr const char* kCreateChipCallback = "Error setting 'create chip' callback in transactor.";
inline constexpr const char* kInitSimCallback = "Error setting 'init simulation' callback.";
inline constexpr const char* kSimResetCallback = "Error setting 'simulation reset' callback.";
inline constexpr const char* kRestoreCallback = "Error setting 'restore' callback.";
inline constexpr const char* kLoadUcodeCallback = "Error setting 'load microcode' callback in transactor.";
inline constexpr const char* kBreakpointCallback = "Error setting 'breakpoint set' callback in transactor.";
inline constexpr const char* kBreakpointEventCallback =
    "Error setting 'breakpoint event' callback in transactor.";
inline constexpr const char* kHaltCallback = "Error setting simulation halt callback in transactor.";
inline constexpr const char* kGoDomainCallback =
    "Error setting \"default go clock domain\" callback in transactor.";
inline constexpr const char* kConsoleFunction = "Transactor error trying to register a console function.";
inline constexpr const char* kRefStatusCallback = "Error setting 'reference status' callback in transactor.";
// ReadState and Utilization report this and carry on with a false result. CollectStatistics throws
// it as a CFatalError, which RefreshStatistics catches and reports.
inline constexpr const char* kStateHandle = "Error getting transactor handle to for a state.";
// Shown by ReadState when the state has a handle but its value can't be read. The handle has been
// released by then.
inline constexpr const char* kStateValue = "Error getting state value from transactor.";
inline constexpr const char* kStateInfo = "Error getting state info from transactor.";
inline constexpr const char* kTransitionCallback = "Error setting state transition callback in transactor.";
inline constexpr const char* kCancelCallback =
    "Error setting state transition cancel callback in transactor.";
inline constexpr const char* kBreakOnChangeTitle = "Forgedesk: Break On Change";
inline constexpr const char* kBusyPrompt = "<busy>";
// Thrown when the wildcard search answers -1 for the 300-byte buffer in CollectStatistics.
inline constexpr const char* kStatisticsNameBuffer =
    "Internal error: size of statistics name buffer is too small.";
// The start-up's progress in the status bar.
inline constexpr const char* kStatusInitializing = "Initializing simulation model";
// Shown when LoadingStep begins, even if each engine turns out to be loaded already.
inline constexpr const char* kStatusLoading = "Loading microcode";
// CoreAndPci shows this whenever it has work to do, so it also appears when the PCI unit is
// enabled without the core.
inline constexpr const char* kStatusCore = "Initializing Corvex core model";
// Shown only when the core model is off, because ConfigurationSteps enables the engines itself in
// that case alone.
inline constexpr const char* kStatusEnabling = "Enabling model";
inline constexpr const char* kStatusScripts = "Executing startup scripts";
// Shown after the wait for the simulator to become idle has returned, as the last step of a live
// start-up.
inline constexpr const char* kStatusReady = "Ready";
inline constexpr const char* kRemoteConnect =
    "Error establishing connection to remote node '%s'.\n"
    "The portmapper (rpcbind) must be installed and running on the local system.\n"
    "A remote Linux system must run the portmapper and simserver; a remote\n"
    "embedded system must run simserver. See README.md, \"Remote simulation\".";
inline constexpr const char* kRemoteCallbacks =
    "Error starting the call-back service for remote node '%s'.\n"
    "Another program on this system may be serving the simulator's call-backs.";
inline constexpr const char* kRemoteClose = "Error closing connection to remote node '%s'";
// Shown when "exit" is entered and no on_exit_request handler is set. The command is not passed on
// in either case.
inline constexpr const char* kNoExit =
    "You cannot 'exit' from the transactor in the Forgedesk\nenvironment. On the Debug menu, click Stop "
    "Debugging to\nend your debug session.";
inline constexpr const char* kNoHardware = "Hardware debugging is not available in this build.";
inline constexpr const char* kNoConnections =
    "Debugging can't start because you haven't specified how to \nconnect to any of the chips in the project.\n(From "
    "the Hardware menu, click Options then select Connections to specify connections.)";
inline constexpr const char* kSomeConnections =
    "You haven't specified how to connect to all of the chips in the project. Proceed anyway?\n(From the Debug menu, "
    "click Hardware Options to specify connections.)";
// Reported once per export: after the first failed write, ExecuteCommand drops the remaining lines
// without another message.
inline constexpr const char* kWriteFile = "Error writing to file '%s'.";
// ExportStartupScript appends the system's error text to this and to kCloseFile, so both end where
// more text can follow.
inline constexpr const char* kOpenFile = "Error opening file '%s'.";
inline constexpr const char* kCloseFile = "Error closing file '%s'.";
// Asked when the simulation is initialised but, even after the start-up scripts, some engine is
// still without its code. Yes leads to the loading step and then the configuration steps if the
// session hasn't started yet.
inline constexpr const char* kUcodeNotLoaded =
    "The microcode hasn't been loaded.\nDo you want to it to be loaded now by the Forgedesk?\n[To have the "
    "Forgedesk do this for you automatically in the future,\nselect Debug->Options, select the Simulation "
    "Startup tab,\nthen check the box labeled \"Initialize model...\"]";
// Asked when the simulation was not initialised and the start-up scripts haven't left a loaded
// model. Yes runs the chip and memory set-up first and then the loading, which is more than
// kUcodeNotLoaded offers.
inline constexpr const char* kModelNotInitialized =
    "Model hasn't been initialized.\nDo you want it to be initialized now by the Forgedesk?\n[To have the "
    "Forgedesk do this for you automatically in the future,\nselect Debug->Options, select the Simulation "
    "Startup tab,\nthen check the box labeled \"Initialize model...\"]";
// Used for script, image and listing files and also for the folders of the search path. The
// operation that needed the name leaves it out or gives up.
inline constexpr const char* kUnsafePath =
    "The file name '%s' cannot be passed to the simulator: it holds a quote, a brace, \"/*\" or a control character.";
inline constexpr const char* kBreakpointsNotEnabled = "One or more breakpoints couldn't be enabled.";
inline constexpr const char* kBreakpointsNotDisabled = "One or more breakpoints couldn't be disabled.";
inline constexpr const char* kPluginConsent =
    "The project names the simulator plug-in library\n%s\nLoading it runs its code inside Forgedesk. "
    "Load it?";
inline constexpr const char* kPluginRefused = "The simulator plug-in library '%s' was not loaded.";
inline constexpr const char* kPluginBatchRefused =
    "The simulator plug-in library '%s' was not loaded: a batch run loads plug-ins only with "
    "--allow-plugins.";
inline constexpr const char* kPluginLoad = "Error loading the simulator plug-in library '%s'";
inline constexpr const char* kPluginEntry =
    "The simulator plug-in library '%s' has no GetForeignModelFunctions entry.";

// Halt codes of the simulator and the halt reasons they post (ids).
inline int HaltReasonId(int code)
{
    // Codes 3 to 8 follow 7387 minus the code, so 3 gives 7384 and 8 gives 7379. Codes 1 and 9
    // break that pattern, which is why this is a table. A code not listed, such as 2, gives 0,
    // meaning no reason id.
    switch (code) {
    case 1: return 7385;
    case 3: return 7384;
    case 4: return 7383;
    case 5: return 7382;
    case 6: return 7381;
    case 7: return 7380;
    case 8: return 7379;
    case 9: return 7386;
    default: return 0;
    }
}

}  // namespace session_text
