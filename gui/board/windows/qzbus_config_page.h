// The "QZBus" page: whether the chips are joined through XSW bus-switch
// devices and by which system configuration template, on a working copy
// of the project's system configuration that OK writes back; without one,
// every chip's buses are named after the chip, and the Bus Configuration
// dialog binds them.
#pragma once

#include "gui/board/xsw_config.h"
#include "gui/shell/controls/property_sheet.h"

#include <functional>
#include <string>

class CSystemConfigSheet;
class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;

class CQzBusConfigPage : public CPropertyPage {
public:
    explicit CQzBusConfigPage(CSystemConfigSheet& sheet);
    const CXswQzBusConfig& Working() const { return working_; }

    void OnSetActive() override;
    bool OnApply() override;
    void OnCancel() override;
    void UpdateControls();
    void OnModeClicked();
    void OnTemplateChosen();

    // Opens a document with the desktop's viewer (tests put their own).
    static std::function<void(const std::string& path)>& OpenDocument();

    QRadioButton *no_xsw, *use_xsw;
    QPushButton *advanced, *documentation;
    QComboBox* templates;
    QLineEdit *chips, *xsws, *buses;
    QPlainTextEdit* description;

private:
    void Create();
    void FillTemplateList();
    void FillControls();

    CSystemConfigSheet& sheet_;
    CXswQzBusConfig working_;
    bool created_ = false;
    bool editable_ = true;
    std::string name_, desc_, doc_path_;
    int num_chips_ = 0, num_buses_ = 0, num_xsw_ = 0;
};
