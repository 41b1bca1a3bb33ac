/*
 * Fits the shared frame list dialog to each stream kind: a constructor passes CFrameListDlg the
 * stream, its FrameList kind, the control numbers with their captions, and the columns. The
 * overrides then open the matching frame dialog modally. RunCreate gives that dialog this list and
 * its present row count and drops the result of exec, while RunEdit gives it the frame itself and
 * returns true only when the dialog was accepted. The RunEdit methods here cast the frame down
 * unchecked, so a dialog must be opened only over a stream that holds its own frame type.
 */
#include "gui/streams/windows/stream_dlgs.h"

#include "gui/shell/core/strings.h"
#include "gui/streams/windows/atm_dlgs.h"
#include "gui/streams/windows/frame_dlgs.h"

namespace {

// Twelve digits are a MAC address in hex without separators, and four groups of three are the
// longest dotted IPv4 address.
constexpr const char* kMac = "000000000000";
constexpr const char* kIp = "000.000.000.000";
constexpr const char* kPort = "00000000";
constexpr int kIndent = 20;

// For the dialogs that differ only in number and title; the others write out their own control
// numbers. The fields are filled by position, so two numbers swapped here would still compile.
FrameListIds FrameIds(int dialog, const char* caption)
{
    return {dialog,
            caption,
            1942,
            1920,
            1940,
            1939,
            1941,
            1064,
            "Create Frame(s)...",
            "Edit Frame...",
            "Delete Frame",
            "Frames in the stream:"};
}

// The Ethernet lists' columns up to the IP addresses.
std::vector<ListColumn> EthernetColumns()
{
    return {{IDS_COL_FRAME, "", kIndent, false},
            {IDS_COL_LENGTH, "", 10},
            {IDS_COL_DEST_MAC, kMac},
            {IDS_COL_SRC_MAC},
            {IDS_COL_SRC_IP, kIp},
            {IDS_COL_DEST_IP, kIp}};
}

// Takes the list by value, so each caller extends its own copy. From the six Ethernet columns the
// IP dialog gets seven, and the TCP/IP dialog nine, with the ports before the payload.
std::vector<ListColumn> With(std::vector<ListColumn> columns, std::initializer_list<ListColumn> more)
{
    columns.insert(columns.end(), more);
    return columns;
}

// The last column of each list here except the ATM one, which has an IP payload column of its own.
const ListColumn kPayloadColumn{IDS_COL_PAYLOAD, "", 0, false};

}  // namespace

CEthernetIpStreamDlg::CEthernetIpStreamDlg(CDataStream& stream, QWidget* parent)
    : CFrameListDlg(stream, FrameList::kEthernetIp, FrameIds(199, "Ethernet IP Data Stream"),
                    With(EthernetColumns(), {kPayloadColumn}), parent)
{
}

void CEthernetIpStreamDlg::RunCreate()
{
    // The first argument is the list that the new frames are for, the last one the Qt parent.
    // RowCount() is read before the dialog opens, so it counts the frames listed before any is
    // added.
    CEnetIpFrameDlg dialog(this, RowCount(), this);
    dialog.exec();
}

bool CEthernetIpStreamDlg::RunEdit(CPayload& frame)
{
    CEnetIpFrameDlg dialog(static_cast<CEthernetFrame&>(frame), this);
    return dialog.exec() == QDialog::Accepted;
}

CEnetTcpIpStreamDlg::CEnetTcpIpStreamDlg(CDataStream& stream, QWidget* parent)
    : CFrameListDlg(
          stream, FrameList::kEthernetTcpIp,
          {10006, "Ethernet TCP/IP Data Stream", 14059, 14054, 14060, 14061, 14062, 1064,
           "Create Frame(s)...", "Edit Frame...", "Delete Frame", "Frames in the stream:"},
          With(EthernetColumns(), {{IDS_COL_SOURCE_PORT, kPort}, {IDS_COL_DEST_PORT, kPort}, kPayloadColumn}),
          parent)
{
}

void CEnetTcpIpStreamDlg::RunCreate()
{
    CEnetTcpIpFrameDlg dialog(this, RowCount(), this);
    dialog.exec();
}

bool CEnetTcpIpStreamDlg::RunEdit(CPayload& frame)
{
    // Both plain Ethernet kinds hold CEthernetFrame, so the cast cannot tell them apart; the
    // choice of dialog decides which headers are edited.
    CEnetTcpIpFrameDlg dialog(static_cast<CEthernetFrame&>(frame), this);
    return dialog.exec() == QDialog::Accepted;
}

// The header size is copied once here, because RunCreate needs it and the base takes the stream
// only as a CDataStream. A change to the stream's header_size while the dialog is open is not
// seen.
CCustomEnetIpStreamDlg::CCustomEnetIpStreamDlg(CCustomEnetIpStream& stream, QWidget* parent)
    : CFrameListDlg(stream, FrameList::kCustom, FrameIds(10015, "Custom Ethernet IP Data Stream"),
                    {{IDS_COL_FRAME, "", kIndent, false},
                     {IDS_COL_LENGTH, "", 10},
                     {IDS_COL_CUSTOM_HEADER, kMac},
                     {IDS_COL_DEST_MAC, kMac},
                     {IDS_COL_SRC_MAC, kMac},
                     {IDS_COL_SRC_IP, kIp},
                     {IDS_COL_DEST_IP, kIp},
                     kPayloadColumn},
                    parent),
      header_size_(stream.header_size)
{
}

void CCustomEnetIpStreamDlg::RunCreate()
{
    CCustomEnetIpFrameDlg dialog(this, RowCount(), header_size_, this);
    dialog.exec();
}

bool CCustomEnetIpStreamDlg::RunEdit(CPayload& frame)
{
    // No size is passed here, unlike in RunCreate: the dialog has only the frame to go by.
    CCustomEnetIpFrameDlg dialog(static_cast<CCustomFrame&>(frame), this);
    return dialog.exec() == QDialog::Accepted;
}

CPppTcpIpStreamDlg::CPppTcpIpStreamDlg(CDataStream& stream, QWidget* parent)
    : CFrameListDlg(stream, FrameList::kPpp, FrameIds(10016, "PPP TCP/IP Data Stream"),
                    {{IDS_COL_FRAME, "", kIndent, false},
                     {IDS_COL_LENGTH, "", 10},
                     {IDS_COL_PROTOCOL, "0000"},
                     {IDS_COL_SRC_IP, kIp},
                     {IDS_COL_DEST_IP, kIp},
                     {IDS_COL_SOURCE_PORT, kPort},
                     {IDS_COL_DEST_PORT, kPort},
                     kPayloadColumn},
                    parent)
{
}

void CPppTcpIpStreamDlg::RunCreate()
{
    CPppTcpIpFrameDlg dialog(this, RowCount(), this);
    dialog.exec();
}

bool CPppTcpIpStreamDlg::RunEdit(CPayload& frame)
{
    CPppTcpIpFrameDlg dialog(static_cast<CPppFrame&>(frame), this);
    return dialog.exec() == QDialog::Accepted;
}

// The manager is kept by reference and must outlive the dialog. Only creating uses it; editing a
// PDU works on the frame alone.
CAtmStreamDlg::CAtmStreamDlg(CDataStream& stream, CDataStreamsMgr& streams, QWidget* parent)
    : CFrameListDlg(stream, FrameList::kAtm,
                    {10012, "ATM Stream", 14101, 14098, 14099, 14100, 14102, 1064, "Create PDU(s)...",
                     "Edit PDU...", "Delete PDU", "PDUs in the stream:"},
                    {{IDS_COL_PDU, "", kIndent, false},
                     {IDS_COL_VPI, "0000"},
                     {IDS_COL_VCI, "0000"},
                     {IDS_COL_PDU_LENGTH, "", 10},
                     {IDS_COL_SRC_IP, kIp},
                     {IDS_COL_DEST_IP, kIp},
                     {IDS_COL_IP_PAYLOAD, "", 0, false}},
                    parent),
      streams_(streams)
{
}

void CAtmStreamDlg::RunCreate()
{
    CCreateAtmFrameDlg dialog(this, RowCount(), streams_, this);
    dialog.exec();
}

bool CAtmStreamDlg::RunEdit(CPayload& frame)
{
    CEditAtmFrameDlg dialog(static_cast<CAtmFrame&>(frame), this);
    return dialog.exec() == QDialog::Accepted;
}

CIpPacketPoolDlg::CIpPacketPoolDlg(CDataStream& pool, QWidget* parent)
    : CFrameListDlg(pool, FrameList::kPool,
                    {10025, "IP Packet Pool", 14137, 14132, 14134, 14135, 14136, 14138, "Create Packet(s)...",
                     "Edit Packet...", "Delete Packet", "Packets in the pool:"},
                    {{IDS_COL_PACKET, "", kIndent, false},
                     {IDS_COL_LENGTH, "", 10},
                     {IDS_COL_SRC_IP, kIp},
                     {IDS_COL_DEST_IP, kIp},
                     kPayloadColumn},
                    parent)
{
}

void CIpPacketPoolDlg::RunCreate()
{
    CIpPacketDlg dialog(this, RowCount(), this);
    dialog.exec();
}
