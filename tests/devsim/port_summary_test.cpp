#include "devsim_fixture.h"

#include "gui/board/devsim/port_summary.h"

#include <gtest/gtest.h>

namespace {

class PortSummary : public DevSimFixture {};

CPortSumPortItemData& PortRow(CPortSummaryModel& m, size_t row)
{
    return *static_cast<CPortSumPortItemData*>(m.Rows().at(row).get());
}

}  // namespace

// Two devices of two ports: six rows in tree order, the first port first
// selected; a device goes by its template's name when it has one.
TEST_F(PortSummary, RowsFollowTheBusAndDevicesShowTheirNames)
{
    CQzBus& bus = MakeBus("b", {2, 2});
    bus.devices[1]->template_name = "MAC1";
    CPortSummaryModel m;
    m.SetBus(&bus);
    ASSERT_EQ(m.Rows().size(), 6u);
    std::vector<std::string> titles;
    for (const auto& r : m.Rows())
        titles.push_back(r->Title());
    EXPECT_EQ(titles, (std::vector<std::string>{"Device 0", "Port 0", "Port 1", "Device 1 (MAC1)", "Port 0",
                                                "Port 1"}));
    EXPECT_EQ(m.FirstPortRow(), 1);
    EXPECT_FALSE(m.Rows()[0]->DrawsColumn(kColRxFill));
    EXPECT_TRUE(m.Rows()[0]->DrawsColumn(kColReceived));
    EXPECT_TRUE(m.Rows()[1]->DrawsColumn(kColSelected));
    CQzBus& empty = MakeBus("e", {});
    m.SetBus(&empty);
    EXPECT_EQ(m.FirstPortRow(), -1);
    m.SetBus(nullptr);
    EXPECT_TRUE(m.Rows().empty());
}

// Buffer cells give the fill and its share of the buffer's size; the first
// update after the rows were made marks nothing, a later change is marked.
TEST_F(PortSummary, BufferFillsAndChangedMarks)
{
    CQzBus& bus = MakeBus("b", {1});
    Bind();
    CPortSummaryModel m;
    m.SetBus(&bus);
    CQzBusPort& port = *bus.devices[0]->ports[0];
    const std::vector<uint8_t> bytes(255, 0x5a);
    port.RxBuffer().PutBytes(64, bytes.data(), false);
    m.UpdateValues(kRateMbps);
    CPortSumPortItemData& row = PortRow(m, 1);
    EXPECT_EQ(row.ColumnText(kColRxFill), "64 [25%]");
    EXPECT_EQ(row.ColumnText(kColTxFree), "256 [100%]");
    for (int c = kColSelected; c <= kColTxRate; ++c)
        EXPECT_FALSE(row.ColumnChanged(c)) << c;
    port.RxBuffer().PutBytes(191, bytes.data(), true);
    m.UpdateValues(kRateMbps);
    EXPECT_EQ(row.ColumnText(kColRxFill), "255 [99%]");
    EXPECT_TRUE(row.ColumnChanged(kColRxFill));
    EXPECT_FALSE(row.ColumnChanged(kColTxFill));
    m.UpdateValues(kRateMbps);
    EXPECT_FALSE(row.ColumnChanged(kColRxFill));
    // A buffer of no size shows no share.
    port.params.tx_buffer_size = 0;
    EXPECT_EQ(row.ColumnText(kColTxFill), "0 [0%]");
    // A run without bounds has no buffers to show, and no ready boxes.
    mgr.SetRunUnbounded(true);
    for (int c : {kColRxFill, kColTxFill, kColTxFree}) {
        EXPECT_EQ(row.ColumnText(c), "Unbounded") << c;
        EXPECT_FALSE(row.Indicator(c)) << c;
    }
}

TEST_F(PortSummary, RatesShowDecimalsBelowTenThousand)
{
    const std::pair<float, const char*> cases[] = {{12345.678f, "12346"},
                                                   {12.3456f, "12.35"},
                                                   {9999.994f, "9999.99"},
                                                   {10000.0f, "10000"},
                                                   {0.0f, "0.00"}};
    for (const auto& [rate, text] : cases)
        EXPECT_EQ(FormatRate(rate), text) << rate;
}

// A port the chip addresses for receiving and transmitting at once (a
// unidirectional bus: receive by PORTCTL bits 1..0 and FPS, transmit by
// bits 3..2 and GPIO) shows "Rx,Tx"; the device's other port nothing.
TEST_F(PortSummary, SelectionShowsWhomTheChipAddresses)
{
    CQzBus& bus = MakeBus("b", {2, 2, 2}, 0x100);
    Bind();
    dira.Set("rdyctl_4_l", 0);
    dira.Set("portctl_l", 2 | 2 << 2);
    dira.Set("gpio", 1 | 1 << 1);
    dira.Set("fps", 1);
    for (uint32_t c = 0; c < 3; ++c)
        Cycle(c);
    CPortSummaryModel m;
    m.SetBus(&bus);
    EXPECT_EQ(PortRow(m, 8).SelectedText(), "Rx,Tx");
    EXPECT_EQ(PortRow(m, 7).SelectedText(), "");
    EXPECT_EQ(PortRow(m, 1).SelectedText(), "");
    dira.Set("gpio", 0);
    for (uint32_t c = 3; c < 6; ++c)
        Cycle(c);
    EXPECT_EQ(PortRow(m, 8).SelectedText(), "Rx");
}

// The port status: the title, thresholds and sizes, and both buffers with
// N items a line, a packet's end counting as an item.
TEST_F(PortSummary, PortStatusShowsTheBuffersWithTheirPacketEnds)
{
    CQzBus& bus = MakeBus("b", {1});
    bus.devices[0]->template_name = "eth";
    Bind();
    CQzBusPort& port = *bus.devices[0]->ports[0];
    std::vector<uint8_t> packet(16);
    for (size_t i = 0; i < packet.size(); ++i)
        packet[i] = static_cast<uint8_t>(i);
    port.RxBuffer().PutBytes(14, packet.data(), true);
    port.RxBuffer().PutBytes(2, packet.data() + 14, false);
    port.TxBuffer().PutBytes(3, packet.data(), true);
    CPortStatusTexts texts;
    ReadPortStatus(&port, 15, texts);
    EXPECT_EQ(texts.title, "Port 0 on device 0 (eth)");
    EXPECT_EQ(texts.rx_buffer, "00 01 02 03 04 05 06 07 08 09 0a 0b 0c 0d **\r\n0e 0f ");
    EXPECT_EQ(texts.tx_buffer, "00 01 02 ** ");
    EXPECT_EQ(texts.tx_eops, "1");
    EXPECT_EQ(texts.rx_threshold, "64");
    EXPECT_EQ(texts.tx_send_threshold, "128");
    EXPECT_EQ(texts.tx_size, "256");
    ReadPortStatus(nullptr, 15, texts);
    EXPECT_EQ(texts.title, "No port selected");
    EXPECT_EQ(texts.rx_buffer, "");
    EXPECT_EQ(texts.rx_size, "");
}
