// The bus arbiter and the random requests.
#include <gtest/gtest.h>

#include "pcit_fixture.h"

namespace {

using pcit_test::Pcit_test;

class Pcit_arbiter_test : public Pcit_test {
protected:
    // One arbiter step: requests taken at the low phase (0 = requesting for
    // devices 1 and 2; device 0's word is the whole REQ vector), decided at
    // the high phase with the bus idle or busy.
    static void step(uint32_t req_vector, uint32_t req1, uint32_t req2, bool idle)
    {
        Pcit_bus& b = bus();
        b.pins.REQ = req_vector;
        b.dev[1].m.REQ = req1;
        b.dev[2].m.REQ = req2;
        b.pins.CLK = 0;
        PcitA_Arbitrate(b);
        b.bus_idle = idle;
        b.pins.CLK = 1;
        PcitA_Arbitrate(b);
    }
    static int owner() { return bus().arb.owner; }
    static void no_hold_limit() { bus().arb.hold_limit = 1 << 30; }
};

TEST_F(Pcit_arbiter_test, NobodyRequestingParksOnDevice0)
{
    no_hold_limit();
    bus().arb.owner = -1;
    step(0x7FF, 1, 1, true);
    EXPECT_EQ(owner(), 0);
    EXPECT_EQ(bus().pins.GNT, 0u);
    EXPECT_EQ(bus().arb.gnt[1], 1);
    EXPECT_EQ(bus().arb.gnt[2], 1);
    step(0x7FF, 1, 1, true);
    EXPECT_EQ(owner(), 0);  // stays parked
}

TEST_F(Pcit_arbiter_test, HigherDeviceWinsThenTheOther)
{
    no_hold_limit();
    bus().arb.owner = -1;
    step(0x7FF, 0, 0, false);
    EXPECT_EQ(owner(), 2);
    EXPECT_EQ(bus().arb.gnt[2], 0);
    EXPECT_EQ(bus().arb.gnt[1], 1);
    EXPECT_EQ(bus().pins.GNT, 1u);
    step(0x7FF, 0, 0, false);
    EXPECT_EQ(owner(), 2);
    // Device 2 stops requesting while the bus is busy: device 1 at once.
    step(0x7FF, 0, 1, false);
    EXPECT_EQ(owner(), 1);
    EXPECT_EQ(bus().arb.gnt[1], 0);
    EXPECT_EQ(bus().arb.gnt[2], 1);
}

TEST_F(Pcit_arbiter_test, IdleBusChangesGrantInTwoSteps)
{
    no_hold_limit();
    bus().arb.owner = -1;
    step(0x7FF, 0, 1, true);
    ASSERT_EQ(owner(), 1);
    step(0x7FF, 0, 0, true);  // device 2 outranks the owner
    EXPECT_EQ(owner(), -1);   // nobody for a clock
    EXPECT_EQ(bus().arb.gnt[1], 1);
    EXPECT_EQ(bus().pins.GNT, 1u);
    step(0x7FF, 0, 0, true);
    EXPECT_EQ(owner(), 2);

    // The same change on a busy bus takes one step.
    bus().arb.owner = -1;
    step(0x7FF, 0, 1, false);
    ASSERT_EQ(owner(), 1);
    step(0x7FF, 0, 0, false);
    EXPECT_EQ(owner(), 2);
}

TEST_F(Pcit_arbiter_test, OwnerWithoutRequestLosesTheIdleBus)
{
    no_hold_limit();
    bus().arb.owner = -1;
    step(0x7FF, 0, 1, true);
    ASSERT_EQ(owner(), 1);
    step(0x7FF, 1, 1, true);  // idle and not the park device: grant removed
    EXPECT_EQ(owner(), -1);
    step(0x7FF, 1, 1, true);
    EXPECT_EQ(owner(), 0);  // then parked
    // Busy: the park device gets it at once.
    step(0x7FF, 0, 1, false);
    step(0x7FF, 1, 1, false);
    EXPECT_EQ(owner(), 0);
}

TEST_F(Pcit_arbiter_test, Device0RequestsWithTheWholeVector)
{
    no_hold_limit();
    bus().arb.owner = -1;
    step(0, 1, 1, true);
    EXPECT_EQ(owner(), 0);
    step(0, 0, 1, false);  // device 1 outranks device 0
    EXPECT_EQ(owner(), 1);
}

// Hold limit 0 (fresh): the first decision excludes the owner at once; the
// next grant clears the exclusion and draws a new limit.
TEST_F(Pcit_arbiter_test, FreshHoldLimitExcludesAtOnce)
{
    Pcit_bus& b = bus();
    ASSERT_EQ(b.arb.hold_limit, 0);
    ASSERT_EQ(b.arb.owner, 0);
    step(0x7FF, 0, 0, true);
    // Device 0 was excluded; on an idle bus the grant is first removed.
    EXPECT_EQ(b.arb.exclusion, 1);
    EXPECT_EQ(b.arb.excluded, 0);
    EXPECT_EQ(owner(), -1);
    const uint32_t seed = b.seed;
    step(0x7FF, 0, 0, true);
    EXPECT_EQ(owner(), 2);
    EXPECT_EQ(b.arb.exclusion, 0);
    EXPECT_EQ(b.arb.excluded, -1);
    EXPECT_EQ(b.arb.hold, 0);
    EXPECT_EQ(b.seed, seed + 1);
    const int limit = b.arb.hold_limit;
    EXPECT_TRUE(limit >= 1 && limit <= 256 && (limit & (limit - 1)) == 0) << limit;
}

// An owner that holds the bus up to the limit is passed over once.
TEST_F(Pcit_arbiter_test, HoldLimitPassesTheBusOn)
{
    Pcit_bus& b = bus();
    b.arb.hold_limit = 3;
    b.arb.owner = -1;
    step(0x7FF, 0, 0, false);  // hold count 1 (the grant was open)
    ASSERT_EQ(owner(), 2);
    step(0x7FF, 0, 0, false);  // 2
    EXPECT_EQ(owner(), 2);
    step(0x7FF, 0, 0, false);  // 3 reaches the limit: device 2 excluded
    EXPECT_EQ(owner(), 1);
    EXPECT_EQ(b.arb.exclusion, 0);
    EXPECT_EQ(b.arb.gnt[1], 0);
    EXPECT_EQ(b.arb.gnt[2], 1);
    step(0x7FF, 0, 0, false);  // and then it outranks device 1 again
    EXPECT_EQ(owner(), 2);
}

TEST_F(Pcit_arbiter_test, SystemErrorLastsOneClock)
{
    no_hold_limit();
    Pcit_bus& b = bus();
    b.pins.SERR = 0;
    b.s.SERR = 0;
    step(0x7FF, 1, 1, true);
    EXPECT_EQ(b.pins.SERR, 1u);
}

TEST_F(Pcit_arbiter_test, RandomRequests)
{
    Pcit_bus& b = bus();
    // Off: the REQ vector is left alone.
    b.pins.REQ = 0x7FF;
    PcitA_RandomRequests(b);
    EXPECT_EQ(b.pins.REQ, 0x7FFu);

    // Always on, holds of 1 or 2: the first run turns the fresh countdowns
    // idle, the second starts holds, the third asserts the lines held.
    Pcit_MSetRandomRequests(0, 100, 1);
    PcitA_RandomRequests(b);
    for (int32_t c : b.rnd.countdown)
        EXPECT_EQ(c, -1);
    PcitA_RandomRequests(b);
    for (int32_t c : b.rnd.countdown)
        EXPECT_TRUE(c == 1 || c == 2) << c;
    EXPECT_EQ(b.pins.REQ, 0x7FFu);
    PcitA_RandomRequests(b);
    EXPECT_EQ(b.pins.REQ & 0x7E, 0u);  // bits 1..6 asserted
    EXPECT_EQ(b.pins.REQ & 0x781, 0x781u);
    EXPECT_EQ(b.rnd.mask, 0x781);

    // A maximum hold of 0 still holds for one update.
    Pcit_MSetRandomRequests(0, 100, 0);
    PcitA_RandomRequests(b);
    PcitA_RandomRequests(b);
    for (int32_t c : b.rnd.countdown)
        EXPECT_EQ(c, 1);

    // The same seed gives the same requests.
    auto sequence = [&](uint32_t seed) {
        Pcit_MSetRandomRequests(0, 30, 4);
        pcit_srand(b, seed);
        std::vector<uint32_t> out;
        for (int i = 0; i < 50; ++i) {
            b.pins.REQ = 0x7FF;
            PcitA_RandomRequests(b);
            out.push_back(b.pins.REQ);
        }
        return out;
    };
    EXPECT_EQ(sequence(9), sequence(9));
    EXPECT_NE(sequence(9), sequence(10));
}

}  // namespace
