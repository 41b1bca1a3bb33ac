// The Port I/O dialog over the buses' port connections, with its stream
// maps; one port's connections are edited in the packet stream dialogs'
// Assign ZE Rav Port I/O dialog. Both edit copies: the Port I/O command
// applies the buses' sets after OK, and the Port I/O dialog copies a
// port's edited connections back after the Assign dialog's OK.
#pragma once

#include "gui/board/devsim/stream_maps.h"
#include "gui/board/qzbus.h"

#include <QDialog>

#include <memory>
#include <string>
#include <vector>

class CDataStreamsMgr;
class QComboBox;
class QLabel;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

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
