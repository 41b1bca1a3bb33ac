/*
 * Checks the rules behind the device simulation's dialogs: each test fills a copy of the options
 * or a plain state object, passes it to the free functions that check, edit or apply it, and
 * compares the outcome with literal values. Tests that need a bus take the fixture, whose manager
 * is both the source of the copies and the target they are applied to; the others work on
 * stand-alone option objects. Within a test the steps build on each other, since the state left by
 * one call is the input of the next.
 */
#include "devsim_fixture.h"

#include "gui/board/devsim/devices_config.h"
#include "gui/board/devsim/mac_dialog_rules.h"
#include "gui/board/devsim/sim_options_rules.h"
#include "gui/board/devsim/status_model.h"
#include "gui/shell/core/strings.h"
#include "gui/streams/streams.h"
#include "recording_status_view.h"

#include <gtest/gtest.h>

namespace {

// GoogleTest builds a new fixture object for each test, so the buses one test adds to mgr do not
// reach the next.
class DialogRules : public DevSimFixture {};

}  // namespace

// Adding below the limit, numbering after the devices there are, ports
// with the default characteristics; removing renumbers.
TEST_F(DialogRules, DevicesAreAddedBelowTheLimitAndRenumberedWhenRemoved)
{
    CQzBus& bus = MakeBus("b", {1, 1, 1});
    CQzBusConfigInfo config;
    // The copy starts with devices 0, 1 and 2, so the next number is 3.
    config.InitFromBus(bus);
    CQzBusDeviceParams params;
    params.num_ports = 3;
    params.port_params.data_rate = 155;
    // The entry is only returned, not added to config; its number comes from the devices config
    // holds at the time of the call, so each one is pushed before the next is made.
    auto added = NewDeviceConfig(config, params, "OC3");
    EXPECT_EQ(added->device_number, 3);
    EXPECT_EQ(added->template_name, "OC3");
    ASSERT_EQ(added->ports.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(added->ports[static_cast<size_t>(i)].number, i);
        EXPECT_EQ(added->ports[static_cast<size_t>(i)].params.data_rate, 155);
        // A device that exists only in the configuration has no bus port behind it, so readers of
        // this pointer must expect null.
        EXPECT_EQ(added->ports[static_cast<size_t>(i)].port, nullptr);
    }
    config.devices.push_back(std::move(added));
    // Four entries leave room, two more make six and adding is refused; five, after the removal,
    // allow it again. The limit is therefore six.
    EXPECT_TRUE(CanAddDevice(config));
    config.devices.push_back(NewDeviceConfig(config, params, ""));
    config.devices.push_back(NewDeviceConfig(config, params, ""));
    EXPECT_FALSE(CanAddDevice(config));
    // The pointer is taken before the removal: the entry itself survives and only moves from index
    // 2 to 1, which its number must follow.
    const CQzBusDeviceConfigInfo* two = config.devices[2].get();
    config.RemoveDevice(config.devices[1].get());
    EXPECT_TRUE(CanAddDevice(config));
    EXPECT_EQ(two->device_number, 1);
    for (size_t i = 0; i < config.devices.size(); ++i)
        EXPECT_EQ(config.devices[i]->device_number, static_cast<int>(i));
}

// An in-place edit of a port value: trimmed, leading digits, no range; an
// empty or too long text changes nothing; only port columns 2..7.
TEST(PortCells, InPlaceEditsStoreTheLeadingNumber)
{
    struct Case {
        const char* text;
        CellEdit result;
        int value;
    };
    // Text without leading digits is stored as 0, not refused. The length is tested, not the
    // value: 17 characters are too large, while 16 pass and the number is held at the largest int.
    const Case cases[] = {
        {"  250  ", CellEdit::kStored, 250},
        {"12abc", CellEdit::kStored, 12},
        {"abc", CellEdit::kStored, 0},
        {"-40", CellEdit::kStored, -40},
        {"   ", CellEdit::kRefused, 100},
        {"12345678901234567", CellEdit::kTooLarge, 100},
        {"1234567890123456", CellEdit::kStored, 2147483647},
    };
    for (const Case& c : cases) {
        // Fresh parameters for each case, so a refused edit shows the default data rate of 100.
        CQzBusPortParams p;
        EXPECT_EQ(EditPortCell(c.text, 2, p), c.result) << c.text;
        EXPECT_EQ(p.data_rate, c.value) << c.text;
        EXPECT_EQ(p.rx_buffer_size, 256) << c.text;
    }
    // Indexed by column - 2, so the order must be that of the columns: 2 is data_rate, 7 is
    // tx_send_threshold.
    int CQzBusPortParams::*columns[] = {
        &CQzBusPortParams::data_rate,        &CQzBusPortParams::rx_buffer_size,
        &CQzBusPortParams::tx_buffer_size,   &CQzBusPortParams::rx_rdy_threshold,
        &CQzBusPortParams::tx_rdy_threshold, &CQzBusPortParams::tx_send_threshold};
    for (int column = 2; column <= 7; ++column) {
        CQzBusPortParams p;
        EXPECT_EQ(EditPortCell("9", column, p), CellEdit::kStored);
        EXPECT_EQ(p.*columns[column - 2], 9) << column;
        EXPECT_EQ(PortCellValue(p, column), 9) << column;
    }
    // Column 1 is refused whatever the flag, and 8 is one past the last port column.
    EXPECT_FALSE(IsEditablePortCell(false, 1));
    EXPECT_FALSE(IsEditablePortCell(true, 1));
    EXPECT_FALSE(IsEditablePortCell(true, 8));
    CQzBusPortParams p;
    EXPECT_EQ(EditPortCell("5", 1, p), CellEdit::kRefused);
}

// OK of the options sheet hands the copy back in its order; polling's
// interval only while polling; the cleared logs only when asked.
TEST_F(DialogRules, TheOptionsSheetAppliesItsCopy)
{
    CQzBus& bus = MakeBus("b", {2});
    RecordingView view;
    CQzBusStatus status(&view);
    CQzBusSheetOptions o;
    InitSheetOptions(mgr, 2, o);
    ASSERT_EQ(o.buses.size(), 1u);
    EXPECT_EQ(o.poll_interval, 500);
    o.run_unbounded = true;
    o.autostart = true;
    o.stop_on_tx_underflow = false;
    o.poll_interval = 77;  // not polling: not stored
    o.rate_units = 3;
    o.logging.enable_logging = true;
    o.buses[0]->stop_after_rx = true;
    o.buses[0]->rx_stop_count = 9;
    // This changes the copy alone; the bus's own second port gets the limit when the sheet is
    // applied.
    o.buses[0]->devices[0].ports[1].SetStopAfterTx(4);
    ApplySheetOptions(mgr, o, &status);
    EXPECT_TRUE(mgr.run_unbounded);
    EXPECT_TRUE(mgr.autostart_packet_receive);
    EXPECT_FALSE(mgr.stop_on_tx_underflow);
    EXPECT_EQ(mgr.status_poll_interval, 500);
    EXPECT_TRUE(mgr.logging.enable_logging);
    EXPECT_EQ(status.RateUnits(), 3);
    EXPECT_EQ(view.units, "Frames/sec");
    EXPECT_TRUE(bus.stop_after_rx);
    EXPECT_EQ(bus.rx_stop_count, 9);
    EXPECT_TRUE(bus.devices[0]->ports[1]->sim_options.stop_after_tx);
    // Applying leaves the copy intact, so the 77 that was passed over before is still in it and is
    // stored now that polling is on.
    o.poll_status = true;
    ApplySheetOptions(mgr, o, &status);
    EXPECT_EQ(mgr.status_poll_interval, 77);
    // Radio buttons count from 0 and their units from 2, so radio 2 gives unit 4 and unit 3 gives
    // radio 1. Unit 1 has no button: it shows as -1, and -1 hands back the present unit, which so
    // survives an OK.
    EXPECT_EQ(RateUnitsOfRadio(-1, 1), 1);
    EXPECT_EQ(RateUnitsOfRadio(2, 1), 4);
    EXPECT_EQ(RadioOfRateUnits(1), -1);
    EXPECT_EQ(RadioOfRateUnits(3), 1);
}

// The Logging page takes a port only with a file for every ticked log,
// the transmit log first; switching a log off keeps its name.
TEST(SheetPages, LogChoicesNeedTheirFiles)
{
    CQzBusPortSimOptions p;
    p.SetTxLogFile("tx.log");
    // Both files are missing here, and the transmit log is the one reported.
    EXPECT_EQ(TakeLogPort(true, "", true, "", p), IDS_QZBUS_TX_LOG_MISSING);
    // The transmit half is stored before the receive file is checked, so a refusal can still have
    // changed the port's options.
    EXPECT_EQ(TakeLogPort(true, "t.log", true, "", p), IDS_QZBUS_RX_LOG_MISSING);
    EXPECT_EQ(p.tx_log_file, "t.log");
    EXPECT_EQ(TakeLogPort(false, "", true, "r.log", p), 0);
    EXPECT_FALSE(p.write_tx_log);
    EXPECT_EQ(p.tx_log_file, "t.log");
    EXPECT_TRUE(p.write_rx_log);
    EXPECT_EQ(p.rx_log_file, "r.log");
}

// The Stop Control page: unticking a limit keeps its count; a count that
// is not a number keeps the old one.
TEST(SheetPages, StopChoicesKeepTheirCounts)
{
    CQzBusPortSimOptions p;
    p.SetDisableAfterRx(7);
    CStopPortChoice c = ShowStopPort(p);
    EXPECT_TRUE(c.rx_limit);
    EXPECT_TRUE(c.rx_disable);
    EXPECT_EQ(c.rx_count, "7");
    EXPECT_FALSE(c.tx_limit);
    // Unticking clears both receive flags, but the count of 7 stays and is shown again when the
    // page is next filled.
    c.rx_limit = false;
    TakeStopPort(c, p);
    EXPECT_FALSE(p.disable_after_rx || p.stop_after_rx);
    EXPECT_EQ(p.rx_count, 7);
    c = ShowStopPort(p);
    EXPECT_EQ(c.rx_count, "7");
    c.rx_limit = true;
    c.rx_disable = false;
    // Without a leading number the count stays 7, yet the limit itself is taken; "12 packets"
    // below gives 12.
    c.rx_count = "x";
    c.tx_limit = true;
    c.tx_count = "12 packets";
    c.rx_enabled = false;
    TakeStopPort(c, p);
    EXPECT_TRUE(p.stop_after_rx);
    EXPECT_EQ(p.rx_count, 7);
    EXPECT_TRUE(p.disable_after_tx);
    EXPECT_EQ(p.tx_count, 12);
    EXPECT_FALSE(p.rx_enabled);
    CQzBusSimOptions bus;
    // A ticked limit with an empty count keeps the default of 100.
    TakeBusStops(true, "", false, "5", bus);
    EXPECT_TRUE(bus.stop_after_rx);
    EXPECT_EQ(bus.rx_stop_count, 100);
    EXPECT_FALSE(bus.stop_after_tx);
}

// The MAC Address dialog's OK in its order: an empty list, the edits
// (minimum, maximum, fixed, normalised), the range's order; then the
// source takes the mode's values.
TEST(MacDialogRules, OkChecksInOrderAndAppliesTheMode)
{
    CMacAddrSource source(true);
    CMacDlgState s = InitMacDlgState(source);
    EXPECT_EQ(s.fixed, "000000000000");
    EXPECT_EQ(s.maximum, "ffffffffffff");
    // Receives the index of the edit at fault: 0 is the minimum, 1 the maximum.
    int edit = -1;
    std::string message;
    s.mode = CMacAddrSource::kList;
    EXPECT_EQ(CheckMacDlg(s, edit, message), MacOk::kEmptyList);
    EXPECT_EQ(message, "You can't have an empty list if 'From list' option is selected.");
    s.list = {"000000000001", "00000000000a"};
    // The colon is not a hexadecimal digit. The edits are checked in list mode too, although the
    // maximum is not used there.
    s.maximum = "0a:1b";
    s.fixed = "0A1B";
    EXPECT_EQ(CheckMacDlg(s, edit, message), MacOk::kInvalidEdit);
    EXPECT_EQ(edit, 1);
    EXPECT_EQ(message, "Value contains one or more invalid hexadecimal characters.");
    s.maximum = "1234567890123";
    EXPECT_EQ(CheckMacDlg(s, edit, message), MacOk::kInvalidEdit);
    EXPECT_EQ(message, "MAC address must be less than or equal to 12 hex chars.");
    s.maximum = "5";
    s.minimum = "6";
    EXPECT_EQ(CheckMacDlg(s, edit, message), MacOk::kOk);  // list mode: the range is not compared
    // A passing check writes the edits back in lower case, padded with zeros to 12 digits, so
    // "0A1B" becomes "000000000a1b".
    EXPECT_EQ(s.fixed, "000000000a1b");
    EXPECT_EQ(s.maximum, "000000000005");
    // The same values now fail, since the minimum 6 is above the maximum 5.
    s.mode = CMacAddrSource::kRange;
    EXPECT_EQ(CheckMacDlg(s, edit, message), MacOk::kRangeOrder);
    EXPECT_EQ(edit, 0);
    EXPECT_EQ(message, "Maximum MAC address must be greater than or equal to the minimum MAC address.");
    s.mode = CMacAddrSource::kList;
    s.list_sequential = false;
    ApplyMacDlgState(s, source);
    EXPECT_EQ(source.mode, CMacAddrSource::kList);
    ASSERT_EQ(source.list.size(), 2u);
    // The last two digits of the text land in bytes[5], so "00000000000a" gives 0x0a there.
    EXPECT_EQ(source.list[1].bytes[5], 0x0a);
    EXPECT_FALSE(source.list_sequential);
    s.mode = CMacAddrSource::kRange;
    s.minimum = "000000000001";
    s.range_sequential = false;
    ApplyMacDlgState(s, source);
    EXPECT_EQ(source.range_max.bytes[5], 5);
    EXPECT_FALSE(source.range_sequential);
    // Applying one mode leaves the values of the others, so the list from the earlier call is
    // still there.
    EXPECT_EQ(source.list.size(), 2u);
    s.mode = CMacAddrSource::kFixed;
    ApplyMacDlgState(s, source);
    EXPECT_EQ(source.fixed.bytes[4], 0x0a);
    EXPECT_EQ(source.fixed.bytes[5], 0x1b);
}
