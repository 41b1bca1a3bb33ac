#include "gui/shell/controls/number_edit.h"

#include "gui/shell/core/host.h"
#include "gui/shell/core/number_field.h"

#include <QRegularExpressionValidator>

CNumberEdit::CNumberEdit(unsigned min, unsigned max, QWidget* parent) : QLineEdit(parent), min_(min), max_(max)
{
    // Digits only, as the kit's number edits take them; the range is the
    // reader's to check.
    setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]*"), this));
}

void CNumberEdit::SetValue(unsigned value) { setText(QString::number(value)); }

bool CNumberEdit::Read(unsigned& value)
{
    std::string message;
    if (ReadUnsignedField(text().toStdString(), min_, max_, value, message)) return true;
    AskUser(message, Buttons::Ok, BoxIcon::Warning);
    setFocus();
    selectAll();
    return false;
}
