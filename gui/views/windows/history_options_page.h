// The "History" page of the simulation options: whether and which histories
// are collected, how many cycles, from which cycle, and whether the
// simulation stops when the history is full.
#pragma once

#include "gui/views/history_options.h"

#include <QWidget>

class QCheckBox;
class QLineEdit;
class QRadioButton;
class QSpinBox;

class CHistoryOptionsPage : public QWidget {
public:
    // The values shown; while a debug session runs collecting cannot be
    // switched.
    CHistoryOptionsPage(const CHistoryOptions& values, bool debugging, QWidget* parent = nullptr);
    // The sheet's OK: false, after a warning through the prompt, while the
    // values cannot be taken.
    bool TakeValues(CHistoryOptions& values) const;
    void UpdateControls();

    QCheckBox *collecting, *queue, *thread, *stop;
    QSpinBox* cycles;
    QRadioButton *always, *start_at;
    QLineEdit* start_text;

private:
    bool debugging_;
};
