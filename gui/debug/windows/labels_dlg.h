// Go To Labels: the labels of the linked images' debug information in a
// sorted list, found by typing their beginning, collected into the list
// of labels a run stops at (which the user may also edit in place).
#pragma once

#include <QDialog>

#include <string>
#include <vector>

class CBuildMgr;
class CListBoxEditor;
class QLineEdit;
class QListWidget;
class QPushButton;

class CBrowseLabelsDlg : public QDialog {
public:
    // The labels of the build's image cache (empty without a session).
    explicit CBrowseLabelsDlg(CBuildMgr& build, QWidget* parent = nullptr);
    explicit CBrowseLabelsDlg(const std::vector<std::string>& labels, QWidget* parent = nullptr);

    // The chosen labels after OK, in the right-hand list's order.
    const std::vector<std::string>& Result() const { return result_; }

    QLineEdit* SearchEdit() const { return search_; }
    QListWidget* LabelList() const { return labels_; }
    QPushButton* AddButton() const { return add_; }
    CListBoxEditor* Chosen() const { return chosen_; }

    void accept() override;

private:
    void OnSearch();
    void OnAdd();

    QLineEdit* search_;
    QListWidget* labels_;
    QPushButton* add_;
    CListBoxEditor* chosen_;
    std::vector<std::string> sorted_;
    std::vector<std::string> result_;
};
