/*
 * Carries the simulation options between the bus manager and the options sheet. InitSheetOptions
 * fills a working copy, the Take functions write a page's controls into that copy, and
 * ApplySheetOptions hands it back to the manager, the buses and the status bar. Until that last
 * call the manager keeps its old settings, so dropping the copy discards the edits.
 */
#include "gui/board/devsim/sim_options_rules.h"

#include "gui/board/devsim/status_model.h"
#include "gui/shell/core/strings.h"

#include <cctype>
#include <climits>

void InitSheetOptions(CQzBusMgr& mgr, int rate_units, CQzBusSheetOptions& o)
{
    o.autostart = mgr.autostart_packet_receive;
    o.run_unbounded = mgr.run_unbounded;
    o.stop_on_rx_overflow = mgr.stop_on_rx_overflow;
    o.stop_on_tx_underflow = mgr.stop_on_tx_underflow;
    o.poll_status = mgr.poll_status;
    o.poll_interval = mgr.status_poll_interval;
    o.rate_units = rate_units;
    o.logging = mgr.logging;
    // A request for this one use of the sheet, not a stored setting, so it starts out unset.
    o.clear_log_files = false;
    // Emptied first so that filling the same structure again does not append a second set of
    // buses.
    o.buses.clear();
    for (auto& b : mgr.buses) {
        o.buses.push_back(std::make_unique<CQzBusSimOptions>());
        o.buses.back()->InitFromBus(*b);
    }
}

void ApplySheetOptions(CQzBusMgr& mgr, const CQzBusSheetOptions& o, CQzBusStatus* status)
{
    mgr.SetRunUnbounded(o.run_unbounded);
    mgr.autostart_packet_receive = o.autostart;
    mgr.stop_on_rx_overflow = o.stop_on_rx_overflow;
    mgr.stop_on_tx_underflow = o.stop_on_tx_underflow;
    mgr.SetPollStatus(o.poll_status);
    if (o.poll_status)
        mgr.status_poll_interval = o.poll_interval;
    mgr.SetLoggingOptions(o.logging);
    if (o.clear_log_files)
        mgr.ClearLogFiles();
    // The units are stored before OnRateUnitsChanged runs at the end, because that call redraws
    // the rates and labels from the stored value.
    if (status)
        status->SetRateUnits(o.rate_units);
    // An entry without a bus has nowhere to go and is skipped.
    for (const auto& b : o.buses)
        if (b->bus)
            b->bus->ApplySimOptions(*b);
    mgr.modified = true;
    if (status)
        status->OnRateUnitsChanged();
}

// Inverse of RadioOfRateUnits. A unit that no radio offers becomes -1 there, and -1 falls to the
// default here, so the given unit survives a page on which nothing was chosen.
int RateUnitsOfRadio(int radio, int given)
{
    switch (radio) {
    case 0: return kRateMbps;
    case 1: return kRateFramesPerSec;
    case 2: return kRateCyclesPerFrame;
    default: return given;
    }
}

int RadioOfRateUnits(int units)
{
    switch (units) {
    case kRateMbps: return 0;
    case kRateFramesPerSec: return 1;
    case kRateCyclesPerFrame: return 2;
    default: return -1;
    }
}

int TakeLogPort(bool tx_ticked, const std::string& tx_file, bool rx_ticked, const std::string& rx_file,
                CQzBusPortSimOptions& port)
{
    if (tx_ticked) {
        if (tx_file.empty())
            return IDS_QZBUS_TX_LOG_MISSING;
        port.SetTxLogFile(tx_file);
    } else {
        port.write_tx_log = false;
    }
    if (rx_ticked) {
        if (rx_file.empty())
            return IDS_QZBUS_RX_LOG_MISSING;
        port.SetRxLogFile(rx_file);
    } else {
        port.write_rx_log = false;
    }
    return 0;
}

int ReadStopCount(const std::string& typed, int count)
{
    const std::string text = TrimBlanks(typed);
    size_t i = 0;
    long long v = 0;
    // Capping at INT_MAX after each digit keeps v * 10 + 9 within long long however many digits
    // are typed. "250 packets" gives 250, and "99999999999" gives INT_MAX.
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])))
        v = std::min<long long>(v * 10 + (text[i++] - '0'), INT_MAX);
    // i is still 0 when no digit was read, which tells an empty text or "-5" (the old count stays)
    // from a typed "0" (the count becomes 0).
    return i == 0 ? count : static_cast<int>(v);
}

void TakeBusStops(bool rx_ticked, const std::string& rx_count, bool tx_ticked, const std::string& tx_count,
                  CQzBusSimOptions& bus)
{
    // An unticked box leaves the count untouched, so it is still there when the box is ticked
    // again.
    bus.stop_after_rx = rx_ticked;
    if (rx_ticked)
        bus.rx_stop_count = ReadStopCount(rx_count, bus.rx_stop_count);
    bus.stop_after_tx = tx_ticked;
    if (tx_ticked)
        bus.tx_stop_count = ReadStopCount(tx_count, bus.tx_stop_count);
}

CStopPortChoice ShowStopPort(const CQzBusPortSimOptions& p)
{
    CStopPortChoice c;
    c.rx_enabled = p.rx_enabled;
    c.rx_limit = p.disable_after_rx || p.stop_after_rx;
    // Derived from the stop flag alone: a port with no limit shows the disable choice, and a port
    // with both flags set shows stop. With stop_after_rx set and rx_count 100, the limit is
    // ticked, stop is chosen and the text is "100".
    c.rx_disable = !p.stop_after_rx;
    c.rx_count = std::to_string(p.rx_count);
    c.tx_limit = p.disable_after_tx || p.stop_after_tx;
    c.tx_disable = !p.stop_after_tx;
    c.tx_count = std::to_string(p.tx_count);
    return c;
}

void TakeStopPort(const CStopPortChoice& c, CQzBusPortSimOptions& p)
{
    p.rx_enabled = c.rx_enabled;
    if (c.rx_limit) {
        // The port's present count is the fallback, so an unreadable edit changes the kind of
        // limit but not its number.
        const int count = ReadStopCount(c.rx_count, p.rx_count);
        if (c.rx_disable)
            p.SetDisableAfterRx(count);
        else
            p.SetStopAfterRx(count);
    } else {
        p.ClearRxLimit();
    }
    if (c.tx_limit) {
        const int count = ReadStopCount(c.tx_count, p.tx_count);
        if (c.tx_disable)
            p.SetDisableAfterTx(count);
        else
            p.SetStopAfterTx(count);
    } else {
        p.ClearTxLimit();
    }
}
