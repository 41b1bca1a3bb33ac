// A board debug session in the program, against qnvagent on loopback: the
// Debug menu offers Hardware, Start Debugging runs the board debugger, a
// line typed into the Command Line window runs in the hardware-mode console
// and its output and prompt appear there, Run Control stays hidden, Go
// stops at a breakpoint on the board and the status bar says so, and Stop
// Debugging ends it.
#include "frame_fixture.h"

#include "gui/debug/console/windows/command_line_bar.h"
#include "gui/debug/console/windows/run_control_bar.h"
#include "gui/debug/hardware/hdw_interface.h"
#include "gui/debug/session/debug_mgr.h"
#include "gui/shell/frame/console_windows.h"
#include "gui/shell/frame/debug_windows.h"

// The window tests' environment sets the sanitizers' options itself; the
// agent it starts gets those of the debug client's tests (full stacks, and
// the ONC RPC library's own leak suppressed).
#define KIT_SANITIZER_OPTIONS_DEFINED
#include "../debugclient/agent_process.h"
#include "../debugclient/agent_sanitizer_options.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QPlainTextEdit>

#include <functional>

namespace {

class HardwareSession : public FrameFixture {
protected:
    testutil::AgentProcess agent;

    void SetUp() override
    {
        FrameFixture::SetUp();
        if (!testutil::rpcbind_running())
            GTEST_SKIP() << "rpcbind is not running";
        CHdwInterface::SetLibraryFolder(KIT_BINARY_DIR "/debugclient/");
        ASSERT_TRUE(agent.start({}));
    }

    void TearDown() override
    {
        FrameFixture::TearDown();
        CHdwInterface::SetLibraryFolder("");
    }

    CDebugMgr& Debug() { return app->DebugMgr(); }
    CCommandLineDlgBar& CommandLine() { return *app->GetDebugWindows()->Console().CommandLineBar(); }
    std::string Pane() { return CommandLine().Output()->toPlainText().toStdString(); }

    bool Trigger(int id)
    {
        Frame().UpdateCommands();
        QAction* a = Action(id);
        if (!a || !a->isEnabled())
            return false;
        a->trigger();
        Pump();
        return true;
    }

    bool WaitFor(const std::function<bool()>& condition)
    {
        QElapsedTimer timer;
        timer.start();
        while (!condition() && timer.elapsed() < 60000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        return condition();
    }
};

TEST_F(HardwareSession, TheBoardIsDebuggedThroughTheFrame)
{
    Start({dir + "twoengines.fdp"});
    Pump();
    CProject* project = app->Projects().GetCurrentProject();
    ASSERT_NE(project, nullptr);
    CChip& chip = *project->Chips().at(0);
    CHdwConnectionInfo network;
    network.kind = CHdwConnectionInfo::kNetwork;
    network.node_name = "localhost";
    chip.SetHardwareConnection(network);

    ASSERT_TRUE(Trigger(cmd::kHardwareMode));
    EXPECT_TRUE(Debug().IsHardwareMode());
    EXPECT_TRUE(Action(cmd::kHardwareMode)->isChecked());
    // Build first (Yes), then the board's memory sizes are taken (OK).
    prompt.answers = {Answer::Yes};
    ASSERT_TRUE(Trigger(cmd::kStartDebugging));
    ASSERT_TRUE(Debug().IsDebugging()) << testing::PrintToString(errors.reports);
    EXPECT_TRUE(errors.reports.empty()) << testing::PrintToString(errors.reports);
    EXPECT_EQ(Debug().GetActiveDebugger(), Debug().BoardDebugger());
    EXPECT_EQ(chip.HardwareState().loaded & 0x3F, 0x03u);
    // The board has no Run Control of its own.
    EXPECT_FALSE(app->GetDebugWindows()->Console().RunControlBar()->isVisible());
    Frame().UpdateCommands();
    EXPECT_FALSE(Action(cmd::kViewRunControl)->isEnabled());
    EXPECT_EQ(Action(cmd::kStep)->text().toStdString(), "   &Hop\tF10");

    // The Command Line window runs the hardware-mode console.
    ASSERT_TRUE(Trigger(cmd::kViewCommandLine));
    ASSERT_TRUE(CommandLine().isVisible());
    EXPECT_EQ(CommandLine().PromptLabel()->text().toStdString(), "> ");
    QTest::keyClicks(CommandLine().Entry(), "examine chip0.f1.ctl.pc_ctx_2");
    QTest::keyClick(CommandLine().Entry(), Qt::Key_Return);
    EXPECT_NE(Pane().find("> examine chip0.f1.ctl.pc_ctx_2\nchip0.f1.ctl.pc_ctx_2<31:0>:  00000000\n"),
              std::string::npos)
        << Pane() << "|" << testing::PrintToString(errors.reports);

    // A breakpoint on engine 1's first word, where its contexts stand:
    // Go stops there, the report comes and the status bar shows the stop.
    CMicroEngine& f1 = chip.GetEngine(1);
    CMicrostoreDebugData* data = nullptr;
    ASSERT_TRUE(f1.GetDebugData(data));
    int line = data->GetLineOfAddress(0);
    bool is_set = false;
    ASSERT_TRUE(Debug().ToggleBreakpoint(f1, line, is_set));
    ASSERT_TRUE(is_set);
    prompt.asked.clear();
    ASSERT_TRUE(Trigger(cmd::kGo));
    // The board may hit before the frame looks (the command's own events
    // are handled first): until it has, the status bar says it runs.
    if (Debug().LastStopThread() == nullptr) {
        EXPECT_EQ(Status().GetPane(CFdskStatusBar::kCore)->text().toStdString(), "Running");
    }
    ASSERT_TRUE(WaitFor([&] { return Debug().LastStopThread() != nullptr; }));
    EXPECT_EQ(Debug().LastStopThread(), &f1.GetThread(0));
    EXPECT_EQ(prompt.asked.size(), 1u);
    EXPECT_FALSE(Debug().GetActiveDebugger()->IsRunning());
    EXPECT_EQ(Status().GetPane(CFdskStatusBar::kCore)->text().toStdString(), "Stopped");
    EXPECT_EQ(chip.HardwareState().paused & 0x3F, 0x03u);
    Frame().UpdateCommands();
    EXPECT_TRUE(Action(cmd::kGo)->isEnabled());
    EXPECT_FALSE(Action(cmd::kStop)->isEnabled());

    ASSERT_TRUE(Trigger(cmd::kStopDebugging));
    EXPECT_FALSE(Debug().IsDebugging());
    EXPECT_EQ(Debug().Breakpoints().breakpoints.back()->hardware_id, -1);
    EXPECT_TRUE(errors.reports.empty()) << testing::PrintToString(errors.reports);
}

}  // namespace
