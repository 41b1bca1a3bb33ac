// A debug session of the program drives the ZE Rav device simulation and
// feeds the run-state collectors: the loop-back microcode of
// examples/loopback, built as a project, runs on the local simulator; the
// session binds the project's devices when the simulation is initialised,
// clocks them on every ZE Rav cycle with the project's ZE Rav clock,
// stops the run on the bus's stop condition (its box shown by the GUI
// thread through the prompt), and meanwhile samples the threads and
// queues every core cycle and files the reference records.
#include "scenario.h"

#include "gui/views/queue_history.h"
#include "gui/views/thread_history.h"

#include "../gui_board/qzbus_session.h"

namespace {

using namespace qzbus_test;

class DeviceSession : public SessionFixture {
protected:
    RecordingWindow history_bar, device_status_bar;
    void SetUp() override
    {
        SessionFixture::SetUp();
        Host().history_bar = &history_bar;
        Host().device_status_bar = &device_status_bar;
    }
    void TearDown() override
    {
        SessionFixture::TearDown();
        Host().history_bar = nullptr;
        Host().device_status_bar = nullptr;
        SetStreamPacketSource(nullptr);
    }
    static int Count(RecordingWindow& w, int number)
    {
        int n = 0;
        for (const CPostedMessage& m : w.Take())
            n += m.number == number;
        return n;
    }
};

TEST_F(DeviceSession, TheLoopBackRunsThroughTheProgramsSessionAndFeedsTheHistories)
{
    OpenExampleProject(KIT_SOURCE_DIR "/examples/loopback/loopback.uc", "loopback", {""}, "loopback");
    std::vector<Packet> packets;
    for (uint32_t k = 0; k < 100; ++k)
        packets.push_back(make_packet(1 + (k * 37) % 150, k));
    CEthernetIpStream stream;
    stream.name = "mixed";
    Packet_source source;
    source.Add(&stream, packets);
    SetStreamPacketSource(&source);
    CQzBusMgr& buses = p->QzBusMgr();
    ASSERT_EQ(buses.buses.size(), 1u);  // the chip's own bus
    CQzBusPort& port = loopback_port(buses, stream, proj, 100, buses.buses[0].get());
    CQzBus& bus = *buses.buses[0];
    // A ZE Rav clock other than the default: the ports pace their bytes by
    // the project's.
    p->ClockFrequencies().SetQzBusClock(100);
    // The bus mode of the chip's reset (64 bits, both directions,
    // big-endian) in place of the record's 32-bit default, which the
    // start-up writes into the chip.
    p->Chips()[0]->GetConfigInfo().qzbi.SetTemplateCtl(0x300);

    ASSERT_TRUE(debug->StartDebugging()) << (errors.reports.empty() ? "" : errors.reports.back());
    EXPECT_EQ(buses.qzbus_clock, 100);
    CSimDebugger& d = *debug->GetActiveSimDebugger();
    d.Go();
    ASSERT_TRUE(d.Manager().WaitUntilIdle(120000));
    // The GUI thread shows what the worker left for it.
    debug->OnThreadStatusUpdate();
    EXPECT_TRUE(errors.reports.empty()) << errors.reports.front();

    EXPECT_EQ(bus.PacketsTransmitted(), 100u);
    const CQzBusPortStats stats = port.GetStats();
    EXPECT_EQ(stats.rx_underflows + stats.rx_overflows + stats.tx_overflows, 0u);
    buses.CloseLogFiles();
    const std::vector<std::string> tx = log_records(read_file(proj + "tx.log"));
    ASSERT_EQ(tx.size(), packets.size() + 1);
    for (size_t k = 0; k < packets.size(); ++k)
        ASSERT_EQ(tx[k + 1], hex_record(packets[k])) << "packet " << k;
    // The bus's stop condition ended the run and its box went through the
    // prompt, once.
    ASSERT_EQ(prompt.asked.size(), 1u);
    EXPECT_NE(prompt.asked[0].find("100"), std::string::npos) << prompt.asked[0];
    // The status bar heard of the ZE Rav cycles after the command.
    EXPECT_GE(Count(device_status_bar, kMsgDeviceStatusAdvanced), 1);
    EXPECT_GE(Count(history_bar, kMsgHistoryAdvanced), 1);

    // The thread history holds the last cycles of the run, in which
    // microengine 0 executed, and its context 0 issued references.
    CChip& chip = *p->Chips()[0];
    CMicroEngineHistory& f0 = chip.ThreadHistory().Engine(0);
    {
        std::lock_guard<std::mutex> hold(f0.Lock());
        ASSERT_TRUE(f0.HasSamples());
        int context = -1, address = -1;
        EXPECT_TRUE(f0.GetSample(f0.LastCycle(), context, address));
        EXPECT_EQ(f0.LastCycle() - f0.FirstCycle() + 1, 1000);
        EXPECT_FALSE(chip.ThreadHistory().ThreadAt(0, 0)->References().References().empty());
    }
    // Context 0 ran the loop-back; the others ended at once, and
    // microengine 1 ran nothing.
    auto executed = [&](int engine, int context) {
        long n = 0;
        for (int a = 0; a < 1024; ++a)
            n += chip.GetThread(engine, context).GetExecCount(a);
        return n;
    };
    // Sixteen copies of the code for a part, each run once for every
    // sixteenth of the parts the hundred packets came in.
    EXPECT_GE(chip.GetThread(0, 0).GetHighestExecCount(), 100 / 16);
    EXPECT_GT(executed(0, 0), 100 * 40);
    EXPECT_LT(executed(0, 1), 5);
    EXPECT_EQ(chip.GetThread(1, 0).GetHighestExecCount(), 0);
    int first = 0, last = 0;
    chip.ThreadHistory().GetCycleRange(first, last);
    EXPECT_EQ(last, static_cast<int>(d.Manager().GetCycles().core));
    // The queues were sampled through the same cycles.
    {
        std::lock_guard<std::mutex> hold(chip.QueueHistory().Lock());
        int qfirst = 0, qlast = 0;
        chip.QueueHistory().GetCycleRange(qfirst, qlast);
        EXPECT_EQ(qlast, last);
        EXPECT_FALSE(chip.QueueHistory().IsEmpty());
    }

    // The simulator outlives the debug session (it is reset, not ended),
    // so the device simulation keeps its handles until the project closes;
    // the bus goes with the project, so it is looked at before.
    debug->StopDebugging(0);
    EXPECT_TRUE(bus.HandlesResolved());
    ASSERT_TRUE(CloseWithoutSaving());
}

// A reset empties the histories that the run filled.
TEST_F(DeviceSession, AResetClearsTheHistories)
{
    OpenThreadsProject();
    ASSERT_TRUE(debug->StartDebugging());
    CSimDebugger& d = *debug->GetActiveSimDebugger();
    d.StepCycles(50);
    ASSERT_TRUE(d.Manager().WaitUntilIdle(60000));
    CChip& chip = *p->Chips()[0];
    EXPECT_TRUE(chip.ThreadHistory().HasData());
    EXPECT_FALSE(chip.QueueHistory().IsEmpty());
    d.Reset();
    ASSERT_TRUE(d.Manager().WaitUntilIdle(60000));
    EXPECT_FALSE(chip.ThreadHistory().HasData());
    EXPECT_TRUE(chip.QueueHistory().IsEmpty());
}

}  // namespace
