#include "devsim_fixture.h"

#include "gui/board/devsim/status_model.h"
#include "recording_status_view.h"

#include <gtest/gtest.h>

namespace {

class StatusBar : public DevSimFixture {
protected:
    RecordingView view;
    CQzBusStatus status{&view};
};

}  // namespace

// Hardware, or a simulation without the device simulation: only the
// not-enabled text, no bus; otherwise the device controls.
TEST_F(StatusBar, DeviceControlsShowOnlyForADeviceSimulation)
{
    MakeBus("b", {1});
    Bind();
    struct Case {
        bool hardware, enabled, shown;
    };
    for (const Case c : {Case{true, true, false}, Case{false, false, false}, Case{false, true, true}}) {
        mgr.SetDeviceSimEnabled(c.enabled);
        status.SetMgr(&mgr);
        status.BeginSession(c.hardware);
        EXPECT_EQ(view.shown, c.shown) << c.hardware << c.enabled;
        EXPECT_EQ(status.CurrentBus() != nullptr, c.shown) << c.hardware << c.enabled;
        status.EndSession();
        status.ClearCurrentBus();
    }
}

// The bus shown in the previous session is chosen again while it exists,
// else the first; a project without buses shows nothing.
TEST_F(StatusBar, ASessionShowsThePreviousBusOrTheFirst)
{
    CQzBus& first = MakeBus("first", {1});
    CQzBus& second = MakeBus("second", {2});
    Bind();
    status.SetMgr(&mgr);
    status.BeginSession(false);
    EXPECT_EQ(view.bus_names, (std::vector<std::string>{"first", "second"}));
    EXPECT_EQ(status.CurrentBus(), &first);
    status.OnBusSelChange(-1);
    EXPECT_EQ(status.CurrentBus(), &first);
    status.OnBusSelChange(1);
    EXPECT_EQ(status.CurrentBus(), &second);
    EXPECT_EQ(view.summary_selected, 1);
    EXPECT_EQ(status.ShownPort(), second.devices[0]->ports[0].get());
    status.EndSession();
    EXPECT_TRUE(status.Summary().Rows().empty());
    EXPECT_EQ(view.port.title, "No port selected");
    status.BeginSession(false);
    EXPECT_EQ(view.selected_bus, 1);
    EXPECT_EQ(status.CurrentBus(), &second);
    status.EndSession();
    auto gone = mgr.RemoveBus(&second);
    status.BeginSession(false);
    EXPECT_EQ(status.CurrentBus(), &first);
    status.EndSession();
    auto other = mgr.RemoveBus(&first);
    status.BeginSession(false);
    EXPECT_EQ(status.CurrentBus(), nullptr);
    EXPECT_TRUE(view.bus_names.empty());
    EXPECT_TRUE(status.CurrentSigListMgr().Rows().empty());
    EXPECT_TRUE(status.Summary().Rows().empty());
}

// The mode label and the signal rows follow the chip's ready-bus template
// already at the session's start.
TEST_F(StatusBar, TheBusModeChoosesTheSignalRows)
{
    struct Case {
        uint32_t template_ctl;
        const char* mode;
        int manager;
    };
    const Case cases[] = {{0x700, "Bidirectional, 1-2 MACs", CQzBusStatus::kBi12},
                          {0x300, "Bidirectional, 3+ MACs", CQzBusStatus::kBi3Plus},
                          {0x400, "Unidirectional, 1-2 MACs", CQzBusStatus::kUni12},
                          {0x000, "Unidirectional, 3+ MACs", CQzBusStatus::kUni3Plus}};
    for (const Case& c : cases) {
        FakeDira d;
        add_chip_pins(d, c.template_ctl);
        CQzBusMgr m(nullptr);
        m.SetDeviceSimEnabled(true);
        m.AddBus(std::make_unique<CQzBus>("b"));
        m.BindToSimulator(&d);
        status.SetMgr(&m);
        status.BeginSession(false);
        EXPECT_EQ(view.mode, c.mode);
        EXPECT_EQ(&status.CurrentSigListMgr(), &status.SigListMgr(c.manager)) << c.mode;
        EXPECT_FALSE(status.CurrentSigListMgr().Rows().empty()) << c.mode;
        for (int other = 0; other < 4; ++other) {
            if (other != c.manager) {
                EXPECT_TRUE(status.SigListMgr(other).Rows().empty()) << c.mode << other;
            }
        }
        status.EndSession();
        status.ClearCurrentBus();
    }
}

// Counts and rates begin with a blank; the unit labels name the units, an
// unknown unit none (and its rates read 0); a refresh outside a session
// leaves the boxes alone.
TEST_F(StatusBar, CountsRatesAndUnits)
{
    MakeBus("b", {1});
    Bind();
    status.SetMgr(&mgr);
    status.SetRateUnits(4);
    status.BeginSession(false);
    EXPECT_EQ(view.counts, (std::array<std::string, 4>{" 0", " 0", " 0.00", " 0.00"}));
    EXPECT_EQ(view.units, "cycles/frame");
    status.SetRateUnits(7);
    status.OnRateUnitsChanged();
    EXPECT_EQ(view.units, "");
    EXPECT_EQ(view.counts[2], " 0.00");
    EXPECT_EQ(RateBoxText(9999.994f), " 9999.99");
    EXPECT_EQ(RateBoxText(10000.0f), " 10000");
    const int updates = view.signal_updates;
    status.EndSession();
    EXPECT_EQ(view.counts, (std::array<std::string, 4>{"", "", "", ""}));
    status.Refresh();
    EXPECT_EQ(view.signal_updates, updates);
    EXPECT_EQ(view.counts[0], "");
}

// Switching the display re-formats the signal values only: no rebuild, no
// mark.
TEST_F(StatusBar, SwitchingTheDisplayChangesOnlyTheSignalTexts)
{
    MakeBus("b", {1});
    Bind();
    status.SetMgr(&mgr);
    status.BeginSession(false);
    const int rebuilds = view.signal_rebuilds;
    const int summaries = view.summary_updates;
    const std::string logical = status.CurrentSigListMgr().Rows()[0].text;
    status.OnShowValuesChanged(false);
    EXPECT_NE(status.CurrentSigListMgr().Rows()[0].text, logical);
    EXPECT_FALSE(status.ShowLogical());
    EXPECT_EQ(view.signal_rebuilds, rebuilds);
    EXPECT_EQ(view.summary_updates, summaries);
    for (const CSignalRow& r : status.CurrentSigListMgr().Rows())
        EXPECT_FALSE(r.changed) << r.name;
}

// Message 1144 refreshes, then closes every log so that the files on disk
// hold every record written so far.
TEST_F(StatusBar, AStatusUpdateLeavesTheLogFilesComplete)
{
    CQzBus& bus = MakeBus("b", {1});
    Bind();
    CQzBusLoggingOptions logging;
    logging.enable_logging = true;
    mgr.SetLoggingOptions(logging);
    CQzBusPortLog& log = bus.devices[0]->ports[0]->TxLog();
    log.SetFileName(dir + "tx.log");
    log.SetEnabled(true);
    status.SetMgr(&mgr);
    status.BeginSession(false);
    log.StartPacket(5, 1);
    const uint8_t bytes[4] = {0xde, 0xad, 0xbe, 0xef};
    log.AppendBytes(4, bytes);
    log.EndPacket(9);
    status.OnStatusUpdate();
    EXPECT_NE(ReadFile(dir + "tx.log").find("deadbeef"), std::string::npos) << ReadFile(dir + "tx.log");
}

TEST_F(StatusBar, SettingsAreKeptInTheirSection)
{
    CSettingsStore store(dir + "status.ini");
    status.LoadSettings(&store);
    EXPECT_TRUE(status.ShowLogical());
    EXPECT_EQ(status.RateUnits(), 2);
    status.OnShowValuesChanged(false);
    status.SetRateUnits(3);
    status.SaveSettings(&store);
    EXPECT_EQ(store.GetString("QzBusStatus", "ShowLogicalValues"), "0");
    EXPECT_EQ(store.GetString("QzBusStatus", "RateUnits"), "3");
    CQzBusStatus again(&view);
    store.SetString("QzBusStatus", "ShowLogicalValues", "2");
    again.LoadSettings(&store);
    EXPECT_FALSE(again.ShowLogical());
    EXPECT_EQ(again.RateUnits(), 3);
}

// The controls' places: the first row left to right, the two label
// columns right-aligned, the signal list below the mode label, the summary
// beside it over the port status; a list or summary too tall for the bar
// is cut and gets room for its scroll bar.
TEST_F(StatusBar, LayoutPlacesTheControlsByTheirSizes)
{
    CStatusBarSizes s;
    s.h = 15;
    s.bus_label = {40, 13};
    s.combo = {100, 22};
    s.options = {60, 22};
    s.received_label = {120, 13};
    s.sent_label = {100, 13};
    s.count_box = {70, 15};
    s.rx_rate_label = {70, 13};
    s.tx_rate_label = {80, 13};
    s.rate_box = {70, 15};
    s.unit_label = {90, 15};
    s.mode_label = {140, 13};
    s.signal_list = {180, 300};
    s.signal_list_scroll_width = 16;
    s.summary = {700, 400};
    s.summary_scroll_width = 16;
    s.port_status = {500, 180};
    const CStatusBarLayout l = LayoutStatusBar(s, 2, 3, 1000, 400);
    EXPECT_EQ(l.bus_label, (CBarRect{2, 3, 40, 22}));
    EXPECT_EQ(l.combo, (CBarRect{42, 3, 100, 22}));
    EXPECT_EQ(l.options, (CBarRect{150, 3, 60, 22}));
    EXPECT_EQ(l.received_label, (CBarRect{218, 3, 120, 15}));
    EXPECT_EQ(l.sent_label, (CBarRect{238, 18, 100, 15}));
    EXPECT_EQ(l.received_count, (CBarRect{342, 3, 70, 15}));
    EXPECT_EQ(l.rx_rate_label, (CBarRect{426, 3, 70, 15}));
    EXPECT_EQ(l.tx_rate_label, (CBarRect{416, 18, 80, 15}));
    EXPECT_EQ(l.rx_rate_box, (CBarRect{500, 3, 70, 15}));
    EXPECT_EQ(l.tx_unit, (CBarRect{574, 18, 90, 15}));
    EXPECT_EQ(l.mode_label, (CBarRect{2, 41, 140, 13}));
    // 300 fits in 400 - 2 x 15 - 13 - 22 - 13 = 322.
    EXPECT_EQ(l.signal_list, (CBarRect{2, 56, 180, 300}));
    EXPECT_EQ(l.logical_radio, (CBarRect{2, 361, 180, 12}));
    EXPECT_EQ(l.electrical_radio, (CBarRect{2, 379, 180, 12}));
    // 400 - 180 - 41 - 8 = 171 high; 700 + 16 fits in 1000 - 188.
    EXPECT_EQ(l.summary, (CBarRect{190, 41, 716, 171}));
    EXPECT_EQ(l.port_status, (CBarRect{190, 220, 500, 180}));
    s.signal_list.h = 340;
    const CStatusBarLayout cut = LayoutStatusBar(s, 2, 3, 1000, 400);
    EXPECT_EQ(cut.signal_list, (CBarRect{2, 56, 196, 322}));
    EXPECT_EQ(cut.summary.x, 206);
    EXPECT_EQ(cut.summary.w, 716);
    // In a narrower bar the summary takes the room there is, and no more
    // for its scroll bar.
    const CStatusBarLayout narrow = LayoutStatusBar(s, 2, 3, 900, 400);
    EXPECT_EQ(narrow.summary.w, 900 - 196 - 8);
    EXPECT_EQ(narrow.port_status.w, 500);
}
