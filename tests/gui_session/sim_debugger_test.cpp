// The console lines the simulation debugger sends for run control, on a
// scripted simulator: steps and go-tos in their silent and thread forms,
// a run to the cursor on a two-chip project that narrows the thread
// filter to one thread for the go-to and restores it afterwards, a reset
// that sends nothing while no engine holds microcode, and the start-up
// sent once per session.
#include "gui/debug/debug_records.h"
#include "gui/debug/session/sim_debugger.h"
#include "gui/shell/build/build_settings.h"
#include "gui/shell/core/error.h"
#include "gui/shell/core/host.h"
#include "gui/shell/project/project.h"

#include "recording_window.h"
#include "scripted_target.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

class SimDebugger : public ::testing::Test {
protected:
    CProject project;
    CBuildSettings settings;
    ScriptedTarget* target = nullptr;
    std::unique_ptr<CSimDebugger> debugger;
    size_t mark = 0;

    void SetUp() override
    {
        for (const char* name : {"c0", "c1"}) {
            CChip* chip = project.AddChip(std::make_unique<CChip>(&project));
            chip->SetName(name);
            auto linker = std::make_unique<CLinkerSettings>(chip);
            linker->SetLinksEngine(1, true);
            settings.AddLinkerTarget(std::move(linker));
        }
        project.SetBuildSettings(&settings);
        auto t = std::make_unique<ScriptedTarget>();
        target = t.get();
        debugger = std::make_unique<CSimDebugger>(std::make_unique<CDiraInterfaceMgr>(std::move(t)));
        debugger->OnProjectOpened(&project);
        ASSERT_TRUE(debugger->StartSession());
        ASSERT_TRUE(debugger->Manager().WaitUntilIdle());
    }
    void TearDown() override { debugger.reset(); }

    // The lines sent since the last call.
    std::vector<std::string> Sent()
    {
        EXPECT_TRUE(debugger->Manager().WaitUntilIdle());
        const std::vector<std::string> lines = target->Lines();
        std::vector<std::string> out(lines.begin() + static_cast<std::ptrdiff_t>(mark), lines.end());
        mark = lines.size();
        return out;
    }
};

TEST_F(SimDebugger, TheStartUpIsSentOncePerSession)
{
    const std::vector<std::string> start = Sent();
    ASSERT_GE(start.size(), 3u);
    EXPECT_EQ(start[0], "#define _FG_RUNNING");
    EXPECT_EQ(std::count(start.begin(), start.end(), "chip/fbus=c0/rdybus=c0 c0") +
                  std::count(start.begin(), start.end(), "chip c0"),
              1);
    EXPECT_EQ(std::count(start.begin(), start.end(), "init"), 1);
    debugger->Go();
    EXPECT_EQ(Sent(), (std::vector<std::string>{"go -1"}));
}

TEST_F(SimDebugger, StepsAndGotosInTheirSilentAndThreadForms)
{
    Sent();
    debugger->StepCycles(5);
    debugger->GotoCycle(100);
    debugger->SetSilent(true);
    debugger->SetStepThread(&project.Chips()[1]->GetThread(1, 2));
    debugger->StepCycles(3);
    debugger->GotoLabels({"a#", "b"}, {"12", "13#"});
    debugger->Go();
    EXPECT_EQ(Sent(), (std::vector<std::string>{"go 5", "goto 100", "go/silent c1.f1/2 3",
                                                "goto/silent a# b 12# 13#", "go/silent -1"}));
}

TEST_F(SimDebugger, RunToCursorNarrowsTheFilterForTheGotoAndRestoresIt)
{
    Sent();
    debugger->RunToCursor(23, project.Chips()[0]->GetThread(1, 2));
    EXPECT_EQ(Sent(), (std::vector<std::string>{
                          "dep/s c0.art.fbox_mask = 0x2",
                          "dep/s c0.art.ctx_mask = 0x4",
                          "dep/s c1.art.fbox_mask = 0x0",
                          "goto 23#",
                          "dep/s c0.art.fbox_mask = 0x3f",
                          "dep/s c0.art.ctx_mask = 0xf",
                          "dep/s c1.art.fbox_mask = 0x3f",
                      }));
}

TEST_F(SimDebugger, ResetSendsNothingWhileNoEngineHoldsMicrocode)
{
    Sent();
    debugger->Reset();
    EXPECT_TRUE(Sent().empty());
    debugger->Manager().SetEngineLoaded(&project.Chips()[0]->GetEngine(1), true);
    debugger->Reset();
    const std::vector<std::string> lines = Sent();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "sim_reset");
}

TEST_F(SimDebugger, ABreakpointWithoutAnAddressSendsNothing)
{
    Sent();
    // The engine holds microcode, but no image tells the line's address.
    CMicroEngine& engine = project.Chips()[0]->GetEngine(1);
    debugger->Manager().SetEngineLoaded(&engine, true);
    CLocationBreakpoint breakpoint(&engine, 3);
    EXPECT_EQ(debugger->GetBreakpointAddress(breakpoint), -1);
    bool sequencing = false;
    EXPECT_TRUE(debugger->SetBreakpoint(breakpoint, sequencing));
    EXPECT_TRUE(Sent().empty());
}

}  // namespace
