// The status bar: the message pane, the two clock domains' cycle counts
// while the simulator debugs (the stepping domain's in green), the caret's
// line and column, the overwrite indicator and the READ pane.
#pragma once

#include "gui/shell/core/posted.h"
#include "gui/shell/core/status_panes.h"

#include <QLabel>
#include <QStatusBar>

#include <array>

class CFdskStatusBar : public QStatusBar {
public:
    enum Pane { kMessage = 0, kCore = 1, kZeRav = 2, kLineColumn = 3, kOverwrite = 4, kRead = 5 };

    explicit CFdskStatusBar(QWidget* parent);

    // The simulation's step unit (0 core, 1 ZE Rav, 2 PCI) decides which
    // cycle pane is green.
    void SetStepUnit(int unit) { step_unit_ = unit; }
    void ShowCycleCounts(const CCycleCounts& counts);
    void ClearCycleCounts() { ShowCycleCounts(CCycleCounts{}); }
    void ShowRunState(bool running);
    // Message 1139: the step unit changed; the cycle panes are recoloured.
    void OnStepUnitChanged(int unit);
    // A selected tag's text, white on navy until the next message.
    void ShowHighlightedMessage(const std::string& text);
    void SetMessageText(const std::string& text);
    // The caret's "Ln %d, Col %d" while a source view has the focus.
    void SetLineColumn(const std::string& text);

    // The idle update: which source view has the focus (READ state 0, 1,
    // 2) and whether the simulator debugs.
    void UpdatePanes(int read_state, bool simulating);

    QLabel* GetPane(Pane pane) const { return panes_[pane]; }
    bool IsHighlighted() const { return highlighted_; }

private:
    void SetPane(Pane pane, const QString& text, const QColor& color);

    std::array<QLabel*, 6> panes_{};
    int step_unit_ = 0;
    int read_state_ = kReadOnly;
    int cycle_state_ = 2;
    bool highlighted_ = false;
};
