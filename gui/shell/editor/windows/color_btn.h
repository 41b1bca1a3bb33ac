// The colour button: a push button that shows its colour and a drop-down
// arrow, and opens the shared palette of 20 colours (with "Other..." for
// the system's colour chooser) under itself.
#pragma once

#include "gui/shell/core/host.h"

#include <QDialog>
#include <QPushButton>

#include <array>
#include <cstdint>

class CColorBtn : public QPushButton {
public:
    explicit CColorBtn(QWidget* parent = nullptr);

    // 0x00BBGGRR, white at first.
    ColourRef GetColor() const { return color_; }
    void SetColor(ColourRef color);
    // Opens the palette; true when a colour was chosen.
    bool RunPalette();

    static bool LoadColorTable(const class CSettingsStore& store);
    static bool SaveColorTable(class CSettingsStore& store);
    static void ResetColorTable();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ColourRef color_ = 0x00FFFFFF;
};

class CColorBtnDlg : public QDialog {
public:
    explicit CColorBtnDlg(CColorBtn* button);

    // The cell of colour k (0-19), its id 5101 + k.
    QPushButton* Cell(int k) const { return cells_[static_cast<size_t>(k)]; }
    QPushButton* OtherButton() const { return other_; }
    // The index chosen (after OK).
    int Chosen() const { return chosen_; }
    void ChooseCell(int k);
    // "Other...": the system's chooser; on cancel the palette stays open.
    void ChooseOther();

    // Under the button, or above it when it would leave the screen at the
    // bottom; moved left when it would leave it at the right.
    static QPoint Placement(const QRect& button, const QSize& size, const QRect& screen);

private:
    std::array<QPushButton*, 20> cells_{};
    QPushButton* other_;
    int chosen_ = -1;
};
