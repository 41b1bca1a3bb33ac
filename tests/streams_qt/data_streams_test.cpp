// The Data Streams dialog on the offscreen platform: streams of every kind
// made entirely through the dialogs and saved, whose files equal those of
// the same streams built in code; the names the Create Stream and Stream
// Name dialogs refuse; a stream whose dialogs are cancelled is not kept;
// copying, importing and deleting.
#include "stream_window_support.h"

#include "gui/shell/controls/ip_address_ctrl.h"
#include "gui/shell/controls/number_edit.h"
#include "gui/shell/core/strings.h"
#include "gui/shell/editor/windows/hex_edit.h"
#include "gui/shell/editor/windows/tree_ctrl.h"
#include "gui/streams/windows/atm_dlgs.h"
#include "gui/streams/windows/data_streams_dlg.h"
#include "gui/streams/windows/frame_dlgs.h"
#include "gui/streams/windows/pages.h"
#include "gui/streams/windows/stream_dlgs.h"

#include <QComboBox>
#include <QTest>

#include <functional>

namespace {

class DataStreams : public StreamWindows {
protected:
    CDataStreamsMgr mgr;
    std::vector<CDataStream*> dropped_from_ports;

    void SetUp() override
    {
        StreamWindows::SetUp();
        mgr.LoadStreamTypeNames();
        // Stands in for the ports: it only records which stream it was asked to drop, so the
        // delete test can see that it was called and with what.
        mgr.remove_from_ports = [this](CDataStream* s) { dropped_from_ports.push_back(s); };
    }

    // Create Stream... with the name and type, then what the stream's own
    // dialogs do.
    void CreateThroughTheDialogs(CDataStreamsDlg& dialog, const char* name, const char* type,
                                 std::function<void()> stream_dialogs)
    {
        // The script is registered now but runs later, when the click at the end opens the dialog.
        // It picks the type by its text, so the order of the list does not matter.
        WhenModal<CCreateStreamDlg>([=](CCreateStreamDlg* d) {
            Type(d, 1943, name);
            auto* types = Child<QComboBox>(d, 1622);
            types->setCurrentIndex(types->findText(type));
            Click(d, 1);
        });
        stream_dialogs();
        // This click goes last because the modal dialogs open, run their scripts and close inside
        // it; every script has to be in place by then.
        Click(&dialog, 1876);
    }
};

// What a user types into an address field, field by field.
void TypeAddress(CIpAddressCtrl* control, const std::vector<const char*>& fields)
{
    for (int i = 0; i < 4; ++i) {
        // Selecting the old text first makes the typed digits replace it and not add to it.
        control->Field(i)->selectAll();
        QTest::keyClicks(control->Field(i), fields[static_cast<size_t>(i)]);
    }
}

// On the payload page, which its radio button chose.
void ChoosePattern(QWidget* payload_page, const char* name)
{
    auto* patterns = Child<QComboBox>(payload_page, 1623);
    patterns->setCurrentIndex(patterns->findText(name));
    // Qt emits activated only when a user picks an entry, not for setCurrentIndex, so the signal
    // is sent by hand for the page to react to the choice.
    patterns->activated(patterns->currentIndex());
}

// The IP page of a frame dialog, chosen with its radio button: both
// addresses and the time to live.
void FillIpPage(QWidget* dialog, int radio = 1925)
{
    Click(dialog, radio);
    auto* ip = Child<CIpHeaderDlg>(dialog, 195);
    TypeAddress(Child<CIpAddressCtrl>(ip, 14017), {"10", "0", "0", "1"});
    TypeAddress(Child<CIpAddressCtrl>(ip, 14016), {"10", "0", "0", "2"});
    // The field is read as hexadecimal: "40" is a time to live of 64, which FillIpTemplate writes
    // as 0x40.
    Type(ip, 1914, "40");
}

// The same values as FillIpPage, set in code. The two must be changed together, or the files
// compared at the end will differ. 0x0A000001 is 10.0.0.1.
void FillIpTemplate(CIpHeaderTemplate& ip)
{
    ip.source.mode = ip.dest.mode = CIpAddrGenerator::kFixed;
    ip.source.SetFixedAddress(0x0A000001);
    ip.dest.SetFixedAddress(0x0A000002);
    ip.time_to_live = 0x40;
}

void FillEthernetPage(QWidget* dialog, int radio = 1924)
{
    Click(dialog, radio);
    auto* ethernet = Child<CEthernetHeaderDlg>(dialog, 194);
    Type(ethernet, 1892, "0A0B0C0D0E0F");
    // Fewer than twelve digits are filled up with zeros on the left: this is the address
    // 000000010203 that FillEthernetTemplate parses. The type "800" is hexadecimal, like the rest
    // of the page.
    Type(ethernet, 1893, "10203");
    Type(ethernet, 1894, "800");
}

// The counterpart of FillEthernetPage. Both addresses are put in fixed mode so that every frame
// carries the same ones.
void FillEthernetTemplate(CEthernetHeaderTemplate& ethernet)
{
    ethernet.dest.mode = ethernet.source.mode = CMacAddrSource::kFixed;
    CMacAddr dest, source;
    dest.Parse("0a0b0c0d0e0f");
    source.Parse("000000010203");
    ethernet.dest.SetFixedAddr(dest);
    ethernet.source.SetFixedAddr(source);
    ethernet.type_length = 0x800;
}

// Batches in a frame dialog opened to create: (size, count) each.
void CreateBatches(CFrameDlg* d, std::initializer_list<std::pair<int, int>> batches)
{
    Click(d->SizePage(), 2047);
    for (auto [size, count] : batches) {
        Type(d->SizePage(), 1944, std::to_string(size).c_str());
        d->CountEdit()->SetValue(count);
        // The frame dialog's first button creates the batch and leaves the dialog open, so the
        // loop can go on with the next size. The button after the loop closes the dialog, and the
        // frames already made are kept.
        Click(d, 1);
    }
    Click(d, 2);
}

// The stream dialog: its frame dialog filled by fill, then OK, which
// saves the stream to path.
template <typename StreamDlg, typename FrameDlg>
std::function<void()> ThroughStreamDialog(ScriptedChooser& chooser, std::string path, int create_button,
                                          std::function<void(FrameDlg*)> fill)
{
    // The returned function runs after this call has ended, so the path, button and fill are
    // captured by value. The chooser is captured by reference because its answers must reach the
    // fixture's own object.
    return [&chooser, path, create_button, fill] {
        WhenModal<StreamDlg>([=, &chooser](StreamDlg* d) {
            // Registered inside the stream dialog's script, just before the button that opens the
            // frame dialog is clicked.
            WhenModal<FrameDlg>(fill);
            Click(d, create_button);
            // OK asks for a file at once, so the answer has to be waiting before the click.
            chooser.answers.push_back({path});
            Click(d, 1);
        });
    };
}

void AddAll(CDataStream& stream, std::vector<std::unique_ptr<CPayload>> frames)
{
    for (auto& f : frames)
        stream.AddPacket(f);
}

template <typename Frame>
std::vector<std::unique_ptr<CPayload>> Payloads(std::vector<std::unique_ptr<Frame>> frames)
{
    // A vector of pointers to a frame class does not convert to a vector of pointers to CPayload,
    // although the single pointers do, so they are moved over one by one.
    std::vector<std::unique_ptr<CPayload>> out;
    for (auto& f : frames)
        out.push_back(std::move(f));
    return out;
}

TEST_F(DataStreams, StreamsMadeThroughTheDialogsAreTheStreamsBuiltInCode)
{
    // One stream made in two ways. The type is both the text picked in the list and the name given
    // to CreateStream, and in_code must give the same frames in the same order as the dialogs.
    struct Kind {
        const char* type;
        std::function<void(CDataStreamsDlg&, const std::string& path)> through_dialogs;
        std::function<void(CDataStream&)> in_code;
    };
    const std::vector<Kind> kinds = {
        {"Ethernet IP",
         [this](CDataStreamsDlg& dialog, const std::string& path) {
             CreateThroughTheDialogs(dialog, "Web", "Ethernet IP",
                                     ThroughStreamDialog<CEthernetIpStreamDlg, CEnetIpFrameDlg>(
                                         chooser, path, 1920, [](CEnetIpFrameDlg* d) {
                                             FillEthernetPage(d);
                                             FillIpPage(d);
                                             Click(d, 1926);
                                             ChoosePattern(Child<QWidget>(d, 200), "increment byte");
                                             // Two batches from one visit to the dialog: three
                                             // frames of 64 bytes and one of 100, all with the
                                             // page values filled in above.
                                             CreateBatches(d, {{64, 3}, {100, 1}});
                                         }));
         },
         [](CDataStream& s) {
             CEnetIpFrameMaker m;
             m.SetSizeLimits();
             FillEthernetTemplate(m.ethernet);
             FillIpTemplate(m.ip);
             m.payload.pattern_type = kFillIncByte;
             m.sizes.fixed_size = 64;
             AddAll(s, Payloads(m.Create(3)));
             // The maker keeps its headers and pattern between calls, so only the size has to
             // change for the second batch.
             m.sizes.fixed_size = 100;
             AddAll(s, Payloads(m.Create(1)));
         }},
        {"Ethernet TCP/IP",
         [this](CDataStreamsDlg& dialog, const std::string& path) {
             CreateThroughTheDialogs(dialog, "Web", "Ethernet TCP/IP",
                                     ThroughStreamDialog<CEnetTcpIpStreamDlg, CEnetTcpIpFrameDlg>(
                                         chooser, path, 14054, [](CEnetTcpIpFrameDlg* d) {
                                             FillEthernetPage(d, 14050);
                                             FillIpPage(d, 14051);
                                             Click(d, 14053);
                                             auto* tcp = Child<QWidget>(d, 10004);
                                             // The TCP fields are hexadecimal too: "50" is port
                                             // 80, "1f90" is port 8080, and flags "12" are SYN and
                                             // ACK.
                                             Type(tcp, 14082, "50");
                                             Type(tcp, 14087, "1f90");
                                             Type(tcp, 14090, "1000");
                                             Type(tcp, 14085, "12");
                                             CreateBatches(d, {{70, 2}});
                                         }));
         },
         [](CDataStream& s) {
             CEnetTcpIpFrameMaker m;
             m.SetSizeLimits();
             FillEthernetTemplate(m.ethernet);
             FillIpTemplate(m.ip);
             m.tcp.source_port = 0x50;
             m.tcp.dest_port = 0x1F90;
             m.tcp.sequence_number = 0x1000;
             m.tcp.flags = 0x12;
             m.sizes.fixed_size = 70;
             AddAll(s, Payloads(m.Create(2)));
         }},
        {"PPP TCP/IP",
         [this](CDataStreamsDlg& dialog, const std::string& path) {
             CreateThroughTheDialogs(dialog, "Web", "PPP TCP/IP",
                                     ThroughStreamDialog<CPppTcpIpStreamDlg, CPppTcpIpFrameDlg>(
                                         chooser, path, 1920, [](CPppTcpIpFrameDlg* d) {
                                             Click(d, 14112);
                                             auto* ppp = Child<QWidget>(d, 10020);
                                             Click(ppp, 14167);
                                             // 0x21 is the PPP protocol number for IP.
                                             Type(ppp, 14121, "21");
                                             FillIpPage(d);
                                             Click(d, 14113);
                                             Type(Child<QWidget>(d, 10004), 14082, "17");
                                             Click(d, 1926);
                                             ChoosePattern(Child<QWidget>(d, 200), "5555");
                                             CreateBatches(d, {{80, 2}});
                                         }));
         },
         [](CDataStream& s) {
             CPppTcpIpFrameMaker m;
             m.SetSizeLimits();
             m.ppp.SetProtocol(0x21);
             FillIpTemplate(m.ip);
             m.tcp.source_port = 0x17;
             m.payload.pattern_type = kFill5555;
             m.sizes.fixed_size = 80;
             AddAll(s, Payloads(m.Create(2)));
         }},
        {"Custom Ethernet IP",
         [this](CDataStreamsDlg& dialog, const std::string& path) {
             // The header size dialog belongs to custom streams only and comes before the stream
             // dialog, so its script is registered separately, ahead of the rest.
             WhenModal<CCustomHdrSizeDlg>([](CCustomHdrSizeDlg* d) {
                 Type(d, 14116, "4");
                 Click(d, 1);
             });
             CreateThroughTheDialogs(dialog, "Web", "Custom Ethernet IP",
                                     ThroughStreamDialog<CCustomEnetIpStreamDlg, CCustomEnetIpFrameDlg>(
                                         chooser, path, 1920, [](CCustomEnetIpFrameDlg* d) {
                                             Click(d, 14114);
                                             auto* hex = Child<CHexEdit>(d, 14117);
                                             // Two digits make a byte, so eight digits fill the
                                             // four-byte header asked for above.
                                             QTest::keyClicks(hex, "a1b2c3d4");
                                             FillEthernetPage(d);
                                             FillIpPage(d);
                                             CreateBatches(d, {{64, 2}});
                                         }));
         },
         [](CDataStream& s) {
             // The cast is valid because the stream handed in was created with this entry's type
             // name, which gives this class.
             static_cast<CCustomEnetIpStream&>(s).header_size = 4;
             CCustomEnetIpFrameMaker m;
             // The custom bytes are in place before SetSizeLimits is called, so the maker has its
             // full header when the limits are worked out.
             m.custom.bytes = {0xA1, 0xB2, 0xC3, 0xD4};
             m.SetSizeLimits();
             FillEthernetTemplate(m.ethernet);
             FillIpTemplate(m.ip);
             m.sizes.fixed_size = 64;
             AddAll(s, Payloads(m.Create(2)));
         }},
        {"ATM",
         [this](CDataStreamsDlg& dialog, const std::string& path) {
             // This state lives outside the dialog and would carry over from earlier use, so it is
             // set to a known value before the dialog opens.
             AtmCreateState().source = 0;
             CreateThroughTheDialogs(dialog, "Web", "ATM",
                                     ThroughStreamDialog<CAtmStreamDlg, CCreateAtmFrameDlg>(
                                         chooser, path, 14098, [](CCreateAtmFrameDlg* d) {
                                             auto* header = Child<QWidget>(d, 10007);
                                             Type(header, 14088, "12");
                                             Type(header, 14091, "345");
                                             FillIpPage(d);
                                             Click(d, 14069);
                                             Type(d, 14161, "64");
                                             // Creates one PDU from what the dialog shows and
                                             // leaves it open. The LLC/SNAP header is chosen only
                                             // after this, so the first PDU goes without it and
                                             // the second has it.
                                             Click(d, 14080);
                                             Click(d, 14068);
                                             auto* llc = Child<QWidget>(d, 10009);
                                             Type(llc, 14084, "aaaa03");
                                             Type(llc, 14092, "800");
                                             Type(d, 14161, "100");
                                             Click(d, 14080);
                                             Click(d, 2);
                                         }));
         },
         [](CDataStream& s) {
             CAtmPduMaker m;
             m.header.SetVpi(0x12);
             m.header.SetVci(0x345);
             FillIpTemplate(m.ip);
             m.ip_size = 64;
             std::unique_ptr<CPayload> first = m.CreateSingle();
             s.AddPacket(first);
             // Set between the two CreateSingle calls, as in the dialog, so only the second PDU
             // gets the LLC/SNAP header.
             m.use_llc_snap = true;
             m.llc_snap.SetLlc(0xAAAA03);
             m.llc_snap.SetPid(0x800);
             m.ip_size = 100;
             std::unique_ptr<CPayload> second = m.CreateSingle();
             s.AddPacket(second);
         }},
    };
    for (const Kind& kind : kinds) {
        SCOPED_TRACE(kind.type);
        // A manager of its own for each kind, because the name "Web" is used every time and a name
        // already taken would be refused.
        CDataStreamsMgr streams;
        streams.LoadStreamTypeNames();
        CDataStreamsDlg dialog(streams);
        const std::string made = dir + "made.strm";
        kind.through_dialogs(dialog, made);
        ASSERT_EQ(streams.streams.size(), 1u);
        CDataStream& stream = *streams.streams[0];
        EXPECT_EQ(stream.file_path, made);
        ASSERT_EQ(dialog.List()->topLevelItemCount(), 1);
        EXPECT_EQ(dialog.List()->topLevelItem(0)->text(0), "Web");
        EXPECT_EQ(dialog.List()->topLevelItem(0)->text(1).toInt(), stream.GetPacketCount());
        EXPECT_EQ(dialog.List()->topLevelItem(0)->text(2), kind.type);

        std::unique_ptr<CDataStream> built = CDataStreamsMgr::CreateStream("Web", kind.type);
        kind.in_code(*built);
        built->file_path = dir + "built.strm";
        ASSERT_TRUE(built->Save());
        // The two streams differ only in their file path, so equal files mean that the dialogs set
        // every saved value as the code does.
        EXPECT_EQ(ReadFile(made), ReadFile(dir + "built.strm"));
        // Guards the comparison: two streams without packets would also give equal files.
        EXPECT_GT(stream.GetPacketCount(), 1);
        // The message after << is evaluated only if the check fails, so front() is not called on
        // an empty list.
        EXPECT_TRUE(prompt.asked.empty()) << prompt.asked.front();
    }
}

TEST_F(DataStreams, NewNamesMustBeGivenAndFree)
{
    mgr.streams.push_back(CDataStreamsMgr::CreateStream("Web", "ATM"));
    CCreateStreamDlg dialog(mgr);
    dialog.show();
    auto* types = Child<QComboBox>(&dialog, 1622);
    ASSERT_EQ(types->count(), 5);
    EXPECT_EQ(types->itemText(0), "ATM");
    EXPECT_EQ(types->itemText(1), "Custom Ethernet IP");
    EXPECT_EQ(types->itemText(4), "PPP TCP/IP");
    EXPECT_EQ(types->currentIndex(), 0);
    Click(&dialog, 1);
    Type(&dialog, 1943, "Web");
    Click(&dialog, 1);
    EXPECT_EQ(prompt.asked,
              (std::vector<std::string>{"You must enter a stream name.",
                                        "Stream name is already being used by another stream."}));
    EXPECT_TRUE(dialog.isVisible());
    // Names are compared with regard to case, so "web" is free although "Web" is taken.
    Type(&dialog, 1943, "web");
    Click(&dialog, 1);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.Name(), "web");
    EXPECT_EQ(dialog.Type(), "ATM");

    CStreamNameDlg name(mgr);
    name.show();
    Click(&name, 1);
    Type(&name, 1942, "Web");
    Click(&name, 1);
    // The list of messages runs on through the test: two from the first dialog and two from this
    // one. The two bad sizes below bring it to six.
    EXPECT_EQ(prompt.asked.size(), 4u);
    EXPECT_EQ(prompt.asked[3], "Stream name is already being used by another stream.");
    EXPECT_TRUE(name.isVisible());

    CCustomHdrSizeDlg size;
    size.show();
    EXPECT_EQ(TextOf(&size, 14116), "3");
    // The values just outside the allowed range of 1 to 1000 on either side.
    for (const char* bad : {"0", "1001"}) {
        Type(&size, 14116, bad);
        Click(&size, 1);
    }
    EXPECT_EQ(prompt.asked.back(), "Please enter an integer between 1 and 1000.");
    EXPECT_EQ(prompt.asked.size(), 6u);
    EXPECT_TRUE(size.isVisible());
}

TEST_F(DataStreams, AStreamWhoseDialogsAreCancelledIsNotKept)
{
    CDataStreamsDlg dialog(mgr);
    CreateThroughTheDialogs(dialog, "Web", "Ethernet IP", [] {
        WhenModal<CEthernetIpStreamDlg>([](CEthernetIpStreamDlg* d) {
            // Two frames are really made before the stream dialog is cancelled, so this shows that
            // a stream is dropped even when it already has packets.
            WhenModal<CEnetIpFrameDlg>([](CEnetIpFrameDlg* f) { CreateBatches(f, {{64, 2}}); });
            Click(d, 1920);
            Click(d, 2);
        });
    });
    EXPECT_TRUE(mgr.streams.empty());
    EXPECT_EQ(dialog.List()->topLevelItemCount(), 0);
    // A custom stream whose header size is cancelled: no stream dialog.
    WhenModal<CCustomHdrSizeDlg>([](CCustomHdrSizeDlg* d) { Click(d, 2); });
    // The empty script registers nothing for a stream dialog, because none is expected once the
    // header size is cancelled.
    CreateThroughTheDialogs(dialog, "Tag", "Custom Ethernet IP", [] {});
    EXPECT_TRUE(mgr.streams.empty());
    EXPECT_FALSE(Child<QWidget>(&dialog, 1877)->isEnabled());
    EXPECT_FALSE(Child<QWidget>(&dialog, 14190)->isEnabled());  // no Port I/O command given
}

TEST_F(DataStreams, CopyImportEditAndDelete)
{
    auto web = CDataStreamsMgr::CreateStream("Web", "Ethernet IP");
    // Two packets, so that the edit further down can delete one and the row's count visibly
    // changes.
    for (int size : {64, 70}) {
        std::unique_ptr<CPayload> p = web->NewPacket(size);
        web->AddPacket(p);
    }
    web->file_path = dir + "web.strm";
    ASSERT_TRUE(web->Save());
    mgr.streams.push_back(std::move(web));
    int port_io = 0;
    // Passing a command is what enables the Port I/O button; the dialog in the test above was
    // given none and had it disabled.
    CDataStreamsDlg dialog(mgr, [&] { ++port_io; });
    Click(&dialog, 14190);
    EXPECT_EQ(port_io, 1);
    EXPECT_FALSE(Child<QWidget>(&dialog, 14191)->isEnabled());
    dialog.SelectStream(mgr.streams[0].get());
    EXPECT_TRUE(Child<QWidget>(&dialog, 14191)->isEnabled());

    // Copy: a new name, then a file for it; a cancelled file keeps nothing.
    WhenModal<CStreamNameDlg>([](CStreamNameDlg* d) {
        Type(d, 1942, "Copy");
        Click(d, 1);
    });
    // An empty answer stands for a cancelled file chooser.
    chooser.answers.push_back({});
    Click(&dialog, 14191);
    EXPECT_EQ(mgr.streams.size(), 1u);
    WhenModal<CStreamNameDlg>([](CStreamNameDlg* d) {
        Type(d, 1942, "Copy");
        Click(d, 1);
    });
    chooser.answers.push_back({dir + "copy.strm"});
    Click(&dialog, 14191);
    ASSERT_EQ(mgr.streams.size(), 2u);
    EXPECT_EQ(mgr.streams[1]->name, "Copy");
    EXPECT_EQ(mgr.streams[1]->GetPacketCount(), 2);
    // The suggested file name is made from the stream's new name, not from the file of the stream
    // it was copied from.
    EXPECT_EQ(chooser.dialogs.back().initial_name, "Copy.strm");
    EXPECT_EQ(dialog.List()->topLevelItemCount(), 2);

    // Import: a file that does not read is reported, the others come in;
    // names are not compared, and a packet pool goes to the pools.
    WriteFile(dir + "bad.strm", "not a stream\n");
    CIpPacketPool pool;
    pool.name = "Pool";
    pool.file_path = dir + "pool.strm";
    ASSERT_TRUE(pool.Save());
    // The unreadable file comes first, so the other two arriving shows that the import goes on
    // after a failure. All three have the same extension, so what tells a pool from a stream is in
    // the file itself.
    chooser.answers.push_back({dir + "bad.strm", dir + "web.strm", dir + "pool.strm"});
    Click(&dialog, 14110);
    EXPECT_EQ(chooser.dialogs.back().title, "Import Stream");
    EXPECT_TRUE(chooser.dialogs.back().multiple);
    EXPECT_EQ(errors.reports.size(), 1u);
    ASSERT_EQ(mgr.streams.size(), 3u);
    // A second stream named "Web" now stands beside the first, which the Create Stream dialog
    // would have refused.
    EXPECT_EQ(mgr.streams[2]->name, "Web");
    ASSERT_EQ(mgr.packet_pools.size(), 1u);
    EXPECT_EQ(dialog.List()->topLevelItemCount(), 3);

    // Edit refreshes the row.
    dialog.SelectStream(mgr.streams[1].get());
    WhenModal<CEthernetIpStreamDlg>([](CEthernetIpStreamDlg* d) {
        // Deletes the first of the copy's two packets and then renames the stream, so both the
        // name and the count in its row have to change.
        d->SelectRow(0);
        Click(d, 1939);
        Type(d, 1942, "Smaller");
        Click(d, 1);
    });
    Click(&dialog, 1877);
    EXPECT_EQ(dialog.List()->topLevelItem(1)->text(0), "Smaller");
    EXPECT_EQ(dialog.List()->topLevelItem(1)->text(1), "1");

    // Delete: no question; the ports drop the stream first.
    CDataStream* first = mgr.streams[0].get();
    dialog.SelectStream(first);
    Click(&dialog, 1878);
    // The stream has left the manager by now, so the pointer is only compared and must not be
    // followed.
    EXPECT_EQ(dropped_from_ports, std::vector<CDataStream*>{first});
    EXPECT_EQ(mgr.streams.size(), 2u);
    EXPECT_EQ(dialog.List()->topLevelItemCount(), 2);
    // Deleting leaves nothing selected, so the button is disabled until another stream is chosen.
    EXPECT_FALSE(Child<QWidget>(&dialog, 1878)->isEnabled());
}

}  // namespace
