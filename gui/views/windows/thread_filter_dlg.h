// "Thread Filter for Go To": the chips of the edited filter with their
// microengine and context boxes, and the saved filters. The rules are
// CThreadFilterEditor's; the window only shows them.
#pragma once

#include "gui/views/thread_filter.h"

#include <QDialog>

#include <array>
#include <functional>
#include <string>
#include <vector>

class QCheckBox;
class QListWidget;
class QPushButton;

class CThreadFilterDlg : public QDialog {
public:
    // Asks for the name of a filter to save (dialog 128, "Save Thread
    // Filter"); false when cancelled.
    using AskName = std::function<bool(std::string& name)>;

    CThreadFilterDlg(const CThreadFilter& filter, std::vector<CThreadFilter>& saved, AskName ask_name,
                     QWidget* parent = nullptr);
    // Runs the dialog on a copy of the filter; on OK the filter takes the
    // edited one. The saved filters are edited in place either way.
    static bool EditFilter(CThreadFilter& filter, std::vector<CThreadFilter>& saved, AskName ask_name,
                           QWidget* parent = nullptr);

    void accept() override;
    const CThreadFilterEditor& Editor() const { return editor_; }
    QListWidget* ChipList() const { return chips_; }
    QListWidget* SavedList() const { return saved_; }
    QCheckBox* ChipContextBox(int context) const { return chip_contexts_.at(static_cast<size_t>(context)); }
    QCheckBox* EngineBox(int engine) const { return engines_.at(static_cast<size_t>(engine)); }
    QCheckBox* ContextBox(int engine, int context) const
    {
        return contexts_.at(static_cast<size_t>(engine)).at(static_cast<size_t>(context));
    }
    QPushButton* SaveButton() const { return save_; }
    QPushButton* DeleteButton() const { return delete_; }
    QPushButton* EnableAllButton() const { return enable_all_; }

private:
    // The boxes, the lists' selections and "Delete" as the editor has them.
    void Sync();
    void FillChips();
    void FillSaved();

    CThreadFilterEditor editor_;
    AskName ask_name_;
    QListWidget* chips_;
    QListWidget* saved_;
    std::array<QCheckBox*, 4> chip_contexts_{};
    std::array<QCheckBox*, 6> engines_{};
    std::array<std::array<QCheckBox*, 4>, 6> contexts_{};
    QPushButton *save_, *delete_, *enable_all_;
    bool syncing_ = false;
};
