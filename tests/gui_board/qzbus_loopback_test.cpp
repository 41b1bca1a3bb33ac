// End to end: the loop-back microcode of examples/loopback runs on the
// simulated chip; the device simulation feeds its ZE Rav port from a stream
// of packets of mixed sizes and logs what the chip sends back. The transmit
// log holds the same packets, byte for byte, in the same order.
#include "board_fixture.h"
#include "qzbus_session.h"

namespace {

using namespace qzbus_test;
namespace fs = std::filesystem;

TEST(QzBusLoopback, HundredPacketsComeBackWholeAndInOrder)
{
    const fs::path dir = fs::path(testing::TempDir()) / "qzbus_loopback";
    // Sizes from one byte to a little over two parts, in no order.
    std::vector<Packet> packets;
    for (uint32_t k = 0; k < 100; ++k)
        packets.push_back(make_packet(1 + (k * 37) % 150, k));

    CEthernetIpStream stream;
    stream.name = "mixed";
    Packet_source source;
    source.Add(&stream, packets);
    SetStreamPacketSource(&source);
    CQzBusMgr mgr(nullptr);
    CQzBusPort& port = loopback_port(mgr, stream, dir, 100);
    CQzBus& bus = *mgr.buses[0];

    // Whatever the device simulation reports (a refused bus client, a
    // buffer error) would show here.
    RecordedBoxes reports;
    IErrorBox* old_box = ErrorReporter().SetBox(&reports);
    std::string failure;
    const std::string out = run_loopback(mgr, dir, failure);
    SetStreamPacketSource(nullptr);
    ErrorReporter().SetBox(old_box);
    ASSERT_EQ(failure, "");
    EXPECT_EQ(reports.texts, std::vector<std::string>{});

    EXPECT_EQ(bus.PacketsTransmitted(), 100u) << out;
    const CQzBusPortStats stats = port.GetStats();
    EXPECT_EQ(stats.rx_underflows + stats.rx_overflows + stats.tx_overflows, 0u);
    // Compared record by record, so that a failure shows the first packet
    // that came back wrong rather than the whole log.
    const std::vector<std::string> tx = log_records(read_file((dir / "tx.log").string()));
    ASSERT_EQ(tx.size(), packets.size() + 1);
    EXPECT_EQ(tx[0] + "\r\n", port.TxLog().Header());
    for (size_t k = 0; k < packets.size(); ++k)
        ASSERT_EQ(tx[k + 1], hex_record(packets[k])) << "packet " << k << " of "
                                                      << packets[k].size() << " bytes";
    // What went in, as the receive log saw it crossing the bus: the stream's
    // packets in order (the chip asks for more while the last ones go out).
    const std::vector<std::string> rx = log_records(read_file((dir / "rx.log").string()));
    ASSERT_GE(rx.size(), packets.size() + 1);
    for (size_t k = 0; k < packets.size(); ++k)
        ASSERT_EQ(rx[k + 1], hex_record(packets[k])) << "packet " << k;
    fs::remove_all(dir);
}

}  // namespace
