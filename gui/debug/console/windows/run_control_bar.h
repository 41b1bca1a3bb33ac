// The Run Control window: a docking bar around the run-control dialog,
// which drives the active debugger: step, go, go for a number of cycles,
// go to a cycle, go to labels or microstore addresses, stop, silent
// running, the thread that steps refer to and the thread filter of go-to
// runs, with the histories of what was typed into its combo boxes.
#pragma once

#include "gui/debug/console/model/run_control.h"

#include <QDockWidget>
#include <QWidget>

#include <functional>
#include <string>
#include <vector>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

class CRunControlDlg : public QWidget {
public:
    explicit CRunControlDlg(QWidget* parent = nullptr);

    // Whether a debug session is active (the debug manager's).
    std::function<bool()> is_debugging;
    // The labels browser (Go To Labels): the chosen labels; false on
    // Cancel. Not lent: "..." stays disabled.
    std::function<bool(std::vector<std::string>& labels)> browse_labels;
    // The thread filter editor over the current filter and the saved ones;
    // true on OK with the edited filter. Not lent: the button stays
    // disabled.
    std::function<bool(CThreadFilter& filter, std::vector<CThreadFilter>& saved)> edit_filter;

    void SetProject(const std::vector<CChip*>& chips, CRunControlLists& lists);
    void ClearProject();
    void SetDebugger(CDebugger* debugger);
    void UpdateControls();
    CRunControl& Model() { return model_; }

    // The commands, as their buttons run them.
    void OnStep();
    void OnGo();
    void OnStop();
    void OnGoFor();
    void OnGotoCycle();
    void OnGotoLabels();
    void OnBrowseLabels();
    void OnSetThreadFilter();

    QPushButton* Button(int id) const;
    QLineEdit* GoForEdit() const { return go_for_edit_; }
    QComboBox* StepThreadList() const { return step_thread_; }
    QComboBox* CycleCombo() const { return cycles_; }
    QComboBox* LabelCombo() const { return labels_; }
    QComboBox* AddressCombo() const { return addresses_; }
    QCheckBox* SilentBox() const { return silent_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Refused(const CRunControl::Result& result);
    void FillCombo(QComboBox* combo, const CComboHistory& history);
    void OnEnter();

    CRunControl model_;
    QPushButton *step_, *go_, *go_for_, *goto_cycle_, *goto_labels_, *browse_, *filter_, *stop_, *enter_;
    QLineEdit* go_for_edit_;
    QLabel *labels_label_, *addresses_label_;
    QComboBox *step_thread_, *cycles_, *labels_, *addresses_;
    QCheckBox* silent_;
    QGroupBox *step_group_, *cycle_group_, *label_group_;
};

// The docking window, titled "Run Control".
class CDebugControlBar : public QDockWidget {
public:
    explicit CDebugControlBar(QWidget* parent = nullptr);
    CRunControlDlg* Dialog() const { return dialog_; }

private:
    CRunControlDlg* dialog_;
};
