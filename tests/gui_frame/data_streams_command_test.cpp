// The Simulation menu's device simulator submenu on the offscreen
// platform: "Data Streams..." opens the Data Streams dialog over the open
// project's streams, and waits for a project.
#include "frame_fixture.h"
#include "modal_helper.h"

#include "gui/shell/editor/windows/tree_ctrl.h"
#include "gui/streams/windows/data_streams_dlg.h"

#include <QMenu>
#include <QMenuBar>

namespace {

using DataStreamsCommand = FrameFixture;

TEST_F(DataStreamsCommand, TheSimulationMenuOpensTheProjectsStreams)
{
    Start();
    QMenu* simulation = nullptr;
    for (QAction* a : Frame().menuBar()->actions())
        if (a->text() == "&Simulation")
            simulation = a->menu();
    ASSERT_NE(simulation, nullptr);
    QMenu* device = simulation->actions().back()->menu();
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(device->title(), "&ZE Rav Device Simulator");
    ASSERT_EQ(device->actions().size(), 4);
    EXPECT_EQ(device->actions()[1], Action(cmd::kDataStreams));
    EXPECT_EQ(Action(cmd::kDataStreams)->text(), "Data &Streams...");
    Frame().UpdateCommands();
    EXPECT_FALSE(Action(cmd::kDataStreams)->isEnabled());

    ASSERT_TRUE(app->Projects().OpenProject(dir + "twoengines.fdp"));
    CDataStreamsMgr& streams = app->Projects().GetCurrentProject()->DataStreamsMgr();
    streams.streams.push_back(CDataStreamsMgr::CreateStream("Web", "ATM"));
    Frame().UpdateCommands();
    ASSERT_TRUE(Action(cmd::kDataStreams)->isEnabled());
    int rows = -1;
    bool port_io = false;
    WhenModal<CDataStreamsDlg>([&](CDataStreamsDlg* d) {
        rows = d->List()->topLevelItemCount();
        port_io = d->findChild<QWidget*>("14190")->isEnabled();
        d->accept();
    });
    Action(cmd::kDataStreams)->trigger();
    EXPECT_EQ(rows, 1);
    // The frame's Port I/O command assigns the streams to ports.
    EXPECT_TRUE(port_io);
}

}  // namespace
