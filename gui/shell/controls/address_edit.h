// An address typed in hexadecimal (a MAC address, say) in a fixed-pitch
// font. The dialog that owns it checks what was typed when the focus leaves
// it, except for the one control named exempt (a Cancel button, so that
// cancelling never asks about the text it throws away).
#pragma once

#include <QLineEdit>

#include <functional>

class CAddressEdit : public QLineEdit {
public:
    explicit CAddressEdit(QWidget* parent = nullptr);

    void SetFocusExempt(QWidget* widget) { exempt_ = widget; }
    // Told when the focus went elsewhere than to the exempt control.
    std::function<void()> on_focus_left;

protected:
    void focusOutEvent(QFocusEvent* event) override;

private:
    QWidget* exempt_ = nullptr;
};

// "Courier New" 9 pt, or the system's fixed-pitch font in its place.
QFont CourierNewFont();
