// The add-watch dialogs: Add Data Watch, a sheet of two pages (catalogue
// elements by category, and the registers of a microengine's microcode),
// and Add Memory Watch (SDRAM, SRAM and scratchpad ranges). Each "Add
// Watch" makes its watches at once and the dialogs stay open. The chosen
// category, page, chip, engine, contexts, register kinds and memory kind
// are remembered for the rest of the program's run.
#pragma once

#include "gui/shell/controls/property_sheet.h"

#include <QDialog>

#include <array>
#include <functional>
#include <memory>
#include <vector>

class CChip;
class CDataWatch;
class CDataWatchCtrlBar;
class CElement;
class CElementCatalog;
class CMicroEngine;
class CProject;
class CRegister;
class IDebugWindowsHost;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;
class QTreeWidget;

// What both pages do with a watch they made: the Data Watch window takes
// it (then the project's list does) or it is deleted.
struct CAddWatchTarget {
    IDebugWindowsHost* host = nullptr;
    CDataWatchCtrlBar* window = nullptr;
    bool Add(CElement& element, std::unique_ptr<CDataWatch> watch) const;
};

class CAddCsrWatchPage : public CPropertyPage {
public:
    CAddCsrWatchPage(const CAddWatchTarget& target, CProject& project, bool hardware_mode,
                     QWidget* parent = nullptr);
    void SetCatalog(CElementCatalog& catalog);
    void OnSetActive() override;

    QRadioButton* CategoryButton(int category) const { return categories_.at(static_cast<size_t>(category)); }
    QListWidget* ElementList() const { return list_; }
    QPushButton* AddButton() const { return add_; }
    int Category() const;
    void AddWatches();

private:
    void UpdateCategories();
    void FillList();
    void UpdateAddButton();
    // The elements of a category's catalogue list, and whether the list has
    // some for the debug mode.
    std::vector<CElement*> Elements(int category) const;
    bool HasElements(int category) const;

    CAddWatchTarget target_;
    CProject& project_;
    bool hardware_;
    CElementCatalog* catalog_ = nullptr;
    std::array<QRadioButton*, 9> categories_{};
    QListWidget* list_;
    QLabel* caption_;
    QPushButton* add_;
    std::vector<CElement*> shown_;
};

class CAddRegisterWatchPage : public CPropertyPage {
public:
    CAddRegisterWatchPage(const CAddWatchTarget& target, QWidget* parent = nullptr);
    void SetProject(CProject& project);
    void OnSetActive() override;

    QComboBox* ChipBox() const { return chip_box_; }
    QListWidget* EngineList() const { return engines_; }
    QListWidget* RelativeList() const { return relative_; }
    QListWidget* AbsoluteList() const { return absolute_; }
    QCheckBox* ShowGprs() const { return show_gprs_; }
    QCheckBox* ShowXfers() const { return show_xfers_; }
    QCheckBox* ContextBox(int context) const { return contexts_.at(static_cast<size_t>(context)); }
    QPushButton* AddButton() const { return add_; }
    void AddWatches();

private:
    CMicroEngine* Engine() const;
    void OnChipChosen(int index);
    void OnEngineChosen(int row);
    void FillRegisters();
    void UpdateContextLabels();
    void UpdateAddButton();

    CAddWatchTarget target_;
    CProject* project_ = nullptr;
    QComboBox* chip_box_;
    QListWidget* engines_;
    QListWidget* relative_;
    QListWidget* absolute_;
    QCheckBox* show_gprs_;
    QCheckBox* show_xfers_;
    std::array<QCheckBox*, 4> contexts_{};
    QPushButton* add_;
    std::vector<CRegister*> relative_regs_, absolute_regs_;
    bool filling_ = false;
};

class CAddDataWatchSheet : public CPropertySheet {
public:
    CAddDataWatchSheet(const CAddWatchTarget& target, CProject& project, CElementCatalog& catalog,
                       bool hardware_mode, QWidget* parent = nullptr);
    CAddCsrWatchPage* CsrPage() const { return csr_; }
    CAddRegisterWatchPage* RegisterPage() const { return registers_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    CAddCsrWatchPage* csr_;
    CAddRegisterWatchPage* registers_;
};

class CAddMemoryWatchDlg : public QDialog {
public:
    // add takes the watch for the chosen memory (0 SDRAM, 1 SRAM, 2
    // scratchpad) and says whether the Memory Watch window kept it.
    CAddMemoryWatchDlg(std::function<bool(int kind, std::unique_ptr<CDataWatch> watch)> add, bool running,
                       QWidget* parent = nullptr);
    QRadioButton* KindButton(int kind) const { return kinds_.at(static_cast<size_t>(kind)); }
    QLineEdit* AddressEdit() const { return address_; }
    QLineEdit* BitsEdit() const { return bits_; }
    QPushButton* AddButton() const { return add_button_; }
    void AddWatch();

private:
    std::function<bool(int, std::unique_ptr<CDataWatch>)> add_;
    std::array<QRadioButton*, 3> kinds_{};
    QLineEdit* address_;
    QLineEdit* bits_;
    QPushButton* add_button_;
};
