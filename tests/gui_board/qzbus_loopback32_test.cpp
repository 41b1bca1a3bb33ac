// The loop-back of examples/loopback on the 32-bit ZE Rav bus: what the
// chip receives on the low half it sends back on the high half, one 32-bit
// word a cycle, and the last word of a packet carries one to four bytes.
// (A session of its own: the simulator library holds one per process.)
#include "qzbus_session.h"

namespace {

using namespace qzbus_test;
namespace fs = std::filesystem;

// The same microcode on the 32-bit bus (the ZE rav interface record's
// default mode, big-endian: receive on the low half, transmit on the high
// half, one 32-bit word a cycle), with packets whose last quadword holds
// every count of bytes from one to eight, within one part and across two.
TEST(QzBusLoopback, ThirtyTwoBitBusBringsBackEveryByteOfTheLastQuadword)
{
    std::vector<Packet> packets;
    uint32_t seed = 500;
    for (size_t n : {1, 2, 3, 4, 5, 6, 7, 8, 9, 38, 67, 70, 100, 127, 141, 150})
        packets.push_back(make_packet(n, seed++));
    // As a debug session's start-up writes the record's mode into the chip.
    const Loopback_run run = loop_back_packets(packets, fs::path(testing::TempDir()) / "qzbus_loopback32",
                                               "dep fbi.fbus.rdybus_template_ctl=0x100");
    ASSERT_EQ(run.failure, "");
    EXPECT_EQ(run.boxes, std::vector<std::string>{});
    ASSERT_NE(run.out.find("0x0100"), std::string::npos) << run.out;

    EXPECT_EQ(run.transmitted, packets.size()) << run.out;
    EXPECT_EQ(run.stats.rx_underflows + run.stats.rx_overflows + run.stats.tx_overflows, 0u);
    ASSERT_EQ(run.tx.size(), packets.size() + 1);
    for (size_t k = 0; k < packets.size(); ++k)
        EXPECT_EQ(run.tx[k + 1], hex_record(packets[k]))
            << "packet " << k << " of " << packets[k].size() << " bytes";
}

}  // namespace
