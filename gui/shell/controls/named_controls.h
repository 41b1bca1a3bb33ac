// Controls named with their dialog ids: the windows' tests find a control
// by that name, as the user finds it by its place in the dialog.
#pragma once

#include <QString>
#include <QWidget>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

template <typename T>
T* Named(T* widget, int id)
{
    widget->setObjectName(QString::number(id));
    return widget;
}

QLineEdit* MakeEdit(QWidget* parent, int id);
QLabel* MakeLabel(QWidget* parent, int id, const QString& text);
// A push button that does not become the dialog's default when focused.
QPushButton* MakeButton(QWidget* parent, int id, const QString& text);
QRadioButton* MakeRadio(QWidget* parent, int id, const QString& text);
// A radio button joining group with index as its id there.
QRadioButton* MakeRadio(QWidget* parent, int id, const QString& text, QButtonGroup* group, int index);
QCheckBox* MakeCheck(QWidget* parent, int id, const QString& text);
QGroupBox* MakeGroup(QWidget* parent, int id, const QString& title);
// A drop-down list (the user cannot type into it).
QComboBox* MakeList(QWidget* parent, int id);
