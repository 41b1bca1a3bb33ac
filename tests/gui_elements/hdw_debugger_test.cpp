// The hardware debugger against qnvagent: a project without connections
// needs no library, the board's memory sizes are taken over once, the
// linked engines are loaded, run, stopped, hopped and reset with their
// masks kept as the board's answers allow, and a breakpoint hit on one
// chip pauses the other chip (reached over the framed link through a
// second copy of the library, since one library serves one connection).
#include "hardware_fixture.h"

#include "gui/debug/hardware/hdw_strings.h"

#include <filesystem>

namespace {

class HdwDebugger : public HardwareFixture {};

TEST_F(HdwDebugger, ChipsWithoutConnectionsNeedNoLibrary)
{
    OpenThreadsProject({"a", "b"});
    ElementServices().project = p;
    // A library the debugger would fail to bind.
    CHdwInterface::SetLibraryFolder(dir + "nowhere");
    CHdwDebugger hw;
    Attach(hw);
    EXPECT_TRUE(hw.AreConsoleStatesPending());
    ASSERT_TRUE(hw.PrepareSession());
    ASSERT_TRUE(hw.StartSession());
    EXPECT_TRUE(errors.reports.empty()) << errors.reports.front();
    for (const auto& chip : p->Chips()) {
        EXPECT_EQ(Connection(*chip), nullptr);
        EXPECT_EQ(chip->HardwareState().loaded, 0xFFFFFFFFu);
    }
    EXPECT_FALSE(hw.IsRunning());
    EXPECT_FALSE(hw.CanGo());
    EXPECT_TRUE(hw.CanLoadMicrocode());
    // The chips' console states are made once, and sorted.
    EXPECT_FALSE(hw.AreConsoleStatesPending());
    EXPECT_TRUE(hwconsole::HardwareStates().IsSorted());
    EXPECT_NE(hwconsole::HardwareStates().Find("a.sram"), nullptr);
    EXPECT_NE(hwconsole::HardwareStates().Find("b.f5.ctl.pc_ctx_3"), nullptr);
    EXPECT_NE(hwconsole::HardwareStates().Find("a.f0.reg.sum_3"), nullptr);
    hw.StopSession(false);
    EXPECT_EQ(hwconsole::HardwareStates().Find("a.f0.reg.sum_3"), nullptr);
    EXPECT_NE(hwconsole::HardwareStates().Find("a.sram"), nullptr);
    hw.OnProjectClosed();
    EXPECT_TRUE(hwconsole::HardwareStates().States().empty());
    EXPECT_TRUE(hw.AreConsoleStatesPending());
}

TEST_F(HdwDebugger, TheBoardsMemorySizesAreTakenOverOnce)
{
    ASSERT_TRUE(agent.start({}));
    OpenBoardProject({"c1"}, {0});
    CHdwDebugger hw;
    Attach(hw);
    CChipConfigInfo& config = p->Chips()[0]->GetConfigInfo();
    const int64_t sdram = config.GetSdramSize() >> 20, sram = config.GetSramSize() / 1024,
                  flash = config.GetFlashSize() / 1024;
    ASSERT_TRUE(hw.PrepareSession()) << (errors.reports.empty() ? "" : errors.reports.back());
    ASSERT_EQ(prompt.asked.size(), 1u);
    EXPECT_EQ(prompt.asked[0],
              Format("Actual hardware memory sizes for chip 'c1 'differ\nfrom the project's system "
                     "configuration settings.\n\nSdram actual = 64MB; project = %dMB\nSram actual = "
                     "8192KB; project = %dKB\nFlash actual = 8192KB; project = %dKB\n\nThe project "
                     "configuration is being changed to match the actual hardware.",
                     static_cast<int>(sdram), static_cast<int>(sram), static_cast<int>(flash)));
    EXPECT_EQ(config.GetSdramSize(), int64_t{64} << 20);
    EXPECT_EQ(config.GetSramSize(), int64_t{8} << 20);
    EXPECT_EQ(config.GetFlashSize(), int64_t{8} << 20);
    // The next session keeps the connection and says nothing.
    CHdwInterface* link = Connection(*p->Chips()[0]);
    ASSERT_TRUE(hw.PrepareSession());
    EXPECT_EQ(prompt.asked.size(), 1u);
    EXPECT_EQ(Connection(*p->Chips()[0]), link);
}

TEST_F(HdwDebugger, LoadGoStopHopAndResetFollowTheMasks)
{
    ASSERT_TRUE(agent.start({}));
    OpenBoardProject({""}, {0, 2});
    CHdwDebugger hw;
    Attach(hw);
    CChip& chip = *p->Chips()[0];
    chip.MacPortConfig().port_mask = 4;
    ASSERT_TRUE(hw.PrepareSession());
    ASSERT_TRUE(hw.StartSession()) << (errors.reports.empty() ? "" : errors.reports.back());
    EXPECT_TRUE(errors.reports.empty()) << errors.reports.front();
    CHdwChipState& s = chip.HardwareState();
    CHdwInterface& link = *Connection(chip);
    EXPECT_EQ(s.loaded, 0x05u);
    EXPECT_EQ(s.paused, 0x05u);
    EXPECT_EQ(s.started, 0u);
    EXPECT_TRUE(chip.GetEngine(0).microcode_loaded);
    EXPECT_TRUE(chip.GetEngine(2).microcode_loaded);
    EXPECT_FALSE(chip.GetEngine(1).microcode_loaded);
    EXPECT_FALSE(hw.IsRunning());
    EXPECT_TRUE(hw.CanGo());
    EXPECT_TRUE(hw.CanLoadMicrocode());

    // The first run starts the engines.
    hw.Go();
    EXPECT_EQ(s.started, 0x05u);
    EXPECT_EQ(s.paused, 0u);
    EXPECT_EQ(link.GetActiveUengs(0x3F), 0x05u);
    EXPECT_TRUE(hw.IsRunning());
    EXPECT_TRUE(hw.CanStop());
    EXPECT_FALSE(hw.CanGo());
    EXPECT_FALSE(hw.CanLoadMicrocode());
    EXPECT_EQ(views.session_starts, 1);
    EXPECT_EQ(views.run_states.back(), true);

    hw.Stop();
    EXPECT_EQ(s.paused, 0x05u);
    EXPECT_EQ(link.GetActiveUengs(0x3F), 0u);
    EXPECT_EQ(views.run_states.back(), false);
    ASSERT_EQ(views.engine_pcs.count(0), 1u);
    ASSERT_EQ(views.engine_pcs.count(2), 1u);
    EXPECT_EQ(views.engine_pcs.count(1), 0u);

    // The second resumes them: nothing is started again.
    hw.Go();
    EXPECT_EQ(s.started, 0x05u);
    EXPECT_EQ(s.paused, 0u);
    EXPECT_EQ(link.GetActiveUengs(0x3F), 0x05u);
    hw.Stop();

    // A hop of the paused engines (the agent steps each context by the port
    // mask's value).
    views.engine_pcs.clear();
    hw.Step();
    EXPECT_EQ(views.engine_pcs[0], (std::array<int, 4>{4, 4, 4, 4}));
    EXPECT_EQ(views.engine_pcs[2], (std::array<int, 4>{4, 4, 4, 4}));
    EXPECT_EQ(s.paused, 0x05u);
    std::array<CStagePC, 5> stages;
    int pc = 0;
    ASSERT_TRUE(hw.GetThreadStagePCs(chip.GetThread(0, 1), stages, pc));
    EXPECT_EQ(pc, 4);
    EXPECT_EQ(stages[0].pc, -1);
    // Context 0 is the engine's active one: its PC is the status's.
    ASSERT_TRUE(hw.GetThreadStagePCs(chip.GetThread(0, 0), stages, pc));
    EXPECT_EQ(pc, -1);
    EXPECT_EQ(stages[0].pc, 4);

    EXPECT_TRUE(hw.ResetEngines());
    EXPECT_EQ(views.engine_pcs[0], (std::array<int, 4>{0, 0, 0, 0}));
    EXPECT_EQ(s.loaded, 0x05u);
    EXPECT_EQ(s.started, 0x05u);
    EXPECT_TRUE(errors.reports.empty()) << errors.reports.front();

    // Only engine 3 loaded and running: running, not able to go.
    s.loaded = 0x08;
    s.paused = 0;
    s.started = 0x08;
    EXPECT_TRUE(hw.IsRunning());
    EXPECT_TRUE(hw.CanStop());
    EXPECT_FALSE(hw.CanGo());
    EXPECT_FALSE(hw.CanLoadMicrocode());
    s.started = 0x05;

    // Scripts and command lines go to the hardware-mode console; an image
    // is loaded into a chip's engines by its file's name.
    std::vector<std::string> lines;
    hw.console_line = [&](const std::string& line) {
        lines.push_back(line);
        return true;
    };
    EXPECT_TRUE(hw.ExecuteScript("/a b/start.ind"));
    EXPECT_TRUE(hw.ExecuteScript("/a/run-all.ind"));
    EXPECT_TRUE(hw.ExecuteScript("/a/start.ind"));
    EXPECT_EQ(lines,
              (std::vector<std::string>{"@\"/a b/start.ind\"", "@\"/a/run-all.ind\"", "@/a/start.ind"}));
    s.loaded = 0x05;
    s.paused = 0x05;
    EXPECT_TRUE(hw.LoadImageFileForChip(chip, Image()));
    EXPECT_FALSE(hw.LoadImageFileForChip(chip, dir + "missing.uof"));
    EXPECT_EQ(errors.reports.back(), "Error reading microcode image file " + dir + "missing.uof.");
    errors.reports.clear();
    s.loaded = 0x08;
    s.paused = 0;

    // What a board does not offer.
    prompt.asked.clear();
    hw.StepCycles(3);
    hw.GotoCycle(5);
    EXPECT_FALSE(hw.SaveState("x"));
    ASSERT_EQ(prompt.asked.size(), 3u);
    EXPECT_EQ(prompt.asked[0], "Feature not supported.");
    EXPECT_EQ(hw.GetStepMenuText(), "   &Hop\tF10");
    EXPECT_EQ(hw.GetStepToolTip(), "Hop (F10)");
    EXPECT_EQ(hw.GetStepStatusText(), "Runs each MicroEngine until the next context swap");
}

TEST_F(HdwDebugger, EnginesTheBoardDidNotStartKeepTheirMasks)
{
    // The agent refuses every start over ONC RPC.
    ASSERT_TRUE(agent.start({"--refuse", "44"}));
    OpenBoardProject({""}, {0});
    CHdwDebugger hw;
    Attach(hw);
    ASSERT_TRUE(hw.PrepareSession());
    ASSERT_TRUE(hw.StartSession());
    CHdwChipState& s = p->Chips()[0]->HardwareState();
    hw.Go();
    ASSERT_EQ(errors.reports.size(), 1u);
    EXPECT_EQ(errors.reports[0], "Start MicroEngines operation failed.");
    EXPECT_EQ(s.started, 0u);
    EXPECT_EQ(s.paused, 0x01u);
    EXPECT_FALSE(hw.IsRunning());
    EXPECT_TRUE(hw.CanGo());
}

TEST_F(HdwDebugger, AssumingTheMicrocodeLoadedReadsNoImage)
{
    ASSERT_TRUE(agent.start({}));
    OpenBoardProject({""}, {0, 1});
    CHdwDebugger hw;
    Attach(hw);
    hw.SetStartupOptions(false, true);
    ASSERT_TRUE(hw.PrepareSession());
    CChip& chip = *p->Chips()[0];
    ASSERT_TRUE(hw.StartSession()) << (errors.reports.empty() ? "" : errors.reports.back());
    CHdwChipState& s = chip.HardwareState();
    // Taken as started; the engines the library does not name as active
    // are the paused ones.
    EXPECT_EQ(s.loaded, 0x03u);
    EXPECT_EQ(s.started, 0x03u);
    EXPECT_EQ(s.paused, 0x03u);
    EXPECT_TRUE(chip.GetEngine(1).microcode_loaded);
    EXPECT_FALSE(hw.IsRunning());
    // A run resumes them.
    hw.Go();
    EXPECT_EQ(s.paused, 0u);
    EXPECT_EQ(Connection(chip)->GetActiveUengs(0x3F), 0x03u);
    hw.Stop();

    hw.SetStartupOptions(false, false);
    ASSERT_TRUE(hw.StartSession());
    EXPECT_EQ(s.loaded, 0u);
    EXPECT_EQ(s.paused, 0u);
    EXPECT_FALSE(hw.IsRunning());
}

// Chip b is reached through a copy of the library: one library file serves
// one connection at a time.
class TwoBoards : public CHdwDebugger {
public:
    std::string second_library;

protected:
    std::unique_ptr<CHdwInterface> CreateTransport(const CHdwConnectionInfo& info) override
    {
        auto t = CHdwDebugger::CreateTransport(info);
        if (t && info.kind == CHdwConnectionInfo::kSerialPort)
            t->SetLibraryPath(second_library);
        return t;
    }
};

TEST_F(HdwDebugger, ABreakpointHitOnOneChipPausesTheOther)
{
    ASSERT_TRUE(agent.start({}));
    ASSERT_TRUE(link_agent.start({"--pty", "--no-rpc"}));
    std::string pty;
    for (const std::string& line : link_agent.lines())
        if (line.rfind("qnvagent: framed link on ", 0) == 0)
            pty = line.substr(25);
    ASSERT_FALSE(pty.empty());
    testutil::map_link_devices({{"com1", pty}});

    OpenBoardProject({"a", "b"}, {0});
    CChip& a = *p->Chips()[0];
    CChip& b = *p->Chips()[1];
    CHdwConnectionInfo serial;
    serial.kind = CHdwConnectionInfo::kSerialPort;
    serial.port_name = "COM1";
    b.SetHardwareConnection(serial);

    TwoBoards hw;
    std::filesystem::create_directories(dir + "second");
    hw.second_library = dir + "second/libdbglink.so";
    std::filesystem::copy_file(KIT_BINARY_DIR "/debugclient/libdbglink.so", hw.second_library);
    Attach(hw);

    // A breakpoint on the first word of chip a's engine 0, where every
    // context stands after the load.
    CMicrostoreDebugData* data = nullptr;
    ASSERT_TRUE(build->GetEngineImageData(a, 0, data));
    const int line = data->GetLineOfAddress(0);
    ASSERT_GE(line, 0);
    debug->Breakpoints().breakpoints.push_back(std::make_unique<CLocationBreakpoint>(&a.GetEngine(0), line));
    CLocationBreakpoint& bp = *debug->Breakpoints().breakpoints.back();
    bp.enabled = true;

    ASSERT_TRUE(hw.PrepareSession()) << (errors.reports.empty() ? "" : errors.reports.back());
    EXPECT_EQ(prompt.asked.size(), 2u);  // both boards' memory sizes
    ASSERT_TRUE(hw.StartSession()) << (errors.reports.empty() ? "" : errors.reports.back());
    EXPECT_GE(bp.hardware_id, 0);
    EXPECT_EQ(a.HardwareState().paused, 0x01u);
    EXPECT_EQ(b.HardwareState().paused, 0x01u);

    hw.Go();
    const std::vector<CPostedMessage> hits = WaitForMessages(kMsgBreakpointHit);
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0].object, &a.GetThread(0, 0));
    EXPECT_EQ(hits[0].value, 0);
    // Chip b was started by the run and paused by the hit.
    EXPECT_EQ(b.HardwareState().started, 0x01u);
    EXPECT_EQ(b.HardwareState().paused, 0x01u);
    EXPECT_EQ(Connection(b)->GetActiveUengs(0x3F), 0u);
    EXPECT_EQ(a.HardwareState().paused, 0x01u);
    EXPECT_FALSE(hw.IsRunning());
    EXPECT_GE(views.stopped_polls, 1);

    // A session's end takes the breakpoint off the board.
    hw.StopSession(false);
    EXPECT_EQ(bp.hardware_id, -1);
    CHdwInterface::ShowPendingReports();
    EXPECT_TRUE(errors.reports.empty()) << errors.reports.front();
}

}  // namespace
