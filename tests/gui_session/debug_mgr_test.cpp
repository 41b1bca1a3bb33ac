// The debug manager on a built project: the Debug menu's commands and
// their enable rules, the question before debugging a stale build, and
// location breakpoints moved to lines with code and armed in a running
// session, where the run stops at them.
#include "session_fixture.h"

#include <chrono>

namespace {

class DebugMgr : public SessionFixture {};

TEST_F(DebugMgr, CommandsAreEnabledByProjectAndSession)
{
    EXPECT_FALSE(Update(kCmdStartDebugging).enabled);  // no project
    OpenThreadsProject();
    EXPECT_TRUE(Update(kCmdStartDebugging).enabled);
    EXPECT_FALSE(Update(kCmdStopDebugging).enabled);
    EXPECT_FALSE(Update(kCmdGo).enabled);
    EXPECT_TRUE(Update(kCmdSimulationMode).checked);
    EXPECT_FALSE(Update(kCmdHardwareMode).enabled);
    EXPECT_FALSE(debug->ExecuteCommand("examine sim.time", 1000, false));  // no session

    ASSERT_TRUE(debug->OnCommand(kCmdStartDebugging));
    ASSERT_TRUE(debug->IsDebugging());
    EXPECT_FALSE(Update(kCmdStartDebugging).enabled);
    EXPECT_TRUE(Update(kCmdStopDebugging).enabled);
    EXPECT_TRUE(Update(kCmdGo).enabled);
    EXPECT_EQ(Update(kCmdStep).text, "   &Step\tF10");
    EXPECT_FALSE(Update(kCmdSimulationMode).enabled);
    EXPECT_FALSE(debug->OnCommand(12345));

    ASSERT_TRUE(debug->OnCommand(kCmdStopDebugging));
    EXPECT_FALSE(debug->IsDebugging());
}

TEST_F(DebugMgr, AStaleBuildIsOfferedAndCancelChangesNothing)
{
    OpenThreadsProject();
    // The listing and the image are older than the source now.
    for (const std::string& out : {Listing(), Image()})
        std::filesystem::last_write_time(out, std::filesystem::last_write_time(proj + "threads.uc") -
                                                  std::chrono::seconds(10));
    ASSERT_TRUE(build->IsBuildNeeded());
    prompt.answers = {Answer::Cancel};
    EXPECT_FALSE(debug->StartDebugging());
    EXPECT_EQ(prompt.asked.size(), 1u);
    EXPECT_FALSE(debug->IsDebugging());

    prompt.answers = {Answer::Yes};
    EXPECT_TRUE(debug->StartDebugging());
    EXPECT_EQ(prompt.asked.size(), 2u);
    EXPECT_FALSE(build->IsBuildNeeded());
}

TEST_F(DebugMgr, BreakpointsMoveToCodeAndStopTheRunThere)
{
    OpenThreadsProject();
    CMicroEngine& f0 = p->Chips()[0]->GetEngine(0);
    CMicrostoreDebugData* data = nullptr;
    ASSERT_TRUE(build->GetEngineImageData(*p->Chips()[0], 0, data));
    // Breakpoints are kept by listing line. The label line "done#:" has no
    // word of its own; a breakpoint put there lands on the next line, the
    // word the label names.
    std::string listing;
    ASSERT_TRUE(data->BuildListing(listing));
    std::vector<std::string> lines;
    for (size_t at = 0, nl; at < listing.size(); at = nl + 1) {
        nl = listing.find('\n', at);
        lines.push_back(listing.substr(at, nl - at));
        if (nl == std::string::npos)
            break;
    }
    int label_line = -1;
    for (size_t i = 0; i < lines.size(); ++i)
        if (lines[i] == "done#:")
            label_line = static_cast<int>(i);
    ASSERT_GE(label_line, 0) << listing;
    int line = label_line;
    bool is_set = false;
    ASSERT_TRUE(debug->ToggleBreakpoint(f0, line, is_set));
    EXPECT_TRUE(is_set);
    EXPECT_EQ(line, label_line + 1);
    EXPECT_NE(lines[static_cast<size_t>(line)].find("ctx_arb[voluntary]"), std::string::npos);
    const CSourceLabel* done = nullptr;
    ASSERT_TRUE(data->FindLabel("done#", done));
    EXPECT_EQ(data->GetAddressOfLine(line), static_cast<int>(done->address));

    // Toggling it off and on while idle keeps the list in step.
    int again = line;
    ASSERT_TRUE(debug->ToggleBreakpoint(f0, again, is_set));
    EXPECT_FALSE(is_set);
    EXPECT_TRUE(debug->Breakpoints().breakpoints.empty());
    ASSERT_TRUE(debug->ToggleBreakpoint(f0, again, is_set));
    ASSERT_EQ(debug->Breakpoints().breakpoints.size(), 1u);

    // A disabled breakpoint is enabled by Insert/Remove rather than removed.
    debug->Breakpoints().breakpoints[0]->enabled = false;
    ASSERT_TRUE(debug->ToggleBreakpoint(f0, again, is_set));
    EXPECT_TRUE(is_set);
    EXPECT_TRUE(debug->Breakpoints().breakpoints[0]->enabled);

    // Set before the session, armed by its start-up: the run stops there.
    ASSERT_TRUE(debug->StartDebugging());
    CSimDebugger& d = *debug->GetActiveSimDebugger();
    d.Go();
    ASSERT_TRUE(d.Manager().WaitUntilIdle(60000));
    std::vector<CPostedMessage> stops = FrameMessages(kMsgBreakpointHit);
    ASSERT_EQ(stops.size(), 1u);
    EXPECT_EQ(stops[0].value, static_cast<int64_t>(done->address));

    // Contexts: the same mask sends nothing, a new one clears the
    // breakpoint and sets it again.
    CLocationBreakpoint& bp = *debug->Breakpoints().breakpoints[0];
    command_line.Take();
    ASSERT_TRUE(debug->SetBreakpointContexts(bp, 0x4));
    ASSERT_TRUE(debug->SetBreakpointContexts(bp, 0x4));
    ASSERT_TRUE(debug->SetBreakpointAllContexts(bp));
    ASSERT_TRUE(d.Manager().WaitUntilIdle());
    std::vector<std::string> sent;
    for (const CPostedMessage& m : command_line.Take())
        if (m.number == kMsgSimOutput && m.text.find("ubreak") != std::string::npos)
            sent.push_back(m.text);
    const std::string at = "ubreak f0.ctl.ustore " + std::to_string(done->address) + "#=";
    ASSERT_EQ(sent.size(), 4u);
    EXPECT_NE(sent[0].find(at + "0x0\n"), std::string::npos) << sent[0];
    EXPECT_NE(sent[1].find(at + "0x4\n"), std::string::npos) << sent[1];
    EXPECT_NE(sent[2].find(at + "0x0\n"), std::string::npos) << sent[2];
    EXPECT_NE(sent[3].find(at + "0xf\n"), std::string::npos) << sent[3];

    // Disabled in the session, the next run goes past it to the end.
    ASSERT_TRUE(debug->EnableAllBreakpoints(false));
    ASSERT_TRUE(debug->ExecuteCommand("go 2000", 60000, false));
    EXPECT_TRUE(FrameMessages(kMsgBreakpointHit).empty());
    EXPECT_TRUE(prompt.asked.empty());
}

}  // namespace
