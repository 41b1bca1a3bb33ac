// End to end through a port plug-in: the sample plug-in feeds the loop-back
// microcode's port once a script starts packet reception, and takes what
// the chip sends back, so the packets it generated come back to it whole
// and in order.
#include "qzbus_session.h"

#include <dlfcn.h>

namespace {

using namespace qzbus_test;

TEST(QzBusPluginLoopback, SamplePluginGetsItsOwnPacketsBack)
{
    const std::string sample = KIT_BINARY_DIR "/gui/board/sample_port.so";
    // The test's own reference keeps the library's counters after the
    // manager unloads its copy.
    void* lib = dlopen(sample.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << dlerror();
    auto seen = reinterpret_cast<uint32_t (*)(uint32_t, uint32_t*, uint32_t*, uint8_t*, uint32_t)>(
        dlsym(lib, "SamplePortTxSeen"));
    ASSERT_NE(seen, nullptr);

    CQzBusMgr mgr(nullptr);
    CQzBus& bus = one_chip_bus(mgr, 1);
    mgr.SetRunUnbounded(true);
    bus.SetStopAfterTx(20);
    CQzBusPort& port = *bus.devices[0]->ports[0];
    port.connections.SetRxDll(sample, "/");
    port.connections.SetTxDll(sample, "/");

    // The numbers are read before the session's end unloads the manager's
    // copy; the sample keeps them while the test holds the library.
    std::string failure;
    // Reception starts when the user's script says so.
    const std::string out =
        run_loopback(mgr, std::filesystem::path(testing::TempDir()) / "qzbus_plugin_loopback", failure,
                     "start_packet_receive();");
    ASSERT_EQ(failure, "");
    EXPECT_EQ(bus.PacketsTransmitted(), 20u) << out;

    // Packet n of the sample is 16 + n % 8 bytes of (n + i) & 0xFF.
    uint32_t bytes = 0, packets = 0;
    uint8_t last[64] = {};
    const uint32_t length = seen(100, &bytes, &packets, last, sizeof last);
    uint32_t want_bytes = 0;
    for (uint32_t n = 0; n < 20; ++n)
        want_bytes += 16 + n % 8;
    EXPECT_EQ(packets, 20u);
    EXPECT_EQ(bytes, want_bytes);
    ASSERT_EQ(length, 16u + 19 % 8);
    for (uint32_t i = 0; i < length; ++i)
        EXPECT_EQ(last[i], (19 + i) & 0xFF) << i;
    dlclose(lib);
}

}  // namespace
