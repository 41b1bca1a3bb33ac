// The Simulation and Hardware menus' commands in a real local session:
// saving and restoring the simulation state through the menu against the
// console program's own save and restore, the start-up script exported
// without a simulator, the ten command scripts, and Hardware Options'
// copies reaching the chips and the options file.
#include "gui/debug/console/model/sim_commands.h"
#include "gui/shell/core/strings.h"

#include "../gui_session/scenario.h"
#include "tests/full_disk.h"

#include <fcntl.h>
#include <filesystem>
#include <unistd.h>

namespace {

// Hands the menu commands to the debug object for each test. The fixture keeps the ownership, and
// the debug object holds just a pointer to them.
class SimCommands : public SessionFixture {
protected:
    std::unique_ptr<CSimulationCommands> commands;

    void SetUp() override
    {
        // The base must be set up first, since it provides the debug object that the commands are
        // built on.
        SessionFixture::SetUp();
        commands = std::make_unique<CSimulationCommands>(*debug);
        debug->more_commands = commands.get();
    }
    void TearDown() override
    {
        // The reverse of SetUp: the pointer is cleared before the commands are destroyed, so that
        // nothing in the session's teardown can reach a dead object.
        debug->more_commands = nullptr;
        commands.reset();
        SessionFixture::TearDown();
    }

    // Returns when the simulator is idle again, so the next step sees the finished state. A failed
    // ASSERT leaves only this helper: the failure is recorded, but the calling test goes on.
    void Run(const std::string& line)
    {
        ASSERT_TRUE(debug->ExecuteCommand(line, 60000, false)) << line;
        ASSERT_TRUE(debug->GetActiveSimDebugger()->Manager().WaitUntilIdle(60000));
    }
};

// Runs the same sequence twice, go 40, save, go 100, restore: once through the menu in a session
// and once in the console program. Both then examine the state into a log, and the logs' bodies
// must be equal.
TEST_F(SimCommands, SaveAndRestoreThroughTheMenuAsTheConsoleProgramDoes)
{
    OpenThreadsProject();
    EXPECT_FALSE(Update(kCmdSaveSimulationState).enabled);  // no session
    ASSERT_TRUE(debug->StartDebugging());
    Run("go 40");
    EXPECT_TRUE(Update(kCmdSaveSimulationState).enabled);
    EXPECT_TRUE(Update(kCmdRestoreSimulationState).enabled);
    const std::string saved = proj + "menu.sav";
    // The answer has to be queued before the command, because the chooser is asked while OnCommand
    // runs.
    chooser.answers.push_back({saved});
    ASSERT_TRUE(debug->OnCommand(kCmdSaveSimulationState));
    ASSERT_EQ(chooser.dialogs.size(), 1u);
    EXPECT_EQ(chooser.dialogs[0].title, "Save Simulation State");
    EXPECT_EQ(chooser.dialogs[0].ok_text, "Save");
    // The suggested name is the project's with the state file's extension; on restoring none is
    // suggested, and the file must exist.
    EXPECT_EQ(chooser.dialogs[0].initial_name, "threads.sav");
    EXPECT_EQ(chooser.dialogs[0].default_extension, ".sav");
    EXPECT_EQ(chooser.dialogs[0].filter, "Simulation State Files (*.sav)|*.sav|All files (*.*)|*.*||");
    EXPECT_FALSE(chooser.dialogs[0].must_exist);
    ASSERT_TRUE(std::filesystem::exists(saved));
    // Moves on past the saved point. Without this a restore that did nothing would give the same
    // log.
    Run("go 100");
    chooser.answers.push_back({saved});
    ASSERT_TRUE(debug->OnCommand(kCmdRestoreSimulationState));
    EXPECT_EQ(chooser.dialogs[1].title, "Restore Simulation State");
    EXPECT_EQ(chooser.dialogs[1].ok_text, "Restore");
    EXPECT_TRUE(chooser.dialogs[1].must_exist);
    EXPECT_EQ(chooser.dialogs[1].initial_name, "");
    // The examining lines must not start while the restore may still be at work.
    ASSERT_TRUE(debug->GetActiveSimDebugger()->Manager().WaitUntilIdle(60000));
    const std::string session_log = proj + "session.log";
    for (const std::string& line : scenario::ExamineLines(session_log))
        Run(line);
    // Cancel leaves the state alone.
    chooser.answers.push_back({});
    // Cancel still counts as a handled command, so OnCommand returns true.
    ASSERT_TRUE(debug->OnCommand(kCmdRestoreSimulationState));

    // The console program's own save and restore at the same cycles. (It
    // cannot restore the session's file: the session registers its own
    // console functions, which a save counts among the build's states.)
    std::string text = scenario::ReferenceCommandFile(Listing(), Image(), proj + "unused.log");
    // Keeps the reference commands that come before the first breakpoint; the run to the
    // breakpoint is replaced by the fixed cycle counts below.
    text = text.substr(0, text.find("ubreak"));
    const std::string own_log = proj + "own.log";
    std::string own = text + "go 40\nsave \"" + proj + "own.sav\"\ngo 100\nrestore \"" + proj + "own.sav\"\n";
    for (const std::string& line : scenario::ExamineLines(own_log))
        own += line + "\n";
    // The closing exit ends the console program, whose exit code is then checked.
    WriteFile(proj + "own.cmd", own + "exit\n");
    std::string output;
    EXPECT_EQ(RunChipsim(proj + "own.cmd", &output), 0) << output;

    const std::string body = scenario::LogBody(ReadFile(session_log));
    // Without this check two logs with nothing in them would compare as equal.
    EXPECT_NE(body.find("sim.time"), std::string::npos);
    EXPECT_EQ(body, scenario::LogBody(ReadFile(own_log)));
}

// Exporting needs an open project but no session. The script is then proved by use: the console
// program runs it and must reach the same state as with the reference commands.
TEST_F(SimCommands, TheStartUpScriptIsExportedWithoutASimulator)
{
    EXPECT_FALSE(Update(kCmdExportStartupScript).enabled);
    OpenThreadsProject();
    EXPECT_TRUE(Update(kCmdExportStartupScript).enabled);
    const std::string script = proj + "start.ind";
    chooser.answers.push_back({script});
    ASSERT_TRUE(debug->OnCommand(kCmdExportStartupScript));
    ASSERT_EQ(chooser.dialogs.size(), 1u);
    EXPECT_EQ(chooser.dialogs[0].title, "Export Simulation Startup Script");
    EXPECT_EQ(chooser.dialogs[0].initial_name, "threads.ind");
    EXPECT_EQ(chooser.dialogs[0].filter, "Script Files (*.ind)|*.ind|All files (*.*)|*.*||");
    // The export must neither start a session nor initialize the simulator on the way.
    EXPECT_FALSE(debug->IsDebugging());
    EXPECT_FALSE(debug->LocalDebugger().Manager().IsSimulationInitialized());
    // The console program runs it to the same stop as the session would.
    const std::string text = ReadFile(script);
    ASSERT_NE(text.find("init"), std::string::npos) << text;
    const std::string log = proj + "exported.log";
    // The exported script comes first, and the breakpoint and the run are added after it; the
    // examining lines then write the state at that stop.
    std::string run = "@\"" + script + "\"\nubreak f0.ctl.ustore done#=0xf\ngo -1\n";
    for (const std::string& line : scenario::ExamineLines(log))
        run += line + "\n";
    WriteFile(proj + "exported.cmd", run + "exit\n");
    std::string output;
    EXPECT_EQ(RunChipsim(proj + "exported.cmd", &output), 0) << output;
    const std::string reference = proj + "reference.log";
    WriteFile(proj + "reference.cmd", scenario::ReferenceCommandFile(Listing(), Image(), reference));
    EXPECT_EQ(RunChipsim(proj + "reference.cmd", &output), 0) << output;
    EXPECT_EQ(scenario::LogBody(ReadFile(log)), scenario::LogBody(ReadFile(reference)));
}

// A script the disk does not take whole (the file size limit stands in for
// a full one) leaves the one that was there.
TEST_F(SimCommands, AnExportThatCannotBeWrittenLeavesTheOldScript)
{
    OpenThreadsProject();
    const std::string script = proj + "start.ind";
    // Written before the limit is set. At 18 bytes it lies under the 64 allowed, so the limit by
    // itself does not touch it.
    WriteFile(script, "the script before\n");
    chooser.answers.push_back({script});
    auto limit = std::make_unique<full_disk::File_size_limit>(64);
    ASSERT_TRUE(limit->set());
    // The result is left unchecked, since what counts here is the content of the file afterwards.
    debug->OnCommand(kCmdExportStartupScript);
    // The limit is lifted before anything else is done, so that it cannot cut short what the test
    // writes later.
    limit.reset();
    EXPECT_EQ(ReadFile(script), "the script before\n");
}

TEST_F(SimCommands, EachOfTheTenCommandScriptsRuns)
{
    OpenThreadsProject();
    // A reference into the workspace options, so the scripts assigned here are the ones the
    // commands run, and it can still be read after the project is closed.
    CCommandScripts& scripts = debug->Options().Workspace().scripts;
    // Script n runs n cycles, over two lines when n is even.
    for (int n = 0; n < CCommandScripts::kEntries; ++n) {
        const int cycles = n + 1;
        // Script 3 is "go 3", script 4 is "go 2" twice. An even script reaches its count only if
        // both of its lines run.
        const std::string text =
            cycles % 2 ? Format("go %d", cycles) : Format("go %d\ngo %d\n", cycles / 2, cycles / 2);
        scripts.Assign(n, Format("script %d", cycles), text);
    }
    ASSERT_TRUE(debug->StartDebugging());
    CSimDebugger& d = *debug->GetActiveSimDebugger();
    // The start-up must be over before the first count is taken, or its cycles could be added to
    // the first script's.
    ASSERT_TRUE(d.Manager().WaitUntilIdle(60000));
    for (int n = 0; n < CCommandScripts::kEntries; ++n) {
        const int id = kCmdFirstCommandScript + n;
        EXPECT_TRUE(Update(id).enabled) << id;
        // Cycles add up from script to script, so each one is measured by the difference; entry n
        // must add n + 1.
        const int64_t before = d.Manager().GetCycles().core;
        ASSERT_TRUE(debug->OnCommand(id));
        ASSERT_TRUE(d.Manager().WaitUntilIdle(60000));
        EXPECT_EQ(d.Manager().GetCycles().core - before, n + 1) << id;
        std::string tip;
        ASSERT_TRUE(debug->FindToolTipText(id, tip));
        EXPECT_EQ(tip, Format("Execute 'script %d'", n + 1));
    }
    // Closing the project leaves the texts but no command.
    debug->StopDebugging(0);
    ASSERT_TRUE(CloseWithoutSaving());
    for (int n = 0; n < CCommandScripts::kEntries; ++n)
        EXPECT_FALSE(scripts.IsAssigned(n));
    // Index 2 is the third script, whose odd count gives a single line. Its text is still there
    // although IsAssigned now says no.
    EXPECT_EQ(scripts.GetScript(2).text, "go 3");
}

// The sheet is played by a callback that edits the copies. Run once with Cancel and once with OK,
// it shows that only OK brings the changes to the chips, the workspace and the saved file.
TEST_F(SimCommands, HardwareOptionsReachTheChipsAndTheOptionsFile)
{
    OpenThreadsProject({"a", "b"});
    // Two serial ports, one of them held by another program; probed once.
    const std::string devices = dir + "dev/";
    std::filesystem::create_directories(devices);
    // Ordinary empty files are enough, because the opener below decides what counts as a port.
    for (const char* name : {"ttyUSB0", "ttyACM3"})
        WriteFile(devices + name, "");
    int opened = 0;
    CSerialPortProbe ports(devices, [&opened](const std::string& path) {
        ++opened;
        return path.find("ACM") != std::string::npos ? EBUSY : 0;
    });
    // This replaces the fixture's commands with ones that use the prepared probe. The old object
    // is destroyed by the assignment, so the debug object must be given the new pointer before the
    // next command.
    commands = std::make_unique<CSimulationCommands>(*debug, &ports);
    debug->more_commands = commands.get();
    EXPECT_FALSE(Update(kCmdHardwareOptions).enabled);  // no sheet lent
    int shown = 0;
    bool ok = true;
    // Makes the same changes each time and returns whether OK was pressed. It captures ok by
    // reference, so the test can switch from Cancel to OK without setting the callback again.
    commands->hardware_options = [&](CHdwOptionsEdit& edit) {
        ++shown;
        EXPECT_EQ(edit.PortNames(), (std::vector<std::string>{devices + "ttyUSB0", devices + "ttyACM3"}));
        EXPECT_EQ(edit.Chips().size(), 2u);
        edit.Connections()[0].kind = CHdwConnectionInfo::kSerialPort;
        // The port held by another program can be chosen like a free one.
        edit.Connections()[0].port_name = edit.PortNames()[1];
        edit.Connections()[1].kind = CHdwConnectionInfo::kNetwork;
        edit.Connections()[1].node_name = "board7";
        edit.MacPorts()[0].port_mask = 0x0101;
        edit.load_microcode = false;
        edit.assume_loaded = true;
        return ok;
    };
    EXPECT_TRUE(Update(kCmdHardwareOptions).enabled);
    ok = false;  // Cancel changes nothing
    ASSERT_TRUE(debug->OnCommand(kCmdHardwareOptions));
    EXPECT_EQ(p->Chips()[0]->MacPortConfig().port_mask, 0);
    ok = true;
    ASSERT_TRUE(debug->OnCommand(kCmdHardwareOptions));
    EXPECT_EQ(shown, 2);
    // The sheet was shown twice, but each of the two ports was opened once: the second showing
    // uses the list already found.
    EXPECT_EQ(opened, 2);
    EXPECT_EQ(p->Chips()[0]->MacPortConfig().port_mask, 0x0101);
    EXPECT_EQ(p->Chips()[1]->GetHardwareConnection().node_name, "board7");
    EXPECT_FALSE(debug->Options().Workspace().load_microcode);
    EXPECT_TRUE(debug->Options().Workspace().assume_ucode_loaded);
    ASSERT_TRUE(debug->SaveOptionsFile(*p));
    const std::string options = ReadFile(proj + "threads.fdo");
    // The mask is written in hexadecimal without a prefix, so 0x0101 appears as 101.
    EXPECT_NE(options.find("CHIP_NAME = a\nMAC_PORT_MASK = 101\n"), std::string::npos) << options;
    EXPECT_NE(options.find("CONNECT_SERIAL_PORT = " + devices + "ttyACM3"), std::string::npos);
    EXPECT_NE(options.find("CONNECT_NETWORK = board7"), std::string::npos);
    EXPECT_NE(options.find("ASSUME_UCODE_LOADED = TRUE"), std::string::npos);
}

// Resetting follows the session's state, while the Statistics command also needs a callback to
// show its sheet. A reset must start the engines' figures again from the current cycle.
TEST_F(SimCommands, StatisticsCommandsWantAStoppedSimulation)
{
    OpenThreadsProject();
    EXPECT_FALSE(Update(kCmdResetStatistics).enabled);
    EXPECT_FALSE(Update(kCmdStatistics).enabled);
    ASSERT_TRUE(debug->StartDebugging());
    ASSERT_TRUE(debug->GetActiveSimDebugger()->Manager().WaitUntilIdle(60000));
    EXPECT_TRUE(Update(kCmdResetStatistics).enabled);
    // Lent by the frame once the sheet exists.
    EXPECT_FALSE(Update(kCmdStatistics).enabled);
    int sheets = 0;
    commands->statistics = [&sheets] { ++sheets; };
    EXPECT_TRUE(Update(kCmdStatistics).enabled);
    ASSERT_TRUE(debug->OnCommand(kCmdStatistics));
    EXPECT_EQ(sheets, 1);
    // Gives engine 0 some cycles to count, so that the sum below is above zero before the reset.
    Run("go 200");
    // The engines' histories start their statistics again from now.
    CMicroEngineHistory& history = p->Chips()[0]->ThreadHistory().Engine(0);
    float executing = 0, aborted = 0, stalled = 0, idle = 0;
    history.GetEngineStats(executing, aborted, stalled, idle);
    EXPECT_GT(executing + aborted + stalled + idle, 0.0f);
    const int first = history.StatisticsFirstCycle();
    ASSERT_TRUE(debug->OnCommand(kCmdResetStatistics));
    // The reset may go through the simulator, so the figures are read only once it is idle.
    ASSERT_TRUE(debug->GetActiveSimDebugger()->Manager().WaitUntilIdle(60000));
    // The statistics now begin at a later cycle, and since nothing has run from there on, the four
    // figures add up to exactly zero.
    EXPECT_GT(history.StatisticsFirstCycle(), first);
    history.GetEngineStats(executing, aborted, stalled, idle);
    EXPECT_EQ(executing + aborted + stalled + idle, 0.0f);
    // While the simulation runs the statistics wait.
    ASSERT_TRUE(debug->ExecuteCommand("go 100000", 0, false));
    // On a fast machine the run may be over by now. The check is therefore made only if the
    // simulator is still running, and the test does not fail otherwise.
    if (debug->GetActiveDebugger()->IsRunning()) {
        EXPECT_FALSE(Update(kCmdResetStatistics).enabled);
    }
    // Stops what may be left of the long run and waits for it, so that the teardown begins with an
    // idle simulator.
    debug->GetActiveDebugger()->Stop();
    ASSERT_TRUE(debug->GetActiveSimDebugger()->Manager().WaitUntilIdle(60000));
}

}  // namespace
