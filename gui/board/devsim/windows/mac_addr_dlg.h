// The MAC Address dialog (197): how one address of a generated Ethernet
// header is chosen, a fixed address, a range or a list (shared by every
// stream through the settings), each taken in turn or at random.
#pragma once

#include "gui/board/devsim/mac_dialog_rules.h"
#include "gui/shell/controls/list_box_editor.h"

#include <QDialog>

class CAddressEdit;
class QLabel;
class QRadioButton;

// The list's editor: every entry the user adds or changes is checked; an
// invalid one says why and is opened again as typed, a valid one takes
// its normalised form.
class CMacAddrListBoxEditor : public CListBoxEditor {
public:
    explicit CMacAddrListBoxEditor(QWidget* parent = nullptr);

protected:
    bool OnItemAdded(int index, QString& text) override;
    bool OnItemRenamed(int index, const QString& old_text, QString& text) override;

private:
    bool Check(int index, QString& text);
};

class CMacAddrDlg : public QDialog {
public:
    // Opening reads the source's list of its kind from the settings (kept
    // even when the dialog is cancelled).
    CMacAddrDlg(CMacAddrSource& source, QWidget* parent = nullptr);
    void accept() override;
    // The three edits' texts checked and normalised (minimum, maximum,
    // fixed); false, after the warning, at the first invalid one.
    bool TakeEdits();

    QLabel* Heading() const { return heading_; }
    QRadioButton* ModeRadio(int mode) const { return modes_[static_cast<size_t>(mode)]; }
    CAddressEdit* Fixed() const { return fixed_; }
    CAddressEdit* Minimum() const { return minimum_; }
    CAddressEdit* Maximum() const { return maximum_; }
    QRadioButton* RangeSequential() const { return range_sequential_; }
    QRadioButton* RangeRandom() const { return range_random_; }
    QRadioButton* ListSequential() const { return list_sequential_; }
    QRadioButton* ListRandom() const { return list_random_; }
    CMacAddrListBoxEditor* List() const { return list_; }

private:
    void EnableControls();
    CMacDlgState State() const;

    CMacAddrSource& source_;
    QLabel* heading_;
    std::array<QRadioButton*, 3> modes_{};
    CAddressEdit* fixed_;
    CAddressEdit* minimum_;
    CAddressEdit* maximum_;
    QLabel* to_;
    QLabel* range_label_;
    QRadioButton* range_sequential_;
    QRadioButton* range_random_;
    QLabel* list_label_;
    QRadioButton* list_sequential_;
    QRadioButton* list_random_;
    CMacAddrListBoxEditor* list_;
    bool taking_ = false;
};
