// The stream and frame dialogs on the offscreen platform: frames created
// in batches and listed, edited in place, deleted and moved; what OK
// gives the stream and saves and what Cancel leaves; the numbers each
// frame dialog refuses (counts and sizes) with their words.
#include "stream_window_support.h"

#include "gui/shell/controls/number_edit.h"
#include "gui/shell/core/strings.h"
#include "gui/shell/editor/windows/hex_edit.h"
#include "gui/shell/editor/windows/tree_ctrl.h"
#include "gui/streams/windows/atm_dlgs.h"
#include "gui/streams/windows/frame_dlgs.h"
#include "gui/streams/windows/pages.h"
#include "gui/streams/windows/stream_dlgs.h"

#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>

#include <filesystem>

namespace {

using Bytes = std::vector<uint8_t>;

// Adds one thing to the shared window fixture: the dialogs' remembered choices live in
// program-wide state that outlasts a test, so they are put to known values before each case.
class StreamDialogs : public StreamWindows {
protected:
    void SetUp() override
    {
        // The base fixture goes first, since it sets up the settings store and the switches that
        // the dialogs run with.
        StreamWindows::SetUp();
        // What earlier tests of this program left in the families' settings.
        for (CIpHeaderTemplate* ip :
             {&EnetIpFrameState().maker.ip, &EnetTcpIpFrameState().maker.ip, &PppFrameState().maker.ip,
              &CustomFrameState().maker.ip, &IpPacketState().maker.ip, &AtmCreateState().maker.ip}) {
            // Both ends become the fixed address 0. Of the ATM state nothing but these addresses
            // is reset here, so the ATM tests set its source themselves.
            ip->source.mode = ip->dest.mode = CIpAddrGenerator::kFixed;
            ip->source.SetFixedAddress(0);
            ip->dest.SetFixedAddress(0);
        }
        // With the mode already fixed, a test may type a size straight into 1944 without clicking
        // 2047 first; several below do so.
        for (CFrameSizeGenerator* s :
             {&EnetIpFrameState().maker.sizes, &EnetTcpIpFrameState().maker.sizes,
              &PppFrameState().maker.sizes, &CustomFrameState().maker.sizes, &IpPacketState().maker.sizes})
            s->mode = CFrameSizeGenerator::kFixed;
    }
};

// Row and column both count from 0, while the number shown in column 0 counts from 1. A row past
// the end would make topLevelItem return null, so tests check RowCount before reading rows a
// dialog has just created.
std::string Cell(const CFrameListDlg& dialog, int row, int column)
{
    return dialog.List()->topLevelItem(row)->text(column).toStdString();
}

// In a frame dialog opened to create: a fixed size, the count, Create as
// often as asked, then Close.
void CreateFixed(CFrameDlg* dialog, int size, int count, int presses = 1)
{
    // Controls are looked up from the size page, not from the whole dialog, so the search stays
    // among the page's own children.
    Click(dialog->SizePage(), 2047);
    Type(dialog->SizePage(), 1944, std::to_string(size).c_str());
    dialog->CountEdit()->SetValue(count);
    // Each press adds a full batch, so the list grows by count times presses.
    for (int i = 0; i < presses; ++i)
        Click(dialog, 1);
    Click(dialog, 2);
}

// Must be called before the step that opens the dialog, as that step does not return until the
// dialog closes. The lambda copies its numbers because it runs after this function has returned.
template <typename Dialog>
void WhenCreating(int size, int count, int presses = 1)
{
    WhenModal<Dialog>([=](Dialog* d) { CreateFixed(d, size, count, presses); });
}

// Builds an unsaved stream called "Web" with one frame per size, in the order given. An empty list
// gives a stream without frames, and file_path stays unset, so a test that wants a silent save has
// to fill it in.
std::unique_ptr<CEthernetIpStream> EthernetStream(std::initializer_list<int> sizes)
{
    auto stream = std::make_unique<CEthernetIpStream>();
    stream->name = "Web";
    for (int size : sizes) {
        std::unique_ptr<CPayload> p = stream->NewPacket(size);
        stream->AddPacket(p);
    }
    return stream;
}

// Follows new frames through three places: the dialog's rows, the stream once OK is clicked, and
// the file read back. The stream starts with one 100-byte frame, so three created ones make four.
TEST_F(StreamDialogs, EthernetIpFramesAreListedAndGoToTheStreamOnOk)
{
    auto stream = EthernetStream({100});
    stream->file_path = dir + "web.strm";
    CEthernetIpStreamDlg dialog(*stream);
    EXPECT_EQ(dialog.windowTitle(), "Ethernet IP Data Stream");
    // The handler is registered ahead of OnCreate and drives the frame dialog while it is open.
    // The total goes from 1 to 4 on Create itself, before Close.
    WhenModal<CEnetIpFrameDlg>([](CEnetIpFrameDlg* d) {
        EXPECT_EQ(d->windowTitle(), "Create Frame(s)");
        EXPECT_EQ(Child<QLabel>(d, 14185)->text(), "Total frames in stream: 1");
        EXPECT_FALSE(d->SizeEdit()->isVisibleTo(d));
        Click(d->SizePage(), 2047);
        Type(d->SizePage(), 1944, "64");
        d->CountEdit()->SetValue(3);
        Click(d, 1);
        EXPECT_EQ(Child<QLabel>(d, 14185)->text(), "Total frames in stream: 4");
        Click(d, 2);
    });
    dialog.OnCreate();
    ASSERT_EQ(dialog.RowCount(), 4);
    EXPECT_EQ(Cell(dialog, 3, 0), "4");
    EXPECT_EQ(Cell(dialog, 3, 1), "64");
    EXPECT_EQ(stream->GetPacketCount(), 1);  // not before OK

    Click(&dialog, 1);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    ASSERT_EQ(stream->GetPacketCount(), 4);
    for (int i = 1; i < 4; ++i) {
        // Index 0 is the original 100-byte frame, so the loop starts at 1. The cast is unchecked
        // and relies on this stream kind holding Ethernet frames.
        const auto& f = static_cast<const CEthernetFrame&>(*stream->Packets()[static_cast<size_t>(i)]);
        EXPECT_EQ(f.GetSize(), 64);
        // A 64-byte frame spends 18 bytes on Ethernet framing, which leaves 46 for the IP packet;
        // its 20-byte header then leaves 26 bytes of data.
        EXPECT_EQ(f.GetIpPacket()->GetIpHeader()->GetTotalLength(), 46);
        EXPECT_EQ(f.GetIpPacket()->GetDataPayload()->GetSize(), 26);
    }
    std::unique_ptr<CDataStream> read;
    CDataStreamsMgr mgr;
    // Reading through a separate manager shows that OK wrote the file, not just the stream in
    // memory.
    ASSERT_TRUE(mgr.LoadStreamFile(dir + "web.strm", read));
    EXPECT_EQ(read->GetPacketCount(), 4);
}

// Limits are probed one step outside each end. For Ethernet the smallest frame is 18 bytes of
// framing plus a 20-byte IP header, 38, and the largest is 18 plus the longest IP total length,
// 65535, which makes 65553.
TEST_F(StreamDialogs, TheFrameDialogsRefuseCountsAndSizesOutsideTheirRanges)
{
    struct Case {
        const char* count;
        const char* size;
        const char* refusal;
    };
    // Every row has one bad number and one good one, so the wording tells which of the two was
    // refused.
    const Case cases[] = {
        {"0", "64", "Please enter an integer between 1 and 10000."},
        {"10001", "64", "Please enter an integer between 1 and 10000."},
        {"1", "37", "Please enter an integer between 38 and 65553."},
        {"1", "65554", "Please enter an integer between 38 and 65553."},
    };
    auto stream = EthernetStream({});
    CEthernetIpStreamDlg list(*stream);
    for (const Case& c : cases) {
        // Cleared for each case, so that the single message expected below belongs to this case.
        prompt.asked.clear();
        CEnetIpFrameDlg dialog(&list, 0);
        Click(dialog.SizePage(), 2047);
        Type(dialog.SizePage(), 1944, c.size);
        // The count goes in as plain text, so that 0 and 10001 stand in the box when Create checks
        // it.
        dialog.CountEdit()->setText(c.count);
        Click(&dialog, 1);
        // A refused Create must not add a row to the list behind the dialog.
        EXPECT_EQ(list.RowCount(), 0) << c.count << " " << c.size;
        ASSERT_EQ(prompt.asked.size(), 1u) << c.count << " " << c.size;
        EXPECT_EQ(prompt.asked[0], c.refusal);
    }
    // The frame kinds' own smallest sizes.
    auto tcp = std::make_unique<CEnetTcpIpStream>();
    CEnetTcpIpStreamDlg tcp_list(*tcp);
    CEnetTcpIpFrameDlg tcp_dialog(&tcp_list, 0);
    // One byte short: 18 of framing, 20 of IP header and 20 of TCP header need 58. The size mode
    // is still the fixed one from SetUp.
    Type(tcp_dialog.SizePage(), 1944, "57");
    prompt.asked.clear();
    Click(&tcp_dialog, 1);
    ASSERT_EQ(prompt.asked.size(), 1u);
    EXPECT_EQ(prompt.asked[0], "Please enter an integer between 58 and 65553.");
    CPppTcpIpStream ppp;
    CPppTcpIpStreamDlg ppp_list(ppp);
    CPppTcpIpFrameDlg ppp_dialog(&ppp_list, 0);
    // One byte too many: a two-byte protocol field and a 65535-byte packet make 65537. The lower
    // limit of 42 is 2 + 20 + 20.
    Type(ppp_dialog.SizePage(), 1944, "65538");
    prompt.asked.clear();
    Click(&ppp_dialog, 1);
    ASSERT_EQ(prompt.asked.size(), 1u);
    EXPECT_EQ(prompt.asked[0], "Please enter an integer between 42 and 65537.");
}

// Renames, moves, deletes and creates in the list dialog, then cancels. The same frame objects
// must still be in the stream in the same order, which is why pointers are compared and not just
// sizes.
TEST_F(StreamDialogs, CancelLeavesTheStreamAsItWas)
{
    auto stream = EthernetStream({64, 70, 80});
    std::vector<const CPayload*> before;
    for (const auto& p : stream->Packets())
        before.push_back(p.get());
    // A copy of the bytes, since pointer equality alone would miss a frame changed in place.
    const Bytes first = stream->Packets()[0]->Bytes();
    {
        // The inner scope destroys the dialog before the stream is checked, so a frame whose row
        // was deleted must outlive the dialog as well.
        CEthernetIpStreamDlg dialog(*stream);
        Type(&dialog, 1942, "Renamed");
        dialog.SelectRow(2);
        Click(&dialog, 14196);  // the last row up
        // Sizes 64, 70, 80 become 64, 80, 70.
        EXPECT_EQ(Cell(dialog, 1, 1), "80");
        dialog.SelectRow(0);
        Click(&dialog, 1939);
        // Deleting the first row renumbers the rest: the former second row now shows 1.
        EXPECT_EQ(Cell(dialog, 0, 0), "1");
        WhenCreating<CEnetIpFrameDlg>(64, 2);
        dialog.OnCreate();
        // Two rows are left after the delete and two are created. The stream itself keeps its
        // three frames.
        EXPECT_EQ(dialog.RowCount(), 4);
        Click(&dialog, 2);
    }
    EXPECT_EQ(stream->name, "Web");
    ASSERT_EQ(stream->GetPacketCount(), 3);
    for (size_t i = 0; i < 3; ++i)
        EXPECT_EQ(stream->Packets()[i].get(), before[i]);
    EXPECT_EQ(stream->Packets()[0]->Bytes(), first);
    EXPECT_TRUE(chooser.dialogs.empty());  // nothing was saved

    // Editing a frame and cancelling the frame dialog leaves the frame.
    CEthernetIpStreamDlg dialog(*stream);
    dialog.SelectRow(0);
    WhenModal<CEnetIpFrameDlg>([](CEnetIpFrameDlg* d) {
        d->SizeEdit()->setText("100");
        Click(d, 2);
    });
    Click(&dialog, 1940);
    EXPECT_EQ(stream->Packets()[0]->Bytes(), first);
}

// Covers when OK writes a file, when it refuses, and what a cancelled save does. The first block
// changes nothing, so no file may appear although file_path is set.
TEST_F(StreamDialogs, OkSavesOnlyWhatChangedAndNeedsAFrame)
{
    auto stream = EthernetStream({64, 70});
    stream->file_path = dir + "web.strm";
    {
        CEthernetIpStreamDlg dialog(*stream);
        Click(&dialog, 1);
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
    }
    EXPECT_FALSE(std::filesystem::exists(stream->file_path));
    {
        CEthernetIpStreamDlg dialog(*stream);
        Type(&dialog, 1942, "Renamed");
        Click(&dialog, 1);
    }
    EXPECT_EQ(stream->name, "Renamed");
    // The new name has to reach the file as well as the stream in memory.
    EXPECT_NE(ReadFile(stream->file_path).find("# Begin Data Stream Renamed\n"), std::string::npos);

    // Deleting every row: OK is refused and the dialog stays.
    CEthernetIpStreamDlg dialog(*stream);
    // Shown explicitly because isVisible is checked below; a dialog that was never shown would
    // report false whatever OK did.
    dialog.show();
    // Row 0 is deleted twice, as the second row moves up into its place.
    for (int i = 0; i < 2; ++i) {
        dialog.SelectRow(0);
        Click(&dialog, 1939);
    }
    Click(&dialog, 1);
    // Exactly one message also means that the two earlier OKs asked nothing.
    ASSERT_EQ(prompt.asked.size(), 1u);
    EXPECT_EQ(prompt.asked[0], "A stream must have at least one frame.");
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(stream->GetPacketCount(), 2);

    // A save the user cancels keeps the dialog open; the next OK saves.
    auto unsaved = EthernetStream({64});
    // This stream has no file_path, so saving has to ask the file chooser.
    CEthernetIpStreamDlg second(*unsaved);
    second.show();
    second.SelectRow(0);
    Click(&second, 14196);  // up on the first row does nothing
    Type(&second, 1942, "New");
    // An empty answer stands for the user cancelling the chooser. It is queued before OK because
    // the chooser is asked during the click.
    chooser.answers.push_back({});
    Click(&second, 1);
    EXPECT_TRUE(second.isVisible());
    chooser.answers.push_back({dir + "new.strm"});
    // The cancelled save must not count as done: the dialog still has its change to save, and this
    // time gets a file name.
    Click(&second, 1);
    EXPECT_FALSE(second.isVisible());
    EXPECT_TRUE(std::filesystem::exists(dir + "new.strm"));
}

// Rows go from 64, 70, 80 to 64, 80, 70 by the move and to 80, 70 by the delete. OK must leave
// that order in both the stream and the file.
TEST_F(StreamDialogs, MovingAndDeletingRowsIsWhatOkStores)
{
    auto stream = EthernetStream({64, 70, 80});
    stream->file_path = dir + "web.strm";
    // Kept to show that a move carries the frame object itself along and does not put a copy in
    // its place.
    const CPayload* last = stream->Packets()[2].get();
    CEthernetIpStreamDlg dialog(*stream);
    dialog.SelectRow(0);
    // 14196 moves up and 14197 moves down; each is disabled where the row has nowhere to go.
    EXPECT_FALSE(Child<QWidget>(&dialog, 14196)->isEnabled());
    EXPECT_TRUE(Child<QWidget>(&dialog, 14197)->isEnabled());
    dialog.SelectRow(2);
    EXPECT_FALSE(Child<QWidget>(&dialog, 14197)->isEnabled());
    Click(&dialog, 14196);
    EXPECT_EQ(Cell(dialog, 1, 1), "80");
    EXPECT_EQ(Cell(dialog, 1, 0), "2");
    // The selection follows the moved row, so a further click would move the same frame again.
    EXPECT_TRUE(dialog.List()->topLevelItem(1)->isSelected());
    dialog.SelectRow(0);
    Click(&dialog, 1939);
    Click(&dialog, 1);
    ASSERT_EQ(stream->GetPacketCount(), 2);
    EXPECT_EQ(stream->Packets()[0].get(), last);
    CDataStreamsMgr mgr;
    std::unique_ptr<CDataStream> read;
    ASSERT_TRUE(mgr.LoadStreamFile(stream->file_path, read));
    EXPECT_EQ(read->Packets()[0]->GetSize(), 80);
    EXPECT_EQ(read->Packets()[1]->GetSize(), 70);
}

// Frame edits act on the stream's own frame object: the checks below see the new size although OK
// in the list dialog is never clicked.
TEST_F(StreamDialogs, AnEditedFrameIsRewrittenInPlaceForItsNewSize)
{
    auto stream = EthernetStream({64});
    // Generated beforehand, so that IsGenerated turning false below can be put down to the edit.
    stream->Generate();
    CPayload* frame = stream->Packets()[0].get();
    CEthernetIpStreamDlg dialog(*stream);
    dialog.SelectRow(0);
    WhenModal<CEnetIpFrameDlg>([](CEnetIpFrameDlg* d) {
        EXPECT_EQ(d->windowTitle(), "Edit Frame");
        EXPECT_EQ(TextOf(d, 1944), "64");
        EXPECT_FALSE(Child<QWidget>(d, 14158)->isVisibleTo(d));
        // Editing shows the frame's addresses, fixed.
        EXPECT_FALSE(Child<QWidget>(d, 2054)->isVisibleTo(d));
        // 30 is under the minimum of 38 and is refused with the dialog left open, so the second OK
        // in the same handler can succeed with 100.
        d->SizeEdit()->setText("30");
        Click(d, 1);
        d->SizeEdit()->setText("100");
        Click(d, 1);
    });
    Click(&dialog, 1940);
    EXPECT_EQ(prompt.asked.size(), 1u);
    EXPECT_EQ(prompt.asked[0], "Please enter an integer between 38 and 65553.");
    const auto& f = static_cast<const CEthernetFrame&>(*frame);
    EXPECT_EQ(f.GetSize(), 100);
    // 100 - 18 = 82 for the IP packet, and 82 - 20 = 62 for its data.
    EXPECT_EQ(f.GetIpPacket()->GetIpHeader()->GetTotalLength(), 82);
    EXPECT_EQ(f.GetIpPacket()->GetDataPayload()->GetSize(), 62);
    EXPECT_EQ(Cell(dialog, 0, 1), "100");
    // The stream's image is made again for the edited frame.
    EXPECT_FALSE(stream->IsGenerated());
    stream->Generate();
    // The stream has one frame, so its image is as long as that frame.
    EXPECT_EQ(stream->GetImage().size(), 100u);
}

// A 64-byte frame holds 26 data bytes. Cutting it to 54 leaves 16 of them, and growing it to 66
// gives 28: those 16 followed by 12 zeros. Bytes once cut off do not come back.
TEST_F(StreamDialogs, AnEditedFramesOwnBytesFollowItsSize)
{
    auto stream = EthernetStream({64});
    auto& frame = static_cast<CEthernetFrame&>(*stream->Packets()[0]);
    CDataPayload& data = *frame.GetIpPacket()->GetDataPayload();
    data.use_fill_pattern = false;
    // Numbered from 1, so no byte is zero and the zeros added by growing can be told from kept
    // data.
    for (size_t i = 0; i < data.bytes.size(); ++i)
        data.bytes[i] = static_cast<uint8_t>(i + 1);
    // A copy, because data refers to the live payload, which OK rewrites.
    const Bytes own = data.bytes;
    CEnetIpFrameDlg dialog(frame);
    auto* payload = Child<CDataPayloadDlg>(&dialog, 200);
    ASSERT_EQ(payload->HexEdit()->Model().GetData(), own);
    // Leaving the size box: 10 bytes fewer, then 2 more than at first.
    dialog.SizeEdit()->setText("54");
    // Setting the text is not the same as leaving the box, so the handler is called by hand.
    dialog.OnSizeChanged();
    EXPECT_EQ(payload->HexEdit()->Model().GetData(), Bytes(own.begin(), own.end() - 10));
    dialog.SizeEdit()->setText("66");
    dialog.OnSizeChanged();
    Bytes grown(own.begin(), own.end() - 10);
    // resize counts from the original 26, not from the shortened 16, which gives the expected 28.
    grown.resize(own.size() + 2, 0);
    EXPECT_EQ(payload->HexEdit()->Model().GetData(), grown);
    Click(&dialog, 1);
    EXPECT_EQ(frame.GetSize(), 66);
    // The frame takes over what the hex editor shows, and the fill pattern stays off, so later
    // code does not replace these bytes with a pattern.
    EXPECT_EQ(data.bytes, grown);
    EXPECT_FALSE(data.use_fill_pattern);
}

// As with the other Ethernet frames, 64 bytes leave 46 for IP; two 20-byte headers then leave 6
// bytes of data.
TEST_F(StreamDialogs, TcpIpFramesCarryTheirSegments)
{
    CEnetTcpIpStream stream;
    stream.file_path = dir + "tcp.strm";
    CEnetTcpIpStreamDlg dialog(stream);
    EXPECT_EQ(dialog.List()->columnCount(), 9);
    WhenModal<CEnetTcpIpFrameDlg>([](CEnetTcpIpFrameDlg* d) {
        Click(d, 14053);
        auto* tcp = Child<CTcpHeaderDlg>(d, 10004);
        EXPECT_TRUE(tcp->isEnabled());
        Type(tcp, 14082, "50");
        CreateFixed(d, 64, 1);
    });
    Click(&dialog, 14054);
    ASSERT_EQ(dialog.RowCount(), 1);
    // Typed as "50" and listed padded to four digits.
    EXPECT_EQ(Cell(dialog, 0, 6), "0050");
    Click(&dialog, 1);
    const auto& f = static_cast<const CEthernetFrame&>(*stream.Packets()[0]);
    EXPECT_EQ(f.GetIpPacket()->GetIpHeader()->GetTotalLength(), 46);
    EXPECT_EQ(f.GetIpPacket()->GetDataPayload()->GetSize(), 6);
}

// The protocol field takes two bytes (14167) or one (14166), and the frame size includes it. At a
// constant 100 bytes the IP packet is therefore 98 or 99 long.
TEST_F(StreamDialogs, PppFramesOfBothProtocolWidths)
{
    CPppTcpIpStream stream;
    CPppTcpIpStreamDlg dialog(stream);
    WhenModal<CPppTcpIpFrameDlg>([](CPppTcpIpFrameDlg* d) {
        auto* ppp = Child<CPppHeaderDlg>(d, 10020);
        Click(ppp, 14167);
        Type(ppp, 14121, "0021");
        CreateFixed(d, 100, 3);
    });
    Click(&dialog, 1920);
    ASSERT_EQ(dialog.RowCount(), 3);
    EXPECT_EQ(Cell(dialog, 2, 2), "0021");
    // The pointer stays good through both edits below, since an edit rewrites the frame in place.
    const CPayload* frame = dialog.RowFrame(0);
    const Bytes bytes = frame->Bytes();
    // The two protocol bytes come first, then 0x45, the first byte of an IPv4 header without
    // options.
    EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + 3), (Bytes{0x00, 0x21, 0x45}));
    const auto& ppp_frame = static_cast<const CPppFrame&>(*frame);
    EXPECT_EQ(ppp_frame.GetIpPacket()->GetIpHeader()->GetTotalLength(), 98);
    // 98 less 20 bytes of IP header and 20 of TCP header is 58.
    EXPECT_EQ(ppp_frame.GetIpPacket()->GetDataPayload()->GetSize(), 58);

    // Edited to 8 bits: the frame begins 21 45 and keeps its size.
    dialog.SelectRow(0);
    WhenModal<CPppTcpIpFrameDlg>([](CPppTcpIpFrameDlg* d) {
        auto* ppp = Child<CPppHeaderDlg>(d, 10020);
        Click(ppp, 14166);
        Type(ppp, 14121, "21");
        Click(d, 1);
    });
    Click(&dialog, 1940);
    const Bytes edited = frame->Bytes();
    EXPECT_EQ(Bytes(edited.begin(), edited.begin() + 2), (Bytes{0x21, 0x45}));
    EXPECT_EQ(frame->GetSize(), 100);
    EXPECT_EQ(ppp_frame.GetIpPacket()->GetIpHeader()->GetTotalLength(), 99);
    EXPECT_EQ(Cell(dialog, 0, 2), "21");

    // With a one-byte field the IP packet of a 65537-byte frame would be
    // longer than its total length can say: the largest frame is 65536.
    prompt.asked.clear();
    // No width is chosen in this dialog, yet the one-byte limit applies: the choice made in the
    // edit above carries over to the next create.
    CPppTcpIpFrameDlg create(&dialog, 3);
    Type(create.SizePage(), 1944, "65537");
    Click(&create, 1);
    ASSERT_EQ(prompt.asked.size(), 1u);
    EXPECT_EQ(prompt.asked[0], "Please enter an integer between 42 and 65536.");
    EXPECT_EQ(dialog.RowCount(), 3);
    dialog.SelectRow(0);  // the 8-bit one
    WhenModal<CPppTcpIpFrameDlg>([](CPppTcpIpFrameDlg* d) {
        // 65537 is refused while the field has one byte. After the switch to two bytes the same
        // number passes, as 65537 - 2 = 65535 fits the total length.
        d->SizeEdit()->setText("65537");
        Click(d, 1);
        Click(Child<QWidget>(d, 10020), 14167);
        Click(d, 1);
    });
    Click(&dialog, 1940);
    // The list was not cleared since the create dialog's refusal, so a total of two means the
    // second OK here was accepted.
    ASSERT_EQ(prompt.asked.size(), 2u);
    EXPECT_EQ(prompt.asked[1], "Please enter an integer between 42 and 65536.");
    EXPECT_EQ(frame->GetSize(), 65537);
    EXPECT_EQ(ppp_frame.GetIpPacket()->GetIpHeader()->GetTotalLength(), 65535);
}

// The custom header counts towards the frame size: 64 - 3 = 61 for the Ethernet frame, 61 - 18 =
// 43 for the IP packet and 43 - 20 = 23 for its data.
TEST_F(StreamDialogs, CustomFramesCarryTheStreamsHeaderSize)
{
    CCustomEnetIpStream stream;
    stream.header_size = 3;
    CCustomEnetIpStreamDlg dialog(stream);
    WhenModal<CCustomEnetIpFrameDlg>([](CCustomEnetIpFrameDlg* d) {
        EXPECT_FALSE(Child<QWidget>(d, 14113)->isVisibleTo(d));
        CreateFixed(d, 64, 5);
    });
    Click(&dialog, 1920);
    ASSERT_EQ(dialog.RowCount(), 5);
    const auto& f = static_cast<const CCustomFrame&>(*dialog.RowFrame(4));
    EXPECT_EQ(f.GetCustomHeader()->GetSize(), 3);
    EXPECT_EQ(f.GetEthernetFrame()->GetSize(), 61);
    EXPECT_EQ(f.GetIpPacket()->GetSize(), 43);
    EXPECT_EQ(f.GetIpPacket()->GetDataPayload()->GetSize(), 23);
    EXPECT_EQ(Cell(dialog, 0, 2), "00 00 00");
}

// Pool packets have no link framing, so size and total length are the same number, and the limits
// are 20 (a bare IP header) and 1500.
TEST_F(StreamDialogs, PoolPacketsAndTheirLimits)
{
    CIpPacketPool pool;
    pool.file_path = dir + "pool.strm";
    CIpPacketPoolDlg dialog(pool);
    WhenModal<CIpPacketDlg>([this](CIpPacketDlg* d) {
        EXPECT_EQ(d->windowTitle(), "IP Packet");
        EXPECT_EQ(Child<QLabel>(d, 14186)->text(), "Total frames in stream: 0");
        for (const char* size : {"19", "1501"}) {
            Type(d->SizePage(), 1944, size);
            Click(d, 14132);
        }
        EXPECT_EQ(prompt.asked,
                  (std::vector<std::string>(2, "Please enter an integer between 20 and 1500.")));
        Type(d->SizePage(), 1944, "100");
        d->CountEdit()->SetValue(2);
        Click(d, 14132);
        EXPECT_EQ(Child<QLabel>(d, 14186)->text(), "Total frames in stream: 2");
        // In this dialog 14132 creates and 1 closes, unlike the frame dialogs, where 1 creates and
        // 2 closes.
        Click(d, 1);
    });
    Click(&dialog, 14132);
    ASSERT_EQ(dialog.RowCount(), 2);
    Click(&dialog, 1);
    ASSERT_EQ(pool.GetPacketCount(), 2);
    const auto& p = static_cast<const CIpPacket&>(*pool.Packets()[1]);
    EXPECT_EQ(p.GetSize(), 100);
    EXPECT_EQ(p.GetIpHeader()->GetTotalLength(), 100);
    EXPECT_EQ(p.GetDataPayload()->GetSize(), 80);

    // "Edit Packet..." changes nothing but still saves.
    std::filesystem::remove(pool.file_path);
    CIpPacketPoolDlg again(pool);
    again.SelectRow(0);
    Click(&again, 14134);
    Click(&again, 1);
    EXPECT_TRUE(std::filesystem::exists(pool.file_path));
}

// Creates three PDUs from a pool and two from single packets, edits one, then compares the
// generated image with the cell count.
TEST_F(StreamDialogs, AtmPdusAroundOnePacketOrAPool)
{
    CDataStreamsMgr mgr;
    auto pool = std::make_unique<CIpPacketPool>();
    pool->name = "Pool";
    for (int size : {40, 60, 100}) {
        std::unique_ptr<CPayload> p = pool->NewPacket(size);
        pool->AddPacket(p);
    }
    mgr.packet_pools.push_back(std::move(pool));
    // Set before the dialog opens, because it starts from the remembered choices and SetUp does
    // not reset these two.
    AtmCreateState().source = 1;
    AtmCreateState().maker.use_llc_snap = false;

    CAtmStream stream;
    stream.file_path = dir + "atm.strm";
    CAtmStreamDlg dialog(stream, mgr);
    WhenModal<CCreateAtmFrameDlg>([](CCreateAtmFrameDlg* d) {
        // The remembered choice is the pool, none chosen yet.
        EXPECT_FALSE(Child<QWidget>(d, 14080)->isEnabled());
        EXPECT_FALSE(Child<QWidget>(d, 14161)->isVisibleTo(d));
        // Choosing a pool is what enables Create; one press then adds a PDU for each of its
        // packets, here 3.
        d->Pools()->setCurrentRow(0);
        EXPECT_TRUE(Child<QWidget>(d, 14080)->isEnabled());
        Click(d, 14080);
        EXPECT_EQ(Child<QLabel>(d, 14185)->text(), "Total PDUs in stream: 3");
        Click(d, 14147);
        EXPECT_TRUE(Child<QWidget>(d, 14161)->isVisibleTo(d));
        // 14147 has switched to a single packet. The first Create makes a VCMUX PDU, and the
        // second, after 14068, an LLC/SNAP one: rows 3 and 4.
        Type(d, 14161, "64");
        Click(d, 14080);
        Click(d, 14068);
        Click(d, 14080);
        EXPECT_EQ(Child<QLabel>(d, 14185)->text(), "Total PDUs in stream: 5");
        Click(d, 2);
    });
    Click(&dialog, 14098);
    ASSERT_EQ(dialog.RowCount(), 5);
    EXPECT_EQ(static_cast<const CAtmFrame*>(dialog.RowFrame(2))->GetIpPacket()->GetSize(), 100);
    const auto* vcmux = static_cast<const CAtmFrame*>(dialog.RowFrame(3));
    EXPECT_EQ(vcmux->GetCsSdu()->GetSize(), 64);
    // AAL5 pads to whole 48-byte cell payloads: 64 + 24 of padding + 8 of trailer = 96, two cells.
    EXPECT_EQ(vcmux->GetAal5Trailer()->padding.size(), 24u);
    EXPECT_EQ(vcmux->cell_count, 2);
    const auto* llc = static_cast<const CAtmFrame*>(dialog.RowFrame(4));
    EXPECT_EQ(llc->GetCsSdu()->GetSize(), 72);
    // The 8-byte LLC/SNAP header uses up padding: 72 + 16 + 8 is again 96.
    EXPECT_EQ(llc->GetAal5Trailer()->padding.size(), 16u);

    // Edited from VCMUX to LLC/SNAP: Length grows by 8 and the CRC changes;
    // sizes outside the packet's range are refused.
    const unsigned length = vcmux->GetAal5Trailer()->GetLength();
    const uint32_t crc = vcmux->GetAal5Trailer()->GetCrc();
    dialog.SelectRow(3);
    WhenModal<CEditAtmFrameDlg>([this](CEditAtmFrameDlg* d) {
        EXPECT_EQ(Child<QLabel>(d, 14153)->text(), "Packet size is\n64 bytes");
        for (const char* size : {"70000", "19"}) {
            Type(d, 14201, size);
            Click(d, 1);
        }
        EXPECT_EQ(prompt.asked,
                  (std::vector<std::string>(2, "Please enter an integer between 20 and 65535.")));
        // The LLC/SNAP header takes 8 of the Length field's 65535 bytes.
        Click(d, 14068);
        Type(d, 14201, "65535");
        Click(d, 1);
        EXPECT_EQ(prompt.asked.back(), "Please enter an integer between 20 and 65527.");
        // The packet goes back to its first size, so the growth in Length comes from the header
        // alone.
        Type(d, 14201, "64");
        Click(d, 1);
    });
    Click(&dialog, 14099);
    EXPECT_EQ(vcmux->GetAal5Trailer()->GetLength(), length + 8);
    EXPECT_NE(vcmux->GetAal5Trailer()->GetCrc(), crc);
    EXPECT_EQ(Cell(dialog, 3, 3), std::to_string(vcmux->GetPduLength()));
    Click(&dialog, 1);
    EXPECT_EQ(stream.GetPacketCount(), 5);
    stream.Generate();
    int cells = 0;
    for (const auto& d : stream.GetDescriptors())
        cells += d.segment_count;
    // The image holds 52 bytes per cell, one fewer than the 53 of a standard ATM cell.
    EXPECT_EQ(stream.GetImage().size(), static_cast<size_t>(52 * cells));
}

// Checks two things: a new create dialog starts from the last one's choices, and Cancel in the
// edit dialog leaves the PDU untouched even after its size handler has run.
TEST_F(StreamDialogs, TheAal5DialogsKeepTheirChoicesAndCancelEditsNothing)
{
    CDataStreamsMgr mgr;
    CAtmStream stream;
    CAtmStreamDlg list(stream, mgr);
    AtmCreateState().source = 0;
    {
        // The scope ends this dialog with no closing button clicked, so the choices must survive
        // without one.
        CCreateAtmFrameDlg first(&list, 0, mgr);
        Type(Child<QWidget>(&first, 10007), 14088, "7");
        Click(&first, 14068);
        Type(Child<QWidget>(&first, 10009), 14089, "80c2");
        Type(&first, 14161, "90");
        Click(&first, 14080);
    }
    // Opened again, it shows the previous use.
    CCreateAtmFrameDlg second(&list, 1, mgr);
    EXPECT_EQ(TextOf(Child<QWidget>(&second, 10007), 14088), "7");
    EXPECT_TRUE(Child<QAbstractButton>(&second, 14068)->isChecked());
    EXPECT_EQ(TextOf(Child<QWidget>(&second, 10009), 14089), "80c2");
    EXPECT_EQ(TextOf(&second, 14161), "90");
    EXPECT_EQ(Child<QLabel>(&second, 14185)->text(), "Total PDUs in stream: 1");

    ASSERT_EQ(list.RowCount(), 1);
    auto& pdu = static_cast<CAtmFrame&>(*list.RowFrame(0));
    // Copied before the edit dialog exists, so a change made as early as its construction would
    // show too.
    const Bytes before = pdu.Bytes();
    CEditAtmFrameDlg edit(pdu);
    Type(Child<QWidget>(&edit, 10007), 14088, "ff");
    Click(&edit, 14069);
    Type(&edit, 14201, "200");
    // Lets the dialog react to the new size first; a handler that wrote straight into the PDU
    // would be caught by the comparison below.
    edit.OnSizeChanged();
    Click(&edit, 2);
    EXPECT_EQ(pdu.Bytes(), before);
    EXPECT_TRUE(pdu.GetCsSdu()->HasLlcSnap());
}

}  // namespace
