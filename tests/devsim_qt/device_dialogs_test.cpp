// The device configuration dialogs on the offscreen platform: the port
// fields' range refusals, Configure Port's copy rule, Add ZE Rav Device with
// its templates, the Devices and Ports tree after adding, renumbering and
// removing devices and after in-place edits, and the bus selection dialog.
#include "devsim_qt_fixture.h"

#include "gui/board/devsim/windows/add_device_dlg.h"
#include "gui/board/devsim/windows/device_dialogs.h"
#include "gui/board/devsim/windows/save_template.h"
#include "gui/shell/controls/browse_file_edit.h"
#include "gui/shell/controls/number_edit.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>

#include <gtest/gtest.h>

namespace {

class DeviceDialogs : public DevSimFixture {
protected:
    CDeviceTemplates& templates = CDeviceTemplates::Instance();
    void SetUp() override
    {
        DevSimFixture::SetUp();
        templates.Reset();
        ProgramTemplateFolder() = dir + "program/";
        std::filesystem::create_directories(dir + "program");
        CConfigureQzBusDlg::LastBus() = nullptr;
    }
    void TearDown() override
    {
        templates.Reset();
        DevSimFixture::TearDown();
    }
};

// Types into a field as the user does (the dialog hears the edit).
void Type(QLineEdit* edit, const QString& text)
{
    edit->selectAll();
    QTest::keyClicks(edit, text);
}

// The buses' configurations as the Devices and Ports command makes them.
std::vector<std::unique_ptr<CQzBusConfigInfo>> Configs(std::initializer_list<CQzBus*> buses)
{
    std::vector<std::unique_ptr<CQzBusConfigInfo>> configs;
    for (CQzBus* b : buses) {
        configs.push_back(std::make_unique<CQzBusConfigInfo>());
        configs.back()->InitFromBus(*b);
    }
    return configs;
}

// Picks a template as the user does.
void Pick(CAddQzBusDeviceDlg& dialog, int index)
{
    dialog.TemplateList()->setCurrentIndex(index);
    emit dialog.TemplateList()->activated(index);
}

}  // namespace

// Every number field is refused outside its range with the framework's
// message, the first failing field in the reading order decides, and the
// focus stays in it.
TEST_F(DeviceDialogs, PortFieldsRefuseOutOfRangeValues)
{
    struct Case {
        int control;
        const char* text;
        const char* message;
    };
    const Case cases[] = {
        {14023, "0", "Please enter an integer between 1 and 100."},
        {14023, "101", "Please enter an integer between 1 and 100."},
        {14210, "10001", "Please enter an integer between 0 and 10000."},
        {1866, "1000001", "Please enter an integer between 0 and 1000000."},
        {1867, "1000001", "Please enter an integer between 0 and 1000000."},
        {14007, "", "Please enter a positive integer."},
    };
    for (const Case& c : cases) {
        CQzBusPortParamsDlg child(CQzBusPortParams(), "Port characteristics");
        child.show();
        QApplication::setActiveWindow(&child);
        child.Field(c.control)->setText(c.text);
        // A later field out of range too: the earlier one is named.
        child.Field(14210)->setText(c.control == 14210 ? c.text : "20000");
        prompt.asked.clear();
        CQzBusPortParams p;
        p.data_rate = 7;
        EXPECT_FALSE(child.GetParams(p)) << c.control;
        ASSERT_FALSE(prompt.asked.empty()) << c.control;
        EXPECT_EQ(prompt.asked[0], c.message) << c.control;
        EXPECT_EQ(p.data_rate, 7) << c.control;
        EXPECT_TRUE(WaitFor([&] { return child.Field(c.control)->hasFocus(); })) << c.control;
    }
    CQzBusPortParams given;
    given.max_tx_packets = 9;
    given.txrdy_off_when_sel = false;
    CQzBusPortParamsDlg child(given, "caption");
    EXPECT_EQ(child.findChild<QGroupBox*>("14030")->title(), "caption");
    child.Field(1865)->setText("512");
    child.FastPort()->setChecked(true);
    CQzBusPortParams read;
    ASSERT_TRUE(child.GetParams(read));
    EXPECT_EQ(read.rx_buffer_size, 512);
    EXPECT_EQ(read.max_tx_packets, 9);
    EXPECT_TRUE(read.fast_port);
    EXPECT_FALSE(read.txrdy_off_when_sel);  // no control: passed through
}

// Configure Port: its label names the port, OK takes the fields, Cancel and
// a refused field leave the record as it was.
TEST_F(DeviceDialogs, ConfigurePortWorksOnACopy)
{
    CQzBusDeviceConfigInfo device;
    device.device_number = 2;
    CQzBusPortConfigInfo port;
    port.number = 1;
    port.params.data_rate = 100;
    {
        CQzBusPortConfigDlg dialog(port, device);
        EXPECT_EQ(dialog.findChild<QLabel*>("1887")->text(), "Port 1 on device 2 ");
        EXPECT_EQ(dialog.Child()->findChild<QGroupBox*>("14030")->title(), "Port characteristics");
        dialog.Child()->Field(1866)->setText("1000001");
        dialog.accept();
        EXPECT_EQ(dialog.result(), QDialog::Rejected);
        EXPECT_EQ(prompt.asked.size(), 1u);
        dialog.Child()->Field(1866)->setText("622");
        dialog.accept();
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
        EXPECT_EQ(dialog.Params().data_rate, 622);
        EXPECT_EQ(port.params.data_rate, 100);
    }
    device.template_name = "OC12";
    CQzBusPortConfigDlg named(port, device);
    EXPECT_EQ(named.findChild<QLabel*>("1887")->text(), "Port 1 on device 2 (OC12)");
}

// Add ZE Rav Device: a template chosen fills the fields; typing drops the
// choice; a saved template is listed and chosen; OK takes the fields into
// the run's current parameters and Cancel does not.
TEST_F(DeviceDialogs, AddDeviceWithTemplates)
{
    {
        CAddQzBusDeviceDlg dialog(dir);
        EXPECT_EQ(dialog.TemplateList()->count(), 0);
        EXPECT_EQ(dialog.NumPorts()->text(), "1");
        EXPECT_FALSE(dialog.DeleteButton()->isEnabled());
        // Save Template with the fields as they are: four ports.
        dialog.NumPorts()->setText("4");
        dialog.Description()->setText("quad");
        WhenModal<QDialog>([&](QDialog* save) {
            Control<QLineEdit>(save, 1654)->setText("Quad");
            save->findChild<CBrowseFileEdit*>("14183")->SetText("quad");
            save->accept();
        });
        dialog.OnSaveTemplate();
        ASSERT_EQ(dialog.TemplateList()->count(), 1);
        EXPECT_EQ(dialog.TemplateList()->currentText(), "Quad");
        EXPECT_TRUE(dialog.DeleteButton()->isEnabled());
        EXPECT_EQ(templates.current_name, "Quad");
        EXPECT_EQ(templates.list[0]->path, dir + "quad.fgt");
        // Typing into a port field drops the choice.
        Type(dialog.Ports()->Field(14210), "3");
        EXPECT_EQ(dialog.TemplateList()->currentIndex(), -1);
        EXPECT_EQ(templates.current_name, "");
        EXPECT_FALSE(dialog.DeleteButton()->isEnabled());
        // Choosing it again fills the fields.
        dialog.NumPorts()->setText("2");
        Pick(dialog, 0);
        EXPECT_EQ(dialog.NumPorts()->text(), "4");
        EXPECT_EQ(dialog.Ports()->Field(14210)->text(), "0");
        EXPECT_EQ(templates.current_name, "Quad");
        dialog.reject();
    }
    // Cancel kept what was chosen, not the fields.
    EXPECT_EQ(templates.current_name, "Quad");
    EXPECT_EQ(templates.current_params.num_ports, 4);
    {
        CAddQzBusDeviceDlg dialog(dir);
        EXPECT_EQ(dialog.TemplateList()->currentText(), "Quad");
        for (const char* ports : {"0", "101"}) {
            dialog.NumPorts()->setText(ports);
            prompt.asked.clear();
            dialog.accept();
            EXPECT_EQ(dialog.result(), QDialog::Rejected) << ports;
            EXPECT_EQ(prompt.asked, (std::vector<std::string>{"Please enter an integer between 1 and 100."}))
                << ports;
            WhenModal<QDialog>([&](QDialog* save) {
                Control<QLineEdit>(save, 1654)->setText("Refused");
                save->findChild<CBrowseFileEdit*>("14183")->SetText("refused");
                save->accept();
            });
            dialog.OnSaveTemplate();
            EXPECT_EQ(templates.list.size(), 1u) << ports;
        }
        Type(dialog.NumPorts(), "6");
        dialog.accept();
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
    }
    EXPECT_EQ(templates.current_params.num_ports, 6);
    EXPECT_EQ(templates.current_name, "");
    // Import twice: two items; Delete drops the chosen one and its link.
    chooser.paths = {dir + "quad.fgt"};
    CAddQzBusDeviceDlg dialog(dir);
    dialog.OnImportTemplate();
    EXPECT_EQ(chooser.dialogs.back().title, "Import ZE Rav Device Template");
    EXPECT_EQ(chooser.dialogs.back().filter, "Forgedesk template files (*.fgt)|*.fgt||");
    EXPECT_TRUE(chooser.dialogs.back().multiple);
    EXPECT_EQ(dialog.TemplateList()->count(), 2);
    EXPECT_EQ(dialog.TemplateList()->currentIndex(), -1);
    Pick(dialog, 1);
    dialog.OnDeleteTemplate();
    EXPECT_EQ(dialog.TemplateList()->count(), 1);
    EXPECT_FALSE(settings->HasSection("Templates\\QzBusDevices\\Quad"));
    EXPECT_TRUE(std::filesystem::exists(dir + "quad.fgt"));
}

// Devices and Ports: the tree after adding, removing (renumbered) and
// editing; the buttons follow the selection and the device limit.
TEST_F(DeviceDialogs, DevicesAndPortsTree)
{
    CQzBus& bus = MakeBus("b", {2, 1, 1});
    auto configs = Configs({&bus});
    CConfigureQzBusDlg dialog(configs, dir);
    dialog.show();
    CQzBusDeviceTree* tree = dialog.Tree();
    ASSERT_EQ(tree->topLevelItemCount(), 3);
    EXPECT_EQ(tree->currentItem(), tree->topLevelItem(0));
    EXPECT_TRUE(dialog.RemoveButton()->isEnabled());
    EXPECT_FALSE(dialog.EditButton()->isEnabled());
    EXPECT_TRUE(dialog.AddButton()->isEnabled());
    QTreeWidgetItem* port = tree->topLevelItem(0)->child(1);
    EXPECT_EQ(port->text(0), "Port 1");
    EXPECT_EQ(port->text(2), "100");
    EXPECT_EQ(port->text(7), "128");
    // Add: a device of three 155 Mbps ports, numbered 3; the selection
    // stays.
    templates.current_params.num_ports = 3;
    templates.current_params.port_params.data_rate = 155;
    WhenModal<CAddQzBusDeviceDlg>([](CAddQzBusDeviceDlg* add) { add->accept(); });
    dialog.OnAddDevice();
    ASSERT_EQ(tree->topLevelItemCount(), 4);
    QTreeWidgetItem* added = tree->topLevelItem(3);
    EXPECT_EQ(added->text(0), "Device 3");
    ASSERT_EQ(added->childCount(), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(added->child(i)->text(2), "155");
    EXPECT_EQ(tree->currentItem(), tree->topLevelItem(0));
    // Remove device 1: the rest read 0, 1, 2, and so do their configurations.
    tree->setCurrentItem(tree->topLevelItem(1));
    dialog.OnRemoveDevice();
    ASSERT_EQ(tree->topLevelItemCount(), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(tree->topLevelItem(i)->text(0), QString("Device %1").arg(i));
        EXPECT_EQ(configs[0]->devices[static_cast<size_t>(i)]->device_number, i);
    }
    EXPECT_EQ(tree->topLevelItem(2)->childCount(), 3);
    // Up to six devices; then Add is disabled, and enabled after a removal.
    for (int i = 0; i < 3; ++i) {
        WhenModal<CAddQzBusDeviceDlg>([](CAddQzBusDeviceDlg* add) { add->accept(); });
        dialog.OnAddDevice();
    }
    EXPECT_EQ(tree->topLevelItemCount(), 6);
    EXPECT_FALSE(dialog.AddButton()->isEnabled());
    tree->setCurrentItem(tree->topLevelItem(5));
    dialog.OnRemoveDevice();
    EXPECT_TRUE(dialog.AddButton()->isEnabled());
    // In-place edits of a port row's data rate; the description of a device
    // row cannot be edited.
    QTreeWidgetItem* first = tree->topLevelItem(0)->child(0);
    tree->setCurrentItem(first);
    EXPECT_TRUE(dialog.EditButton()->isEnabled());
    EXPECT_FALSE(tree->EditCell(tree->topLevelItem(0), 1));
    EXPECT_FALSE(tree->EditCell(first, 1));
    auto edit_cell = [&](const QString& text) {
        ASSERT_TRUE(tree->EditCell(first, 2));
        QLineEdit* editor = nullptr;
        for (QLineEdit* e : tree->findChildren<QLineEdit*>())
            if (e->isVisible())
                editor = e;
        ASSERT_TRUE(editor);
        editor->setText(text);
        QTest::keyClick(editor, Qt::Key_Return);
        QCoreApplication::processEvents();
    };
    CQzBusPortConfigInfo* config = tree->PortOf(first);
    edit_cell("  250 ");
    EXPECT_EQ(config->params.data_rate, 250);
    EXPECT_EQ(first->text(2), "250");
    edit_cell("12ab");
    EXPECT_EQ(first->text(2), "12");
    edit_cell("letters");
    EXPECT_EQ(config->params.data_rate, 0);
    prompt.asked.clear();
    edit_cell("12345678901234567");
    EXPECT_EQ(prompt.asked, (std::vector<std::string>{"Value too large."}));
    EXPECT_EQ(first->text(2), "0");
    EXPECT_EQ(config->params.rx_buffer_size, 256);
    // Edit Port: the dialog's values after OK.
    WhenModal<CQzBusPortConfigDlg>([](CQzBusPortConfigDlg* d) {
        d->Child()->Field(1870)->setText("999");
        d->accept();
    });
    dialog.OnEditPort();
    EXPECT_EQ(first->text(4), "999");
    EXPECT_EQ(config->params.tx_buffer_size, 999);
    // Nothing of this reached the bus.
    EXPECT_EQ(bus.devices.size(), 3u);
    EXPECT_EQ(bus.devices[0]->ports[0]->params.data_rate, 100);
}

// The context menu is offered over port rows only; "&Edit Port..." opens
// Configure Port.
TEST_F(DeviceDialogs, PortRowsHaveTheContextMenu)
{
    CQzBus& bus = MakeBus("b", {1});
    auto configs = Configs({&bus});
    CConfigureQzBusDlg dialog(configs, dir);
    dialog.show();
    CQzBusDeviceTree* tree = dialog.Tree();
    QStringList entries;
    // Menus are pop-ups, not modal dialogs: look for the open one.
    auto* timer = new QTimer(&dialog);
    QObject::connect(timer, &QTimer::timeout, [&] {
        if (auto* menu = dialog.findChild<QMenu*>("device_tree_menu"); menu && menu->isVisible()) {
            for (QAction* a : menu->actions())
                entries << a->objectName();
            menu->close();
        }
    });
    timer->start(5);
    tree->OpenContextMenu(tree->visualItemRect(tree->topLevelItem(0)->child(0)).center());
    timer->stop();
    EXPECT_EQ(entries, (QStringList{"12005", "12004"}));
    entries.clear();
    tree->OpenContextMenu(tree->visualItemRect(tree->topLevelItem(0)).center());
    EXPECT_TRUE(entries.isEmpty());
}

// Switching buses keeps each bus's edits; the list shows display names and
// reopens on the bus chosen last.
TEST_F(DeviceDialogs, EachBusKeepsItsEdits)
{
    CQzBus& first = MakeBus("", {1});
    CQzBus& second = MakeBus("two", {1});
    auto configs = Configs({&first, &second});
    {
        CConfigureQzBusDlg dialog(configs, dir);
        EXPECT_EQ(dialog.BusList()->itemText(0), "<unnamed>");
        dialog.Tree()->setCurrentItem(dialog.Tree()->topLevelItem(0));
        dialog.OnRemoveDevice();
        emit dialog.BusList()->activated(1);
        EXPECT_EQ(dialog.Current(), configs[1].get());
        EXPECT_EQ(dialog.Tree()->currentItem(), nullptr);
        EXPECT_FALSE(dialog.RemoveButton()->isEnabled());
        EXPECT_EQ(dialog.Tree()->topLevelItemCount(), 1);
    }
    EXPECT_TRUE(configs[0]->devices.empty());
    CConfigureQzBusDlg again(configs, dir);
    EXPECT_EQ(again.Current(), configs[1].get());
    std::vector<std::unique_ptr<CQzBusConfigInfo>> none;
    CConfigureQzBusDlg empty(none, dir);
    EXPECT_EQ(empty.BusList()->count(), 0);
    EXPECT_FALSE(empty.AddButton()->isEnabled());
}

TEST_F(DeviceDialogs, BusSelectionListsTheBusesByName)
{
    MakeBus("zeta", {1});
    CQzBus& alpha = MakeBus("alpha", {1});
    CQzBusDlg dialog(mgr);
    ASSERT_EQ(dialog.List()->count(), 2);
    EXPECT_EQ(dialog.List()->itemText(0), "alpha");
    dialog.accept();
    EXPECT_EQ(dialog.GetBus(), &alpha);
    CQzBusMgr empty(nullptr);
    CQzBusDlg none(empty);
    none.accept();
    EXPECT_EQ(none.GetBus(), nullptr);
}
