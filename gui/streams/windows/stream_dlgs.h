// The dialog of each stream kind over its frame list (the IP packet pool's
// too): which columns it shows and which frame dialog creates and edits
// its frames.
#pragma once

#include "gui/streams/windows/frame_list_dlg.h"

class CEthernetIpStreamDlg : public CFrameListDlg {
public:
    CEthernetIpStreamDlg(CDataStream& stream, QWidget* parent = nullptr);

protected:
    void RunCreate() override;
    bool RunEdit(CPayload& frame) override;
};

class CEnetTcpIpStreamDlg : public CFrameListDlg {
public:
    CEnetTcpIpStreamDlg(CDataStream& stream, QWidget* parent = nullptr);

protected:
    void RunCreate() override;
    bool RunEdit(CPayload& frame) override;
};

// Its frames carry a custom header of the stream's size.
class CCustomEnetIpStreamDlg : public CFrameListDlg {
public:
    CCustomEnetIpStreamDlg(CCustomEnetIpStream& stream, QWidget* parent = nullptr);

protected:
    void RunCreate() override;
    bool RunEdit(CPayload& frame) override;

private:
    int header_size_;
};

class CPppTcpIpStreamDlg : public CFrameListDlg {
public:
    CPppTcpIpStreamDlg(CDataStream& stream, QWidget* parent = nullptr);

protected:
    void RunCreate() override;
    bool RunEdit(CPayload& frame) override;
};

// The PDUs' dialogs take the project's packet pools from the manager.
class CAtmStreamDlg : public CFrameListDlg {
public:
    CAtmStreamDlg(CDataStream& stream, CDataStreamsMgr& streams, QWidget* parent = nullptr);

protected:
    void RunCreate() override;
    bool RunEdit(CPayload& frame) override;

private:
    CDataStreamsMgr& streams_;
};

// "Edit Packet..." changes no packet: it only marks the pool to be saved.
class CIpPacketPoolDlg : public CFrameListDlg {
public:
    CIpPacketPoolDlg(CDataStream& pool, QWidget* parent = nullptr);

protected:
    void RunCreate() override;
    bool RunEdit(CPayload&) override { return true; }
};
