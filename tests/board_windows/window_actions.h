// What the window tests do as a user does: find a control by its dialog
// id, click it, choose in a list, type into an edit, and append
// instructions in the sequencer programming dialog.
#pragma once

#include "gui/board/windows/qzbi_dialogs.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QCoreApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

// The control of a window by its dialog id.
template <typename T>
T* Control(QWidget* window, int id)
{
    T* control = window->findChild<T*>(QString::number(id));
    EXPECT_NE(control, nullptr) << "no control " << id;
    return control;
}

inline void Click(QWidget* window, int id)
{
    if (auto* b = Control<QAbstractButton>(window, id))
        b->click();
}

// Chooses an entry of a list as the user does.
inline void Choose(QComboBox* list, int index)
{
    list->setCurrentIndex(index);
    emit list->activated(index);
}
inline void Choose(QComboBox* list, const std::string& text)
{
    Choose(list, list->findText(QString::fromStdString(text)));
}

inline void Pump()
{
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
}

// Types a text into an emptied edit, key by key.
inline void Type(QLineEdit* edit, const char* text)
{
    edit->clear();
    QTest::keyClicks(edit, text);
}

// The sequencer dialog gets a program of the mnemonics, one Append each.
inline void AppendProgram(CRdybusSeqProgramDlg* dlg, const std::vector<std::pair<int, std::string>>& program)
{
    for (const auto& [category, mnemonic] : program) {
        dlg->categories[static_cast<size_t>(category)]->click();
        auto found = dlg->instructions->findItems(QString::fromStdString(mnemonic), Qt::MatchExactly);
        ASSERT_EQ(found.size(), 1) << mnemonic;
        dlg->instructions->setCurrentItem(found[0]);
        ASSERT_TRUE(dlg->append->isEnabled()) << mnemonic;
        dlg->append->click();
    }
}
