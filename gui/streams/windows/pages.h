// The child pages of the frame and packet dialogs: each shows one template
// (or one header) when it is made and writes its controls back into it
// when the owning dialog's Create or OK button is pressed. The owning
// dialog binds the page to its template before making it.
#pragma once

#include "gui/streams/builders.h"

#include <QWidget>

#include <functional>

class CHexEdit;
class CIpAddressCtrl;
class CNumberEdit;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

// The frame size rule of a batch (10001): a fixed size, sizes at random
// from a range, or sizes counting up through a range.
class CFrameSizeDlg : public QWidget {
public:
    CFrameSizeDlg(CFrameSizeGenerator& generator, QWidget* parent = nullptr);

    // The selected mode's sizes within the generator's limits, and its
    // "from" below its "to"; false after the warning.
    bool Exchange();
    void SaveToGenerator();
    void Show();

private:
    void EnableForMode();

    CFrameSizeGenerator& generator_;
    QButtonGroup* mode_;
    CNumberEdit *fixed_, *random_min_, *random_max_, *increment_from_, *increment_to_;
    QLabel *random_from_label_, *random_to_label_, *increment_from_label_, *increment_to_label_;
};

// The data payload (200): a fill pattern for new payloads; an edited
// payload may instead hold bytes of the user's own.
class CDataPayloadDlg : public QWidget {
public:
    CDataPayloadDlg(CDataPayloadTemplate& payload, QWidget* parent = nullptr);

    void SaveToTemplate();
    // An edited frame's new size: the custom bytes cut or grown to n.
    void SetPayloadSize(int n);
    CHexEdit* HexEdit() const { return hex_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    int SelectedPattern() const;
    void OnPatternChosen();
    void UpdateControls();

    CDataPayloadTemplate& payload_;
    QRadioButton *fill_, *custom_;
    QComboBox* patterns_;
    QLabel *pattern_label_, *start_label_;
    QLineEdit* start_;
    QCheckBox* across_;
    CHexEdit* hex_;
};

// The IP header (195): the header fields, the two computed switches that
// every IP template shares, and each address's rule.
class CIpHeaderDlg : public QWidget {
public:
    CIpHeaderDlg(CIpHeaderTemplate& ip, QWidget* parent = nullptr);

    void SaveToTemplate();
    // Redraws both addresses (after the rules changed).
    void ShowAddresses();

private:
    void ShowComputed(QLineEdit* edit, bool computed, uint16_t value);
    void ShowAddress(const CIpAddrGenerator& rule, CIpAddressCtrl* control, QLabel* text,
                     QPushButton* advanced);

    CIpHeaderTemplate& ip_;
    QLineEdit *version_, *header_length_, *tos_, *length_, *identifier_, *flags_, *fragment_, *ttl_,
        *protocol_, *checksum_;
    QCheckBox *length_computed_, *checksum_computed_;
    CIpAddressCtrl *source_, *dest_;
    QLabel *source_text_, *dest_text_;
    QPushButton *source_advanced_, *dest_advanced_;
};

// The TCP header (10004), with the computed switch every TCP template
// shares.
class CTcpHeaderDlg : public QWidget {
public:
    CTcpHeaderDlg(CTcpHeaderTemplate& tcp, QWidget* parent = nullptr);
    void SaveToTemplate();

private:
    void ShowChecksum();

    CTcpHeaderTemplate& tcp_;
    QLineEdit *source_port_, *dest_port_, *sequence_, *ack_, *data_offset_, *flags_, *window_, *checksum_,
        *urgent_;
    QCheckBox* computed_;
};

// What "Advanced..." of the Ethernet header page opens over one side's MAC
// address rule: the MAC address dialog, which the bus configuration's
// windows give; true when the rule was changed. Unset, the buttons are
// disabled.
std::function<bool(CMacAddrSource& rule, QWidget* parent)>& MacAddressDialog();

// The Ethernet header (194): both MAC addresses' rules and the type.
class CEthernetHeaderDlg : public QWidget {
public:
    CEthernetHeaderDlg(CEthernetHeaderTemplate& ethernet, QWidget* parent = nullptr);

    // Each typed address (source first) checked and normalised; false
    // after the warning, the focus on the refused box.
    bool Exchange();
    void SaveToTemplate();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void ShowRule(const CMacAddrSource& rule, QLineEdit* edit);

    CEthernetHeaderTemplate& ethernet_;
    QLineEdit *dest_, *source_, *type_;
    QPushButton *dest_advanced_, *source_advanced_;
    QFont description_font_;
    bool exchanging_ = false;
};

// The LLC/SNAP header (10009) of an AAL5 PDU.
class CLlcSnapHeaderDlg : public QWidget {
public:
    CLlcSnapHeaderDlg(CLlcSnapHeader& header, QWidget* parent = nullptr);
    void SaveToHeader();
    void EnableFields(bool enable);

private:
    CLlcSnapHeader& header_;
    QLineEdit *llc_, *oui_, *pid_;
};

// The ATM cell header (10007).
class CAtmHeaderDlg : public QWidget {
public:
    CAtmHeaderDlg(CAtmHeader& header, QWidget* parent = nullptr);
    void SaveToHeader();

private:
    void OnAutomatic();

    CAtmHeader& header_;
    QLineEdit *vci_, *vpi_, *pti_, *gfc_, *clp_;
    QCheckBox* automatic_;
};

// The PPP protocol field (10020): its width and its value.
class CPppHeaderDlg : public QWidget {
public:
    CPppHeaderDlg(CPppHeader& header, QWidget* parent = nullptr);
    void SaveToHeader();

private:
    CPppHeader& header_;
    QLineEdit* protocol_;
    QButtonGroup* width_;
};

// The custom header's bytes (10019).
class CCustomHeaderDlg : public QWidget {
public:
    CCustomHeaderDlg(CCustomHeader& header, QWidget* parent = nullptr);
    void SaveToTemplate();
    CHexEdit* HexEdit() const { return hex_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    CCustomHeader& header_;
    CHexEdit* hex_;
};

// As many bytes to a row of a hex column as three character widths fit.
void FitHexRows(CHexEdit* hex);
