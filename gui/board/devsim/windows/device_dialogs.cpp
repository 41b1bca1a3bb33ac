/*
 * Shows the devices and ports of the configured buses in a tree and lets the user add, remove and
 * edit them. Tree rows hold plain pointers to the configuration objects, so edits go straight to
 * those objects and rows have to disappear before their objects do. The port parameter panel is
 * shared by the port dialog and the dialog for adding a device, and hands out values only when
 * every field passes its check. A separate small dialog picks one bus from a sorted list.
 */
#include "gui/board/devsim/windows/device_dialogs.h"

#include "gui/board/devsim/windows/add_device_dlg.h"
#include "gui/board/devsim/windows/widgets.h"
#include "gui/shell/controls/dialog_buttons.h"
#include "gui/shell/controls/number_edit.h"
#include "gui/shell/core/host.h"
#include "gui/shell/core/strings.h"

#include <QCheckBox>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Tree rows carry their configuration: a device row its device's, a port
// row its port's.
constexpr int kDeviceRole = Qt::UserRole + 1;
// Two roles keep the kinds apart: asking a port row for its device, or a device row for its port,
// finds no value and gives a null pointer. The handlers use that to tell which kind of row they
// have.
constexpr int kPortRole = Qt::UserRole + 2;

}  // namespace

// ---- port parameters ------------------------------------------------------------

CQzBusPortParamsDlg::CQzBusPortParamsDlg(const CQzBusPortParams& params, const QString& caption,
                                         QWidget* parent)
    : QWidget(parent), params_(params)
{
    setObjectName("10000");
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    group_ = new QGroupBox(caption, this);
    group_->setObjectName("14030");
    outer->addWidget(group_);
    auto* grid = new QGridLayout(group_);
    // The edits are made from the parameter table and stored under their control numbers; the
    // layout below then places them by number. A number passed to row must therefore be one that
    // the table lists.
    for (const CPortParamsField& f : PortParamsFields()) {
        auto* edit = new CNumberEdit(this);
        edit->SetRange(f.min, f.max, true);
        edit->setObjectName(QString::number(f.control));
        fields_[f.control] = edit;
        connect(edit, &QLineEdit::textEdited, this, [this] {
            if (!filling_ && on_user_edit)
                on_user_edit();
        });
    }
    auto row = [&](QGridLayout* g, int r, const char* label, int control) {
        g->addWidget(new QLabel(label, this), r, 0);
        g->addWidget(fields_[control], r, 1);
    };
    row(grid, 0, "Data rate (Mbits/sec)", 1866);
    row(grid, 1, "Interpacket gap (in nsecs)", 14007);
    row(grid, 2, "Number of pruned bytes * ", kExtraBytesControl);
    auto* receive = new QGroupBox("Receive", group_);
    auto* rx = new QGridLayout(receive);
    row(rx, 0, "Receive buffer size", 1865);
    row(rx, 1, "Receive ready threshold", 1867);
    grid->addWidget(receive, 3, 0, 1, 2);
    auto* transmit = new QGroupBox("Transmit", group_);
    auto* tx = new QGridLayout(transmit);
    row(tx, 0, "Transmit buffer size", 1870);
    row(tx, 1, "Transmit ready threshold", 1868);
    row(tx, 2, "Transmit send threshold", 1869);
    row(tx, 3, "Maximum packets allowed in buffer", 14023);
    grid->addWidget(transmit, 4, 0, 1, 2);
    fast_port_ = new QCheckBox("Fastport", this);
    fast_port_->setObjectName(QString::number(kFastPortControl));
    grid->addWidget(fast_port_, 5, 0, 1, 2);
    // The clicked signal comes from the user and not from setChecked, so filling_ need not be
    // tested here as it is for the edits.
    connect(fast_port_, &QCheckBox::clicked, this, [this] {
        if (on_user_edit)
            on_user_edit();
    });
    SetParams(params);
}

void CQzBusPortParamsDlg::SetParams(const CQzBusPortParams& params)
{
    // The whole structure is kept, not just the values with a field, because GetParams starts from
    // this copy.
    params_ = params;
    filling_ = true;
    for (const CPortParamsField& f : PortParamsFields())
        fields_[f.control]->SetValue(static_cast<unsigned>(std::max(params_.*f.field, 0)));
    fast_port_->setChecked(params_.fast_port);
    filling_ = false;
}

bool CQzBusPortParamsDlg::GetParams(CQzBusPortParams& params)
{
    // Starting from the last parameters keeps members that have no field in the panel.
    CQzBusPortParams read = params_;
    for (const CPortParamsField& f : PortParamsFields()) {
        // The box is read in its place, between the packet limit and the
        // pruned bytes.
        if (f.control == kExtraBytesControl)
            read.fast_port = fast_port_->isChecked();
        unsigned value = 0;
        // The first field that fails ends the reading. Both params_ and the caller's structure are
        // still untouched then, since they are assigned after the loop.
        if (!fields_[f.control]->Exchange(value))
            return false;
        read.*f.field = static_cast<int>(value);
    }
    params_ = read;
    params = read;
    return true;
}

// ---- Configure Port -----------------------------------------------------------

CQzBusPortConfigDlg::CQzBusPortConfigDlg(const CQzBusPortConfigInfo& port,
                                         const CQzBusDeviceConfigInfo& device, QWidget* parent)
    : QDialog(parent), params_(port.params)
{
    setObjectName("189");
    setWindowTitle("Configure Port");
    auto* layout = new QVBoxLayout(this);
    // The template name is put in brackets, as in "(Name)" for a template called Name. A device
    // made without a template gets an empty string, so no empty brackets appear in the title.
    const std::string name = device.template_name.empty() ? "" : "(" + device.template_name + ")";
    auto* label =
        new QLabel(Q(FormatId(IDS_QZBUS_PORT_TITLE, port.number, device.device_number, name.c_str())), this);
    label->setObjectName("1887");
    layout->addWidget(label);
    child_ = new CQzBusPortParamsDlg(params_, LoadString(IDS_QZBUS_PORT_CHARS), this);
    layout->addWidget(child_);
    layout->addWidget(MakeOkCancel(this));
}

void CQzBusPortConfigDlg::accept()
{
    // The result goes into the dialog's own copy, and the port itself is changed by the caller
    // after OK. If a field fails its check, the dialog stays open.
    if (!child_->GetParams(params_))
        return;
    QDialog::accept();
}

// ---- device tree -------------------------------------------------------------------

CQzBusDeviceTree::CQzBusDeviceTree(QWidget* parent) : CColumnTree(parent)
{
    setObjectName("1061");
    setColumnCount(8);
    const QStringList headings = {"",
                                  LoadString(IDS_QZBUS_COL_DESCRIPTION),
                                  LoadString(IDS_QZBUS_COL_DATA_RATE),
                                  LoadString(IDS_QZBUS_COL_RX_BUFFER_SIZE),
                                  LoadString(IDS_QZBUS_COL_TX_BUFFER_SIZE),
                                  LoadString(IDS_QZBUS_COL_RX_RDY),
                                  LoadString(IDS_QZBUS_COL_TX_RDY),
                                  LoadString(IDS_QZBUS_COL_TX_SEND)};
    setHeaderLabels(headings);
    header()->setStretchLastSection(false);
    const QFontMetrics fm(font());
    // The heading's width, less a little for the narrower value columns.
    const int less[8] = {0, 0, 0, 6, 6, 8, 8, 8};
    const int pad = 16;
    // Sized for a device label with a one-digit number, plus two indentation steps, because port
    // rows sit one level below their device.
    setColumnWidth(0, fm.horizontalAdvance(Q(FormatId(IDS_QZBUS_DEVICE_N, 0))) + 2 * indentation() + pad);
    // A heading 90 pixels wide gives 90 - 0 + 16 = 106 for column 1, 90 - 6 + 16 = 100 for column
    // 3 and 90 - 8 + 16 = 98 for column 5.
    for (int c = 1; c < 8; ++c)
        setColumnWidth(c, fm.horizontalAdvance(headings[c]) - less[c] + pad);
    setRootIsDecorated(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    // Device rows pass false as the first argument and port rows pass true, so the decision about
    // a cell depends on the kind of row as well as on its column.
    can_edit = [this](QTreeWidgetItem* row, int column) {
        return IsEditablePortCell(PortOf(row) != nullptr, column);
    };
    on_edited = [this](QTreeWidgetItem* row, int column, const QString& text) {
        OnEdited(row, column, text);
    };
}

CQzBusDeviceConfigInfo* CQzBusDeviceTree::DeviceOf(QTreeWidgetItem* row) const
{
    // A null row is accepted and gives null, so callers can pass the current item or a parent row
    // without testing it first. PortOf does the same.
    return row ? static_cast<CQzBusDeviceConfigInfo*>(row->data(0, kDeviceRole).value<void*>()) : nullptr;
}

CQzBusPortConfigInfo* CQzBusDeviceTree::PortOf(QTreeWidgetItem* row) const
{
    return row ? static_cast<CQzBusPortConfigInfo*>(row->data(0, kPortRole).value<void*>()) : nullptr;
}

void CQzBusDeviceTree::FillBus(CQzBusConfigInfo& bus)
{
    // Clearing first drops the rows that point into the bus shown before. The bus passed in has to
    // outlive the new rows.
    clear();
    for (auto& d : bus.devices)
        AddDevice(*d);
}

QTreeWidgetItem* CQzBusDeviceTree::AddDevice(CQzBusDeviceConfigInfo& device)
{
    auto* row = new QTreeWidgetItem(this);
    row->setText(0, Q(FormatId(IDS_QZBUS_DEVICE_N, device.device_number)));
    row->setText(1, Q(device.params.description));
    // The address of the caller's object is stored, not a copy. The device must stay where it is
    // while the row exists, and the same goes for the ports stored in its child rows.
    row->setData(0, kDeviceRole, QVariant::fromValue<void*>(&device));
    for (CQzBusPortConfigInfo& port : device.ports) {
        auto* child = new QTreeWidgetItem(row);
        child->setText(0, Q(FormatId(IDS_QZBUS_PORT_N, port.number)));
        child->setData(0, kPortRole, QVariant::fromValue<void*>(&port));
        ShowPortValues(child, port.params);
    }
    row->setExpanded(true);
    return row;
}

void CQzBusDeviceTree::ShowPortValues(QTreeWidgetItem* row, const CQzBusPortParams& params)
{
    // Rewrites the port columns from the parameters; the label in column 0 is left alone.
    for (int c = kFirstPortColumn; c <= kLastPortColumn; ++c)
        row->setText(c, QString::number(PortCellValue(params, c)));
}

void CQzBusDeviceTree::OnEdited(QTreeWidgetItem* row, int column, const QString& text)
{
    CQzBusPortConfigInfo* port = PortOf(row);
    if (!port)
        return;
    // EditPortCell decides whether the typed text reaches the parameters. After a stored value the
    // whole row is rewritten from them, so the cells show what is really held and not what was
    // typed. A value that is too large brings a warning, and a refused one passes silently.
    switch (EditPortCell(text.toStdString(), column, port->params)) {
    case CellEdit::kStored: ShowPortValues(row, port->params); break;
    case CellEdit::kTooLarge:
        AskUser(LoadString(IDS_QZBUS_CELL_TOO_LARGE), Buttons::Ok, BoxIcon::Warning);
        break;
    case CellEdit::kRefused: break;
    }
}

void CQzBusDeviceTree::mouseDoubleClickEvent(QMouseEvent* event)
{
    // A port row takes no double click; elsewhere the tree's own handling.
    if (PortOf(itemAt(event->pos())))
        return;
    CColumnTree::mouseDoubleClickEvent(event);
}

void CQzBusDeviceTree::contextMenuEvent(QContextMenuEvent* event)
{
    OpenContextMenu(event->pos());
}

void CQzBusDeviceTree::OpenContextMenu(const QPoint& pos)
{
    QTreeWidgetItem* row = itemAt(pos);
    // A click beside the rows gives a null item and a click on a device gives no port, so the menu
    // opens on port rows only.
    if (!PortOf(row))
        return;
    // The row becomes current before the menu opens, because the edit handler takes its port from
    // the tree's current row and not from the click position.
    setCurrentItem(row);
    QMenu menu(this);
    menu.setObjectName("device_tree_menu");
    QAction* edit = menu.addAction(LoadString(IDS_QZBUS_EDIT_PORT_MENU));
    edit->setObjectName("12005");
    // The entry has no command of its own here: choosing it changes nothing.
    menu.addAction(LoadString(IDS_QZBUS_TOGGLE_PORT_MENU))->setObjectName("12004");
    // The menu returns null when it is dismissed, which differs from edit, so nothing happens
    // then.
    if (menu.exec(viewport()->mapToGlobal(pos)) == edit && on_edit_port)
        on_edit_port();
}

// ---- Devices and Ports -------------------------------------------------------------

const CQzBus*& CConfigureQzBusDlg::LastBus()
{
    // Lives as long as the program and is returned by reference, so SelectBus can assign to it and
    // the next dialog opens on the same bus. The pointer is compared with those in the list and
    // not followed here.
    static const CQzBus* last = nullptr;
    return last;
}

CConfigureQzBusDlg::CConfigureQzBusDlg(std::vector<std::unique_ptr<CQzBusConfigInfo>>& buses,
                                       const std::string& project_dir, QWidget* parent)
    : QDialog(parent), buses_(buses), project_dir_(project_dir)
{
    setObjectName("190");
    setWindowTitle("ZE Rav Devices and Ports");
    auto* layout = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    top->addWidget(new QLabel("Select an ZE rav:", this));
    bus_list_ = new QComboBox(this);
    bus_list_->setObjectName("1624");
    top->addWidget(bus_list_, 1);
    layout->addLayout(top);
    auto* middle = new QHBoxLayout;
    tree_ = new CQzBusDeviceTree(this);
    tree_->setMinimumSize(560, 240);
    middle->addWidget(tree_, 1);
    auto* buttons = new QVBoxLayout;
    add_ = new QPushButton("Add Device...", this);
    add_->setObjectName("1958");
    remove_ = new QPushButton("Remove Device", this);
    remove_->setObjectName("1959");
    edit_ = new QPushButton("Edit Port...", this);
    edit_->setObjectName("1961");
    for (QPushButton* b : {add_, remove_, edit_}) {
        b->setAutoDefault(false);
        buttons->addWidget(b);
    }
    buttons->addStretch(1);
    middle->addLayout(buttons);
    layout->addLayout(middle, 1);
    layout->addWidget(MakeOkCancel(this));

    int selected = 0;
    for (size_t i = 0; i < buses_.size(); ++i) {
        const CQzBus* bus = buses_[i]->bus;
        // An entry without a bus still gets a row, with an empty text, so that a position in the
        // combo box equals the position in buses_. SelectBus depends on this.
        bus_list_->addItem(bus ? Q(bus->display_name) : QString());
        if (bus && bus == LastBus())
            selected = static_cast<int>(i);
    }
    // The activated signal comes from the user's choice alone, so the constructor has to call
    // SelectBus itself after setting the first index.
    connect(bus_list_, QOverload<int>::of(&QComboBox::activated), this,
            [this](int index) { SelectBus(index); });
    connect(tree_, &QTreeWidget::currentItemChanged, this, [this] { UpdateButtons(); });
    connect(add_, &QPushButton::clicked, this, [this] { OnAddDevice(); });
    connect(remove_, &QPushButton::clicked, this, [this] { OnRemoveDevice(); });
    connect(edit_, &QPushButton::clicked, this, [this] { OnEditPort(); });
    tree_->on_edit_port = [this] { OnEditPort(); };
    if (!buses_.empty()) {
        bus_list_->setCurrentIndex(selected);
        SelectBus(selected);
        // SelectBus leaves no row current; when the dialog opens, the first device is made current
        // so that it can be removed without a click first.
        if (tree_->topLevelItemCount() > 0)
            tree_->setCurrentItem(tree_->topLevelItem(0));
    }
    // Also needed when there are no buses: current_ is not chosen then, and this call sets the
    // buttons to match.
    UpdateButtons();
}

void CConfigureQzBusDlg::SelectBus(int index)
{
    if (index < 0 || index >= static_cast<int>(buses_.size()))
        return;
    current_ = buses_[static_cast<size_t>(index)].get();
    LastBus() = current_->bus;
    tree_->FillBus(*current_);
    // With no current row, the update that follows disables Remove and Edit for the newly shown
    // bus.
    tree_->setCurrentItem(nullptr);
    UpdateButtons();
}

void CConfigureQzBusDlg::UpdateButtons()
{
    QTreeWidgetItem* row = tree_->currentItem();
    add_->setEnabled(current_ && CanAddDevice(*current_));
    // A device row enables Remove and a port row enables Edit. With no current row both lookups
    // give null and both buttons are disabled.
    remove_->setEnabled(tree_->DeviceOf(row) != nullptr);
    edit_->setEnabled(tree_->PortOf(row) != nullptr);
}

void CConfigureQzBusDlg::OnAddDevice()
{
    if (!current_ || !CanAddDevice(*current_))
        return;
    CAddQzBusDeviceDlg add(project_dir_, this);
    if (add.exec() != QDialog::Accepted)
        return;
    // The add dialog leaves its result in the shared template state, so the parameters and
    // template name are read there once it has been accepted.
    const CDeviceTemplates& t = CDeviceTemplates::Instance();
    current_->devices.push_back(NewDeviceConfig(*current_, t.current_params, t.current_name));
    // The current row is put back after the insertion, so adding a device does not move the user's
    // selection. If there was none, keep is null and there is still none.
    QTreeWidgetItem* keep = tree_->currentItem();
    tree_->AddDevice(*current_->devices.back());
    tree_->setCurrentItem(keep);
    UpdateButtons();
}

void CConfigureQzBusDlg::OnRemoveDevice()
{
    QTreeWidgetItem* row = tree_->currentItem();
    CQzBusDeviceConfigInfo* device = tree_->DeviceOf(row);
    if (!current_ || !device)
        return;
    // The row and its port rows point into the device, so they go first. A selection change set
    // off by the deletion then finds no row that refers to a destroyed device.
    delete row;
    current_->RemoveDevice(device);
    // Removal can change the numbers of the devices that stay, so each label is rebuilt from the
    // number its device holds now. If devices 0, 1 and 2 become 0 and 1, the last row changes from
    // 2 to 1.
    for (int i = 0; i < tree_->topLevelItemCount(); ++i) {
        QTreeWidgetItem* r = tree_->topLevelItem(i);
        r->setText(0, Q(FormatId(IDS_QZBUS_DEVICE_N, tree_->DeviceOf(r)->device_number)));
    }
    // A bus that was full may have room again, so Add has to be evaluated anew.
    UpdateButtons();
}

void CConfigureQzBusDlg::OnEditPort()
{
    QTreeWidgetItem* row = tree_->currentItem();
    CQzBusPortConfigInfo* port = tree_->PortOf(row);
    // A port row does not carry its device, so the device is taken from the parent row. For a
    // device row the parent is null and the function returns without opening a dialog.
    CQzBusDeviceConfigInfo* device = row ? tree_->DeviceOf(row->parent()) : nullptr;
    if (!port || !device)
        return;
    CQzBusPortConfigDlg dialog(*port, *device, this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    // The port takes the new values after OK alone; cancelling the port dialog leaves both the
    // port and its row unchanged.
    port->params = dialog.Params();
    tree_->ShowPortValues(row, port->params);
}

// ---- bus selection -------------------------------------------------------------------

CQzBusDlg::CQzBusDlg(CQzBusMgr& buses, QWidget* parent) : QDialog(parent)
{
    setObjectName("146");
    setWindowTitle("ZE Rav");
    auto* layout = new QVBoxLayout(this);
    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel("Select the ZE Rav", this));
    list_ = new QComboBox(this);
    list_->setObjectName("1217");
    row->addWidget(list_, 1);
    layout->addLayout(row);
    layout->addWidget(MakeOkCancel(this));
    // Sorted by name, each entry carrying its bus.
    std::vector<CQzBus*> sorted;
    // The list borrows the buses from the manager, which has to outlive the dialog and the chosen
    // pointer.
    for (auto& b : buses.buses)
        sorted.push_back(b.get());
    // Plain string comparison puts upper-case ASCII letters before lower-case ones, so "Z1" comes
    // before "a1". Buses with equal names keep the manager's order.
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const CQzBus* a, const CQzBus* b) { return a->name < b->name; });
    for (CQzBus* b : sorted)
        list_->addItem(Q(b->name), QVariant::fromValue<void*>(b));
    if (list_->count() > 0)
        list_->setCurrentIndex(0);
}

void CQzBusDlg::accept()
{
    // With no buses the index is -1 and the choice becomes null, yet the dialog still closes as
    // accepted. A caller has to test the pointer as well as the dialog's result.
    chosen_ =
        list_->currentIndex() >= 0 ? static_cast<CQzBus*>(list_->currentData().value<void*>()) : nullptr;
    QDialog::accept();
}
