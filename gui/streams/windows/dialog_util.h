// What the stream dialogs share in building their windows: controls named
// with their resource numbers (the tests find them by that name), texts
// from the string table, hexadecimal fields, warnings through the prompt,
// and the frame lists' columns.
#pragma once

#include "gui/shell/controls/named_controls.h"
#include "gui/streams/dialog_rules.h"

#include <QFont>
#include <QString>
#include <QWidget>

#include <string>
#include <vector>

class QAbstractButton;
class QButtonGroup;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTreeWidget;

// The text of a string resource.
QString Text(int id);

std::string EditText(const QLineEdit* edit);
void SetEditText(QLineEdit* edit, const std::string& text);

// A warning box with the string resource's text.
void Warn(int id);

// A hexadecimal field: reads as far as its digits go (a text without
// any keeps the field's value).
// One column of a frame list: its heading, the sample text its width is
// the wider of (with the heading), pixels added, centred or not.
struct ListColumn {
    int heading;
    const char* sample = "";
    int extra = 0;
    bool centred = true;
};
// Sets up the list's columns; the last takes the rest of the width given,
// but at least its heading's.
void SetListColumns(QTreeWidget* list, const std::vector<ListColumn>& columns, int width);

// The fixed-pitch font of typed MAC addresses and protocol numbers:
// "Courier New" at 9 points, or what the system gives for it.
QFont AddressFont();

template <typename T>
void ReadHex(const QLineEdit* edit, T& field)
{
    field = ReadHexField<T>(EditText(edit), field);
}
