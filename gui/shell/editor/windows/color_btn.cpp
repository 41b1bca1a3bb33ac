/*
 * Draws the colour button by hand and runs its popup palette. A click calls RunPalette, which
 * shows CColorBtnDlg modally; a cell or the system chooser stores an index in chosen_ and accepts,
 * and the button then reads that index from the shared colour table. The table is common to the
 * buttons and the palette, while each button keeps its own colour as a value. The dialog must
 * therefore update the table before it accepts.
 */
#include "gui/shell/editor/windows/color_btn.h"

#include "gui/shell/core/host.h"
#include "gui/shell/editor/color_table.h"

#include <QGridLayout>
#include <QPainter>
#include <QScreen>
#include <QStyleOptionButton>
#include <QVBoxLayout>

namespace {

QColor ToQColor(ColourRef c)
{
    return QColor(ColourRed(c), ColourGreen(c), ColourBlue(c));
}

const QColor kBlack(0, 0, 0), kWhite(255, 255, 255), kGrey(128, 128, 128);

// One palette cell: its colour, filling it.
class CColorCell : public QPushButton {
public:
    CColorCell(int index, QWidget* parent) : QPushButton(parent), index_(index)
    {
        // Cells take the names 5101 to 5120; the "Other..." button follows with 5121.
        setObjectName(QString::number(5101 + index));
        setFixedSize(18, 18);
        setFlat(true);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        // The colour is looked up at each paint, so the cell holds only its index and shows a
        // changed table entry when next repainted.
        p.fillRect(QRect(0, 0, width() + 1, height() + 1), ToQColor(SharedColorTable().Color(index_)));
    }

private:
    int index_;
};

}  // namespace

CColorBtn::CColorBtn(QWidget* parent) : QPushButton(parent)
{
    setMinimumSize(50, 22);
    QObject::connect(this, &QPushButton::clicked, this, [this] { RunPalette(); });
}

void CColorBtn::SetColor(ColourRef color)
{
    // Keeps the three colour bytes and drops the top one: 0x02123456 is stored as 0x00123456.
    color_ = color & 0x00FFFFFF;
    update();
}

bool CColorBtn::LoadColorTable(const CSettingsStore& store)
{
    return SharedColorTable().Load(store);
}
bool CColorBtn::SaveColorTable(CSettingsStore& store)
{
    return SharedColorTable().Save(store);
}
void CColorBtn::ResetColorTable()
{
    SharedColorTable().Reset();
}

bool CColorBtn::RunPalette()
{
    CColorBtnDlg dlg(this);
    // Closing the popup without a choice leaves the button's colour alone. The test for a negative
    // index keeps -1 from reaching the table.
    if (dlg.exec() != QDialog::Accepted || dlg.Chosen() < 0)
        return false;
    // The colour is copied out of the table, so later changes to the table do not alter this
    // button.
    SetColor(SharedColorTable().Color(dlg.Chosen()));
    return true;
}

void CColorBtn::paintEvent(QPaintEvent*)
{
    // The edges as the system draws them: right and bottom are one past
    // the last pixel.
    QPainter p(this);
    const int right = width(), bottom = height();
    const bool pressed = isDown();
    auto line = [&](const QColor& c, int x1, int y1, int x2, int y2) {
        p.setPen(c);
        p.drawLine(x1, y1, x2, y2);
    };
    p.fillRect(rect(), palette().color(QPalette::Button));
    // Added to the coordinates of the separator, arrow, colour field and focus frame, so that they
    // move right and down together by one pixel.
    int s = 0;  // the contents' shift while pressed
    if (pressed) {
        line(kGrey, 0, 0, right - 1, 0);
        line(kGrey, 0, 0, 0, bottom - 1);
        line(kWhite, right - 1, 0, right - 1, bottom - 1);
        line(kWhite, 0, bottom - 1, right - 1, bottom - 1);
        line(kBlack, 1, 1, right - 2, 1);
        line(kBlack, 1, 1, 1, bottom - 2);
        s = 1;
    } else {
        line(kBlack, right - 1, 0, right - 1, bottom - 1);
        line(kBlack, 0, bottom - 1, right - 1, bottom - 1);
        line(kGrey, right - 2, 1, right - 2, bottom - 2);
        line(kGrey, 1, bottom - 2, right - 2, bottom - 2);
        // The white lines stop at bottom - 3 and right - 3 because the grey edge drawn before them
        // lies at bottom - 2 and right - 2.
        line(kWhite, 1, 1, 1, bottom - 3);
        line(kWhite, 1, 1, right - 3, 1);
    }
    // The separator, then the arrow: 5, 3 and 1 pixels under each other.
    line(kWhite, right - 10 + s, 4 + s, right - 10 + s, bottom - 5 + s);
    line(kGrey, right - 11 + s, 4 + s, right - 11 + s, bottom - 5 + s);
    const int middle = (bottom + s) / 2;
    const bool enabled = isEnabled();
    const QColor arrow = enabled ? kBlack : kGrey;
    // At 50 by 22 pixels, unpressed, middle is 11: the arrow covers x 42 to 46 at y 10, 43 to 45
    // at y 11 and 44 at y 12.
    line(arrow, right - 8 + s, middle - 1, right - 4 + s, middle - 1);
    line(arrow, right - 7 + s, middle, right - 5 + s, middle);
    line(arrow, right - 6 + s, middle + 1, right - 6 + s, middle + 1);
    if (!enabled) {
        // Engraved: the lines' right ends lit.
        p.setPen(kWhite);
        p.drawPoint(right - 4 + s, middle - 1);
        p.drawPoint(right - 5 + s, middle);
        p.drawPoint(right - 6 + s, middle + 1);
    } else {
        p.setPen(kBlack);
        p.setBrush(ToQColor(color_));
        // The colour field appears only on an enabled button. The width leaves room for the
        // separator and arrow: at 50 pixels the rectangle starts at 5 and is 29 wide, and the
        // separator's grey line is at 39.
        p.drawRect(QRect(5 + s, 4 + s, right - 21, bottom - 9));
        p.setBrush(Qt::NoBrush);
    }
    if (hasFocus()) {
        // Every second pixel of the focus frame.
        p.setPen(kBlack);
        // The parity is taken before the shift, so the dot pattern moves with the contents instead
        // of changing when the button is pressed.
        for (int x = 3; x <= right - 5; ++x)
            for (int y : {3, bottom - 5})
                if ((x + y) % 2 == 0)
                    p.drawPoint(x + s, y + s);
        for (int y = 3; y <= bottom - 5; ++y)
            for (int x : {3, right - 5})
                if ((x + y) % 2 == 0)
                    p.drawPoint(x + s, y + s);
    }
}

// As a Qt popup the dialog closes on a click outside it, which ends exec without acceptance and
// leaves chosen_ at -1. The cells and the button are children of the dialog and are deleted with
// it.
CColorBtnDlg::CColorBtnDlg(CColorBtn* button) : QDialog(button, Qt::Popup)
{
    setObjectName("5100");
    auto* grid = new QGridLayout;
    grid->setSpacing(3);
    for (int i = 0; i < 20; ++i) {
        auto* cell = new CColorCell(i, this);
        cells_[static_cast<size_t>(i)] = cell;
        // Five rows of four: cell 6 goes to row 1, column 2.
        grid->addWidget(cell, i / 4, i % 4);
        QObject::connect(cell, &QPushButton::clicked, this, [this, i] { ChooseCell(i); });
    }
    other_ = new QPushButton("Other...", this);
    other_->setObjectName("5121");
    QObject::connect(other_, &QPushButton::clicked, this, [this] { ChooseOther(); });
    auto* top = new QVBoxLayout(this);
    top->setContentsMargins(4, 4, 4, 4);
    top->addLayout(grid);
    top->addWidget(other_);
    // The layout must settle the size first, because Placement below works from size().
    adjustSize();
    if (button) {
        QRect at(button->mapToGlobal(QPoint(0, 0)), button->size());
        QScreen* screen = button->screen();
        move(Placement(at, size(), screen ? screen->availableGeometry() : QRect(0, 0, 1 << 15, 1 << 15)));
    }
}

// QRect's bottom and right are the last pixels inside, hence the + 1. For a button at (1000, 700)
// of 50 by 22, a palette of 90 by 150 and a screen of 1024 by 768, y starts at 722; 872 passes
// 768, so it becomes 550. Then 1090 passes 1024, so x becomes 934.
QPoint CColorBtnDlg::Placement(const QRect& button, const QSize& size, const QRect& screen)
{
    QPoint at(button.left(), button.bottom() + 1);
    if (at.y() + size.height() > screen.bottom() + 1)
        at.setY(button.top() - size.height());
    if (at.x() + size.width() > screen.right() + 1)
        at.setX(screen.right() + 1 - size.width());
    return at;
}

void CColorBtnDlg::ChooseCell(int k)
{
    SharedColorTable().Use(k);
    chosen_ = k;
    accept();
}

void CColorBtnDlg::ChooseOther()
{
    // Without an earlier choice the chooser starts from black.
    ColourRef start = chosen_ >= 0 ? SharedColorTable().Color(chosen_) : 0;
    ColourRef rgb = 0;
    // The palette stays open when the chooser is cancelled.
    if (!Host().colours || !Host().colours->ChooseColour(start, rgb))
        return;
    // The table gives back the index under which it holds the colour, so RunPalette treats this
    // choice like a click on a cell.
    chosen_ = SharedColorTable().UseOther(rgb & 0x00FFFFFF);
    accept();
}
