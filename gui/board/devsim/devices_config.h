// The rules of the device configuration dialogs that need no window: the
// port parameter fields with their ranges in the order they are checked,
// the device a "Add Device..." makes, and the in-place editing of a port's
// values in the device tree.
#pragma once

#include "gui/board/qzbus_config.h"

#include <memory>
#include <string>
#include <vector>

// One number field of the port parameters: its control and its range.
struct CPortParamsField {
    int control;
    unsigned min, max;
    int CQzBusPortParams::*field;
};
// The nine number fields in the order they are read; the "Fastport" box
// (14123) is read between the last two.
const std::vector<CPortParamsField>& PortParamsFields();
constexpr int kFastPortControl = 14123;
constexpr int kExtraBytesControl = 14210;
// "Number of ports:" of the Add ZE Rav Device dialog.
constexpr unsigned kMaxDevicePorts = 100;

// "Add Device..." is offered below the bus's device limit.
bool CanAddDevice(const CQzBusConfigInfo& bus);
// A device for the bus's configuration, numbered after the devices it has,
// with one port per port of the parameters, each with their defaults.
std::unique_ptr<CQzBusDeviceConfigInfo> NewDeviceConfig(const CQzBusConfigInfo& bus,
                                                        const CQzBusDeviceParams& params,
                                                        const std::string& template_name);

// The device tree's columns 2 to 7 of a port row: data rate, receive and
// transmit buffer sizes, receive-ready, transmit-ready and send thresholds.
constexpr int kFirstPortColumn = 2;
constexpr int kLastPortColumn = 7;
bool IsEditablePortCell(bool port_row, int column);
int PortCellValue(const CQzBusPortParams& params, int column);
enum class CellEdit { kRefused, kTooLarge, kStored };
// The text typed into a cell, trimmed: empty is refused, more than 16
// characters is too large; otherwise its leading decimal number (an
// optional sign, then digits; none is 0), unchecked, goes to the column's
// parameter.
CellEdit EditPortCell(const std::string& text, int column, CQzBusPortParams& params);
