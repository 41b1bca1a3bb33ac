// The debug manager in hardware mode against qnvagent: the board debugger
// comes from a factory the program lends, Start Debugging checks the chips'
// connections, loads the board and arms the project's breakpoints, the Debug
// menu's run control, the command line and the watches go to the board, a
// hit stops every engine and is reported, and the simulator-only commands
// stay out of the board's way.
#include "hw_console_fixture.h"

#include "gui/debug/console/model/sim_commands.h"
#include "gui/debug/session/session_strings.h"
#include "gui/debug/watch.h"
#include "gui/shell/core/app_flags.h"
#include "gui/shell/core/batch_run.h"

namespace {

class HardwareMode : public HardwareFixture {
protected:
    RecordingConsoleWindow window;
    CHdwDebugger* board = nullptr;

    void SetUp() override
    {
        HardwareFixture::SetUp();
        if (IsSkipped())
            return;
        // What the program's frame does: the board debugger with the
        // hardware-mode console, the frame's views and the Command Line
        // window.
        debug->Catalog().Load(dir);
        debug->SetBoardDebuggerFactory([this] {
            auto hw = std::make_unique<CHdwDebugger>();
            hwconsole::AttachHardwareConsole(*hw);
            hw->AttachMainFrame(&views);
            board = hw.get();
            return hw;
        });
        hwconsole::ConsoleContext().window = &window;
    }

    void TearDown() override
    {
        CloseWithoutSaving();
        hwconsole::ConsoleContext() = {};
        HardwareFixture::TearDown();
    }

    // A project whose chips reach the loopback agent, engine 0 linked,
    // with a breakpoint where every context stands after the load.
    CLocationBreakpoint* OpenWithBreakpoint(const std::vector<std::string>& chips = {""})
    {
        OpenBoardProject(chips, {0});
        if (HasFatalFailure())
            return nullptr;
        CMicroEngine& f0 = p->Chips()[0]->GetEngine(0);
        CMicrostoreDebugData* data = nullptr;
        EXPECT_TRUE(build->GetEngineImageData(*f0.GetChip(), 0, data));
        if (!data)
            return nullptr;
        int line = data->GetLineOfAddress(0);
        bool is_set = false;
        EXPECT_TRUE(debug->ToggleBreakpoint(f0, line, is_set));
        EXPECT_TRUE(is_set);
        return debug->Breakpoints().breakpoints.back().get();
    }

    // The line's output after its echo.
    std::string Run(const std::string& line)
    {
        window.output.clear();
        EXPECT_TRUE(debug->ExecuteCommand(line, 0, false));
        const size_t end = window.output.find('\n');
        return end == std::string::npos ? std::string() : window.output.substr(end + 1);
    }

    std::string LastError() const { return errors.reports.empty() ? std::string() : errors.reports.back(); }
};

TEST_F(HardwareMode, TheModeIsOfferedWithABoardDebuggerAndMakesItActive)
{
    OpenBoardProject({""}, {0});
    ASSERT_NE(board, nullptr);
    EXPECT_EQ(debug->BoardDebugger(), board);
    EXPECT_TRUE(Update(kCmdHardwareMode).enabled);
    EXPECT_FALSE(Update(kCmdHardwareMode).checked);
    EXPECT_EQ(debug->GetActiveDebugger(), &debug->LocalDebugger());

    ASSERT_TRUE(debug->OnCommand(kCmdHardwareMode));
    EXPECT_TRUE(debug->IsHardwareMode());
    EXPECT_TRUE(Update(kCmdHardwareMode).checked);
    EXPECT_EQ(debug->GetActiveDebugger(), board);
    EXPECT_EQ(debug->GetActiveSimDebugger(), nullptr);
    EXPECT_EQ(ElementServices().debugger.load(), static_cast<CElementOperations*>(board));
    // The board's step is a hop.
    std::string tip;
    EXPECT_TRUE(debug->FindToolTipText(kCmdStep, tip));
    EXPECT_EQ(tip, "Hop (F10)");

    ASSERT_TRUE(debug->OnCommand(kCmdSimulationMode));
    EXPECT_EQ(debug->GetActiveDebugger(), &debug->LocalDebugger());
    EXPECT_EQ(ElementServices().debugger.load(), static_cast<CElementOperations*>(&debug->LocalDebugger()));

    // Without a factory the manager has no board debugger: the mode can be
    // chosen (a batch file or an options file may ask for it) but not
    // started, and the menu does not offer it.
    debug->SetBoardDebuggerFactory(nullptr);
    EXPECT_EQ(debug->BoardDebugger(), nullptr);
    EXPECT_FALSE(Update(kCmdHardwareMode).enabled);
    debug->SetHardwareMode();
    EXPECT_FALSE(debug->StartDebugging());
    EXPECT_EQ(LastError(), session_text::kNoHardware);
    EXPECT_FALSE(debug->IsDebugging());
}

TEST_F(HardwareMode, StartingNeedsAConnectionSetting)
{
    OpenBoardProject({"a", "b"}, {0});
    ASSERT_TRUE(debug->OnCommand(kCmdHardwareMode));
    CHdwConnectionInfo none;
    none.kind = CHdwConnectionInfo::kNone;
    CChip& a = *p->Chips()[0];
    CChip& b = *p->Chips()[1];
    struct Case {
        bool a_connected, b_connected;
        std::deque<Answer> answers;
        const char* asked;
        bool starts;
    };
    const Case cases[] = {
        {false, false, {}, session_text::kNoConnections, false},
        {true, false, {Answer::No}, session_text::kSomeConnections, false},
        {false, true, {Answer::Yes}, session_text::kSomeConnections, true},
    };
    CHdwConnectionInfo network;
    network.kind = CHdwConnectionInfo::kNetwork;
    network.node_name = "localhost";
    ASSERT_TRUE(agent.start({}));
    for (const Case& c : cases) {
        a.SetHardwareConnection(c.a_connected ? network : none);
        b.SetHardwareConnection(c.b_connected ? network : none);
        prompt.asked.clear();
        prompt.answers = c.answers;
        EXPECT_EQ(debug->StartDebugging(), c.starts) << c.asked << LastError();
        ASSERT_FALSE(prompt.asked.empty());
        EXPECT_EQ(prompt.asked[0], c.asked);
        EXPECT_EQ(debug->IsDebugging(), c.starts);
        // A refused start opened no connection.
        if (!c.starts) {
            EXPECT_EQ(Connection(a), nullptr);
            EXPECT_EQ(Connection(b), nullptr);
        }
    }
    // Chip b alone was loaded; a stayed off the board.
    EXPECT_NE(Connection(b), nullptr);
    EXPECT_EQ(Connection(a), nullptr);
    EXPECT_EQ(b.HardwareState().loaded, 0x01u);
    debug->StopDebugging(0);
    EXPECT_FALSE(debug->IsDebugging());
}

TEST_F(HardwareMode, ADebugSessionRunsOnTheBoard)
{
    ASSERT_TRUE(agent.start({}));
    CLocationBreakpoint* bp = OpenWithBreakpoint();
    ASSERT_NE(bp, nullptr);
    CChip& chip = *p->Chips()[0];
    ASSERT_TRUE(debug->OnCommand(kCmdHardwareMode));
    EXPECT_TRUE(Update(kCmdStartDebugging).enabled);

    ASSERT_TRUE(debug->OnCommand(kCmdStartDebugging));
    ASSERT_TRUE(debug->IsDebugging()) << LastError();
    EXPECT_TRUE(debug->HasSessionStarted());
    EXPECT_TRUE(errors.reports.empty()) << LastError();
    // The board's memory sizes were taken over with a box.
    ASSERT_EQ(prompt.asked.size(), 1u);
    EXPECT_EQ(prompt.asked[0].rfind("Actual hardware memory sizes", 0), 0u);
    EXPECT_EQ(chip.GetConfigInfo().GetSdramSize(), int64_t{64} << 20);
    // Loaded, paused, the breakpoint armed on the board; the thread status
    // was read.
    CHdwChipState& s = chip.HardwareState();
    EXPECT_EQ(s.loaded, 0x01u);
    EXPECT_EQ(s.paused, 0x01u);
    EXPECT_GE(bp->hardware_id, 0);
    EXPECT_TRUE(debug->IsEngineLoaded(chip.GetEngine(0)));
    EXPECT_FALSE(debug->IsEngineLoaded(chip.GetEngine(1)));
    EXPECT_EQ(views.engine_pcs.count(0), 1u);
    EXPECT_FALSE(Update(kCmdHardwareMode).enabled);
    EXPECT_FALSE(Update(kCmdSimulationMode).enabled);

    // The Debug menu follows the board's masks.
    EXPECT_TRUE(Update(kCmdGo).enabled);
    EXPECT_FALSE(Update(kCmdStop).enabled);
    EXPECT_EQ(Update(kCmdStep).text, "   &Hop\tF10");
    EXPECT_TRUE(Update(kCmdStep).enabled);
    EXPECT_TRUE(Update(kCmdReset).enabled);
    EXPECT_TRUE(Update(kCmdDisableAllBreakpoints).enabled);
    // The simulator's own commands are not the board's.
    EXPECT_FALSE(Update(kCmdResetStatistics).enabled);
    CSimulationCommands sim(*debug);
    sim.statistics = [] {};
    CCmdUI ui;
    ui.id = kCmdStatistics;
    ASSERT_TRUE(sim.OnUpdate(ui));
    EXPECT_FALSE(ui.enabled);
    ui.id = kCmdSaveSimulationState;
    ASSERT_TRUE(sim.OnUpdate(ui));
    EXPECT_FALSE(ui.enabled);
    debug->OnCommand(kCmdResetStatistics);
    debug->OnThreadStatusUpdate();
    debug->OnOutputShown();
    EXPECT_TRUE(errors.reports.empty()) << LastError();

    // The command line is the hardware-mode console over the board.
    EXPECT_TRUE(debug->CanExecuteCommand());
    EXPECT_EQ(window.prompts.back(), "> ");
    EXPECT_EQ(Run("examine f0.ctl.pc_ctx_1"), "f0.ctl.pc_ctx_1<31:0>:  00000000\n");
    EXPECT_EQ(Run("deposit f0.ctl.pc_ctx_1 = 0x12"), "f0.ctl.pc_ctx_1:  00000012\n");
    uint32_t pc = 0;
    ASSERT_TRUE(Connection(chip)->GetUthreadPC(0, 1, pc));
    EXPECT_EQ(pc, 0x12u);
    EXPECT_EQ(Run("examine f0.ctl.pc_ctx_1"), "f0.ctl.pc_ctx_1<31:0>:  00000012\n");
    EXPECT_EQ(Run("deposit f0.ctl.pc_ctx_1 = 0"), "f0.ctl.pc_ctx_1:  00000000\n");

    // A watch (and a data tip) reads the board through the active debugger:
    // the catalogue's CSR, written by the console.
    EXPECT_EQ(Run("deposit sram_csr = 0x4321"), "sram_csr:  00004321\n");
    CDataWatch watch("sram_csr");
    std::unique_ptr<CElementInterface> accessor;
    ASSERT_TRUE(debug->GetActiveDebugger()->GetElementInterface(watch, accessor));
    ASSERT_TRUE(accessor);
    accessor->Refresh();
    std::string value;
    accessor->FormatValue(kRadixHex, value);
    EXPECT_EQ(value, "0x00004321 ");

    // Go: every context stands on the breakpoint, the board stops them and
    // the hit reaches the frame; the manager reads the status and reports.
    views.run_states.clear();
    ASSERT_TRUE(debug->OnCommand(kCmdGo));
    const std::vector<CPostedMessage> hits = WaitForMessages(kMsgBreakpointHit);
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0].object, &chip.GetThread(0, 0));
    EXPECT_EQ(hits[0].value, 0);
    EXPECT_EQ(s.paused, 0x01u);
    prompt.asked.clear();
    views.engine_pcs.clear();
    debug->OnBreakpointEvent(static_cast<CThread*>(hits[0].object), static_cast<uint32_t>(hits[0].value));
    EXPECT_EQ(debug->LastStopThread(), &chip.GetThread(0, 0));
    ASSERT_EQ(prompt.asked.size(), 1u);  // the report of the hit
    ASSERT_FALSE(views.run_states.empty());
    EXPECT_FALSE(views.run_states.back());
    EXPECT_EQ(views.engine_pcs.count(0), 1u);
    EXPECT_FALSE(debug->GetActiveDebugger()->IsRunning());
    EXPECT_TRUE(Update(kCmdGo).enabled);

    // Hop, then reset: the PCs the agent gives back.
    CMacPortConfigInfo ports;
    ports.port_mask = 2;
    chip.SetMacPortConfig(ports);
    views.engine_pcs.clear();
    ASSERT_TRUE(debug->OnCommand(kCmdStep));
    EXPECT_EQ(views.engine_pcs[0], (std::array<int, 4>{2, 2, 2, 2}));
    ASSERT_TRUE(debug->OnCommand(kCmdReset));
    EXPECT_EQ(views.engine_pcs[0], (std::array<int, 4>{0, 0, 0, 0}));

    // Disabling the breakpoint takes it off the board, so that the
    // console's run commands drive the same engines without a hit.
    ASSERT_TRUE(debug->EnableAllBreakpoints(false));
    EXPECT_EQ(bp->hardware_id, -1);
    EXPECT_EQ(Run("go"), "");
    EXPECT_TRUE(debug->GetActiveDebugger()->IsRunning());
    EXPECT_TRUE(Update(kCmdStop).enabled);
    EXPECT_FALSE(Update(kCmdEnableAllBreakpoints).enabled);
    ASSERT_TRUE(debug->OnCommand(kCmdStop));
    EXPECT_FALSE(debug->GetActiveDebugger()->IsRunning());
    // Paused, it is armed again.
    ASSERT_TRUE(debug->EnableAllBreakpoints(true));
    EXPECT_GE(bp->hardware_id, 0);

    // Stopping resets the engines and clears the board's breakpoints.
    ASSERT_TRUE(debug->OnCommand(kCmdStopDebugging));
    EXPECT_FALSE(debug->IsDebugging());
    EXPECT_EQ(bp->hardware_id, -1);
    EXPECT_FALSE(debug->ExecuteCommand("examine f0.ctl.pc_ctx_1", 0, false));
    EXPECT_TRUE(Update(kCmdSimulationMode).enabled);
    CHdwInterface::ShowPendingReports();
    EXPECT_TRUE(errors.reports.empty()) << LastError();
}

TEST_F(HardwareMode, AHitStopsTheOtherEnginesOfItsChip)
{
    // The agent stops only the engine that hit: the debugger pauses the
    // chip's others, so that their status reads again.
    ASSERT_TRUE(agent.start({}));
    OpenBoardProject({""}, {0, 1});
    CChip& chip = *p->Chips()[0];
    CMicrostoreDebugData* data = nullptr;
    ASSERT_TRUE(build->GetEngineImageData(chip, 1, data));
    int line = data->GetLineOfAddress(0);
    bool is_set = false;
    ASSERT_TRUE(debug->ToggleBreakpoint(chip.GetEngine(1), line, is_set));
    ASSERT_TRUE(debug->OnCommand(kCmdHardwareMode));
    ASSERT_TRUE(debug->StartDebugging()) << LastError();
    ASSERT_TRUE(debug->OnCommand(kCmdGo));
    const std::vector<CPostedMessage> hits = WaitForMessages(kMsgBreakpointHit);
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0].object, &chip.GetThread(1, 0));
    EXPECT_EQ(Connection(chip)->GetActiveUengs(0x3F), 0u);
    debug->OnBreakpointEvent(static_cast<CThread*>(hits[0].object), static_cast<uint32_t>(hits[0].value));
    EXPECT_EQ(views.engine_pcs.count(0), 1u);
    CHdwInterface::ShowPendingReports();
    EXPECT_TRUE(errors.reports.empty()) << LastError();
    debug->StopDebugging(0);
}

TEST_F(HardwareMode, TheStartupChoicesComeFromTheOptions)
{
    ASSERT_TRUE(agent.start({}));
    OpenBoardProject({""}, {0});
    ASSERT_TRUE(debug->OnCommand(kCmdHardwareMode));
    // Neither load nor assume: the engines stay off the session.
    debug->Options().Workspace().load_microcode = false;
    debug->Options().Workspace().assume_ucode_loaded = false;
    ASSERT_TRUE(debug->StartDebugging()) << LastError();
    CHdwChipState& s = p->Chips()[0]->HardwareState();
    EXPECT_EQ(s.loaded, 0u);
    EXPECT_FALSE(Update(kCmdGo).enabled);
    debug->StopDebugging(0);
    // Assumed loaded: the engines count as started and paused.
    debug->Options().Workspace().assume_ucode_loaded = true;
    ASSERT_TRUE(debug->StartDebugging()) << LastError();
    EXPECT_EQ(s.loaded, 0x01u);
    EXPECT_EQ(s.started, 0x01u);
    EXPECT_TRUE(Update(kCmdGo).enabled);
    debug->StopDebugging(0);
}

// A batch file on the board: its go returns as soon as the engines run and
// the hit comes later on the library's thread, so the batch waits for the
// board to stand before its next line reads it; its exit closes the frame.
TEST_F(HardwareMode, ABatchsGoWaitsForTheHitBeforeItsNextLine)
{
    ASSERT_TRUE(agent.start({}));
    ASSERT_NE(OpenWithBreakpoint(), nullptr);
    struct Side : IBatchSide {
        bool OpenProject(const std::string&) override { return true; }  // the fixture opened it
        void BuildProject() override {}
        void RequestClose() override {}
    } side;
    int closed = 0;
    hwconsole::ConsoleContext().close_main_window = [&closed] { ++closed; };
    AppFlags().batch_run = true;
    struct Restore {
        ~Restore() { AppFlags().batch_run = false; }
    } restore;
    const std::string batch = dir + "board.batch";
    WriteFile(batch, "board.fdp\nhardware\ngo\nexamine f0.ctl.pc_ctx_0\nexit\n");
    window.output.clear();
    RunBatchFile(batch, side, *debug);

    CChip& chip = *p->Chips()[0];
    const std::vector<CPostedMessage> hits = FrameMessages(kMsgBreakpointHit);
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0].object, &chip.GetThread(0, 0));
    EXPECT_FALSE(debug->GetActiveDebugger()->IsRunning());
    // The line after the go read the stopped thread.
    EXPECT_NE(window.output.find("examine f0.ctl.pc_ctx_0\nf0.ctl.pc_ctx_0<31:0>:  00000000\n"),
              std::string::npos)
        << window.output;
    EXPECT_EQ(closed, 1);
    CHdwInterface::ShowPendingReports();
    EXPECT_TRUE(errors.reports.empty()) << LastError();
    debug->StopDebugging(0);
}

// The console runs on the GUI thread: a script that loops without end lets
// the window's events in, and the Debug menu's Stop, offered meanwhile,
// ends it; a line typed while it runs is refused, and the next line after
// it runs as usual.
// What the window's events do while the script runs (Host().pump_events
// takes a plain function).
std::function<void()> on_pump;
void PumpForTest()
{
    if (on_pump)
        on_pump();
}

TEST_F(HardwareMode, StopEndsAScriptThatLoopsWithoutEnd)
{
    ASSERT_TRUE(agent.start({}));
    OpenBoardProject({""}, {0});
    ASSERT_TRUE(debug->OnCommand(kCmdHardwareMode));
    ASSERT_TRUE(debug->StartDebugging()) << LastError();
    EXPECT_FALSE(Update(kCmdStop).enabled);  // nothing runs

    int polls = 0;
    bool stop_offered = false, nested_refused = false;
    on_pump = [&] {
        if (++polls != 3)
            return;
        nested_refused = !debug->ExecuteCommand("examine f0.ctl.pc_ctx_1", 0, false);
        stop_offered = Update(kCmdStop).enabled;
        debug->OnCommand(kCmdStop);
    };
    Host().pump_events = PumpForTest;
    struct Unhook {
        ~Unhook()
        {
            Host().pump_events = nullptr;
            on_pump = nullptr;
        }
    } unhook;
    const std::string lines[] = {"while (1) { }", "for (;;) { sram_csr = 5; }"};
    for (const std::string& line : lines) {
        polls = 0;
        stop_offered = nested_refused = false;
        EXPECT_TRUE(debug->ExecuteCommand(line, 0, false)) << line;
        EXPECT_GE(polls, 3) << line;
        EXPECT_TRUE(stop_offered) << line;
        EXPECT_TRUE(nested_refused) << line;
        EXPECT_EQ(Run("examine f0.ctl.pc_ctx_1"), "f0.ctl.pc_ctx_1<31:0>:  00000000\n") << line;
    }
    EXPECT_FALSE(Update(kCmdStop).enabled);
    CHdwInterface::ShowPendingReports();
    EXPECT_TRUE(errors.reports.empty()) << LastError();
    debug->StopDebugging(0);
}

}  // namespace
