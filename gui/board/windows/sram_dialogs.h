// "Boot ROM Configuration" and "Slow Port Configuration": the timing bytes
// of a chip's SRAM record field by field, with their register templates.
// Both edit a copy, which the caller takes after OK. A refused field text
// is undone in the boot-ROM dialog and stored as 0 in the slow-port one.
#pragma once

#include "gui/board/config_info.h"
#include "gui/board/windows/config_widgets.h"

#include <QDialog>

#include <array>
#include <string>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

class CSramFieldsDlg : public QDialog {
public:
    struct Field {
        int id;
        int word;  // 0: SRAM_SLOW_CONFIG, 1: the dialog's own word
        const char* bits;
        const char* name;
        const char* description;
        int shift;
        void (CSramConfigInfo::*set)(int);
    };
    struct Layout {
        int dialog;
        const char* caption;
        bool boot_rom;
        int list, save, remove, own_word_text;
        const char* own_word_name;
        uint32_t CSramConfigInfo::*own_word;
        std::array<Field, 5> fields;
    };

    const CSramConfigInfo& Record() const { return record_; }
    QComboBox* TemplateList() const { return list_; }
    QPushButton* SaveButton() const { return save_; }
    QPushButton* DeleteButton() const { return delete_; }
    QLineEdit* FieldEdit(int index) const { return edits_.at(static_cast<size_t>(index)); }
    QLabel* WordText(int word) const { return word == 0 ? slow_text_ : own_text_; }

    // A change of a field's text, as the user's typing makes it.
    void OnFieldEdited(int index);

protected:
    CSramFieldsDlg(const Layout& layout, const CSramConfigInfo& record, const CConfigContext& context,
                   QWidget* parent);

private:
    const char* TemplateType() const
    {
        return layout_.boot_rom ? kBootRomTemplateType : kSlowPortTemplateType;
    }
    std::string& TemplateName();
    uint32_t Word(int word) const;
    void ShowFields();
    void ShowWords();
    void ForgetTemplate();
    void Store(int index, const std::string& text);

    const Layout& layout_;
    CSramConfigInfo record_;
    bool editable_;
    QComboBox* list_;
    QPushButton *save_, *delete_;
    QLabel *slow_text_, *own_text_;
    std::array<QLineEdit*, 5> edits_{};
    std::array<std::string, 5> shown_;  // the texts before the user's last change
};

class CBootRomConfigDlg : public CSramFieldsDlg {
public:
    CBootRomConfigDlg(const CSramConfigInfo& record, const CConfigContext& context,
                      QWidget* parent = nullptr);
};

class CSlowPortConfigDlg : public CSramFieldsDlg {
public:
    CSlowPortConfigDlg(const CSramConfigInfo& record, const CConfigContext& context,
                       QWidget* parent = nullptr);
};
