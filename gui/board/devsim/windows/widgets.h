// Small helpers the device simulation's dialogs share: controls named by
// their dialog ids (the tests find them so), texts, and the kit's sorted
// drop-down lists.
#pragma once

#include "gui/shell/controls/named_controls.h"

#include <QComboBox>
#include <QString>
#include <QVariant>

#include <string>

inline QString Q(const std::string& s)
{
    return QString::fromStdString(s);
}

// A sorted drop-down list takes a new item at its place by name (letter
// case aside); the index it took.
inline int InsertSorted(QComboBox* box, const QString& text, void* data)
{
    int at = 0;
    while (at < box->count() && box->itemText(at).compare(text, Qt::CaseInsensitive) <= 0)
        ++at;
    box->insertItem(at, text, QVariant::fromValue(data));
    return at;
}

// Adds items to the list as add does, the chosen item (or none) staying
// chosen.
template <typename Add>
void KeepingSelection(QComboBox* box, Add add)
{
    const int index = box->currentIndex();
    const QVariant kept = index >= 0 ? box->itemData(index) : QVariant();
    add();
    box->setCurrentIndex(kept.isValid() ? box->findData(kept) : -1);
}
