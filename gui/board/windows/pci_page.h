// The "PCI Interface" page: one chip's PCI configuration at a time, its
// control bits, the configuration space it is given at start-up, the
// derived register words, and its templates.
#pragma once

#include "gui/shell/controls/property_sheet.h"

#include <array>

class CPciConfigInfo;
class CSystemConfigSheet;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

class CPCIConfigPage : public CPropertyPage {
public:
    explicit CPCIConfigPage(CSystemConfigSheet& sheet);
    void OnSetActive() override;
    CPciConfigInfo* Record() const { return record_; }
    void ChooseChip(int index);

    QComboBox *chip_list, *templates;
    QPushButton *save, *remove;
    QLabel* template_label;
    QCheckBox *central_function, *arbiter, *init_space, *perform_cfi, *master, *write_invalidate, *mem_space,
        *io_space;
    std::array<QRadioButton*, 11> memory_windows{};
    std::array<QRadioButton*, 12> dram_windows{};
    QLineEdit *mem_base, *dram_base, *io_base;
    std::array<QLabel*, 6> words{};  // CSR and DRAM masks, MEM, DRAM and IO BARs, command word

private:
    void Refresh();
    void ShowWords();
    void Enable();
    void ClearTemplateChoice();
    void OnAddressEdited(QLineEdit* edit, void (CPciConfigInfo::*set)(uint32_t));

    CSystemConfigSheet& sheet_;
    CPciConfigInfo* record_ = nullptr;
    bool created_ = false;
    bool editable_ = true;
};
