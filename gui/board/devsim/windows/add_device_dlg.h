// Add ZE Rav Device (dialog 204): the user picks, imports, saves or deletes
// a device template and sets the new device's parameters. What it chooses
// stays with the program run's device templates: after OK the caller
// reads their current parameters and template name.
#pragma once

#include "gui/board/devsim/device_templates.h"

#include <QDialog>

#include <string>
#include <vector>

class CQzBusPortParamsDlg;
class CNumberEdit;
class QComboBox;
class QLineEdit;
class QPushButton;

class CAddQzBusDeviceDlg : public QDialog {
public:
    // Relative template paths count from the project's folder.
    explicit CAddQzBusDeviceDlg(const std::string& project_dir, QWidget* parent = nullptr);

    void OnSelectTemplate(int index);
    void OnImportTemplate();
    void OnSaveTemplate();
    void OnDeleteTemplate();
    void accept() override;

    QComboBox* TemplateList() const { return templates_; }
    QPushButton* DeleteButton() const { return delete_; }
    QLineEdit* Description() const { return description_; }
    CNumberEdit* NumPorts() const { return num_ports_; }
    CQzBusPortParamsDlg* Ports() const { return ports_; }

private:
    // The fields into the parameters, checked as OK checks them.
    bool ReadFields(CQzBusDeviceParams& params);
    void ShowFields(const CQzBusDeviceParams& params);
    void OnUserEdit();
    void SelectName(const std::string& name);
    int AddItem(CDeviceTemplateInfo* entry);

    std::string project_dir_;
    CDeviceTemplates& templates_state_;
    QComboBox* templates_;
    QPushButton* import_;
    QPushButton* save_;
    QPushButton* delete_;
    QLineEdit* description_;
    CNumberEdit* num_ports_;
    CQzBusPortParamsDlg* ports_;
    bool filling_ = false;
};
