/*
 * Supplies the window-free rules for configuring devices: the table that ties parameter controls
 * to ranges and fields, the making of a new device, and the editing of port values in the tree.
 * Both the table and the tree cells reach CQzBusPortParams through member pointers, so one piece
 * of code serves many fields. Cell edits do not consult the table's ranges; they only keep a
 * number within int.
 */
#include "gui/board/devsim/devices_config.h"

#include "gui/shell/core/strings.h"

#include <algorithm>
#include <cctype>
#include <climits>

const std::vector<CPortParamsField>& PortParamsFields()
{
    static const std::vector<CPortParamsField> fields = {
        {1867, 0, 1000000, &CQzBusPortParams::rx_rdy_threshold},
        {1868, 0, 1000000, &CQzBusPortParams::tx_rdy_threshold},
        {1869, 0, 1000000, &CQzBusPortParams::tx_send_threshold},
        {1866, 0, 1000000, &CQzBusPortParams::data_rate},
        {1865, 0, 1000000, &CQzBusPortParams::rx_buffer_size},
        {1870, 0, 1000000, &CQzBusPortParams::tx_buffer_size},
        {14007, 0, 1000000, &CQzBusPortParams::rx_interpacket_time},
        {14023, 1, 100, &CQzBusPortParams::max_tx_packets},
        {kExtraBytesControl, 0, 10000, &CQzBusPortParams::extra_packet_bytes},
    };
    return fields;
}

bool CanAddDevice(const CQzBusConfigInfo& bus)
{
    // The size is cast to int to keep the comparison signed: a limit of 0 or below refuses every
    // device.
    return static_cast<int>(bus.devices.size()) < bus.max_devices;
}

std::unique_ptr<CQzBusDeviceConfigInfo> NewDeviceConfig(const CQzBusConfigInfo& bus,
                                                        const CQzBusDeviceParams& params,
                                                        const std::string& template_name)
{
    auto device = std::make_unique<CQzBusDeviceConfigInfo>();
    // Numbers count from 0: on a bus with three devices the new one gets 3. The device is not
    // added to the bus here; the caller owns it and must add it before asking for another, or both
    // get the same number.
    device->device_number = static_cast<int>(bus.devices.size());
    device->template_name = template_name;
    device->params = params;
    // Comes after the parameters are copied, because the ports are made from them.
    device->CreatePorts();
    return device;
}

namespace {

// Indexed by column minus kFirstPortColumn, so the order must follow the tree's columns: column 4
// gives index 2, tx_buffer_size. Callers test the column first, which keeps the index within the
// six entries.
int CQzBusPortParams::*const kCellFields[] = {
    &CQzBusPortParams::data_rate,        &CQzBusPortParams::rx_buffer_size,
    &CQzBusPortParams::tx_buffer_size,   &CQzBusPortParams::rx_rdy_threshold,
    &CQzBusPortParams::tx_rdy_threshold, &CQzBusPortParams::tx_send_threshold,
};

}  // namespace

bool IsEditablePortCell(bool port_row, int column)
{
    return port_row && column >= kFirstPortColumn && column <= kLastPortColumn;
}

int PortCellValue(const CQzBusPortParams& params, int column)
{
    return IsEditablePortCell(true, column) ? params.*kCellFields[column - kFirstPortColumn] : 0;
}

CellEdit EditPortCell(const std::string& typed, int column, CQzBusPortParams& params)
{
    if (!IsEditablePortCell(true, column))
        return CellEdit::kRefused;
    const std::string text = TrimBlanks(typed);
    if (text.empty())
        return CellEdit::kRefused;
    // The count takes in the sign and any text after the digits, not just the digits.
    if (text.size() > 16)
        return CellEdit::kTooLarge;
    size_t i = 0;
    bool negative = false;
    if (text[i] == '+' || text[i] == '-')
        negative = text[i++] == '-';
    long long v = 0;
    // Capping at INT_MAX + 1 after each digit prevents overflow yet still lets a negative number
    // reach INT_MIN. "9999999999" is capped at 2147483648 and stored as 2147483647; with a minus
    // sign it becomes -2147483648. "12ab" stops at the letter and gives 12.
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i)
        v = std::min<long long>(v * 10 + (text[i] - '0'), INT_MAX + 1LL);
    if (negative)
        v = -v;
    // Sixteen digits fit no int: such a value is cut to the int's range.
    params.*kCellFields[column - kFirstPortColumn] =
        static_cast<int>(std::clamp<long long>(v, INT_MIN, INT_MAX));
    return CellEdit::kStored;
}
