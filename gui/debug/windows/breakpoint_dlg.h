// Breakpoint Properties: where a location breakpoint is (chip,
// microengine, instruction address, the code window's line), whether it is
// enabled, and whether it stops every context of the microengine or only
// the checked ones; Remove asks the caller to delete it. While the target
// runs only the values show.
#pragma once

#include <QDialog>

#include <array>
#include <functional>

class CLocationBreakpoint;
class QCheckBox;
class QLabel;
class QPushButton;
class QRadioButton;

class CBreakpointPropertiesDlg : public QDialog {
public:
    // The address is the breakpoint's microstore address (-1 unknown);
    // several_contexts whether the debugger stops on several contexts at
    // once.
    CBreakpointPropertiesDlg(CLocationBreakpoint& breakpoint, int address, bool several_contexts,
                             bool running, QWidget* parent = nullptr);

    // Set when the dialog ended with Remove: the caller removes the
    // breakpoint.
    bool RemoveRequested() const { return remove_; }

    // How OK changes the breakpoint: all contexts (true) or the mask, then
    // enabled; by default the breakpoint's own operations.
    std::function<void(CLocationBreakpoint&, bool all_contexts, int mask, bool enabled)> apply;

    QCheckBox* EnabledBox() const { return enabled_; }
    QRadioButton* UnconditionalButton() const { return unconditional_; }
    QRadioButton* ConditionalButton() const { return conditional_; }
    QCheckBox* ContextBox(int context) const { return contexts_.at(static_cast<size_t>(context)); }
    QPushButton* RemoveButton() const { return remove_button_; }
    // The four values shown: chip, microengine, address, line.
    QString ValueText(int index) const;

    void accept() override;

private:
    void EnableContextBoxes();
    void OnContextClicked(int context, bool on);

    CLocationBreakpoint& breakpoint_;
    bool several_;
    bool running_;
    bool remove_ = false;
    QCheckBox* enabled_;
    QRadioButton* unconditional_;
    QRadioButton* conditional_;
    std::array<QCheckBox*, 4> contexts_{};
    QPushButton* remove_button_;
    std::array<QLabel*, 4> values_{};
};
