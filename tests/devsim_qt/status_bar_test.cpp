// The ZE Rav Device Status bar on the offscreen platform: what it shows
// after a session began, that it refreshes on its posted message (once for
// messages that wait together), the red of changed values, the ready box
// of the port summary, and the port status of the selected port.
#include "devsim_qt_fixture.h"

#include "gui/board/devsim/windows/status_windows.h"

#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QRadioButton>

#include <gtest/gtest.h>

namespace {

class DeviceStatusBar : public DevSimFixture {
protected:
    std::unique_ptr<CQzBusStatusCtrlBar> bar;
    void MakeBar()
    {
        bar = std::make_unique<CQzBusStatusCtrlBar>(settings.get());
        bar->resize(1100, 420);
        bar->show();
    }
    int refreshes = 0;
};

}  // namespace

TEST_F(DeviceStatusBar, ASessionShowsTheBusAndTheNotEnabledTextOtherwise)
{
    MakeBus("left", {2});
    MakeBus("right", {1, 1});
    Bind();
    MakeBar();
    CQzBusStatus& status = bar->Status();
    status.SetMgr(&mgr);
    status.BeginSession(true);
    EXPECT_TRUE(bar->NotEnabledText()->isVisible());
    EXPECT_FALSE(bar->SignalList()->isVisible());
    EXPECT_EQ(bar->NotEnabledText()->text(), "ZE Rav Device simulation is not enabled");
    status.EndSession();
    status.BeginSession(false);
    EXPECT_FALSE(bar->NotEnabledText()->isVisible());
    EXPECT_TRUE(bar->PortSummary()->isVisible());
    ASSERT_EQ(bar->BusCombo()->count(), 2);
    EXPECT_EQ(bar->BusCombo()->currentText(), "left");
    EXPECT_EQ(bar->ModeLabel()->text(), "Bidirectional, 3+ MACs");
    EXPECT_EQ(bar->SignalList()->topLevelItemCount(), 9);
    EXPECT_EQ(bar->SignalList()->topLevelItem(0)->text(0), "PORTCTL#[3:0]");
    EXPECT_EQ(bar->CountBox(0)->text(), " 0");
    EXPECT_EQ(bar->UnitLabel(1)->text(), "Mbps");
    // The user picks the other bus: its devices and ports.
    bar->BusCombo()->setCurrentIndex(1);
    emit bar->BusCombo()->activated(1);
    EXPECT_EQ(status.CurrentBus()->name, "right");
    EXPECT_EQ(bar->PortSummary()->topLevelItemCount(), 2);
    EXPECT_EQ(bar->PortSummary()->topLevelItem(1)->text(0), "Device 1");
    // The controls lie as the layout places them: the combo box after its
    // label, the signal list under the mode label, the summary beside it.
    EXPECT_EQ(bar->BusCombo()->x(), bar->findChildren<QLabel*>().front()->geometry().right() + 1);
    EXPECT_GT(bar->SignalList()->y(), bar->ModeLabel()->geometry().bottom());
    EXPECT_EQ(bar->PortSummary()->x(), bar->SignalList()->geometry().right() + 1 + 8);
    EXPECT_EQ(bar->PortStatus()->y(), bar->PortSummary()->geometry().bottom() + 1 + 8);
}

// Messages 1144 that arrive together are one refresh; a refresh re-reads
// the pins, and a changed value is drawn in red.
TEST_F(DeviceStatusBar, ItsMessageRefreshesAndChangedValuesTurnRed)
{
    MakeBus("b", {1});
    Bind();
    Cycle(0);
    MakeBar();
    CQzBusStatus& status = bar->Status();
    status.SetMgr(&mgr);
    status.BeginSession(false);
    QTreeWidgetItem* fps = bar->SignalList()->topLevelItem(1);
    ASSERT_EQ(fps->text(0), "FPS[2:0]");
    EXPECT_EQ(fps->text(1), "0");
    dira.Set("fps", 5);
    Cycle(1);
    for (int i = 0; i < 3; ++i) {
        CPostedMessage m;
        m.number = kMsgDeviceStatusAdvanced;
        bar->Post(m);
    }
    EXPECT_EQ(fps->text(1), "0");  // not before the message is handled
    ASSERT_TRUE(WaitFor([&] { return fps->text(1) == "5"; }));
    EXPECT_EQ(fps->foreground(1).color(), QColor(255, 0, 0));
    EXPECT_NE(fps->foreground(0).color(), QColor(255, 0, 0));
    // The three messages gave one refresh: another refresh without a
    // change clears the mark.
    QCoreApplication::processEvents();
    int updates = 0;
    for (const CSignalRow& r : status.CurrentSigListMgr().Rows())
        updates += r.changed;
    EXPECT_EQ(updates, 1);
    status.Refresh();
    EXPECT_NE(fps->foreground(1).color(), QColor(255, 0, 0));
    // The electrical radio shows levels: the enables' texts change, no mark.
    bar->ElectricalRadio()->click();
    EXPECT_FALSE(status.ShowLogical());
    EXPECT_NE(fps->foreground(1).color(), QColor(255, 0, 0));
}

// The port summary draws the receive buffer's fill and, while the port is
// ready to send to the chip, the dark green box beside it; the port status
// below shows the selected port's bytes, a packet's end marked.
TEST_F(DeviceStatusBar, SummaryCellsAndThePortStatus)
{
    CQzBus& bus = MakeBus("b", {2});
    Bind();
    MakeBar();
    CQzBusStatus& status = bar->Status();
    status.SetMgr(&mgr);
    CQzBusPort& port = *bus.devices[0]->ports[0];
    const std::vector<uint8_t> bytes = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};
    port.RxBuffer().PutBytes(8, bytes.data(), true);
    port.params.rx_rdy_threshold = 4;
    mgr.StartPacketReceive();
    Cycle(0);
    status.BeginSession(false);
    CQzBusPortSummary* summary = bar->PortSummary();
    QTreeWidgetItem* row = summary->ItemOf(1);
    ASSERT_TRUE(row);
    EXPECT_EQ(summary->currentItem(), row);
    const CPortSumPortItemData& data = static_cast<const CPortSumPortItemData&>(*status.Summary().Rows()[1]);
    EXPECT_EQ(data.ColumnText(kColRxFill), "8 [3%]");
    EXPECT_TRUE(data.Indicator(kColRxFill));
    // The box: a square from (left + 6, top + 4), dark green inside.
    summary->clearSelection();
    summary->setCurrentItem(nullptr);
    const QRect cell = summary->visualItemRect(row);
    const int left = summary->header()->sectionViewportPosition(kColRxFill);
    const QPoint inside = summary->viewport()->mapTo(
        summary, QPoint(left + 6 + (cell.height() - 8) / 2, cell.top() + cell.height() / 2));
    EXPECT_EQ(PixelAt(summary, inside), QColor(0, 128, 0));
    // The second port, not ready: no box there.
    const QRect other = summary->visualItemRect(summary->ItemOf(2));
    const QPoint empty = summary->viewport()->mapTo(
        summary, QPoint(left + 6 + (other.height() - 8) / 2, other.top() + other.height() / 2));
    EXPECT_NE(PixelAt(summary, empty), QColor(0, 128, 0));
    // The port status of the first port.
    summary->setCurrentItem(row);
    auto* rx = bar->PortStatus()->findChild<QPlainTextEdit*>("14086");
    ASSERT_TRUE(rx);
    EXPECT_EQ(rx->toPlainText(), "11 22 33 44 55 66 77 88 ** ");
    EXPECT_EQ(bar->PortStatus()->findChild<QLabel*>("14045")->text(), "Port 0 on device 0 ");
    EXPECT_EQ(bar->PortStatus()->findChild<QLabel*>("14034")->text(), "4");
    // A device row: no port; a double click leaves it expanded.
    QTreeWidgetItem* device = summary->ItemOf(0);
    summary->setCurrentItem(device);
    EXPECT_EQ(bar->PortStatus()->findChild<QLabel*>("14045")->text(), "No port selected");
    EXPECT_EQ(rx->toPlainText(), "");
    const QPoint on_device = summary->visualItemRect(device).center();
    QTest::mouseDClick(summary->viewport(), Qt::LeftButton, Qt::NoModifier, on_device);
    EXPECT_TRUE(device->isExpanded());
    // The session ends: no rows, the boxes empty.
    status.EndSession();
    EXPECT_EQ(summary->topLevelItemCount(), 0);
    EXPECT_EQ(bar->SignalList()->topLevelItemCount(), 0);
    EXPECT_EQ(bar->CountBox(2)->text(), "");
}

// The buffer boxes break their lines after as many items as fit.
TEST_F(DeviceStatusBar, PortStatusLinesHoldWhatTheBoxFits)
{
    CQzBus& bus = MakeBus("b", {1});
    Bind();
    MakeBar();
    CQzBusPort& port = *bus.devices[0]->ports[0];
    const std::vector<uint8_t> bytes(60, 0xab);
    port.RxBuffer().PutBytes(60, bytes.data(), false);
    bar->Status().SetMgr(&mgr);
    bar->Status().BeginSession(false);
    const int n = bar->PortStatus()->ItemsPerLine();
    auto* rx = bar->PortStatus()->findChild<QPlainTextEdit*>("14086");
    const QStringList lines = rx->toPlainText().split('\n');
    ASSERT_GT(n, 1);
    ASSERT_GE(lines.size(), 2);
    EXPECT_EQ(lines[0].size(), 3 * n - 1);
    EXPECT_LE(QFontMetrics(rx->font()).horizontalAdvance(lines[0]), rx->viewport()->width());
}

// The display choice and the rate units are kept in the settings file when
// the bar goes, and the next bar opens with them.
TEST_F(DeviceStatusBar, ItsChoicesOutliveIt)
{
    {
        CQzBusStatusCtrlBar first(settings.get());
        EXPECT_TRUE(first.LogicalRadio()->isChecked());
        first.ElectricalRadio()->click();
        first.Status().SetRateUnits(4);
    }
    CSettingsStore again(dir + "settings.ini");
    ASSERT_TRUE(again.Load());
    EXPECT_EQ(again.GetString("QzBusStatus", "ShowLogicalValues"), "0");
    EXPECT_EQ(again.GetString("QzBusStatus", "RateUnits"), "4");
    CQzBusStatusCtrlBar second(&again);
    EXPECT_TRUE(second.ElectricalRadio()->isChecked());
    EXPECT_EQ(second.Status().RateUnits(), 4);
}
