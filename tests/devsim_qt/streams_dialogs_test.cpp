// The Port I/O dialog on the offscreen platform: the port tree's columns,
// applying, saving, importing and deleting stream maps, the enabling while
// debugging, and the copy rule of the Assign ZE Rav Port I/O dialog it
// opens.
#include "devsim_qt_fixture.h"

#include "gui/board/devsim/windows/save_template.h"
#include "gui/board/devsim/windows/streams_dialogs.h"
#include "gui/shell/controls/browse_file_edit.h"
#include "gui/shell/editor/windows/tree_ctrl.h"
#include "gui/streams/streams.h"
#include "gui/streams/windows/assign_streams_dlg.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeWidget>

#include <gtest/gtest.h>

namespace {

// Supplies each test with streams A and B and a clean map registry. A test makes its buses first,
// then calls MakeSets, then builds the dialog on the resulting sets.
class StreamsDialogs : public DevSimFixture {
protected:
    std::string project;
    // The manager takes the address of project, so project has to be declared before it. The
    // string is still empty at this point and gets its value in SetUp.
    CDataStreamsMgr streams{&project};
    // One connection set per bus, in the order of mgr.buses. The dialog edits these objects, so
    // the tests read its results from here.
    std::vector<std::unique_ptr<CQzBusConnections>> sets;

    void SetUp() override
    {
        DevSimFixture::SetUp();
        project = dir;
        // The map registry is a singleton and outlives a test, so it is emptied here and again in
        // TearDown. Otherwise maps listed by one test would be counted in the next.
        CStreamMaps::Instance().Reset();
        ProgramTemplateFolder() = dir + "program/";
        std::filesystem::create_directories(dir + "program");
        for (const char* name : {"A", "B"}) {
            auto s = std::make_unique<CEthernetIpStream>();
            s->name = name;
            // Three packets in each of two streams make six, which is the upper limit the start
            // packet is checked against when both streams are assigned.
            for (int i = 0; i < 3; ++i) {
                auto packet = s->NewPacket(64);
                s->AddPacket(packet);
            }
            streams.streams.push_back(std::move(s));
        }
    }
    void TearDown() override
    {
        CStreamMaps::Instance().Reset();
        DevSimFixture::TearDown();
    }
    // Call this once, after the last MakeBus: it appends, so sets[i] matches mgr.buses[i] only
    // when it starts from an empty vector.
    void MakeSets()
    {
        for (auto& b : mgr.buses) {
            sets.push_back(std::make_unique<CQzBusConnections>());
            sets.back()->InitFromBus(*b);
        }
    }
};

// Controls carry their id as object name. findChild gives null for an unknown id, and the callers
// use the result without checking it.
QRadioButton* Radio(QDialog* d, int id)
{
    return d->findChild<QRadioButton*>(QString::number(id));
}
QLineEdit* Edit(QDialog* d, int id)
{
    return d->findChild<QLineEdit*>(QString::number(id));
}

// Devices are the top-level rows and ports their children, so both indices count from 0 and the
// device must exist.
QTreeWidgetItem* PortItem(CStreamsMapDlg& d, int device, int port)
{
    return d.Ports()->topLevelItem(device)->child(port);
}

}  // namespace

// Assign Port I/O on a port: Cancel changes nothing; OK copies the edited
// connections back, shows them and drops the template choice.
TEST_F(StreamsDialogs, AssignEditsACopyOfThePort)
{
    MakeBus("b", {2});
    MakeSets();
    CStreamsMapDlg dialog(sets, streams, false);
    EXPECT_FALSE(dialog.AssignButton()->isEnabled());
    dialog.Ports()->setCurrentItem(PortItem(dialog, 0, 1));
    EXPECT_TRUE(dialog.AssignButton()->isEnabled());
    // A reference into the set itself, not a copy, so the checks below see what the dialog wrote
    // back.
    CQzBusPortConnections& port = sets[0]->devices[0].ports[1];
    // The action has to be registered before OnAssignPortIo, which runs the modal dialog and
    // returns only after the action has closed it.
    WhenModal<CAssignStreamsDlg>([](CAssignStreamsDlg* a) {
        EXPECT_EQ(a->findChild<QLabel*>("1966")->text(), "Port 1 on device 0 ");
        Radio(a, 14214)->click();
        a->AllStreams()->selectAll();
        a->OnAssign();
        a->reject();
    });
    dialog.OnAssignPortIo();
    EXPECT_FALSE(port.rx_connected);
    EXPECT_EQ(PortItem(dialog, 0, 1)->text(2), "");
    WriteFile(dir + "sink.so", "");
    WhenModal<CAssignStreamsDlg>([](CAssignStreamsDlg* a) {
        EXPECT_TRUE(Radio(a, 14217)->isChecked());
        EXPECT_FALSE(a->AllStreams()->isEnabled());
        Radio(a, 14214)->click();
        EXPECT_TRUE(a->AllStreams()->isEnabled());
        EXPECT_FALSE(a->findChild<QPushButton*>("1967")->isEnabled());
        // The second row is selected before the first, and the column text expected below is "B,
        // A", so the order of assignment is not simply that of the list.
        a->AllStreams()->topLevelItem(1)->setSelected(true);
        a->AllStreams()->topLevelItem(0)->setSelected(true);
        EXPECT_TRUE(a->findChild<QPushButton*>("1967")->isEnabled());
        a->OnAssign();
        a->OnAssign();  // nothing twice
        EXPECT_EQ(a->Assigned()->topLevelItemCount(), 2);
        a->Assigned()->topLevelItem(0)->setSelected(true);
        Radio(a, 14238)->click();
        Edit(a, 14239)->setText("7");
        Radio(a, 14222)->click();
        Edit(a, 14223)->setText("sink.so");
        a->accept();  // 7 is beyond the six packets: refused, the dialog stays
        Edit(a, 14239)->setText("6");
        a->accept();
    });
    dialog.OnAssignPortIo();
    EXPECT_EQ(prompt.asked, (std::vector<std::string>{"Please enter an integer between 1 and 6."}));
    EXPECT_TRUE(port.rx_connected && !port.rx_from_dll);
    EXPECT_EQ(port.rx_streams.streams.size(), 2u);
    EXPECT_EQ(port.rx_streams.order, CQzBusPortStreams::kInterleaved);
    // The dialog counts packets from 1 and the connection from 0: the 6 typed above is stored as 5
    // and shown again as "starting at 6".
    EXPECT_EQ(port.rx_streams.start_index, 5);
    EXPECT_TRUE(port.tx_connected);
    EXPECT_EQ(PortItem(dialog, 0, 1)->text(1), "sink");
    EXPECT_EQ(PortItem(dialog, 0, 1)->text(2), "B, A [Interleaved , starting at 6]");
    EXPECT_EQ(dialog.TemplateList()->currentIndex(), -1);
}

// Choosing a map that fits applies it to the shown bus and shows the ports'
// columns; one that does not fit says why and leaves no choice; the rest
// of the buses keep their sets.
TEST_F(StreamsDialogs, TemplatesApplyToTheShownBus)
{
    CQzBus& bus = MakeBus("one", {2});
    MakeBus("two", {1});
    MakeSets();
    // A separate set that serves only to write the map file. sets[0] stays unassigned until the
    // map is chosen in the dialog.
    CQzBusConnections assigned;
    assigned.InitFromBus(bus);
    CQzBusPortConnections& p = assigned.devices[0].ports[0];
    p.rx_streams.AddStream(streams.streams[0].get());
    p.rx_streams.SetSequential(2);
    p.UseRxStreams();
    p.SetTxDll("lib/sink.so", dir);
    ASSERT_TRUE(SaveStreamMap(dir + "program/fits.fgt", "Fits", assigned));
    CQzBusConnections other;
    // Taken from bus "two", whose device 0 has one port. The shown bus "one" has two there, so
    // this map cannot fit.
    other.InitFromBus(*mgr.buses[1]);
    ASSERT_TRUE(SaveStreamMap(dir + "program/other.fgt", "Other", other));
    // Both map files must be in the program folder by now, because the dialog is expected to list
    // them as soon as it is built.
    CStreamsMapDlg dialog(sets, streams, false);
    ASSERT_EQ(dialog.TemplateList()->count(), 2);
    EXPECT_EQ(dialog.TemplateList()->currentIndex(), -1);
    EXPECT_FALSE(dialog.DeleteButton()->isEnabled());
    EXPECT_EQ(dialog.BusList()->currentText(), "one");
    dialog.TemplateList()->setCurrentIndex(0);
    // QComboBox emits activated only when the user picks an item, not on setCurrentIndex, so the
    // test emits it to stand for the pick.
    emit dialog.TemplateList()->activated(0);
    EXPECT_TRUE(dialog.DeleteButton()->isEnabled());
    EXPECT_EQ(PortItem(dialog, 0, 0)->text(1), "sink");
    EXPECT_EQ(PortItem(dialog, 0, 0)->text(2), "A [Sequential, starting at 2]");
    EXPECT_GE(dialog.OutputColumnWidth(), dialog.Ports()->fontMetrics().horizontalAdvance("sink"));
    dialog.TemplateList()->setCurrentIndex(1);
    emit dialog.TemplateList()->activated(1);
    EXPECT_EQ(prompt.asked,
              (std::vector<std::string>{
                  "The template \"Other\" cannot be used because \nit has 1 ports in device 0 but the "
                  "selected ZE rav has 2 ports \nin that device."}));
    EXPECT_EQ(dialog.TemplateList()->currentIndex(), -1);
    EXPECT_FALSE(dialog.DeleteButton()->isEnabled());
    // The refused map changed nothing: the output that "Fits" assigned to bus "one" is still
    // connected, and bus "two" was never touched.
    EXPECT_TRUE(sets[0]->devices[0].ports[0].tx_connected);
    EXPECT_FALSE(sets[1]->devices[0].ports[0].tx_connected);
}

// Saving lists and chooses the new map and links it; importing adds
// without choosing; deleting forgets the map but keeps its file.
TEST_F(StreamsDialogs, SaveImportAndDeleteMaps)
{
    MakeBus("b", {1});
    MakeSets();
    CStreamsMapDlg dialog(sets, streams, false);
    WhenModal<QDialog>([&](QDialog* save) {
        Control<QLineEdit>(save, 1654)->setText("Mine");
        // A relative name without extension. It is expected to resolve against the project folder
        // and gain ".fgt", giving maps/mine.fgt under dir.
        save->findChild<CBrowseFileEdit*>("14183")->SetText("./maps/mine");
        save->accept();
    });
    // Early enough although it stands after the action above, since that action runs only inside
    // OnSaveTemplate.
    std::filesystem::create_directories(dir + "maps");
    dialog.OnSaveTemplate();
    EXPECT_EQ(dialog.TemplateList()->currentText(), "Mine");
    EXPECT_TRUE(dialog.DeleteButton()->isEnabled());
    EXPECT_TRUE(std::filesystem::exists(dir + "maps/mine.fgt"));
    EXPECT_EQ(settings->GetString("Templates\\StreamsMaps\\Mine", "File Link"), dir + "maps/mine.fgt");
    // Importing the file that was just saved is not treated as a duplicate: the list grows from
    // one entry to two.
    chooser.paths = {dir + "maps/mine.fgt"};
    dialog.OnImportTemplate();
    EXPECT_EQ(chooser.dialogs.back().title, "Import Data Streams Mapping Template");
    EXPECT_EQ(chooser.dialogs.back().ok_text, "OK");
    EXPECT_EQ(dialog.TemplateList()->count(), 2);
    EXPECT_EQ(dialog.TemplateList()->currentText(), "Mine");
    dialog.OnDeleteTemplate();
    EXPECT_EQ(dialog.TemplateList()->count(), 1);
    EXPECT_EQ(dialog.TemplateList()->currentIndex(), -1);
    EXPECT_FALSE(settings->HasSection("Templates\\StreamsMaps\\Mine"));
    EXPECT_TRUE(std::filesystem::exists(dir + "maps/mine.fgt"));
    // The registry follows the dialog's list: one saved and one imported map, less the deleted
    // one, leaves one.
    EXPECT_EQ(CStreamMaps::Instance().list.size(), 1u);
}

// While debugging: no assigning, no template box, no deleting; importing
// and saving still work.
TEST_F(StreamsDialogs, WhileDebuggingTheAssignmentStays)
{
    MakeBus("b", {1});
    MakeSets();
    CStreamsMapDlg dialog(sets, streams, true);
    // A port is selected first because without one the Assign button is disabled in any case. With
    // it, only debugging can be the reason.
    dialog.Ports()->setCurrentItem(PortItem(dialog, 0, 0));
    EXPECT_FALSE(dialog.AssignButton()->isEnabled());
    EXPECT_FALSE(dialog.TemplateList()->isEnabled());
    EXPECT_FALSE(dialog.DeleteButton()->isEnabled());
    EXPECT_TRUE(dialog.findChild<QPushButton*>("14193")->isEnabled());
    EXPECT_TRUE(dialog.findChild<QPushButton*>("14194")->isEnabled());
}
