// End to end from a stream file: the loop-back microcode of
// examples/loopback runs on the simulated chip while its ZE Rav port plays
// Ethernet/IP frames that were saved to a stream file and read back as a
// project reads its streams, through the streams' own generated image. The
// transmit log holds the same frames, byte for byte, in the same order. (A
// program of its own: the simulator library holds one simulation a process.)
#include "board_fixture.h"
#include "gui/streams/builders.h"
#include "qzbus_session.h"

namespace {

using namespace qzbus_test;
namespace fs = std::filesystem;

TEST(QzBusLoopback, FramesOfAStreamFileComeBackWhole)
{
    const fs::path dir = fs::path(testing::TempDir()) / "qzbus_loopback_strm";
    fs::remove_all(dir);
    fs::create_directories(dir);
    const std::string file = (dir / "frames.strm").string();
    {
        CEnetIpFrameMaker maker;
        maker.ethernet.type_length = 0x0800;
        maker.SetSizeLimits();
        maker.sizes.mode = CFrameSizeGenerator::kIncrement;
        maker.sizes.SetIncrementRange(60, 140);
        maker.sizes.Reset();
        CEthernetIpStream made;
        made.name = "frames";
        made.file_path = file;
        for (auto& frame : maker.Create(30)) {
            std::unique_ptr<CPayload> p = std::move(frame);
            ASSERT_TRUE(made.AddPacket(p));
        }
        ASSERT_TRUE(made.Save());
    }
    CDataStreamsMgr streams;
    std::unique_ptr<CDataStream> stream;
    ASSERT_TRUE(streams.LoadStreamFile(file, stream));
    ASSERT_EQ(stream->GetPacketCount(), 30);
    std::vector<Packet> frames;
    for (const auto& p : stream->Packets())
        frames.push_back(p->Bytes());

    CQzBusMgr mgr(nullptr);
    loopback_port(mgr, *stream, dir, static_cast<int>(frames.size()));
    CQzBus& bus = *mgr.buses[0];

    std::string failure;
    const std::string out = run_loopback(mgr, dir, failure);
    ASSERT_EQ(failure, "");
    EXPECT_EQ(bus.PacketsTransmitted(), frames.size()) << out;
    const std::vector<std::string> tx = log_records(read_file((dir / "tx.log").string()));
    ASSERT_EQ(tx.size(), frames.size() + 1);
    for (size_t k = 0; k < frames.size(); ++k)
        ASSERT_EQ(tx[k + 1], hex_record(frames[k]))
            << "frame " << k << " of " << frames[k].size() << " bytes";
    fs::remove_all(dir);
}

}  // namespace
