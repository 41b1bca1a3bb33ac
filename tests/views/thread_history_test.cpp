/*
 * Checks how per-cycle samples become thread histories, first by recording straight into the chip
 * and engine records, then by letting CSimPCMgr sample a fake simulator. A sample goes into the
 * engine's bounded ring and extends or starts a run of equal state in the threads it concerns, and
 * the statistics are percentages of the counted samples. The manager decides whether a cycle is
 * collected, and the sampler reads nothing while the history is off. State handles are resolved in
 * Init, so Init has to come before any sampling. The pipeline refresh and the copying of thread
 * filters are tested at the end.
 */
#include "gui/views/run_state.h"
#include "gui/views/sim_pc.h"
#include "gui/views/thread_history.h"
#include "history_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// Copies the ring into a vector, oldest run first, so that whole histories can be compared with a
// literal list.
std::vector<CThreadHistorySegment> Runs(const CThreadHistory& t)
{
    std::vector<CThreadHistorySegment> v;
    for (size_t i = 0; i < t.Segments().size(); ++i)
        v.push_back(t.Segments()[i]);
    return v;
}

TEST(ThreadHistory, The1001stSampleDropsTheOldest)
{
    CChipThreadHistory chip;
    CMicroEngineHistory& e = chip.Engine(2);
    for (int c = 0; c <= 1000; ++c) {
        // Chip and engine are recorded by separate calls, and the range is checked on both.
        chip.RecordCycle(c);
        e.RecordCycle(c, 0, 0, kStateIdle);
    }
    EXPECT_EQ(e.FirstCycle(), 1);
    EXPECT_EQ(e.LastCycle(), 1000);
    int first = 0, last = 0;
    chip.GetCycleRange(first, last);
    EXPECT_EQ(first, 1);
    EXPECT_EQ(last, 1000);
    // The samples name context 0, yet all four threads hold the run, because an idle engine is
    // idle for every thread. The run's start has moved from 0 to 1 along with the dropped sample.
    for (int c = 0; c < 4; ++c)
        EXPECT_EQ(Runs(e.Thread(c)), (std::vector<CThreadHistorySegment>{{1, 1000, kStateIdle}}));
}

TEST(ThreadHistory, RingIndexesOutsideTheHeldCyclesAreRefused)
{
    CChipThreadHistory chip;
    CMicroEngineHistory& e = chip.Engine(0);
    int ctx = -7, addr = -7;
    EXPECT_FALSE(e.GetSample(0, ctx, addr));  // empty ring
    // 1500 samples go into a ring of 1000, which leaves cycles 600 to 1599. The cases below stand
    // on both sides of each end.
    for (int c = 100; c < 1600; ++c)
        e.RecordCycle(c, c % 4, c % 1024, kStateExecuting);
    struct Case {
        int cycle;
        bool held;
    };
    for (Case k : {Case{599, false}, {600, true}, {1000, true}, {1599, true}, {1600, false}, {-1, false}}) {
        // The odd start value shows that a refused lookup leaves the context output untouched.
        ctx = addr = -7;
        EXPECT_EQ(e.GetSample(k.cycle, ctx, addr), k.held) << k.cycle;
        EXPECT_EQ(e.CycleToIndex(k.cycle) >= 0, k.held) << k.cycle;
        if (k.held) {
            EXPECT_EQ(ctx, k.cycle % 4);
            EXPECT_EQ(addr, k.cycle % 1024);
        } else {
            EXPECT_EQ(ctx, -7);
        }
    }
}

// Executing, stalled and aborted cycles belong to the sampled context alone, while idle and
// disabled ones go to all four threads. That is why threads 1 and 3 have runs at cycles 4 and 5
// although the script names context 0 there.
TEST(ThreadHistory, StatesGoToTheActiveThreadAndStatisticsCountThem)
{
    CChipThreadHistory chip;
    CMicroEngineHistory& e = chip.Engine(1);
    // cycle: context, state
    const int script[][2] = {{0, kStateExecuting}, {0, kStateExecuting}, {1, kStateStalled},
                             {1, kStateAborted},   {0, kStateIdle},      {0, kStateDisabled},
                             {2, kStateExecuting}, {0, kStateExecuting}};
    for (int c = 0; c < 8; ++c)
        e.RecordCycle(c, script[c][0], 10 + c, script[c][1]);
    EXPECT_EQ(
        Runs(e.Thread(0)),
        (std::vector<CThreadHistorySegment>{
            {0, 1, kStateExecuting}, {4, 4, kStateIdle}, {5, 5, kStateDisabled}, {7, 7, kStateExecuting}}));
    EXPECT_EQ(Runs(e.Thread(1)),
              (std::vector<CThreadHistorySegment>{
                  {2, 2, kStateStalled}, {3, 3, kStateAborted}, {4, 4, kStateIdle}, {5, 5, kStateDisabled}}));
    EXPECT_EQ(Runs(e.Thread(3)),
              (std::vector<CThreadHistorySegment>{{4, 4, kStateIdle}, {5, 5, kStateDisabled}}));
    // Seven counted samples (the disabled one is not).
    float ex, ab, st, idle;
    e.GetEngineStats(ex, ab, st, idle);
    // Cycles 0, 1, 6 and 7 executed, and one cycle each was aborted, stalled and idle. With cycle
    // 5 left out as disabled, that gives 4 of 7 and three times 1 of 7.
    EXPECT_FLOAT_EQ(ex, 400.0f / 7);
    EXPECT_FLOAT_EQ(ab, 100.0f / 7);
    EXPECT_FLOAT_EQ(st, 100.0f / 7);
    EXPECT_FLOAT_EQ(idle, 100.0f / 7);
    float so;
    e.GetThreadStats(1, ex, ab, st, so);
    EXPECT_FLOAT_EQ(ex, 0);
    // The last value is the share of counted cycles in which this thread was not the active one.
    // Thread 1 was active in cycles 2 and 3, which leaves 5 of 7; thread 3 never was, hence 100.
    EXPECT_FLOAT_EQ(so, 500.0f / 7);
    e.GetThreadStats(3, ex, ab, st, so);
    EXPECT_FLOAT_EQ(so, 100.0f);

    // Counting restarts at the last recorded cycle, here 7, and until more is recorded all shares
    // are zero.
    e.ResetStatistics();
    EXPECT_EQ(e.StatisticsFirstCycle(), 7);
    e.GetEngineStats(ex, ab, st, idle);
    EXPECT_EQ(ex + ab + st + idle, 0.0f);
}

// No cycle is counted for a disabled engine, so the shares have no divisor and must come out as
// zeros.
TEST(ThreadHistory, AnEngineDisabledThroughoutReportsNothing)
{
    CChipThreadHistory chip;
    CMicroEngineHistory& e = chip.Engine(5);
    for (int c = 0; c < 50; ++c)
        e.RecordCycle(c, 0, 0, kStateDisabled);
    float a, b, c, d;
    e.GetEngineStats(a, b, c, d);
    EXPECT_EQ(std::vector<float>({a, b, c, d}), std::vector<float>(4, 0.0f));
    e.GetThreadStats(0, a, b, c, d);
    EXPECT_EQ(std::vector<float>({a, b, c, d}), std::vector<float>(4, 0.0f));
}

TEST(ThreadHistory, CommandIdsFindTheirThreadsAndEngines)
{
    CChipThreadHistory chip;
    CThreadHistory* t = nullptr;
    // Thread ids run four to an engine, so engine 3, context 2 is 32974 + 14 = 32988. Six engines
    // use 24 ids up to 32997, and 32998 is the first one refused.
    ASSERT_TRUE(chip.FindThreadByCommandId(32974 + 4 * 3 + 2, t));
    EXPECT_EQ(t, chip.ThreadAt(3, 2));
    EXPECT_FALSE(chip.FindThreadByCommandId(32998, t));
    CMicroEngineHistory* e = nullptr;
    // One engine answers to several command ids, spaced ten apart. An id between them, such as
    // 33018, belongs to no engine.
    for (int id : {33016, 33026, 33036, 33046}) {
        ASSERT_TRUE(chip.FindEngineByCommandId(id, e)) << id;
        EXPECT_EQ(e->GetNumber(), 4);
    }
    EXPECT_FALSE(chip.FindEngineByCommandId(33018, e));
}

// A manager bound to one chip whose engine 0 the fake simulator drives.
struct Session {
    CThreadHistoryMgr manager;
    CChipThreadHistory chip;
    FakeStates states;
    CSimPCMgr pcs{&manager};
    std::vector<int> stops;

    Session()
    {
        manager.SetChips({&chip});
        // Notes the cycle being sampled when the manager asks for a stop. The lambda holds this,
        // so a Session must stay where it was constructed.
        manager.stop_simulation = [this] { stops.push_back(cycle); };
        pcs.Init({{"", &chip, {}}}, &states);
        // Engine 0 is enabled with no thread in stage 3, which samples as idle until a test sets
        // other values. The other engines are never enabled and record as disabled.
        states.Set("f0.art.enable", 1);
        states.Set("f0.art.p3_no_thrd_active", 1);
    }
    void Run(int from, int to)
    {
        // The loop counter is a member so that the stop callback can read it.
        for (cycle = from; cycle <= to; ++cycle)
            pcs.SampleCycle(cycle);
    }
    int cycle = 0;
};

TEST(ThreadHistorySampling, StartAtCycleAndStopWhenDone)
{
    Session s;
    EXPECT_TRUE(s.manager.SetStartStop(true, 500, true));
    EXPECT_FALSE(s.manager.IsCollectingAt(499));
    EXPECT_TRUE(s.manager.IsCollectingAt(500));
    s.Run(0, 1600);
    // Collecting starts at 500 and the history holds 1000 cycles, so the stop comes at 500 + 1000
    // = 1500, and only once. The fake runs on regardless, and by cycle 1600 the ring has moved on
    // to 601..1600.
    EXPECT_EQ(s.stops, std::vector<int>{1500});
    EXPECT_EQ(s.chip.Engine(0).FirstCycle(), 601);
    EXPECT_EQ(s.chip.Engine(0).LastCycle(), 1600);
    EXPECT_EQ(Runs(s.chip.Engine(0).Thread(0)).front().first, 601);

    // Without start at cycle there is no stop when done either.
    s.manager.SetStartStop(false, 500, true);
    // Both flags start out true, so the false results must have been written by the call.
    bool start = true, stop = true;
    int at = 0;
    s.manager.GetStartStop(start, at, stop);
    EXPECT_FALSE(start);
    EXPECT_FALSE(stop);
}

TEST(ThreadHistorySampling, EngineStatesComeFromStageThree)
{
    Session s;
    auto set3 = [&](int ctx, int addr, int abort, int stall) {
        s.states.Set("f0.art.p3_no_thrd_active", 0);
        s.states.Set("f0.ctl.p3_ctx", static_cast<uint32_t>(ctx));
        s.states.Set("f0.art.p3_uaddr", static_cast<uint32_t>(addr));
        s.states.Set("f0.ctl.p3_abort", static_cast<uint32_t>(abort));
        s.states.Set("f0.art.p3_stall", static_cast<uint32_t>(stall));
    };
    std::vector<std::tuple<size_t, int, int>> executed;
    s.pcs.count_execution = [&](size_t chip, int engine, int ctx, int addr) {
        // Chip and engine are packed into one number, chip * 100 + engine, to keep the expected
        // tuples short.
        executed.emplace_back(chip * 100 + static_cast<size_t>(engine), ctx, addr);
    };
    s.Run(0, 0);  // idle
    set3(2, 40, 0, 0);
    s.Run(1, 1);
    set3(2, 41, 1, 0);
    s.Run(2, 2);
    // Abort and stall are both set here, and the cycle is recorded as stalled: stall takes
    // precedence over abort.
    set3(3, 42, 1, 1);
    s.Run(3, 3);
    // The stage still shows context 3 stalled, but a cleared enable flag overrides it and every
    // thread gets a disabled run.
    s.states.Set("f0.art.enable", 0);
    s.Run(4, 4);
    CMicroEngineHistory& e = s.chip.Engine(0);
    EXPECT_EQ(
        Runs(e.Thread(2)),
        (std::vector<CThreadHistorySegment>{
            {0, 0, kStateIdle}, {1, 1, kStateExecuting}, {2, 2, kStateAborted}, {4, 4, kStateDisabled}}));
    EXPECT_EQ(Runs(e.Thread(3)), (std::vector<CThreadHistorySegment>{
                                     {0, 0, kStateIdle}, {3, 3, kStateStalled}, {4, 4, kStateDisabled}}));
    int ctx = 0, addr = 0;
    ASSERT_TRUE(e.GetSample(3, ctx, addr));
    EXPECT_EQ(ctx, 3);
    EXPECT_EQ(addr, 42);
    // Only the executing cycle 1 is reported. The aborted, stalled, idle and disabled cycles do
    // not count as executions.
    EXPECT_EQ(executed, (std::vector<std::tuple<size_t, int, int>>{{0, 2, 40}}));
    // Engines the simulator left disabled record state 0.
    EXPECT_EQ(Runs(s.chip.Engine(4).Thread(1)), (std::vector<CThreadHistorySegment>{{0, 4, kStateDisabled}}));
}

TEST(ThreadHistorySampling, ASecondInitialisationReplacesTheChipRecords)
{
    Session s;
    const int requests = s.states.handle_requests;
    s.pcs.Init({{"", &s.chip, {}}}, &s.states);
    EXPECT_EQ(s.pcs.ChipCount(), 1u);
    // The first count is one Init plus the two Set() calls. A second Init adds its own share
    // again, so the total is twice the first count minus 2.
    EXPECT_EQ(s.states.handle_requests, 2 * requests - 2);  // the two Set()s of the fixture asked too
    s.Run(0, 9);
    // One record per cycle, not one per set of records.
    EXPECT_EQ(Runs(s.chip.Engine(0).Thread(0)), (std::vector<CThreadHistorySegment>{{0, 9, kStateIdle}}));
    s.pcs.RemoveAll();
    EXPECT_EQ(s.pcs.ChipCount(), 0u);
}

TEST(ThreadHistorySampling, SamplingResolvesNoNamesAndReadsEachCycleInOneBatch)
{
    Session s;
    const int requests = s.states.handle_requests;
    // Cleared so that only the reads of the sampled cycles are counted.
    s.states.reads = 0;
    s.Run(0, 99);
    EXPECT_EQ(s.states.handle_requests, requests);
    // Six states of each of the six engines, one call a cycle.
    EXPECT_EQ(s.states.batches, 100);
    EXPECT_EQ(s.states.reads, 100L * 6 * 6);
    // 6 states * 6 engines = 36 handles in a batch, beginning with engine 0's enable flag.
    ASSERT_EQ(s.states.batched.size(), 36u);
    EXPECT_EQ(s.states.batched[0], s.states.handles.at("f0.art.enable"));

    // Switched off, the history reads nothing at all.
    s.manager.Enable(false);
    s.states.batches = s.states.reads = 0;
    s.Run(100, 199);
    EXPECT_EQ(s.states.batches, 0);
    EXPECT_EQ(s.states.reads, 0);
}

TEST(ThreadHistorySampling, AStateTheSimulatorLacksIsLeftOutOfTheBatchAndReadsAsZero)
{
    CThreadHistoryMgr manager;
    CChipThreadHistory chip;
    FakeStates states;
    states.absent = {"f0.art.p3_stall", "f1.art.enable"};
    CSimPCMgr pcs{&manager};
    manager.SetChips({&chip});
    pcs.Init({{"", &chip, {}}}, &states);
    for (int e = 0; e < 2; ++e) {
        const std::string f = "f" + std::to_string(e);
        states.Set(f + ".art.p3_no_thrd_active", 0);
        states.Set(f + ".ctl.p3_ctx", 1);
        states.Set(f + ".art.p3_uaddr", 7);
    }
    states.Set("f0.art.enable", 1);
    pcs.SampleCycle(0);
    // Two of the 36 states are absent, so 34 handles remain. No -1 may stand in for a missing one.
    EXPECT_EQ(states.batched.size(), 34u);
    EXPECT_EQ(std::count(states.batched.begin(), states.batched.end(), -1), 0);
    // Engine 0 without its stall flag executes; engine 1 without its
    // enable flag is disabled.
    EXPECT_EQ(Runs(chip.Engine(0).Thread(1)), (std::vector<CThreadHistorySegment>{{0, 0, kStateExecuting}}));
    EXPECT_EQ(Runs(chip.Engine(1).Thread(1)), (std::vector<CThreadHistorySegment>{{0, 0, kStateDisabled}}));
}

TEST(ThreadHistorySampling, SwitchesAndLengthChangesClearTheHistory)
{
    Session s;
    s.Run(0, 20);
    // A new length discards what was held. With 10 cycles kept, sampling 21 to 40 leaves only 31
    // to 40.
    s.manager.SetHistoryCycles(10);
    EXPECT_FALSE(s.chip.Engine(0).HasSamples());
    EXPECT_FALSE(s.chip.HasData());
    s.Run(21, 40);
    EXPECT_EQ(s.chip.Engine(0).FirstCycle(), 31);
    EXPECT_EQ(Runs(s.chip.Engine(0).Thread(0)), (std::vector<CThreadHistorySegment>{{31, 40, kStateIdle}}));
    s.manager.Enable(false);
    EXPECT_FALSE(s.chip.Engine(0).HasSamples());
    s.Run(41, 50);
    EXPECT_FALSE(s.chip.Engine(0).HasSamples());
    // Two switches have to agree: with collecting_enabled off, enabling the history again still
    // records nothing.
    s.manager.collecting_enabled = false;
    s.manager.Enable(true);
    s.Run(51, 60);
    EXPECT_FALSE(s.chip.Engine(0).HasSamples());
}

TEST(ThreadHistorySampling, PipelineRefreshMarksEachContextsStages)
{
    CThreadHistoryMgr manager;
    CChipThreadHistory chip;
    FakeStates st;
    CSimPCMgr pcs(&manager);
    std::array<int, 6> words{2048, 1024, 1024, 1024, 1024, 1024};
    // The second chip has no history object, which Init accepts. Only the first chip's engine 0
    // has a store of 2048 words.
    pcs.Init({{"c1.", &chip, words}, {"c2.", nullptr, {}}}, &st);
    for (const char* e : {"c1.f0", "c1.f1"}) {
        const std::string p = e;
        // All stages are first marked as empty; afterwards context 1 is put into stages 0 and 2
        // only.
        for (int s = 0; s < 5; ++s)
            st.Set(p + ".art.p" + std::to_string(s) + "_no_thrd_active", 1);
        st.Set(p + ".art.p0_no_thrd_active", 0);
        st.Set(p + ".ctl.p0_ctx", 1);
        st.Set(p + ".ctl.p0_addr", 5);
        st.Set(p + ".ctl.TH_UADDR_W10", 1);
        st.Set(p + ".art.p2_no_thrd_active", 0);
        st.Set(p + ".ctl.p2_ctx", 1);
        st.Set(p + ".art.p2_uaddr", 3);
        st.Set(p + ".art.p2_stall", 1);
        st.Set(p + ".ctl.pc_ctx_3", 77);
    }
    pcs.Refresh();
    std::array<CStagePC, 5> stages;
    int pc = 0;
    // The extra address bit set above adds 1024 only for the engine with the larger store: stage 0
    // shows 5 + 1024 = 1029 in engine 0 and 5 in engine 1. Stage 2 has no such addition and shows
    // 3 in both.
    for (auto [engine, upper] : {std::pair{0, 1024}, {1, 0}}) {
        ASSERT_TRUE(pcs.GetContextPCs("c1.", engine, 1, stages, pc));
        EXPECT_EQ(pc, -1);
        EXPECT_EQ(stages[0], (CStagePC{5 + upper, CStagePC::kProceeds})) << engine;
        EXPECT_EQ(stages[1], (CStagePC{-1, CStagePC::kNotInStage}));
        EXPECT_EQ(stages[2], (CStagePC{3, CStagePC::kStalled}));
        ASSERT_TRUE(pcs.GetContextPCs("c1.", engine, 3, stages, pc));
        // Context 3 is in no stage, so its own program counter is given and not -1.
        EXPECT_EQ(pc, 77);
    }
    EXPECT_FALSE(pcs.GetContextPCs("c3.", 0, 0, stages, pc));
    EXPECT_FALSE(pcs.GetContextPCs("c1.", 6, 0, stages, pc));
    // A reset empties the stages and sets the counters to 0, so pc is no longer the -1 of a
    // context in the pipeline.
    pcs.ResetPCs();
    ASSERT_TRUE(pcs.GetContextPCs("c1.", 0, 1, stages, pc));
    EXPECT_EQ(pc, 0);
    EXPECT_EQ(stages[0], (CStagePC{-1, CStagePC::kNotInStage}));
}

TEST(ThreadFilter, CopiesAreDeepAndClearEmpties)
{
    CThreadFilter a("mine");
    a.chips.push_back({"c0", 0x5, 0x3, {1, 2, 3, 4, 5, 6}});
    CThreadFilter b("other");
    b.chips.push_back({"x", 0x3F, 0xF, {}});
    // The name is replaced but the chips are appended: b keeps "x" at index 0 and gets "c0" at
    // index 1.
    b.CopyFrom(a);
    EXPECT_EQ(b.name, "mine");
    ASSERT_EQ(b.chips.size(), 2u);
    EXPECT_EQ(b.chips[1].engine_context_masks[5], 6);
    a.chips[0].engine_context_masks[5] = 0;
    EXPECT_EQ(b.chips[1].engine_context_masks[5], 6);
    // Copying a filter onto itself must not append its own chips, so the count stays at 2.
    b.CopyFrom(b);
    EXPECT_EQ(b.chips.size(), 2u);
    b.Clear();
    EXPECT_TRUE(b.name.empty());
    EXPECT_TRUE(b.chips.empty());
}

}  // namespace
