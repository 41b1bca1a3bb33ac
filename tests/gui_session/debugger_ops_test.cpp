// The debugger's checks and reads on a running session of the threads
// example, the thread-status refresh into a recording Thread Status
// window, the debug manager's command scripts, the breakpoint-hit message
// and the display options kept in the settings.
#include "scenario.h"

#include "gui/shell/core/settings_store.h"
#include "gui/shell/core/strings.h"
#include "gui/shell/core/template_registry.h"

#include <atomic>
#include <optional>

namespace {

// One UpdateEngineStatus call as it arrived. The chip is held as a borrowed pointer, so a record
// can be read only while the project still owns that chip. codes stays empty when the caller
// passes none, which a test can tell apart from three false values.
struct EngineStatus {
    const CChip* chip;
    int engine;
    bool from_arbiter;
    int active;
    std::array<int, 4> pcs;
    std::optional<std::array<bool, 3>> codes;
};

// Stands in for the Thread Status window by appending the arguments of both callbacks, so a test
// can count the calls as well as check their values. The vectors only grow: clear them before the
// refresh to be measured.
class RecordingStatus : public IThreadStatusView {
public:
    std::vector<EngineStatus> engines;
    std::vector<std::array<uint32_t, 4>> triggers;
    void UpdateEngineStatus(const CChip& chip, int engine, bool from_arbiter, int active,
                            const std::array<int, 4>& pcs, std::optional<std::array<bool, 3>> codes) override
    {
        engines.push_back({&chip, engine, from_arbiter, active, pcs, codes});
    }
    // Keeps the trigger masks alone. The number of entries tells how many engines reported their
    // signals, but not which ones.
    void UpdateThreadSignals(const CChip&, int, const std::array<uint32_t, 4>& trigger_masks,
                             const std::array<uint32_t, 4>&) override
    {
        triggers.push_back(trigger_masks);
    }
};

class DebuggerOps : public SessionFixture {};

TEST_F(DebuggerOps, ChecksAndReadsFollowTheSession)
{
    OpenThreadsProject();
    CSimDebugger& d = debug->GetSimDebugger();
    CMicroEngine& f0 = p->Chips()[0]->GetEngine(0);
    EXPECT_FALSE(d.CanReadGpr(f0));
    EXPECT_FALSE(d.CanSaveState());
    ASSERT_TRUE(debug->StartDebugging());
    EXPECT_TRUE(d.CanReadGpr(f0));
    EXPECT_FALSE(d.CanReadGpr(p->Chips()[0]->GetEngine(3)));  // no microcode there
    // CanReadGpr is checked right after the start, CanSaveState only once the command queue is
    // idle. Keep the wait between them, or the second check could meet start-up commands that are
    // still running.
    ASSERT_TRUE(d.Manager().WaitUntilIdle(60000));
    EXPECT_TRUE(d.CanSaveState());
    EXPECT_EQ(d.GetStepToolTip(), "Step (F10)");
    std::string text;
    ASSERT_TRUE(debug->FindStatusText(kCmdStep, text));
    EXPECT_EQ(text, "Steps the microengines by one cycle");

    // The helper needs somewhere to put its result; this test uses the call only to bring the
    // session to the state read below.
    uint32_t sum = 0;
    scenario::RunToDoneAndExamine(*debug, *build, *p, proj + "ops.log", sum);
    CMicroEngineCSReg enable_csr("enable");
    enable_csr.SetStateSpec("art.enable", kAccessRW, kQualEngine);
    uint32_t enable = 0;
    ASSERT_TRUE(d.CanReadCsr());
    ASSERT_TRUE(d.ReadEngineCsr(enable_csr, f0, enable));
    EXPECT_EQ(enable, 1u);
    CChipCSReg template_ctl("rdybus_template_ctl");
    template_ctl.SetStateSpec("fbi.fbus.rdybus_template_ctl", kAccessRW, kQualChip);
    int kind = 0;
    // No kind has been set on the register yet, so this answer has to be found out. The kind
    // forced next differs from it on purpose: kCsrArray can then come back only from the register
    // object, not from a second lookup.
    ASSERT_TRUE(d.GetChipCsrKind(template_ctl, &f0.GetThread(0), kind));
    EXPECT_EQ(kind, kCsrSingle);
    template_ctl.SetSimKind(kCsrArray);  // a kind already known is kept
    ASSERT_TRUE(d.GetChipCsrKind(template_ctl, &f0.GetThread(0), kind));
    EXPECT_EQ(kind, kCsrArray);
    // A register whose name matches no state makes the read fail with an error report besides the
    // false result. The text is compared exactly, so a change of wording in the debugger needs the
    // same change here.
    CSramXferReg no_such("no_such", 0, true);
    uint32_t none = 0;
    EXPECT_FALSE(d.ReadSramXfer(no_such, true, f0, &none, 1));
    ASSERT_FALSE(errors.reports.empty());
    EXPECT_EQ(errors.reports.back(), "Error getting transactor handle to for a state.");
    // The simulator's FIFOs and memories need nothing of the debugger, and
    // it writes no register.
    EXPECT_TRUE(d.CanReadWatchValues());
    EXPECT_TRUE(d.ReadRFifo(0, *p->Chips()[0], &none, 1));
    CSram sram;
    EXPECT_FALSE(d.ReadMemory32(sram, 0, *p->Chips()[0], &none, 1));
    EXPECT_TRUE(d.CanWriteGpr(f0));
    // A true CanWriteGpr does not promise that the write succeeds: the simulator debugger answers
    // yes to the check and still returns false here.
    EXPECT_FALSE(d.WriteGprRel(CGPReg("sum", 0, true, true), f0.GetThread(0), &none, 1));
    // The core model, were it on, forbids saving the state.
    p->StartupOptions().SetEnableCorvex(true);
    // The session has not moved since CanSaveState was true, so the option alone turns the answer.
    // SaveState is tried as well, to show that it refuses by itself and does not rely on callers
    // asking first.
    EXPECT_FALSE(d.CanSaveState());
    EXPECT_FALSE(d.SaveState(proj + "state.sav"));
    p->StartupOptions().SetEnableCorvex(false);
}

TEST_F(DebuggerOps, ThreadStatusComesFromThePipelineOfLoadedEngines)
{
    OpenThreadsProject();
    RecordingStatus status;
    CSimDebugger& d = debug->GetSimDebugger();
    d.SetThreadStatusView(&status);
    ASSERT_TRUE(debug->StartDebugging());
    uint32_t sum = 0;
    scenario::RunToDoneAndExamine(*debug, *build, *p, proj + "status.log", sum);
    // The run may already have refreshed the view. Dropping those records makes the counts below
    // belong to the single RefreshThreadStatus call.
    status.engines.clear();
    status.triggers.clear();
    ASSERT_TRUE(d.RefreshThreadStatus(true, false, true));
    // Only microengine 0 holds microcode.
    ASSERT_EQ(status.engines.size(), 1u);
    const EngineStatus& e = status.engines[0];
    EXPECT_EQ(e.engine, 0);
    EXPECT_TRUE(e.codes.has_value());
    // These two bounds are asserts because active is used next as an index into pcs and as a
    // context number; a value outside 0 to 3 must end the test before that.
    ASSERT_GE(e.active, 0);
    ASSERT_LT(e.active, 4);
    // The active context's PC is the one its current stage holds.
    std::array<CStagePC, CSimPCMgr::kStages> stages{};
    int current = -1;
    ASSERT_TRUE(d.GetThreadStagePCs(p->Chips()[0]->GetThread(0, e.active), stages, current));
    // current is itself a PC, or -1 when there is none. With current at 12 the view must have been
    // given 12; with -1 it must have been given the PC in the last entry, stages[3].
    EXPECT_EQ(e.pcs[static_cast<size_t>(e.active)], current != -1 ? current : stages[3].pc);
    ASSERT_EQ(status.triggers.size(), 1u);
    // The debugger was handed the address of a local, so it has to let go of it before the test
    // body ends, as the fixture's debugger lives longer.
    d.SetThreadStatusView(nullptr);
}

TEST_F(DebuggerOps, CommandScriptsRunLineByLineAndTheirCommandsFollowTheEntries)
{
    OpenThreadsProject();
    CCommandScripts& scripts = debug->Options().Workspace().scripts;
    // The script's slot is also its command's offset: slot 2 answers to kCmdFirstCommandScript +
    // 2. Slot 0 is left unassigned to serve as the disabled case.
    scripts.Assign(2, "ten and five", "go 10\ngo 5");
    EXPECT_FALSE(Update(kCmdFirstCommandScript + 2).enabled);  // not debugging
    ASSERT_TRUE(debug->StartDebugging());
    EXPECT_TRUE(Update(kCmdFirstCommandScript + 2).enabled);
    EXPECT_FALSE(Update(kCmdFirstCommandScript).enabled);  // never assigned
    std::string tip;
    ASSERT_TRUE(debug->FindToolTipText(kCmdFirstCommandScript + 2, tip));
    EXPECT_EQ(tip, "Execute 'ten and five'");
    EXPECT_FALSE(debug->FindToolTipText(kCmdFirstCommandScript, tip));

    CSimDebugger& d = *debug->GetActiveSimDebugger();
    ASSERT_TRUE(d.Manager().WaitUntilIdle(60000));
    // Start-up may have advanced the clock, so the script is measured from here. The reading is
    // steady only because the queue was idle first.
    const int64_t before = d.Manager().GetCycles().core;
    ASSERT_TRUE(debug->OnCommand(kCmdFirstCommandScript + 2));
    ASSERT_TRUE(d.Manager().WaitUntilIdle(60000));
    // 10 + 5 cycles: the exact sum shows that both lines ran once, including the last one, which
    // has no line end.
    EXPECT_EQ(d.Manager().GetCycles().core - before, 15);

    // Lines go with their line ends; only the last asks for the views.
    std::vector<std::pair<std::string, bool>> lines;
    scripts.Assign(3, "three", "a\n\nb\n");
    // The callback takes the place of the debugger, so nothing is run. The text gives three lines:
    // the empty one in the middle is passed on as a bare line end, while the final line end opens
    // no fourth line, which leaves "b" as the last.
    scripts.Execute(3, [&](const std::string& l, bool update) { lines.push_back({l, update}); });
    EXPECT_EQ(lines,
              (std::vector<std::pair<std::string, bool>>{{"a\n", false}, {"\n", false}, {"b\n", true}}));
}

TEST_F(DebuggerOps, ABreakpointStopIsAnnouncedWhileTheSwitchIsOn)
{
    OpenThreadsProject({"c0"}, "hit");
    ASSERT_TRUE(debug->StartDebugging());
    uint32_t sum = 0;
    scenario::RunToDoneAndExamine(*debug, *build, *p, proj + "hit.log", sum);
    const std::vector<CPostedMessage> stops = FrameMessages(kMsgBreakpointHit);
    ASSERT_EQ(stops.size(), 1u);
    // For this message number the object is the stopped thread and the value is the PC it stopped
    // at; the cast holds for no other reason.
    CThread* thread = static_cast<CThread*>(stops[0].object);
    CMicrostoreDebugData* data = nullptr;
    ASSERT_TRUE(build->GetEngineImageData(*p->Chips()[0], 0, data));
    const int line = data->GetLineOfAddress(static_cast<int>(stops[0].value));
    debug->OnBreakpointEvent(thread, static_cast<uint32_t>(stops[0].value));
    ASSERT_EQ(prompt.asked.size(), 1u);
    EXPECT_EQ(prompt.asked[0],
              Format("Breakpoint hit at line %d in thread '%s'\n(Chip 'c0', MicroEngine 0, Context %d, "
                     "PC = %d).",
                     line + 1, thread->GetName().c_str(), thread->GetContext(),
                     static_cast<int>(stops[0].value)));
    // The command flips the switch, which was on, as the first box showed. The same event sent
    // again must then leave the count at one.
    ASSERT_TRUE(debug->OnCommand(kCmdReportBreakpointHit));
    debug->OnBreakpointEvent(thread, static_cast<uint32_t>(stops[0].value));
    EXPECT_EQ(prompt.asked.size(), 1u);
    EXPECT_EQ(debug->LastStopThread(), thread);
}

TEST_F(DebuggerOps, DisplayOptionsLiveInTheSettings)
{
    CSettingsStore store(dir + "settings.ini");
    // The store is attached globally but is a local here, so it is detached at the end of the
    // test, before it is destroyed.
    AttachBoardSettings(&store);
    debug->LoadDebugOptions();
    EXPECT_EQ(debug->GetDisplayOptions().state_colors, CExecStateColors());
    EXPECT_EQ(debug->GetDisplayOptions().current_pc_stage, 3);
    EXPECT_TRUE(debug->ReportsBreakpointHit());
    debug->SetExecutionStateColors({1, 2, 3, 4});
    debug->ToggleDisplayUwordAddrs();
    debug->SetReportBreakpointHit(false);
    debug->SaveDebugOptions();

    // A second manager has none of the first one's values in memory, so what it shows after
    // loading must have passed through the store.
    CDebugMgr other;
    other.LoadDebugOptions();
    EXPECT_EQ(other.GetDisplayOptions().state_colors, (CExecStateColors{1, 2, 3, 4}));
    EXPECT_TRUE(other.display_uword_addresses);
    EXPECT_FALSE(other.ReportsBreakpointHit());
    // A value of the wrong length, and a switch that is not exactly 1,
    // count as missing.
    CRegKey key;
    ASSERT_TRUE(key.Open("DebugOptions"));
    ASSERT_TRUE(key.WriteBinary("ExecutionStateColors", {1, 2, 3}));
    ASSERT_TRUE(key.WriteDword("ReportBreakpoint", 2));
    // This manager still holds {1, 2, 3, 4}. Getting the default colors back shows that an
    // unusable stored value replaces what was held instead of leaving it.
    other.LoadDebugOptions();
    EXPECT_EQ(other.GetDisplayOptions().state_colors, CExecStateColors());
    EXPECT_FALSE(other.ReportsBreakpointHit());
    AttachBoardSettings(nullptr);
}

// A watched state that changes stops the run at once, and what its break
// condition says is shown afterwards, on the GUI thread.
TEST_F(DebuggerOps, BreakOnChangeStopsTheRunAndTellsTheGuiThread)
{
    struct Condition : CWatchedState {
        std::atomic<int> calls{0};
        bool CheckValueChanged(std::string& message) override
        {
            message = "'f0.reg.sum_0' has changed value";
            // Only the first call asks for a stop, so later changes of the state add no second
            // box. The count is atomic because the simulator's side may raise it on another thread
            // than the one reading it.
            return ++calls == 1;
        }
    } condition;
    OpenThreadsProject();
    ASSERT_TRUE(debug->StartDebugging());
    CDiraInterfaceMgr& m = debug->GetActiveSimDebugger()->Manager();
    ASSERT_TRUE(m.WaitUntilIdle(60000));
    const int handle = m.Target().get_handle("f0.reg.sum_0", -1);
    ASSERT_NE(handle, -1);
    // The manager is given the address of the local condition, so the watch has to be cancelled
    // before the test ends. The handle belongs to the test too and is deleted last, after the
    // watch on it is gone.
    ASSERT_TRUE(m.DefineWatchCallback(handle, &condition));
    const int64_t before = m.GetCycles().core;
    ASSERT_TRUE(debug->ExecuteCommand("go 1000", 60000, false));
    ASSERT_TRUE(m.WaitUntilIdle(60000));
    EXPECT_GE(condition.calls.load(), 1);
    EXPECT_GT(m.GetCycles().core, before);
    // Together the two bounds say that the run started and was cut short: from cycle 50 it must
    // end between 51 and 1049.
    EXPECT_LT(m.GetCycles().core - before, 1000);
    ASSERT_EQ(prompt.asked.size(), 1u);
    EXPECT_EQ(prompt.asked[0], "'f0.reg.sum_0' has changed value");
    // Cancelled, the state's changes reach nobody.
    ASSERT_TRUE(m.CancelWatchCallback(handle));
    // Compared with a snapshot and not with 1, since the condition may have been called more than
    // once before the cancel.
    const int calls = condition.calls.load();
    ASSERT_TRUE(debug->ExecuteCommand("go 200", 60000, false));
    EXPECT_EQ(condition.calls.load(), calls);
    m.Target().delete_handle(handle);
}

// The simulator's statistics, collected from a running session: the
// memory controllers' bandwidth gives the utilisation, a reset zeroes
// them, and stopping the session forgets them.
TEST_F(DebuggerOps, StatisticsComeFromTheSimulatorAndGoWithTheSession)
{
    OpenThreadsProject();
    ASSERT_TRUE(debug->StartDebugging());
    CSimDebugger& d = *debug->GetActiveSimDebugger();
    ASSERT_TRUE(debug->ExecuteCommand("go 300", 60000, false));
    d.RefreshStatistics();
    // front() is evaluated only when the expectation fails, that is, when there is at least one
    // report to show.
    EXPECT_TRUE(errors.reports.empty()) << errors.reports.front();
    ASSERT_FALSE(d.Statistics().empty());
    // Borrowed from the debugger's list and read again after the reset, which relies on a refresh
    // updating the same object in place. It must not be used after StopDebugging, which empties
    // the list.
    const CDiraStatistic* bandwidth = nullptr;
    for (const auto& s : d.Statistics())
        if (s->name == "sc.stat.bandwidth")
            bandwidth = s.get();
    ASSERT_NE(bandwidth, nullptr);
    EXPECT_GT(bandwidth->samples, 0);
    // Starting at -1, outside the accepted range of 0 to 1, makes a value that was never filled in
    // fail the checks.
    float sdram = -1, sram = -1;
    ASSERT_TRUE(d.GetMemoryUtilization(*p->Chips()[0], sdram, sram));
    EXPECT_GE(sdram, 0.0f);
    EXPECT_LE(sdram, 1.0f);
    EXPECT_GE(sram, 0.0f);
    EXPECT_LE(sram, 1.0f);
    d.ResetStatistics();
    ASSERT_TRUE(d.Manager().WaitUntilIdle(60000));
    d.RefreshStatistics();
    EXPECT_EQ(bandwidth->samples, 0);
    debug->StopDebugging(0);
    EXPECT_TRUE(d.Statistics().empty());
}

// A history that starts at a cycle and stops when it is full ends the
// session's run there.
TEST_F(DebuggerOps, AFullHistoryThatStopsWhenDoneEndsTheRun)
{
    OpenThreadsProject();
    CDebugWorkspace& w = debug->Options().Workspace();
    w.SetHistoryCycles(100);
    // Recording starts at cycle 20 and holds 100 cycles, so it is full at 120 at the earliest.
    // That is the lower bound below; the upper one only shows that the "go 1000" did not run out.
    w.thread_history.SetStartStop(true, 20, true);
    ASSERT_TRUE(debug->StartDebugging());
    CDiraInterfaceMgr& m = debug->GetActiveSimDebugger()->Manager();
    // A caller that waited for the line reads the cycle it left at once.
    ASSERT_TRUE(debug->ExecuteCommand("go 1000", 60000, false));
    const int64_t core = m.GetCycles().core;
    EXPECT_GE(core, 120);
    EXPECT_LT(core, 1000);
}

// The start-up's lines update no view; its end updates them once, without
// a statistics refresh.
TEST_F(DebuggerOps, TheStartUpsEndUpdatesTheViewsOnce)
{
    OpenThreadsProject();
    ASSERT_TRUE(debug->StartDebugging());
    ASSERT_TRUE(debug->GetActiveSimDebugger()->Manager().WaitUntilIdle(60000));
    int status = 0, statistics = 0;
    // Both counts are made over one Take, because taking the messages also removes them from the
    // frame. Each comparison adds 0 or 1.
    for (const CPostedMessage& m : frame.Take()) {
        status += m.number == kMsgThreadStatusUpdate;
        statistics += m.number == kMsgThreadStatusRefresh;
    }
    EXPECT_EQ(status, 1);
    EXPECT_EQ(statistics, 0);
}

// The start-up's progress in the status bar, and the step unit's change
// told to the frame (1139).
TEST_F(DebuggerOps, TheStartUpShowsItsStepsAndTheStepUnitReachesTheFrame)
{
    std::vector<std::string> texts;
    Host().status_text = [&](const std::string& text) { texts.push_back(text); };
    OpenThreadsProject();
    ASSERT_TRUE(debug->StartDebugging());
    // The callback refers to the local texts and is kept by the host, so it is removed as soon as
    // the texts are collected.
    Host().status_text = nullptr;
    EXPECT_EQ(texts, (std::vector<std::string>{"Initializing simulation model", "Loading microcode",
                                               "Enabling model", "Executing startup scripts", "Ready"}));
    // Exporting shows nothing.
    texts.clear();
    Host().status_text = [&](const std::string& text) { texts.push_back(text); };
    ASSERT_TRUE(debug->GetSimDebugger().ExportStartupScript(proj + "export.ind"));
    Host().status_text = nullptr;
    EXPECT_TRUE(texts.empty());

    // Discards what the start-up posted, so that the one message found below comes from
    // SetStepUnit.
    frame.Take();
    p->StartupOptions().SetStepUnit(1);
    const std::vector<CPostedMessage> changes = FrameMessages(kMsgStepUnitChanged);
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].value, 1);
}

}  // namespace
