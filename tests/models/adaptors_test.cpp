// How chip links meet devices: the lane maps and what the adaptors move
// between the pins and the devices' registers.
#include <gtest/gtest.h>

#include "xsw_harness.h"

namespace {

using xsw_test::force;
using xsw_test::Harness;
using xsw_test::lane;

// One row gives an input triple and the expected owner. With n devices a link gives each device
// 4/n lanes, and the upper n links serve ports 4 to 7. For {2, 3, 2, 1, 6}, lane 2 / 2 gives
// device 1, and link 3 is the second link of the upper half, so the port is 4 + 2 + 0 = 6.
struct Lane_case {
    int devices, link, lane;
    int device, port;
};

class LaneMap : public ::testing::TestWithParam<Lane_case> {};

TEST_P(LaneMap, LaneBelongsToDeviceAndPort)
{
    const auto& c = GetParam();
    const xsw::Lane_owner o = xsw::lane_owner(c.devices, c.link, c.lane);
    EXPECT_EQ(o.device, c.device);
    EXPECT_EQ(o.port, c.port);
}

INSTANTIATE_TEST_SUITE_P(Table, LaneMap,
                         ::testing::Values(Lane_case{1, 0, 0, 0, 0}, Lane_case{1, 0, 3, 0, 3},
                                           Lane_case{1, 1, 0, 0, 4}, Lane_case{1, 1, 3, 0, 7},
                                           Lane_case{2, 0, 1, 0, 1}, Lane_case{2, 1, 0, 0, 2},
                                           Lane_case{2, 1, 3, 1, 3}, Lane_case{2, 3, 2, 1, 6},
                                           Lane_case{4, 0, 2, 2, 0}, Lane_case{4, 5, 3, 3, 5},
                                           Lane_case{4, 7, 0, 0, 7}),
                         [](const auto& info) {
                             // Test names must be unique and made of letters, digits and
                             // underscores. The three inputs identify a row, so {2, 3, 2, ...}
                             // becomes 2devices_link3_lane2.
                             const Lane_case& c = info.param;
                             return std::to_string(c.devices) + "devices_link" + std::to_string(c.link) +
                                    "_lane" + std::to_string(c.lane);
                         });

TEST(SampleAdaptor, OneDeviceLanesFeedTheSegmentsInOrder)
{
    Harness h(1, {false, false});
    // Lane 0 is the low byte of the word, so segment 0 must see 0x11 and segment 3 0x44. Link 1
    // continues with 0x55 at segment 4.
    h.io[0].tx_data = 0x44332211;
    h.io[1].tx_data = 0x88776655;
    // One start flag covers all four lanes of its link. Link 1 gets none, so a start seen in
    // segments 4 to 7 would mean that the links are mixed up.
    h.io[0].tx_start = 1;
    h.cycle();
    h.dev().clock();
    for (int b = 0; b < 4; ++b) {
        EXPECT_EQ(h.dev().segment[b]->data(), 0x11u * (b + 1)) << b;
        EXPECT_EQ(h.dev().segment[4 + b]->data(), 0x11u * (b + 5)) << b;
        EXPECT_EQ(h.dev().segment[b]->start(), 1u);
        EXPECT_EQ(h.dev().segment[4 + b]->start(), 0u);
    }
}

TEST(DriveAdaptor, MasterLinkCarriesItsFourPortsByteByByte)
{
    Harness h(1, {false, false});
    for (int p = 0; p < 8; ++p) {
        // Each byte names its port, so a swapped lane shows in the assembled word. The enables of
        // ports 1 and 2 become bits 1 and 2 of link 0 (0x6), and port 6 becomes bit 2 of link 1
        // (0x4).
        force(h.dev().port[p]->data_out, 0xA0 + p);
        force(h.dev().port[p]->byte_enable_out, p == 1 || p == 2 || p == 6);
    }
    xsw::drive_adaptor(h.sys, h.io);
    ASSERT_TRUE(h.io[0].rx_data.driving);
    EXPECT_EQ(h.io[0].rx_data.value, 0xA3A2A1A0u);
    EXPECT_EQ(h.io[0].rx_byte_enables.value, 0x6u);
    EXPECT_EQ(h.io[1].rx_data.value, 0xA7A6A5A4u);
    EXPECT_EQ(h.io[1].rx_byte_enables.value, 0x4u);
}

TEST(DriveAdaptor, TwoDevicesShareEachLinksLanes)
{
    Harness h(2, {false, false, false, false});
    // The high digit is the device plus one and the low digit the port, so 0x23 can only come from
    // port 3 of device 1.
    for (int d = 0; d < 2; ++d)
        for (int p = 0; p < 8; ++p)
            force(h.dev(d).port[p]->data_out, 0x10 * (d + 1) + p);
    xsw::drive_adaptor(h.sys, h.io);
    // Link 1: device 1's ports 3 and 2 above device 0's ports 3 and 2.
    EXPECT_EQ(h.io[1].rx_data.value, 0x23221312u);
}

TEST(DriveAdaptor, SlaveLinkWithoutLaneZeroDriveReleasesItsData)
{
    Harness h(1, {true, true});
    // Port 0 sits on lane 0 of link 0 and alone decides whether the link drives. Ports 1 to 3 are
    // enabled below to show that they cannot hold the bus on their own.
    force(h.dev().port[0]->slave_drive_enable, 0);
    for (int p = 1; p < 4; ++p) {
        force(h.dev().port[p]->slave_drive_enable, 1);
        force(h.dev().port[p]->data_out, 0x55);
    }
    // Port 4 is lane 0 of link 1, so its enable is enough to make that link drive its data.
    force(h.dev().port[4]->slave_drive_enable, 1);
    xsw::drive_adaptor(h.sys, h.io);
    EXPECT_FALSE(h.io[0].rx_data.driving);
    EXPECT_FALSE(h.io[0].rx_byte_enables.driving);
    EXPECT_FALSE(h.io[0].rx_start.driving);
    EXPECT_TRUE(h.io[1].rx_data.driving);
}

TEST(SampleAdaptor, GpioBitZeroLowMakesTheLanesIdleOneCycleLater)
{
    Harness h(1, {false, false});
    // Idle is the inverse of gpio bit 0, taken one cycle late, because a chip announces a valid
    // word one cycle ahead of it.
    h.io[0].gpio = 1;
    h.cycle();
    h.io[0].gpio = 0;
    h.cycle();
    h.dev().clock();
    EXPECT_EQ(h.dev().segment[0]->idle(), 0u) << "still the previous cycle's gpio";
    // The second sample with gpio at 0 is the first whose preceding cycle also had it at 0, so the
    // lanes turn idle here.
    h.cycle();
    h.dev().clock();
    for (int b = 0; b < 4; ++b)
        EXPECT_EQ(h.dev().segment[b]->idle(), 1u);
    EXPECT_EQ(h.dev().segment[4]->idle(), 1u) << "link 1's gpio stayed 0";
}

TEST(SampleAdaptor, UndrivenPollReadyBusReadsZero)
{
    Harness h(1, {false, false});
    // Device 0's poller listens on link 1. A bus that nobody drives must read as no port ready,
    // otherwise the poller would take stray ones for ready ports.
    h.io[1].poll_ready_bus = xsw::undriven_bus;
    h.cycle();
    h.dev().clock();
    EXPECT_EQ(h.dev().poller.sample(), 0u);
    // A driven value must pass unchanged, which shows that the zero above came from the undriven
    // bus and not from a path that is stuck.
    h.io[1].poll_ready_bus = 0x5A;
    h.cycle();
    h.dev().clock();
    EXPECT_EQ(h.dev().poller.sample(), 0x5Au);
}

// The chip takes one word of all four lanes at a time, so every lane's port
// must see its ready in the same cycle.
TEST(SampleAdaptor, SlaveReadyReachesEveryLaneOfTheLinkInTheSameCycle)
{
    Harness h(1, {true, true});
    h.io[0].slave_ready_control = 0;  // active low: ready
    h.cycle();
    h.dev().clock();
    // Only ports 0 to 3 lie on link 0. Ports 4 to 7 hang on link 1, whose ready control the test
    // leaves alone.
    for (int p = 0; p < 8; ++p)
        EXPECT_EQ(h.dev().port[p]->slave_ready(), p < 4 ? 1u : 0u) << p;
    h.io[0].slave_ready_control = 1;
    h.cycle();
    h.dev().clock();
    for (int p = 0; p < 4; ++p)
        EXPECT_EQ(h.dev().port[p]->slave_ready(), 0u) << p;
}

TEST(DriveAdaptor, RingChannelOutputDrivesTheLinksReadyBus)
{
    Harness h(2, {false, false, false, false});
    // The adaptor is called without a clock in between, so it works directly on these forced
    // outputs.
    force(h.dev(1).ring1.output_valid, 1);
    force(h.dev(1).ring1.output_byte, 0x7E);
    xsw::drive_adaptor(h.sys, h.io);
    // Channel 1 of device 1 serves link 1 + n = 3.
    EXPECT_TRUE(h.io[3].ready_bus_out.driving);
    EXPECT_EQ(h.io[3].ready_bus_out.value, 0x7Eu);
    for (int k = 0; k < 3; ++k)
        EXPECT_FALSE(h.io[k].ready_bus_out.driving) << k;
    // Only the poller's link (2d + 1) carries strobes; all idle at 0xFF.
    EXPECT_EQ(h.io[1].port_strobes, 0xFFu);
    EXPECT_EQ(h.io[3].port_strobes, 0xFFu);
    EXPECT_EQ(h.io[0].port_strobes, 0u);
}

}  // namespace
