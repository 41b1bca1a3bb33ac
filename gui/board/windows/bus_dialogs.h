// The bus binding dialogs: "Bus Configuration" shows every chip's ZE Rav
// and ready bus and changes them through "Select ZE Rav" and "Select Ready
// Bus"; "Ready Bus" picks one of the project's ready buses.
#pragma once

#include "gui/board/config/page_rules.h"

#include <QDialog>
#include <QTreeWidget>

#include <string>
#include <vector>

class CChipConfigInfo;
class CProject;
class CRdybus;
class QComboBox;
class QListWidget;
class QPushButton;

// The bus tree: one row per entry, the chip name, its ZE Rav and its ready
// bus in three columns.
class CBusConfigCtrl : public QTreeWidget {
public:
    CBusConfigCtrl(std::vector<CChipBusInfo>& entries, QWidget* parent);
    void Refresh(int row);

private:
    std::vector<CChipBusInfo>& entries_;
};

class CBusConfigDlg : public QDialog {
public:
    CBusConfigDlg(std::vector<CChipConfigInfo>& configs, QWidget* parent = nullptr);
    CBusConfigCtrl* Tree() const { return tree_; }
    QPushButton* ChangeFbusButton() const { return change_fbus_; }
    QPushButton* ChangeRdybusButton() const { return change_rdybus_; }
    // The changes of a row; nothing without one.
    void ChangeFbus(int row);
    void ChangeRdybus(int row);
    void accept() override;

private:
    std::vector<CChipBusInfo> entries_;
    CBusConfigCtrl* tree_;
    QPushButton* change_fbus_;
    QPushButton* change_rdybus_;
};

// "Select ZE Rav" (ready_bus false) and "Select Ready Bus": the chips the
// entry's bus may be joined to; a double-click works as OK.
class CBusNameDlg : public QDialog {
public:
    CBusNameDlg(bool ready_bus, const std::vector<CChipBusInfo>& entries, size_t entry,
                QWidget* parent = nullptr);
    std::string GetChipName() const { return name_; }
    QListWidget* List() const { return list_; }
    void accept() override;

private:
    QListWidget* list_;
    std::string name_;
};

class CFbusNameDlg : public CBusNameDlg {
public:
    CFbusNameDlg(const std::vector<CChipBusInfo>& entries, size_t entry, QWidget* parent = nullptr)
        : CBusNameDlg(false, entries, entry, parent)
    {
    }
};

class CRdybusNameDlg : public CBusNameDlg {
public:
    CRdybusNameDlg(const std::vector<CChipBusInfo>& entries, size_t entry, QWidget* parent = nullptr)
        : CBusNameDlg(true, entries, entry, parent)
    {
    }
};

// "Ready Bus": the project's ready buses in its order; OK with none to
// choose (a project without ready buses) counts as Cancel.
class CRdybusDlg : public QDialog {
public:
    CRdybusDlg(CProject& project, QWidget* parent = nullptr);
    CRdybus* GetRdybus() const { return chosen_; }
    QComboBox* List() const { return list_; }
    void accept() override;

private:
    QComboBox* list_;
    std::vector<CRdybus*> buses_;
    CRdybus* chosen_ = nullptr;
};
