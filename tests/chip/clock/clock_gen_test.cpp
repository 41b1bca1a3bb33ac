// The clock generator on a real chip: the order in which it calls the core
// model's dispatchers (two or three level passes), the derived clocks under
// reset and bus wait, and the trace toggles.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "chip/clock/clock_gen.h"
#include "core/core_model.h"
#include "tests/chip/chip_model_fixture.h"

namespace {

using chip_test::Chip_model_test;
using chip_test::output;

testing::Environment* const env = testing::AddGlobalTestEnvironment(new chip_test::Simulator_environment);

std::vector<std::string> calls;
// The core model's answers while the recorder stands in for it.
bool flip_rclk_in_level = false;
uint32_t n_wait = 1;

template <const char* Name>
void rec(Core_model& m)
{
    calls.emplace_back(Name);
    m.c.nWAIT = n_wait;
}

constexpr char CC[] = "clock_change", BR[] = "bclk_rise", BF[] = "bclk_fall", CR[] = "clk_rise",
               CF[] = "clk_fall", BH[] = "bclk_high", BL[] = "bclk_low", CH[] = "clk_high", CL[] = "clk_low";

// The core may move the bus clock it sees once in each level phase.
bool flip_pending = false;

void edge_first(Core_model& m)
{
    rec<CC>(m);
    flip_pending = flip_rclk_in_level;
}

void level_first(Core_model& m)
{
    rec<BH>(m);
    if (flip_pending)
        m.c.rclkA ^= 1;
    flip_pending = false;
}

uint32_t no_switch(const Core_model&)
{
    return 0;
}

class Clock_gen_test : public Chip_model_test {
protected:
    void SetUp() override
    {
        Chip_model_test::SetUp();
        calls.clear();
        flip_rclk_in_level = false;
        n_wait = 1;
        core_dispatchers = Core_dispatchers{{edge_first, rec<BR>, rec<BF>, rec<CR>, rec<CF>},
                                            {level_first, rec<BL>, rec<CH>, rec<CL>},
                                            no_switch};
        init_one_chip();
        set("art.amba_dira_enable", 0);
        set("art.kbox_enable", 1);
    }
    void TearDown() override
    {
        core_dispatchers = core_model_dispatchers();
        Chip_model_test::TearDown();
    }
};

std::vector<std::string> edge()
{
    return {CC, BR, BF, CR, CF};
}

std::vector<std::string> level_passes(int n)
{
    std::vector<std::string> v;
    for (int i = 0; i < n; ++i)
        v.insert(v.end(), {BH, BL, CH, CL});
    return v;
}

std::vector<std::string> join(std::initializer_list<std::vector<std::string>> parts)
{
    std::vector<std::string> all;
    for (const auto& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

// Each half: the edge group once, then the level group three times while
// the bus clock holds, twice when the core moves it.
TEST_F(Clock_gen_test, DispatchOrder)
{
    cycles(1);
    EXPECT_EQ(calls, join({edge(), level_passes(3), edge(), level_passes(3)}));
    calls.clear();
    flip_rclk_in_level = true;
    cycles(1);
    EXPECT_EQ(calls, join({edge(), level_passes(2), edge(), level_passes(2)}));
    EXPECT_EQ(errors(), 0) << output();
}

TEST_F(Clock_gen_test, ToggledClocksForTraces)
{
    uint32_t last_cclk = value("k.toggled_cclk"), last_rclk2 = value("k.toggled_rclk2");
    int rclk2_flips = 0;
    for (int i = 0; i < 8; ++i) {
        cycles(1);
        EXPECT_NE(value("k.toggled_cclk"), last_cclk);
        last_cclk = value("k.toggled_cclk");
        rclk2_flips += value("k.toggled_rclk2") != last_rclk2;
        last_rclk2 = value("k.toggled_rclk2");
        EXPECT_EQ(value("k.cclk"), 0u);  // low after the second half
    }
    EXPECT_EQ(rclk2_flips, 4);
}

// In reset the core clock follows the gated bus clock whatever the enables
// say, and the core sees its reset.
TEST_F(Clock_gen_test, ResetClocksTheCoreFromTheBus)
{
    set("k.c_reset", 1);
    for (int i = 0; i < 6; ++i) {
        set("k.cce", i & 1);
        set("k.rce", (i >> 1) & 1);
        cycles(1);
        EXPECT_EQ(value("k.dclk3"), value("k.iclk")) << i;
        EXPECT_EQ(value("c.core_rst_l"), 0u);
    }
    set("k.c_reset", 0);
    cycles(1);
    EXPECT_EQ(value("c.core_rst_l"), 1u);
}

// A wait sampled while rclk2 was low keeps the gated clock low through the
// next high half of rclk2.
TEST_F(Clock_gen_test, BusWaitHoldsTheGatedClock)
{
    int high_halves = 0;
    for (int i = 0; i < 6; ++i) {
        cycles(1);
        if (value("k.rclk2")) {
            ++high_halves;
            EXPECT_EQ(value("k.iclk"), 1u) << i;
        }
    }
    EXPECT_EQ(high_halves, 3);
    n_wait = 0;  // the core's bus now waits
    cycles(2);
    for (int i = 0; i < 6; ++i) {
        cycles(1);
        EXPECT_EQ(value("k.buf_wait"), 1u);
        EXPECT_EQ(value("k.iclk"), 0u) << i;
    }
}

}  // namespace
