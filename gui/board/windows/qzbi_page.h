// The "ZE Rav Interface" page: one chip's ZE rav interface and ready-bus
// configuration at a time, its modes, fast port waits, loop time, the
// resulting register words and the sequencer program, with its templates
// and the Autopush and sequencer programming dialogs.
#pragma once

#include "gui/shell/controls/property_sheet.h"

#include <array>
#include <vector>

class CChipConfigInfo;
class CQzbiConfigInfo;
class CSystemConfigSheet;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

class CQZBIConfigPage : public CPropertyPage {
public:
    explicit CQZBIConfigPage(CSystemConfigSheet& sheet);
    void OnSetActive() override;
    CQzbiConfigInfo* Record() const { return record_; }
    void ChooseChip(int index);
    void OnLoopTimeEdited();
    void OnProgram();
    void OnAutopush();

    QComboBox *chip_list, *templates, *wait1, *wait2;
    QPushButton *save, *remove, *program, *autopush;
    QRadioButton *timing12, *timing3, *bus64, *bus32, *status, *no_status, *single, *multiple, *little, *big,
        *dual_on, *dual_off, *master, *slave, *fp_single, *fp_header, *fp_explicit;
    QCheckBox* sequencer;
    QLineEdit* loop_time;
    std::array<QLabel*, 12> instruction{};
    std::array<QLabel*, 8> words{};

private:
    void Create();
    void Refresh();
    void EnableSequencer();
    void ShowWords();
    void ShowProgram();
    void ShowTemplateChoice();
    void ClearTemplateChoice();
    // Runs a setter on the record, then shows the words and forgets the
    // template, as every edit of the page does.
    template <typename F>
    void Edit(F setter);

    CSystemConfigSheet& sheet_;
    CQzbiConfigInfo* record_ = nullptr;
    bool created_ = false;
    bool editable_ = true;
    std::vector<QWidget*> editing_;  // disabled while debugging
    std::vector<QWidget*> sequencer_controls_;
};
