// The device simulation's cost per ZE rav cycle: one bus, one device with
// four ports, each fed from its own stream at 100 Mbit/s and drained to a
// plug-in sink, with the chip's control lines (a stand-in simulator)
// selecting the ports in turn for receiving and transmitting.
#include <benchmark/benchmark.h>

#include "gui/board/qzbus.h"
#include "gui/streams/streams.h"
#include "tests/gui_board/fake_dira.h"

namespace {

class Streams : public IStreamPacketSource {
public:
    Streams()
    {
        for (int n = 0; n < 8; ++n) packets_.emplace_back(64 + 37 * n, static_cast<uint8_t>(n));
    }
    void GeneratePackets(CDataStream&, std::vector<CQzBusPacketGroup>& groups) override
    {
        for (const auto& p : packets_) {
            CQzBusPacketGroup g;
            g.packets.push_back({static_cast<int>(p.size()), p.data()});
            groups.push_back(std::move(g));
        }
    }
    int CountFrames(const CDataStream&) const override { return static_cast<int>(packets_.size()); }

private:
    std::vector<std::vector<uint8_t>> packets_;
};

class Sink : public CQzBusPortTxConnection {
public:
    bool InitializeTxPort(int, int, const CQzBusPortInitParams&, uint32_t& h) override
    {
        h = 0;
        return true;
    }
    void CloseTxPort(uint32_t) override {}
    void SendNextByte(uint32_t, uint32_t, uint8_t byte, bool) override { sum += byte; }
    uint64_t sum = 0;
};

void BM_QzBusCycleFourPortsStreaming(benchmark::State& state)
{
    FakeDira dira;
    add_chip_pins(dira);
    Streams source;
    SetStreamPacketSource(&source);
    Sink sink;
    CQzBusMgr mgr(nullptr);
    mgr.SetDeviceSimEnabled(true);
    mgr.autostart_packet_receive = true;
    mgr.stop_on_rx_overflow = false;
    mgr.stop_on_tx_underflow = false;
    CQzBus* bus = mgr.AddBus(std::make_unique<CQzBus>("bench"));
    auto device = std::make_unique<CQzBusDevice>(bus);
    CQzBusDeviceParams params;
    params.num_ports = 4;
    device->SetDeviceParams(params);
    std::vector<std::unique_ptr<CDataStream>> streams;
    for (auto& port : device->ports) {
        streams.push_back(std::make_unique<CEthernetIpStream>());
        port->connections.UseRxStreams();
        port->connections.rx_streams.AddStream(streams.back().get());
    }
    bus->AddDevice(std::move(device));
    mgr.BindToSimulator(&dira);
    for (auto& port : bus->devices[0]->ports) port->connections.tx_dll_connection = &sink;
    for (auto& port : bus->devices[0]->ports) port->connections.tx_connected = true;
    mgr.PrepareDeviceSim(&dira);
    const int portctl = dira.get_handle("portctl_l", -1);
    const int fps = dira.get_handle("fps", -1);
    const int sop = dira.get_handle("sop", -1);
    const int eop = dira.get_handle("eop", -1);
    uint32_t cycle = 0;
    for (auto _ : state) {
        // Receive and transmit cycles in turn, the port moving every 16.
        dira.set_state_value(portctl, cycle & 1);
        dira.set_state_value(fps, (cycle >> 4) & 3);
        dira.set_state_value(sop, (cycle & 15) == 0);
        dira.set_state_value(eop, (cycle & 15) == 14);
        benchmark::DoNotOptimize(mgr.Clock(cycle, 2 * cycle));
        ++cycle;
    }
    SetStreamPacketSource(nullptr);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_QzBusCycleFourPortsStreaming);

}  // namespace
