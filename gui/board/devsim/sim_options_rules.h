// The ZE Rav simulation options as the options sheet edits them: the
// working copy the command builds, what each page takes from its controls,
// and the order in which OK hands the copy back.
#pragma once

#include "gui/board/qzbus_config.h"

#include <memory>
#include <string>
#include <vector>

class CQzBusStatus;

struct CQzBusSheetOptions {
    // Options page.
    bool autostart = false;
    bool run_unbounded = false;
    bool stop_on_rx_overflow = true;
    bool stop_on_tx_underflow = true;
    bool poll_status = false;
    int poll_interval = 500;
    int rate_units = kRateMbps;
    // Logging page.
    CQzBusLoggingOptions logging;
    bool clear_log_files = false;
    // The buses' stop options and their ports' options, in bus order.
    std::vector<std::unique_ptr<CQzBusSimOptions>> buses;
};

// The copy of the manager's options; the rate units are the status bar's.
void InitSheetOptions(CQzBusMgr& mgr, int rate_units, CQzBusSheetOptions& options);
// OK: run unbounded, the three switches, polling (and its interval only
// while polling), logging, the log files cleared when asked, the rate
// units to the status bar, every bus's options, then the status bar takes
// up the units.
void ApplySheetOptions(CQzBusMgr& mgr, const CQzBusSheetOptions& options, CQzBusStatus* status);

// The options page's rate radios: 2, 3 or 4 for the one chosen (-1 none:
// the units the page was given).
int RateUnitsOfRadio(int radio, int given);
// The radio of a rate unit (-1 for a unit no radio offers).
int RadioOfRateUnits(int units);

// The Logging page takes the current port's log choices: a ticked box
// needs a file name (the message id when it has none, checked for the
// transmit log first); an unticked box switches its log off and keeps the
// name. 0 when taken.
int TakeLogPort(bool tx_ticked, const std::string& tx_file, bool rx_ticked, const std::string& rx_file,
                CQzBusPortSimOptions& port);

// A count typed into a stop edit: its leading decimal number; a text that
// does not begin with one keeps the count as it was.
int ReadStopCount(const std::string& text, int count);

// The Stop Control page's bus options.
void TakeBusStops(bool rx_ticked, const std::string& rx_count, bool tx_ticked, const std::string& tx_count,
                  CQzBusSimOptions& bus);

// The Stop Control page's controls of the current port.
struct CStopPortChoice {
    bool rx_enabled = true;  // 14072
    bool rx_limit = false;   // 14074
    std::string rx_count;    // 14094
    bool rx_disable = true;  // 14075 chosen (else 14076, stop)
    bool tx_limit = false;   // 14124
    std::string tx_count;    // 14128
    bool tx_disable = true;  // 14125 chosen (else 14126, stop)
};
CStopPortChoice ShowStopPort(const CQzBusPortSimOptions& port);
void TakeStopPort(const CStopPortChoice& choice, CQzBusPortSimOptions& port);
