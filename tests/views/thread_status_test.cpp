/*
 * Checks the wording helpers for thread events, condition codes and a collapsed engine's counter,
 * then the poller that decides when status is read again. PollFixture gives the poller a pretend
 * timer whose starts and kills go to one log, so the tests compare order as well as counts.
 * Session calls, polling settings and OnTimer drive the poller, and each read's result decides
 * whether it goes on.
 */
#include "gui/views/thread_status.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(ThreadStatusTexts, EventNames)
{
    // One value feeds both name tables, which differ: bit 0 of 0x81 is VOLUNTARY as a wakeup but
    // SRAM as a signal. A bit without a name prints as its number, so 0x200 gives "bit 9" in the
    // second table.
    struct Case {
        uint32_t bits;
        std::string wakeup, signalled;
    };
    const Case cases[] = {
        {0x81, "VOLUNTARY, PCI", "SRAM, SEQ_NUM1_CHANGE"},
        {0, "", ""},
        {0x200, "SEQ_NUM2_CHANGE", "bit 9"},
        {0x402, "SRAM, bit 10", "SDRAM, bit 10"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(WakeupEventNames(c.bits), c.wakeup) << c.bits;
        EXPECT_EQ(SignalledEventNames(c.bits), c.signalled) << c.bits;
    }
}

TEST(ThreadStatusTexts, ConditionCodesAndCollapsedPc)
{
    // The two calls flip all three flags, so each part of the text is seen in both wordings.
    EXPECT_EQ(ConditionCodesText(true, false, true), "!=0, <0, Carry");
    EXPECT_EQ(ConditionCodesText(false, true, false), "=0, >=0, No carry");
    EXPECT_EQ(CollapsedEnginePc(129, 3), "129 [3]");
}

// A poll timer that records its starts and kills.
struct PollFixture {
    std::vector<std::string> log;
    int cleared = 0;
    // The hooks capture this, so a copied fixture would still log to the first one. The poller
    // comes after log and cleared, which therefore outlive it.
    CStatusPoller poller{{[this](int ms) { log.push_back("start " + std::to_string(ms)); },
                          [this] { log.push_back("kill"); }}};
    PollFixture()
    {
        poller.on_timer_starting = [this] { ++cleared; };
    }
};

TEST(StatusPoller, StartsOnlyWhileASessionIsActive)
{
    PollFixture f;
    f.poller.SetPolling(true, 2000);
    EXPECT_TRUE(f.log.empty());
    EXPECT_FALSE(f.poller.IsTimerRunning());
    f.poller.OnSessionStart();
    // The interval given before the session was kept and is used now.
    EXPECT_EQ(f.log, std::vector<std::string>{"start 2000"});
    EXPECT_EQ(f.cleared, 1);
    // A second start while it runs starts nothing more.
    f.poller.OnSessionStart();
    EXPECT_EQ(f.log.size(), 1u);
    f.poller.StopPollTimer();
    EXPECT_EQ(f.log.back(), "kill");
    EXPECT_FALSE(f.poller.IsTimerRunning());
    EXPECT_FALSE(f.poller.IsSessionActive());
    // Disabled: the next session starts no timer.
    f.poller.SetPolling(false, 2000);
    f.poller.OnSessionStart();
    // Still two entries, "start 2000" and "kill".
    EXPECT_EQ(f.log.size(), 2u);
}

TEST(StatusPoller, AnIntervalChangeRestartsTheRunningTimerTheSameDoesNot)
{
    PollFixture f;
    f.poller.OnSessionStart();
    // Without any SetPolling call the poller is enabled at 1000 ms.
    ASSERT_EQ(f.log, std::vector<std::string>{"start 1000"});
    f.poller.SetPolling(true, 1000);
    EXPECT_EQ(f.log.size(), 1u);
    f.poller.SetPolling(true, 5000);
    EXPECT_EQ(f.log, (std::vector<std::string>{"start 1000", "kill", "start 5000"}));
    bool on = false;
    int interval = 0;
    f.poller.GetPolling(on, interval);
    EXPECT_TRUE(on);
    EXPECT_EQ(interval, 5000);
    f.poller.SetPolling(false, 5000);
    EXPECT_EQ(f.log.back(), "kill");
    EXPECT_FALSE(f.poller.IsEnabled());
}

TEST(StatusPoller, AFailedReadEndsPolling)
{
    PollFixture f;
    f.poller.OnSessionStart();
    int reads = 0;
    // A good read sets the timer again without emptying the columns.
    EXPECT_TRUE(f.poller.OnTimer([&] { return ++reads, true; }));
    // Re-arming kills and starts the timer, yet cleared stays at 1 because on_timer_starting runs
    // for the session's start alone.
    EXPECT_EQ(f.log, (std::vector<std::string>{"start 1000", "kill", "start 1000"}));
    EXPECT_EQ(f.cleared, 1);
    EXPECT_FALSE(f.poller.OnTimer([&] { return ++reads, false; }));
    EXPECT_EQ(reads, 2);
    EXPECT_FALSE(f.poller.IsEnabled());
    EXPECT_FALSE(f.poller.IsTimerRunning());
    EXPECT_EQ(f.log.back(), "kill");
    // Off until enabled again: a new session starts nothing.
    f.poller.StopPollTimer();
    f.poller.OnSessionStart();
    EXPECT_FALSE(f.poller.IsTimerRunning());
    f.poller.SetPolling(true, 1000);
    // The session begun while polling was off still counts, so enabling starts the timer without
    // another OnSessionStart.
    EXPECT_TRUE(f.poller.IsTimerRunning());
}

TEST(StatusPoller, ATimerAfterTheSessionEndedReadsNothing)
{
    PollFixture f;
    f.poller.OnSessionStart();
    f.poller.StopPollTimer();
    bool read = false;
    // True here means that no read failed; the lambda would have set read had it run.
    EXPECT_TRUE(f.poller.OnTimer([&] { return read = true; }));
    EXPECT_FALSE(read);
    EXPECT_FALSE(f.poller.IsTimerRunning());
}

}  // namespace
