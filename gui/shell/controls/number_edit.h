// A dialog's number field: an edit that takes an unsigned decimal number
// within its range. Reading it when the text does not pass shows the
// framework's message through the prompt and leaves the focus in the edit
// with its text selected, so that the dialog stays open on it.
#pragma once

#include <QLineEdit>

class CNumberEdit : public QLineEdit {
public:
    CNumberEdit(unsigned min, unsigned max, QWidget* parent = nullptr);

    void SetValue(unsigned value);
    // False, after the message, when the text is no number of the range.
    bool Read(unsigned& value);
    unsigned Min() const { return min_; }
    unsigned Max() const { return max_; }

private:
    unsigned min_, max_;
};
