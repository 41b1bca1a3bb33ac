// The AAL5 PDU dialogs: Create AAL5 PDU (10008) makes PDUs around one new
// IP packet per press of Create, or around a copy of every packet of a
// chosen IP packet pool, and hands them to the ATM Stream dialog; Edit
// AAL5 PDU (10027) changes one PDU, through copies that only OK writes
// back. Both show the cell header, the LLC/SNAP header and (one at a time)
// the IP header and the payload.
#pragma once

#include "gui/streams/builders.h"
#include "gui/streams/windows/frame_list_dlg.h"

#include <QDialog>

class CAtmHeaderDlg;
class CDataPayloadDlg;
class CIpHeaderDlg;
class CLlcSnapHeaderDlg;
class CNumberEdit;
class QButtonGroup;
class QGridLayout;
class QGroupBox;
class QLabel;
class QListWidget;
class QPushButton;
class QRadioButton;
class QStackedLayout;

// The Create dialog's settings for the run of the program.
struct CAtmCreateState {
    CAtmPduMaker maker;
    int source = 0;  // 0 single packet, 1 packets of a pool
    int page = 0;    // 0 IP header, 1 IP payload
};
CAtmCreateState& AtmCreateState();

// What both PDU dialogs show: the cell header, the encapsulation with the
// LLC/SNAP header, and the IP header and payload pages in one place.
class CAal5PduDlg : public QDialog {
protected:
    CAal5PduDlg(int dialog, const char* caption, QWidget* parent);
    // The pages over their templates, the header rows at the top of the
    // layout (rows 0 to 2); the pages' place is the caller's to put.
    void MakePages(CAtmHeader& header, CLlcSnapHeader& llc, CIpHeaderTemplate& ip,
                   CDataPayloadTemplate& payload);
    QGridLayout* Layout() const { return top_; }
    QWidget* PagePlace() const { return page_place_; }
    void ShowPage(int page);
    void UpdateLlcSnapControls();
    bool LlcSnapChosen() const;
    // The largest IP packet a PDU can carry with the encapsulation chosen.
    int LargestIpPacket(int largest) const;
    // The pages written back: the cell and LLC/SNAP headers, and the IP
    // header and payload.
    void SaveHeaders();
    void SaveIpPages();

    CAtmHeaderDlg* header_;
    CLlcSnapHeaderDlg* llc_;
    CIpHeaderDlg* ip_;
    CDataPayloadDlg* payload_;
    QButtonGroup* encapsulation_;

private:
    QGridLayout* top_;
    QWidget* page_place_;
    QStackedLayout* stack_;
    QGroupBox* llc_group_;
};

class CCreateAtmFrameDlg : public CAal5PduDlg {
public:
    CCreateAtmFrameDlg(IFrameOwner* owner, int count, CDataStreamsMgr& streams, QWidget* parent = nullptr);

    void OnCreate();
    void OnCreatePool();
    void OnImportPool();
    QListWidget* Pools() const { return pools_; }

private:
    bool Exchange();
    void ShowPacketSource();
    void UpdateControls();
    void AddPoolItem(CIpPacketPool* pool);
    void ShowTotal();

    IFrameOwner* owner_;
    int count_;
    CDataStreamsMgr& streams_;
    int min_size_ = 0, max_size_ = 0;
    QButtonGroup *source_, *pages_;
    QLabel *total_, *pool_prompt_, *size_label_;
    CNumberEdit* size_;
    QRadioButton *ip_radio_, *payload_radio_;
    QListWidget* pools_;
    QPushButton *create_pool_, *import_pool_, *create_;
};

class CEditAtmFrameDlg : public CAal5PduDlg {
public:
    // The PDU must be one the dialog can edit (CAtmPduEdit::CanEdit).
    CEditAtmFrameDlg(CAtmFrame& frame, QWidget* parent = nullptr);

    void OnSizeChanged();
    void done(int result) override;

private:
    CAtmFrame& frame_;
    CAtmPduEdit edit_;
    QButtonGroup* pages_;
    CNumberEdit* size_;
    uint32_t shown_size_;
};
