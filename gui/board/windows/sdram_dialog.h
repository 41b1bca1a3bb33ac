// "SDRAM Configuration": the three timing words of a chip's SDRAM record
// field by field (lists of the offered numbers, two number edits) with the
// stored codes beside them, and the SDRAM templates. It edits a copy,
// which the caller takes after OK.
#pragma once

#include "gui/board/config_info.h"
#include "gui/board/windows/config_widgets.h"

#include <QDialog>

#include <vector>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

class CSdramConfigDlg : public QDialog {
public:
    CSdramConfigDlg(const CSdramConfigInfo& record, const CConfigContext& context, QWidget* parent = nullptr);
    const CSdramConfigInfo& Record() const { return record_; }
    QComboBox* TemplateList() const { return list_; }
    QPushButton* SaveButton() const { return save_; }
    QPushButton* DeleteButton() const { return delete_; }
    // The field's control: a list, or for RFRSH and INIT_DLY an edit.
    QWidget* FieldControl(int index) const { return controls_.at(static_cast<size_t>(index)); }
    QLabel* CodeText(int index) const { return codes_.at(static_cast<size_t>(index)); }
    QLabel* WordText(int word) const
    {
        return words_.at(static_cast<size_t>(word));
    }  // MEMCTL0, MEMCTL1, MEMINIT

    void OnListChosen(int field);
    void OnEditChanged(int field);

private:
    void ShowValues();
    void ShowCodes();
    void ForgetTemplate();

    CSdramConfigInfo record_;
    bool editable_;
    QComboBox* list_;
    QPushButton *save_, *delete_;
    std::vector<QWidget*> controls_;
    std::vector<QLabel*> codes_;
    std::vector<QLabel*> words_;
};
