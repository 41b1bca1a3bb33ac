/*
 * Checks the simulation scheduler: its named settings, reset, random draws, clock arithmetic,
 * prompt, Control-C handling and search path. The fixture builds a new Schedule for each test
 * after clearing the global hook table, and routes printed messages into a file-level string that
 * tests compare or search. Some tests write through a named state and read the object directly,
 * which shows that both use the same storage.
 */
#include "kernel/sim/schedule.h"

#include <gtest/gtest.h>

#include <climits>
#include <memory>
#include <set>
#include <string>

#include "kernel/kernel_hooks.h"
#include "kernel/state/state.h"

namespace {

std::string out;
void capture(const char* text)
{
    out += text;
}

class ScheduleTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Hooks are global, so a lambda or pointer left by the previous test would still be in
        // force; clear them before the new Schedule exists.
        kernel_hooks = Kernel_hooks{};
        schedule = std::make_unique<Schedule>();
        schedule->callbacks.output_message = capture;
        out.clear();
    }
    void TearDown() override { schedule.reset(); }
    int32_t setting(const char* name)
    {
        State* s = dynamic_cast<State*>(find_name(name));
        EXPECT_NE(s, nullptr) << name;
        uint32_t w = 0;
        if (s)
            s->read(&w);
        return static_cast<int32_t>(w);
    }
    std::unique_ptr<Schedule> schedule;
};

TEST_F(ScheduleTest, SettingsAreStatesWithTheirDefaults)
{
    EXPECT_EQ(sched, schedule.get());
    EXPECT_EQ(setting("sim.error_handle_mode"), 2);
    EXPECT_EQ(setting("sim.uc_ver_num"), -1);
    EXPECT_EQ(setting("sim.core_clk_period"), 6);
    EXPECT_EQ(setting("sim.fbus_clk_period"), 12);
    EXPECT_EQ(setting("sim.pci_clk_period"), 12);
    EXPECT_EQ(setting("sim.core_clk_freq"), 166);
    EXPECT_EQ(setting("sim.bi_modal_sim"), 1);
    EXPECT_EQ(setting("sim.v_model_disable"), 1);
    EXPECT_EQ(setting("pcit.read_mismatch_as_warning"), 0);
    State* s = dynamic_cast<State*>(find_name("sim.halt"));
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->type(), MODEL_ARTIFACT);
    EXPECT_EQ(s->width(), 1);
    EXPECT_STREQ(s->description(), "model variable");
    // Writing the state writes the object's word.
    s->write_int(1);
    EXPECT_EQ(schedule->halt, 1u);
}

TEST_F(ScheduleTest, ResetRestoresTheTable)
{
    schedule->error_handle_mode = 0;
    schedule->error_count = 4;
    schedule->uc_ver_num = 3;
    schedule->fbus_clk_period = 30;
    schedule->set_time(99);
    schedule->prompt = "x";
    // Static because the hook still holds this address when TearDown destroys the Schedule, after
    // the body's locals are gone.
    static int32_t pci_number;
    pci_number = 17;
    kernel_hooks.pci_message_number = &pci_number;
    schedule->reset();
    EXPECT_EQ(schedule->error_handle_mode, 2);
    EXPECT_EQ(schedule->error_count, 0u);
    EXPECT_EQ(schedule->uc_ver_num, -1);
    EXPECT_EQ(schedule->fbus_clk_period, 12u);
    EXPECT_EQ(schedule->time(), 0u);
    EXPECT_EQ(pci_number, 1);
    EXPECT_TRUE(schedule->prompt.empty());
}

TEST_F(ScheduleTest, GeneratorFirstValuesForSeedOne)
{
    schedule->srand(1);
    // The Microsoft C runtime gives the same values. Its first step is 1 * 214013 + 2531011 =
    // 2745024, and bits 16 to 30 of that are 41.
    const int expected[] = {41, 18467, 6334, 26500, 19169};
    for (int v : expected)
        EXPECT_EQ(schedule->rand(), v);
}

TEST_F(ScheduleTest, SeedMakesDrawsReproducible)
{
    schedule->srand(1234);
    int a[6];
    for (int& v : a)
        v = schedule->random_range(-100, 100);
    schedule->srand(1234);
    for (int v : a)
        EXPECT_EQ(schedule->random_range(-100, 100), v);
}

TEST_F(ScheduleTest, RandomRanges)
{
    schedule->srand(7);
    for (int i = 0; i < 20; ++i) {
        EXPECT_EQ(schedule->random_range(5, 5), 5);
        EXPECT_EQ(schedule->random_range(-5, -5), -5);
    }
    std::set<int> seen;
    for (int i = 0; i < 400; ++i) {
        // The bounds may come in either order and both ends count, so -3 to 3 has seven possible
        // values; 400 draws are enough to meet them all.
        int v = schedule->random_range(3, -3);
        EXPECT_GE(v, -3);
        EXPECT_LE(v, 3);
        seen.insert(v);
    }
    EXPECT_EQ(seen.size(), 7u);
    for (int i = 0; i < 100; ++i) {
        uint32_t v = schedule->random_range_unsigned(1000, 40000);
        EXPECT_GE(v, 1000u);
        EXPECT_LE(v, 40000u);
    }
}

TEST_F(ScheduleTest, UpperBoundZeroAndFullRangesGiveWholeWords)
{
    schedule->srand(99);
    // An upper bound of 0 asks for a whole word, not for the single value 0. ORing 50 draws shows
    // that the top 11 bits get used.
    uint32_t top_bits = 0;
    for (int i = 0; i < 50; ++i)
        top_bits |= schedule->random_range_unsigned(0, 0) & 0xFFE00000u;
    EXPECT_NE(top_bits, 0u);
    // Ranges that span every value must not divide by zero.
    for (int i = 0; i < 50; ++i) {
        (void)schedule->random_range_unsigned(0, 0xFFFFFFFFu);
        (void)schedule->random_range(INT_MIN, INT_MAX);
    }
}

TEST_F(ScheduleTest, PromptShowsCycleAndPercentage)
{
    // The prompt divides time by the domain's period: 15 / 6 is 2.50, while 18 / 6 has no
    // remainder and prints as plain 3. The PCI period is 12, so 30 gives 2.50 again.
    schedule->set_time(15);
    EXPECT_STREQ(schedule->prompt_text(), "fbox:2.50> ");
    schedule->set_time(18);
    EXPECT_STREQ(schedule->prompt_text(), "fbox:3> ");
    schedule->default_go_clk_domain = CLK_PCI;
    schedule->set_time(30);
    EXPECT_STREQ(schedule->prompt_text(), "pci:2.50> ");
}

TEST_F(ScheduleTest, ClockQueries)
{
    schedule->set_time(30);
    double pct = -1;
    // Two fbus periods of 12 end at 24, and the 6 left over are 50 percent of the next.
    EXPECT_EQ(schedule->clock_cycle_with_remainder(CLK_FBUS, &pct), 2);
    EXPECT_DOUBLE_EQ(pct, 50.0);
    EXPECT_EQ(schedule->clock_cycle_with_remainder(7, &pct), -1);
    // With the offset, time 30 falls on an fbus edge, since 30 - 6 and 30 + 6 are both multiples
    // of 12; PCI has the same period but no edge at 30.
    schedule->clk_offset_fbus = 6;
    EXPECT_TRUE(schedule->new_clock_cycle(CLK_FBUS));
    EXPECT_FALSE(schedule->new_clock_cycle(CLK_PCI));
    // A period of 0 cannot be divided by; such a clock reports no new cycle and stays at cycle 0.
    schedule->core_clk_period = 0;
    EXPECT_FALSE(schedule->new_clock_cycle(CLK_CORE));
    EXPECT_EQ(schedule->clock_cycle(CLK_CORE), 0u);
}

TEST_F(ScheduleTest, TimeKeepsSixtyFourBits)
{
    const uint64_t t = (uint64_t{1} << 32) + 5;
    schedule->set_time(t);
    EXPECT_EQ(schedule->time_word, 5u);
    EXPECT_EQ(schedule->time(), t);
    // A deposit into sim.time replaces the low 32 bits.
    State* s = dynamic_cast<State*>(find_name("sim.time"));
    ASSERT_NE(s, nullptr);
    s->write_int(9);
    EXPECT_EQ(schedule->time(), (uint64_t{1} << 32) + 9);
}

TEST_F(ScheduleTest, CtrlCHandlerInstalledOnce)
{
    static int installs;
    installs = 0;
    kernel_hooks.install_ctrl_c = [](int) {
        ++installs;
        return 1;
    };
    EXPECT_EQ(set_ctrl_c_handler(1), 1);
    // Asking for the state already in force succeeds without calling the hook; only the change to
    // 0 calls it again.
    EXPECT_EQ(set_ctrl_c_handler(1), 1);
    EXPECT_EQ(installs, 1);
    EXPECT_EQ(set_ctrl_c_handler(0), 1);
    EXPECT_EQ(installs, 2);
    // A refusal is reported and changes nothing.
    kernel_hooks.install_ctrl_c = [](int) { return 0; };
    schedule->error_handle_mode = 0;
    set_ctrl_c_handler(1);
    EXPECT_NE(out.find("Control-C Handler failed initialization.\n"), std::string::npos);
    EXPECT_FALSE(schedule->ctrl_c_installed);
}

TEST_F(ScheduleTest, ConfigurationHeader)
{
    print_configuration();
    EXPECT_EQ(out, "\nCurrent Simulation Configuration:  0 TL-5400 chips\n");
    out.clear();
    kernel_hooks.chip_count = [] { return 1; };
    print_configuration();
    EXPECT_EQ(out, "\nCurrent Simulation Configuration:  1 TL-5400 chip\n");
}

TEST_F(ScheduleTest, SearchPathStartsWithCurrentFolder)
{
    ASSERT_EQ(schedule->search_path.count(), 1);
    EXPECT_STREQ(schedule->search_path.head()->elem, ".");
    schedule->search_path_append("/opt/kit");
    EXPECT_EQ(schedule->search_path.count(), 2);
    // Clearing also drops the initial "." entry, so the count is 0 and not 1.
    schedule->search_path_clear();
    EXPECT_EQ(schedule->search_path.count(), 0);
}

TEST_F(ScheduleTest, ForeignModelCallsSucceedWithoutModels)
{
    EXPECT_EQ(schedule->call_foreign_model_initialize(), 1);
    EXPECT_EQ(schedule->call_foreign_model_pre_sim(), 1);
    EXPECT_EQ(schedule->call_foreign_model_post_sim(), 1);
    EXPECT_EQ(schedule->call_foreign_model_exit(), 1);
    EXPECT_EQ(schedule->call_foreign_model_reset(), 1);
    EXPECT_EQ(schedule->call_external_save_restore("f", 1), 1);
}

}  // namespace
