// Ring channels as a chip drives them through its ready-control lines and
// ready bus.
#include <gtest/gtest.h>

#include "xsw_harness.h"

namespace {

using xsw_test::force;
using xsw_test::Harness;
using xsw_test::lane;

constexpr uint32_t no_command = 15;

struct Ring : ::testing::Test {
    Harness h{1, {false, false}};
    void SetUp() override
    {
        for (auto& l : h.io)
            l.ready_control = no_command;
    }
};

TEST_F(Ring, CommandActsTwoCyclesAfterItArrives)
{
    h.io[0].ready_control = 14;  // fetch, with nothing queued
    h.cycle();                   // sampled after this cycle's time slot
    xsw::Ring_channel& ch = h.dev().ring0;
    // The input carries it from the next cycle; two cycles later the
    // channel acts, and its output register drives the cycle after.
    for (int i = 0; i < 3; ++i) {
        h.cycle();
        EXPECT_EQ(ch.state.next(), i < 2 ? 0u : 4u) << i;
        EXPECT_FALSE(h.io[0].ready_bus_out.driving) << i;
    }
    h.cycle();
    ASSERT_TRUE(h.io[0].ready_bus_out.driving);
    // Held: zero every cycle while the FIFO stays empty.
    for (int i = 0; i < 5; ++i) {
        h.cycle();
        ASSERT_TRUE(h.io[0].ready_bus_out.driving);
        EXPECT_EQ(h.io[0].ready_bus_out.value, 0u);
    }
    h.io[0].ready_control = no_command;
    for (int i = 0; i < 5; ++i)
        h.cycle();
    EXPECT_FALSE(h.io[0].ready_bus_out.driving);
}

TEST_F(Ring, ReadCommandUsesTheChannelsReadPointer)
{
    xsw::Device& d = h.dev();
    force(d.csr.read_pointer[1], 0x42);  // selector 2 (mode), segment 1 + 4
    force(d.csr.mode, 0x41);
    force(d.segment[5]->vq[3].state, 3);  // overflow stays
    force(d.segment[5]->vq[9].state, 3);
    const struct {
        uint32_t command, want;
    } cases[] = {{4, 0x41}, {7, 0xF7}, {6, 0xFD}};
    for (const auto& c : cases) {
        h.io[1].ready_control = c.command;
        for (int i = 0; i < 5; ++i)
            h.cycle();
        ASSERT_TRUE(h.io[1].ready_bus_out.driving) << c.command;
        EXPECT_EQ(h.io[1].ready_bus_out.value, c.want) << c.command;
        h.io[1].ready_control = no_command;
        for (int i = 0; i < 4; ++i)
            h.cycle();
    }
}

// Holds command 13 with the given bytes on the ready bus, one per cycle,
// then lets the channel go back to rest.
void send(Harness& h, int link, const std::vector<uint32_t>& bytes)
{
    h.io[link].ready_control = 13;
    for (uint32_t b : bytes) {
        h.io[link].ready_bus = b;
        h.cycle();
    }
    h.io[link].ready_control = no_command;
    h.io[link].ready_bus = 0;
    for (int i = 0; i < 6; ++i)
        h.cycle();
}

std::vector<uint32_t> fetch(Harness& h, int link, int cycles)
{
    std::vector<uint32_t> got;
    h.io[link].ready_control = 14;
    for (int i = 0; i < cycles; ++i) {
        h.cycle();
        if (h.io[link].ready_bus_out.driving)
            got.push_back(h.io[link].ready_bus_out.value);
    }
    h.io[link].ready_control = no_command;
    for (int i = 0; i < 4; ++i)
        h.cycle();
    return got;
}

TEST_F(Ring, OneDeviceRingJoinsItsTwoChannels)
{
    for (int from : {1, 0}) {
        const int to = 1 - from;
        const xsw::Ring_channel& rx = to == 0 ? h.dev().ring0 : h.dev().ring1;
        // Nonzero bytes on the bus pick the forwarding branch; each pass of
        // the branch forwards the bytes that follow states 17, 19 and 21.
        send(h, from, std::vector<uint32_t>(12, 0x30u + from));
        EXPECT_FALSE(rx.receive.empty()) << "from link " << from;
        const uint32_t queued = rx.receive.size();
        const std::vector<uint32_t> got = fetch(h, to, 40);
        // Each fetched byte stays on the bus for two cycles, then the
        // channel drives 0. The first pass also forwards the channel's last
        // forwarded byte, 0 at first, once more.
        ASSERT_GE(got.size(), 2 * queued);
        uint32_t forwarded = 0;
        for (uint32_t i = 0; i < queued; ++i) {
            EXPECT_EQ(got[2 * i], got[2 * i + 1]) << i;
            EXPECT_TRUE(got[2 * i] == 0x30u + from || (i == 0 && got[0] == 0)) << got[2 * i];
            forwarded += got[2 * i] != 0;
        }
        EXPECT_GE(forwarded, queued - 1);
        for (size_t i = 2 * queued; i < got.size(); ++i)
            EXPECT_EQ(got[i], 0u) << i;
        EXPECT_TRUE(rx.receive.empty());
    }
}

TEST(RingOfDevices, ChannelZeroFeedsThePreviousDevicesChannelOne)
{
    Harness h(2, {false, false, false, false});
    for (auto& l : h.io)
        l.ready_control = no_command;
    // Link 1 is device 1's low link (channel 0): its bytes go round to
    // device 0's channel 1, which serves link 0 + 2.
    send(h, 1, std::vector<uint32_t>(12, 0x5A));
    EXPECT_FALSE(h.dev(0).ring1.receive.empty());
    EXPECT_TRUE(h.dev(1).ring1.receive.empty());
    EXPECT_TRUE(h.dev(0).ring0.receive.empty());
    EXPECT_TRUE(h.dev(1).ring0.receive.empty());
    // Link 3 is device 1's high link (channel 1): into device 1's channel 0.
    send(h, 3, std::vector<uint32_t>(12, 0x5B));
    EXPECT_FALSE(h.dev(1).ring0.receive.empty());
    EXPECT_TRUE(h.dev(0).ring0.receive.empty());
}

TEST_F(Ring, ZeroByteTakesTheBranchThatForwardsNothing)
{
    send(h, 1, std::vector<uint32_t>(12, 0));
    EXPECT_TRUE(h.dev().ring0.receive.empty());
}

TEST_F(Ring, SeventeenthByteWithoutFetchLeavesOnlyItself)
{
    xsw::Byte_fifo& f = h.dev().ring0.receive;
    for (int i = 1; i <= 17; ++i) {
        f.push(static_cast<uint8_t>(i));
        f.clock();
    }
    EXPECT_EQ(f.size(), 1u);
    EXPECT_EQ(f.peek(), 17);
}

}  // namespace
