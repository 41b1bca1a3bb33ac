// Coverage and the statistics pages over a real session of the threads
// example on the simulator library: the counts the sampler kept against
// the simulator's own account of the cycles each context executed, the
// coverage options' clearing, and the statistics pages' rows.
#include <gtest/gtest.h>

#include "../gui_session/scenario.h"
#include "gui/debug/chip.h"
#include "gui/perf/coverage_model.h"
#include "gui/perf/stats_model.h"
#include "gui/views/dira_statistic.h"

#include <cstdio>
#include <regex>

namespace {

class PerfSession : public SessionFixture {
protected:
    CSimDebugger& Debugger() { return *debug->GetActiveSimDebugger(); }
    void Go(int cycles)
    {
        ASSERT_TRUE(debug->ExecuteCommand("go " + std::to_string(cycles), 60000, false));
        ASSERT_TRUE(Debugger().Manager().WaitUntilIdle(60000));
    }
    const CDiraStatistic* Find(const std::string& name)
    {
        for (const auto& s : Debugger().Statistics())
            if (s->name == name)
                return s.get();
        return nullptr;
    }
};

// Both counts start at one pause: the coverage's Reset and the
// simulator's statistics reset. After a run each context's executed
// words add up to the cycles the simulator says the context executed
// (its "non-aborted" cycles), to the few cycles the two views of the
// pipeline differ by at the run's ends.
TEST_F(PerfSession, CoverageCountsMatchTheSimulatorsComputeCycles)
{
    OpenThreadsProject();
    ASSERT_TRUE(debug->StartDebugging());
    Go(200);
    debug->UpdateCoverage();
    Debugger().ResetStatistics();
    ASSERT_TRUE(Debugger().Manager().WaitUntilIdle(60000));
    const int64_t start = Debugger().GetCycleCount();
    EXPECT_EQ(debug->CoverageOptions().StartCycle, start);
    Go(1500);
    Debugger().RefreshStatistics();
    const auto* compute = dynamic_cast<const CDiraNamedStatistic*>(Find("f0.stat.compute_cycles"));
    ASSERT_NE(compute, nullptr);
    CMicroEngine& engine = p->Chips()[0]->GetEngine(0);
    uint64_t all = 0, simulator = 0;
    for (int c = 0; c < 4; ++c) {
        uint64_t executed = 0;
        for (int a = 0; a < engine.GetMicrostoreSize(); ++a)
            executed += engine.GetThread(c).GetExecCount(a);
        all += executed;
        char bucket[64];
        std::snprintf(bucket, sizeof bucket, "ctx %d non-aborted cycles:", c);
        int index = -1;
        for (int b = 0; b < compute->bucket_count; ++b)
            if (compute->names[static_cast<size_t>(b)] == bucket)
                index = b;
        ASSERT_NE(index, -1) << bucket;
        // The sampler sees a cycle's state a few pipeline stages from where
        // the simulator counts it, so a context switch at either end of the
        // run may land on its neighbour: a few cycles, never more.
        EXPECT_NEAR(static_cast<double>(executed), compute->values[static_cast<size_t>(index)], 5)
            << "context " << c;
        simulator += compute->values[static_cast<size_t>(index)];
    }
    EXPECT_GT(all, 100u);
    EXPECT_NEAR(static_cast<double>(all), static_cast<double>(simulator), 5);
    // The dialog's sums and maximum over the same counts.
    CCoverageSums sums;
    sums.SetEngine(&engine, {true, true, true, true});
    uint64_t summed = 0;
    for (uint32_t v : sums.Counts())
        summed += v;
    EXPECT_EQ(summed, all);
    EXPECT_GT(sums.Maximum(), 0u);
    // Only words with code ran.
    CMicrostoreDebugData* data = nullptr;
    ASSERT_TRUE(engine.GetDebugData(data));
    CAddressLineMap* map = nullptr;
    ASSERT_TRUE(data->GetLineMap(map));
    const std::vector<CCoverageSpan> unused = UnusedSpans(map, engine.GetMicrostoreSize(), true);
    ASSERT_FALSE(unused.empty());
    for (const CCoverageSpan& s : unused)
        for (uint32_t a = s.first; a <= s.last; ++a)
            EXPECT_EQ(sums.At(a), 0u) << a;

    // A reset of the coverage clears every engine and names the cycle.
    debug->UpdateCoverage();
    sums.SetEngine(&engine, {true, true, true, true});
    EXPECT_EQ(sums.Maximum(), 0u);
    EXPECT_EQ(debug->CoverageOptions().StartCycle, Debugger().GetCycleCount());
    // So does the session's stop, at the cycle it stopped at.
    Go(100);
    const int64_t stop = Debugger().GetCycleCount();
    sums.SetEngine(&engine, {true, true, true, true});
    EXPECT_GT(sums.Maximum(), 0u);
    debug->StopDebugging(0);
    sums.SetEngine(&engine, {true, true, true, true});
    EXPECT_EQ(sums.Maximum(), 0u);
    EXPECT_EQ(debug->CoverageOptions().StartCycle, stop);
}

// The same road to done# as the console program runs it: the counts the
// session's sampler kept from the start agree, context by context, with
// the compute cycles chipsim reports for its own run.
TEST_F(PerfSession, CoverageCountsMatchChipsimsComputeCycles)
{
    OpenThreadsProject();
    ASSERT_TRUE(debug->StartDebugging());
    uint32_t sum = 0;
    scenario::RunToDoneAndExamine(*debug, *build, *p, proj + "ide.log", sum);
    CMicroEngine& engine = p->Chips()[0]->GetEngine(0);
    std::array<uint64_t, 4> executed{};
    for (int c = 0; c < 4; ++c)
        for (int a = 0; a < engine.GetMicrostoreSize(); ++a)
            executed[static_cast<size_t>(c)] += engine.GetThread(c).GetExecCount(a);

    const std::string log = proj + "stat.log";
    std::string commands = scenario::ReferenceCommandFile(Listing(), Image(), proj + "chipsim.log");
    commands.resize(commands.size() - std::string("exit\n").size());
    commands +=
        "log \"" + log + "\" responses\nexamine f0.stat.compute_cycles\nclose \"" + log + "\"\nexit\n";
    WriteFile(proj + "stat.cmd", commands);
    std::string output;
    ASSERT_EQ(RunChipsim(proj + "stat.cmd", &output), 0) << output;
    const std::string text = ReadFile(log);
    for (int c = 0; c < 4; ++c) {
        std::smatch m;
        const std::regex line("ctx " + std::to_string(c) + " non-aborted cycles: +([0-9]+)");
        ASSERT_TRUE(std::regex_search(text, m, line)) << text;
        const double chipsim = std::stod(m[1].str());
        EXPECT_GT(chipsim, 0) << c;
        // The sampler's view of the pipeline is a few stages from the
        // simulator's count: the run's last switch may differ by those.
        EXPECT_NEAR(static_cast<double>(executed[static_cast<size_t>(c)]), chipsim, 5) << "context " << c;
    }
    debug->StopDebugging(0);
}

// The Summary and MicroEngine rows from the run statistics: the engine
// that ran shows its executing share and the rate it gives at the core
// clock; the five idle engines show 0.0.
TEST_F(PerfSession, StatisticsRowsFollowTheRunStatistics)
{
    OpenThreadsProject();
    ASSERT_TRUE(debug->StartDebugging());
    CChip& chip = *p->Chips()[0];
    std::vector<CStatsRow> rows = SummaryRows(chip, 200, 0, 0);
    ASSERT_EQ(rows.size(), 10u);
    for (int e = 0; e < 6; ++e) {
        EXPECT_EQ(rows[static_cast<size_t>(e)].cells[0], "0.0%") << e;
        EXPECT_EQ(rows[static_cast<size_t>(e)].cells[1], "0.0 Mips   ") << e;
    }
    EXPECT_EQ(rows[6].text, "Total");
    EXPECT_EQ(rows[6].cells[1], "0.0 Mips   ");
    Go(1000);
    const int64_t f = Debugger().GetCoreClockFrequency();
    ASSERT_GT(f, 0);
    float sdram = 0, sram = 0;
    ASSERT_TRUE(Debugger().GetMemoryUtilization(chip, sdram, sram));
    rows = SummaryRows(chip, f, sdram, sram);
    float executing = 0, aborted = 0, stalled = 0, idle = 0;
    {
        CMicroEngineHistory& h = chip.ThreadHistory().Engine(0);
        std::lock_guard<std::mutex> hold(h.Lock());
        h.GetEngineStats(executing, aborted, stalled, idle);
    }
    ASSERT_GT(executing, 0);
    char text[64];
    std::snprintf(text, sizeof text, "%2.1f%%", executing);
    EXPECT_EQ(rows[0].text, "MicroEngine 0");
    EXPECT_EQ(rows[0].cells[0], text);
    std::snprintf(text, sizeof text, "%.1f Mips   ", static_cast<double>(f) * executing * 0.01);
    EXPECT_EQ(rows[0].cells[1], text);
    EXPECT_EQ(rows[6].cells[1], text);  // the other engines add nothing
    EXPECT_EQ(rows[8].text, "SDRAM");
    std::snprintf(text, sizeof text, "%.1f Mb/s   ", static_cast<double>(f) * sram * 32 * 0.5);
    EXPECT_EQ(rows[9].cells[1], text);

    const std::vector<CStatsRow> engines = EngineRows(chip);
    ASSERT_EQ(engines.size(), 30u);
    EXPECT_EQ(engines[0].cells[4], "");
    EXPECT_EQ(engines[1].depth, 2);
    EXPECT_EQ(engines[1].text, "Thread0");
    EXPECT_EQ(engines[1].cells[3], "");
    // A context's shares add up to the whole.
    double whole = 0;
    for (int k : {0, 1, 2, 4})
        whole += std::stod(engines[1].cells[static_cast<size_t>(k)]);
    EXPECT_NEAR(whole, 100.0, 0.25);
    EXPECT_EQ(engines[5].cells[0], "0.0%");  // MicroEngine 1 ran nothing
    debug->StopDebugging(0);
}

}  // namespace
