// Debugging on the simulator library loaded into this process, end to end:
// the project is built with debug information, the session sends the
// generated start-up, a breakpoint set on a source label stops the run
// there, and what the console lines examine matches the console program's
// own run of the same microcode (same cycle, same values).
#include "scenario.h"

namespace {

class LocalSession : public SessionFixture {};

TEST_F(LocalSession, StopsAtALabelWithTheConsoleProgramsCycleAndValues)
{
    OpenThreadsProject();
    ASSERT_TRUE(debug->StartDebugging()) << (errors.reports.empty() ? "" : errors.reports.back());
    CSimDebugger& d = *debug->GetActiveSimDebugger();
    EXPECT_TRUE(d.IsModelReady());
    EXPECT_TRUE(d.Manager().IsEngineLoaded(&p->Chips()[0]->GetEngine(0)));

    uint32_t sum = 0;
    const std::string ide_log = proj + "ide.log";
    scenario::RunToDoneAndExamine(*debug, *build, *p, ide_log, sum);
    // Context 0 counts n = 4: 1 + 2 + 3 + 4.
    EXPECT_EQ(sum, 10u);

    // The stop was posted to the main frame with context 0's thread and
    // the label's address.
    CMicrostoreDebugData* data = nullptr;
    ASSERT_TRUE(build->GetEngineImageData(*p->Chips()[0], 0, data));
    const CSourceLabel* done = nullptr;
    ASSERT_TRUE(data->FindLabel("done#", done));
    const std::vector<CPostedMessage> stops = FrameMessages(kMsgBreakpointHit);
    ASSERT_EQ(stops.size(), 1u);
    EXPECT_EQ(stops[0].object, &p->Chips()[0]->GetEngine(0).GetThread(0));
    EXPECT_EQ(stops[0].value, static_cast<int64_t>(done->address));

    const std::string reference_log = proj + "chipsim.log";
    WriteFile(proj + "reference.cmd", scenario::ReferenceCommandFile(Listing(), Image(), reference_log));
    std::string output;
    EXPECT_EQ(RunChipsim(proj + "reference.cmd", &output), 0) << output;
    EXPECT_EQ(scenario::LogBody(ReadFile(ide_log)), scenario::LogBody(ReadFile(reference_log)));
}

// Stop Debugging resets the simulation and keeps the session thread; the
// next start builds the model again and the run stops where it did.
TEST_F(LocalSession, AStartAfterStopRunsTheSameRoadAgain)
{
    OpenThreadsProject();
    ASSERT_TRUE(debug->StartDebugging());
    uint32_t sum = 0;
    scenario::RunToDoneAndExamine(*debug, *build, *p, proj + "first.log", sum);
    debug->StopDebugging(0);
    EXPECT_FALSE(debug->IsDebugging());
    EXPECT_TRUE(debug->GetActiveSimDebugger()->Manager().IsSessionUp());

    ASSERT_TRUE(debug->StartDebugging());
    sum = 0;
    scenario::RunToDoneAndExamine(*debug, *build, *p, proj + "second.log", sum);
    EXPECT_EQ(sum, 10u);
    EXPECT_EQ(scenario::LogBody(ReadFile(proj + "second.log")),
              scenario::LogBody(ReadFile(proj + "first.log")));
    EXPECT_TRUE(errors.reports.empty()) << errors.reports.front();
}

}  // namespace
