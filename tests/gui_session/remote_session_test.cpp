// Debugging against a simulation server started beside the test, through
// the remote client library over loopback: the same project and the same
// console lines as the local session give the same log as the console
// program, and a server that is not there fails the start with the
// connection message.
#include "scenario.h"

#include "../remote/remote_fixture.h"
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

TEST_F(RemoteSession, ANodeWithoutServerFailsTheStartWithTheConnectionMessage)
{
    OpenThreadsProject();
    UseRemoteSimulation("127.0.0.1");
    EXPECT_FALSE(debug->StartDebugging());
    ASSERT_FALSE(errors.reports.empty());
    EXPECT_EQ(errors.reports.front().rfind("Error establishing connection to remote node '127.0.0.1'.", 0), 0u)
        << errors.reports.front();
    // The windows stay in their debugging state until the user stops.
    EXPECT_TRUE(debug->IsDebugging());
    debug->StopDebugging(0);
    EXPECT_FALSE(debug->IsDebugging());
}

}  // namespace
