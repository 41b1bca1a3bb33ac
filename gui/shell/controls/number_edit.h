// A decimal number box as the dialogs' data exchange reads it: blanks
// around an optional sign and digits; a text that is no number, or a
// number outside the box's range, is refused in a warning box with the
// usual words, and the focus goes back to the box with its text selected.
#pragma once

#include <QLineEdit>

#include <cstdint>
#include <string>

class CNumberEdit : public QLineEdit {
public:
    explicit CNumberEdit(QWidget* parent = nullptr);

    // Both ends accepted; an unsigned box refuses a sign.
    void SetRange(int64_t min, int64_t max, bool is_unsigned = false);
    void SetValue(int64_t value) { setText(QString::number(value)); }

    // The box's value; false after telling the user why it is refused.
    bool Exchange(int64_t& value);
    template <typename T>
    bool Exchange(T& value)
    {
        int64_t v = 0;
        if (!Exchange(v))
            return false;
        value = static_cast<T>(v);
        return true;
    }
    // The message that refuses the text, empty when it is accepted (value
    // then holds the number).
    static std::string Refusal(const std::string& text, int64_t min, int64_t max, bool is_unsigned,
                               int64_t& value);

private:
    int64_t min_ = INT32_MIN, max_ = INT32_MAX;
    bool unsigned_ = false;
};
