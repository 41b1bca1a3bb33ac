// What the ZE Rav Device Status bar shows and when, without its window:
// the current bus and its mode, the signal list managers, the port
// summary, the port status of the selected port, and the bus's counts and
// rates. The bar's window shows what this tells it through IQzBusStatusView.
//
// Nothing here talks to the simulator: a refresh re-reads what the device
// simulation keeps, and runs only when the status-update message arrives
// (at most once per poll interval, and after each command that advanced
// the bus clock) or the user acts on the bar.
#pragma once

#include "gui/board/devsim/port_summary.h"
#include "gui/board/devsim/signal_list.h"

#include <array>
#include <memory>
#include <string>
#include <vector>

class CSettingsStore;

// The bar's window as the model drives it.
class IQzBusStatusView {
public:
    virtual ~IQzBusStatusView() = default;
    // The device controls, or (hidden) the not-enabled text in their place.
    virtual void ShowDeviceControls(bool show) = 0;
    // The bus list's texts, with the entry selected (-1: none).
    virtual void FillBusList(const std::vector<std::string>& names, int selected) = 0;
    virtual void SetModeText(const std::string& text) = 0;
    // The current signal list manager's rows were made again, or their
    // values and marks changed.
    virtual void SignalRowsChanged() = 0;
    virtual void SignalValuesChanged() = 0;
    // The summary's rows were made again (the row to select, -1 none), or
    // their values changed.
    virtual void SummaryRowsChanged(int selected_row) = 0;
    virtual void SummaryValuesChanged() = 0;
    virtual void ShowPortStatus(const CPortStatusTexts& texts) = 0;
    // How many buffer items a line of the port status's buffer boxes holds.
    virtual int PortStatusItemsPerLine() = 0;
    // Received and sent counts, receive and transmit rates.
    virtual void SetCountTexts(const std::array<std::string, 4>& texts) = 0;
    virtual void SetUnitText(const std::string& text) = 0;
    virtual void LayoutControls() = 0;
    // The bar itself shown or hidden in the frame.
    virtual void ShowBar(bool show) = 0;
};

// The unit names of the rate units 1 to 4; empty for any other.
std::string RateUnitName(int units);
// A count box's text (" %d") and a rate box's (" %.0f" from 10000 up,
// else " %.2f").
std::string CountBoxText(uint32_t count);
std::string RateBoxText(float rate);
// The mode label of a bus mode.
std::string BusModeText(bool bidirectional, bool one_two_macs);

class CQzBusStatus {
public:
    enum { kBi12, kBi3Plus, kUni12, kUni3Plus };

    explicit CQzBusStatus(IQzBusStatusView* view);

    // The project's manager (project opened): no bus list, no session.
    void SetMgr(CQzBusMgr* mgr);
    // Project closed: no current bus, no session.
    void ClearCurrentBus();
    // A debug session started; the device controls show only for a
    // simulation with the device simulation enabled.
    void BeginSession(bool hardware_mode);
    void EndSession();
    // Re-reads every value shown; nothing without a bus or a session.
    void Refresh();
    // Message 1144: a refresh, then every port's log files are closed so
    // that the files on disk are complete at every update.
    void OnStatusUpdate();
    // The bus list's selection (-1 is ignored).
    void OnBusSelChange(int index);
    void OnShowValuesChanged(bool show_logical);
    void OnRateUnitsChanged();
    // The summary's selection: a device row clears the port status, a port
    // row shows its port.
    void OnSummarySelection(int row);
    // The bar shown or hidden in the frame.
    void ShowBar(bool show) { view_->ShowBar(show); }
    // The port status read again (its boxes changed their size).
    void UpdatePortStatus();
    void SetRateUnits(int units) { rate_units_ = units; }
    int RateUnits() const { return rate_units_; }
    bool ShowLogical() const { return show_logical_; }
    // Whether the window may lay out its device controls.
    bool CanLayout() const { return mgr_ && mgr_->device_sim_enabled; }

    // Section "QzBusStatus": "ShowLogicalValues" (1 or 0) and "RateUnits".
    void LoadSettings(const CSettingsStore* store);
    void SaveSettings(CSettingsStore* store) const;

    CQzBusMgr* Mgr() const { return mgr_; }
    CQzBus* CurrentBus() const { return bus_; }
    bool SessionActive() const { return session_active_; }
    const std::vector<CQzBus*>& ListedBuses() const { return listed_; }
    CQzBusSigListMgr& SigListMgr(int index) { return *managers_[static_cast<size_t>(index)]; }
    CQzBusSigListMgr& CurrentSigListMgr() { return *current_; }
    CPortSummaryModel& Summary() { return summary_; }
    CQzBusPort* ShownPort() const { return shown_port_; }
    // The manager for a bus mode.
    int ChooseSigListMgr(bool bidirectional, bool one_two_macs) const;

private:
    void SelectBus();
    void UpdateCountsAndRates();
    void UpdateRateUnitLabels();
    void SetPort(CQzBusPort* port);
    void RefreshValues();

    IQzBusStatusView* view_;
    CQzBusMgr* mgr_ = nullptr;
    CQzBus* bus_ = nullptr;
    std::vector<CQzBus*> listed_;
    bool session_active_ = false;
    bool show_logical_ = true;
    int rate_units_ = kRateMbps;
    std::array<std::unique_ptr<CQzBusSigListMgr>, 4> managers_;
    CQzBusSigListMgr* current_;
    CPortSummaryModel summary_;
    CQzBusPort* shown_port_ = nullptr;
};

// Where the bar's controls go (LayoutControls), from their sizes, inside
// the bar's rectangle (x0, y0, W, H); h is a label's height.
struct CBarRect {
    int x = 0, y = 0, w = 0, h = 0;
    int Right() const { return x + w; }
    int Bottom() const { return y + h; }
    bool operator==(const CBarRect&) const = default;
};
struct CBarSize {
    int w = 0, h = 0;
};
struct CStatusBarSizes {
    int h = 0;  // a label's height: the text height + 2
    CBarSize bus_label, combo, options, received_label, sent_label, count_box, rx_rate_label, tx_rate_label,
        rate_box, unit_label, mode_label, signal_list, summary, port_status;
    int signal_list_scroll_width = 0;
    int summary_scroll_width = 0;
};
struct CStatusBarLayout {
    CBarRect bus_label, combo, options, received_label, sent_label, received_count, sent_count, rx_rate_label,
        tx_rate_label, rx_rate_box, tx_rate_box, rx_unit, tx_unit, mode_label, signal_list, logical_radio,
        electrical_radio, summary, port_status;
};
CStatusBarLayout LayoutStatusBar(const CStatusBarSizes& sizes, int x0, int y0, int width, int height);
