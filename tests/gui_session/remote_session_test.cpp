// Debugging against a simulation server started beside the test, through
// the remote client library over loopback: the same project and the same
// console lines as the local session give the same log as the console
// program; the server's call-backs reach the session as the simulator's
// own do in a local one (creation, initialisation, loads, output, the
// breakpoint stop, the per-cycle samples of the histories, the reset);
// and a server that is not there fails the start with the connection
// message.
#include "scenario.h"

#include "../remote/remote_fixture.h"
#include "gui/views/queue_history.h"
#include "gui/views/thread_history.h"
#include "recording_window.h"
#include "remote/simlink/simlink.h"

namespace {

class RemoteSession : public SessionFixture {
protected:
    void UseRemoteSimulation(const std::string& node)
    {
        CForeignModelOptions& o = debug->Options().Workspace().foreign_models;
        o.mode = CForeignModelOptions::kRemoteSimulation;
        o.remote_sim_node = node;
    }
};

TEST_F(RemoteSession, StopsAtALabelWithTheConsoleProgramsCycleAndValues)
{
    remote_test::Child server("simserver_session", {remote_test::bin + "/remote/simserver"});
    ASSERT_TRUE(server.wait_registered(1689)) << server.err();
    OpenThreadsProject();
    UseRemoteSimulation("\\\\localhost");
    ASSERT_TRUE(debug->StartDebugging()) << (errors.reports.empty() ? "" : errors.reports.back());
    ASSERT_EQ(debug->GetActiveDebugger(), &debug->RemoteDebugger());
    EXPECT_EQ(debug->RemoteDebugger().RemoteManager().GetNodeName(), "localhost");
    EXPECT_TRUE(debug->RemoteDebugger().RemoteManager().IsConnected());

    uint32_t sum = 0;
    const std::string ide_log = proj + "remote.log";
    scenario::RunToDoneAndExamine(*debug, *build, *p, ide_log, sum);
    EXPECT_EQ(sum, 10u);

    const std::string reference_log = proj + "chipsim.log";
    WriteFile(proj + "reference.cmd", scenario::ReferenceCommandFile(Listing(), Image(), reference_log));
    std::string output;
    EXPECT_EQ(RunChipsim(proj + "reference.cmd", &output), 0) << output;
    EXPECT_EQ(scenario::LogBody(ReadFile(ide_log)), scenario::LogBody(ReadFile(reference_log)));

    // The same node again keeps the session; another one ends it first.
    debug->RemoteDebugger().SetRemoteNode("\\\\localhost");
    EXPECT_TRUE(debug->RemoteDebugger().RemoteManager().IsConnected());
    debug->RemoteDebugger().SetRemoteNode("127.0.0.1");
    EXPECT_FALSE(debug->RemoteDebugger().RemoteManager().IsConnected());
    EXPECT_EQ(debug->RemoteDebugger().RemoteManager().GetNodeName(), "127.0.0.1");

    debug->StopDebugging(0);
    ASSERT_TRUE(CloseWithoutSaving());
    EXPECT_FALSE(debug->RemoteDebugger().RemoteManager().IsConnected());
    EXPECT_TRUE(debug->RemoteDebugger().GetRemoteNode().empty());
}

TEST_F(RemoteSession, TheServersCallbacksFeedTheSessionAndItsHistories)
{
    RecordingWindow history_bar;
    Host().history_bar = &history_bar;
    struct Unhook {
        ~Unhook() { Host().history_bar = nullptr; }
    } unhook;
    auto count = [](std::vector<CPostedMessage> messages, int number,
                    const std::string& text = std::string()) {
        int n = 0;
        for (const CPostedMessage& m : messages)
            n += m.number == number && m.text.find(text) != std::string::npos;
        return n;
    };

    remote_test::Child server("simserver_callbacks", {remote_test::bin + "/remote/simserver"});
    ASSERT_TRUE(server.wait_registered(1689)) << server.err();
    OpenThreadsProject();
    UseRemoteSimulation("localhost");
    ASSERT_TRUE(debug->StartDebugging()) << (errors.reports.empty() ? "" : errors.reports.back());
    CRemoteDiraInterfaceMgr& m = debug->RemoteDebugger().RemoteManager();
    CChip& chip = *p->Chips()[0];
    // What the start-up's lines did, the session learnt from the server.
    EXPECT_TRUE(m.IsChipCreated());
    EXPECT_TRUE(m.IsSimulationInitialized());
    EXPECT_TRUE(chip.IsInSimulation());
    EXPECT_TRUE(m.IsEngineLoaded(&chip.GetEngine(0)));
    EXPECT_FALSE(m.IsEngineLoaded(&chip.GetEngine(5)));

    // Every cycle of a step is sampled into both histories and counted
    // in the threads' execution counts.
    CSimDebugger& d = *debug->GetActiveSimDebugger();
    d.StepCycles(50);
    ASSERT_TRUE(m.WaitUntilIdle(60000));
    EXPECT_GE(count(history_bar.Take(), kMsgHistoryAdvanced), 1);
    ASSERT_TRUE(chip.ThreadHistory().HasData());
    int first = 0, last = 0;
    chip.ThreadHistory().GetCycleRange(first, last);
    EXPECT_EQ(last, static_cast<int>(m.GetCycles().core));
    EXPECT_GE(last - first + 1, 50);
    EXPECT_FALSE(chip.QueueHistory().IsEmpty());
    EXPECT_GT(chip.GetThread(0, 0).GetHighestExecCount(), 0);

    // The simulator's answer to a line comes back as output, not only the
    // line's echo.
    command_line.Take();
    ASSERT_TRUE(debug->ExecuteCommand("examine f0.reg.sum_0", 20000, false));
    EXPECT_EQ(count(command_line.Take(), kMsgSimOutput, "gpr_a[0] relative"), 1);

    // The breakpoint's stop names the thread that hit it.
    frame.Take();
    ASSERT_TRUE(debug->SetBreakpointAtLabel(chip.GetEngine(0), "done#"));
    d.Go();
    ASSERT_TRUE(m.WaitUntilIdle(60000));
    bool hit = false;
    for (const CPostedMessage& msg : frame.Take())
        hit = hit || (msg.number == kMsgBreakpointHit && msg.object == &chip.GetThread(0, 0));
    EXPECT_TRUE(hit);
    uint32_t sum = 0;
    ASSERT_TRUE(scenario::ReadSum(d, *build, chip, sum));
    EXPECT_EQ(sum, 10u);

    // A reset empties the histories the runs filled.
    d.Reset();
    ASSERT_TRUE(m.WaitUntilIdle(60000));
    EXPECT_FALSE(chip.ThreadHistory().HasData());
    EXPECT_TRUE(chip.QueueHistory().IsEmpty());

    // The session's end ends the server's console, and with it the server.
    debug->StopDebugging(0);
    ASSERT_TRUE(CloseWithoutSaving());
    EXPECT_EQ(server.wait_exit(), 0) << server.err();
}

TEST_F(RemoteSession, ANodeWithoutServerFailsTheStartWithTheConnectionMessage)
{
    OpenThreadsProject();
    UseRemoteSimulation("127.0.0.1");
    EXPECT_FALSE(debug->StartDebugging());
    ASSERT_FALSE(errors.reports.empty());
    EXPECT_EQ(errors.reports.front().rfind("Error establishing connection to remote node '127.0.0.1'.", 0),
              0u)
        << errors.reports.front();
    // The windows stay in their debugging state until the user stops.
    EXPECT_TRUE(debug->IsDebugging());
    debug->StopDebugging(0);
    EXPECT_FALSE(debug->IsDebugging());
}

}  // namespace
