// The device simulation against a simulator stand-in: bus clients and pin
// handles, the decoding of the chip's selections from the control lines'
// history, the bus and port stop conditions, buffer errors, the packet
// logs and the manager's status polling and release.
#include "board_fixture.h"
#include "gui/board/table_sim_access.h"
#include "qzbus_session.h"

#include "gui/shell/core/app_flags.h"

namespace {

using qzbus_test::make_packet;
using qzbus_test::Packet_source;
using qzbus_test::read_file;

class RecordedStops : public IStopBox {
public:
    std::vector<std::string> texts;
    void ShowStopBox(const std::string& text) override { texts.push_back(text); }
};

class QzBusSim : public BoardFixture {
protected:
    FakeDira dira;
    CQzBusMgr mgr{nullptr};
    RecordedStops stops;

    CQzBus& Bus(const std::string& name, int devices, uint32_t template_ctl = 0x300)
    {
        add_chip_pins(dira, template_ctl);
        mgr.SetDeviceSimEnabled(true);
        mgr.stop_box = &stops;
        CQzBus* bus = mgr.AddBus(std::make_unique<CQzBus>(name));
        for (int d = 0; d < devices; ++d) {
            auto device = std::make_unique<CQzBusDevice>(bus);
            device->device_number = d;
            CQzBusDeviceParams params;
            params.num_ports = 3;
            device->SetDeviceParams(params);
            bus->AddDevice(std::move(device));
        }
        mgr.BindToSimulator(&dira);
        return *bus;
    }
    // One ZE rav cycle with the chip's control lines as given.
    bool Cycle(uint32_t cycle, uint32_t portctl, uint32_t fps = 0, uint32_t gpio = 0)
    {
        dira.Set("portctl_l", portctl);
        dira.Set("fps", fps);
        dira.Set("gpio", gpio);
        return mgr.Clock(cycle, cycle * 2);
    }
};

TEST_F(QzBusSim, ClientsAreNamedAfterTheBusAndSitOnTheChipsBuses)
{
    for (const std::string name : {"", "b0"}) {
        FakeDira d;
        add_chip_pins(d);
        CQzBus bus(name);
        bus.BindBusClients(&d);
        const std::string p = name.empty() ? "" : name + "_";
        EXPECT_EQ(d.clients,
                  (std::vector<std::string>{
                      "fdat_lo <- " + p + "qzbus_sim_fdat_lo", "fbe_lo_l <- " + p + "qzbus_sim_fbe_lo_l",
                      "sop <- " + p + "qzbus_sim_sop", "eop <- " + p + "qzbus_sim_eop",
                      "rxfail <- " + p + "qzbus_sim_rxfail", "rdybus <- " + p + "qzbus_sim_rdybus",
                      "fdat_hi <- " + p + "qzbus_sim_fdat_hi", "fbe_hi_l <- " + p + "qzbus_sim_fbe_hi_l"}));
        // One chip: the ready bus's one client serves both directions.
        EXPECT_EQ(bus.ClientHandle(CQzBus::C_TXRDY), bus.ClientHandle(CQzBus::C_RXRDY));
        EXPECT_GE(bus.ClientHandle(CQzBus::C_RXRDY), 0);
    }
}

TEST_F(QzBusSim, RefusedClientIsReportedAndNeverWritten)
{
    dira.refuse_clients = true;
    CQzBus& bus = Bus("b", 1);
    ASSERT_FALSE(boxes.texts.empty());
    EXPECT_EQ(boxes.texts[0], "Error adding bus client for fdat_lo");
    EXPECT_EQ(bus.ClientHandle(CQzBus::C_FDAT_LO), -1);
    EXPECT_TRUE(Cycle(0, 15));  // nothing to write to: no failure
}

// The receive selection: PORTCTL two cycles back (one in 1-2 MAC mode),
// the port from the previous cycle's FPS.
TEST_F(QzBusSim, ReceiveSelectionComesFromTheDelayedControlLines)
{
    struct Case {
        uint32_t template_ctl;
        uint32_t portctl;
        int delay;
        int device;
    };
    const Case cases[] = {
        {0x300, 5, 2, 2},                      // bidirectional: odd values select 0..6
        {0x300, 13, 2, 6}, {0x700, 13, 1, 1},  // 1-2 MAC bidirectional: 13 and 14 select 1 and 0
        {0x700, 5, 1, -1},                     // and nothing else
        {0x100, 2, 2, 2},                      // unidirectional: bits 1..0 while rdyctl_4_l is low
    };
    for (const Case& c : cases) {
        FakeDira d;
        add_chip_pins(d, c.template_ctl);
        if (c.template_ctl == 0x100)
            d.Set("rdyctl_4_l", 0);
        CQzBus bus("");
        bus.PrepareForRun(66, false, false, CQzBusLoggingOptions(), &d);
        d.Set("portctl_l", c.portctl);
        d.Set("fps", 3);
        bus.Clock(0, 0);
        d.Set("portctl_l", 15);
        d.Set("fps", 1);
        for (int k = 1; k < c.delay; ++k)
            bus.Clock(static_cast<uint32_t>(k), 0);
        if (c.delay > 1) {
            EXPECT_EQ(bus.RxDevice(), -1) << "one cycle early, case " << c.portctl;
        }
        bus.Clock(static_cast<uint32_t>(c.delay), 0);
        EXPECT_EQ(bus.RxDevice(), c.device) << std::hex << c.template_ctl << " " << c.portctl;
        if (c.device >= 0 && c.delay == 1) {
            EXPECT_EQ(bus.RxPort(), 3);
        }
    }
}

// Unidirectional transmit: PORTCTL bits 3..2 count only while bit 0 of the
// previous cycle's GPIO is 1; the port is GPIO bits 3..1.
TEST_F(QzBusSim, UnidirectionalTransmitIsGatedByGpio)
{
    for (const uint32_t gpio : {0u, 1u, 0xBu}) {
        FakeDira d;
        add_chip_pins(d, 0x100);
        CQzBus bus("");
        bus.PrepareForRun(66, false, false, CQzBusLoggingOptions(), &d);
        d.Set("portctl_l", 2 << 2);
        d.Set("gpio", gpio);
        bus.Clock(0, 0);
        bus.Clock(1, 0);
        EXPECT_EQ(bus.TxDevice(), (gpio & 1) ? 2 : -1) << gpio;
        EXPECT_EQ(bus.TxPort(), static_cast<int>((gpio >> 1) & 7)) << gpio;
    }
}

// The signal texts of the status bar: one sample each, active-low lines
// shown as their complement on request.
TEST_F(QzBusSim, SignalTexts)
{
    CQzBus& bus = Bus("", 1);
    dira.Set("fbe_lo_l", 0x1);
    dira.Set("fbe_hi_l", 0xF);
    dira.Set("fdat_lo", 0xAB);
    dira.Set("gpio", 0xB);
    dira.Set("sop", 1);
    Cycle(0, 0x6, 2, 0xB);
    struct Case {
        CQzBus::Signal signal;
        bool inverted;
        const char* text;
    };
    const Case cases[] = {
        {CQzBus::SIG_PORTCTL, false, "6"},     {CQzBus::SIG_PORTCTL, true, "9"},
        {CQzBus::SIG_PORTCTL_3_2, true, "2"},  {CQzBus::SIG_FBE, false, "f1"},
        {CQzBus::SIG_FBE, true, "0e"},         {CQzBus::SIG_FDAT_LO, false, "000000ab"},
        {CQzBus::SIG_GPIO_3_1, true, "5"},     {CQzBus::SIG_GPIO_0, true, "0"},
        {CQzBus::SIG_GPIO_0_PLAIN, true, "1"}, {CQzBus::SIG_SOP, false, "1"},
        {CQzBus::SIG_FPS, false, "2"},
    };
    for (const Case& c : cases) {
        std::string text;
        bus.GetSignalText(c.signal, c.inverted, text);
        EXPECT_EQ(text, c.text) << c.signal << (c.inverted ? " inverted" : "");
    }
}

// A chip pair joined through a switch node: the bus belongs to the first
// chip when its side flag is set, and then reads the switch's ready control
// from bits 7..4 of the first chip's "xsw.rdyctl" (bits 3..0 otherwise).
TEST_F(QzBusSim, SwitchedPairReadsItsSideOfTheReadyControl)
{
    // Stand-ins for the project's two chips: only their names are asked.
    int chips[2];
    CChip* a = reinterpret_cast<CChip*>(&chips[0]);
    CChip* b = reinterpret_cast<CChip*>(&chips[1]);
    mgr.chip_name = [&](const CChip* c) { return std::string(c == a ? "a" : "b"); };
    struct Case {
        bool side;
        uint32_t rdyctl;
        int device;
    };
    for (const Case c : {Case{true, 0xB5, 2}, Case{false, 0xB5, -1}, Case{false, 0x5E, 0}}) {
        FakeDira d;
        d.AddState("a.xsw.rdyctl", c.rdyctl);
        d.AddState("a.fbi.fbus.rdybus_template_ctl", 0x100);
        d.AddState("b.fbi.fbus.rdybus_template_ctl", 0x100);
        CQzBus* bus = mgr.AddBus(std::make_unique<CQzBus>("x"));
        bus->SetChipPairWithSide(a, b, c.side);
        bus->PrepareForRun(66, false, false, CQzBusLoggingOptions(), &d);
        bus->Clock(0, 0);
        bus->Clock(1, 0);
        EXPECT_EQ(bus->TxReadyDevice(), c.device) << c.side << " " << std::hex << c.rdyctl;
        mgr.RemoveBus(bus);
    }
}

TEST_F(QzBusSim, OneTwoMacModeWithThreeDevicesIsReportedOncePerPreparation)
{
    CQzBus& bus = Bus("", 3, 0x700);
    boxes.texts.clear();
    Cycle(0, 15);
    Cycle(1, 15);
    Cycle(2, 15);
    EXPECT_EQ(boxes.texts,
              (std::vector<std::string>{"Chip  has its ZE rav timing mode set to 1-2 MACS\nbut you have "
                                        "more than two devices connected to the ZE rav."}));
    EXPECT_TRUE(bus.OneTwoMacs());
}

TEST_F(QzBusSim, ReleasingAndPreparingAgainResolvesEveryHandleAnew)
{
    Bus("", 1);
    const int first = dira.handle_requests;
    mgr.PrepareDeviceSim(&dira);
    EXPECT_EQ(dira.handle_requests, first);  // kept while not released
    mgr.ReleaseSimulator();
    EXPECT_FALSE(dira.deleted.empty());
    mgr.PrepareDeviceSim(&dira);
    EXPECT_GT(dira.handle_requests, first);
    EXPECT_TRUE(mgr.buses[0]->HandlesResolved());
}

// A stop count of 3 fires on the third and the sixth packet, in either
// direction; the box names the bus, or ends right after "ZE rav" without
// a name; in a batch run the stop happens without a box.
TEST_F(QzBusSim, BusStopCountFiresEveryThirdPacket)
{
    struct Case {
        const char* name;
        bool rx;
        bool batch;
        const char* text;
    };
    const Case cases[] = {
        {"b1", true, false,
         "The simulation is being stopped because the QNV\nreceived 3 packets from ZE rav b1."},
        {"", false, false, "The simulation is being stopped because the QNV\nsent 3 packets to ZE rav."},
        {"b1", true, true, nullptr},
    };
    for (const Case& c : cases) {
        RecordedStops seen;
        CQzBusMgr m(nullptr);
        m.stop_box = &seen;
        CQzBus* bus = m.AddBus(std::make_unique<CQzBus>(c.name));
        if (c.rx)
            bus->SetStopAfterRx(3);
        else
            bus->SetStopAfterTx(3);
        AppFlags().batch_run = c.batch;
        std::vector<int> stopped_on;
        for (int k = 1; k <= 7; ++k) {
            c.rx ? bus->OnRxPacket() : bus->OnTxPacket();
            if (bus->StopRequested())
                stopped_on.push_back(k);
            bus->Clock(static_cast<uint32_t>(k), 0);  // a new cycle clears the request
        }
        AppFlags().batch_run = false;
        EXPECT_EQ(stopped_on, (std::vector<int>{3, 6})) << c.name;
        if (c.text) {
            ASSERT_EQ(seen.texts.size(), 2u);
            EXPECT_EQ(seen.texts[0], c.text);
        } else {
            EXPECT_TRUE(seen.texts.empty());
        }
    }
}

// A port fed faster than its receive buffer drains overflows: the overflow
// is counted and reported whether or not the stop flag is on; the flag only
// decides whether the run stops.
TEST_F(QzBusSim, ReceiveOverflowIsReportedWhateverTheStopFlagSays)
{
    for (const bool stop_flag : {true, false}) {
        FakeDira d;
        add_chip_pins(d);
        RecordedBoxes seen;
        IErrorBox* old = ErrorReporter().SetBox(&seen);
        CQzBusMgr m(nullptr);
        m.SetDeviceSimEnabled(true);
        m.stop_on_rx_overflow = stop_flag;
        m.autostart_packet_receive = true;
        CQzBus& bus = qzbus_test::one_chip_bus(m, 1);
        CQzBusPort& port = *bus.devices[0]->ports[0];
        CQzBusPortParams params;
        params.rx_buffer_size = 8;
        params.data_rate = 8 * 66 * 4;  // four bytes a cycle
        port.SetParams(params);
        CEthernetIpStream stream;
        Packet_source source;
        source.Add(&stream, {make_packet(64, 1)});
        SetStreamPacketSource(&source);
        port.connections.UseRxStreams();
        port.connections.rx_streams.AddStream(&stream);
        m.BindToSimulator(&d);
        bool went_on = true;
        for (uint32_t k = 0; k < 4; ++k)
            went_on = m.Clock(k, 2 * k) && went_on;
        SetStreamPacketSource(nullptr);
        ErrorReporter().SetBox(old);
        EXPECT_EQ(went_on, !stop_flag);
        EXPECT_GT(port.GetStats().rx_overflows, 0u);
        ASSERT_FALSE(seen.texts.empty());
        EXPECT_EQ(seen.texts[0], "Receive buffer overflow on Port 0 in Device 0.\nSimulation halted.");
    }
}

// With all logging options on a record holds the frame number, the start
// and end cycles and the bytes in groups of four; closing between packets
// reopens for appending without a second header; clearing while logging
// is off leaves the file until the next record starts it anew.
TEST_F(QzBusSim, LogRecordsAreByteExactAndReopenWithoutASecondHeader)
{
    CQzBusPortLog log;
    log.SetHeader(1, 0, true);
    log.SetFileName(dir + "tx.log");
    log.SetEnabled(true);
    CQzBusLoggingOptions all{true, true, true};
    log.ApplyLoggingOptions(all);
    const uint8_t nine[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    log.StartPacket(120, 1);
    log.AppendBytes(9, nine);
    log.EndPacket(135);
    log.CloseFile();
    log.StartPacket(20000, 1234);
    log.AppendBytes(2, nine);
    log.EndPacket(20001);
    log.CloseFile();
    EXPECT_EQ(read_file(dir + "tx.log"), "Packets transmitted by QNV to Port 1 on Device 0\r\n"
                                         "  1  120  135 01020304 05060708 09\r\n"
                                         "1234 20000 20001 0102\r\n");

    CQzBusLoggingOptions bytes_only{true, false, false};
    log.ApplyLoggingOptions(bytes_only);
    log.StartPacket(1, 1);
    log.AppendBytes(4, nine);
    log.EndPacket(2);
    log.CloseFile();
    // Frame numbers and cycle times off: the bytes text and CR LF only.
    EXPECT_TRUE(read_file(dir + "tx.log").ends_with("20001 0102\r\n01020304 \r\n"));

    log.ApplyLoggingOptions(CQzBusLoggingOptions());
    const std::string before = read_file(dir + "tx.log");
    log.Clear();
    EXPECT_EQ(read_file(dir + "tx.log"), before);
    log.ApplyLoggingOptions(bytes_only);
    log.StartPacket(1, 1);
    log.AppendBytes(1, nine);
    log.EndPacket(2);
    log.CloseFile();
    EXPECT_EQ(read_file(dir + "tx.log"), "Packets transmitted by QNV to Port 1 on Device 0\r\n01\r\n");
}

TEST_F(QzBusSim, UnopenableLogDropsTheRecordAndTriesAgain)
{
    CQzBusPortLog log;
    log.SetHeader(0, 0, false);
    log.SetFileName(dir + "missing/rx.log");
    log.SetEnabled(true);
    log.ApplyLoggingOptions(CQzBusLoggingOptions{true, false, false});
    log.StartPacket(1, 1);
    log.AppendWord(1, 0xAB);
    log.EndPacket(2);
    std::filesystem::create_directories(dir + "missing");
    log.StartPacket(3, 2);
    log.AppendWord(1, 0xCD);
    log.EndPacket(4);
    log.CloseFile();
    EXPECT_EQ(read_file(dir + "missing/rx.log"), "Packets received by QNV from Port 0 on Device 0\r\ncd\r\n");
}

// Polling posts at the first call and then once the interval has passed,
// also while the device simulation is off (which leaves the buses alone).
TEST_F(QzBusSim, StatusPollingPostsAtTheFirstCallThenEveryInterval)
{
    int posts = 0;
    std::vector<uint32_t> posted_at;
    mgr.post_status = [&] { ++posts; };
    mgr.SetPollStatus(true);
    for (uint32_t cycle : {3u, 100u, 502u, 503u, 1003u}) {
        const int before = posts;
        EXPECT_TRUE(mgr.Clock(cycle, 0));
        if (posts != before)
            posted_at.push_back(cycle);
    }
    EXPECT_EQ(posted_at, (std::vector<uint32_t>{3, 503, 1003}));
}

// Only the device the ready decoding selected writes the ready bus, once a
// cycle, one bit per port; the others write nothing.
TEST_F(QzBusSim, OnlyThePolledDeviceDrivesTheReadyBus)
{
    Bus("", 2);
    dira.record_writes = true;
    mgr.StartPacketReceive();
    dira.Set("rdyctl_4_l", 1);
    dira.Set("rdyctl_l", 10);  // 16 + 10: receive-ready flags of device 1
    for (uint32_t k = 0; k < 3; ++k) {
        dira.writes.clear();
        Cycle(k, 15);
    }
    std::vector<std::pair<std::string, uint32_t>> ready;
    for (const auto& w : dira.writes)
        if (w.first == "qzbus_sim_rdybus")
            ready.push_back(w);
    // Device 1's three ports have nothing to receive: all bits clear.
    EXPECT_EQ(ready, (std::vector<std::pair<std::string, uint32_t>>{{"qzbus_sim_rdybus", 0}}));
    EXPECT_EQ(mgr.buses[0]->RxReadyDevice(), 1);
}

// Fast ports drive fast_rx1 and fast_rx2 in port order; a third fast port
// has no line.
TEST_F(QzBusSim, FastPortsDriveTheirLinesInOrder)
{
    CQzBus& bus = Bus("", 1);
    for (auto& port : bus.devices[0]->ports)
        port->params.fast_port = true;
    mgr.autostart_packet_receive = true;
    mgr.PrepareDeviceSim(&dira);
    dira.record_writes = true;
    Cycle(0, 15);
    std::vector<std::string> lines;
    for (const auto& w : dira.writes)
        if (w.first.starts_with("fast_rx"))
            lines.push_back(w.first);
    EXPECT_EQ(lines, (std::vector<std::string>{"fast_rx1", "fast_rx2"}));
    EXPECT_EQ(bus.devices[0]->ports[2]->fast_index, 3);
}

// Disable after one transmitted packet: the port's transmit-ready bit goes
// to 0 for good, but it still takes what the chip sends it.
TEST_F(QzBusSim, DisabledTransmitSideStillCaptures)
{
    CQzBus& bus = Bus("", 1);
    CQzBusPort& port = *bus.devices[0]->ports[0];
    CQzBusPortSimOptions o = port.sim_options;
    o.SetDisableAfterTx(1);
    port.ApplySimOptions(o);
    mgr.PrepareDeviceSim(&dira);
    EXPECT_TRUE(port.TxReadyBit());
    dira.Set("fbe_hi_l", 0xF);  // four bytes a word
    dira.Set("fbe_lo_l", 0x0);
    Cycle(0, 0);  // transmit select of device 0, seen a cycle later
    dira.Set("sop", 1);
    dira.Set("eop", 1);
    Cycle(1, 0);
    Cycle(2, 0);
    EXPECT_FALSE(port.TxReadyBit());
    const CQzBusPortStats s = port.GetStats();
    EXPECT_EQ(s.packets_transmitted, 2u);
    EXPECT_EQ(s.bytes_transmitted, 8u);
    EXPECT_EQ(stops.texts,
              (std::vector<std::string>{"Port 0 on device 0 is being disabled because\nthe QNV sent the "
                                        "next 1 packets to this port."}));
    std::string title;
    port.GetTitle(title);
    EXPECT_EQ(title, "Port 0 on device 0 ");
    bus.devices[0]->template_name = "Quad";
    port.GetTitle(title);
    EXPECT_EQ(title, "Port 0 on device 0 (Quad)");
}

// A port's stop after 2 received packets: the second finished packet shows
// the message and stops the run; the count starts again, so the fourth
// stops it too.
TEST_F(QzBusSim, PortStopAfterReceivingTwoPackets)
{
    CQzBus& bus = Bus("", 1);
    mgr.SetRunUnbounded(true);
    mgr.autostart_packet_receive = true;
    CQzBusPort& port = *bus.devices[0]->ports[0];
    CQzBusPortSimOptions o = port.sim_options;
    o.SetStopAfterRx(2);
    port.ApplySimOptions(o);
    CEthernetIpStream stream;
    Packet_source source;
    source.Add(&stream, {make_packet(12, 1), make_packet(3, 2)});
    SetStreamPacketSource(&source);
    port.connections.UseRxStreams();
    port.connections.rx_streams.AddStream(&stream);
    mgr.PrepareDeviceSim(&dira);
    std::vector<uint32_t> stopped_after;
    uint32_t cycle = 0;
    for (uint32_t packet = 1; packet <= 4; ++packet) {
        // Selected long enough for a packet and its status cycle, then not.
        for (int k = 0; k < 5; ++k)
            Cycle(cycle++, 1);
        bool went_on = true;
        for (int k = 0; k < 3; ++k)
            went_on = Cycle(cycle++, 15) && went_on;
        if (!went_on)
            stopped_after.push_back(port.GetStats().packets_received);
    }
    SetStreamPacketSource(nullptr);
    EXPECT_EQ(stopped_after, (std::vector<uint32_t>{2, 4}));
    ASSERT_EQ(stops.texts.size(), 2u);
    EXPECT_EQ(stops.texts[0],
              "The simulation is being stopped because the QNV\nreceived the next 2 packets from "
              "port 0 on device 0.");
}

// Two buses whose stop counts are reached in the same cycle: both are
// clocked, both show their message, the run stops once.
TEST_F(QzBusSim, TwoBusesStoppingInOneCycle)
{
    add_chip_pins(dira);
    mgr.stop_box = &stops;
    mgr.SetDeviceSimEnabled(true);
    mgr.SetRunUnbounded(true);
    mgr.autostart_packet_receive = true;
    CEthernetIpStream stream;
    Packet_source source;
    source.Add(&stream, {make_packet(5, 1)});
    SetStreamPacketSource(&source);
    for (const char* name : {"b1", "b2"}) {
        CQzBus* bus = mgr.AddBus(std::make_unique<CQzBus>(name));
        auto device = std::make_unique<CQzBusDevice>(bus);
        device->SetDeviceParams(CQzBusDeviceParams());
        device->ports[0]->connections.UseRxStreams();
        device->ports[0]->connections.rx_streams.AddStream(&stream);
        bus->AddDevice(std::move(device));
        bus->SetStopAfterRx(1);
    }
    mgr.BindToSimulator(&dira);
    std::vector<uint32_t> stops_at;
    for (uint32_t k = 0; k < 10; ++k)
        if (!Cycle(k, k < 5 ? 1 : 15))
            stops_at.push_back(k);
    SetStreamPacketSource(nullptr);
    EXPECT_EQ(stops_at.size(), 1u);
    EXPECT_EQ(stops.texts,
              (std::vector<std::string>{
                  "The simulation is being stopped because the QNV\nreceived 1 packets from ZE rav b1.",
                  "The simulation is being stopped because the QNV\nreceived 1 packets from ZE rav b2."}));
}

TEST_F(QzBusSim, RatesBeforeTheFirstPacketAreZeroInEveryUnit)
{
    CQzBus& bus = Bus("", 2);
    mgr.PrepareDeviceSim(&dira);
    for (int units = 1; units <= 4; ++units) {
        EXPECT_EQ(bus.GetRxRate(units), 0.0f) << units;
        EXPECT_EQ(bus.GetTxRate(units), 0.0f) << units;
        EXPECT_EQ(bus.devices[1]->ports[2]->GetRxRate(units), 0.0f) << units;
    }
}

// The receive engine on a bidirectional bus: a 12-byte packet goes out as
// 8 bytes (enables 0 and 0) and 4 bytes (low 0, high 15) with its end, then
// one status cycle (256, enables 15).
TEST_F(QzBusSim, TwelveBytePacketOnTheSixtyFourBitBus)
{
    CQzBus& bus = Bus("", 1);
    mgr.SetRunUnbounded(true);
    mgr.autostart_packet_receive = true;
    CQzBusPort& port = *bus.devices[0]->ports[0];
    CEthernetIpStream stream;
    Packet_source source;
    const qzbus_test::Packet p = make_packet(12, 3);
    source.Add(&stream, {p});
    SetStreamPacketSource(&source);
    port.connections.UseRxStreams();
    port.connections.rx_streams.AddStream(&stream);
    mgr.PrepareDeviceSim(&dira);
    struct Seen {
        uint32_t lo, hi, be_lo, be_hi, sop, eop;
    };
    std::vector<Seen> seen;
    // Device 0 selected for receive (portctl 1) from cycle 0: the engine
    // runs from cycle 2 on.
    for (uint32_t k = 0; k < 5; ++k) {
        Cycle(k, 1);
        if (k >= 2)
            seen.push_back({dira.Get("qzbus_sim_fdat_lo"), dira.Get("qzbus_sim_fdat_hi"),
                            dira.Get("qzbus_sim_fbe_lo_l"), dira.Get("qzbus_sim_fbe_hi_l"),
                            dira.Get("qzbus_sim_sop"), dira.Get("qzbus_sim_eop")});
    }
    SetStreamPacketSource(nullptr);
    auto word = [&](int i) {
        return uint32_t{p[i]} << 24 | uint32_t{p[i + 1]} << 16 | uint32_t{p[i + 2]} << 8 | p[i + 3];
    };
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].lo, word(0));
    EXPECT_EQ(seen[0].hi, word(4));
    EXPECT_EQ(seen[0].be_lo + seen[0].be_hi, 0u);
    EXPECT_EQ(seen[0].sop, 1u);
    EXPECT_EQ(seen[0].eop, 0u);
    EXPECT_EQ(seen[1].lo, word(8));
    EXPECT_EQ(seen[1].be_lo, 0u);
    EXPECT_EQ(seen[1].be_hi, 15u);
    EXPECT_EQ(seen[1].eop, 1u);
    EXPECT_EQ(seen[1].sop, 0u);
    EXPECT_EQ(seen[2].lo, 256u);
    EXPECT_EQ(seen[2].be_lo, 15u);
    EXPECT_EQ(seen[2].be_hi, 15u);
    EXPECT_EQ(seen[2].eop, 0u);
    // Deselected after its status cycle (the select is seen two cycles
    // late), the packet counts.
    for (uint32_t k = 5; k <= 7; ++k)
        Cycle(k, 15);
    EXPECT_EQ(port.GetStats().packets_received, 1u);
    EXPECT_EQ(port.GetStats().bytes_received, 12u);
    EXPECT_EQ(bus.PacketsReceived(), 1u);
    EXPECT_GT(bus.GetRxRate(kRateMbps), 0.0f);
    EXPECT_EQ(bus.GetRxRate(1), 0.0f);
}

}  // namespace
