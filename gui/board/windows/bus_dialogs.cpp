/*
 * Rebinds the ZE Rav and ready bus of chips on a working list of entries, made from the
 * configurations when the Bus Configuration dialog is built. A button or a double-click hands a
 * row to ChangeFbus or ChangeRdybus, which asks for a chip name, stores it in the entry and has
 * the tree redraw that row. The tree reads the dialog's own entries by reference, so both see the
 * same data. Only OK passes the entries to ApplyChipBusInfos; Cancel drops them. The Ready Bus
 * dialog is separate and hands back a pointer to one of the project's buses.
 */
#include "gui/board/windows/bus_dialogs.h"

#include "gui/board/windows/config_widgets.h"
#include "gui/debug/chip.h"
#include "gui/shell/controls/dialog_buttons.h"
#include "gui/shell/core/strings.h"
#include "gui/shell/project/project.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

// Keeps a reference to the caller's entries, not a copy, so the vector must live as long as
// Refresh may be called. Row n shows entry n, which holds only while neither side is reordered or
// resized.
CBusConfigCtrl::CBusConfigCtrl(std::vector<CChipBusInfo>& entries, QWidget* parent)
    : QTreeWidget(parent), entries_(entries)
{
    setObjectName("1056");
    setColumnCount(3);
    setHeaderLabels(
        {LoadString(IDS_BUS_CHIP_NAME), LoadString(IDS_BUS_ZE_RAV), LoadString(IDS_BUS_READY_BUS)});
    setRootIsDecorated(false);
    header()->setSectionResizeMode(QHeaderView::Stretch);
    for (size_t i = 0; i < entries_.size(); ++i) {
        // Giving the tree as parent appends the item at once, so Refresh can already find it by
        // its row.
        auto* item = new QTreeWidgetItem(this);
        item->setData(0, Qt::UserRole, static_cast<int>(i));
        Refresh(static_cast<int>(i));
    }
}

void CBusConfigCtrl::Refresh(int row)
{
    // topLevelItem gives null for a row outside the tree, so such a row returns here before at()
    // could throw.
    QTreeWidgetItem* item = topLevelItem(row);
    if (!item)
        return;
    const CChipBusInfo& e = entries_.at(static_cast<size_t>(row));
    item->setText(0, QString::fromStdString(e.chip_name));
    item->setText(1, QString::fromStdString(e.fbus_name));
    item->setText(2, QString::fromStdString(e.rdybus_name));
}

CBusConfigDlg::CBusConfigDlg(std::vector<CChipConfigInfo>& configs, QWidget* parent)
    : QDialog(parent), entries_(MakeChipBusInfos(configs))
{
    setObjectName("147");
    setWindowTitle("Bus Configuration");
    auto* layout = new QHBoxLayout(this);
    tree_ = new CBusConfigCtrl(entries_, this);
    layout->addWidget(tree_, 1);
    auto* side = new QVBoxLayout;
    auto* buttons = MakeOkCancel(this);
    buttons->setOrientation(Qt::Vertical);
    side->addWidget(buttons);
    change_fbus_ = MakeButton(this, 1222, "Change ZE Rav");
    change_rdybus_ = MakeButton(this, 1223, "Change Ready Bus");
    side->addWidget(change_fbus_);
    side->addWidget(change_rdybus_);
    side->addStretch(1);
    layout->addLayout(side);
    resize(540, 230);

    // The current item can stay current after its selection is gone, so both are checked. Without
    // a selected row this gives -1, which ChangeFbus and ChangeRdybus ignore.
    auto selected = [this] {
        QTreeWidgetItem* item = tree_->currentItem();
        return item && item->isSelected() ? tree_->indexOfTopLevelItem(item) : -1;
    };
    connect(change_fbus_, &QPushButton::clicked, this, [this, selected] { ChangeFbus(selected()); });
    connect(change_rdybus_, &QPushButton::clicked, this, [this, selected] { ChangeRdybus(selected()); });
    // A double-click edits the binding in the clicked column: 1 is the ZE Rav and 2 the ready bus.
    // Column 0, the chip name, does nothing.
    connect(tree_, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item, int column) {
        const int row = tree_->indexOfTopLevelItem(item);
        if (column == 1)
            ChangeFbus(row);
        else if (column == 2)
            ChangeRdybus(row);
    });
}

void CBusConfigDlg::ChangeFbus(int row)
{
    if (row < 0 || row >= static_cast<int>(entries_.size()))
        return;
    CFbusNameDlg dlg(entries_, static_cast<size_t>(row), this);
    if (dlg.exec() != QDialog::Accepted)
        return;
    // Only the working entry changes here, and the row must then be refreshed, because the tree
    // items hold their own copies of the texts.
    entries_[static_cast<size_t>(row)].fbus_name = dlg.GetChipName();
    tree_->Refresh(row);
}

void CBusConfigDlg::ChangeRdybus(int row)
{
    if (row < 0 || row >= static_cast<int>(entries_.size()))
        return;
    CRdybusNameDlg dlg(entries_, static_cast<size_t>(row), this);
    if (dlg.exec() != QDialog::Accepted)
        return;
    entries_[static_cast<size_t>(row)].rdybus_name = dlg.GetChipName();
    tree_->Refresh(row);
}

void CBusConfigDlg::accept()
{
    // Applied before the base accept ends exec(), so the caller finds the configurations changed
    // as soon as exec() returns.
    ApplyChipBusInfos(entries_);
    QDialog::accept();
}

CBusNameDlg::CBusNameDlg(bool ready_bus, const std::vector<CChipBusInfo>& entries, size_t entry,
                         QWidget* parent)
    : QDialog(parent)
{
    setObjectName(ready_bus ? "149" : "148");
    setWindowTitle(ready_bus ? "Select Ready Bus" : "Select ZE Rav");
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(ready_bus ? "Select the chip whose Ready Bus you want this chip connect to:"
                                           : "Select the chip whose ZE Rav you want this chip connected to:",
                                 this));
    list_ = Named(new QListWidget(this), 1226);
    layout->addWidget(list_);
    for (const std::string& name :
         ready_bus ? RdybusCandidates(entries, entry) : FbusCandidates(entries, entry))
        list_->addItem(QString::fromStdString(name));
    // Selecting the first row lets OK work without a click in the list.
    if (list_->count() > 0)
        list_->setCurrentRow(0);
    layout->addWidget(MakeOkCancel(this));
    connect(list_, &QListWidget::itemDoubleClicked, this, [this] { accept(); });
}

// The name is taken only here, so after Cancel GetChipName gives an empty string. With no current
// row the dialog is still accepted, and the name stays empty.
void CBusNameDlg::accept()
{
    if (list_->currentItem())
        name_ = list_->currentItem()->text().toStdString();
    QDialog::accept();
}

CRdybusDlg::CRdybusDlg(CProject& project, QWidget* parent) : QDialog(parent)
{
    setObjectName("145");
    setWindowTitle("Ready Bus");
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel("Select the Ready Bus", this));
    list_ = MakeList(this, 1216);
    layout->addWidget(list_);
    for (const auto& bus : project.Rdybuses()) {
        // buses_ and the list are filled in step, so a list index is also an index into buses_.
        // The pointers are borrowed: the project owns the buses and must keep them while the
        // choice is in use.
        buses_.push_back(bus.get());
        list_->addItem(QString::fromStdString(bus->name));
    }
    list_->setCurrentIndex(buses_.empty() ? -1 : 0);
    layout->addWidget(MakeOkCancel(this));
}

void CRdybusDlg::accept()
{
    const int index = list_->currentIndex();
    // Thus an accepted dialog has a bus in GetRdybus, and a rejected one gives null.
    if (index < 0) {
        reject();
        return;
    }
    chosen_ = buses_[static_cast<size_t>(index)];
    QDialog::accept();
}
