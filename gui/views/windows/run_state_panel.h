// The inside of the Memory Watch and Queue Status windows: a row of
// controls, each 5 pixels after the one before, above up to three trees
// that share the rest in their fixed order. The windows give it their
// controls and trees; it places them on every size change.
#pragma once

#include <QWidget>

#include <array>
#include <vector>

class CRunStatePanel : public QWidget {
public:
    explicit CRunStatePanel(QWidget* parent = nullptr);
    void SetControls(std::vector<QWidget*> controls) { controls_ = std::move(controls); }
    void SetTrees(const std::array<QWidget*, 3>& trees) { trees_ = trees; }
    void SetShown(const std::array<bool, 3>& shown);
    const std::array<bool, 3>& Shown() const { return shown_; }
    // The control row's height (the chip box's).
    int RowHeight() const;
    void Relayout();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    std::vector<QWidget*> controls_;
    std::array<QWidget*, 3> trees_{};
    std::array<bool, 3> shown_{true, true, true};
};
