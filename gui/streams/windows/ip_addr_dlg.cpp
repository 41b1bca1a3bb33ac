#include "gui/streams/windows/ip_addr_dlg.h"

#include "gui/shell/controls/dialog_buttons.h"
#include "gui/shell/controls/ip_address_ctrl.h"
#include "gui/shell/controls/list_box_editor.h"
#include "gui/shell/core/strings.h"
#include "gui/streams/windows/dialog_util.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

// The address list: every entry is a dotted address carrying its number;
// a typed entry that is no address is refused.
class CIpListEditor : public CListBoxEditor {
public:
    explicit CIpListEditor(QWidget* parent) : CListBoxEditor(QString(), kDeleteButton | kMoveButtons, parent)
    {
    }

    void Add(uint32_t address) { AddEntry(QString::fromStdString(CIpHeader::FormatAddr(address)), address); }
    std::vector<uint32_t> Addresses() const
    {
        std::vector<uint32_t> list;
        for (int i = 0; i < Count(); ++i)
            list.push_back(Data(i).toUInt());
        return list;
    }

protected:
    bool OnItemAdded(int index, QString& text) override { return Take(index, text); }
    bool OnItemRenamed(int index, const QString&, QString& text) override { return Take(index, text); }

private:
    bool Take(int index, QString& text)
    {
        uint32_t address = 0;
        if (!ParseDottedAddress(text.toStdString(), address))
            return false;
        text = QString::fromStdString(CIpHeader::FormatAddr(address));
        SetData(index, address);
        return true;
    }
};

CIpAddrDlg::CIpAddrDlg(CIpAddrGenerator& rule, QWidget* parent) : QDialog(parent), rule_(rule)
{
    setObjectName("201");
    setWindowTitle("IP Address");
    rule_.LoadAddressList();
    const CIpAddrChoice shown = CIpAddrChoice::FromRule(rule_);

    auto* top = new QVBoxLayout(this);
    top->addWidget(
        MakeLabel(this, 1982, Text(rule_.source_side ? IDS_IP_SOURCE_HEADING : IDS_IP_DEST_HEADING)));
    mode_ = new QButtonGroup(this);
    auto* grid = new QGridLayout;
    top->addLayout(grid);
    grid->addWidget(MakeRadio(this, 1947, "Single", mode_, CIpAddrGenerator::kFixed), 0, 0);
    single_ = Named(new CIpAddressCtrl(this), 1951);
    grid->addWidget(single_, 0, 1);

    grid->addWidget(MakeRadio(this, 1949, "From within range", mode_, CIpAddrGenerator::kRange), 1, 0);
    range_part_ = new QGroupBox(this);
    auto* range = new QGridLayout(range_part_);
    low_ = Named(new CIpAddressCtrl(range_part_), 1952);
    high_ = Named(new CIpAddressCtrl(range_part_), 1953);
    range_order_ = new QButtonGroup(this);
    range->addWidget(new QLabel("Minimum:", range_part_), 0, 0);
    range->addWidget(low_, 0, 1);
    range->addWidget(new QLabel("Maximum:", range_part_), 1, 0);
    range->addWidget(high_, 1, 1);
    range->addWidget(MakeRadio(range_part_, 14008, "Sequential", range_order_, 1), 0, 2);
    range->addWidget(MakeRadio(range_part_, 1948, "Random", range_order_, 0), 1, 2);
    grid->addWidget(range_part_, 2, 0, 1, 2);

    grid->addWidget(MakeRadio(this, 1950, "From list", mode_, CIpAddrGenerator::kList), 3, 0);
    list_part_ = new QGroupBox(this);
    auto* list = new QGridLayout(list_part_);
    list_ = Named(new CIpListEditor(list_part_), 14027);
    add_ = Named(new CIpAddressCtrl(list_part_), 14014);
    auto* add_button = MakeButton(list_part_, 1954, "Add Address");
    list_order_ = new QButtonGroup(this);
    list->addWidget(list_, 0, 0, 3, 1);
    list->addWidget(new QLabel("Address to add:", list_part_), 0, 1);
    list->addWidget(add_, 1, 1);
    list->addWidget(add_button, 2, 1);
    list->addWidget(MakeRadio(list_part_, 14009, "Sequential", list_order_, 1), 3, 0);
    list->addWidget(MakeRadio(list_part_, 14010, "Random", list_order_, 0), 4, 0);
    grid->addWidget(list_part_, 4, 0, 1, 2);
    top->addWidget(MakeOkCancel(this));

    mode_->button(shown.mode)->setChecked(true);
    single_->SetAddress(shown.single);
    low_->SetAddress(shown.low);
    high_->SetAddress(shown.high);
    range_order_->button(shown.range_sequential ? 1 : 0)->setChecked(true);
    list_order_->button(shown.list_sequential ? 1 : 0)->setChecked(true);
    for (uint32_t a : shown.list)
        list_->Add(a);
    add_->SetAddress(0);

    QObject::connect(mode_, &QButtonGroup::idClicked, this, [this] { UpdateControls(); });
    QObject::connect(add_button, &QPushButton::clicked, this, [this] { AddAddress(); });
    UpdateControls();
}

void CIpAddrDlg::UpdateControls()
{
    const int mode = mode_->checkedId();
    single_->setEnabled(mode == CIpAddrGenerator::kFixed);
    range_part_->setEnabled(mode == CIpAddrGenerator::kRange);
    list_part_->setEnabled(mode == CIpAddrGenerator::kList);
}

void CIpAddrDlg::AddAddress()
{
    list_->Add(add_->GetAddress());
}

CIpAddrChoice CIpAddrDlg::Choice() const
{
    CIpAddrChoice c;
    c.mode = mode_->checkedId();
    c.single = single_->GetAddress();
    c.low = low_->GetAddress();
    c.high = high_->GetAddress();
    c.range_sequential = range_order_->checkedId() == 1;
    c.list = list_->Addresses();
    c.list_sequential = list_order_->checkedId() == 1;
    return c;
}

void CIpAddrDlg::done(int result)
{
    if (result == QDialog::Accepted) {
        const CIpAddrChoice choice = Choice();
        if (int refusal = choice.Check()) {
            Warn(refusal);
            if (refusal == IDS_IP_RANGE_ORDER)
                low_->SetFieldFocus(0);
            return;
        }
        choice.ApplyTo(rule_);
        rule_.SaveAddressList();
    }
    QDialog::done(result);
}
