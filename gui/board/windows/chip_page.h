// The "Chip" page: the project's chip type and its clocks, a standard or a
// custom core clock and the ZE rav and PCI bus clocks.
#pragma once

#include "gui/board/config/page_rules.h"
#include "gui/shell/controls/property_sheet.h"

class CSystemConfigSheet;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QRadioButton;

class CClockFrequencyPage : public CPropertyPage {
public:
    explicit CClockFrequencyPage(CSystemConfigSheet& sheet);
    int ChipType() const { return chip_type_; }

    void OnSetActive() override;
    bool OnKillActive() override;
    bool OnApply() override;

    QRadioButton *type1, *type3, *type5, *standard, *custom;
    QComboBox* standard_list;
    QLineEdit *custom_edit, *qzbus_edit, *pci_edit;
    QLabel* pll_cfg;

private:
    void Create();
    void UpdateEnabling();
    void ShowPllCfg();
    CoreClockChoice Choice() const;
    // The three numbers, each checked in its range; false when one is refused.
    bool TakeValues(int& custom, int& qzbus, int& pci);

    CSystemConfigSheet& sheet_;
    int chip_type_;
    bool created_ = false;
    bool editable_ = true;
    QGroupBox *core_group_, *type_group_;
    QLabel *standard_unit_, *custom_unit_, *qzbus_label_, *qzbus_unit_, *pci_label_, *pci_unit_;
};
