// The Thread History window on a real debug session: the loop-back example
// built as a project runs on the local simulator, the session posts
// "history advanced" through the window's link, and the window shows the
// thread's runs in their state colour and its memory references in lanes.
// The window tests' environment sets the leak check's options already.
#define KIT_OWN_LSAN_OPTIONS
#include "../gui_board/qzbus_session.h"
#include "../gui_session/session_fixture.h"

#include "gui/views/windows/history_bar.h"
#include "gui/views/windows/history_windows.h"
#include "gui/views/windows/session_links.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>

namespace {

using namespace qzbus_test;

class HistorySession : public SessionFixture {};

TEST_F(HistorySession, TheExampleRunShowsItsThreadsAndReferences)
{
    OpenExampleProject(KIT_SOURCE_DIR "/examples/loopback/loopback.uc", "loopback", {""}, "history");
    std::vector<Packet> packets;
    for (uint32_t k = 0; k < 20; ++k)
        packets.push_back(make_packet(1 + (k * 37) % 150, k));
    CEthernetIpStream stream;
    Packet_source source;
    source.Add(&stream, packets);
    SetStreamPacketSource(&source);
    CQzBusMgr& buses = p->QzBusMgr();
    loopback_port(buses, stream, proj, 20, buses.buses[0].get());
    p->Chips()[0]->GetConfigInfo().qzbi.SetTemplateCtl(0x300);

    CDebugWorkspace& w = debug->Options().Workspace();
    CChip& chip = *p->Chips()[0];
    CThreadHistoryBar bar(&w.thread_history, &w.queue_history);
    bar.resize(900, 500);
    bar.show();
    CHistoryBarLink link(&bar);
    Host().history_bar = &link;
    ASSERT_TRUE(debug->StartDebugging());
    bar.SetProject({{"", &chip.ThreadHistory(), &chip.QueueHistory(), nullptr}});
    bar.OnDebugStart();
    chip.ThreadHistory().SetReferencesDisplayed(0, 0, true);
    CSimDebugger& d = *debug->GetActiveSimDebugger();
    d.Go();
    ASSERT_TRUE(d.Manager().WaitUntilIdle(120000));
    const QString last = QString::number(d.Manager().GetCycles().core);
    QElapsedTimer timer;
    timer.start();
    while (bar.CursorText() != last && timer.elapsed() < 30000)
        QCoreApplication::processEvents();
    Host().history_bar = nullptr;
    SetStreamPacketSource(nullptr);
    ASSERT_EQ(bar.CursorText(), last);

    // The newest run of context 0 that the window shows, in its colour.
    CExecStateColors colors;
    colors.executing = 0x0000FF;  // red
    colors.stalled = 0x00FF00;    // green
    colors.aborted = 0xFF0000;    // blue
    colors.idle = 0xFFFF00;       // cyan
    bar.Graph()->SetColors(colors, {});
    const QImage image = bar.Graph()->grab().toImage();
    const CThreadHistory& t0 = *chip.ThreadHistory().ThreadAt(0, 0);
    int line = 0, labels = 0, lanes = 0;
    t0.GetRowLayout(line, labels, lanes);
    const history_geometry::Axis& axis = bar.Graph()->Axis();
    const int first = history_geometry::FirstVisibleCycle(axis);
    bool probed = false;
    for (size_t i = t0.Segments().size(); i-- > 0 && !probed;) {
        const CThreadHistorySegment& run = t0.Segments()[i];
        // A run of a few cycles, probed inside it, away from its ends.
        if (run.state != kStateExecuting || run.last - run.first < 4 || run.first < first)
            continue;
        const int cycle = (run.first + run.last) / 2;
        EXPECT_EQ(image.pixelColor(axis.X(cycle) + axis.cycle_width / 2, line), QColor(255, 0, 0))
            << "cycle " << cycle << " line " << line;
        probed = true;
    }
    EXPECT_TRUE(probed);
    // Its references take lanes below its line.
    EXPECT_FALSE(t0.References().References().empty());
    EXPECT_GE(lanes, 1);
    debug->StopDebugging(0);
}

}  // namespace
