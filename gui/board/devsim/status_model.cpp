/*
 * Decides what the device status bar shows and pushes it to the window through the view interface.
 * BeginSession lists the buses and picks one, SelectBus rebuilds the signal and summary rows for
 * it, and RefreshValues then refills them; EndSession takes the rows away again. Buses, ports and
 * rows are held as plain pointers into the manager's project, so they have to be dropped before
 * the project goes. Reads of the simulation's values during a refresh happen under the manager's
 * status lock. LayoutStatusBar stands apart and computes control positions from sizes alone.
 */
#include "gui/board/devsim/status_model.h"

#include "gui/shell/core/settings_store.h"
#include "gui/shell/core/strings.h"

#include <algorithm>
#include <cstdlib>
#include <mutex>

namespace {

constexpr const char* kSection = "QzBusStatus";

}  // namespace

std::string RateUnitName(int units)
{
    switch (units) {
    case 1: return "Minpackets/sec";
    case 2: return "Mbps";
    case 3: return "Frames/sec";
    case 4: return "cycles/frame";
    default: return "";
    }
}

std::string CountBoxText(uint32_t count)
{
    return Format(" %d", static_cast<int>(count));
}

std::string RateBoxText(float rate)
{
    return " " + FormatRate(rate);
}

std::string BusModeText(bool bidirectional, bool one_two_macs)
{
    if (bidirectional)
        return LoadString(one_two_macs ? IDS_QZBUS_MODE_BI_1_2 : IDS_QZBUS_MODE_BI_3_PLUS);
    return LoadString(one_two_macs ? IDS_QZBUS_MODE_UNI_1_2 : IDS_QZBUS_MODE_UNI_3_PLUS);
}

CQzBusStatus::CQzBusStatus(IQzBusStatusView* view) : view_(view)
{
    // The slots must match what ChooseSigListMgr returns, since SelectBus uses its result as the
    // index.
    managers_[kBi12] = std::make_unique<CBi1_2MacSigListMgr>();
    managers_[kBi3Plus] = std::make_unique<CBi3PlusMacSigListMgr>();
    managers_[kUni12] = std::make_unique<CUni1_2MacSigListMgr>();
    managers_[kUni3Plus] = std::make_unique<CUni3PlusMacSigListMgr>();
    // current_ points to one of the four managers from here on, which is why later code uses it
    // without a null test.
    current_ = managers_[kBi12].get();
}

void CQzBusStatus::SetMgr(CQzBusMgr* mgr)
{
    mgr_ = mgr;
    // The list holds plain pointers to the former manager's buses, so it is emptied along with the
    // change of manager.
    listed_.clear();
    view_->FillBusList({}, -1);
    session_active_ = false;
}

void CQzBusStatus::ClearCurrentBus()
{
    bus_ = nullptr;
    session_active_ = false;
    // The rows point into the project's devices, which go with it.
    if (!summary_.Rows().empty() || !current_->Rows().empty())
        EndSession();
}

void CQzBusStatus::BeginSession(bool hardware_mode)
{
    session_active_ = true;
    // Without the device controls the method stops below, before any bus is listed or any row is
    // made.
    const bool show = !hardware_mode && mgr_ && mgr_->device_sim_enabled;
    view_->ShowDeviceControls(show);
    if (!show)
        return;
    listed_.clear();
    std::vector<std::string> names;
    for (auto& b : mgr_->buses) {
        listed_.push_back(b.get());
        names.push_back(b->name);
    }
    // Keeps the user's bus across sessions. With three buses and bus_ the second, the selection is
    // 1; a bus_ that is null or no longer listed gives 0, and an empty list gives -1.
    auto current = std::find(listed_.begin(), listed_.end(), bus_);
    const int selected = listed_.empty()            ? -1
                         : current != listed_.end() ? static_cast<int>(current - listed_.begin())
                                                    : 0;
    view_->FillBusList(names, selected);
    if (selected < 0) {
        bus_ = nullptr;
        return;
    }
    bus_ = listed_[static_cast<size_t>(selected)];
    // Has to precede SelectBus, which picks the signal list manager and the mode text from the
    // bus's mode.
    bus_->ReadBusMode();
    SelectBus();
    UpdateRateUnitLabels();
}

int CQzBusStatus::ChooseSigListMgr(bool bidirectional, bool one_two_macs) const
{
    if (bidirectional)
        return one_two_macs ? kBi12 : kBi3Plus;
    return one_two_macs ? kUni12 : kUni3Plus;
}

void CQzBusStatus::SelectBus()
{
    // Held to the end so that the rows and their first values are taken under one lock. It also
    // requires mgr_ to be set, which holds for a bus taken from listed_.
    std::lock_guard<std::recursive_mutex> hold(mgr_->StatusLock());
    current_ =
        managers_[static_cast<size_t>(ChooseSigListMgr(bus_->Bidirectional(), bus_->OneTwoMacs()))].get();
    view_->SetModeText(BusModeText(bus_->Bidirectional(), bus_->OneTwoMacs()));
    // All four managers share the one list: only the current one has rows.
    for (auto& m : managers_)
        if (m.get() != current_)
            m->SetBus(nullptr);
    current_->SetBus(bus_);
    view_->SignalRowsChanged();
    summary_.SetBus(bus_);
    const int first = summary_.FirstPortRow();
    view_->SummaryRowsChanged(first);
    // The cast relies on FirstPortRow giving the index of a port row or -1. Setting the port here
    // also replaces a pointer to a port of the former bus.
    SetPort(first >= 0
                ? static_cast<CPortSumPortItemData*>(summary_.Rows()[static_cast<size_t>(first)].get())->port
                : nullptr);
    // This is the first update after the rows were made, so the new bus appears with no changed
    // marks; they can appear from the next refresh on.
    RefreshValues();
    view_->LayoutControls();
}

void CQzBusStatus::OnBusSelChange(int index)
{
    if (index < 0 || index >= static_cast<int>(listed_.size()))
        return;
    bus_ = listed_[static_cast<size_t>(index)];
    SelectBus();
}

// Takes no lock itself: SelectBus and Refresh hold the status lock around it. Values are updated
// before the view is told, so that the window draws the new ones.
void CQzBusStatus::RefreshValues()
{
    current_->Update(show_logical_);
    view_->SignalValuesChanged();
    summary_.UpdateValues(rate_units_);
    view_->SummaryValuesChanged();
    UpdatePortStatus();
    UpdateCountsAndRates();
}

void CQzBusStatus::Refresh()
{
    if (!bus_ || !session_active_ || !mgr_)
        return;
    std::lock_guard<std::recursive_mutex> hold(mgr_->StatusLock());
    RefreshValues();
}

void CQzBusStatus::OnStatusUpdate()
{
    Refresh();
    // Outside the conditions of Refresh, so the log files are closed even when there is no bus or
    // session to show.
    if (mgr_)
        mgr_->CloseLogFiles();
}

void CQzBusStatus::UpdateCountsAndRates()
{
    if (!bus_ || !session_active_)
        return;
    view_->SetCountTexts({CountBoxText(bus_->PacketsReceived()), CountBoxText(bus_->PacketsTransmitted()),
                          RateBoxText(bus_->GetRxRate(rate_units_)),
                          RateBoxText(bus_->GetTxRate(rate_units_))});
}

void CQzBusStatus::UpdateRateUnitLabels()
{
    view_->SetUnitText(RateUnitName(rate_units_));
}

void CQzBusStatus::OnShowValuesChanged(bool show_logical)
{
    show_logical_ = show_logical;
    // Rewrites the row texts in the chosen form. The marks compare SignalValue, which does not
    // depend on this choice, so switching the form does not by itself mark a row.
    current_->Update(show_logical_);
    view_->SignalValuesChanged();
}

void CQzBusStatus::OnRateUnitsChanged()
{
    // The lock belongs to the manager; without one the summary values are left alone, and the
    // label is still brought up to date.
    if (mgr_) {
        std::lock_guard<std::recursive_mutex> hold(mgr_->StatusLock());
        summary_.UpdateValues(rate_units_);
    }
    view_->SummaryValuesChanged();
    UpdateRateUnitLabels();
    UpdateCountsAndRates();
}

void CQzBusStatus::EndSession()
{
    // bus_ is left set, so that the next BeginSession can find and select the same bus again.
    session_active_ = false;
    summary_.SetBus(nullptr);
    view_->SummaryRowsChanged(-1);
    SetPort(nullptr);
    // One manager is enough here, because SelectBus has already emptied the other three.
    current_->SetBus(nullptr);
    view_->SignalRowsChanged();
    view_->SetCountTexts({"", "", "", ""});
}

void CQzBusStatus::OnSummarySelection(int row)
{
    const auto& rows = summary_.Rows();
    if (row < 0 || row >= static_cast<int>(rows.size()))
        return;
    const CPortSumItemData* item = rows[static_cast<size_t>(row)].get();
    // A device row passes null, for which ReadPortStatus gives the texts of no selected port.
    SetPort(item->IsPort() ? static_cast<const CPortSumPortItemData*>(item)->port : nullptr);
}

void CQzBusStatus::SetPort(CQzBusPort* port)
{
    shown_port_ = port;
    UpdatePortStatus();
}

void CQzBusStatus::UpdatePortStatus()
{
    CPortStatusTexts texts;
    ReadPortStatus(shown_port_, view_->PortStatusItemsPerLine(), texts);
    view_->ShowPortStatus(texts);
}

void CQzBusStatus::LoadSettings(const CSettingsStore* store)
{
    if (!store)
        return;
    // atoi gives 0 for text that is not a number, so anything but a leading 1 selects the
    // electrical display.
    show_logical_ = std::atoi(store->GetString(kSection, "ShowLogicalValues", "1").c_str()) == 1;
    rate_units_ = std::atoi(store->GetString(kSection, "RateUnits", "2").c_str());
}

void CQzBusStatus::SaveSettings(CSettingsStore* store) const
{
    if (!store)
        return;
    store->SetString(kSection, "ShowLogicalValues", show_logical_ ? "1" : "0");
    store->SetString(kSection, "RateUnits", std::to_string(rate_units_));
}

CStatusBarLayout LayoutStatusBar(const CStatusBarSizes& s, int x0, int y0, int W, int H)
{
    CStatusBarLayout l;
    const int h = s.h;
    // First row: the bus label as high as the combo box, the combo box, the
    // Options button.
    l.bus_label = {x0, y0, s.bus_label.w, s.combo.h};
    l.combo = {l.bus_label.Right(), y0, s.combo.w, s.combo.h};
    l.options = {l.combo.Right() + 8, y0, s.options.w, s.options.h};
    // The counts: labels right-aligned to the wider, boxes after them.
    const int count_x = l.options.Right() + 8;
    const int count_w = std::max(s.received_label.w, s.sent_label.w);
    // The wider label starts at count_x and the narrower one is shifted by the difference: with
    // widths 50 and 30 the second starts 20 further right, and both end where the boxes' gap
    // begins.
    l.received_label = {count_x + count_w - s.received_label.w, y0, s.received_label.w, h};
    l.sent_label = {count_x + count_w - s.sent_label.w, y0 + h, s.sent_label.w, h};
    l.received_count = {count_x + count_w + 4, y0, s.count_box.w, s.count_box.h};
    l.sent_count = {count_x + count_w + 4, y0 + h, s.count_box.w, s.count_box.h};
    // The rates likewise, then their units.
    const int rate_x = l.received_count.Right() + 4;
    const int rate_w = std::max(s.rx_rate_label.w, s.tx_rate_label.w);
    l.rx_rate_label = {rate_x + rate_w - s.rx_rate_label.w, y0, s.rx_rate_label.w, h};
    l.tx_rate_label = {rate_x + rate_w - s.tx_rate_label.w, y0 + h, s.tx_rate_label.w, h};
    l.rx_rate_box = {rate_x + rate_w + 4, y0, s.rate_box.w, s.rate_box.h};
    l.tx_rate_box = {rate_x + rate_w + 4, y0 + h, s.rate_box.w, s.rate_box.h};
    l.rx_unit = {l.rx_rate_box.Right() + 4, y0, s.unit_label.w, h};
    l.tx_unit = {l.tx_rate_box.Right() + 4, y0 + h, s.unit_label.w, h};
    // Below: the mode, the signal list with its radios, and beside them the
    // summary over the port status.
    const int y1 = y0 + 2 * h + 8;
    l.mode_label = {x0, y1, s.mode_label.w, s.mode_label.h};
    l.signal_list = {x0, y1 + s.mode_label.h + 2, s.signal_list.w, s.signal_list.h};
    const int list_room = H - 2 * h - s.mode_label.h - s.combo.h - 13;
    // A list that is too tall is cut to the room and widened by a scroll bar, so the bar does not
    // take width from the columns. With H 200, h 15, mode label 15 and combo box 21 high, the room
    // is 121.
    if (s.signal_list.h > list_room) {
        l.signal_list.h = list_room;
        l.signal_list.w += s.signal_list_scroll_width;
    }
    l.logical_radio = {x0, l.signal_list.Bottom() + 5, l.signal_list.w, 12};
    l.electrical_radio = {x0, l.logical_radio.y + 18, l.signal_list.w, 12};
    // Uses the list's width after any widening, so this must follow the step above; otherwise the
    // right column could run past W.
    const int right_room = W - l.signal_list.w - 8;
    l.summary = {x0 + l.signal_list.w + 8, y1, std::min(s.summary.w, right_room), s.summary.h};
    const int summary_room = H - s.port_status.h - y1 - 8;
    // The port status gets its height first and the summary takes what is left. With y0 0, H 200,
    // y1 38 and a port status of 60, the summary gets at most 94.
    if (l.summary.h > summary_room) {
        l.summary.h = summary_room;
        // The scroll bar's width is added only if it still fits; otherwise the summary keeps its
        // width and the bar takes its space from inside.
        if (l.summary.w + s.summary_scroll_width <= right_room)
            l.summary.w += s.summary_scroll_width;
    }
    // Placed from the final summary height. In the same example it starts at 38 + 94 + 8 = 140 and
    // is 60 high, ending exactly at 200.
    l.port_status = {l.summary.x, l.summary.Bottom() + 8, std::min(s.port_status.w, right_room),
                     std::min(s.port_status.h, H - l.summary.h - y1 - 8)};
    return l;
}
