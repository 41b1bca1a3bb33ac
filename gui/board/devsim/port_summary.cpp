/*
 * Feeds a table of devices and ports with live counts, rates and buffer levels, and fills the
 * texts for one port's status. CPortSummaryModel builds one row per device followed by its ports,
 * and each UpdateValues pass samples them. The rows keep the sampled value and whether it changed,
 * and the column methods answer mostly from those samples. Selection, indicators, buffer sizes and
 * the unbounded state are read from the port at the time of the call.
 */
#include "gui/board/devsim/port_summary.h"

#include "gui/shell/core/strings.h"

#include <cstdio>

std::string FormatRate(float rate)
{
    // From 10000 upwards the decimals are dropped to keep the text short: 9999.5 gives "9999.50",
    // 10000 gives "10000".
    return Format(rate >= 10000 ? "%.0f" : "%.2f", static_cast<double>(rate));
}

const char* PortSummaryHeading(int column)
{
    // Indexed by column number, so the order must match the column constants. The 0 only fills the
    // place of column 0, which the test below answers with an empty heading.
    static const int ids[kPortSummaryColumns] = {0,
                                                 IDS_QZBUS_COL_SELECTED,
                                                 IDS_QZBUS_COL_RX_FULLNESS,
                                                 IDS_QZBUS_COL_TX_FULLNESS,
                                                 IDS_QZBUS_COL_TX_EMPTINESS,
                                                 IDS_QZBUS_COL_RECEIVED,
                                                 IDS_QZBUS_COL_RX_RATE,
                                                 IDS_QZBUS_COL_SENT,
                                                 IDS_QZBUS_COL_TX_RATE};
    if (column <= 0 || column >= kPortSummaryColumns)
        return "";
    return LoadString(ids[column]);
}

namespace {

// Compares before it overwrites: with 5 stored, a reading of 7 sets changed and stores 7, and
// another 7 clears it. The first reading never counts as a change, as there is nothing earlier to
// compare it with.
template <typename T>
void Take(T now, T& value, bool& changed, bool first)
{
    changed = now != value && !first;
    value = now;
}

}  // namespace

// Reads first_update_ but leaves it set; the device and port rows clear it themselves once all
// their values are taken.
void CPortSumItemData::TakeCountsAndRates(int received, int sent, float rx, float tx)
{
    Take(received, packets_received, packets_received_changed, first_update_);
    Take(rx, rx_rate, rx_rate_changed, first_update_);
    Take(sent, packets_sent, packets_sent_changed, first_update_);
    Take(tx, tx_rate, tx_rate_changed, first_update_);
}

bool CPortSumItemData::DrawsColumn(int column) const
{
    // Device rows have no buffers or selection of their own, so just the count and rate columns
    // are drawn; port rows widen this range.
    return column >= kColReceived && column <= kColTxRate;
}

std::string CPortSumItemData::ColumnText(int column) const
{
    switch (column) {
    case kColReceived: return Format("%d", packets_received);
    case kColRxRate: return FormatRate(rx_rate);
    case kColSent: return Format("%d", packets_sent);
    case kColTxRate: return FormatRate(tx_rate);
    default: return "";
    }
}

bool CPortSumItemData::ColumnChanged(int column) const
{
    switch (column) {
    case kColReceived: return packets_received_changed;
    case kColRxRate: return rx_rate_changed;
    case kColSent: return packets_sent_changed;
    case kColTxRate: return tx_rate_changed;
    default: return false;
    }
}

void CPortSumDeviceItemData::UpdateValues(int rate_units)
{
    TakeCountsAndRates(static_cast<int>(device->PacketsReceived()),
                       static_cast<int>(device->PacketsTransmitted()), device->GetRxRate(rate_units),
                       device->GetTxRate(rate_units));
    // Cleared last, because the calls above still need to know that this is the first pass.
    first_update_ = false;
}

std::string CPortSumDeviceItemData::Title() const
{
    std::string title = FormatId(IDS_QZBUS_DEVICE_N, device->device_number);
    if (!device->template_name.empty())
        title += " (" + device->template_name + ")";
    return title;
}

void CPortSumPortItemData::UpdateValues(int rate_units)
{
    // Each byte count is read once, so the fill and the free space shown come from the same
    // reading: with a size of 1000 and 300 bytes held, tx_fill is 300 and tx_free 700.
    const int rx = port->RxBuffer().ByteCount();
    const int tx = port->TxBuffer().ByteCount();
    Take(rx, rx_fill, rx_fill_changed, first_update_);
    Take(tx, tx_fill, tx_fill_changed, first_update_);
    Take(port->params.tx_buffer_size - tx, tx_free, tx_free_changed, first_update_);
    // One set of statistics supplies both packet counts, so they belong to the same moment.
    const CQzBusPortStats stats = port->GetStats();
    TakeCountsAndRates(static_cast<int>(stats.packets_received), static_cast<int>(stats.packets_transmitted),
                       port->GetRxRate(rate_units), port->GetTxRate(rate_units));
    first_update_ = false;
}

std::string CPortSumPortItemData::Title() const
{
    return FormatId(IDS_QZBUS_PORT_N, port->number);
}

bool CPortSumPortItemData::DrawsColumn(int column) const
{
    return column >= kColSelected && column <= kColTxRate;
}

bool CPortSumPortItemData::Unbounded() const
{
    // Each link from port to manager may be null; a port that lacks one is treated as bounded.
    const CQzBus* bus = port->device ? port->device->bus : nullptr;
    return bus && bus->manager && bus->manager->run_unbounded;
}

std::string CPortSumPortItemData::ColumnText(int column) const
{
    // Gives the value and its share of the buffer in whole percent, rounded down: 341 of 1024
    // becomes "341 [33%]". In an unbounded run a fixed text replaces both.
    auto buffer = [&](int value, int size) {
        if (Unbounded())
            return std::string(LoadString(IDS_QZBUS_UNBOUNDED));
        // A buffer of no size holds nothing: 0%.
        return Format("%d [%d%%]", value, size > 0 ? value * 100 / size : 0);
    };
    switch (column) {
    case kColSelected: return SelectedText();
    case kColRxFill: return buffer(rx_fill, port->params.rx_buffer_size);
    case kColTxFill: return buffer(tx_fill, port->params.tx_buffer_size);
    case kColTxFree: return buffer(tx_free, port->params.tx_buffer_size);
    // Counts and rates are handled the same way for both kinds of row, so the base class answers
    // for them.
    default: return CPortSumItemData::ColumnText(column);
    }
}

bool CPortSumPortItemData::ColumnChanged(int column) const
{
    // In an unbounded run the three buffer columns show a fixed text, so a change in the numbers
    // behind it is not reported. The test relies on these columns being next to each other.
    if (Unbounded() && column >= kColRxFill && column <= kColTxFree)
        return false;
    switch (column) {
    case kColRxFill: return rx_fill_changed;
    case kColTxFill: return tx_fill_changed;
    case kColTxFree: return tx_free_changed;
    default: return CPortSumItemData::ColumnChanged(column);
    }
}

std::string CPortSumPortItemData::SelectedText() const
{
    const CQzBusDevice* d = port->device;
    // The device keeps its receive and transmit selections apart, so one port can hold either or
    // both. The index counts only while the matching selection is active.
    const bool rx = d && d->IsSelectedForRx() && d->RxPortIndex() == port->number;
    const bool tx = d && d->IsSelectedForTx() && d->TxPortIndex() == port->number;
    if (rx && tx)
        return LoadString(IDS_QZBUS_SELECTED_RX_TX);
    if (rx)
        return LoadString(IDS_QZBUS_SELECTED_RX);
    if (tx)
        return LoadString(IDS_QZBUS_SELECTED_TX);
    return "";
}

bool CPortSumPortItemData::Indicator(int column) const
{
    if (Unbounded())
        return false;
    switch (column) {
    case kColRxFill: return port->RxEnabled() && port->RxReadyBit();
    case kColTxFill: {
        const CQzBusPortTxBuffer& tx = port->TxBuffer();
        // Any one of three conditions is enough: a transfer under way, more bytes than the send
        // threshold, or a complete packet waiting. With a threshold of 256, 256 bytes alone do not
        // light it but 257 do, and a shorter packet lights it once its end is in the buffer.
        return tx.Sending() || tx.ByteCount() > port->params.tx_send_threshold || tx.PacketEnds() > 0;
    }
    case kColTxFree: return port->TxReadyBit();
    default: return false;
    }
}

void CPortSummaryModel::SetBus(CQzBus* bus)
{
    // The rows point into the bus's devices and ports without owning them. Call this again after
    // devices or ports are added or removed, and with null before the bus goes away.
    bus_ = bus;
    rows_.clear();
    if (!bus)
        return;
    for (auto& d : bus->devices) {
        rows_.push_back(std::make_unique<CPortSumDeviceItemData>(d.get()));
        for (auto& p : d->ports)
            rows_.push_back(std::make_unique<CPortSumPortItemData>(p.get()));
    }
}

void CPortSummaryModel::UpdateValues(int rate_units)
{
    for (auto& row : rows_)
        row->UpdateValues(rate_units);
}

int CPortSummaryModel::FirstPortRow() const
{
    // The first port is not always in row 1: if the first device has no ports and the second has
    // some, the answer is 2. With no port at all it is -1.
    for (size_t i = 0; i < rows_.size(); ++i)
        if (rows_[i]->IsPort())
            return static_cast<int>(i);
    return -1;
}

void ReadPortStatus(CQzBusPort* port, int items_per_line, CPortStatusTexts& texts)
{
    // Starts from empty texts, so without a port only the title is filled and nothing from the
    // port shown before remains.
    texts = CPortStatusTexts();
    if (!port) {
        texts.title = LoadString(IDS_QZBUS_NO_PORT_SELECTED);
        return;
    }
    port->GetTitle(texts.title);
    const CQzBusPortParams& p = port->params;
    texts.rx_threshold = Format("%d", p.rx_rdy_threshold);
    texts.rx_size = Format("%d", p.rx_buffer_size);
    port->RxBuffer().Dump(items_per_line, texts.rx_buffer);
    texts.tx_eops = Format("%d", port->TxBuffer().PacketEnds());
    texts.tx_rdy_threshold = Format("%d", p.tx_rdy_threshold);
    texts.tx_send_threshold = Format("%d", p.tx_send_threshold);
    texts.tx_size = Format("%d", p.tx_buffer_size);
    port->TxBuffer().Dump(items_per_line, texts.tx_buffer);
}
