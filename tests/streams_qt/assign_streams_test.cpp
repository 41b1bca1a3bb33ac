// The Assign ZE Rav Port I/O dialog on the offscreen platform: what it
// shows of a port's connections, assigning and removing streams, the
// library path and start value checks with their words, what OK writes
// and what Cancel leaves.
#include "stream_window_support.h"

#include "gui/shell/editor/windows/tree_ctrl.h"
#include "gui/streams/streams.h"
#include "gui/streams/windows/assign_streams_dlg.h"

#include <QApplication>
#include <QLabel>
#include <QRadioButton>
#include <QTest>
#include <QToolButton>

namespace {

// Gives each test a manager with three streams of 3, 4 and 1 packets. The port refers to those
// streams by plain pointers, so the manager is declared first and is destroyed after it.
class AssignStreams : public StreamWindows {
protected:
    CDataStreamsMgr mgr;
    CQzBusPortConnections port;

    void SetUp() override
    {
        StreamWindows::SetUp();
        for (auto [name, frames] : {std::pair{"Three", 3}, std::pair{"Four", 4}, std::pair{"One", 1}}) {
            auto s = CDataStreamsMgr::CreateStream(name, "Ethernet IP");
            for (int i = 0; i < frames; ++i) {
                std::unique_ptr<CPayload> p = s->NewPacket(64);
                s->AddPacket(p);
            }
            mgr.streams.push_back(std::move(s));
        }
        // Present so that the first test can show that a pool is not offered among the streams.
        mgr.packet_pools.push_back(std::make_unique<CIpPacketPool>());
    }

    // Selects the rows one after another in the order given. That order counts, because the dialog
    // assigns streams in the order they were selected.
    void Select(CFdskTreeCtrl* tree, std::initializer_list<int> rows)
    {
        tree->clearSelection();
        for (int r : rows)
            tree->topLevelItem(r)->setSelected(true);
    }
};

TEST_F(AssignStreams, ItShowsThePortsConnections)
{
    port.UseRxStreams();
    port.SetTxDll("tx.so", dir);
    port.rx_streams.AddStream(mgr.streams[1].get());
    // The start is given as a person counts, from 1. Both start value fields show it, whichever
    // order is chosen.
    port.rx_streams.SetInterleaved(3);
    CAssignStreamsDlg dialog(port, "Port 2 on device 1 (FastEthernet)", mgr, dir);
    EXPECT_EQ(Child<QLabel>(&dialog, 1966)->text(), "Port 2 on device 1 (FastEthernet)");
    EXPECT_TRUE(Child<QRadioButton>(&dialog, 14214)->isChecked());
    EXPECT_TRUE(Child<QRadioButton>(&dialog, 14222)->isChecked());
    EXPECT_TRUE(Child<QRadioButton>(&dialog, 14238)->isChecked());
    EXPECT_EQ(TextOf(&dialog, 14223), "tx.so");
    EXPECT_EQ(TextOf(&dialog, 14006), "3");
    EXPECT_EQ(TextOf(&dialog, 14239), "3");
    EXPECT_EQ(dialog.AllStreams()->topLevelItemCount(), 3);  // no packet pool
    EXPECT_EQ(dialog.AllStreams()->topLevelItem(0)->text(1), "Ethernet IP");
    ASSERT_EQ(dialog.Assigned()->topLevelItemCount(), 1);
    EXPECT_EQ(dialog.Assigned()->topLevelItem(0)->text(0), "Four");
    // Only the side that uses a library has its path field enabled: this port receives from
    // streams and transmits from tx.so.
    EXPECT_FALSE(Edit(&dialog, 14216)->isEnabled());
    EXPECT_TRUE(Edit(&dialog, 14223)->isEnabled());
    EXPECT_TRUE(dialog.AllStreams()->isEnabled());
    EXPECT_FALSE(Child<QWidget>(&dialog, 1967)->isEnabled());  // nothing selected
    EXPECT_FALSE(Child<QWidget>(&dialog, 14218)->isEnabled());

    // Choosing no receive connection disables the stream list along with the button that assigns
    // from it.
    Click(&dialog, 14217);
    EXPECT_FALSE(dialog.AllStreams()->isEnabled());
    EXPECT_FALSE(Child<QWidget>(&dialog, 1967)->isEnabled());

    CQzBusPortConnections none;
    CAssignStreamsDlg empty(none, "", mgr, dir);
    EXPECT_TRUE(Child<QRadioButton>(&empty, 14217)->isChecked());
    EXPECT_TRUE(Child<QRadioButton>(&empty, 14221)->isChecked());
    EXPECT_TRUE(Child<QRadioButton>(&empty, 1968)->isChecked());
    EXPECT_EQ(TextOf(&empty, 14006), "1");
}

TEST_F(AssignStreams, StartValuesLieWithinTheAssignedPackets)
{
    port.UseRxStreams();
    CAssignStreamsDlg dialog(port, "", mgr, dir);
    dialog.show();
    // No stream assigned: the start values are not checked.
    Type(&dialog, 14006, "99");
    Click(&dialog, 1);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_TRUE(prompt.asked.empty());
    // The field counts from 1 and the stored index from 0, so 99 becomes 98.
    EXPECT_EQ(port.rx_streams.start_index, 98);

    CAssignStreamsDlg again(port, "", mgr, dir);
    again.show();
    Select(again.AllStreams(), {1, 0});
    // The button puts the streams into the port's own list at once: the check of streams[0] below
    // comes before OK is clicked.
    Click(&again, 1967);
    Select(again.AllStreams(), {0, 2});
    Click(&again, 1967);  // "Three" is there already
    ASSERT_EQ(again.Assigned()->topLevelItemCount(), 3);
    // In the order they were selected.
    EXPECT_EQ(port.rx_streams.streams[0], mgr.streams[1].get());
    EXPECT_EQ(again.Assigned()->topLevelItem(2)->text(0), "One");
    // Taking "One" away leaves "Four" and "Three" with 4 + 3 = 7 packets, which is the upper limit
    // in the messages below.
    Select(again.Assigned(), {2});
    EXPECT_TRUE(Child<QWidget>(&again, 14218)->isEnabled());
    Click(&again, 1972);
    ASSERT_EQ(again.Assigned()->topLevelItemCount(), 2);

    Type(&again, 14006, "8");
    Click(&again, 1);
    ASSERT_EQ(prompt.asked.size(), 1u);
    EXPECT_EQ(prompt.asked[0], "Please enter an integer between 1 and 7.");
    EXPECT_TRUE(again.isVisible());
    Type(&again, 14006, "7");
    // This field belongs to the interleaved order, yet it is checked while the sequential order is
    // chosen: both start values must be in range before OK closes the dialog.
    Type(&again, 14239, "0");
    Click(&again, 1);
    EXPECT_EQ(prompt.asked.back(), "Please enter an integer between 1 and 7.");
    EXPECT_TRUE(again.isVisible());
    Type(&again, 14239, "2");
    Click(&again, 1);
    EXPECT_FALSE(again.isVisible());
    EXPECT_EQ(port.rx_streams.order, CQzBusPortStreams::kSequential);
    // The index comes from the sequential field's 7; the 2 in the other field is not used.
    EXPECT_EQ(port.rx_streams.start_index, 6);
}

TEST_F(AssignStreams, LibraryPathsMustNameAFile)
{
    // An empty file is enough, because the dialog checks that the path names a file and not what
    // is in it.
    WriteFile(dir + "rx.so", "");
    CAssignStreamsDlg dialog(port, "", mgr, dir);
    dialog.show();
    dialog.activateWindow();
    // Qt reports a focus widget only while one of the program's windows is active, so the focus
    // check has to wait for that.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
    Click(&dialog, 14215);
    EXPECT_EQ(QApplication::focusWidget(), Edit(&dialog, 14216));
    Click(&dialog, 1);
    Type(&dialog, 14216, "missing.so");
    Click(&dialog, 1);
    EXPECT_EQ(prompt.asked, (std::vector<std::string>{"You must specify a DLL path name.",
                                                      "Specified DLL doesn't exist."}));
    EXPECT_TRUE(dialog.isVisible());

    // A path in the project folder may be given relative to it.
    Type(&dialog, 14216, "rx.so");
    // The receive path is now good, so the next message can only come from the transmit side,
    // whose path is still empty.
    Click(&dialog, 14222);
    Click(&dialog, 1);
    EXPECT_EQ(prompt.asked.back(), "You must specify a DLL path name.");
    Type(&dialog, 14223, dir.c_str());  // a folder is no file
    Click(&dialog, 1);
    EXPECT_EQ(prompt.asked.back(), "Specified DLL doesn't exist.");
    Type(&dialog, 14223, (dir + "rx.so").c_str());
    Click(&dialog, 1);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_TRUE(port.rx_connected && port.rx_from_dll);
    // The path was typed relative to the project folder and comes back joined to it.
    EXPECT_EQ(port.rx_dll.GetAbsolutePath(), dir + "rx.so");
    EXPECT_TRUE(port.tx_connected);
    EXPECT_EQ(chooser.dialogs.size(), 0u);
}

TEST_F(AssignStreams, TheBrowseButtonsChooseALibrary)
{
    CAssignStreamsDlg dialog(port, "", mgr, dir);
    Click(&dialog, 14215);
    // The answer is queued first because the click below opens the chooser and needs it straight
    // away.
    chooser.answers.push_back({dir + "lib.so"});
    QToolButton* browse = nullptr;
    // The button is looked up by its text. Sharing a parent with the receive path's field singles
    // out the one that belongs to it.
    for (auto* b : dialog.findChildren<QToolButton*>())
        if (b->text() == "..." && b->parentWidget() == Edit(&dialog, 14216)->parentWidget())
            browse = b;
    ASSERT_TRUE(browse);
    // Whatever the field holds is passed to the chooser as its initial name, and the chosen full
    // path then replaces it.
    Type(&dialog, 14216, "start.so");
    browse->click();
    ASSERT_EQ(chooser.dialogs.size(), 1u);
    // Port libraries are shared libraries here.
    EXPECT_EQ(chooser.dialogs[0].filter, "Shared libraries (*.so)|*.so||");
    EXPECT_EQ(chooser.dialogs[0].default_extension, ".so");
    EXPECT_EQ(chooser.dialogs[0].initial_name, "start.so");
    EXPECT_EQ(TextOf(&dialog, 14216), dir + "lib.so");
}

TEST_F(AssignStreams, CancelWritesNothing)
{
    port.SetRxDll("rx.so", dir);
    port.rx_streams.SetSequential(2);
    CAssignStreamsDlg dialog(port, "", mgr, dir);
    // Each click moves a setting away from what the port holds: streams in place of the library,
    // another order, and a transmit library. Any of them reaching the port would fail a check
    // below.
    Click(&dialog, 14214);
    Click(&dialog, 1969);
    Click(&dialog, 14222);
    Type(&dialog, 14223, "tx.so");
    Click(&dialog, 2);
    EXPECT_TRUE(port.rx_from_dll);
    EXPECT_FALSE(port.tx_connected);
    EXPECT_EQ(port.rx_streams.order, CQzBusPortStreams::kSequential);
    EXPECT_EQ(port.rx_streams.start_index, 1);
}

}  // namespace
