// The Port I/O dialog over the buses' port connections, with its stream
// maps, and the Assign ZE Rav Port I/O dialog that edits one port's
// connections. Both edit copies: the Port I/O command applies the buses'
// sets after OK, and the Port I/O dialog copies a port's edited
// connections back after the Assign dialog's OK.
#pragma once

#include "gui/board/devsim/assign_rules.h"
#include "gui/board/devsim/stream_maps.h"

#include <QDialog>

#include <memory>
#include <string>
#include <vector>

class CBrowseFileEdit;
class CDataStreamsMgr;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTreeWidget;
class QTreeWidgetItem;

class CAssignStreamsDlg : public QDialog {
public:
    // title: "Port %d on device %d %s" of the port.
    CAssignStreamsDlg(CQzBusPortConnections& port, const CDataStreamsMgr& streams, const std::string& project_dir,
                      const std::string& title, QWidget* parent = nullptr);
    void accept() override;
    void OnAssign();
    void OnRemove();

    QRadioButton* RxRadio(int choice) const;
    QRadioButton* TxDllRadio() const { return tx_dll_; }
    QRadioButton* TxNoneRadio() const { return tx_none_; }
    CBrowseFileEdit* RxPath() const { return rx_path_; }
    CBrowseFileEdit* TxPath() const { return tx_path_; }
    QTreeWidget* AllStreams() const { return all_; }
    QTreeWidget* Assigned() const { return assigned_; }
    QPushButton* AssignButton() const { return assign_; }
    QPushButton* RemoveButton() const { return remove_; }
    QRadioButton* OrderRadio(int order) const;
    QLineEdit* SequentialStart() const { return sequential_start_; }
    QLineEdit* InterleavedStart() const { return interleaved_start_; }

private:
    void FillAssigned();
    void Enable();
    CAssignChoice Choice() const;

    CQzBusPortConnections& port_;
    const CDataStreamsMgr& streams_;
    std::string project_dir_;
    CAssignChoice choice_;
    QRadioButton* tx_none_;
    QRadioButton* tx_dll_;
    CBrowseFileEdit* tx_path_;
    QRadioButton* rx_none_;
    QRadioButton* rx_dll_;
    CBrowseFileEdit* rx_path_;
    QRadioButton* rx_streams_;
    QLabel* all_label_;
    QLabel* assigned_label_;
    QTreeWidget* all_;
    QTreeWidget* assigned_;
    QPushButton* assign_;
    QPushButton* remove_;
    QWidget* order_group_;
    QRadioButton* sequential_;
    QRadioButton* random_;
    QRadioButton* interleaved_;
    QLineEdit* sequential_start_;
    QLineEdit* interleaved_start_;
};

class CStreamsMapDlg : public QDialog {
public:
    CStreamsMapDlg(std::vector<std::unique_ptr<CQzBusConnections>>& sets, const CDataStreamsMgr& streams,
                   bool debugging, QWidget* parent = nullptr);

    void OnAssignPortIo();
    void OnSelectTemplate(int index);
    void OnImportTemplate();
    void OnSaveTemplate();
    void OnDeleteTemplate();

    QComboBox* BusList() const { return bus_list_; }
    QComboBox* TemplateList() const { return templates_; }
    QTreeWidget* Ports() const { return tree_; }
    QPushButton* AssignButton() const { return assign_; }
    QPushButton* DeleteButton() const { return delete_; }
    CQzBusConnections* Current() const { return current_; }
    int OutputColumnWidth() const { return output_width_; }

private:
    void SelectBus(int index);
    void FillTree();
    void UpdatePortItem(QTreeWidgetItem* item);
    void UpdateControls();
    void SelectTemplateName(const std::string& name);
    int AddTemplateItem(CStreamMapInfo* entry);
    std::string ProjectDir() const;

    std::vector<std::unique_ptr<CQzBusConnections>>& sets_;
    const CDataStreamsMgr& streams_;
    bool debugging_;
    CStreamMaps& maps_;
    CQzBusConnections* current_ = nullptr;
    std::string template_name_;
    int output_width_ = 0;
    QComboBox* bus_list_;
    QComboBox* templates_;
    QPushButton* import_;
    QPushButton* save_;
    QPushButton* delete_;
    QTreeWidget* tree_;
    QPushButton* assign_;
};
