/*
 * Runs a simulated debug session by composing console lines and passing them to the interface
 * manager. StartSession sends a preamble, then EnsureModelReady creates the chips, loads
 * microcode, configures and enables the engines, and applies thread masks, scripts and
 * breakpoints. The run commands call EnsureModelReady again, and started_ and model_ready_ tell it
 * what is already done. Lines pass through ExecuteCommand, so with exporting_ set the same
 * sequence is written to a script file instead. Register, statistics and thread-status reads use
 * state handles, which must be released before the simulator is reset.
 */
#include "gui/debug/session/sim_debugger.h"

#include "gui/debug/chip.h"
#include "gui/debug/debug_records.h"
#include "gui/debug/elements/catalog.h"
#include "gui/debug/elements/element_services.h"
#include "gui/debug/elements/elements.h"
#include "gui/debug/elements/sim_accessors.h"
#include "gui/debug/session/console_text.h"
#include "gui/debug/session/session_strings.h"
#include "gui/shell/build/build_mgr.h"
#include "gui/shell/build/build_settings.h"
#include "gui/shell/core/error.h"
#include "gui/shell/core/host.h"
#include "gui/shell/core/strings.h"
#include "gui/shell/project/project.h"
#include "platform/output_file.h"
#include "platform/paths.h"

#include <cerrno>
#include <cstring>

namespace {

// The engine-enable register of the PCI unit, written through the core's
// bus-master requests.
constexpr uint32_t kEngineEnable = 0x4200007C;

// For chip "c0", size 4 and value 0x3F at kEngineEnable this gives amba_add_req("c0", 1,
// 0x4200007c, 4, 1, 0, 0, 0x3f); with its closing semicolon.
std::string AmbaRequest(const std::string& chip, uint32_t address, int size, uint32_t value)
{
    return Format("amba_add_req(\"%s\", 1, 0x%x, %d, 1, 0, 0x%x);", chip.c_str(), address, size, value);
}

// Nothing is put between the two parts, so dir must end in a slash: "/work/p/" and "./out/a.list"
// give "/work/p/out/a.list". An empty path stays empty and does not become the folder.
std::string AbsoluteIn(const std::string& dir, const std::string& path)
{
    if (path.empty() || path[0] == '/')
        return path;
    return dir + (path.rfind("./", 0) == 0 ? path.substr(2) : path);
}

}  // namespace

CSimDebugger::CSimDebugger(std::unique_ptr<CDiraInterfaceMgr> manager) : manager_(std::move(manager))
{
    // The call-back holds a plain pointer to this object, which owns the manager.
    manager_->on_simulator_reset = [this] { OnSimulatorReset(); };
}

CSimDebugger::~CSimDebugger()
{
    // Ended in the destructor's body, while the members that the reset call-back touches still
    // exist.
    manager_->EndSession();
}

void CSimDebugger::OnProjectOpened(CProject* project)
{
    project_ = project;
    manager_->OnProjectOpened(project);
    // The filter starts afresh with one default set of masks per chip. The masks carry a copy of
    // the chip's name, which later builds the command prefixes.
    filter_ = CThreadFilter();
    if (project)
        for (CChip* chip : project->ChipPointers()) {
            CChipArtMasks masks;
            masks.chip_name = chip->GetName();
            filter_.chips.push_back(masks);
        }
}

void CSimDebugger::OnProjectClosed()
{
    started_ = false;
    model_ready_ = false;
    silent_ = false;
    step_thread_ = nullptr;
    // The threads and engines go with the project; their handles went
    // with the session.
    signals_.clear();
    condition_codes_.clear();
    // The manager is told first, and the project pointer is dropped last.
    manager_->OnProjectClosed();
    project_ = nullptr;
}

void CSimDebugger::OnSimulatorReset()
{
    // With both flags down, the next EnsureModelReady goes through the start-up again instead of
    // taking its shortcut.
    started_ = false;
    model_ready_ = false;
}

// ---- which chips and engines take part ----------------------------------------

std::vector<CChip*> CSimDebugger::TakingPartChips() const
{
    std::vector<CChip*> out;
    // Without a project or build settings the list is empty, so loops over it do nothing. The
    // order is that of the project's chips, and enabled_engines_ depends on it.
    CBuildSettings* settings = project_ ? project_->GetBuildSettings() : nullptr;
    if (!settings)
        return out;
    for (CChip* chip : project_->ChipPointers())
        if (settings->HasLinkerSettingsForChip(chip))
            out.push_back(chip);
    return out;
}

std::vector<CSimDebugger::Setting> CSimDebugger::SettingsOf(CChip* chip) const
{
    std::vector<Setting> out;
    std::vector<CLinkerSettings*> list;
    // Needs an open project with build settings. The callers here take their chips from
    // TakingPartChips, which gives none without both.
    project_->GetBuildSettings()->GetLinkerSettingsForChip(list, chip);
    for (CLinkerSettings* l : list) {
        Setting s{chip, l, l->GetOutputFileName(project_->GetName(), project_->GetDirectory()), {}};
        for (int e = 0; e < CChip::kEngines; ++e)
            if (l->LinksEngine(e)) {
                // An engine that is linked but has no assembler settings still takes part, with an
                // empty listing path.
                CListSettings* a = l->GetEngineAssembler(e);
                s.engines.push_back(
                    {chip, e, a ? AbsoluteIn(project_->GetDirectory(), a->GetOutputFile()) : ""});
            }
        out.push_back(std::move(s));
    }
    return out;
}

bool CSimDebugger::EngineLoaded(const CMicroEngine& engine) const
{
    return manager_->IsEngineLoaded(&engine);
}

bool CSimDebugger::AnyEngineLoaded() const
{
    for (CChip* chip : TakingPartChips())
        for (const Setting& s : SettingsOf(chip))
            for (const Engine& e : s.engines)
                if (EngineLoaded(chip->GetEngine(e.number)))
                    return true;
    return false;
}

bool CSimDebugger::ModelLoaded()
{
    // True only if each chip taking part is in the simulation and each linked engine has its code.
    // With no chip taking part the answer is also true. The result is kept in model_ready_, so
    // asking this question changes state.
    bool loaded = true;
    for (CChip* chip : TakingPartChips()) {
        if (!chip->IsInSimulation())
            loaded = false;
        for (const Setting& s : SettingsOf(chip))
            for (const Engine& e : s.engines)
                if (!EngineLoaded(chip->GetEngine(e.number)))
                    loaded = false;
    }
    model_ready_ = loaded;
    return loaded;
}

// ---- commands ---------------------------------------------------------------

bool CSimDebugger::ExecuteCommand(const std::string& text, int timeout_ms, bool statistics_refresh)
{
    // Tested before the export branch, so "exit" is neither sent nor written to a script. Only the
    // exact text matches.
    if (text == "exit") {
        if (on_exit_request)
            on_exit_request();
        else
            AskUser(session_text::kNoExit, Buttons::Ok, BoxIcon::Information);
        return false;
    }
    if (exporting_) {
        // After one failed write the rest of the sequence runs on without writing, and
        // ExportStartupScript sees the flag at the end.
        if (export_failed_)
            return false;
        const std::string line = text + "\n";
        if (std::fwrite(line.data(), 1, line.size(), export_file_) != line.size()) {
            export_failed_ = true;
            ErrorReporter().ReportText(Format(session_text::kWriteFile, export_name_.c_str()));
            return false;
        }
        return true;
    }
    // The refresh setting holds for this one command. The earlier value is put back whether or not
    // the command succeeds.
    const bool previous = manager_->SetStatisticsRefresh(statistics_refresh);
    const bool ok = manager_->ExecuteCommand(text, timeout_ms);
    manager_->SetStatisticsRefresh(previous);
    return ok;
}

bool CSimDebugger::Send(const std::string& line, int timeout_ms)
{
    return ExecuteCommand(line, timeout_ms, true);
}

bool CSimDebugger::FileArgument(const std::string& path, std::string& argument, bool script_string)
{
    // The two forms differ in where the name will stand: directly on a console line, or inside the
    // quoted text of a cmd("...") call as LoadMacro writes it. The argument may be used only when
    // this returns true.
    if (script_string ? ScriptStringFileArgument(path, argument) : ConsoleFileArgument(path, argument))
        return true;
    ErrorReporter().ReportText(Format(session_text::kUnsafePath, path.c_str()));
    return false;
}

bool CSimDebugger::ExecuteScript(const std::string& file)
{
    // Always quoted: unquoted, a name could hold a word that the console
    // expands as a macro.
    std::string argument;
    if (!FileArgument(file, argument))
        return false;
    return ExecuteCommand("@" + argument, kScriptTimeoutMs, true);
}

bool CSimDebugger::CanSaveState() const
{
    return StateMayBeKept() && !manager_->IsBusy();
}

// The menus wait for the running command; a save asked for meanwhile
// queues behind it.
bool CSimDebugger::StateMayBeKept() const
{
    // No state is saved or restored while the core model is enabled, whatever the simulation's
    // condition.
    if (project_ && project_->StartupOptions().enable_corvex)
        return false;
    return manager_->IsSimulationInitialized();
}

bool CSimDebugger::SaveState(const std::string& file)
{
    if (!StateMayBeKept())
        return false;
    std::string argument;
    // A refused file name stops here, before a command is sent.
    return FileArgument(file, argument) && ExecuteCommand("save " + argument, kScriptTimeoutMs, true);
}

bool CSimDebugger::RestoreState(const std::string& file)
{
    if (!StateMayBeKept())
        return false;
    std::string argument;
    const int chips = project_ ? static_cast<int>(project_->Chips().size()) : 1;
    // The time allowed grows with the number of chips: 30000 ms for one, 60000 ms for two. Without
    // a project it counts as one chip.
    return FileArgument(file, argument) && ExecuteCommand("restore " + argument, 30000 * chips, true);
}

void CSimDebugger::SessionPreamble()
{
    // Needs an open project. Both a live start and an export begin with these lines, so a change
    // here alters the written scripts as well.
    Send("#define _FG_RUNNING");
    // An export only writes text, so the device simulation is left alone.
    if (!exporting_)
        manager_->PrepareDeviceSim();
    if (project_->QzBusMgr().device_sim_enabled)
        Send("#define _FG_DEVICE_SIM_ENABLED");
    // The project's folders, as far as the console's path syntax can name
    // them; ';' separates them.
    std::string path;
    for (std::string folder : platform::split_search_path(project_->GetSearchPath())) {
        // Trailing separators go, but the last character is kept so that the root folder survives:
        // "/src//" becomes "/src" and "/" stays "/".
        while (folder.size() > 1 && (folder.back() == '/' || folder.back() == '\\'))
            folder.pop_back();
        // A folder that the console can't name is reported and left out, and the remaining ones
        // are still sent.
        if (!IsSearchPathFolder(folder)) {
            ErrorReporter().ReportText(Format(session_text::kUnsafePath, folder.c_str()));
            continue;
        }
        path += (path.empty() ? "" : ";") + folder;
    }
    Send("path " + path);
}

bool CSimDebugger::StartSession()
{
    if (!project_)
        return false;
    // What was known of loaded code belongs to the previous session. It is forgotten before the
    // manager starts, so a failed start leaves no stale answer.
    model_ready_ = false;
    manager_->ClearLoadedEngines();
    // A new session may run a new simulator: handles are taken afresh.
    signals_.clear();
    condition_codes_.clear();
    if (!manager_->StartSession())
        return false;
    // Views are held back while the start-up's commands run, then brought up to date by one queued
    // update.
    manager_->SetUpdateViews(false);
    SessionPreamble();
    if (project_->StartupOptions().load_microcode_at_start)
        EnsureModelReady();
    manager_->SetUpdateViews(true);
    manager_->QueueViewsUpdate();
    return true;
}

void CSimDebugger::StopSession(bool quiet)
{
    // Statistics and status handles are given back first, while the simulation that issued them
    // has not yet been reset.
    ClearStatistics();
    ReleaseStatusHandles();
    manager_->ResetSimulation(quiet);
    started_ = false;
    model_ready_ = false;
}

void CSimDebugger::LoadMicrocode()
{
    LoadingStep(true);
}

void CSimDebugger::Reset()
{
    // With no engine loaded there is nothing to reset, and the command is not sent.
    if (!AnyEngineLoaded())
        return;
    Send("sim_reset", 30000 * static_cast<int>(project_->Chips().size()));
    // Reloads at once if the project asks for it. Otherwise the next run command brings the model
    // back through EnsureModelReady.
    if (project_->StartupOptions().load_microcode_at_start)
        EnsureModelReady();
}

bool CSimDebugger::CanRun() const
{
    return AnyEngineLoaded() && !manager_->IsBusy();
}

void CSimDebugger::Go()
{
    EnsureModelReady();
    Send(silent_ ? "go/silent -1" : "go -1");
}

void CSimDebugger::StepCycles(int count)
{
    EnsureModelReady();
    const char* word = silent_ ? "go/silent" : "go";
    // With a thread chosen, the line names the engine and context before the count. Context 1 and
    // count 5 give "go", the engine's state name followed by "/1", and then "5".
    if (step_thread_)
        Send(Format("%s %s/%d %d", word, step_thread_->GetEngine()->GetStateName().c_str(),
                    step_thread_->GetContext(), count));
    else
        Send(Format("%s %d", word, count));
}

void CSimDebugger::GotoCycle(int64_t cycle)
{
    EnsureModelReady();
    Send(Format("%s %lld", silent_ ? "goto/silent" : "goto", static_cast<long long>(cycle)));
}

void CSimDebugger::GotoLabels(const std::vector<std::string>& labels,
                              const std::vector<std::string>& addresses)
{
    EnsureModelReady();
    std::string text = silent_ ? "goto/silent" : "goto";
    for (const std::string& l : labels)
        text += " " + l;
    // The trailing '#' marks a number as an address and not a label. It is added only if absent,
    // so "12" and "12#" both go out as "12#".
    for (const std::string& a : addresses)
        text += " " + a + (!a.empty() && a.back() == '#' ? "" : "#");
    Send(text);
}

void CSimDebugger::RunToCursor(int address, CThread& thread)
{
    // The copy follows what the simulator has been told, while filter_ keeps the user's setting.
    // Comparing the two afterwards shows which masks have to be put back.
    CThreadFilter copy = filter_;
    const std::string& chip_name = thread.GetChip()->GetName();
    const int engine = thread.GetEngine()->GetNumber();
    const int ctx = thread.GetContext();
    for (CChipArtMasks& c : copy.chips) {
        const std::string prefix = c.chip_name.empty() ? "" : c.chip_name + ".";
        if (c.chip_name == chip_name) {
            // Engine 2 and context 1 give 0x4 and 0x2. The engine's own context mask only gains a
            // bit, so an earlier 0x1 becomes 0x3 and contexts already let through stay so.
            const int engines = 1 << engine, contexts = 1 << ctx;
            const int engine_contexts = c.engine_context_masks[engine] | contexts;
            // A mask is sent only when it differs from the present one, here and in the restore
            // loop.
            if (c.microengine_mask != engines)
                Send(Format("dep/s %sart.fbox_mask = 0x%x", prefix.c_str(), engines));
            if (c.context_mask != contexts)
                Send(Format("dep/s %sart.ctx_mask = 0x%x", prefix.c_str(), contexts));
            if (c.engine_context_masks[engine] != engine_contexts)
                Send(Format("dep/s %sf%d.art.ctx_mask = 0x%x", prefix.c_str(), engine, engine_contexts));
            c.microengine_mask = engines;
            c.context_mask = contexts;
            c.engine_context_masks[engine] = engine_contexts;
        } else if (c.microengine_mask != 0) {
            // On the other chips only the engine mask is cleared. Their context masks are not
            // touched and so need no restoring.
            Send(Format("dep/s %sart.fbox_mask = 0x%x", prefix.c_str(), 0));
            c.microengine_mask = 0;
        }
    }
    // The run must come between the narrowed masks and the restored ones, or the filter would not
    // apply to it.
    Send(Format("%s%d#", silent_ ? "goto/silent " : "goto ", address));
    for (size_t i = 0; i < copy.chips.size() && i < filter_.chips.size(); ++i) {
        const CChipArtMasks& was = filter_.chips[i];
        const CChipArtMasks& now = copy.chips[i];
        const std::string prefix = was.chip_name.empty() ? "" : was.chip_name + ".";
        if (now.microengine_mask != was.microengine_mask)
            Send(Format("dep/s %sart.fbox_mask = 0x%x", prefix.c_str(), was.microengine_mask));
        if (now.context_mask != was.context_mask)
            Send(Format("dep/s %sart.ctx_mask = 0x%x", prefix.c_str(), was.context_mask));
        // Only this engine's context mask can have changed in the copy, so the others need no
        // comparison.
        if (now.engine_context_masks[engine] != was.engine_context_masks[engine])
            Send(Format("dep/s %sf%d.art.ctx_mask = 0x%x", prefix.c_str(), engine,
                        was.engine_context_masks[engine]));
    }
}

void CSimDebugger::SendThreadFilterMasks(const CThreadFilter& filter)
{
    // Sends each mask whether or not it changed, because at start-up nothing is known of the
    // simulator's present values.
    for (const CChipArtMasks& c : filter.chips) {
        const std::string prefix = c.chip_name.empty() ? "" : c.chip_name + ".";
        Send(Format("dep/s %sart.ctx_mask = 0x%x", prefix.c_str(), c.context_mask), kLineTimeoutMs);
        Send(Format("dep/s %sart.fbox_mask = 0x%x", prefix.c_str(), c.microengine_mask), kLineTimeoutMs);
        for (int e = 0; e < CChip::kEngines; ++e)
            Send(Format("dep/s %sf%d.art.ctx_mask = 0x%x", prefix.c_str(), e, c.engine_context_masks[e]),
                 kLineTimeoutMs);
    }
}

// ---- breakpoints --------------------------------------------------------------

int CSimDebugger::GetBreakpointAddress(const CLocationBreakpoint& breakpoint, int* code_line) const
{
    // The answer is -1 without a build, without an engine or without image data for it.
    // SendBreakpoint takes a negative address as nothing to send.
    CMicrostoreDebugData* data = nullptr;
    if (!build_ || !breakpoint.engine ||
        !build_->GetEngineImageData(*breakpoint.engine->GetChip(), breakpoint.engine->GetNumber(), data))
        return -1;
    return data->GetAddressOfLine(breakpoint.line, code_line);
}

void CSimDebugger::SendBreakpoint(CLocationBreakpoint& breakpoint, bool clear)
{
    // A breakpoint on an engine without code is passed over here. ReapplyBreakpoints sends it
    // during start-up, after the loading.
    if (!breakpoint.engine || !EngineLoaded(*breakpoint.engine))
        return;
    const int address = GetBreakpointAddress(breakpoint);
    if (address < 0)
        return;
    // One bit per context: a context_mask of 0x5 stops contexts 0 and 2, and all_contexts gives
    // 0xF. Clearing a breakpoint and sending a disabled one are the same command with mask 0.
    const int mask = clear || !breakpoint.enabled ? 0
                     : breakpoint.all_contexts    ? 0xF
                                                  : (breakpoint.context_mask & 0xF);
    Send(Format("ubreak %s.ctl.ustore %d#=0x%x", breakpoint.engine->GetStateName().c_str(), address, mask),
         kLineTimeoutMs);
}

// The simulator takes every breakpoint: no instruction sequencing limits
// it, so neither call refuses.
bool CSimDebugger::SetBreakpoint(CLocationBreakpoint& breakpoint, bool& sequencing)
{
    sequencing = false;
    SendBreakpoint(breakpoint);
    return true;
}

bool CSimDebugger::ClearBreakpoint(CLocationBreakpoint& breakpoint)
{
    SendBreakpoint(breakpoint, true);
    return true;
}

void CSimDebugger::ReapplyBreakpoints()
{
    if (!breakpoints_)
        return;
    // Disabled breakpoints are skipped here and not sent with mask 0.
    for (auto& bp : breakpoints_->breakpoints)
        if (bp->engine && EngineLoaded(*bp->engine) && bp->enabled)
            SendBreakpoint(*bp);
}

// ---- registers --------------------------------------------------------------

bool CSimDebugger::ReadState(const std::string& name, uint32_t& value)
{
    // Before the model is ready the read fails without a message. Later failures are reported, so
    // the caller needn't do it.
    if (!model_ready_)
        return false;
    // Through the reads that refuse a state too wide for their buffer.
    IHistoryStates& states = manager_->States();
    const int handle = states.GetHandle(name);
    if (handle == -1) {
        ErrorReporter().ReportText(session_text::kStateHandle);
        return false;
    }
    // The outcome is kept while the handle is released, so success and failure both give it back.
    const bool ok = states.GetValue(handle, value);
    states.DeleteHandle(handle);
    if (!ok)
        ErrorReporter().ReportText(session_text::kStateValue);
    return ok;
}

bool CSimDebugger::ReadRegister(const std::string& name, uint32_t* words, int count)
{
    // Only a single word can be read this way. Another count gives false and leaves the caller's
    // words alone.
    return count == 1 && ReadState(name, words[0]);
}

bool CSimDebugger::ReadGpr(const CGPReg& reg, CMicroEngine& engine, uint32_t* words, int count)
{
    return ReadRegister(reg.GetStateName(engine), words, count);
}

bool CSimDebugger::ReadGprRel(const CGPReg& reg, CThread& thread, uint32_t* words, int count)
{
    return ReadRegister(reg.GetThreadStateName(thread), words, count);
}

bool CSimDebugger::ReadSramXfer(const CXferReg& reg, bool read_half, CMicroEngine& engine, uint32_t* words,
                                int count)
{
    return ReadRegister(reg.GetStateName(engine, read_half), words, count);
}

bool CSimDebugger::ReadSramXferRel(const CXferReg& reg, bool read_half, CThread& thread, uint32_t* words,
                                   int count)
{
    return ReadRegister(reg.GetThreadStateName(thread, read_half), words, count);
}

// The simulator names both kinds of transfer register alike.
bool CSimDebugger::ReadSdramXfer(const CXferReg& reg, bool read_half, CMicroEngine& engine, uint32_t* words,
                                 int count)
{
    return ReadSramXfer(reg, read_half, engine, words, count);
}

bool CSimDebugger::ReadSdramXferRel(const CXferReg& reg, bool read_half, CThread& thread, uint32_t* words,
                                    int count)
{
    return ReadSramXferRel(reg, read_half, thread, words, count);
}

bool CSimDebugger::ReadEngineCsr(const CMicroEngineCSReg& csr, CMicroEngine& engine, uint32_t& value)
{
    // A register that the simulation doesn't have gives false with no message, since ReadState is
    // then not reached.
    return csr.IsSimulationAvailable() && ReadState(csr.GetStateName(engine), value);
}

bool CSimDebugger::ReadChipCsr(const CChipCSReg& csr, CChip& chip, uint32_t& value)
{
    return csr.IsSimulationAvailable() && ReadState(csr.GetSimStateName(chip), value);
}

bool CSimDebugger::GetChipCsrKind(CChipCSReg& csr, CThread* thread, int& kind)
{
    // The kind is asked for once and kept in the register object. While the model isn't ready
    // nothing is stored, so a later call can still find out.
    if (csr.GetSimKind() == kCsrUnknown) {
        if (!model_ready_ || !thread || !thread->GetChip())
            return false;
        int width = 0, array_size = 0;
        if (!manager_->GetStateInfo(csr.GetSimStateName(*thread->GetChip()), width, array_size))
            return false;
        // The simulator's array size decides: -16 means a FIFO, -1 and 0 a single register, and 8
        // an array.
        csr.SetSimKind(array_size < -1 ? kCsrFifo : array_size <= 0 ? kCsrSingle : kCsrArray);
    }
    kind = csr.GetSimKind();
    return true;
}

// Entry by entry: reading the whole arrayed state into the caller's words
// would overrun them.
bool CSimDebugger::ReadMicrostore(const CMicroStore& store, int address, CMicroEngine& engine,
                                  uint32_t* words, int count)
{
    IHistoryStates& states = manager_->States();
    const int handle = states.GetHandle(store.GetStateName(engine));
    // A store that the simulator doesn't know is not an error: the answer is true and the words
    // stay as the caller set them. The same holds for a single entry that can't be read.
    if (handle == -1)
        return true;
    for (int i = 0; i < count; ++i) {
        // Four words, because GetArrayElement writes four at a time. The caller's array has just
        // one for each entry.
        uint32_t entry[4] = {};
        if (states.GetArrayElement(handle, address + i, entry) == 1)
            words[i] = entry[0];
    }
    states.DeleteHandle(handle);
    return true;
}

bool CSimDebugger::CreateElementInterface(CElement& element, CDataWatch& watch,
                                          std::unique_ptr<CElementInterface>& out)
{
    return element.CreateSimInterface(watch, *manager_, out);
}

bool CSimDebugger::GetElementInterface(CDataWatch& watch, std::unique_ptr<CElementInterface>& out)
{
    CElementCatalog* catalog = ElementServices().catalog;
    CElement* element = nullptr;
    // The catalogue is asked first. A name it doesn't hold is treated as the name of a simulator
    // state, so that states can be watched without an element definition.
    if (catalog && catalog->FindElement(watch.GetElementName(), element, true)) {
        // If the watch's range doesn't suit the built-in element, the request fails and does not
        // fall back to a plain state.
        if (!TakeBuiltInRange(*element, watch))
            return false;
        return CreateElementInterface(*element, watch, out);
    }
    out = std::make_unique<CSimStateInterface>(watch.GetRange(), *manager_, watch.GetElementName());
    return true;
}

void CSimDebugger::ApplyThreadFilterMasks(const CThreadFilter& filter)
{
    // Before the simulation is initialised nothing is sent. EnsureModelReady sends filter_ during
    // start-up.
    if (manager_->IsSimulationInitialized())
        SendThreadFilterMasks(filter);
}

// ---- statistics -------------------------------------------------------------------

bool CSimDebugger::CollectStatistics(const char* pattern)
{
    CDiraInterface& target = manager_->Target();
    CDiraStatisticReader reader(target);
    char buffer[300];
    // The first call passes the pattern and later ones pass null, which continues the same search
    // in the simulator.
    for (const char* p = pattern;; p = nullptr) {
        const int found = target.find_wildcard_state_name(p, buffer, sizeof buffer);
        if (found == -1)
            throw CFatalError(session_text::kStatisticsNameBuffer);
        // An answer of 1 means another name was found and -1 a buffer too small. Other answers end
        // the search, and finding nothing is a success.
        if (found != 1)
            return true;
        const std::string name(buffer, strnlen(buffer, sizeof buffer));
        const int handle = target.get_handle(name.c_str(), -1);
        if (handle == -1)
            throw CFatalError(session_text::kStateHandle);
        // From here the statistic in the list holds the handle, and ClearStatistics gives it back.
        statistics_.push_back(CDiraStatistic::Build(name, handle, reader));
    }
}

void CSimDebugger::RefreshStatistics()
{
    try {
        // The search by name happens only while the list is empty. Later calls just fetch new
        // numbers, so a statistic added afterwards shows up only after ClearStatistics. The two
        // patterns cover names that begin with "stat." and those with a prefix before it.
        if (statistics_.empty()) {
            CollectStatistics("stat.*");
            CollectStatistics("*.stat.*");
        } else {
            CDiraStatisticReader reader(manager_->Target());
            for (auto& s : statistics_)
                s->Fetch(reader);
        }
    } catch (CFatalError& error) {
        ErrorReporter().ReportFatalError(error);
    }
}

void CSimDebugger::ResetStatistics()
{
    Send("dep/mul/silent stat.* = 0", kLineTimeoutMs);
    Send("dep/mul/silent *.stat.* = 0", kLineTimeoutMs);
    try {
        // The simulator's counters were set to 0 by the lines above. Fetching again brings the
        // stored copies into step.
        CDiraStatisticReader reader(manager_->Target());
        for (auto& s : statistics_)
            s->Fetch(reader);
    } catch (CFatalError& error) {
        ErrorReporter().ReportFatalError(error);
    }
}

void CSimDebugger::ClearStatistics()
{
    for (auto& s : statistics_)
        manager_->Target().delete_handle(s->handle);
    statistics_.clear();
}

bool CSimDebugger::Utilization(const std::string& name, float& share)
{
    // Set at once, so the share is 0 on failure, when there are no samples yet and when the
    // statistic has no named buckets.
    share = 0;
    CDiraInterface& target = manager_->Target();
    const int handle = target.get_handle(name.c_str(), -1);
    if (handle == -1) {
        ErrorReporter().ReportText(session_text::kStateHandle);
        return false;
    }
    // An error is caught and noted here, so that the handle is still deleted at the end.
    bool ok = true;
    try {
        CDiraStatisticReader reader(target);
        std::unique_ptr<CDiraStatistic> s = CDiraStatistic::Build(name, handle, reader);
        auto* named = dynamic_cast<CDiraNamedStatistic*>(s.get());
        if (s->samples > 0 && named) {
            uint32_t idle = 0;
            // The controllers name the bucket "idle cycles", with or
            // without a colon.
            for (int i = 0; i < named->bucket_count; ++i) {
                std::string n = named->names[static_cast<size_t>(i)];
                // "idle cycles: " loses both its space and its colon and then matches.
                while (!n.empty() && (n.back() == ':' || n.back() == ' '))
                    n.pop_back();
                if (n == "idle cycles")
                    idle = named->values[static_cast<size_t>(i)];
            }
            // The busy share is what is left after the idle bucket: 50 idle in 200 samples give 1
            // - 50 / 200 = 0.75.
            share = 1.0f - static_cast<float>(idle) / static_cast<float>(s->samples);
        }
    } catch (CFatalError& error) {
        ErrorReporter().ReportFatalError(error);
        ok = false;
    }
    target.delete_handle(handle);
    return ok;
}

bool CSimDebugger::GetMemoryUtilization(const CChip& chip, float& sdram, float& sram)
{
    const std::string prefix = chip.GetNamePrefix();
    // Both are read before the results are combined. A direct && would leave sram unset whenever
    // the first read failed.
    const bool a = Utilization(prefix + "dc.stat.bandwidth", sdram);
    const bool b = Utilization(prefix + "sc.stat.bandwidth", sram);
    return a && b;
}

// ---- thread status --------------------------------------------------------------

bool CSimDebugger::GetThreadStagePCs(const CThread& thread, std::array<CStagePC, CSimPCMgr::kStages>& stages,
                                     int& current_pc)
{
    if (!thread.GetChip() || !thread.GetEngine())
        return false;
    return manager_->PcTracker().GetContextPCs(thread.GetChip()->GetNamePrefix(),
                                               thread.GetEngine()->GetNumber(), thread.GetContext(), stages,
                                               current_pc);
}

void CSimDebugger::RefreshThreadPCs()
{
    // Without a listener the work is skipped, since the program counters go nowhere else from
    // here.
    if (!project_ || !on_thread_pcs)
        return;
    for (CChip* chip : project_->ChipPointers())
        for (int e = 0; e < CChip::kEngines; ++e) {
            if (!EngineLoaded(chip->GetEngine(e)))
                continue;
            for (int c = 0; c < 4; ++c) {
                CThread& thread = chip->GetThread(e, c);
                std::array<CStagePC, CSimPCMgr::kStages> stages{};
                int pc = -1;
                if (GetThreadStagePCs(thread, stages, pc))
                    on_thread_pcs(thread, stages, pc);
            }
        }
}

void CSimDebugger::ReleaseStatusHandles()
{
    // The cached handles are given back before the maps are cleared, because clearing alone would
    // forget them. StopSession needs this done before it resets the simulation.
    IHistoryStates& states = manager_->States();
    for (auto& [thread, signals] : signals_)
        signals.ReleaseHandles();
    for (auto& [engine, codes] : condition_codes_)
        if (codes.resolved)
            for (int h : codes.handles)
                if (h != -1)
                    states.DeleteHandle(h);
    signals_.clear();
    condition_codes_.clear();
}

std::optional<std::array<bool, 3>> CSimDebugger::ReadConditionCodes(const CMicroEngine& engine)
{
    IHistoryStates& states = manager_->States();
    ConditionCodes& codes = condition_codes_[&engine];
    // The handles are taken once per engine and kept. A state that was missing is remembered as -1
    // and not asked for again until condition_codes_ is cleared.
    if (!codes.resolved) {
        static const char* const names[] = {"%s.ctl.p3_load_cc_en",  "%s.ctl.cc_zero",    "%s.ctl.cc_neg",
                                            "%s.ctl.cc_carry",       "%s.dp.p3_alu_zero", "%s.dp.p3_alu_neg",
                                            "%s.dp.p3_alu_carry_out"};
        for (size_t i = 0; i < codes.handles.size(); ++i)
            codes.handles[i] = states.GetHandle(Format(names[i], engine.GetStateName().c_str()));
        codes.resolved = true;
    }
    auto is_one = [&](int handle) {
        uint32_t v = 0;
        return handle != -1 && states.GetValue(handle, v) && v == 1;
    };
    // Without the load signal there is no telling which set of codes applies, so the answer is
    // none at all and not three false values.
    if (codes.handles[0] == -1)
        return std::nullopt;
    uint32_t load = 0;
    if (!states.GetValue(codes.handles[0], load))
        return std::nullopt;
    // While the stage loads the codes, the ALU's outputs are the codes;
    // otherwise the latched ones.
    const bool alu = load != 0;
    // Handles 1 to 3 are the latched codes and 4 to 6 the ALU's, both in the order zero, negative,
    // carry. An unreadable code counts as false.
    const bool zero = is_one(codes.handles[alu ? 4 : 1]);
    const bool negative = is_one(codes.handles[alu ? 5 : 2]);
    const bool carry = is_one(codes.handles[alu ? 6 : 3]);
    // The result puts carry first, unlike the order of the handles above.
    return std::array<bool, 3>{carry, zero, negative};
}

bool CSimDebugger::RefreshThreadStatus(bool, bool refresh_watches, bool with_signals)
{
    // Held to the end, including the calls to the status view and the watch listener. Neither may
    // call this method again on the same thread, as the mutex is not recursive.
    std::lock_guard<std::mutex> hold(status_lock_);
    if (!project_)
        return true;
    IHistoryStates& states = manager_->States();
    for (CChip* chip : project_->ChipPointers())
        for (int e = 0; e < CChip::kEngines; ++e) {
            CMicroEngine& engine = chip->GetEngine(e);
            if (!EngineLoaded(engine))
                continue;
            // A value of -1 means that the context's program counter is unknown, and it reaches
            // the view as such.
            std::array<int, 4> pcs{-1, -1, -1, -1};
            int active = -1;
            bool active_from_chosen = false;
            for (int c = 0; c < 4; ++c) {
                std::array<CStagePC, CSimPCMgr::kStages> stages{};
                int current = -1;
                if (!GetThreadStagePCs(chip->GetThread(e, c), stages, current))
                    continue;
                // A context that has a current counter needs no search through the stages and
                // doesn't count as the active one.
                if (current != -1) {
                    pcs[static_cast<size_t>(c)] = current;
                    continue;
                }
                auto valid = [&](int s) { return stages[static_cast<size_t>(s)].kind <= 2; };
                const int chosen = current_pc_stage_;
                if (valid(chosen)) {
                    pcs[static_cast<size_t>(c)] = stages[static_cast<size_t>(chosen)].pc;
                    active = c;
                    // A hit in the chosen stage outranks one found in another stage, whichever
                    // context is looked at first.
                    active_from_chosen = true;
                    continue;
                }
                int found = -1;
                // Looks past the chosen stage first and then back before it. With stage 2 chosen
                // the order is 3 and up, then 1, then 0, and the first valid stage wins.
                for (int s = chosen + 1; s < CSimPCMgr::kStages && found < 0; ++s)
                    if (valid(s))
                        found = s;
                for (int s = chosen - 1; s >= 0 && found < 0; --s)
                    if (valid(s))
                        found = s;
                if (found < 0)
                    continue;
                pcs[static_cast<size_t>(c)] = stages[static_cast<size_t>(found)].pc;
                // Among contexts found only in other stages, the last one looked at becomes the
                // active one.
                if (!active_from_chosen)
                    active = c;
            }
            if (with_signals && status_view_) {
                std::array<uint32_t, 4> triggers{}, enabled{};
                for (int c = 0; c < 4; ++c) {
                    const CThread* thread = &chip->GetThread(e, c);
                    // Builds the signal reader on first sight and afterwards returns the one
                    // already there, so its cached handles are kept between refreshes.
                    auto it = signals_.try_emplace(thread, engine.GetStateName(), c).first;
                    it->second.Read(&states);
                    triggers[static_cast<size_t>(c)] = it->second.trigger_mask;
                    enabled[static_cast<size_t>(c)] = it->second.enabled_signals;
                }
                status_view_->UpdateThreadSignals(*chip, e, triggers, enabled);
            }
            bool from_arbiter = false;
            // If the stages name no active context, the low two bits of the arbiter's register do:
            // 0x6 gives context 2. The view is told that the answer came from there.
            if (active < 0) {
                uint32_t arbiter = 0;
                const int handle = states.GetHandle(engine.GetStateName() + ".ctl.ctx_arb_cntl_csr");
                if (handle != -1) {
                    if (states.GetValue(handle, arbiter)) {
                        active = static_cast<int>(arbiter & 3);
                        from_arbiter = true;
                    }
                    states.DeleteHandle(handle);
                }
            }
            const std::optional<std::array<bool, 3>> codes = ReadConditionCodes(engine);
            if (status_view_)
                status_view_->UpdateEngineStatus(*chip, e, from_arbiter, active, pcs, codes);
        }
    // Comes after the engines' status, so the watches are read once the view has its new values.
    if (refresh_watches && on_refresh_watches)
        on_refresh_watches();
    return true;
}

// ---- the generated start-up ----------------------------------------------------

bool CSimDebugger::EnsureModelReady()
{
    if (!project_)
        return true;
    // There are four ways in: nothing left to do, simulation initialised but code perhaps absent,
    // model already loaded, and a full start. An export always takes the full start. The steps
    // after that are shared and run once per session.
    CSimStartupOptions& options = project_->StartupOptions();
    const bool e = exporting_;
    int allowed = 0;
    // The loading step raises model_ready_ even when it only writes a file. The real value is kept
    // here and put back after an export.
    bool was_ready = model_ready_;
    if (!e) {
        allowed = manager_->SetAllowedPendingOutput(100);
        manager_->SetStatisticsRefresh(false);
    }
    // The wait cursor while the sequence runs (not while it only writes a
    // file).
    struct WaitCursor {
        bool on;
        // Remembers whether the cursor was really shown, so the destructor hides it only then, and
        // does so however the function is left.
        explicit WaitCursor(bool show) : on(show && Host().wait_cursor)
        {
            if (on)
                Host().wait_cursor(true);
        }
        ~WaitCursor()
        {
            if (on && Host().wait_cursor)
                Host().wait_cursor(false);
        }
    } wait_cursor(!e);
    // With forced, the user agreed to an initialisation that the options leave off, so
    // configuration must follow. With declined, the shared steps are skipped. With scripts_ran,
    // the start-up scripts aren't run a second time.
    bool forced = false, declined = false, scripts_ran = false;
    if (started_ && model_ready_ && !e) {
        // Done in this session and nothing has reset the model since.
    } else if (manager_->IsSimulationInitialized() && !e) {
        // The simulation may have been initialised from the console. Then only missing microcode
        // is a concern, and not even that when the core model is enabled.
        if (!model_ready_ && !options.enable_corvex && !ModelLoaded()) {
            if (!options.run_model_init) {
                // The project's own scripts may load the code, so the user is asked only if
                // engines are still empty afterwards.
                RunStartupScripts();
                scripts_ran = true;
                if (!ModelLoaded()) {
                    if (AskUser(session_text::kUcodeNotLoaded, Buttons::YesNo, BoxIcon::Question) ==
                        Answer::Yes) {
                        LoadingStep(true);
                        forced = true;
                    } else {
                        declined = true;
                    }
                }
            } else {
                LoadingStep(true);
            }
        }
    } else if (!e && ModelLoaded()) {
        model_ready_ = true;
    } else if (options.run_model_init) {
        ModelStep();
        // With the core model on, CoreAndPci does the loading later, after the core's own file and
        // the reset steps.
        if (!options.enable_corvex)
            LoadingStep(true);
    } else {
        RunStartupScripts();
        scripts_ran = true;
        if (!ModelLoaded()) {
            if (AskUser(session_text::kModelNotInitialized, Buttons::YesNo, BoxIcon::Question) ==
                Answer::Yes) {
                ModelStep();
                LoadingStep(true);
                forced = true;
            } else {
                declined = true;
            }
        }
    }
    // After a refusal started_ stays false, so the next run command arrives here again and asks
    // once more.
    if ((!started_ && !declined) || e) {
        // If the scripts alone brought the model up, its configuration is left to them as well.
        if (options.run_model_init || forced)
            ConfigurationSteps();
        SendThreadFilterMasks(filter_);
        if (!scripts_ran)
            RunStartupScripts();
        // Has to follow the loading, because a breakpoint on an engine without code is not sent.
        ReapplyBreakpoints();
        if (!e) {
            // The commands may still be queued, so the session counts as started only after this
            // wait returns.
            manager_->WaitUntilIdle(CDiraInterfaceMgr::kIdleTimeoutMs);
            started_ = true;
            Status(session_text::kStatusReady);
        }
    }
    if (!e) {
        manager_->SetAllowedPendingOutput(allowed);
        manager_->SetStatisticsRefresh(true);
    } else {
        model_ready_ = was_ready;
    }
    return true;
}

void CSimDebugger::Status(const char* text)
{
    if (!exporting_ && Host().status_text)
        Host().status_text(text);
}

void CSimDebugger::RunStartupScripts()
{
    Status(session_text::kStatusScripts);
    for (CScriptFile* script : project_->StartupOptions().startup_scripts)
        if (script)
            ExecuteScript(script->GetAbsolutePath());
}

void CSimDebugger::ModelStep()
{
    // Order matters: the stepping parameters come first, then each chip with its memories, and
    // "init" closes the definition.
    const bool e = exporting_;
    Status(session_text::kStatusInitializing);
    Send(Format("dep param.major_stepping=%d", project_->GetChipType()));
    Send("dep param.minor_stepping=0");
    const CSimStartupOptions& options = project_->StartupOptions();
    const bool system_config = project_->XswConfig().use_config;
    for (CChip* chip : TakingPartChips()) {
        // A chip that the simulation already has is not defined again. An export writes it
        // regardless, since the script starts from nothing.
        if (chip->IsInSimulation() && !e)
            continue;
        const CChipConfigInfo& info = chip->GetConfigInfo();
        const std::string& name = chip->GetName();
        std::string line = "chip";
        if (!system_config) {
            if (!info.GetFbusName().empty())
                line += "/fbus=" + info.GetFbusName();
            if (!info.GetRdybusName().empty())
                line += "/rdybus=" + info.GetRdybusName();
        } else if (!name.empty()) {
            // With a system configuration the chip's own name serves for both buses: chip "c0"
            // gives "chip/fbus=c0/rdybus=c0 c0". Without one, the names come from the chip's
            // settings and empty ones are left out.
            line += "/fbus=" + name + "/rdybus=" + name;
        }
        if (!name.empty())
            line += " " + name;
        Send(line, kLineTimeoutMs);
        const std::string prefix = chip->GetNamePrefix();
        Send(info.sdram.GetMemInitLine(prefix, options.tag_sdram), kLineTimeoutMs);
        for (const std::string& memory :
             info.sram.GetMemInitLines(prefix, options.tag_sram, options.tag_flash))
            Send(memory, kLineTimeoutMs);
    }
    const int chips = static_cast<int>(project_->Chips().size());
    // The time allowed doubles with each further chip: 60000 ms for one, 120000 for two and 240000
    // for three.
    Send("init", 60000 << (chips > 1 ? chips - 1 : 0));
}

void CSimDebugger::ConfigurationSteps()
{
    const bool e = exporting_;
    const CSimStartupOptions& options = project_->StartupOptions();
    Send(project_->ClockFrequencies().GetStartupLine(), kLineTimeoutMs);
    std::vector<CChip*> chips;
    // A live start configures only chips that are in the simulation. An export takes the whole
    // list, as the script will have created them by then.
    for (CChip* chip : TakingPartChips())
        if (chip->IsInSimulation() || e)
            chips.push_back(chip);
    for (CChip* chip : chips) {
        const CChipConfigInfo& i = chip->GetConfigInfo();
        Send(i.sdram.GetStartupLine(chip->GetName()), kLineTimeoutMs);
        Send(i.sram.GetStartupLine(chip->GetName()), kLineTimeoutMs);
    }
    for (CChip* chip : chips)
        for (const std::string& line : chip->GetConfigInfo().qzbi.GetStartupLines(chip->GetNamePrefix()))
            Send(line, kLineTimeoutMs);
    // A unit outside 0 to 2 is treated as 0, which also keeps the index into the table of lines
    // below valid.
    const int unit = options.step_unit >= 0 && options.step_unit <= 2 ? options.step_unit : 0;
    if (!e) {
        manager_->SetGoClockDomain(unit);
    } else {
        static const char* const lines[] = {"go_clk_domain fbox", "go_clk_domain fbus", "go_clk_domain pci"};
        Send(lines[unit]);
    }
    // Resets the engines and, with the core on, loads their code, so it must come before they are
    // enabled below.
    CoreAndPci();
    std::vector<CChip*> wait_list;
    const std::vector<CChip*> taking_part = TakingPartChips();
    // One mask per chip in the order of taking_part. The last loop of this method uses the same
    // positions.
    enabled_engines_.assign(taking_part.size(), 0);
    if (!options.enable_corvex) {
        Status(session_text::kStatusEnabling);
        for (size_t c = 0; c < taking_part.size(); ++c) {
            CChip* chip = taking_part[c];
            std::vector<bool> placed(CChip::kEngines, false);
            for (const Setting& s : SettingsOf(chip))
                for (const Engine& en : s.engines)
                    placed[static_cast<size_t>(en.number)] = true;
            for (int n = 0; n < CChip::kEngines; ++n) {
                CMicroEngine& engine = chip->GetEngine(n);
                // An engine is switched on only if the project links code for it and that code is
                // loaded. The others are switched off explicitly. An export can't ask what is
                // loaded and goes by the links alone.
                const bool enabled = placed[static_cast<size_t>(n)] && (EngineLoaded(engine) || e);
                Send(Format("dep/s %s.art.enable = %d", engine.GetStateName().c_str(), enabled ? 1 : 0),
                     kLineTimeoutMs);
                if (!enabled)
                    continue;
                // Engines 0 and 2 give 0x5.
                enabled_engines_[c] |= 1 << n;
                for (int k = 0; k < 4; ++k)
                    Send(Format("dep/s %s.ctl.p%d_abort = 1", engine.GetStateName().c_str(), k),
                         kLineTimeoutMs);
                // Starts at 1, so mask 0 is not written here.
                for (int k = 1; k < 4; ++k)
                    Send(Format("dep/s %s.ctl.thread_trigger_mask_%d = 1", engine.GetStateName().c_str(), k),
                         kLineTimeoutMs);
            }
        }
        if (options.enable_pci)
            for (CChip* chip : taking_part)
                if (chip->IsInSimulation() || e)
                    PciConfigSpace(*chip, wait_list);
    }
    const CPciTransactorConfigInfo& t = project_->PciTransactorConfig();
    if (t.device1_enable) {
        Send("dep pcit.enable = 1", kLineTimeoutMs);
        Send(Format("pcit_init(%d);", t.device2_enable ? 2 : 1), kLineTimeoutMs);
        Send(Format("pcit_set_slave_addr(1, 0x%x, 0x%x);", t.slave1_start_addr, t.slave1_size),
             kLineTimeoutMs);
        if (t.device2_enable)
            Send(Format("pcit_set_slave_addr(2, 0x%x, 0x%x);", t.slave2_start_addr, t.slave2_size),
                 kLineTimeoutMs);
    } else {
        Send("dep pcit.enable = 0", kLineTimeoutMs);
    }
    if (!wait_list.empty()) {
        // The loop is sent in pieces. A backslash at the end of a line joins the next one to it,
        // and the last piece has none. The counter bounds it to 1000 single steps.
        Send("int __i;", kLineTimeoutMs);
        Send("for (__i = 0; \\", kLineTimeoutMs);
        Send("(__i < 1000) && \\", kLineTimeoutMs);
        for (size_t i = 0; i < wait_list.size(); ++i)
            Send(Format("(%spci.p.pcore__p__p_cfg__CR_COMMAND_R == 0)%s",
                        wait_list[i]->GetNamePrefix().c_str(), i + 1 < wait_list.size() ? " && \\" : "; \\"),
                 kLineTimeoutMs);
        Send("__i++) \\", kLineTimeoutMs);
        Send("cmd(\"go 1\");", kLineTimeoutMs);
    }
    // Writes the complement of the enabled engines: a mask of 0x5 gives 0x3F & ~0x5 = 0x3A. It
    // comes last because the masks are filled in further up.
    if (!options.enable_corvex && options.enable_pci)
        for (size_t c = 0; c < taking_part.size(); ++c)
            Send(AmbaRequest(taking_part[c]->GetName(), kEngineEnable, 4,
                             0x3Fu & ~static_cast<uint32_t>(enabled_engines_[c])),
                 kLineTimeoutMs);
}

void CSimDebugger::PciConfigSpace(CChip& chip, std::vector<CChip*>& wait_list)
{
    const CPciConfigInfo& pci = chip.GetConfigInfo().pci;
    for (const std::string& line : pci.GetConfigSpaceLines(chip.GetName()))
        Send(line, kLineTimeoutMs);
    // A chip whose base address is written here joins the list that the stepping loop in
    // ConfigurationSteps uses.
    if (pci.WritesBaseAddress())
        wait_list.push_back(&chip);
}

void CSimDebugger::CoreAndPci()
{
    const CSimStartupOptions& options = project_->StartupOptions();
    const bool core = options.enable_corvex, pci = options.enable_pci;
    // With neither the core nor the PCI unit enabled, no reset sequence is sent at all.
    if (!core && !pci)
        return;
    Status(session_text::kStatusCore);
    const std::vector<CChip*> chips = TakingPartChips();
    for (CChip* chip : chips) {
        const std::string prefix = chip->GetNamePrefix();
        const char* p = prefix.c_str();
        if (core) {
            std::string argument;
            // If the core's file name is refused, only its load is left out and the chip's other
            // settings still go out.
            if (FileArgument(options.corvex_file.GetAbsolutePath(), argument))
                Send(Format("load_bin_file %sflash[0] %s", p, argument.c_str()), kLoadTimeoutMs);
        }
        // This is 1 only with the core on and the PCI unit off. The PCI unit's own switch two
        // lines below follows its option directly.
        Send(Format("dep %sart.pci_enable = %d", p, core && !pci ? 1 : 0), kLineTimeoutMs);
        Send(Format("dep %sart.resets_connected_to_reset_csr = 1", p), kLineTimeoutMs);
        Send(Format("dep %spci.art.enable = %d", p, pci ? 1 : 0), kLineTimeoutMs);
        if (pci)
            Send(chip->GetConfigInfo().pci.GetCfnLine(prefix), kLineTimeoutMs);
        Send(Format("dep %sart.amba_dira_enable = %d", p, core ? 0 : 1), kLineTimeoutMs);
        Send(Format("dep %sart.kbox_enable = %d", p, core ? 1 : 0), kLineTimeoutMs);
        if (pci)
            Send(Format("dep %sk.B_RESET_L = 0", p), kLineTimeoutMs);
        else
            Send(Format("dep %sp.tl5400_reset_reg = 0xFFFFFFFF", p), kLineTimeoutMs);
        for (int e = 0; e < CChip::kEngines; ++e)
            Send(Format("%sf%d.unique_input.reset = 1;", p, e), kLineTimeoutMs);
    }
    // The first loop puts the reset values in place on each chip, and the second replaces them.
    // Running once between the two lets the chips go through reset together, so the loops must not
    // be merged.
    Send("go 8", kLineTimeoutMs);
    for (CChip* chip : chips) {
        const std::string prefix = chip->GetNamePrefix();
        if (pci) {
            Send(Format("dep %sk.B_RESET_L = 1", prefix.c_str()), kLineTimeoutMs);
            // Without the core, the engine-enable register is first written with 0x3F.
            // ConfigurationSteps writes it again once it knows which engines are enabled.
            if (!core)
                Send(AmbaRequest(chip->GetName(), kEngineEnable, 4, 0x3F), kLineTimeoutMs);
        } else {
            Send(Format("dep %sp.tl5400_reset_reg = 0x1FFEFFFF", prefix.c_str()), kLineTimeoutMs);
        }
    }
    if (core) {
        // The macro is defined first and the code is then loaded directly, by the same kind of
        // commands that the macro holds.
        LoadMacro();
        LoadingStep(false);
    }
}

void CSimDebugger::LoadMacro()
{
    // The whole body is composed before the first line is sent. A refused file name can then
    // return early without leaving the console inside an unfinished function.
    std::vector<std::string> body;
    for (CChip* chip : TakingPartChips())
        for (const Setting& s : SettingsOf(chip)) {
            for (const Engine& e : s.engines) {
                std::string listing;
                if (!FileArgument(e.listing, listing, true))
                    return;
                // The command stands inside a quoted string of the macro, which is why the names
                // are asked for in their script-string form.
                body.push_back(Format("cmd(\"load_uc/preserve %s.ctl.ustore %s *\");",
                                      chip->GetEngine(e.number).GetStateName().c_str(), listing.c_str()));
            }
            std::string image;
            if (!FileArgument(s.image, image, true))
                return;
            body.push_back(Format("cmd(\"load_uof_file %s %s\");", image.c_str(), chip->GetName().c_str()));
        }
    Send("void FG_Load_Microcode() \\", kLineTimeoutMs);
    Send("{", kLineTimeoutMs);
    for (const std::string& line : body)
        Send(line, kLineTimeoutMs);
    Send("}", kLineTimeoutMs);
}

void CSimDebugger::LoadingStep(bool star)
{
    const bool e = exporting_;
    Status(session_text::kStatusLoading);
    for (CChip* chip : TakingPartChips())
        for (const Setting& s : SettingsOf(chip)) {
            for (const Engine& en : s.engines) {
                CMicroEngine& engine = chip->GetEngine(en.number);
                // Engines that have their code are skipped, so a repeated call loads just what is
                // absent. The image file below is sent each time.
                if (EngineLoaded(engine) && !e)
                    continue;
                std::string listing;
                // A refused listing leaves out this engine only.
                if (!FileArgument(en.listing, listing))
                    continue;
                // The star ends the line for a direct load and is left off when CoreAndPci loads
                // for the core model.
                Send(Format("load_uc %s.ctl.ustore %s %s", engine.GetStateName().c_str(), listing.c_str(),
                            star ? "*" : ""),
                     kLoadTimeoutMs);
            }
            std::string image;
            if (FileArgument(s.image, image))
                Send(Format("load_uof_file %s %s", image.c_str(), chip->GetName().c_str()), kLoadTimeoutMs);
        }
    // Set once the lines have gone out, and also during an export, where EnsureModelReady puts the
    // earlier value back.
    model_ready_ = true;
}

bool CSimDebugger::ExportStartupScript(const std::string& file)
{
    // Written aside and put in place whole: a script that fails half-way
    // leaves the one that was there.
    platform::Output_file out;
    export_file_ = out.open(file) ? out.file() : nullptr;
    if (!export_file_) {
        CFatalError error(Format(session_text::kOpenFile, file.c_str()));
        error.AppendSystemErrorText(errno);
        ErrorReporter().ReportFatalError(error);
        return false;
    }
    export_name_ = file;
    // From here to the reset below, ExecuteCommand writes lines to the file and sends nothing. The
    // file pointer must therefore be valid before this is set.
    exporting_ = true;
    export_failed_ = false;
    // The script starts as a session does, so that it reproduces the
    // session's start-up when run in the console program.
    SessionPreamble();
    EnsureModelReady();
    exporting_ = false;
    bool ok = !export_failed_;
    // Cleared before the file is committed or discarded, so no stale pointer to it remains.
    export_file_ = nullptr;
    if (!ok)
        out.discard();
    else if (!out.commit()) {
        CFatalError error(Format(session_text::kCloseFile, file.c_str()));
        error.AppendSystemErrorText(errno);
        ErrorReporter().ReportFatalError(error);
        ok = false;
    }
    return ok;
}
