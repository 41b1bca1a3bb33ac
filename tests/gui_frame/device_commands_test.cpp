// The frame's ZE Rav device simulation: the status bar docked under the
// Output window with nothing to show until a session, the Simulation
// menu's ZE Rav Device Simulator submenu and Reset Statistics, and the
// commands that open the dialogs over the open project, also from the
// bar's Options button.
#include "gui/board/devsim/windows/device_dialogs.h"
#include "gui/board/devsim/windows/mac_addr_dlg.h"
#include "gui/board/devsim/windows/sim_options_sheet.h"
#include "gui/board/devsim/windows/status_windows.h"
#include "gui/board/devsim/windows/streams_dialogs.h"
#include "gui/streams/windows/pages.h"

#include "frame_fixture.h"
#include "modal_helper.h"

#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>

namespace {

using DeviceCommands = FrameFixture;

QMenu* MenuOf(QMenuBar* bar, const QString& title)
{
    for (QAction* a : bar->actions())
        if (a->text() == title)
            return a->menu();
    return nullptr;
}

TEST_F(DeviceCommands, TheBarAndTheMenusFollowTheProject)
{
    Start();
    CQzBusStatusCtrlBar* bar = Frame().GetDeviceStatusBar();
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(Host().device_status_bar, bar);
    EXPECT_EQ(Frame().dockWidgetArea(bar), Qt::BottomDockWidgetArea);
    EXPECT_EQ(bar->windowTitle(), "ZE Rav Device Status");
    EXPECT_FALSE(bar->NotEnabledText()->isHidden());
    QMenu* simulation = MenuOf(Frame().menuBar(), "&Simulation");
    ASSERT_NE(simulation, nullptr);
    EXPECT_EQ(simulation->actions()[0], Action(cmd::kStatistics));
    EXPECT_EQ(simulation->actions()[1], Action(cmd::kResetStatistics));
    QMenu* sub = nullptr;
    for (QAction* a : simulation->actions())
        if (a->menu() && a->text() == "&ZE Rav Device Simulator")
            sub = a->menu();
    ASSERT_NE(sub, nullptr);
    ASSERT_EQ(sub->actions().size(), 4);
    EXPECT_EQ(sub->actions()[0], Action(cmd::kDevicesAndPorts));
    EXPECT_EQ(sub->actions()[1], Action(cmd::kDataStreams));
    EXPECT_EQ(sub->actions()[2], Action(cmd::kPortIO));
    EXPECT_EQ(sub->actions()[3], Action(cmd::kQzBusSimOptions));
    Frame().UpdateCommands();
    for (int id : {cmd::kDevicesAndPorts, cmd::kPortIO, cmd::kQzBusSimOptions, cmd::kResetStatistics,
                   cmd::kViewDeviceStatus})
        EXPECT_FALSE(Action(id)->isEnabled()) << id;
    ASSERT_TRUE(app->Projects().OpenProject(dir + "twoengines.fdp"));
    Frame().UpdateCommands();
    for (int id : {cmd::kDevicesAndPorts, cmd::kPortIO, cmd::kQzBusSimOptions})
        EXPECT_TRUE(Action(id)->isEnabled()) << id;
    // Nothing to show without a session of the device simulation.
    EXPECT_FALSE(Action(cmd::kViewDeviceStatus)->isEnabled());
    EXPECT_FALSE(Action(cmd::kResetStatistics)->isEnabled());
    EXPECT_EQ(bar->Status().Mgr(), &app->Projects().GetCurrentProject()->QzBusMgr());
    prompt.answers.push_back(Answer::No);
}

// Devices and Ports over the project's buses (Cancel changes nothing), and
// the options sheet from the menu and from the bar's button: OK hands the
// rate unit to the bar.
TEST_F(DeviceCommands, TheCommandsOpenTheirDialogs)
{
    Start();
    ASSERT_TRUE(app->Projects().OpenProject(dir + "twoengines.fdp"));
    CQzBusMgr& mgr = app->Projects().GetCurrentProject()->QzBusMgr();
    const size_t devices = mgr.buses.empty() ? 0 : mgr.buses[0]->devices.size();
    Frame().UpdateCommands();
    bool shown = false;
    WhenModal<CConfigureQzBusDlg>([&](CConfigureQzBusDlg* dialog) {
        shown = true;
        EXPECT_EQ(dialog->parentWidget(), &Frame());
        EXPECT_EQ(dialog->BusList()->count(), static_cast<int>(mgr.buses.size()));
        if (dialog->Current())
            dialog->Current()->devices.clear();
        dialog->reject();
    });
    Action(cmd::kDevicesAndPorts)->trigger();
    EXPECT_TRUE(shown);
    if (!mgr.buses.empty()) {
        EXPECT_EQ(mgr.buses[0]->devices.size(), devices);
    }
    int opened = 0;
    auto ok_frames = [&](CQzBusSimOptionsSheet* sheet) {
        ++opened;
        EXPECT_EQ(sheet->windowTitle(), "ZE Rav Simulation Options");
        sheet->SetActivePage(0);
        sheet->OptionsPage()->RateRadio(1)->setChecked(true);
        sheet->OkButton()->click();
    };
    CQzBusSimOptionsSheet::LastPage() = 0;
    WhenModal<CQzBusSimOptionsSheet>(ok_frames);
    Action(cmd::kQzBusSimOptions)->trigger();
    CQzBusStatusCtrlBar* bar = Frame().GetDeviceStatusBar();
    EXPECT_EQ(bar->Status().RateUnits(), 3);
    EXPECT_EQ(bar->UnitLabel(0)->text(), "Frames/sec");
    WhenModal<CQzBusSimOptionsSheet>([&](CQzBusSimOptionsSheet* sheet) {
        ++opened;
        sheet->reject();
    });
    bar->findChild<QPushButton*>("14108")->click();
    EXPECT_EQ(opened, 2);
    WhenModal<CStreamsMapDlg>([&](CStreamsMapDlg* dialog) {
        ++opened;
        dialog->reject();
    });
    Action(cmd::kPortIO)->trigger();
    EXPECT_EQ(opened, 3);
    prompt.answers.push_back(Answer::No);
}

// The Ethernet header page's "Advanced..." opens the MAC Address dialog
// over the side's rule; Cancel leaves the rule as it was.
TEST_F(DeviceCommands, TheEthernetHeadersAdvancedOpensTheMacAddressDialog)
{
    Start();
    ASSERT_TRUE(MacAddressDialog());
    CMacAddrSource rule(false);
    const int mode = rule.mode;
    int shown = 0;
    WhenModal<CMacAddrDlg>([&](CMacAddrDlg* dialog) {
        ++shown;
        dialog->ModeRadio(CMacAddrSource::kRange)->click();
        dialog->reject();
    });
    EXPECT_FALSE(MacAddressDialog()(rule, &Frame()));
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(rule.mode, mode);
}

}  // namespace
