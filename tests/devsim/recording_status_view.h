// The device status bar's window as the status model drives it, for the
// tests: what it was told last, and how often.
#pragma once

#include "gui/board/devsim/status_model.h"

#include <array>
#include <string>
#include <vector>

// Each setter overwrites what the previous call left, while the counters only grow, so a test
// notes a counter before an action and compares it afterwards. Rebuilds and value updates are
// counted apart to show when rows were made anew without need.
struct RecordingView : IQzBusStatusView {
    int shown = -1;  // -1 never told
    std::vector<std::string> bus_names;
    int selected_bus = -2;
    std::string mode;
    int signal_rebuilds = 0, signal_updates = 0, summary_rebuilds = 0, summary_updates = 0;
    // Starts at -2 because a summary without a port row gives -1, which must stay distinct from
    // never having been told.
    int summary_selected = -2;
    CPortStatusTexts port;
    std::array<std::string, 4> counts;
    std::string units;
    int layouts = 0;
    int bar_shown = -1;

    void ShowDeviceControls(bool show) override { shown = show; }
    void FillBusList(const std::vector<std::string>& names, int selected) override
    {
        bus_names = names;
        selected_bus = selected;
    }
    void SetModeText(const std::string& text) override { mode = text; }
    void SignalRowsChanged() override { ++signal_rebuilds; }
    void SignalValuesChanged() override { ++signal_updates; }
    void SummaryRowsChanged(int row) override
    {
        ++summary_rebuilds;
        summary_selected = row;
    }
    void SummaryValuesChanged() override { ++summary_updates; }
    void ShowPortStatus(const CPortStatusTexts& texts) override { port = texts; }
    // The one override that answers the model: port buffers are broken after eight items, a
    // packet's end included.
    int PortStatusItemsPerLine() override { return 8; }
    void SetCountTexts(const std::array<std::string, 4>& texts) override { counts = texts; }
    void SetUnitText(const std::string& text) override { units = text; }
    void LayoutControls() override { ++layouts; }
    void ShowBar(bool show) override { bar_shown = show; }
};
