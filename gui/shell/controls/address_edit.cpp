#include "gui/shell/controls/address_edit.h"

#include <QApplication>
#include <QFocusEvent>
#include <QTimer>

QFont CourierNewFont()
{
    QFont font("Courier New", 9);
    font.setStyleHint(QFont::TypeWriter);
    return font;
}

CAddressEdit::CAddressEdit(QWidget* parent) : QLineEdit(parent)
{
    setFont(CourierNewFont());
}

void CAddressEdit::focusOutEvent(QFocusEvent* event)
{
    QLineEdit::focusOutEvent(event);
    if (event->reason() == Qt::PopupFocusReason || event->reason() == Qt::ActiveWindowFocusReason)
        return;
    // The widget that takes the focus is known once the change is done: the
    // check runs then, and not for the exempt control.
    QTimer::singleShot(0, this, [this] {
        QWidget* now = QApplication::focusWidget();
        if (now == this || (exempt_ && now == exempt_))
            return;
        if (on_focus_left)
            on_focus_left();
    });
}
