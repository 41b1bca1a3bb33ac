// The ZE Rav Device Status bar on a real debug session: the loop-back
// example built as a project runs on the local simulator with status
// polling on; the bar's rows follow the run at its two stops, Reset
// Statistics clears its counts, and the session's end empties it.
#define KIT_OWN_LSAN_OPTIONS
#include "../gui_board/qzbus_session.h"
#include "../gui_session/session_fixture.h"

#include "gui/board/devsim/windows/status_windows.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QPlainTextEdit>

namespace {

using namespace qzbus_test;

class DeviceStatusSession : public SessionFixture {
protected:
    std::unique_ptr<CQzBusStatusCtrlBar> bar_window;
    std::unique_ptr<LoopBackStream> loop;
    void TearDown() override
    {
        // The debug manager lets go of the bar before the bar goes.
        Host().device_status_bar = nullptr;
        CloseWithoutSaving();
        loop.reset();
        debug->device_status = nullptr;
        bar_window.reset();
        SessionFixture::TearDown();
    }
    // Runs until the simulation is idle, handling the bar's messages on the
    // way, then until the bar shows the count of packets sent.
    bool RunUntilSent(CSimDebugger& d, CQzBusStatusCtrlBar& bar, const QString& sent)
    {
        d.Go();
        QElapsedTimer timer;
        timer.start();
        while (d.Manager().IsBusy() && timer.elapsed() < 120000)
            QCoreApplication::processEvents();
        if (!d.Manager().WaitUntilIdle(120000))
            return false;
        debug->OnThreadStatusUpdate();
        while (bar.CountBox(1)->text() != sent && timer.elapsed() < 150000)
            QCoreApplication::processEvents();
        return bar.CountBox(1)->text() == sent;
    }
};

TEST_F(DeviceStatusSession, TheBarFollowsTheLoopBack)
{
    bar_window = std::make_unique<CQzBusStatusCtrlBar>(nullptr);
    CQzBusStatusCtrlBar& bar = *bar_window;
    bar.resize(1100, 420);
    bar.show();
    debug->device_status = &bar.Status();
    Host().device_status_bar = &bar;
    OpenExampleProject(KIT_SOURCE_DIR "/examples/loopback/loopback.uc", "loopback", {""}, "status");
    loop = std::make_unique<LoopBackStream>(20);
    CQzBusMgr& buses = p->QzBusMgr();
    loopback_port(buses, loop->stream, proj, 10, buses.buses[0].get());
    buses.SetPollStatus(true);
    buses.status_poll_interval = 500;
    p->Chips()[0]->GetConfigInfo().qzbi.SetTemplateCtl(0x300);

    ASSERT_TRUE(debug->StartDebugging()) << (errors.reports.empty() ? "" : errors.reports.back());
    // The session begins: the bus, its mode and its rows.
    EXPECT_FALSE(bar.NotEnabledText()->isVisible());
    EXPECT_EQ(bar.ModeLabel()->text(), "Bidirectional, 3+ MACs");
    ASSERT_EQ(bar.SignalList()->topLevelItemCount(), 9);
    EXPECT_EQ(bar.SignalList()->topLevelItem(8)->text(0), "RDYBUS");
    CQzBusPortSummary* summary = bar.PortSummary();
    ASSERT_EQ(summary->topLevelItemCount(), 1);
    ASSERT_EQ(summary->topLevelItem(0)->childCount(), 1);
    const auto& rows = bar.Status().Summary().Rows();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1]->ColumnText(kColRxFill), "Unbounded");
    EXPECT_EQ(bar.PortStatus()->findChild<QLabel*>("14045")->text(), "Port 0 on device 0 ");

    CSimDebugger& d = *debug->GetActiveSimDebugger();
    ASSERT_TRUE(RunUntilSent(d, bar, " 10"));
    // The first stop: ten packets each way; the counts and the port's row.
    EXPECT_EQ(bar.CountBox(0)->text().trimmed().toInt() >= 10, true) << bar.CountBox(0)->text().toStdString();
    EXPECT_EQ(rows[0]->ColumnText(kColSent), "10");
    EXPECT_EQ(rows[1]->ColumnText(kColSent), "10");
    EXPECT_NE(bar.SignalList()->topLevelItem(2)->text(1), "");
    EXPECT_NE(bar.CountBox(3)->text(), " 0.00");  // a transmit rate
    ASSERT_TRUE(RunUntilSent(d, bar, " 20"));
    EXPECT_EQ(rows[1]->ColumnText(kColSent), "20");
    // A changed count is drawn in red.
    EXPECT_TRUE(rows[1]->ColumnChanged(kColSent));
    // Reset Statistics: the counts read 0 again.
    ASSERT_TRUE(debug->OnCommand(kCmdResetStatistics));
    EXPECT_EQ(bar.CountBox(0)->text(), " 0");
    EXPECT_EQ(bar.CountBox(1)->text(), " 0");
    EXPECT_EQ(rows[1]->ColumnText(kColSent), "0");

    debug->StopDebugging(0);
    EXPECT_EQ(summary->topLevelItemCount(), 0);
    EXPECT_EQ(bar.SignalList()->topLevelItemCount(), 0);
    EXPECT_EQ(bar.CountBox(0)->text(), "");
}

}  // namespace
