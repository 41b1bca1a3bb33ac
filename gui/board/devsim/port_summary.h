// The port summary of the ZE Rav Device Status bar: one row per device of
// the shown bus and under it one per port, with the port's selection by the
// chip, the fill of its buffers, its packet counts and its rates. A value
// that changed since the previous update is marked; the first update after
// the rows were made marks nothing. Also the port status texts of the port
// selected in the summary. Everything read here is what the device
// simulation keeps as whole-word snapshots.
#pragma once

#include "gui/board/qzbus.h"

#include <memory>
#include <string>
#include <vector>

// A rate as the status displays show it: no decimals from 10000 up.
std::string FormatRate(float rate);

// The columns of the summary.
enum PortSummaryColumn {
    kColName,
    kColSelected,
    kColRxFill,
    kColTxFill,
    kColTxFree,
    kColReceived,
    kColRxRate,
    kColSent,
    kColTxRate,
    kPortSummaryColumns
};
// A heading of two lines has "\r\n" between them; column 0 has none.
const char* PortSummaryHeading(int column);

class CPortSumItemData {
public:
    virtual ~CPortSumItemData() = default;
    // New values from the model, each marked when it differs from the
    // previous update's (rates compared as floats).
    virtual void UpdateValues(int rate_units) = 0;
    virtual bool IsPort() const = 0;
    // Column 0.
    virtual std::string Title() const = 0;
    // Whether the row draws the column, its text and its changed mark.
    virtual bool DrawsColumn(int column) const;
    virtual std::string ColumnText(int column) const;
    virtual bool ColumnChanged(int column) const;

    int packets_received = 0;
    int packets_sent = 0;
    float rx_rate = 0;
    float tx_rate = 0;
    bool packets_received_changed = false;
    bool packets_sent_changed = false;
    bool rx_rate_changed = false;
    bool tx_rate_changed = false;

protected:
    void TakeCountsAndRates(int received, int sent, float rx, float tx);
    bool first_update_ = true;
};

class CPortSumDeviceItemData : public CPortSumItemData {
public:
    explicit CPortSumDeviceItemData(CQzBusDevice* device) : device(device) {}
    void UpdateValues(int rate_units) override;
    bool IsPort() const override { return false; }
    // "Device %d", and the device's template name in brackets when it has
    // one (the name a device goes by).
    std::string Title() const override;

    CQzBusDevice* device;
};

class CPortSumPortItemData : public CPortSumItemData {
public:
    explicit CPortSumPortItemData(CQzBusPort* port) : port(port) {}
    void UpdateValues(int rate_units) override;
    bool IsPort() const override { return true; }
    std::string Title() const override;  // "Port %d"
    bool DrawsColumn(int column) const override;
    std::string ColumnText(int column) const override;
    bool ColumnChanged(int column) const override;

    // "Rx,Tx", "Rx", "Tx" or nothing: whom the chip addresses this cycle.
    std::string SelectedText() const;
    // The green box beside a buffer column: receive-ready while the port
    // may send (column 2), the transmit buffer's send condition (3), the
    // port's transmit-ready bit (4).
    bool Indicator(int column) const;
    // The dot beside the port: green (2) while the port may send packets
    // to the chip, red (1) otherwise.
    int Image() const { return port->RxEnabled() ? 2 : 1; }
    bool Unbounded() const;

    CQzBusPort* port;
    int rx_fill = 0;
    int tx_fill = 0;
    int tx_free = 0;
    bool rx_fill_changed = false;
    bool tx_fill_changed = false;
    bool tx_free_changed = false;
};

class CPortSummaryModel {
public:
    // The rows of the bus: each device, then its ports, in the bus's order.
    void SetBus(CQzBus* bus);
    void UpdateValues(int rate_units);
    CQzBus* Bus() const { return bus_; }
    // Device rows and port rows in tree order; a port row's parent is the
    // device row before it.
    const std::vector<std::unique_ptr<CPortSumItemData>>& Rows() const { return rows_; }
    // The first port row of the tree (-1 when the bus has no port).
    int FirstPortRow() const;

private:
    CQzBus* bus_ = nullptr;
    std::vector<std::unique_ptr<CPortSumItemData>> rows_;
};

// The port status below the summary: the shown port's title, thresholds
// and sizes, and both buffers' bytes with items_per_line items a line.
struct CPortStatusTexts {
    std::string title;
    std::string rx_threshold, rx_size, rx_buffer, tx_eops, tx_rdy_threshold, tx_send_threshold, tx_size,
        tx_buffer;
};
// No port: "No port selected" and every other text empty.
void ReadPortStatus(CQzBusPort* port, int items_per_line, CPortStatusTexts& texts);
