// The core model's frame: which box steps the nine dispatchers run at each
// clock step and in which order, the edge markers, the consistency report,
// the bus trace and the fast path of a core held in reset.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/core_model.h"
#include "core_rig.h"
#include "kernel/sim/schedule.h"
#include "kernel/state/state.h"
#include "schedule_test.h"

namespace {

using core_test::Core_rig;
using core_test::differing_words;

std::vector<std::string> steps;
const Core_model* watched = nullptr;

void record_step(const char* step)
{
    std::string s = step;
    // The edge markers as the boxes of that edge see them.
    if (s == "biu_rise" && watched->c.rclkA_rising_phase)
        s += "+";
    if (s == "biu_fall" && watched->c.rclkA_falling_phase)
        s += "+";
    if (s == "phiA rise" && watched->c.phiA_rising_phase)
        s += "+";
    if (s == "phiA fall" && watched->c.phiA_falling_phase)
        s += "+";
    steps.push_back(s);
}

std::string joined(const std::vector<std::string>& v)
{
    std::string s;
    for (const std::string& x : v)
        s += (s.empty() ? "" : " ") + x;
    return s;
}

class CoreFrame : public core_test::Schedule_test {
protected:
    void SetUp() override
    {
        Schedule_test::SetUp();
        steps.clear();
    }
};

TEST_F(CoreFrame, StepsRunByEdgeAndLevel)
{
    Core_rig rig;
    watched = &rig.m;
    rig.m.step_log = record_step;
    rig.cclk = 1;
    rig.rclk = 1;

    // Both clocks rise: the bus side's edge steps run before the core
    // side's, each with its marker set.
    rig.write_clocks();
    rig.edge();
    EXPECT_EQ(joined(steps), "phiA latch biu_latch arb_latch biu_rise+ arb_rise phiA rise+");
    EXPECT_EQ(rig.c.rclkA_rising_phase, 0u);
    EXPECT_EQ(rig.c.phiA_rising_phase, 0u);

    // A level step: three passes of the high steps only.
    steps.clear();
    rig.write_clocks();
    rig.level();
    EXPECT_EQ(joined(steps), "biu_high arb_high phiA high biu_high arb_high phiA high "
                             "biu_high arb_high phiA high");

    // An edge step at which no clock changed runs nothing.
    steps.clear();
    rig.write_clocks();
    rig.edge();
    EXPECT_EQ(joined(steps), "");

    // Both fall, then the low steps.
    steps.clear();
    rig.rclk = 0;
    rig.write_clocks();
    rig.edge();
    rig.write_clocks();
    core_model_bclk_high(rig.m);
    core_model_bclk_low(rig.m);
    core_model_clk_high(rig.m);
    core_model_clk_low(rig.m);
    EXPECT_EQ(joined(steps), "phiA latch biu_latch arb_latch biu_fall+ arb_fall phiA fall+ "
                             "biu_low arb_low phiA low");

    // Only the bus clock changes: no core-side step.
    steps.clear();
    rig.c.old_rclkA = 0;
    rig.c.rclkA = 1;
    rig.c.old_phiA = 0;
    rig.c.phiA = 0;
    rig.edge();
    EXPECT_EQ(joined(steps), "biu_latch arb_latch biu_rise+ arb_rise");
}

TEST_F(CoreFrame, ConsistencyReportGating)
{
    const struct {
        uint32_t c_reset, cycle, cycles_out_of_reset;
        bool printed;
    } cases[] = {
        {1, 100, 100, false},  // in reset: silent
        {0, 10, 10, false},    // the first ten cycles: silent
        {0, 11, 0, true},      // the monitor counts cycles
        {0, 0, 11, true},      // the chip simulator: the core's own count
        {0, 0, 3, false},
    };
    for (const auto& t : cases) {
        Core_rig rig;
        out.clear();
        rig.c.c_reset = t.c_reset;
        rig.c.cycle = t.cycle;
        rig.m.cycles_out_of_reset = t.cycles_out_of_reset;
        rig.c.i_pc.q = 0x1F00;
        rig.c.k_cce_h = 1;
        core_model_bugchk(rig.m, "Multiple ITB hits");
        EXPECT_EQ(rig.m.bugchk_count, t.printed ? 1u : 0u) << t.cycle << " " << t.c_reset;
        EXPECT_EQ(!out.empty(), t.printed) << out;
    }
    Core_rig rig;
    out.clear();
    rig.c.cycle = 42;
    rig.c.i_pc.q = 0xABC;
    rig.c.k_rce_h = 1;
    core_model_bugchk(rig.m, "EBOX - ALU control error");
    EXPECT_EQ(out, "\nBUGCHK - EBOX - ALU control error\nAt 42 pc=00000abc cce=0 rce=1\n\n");
    // Reports are messages, not errors.
    EXPECT_EQ(schedule->error_count, 0);
}

TEST_F(CoreFrame, ChipSimulatorCountsCyclesOutOfReset)
{
    Core_rig rig;
    rig.run_out_of_reset();
    EXPECT_EQ(rig.c.c_reset, 0u);
    const uint32_t before = rig.m.cycles_out_of_reset;
    rig.cycles(30);
    // One per bus clock: two chip cycles.
    EXPECT_EQ(rig.m.cycles_out_of_reset, before + 15);
    core_model_bugchk(rig.m, "x");
    EXPECT_EQ(rig.m.bugchk_count, 1u);
    EXPECT_EQ(rig.c.cycle, 0u);  // c.cycle stays the monitor's
}

TEST_F(CoreFrame, BusTraceLines)
{
    Core_rig rig;
    rig.run_out_of_reset();
    out.clear();
    rig.c.x_trace = 1u << 25;
    rig.c.cycle = 7;
    rig.c.B_A = 0x12345678;
    rig.c.B_D = 0xCAFEF00D;
    rig.cycles(2);
    // One line per bus clock edge, rising then falling or the reverse.
    const std::string rise = "ASB B_BCLK=1 A=12345678 D=cafef00d TRAN=0 WR=0 SZ=0 BS=0 ERR=0 "
                             "LOCK=0 WAIT=0 cycle=7  APB A=0000 D=00000000 WR=0 STB=0\n";
    const std::string fall = "ASB B_BCLK=0 A=12345678 D=cafef00d TRAN=0 WR=0 SZ=0 BS=0 ERR=0 "
                             "LOCK=0 WAIT=0 cycle=7  APB A=0000 D=00000000 WR=0 STB=0\n";
    EXPECT_TRUE(out == rise + fall || out == fall + rise) << out;
    out.clear();
    rig.c.x_trace = 0;
    rig.cycles(2);
    EXPECT_EQ(out, "");
}

TEST_F(CoreFrame, ResetFastPathIsExact)
{
    // Two cores in lockstep: one may replay its reset steps, the other
    // (watched by a step log) always runs its boxes. Their records must
    // stay identical through reset, outside writes, deposits and release.
    Core_rig fast, slow;
    slow.m.step_log = [](const char*) {};
    auto both = [&](int n) {
        for (int i = 0; i < n; ++i) {
            fast.cycle();
            slow.cycle();
            ASSERT_EQ(differing_words(fast.c, slow.c), "") << "cycle " << i;
        }
    };
    both(40);
    EXPECT_GT(fast.m.replay.replayed, 100u);
    EXPECT_EQ(slow.m.replay.replayed, 0u);

    // The chip puts read data on the bus, and a user deposits a request
    // line and the burst size: the replay stops and picks up again.
    const uint64_t before = fast.m.replay.replayed;
    fast.c.B_D = slow.c.B_D = 0x5555AAAA;
    both(6);
    note_state_write();
    fast.c.B_BS = slow.c.B_BS = 3;
    fast.c.j_ild_req = slow.c.j_ild_req = 1;
    both(40);
    EXPECT_GT(fast.m.replay.replayed, before + 50);

    // Release: both leave reset on the same cycle and run alike.
    fast.reset_pin = slow.reset_pin = 0;
    fast.c.j_ild_addr = slow.c.j_ild_addr = 0x100;
    both(30);
    EXPECT_EQ(fast.c.c_reset, 0u);
    EXPECT_EQ(fast.m.replay.mode, Core_reset_replay::OFF);
}

TEST_F(CoreFrame, TraceWordsKeepTheBoxesRunning)
{
    Core_rig rig;
    rig.c.k_trace = 2;
    rig.cycles(40);
    EXPECT_EQ(rig.m.replay.replayed, 0u);
}

}  // namespace
