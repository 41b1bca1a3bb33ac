// End to end: the loop-back microcode of examples/loopback runs on the
// simulated chip; the device simulation feeds its ZE Rav port from a stream
// of packets of mixed sizes and logs what the chip sends back. The transmit
// log holds the same packets, byte for byte, in the same order.
#include "qzbus_session.h"

namespace {

using namespace qzbus_test;
namespace fs = std::filesystem;

TEST(QzBusLoopback, HundredPacketsComeBackWholeAndInOrder)
{
    // Sizes from one byte to a little over two parts, in no order.
    std::vector<Packet> packets;
    for (uint32_t k = 0; k < 100; ++k)
        packets.push_back(make_packet(1 + (k * 37) % 150, k));
    const Loopback_run run = loop_back_packets(packets, fs::path(testing::TempDir()) / "qzbus_loopback");
    // Whatever the device simulation reports (a refused bus client, a
    // buffer error) would show here.
    ASSERT_EQ(run.failure, "");
    EXPECT_EQ(run.boxes, std::vector<std::string>{});

    EXPECT_EQ(run.transmitted, 100u) << run.out;
    EXPECT_EQ(run.stats.rx_underflows + run.stats.rx_overflows + run.stats.tx_overflows, 0u);
    // Compared record by record, so that a failure shows the first packet
    // that came back wrong rather than the whole log.
    ASSERT_EQ(run.tx.size(), packets.size() + 1);
    EXPECT_EQ(run.tx[0] + "\r\n", run.tx_header);
    for (size_t k = 0; k < packets.size(); ++k)
        ASSERT_EQ(run.tx[k + 1], hex_record(packets[k]))
            << "packet " << k << " of " << packets[k].size() << " bytes";
    // What went in, as the receive log saw it crossing the bus: the stream's
    // packets in order (the chip asks for more while the last ones go out).
    ASSERT_GE(run.rx.size(), packets.size() + 1);
    for (size_t k = 0; k < packets.size(); ++k)
        ASSERT_EQ(run.rx[k + 1], hex_record(packets[k])) << "packet " << k;
}

}  // namespace
