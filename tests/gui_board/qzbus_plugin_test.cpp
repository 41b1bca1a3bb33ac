// Port plug-in libraries: one loaded copy per path shared by the ports
// that name it, each side's exports resolved on first use, missing exports
// and unloadable libraries reported, unused libraries closed and unloaded.
// The sample plug-in is the fixture; the test opens it as well, so that
// its counters outlive the manager's copy.
#include "board_fixture.h"
#include "qzbus_session.h"

#include <dlfcn.h>

namespace {

const std::string sample = KIT_BINARY_DIR "/gui/board/sample_port.so";
const std::string no_gap = KIT_BINARY_DIR "/gui/board/sample_port_no_gap.so";

// The sample's own counters, through a handle of the test's own.
struct Sample {
    void* lib = dlopen(sample.c_str(), RTLD_NOW | RTLD_LOCAL);
    ~Sample()
    {
        if (lib)
            dlclose(lib);
    }
    int Initialized() const { return reinterpret_cast<int (*)()>(dlsym(lib, "SamplePortInitialized"))(); }
    uint32_t RxSides() const { return reinterpret_cast<uint32_t (*)()>(dlsym(lib, "SamplePortRxSides"))(); }
};

class QzBusPlugins : public BoardFixture {
protected:
    CQzBusMgr mgr{nullptr};
    CQzBus* bus = nullptr;

    void SetUp() override
    {
        BoardFixture::SetUp();
        bus = &qzbus_test::one_chip_bus(mgr, 2);
    }
    CQzBusPort& Port(int i) { return *bus->devices[0]->ports[static_cast<size_t>(i)]; }
};

TEST_F(QzBusPlugins, PortsNamingOneLibraryShareItsOneCopy)
{
    Sample s;
    ASSERT_NE(s.lib, nullptr) << dlerror();
    for (int i = 0; i < 2; ++i)
        Port(i).connections.SetRxDll(sample, dir);
    mgr.PrepareDeviceSim(nullptr);
    ASSERT_EQ(mgr.port_dlls.size(), 1u);
    EXPECT_EQ(s.Initialized(), 1);
    bus->devices[0]->StartPacketReceive();
    EXPECT_EQ(s.RxSides(), 2u);
    // The receive side delivers the sample's first packet: 16 bytes.
    CQzBusPortRxConnection* rx = Port(1).connections.rx_dll_connection;
    ASSERT_NE(rx, nullptr);
    uint8_t byte = 0;
    bool end = false;
    int bytes = 0;
    while (rx->GetNextByte(1, 0, byte, end) && !end)
        ++bytes;
    EXPECT_EQ(bytes + 1, 16);
    EXPECT_EQ(rx->GetInterpacketTime(1), 500u);

    // Named by no port any more: closed and unloaded at the next run.
    for (int i = 0; i < 2; ++i)
        Port(i).connections.rx_connected = false;
    mgr.PrepareDeviceSim(nullptr);
    EXPECT_TRUE(mgr.port_dlls.empty());
    EXPECT_EQ(s.Initialized(), 0);
    EXPECT_TRUE(boxes.texts.empty());
}

TEST_F(QzBusPlugins, LibraryWithoutTheGapServesOnlyAsATransmitSink)
{
    Port(0).connections.SetRxDll(no_gap, dir);
    Port(0).connections.SetTxDll(no_gap, dir);
    mgr.PrepareDeviceSim(nullptr);
    EXPECT_EQ(Port(0).connections.rx_dll_connection, nullptr);
    EXPECT_NE(Port(0).connections.tx_dll_connection, nullptr);
    EXPECT_EQ(boxes.texts,
              (std::vector<std::string>{"Network traffic DLL 'sample_port_no_gap.so' is missing the "
                                        "function 'GetInterpacketTime'."}));
    // Not tried again while the entry lives.
    mgr.PrepareDeviceSim(nullptr);
    EXPECT_EQ(boxes.texts.size(), 1u);
}

TEST_F(QzBusPlugins, UnloadableLibraryLeavesThePortUnconnected)
{
    Port(0).connections.SetRxDll(dir + "absent.so", dir);
    Port(0).connections.SetTxDll(dir + "absent.so", dir);
    mgr.PrepareDeviceSim(nullptr);
    EXPECT_EQ(Port(0).connections.rx_dll_connection, nullptr);
    EXPECT_EQ(Port(0).connections.tx_dll_connection, nullptr);
    ASSERT_EQ(boxes.texts.size(), 1u);  // both sides failed with the one load
    EXPECT_TRUE(boxes.texts[0].starts_with("Error loading transactor dynamic-link library (DLL).\n"))
        << boxes.texts[0];
}

TEST_F(QzBusPlugins, PathsAreComparedExactly)
{
    CQzBusPortDllList list;
    CQzBusPortDllInterface* a = FindOrAddPortDll(list, "/plug/Port.so");
    CQzBusPortDllInterface* b = FindOrAddPortDll(list, "/plug/port.so");
    EXPECT_NE(a, b);
    EXPECT_EQ(FindOrAddPortDll(list, "/plug/Port.so"), a);
    EXPECT_EQ(list.size(), 2u);
    MarkPortDllsUnused(list);
    FindOrAddPortDll(list, "/plug/port.so");
    DeleteUnusedPortDlls(list);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0]->Path(), "/plug/port.so");
}

TEST_F(QzBusPlugins, ReleasingTheSimulatorUnloadsEveryLibrary)
{
    Sample s;
    Port(0).connections.SetTxDll(sample, dir);
    mgr.PrepareDeviceSim(nullptr);
    EXPECT_EQ(s.Initialized(), 1);
    mgr.ReleaseSimulator();
    EXPECT_EQ(s.Initialized(), 0);
    EXPECT_EQ(Port(0).connections.tx_dll_connection, nullptr);
}

}  // namespace
