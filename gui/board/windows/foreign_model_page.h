// The "Foreign Model" page (what runs beside the simulator: nothing, local
// foreign-model libraries, or a remote model through a local library) and
// the "Bus Simulators" page (the ZE Rav device simulation switch and the
// PCI transactor's two slave devices).
#pragma once

#include "gui/board/config/page_rules.h"
#include "gui/shell/controls/property_sheet.h"

class CBrowseFileEdit;
class CFileListBoxEditor;
class CSimOptionsSheet;
class QCheckBox;
class QLabel;
class QLineEdit;
class QRadioButton;

class CForeignModelPage : public CPropertyPage {
public:
    explicit CForeignModelPage(CSimOptionsSheet& sheet);
    void OnSetActive() override;
    bool OnKillActive() override;
    bool OnApply() override;
    ForeignModelChoice Choice() const;

    QRadioButton *none, *local, *remote, *remote_simulation;
    CFileListBoxEditor* libraries;
    CBrowseFileEdit* remote_library;
    QLineEdit *remote_node, *simulation_node;

private:
    void LoadOptions();
    void UpdateEnabling(bool allowed);
    bool TakeFields();
    CSimOptionsSheet& sheet_;
    bool created_ = false;
    bool allowed_ = true;
    QLabel *libraries_label_, *remote_library_label_, *remote_node_label_, *simulation_node_label_;
};

class CPCITransactorConfigPage : public CPropertyPage {
public:
    explicit CPCITransactorConfigPage(CSimOptionsSheet& sheet);
    void OnSetActive() override;

    QCheckBox *device_sim, *device1, *device2;
    QLineEdit *start1, *size1, *start2, *size2;

private:
    void UpdateEnabling();
    void OnAddressLeft(QLineEdit* edit, void (CPciTransactorConfigInfo::*set)(uint32_t));
    CSimOptionsSheet& sheet_;
    bool created_ = false;
    bool editable_ = true;
};
