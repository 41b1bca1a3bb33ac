// streams_screenshots OUT: renders the packet stream dialogs to PNG files
// in OUT for review, on Qt's offscreen platform with the DejaVu fonts: the
// Data Streams dialog over streams of every kind and the dialogs it opens,
// each stream kind's dialog with its frames, each frame dialog creating
// and editing, the AAL5 PDU dialogs, the pages one by one, the IP address
// dialog and the Assign ZE Rav Port I/O dialog.
#include "gui/shell/core/settings_store.h"
#include "gui/shell/core/template_registry.h"
#include "gui/shell/editor/windows/screenshot.h"
#include "gui/streams/windows/assign_streams_dlg.h"
#include "gui/streams/windows/atm_dlgs.h"
#include "gui/streams/windows/data_streams_dlg.h"
#include "gui/streams/windows/frame_dlgs.h"
#include "gui/streams/windows/ip_addr_dlg.h"
#include "gui/streams/windows/pages.h"
#include "gui/streams/windows/stream_dlgs.h"

#include <QApplication>
#include <QStyleFactory>

#include <cstdio>
#include <filesystem>
#include <memory>

namespace {

// Carries the output folder and the count of failed pictures through the whole run. One failure
// does not stop the others; main turns the count into the exit code.
struct Shots {
    std::string dir;
    int failures = 0;

    void Take(QWidget* window, const char* name)
    {
        // Shown first because Qt polishes a widget and activates its layout then, which
        // adjustSize() relies on for the right size. processEvents() then delivers the resize and
        // paint events still queued before the picture is taken.
        window->show();
        window->adjustSize();
        QApplication::processEvents();
        if (!SaveScreenshot(window, dir, name))
            ++failures;
        // Several of the dialogs live until the end of main, so each is hidden again before the
        // next one is shown.
        window->hide();
    }
};

// A frame list dialog's stream: frames from the family's maker.
template <typename Maker, typename Stream>
void Fill(Stream& stream, Maker& maker, std::initializer_list<uint32_t> sizes)
{
    maker.SetSizeLimits();
    maker.ip.source.SetFixedAddress(0x0A000001);
    maker.ip.dest.SetFixedAddress(0xC0A80001);
    maker.payload.pattern_type = kFillIncByte;
    for (uint32_t size : sizes) {
        maker.sizes.fixed_size = size;
        // One frame is asked for per size, so {64, 128, 1518} gives three frames in that order.
        // Code further down relies on these counts and positions.
        for (auto& f : maker.Create(1)) {
            // AddPacket takes a unique_ptr<CPayload> by reference, and a pointer to a derived
            // frame cannot bind to that, so the frame is first moved into a base pointer. Whatever
            // is left in p is freed at the end of the round.
            std::unique_ptr<CPayload> p = std::move(f);
            stream.AddPacket(p);
        }
    }
}

}  // namespace

// Returns 2 unless there is exactly one argument, 1 when a picture could not be saved, and
// otherwise 0.
int main(int argc, char** argv)
{
    // Checked before QApplication removes its own options, so "-platform offscreen" on the command
    // line would end in the usage message. The platform has to be chosen another way, such as
    // through QT_QPA_PLATFORM.
    if (argc != 2) {
        std::fprintf(stderr, "usage: streams_screenshots OUTPUT-FOLDER\n");
        return 2;
    }
    // Made absolute at once, so the output stays in one place even if the working directory
    // changes later.
    Shots shots{std::filesystem::absolute(argv[1]).string()};
    std::filesystem::create_directories(shots.dir);
    // Qt needs the application object before any widget. Style and font are set before the first
    // dialog is built, so that all of them are laid out with the same metrics.
    QApplication app(argc, argv);
    app.setStyle(QStyleFactory::create("Fusion"));
    app.setFont(QFont("DejaVu Sans", 9));
    // The address lists the IP address dialog shows, in a file of this run.
    const std::string settings_path = shots.dir + "/streams_screenshots.ini";
    CSettingsStore settings(settings_path);
    // Only a pointer to the local store is handed over, so it has to be detached again before main
    // returns.
    AttachBoardSettings(&settings);

    CDataStreamsMgr mgr;
    mgr.LoadStreamTypeNames();
    auto ethernet = std::make_unique<CEthernetIpStream>();
    ethernet->name = "Web traffic";
    CEnetIpFrameMaker ip_maker;
    Fill(*ethernet, ip_maker, {64, 128, 1518});
    auto tcp = std::make_unique<CEnetTcpIpStream>();
    tcp->name = "TCP sessions";
    CEnetTcpIpFrameMaker tcp_maker;
    // Ports 80 and 8080, set before Fill because the frames are built from the maker there.
    tcp_maker.tcp.source_port = 0x50;
    tcp_maker.tcp.dest_port = 0x1F90;
    Fill(*tcp, tcp_maker, {64, 100});
    auto ppp = std::make_unique<CPppTcpIpStream>();
    ppp->name = "Dial-up";
    CPppTcpIpFrameMaker ppp_maker;
    // 0x21 is the PPP protocol number of IPv4.
    ppp_maker.ppp.SetProtocol(0x21);
    Fill(*ppp, ppp_maker, {80, 96});
    auto custom = std::make_unique<CCustomEnetIpStream>();
    custom->name = "Tagged";
    // Must agree with the four custom bytes given to the maker below and with the size passed to
    // the frame dialog later.
    custom->header_size = 4;
    CCustomEnetIpFrameMaker custom_maker;
    custom_maker.custom.bytes = {0xA1, 0xB2, 0xC3, 0xD4};
    Fill(*custom, custom_maker, {64, 72});
    auto atm = std::make_unique<CAtmStream>();
    atm->name = "Cells";
    // Fill does not suit this maker: it takes the size of the IP packet in ip_size and makes one
    // PDU at a time with CreateSingle.
    CAtmPduMaker pdu_maker;
    pdu_maker.header.SetVpi(0x12);
    pdu_maker.header.SetVci(0x345);
    pdu_maker.ip.source.SetFixedAddress(0x0A000001);
    pdu_maker.payload.pattern_type = kFillIncByte;
    for (uint32_t size : {64u, 100u}) {
        pdu_maker.ip_size = size;
        std::unique_ptr<CPayload> p = pdu_maker.CreateSingle();
        atm->AddPacket(p);
    }
    auto pool = std::make_unique<CIpPacketPool>();
    pool->name = "Pool";
    CIpPacketMaker pool_maker;
    Fill(*pool, pool_maker, {40, 60, 100});
    // Taken before the owners are moved into the manager, which leaves the local pointers null.
    // The streams stay where they are on the heap when the vectors grow, so these stay valid as
    // long as the manager holds them. The custom stream keeps its own type because its dialog
    // reads header_size.
    CDataStream *ethernet_s = ethernet.get(), *tcp_s = tcp.get(), *ppp_s = ppp.get();
    CCustomEnetIpStream* custom_s = custom.get();
    CDataStream *atm_s = atm.get(), *pool_s = pool.get();
    mgr.streams.push_back(std::move(ethernet));
    mgr.streams.push_back(std::move(tcp));
    mgr.streams.push_back(std::move(ppp));
    mgr.streams.push_back(std::move(custom));
    mgr.streams.push_back(std::move(atm));
    mgr.packet_pools.push_back(std::move(pool));

    {
        CDataStreamsDlg dialog(mgr, [] {});
        dialog.SelectStream(ethernet_s);
        shots.Take(&dialog, "streams_data_streams.png");
    }
    {
        CCreateStreamDlg create(mgr);
        shots.Take(&create, "streams_create_stream.png");
        CStreamNameDlg name(mgr);
        shots.Take(&name, "streams_stream_name.png");
        CCustomHdrSizeDlg size;
        shots.Take(&size, "streams_custom_header_size.png");
    }
    {
        // Two of the manager's five streams go to the port, so there are both assigned and
        // unassigned ones to show.
        CQzBusPortConnections port;
        port.UseRxStreams();
        port.rx_streams.AddStream(ethernet_s);
        port.rx_streams.AddStream(atm_s);
        CAssignStreamsDlg dialog(port, "Port 1 on device 0 (FastEthernet)", mgr, shots.dir);
        shots.Take(&dialog, "streams_assign_port_io.png");
    }

    // These list dialogs stand outside any inner block because the frame dialogs below are given
    // their addresses and must not outlive them.
    CEthernetIpStreamDlg ethernet_dlg(*ethernet_s);
    shots.Take(&ethernet_dlg, "streams_ethernet_ip_stream.png");
    CEnetTcpIpStreamDlg tcp_dlg(*tcp_s);
    shots.Take(&tcp_dlg, "streams_ethernet_tcp_ip_stream.png");
    CPppTcpIpStreamDlg ppp_dlg(*ppp_s);
    shots.Take(&ppp_dlg, "streams_ppp_tcp_ip_stream.png");
    CCustomEnetIpStreamDlg custom_dlg(*custom_s);
    shots.Take(&custom_dlg, "streams_custom_ethernet_ip_stream.png");
    CAtmStreamDlg atm_dlg(*atm_s, mgr);
    shots.Take(&atm_dlg, "streams_atm_stream.png");
    CIpPacketPoolDlg pool_dlg(*pool_s);
    shots.Take(&pool_dlg, "streams_ip_packet_pool.png");

    // Each frame dialog creating (on its first page) and editing (on the
    // page chosen last).
    {
        // The number is the count of frames already in the stream, as RunCreate passes it with
        // RowCount(): three here, two for the TCP, PPP, custom and ATM streams, three for the
        // pool.
        CEnetIpFrameDlg create(&ethernet_dlg, 3);
        shots.Take(&create, "streams_ethernet_ip_frame_create.png");
        // The page index is kept outside the dialogs, so it is written before the editing dialog
        // is made.
        EnetIpFrameState().page = 1;
        CEnetIpFrameDlg edit(static_cast<CEthernetFrame&>(*ethernet_s->Packets()[0]));
        shots.Take(&edit, "streams_ethernet_ip_frame_edit.png");
        EnetTcpIpFrameState().page = 2;
        CEnetTcpIpFrameDlg tcp_frame(&tcp_dlg, 2);
        shots.Take(&tcp_frame, "streams_ethernet_tcp_ip_frame.png");
        CPppTcpIpFrameDlg ppp_frame(&ppp_dlg, 2);
        shots.Take(&ppp_frame, "streams_ppp_tcp_ip_frame.png");
        CCustomEnetIpFrameDlg custom_frame(&custom_dlg, 2, 4);
        shots.Take(&custom_frame, "streams_custom_ethernet_ip_frame.png");
        CIpPacketDlg packet(&pool_dlg, 3);
        shots.Take(&packet, "streams_ip_packet.png");
        CCreateAtmFrameDlg create_pdu(&atm_dlg, 2, mgr);
        shots.Take(&create_pdu, "streams_create_aal5_pdu.png");
        // The second PDU, the one made with an IP size of 100.
        CEditAtmFrameDlg edit_pdu(static_cast<CAtmFrame&>(*atm_s->Packets()[1]));
        shots.Take(&edit_pdu, "streams_edit_aal5_pdu.png");
    }

    // The pages by themselves, and the IP address dialog over a list.
    {
        // A page keeps a reference to its template, so in this block each template is declared
        // before its page and destroyed after it. Its values are set first too, because a page
        // shows them when it is made.
        CFrameSizeGenerator sizes;
        sizes.SetMinSize(38);
        sizes.SetMaxSize(65553);
        sizes.mode = CFrameSizeGenerator::kRandom;
        CFrameSizeDlg size_page(sizes);
        shots.Take(&size_page, "streams_page_frame_size.png");
        CDataPayloadTemplate payload;
        payload.pattern_type = kFillDecWord;
        CDataPayloadDlg payload_page(payload);
        shots.Take(&payload_page, "streams_page_data_payload_create.png");
        const auto& frame = static_cast<const CEthernetFrame&>(*ethernet_s->Packets()[0]);
        CDataPayloadTemplate edited;
        edited.LoadFromPayload(*frame.GetIpPacket()->GetDataPayload());
        // Turned off so that the page shows the bytes loaded from the frame instead of a fill
        // pattern.
        edited.use_fill_pattern = false;
        CDataPayloadDlg edited_page(edited);
        edited_page.resize(520, 230);
        shots.Take(&edited_page, "streams_page_data_payload_edit.png");
        CIpHeaderTemplate ip;
        ip.dest.mode = CIpAddrGenerator::kList;
        CIpHeaderDlg ip_page(ip);
        shots.Take(&ip_page, "streams_page_ip_header.png");
        CTcpHeaderTemplate tcp_template;
        CTcpHeaderDlg tcp_page(tcp_template);
        shots.Take(&tcp_page, "streams_page_tcp_header.png");
        CEthernetHeaderTemplate ethernet_template;
        ethernet_template.source.mode = CMacAddrSource::kRange;
        CEthernetHeaderDlg ethernet_page(ethernet_template);
        shots.Take(&ethernet_page, "streams_page_ethernet_header.png");
        CLlcSnapHeader llc;
        // AA AA 03 is the LLC header that announces SNAP, and the protocol 0x800 is IPv4.
        llc.SetLlc(0xAAAA03);
        llc.SetPid(0x800);
        CLlcSnapHeaderDlg llc_page(llc);
        shots.Take(&llc_page, "streams_page_llc_snap_header.png");
        CAtmHeader atm_header;
        CAtmHeaderDlg atm_page(atm_header);
        shots.Take(&atm_page, "streams_page_atm_header.png");
        CPppHeader ppp_header;
        CPppHeaderDlg ppp_page(ppp_header);
        shots.Take(&ppp_page, "streams_page_ppp_header.png");
        CCustomHeader custom_header;
        custom_header.bytes = {0xA1, 0xB2, 0xC3, 0xD4};
        CCustomHeaderDlg custom_page(custom_header);
        custom_page.resize(400, 120);
        shots.Take(&custom_page, "streams_page_custom_header.png");

        CIpAddrGenerator list(true);
        list.list = {0x0A000001, 0x0A000002, 0x0A0000FE};
        list.SaveAddressList();
        list.mode = CIpAddrGenerator::kList;
        CIpAddrDlg address(list);
        shots.Take(&address, "streams_ip_address.png");
    }
    // Detached while the store still exists, or a pointer to a destroyed local would remain.
    // Removing a file that was never written does no harm: remove() just returns false.
    AttachBoardSettings(nullptr);
    std::filesystem::remove(settings_path);
    return shots.failures ? 1 : 0;
}
