// The ZE Rav Simulation Options sheet on the offscreen platform: its pages
// take their controls into the working copy, refuse what they must with
// their messages, and the sheet reopens on the page used last; OK hands the
// copy back through the apply order, Cancel leaves the manager as it was.
#include "devsim_qt_fixture.h"

#include "gui/board/devsim/status_model.h"
#include "gui/board/devsim/windows/sim_options_sheet.h"
#include "gui/shell/controls/browse_file_edit.h"
#include "gui/shell/controls/number_edit.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>

#include <gtest/gtest.h>

namespace {

class OptionsSheet : public DevSimFixture {
protected:
    CQzBusSheetOptions copy;
    void SetUp() override
    {
        DevSimFixture::SetUp();
        CQzBusSimOptionsSheet::LastPage() = 0;
        CQzBusSimOptionsSheet::LastLoggingBus() = nullptr;
        CQzBusSimOptionsSheet::LastStopBus() = nullptr;
    }
    // The sheet as the options command runs it: OK applies the copy.
    bool Run(bool debugging, const std::function<void(CQzBusSimOptionsSheet&)>& act)
    {
        InitSheetOptions(mgr, kRateMbps, copy);
        CQzBusSimOptionsSheet sheet(copy, debugging);
        bool applied = false;
        sheet.on_apply = [&] {
            ApplySheetOptions(mgr, copy, nullptr);
            applied = true;
        };
        sheet.show();
        act(sheet);
        return applied;
    }
};

}  // namespace

// Cancel after changing every page, and after "Clear all log files": the
// manager and its buses are as they were and no log file was touched.
TEST_F(OptionsSheet, CancelLeavesEverythingAsItWas)
{
    CQzBus& bus = MakeBus("b", {1});
    CQzBusPortSimOptions& port = bus.devices[0]->ports[0]->sim_options;
    port.SetTxLogFile(dir + "tx.log");
    WriteFile(dir + "tx.log", "kept");
    CQzBusLoggingOptions logging;
    logging.enable_logging = true;
    mgr.SetLoggingOptions(logging);
    bus.devices[0]->ports[0]->TxLog().SetFileName(dir + "tx.log");
    bus.devices[0]->ports[0]->TxLog().SetEnabled(true);
    const bool applied = Run(false, [&](CQzBusSimOptionsSheet& sheet) {
        sheet.OptionsPage()->RunUnbounded()->setChecked(true);
        sheet.SetActivePage(1);
        sheet.LoggingPage()->ClearButton()->click();
        sheet.LoggingPage()->TxBox()->setChecked(false);
        sheet.SetActivePage(2);
        sheet.StopPage()->BusRxStop()->setChecked(true);
        sheet.reject();
    });
    EXPECT_FALSE(applied);
    EXPECT_FALSE(mgr.run_unbounded);
    EXPECT_FALSE(bus.stop_after_rx);
    EXPECT_TRUE(port.write_tx_log);
    EXPECT_EQ(ReadFile(dir + "tx.log"), "kept");
    EXPECT_EQ(CQzBusSimOptionsSheet::LastPage(), 2);
}

// OK: the Options page's values, the interval only while polling and
// always checked, and the sheet reopens on the page used last.
TEST_F(OptionsSheet, OptionsPageTakesItsControls)
{
    MakeBus("b", {1});
    bool applied = Run(false, [&](CQzBusSimOptionsSheet& sheet) {
        EXPECT_EQ(sheet.Tabs()->currentIndex(), 0);
        EXPECT_FALSE(sheet.ApplyButton()->isVisible());
        EXPECT_TRUE(sheet.OptionsPage()->RateRadio(0)->isChecked());
        EXPECT_FALSE(sheet.OptionsPage()->PollInterval()->isEnabled());
        sheet.OptionsPage()->Autostart()->setChecked(true);
        sheet.OptionsPage()->RateRadio(2)->setChecked(true);
        sheet.OptionsPage()->PollInterval()->setText("0");
        sheet.accept();
        // The interval is read even with polling off: refused.
        EXPECT_EQ(prompt.asked, (std::vector<std::string>{"Please enter an integer between 1 and 1000000."}));
        EXPECT_TRUE(sheet.isVisible());
        sheet.OptionsPage()->PollInterval()->setText("250");
        sheet.accept();
    });
    EXPECT_TRUE(applied);
    EXPECT_TRUE(mgr.autostart_packet_receive);
    EXPECT_EQ(copy.rate_units, 4);
    EXPECT_FALSE(mgr.poll_status);
    EXPECT_EQ(mgr.status_poll_interval, 500);  // not polling: not stored
    applied = Run(true, [&](CQzBusSimOptionsSheet& sheet) {
        // While debugging autostart and run unbounded are fixed.
        EXPECT_FALSE(sheet.OptionsPage()->Autostart()->isEnabled());
        EXPECT_FALSE(sheet.OptionsPage()->RunUnbounded()->isEnabled());
        sheet.OptionsPage()->PollStatus()->click();
        EXPECT_TRUE(sheet.OptionsPage()->PollInterval()->isEnabled());
        sheet.OptionsPage()->PollInterval()->setText("250");
        sheet.SetActivePage(1);
        sheet.accept();
    });
    EXPECT_TRUE(applied);
    EXPECT_EQ(mgr.status_poll_interval, 250);
    EXPECT_TRUE(mgr.poll_status);
    Run(false, [&](CQzBusSimOptionsSheet& sheet) {
        EXPECT_EQ(sheet.Tabs()->currentIndex(), 1);
        sheet.reject();
    });
    // A unit no radio offers: none ticked, and the unit stays.
    InitSheetOptions(mgr, 1, copy);
    CQzBusSimOptionsSheet sheet(copy, false);
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(sheet.OptionsPage()->RateRadio(i)->isChecked());
    sheet.SetActivePage(0);
    sheet.show();
    sheet.accept();
    EXPECT_EQ(copy.rate_units, 1);
}

// The Logging page: a ticked log needs a file (transmit checked first),
// the previous row stays selected when taking fails, a log switched off
// keeps its name; OK refuses while a ticked log has no file.
TEST_F(OptionsSheet, LoggingPageNeedsAFileForEveryTickedLog)
{
    CQzBus& bus = MakeBus("b", {2});
    const bool applied = Run(false, [&](CQzBusSimOptionsSheet& sheet) {
        sheet.SetActivePage(1);
        CQzBusSimLoggingPage* page = sheet.LoggingPage();
        QTreeWidget* tree = page->Ports();
        ASSERT_EQ(tree->topLevelItemCount(), 1);
        QTreeWidgetItem* port0 = tree->topLevelItem(0)->child(0);
        QTreeWidgetItem* port1 = tree->topLevelItem(0)->child(1);
        EXPECT_EQ(tree->currentItem(), port0);
        EXPECT_FALSE(page->TxFile()->isEnabled());
        page->TxBox()->click();
        EXPECT_TRUE(page->TxFile()->isEnabled());
        EXPECT_EQ(page->TxFile()->Text(), "TxDev0Port0.log");
        page->TxFile()->SetText("");
        page->RxBox()->click();
        page->RxFile()->SetText("");
        tree->setCurrentItem(port1);
        EXPECT_EQ(tree->currentItem(), port0);
        EXPECT_EQ(prompt.asked.back(),
                  "You must specify a non-empty file for writing the transmitted packets.");
        page->TxFile()->SetText("out.log");
        tree->setCurrentItem(port1);
        EXPECT_EQ(tree->currentItem(), port0);
        EXPECT_EQ(prompt.asked.back(), "You must specify a non-empty file for writing the received packets.");
        page->RxBox()->click();  // off: its name stays
        tree->setCurrentItem(port1);
        EXPECT_EQ(tree->currentItem(), port1);
        EXPECT_FALSE(page->TxBox()->isChecked());
        page->RxBox()->click();
        page->RxFile()->SetText("");
        const size_t asked = prompt.asked.size();
        sheet.accept();
        EXPECT_TRUE(sheet.isVisible());
        EXPECT_EQ(prompt.asked.size(), asked + 1);
        page->RxFile()->SetText("in1.log");
        sheet.accept();
    });
    EXPECT_TRUE(applied);
    const CQzBusPortSimOptions& p0 = bus.devices[0]->ports[0]->sim_options;
    const CQzBusPortSimOptions& p1 = bus.devices[0]->ports[1]->sim_options;
    EXPECT_TRUE(p0.write_tx_log);
    EXPECT_EQ(p0.tx_log_file, "out.log");
    EXPECT_FALSE(p0.write_rx_log);
    EXPECT_TRUE(p1.write_rx_log);
    EXPECT_EQ(p1.rx_log_file, "in1.log");
}

// "Clear all log files" then OK: the logs are truncated after OK.
TEST_F(OptionsSheet, ClearingTheLogsWaitsForOk)
{
    CQzBus& bus = MakeBus("b", {1});
    CQzBusPort& port = *bus.devices[0]->ports[0];
    CQzBusLoggingOptions logging;
    logging.enable_logging = true;
    mgr.SetLoggingOptions(logging);
    port.TxLog().SetFileName(dir + "tx.log");
    port.TxLog().SetEnabled(true);
    WriteFile(dir + "tx.log", "old records");
    Run(false, [&](CQzBusSimOptionsSheet& sheet) {
        sheet.SetActivePage(1);
        sheet.LoggingPage()->ClearButton()->click();
        EXPECT_EQ(ReadFile(dir + "tx.log"), "old records");
        sheet.accept();
    });
    EXPECT_EQ(ReadFile(dir + "tx.log").find("old records"), std::string::npos);
}

// The Stop Control page: a port's limits shown and taken; unticking keeps
// the count; the bus's own stops; a bus without devices leaves the port
// controls disabled; each page reopens on its own last bus.
TEST_F(OptionsSheet, StopControlPageTakesBusAndPortLimits)
{
    CQzBus& bus = MakeBus("b", {2});
    MakeBus("empty", {});
    bus.devices[0]->ports[1]->sim_options.SetDisableAfterRx(7);
    const bool applied = Run(false, [&](CQzBusSimOptionsSheet& sheet) {
        sheet.SetActivePage(2);
        CQzBusSimStopCtrlPage* page = sheet.StopPage();
        ASSERT_EQ(page->BusList()->currentText(), "b");
        QTreeWidgetItem* port1 = page->Ports()->topLevelItem(0)->child(1);
        page->Ports()->setCurrentItem(port1);
        EXPECT_TRUE(page->RxLimit()->isChecked());
        EXPECT_TRUE(page->RxDisable()->isChecked());
        EXPECT_EQ(page->RxCount()->text(), "7");
        EXPECT_FALSE(page->TxCount()->isEnabled());
        page->RxLimit()->click();
        EXPECT_FALSE(page->RxCount()->isEnabled());
        page->Ports()->setCurrentItem(page->Ports()->topLevelItem(0)->child(0));
        page->Ports()->setCurrentItem(port1);
        EXPECT_FALSE(page->RxLimit()->isChecked());
        EXPECT_EQ(page->RxCount()->text(), "7");
        page->TxLimit()->click();
        page->TxStop()->setChecked(true);
        page->TxCount()->setText("3");
        page->BusTxStop()->click();
        page->BusTxCount()->setText("12");
        // The bus without devices: no port to show.
        page->BusList()->setCurrentIndex(1);
        emit page->BusList()->activated(1);
        EXPECT_EQ(page->Ports()->topLevelItemCount(), 0);
        EXPECT_FALSE(page->RxEnabled()->isEnabled());
        EXPECT_FALSE(page->RxLimit()->isEnabled());
        sheet.accept();
    });
    EXPECT_TRUE(applied);
    const CQzBusPortSimOptions& p1 = bus.devices[0]->ports[1]->sim_options;
    EXPECT_FALSE(p1.disable_after_rx || p1.stop_after_rx);
    EXPECT_EQ(p1.rx_count, 7);
    EXPECT_TRUE(p1.stop_after_tx);
    EXPECT_EQ(p1.tx_count, 3);
    EXPECT_TRUE(bus.stop_after_tx);
    EXPECT_EQ(bus.tx_stop_count, 12);
    EXPECT_EQ(CQzBusSimOptionsSheet::LastStopBus()->name, "empty");
    EXPECT_EQ(CQzBusSimOptionsSheet::LastLoggingBus()->name, "b");
}
