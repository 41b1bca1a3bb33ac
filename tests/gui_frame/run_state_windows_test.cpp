// The run-state windows in the program: the History and Thread Status
// windows are docked below the documents, hidden until their View
// commands show them, which only a session allows (History only a
// simulation); on a real local session of the example project the history
// follows the run, the thread-status refresh fills the Thread Status
// window, a chip chosen there is remembered for the project, and the
// history takes the debug manager's execution-state colours.
#include "frame_fixture.h"
#include "modal_helper.h"

#include "gui/board/windows/small_dialogs.h"
#include "gui/debug/chip.h"
#include "gui/debug/console/windows/run_control_bar.h"
#include "gui/debug/session/debug_mgr.h"
#include "gui/debug/windows/thread_wnd.h"
#include "gui/shell/editor/windows/file_props_dlg.h"
#include "gui/shell/frame/console_windows.h"
#include "gui/shell/frame/debug_windows.h"
#include "gui/shell/frame/run_state_windows.h"
#include "gui/shell/frame/workspace_wnd.h"
#include "gui/views/windows/customize_history.h"
#include "gui/views/windows/history_bar.h"
#include "gui/views/windows/thread_filter_dlg.h"
#include "gui/views/windows/thread_status_bar.h"
#include "gui/views/windows/thread_views.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDockWidget>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QTreeWidget>

#include <functional>
#include <mutex>

namespace {

class RunStateWindows : public FrameSessionFixture {
protected:
    CRunStateWindows& Windows() { return app->GetDebugWindows()->RunState(); }
};

TEST_F(RunStateWindows, DockedHiddenAndOnlyASessionShowsThem)
{
    Start();
    EXPECT_EQ(Action(cmd::kViewHistory)->text(), "&History");
    EXPECT_EQ(Action(cmd::kViewThreadStatus)->text(), "&Thread Status");
    for (QDockWidget* dock : {Windows().HistoryDock(), Windows().ThreadStatusDock()}) {
        EXPECT_EQ(dock->parentWidget(), &Frame());
        EXPECT_EQ(Frame().dockWidgetArea(dock), Qt::BottomDockWidgetArea);
        EXPECT_FALSE(dock->isVisible());
    }
    EXPECT_EQ(Windows().HistoryDock()->windowTitle(), "History");
    EXPECT_EQ(Windows().ThreadStatusDock()->windowTitle(), "Thread Status");
    EXPECT_EQ(Windows().HistoryDock()->objectName(), "58888");
    EXPECT_EQ(Windows().ThreadStatusDock()->objectName(), "58890");
    EXPECT_NE(Host().history_bar, nullptr);

    ASSERT_TRUE(app->Projects().OpenProject(dir + "twoengines.fdp"));
    Frame().UpdateCommands();
    EXPECT_FALSE(Action(cmd::kViewHistory)->isEnabled());
    EXPECT_FALSE(Action(cmd::kViewThreadStatus)->isEnabled());
    Action(cmd::kViewHistory)->trigger();
    Action(cmd::kViewThreadStatus)->trigger();
    EXPECT_FALSE(Windows().HistoryDock()->isVisible());
    EXPECT_FALSE(Windows().ThreadStatusDock()->isVisible());

    prompt.answers.push_back(Answer::No);
}

TEST_F(RunStateWindows, ASessionFeedsBothWindows)
{
    StartDebugging();
    ASSERT_TRUE(Action(cmd::kViewHistory)->isEnabled());
    ASSERT_TRUE(Action(cmd::kViewThreadStatus)->isEnabled());
    Action(cmd::kViewHistory)->trigger();
    Action(cmd::kViewThreadStatus)->trigger();
    Frame().UpdateCommands();
    EXPECT_TRUE(Windows().HistoryDock()->isVisible());
    EXPECT_TRUE(Windows().ThreadStatusDock()->isVisible());
    EXPECT_TRUE(Action(cmd::kViewHistory)->isChecked());
    EXPECT_TRUE(Action(cmd::kViewThreadStatus)->isChecked());

    // The polling the project's options keep is the window's; the box
    // keeps them current.
    bool on = false;
    int interval = 0;
    Windows().ThreadStatusBar()->GetPolling(on, interval);
    EXPECT_TRUE(on);
    EXPECT_EQ(interval, Debug().Options().Workspace().polling.interval);
    Windows().ThreadStatusBar()->PollingBox()->click();
    EXPECT_FALSE(Debug().Options().Workspace().polling.enabled);

    CProject& project = *app->Projects().GetCurrentProject();
    CChip& chip = *project.Chips()[0];
    CThreadStatusCtrlBar& status = *Windows().ThreadStatusBar();
    CThreadHistoryBar& history = *Windows().HistoryBar();
    ASSERT_EQ(status.ChipBox()->count(), 1);
    EXPECT_EQ(status.ChipBox()->itemText(0).toStdString(), chip.GetName());
    EXPECT_EQ(status.ShownChip(), &chip);
    ASSERT_EQ(status.Tree()->topLevelItemCount(), 6);
    EXPECT_EQ(status.Tree()->topLevelItem(1)->child(0)->text(0).toStdString(),
              chip.GetThread(1, 0).GetDisplayName());

    // Run a while: the history window's cursor follows the newest cycle,
    // and the refresh after the run fills the status of the loaded engines.
    ASSERT_TRUE(Debug().ExecuteCommand("go 40", 60000, false));
    const QString last = QString::number(Debug().GetActiveSimDebugger()->GetCycleCount());
    EXPECT_TRUE(WaitFor([&] { return history.CursorText() == last; }))
        << history.CursorText().toStdString() << " vs " << last.toStdString();
    Debug().RefreshThreadStatus(true, true, true);
    QTreeWidgetItem* engine0 = status.Tree()->topLevelItem(0);
    EXPECT_FALSE(engine0->text(CThreadStatusWnd::kPc).isEmpty());
    bool some_pc = false;
    for (int c = 0; c < 4; ++c)
        some_pc = some_pc || !engine0->child(c)->text(CThreadStatusWnd::kPc).isEmpty();
    EXPECT_TRUE(some_pc);

    // A thread renamed on the workspace's Threads tab widens the history's
    // names pane.
    CThreadView* threads = Frame().GetWorkspace()->ThreadView();
    ASSERT_GT(threads->topLevelItemCount(), 0);
    QTreeWidgetItem* thread_item = threads->topLevelItem(0)->child(0)->child(2)->child(1);
    ASSERT_NE(thread_item, nullptr);
    const int narrow = history.ThreadNamesWidth();
    WhenModal<CRenameThreadDlg>([](CRenameThreadDlg* dlg) {
        dlg->NameEdit()->setText(QString(50, 'W'));
        dlg->accept();
    });
    threads->RunCommand(thread_item, CThreadView::kRename);
    EXPECT_EQ(chip.GetThread(2, 1).GetName(), std::string(50, 'W'));
    EXPECT_GT(history.ThreadNamesWidth(), narrow);

    // The chip chosen in a window is the one the project's options keep.
    Debug().Options().Workspace().history_chip = nullptr;
    emit status.ChipBox()->activated(0);
    Windows().SelectChip(chip.GetName());
    EXPECT_EQ(Debug().Options().Workspace().history_chip, &chip);

    // The debug manager's colours are the graph's: aborted, executing,
    // stalled, idle.
    Debug().SetExecutionStateColors({0x0000FF, 0x00FF00, 0xFF0000, 0x808080});
    EXPECT_EQ(history.StateColors().aborted, 0x0000FFu);
    EXPECT_EQ(history.StateColors().executing, 0x00FF00u);
    EXPECT_EQ(history.StateColors().stalled, 0xFF0000u);
    EXPECT_EQ(history.StateColors().idle, 0x808080u);
    // The Customize sheet's choice goes to the debug manager.
    ASSERT_TRUE(history.state_colors_chosen);
    CExecStateColors chosen;
    chosen.executing = 0x123456;
    history.state_colors_chosen(chosen);
    EXPECT_EQ(Debug().GetDisplayOptions().state_colors.executing, 0x123456u);
    EXPECT_EQ(history.StateColors().executing, 0x123456u);

    Debug().StopDebugging(0);
    Pump();
    Frame().UpdateCommands();
    EXPECT_FALSE(Action(cmd::kViewHistory)->isEnabled());
    EXPECT_FALSE(Action(cmd::kViewThreadStatus)->isEnabled());
    prompt.answers.push_back(Answer::No);
}

TEST_F(RunStateWindows, CodeLabelsKeptByNameFindTheirWordsWhenTheSessionStarts)
{
    Start({dir + "twoengines.fdp"});
    Pump();
    CProject* project = app->Projects().GetCurrentProject();
    ASSERT_NE(project, nullptr);
    CChip& chip = *project->Chips()[0];
    CHistoryLabels& labels = chip.ThreadHistory().Engine(0).Labels();
    // As the options file leaves them before any image is loaded.
    labels.Clear();
    labels.AddLabel("loop");
    labels.AddLabel("gone#");
    ASSERT_TRUE(labels.Resolved().empty());
    BeginSession();

    ASSERT_EQ(labels.Resolved().size(), 1u);
    const CCodeLabel loop = labels.Resolved()[0];
    EXPECT_EQ(loop.name, "loop#");
    EXPECT_EQ(labels.names, std::vector<std::string>{"loop#"});

    // The run executes the labelled word, so the graph finds it in the
    // engine's samples.
    Action(cmd::kViewHistory)->trigger();
    ASSERT_TRUE(Debug().ExecuteCommand("go 40", 60000, false));
    CThreadHistoryBar& history = *Windows().HistoryBar();
    const QString last = QString::number(Debug().GetActiveSimDebugger()->GetCycleCount());
    ASSERT_TRUE(WaitFor([&] { return history.CursorText() == last; }));
    CMicroEngineHistory& engine = chip.ThreadHistory().Engine(0);
    bool marked = false;
    {
        std::lock_guard<std::mutex> g(engine.Lock());
        for (int c = engine.FirstCycle(); c <= engine.LastCycle() && !marked; ++c) {
            int context = 0, address = 0;
            CCodeLabel found;
            marked = engine.GetSample(c, context, address) && labels.FindAtAddress(address, found);
        }
    }
    EXPECT_TRUE(marked);

    // Go To Instruction and Open Thread Window reach the thread's code
    // window: the labelled word gets the history marker.
    CThreadWindowMgr& code = app->GetDebugWindows()->CodeWindows();
    ASSERT_TRUE(history.open_thread_window);
    history.open_thread_window(chip.GetName(), 0, 2);
    EXPECT_NE(code.FindWindow(chip.GetThread(0, 2)), nullptr);
    ASSERT_TRUE(history.show_execution_point);
    history.show_execution_point(chip.GetName(), 0, 1, loop.address);
    CThreadWndDoc* doc = code.FindWindow(chip.GetThread(0, 1));
    ASSERT_NE(doc, nullptr);
    EXPECT_NE(doc->GetHistoryLine(), codewnd::kNoLine);

    // The cursor settling marks the sampled word in the open windows of
    // engine 1 and opens none for the others.
    for (int c = 0; c < 4; ++c)
        history.open_thread_window(chip.GetName(), 1, c);
    const size_t open = code.Windows().size();
    history.ShowCursorInstructions();
    EXPECT_EQ(code.Windows().size(), open);
    bool engine1_marked = false;
    for (int c = 0; c < 4; ++c)
        engine1_marked =
            engine1_marked || code.FindWindow(chip.GetThread(1, c))->GetHistoryLine() != codewnd::kNoLine;
    EXPECT_TRUE(engine1_marked);

    // The Customize sheet lists engine 0's microcode; engine 5 has none.
    auto sheet = history.MakeCustomizeSheet();
    sheet->SetActivePage(1);
    sheet->show();
    CHistoryCodeLabelsPage& page = *sheet->CodeLabels();
    QTreeWidgetItem* root = page.Tree()->topLevelItem(0);
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->text(0).toStdString(), "Chip [" + chip.GetName() + "]");
    page.Tree()->setCurrentItem(root->child(0));
    QStringList all;
    for (int i = 0; i < page.AllList()->count(); ++i)
        all << page.AllList()->item(i)->text();
    EXPECT_EQ(all, (QStringList{"done", "loop"}));
    page.AllList()->item(0)->setSelected(true);
    page.AddButton()->click();
    page.Tree()->setCurrentItem(root->child(5));
    EXPECT_EQ(page.AllList()->count(), 0);
    sheet->accept();
    ASSERT_EQ(labels.Resolved().size(), 2u);
    EXPECT_EQ(labels.Resolved()[1].name, "done#");
    EXPECT_GT(labels.Resolved()[1].address, loop.address);

    Debug().StopDebugging(0);
    Pump();
    prompt.answers.push_back(Answer::No);
}

TEST_F(RunStateWindows, RunControlsThreadFilterButtonEditsTheFilterAndSavesItInTheProject)
{
    StartDebugging();
    CRunControlDlg& run_control = *app->GetDebugWindows()->Console().RunControlBar()->Dialog();
    run_control.UpdateControls();
    QPushButton* button = run_control.Button(1127);
    ASSERT_NE(button, nullptr);
    ASSERT_TRUE(button->isEnabled());
    // Engine 5 off, the filter saved as "five off", then OK.
    WhenModal<CThreadFilterDlg>([](CThreadFilterDlg* dlg) {
        dlg->EngineBox(5)->click();
        WhenModal<CFilterNameDlg>([](CFilterNameDlg* names) {
            names->NameEdit()->setText("five off");
            names->accept();
        });
        dlg->SaveButton()->click();
        dlg->accept();
    });
    button->click();
    const CThreadFilter& current = run_control.Model().CurrentFilter();
    ASSERT_EQ(current.chips.size(), 1u);
    EXPECT_EQ(current.chips[0].microengine_mask, 0x1F);
    const auto& saved = Debug().Options().Workspace().run_control.thread_filters;
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved[0].name, "five off");
    EXPECT_EQ(saved[0].chips[0].microengine_mask, 0x1F);
    prompt.answers.push_back(Answer::No);
}

// Hardware > Status Polling edits the Thread Status window's polling: the
// dialog opens on the window's flag and interval, and OK sets both, which
// the project's options then keep; Cancel changes nothing.
TEST_F(RunStateWindows, StatusPollingEditsTheThreadStatusWindowsPolling)
{
    Start();
    Frame().UpdateCommands();
    EXPECT_FALSE(Action(cmd::kStatusPolling)->isEnabled());  // no project
    ASSERT_TRUE(app->Projects().OpenProject(dir + "twoengines.fdp"));
    Frame().UpdateCommands();
    ASSERT_TRUE(Action(cmd::kStatusPolling)->isEnabled());

    CThreadStatusCtrlBar* bar = Windows().ThreadStatusBar();
    bar->SetPolling(true, 5000);
    bool seen_on = false;
    int seen_seconds = 0;
    WhenModal<CStatusPollingDlg>([&](CStatusPollingDlg* dlg) {
        seen_on = dlg->Poll()->isChecked();
        seen_seconds = dlg->Seconds()->value();
        dlg->Seconds()->setValue(12);
        dlg->accept();
    });
    Action(cmd::kStatusPolling)->trigger();
    EXPECT_TRUE(seen_on);
    EXPECT_EQ(seen_seconds, 5);
    bool on = false;
    int interval = 0;
    bar->GetPolling(on, interval);
    EXPECT_TRUE(on);
    EXPECT_EQ(interval, 12000);
    EXPECT_TRUE(bar->PollingBox()->isChecked());
    EXPECT_TRUE(Debug().Options().Workspace().polling.enabled);
    EXPECT_EQ(Debug().Options().Workspace().polling.interval, 12000);

    WhenModal<CStatusPollingDlg>([](CStatusPollingDlg* dlg) {
        dlg->Poll()->setChecked(false);
        dlg->reject();
    });
    Action(cmd::kStatusPolling)->trigger();
    bar->GetPolling(on, interval);
    EXPECT_TRUE(on);
    EXPECT_EQ(interval, 12000);
}

}  // namespace
