/*
 * Joins four line edits into one 32-bit address, most significant byte first. SetAddress() and
 * GetAddress() split and join the number, while OnEdited() handles what the user types: it limits
 * the value, tells the owner, then moves the focus on. The event filter sees the fields' key
 * presses first and turns some of them into moves between fields.
 */
#include "gui/shell/controls/ip_address_ctrl.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpressionValidator>

CIpAddressCtrl::CIpAddressCtrl(QWidget* parent) : QWidget(parent)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    // The pattern limits only the digits, so 999 can still be typed; OnEdited() brings it down to
    // 255.
    auto* digits = new QRegularExpressionValidator(QRegularExpression("[0-9]{0,3}"), this);
    for (int i = 0; i < 4; ++i) {
        if (i)
            row->addWidget(new QLabel(".", this));
        auto* field = new QLineEdit(this);
        field->setObjectName(QString("field%1").arg(i));
        field->setValidator(digits);
        field->setMaxLength(3);
        field->setAlignment(Qt::AlignCenter);
        field->setFixedWidth(field->fontMetrics().horizontalAdvance("0000") + 8);
        field->installEventFilter(this);
        // textEdited comes from the user's edits only, so SetAddress(), ClearAddress() and the
        // setText in OnEdited() do not call back here.
        QObject::connect(field, &QLineEdit::textEdited, this, [this, i] { OnEdited(i); });
        fields_[static_cast<size_t>(i)] = field;
        row->addWidget(field);
    }
    row->addStretch();
    setFocusProxy(fields_[0]);
}

void CIpAddressCtrl::SetAddress(uint32_t address)
{
    // The shifts are 24, 16, 8 and 0: 0xC0A80102 fills the fields with 192, 168, 1 and 2.
    for (int i = 0; i < 4; ++i)
        fields_[static_cast<size_t>(i)]->setText(QString::number(address >> (24 - 8 * i) & 0xFF));
}

uint32_t CIpAddressCtrl::GetAddress() const
{
    uint32_t address = 0;
    for (QLineEdit* f : fields_)
        address = address << 8 | (f->text().toUInt() & 0xFF);
    return address;
}

bool CIpAddressCtrl::IsBlank() const
{
    for (QLineEdit* f : fields_)
        if (!f->text().isEmpty())
            return false;
    return true;
}

void CIpAddressCtrl::ClearAddress()
{
    for (QLineEdit* f : fields_)
        f->clear();
}

void CIpAddressCtrl::SetFieldFocus(int field)
{
    QLineEdit* f = fields_[static_cast<size_t>(field < 0 ? 0 : field > 3 ? 3 : field)];
    f->setFocus();
    f->selectAll();
}

void CIpAddressCtrl::OnEdited(int field)
{
    QLineEdit* f = fields_[static_cast<size_t>(field)];
    // A number above a byte is taken as the largest the field holds.
    if (f->text().toUInt() > 255)
        f->setText("255");
    // Called after the limit is applied, so the owner reads 255 here and not the 300 that was
    // typed.
    if (on_field_changed)
        on_field_changed(field);
    if (f->text().size() == 3 && field < 3)
        SetFieldFocus(field + 1);
}

bool CIpAddressCtrl::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::KeyPress)
        return QWidget::eventFilter(watched, event);
    int field = -1;
    for (int i = 0; i < 4; ++i)
        if (fields_[static_cast<size_t>(i)] == watched)
            field = i;
    if (field < 0)
        return QWidget::eventFilter(watched, event);
    auto* key = static_cast<QKeyEvent*>(event);
    QLineEdit* f = fields_[static_cast<size_t>(field)];
    // The key is swallowed even when the focus stays, so a dot in an empty field or in the last
    // one does nothing.
    if (key->text() == "." || key->text() == " ") {
        if (field < 3 && !f->text().isEmpty())
            SetFieldFocus(field + 1);
        return true;
    }
    // In a field with text, Backspace is left to the line edit. After the move back the whole
    // number is selected, so the next Backspace clears it.
    if (key->key() == Qt::Key_Backspace && f->text().isEmpty() && field > 0) {
        SetFieldFocus(field - 1);
        return true;
    }
    // The arrows leave a field only from its edge; elsewhere they move the cursor as usual.
    if (key->key() == Qt::Key_Right && f->cursorPosition() == f->text().size() && field < 3) {
        SetFieldFocus(field + 1);
        return true;
    }
    if (key->key() == Qt::Key_Left && f->cursorPosition() == 0 && field > 0) {
        SetFieldFocus(field - 1);
        return true;
    }
    return QWidget::eventFilter(watched, event);
}
