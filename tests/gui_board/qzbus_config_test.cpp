// The records around the device simulation: port parameters and their
// template form, the stream sets' packet orders, the editable copies of a
// bus's devices, connections and options and how they are applied back.
#include "gui/board/qzbus_config.h"
#include "gui/board/template_file.h"

#include "board_fixture.h"
#include "four_port_bus.h"
#include "qzbus_session.h"

namespace {

using qzbus_test::Packet;
using QzBusRecords = BoardFixture;

// Pins the default port parameters first, then writes a changed record to a template file and
// reads it into a fresh one. Whole-record equality at the end stands for a field-by-field check of
// the save and load pair.
TEST_F(QzBusRecords, PortParametersThroughATemplate)
{
    // For the buffers and the ready thresholds only the receive and transmit sums are pinned, 512
    // and 128, so the split between the two sides can change without failing here.
    const CQzBusPortParams defaults;
    EXPECT_EQ(defaults.data_rate, 100);
    EXPECT_EQ(defaults.rx_buffer_size + defaults.tx_buffer_size, 512);
    EXPECT_EQ(defaults.rx_rdy_threshold + defaults.tx_rdy_threshold, 128);
    EXPECT_EQ(defaults.tx_send_threshold, 128);
    EXPECT_EQ(defaults.rx_interpacket_time, 1000);
    EXPECT_EQ(defaults.max_tx_packets, 2);
    EXPECT_FALSE(defaults.fast_port);
    EXPECT_TRUE(defaults.txrdy_off_when_sel);
    EXPECT_EQ(defaults.extra_packet_bytes, 0);

    // Each value set below differs from its default, for example 1000 against 100 for the data
    // rate and 2048 against a buffer total of 512. A field lost on the way would therefore come
    // back as its default and show up in the comparison.
    CQzBusPortParams p;
    p.data_rate = 1000;
    p.rx_buffer_size = 2048;
    p.max_tx_packets = 7;
    p.fast_port = true;
    p.txrdy_off_when_sel = false;
    p.extra_packet_bytes = 8;
    {
        // The writer has a block of its own, so it is closed and destroyed before the same path is
        // opened for reading.
        CTemplateFile out;
        ASSERT_TRUE(out.Open(dir + "d.fgt", CTemplateFile::kQzBusDevice, CTemplateFile::kWrite));
        out.BeginSection("Port");
        SavePortParamsToTemplate(p, out);
        out.EndSection();
        ASSERT_TRUE(out.Close());
    }
    CTemplateFile in;
    ASSERT_TRUE(in.Open(dir + "d.fgt", CTemplateFile::kQzBusDevice, CTemplateFile::kRead));
    // The load call takes no section name: it reads from the section the file stands in, so the
    // section has to be entered first.
    ASSERT_TRUE(in.EnterSection("Port"));
    CQzBusPortParams back;
    ASSERT_TRUE(LoadPortParamsFromTemplate(back, in));
    EXPECT_EQ(back, p);
}

// Feeds the load with hand-written text instead of the output of the save, to fix which keys may
// be absent and how odd flag values are read.
TEST_F(QzBusRecords, PortParameterTemplatesOfOtherTimes)
{
    // The header's file type has to suit the kind passed to Open. The text ends with the Port
    // section open; the loop adds the keys and the closing line.
    const std::string head =
        "#Begin File Header\nFile Type=FTYPE_QZBUS_DEVICE_TEMPLATE\n#End File Header\n#Begin Port\n";
    // The keys common to all cases, numbered 1 to 8 so that a value read from the wrong key is
    // recognisable. The last one, TxMaxPackets=8, is what the loop checks.
    const std::string ten = "RxBufferSize=1\nTxBufferSize=2\nDataRate=3\nRxRdyThreshold=4\nTxRdyThreshold=5\n"
                            "TxSendThreshold=6\nRxInterPktTime=7\nTxMaxPackets=8\n";
    struct Case {
        const char* name;
        std::string flags;
        bool loads;
        bool fast;
        int extra;
    };
    // A missing ExtraPacketBytes is accepted and gives 0, while a missing TxRdyOffWhenSel makes
    // the load fail. FastPort counts as set for 1 but not for 2. The last two values of the
    // failing row are never compared.
    const Case cases[] = {
        {"before extra bytes", "FastPort=1\nTxRdyOffWhenSel=0\n", true, true, 0},
        {"fast port 2", "FastPort=2\nTxRdyOffWhenSel=1\nExtraPacketBytes=4\n", true, false, 4},
        {"no TxRdyOffWhenSel", "FastPort=1\n", false, true, 0},
    };
    for (const Case& c : cases) {
        WriteText("t.fgt", head + ten + c.flags + "#End Port\n");
        CTemplateFile in;
        ASSERT_TRUE(in.Open(dir + "t.fgt", CTemplateFile::kQzBusDevice, CTemplateFile::kRead));
        ASSERT_TRUE(in.EnterSection("Port"));
        CQzBusPortParams p;
        // Preset to a value no case expects: in the first case the key is absent, so the expected
        // 0 proves that the load assigns the field rather than leaving it alone.
        p.extra_packet_bytes = 99;
        EXPECT_EQ(LoadPortParamsFromTemplate(p, in), c.loads) << c.name;
        // After a failed load nothing is assumed about what the record holds.
        if (!c.loads)
            continue;
        EXPECT_EQ(p.max_tx_packets, 8) << c.name;
        EXPECT_EQ(p.fast_port, c.fast) << c.name;
        EXPECT_EQ(p.extra_packet_bytes, c.extra) << c.name;
    }
}

// Two streams of 3 and 2 frames: the order of the packets a port sends.
TEST_F(QzBusRecords, StreamSetOrders)
{
    CEthernetIpStream a;
    CAtmStream b;
    std::vector<Packet> a_packets = {{0xA1}, {0xA2}, {0xA3}};
    std::vector<Packet> b_packets = {{0xB1}, {0xB2}};
    qzbus_test::Packet_source source;
    // The source finds packets by the stream's address, so the sets below must be given these same
    // two objects.
    source.Add(&a, a_packets);
    source.Add(&b, b_packets);
    SetStreamPacketSource(&source);
    struct Case {
        int order;
        // Counts packets across the whole set, not within one stream: 4 skips the three packets of
        // the first stream and starts at 0xB1.
        int first;  // 1-based
        std::vector<int> sent;
        const char* text;
    };
    // Six packets are drawn from a set of five, so the sixth shows the wrap to the start. A start
    // of 9 lies beyond the five packets; sending then begins with the fifth, 0xB2, though the text
    // still says 9. Interleaved and sequential from 1 expect the same bytes here, and only the
    // text tells them apart.
    const Case cases[] = {
        {CQzBusPortStreams::kSequential,
         1,
         {0xA1, 0xA2, 0xA3, 0xB1, 0xB2, 0xA1},
         "[Sequential, starting at 1]"},
        {CQzBusPortStreams::kInterleaved,
         1,
         {0xA1, 0xA2, 0xA3, 0xB1, 0xB2, 0xA1},
         "[Interleaved , starting at 1]"},
        {CQzBusPortStreams::kSequential,
         4,
         {0xB1, 0xB2, 0xA1, 0xA2, 0xA3, 0xB1},
         "[Sequential, starting at 4]"},
        {CQzBusPortStreams::kSequential, 9, {0xB2, 0xA1, 0xA2}, "[Sequential, starting at 9]"},
    };
    for (const Case& c : cases) {
        // A new set for each case, so that no position or order carries over from the case before.
        CQzBusPortStreams set;
        set.AddStream(&a);
        set.AddStream(&b);
        EXPECT_FALSE(set.AddStream(&a));  // once only
        if (c.order == CQzBusPortStreams::kInterleaved)
            set.SetInterleaved(c.first);
        else
            set.SetSequential(c.first);
        EXPECT_EQ(set.GetOrderText(), c.text);
        uint32_t handle = 0;
        // Fills in the handle that the later calls need, so it must come before them. The 700
        // given here is the interpacket time read back next.
        ASSERT_TRUE(set.InitializeRxPort(0, 0, CQzBusPortInitParams{100, 700, 66}, handle));
        EXPECT_EQ(set.GetInterpacketTime(handle), 700u);
        std::vector<int> sent;
        for (size_t k = 0; k < c.sent.size(); ++k) {
            uint8_t byte = 0;
            bool end = false;
            ASSERT_TRUE(set.GetNextByte(handle, 0, byte, end));
            // Each packet is a single byte, so every byte also ends its packet and one call yields
            // one packet.
            EXPECT_TRUE(end);
            sent.push_back(byte);
        }
        EXPECT_EQ(sent, c.sent) << c.text;
    }
    // The registered pointer refers to a local object, so it is withdrawn before that object goes
    // out of scope.
    SetStreamPacketSource(nullptr);
    CQzBusPortStreams random;
    // The order is set directly, since only the text is of interest: a random order names no
    // starting packet.
    random.order = CQzBusPortStreams::kRandom;
    EXPECT_EQ(random.GetOrderText(), "[Random]");
}

// The dialog deleted device 1 of 0, 1, 2 and added one: the bus deletes
// device 1, gives the old devices 0 and 2 the numbers 0 and 1 the copies
// were renumbered to, and appends the new device with its ports.
TEST_F(QzBusRecords, DeviceConfigurationAppliedBack)
{
    CQzBusMgr mgr(nullptr);
    CQzBus& bus = qzbus_test::one_chip_bus(mgr, 1);
    // The helper has already made device 0 with one port; devices 1 and 2 get two ports each.
    for (int d = 1; d < 3; ++d) {
        auto device = std::make_unique<CQzBusDevice>(&bus);
        device->device_number = d;
        CQzBusDeviceParams params;
        params.num_ports = 2;
        device->SetDeviceParams(params);
        bus.AddDevice(std::move(device));
    }
    // Kept to compare identity after the apply: surviving devices must be the same objects, not
    // rebuilt ones. The bus owns them.
    CQzBusDevice* first = bus.devices[0].get();
    CQzBusDevice* third = bus.devices[2].get();
    CQzBusConfigInfo config;
    config.InitFromBus(bus);
    ASSERT_EQ(config.devices.size(), 3u);
    config.RemoveDevice(config.devices[1].get());
    // Removal closes the gap in the copies at once, so the copy of old device 2 now carries number
    // 1.
    EXPECT_EQ(config.devices[1]->device_number, 1);
    config.devices[1]->ports[0].params.data_rate = 1000;
    auto added = std::make_unique<CQzBusDeviceConfigInfo>();
    added->device_number = 2;
    added->template_name = "Octal";
    added->params.num_ports = 3;
    added->params.port_params.data_rate = 10;
    // Builds the ports from the parameters, so the port count and data rate are set before it, and
    // a port can be named only after it.
    added->CreatePorts();
    added->ports[2].name = "last";
    config.devices.push_back(std::move(added));

    // The copy now numbered 1 must reach old device 2, not old device 1, so its current number
    // alone cannot tell which device it belongs to.
    ApplyDeviceConfig(bus, config);
    ASSERT_EQ(bus.devices.size(), 3u);
    EXPECT_EQ(bus.devices[0].get(), first);
    EXPECT_EQ(bus.devices[1].get(), third);
    EXPECT_EQ(bus.devices[1]->device_number, 1);
    EXPECT_EQ(bus.devices[1]->ports[0]->params.data_rate, 1000);
    const CQzBusDevice& made = *bus.devices[2];
    EXPECT_EQ(made.device_number, 2);
    EXPECT_EQ(made.template_name, "Octal");
    ASSERT_EQ(made.ports.size(), 3u);
    EXPECT_EQ(made.ports[2]->params.data_rate, 10);
    EXPECT_EQ(made.ports[2]->name, "last");
    EXPECT_EQ(made.bus, &bus);
}

// Edits a copy of the bus's connections and checks that the live port changes only at the apply.
// It also covers how a plug-in path is resolved against a folder.
TEST_F(QzBusRecords, ConnectionCopiesAndPlugInPaths)
{
    CQzBusMgr mgr(nullptr);
    CQzBus& bus = qzbus_test::one_chip_bus(mgr, 1);
    CQzBusPort& port = *bus.devices[0]->ports[0];
    CEthernetIpStream s;
    port.connections.rx_streams.AddStream(&s);
    port.connections.rx_streams.SetInterleaved(2);

    CQzBusConnections copy;
    copy.InitFromBus(bus);
    CQzBusPortConnections& c = copy.devices[0].ports[0];
    c.SetRxDll("./plug/rx.so", dir);
    c.UseRxStreams();  // keeps the path, receives from the streams
    c.rx_streams.SetSequential(1);
    EXPECT_EQ(c.rx_dll.GetAbsolutePath(), dir + "plug/rx.so");
    EXPECT_FALSE(c.rx_from_dll);
    EXPECT_TRUE(c.rx_connected);
    // Not applied (the dialog cancelled): the port is as it was.
    EXPECT_FALSE(port.connections.rx_connected);
    EXPECT_EQ(port.connections.rx_streams.order, CQzBusPortStreams::kInterleaved);
    // Takes no bus: the copy itself leads back to the ports it was made from, so the bus must
    // still exist at this point.
    copy.Apply();
    EXPECT_TRUE(port.connections.rx_connected);
    EXPECT_EQ(port.connections.rx_streams.order, CQzBusPortStreams::kSequential);
    // The set holds pointers, so the port ends up with the same stream object and not a duplicate
    // of it.
    EXPECT_EQ(port.connections.rx_streams.streams, std::vector<CDataStream*>{&s});

    c.SetTxDll("", dir);
    EXPECT_EQ(c.tx_dll.GetAbsolutePath(), "");
    EXPECT_EQ(c.tx_dll.GetRelativePath(), "");
}

// Option copies: the bus's stop counts and every port's options come back
// through the apply; a changed count reloads the packets left.
TEST_F(QzBusRecords, SimulationOptionCopies)
{
    CQzBusMgr mgr(nullptr);
    CQzBus& bus = qzbus_test::one_chip_bus(mgr, 2);
    CQzBusPort& port = *bus.devices[0]->ports[1];
    EXPECT_TRUE(port.sim_options.rx_enabled);
    // The default log names are built from the device and port numbers, here device 0 and port 1.
    EXPECT_EQ(port.sim_options.tx_log_file, "TxDev0Port1.log");
    EXPECT_EQ(port.sim_options.rx_log_file, "RxDev0Port1.log");

    CQzBusSimOptions copy;
    copy.InitFromBus(bus);
    copy.stop_after_rx = true;
    copy.rx_stop_count = 2;
    // This limit of 5 belongs to the port and is separate from the bus's count of 2 above; both
    // must survive the apply side by side.
    copy.devices[0].ports[1].SetDisableAfterRx(5);
    copy.devices[0].ports[1].SetTxLogFile("out.log");
    copy.devices[0].ports[1].write_tx_log = false;  // switched off: the name stays
    bus.ApplySimOptions(copy);
    EXPECT_TRUE(bus.stop_after_rx);
    EXPECT_EQ(bus.rx_stop_count, 2);
    EXPECT_TRUE(port.sim_options.disable_after_rx);
    EXPECT_FALSE(port.sim_options.stop_after_rx);
    EXPECT_EQ(port.sim_options.rx_count, 5);
    EXPECT_EQ(port.TxLog().FileName(), "out.log");
    // Two packets then stop, as the bus's new count says.
    bus.OnRxPacket();
    EXPECT_FALSE(bus.StopRequested());
    bus.OnRxPacket();
    EXPECT_TRUE(bus.StopRequested());
}

// Each side's limit is one of stop, disable or none; clearing it keeps the
// count for the next choice.
TEST_F(QzBusRecords, PortLimitsAreOneChoiceAndClearingKeepsTheCount)
{
    CQzBusPortSimOptions o;
    // The two sides get different counts, 7 and 9, so that a mix-up between them would show.
    o.SetStopAfterRx(7);
    o.SetDisableAfterTx(9);
    o.ClearRxLimit();
    o.ClearTxLimit();
    EXPECT_FALSE(o.stop_after_rx || o.disable_after_rx || o.stop_after_tx || o.disable_after_tx);
    EXPECT_EQ(o.rx_count, 7);
    EXPECT_EQ(o.tx_count, 9);
    // Making a new choice replaces the kept count, so 7 becomes 3.
    o.SetDisableAfterRx(3);
    EXPECT_TRUE(o.disable_after_rx);
    EXPECT_FALSE(o.stop_after_rx);
    EXPECT_EQ(o.rx_count, 3);
}

// What the port summary reads of a device and its ports: titles, the
// connected sides, and the chip's selection of the cycle.
TEST_F(QzBusRecords, PortTitlesConnectionsAndTheChipsSelection)
{
    CQzBusMgr mgr(nullptr);
    CQzBus& bus = qzbus_test::one_chip_bus(mgr, 2);
    CQzBusDevice& device = *bus.devices[0];
    // Changed after the ports were made: the port has to ask its device for the number instead of
    // keeping its own.
    device.device_number = 3;
    CQzBusPort& port = *device.ports[1];
    EXPECT_EQ(port.GetDeviceNumber(), 3);
    // Without a template name the title still ends in a blank, and the comparison is exact.
    EXPECT_EQ(port.GetTitle(), "Port 1 on device 3 ");
    device.template_name = "gigabit";
    EXPECT_EQ(port.GetTitle(), "Port 1 on device 3 (gigabit)");
    EXPECT_EQ(port.connections.GetRxConnection(), nullptr);
    port.connections.UseRxStreams();
    port.connections.rx_connected = true;
    EXPECT_EQ(port.connections.GetRxConnection(), &port.connections.rx_streams);
    EXPECT_FALSE(port.connections.IsTxDllReady());
    EXPECT_EQ(port.connections.GetTxConnection(), nullptr);

    qzbus_test::FourPortBus four;
    CQzBusDevice& d = *four.bus->devices[0];
    for (int i = 0; i < 1100; ++i)
        four.Cycle();
    // Past the first 1024 cycles the chip selects port 1 on every other
    // cycle, for both directions.
    bool tx_seen = false, rx_seen = false;
    // Selection comes on alternate cycles, so a single cycle could miss it. The flags gather over
    // four cycles, which makes the starting phase irrelevant.
    for (int i = 0; i < 4; ++i) {
        four.Cycle();
        tx_seen = tx_seen || d.IsSelectedForTx();
        rx_seen = rx_seen || d.IsSelectedForRx();
    }
    EXPECT_TRUE(tx_seen);
    EXPECT_TRUE(rx_seen);
    EXPECT_EQ(d.TxPortIndex(), 1);
    EXPECT_EQ(d.RxPortIndex(), 1);
}

}  // namespace
