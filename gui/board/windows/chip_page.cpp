/*
 * Edits the chip type and the clock frequencies in the sheet's copies. The constructor only builds
 * and connects the controls; the values are loaded from the copies when the page is first
 * activated. A picked standard frequency and the two bus clocks are stored as soon as they are
 * entered, while the chip type and the choice between standard and custom wait for OnApply. A page
 * that was never activated has empty fields, so it passes OnKillActive and OnApply without being
 * read.
 */
#include "gui/board/windows/chip_page.h"

#include "gui/board/windows/system_config_sheet.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

// The chip type is taken from the copies here and not in Create, so ChipType() is right even if
// the page is never activated.
CClockFrequencyPage::CClockFrequencyPage(CSystemConfigSheet& sheet)
    : CPropertyPage("Chip"), sheet_(sheet), chip_type_(sheet.Copies().chip_type)
{
    setObjectName("234");
    auto* layout = new QVBoxLayout(this);
    type_group_ = new QGroupBox("Chip type", this);
    auto* types = new QVBoxLayout(type_group_);
    type1 = MakeRadio(type_group_, 14163, "QNV7700  -  1K microstore");
    type3 = MakeRadio(type_group_, 14164, "QNV7700  -  2K microstore");
    type5 = MakeRadio(type_group_, 14227, "QNV7700  -  Brellin");
    for (QRadioButton* r : {type1, type3, type5})
        types->addWidget(r);
    layout->addWidget(type_group_);

    auto* clocks = new QGroupBox("Clock frequencies", this);
    auto* clocks_layout = new QVBoxLayout(clocks);
    core_group_ = MakeGroup(clocks, 1717, "Core");
    auto* core = new QGridLayout(core_group_);
    standard = MakeRadio(core_group_, 14228, "Standard");
    standard_list = MakeList(core_group_, 1617);
    standard_unit_ = MakeLabel(core_group_, 1974, "MHz (Oscillator freq = 3.6864 MHz)");
    custom = MakeRadio(core_group_, 1688, "Customized");
    custom_edit = MakeEdit(core_group_, 14229);
    custom_unit_ = MakeLabel(core_group_, 14230, "Mhz");
    pll_cfg = MakeLabel(core_group_, 1625, "0x12345678");
    core->addWidget(standard, 0, 0);
    core->addWidget(standard_list, 0, 1);
    core->addWidget(standard_unit_, 0, 2);
    core->addWidget(custom, 1, 0);
    core->addWidget(custom_edit, 1, 1);
    core->addWidget(custom_unit_, 1, 2);
    core->addWidget(new QLabel("PLL_CFG", core_group_), 2, 0);
    core->addWidget(pll_cfg, 2, 1);
    clocks_layout->addWidget(core_group_);

    auto* buses = new QGridLayout;
    // The pattern also accepts an empty field, which TakeInt refuses later with a message.
    auto* digits = new QRegularExpressionValidator(QRegularExpression("[0-9]*"), this);
    qzbus_label_ = MakeLabel(clocks, 1719, "ZE Rav Interface");
    qzbus_edit = MakeEdit(clocks, 1519);
    qzbus_unit_ = MakeLabel(clocks, 1720, "MHz");
    pci_label_ = MakeLabel(clocks, 1721, "PCI Bus Interface");
    pci_edit = MakeEdit(clocks, 1520);
    pci_unit_ = MakeLabel(clocks, 1722, "MHz");
    qzbus_edit->setValidator(digits);
    pci_edit->setValidator(digits);
    buses->addWidget(qzbus_label_, 0, 0);
    buses->addWidget(qzbus_edit, 0, 1);
    buses->addWidget(qzbus_unit_, 0, 2);
    buses->addWidget(pci_label_, 1, 0);
    buses->addWidget(pci_edit, 1, 1);
    buses->addWidget(pci_unit_, 1, 2);
    clocks_layout->addLayout(buses);
    layout->addWidget(clocks);
    layout->addStretch(1);

    // clicked comes only from the user, not from setChecked, so Create has to call UpdateEnabling
    // and ShowPllCfg itself.
    for (QRadioButton* r : {standard, custom})
        connect(r, &QRadioButton::clicked, this, [this] {
            UpdateEnabling();
            ShowPllCfg();
        });
    connect(standard_list, &QComboBox::activated, this, [this](int index) {
        // The index must be stored first, because ShowPllCfg reads it from the copies and not from
        // the list.
        sheet_.Copies().clocks.SetStandardFreqIndex(index);
        ShowPllCfg();
    });
    // TakeValues checks all three fields, so a bus clock is stored only when the other numbers are
    // valid too: with 2000 in the custom field, a good ZE Rav clock is not taken over yet.
    connect(qzbus_edit, &QLineEdit::editingFinished, this, [this] {
        int c, q, p;
        if (TakeValues(c, q, p))
            sheet_.Copies().clocks.SetQzBusClock(q);
    });
    connect(pci_edit, &QLineEdit::editingFinished, this, [this] {
        int c, q, p;
        if (TakeValues(c, q, p))
            sheet_.Copies().clocks.SetPciBusClock(p);
    });
    connect(type1, &QRadioButton::clicked, this, [this] { chip_type_ = 1; });
    connect(type3, &QRadioButton::clicked, this, [this] { chip_type_ = 3; });
    connect(type5, &QRadioButton::clicked, this, [this] { chip_type_ = 5; });
}

void CClockFrequencyPage::Create()
{
    const CClockFrequencies& c = sheet_.Copies().clocks;
    qzbus_edit->setText(QString::number(c.qz_bus_clock));
    pci_edit->setText(QString::number(c.pci_bus_clock));
    custom_edit->setText(QString::number(c.custom_core_clock));
    // A hidden button can still be checked, so a project of type 5 keeps its type through OnApply
    // even where the choice is not offered.
    type5->setVisible(sheet_.Context().chip_type5);
    editable_ = !sheet_.Context().debugging;
    // Any other chip type leaves all three buttons unchecked, and OnApply then writes it back
    // unchanged.
    if (chip_type_ == 1)
        type1->setChecked(true);
    else if (chip_type_ == 3)
        type3->setChecked(true);
    else if (chip_type_ == 5)
        type5->setChecked(true);
    std::string text;
    // The loop ends at the first index without a text, so a row of the list is also the standard
    // frequency index.
    for (int i = 0; GetStandardFreqText(i, text); ++i)
        standard_list->addItem(QString::fromStdString(text));
    (c.use_standard_freq ? standard : custom)->setChecked(true);
    // An index past the list shows no choice: with 4 rows, index 3 selects the last one and index
    // 4 gives -1.
    standard_list->setCurrentIndex(c.standard_freq_index < standard_list->count() ? c.standard_freq_index
                                                                                  : -1);
    // Both calls read the radio buttons, and UpdateEnabling also reads editable_, so they come
    // after those are set.
    ShowPllCfg();
    UpdateEnabling();
}

void CClockFrequencyPage::OnSetActive()
{
    // Filling the page twice would append the frequencies to the list again and overwrite what the
    // user has typed. The sheet is told of every activation, not just the first.
    if (!created_) {
        created_ = true;
        Create();
    }
    sheet_.PageActivated(this);
}

// While debugging everything is disabled. Otherwise only the controls beside the chosen radio
// button, standard or custom, can be used.
void CClockFrequencyPage::UpdateEnabling()
{
    EnableAll({core_group_, type1, type3, type5, qzbus_edit, qzbus_label_, qzbus_unit_, pci_edit, pci_label_,
               pci_unit_, standard, custom},
              editable_);
    EnableAll({standard_list, standard_unit_}, editable_ && standard->isChecked());
    EnableAll({custom_edit, custom_unit_}, editable_ && custom->isChecked());
}

CoreClockChoice CClockFrequencyPage::Choice() const
{
    return custom->isChecked()     ? CoreClockChoice::kCustom
           : standard->isChecked() ? CoreClockChoice::kStandard
                                   : CoreClockChoice::kNone;
}

void CClockFrequencyPage::ShowPllCfg()
{
    pll_cfg->setText(
        QString::fromStdString(PllCfgText(Choice(), sheet_.Copies().clocks.standard_freq_index)));
}

// Stops at the first refused field, so the user sees one message at a time. Outputs before it are
// already written: with 33 and 400 in the bus fields, qzbus becomes 33 and pci is refused, being
// over 366. Callers must therefore use the values only on true.
bool CClockFrequencyPage::TakeValues(int& custom_mhz, int& qzbus, int& pci)
{
    return TakeInt(qzbus_edit, 0, 366, qzbus) && TakeInt(pci_edit, 0, 366, pci) &&
           TakeInt(custom_edit, 0, 1000, custom_mhz);
}

bool CClockFrequencyPage::OnKillActive()
{
    int c, q, p;
    return !created_ || TakeValues(c, q, p);
}

// All numbers are checked before the first write, so a refused field leaves the clocks and the
// chip type in the copies as they were.
bool CClockFrequencyPage::OnApply()
{
    if (!created_)
        return true;
    int custom_mhz, qzbus, pci;
    if (!TakeValues(custom_mhz, qzbus, pci))
        return false;
    ApplyClockChoice(sheet_.Copies().clocks, Choice(), standard_list->currentIndex(), custom_mhz, qzbus, pci);
    if (type1->isChecked())
        chip_type_ = 1;
    else if (type3->isChecked())
        chip_type_ = 3;
    else if (type5->isChecked())
        chip_type_ = 5;
    sheet_.Copies().chip_type = chip_type_;
    return true;
}
