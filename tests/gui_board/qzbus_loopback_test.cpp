// End to end: the loop-back microcode of examples/loopback runs on the
// simulated chip; the device simulation feeds its ZE Rav port from a stream
// of packets of mixed sizes and logs what the chip sends back. The transmit
// log holds the same packets, byte for byte, in the same order.
#include "qzbus_session.h"

#include <unistd.h>

#include <cstdlib>

namespace {

using namespace qzbus_test;
namespace fs = std::filesystem;

TEST(QzBusLoopback, HundredPacketsComeBackWholeAndInOrder)
{
    const fs::path dir = fs::path(testing::TempDir()) / ("qzbus_loopback_" + std::to_string(getpid()));
    fs::create_directories(dir);
    fs::copy_file(KIT_SOURCE_DIR "/examples/loopback/loopback.uc", dir / "loopback.uc",
                  fs::copy_options::overwrite_existing);

    // Sizes from one byte to a little over two parts, in no order.
    std::vector<Packet> packets;
    for (uint32_t k = 0; k < 100; ++k)
        packets.push_back(make_packet(1 + (k * 37) % 150, k));

    CQzBusMgr mgr(nullptr);
    CQzBus& bus = one_chip_bus(mgr, 1);
    mgr.SetRunUnbounded(true);
    mgr.autostart_packet_receive = true;
    CQzBusLoggingOptions logging;
    logging.enable_logging = true;
    mgr.SetLoggingOptions(logging);
    bus.SetStopAfterTx(100);
    CQzBusPort& port = *bus.devices[0]->ports[0];
    CDataStream stream("Ethernet/IP");
    stream.name = "mixed";
    Packet_source source;
    source.Add(&stream, packets);
    SetStreamPacketSource(&source);
    port.connections.UseRxStreams();
    port.connections.rx_streams.AddStream(&stream);
    CQzBusPortSimOptions options = port.sim_options;
    options.SetTxLogFile((dir / "tx.log").string());
    options.SetRxLogFile((dir / "rx.log").string());
    port.ApplySimOptions(options);

    const fs::path here = fs::current_path();
    fs::current_path(dir);
    Session session(mgr);
    ASSERT_TRUE(session.ready) << session.failure;
    // The kit's assembler program writes the listing the simulator loads.
    ASSERT_EQ(std::system(KIT_BINARY_DIR "/assembler/mcasm loopback.uc > mcasm.out 2>&1"), 0)
        << read_file("mcasm.out");
    std::string out = session.Run("load_uc f0.ctl.ustore loopback.list *");
    for (int f = 1; f < 6; ++f) session.Run("dep f" + std::to_string(f) + ".art.enable = 0");
    out += session.Run("go 2000000");
    fs::current_path(here);
    SetStreamPacketSource(nullptr);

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
    mgr.ReleaseSimulator();
    fs::remove_all(dir);
}

}  // namespace
