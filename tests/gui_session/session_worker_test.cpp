// The session worker against a scripted simulator: lines run oldest first,
// a wait that runs out of time is a failure, waiting for idle includes the
// running line, a stop drops what is queued, call-backs reach the windows
// only as posted messages and not at all once the session has ended, and
// a failed start is reported once, on the GUI thread.
#include "gui/debug/session/session_strings.h"
#include "gui/debug/session/sim_debugger.h"
#include "gui/shell/core/error.h"
#include "gui/shell/core/host.h"
#include "gui/shell/project/project.h"

#include "recording_window.h"
#include "scripted_target.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

namespace {

// An error box that also notes the thread each report came from.
class ThreadNotingBox : public IErrorBox {
public:
    // The two lists grow together: reports[i] was shown on threads[i].
    std::vector<std::string> reports;
    std::vector<std::thread::id> threads;
    void ShowErrorBox(const std::string&, const std::string& text) override
    {
        reports.push_back(text);
        threads.push_back(std::this_thread::get_id());
    }
};

// Puts a session manager on top of a scripted target, with recording windows and an error box
// installed in the host's global slots. Those slots outlive the test, so TearDown must put them
// back.
class SessionWorker : public ::testing::Test {
protected:
    CProject project;
    // Borrowed: the manager owns the target, so this must not be used after mgr is reset.
    ScriptedTarget* target = nullptr;
    std::unique_ptr<CDiraInterfaceMgr> mgr;
    RecordingWindow frame, command_line;
    ThreadNotingBox box;
    IErrorBox* old_box = nullptr;

    void SetUp() override
    {
        // The breakpoint test needs a chip whose threads a stop can name.
        project.AddChip(std::make_unique<CChip>(&project));
        auto t = std::make_unique<ScriptedTarget>();
        // The raw pointer has to be taken before the move empties t.
        target = t.get();
        mgr = std::make_unique<CDiraInterfaceMgr>(std::move(t));
        mgr->OnProjectOpened(&project);
        Host().main_frame = &frame;
        Host().command_line = &command_line;
        old_box = ErrorReporter().SetBox(&box);
    }
    void TearDown() override
    {
        // A test that failed early may have left a line held; the worker must get out of it before
        // the manager is destroyed.
        target->Release();
        // Destroyed while the windows and the box are still installed, so anything its end posts
        // or reports lands in the recorders.
        mgr.reset();
        Host().main_frame = nullptr;
        Host().command_line = nullptr;
        ErrorReporter().SetBox(old_box);
    }
    std::vector<std::string> RanLines()
    {
        std::vector<std::string> out;
        // No test sends "exit" itself, so such a line is the manager's own and is left out of the
        // comparison.
        for (const std::string& l : target->Lines())
            if (l != "exit")
                out.push_back(l);
        return out;
    }
};

TEST_F(SessionWorker, LinesRunOldestFirstAndIdleWaitsForTheRunningOne)
{
    ASSERT_TRUE(mgr->StartSession());
    // A time of 0 queues the line without waiting for it, so this returns although the line will
    // be held.
    ASSERT_TRUE(mgr->ExecuteCommand("hold a", 0));
    target->WaitHeld();
    // The queue is empty; the held line still runs.
    EXPECT_FALSE(mgr->WaitUntilIdle(20));
    EXPECT_TRUE(mgr->IsBusy());
    // Both queue up behind the held line, which fixes the expected order whatever the threads'
    // timing.
    ASSERT_TRUE(mgr->ExecuteCommand("b", 0));
    ASSERT_TRUE(mgr->ExecuteCommand("c", 0));
    target->Release();
    EXPECT_TRUE(mgr->WaitUntilIdle());
    EXPECT_EQ(RanLines(), (std::vector<std::string>{"hold a", "b", "c"}));
}

TEST_F(SessionWorker, AWaitThatRunsOutOfTimeIsAFailure)
{
    ASSERT_TRUE(mgr->StartSession());
    // The line cannot finish before its release, so the 30 ms must run out. The failure does not
    // take the line back: it still shows up in the record below.
    EXPECT_FALSE(mgr->ExecuteCommand("hold x", 30));
    target->Release();
    // Success here shows that the timed-out line left the session usable, and that "y" ran after
    // it.
    EXPECT_TRUE(mgr->ExecuteCommand("y", 10000));
    EXPECT_EQ(RanLines(), (std::vector<std::string>{"hold x", "y"}));
}

TEST_F(SessionWorker, StopDropsTheQueuedLinesAndStopsTheRunningOne)
{
    ASSERT_TRUE(mgr->StartSession());
    // The script answers "init" through init_sim, which is how the manager learns that the
    // simulation is initialised.
    ASSERT_TRUE(mgr->ExecuteCommand("init", 10000));
    ASSERT_TRUE(mgr->IsSimulationInitialized());
    ASSERT_TRUE(mgr->ExecuteCommand("hold run", 0));
    // Without this wait "hold run" might still be queued when the stop comes, and be dropped along
    // with q1 and q2.
    target->WaitHeld();
    ASSERT_TRUE(mgr->ExecuteCommand("q1", 0));
    ASSERT_TRUE(mgr->ExecuteCommand("q2", 0));
    mgr->StopExecution();
    EXPECT_EQ(target->stops_at_clk, 1);
    // The scripted stop only counts, so the running line has to be let go by hand.
    target->Release();
    EXPECT_TRUE(mgr->WaitUntilIdle());
    EXPECT_EQ(RanLines(), (std::vector<std::string>{"init", "hold run"}));
}

TEST_F(SessionWorker, CallbacksPostToTheWindowsOnlyWhileTheSessionLasts)
{
    ASSERT_TRUE(mgr->StartSession());
    ASSERT_TRUE(mgr->ExecuteCommand("init", 10000));
    ASSERT_TRUE(mgr->WaitUntilIdle());  // the views' updates after the line posted too
    // Empties both windows of what the start and "init" posted, such as "did init\n", so that the
    // counts below are exact.
    command_line.Take();
    frame.Take();

    target->output("text\n");
    target->halt(2);  // a breakpoint: nothing to say
    target->halt(1);
    // The 23 comes back as the message's value, and the final 2 selects thread 2 as its object.
    target->stop("", 0, 23, 2);
    std::vector<CPostedMessage> lines = command_line.Take();
    // Three calls but two messages: halt(2) posts nothing here.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].number, kMsgSimOutput);
    EXPECT_EQ(lines[0].text, "text\n");
    EXPECT_EQ(lines[1].number, kMsgHaltReason);
    EXPECT_EQ(lines[1].value, 7385);
    std::vector<CPostedMessage> stops = frame.Take();
    ASSERT_EQ(stops.size(), 1u);
    EXPECT_EQ(stops[0].number, kMsgBreakpointHit);
    EXPECT_EQ(stops[0].object, &project.Chips()[0]->GetThread(0, 2));
    EXPECT_EQ(stops[0].value, 23);

    // Copied before the session ends, so the late calls do not depend on what the target holds
    // afterwards.
    const DIRA_CB_TEXT output = target->output;
    const DIRA_CB_BREAKPOINT stop = target->stop;
    mgr->EndSession();
    // Drops what the ending itself posted here. The frame window is not emptied again, so the
    // ending must post nothing there.
    command_line.Take();
    output("late\n");
    stop("", 0, 23, 2);
    EXPECT_TRUE(command_line.Take().empty());
    EXPECT_TRUE(frame.Take().empty());
}

TEST_F(SessionWorker, AFailedStartIsReportedOnceOnTheGuiThread)
{
    struct Case {
        void (*arrange)(ScriptedTarget&);
        const char* message;
    };
    // Each case breaks a different step of the start and expects that step's own message.
    const Case cases[] = {
        {[](ScriptedTarget& t) { t.initialize_result = false; }, session_text::kInitialize},
        {[](ScriptedTarget& t) { t.gui_handle = 5; }, session_text::kGuiMode},
        {[](ScriptedTarget& t) { t.define_result = false; }, session_text::kOutputCallback},
    };
    for (const Case& c : cases) {
        auto t = std::make_unique<ScriptedTarget>();
        // Arranged before the move, while the test still owns the target.
        c.arrange(*t);
        CDiraInterfaceMgr failing(std::move(t));
        box.reports.clear();
        box.threads.clear();
        EXPECT_FALSE(failing.StartSession());
        EXPECT_FALSE(failing.IsSessionUp());
        EXPECT_EQ(box.reports, std::vector<std::string>{c.message});
        ASSERT_EQ(box.threads.size(), 1u);
        // The box must be shown by the thread that called StartSession(), not by a worker.
        EXPECT_EQ(box.threads[0], std::this_thread::get_id());
        // After a failed start a line is refused outright, even when no wait is asked for.
        EXPECT_FALSE(failing.ExecuteCommand("x", 0));
    }
}

}  // namespace
