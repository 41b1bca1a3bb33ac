// The ZE Rav Interface page's two dialogs: "Autopush" edits the receive
// and transmit autopush fields of a copy of the page's record, and "Ready
// Bus Sequencer Programming" builds the twelve sequencer instructions.
#pragma once

#include "gui/board/config/field_rules.h"
#include "gui/shell/controls/list_box_editor.h"

#include <QDialog>

#include <array>
#include <cstdint>
#include <functional>

class QCheckBox;
class QComboBox;
class QLabel;
class QListWidget;
class QPushButton;
class QRadioButton;

class CAutopushConfigDlg : public QDialog {
public:
    CAutopushConfigDlg(const CQzbiConfigInfo& record, QWidget* parent = nullptr);
    // The edited copy, every field of the record.
    const CQzbiConfigInfo& Copy() const { return copy_; }
    AutopushChoice Choice() const;
    void accept() override;

    QRadioButton *no_push, *push, *push1, *push2, *push3, *tx_push2, *tx_push3;
    QCheckBox *rx_signal, *tx_push, *tx_signal;
    QComboBox *rx_thread, *tx_thread;
    QLabel *rx_thread_label, *tx_thread_label, *prevent_time;

private:
    void UpdateEnabling();
    void ShowPreventTime();
    CQzbiConfigInfo copy_;
};

// The program list: entries are instructions, each carrying its code;
// typing a mnemonic adds or changes one, and a text that names no
// instruction is refused.
class CSeqProgramEditor : public CListBoxEditor {
public:
    explicit CSeqProgramEditor(QWidget* parent);
    std::function<void()> on_changed;

protected:
    bool OnItemAdded(int index, QString& text) override;
    bool OnItemRenamed(int index, const QString& old_text, QString& text) override;
    void OnItemMoved(int, int) override;
    bool OnItemDelete(int) override;
};

class CRdybusSeqProgramDlg : public QDialog {
public:
    CRdybusSeqProgramDlg(const std::array<uint32_t, 3>& words, bool valid, int instructions = 12,
                         QWidget* parent = nullptr);
    const std::array<uint32_t, 3>& Words() const { return words_; }
    // The category the dialog opens with, for the program run.
    static int& Category();
    void ChooseCategory(int category);
    void Append();
    void accept() override;

    std::array<QRadioButton*, 8> categories{};  // in the order of SeqCategory
    QListWidget* instructions;
    QPushButton* append;
    CSeqProgramEditor* program;

private:
    void UpdateAppend();
    int length_;
    std::array<uint32_t, 3> words_;
};
