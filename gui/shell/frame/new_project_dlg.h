// "New Project": the project's name and folder, its chips and their type.
// The dialog only collects them; the project manager creates the project.
// The chip list's rules are CNewProjectChips'.
#pragma once

#include "gui/shell/project/new_project.h"

#include <QDialog>

#include <array>
#include <string>
#include <vector>

class CBrowseDirEdit;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;

class CNewProjectDlg : public QDialog {
public:
    explicit CNewProjectDlg(QWidget* parent = nullptr);

    // The results after OK.
    const std::string& GetName() const { return name_; }
    const std::string& GetLocation() const { return location_; }
    const std::vector<std::string>& GetChipNames() const { return chip_names_; }
    int GetChipType() const { return chip_type_; }

    QLineEdit* NameEdit() const { return name_edit_; }
    CBrowseDirEdit* Location() const { return location_edit_; }
    QListWidget* ChipList() const { return list_; }
    QPushButton* AddButton() const { return add_; }
    QPushButton* DeleteButton() const { return delete_; }
    QPushButton* RenameButton() const { return rename_; }
    QLabel* Hint() const { return hint_; }
    QRadioButton* TypeButton(int index) const { return types_.at(static_cast<size_t>(index)); }

    void OnAdd();
    void OnDelete();
    void OnRename();
    void accept() override;

private:
    void ShowChips();
    void UpdateChipControls();

    CNewProjectChips chips_;
    QLineEdit* name_edit_;
    CBrowseDirEdit* location_edit_;
    QListWidget* list_;
    QPushButton* add_;
    QPushButton* delete_;
    QPushButton* rename_;
    QLabel* hint_;
    std::array<QRadioButton*, 3> types_{};
    std::string name_, location_;
    std::vector<std::string> chip_names_;
    int chip_type_ = 1;
};
