// The Assign ZE Rav Port I/O dialog (203) over a copy of one port's
// connections: where its receive side takes data (nothing, a port library
// or the streams assigned to it), where its transmit side sends it, which
// of the project's streams it plays and in which order. Assigning and
// removing change the copy's stream set at once; OK writes the rest.
#pragma once

#include "gui/board/port_assign.h"

#include <QDialog>

#include <string>

class CDataStreamsMgr;
class CFdskTreeCtrl;
class CNumberEdit;
class QButtonGroup;
class QGridLayout;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;

class CAssignStreamsDlg : public QDialog {
public:
    // title: the port's, "Port %d on device %d %s".
    CAssignStreamsDlg(CQzBusPortConnections& port, const std::string& title, const CDataStreamsMgr& streams,
                      const std::string& project_dir, QWidget* parent = nullptr);

    CFdskTreeCtrl* AllStreams() const { return all_; }
    CFdskTreeCtrl* Assigned() const { return assigned_; }
    void OnAssign();
    void OnRemove();
    void done(int result) override;

private:
    struct Radio {
        int id;
        const char* text;
        int value;
    };
    // A side's group: nothing, or a library with its path and browse button.
    QGridLayout* AddSide(QGroupBox* group, QButtonGroup* choice, const Radio& none, const Radio& dll,
                         int path_id, QLineEdit*& path, QToolButton*& browse);
    void Browse(QLineEdit* edit);
    void FillAssigned();
    void UpdateControls();
    bool Exchange(CPortAssignment& choice);

    CQzBusPortConnections& port_;
    std::string project_dir_;
    QButtonGroup *rx_, *tx_, *order_;
    QLineEdit *rx_path_, *tx_path_;
    QToolButton *rx_browse_, *tx_browse_;
    CFdskTreeCtrl *all_, *assigned_;
    QLabel *all_label_, *assigned_label_;
    QPushButton *assign_, *remove_;
    QGroupBox* order_group_;
    CNumberEdit *sequential_start_, *interleaved_start_;
};
