// The Hardware Options sheet: per chip of the project, how the board is
// reached (Connections), whether debugging loads the microcode (Startup),
// and which MAC ports follow the engines when they start and stop
// (Ports). The pages edit the copies of a CHdwOptionsEdit; the caller
// applies them after OK.
#pragma once

#include "gui/debug/console/model/hdw_options.h"
#include "gui/shell/controls/property_sheet.h"

#include <functional>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QRadioButton;
class QSpinBox;

class CHdwOptionsSheet;

class CHdwConnectionsPage : public CPropertyPage {
public:
    CHdwConnectionsPage(CHdwOptionsEdit& edit, bool debugging, QWidget* parent = nullptr);

    void OnSetActive() override;
    bool OnKillActive() override;
    bool OnApply() override;

    QListWidget* ChipList() const { return chips_; }
    QRadioButton* Radio(int kind) const;
    QComboBox* PortList() const { return ports_; }
    QLineEdit* RtosNode() const { return rtos_node_; }
    QLineEdit* NetworkNode() const { return network_node_; }
    QSpinBox* DeviceNumber() const { return device_; }

private:
    void ShowChip(int index);
    void UpdateControls();
    // The shown chip into its copy; false after the message.
    bool SaveShown();
    CConnectionControls Controls() const;
    void OnChipSelected(int row);

    CHdwOptionsEdit& edit_;
    bool debugging_;
    int shown_ = -1;
    QListWidget* chips_;
    QRadioButton *none_, *pci_, *serial_, *rtos_, *network_;
    QComboBox* ports_;
    QSpinBox* device_;
    QLabel *rtos_label_, *network_label_;
    QLineEdit *rtos_node_, *network_node_;
};

class CHdwStartupPage : public CPropertyPage {
public:
    explicit CHdwStartupPage(CHdwOptionsEdit& edit, QWidget* parent = nullptr);
    void OnSetActive() override;
    bool OnApply() override;
    QCheckBox* LoadBox() const { return load_; }
    QCheckBox* AssumeBox() const { return assume_; }

private:
    CHdwOptionsEdit& edit_;
    QCheckBox *load_, *assume_;
};

class CHdwMacPortsPage : public CPropertyPage {
public:
    explicit CHdwMacPortsPage(CHdwOptionsEdit& edit, QWidget* parent = nullptr);
    void OnSetActive() override;
    bool OnApply() override;

    QListWidget* ChipList() const { return chips_; }
    // Port 0's box (1306) and the created boxes of ports 1 to 15 (1307 to
    // 1321).
    QCheckBox* PortBox(int port) const;

private:
    void ShowPorts(int index);
    void SavePorts();
    void OnChipSelected(int row);

    CHdwOptionsEdit& edit_;
    int shown_ = -1;
    QListWidget* chips_;
    QWidget* area_;
    QCheckBox* port0_;
    std::vector<QCheckBox*> created_;
};

class CHdwOptionsSheet : public CPropertySheet {
public:
    CHdwOptionsSheet(CHdwOptionsEdit& edit, bool debugging, QWidget* parent = nullptr);
    CHdwConnectionsPage* Connections() const { return connections_; }
    CHdwStartupPage* Startup() const { return startup_; }
    CHdwMacPortsPage* Ports() const { return ports_; }

    void done(int result) override;

private:
    CHdwConnectionsPage* connections_;
    CHdwStartupPage* startup_;
    CHdwMacPortsPage* ports_;
};
