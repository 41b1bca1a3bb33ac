/*
 * Runs a debug session on hardware boards: it connects the chips, loads microcode, starts, hops,
 * pauses and resets engines, and turns element reads and writes into calls on a chip's connection.
 * PrepareSession has to come before StartSession, which fails for a configured chip without a
 * connection. Each chip's loaded, started and paused masks hold one bit per engine and decide what
 * Go, Step and Stop act on. A breakpoint hit arrives on the library's thread, is matched to its
 * breakpoint by token, pauses the other engines and posts a message, after which
 * OnBreakpointStopped updates the windows on the GUI thread.
 */
#include "gui/debug/hardware/hdw_debugger.h"

#include "gui/debug/debug_records.h"
#include "gui/debug/elements/catalog.h"
#include "gui/debug/elements/debug_data.h"
#include "gui/debug/elements/element_services.h"
#include "gui/debug/hardware/hdw_accessors.h"
#include "gui/debug/hardware/hdw_strings.h"
#include "gui/debug/hardware/hw_states.h"
#include "gui/debug/watch.h"
#include "gui/shell/build/build_mgr.h"
#include "gui/shell/core/error.h"
#include "gui/shell/core/host.h"
#include "gui/shell/core/posted.h"
#include "gui/shell/core/strings.h"
#include "gui/shell/project/project.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

namespace {

constexpr int kEngines = CChip::kEngines;
// One bit per engine from bit 0 up: six engines would give (1 << 6) - 1 = 0x3F. Masks are cut with
// it so that bits beyond the last engine never reach the library.
constexpr uint32_t kEngineBits = (1u << kEngines) - 1;

// The library calls this on its own thread for every hit.
int OnHdwBreakpointHitCallback(uint16_t, uint8_t, uint8_t context, uint32_t user)
{
    // The pointer is loaded atomically because this runs on the library's thread while another
    // thread may replace it. A null pointer or a debugger of another kind makes the cast give
    // null, and the hit is dropped.
    auto* debugger = dynamic_cast<CHdwDebugger*>(ElementServices().debugger.load());
    if (debugger)
        debugger->OnBreakpointHit(user, context);
    return 0;
}

}  // namespace

CHdwDebugger::CHdwDebugger() : views_(&no_views_) {}

CHdwDebugger::~CHdwDebugger()
{
    CElementOperations* self = this;
    // Clears the global pointer only if it still names this object; a debugger registered since
    // then stays. The local copy is needed because the exchange writes the current value into it
    // when the comparison fails.
    ElementServices().debugger.compare_exchange_strong(self, nullptr);
}

// Null detaches the windows by going back to no_views_, which keeps views_ valid. The chip states
// are marked pending, so the next StartSession registers them.
void CHdwDebugger::AttachMainFrame(IHdwDebugViews* views)
{
    views_ = views ? views : &no_views_;
    console_states_pending_ = true;
}

// StartSession looks at load_microcode first, so assume_loaded matters only when loading is off.
// With both off, the session starts with no engine counted as loaded.
void CHdwDebugger::SetStartupOptions(bool load_microcode, bool assume_loaded)
{
    load_microcode_ = load_microcode;
    assume_loaded_ = assume_loaded;
}

// Returns an empty list without a project, which turns the loops over chips into no-ops. The
// pointers are borrowed from the project.
std::vector<CChip*> CHdwDebugger::Chips() const
{
    std::vector<CChip*> chips;
    if (project_)
        for (const auto& c : project_->Chips())
            chips.push_back(c.get());
    return chips;
}

CHdwInterface* CHdwDebugger::Connection(CChip& chip) const
{
    CHdwConnection* c = nullptr;
    chip.HardwareState().GetConnection(c);
    // The downcast is unchecked: it relies on the hardware state holding only CHdwInterface
    // objects, as PrepareSession stores them. A null connection stays null.
    return static_cast<CHdwInterface*>(c);
}

// Callers use Connection(*chip) on these chips without a null test, so the filter here must stay.
std::vector<CChip*> CHdwDebugger::ConnectedChips() const
{
    std::vector<CChip*> chips;
    for (CChip* c : Chips())
        if (Connection(*c))
            chips.push_back(c);
    return chips;
}

bool CHdwDebugger::GetChipConnection(CChip& chip, CHdwInterface*& connection) const
{
    connection = Connection(chip);
    return connection != nullptr;
}

// Returns null for kNone and for a kind it does not know; PrepareSession takes null as a failure.
std::unique_ptr<CHdwInterface> CHdwDebugger::CreateTransport(const CHdwConnectionInfo& info)
{
    switch (info.kind) {
    case CHdwConnectionInfo::kSerialPort: return std::make_unique<CSerialHdwInterface>();
    case CHdwConnectionInfo::kNetwork: return std::make_unique<CNetworkHdwInterface>();
    case CHdwConnectionInfo::kRtos: return std::make_unique<CRtosHdwInterface>();
    case CHdwConnectionInfo::kPciDevice: return std::make_unique<CPciHdwInterface>();
    default: return nullptr;
    }
}

// ---- sessions -------------------------------------------------------------------

bool CHdwDebugger::PrepareSession()
{
    // Static, so the console commands are registered once per process and not once per debugger.
    // While the hook is unset the flag stays false, and a later session tries again.
    static bool commands_registered = false;
    CHdwInterface::ShowPendingReports();
    if (!commands_registered && register_console_commands) {
        register_console_commands();
        commands_registered = true;
    }
    for (CChip* chip : Chips()) {
        const CHdwConnectionInfo& info = chip->GetHardwareConnection();
        if (info.kind == CHdwConnectionInfo::kNone)
            continue;
        // A chip that already has a connection keeps it across sessions; it is only asked to make
        // sure that it is connected. A new transport is made just for a chip without one.
        if (CHdwInterface* existing = Connection(*chip)) {
            if (!existing->EnsureConnected())
                return false;
        } else {
            std::unique_ptr<CHdwInterface> transport = CreateTransport(info);
            if (!transport)
                return false;
            // The target text depends on the kind: the port name for a serial line, the device
            // number in decimal for PCI (device 2 gives "2"), and the node name for the network
            // and RTOS kinds.
            const std::string target = info.kind == CHdwConnectionInfo::kSerialPort ? info.port_name
                                       : info.kind == CHdwConnectionInfo::kPciDevice
                                           ? Format("%d", info.device_number)
                                           : info.node_name;
            if (!transport->Connect(target))
                return false;
            // Stored only after Connect succeeded. On failure the transport is destroyed with its
            // pointer and the chip stays unconnected, while chips handled earlier in the loop keep
            // theirs.
            chip->HardwareState().SetConnection(std::move(transport));
        }
        uint32_t sizes[5] = {};
        // A board that cannot tell its memory sizes is no error: the configured sizes stay in
        // force and the loop goes on with the next chip.
        if (!Connection(*chip)->GetSysMemSize(sizes))
            continue;
        CChipConfigInfo& config = chip->GetConfigInfo();
        const int64_t sdram = sizes[2], sram = sizes[3], flash = sizes[4];
        if (sdram == config.GetSdramSize() && sram == config.GetSramSize() && flash == config.GetFlashSize())
            continue;
        const std::string which =
            chip->GetName().empty() ? std::string() : Format(hdw_text::kForChip, chip->GetName().c_str());
        // The user is told, not asked: OK is the only button, and the board's sizes then replace
        // the configured ones. SDRAM is shown in megabytes and the others in kilobytes, so
        // 67108864 bytes of SDRAM read as 64 and 8388608 bytes of SRAM as 8192.
        AskUser(Format(hdw_text::kMemorySizes, which.c_str(), static_cast<int>(sdram >> 20),
                       static_cast<int>(config.GetSdramSize() >> 20), static_cast<int>(sram / 1024),
                       static_cast<int>(config.GetSramSize() / 1024), static_cast<int>(flash / 1024),
                       static_cast<int>(config.GetFlashSize() / 1024)),
                Buttons::Ok, BoxIcon::Information);
        config.SetSdramSizeBytes(sdram);
        config.SetFlashSize(flash);
        config.SetSramSize(sram);
    }
    return true;
}

// The chip must have a connection, since the pointer is used untested; StartSession checks it and
// LoadMicrocode passes connected chips only. The images go in first, then the engines are paused
// and the masks set, and the breakpoints come last. A failure before the end returns false.
bool CHdwDebugger::LoadChip(CChip& chip)
{
    CHdwInterface* c = Connection(chip);
    CHdwChipState& state = chip.HardwareState();
    const uint32_t ports = static_cast<uint32_t>(chip.MacPortConfig().port_mask);
    uint32_t loaded = 0;
    std::vector<CLinkerSettings*> settings;
    if (build_)
        build_->Settings().GetLinkerSettingsForChip(settings, &chip);
    for (CLinkerSettings* l : settings) {
        const std::string file =
            l->GetOutputFileName(build_->Settings().ProjectName(), build_->Settings().ProjectDirectory());
        // An image that cannot be read or that the library refuses is skipped, and its engines get
        // no bit in the new mask. The other images are still tried.
        if (!LoadImageFile(*c, file))
            continue;
        for (int n = 0; n < kEngines; ++n)
            if (l->LinksEngine(n)) {
                chip.GetEngine(n).microcode_loaded = true;
                // Bits gather over all images: one that links engines 0 and 2 adds 0x01 and 0x04,
                // giving 0x05.
                loaded |= 1u << n;
            }
    }
    if (!c->UpdateFreeUstore(loaded))
        return false;
    state.loaded = loaded;
    if (!c->Pause(loaded, ports, kPauseTimeoutMs))
        return false;
    // With nothing started and everything paused, the next Go finds all loaded engines fresh and
    // starts them rather than resuming them.
    state.started = 0;
    state.paused = loaded;
    // Has to follow the load: SetBreakpoint passes over an engine whose microcode_loaded flag is
    // not yet set.
    ReapplyBreakpoints(chip);
    return true;
}

// Brings each configured chip to a known set of masks by one of three ways: loading the microcode,
// taking it as already on the board, or counting nothing as loaded. Chips of kind kNone are passed
// over; a configured chip without a connection ends the start with false.
bool CHdwDebugger::StartSession()
{
    CHdwInterface::ShowPendingReports();
    if (console_reset)
        console_reset();
    for (CChip* chip : Chips()) {
        if (chip->GetHardwareConnection().kind == CHdwConnectionInfo::kNone)
            continue;
        CHdwInterface* c = Connection(*chip);
        if (!c)
            return false;
        CHdwChipState& state = chip->HardwareState();
        if (load_microcode_) {
            if (!LoadChip(*chip))
                return false;
        } else if (assume_loaded_) {
            uint32_t linked = 0;
            std::vector<CLinkerSettings*> settings;
            if (build_)
                build_->Settings().GetLinkerSettingsForChip(settings, chip);
            for (CLinkerSettings* l : settings)
                for (int n = 0; n < kEngines; ++n)
                    if (l->LinksEngine(n)) {
                        chip->GetEngine(n).microcode_loaded = true;
                        linked |= 1u << n;
                    }
            if (!c->UpdateFreeUstore(linked))
                return false;
            state.loaded = linked;
            // Counting the engines as started makes Go resume the paused ones instead of starting
            // them afresh.
            state.started = linked;
            // The library names the engines that run: the others are paused.
            state.paused = linked & ~c->GetActiveUengs(linked);
        } else {
            // Empty masks make IsRunning and CanGo answer false for this chip, while its memories
            // and registers can still be reached through the connection.
            state.loaded = state.paused = state.started = 0;
        }
    }
    // Register states are made anew for every session because StopSession deletes them. Chip
    // states outlive a session, so they are made only while marked pending, after a project or the
    // main frame has changed.
    RegisterRegisterStates();
    if (console_states_pending_) {
        RegisterChipStates();
        console_states_pending_ = false;
    }
    hwconsole::HardwareStates().SwitchSortingOn();
    return true;
}

// A relative register exists once per context, so it gets states for each of the engine's four
// threads; an absolute one gets them once for the engine. Engines without debug data have no known
// registers and are skipped.
void CHdwDebugger::RegisterRegisterStates()
{
    for (CChip* chip : Chips())
        for (int n = 0; n < kEngines; ++n) {
            CMicroEngine& engine = chip->GetEngine(n);
            CMicrostoreDebugData* data = nullptr;
            if (!engine.GetDebugData(data))
                continue;
            for (const auto& reg : data->Registers().All()) {
                if (reg->IsRelative())
                    for (int c = 0; c < 4; ++c)
                        reg->CreateThreadConsoleStates(engine.GetThread(c));
                else
                    reg->CreateEngineConsoleStates(engine);
            }
        }
}

void CHdwDebugger::RegisterChipStates()
{
    // A catalogue given to this debugger takes precedence over the shared one.
    CElementCatalog* catalog = catalog_ ? catalog_ : ElementServices().catalog;
    // A catalogue not read yet has no memories to make states of.
    if (!catalog || !catalog->GetSram())
        return;
    for (CChip* chip : Chips()) {
        const CChipConfigInfo& config = chip->GetConfigInfo();
        // The state counts come from the configured sizes, so PrepareSession's correction to the
        // board's real sizes has to happen before this.
        catalog->GetSram()->CreateConsoleStates(*chip, config.GetSramWords());
        catalog->GetFlash()->CreateConsoleStates(*chip, config.GetFlashWords());
        catalog->GetSdram()->CreateConsoleStates(*chip, config.GetSdramWords());
        catalog->GetScratchPad()->CreateConsoleStates(*chip, CScratchPad::kWords);
        catalog->CreateChipCsrConsoleStates(*chip);
        catalog->CreateFifoConsoleStates(*chip);
        for (int n = 0; n < kEngines; ++n) {
            CMicroEngine& engine = chip->GetEngine(n);
            catalog->GetMicroStore()->CreateConsoleStates(engine, engine.GetMicrostoreSize());
            // Registers that the hardware does not offer get no state; ReadEngineCsr would refuse
            // them anyway.
            for (const auto& csr : catalog->EngineCsrs().items)
                if (csr->IsHardwareAvailable())
                    csr->CreateConsoleStates(engine);
            // One program counter state per context: the engine's state name followed by
            // ".ctl.pc_ctx_0" to ".ctl.pc_ctx_3".
            for (int c = 0; c < 4; ++c)
                hwconsole::HardwareStates().Add(std::make_unique<hwconsole::State>(
                    Format("%s.ctl.pc_ctx_%d", engine.GetStateName().c_str(), c).c_str(),
                    engine.GetThread(c)));
        }
    }
}

// Resets the engines first, then takes the breakpoints off the board and drops the register
// states. Connections and chip states are left in place for the next session. The breakpoint loop
// is not disturbed by ClearBreakpoint, which changes the breakpoint and the token table but not
// the list.
void CHdwDebugger::StopSession(bool)
{
    ResetEngines();
    if (breakpoints_)
        for (auto& bp : breakpoints_->breakpoints)
            if (bp->engine && bp->engine->microcode_loaded && bp->hardware_id >= 0)
                ClearBreakpoint(*bp);
    hwconsole::HardwareStates().DeleteRegisterStates();
    CHdwInterface::ShowPendingReports();
}

// Stops at the first chip that fails; chips loaded before it keep their new microcode.
void CHdwDebugger::LoadMicrocode()
{
    for (CChip* chip : ConnectedChips())
        if (!LoadChip(*chip))
            return;
}

// A started engine blocks loading even while it is paused, since the test uses the started mask
// and not the paused one. LoadChip clears that mask. With no connected chip the answer is true.
bool CHdwDebugger::CanLoadMicrocode() const
{
    for (CChip* chip : ConnectedChips())
        if (chip->HardwareState().loaded & chip->HardwareState().started & kEngineBits)
            return false;
    return true;
}

// Polling stops before the engines are touched. Each connected chip has its loaded engines reset
// and the reset cleared again; the first refusal ends the loop with false. The masks are left as
// they were.
bool CHdwDebugger::ResetEngines()
{
    views_->StopPollTimer();
    for (CChip* chip : ConnectedChips()) {
        CHdwInterface* c = Connection(*chip);
        const uint32_t loaded = chip->HardwareState().loaded & kEngineBits;
        if (!c->Reset(loaded, kAllPorts, 1) || !c->ClrResetUeng(loaded))
            return false;
    }
    views_->ShowRunState(false);
    return RefreshThreadStatus(true, true, true);
}

// Running means loaded and not paused: loaded 0x07 with paused 0x05 leaves 0x02, so engine 1 runs.
// This reads the masks only and does not ask the board, so whoever changes an engine's state must
// keep them current.
bool CHdwDebugger::IsRunning() const
{
    for (CChip* chip : ConnectedChips()) {
        const CHdwChipState& s = chip->HardwareState();
        if (s.loaded & ~s.paused & kEngineBits)
            return true;
    }
    return false;
}

// Both records must agree: the engine's own flag and its bit in the chip's mask. The shift binds
// before the &, so for engine 2 and a mask of 0x05 it is (0x05 >> 2) & 1 = 1.
bool CHdwDebugger::IsEngineLoaded(const CMicroEngine& engine) const
{
    CChip* chip = engine.GetChip();
    if (!chip || !engine.microcode_loaded || !Connection(*chip))
        return false;
    return (chip->HardwareState().loaded >> engine.GetNumber() & 1) != 0;
}

// Some loaded engine is paused. This can hold while IsRunning is true as well, when one engine
// runs and another stands.
bool CHdwDebugger::CanGo() const
{
    for (CChip* chip : ConnectedChips()) {
        const CHdwChipState& s = chip->HardwareState();
        if (s.loaded & s.paused & kEngineBits)
            return true;
    }
    return false;
}

// The masks follow what the board did: an engine the library could not
// start, resume or pause keeps its state.
void CHdwDebugger::Go()
{
    {
        // A hit may come in on the library's thread as soon as an engine runs. Holding the lock
        // over both the start and the mask update makes OnBreakpointHit wait; otherwise its paused
        // = loaded could be undone by the clearing below.
        std::lock_guard<std::recursive_mutex> hold(run_lock_);
        for (CChip* chip : ConnectedChips()) {
            CHdwInterface* c = Connection(*chip);
            CHdwChipState& s = chip->HardwareState();
            const uint32_t ports = static_cast<uint32_t>(chip->MacPortConfig().port_mask);
            // Traced with loaded 0x07, started 0x03 and paused 0x06: fresh is 0x04, and its start
            // makes started 0x07 and paused 0x02. The resume below then takes 0x02 and leaves
            // paused at 0.
            const uint32_t fresh = s.loaded & ~s.started & kEngineBits;
            if (fresh && c->Start(fresh, kAllPorts)) {
                s.started |= fresh;
                s.paused &= ~fresh;
            }
            // Only started engines are resumed: one whose start failed waits
            // for the next run's start.
            const uint32_t resume = s.paused & s.loaded & s.started & kEngineBits;
            if (resume && c->Resume(resume, ports))
                s.paused &= ~resume;
        }
    }
    // The windows are told after the lock is released, so a hit can be handled meanwhile.
    views_->OnSessionStart();
    views_->ShowRunState(true);
    CHdwInterface::ShowPendingReports();
}

// Hops only the engines that are loaded and paused; a running engine is left alone. The masks do
// not change, so hopped engines still count as paused afterwards.
void CHdwDebugger::Step()
{
    std::lock_guard<std::recursive_mutex> hold(run_lock_);
    for (CChip* chip : ConnectedChips()) {
        CHdwChipState& s = chip->HardwareState();
        uint32_t hop = s.paused & s.loaded & kEngineBits;
        if (hop)
            Connection(*chip)->Hop(hop, static_cast<uint32_t>(chip->MacPortConfig().port_mask),
                                   kPauseTimeoutMs);
    }
    RefreshThreadStatus(true, true, true);
    CHdwInterface::ShowPendingReports();
}

void CHdwDebugger::Stop()
{
    // The console hooks are optional, so each is tested. A busy console is stopped first, before
    // the engines are paused.
    if (console_stop && console_busy && console_busy())
        console_stop();
    views_->StopPollTimer();
    {
        std::lock_guard<std::recursive_mutex> hold(run_lock_);
        for (CChip* chip : ConnectedChips()) {
            CHdwChipState& s = chip->HardwareState();
            // Only running engines are paused, and the mask follows only on success: after a
            // failed pause the chip still counts as running and Stop can be tried again.
            const uint32_t running = s.loaded & ~s.paused & kEngineBits;
            if (running &&
                Connection(*chip)->Pause(running, static_cast<uint32_t>(chip->MacPortConfig().port_mask),
                                         kPauseTimeoutMs))
                s.paused |= s.loaded;
        }
        views_->ShowRunState(false);
        RefreshThreadStatus(true, true, true);
    }
    CHdwInterface::ShowPendingReports();
}

std::string CHdwDebugger::GetStepMenuText() const
{
    return hdw_text::kStepMenu;
}
std::string CHdwDebugger::GetStepToolTip() const
{
    return hdw_text::kStepTip;
}
std::string CHdwDebugger::GetStepStatusText() const
{
    return hdw_text::kStepStatus;
}

// Tells the user that the command is not available here and always returns false, so functions
// with a bool result can return it directly.
bool CHdwDebugger::Unsupported()
{
    AskUser(hdw_text::kNotSupported, Buttons::Ok, BoxIcon::Information);
    return false;
}

void CHdwDebugger::SetSilent(bool)
{
    Unsupported();
}
void CHdwDebugger::StepCycles(int)
{
    Unsupported();
}
void CHdwDebugger::SetStepThread(CThread*)
{
    Unsupported();
}
void CHdwDebugger::GotoCycle(int64_t)
{
    Unsupported();
}
void CHdwDebugger::GotoLabels(const std::vector<std::string>&, const std::vector<std::string>&)
{
    Unsupported();
}
bool CHdwDebugger::SaveState(const std::string&)
{
    return Unsupported();
}
bool CHdwDebugger::RestoreState(const std::string&)
{
    return Unsupported();
}

// Without a console hook, or when the console refuses the line, the result is false. A timeout of
// 0 returns as soon as the line is accepted; otherwise true means that no connected engine runs
// any more, and false that the time ran out.
bool CHdwDebugger::ExecuteCommand(const std::string& text, int timeout_ms, bool)
{
    if (!console_line || !console_line(text))
        return false;
    if (timeout_ms == 0)
        return true;
    // A waited line (a batch's) has ended once the board stands again: a
    // go returns as soon as the engines run, and the hit that stops them
    // comes later on the library's thread. The windows keep receiving
    // what is posted meanwhile (the hit's report among it).
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        {
            // The lock covers only the test. It has to be free again before the events are pumped
            // and the thread sleeps, or the hit that stops the engines could never update the
            // masks.
            std::lock_guard<std::recursive_mutex> hold(run_lock_);
            if (!IsRunning())
                return true;
        }
        // Tested after the run state, so a board that stands at the deadline still counts as
        // success, and even a very short timeout gets one look.
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        if (Host().pump_events)
            Host().pump_events();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

bool CHdwDebugger::ExecuteScript(const std::string& file)
{
    // A file name with a space or a hyphen is put in quotes: my-run.txt becomes @"my-run.txt",
    // while run.txt becomes @run.txt. The timeout of 0 means that the script's end is not waited
    // for.
    const bool quote = file.find(' ') != std::string::npos || file.find('-') != std::string::npos;
    return ExecuteCommand(quote ? "@\"" + file + "\"" : "@" + file, 0, true);
}

void CHdwDebugger::OnProjectOpened(CProject* project)
{
    project_ = project;
    console_states_pending_ = true;
}

void CHdwDebugger::OnProjectClosed()
{
    // The states were made with the engines and threads of the project's chips, so they are
    // deleted before the project is let go.
    hwconsole::HardwareStates().DeleteAll();
    project_ = nullptr;
    console_states_pending_ = true;
}

// ---- microcode --------------------------------------------------------------------

bool CHdwDebugger::LoadImageFile(CHdwInterface& connection, const std::string& file)
{
    std::vector<uint8_t> image;
    // An unreadable file is reported to the user here. An image that the library refuses only
    // gives false.
    if (!ReadUofObjectImage(file, image)) {
        ErrorReporter().ReportText(Format(hdw_text::kReadImage, file.c_str()));
        return false;
    }
    return connection.InitUof(image.data(), static_cast<uint32_t>(image.size()));
}

// Loads a file outside the linker settings. Nothing says which engines it links, so the update
// covers them all, and the chip's masks and the engines' flags stay unchanged.
bool CHdwDebugger::LoadImageFileForChip(CChip& chip, const std::string& file)
{
    CHdwInterface* c = Connection(chip);
    return c && LoadImageFile(*c, file) && c->UpdateFreeUstore(kEngineBits);
}

// ---- breakpoints --------------------------------------------------------------------

int CHdwDebugger::BreakpointAddress(const CLocationBreakpoint& breakpoint) const
{
    // Maps the breakpoint's source line to a microstore address through the engine's debug data.
    // The result is -1 without an engine or without debug data, and SetBreakpoint treats any
    // negative address as a refusal.
    CMicrostoreDebugData* data = nullptr;
    if (!breakpoint.engine || !breakpoint.engine->GetDebugData(data))
        return -1;
    return data->GetAddressOfLine(breakpoint.line);
}

void CHdwDebugger::ReapplyBreakpoints(CChip& chip)
{
    if (!breakpoints_)
        return;
    for (auto& bp : breakpoints_->breakpoints) {
        if (!bp->engine || bp->engine->GetChip() != &chip || !bp->enabled)
            continue;
        // The outcome is ignored on purpose of the loop: a breakpoint that cannot be set must not
        // keep the remaining ones from being tried.
        bool refused = false;
        SetBreakpoint(*bp, refused);
    }
}

// Has three outcomes. For an engine without microcode it returns true without touching the board,
// and LoadChip sets the breakpoint later. A line without an address gives false with refused set.
// A missing connection or a failure on the board gives false with refused clear.
bool CHdwDebugger::SetBreakpoint(CLocationBreakpoint& breakpoint, bool& refused)
{
    refused = false;
    if (!breakpoint.engine || !breakpoint.engine->microcode_loaded)
        return true;
    const int address = BreakpointAddress(breakpoint);
    if (address < 0) {
        refused = true;
        return false;
    }
    CHdwInterface* c = Connection(*breakpoint.engine->GetChip());
    if (!c)
        return false;
    uint32_t token;
    {
        // The board hands back a 32-bit value with a hit: the breakpoint's
        // token, looked up again when the hit comes.
        std::lock_guard<std::mutex> hold(token_lock_);
        // The token is entered before the board learns of it, because a hit may arrive on the
        // library's thread before the call below returns. The lock is dropped before that call,
        // since OnBreakpointHit needs it too and it is not recursive.
        token = next_token_++;
        tokens_[token] = &breakpoint;
    }
    udbg_breakpoint record{};
    record.callback = OnHdwBreakpointHitCallback;
    record.uAddr = static_cast<uint16_t>(address);
    record.uEng = static_cast<uint8_t>(breakpoint.engine->GetNumber());
    record.usrData = token;
    uint32_t contexts = 0;
    // Builds one bit per chosen context: a context_mask of 0x05 selects contexts 0 and 2 and gives
    // 0x05. Bits above context 3 are left out.
    for (int ctx = 0; ctx < 4; ++ctx)
        if (breakpoint.all_contexts || (breakpoint.context_mask >> ctx & 1))
            contexts |= 1u << ctx;
    record.onCtxMask = breakpoint.all_contexts ? 0x0F : contexts;
    record.uEngMask = 0x3F;
    if (!c->SetBreakpoint(record)) {
        // Takes the token back, so the table keeps no entry for a breakpoint that the board does
        // not have.
        std::lock_guard<std::mutex> hold(token_lock_);
        tokens_.erase(token);
        return false;
    }
    // The id is picked up from the record after the call; ClearBreakpoint needs it to name the
    // breakpoint to the board.
    breakpoint.hardware_id = record.id;
    return true;
}

// The board comes first: only when it has let go of the breakpoint are the id and the tokens
// dropped, so a failed clear can be repeated. A hit that arrives after the tokens are gone finds
// no entry and is ignored.
bool CHdwDebugger::ClearBreakpoint(CLocationBreakpoint& breakpoint)
{
    if (!breakpoint.engine || !breakpoint.engine->microcode_loaded)
        return false;
    CHdwInterface* c = Connection(*breakpoint.engine->GetChip());
    if (!c || breakpoint.hardware_id < 0)
        return false;
    if (!c->ClearBreakpoint(breakpoint.hardware_id))
        return false;
    breakpoint.hardware_id = -1;
    std::lock_guard<std::mutex> hold(token_lock_);
    // The whole table is searched because a breakpoint set again, as after a reload, gets a new
    // token each time. erase returns the next iterator, so the loop must not advance past it by
    // itself.
    for (auto it = tokens_.begin(); it != tokens_.end();)
        it = it->second == &breakpoint ? tokens_.erase(it) : std::next(it);
    return true;
}

// Runs on the library's thread, so it changes the masks under run_lock_ and leaves the update of
// the windows to a posted message. Unknown tokens and contexts outside 0 to 3 are dropped before
// anything is paused.
void CHdwDebugger::OnBreakpointHit(uint32_t token, int context)
{
    CLocationBreakpoint* breakpoint = nullptr;
    {
        // Held for the lookup only and released before run_lock_ is taken, so the two locks are
        // never held together here.
        std::lock_guard<std::mutex> hold(token_lock_);
        auto it = tokens_.find(token);
        if (it != tokens_.end())
            breakpoint = it->second;
    }
    if (!breakpoint || !breakpoint->engine || context < 0 || context > 3)
        return;
    CChip* own = breakpoint->engine->GetChip();
    std::lock_guard<std::recursive_mutex> hold(run_lock_);
    views_->StopPollTimer();
    for (CChip* chip : Chips()) {
        CHdwChipState& s = chip->HardwareState();
        CHdwInterface* c = Connection(*chip);
        const uint32_t ports = static_cast<uint32_t>(chip->MacPortConfig().port_mask);
        // The board stopped the engine that hit; the agent leaves the
        // hit chip's other engines running, so they are paused with the
        // other chips' (a board that stopped them takes the pause as a
        // no-op). A chip the library could not pause keeps its masks.
        const uint32_t hit = chip == own ? 1u << breakpoint->engine->GetNumber() : 0;
        // With loaded 0x07 and a hit in engine 1, hit is 0x02 and the pause goes to 0x05. On
        // success paused becomes the full 0x07, since the engine that hit stands as well. A chip
        // without a connection skips the call and is simply marked as paused.
        if (!c || c->Pause(s.loaded & ~hit & kEngineBits, ports, kPauseTimeoutMs))
            s.paused = s.loaded;
    }
    const int address = BreakpointAddress(*breakpoint);
    // Without a main frame the engines are still paused, but nobody is told. The message carries
    // the thread that hit and the address of the breakpoint's line, which is -1 if the line has
    // none.
    if (IPostTarget* frame = Host().main_frame) {
        CPostedMessage m;
        m.number = kMsgBreakpointHit;
        m.object = &breakpoint->engine->GetThread(context);
        m.value = address;
        frame->Post(std::move(m));
    }
}

// The hit paused every loaded engine on the library's thread; the windows
// learn it here, on the GUI thread.
void CHdwDebugger::OnBreakpointStopped()
{
    // The masks were already set during the hit, so this only refreshes what the windows show and
    // pauses nothing.
    views_->ShowRunState(false);
    RefreshThreadStatus(true, true, true);
    CHdwInterface::ShowPendingReports();
}

// ---- thread status ------------------------------------------------------------------

bool CHdwDebugger::RefreshThreadStatus(bool update_threads, bool refresh_watches, bool read_signals)
{
    // Step and Stop come here with run_lock_ already held, so the order is run_lock_ first and
    // status_lock_ second. Code that runs under this lock must not wait for run_lock_, or two
    // threads could block each other.
    std::lock_guard<std::recursive_mutex> hold(status_lock_);
    std::array<CStagePC, 5> stages;
    // No pipeline stage is filled in here: all five stay at -1, and the markers are placed from
    // the context's own program counter.
    for (CStagePC& s : stages)
        s = CStagePC{-1, 3};
    for (CChip* chip : ConnectedChips()) {
        CHdwInterface* c = Connection(*chip);
        const uint32_t loaded = chip->HardwareState().loaded & kEngineBits;
        for (int n = 0; n < kEngines; ++n) {
            if (!(loaded >> n & 1))
                continue;
            CMicroEngine& engine = chip->GetEngine(n);
            udbg_ueng_status status{};
            uint32_t pcs[4] = {};
            // The first failed read ends the refresh with false: the remaining engines keep what
            // was last shown, and the watches are not refreshed.
            if (!c->GetUengStatus(n, status) || !c->GetUengPCs(n, pcs))
                return false;
            std::array<int, 4> shown{};
            for (int ctx = 0; ctx < 4; ++ctx)
                shown[static_cast<size_t>(ctx)] = static_cast<int>(pcs[ctx]);
            if (update_threads)
                for (int ctx = 0; ctx < 4; ++ctx)
                    views_->UpdatePcMarkers(engine.GetThread(ctx), stages, shown[ctx]);
            views_->UpdateEngineStatus(engine, true, status.ctx, shown);
            if (read_signals) {
                std::array<uint32_t, 4> wakeup{}, signalled{};
                for (int ctx = 0; ctx < 4; ++ctx) {
                    const uint32_t base = engine.GetCsrBase();
                    // Each context has its own word, 4 bytes apart: for context 2 the wakeup word
                    // is at base + 0x5C and the signalled word at base + 0x4C.
                    if (!c->GetCSR(base + 0x54 + 4u * ctx, wakeup[static_cast<size_t>(ctx)]) ||
                        !c->GetCSR(base + 0x44 + 4u * ctx, signalled[static_cast<size_t>(ctx)]))
                        return false;
                }
                views_->UpdateThreadSignals(engine, wakeup, signalled);
            }
        }
    }
    // Done once at the end, after the engines of every connected chip have been read.
    if (refresh_watches)
        views_->RefreshWatches();
    return true;
}

// If the thread is the engine's current context, its address goes into stage 0 and pc is -1.
// Otherwise, or when the status cannot be read, the stages stay at -1 and pc is the thread's own
// counter, or -1 if that cannot be read either. Only a missing connection gives false, and pc is
// then left untouched.
bool CHdwDebugger::GetThreadStagePCs(const CThread& thread, std::array<CStagePC, CSimPCMgr::kStages>& stages,
                                     int& pc)
{
    for (CStagePC& s : stages)
        s = CStagePC{-1, 3};
    CHdwInterface* c = Connection(*thread.GetChip());
    if (!c)
        return false;
    udbg_ueng_status status{};
    if (c->GetUengStatus(thread.GetEngineNumber(), status)) {
        if (status.ctx == thread.GetContext()) {
            stages[0] = CStagePC{status.pc, 3};
            pc = -1;
            return true;
        }
    }
    uint32_t v = 0;
    pc = c->GetUthreadPC(thread.GetEngineNumber(), thread.GetContext(), v) ? static_cast<int>(v) : -1;
    return true;
}

// ---- accessors ------------------------------------------------------------------------

bool CHdwDebugger::CreateElementInterface(CElement& element, CDataWatch& watch,
                                          std::unique_ptr<CElementInterface>& out)
{
    // The element picks the accessor class for itself; this debugger is passed along as the
    // operations that the accessor will use.
    return element.CreateHdwInterface(watch, *this, out);
}

// Looks the name up in the catalogue first and among the console states second, so a catalogue
// element wins when both know the name. A name that neither knows still gets an accessor and true,
// which leaves the watch with a row.
bool CHdwDebugger::GetElementInterface(CDataWatch& watch, std::unique_ptr<CElementInterface>& out)
{
    CElementCatalog* catalog = catalog_ ? catalog_ : ElementServices().catalog;
    CElement* element = nullptr;
    if (catalog && catalog->FindElement(watch.GetElementName(), element, true))
        return CreateElementInterface(*element, watch, out);
    if (hwconsole::State* state = hwconsole::HardwareStates().Find(watch.GetElementName()))
        return state->create_accessor(watch, *this, out);
    out = std::make_unique<CHdwNonElementInterface>(watch.GetRange());
    return true;
}

// ---- the element operations --------------------------------------------------------------

void CHdwDebugger::AbsoluteRegister(uint32_t number, uint32_t index_mask, int& context, uint32_t& index)
{
    // Splits an absolute number into the context that owns the register and the index within it.
    // Number 0x25 with mask 0xF gives context 2 and index 5; for transfer registers, 0x2D with
    // mask 0x7 also gives context 2 and index 5.
    context = static_cast<int>(number >> 4 & 3);
    index = number & index_mask;
}

// Declares c in the calling function and makes that function return false without a connection. It
// therefore fits only functions that return bool, once per scope, and must stand as a statement of
// its own.
#define HDW_CONNECTION(chip)                                                                                 \
    CHdwInterface* c = Connection(chip);                                                                     \
    if (!c)                                                                                                  \
    return false

// Goes through the library's relative call: the absolute number is split into context and index
// first. Bank A is passed as 0 and the other bank as 1.
bool CHdwDebugger::WriteGpr(const CGPReg& reg, CMicroEngine& engine, const uint32_t* words, int count)
{
    HDW_CONNECTION(*engine.GetChip());
    int context = 0;
    uint32_t index = 0;
    AbsoluteRegister(reg.GetNumber(), 0xF, context, index);
    return c->PutRelGPR(engine.GetNumber(), context, reg.IsBankA() ? 0 : 1, index, words,
                        static_cast<uint32_t>(count));
}

// The relative form takes the context from the thread and the index from the register, so the same
// register reaches a different word for each thread.
bool CHdwDebugger::WriteGprRel(const CGPReg& reg, CThread& thread, const uint32_t* words, int count)
{
    HDW_CONNECTION(*thread.GetChip());
    return c->PutRelGPR(thread.GetEngineNumber(), thread.GetContext(), reg.IsBankA() ? 0 : 1,
                        reg.GetRegisterIndex(), words, static_cast<uint32_t>(count));
}

bool CHdwDebugger::ReadGpr(const CGPReg& reg, CMicroEngine& engine, uint32_t* words, int count)
{
    HDW_CONNECTION(*engine.GetChip());
    int context = 0;
    uint32_t index = 0;
    AbsoluteRegister(reg.GetNumber(), 0xF, context, index);
    return c->GetRelGPR(engine.GetNumber(), context, reg.IsBankA() ? 0 : 1, index, words,
                        static_cast<uint32_t>(count));
}

bool CHdwDebugger::ReadGprRel(const CGPReg& reg, CThread& thread, uint32_t* words, int count)
{
    HDW_CONNECTION(*thread.GetChip());
    return c->GetRelGPR(thread.GetEngineNumber(), thread.GetContext(), reg.IsBankA() ? 0 : 1,
                        reg.GetRegisterIndex(), words, static_cast<uint32_t>(count));
}

namespace {

// The library's entry for a transfer register's half.
bool xfer(CHdwInterface& c, bool sdram, bool read_half, bool write, int engine, int context, uint32_t index,
          uint32_t* words, uint32_t count)
{
    // Puts and gets share one signature, so words is not const here. The write branches are handed
    // words that the caller promised not to change and must only read them.
    if (write) {
        if (sdram)
            return read_half ? c.PutRelSDRAM_RdXfer(engine, context, index, words, count)
                             : c.PutRelSDRAM_WrXfer(engine, context, index, words, count);
        return read_half ? c.PutRelSRAM_RdXfer(engine, context, index, words, count)
                         : c.PutRelSRAM_WrXfer(engine, context, index, words, count);
    }
    if (sdram)
        return read_half ? c.GetRelSDRAM_RdXfer(engine, context, index, words, count)
                         : c.GetRelSDRAM_WrXfer(engine, context, index, words, count);
    return read_half ? c.GetRelSRAM_RdXfer(engine, context, index, words, count)
                     : c.GetRelSRAM_WrXfer(engine, context, index, words, count);
}

}  // namespace

// Defines four members per memory kind: write and read, each for an absolute register of an engine
// and for a relative one of a thread. The absolute forms use mask 0x7, eight registers to a
// context. The const_cast is there because xfer has a single pointer type for both directions.
#define HDW_XFER_OPS(Name, sdram)                                                                            \
    bool CHdwDebugger::Write##Name(const CXferReg& reg, bool read_half, CMicroEngine& engine,                \
                                   const uint32_t* words, int count)                                         \
    {                                                                                                        \
        HDW_CONNECTION(*engine.GetChip());                                                                   \
        int context = 0;                                                                                     \
        uint32_t index = 0;                                                                                  \
        AbsoluteRegister(reg.GetNumber(), 0x7, context, index);                                              \
        return xfer(*c, sdram, read_half, true, engine.GetNumber(), context, index,                          \
                    const_cast<uint32_t*>(words), static_cast<uint32_t>(count));                             \
    }                                                                                                        \
    bool CHdwDebugger::Write##Name##Rel(const CXferReg& reg, bool read_half, CThread& thread,                \
                                        const uint32_t* words, int count)                                    \
    {                                                                                                        \
        HDW_CONNECTION(*thread.GetChip());                                                                   \
        return xfer(*c, sdram, read_half, true, thread.GetEngineNumber(), thread.GetContext(),               \
                    reg.GetRegisterIndex(), const_cast<uint32_t*>(words), static_cast<uint32_t>(count));     \
    }                                                                                                        \
    bool CHdwDebugger::Read##Name(const CXferReg& reg, bool read_half, CMicroEngine& engine,                 \
                                  uint32_t* words, int count)                                                \
    {                                                                                                        \
        HDW_CONNECTION(*engine.GetChip());                                                                   \
        int context = 0;                                                                                     \
        uint32_t index = 0;                                                                                  \
        AbsoluteRegister(reg.GetNumber(), 0x7, context, index);                                              \
        return xfer(*c, sdram, read_half, false, engine.GetNumber(), context, index, words,                  \
                    static_cast<uint32_t>(count));                                                           \
    }                                                                                                        \
    bool CHdwDebugger::Read##Name##Rel(const CXferReg& reg, bool read_half, CThread& thread,                 \
                                       uint32_t* words, int count)                                           \
    {                                                                                                        \
        HDW_CONNECTION(*thread.GetChip());                                                                   \
        return xfer(*c, sdram, read_half, false, thread.GetEngineNumber(), thread.GetContext(),              \
                    reg.GetRegisterIndex(), words, static_cast<uint32_t>(count));                            \
    }
// Yields WriteSramXfer, WriteSramXferRel, ReadSramXfer and ReadSramXferRel; the next line does the
// same for SDRAM.
HDW_XFER_OPS(SramXfer, false)
HDW_XFER_OPS(SdramXfer, true)
#undef HDW_XFER_OPS

bool CHdwDebugger::WriteEngineCsr(const CMicroEngineCSReg& csr, CMicroEngine& engine, uint32_t value)
{
    HDW_CONNECTION(*engine.GetChip());
    return c->SetCSR(csr.GetHardwareAddress(engine), value);
}

bool CHdwDebugger::WriteChipCsr(const CChipCSReg& csr, CChip& chip, uint32_t value)
{
    HDW_CONNECTION(chip);
    return c->SetCSR(csr.GetHdwAddress(), value);
}

bool CHdwDebugger::ReadEngineCsr(const CMicroEngineCSReg& csr, CMicroEngine& engine, uint32_t& value)
{
    HDW_CONNECTION(*engine.GetChip());
    // A register that the hardware does not offer fails here without a call to the board.
    return csr.IsHardwareAvailable() && c->GetCSR(csr.GetHardwareAddress(engine), value);
}

bool CHdwDebugger::ReadChipCsr(const CChipCSReg& csr, CChip& chip, uint32_t& value)
{
    HDW_CONNECTION(chip);
    return csr.IsHardwareAvailable() && c->GetCSR(csr.GetHdwAddress(), value);
}

// Answers from the register's own description, so it works without a connection and always
// succeeds.
bool CHdwDebugger::GetChipCsrKind(CChipCSReg& csr, CThread*, int& kind)
{
    kind = csr.GetHdwSpec().kind;
    return true;
}

bool CHdwDebugger::ReadMemory32(const CMemoryElement& memory, int64_t index, CChip& chip, uint32_t* words,
                                int count)
{
    HDW_CONNECTION(chip);
    // The memory element turns the item index into the board's address; the count is passed on as
    // given.
    return c->ReadMem32(memory.GetAddress(index), words, static_cast<uint32_t>(count));
}

bool CHdwDebugger::WriteMemory32(const CMemoryElement& memory, int64_t index, CChip& chip,
                                 const uint32_t* words, int count)
{
    HDW_CONNECTION(chip);
    return c->WriteMem32(memory.GetAddress(index), words, static_cast<uint32_t>(count));
}

bool CHdwDebugger::ReadSdram(const CMemoryElement& memory, int64_t index, CChip& chip, uint32_t* words,
                             int count)
{
    HDW_CONNECTION(chip);
    // SDRAM goes through the library's 64-bit transfer, unlike the other memories, which use the
    // 32-bit one.
    return c->ReadMem64(memory.GetAddress(index), words, static_cast<uint32_t>(count));
}

bool CHdwDebugger::WriteSdram(const CMemoryElement& memory, int64_t index, CChip& chip, const uint32_t* words,
                              int count)
{
    HDW_CONNECTION(chip);
    return c->WriteMem64(memory.GetAddress(index), words, static_cast<uint32_t>(count));
}

bool CHdwDebugger::WriteTFifo(int entry, CChip& chip, const uint32_t* words, int count, int flag)
{
    HDW_CONNECTION(chip);
    return c->WriteFIFO_Tx(static_cast<uint32_t>(entry), words, static_cast<uint32_t>(count),
                           static_cast<uint32_t>(flag));
}

bool CHdwDebugger::ReadRFifo(int entry, CChip& chip, uint32_t* words, int count)
{
    HDW_CONNECTION(chip);
    return c->ReadFIFO_Rx(static_cast<uint32_t>(entry), words, static_cast<uint32_t>(count));
}

// The library reads one engine's words by its number and writes those of
// an engine mask.
bool CHdwDebugger::ReadMicrostore(const CMicroStore&, int address, CMicroEngine& engine, uint32_t* words,
                                  int count)
{
    HDW_CONNECTION(*engine.GetChip());
    return c->GetNumUword(engine.GetNumber(), static_cast<uint32_t>(address), static_cast<uint32_t>(count),
                          words);
}

bool CHdwDebugger::WriteMicrostore(const CMicroStore&, int address, CMicroEngine& engine,
                                   const uint32_t* words, int count)
{
    HDW_CONNECTION(*engine.GetChip());
    // Engine 3 becomes the mask 1 << 3 = 0x08. Passing the plain number, as the read does, would
    // select engines 0 and 1 instead.
    return c->SetNumUword(1u << engine.GetNumber(), static_cast<uint32_t>(address),
                          static_cast<uint32_t>(count), words);
}

bool CHdwDebugger::GetThreadPC(CThread& thread, uint32_t& pc)
{
    HDW_CONNECTION(*thread.GetChip());
    return c->GetUthreadPC(thread.GetEngineNumber(), thread.GetContext(), pc);
}

// The library sets the PCs of an engine mask's contexts.
bool CHdwDebugger::SetThreadPC(CThread& thread, uint32_t pc)
{
    HDW_CONNECTION(*thread.GetChip());
    // Both arguments are masks with a single bit: engine 3 and context 2 give 0x08 and 0x04, so no
    // other thread's counter moves.
    return c->SetUthreadsPC(1u << thread.GetEngineNumber(), 1u << thread.GetContext(), pc);
}

#undef HDW_CONNECTION
