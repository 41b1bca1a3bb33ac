// An IPv4 address field: four number fields of 0 to 255 between dots. A
// dot, or a third digit, moves on to the next field; Backspace in an empty
// field goes back to the one before. The address is a 32-bit number whose
// most significant byte is the first field; a blank field reads 0.
#pragma once

#include <QWidget>

#include <array>
#include <cstdint>
#include <functional>

class QLineEdit;

class CIpAddressCtrl : public QWidget {
public:
    explicit CIpAddressCtrl(QWidget* parent = nullptr);

    void SetAddress(uint32_t address);
    uint32_t GetAddress() const;
    // True when no field holds a number.
    bool IsBlank() const;
    void ClearAddress();
    // The focus to one field (0 the first), its text selected.
    void SetFieldFocus(int field);
    QLineEdit* Field(int field) const { return fields_[static_cast<size_t>(field)]; }

    // Called when the user changed a field (its index).
    std::function<void(int field)> on_field_changed;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void OnEdited(int field);

    std::array<QLineEdit*, 4> fields_{};
};
