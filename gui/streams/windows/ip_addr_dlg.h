// The IP address dialog (201): how one side's addresses are chosen, a
// single address, a range counted up or drawn at random, or a list taken
// in order or at random. The list of each side is the program's own list
// in the settings: opening loads it into the rule, OK writes it back.
#pragma once

#include "gui/streams/dialog_rules.h"

#include <QDialog>

class CIpAddressCtrl;
class CIpListEditor;
class QButtonGroup;
class QLabel;

class CIpAddrDlg : public QDialog {
public:
    CIpAddrDlg(CIpAddrGenerator& rule, QWidget* parent = nullptr);

    // The choice the controls show.
    CIpAddrChoice Choice() const;
    void done(int result) override;

private:
    void UpdateControls();
    void AddAddress();

    CIpAddrGenerator& rule_;
    QButtonGroup *mode_, *range_order_, *list_order_;
    CIpAddressCtrl *single_, *low_, *high_, *add_;
    CIpListEditor* list_;
    QWidget *range_part_, *list_part_;
};
