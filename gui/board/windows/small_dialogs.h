// Three small dialogs other windows open: "Stream Name" (a name no stream
// of the project has), "Status Polling" (whether and how often the Thread
// Status window updates while microcode runs) and "MicroEngine" (one or
// several of the project's microengines).
#pragma once

#include <QDialog>

#include <string>
#include <vector>

class CDataStreamsMgr;
class CMicroEngine;
class CProject;
class QCheckBox;
class QLabel;
class QLineEdit;
class QSpinBox;
class QTreeWidget;

class CStatusPollingDlg : public QDialog {
public:
    CStatusPollingDlg(bool polling, int interval_ms, QWidget* parent = nullptr);
    // After OK: the check box's state and the interval in milliseconds.
    void GetOptions(bool& polling, int& interval_ms) const;
    QCheckBox* Poll() const { return poll_; }
    QSpinBox* Seconds() const { return seconds_; }
    QLabel* Label() const { return label_; }
    void accept() override;

private:
    void UpdateEnabling();
    QCheckBox* poll_;
    QLabel* label_;
    QSpinBox* seconds_;
    bool polling_;
    int interval_ms_;
};
