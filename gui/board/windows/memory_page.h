// The "Memory" page: one chip at a time, its SDRAM size, endian mode and
// CRC, its SRAM and boot-ROM banks, pipe delay and bank switch wait, its
// SDRAM, boot-ROM and slow-port templates, the Advanced dialogs of those
// three, and the eight register words. It edits the sheet's copies.
#pragma once

#include "gui/shell/controls/property_sheet.h"

class CChip;
class CChipConfigInfo;
class CSdramConfigInfo;
class CSramConfigInfo;
class CSystemConfigSheet;
class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QRadioButton;
class QSpinBox;

class CMemoryConfigPage : public CPropertyPage {
public:
    explicit CMemoryConfigPage(CSystemConfigSheet& sheet);
    void OnSetActive() override;
    bool CrcAllowed() const { return crc_allowed_; }
    CChipConfigInfo* Shown() const { return shown_; }
    void ChooseChip(int index);

    QComboBox *chip_list, *sdram_templates, *boot_templates, *slow_templates;
    QSpinBox *sdram_size, *sram_banks, *boot_banks;
    QRadioButton *little, *big, *flowthrough, *pipeline;
    QRadioButton *sram_1m, *sram_512k, *sram_256k, *sram_128k, *boot_2m, *boot_1m, *boot_512k;
    QCheckBox *crc, *bank_wait;
    QPushButton *sdram_advanced, *boot_advanced, *slow_advanced;
    QLabel *sram_size_text, *boot_size_text;
    QLabel *sram_csr, *slow_config, *slowport_config, *boot_config, *sdram_csr, *memctl0, *memctl1, *meminit;

private:
    void Create();
    void EnableControls();
    void ShowRecords();
    void WriteTexts();
    void RefillTemplates(QComboBox* list, const char* type, const std::string& name);
    void OnSdramAdvanced();
    void OnSramAdvanced(bool boot_rom);

    CSystemConfigSheet& sheet_;
    CChipConfigInfo* shown_ = nullptr;
    bool created_ = false;
    bool editable_ = true;
    bool sizes_editable_ = true;
    bool crc_allowed_ = false;
    std::vector<QWidget*> boxes_;  // group boxes and labels
};
