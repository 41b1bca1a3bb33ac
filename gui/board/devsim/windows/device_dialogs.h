// The dialogs that configure the devices of the ZE Raves: the port
// parameters child dialog, Configure Port, Add ZE Rav Device, the Devices
// and Ports dialog with its device tree, and the bus selection dialog.
// They work on copies; nothing reaches a bus until the command that opened
// them applies the copies after OK.
#pragma once

#include "gui/board/devsim/device_templates.h"
#include "gui/board/devsim/devices_config.h"
#include "gui/shell/controls/column_tree.h"

#include <QDialog>
#include <QWidget>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

class CNumberEdit;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLineEdit;
class QPushButton;
class QTreeWidgetItem;

// The port characteristics (dialog 10000), placed inside its owner.
class CQzBusPortParamsDlg : public QWidget {
public:
    CQzBusPortParamsDlg(const CQzBusPortParams& params, const QString& caption, QWidget* parent = nullptr);

    // Puts the record into the fields (not an edit of the user's).
    void SetParams(const CQzBusPortParams& params);
    // The fields in their order; false at the first out of range, after
    // the framework's message, with the focus in that field.
    bool GetParams(CQzBusPortParams& params);
    // Told of every change the user makes to a field or to "Fastport".
    std::function<void()> on_user_edit;

    CNumberEdit* Field(int control) const { return fields_.at(control); }
    QCheckBox* FastPort() const { return fast_port_; }

private:
    CQzBusPortParams params_;
    std::map<int, CNumberEdit*> fields_;
    QCheckBox* fast_port_;
    QGroupBox* group_;
    bool filling_ = false;
};

// Configure Port (dialog 189): one port of a device in Devices and Ports.
class CQzBusPortConfigDlg : public QDialog {
public:
    CQzBusPortConfigDlg(const CQzBusPortConfigInfo& port, const CQzBusDeviceConfigInfo& device,
                        QWidget* parent = nullptr);
    const CQzBusPortParams& Params() const { return params_; }
    CQzBusPortParamsDlg* Child() const { return child_; }
    void accept() override;

private:
    CQzBusPortParams params_;
    CQzBusPortParamsDlg* child_;
};

// The devices of one bus configuration: a row per device and per port,
// the port's main characteristics in columns 2 to 7, editable in place.
class CQzBusDeviceTree : public CColumnTree {
public:
    explicit CQzBusDeviceTree(QWidget* parent = nullptr);
    void FillBus(CQzBusConfigInfo& bus);
    QTreeWidgetItem* AddDevice(CQzBusDeviceConfigInfo& device);
    void ShowPortValues(QTreeWidgetItem* row, const CQzBusPortParams& params);
    // The configurations the rows carry (none for the other kind of row).
    CQzBusDeviceConfigInfo* DeviceOf(QTreeWidgetItem* row) const;
    CQzBusPortConfigInfo* PortOf(QTreeWidgetItem* row) const;
    // The context menu's "&Edit Port...".
    std::function<void()> on_edit_port;

    // Where a right click over a port row opens the pop-up menu, and the
    // menu itself (tests close it).
    void OpenContextMenu(const QPoint& pos);

protected:
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void OnEdited(QTreeWidgetItem* row, int column, const QString& text);
};

// Devices and Ports (dialog 190) over the buses' configurations.
class CConfigureQzBusDlg : public QDialog {
public:
    CConfigureQzBusDlg(std::vector<std::unique_ptr<CQzBusConfigInfo>>& buses, const std::string& project_dir,
                       QWidget* parent = nullptr);

    QComboBox* BusList() const { return bus_list_; }
    CQzBusDeviceTree* Tree() const { return tree_; }
    QPushButton* AddButton() const { return add_; }
    QPushButton* RemoveButton() const { return remove_; }
    QPushButton* EditButton() const { return edit_; }
    CQzBusConfigInfo* Current() const { return current_; }

    void OnAddDevice();
    void OnRemoveDevice();
    void OnEditPort();
    // The bus chosen last in this program run.
    static const CQzBus*& LastBus();

private:
    void SelectBus(int index);
    void UpdateButtons();

    std::vector<std::unique_ptr<CQzBusConfigInfo>>& buses_;
    std::string project_dir_;
    CQzBusConfigInfo* current_ = nullptr;
    QComboBox* bus_list_;
    CQzBusDeviceTree* tree_;
    QPushButton* add_;
    QPushButton* remove_;
    QPushButton* edit_;
};

// The bus selection dialog (146): one bus of the manager by name.
class CQzBusDlg : public QDialog {
public:
    CQzBusDlg(CQzBusMgr& buses, QWidget* parent = nullptr);
    // After OK: the chosen bus (none without buses).
    CQzBus* GetBus() const { return chosen_; }
    QComboBox* List() const { return list_; }
    void accept() override;

private:
    QComboBox* list_;
    CQzBus* chosen_ = nullptr;
};
