// One bus of one device with four ports on a stand-in simulator, each port
// fed from its own stream as fast as the chip reads (run unbounded) and
// drained to an in-process transmit sink at 100 Mbit/s, with the chip's
// control lines selecting the ports in turn for receiving and transmitting:
// the device simulation's steady state without errors, as the benchmark
// times it and the allocation test counts it.
#pragma once

#include "gui/board/qzbus.h"
#include "gui/board/table_sim_access.h"
#include "gui/streams/streams.h"

#include <memory>
#include <vector>

namespace qzbus_test {

class FourPortStreams : public IStreamPacketSource {
public:
    FourPortStreams()
    {
        for (int n = 0; n < 8; ++n)
            packets_.emplace_back(64 + 37 * n, static_cast<uint8_t>(n));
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

class TxSink : public CQzBusPortTxConnection {
public:
    bool InitializeTxPort(int, int, const CQzBusPortInitParams&, uint32_t& h) override
    {
        h = 0;
        return true;
    }
    void CloseTxPort(uint32_t) override {}
    void SendNextByte(uint32_t, uint32_t, uint8_t byte, bool) override
    {
        sum += byte;
        ++bytes;
    }
    uint64_t sum = 0;
    uint64_t bytes = 0;
};

class FourPortBus {
public:
    FourPortBus() : mgr(nullptr)
    {
        add_chip_pins(dira);
        SetStreamPacketSource(&source);
        mgr.SetDeviceSimEnabled(true);
        mgr.autostart_packet_receive = true;
        mgr.stop_on_rx_overflow = false;
        mgr.stop_on_tx_underflow = false;
        mgr.SetRunUnbounded(true);
        bus = mgr.AddBus(std::make_unique<CQzBus>("bench"));
        auto device = std::make_unique<CQzBusDevice>(bus);
        CQzBusDeviceParams params;
        params.num_ports = 4;
        device->SetDeviceParams(params);
        for (auto& port : device->ports) {
            streams.push_back(std::make_unique<CEthernetIpStream>());
            port->connections.UseRxStreams();
            port->connections.rx_streams.AddStream(streams.back().get());
        }
        bus->AddDevice(std::move(device));
        // The bus becomes a client as at the simulator's initialisation;
        // the sink is attached where a plug-in library's transmit side would
        // be, after the preparation that looks for libraries, so that the
        // bus's own preparation takes it.
        bus->BindBusClients(&dira);
        for (auto& port : bus->devices[0]->ports) {
            port->connections.tx_connected = true;
            port->connections.tx_dll_connection = &sink;
        }
        bus->PrepareForRun(66, mgr.run_unbounded, true, mgr.logging, &dira);
        portctl = dira.get_handle("portctl_l", -1);
        fps = dira.get_handle("fps", -1);
        sop = dira.get_handle("sop", -1);
        eop = dira.get_handle("eop", -1);
    }
    ~FourPortBus() { SetStreamPacketSource(nullptr); }

    // The chip selects the device on every other cycle, which the bus's
    // delay lines make a receive and a transmit cycle, and moves to the
    // next port every 1024 cycles; it transmits one 128-byte packet at the
    // start of each of those periods, below the port's line rate.
    bool Cycle()
    {
        const uint32_t in_period = cycle & 1023;
        dira.set_state_value(portctl, cycle & 1);
        dira.set_state_value(fps, (cycle >> 10) & 3);
        dira.set_state_value(sop, in_period == 1);
        dira.set_state_value(eop, in_period == 31);
        const bool go_on = mgr.Clock(cycle, 2 * cycle);
        ++cycle;
        return go_on;
    }

    FakeDira dira;
    FourPortStreams source;
    TxSink sink;
    CQzBusMgr mgr;
    CQzBus* bus = nullptr;
    std::vector<std::unique_ptr<CDataStream>> streams;
    int portctl = -1, fps = -1, sop = -1, eop = -1;
    uint32_t cycle = 0;
};

}  // namespace qzbus_test
