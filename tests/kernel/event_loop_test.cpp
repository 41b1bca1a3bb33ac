#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "kernel/kernel_hooks.h"
#include "kernel/sim/schedule.h"

namespace {

std::string out;
std::vector<int> halts;
std::vector<std::pair<uint64_t, int>> edges;  // (time, domain) of each clock edge
std::string post_order;
int status_shown = 0;

void capture(const char* text)
{
    out += text;
}
void on_halt(int code)
{
    halts.push_back(code);
}

class EventLoopTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        kernel_hooks = Kernel_hooks{};
        kernel_hooks.domain_step[0] = [] { edges.emplace_back(sched->time(), 0); };
        kernel_hooks.domain_step[1] = [] { edges.emplace_back(sched->time(), 1); };
        kernel_hooks.domain_step[2] = [] { edges.emplace_back(sched->time(), 2); };
        kernel_hooks.show_status = [] {
            ++status_shown;
            return 1;
        };
        schedule = std::make_unique<Schedule>();
        schedule->callbacks.output_message = capture;
        schedule->callbacks.automatic_sim_halt = on_halt;
        schedule->model_initialized = true;
        out.clear();
        halts.clear();
        edges.clear();
        post_order.clear();
        status_shown = 0;
    }
    void TearDown() override { schedule.reset(); }
    std::vector<int> domains_at(uint64_t t) const
    {
        std::vector<int> d;
        for (auto& e : edges)
            if (e.first == t)
                d.push_back(e.second);
        return d;
    }
    std::unique_ptr<Schedule> schedule;
};

TEST_F(EventLoopTest, SlotOrderWhereDomainsCoincide)
{
    schedule->sim(36, 0);
    EXPECT_EQ(domains_at(6), (std::vector<int>{0}));
    EXPECT_EQ(domains_at(12), (std::vector<int>{0, 2, 1}));
    EXPECT_EQ(domains_at(24), (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(domains_at(36), (std::vector<int>{0, 2, 1}));
    EXPECT_EQ(schedule->time(), 36u);
    EXPECT_EQ(schedule->core_clk_cycle, 6u);
    EXPECT_EQ(schedule->fbus_clk_cycle, 3u);
    EXPECT_EQ(schedule->pci_clk_cycle, 3u);
    // Each clock keeps one pending event of its domain.
    auto pending = schedule->pending_events();
    ASSERT_EQ(pending.size(), 3u);
    EXPECT_EQ(pending[0].time, 42u);
    EXPECT_EQ(pending[0].event_num, 0);
}

struct Go_case {
    uint64_t from;
    int domain;
    uint32_t fbus_offset;
    int32_t count;
    uint64_t ends_at;
};

class GoTest : public EventLoopTest, public ::testing::WithParamInterface<Go_case> {};

TEST_P(GoTest, EndsAtTheCountthCycleStart)
{
    const Go_case& c = GetParam();
    schedule->clk_offset_fbus = c.fbus_offset;
    if (c.from)
        schedule->sim(static_cast<int64_t>(c.from), 0);
    ASSERT_EQ(schedule->time(), c.from);
    schedule->go(c.count, c.domain);
    EXPECT_EQ(schedule->time(), c.ends_at);
    EXPECT_EQ(schedule->halt, 0u);
}

INSTANTIATE_TEST_SUITE_P(Cases, GoTest,
                         ::testing::Values(Go_case{12, CLK_CORE, 0, 1, 18}, Go_case{15, CLK_CORE, 0, 1, 18},
                                           Go_case{0, CLK_CORE, 0, 3, 18}, Go_case{15, CLK_FBUS, 3, 1, 27},
                                           Go_case{15, CLK_PCI, 0, 2, 36}));

TEST_F(EventLoopTest, NoModelMeansHaltSeven)
{
    schedule->model_initialized = false;
    EXPECT_EQ(schedule->go(1, CLK_CORE), 0);
    EXPECT_EQ(schedule->halt, 7u);
    EXPECT_EQ(halts, std::vector<int>{7});
    EXPECT_TRUE(edges.empty());
}

TEST_F(EventLoopTest, NestedRunIsRefused)
{
    static Schedule* s;
    s = schedule.get();
    schedule->error_handle_mode = 0;
    kernel_hooks.domain_step[0] = [] {
        edges.emplace_back(sched->time(), 0);
        if (sched->time() == 12)
            s->go(5, CLK_CORE);
    };
    schedule->go(4, CLK_CORE);
    EXPECT_NE(out.find("A simulation command was directly or indirectly nested inside another "
                       "simulation command.\n"),
              std::string::npos);
    EXPECT_EQ(schedule->time(), 24u);
    EXPECT_FALSE(schedule->run_active);
}

TEST_F(EventLoopTest, HaltFromWatchEndsRunAtThatSlot)
{
    kernel_hooks.run_watches = [](int sampling) {
        if (!sampling && sched->time() == 30)
            sched->halt = 1;
        return 1;
    };
    schedule->go(-1, CLK_CORE);
    EXPECT_EQ(schedule->time(), 30u);
    EXPECT_EQ(schedule->halt, 1u);
    EXPECT_TRUE(halts.empty());
    // The halt must be cleared before another run proceeds.
    schedule->go(1, CLK_CORE);
    EXPECT_EQ(schedule->time(), 30u);
}

TEST_F(EventLoopTest, SingleStopRequestShowsStatusAndRunGoesOn)
{
    kernel_hooks.run_watches = [](int sampling) {
        if (!sampling && sched->time() == 12)
            sched->stop_request_count += 1;
        return 1;
    };
    schedule->go(5, CLK_CORE);
    EXPECT_EQ(status_shown, 1);
    EXPECT_EQ(schedule->time(), 30u);
    EXPECT_EQ(schedule->halt, 0u);
}

TEST_F(EventLoopTest, DoubleStopRequestHaltsWithTen)
{
    kernel_hooks.run_watches = [](int sampling) {
        if (!sampling && sched->time() == 18)
            sched->stop_request_count += 2;
        return 1;
    };
    schedule->go(-1, CLK_CORE);
    EXPECT_EQ(schedule->time(), 18u);
    EXPECT_EQ(schedule->halt, 10u);
    EXPECT_EQ(halts, std::vector<int>{10});
    EXPECT_EQ(schedule->stop_request_count, 0);
    EXPECT_EQ(schedule->stop_request, 1);
}

TEST_F(EventLoopTest, StopAtClockWaitsForThatDomain)
{
    kernel_hooks.run_watches = [](int sampling) {
        // Between PCI edges: asked at 30, the next PCI cycle starts at 36.
        if (!sampling && sched->time() == 30) {
            sched->stop_execution_clk_type = CLK_PCI;
            sched->stop_request_count += 2;
        }
        return 1;
    };
    schedule->go(-1, CLK_CORE);
    EXPECT_EQ(schedule->time(), 36u);
    EXPECT_EQ(halts, std::vector<int>{10});
}

TEST_F(EventLoopTest, PostSimOrderFollowsSetting)
{
    kernel_hooks.run_watches = [](int sampling) {
        if (!sampling)
            post_order += 'W';
        return 1;
    };
    kernel_hooks.run_state_callbacks = [](int fire) {
        if (fire)
            post_order += 'C';
        return 1;
    };
    kernel_hooks.foreign_model_call = [](int which) {
        if (which == FM_POST_SIM)
            post_order += 'P';
        return 1;
    };
    const char* expected[] = {"WCP", "WPC", "CWP", "CPW", "PWC", "PCW"};
    for (int order = 0; order < 6; ++order) {
        post_order.clear();
        schedule->post_sim_exec_order = order;
        schedule->go(1, CLK_CORE);
        EXPECT_EQ(post_order, expected[order]) << order;
    }
    post_order.clear();
    schedule->error_handle_mode = 0;
    schedule->post_sim_exec_order = 7;
    schedule->go(2, CLK_CORE);
    EXPECT_EQ(post_order, "");
    size_t first = out.find("Invalid value detected for sim.post_sim_exec_order:  7\n");
    ASSERT_NE(first, std::string::npos);
    EXPECT_NE(out.find("Invalid value detected", first + 1), std::string::npos);
}

TEST_F(EventLoopTest, ForeignModelFailuresHaltWithSix)
{
    kernel_hooks.foreign_model_call = [](int which) {
        return which == FM_PRE_SIM && sched->time() == 12 ? 0 : 1;
    };
    schedule->go(-1, CLK_CORE);
    EXPECT_EQ(schedule->halt, 6u);
    EXPECT_EQ(schedule->time(), 12u);
    EXPECT_TRUE(halts.empty());
    // The slot's events still ran.
    EXPECT_EQ(domains_at(12), (std::vector<int>{0, 2, 1}));
}

TEST_F(EventLoopTest, BreakpointStopsOncePerCoreCycle)
{
    static int context_bit;
    context_bit = 0;
    kernel_hooks.check_breakpoints = [](int) {
        // A microengine at address 9 in context 1; its breakpoint's mask
        // holds context_bit.
        if (context_bit & (1 << 1))
            sched->breakpoint_hit("", "", "f0", 0, 9, "#lbl", 1);
    };
    static std::vector<int> hits;
    hits.clear();
    schedule->callbacks.breakpoint = [](const char*, int fbox, int addr, int ctx) {
        hits.push_back(fbox * 10000 + addr * 10 + ctx);
    };
    schedule->go(3, CLK_CORE);
    EXPECT_EQ(schedule->time(), 18u);
    context_bit = 2;
    schedule->go(3, CLK_CORE);
    EXPECT_EQ(schedule->time(), 24u);
    EXPECT_EQ(schedule->halt, 2u);
    EXPECT_EQ(hits, std::vector<int>{91});
    EXPECT_NE(out.find("Stopped at breakpoint:  P1 uword addr, 9#lbl, of f0 in context 1.\n"),
              std::string::npos);
    EXPECT_TRUE(halts.empty());
    // Same core cycle: no second stop.
    schedule->halt = 0;
    EXPECT_EQ(schedule->breakpoint_hit("", "", "f0", 0, 9, "", 1), 0);
}

// With a count of live breakpoints given, the probe runs only while it is
// not 0, and then once per slot.
TEST_F(EventLoopTest, BreakpointProbeWaitsForALiveBreakpoint)
{
    static int live;
    static int probes;
    live = 0;
    probes = 0;
    kernel_hooks.check_breakpoints = [](int) { ++probes; };
    kernel_hooks.breakpoint_count = &live;
    schedule->go(4, CLK_CORE);
    EXPECT_EQ(probes, 0);
    live = 1;
    schedule->go(4, CLK_CORE);
    EXPECT_EQ(probes, 4);
    live = 0;
    schedule->go(4, CLK_CORE);
    EXPECT_EQ(probes, 4);
    EXPECT_EQ(schedule->time(), 72u);
}

// After a reset the clocks count from cycle 0 again, and a breakpoint at
// the cycle the last run stopped at stops the new run there too.
TEST_F(EventLoopTest, ResetStartsEveryClockAgain)
{
    kernel_hooks.check_breakpoints = [](int) {
        if (sched->core_clk_cycle == 5)
            sched->breakpoint_hit("", "", "f0", 0, 9, "", 1);
    };
    static int hits;
    hits = 0;
    schedule->callbacks.breakpoint = [](const char*, int, int, int) { ++hits; };
    schedule->go(10, CLK_CORE);
    EXPECT_EQ(schedule->time(), 30u);
    EXPECT_EQ(hits, 1);
    EXPECT_NE(schedule->fbus_clk_cycle, 0u);
    EXPECT_NE(schedule->pci_clk_cycle, 0u);
    schedule->reset();
    EXPECT_EQ(schedule->time(), 0u);
    for (int d = CLK_CORE; d <= CLK_PCI; ++d)
        EXPECT_EQ(*schedule->cycle_word(d), 0u) << d;
    schedule->go(10, CLK_CORE);
    EXPECT_EQ(schedule->time(), 30u);
    EXPECT_EQ(hits, 2);
    EXPECT_EQ(schedule->halt, 2u);
}

TEST_F(EventLoopTest, LoopInconsistenciesAreReported)
{
    schedule->error_handle_mode = 0;
    schedule->set_time(100);
    schedule->sim(10, 1);
    EXPECT_NE(out.find("PROGRAM ERROR:  no simulation events scheduled.\n"), std::string::npos);
    out.clear();
    schedule->set_time(0);
    schedule->sim(12, 0);
    schedule->sim(6, 0);
    EXPECT_NE(out.find("Specified simulation time is in the past.\n"), std::string::npos);
    EXPECT_EQ(schedule->get_event_ptr(5), nullptr);
    EXPECT_NE(out.find("No translation found for specified event_num in "
                       "Schedule::get_event_ptr.\n"),
              std::string::npos);
    EXPECT_EQ(schedule->get_event_ptr(1), &fbus_clk_event);
}

TEST_F(EventLoopTest, ZeroPeriodIsRefusedNotDividedBy)
{
    schedule->error_handle_mode = 0;
    schedule->fbus_clk_period = 0;
    EXPECT_EQ(schedule->go(1, CLK_FBUS), 0);
    EXPECT_NE(out.find("Clock period of the fbus domain is 0.\n"), std::string::npos);
    schedule->sim(30, 0);
    EXPECT_EQ(schedule->time(), 0u);
    // A clock whose period becomes 0 stops instead of spinning in its slot.
    schedule->fbus_clk_period = 12;
    kernel_hooks.run_watches = [](int sampling) {
        if (!sampling && sched->time() == 12)
            sched->fbus_clk_period = 0;
        return 1;
    };
    schedule->sim(30, 0);
    EXPECT_EQ(schedule->time(), 30u);
    EXPECT_NE(out.find("Clock period of the fbus domain is 0; its clock stops.\n"), std::string::npos);
}

TEST_F(EventLoopTest, TimeDoesNotWrapAt32Bits)
{
    const uint64_t start = (uint64_t{1} << 32) - 16;  // a multiple of 6 and 12
    schedule->set_time(start);
    schedule->add_event_at(start + 6, core_clk_event, 0, start);
    schedule->add_event_at(start + 12, fbus_clk_event, 0, start);
    schedule->add_event_at(start + 12, pci_clk_event, 0, start);
    schedule->go(4, CLK_CORE);
    EXPECT_EQ(schedule->time(), start + 24);
    EXPECT_EQ(schedule->time_word, 8u);
    EXPECT_EQ(domains_at(start + 24), (std::vector<int>{0, 1, 2}));
}

// While only the clocks are pending the loop keeps them outside the slot
// list; a foreign model keeps every slot in the list. Both must run the
// same edges in the same order, show the same pending events, and agree
// when a domain step adds an event or stops its clock midway.
struct Clock_run {
    std::vector<std::pair<uint64_t, int>> edges;
    std::vector<std::vector<Schedule::Pending_event>> seen;
    uint64_t end_time;
};

int extra_event()
{
    edges.emplace_back(sched->time(), 9);
    return 1;
}

Clock_run run_clocks(bool through_list)
{
    edges.clear();
    kernel_hooks.foreign_model_call = nullptr;
    if (through_list)
        kernel_hooks.foreign_model_call = [](int) { return 1; };
    static std::vector<std::vector<Schedule::Pending_event>>* seen;
    Clock_run r;
    seen = &r.seen;
    kernel_hooks.domain_step[0] = [] {
        edges.emplace_back(sched->time(), 0);
        if (sched->time() == 24 || sched->time() == 60)
            seen->push_back(sched->pending_events());
        if (sched->time() == 36) {
            // Into this very slot, and a later one.
            sched->add_event(0, extra_event, 0);
            sched->add_event(5, extra_event, 0);
        }
    };
    kernel_hooks.domain_step[1] = [] {
        edges.emplace_back(sched->time(), 1);
        if (sched->time() == 72)
            sched->pci_clk_period = 0;
    };
    kernel_hooks.domain_step[2] = [] { edges.emplace_back(sched->time(), 2); };
    sched->sim(120, 0);
    r.edges = edges;
    r.seen.push_back(sched->pending_events());
    r.end_time = sched->time();
    return r;
}

TEST_F(EventLoopTest, ClockModeRunsAsTheSlotList)
{
    schedule->error_handle_mode = 0;
    schedule->clk_offset_pci = 6;
    const Clock_run fast = run_clocks(false);
    schedule.reset();
    schedule = std::make_unique<Schedule>();
    schedule->callbacks.output_message = capture;
    schedule->model_initialized = true;
    schedule->error_handle_mode = 0;
    schedule->clk_offset_pci = 6;
    const Clock_run list = run_clocks(true);
    kernel_hooks.foreign_model_call = nullptr;

    ASSERT_EQ(fast.edges, list.edges);
    EXPECT_EQ(fast.end_time, 120u);
    EXPECT_EQ(list.end_time, 120u);
    ASSERT_EQ(fast.seen.size(), 3u);
    ASSERT_EQ(list.seen.size(), 3u);
    for (std::size_t i = 0; i < fast.seen.size(); ++i) {
        ASSERT_EQ(fast.seen[i].size(), list.seen[i].size()) << i;
        for (std::size_t k = 0; k < fast.seen[i].size(); ++k) {
            const auto& a = fast.seen[i][k];
            const auto& b = list.seen[i][k];
            EXPECT_EQ(a.time, b.time) << i << ' ' << k;
            EXPECT_EQ(a.event_num, b.event_num) << i << ' ' << k;
            EXPECT_EQ(a.priority, b.priority) << i << ' ' << k;
            EXPECT_EQ(a.scheduled_at, b.scheduled_at) << i << ' ' << k;
        }
    }
    // The added events ran at 36 (after the core edge) and at 41; the PCI
    // clock stopped after its edge at 78 found a period of 0.
    auto count = [&](uint64_t t, int d) {
        int n = 0;
        for (const auto& e : fast.edges)
            n += e.first == t && e.second == d;
        return n;
    };
    EXPECT_EQ(count(36, 9), 1);
    EXPECT_EQ(count(41, 9), 1);
    EXPECT_EQ(count(66, 2), 1);
    for (const auto& e : fast.edges)
        EXPECT_FALSE(e.second == 2 && e.first > 72) << e.first;
    EXPECT_NE(out.find("Clock period of the pci domain is 0; its clock stops.\n"), std::string::npos);
}

// A domain step that installs a slot hook while the clocks run outside the
// slot list: the slot's own probes see it, and from the next slot on the
// loop runs through the list and calls the hook before and after each
// slot. Once at an ordinary slot, once at the slot where the lock is handed
// to other threads (the 16th).
TEST_F(EventLoopTest, HookInstalledByAStepTakesEffectAtTheNextSlot)
{
    static uint64_t install_at;
    static std::vector<std::pair<uint64_t, int>> calls;
    for (const uint64_t at : {30u, 96u}) {
        install_at = at;
        calls.clear();
        kernel_hooks = Kernel_hooks{};
        kernel_hooks.domain_step[0] = [] {
            if (sched->time() == install_at)
                kernel_hooks.foreign_model_call = [](int which) {
                    calls.emplace_back(sched->time(), which);
                    return 1;
                };
        };
        schedule.reset();
        schedule = std::make_unique<Schedule>();
        schedule->callbacks.output_message = capture;
        schedule->model_initialized = true;
        schedule->sim(150, 0);
        kernel_hooks.foreign_model_call = nullptr;

        std::vector<std::pair<uint64_t, int>> expected = {{at, FM_POST_SIM}};
        for (uint64_t t = at + 6; t <= 150; t += 6) {
            expected.emplace_back(t, FM_PRE_SIM);
            expected.emplace_back(t, FM_POST_SIM);
        }
        EXPECT_EQ(calls, expected) << at;
        EXPECT_EQ(schedule->time(), 150u) << at;
    }
}

TEST_F(EventLoopTest, OtherThreadsGetTheLockBetweenSlots)
{
    std::atomic<bool> started{false};
    static std::atomic<bool>* flag;
    flag = &started;
    kernel_hooks.domain_step[0] = [] { flag->store(true); };
    std::thread host([this, &started] {
        while (!started.load())
            std::this_thread::yield();
        platform::Lock_guard hold(schedule->lock);
        schedule->halt = 1;  // an interface call that stops the run
    });
    schedule->go(-1, CLK_CORE);
    host.join();
    EXPECT_EQ(schedule->halt, 1u);
}

}  // namespace
