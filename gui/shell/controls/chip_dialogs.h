// The small dialogs about a project's chips: picking one chip (or several)
// of the project, naming a chip so that it clashes with no other chip's
// name, and picking microengines of the project's chips.
#pragma once

#include <QDialog>

#include <string>
#include <vector>

class CChip;
class CMicroEngine;
class CProject;
class QLabel;
class QLineEdit;
class QListWidget;
class QTreeWidget;

class CChipDlg : public QDialog {
public:
    CChipDlg(bool multiple, CProject& project, QWidget* parent = nullptr);
    // The chips chosen with OK, in list order.
    const std::vector<CChip*>& Chosen() const { return chosen_; }
    QListWidget* List() const { return list_; }
    QLabel* Prompt() const { return prompt_; }
    void accept() override;

private:
    bool multiple_;
    QLabel* prompt_;
    QListWidget* list_;
    std::vector<CChip*> chips_;
    std::vector<CChip*> chosen_;
};

class CChipNameDlg : public QDialog {
public:
    // The chip's name now, the other chips' names, and whether it is the
    // project's only chip (which alone may go without a name).
    CChipNameDlg(const std::string& name, std::vector<std::string> others, bool only_chip,
                 QWidget* parent = nullptr);
    std::string GetChipName() const { return name_; }
    QLineEdit* Edit() const { return edit_; }
    // A refused name is told in a box and the dialog stays.
    void accept() override;

private:
    std::string name_;
    std::vector<std::string> others_;
    bool only_chip_;
    QLineEdit* edit_;
};

// "MicroEngine": the project's chips with their six microengines.
class CMicroEngineDlg : public QDialog {
public:
    CMicroEngineDlg(bool multiple, const CProject& project, QWidget* parent = nullptr);
    // After OK, in tree order; a chosen chip gives all its engines.
    const std::vector<CMicroEngine*>& Chosen() const { return chosen_; }
    QTreeWidget* Tree() const { return tree_; }
    QLabel* Prompt() const { return prompt_; }
    void accept() override;

private:
    const CProject& project_;
    QLabel* prompt_;
    QTreeWidget* tree_;
    std::vector<CMicroEngine*> chosen_;
};
