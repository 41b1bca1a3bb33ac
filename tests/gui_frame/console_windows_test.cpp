// The console windows in the program: the Simulation, Hardware, Debug and
// View menus hold their commands with their texts; the Command Line and
// Run Control windows are docked below the documents and hidden until
// their View commands show them, which only a session allows; on a real
// local session of the example project a line typed into the Command Line
// window runs and its output appears there, and Run Control's buttons
// step the session and follow its start and end; its "..." opens Go To
// Labels. A script assigned on the Customize sheet's Command Scripts page
// runs from the Debug menu.
#include "frame_fixture.h"
#include "modal_helper.h"

#include "gui/debug/console/windows/command_line_bar.h"
#include "gui/debug/console/windows/command_script_page.h"
#include "gui/debug/console/windows/run_control_bar.h"
#include "gui/debug/session/debug_mgr.h"
#include "gui/debug/windows/labels_dlg.h"
#include "gui/shell/frame/console_windows.h"
#include "gui/shell/frame/debug_windows.h"
#include "gui/shell/frame/frame_dialogs.h"

#include <QDockWidget>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QToolBar>

#include <functional>
#include <utility>

namespace {

class ConsoleWindows : public FrameSessionFixture {
protected:
    CConsoleWindows& Console() { return app->GetDebugWindows()->Console(); }
    CCommandLineDlgBar& CommandLine() { return *Console().CommandLineBar(); }
    CDebugControlBar& RunControl() { return *Console().RunControlBar(); }

    QMenu* MenuOf(const QList<QAction*>& actions, const QString& title)
    {
        for (QAction* a : actions)
            if (a->menu() && a->text() == title)
                return a->menu();
        return nullptr;
    }
    // The menu's entries as (id, text), a separator as (0, ""), a submenu
    // as (-1, its title).
    std::vector<std::pair<int, std::string>> Entries(QMenu* menu)
    {
        std::vector<std::pair<int, std::string>> out;
        for (QAction* a : menu->actions()) {
            int id = a->isSeparator() ? 0 : a->menu() ? -1 : -3;
            if (id == -3)
                for (int c :
                     {cmd::kStatistics, cmd::kResetStatistics, cmd::kExecutionCoverage,
                      cmd::kSaveSimulationState, cmd::kRestoreSimulationState, cmd::kExportStartupScript,
                      cmd::kSimulationOptions, cmd::kHardwareOptions, cmd::kStatusPolling})
                    if (Action(c) == a)
                        id = c;
            out.emplace_back(id, a->isSeparator() ? "" : a->text().toStdString());
        }
        return out;
    }

    int64_t Cycles() { return Debug().GetActiveSimDebugger()->GetCycleCount(); }
};

TEST_F(ConsoleWindows, TheMenusHoldTheirCommands)
{
    Start();
    QMenu* simulation = MenuOf(Frame().menuBar()->actions(), "&Simulation");
    ASSERT_NE(simulation, nullptr);
    const std::vector<std::pair<int, std::string>> expected = {
        {cmd::kStatistics, "&Statistics..."},
        {cmd::kResetStatistics, "&Reset Statistics"},
        {cmd::kExecutionCoverage, "&Execution Coverage..."},
        {0, ""},
        {-1, "Simulation S&tate"},
        {cmd::kExportStartupScript, "E&xport Startup Script..."},
        {0, ""},
        {cmd::kSimulationOptions, "&Options..."},
        {-1, "&ZE Rav Device Simulator"}};
    EXPECT_EQ(Entries(simulation), expected);
    QMenu* state = MenuOf(simulation->actions(), "Simulation S&tate");
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(Entries(state),
              (std::vector<std::pair<int, std::string>>{{cmd::kSaveSimulationState, "&Save"},
                                                        {cmd::kRestoreSimulationState, "&Restore"}}));
    QMenu* hardware = MenuOf(Frame().menuBar()->actions(), "&Hardware");
    ASSERT_NE(hardware, nullptr);
    EXPECT_EQ(Entries(hardware),
              (std::vector<std::pair<int, std::string>>{{cmd::kHardwareOptions, "&Options..."},
                                                        {cmd::kStatusPolling, "S&tatus Polling..."}}));
    QMenu* debug = MenuOf(Frame().menuBar()->actions(), "&Debug");
    ASSERT_NE(debug, nullptr);
    QMenu* scripts = MenuOf(debug->actions(), "&Command Scripts");
    ASSERT_NE(scripts, nullptr);
    ASSERT_EQ(scripts->actions().size(), 10);
    for (int n = 0; n < 10; ++n) {
        EXPECT_EQ(scripts->actions()[n], Action(cmd::kCommandScript1 + n)) << n;
        EXPECT_EQ(scripts->actions()[n]->text(), QString("Command Script %1").arg(n + 1));
    }
    EXPECT_EQ(Action(cmd::kViewCommandLine)->text(), "&Command Line");
    EXPECT_EQ(Action(cmd::kViewRunControl)->text(), "&Run Control");

    // Both windows are docked below the documents and hidden.
    for (QDockWidget* bar :
         {static_cast<QDockWidget*>(&CommandLine()), static_cast<QDockWidget*>(&RunControl())}) {
        EXPECT_EQ(bar->parentWidget(), &Frame());
        EXPECT_EQ(Frame().dockWidgetArea(bar), Qt::BottomDockWidgetArea);
        EXPECT_FALSE(bar->isVisible());
    }
    EXPECT_EQ(CommandLine().windowTitle(), "Command Line");
    EXPECT_EQ(RunControl().windowTitle(), "Run Control");
    EXPECT_EQ(Debug().more_commands, &Console().SimulationCommands());
    EXPECT_EQ(Host().command_line, &CommandLine());

    // Without a project: nothing; with one, what needs no session.
    Frame().UpdateCommands();
    for (int id : {cmd::kStatistics, cmd::kExecutionCoverage, cmd::kSaveSimulationState,
                   cmd::kRestoreSimulationState, cmd::kExportStartupScript, cmd::kHardwareOptions,
                   cmd::kViewCommandLine, cmd::kViewRunControl, cmd::kCommandScript1})
        EXPECT_FALSE(Action(id)->isEnabled()) << id;
    ASSERT_TRUE(app->Projects().OpenProject(dir + "twoengines.fdp"));
    Frame().UpdateCommands();
    EXPECT_TRUE(Action(cmd::kExportStartupScript)->isEnabled());
    EXPECT_TRUE(Action(cmd::kHardwareOptions)->isEnabled());
    for (int id : {cmd::kSaveSimulationState, cmd::kRestoreSimulationState, cmd::kViewCommandLine,
                   cmd::kViewRunControl})
        EXPECT_FALSE(Action(id)->isEnabled()) << id;
    // The View commands do nothing without a session.
    Action(cmd::kViewCommandLine)->trigger();
    Action(cmd::kViewRunControl)->trigger();
    EXPECT_FALSE(CommandLine().isVisible());
    EXPECT_FALSE(RunControl().isVisible());
    prompt.answers.push_back(Answer::No);
}

TEST_F(ConsoleWindows, ATypedLineRunsOnTheSessionAndItsOutputShows)
{
    StartDebugging();
    ASSERT_TRUE(Action(cmd::kViewCommandLine)->isEnabled());
    Action(cmd::kViewCommandLine)->trigger();
    Frame().UpdateCommands();
    ASSERT_TRUE(CommandLine().isVisible());
    EXPECT_TRUE(Action(cmd::kViewCommandLine)->isChecked());
    for (int id : {cmd::kSaveSimulationState, cmd::kRestoreSimulationState})
        EXPECT_TRUE(Action(id)->isEnabled()) << id;

    QTest::keyClicks(CommandLine().Entry(), "printf(\"six times seven is %d\\n\", 6 * 7);");
    QTest::keyClick(CommandLine().Entry(), Qt::Key_Return);
    ASSERT_TRUE(WaitFor([&] {
        return CommandLine().Output()->toPlainText().contains("six times seven is 42\n");
    })) << CommandLine().Output()->toPlainText().toStdString();
    const int64_t before = Cycles();
    QTest::keyClicks(CommandLine().Entry(), "go 7");
    QTest::keyClick(CommandLine().Entry(), Qt::Key_Return);
    ASSERT_TRUE(WaitFor([&] { return Cycles() == before + 7; })) << Cycles();
    // The prompt shows the cycle the session stands at.
    EXPECT_TRUE(WaitFor([&] {
        return CommandLine().PromptLabel()->text().trimmed() == QString("fbox:%1>").arg(before + 7);
    })) << CommandLine().PromptLabel()->text().toStdString();

    // Hidden again by its command; the next session starts with an empty pane.
    Action(cmd::kViewCommandLine)->trigger();
    EXPECT_FALSE(CommandLine().isVisible());
    Debug().StopDebugging(0);
    Pump();
    Frame().UpdateCommands();
    EXPECT_FALSE(Action(cmd::kViewCommandLine)->isEnabled());
    ASSERT_TRUE(Debug().StartDebugging()) << testing::PrintToString(errors.reports);
    ASSERT_TRUE(Debug().GetActiveSimDebugger()->Manager().WaitUntilIdle(60000));
    EXPECT_FALSE(CommandLine().Output()->toPlainText().contains("six times seven"));
    prompt.answers.push_back(Answer::No);
}

TEST_F(ConsoleWindows, RunControlDrivesTheSessionAndFollowsIt)
{
    StartDebugging();
    ASSERT_TRUE(Action(cmd::kViewRunControl)->isEnabled());
    Action(cmd::kViewRunControl)->trigger();
    ASSERT_TRUE(RunControl().isVisible());
    Frame().UpdateCommands();
    CRunControlDlg& dlg = *RunControl().Dialog();
    EXPECT_EQ(dlg.Model().Debugger(), Debug().GetActiveDebugger());
    ASSERT_TRUE(dlg.Button(1050)->isEnabled());
    const int64_t before = Cycles();
    dlg.Button(1050)->click();  // Step
    ASSERT_TRUE(WaitFor([&] { return Cycles() == before + 1; })) << Cycles();
    dlg.GoForEdit()->setText("5");
    dlg.Button(1051)->click();  // Go for
    ASSERT_TRUE(WaitFor([&] { return Cycles() == before + 6; })) << Cycles();

    // "..." opens Go To Labels over the session's images.
    ASSERT_TRUE(dlg.Button(1130)->isEnabled());
    int labels = -1;
    WhenModal<CBrowseLabelsDlg>([&](CBrowseLabelsDlg* d) {
        labels = d->LabelList()->count();
        d->reject();
    });
    dlg.Button(1130)->click();
    EXPECT_GT(labels, 0);

    // The session ends: Run Control's buttons are disabled but Stop, and
    // its View command with them.
    Debug().StopDebugging(0);
    Pump();
    Frame().UpdateCommands();
    EXPECT_FALSE(dlg.Button(1050)->isEnabled());
    EXPECT_FALSE(dlg.Button(1051)->isEnabled());
    EXPECT_FALSE(dlg.Button(1210)->isEnabled());
    EXPECT_FALSE(dlg.Button(1130)->isEnabled());
    EXPECT_FALSE(Action(cmd::kViewRunControl)->isEnabled());
    prompt.answers.push_back(Answer::No);
}

TEST_F(ConsoleWindows, AScriptAssignedInCustomizeRunsFromTheDebugMenu)
{
    StartDebugging();
    EXPECT_FALSE(Action(cmd::kCommandScript1 + 1)->isEnabled());
    WhenModal<CCustomizeSheet>([&](CCustomizeSheet* sheet) {
        ASSERT_EQ(sheet->GetPageCount(), 3);
        EXPECT_EQ(sheet->Tabs()->tabText(2).toStdString(), "Command Scripts");
        auto* page = dynamic_cast<CCommandScriptDlg*>(sheet->GetPage(2));
        ASSERT_NE(page, nullptr);
        sheet->SetActivePage(2);
        page->List()->setCurrentRow(1);
        page->ScriptEdit()->setPlainText("go 2\r\ngo 3");
        page->NameEdit()->setText("five cycles");
        page->AssignButton()->click();
        sheet->accept();
    });
    Action(cmd::kCustomize)->trigger();
    ASSERT_TRUE(Console().Scripts().IsAssigned(1));
    Frame().UpdateCommands();
    ASSERT_TRUE(Action(cmd::kCommandScript1 + 1)->isEnabled());
    const int64_t before = Cycles();
    Action(cmd::kCommandScript1 + 1)->trigger();
    ASSERT_TRUE(WaitFor([&] { return Cycles() == before + 5; })) << Cycles();
    prompt.answers.push_back(Answer::No);
}

// A command's tool tip and status-bar prompt: an assigned script's own,
// else the command's; Step's from the active debugger. The frame's status
// bar shows a prompt as its menu entry asks for it; a tip is cut after 80
// characters.
TEST_F(ConsoleWindows, ScriptCommandsTakeTheirTipsAndPromptsFromTheScripts)
{
    StartDebugging();
    auto tip = [&](int id) { return Action(id)->toolTip().toStdString(); };
    auto prompt_of = [&](int id) { return Action(id)->statusTip().toStdString(); };
    for (int n : {1, 6, 7, 10}) {
        EXPECT_EQ(tip(cmd::kCommandScript1 + n - 1), "Command Script " + std::to_string(n));
        EXPECT_EQ(prompt_of(cmd::kCommandScript1 + n - 1), "Executes command script " + std::to_string(n));
    }
    EXPECT_EQ(tip(cmd::kStep), Debug().GetActiveDebugger()->GetStepToolTip());
    EXPECT_EQ(prompt_of(cmd::kStep), Debug().GetActiveDebugger()->GetStepStatusText());
    QToolBar* debug_bar = Frame().GetToolBar(cmd::kDebugBar);
    EXPECT_EQ(debug_bar->widgetForAction(Action(cmd::kStep))->toolTip().toStdString(),
              Debug().GetActiveDebugger()->GetStepToolTip());
    // Commands without texts of their own keep Qt's: the menu text as the tip.
    EXPECT_EQ(tip(cmd::kBuild), "Build");
    EXPECT_EQ(prompt_of(cmd::kBuild), "");

    Console().Scripts().Assign(2, "ping", "go 1\n");
    const std::string long_name(100, 'x');
    Console().Scripts().Assign(3, long_name, "go 1\n");
    Frame().UpdateCommands();
    EXPECT_EQ(tip(cmd::kCommandScript1 + 2), "Execute 'ping'");
    EXPECT_EQ(prompt_of(cmd::kCommandScript1 + 2), "Executes the command script 'ping'");
    EXPECT_EQ(tip(cmd::kCommandScript1 + 3), ("Execute '" + long_name).substr(0, 80));
    EXPECT_EQ(prompt_of(cmd::kCommandScript1 + 3), "Executes the command script '" + long_name + "'");
    EXPECT_EQ(Action(cmd::kCommandScript1 + 2)->text().toStdString(), "Command Script 3");
    Action(cmd::kCommandScript1 + 2)->showStatusText(&Frame());
    EXPECT_EQ(Status().currentMessage().toStdString(), "Executes the command script 'ping'");

    // The project closes: its scripts are no longer assigned.
    Debug().StopDebugging(0);
    prompt.answers.push_back(Answer::No);
    ASSERT_TRUE(app->Projects().CloseProject(true));
    Frame().UpdateCommands();
    EXPECT_EQ(tip(cmd::kCommandScript1 + 2), "Command Script 3");
    EXPECT_EQ(prompt_of(cmd::kCommandScript1 + 2), "Executes command script 3");
}

}  // namespace
