// The loop-back of examples/loopback on the 32-bit ZE Rav bus: what the
// chip receives on the low half it sends back on the high half, one 32-bit
// word a cycle, and the last word of a packet carries one to four bytes.
// (A session of its own: the simulator library holds one per process.)
#include "board_fixture.h"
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
    const fs::path dir = fs::path(testing::TempDir()) / "qzbus_loopback32";
    std::vector<Packet> packets;
    uint32_t seed = 500;
    for (size_t n : {1, 2, 3, 4, 5, 6, 7, 8, 9, 38, 67, 70, 100, 127, 141, 150})
        packets.push_back(make_packet(n, seed++));
    CEthernetIpStream stream;
    stream.name = "short ends";
    Packet_source source;
    source.Add(&stream, packets);
    SetStreamPacketSource(&source);
    CQzBusMgr mgr(nullptr);
    CQzBusPort& port = loopback_port(mgr, stream, dir, static_cast<int>(packets.size()));
    CQzBus& bus = *mgr.buses[0];

    RecordedBoxes reports;
    IErrorBox* old_box = ErrorReporter().SetBox(&reports);
    std::string failure;
    // As a debug session's start-up writes the record's mode into the chip.
    const std::string out = run_loopback(mgr, dir, failure, "dep fbi.fbus.rdybus_template_ctl=0x100");
    SetStreamPacketSource(nullptr);
    ErrorReporter().SetBox(old_box);
    ASSERT_EQ(failure, "");
    EXPECT_EQ(reports.texts, std::vector<std::string>{});
    ASSERT_NE(out.find("0x0100"), std::string::npos) << out;

    EXPECT_EQ(bus.PacketsTransmitted(), packets.size()) << out;
    const CQzBusPortStats stats = port.GetStats();
    EXPECT_EQ(stats.rx_underflows + stats.rx_overflows + stats.tx_overflows, 0u);
    const std::vector<std::string> tx = log_records(read_file((dir / "tx.log").string()));
    ASSERT_EQ(tx.size(), packets.size() + 1);
    for (size_t k = 0; k < packets.size(); ++k)
        EXPECT_EQ(tx[k + 1], hex_record(packets[k])) << "packet " << k << " of "
                                                      << packets[k].size() << " bytes";
    fs::remove_all(dir);
}

}  // namespace
