/*
 * Reads and writes a project's options file: nested sections between "# Begin" or "# Start" and "#
 * End" lines, with key and value lines inside. Reading checks the header and project name, then
 * ReadBody hands each section to a method that consumes lines through its own end line and stores
 * values straight into the project or debug workspace. Writing walks the sections in a fixed
 * order, builds the text in text_ and saves it at the end. Both directions repeat the same marker
 * and key texts, so a change on one side needs its match on the other.
 */
#include "gui/shell/project/options_file.h"

#include "gui/shell/core/app_flags.h"
#include "gui/shell/core/error.h"
#include "gui/shell/core/strings.h"
#include "gui/shell/core/textfile.h"
#include "gui/shell/project/project.h"
#include "gui/shell/project/settings_file.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace {

// Both titles are handed to ReadHeader when a file is read, while WriteOptionsFile uses kTitle
// alone. A file read under the second title therefore gets the first one when it is next saved.
const char* const kTitle = "# QNV7700 Forgedesk Options File";
const char* const kOldTitle = "# TL5400 Forgedesk Options File";

// These messages go to ThrowLineError, or to ReadBool as the text for a value that is not a
// boolean. They are shared by many sections, so a changed wording shows up in all the places that
// use it.
const char* const kBadContent = "Line has invalid content or is invalid in current section.";
const char* const kBadAttribute = "Invalid attribute.";
const char* const kBadBoolean = "Invalid boolean value.";
const char* const kBadAttributeBoolean = "Bad boolean value for an attribute.";
const char* const kChipNotFound = "Chip name not found in project.";
const char* const kBadEngine = "Invalid value for microengine number.";
const char* const kBadContext = "Invalid value for context number.";
const char* const kNoEngine = "Missing microengine number.";
const char* const kNoContext = "Missing context number.";
const char* const kBadExtension = "Invalid value for use simulator extension.";

// The largest counts a file may give: far beyond any real chip, small
// enough that a damaged file cannot exhaust memory.
constexpr int kMaxSubElements = 1 << 24;
// Both limits are inclusive. A NUM_PORTS of 256 passes and 257 is refused; a NUM_SUB_ELEMENTS of 1
// << 24 = 16777216 passes and one more is refused. The tests run before the call that takes the
// count.
constexpr int kMaxPorts = 256;

// Cuts by length alone and does not look whether s really begins with prefix, so callers test
// StartsWith with the same text first. For "# Begin Chip A1" and "# Begin Chip " the result is
// "A1"; a line equal to the prefix gives an empty string. With an s shorter than the prefix,
// substr would throw std::out_of_range, which the catch blocks for CFatalError here do not take.
std::string rest_after(const std::string& s, const char* prefix)
{
    return s.substr(std::string(prefix).size());
}

// The number after a section prefix; false when none can be read.
bool number_after(const std::string& line, const char* prefix, int& value)
{
    // The text must outlive the strtol call and the test after it, because end points into its
    // buffer. That is why the result of rest_after is kept in a named string.
    std::string rest = rest_after(line, prefix);
    char* end;
    // strtol skips leading blanks and stops at the first character that is not a digit, so "3 x"
    // reads as 3. When there are no digits at all, end stays at the start of the text and the line
    // counts as having no number. On false, value is left untouched. A negative number is returned
    // as read, so callers test the range themselves before using it as an index.
    long v = std::strtol(rest.c_str(), &end, 10);
    if (end == rest.c_str() || v < INT32_MIN || v > INT32_MAX)
        return false;
    value = static_cast<int>(v);
    return true;
}

// Finds the chip behind a watch whichever way it is scoped: the chip itself, the chip of its
// engine, or the chip of its thread. A watch scoped to a bus, or not scoped, gives null, and
// WriteMemoryWatches then writes an empty chip name.
const CChip* chip_of(const CDataWatch& w)
{
    if (w.ScopeChip())
        return w.ScopeChip();
    if (w.ScopeEngine())
        return w.ScopeEngine()->GetChip();
    if (w.ScopeThread())
        return w.ScopeThread()->GetChip();
    return nullptr;
}

}  // namespace

// Reading and writing both take the path from here, so they meet at the same file. No separator is
// put between the parts, so the directory must already end with one: "c:\p\" and "demo" give
// "c:\p\demo.fdo".
std::string COptionsFileMgr::PathOf(const CProject& project)
{
    return project.GetDirectory() + project.GetName() + ".fdo";
}

// ---------------------------------------------------------------- reading machinery

CChip* COptionsFileMgr::FindChip(const std::string& name)
{
    // Callers dereference the result at once, without a null test. That works because a name the
    // project does not know leaves through ThrowLineError instead of coming back as a null
    // pointer.
    CChip* chip;
    if (!project_->FindChip(name, chip))
        ThrowLineError(kChipNotFound);
    return chip;
}

// Returns false after reporting a fatal error. Sections are applied as they are read, so on false
// the project and workspace can hold the part that came before the bad line. Watches, go-to
// entries, thread filters, statistic names, streams and bus devices are appended to their lists
// and nothing here empties those first, so reading the same file twice into one workspace would
// list them twice.
bool COptionsFileMgr::ReadOptionsFile(CProject& project, CDebugWorkspace& workspace)
{
    project_ = &project;
    workspace_ = &workspace;
    path_ = PathOf(project);
    // The member outlives one call. Without the reset, a node name from a file read earlier could
    // reach a later file whose LOCAL_SIMULATION line has no node name before it.
    simulation_node_name_.clear();
    CLineReader in;
    // in_ points at a local object, so it must be null again on both ways out, after success and
    // in the catch block. Otherwise the member would point at a destroyed reader once the method
    // returns.
    in_ = &in;
    try {
        if (!in.Open(path_))
            throw CFatalError(IDS_ERROR_OPENING_FILE, path_, SystemError{errno});
        line_number_ = 0;
        ReadHeader(kTitle, kOldTitle, kVersionWritten,
                   "The project options file cannot be read because it was written with a newer release "
                   "of the Forgedesk than the one you are running.  Please upgrade to the newest release.");
        std::string line = ReadLine();
        if (!StartsWith(line, "# Begin Options "))
            ThrowLineError(LoadString(IDS_UNEXPECTED_SECTION_LINE));
        // The name inside the file must equal the project's name exactly, so it is not enough to
        // rename or copy a .fdo file to fit another project. For a project "demo" the line has to
        // read "# Begin Options demo". The check comes before ReadBody, so a file of another
        // project changes nothing in the workspace.
        std::string name = rest_after(line, "# Begin Options ");
        if (name.empty())
            throw CFatalError(Format("Options file '%s' has no project name.", path_.c_str()));
        if (name != project.GetName())
            throw CFatalError(Format("Project name in options file\n'%s'\ndoesn't match the project's name.",
                                     name.c_str()));
        ReadBody();
        // Reading the thread filters and go-to lists fills run_control with what the file already
        // holds, so it must not count as changed by the user.
        workspace.run_control.modified = false;
        // A failing close is treated like any other fatal error: the method returns false although
        // the whole body has been applied by then.
        if (!in.Close())
            throw CFatalError(IDS_ERROR_CLOSING_FILE, path_, SystemError{errno});
    } catch (const CFatalError& error) {
        // The result of this close is ignored, as the error already caught is the one to report.
        // It also runs when the open or the first close was what failed.
        in.Close();
        in_ = nullptr;
        ErrorReporter().ReportFatalError(error);
        return false;
    }
    in_ = nullptr;
    return true;
}

// Takes sections in whatever order they come, with one dependency: a port finds its streams by
// name, so the data streams list has to stand before the ZE Rav section. Each reader starts after
// its opening line and must consume its own end line, because the next line read here has to be an
// opening line, a top-level key or "# End Options". A line that is none of these is refused.
void COptionsFileMgr::ReadBody()
{
    CDebugWorkspace& w = *workspace_;
    for (;;) {
        std::string line = ReadLine();
        if (StartsWith(line, "# End Options"))
            return;
        if (StartsWith(line, "# Begin Location Breakpoint List") ||
            StartsWith(line, "# Begin BreakpointList")) {
            ReadLocationBreakpoints();
        } else if (StartsWith(line, "# Start Data Watches")) {
            ReadDataWatches();
        } else if (StartsWith(line, "# Start Sdram Watches")) {
            // The argument is the kind of memory and serves ReadMemoryWatches as an index: 0 for
            // Sdram, 1 for Sram, 2 for Scratchpad. WriteMemoryWatches keeps its tables in the same
            // order.
            ReadMemoryWatches(0);
        } else if (StartsWith(line, "# Start Sram Watches")) {
            ReadMemoryWatches(1);
        } else if (StartsWith(line, "# Start Scratchpad Watches")) {
            ReadMemoryWatches(2);
        } else if (StartsWith(line, "# Begin ThreadFilter List")) {
            ReadThreadFilters();
        } else if (StartsWith(line, "# Begin GoTo Addresses")) {
            // The last argument picks the target list in ReadGoToList: 0 for labels, 1 for
            // addresses, 2 for cycles. The end line and the key must belong to the same list,
            // since ReadGoToList does not check that the three fit together.
            ReadGoToList("# End GoTo Addresses", "MICRO_ADDR", 1);
        } else if (StartsWith(line, "# Begin GoTo Cycles")) {
            ReadGoToList("# End GoTo Cycles", "CYCLE", 2);
        } else if (StartsWith(line, "# Begin GoTo Labels")) {
            ReadGoToList("# End GoTo Labels", "LABEL", 0);
        } else if (StartsWith(line, "# Start History Options")) {
            ReadHistoryOptions();
        } else if (StartsWith(line, "# Start Command Scripts")) {
            ReadCommandScripts();
        } else if (StartsWith(line, "# Begin Simulator Extension")) {
            ReadSimulatorExtension();
        } else if (StartsWith(line, "# Begin Pci Transactor Configuration Info")) {
            ReadPciTransactorConfiguration();
        } else if (StartsWith(line, "# Begin Simulation Configuration")) {
            // One heading stands for two layouts. From version 2.0 on it holds the keys of the
            // foreign model options; in earlier files it holds the older keys, such as SIM_LOCAL
            // and USE_EXTENSION. ReadForeignModelOptions is given two end lines because a section
            // under either heading may be closed by either of them.
            if (version_read_ >= 2.0)
                ReadForeignModelOptions("# End Foreign Model Options", "# End Simulation Configuration");
            else
                ReadOldSimulationConfiguration();
        } else if (StartsWith(line, "# Start Foreign Model Options")) {
            ReadForeignModelOptions("# End Foreign Model Options", "# End Simulation Configuration");
        } else if (StartsWith(line, "# Begin Hardware Configuration")) {
            ReadHardwareConfiguration();
        } else if (StartsWith(line, "# Start Mac Port Configuration")) {
            ReadMacPortConfiguration();
        } else if (StartsWith(line, "# Begin Hardware Startup Options")) {
            ReadHardwareStartupOptions();
        } else if (StartsWith(line, "# Begin Statistics Options")) {
            ReadStatisticsOptions();
        } else if (StartsWith(line, "# Begin Hardware Polling Options")) {
            ReadHardwarePollingOptions();
        } else if (StartsWith(line, "# Begin ZE Rav Simulation")) {
            ReadQzBusSimulation();
        } else if (StartsWith(line, "# Begin Data Streams List")) {
            ReadStreamList("# End Data Streams List", "# Begin Data Stream", "# End Data Stream", false);
        } else if (StartsWith(line, "# Begin Packet Pool List")) {
            ReadStreamList("# End Packet Pool List", "# Begin Packet Pool", "# End Packet Pool", true);
        } else {
            // What is not a known section must be one of the two top-level keys. An unknown
            // section heading also lands here and so stops the reading instead of being skipped.
            std::string key, value;
            SplitKeyValue(line, key, value);
            if (key == "DEBUG_CONFIGURATION") {
                // debug_mode is 0 for simulation and 1 for hardware. The writer uses just
                // SIMULATION and HARDWARE; the other spellings are still understood, and the
                // simulation ones also set part of the foreign model options.
                if (value == "SIMULATION") {
                    w.debug_mode = 0;
                } else if (value == "HARDWARE" || value == "REAL_HARDWARE") {
                    w.debug_mode = 1;
                } else if (value == "LOCAL_SIMULATION") {
                    // Uses the node name collected so far, so SIMULATION_NODE_NAME counts only
                    // when it stands before this line. Without it the remote node name becomes
                    // empty.
                    w.debug_mode = 0;
                    w.foreign_models.remote_sim_node = simulation_node_name_;
                } else if (value == "REMOTE_SIMULATION") {
                    w.debug_mode = 0;
                    w.foreign_models.mode = CForeignModelOptions::kNoExtension;
                } else {
                    ThrowLineError("Invalid value for debug configuration.");
                }
            } else if (key == "SIMULATION_NODE_NAME") {
                // Only remembered here. It reaches the workspace when a later DEBUG_CONFIGURATION
                // line says LOCAL_SIMULATION.
                simulation_node_name_ = value;
            } else {
                ThrowLineError(kBadAttribute);
            }
        }
    }
}

// ---------------------------------------------------------------- debugging sections

void COptionsFileMgr::ReadHistoryOptions()
{
    CDebugWorkspace& w = *workspace_;
    // These four values are collected first and applied after the end line, because SetStartStop
    // takes three of them in one call and their lines may come in any order. A section without
    // them still applies these defaults: 1000 cycles, no start cycle and no stop.
    int cycles = 1000, start_cycle = 0;
    bool start = false, stop = false;
    for (;;) {
        std::string line = ReadLine();
        if (StartsWith(line, "# End History Options"))
            break;
        // Chip sections must be taken out before the line is split into key and value. The name is
        // the rest of the heading, and an unknown chip stops the reading.
        if (StartsWith(line, "# Begin Chip ")) {
            ReadChipHistory(*FindChip(rest_after(line, "# Begin Chip ")));
            continue;
        }
        std::string key, value;
        SplitKeyValue(line, key, value);
        // An empty CHIP_NAME means that no chip was chosen and gives null without a lookup;
        // WriteHistoryOptions writes it that way. SHOW_QUEUES and SHOW_THREADS are accepted at the
        // end of the chain but have no effect, so files that contain them still load.
        if (key == "CHIP_NAME")
            w.history_chip = value.empty() ? nullptr : FindChip(value);
        else if (key == "NUM_HISTORY_CYCLES")
            cycles = ReadDecimal(value);
        else if (key == "START_AT_CYCLE")
            start = ReadBool(value, kBadAttributeBoolean);
        else if (key == "CYCLE_TO_START_AT")
            start_cycle = ReadDecimal(value);
        else if (key == "STOP_WHEN_DONE")
            stop = ReadBool(value, kBadAttributeBoolean);
        else if (key == "CODE_LABEL_DISPLAY_ENABLED")
            w.thread_history.SetCodeLabelDisplay(ReadBool(value, kBadAttributeBoolean));
        else if (key == "REFERENCE_DISPLAY_ENABLED")
            w.thread_history.SetReferenceDisplay(ReadBool(value, kBadAttributeBoolean));
        else if (key == "THREAD_HISTORY_ENABLED")
            w.thread_history.Enable(ReadBool(value, kBadAttributeBoolean));
        else if (key == "QUEUE_HISTORY_ENABLED")
            w.queue_history.Enable(ReadBool(value, kBadAttributeBoolean));
        else if (key == "HISTORY_COLLECTING_ENABLED")
            w.EnableHistoryCollecting(ReadBool(value, kBadAttributeBoolean));
        else if (key != "SHOW_QUEUES" && key != "SHOW_THREADS")
            ThrowLineError(kBadAttribute);
    }
    // Queue and thread history get the same start and stop settings. The file has one set of them,
    // and the writer takes it from the thread history, so the two have to stay equal to survive
    // saving and loading.
    w.queue_history.SetStartStop(start, start_cycle, stop);
    w.thread_history.SetStartStop(start, start_cycle, stop);
    w.SetHistoryCycles(cycles);
}

// Reads one chip's part of the history section, up to "# End Chip". It holds queue sections, which
// name their queue in a key line, and engine sections, which carry the engine number in the
// heading and contain one section per thread. A key line directly at chip level is refused.
void COptionsFileMgr::ReadChipHistory(CChip& chip)
{
    for (;;) {
        std::string line = ReadLine();
        if (StartsWith(line, "# End Chip"))
            return;
        if (StartsWith(line, "# Start Queue History ")) {
            CQueueHistory* queue = nullptr;
            // The breakpoint is put together here and handed to the queue after its last line,
            // since the threshold and the two conditions come on separate lines.
            CQueueBreakpointSettings bp;
            bool bp_seen = false;
            for (;;) {
                line = ReadLine();
                if (StartsWith(line, "# End Queue History"))
                    break;
                std::string key, value;
                SplitKeyValue(line, key, value);
                if (key == "QUEUE_NAME") {
                    // A later QUEUE_NAME in the same section would switch to another queue: the
                    // flags that follow go to that one, and so does the breakpoint, which is set
                    // at the end.
                    if (!chip.QueueHistory().FindByName(value, queue))
                        ThrowLineError(LoadString(IDS_INVALID_QUEUE_NAME));
                    continue;
                }
                if (key != "DISPLAYED" && key != "BREAKPOINT_ENABLED" && key != "BREAKPOINT_DISABLED" &&
                    key != "BREAK_IF_RISES_TO" && key != "BREAK_IF_FALLS_BELOW")
                    ThrowLineError(kBadAttribute);
                // Settings need a queue to go to, so QUEUE_NAME must stand before them. The key is
                // checked first, so an unknown key is reported as such even when no queue has been
                // named yet.
                if (!queue)
                    ThrowLineError("Missing queue name.");
                if (key == "DISPLAYED") {
                    queue->displayed = ReadBool(value, kBadAttributeBoolean);
                } else if (key == "BREAKPOINT_ENABLED" || key == "BREAKPOINT_DISABLED") {
                    // One line carries both facts: the key tells the state and the value is the
                    // threshold. BREAKPOINT_DISABLED with the value 5 gives a breakpoint at 5 that
                    // is switched off, so the threshold survives while it is disabled.
                    bp.threshold = ReadDecimal(value);
                    bp.enabled = key == "BREAKPOINT_ENABLED";
                    bp_seen = true;
                } else if (key == "BREAK_IF_RISES_TO") {
                    bp.break_if_rises_to = ReadBool(value, kBadAttributeBoolean);
                } else {
                    bp.break_if_falls_below = ReadBool(value, kBadAttributeBoolean);
                }
            }
            // The BREAK_IF lines alone do not make a breakpoint; a line with the threshold is
            // needed. Since the threshold is refused before a queue is named, bp_seen already
            // implies a queue.
            if (bp_seen && queue)
                queue->SetBreakpoint(bp);
        } else if (StartsWith(line, "# Start Engine History ")) {
            int number;
            if (!number_after(line, "# Start Engine History ", number))
                ThrowLineError(kNoEngine);
            // The number indexes the engines of the chip, so it must lie from 0 to kEngines - 1
            // before GetEngine and the history of that engine are used.
            if (number < 0 || number >= CChip::kEngines)
                ThrowLineError(kBadEngine);
            CMicroEngine& engine = chip.GetEngine(number);
            for (;;) {
                line = ReadLine();
                if (StartsWith(line, "# End Engine History"))
                    break;
                if (StartsWith(line, "# Start Thread History ")) {
                    int context;
                    if (!number_after(line, "# Start Thread History ", context))
                        ThrowLineError(kNoContext);
                    // An engine has four contexts, numbered 0 to 3. The writer loops over the same
                    // four.
                    if (context < 0 || context > 3)
                        ThrowLineError(kBadContext);
                    for (;;) {
                        line = ReadLine();
                        if (StartsWith(line, "# End Thread History"))
                            break;
                        std::string key, value;
                        SplitKeyValue(line, key, value);
                        if (key == "DISPLAYED")
                            chip.ThreadHistory().SetThreadDisplayed(number, context,
                                                                    ReadBool(value, kBadAttributeBoolean));
                        else if (key == "LABELS_DISPLAYED")
                            chip.ThreadHistory().SetLabelsDisplayed(number, context,
                                                                    ReadBool(value, kBadAttributeBoolean));
                        else if (key == "REFERENCES_DISPLAYED")
                            chip.ThreadHistory().SetReferencesDisplayed(
                                number, context, ReadBool(value, kBadAttributeBoolean));
                        else
                            ThrowLineError(kBadAttribute);
                    }
                    continue;
                }
                std::string key, value;
                SplitKeyValue(line, key, value);
                if (key != "HISTORY_LABEL")
                    ThrowLineError(kBadAttribute);
                // Labels are added through the finder of the engine itself, which is why the
                // engine was looked up although the flags need just its number.
                chip.ThreadHistory().Engine(number).Labels().AddLabel(value, engine.HistoryLabelFinder());
            }
        } else {
            ThrowLineError(kBadContent);
        }
    }
}

// Collects one breakpoint's lines in whatever order they come and checks them at its end line.
// Engine and line number are required and -1 marks them as not given. The chip name may be left
// out: an empty name is then looked up, which fits the writer, since it omits the line for a chip
// without a name.
void COptionsFileMgr::ReadLocationBreakpoints()
{
    CLocationBreakpointList& list = workspace_->breakpoints;
    for (;;) {
        std::string line = ReadLine();
        if (StartsWith(line, "# End Location Breakpoint List") || StartsWith(line, "# End BreakpointList"))
            break;
        if (!StartsWith(line, "# Begin Breakpoint"))
            ThrowLineError(kBadContent);
        std::string chip_name;
        int engine = -1, number = -1, mask = 0;
        bool contexts = false, disabled = false;
        for (;;) {
            line = ReadLine();
            if (StartsWith(line, "# End Breakpoint"))
                break;
            std::string key, value;
            SplitKeyValue(line, key, value);
            if (key == "CHIP_NAME") {
                chip_name = value;
            } else if (key == "MICROENGINE_NUMBER") {
                engine = ReadDecimal(value);
                if (engine < 0 || engine >= CChip::kEngines)
                    ThrowLineError(kBadEngine);
            } else if (key == "CONTEXT_NUMBER") {
                int context = ReadDecimal(value);
                if (context < 0 || context > 3)
                    ThrowLineError(kBadContext);
                // Each CONTEXT_NUMBER line adds one bit, so lines for 0 and 2 give 1 | 4 = 5. The
                // separate flag tells whether there was such a line; without one the breakpoint
                // keeps the contexts it was created with.
                mask |= 1 << context;
                contexts = true;
            } else if (key == "LINE_NUMBER") {
                number = ReadDecimal(value);
                if (number < 0)
                    ThrowLineError("Invalid negative value for breakpoint line number.");
            } else if (key == "ENABLED") {
                disabled = !ReadBool(value, "Invalid value for breakpoint enabled state.");
            } else {
                ThrowLineError(kBadAttribute);
            }
        }
        if (engine < 0)
            ThrowLineError(kNoEngine);
        if (number < 0)
            ThrowLineError("Missing line number in breakpoint data.");
        CMicroEngine& me = FindChip(chip_name)->GetEngine(engine);
        CLocationBreakpoint* bp;
        // The list has to be asked first, because ToggleBreakpoint on a place that already has a
        // breakpoint would not add one. The second Find fetches the breakpoint just made. When
        // there is still none, the entry is skipped without an error and the remaining ones are
        // read.
        if (!list.Find(&me, number, bp)) {
            bool set;
            list.ToggleBreakpoint(&me, number, set);
            list.Find(&me, number, bp);
        }
        if (!bp)
            continue;
        if (contexts)
            bp->SetContexts(mask);
        if (disabled)
            list.ToggleEnable(&me, bp->line);
    }
    // Building the list from the file is not a change by the user. WriteOptionsFile clears the
    // same flag after a successful save.
    list.modified = false;
}

// Reads the section that says what a watch belongs to. The caller has already consumed the heading
// and passes it as opening; it must be one of the five known headings, because whatever is not
// recognized is taken as Rdybus. The scope is set after the end line, when the needed parts are
// known.
void COptionsFileMgr::ReadWatchScope(CDataWatch& watch, const std::string& opening)
{
    std::string chip_name;
    int engine = -1, context = -1;
    const char* end;
    // The kinds are numbered so that a comparison tells which keys fit: 1 context, 2 engine, 3
    // chip, 4 Fbus, 5 Rdybus. Kinds up to 3 take a chip name, kinds up to 2 also an engine number,
    // and kind 1 also a context. A new kind in between would break these tests.
    int kind;
    if (StartsWith(opening, "# Begin Chip "))
        end = "# End Chip", kind = 3;
    else if (StartsWith(opening, "# Begin MicroEngine "))
        end = "# End MicroEngine", kind = 2;
    else if (StartsWith(opening, "# Begin Context "))
        end = "# End Context", kind = 1;
    else if (StartsWith(opening, "# Begin Fbus "))
        end = "# End Fbus", kind = 4;
    else
        end = "# End Rdybus", kind = 5;
    CQzBus* fbus = nullptr;
    CRdybus* rdybus = nullptr;
    bool chip_named = false;
    for (;;) {
        std::string line = ReadLine();
        if (StartsWith(line, end))
            break;
        std::string key, value;
        SplitKeyValue(line, key, value);
        if (key == "CHIP_NAME" && kind <= 3) {
            chip_name = value;
            chip_named = true;
            // The result is not used. Looking the name up here refuses an unknown chip while its
            // own line is the current one, not later at the end line.
            if (kind == 3)
                FindChip(chip_name);
        } else if (key == "MICROENGINE_NUMBER" && kind <= 2) {
            engine = ReadDecimal(value);
            if (engine < 0 || engine >= CChip::kEngines)
                ThrowLineError(kBadEngine);
        } else if (key == "CONTEXT_NUMBER" && kind == 1) {
            context = ReadDecimal(value);
            if (context < 0 || context > 3)
                ThrowLineError(kBadContext);
        } else if (key == "FBUS_NAME" && kind == 4) {
            if (!project_->QzBusMgr().FindBus(value, fbus))
                ThrowLineError("ZE Rav name not found in project.");
        } else if (key == "RDYBUS_NAME" && kind == 5) {
            if (!project_->FindRdybus(value, rdybus))
                ThrowLineError("Rdybus name not found in project.");
        } else {
            ThrowLineError(kBadAttribute);
        }
    }
    // Chip and bus scopes without a name leave the watch as it is. Engine and context scopes are
    // refused when a number was not given, since -1 must not reach GetEngine or GetThread.
    switch (kind) {
    case 3:
        if (chip_named)
            watch.SetChipScope(FindChip(chip_name));
        break;
    case 2:
        if (engine < 0)
            ThrowLineError(kNoEngine);
        watch.SetEngineScope(&FindChip(chip_name)->GetEngine(engine));
        break;
    case 1:
        if (engine < 0)
            ThrowLineError(kNoEngine);
        if (context < 0)
            ThrowLineError(kNoContext);
        watch.SetThreadScope(&FindChip(chip_name)->GetThread(engine, context));
        break;
    case 4:
        if (fbus)
            watch.SetFbusScope(fbus);
        break;
    default:
        if (rdybus)
            watch.SetRdybusScope(rdybus);
        break;
    }
}

// Fills the list of data watches from two forms: a single DATA_ELEMENT_NAME line, which gives a
// watch with a text and nothing else, and a "# Start Data Watch" section, which can add a scope,
// flags and break settings. The writer uses just the second form.
void COptionsFileMgr::ReadDataWatches()
{
    CDataWatchList& list = workspace_->data_watches;
    for (;;) {
        std::string line = ReadLine();
        if (StartsWith(line, "# End Data Watches"))
            return;
        if (!StartsWith(line, "# Start Data Watch")) {
            std::string key, value;
            SplitKeyValue(line, key, value);
            if (key != "DATA_ELEMENT_NAME")
                ThrowLineError(kBadAttribute);
            list.push_back(std::make_unique<CDataWatch>(value));
            continue;
        }
        CDataWatch* watch = nullptr;
        for (;;) {
            line = ReadLine();
            if (StartsWith(line, "# End Data Watch"))
                break;
            // Scope headings are recognized before the split, because they are not key and value
            // lines. The trailing blank belongs to the tested text, so the writer has to put it
            // there as well.
            bool scope = StartsWith(line, "# Begin Chip ") || StartsWith(line, "# Begin MicroEngine ") ||
                         StartsWith(line, "# Begin Context ") || StartsWith(line, "# Begin Fbus ") ||
                         StartsWith(line, "# Begin Rdybus ");
            std::string key, value;
            if (!scope)
                SplitKeyValue(line, key, value);
            if (!scope && key == "DATA_WATCH_NAME") {
                // The watch enters the list at once. The plain pointer stays valid while the list
                // grows, because the list holds unique_ptrs and moving those does not move the
                // watch. A second name in the same section starts another watch, and the lines
                // after it belong to that one.
                list.push_back(std::make_unique<CDataWatch>(value));
                watch = list.back().get();
                continue;
            }
            // Everything else belongs to a watch named before it.
            if (!watch)
                ThrowLineError(kBadContent);
            if (scope) {
                ReadWatchScope(*watch, line);
            } else if (key == "NUM_SUB_ELEMENTS") {
                // Must come before the BREAK_ON_SUBELEMENT_CHANGE lines, which set flags in what
                // is allocated here. The writer keeps that order.
                int count = ReadDecimal(value);
                if (count > kMaxSubElements)
                    ThrowLineError(kBadContent);
                watch->AllocSubElementFlags(count);
            } else if (key == "BREAK_ON_CHANGE") {
                // The value is not looked at: the line's presence switches the break on. For
                // sub-elements the value is the index, with one line for each flag that is set.
                watch->SetBreakOnChange(true);
            } else if (key == "BREAK_ON_SUBELEMENT_CHANGE") {
                watch->SetSubElementFlag(ReadDecimal(value), true);
            } else {
                ThrowLineError(kBadAttribute);
            }
        }
    }
}

// Reads one of the three memory watch lists. kind must be 0, 1 or 2, as it also indexes the table
// of end lines. A watch here stays in a local until its section ends and then moves into the list,
// so an entry broken off by an error is not added. The chip is the one scope accepted.
void COptionsFileMgr::ReadMemoryWatches(int kind)
{
    static const char* const ends[] = {"# End Sdram Watches", "# End Sram Watches",
                                       "# End Scratchpad Watches"};
    CDataWatchList& list = kind == 0   ? workspace_->sdram_watches
                           : kind == 1 ? workspace_->sram_watches
                                       : workspace_->scratchpad_watches;
    for (;;) {
        std::string line = ReadLine();
        if (StartsWith(line, ends[kind]))
            return;
        if (!StartsWith(line, "# Start Memory Watch"))
            ThrowLineError(kBadContent);
        std::unique_ptr<CDataWatch> watch;
        for (;;) {
            line = ReadLine();
            if (StartsWith(line, "# End Memory Watch"))
                break;
            if (StartsWith(line, "# Begin Chip ")) {
                if (!watch)
                    ThrowLineError(kBadContent);
                ReadWatchScope(*watch, line);
                continue;
            }
            std::string key, value;
            SplitKeyValue(line, key, value);
            if (key == "MEMORY_WATCH_NAME") {
                // A second name in the same section replaces the watch made before, together with
                // the scope and flags it had.
                watch = std::make_unique<CDataWatch>(value);
            } else if (key == "NUM_SUB_ELEMENTS") {
                if (!watch)
                    ThrowLineError(kBadContent);
                int count = ReadDecimal(value);
                if (count > kMaxSubElements)
                    ThrowLineError(kBadContent);
                watch->AllocSubElementFlags(count);
            } else {
                ThrowLineError(kBadAttribute);
            }
        }
        // A section without a MEMORY_WATCH_NAME has no watch to store, and a null entry in the
        // list would be dereferenced when the file is next written.
        if (!watch)
            ThrowLineError(kBadContent);
        list.push_back(std::move(watch));
    }
}

// Reads filters nested as filter, chip masks and engine mask. Chip names are kept as text and not
// looked up, unlike in the other sections, so a filter may name a chip that the project does not
// have without stopping the reading.
void COptionsFileMgr::ReadThreadFilters()
{
    auto& filters = workspace_->run_control.thread_filters;
    for (;;) {
        std::string line = ReadLine();
        if (StartsWith(line, "# End ThreadFilter List"))
            return;
        if (!StartsWith(line, "# Begin ThreadFilter "))
            ThrowLineError(kBadContent);
        filters.emplace_back(rest_after(line, "# Begin ThreadFilter "));
        // The reference holds as long as filters does not grow, which is until the next turn of
        // the outer loop. The one to the chip masks further down depends on filter.chips in the
        // same way.
        CThreadFilter& filter = filters.back();
        for (;;) {
            line = ReadLine();
            if (StartsWith(line, "# End ThreadFilter"))
                break;
            if (!StartsWith(line, "# Begin Chip Artifact Masks "))
                ThrowLineError(kBadContent);
            filter.chips.emplace_back();
            // The name comes from the heading. A CHIP_NAME line inside the section is also
            // accepted and then replaces it.
            CChipArtMasks& masks = filter.chips.back();
            masks.chip_name = rest_after(line, "# Begin Chip Artifact Masks ");
            for (;;) {
                line = ReadLine();
                if (StartsWith(line, "# End Chip Artifact Masks"))
                    break;
                if (StartsWith(line, "# Begin MicroEngine Context Mask ")) {
                    int engine;
                    if (!number_after(line, "# Begin MicroEngine Context Mask ", engine))
                        ThrowLineError(kNoEngine);
                    if (engine < 0 || engine >= CChip::kEngines)
                        ThrowLineError(kBadEngine);
                    // CONTEXT_MASK stands for two things, told apart by nesting: inside an engine
                    // section it is the mask of that engine, directly under the chip masks it is
                    // the mask of the chip. Masks are read as hexadecimal, as attr_hex writes
                    // them.
                    for (;;) {
                        line = ReadLine();
                        if (StartsWith(line, "# End MicroEngine Context Mask"))
                            break;
                        std::string key, value;
                        SplitKeyValue(line, key, value);
                        if (key != "CONTEXT_MASK")
                            ThrowLineError(kBadAttribute);
                        masks.engine_context_masks[static_cast<size_t>(engine)] =
                            static_cast<int>(ReadHex(value));
                    }
                    continue;
                }
                std::string key, value;
                SplitKeyValue(line, key, value);
                if (key == "CHIP_NAME")
                    masks.chip_name = value;
                else if (key == "CONTEXT_MASK")
                    masks.context_mask = static_cast<int>(ReadHex(value));
                else if (key == "MICROENGINE_MASK")
                    masks.microengine_mask = static_cast<int>(ReadHex(value));
                else
                    ThrowLineError(kBadAttribute);
            }
        }
    }
}

// Reads one of the go-to lists into run_control. Values are kept as text, even the addresses and
// cycles, and are appended in file order; repeated entries are kept.
void COptionsFileMgr::ReadGoToList(const char* end, const char* key_wanted, int which)
{
    CRunControlLists& r = workspace_->run_control;
    std::vector<std::string>& list = which == 0   ? r.goto_labels
                                     : which == 1 ? r.goto_addresses
                                                  : r.goto_cycles;
    for (;;) {
        std::string line = ReadLine();
        if (StartsWith(line, end))
            return;
        std::string key, value;
        SplitKeyValue(line, key, value);
        if (key != key_wanted)
            ThrowLineError(kBadAttribute);
        list.push_back(value);
    }
}

// Reads the numbered scripts. The text between the heading and "# End Script" is taken raw, so a
// script line that itself begins with "# End Script" would end the script early.
void COptionsFileMgr::ReadCommandScripts()
{
    for (;;) {
        std::string line = ReadLine();
        if (StartsWith(line, "# End Command Scripts"))
            return;
        if (!StartsWith(line, "# Start Script "))
            ThrowLineError(kBadContent);
        int number;
        // Numbers in the file count from 1 and the table counts from 0, so "# Start Script 1" goes
        // to entry 0. The range 1 to kEntries keeps number - 1 inside the table.
        if (!number_after(line, "# Start Script ", number))
            ThrowLineError("Missing script index.");
        if (number < 1 || number > CCommandScripts::kEntries)
            ThrowLineError("Invalid value for script index.");
        std::string name;
        // Files above version 2.0 have a name line right after the heading; in files up to 2.0 the
        // script text begins there and the name stays empty. Without this test the first command
        // of an old script would be taken for the name line.
        if (version_read_ > 2.0) {
            std::string key, value;
            line = ReadLine();
            // Split by hand at the first '=', so the name may be empty or contain '=' itself:
            // "SCRIPT_NAME = a=b" gives the name "a=b".
            size_t eq = line.find('=');
            if (eq == std::string::npos || TrimBlanks(line.substr(0, eq)) != "SCRIPT_NAME")
                ThrowLineError(kBadAttribute);
            name = TrimBlanks(line.substr(eq + 1));
        }
        // Empty lines of a script are kept. The writer ends the stored text
        // with one more line end, so the last line before the end is that one.
        std::vector<std::string> lines;
        for (;;) {
            // The argument makes this call differ from the others: a script's empty lines have to
            // come through, both to keep its layout and to find the extra line end dropped below.
            line = ReadLine(false);
            if (StartsWith(line, "# End Script"))
                break;
            while (!line.empty() && line.back() == '\r')
                line.pop_back();
            lines.push_back(line);
        }
        // Stored text "go\n" is written as "go\n" plus one line end and comes back as the lines
        // "go" and "". Dropping the last one gives "go\n" again, so repeated saving does not make
        // the script grow. Just one empty line is dropped; further ones belong to the script.
        if (!lines.empty() && lines.back().empty())
            lines.pop_back();
        std::string text;
        for (const std::string& l : lines)
            text += l + "\n";
        workspace_->scripts.Assign(number - 1, name, text);
    }
}

void COptionsFileMgr::ReadStatisticsOptions()
{
    for (;;) {
        std::string line = ReadLine();
        if (StartsWith(line, "# End Statistics Options"))
            return;
        std::string key, value;
        SplitKeyValue(line, key, value);
        if (key == "CUSTOM_STAT_STATE_NAME")
            workspace_->custom_stat_names.push_back(value);
        else if (key == "SHOW_CUSTOM_STATS_LIST")
            workspace_->show_custom_stats = ReadBool(
                value,
                "Invalid value for flag indicating whether user wants customized statistics list shown.");
        else
            ThrowLineError(kBadAttribute);
    }
}

// ---------------------------------------------------------------- simulation, hardware and ZE Rav sections

void COptionsFileMgr::ReadForeignModelOptions(const char* end1, const char* end2)
{
    // Reads the simulation mode and the paths and node names of the extensions. Most keys are
    // accepted in whatever order they come, but two modes tie the lines right after SIM_MODE to a
    // fixed sequence, which WriteForeignModelOptions keeps.
    CForeignModelOptions& f = workspace_->foreign_models;
    const std::string& dir = project_->GetDirectory();
    for (;;) {
        std::string line = ReadLine();
        if (StartsWith(line, end1) || StartsWith(line, end2))
            return;
        std::string key, value;
        SplitKeyValue(line, key, value);
        if (key == "SIM_MODE") {
            if (value == "NO_EXTENSION") {
                f.mode = CForeignModelOptions::kNoExtension;
            } else if (value == "LOCAL_EXTENSION") {
                f.mode = CForeignModelOptions::kLocalExtension;
            } else if (value == "REMOTE_EXTENSION") {
                // This mode is set together with its node and path, so the next two lines must be
                // REMOTE_EXT_NODE_NAME and REMOTE_EXT_DLL_PATH, in this order. In the other modes
                // the same two keys are read as ordinary lines further down.
                std::string k, node, path;
                SplitKeyValue(ReadLine(), k, node);
                if (k != "REMOTE_EXT_NODE_NAME")
                    ThrowLineError(kBadAttribute);
                SplitKeyValue(ReadLine(), k, path);
                if (k != "REMOTE_EXT_DLL_PATH")
                    ThrowLineError(kBadAttribute);
                f.SetRemoteExtension(PathFromFile(path), node, dir);
            } else if (value == "REMOTE_SIMULATION") {
                // The node line is consumed and checked before the application flag is looked at,
                // so the file is read alike with and without the flag. Without it the mode falls
                // back to no extension and the node name on this line is not stored.
                std::string k, node;
                SplitKeyValue(ReadLine(), k, node);
                if (k != "REMOTE_SIM_NODE_NAME")
                    ThrowLineError(kBadAttribute);
                if (AppFlags().remote_simulation)
                    f.SetRemoteSimulation(node);
                else
                    f.mode = CForeignModelOptions::kNoExtension;
            } else {
                ThrowLineError("Invalid value for simulation mode");
            }
        } else if (key == "LOCAL_EXT_DLL_PATH") {
            // An empty path adds no entry to the list. Several lines with this key add several
            // DLLs, in file order.
            if (!value.empty())
                f.AddLocalDll(PathFromFile(value), dir);
        } else if (key == "REMOTE_EXT_DLL_PATH") {
            f.SetExtensionDllPath(PathFromFile(value), dir);
        } else if (key == "REMOTE_EXT_NODE_NAME") {
            f.remote_ext_node = value;
        } else if (key == "REMOTE_SIM_NODE_NAME") {
            f.remote_sim_node = value;
        } else if (key == "USE_XSW_FOREIGN_MODEL") {
            f.use_xsw_foreign_model = ReadBool(value, kBadExtension);
        } else if (key == "XSW_CONFIG_STRING") {
            f.xsw_config = value;
        } else {
            ThrowLineError(kBadAttribute);
        }
    }
}

// Handles the layout of files before version 2.0. SIM_LOCAL and USE_EXTENSION each set the mode
// only when true, and false leaves it alone. If both are true, the one that comes later in the
// file decides.
void COptionsFileMgr::ReadOldSimulationConfiguration()
{
    CForeignModelOptions& f = workspace_->foreign_models;
    for (;;) {
        std::string line = ReadLine();
        if (StartsWith(line, "# End Simulation Configuration"))
            return;
        std::string key, value;
        SplitKeyValue(line, key, value);
        if (key == "SIM_LOCAL") {
            if (ReadBool(value, "Invalid value for 'sim local' boolean."))
                f.mode = CForeignModelOptions::kNoExtension;
        } else if (key == "DLL_PATH") {
            f.AddLocalDll(PathFromFile(value), project_->GetDirectory());
        } else if (key == "USE_EXTENSION") {
            if (ReadBool(value, kBadExtension))
                f.mode = CForeignModelOptions::kLocalExtension;
        } else if (key == "SIMULATION_NODE_NAME") {
            f.remote_sim_node = value;
        } else {
            ThrowLineError(kBadAttribute);
        }
    }
}

// Reads the separate extension section, which the writer does not produce; its content now goes
// into the foreign model options. SIMULATION_NODE_NAME is accepted here but has no effect.
void COptionsFileMgr::ReadSimulatorExtension()
{
    CForeignModelOptions& f = workspace_->foreign_models;
    for (;;) {
        std::string line = ReadLine();
        if (StartsWith(line, "# End Simulator Extension"))
            return;
        std::string key, value;
        SplitKeyValue(line, key, value);
        if (key == "DLL_PATH") {
            f.AddLocalDll(PathFromFile(value), project_->GetDirectory());
        } else if (key == "USE_EXTENSION") {
            if (ReadBool(value, kBadExtension))
                f.mode = CForeignModelOptions::kLocalExtension;
        } else if (key != "SIMULATION_NODE_NAME") {
            ThrowLineError(kBadAttribute);
        }
    }
}

// Reads how each chip is connected. The lines of an entry are collected first, so CHIP_NAME may
// stand before or after the connection line. Network and serial port each have two accepted keys.
// If an entry has several connection lines, the last one decides the kind.
void COptionsFileMgr::ReadHardwareConfiguration()
{
    for (;;) {
        std::string line = ReadLine();
        if (StartsWith(line, "# End Hardware Configuration"))
            return;
        if (!StartsWith(line, "# Begin Chip Hardware Configuration"))
            ThrowLineError(kBadContent);
        std::string chip_name, node, port;
        int kind = CHdwConnectionInfo::kNone, device = 0;
        for (;;) {
            line = ReadLine();
            if (StartsWith(line, "# End Chip Hardware Configuration"))
                break;
            std::string key, value;
            SplitKeyValue(line, key, value);
            if (key == "CONNECT_NETWORK" || key == "NODE_NAME")
                kind = CHdwConnectionInfo::kNetwork, node = value;
            else if (key == "CONNECT_SERIAL_PORT" || key == "COMM_PORT")
                kind = CHdwConnectionInfo::kSerialPort, port = value;
            else if (key == "CONNECT_RTOS_SERIAL")
                kind = CHdwConnectionInfo::kRtos, node = value;
            else if (key == "NO_CONNECTION")
                kind = CHdwConnectionInfo::kNone;
            else if (key == "CONNECT_PCI_BUS")
                kind = CHdwConnectionInfo::kPciDevice, device = ReadDecimal(value);
            else if (key == "CHIP_NAME")
                chip_name = value;
            else
                ThrowLineError(kBadAttribute);
        }
        CHdwConnectionInfo& info = FindChip(chip_name)->HardwareConnection();
        // Just the detail that belongs to the kind is copied. The others keep their earlier
        // values: a chip connected by serial port still has whatever node name was there before.
        info.kind = kind;
        if (kind == CHdwConnectionInfo::kSerialPort)
            info.port_name = port;
        if (kind == CHdwConnectionInfo::kNetwork || kind == CHdwConnectionInfo::kRtos)
            info.node_name = node;
        if (kind == CHdwConnectionInfo::kPciDevice)
            info.device_number = device;
    }
}

void COptionsFileMgr::ReadMacPortConfiguration()
{
    for (;;) {
        std::string line = ReadLine();
        if (StartsWith(line, "# End Mac Port Configuration"))
            return;
        if (!StartsWith(line, "# Start Chip Mac Port Configuration"))
            ThrowLineError(kBadContent);
        std::string chip_name;
        // A mask of 0 is a legal value, so it cannot also stand for "no mask given"; that needs a
        // flag of its own.
        bool have_mask = false;
        unsigned mask = 0;
        for (;;) {
            line = ReadLine();
            if (StartsWith(line, "# End Chip Mac Port Configuration"))
                break;
            std::string key, value;
            SplitKeyValue(line, key, value);
            if (key == "CHIP_NAME")
                chip_name = value;
            else if (key == "MAC_PORT_MASK")
                mask = ReadHex(value), have_mask = true;
            else
                ThrowLineError(kBadAttribute);
        }
        CChip* chip = FindChip(chip_name);
        // An entry without a mask leaves the chip's mask as it is.
        if (have_mask)
            chip->MacPortConfig().port_mask = static_cast<int>(mask);
    }
}

void COptionsFileMgr::ReadHardwareStartupOptions()
{
    for (;;) {
        std::string line = ReadLine();
        if (StartsWith(line, "# End Hardware Startup Options"))
            return;
        std::string key, value;
        SplitKeyValue(line, key, value);
        if (key == "LOAD_MICROCODE")
            workspace_->load_microcode =
                ReadBool(value, "Invalid boolean value for hardware startup option 'load microcode'.");
        else if (key == "ASSUME_UCODE_LOADED")
            workspace_->assume_ucode_loaded = ReadBool(value, kBadBoolean);
        else
            ThrowLineError(kBadAttribute);
    }
}

// Starts from a fresh polling object and replaces the workspace's one as a whole at the end. A key
// that is left out therefore goes back to its default and does not keep the value the workspace
// had.
void COptionsFileMgr::ReadHardwarePollingOptions()
{
    CThreadStatusPolling polling;
    for (;;) {
        std::string line = ReadLine();
        if (StartsWith(line, "# End Hardware Polling Options"))
            break;
        std::string key, value;
        SplitKeyValue(line, key, value);
        if (key == "POLL_INTERVAL") {
            char* end;
            long v = std::strtol(value.c_str(), &end, 10);
            // Both limits are included: 1000 and 120000 pass, 999 is refused. The upper limit also
            // keeps the value well within an int for the cast below.
            if (end == value.c_str() || v < 1000 || v > 120000)
                ThrowLineError("Bad value for hardware polling interval.");
            polling.interval = static_cast<int>(v);
        } else if (key == "POLL_ENABLED") {
            polling.enabled = ReadBool(value, "Invalid value for 'hardware polling enabled' boolean.");
        } else {
            ThrowLineError(kBadAttribute);
        }
    }
    workspace_->polling = polling;
}

// These settings belong to the project and not to the debug workspace. Values go through the
// setters one by one, so keys left out keep what the project has. Addresses and sizes are
// hexadecimal in the file.
void COptionsFileMgr::ReadPciTransactorConfiguration()
{
    CPciTransactorConfigInfo& p = project_->PciTransactorConfig();
    for (;;) {
        std::string line = ReadLine();
        if (StartsWith(line, "# End Pci Transactor Configuration Info"))
            return;
        std::string key, value;
        SplitKeyValue(line, key, value);
        if (key == "DEVICE1_ENABLE")
            p.SetDevice1Enable(ReadBool(value, kBadBoolean));
        else if (key == "SLAVE1_START_ADDR")
            p.SetSlave1StartAddr(ReadHex(value));
        else if (key == "SLAVE1_SIZE")
            p.SetSlave1Size(ReadHex(value));
        else if (key == "DEVICE2_ENABLE")
            p.SetDevice2Enable(ReadBool(value, kBadBoolean));
        else if (key == "SLAVE2_START_ADDR")
            p.SetSlave2StartAddr(ReadHex(value));
        else if (key == "SLAVE2_SIZE")
            p.SetSlave2Size(ReadHex(value));
        else
            ThrowLineError(kBadAttribute);
    }
}

// Reads either the data streams or the packet pools; the two sections have the same form and
// differ in their marker lines and in the list they fill. The file holds paths alone, and the
// content of each stream is loaded from its own file here.
void COptionsFileMgr::ReadStreamList(const char* end, const char* entry, const char* entry_end, bool pools)
{
    CDataStreamsMgr& mgr = project_->DataStreamsMgr();
    for (;;) {
        std::string line = ReadLine();
        if (StartsWith(line, end))
            return;
        if (!StartsWith(line, entry))
            ThrowLineError(kBadContent);
        std::string path;
        for (;;) {
            line = ReadLine();
            if (StartsWith(line, entry_end))
                break;
            std::string key, value;
            SplitKeyValue(line, key, value);
            if (key != "FILE_PATH")
                ThrowLineError(kBadAttribute);
            path = PathFromFile(value);
        }
        // An entry without a path is passed over like one that does not load, and the remaining
        // entries are still read. A port that names such a stream later is told so in
        // ReadPortStreams.
        std::unique_ptr<CDataStream> stream;
        // A file that does not load is reported by the loader and skipped.
        if (path.empty() || !mgr.LoadStreamFile(path, stream))
            continue;
        if (!pools) {
            mgr.streams.push_back(std::move(stream));
        } else if (auto* pool = dynamic_cast<CIpPacketPool*>(stream.get())) {
            stream.release();
            mgr.packet_pools.emplace_back(pool);
        }
    }
}

// Reads the settings shared by the buses, the logging options and then one section for each bus.
// Buses are found by name and not created here, so the project must already have them when its
// options are read.
void COptionsFileMgr::ReadQzBusSimulation()
{
    CQzBusMgr& mgr = project_->QzBusMgr();
    for (;;) {
        std::string line = ReadLine();
        if (StartsWith(line, "# End ZE Rav Simulation"))
            return;
        // Must be tested before the general "# Begin ZE Rav " below, which this heading also
        // begins with. In the other order "Logging Options" would be looked up as the name of a
        // bus.
        if (StartsWith(line, "# Begin ZE Rav Logging Options")) {
            for (;;) {
                line = ReadLine();
                if (StartsWith(line, "# End ZE Rav Logging Options"))
                    break;
                std::string key, value;
                SplitKeyValue(line, key, value);
                if (key == "ENABLE_LOGGING")
                    mgr.logging.enable_logging = ReadBool(value, kBadBoolean);
                else if (key == "LOG_FRAME_NUMBERS")
                    mgr.logging.log_frame_numbers = ReadBool(value, kBadBoolean);
                else if (key == "LOG_CYCLE_TIMES")
                    mgr.logging.log_cycle_times = ReadBool(value, kBadBoolean);
                else
                    ThrowLineError(kBadAttribute);
            }
            continue;
        }
        if (StartsWith(line, "# Begin ZE Rav ")) {
            CQzBus* bus;
            if (!mgr.FindBus(rest_after(line, "# Begin ZE Rav "), bus))
                ThrowLineError("Invalid ZE Rav name");
            ReadQzBus(*bus);
            continue;
        }
        std::string key, value;
        SplitKeyValue(line, key, value);
        if (key == "ENABLE_QZBUS_DEVICE_SIM")
            mgr.SetDeviceSimEnabled(ReadBool(value, kBadBoolean));
        else if (key == "RUN_UNBOUNDED")
            mgr.SetRunUnbounded(ReadBool(value, kBadBoolean));
        else if (key == "STOP_ON_RX_OVERFLOW")
            mgr.stop_on_rx_overflow = ReadBool(value, kBadBoolean);
        else if (key == "STOP_ON_TX_UNDERFLOW")
            mgr.stop_on_tx_underflow = ReadBool(value, kBadBoolean);
        else if (key == "AUTOSTART_PACKET_RECEIVE")
            mgr.autostart_packet_receive = ReadBool(value, kBadBoolean);
        else if (key == "POLL_QZBUS_STATUS")
            mgr.SetPollStatus(ReadBool(value, kBadBoolean));
        else if (key == "QZBUS_STATUS_POLL_INTERVAL")
            mgr.status_poll_interval = ReadDecimal(value);
        else
            ThrowLineError(kBadAttribute);
    }
}

// Reads one bus, adding a new device for each device section. "# End ZE Rav" is also the beginning
// of the end lines of devices and ports, so those readers have to consume their own end lines; one
// left over would end the bus early.
void COptionsFileMgr::ReadQzBus(CQzBus& bus)
{
    for (;;) {
        std::string line = ReadLine();
        if (StartsWith(line, "# Begin ZE Rav Device")) {
            // The device knows its bus from the start but is added to it only after it has been
            // read completely, so an error inside the section leaves no half-read device on the
            // bus.
            auto device = std::make_unique<CQzBusDevice>(&bus);
            ReadQzBusDevice(*device);
            bus.AddDevice(std::move(device));
            continue;
        }
        if (StartsWith(line, "# End ZE Rav"))
            break;
        std::string key, value;
        SplitKeyValue(line, key, value);
        if (key == "QZBUS_NAME")
            bus.SetName(value);
        else if (key == "STOP_SIM_AFTER_RX_PKTS")
            bus.SetStopAfterRx(ReadDecimal(value));
        else if (key == "STOP_SIM_AFTER_TX_PKTS")
            bus.SetStopAfterTx(ReadDecimal(value));
        else
            ThrowLineError(kBadAttribute);
    }
    // Cleared last, because setting the name and the limits and adding devices are all part of
    // loading and must not show up as changes.
    bus.modified = false;
}

// Reads the parameters of a single port, or those given for the ports of a device; the form is the
// same. Keys left out keep what p holds on entry, and both callers pass a fresh object. The marker
// is spelled "Ze Rav" here, unlike the "ZE Rav" around it, and WritePortParams uses the same
// spelling.
void COptionsFileMgr::ReadPortParams(CQzBusPortParams& p)
{
    for (;;) {
        std::string line = ReadLine();
        if (StartsWith(line, "# End Ze Rav Port Parameters"))
            return;
        std::string key, value;
        SplitKeyValue(line, key, value);
        if (key == "DATA_RATE")
            p.data_rate = ReadDecimal(value);
        else if (key == "RX_BUFFER_SIZE")
            p.rx_buffer_size = ReadDecimal(value);
        else if (key == "RX_RDY_THRESHOLD")
            p.rx_rdy_threshold = ReadDecimal(value);
        else if (key == "TX_BUFFER_SIZE")
            p.tx_buffer_size = ReadDecimal(value);
        else if (key == "TX_RDY_THRESHOLD")
            p.tx_rdy_threshold = ReadDecimal(value);
        else if (key == "TX_SEND_THRESHOLD")
            p.tx_send_threshold = ReadDecimal(value);
        else if (key == "RX_INTERPACKET_TIME")
            p.rx_interpacket_time = ReadDecimal(value);
        else if (key == "MAX_TX_PACKETS")
            p.max_tx_packets = ReadDecimal(value);
        else if (key == "FASTPORT")
            p.fast_port = ReadBool(value, kBadAttributeBoolean);
        else if (key == "TXRDY_OFF_WHEN_SEL")
            p.txrdy_off_when_sel = ReadBool(value, kBadAttributeBoolean);
        else
            ThrowLineError(kBadAttribute);
    }
}

// Reads one device. The parameters section must come before the port sections, because handing
// over the parameters is what makes the ports; each port section then changes one of them.
void COptionsFileMgr::ReadQzBusDevice(CQzBusDevice& device)
{
    for (;;) {
        std::string line = ReadLine();
        if (StartsWith(line, "# End ZE Rav Device"))
            break;
        if (StartsWith(line, "# Begin ZE Rav Device Parameters")) {
            CQzBusDeviceParams params;
            for (;;) {
                line = ReadLine();
                if (StartsWith(line, "# End ZE Rav Device Parameters"))
                    break;
                // Nested in the device's parameters, so these values apply to the device's ports
                // together. A port section can replace them for its own port later.
                if (StartsWith(line, "# Begin Ze Rav Port Parameters")) {
                    ReadPortParams(params.port_params);
                    continue;
                }
                std::string key, value;
                SplitKeyValue(line, key, value);
                if (key == "NUM_PORTS") {
                    params.num_ports = ReadDecimal(value);
                    // Checked before SetDeviceParams gets to see the number, so a damaged file
                    // cannot ask for a huge number of ports.
                    if (params.num_ports < 0 || params.num_ports > kMaxPorts)
                        ThrowLineError(kBadContent);
                } else if (key == "DEVICE_DESCRIP") {
                    params.description = value;
                } else {
                    ThrowLineError(kBadAttribute);
                }
            }
            device.SetDeviceParams(params);
            continue;
        }
        if (StartsWith(line, "# Begin ZE Rav Port ")) {
            // Ports exist only once the device's parameters made them.
            if (device.ports.empty())
                ThrowLineError("Missing attribute: number of ports ");
            // The number in the heading is an index into the ports just made. With two ports, 0
            // and 1 are accepted and 2 is refused. The writer puts port->number there, so a port's
            // number has to match its place in the list.
            int number;
            if (!number_after(line, "# Begin ZE Rav Port ", number) || number < 0 ||
                number >= static_cast<int>(device.ports.size()))
                ThrowLineError("Invalid ZE rav port number");
            ReadQzBusPort(*device.ports[static_cast<size_t>(number)]);
            continue;
        }
        std::string key, value;
        SplitKeyValue(line, key, value);
        if (key == "DEVICE_NUMBER")
            device.device_number = ReadDecimal(value);
        else if (key == "TEMPLATE_NAME")
            device.template_name = value;
        else
            ThrowLineError(kBadAttribute);
    }
    device.SetModified(false);
}

// Reads one port. "# End ZE Rav Port" is also how the end lines of the options, connections and
// streams sections begin, so each of those loops must take its own end line before control comes
// back to this test.
void COptionsFileMgr::ReadQzBusPort(CQzBusPort& port)
{
    const std::string& dir = project_->GetDirectory();
    for (;;) {
        std::string line = ReadLine();
        if (StartsWith(line, "# End ZE Rav Port"))
            break;
        if (StartsWith(line, "# Begin Ze Rav Port Parameters")) {
            // A fresh object is used, so keys left out of this section fall back to defaults and
            // not to the values the device gave the port.
            CQzBusPortParams params;
            ReadPortParams(params);
            port.SetParams(params);
        } else if (StartsWith(line, "# Begin ZE Rav Port Sim Options")) {
            // Works on a copy of the port's present options, so keys left out keep their values,
            // unlike the parameters above. The port sees the result in one step, through
            // ApplySimOptions.
            CQzBusPortSimOptions o = port.sim_options;
            for (;;) {
                line = ReadLine();
                if (StartsWith(line, "# End ZE Rav Port Sim Options"))
                    break;
                std::string key, value;
                SplitKeyValue(line, key, value);
                if (key == "RX_ENABLED")
                    o.rx_enabled = ReadBool(value, kBadAttributeBoolean);
                else if (key == "DISABLE_AFTER_RX_PKTS")
                    o.SetDisableAfterRx(ReadDecimal(value));
                else if (key == "STOP_AFTER_RX_PKTS")
                    o.SetStopAfterRx(ReadDecimal(value));
                else if (key == "DISABLE_AFTER_TX_PKTS")
                    o.SetDisableAfterTx(ReadDecimal(value));
                else if (key == "STOP_AFTER_TX_PKTS")
                    o.SetStopAfterTx(ReadDecimal(value));
                else if (key == "WRITE_TX_PKTS_TO_FILE")
                    o.SetTxLogFile(MakeRelativePath(PathFromFile(value), dir));
                else if (key == "WRITE_RX_PKTS_TO_FILE")
                    o.SetRxLogFile(MakeRelativePath(PathFromFile(value), dir));
                else
                    ThrowLineError(kBadAttribute);
            }
            port.ApplySimOptions(o);
        } else if (StartsWith(line, "# Begin ZE Rav Port Connections")) {
            CQzBusPortConnections& c = port.connections;
            // The flags and paths are collected first and applied after the end line, because what
            // to do with a path depends on flags that may come later in the section.
            bool rx = false, rx_dll = false, tx = false;
            std::string rx_path, tx_path;
            for (;;) {
                line = ReadLine();
                if (StartsWith(line, "# End ZE Rav Port Connections"))
                    break;
                if (StartsWith(line, "# Begin ZE Rav Port Streams")) {
                    ReadPortStreams(c.rx_streams);
                    continue;
                }
                std::string key, value;
                SplitKeyValue(line, key, value);
                // A flag that was true once stays true even if a later line says false. ReadBool
                // stands on the left of ||, so a bad value is still refused when the flag is
                // already set.
                if (key == "RX_CONNECTION")
                    rx = ReadBool(value, kBadAttributeBoolean) || rx;
                else if (key == "USE_RX_DLL")
                    rx_dll = ReadBool(value, kBadAttributeBoolean) || rx_dll;
                else if (key == "TX_CONNECTION")
                    tx = ReadBool(value, kBadAttributeBoolean) || tx;
                else if (key == "RX_DLL_FILE_PATH")
                    rx_path = PathFromFile(value);
                else if (key == "TX_DLL_FILE_PATH")
                    tx_path = PathFromFile(value);
                else
                    ThrowLineError(kBadAttribute);
            }
            // Three cases. Without a receive connection the path is still remembered, so the user
            // finds it again when connecting later. With one, USE_RX_DLL decides between the DLL
            // and the streams read above. Transmitting has just two cases, as it can go to a DLL
            // but not to streams.
            if (!rx) {
                c.rx_connected = false;
                c.SetRxDllPath(rx_path, dir);
            } else if (rx_dll) {
                c.SetRxDll(rx_path, dir);
            } else {
                c.UseRxStreams();
            }
            if (tx) {
                c.SetTxDll(tx_path, dir);
            } else {
                c.tx_connected = false;
                c.SetTxDllPath(tx_path, dir);
            }
        } else if (StartsWith(line, "# Begin ZE Rav Port Streams")) {
            // Here the streams stand directly under the port, without a connections section and so
            // without an RX_CONNECTION line. Whether the port receives is worked out from the
            // streams themselves: connected if they hold packets, not connected otherwise. The
            // writer puts the streams inside the connections section.
            ReadPortStreams(port.connections.rx_streams);
            if (port.connections.rx_streams.HasPackets())
                port.connections.UseRxStreams();
            else
                port.connections.rx_connected = false;
        } else {
            std::string key, value;
            SplitKeyValue(line, key, value);
            if (key == "TEMPLATE_NAME")
                port.SetName(value);
            else if (key == "ENABLED")
                port.enabled = ReadBool(value, kBadAttributeBoolean);
            else
                ThrowLineError(kBadAttribute);
        }
    }
    // The setters used above may mark the port as changed; what came from the file must not count
    // as a change.
    port.modified = false;
}

// Looks the streams up by name among those already loaded, so the data streams list must have been
// read before. The port's streams point at objects held by the project. An unknown name is
// reported but does not stop the reading.
void COptionsFileMgr::ReadPortStreams(CQzBusPortStreams& streams)
{
    for (;;) {
        std::string line = ReadLine();
        if (StartsWith(line, "# End ZE Rav Port Streams"))
            return;
        std::string key, value;
        SplitKeyValue(line, key, value);
        if (key == "STREAM_NAME") {
            CDataStream* stream;
            if (project_->DataStreamsMgr().FindStream(value, stream))
                streams.AddStream(stream);
            else  // said once, and the port keeps its other streams
                ErrorReporter().ReportText(LineErrorText(LoadString(IDS_STREAM_NOT_FOUND)));
        } else if (key == "SEQUENTIAL_PACKETS") {
            // The file counts packets from 1: the writer puts start_index + 1, so an index of 0 is
            // written as 1. The lower limit turns 0 and negative numbers into 1 instead of
            // refusing the file.
            streams.SetSequential(std::max(ReadDecimal(value), 1));
        } else if (key == "INTERLEAVED_PACKETS") {
            streams.SetInterleaved(std::max(ReadDecimal(value), 1));
        } else if (key == "RANDOM_PACKETS") {
            // The value of this key is not looked at; its presence selects the random order.
            streams.order = CQzBusPortStreams::kRandom;
        } else {
            ThrowLineError(kBadAttribute);
        }
    }
}

// ---------------------------------------------------------------- writing

bool COptionsFileMgr::WriteOptionsFile(CProject& project, const CDebugWorkspace& workspace)
{
    // Collects the whole text in memory and calls SaveText after the last section, so an error
    // while the sections are being put together comes before the save. The pointers set here are
    // what the Write methods work on, so these cannot be called on their own beforehand.
    project_ = &project;
    written_ = &workspace;
    path_ = PathOf(project);
    SaveCheck check = CheckFileWritable(path_);
    if (check == SaveCheck::kFailed)
        return false;
    // Declining counts as success: the caller gets true although nothing was written. The
    // breakpoints keep their modified flag, so they still count as unsaved.
    if (check == SaveCheck::kDeclined)
        return true;
    // text_ is a member and may still hold the text of an earlier save; the new sections would be
    // appended to it.
    text_.clear();
    try {
        WriteHeader(kTitle, kVersionWritten);
        WriteBlankLine();
        WriteLine("# Begin Options " + project.GetName());
        WriteBlankLine();
        WriteLine(attr("DEBUG_CONFIGURATION", workspace.debug_mode == 1 ? "HARDWARE" : "SIMULATION"));
        WriteHistoryOptions();
        if (!workspace.breakpoints.breakpoints.empty())
            WriteLocationBreakpoints();
        WriteDataWatches();
        WriteMemoryWatches();
        WriteGoToLists();
        if (!workspace.run_control.thread_filters.empty())
            WriteThreadFilters();
        WriteCommandScripts();
        WriteForeignModelOptions();
        WriteHardwareConfiguration();
        WriteMacPortConfiguration();
        WriteHardwareStartupOptions();
        WriteStatisticsOptions();
        WriteHardwarePollingOptions();
        WritePciTransactorConfiguration();
        // The stream lists must be written before the ZE Rav section. Its ports refer to streams
        // by name, and the reader finds only those it has already loaded.
        WriteStreamLists();
        WriteQzBusSimulation();
        WriteLine("# End Options");
        SaveText();
    } catch (const CFatalError& error) {
        ErrorReporter().ReportFatalError(error);
        return false;
    }
    // Reached only when the save went through. The cast changes this one flag in a workspace
    // otherwise treated as read-only, so the object passed in must not itself be defined const.
    const_cast<CDebugWorkspace&>(workspace).breakpoints.modified = false;
    return true;
}

// Writes the general settings first and then a section for each chip, with its engines, their
// threads and its queues. Engines and threads are written even when nothing is set for them.
void COptionsFileMgr::WriteHistoryOptions()
{
    const CDebugWorkspace& w = *written_;
    WriteBlankLine();
    WriteLine("# Start History Options");
    WriteLine(attr_bool("CODE_LABEL_DISPLAY_ENABLED", w.thread_history.code_label_display));
    WriteLine(attr_bool("REFERENCE_DISPLAY_ENABLED", w.thread_history.reference_display));
    WriteLine(attr_bool("HISTORY_COLLECTING_ENABLED", w.history_collecting));
    WriteLine(attr_bool("THREAD_HISTORY_ENABLED", w.thread_history.enabled));
    WriteLine(attr_bool("QUEUE_HISTORY_ENABLED", w.queue_history.enabled));
    WriteLine(attr("NUM_HISTORY_CYCLES", w.history_cycles));
    // The three start and stop values come from the thread history alone. ReadHistoryOptions gives
    // them to both histories, so the queue history needs no lines of its own.
    WriteLine(attr_bool("START_AT_CYCLE", w.thread_history.start_at_cycle));
    WriteLine(attr_bool("STOP_WHEN_DONE", w.thread_history.stop_when_done));
    WriteLine(attr("CYCLE_TO_START_AT", w.thread_history.start_cycle));
    WriteLine(attr("CHIP_NAME", w.history_chip ? w.history_chip->GetName() : std::string()));
    for (const auto& chip : project_->Chips()) {
        WriteBlankLine();
        WriteLine("# Begin Chip " + chip->GetName());
        for (int e = 0; e < CChip::kEngines; ++e) {
            WriteBlankLine();
            WriteLine(Format("# Start Engine History %d", e));
            for (const std::string& label : chip->ThreadHistory().Engine(e).Labels().names)
                WriteLine(attr("HISTORY_LABEL", label));
            for (int t = 0; t < 4; ++t) {
                // Threads are stored by engine and then by context, both counted from 0, which are
                // also the numbers in the two headings around these lines.
                const CThreadHistoryFlags& flags =
                    chip->ThreadHistory().threads[static_cast<size_t>(e)][static_cast<size_t>(t)];
                WriteBlankLine();
                WriteLine(Format("# Start Thread History %d", t));
                WriteLine(attr_bool("DISPLAYED", flags.displayed));
                WriteLine(attr_bool("LABELS_DISPLAYED", flags.labels_displayed));
                WriteLine(attr_bool("REFERENCES_DISPLAYED", flags.references_displayed));
                WriteLine("# End Thread History");
            }
            WriteLine("# End Engine History");
        }
        for (const auto& queue : chip->QueueHistory().queues) {
            WriteBlankLine();
            // The trailing blank is part of what ReadChipHistory looks for. Without it the line
            // would no longer match and the whole file would be refused.
            WriteLine("# Start Queue History ");
            // The name has to be the first line of the section, since the reader refuses settings
            // that come before it.
            WriteLine(attr("QUEUE_NAME", queue->display_name));
            WriteLine(attr_bool("DISPLAYED", queue->displayed));
            if (queue->has_breakpoint) {
                // The state goes into the key and the threshold into the value. A queue without a
                // breakpoint gets none of these three lines, and the reader then sets none.
                WriteLine(attr(queue->breakpoint.enabled ? "BREAKPOINT_ENABLED" : "BREAKPOINT_DISABLED",
                               queue->breakpoint.threshold));
                WriteLine(attr_bool("BREAK_IF_RISES_TO", queue->breakpoint.break_if_rises_to));
                WriteLine(attr_bool("BREAK_IF_FALLS_BELOW", queue->breakpoint.break_if_falls_below));
            }
            WriteLine("# End Queue History");
        }
        WriteLine("# End Chip");
    }
    WriteLine("# End History Options");
}

void COptionsFileMgr::WriteLocationBreakpoints()
{
    WriteBlankLine();
    WriteLine("# Begin Location Breakpoint List");
    for (const auto& bp : written_->breakpoints.breakpoints) {
        WriteBlankLine();
        WriteLine("# Begin Breakpoint");
        const std::string& chip = bp->engine->GetChip()->GetName();
        // A chip without a name gets no line. The reader starts from an empty chip name and looks
        // that up, so both cases end at the same chip.
        if (!chip.empty())
            WriteLine(attr("CHIP_NAME", chip));
        WriteLine(attr("MICROENGINE_NUMBER", bp->engine->GetNumber()));
        WriteLine(attr("LINE_NUMBER", bp->line));
        WriteLine(attr_bool("ENABLED", bp->enabled));
        // Contexts are listed only when the breakpoint is limited to some of them: a mask of 5
        // gives lines for 0 and 2. No such line means that it applies to each of the four.
        if (!bp->all_contexts)
            for (int c = 0; c < 4; ++c)
                if (bp->context_mask & (1 << c))
                    WriteLine(attr("CONTEXT_NUMBER", c));
        WriteLine("# End Breakpoint");
    }
    WriteLine("# End Location Breakpoint List");
}

// Writes each watch with its scope, if it has one, and its break settings. A watch without a scope
// gets no scope section, which reads back as no scope. The blanks at the end of the scope headings
// are needed, as the reader's prefixes contain them.
void COptionsFileMgr::WriteDataWatches()
{
    WriteBlankLine();
    WriteLine("# Start Data Watches");
    for (const auto& w : written_->data_watches) {
        WriteBlankLine();
        WriteLine("# Start Data Watch");
        WriteLine(attr("DATA_WATCH_NAME", w->GetText()));
        if (const CThread* t = w->ScopeThread()) {
            WriteBlankLine();
            WriteLine("# Begin Context ");
            WriteLine(attr("CHIP_NAME", t->GetChip()->GetName()));
            WriteLine(attr("MICROENGINE_NUMBER", t->GetEngine()->GetNumber()));
            WriteLine(attr("CONTEXT_NUMBER", t->GetContext()));
            WriteLine("# End Context");
        } else if (const CMicroEngine* e = w->ScopeEngine()) {
            WriteBlankLine();
            WriteLine("# Begin MicroEngine ");
            WriteLine(attr("CHIP_NAME", e->GetChip()->GetName()));
            WriteLine(attr("MICROENGINE_NUMBER", e->GetNumber()));
            WriteLine("# End MicroEngine");
        } else if (const CChip* c = w->ScopeChip()) {
            WriteBlankLine();
            WriteLine("# Begin Chip ");
            WriteLine(attr("CHIP_NAME", c->GetName()));
            WriteLine("# End Chip");
        } else if (const CQzBus* f = w->ScopeFbus()) {
            WriteBlankLine();
            WriteLine("# Begin Fbus ");
            WriteLine(attr("FBUS_NAME", f->name));
            WriteLine("# End Fbus");
        } else if (const CRdybus* r = w->ScopeRdybus()) {
            WriteBlankLine();
            WriteLine("# Begin Rdybus ");
            WriteLine(attr("RDYBUS_NAME", r->name));
            WriteLine("# End Rdybus");
        }
        // The count is written first, because the reader makes room for the flags from it. With
        // sub-elements, one line is written for each flagged index; the break on the whole value
        // is written only when the count is 0.
        WriteLine(attr("NUM_SUB_ELEMENTS", w->GetSubElementCount()));
        if (w->GetSubElementCount() > 0) {
            for (int i = 0; i < w->GetSubElementCount(); ++i)
                if (w->GetSubElementFlag(i))
                    WriteLine(attr("BREAK_ON_SUBELEMENT_CHANGE", i));
        } else if (w->GetBreakOnChange()) {
            // The reader takes the presence of the key as the setting and ignores this value. A
            // watch that does not break gets no line at all, since writing another value here
            // would still switch it on.
            WriteLine(attr("BREAK_ON_CHANGE", "ENABLED"));
        }
        WriteLine("# End Data Watch");
    }
    WriteLine("# End Data Watches");
}

void COptionsFileMgr::WriteMemoryWatches()
{
    // Lists and names go together by index, in the order of the kinds that ReadMemoryWatches
    // takes: Sdram, Sram, Scratchpad.
    const CDataWatchList* lists[] = {&written_->sdram_watches, &written_->sram_watches,
                                     &written_->scratchpad_watches};
    static const char* const names[] = {"Sdram", "Sram", "Scratchpad"};
    for (int k = 0; k < 3; ++k) {
        WriteBlankLine();
        WriteLine(Format("# Start %s Watches", names[k]));
        for (const auto& w : *lists[k]) {
            WriteBlankLine();
            WriteLine("# Start Memory Watch");
            WriteLine(attr("MEMORY_WATCH_NAME", w->GetText()));
            WriteBlankLine();
            WriteLine("# Begin Chip ");
            // The chip section is written even when the watch has no chip, with an empty name in
            // it.
            const CChip* chip = chip_of(*w);
            WriteLine(attr("CHIP_NAME", chip ? chip->GetName() : std::string()));
            WriteLine("# End Chip");
            WriteLine(attr("NUM_SUB_ELEMENTS", w->GetSubElementCount()));
            WriteLine("# End Memory Watch");
        }
        WriteLine(Format("# End %s Watches", names[k]));
    }
}

void COptionsFileMgr::WriteGoToLists()
{
    const CRunControlLists& r = written_->run_control;
    // The entries are references to the workspace's own lists, so the table copies nothing and is
    // good only for this call. The names complete the markers and the keys are the ones ReadBody
    // passes to ReadGoToList.
    struct List {
        const std::vector<std::string>& entries;
        const char* name;
        const char* key;
    } lists[] = {{r.goto_labels, "Labels", "LABEL"},
                 {r.goto_addresses, "Addresses", "MICRO_ADDR"},
                 {r.goto_cycles, "Cycles", "CYCLE"}};
    for (const List& l : lists) {
        // An empty list gets no section; on reading, a list whose section is absent just stays as
        // it was.
        if (l.entries.empty())
            continue;
        WriteBlankLine();
        WriteLine(Format("# Begin GoTo %s", l.name));
        for (const std::string& e : l.entries)
            WriteLine(attr(l.key, e));
        WriteLine(Format("# End GoTo %s", l.name));
    }
}

// The chip name stands in the heading alone, where the reader takes it from. The key CONTEXT_MASK
// appears at two levels, first for the chip and then inside each engine section, so the nesting
// must be kept for the reader to tell them apart.
void COptionsFileMgr::WriteThreadFilters()
{
    WriteBlankLine();
    WriteLine("# Begin ThreadFilter List");
    for (const CThreadFilter& filter : written_->run_control.thread_filters) {
        WriteBlankLine();
        WriteLine("# Begin ThreadFilter " + filter.name);
        for (const CChipArtMasks& masks : filter.chips) {
            WriteBlankLine();
            WriteLine("# Begin Chip Artifact Masks " + masks.chip_name);
            WriteLine(attr_hex("CONTEXT_MASK", static_cast<unsigned>(masks.context_mask)));
            WriteLine(attr_hex("MICROENGINE_MASK", static_cast<unsigned>(masks.microengine_mask)));
            // One section for each of the engines 0 to 5, written even for a mask of 0. The
            // numbers must stay below CChip::kEngines, or the reader refuses the file.
            for (int e = 0; e < 6; ++e) {
                WriteBlankLine();
                WriteLine(Format("# Begin MicroEngine Context Mask %d", e));
                WriteLine(attr_hex("CONTEXT_MASK", static_cast<unsigned>(
                                                       masks.engine_context_masks[static_cast<size_t>(e)])));
                WriteLine("# End MicroEngine Context Mask");
            }
            WriteLine("# End Chip Artifact Masks");
        }
        WriteLine("# End ThreadFilter");
    }
    WriteLine("# End ThreadFilter List");
}

// Writes the assigned scripts only, so the numbers can have gaps: entries 0 and 3 become scripts 1
// and 4, and the reader puts them back into entries 0 and 3.
void COptionsFileMgr::WriteCommandScripts()
{
    WriteBlankLine();
    WriteLine("# Start Command Scripts");
    for (int i = 0; i < CCommandScripts::kEntries; ++i) {
        if (!written_->scripts.IsAssigned(i))
            continue;
        const CCommandScripts::Entry& script = written_->scripts.GetScript(i);
        WriteBlankLine();
        WriteLine(Format("# Start Script %d", i + 1));
        WriteLine(attr("SCRIPT_NAME", script.name));
        // The text as stored, then one line end.
        text_ += script.text;
        // Keeps the end line on a line of its own even when the script does not end with a line
        // end: "run" becomes "run\n# End Script". If the text does end with one, this adds an
        // empty line that the reader drops again.
        WriteBlankLine();
        WriteLine("# End Script");
    }
    WriteLine("# End Command Scripts");
}

void COptionsFileMgr::WriteForeignModelOptions()
{
    // Writes the settings of the other modes next to those of the current one, so that DLL paths
    // and node names survive a change of mode. The lambdas write the shared groups, whose order
    // differs from mode to mode.
    const CForeignModelOptions& f = written_->foreign_models;
    WriteBlankLine();
    WriteLine("# Start Foreign Model Options");
    auto local_dlls = [&] {
        for (const CFdskFile& dll : f.local_dlls)
            WriteLine(attr("LOCAL_EXT_DLL_PATH", dll.GetRelativePath()));
    };
    auto remote_ext = [&] {
        // Node first, then path: after REMOTE_EXTENSION the reader insists on this order.
        WriteLine(attr("REMOTE_EXT_NODE_NAME", f.remote_ext_node));
        WriteLine(attr("REMOTE_EXT_DLL_PATH", f.remote_ext_dll.GetRelativePath()));
    };
    auto xsw = [&] {
        WriteLine(attr_bool("USE_XSW_FOREIGN_MODEL", f.use_xsw_foreign_model));
        WriteLine(attr("XSW_CONFIG_STRING", f.xsw_config));
    };
    switch (f.mode) {
    case CForeignModelOptions::kNoExtension:
    case CForeignModelOptions::kLocalExtension:
        // The comparison with 0 relies on kNoExtension having that value, which must hold for the
        // mode to be written under its right name.
        WriteLine(attr("SIM_MODE", f.mode == 0 ? "NO_EXTENSION" : "LOCAL_EXTENSION"));
        local_dlls();
        remote_ext();
        WriteLine(attr("REMOTE_SIM_NODE_NAME", f.remote_sim_node));
        xsw();
        break;
    case CForeignModelOptions::kRemoteExtension:
        // remote_ext has to follow SIM_MODE directly, because the reader takes the next two lines
        // as node and path. Moving the local DLLs in front, as in the case above, would make the
        // file unreadable.
        WriteLine(attr("SIM_MODE", "REMOTE_EXTENSION"));
        remote_ext();
        local_dlls();
        WriteLine(attr("REMOTE_SIM_NODE_NAME", f.remote_sim_node));
        xsw();
        break;
    case CForeignModelOptions::kRemoteSimulation:
        // The node name must be the very next line, for the same reason.
        WriteLine(attr("SIM_MODE", "REMOTE_SIMULATION"));
        WriteLine(attr("REMOTE_SIM_NODE_NAME", f.remote_sim_node));
        local_dlls();
        remote_ext();
        break;
    default: break;
    }
    WriteLine("# End Foreign Model Options");
}

// Writes one entry for each chip with a single connection line, whose key tells the kind and whose
// value is the detail that kind needs. For NO_CONNECTION the reader does not look at the value.
void COptionsFileMgr::WriteHardwareConfiguration()
{
    WriteBlankLine();
    WriteLine("# Begin Hardware Configuration");
    for (const auto& chip : project_->Chips()) {
        const CHdwConnectionInfo& c = chip->GetHardwareConnection();
        WriteLine("# Begin Chip Hardware Configuration");
        WriteLine(attr("CHIP_NAME", chip->GetName()));
        switch (c.kind) {
        case CHdwConnectionInfo::kSerialPort: WriteLine(attr("CONNECT_SERIAL_PORT", c.port_name)); break;
        case CHdwConnectionInfo::kNetwork: WriteLine(attr("CONNECT_NETWORK", c.node_name)); break;
        case CHdwConnectionInfo::kNone: WriteLine(attr("NO_CONNECTION", "TRUE")); break;
        case CHdwConnectionInfo::kRtos: WriteLine(attr("CONNECT_RTOS_SERIAL", c.node_name)); break;
        case CHdwConnectionInfo::kPciDevice: WriteLine(attr("CONNECT_PCI_BUS", c.device_number)); break;
        default: break;
        }
        WriteLine("# End Chip Hardware Configuration");
    }
    WriteLine("# End Hardware Configuration");
}

void COptionsFileMgr::WriteMacPortConfiguration()
{
    WriteBlankLine();
    WriteLine("# Start Mac Port Configuration");
    for (const auto& chip : project_->Chips()) {
        WriteLine("# Start Chip Mac Port Configuration");
        WriteLine(attr("CHIP_NAME", chip->GetName()));
        // The cast gives attr_hex the bit pattern of the mask; ReadMacPortConfiguration casts the
        // value back to int. A mask of 0 is written too and is read as a real 0.
        WriteLine(attr_hex("MAC_PORT_MASK", static_cast<unsigned>(chip->MacPortConfig().port_mask)));
        WriteLine("# End Chip Mac Port Configuration");
    }
    WriteLine("# End Mac Port Configuration");
}

void COptionsFileMgr::WriteHardwareStartupOptions()
{
    WriteBlankLine();
    WriteLine("# Begin Hardware Startup Options");
    WriteLine(attr_bool("LOAD_MICROCODE", written_->load_microcode));
    WriteLine(attr_bool("ASSUME_UCODE_LOADED", written_->assume_ucode_loaded));
    WriteLine("# End Hardware Startup Options");
}

void COptionsFileMgr::WriteStatisticsOptions()
{
    WriteBlankLine();
    WriteLine("# Begin Statistics Options");
    WriteLine(attr_bool("SHOW_CUSTOM_STATS_LIST", written_->show_custom_stats));
    for (const std::string& name : written_->custom_stat_names)
        WriteLine(attr("CUSTOM_STAT_STATE_NAME", name));
    WriteLine("# End Statistics Options");
}

// The interval is written as it stands, but the reader accepts only 1000 to 120000. Code that sets
// it must keep to that range, or the saved file cannot be read again.
void COptionsFileMgr::WriteHardwarePollingOptions()
{
    WriteBlankLine();
    WriteLine("# Begin Hardware Polling Options");
    WriteLine(attr_bool("POLL_ENABLED", written_->polling.enabled));
    WriteLine(attr("POLL_INTERVAL", written_->polling.interval));
    WriteLine("# End Hardware Polling Options");
}

void COptionsFileMgr::WritePciTransactorConfiguration()
{
    const CPciTransactorConfigInfo& p = project_->PciTransactorConfig();
    WriteBlankLine();
    WriteLine("# Begin Pci Transactor Configuration Info");
    WriteLine(attr_bool("DEVICE1_ENABLE", p.device1_enable));
    WriteLine(attr_hex("SLAVE1_START_ADDR", p.slave1_start_addr));
    WriteLine(attr_hex("SLAVE1_SIZE", p.slave1_size));
    WriteLine(attr_bool("DEVICE2_ENABLE", p.device2_enable));
    WriteLine(attr_hex("SLAVE2_START_ADDR", p.slave2_start_addr));
    WriteLine(attr_hex("SLAVE2_SIZE", p.slave2_size));
    WriteLine("# End Pci Transactor Configuration Info");
}

// Writes just the paths, relative to the project's directory; the content stays in the streams'
// own files. Both lists are written even when empty. The marker lines must stay the same as the
// ones ReadBody passes to ReadStreamList.
void COptionsFileMgr::WriteStreamLists()
{
    const CDataStreamsMgr& mgr = project_->DataStreamsMgr();
    const std::string& dir = project_->GetDirectory();
    WriteBlankLine();
    WriteLine("# Begin Data Streams List");
    for (const auto& s : mgr.streams) {
        WriteBlankLine();
        WriteLine("# Begin Data Stream");
        WriteLine(attr("FILE_PATH", MakeRelativePath(s->file_path, dir)));
        WriteBlankLine();
        WriteLine("# End Data Stream");
    }
    WriteBlankLine();
    WriteLine("# End Data Streams List");
    WriteBlankLine();
    WriteLine("# Begin Packet Pool List");
    for (const auto& s : mgr.packet_pools) {
        WriteBlankLine();
        WriteLine("# Begin Packet Pool");
        WriteLine(attr("FILE_PATH", MakeRelativePath(s->file_path, dir)));
        WriteBlankLine();
        WriteLine("# End Packet Pool");
    }
    WriteBlankLine();
    WriteLine("# End Packet Pool List");
}

// Used for the parameters of a device and again for each of its ports. The opening line is written
// here, while ReadPortParams expects its caller to have consumed it.
void COptionsFileMgr::WritePortParams(const CQzBusPortParams& p)
{
    WriteLine("# Begin Ze Rav Port Parameters");
    WriteLine(attr("DATA_RATE", p.data_rate));
    WriteLine(attr("RX_BUFFER_SIZE", p.rx_buffer_size));
    WriteLine(attr("RX_RDY_THRESHOLD", p.rx_rdy_threshold));
    WriteLine(attr("TX_BUFFER_SIZE", p.tx_buffer_size));
    WriteLine(attr("TX_RDY_THRESHOLD", p.tx_rdy_threshold));
    WriteLine(attr("TX_SEND_THRESHOLD", p.tx_send_threshold));
    WriteLine(attr("RX_INTERPACKET_TIME", p.rx_interpacket_time));
    WriteLine(attr("MAX_TX_PACKETS", p.max_tx_packets));
    WriteLine(attr_bool("FASTPORT", p.fast_port));
    WriteLine(attr_bool("TXRDY_OFF_WHEN_SEL", p.txrdy_off_when_sel));
    WriteLine("# End Ze Rav Port Parameters");
}

// Writes the settings of the bus manager, then each bus with its devices and their ports. The bus
// name is in the heading, where the reader looks it up in the project, so a renamed bus is found
// only if the project has the new name as well.
void COptionsFileMgr::WriteQzBusSimulation()
{
    const CQzBusMgr& mgr = project_->QzBusMgr();
    const std::string& dir = project_->GetDirectory();
    WriteLine("# Begin ZE Rav Simulation");
    WriteLine(attr_bool("ENABLE_QZBUS_DEVICE_SIM", mgr.device_sim_enabled));
    WriteLine(attr_bool("RUN_UNBOUNDED", mgr.run_unbounded));
    WriteLine(attr_bool("STOP_ON_RX_OVERFLOW", mgr.stop_on_rx_overflow));
    WriteLine(attr_bool("STOP_ON_TX_UNDERFLOW", mgr.stop_on_tx_underflow));
    WriteLine(attr_bool("AUTOSTART_PACKET_RECEIVE", mgr.autostart_packet_receive));
    WriteLine(attr_bool("POLL_QZBUS_STATUS", mgr.poll_status));
    WriteLine(attr("QZBUS_STATUS_POLL_INTERVAL", mgr.status_poll_interval));
    WriteLine("# Begin ZE Rav Logging Options");
    WriteLine(attr_bool("ENABLE_LOGGING", mgr.logging.enable_logging));
    WriteLine(attr_bool("LOG_FRAME_NUMBERS", mgr.logging.log_frame_numbers));
    WriteLine(attr_bool("LOG_CYCLE_TIMES", mgr.logging.log_cycle_times));
    WriteLine("# End ZE Rav Logging Options");
    for (const auto& bus : mgr.buses) {
        WriteBlankLine();
        WriteLine("# Begin ZE Rav " + bus->name);
        // A limit that is off has no line; the number alone switches it on when read. The same
        // goes for the limits and log files of the ports below.
        if (bus->stop_after_rx)
            WriteLine(attr("STOP_SIM_AFTER_RX_PKTS", bus->rx_stop_count));
        if (bus->stop_after_tx)
            WriteLine(attr("STOP_SIM_AFTER_TX_PKTS", bus->tx_stop_count));
        for (const auto& device : bus->devices) {
            WriteLine("# Begin ZE Rav Device");
            WriteLine(attr("DEVICE_NUMBER", device->device_number));
            WriteLine(attr("TEMPLATE_NAME", device->template_name));
            // The parameters have to be written before the ports, because NUM_PORTS is what gives
            // the reader the ports that the following sections fill.
            WriteLine("# Begin ZE Rav Device Parameters");
            WriteLine(attr("NUM_PORTS", device->params.num_ports));
            WriteLine(attr("DEVICE_DESCRIP", device->params.description));
            WritePortParams(device->params.port_params);
            WriteLine("# End ZE Rav Device Parameters");
            for (const auto& port : device->ports) {
                WriteLine(Format("# Begin ZE Rav Port %d", port->number));
                const CQzBusPortSimOptions& o = port->sim_options;
                WriteLine("# Begin ZE Rav Port Sim Options");
                WriteLine(attr_bool("RX_ENABLED", o.rx_enabled));
                // Disabling and stopping share one count, so at most one of the two lines is
                // written for each direction. If both flags were set, disabling would win.
                if (o.disable_after_rx)
                    WriteLine(attr("DISABLE_AFTER_RX_PKTS", o.rx_count));
                else if (o.stop_after_rx)
                    WriteLine(attr("STOP_AFTER_RX_PKTS", o.rx_count));
                if (o.disable_after_tx)
                    WriteLine(attr("DISABLE_AFTER_TX_PKTS", o.tx_count));
                else if (o.stop_after_tx)
                    WriteLine(attr("STOP_AFTER_TX_PKTS", o.tx_count));
                if (o.write_tx_log)
                    WriteLine(attr("WRITE_TX_PKTS_TO_FILE", MakeRelativePath(o.tx_log_file, dir)));
                if (o.write_rx_log)
                    WriteLine(attr("WRITE_RX_PKTS_TO_FILE", MakeRelativePath(o.rx_log_file, dir)));
                WriteLine("# End ZE Rav Port Sim Options");
                // Written although the device's parameters already came above: a port may differ
                // from its device, and the reader applies these later values to this port alone.
                WritePortParams(port->params);
                const CQzBusPortConnections& c = port->connections;
                WriteLine("# Begin ZE Rav Port Connections");
                WriteLine(attr_bool("RX_CONNECTION", c.rx_connected));
                WriteLine(attr_bool("USE_RX_DLL", c.rx_from_dll));
                WriteLine(attr("RX_DLL_FILE_PATH", c.rx_dll.GetRelativePath()));
                WriteLine("# Begin ZE Rav Port Streams");
                // Only the names are written. They have to match streams in the list written by
                // WriteStreamLists, or the reader reports them and leaves them out.
                for (const CDataStream* s : c.rx_streams.streams)
                    WriteLine(attr("STREAM_NAME", s->name));
                // The starting packet is kept from 0 and written from 1, so start_index 2 gives 3.
                // The order is written after the names, and an order that is neither sequential
                // nor interleaved is written as random.
                switch (c.rx_streams.order) {
                case CQzBusPortStreams::kSequential:
                    WriteLine(attr("SEQUENTIAL_PACKETS", c.rx_streams.start_index + 1));
                    break;
                case CQzBusPortStreams::kInterleaved:
                    WriteLine(attr("INTERLEAVED_PACKETS", c.rx_streams.start_index + 1));
                    break;
                default: WriteLine(attr("RANDOM_PACKETS", "TRUE")); break;
                }
                WriteLine("# End ZE Rav Port Streams");
                WriteLine(attr_bool("TX_CONNECTION", c.tx_connected));
                WriteLine(attr("TX_DLL_FILE_PATH", c.tx_dll.GetRelativePath()));
                WriteLine("# End ZE Rav Port Connections");
                WriteLine("# End ZE Rav Port");
            }
            WriteLine("# End ZE Rav Device");
        }
        WriteLine("# End ZE Rav");
    }
    WriteLine("# End ZE Rav Simulation");
}
