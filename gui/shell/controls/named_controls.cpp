/*
 * Creates dialog controls in one step each, with the parent set and the numeric id stored as the
 * object name through Named(). The parent owns the control, so callers need not delete it.
 */
#include "gui/shell/controls/named_controls.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

QLineEdit* MakeEdit(QWidget* parent, int id)
{
    return Named(new QLineEdit(parent), id);
}

QLabel* MakeLabel(QWidget* parent, int id, const QString& text)
{
    return Named(new QLabel(text, parent), id);
}

QPushButton* MakeButton(QWidget* parent, int id, const QString& text)
{
    auto* button = Named(new QPushButton(text, parent), id);
    // Inside a dialog Qt turns autoDefault on for push buttons, which would let Enter press
    // whichever of them has the focus.
    button->setAutoDefault(false);
    return button;
}

QRadioButton* MakeRadio(QWidget* parent, int id, const QString& text)
{
    return Named(new QRadioButton(text, parent), id);
}

QRadioButton* MakeRadio(QWidget* parent, int id, const QString& text, QButtonGroup* group, int index)
{
    auto* radio = MakeRadio(parent, id, text);
    // The group does not own the button. An index of -1 would make Qt pick a negative id itself.
    group->addButton(radio, index);
    return radio;
}

QCheckBox* MakeCheck(QWidget* parent, int id, const QString& text)
{
    return Named(new QCheckBox(text, parent), id);
}

QGroupBox* MakeGroup(QWidget* parent, int id, const QString& title)
{
    return Named(new QGroupBox(title, parent), id);
}

QComboBox* MakeList(QWidget* parent, int id)
{
    auto* list = Named(new QComboBox(parent), id);
    list->setEditable(false);
    // The width follows the entries even when they are added or changed after the list is first
    // shown.
    list->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    return list;
}
